#pragma once
// Windows path texts as the installer sees them, read on any platform: the
// prefix (drive, share, the extended-length forms "\\?\C:" and
// "\\?\UNC\server\share", other extended-length and device paths), whether
// the text is absolute, and the plain form the Windows Installer accepts.

#include <string>
#include <string_view>
#include <vector>

#include "wavelark/qel_native_update/error.hpp"

namespace wavelark::qel_native_update {

enum class WindowsPrefix { None, Disk, Share, ExtendedDisk, ExtendedShare, Extended, Device };

struct WindowsPath {
    WindowsPrefix prefix = WindowsPrefix::None;
    std::string drive;   // "C:" for both disk forms
    std::string server;  // both share forms
    std::string share;
    bool has_root = false;
    // The names after the prefix and root, in order; empty ones dropped.
    std::vector<std::string> components;
};

WindowsPath parse_windows_path(std::string_view text);

// A prefix with a root, or any extended-length or device prefix.
bool is_absolute_windows_path(std::string_view text);

// The installer's form of an absolute path: a drive or share path
// unchanged, an extended-length drive or share path rebuilt without the
// marker, anything else refused.
UpdateResult<std::string> installer_path_text(std::string_view text);

// "<system root>\System32\…" for a Windows root text; used where the root
// is not a path of this platform.
std::string join_windows_path(std::string_view root, std::initializer_list<std::string_view> names);

}  // namespace wavelark::qel_native_update
