/*
 * Samples small shapes (fade curves, arcs, icons) into point lists for drawing, and turns session,
 * plugin and menu data into lists, rows and JSON. The functions keep no state between calls and
 * can be called in any order. The shape functions work in the caller's own coordinates with y
 * growing downward, so a larger gain or height is a smaller y. The lookups walk the session or the
 * JSON they are given without changing it, and answer missing or mistyped data with an empty or
 * null result.
 */
#include "wavelark/desktop_ui/shared_routines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "wavelark/base/text.hpp"
#include "wavelark/engine/menu_paths.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {
namespace {

constexpr float pi_f = std::numbers::pi_v<float>;

// Maps progress 0..1 to gain 0..1, and every shape starts at 0 and ends at 1. Halfway, at c = 0.5,
// linear and S-curve give 0.5, equal power about 0.707, exponential 0.125 and logarithmic 0.875.
float fade_gain(model::FadeShape shape, float c) {
    using S = model::FadeShape;
    switch (shape) {
    case S::Linear: return c;
    case S::EqualPower: return std::sin(c * pi_f / 2.0f);
    case S::SCurve: return 0.5f - 0.5f * std::cos(c * pi_f);
    case S::Exponential: return c * c * c;
    case S::Logarithmic: return 1.0f - (1.0f - c) * (1.0f - c) * (1.0f - c);
    }
    // Reached only by a shape value with no case above, which then fades linearly.
    return c;
}

// Has static storage, so the span that mix_window_views hands out stays valid for the whole run.
constexpr std::array<std::string_view, 14> views = {
    "Inserts A-E", "Inserts F-J", "Sends A-E", "Sends F-J", "I/O", "Track Color", "Comments",
    "EQ Curve", "Meters and Faders", "All", "Minimal", "Mic Preamps", "Instruments", "Object",
};

}  // namespace

// Gives 25 points evenly spaced in x, with gain 0 at `bottom` and gain 1 at `top`. A fade out runs
// the same shape backwards: a quarter of the way along, c is 0.75, so an exponential fade has gain
// 0.42 and lies at y = 58 between top 0 and bottom 100.
std::vector<Point> fade_curve_points(FadeDirection direction, model::FadeShape shape, float x0, float x1, float top,
                                     float bottom) {
    std::vector<Point> out;
    out.reserve(25);
    for (int i = 0; i <= 24; ++i) {
        const float t = static_cast<float>(i) / 24.0f;
        const float c = std::clamp(direction == FadeDirection::In ? t : 1.0f - t, 0.0f, 1.0f);
        out.push_back({x0 + t * (x1 - x0), bottom - (bottom - top) * fade_gain(shape, c)});
    }
    return out;
}

// Gives n + 1 points from angle a0 to a1, both ends included, 2.5 outside the knob's radius.
// Raising n to at least 1 keeps the division below defined and yields at least two points.
std::vector<Point> knob_arc_points(Point centre, float radius, float a0, float a1, int n) {
    std::vector<Point> out;
    if (n < 1) n = 1;
    for (int i = 0; i <= n; ++i) {
        const float a = a0 + static_cast<float>(i) * (a1 - a0) / static_cast<float>(n);
        out.push_back({centre.x + (radius + 2.5f) * std::cos(a), centre.y + (radius + 2.5f) * std::sin(a)});
    }
    return out;
}

// Samples an arch in twelfths of a half turn: step 0 is its left foot at 0.2 of the width, 6 its
// top and 12 its right foot at 0.8. A caller can ask for part of it; `first` above `last` gives no
// points.
std::vector<Point> snap_icon_points(const Rect& r, int first, int last) {
    std::vector<Point> out;
    for (int i = first; i <= last; ++i) {
        const float a = static_cast<float>(i) / 12.0f * pi_f;
        out.push_back({r.x0 + r.width() * (0.5f - 0.3f * std::cos(a)), r.y0 + r.height() * (0.52f - 0.34f * std::sin(a))});
    }
    return out;
}

