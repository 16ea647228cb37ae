// One ProRes slice: header, entropy-coded coefficients per component,
// dequantisation, the inverse transform, and the run-length coded alpha.

#include <algorithm>
#include <array>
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

// The constants of one codebook's codeword shape.
struct CodeShape {
    std::uint32_t switch_value;
    std::uint32_t rice_order;
    std::uint32_t exp_length;   // exp order − switch value, modulo 2^32
    std::uint64_t exp_offset;   // (switch value + 1) · 2^(Rice order) − 2^(exp order), modulo 2^64
};

constexpr CodeShape shape_of(Codebook b) {
    return {b.switch_value, b.rice_order, std::uint32_t{b.exp_order} - b.switch_value,
            ((std::uint64_t{b.switch_value} + 1) << b.rice_order) - (std::uint64_t{1} << b.exp_order)};
}

template <std::size_t N>
constexpr std::array<CodeShape, N> shapes_of(const Codebook (&books)[N]) {
    std::array<CodeShape, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = shape_of(books[i]);
    return out;
}

constexpr CodeShape first_dc_shape = shape_of(first_dc_codebook);
constexpr auto dc_shapes = shapes_of(dc_codebooks);
constexpr auto run_shapes = shapes_of(run_codebooks);
constexpr auto level_shapes = shapes_of(level_codebooks);

// Most-significant-bit-first reader over one component, its next bits kept
// in a 64-bit word that a refill tops up to at least 56 bits from one
// unaligned load. Bytes past the end read as zero; callers compare
// `consumed` with `total` to catch overruns.
class SliceBits {
public:
    explicit SliceBits(std::span<const std::uint8_t> data) : data_(data.data()), size_(data.size()) {}

