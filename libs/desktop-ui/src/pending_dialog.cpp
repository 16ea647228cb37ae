// The pending dialog: what a command needs asked before it runs (the opener
// and its defaults), the kinds' ids and titles, the commands that confirmed
// dialogs hand back, and the clip list's removal question.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include <fmt/format.h>

#include "wavelark/base/text.hpp"
#include "wavelark/base/json_number.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/file_questions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/pending_dialog.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/score.hpp"
#include "wavelark/model/time_format.hpp"

namespace wavelark::desktop_ui {

namespace {

// Decides which dialog a command needs, fills it with starting values from the session, and turns
// the confirmed dialog back into a command name with JSON arguments. open_command_dialog is the
// way in: it tries the commands it knows by name, then the value questions, then any command with
// a path argument, and stores the result in the single pending_dialog slot. A path chosen in a
// file chooser goes through take_chosen_path into that dialog before confirmed_command reads it.
// The remaining functions visit the same variant for titles, ids and a JSON record, and their
// tables depend on the order of its alternatives. The clip list's question is built here too, as a
// message that is empty when there is nothing to remove.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};


// Gives nothing for a variable that is unset or not valid UTF-8. One that is set but empty comes
// back as an empty string, so callers must expect that.
std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::string text(value);
    if (!base::is_valid_utf8(text)) return std::nullopt;
    return text;
}

// The catalogue title before its first ellipsis (written either way).
std::string_view title_before_dots(std::string_view title) {
    // find gives npos, the largest value, for a spelling that is absent, so the minimum is the
    // earlier of those present. "Import..." becomes "Import"; a title with neither spelling is
    // returned whole.
    std::size_t cut = title.find("...");
    cut = std::min(cut, title.find("\u2026"));
    return cut == std::string_view::npos ? title : title.substr(0, cut);
}

// The one field of `spec`'s argument `key`, titled by the command's menu and title.
PathDialog field_dialog(const engine::CommandSpec& spec, std::string_view key, std::string text) {
    const std::vector<std::string_view> menus = spec.menu_names();
    // The last of the command's menu names goes into the title; a command in no menu is shown
    // under File.
    const std::string_view menu = menus.empty() ? std::string_view("File") : menus.back();
    // Menu and title are translated separately, the title after its dots are cut, so the
    // translation is looked up without them.
    return PathDialog{std::string(spec.name), fmt::format("{} \u2014 {}", translate(menu), translate(title_before_dots(spec.title))),
                      std::move(text), std::string(key), {}};
}

// The name a written file is proposed under: the selected track's for a
// command on one track (its preset), else the session's; a separator in
// it would name a folder.
std::string proposed_base_name(const model::Session& session, const engine::CommandSpec& spec) {
    // Starts from the session's name, which stays if no selected track id can be found in the
    // session.
    std::string name = session.name;
    // An optional track in the argument text marks a command that works on one track. The first
    // selected id that still resolves supplies the name.
    if (spec.args.find("track?") != std::string_view::npos)
        for (const std::uint64_t id : session.edit.selected_tracks)
            if (const model::Track* t = session.track_by_id(id)) {
                name = t->name;
                break;
            }
    // Both kinds of separator are replaced on every platform: "Drums/Bass" becomes "Drums-Bass".
    std::ranges::replace(name, '/', '-');
    std::ranges::replace(name, '\\', '-');
    return name;
}

bool generic_path_dialog(DialogState& d, std::string_view command, const std::string& folder,
                         const model::Session& session) {
    // The last resort of open_command_dialog. It gives false, with the slot unchanged, for a
    // command that is unknown or has no path argument.
    const engine::CommandSpec* spec = engine::find_command(command);
    if (!spec) return false;
    const std::optional<std::string_view> key = command_path_arg(command);
    if (!key) return false;
    // A file to read or a folder starts in the folder; a file to write is
    // proposed with the ending the command writes it with.
    const FileArgument file = file_argument(command, *key);
    std::string text = folder + "/";
    if (file.chooser == FileChooser::save) {
        // With the folder /home/u, a session named Demo and the ending mid, the field starts as
        // /home/u/Demo.mid. Without a known ending the name stands alone.
        text += proposed_base_name(session, *spec);
        if (!file.extension.empty()) text += fmt::format(".{}", file.extension);
    }
    d.pending_dialog = field_dialog(*spec, *key, std::move(text));
    return true;
}

// What a value question's field holds at first: a zero position in the form
// the command reads, the insertion point as the main counter shows it, the
// session's comments, the first selected track's name for a track; nothing
// for a new name.
std::string question_start_text(const model::Session& session, std::string_view key) {
    if (key == "timecode") return "00:00:00:00";
    if (key == "feet_frames") return "0+00";
    // A selection can start before zero; the position shown does not.
    if (key == "at")
        return model::format_position(std::max<std::int64_t>(session.edit.selection.start, 0), session.edit.main_counter,
                                      session.sample_rate, session.tempo, session.frame_rate, session.timecode_start);
    if (key == "text") return session.comments;
    if (key != "track") return {};
    // Ids that no longer resolve are passed over, so the name comes from the first selected track
    // that still exists.
    for (const std::uint64_t id : session.edit.selected_tracks)
        if (const model::Track* t = session.track_by_id(id)) return t->name;
    return {};
}

// The dialog of a value question: its field for the argument, the path
// dialog, or the command's own dialog; false when there is nothing for it
// to act on (no selected track to rename).
bool open_question_dialog(DialogState& d, const model::Session& session, const ValueQuestion& q,
                          const std::string& folder) {
    const engine::CommandSpec* spec = engine::find_command(q.command);
    if (!spec) return false;
    using Where = ValueQuestion::Where;
    switch (q.where) {
        case Where::text_field:
            // The same one-field dialog serves text and paths; only the starting text differs.
            d.pending_dialog = field_dialog(*spec, q.key, question_start_text(session, q.key));
            return true;
        case Where::number:
            d.pending_dialog = NumberDialog{std::string(q.command), std::string(title_before_dots(spec->title)),
                                            std::string(q.key), std::string(q.unit), q.value};
            return true;
        case Where::path: d.pending_dialog = field_dialog(*spec, q.key, folder + "/"); return true;
        case Where::dialog:
            if (q.command == "event.tempo") {
                // At the insertion point, starting from the tempo that plays there.
                const std::int64_t at = std::max<std::int64_t>(session.edit.selection.start, 0);
                const std::int64_t tick = session.tempo.ticks_at_sample(at, session.sample_rate);
                const auto& tempos = session.tempo.tempos;
                // The first event's tempo also covers a position before that event; 120 is used
                // only when the session has no tempo events.
                double bpm = tempos.empty() ? 120.0 : tempos.front().bpm;
                // The last event at or before the tick wins, which relies on the list being in
                // tick order. With 120 at tick 0 and 90 at tick 960, tick 1000 gives 90.
                for (const model::TempoEvent& e : tempos)
                    if (e.tick <= tick) bpm = e.bpm;
                d.pending_dialog = TempoChangeDialog{at, bpm};
                return true;
            }
            // Any other command that asks for its own dialog gets the track rename, for the first
            // selected track that still exists.
            for (const std::uint64_t id : session.edit.selected_tracks)
                if (const model::Track* t = session.track_by_id(id)) {
                    d.pending_dialog = RenameTrackDialog{t->name, t->id};
                    return true;
                }
            return false;
        // open_command_dialog filters these two out before calling, so no dialog belongs to them
        // here.
        case Where::operations_window:
        case Where::nowhere: break;
    }
    return false;
}

NumberDialog number_dialog(std::string_view command, std::string_view title, std::string_view key,
                           std::string_view unit, double value) {
    return NumberDialog{std::string(command), std::string(title), std::string(key), std::string(unit), value};
}

std::string in_quotes(std::string_view name) { return fmt::format("\"{}\"", name); }

// Adds a plain s for every count but one: "1 clip", "3 clips". It suits only words with a regular
// plural.
std::string count_of(std::size_t n, std::string_view word) {
    return n == 1 ? fmt::format("1 {}", word) : fmt::format("{} {}s", n, word);
}

}  // namespace

