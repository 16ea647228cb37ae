#include <bit>
#include <cstdint>

#include "wavelark/video/prores.hpp"
#include "prores/kernels.hpp"

namespace wavelark::video {

namespace {

// cos(kπ/16)/2 (C0 = 1/√8) by bit pattern; C2 sits one unit in the last
// place above the nearest float, and results depend on it.
constexpr float C0 = std::bit_cast<float>(0x3EB504F3u);
constexpr float C1 = std::bit_cast<float>(0x3EFB14BEu);
constexpr float C2 = std::bit_cast<float>(0x3EEC835Fu);
constexpr float C3 = std::bit_cast<float>(0x3ED4DB31u);
constexpr float C4 = C0;
constexpr float C5 = std::bit_cast<float>(0x3E8E39DAu);
constexpr float C6 = std::bit_cast<float>(0x3E43EF15u);
constexpr float C7 = std::bit_cast<float>(0x3DC7C5C2u);

constexpr float A[4] = {C2, C6, -C6, -C2};
constexpr float B[4] = {C4, -C4, -C4, C4};
constexpr float C[4] = {C6, -C2, C2, -C6};
constexpr float D[4] = {C1, C3, C5, C7};
constexpr float E[4] = {C3, -C7, -C1, -C5};
constexpr float F[4] = {C5, -C1, C7, C3};
constexpr float G[4] = {C7, -C5, C3, -C1};

// NaN counts as nonzero: it must reach the output.
inline bool is_zero(float v) { return v == 0.0f; }

void transform_row(const float* x, float* out) {
    for (int n = 0; n < 4; ++n) {
        const float even = ((x[0] * C0 + x[2] * A[n]) + x[4] * B[n]) + x[6] * C[n];
        const float odd = ((x[1] * D[n] + x[3] * E[n]) + x[5] * F[n]) + x[7] * G[n];
        out[n] = even + odd;
        out[7 - n] = even - odd;
    }
}

}  // namespace

namespace prores_kernels {
constexpr ColumnFactors idct_factors = {
    C0, {A[0], A[1], A[2], A[3]}, {B[0], B[1], B[2], B[3]}, {C[0], C[1], C[2], C[3]}, {D[0], D[1], D[2], D[3]},
    {E[0], E[1], E[2], E[3]}, {F[0], F[1], F[2], F[3]}, {G[0], G[1], G[2], G[3]}};
}  // namespace prores_kernels

// Rows without AC terms take their DC term alone; a row that was all zero
// adds nothing to the columns; a block with only its first DC term is one value.
void idct8x8_float_scalar(float* block) {
    alignas(32) float rows[64];
    alignas(32) static constexpr float zero_row[8] = {};
    const float* r[8];
    bool only_first_dc = true;
    for (int v = 0; v < 8; ++v) {
        const float* in = block + 8 * v;
        bool ac = false;
        for (int u = 1; u < 8; ++u) ac = ac || !is_zero(in[u]);
        const bool dc = !is_zero(in[0]);
        float* out = rows + 8 * v;
        if (ac) {
            transform_row(in, out);
        } else {
            const float flat = in[0] * C0;
            for (int u = 0; u < 8; ++u) out[u] = flat;
        }
        if (ac || (v > 0 && dc)) only_first_dc = false;
        r[v] = ac || dc ? out : zero_row;
    }
    if (only_first_dc) {
        const float value = (block[0] * C0) * C0;
        for (int i = 0; i < 64; ++i) block[i] = value;
        return;
    }
    for (int n = 0; n < 4; ++n) {
        float* top = block + 8 * n;
        float* bottom = block + 8 * (7 - n);
        for (int x = 0; x < 8; ++x) {
            const float even = ((r[0][x] * C0 + r[2][x] * A[n]) + r[4][x] * B[n]) + r[6][x] * C[n];
            const float odd = ((r[1][x] * D[n] + r[3][x] * E[n]) + r[5][x] * F[n]) + r[7][x] * G[n];
            top[x] = even + odd;
            bottom[x] = even - odd;
        }
    }
}

void idct8x8_float(float* block) {
    alignas(32) float transposed[64];
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) transposed[8 * u + v] = block[8 * v + u];
    prores_kernels::transform_block(transposed, prores_kernels::idct_factors, block);
}

}  // namespace wavelark::video
