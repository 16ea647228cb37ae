// The channel strip: layout, main controls and the name plate's selection
// (channel_strip.hpp).

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "strip_look.hpp"
#include "wavelark/desktop_ui/automation_write.hpp"
#include "wavelark/desktop_ui/channel_strip.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/interaction.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/level.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

namespace {

using model::TrackKind;
using Kind = model::ChannelFormat::Kind;

// One optional block of the strip. `key` is the name looked up in the mix_views setting, and
// `height` leaves out the gap that strip_layout adds below each block.
struct SectionRow {
    StripSection section;
    std::string_view key;
    float height;
};
// Top to bottom; "all" shows every one of them.
constexpr SectionRow section_rows[] = {
    {StripSection::preamp, "mic_preamps", 34.0f},  {StripSection::instrument, "instruments", 34.0f},
    {StripSection::object, "object", 20.0f},       {StripSection::inserts_ae, "inserts_ae", 101.0f},
    {StripSection::inserts_fj, "inserts_fj", 101.0f}, {StripSection::sends_ae, "sends_ae", 101.0f},
    {StripSection::sends_fj, "sends_fj", 101.0f},  {StripSection::eq_curve, "eq_curve", 40.0f},
    {StripSection::comments, "comments", 44.0f},   {StripSection::io, "io", 82.0f},
};

// The strip is never laid out shorter than this, even when the window offers less; strip_layout
// makes it taller still when the chosen sections need the room.
constexpr float strip_min_height = 560.0f;
constexpr float min_fader_height = 120.0f;
constexpr float section_gap = 4.0f;
// A pan knob must move by more than this before pan_knobs sends a command, so an untouched knob
// sends nothing.
constexpr float pan_epsilon = 1.1920929e-7f;

bool holds(const std::vector<std::string>& views, std::string_view key) {
    return std::find(views.begin(), views.end(), key) != views.end();
}

bool mono_or_stereo(const model::ChannelFormat& f) { return f.kind == Kind::Mono || f.kind == Kind::Stereo; }

// Decides whether the surround panner offers elevation. strip_layout asks the same question to
// reserve the taller area below the panner, so the two must agree.
bool has_height_speaker(const model::ChannelFormat& f) {
    using model::Speaker;
    for (const Speaker s : f.speakers())
        if (s == Speaker::Ltf || s == Speaker::Rtf || s == Speaker::Ltm || s == Speaker::Rtm || s == Speaker::Ltr ||
            s == Speaker::Rtr)
            return true;
    return false;
}

std::string_view kind_label(TrackKind kind) {
    // Indexed by the numeric value of TrackKind, so the order here must follow that enum. A value
    // past the end is shown as "audio".
    static constexpr std::string_view labels[] = {"audio", "aux", "master", "midi", "inst", "vca", "folder", "video"};
    const auto i = static_cast<std::size_t>(kind);
    return i < std::size(labels) ? labels[i] : labels[0];
}

// An empty title means that channel_strip paints neither the box nor the caption for that section.
std::string_view section_title(StripSection s) {
    switch (s) {
        case StripSection::preamp: return "PREAMP";
        case StripSection::instrument: return "INSTRUMENT";
        case StripSection::inserts_ae: return "INSERTS A-E";
        case StripSection::inserts_fj: return "INSERTS F-J";
        case StripSection::sends_ae: return "SENDS A-E";
        case StripSection::sends_fj: return "SENDS F-J";
        case StripSection::io: return "I / O";
        default: return {};
    }
}

Modifiers held_modifiers() {
    const ImGuiIO& io = ImGui::GetIO();
    const bool mac = io.ConfigMacOSXBehaviors;
    // `command` is the platform's main shortcut key: Cmd with macOS behaviour, Ctrl elsewhere.
    // `mac_cmd` stays false on other platforms even while the Super key is held.
    return Modifiers{.alt = io.KeyAlt, .ctrl = io.KeyCtrl, .shift = io.KeyShift, .mac_cmd = mac && io.KeySuper,
                     .command = mac ? io.KeySuper : io.KeyCtrl};
}

bool track_selected(const model::Session& s, std::uint64_t id) {
    const auto& sel = s.edit.selected_tracks;
    return std::find(sel.begin(), sel.end(), id) != sel.end();
}

void merged(CommandSink& sink, std::string_view name, const Json& args, std::string_view key) {
    (void)sink.run_merged(name, args, key);
}

// Shared by the fader and the typed level, so both send the same command with the same kind of
// merge key. JSON has no infinity or NaN, hence finite_or_null on the level.
void send_volume(const MixBody& parts, const model::Track& track, float db) {
    merged(parts.sink, "mix.volume", Json{{"track", track.id}, {"db", base::finite_or_null(db)}},
           volume_move_key(parts.frame, track));
}

// The key holds track and knob, such as "pan:12:1", which keeps moves of the left and right knobs
// apart.
void send_pan(CommandSink& sink, std::uint64_t id, float pan, std::size_t index) {
    merged(sink, "mix.pan", Json{{"track", id}, {"pan", base::finite_or_null(pan)}, {"index", index}},
           fmt::format("pan:{}:{}", id, index));
}

// Shows the first group in session order that has the track as a member; further groups it belongs
// to are not shown.
void group_row(const model::Session& session, const model::Track& track, const StripLayout& l) {
    std::string name = translate("no group");
    for (const model::Group& g : session.groups)
        if (std::find(g.members.begin(), g.members.end(), track.id) != g.members.end()) {
            name = g.name;
            break;
        }
    ImGui::SetCursorScreenPos(ImVec2(l.x + 2.0f, l.group_top));
    (void)selector_button(l.inner_width - 4.0f, 16.0f, name, strip::colour(strip::dim_text), {});
}

// Draws one or two knobs, each with a value box that also takes typed input. The count and size
// come from strip_layout, which has already reserved the height.
void pan_knobs(CommandSink& sink, const model::Track& track, const StripLayout& l) {
    const float s = l.knob_size;
    for (std::size_t i = 0; i < l.knobs; ++i) {
        // One knob sits in the middle, two at a quarter and three quarters of the width: 22.5 and
        // 67.5 in a strip with an inner width of 90.
        const float cx = l.knobs == 1 ? l.x + l.inner_width * 0.5f : l.x + l.inner_width * (0.25f + 0.5f * i);
        const float current = i < track.mixer.pan.size() ? track.mixer.pan[i] : 0.0f;
        ImGui::SetCursorScreenPos(ImVec2(cx - s * 0.5f, l.pan_top));
        // The knobs are built by the same call, so the index is what gives each its own ImGui ID.
        ImGui::PushID(static_cast<int>(i));
        float value = current;
        (void)pan_knob(s, value, "Pan (drag; double-click centres)");
        ImGui::PopID();
        // The second test is for NaN: a difference with NaN never compares greater, so a change
        // between NaN and a real position would otherwise go unsent.
        if (std::fabs(value - current) > pan_epsilon || (std::isfinite(value) != std::isfinite(current)))
            send_pan(sink, track.id, value, i);
        const ImVec2 min(cx - (s + 8.0f) * 0.5f, l.pan_top + s + 1.5f), max(cx + (s + 8.0f) * 0.5f, l.pan_top + s + 14.5f);
        if (l.visible) ImGui::GetWindowDrawList()->AddRectFilled(min, max, strip::colour(strip::value_fill), 1.0f);
        // Uses `value`, not `current`, so the box follows a drag in the same frame. The text
        // offered for editing is a percentage: 0.25 becomes "25".
        const ValueEntryResult typed = value_entry_field(strip::widget_id("pan-value", track.id, i), min, max,
                                                         pan_value_text(value), fmt::format("{:.0f}", 100.0f * value),
                                                         &parse_pan_text);
        if (typed.value) send_pan(sink, track.id, *typed.value, i);
    }
}

// Shows the surround panner for the speakers of the destination format, and turns the one edit it
// reports into a command.
void panner(CommandSink& sink, const model::Track& track, const model::ChannelFormat& dest, const StripLayout& l) {
    std::vector<PannerSpeaker> speakers;
    for (const SpeakerPlace& p : speaker_positions(dest.speakers()))
        speakers.push_back({std::string(p.label), p.x, p.y, p.height});
    // The dot starts at the stored surround position. Without one, a single finite pan value gives
    // left to right, limited to -1..1, and failing that it starts in the centre.
    float x = 0.0f, y = 0.0f, z = 0.0f, divergence = 0.0f;
    if (const auto& s = track.mixer.surround) {
        x = s->x, y = s->y, z = s->z, divergence = s->divergence;
    } else if (track.mixer.pan.size() == 1 && std::isfinite(track.mixer.pan.front())) {
        x = std::clamp(track.mixer.pan.front(), -1.0f, 1.0f);
    }
    ImGui::SetCursorScreenPos(ImVec2(l.x + (l.inner_width - l.panner_side) * 0.5f, l.pan_top));
    ImGui::PushID("span");
    const PannerEdit edit = surround_panner(l.panner_side, speakers, x, y, divergence, has_height_speaker(dest), z);
    ImGui::PopID();
    // Only the values that were edited are added: x and y together, the divergence, or z. With no
    // edit the function returns before anything is sent.
    Json args{{"track", track.id}};
    if (const auto* p = std::get_if<PannerEdit::Position>(&edit.edit)) {
        args["x"] = base::finite_or_null(p->x);
        args["y"] = base::finite_or_null(p->y);
    } else if (const auto* d = std::get_if<PannerEdit::Divergence>(&edit.edit)) {
        args["divergence"] = base::finite_or_null(d->value);
    } else if (const auto* e = std::get_if<PannerEdit::Elevation>(&edit.edit)) {
        args["z"] = base::finite_or_null(e->value);
    } else {
        return;
    }
    // All three kinds of edit share one key per track, unlike the pan knobs with their key per
    // index.
    merged(sink, "mix.surround_pan", args, fmt::format("span:{}", track.id));
}

// Draws input monitoring and record enable above solo and mute. A click passes the state shown now
// to run_track_toggle, together with the modifier keys held.
void button_rows(const MixBody& parts, const model::Track& track, const StripLayout& l) {
    const auto toggle = [&](std::string_view command, bool current) {
        run_track_toggle(parts.frame, parts.sink, held_modifiers(), command, track.id, current);
    };
    // Two buttons and the gap of 6 between them fill the row: an inner width of 90 gives 42 each.
    const float w = (l.inner_width - 6.0f) * 0.5f;
    const model::Mixer& m = track.mixer;
    // Other kinds get no upper buttons, but their row stays blank instead of closing up, so solo
    // and mute line up across neighbouring strips that have the same row1_top.
    const bool recordable = track.kind == TrackKind::Audio || track.kind == TrackKind::Midi ||
                            track.kind == TrackKind::Instrument || track.kind == TrackKind::Video;
    if (recordable) {
        ImGui::SetCursorScreenPos(ImVec2(l.x, l.row1_top + 1.0f));
        if (toggle_button(w, 18.0f, "I", m.input_monitor, strip::colour(strip::input_monitor), "Input monitoring").clicked)
            toggle("mix.input_monitor", m.input_monitor);
        ImGui::SameLine(0.0f, 6.0f);
        if (record_enable_button(w, 18.0f, m.record_arm, "Record enable").clicked)
            toggle("mix.record_arm", m.record_arm);
    }
    if (track.kind != TrackKind::Master) {
        ImGui::SetCursorScreenPos(ImVec2(l.x, l.row1_top + 23.0f));
        if (toggle_button(w, 18.0f, "S", m.solo, strip::colour(strip::solo), "Solo").clicked)
            toggle("mix.solo", m.solo);
        ImGui::SameLine(0.0f, 6.0f);
        if (toggle_button(w, 18.0f, "M", m.mute, strip::colour(strip::mute), "Mute").clicked)
            toggle("mix.mute", m.mute);
    }
}

// The fader takes the left part of the width and the meters the rest. At a fraction of 0.6 and an
// inner width of 90 the fader is 54 wide, and the meters begin 4 further right.
void fader_block(const MixBody& parts, const model::Track& track, const StripLayout& l, const MeterLevels* levels) {
    const float right = l.x + l.fader_fraction * l.inner_width;
    const ImVec2 min(l.x, l.fader_top), max(right, l.fader_top + l.fader_height);
    const FaderResult fader = volume_fader(min, max, track.mixer.volume_db, strip::widget_id("fader", track.id));
    (void)track_context_menu(parts.sink, "Fader", track.id);
    // held_fader takes the level from `track`, which still reads the snapshot of this frame, so it
    // holds the value from before this move.
    if (fader.volume_db) {
        // The host hands the held fader to the automation pass.
        parts.state.held_fader = gesture::HeaderFader{track.id, track.mixer.volume_db};
        send_volume(parts, track, *fader.volume_db);
    }
    // A host without meter records (a test's) shows the meters at rest.
    static const MeterBank no_meters;
    strip_meters(parts.frame.meters ? *parts.frame.meters : no_meters, *parts.frame.live.session(), track, levels,
                 ImVec2(right + 4.0f, l.fader_top + 6.0f),
                 ImVec2(l.x + l.inner_width - 2.0f, l.fader_top + l.fader_height - 6.0f));
}

// Places the level box, the kind label and the name plate upwards from the bottom edge. The
// topmost starts 60 above it, inside the 64 that strip_layout keeps free below the fader.
void lower_block(const MixBody& parts, const model::Track& track, const StripLayout& l, bool is_selected) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float b = l.bottom, x = l.x, iw = l.inner_width;
    const ImVec2 vmin(x + 4.0f, b - 60.0f), vmax(x + iw - 4.0f, b - 45.0f);
    if (l.visible) dl.AddRectFilled(vmin, vmax, strip::colour(strip::value_fill), 1.0f);
    const float db = track.mixer.volume_db;
    const ValueEntryResult typed = value_entry_field(strip::widget_id("volume-value", track.id), vmin, vmax,
                                                     level_text(db), fmt::format("{:.1f}", db), &parse_db_text);
    // A typed level takes the same path as a fader move but does not set held_fader.
    if (typed.value) send_volume(parts, track, *typed.value);

