// A track header's mode area (routing, sends, EQ, effects) and its two
// bottom rows (the instrument selector and the lane row).

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "header_parts.hpp"
#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/editor_controls.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/qel_editor.hpp"
#include "wavelark/desktop_ui/row_painters.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/dsp/eq.hpp"
#include "wavelark/engine/plugin_lookup.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

using model::TrackKind;

namespace {

// The frequencies, the gains and the screen points share this length; eq_gains turns away a
// response of another size, so eq_points_of can index without a check.
constexpr std::size_t eq_points = 48;

// Filled on the first call and kept for the rest of the run, since the points don't depend on any
// track or equalizer.
const std::array<float, eq_points>& eq_frequencies() {
    static const std::array<float, eq_points> freqs = [] {
        std::array<float, eq_points> f{};
        // Even steps on a logarithmic scale: the first point is 20 * 1000^0 = 20 and the last 20 *
        // 1000^1 = 20000, so each decade gets the same width in the curve.
        for (std::size_t i = 0; i < eq_points; ++i)
            f[i] = static_cast<float>(20.0 * std::pow(1000.0, static_cast<double>(i) / (eq_points - 1)));
        return f;
    }();
    return freqs;
}

// Gives nothing for a plug-in that is neither of the two equalizers, for a response that can't be
// worked out and for one of the wrong length. Callers treat the three alike.
std::optional<std::vector<float>> eq_gains(const model::Insert& eq) {
    if (eq.plugin != "eq_7band" && eq.plugin != "eq_1band") return std::nullopt;
    std::vector<std::pair<std::string_view, float>> values;
    values.reserve(eq.params.size());
    // The names are passed as views into the insert's own parameters, so these have to stay
    // unchanged until the response has been computed.
    for (const auto& [k, v] : eq.params) values.emplace_back(k, v);
    std::optional<std::vector<float>> gains = dsp::builtin_eq_response(eq.plugin, values, eq_frequencies(), 48000.0f);
    if (!gains || gains->size() != eq_points) return std::nullopt;
    return gains;
}

std::vector<ImVec2> eq_points_of(const std::vector<float>& gains, ImVec2 min, ImVec2 max) {
    std::vector<ImVec2> points(eq_points);
    const float middle = (min.y + max.y) * 0.5f, height = max.y - min.y;
    for (std::size_t i = 0; i < eq_points; ++i) {
        // A gain that isn't finite is drawn as 0, and the rest is held within 18 either way, so
        // one odd value can't pull the line out of the box.
        const float g = std::isfinite(gains[i]) ? std::clamp(gains[i], -18.0f, 18.0f) : 0.0f;
        // Screen y grows downwards, hence the minus. Full gain reaches 45 % of the height from the
        // middle: in a box 100 px high, +18 lies 45 px above the centre and 5 px below the top
        // edge.
        points[i] = ImVec2(min.x + (max.x - min.x) * static_cast<float>(i) / (eq_points - 1),
                           middle - g / 18.0f * height * 0.45f);
    }
    return points;
}

// Keeps one response per track in the window state, so an unchanged equalizer isn't computed again
// each frame. The pointer leads into that entry: use it before the entry is replaced or removed.
const std::vector<float>* cached_gains(EditWindowState& state, std::uint64_t track, const model::Insert& eq) {
    HeaderEqResponse& c = state.eq_responses[track];
    // Plug-in and parameters together are the key. Bypass isn't part of it, as it changes the
    // line's colour and not its shape; eq_rows reads it directly.
    if (c.gains.empty() || c.plugin != eq.plugin || c.params != eq.params) {
        std::optional<std::vector<float>> gains = eq_gains(eq);
        // The entry is left as it was, so a failed response is tried again at the next call.
        if (!gains) return nullptr;
        c = HeaderEqResponse{eq.plugin, eq.params, std::move(*gains)};
    }
    return &c.gains;
}

}  // namespace

