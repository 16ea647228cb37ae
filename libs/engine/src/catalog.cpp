// The command catalogue: the families' tables collected in catalogue order,
// and lookup and description of a row. Each family keeps its rows beside its
// handlers in libs/engine/cmd/.
//
// A row whose handler is not built yet has none and is left out of the
// finished list.

#include "wavelark/engine/catalog.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../cmd/families.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {

std::optional<std::string_view> always_available(const Engine&) { return std::nullopt; }

std::vector<std::string_view> CommandSpec::menu_names() const {
    constexpr std::string_view sep = " > ";
    std::vector<std::string_view> names;
    std::string_view rest = menu;
    while (!rest.empty()) {
        const auto at = rest.find(sep);
        names.push_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + sep.size());
    }
    return names;
}

std::string CommandSpec::menu_path() const {
    std::string path(menu);
    if (!path.empty()) path += " > ";
    path += title;
    return path;
}

Json CommandInfo::to_json() const {
    Json out = Json::object();
    out["id"] = id;
    out["label"] = label;
    out["menu"] = menu;
    out["shortcut"] = shortcut ? Json(*shortcut) : Json(nullptr);
    out["params"] = params;
    out["enabled"] = enabled;
    out["disabled_reason"] = disabled_reason ? Json(*disabled_reason) : Json(nullptr);
    return out;
}

namespace {

// The families in catalogue order, the order every command listing keeps.
std::vector<std::span<const CommandSpec>> catalog_steps() {
    return {
        file_commands(),
        waveform_commands(),
        edit_commands(),
        edit_special_commands(),
        view_commands(),
        track_commands(),
        clip_commands(),
        event_commands(),
        markers_commands(),
        mix_commands(),
        automation_commands(),
        options_commands(),
        transport_commands(),
        query_commands(),
        health_commands(),
        darurovido_commands(),
        audio_as_midi_commands(),
        midi_commands(),
        view_toggle_commands(),
        track_utility_commands(),
        clip_loop_effect_commands(),
        clip_clear_commands(),
        event_tempo_input_commands(),
        setup_commands(),
        clap_commands(),
        vst3_commands(),
        surround_commands(),
        plugin_state_commands(),
        instrument_commands(),
        sampler_commands(),
        video_commands(),
        noise_print_commands(),
        silence_commands(),
        preset_commands(),
        sesx_import_commands(),
        relink_commands(),
    };
}

std::vector<CommandSpec> build_catalog() {
    std::vector<CommandSpec> rows;
    for (std::span<const CommandSpec> step : catalog_steps())
        for (const CommandSpec& row : step)
            if (row.handler) rows.push_back(row);
    return rows;
}

}  // namespace

std::span<const CommandSpec> command_catalog() {
    // A function-local static is built once under the language's own
    // once-only guard; afterwards it is only read.
    static const std::vector<CommandSpec> catalog = build_catalog();
    return catalog;
}

const CommandSpec* find_command(std::string_view name) {
    for (const CommandSpec& spec : command_catalog())
        if (spec.name.size() == name.size() && spec.name == name) return &spec;
    return nullptr;
}

CommandInfo command_info(const CommandSpec& spec, const Engine& engine) {
    const std::optional<std::string_view> reason = spec.check ? spec.check(engine) : std::nullopt;
    CommandInfo info;
    info.id = spec.name;
    info.label = spec.title;
    for (std::string_view name : spec.menu_names()) info.menu.emplace_back(name);
    if (spec.has_shortcut()) info.shortcut = std::string(spec.shortcut);
    info.params = spec.args;
    info.enabled = !reason;
    if (reason) info.disabled_reason = std::string(*reason);
    return info;
}

}  // namespace wavelark::engine
