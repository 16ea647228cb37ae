#pragma once
// What the session, clip and rack conversions share inside the library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/qel_sesx/convert.hpp"

namespace wavelark::qel_sesx::detail {

// The report's items are written here in English; the Thai the report keeps
// beside each is the catalogue's entry for it (i18n::thai_entry).
std::string_view thai(std::string_view item);

inline constexpr auto AsIs = ReportCategory::AsIs;
inline constexpr auto Nearest = ReportCategory::Nearest;
inline constexpr auto NotImported = ReportCategory::NotImported;

inline void add(ImportReport& report, ReportCategory category, std::string_view item, std::string_view detail) {
    report.add_limited(category, thai(item), item, detail);
}

inline constexpr std::string_view clip_boosts =
    "Boosts in clip effects left out, as no Audition export confirms them (gain above 0 dB, EQ boosts of every kind "
    "including Parametric EQ, a limiter's input boost, compressor make-up (the Tube-modeled Compressor keeps its gain "
    "less 3.25 dB, as Audition's exports allow), Amplify automation above 0 dB, a Delay's or Analog Delay's level "
    "above its dry signal (dry and wet lowered together), an Echo's echoes louder than an Audition export confirms "
    "(Echo Level lowered), and effects inserted bypassed: values not read, or feedback of 100 % or more), except on "
    "clips whose every effect has its level confirmed by Audition's exports (Amplify, Hard Limiter, Single-band "
    "Compressor at 0 to 0.5 ms attack and 195 to 205 ms release, Reverb, Convolution Reverb): set them by ear if "
    "needed";

inline constexpr std::string_view spline_segments = "Spline automation as straight segments";

// "{track}: {clip}", made only when a report entry asks for it.
class ClipLabel {
public:
    ClipLabel(std::string_view track, std::string_view clip) : track_(track), clip_(clip) {}
    std::string_view text() const {
        if (!text_) text_ = std::string(track_).append(": ").append(clip_);
        return *text_;
    }
    operator std::string_view() const { return text(); }

private:
    std::string_view track_;
    std::string_view clip_;
    mutable std::optional<std::string> text_;
};

// The first component with that `id`, or null.
const SesxComponent* component_by_id(std::span<const SesxComponent> components, std::string_view id);
// The first parameter with that index, or null.
const SesxParameter* parameter_by_index(const SesxComponent& component, std::int64_t index);
bool rack_has_effect(const SesxEffectsRack& rack);
bool any_keyframes(const SesxComponent& component);
// The dB of a rack's "rackInput" or "rackOutput" component, when its first
// parameter with index 0 has a value.
std::optional<double> rack_component_db(const SesxEffectsRack& rack, std::string_view id);

// A Stereo Balance lane or a pan lane moves with its insert when the inserts
// from `from` to `to` - 1 move one slot down.
void move_plugin_lanes(std::vector<model::AutomationLane>& lanes, std::size_t from, std::size_t to);

// Clip pans of one track: the records of the clip phase and its decisions.
struct ClipPanRecord {
    std::vector<PanPosition> points;
    std::string clip_name;
    std::int64_t start = 0;
    std::int64_t end = 0;
    double pan = 0;
    bool from_constant = false;
};

// The clip phase: either a balance for the clip itself (returned) or a
// record appended to `records`.
std::optional<double> clip_pan(ConvertContext& context, std::uint64_t track_id, const SesxClip& clip,
                               std::string_view clip_name, const ClipLabel& label,
                               std::vector<ClipPanRecord>& records);
// The track phase over the records of one track.
void resolve_clip_pans(ConvertContext& context, std::uint64_t track_id, const SesxTrack& track,
                       std::vector<ClipPanRecord>& records);

}  // namespace wavelark::qel_sesx::detail