std::vector<Point> monitor_wave_points(const Rect& r, float scale, float direction) {
    std::vector<Point> out;
    const Point c{(r.x0 + r.x1) / 2.0f, (r.y0 + r.y1) / 2.0f};
    for (int i = 0; i <= 6; ++i) {
        // Runs from -0.6 to 0.6 radians, so the arc is centred on the right; the half turn below
        // moves it to the left. Both axes scale by the width, which keeps the arc circular in any
        // rectangle.
        float a = static_cast<float>(i) * 1.2f / 6.0f - 0.6f;
        if (direction < 0.0f) a += pi_f;
        out.push_back({c.x + r.width() * scale * std::cos(a), c.y + r.width() * scale * std::sin(a)});
    }
    return out;
}

std::vector<Point> scrubber_arc_points(const Rect& r, float scale, int n) {
    std::vector<Point> out;
    if (n < 1) n = 1;
    for (int i = 0; i <= n; ++i) {
        // Spans -0.8 to 0.8 radians, bulging right. Here x scales by the width and y by the
        // height, so the arc is stretched in a rectangle that is not square.
        const float a = static_cast<float>(i) * 1.6f / static_cast<float>(n) - 0.8f;
        out.push_back({r.x0 + r.width() * (0.46f + scale * std::cos(a)), r.y0 + r.height() * (0.5f + scale * std::sin(a))});
    }
    return out;
}

std::vector<Point> wave_icon_points(const Rect& r) {
    std::vector<Point> out;
    const float cy = (r.y0 + r.y1) / 2.0f;
    for (int i = 0; i <= 24; ++i) {
        const float t = static_cast<float>(i) / 24.0f;
        // The swing is full in the middle and shrinks to 0.2 of that at both ends.
        const float envelope = std::max(1.0f - 1.6f * std::abs(t - 0.5f), 0.1f);
        out.push_back({r.x0 + (0.12f + 0.76f * t) * r.width(), cy + envelope * r.height() * 0.28f * std::sin(-18.0f * t)});
    }
    return out;
}

std::optional<FoundClip> next_clip_search(std::int64_t reference, std::span<const std::uint64_t> selected_clips,
                                          std::span<const std::uint64_t> target_tracks, const model::Session& session) {
    std::vector<const model::Track*> tracks;
    // No target tracks means that the whole session is searched.
    if (target_tracks.empty()) {
        for (const model::Track& t : session.tracks) tracks.push_back(&t);
    } else {
        // Keeps the order of the ids, which decides ties below; an id that no track has is
        // skipped.
        for (std::uint64_t id : target_tracks)
            for (const model::Track& t : session.tracks)
                if (t.id == id) {
                    tracks.push_back(&t);
                    break;
                }
    }
    std::optional<FoundClip> best;
    for (const model::Track* t : tracks) {
        const model::Playlist* p = t->active();
        if (!p) continue;
        for (const model::Clip& c : p->clips) {
            const bool selected = std::find(selected_clips.begin(), selected_clips.end(), c.id) != selected_clips.end();
            // A clip exactly at the reference counts only when something is selected and this clip
            // is not. With reference 100 and clip 7 selected there, clip 8 also starting at 100 is
            // found; with no selection, both are passed over.
            const bool candidate = c.start > reference || (c.start == reference && !selected_clips.empty() && !selected);
            // The clips need not be sorted, since the earliest is kept. The strict comparison lets
            // the first one found win when starts are equal.
            if (candidate && (!best || c.start < best->start)) best = FoundClip{t->id, c.id, c.start};
        }
    }
    return best;
}

// Folders come before files whatever their names, so folder "zeta" precedes file "Alpha". Names
// that differ only in case compare as equal, neither before the other.
bool folder_order_before(const FolderEntry& a, const FolderEntry& b) {
    if (a.folder != b.folder) return a.folder;
    // Byte order over the common length, a proper prefix first.
    return base::unicode_lower(a.name) < base::unicode_lower(b.name);
}

