// Clearing clips and audio files from the session (the Clip List's clear).
// Every playlist of every track is searched, the inactive ones too.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {

using model::Clip;
using model::Session;

namespace {

// The ids under `key`: absent gives nothing; anything but an array of
// unsigned integers (a null too) is an error.
std::expected<std::optional<std::set<std::uint64_t>>, CommandError> id_set_arg(const Json& args,
                                                                              std::string_view key) {
    const Json* v = arg_member(args, key);
    if (!v) return std::nullopt;
    if (!v->is_array()) return bad_params_error("clip.clear", fmt::format("`{}` must be an array of ids", key));
    std::set<std::uint64_t> ids;
    for (const Json& item : *v) {
        // A number built from a signed C++ integer stays signed inside the JSON value, so a signed
        // 5 is accepted here next to an unsigned one; -1, 5.0 and "5" are refused.
        if (!item.is_number_unsigned() && !(item.is_number_integer() && item.get<std::int64_t>() >= 0))
            return bad_params_error("clip.clear", fmt::format("`{}` must be an array of ids", key));
        // A repeated id collapses in the set, so the counts reported at the end are of distinct
        // ids.
        ids.insert(item.get<std::uint64_t>());
    }
    return ids;
}

template <class F>
void for_each_clip(const Session& s, F&& f) {
    for (const model::Track& t : s.tracks)
        for (const model::Playlist& p : t.playlists)
            for (const Clip& c : p.clips) f(c);
}

// Empty for a clip whose content isn't audio, and an empty optional equals no source id, so such
// clips never match a file in the comparisons below.
std::optional<std::uint64_t> audio_source_of(const Clip& c) {
    if (const auto* a = std::get_if<model::AudioContent>(&c.content)) return a->source;
    return std::nullopt;
}

}  // namespace

// Returns the reason the command can't run, or nothing when at least one clip or one file is
// selected.
std::optional<std::string_view> has_clip_list_selection(const Engine& engine) {
    const model::EditState& e = engine.session()->edit;
    if (e.selected_clips.empty() && e.selected_sources.empty()) return "select clips or files in the Clip List";
    return std::nullopt;
}

namespace {

// All checks run against the read-only session, and the session is taken for change only after the
// last one, so every error return leaves it as it was.
CommandResult clear_clips(Engine& engine, const Json& args, const CommandSpec&) {
    const auto given_clips = id_set_arg(args, "clips");
    if (!given_clips) return std::unexpected(given_clips.error());
    const auto given_sources = id_set_arg(args, "sources");
    if (!given_sources) return std::unexpected(given_sources.error());
    const Session& s = *engine.session();
    std::set<std::uint64_t> clip_ids, source_ids;
    // One given argument is enough to switch off the selection, even when its array is empty:
    // `clips: []` alone gives two empty sets and ends in the "nothing to clear" error instead of
    // clearing what is selected.
    if (*given_clips || *given_sources) {
        clip_ids = given_clips->value_or(std::set<std::uint64_t>{});
        source_ids = given_sources->value_or(std::set<std::uint64_t>{});
    } else {
        clip_ids.insert(s.edit.selected_clips.begin(), s.edit.selected_clips.end());
        source_ids.insert(s.edit.selected_sources.begin(), s.edit.selected_sources.end());
    }

    // Ids from the selection pass through the same lookups as given ones, so a selected id that no
    // longer exists is an error too, not a silent skip.
    const std::set<std::uint64_t> every_clip = s.all_clip_ids();
    for (std::uint64_t id : clip_ids)
        if (!every_clip.contains(id)) return bad_params_error("clip.clear", fmt::format("no clip with id {}", id));
    std::vector<const model::Source*> sources;
    for (std::uint64_t id : source_ids) {
        const auto it = std::find_if(s.sources.begin(), s.sources.end(),
                                     [id](const model::Source& src) { return src.id == id; });
        if (it == s.sources.end()) return bad_params_error("clip.clear", fmt::format("no audio file with id {}", id));
        sources.push_back(&*it);
    }
    if (clip_ids.empty() && source_ids.empty())
        return bad_params_error("clip.clear",
                                "nothing to clear: pass `clips` or `sources`, or select them in the Clip List");

    // Counts the clips that would be left without their file. With file 7 played by clips 3 and 4,
    // `sources: [7], clips: [3]` gives n = 1 and is refused, while `clips: [3, 4]` gives n = 0 and
    // passes.
    if (!arg_bool_or(args, "with_clips", false))
        for (const model::Source* src : sources) {
            std::uint64_t n = 0;
            for_each_clip(s, [&](const Clip& c) {
                if (audio_source_of(c) == src->id && !clip_ids.contains(c.id)) ++n;
            });
            if (n != 0)
                return bad_params_error(
                    "clip.clear",
                    fmt::format("`{}` is used by {} clip{} on the timeline; pass `with_clips: true` to remove "
                                "them too",
                                src->name, n, n == 1 ? "" : "s"));
        }

    // Grows the set only when `with_clips` is true: without it, the check above has shown that
    // every clip playing a removed file is already listed.
    std::set<std::uint64_t> removal = clip_ids;
    for_each_clip(s, [&](const Clip& c) {
        if (const auto src = audio_source_of(c); src && source_ids.contains(*src)) removal.insert(c.id);
    });

    // The reads through `s` and the pointers in `sources` end before this point; from here on the
    // work uses only ids and `m`.
    Session& m = engine.session_mut();
    const auto removed = [&](const Clip& c) { return removal.contains(c.id); };
    for (std::size_t i = 0; i < m.tracks.size(); ++i) {
        const model::Track& read = std::as_const(m.tracks)[i];
        for (std::size_t p = 0; p < read.playlists.size(); ++p) {
            const auto& list = read.playlists[p].clips;
            // The playlist is searched through the const view first, so one that loses no clip is
            // never taken for change.
            if (std::none_of(list.begin(), list.end(), removed)) continue;
            std::erase_if(m.tracks.mut(i).playlists[p].clips.mut(), removed);
        }
    }
    std::erase_if(m.sources.mut(), [&](const model::Source& src) { return source_ids.contains(src.id); });
    for (std::uint64_t id : source_ids)
        if (std::as_const(m.audio_map).value().contains(id)) m.audio_map.erase(id);
    // The selection must not go on naming clips and files that were just removed.
    std::erase_if(m.edit.selected_clips, [&](std::uint64_t id) { return removal.contains(id); });
    std::erase_if(m.edit.selected_sources, [&](std::uint64_t id) { return source_ids.contains(id); });
    // `clips` includes those pulled in through their file: clip 3 given, plus file 7 played by
    // clips 4 and 5, reports 3 clips and 1 source.
    return Json{{"clips", removal.size()}, {"sources", source_ids.size()}};
}

constexpr CommandSpec clip_clear_rows[] = {
    {.shortcut = "Cmd+Shift+B", .name = "clip.clear", .title = "Clear Clips", .args = "{clips?: [id], sources?: [id], with_clips?: bool} — removes clips and audio files from the session (files stay on disk); default: the Clip List selection. A file still used on the timeline needs `with_clips: true`, which removes those clips too", .check = &has_clip_list_selection, .handler = &clear_clips, .journal = true, .undoable = true},
};

}  // namespace

std::span<const CommandSpec> clip_clear_commands() { return clip_clear_rows; }

}  // namespace wavelark::engine
