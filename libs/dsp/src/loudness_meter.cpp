/*
 * Measures loudness and true peak over a stream of samples. Each sample goes through frame(),
 * which filters it with K-weighting, adds its square to the channel's accumulator and raises the
 * interpolated peak. When a step of about 100 ms is full, end_step() reduces the accumulators to
 * one weighted energy and files the mean of the latest four steps in a histogram, from which
 * integrated() computes the gated loudness on request. Filter state, accumulators and step fill
 * persist between calls, so block size does not decide where steps end.
 */
#include "wavelark/dsp/loudness_meter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/level.hpp"

namespace wavelark::dsp {
namespace {

// Rates that are too high are capped, but rates that are too low are replaced: 2000000 becomes
// 1536000, while 500, zero and negatives become 48000.
float meter_rate(float rate) {
    if (!std::isfinite(rate)) return 48000.0f;
    rate = std::min(rate, 1536000.0f);
    return rate < 1000.0f ? 48000.0f : rate;
}

// Tiny values are zeroed along with non-finite ones, so a decaying filter never runs into slow
// denormal arithmetic and a NaN cannot stay in the recursion.
float clean_state(float v) { return (std::isfinite(v) && std::fabs(v) > 1e-25f) ? v : 0.0f; }

}  // namespace

float peak_to_db(float linear) {
    if (std::isnan(linear)) return base::silence_db;
    if (std::isinf(linear)) return std::numeric_limits<float>::max();
    float a = std::fabs(linear);
    if (a <= 0.0f) return base::silence_db;
    return base::gain_to_db(a, base::silence_db);
}

LoudnessMeter::LoudnessMeter(float sample_rate, std::size_t channels) : rate_(meter_rate(sample_rate)) {
    channels = std::clamp<std::size_t>(channels, 1, loudness_max_channels);
    // With six channels the weights go by position: the fourth is left out of the loudness and the
    // last two count 1.41 times. Other counts weigh all channels equally.
    if (channels == 6)
        weights_ = {1.0f, 1.0f, 1.0f, 0.0f, 1.41f, 1.41f};
    else
        weights_.assign(channels, 1.0f);
    states_.assign(channels, {});
    accumulators_.assign(channels, 0.0);

    const double fs = rate_;
    {
        // The tangent prewarps the corner for the bilinear transform, so the curve keeps its place
        // at other sample rates. Dividing by a0 lets frame() leave that coefficient out.
        double k = std::tan(5284.078578647628 / fs);
        const double q = 0.7071752369554196, vh = 1.5848647011308556, vb = 1.2587209302325617;
        double a0 = 1.0 + k / q + k * k;
        shelf_.b0 = float((vh + vb * k / q + k * k) / a0);
        shelf_.b1 = float(2.0 * (k * k - vh) / a0);
        shelf_.b2 = float((vh - vb * k / q + k * k) / a0);
        shelf_.a1 = float(2.0 * (k * k - 1.0) / a0);
        shelf_.a2 = float((1.0 - k / q + k * k) / a0);
    }
    {
        double k = std::tan(119.8061151453059 / fs);
        const double q = 0.5003270373238773;
        double a0 = 1.0 + k / q + k * k;
        // This numerator sums to zero, so a constant offset in the input adds no loudness.
        high_pass_.b0 = 1.0f;
        high_pass_.b1 = -2.0f;
        high_pass_.b2 = 1.0f;
        high_pass_.a1 = float(2.0 * (k * k - 1.0) / a0);
        high_pass_.a2 = float((1.0 - k / q + k * k) / a0);
    }

    // A Blackman-windowed sinc at quarter-sample spacing, centred between taps 23 and 24.
    std::array<double, 48> taps{};
    for (int i = 0; i < 48; ++i) {
        double m = (i - 23.5) * 0.25;
        double sinc = std::fabs(m) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * m) / (std::numbers::pi * m);
        double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * i / 47.0) + 0.08 * std::cos(4.0 * std::numbers::pi * i / 47.0);
        taps[i] = sinc * w;
    }
    // Phase p owns every fourth tap, so phase 1 takes 1, 5, up to 45. Scaling each phase to a sum
    // of 1 keeps a constant signal at the same level in all four.
    for (int p = 0; p < 4; ++p) {
        double sum = 0.0;
        for (int k = 0; k < 12; ++k) sum += taps[p + 4 * k];
        for (int k = 0; k < 12; ++k) {
            double t = taps[p + 4 * k];
            if (std::fabs(sum) > 1e-6) t /= sum;
            interpolator_[k][p] = float(t);
        }
    }

    step_ = std::max<std::size_t>(std::size_t(std::max(0.0f, std::round(0.1f * rate_))), 1);
}