std::string default_dialog_folder() {
    // A HOME that is set but empty is returned as it is, without trying USERPROFILE; save_as
    // therefore tests for an empty folder.
    if (auto home = environment_text("HOME")) return *home;
    if (auto profile = environment_text("USERPROFILE")) return *profile;
    return ".";
}

std::string dialog_title(const PendingDialog& dialog) {
    // Indexed by the variant's position, so a new alternative needs its entry at the same place.
    // The three empty entries belong to the path, number and save-changes dialogs, whose titles
    // are worked out below before the table is read.
    static constexpr std::array<std::string_view, 18> titles = {
        "New Tracks",    "New Session",  "Bounce Mix",      "Rename Track",   "Rename Clip",        "Clear",
        "",              "",             "Tempo Change (BPM)", "Fades",      "Strip Silence",      "Create Group",
        "Session Setup", "Score Setup",  "",                "Delete Silence", "Apply Effect Chain",
        "Audition Import Report"};
    if (const auto* p = std::get_if<PathDialog>(&dialog)) return p->title;
    if (const auto* n = std::get_if<NumberDialog>(&dialog)) return n->title;
    // The title depends on the command that waits behind the question: reverting has its own
    // wording.
    if (const auto* s = std::get_if<SaveChangesDialog>(&dialog))
        return s->guarded.name == "session.revert" ? "Revert to Saved" : "Unsaved Changes";
    return std::string(titles[dialog.index()]);
}

