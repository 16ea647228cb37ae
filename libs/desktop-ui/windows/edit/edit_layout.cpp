// The Edit window's measures and the rules that need no toolkit: the
// position mapping, the rows, the header width, scrolling, following, the
// blink and the scroll thumbs, and the layout's report form.

#include <algorithm>
#include <cmath>
#include <limits>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

namespace {

Json number(float v) { return base::finite_or_null(v); }

Json rect_json(const UiRect& r) { return Json::array({number(r.x0), number(r.y0), number(r.x1), number(r.y1)}); }

// Fit has no height of its own here and takes Medium's. The last return covers a value outside the
// enumerators.
float base_height(model::TrackHeight h) {
    switch (h) {
        case model::TrackHeight::Micro: return 16.0f;
        case model::TrackHeight::Mini: return 24.0f;
        case model::TrackHeight::Small: return 46.0f;
        case model::TrackHeight::Medium: return 88.0f;
        case model::TrackHeight::Large: return 132.0f;
        case model::TrackHeight::Jumbo: return 220.0f;
        case model::TrackHeight::Extreme: return 440.0f;
        case model::TrackHeight::Fit: return 88.0f;
    }
    return 88.0f;
}

// The io header shows a row more of controls on mid-sized tracks that play.
bool io_header(std::string_view mode) { return mode != "sends" && mode != "eq" && mode != "fx"; }

}  // namespace

Json EditLayout::to_json_value() const {
    Json out = Json::object();
    out["timeline"] = rect_json(timeline);
    Json list = Json::array();
    for (const TrackRow& r : rows) list.push_back(Json::array({r.track, rect_json(r.rect)}));
    out["rows"] = std::move(list);
    out["scroll_y"] = number(scroll_y);
    out["content_h"] = number(content_h);
    out["follow_hold"] = follow_hold;
    out["last_scroll"] = last_scroll;
    // Null means that the latest follow step asked for no move.
    out["last_follow_to"] = last_follow_to ? Json(*last_follow_to) : Json(nullptr);
    return out;
}

// ---- mapping ---------------------------------------------------------------------

EditMapping EditMapping::of(const model::Session& session, const UiRect& timeline) {
    return {timeline.x0, session.edit.zoom.scroll, session.edit.zoom.samples_per_px};
}

// NaN needs its own test, since std::max with NaN as first argument returns NaN. The floor also
// catches zero and negative zooms, so x() never divides by zero.
double EditMapping::spp() const { return std::isnan(samples_per_px) ? 0.01 : std::max(samples_per_px, 0.01); }

// Both positions become doubles before the subtraction, which avoids integer overflow. With x0
// 300, origin 48000 and 480 samples per px, sample 96000 lands at 300 + 100 = 400.
float EditMapping::x(std::int64_t sample) const {
    return static_cast<float>(static_cast<double>(x0) +
                              (static_cast<double>(sample) - static_cast<double>(origin)) / spp());
}

// The inverse of x(): 400 in that example gives 48000 + 48000 = 96000. An offset that is not
// finite counts as 0 and yields the origin.
std::int64_t EditMapping::sample_at(float x) const {
    const double offset = (static_cast<double>(x) - static_cast<double>(x0)) * spp();
    return base::sat_add(origin, base::round_to_i64(std::isfinite(offset) ? offset : 0.0));
}

// ---- rows and measures ---------------------------------------------------------------

std::vector<std::pair<std::uint64_t, float>> track_row_heights(const model::Session& session, const UiState& ui) {
    // Rows keep the session's track order, and tracks that are not shown get no entry.
    std::vector<std::pair<std::uint64_t, float>> out;
    out.reserve(session.tracks.size());
    const bool io = io_header(ui.qel_header_mode);
    for (const model::Track& t : session.tracks) {
        if (t.hidden) continue;
        // A closed folder hides its tracks; a folder id that finds no track leaves the row
        // visible.
        if (t.folder)
            if (const model::Track* parent = session.track_by_id(*t.folder); parent && !parent->folder_open) continue;
        float h = base_height(t.height);
        const bool plays = t.kind == model::TrackKind::Audio || t.kind == model::TrackKind::Midi ||
                           t.kind == model::TrackKind::Instrument;
        // Matches Medium and Fit alike, and must come before the additions below, which would
        // spoil the comparison. A Medium audio track in io mode with three playlists and a lane
        // comes to 109 + 92 + 96 = 297.
        if (h == 88.0f && io && plays) h = 109.0f;
        // The first playlist uses the track's own row. The size test also keeps the unsigned
        // subtraction from wrapping.
        if (t.view == "playlists" && t.playlists.size() > 1) h += 46.0f * static_cast<float>(t.playlists.size() - 1);
        const bool lanes = std::any_of(ui.qel_lanes.begin(), ui.qel_lanes.end(),
                                       [&](const LaneRef& l) { return l.track == t.id; });
        // Added once, however many lane entries name the track.
        if (lanes && t.kind != model::TrackKind::Folder && t.kind != model::TrackKind::Video) h += 96.0f;
        out.emplace_back(t.id, h);
    }
    return out;
}

float track_header_width(const model::Session& session) {
    static constexpr std::string_view columns[] = {"io", "inserts_ae", "inserts_fj", "sends_ae", "sends_fj", "comments"};
    const bool all = session.edit.has_flag("edit_view.all");
    int shown = 0;
    for (std::string_view c : columns)
        if (all || session.edit.has_flag(std::string("edit_view.") + std::string(c))) ++shown;
    // Two shown columns give 276 + 224 = 500; the "all" flag counts all six, giving 948.
    return 276.0f + 112.0f * static_cast<float>(shown);
}

