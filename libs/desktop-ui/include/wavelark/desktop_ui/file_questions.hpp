#pragma once
// How the interface asks for a command's file: which chooser its path takes
// (a file the command reads, one it writes, a folder), the ending a written
// file gets, and the one replace rule of every field that names a file to
// write. All of it is read from the command's catalogue row, so the menus,
// the command search, the keys and the dialogs decide alike.
//
// Replacing is asked once: the Save chooser asks for the file it answers
// when that file is there (yad's --confirm-overwrite), and a field asks only
// for a file the chooser did not ask about (a name typed, or completed with
// the ending the command gives it).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wavelark::desktop_ui {

enum class FileChooser : std::uint8_t { none, open, save, folder };

struct FileArgument {
    FileChooser chooser = FileChooser::none;
    // The ending (without its dot) of a file the command writes, from the
    // kind its title or help names ("Session", "MIDI", "JSON", ".wlgrp");
    // empty when they name none.
    std::string_view extension;
    // The command takes `replace: true` to write over a file that is there.
    bool takes_replace = false;
};

// Whether the command writes the file its path names: its verb says so
// (save, export, bounce, print, send) or its help does ("writes").
bool writes_file(std::string_view command);
// The chooser of the field `key` of `command`: the folder chooser for "dir",
// the Save chooser for "path" of a command that writes it, the Open chooser
// for "path" of any other; none for other keys and unknown commands.
FileArgument file_argument(std::string_view command, std::string_view key);

// Whether a file name has an ending: text after its last full stop, which
// is not the name's first character.
bool has_file_extension(std::string_view path);
// The path with ".{extension}" added when its file name has no ending (and
// the extension is known); unchanged otherwise.
std::string with_file_extension(std::string_view path, std::string_view extension);

// The file that `command` writes for the path text: a session's path
// completed as the engine completes it, any other as given.
std::filesystem::path written_file(std::string_view command, std::string_view path);

// A Save chooser's answer as a field takes it: the name completed with the
// field's ending when nothing is there under the name chosen, and the file
// whose replacing the chooser confirmed (the answer itself, when it is
// there; empty otherwise).
struct SavedChoice {
    std::string path;
    std::string confirmed;
};
SavedChoice take_saved_choice(std::string_view chosen, std::string_view extension);

// Whether writing `target` for `command` asks first: something other than a
// folder is there, the chooser did not confirm this very file, and (for a
// session) it is not the session's own file.
bool asks_to_replace(const std::optional<std::filesystem::path>& session_path, std::string_view command,
                     const std::filesystem::path& target, std::string_view confirmed);

// The name a Save chooser proposes for a field's text: the text with the
// ending when it has none, "Untitled" with it for a folder alone.
std::string proposed_save_name(std::string_view field, std::string_view extension);

// The question over a file that is there, in the interface's language.
std::string replace_question(const std::filesystem::path& target);

}  // namespace wavelark::desktop_ui