    const ImVec2 pmin(x, b - 26.0f), pmax(x + iw, b - 8.0f);
    // The plate senses the mouse whether or not the strip is painted; only the drawing below
    // depends on `visible`.
    const WidgetResponse plate = sense_rect(strip::widget_id("strip_name", track.id), pmin, pmax);
    if (l.visible) {
        strip::text_centred(dl, ImGui::GetFont(), 9.5f, ImVec2(x + iw * 0.5f, b - 36.0f),
                            strip::colour(strip::dim_text), translate(kind_label(track.kind)));
        dl.AddRectFilled(pmin, pmax, strip::colour(is_selected ? strip::name_plate_selected : strip::name_plate), 2.0f);
        dl.AddRect(ImVec2(pmin.x + 0.5f, pmin.y + 0.5f), ImVec2(pmax.x - 0.5f, pmax.y - 0.5f), IM_COL32(0, 0, 0, 255),
                   2.0f, 0, 1.0f);
        // Clipping keeps a long track name inside its plate instead of running over the
        // neighbouring strips.
        dl.PushClipRect(pmin, pmax, true);
        strip::text_centred(dl, heading_font(), 12.0f, ImVec2(x + iw * 0.5f, b - 17.0f),
                            strip::colour(strip::track_name), shown_name(track.name));
        dl.PopClipRect();
    }
    // The double click is tested first, so the frame that reports one opens the rename dialog and
    // does not also change the selection.
    if (plate.double_clicked) parts.sink.request(OpenSessionDialog{"rename_track", Json{{"track", track.id}}});
    else if (plate.clicked) select_track_with_modifiers(parts.frame.live, parts.sink, track.id, held_modifiers());
}

}  // namespace

