#pragma once
// What an Audition effect is taken for, the Thai names of the built-in
// plug-ins, and small readers that single effect mappers share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wavelark::qel_sesx {

enum class EffectKind : std::uint8_t { Mapped = 0, Loudness = 1, Unsupported = 2 };

struct EffectMatch {
    EffectKind kind = EffectKind::Unsupported;
    std::string plugin;
    std::string name;

    friend bool operator==(const EffectMatch&, const EffectMatch&) = default;
};

// By the effect id table first (trimmed, ASCII case ignored), then by the
// keywords in the display name, the VST3 class name or the id.
EffectMatch identify_effect(std::string_view component_id, const std::optional<std::string>& display_name);
// The printable name hidden in a "3:" VST3 class id.
std::optional<std::string> vst3_class_name(std::string_view id);
std::string_view thai_plugin_name(std::string_view plugin);

struct GraphPoint {
    double x = 0;
    double y = 0;
};
struct LinearSegment {
    double x = 0;
    double y = 0;
    double slope = 0;

    friend bool operator==(const LinearSegment&, const LinearSegment&) = default;
};
std::vector<LinearSegment> linear_segments(std::span<const GraphPoint> points);
// The point from `first` to `end` - 1 lying nearest the line through its
// neighbours; `best` is kept unless a strictly smaller distance turns up.
// Requires 1 <= first and end <= points.size() - 1 (checked: out-of-range
// indexes are not examined).
std::pair<std::size_t, double> least_significant_point(std::span<const GraphPoint> points, std::size_t first,
                                                       std::size_t end, std::size_t best_index, double best_distance);
std::vector<std::string> point_pair_texts(std::span<const std::pair<double, double>> pairs);
std::vector<std::string> chunk_number_texts(std::span<const std::uint8_t> chunk, std::span<const std::size_t> offsets);
std::optional<std::string> find_audio_file_name(std::span<const std::uint8_t> chunk);
// The Amplify id, 36 bytes, ASCII case ignored.
bool matches_effect_uuid(std::string_view text);

}  // namespace wavelark::qel_sesx
