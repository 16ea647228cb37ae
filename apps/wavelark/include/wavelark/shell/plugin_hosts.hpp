#pragma once
// The hosted plug-in formats, installed in the mixer's host registry at
// start-up, before anything can create a plug-in.

#include <filesystem>
#include <optional>
#include <string>

namespace wavelark::desktop_ui {
class UiApp;
}  // namespace wavelark::desktop_ui

namespace wavelark::shell {

// CLAP and VST3 (creation, descriptors, lists; new modules probed by the
// program "wavelark-plugin-probe" beside this one when it is there) and the
// Audio Units stub. With a settings folder the scans keep their cache there.
void install_plugin_hosts(std::optional<std::filesystem::path> settings_folder);

// Scans both formats on a thread of its own, which also runs every rescan
// the interface hands over (mix::start_background_rescan): the window never
// waits for a scan, and what needs the lists waits in the interface for the
// scan to end (mix::plugin_scan_running).
void start_first_plugin_scan();
// The status line's text for the scans: their progress while one runs, once
// the result when they are done; none otherwise.
std::optional<std::string> plugin_scan_status();

// Offline renders and saves take the plug-ins' states from the audio side
// of `app` (what its editors changed), whichever playback handle it holds,
// until the app goes (stop_following_live_plugin_states) or hosting ends.
void follow_live_plugin_states(desktop_ui::UiApp& app);
void stop_following_live_plugin_states();

// Ends plug-in hosting in order: waits for the scan running, then
// plugin_scan::shutdown_plugin_hosting() gives the CLAP and VST3 modules no
// plug-in holds their exit calls and unloads them. Called once, from the
// exit routine (ShellApp::on_exit), after playback has stopped and its
// plug-ins are destroyed; every way out of the program goes through there.
void shutdown_plugin_hosts();

}  // namespace wavelark::shell
