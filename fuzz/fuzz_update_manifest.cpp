// Fuzzes the update manifest after the signature check: the input is the
// manifest's bytes, signed here with a fixed key and wrapped in an envelope,
// so verify_manifest reads it and applies every rule of the manifest. An
// accepted update must satisfy those rules.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "wavelark/base/base64.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/qel_native_update/manifest.hpp"

namespace update = wavelark::qel_native_update;
namespace base = wavelark::base;

namespace {

struct Keys {
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    update::UpdateConfig config;
};

const Keys& keys() {
    static const Keys k = [] {
        Keys out{};
        if (sodium_init() < 0) __builtin_trap();
        unsigned char seed[crypto_sign_SEEDBYTES] = {7};
        crypto_sign_seed_keypair(out.config.public_key.bytes.data(), out.secret, seed);
        out.config.product = "audio";
        out.config.target = "x86_64-pc-windows-msvc";
        out.config.version = *update::parse_version("1.0.0");
        return out;
    }();
    return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Keys& k = keys();
    const std::span<const std::uint8_t> payload(data, size);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, data, size, k.secret);
    base::Json envelope = {{"payload", base::base64_encode(payload)},
                           {"signature", base::base64_encode(std::span<const std::uint8_t>(signature))}};
    const std::string document = base::write_json(envelope, base::JsonStyle::Compact);
    (void)update::read_manifest_json(std::string_view(reinterpret_cast<const char*>(data), size));
    auto verified = update::verify_manifest(document, k.config.public_key, k.config, 1'700'000'000);
    if (!verified) {
        if (verified.error().message().empty()) __builtin_trap();
        return 0;
    }
    const update::Manifest& m = verified->manifest;
    if (m.schema != 1 || m.app != "audio" || m.installer != "windows-msi") __builtin_trap();
    if (m.expires_at <= 1'700'000'000 || m.size < 8 || m.sha256.size() != 64) __builtin_trap();
    return 0;
}
