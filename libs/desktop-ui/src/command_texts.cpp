// The texts the interface shows for commands: the menu path and title of a
// row, the status-line text of an error, and which argument a row asks a
// path for.

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/file_questions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/engine/catalog.hpp"

namespace wavelark::desktop_ui {

namespace {

// The pattern is translated with its braces in place and then used as the format, so a translation
// has to keep placeholders that match the arguments. The format is not known at compile time,
// hence fmt::runtime; one that asks for more arguments than are passed throws fmt::format_error.
std::string fill(std::string_view pattern, std::string_view a) {
    return fmt::format(fmt::runtime(translate(pattern)), a);
}
std::string fill(std::string_view pattern, std::string_view a, std::string_view b) {
    return fmt::format(fmt::runtime(translate(pattern)), a, b);
}

}  // namespace

// Works out from the catalogue's argument help whether a row should ask for a path, and returns
// the argument's name, "path" or "dir". Unknown commands, commands whose help does not open with a
// brace, and commands whose first argument has another name give none. The result views the
// catalogue's text instead of copying it.
std::optional<std::string_view> command_path_arg(std::string_view name) {
    const engine::CommandSpec* spec = engine::find_command(name);
    if (!spec || !spec->args.starts_with('{')) return std::nullopt;
    // The first argument's name, whole: "{direction" names no folder.
    const std::string_view help = spec->args.substr(1);
    // For "{path?: string}" the help is "path?: string}", so end is 4, the key is "path" and the
    // rest starts with the question mark that makes the argument optional. If the name runs to the
    // end of the text, the search returns npos, which min turns into the length.
    const std::size_t end = std::min(help.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), help.size());
    const std::string_view key = help.substr(0, end);
    if (key != "path" && key != "dir") return std::nullopt;
    if (help.substr(end).starts_with('?')) {
        // An item that says it asks (its ellipsis) asks for the file its
        // command writes; without one the command writes where it writes
        // without a path.
        if (key == "path" && writes_file(name) && strip_title_ellipses(spec->title) != spec->title) return key;
        return std::nullopt;
    }
    // A required path or dir is asked for whatever the title looks like.
    return key;
}

// Joins the translated menu names and the title into one path: menu "Track" and title "New..."
// give "Track › New". The ellipsis is cut before translation, so the lookup uses the bare title.
// An unknown command shows its raw name.
std::string command_display_name(std::string_view name) {
    const engine::CommandSpec* spec = engine::find_command(name);
    if (!spec) return std::string(name);
    std::string out;
    for (std::string_view piece : spec->menu_names()) {
        out += translate(piece);
        out += " \u203A ";
    }
    out += translate(strip_title_ellipses(spec->title));
    return out;
}

// Returns a view into the caller's text, shortened from the end, so it must not outlive that text.
// The loops remove repeated marks, and the size taken off for the single-character ellipsis is its
// length in bytes, not one.
std::string_view strip_title_ellipses(std::string_view title) {
    // The catalogue writes the ellipsis either way: the full stops go first.
    while (title.ends_with("...")) title.remove_suffix(3);
    while (title.ends_with("\u2026")) title.remove_suffix(std::string_view("\u2026").size());
    return title;
}

