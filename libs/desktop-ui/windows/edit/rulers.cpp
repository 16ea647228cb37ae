// The ruler block between the time ruler and the track rows: which rulers
// show, how tall the block is, each row's drawing and its gestures.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/model/grid.hpp"
#include "wavelark/desktop_ui/pixel_lines.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

namespace {

// The name is the identifier found in the session's ruler list, while the label is text that goes
// through translate before it is drawn.
struct RulerName {
    std::string_view name;
    std::string_view label;
};
constexpr RulerName ruler_names[] = {
    {"timecode", "Timecode"},   {"timecode2", "Timecode 2"}, {"bars_beats", "Bars|Beats"}, {"min_secs", "Min:Secs"},
    {"feet_frames", "Feet+Frames"}, {"samples", "Samples"},  {"tempo", "Tempo"},           {"meter", "Meter"},
    {"key", "Key"},             {"chords", "Chords"},        {"markers2", "Markers 2"},    {"markers3", "Markers 3"},
    {"markers4", "Markers 4"},  {"markers5", "Markers 5"},
};

// Rows listed here share one drawing and locating path in draw_edit_rulers. The second timecode
// row is left out because it is drawn at another frame rate.
struct TimeRuler {
    std::string_view name;
    model::TimeFormat format;
};
constexpr TimeRuler time_rulers[] = {
    {"bars_beats", model::TimeFormat::BarsBeats}, {"min_secs", model::TimeFormat::MinSecs},
    {"timecode", model::TimeFormat::Timecode},    {"feet_frames", model::TimeFormat::FeetFrames},
    {"samples", model::TimeFormat::Samples},
};

// An empty result sends draw_edit_rulers on to the rows that are not plain time formats.
std::optional<model::TimeFormat> time_format_of(std::string_view name) {
    for (const TimeRuler& r : time_rulers)
        if (r.name == name) return r.format;
    return std::nullopt;
}

// The reverse lookup. A format without a row gives an empty view, which matches no named ruler.
std::string_view ruler_of(model::TimeFormat format) {
    for (const TimeRuler& r : time_rulers)
        if (r.format == format) return r.name;
    return {};
}

// The marker lane of a marker ruler row, or 0.
std::uint8_t marker_lane(std::string_view name) {
    // Chords are read from lane 2, while markers2 to markers5 use their last digit, so "markers3"
    // gives 3. No row maps to lane 0, so 0 can mean that the name is not a marker row.
    if (name == "chords") return 2;
    if (name.size() == 8 && name.starts_with("markers") && name[7] >= '2' && name[7] <= '5')
        return static_cast<std::uint8_t>(name[7] - '0');
    return 0;
}

PackedColor opaque(const model::Rgb& c) { return rgb(c[0], c[1], c[2]); }

// Used for markers that carry no colour of their own.
constexpr model::Rgb default_marker_rgb{232, 200, 64};

// Centres the text by its font size and passes both ends of the view, so the text needs no
// terminating null.
void label_at(ImDrawList* dl, float x, const UiRect& row, PackedColor colour, std::string_view text,
              float size = 11.0f) {
    const float y = (row.y0 + row.y1) * 0.5f - size * 0.5f;
    dl->AddText(ImGui::GetFont(), size, ImVec2(x, y), colour, text.data(), text.data() + text.size());
}

// A press-and-drag area over the row; the toolkit keeps its click state.
bool row_area(std::string_view id, const UiRect& row) {
    // The ## prefix keeps the id out of any visible text, and the size is at least 1 px because
    // ImGui does not accept an empty button. The button becomes the last item, so hover, active
    // and double-click queries must follow directly, before another item is submitted.
    ImGui::SetCursorScreenPos(ImVec2(row.x0, row.y0));
    const std::string label = fmt::format("##{}", id);
    return ImGui::InvisibleButton(label.c_str(), ImVec2(std::max(row.width(), 1.0f), std::max(row.height(), 1.0f)));
}

// ImGui reports an absent mouse with an invalid position, which must not be turned into a sample.
// Gestures are therefore skipped when this is empty.
std::optional<float> pointer_x() {
    const ImVec2 p = ImGui::GetIO().MousePos;
    if (!ImGui::IsMousePosValid(&p)) return std::nullopt;
    return p.x;
}

// Asks about the last submitted item, so it belongs right after row_area.
bool double_clicked() { return ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left); }

