#include "pcm_write.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <wavelark/audio_io/quantizer.hpp>

namespace wavelark::audio_io::detail {

namespace {

// Samples per inner run: a fixed trip count the compiler vectorises.
constexpr std::size_t lane_run = 64;
// Frames converted per block; the scratch stays in the first-level caches.
constexpr std::size_t block_samples = 8192;

inline float sanitized(float x, bool keep_range) {
    if (keep_range) {
        std::uint32_t b;
        std::memcpy(&b, &x, 4);
        return (b & 0x7F800000u) == 0x7F800000u ? 0.0f : x;
    }
    x = x == x ? x : 0.0f;
    return std::min(std::max(x, -1.0f), 1.0f);
}

template <std::uint32_t Bits>
inline std::int32_t quantized(float s) {
    constexpr float scale = static_cast<float>(std::uint64_t{1} << (Bits - 1));
    const float y = sanitized(s, false) * scale;
    // Only +1.0 lands beyond the range. For 32 bits the conversion itself
    // would overflow there, so it converts the largest float below 2^31
    // (whole, like every float from 2^23 up) and saturates afterwards.
    constexpr float top = Bits == 32 ? 2147483520.0f : scale;
    const float c = std::min(y, top);
    auto r = static_cast<std::int32_t>(c);
    const float frac = c - static_cast<float>(r);
    r += static_cast<std::int32_t>(frac >= 0.5f) - static_cast<std::int32_t>(frac <= -0.5f);
    if constexpr (Bits == 32) {
        return y > top ? std::int32_t{2147483647} : r;
    } else {
        constexpr std::int32_t hi = (std::int32_t{1} << (Bits - 1)) - 1;
        return std::min(r, hi);
    }
}

template <std::uint32_t Bits>
void quantize_run(const float* in, std::int32_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + lane_run <= n; i += lane_run)
        for (std::size_t j = 0; j < lane_run; ++j) out[i + j] = quantized<Bits>(in[i + j]);
    for (; i < n; ++i) out[i] = quantized<Bits>(in[i]);
}

void float_run(const float* in, std::int32_t* out, std::size_t n, bool keep_range) {
    const auto one = [keep_range](float x) { return std::bit_cast<std::int32_t>(sanitized(x, keep_range)); };
    std::size_t i = 0;
    if (keep_range) {
        for (; i + lane_run <= n; i += lane_run)
            for (std::size_t j = 0; j < lane_run; ++j) out[i + j] = std::bit_cast<std::int32_t>(sanitized(in[i + j], true));
    } else {
        for (; i + lane_run <= n; i += lane_run)
            for (std::size_t j = 0; j < lane_run; ++j) out[i + j] = std::bit_cast<std::int32_t>(sanitized(in[i + j], false));
    }
    for (; i < n; ++i) out[i] = one(in[i]);
}

// One code as W bytes in the file's order. Stores whole words, so `p`
// needs 4 bytes of room even for W == 3.
template <std::size_t W, ByteOrder O>
inline void store(std::uint8_t* p, std::int32_t q) {
    auto v = static_cast<std::uint32_t>(q);
    if constexpr (W == 1) {
        *p = static_cast<std::uint8_t>(q + 128);
    } else if constexpr (W == 2) {
        auto h = static_cast<std::uint16_t>(v);
        if ((O == ByteOrder::big) != (std::endian::native == std::endian::big)) h = std::byteswap(h);
        std::memcpy(p, &h, 2);
    } else if constexpr (W == 4) {
        if ((O == ByteOrder::big) != (std::endian::native == std::endian::big)) v = std::byteswap(v);
        std::memcpy(p, &v, 4);
    } else {
        const std::uint8_t b[4] = {
            static_cast<std::uint8_t>(O == ByteOrder::big ? v >> 16 : v),
            static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(O == ByteOrder::big ? v : v >> 16),
            0,
        };
        std::memcpy(p, b, 4);
    }
}

// Interleaves `n` frames of per-channel codes (channel c at codes + c * stride).
template <std::size_t W, ByteOrder O>
void interleave(const std::int32_t* codes, std::size_t stride, std::size_t channels, std::size_t n, std::uint8_t* w) {
    if (channels == 1) {
        for (std::size_t f = 0; f < n; ++f) store<W, O>(w + f * W, codes[f]);
    } else if (channels == 2) {
        const std::int32_t* a = codes;
        const std::int32_t* b = codes + stride;
        for (std::size_t f = 0; f < n; ++f) {
            store<W, O>(w + 2 * f * W, a[f]);
            store<W, O>(w + (2 * f + 1) * W, b[f]);
        }
    } else if constexpr (W == 3) {
        // In file order: each word store spills into the next sample, which is written next.
        for (std::size_t f = 0; f < n; ++f)
            for (std::size_t c = 0; c < channels; ++c) store<W, O>(w + (f * channels + c) * W, codes[c * stride + f]);
    } else {
        for (std::size_t c = 0; c < channels; ++c) {
            const std::int32_t* a = codes + c * stride;
            std::uint8_t* p = w + c * W;
            for (std::size_t f = 0; f < n; ++f) store<W, O>(p + f * channels * W, a[f]);
        }
    }
}

using Interleaver = void (*)(const std::int32_t*, std::size_t, std::size_t, std::size_t, std::uint8_t*);

Interleaver interleaver(std::size_t width, ByteOrder order) {
    const bool big = order == ByteOrder::big;
    switch (width) {
    case 1: return interleave<1, ByteOrder::little>;
    case 2: return big ? interleave<2, ByteOrder::big> : interleave<2, ByteOrder::little>;
    case 3: return big ? interleave<3, ByteOrder::big> : interleave<3, ByteOrder::little>;
    default: return big ? interleave<4, ByteOrder::big> : interleave<4, ByteOrder::little>;
    }
}

}  // namespace

