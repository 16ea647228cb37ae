#pragma once
// Where clips sit, for a command that acts on many of them.
//
// `Session::find_clip` walks the tracks for every id, so a command over a
// selection of every clip of a large session would walk the whole session
// once per clip. A lookup walks the active playlists once for all the wanted
// ids and then answers each in constant time: from a table when the ids are
// dense (the usual case, as they come from one counter), else from a hash.
// The clip of an id is the one `find_clip` finds: the first with that id on
// the active playlists, tracks in session order.
//
// A command may add, remove and reorder clips of a track as it goes (loops,
// renders that replace a clip), or add tracks: a clip found elsewhere than
// where the walk left it is looked for again on its own track, where such
// commands keep it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "wavelark/model/clip.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::model {

class ClipLookup {
public:
    ClipLookup(const Session& session, std::span<const std::uint64_t> ids);

    struct Place {
        std::size_t track = 0;  // index in the session's tracks
        std::size_t index = 0;  // index in that track's active playlist
        std::uint64_t track_id = 0;
    };
    // Where the walk found the clip.
    std::optional<Place> place(std::uint64_t id) const;

    // As `Session::find_clip` and `find_clip_mut` answer, for a wanted id of
    // the session the lookup was made on (or a copy of it). Taking a clip for
    // change takes its track and its clip list, nothing else.
    std::optional<Session::FoundClip> find(const Session& session, std::uint64_t id) const;
    Clip* find_mut(Session& session, std::uint64_t id) const;

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t slot_of(std::uint64_t id) const;
    // The clip's index in its track's active playlist now, if it is there.
    std::optional<Place> current(const Session& session, std::uint64_t id) const;

    std::uint64_t lo_ = 0;
    std::vector<std::size_t> table_;  // dense ids: slot by id - lo_
    std::unordered_map<std::uint64_t, std::size_t> hashed_;
    bool dense_ = true;
    std::vector<Place> places_;  // by slot; track `none` for an id found nowhere
};

}  // namespace wavelark::model
