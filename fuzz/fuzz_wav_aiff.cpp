// Fuzzes the WAV (RIFF, RF64, BWF) and AIFF/AIFF-C readers through the
// decoding entry, by extension and by content; the corpus is headers with
// every chunk the readers know. The first byte picks the hint.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <wavelark/audio_io/decode.hpp>

namespace {

constexpr std::string_view hints[] = {"wav", "aiff", "aif", "aifc", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view hint = hints[data[0] % std::size(hints)];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::optional<std::string_view> extension = hint.empty() ? std::nullopt : std::optional(hint);
    (void)wavelark::audio_io::probe_audio(bytes, extension);
    auto decoded = wavelark::audio_io::decode_audio(bytes, extension);
    if (decoded) {
        if (decoded->info.frames != decoded->audio.frames()) __builtin_trap();
        if (decoded->info.sample_rate != decoded->audio.sample_rate) __builtin_trap();
    }
    return 0;
}
