/*
 * Turns menu paths such as "Setup > I/O..." into a tree of menus, into command ids and into the
 * arguments those commands take, then carries out the chosen item. An invoked item enters at
 * invoke_menu_path, is offered to the waveform editor and goes on to run_menu_item, where window
 * and process items take their own way and other commands pass ask_before_running and the
 * unsaved-changes guard before they reach the sink. A true result from the asking methods means
 * the command has been dealt with and must not be run as well. The tables are constant, and the
 * mix view paths are built once, on first use.
 */
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/shared_routines.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/control_link.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui {
namespace {

// The spaces belong to the separator, so a label may itself hold "/" or "|", as "Noise Reduction /
// Restoration" and "Bars|Beats" do, and still be one segment. menu_path_to_window_command spells
// the same text out as a literal, so the two must change together.
constexpr std::string_view separator = " > ";

// These rows serve three ends: build_path_menu adds their paths to the tree, menu_bindings and
// menu_path_to_window_command resolve them, and run_menu_item opens those whose id starts with
// "window.". "Setup > Session" lacks that prefix and so runs as an ordinary command. The array
// size must match the rows: a surplus row does not compile, while a missing one would leave an
// empty path that build_path_menu adds as a menu without a label.
constexpr std::array<MenuBinding, 11> special_paths = {{
    {"Setup > Appearance", "window.ui_customization"},
    {"Setup > Hardware...", "window.playback_engine"},
    {"Setup > Playback Engine...", "window.playback_engine"},
    {"Setup > I/O...", "window.io_setup"},
    {"Setup > Keyboard Shortcuts...", "window.shortcuts"},
    {"Setup > Session", "setup.session"},
    {"Event > Zidu Zaravodor", "window.zidu_zaravodor"},
    {"Event > Tempo Operations > Tempo Operations Window", "window.tempo_ops"},
    {"Event > Time Operations > Time Operations Window", "window.time_ops"},
    {"Event > MIDI Operations > MIDI Operations Window", "window.midi_ops"},
    {"Event > MIDI Real-Time Properties", "window.rtp"},
}};

// Keys are whole paths, not last labels, and several paths may share one process: "Channel Strip"
// stands under both EQ and Dynamics, and BF-76 and Dyn3 Compressor/Limiter both give "compressor".
// The paths are all bound to the single command "darurovido.process", so this table is what tells
// them apart again when an item runs.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> processes = {{
    {"DarurOvido > EQ > Channel Strip", "channel_strip"},
    {"DarurOvido > EQ > EQ3 1-Band", "eq_1band"},
    {"DarurOvido > EQ > EQ3 7-Band", "eq_7band"},
    {"DarurOvido > Dynamics > BF-76", "compressor"},
    {"DarurOvido > Dynamics > Channel Strip", "channel_strip"},
    {"DarurOvido > Dynamics > Dyn3 Compressor/Limiter", "compressor"},
    {"DarurOvido > Dynamics > Dyn3 De-Esser", "de_esser"},
    {"DarurOvido > Dynamics > Dyn3 Expander/Gate", "expander_gate"},
    {"DarurOvido > Dynamics > Maxim", "maximizer"},
    {"DarurOvido > Pitch Shift > Pitch II", "pitch_shift"},
    {"DarurOvido > Pitch Shift > Pitch Shift Legacy", "pitch_shift"},
    {"DarurOvido > Pitch Shift > Time Shift", "time_stretch"},
    {"DarurOvido > Pitch Shift > Vari-Fi", "varispeed"},
    {"DarurOvido > Reverb > D-Verb", "room_reverb"},
    {"DarurOvido > Delay > Mod Delay III", "mod_delay"},
    {"DarurOvido > Modulation > Sci-Fi", "flanger"},
    {"DarurOvido > Harmonic > Eleven Lite", "saturator"},
    {"DarurOvido > Harmonic > Lo-Fi", "lofi"},
    {"DarurOvido > Harmonic > Recti-Fi", "rectifier"},
    {"DarurOvido > Harmonic > SansAmp PSA-1", "saturator"},
    {"DarurOvido > Other > DC Offset Removal", "dc_offset_removal"},
    {"DarurOvido > Other > Duplicate", "duplicate"},
    {"DarurOvido > Other > Gain", "gain"},
    {"DarurOvido > Other > Invert", "invert"},
    {"DarurOvido > Other > Normalize", "normalize"},
    {"DarurOvido > Other > Reverse", "reverse"},
    {"DarurOvido > Other > Signal Generator", "signal_generator"},
    {"DarurOvido > Other > Time Compression Expansion", "time_stretch"},
    {"DarurOvido > Noise Reduction / Restoration > Noise Reduction", "qel_noise_reduction"},
    {"DarurOvido > Noise Reduction / Restoration > DeHum", "qel_dehum"},
}};