// Passes on the fader move that fader_block left in the mixer state. The slot is emptied on every
// call, so each move is handed over once. A gesture already running for the same track is kept,
// because replacing it would lose the level it began with.
void hand_held_fader(MixerState& state, std::optional<EditGesture>& gesture) {
    const std::optional<gesture::HeaderFader> held = std::exchange(state.held_fader, std::nullopt);
    if (held && header_fader_track(gesture) != held->track) gesture = EditGesture{*held};
}

std::string level_text(float db) { return base::level_text(db, base::LevelStyle::Decimal); }

// Finds the format the track's output leads to, if it calls for a surround panner. A bus is looked
// up by id, and the main route uses the first output. A route of another kind, an unknown bus or
// an empty output list gives none.
std::optional<model::ChannelFormat> panner_destination(const model::Session& session, const model::Track& track) {
    std::optional<model::ChannelFormat> dest;
    if (const auto* bus = std::get_if<model::Route::Bus>(&track.mixer.output.value)) {
        for (const model::Bus& b : session.busses)
            if (b.id == bus->id) dest = b.format;
    } else if (std::holds_alternative<model::Route::Main>(track.mixer.output.value) && !session.outputs.empty()) {
        dest = session.outputs.front().format;
    }
    // Mono and stereo destinations are left to the pan knobs, and ambisonic ones get no speaker
    // panner either.
    if (!dest || mono_or_stereo(*dest) || dest->kind == Kind::Ambisonics) return std::nullopt;
    return dest;
}

