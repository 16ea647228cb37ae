#pragma once
// The update configuration of this build: product, target, version, feed
// address and the Ed25519 key that signs the feed. Checked once when built;
// a build whose feed address or key is empty has no self-update.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/qel_native_update/error.hpp"
#include "wavelark/qel_native_update/semver.hpp"

namespace wavelark::qel_native_update {

// A key accepted by `UpdateConfig::create`: the 32-byte compressed point,
// which decodes to a curve point that is not of small order.
struct UpdatePublicKey {
    std::array<std::uint8_t, 32> bytes{};
    friend bool operator==(const UpdatePublicKey&, const UpdatePublicKey&) = default;
};

struct UpdateConfig {
    std::string product;
    std::string target;
    Version version;
    std::string feed_url;
    UpdatePublicKey public_key;

    // The checks in order, the first failure ending them.
    static UpdateResult<UpdateConfig> create(std::string_view product, std::string_view target,
                                             std::string_view version, std::string_view feed_url,
                                             std::string_view key_text);
};

// The configuration from this build's constants (CMake WAVELARK_UPDATE_FEED_URL
// and WAVELARK_UPDATE_PUBLIC_KEY, empty unless the maker sets them).
UpdateResult<UpdateConfig> build_update_config();
// The same with the feed address or key replaced where given (a private
// update service, a test feed).
UpdateResult<UpdateConfig> build_update_config(std::optional<std::string_view> feed_url,
                                               std::optional<std::string_view> key_text);

// True when the folder holds an entry "portable.txt" of any kind.
bool is_portable_install(const std::filesystem::path& folder);

// The checks of the key's point, apart as the messages are.
bool is_curve_point(const std::array<std::uint8_t, 32>& encoding);
bool has_small_order(const std::array<std::uint8_t, 32>& encoding);

}  // namespace wavelark::qel_native_update
