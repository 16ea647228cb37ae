#pragma once
// The mouse gesture in progress in the Edit window, one at a time: a lane's
// drag start makes one (replacing whatever was recorded), the track header's
// volume fader sets `HeaderFader`, and the record is cleared when every
// pointer button is up. The frame only reads it to draw the overlays.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace wavelark::desktop_ui {

namespace gesture {

struct TimeSelect {
    std::vector<std::uint64_t> tracks;
    std::uint64_t anchor_track = 0;
    std::int64_t anchor = 0;
};
struct MoveClips {
    std::vector<std::uint64_t> clips;
    std::int64_t anchor = 0;
    std::int64_t delta = 0;
    std::uint64_t source_track = 0;
    std::uint64_t target_track = 0;
    bool copy = false;
    // The target track would not play the clips: the drop is refused, and
    // the drag line says so while held.
    bool refused = false;
};
struct TrimStart {
    std::uint64_t clip = 0;
    std::uint64_t track = 0;
    std::int64_t at = 0;
};
struct TrimEnd {
    std::uint64_t clip = 0;
    std::uint64_t track = 0;
    std::int64_t at = 0;
};
struct Fade {
    std::uint64_t clip = 0;
    std::uint64_t track = 0;
    std::int64_t at = 0;
    bool fade_in = false;
    bool s_curve = false;
};
struct Scrub {
    std::int64_t at = 0;
};
struct HeaderFader {
    std::uint64_t track = 0;
    float start_db = 0.0f;
};
struct ClipGainFader {
    std::uint64_t clip = 0;
    std::uint64_t track = 0;
    float anchor_y = 0.0f;
    float anchor_value = 0.0f;
    float x = 0.0f;
    float bottom = 0.0f;
    float value = 0.0f;
    bool fine = false;
};
struct Pencil {
    std::vector<std::pair<std::int64_t, float>> points;
    std::uint64_t track = 0;
};
struct Zoom {
    float anchor_x = 0.0f;
};

}  // namespace gesture

// In the numbering order of the variants.
using EditGesture = std::variant<gesture::TimeSelect, gesture::MoveClips, gesture::TrimStart, gesture::TrimEnd,
                                 gesture::Fade, gesture::Scrub, gesture::HeaderFader, gesture::ClipGainFader,
                                 gesture::Pencil, gesture::Zoom>;

// The track whose header fader is being dragged, if that is the gesture.
inline std::optional<std::uint64_t> header_fader_track(const std::optional<EditGesture>& g) {
    if (g)
        if (const auto* f = std::get_if<gesture::HeaderFader>(&*g)) return f->track;
    return std::nullopt;
}

}  // namespace wavelark::desktop_ui
