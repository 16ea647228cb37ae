#pragma once
// A temporary folder for the crash notes of one test, unset and removed at
// its end.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "wavelark/base/files.hpp"
#include "wavelark/plugin_host/crash_note.hpp"

namespace wavelark::plugin_host::test {

struct NoteFolder {
    std::filesystem::path path;
    NoteFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "plugin-note-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    NoteFolder(const NoteFolder&) = delete;
    NoteFolder& operator=(const NoteFolder&) = delete;
    ~NoteFolder() {
        set_crash_note_folder(std::nullopt);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string text(std::string_view name) const {
        auto t = base::read_file_text(path / name);
        return t ? *t : std::string("<none>");
    }
};

}  // namespace wavelark::plugin_host::test
