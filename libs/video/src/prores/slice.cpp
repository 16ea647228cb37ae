// One ProRes slice: header, entropy-coded coefficients per component,
// dequantisation, the inverse transform, and the run-length coded alpha.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "wavelark/video/prores.hpp"
#include "prores/kernels.hpp"

namespace wavelark::video {

namespace {

struct Codebook {
    std::uint8_t exp_order;
    std::uint8_t rice_order;
    std::uint8_t switch_value;
};

constexpr Codebook first_dc_codebook = {6, 5, 0};
constexpr Codebook dc_codebooks[7] = {{1, 0, 0}, {2, 1, 0}, {2, 1, 0}, {3, 2, 1},
                                      {3, 2, 1}, {4, 3, 0}, {4, 3, 0}};
constexpr Codebook run_codebooks[16] = {{1, 0, 2}, {1, 0, 2}, {1, 0, 1}, {1, 0, 1}, {1, 0, 0}, {2, 1, 1},
                                        {2, 1, 1}, {2, 1, 1}, {2, 1, 1}, {2, 1, 0}, {2, 1, 0}, {2, 1, 0},
                                        {2, 1, 0}, {2, 1, 0}, {2, 1, 0}, {3, 2, 0}};
constexpr Codebook level_codebooks[10] = {{1, 0, 0}, {2, 0, 2}, {1, 0, 1}, {1, 0, 2}, {1, 0, 0},
                                          {2, 1, 0}, {2, 1, 0}, {2, 1, 0}, {2, 1, 0}, {3, 2, 0}};

// Most-significant-bit-first reader over one component. Bytes past the end
// read as zero; callers compare `consumed` with `total` to catch overruns.
class SliceBits {
public:
    explicit SliceBits(std::span<const std::uint8_t> data)
        : data_(data.data()), size_(data.size()), total_(static_cast<std::uint64_t>(data.size()) * 8) {}