    void refill() {
        if (loaded_ + 8 <= size_) {
            std::uint64_t word;
            std::memcpy(&word, data_ + loaded_, 8);
            if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
            // Bits below `valid_` that this adds are the stream's own next
            // bits, so a later refill may add them again.
            cache_ |= word >> valid_;
            loaded_ += (63 - valid_) >> 3;
            valid_ |= 56;
        } else {
            while (valid_ <= 56) {
                const std::uint64_t byte = loaded_ < size_ ? data_[loaded_] : 0;
                cache_ |= byte << (56 - valid_);
                valid_ += 8;
                ++loaded_;
            }
        }
    }
    // The next 64 bits; the first `valid()` of them are the stream's.
    std::uint64_t bits() const { return cache_; }
    unsigned valid() const { return valid_; }
    // `n` at most valid().
    void skip(unsigned n) {
        cache_ <<= n;
        valid_ -= n;
    }
    // The next `n` bits (at most 32) as a number.
    std::uint64_t read(unsigned n) {
        if (valid_ < n) refill();
        const std::uint64_t value = ((cache_ >> 1) >> (63 - n));
        skip(n);
        return value;
    }
    std::uint64_t consumed() const { return std::uint64_t{loaded_} * 8 - valid_; }
    std::uint64_t total() const { return std::uint64_t{size_} * 8; }
    std::int64_t left() const { return static_cast<std::int64_t>(total()) - static_cast<std::int64_t>(consumed()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t loaded_ = 0;
    std::uint64_t cache_ = 0;
    unsigned valid_ = 0;
};

// An adaptive Rice / exp-Golomb codeword at the top of `w`: its length, and
// its value in `value`. The length is over 56 when the codeword needs more
// than 56 bits; the value is then meaningless. Both shapes are worked out
// and one is picked without a branch, which the data could not predict.
inline unsigned codeword(std::uint64_t w, const CodeShape& k, std::uint64_t& value) {
    const unsigned q = static_cast<unsigned>(std::countl_zero(w));
    const std::uint64_t exp = 0 - static_cast<std::uint64_t>(q > k.switch_value);
    const unsigned rice_length = q + 1 + k.rice_order;
    const unsigned golomb_length = 2 * q + k.exp_length;
    const unsigned length = rice_length ^ ((rice_length ^ golomb_length) & static_cast<unsigned>(exp));
    // The top `length` bits; the `rice_order` bits after the zeros and their
    // one (none when the order is 0). Shifts stay below 64 whatever `w` is.
    const std::uint64_t golomb = (w >> ((64 - length) & 63)) + k.exp_offset;
    const std::uint64_t rice =
        (std::uint64_t{q} << k.rice_order) + ((((w << (q & 63)) << 1) >> 1) >> (63 - k.rice_order));
    value = rice ^ ((rice ^ golomb) & exp);
    return length;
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

constexpr std::array<std::uint8_t, 64> transpose_of(const std::array<std::uint8_t, 64>& scan) {
    std::array<std::uint8_t, 64> out{};
    for (std::size_t i = 0; i < 64; ++i) out[i] = static_cast<std::uint8_t>((scan[i] & 7) * 8 + (scan[i] >> 3));
    return out;
}

// The scan's positions transposed: the two known scans from tables made
// once, any other into `room`.
const std::uint8_t* transposed_scan(const std::uint8_t* scan, std::uint8_t* room) {
    static const std::array<std::uint8_t, 64> progressive = transpose_of(prores_progressive_scan);
    static const std::array<std::uint8_t, 64> interlaced = transpose_of(prores_interlaced_scan);
    if (scan == prores_progressive_scan.data()) return progressive.data();
    if (scan == prores_interlaced_scan.data()) return interlaced.data();
    for (int i = 0; i < 64; ++i) room[i] = static_cast<std::uint8_t>((scan[i] & 7) * 8 + (scan[i] >> 3));
    return room;
}

// Where an 8 × 8 block with its top-left at slice column `x` and slice
// line `y` goes: columns at or past the row length and lines at or past the
// band's end are cut.
inline prores_kernels::BlockTarget target_of(const ProResPlaneView& plane, std::size_t x, std::size_t y,
                                             const ProResSliceContext& c) {
    const std::size_t line = y * c.line_step + c.field_line;
    if (x >= plane.row_length || line >= plane.lines) return {nullptr, 0, 0, 0};
    const std::size_t lines = std::min<std::size_t>(8, (plane.lines - line + c.line_step - 1) / c.line_step);
    const std::size_t columns = std::min<std::size_t>(8, plane.row_length - x);
    return {plane.data + line * plane.row_length + x, static_cast<std::ptrdiff_t>(c.line_step * plane.row_length),
            static_cast<std::uint32_t>(lines), static_cast<std::uint32_t>(columns)};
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

// One component, as prores_entropy_decode on blocks that are zero already,
// except that coefficient i of a block goes to `place[i]` (the scan's
// raster position, or its transpose).
bool entropy_decode(std::span<const std::uint8_t> data, std::uint32_t log2_blocks, const std::uint8_t* scan,
                    const std::uint8_t* place, const float* factors, std::uint32_t blocks, float* out) {
    if (data.empty()) return false;
    SliceBits bits(data);
    constexpr std::uint64_t too_large = std::uint64_t{1} << 32;

    bits.refill();
    std::uint64_t code = 0;
    unsigned length = codeword(bits.bits(), first_dc_shape, code);
    if (length > 56 || code >= too_large) return false;
    bits.skip(length);
    std::int64_t dc = static_cast<std::int64_t>(code >> 1) ^ -static_cast<std::int64_t>(code & 1);
    out[0] = static_cast<float>(dc) * factors[0];
    std::uint64_t previous_code = 5;
    std::int64_t sign = 0;
    for (std::uint32_t b = 1; b < blocks; ++b) {
        bits.refill();
        length = codeword(bits.bits(), dc_shapes[std::min<std::uint64_t>(previous_code, 6)], code);
        if (length > 56 || code >= too_large) return false;
        bits.skip(length);
        // 0 resets the running sign, an odd code flips it.
        sign = code == 0 ? 0 : sign ^ -static_cast<std::int64_t>(code & 1);
        const std::int64_t magnitude = (static_cast<std::int64_t>(code) + 1) >> 1;
        dc += (magnitude ^ sign) - sign;
        dc = std::clamp<std::int64_t>(dc, -16'777'216, 16'777'216);
        out[std::size_t{64} * b] = static_cast<float>(dc) * factors[0];
        previous_code = code;
    }

    const std::uint64_t limit = std::uint64_t{64} * blocks;
    const std::uint32_t block_mask = blocks - 1;
    std::uint64_t position = blocks - 1;
    std::uint64_t previous_run = 4;
    std::uint64_t previous_level = 2;
    for (;;) {
        bits.refill();
        if (bits.bits() == 0) {
            // Only zeros (or nothing) left: the end when at most 56 bits
            // remain, else a codeword too long.
            if (bits.consumed() + 56 >= bits.total()) break;
            return false;
        }
        std::uint64_t run;
        length = codeword(bits.bits(), run_shapes[std::min<std::uint64_t>(previous_run, 15)], run);
        if (length > 56) return false;
        bits.skip(length);
        position += run + 1;
        if (position >= limit) return false;
        std::uint64_t level = 0;
        const CodeShape& level_shape = level_shapes[std::min<std::uint64_t>(previous_level, 9)];
        length = codeword(bits.bits(), level_shape, level);
        // The level and its sign bit from the bits left after the run, else
        // after another refill; a 56-bit level right after a refill leaves
        // its sign for one more.
        if (length >= bits.valid()) {
            bits.refill();
            length = codeword(bits.bits(), level_shape, level);
            if (length >= bits.valid() && length <= 56) {
                bits.skip(length);
                bits.refill();
                length = 0;
            }
        }
        if (length > 56 || level >= too_large) return false;
        const std::int64_t negative = -static_cast<std::int64_t>(bits.bits() << length >> 63);
        bits.skip(length + 1);
        ++level;
        const std::uint64_t index = position >> log2_blocks;
        const std::int64_t signed_level = (static_cast<std::int64_t>(level) ^ negative) - negative;
        out[(std::size_t{position & block_mask} << 6) + place[index]] =
            static_cast<float>(signed_level) * factors[scan[index]];
        previous_run = run;
        previous_level = level;
    }
    return bits.consumed() <= bits.total();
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
    return entropy_decode(data, log2_blocks, scan, scan, factors, blocks, out);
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
    // The coefficients' places in the transposed blocks the transform takes.
    std::uint8_t transposed[64];
    const std::uint8_t* place = transposed_scan(c.scan, transposed);

    const std::uint8_t* data = slice.data() + header;
    const std::uint32_t mbs = c.mbs;
    const std::uint32_t log2_mbs = static_cast<std::uint32_t>(std::countr_zero(mbs));
    // The scratch blocks are zero between components: the transform leaves
    // them so, and a failed component clears what it wrote.
    float* blocks = scratch.blocks.data();
    const auto component = [&](std::span<const std::uint8_t> bytes, std::uint32_t log2_blocks, const float* factors,
                               std::uint32_t count) {
        if (entropy_decode(bytes, log2_blocks, c.scan, place, factors, count, blocks)) return true;
        std::fill(blocks, blocks + std::size_t{64} * count, 0.0f);
        return false;
    };
    const prores_kernels::SampleRange range{c.scale, c.centre, c.lowest, c.highest};
    prores_kernels::BlockTarget targets[32];

    // Luma: four blocks per macroblock, left to right, top to bottom.
    const std::uint32_t luma_blocks = 4 * mbs;
    if (!component({data, luma_size}, log2_mbs + 2, luma_factors, luma_blocks)) return false;
    for (std::uint32_t b = 0; b < luma_blocks; ++b) {
        const std::uint32_t mb = b >> 2;
        const std::uint32_t sub = b & 3;
        targets[b] = target_of(c.luma, (std::size_t{c.mb_x} + mb) * 16 + (sub & 1) * 8, (sub >> 1) * 8, c);
    }
    prores_kernels::transform_store(blocks, luma_blocks, targets, prores_kernels::idct_factors, range);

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
        if (!component(bytes, chroma_log2, chroma_factors, chroma_blocks)) return false;
        for (std::uint32_t b = 0; b < chroma_blocks; ++b) {
            const std::uint32_t mb = b >> (per_mb / 2);
            const std::uint32_t sub = b & (per_mb - 1);
            const std::size_t x = (std::size_t{c.mb_x} + mb) * mb_chroma_width + (sub >> 1) * 8;
            targets[b] = target_of(*plane, x, (sub & 1) * 8, c);
        }
        prores_kernels::transform_store(blocks, chroma_blocks, targets, prores_kernels::idct_factors, range);
    }

    if (has_alpha) return decode_alpha({cr_data + cr_size, alpha_size}, c, scratch);
    return true;
}

}  // namespace wavelark::video
