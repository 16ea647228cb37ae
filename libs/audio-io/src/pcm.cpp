#include <wavelark/audio_io/pcm.hpp>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>

#include <wavelark/base/large_buffer.hpp>

#include "kept_pool.hpp"
#include "pcm_kernels.hpp"

namespace wavelark::audio_io {

namespace {

// Frames converted per block; the scratch stays in the first-level caches.
constexpr std::size_t read_block_samples = 8192;
// Decoded channels of at least this many bytes in all do not stay in the
// caches: the vector loops store them past the caches, which spares
// reading every line before it is written.
constexpr std::size_t stream_output_bytes = std::size_t{16} << 20;

// One stored sample of N bytes as the bits of its value, in host order;
// swapped with shifts, which vectorise where a byte-swap instruction may not exist.
template <unsigned N, bool BigEndian>
inline auto load(const std::uint8_t* p) {
    constexpr bool swap = BigEndian != (std::endian::native == std::endian::big);
    if constexpr (N == 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return swap ? static_cast<std::uint16_t>((v << 8) | (v >> 8)) : v;
    } else if constexpr (N == 4) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return swap ? (v << 24) | ((v << 8) & 0x00FF0000u) | ((v >> 8) & 0x0000FF00u) | (v >> 24) : v;
    } else if constexpr (N == 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return swap ? std::byteswap(v) : v;
    } else {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < N; ++i) v |= std::uint32_t{p[i]} << (BigEndian ? 8 * (N - 1 - i) : 8 * i);
        return v;
    }
}

// An IEEE single (N = 4) or double (N = 8, rounded to single); values that
// are not finite become 0.
template <unsigned N, bool BigEndian>
inline float float_sample(const std::uint8_t* p) {
    float out;
    if constexpr (N == 4) {
        out = std::bit_cast<float>(load<4, BigEndian>(p));
    } else {
        out = static_cast<float>(std::bit_cast<double>(load<8, BigEndian>(p)));
    }
    // A mask, not a select, so the loops vectorise.
    const auto bits = std::bit_cast<std::uint32_t>(out);
    return std::bit_cast<float>(bits & (static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u) - 1u));
}

// An integer of N bytes shifted into the top of a signed 32-bit value and
// scaled by 2^-31: code / 2^(8N - 1). Single precision gives the value that
// rounding the exact double would: the conversion rounds to nearest, and
// the power-of-two scale is exact.
template <unsigned N, bool BigEndian, bool Unsigned>
inline float int_sample(const std::uint8_t* p) {
    auto v = static_cast<std::uint32_t>(load<N, BigEndian>(p));
    if constexpr (Unsigned) v ^= 1u << (8 * N - 1);
    const auto s = static_cast<std::int32_t>(v << (32 - 8 * N));
    return static_cast<float>(s) * 0x1p-31f;
}

// 16-bit stereo: a frame is one 32-bit word, so contiguous loads and shifts
// replace a strided gather of samples.
template <class Sample>
void deinterleave_pairs(const std::uint8_t* __restrict p, std::size_t n, float* __restrict a, float* __restrict b,
                        Sample sample) {
    constexpr std::size_t lane = 64;
    std::size_t f = 0;
    for (; f + lane <= n; f += lane) {
        for (std::size_t j = 0; j < lane; ++j) {
            std::uint32_t word;
            std::memcpy(&word, p + 4 * (f + j), 4);
            a[f + j] = sample.first(word);
            b[f + j] = sample.second(word);
        }
    }
    for (; f < n; ++f) {
        a[f] = sample(p + 4 * f);
        b[f] = sample(p + 4 * f + 2);
    }
}