std::optional<std::string_view> pending_dialog_kind_id(const DialogState& dialogs) {
    // No dialog open gives nullopt rather than an empty id, so the two cannot be confused.
    if (!dialogs.pending_dialog) return std::nullopt;
    return dialog_kind_name(pending_dialog_kind(*dialogs.pending_dialog));
}

Json pending_dialog_record(const PendingDialog& dialog) {
    // One lambda per alternative and no catch-all, so a new dialog type fails to compile until it
    // has its record here.
    Json r = std::visit(
        Overloaded{
            [](const NewTracksDialog& d) {
                return Json{{"count", d.count}, {"format", d.format}, {"kind", d.kind},
                            {"timebase", d.timebase}, {"name", d.name}};
            },
            [](const NewSessionDialog& d) {
                return Json{{"name", d.name}, {"template", d.template_id}, {"sample_rate", d.sample_rate},
                            {"demo", d.demo}};
            },
            [](const BounceDialog& d) {
                // JSON has no form for NaN or infinity, which is why the floating-point fields
                // here go through finite_or_null.
                return Json{{"path", d.path},           {"format", d.format},
                            {"bit_depth", d.bit_depth}, {"loudness", d.loudness},
                            {"preset", d.preset},       {"target_lufs", base::finite_or_null(d.target_lufs)},
                            {"true_peak_ceiling", base::finite_or_null(d.true_peak_ceiling)},
                            {"normalize", d.normalize}};
            },
            [](const RenameTrackDialog& d) { return Json{{"name", d.name}, {"track", d.track}}; },
            [](const RenameClipDialog& d) { return Json{{"name", d.name}, {"clip", d.clip}}; },
            [](const ClearClipsDialog& d) {
                return Json{{"clips", d.clips}, {"sources", d.sources}, {"message", d.message}};
            },
            [](const PathDialog& d) {
                return Json{{"command", d.command}, {"title", d.title}, {"path", d.path}, {"key", d.key}};
            },
            [](const NumberDialog& d) {
                return Json{{"command", d.command}, {"title", d.title}, {"key", d.key}, {"unit", d.unit},
                            {"value", base::finite_or_null(d.value)}};
            },
            [](const TempoChangeDialog& d) { return Json{{"at", d.at}, {"bpm", base::finite_or_null(d.bpm)}}; },
            [](const FadesDialog& d) { return Json{{"shape", d.shape}}; },
            [](const StripSilenceDialog& d) {
                return Json{{"threshold_db", base::finite_or_null(d.threshold_db)},
                            {"min_length_ms", base::finite_or_null(d.min_length_ms)},
                            {"pad_before_ms", base::finite_or_null(d.pad_before_ms)},
                            {"pad_after_ms", base::finite_or_null(d.pad_after_ms)}};
            },
            [](const GroupDialog& d) {
                Json tracks = Json::array();
                // Every row is listed with its tick, unlike confirmed_command, which sends only
                // the ids of the ticked rows.
                for (const GroupTrackRow& t : d.tracks)
                    tracks.push_back(Json{{"name", t.name}, {"id", t.id}, {"selected", t.selected}});
                return Json{{"name", d.name}, {"tracks", std::move(tracks)}, {"edit", d.edit}, {"mix", d.mix}};
            },
            [](const SessionSetupDialog& d) { return Json{{"frame_rate", d.frame_rate}, {"bit_depth", d.bit_depth}}; },
            [](const ScoreSetupDialog& d) {
                return Json{{"title", d.title}, {"composer", d.composer}, {"bars_per_system", d.bars_per_system},
                            {"show_track_names", d.show_track_names}};
            },
            [](const SaveChangesDialog& d) { return Json{{"command", d.guarded.name}, {"args", d.guarded.args}}; },
            [](const DeleteSilenceDialog& d) {
                // The preview is reported only as present or absent, not with its contents.
                return Json{{"threshold_db", d.state.threshold_db}, {"min_silence_ms", d.state.min_silence_ms},
                            {"keep_pause_ms", d.state.keep_pause_ms}, {"margin_ms", d.state.margin_ms},
                            {"cut_all", d.state.cut_all}, {"preview", d.state.preview.has_value()}};
            },
            [](const ChainDialog& d) { return Json{{"chain", d.chain}}; },
            [](const ImportReportDialog&) { return Json::object(); },
        },
        dialog);
    r["kind"] = dialog_kind_name(pending_dialog_kind(dialog));
    r["title"] = dialog_title(dialog);
    return r;
}

