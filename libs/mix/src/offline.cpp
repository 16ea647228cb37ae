/*
 * Renders stretches of a session into memory. The mix and bus entry points end in render(), which
 * runs one renderer for two blocks to learn the delay, then a second from the same start, and cuts
 * that delay off the front. Committing a track takes the same path on an edited copy of the
 * session. Rendering a track's range is separate: it sums the clips of the active playlist with
 * their clip effects and uses no MixRenderer. Lengths go through range_frames, so an overlong
 * range comes back shorter instead of failing.
 */
#include "wavelark/mix/offline.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "wavelark/base/numeric.hpp"
#include "wavelark/dsp/routines.hpp"
#include "wavelark/mix/clip_render.hpp"
#include "wavelark/mix/renderer.hpp"
#include "wavelark/mix/routing.hpp"

namespace wavelark::mix {

namespace {

using Kind = model::ChannelFormat::Kind;

// What one render reads after each block: the main mix or one bus.
struct Target {
    // Empty means the main mix.
    std::optional<std::uint64_t> bus;
    std::size_t channels = 2;
};

// For the main mix the renderer fills scratch itself and already silences non-finite samples and
// channels it lacks. For a bus it is given no outputs; the bus's buffers are read once the block
// is complete, and the same scrubbing is done here.
void render_block_into(MixRenderer& r, const model::Session& s, const Target& target, std::int64_t position,
                       std::size_t n, Buffers& scratch) {
    if (!target.bus) {
        r.process_block(s, position, n, scratch);
        return;
    }
    // Cleared first because a bus that is not found, or has fewer channels than scratch, leaves
    // those samples unwritten.
    for (Buffer& b : scratch) std::fill_n(b.begin(), std::min(n, b.size()), 0.0f);
    r.process_block(s, position, n, {});
    const auto it = r.bus_buffers.find(*target.bus);
    if (it == r.bus_buffers.end()) return;
    const Buffers& bus = it->second.channels;
    for (std::size_t c = 0; c < std::min(bus.size(), scratch.size()); ++c)
        for (std::size_t k = 0; k < std::min(n, scratch[c].size()); ++k) {
            const float v = k < bus[c].size() ? bus[c][k] : 0.0f;
            scratch[c][k] = std::isfinite(v) ? v : 0.0f;
        }
}

// Hands out rendered frames in any lengths while the renderer always renders
// whole blocks: a plug-in that works in fixed blocks (a convolution) hears
// every frame it is asked for, and what the last block holds beyond the
// frames wanted is dropped.
class BlockStream {
public:
    BlockStream(MixRenderer& r, const model::Session& s, const Target& target, std::int64_t position)
        : r_(r), s_(s), target_(target), next_(position),
          scratch_(target.channels, Buffer(static_cast<std::size_t>(r.max_block), 0.0f)) {}

