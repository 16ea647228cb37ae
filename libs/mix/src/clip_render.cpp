/*
 * Renders one block of a track's active playlist: audio clips are mixed into the track's channel
 * buffers, and MIDI clips become note events on its instrument. A plain audio clip is added
 * straight to the channels. One with insert effects or clip settings is first built in the shared
 * clip_buffers, run through its processors, then added. Effect chains and processors are kept per
 * clip id in TrackRenderState, so their state carries over from block to block, and state.key is a
 * string buffer reused for lookups. Positions are in samples, and sums of them saturate instead of
 * wrapping.
 */
#include "wavelark/mix/clip_render.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <cmath>

#include "wavelark/base/numeric.hpp"
#include "wavelark/dsp/factory.hpp"
#include "wavelark/mix/routing.hpp"
#include "wavelark/mix/slot_ops.hpp"
#include "lanes.hpp"
#include "render_utilities.hpp"

namespace wavelark::mix {

namespace {

using base::sat_add;
using base::sat_sub;

// Clip gain is evaluated only at the two ends of each run of this many samples and interpolated
// linearly between them.
constexpr std::size_t gain_chunk = 32;
constexpr std::size_t max_flat_channels = 64;
// 1/sqrt(2), about -3 dB: two identical channels sum to 1.414 times one of them, not twice.
constexpr float mono_sum_gain = 0.70710677f;

// key = a + decimal id + b, in the reserved buffer: no allocation.
void build_key(std::string& key, std::string_view a, std::uint64_t id, std::string_view b) {
    // The largest 64-bit id has 20 decimal digits, so the conversion always fits and its error
    // code needs no check.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, id);
    key.clear();
    key.append(a);
    key.append(digits, r.ptr);
    key.append(b);
}

// Without fades only the envelope counts. render_clip_chain asks for that form because it applies
// the fades itself, after the effects.
float clip_gain(const model::Clip& clip, std::int64_t offset, bool with_fades) {
    return with_fades ? clip.gain_at(offset) : clip.envelope_gain_at(offset);
}

// One source channel read at clip offsets, as the clip's stretch and loop ask.
struct ChannelReader {
    const float* data = nullptr;
    std::int64_t size = 0;
    std::int64_t offset = 0;
    double stretch = 1.0;
    bool unity = true;
    bool looped = false;