// ---- confirming -----------------------------------------------------------------------

Json one_decimal(double value) {
    // NaN and infinity become JSON null. Other values are rounded to the nearest tenth: 14.26 is
    // scaled to 142.6, rounded to 143 and returned as 14.3.
    if (!std::isfinite(value)) return nullptr;
    return std::round(value * 10.0) / 10.0;
}

namespace {

// The ending a bounce of the format is written with.
std::string_view bounce_extension(std::string_view format) { return format == "aiff" ? std::string_view("aif") : format; }

}  // namespace

// Gives the path an ending that fits the format: "/a/take.wav" becomes "/a/take.flac" for flac,
// and "take" becomes "take.aif" for aiff.
std::string bounce_path_for_format(std::string_view path, std::string_view format) {
    const std::string_view extension = bounce_extension(format);
    // The extension lies in the last component after a full stop that is not its first character.
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    std::string_view stem = path;
    // A full stop in a folder name lies before name_start, and one at name_start begins a hidden
    // file's name; neither marks an ending. So "/my.songs/take" and ".take" keep their whole text
    // and get the ending added.
    if (dot != std::string_view::npos && dot > name_start) {
        // An ending of the format already ("take.aiff", "take.WAV") stays as it was written.
        if (bounce_format_of(path.substr(dot + 1)) == format) return std::string(path);
        // Any other ending is replaced, known or not: "take.old" becomes "take.wav" for wav.
        stem = path.substr(0, dot);
    }
    return fmt::format("{}.{}", stem, extension);
}

std::string_view bounce_format_of(std::string_view extension) {
    // Takes the ending without its full stop, in any case. An unknown one gives an empty view,
    // which callers read as "no bounce format". The results are views of literals, so they outlive
    // this local string.
    const std::string lower = base::ascii_lower(extension);
    if (lower == "wav" || lower == "wave" || lower == "bwf") return "wav";
    if (lower == "aif" || lower == "aiff") return "aiff";
    if (lower == "flac") return "flac";
    return {};
}

void take_chosen_path(PendingDialog& dialog, const std::string& chosen) {
    // Only the path and bounce dialogs have a path to take; for any other dialog the choice is
    // ignored.
    if (auto* field = std::get_if<PathDialog>(&dialog)) {
        const FileArgument file = file_argument(field->command, field->key);
        // A file to read or a folder is used exactly as chosen; only a file to be written has its
        // ending and confirmation worked out by take_saved_choice.
        if (file.chooser != FileChooser::save) {
            field->path = chosen;
            return;
        }
        SavedChoice taken = take_saved_choice(chosen, file.extension);
        field->path = std::move(taken.path);
        field->confirmed = std::move(taken.confirmed);
    } else if (auto* bounce = std::get_if<BounceDialog>(&dialog)) {
        // This is npos when the path has no full stop, so it may be used only after
        // has_file_extension has found an ending.
        const std::size_t dot = chosen.rfind('.');
        if (has_file_extension(chosen))
            if (const std::string_view format = bounce_format_of(std::string_view(chosen).substr(dot + 1)); !format.empty())
                bounce->format = std::string(format);
        // The format must be settled first, because the ending handed over comes from it. Choosing
        // "/a/mix.flac" while the format is wav switches the dialog to flac, and the path is then
        // taken with flac's ending.
        SavedChoice taken = take_saved_choice(chosen, bounce_extension(bounce->format));
        bounce->path = std::move(taken.path);
        bounce->confirmed = std::move(taken.confirmed);
    }
}

void add_range_settings_args(const RangeSettings& range, Json& args) {
    // Adds only what departs from the defaults. A range of "session" with rate 0 and no channels
    // adds a single "range" entry; "selection" adds nothing.
    if (range.range != "selection") args["range"] = range.range;
    if (range.sample_rate != 0) args["sample_rate"] = range.sample_rate;
    if (!range.channels.empty()) args["channels"] = range.channels;
}

