/*
 * Takes Windows paths apart by text alone, so it works the same on any system and never looks at
 * the disk. parse_windows_path eats `rest` from the front: first the prefix, then the root
 * separator, then the names. The absolute path test and the rewriting for Windows Installer both
 * judge by the prefix and root flag it returns.
 */
#include "wavelark/qel_native_update/windows_path.hpp"

namespace wavelark::qel_native_update {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The next name up to a separator; extended-length paths know only '\'.
std::string_view take_name(std::string_view& rest, bool extended) {
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != '\\' && (extended || rest[end] != '/')) ++end;
    // The separator itself stays in `rest`, and the name may be empty.
    const std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end);
    return name;
}

// Takes one separator at most and reports whether there was one.
bool take_separator(std::string_view& rest, bool extended) {
    if (!rest.empty() && (rest[0] == '\\' || (!extended && rest[0] == '/'))) {
        rest.remove_prefix(1);
        return true;
    }
    return false;
}

}  // namespace

WindowsPath parse_windows_path(std::string_view text) {
    WindowsPath p;
    std::string_view rest = text;
    bool extended = false;
    auto is_sep = [](char c) { return c == '\\' || c == '/'; };
    // The `\\?\` and `\\.\` forms must be tried before the plain share, which would also match
    // their two leading backslashes and take "?" or "." for a server.
    if (rest.starts_with("\\\\?\\")) {
        extended = true;
        rest.remove_prefix(4);
        if (rest.starts_with("UNC\\")) {
            rest.remove_prefix(4);
            p.prefix = WindowsPrefix::ExtendedShare;
            // From `\\?\UNC\srv\data\a.msi` this takes "srv", then "data", and leaves `\a.msi` for
            // the components.
            p.server = take_name(rest, true);
            take_separator(rest, true);
            p.share = take_name(rest, true);
        } else if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
            p.prefix = WindowsPrefix::ExtendedDisk;
            p.drive = std::string(rest.substr(0, 2));
            rest.remove_prefix(2);
        } else {
            p.prefix = WindowsPrefix::Extended;
            (void)take_name(rest, true);
        }
        p.has_root = true;
    } else if (rest.starts_with("\\\\.\\")) {
        rest.remove_prefix(4);
        p.prefix = WindowsPrefix::Device;
        (void)take_name(rest, false);
        p.has_root = true;
    } else if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
        rest.remove_prefix(2);
        p.prefix = WindowsPrefix::Share;
        p.server = take_name(rest, false);
        take_separator(rest, false);
        p.share = take_name(rest, false);
        p.has_root = true;
    } else if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
        // No root yet: `C:\a.msi` gets it from the separator below, while `C:a.msi` stays without
        // one because it depends on the drive's current folder.
        p.prefix = WindowsPrefix::Disk;
        p.drive = std::string(rest.substr(0, 2));
        rest.remove_prefix(2);
    }
    if (take_separator(rest, extended)) p.has_root = true;
    while (!rest.empty()) {
        const std::string_view name = take_name(rest, extended);
        // Doubled separators yield empty names, which are dropped; "." and ".." are kept for the
        // caller to judge. Each round removes a name or a separator, so the loop ends.
        if (!name.empty()) p.components.emplace_back(name);
        take_separator(rest, extended);
    }
    return p;
}

bool is_absolute_windows_path(std::string_view text) {
    const WindowsPath p = parse_windows_path(text);
    // Both halves are needed: `\a` has a root but no drive, `C:a` a drive but no root.
    return p.prefix != WindowsPrefix::None && p.has_root;
}

UpdateResult<std::string> installer_path_text(std::string_view text) {
    const WindowsPath p = parse_windows_path(text);
    if (p.prefix == WindowsPrefix::None || !p.has_root) {
        if (p.prefix == WindowsPrefix::None && p.has_root) return update_failure("Unsupported Windows Installer path");
        return update_failure("Windows Installer requires an absolute path");
    }
    std::string out;
    switch (p.prefix) {
        case WindowsPrefix::Disk:
        // Ordinary paths go back exactly as given, with their slashes and dots, not rebuilt from
        // the components.
        case WindowsPrefix::Share: return std::string(text);
        // Drops the extended prefix: `\\?\C:\a\b.msi` becomes `C:\a\b.msi`.
        case WindowsPrefix::ExtendedDisk: out = p.drive + "\\"; break;
        case WindowsPrefix::ExtendedShare: out = "\\\\" + p.server + "\\" + p.share + "\\"; break;
        default: return update_failure("Unsupported Windows Installer path namespace");
    }
    for (std::size_t i = 0; i < p.components.size(); ++i) {
        const std::string& c = p.components[i];
        // Extended-length paths take these as literal names, ordinary paths resolve them, so
        // removing the prefix could make the text mean another file.
        if (c == "." || c == "..") return update_failure("Ambiguous Windows Installer path component");
        if (i > 0) out += '\\';
        out += c;
    }
    return out;
}

std::string join_windows_path(std::string_view root, std::initializer_list<std::string_view> names) {
    std::string out(root);
    for (std::string_view n : names) {
        // Avoids a doubled separator after a root like `C:\` and a leading one when the root is
        // empty.
        if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
        out += n;
    }
    return out;
}

}  // namespace wavelark::qel_native_update