    // Calls `sink(offset, from, n, scratch)` for the next `frames` frames:
    // frames `from` to `from + n` of `scratch` belong at `offset`.
    template <class Sink>
    void pull(std::uint64_t frames, Sink&& sink) {
        // With a max_block of 1024, pulling 1500 frames calls the sink with (0, 0, 1024) and then
        // (1024, 0, 476). The 548 frames left stay in scratch_, and the next pull starts with them
        // at from_ 476.
        for (std::uint64_t i = 0; i < frames;) {
            if (have_ == 0) {
                const auto n = static_cast<std::size_t>(r_.max_block);
                render_block_into(r_, s_, target_, next_, n, scratch_);
                next_ = base::sat_add(next_, static_cast<std::int64_t>(n));
                from_ = 0;
                have_ = n;
            }
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(have_, frames - i));
            sink(i, from_, n, scratch_);
            from_ += n;
            have_ -= n;
            i += n;
        }
    }

private:
    MixRenderer& r_;
    const model::Session& s_;
    // Held by reference like the renderer and the session, so all three must outlive the stream.
    const Target& target_;
    // Session position of the next block to render; it runs ahead of what was handed out by have_
    // frames.
    std::int64_t next_;
    Buffers scratch_;
    std::size_t from_ = 0;
    std::size_t have_ = 0;
};

// chunk and max_tail count frames per channel; threshold is a linear sample peak, not decibels.
struct TailRequest {
    std::uint64_t chunk = 1;
    float threshold = 0.0f;
    std::uint64_t max_tail = 0;
};

// Non-finite samples are skipped and empty channels give 0, so the result can always be compared
// with a threshold.
float peak_of(const Buffers& channels) {
    float peak = 0.0f;
    for (const Buffer& b : channels)
        for (float v : b)
            if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
    return peak;
}

// The returned frames begin at `start` with the delay already removed. For a range of 48000 frames
// and a delay of 256, the stream is pulled for 48256 frames and the first 256 are erased, which
// leaves 48000.
Channels render(const model::Session& s, const Target& target, std::int64_t start, std::int64_t end,
                std::uint64_t block, const std::optional<TailRequest>& tail) {
    const std::size_t c = target.channels;
    const std::uint64_t f = range_frames(start, end, c);
    const float rate = static_cast<float>(s.sample_rate);

    // Priming pass: learns the renderer's delay. Two blocks: a bus-like
    // track's latency is measured before its block, so a figure its plug-ins
    // learn in their first block (from values they read only in a block)
    // counts from the second.
    std::uint64_t d = 0;
    LivePluginStates live;
    {
        MixRenderer prime(rate, block);
        // An empty range still primes with one frame per block, so the delay is measured for it as
        // well.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(f, 1), prime.max_block));
        Buffers scratch(c, Buffer(n, 0.0f));
        render_block_into(prime, s, target, start, n, scratch);
        // Follows directly on the first block: any other position would count as a jump and end
        // the instruments' held notes.
        render_block_into(prime, s, target, base::sat_add(start, static_cast<std::int64_t>(n)), n, scratch);
        // A bus is read before the bus-like tracks' own latency is added, so only the ordinary
        // tracks' share delays it. The main mix carries both shares.
        d = target.bus ? prime.track_latency : prime.latency;
        live = std::move(prime.live_states);
    }

    const std::uint64_t total = base::sat_add(f, d);
    Channels result(c, std::vector<float>(static_cast<std::size_t>(total), 0.0f));
    // Starts over at `start` with its own track states instead of continuing from the priming
    // blocks.
    MixRenderer r(rate, block);
    r.live_states = std::move(live);  // the states the delay was learnt with
    BlockStream stream(r, s, target, start);
    stream.pull(total, [&](std::uint64_t at, std::size_t from, std::size_t n, const Buffers& b) {
        for (std::size_t ch = 0; ch < c; ++ch)
            std::copy_n(b[ch].begin() + static_cast<std::ptrdiff_t>(from), n,
                        result[ch].begin() + static_cast<std::ptrdiff_t>(at));
    });

    if (tail) {
        // Frames per channel that the sample limit allows; the range, the delay and the tail share
        // it.
        const std::uint64_t room = offline_sample_limit / c;
        // The comparison keeps the unsigned subtraction from wrapping. With room for 1000 frames,
        // 900 rendered and a max_tail of 500, the budget is 100.
        const std::uint64_t budget = room > total ? std::min(tail->max_tail, room - total) : 0;
        // A chunk of 0 would never advance `accepted`, and the loop would not end.
        const std::uint64_t chunk = std::max<std::uint64_t>(tail->chunk, 1);
        std::uint64_t accepted = 0;
        Channels piece(c);
        while (accepted < budget) {
            const std::uint64_t length = std::min(chunk, budget - accepted);
            for (auto& p : piece) p.clear();
            stream.pull(length, [&](std::uint64_t, std::size_t from, std::size_t n, const Buffers& b) {
                for (std::size_t ch = 0; ch < c; ++ch)
                    piece[ch].insert(piece[ch].end(), b[ch].begin() + static_cast<std::ptrdiff_t>(from),
                                     b[ch].begin() + static_cast<std::ptrdiff_t>(from + n));
            });
            // A chunk that peaks below the threshold is dropped whole and ends the tail, even if
            // later ones would be louder. The comparison is strict, so a threshold of 0 never
            // stops early and the tail fills its budget.
            if (tail->threshold > peak_of(piece)) break;
            for (std::size_t ch = 0; ch < c; ++ch) result[ch].insert(result[ch].end(), piece[ch].begin(), piece[ch].end());
            accepted += length;
        }
    }

    // Done after the tail is appended, because the tail continues the delayed stream: what remains
    // is the range plus the accepted tail.
    for (auto& ch : result) {
        if (ch.size() <= d)
            ch.clear();
        else
            ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(d));
    }
    return result;
}