std::optional<DialogCommand> confirmed_command(const PendingDialog& dialog, const RangeSettings& range) {
    using R = std::optional<DialogCommand>;
    // Reads only the dialog and the range settings, so nothing changes until the caller runs the
    // result. The path, save-changes, delete-silence, chain and import-report dialogs fall to the
    // generic lambda at the end and give nullopt; a newly added type would do the same without a
    // compile error.
    return std::visit(
        Overloaded{
            [](const NewTracksDialog& d) -> R {
                return DialogCommand{"track.new", Json{{"count", d.count}, {"format", d.format}, {"kind", d.kind},
                                                      {"timebase", d.timebase}, {"name", d.name}}};
            },
            [](const NewSessionDialog& d) -> R {
                // A named template comes first, then the demo flag, then the blank session, so the
                // flag has no effect once a template is chosen.
                const std::string t = !d.template_id.empty() ? d.template_id : d.demo ? "demo" : "blank";
                return DialogCommand{"session.new",
                                     Json{{"name", d.name}, {"sample_rate", d.sample_rate}, {"template", t}}};
            },
            [&](const BounceDialog& d) -> R {
                // The ending is brought into line with the format here, so a format changed after
                // the path was typed still gives a matching file name. Normalizing is sent as
                // false whenever a loudness choice is set, even if the dialog's flag is on.
                Json args{{"path", bounce_path_for_format(d.path, d.format)},
                          {"format", d.format},
                          {"bit_depth", d.bit_depth},
                          {"normalize", d.normalize && d.loudness.empty()}};
                add_range_settings_args(range, args);
                if (!d.preset.empty()) args["preset"] = d.preset;
                // The ceiling goes with every loudness choice, but the target level only with
                // "custom". Both are rounded to one decimal, so -1.04 is sent as -1.0.
                if (!d.loudness.empty()) {
                    args["loudness"] = d.loudness;
                    args["true_peak_ceiling"] = one_decimal(d.true_peak_ceiling);
                    if (d.loudness == "custom") args["target_lufs"] = one_decimal(d.target_lufs);
                }
                return DialogCommand{"file.bounce_mix", std::move(args)};
            },
            [](const RenameTrackDialog& d) -> R {
                return DialogCommand{"track.rename", Json{{"track", d.track}, {"name", d.name}}};
            },
            [](const RenameClipDialog& d) -> R {
                return DialogCommand{"clip.rename", Json{{"clip", d.clip}, {"name", d.name}}};
            },
            [](const ClearClipsDialog& d) -> R {
                // with_clips fits the question's wording, which says that clips using the removed
                // files go too.
                return DialogCommand{"clip.clear", Json{{"clips", d.clips}, {"sources", d.sources}, {"with_clips", true}}};
            },
            [](const NumberDialog& d) -> R {
                const Json value = base::finite_or_null(d.value);
                // Most keys name the argument directly, so a repeat of 2 sends {"count": 2.0}. The
                // shift's key is a marker for a nested argument: 1.5 sends {"by": {"seconds":
                // 1.5}}.
                Json args = d.key == "by_seconds" ? Json{{"by", {{"seconds", value}}}} : Json{{d.key, value}};
                return DialogCommand{d.command, std::move(args)};
            },
            [](const TempoChangeDialog& d) -> R {
                auto [name, ordered] = tempo_change_command(d.at, d.bpm);
                // The shared helper returns ordered_json, a different type from the arguments
                // here, so they are carried across as text.
                return DialogCommand{std::move(name), Json::parse(ordered.dump())};
            },
            [](const FadesDialog& d) -> R { return DialogCommand{"edit.fades_create", Json{{"shape", d.shape}}}; },
            [](const StripSilenceDialog& d) -> R {
                return DialogCommand{"edit.strip_silence", Json{{"threshold_db", base::finite_or_null(d.threshold_db)},
                                                               {"min_length_ms", base::finite_or_null(d.min_length_ms)},
                                                               {"pad_before_ms", base::finite_or_null(d.pad_before_ms)},
                                                               {"pad_after_ms", base::finite_or_null(d.pad_after_ms)}}};
            },
            [](const GroupDialog& d) -> R {
                // Ticked rows keep the order of the list; with none ticked an empty array is sent.
                std::vector<std::uint64_t> tracks;
                for (const GroupTrackRow& t : d.tracks)
                    if (t.selected) tracks.push_back(t.id);
                return DialogCommand{"track.group",
                                     Json{{"name", d.name}, {"edit", d.edit}, {"mix", d.mix}, {"tracks", tracks}}};
            },
            [](const SessionSetupDialog& d) -> R {
                return DialogCommand{"setup.session", Json{{"frame_rate", d.frame_rate}, {"bit_depth", d.bit_depth}}};
            },
            [](const ScoreSetupDialog& d) -> R {
                return DialogCommand{"file.score_setup",
                                     Json{{"title", d.title}, {"composer", d.composer},
                                          {"bars_per_system", d.bars_per_system},
                                          {"show_track_names", d.show_track_names}}};
            },
            [](const auto&) -> R { return std::nullopt; },
        },
        dialog);
}