    // Reads clip offset l, with silence outside an unlooped source. At unity stretch it picks a
    // single sample; otherwise it interpolates linearly between two neighbours. With offset 0 and
    // stretch 2, l = 5 gives x = 2.5, halfway between samples 2 and 3.
    float at(std::int64_t l) const {
        if (size <= 0) return 0.0f;
        if (unity) {
            std::int64_t i = sat_add(offset, l);
            if (looped) {
                i %= size;
                // The remainder keeps the sign of the dividend, so a negative index must be
                // lifted: with size 100, -3 becomes 97.
                if (i < 0) i += size;
                return data[i];
            }
            return i >= 0 && i < size ? data[i] : 0.0f;
        }
        double x = static_cast<double>(offset) + static_cast<double>(l) / stretch;
        const double n = static_cast<double>(size);
        std::int64_t i0, i1;
        if (looped) {
            x = std::fmod(x, n);
            if (x < 0) x += n;
            // Adding n to a tiny negative x can round to exactly n; the remainder brings that back
            // to sample 0.
            i0 = static_cast<std::int64_t>(std::floor(x)) % size;
            i1 = (i0 + 1) % size;
        } else {
            if (!std::isfinite(x)) return 0.0f;
            const double fl = std::floor(x);
            // This range check must come before the cast, since converting an out-of-range double
            // to an integer is undefined. A floor of -1 is let through so that the source fades in
            // from silence: x = -0.5 gives half of sample 0.
            if (fl < -1.0 || fl >= n) return 0.0f;
            i0 = static_cast<std::int64_t>(fl);
            i1 = i0 + 1;
        }
        const float s0 = i0 >= 0 && i0 < size ? data[i0] : 0.0f;
        const float s1 = i1 >= 0 && i1 < size ? data[i1] : 0.0f;
        return s0 + static_cast<float>(x - std::floor(x)) * (s1 - s0);
    }
};

// The reader borrows the channel's samples, so it must not outlive the source. A stretch within
// 1e-9 of 1 counts as unity and skips interpolation.
ChannelReader reader(const model::Clip& clip, const model::AudioContent& audio, const std::vector<float>& channel,
                     double stretch) {
    ChannelReader r;
    r.data = channel.data();
    r.size = static_cast<std::int64_t>(channel.size());
    r.offset = audio.offset;
    r.stretch = stretch;
    r.unity = std::fabs(stretch - 1.0) <= 1e-9;
    r.looped = clip.looped;
    return r;
}

// Accepts an optional plus sign and requires the whole text to be digits: "+7" and "007" both give
// 7, while "7x" and an empty text fail. As one id can be spelled in several ways, effects_on
// parses each flag under its prefix instead of looking up one key.
bool parse_clip_id(std::string_view text, std::uint64_t& out) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// True when the clip has at least one processing insert and no bypass flag names its id. The
// inserts are checked first, so a clip without effects costs no flag lookup. Overwrites key.
bool effects_on(const model::Session& session, const model::Clip& clip, std::string& key) {
    if (std::none_of(clip.fx.begin(), clip.fx.end(), [](const model::Insert& i) { return i.is_processing(); }))
        return false;
    const auto& flags = session.edit.flags;
    key.clear();
    key.append("clip_fx.bypass.");
    // The flags are sorted, so those sharing the prefix sit together and the walk can stop at the
    // first one without it.
    for (auto it = flags.lower_bound(key); it != flags.end() && it->starts_with(key); ++it) {
        std::uint64_t id = 0;
        if (parse_clip_id(std::string_view(*it).substr(key.size()), id) && id == clip.id) return false;
    }
    return true;
}

using detail::zero_prefix;

// Runs the chain's processing effects over the first `frames` of its scratch.
void run_chain(ClipFxChain& chain, std::span<const model::Insert> effects, std::size_t frames) {
    // Slot i runs insert i; the shorter list sets the limit. Effects run in list order, each
    // working in place on the previous one's output.
    const std::size_t count = std::min(chain.slots.size(), effects.size());
    for (std::size_t i = 0; i < count; ++i)
        if (chain.slots[i].instance && effects[i].is_processing())
            chain.slots[i].instance->process(chain.scratch, frames);
}

// Writes the clip's effected signal into clip_buffers, which must already be zeroed for the block.
// The chain is fed input from `latency` samples ahead, so its delayed output lands on the right
// clip offset. When playback does not continue from the previous call, the chain is reset and
// primed first.
void render_clip_chain(const model::Session& session, const model::Clip& clip, TrackRenderState& state,
                       std::int64_t position, std::size_t n, std::size_t channels, model::ChannelFormat layout) {
    ClipFxChain& chain = state.clip_fx[clip.id];
    chain.sync(clip.fx, static_cast<float>(session.sample_rate), channels, state.retired, state.live);
    const std::int64_t os = std::max(clip.start, position);
    const std::int64_t oe = std::min(clip.end(), sat_add(position, static_cast<std::int64_t>(n)));
    if (oe <= os) return;
    // co is the first rendered offset within the clip, bo its index within the block and c the
    // sample count. With position 1000, n 512 and a long clip starting at 1200: co = 0, bo = 200,
    // c = 312.
    const std::int64_t co = sat_sub(os, clip.start);
    const auto bo = static_cast<std::size_t>(os - position);
    const std::size_t c = std::min(n - bo, static_cast<std::size_t>(oe - os));
    std::uint64_t latency = apply_clip_fx_params(chain, clip.fx);
    // continuity holds the clip offset at which the last call stopped. Another offset means a
    // jump, and a changed latency breaks the alignment of input and output; both need a fresh
    // start.
    if (!chain.continuity || *chain.continuity != co || latency != chain.latency) {
        for (PluginSlot& slot : chain.slots) {
            if (!slot.instance) continue;
            slot.instance->reset();
            slot.fresh = true;
        }
        chain.continuity.reset();
        // Parameters are applied again now that the slots are reset and marked fresh, and the
        // latency is taken from this pass because it sets the priming length.
        latency = apply_clip_fx_params(chain, clip.fx);
        chain.latency = latency;
        // Priming: the first `latency` samples from os go through the chain and the output is
        // dropped. The main loop then reads on from os + latency, so the input has no gap.
        for (std::uint64_t t = 0; t < latency; t += clip_fx_chunk) {
            const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(clip_fx_chunk, latency - t));
            // render_audio_clip adds to its buffers, so the scratch has to be cleared before each
            // chunk.
            zero_prefix(chain.scratch, m);
            render_audio_clip(session, clip, sat_add(os, static_cast<std::int64_t>(t)), m, chain.scratch,
                              chain.scratch.size(), false, layout);
            run_chain(chain, clip.fx, m);
        }
    }
    const auto ahead = static_cast<std::int64_t>(latency);
    const bool faded = clip.fade_in.len >= 1 || clip.fade_out.len >= 1;
    for (std::size_t t = 0; t < c; t += clip_fx_chunk) {
        const std::size_t m = std::min(clip_fx_chunk, c - t);
        zero_prefix(chain.scratch, m);
        render_audio_clip(session, clip, sat_add(sat_add(os, ahead), static_cast<std::int64_t>(t)), m,
                          chain.scratch, chain.scratch.size(), false, layout);
        run_chain(chain, clip.fx, m);
        const std::size_t count = std::min(chain.scratch.size(), state.clip_buffers.size());
        for (std::size_t ch = 0; ch < count; ++ch) {
            Buffer& out = state.clip_buffers[ch];
            const Buffer& in = chain.scratch[ch];
            if (out.size() < bo + t + m || in.size() < m) continue;
            for (std::size_t k = 0; k < m; ++k) {
                float v = in[k];
                // Fades are applied to the output at its own clip offset. Applied before the
                // effects, they would shape the input and leave any tail of the effects unfaded.
                if (faded) v *= clip.fade_gain_at(sat_add(co, static_cast<std::int64_t>(t + k)));
                out[bo + t + k] = v;
            }
        }
    }
    // The next block continues without a reset only if it starts at exactly this clip offset.
    chain.continuity = sat_add(co, static_cast<std::int64_t>(c));
}

void prepare_clip_buffers(TrackRenderState& state, std::size_t channels, std::size_t n) {
    Buffers& b = state.clip_buffers;
    // All buffers here are created with one length, so checking the first is enough. The new
    // length is at least that of the track's scratch, which spares a rebuild when a later block is
    // larger but still fits.
    if (b.size() != channels || (!b.empty() && b.front().size() < n)) {
        const std::size_t length = std::max(n, state.scratch.size());
        discard(state.retired, state.live, std::exchange(b, Buffers(channels, Buffer(length, 0.0f))));
    }
    zero_prefix(b, n);
}

// Returns null when no processor can be made for the id; callers test for that before use. The
// channel count passed on is at least 1.
InstancePtr make_processor(std::string_view id, const ClipProcessors& p) {
    auto made = dsp::create_builtin_plugin(id);
    if (!made || !*made) return nullptr;
    InstancePtr instance = std::move(*made);
    instance->prepare(48000.0f, 1024, 2);
    instance->prepare(p.sample_rate, 16384, static_cast<std::uint32_t>(std::max<std::uint64_t>(p.channel_count, 1)));
    return instance;
}

// The gain a chunk's ramp gives every sample when the clip gain holds
// still over clip offsets [a, b]: no envelope, and (with fades) no fade
// reaching into the range. Then both ends of each chunk's ramp are equal and
// the ramp is ga + 0 at every sample; none where the gain may move.
std::optional<float> flat_gain(const model::Clip& clip, std::int64_t a, std::int64_t b, bool with_fades) {
    if (!clip.gain_env.empty() || b < a) return std::nullopt;
    if (with_fades) {
        // The fade-in reaches the range if it begins before the fade's end.
        if (clip.fade_in.len > 0 && a < clip.fade_in.len) return std::nullopt;
        // With length 1000 and a 100-sample fade-out, a range ending at offset 899 is still flat
        // (101 left), while one ending at 900 is not.
        if (clip.fade_out.len > 0 && sat_sub(clip.length, b) <= clip.fade_out.len) return std::nullopt;
    }
    const float g = clip_gain(clip, a, with_fades);
    // With an infinite gain the ramp would compute infinity minus infinity, which is NaN, so such
    // a gain is left to the ramps.
    if (!std::isfinite(g)) return std::nullopt;
    // Adding zero turns -0 into +0, just as the ramp's own addition does.
    return g + 0.0f;
}

// What one output channel reads: source channels with their weights.
// Left uninitialised: made per channel and chunk, only the first `count` are read.
struct Tap {
    std::size_t channel;
    float weight;
};
struct Taps {
    std::array<Tap, max_matrix_channels> at;
    std::size_t count = 0;
};

// Source channel ch modulo the count at weight 1, or the matrix column's
// non-zero entries when the channels go by role.
Taps channel_taps(const GainMatrix* roles, std::size_t sources, std::size_t ch) {
    Taps out;
    if (!roles) {
        out.at[0] = {ch % sources, 1.0f};
        out.count = 1;
        return out;
    }
    for (std::size_t i = 0; i < std::min(sources, max_matrix_channels); ++i)
        if (ch < max_matrix_channels && (*roles)[i][ch] != 0.0f) out.at[out.count++] = {i, (*roles)[i][ch]};
    return out;
}

// Clamping first keeps the cast in range; the fraction is then dropped towards zero, so -2.7 gives
// -2. v must not be NaN, which passes through the clamp; the property lookup in render_midi_clips
// replaces non-finite values beforehand.
std::int64_t clamp_trunc(double v, double lo, double hi) {
    return static_cast<std::int64_t>(std::trunc(std::clamp(v, lo, hi)));
}

}  // namespace

