/*
 * Works out how loud a clip is at a given sample, moves its edges, and reduces audio to min/max
 * pairs at several resolutions. The level is the clip gain plus an interpolated envelope, both in
 * decibels, converted once to a linear factor and then multiplied by the two fades. Fade and
 * envelope offsets count samples from the clip start, so moving the start must rebase the content
 * and the envelope together. Both edge edits finish their length change by clamping the fades to
 * it. The peak code has an SSE2 path and a plain one that are meant to give identical results.
 */
#include "wavelark/model/clip.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// Selects the vector version of full_block_peak. It is undefined again at the end so that it does
// not reach other code in the same translation unit.
#define WAVELARK_PEAKS_SSE2 1
#endif

#include "wavelark/base/numeric.hpp"
#include "wavelark/model/tempo.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::model {

namespace {

// Must stay in FadeShape order: label indexes it by value, and parse_fade_shape casts an index
// back to a shape.
constexpr std::array<std::string_view, 5> fade_labels = {"Linear", "Equal Power", "S-Curve",
                                                         "Exponential", "Logarithmic"};

float clamp_unit(float g) {
    // std::clamp would pass a NaN through, because its comparisons are all false, so NaN is turned
    // into silence first.
    if (std::isnan(g)) return 0.0f;
    return std::clamp(g, 0.0f, 1.0f);
}

}  // namespace

// The value is used as an index directly, so the shape must be one of the five listed.
std::string_view label(FadeShape shape) { return fade_labels[static_cast<std::size_t>(shape)]; }

// Maps x from 0 at the silent end to 1 at full level. At x = 0.5 the shapes give 0.5, about 0.707,
// 0.5, 0.125 and 0.875 in label order. The result is not clamped here; fade_gain_at does that.
float fade_curve(FadeShape shape, float x) {
    constexpr float half_pi = 1.5707964f;
    constexpr float pi = 3.1415927f;
    switch (shape) {
        case FadeShape::Linear: return x;
        case FadeShape::EqualPower: return std::sin(x * half_pi);
        case FadeShape::SCurve: return 0.5f - 0.5f * std::cos(pi * x);
        case FadeShape::Exponential: return x * x * x;
        case FadeShape::Logarithmic: {
            const float r = 1.0f - x;
            return 1.0f - r * r * r;
        }
    }
    // Reached only by a value outside the enum, which is treated as linear.
    return x;
}

// Separators are dropped from both sides before comparing, so "equal_power", "EQUAL-POWER" and
// "Equal Power" all match. Empty text matches no label.
std::optional<FadeShape> parse_fade_shape(std::string_view text) {
    std::string wanted;
    for (char c : text) {
        if (c == ' ' || c == '-' || c == '_') continue;
        wanted.push_back(c);
    }
    for (std::size_t i = 0; i < fade_labels.size(); ++i) {
        std::string stripped;
        for (char c : fade_labels[i]) {
            if (c == ' ' || c == '-') continue;
            stripped.push_back(c);
        }
        if (base::eq_ignore_ascii_case(stripped, wanted)) return static_cast<FadeShape>(i);
    }
    return std::nullopt;
}

Clip Clip::make(std::uint64_t id, std::string name, std::int64_t start, std::int64_t length,
                ClipContent content) {
    Clip c;
    c.id = id;
    c.name = std::move(name);
    c.start = start;
    // A clip holds at least one sample, so zero and negative lengths become 1.
    c.length = std::max<std::int64_t>(length, 1);
    c.content = std::move(content);
    return c;
}

// One past the last sample, held at the integer limit instead of overflowing.
std::int64_t Clip::end() const { return base::sat_add(start, length); }

// Each fade is limited on its own, so a long fade-in and fade-out may still overlap; fade_gain_at
// then multiplies them.
void Clip::clamp_fades() {
    const std::int64_t max_len = std::max<std::int64_t>(length, 0);
    fade_in.len = std::clamp<std::int64_t>(fade_in.len, 0, max_len);
    fade_out.len = std::clamp<std::int64_t>(fade_out.len, 0, max_len);
}

void Clip::set_end(std::int64_t new_end) {
    // The end cannot pass the start: with start 100 and a requested end of 50, the end becomes 101
    // and the length 1.
    const std::int64_t e = std::max(new_end, base::sat_add(start, 1));
    // At the largest start the end saturates onto the start itself; the clip
    // still keeps its one sample.
    length = std::max<std::int64_t>(base::sat_sub(e, start), 1);
    clamp_fades();
}