// Deinterleaves `n` frames of `channels` samples of W bytes into per-channel
// runs (channel c at out + c * stride), one loop per channel count; mono and
// stereo run in fixed-length lanes, a trip count the compiler vectorises.
//
// The bytes and the scratch never overlap; saying so (restrict) lets the
// compiler vectorise without a run-time overlap check.
template <unsigned W, class Sample>
void deinterleave(const std::uint8_t* __restrict p, std::size_t channels, std::size_t n, float* __restrict out,
                  std::size_t stride, Sample sample) {
    constexpr std::size_t lane = 64;
    if (channels == 1) {
        std::size_t f = 0;
        for (; f + lane <= n; f += lane)
            for (std::size_t j = 0; j < lane; ++j) out[f + j] = sample(p + (f + j) * W);
        for (; f < n; ++f) out[f] = sample(p + f * W);
    } else if (channels == 2 && Sample::pairs) {
        deinterleave_pairs(p, n, out, out + stride, sample);
    } else if (channels == 2) {
        float* __restrict a = out;
        float* __restrict b = out + stride;
        std::size_t f = 0;
        for (; f + lane <= n; f += lane) {
            for (std::size_t j = 0; j < lane; ++j) {
                a[f + j] = sample(p + 2 * (f + j) * W);
                b[f + j] = sample(p + (2 * (f + j) + 1) * W);
            }
        }
        for (; f < n; ++f) {
            a[f] = sample(p + 2 * f * W);
            b[f] = sample(p + (2 * f + 1) * W);
        }
    } else {
        for (std::size_t c = 0; c < channels; ++c) {
            float* a = out + c * stride;
            const std::uint8_t* q = p + c * W;
            for (std::size_t f = 0; f < n; ++f) a[f] = sample(q + f * channels * W);
        }
    }
}

using Deinterleaver = void (*)(const std::uint8_t*, std::size_t, std::size_t, float*, std::size_t);

// A sample reader as deinterleave takes it. For 16-bit integers it also
// reads both samples of a stereo frame from the frame's bytes as one
// host-order word (`pairs`).
template <unsigned W, bool BE, bool Unsigned>
struct IntSample {
    static constexpr bool pairs = W == 2;
    float operator()(const std::uint8_t* p) const { return int_sample<W, BE, Unsigned>(p); }
    // The sample whose bytes are at `shift` / 8 in the word's memory.
    template <unsigned Shift>
    static float half(std::uint32_t word) {
        constexpr bool native_big = std::endian::native == std::endian::big;
        constexpr unsigned at = native_big ? 16 - Shift : Shift;
        auto v = static_cast<std::uint16_t>(word >> at);
        if constexpr (BE != native_big) v = static_cast<std::uint16_t>((v << 8) | (v >> 8));
        std::uint32_t u = v;
        if constexpr (Unsigned) u ^= 0x8000u;
        return static_cast<float>(static_cast<std::int32_t>(u << 16)) * 0x1p-31f;
    }
    float first(std::uint32_t word) const { return half<0>(word); }
    float second(std::uint32_t word) const { return half<16>(word); }
};

template <unsigned W, bool BE>
struct FloatSample {
    static constexpr bool pairs = false;
    float operator()(const std::uint8_t* p) const { return float_sample<W, BE>(p); }
    float first(std::uint32_t) const { return 0.0f; }
    float second(std::uint32_t) const { return 0.0f; }
};

template <unsigned W, bool BE>
Deinterleaver ints(bool is_unsigned) {
    if (is_unsigned)
        return [](const std::uint8_t* p, std::size_t c, std::size_t n, float* o, std::size_t s) {
            deinterleave<W>(p, c, n, o, s, IntSample<W, BE, true>{});
        };
    return [](const std::uint8_t* p, std::size_t c, std::size_t n, float* o, std::size_t s) {
        deinterleave<W>(p, c, n, o, s, IntSample<W, BE, false>{});
    };
}

template <unsigned W, bool BE>
Deinterleaver floats() {
    return [](const std::uint8_t* p, std::size_t c, std::size_t n, float* o, std::size_t s) {
        deinterleave<W>(p, c, n, o, s, FloatSample<W, BE>{});
    };
}

