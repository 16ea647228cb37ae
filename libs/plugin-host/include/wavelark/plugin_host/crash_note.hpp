#pragma once
// A plug-in that passes the scan can still end the program when it is
// created or activated, and a session using it would end every run that
// opens it. So each such call is noted in a small file in the settings
// folder, written and flushed before the call and removed after it returns.
// A note found at the next start names the plug-in that ended the last run:
// it is held back (never created again) until the user rescans.
//
// Calls that overlap on several threads share the note, which lists every
// plug-in in a call; a crash then holds them all back.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wavelark::plugin_host {

inline constexpr std::string_view crash_note_file = "plugin-call.note";
inline constexpr std::string_view held_plugins_file = "plugins-held.txt";

// At start: the folder the notes live in (none: nothing is noted). A note
// left behind moves its plug-ins to the held list, kept in the same folder.
void set_crash_note_folder(std::optional<std::filesystem::path> folder);

// The plug-ins that a note left behind at this start named.
std::vector<std::string> plugins_that_ended_last_run();
// Every plug-in held back, from this start and earlier ones.
std::vector<std::string> held_plugins();
bool plugin_is_held(std::string_view plugin_id);
// The user rescanned: every plug-in may be created again.
void release_held_plugins();

// Notes a call into the plug-in for as long as it lives.
class PluginCallNote {
public:
    explicit PluginCallNote(std::string_view plugin_id);
    PluginCallNote(const PluginCallNote&) = delete;
    PluginCallNote& operator=(const PluginCallNote&) = delete;
    ~PluginCallNote();

private:
    std::string id_;
};

}  // namespace wavelark::plugin_host
