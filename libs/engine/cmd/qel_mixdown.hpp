#pragma once
// The mixdown form of `file.bounce_mix`: a range kind, a sample rate and a
// channel layout that the plain bounce does not offer.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/engine/error.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/qel_loudness/loudness.hpp"

namespace wavelark::engine {

class Engine;

enum class MixdownRange : std::uint8_t { EditSelection, WholeSession, SelectedClips };
enum class MixdownChannels : std::uint8_t { Mono, Stereo, AsMixed };

struct MixdownOptions {
    bool resample = false;
    std::uint32_t sample_rate = 0;
    MixdownRange range = MixdownRange::EditSelection;
    MixdownChannels channels = MixdownChannels::AsMixed;

    // No options when the plain bounce suffices.
    static std::expected<std::optional<MixdownOptions>, CommandError> parse(const Engine& engine, const Json& args);
};

struct MixdownRequest {
    BounceSource source;
    std::string path;
    EncodeOptions settings;
    std::optional<qel_loudness::LoudnessTarget> loudness;
    bool normalize = false;
    bool fold_down = false;
    bool tail = false;
};

// A resampled export holds at most 2^28 frames at its rate.
inline constexpr std::uint64_t resampled_frame_limit = std::uint64_t{1} << 28;

std::expected<void, CommandError> check_resampled_length(std::uint64_t frames, std::uint32_t session_rate,
                                                         std::uint32_t target_rate);

std::expected<Json, CommandError> render_mixdown(Engine& engine, const Json& args, const MixdownOptions& options,
                                                 const MixdownRequest& request);

// Shared with the bounce form (file_export.cpp).
CommandError no_loudness_to_match_error();
Json loudness_report_json(const Json& args, const qel_loudness::LoudnessMatch& report);
// `fold_down`: "stereo" folds, "none" or blank does not; bad parameters of
// `command` for other texts.
std::expected<bool, CommandError> fold_down_arg(const Json& args, std::string_view command);

}  // namespace wavelark::engine
