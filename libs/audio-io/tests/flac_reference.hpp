#pragma once
// The FLAC writer's previous form, kept as the tests' reference.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <wavelark/audio_io/flac.hpp>

namespace wavelark::audio_io::reference {

AudioResult<std::vector<std::uint8_t>> reference_flac_write(const AudioBuffer& audio, EncodeBitDepth bit_depth,
                                                            bool dither);
std::uint8_t reference_crc8(const std::uint8_t* data, std::size_t size);
std::uint16_t reference_crc16(const std::uint8_t* data, std::size_t size);

}  // namespace wavelark::audio_io::reference
