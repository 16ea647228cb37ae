#pragma once
// A track's clips as signal inside the per-track block render: audio clips
// with gain, envelope, fades, stretch, looping, mono summing, their effect
// chains (read ahead by the chain's latency) and settings processors; MIDI
// clips as note events for the instrument, with the track's real-time
// properties. Realtime-safe after warm-up: edit-state keys are built in the
// track state's key buffer, never as new strings.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "wavelark/mix/renderer.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::mix {

// Adds the clip's part of [position, position + frames) into the buffers,
// laid out as `layout` (taken from the count when none is given): on a track
// of more than two channels a clip of another count goes by its channels'
// roles (clip_channel_matrix), otherwise output i reads source channel i
// modulo the source's count.
void render_audio_clip(const model::Session& session, const model::Clip& clip, std::int64_t position,
                       std::size_t frames, std::span<Buffer> buffers, std::size_t channel_count, bool with_fades,
                       std::optional<model::ChannelFormat> layout = std::nullopt);

// The clip's settings: the edit values under "clip_fx.{id}.", in key order,
// named without the prefix. A view onto the session's values map.
class ClipEffectParams {
public:
    using Iter = std::map<std::string, double>::const_iterator;
    ClipEffectParams(Iter begin, Iter end, std::size_t prefix) : begin_(begin), end_(end), prefix_(prefix) {}

    struct Entry {
        std::string_view name;
        float value;
    };
    template <class F>
    void for_each(F&& f) const {
        for (Iter it = begin_; it != end_; ++it)
            f(Entry{std::string_view(it->first).substr(prefix_), static_cast<float>(it->second)});
    }

private:
    Iter begin_, end_;
    std::size_t prefix_;
};

// None without settings or when "clip_fx.bypass.{id}" is set. `key` is a
// reserved buffer the keys are built in.
std::optional<ClipEffectParams> clip_effect_params(const model::Session& session, std::uint64_t clip_id,
                                                   std::string& key);

// Makes, drops and sets the equaliser and compressor the settings name.
void sync_clip_processors(ClipProcessors& processors, const ClipEffectParams& params, Retired& retired, bool live);

// Pushes the effects' parameters (no automation) and returns the chain's
// latency, capped at 2^20 samples.
std::uint64_t apply_clip_fx_params(ClipFxChain& chain, std::span<const model::Insert> effects);

// The audio clip stage of an Audio track: every clip of the active playlist
// that overlaps the block, summed into the state's channels.
void render_audio_clips(const model::Session& session, const model::Track& track, TrackRenderState& state,
                        std::int64_t position, std::size_t frames);

// The MIDI clip stage: note events to the state's instrument.
void render_midi_clips(const model::Session& session, const model::Track& track, TrackRenderState& state,
                       std::int64_t position, std::size_t frames);

}  // namespace wavelark::mix
