/*
 * Builds the update configuration from the build's settings or from given replacements, and
 * refuses it unless the feed address, public key and version all pass. The key checks depend on
 * their order: length, then libsodium's start, then the curve point, then small order.
 */
#include "wavelark/qel_native_update/config.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>

#include "update_build_settings.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/qel_native_update/manifest.hpp"

namespace wavelark::qel_native_update {

namespace {

using Point = std::array<std::uint8_t, 32>;

// The encoding of the point (0, 1): y in little-endian order, so the first byte is 1.
constexpr Point neutral = {1};

}  // namespace

// libsodium's point test also refuses points outside the prime-order
// subgroup, which this check must not; adding the neutral element decodes
// the point and nothing more.
bool is_curve_point(const Point& encoding) {
    Point sum{};
    return crypto_core_ed25519_add(sum.data(), encoding.data(), neutral.data()) == 0;
}

// Small order: eight times the point is the neutral element.
bool has_small_order(const Point& encoding) {
    // Three doublings give eight times the point. A failed addition returns false, so bytes that
    // are no point at all must be refused by is_curve_point beforehand.
    Point p = encoding;
    for (int i = 0; i < 3; ++i) {
        Point twice{};
        if (crypto_core_ed25519_add(twice.data(), p.data(), p.data()) != 0) return false;
        p = twice;
    }
    return p == neutral;
}

UpdateResult<UpdateConfig> UpdateConfig::create(std::string_view product, std::string_view target,
                                                std::string_view version, std::string_view feed_url,
                                                std::string_view key_text) {
    if (feed_url.empty() || key_text.empty()) return update_failure("Updates are not configured for this build");
    if (auto url = check_update_url(feed_url); !url) return std::unexpected(url.error());
    auto key = base::base64_decode_strict(key_text);
    if (!key) return update_failure("Update public key is invalid");
    // The copy below writes into a fixed array of 32 bytes and relies on this length.
    if (key->size() != 32) return update_failure("Update public key must have 32 bytes");
    Point point{};
    std::copy(key->begin(), key->end(), point.begin());
    // libsodium returns 1 when it is already running, so only a negative value is a failure.
    if (sodium_init() < 0) return update_failure("signature error: libsodium did not start");
    if (!is_curve_point(point)) return update_failure("signature error: Cannot decompress Edwards point");
    if (has_small_order(point)) return update_failure("Update public key is invalid");
    auto parsed = parse_version(version);
    if (!parsed) return std::unexpected(UpdateError::from_version(parsed.error().message()));
    return UpdateConfig{std::string(product), std::string(target), std::move(*parsed), std::string(feed_url),
                        UpdatePublicKey{point}};
}

UpdateResult<UpdateConfig> build_update_config() { return build_update_config(std::nullopt, std::nullopt); }

// An absent value falls back to the build setting; an empty text does not, and ends as "not
// configured".
UpdateResult<UpdateConfig> build_update_config(std::optional<std::string_view> feed_url,
                                               std::optional<std::string_view> key_text) {
    return UpdateConfig::create(build_settings::product, build_settings::target, build_settings::version,
                                feed_url.value_or(build_settings::feed_url),
                                key_text.value_or(build_settings::public_key));
}

// Only the entry's presence counts, even as a dangling link; an lstat error means not portable.
bool is_portable_install(const std::filesystem::path& folder) {
    struct stat st{};
    return ::lstat((folder / "portable.txt").c_str(), &st) == 0;
}

}  // namespace wavelark::qel_native_update