// Maps the last label of a mix view path to the "section" argument of view.mix_section. A label
// that has no row here yields an empty section name rather than an error, so a relabelled menu
// entry needs its key changed here too.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> mix_sections = {{
    {"I/O", "io"},
    {"All", "all"},
    {"Object", "object"},
    {"Minimal", "minimal"},
    {"Comments", "comments"},
    {"EQ Curve", "eq_curve"},
    {"Sends A-E", "sends_ae"},
    {"Sends F-J", "sends_fj"},
    {"Inserts A-E", "inserts_ae"},
    {"Inserts F-J", "inserts_fj"},
    {"Track Color", "color"},
    {"Mic Preamps", "mic_preamps"},
    {"Instruments", "instruments"},
    {"Meters and Faders", "meters"},
}};

// Shared by view.ruler, which passes the name as "ruler", and view.main_counter, which passes it
// as "format". A change to a value therefore reaches both commands.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> time_formats = {{
    {"Bars|Beats", "bars_beats"},
    {"Min:Secs", "min_secs"},
    {"Timecode", "timecode"},
    {"Feet+Frames", "feet_frames"},
    {"Samples", "samples"},
    {"Tempo", "tempo"},
    {"Meter", "meter"},
    {"Key Signature", "key"},
    {"Chord Symbols", "chords"},
    {"Markers", "markers"},
}};

// Paths own their texts for the life of the process.
const std::array<std::string, 14>& mix_view_paths() {
    // The initializer runs once, on the first call, and the strings are never changed afterwards.
    // The bindings made in mix_view_menu_bindings refer to these strings, so they must stay in
    // place and unaltered.
    static const std::array<std::string, 14> paths = [] {
        std::array<std::string, 14> out;
        const auto entries = mix_view_menu_entries(mix_window_views());
        // Stops at the shorter of the two: with fewer than 14 entries the remaining paths stay
        // empty, and entries past the fourteenth are dropped. The text is copied because entries
        // is gone when the lambda returns.
        for (std::size_t i = 0; i < out.size() && i < entries.size(); ++i) out[i] = entries[i].first;
        return out;
    }();
    return paths;
}

// For these commands ask_before_running tries a dialog even when the menu item supplies arguments.
// The order has no meaning, since the list is searched from end to end. Keep the size equal to the
// number of rows, as a spare empty row would make an empty command name count as one that opens a
// dialog.
constexpr std::array<std::string_view, 22> dialog_first = {
    "track.new",          "clip.clear",        "session.new",     "file.bounce_mix",   "file.import_midi",
    "file.score_setup",   "file.import_audio", "session.open",    "session.save",      "session.save_as",
    "session.save_copy",  "track.group",       "edit.repeat",     "edit.shift",        "edit.fades_create",
    "event.quantize",     "setup.session",     "edit.strip_silence", "clip.rename",    "qel.delete_silence",
    "event.transpose",    "qel.chain_apply",
};

using Where = ValueQuestion::Where;

// Says where the missing value of a command is asked for when its menu item gives none.
// ask_for_value acts on the second column: an operations window is requested, a field or dialog is
// opened, and "nowhere" ends in a message. This table is searched before search_questions, so a
// command listed in both would follow the row here.
constexpr ValueQuestion questions[] = {
    {"event.tempo_constant", Where::operations_window, ""},
    {"event.tempo_linear", Where::operations_window, ""},
    {"event.tempo_parabolic", Where::operations_window, ""},
    {"event.tempo_s_curve", Where::operations_window, ""},
    {"event.tempo_scale", Where::operations_window, ""},
    {"event.tempo_stretch", Where::operations_window, ""},
    {"event.meter", Where::operations_window, ""},
    {"event.move_song_start", Where::operations_window, ""},
    // The length of time to insert.
    {"event.insert_time", Where::operations_window, ""},
    // The bars the selection lasts.
    {"event.identify_beat", Where::operations_window, ""},
    {"setup.current_timecode", Where::text_field, "timecode"},
    {"setup.current_feet_frames", Where::text_field, "feet_frames"},
    {"track.scroll_to", Where::text_field, "track"},
    // "Glide to Current" names neither the lane nor its value.
    {"automation.write_range", Where::nowhere, ""},
};