Target main_target(const model::Session& s) { return {std::nullopt, main_output_format(s).second}; }

}  // namespace

// A reversed or empty range gives 0. The cap is on samples over all channels, so twice the
// channels allow half the frames; a channel count of 0 is treated as 1 to avoid dividing by zero.
std::uint64_t range_frames(std::int64_t start, std::int64_t end, std::size_t channels) {
    const std::int64_t length = std::max<std::int64_t>(base::sat_sub(end, start), 0);
    return std::min<std::uint64_t>(offline_sample_limit / std::max<std::size_t>(channels, 1),
                                   static_cast<std::uint64_t>(length));
}

Channels render_mix_range(const model::Session& s, std::int64_t start, std::int64_t end, std::uint64_t block) {
    return render(s, main_target(s), start, end, block, std::nullopt);
}

// An unknown bus returns no channels at all, which a caller can tell from a silent bus.
Channels render_output_range(const model::Session& s, std::uint64_t bus_id, std::int64_t start, std::int64_t end,
                             std::uint64_t block) {
    const auto bus = std::find_if(s.busses.begin(), s.busses.end(), [&](const model::Bus& b) { return b.id == bus_id; });
    if (bus == s.busses.end()) return {};
    return render(s, Target{bus_id, bus->format.channel_count()}, start, end, block, std::nullopt);
}

// The tail comes on top of the range: the result holds the range's frames plus whole chunks, the
// last of them shortened if max_tail or the sample limit cuts it.
Channels render_mix_with_tail(const model::Session& s, std::int64_t start, std::int64_t end, std::uint64_t block,
                              std::uint64_t chunk, float threshold, std::uint64_t max_tail) {
    return render(s, main_target(s), start, end, block, TailRequest{chunk, threshold, max_tail});
}

// One or two channels come back unchanged, so a mono input stays a single channel. Wider inputs
// give two channels as long as the longest one; a shorter channel adds nothing past its end.
Channels fold_to_stereo(model::ChannelFormat format, const Channels& channels) {
    if (channels.size() <= 2) return channels;
    std::size_t longest = 0;
    for (const auto& ch : channels) longest = std::max(longest, ch.size());
    Channels out(2, std::vector<float>(longest, 0.0f));
    auto add = [&](const std::vector<float>& in, std::size_t side, float gain) {
        if (gain == 0.0f) return;
        for (std::size_t k = 0; k < in.size(); ++k) out[side][k] += in[k] * gain;
    };
    const auto speakers = format.speakers();
    if (format.kind != Kind::Ambisonics && speakers.size() == channels.size()) {
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const auto [l, r] = fold_to_stereo(speakers[i]);
            add(channels[i], 0, l);
            add(channels[i], 1, r);
        }
    } else {
        // Without a usable speaker for each channel, only the first channel is heard, equally on
        // both sides.
        add(channels[0], 0, fold_half_power);
        add(channels[0], 1, fold_half_power);
    }
    return out;
}

