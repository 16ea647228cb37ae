// Damaged headers: random byte changes in valid WAV and AIFF files must
// parse or fail cleanly, never pointing outside the bytes (run this under
// the sanitizer build as well).

#include <gtest/gtest.h>

#include <random>

#include <wavelark/audio_io/aiff.hpp>
#include <wavelark/audio_io/pcm.hpp>
#include <wavelark/audio_io/wav.hpp>

#include "test_util.hpp"

namespace wavelark::audio_io {
namespace {

using namespace testing_util;

void mutate_and_parse(const Bytes& valid, ParseOutcome (*parse)(std::span<const std::uint8_t>)) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        Bytes b = valid;
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < changes; ++i) {
            // Mostly the header, where the sizes and counts live.
            const std::size_t at = rng() % std::min<std::size_t>(b.size(), 120);
            b[at] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
        }
        if (rng() % 4 == 0) b.resize(rng() % b.size());
        const auto out = parse(b);
        if (const auto* p = out.pcm()) {
            ASSERT_LE(p->data_offset, b.size());
            ASSERT_LE(p->data_length, b.size() - p->data_offset);
            const auto ch = pcm_to_channels(std::span(b).subspan(p->data_offset, p->data_length), p->layout,
                                            p->info.channels, p->info.frames);
            if (ch) {
                for (const auto& c : *ch) ASSERT_LE(c.size(), p->info.frames);
            }
        }
    }
}

AudioBuffer small_signal() {
    AudioBuffer a{{std::vector<float>(40, 0.25f), std::vector<float>(40, -0.5f)}, 44100};
    return a;
}

TEST(DamagedHeaders, wav_never_reads_outside) {
    BroadcastInfo info;
    info.description = "damaged";
    mutate_and_parse(*encode_wav(small_signal(), WavEncodeOptions{.bits = 24, .broadcast = info}), parse_wav);
    mutate_and_parse(*encode_wav(small_signal(), {}), parse_wav);
}

TEST(DamagedHeaders, aiff_never_reads_outside) {
    mutate_and_parse(*write_aiff(small_signal(), EncodeBitDepth::Int16, false), parse_aiff);
    mutate_and_parse(*write_aiff(small_signal(), EncodeBitDepth::Float32, false), parse_aiff);
}

}  // namespace
}  // namespace wavelark::audio_io