// ---- the opener -------------------------------------------------------------------------

bool open_command_dialog(DialogState& d, const AppFacts& live, std::string_view command) {
    // Dropped before anything else, so a command queued by an earlier dialog is gone even when
    // this call opens nothing. The slot itself is left alone until a new dialog is ready: a false
    // return keeps whatever was in it.
    d.queued_command.reset();
    const std::string folder = default_dialog_folder();
    // Taken once, so the name, selection and tracks used below all come from the same snapshot.
    const engine::SessionSnapshot session = live.session();
    const std::string name = session->name;

    // For the commands with a fixed title. It returns true so that a branch can return its result
    // directly; confirmed starts empty until a path has been chosen.
    auto path_dialog = [&](std::string_view title, std::string path) {
        d.pending_dialog = PathDialog{std::string(command), std::string(title), std::move(path), "path", {}};
        return true;
    };
    // The parameter is the command the dialog will run, which can differ from the one asked for: a
    // plain save of a session without a path runs as session.save_as. With the folder /home/u and
    // the name Demo the field starts as /home/u/Demo/Demo.wlark.
    auto save_as = [&](std::string_view as) {
        // A folder per session; without a folder the name alone, in the
        // format Open and the Workspace take. An autosaved copy's work goes
        // back to the session it came from, unless the user names another.
        std::string path = folder.empty() ? name + ".wlark" : fmt::format("{}/{}/{}.wlark", folder, name, name);
        // A copy is excluded here, so its proposed path stays in the default folder even when the
        // session was recovered.
        if (const auto recovered = live.recovered_copy(); recovered && recovered->origin && as != "session.save_copy")
            path = base::utf8_lossy(recovered->origin->string());
        d.pending_dialog = PathDialog{std::string(as), "Save Session As", std::move(path), "path", {}};
        return true;
    };

    if (command == "track.new") {
        d.pending_dialog = NewTracksDialog{};
    } else if (command == "clip.clear") {
        // The only branch that asks about the current selection of clips and files; it gives false
        // when that selection names nothing in the session.
        return remove_from_clip_list_prompt(d.pending_dialog, *session, session->edit.selected_clips,
                                            session->edit.selected_sources);
    } else if (command == "edit.shift") {
        // The key must stay "by_seconds", since confirmed_command tests for it to build the nested
        // argument.
        d.pending_dialog = number_dialog(command, "Shift (seconds)", "by_seconds", "s", 1.0);
    } else if (command == "session.new") {
        d.pending_dialog = NewSessionDialog{};
    } else if (command == "edit.repeat") {
        d.pending_dialog = number_dialog(command, "Repeat", "count", "times", 2.0);
    } else if (command == "track.group") {
        GroupDialog g;
        // Numbered from the count of groups: with two groups the new one is proposed as "Group 3".
        g.name = fmt::format("Group {}", session->groups.size() + 1);
        const auto& selected = session->edit.selected_tracks;
        // All tracks are offered in session order, with the selected ones ticked at the start.
        for (const model::Track& t : session->tracks)
            g.tracks.push_back({t.name, t.id, std::ranges::find(selected, t.id) != selected.end()});
        d.pending_dialog = std::move(g);
    } else if (command == "clip.rename") {
        // Empty arguments leave the choice of clips to target_clips; only the first is renamed.
        // Without a target, or if its id cannot be found, no dialog opens.
        const std::vector<std::uint64_t> targets = engine::target_clips(*session, Json::object());
        if (targets.empty()) return false;
        const auto found = session->find_clip(targets.front());
        if (!found) return false;
        d.pending_dialog = RenameClipDialog{found->clip->name, found->clip->id};
    } else if (command == "session.open") {
        return path_dialog("Open File", folder);
    } else if (command == "session.save") {
        // A session that already has a path needs no question, so false tells the caller that
        // nothing was opened.
        if (live.session_path()) return false;
        return save_as("session.save_as");
    } else if (command == "setup.session") {
        d.pending_dialog = SessionSetupDialog{std::string(model::label(session->frame_rate)), "24"};
    } else if (command == "event.quantize") {
        d.pending_dialog = number_dialog(command, "Quantize strength", "strength", "%", 100.0);
    } else if (command == "file.bounce_mix") {
        const model::Range& sel = session->edit.selection;
        RangeSettings& r = d.range_settings;
        // Starts from fresh settings, so a rate or channels picked for an earlier bounce do not
        // carry over.
        r = RangeSettings{};
        r.has_selection = sel.start < sel.end;
        r.has_clips = !session->edit.selected_clips.empty();
        // An empty selection, such as start and end both at 0, makes the whole session the
        // starting range.
        r.range = r.has_selection ? "selection" : "session";
        r.session_rate = session->sample_rate;
        BounceDialog b;
        // The ending here is only a start; confirmed_command fits it to the format in use when the
        // dialog is confirmed.
        b.path = fmt::format("{}/{} Bounce.wav", folder, name);
        d.pending_dialog = std::move(b);
    } else if (command == "session.save_as" || command == "session.save_copy") {
        return save_as(command);
    } else if (command == "event.transpose") {
        d.pending_dialog = number_dialog(command, "Transpose", "semitones", "semitones", 12.0);
    } else if (command == "qel.chain_apply") {
        d.pending_dialog = ChainDialog{};
    } else if (command == "file.import_midi") {
        return path_dialog("Import MIDI", folder);
    } else if (command == "file.score_setup") {
        const engine::ScoreSettings s = engine::score_settings(*session);
        d.pending_dialog = ScoreSetupDialog{s.title, s.composer, s.bars_per_system, s.show_track_names};
    } else if (command == "file.import_audio") {
        return path_dialog("Import Audio", folder);
    } else if (command == "file.import_video") {
        return path_dialog("Import Video", folder);
    } else if (command == "edit.fades_create") {
        d.pending_dialog = FadesDialog{};
    } else if (command == "edit.strip_silence") {
        d.pending_dialog = StripSilenceDialog{};
    } else if (command == "qel.delete_silence") {
        DeleteSilenceDialog ds;
        // Set before the dialog is stored, so it opens with a preview already asked for.
        ds.state.preview_requested = true;
        d.pending_dialog = std::move(ds);
    } else if (const ValueQuestion* q = value_question(command); q && q->where != ValueQuestion::Where::nowhere &&
                                                                 q->where != ValueQuestion::Where::operations_window) {
        // Can still be false, for example when a track is to be renamed and none is selected.
        return open_question_dialog(d, *session, *q, folder);
    } else {
        // Also reached by value questions marked nowhere or operations_window, which get a dialog
        // only if the command has a path argument.
        return generic_path_dialog(d, command, folder, *session);
    }
    // Reached by the branches that have just filled the slot; those that may open nothing return
    // on their own.
    return true;
}