// Works out every position from top to bottom without drawing anything, so strip_least_height can
// use it too. The drawing functions take their places from the result and must keep to the heights
// reserved here.
StripLayout strip_layout(const model::Session& session, const model::Track& track, const UiState& state, ImVec2 at,
                         float available_height) {
    StripLayout l;
    // With 4 of margin on each side, the inner width is 56 for a narrow strip and 90 for a wide
    // one.
    l.width = state.narrow_mix ? 64.0f : 98.0f;
    l.height = std::max(available_height, strip_min_height);
    l.left = at.x;
    l.top = at.y;
    l.x = at.x + 4.0f;
    l.inner_width = l.width - 8.0f;
    l.bottom = l.top + l.height;
    const auto& views = state.mix_views;
    const bool all = holds(views, "all");
    float y = l.top + 4.0f;
    // Sections that are switched off take no room. With only the first insert and the first send
    // block shown, they start at 4 and 109 below the top, and the group row follows at 214.
    for (const SectionRow& row : section_rows) {
        if (!all && !holds(views, row.key)) continue;
        l.sections.push_back({row.section, y, row.height});
        y += row.height + section_gap;
    }
    l.group_top = y;
    y += 22.0f;
    l.pan_top = y;
    const bool vca = track.kind == TrackKind::Vca, master = track.kind == TrackKind::Master;
    // A master, a VCA or a track that is itself wider than stereo never gets the panner, whatever
    // its output.
    const auto dest = master || vca || !mono_or_stereo(track.format) ? std::nullopt : panner_destination(session, track);
    if (dest) {
        l.pan = PanArea::panner;
        l.panner_side = std::min(l.inner_width - 4.0f, 88.0f);
        // A panner with elevation needs two rows of 11 below it, one without needs a single row.
        l.panner_rows = has_height_speaker(*dest) ? 22.0f : 11.0f;
        y += l.panner_side + l.panner_rows + 6.0f;
    } else if (!track.mixer.pan.empty() && !vca) {
        // This also covers tracks wider than stereo, provided they hold pan values. At most two
        // knobs are shown, so pan values past the second have no control here.
        l.pan = PanArea::knobs;
        l.knobs = std::min<std::size_t>(track.mixer.pan.size(), 2);
        // Two knobs shrink with the strip: 56 / 2 - 6 = 22 when narrow, while the wide strip's 39
        // is capped at 32.
        l.knob_size = l.knobs == 1 ? 34.0f : std::min(l.inner_width / 2.0f - 6.0f, 32.0f);
        y += l.knob_size + 20.0f;
    }
    // With neither panner nor knobs, y has not moved since the group row, so the buttons and the
    // fader slide up and the fader gains the height.
    l.row1_top = y;
    l.fader_top = y + 48.0f;
    // Never so low that the fader and the rows below it leave the strip.
    if (const float least = l.fader_top + min_fader_height + 64.0f - l.top; l.height < least) {
        // Height and bottom must change together, since the lower rows hang from the bottom. With
        // all sections and one knob the fader starts at 826, so the strip needs 826 + 120 + 64 =
        // 1010.
        l.height = least;
        l.bottom = l.top + least;
    }
    l.fader_height = std::max(l.bottom - 64.0f - l.fader_top, min_fader_height);
    // The master is judged by the format its meters show, other tracks by their own. Anything
    // wider than stereo gets a narrower fader, leaving more room for meters.
    const model::ChannelFormat fader_format = master ? meter_format(session, track) : track.format;
    l.fader_fraction = mono_or_stereo(fader_format) ? 0.6f : 0.45f;
    l.colour_bar = holds(views, "color");
    return l;
}

