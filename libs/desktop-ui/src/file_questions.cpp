/*
 * Works out how a command's file arguments are asked for: which chooser fits, which ending a saved
 * file gets and whether replacing something needs a question. The answers come from words found in
 * the command's catalogue entry. file_argument is the base for written_file and asks_to_replace,
 * which leave files of the `wlark` kind to the engine's own rules.
 */
#include "wavelark/desktop_ui/file_questions.hpp"

#include <array>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/session_io.hpp"

namespace wavelark::desktop_ui {

namespace fs = std::filesystem;

namespace {

// The kinds of file commands write, by the word their row names them with,
// first match first: "Session Info as Text" is text, "MIDI tracks as
// MusicXML" MusicXML.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> written_kinds = {{
    {"MusicXML", "musicxml"},
    {".wlgrp", "wlgrp"},
    {"SVG", "svg"},
    {"JSON", "json"},
    {"Text", "txt"},
    {"MIDI", "mid"},
    {"Session", "wlark"},
    {"Template", "wlark"},
    {"wav", "wav"},
    {"Audio", "wav"},
}};

constexpr std::array<std::string_view, 5> writing_verbs = {"save", "export", "bounce", "print", "send"};

// Takes the part after the first dot and compares each word between underscores: `a.save_as` gives
// `save` and `as`, and `save` matches. Whole words are compared, so `resend` does not count as
// `send`. A name without a dot gives false.
bool verb_writes(std::string_view name) {
    const std::size_t dot = name.find('.');
    std::string_view verb = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    while (!verb.empty()) {
        const std::size_t cut = verb.find('_');
        const std::string_view word = verb.substr(0, cut);
        for (std::string_view v : writing_verbs)
            if (word == v) return true;
        if (cut == std::string_view::npos) break;
        verb.remove_prefix(cut + 1);
    }
    return false;
}

std::string_view written_extension(const engine::CommandSpec& spec) {
    // The outer loop runs over the kinds, so an earlier kind named in the arguments wins over a
    // later one named in the title.
    for (const auto& [word, extension] : written_kinds)
        if (spec.title.find(word) != std::string_view::npos || spec.args.find(word) != std::string_view::npos)
            return extension;
    return {};
}

bool something_there(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // something there. A path that cannot be examined counts as absent.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

bool writes_file(std::string_view command) {
    const engine::CommandSpec* spec = engine::find_command(command);
    if (!spec) return false;
    return verb_writes(spec->name) || spec->args.find("writes") != std::string_view::npos;
}

FileArgument file_argument(std::string_view command, std::string_view key) {
    const engine::CommandSpec* spec = engine::find_command(command);
    if (!spec) return {};
    if (key == "dir") return {FileChooser::folder, {}, false};
    if (key != "path") return {};
    if (!writes_file(command)) return {FileChooser::open, {}, false};
    return {FileChooser::save, written_extension(*spec), spec->args.find("replace?") != std::string_view::npos};
}

bool has_file_extension(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // The dot needs text on both sides within the last component. `.hidden`, `take.` and
    // `my.songs/take` have no ending, while `take.1` has one and is given no other.
    return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
}

std::string with_file_extension(std::string_view path, std::string_view extension) {
    if (extension.empty() || path.empty() || path.ends_with('/') || has_file_extension(path)) return std::string(path);
    return fmt::format("{}.{}", path, extension);
}

fs::path written_file(std::string_view command, std::string_view path) {
    // The session commands give a name without an ending theirs.
    if (file_argument(command, "path").extension == "wlark")
        return engine::session_path_with_extension(fs::path(std::string(path)));
    return fs::path(std::string(path));
}

SavedChoice take_saved_choice(std::string_view chosen, std::string_view extension) {
    const std::string text(chosen);
    // The second value repeats the path only if something already stood at exactly that place.
    // Otherwise it stays empty, since adding the ending may lead to a different file.
    if (something_there(fs::path(text))) return {text, text};
    return {with_file_extension(chosen, extension), {}};
}

bool asks_to_replace(const std::optional<fs::path>& session_path, std::string_view command, const fs::path& target,
                     std::string_view confirmed) {
    // Covers only the very path that was confirmed; if the target differs, the checks below still
    // run.
    if (!confirmed.empty() && fs::path(std::string(confirmed)) == target) return false;
    if (file_argument(command, "path").extension == "wlark")
        return engine::save_needs_replace(session_path, command, target);
    std::error_code ec;
    // is_directory follows links and gives false on an error, so a dangling link still leads to
    // the question.
    return something_there(target) && !fs::is_directory(target, ec);
}

std::string proposed_save_name(std::string_view field, std::string_view extension) {
    // With the ending `wav`, an empty field gives `Untitled.wav` and `Mixes/` gives
    // `Mixes/Untitled.wav`.
    if (field.empty() || field.ends_with('/')) return with_file_extension(fmt::format("{}Untitled", field), extension);
    return with_file_extension(field, extension);
}

std::string replace_question(const fs::path& target) {
    return translate(
        fmt::format("\u201C{}\u201D already exists. Do you want to replace it?", target.filename().string()));
}

}  // namespace wavelark::desktop_ui