// ---- the clip list's removal question ------------------------------------------------------

std::string clip_list_removal_message(const model::Session& session, const std::vector<std::uint64_t>& clip_ids,
                                      const std::vector<std::uint64_t>& source_ids) {
    // A set, so that testing each clip on the timeline stays cheap and an id given twice counts
    // once.
    const std::unordered_set<std::uint64_t> removed(clip_ids.begin(), clip_ids.end());
    std::vector<const model::Clip*> clips;
    // Clips to be named or counted are looked for in each track's active playlist only; ids found
    // nowhere there are left out of the wording.
    for (const model::Track& t : session.tracks)
        if (const model::Playlist* p = t.active())
            for (const model::Clip& c : p->clips)
                if (removed.contains(c.id)) clips.push_back(&c);
    std::vector<const model::Source*> files;
    // Files follow the order of source_ids, and ids without a source in the session are skipped.
    for (std::uint64_t id : source_ids)
        for (const model::Source& s : session.sources)
            if (s.id == id) {
                files.push_back(&s);
                break;
            }
    const std::size_t a = clips.size();
    const std::size_t n = files.size();
    // The empty message is the signal that there is nothing to ask; remove_from_clip_list_prompt
    // tests for it.
    if (a + n == 0) return {};

    std::string phrase;
    // A single item is named and several are counted: one clip gives the clip "Kick", three give 3
    // clips. With both kinds only counts appear, as in "3 clips and 1 file".
    if (n == 0) phrase = a == 1 ? "the clip " + in_quotes(clips[0]->name) : fmt::format("{} clips", a);
    else if (a == 0) phrase = n == 1 ? "the file " + in_quotes(files[0]->name) : fmt::format("{} files", n);
    else phrase = fmt::format("{} and {}", count_of(a, "clip"), count_of(n, "file"));
    std::string message = translate(fmt::format("Remove {} from the session?", phrase));

    if (n > 0) {
        // Uses elsewhere on the timeline: any playlist, active or not, without the clips removed too.
        std::vector<std::size_t> uses(n, 0);
        for (const model::Track& t : session.tracks)
            for (const model::Playlist& p : t.playlists)
                for (const model::Clip& c : p.clips) {
                    // A clip that is being removed anyway must not be announced again as a use of
                    // the file.
                    if (removed.contains(c.id)) continue;
                    // Only audio content refers to a source file, so other clips cannot be a use.
                    const auto* audio = std::get_if<model::AudioContent>(&c.content);
                    if (!audio) continue;
                    // uses runs parallel to files, so index i means the same file in both.
                    for (std::size_t i = 0; i < n; ++i)
                        if (files[i]->id == audio->source) ++uses[i];
                }
        std::size_t used = 0, total = 0;
        const model::Source* one_used = nullptr;
        for (std::size_t i = 0; i < n; ++i) {
            total += uses[i];
            if (uses[i] > 0) {
                ++used;
                // Holds the last used file found; it is read only when used is 1, where it is the
                // only one.
                one_used = files[i];
            }
        }
        // Three files used 2, 0 and 1 times give used 2 and total 3: "2 of the files are used by 3
        // clips on the timeline, which are removed too." The wording names the file only when one
        // of several is used.
        if (used > 0) {
            const std::string on_timeline = total == 1 ? std::string("a clip on the timeline, which is removed too.")
                                                       : fmt::format("{} clips on the timeline, which are removed too.", total);
            std::string sentence;
            if (used == 1 && n == 1) sentence = fmt::format("It is used by {}", on_timeline);
            else if (used == 1) sentence = fmt::format("{} is used by {}", in_quotes(one_used->name), on_timeline);
            else if (used == n) sentence = fmt::format("They are used by {}", on_timeline);
            else sentence = fmt::format("{} of the files are used by {}", used, on_timeline);
            message += " " + translate(sentence);
        }
        // The promise that the files stay on disk covers the whole list, so one unsaved source is
        // enough to leave it out.
        const bool any_unsaved = std::ranges::any_of(files, [](const model::Source* s) { return s->unsaved; });
        if (!any_unsaved) message += " " + translate(n == 1 ? "The file stays on disk." : "The files stay on disk.");
    }
    return message;
}