// Computes the response anew at each call, without the cache that eq_rows draws from, and so needs
// no window state.
std::optional<std::vector<ImVec2>> header_eq_curve(const model::Insert& eq, ImVec2 min, ImVec2 max) {
    const std::optional<std::vector<float>> gains = eq_gains(eq);
    if (!gains) return std::nullopt;
    return eq_points_of(*gains, min, max);
}

std::string header_instrument_label(const model::Track& track) {
    if (!track.instrument) return translate("none");
    // Only a plug-in some catalogue knows has a name; a missing one reads "none".
    if (!engine::find_plugin_info(track.instrument->plugin)) return translate("none");
    return insert_display_name(track.instrument->plugin);
}

std::string_view header_automation_label(model::AutomationMode mode) {
    switch (mode) {
        case model::AutomationMode::Off: return "Off";
        case model::AutomationMode::Read: return "Read";
        case model::AutomationMode::Touch: return "Touch";
        case model::AutomationMode::Latch: return "Latch";
        case model::AutomationMode::TouchLatch: return "touch/latch";
        case model::AutomationMode::Write: return "Write";
        case model::AutomationMode::Trim: return "trim";
    }
    // Reached by a value outside the enumerators, which a cast from a stored number can produce.
    return "Read";
}

namespace header {

namespace {

// A slot can hold a send whose route is None. Such a slot counts as unused, so send_rows treats it
// like a vacant one.
bool has_target(const std::optional<model::SendSlot>& s) {
    return s && !std::holds_alternative<model::Route::None>(s->target.value);
}

}  // namespace

void routing_rows(Frame& f) {
    const model::Track& t = f.track;
    std::vector<bool> rows;  // true: input
    // Kinds not listed, such as VCA and video tracks, leave here with nothing drawn.
    switch (t.kind) {
        case TrackKind::Audio:
        case TrackKind::Midi:
        case TrackKind::Instrument: rows = {true, false}; break;
        case TrackKind::Aux:
        case TrackKind::Master:
        case TrackKind::Folder: rows = {false}; break;
        default: return;
    }
    float top = f.row1_bottom;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const float bottom = top + f.r;
        // The last row height above y1 belongs to lane_row. With y0 = 0 and r = 21 the body starts
        // at 44: the first row ends at 65 and needs y1 of at least 86, the second at least 107.
        if (bottom > f.y1 - f.r) break;
        const float mid = (top + bottom) * 0.5f;
        const bool input = rows[i];
        icon(f.dl, ImVec2(f.x0 + 14.5f, mid - 6.0f), ImVec2(f.x0 + 29.5f, mid + 6.0f), input ? "in_arrow" : "out_arrow",
             icon_grey);
        const bool plays = t.kind == TrackKind::Audio || t.kind == TrackKind::Midi || t.kind == TrackKind::Instrument;
        std::string label;
        if (input && plays && std::holds_alternative<model::Route::None>(t.mixer.input.value)) label = translate("In 1");
        else label = input ? input_route_label(f.session, t.mixer.input) : route_label(f.session, t.mixer.output);
        // The first row's selector ends 27 px earlier than the others, which leaves room for the
        // polarity button.
        const ImVec2 dmin(f.x0 + 36.0f, top + 3.0f), dmax(i == 0 ? f.x1 - 59.0f : f.x1 - 32.0f, bottom - 3.0f);
        const WidgetResponse r = dropdown_button(dmin, dmax, id("qel-route", t.id, input ? "input" : "output"), label,
                                                 false, input ? "Input" : "Output");
        // The selector's id seeds the pop-up's id, so the input and output menus of every track
        // stay distinct.
        popup_below(ImHashStr("menu", 0, r.id), r, [&] {
            CommandSink& sink = f.body.sink;
            track_io_menu(f.body.frame.live, sink, t.id, input);
        });
        // Goes by position and not by direction: the polarity button sits beside the input on
        // tracks that have one and beside the output on the rest.
        if (i == 0) {
            const float h = (f.r - 6.0f) * 0.5f;
            const WidgetResponse pol = icon_button(ImVec2(f.x1 - 53.0f, mid - h), ImVec2(f.x1 - 33.0f, mid + h),
                                                   id("qel-pol", t.id), "polarity", t.mixer.phase_invert, true,
                                                   "Invert Polarity");
            if (pol.clicked) (void)f.body.sink.run("mix.phase_invert", Json{{"tracks", Json::array({t.id})}});
        }
        top = bottom;
    }
}