// The loop for a layout; null for widths that hold no sample this system
// knows, which read as silence.
Deinterleaver deinterleaver(const PcmLayout& layout) {
    const unsigned w = layout.bytes_per_sample;
    const bool be = layout.big_endian;
    if (layout.is_float && w == 4) return be ? floats<4, true>() : floats<4, false>();
    if (layout.is_float && w == 8) return be ? floats<8, true>() : floats<8, false>();
    if (layout.is_float || w < 1 || w > 4) return nullptr;
    const bool u = layout.is_unsigned;
    switch (w) {
    case 1: return be ? ints<1, true>(u) : ints<1, false>(u);
    case 2: return be ? ints<2, true>(u) : ints<2, false>(u);
    case 3: return be ? ints<3, true>(u) : ints<3, false>(u);
    default: return be ? ints<4, true>(u) : ints<4, false>(u);
    }
}

}  // namespace

namespace {

// Whether `layout` has vector loops for `channels` (pcm_kernels::read_ints).
bool has_vectors(const PcmLayout& layout, std::size_t channels) {
    return std::endian::native == std::endian::little && !layout.is_float && !layout.is_unsigned &&
           (layout.bytes_per_sample == 2 || layout.bytes_per_sample == 3) && channels <= 2;
}

// Appends `n` frames at `p` to `out` (reserved by the caller), a block at
// a time through scratch, so the channels are written once and never
// zero-filled first.
void append_frames(const std::uint8_t* p, std::size_t n, const PcmLayout& layout,
                   std::vector<std::vector<float>>& out) {
    const std::size_t channels = out.size();
    const std::size_t frame_size = channels * layout.bytes_per_sample;
    const Deinterleaver convert = deinterleaver(layout);
    if (!convert) {
        for (auto& c : out) c.resize(c.size() + n);
        return;
    }
    const std::size_t run = std::max<std::size_t>(read_block_samples / channels, 1);
    // Aligned to a line (and for one or two channels each channel's run a
    // whole number of lines), so the vector stores into it split none.
    std::vector<float> room(run * channels + 64 / sizeof(float));
    float* scratch = pcm_kernels::line_aligned(room);
    // Signed 16- and 24-bit mono and stereo have vector loops; the scalar
    // loop takes what they leave at the end of each block.
    const bool vectors = has_vectors(layout, channels);
    for (std::size_t first = 0; first < n; first += run) {
        const std::size_t count = std::min(run, n - first);
        const std::uint8_t* from = p + first * frame_size;
        std::size_t done = 0;
        if (vectors)
            done = pcm_kernels::read_ints(from, count, layout.bytes_per_sample, layout.big_endian,
                                          static_cast<unsigned>(channels), scratch, scratch + run);
        convert(from + done * frame_size, channels, count - done, scratch + done, run);
        for (std::size_t c = 0; c < channels; ++c) {
            const float* s = scratch + c * run;
            out[c].insert(out[c].end(), s, s + count);
        }
    }
}

}  // namespace

