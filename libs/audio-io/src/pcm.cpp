#include <wavelark/audio_io/pcm.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>

namespace wavelark::audio_io {

namespace {

// An IEEE single (N = 4) or double (N = 8, rounded to single); values that
// are not finite become 0.
template <unsigned N, bool BigEndian>
float float_sample_fixed(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < N; ++i) v |= std::uint64_t{p[i]} << (BigEndian ? 8 * (N - 1 - i) : 8 * i);
    float out;
    if constexpr (N == 4) {
        const auto bits = static_cast<std::uint32_t>(v);
        std::memcpy(&out, &bits, 4);
    } else {
        double d;
        std::memcpy(&d, &v, 8);
        out = static_cast<float>(d);
    }
    return std::isfinite(out) ? out : 0.0f;
}

// An integer of N bytes shifted into the top of a signed 32-bit value and
// scaled by 2^-31: code / 2^(8N - 1).
template <unsigned N, bool BigEndian, bool Unsigned>
float int_sample_fixed(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < N; ++i) v |= std::uint32_t{p[i]} << (BigEndian ? 8 * (N - 1 - i) : 8 * i);
    if constexpr (Unsigned) v ^= 1u << (8 * N - 1);
    const auto s = static_cast<std::int32_t>(v << (32 - 8 * N));
    return static_cast<float>(static_cast<double>(s) * 0x1p-31);
}

}  // namespace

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
    for (auto& c : out) c.resize(static_cast<std::size_t>(frames));
    // One loop per layout, so the byte order and width are fixed inside it.
    const auto convert = [&](auto sample) {
        const unsigned width = layout.bytes_per_sample;
        const std::uint8_t* p = bytes.data();
        for (std::uint64_t f = 0; f < frames; ++f) {
            for (std::uint16_t c = 0; c < channels; ++c) {
                out[c][f] = sample(p);
                p += width;
            }
        }
    };
    const auto ints = [&]<unsigned W, bool BE>() {
        if (layout.is_unsigned)
            convert([](const std::uint8_t* p) { return int_sample_fixed<W, BE, true>(p); });
        else
            convert([](const std::uint8_t* p) { return int_sample_fixed<W, BE, false>(p); });
    };
    const unsigned w = layout.bytes_per_sample;
    const bool be = layout.big_endian;
    if (layout.is_float && w == 4) {
        be ? convert(float_sample_fixed<4, true>) : convert(float_sample_fixed<4, false>);
    } else if (layout.is_float && w == 8) {
        be ? convert(float_sample_fixed<8, true>) : convert(float_sample_fixed<8, false>);
    } else if (layout.is_float || w < 1 || w > 4) {
        // Widths that hold no sample this system knows read as silence.
        convert([](const std::uint8_t*) { return 0.0f; });
    } else if (w == 1) {
        be ? ints.template operator()<1, true>() : ints.template operator()<1, false>();
    } else if (w == 2) {
        be ? ints.template operator()<2, true>() : ints.template operator()<2, false>();
    } else if (w == 3) {
        be ? ints.template operator()<3, true>() : ints.template operator()<3, false>();
    } else {
        be ? ints.template operator()<4, true>() : ints.template operator()<4, false>();
    }
    return out;
}

}  // namespace wavelark::audio_io