// Adds the clip's part of the block to the buffers and never clears them. Channels that can be
// done whole at one constant gain go first; the others are done in short chunks with a gain ramp.
// Clips without audio content, outside the block or with no loaded source leave the buffers as
// they are.
void render_audio_clip(const model::Session& session, const model::Clip& clip, std::int64_t position,
                       std::size_t n, std::span<Buffer> buffers, std::size_t channel_count, bool with_fades,
                       std::optional<model::ChannelFormat> layout) {
    const auto* audio = std::get_if<model::AudioContent>(&clip.content);
    if (!audio) return;
    const std::int64_t clip_end = clip.end();
    const std::int64_t block_end = sat_add(position, static_cast<std::int64_t>(n));
    if (clip.start >= block_end || clip_end <= position) return;
    const auto found = session.audio_map.find(audio->source);
    if (found == session.audio_map.end() || !found->second || found->second->channels.empty()) return;
    const auto& source = found->second->channels;
    const double stretch = std::isfinite(clip.stretch) && clip.stretch > 0.0 ? clip.stretch : 1.0;
    // f and e bound the clip within the block: with position 1000, n 512 and a clip from 1200 to
    // 1400, f = 200 and e = 400.
    const auto f = static_cast<std::size_t>(std::max<std::int64_t>(sat_sub(clip.start, position), 0));
    const auto e = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(n), std::max<std::int64_t>(sat_sub(clip_end, position), 0)));
    const std::size_t outs = std::min(channel_count, buffers.size());
    // The source is known to have channels, so a count other than 1 means at least two, and
    // reading source[0] and source[1] below is valid.
    const bool mono_sum = outs == 1 && clip.qel_mono_sum && source.size() != 1;
    GainMatrix roles;
    // The matrix is used only if it could be built for these layouts; otherwise outputs take
    // source channels by modulo. Without a given layout, one is derived from the output count.
    const bool by_role =
        !mono_sum && clip_channel_matrix(roles, source.size(), layout.value_or(format_of_count(outs)), outs);
    const auto taps = [&](std::size_t ch) { return channel_taps(by_role ? &roles : nullptr, source.size(), ch); };

    // Channels rendered whole at one gain (see flat_gain); the rest go
    // through the ramps below.
    std::array<bool, max_flat_channels> done{};
    // The f < e test also keeps e - f - 1 from wrapping below zero. Outputs beyond the size of
    // done have no entry to mark, so wider renders use the ramps alone.
    if (!mono_sum && f < e && outs <= max_flat_channels) {
        const std::int64_t a = sat_sub(sat_add(position, static_cast<std::int64_t>(f)), clip.start);
        const std::int64_t b = std::min(sat_add(a, static_cast<std::int64_t>(e - f - 1)), clip.length);
        if (const auto g = flat_gain(clip, a, b, with_fades)) {
            for (std::size_t ch = 0; ch < outs; ++ch) {
                Buffer& out = buffers[ch];
                const std::size_t end = std::min(e, out.size());
                const Taps from = taps(ch);
                // Nothing to write here: the buffer ends before the clip starts, or no source
                // feeds this output. Marking it done keeps the ramps off it too.
                if (end <= f || from.count == 0) {
                    done[ch] = true;
                    continue;
                }
                // Every tap must take the whole run, or the channel goes through the ramps.
                const auto whole = [&](const Tap& t) {
                    const ChannelReader r = reader(clip, *audio, source[t.channel], stretch);
                    const std::int64_t base_index = sat_add(r.offset, a);
                    return r.unity && !r.looped && base_index >= 0 &&
                           sat_add(base_index, static_cast<std::int64_t>(end - f)) <= r.size;
                };
                // Checked for all taps before any is added. Giving up halfway would leave some
                // taps mixed in, and the ramps would then add them again.
                if (!std::all_of(from.at.begin(), from.at.begin() + from.count, whole)) continue;
                for (std::size_t t = 0; t < from.count; ++t) {
                    const std::vector<float>& channel = source[from.at[t].channel];
                    const std::int64_t base_index = sat_add(audio->offset, a);
                    lanes::add_scaled(out.data() + f, channel.data() + base_index, end - f, *g * from.at[t].weight);
                }
                done[ch] = true;
            }
        }
    }

    for (std::size_t s = f; s < e; s += gain_chunk) {
        const std::size_t m = std::min(gain_chunk, e - s);
        const std::int64_t first = sat_sub(sat_add(position, static_cast<std::int64_t>(s)), clip.start);
        const std::int64_t last = std::min(sat_add(first, static_cast<std::int64_t>(m - 1)), clip.length);
        // Both end gains are computed once per chunk and shared by all outputs.
        const float ga0 = clip_gain(clip, first, with_fades);
        const float gb0 = clip_gain(clip, last, with_fades);
        // The ramp reaches gb0 at the chunk's last sample, j = m - 1. A chunk of one sample would
        // divide by zero, hence the minimum of 1.
        const float span = static_cast<float>(std::max<std::size_t>(m - 1, 1));
        for (std::size_t ch = 0; ch < outs; ++ch) {
            if (ch < done.size() && done[ch]) continue;
            Buffer& out = buffers[ch];
            // A short buffer only cuts the loop; span still comes from the full chunk, so the
            // ramp's slope is the same in all outputs.
            const std::size_t end = std::min(s + m, out.size());
            if (end <= s) continue;
            if (mono_sum) {
                const ChannelReader a = reader(clip, *audio, source[0], stretch);
                const ChannelReader b = reader(clip, *audio, source[1], stretch);
                for (std::size_t k = s; k < end; ++k) {
                    const auto j = static_cast<float>(k - s);
                    const std::int64_t l = sat_add(first, static_cast<std::int64_t>(k - s));
                    out[k] += (ga0 + (gb0 - ga0) * j / span) * ((a.at(l) + b.at(l)) * mono_sum_gain);
                }
                continue;
            }
            // One source channel along the chunk's ramp from ga to gb.
            const auto add_ramp = [&](const std::vector<float>& channel, float ga, float gb) {
                const ChannelReader r = reader(clip, *audio, channel, stretch);
                // Fast path: unity stretch, not looped, the whole chunk inside the source.
                const std::int64_t base_index = sat_add(r.offset, first);
                if (r.unity && !r.looped && base_index >= 0 &&
                    sat_add(base_index, static_cast<std::int64_t>(end - s)) <= r.size) {
                    const float* src = r.data + base_index;
                    float* dst = out.data() + s;
                    const std::size_t count = end - s;
                    for (std::size_t j = 0; j < count; ++j)
                        dst[j] += (ga + (gb - ga) * static_cast<float>(j) / span) * src[j];
                    return;
                }
                // Slower path for looped, stretched or edge-crossing chunks: the reader resolves
                // each sample and supplies silence outside an unlooped source.
                for (std::size_t k = s; k < end; ++k) {
                    const auto j = static_cast<float>(k - s);
                    out[k] += (ga + (gb - ga) * j / span) * r.at(sat_add(first, static_cast<std::int64_t>(k - s)));
                }
            };
            if (!by_role) {
                add_ramp(source[ch % source.size()], ga0, gb0);
                continue;
            }
            // The tap's weight rides on the ramp's ends.
            const Taps from = taps(ch);
            for (std::size_t t = 0; t < from.count; ++t)
                add_ramp(source[from.at[t].channel], ga0 * from.at[t].weight, gb0 * from.at[t].weight);
        }
    }
}

