#include "wavelark/shell/plugin_hosts.hpp"

#include <filesystem>
#include <system_error>

#include "wavelark/au_host/au_host.hpp"
#include "wavelark/clap_host/crash_note.hpp"
#include "wavelark/clap_host/host.hpp"
#include "wavelark/engine/plugin_report.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/vst3_host/host.hpp"

namespace wavelark::shell {

namespace {

// A rescan is the user's word that a plug-in held back after a crash may be tried again.
std::vector<model::clap_host::PluginDescription> clap_list(bool rescan) {
    if (rescan) clap_host::release_held_plugins();
    return rescan ? clap_host::rescan() : clap_host::plugins();
}

std::vector<model::vst3_host::PluginDescription> vst3_list(bool rescan) {
    if (rescan) clap_host::release_held_plugins();
    return rescan ? vst3_host::rescan() : vst3_host::plugins();
}

std::filesystem::path probe_beside_program() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path() / "wavelark-plugin-probe";
}

}  // namespace

void install_plugin_hosts() {
    std::error_code ec;
    if (const auto probe = probe_beside_program(); !probe.empty() && std::filesystem::is_regular_file(probe, ec)) {
        clap_host::set_probe(clap_host::ProbeSettings{probe});
        vst3_host::set_probe(clap_host::ProbeSettings{probe});
    }
    mix::set_host_factory(mix::PluginHost::Clap, &clap_host::create_plugin);
    mix::set_host_describer(mix::PluginHost::Clap, &clap_host::plugin_info);
    mix::set_clap_lister(&clap_list);
    mix::set_host_factory(mix::PluginHost::Vst3, &vst3_host::create_plugin);
    mix::set_host_describer(mix::PluginHost::Vst3, &vst3_host::plugin_info);
    mix::set_vst3_lister(&vst3_list);
    mix::set_host_factory(mix::PluginHost::AudioUnit, &au_host::create_plugin);
    engine::set_held_plugin_source(&clap_host::held_plugins);
}

}  // namespace wavelark::shell

namespace wavelark::shell {

void shutdown_plugin_hosts() { vst3_host::shutdown_plugin_hosting(); }

}  // namespace wavelark::shell
