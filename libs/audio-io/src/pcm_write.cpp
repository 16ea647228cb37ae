#include "pcm_write.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <wavelark/audio_io/quantizer.hpp>

namespace wavelark::audio_io::detail {

void write_float_samples(const AudioBuffer& audio, bool keep_range, ByteOrder order, std::uint8_t* w) {
    const std::uint64_t frames = audio.frames();
    const std::size_t channels = audio.channels.size();
    for (std::uint64_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            float x = audio.channels[c][f];
            if (keep_range)
                x = std::isfinite(x) ? x : 0.0f;
            else
                x = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
            std::uint32_t v;
            std::memcpy(&v, &x, 4);
            for (unsigned i = 0; i < 4; ++i)
                *w++ = static_cast<std::uint8_t>(v >> (order == ByteOrder::big ? 24 - 8 * i : 8 * i));
        }
    }
}

void write_int_samples(const AudioBuffer& audio, std::uint32_t bits, bool dither, std::size_t width, ByteOrder order,
                       std::uint8_t* w) {
    const std::uint64_t frames = audio.frames();
    const std::size_t channels = audio.channels.size();
    if (channels == 0) return;
    auto quantizers = make_quantizers(channels, bits, dither);
    // Quantize a run of each channel, then interleave it; one loop per
    // sample width and byte order, so the byte stores are fixed. Runs are up
    // to 4096 frames, fewer with many channels, so the scratch buffer stays
    // at 64 Ki samples whatever the channel count.
    const std::size_t run = std::clamp<std::size_t>(65536 / channels, 1, 4096);
    std::vector<std::int32_t> quantized(run * channels);
    const auto interleave = [&]<std::size_t W, ByteOrder O>() {
        for (std::uint64_t first = 0; first < frames; first += run) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(run, frames - first));
            for (std::size_t c = 0; c < channels; ++c)
                quantizers[c].quantize_block(audio.channels[c].data() + first, quantized.data() + c * run, n);
            for (std::size_t f = 0; f < n; ++f) {
                for (std::size_t c = 0; c < channels; ++c) {
                    const std::int32_t q = quantized[c * run + f];
                    if constexpr (W == 1) {
                        *w++ = static_cast<std::uint8_t>(q + 128);
                    } else {
                        const auto v = static_cast<std::uint32_t>(q);
                        for (std::size_t i = 0; i < W; ++i)
                            *w++ = static_cast<std::uint8_t>(v >> (O == ByteOrder::big ? 8 * (W - 1 - i) : 8 * i));
                    }
                }
            }
        }
    };
    const bool big = order == ByteOrder::big;
    switch (width) {
    case 1: interleave.template operator()<1, ByteOrder::little>(); break;
    case 2: big ? interleave.template operator()<2, ByteOrder::big>() : interleave.template operator()<2, ByteOrder::little>(); break;
    case 3: big ? interleave.template operator()<3, ByteOrder::big>() : interleave.template operator()<3, ByteOrder::little>(); break;
    default: big ? interleave.template operator()<4, ByteOrder::big>() : interleave.template operator()<4, ByteOrder::little>(); break;
    }
}

}  // namespace wavelark::audio_io::detail
