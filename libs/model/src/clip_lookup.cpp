/*
 * Finds many clips by id without scanning the session for each one. The constructor walks the
 * active playlists once and records track and clip positions, not pointers. Later lookups treat a
 * recorded position as a hint: it is checked against the session as it is now, and the track or
 * clip is searched for again if it has moved. A clip moved to a different track is not followed.
 */
#include "wavelark/model/clip_lookup.hpp"

#include <algorithm>
#include <utility>

namespace wavelark::model {

ClipLookup::ClipLookup(const Session& session, std::span<const std::uint64_t> ids) {
    if (ids.empty()) return;
    const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
    lo_ = *lo;
    const std::uint64_t span = *hi - *lo;
    // Ids that lie close together use a plain array. Ten ids qualify while their span is below 4 *
    // 10 + 1024 = 1064; wider sets use the hash map, so a few distant ids do not allocate a huge
    // table.
    dense_ = span < 4 * ids.size() + 1024;
    if (dense_)
        table_.assign(static_cast<std::size_t>(span) + 1, none);
    else
        hashed_.reserve(ids.size());
    for (const std::uint64_t id : ids) {
        std::size_t& slot = dense_ ? table_[static_cast<std::size_t>(id - lo_)] : hashed_.try_emplace(id, none).first->second;
        // A repeated id shares one slot, which keeps the count of clips still to find correct.
        if (slot != none) continue;
        slot = places_.size();
        places_.push_back({none, 0, 0});
    }
    std::size_t left = places_.size();
    for (std::size_t t = 0; t < session.tracks.size() && left > 0; ++t) {
        const Playlist* p = session.tracks[t].active();
        if (!p) continue;
        const std::vector<Clip>& clips = p->clips.value();
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const std::size_t slot = slot_of(clips[i].id);
            // The first clip found for an id wins; later ones with the same id are ignored.
            if (slot == none || places_[slot].track != none) continue;
            places_[slot] = {t, i, session.tracks[t].id};
            // Leaves the inner loop, and the outer condition then stops the scan as well.
            if (--left == 0) break;
        }
    }
}

std::size_t ClipLookup::slot_of(std::uint64_t id) const {
    // The lower bound is tested first because the unsigned subtraction would wrap for smaller ids.
    if (dense_) return id >= lo_ && id - lo_ < table_.size() ? table_[static_cast<std::size_t>(id - lo_)] : none;
    const auto it = hashed_.find(id);
    return it == hashed_.end() ? none : it->second;
}

std::optional<ClipLookup::Place> ClipLookup::place(std::uint64_t id) const {
    const std::size_t slot = slot_of(id);
    // An id that was asked for but not found in the session has a slot whose track is still none.
    if (slot == none || places_[slot].track == none) return std::nullopt;
    return places_[slot];
}

std::optional<ClipLookup::Place> ClipLookup::current(const Session& session, std::uint64_t id) const {
    auto at = place(id);
    if (!at) return std::nullopt;
    // Track positions shift when tracks are added, removed or reordered, so the stored track id
    // decides.
    if (at->track >= session.tracks.size() || session.tracks[at->track].id != at->track_id) {
        const auto track = std::find_if(session.tracks.begin(), session.tracks.end(),
                                        [&](const Track& t) { return t.id == at->track_id; });
        if (track == session.tracks.end()) return std::nullopt;
        at->track = static_cast<std::size_t>(track - session.tracks.begin());
    }
    const Playlist* p = session.tracks[at->track].active();
    if (!p) return std::nullopt;
    const std::vector<Clip>& clips = p->clips.value();
    // The usual case when nothing moved; otherwise only this track's active playlist is searched.
    if (at->index < clips.size() && clips[at->index].id == id) return at;
    const auto it = std::find_if(clips.begin(), clips.end(), [id](const Clip& c) { return c.id == id; });
    if (it == clips.end()) return std::nullopt;
    at->index = static_cast<std::size_t>(it - clips.begin());
    return at;
}

// The pointer refers into the playlist's vector, so it must not be kept across changes to the
// clips.
std::optional<Session::FoundClip> ClipLookup::find(const Session& session, std::uint64_t id) const {
    const auto at = current(session, id);
    if (!at) return std::nullopt;
    const Track& t = session.tracks[at->track];
    return Session::FoundClip{t.id, &t.active()->clips[at->index]};
}

Clip* ClipLookup::find_mut(Session& session, std::uint64_t id) const {
    // Resolves through a const session, so mutable access is requested only once the clip is known
    // to exist.
    const auto at = current(std::as_const(session), id);
    if (!at) return nullptr;
    return &session.tracks.mut(at->track).active()->clips.mut()[at->index];
}

}  // namespace wavelark::model
