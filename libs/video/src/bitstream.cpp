/*
 * Reads bits and Exp-Golomb codes, and cuts coded video into NAL units and access units. The
 * BitReader methods share one cursor, bit_pos, and take their bits from a 40-bit window rebuilt at
 * that position. NAL units come either from start codes or from length prefixes, and are views
 * into the caller's bytes, so that buffer must outlive them. The _into variants clear and refill a
 * container the caller can reuse, while the plain ones wrap them. Access units and unescaped
 * payloads are copies.
 */
#include <wavelark/video/bitstream.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace wavelark::video {

std::string_view message(BitError e) {
    switch (e) {
        case BitError::UnexpectedEnd: return "unexpected end of bitstream";
        case BitError::InvalidExpGolomb: return "invalid Exp-Golomb code";
    }
    // Reached only for a value outside the enumeration; gives an empty view.
    return {};
}

// The 40 bits from the byte holding pos, already shifted so that bit pos is
// bit 39; bytes past the end read as zero.
std::uint64_t BitReader::window(std::uint64_t pos) const {
    const std::uint64_t byte = pos / 8;
    const std::uint64_t size = data.size();
    std::uint64_t word = 0;
    // Fast path when five whole bytes are there; the loop below handles the tail and positions
    // past the end, testing byte < size first so that size - byte cannot wrap.
    if (byte + 5 <= size) {
        const std::uint8_t* p = data.data() + byte;
        word = (std::uint64_t{p[0]} << 32) | (std::uint64_t{p[1]} << 24) | (std::uint64_t{p[2]} << 16) |
               (std::uint64_t{p[3]} << 8) | p[4];
    } else {
        for (std::uint64_t i = 0; i < 5; ++i) {
            word <<= 8;
            if (byte < size && i < size - byte) word |= data[byte + i];
        }
    }
    // Drops the bits before pos. The shift is at most 7, so at least 33 of the 40 bits are real
    // stream positions, enough for a 32-bit read at any alignment. At pos 13 the window starts at
    // byte 1 and shifts by 5.
    return (word << (pos % 8)) & ((std::uint64_t{1} << 40) - 1);
}

// Looks ahead without moving the cursor. Requests above 32 bits are cut to 32, and bits past the
// end read as zero, so check remaining() where the difference matters.
std::uint32_t BitReader::peek_bits(std::uint32_t n) const {
    if (n == 0) return 0;
    n = std::min<std::uint32_t>(n, 32);
    return static_cast<std::uint32_t>(window(bit_pos) >> (40 - n));
}

// Reads up to 64 bits, most significant first. Asking for more than 64 gives the same error as
// running out of data.
std::expected<std::uint64_t, BitError> BitReader::read_bits(std::uint32_t n) {
    if (n == 0) return 0;
    if (n > 64) return std::unexpected(BitError::UnexpectedEnd);
    if (n <= 32) {
        if (n > remaining()) return std::unexpected(BitError::UnexpectedEnd);
        const std::uint64_t v = window(bit_pos) >> (40 - n);
        bit_pos += n;
        return v;
    }
    // The window serves at most 32 bits, so longer reads take the top n - 32 bits first and then
    // the low 32. For n = 36 that is 4 bits and then 32. If the low half is missing, the cursor
    // has already moved past the high half.
    auto high = read_bits(n - 32);
    if (!high) return high;
    if (remaining() < 32) return std::unexpected(BitError::UnexpectedEnd);
    const std::uint64_t low = window(bit_pos) >> 8;
    bit_pos += 32;
    return (*high << 32) | low;
}

std::expected<bool, BitError> BitReader::read_bit() {
    if (remaining() == 0) return std::unexpected(BitError::UnexpectedEnd);
    const bool bit = (window(bit_pos) >> 39) & 1;
    ++bit_pos;
    return bit;
}

