#include <wavelark/video/h264/cavlc.hpp>
#include <wavelark/video/h264/tables.hpp>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "read.hpp"

namespace wavelark::video::h264 {

using namespace detail;

namespace {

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
        if (z == std::string_view::npos) {
            if (len > 16) table_fault(code);
            for (std::size_t r = len; r <= 16; ++r) t.entries[r].fill(entry);
            continue;
        }
        const std::size_t s = len - z - 1;
        if (s > 5 || z > 16) table_fault(code);
        std::uint32_t b = 0;
        for (std::size_t i = z + 1; i < len; ++i) b = (b << 1) | (code[i] == '1');
        if (z == 16) {
            if (s != 0) table_fault(code);
            t.entries[16][0] = entry;
            continue;
        }
        for (std::uint32_t c = b << (5 - s); c < ((b + 1) << (5 - s)); ++c) t.entries[z][c] = entry;
    }
    return t;
}

std::vector<VlcCode> collect_coeff_token_codes(std::size_t column) {
    std::vector<VlcCode> out;
    for (const auto& row : tables::coeff_token)
        out.emplace_back(row.code.at(column), static_cast<std::uint8_t>(row.trailing_ones << 5 | row.total_coeff));
    return out;
}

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
    return t;
}

const CavlcTables& cavlc_tables() {
    static std::once_flag once;
    static const CavlcTables* tables = nullptr;
    std::call_once(once, [] { tables = new CavlcTables(build_cavlc_tables()); });
    return *tables;
}

Result<std::uint8_t> read_vlc(BitReader& br, const VlcTable& table) {
    const std::uint32_t w = br.peek_bits(32);
    const std::uint32_t z = std::min<std::uint32_t>(16, static_cast<std::uint32_t>(std::countl_zero(w)));
    const std::uint32_t col = z < 16 ? (w << z << 1) >> 27 : 0;
    const std::uint16_t e = table.entries[z][col];
    if (e == 0) return invalid("invalid VLC code");
    const std::uint32_t len = e >> 8;
    if (br.remaining() < len) return bit_fail(BitError::UnexpectedEnd);
    br.bit_pos += len;
    return static_cast<std::uint8_t>(e & 0xff);
}

Result<std::uint32_t> cavlc_residual_block(BitReader& br, std::span<std::int32_t> coeff, std::uint32_t start_idx,
                                           std::uint32_t end_idx, std::uint32_t max_num_coeff, std::int32_t nc) {
    const CavlcTables& t = cavlc_tables();
    if (end_idx < start_idx || end_idx >= coeff.size() || end_idx - start_idx + 1 > max_num_coeff ||
        max_num_coeff > 16)
        return invalid("coefficient block out of range");
    const VlcTable& ct = nc == -2  ? t.coeff_token[5]
                         : nc == -1 ? t.coeff_token[4]
                         : nc < 2   ? t.coeff_token[0]
                         : nc < 4   ? t.coeff_token[1]
                         : nc < 8   ? t.coeff_token[2]
                                    : t.coeff_token[3];
    std::uint8_t token = 0;
    H264_TRY(token, read_vlc(br, ct));
    const std::uint32_t trailing_ones = token >> 5;
    const std::uint32_t total_coeff = token & 31;
    if (total_coeff == 0) return 0u;
    if (total_coeff > max_num_coeff) return invalid("TotalCoeff exceeds maxNumCoeff");

    std::array<std::int32_t, 16> level{};
    std::uint32_t suffix_length = (total_coeff > 10 && trailing_ones < 3) ? 1 : 0;
    for (std::uint32_t i = 0; i < total_coeff; ++i) {
        if (i < trailing_ones) {
            bool sign = false;
            H264_FLAG(br, sign);
            level[i] = sign ? -1 : 1;
            continue;
        }
        const std::uint32_t w = br.peek_bits(32);
        const std::uint32_t prefix = static_cast<std::uint32_t>(std::countl_zero(w));
        if (prefix > 25) return invalid("level_prefix too large");
        if (br.remaining() < prefix + 1) return bit_fail(BitError::UnexpectedEnd);
        br.bit_pos += prefix + 1;
        const std::uint32_t suffix_size = (prefix == 14 && suffix_length == 0) ? 4
                                          : prefix >= 15                        ? prefix - 3
                                                                                : suffix_length;
        std::int32_t suffix = 0;
        if (suffix_size > 0) H264_U(br, suffix, suffix_size);
        std::int32_t code = (static_cast<std::int32_t>(std::min<std::uint32_t>(15, prefix)) << suffix_length) + suffix;
        if (prefix >= 15 && suffix_length == 0) code += 15;
        if (prefix >= 16) code += (1 << (prefix - 3)) - 4096;
        if (i == trailing_ones && trailing_ones < 3) code += 2;
        level[i] = (code % 2 == 0) ? (code + 2) >> 1 : (-code - 1) >> 1;
        if (suffix_length == 0) suffix_length = 1;
        if (std::abs(level[i]) > (3 << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
    }

    const std::uint32_t span_len = end_idx - start_idx + 1;
    std::uint32_t total_zeros = 0;
    if (total_coeff < span_len) {
        const VlcTable& tz = max_num_coeff == 4   ? t.total_zeros_dc_420.at(total_coeff - 1)
                             : max_num_coeff == 8 ? t.total_zeros_dc_422.at(total_coeff - 1)
                                                  : t.total_zeros_4x4.at(total_coeff - 1);
        std::uint8_t v = 0;
        H264_TRY(v, read_vlc(br, tz));
        total_zeros = v;
        if (total_coeff + total_zeros > span_len) return invalid("total_zeros out of range");
    }
    std::uint32_t zeros_left = total_zeros;
    std::uint32_t pos = start_idx + total_coeff + total_zeros - 1;
    for (std::uint32_t i = 0;; ++i) {
        coeff[pos] = level[i];
        if (i + 1 == total_coeff) break;
        if (zeros_left > 0) {
            std::uint8_t run = 0;
            H264_TRY(run, read_vlc(br, t.run_before[std::min<std::uint32_t>(zeros_left, 7) - 1]));
            if (run > zeros_left) return invalid("run_before out of range");
            zeros_left -= run;
            pos -= run + 1u;
        } else {
            pos -= 1;
        }
    }
    return total_coeff;
}

}  // namespace wavelark::video::h264
