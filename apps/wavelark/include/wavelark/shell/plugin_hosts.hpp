#pragma once
// The hosted plug-in formats, installed in the mixer's host registry at
// start-up, before anything can create a plug-in.

namespace wavelark::shell {

// CLAP and VST3 (creation, descriptors, lists; new modules probed by the
// program "wavelark-plugin-probe" beside this one when it is there) and the
// Audio Units stub.
void install_plugin_hosts();
// Finalises the VST3 modules no plug-in holds; once playback has stopped.
void shutdown_plugin_hosts();

}  // namespace wavelark::shell