// Commands in no menu. Those that act on one note, slot, send, marker,
// group or clip by its id or index are set in the windows that show it
// (the MIDI editor, the strips, the lists) and by the control connection;
// the search cannot name one.
constexpr ValueQuestion search_questions[] = {
    {"track.rename", Where::dialog, "name"},
    {"event.tempo", Where::dialog, "bpm"},
    {"clip.gain", Where::number, "db", "dB", 0.0},
    {"mix.volume", Where::number, "db", "dB", 0.0},
    {"track.trim_automation_write", Where::number, "db", "dB", 0.0},
    {"view.zoom_by", Where::number, "factor", "times", 2.0},
    {"transport.locate", Where::text_field, "at"},
    {"edit.collapse_selection", Where::text_field, "at"},
    {"video.offset", Where::text_field, "at"},
    {"session.set_comments", Where::text_field, "text"},
    {"mix.new_bus", Where::text_field, "name"},
    {"mix.sampler_load", Where::path, "path"},
    {"automation.set_point", Where::nowhere, ""},
    {"automation.enable_kind", Where::nowhere, ""},
    {"automation.disable_kind", Where::nowhere, ""},
    {"clip.effects_set", Where::nowhere, ""},
    {"clip.inspect", Where::nowhere, ""},
    {"clip.place_source", Where::nowhere, ""},
    {"event.midi_note", Where::nowhere, ""},
    {"markers.delete", Where::nowhere, ""},
    {"markers.edit", Where::nowhere, ""},
    {"markers.recall", Where::nowhere, ""},
    {"midi.notes", Where::nowhere, ""},
    {"midi.note_add", Where::nowhere, ""},
    {"midi.note_edit", Where::nowhere, ""},
    {"midi.note_delete", Where::nowhere, ""},
    {"midi.notes_move", Where::nowhere, ""},
    {"mix.automation_mode", Where::nowhere, ""},
    {"mix.insert_bypass", Where::nowhere, ""},
    {"mix.insert_move", Where::nowhere, ""},
    {"mix.insert_param", Where::nowhere, ""},
    {"mix.insert_params", Where::nowhere, ""},
    {"mix.insert_remove", Where::nowhere, ""},
    {"mix.insert_state", Where::nowhere, ""},
    {"mix.instrument", Where::nowhere, ""},
    {"mix.instrument_param", Where::nowhere, ""},
    {"mix.send", Where::nowhere, ""},
    {"mix.send_level", Where::nowhere, ""},
    {"mix.send_remove", Where::nowhere, ""},
    {"mix.send_surround_pan", Where::nowhere, ""},
    {"setup.main_format", Where::nowhere, ""},
    {"track.color", Where::nowhere, ""},
    {"track.comments", Where::nowhere, ""},
    {"track.folder_toggle", Where::nowhere, ""},
    {"track.group_toggle", Where::nowhere, ""},
    {"track.input", Where::nowhere, ""},
    {"track.inspect", Where::nowhere, ""},
    {"track.move", Where::nowhere, ""},
    {"track.output", Where::nowhere, ""},
    {"track.playlist_promote", Where::nowhere, ""},
    {"track.playlist_select", Where::nowhere, ""},
    {"track.ungroup", Where::nowhere, ""},
    {"track.view", Where::nowhere, ""},
    // Their lists are the bar's Grid Value, Nudge Value and Rulers menus.
    {"view.grid", Where::nowhere, ""},
    {"view.nudge", Where::nowhere, ""},
    {"view.ruler", Where::nowhere, ""},
    // The audio editor's tabs choose the file.
    {"waveform.activate", Where::nowhere, ""},
};

// A linear search for an exact, case-sensitive match, where the first row wins. A missing key
// gives an empty view, which callers pass on as an empty name. The result refers to the table's
// own text, so the table must outlive it; those used here are constants.
template <std::size_t N>
std::string_view lookup(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                        std::string_view key) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return {};
}