// Counts the zeros before the first 1, then reads that many more bits as a suffix; the value is
// 2^zeros - 1 + suffix. The bits 00101 have two zeros and suffix 01, giving 3 + 1 = 4.
std::expected<std::uint32_t, BitError> BitReader::read_ue() {
    // Leading zeros are counted 32 at a time; bits past the end read as zero,
    // so a window of k < 32 valid bits holds its first 1 within those k.
    std::uint32_t zeros = 0;
    for (;;) {
        const std::uint64_t left = remaining();
        if (left == 0) return std::unexpected(BitError::UnexpectedEnd);
        const std::uint32_t k = static_cast<std::uint32_t>(std::min<std::uint64_t>(32, left));
        const std::uint32_t w = peek_bits(32);
        // An all-zero window counts only its k real bits, so padding past the end is not taken for
        // zeros of the code.
        const std::uint32_t lz = w == 0 ? k : static_cast<std::uint32_t>(std::countl_zero(w));
        // Up to 32 zeros can still give a 32-bit value; the 33rd makes the code invalid. The
        // cursor stops just after that 33rd zero, however many were seen in this window.
        if (zeros + lz >= 33) {
            bit_pos += 33 - zeros;
            return std::unexpected(BitError::InvalidExpGolomb);
        }
        zeros += lz;
        bit_pos += lz;
        if (w != 0) break;
    }
    ++bit_pos;  // the 1 bit
    if (zeros == 0) return 0;
    auto suffix = read_bits(zeros);
    if (!suffix) return std::unexpected(suffix.error());
    const std::uint64_t code = (std::uint64_t{1} << zeros) - 1 + *suffix;
    // Matters only with 32 leading zeros, where the base is already 2^32 - 1 and any suffix but 0
    // goes over.
    if (code > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(BitError::InvalidExpGolomb);
    return static_cast<std::uint32_t>(code);
}

// Maps the unsigned code to alternating signs: 1, 2, 3, 4 become 1, -1, 2, -2. The arithmetic is
// in 64 bits so that code + 1 cannot overflow.
std::expected<std::int32_t, BitError> BitReader::read_se() {
    auto k = read_ue();
    if (!k) return std::unexpected(k.error());
    const std::int64_t code = *k;
    // codeNum 2^32 - 1 maps to 2^31, one past the 32-bit range: it saturates.
    const std::int64_t v = (code & 1) ? (code + 1) / 2 : -(code / 2);
    return static_cast<std::int32_t>(std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

NalUnits split_nal_units(std::span<const std::uint8_t> data) {
    NalUnits units;
    split_nal_units_into(data, units);
    return units;
}

// Bytes before the first start code are dropped, and data without one gives no units. For 00 00 01
// 67 42 00 00 00 01 68 the units are 67 42 and 68.
void split_nal_units_into(std::span<const std::uint8_t> data, NalUnits& units) {
    units.clear();
    const std::size_t n = data.size();
    std::size_t start = 0;
    bool have = false;
    // Zeros at the end of a unit are trimmed, which also removes the extra zero of a following
    // four-byte start code. A unit left with no bytes is not added.
    auto emit = [&](std::size_t end) {
        while (end > start && data[end - 1] == 0) --end;
        if (end > start) units.push_back(data.subspan(start, end - start));
    };
    // A start code ends in a 1 after two zeros: the 1s are found with memchr
    // (rare in coded data) and only their two bytes before are looked at.
    const std::uint8_t* const base = data.data();
    // Starting at 2 keeps the two look-back reads inside the data.
    for (std::size_t i = 2; i < n;) {
        const auto* one = static_cast<const std::uint8_t*>(std::memchr(base + i, 1, n - i));
        if (!one) break;
        const auto at = static_cast<std::size_t>(one - base);
        if (base[at - 1] == 0 && base[at - 2] == 0) {
            if (have) emit(at - 2);
            start = at + 1;
            have = true;
        }
        i = at + 1;
    }
    if (have) emit(n);
}

std::expected<NalUnits, BitError> split_length_prefixed_nal_units(std::span<const std::uint8_t> data,
                                                                  std::uint32_t length_size) {
    NalUnits units;
    if (auto r = split_length_prefixed_nal_units_into(data, length_size, units); !r) return std::unexpected(r.error());
    return units;
}

// Each unit follows a big-endian length of length_size bytes. With length_size 2, the bytes 00 02
// 65 88 give one unit, 65 88. A length of 0 adds an empty unit. On an error, units keeps those
// found before it.
std::expected<void, BitError> split_length_prefixed_nal_units_into(std::span<const std::uint8_t> data,
                                                                   std::uint32_t length_size, NalUnits& units) {
    units.clear();
    if (length_size < 1 || length_size > 4) return std::unexpected(BitError::UnexpectedEnd);
    std::size_t offset = 0;
    while (offset < data.size()) {
        if (data.size() - offset < length_size) return std::unexpected(BitError::UnexpectedEnd);
        std::uint64_t len = 0;
        for (std::uint32_t i = 0; i < length_size; ++i) len = (len << 8) | data[offset + i];
        offset += length_size;
        // Compared with the bytes left instead of adding len to offset, so a huge length cannot
        // wrap round.
        if (len > data.size() - offset) return std::unexpected(BitError::UnexpectedEnd);
        units.push_back(data.subspan(offset, static_cast<std::size_t>(len)));
        offset += static_cast<std::size_t>(len);
    }
    return {};
}

std::vector<std::uint8_t> unescape_rbsp(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    unescape_rbsp_into(data, out);
    return out;
}

// Turns 00 00 03 01 into 00 00 01. The output is never longer than the input, so the one reserve
// is enough. Since out is cleared first, data must not view its contents.
void unescape_rbsp_into(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    out.clear();
    out.reserve(data.size());
    // An emulation prevention byte is a 3 after two zeros; zeros are never
    // dropped, so those two are the output's last two bytes as well. Found
    // by searching for the 3s, with the runs between them copied whole.
    const std::uint8_t* const begin = data.data();
    const std::uint8_t* const end = begin + data.size();
    const std::uint8_t* run = begin;
    for (const std::uint8_t* at = begin; at < end;) {
        const auto* three = static_cast<const std::uint8_t*>(std::memchr(at, 3, static_cast<std::size_t>(end - at)));
        if (!three) break;
        // Looks at the input, not the output, so in 00 00 03 03 only the first 3 is dropped: the
        // second follows a 3.
        if (three - begin >= 2 && three[-1] == 0 && three[-2] == 0) {
            out.insert(out.end(), run, three);
            // The next run begins after the dropped byte; a 3 that is kept stays in the current
            // run.
            run = three + 1;
        }
        at = three + 1;
    }
    out.insert(out.end(), run, end);
}

// Groups H.264 NAL units into pictures, writing a four-byte start code before each unit whatever
// form the stream used. A new group opens at a slice whose first macroblock is 0, but only once
// the current group has a slice, so parameter sets ahead of the first slice stay with it.
std::vector<std::vector<std::uint8_t>> split_access_units(std::span<const std::uint8_t> stream) {
    std::vector<std::vector<std::uint8_t>> out;
    std::vector<std::uint8_t> cur;
    bool has_slice = false;
    for (auto nal : split_nal_units(stream)) {
        if (nal.empty()) continue;
        const int type = nal[0] & 31;
        // In H.264, type 1 is a slice of a non-IDR picture and type 5 a slice of an IDR picture.
        const bool slice = type == 1 || type == 5;
        // first_mb_in_slice is 0 exactly when its Exp-Golomb code is the one bit 1.
        if (slice && nal.size() > 1 && (nal[1] & 0x80) && has_slice) {
            out.push_back(std::move(cur));
            // A moved-from vector has no guaranteed contents, so it is cleared before reuse.
            cur.clear();
            has_slice = false;
        }
        has_slice = has_slice || slice;
        const std::uint8_t start[] = {0, 0, 0, 1};
        cur.insert(cur.end(), start, start + 4);
        cur.insert(cur.end(), nal.begin(), nal.end());
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

}  // namespace wavelark::video
