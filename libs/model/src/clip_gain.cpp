// A clip's gain envelope, material comparison, and replacing a clip in place.

#include <algorithm>
#include <cmath>
#include <utility>

#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::model {

// Cleans the points and stores them either as a varying envelope or as one flat gain. A point
// exactly at the clip length is kept.
void Clip::set_gain_envelope(std::vector<GainPoint> points) {
    std::erase_if(points, [this](const GainPoint& p) {
        return p.offset < 0 || p.offset > length || !std::isfinite(p.gain_db);
    });
    // The sort is stable and unique keeps the first of a run, so of several points at one offset
    // the one given first wins.
    std::stable_sort(points.begin(), points.end(),
                     [](const GainPoint& a, const GainPoint& b) { return a.offset < b.offset; });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const GainPoint& a, const GainPoint& b) { return a.offset == b.offset; }),
                 points.end());
    // Clamping comes before the test for variation, so two different values beyond the same limit
    // count as flat.
    for (GainPoint& p : points) p.gain_db = clamp_clip_gain_db(p.gain_db);
    const bool varies = std::adjacent_find(points.begin(), points.end(), [](const GainPoint& a, const GainPoint& b) {
                            return a.gain_db != b.gain_db;
                        }) != points.end();
    if (varies) {
        // Playback adds gain_db to the envelope, so it is reset here to avoid counting gain twice.
        gain_db = 0.0f;
        gain_env = std::move(points);
    } else {
        gain_db = points.empty() ? 0.0f : points.front().gain_db;
        gain_env.clear();
    }
}

// Gives the total in decibels together with the envelope's share of it.
Clip::GainAt Clip::gain_db_at(std::int64_t offset) const {
    if (gain_env.empty()) return {gain_db, 0.0f};
    const float env = envelope_db_at(offset);
    return {gain_db + env, env};
}

// Position, name, gain and fades are ignored. For MIDI only notes and controllers are compared.
bool Clip::same_material(const Clip& other) const {
    if (length != other.length || content.index() != other.content.index()) return false;
    if (const auto* a = std::get_if<MidiContent>(&content)) {
        const auto& b = std::get<MidiContent>(other.content);
        return a->sequence.notes == b.sequence.notes && a->sequence.ctrls == b.sequence.ctrls;
    }
    // Audio and video: the same source at the same offset.
    return content == other.content;
}

void Session::replace_clip(std::uint64_t track_id, std::uint64_t clip_id, Clip clip) {
    // Looks through a const session first, so nothing is opened for writing when the track or its
    // active playlist is absent.
    const Track* read = std::as_const(*this).track_by_id(track_id);
    if (!read || !read->active()) return;
    Track* track = track_mut(track_id);
    // The old clip goes first, so the new one may reuse its id. An unknown clip_id erases nothing,
    // and the new clip is still handed on.
    std::erase_if(track->active()->clips.mut(), [clip_id](const Clip& c) { return c.id == clip_id; });
    clear_under_clip(*this, track_id, std::move(clip));
}

}  // namespace wavelark::model