    // 64 bits starting at the cursor; the top 57 are always valid.
    std::uint64_t window() const {
        const std::uint64_t byte = consumed_ >> 3;
        std::uint64_t word = 0;
        if (byte + 8 <= size_) {
            std::memcpy(&word, data_ + byte, 8);
            if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
        } else {
            for (std::uint64_t i = 0; i < 8; ++i) {
                word <<= 8;
                if (byte + i < size_) word |= data_[byte + i];
            }
        }
        return word << (consumed_ & 7);
    }
    std::uint64_t read(unsigned bits) {
        if (bits == 0) return 0;
        const std::uint64_t value = window() >> (64 - bits);
        consumed_ += bits;
        return value;
    }
    void skip(unsigned bits) { consumed_ += bits; }
    std::int64_t left() const { return static_cast<std::int64_t>(total_) - static_cast<std::int64_t>(consumed_); }
    std::uint64_t consumed() const { return consumed_; }
    std::uint64_t total() const { return total_; }

private:
    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t total_;
    std::uint64_t consumed_ = 0;
};

// An adaptive Rice / exp-Golomb codeword; false when it needs more than 56
// bits or its value does not fit in 32 bits.
inline bool read_codeword(SliceBits& bits, const Codebook& book, std::uint32_t& value, bool* sign = nullptr) {
    const std::uint64_t w = bits.window();
    const unsigned q = static_cast<unsigned>(std::countl_zero(w));
    std::uint64_t result;
    unsigned length;
    if (q > book.switch_value) {
        length = 2 * q + book.exp_order - book.switch_value;
        if (length > 56) return false;
        const std::uint64_t n = w >> (64 - length);
        result = n - (std::uint64_t{1} << book.exp_order) +
                 ((std::uint64_t{book.switch_value} + 1) << book.rice_order);
    } else {
        length = q + 1 + book.rice_order;
        if (length > 56) return false;
        result = static_cast<std::uint64_t>(q) << book.rice_order;
        if (book.rice_order > 0) result += (w << (q + 1)) >> (64 - book.rice_order);
    }
    if (result >= (std::uint64_t{1} << 32)) return false;
    bits.skip(length);
    value = static_cast<std::uint32_t>(result);
    if (sign) {
        // The bit after the codeword, still inside the same window (at most
        // bit 56 of its 57 valid ones): one window read less per level.
        *sign = ((w << length) >> 63) != 0;
        bits.skip(1);
    }
    return true;
}

inline std::uint32_t qscale_of(std::uint8_t index) {
    const std::uint32_t q = index == 0 ? 1 : index;
    return q <= 128 ? q : 4 * q - 384;
}

inline std::uint16_t to_sample(float v, const ProResSliceContext& c) {
    const float scaled = v * c.scale + c.centre;
    std::int64_t t;
    if (std::isnan(scaled)) {
        t = 0;
    } else if (scaled >= 2147483647.0f) {
        t = 2147483647;
    } else if (scaled <= -2147483648.0f) {
        t = -2147483648LL;
    } else {
        t = static_cast<std::int64_t>(scaled);  // towards zero
    }
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(t, c.lowest, c.highest));
}

// Writes an 8 × 8 block with its top-left at slice column `x` and slice line `y`.
void put_block(const float* block, const ProResPlaneView& plane, std::size_t x, std::size_t y,
               const ProResSliceContext& c) {
    if (x >= plane.row_length) return;
    const std::size_t columns = std::min<std::size_t>(8, plane.row_length - x);
    if (columns == 8) {
        std::uint16_t* lines[8];
        for (std::size_t row = 0; row < 8; ++row) {
            const std::size_t line = (y + row) * c.line_step + c.field_line;
            lines[row] = line < plane.lines ? plane.data + line * plane.row_length + x : nullptr;
        }
        prores_store_block(block, lines, c);
        return;
    }
    for (std::size_t row = 0; row < 8; ++row) {
        const std::size_t line = (y + row) * c.line_step + c.field_line;
        if (line >= plane.lines) continue;
        std::uint16_t* dst = plane.data + line * plane.row_length + x;
        const float* src = block + 8 * row;
        for (std::size_t i = 0; i < columns; ++i) dst[i] = to_sample(src[i], c);
    }
}

bool decode_alpha(std::span<const std::uint8_t> data, const ProResSliceContext& c, ProResScratch& scratch) {
    const bool wide = c.alpha_channel_type == 2;
    const std::uint32_t max = wide ? 65535u : 255u;
    const unsigned value_bits = wide ? 16 : 8;
    const unsigned diff_bits = wide ? 7 : 4;
    const std::size_t count = std::size_t{256} * c.mbs;
    std::uint16_t* values = scratch.alpha.data();
    SliceBits bits(data);
    std::uint32_t running = max;
    std::size_t index = 0;
    // Value codewords, each followed by a flag: 1 another value, 0 a run of
    // the running value; a value codeword always follows a run.
    auto read_value = [&] {
        std::uint32_t step;
        if (bits.read(1) == 1) {
            step = static_cast<std::uint32_t>(bits.read(value_bits));
        } else {
            const std::uint32_t code = static_cast<std::uint32_t>(bits.read(diff_bits));
            const std::uint32_t magnitude = (code >> 1) + 1;
            step = (code & 1) ? 0u - magnitude : magnitude;
        }
        running = (running + step) & max;
        values[index++] = static_cast<std::uint16_t>(running);
    };
    while (index < count && bits.left() > 0) {
        read_value();
        while (index < count && bits.left() > 0 && bits.read(1) == 1) read_value();
        if (index >= count || bits.left() <= 0) break;
        std::uint64_t run = bits.read(4);
        if (run == 0) run = bits.read(11);
        const std::size_t end = std::min<std::size_t>(count, index + run);
        while (index < end) values[index++] = static_cast<std::uint16_t>(running);
    }
    while (index < count) values[index++] = static_cast<std::uint16_t>(running);
    if (bits.consumed() > bits.total() + 64) return false;

    const std::size_t width = std::size_t{16} * c.mbs;
    const std::size_t x0 = std::size_t{c.mb_x} * 16;
    if (x0 >= c.alpha.row_length) return true;
    const std::size_t columns = std::min(width, c.alpha.row_length - x0);
    const unsigned depth = c.depth;
    for (std::size_t y = 0; y < 16; ++y) {
        const std::size_t line = y * c.line_step + c.field_line;
        if (line >= c.alpha.lines) continue;
        std::uint16_t* dst = c.alpha.data + line * c.alpha.row_length + x0;
        const std::uint16_t* src = values + y * width;
        for (std::size_t i = 0; i < columns; ++i) {
            const std::uint32_t a = src[i];
            std::uint32_t out;
            if (wide) {
                out = a >> (16 - depth);
            } else if (depth == 8) {
                out = a;
            } else {
                out = ((a << (depth - 8)) | (a >> (16 - depth))) & ((1u << depth) - 1);
            }
            dst[i] = static_cast<std::uint16_t>(out);
        }
    }
    return true;
}

}  // namespace

