// The ticks and labels of one time-format ruler row. The spacing follows the
// zoom so labels stay readable, and each list is capped so an extreme zoom
// never makes an unbounded number of ticks in one frame.

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/model/grid.hpp"
#include "wavelark/desktop_ui/pixel_lines.hpp"

namespace wavelark::desktop_ui {

namespace {

// Upper limit on the sample ruler's list, whose entries are all major ticks.
constexpr std::size_t max_samples_ticks = 400;
// Compared with <= before each major tick. Whether a step adds one entry or four with its minors,
// the list ends at 400 at most.
constexpr std::size_t max_time_entries = 399;
// Limits labelled bars only; beat ticks come on top of it.
constexpr std::int64_t max_bars = 401;

constexpr double second_steps[] = {0.001, 0.005, 0.01, 0.05, 0.1, 0.25, 0.5, 1,   2,
                                   5,     10,    15,   30,   60,  120,  300, 600, 1800};

// Keeps the zoom at 0.01 or more and free of NaN, since the tick functions divide by it.
double mapping_spp(const model::Session& session) {
    const double spp = session.edit.zoom.samples_per_px;
    return std::isnan(spp) ? 0.01 : std::max(spp, 0.01);
}

// The multiple of `step` at or before `start` (start >= 0).
std::int64_t first_multiple(std::int64_t start, std::int64_t step) { return start / step * step; }

void time_ticks(std::vector<RulerTick>& out, const model::Session& session, std::int64_t start, std::int64_t end) {
    const double spp = mapping_spp(session);
    const double rate = static_cast<double>(session.sample_rate);
    // An hour is used when no listed step is at least 70 px wide. At 48 kHz and 100 samples per
    // pixel the need is 7000 samples: 0.1 s gives 4800, so 0.25 s with 12000 is taken.
    double seconds = 3600.0;
    for (double s : second_steps)
        if (s * rate >= 70.0 * spp) {
            seconds = s;
            break;
        }
    // At least one sample, because first_multiple divides by the step and the loop must advance.
    const std::int64_t step = std::max<std::int64_t>(base::trunc_to_i64(seconds * rate), 1);
    const std::int64_t quarter = step / 4;
    // Quarter ticks need more than 8 px each. A step of 3 or less would make the quarter 0 and put
    // all the minors on the major tick.
    const bool minors = static_cast<double>(quarter) / spp > 8.0 && step > 3;
    for (std::int64_t at = first_multiple(start, step); at <= end && out.size() <= max_time_entries;
         at = base::sat_add(at, step)) {
        out.push_back({at, true});
        if (minors)
            for (std::int64_t q = 1; q <= 3; ++q) out.push_back({base::sat_add(at, quarter * q), false});
        // Saturated addition stays at the maximum, so without this the same tick would repeat
        // until the cap.
        if (at == std::numeric_limits<std::int64_t>::max()) break;
    }
}

void bar_ticks(std::vector<RulerTick>& out, const model::Session& session, std::int64_t start, std::int64_t end) {
    const double spp = mapping_spp(session);
    const model::TempoMap& map = session.tempo;
    const auto one_bar = model::GridValue::note(model::NoteValue::Bar, false, false);
    // The bar length at the left end decides the spacing for the whole row, even if tempo or meter
    // changes further on.
    const double bar_w =
        static_cast<double>(one_bar.length_samples(start, session.sample_rate, map, session.frame_rate)) / spp;
    // Bars per label double until a label has 60 px: bars 10 px wide give 8, since 4 would have
    // only 40. If even 128 is too narrow, 256 is used.
    std::int64_t count = 256;
    for (std::int64_t c : {1, 2, 4, 8, 16, 32, 64, 128})
        if (static_cast<double>(c) * bar_w >= 60.0) {
            count = c;
            break;
        }
    // Rounded rather than cut off, so a sample on a bar line whose exact tick falls just short of
    // it still counts as that bar.
    const std::int64_t tick = base::round_to_i64(map.exact_ticks_at_sample(start, session.sample_rate));
    std::int64_t bar = map.bbt_at_tick(tick).bar;
    // Bars count from 1: lower to the labelled bar (floor, for bars before the start).
    std::int64_t off = (bar - 1) % count;
    // The remainder takes the sign of bar - 1. With count 4, bar 14 lowers to 13; bar -2 gives -3,
    // corrected to 1, and lowers to -3, which keeps the labels on ..., -3, 1, 5.
    if (off < 0) off += count;
    bar -= off;
    // This can hold only when count is 1, as any larger count was chosen with less than 120 px
    // between labels. The beats of one bar therefore fill the whole gap to the next label.
    const bool beats = static_cast<double>(count) * bar_w >= 240.0;
    for (std::int64_t listed = 0; listed < max_bars; ++listed, bar += count) {
        const std::int64_t at = map.bbt_to_samples({bar, 1, 0}, session.sample_rate);
        if (at > end) break;
        out.push_back({at, true});
        if (!beats) continue;
        // Read for each bar, so a meter change along the row alters the number of beat ticks from
        // that bar on.
        const std::uint32_t numerator = map.meter_at_tick(map.bar_start_tick(bar)).numerator;
        for (std::int64_t b = 2; b <= static_cast<std::int64_t>(numerator); ++b)
            out.push_back({map.bbt_to_samples({bar, b, 0}, session.sample_rate), false});
    }
}

}  // namespace

// Steps run 1, 2, 10, 20, 100, 200 and so on, up to the first that spans 90 px: at 1 sample per
// pixel that is 100. The leading digit tells which factor comes next, and the size limit ends the
// loop at 20,000,000,000 for extreme zooms.
std::int64_t samples_ruler_step(double spp) {
    const double want = 90.0 * (std::isnan(spp) ? 0.01 : std::max(spp, 0.01));
    std::int64_t step = 1;
    while (static_cast<double>(step) < want && step < 10'000'000'001) {
        const bool ones = fmt::format("{}", step).front() == '1';
        step *= ones ? 2 : 5;
    }
    return step;
}

std::vector<RulerTick> ruler_ticks(const model::Session& session, model::TimeFormat format, std::int64_t start,
                                   std::int64_t end) {
    // first_multiple rounds toward zero, which is only a floor for starts that are not negative.
    start = std::max<std::int64_t>(start, 0);
    std::vector<RulerTick> out;
    switch (format) {
        case model::TimeFormat::Samples: {
            const std::int64_t step = samples_ruler_step(session.edit.zoom.samples_per_px);
            for (std::int64_t at = first_multiple(start, step); at <= end && out.size() < max_samples_ticks;
                 at = base::sat_add(at, step)) {
                out.push_back({at, true});
                if (at == std::numeric_limits<std::int64_t>::max()) break;
            }
            break;
        }
        case model::TimeFormat::BarsBeats: bar_ticks(out, session, start, end); break;
        default: time_ticks(out, session, start, end); break;
    }
    return out;
}

std::string ruler_tick_label(const model::Session& session, model::TimeFormat format, std::int64_t at) {
    const model::TempoMap& map = session.tempo;
    if (format == model::TimeFormat::BarsBeats) {
        const std::int64_t tick = map.ticks_at_sample(at, session.sample_rate);
        return fmt::format("{}", map.bbt_at_tick(tick).bar);
    }
    if (format == model::TimeFormat::MinSecs && session.sample_rate > 0) {
        const double secs = static_cast<double>(at) / static_cast<double>(session.sample_rate);
        const double whole = std::round(secs);
        // Whole seconds get the short form, with minutes running past 59: 90 s is 1:30 and 3600 s
        // is 60:00. The tolerance absorbs floating-point error, and other times use the general
        // format below.
        if (std::abs(secs - whole) <= 1e-9) {
            const std::int64_t s = static_cast<std::int64_t>(whole);
            return fmt::format("{}:{:02}", s / 60, s % 60);
        }
    }
    return model::format_position(at, format, session.sample_rate, map, session.frame_rate, session.timecode_start);
}

void draw_ruler_ticks(ImDrawList* painter, const model::Session& session, const UiRect& timeline, const UiRect& row,
                      std::int64_t start, std::int64_t end, model::TimeFormat format, bool last_row, bool light) {
    const EditMapping map = EditMapping::of(session, timeline);
    const PackedColor line = light ? rgb(130, 134, 142) : rgb(82, 82, 82);
    const PackedColor text = light ? rgb(70, 73, 80) : rgb(138, 138, 138);
    ImFont* font = ImGui::GetFont();
    constexpr float size = 11.0f;
    const float text_y = (row.y0 + row.y1) * 0.5f - size * 0.5f;
    // Major ticks span the row and carry a label just right of the line; minor ticks are 4 px
    // marks at the bottom.
    for (const RulerTick& t : ruler_ticks(session, format, start, end)) {
        const float x = map.x(t.at);
        if (t.major) {
            painter->AddLine(ImVec2(x, row.y0 + 2.0f), ImVec2(x, row.y1), line);
            const std::string label = ruler_tick_label(session, format, t.at);
            painter->AddText(font, size, ImVec2(x + 3.0f, text_y), text, label.c_str());
        } else {
            painter->AddLine(ImVec2(x, row.y1 - 4.0f), ImVec2(x, row.y1), line);
        }
    }
    if (last_row)
        pixel_row_line(*painter, timeline.x0, timeline.x1, row.y1 - 0.5f, light ? rgb(190, 193, 200) : rgb(22, 22, 22));
}

}  // namespace wavelark::desktop_ui