// Offering no height makes strip_layout return its lower limit: 560, or more when the sections
// shown need it.
float strip_least_height(const model::Session& session, const model::Track& track, const UiState& state) {
    return strip_layout(session, track, state, ImVec2(0.0f, 0.0f), 0.0f).height;
}

// Lays out one strip at the cursor, then runs its controls from top to bottom on a single session
// snapshot. An unknown id returns at once, drawing nothing and taking no space in the row.
void channel_strip(const MixBody& parts, std::uint64_t id, const MeterLevels* levels) {
    // The snapshot stays alive while the strip's own commands replace the session.
    const engine::SessionSnapshot session = parts.frame.live.session();
    const model::Track* found = session->track_by_id(id);
    if (!found) return;
    const model::Track& track = *found;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    StripLayout l = strip_layout(*session, track, parts.frame.ui, at, ImGui::GetContentRegionAvail().y);
    const bool is_selected = track_selected(*session, id);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    // Uses the height from the layout, not the available one, so a strip taller than its window is
    // filled and outlined down to its real bottom.
    const ImVec2 max(l.left + l.width, l.bottom);
    // Every strip runs each frame; one outside the view only skips its painting.
    l.visible = ImGui::IsRectVisible(at, max);
    if (l.visible) dl.AddRectFilled(at, max, strip::colour(is_selected ? strip::background_selected : strip::background));

    // ImGui takes an int here, so the upper half of the 64-bit id is folded into the lower before
    // the cast. All widgets up to PopID depend on this to stay distinct between strips.
    ImGui::PushID(static_cast<int>(id ^ (id >> 32)));
    for (const PlacedSection& s : l.sections) {
        const std::string_view title = section_title(s.section);
        if (!title.empty() && l.visible) {
            dl.AddRectFilled(ImVec2(l.x, s.top), ImVec2(l.x + l.inner_width, s.top + s.height),
                             strip::colour(strip::section_fill), 2.0f);
            strip_section_caption(l.x, s.top, l.x + l.inner_width, title);
        }
        // Insert and send blocks share one slot drawer, which tells them apart by the section it
        // is given; the other kinds go to strip_upper_section.
        switch (s.section) {
            case StripSection::inserts_ae:
            case StripSection::inserts_fj:
            case StripSection::sends_ae:
            case StripSection::sends_fj: strip_slot_box(parts, track, l, s.section, s.top); break;
            default: strip_upper_section(parts, track, l, s); break;
        }
    }
    group_row(*session, track, l);
    // The destination can be dereferenced because strip_layout chose the panner only after finding
    // one for the same track in the same snapshot.
    if (l.pan == PanArea::panner) panner(parts.sink, track, *panner_destination(*session, track), l);
    else if (l.pan == PanArea::knobs) pan_knobs(parts.sink, track, l);
    button_rows(parts, track, l);
    fader_block(parts, track, l, levels);
    lower_block(parts, track, l, is_selected);
    ImGui::PopID();

    // The colour bar and the outline are painted after the controls, so nothing drawn earlier in
    // the strip covers them.
    if (l.visible) {
        if (l.colour_bar)
            dl.AddRectFilled(ImVec2(l.left, l.bottom - 5.0f), max,
                             IM_COL32(track.color[0], track.color[1], track.color[2], 255));
        dl.AddRect(at, max, strip::colour(strip::outline), 0.0f, 0, 1.0f);
    }
    // The strip's own item last, so a row of strips lines up after it.
    ImGui::SetCursorScreenPos(at);
    ImGui::ItemSize(ImVec2(l.width, l.height));
}