void prores_store_block(const float* block, std::uint16_t* const* lines, const ProResSliceContext& c) {
    prores_kernels::store_rows(block, lines, {c.scale, c.centre, c.lowest, c.highest});
}

void prores_store_block_scalar(const float* block, std::uint16_t* const* lines, const ProResSliceContext& c) {
    for (std::size_t row = 0; row < 8; ++row)
        if (std::uint16_t* dst = lines[row])
            for (std::size_t i = 0; i < 8; ++i) dst[i] = to_sample(block[8 * row + i], c);
}

bool prores_entropy_decode(std::span<const std::uint8_t> data, std::uint32_t log2_blocks,
                           const std::uint8_t* scan, const float* factors, std::uint32_t blocks,
                           float* out) {
    std::fill(out, out + std::size_t{64} * blocks, 0.0f);
    if (data.empty()) return false;
    SliceBits bits(data);

    std::uint32_t code = 0;
    if (!read_codeword(bits, first_dc_codebook, code)) return false;
    std::int64_t dc = static_cast<std::int64_t>(code >> 1) ^ -static_cast<std::int64_t>(code & 1);
    out[0] = static_cast<float>(dc) * factors[0];
    std::uint32_t previous_code = 5;
    std::int64_t sign = 0;
    for (std::uint32_t b = 1; b < blocks; ++b) {
        if (!read_codeword(bits, dc_codebooks[std::min<std::uint32_t>(previous_code, 6)], code)) return false;
        if (code == 0) {
            sign = 0;
        } else if (code & 1) {
            sign = ~sign;
        }
        const std::int64_t magnitude = (static_cast<std::int64_t>(code) + 1) >> 1;
        dc += sign ? -magnitude : magnitude;
        dc = std::clamp<std::int64_t>(dc, -16'777'216, 16'777'216);
        out[std::size_t{64} * b] = static_cast<float>(dc) * factors[0];
        previous_code = code;
    }

    const std::uint64_t limit = std::uint64_t{64} * blocks;
    std::uint64_t position = blocks - 1;
    std::uint32_t previous_run = 4;
    std::uint32_t previous_level = 2;
    for (;;) {
        const std::int64_t left = bits.left();
        if (left <= 0) break;
        if (left <= 56 && (bits.window() >> (64 - left)) == 0) break;
        std::uint32_t run = 0;
        if (!read_codeword(bits, run_codebooks[std::min<std::uint32_t>(previous_run, 15)], run)) return false;
        position += std::uint64_t{run} + 1;
        if (position >= limit) return false;
        std::uint32_t level_code = 0;
        bool negative = false;
        if (!read_codeword(bits, level_codebooks[std::min<std::uint32_t>(previous_level, 9)], level_code, &negative)) {
            return false;
        }
        const std::uint64_t level = std::uint64_t{level_code} + 1;
        const std::size_t block = position & (blocks - 1);
        const std::uint8_t raster = scan[position >> log2_blocks];
        const float value = static_cast<float>(level) * factors[raster];
        out[block * 64 + raster] = negative ? -value : value;
        previous_run = run;
        previous_level = static_cast<std::uint32_t>(std::min<std::uint64_t>(level, 0xffffffffu));
    }
    return bits.consumed() <= bits.total();
}