void send_rows(Frame& f) {
    const model::Track& t = f.track;
    const auto& sends = t.mixer.sends;
    // Holds the original slot indices, so labels and commands keep the real slot after the unused
    // ones are skipped: with slots 0 and 3 in use the rows read S1 and S4.
    std::vector<std::size_t> shown;
    for (std::size_t s = 0; s < sends.size(); ++s)
        if (has_target(sends[s])) shown.push_back(s);
    // With no send in use slot 0 is still offered, so there is a selector from which to add the
    // first one.
    if (shown.empty()) shown.push_back(0);
    // Half the button size and the knob's diameter, both taken from the row height: r = 21 gives
    // 7.5 and 15.
    const float h = std::min(f.r - 6.0f, 18.0f) * 0.5f, d = std::clamp(f.r - 6.0f, 14.0f, 20.0f);
    mode_box(f.dl, ImVec2(f.x0 + 14.0f, f.row1_bottom + 1.0f), ImVec2(f.x1 - 32.0f, f.yb - 1.0f));
    float top = f.row1_bottom;
    for (const std::size_t s : shown) {
        const std::optional<model::SendSlot> empty;
        // Slot 0 may be listed while the vector is empty. Both branches are const lvalues of one
        // type, so this binds without a copy, and `empty` lives as long as the reference does.
        const std::optional<model::SendSlot>& slot = s < sends.size() ? sends[s] : empty;
        const bool used = has_target(slot);
        // First row: power and destination.
        if (top + f.r > f.y1 - f.r) break;
        float mid = top + f.r * 0.5f;
        // The last condition relies on `used` being tested first, as a vacant slot can't be
        // dereferenced.
        const bool active = used && !slot->mute;
        const WidgetResponse power = icon_button(ImVec2(f.x0 + 28.0f - h, mid - h), ImVec2(f.x0 + 28.0f + h, mid + h),
                                                 id("qel-send-power", t.id, s), "power", active, used, "Send Power");
        // The current power state is sent as the new mute value: a sounding send has `active` true
        // and gets muted, a muted one has it false and is opened.
        if (power.clicked)
            (void)f.body.sink.run("mix.send_level", Json{{"track", t.id}, {"slot", s}, {"mute", active}});
        const std::string label = fmt::format("S{}: {}", s + 1, used ? route_label(f.session, slot->target) : translate("None"));
        const WidgetResponse dest = dropdown_button(ImVec2(f.x0 + 34.0f + h, top + 3.0f), ImVec2(f.x1 - 38.0f, top + f.r - 3.0f),
                                                    id("qel-send-dest", t.id, s), label, false, "Send");
        popup_below(ImHashStr("menu", 0, dest.id), dest, [&] {
            CommandSink& sink = f.body.sink;
            send_bus_menu(f.body.frame.live, sink, t.id, s, used ? std::optional<model::Route>(slot->target) : std::nullopt);
        });
        top += f.r;
        // Second row: pre/post, level and pan.
        if (top + f.r > f.y1 - f.r) break;
        mid = top + f.r * 0.5f;
        const bool pre = used && slot->pre_fader;
        const WidgetResponse prepost = icon_button(ImVec2(f.x0 + 28.0f - h, mid - h), ImVec2(f.x0 + 28.0f + h, mid + h),
                                                   id("qel-send-pre", t.id, s), "prepost", pre, used, "Pre-Fader/Post-Fader");
        if (prepost.clicked)
            (void)f.body.sink.run("mix.send_level", Json{{"track", t.id}, {"slot", s}, {"pre_fader", !pre}});
        // An unused slot shows silence in grey and its knob is disabled; the tests of `used` below
        // also keep it from sending a command.
        const float level = used ? slot->level_db : base::silence_db;
        const ImU32 value_colour = used ? value_blue : off_grey;
        icon(f.dl, ImVec2(f.x0 + 44.5f, mid - 6.5f), ImVec2(f.x0 + 59.5f, mid + 6.5f), "volume", icon_grey);
        const ImVec2 kmin(f.x0 + 74.0f - d * 0.5f, mid - d * 0.5f), kmax(f.x0 + 74.0f + d * 0.5f, mid + d * 0.5f);
        const KnobResult vol = rotary_knob(kmin, kmax, id("qel-send-vol", t.id, s), db_to_knob(level), used, "Send Volume");
        text(f.dl, 12.0f, kmax.x + 4.0f, mid, value_colour, volume_text(level));
        const float vol_drag = used ? drag_amount(vol.response) : 0.0f;
        if (used && (vol.double_clicked || vol_drag != 0.0f)) {
            const float k = fine_modifier() ? 0.02f : 0.2f;
            // A drag counts from -60 at the lowest, so that a nearly silent send responds at once:
            // from -90, a drag of 10 gives -60 + 10 * 0.2 = -58. A double-click goes straight to
            // 0.
            const float v = vol.double_clicked ? 0.0f : std::clamp(std::max(level, -60.0f) + vol_drag * k, base::silence_db, 12.0f);
            // Sent even when unchanged: the merge keeps the drag one undo step.
            (void)f.body.sink.run_engine(
                "mix.send_level", Json{{"track", t.id}, {"slot", s}, {"db", base::finite_or_null(v)}},
                fmt::format("send:{}:{}", t.id, s));
        }
        // Pan needs a header more than 226 px wide; a narrower one leaves out both the knob and
        // its value.
        if (f.x1 - 34.0f > f.x0 + 192.0f) {
            const float pan = used ? slot->pan : 0.0f;
            icon(f.dl, ImVec2(f.x0 + 112.5f, mid - 6.5f), ImVec2(f.x0 + 127.5f, mid + 6.5f), "pan", icon_grey);
            const ImVec2 pmin(f.x0 + 142.0f - d * 0.5f, mid - d * 0.5f), pmax(f.x0 + 142.0f + d * 0.5f, mid + d * 0.5f);
            // Pan runs from -1 to 1 and the knob from 0 to 1: a pan of -0.5 puts the knob at 0.25.
            const KnobResult pk =
                rotary_knob(pmin, pmax, id("qel-send-pan", t.id, s), used ? 0.5f + pan * 0.5f : 0.5f, used, "Send Pan");
            text(f.dl, 12.0f, pmax.x + 4.0f, mid, value_colour, pan_text(pan));
            const float pan_drag = used ? drag_amount(pk.response) : 0.0f;
            if (used && (pk.double_clicked || pan_drag != 0.0f)) {
                // One unit of drag is a hundredth, so 200 units sweep from one side to the other.
                // The merge key differs from the level's, which keeps the two kinds of drag apart.
                const float v = pk.double_clicked ? 0.0f : std::clamp(pan + pan_drag * 0.01f, -1.0f, 1.0f);
                (void)f.body.sink.run_engine(
                    "mix.send_level",
                    Json{{"track", t.id}, {"slot", s}, {"pan", base::finite_or_null(v)}},
                    fmt::format("send-pan:{}:{}", t.id, s));
            }
        }
        top += f.r;
    }
}