std::string_view last_segment(std::string_view path) {
    // Searches from the right, so only the final label remains: in "Setup > I/O..." the separator
    // is at 5, and the text from 5 + 3 = 8 on is "I/O...". A path without a separator is returned
    // whole.
    const auto at = path.rfind(separator);
    return at == std::string_view::npos ? path : path.substr(at + separator.size());
}

// Reads a rating label as a number from 0 to 255, with one optional leading plus sign: "+3" gives
// 3 and "255" gives 255, while "256", "++3", an empty label or one with letters gives 0. Since 0
// also stands for a label that is no number, the caller cannot tell the two apart.
std::uint64_t rating_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return 0;
    unsigned value = 0;
    // A run of digits too long for unsigned sets ec and leaves value at 0, so the error is tested
    // along with the upper bound.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return (ec != std::errc{} || end != text.data() + text.size() || value > 255) ? 0 : value;
}

}  // namespace

// Walks the path one segment at a time and adds only the nodes that are not there yet, so
// inserting a path twice changes nothing and siblings keep the order of their first insertion. For
// "Setup > Session" it finds or adds "Setup", descends into its children, and finds or adds
// "Session" with the full path stored beside its label. An empty path would add a node with an
// empty label, so callers pass real paths.
void insert_menu_path(std::vector<PathMenuNode>& tree, std::string_view path) {
    std::vector<PathMenuNode>* level = &tree;
    std::size_t start = 0;
    while (true) {
        const auto at = path.find(separator, start);
        const std::string_view segment = path.substr(start, at == std::string_view::npos ? path.npos : at - start);
        // At the last segment at is npos, and substr then yields the entire path; before that it
        // yields the path down to and including the current segment.
        const std::string_view so_far = path.substr(0, at);
        auto it = std::ranges::find(*level, segment, &PathMenuNode::label);
        if (it == level->end()) {
            level->push_back(PathMenuNode{std::string(segment), std::string(so_far), {}});
            // push_back may move the nodes to new storage and so invalidates the iterator, which
            // has to be taken again before its children are used.
            it = level->end() - 1;
        }
        if (at == std::string_view::npos) return;
        // The pointer stays valid while deeper segments are added, because from here on only the
        // child vector grows and the vector that holds this node is left alone.
        level = &it->children;
        start = at + separator.size();
    }
}

// Starts from the newline-separated list in engine::menu_paths and then adds the further items.
// The order matters: a menu or item stands where it was first inserted, so the shared list settles
// the basic order and later paths are appended to the menus they name.
std::vector<PathMenuNode> build_path_menu() {
    std::vector<PathMenuNode> tree;
    std::string_view text = engine::menu_paths;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        insert_menu_path(tree, text.substr(0, nl));
        // This break also keeps the loop finite: npos + 1 wraps to 0, so the line below would
        // remove nothing and the last path would be read again and again. A list that ends in a
        // newline instead stops at the loop condition, with no empty path inserted.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    insert_menu_path(tree, "Window > Reset Panel Layout");
    // Where the list already holds one of these, the insertion finds the existing node and leaves
    // the tree as it is.
    for (std::string_view p : {"DarurOvido > Noise Reduction / Restoration > Capture Noise Print",
                               "DarurOvido > Noise Reduction / Restoration > Noise Reduction",
                               "DarurOvido > Noise Reduction / Restoration > DeHum"})
        insert_menu_path(tree, p);
    // Inserted by hand because insert_menu_path can only append, and this item belongs directly
    // after "Strip Silence". If that neighbour is absent the item goes to the end of the menu, and
    // without an Edit menu it is not added at all.
    if (auto edit = std::ranges::find(tree, std::string_view("Edit"), &PathMenuNode::label); edit != tree.end()) {
        auto& kids = edit->children;
        auto strip = std::ranges::find(kids, std::string_view("Strip Silence"), &PathMenuNode::label);
        // strip + 1 is formed only when strip was found, since stepping past end() is undefined.
        // The insertion may invalidate both strip and edit, so neither is used after it. The
        // node's full path has to be written out here, as no path is walked to build it.
        kids.insert(strip == kids.end() ? kids.end() : strip + 1,
                    PathMenuNode{"Delete Silence...", "Edit > Delete Silence...", {}});
    }
    insert_menu_path(tree, "Track > Apply Effect Chain...");
    // Comes after the other insertions, so special items whose menus already exist join them at
    // the end, and missing menus such as a "Setup" not yet in the tree are created here.
    for (const auto& [path, command] : special_paths) insert_menu_path(tree, path);
    return tree;
}