bool prores_decode_slice(std::span<const std::uint8_t> slice, const ProResSliceContext& c,
                         ProResScratch& scratch) {
    if (slice.size() < 6) return false;
    const bool has_alpha = c.alpha.data != nullptr && c.alpha_channel_type != 0;
    const std::size_t header = slice[0] >> 3;
    if (header < (has_alpha ? 8u : 6u) || header > slice.size()) return false;
    const std::uint32_t qscale = qscale_of(slice[1]);
    const std::size_t luma_size = (std::size_t{slice[2]} << 8) | slice[3];
    const std::size_t cb_size = (std::size_t{slice[4]} << 8) | slice[5];
    const std::size_t body = slice.size() - header;
    std::size_t cr_size;
    std::size_t alpha_size = 0;
    if (has_alpha) {
        cr_size = (std::size_t{slice[6]} << 8) | slice[7];
        if (luma_size + cb_size + cr_size > body) return false;
        alpha_size = body - luma_size - cb_size - cr_size;
    } else {
        if (luma_size + cb_size > body) return false;
        cr_size = body - luma_size - cb_size;
    }

    float luma_factors[64];
    float chroma_factors[64];
    for (int i = 0; i < 64; ++i) {
        luma_factors[i] = static_cast<float>(std::uint32_t{c.luma_matrix[i]} * qscale);
        chroma_factors[i] = static_cast<float>(std::uint32_t{c.chroma_matrix[i]} * qscale);
    }

    const std::uint8_t* data = slice.data() + header;
    const std::uint32_t mbs = c.mbs;
    const std::uint32_t log2_mbs = static_cast<std::uint32_t>(std::countr_zero(mbs));
    float* blocks = scratch.blocks.data();

    // Luma: four blocks per macroblock, left to right, top to bottom.
    const std::uint32_t luma_blocks = 4 * mbs;
    if (!prores_entropy_decode({data, luma_size}, log2_mbs + 2, c.scan, luma_factors, luma_blocks, blocks)) {
        return false;
    }
    for (std::uint32_t b = 0; b < luma_blocks; ++b) {
        float* block = blocks + 64 * b;
        idct8x8_float(block);
        const std::uint32_t mb = b >> 2;
        const std::uint32_t sub = b & 3;
        put_block(block, c.luma, (std::size_t{c.mb_x} + mb) * 16 + (sub & 1) * 8, (sub >> 1) * 8, c);
    }

    // Chroma: column by column, two (4:2:2) or four (4:4:4) per macroblock.
    const std::uint32_t per_mb = c.chroma_444 ? 4 : 2;
    const std::uint32_t chroma_blocks = per_mb * mbs;
    const std::uint32_t chroma_log2 = log2_mbs + (c.chroma_444 ? 2 : 1);
    const std::size_t mb_chroma_width = c.chroma_444 ? 16 : 8;
    const std::uint8_t* cb_data = data + luma_size;
    const std::uint8_t* cr_data = cb_data + cb_size;
    const std::pair<std::span<const std::uint8_t>, const ProResPlaneView*> chroma[2] = {
        {{cb_data, cb_size}, &c.cb}, {{cr_data, cr_size}, &c.cr}};
    for (const auto& [bytes, plane] : chroma) {
        if (!prores_entropy_decode(bytes, chroma_log2, c.scan, chroma_factors, chroma_blocks, blocks)) return false;
        for (std::uint32_t b = 0; b < chroma_blocks; ++b) {
            float* block = blocks + 64 * b;
            idct8x8_float(block);
            const std::uint32_t mb = b / per_mb;
            const std::uint32_t sub = b % per_mb;
            const std::size_t x = (std::size_t{c.mb_x} + mb) * mb_chroma_width + (sub >> 1) * 8;
            put_block(block, *plane, x, (sub & 1) * 8, c);
        }
    }

    if (has_alpha) return decode_alpha({cr_data + cr_size, alpha_size}, c, scratch);
    return true;
}

}  // namespace wavelark::video
