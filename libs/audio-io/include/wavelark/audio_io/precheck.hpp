#pragma once
// Container pre-checks run before the decoding library parses a container.
//
// A metadata entry, table or packet that claims more bytes than the whole
// file holds would make a demuxer reserve or wait for that much data, so the
// general decoder walks the structure itself first and refuses such files
// with Malformed. A check that cannot read further (a truncated header, a
// declaration that runs past its parent) stops and passes: it only ever
// refuses what is plainly impossible, and it never reads outside `bytes`.
//
// Each check takes the whole file and the offset of the container's marker.
// None allocates except the message of a failure.

#include <cstdint>
#include <span>

#include <wavelark/audio_io/error.hpp>

namespace wavelark::audio_io {

// RIFF WAVE: the entries of LIST INFO chunks. `riff_offset` is where "RIFF" lies.
// Fails with "a WAV INFO entry is larger than the file".
AudioResult<void> check_wav_info(std::span<const std::uint8_t> bytes, std::uint64_t riff_offset);

// FLAC: PICTURE and VORBIS_COMMENT metadata. `flac_offset` is where "fLaC" lies.
// Fails with "a FLAC metadata field is larger than its block".
AudioResult<void> check_flac_metadata(std::span<const std::uint8_t> bytes, std::uint64_t flac_offset);

// Where in the box tree an MP4 walk is; only the boxes that lead to sample
// tables and metadata items are entered.
enum class Mp4Level : std::uint8_t { Top, Moov, Trak, Mdia, Minf, Stbl, Udta, Meta, Ilst, Item };

// MP4: sample tables and metadata atoms of the boxes between `start` and
// `end`. The decoder calls it with start = the box holding "ftyp", end = the
// file's length and the top level. Fails with "MP4 sample table is larger
// than the file", "MP4 sample is larger than the file" or
// "MP4 `data` atom is larger than the file" (the atom's own name).
AudioResult<void> check_mp4_boxes(std::span<const std::uint8_t> bytes, std::uint64_t start, std::uint64_t end,
                                  Mp4Level level = Mp4Level::Top);

// CAF (version 1): magic cookie and packet table. `caf_offset` is where
// "caff" lies. Fails with "CAF magic cookie is larger than the file",
// "CAF packet table is larger than the file", "CAF packet is larger than the
// file" or "a constant bit rate CAF lists packets".
AudioResult<void> check_caf_chunks(std::span<const std::uint8_t> bytes, std::uint64_t caf_offset);

}  // namespace wavelark::audio_io