std::span<const MenuBinding> special_menu_paths() { return special_paths; }

std::span<const MenuBinding> mix_view_menu_bindings() {
    // Built once from the strings that mix_view_paths keeps. All rows carry the same command;
    // which section is meant is read back from the path by menu_path_args.
    static const std::array<MenuBinding, 14> bindings = [] {
        std::array<MenuBinding, 14> out;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = {mix_view_paths()[i], "view.mix_section"};
        return out;
    }();
    return bindings;
}

std::span<const std::pair<std::string_view, std::string_view>> darurovido_processes() { return processes; }

// Gathers every path that resolves to a command, in a fixed order: the command table, the mix
// views, the processes, then the special paths. The order matters to a search that takes the first
// match, as the loop for bare titles in menu_path_to_window_command does. Commands without a menu
// path are left out, so the reserved size is an upper bound.
std::vector<MenuBinding> menu_bindings() {
    std::vector<MenuBinding> out;
    out.reserve(UI_COMMANDS.size() + 14 + processes.size() + special_paths.size());
    for (const UiCommand& c : UI_COMMANDS)
        if (!c.menu_path.empty()) out.emplace_back(c.menu_path, c.id);
    for (const MenuBinding& b : mix_view_menu_bindings()) out.push_back(b);
    // The process id is dropped on purpose: each of these paths binds to one command, and
    // run_menu_item looks the process up again by the full path.
    for (const auto& [path, process] : processes) out.emplace_back(path, "darurovido.process");
    for (const MenuBinding& b : special_paths) out.push_back(b);
    return out;
}

// Resolves a path against the caller's bindings first and against special_paths second, and gives
// nullopt when neither knows it. Because of the second step the special windows resolve even when
// the caller's bindings do not include them.
std::optional<std::string> menu_path_to_window_command(std::string_view path, std::span<const MenuBinding> bindings) {
    // Every item of the bar sits in a menu: a bare title names no item of it,
    // although the shared lookup gives the row in no menu of that title.
    if (path.find(" > ") == std::string_view::npos) {
        // A bare title must equal a binding's whole path; the shared lookup is deliberately not
        // consulted for it.
        for (const auto& [p, command] : bindings)
            if (p == path) return std::string(command);
    } else if (auto c = engine::menu_path_to_command(path, bindings)) {
        return c;
    }
    // Reached by bare titles as well as by full paths that the lookups above did not resolve.
    for (const auto& [p, command] : special_paths)
        if (p == path) return std::string(command);
    return std::nullopt;
}

// The label must match exactly: "Sends A-E" gives "sends_ae", whereas "sends a-e" gives an empty
// name.
std::string_view mix_section_name(std::string_view label) { return lookup(mix_sections, label); }
std::string_view time_format_name(std::string_view label) { return lookup(time_formats, label); }

// Derives a command's arguments from the path alone, mostly from its last label. For a command
// that takes something from its label the object has members even if the label is unknown or the
// path is empty: view.ruler with an empty path gives {"ruler": ""}. An empty object therefore
// means that the command takes nothing from the path, not that the label was bad, and callers that
// test for emptiness must check the path as well.
Json menu_path_args(std::string_view path, std::string_view command) {
    const std::string_view last = last_segment(path);
    if (command == "view.ruler") return Json{{"ruler", time_format_name(last)}};
    if (command == "view.main_counter") return Json{{"format", time_format_name(last)}};
    if (command == "view.mix_section") return Json{{"section", mix_section_name(last)}};
    if (command == "clip.rating") return Json{{"rating", rating_number(last)}};
    // Four labels have a mode of their own; any other label, known or not, gives "page".
    if (command == "options.scrolling") {
        std::string_view mode = "page";
        if (last == "Continuous") mode = "continuous";
        else if (last == "No Scrolling") mode = "none";
        else if (last == "After Playback") mode = "after_playback";
        else if (last == "Center Playhead") mode = "center";
        return Json{{"mode", mode}};
    }
    // The mode and the xor flag are read from the start of the label, so text after it does not
    // matter. "AFL (Latch)" gives afl with xor false, and "X-OR" gives the default sip with xor
    // true.
    if (command == "options.solo_mode") {
        std::string_view mode = "sip";
        if (last.size() >= 3 && last.starts_with("AFL")) mode = "afl";
        else if (last.size() >= 3 && last.starts_with("PFL")) mode = "pfl";
        return Json{{"mode", mode}, {"xor", last.size() > 3 && last.starts_with("X-OR")}};
    }
    // The label itself is the value here, passed on unchanged, so rewording such a menu item
    // changes what the command receives.
    if (command == "track.change_width") return Json{{"format", last}};
    // Looked up by the whole path, since that is how the table is keyed; an unlisted path gives an
    // empty process name.
    if (command == "darurovido.process") return Json{{"process", lookup(processes, path)}};
    return Json::object();
}