// Moves the left edge while the right edge and the material stay where they are on the timeline. A
// position before the current start extends the clip, and d is then negative.
void Clip::trim_start_to(std::int64_t position, const TempoMap& tempo,
                         std::uint32_t sample_rate) {
    // The old bounds are taken first because start and length are overwritten further down, while
    // the content shift still needs them.
    const std::int64_t s = start;
    const std::int64_t e = end();
    // At least one sample remains: a clip from 100 to 200 trimmed to 250 starts at 199.
    const std::int64_t new_start = std::min(position, base::sat_sub(e, 1));
    const std::int64_t d = base::sat_sub(new_start, s);

    if (auto* a = std::get_if<AudioContent>(&content)) {
        // The source offset moves by the same amount as the start, so a start going from 100 to
        // 130 also skips 30 more samples of source.
        a->offset = base::sat_add(a->offset, d);
    } else if (auto* v = std::get_if<VideoContent>(&content)) {
        v->offset = base::sat_add(v->offset, d);
    } else if (auto* m = std::get_if<MidiContent>(&content)) {
        // Ticks count from the clip start: shift them back by the trimmed
        // stretch of musical time so the notes stay put on the timeline.
        const std::int64_t shift = base::sat_sub(tempo.ticks_at_sample(new_start, sample_rate),
                                                 tempo.ticks_at_sample(s, sample_rate));
        if (shift != 0) {
            // No event is dropped, so notes that now lie before the clip start remain in the
            // sequence and return if the clip is extended again.
            for (auto& n : m->sequence.notes) n.start = base::sat_sub(n.start, shift);
            for (auto& c : m->sequence.ctrls) c.tick = base::sat_sub(c.tick, shift);
        }
    }

    length = base::sat_sub(e, new_start);
    start = new_start;
    clamp_fades();

    const bool any_before = std::any_of(gain_env.begin(), gain_env.end(),
                                        [d](const GainPoint& p) { return p.offset < d; });
    const bool any_at = std::any_of(gain_env.begin(), gain_env.end(),
                                    [d](const GainPoint& p) { return p.offset == d; });
    if (any_before || d != 0) {
        std::vector<GainPoint> kept;
        kept.reserve(gain_env.size() + 1);
        // Keeps the level at the new edge when the cut falls between points. With 0 dB at 0 and
        // -10 dB at 100, a trim by 50 adds -5 dB at 50, and after rebasing the points are -5 dB at
        // 0 and -10 dB at 50. This reads the old envelope, so it must run before gain_env is
        // replaced.
        if (any_before && !any_at) kept.push_back({d, envelope_db_at(d)});
        for (const auto& p : gain_env)
            if (p.offset >= d) kept.push_back(p);
        for (auto& p : kept) p.offset = base::sat_sub(p.offset, d);
        gain_env = std::move(kept);
    }
}

// Interpolates linearly in decibels and holds the first and last values outside the points. The
// points must be sorted by offset, as set_gain_envelope leaves them; an empty envelope means 0 dB.
float Clip::envelope_db_at(std::int64_t offset) const {
    if (gain_env.empty()) return 0.0f;
    const GainPoint& first = gain_env.front();
    if (offset <= first.offset || gain_env.size() == 1) return first.gain_db;
    for (std::size_t i = 1; i < gain_env.size(); ++i) {
        const GainPoint& p2 = gain_env[i];
        if (p2.offset < offset) continue;
        const GainPoint& p1 = gain_env[i - 1];
        if (p2.offset <= p1.offset) return p2.gain_db;
        // The subtraction is done in double because a float cannot hold every integer above
        // 16,777,216, so distances late in a long clip would be rounded.
        const float t = static_cast<float>(static_cast<double>(offset) - static_cast<double>(p1.offset)) /
                        static_cast<float>(static_cast<double>(p2.offset) - static_cast<double>(p1.offset));
        return p1.gain_db + t * (p2.gain_db - p1.gain_db);
    }
    return gain_env.back().gain_db;
}

float Clip::fade_gain_at(std::int64_t offset) const {
    float g = 1.0f;
    const std::int64_t f = fade_in.len;
    // The first sample has x = 0, so the fade-in starts from silence.
    if (f > 0 && offset < f) {
        const float x = static_cast<float>(offset) / static_cast<float>(f);
        g *= clamp_unit(fade_curve(fade_in.shape, x));
    }
    const std::int64_t fo = fade_out.len;
    // Counts the samples left, including the current one, so the same curves run backwards. With a
    // linear fade-out of 4 the last sample has r = 1 and gain 0.25, and the gain reaches 1 where r
    // is 4.
    const std::int64_t r = base::sat_sub(length, offset);
    if (fo > 0 && r <= fo) {
        const float x = static_cast<float>(r) / static_cast<float>(fo);
        g *= clamp_unit(fade_curve(fade_out.shape, x));
    }
    return g;
}

float Clip::envelope_gain_at(std::int64_t offset) const {
    // The two gains are summed before conversion, so the cap applies to the total and not to each
    // part.
    return base::db_to_gain_capped(gain_db + envelope_db_at(offset), clip_gain_cap_db);
}

float Clip::gain_at(std::int64_t offset) const { return gain_at(offset, envelope_gain_at(offset)); }

// Lets a caller reuse an envelope gain it already has. A zero gain returns early because no fade
// could change it.
float Clip::gain_at(std::int64_t offset, float envelope_gain) const {
    if (envelope_gain == 0.0f) return 0.0f;
    return envelope_gain * fade_gain_at(offset);
}

