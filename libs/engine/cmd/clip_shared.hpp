#pragma once
// What the two clip tables share. Private to the engine library.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// The clip acted on for a target id, taken for change.
inline model::Clip* target_clip_mut(model::Session& session, std::uint64_t id) {
    const auto found = session.find_clip_mut(id);
    return found ? found->clip : nullptr;
}

// A fresh clip-group id from the session's id counter (0 read as 1).
inline std::uint64_t new_group_id(model::Session& session) { return session.alloc_id(); }

// The clip each wanted id names (the first on the active playlists, tracks
// in session order), found in one walk of the session.
inline std::unordered_map<std::uint64_t, model::Session::FoundClip> find_clips(const model::Session& session,
                                                                                std::span<const std::uint64_t> ids) {
    std::unordered_map<std::uint64_t, model::Session::FoundClip> found;
    if (ids.empty()) return found;
    found.reserve(ids.size());
    for (std::uint64_t id : ids) found.emplace(id, model::Session::FoundClip{});
    for (const model::Track& t : session.tracks)
        if (const model::Playlist* p = t.active())
            for (const model::Clip& c : p->clips)
                if (const auto it = found.find(c.id); it != found.end() && !it->second.clip)
                    it->second = {t.id, &c};
    std::erase_if(found, [](const auto& entry) { return entry.second.clip == nullptr; });
    return found;
}

// Where a target clip sits: its track, its index in the track's active
// playlist and the clip.
struct ClipPlace {
    std::uint64_t track = 0;
    std::size_t index = 0;
    const model::Clip* clip = nullptr;
};

// For each id in order, the first clip with that id on the active playlists
// (tracks in session order); a repeated id and an id naming no clip get
// nothing. One walk of the session; dense ids (the usual case, as they come
// from one counter) are looked up in a table instead of a hash.
inline std::vector<std::optional<ClipPlace>> find_clip_places(const model::Session& session,
                                                              std::span<const std::uint64_t> ids) {
    std::vector<std::optional<ClipPlace>> places(ids.size());
    if (ids.empty()) return places;
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    const auto [lo_it, hi_it] = std::minmax_element(ids.begin(), ids.end());
    const std::uint64_t lo = *lo_it, span = *hi_it - *lo_it;
    const bool dense = span < 4 * ids.size() + 1024;
    std::vector<std::size_t> table;
    std::unordered_map<std::uint64_t, std::size_t> hashed;
    if (dense) table.assign(static_cast<std::size_t>(span) + 1, none);
    else hashed.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (dense) {
            std::size_t& slot = table[static_cast<std::size_t>(ids[i] - lo)];
            if (slot == none) slot = i;
        } else {
            hashed.emplace(ids[i], i);  // keeps the first position
        }
    }
    const auto position = [&](std::uint64_t id) -> std::size_t {
        if (dense) return id >= lo && id - lo <= span ? table[static_cast<std::size_t>(id - lo)] : none;
        const auto it = hashed.find(id);
        return it == hashed.end() ? none : it->second;
    };
    std::size_t left = ids.size();
    for (const model::Track& t : session.tracks) {
        const model::Playlist* p = t.active();
        if (!p) continue;
        const auto& clips = p->clips.value();
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const std::size_t at = position(clips[i].id);
            if (at == none || places[at]) continue;
            places[at] = ClipPlace{t.id, i, &clips[i]};
            if (--left == 0) return places;
        }
    }
    return places;
}

// Handlers of the placing and stretch rows (cmd/clip_stretch.cpp).
CommandResult clip_place_source(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_capture(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_elastic_properties(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_remove_warp(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_remove_pitch_shift(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_conform_to_tempo(Engine& engine, const Json& args, const CommandSpec& spec);

}  // namespace wavelark::engine
