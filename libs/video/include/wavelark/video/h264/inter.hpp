#pragma once
// Motion-compensated prediction from windows of reference samples that the
// caller has already filled with edge-clamped samples: quarter-sample luma,
// eighth-sample chroma and weighted sample prediction. A block or buffer
// that does not fit is the caller's fault: nothing is written, false returned.

#include <cstdint>
#include <optional>
#include <span>

namespace wavelark::video::h264 {

struct SampleWeights {
    std::uint8_t weighted = 0;
    std::int32_t log_wd = 0;
    std::int32_t w0 = 1, w1 = 1;
    std::int32_t o0 = 0, o1 = 0;
};

// Luma window: (w + 5) x (h + 5) samples, G of output (x, y) at (x + 2, y + 2).
bool inter_predict(std::span<const std::uint8_t> window, std::size_t window_stride, std::uint32_t x_frac,
                   std::uint32_t y_frac, std::size_t w, std::size_t h, std::span<std::uint8_t> dst,
                   std::size_t dst_stride);
// Chroma window: (w + 1) x (h + 1) samples, A of output (x, y) at (x, y).
bool inter_predict_chroma(std::span<const std::uint8_t> window, std::size_t window_stride, std::uint32_t x_frac,
                          std::uint32_t y_frac, std::size_t w, std::size_t h, std::span<std::uint8_t> dst,
                          std::size_t dst_stride);
bool weighted_sample_prediction(std::span<std::uint8_t> dst, std::size_t dst_stride,
                                std::optional<std::span<const std::uint8_t>> p0,
                                std::optional<std::span<const std::uint8_t>> p1, std::size_t pred_stride,
                                std::size_t w, std::size_t h, const SampleWeights& weights);

}  // namespace wavelark::video::h264
