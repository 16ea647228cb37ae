/*
 * Makes one quantizer per channel, each with a fixed, non-zero seed derived from its channel
 * index, so results repeat between runs, and a bit depth held within 2 to 32.
 */
#include <wavelark/audio_io/quantizer.hpp>

#include <algorithm>
#include <cmath>

namespace wavelark::audio_io {

std::vector<Quantizer> make_quantizers(std::size_t channels, std::uint32_t bits, bool dither) {
    std::vector<Quantizer> out(channels);
    bits = std::clamp<std::uint32_t>(bits, 2, 32);
    for (std::size_t k = 0; k < channels; ++k) {
        std::uint64_t seed = (static_cast<std::uint64_t>(k) + 1) * 0xD1B54A32D192ED03ULL ^ 0x9E3779B97F4A7C15ULL;
        if (seed == 0) seed = 1;
        out[k] = Quantizer{seed, bits, dither};
    }
    return out;
}

}  // namespace wavelark::audio_io
