// ProRes frame header and picture layout: every structural check runs before
// the first slice is decoded.

#include <algorithm>
#include <bit>
#include <cmath>

#include "wavelark/video/prores.hpp"

namespace wavelark::video {

// Scan for interlace_mode 0; any other mode takes the table below. Each table holds every index
// from 0 to 63 exactly once, so no coefficient position is skipped or written twice.
const std::array<std::uint8_t, 64> prores_progressive_scan = {
    0,  1,  8,  9,  2,  3,  10, 11, 16, 17, 24, 25, 18, 19, 26, 27, 4,  5,  12, 20, 13, 6,
    7,  14, 21, 28, 29, 22, 15, 23, 30, 31, 32, 33, 40, 48, 41, 34, 35, 42, 49, 56, 57, 50,
    43, 36, 37, 44, 51, 58, 59, 52, 45, 38, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
const std::array<std::uint8_t, 64> prores_interlaced_scan = {
    0,  8,  1,  9,  16, 24, 17, 25, 2,  10, 3,  11, 18, 26, 19, 27, 32, 40, 33, 34, 41, 48,
    56, 49, 42, 35, 43, 50, 57, 58, 51, 59, 4,  12, 5,  6,  13, 20, 28, 21, 14, 7,  15, 22,
    29, 36, 44, 37, 30, 23, 31, 38, 45, 52, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

namespace {

ProResError truncated() { return {ProResError::Kind::Truncated, {}, 0, 0}; }
ProResError invalid(const char* text) { return {ProResError::Kind::Invalid, text, 0, 0}; }
ProResError unsupported(const char* text) { return {ProResError::Kind::Unsupported, text, 0, 0}; }
// The picture number is the order in the stream, not top or bottom, and the slice number counts
// row by row within that picture.
ProResError corrupt_slice(std::uint64_t picture, std::uint64_t slice) {
    return {ProResError::Kind::CorruptSlice, {}, picture, slice};
}

// Neither reader checks bounds; callers establish the length first. Bytes are widened to 32 bits
// before shifting, since a plain byte would promote to signed int and a set top bit shifted by 24
// would not fit.
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// Reads the fixed fields, then the optional matrices. On success frame_size is at most s.size(),
// so later code can bound its reads by frame_size alone; bytes after the frame are ignored.
std::expected<ProResFrameHeader, ProResError> prores_frame_header(std::span<const std::uint8_t> s) {
    if (s.size() <= 27) return std::unexpected(truncated());
    if (s[4] != 'i' || s[5] != 'c' || s[6] != 'p' || s[7] != 'f') {
        return std::unexpected(invalid("missing 'icpf' frame identifier"));
    }
    ProResFrameHeader h;
    h.frame_size = be32(s.data());
    if (h.frame_size < 28 || h.frame_size > s.size()) return std::unexpected(truncated());
    h.frame_header_size = static_cast<std::uint16_t>(be16(s.data() + 8));
    // The header size field does not count the 8 bytes of frame size and identifier before it,
    // hence the 8 added here and in picture_offset: a size of 148 puts the first picture at byte
    // 156.
    if (h.frame_header_size < 20 || std::uint64_t{h.frame_header_size} + 8 > h.frame_size) {
        return std::unexpected(invalid("bad frame header size"));
    }
    h.picture_offset = std::uint64_t{h.frame_header_size} + 8;
    h.bitstream_version = s[11];
    h.encoder_identifier = be32(s.data() + 12);
    h.horizontal_size = static_cast<std::uint16_t>(be16(s.data() + 16));
    h.vertical_size = static_cast<std::uint16_t>(be16(s.data() + 18));
    const std::uint8_t chroma_format = s[20] >> 6;
    if (chroma_format != 2 && chroma_format != 3) {
        return std::unexpected(unsupported("chroma format"));
    }
    h.chroma_444 = chroma_format == 3;
    h.interlace_mode = (s[20] >> 2) & 3;
    if (h.interlace_mode == 3) return std::unexpected(invalid("interlace mode"));
    h.aspect_ratio_information = s[21] >> 4;
    h.frame_rate_code = s[21] & 15;
    h.color_primaries = s[22];
    h.transfer_characteristic = s[23];
    h.matrix_coefficients = s[24];
    h.alpha_channel_type = s[25] & 15;
    if (h.alpha_channel_type > 2) return std::unexpected(unsupported("alpha channel type"));
    h.luma_matrix_loaded = (s[27] & 2) != 0;
    h.chroma_matrix_loaded = (s[27] & 1) != 0;

    // A matrix that is not in the stream is flat 4, unless only chroma is missing: it then copies
    // whatever luma ended up with.
    h.luma_quantization_matrix.fill(4);
    std::uint64_t at = 28;
    if (h.luma_matrix_loaded) {
        if (h.frame_size < 92) return std::unexpected(truncated());
        std::copy_n(s.data() + 28, 64, h.luma_quantization_matrix.begin());
        at = 92;
    }
    h.chroma_quantization_matrix = h.luma_quantization_matrix;
    if (h.chroma_matrix_loaded) {
        // The position depends on the luma matrix: chroma starts at byte 28 without one and at 92
        // with one.
        if (at + 64 > h.frame_size) return std::unexpected(truncated());
        std::copy_n(s.data() + at, 64, h.chroma_quantization_matrix.begin());
    }
    // The checks above only keep the copies inside the frame; this one keeps the matrices inside
    // the declared header. Counted from byte 8, the fixed part is 20 bytes, so both matrices need
    // a header size of at least 148.
    const std::uint64_t matrices_end =
        20 + 64 * (std::uint64_t{h.luma_matrix_loaded} + std::uint64_t{h.chroma_matrix_loaded});
    if (matrices_end > h.frame_header_size) {
        return std::unexpected(invalid("quantisation matrices exceed frame header"));
    }
    const auto has_zero = [](const std::array<std::uint8_t, 64>& m) {
        return std::find(m.begin(), m.end(), 0) != m.end();
    };
    if (has_zero(h.luma_quantization_matrix) || has_zero(h.chroma_quantization_matrix)) {
        return std::unexpected(invalid("zero quantisation matrix entry"));
    }
    if (h.horizontal_size == 0 || h.vertical_size == 0) {
        return std::unexpected(invalid("zero frame dimension"));
    }
    return h;
}

// Full-size slices first, then the remainder in falling powers of two, so the widths always add up
// to mb_width. For 45 macroblocks and a log2 size of 3 that is five slices of 8, then 4 and 1.
std::vector<std::uint32_t> prores_slice_widths(std::uint32_t mb_width, std::uint32_t log2_slice_size) {
    const std::uint32_t size = 1u << std::min<std::uint32_t>(log2_slice_size, 3);
    std::vector<std::uint32_t> widths(mb_width / size, size);
    std::uint32_t rest = mb_width % size;
    for (std::uint32_t part = size >> 1; part > 0; part >>= 1) {
        if (rest & part) widths.push_back(part);
    }
    return widths;
}

// The frame comes in by value and is the object returned, so planes it already has are resized and
// overwritten. On an error only the error goes back.
std::expected<ProResFrame, ProResError> prores_decode_picture(std::span<const std::uint8_t> sample,
                                                             const ProResDecodeOptions& options,
                                                             ProResFrame frame) {
    auto header = prores_frame_header(sample);
    if (!header) return std::unexpected(header.error());
    const ProResFrameHeader& h = *header;
    const std::uint8_t depth = options.output_depth.value_or(h.chroma_444 ? 12 : 10);
    if (depth < 8 || depth > 16) return std::unexpected(unsupported("output bit depth"));

    const std::uint32_t width = h.horizontal_size;
    const std::uint32_t height = h.vertical_size;
    // Checked in 64 bits and before any plane is sized, so a header alone cannot cause a huge
    // allocation.
    if (std::uint64_t{width} * height > prores_max_pixels) {
        return std::unexpected(unsupported("picture too large"));
    }
    const bool interlaced = h.interlace_mode != 0;
    const std::uint32_t mb_width = (width + 15) / 16;
    // An interlaced row spans 32 frame lines, 16 from each picture. A height of 1080 gives 68
    // progressive rows, or 34 rows in each of two pictures.
    const std::uint32_t mb_rows = interlaced ? (height + 31) / 32 : (height + 15) / 16;
    const std::uint32_t picture_count = interlaced ? 2 : 1;

    // Layout of both pictures first: nothing is decoded from a frame whose
    // structure is broken.
    ProResPicture pictures[2];
    std::uint64_t at = h.picture_offset;
    for (std::uint32_t p = 0; p < picture_count; ++p) {
        if (at + 8 > h.frame_size) return std::unexpected(truncated());
        const std::uint8_t* ph = sample.data() + at;
        const std::uint64_t header_size = ph[0] >> 3;
        // The check above guarantees at is below frame_size, so the subtraction cannot wrap.
        if (header_size < 8 || header_size > h.frame_size - at) {
            return std::unexpected(invalid("bad picture header size"));
        }
        const std::uint64_t picture_size = be32(ph + 1);
        if (picture_size < header_size || picture_size > h.frame_size - at) {
            return std::unexpected(truncated());
        }
        const std::uint32_t deprecated_slices = be16(ph + 5);
        const std::uint32_t log2_size = (ph[7] >> 4) & 3;
        ProResPicture& picture = pictures[p];
        picture.slice_widths = prores_slice_widths(mb_width, log2_size);
        picture.slices_per_row = picture.slice_widths.size();
        const std::uint64_t slice_count = picture.slices_per_row * mb_rows;
        // A stored count of zero skips the comparison; the count from the geometry is the one used
        // either way.
        if (deprecated_slices != 0 && deprecated_slices != slice_count) {
            return std::unexpected(invalid("slice count does not match frame geometry"));
        }
        const std::uint64_t table = at + header_size;
        const std::uint64_t end = at + picture_size;
        // Two bytes of table per slice must fit before the reserve, which ties the allocation to
        // data that is really there.
        if (table + 2 * slice_count > end) return std::unexpected(truncated());
        picture.slices.reserve(slice_count);
        std::uint64_t offset = table + 2 * slice_count;
        for (std::uint64_t i = 0; i < slice_count; ++i) {
            const std::uint64_t size = be16(sample.data() + table + 2 * i);
            // Slices lie back to back after the table: with data starting at 42, sizes 10 and 20
            // give offsets 42 and 52, and the next slice starts at 72.
            if (size <= 5 || offset + size > end) return std::unexpected(truncated());
            picture.slices.emplace_back(offset, size);
            offset += size;
        }
        // Mode 1 codes the top lines first, mode 2 the bottom lines first.
        picture.bottom = interlaced && ((h.interlace_mode == 1 && p == 1) || (h.interlace_mode == 2 && p == 0));
        // The next picture starts at the declared end, even if the last slice stops short of it.
        at = end;
    }

    frame.width = width;
    frame.height = height;
    frame.chroma_444 = h.chroma_444;
    frame.interlace_mode = h.interlace_mode;
    frame.depth = depth;
    frame.color_primaries = h.color_primaries;
    frame.transfer_characteristic = h.transfer_characteristic;
    frame.matrix_coefficients = h.matrix_coefficients;
    frame.aspect_ratio_information = h.aspect_ratio_information;
    frame.frame_rate_code = h.frame_rate_code;
    const std::size_t luma_size = std::size_t{width} * height;
    const std::size_t chroma_size = std::size_t{frame.chroma_width()} * height;
    frame.luma.resize(luma_size);
    frame.cb.resize(chroma_size);
    frame.cr.resize(chroma_size);
    if (h.alpha_channel_type != 0) {
        if (!frame.alpha) frame.alpha.emplace();
        frame.alpha->resize(luma_size);
    } else {
        // Drops alpha left over in the frame passed in.
        frame.alpha.reset();
    }

    ProResScratch scratch;
    ProResSliceContext c;
    c.luma_matrix = h.luma_quantization_matrix.data();
    c.chroma_matrix = h.chroma_quantization_matrix.data();
    c.scan = interlaced ? prores_interlaced_scan.data() : prores_progressive_scan.data();
    c.chroma_444 = h.chroma_444;
    c.alpha_channel_type = h.alpha_channel_type;
    c.line_step = interlaced ? 2 : 1;
    // Depth 10 gives scale 0.25 and centre 512.5; the extra half turns the later truncation into
    // rounding, so a value of 0 becomes 512.
    c.scale = std::ldexp(1.0f, static_cast<int>(depth) - 12);
    c.centre = std::ldexp(1.0f, static_cast<int>(depth) - 1) + 0.5f;
    // The range is symmetric: 1 to 254 at depth 8, 4 to 1019 at depth 10.
    c.lowest = depth < 10 ? 1 : 4;
    c.highest = static_cast<std::int32_t>((1u << depth) - 1) - c.lowest;
    c.depth = depth;

    const std::uint32_t band_height = interlaced ? 32 : 16;
    const std::size_t chroma_width = frame.chroma_width();
    for (std::uint32_t row = 0; row < mb_rows; ++row) {
        const std::size_t first_line = std::size_t{row} * band_height;
        const std::size_t lines = std::min<std::size_t>(band_height, height - first_line);
        c.luma = {frame.luma.data() + first_line * width, width, lines};
        c.cb = {frame.cb.data() + first_line * chroma_width, chroma_width, lines};
        c.cr = {frame.cr.data() + first_line * chroma_width, chroma_width, lines};
        c.alpha = frame.alpha ? ProResPlaneView{frame.alpha->data() + first_line * width, width, lines}
                              : ProResPlaneView{};
        // Both pictures share the band's views; field_line and a line_step of 2 keep their lines
        // apart.
        for (std::uint32_t p = 0; p < picture_count; ++p) {
            const ProResPicture& picture = pictures[p];
            c.field_line = picture.bottom ? 1 : 0;
            std::uint32_t mb_x = 0;
            for (std::uint64_t i = 0; i < picture.slices_per_row; ++i) {
                const std::uint64_t index = std::uint64_t{row} * picture.slices_per_row + i;
                const auto [offset, size] = picture.slices[index];
                c.mbs = picture.slice_widths[i];
                c.mb_x = mb_x;
                // The layout pass has already bounded every offset and size, so subspan stays
                // inside the sample.
                if (!prores_decode_slice(sample.subspan(offset, size), c, scratch)) {
                    return std::unexpected(corrupt_slice(p, index));
                }
                mb_x += c.mbs;
            }
        }
    }
    return frame;
}

}  // namespace wavelark::video
