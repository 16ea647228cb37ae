#pragma once
// CAVLC residual blocks. Every code is read in one step: one 32-bit
// look-ahead, one count of leading zeros and one table access.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <wavelark/video/h264/params.hpp>

namespace wavelark::video::h264 {

// Rows: leading zeros 0..16 (16 also for more); columns: the 5 bits after
// the first 1. Entries are (length << 8) | value, 0 where no code starts.
struct VlcTable {
    std::array<std::array<std::uint16_t, 32>, 17> entries{};
};

struct CavlcTables {
    std::array<VlcTable, 6> coeff_token;          // 0<=nC<2, 2<=nC<4, 4<=nC<8, 8<=nC, -1, -2
    std::array<VlcTable, 15> total_zeros_4x4;     // tzVlcIndex 1..15
    std::array<VlcTable, 3> total_zeros_dc_420;   // TotalCoeff 1..3
    std::array<VlcTable, 7> total_zeros_dc_422;   // TotalCoeff 1..7
    std::array<VlcTable, 7> run_before;           // zerosLeft 1..6, >6
    // coeff_token by its first 8 bits, where the code is no longer; 0 for the rest.
    std::array<std::array<std::uint16_t, 256>, 6> coeff_token_short{};
};

using VlcCode = std::pair<std::string_view, std::uint8_t>;

VlcTable build_vlc_table(std::span<const VlcCode> codes);
std::vector<VlcCode> collect_coeff_token_codes(std::size_t column);
VlcTable build_indexed_vlc_table(std::span<const std::string_view> codes);
CavlcTables build_cavlc_tables();
// The process-wide tables, built on first use.
const CavlcTables& cavlc_tables();

Result<std::uint8_t> read_vlc(BitReader& br, const VlcTable& table);

// Decodes one block into coeff (which must be zero-filled); returns TotalCoeff.
Result<std::uint32_t> cavlc_residual_block(BitReader& br, std::span<std::int32_t> coeff, std::uint32_t start_idx,
                                           std::uint32_t end_idx, std::uint32_t max_num_coeff, std::int32_t nc);

}  // namespace wavelark::video::h264
