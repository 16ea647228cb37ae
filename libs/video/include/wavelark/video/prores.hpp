#pragma once
// ProRes pictures (SMPTE RDD 36): frame header, picture layout and slices.
//
// `prores_decode_picture` checks the whole frame structure (headers, slice
// tables, sizes) before it touches a slice, then decodes the slices band by
// band (one macroblock row of every picture at a time) into 16-bit planes at
// the asked depth. Slices decode in 32-bit floating point; the transform's
// operation order is fixed, so results are the same on every build (the
// library is compiled without contraction into fused multiply-adds).
// A frame of more than 67,108,864 pixels is refused right after its header,
// before any plane is sized.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wavelark/video/errors.hpp"

namespace wavelark::video {

// Pictures larger than this are refused before anything is allocated.
inline constexpr std::uint64_t prores_max_pixels = 67'108'864;

struct ProResFrameHeader {
    std::uint64_t picture_offset = 0;
    std::array<std::uint8_t, 64> luma_quantization_matrix{};
    std::array<std::uint8_t, 64> chroma_quantization_matrix{};
    std::uint32_t encoder_identifier = 0;
    std::uint16_t frame_header_size = 0;
    std::uint16_t horizontal_size = 0;
    std::uint16_t vertical_size = 0;
    std::uint8_t bitstream_version = 0;
    std::uint8_t aspect_ratio_information = 0;
    std::uint8_t frame_rate_code = 0;
    std::uint8_t color_primaries = 0;
    std::uint8_t transfer_characteristic = 0;
    std::uint8_t matrix_coefficients = 0;
    std::uint8_t interlace_mode = 0;
    std::uint8_t alpha_channel_type = 0;
    bool chroma_444 = false;
    bool luma_matrix_loaded = false;
    bool chroma_matrix_loaded = false;
    std::uint64_t frame_size = 0;
};

struct ProResDecodeOptions {
    // Absent: 10 bits for 4:2:2, 12 for 4:4:4.
    std::optional<std::uint8_t> output_depth;
};

struct ProResFrame {
    std::vector<std::uint16_t> luma;
    std::vector<std::uint16_t> cb;
    std::vector<std::uint16_t> cr;
    std::optional<std::vector<std::uint16_t>> alpha;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool chroma_444 = false;
    std::uint8_t interlace_mode = 0;
    std::uint8_t depth = 0;
    std::uint8_t color_primaries = 0;
    std::uint8_t transfer_characteristic = 0;
    std::uint8_t matrix_coefficients = 0;
    std::uint8_t aspect_ratio_information = 0;
    std::uint8_t frame_rate_code = 0;

    std::uint32_t chroma_width() const { return chroma_444 ? width : width - width / 2; }
};

// One coded picture: the frame for progressive video, a field otherwise.
struct ProResPicture {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> slices;  // (offset in sample, size)
    bool bottom = false;
    std::vector<std::uint32_t> slice_widths;
    std::uint64_t slices_per_row = 0;
};

std::expected<ProResFrameHeader, ProResError> prores_frame_header(std::span<const std::uint8_t> sample);

// `reuse` lends its buffers: only growth is allocated.
std::expected<ProResFrame, ProResError> prores_decode_picture(std::span<const std::uint8_t> sample,
                                                             const ProResDecodeOptions& options,
                                                             ProResFrame reuse = {});

// Slice widths in macroblocks of one row: ⌊n / 2^k⌋ slices of 2^k, then the
// remainder's powers of two, largest first.
std::vector<std::uint32_t> prores_slice_widths(std::uint32_t mb_width, std::uint32_t log2_slice_size);

// ---- slice level ----------------------------------------------------------

// A band of one plane: `lines` frame lines of `row_length` samples.
struct ProResPlaneView {
    std::uint16_t* data = nullptr;
    std::size_t row_length = 0;
    std::size_t lines = 0;
};

struct ProResSliceContext {
    std::uint32_t mbs = 1;       // 1, 2, 4 or 8
    std::uint32_t mb_x = 0;      // first macroblock column
    ProResPlaneView luma;
    ProResPlaneView cb;
    ProResPlaneView cr;
    ProResPlaneView alpha;       // data null without alpha
    std::uint32_t line_step = 1;
    std::uint32_t field_line = 0;
    const std::uint8_t* luma_matrix = nullptr;    // 64 weights
    const std::uint8_t* chroma_matrix = nullptr;  // 64 weights
    const std::uint8_t* scan = nullptr;           // 64 raster positions
    bool chroma_444 = false;
    std::uint8_t alpha_channel_type = 0;
    float scale = 1.0f;
    float centre = 0.0f;
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    std::uint8_t depth = 8;
};

// Fixed room for the largest slice (8 macroblocks); made once per frame.
struct ProResScratch {
    std::array<float, 32 * 64> blocks{};
    std::array<std::uint16_t, 2048> alpha{};
};

// False when the slice is corrupt; samples already written stay.
bool prores_decode_slice(std::span<const std::uint8_t> slice, const ProResSliceContext& context,
                         ProResScratch& scratch);

// A transformed 8 × 8 block as samples of eight lines of eight (a null line
// is skipped): value · scale + centre, truncated, NaN as 0, clamped to the
// context's lowest and highest. The scalar form is the reference.
void prores_store_block(const float* block, std::uint16_t* const* lines, const ProResSliceContext& context);
void prores_store_block_scalar(const float* block, std::uint16_t* const* lines, const ProResSliceContext& context);

// One component: `blocks` blocks (a power of two, 2^log2_blocks) of 64
// coefficients each, dequantised by `factors` in raster order.
bool prores_entropy_decode(std::span<const std::uint8_t> data, std::uint32_t log2_blocks,
                           const std::uint8_t* scan, const float* factors, std::uint32_t blocks,
                           float* out);

// The in-place orthonormal 8 × 8 inverse DCT in single precision, products
// rounded before each addition in a fixed order. Element 8·v + u holds the
// coefficient of vertical frequency v and horizontal frequency u on entry,
// the sample of row y and column x at 8·y + x on return.
void idct8x8_float(float* block);
// Its scalar form, the reference that the vector one is held to.
void idct8x8_float_scalar(float* block);

// The progressive and interlaced coefficient scans (raster positions).
extern const std::array<std::uint8_t, 64> prores_progressive_scan;
extern const std::array<std::uint8_t, 64> prores_interlaced_scan;

}  // namespace wavelark::video