namespace {

detail::KeptPool<float>& channel_pool() {
    static detail::KeptPool<float> pool(default_channel_pool_limit);
    return pool;
}

// `n` frames at `p` into kept channels, when the pool has one for every
// channel: the vector loops write straight into them, the scalar loop
// writes the rest through scratch. False, with the pool as it was, when it
// has not.
bool fill_in_place(const std::uint8_t* p, std::size_t n, const PcmLayout& layout,
                   std::vector<std::vector<float>>& out) {
    const std::size_t channels = out.size();
    for (auto& c : out) {
        c = channel_pool().take(n);
        if (c.size() == n) continue;
        give_back_channels(std::move(out));
        out.resize(channels);
        return false;
    }
    const std::size_t frame_size = channels * layout.bytes_per_sample;
    const Deinterleaver convert = deinterleaver(layout);
    const std::size_t run = std::max<std::size_t>(read_block_samples / channels, 1);
    std::vector<float> scratch(run * channels);
    const bool vectors = has_vectors(layout, channels);
    const bool stream = vectors && n * channels * sizeof(float) >= stream_output_bytes;
    // Streaming stores want aligned room: the frames before the first
    // channel's first aligned one are a block of their own.
    std::size_t head = 0;
    if (stream) {
        const std::size_t align = pcm_kernels::store_alignment();
        const auto at = reinterpret_cast<std::uintptr_t>(out[0].data());
        if (at % sizeof(float) == 0) head = std::min(n, (align - at % align) % align / sizeof(float));
    }
    for (std::size_t first = 0, count = 0; first < n; first += count) {
        count = first == 0 && head ? head : std::min(run, n - first);
        const std::uint8_t* from = p + first * frame_size;
        std::size_t done = 0;
        if (vectors)
            done = pcm_kernels::read_ints(from, count, layout.bytes_per_sample, layout.big_endian,
                                          static_cast<unsigned>(channels), out[0].data() + first,
                                          channels == 2 ? out[1].data() + first : nullptr, stream);
        if (done == count) continue;
        if (convert)
            convert(from + done * frame_size, channels, count - done, scratch.data(), run);
        else
            std::fill(scratch.begin(), scratch.end(), 0.0f);  // silence, as the other path reads it
        for (std::size_t c = 0; c < channels; ++c)
            std::memcpy(out[c].data() + first + done, scratch.data() + c * run, (count - done) * sizeof(float));
    }
    return true;
}

}  // namespace

void give_back_channels(std::vector<std::vector<float>>&& channels) { channel_pool().give(channels); }

void set_channel_pool_limit(std::size_t bytes) { channel_pool().set_limit(bytes); }

std::size_t channel_pool_bytes() { return channel_pool().bytes(); }

AudioResult<std::vector<std::vector<float>>> pcm_to_channels(std::span<const std::uint8_t> bytes,
                                                             const PcmLayout& layout, std::uint16_t channels,
                                                             std::uint64_t max_frames) {
    const std::uint64_t frame_size = std::uint64_t{channels} * layout.bytes_per_sample;
    if (frame_size == 0) return base::fail(AudioError::malformed("zero-sized sample frame"));
    const std::uint64_t frames = std::min<std::uint64_t>(bytes.size() / frame_size, max_frames);
    if (frames > std::numeric_limits<std::uint64_t>::max() / channels)
        return base::fail(AudioError::too_large("sample count overflows"));
    const std::uint64_t samples = frames * channels;
    if (samples > decode_sample_limit)
        return base::fail(AudioError::too_large(
            fmt::format("{} samples exceeds the {}-sample decode limit", samples, decode_sample_limit)));

    std::vector<std::vector<float>> out(channels);
    const auto n = static_cast<std::size_t>(frames);
    if (n * sizeof(float) >= base::large_buffer_bytes && fill_in_place(bytes.data(), n, layout, out)) return out;
    for (auto& c : out) {
        if (!base::reserve_large(c, n))
            return base::fail(AudioError::too_large(fmt::format("cannot allocate {} samples", samples)));
    }
    append_frames(bytes.data(), n, layout, out);
    return out;
}

AudioResult<void> append_pcm_to_channels(std::span<const std::uint8_t> bytes, const PcmLayout& layout,
                                         std::vector<std::vector<float>>& channels) {
    const std::uint64_t frame_size = std::uint64_t{channels.size()} * layout.bytes_per_sample;
    if (frame_size == 0) return base::fail(AudioError::malformed("zero-sized sample frame"));
    const std::uint64_t frames = bytes.size() / frame_size;
    const std::uint64_t held = channels[0].size();
    const std::uint64_t samples = (held + frames) * channels.size();
    if (samples > decode_sample_limit)
        return base::fail(AudioError::too_large(
            fmt::format("{} samples exceeds the {}-sample decode limit", samples, decode_sample_limit)));
    const auto n = static_cast<std::size_t>(frames);
    for (auto& c : channels) {
        if (!base::grow_large(c, c.size() + n))
            return base::fail(AudioError::too_large(fmt::format("cannot allocate {} samples", samples)));
    }
    append_frames(bytes.data(), n, layout, channels);
    return {};
}

}  // namespace wavelark::audio_io