void quantize_plain(const float* in, std::int32_t* out, std::size_t n, std::uint32_t bits) {
    switch (bits) {
    case 8: quantize_run<8>(in, out, n); break;
    case 16: quantize_run<16>(in, out, n); break;
    case 24: quantize_run<24>(in, out, n); break;
    default: quantize_run<32>(in, out, n); break;
    }
}

void append_samples(std::vector<std::uint8_t>& out, const AudioBuffer& audio, const SampleCoding& coding) {
    const std::uint64_t frames = audio.frames();
    const std::size_t channels = audio.channels.size();
    if (channels == 0 || frames == 0) return;
    const bool plain = !coding.is_float && !coding.dither &&
                       (coding.bits == 8 || coding.bits == 16 || coding.bits == 24 || coding.bits == 32);
    std::vector<Quantizer> quantizers;
    if (!coding.is_float && !plain) quantizers = make_quantizers(channels, coding.bits, coding.dither);
    const std::size_t width = coding.is_float ? 4 : coding.width;
    const Interleaver pack = interleaver(width, coding.order);

    // A block is `run` frames of every channel, converted channel by
    // channel, then interleaved into bytes and appended.
    const std::size_t run = std::max<std::size_t>(block_samples / channels, 1);
    std::vector<std::int32_t> codes(run * channels);
    std::vector<std::uint8_t> bytes(run * channels * width + 4);
    for (std::uint64_t first = 0; first < frames; first += run) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(run, frames - first));
        for (std::size_t c = 0; c < channels; ++c) {
            const float* in = audio.channels[c].data() + first;
            std::int32_t* q = codes.data() + c * run;
            if (coding.is_float)
                float_run(in, q, n, coding.keep_range);
            else if (plain)
                quantize_plain(in, q, n, coding.bits);
            else
                quantizers[c].quantize_block(in, q, n);
        }
        pack(codes.data(), run, channels, n, bytes.data());
        out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n * channels * width));
    }
}

}  // namespace wavelark::audio_io::detail