// Leaves at least 64 px of timeline beside the headers and 100 px below the rulers.
std::pair<float, float> edit_minimum_size(const model::Session& session, const UiState& ui) {
    return {track_header_width(session) + 64.0f, ruler_area_height(visible_rulers(session, ui)) + 100.0f};
}

// ---- scrolling and following ---------------------------------------------------------------

bool scroll_axis_horizontal(std::array<float, 2>& totals, bool continuing, float dx, float dy) {
    if (!continuing) totals = {0.0f, 0.0f};
    // Totals stop growing once either reaches 6, which fixes the axis for the rest of the gesture.
    // Until then it can still change, and a tie counts as vertical.
    if (totals[0] < 6.0f && totals[1] < 6.0f) {
        totals[0] += std::abs(dx);
        totals[1] += std::abs(dy);
    }
    return totals[0] > totals[1];
}

// Allows 40 px past the content: 1000 px of rows in a 600 px view scroll up to 440.
float max_scroll_y(float content_h, float view_h) { return std::max(0.0f, content_h - view_h + 40.0f); }

std::optional<std::int64_t> scroll_target(std::int64_t origin, double spp, double px, double& remainder) {
    double target = static_cast<double>(origin) + px * spp + remainder;
    // Tested before the clamp, which would let NaN through, and before remainder is touched.
    if (std::isnan(target)) return std::nullopt;
    target = std::clamp(target, 0.0, static_cast<double>(max_scroll_origin));
    const std::int64_t rounded = base::round_to_i64(target);
    // Carries the fraction to the next call, even when no move results, so slow scrolling at a
    // deep zoom adds up. From origin 100 with 0.4 samples per step, the first call keeps 0.4 and
    // the second reaches 100.8, giving 101 and a remainder of -0.2. At a limit the clamped target
    // leaves nothing to pile up.
    remainder = target - static_cast<double>(rounded);
    if (rounded == origin) return std::nullopt;
    return rounded;
}

FollowMode follow_mode(std::string_view scrolling) {
    return scrolling == "continuous" || scrolling == "center" || scrolling == "page" ? FollowMode::On : FollowMode::Off;
}

// Moves the view to a playhead that has left it, unless the user scrolled away. An origin equal to
// neither the last one seen nor the last one asked for means that something else scrolled;
// following then holds until the playhead is visible again.
std::optional<std::int64_t> follow_step(EditLayout& layout, std::int64_t origin, std::int64_t playhead,
                                        bool playhead_visible, FollowMode mode) {
    std::optional<std::int64_t> to;
    if (playhead_visible) {
        layout.follow_hold = false;
    } else if (origin == layout.last_scroll || (layout.last_follow_to && *layout.last_follow_to == origin)) {
        if (!layout.follow_hold && mode == FollowMode::On) to = playhead;
    } else {
        layout.follow_hold = mode == FollowMode::On;
    }
    // Stores the origin from before the move, so the next call recognises the view whether or not
    // the move has been applied.
    layout.last_scroll = origin;
    layout.last_follow_to = to;
    return to;
}

// Each phase lasts half a second, starting with shown. The second value is the seconds left until
// the next change: at 0.7 s, d is 1.4, the mark is hidden and 0.3 s remain.
std::pair<bool, double> insertion_blink(double since_change) {
    const double d = std::max(since_change, 0.0) * 2.0;
    const double whole = std::trunc(d);
    const bool shown = std::fmod(whole, 2.0) == 0.0;
    return {shown, (whole - d + 1.0) * 0.5};
}

double hscroll_extent(const model::Session& session, const UiRect& timeline, std::int64_t content_end) {
    const EditMapping map = EditMapping::of(session, timeline);
    const double visible = static_cast<double>(timeline.x1 - timeline.x0) * map.spp();
    const std::int64_t tail = base::round_to_i64(static_cast<double>(session.sample_rate) * 30.0);
    // Content plus a 30 second tail, at least 1 so that the thumb can divide by it.
    const double total = static_cast<double>(std::max<std::int64_t>(1, base::sat_add(content_end, tail)));
    // A view scrolled past that total stretches the extent to its own right edge.
    return std::max(static_cast<double>(map.origin) + visible, total);
}

std::pair<float, float> hscroll_thumb(const model::Session& session, const UiRect& timeline, std::int64_t content_end) {
    const EditMapping map = EditMapping::of(session, timeline);
    const double extent = hscroll_extent(session, timeline, content_end);
    const double visible = static_cast<double>(timeline.x1 - timeline.x0) * map.spp();
    const double start = std::clamp(static_cast<double>(map.origin) / extent, 0.0, 1.0);
    // The thumb keeps at least 2% of the track here and 24 px below, so it can still be grabbed in
    // a long session. A tenth of the extent in view on a 1000 px timeline gives 100 px.
    const double size = std::clamp(visible / extent, 0.02, 1.0);
    const float w = timeline.x1 - timeline.x0;
    const float x0 = timeline.x0 + static_cast<float>(start) * w;
    return {x0, x0 + std::max(static_cast<float>(size) * w, 24.0f)};
}

// ---- colours ---------------------------------------------------------------------------------

std::uint8_t premultiply(std::uint8_t channel, float factor) {
    // The cast truncates, so adding 0.5 rounds to nearest: 255 at factor 0.5 gives 128. The factor
    // must stay within 0 to 1 for the result to fit a byte.
    return static_cast<std::uint8_t>(static_cast<float>(channel) * factor + 0.5f);
}


}  // namespace wavelark::desktop_ui
