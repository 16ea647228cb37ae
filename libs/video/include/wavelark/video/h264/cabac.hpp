#pragma once
// CABAC set-up for a slice: context variables from the (m, n) tables and the
// arithmetic decoder's first window; and the I and B mb_type lookups.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <wavelark/video/h264/params.hpp>

namespace wavelark::video::h264 {

// The arithmetic decoder of one slice. codIOffset is offset >> bits; the low
// bits are loaded but not yet consumed. Bits consumed = 8 * pos - bits.
struct CabacDecoder {
    std::span<const std::uint8_t> data;
    std::uint64_t pos = 0;
    std::uint64_t offset = 0;
    std::array<std::uint8_t, 1024> ctx{};  // (pStateIdx << 1) | valMPS
    std::uint32_t range = 510;
    std::uint32_t bits = 0;
};

// init_type: cabac_init_idc 0..2 for P, SP and B slices, 3 for I and SI.
Result<CabacDecoder> cabac_init_contexts(std::span<const std::uint8_t> data, std::uint64_t start,
                                         std::int32_t slice_qp, std::uint32_t init_type);
// The context byte of one (m, n) pair at a QP already clipped to 0..51.
std::uint8_t cabac_context_byte(std::int32_t m, std::int32_t n, std::int32_t qp);

enum class PredMode : std::uint8_t { L0 = 1, L1 = 2, Bi = 3 };
enum class MbTypeKind : std::uint8_t { INxN, I16x16, IPCM, BDirect16x16, Inter, B8x8 };
enum class PartShape : std::uint8_t { P16x16, P16x8, P8x16, P8x8 };

struct MbTypeInfo {
    MbTypeKind kind = MbTypeKind::INxN;
    PartShape shape = PartShape::P16x16;
    std::array<PredMode, 2> pred{PredMode::L0, PredMode::L0};
    std::uint8_t intra16x16_pred_mode = 0;
    std::uint8_t coded_block_pattern = 0;  // CodedBlockPatternChroma << 4 | CodedBlockPatternLuma
    friend bool operator==(const MbTypeInfo&, const MbTypeInfo&) = default;
};

std::optional<MbTypeInfo> i_mb_type_info(std::uint32_t mb_type);
std::optional<MbTypeInfo> b_mb_type_info(std::uint32_t mb_type);

}  // namespace wavelark::video::h264
