#pragma once
// What the general decoder reads of a FLAC stream itself: the STREAMINFO
// block and each frame's header and checksum. The decoding library decodes
// the samples, but it takes a stream whose frames contradict STREAMINFO or
// one another in ways that give wrong audio or none (a rate or a channel
// count that changes as it goes, a frame whose checksum fails), so each
// frame is checked here before it is decoded, and the probe counts the
// frames the same way.

#include <cstdint>
#include <optional>
#include <span>

namespace wavelark::audio_io::detail {

// The FLAC frame header's sample rate codes 1..11 and their rates, the one
// table of the writer and the reader.
struct FlacRateCode {
    std::uint32_t rate;
    std::uint8_t code;
};
inline constexpr FlacRateCode flac_rate_codes[] = {{88200, 1}, {176400, 2}, {192000, 3}, {8000, 4},
                                                   {16000, 5}, {22050, 6},  {24000, 7},  {32000, 8},
                                                   {44100, 9}, {48000, 10}, {96000, 11}};

// The STREAMINFO block's fields that decoding depends on.
struct FlacStreamInfo {
    std::uint16_t min_block = 0;
    std::uint16_t max_block = 0;
    std::uint32_t sample_rate = 0;
    std::uint8_t channels = 0;
    std::uint8_t bits = 0;
    std::uint64_t total = 0;  // frames; 0 when not known
};

inline constexpr std::size_t flac_stream_info_size = 34;

// The block's 34 bytes, or the library's form of them behind "fLaC" and a
// block header; none for anything else.
std::optional<FlacStreamInfo> read_flac_stream_info(std::span<const std::uint8_t> block);
// `block` (34 bytes) with the fields of `info` written over it.
void write_flac_stream_info(std::span<std::uint8_t> block, const FlacStreamInfo& info);

// One frame's header. A rate or sample size of 0 is STREAMINFO's.
struct FlacFrameHeader {
    std::uint32_t block_size = 0;
    std::uint32_t sample_rate = 0;
    std::uint8_t channels = 0;
    std::uint8_t bits = 0;
    std::uint8_t channel_code = 0;  // 8..10: a stereo pair with a side channel
    std::size_t size = 0;           // the header's bytes, its CRC-8 last
};

// The header at the start of `frame`, when its sync, reserved bits, codes
// and CRC-8 are those of a FLAC frame header.
std::optional<FlacFrameHeader> read_flac_frame_header(std::span<const std::uint8_t> frame);

// Whether the frame's last two bytes are the CRC-16 of the bytes before them.
bool flac_frame_checksum_matches(std::span<const std::uint8_t> frame);

// The length of the frame at the start of `bytes` (whose header is
// `header`, with STREAMINFO's sample size where it leaves it open) that
// other bytes follow, such as a tag after a file's last frame: the bytes its
// subframes need, when `bytes` holds them and they end in their own CRC-16;
// none otherwise (a frame the file cuts short).
std::optional<std::size_t> flac_frame_length_within(std::span<const std::uint8_t> bytes, const FlacFrameHeader& header);

}  // namespace wavelark::audio_io::detail
