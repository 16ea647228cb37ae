/*
 * Maps file paths to the commands that open them and connects the interface's file choosers to a
 * dialog backend. Opening a document picks a command by the path's ending and then runs it through
 * the route that command needs. For choosers, a request is built with filters and a starting
 * place, the backend returns a ticket, and polling that ticket later yields the answer. The
 * remaining functions translate between requests, yad's arguments and the quoted paths it prints.
 */
#include "wavelark/shell/documents.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/shell/startup.hpp"

namespace wavelark::shell {
namespace {

using desktop_ui::UiApp;

// The endings have to be given in lower case with their dot, because the name arrives already
// lowered.
bool ends_with_any(std::string_view lower, std::initializer_list<std::string_view> endings) {
    for (std::string_view e : endings)
        if (lower.ends_with(e)) return true;
    return false;
}

std::vector<std::string> with_audio(std::vector<std::string> head) {
    const auto& audio = audio_extensions();
    head.insert(head.end(), audio.begin(), audio.end());
    return head;
}

}  // namespace

// The ending is compared without regard to ASCII case, but the command receives the path exactly
// as given. "/a/Take.WAV" dropped while no waveform is active becomes file.import_audio at the
// selection start; with an active waveform, or when not dropped, it becomes waveform.open. Unknown
// endings are treated as audio too.
DocumentCommand document_command(const UiApp& app, std::string_view path, bool dropped) {
    const std::string lower = base::ascii_lower(path);
    Json args{{"path", std::string(path)}};
    if (ends_with_any(lower, {".wlark", ".sesx"})) return {"session.open", std::move(args)};
    if (ends_with_any(lower, {".mid", ".midi", ".smf"})) return {"file.import_midi", std::move(args)};
    if (dropped && !app.engine.waveform.active_id) {
        args["at"] = app.engine.session()->edit.selection.start;
        return {"file.import_audio", std::move(args)};
    }
    return {"waveform.open", std::move(args)};
}

// A failure is written to the log and not returned, so callers can't tell whether the document
// opened.
void open_document(UiApp& app, std::string_view path, bool dropped) {
    DocumentCommand c = document_command(app, path, dropped);
    desktop_ui::UiResult result;
    if (c.command == "session.open") {
        result = desktop_ui::run_guarded_command(app, c.command, std::move(c.args));
    } else if (c.command == "file.import_midi") {
        // The arguments are copied into the first call, since they are still needed when the
        // waveform side does not take the command.
        if (auto routed = desktop_ui::route_waveform_command(app, c.command, c.args)) result = std::move(*routed);
        else result = app.run_command(c.command, std::move(c.args));
    } else {
        result = desktop_ui::run_ui_command(app, c.command, std::move(c.args));
    }
    if (!result) base::log_warn(log_target, "{}: {}", path, result.error());
}

// Lower case and without dots, the form the filters expect. The list is built once and lives as
// long as the program, so the returned reference stays good.
const std::vector<std::string>& audio_extensions() {
    static const std::vector<std::string> list = {"wav", "wave", "bwf", "aif", "aiff", "aifc", "flac", "mp3",
                                                  "ogg", "oga",  "m4a", "aac", "mp4",  "caf",  "mkv",  "webm"};
    return list;
}

std::vector<FileFilter> open_file_filters(std::string_view command) {
    if (command == "session.open")
        return {{"Supported Files", with_audio({"wlark", "sesx"})},
                {"Tovrin Audio / Adobe Audition", {"wlark", "sesx"}},
                {"Audio", audio_extensions()}};
    if (command == "file.import_sesx") return {{"Adobe Audition Session", {"sesx"}}};
    if (command == "file.import_midi") return {{"MIDI", {"mid", "midi", "smf"}}};
    if (command == "file.import_video") return {{"Movies", {"mp4", "mov", "m4v", "qt"}}};
    if (command == "waveform.open") return {{"Audio", {"wav", "wave", "flac", "mp3", "aif", "aiff", "ogg", "m4a"}}};
    // Files the program wrote itself, read back as the kinds they were written as.
    if (command == "track.load_preset") return {save_file_filter("x.json")};
    // Just the ending of this name matters, but it needs a character before the dot: a bare
    // ".wlgrp" would be read as a hidden name and get the session filter.
    if (command == "file.import_clip_groups") return {save_file_filter("x.wlgrp")};
    // No entry in the table of written kinds lists this ending, so the lookup falls through to its
    // session default.
    if (command == "file.import_session_data") return {save_file_filter("x.wlark")};
    return {{"Audio", audio_extensions()}, {"Adobe Audition Session", {"sesx"}}};
}

// Keeps what follows the last slash of either kind, so "takes\mix.wav" gives "mix.wav". A path
// ending in a slash has no name and gives nothing, as does "..".
std::optional<std::string> suggested_file_name(std::string_view suggested) {
    const auto slash = suggested.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
    if (name.empty() || name == "..") return std::nullopt;
    return std::string(name);
}

// "take.2.WAV" is matched by its last ending and gets the WAV filter. A name with no ending, an
// unknown one, or no name at all gets the session filter.
FileFilter save_file_filter(std::string_view suggested) {
    // The kinds of file the program writes, by their ending.
    static const FileFilter written[] = {
        {"WAV Audio", {"wav"}},          {"AIFF Audio", {"aif", "aiff"}}, {"FLAC Audio", {"flac"}},
        {"MIDI", {"mid", "midi"}},       {"MusicXML", {"musicxml"}},      {"SVG Image", {"svg"}},
        {"Text", {"txt"}},               {"Clip Group", {"wlgrp"}},       {"Track Preset", {"json"}},
    };
    const auto name = suggested_file_name(suggested);
    if (name) {
        // A dot in first position starts a hidden name, not an extension.
        const auto dot = name->rfind('.');
        if (dot != std::string::npos && dot > 0)
            for (const FileFilter& f : written)
                for (const std::string& e : f.extensions)
                    if (base::eq_ignore_ascii_case(name->substr(dot + 1), e)) return f;
    }
    return {"Tovrin Audio Session", {"wlark"}};
}

// Finds the closest existing folder above a suggested path: for "/music/new/mix.wav" with no "new"
// folder yet, it is "/music". A relative path or one that is not valid UTF-8 gives an empty
// string, which leaves the chooser's starting folder unset.
std::string nearest_folder(std::string_view suggested) {
    if (!suggested.starts_with('/') || !base::is_valid_utf8(suggested)) return {};
    std::error_code ec;
    for (std::filesystem::path p = std::filesystem::path(std::string(suggested)).parent_path(); !p.empty();
         p = p.parent_path()) {
        // With the error code passed in, a folder that can't be examined counts as missing and the
        // walk goes on upward instead of throwing.
        if (std::filesystem::is_directory(p, ec)) return p.string();
        // The parent of the root is the root itself, so without this stop the loop could run
        // forever.
        if (p == p.root_path()) break;
    }
    return {};
}

// The answer is worked out at once and stored under a new ticket, so the first poll already finds
// it.
std::optional<std::uint64_t> AnsweringDialogBackend::open(const DialogRequest& request) {
    answers_[++last_] = DialogAnswer{answer(request)};
    return last_;
}

// An answer is handed out once. Polling the same ticket again, or an unknown one, looks the same
// as a chooser that is still open.
std::optional<DialogAnswer> AnsweringDialogBackend::poll(std::uint64_t ticket) {
    const auto it = answers_.find(ticket);
    if (it == answers_.end()) return std::nullopt;
    DialogAnswer a = std::move(it->second);
    answers_.erase(it);
    return a;
}

desktop_ui::FileDialogs make_file_dialogs(std::shared_ptr<DialogBackend> backend) {
    desktop_ui::FileDialogs d;
    // Without a backend the callbacks stay unset, so whoever uses them has to check first.
    if (!backend) return d;
    // The interface keeps one chooser open at a time: its ticket lives here.
    auto ticket = std::make_shared<std::optional<std::uint64_t>>();
    // The callbacks below hold copies of this function, yet all share the one ticket and keep the
    // backend alive through their shared pointers.
    const auto open = [backend, ticket](const DialogRequest& r) {
        // A second chooser is refused until poll has collected the first one's answer. If the
        // backend fails to open one, the ticket stays empty and the next attempt is free to try.
        if (*ticket) return false;
        *ticket = backend->open(r);
        return ticket->has_value();
    };
    d.open_file = [open](std::string_view command) {
        return open(DialogRequest{DialogRequest::Kind::open_file, "Open", open_file_filters(command), {}, {}});
    };
    d.choose_folder = [open](std::string_view current) {
        DialogRequest r{DialogRequest::Kind::folder, "Choose Folder", {}, {}, {}};
        // A folder that is not valid UTF-8 is dropped, and the chooser then opens without a
        // starting place.
        if (!current.empty() && base::is_valid_utf8(current)) r.start = std::string(current);
        return open(r);
    };
    d.save_file = [open](std::string_view suggested) {
        DialogRequest r{DialogRequest::Kind::save_file, "Save", {save_file_filter(suggested)}, {}, {}};
        if (auto name = suggested_file_name(suggested); name && base::is_valid_utf8(*name)) r.start = *name;
        // Name and folder are worked out separately: "/music/" has no name but still starts the
        // chooser in /music, if that folder exists.
        r.folder = nearest_folder(suggested);
        return open(r);
    };
    // An empty result means there is nothing to report yet, either because no chooser is open or
    // because it is still running. An answer without a path means the chooser ended without a
    // usable choice, and its flag tells an unreadable answer from a plain cancel.
    d.poll = [backend, ticket]() -> std::optional<desktop_ui::ChooserAnswer> {
        if (!*ticket) return std::nullopt;
        std::optional<DialogAnswer> a = backend->poll(**ticket);
        if (!a) return std::nullopt;
        // Cleared as soon as an answer arrives, whatever it says; otherwise no further chooser
        // could be opened.
        ticket->reset();
        if (a->unreadable) base::log_warn(log_target, "file dialog: the chooser's answer could not be read");
        if (!a->text) return desktop_ui::ChooserAnswer{std::nullopt, a->unreadable};
        return desktop_ui::ChooserAnswer{std::filesystem::path(*a->text)};
    };
    return d;
}

// Takes apart the NUL-joined paths of a multiple choice. NUL works as the separator because a
// POSIX path can't contain it.
std::vector<std::string> split_dialog_paths(std::string_view answer) {
    std::vector<std::string> paths;
    std::size_t begin = 0;
    // Running up to and including the size keeps the last piece even when it is empty, so an empty
    // answer gives one empty path and not an empty list.
    while (begin <= answer.size()) {
        std::size_t end = answer.find('\0', begin);
        if (end == std::string_view::npos) end = answer.size();
        paths.emplace_back(answer.substr(begin, end - begin));
        begin = end + 1;
    }
    return paths;
}

// Reads shell-style quoted paths, one per line. The whole answer is refused if any part departs
// from that form, so a damaged answer never yields some of its paths. A line break inside the
// quotes belongs to the name.
std::optional<std::vector<std::string>> read_quoted_paths(std::string_view answer) {
    // The closing line feed shows that the output is complete; an answer cut off before it is
    // rejected.
    if (!answer.ends_with('\n')) return std::nullopt;
    answer.remove_suffix(1);
    std::vector<std::string> paths;
    std::size_t at = 0;
    for (;;) {
        // One path: quoted runs, each escaped quote between two of them.
        if (at >= answer.size() || answer[at] != '\'') return std::nullopt;
        std::string path;
        for (;;) {
            const std::size_t close = answer.find('\'', at + 1);
            if (close == std::string_view::npos) return std::nullopt;
            path.append(answer.substr(at + 1, close - at - 1));
            at = close + 1;
            // A quote in a name is written by closing the run, adding an escaped quote and opening
            // a new run. 'it'\''s' reads "it" up to index 3, finds the escape at 4, adds the
            // quote, then reads "s", giving it's.
            if (answer.substr(at, 3) != "\\''") break;
            path.push_back('\'');
            // Moves past the backslash and the escaped quote, leaving the position on the next
            // run's opening quote, where the search above expects it.
            at += 2;
        }
        paths.push_back(std::move(path));
        if (at == answer.size()) return paths;
        // After a closing quote, just the end or a line feed may follow, and a line feed has to
        // lead to another quoted path.
        if (answer[at] != '\n') return std::nullopt;
        ++at;
    }
}

// Builds the argument list with the program's name first, as the spawn call needs it. The quoted
// output requested here is the form read_quoted_paths understands.
std::vector<std::string> yad_arguments(const DialogRequest& request) {
    static constexpr std::string_view overwrite_question = "This file already exists. Do you want to replace it?";
    // Quoted, a path comes back whole whatever its name holds (a newline, a
    // separator, a quote).
    std::vector<std::string> args = {"yad", "--file", fmt::format("--title={}", desktop_ui::translate(request.title)), "--width=900",
                                     "--height=600", "--quoted-output"};
    switch (request.kind) {
        case DialogRequest::Kind::open_file: break;
        case DialogRequest::Kind::open_files:
            args.push_back("--multiple");
            // The line feed has to match the separator that read_quoted_paths expects between
            // paths.
            args.push_back("--separator=\n");
            break;
        case DialogRequest::Kind::folder:
            args.push_back("--directory");
            if (!request.start.empty()) {
                std::string start = request.start;
                // The trailing slash marks the name as a folder to start in, not as an entry
                // inside its parent.
                if (!start.ends_with('/')) start.push_back('/');
                args.push_back(fmt::format("--filename={}", start));
            }
            break;
        // Folder and name are joined with a slash, and the root is written as empty first, so "/"
        // and "mix.wav" give "/mix.wav" without a doubled slash. With no folder, the bare name is
        // passed.
        case DialogRequest::Kind::save_file:
            args.push_back("--save");
            // The chooser asks before it answers a file that is there, in
            // the interface's words: the dialog that waits for it does not
            // ask again.
            args.push_back(fmt::format("--confirm-overwrite={}", desktop_ui::translate(overwrite_question)));
            // An absolute name starts the chooser in its folder.
            if (!request.folder.empty())
                args.push_back(fmt::format("--filename={}/{}", request.folder == "/" ? "" : request.folder,
                                           request.start));
            else if (!request.start.empty())
                args.push_back(fmt::format("--filename={}", request.start));
            break;
    }
    // Each filter becomes a translated name and a list of patterns: extensions mid, midi and smf
    // give "*.mid *.midi *.smf" after the bar. A folder request made above carries no filters, so
    // nothing is added for it.
    for (const FileFilter& f : request.filters) {
        std::string patterns;
        for (const std::string& e : f.extensions) {
            if (!patterns.empty()) patterns.push_back(' ');
            patterns += "*." + e;
        }
        args.push_back(fmt::format("--file-filter={} | {}", desktop_ui::translate(f.name), patterns));
    }
    return args;
}

}  // namespace wavelark::shell