// Starts from an explicit object so that an empty list gives {} and not null. A name that occurs
// twice keeps its last value.
Json params_to_json(std::span<const std::pair<std::string, float>> params) {
    Json out = Json::object();
    // JSON has no number for NaN or infinity, hence the detour through finite_or_null.
    for (const auto& [name, value] : params)
        out[name] = base::finite_or_null(value);
    return out;
}

// A map's entries have const keys and are not contiguous, so they are copied into a list that the
// span can view.
Json params_to_json(const std::map<std::string, float>& params) {
    const std::vector<std::pair<std::string, float>> list(params.begin(), params.end());
    return params_to_json(list);
}

Json menu_listing_entries(std::span<const std::string_view> paths, std::span<const MenuBinding> bindings) {
    Json out = Json::array();
    for (std::string_view path : paths) {
        // A path without a command stays in the listing with a null command, so the result has one
        // entry per path, in order.
        auto command = engine::menu_path_to_command(path, bindings);
        out.push_back(Json{{"command", command ? Json(*command) : Json(nullptr)}, {"path", path}});
    }
    return out;
}

// The views point into engine::menu_paths and copy nothing. Lines are trimmed and blank ones
// dropped.
std::vector<std::string_view> embedded_menu_paths() {
    std::vector<std::string_view> out;
    std::string_view text = engine::menu_paths;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = base::trim_unicode(text.substr(0, nl));
        // The last line may lack a line break; then the rest is consumed, which ends the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// The entries all share one command, so only the path tells which view is meant.
std::vector<std::pair<std::string, std::string>> mix_view_menu_entries(std::span<const std::string_view> names) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::string_view n : names) out.emplace_back("View > Mix Window Views > " + std::string(n), "view.mix_section");
    return out;
}

std::span<const std::string_view> mix_window_views() { return views; }

// Counts clips in all playlists of a track, not just the active one, and leaves out clips that are
// to be removed too. Files with no remaining use are not listed.
std::vector<std::pair<std::string, std::size_t>> timeline_uses_of_files(std::span<const FileToRemove> files,
                                                                       const model::Session& session,
                                                                       const std::set<std::uint64_t>& removed_clips) {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (const FileToRemove& f : files) {
        std::size_t count = 0;
        for (const model::Track& t : session.tracks)
            for (const model::Playlist& p : t.playlists)
                for (const model::Clip& c : p.clips) {
                    // Null for a clip whose content is not audio, which cannot use the file.
                    const auto* audio = std::get_if<model::AudioContent>(&c.content);
                    if (audio && audio->source == f.source && !removed_clips.contains(c.id)) ++count;
                }
        if (count > 0) out.emplace_back(f.name, count);
    }
    return out;
}

// Keeps the descriptions whose instrument flag equals `instruments`. A missing or non-boolean flag
// counts as false, and a missing or non-string text becomes empty, so {"name": "X"} is listed
// among the effects with empty id and vendor.
std::vector<PluginChooserRow> plugin_chooser_rows(const Json& descriptions, bool instruments) {
    std::vector<PluginChooserRow> out;
    if (!descriptions.is_array()) return out;
    const auto text = [](const Json& d, std::string_view key) {
        auto it = d.find(key);
        return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    for (const Json& d : descriptions) {
        if (!d.is_object()) continue;
        auto flag = d.find("is_instrument");
        const bool is_instrument = flag != d.end() && flag->is_boolean() && flag->get<bool>();
        if (is_instrument != instruments) continue;
        out.push_back({text(d, "id"), text(d, "name"), text(d, "vendor")});
    }
    return out;
}

// Returns a copy, and null both for a value that is not an object and for a missing key, so a
// caller cannot tell these from a member that is null.
Json json_member(const Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? Json(nullptr) : *it;
}


}  // namespace wavelark::desktop_ui