void eq_rows(Frame& f) {
    const model::Track& t = f.track;
    const float bt = f.row1_bottom + 1.0f, bb = f.y1 - f.r - 2.0f, h = std::min(f.r - 6.0f, 18.0f) * 0.5f;
    mode_box(f.dl, ImVec2(f.x0 + 14.0f, bt), ImVec2(f.x1 - 32.0f, bb));
    const std::optional<std::size_t> e = track_eq_slot(t);
    // The dereference depends on track_eq_slot returning the index of an occupied slot. From here
    // on a null `eq` stands for a track without an equalizer.
    const model::Insert* eq = e ? &*t.mixer.inserts[*e] : nullptr;
    const float pc = bt + f.r * 0.5f;
    const WidgetResponse power = icon_button(ImVec2(f.x0 + 27.0f - h, pc - h), ImVec2(f.x0 + 27.0f + h, pc + h),
                                             id("qel-eq-power", t.id), "power", eq && !eq->bypass, eq != nullptr, "EQ Power");
    if (power.clicked && e) (void)f.body.sink.run("mix.insert_bypass", Json{{"track", t.id}, {"slot", *e}});
    // Aims one row below the power button but stays inside the box: with r = 21 and h = 7.5 it
    // wants bt + 31.5, and in a box 40 px high it is moved up to bt + 30.5.
    const float c = std::min(bt + 1.5f * f.r, bb - h - 2.0f);
    const WidgetResponse edit = icon_button(ImVec2(f.x0 + 27.0f - h, c - h), ImVec2(f.x0 + 27.0f + h, c + h),
                                            id("qel-eq-edit", t.id), "pencil", false, true, "Edit Track EQ");
    // Opens the equalizer the track already has, or first inserts one and then opens that. A
    // session change happens in the second case alone.
    if (edit.clicked) {
        std::optional<std::size_t> slot = e;
        if (!slot) {
            std::optional<std::size_t> empty;
            // Stops at the first vacant slot; `empty` stays unset when there is none.
            for (std::size_t i = 0; i < t.mixer.inserts.size() && !empty; ++i)
                if (!t.mixer.inserts[i]) empty = i;
            // With every slot used the command refuses ("all insert slots are in
            // use") rather than replacing a plug-in and its state.
            Json args{{"track", t.id}, {"plugin", "eq_7band"}};
            if (empty) args["slot"] = *empty;
            const UiResult done = f.body.sink.run("mix.insert", std::move(args));
            // The slot named in the command's result comes first, and the slot asked for serves
            // when the result names none. After a refusal `slot` stays unset and no window is
            // requested.
            if (done && done->is_object() && done->contains("slot") && (*done)["slot"].is_number_unsigned())
                slot = (*done)["slot"].get<std::size_t>();
            else if (done)
                slot = empty;
        }
        if (slot) f.body.sink.request(OpenPluginWindow{t.id, *slot});
    }
    const ImVec2 cmin(f.x0 + 42.0f, bt + 4.0f), cmax(f.x1 - 36.0f, bb - 4.0f);
    // A small header leaves no area for the curve; the buttons above have been handled by then and
    // keep working.
    if (cmax.x <= cmin.x || cmax.y <= cmin.y) return;
    f.dl.AddRectFilled(cmin, cmax, grey(22));
    if (eq)
        if (const std::vector<float>* gains = cached_gains(f.body.state, t.id, *eq)) {
            const std::vector<ImVec2> points = eq_points_of(*gains, cmin, cmax);
            f.dl.AddPolyline(points.data(), static_cast<int>(points.size()), eq->bypass ? off_grey : grey(200), 0, 1.2f);
            return;
        }
    // The flat line stands for a track without an equalizer and for one whose response can't be
    // computed. It lies at the height eq_points_of gives a gain of 0.
    const float y = (cmin.y + cmax.y) * 0.5f;
    f.dl.AddLine(ImVec2(cmin.x + 2.0f, y), ImVec2(cmax.x - 2.0f, y), grey(200), 1.2f);
}