bool remove_from_clip_list_prompt(std::optional<PendingDialog>& slot, const model::Session& session,
                                  std::vector<std::uint64_t> clips, std::vector<std::uint64_t> sources) {
    // Must come before the vectors are moved into the dialog below, because the message is built
    // from them. If it is empty, the slot keeps its earlier content.
    std::string message = clip_list_removal_message(session, clips, sources);
    if (message.empty()) return false;
    slot = ClearClipsDialog{std::move(clips), std::move(sources), std::move(message)};
    return true;
}

std::string_view dialog_kind_name(DialogKind kind) {
    // Indexed by the enumerator's value, so the order must follow DialogKind and each new kind
    // needs its own entry; the lookup has no range check.
    static constexpr std::string_view names[] = {
        "new_tracks", "new_session", "bounce", "rename_track", "rename_clip", "clear_clips",
        "path", "number", "tempo_change", "fades", "strip_silence", "group",
        "session", "score_setup", "save_changes", "delete_silence", "chain", "import_report",
    };
    return names[static_cast<std::size_t>(kind)];
}

std::string_view dialog_kind_name(WaveformDialogKind kind) {
    // Depends on the order of WaveformDialogKind in the same way, also without a range check.
    static constexpr std::string_view names[] = {
        "new_audio_file", "save_audio_file", "close_audio_file", "unsaved_audio_files", "insert_silence",
        "waveform_level",
    };
    return names[static_cast<std::size_t>(kind)];
}

std::pair<std::string, nlohmann::ordered_json> tempo_change_command(std::int64_t at, double bpm) {
    // ordered_json keeps the keys as inserted, so bpm is written before at. A tempo that is NaN or
    // infinite is sent as null, since JSON cannot hold it.
    nlohmann::ordered_json args = nlohmann::ordered_json::object();
    args["bpm"] = std::isfinite(bpm) ? nlohmann::ordered_json(bpm) : nlohmann::ordered_json(nullptr);
    args["at"] = at;
    return {"event.tempo", std::move(args)};
}

}  // namespace wavelark::desktop_ui
