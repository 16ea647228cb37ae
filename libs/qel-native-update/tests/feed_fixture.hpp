#pragma once
// Signed feeds for the tests and the benchmark: a key pair made by
// libsodium, a manifest as an ordered JSON object that a test changes one
// field at a time, and the envelope around it.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/base/base64.hpp"
#include "wavelark/net/sha256.hpp"
#include "wavelark/qel_native_update/config.hpp"
#include "wavelark/qel_native_update/download.hpp"

namespace wavelark::qel_native_update::fixture {

inline constexpr const char* product = "audio";
inline constexpr const char* target = "x86_64-pc-windows-msvc";
inline constexpr const char* feed_url = "https://updates.example/native-updates/audio/x86_64-pc-windows-msvc/latest.json";
inline constexpr std::uint64_t now = 1'800'000'000;

inline std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Signer {
    std::array<std::uint8_t, 32> pk{};
    std::array<std::uint8_t, 64> sk{};

    Signer() {
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(pk.data(), sk.data());
    }
    std::string key_text() const { return base::base64_encode(pk); }
    std::vector<std::uint8_t> sign(std::string_view message) const {
        std::vector<std::uint8_t> sig(crypto_sign_BYTES);
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const std::uint8_t*>(message.data()),
                             message.size(), sk.data());
        return sig;
    }
    // The feed document around `payload`, signed over its bytes.
    std::string envelope(std::string_view payload) const {
        return nlohmann::ordered_json{{"payload", base::base64_encode(bytes_of(payload))},
                                      {"signature", base::base64_encode(sign(payload))}}
            .dump();
    }
};

inline UpdateConfig config_for(const Signer& signer, std::string_view version = "0.6.13",
                               std::string_view config_target = target) {
    return UpdateConfig::create(product, config_target, version, feed_url, signer.key_text()).value();
}

// A manifest the configuration accepts at `now`.
inline nlohmann::ordered_json manifest(std::string_view url = "https://updates.example/update.msi",
                                       std::string_view sha256 = std::string(64, 'a'), std::uint64_t size = 4096) {
    return {{"schema", 1},
            {"app", product},
            {"target", target},
            {"version", "0.6.14"},
            {"issued_at", now - 60},
            {"expires_at", now + 86400},
            {"changelog", "Fixes"},
            {"url", url},
            {"sha256", sha256},
            {"size", size},
            {"installer", "windows-msi"}};
}

// An MSI-looking package: the compound-file signature, then a pattern.
inline std::string package_bytes(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + 7) >> 3);
    for (std::size_t i = 0; i < 8 && i < size; ++i) out[i] = static_cast<char>(compound_file_signature[i]);
    return out;
}

// The verified update of a package at `url`, as the feed check would give it.
inline VerifiedUpdate update_for(std::string_view url, std::string_view package) {
    VerifiedUpdate u;
    const auto digest = net::sha256(package);
    const auto m = manifest(url, net::to_hex(digest), package.size());
    u.manifest = Manifest{1, product, target, "0.6.14", fixture::now - 60, fixture::now + 86400, "Fixes",
                          std::string(url), net::to_hex(digest), package.size(), "windows-msi"};
    u.envelope = m.dump();
    u.digest = digest;
    return u;
}

}  // namespace wavelark::qel_native_update::fixture