void effects_rows(Frame& f) {
    const model::Track& t = f.track;
    const auto& inserts = t.mixer.inserts;
    const float h = std::min(f.r - 6.0f, 18.0f) * 0.5f;
    mode_box(f.dl, ImVec2(f.x0 + 14.0f, f.row1_bottom + 1.0f), ImVec2(f.x1 - 32.0f, f.yb - 1.0f));
    const float mid = f.row1_bottom + f.r * 0.5f;
    const auto square = [&](float cx, float cy) { return std::pair{ImVec2(cx - h, cy - h), ImVec2(cx + h, cy + h)}; };
    {
        const auto [a, b] = square(f.x0 + 26.0f, mid);
        icon(f.dl, a, b, "fx", icon_grey);
    }
    // Two separate questions: whether there is anything to switch, which enables the rack's power
    // button, and whether any of it is running, which lights it. A rack with every insert bypassed
    // is enabled but dark.
    const bool any_used = std::ranges::any_of(inserts, [](const auto& i) { return i.has_value(); });
    const bool any_active = std::ranges::any_of(inserts, [](const auto& i) { return i && !i->bypass; });
    {
        const auto [a, b] = square(f.x0 + 48.0f, mid);
        const WidgetResponse r = icon_button(a, b, id("qel-rack-power", t.id), "power", any_active, any_used,
                                             "Effects Rack Power");
        if (r.clicked) {
            ContextTarget target;
            target.track = t.id;
            // The action below gets an empty argument object, so the track is named here, and this
            // request has to come first.
            f.body.sink.request(SetContextSubject{target});
            f.body.sink.request(RunKeyTarget{"@fx_rack_power", Json::object()});
        }
    }
    {
        const auto [a, b] = square(f.x0 + 70.0f, mid);
        (void)icon_button(a, b, id("qel-prepost", t.id), "prepost", false, false, "Pre-Fader/Post-Fader");
        const auto [c, d] = square(f.x1 - 44.0f, mid);
        (void)icon_button(c, d, id("qel-prerender", t.id), "lightning", false, false, "Pre-Render Track");
    }
    // At least two rows are offered even for an empty rack. A row may thus lie past the end of the
    // vector, which is why the index is tested before each access.
    const std::size_t rows = std::max<std::size_t>(inserts.size(), 2);
    float top = f.row1_bottom + f.r;
    for (std::size_t slot = 0; slot < rows; ++slot, top += f.r) {
        const float bottom = top + f.r;
        if (bottom > f.y1 - f.r) break;
        const float vy = (top + bottom) * 0.5f;
        const model::Insert* insert = slot < inserts.size() && inserts[slot] ? &*inserts[slot] : nullptr;
        f.dl.AddLine(ImVec2(f.x0 + 16.0f, top), ImVec2(f.x1 - 34.0f, top), grey(44), 1.0f);
        text(f.dl, 11.0f, f.x0 + 24.0f, vy, icon_grey, fmt::format("{}", slot + 1));
        const auto [pa, pb] = square(f.x0 + 48.0f, vy);
        if (insert) {
            const WidgetResponse p = icon_button(pa, pb, id("qel-slot-power", t.id, slot), "power", !insert->bypass, true,
                                                 "Power (Bypass)");
            if (p.clicked) (void)f.body.sink.run("mix.insert_bypass", Json{{"track", t.id}, {"slot", slot}});
        } else {
            // An empty slot gets the bare icon, 18 % smaller on each side and without an id, so
            // there is nothing to press.
            const float inset = 0.18f * (pb.x - pa.x);
            icon(f.dl, ImVec2(pa.x + inset, pa.y + inset), ImVec2(pb.x - inset, pb.y - inset), "power", off_grey);
        }
        const ImVec2 amin(f.x0 + 54.0f + h, top), amax(f.x1 - 36.0f, bottom);
        // Covers the row from the name to near the right edge. The same response opens the slot
        // menu below, for occupied and empty slots alike.
        const WidgetResponse area = sense_rect(id("qel-slot", t.id, slot), amin, amax);
        ContextTarget target;
        target.track = t.id;
        target.slot = slot;
        (void)f.body.sink.context_menu("Effects Rack Slot", target);
        if (insert) {
            const ImVec4 clip(amin.x, amin.y + 1.0f, amax.x, amax.y - 1.0f);
            text(f.dl, 11.5f, amin.x, vy, insert->bypass ? icon_grey : grey(214), insert_display_name(insert->plugin), &clip);
            // The first click of a double-click has opened the slot menu,
            // which blocks the area's hovering: the second press is taken
            // from the pointer, and the menu goes.
            const ImGuiIO& io = ImGui::GetIO();
            // The hover test speaks for the whole window, also beneath a pop-up; the rectangle
            // test is what ties the double-click to this one row.
            if (io.MouseDoubleClicked[ImGuiMouseButton_Left] && ImRect(amin, amax).Contains(io.MousePos) &&
                ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)) {
                ImGui::ClosePopupsOverWindow(ImGui::GetCurrentWindow(), true);
                f.body.sink.request(OpenPluginWindow{t.id, slot});
            }
        }
        icon(f.dl, ImVec2(f.x1 - 49.0f, vy - 5.0f), ImVec2(f.x1 - 39.0f, vy + 5.0f), "chevron_right", icon_grey);
        popup_below(ImHashStr("menu", 0, area.id), area, [&] {
            CommandSink& sink = f.body.sink;
            insert_slot_menu(sink, t.id, slot, insert != nullptr);
        });
    }
}

