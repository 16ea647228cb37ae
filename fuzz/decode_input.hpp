#pragma once
// The body the audio decoding targets share: the first byte picks one of the
// target's extension hints (an empty one means none), the rest is the file,
// which is probed and decoded; a result must keep what the decoder promises.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <wavelark/audio_io/decode.hpp>

inline int fuzz_decode_input(std::span<const std::string_view> hints, const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view hint = hints[data[0] % hints.size()];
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