// Takes the last event at or before the tick, which relies on the events being in tick order. A
// tick before the first event gets that event's tempo, and a map without events gives 120.
double tempo_at_tick(const model::Session& session, std::int64_t tick) {
    const auto& tempos = session.tempo.tempos;
    if (tempos.empty()) return 120.0;
    double bpm = tempos.front().bpm;
    for (const model::TempoEvent& e : tempos)
        if (e.tick <= tick) bpm = e.bpm;
    return bpm;
}

// Rounds to two decimals and then drops what is not needed, so 120.004 reads as 120.
std::string bpm_text(double bpm) { return model::shortest_decimal(std::round(bpm * 100.0) / 100.0); }

}  // namespace

// Names outside the table, such as tempo_editor, give an empty label, and the row is then drawn
// without one.
std::string_view ruler_label(std::string_view name) {
    for (const RulerName& r : ruler_names)
        if (r.name == name) return r.label;
    return {};
}

// Keeps the session's own order. The result feeds both ruler_area_height and draw_edit_rulers, so
// the space reserved and the rows drawn must come from the same list.
std::vector<std::string> visible_rulers(const model::Session& session, const UiState& ui) {
    std::vector<std::string> out;
    if (!ui.qel_rulers) return out;
    const std::string_view main = ruler_of(session.edit.main_counter);
    bool editor = false;
    for (const std::string& name : session.edit.rulers) {
        // The ruler of the main counter is left out of this block, and so is the plain markers
        // row.
        if (name == "markers" || name == main) continue;
        out.push_back(name);
        // The editor follows directly below the tempo row and is added once, even if the session
        // lists tempo twice. Without a tempo row it does not show, whatever the flag says.
        if (name == "tempo" && !editor && session.edit.has_flag("view.ruler.tempo_editor")) {
            out.emplace_back("tempo_editor");
            editor = true;
        }
    }
    return out;
}

float ruler_row_height(std::string_view name) { return name == "tempo_editor" ? 56.0f : 17.0f; }

// Two plain rows give 80 + 34 = 114, and tempo with its editor gives 80 + 17 + 56 = 153. An empty
// list has its own fixed height, not the 80 of the sum.
float ruler_area_height(const std::vector<std::string>& rulers) {
    if (rulers.empty()) return 76.0f;
    float h = 80.0f;
    for (const std::string& r : rulers) h += ruler_row_height(r);
    return h;
}

std::int64_t tick_sample(const model::Session& session, std::int64_t tick) {
    return session.tempo.samples_at_tick(tick, session.sample_rate);
}

// Outside the two grid modes the sample passes through unchanged.
std::int64_t ruler_snap(const model::Session& session, std::int64_t sample) {
    const auto mode = session.edit.edit_mode;
    if (mode != model::EditMode::Grid && mode != model::EditMode::GridRelative) return sample;
    const auto& grid = session.edit.grid;
    const std::int64_t before = grid.floor(sample, session.sample_rate, session.tempo, session.frame_rate);
    const std::int64_t after = base::sat_add(
        before, grid.length_samples(before, session.sample_rate, session.tempo, session.frame_rate));
    // The nearer grid line wins, and a tie goes to the earlier one. With lines at 1000 and 2000,
    // 1500 gives 1000 and 1501 gives 2000.
    return sample - before <= after - sample ? before : after;
}

// There is no distance limit, so the result is empty only when no event lies after tick 0.
std::optional<model::TempoEvent> nearest_tempo_event(const model::Session& session, const EditMapping& map,
                                                     float pointer_x) {
    std::optional<model::TempoEvent> best;
    std::int64_t best_d = 0;
    for (const model::TempoEvent& e : session.tempo.tempos) {
        // An event at tick 0 is never returned, so the removal gesture cannot pick the tempo the
        // session opens with.
        if (e.tick <= 0) continue;
        // Distances are compared in whole tenths of a pixel. Events within the same tenth count as
        // equally near, and the first in the list is kept.
        const double dx = std::abs(static_cast<double>(map.x(tick_sample(session, e.tick))) - pointer_x) * 10.0;
        const std::int64_t d = base::trunc_to_i64(dx);
        if (!best || d < best_d) {
            best = e;
            best_d = d;
        }
    }
    return best;
}

