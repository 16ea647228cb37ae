#pragma once
// The errors of hosting a plug-in, one type per format (ClapError,
// Vst3Error) that reads the same in each, with the format's name in its
// texts: "cannot load CLAP plugin {path}: {message}", "no VST3 plugin `{id}`".

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "wavelark/plugin_scan/scan.hpp"

namespace wavelark::plugin_host {

namespace host_error {

struct Load {
    std::string path;
    std::string message;
};
struct NoPlugin {
    std::string id;
};
struct Create {
    std::string id;
    std::string message;
};
struct Processing {
    std::string message;
};
using Value = std::variant<Load, NoPlugin, Create, Processing>;

std::string message(plugin_scan::PluginFormat format, const Value& error);
// The path as text, invalid UTF-8 replaced.
Load load(const std::filesystem::path& path, std::string message);

}  // namespace host_error

template <plugin_scan::PluginFormat Format>
struct HostError {
    using Load = host_error::Load;
    using NoPlugin = host_error::NoPlugin;
    using Create = host_error::Create;
    using Processing = host_error::Processing;
    host_error::Value error;

    std::string message() const { return host_error::message(Format, error); }
    static HostError load(const std::filesystem::path& path, std::string message) {
        return {host_error::load(path, std::move(message))};
    }
    static HostError create(std::string_view id, std::string message) { return {Create{std::string(id), std::move(message)}}; }
    static HostError processing(std::string message) { return {Processing{std::move(message)}}; }
};

}  // namespace wavelark::plugin_host
