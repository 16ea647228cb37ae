#pragma once
// Small pure routines that several windows share: point lists of painted
// shapes, the next-clip rule, folder order, argument and reply builders,
// the clips a file removal takes along and the plug-in chooser filter.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

using base::Json;

struct Point {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Point&, const Point&) = default;
};

using Rect = UiRect;

enum class FadeDirection : std::uint8_t { In, Out };

// 25 points of a fade's gain from the lane bottom (0) to its top (1).
std::vector<Point> fade_curve_points(FadeDirection direction, model::FadeShape shape, float x0, float x1, float top,
                                     float bottom);
// n + 1 points 2.5 pixels outside a circle, from angle a0 to a1.
std::vector<Point> knob_arc_points(Point centre, float radius, float a0, float a1, int n);
// The magnet arch of the snap icon for i in [first, last].
std::vector<Point> snap_icon_points(const Rect& r, int first, int last);
// 7 points of one sound-wave arc, left of the centre for a negative direction.
std::vector<Point> monitor_wave_points(const Rect& r, float scale, float direction);
std::vector<Point> scrubber_arc_points(const Rect& r, float scale, int n);
std::vector<Point> wave_icon_points(const Rect& r);

struct FoundClip {
    std::uint64_t track = 0;
    std::uint64_t clip = 0;
    std::int64_t start = 0;
    friend bool operator==(const FoundClip&, const FoundClip&) = default;
};
// The next clip after `reference` on the target tracks (all tracks when
// none given); a clip at `reference` counts only while other clips are selected.
std::optional<FoundClip> next_clip_search(std::int64_t reference, std::span<const std::uint64_t> selected_clips,
                                          std::span<const std::uint64_t> target_tracks, const model::Session& session);

struct FolderEntry {
    std::string name;
    bool folder = false;
};
// Folders first, then names compared lower-cased; sort with a stable sort.
bool folder_order_before(const FolderEntry& a, const FolderEntry& b);

// The member, or null when `value` is no object or lacks it.
Json json_member(const Json& value, std::string_view key);
// {name: value}; values that are not finite become null.
Json params_to_json(std::span<const std::pair<std::string, float>> params);
Json params_to_json(const std::map<std::string, float>& params);

// [{"command", "path"}] for each path, the command null when it runs none.
Json menu_listing_entries(std::span<const std::string_view> paths, std::span<const MenuBinding> bindings);
// Every line of the engine's menu path text.
std::vector<std::string_view> embedded_menu_paths();
// ("View > Mix Window Views > " + name, "view.mix_section") per view name.
std::vector<std::pair<std::string, std::string>> mix_view_menu_entries(std::span<const std::string_view> views);
std::span<const std::string_view> mix_window_views();

struct FileToRemove {
    std::string name;
    std::uint64_t source = 0;
};
// (file name, count of timeline clips on every playlist that play it and
// are not in `removed_clips`), leaving out files with none.
std::vector<std::pair<std::string, std::size_t>> timeline_uses_of_files(std::span<const FileToRemove> files,
                                                                       const model::Session& session,
                                                                       const std::set<std::uint64_t>& removed_clips);

struct PluginChooserRow {
    std::string id;
    std::string name;
    std::string vendor;
    friend bool operator==(const PluginChooserRow&, const PluginChooserRow&) = default;
};
// The scan descriptions whose `is_instrument` equals `instruments`, in scan order.
std::vector<PluginChooserRow> plugin_chooser_rows(const Json& descriptions, bool instruments);

}  // namespace wavelark::desktop_ui
