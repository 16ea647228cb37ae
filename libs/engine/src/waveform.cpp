#include "wavelark/engine/waveform.hpp"

#include <utility>

#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {

bool is_waveform_command(std::string_view name) {
    constexpr std::string_view prefix = "waveform.";
    return name.size() >= prefix.size() && name.substr(0, prefix.size()) == prefix;
}

CommandResult waveform_run(Engine& engine, std::string_view name, const Json& args) {
    const CommandSpec* spec = engine.find_row(name);
    if (!spec || !spec->handler) return std::unexpected(CommandError::unknown_command(name));
    if (spec->check) {
        if (auto reason = spec->check(engine)) return std::unexpected(CommandError::not_available(name, *reason));
    }
    WaveformEditor backup = engine.waveform;
    CommandResult result;
    try {
        result = spec->handler(engine, args, *spec);
    } catch (...) {
        report_failure(failure_message(std::current_exception()));
        engine.waveform = std::move(backup);
        return std::unexpected(CommandError::internal(name, "Audio operation failed"));
    }
    if (!result) engine.waveform = std::move(backup);
    return result;
}

}  // namespace wavelark::engine
