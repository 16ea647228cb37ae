/*
 * Builds lookup tables from the code strings in tables and reads coefficient blocks through them.
 * Every table shares one layout: the row is the number of zeros before a code's first 1, the
 * column the five bits after it, and an entry holds the length above the value, with 0 for no
 * code. The set is built once, on the first call of cavlc_tables. A block goes to block_levels
 * over a checked or an unchecked bit cache, and a negative outcome becomes an error on the way
 * out; cavlc_residual_block then scatters the levels into a coefficient array.
 */
#include <wavelark/video/h264/cavlc.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <bit>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "cavlc_block.hpp"
#include "read.hpp"
#include "slicedec_common.hpp"

namespace wavelark::video::h264 {

using namespace detail;

namespace {

// Faults here lie in the built-in code strings, not in a stream, so the process stops. The length
// goes along because a string_view need not end in a zero byte.
[[noreturn]] void table_fault(std::string_view code) {
    std::fprintf(stderr, "suffix too long in %.*s\n", static_cast<int>(code.size()), code.data());
    std::abort();
}

}  // namespace

VlcTable build_vlc_table(std::span<const VlcCode> codes) {
    VlcTable t;
    for (const auto& [code, value] : codes) {
        if (code.empty()) continue;
        const std::size_t len = code.size();
        const std::size_t z = code.find('1');
        const auto entry = static_cast<std::uint16_t>((len << 8) | value);
        // A code of zeros alone matches any word with at least that many leading zeros: "000"
        // fills rows 3 to 16.
        if (z == std::string_view::npos) {
            if (len > 16) table_fault(code);
            for (std::size_t r = len; r <= 16; ++r) t.entries[r].fill(entry);
            continue;
        }
        const std::size_t s = len - z - 1;
        if (s > 5 || z > 16) table_fault(code);
        std::uint32_t b = 0;
        for (std::size_t i = z + 1; i < len; ++i) b = (b << 1) | (code[i] == '1');
        // Readers use only column 0 of row 16, so a suffix behind sixteen zeros could not be told
        // apart.
        if (z == 16) {
            if (s != 0) table_fault(code);
            t.entries[16][0] = entry;
            continue;
        }
        // A suffix shorter than five bits takes every column that begins with it. For "000101", z
        // is 3, s is 2 and b is 1, so columns 8 to 15 of row 3 get the entry.
        for (std::uint32_t c = b << (5 - s); c < ((b + 1) << (5 - s)); ++c) t.entries[z][c] = entry;
    }
    return t;
}

std::vector<VlcCode> collect_coeff_token_codes(std::size_t column) {
    std::vector<VlcCode> out;
    // Both counts share a byte, TotalCoeff in the low five bits since it reaches 16; block_levels
    // splits them again with >> 5 and & 31.
    for (const auto& row : tables::coeff_token)
        out.emplace_back(row.code.at(column), static_cast<std::uint8_t>(row.trailing_ones << 5 | row.total_coeff));
    return out;
}

// The value of a code is its index, so an empty string must stay in the list to hold its place;
// build_vlc_table skips it.
VlcTable build_indexed_vlc_table(std::span<const std::string_view> codes) {
    std::vector<VlcCode> pairs;
    for (std::size_t i = 0; i < codes.size(); ++i) pairs.emplace_back(codes[i], static_cast<std::uint8_t>(i));
    return build_vlc_table(pairs);
}

CavlcTables build_cavlc_tables() {
    CavlcTables t;
    for (std::size_t c = 0; c < 6; ++c) t.coeff_token[c] = build_vlc_table(collect_coeff_token_codes(c));
    for (std::size_t i = 0; i < 15; ++i) t.total_zeros_4x4[i] = build_indexed_vlc_table(tables::total_zeros_4x4[i]);
    for (std::size_t i = 0; i < 3; ++i)
        t.total_zeros_dc_420[i] = build_indexed_vlc_table(tables::total_zeros_chroma_dc_420[i]);
    for (std::size_t i = 0; i < 7; ++i)
        t.total_zeros_dc_422[i] = build_indexed_vlc_table(tables::total_zeros_chroma_dc_422[i]);
    for (std::size_t i = 0; i < 7; ++i) t.run_before[i] = build_indexed_vlc_table(tables::run_before[i]);
    for (std::size_t c = 0; c < 6; ++c)
        for (std::uint32_t p = 0; p < 256; ++p) {
            // The bits after the eighth are taken as zeros: a code of at most
            // 8 bits has the same entry whatever follows.
            const std::uint32_t w = p << 24;
            const auto z = static_cast<std::uint32_t>(std::countl_zero(w));
            // Only p = 0 gets here, with 32 leading zeros, which would index past the last row.
            if (z >= 8) continue;
            const std::uint16_t e = t.coeff_token[c].entries[z][(w << z << 1) >> 27];
            // A slot left at 0 sends block_levels to the full table.
            if (e != 0 && (e >> 8) <= 8) t.coeff_token_short[c][p] = e;
        }
    return t;
}

const CavlcTables& cavlc_tables() {
    // A function-local static: every block asks, and its guard is one load
    // where call_once is a library call. Never destroyed, as decoders on
    // other threads may outlive static destruction.
    static const CavlcTables* const tables = new CavlcTables(build_cavlc_tables());
    return *tables;
}

Result<std::uint8_t> read_vlc(BitReader& br, const VlcTable& table) {
    const std::uint32_t w = br.peek_bits(32);
    const std::uint32_t z = std::min<std::uint32_t>(16, static_cast<std::uint32_t>(std::countl_zero(w)));
    // Drops the zeros and the first 1, then keeps five bits: a word that starts 000101 has z = 3
    // and lands in columns 8 to 15.
    const std::uint32_t col = z < 16 ? (w << z << 1) >> 27 : 0;
    const std::uint16_t e = table.entries[z][col];
    if (e == 0) return invalid("invalid VLC code");
    const std::uint32_t len = e >> 8;
    // Tested before the position moves, so a failed read leaves bit_pos where it was.
    if (br.remaining() < len) return bit_fail(BitError::UnexpectedEnd);
    br.bit_pos += len;
    return static_cast<std::uint8_t>(e & 0xff);
}

Result<std::uint32_t> cavlc_residual_block(BitReader& br, std::span<std::int32_t> coeff, std::uint32_t start_idx,
                                           std::uint32_t end_idx, std::uint32_t max_num_coeff, std::int32_t nc) {
    if (end_idx < start_idx || end_idx >= coeff.size() || end_idx - start_idx + 1 > max_num_coeff ||
        max_num_coeff > 16)
        return invalid("coefficient block out of range");
    BlockLevels l;
    std::uint32_t n = 0;
    H264_TRY(n, cavlc_block_levels(br, l, start_idx, end_idx, max_num_coeff, nc));
    // Only positions that carry a level are written; the others keep what the caller had there, so
    // the caller clears the block first if it wants zeros.
    for (std::uint32_t k = 0; k < n; ++k) coeff[l.at[k]] = l.value[k];
    return n;
}

Result<std::uint32_t> cavlc_block_levels(BitReader& br, BlockLevels& out, std::uint32_t start_idx,
                                         std::uint32_t end_idx, std::uint32_t max_num_coeff, std::int32_t nc) {
    using namespace cavlc_detail;
    const CavlcTables& t = cavlc_tables();
    if (end_idx < start_idx || end_idx >= 16 || end_idx - start_idx + 1 > max_num_coeff || max_num_coeff > 16)
        return invalid("coefficient block out of range");
    const std::size_t table = token_table(nc);
    // The position reaches the caller's reader on every way out, as each read would have moved it.
    std::int32_t r = 0;
    // The bound is 950 bits for the largest block plus 128 for the refill's load, 1078 in all;
    // below it, each read has to test the end.
    if (br.remaining() >= roomy_block_bits) [[likely]] {
        BlockBits<false> b(br);
        r = block_levels(b, t, out, start_idx, end_idx, max_num_coeff, table);
        br.bit_pos = b.pos();
    } else {
        BlockBits<true> b(br);
        r = block_levels(b, t, out, start_idx, end_idx, max_num_coeff, table);
        br.bit_pos = b.pos();
    }
    if (r < 0) return block_fault(r);
    return static_cast<std::uint32_t>(r);
}

}  // namespace wavelark::video::h264
