/*
 * Turns a hosting error into the one text that logs and callers show, choosing the wording by the
 * variant's alternative and putting in the format's name. Paths become text when the error is
 * made, so building the message only joins strings.
 */
#include "wavelark/plugin_host/host_error.hpp"

#include <type_traits>

#include <fmt/format.h>

#include "wavelark/base/text.hpp"

namespace wavelark::plugin_host::host_error {

std::string message(plugin_scan::PluginFormat format, const Value& error) {
    const std::string_view name = plugin_scan::format_name(format);
    return std::visit(
        [&](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            // The final branch serves Processing; a new alternative needs its own branch, or it
            // takes that wording if it has a `message`.
            if constexpr (std::is_same_v<T, Load>)
                return fmt::format("cannot load {} plugin {}: {}", name, e.path, e.message);
            else if constexpr (std::is_same_v<T, NoPlugin>)
                return fmt::format("no {} plugin `{}`", name, e.id);
            else if constexpr (std::is_same_v<T, Create>)
                return fmt::format("cannot create {} plugin `{}`: {}", name, e.id, e.message);
            else
                return fmt::format("{} processing: {}", name, e.message);
        },
        error);
}

Load load(const std::filesystem::path& path, std::string message) {
    return {base::utf8_lossy(path.string()), std::move(message)};
}

}  // namespace wavelark::plugin_host::host_error
