#pragma once
// Rings of samples shared by the delay-based processors and the sampler:
// DelayLine (power-of-two ring read by delay, cubic or linear) and
// LookaheadLine (the dynamics processors' fixed delay). Both allocate only
// when made; reads and writes are realtime-safe.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wavelark::dsp {

inline constexpr std::size_t max_ring_length = std::size_t{1} << 26;

// The smallest power of two >= n, at most 2^26 (and at least 1).
inline std::size_t ring_length_for(std::size_t n) {
    std::size_t len = 1;
    while (len < n && len < max_ring_length) len <<= 1;
    return len;
}

// Whole samples of a span, truncated towards zero; 0 when not finite or negative.
inline std::size_t span_samples(double span) {
    if (!std::isfinite(span) || span <= 0.0) return 0;
    return span >= static_cast<double>(max_ring_length) ? max_ring_length : static_cast<std::size_t>(span);
}

// Catmull-Rom through xm1, x0, x1, x2 at t in [0, 1) between x0 and x1.
inline float catmull_rom(float xm1, float x0, float x1, float x2, float t) {
    return x0 + t * (0.5f * (x1 - xm1) +
                     t * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) + t * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
}

class DelayLine {
public:
    DelayLine() = default;

    // A line for a span of n samples: length >= trunc(n) + 12.
    static DelayLine for_span(double n) { return with_length(span_samples(n) + 12); }
    // A line of at least n samples.
    static DelayLine with_length(std::size_t n) {
        DelayLine d;
        d.buf_.assign(ring_length_for(n), 0.0f);
        d.mask_ = d.buf_.size() - 1;
        return d;
    }

    std::size_t size() const { return buf_.size(); }
    void clear() { std::fill(buf_.begin(), buf_.end(), 0.0f); }

    void write(float x) {
        buf_[write_] = x;
        write_ = (write_ + 1) & mask_;
    }
    // The sample k back from the write index (the last written is 1 back).
    float back(std::size_t k) const { return buf_[(write_ - k) & mask_]; }

    // Cubic read at D samples back, D limited to [2, max(L - 4, 2)]; a
    // non-finite D reads 2 back.
    float read_cubic(float d) const {
        const float hi = static_cast<float>(std::max<std::size_t>(size() < 4 ? 0 : size() - 4, 2));
        d = std::isfinite(d) ? std::clamp(d, 2.0f, hi) : 2.0f;
        const auto i = static_cast<std::size_t>(d);
        const float t = d - static_cast<float>(i);
        return catmull_rom(back(i - 1), back(i), back(i + 1), back(i + 2), t);
    }

    // Linear read at d samples back, d limited to [1, max(L - 3, 1)]; a
    // non-finite d reads 1 back.
    float read_linear(float d) const {
        const float hi = static_cast<float>(std::max<std::size_t>(size() < 3 ? 0 : size() - 3, 1));
        d = std::isfinite(d) ? std::clamp(d, 1.0f, hi) : 1.0f;
        const auto i = static_cast<std::size_t>(d);
        const float y0 = back(i);
        return y0 + (back(i + 1) - y0) * (d - static_cast<float>(i));
    }

private:
    std::vector<float> buf_;
    std::size_t mask_ = 0;
    std::size_t write_ = 0;
};

// A fixed look-ahead delay: the sample written d frames before the current one.
class LookaheadLine {
public:
    LookaheadLine() = default;
    // Size: the smallest power of two >= n, at most 2^26.
    explicit LookaheadLine(std::size_t n) : buf_(ring_length_for(n), 0.0f), mask_(buf_.size() - 1) {}

    std::size_t size() const { return buf_.size(); }
    void clear() { std::fill(buf_.begin(), buf_.end(), 0.0f); }

    // Writes x and returns the sample written d frames before it (x for d = 0).
    float push(float x, std::size_t d) {
        buf_[write_] = x;
        write_ = (write_ + 1) & mask_;
        return d == 0 ? x : buf_[(write_ - 1 - d) & mask_];
    }

    // n pushes at once, for d below the size: `delayed` gets what each push
    // would return. The older samples are read before the block is written,
    // so no write can reach them; of a block longer than the ring only the
    // last size() samples stay.
    void push(const float* x, float* delayed, std::size_t n, std::size_t d) {
        const std::size_t old = std::min(n, d);
        copy_out(write_ - d, delayed, old);
        std::copy(x, x + (n - old), delayed + old);
        const std::size_t keep = std::min(n, buf_.size());
        copy_in(write_ + (n - keep), x + (n - keep), keep);
        write_ = (write_ + n) & mask_;
    }

private:
    // count (at most the size) samples from or to the ring from position
    // `at` on, in at most two runs around the end.
    void copy_out(std::size_t at, float* out, std::size_t count) const {
        at &= mask_;
        const std::size_t first = std::min(count, buf_.size() - at);
        std::copy_n(buf_.data() + at, first, out);
        std::copy_n(buf_.data(), count - first, out + first);
    }
    void copy_in(std::size_t at, const float* in, std::size_t count) {
        at &= mask_;
        const std::size_t first = std::min(count, buf_.size() - at);
        std::copy_n(in, first, buf_.data() + at);
        std::copy_n(in + first, count - first, buf_.data());
    }

    std::vector<float> buf_;
    std::size_t mask_ = 0;
    std::size_t write_ = 0;
};

}  // namespace wavelark::dsp