void instrument_row(Frame& f) {
    // Needs two full rows between the first body row and the body's bottom. With y0 = 0 and r = 21
    // that means y1 of at least 108; below that the selector gives way. The track's kind isn't
    // checked here.
    if (f.yb - f.row1_bottom < 2.0f * f.r) return;
    const model::Track& t = f.track;
    const WidgetResponse r = dropdown_button(ImVec2(f.x0 + 44.0f, f.yb - f.r + 2.0f), ImVec2(f.x1 - 32.0f, f.yb - 3.0f),
                                             id("qel-inst", t.id), header_instrument_label(t), false, "Instrument");
    popup_below(ImHashStr("menu", 0, r.id), r, [&] {
        CommandSink& sink = f.body.sink;
        instrument_menu(f.body.frame.live, sink, f.body.frame.plugin_editors, t.id);
    });
}

void lane_row(Frame& f) {
    const model::Track& t = f.track;
    const std::vector<LaneRef>& lanes = f.body.frame.ui.qel_lanes;
    // Finds the first lane listed for the track; further lanes of the same track don't change the
    // arrow.
    const auto entry = std::ranges::find_if(lanes, [&](const LaneRef& l) { return l.track == t.id; });
    const bool shown = entry != lanes.end();
    const ImVec2 c(f.x0 + 20.0f, (f.yb + f.y1 - 2.0f) * 0.5f);
    icon(f.dl, ImVec2(c.x - 7.0f, c.y - 7.0f), ImVec2(c.x + 7.0f, c.y + 7.0f), shown ? "chevron_down" : "chevron_right",
         shown ? accent : icon_grey);
    // The sensitive square is 20 px wide around an icon of 14 px, which makes it easier to hit.
    const WidgetResponse toggle = sense_rect(id("qel-lane", t.id), ImVec2(c.x - 10.0f, c.y - 10.0f), ImVec2(c.x + 10.0f, c.y + 10.0f));
    report_access_button(toggle.id, translate("Show Envelopes"), true, toggle.min, toggle.max, shown ? "on" : "");
    if (toggle.hovered) item_tooltip(tooltip_text("Show Envelopes").c_str());
    if (toggle.clicked) {
        // Interface state, not the session: no session command.
        std::vector<LaneRef> changed = lanes;
        // `entry` is an iterator into the frame's own list, so its offset is carried over to the
        // copy. One entry is removed per click; opening adds the volume lane.
        if (shown) changed.erase(changed.begin() + (entry - lanes.begin()));
        else changed.push_back(LaneRef{t.id, "volume"});
        set_shown_lanes(f.body.sink, changed);
    }
    // Drawn for every track that reaches this function, whether its lane is open or not.
    const WidgetResponse mode =
        dropdown_button(ImVec2(f.x0 + 36.0f, f.y1 - f.r + 1.0f), ImVec2(f.x1 - 32.0f, f.y1 - 4.0f), id("qel-amode", t.id),
                        translate(header_automation_label(t.mixer.automation_mode)), true, "Track Automation Mode");
    popup_below(ImHashStr("menu", 0, mode.id), mode, [&] {
        CommandSink& sink = f.body.sink;
        automation_mode_menu(sink, t.id, static_cast<std::uint8_t>(t.mixer.automation_mode), AutomationLabels::editor);
    });
}

}  // namespace header
}  // namespace wavelark::desktop_ui
