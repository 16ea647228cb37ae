#pragma once
// The general decoder path: every file the WAV and AIFF readers do not take
// (MP3, AAC and ALAC in MP4, FLAC, Ogg Vorbis, CAF, Matroska and WebM, and
// WAV or AIFF files with compressed or companded samples) is decoded here by
// the platform's decoding library (FFmpeg, behind an adapter in src/).
//
// The library is never trusted with what this system can check itself:
// ID3 tags ahead of the container are skipped unread, the container
// pre-checks (precheck.hpp) run before the library parses a container, the
// declared length and packet sizes are bounded before a decoder is made, and
// the decoded total is bounded before every block is stored. A FLAC
// stream's frames are read (header and checksum) before they are decoded,
// and a stream whose rate, channel count or sample size changes part way is
// refused, saying where: decoded as one stream it would play wrong. A
// container error after audio was decoded keeps that audio (with a warning);
// corrupt packets are skipped, up to 1,001 before the first decoded frame.
//
// Calls may run on any thread, several at once; nothing is kept between them.

#include <cstdint>
#include <optional>
#include <span>

#include <wavelark/audio_io/audio_buffer.hpp>

namespace wavelark::audio_io {

// Frames per packet that no codec needs; a file declaring more is refused.
inline constexpr std::uint64_t max_packet_frames = 1048576;
// Corrupt packets tolerated before the first decoded frame.
inline constexpr unsigned corrupt_packet_limit = 1001;

// A full decode. `format` is what the decoding entry found and becomes the
// result's format, except that Other is refined from the codec.
//
// The decode ends where the file says the audio ends, when it says so more
// exactly than its packets: an MP4 track's edit list or iTunes gapless data,
// an Ogg Vorbis stream's last granule, a WebM file's duration for Vorbis, or
// `declared_frames`, the caller's own reading of the container (a WAV fact
// chunk), which must be no more than the packets hold.
AudioResult<DecodedAudio> decode_with_library(std::span<const std::uint8_t> bytes, FileFormat format,
                                              std::optional<std::uint64_t> declared_frames = std::nullopt);

// The description only, with the frame count the decode gives (a FLAC
// stream's from its frames' headers, which are checked as the decode checks
// them). Decodes (without keeping samples) only when neither the container
// nor the packets' headers tell that count.
AudioResult<AudioInfo> probe_with_library(std::span<const std::uint8_t> bytes, FileFormat format,
                                          std::optional<std::uint64_t> declared_frames = std::nullopt);

}  // namespace wavelark::audio_io