// One sample of one channel: both K-weighting stages, the squared sum and the
// interpolated peak.
inline void LoudnessMeter::frame(const LoudnessMeter& m, float x, ChannelState& st, double& acc, float& peak) {
    if (!std::isfinite(x)) x = 0.0f;
    float out = m.shelf_.b0 * x + st.s1a;
    if (std::isfinite(out)) {
        // Both new states are computed before either is stored, because s1 needs the previous s2a.
        float s1 = m.shelf_.b1 * x - m.shelf_.a1 * out + st.s2a;
        float s2 = m.shelf_.b2 * x - m.shelf_.a2 * out;
        st.s1a = clean_state(s1);
        st.s2a = clean_state(s2);
    } else {
        st.s1a = st.s2a = 0.0f;
        out = 0.0f;
    }
    float y = m.high_pass_.b0 * out + st.s1b;
    if (std::isfinite(y)) {
        float s1 = m.high_pass_.b1 * out - m.high_pass_.a1 * y + st.s2b;
        float s2 = m.high_pass_.b2 * out - m.high_pass_.a2 * y;
        st.s1b = clean_state(s1);
        st.s2b = clean_state(s2);
    } else {
        st.s1b = st.s2b = 0.0f;
        y = 0.0f;
    }
    acc += double(y) * double(y);

    // The index moves backwards and each sample is stored twice, 12 apart, so h[0] to h[11] run
    // from newest to oldest without wrapping. From newest 0 it goes to 11, writes 11 and 23, and
    // reads 11 to 22.
    st.newest = st.newest == 0 ? 11 : st.newest - 1;
    st.history[st.newest] = x;
    st.history[st.newest + 12] = x;
    const float* h = st.history.data() + st.newest;
    // The four phases side by side; each still sums from tap 0 up.
    float phase[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 12; ++k)
        for (int p = 0; p < 4; ++p) phase[p] += m.interpolator_[k][p] * h[k];
    // The phases fall between samples, so the sample itself is included to keep the peak from
    // reading below it.
    float fp = std::fabs(x);
    for (int p = 0; p < 4; ++p) fp = std::max(fp, std::fabs(phase[p]));
    if (fp > peak) peak = fp;
}

void LoudnessMeter::process(std::span<const std::vector<float>> channels, std::size_t frames) {
    std::array<const float*, loudness_max_channels> ptrs{};
    std::size_t used = std::min(channels.size(), weights_.size());
    for (std::size_t c = 0; c < used; ++c) {
        ptrs[c] = channels[c].data();
        // The shortest channel in use limits the frame count for all of them.
        frames = std::min(frames, channels[c].size());
    }
    if (used == 0) return;
    process(ptrs.data(), used, frames);
}

