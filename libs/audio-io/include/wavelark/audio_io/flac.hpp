#pragma once
// FLAC writer: fixed 4096-sample blocks, independent channels, and per
// subframe the cheapest of CONSTANT, VERBATIM and FIXED order 0..4 with
// Rice-coded residuals. STREAMINFO carries no MD5 and frame sizes of 0
// (unknown).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <wavelark/audio_io/audio_buffer.hpp>
#include <wavelark/audio_io/quantizer.hpp>

namespace wavelark::audio_io {

// 16-, 24- or 32-bit integers; Float32 is refused.
AudioResult<std::vector<std::uint8_t>> flac_write(const AudioBuffer& audio, EncodeBitDepth bit_depth, bool dither);

struct FlacSampleRateCode {
    std::uint8_t code = 0;
    std::optional<std::uint16_t> extra;  // value after the frame header's fixed part
    unsigned extra_bits = 0;             // 8 or 16 when extra is present
};

FlacSampleRateCode flac_sample_rate_code(std::uint32_t sample_rate);

// MSB-first bit packer. Whole 32-bit words reach the bytes as they fill;
// the rest when the writer is aligned, until then up to 31 bits may be
// pending. The byte store is sized ahead in steps, so the packing loops
// store words without growing a vector for each; growing beyond the
// reserved capacity throws std::bad_alloc when memory runs out.
class BitWriter {
public:
    // Appends the low `count` (0..64) bits of value.
    void write_bits(std::uint64_t value, unsigned count);
    // The Rice codes of u[0..n) with parameter k (0..30): per value, u >> k
    // zero bits, a one bit, then the low k bits.
    void write_rice(const std::uint32_t* u, std::size_t n, unsigned k);
    // Pads to a byte boundary with zero bits and moves every pending byte out.
    void align();
    // Capacity for `bytes` more bytes; false when it cannot be allocated.
    bool reserve(std::uint64_t bytes);
    // The bytes written so far (complete only after align()).
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return size_; }
    // Pads the last byte with zero bits and yields the bytes.
    std::vector<std::uint8_t> finish();

private:
    void put32(std::uint32_t value, unsigned count);
    void grow();

    std::vector<std::uint8_t> bytes_;  // size_ bytes written, the rest room ahead
    std::size_t size_ = 0;
    std::uint64_t acc_ = 0;  // the low `pending_` bits are pending
    unsigned pending_ = 0;   // below 32 between calls
};

std::uint8_t flac_crc8(const std::uint8_t* data, std::size_t size);
std::uint16_t flac_crc16(const std::uint8_t* data, std::size_t size);
// The CRC-16 of bytes that follow those whose CRC-16 is `crc`.
std::uint16_t flac_crc16_continue(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace wavelark::audio_io
