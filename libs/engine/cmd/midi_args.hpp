#pragma once
// Argument readers and clip lookups that the note commands (event_notes.cpp,
// midi.cpp) and the MIDI operations share. Private to the engine library.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/engine/args.hpp"
#include "wavelark/model/clip_lookup.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine::midi_args {

// A JSON integer that fits i64: a signed one, or an unsigned one below 2^63.
inline std::optional<std::int64_t> exact_integer(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

// A non-negative JSON integer, as an id or index.
inline std::optional<std::uint64_t> non_negative_integer(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer()) {
        const auto i = v->get<std::int64_t>();
        if (i >= 0) return static_cast<std::uint64_t>(i);
    }
    return std::nullopt;
}

// The number rule of the note commands: integers unchanged, fractions
// rounded half away from zero, absent or not finite gives `fallback`, then
// clamped to lo..hi.
inline std::int64_t clamped_i64(const Json& args, std::string_view key, std::int64_t fallback, std::int64_t lo,
                                std::int64_t hi) {
    const std::int64_t v = arg_i64_or(args, key, fallback);
    return v < lo ? lo : (v > hi ? hi : v);
}

// The clip with that id in an active playlist when it holds MIDI.
inline const model::Sequence* midi_sequence(const model::Session& s, std::uint64_t clip_id) {
    const auto found = s.find_clip(clip_id);
    if (!found) return nullptr;
    const auto* midi = std::get_if<model::MidiContent>(&found->clip->content);
    return midi ? &midi->sequence : nullptr;
}

// The same clip's sequence taken for change; null (and nothing taken) when
// the clip is missing or not MIDI.
inline model::Sequence* midi_sequence_mut(model::Session& s, std::uint64_t clip_id) {
    if (!midi_sequence(std::as_const(s), clip_id)) return nullptr;
    const auto found = s.find_clip_mut(clip_id);
    return &std::get<model::MidiContent>(found->clip->content).sequence;
}

// Where a clip sits: the track's index and the clip's index in its active
// playlist.
using ClipPlace = model::ClipLookup::Place;

// The place of each listed id that is a MIDI clip (the first clip with that
// id in track order), in one walk over the session however many ids there are.
inline std::vector<std::optional<ClipPlace>> midi_clip_places(const model::Session& s,
                                                              std::span<const std::uint64_t> ids) {
    const model::ClipLookup lookup(s, ids);
    std::vector<std::optional<ClipPlace>> out;
    out.reserve(ids.size());
    for (const std::uint64_t id : ids) {
        std::optional<ClipPlace> at = lookup.place(id);
        if (at && !std::holds_alternative<model::MidiContent>(s.tracks[at->track].active()->clips[at->index].content))
            at.reset();
        out.push_back(at);
    }
    return out;
}

// The sequence at a place found by midi_clip_places, taken for change.
inline model::Sequence& sequence_at(model::Session& s, const ClipPlace& place) {
    model::Clip& clip = s.tracks.mut(place.track).active()->clips.mut()[place.index];
    return std::get<model::MidiContent>(clip.content).sequence;
}

}  // namespace wavelark::engine::midi_args