void LoudnessMeter::process(const float* const* channels, std::size_t channel_count, std::size_t frames) {
    std::size_t used = std::min(channel_count, weights_.size());
    if (used == 0) return;
    std::size_t done = 0;
    // Channels are independent within a step, so each runs over the step's
    // stretch on its own; the step bookkeeping then follows.
    while (done < frames) {
        // A stretch never crosses a step boundary. With a step of 4800 filled to 4700, 512 frames
        // split into 100, an end_step(), then 412.
        std::size_t n = std::min(frames - done, step_ - step_fill_);
        std::size_t c = 0;
        // Two channels per pass keep both filter recursions in flight; each
        // channel still sees its own samples in order.
        for (; c + 1 < used; c += 2) {
            const float* in0 = channels[c] + done;
            const float* in1 = channels[c + 1] + done;
            ChannelState st0 = states_[c], st1 = states_[c + 1];
            double acc0 = accumulators_[c], acc1 = accumulators_[c + 1];
            // Both copies start from the current peak, so the larger of the two is the right
            // merged result.
            float peak0 = true_peak, peak1 = true_peak;
            for (std::size_t i = 0; i < n; ++i) {
                frame(*this, in0[i], st0, acc0, peak0);
                frame(*this, in1[i], st1, acc1, peak1);
            }
            states_[c] = st0;
            states_[c + 1] = st1;
            accumulators_[c] = acc0;
            accumulators_[c + 1] = acc1;
            true_peak = std::max(peak0, peak1);
        }
        for (; c < used; ++c) {
            const float* in = channels[c] + done;
            ChannelState st = states_[c];
            double acc = accumulators_[c];
            float peak = true_peak;
            for (std::size_t i = 0; i < n; ++i) frame(*this, in[i], st, acc, peak);
            states_[c] = st;
            accumulators_[c] = acc;
            true_peak = peak;
        }
        done += n;
        step_fill_ += n;
        if (step_fill_ >= step_) end_step();
    }
}

void LoudnessMeter::end_step() {
    double energy = 0.0;
    for (std::size_t c = 0; c < weights_.size(); ++c) {
        // Dividing by the fill gives a mean square per channel; a channel that received no samples
        // adds zero.
        energy += double(weights_[c]) * accumulators_[c] / double(step_fill_);
        accumulators_[c] = 0.0;
    }
    step_energies_[steps_done_ % 4] = energy;
    ++steps_done_;
    step_fill_ = 0;
    // The first block needs four steps; after that each step completes a new one that overlaps the
    // last by three quarters.
    if (steps_done_ < 4) return;
    double z = (step_energies_[0] + step_energies_[1] + step_energies_[2] + step_energies_[3]) / 4.0;
    // The negated comparison rejects NaN as well as near silence, before the logarithm.
    if (!(z > 1e-20)) return;
    float l = float(10.0 * std::log10(z) - 0.691);
    if (!(l > -70.0f)) return;
    float index = std::floor((l + 70.0f) / 0.05f);
    // The limit is tested in float before the cast, so very loud blocks land in the last bin. A
    // block at -22.98 goes to bin 940.
    std::size_t bin = index >= float(loudness_histogram_bins - 1) ? loudness_histogram_bins - 1 : std::size_t(index);
    ++block_counts_[bin];
    // The exact energy is kept, so bin width affects only the gating and not the averages.
    block_energies_[bin] += z;
}

float LoudnessMeter::integrated() const {
    std::uint64_t count = 0;
    double energy = 0.0;
    for (std::size_t j = 0; j < loudness_histogram_bins; ++j) {
        count += block_counts_[j];
        energy += block_energies_[j];
    }
    if (count == 0) return base::silence_db;
    double mean = energy / double(count);
    // The second gate sits 10 below the mean of all stored blocks.
    float gate = mean <= 1e-20 ? -154.0f : float(10.0 * std::log10(mean) - 0.691) - 10.0f;
    std::uint64_t gated_count = 0;
    double gated_energy = 0.0;
    for (std::size_t j = 0; j < loudness_histogram_bins; ++j) {
        float centre = -70.0f + (float(j) + 0.5f) * 0.05f;
        // A bin passes or fails as a whole, by its centre. With a gate of -30, bin 800 at -29.975
        // counts and bin 799 at -30.025 does not.
        if (centre > gate) {
            gated_count += block_counts_[j];
            gated_energy += block_energies_[j];
        }
    }
    if (gated_count == 0) return base::silence_db;
    double gated_mean = gated_energy / double(gated_count);
    if (gated_mean <= 1e-20) return base::silence_db;
    return float(10.0 * std::log10(gated_mean) - 0.691);
}

}  // namespace wavelark::dsp