std::span<const std::string_view> dialog_first_commands() { return dialog_first; }

// Besides the listed commands, those for which command_path_arg reports a path argument count as
// well, so they need no row in dialog_first.
bool opens_dialog_first(std::string_view command) {
    return std::ranges::find(dialog_first, command) != dialog_first.end() || command_path_arg(command).has_value();
}

std::span<const ValueQuestion> value_questions() { return questions; }
std::span<const ValueQuestion> search_value_questions() { return search_questions; }

// Gives the first row for the command, from the menu questions before the search ones, or null
// when its value is never asked for. The spans are temporary but the rows are constants, so the
// pointer stays valid for the life of the process.
const ValueQuestion* value_question(std::string_view command) {
    for (std::span<const ValueQuestion> table : {value_questions(), search_value_questions()})
        if (const auto it = std::ranges::find(table, command, &ValueQuestion::command); it != table.end()) return &*it;
    return nullptr;
}

// Returns false only when the command has no question, which leaves it to the caller to run it. In
// every other case it returns true, even if all that happened was a message, so that the command
// does not run without its value.
bool ask_for_value(CommandSink& sink, std::string_view command) {
    const ValueQuestion* question = value_question(command);
    if (!question) return false;
    switch (question->where) {
        case Where::operations_window: sink.request(OpenOperationsWindow{std::string(command)}); return true;
        // These kinds share one attempt to open a dialog or field for the command. When that
        // fails, the user gets a message and the command still counts as handled.
        case Where::text_field:
        case Where::number:
        case Where::path:
        case Where::dialog:
            if (open_command_dialog(sink, command)) return true;
            // The field would act on the selected track, and none is.
            sink.report(translate(fmt::format("{}: select a track first", command_display_name(command))));
            return true;
        // Leaves the switch for the message below, which is reached by no other kind.
        case Where::nowhere: break;
    }
    sink.report(translate(fmt::format("{} needs a value this menu item cannot give", command_display_name(command))));
    return true;
}

// The arguments are worked out here for the waveform editor's checks only; run_menu_item derives
// them afresh from the same path, so both must be given the path unchanged.
void invoke_menu_path(const FrameContext& frame, CommandSink& sink, std::string_view command, std::string_view path) {
    // Clicked or invoked over the control connection, an item is first offered
    // to the waveform editor's routing, as the menu bar's own items are.
    const Json args = menu_path_args(path, command);
    // The dialog check comes first, and the file command is tried only if that check declines.
    // Once either takes the item, nothing further runs.
    if (waveform_dialog_intercept(frame, sink, command, args) || waveform_file_command(sink, command, args)) return;
    run_menu_item(frame, sink, command, path);
}

namespace {

// A dialog is up: opening a session waits until it is answered.
bool dialog_shown(const FrameContext& frame) {
    const DialogState& dialogs = frame_dialogs(frame);
    return dialogs.pending_dialog || dialogs.waveform;
}

}  // namespace