namespace {

// Pairs a command's id with the text undo_step_title gives for it.
struct DoneTitle {
    std::string_view command, done;
};

// Commands whose title is a menu label that says what was done only with its
// menu beside it.
constexpr DoneTitle done_titles[] = {
    {"track.new", "New Tracks"},
    {"track.delete", "Delete Tracks"},
    {"track.duplicate", "Duplicate Tracks"},
    {"track.group", "Group Tracks"},
    {"track.commit", "Commit Tracks"},
    {"track.bounce", "Bounce Tracks"},
    {"track.freeze", "Freeze Tracks"},
    {"track.bypass_inserts", "Bypass All Inserts"},
    {"track.bypass_inserts_ae", "Bypass Inserts A-E"},
    {"track.bypass_inserts_fj", "Bypass Inserts F-J"},
    {"track.bypass_eq", "Bypass EQ Inserts"},
    {"track.bypass_dynamics", "Bypass Dynamics Inserts"},
    {"track.bypass_reverb", "Bypass Reverb Inserts"},
    {"track.bypass_delay", "Bypass Delay Inserts"},
    {"track.bypass_modulation", "Bypass Modulation Inserts"},
    {"track.mute_sends", "Mute All Sends"},
    {"track.mute_sends_ae", "Mute Sends A-E"},
    {"track.mute_sends_fj", "Mute Sends F-J"},
    {"file.import_audio", "Import Audio"},
    {"file.import_midi", "Import MIDI"},
    {"file.import_video", "Import Video"},
    {"file.import_session_data", "Import Session Data"},
    {"file.import_sesx", "Import Audition Session"},
    {"file.import_clip_groups", "Import Clip Groups"},
    {"edit.fades_create", "Create Fades"},
    {"edit.fades_delete", "Delete Fades"},
    {"edit.cut_clip_gain", "Cut Clip Gain"},
    {"edit.cut_clip_effects", "Cut Clip Effects"},
    {"edit.cut_all_automation", "Cut All Automation"},
    {"edit.cut_pan_automation", "Cut Pan Automation"},
    {"edit.cut_plugin_automation", "Cut Plugin Automation"},
    {"edit.clear_clip_gain", "Clear Clip Gain"},
    {"edit.clear_clip_effects", "Clear Clip Effects"},
    {"edit.clear_all_automation", "Clear All Automation"},
    {"edit.clear_pan_automation", "Clear Pan Automation"},
    {"edit.clear_plugin_automation", "Clear Plugin Automation"},
    {"edit.copy_to_target_playlist", "Copy Selection to Target Playlist"},
    {"edit.copy_to_new_playlist", "Copy Selection to New Playlist"},
    {"edit.copy_to_duplicate_playlist", "Copy Selection to Duplicate of Main Playlist"},
    {"edit.move_to_target_playlist", "Move Selection to Target Playlist"},
    {"edit.move_to_new_playlist", "Move Selection to New Playlist"},
    {"edit.move_to_duplicate_playlist", "Move Selection to Duplicate of Main Playlist"},
    {"edit.separate", "Separate at Selection"},
    {"edit.separate_on_grid", "Separate on Grid"},
    {"edit.separate_at_transients", "Separate at Transients"},
    {"edit.trim_to_selection", "Trim to Selection"},
    {"edit.trim_start_to_insertion", "Trim Start to Insertion"},
    {"edit.trim_end_to_insertion", "Trim End to Insertion"},
    {"edit.trim_to_fill_selection", "Trim to Fill Selection"},
    {"edit.trim_to_file_boundaries", "Trim to File Boundaries"},
    {"edit.snap_next", "Snap to Next"},
    {"edit.snap_previous", "Snap to Previous"},
    {"edit.mute_clips", "Mute Clips"},
    {"edit.paste_to_current_automation", "Paste to Current Automation Type"},
    {"clip.group", "Group Clips"},
    {"clip.ungroup", "Ungroup Clips"},
    {"clip.regroup", "Regroup Clips"},
    {"clip.loop", "Loop Clips"},
    {"clip.unloop", "Unloop Clips"},
    {"clip.rename", "Rename Clip"},
    {"clip.rating", "Rate Clips"},
    {"clip.gain_render", "Render Clip Gain"},
    {"clip.gain_bypass", "Bypass Clip Gain"},
    {"clip.effects_render", "Render Clip Effects"},
    {"clip.effects_bypass", "Bypass Clip Effects"},
    {"automation.thin", "Thin Automation"},
    {"automation.write_to_current", "Write Automation to Current"},
    {"automation.write_to_all", "Write Automation to All Enabled"},
    {"event.tempo_constant", "Constant Tempo"},
    {"event.tempo_linear", "Linear Tempo Change"},
    {"event.tempo_parabolic", "Parabolic Tempo Change"},
    {"event.tempo_s_curve", "S-Curve Tempo Change"},
    {"event.tempo_scale", "Scale Tempo"},
    {"event.tempo_stretch", "Stretch Tempo"},
    {"setup.session", "Session Setup"},
    {"setup.io", "I/O Setup"},
};

}  // namespace

// The table is searched first, so "track.new" gives "New Tracks" whatever title is passed in;
// other commands use their title without its ellipsis. The result is not translated here.
std::string undo_step_title(std::string_view command, std::string_view title) {
    for (const DoneTitle& d : done_titles)
        if (d.command == command) return std::string(d.done);
    return std::string(strip_title_ellipses(title));
}

std::string command_error_text(const engine::CommandError& e) {
    using Kind = engine::CommandError::Kind;
    // The kinds differ in what is translated: BadParams, NotAvailable, Failed and Io translate the
    // detail itself, while Unsupported and Internal translate the sentence around it and insert
    // the detail as it came. A value outside these cases reaches e.message() below.
    switch (e.kind) {
        case Kind::UnknownCommand: return fill("unknown command `{}`", e.name);
        case Kind::NotAvailable:
        case Kind::BadParams: return fmt::format("{}: {}", command_display_name(e.name), translate(e.detail));
        case Kind::Failed:
        case Kind::Io: return translate(e.detail);
        case Kind::Unsupported: return fill("unsupported: {}", e.detail);
        case Kind::Internal: return fill("internal error in `{}`: {}", command_display_name(e.name), e.detail);
    }
    return e.message();
}

}  // namespace wavelark::desktop_ui
