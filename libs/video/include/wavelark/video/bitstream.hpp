#pragma once
// Most-significant-bit-first reading with Exp-Golomb codes, and cutting
// samples into H.264 NAL units. Reads of up to 32 bits take one five-byte
// window (bytes past the end read as zero) and never loop per bit; the
// splitters return views into the sample and only unescape_rbsp copies.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace wavelark::video {

enum class BitError { UnexpectedEnd, InvalidExpGolomb };

std::string_view message(BitError e);

struct BitReader {
    std::span<const std::uint8_t> data;
    std::uint64_t bit_pos = 0;

    BitReader() = default;
    explicit BitReader(std::span<const std::uint8_t> bytes) : data(bytes) {}

    // Bits left before the end; 0 when the position is past it.
    std::uint64_t remaining() const {
        const std::uint64_t total = static_cast<std::uint64_t>(data.size()) * 8;
        return bit_pos >= total ? 0 : total - bit_pos;
    }

    std::expected<std::uint64_t, BitError> read_bits(std::uint32_t n);
    std::expected<bool, BitError> read_bit();
    std::expected<std::uint32_t, BitError> read_ue();
    std::expected<std::int32_t, BitError> read_se();
    // The next n bits (1 to 32) without moving; never fails.
    std::uint32_t peek_bits(std::uint32_t n) const;

private:
    std::uint64_t window(std::uint64_t pos) const;
};

using NalUnits = std::vector<std::span<const std::uint8_t>>;

NalUnits split_nal_units(std::span<const std::uint8_t> data);
std::expected<NalUnits, BitError> split_length_prefixed_nal_units(std::span<const std::uint8_t> data,
                                                                  std::uint32_t length_size);
std::vector<std::uint8_t> unescape_rbsp(std::span<const std::uint8_t> data);
// The same into the caller's list, its room reused.
void split_nal_units_into(std::span<const std::uint8_t> data, NalUnits& units);
std::expected<void, BitError> split_length_prefixed_nal_units_into(std::span<const std::uint8_t> data,
                                                                   std::uint32_t length_size, NalUnits& units);
void unescape_rbsp_into(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);
// An Annex B elementary stream cut into the samples a container would hold,
// one access unit each, start codes kept: a slice starting at macroblock 0
// after another slice begins the next one (not the standard's whole rule for
// the first unit of a picture; enough for streams whose pictures start
// there, as every encoder's do).
std::vector<std::vector<std::uint8_t>> split_access_units(std::span<const std::uint8_t> stream);

}  // namespace wavelark::video
