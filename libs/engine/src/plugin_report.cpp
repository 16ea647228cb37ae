// Which hosted plug-ins of a session cannot be had, and how that is told.

#include "wavelark/engine/plugin_report.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/mix/plugin_hosts.hpp"

namespace wavelark::engine {

namespace {

// Sorts the plug-ins a session refers to into held, missing or present, and words the outcome for
// the user. plugin_absence makes the decision and absent_plugins applies it across a session,
// while the text functions at the end turn its rows into entries, labels and one status line.
// bypass_held_plugins is the one function here that edits the session, and it looks at held
// plug-ins alone. The list of held ids and the friendly names come from two callbacks kept in
// atomics, which must be set before they have an effect: until then nothing counts as held and
// names fall back to the id.
std::atomic<HeldPluginSource> held_source{nullptr};
std::atomic<PluginNameSource> name_source{nullptr};

template <class Rows>
bool lists(const Rows& rows, std::string_view id) {
    return std::ranges::any_of(rows, [&](const auto& row) { return row.id == id; });
}

// One row per plug-in id, however many inserts use it. The first insert met supplies the name kept
// in the row, which is empty when that insert stored none.
void add_absent(std::vector<AbsentPlugin>& out, const model::Insert& insert) {
    if (std::ranges::any_of(out, [&](const AbsentPlugin& p) { return p.id == insert.plugin; })) return;
    if (const auto why = plugin_absence(insert.plugin))
        out.push_back(AbsentPlugin{insert.plugin, *why, insert.plugin_name.value_or(std::string())});
}

}  // namespace

void set_held_plugin_source(HeldPluginSource source) { held_source.store(source); }
void set_plugin_name_source(PluginNameSource source) { name_source.store(source); }

bool plugin_held(std::string_view plugin_id) {
    // Loaded once, so the null test and the call below see the same pointer even if another thread
    // replaces the source in between.
    const HeldPluginSource source = held_source.load();
    if (!source) return false;
    const std::vector<std::string> held = source();
    return std::ranges::find(held, plugin_id) != held.end();
}

bool plugin_installed(std::string_view plugin_id) {
    if (dsp::builtin_plugin_info(plugin_id)) return true;
    if (plugin_id.starts_with("clap:")) return lists(mix::clap_plugin_list(false), plugin_id);
    if (plugin_id.starts_with("vst3:")) return lists(mix::vst3_plugin_list(false), plugin_id);
    // Audio Units have no host here; other ids name no plug-in at all.
    return false;
}

std::optional<PluginAbsence> plugin_absence(std::string_view plugin_id) {
    // Only ids of a host this platform runs can be missing from it.
    if (!plugin_id.starts_with("clap:") && !plugin_id.starts_with("vst3:")) return std::nullopt;
    // Held is tested before the installed lists, so a plug-in that is both held and no longer
    // installed is reported as Held.
    if (plugin_held(plugin_id)) return PluginAbsence::Held;
    if (!plugin_installed(plugin_id)) return PluginAbsence::Missing;
    return std::nullopt;
}

// Rows come out in the order of first use: track by track, inserts, then the instrument, then clip
// effects. Clips are searched in every playlist of a track, not just the active one.
std::vector<AbsentPlugin> absent_plugins(const model::Session& session) {
    std::vector<AbsentPlugin> out;
    for (const model::Track& track : session.tracks) {
        for (const auto& insert : track.mixer.inserts)
            if (insert) add_absent(out, *insert);
        if (track.instrument) add_absent(out, *track.instrument);
        for (const model::Playlist& playlist : track.playlists)
            for (const model::Clip& clip : playlist.clips)
                for (const model::Insert& effect : clip.fx) add_absent(out, effect);
    }
    return out;
}

std::size_t bypass_held_plugins(model::Session& session) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < session.tracks.size(); ++i) {
        // Read through the const list first, so that a track with nothing to bypass is not taken
        // for change.
        const model::Track& track = std::as_const(session.tracks)[i];
        auto held = [](const std::optional<model::Insert>& insert) {
            // An insert that is already bypassed does not match, so the count covers real changes
            // and a repeated call with the same held list returns 0.
            return insert && !insert->bypass && plugin_held(insert->plugin);
        };
        const bool any = std::ranges::any_of(track.mixer.inserts, held) || held(track.instrument);
        if (!any) continue;
        model::Track& edited = session.tracks.mut(i);
        for (auto& insert : edited.mixer.inserts)
            if (held(insert)) {
                insert->bypass = true;
                ++changed;
            }
        if (held(edited.instrument)) {
            edited.instrument->bypass = true;
            ++changed;
        }
    }
    return changed;
}

std::string_view plugin_stored_name(std::string_view plugin_id) {
    // The view returned points into the argument. "vst3:abc" gives "abc", while a bare "vst3:" is
    // returned whole, so a non-empty id never yields an empty name.
    for (std::string_view prefix : {"clap:", "vst3:", "au:"})
        if (plugin_id.starts_with(prefix) && plugin_id.size() > prefix.size()) return plugin_id.substr(prefix.size());
    return plugin_id;
}

// The name kept in the session wins, then the installed name source, then the id without its
// prefix. An empty answer from the source counts as no answer.
std::string absent_plugin_name(std::string_view plugin_id, std::string_view kept) {
    if (!kept.empty()) return std::string(kept);
    if (const PluginNameSource source = name_source.load())
        if (auto name = source(plugin_id); name && !name->empty()) return std::move(*name);
    return std::string(plugin_stored_name(plugin_id));
}

std::string_view plugin_format_name(std::string_view plugin_id) {
    if (plugin_id.starts_with("clap:")) return "CLAP";
    if (plugin_id.starts_with("vst3:")) return "VST3";
    return {};
}

std::string absent_plugin_label(std::string_view plugin_id, std::string_view kept) {
    std::string name = absent_plugin_name(plugin_id, kept);
    // Ids with another prefix, such as "au:", have no format name here and so get no brackets.
    if (const std::string_view format = plugin_format_name(plugin_id); !format.empty())
        name += fmt::format(" ({})", format);
    return name;
}

std::string absent_plugin_entry(const AbsentPlugin& plugin) {
    if (plugin.why == PluginAbsence::Held)
        return fmt::format("{} (plug-in that ended the last run: bypassed until the plug-ins are rescanned)", plugin.id);
    return fmt::format("{} (plug-in not installed)", plugin.id);
}

std::string absent_plugins_status(std::span<const AbsentPlugin> plugins) {
    std::vector<std::string> missing, held;
    // The conditional picks the list to append to, so each plug-in lands in exactly one of the
    // two.
    for (const AbsentPlugin& p : plugins)
        (p.why == PluginAbsence::Held ? held : missing).push_back(absent_plugin_label(p.id, p.name));
    std::string text;
    if (!held.empty())
        text = fmt::format("Bypassed {}: it ended the last run (rescan the plug-ins to try it again)",
                           fmt::join(held, ", "));
    if (!missing.empty()) {
        // The separator is needed just when the held part was written. One of each reads "Bypassed
        // A (CLAP): it ended the last run (...); Plugin not installed: B (VST3)". With no plug-ins
        // the status is empty.
        if (!text.empty()) text += "; ";
        text += fmt::format("{} not installed: {}", missing.size() == 1 ? "Plugin" : "Plugins", fmt::join(missing, ", "));
    }
    return text;
}

}  // namespace wavelark::engine
