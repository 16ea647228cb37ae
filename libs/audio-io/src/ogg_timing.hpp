#pragma once
// How long an Ogg stream is, by the container's own account: the granule
// position of its last page, which for Vorbis counts the frames decoded up
// to the end of the audio. The decoding library's own end trim of a Vorbis
// stream can run past that into the audio, so the decode is cut here.

#include <cstdint>
#include <optional>
#include <span>

namespace wavelark::audio_io::detail {

// The last granule position that a page of the file's Vorbis stream gives,
// reading pages whose checksum matches from `start` (where the Ogg data
// begins). None when the file holds no Vorbis stream or more than one, when
// no page of it gives a position, or when the file chains another stream
// after it (one that begins after its data), since the library then decodes
// on into the next one.
std::optional<std::int64_t> ogg_vorbis_last_granule(std::span<const std::uint8_t> bytes, std::uint64_t start);

}  // namespace wavelark::audio_io::detail
