#include "wavelark/mix/plugin_hosts.hpp"

#include <array>
#include <atomic>

namespace wavelark::mix {

namespace {
std::array<std::atomic<HostFactory>, plugin_host_count> factories{};
}  // namespace

void set_host_factory(PluginHost host, HostFactory factory) {
    factories[static_cast<std::size_t>(host)].store(factory, std::memory_order_release);
}

std::unique_ptr<dsp::PluginInstance> create_hosted_plugin(std::string_view plugin_id) {
    for (auto& slot : factories)
        if (const HostFactory factory = slot.load(std::memory_order_acquire))
            if (auto instance = factory(plugin_id)) return instance;
    return nullptr;
}

}  // namespace wavelark::mix