// Track ids in session order without hidden and video tracks. Shift-click ranges are measured in
// this order, so they skip tracks left out here.
std::vector<std::uint64_t> display_order(const model::Session& session) {
    std::vector<std::uint64_t> out;
    for (const model::Track& t : session.tracks)
        if (!t.hidden && t.kind != TrackKind::Video) out.push_back(t.id);
    return out;
}

// Works out the selection a click leads to without changing the session. Ctrl toggles the one
// track, Shift extends to it from the nearest selected track, and a plain click selects it alone.
std::vector<std::uint64_t> selection_after_click(const model::Session& session, std::uint64_t track,
                                                 const Modifiers& modifiers) {
    std::vector<std::uint64_t> sel = session.edit.selected_tracks;
    // Ctrl is tested before Shift, so holding both toggles the track. Removing the last selected
    // track leaves an empty selection.
    if (modifiers.ctrl) {
        if (std::find(sel.begin(), sel.end(), track) != sel.end()) std::erase(sel, track);
        else sel.push_back(track);
        return sel;
    }
    const std::vector<std::uint64_t> order = display_order(session);
    const auto index_of = [&](std::uint64_t id) -> std::optional<std::size_t> {
        const auto it = std::find(order.begin(), order.end(), id);
        return it == order.end() ? std::nullopt : std::optional<std::size_t>(it - order.begin());
    };
    if (modifiers.shift) {
        if (const auto k = index_of(track)) {
            std::optional<std::size_t> nearest;
            // Selected tracks outside the display order cannot anchor a range. With places 1 and 8
            // selected and a click on 6, the anchor is 8, at distance 2 against 5. On a tie the
            // track earlier in the selection wins.
            for (const std::uint64_t s : sel) {
                const auto c = index_of(s);
                if (!c) continue;
                // The places are unsigned, so the smaller is always subtracted from the larger;
                // otherwise the result would wrap to a huge distance.
                const auto distance = [&](std::size_t i) { return i > *k ? i - *k : *k - i; };
                if (!nearest || distance(*c) < distance(*nearest)) nearest = c;
            }
            if (nearest) {
                // The range includes both ends and is added to what was selected, skipping tracks
                // already in it. In the example above, 6 and 7 join 1 and 8.
                for (std::size_t i = std::min(*nearest, *k); i <= std::max(*nearest, *k); ++i)
                    if (std::find(sel.begin(), sel.end(), order[i]) == sel.end()) sel.push_back(order[i]);
                return sel;
            }
        }
    }
    // Shift also ends up here when the clicked track is not in the display order or no selected
    // track is, and then acts like a plain click.
    return {track};
}

// Sends the complete new selection, not the difference, so an empty array is what clears it.
void select_track_with_modifiers(const AppFacts& live, CommandSink& sink, std::uint64_t track,
                                 const Modifiers& modifiers) {
    const auto sel = selection_after_click(*live.session(), track, modifiers);
    Json ids = Json::array();
    for (const std::uint64_t id : sel) ids.push_back(id);
    (void)sink.run("edit.select", Json{{"tracks", std::move(ids)}});
}

}  // namespace wavelark::desktop_ui
