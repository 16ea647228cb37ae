#pragma once
// What the two clip tables share. Private to the engine library.

#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>

#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// The clip acted on for a target id, taken for change.
inline model::Clip* target_clip_mut(model::Session& session, std::uint64_t id) {
    const auto found = session.find_clip_mut(id);
    return found ? found->clip : nullptr;
}

// A fresh clip-group id from the session's id counter (0 read as 1).
inline std::uint64_t new_group_id(model::Session& session) {
    const std::uint64_t id = session.next_id == 0 ? 1 : session.next_id;
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    session.next_id = id == top ? top : id + 1;
    return id;
}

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

// Handlers of the placing and stretch rows (cmd/clip_stretch.cpp).
CommandResult clip_place_source(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_capture(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_elastic_properties(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_remove_warp(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_remove_pitch_shift(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult clip_conform_to_tempo(Engine& engine, const Json& args, const CommandSpec& spec);

}  // namespace wavelark::engine