// The track's fader, pan, inserts and sends play no part. An unknown track returns no channels,
// while a track with no active playlist returns silence of the full length.
Channels render_track_range(const model::Session& s, std::uint64_t track_id, std::int64_t start,
                            std::int64_t end) {
    const model::Track* track = s.track_by_id(track_id);
    if (!track) return {};
    const std::size_t c = track->format.channel_count();
    const auto f = static_cast<std::size_t>(range_frames(start, end, c));
    Channels result(c, std::vector<float>(f, 0.0f));
    const model::Playlist* playlist = track->active();
    if (!playlist) return result;
    std::string key;
    key.reserve(64);
    Retired dropped;
    for (const model::Clip& clip : playlist->clips) {
        // Both ranges are half-open: a clip that ends exactly at `start` or begins exactly at
        // `end` is left out.
        if (clip.muted || clip.start >= end || clip.end() <= start) continue;
        const auto settings = clip_effect_params(s, clip.id, key);
        if (!settings) {
            render_audio_clip(s, clip, start, f, result, c, true, track->format);
            continue;
        }
        // Rendered apart from the result, since the effects must act on this clip alone and not on
        // clips already summed.
        Channels scratch(c, std::vector<float>(f, 0.0f));
        render_audio_clip(s, clip, start, f, scratch, c, true, track->format);
        // New for each clip, so no filter or compressor history passes from one clip to the next.
        ClipProcessors p;
        p.channel_count = c;
        p.sample_rate = static_cast<float>(s.sample_rate);
        sync_clip_processors(p, *settings, dropped, false);
        const float g = dsp::db_to_gain(p.gain_setting_db);
        Buffers work(c, Buffer(clip_fx_chunk, 0.0f));
        // The chunks run in order because the processors carry their state across them. The last
        // may be shorter; samples in `work` past `n` are left over from the chunk before and are
        // neither processed nor added.
        for (std::size_t at = 0; at < f; at += clip_fx_chunk) {
            const std::size_t n = std::min(clip_fx_chunk, f - at);
            for (std::size_t ch = 0; ch < c; ++ch)
                std::copy_n(scratch[ch].begin() + static_cast<std::ptrdiff_t>(at), n, work[ch].begin());
            if (p.equaliser) p.equaliser->process(work, n);
            if (p.compressor) p.compressor->process(work, n);
            if (std::fabs(p.gain_setting_db) > 1e-6f)
                for (Buffer& b : work)
                    for (std::size_t k = 0; k < n; ++k) b[k] *= g;
            for (std::size_t ch = 0; ch < c; ++ch) {
                if (result[ch].size() < at + n) continue;
                for (std::size_t k = 0; k < n; ++k) result[ch][at + k] += work[ch][k];
            }
        }
    }
    return result;
}

// Renders one track alone through the normal mix path, with its mixer set to neutral but its
// inserts left in place. The edits are made on a copy, so the caller's session stays as it was.
Channels commit_track(const model::Session& session, std::uint64_t track_id, std::int64_t start,
                      std::int64_t end) {
    model::Session copy = session;
    const model::Track* found = session.track_by_id(track_id);
    model::ChannelFormat format = model::ChannelFormat::stereo();
    // Mono and stereo tracks go through a stereo output; a wider track keeps its own format and is
    // not folded down.
    if (found && found->format.kind != Kind::Mono && found->format.kind != Kind::Stereo) format = found->format;
    const bool mono = found && found->format.kind == Kind::Mono;
    copy.outputs = {model::OutputPath{"Out", 0, format}};

    // The ids come from the untouched session, so the loop below does not walk the track list it
    // is editing.
    std::vector<std::uint64_t> ids;
    for (const auto& held : session.tracks) ids.push_back(part(held).id);
    for (std::uint64_t id : ids) {
        model::Track* edited = copy.track_mut(id);
        if (!edited) continue;
        model::Track& t = *edited;
        if (id != track_id) {
            t.inactive = true;
            continue;
        }
        auto& m = t.mixer;
        m.volume_db = 0;
        m.mute = m.solo = false;
        m.output = model::Route::main();
        // Mono hard left: gain exactly 1 under every law, so the commit equals the track.
        m.pan = mono ? std::vector<float>{-1.0f} : std::vector<float>{-1.0f, 1.0f};
        for (auto& send : m.sends) send.reset();
        m.surround.reset();
        // The VCA master's level and mute act on the committed track, as on this one.
        m.vca.reset();
        // Lanes for volume, pan or send level would override the neutral values set above, so just
        // the plug-in lanes stay.
        std::vector<model::AutomationLane> kept;
        for (const auto& lane : t.automation)
            if (commit_renders_lane(lane.param)) kept.push_back(lane);
        t.automation = model::SharedVector<model::AutomationLane>(std::move(kept));
    }
    Channels result = render_mix_range(copy, start, end, 1024);
    // The hard-left pan put the whole mono signal in the first channel, so the rest is cut.
    if (mono && !result.empty()) result.resize(1);
    return result;
}

// True for plug-in parameter lanes alone: their effect is rendered into the committed audio.
bool commit_renders_lane(const model::AutoParam& param) {
    return std::holds_alternative<model::AutoParam::Plugin>(param.value);
}

}  // namespace wavelark::mix