namespace {

// The (min, max) of one block in order, NaN skipped: a later sample that
// only equals the extreme (0 beside -0) does not replace it.
PeakPair block_peak(const float* p, std::size_t n) {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -lo;
    for (std::size_t j = 0; j < n; ++j) {
        if (std::isnan(p[j])) continue;
        lo = std::min(lo, p[j]);
        hi = std::max(hi, p[j]);
    }
    // If every sample was NaN, or there were none, hi is still below lo and the default pair is
    // returned in place of infinities.
    return hi < lo ? PeakPair{} : PeakPair{lo, hi};
}

#if defined(WAVELARK_PEAKS_SSE2)
// A full block across four lanes. min(x, lo) keeps lo for a NaN x, as the
// ordered loop does, so the extremes' values agree; only which zero (0 or
// -0) comes first depends on the order, so a block whose extreme is zero is
// taken again in order.
PeakPair full_block_peak(const float* p) {
    // The loop below reads two groups of four floats per step, so the block size must be a
    // multiple of 8 and p must have a full block behind it.
    static_assert(PeakSummary::block_samples == 32);
    __m128 lo = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 hi = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    __m128 lo2 = lo;
    __m128 hi2 = hi;
    for (std::size_t j = 0; j < PeakSummary::block_samples; j += 8) {
        // Unaligned loads, because a block may begin at any float address.
        const __m128 a = _mm_loadu_ps(p + j);
        const __m128 b = _mm_loadu_ps(p + j + 4);
        // The argument order matters: these instructions return the second operand when either one
        // is NaN, so swapping them would let a NaN into the running extreme.
        lo = _mm_min_ps(a, lo);
        hi = _mm_max_ps(a, hi);
        lo2 = _mm_min_ps(b, lo2);
        hi2 = _mm_max_ps(b, hi2);
    }
    lo = _mm_min_ps(lo, lo2);
    hi = _mm_max_ps(hi, hi2);
    // Folds four lanes into one by swapping halves and then neighbours. For the minimum, (4, 1, 3,
    // 2) becomes (3, 1, 3, 1) and then 1 in each lane, so lane 0 holds the result.
    lo = _mm_min_ps(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)));
    hi = _mm_max_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)));
    lo = _mm_min_ps(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(2, 3, 0, 1)));
    hi = _mm_max_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(2, 3, 0, 1)));
    const float l = _mm_cvtss_f32(lo);
    const float h = _mm_cvtss_f32(hi);
    if (l == 0.0f || h == 0.0f) return block_peak(p, PeakSummary::block_samples);
    return h < l ? PeakPair{} : PeakPair{l, h};
}
#else
PeakPair full_block_peak(const float* p) { return block_peak(p, PeakSummary::block_samples); }
#endif

}  // namespace

// The first level has one pair per block, and each further level merges fan_in pairs of the one
// below until a single pair is left. Empty audio gives no levels at all.
PeakSummary build_peaks(std::span<const float> channel) {
    constexpr std::size_t block = PeakSummary::block_samples;
    constexpr std::size_t fan = PeakSummary::fan_in;
    PeakSummary s;
    s.sample_count = channel.size();
    if (channel.empty()) return s;
    // Rounded up so that a short tail gets its own pair: 100 samples make 3 full blocks and a
    // fourth of 4 samples, which goes through block_peak because the vector version reads a whole
    // block.
    const std::size_t blocks = (channel.size() + block - 1) / block;
    const std::size_t full = channel.size() / block;
    std::vector<PeakPair> level(blocks);
    for (std::size_t b = 0; b < full; ++b) level[b] = full_block_peak(channel.data() + b * block);
    if (full < blocks)
        level[full] = block_peak(channel.data() + full * block, channel.size() - full * block);
    s.levels.push_back(std::move(level));
    // Ends only because each level is shorter than the last, which needs a fan_in of at least 2.
    while (s.levels.back().size() >= 2) {
        // This reference points into s.levels, so it must not be used after the push_back below,
        // which may reallocate.
        const auto& below = s.levels.back();
        std::vector<PeakPair> up;
        up.reserve((below.size() + fan - 1) / fan);
        for (std::size_t i = 0; i < below.size(); i += fan) {
            PeakPair p = below[i];
            for (std::size_t j = i + 1; j < std::min(below.size(), i + fan); ++j) {
                p.min = std::min(p.min, below[j].min);
                p.max = std::max(p.max, below[j].max);
            }
            up.push_back(p);
        }
        s.levels.push_back(std::move(up));
    }
    return s;
}

// Summaries come out in channel order, one for each input channel, including empty ones.
std::vector<PeakSummary> build_channel_peaks(std::span<const std::vector<float>> channels) {
    std::vector<PeakSummary> out;
    out.reserve(channels.size());
    for (const auto& c : channels) out.push_back(build_peaks(c));
    return out;
}

}  // namespace wavelark::model

#undef WAVELARK_PEAKS_SSE2