// Stacks the rows from the top of the area. Within a row, painting comes first and the press area
// after it, and a gesture is sent to the sink as a command or request instead of changing the
// session here.
void draw_edit_rulers(const FrameContext& frame, CommandSink& sink, UiRect area, const UiRect& timeline,
                      const std::vector<std::string>& names) {
    const model::Session& s = *frame.session;
    const bool light = frame.light;
    const EditMapping map = EditMapping::of(s, timeline);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(area.x0, area.y0), ImVec2(area.x1, area.y1),
                      light ? rgb(226, 228, 233) : rgb(35, 35, 35));
    const std::int64_t start = map.origin;
    // The last visible sample, from the timeline's width and zoom; saturated so that a far scroll
    // cannot overflow.
    const std::int64_t end = base::sat_add(
        start, base::round_to_i64(static_cast<double>(timeline.x1 - timeline.x0) * map.spp()));
    const PackedColor label_colour = light ? rgb(70, 73, 80) : rgb(138, 138, 138);
    float y = area.y0 + 3.0f;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const UiRect row{timeline.x0, y, timeline.x1, y + ruler_row_height(name)};
        // Advanced before any branch runs, so a name that no branch knows still takes up its row.
        y = row.y1;
        const std::string label = translate(ruler_label(name));
        if (!label.empty()) {
            // Measured first so that the label can end 12 px left of the timeline. It is drawn
            // before the clip rectangle is pushed, as it lies outside the row and would be cut
            // away.
            const float w = ImGui::GetFont()->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, label.data(),
                                                            label.data() + label.size()).x;
            label_at(dl, timeline.x0 - 12.0f - w, row, label_colour, label);
        }
        // Keeps flags, labels and curves from spilling into the neighbouring rows. Each pass must
        // reach the matching pop at the end of the loop, so a branch may not leave early with
        // continue.
        dl->PushClipRect(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1), true);
        const std::optional<float> px = pointer_x();
        const UiRect fill{timeline.x0, row.y0 + 1.0f, timeline.x1, row.y1 - 1.0f};
        if (const auto format = time_format_of(name)) {
            draw_ruler_ticks(dl, s, timeline, row, start, end, *format, i + 1 == names.size(), light);
            const bool clicked = row_area("ruler" + name, row);
            // The active state holds while the button is down, so dragging along the row keeps
            // locating each frame. Positions left of the session start become 0.
            if ((clicked || ImGui::IsItemActive()) && px)
                qel_editor::locate_from_ruler(sink, s, std::max<std::int64_t>(map.sample_at(*px), 0));
        } else if (name == "timecode2") {
            // Works on a copy because the frame rate is read from the session. The row shows 30
            // fps when the session runs at 25, and 25 fps for every other rate.
            model::Session other = s;
            other.frame_rate = s.frame_rate == model::FrameRate::Fps25 ? model::FrameRate::Fps30 : model::FrameRate::Fps25;
            draw_ruler_ticks(dl, other, timeline, row, start, end, model::TimeFormat::Timecode, i + 1 == names.size(),
                             light);
        } else if (name == "key") {
            dl->AddRectFilled(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1), rgb(64, 52, 88));
            // A session without key signatures is shown as C major, but nothing is stored for it.
            if (s.key_signatures.empty()) label_at(dl, timeline.x0 + 6.0f, row, rgb(220, 214, 236), translate("C major"));
            for (const auto& [at, key] : s.key_signatures) {
                const float x = map.x(at);
                dl->AddLine(ImVec2(x, row.y0 + 2.0f), ImVec2(x, row.y1 - 2.0f), rgb(200, 180, 240), 2.0f);
                label_at(dl, x + 5.0f, row, rgb(236, 230, 250), key);
            }
            row_area("key_ruler", row);
            if (double_clicked() && px)
                (void)sink.run("event.add_key_change",
                               Json{{"at", ruler_snap(s, std::max<std::int64_t>(map.sample_at(*px), 0))}, {"key", "G major"}});
        } else if (name == "tempo") {
            dl->AddRectFilled(ImVec2(fill.x0, fill.y0), ImVec2(fill.x1, fill.y1),
                              light ? rgb(104, 170, 124) : rgb(52, 128, 88));
            // The position of the last label drawn, not of the last event. With events at 100, 130
            // and 150 px, the one at 130 gets only its triangle, while 150 lies past 100 + 46 and
            // is labelled again.
            std::optional<float> last_label;
            const float mid = (row.y0 + row.y1) * 0.5f;
            for (const model::TempoEvent& e : s.tempo.tempos) {
                const float x = map.x(tick_sample(s, e.tick));
                dl->AddTriangleFilled(ImVec2(x, row.y0 + 3.0f), ImVec2(x + 7.0f, mid), ImVec2(x, row.y1 - 3.0f),
                                      rgb(220, 60, 50));
                if (!last_label || x > *last_label + 46.0f) {
                    label_at(dl, x + 10.0f, row, rgb(230, 240, 230), bpm_text(e.bpm));
                    last_label = x;
                }
            }
            row_area("tempo_ruler", row);
            if (double_clicked() && px) {
                // The position is limited to 0, then snapped, and only then turned into a tick, so
                // the tempo offered in the dialog is the one in force at the snapped place.
                const std::int64_t at = ruler_snap(s, std::max<std::int64_t>(map.sample_at(*px), 0));
                const std::int64_t tick = base::round_to_i64(s.tempo.exact_ticks_at_sample(at, s.sample_rate));
                sink.request(OpenSessionDialog{"tempo_change", Json{{"at", at}, {"bpm", tempo_at_tick(s, tick)}}});
            }
        } else if (name == "meter") {
            dl->AddRectFilled(ImVec2(fill.x0, fill.y0), ImVec2(fill.x1, fill.y1),
                              light ? rgb(92, 158, 184) : rgb(44, 108, 140));
            // This row only displays; it has no press area.
            for (const model::MeterEvent& m : s.tempo.meters)
                label_at(dl, map.x(tick_sample(s, m.tick)) + 6.0f, row, rgb(230, 234, 240),
                         fmt::format("{}/{}", m.numerator, m.denominator));
        } else if (const std::uint8_t lane = marker_lane(name)) {
            dl->AddRectFilled(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1),
                              name == "chords" ? rgb(40, 56, 60) : (light ? rgb(210, 213, 219) : rgb(46, 46, 48)));
            // The marker that a click recalls: the first in list order whose flag is within 8 px
            // of the pointer, which need not be the nearest.
            std::optional<std::uint32_t> near;
            for (const model::MemoryLocation& m : s.markers) {
                if (m.ruler != lane) continue;
                const model::Rgb c = m.color.value_or(default_marker_rgb);
                const float x = map.x(m.start);
                // Selections show their extent as a half-transparent bar under the flag. The
                // channels are scaled by one half to match the alpha of 128, as a premultiplied
                // colour requires.
                if (m.kind == model::MarkerKind::Selection)
                    dl->AddRectFilled(ImVec2(x, row.y0 + 3.0f), ImVec2(map.x(m.end), row.y1 - 3.0f),
                                      from_premultiplied(premultiply(c[0], 0.5f), premultiply(c[1], 0.5f),
                                                         premultiply(c[2], 0.5f), 128),
                                      2.0f);
                // A five-sided flag 10 px wide, with its tip on the marker's start. The points run
                // clockwise on screen, the order ImGui expects for smooth edges on filled shapes.
                const ImVec2 flag[] = {{x - 5.0f, row.y0 + 2.0f}, {x + 5.0f, row.y0 + 2.0f}, {x + 5.0f, row.y1 - 6.0f},
                                       {x, row.y1 - 2.0f},        {x - 5.0f, row.y1 - 6.0f}};
                dl->AddConvexPolyFilled(flag, 5, opaque(c));
                label_at(dl, x + 8.0f, row, light ? rgb(35, 36, 40) : rgb(236, 236, 236), m.name);
                if (!near && px && std::abs(x - *px) < 8.0f) near = m.number;
            }
            // The double click is tested first, so a frame that reports both adds a marker instead
            // of recalling one. The new marker takes the pointer's sample without snapping to the
            // grid.
            const bool clicked = row_area(fmt::format("marker_ruler{}", lane), row);
            if (double_clicked() && px)
                (void)sink.run("markers.add",
                               Json{{"at", std::max<std::int64_t>(map.sample_at(*px), 0)}, {"ruler", lane}});
            else if (clicked && near)
                (void)sink.run("markers.recall", Json{{"number", *near}});
        } else if (name == "tempo_editor") {
            dl->AddRectFilled(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1), rgb(24, 40, 32));
            const auto& tempos = s.tempo.tempos;
            // The scale used when there are no events. Otherwise it leaves 20 bpm around the
            // lowest and highest tempo, within 20 to 400: a single 120 gives 100 to 140.
            double lo = 20.0, hi = 400.0;
            if (!tempos.empty()) {
                const auto [mn, mx] = std::minmax_element(tempos.begin(), tempos.end(),
                                                          [](const auto& a, const auto& b) { return a.bpm < b.bpm; });
                lo = std::max(mn->bpm - 20.0, 20.0);
                hi = std::min(mx->bpm + 20.0, 400.0);
            }
            // At least 1, because y_of divides by it.
            const double span = std::max(hi - lo, 1.0);
            const float inner = row.height() - 8.0f;
            // Leaves 4 px free at the top and bottom. In the 56 px row that makes 48 px of travel,
            // so 120 on a scale of 100 to 140 sits 24 px above the lower margin.
            const auto y_of = [&](double bpm) {
                return row.y1 - 4.0f - static_cast<float>((bpm - lo) / span) * inner;
            };
            std::vector<ImVec2> line;
            const PackedColor curve = rgb(140, 230, 160);
            // Each event adds two points at the same height, so the line runs flat until the next
            // event and then steps. The last event reaches the right end of the timeline.
            for (std::size_t k = 0; k < tempos.size(); ++k) {
                const float xa = std::max(map.x(tick_sample(s, tempos[k].tick)), timeline.x0);
                const float xb = k + 1 < tempos.size() ? std::min(map.x(tick_sample(s, tempos[k + 1].tick)), timeline.x1)
                                                       : timeline.x1;
                line.emplace_back(xa, y_of(tempos[k].bpm));
                line.emplace_back(xb, y_of(tempos[k].bpm));
                dl->AddCircleFilled(ImVec2(xa, y_of(tempos[k].bpm)), 3.0f, curve);
            }
            if (!line.empty()) dl->AddPolyline(line.data(), static_cast<int>(line.size()), curve, 0, 1.5f);
            dl->AddText(ImGui::GetFont(), 9.0f, ImVec2(timeline.x0 + 4.0f, row.y0 + 8.0f - 4.5f), rgb(120, 160, 130),
                        fmt::format("{:.0f}", hi).c_str());
            dl->AddText(ImGui::GetFont(), 9.0f, ImVec2(timeline.x0 + 4.0f, row.y1 - 8.0f - 4.5f), rgb(120, 160, 130),
                        fmt::format("{:.0f}", lo).c_str());
            if (row_area("tempo_editor", row) && px) {
                const std::int64_t at = ruler_snap(s, std::max<std::int64_t>(map.sample_at(*px), 0));
                // With Alt held, a click removes the event nearest to the pointer itself, not to
                // the snapped position. A plain click sets a tempo at the snapped position.
                if (ImGui::GetIO().KeyAlt) {
                    if (const auto e = nearest_tempo_event(s, map, *px))
                        (void)sink.run("event.tempo_remove", Json{{"at", tick_sample(s, e->tick)}});
                } else {
                    const float py = ImGui::GetIO().MousePos.y;
                    // Turns the pointer's height back into a tempo, the reverse of y_of, rounded
                    // to a tenth. With row.y1 at 100 and the pointer at 72, the result is 24 / 48
                    // * 40 + 100 = 120 on the scale of 100 to 140.
                    const double bpm =
                        std::round(((row.y1 - 4.0f - py) / inner * (hi - lo) + lo) * 10.0) / 10.0;
                    (void)sink.run("event.tempo", Json{{"bpm", base::finite_or_null(bpm)},
                                                       {"at", at}});
                }
            }
        }
        dl->PopClipRect();
    }
    pixel_row_line(*dl, area.x0, area.x1, area.y1 - 1.0f, light ? rgb(190, 193, 200) : rgb(22, 22, 22));
}

}  // namespace wavelark::desktop_ui