// Decides whether a command must wait for the user or is handled elsewhere. True means the caller
// must not run it; false means nothing was asked and it may go on. The steps run from the most
// binding to the least: an open dialog, the host's own commands, dialogs that come first, and last
// the questions that only an item without arguments needs.
bool ask_before_running(const FrameContext& frame, CommandSink& sink, std::string_view command, const Json& given) {
    // Reports the command as handled without doing anything, so the request is dropped and not
    // queued behind the dialog.
    if (command == "session.open" && dialog_shown(frame)) return true;
    if (run_host_command(frame.live, sink, command)) return true;
    // Does not look at the given arguments, so the dialog is shown even for an item that has some.
    // If the dialog cannot be opened, the command continues through the checks below.
    if (opens_dialog_first(command) && open_command_dialog(sink, command)) return true;
    // Null and {} both count as no arguments. An item that yields {"section": "color"}, say,
    // answers its own question and skips the two checks that follow.
    const bool gives_arguments = given.is_object() && !given.empty();
    // From the Multitrack editor Open Audio File asks as the audio editor's
    // own Open does, which shows the editor once the file opens.
    if (!gives_arguments && command == "waveform.open") {
        choose_audio_file_to_open(frame_dialogs(frame), sink);
        return true;
    }
    if (!gives_arguments && ask_for_value(sink, command)) return true;
    // These two names stand for the dialogs of other commands. The result is handed back as it is,
    // so if the dialog does not open the caller carries on with the ui command itself.
    if (command == "ui.bounce_dialog") return open_command_dialog(sink, "file.bounce_mix");
    if (command == "ui.new_tracks_dialog") return open_command_dialog(sink, "track.new");
    return false;
}

// Tries three routes in order: a special window path, a process path, and any other command. The
// first two return before ask_before_running, so they meet neither its dialogs nor the
// unsaved-changes guard.
void run_menu_item(const FrameContext& frame, CommandSink& sink, std::string_view command, std::string_view path) {
    for (const auto& [p, window] : special_paths) {
        // On this route the window is chosen by the path, and the command argument is not used.
        // The value true is always passed, so choosing the item again asks once more for the
        // window to be shown. Rows without the "window." prefix fall through to the normal route.
        if (p != path || !window.starts_with("window.")) continue;
        (void)sink.run(window, Json{{"value", true}});
        return;
    }
    if (command == "darurovido.process") {
        // get makes a copy of the name, which is needed because the object it comes from is a
        // temporary. A path that is not in the table gives an empty name, sent below as null.
        std::string process = menu_path_args(path, command)["process"].get<std::string>();
        (void)sink.run("ui.set", Json{{"darurovido", process.empty() ? Json(nullptr) : Json(std::move(process))}});
        return;
    }
    // With an empty path some commands still get members, such as {"ruler": ""} for view.ruler.
    // That would look like a given argument and suppress the question, so the check below receives
    // an empty object in that case.
    Json args = menu_path_args(path, command);
    // Only an item of its own gives arguments: a bare command has none to give.
    if (ask_before_running(frame, sink, command, path.empty() ? Json::object() : args)) return;
    (void)run_guarded_command(sink, command, std::move(args));
}

// Does not run the command itself. True means that a dialog, a question, the host or the save
// prompt has taken it; false means none of them did. The guard is tried only after
// ask_before_running declines, so a command that opens a dialog does not raise the save prompt
// here.
bool run_command_with_dialog(const FrameContext& frame, CommandSink& sink, std::string_view command) {
    return ask_before_running(frame, sink, command) || guard_unsaved_changes(sink, command, Json::object());
}

// The guard sees the arguments first because it may have to keep them for later; they are moved
// away only once it has declined. A null result therefore means the command is held back, not that
// it ran and returned nothing.
UiResult run_guarded_command(CommandSink& sink, std::string_view name, Json args) {
    // Held for the save-changes prompt, which runs it later: nothing to answer yet.
    if (guard_unsaved_changes(sink, name, args)) return Json(nullptr);
    return sink.run(name, std::move(args));
}

// True for a command whose value can be asked for nowhere and whose path does not supply it
// either. markers.delete is one with any path, since menu_path_args gives it an empty object.
// view.ruler is one only when the path is empty: a path that ends in "Samples" gives {"ruler":
// "samples"}. The path is tested first because an empty one would still yield a member for
// view.ruler.
bool never_runs(std::string_view command, std::string_view path) {
    const ValueQuestion* q = value_question(command);
    return q && q->where == ValueQuestion::Where::nowhere && (path.empty() || menu_path_args(path, command).empty());
}

}  // namespace wavelark::desktop_ui