// Finds the clip's settings as a range of the sorted edit values, or nothing if it has none or is
// bypassed. The result holds iterators into session.edit.values, so it must be used before that
// map loses those entries. Overwrites key.
std::optional<ClipEffectParams> clip_effect_params(const model::Session& session, std::uint64_t clip_id,
                                                   std::string& key) {
    const auto& values = session.edit.values;
    if (values.empty()) return std::nullopt;
    // The closing dot keeps ids apart: "clip_fx.1." does not match "clip_fx.12.gain".
    build_key(key, "clip_fx.", clip_id, ".");
    const auto begin = values.lower_bound(key);
    auto end = begin;
    while (end != values.end() && end->first.starts_with(key)) ++end;
    if (begin == end) return std::nullopt;
    // The prefix length is saved before key is rebuilt for the bypass lookup.
    const std::size_t prefix = key.size();
    build_key(key, "clip_fx.bypass.", clip_id, "");
    if (session.edit.flags.contains(key)) return std::nullopt;
    return ClipEffectParams(begin, end, prefix);
}

// Works in two passes: the first finds which processors the settings call for, so that they can be
// made or discarded, and the second hands over the values. The gain starts from 0 dB each time, so
// a removed gain setting does not linger.
void sync_clip_processors(ClipProcessors& p, const ClipEffectParams& params, Retired& retired, bool live) {
    p.gain_setting_db = 0.0f;
    bool want_eq = false, want_comp = false;
    params.for_each([&](const ClipEffectParams::Entry& e) {
        want_eq = want_eq || (e.name.size() >= 3 && e.name.starts_with("eq."));
        want_comp = want_comp || (e.name.size() >= 5 && e.name.starts_with("comp."));
    });
    bool made_eq = false;
    if (want_eq && !p.equaliser) {
        p.equaliser = make_processor("eq_7band", p);
        made_eq = p.equaliser != nullptr;
    }
    if (!want_eq && p.equaliser) discard(retired, live, std::move(p.equaliser));
    if (want_comp && !p.compressor) p.compressor = make_processor("compressor", p);
    if (!want_comp && p.compressor) discard(retired, live, std::move(p.compressor));
    params.for_each([&](const ClipEffectParams::Entry& e) {
        auto set = [&](dsp::PluginInstance* instance, std::string_view name) {
            if (!instance) return;
            const auto current = instance->param(name);
            // A parameter is set only when its current value differs or is not known to the
            // processor.
            if (!current || !(*current == e.value)) instance->set_param(name, e.value);
        };
        // The prefix is cut off before the name is passed on: "comp.ratio" reaches the compressor
        // as "ratio".
        if (e.name.starts_with("eq.")) set(p.equaliser.get(), e.name.substr(3));
        else if (e.name.starts_with("comp.")) set(p.compressor.get(), e.name.substr(5));
        else if (e.name == "gain") p.gain_setting_db = e.value;
    });
    // Only an equaliser made in this call is reset, once its first values are in; a running one
    // keeps its state across blocks.
    if (made_eq && p.equaliser) p.equaliser->reset();
}

