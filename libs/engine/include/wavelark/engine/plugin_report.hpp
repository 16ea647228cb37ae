#pragma once
// The hosted plug-ins a session names that this machine will not give it:
// those not installed (no host lists their id) and those held back because
// one ended the program's last run. The session keeps such inserts with
// their parameters and state; the opener reports them and bypasses the held
// ones, and the interface marks their slots.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/model/session.hpp"
// take_live_plugin_states, beside the other rules of the running plug-ins.
#include "wavelark/engine/live_plugins.hpp"

namespace wavelark::engine {

enum class PluginAbsence { Missing, Held };

struct AbsentPlugin {
    std::string id;
    PluginAbsence why = PluginAbsence::Missing;
    // The name the session keeps for it (empty: none kept).
    std::string name;
    friend bool operator==(const AbsentPlugin&, const AbsentPlugin&) = default;
};

// The plug-in ids held back after a crash, from the host that keeps them
// (none until one is installed).
using HeldPluginSource = std::vector<std::string> (*)();
void set_held_plugin_source(HeldPluginSource source);
bool plugin_held(std::string_view plugin_id);

// Built-ins are always there; "clap:" and "vst3:" ids when their host lists
// them; "au:" ids never.
bool plugin_installed(std::string_view plugin_id);
// Missing or held (Held wins) for a "clap:" or "vst3:" id, or nothing for
// a plug-in that may load (built-ins, and ids of no host this platform runs,
// which their own entries report).
std::optional<PluginAbsence> plugin_absence(std::string_view plugin_id);

// Each absent id once, in track order (inserts, then the instrument, then clip effects).
std::vector<AbsentPlugin> absent_plugins(const model::Session& session);
// Bypasses every insert of a held plug-in; the count changed.
std::size_t bypass_held_plugins(model::Session& session);

// The name an earlier scan listed a hosted plug-in under, from the host side
// that keeps them (none until one is installed).
using PluginNameSource = std::optional<std::string> (*)(std::string_view plugin_id);
void set_plugin_name_source(PluginNameSource source);
// The id as stored, without its "clap:", "vst3:" or "au:" prefix.
std::string_view plugin_stored_name(std::string_view plugin_id);
// What names an absent plug-in to the user: the name the session kept for
// it (`kept`), else the name an earlier scan listed it under, else its
// stored id (a VST3 class id says nothing to a person).
std::string absent_plugin_name(std::string_view plugin_id, std::string_view kept = {});
// "CLAP" or "VST3" for such an id; empty for any other.
std::string_view plugin_format_name(std::string_view plugin_id);
// Its name and format, as slots and the status line show it: "ZamTube (VST3)",
// so that the two builds of one plug-in stay apart.
std::string absent_plugin_label(std::string_view plugin_id, std::string_view kept = {});
// The entry of session.open's "missing" list.
std::string absent_plugin_entry(const AbsentPlugin& plugin);
// One status line for all of them (empty when there are none).
std::string absent_plugins_status(std::span<const AbsentPlugin> plugins);

}  // namespace wavelark::engine
