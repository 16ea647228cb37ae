// The interface's own commands: window flags and pages, mix sections,
// configurations, theme, language, shortcut set and the whole state at once.
// None of them touches the session.

#include "wavelark/desktop_ui/ui_commands.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/app/dock_command.hpp"
#include "wavelark/desktop_ui/app/transport.hpp"
#include "wavelark/desktop_ui/app/ui_state_apply.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/tool_windows.hpp"

namespace wavelark::desktop_ui {

// A changed layout forgets its dock area's drag, Edit window first.
static void apply_ui_state_layouts(ImGuiContext* toolkit, const UiState& now, const UiState& next) {
    // The last argument picks the dock area, true for the Edit window and false for the Mix
    // window. Both calls compare the old layout with the new one, so they must run while `now`
    // still holds the layouts being replaced.
    reset_dock_drag_on_change(toolkit, now.docking, next.docking, true);
    reset_dock_drag_on_change(toolkit, now.mix_docking, next.mix_docking, false);
}

// Gives back the first layout error as text, and nothing when both layouts pass. The Edit layout
// is tried first, so a state that is bad in both reports that one alone. Callers run this before
// they write anything to the live state.
std::optional<std::string> check_ui_state_layouts(const UiState& state) {
    if (auto r = validate_edit_workspace(state.docking); !r) return r.error().message();
    if (auto r = ui::validate_mix_workspace(state.mix_docking); !r) return r.error().message();
    return std::nullopt;
}

// All checks work on a parsed copy, so a refused configuration leaves the layouts and flags on
// screen as they were. An index past the end or a state that does not parse returns without a
// word; a bad layout leaves its reason in `ui.status`.
void restore_window_configuration(DockParts parts, WindowStates& windows, std::size_t index) {
    UiState& ui = parts.ui;
    if (index >= ui.configurations.size()) return;
    auto state = UiState::from_value(ui.configurations[index].state);
    if (!state) return;
    if (auto bad = check_ui_state_layouts(*state)) {
        ui.status = fmt::format("Window configuration could not be restored: {}", *bad);
        return;
    }
    // Saved states are written with an empty configuration list, so the live list has to be
    // carried over, or restoring one entry would drop them all. Theme and razor mode also stay as
    // they are now, and the configurations window is kept open.
    state->configurations = ui.configurations;
    state->theme = ui.theme;
    state->show_configurations = true;
    state->razor = ui.razor;
    // Has to come before the move below, which overwrites the old layouts this call compares
    // against.
    apply_ui_state_layouts(parts.toolkit, ui, *state);
    ui = std::move(*state);
    // Remembered so that a later "window.config_update" rewrites the configuration just restored.
    // The index still fits, because the list was carried over unchanged.
    interface_run_state(windows).active_configuration = index;
}

namespace {

// Ties a command id to a member of `UiState` through a pointer to member, so one lookup and one
// set-or-flip step serve the whole table.
struct StateFlag {
    std::string_view id;
    bool UiState::*flag;
};

// Two ids may share a flag: "window.clip_list" and "window.clip_list_view" both act on
// `show_clip_list`. `docked_panel_of` searches this table too, so an id added here for a panel's
// flag also gets the docked panel behaviour.
inline constexpr StateFlag state_flags[] = {
    {"window.track_list", &UiState::show_tracks_list},
    {"window.clip_list", &UiState::show_clip_list},
    {"window.clip_list_view", &UiState::show_clip_list},
    {"window.transport", &UiState::show_transport},
    {"window.memory_locations", &UiState::show_memory_locations},
    {"window.big_counter", &UiState::show_big_counter},
    {"window.undo_history", &UiState::show_undo_history},
    {"window.session_info", &UiState::show_session_info},
    {"window.audio_health", &UiState::show_audio_health},
    {"window.about", &UiState::show_about},
    {"window.midi_editor", &UiState::show_midi_editor},
    {"window.midi_front", &UiState::show_midi_editor},
    {"window.universe", &UiState::show_universe},
    {"window.narrow_mix", &UiState::narrow_mix},
    {"window.automation", &UiState::show_automation},
    {"window.color_palette", &UiState::show_color_palette},
    {"window.disk_usage", &UiState::show_disk_usage},
    {"window.system_usage", &UiState::show_system_usage},
    {"window.task_manager", &UiState::show_task_manager},
    {"window.metadata", &UiState::show_metadata},
    {"window.event_list", &UiState::show_event_list},
    {"window.midi_keyboard", &UiState::show_midi_keyboard},
    {"window.configurations", &UiState::show_configurations},
    {"window.playback_engine", &UiState::show_playback_engine},
    {"window.io_setup", &UiState::show_io_setup},
    {"window.shortcuts", &UiState::show_shortcuts},
    {"window.clip_effects", &UiState::show_clip_effects},
    {"window.clip_effects_dock", &UiState::show_clip_effects},
    {"window.zidu_zaravodor", &UiState::show_zidu_zaravodor},
    {"window.tempo_ops", &UiState::show_tempo_ops},
    {"window.time_ops", &UiState::show_time_ops},
    {"window.midi_ops", &UiState::show_midi_ops},
    {"window.rtp", &UiState::show_rtp},
    {"window.score", &UiState::show_score},
    {"window.search", &UiState::show_search},
    {"window.video", &UiState::show_video},
    {"window.video_universe", &UiState::show_video_universe},
};

// These flags live in `DialogState`, outside `UiState`, so neither "ui.set" nor a saved window
// configuration carries them.
struct TransientFlag {
    std::string_view id;
    bool DialogState::*flag;
};

inline constexpr TransientFlag transient_flags[] = {
    {"window.renderer", &DialogState::show_renderer},
    {"window.ui_customization", &DialogState::show_appearance},
    {"window.config_auto_update", &DialogState::config_auto_update},
};

// The pointer leads into the caller's own `ui` or `dialogs`, so writing through it changes the
// live state. Null means that the name is no flag command, and the dispatcher goes on to its other
// names.
bool* window_flag(UiState& ui, DialogState& dialogs, std::string_view name) {
    for (const StateFlag& f : state_flags)
        if (f.id == name) return &(ui.*f.flag);
    for (const TransientFlag& f : transient_flags)
        if (f.id == name) return &(dialogs.*f.flag);
    return nullptr;
}

// The result points into `args` and lasts no longer than it does. Arguments that are no object, a
// missing "value" and a "value" of another type all give null, so {"value": 1} counts as no value
// at all.
const Json* boolean_value(const Json& args) {
    if (!args.is_object()) return nullptr;
    const auto it = args.find("value");
    return it != args.end() && it->is_boolean() ? &*it : nullptr;
}

// `set_window_flag`: a boolean "value" sets the flag, anything else flips it.
Json set_window_flag(bool& flag, const Json& args) {
    // With the flag on, {"value": true} leaves it on, while {} or {"value": "on"} turns it off,
    // since neither holds a boolean.
    const Json* value = boolean_value(args);
    flag = value ? value->get<bool>() : !flag;
    return Json{{"value", flag}};
}

UiResult fail(std::string text) { return std::unexpected(std::move(text)); }

// The docked panel a window-flag command shows, for the five panel flags.
std::optional<ui::Panel> docked_panel_of(std::string_view name) {
    // Keyed by the flag and not by the command id, so ids that share a flag find the same panel:
    // "window.midi_front" leads to `show_midi_editor` and from there to `ui::Panel::midi`.
    static constexpr std::pair<bool UiState::*, ui::Panel> panels[] = {
        {&UiState::show_tracks_list, ui::Panel::tracks},  {&UiState::show_memory_locations, ui::Panel::memory},
        {&UiState::show_undo_history, ui::Panel::history}, {&UiState::show_clip_list, ui::Panel::clips},
        {&UiState::show_midi_editor, ui::Panel::midi},
    };
    for (const StateFlag& f : state_flags)
        if (f.id == name)
            for (const auto& [flag, panel] : panels)
                if (flag == f.flag) return panel;
    return std::nullopt;
}

// A panel flag's plain invoke (a menu item, a key) acts on the Edit
// window's dock as the panel's tab does: a panel its last frame did not show
// (behind another tab, in a side collapsed to its column of tabs, closed) is
// opened, brought to the front and, in a collapsed side, shown over the
// document view; a second invoke puts that view away, and one on a panel
// shown in the layout flips the flag off. Before the dock's first frame, and
// with a boolean "value", the flag is set as the command says.
std::optional<UiResult> show_docked_panel(UiApp& app, std::string_view name, const Json& args) {
    // An empty result means that the step is not taken here, and the dispatcher then sets or flips
    // the flag itself. A result that is present, even a failed one, ends the command.
    const std::optional<ui::Panel> panel = docked_panel_of(name);
    if (!panel || boolean_value(args)) return std::nullopt;
    ImGuiContext* ctx = app.frame.toolkit;
    const DockWidgetId dock = dock_area_id(true);
    const std::optional<DockSight> sight = dock_sight(ctx, dock);
    if (!sight) return std::nullopt;
    // Only the view over the document is asked to close. The panel's flag is not flipped on this
    // path, which is why the answer is still true.
    if (sight->flyout == panel) {
        request_dock_flyout_close(ctx, dock);
        return Json{{"value", true}};
    }
    if (sight->shows(*panel)) return std::nullopt;
    auto opened = dock_open_args(DockParts{app.ui_state, ctx}, ui::panel_arg_id(*panel));
    // The failure is wrapped in a present optional, so the dispatcher reports it and does not fall
    // through to flipping the flag.
    if (!opened) return fail(std::move(opened.error()));
    return Json{{"value", true}};
}

// Null stands for a missing member or one that is no string; an empty string comes back as a valid
// pointer. `ui_keys` and `ui_language` depend on that difference: missing asks for the current
// setting, empty clears the saved one.
const std::string* string_member(const Json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}


// `next` takes over the storage of each layout, list and text of `now` that
// it leaves as it is: a body that asks for a change may be drawn from them
// (a docked panel's menu), and what it holds into them stays valid.
void keep_unchanged_storage(UiState& now, UiState& next) {
    // Equal members are moved from the old state into the new one, and differing ones stay with
    // `next`. Afterwards `now` is only partly filled, so the caller must assign `next` over it
    // before anything reads it again.
    const auto keep = [](auto& before, auto& after) {
        if (after == before) after = std::move(before);
    };
    keep(now.docking, next.docking);
    keep(now.mix_docking, next.mix_docking);
    keep(now.mix_views, next.mix_views);
    keep(now.edit_views, next.edit_views);
    keep(now.plugin_windows, next.plugin_windows);
    keep(now.darurovido, next.darurovido);
    keep(now.status, next.status);
    keep(now.workspace_dir, next.workspace_dir);
    keep(now.configurations, next.configurations);
    keep(now.keys, next.keys);
    keep(now.qel_status_hidden, next.qel_status_hidden);
    keep(now.qel_header_mode, next.qel_header_mode);
    keep(now.qel_lanes, next.qel_lanes);
    keep(now.language, next.language);
}

// Lays the given keys over the current state written as JSON, then parses the whole again. The
// merge is one level deep: a key that holds an object or a list replaces the old value entirely. A
// failed parse or layout check returns before the live state changes.
UiResult ui_set(UiApp& app, const Json& args) {
    Json merged = app.ui_state.to_json_value();
    // Arguments that are no object change nothing in the merged value, so the command then works
    // as a query that answers with the present state.
    if (merged.is_object() && args.is_object())
        for (auto it = args.begin(); it != args.end(); ++it) merged[it.key()] = it.value();
    auto state = UiState::from_value(std::move(merged));
    if (!state) return fail(fmt::format("bad ui state: {}", state.error()));
    // Razor mode is never saved: only a boolean "razor" of its own changes it.
    state->razor = app.ui_state.razor;
    if (args.is_object())
        if (const auto it = args.find("razor"); it != args.end() && it->is_boolean()) state->razor = it->get<bool>();
    if (auto bad = check_ui_state_layouts(*state)) return fail(std::move(*bad));
    // The order of these three steps matters. The drag reset compares the old layouts with the
    // new, the next step may move the old ones away, and the assignment then fills the emptied
    // members again.
    apply_ui_state_layouts(app.frame.toolkit, app.ui_state, *state);
    keep_unchanged_storage(app.ui_state, *state);
    app.ui_state = std::move(*state);
    // Written from `app.ui_state`, since `*state` has just been moved from.
    return Json{{"ui", app.ui_state.to_json_value()}};
}

// Whatever is stored, the result is one of two names: "original" only for that exact text,
// "audition" for the rest, the empty text included. The view refers to a literal, so it outlives
// `stored`.
std::string_view key_set_name(std::string_view stored) { return stored == "original" ? "original" : "audition"; }

UiResult ui_keys(UiState& ui, FrameSetup& frame, const Json& args) {
    const std::string* keys = string_member(args, "keys");
    // Without a "keys" text the saved choice stays, but the applied set is worked out from it
    // again. The answer gives both: with nothing saved, "keys" is "audition" and "saved" is empty.
    if (!keys) {
        frame.applied_key_set = std::string(key_set_name(ui.keys));
        return Json{{"keys", frame.applied_key_set}, {"saved", ui.keys}};
    }
    // The empty text is let through and stored as it is. It clears the saved choice, and
    // `key_set_name` then applies "audition".
    if (*keys != "audition" && *keys != "original" && !keys->empty())
        return fail(fmt::format("unknown keyboard shortcut set `{}` (audition or original)", *keys));
    ui.keys = *keys;
    frame.applied_key_set = std::string(key_set_name(ui.keys));
    return Json{{"keys", frame.applied_key_set}};
}

UiResult ui_theme(UiState& ui, const Json& args) {
    const std::string* mode = string_member(args, "mode");
    // A missing or non-string "mode" just reports the theme. An unknown one fails before
    // `ui.theme` is written.
    if (mode) {
        const auto parsed = parse_theme_mode(*mode);
        if (!parsed) return fail(fmt::format("unknown theme `{}` (system, light or dark)", *mode));
        ui.theme = *parsed;
    }
    return Json{{"mode", theme_name(ui.theme)}};
}

UiResult ui_language(UiState& ui, FrameSetup& frame, const Json& args) {
    const std::string* text = string_member(args, "language");
    // A pure query: "language" is the one in use and "saved" the stored choice, which may be
    // empty.
    if (!text)
        return Json{{"language", language_code(current_language())}, {"saved", ui.language}};
    if (!text->empty()) {
        const auto parsed = parse_language(*text);
        if (!parsed) return fail(fmt::format("unknown language `{}` (th or en)", *text));
        // Stores the code of the parsed language and not the text that came in, so whatever
        // spelling the parser accepts is saved in one form.
        ui.language = std::string(language_code(*parsed));
    } else {
        ui.language.clear();
    }
    // Applied after the saved choice is updated. The answer is the language that came into use, so
    // clearing the choice still reports a real code and not an empty one.
    return Json{{"language", language_code(apply_interface_language(frame, ui.language))}};
}

// Clears a fixed set of windows. Flags not named here, such as those of the track list, clip list
// and MIDI editor, keep their value, and the dock layouts are not touched.
void close_floating(UiState& s) {
    s.plugin_windows.clear();
    s.darurovido.reset();
    s.show_transport = s.show_memory_locations = s.show_big_counter = false;
    s.show_undo_history = s.show_session_info = s.show_audio_health = false;
}

UiResult save_configuration(UiApp& app, bool update) {
    // Restoring runs the same check, so a layout that would be turned down there is refused before
    // it is stored.
    if (auto bad = check_ui_state_layouts(app.ui_state)) return fail(std::move(*bad));
    UiState copy = app.ui_state;
    // Without this each entry would hold a copy of all the entries before it, and the saved state
    // would grow with every save.
    copy.configurations.clear();
    Json value = copy.to_json_value();
    auto& list = app.ui_state.configurations;
    // An update rewrites the configuration last created or restored; before
    // either, the last one.
    auto& active = interface_run_state(app.windows).active_configuration;
    // An update with an empty list has nothing to rewrite and creates the first configuration
    // instead.
    if (update && !list.empty()) {
        // An index that is unset or past the end falls back to the last entry: with three
        // configurations and nothing active, entry 2 is rewritten. Its name stays, as only the
        // state is replaced.
        if (!active || *active >= list.size()) active = list.size() - 1;
        list[*active].state = std::move(value);
    } else {
        // The number comes from the list's size before the new entry joins it, so two entries give
        // "Configuration 3". The commands find an entry by its index, not by this name.
        list.push_back({fmt::format("Configuration {}", list.size() + 1), std::move(value)});
        active = list.size() - 1;
    }
    return Json{{"configurations", list.size()}};
}

// `cascade_floating_panels`: every floating window at a 28-point step from
// (32, 80), each keeping its size.
UiResult cascade_floating_panels(UiApp& app) {
    // All moves are made on a copy. The live layout is replaced only after every move has passed
    // validation, so a failure halfway leaves the windows where they were.
    ui::Workspace ws = app.ui_state.docking;
    std::optional<std::string> failure;
    if (auto r = ui::validate_workspace(ws); !r) failure = r.error().message();
    for (std::size_t k = 0; !failure && k < ws.layout.floating.size(); ++k) {
        const auto& window = ws.layout.floating[k];
        // A floating window is addressed by its first panel, so one without panels cannot be
        // moved. It still uses up its step: if window 0 is empty, window 1 goes to (60, 108) all
        // the same.
        if (window.panels.empty()) continue;
        ui::Rect rect = window.rect;
        rect[0] = 32.0f + 28.0f * static_cast<float>(k);
        rect[1] = 80.0f + 28.0f * static_cast<float>(k);
        if (auto r = ui::apply_dock_op(ws, ui::DockOp::MoveFloating{window.panels.front(), rect}); !r)
            failure = r.error().message();
        else if (auto v = ui::validate_workspace(ws); !v)
            failure = v.error().message();
    }
    if (!failure) {
        reset_dock_drag_on_change(app.frame.toolkit, app.ui_state.docking, ws, true);
        app.ui_state.docking = std::move(ws);
    } else {
        app.status = fmt::format("Panel windows could not be arranged: {}", *failure);
    }
    // Set whether or not the windows could be arranged. The command answers an empty object in
    // both cases, so a failure shows only in `app.status`.
    app.frame.reset_areas = true;
    return Json::object();
}

// The settings windows' own steps, which change the interface state directly
// as the user flips a control (`UiCommandSink::run_interface`).

// "index": a position in the configuration list.
std::optional<std::size_t> configuration_index(const UiState& ui, const Json& args) {
    if (!args.is_object()) return std::nullopt;
    const auto it = args.find("index");
    // The sign is tested before the value is read as unsigned, where -1 would turn into a huge
    // index. A fraction such as 2.0 is not an integer here and is refused too.
    if (it == args.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) return std::nullopt;
    const std::uint64_t index = it->get<std::uint64_t>();
    // Callers use the result to index the list without a test of their own, so the range has to be
    // settled here.
    if (index >= ui.configurations.size()) return std::nullopt;
    return static_cast<std::size_t>(index);
}

// "New Configuration…": the state as it is, the layouts unchecked.
UiResult config_add(UiApp& app) {
    UiState copy = app.ui_state;
    copy.configurations.clear();
    Json value = copy.to_json_value();
    if (value.is_discarded() || value.is_null()) return fail("the interface state does not write");
    auto& list = app.ui_state.configurations;
    list.push_back({fmt::format("Configuration {}", list.size() + 1), std::move(value)});
    // The new entry becomes the active one, so a following "window.config_update" rewrites it.
    interface_run_state(app.windows).active_configuration = list.size() - 1;
    return Json{{"configurations", list.size()}};
}

UiResult config_remove(UiApp& app, const Json& args) {
    const auto index = configuration_index(app.ui_state, args);
    if (!index) return fail("`index` names no configuration");
    auto& list = app.ui_state.configurations;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
    auto& active = interface_run_state(app.windows).active_configuration;
    // Keeps the active index on the same entry after the list closes up. With entry 2 active,
    // removing 0 makes it 1, removing 3 leaves it at 2, and removing 2 itself leaves none active.
    if (active && *active == *index) active.reset();
    else if (active && *active > *index) --*active;
    return Json{{"configurations", list.size()}};
}

UiResult config_restore(UiApp& app, const Json& args) {
    const auto index = configuration_index(app.ui_state, args);
    if (!index) return fail("`index` names no configuration");
    // Only a bad index fails this command. If the stored state is turned down, the restore step
    // returns early and the answer is still an empty object.
    restore_window_configuration(DockParts{app.ui_state, app.frame.toolkit}, app.windows, *index);
    return Json::object();
}

// A finite "value": the run's interface scale (the shell clamps it as it applies it).
UiResult interface_scale_command(UiApp& app, const Json& args) {
    // Arguments that are no object start at `end()`, so the test below treats them like a missing
    // "value".
    const auto it = args.is_object() ? args.find("value") : args.end();
    if (it == args.end() || !it->is_number() || !std::isfinite(it->get<double>()))
        return fail("`value` must be a finite number");
    float& scale = interface_run_state(app.windows).interface_scale;
    scale = it->get<float>();
    return Json{{"value", scale}};
}

UiResult mix_section(UiState& ui, const Json& args) {
    const std::string* section = string_member(args, "section");
    if (!section || section->empty()) return fail("`section` required");
    auto& views = ui.mix_views;
    if (*section == "minimal") {
        views.clear();
    } else if (*section == "all") {
        views = {"inserts_ae", "inserts_fj", "sends_ae", "sends_fj", "io", "comments", "color"};
    } else if (std::erase(views, *section) == 0) {
        views.push_back(*section);
    }
    return Json{{"mix_views", views}};
}

}  // namespace

// An empty outcome means that the name is not one of the interface's commands, which leaves the
// caller free to decide what to do. A command that was recognised but failed returns a present
// outcome holding the error. Flag commands are looked up first, then the other names one by one.
UiOutcome dispatch_ui_command(UiApp& app, std::string_view name, const Json& args) {
    if (bool* flag = window_flag(app.ui_state, app.dialogs, name)) {
        // Done on each invoke of this command, whether the flag is about to go on or off.
        if (name == "window.audio_health") app.windows.drop(audio_health_window_id);
        if (auto shown = show_docked_panel(app, name, args)) return std::move(*shown);
        return set_window_flag(*flag, args);
    }
    if (name == "ui.set") return ui_set(app, args);
    if (name == "ui.keys") return ui_keys(app.ui_state, app.frame, args);
    if (name == "ui.theme") return ui_theme(app.ui_state, args);
    if (name == "ui.language") return ui_language(app.ui_state, app.frame, args);
    if (name == "ui.dock" || name == "ui.dock.reset")
        return run_dock_command(DockParts{app.ui_state, app.frame.toolkit}, name == "ui.dock.reset", args);
    if (name == "window.mix" || name == "window.edit") {
        const bool mix = name == "window.mix";
        // These two answer "mix" or "edit" in lower case, while the toggle below answers "Mix" or
        // "Edit", so a caller comparing the text has to know which command it sent.
        app.ui_state.window = mix ? MainWindow::Mix : MainWindow::Edit;
        return Json{{"window", mix ? "mix" : "edit"}};
    }
    if (name == "window.toggle_mix_edit") {
        // Names the page to go to, not the present one: from Mix it is false and leads to Edit,
        // from elsewhere it leads to Mix.
        const bool mix = app.ui_state.window != MainWindow::Mix;
        app.ui_state.window = mix ? MainWindow::Mix : MainWindow::Edit;
        // `MainWindow::to_json_value`: the page as the state writes it.
        return Json{{"window", mix ? "Mix" : "Edit"}};
    }
    if (name == "window.midi_back") {
        app.ui_state.show_midi_editor = false;
        return Json::object();
    }
    if (name == "window.close" || name == "window.hide_floating") {
        close_floating(app.ui_state);
        return Json::object();
    }
    if (name == "window.workspace" || name == "window.workspace_presets" || name == "window.workspace_sounds" ||
        name == "window.workspace_front" || name == "window.workspace_close") {
        // The flag is set and not flipped, so repeating any of the first four names keeps the
        // workspace window open.
        app.ui_state.show_workspace = name != "window.workspace_close";
        return Json{{"value", app.ui_state.show_workspace}};
    }
    if (name == "ui.config_add") return config_add(app);
    if (name == "ui.config_remove") return config_remove(app, args);
    if (name == "ui.config_restore") return config_restore(app, args);
    if (name == "ui.interface_scale") return interface_scale_command(app, args);
    // Kept in the frame setup and not in `UiState`, so saved configurations do not include it. It
    // follows the same set-or-flip rule as the window flags.
    if (name == "ui.reduce_motion") return set_window_flag(app.frame.reduced_motion, args);
    if (name == "window.config_new") return save_configuration(app, false);
    if (name == "window.config_update") return save_configuration(app, true);
    if (name == "window.arrange_tile" || name == "window.arrange_tile_h" || name == "window.arrange_tile_v" ||
        name == "window.arrange_cascade")
        return cascade_floating_panels(app);
    if (name == "view.mix_section") return mix_section(app.ui_state, args);
    // Recognised here so that the caller gets a pointer to the command that takes parameters, and
    // not the general answer that the name is unknown.
    if (name == "ui.new_tracks_dialog")
        return fail("ui.new_tracks_dialog opens a dialog from the menu only; call track.new with parameters");
    if (name == "ui.bounce_dialog")
        return fail("ui.bounce_dialog opens a dialog from the menu only; call file.bounce_mix with a path");
    return std::nullopt;
}

UiResult UiCommandSink::run_interface(std::string_view name, Json args) {
    // This entry point serves interface commands alone, so an empty outcome becomes an error here
    // and is not passed on to another router.
    if (UiOutcome handled = dispatch_ui_command(app_, name, args)) return std::move(*handled);
    return fail(fmt::format("`{}` is not a command of the interface", name));
}

void UiCommandSink::reconnect_audio_device() { reconnect_streams(transport_parts(app_)); }

}  // namespace wavelark::desktop_ui