// Applies each processing insert's parameters and returns the chain's total latency. The effects
// run in series, so latencies of 64 and 100 samples add up to 164; the sum is capped at
// max_delay_samples. It skips the same slots as run_chain, so an insert that is not run adds no
// latency.
std::uint64_t apply_clip_fx_params(ClipFxChain& chain, std::span<const model::Insert> effects) {
    std::uint64_t total = 0;
    const std::size_t count = std::min(chain.slots.size(), effects.size());
    for (std::size_t i = 0; i < count; ++i) {
        PluginSlot& slot = chain.slots[i];
        const model::Insert& effect = effects[i];
        if (!slot.instance || !effect.is_processing()) continue;
        apply_params(slot, effect);
        total = base::sat_add(total, std::uint64_t{slot.instance->latency()});
    }
    return std::min(total, max_delay_samples);
}

void render_audio_clips(const model::Session& session, const model::Track& track, TrackRenderState& state,
                        std::int64_t position, std::size_t n) {
    const model::Playlist* playlist = track.active();
    if (!playlist) return;
    const std::int64_t block_end = sat_add(position, static_cast<std::int64_t>(n));
    const std::size_t channels = state.channels.size();
    const model::ChannelFormat layout = buffer_format(track.format, channels);
    for (const model::Clip& clip : playlist->clips) {
        if (clip.muted || !std::holds_alternative<model::AudioContent>(clip.content)) continue;
        if (clip.start >= block_end || clip.end() <= position) continue;
        const bool fx = effects_on(session, clip, state.key);
        // Both lookups share state.key. That works because effects_on is finished with it, and the
        // settings keep only a prefix length, not the key itself.
        const auto settings = clip_effect_params(session, clip.id, state.key);
        if (!fx && !settings) {
            render_audio_clip(session, clip, position, n, state.channels, channels, true, layout);
            continue;
        }
        prepare_clip_buffers(state, channels, n);
        // Either way clip_buffers ends up with the fades applied: the chain multiplies them in
        // after its effects, the direct render includes them in the clip gain.
        if (fx)
            render_clip_chain(session, clip, state, position, n, channels, layout);
        else
            render_audio_clip(session, clip, position, n, state.clip_buffers, channels, true, layout);
        if (settings) {
            auto [it, made] = state.clip_processors.try_emplace(clip.id);
            ClipProcessors& p = it->second;
            // Channel count and sample rate are recorded when the entry is created, before
            // sync_clip_processors, which prepares new processors with them.
            if (made) {
                p.channel_count = channels;
                p.sample_rate = static_cast<float>(session.sample_rate);
            }
            sync_clip_processors(p, *settings, state.retired, state.live);
            // The order is fixed: equaliser, compressor, then gain. They process the whole block,
            // including the silence around the clip, so any output they produce there is mixed in
            // as well.
            if (p.equaliser) p.equaliser->process(state.clip_buffers, n);
            if (p.compressor) p.compressor->process(state.clip_buffers, n);
            if (std::fabs(p.gain_setting_db) > 1e-6f) {
                const float g = base::db_to_gain_capped(p.gain_setting_db, base::overflow_cap_db);
                for (Buffer& b : state.clip_buffers)
                    for (std::size_t k = 0; k < std::min(b.size(), n); ++k) b[k] *= g;
            }
        }
        const std::size_t count = std::min(channels, state.clip_buffers.size());
        for (std::size_t ch = 0; ch < count; ++ch) {
            const Buffer& in = state.clip_buffers[ch];
            Buffer& out = state.channels[ch];
            const std::size_t m = std::min({in.size(), out.size(), n});
            for (std::size_t k = 0; k < m; ++k) out[k] += in[k];
        }
    }
}

// Sends the instrument the note-ons and note-offs that fall in this block, with offsets counted
// from the block's start. The track's edit values shift velocity, pitch and timing and scale note
// lengths; the stored notes stay unchanged.
void render_midi_clips(const model::Session& session, const model::Track& track, TrackRenderState& state,
                       std::int64_t position, std::size_t n) {
    const model::Playlist* playlist = track.active();
    dsp::PluginInstance* instrument = state.instrument.instance.get();
    if (!playlist || !instrument) return;
    const std::int64_t block_end = sat_add(position, static_cast<std::int64_t>(n));
    const auto& values = session.edit.values;
    auto property = [&](std::string_view name, double fallback) {
        if (values.empty()) return fallback;
        build_key(state.key, "rtp.", track.id, name);
        const auto it = values.find(state.key);
        return it != values.end() && std::isfinite(it->second) ? it->second : fallback;
    };
    bool read = false;
    std::int64_t velocity = 0, transpose = 0, delay = 0;
    double scale = 1.0;
    const model::TempoMap& tempo = session.tempo;
    const std::uint32_t rate = session.sample_rate;
    for (const model::Clip& clip : playlist->clips) {
        const auto* midi = std::get_if<model::MidiContent>(&clip.content);
        if (clip.muted || !midi) continue;
        const std::int64_t clip_end = clip.end();
        if (clip.start >= block_end || clip_end <= position) continue;
        // The track's properties are read once, at the first MIDI clip that overlaps the block, so
        // a block without one does no lookups.
        if (!read) {
            velocity = clamp_trunc(property(".velocity", 0.0), -127.0, 127.0);
            transpose = clamp_trunc(property(".transpose", 0.0), -127.0, 127.0);
            // Duration is a percentage: 150 gives 1.5, and the limits keep the scale between 0.01
            // and 10.
            scale = std::clamp(property(".duration", 100.0), 1.0, 1000.0) / 100.0;
            delay = clamp_trunc(property(".delay", 0.0), -10'000'000.0, 10'000'000.0);
            read = true;
        }
        const std::int64_t t0 = tempo.ticks_at_sample(clip.start, rate);
        for (const model::Note& note : midi->sequence.notes) {
            const auto key = static_cast<std::uint8_t>(std::clamp<std::int64_t>(note.pitch + transpose, 0, 127));
            // The lower limit is 1 because MIDI treats a note-on with velocity 0 as a note-off.
            const auto vel = static_cast<std::uint8_t>(std::clamp<std::int64_t>(note.velocity + velocity, 1, 127));
            // A negative delay cannot move a note ahead of its clip: start 100 with delay -240
            // gives 0, the clip's first tick.
            const std::int64_t on_tick = sat_add(t0, std::max<std::int64_t>(sat_add(note.start, delay), 0));
            // A note lasts at least one tick: 10 ticks at 5 percent are 0.5, which truncates to 0
            // and is raised to 1.
            const std::int64_t length =
                std::max<std::int64_t>(base::trunc_to_i64(static_cast<double>(note.length) * scale), 1);
            const std::int64_t off_tick = sat_add(on_tick, length);
            const std::int64_t on = tempo.samples_at_tick(on_tick, rate);
            // A note that would start at or after the clip's end is dropped; one that runs past it
            // is cut there.
            if (on >= clip_end) continue;
            const std::int64_t end = std::min(tempo.samples_at_tick(off_tick, rate), clip_end);
            // The block's end is exclusive: an onset exactly at block_end belongs to the next
            // block, at offset 0.
            if (on >= position && on < block_end) {
                instrument->note_on(static_cast<std::uint64_t>(on - position), key, vel);
                auto& held = state.held_notes;
                // held_notes lists each sounding key once, so it never needs more than 128
                // entries, one per MIDI key.
                if (std::find(held.begin(), held.end(), key) == held.end() && held.size() <= 127) held.push_back(key);
            }
            if (end >= position && end < block_end) {
                instrument->note_off(static_cast<std::uint64_t>(end - position), key);
                std::erase(state.held_notes, key);
            }
        }
    }
}

}  // namespace wavelark::mix
