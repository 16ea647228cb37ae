/*
 * Measures the mean power spectrum of noise and uses it to turn down the bins of later audio that
 * do not rise above it. capture_noise_print() and NoiseReducer share frame size, window and
 * transform scaling, so their powers compare directly; spectrum_for() converts a print made at
 * another rate or size. process_channel() collects samples and calls frame() once per hop. Gain
 * memories belong to each channel, but the spectrum and ratio buffers are shared, so channels of
 * one reducer must be processed one at a time.
 */
#include "wavelark/qel_dsp/noise.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "wavelark/base/numeric.hpp"

namespace wavelark::qel_dsp {

namespace {

constexpr std::uint32_t print_version = 1;
// Six fields of four bytes. For N = 2048 the 1025 powers add 4100 bytes, 4124 in total.
constexpr std::size_t header_bytes = 24;

// Shifts put the low byte first whatever the host's byte order.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_f32(std::vector<std::uint8_t>& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }
// The caller must have checked that four bytes exist from at onwards.
std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
float get_f32(std::span<const std::uint8_t> b, std::size_t at) { return std::bit_cast<float>(get_u32(b, at)); }

float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

// Infinity gives the fallback too, not the nearer limit.
float clamp_or(float v, float lo, float hi, float fallback) { return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback; }

}  // namespace

float analysis_sample_rate(float rate) {
    if (!std::isfinite(rate) || rate < 1000.0f) return 48000.0f;
    return std::min(rate, 768000.0f);
}

std::size_t noise_fft_size(float rate) {
    const double want = 0.04 * double(rate);
    // At 48000 Hz want is 1920, so n becomes 2048: frames of 42.7 ms, hops of 512 samples.
    std::size_t n = 256;
    while (n < 16384 && double(n) < want) n *= 2;
    return n;
}

// Dividing by n rather than n - 1 makes the squared windows, set n/4 apart, sum to exactly 2;
// frame() relies on that sum.
std::vector<float> sqrt_hann(std::size_t n) {
    std::vector<float> w(n);
    for (std::size_t k = 0; k < n; ++k)
        w[k] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(k) / double(n))));
    return w;
}

std::vector<std::uint8_t> NoisePrint::to_bytes() const {
    std::vector<std::uint8_t> out(4);
    out.reserve(header_bytes + 4 * power.size());
    std::memcpy(out.data(), "QELP", 4);
    put_u32(out, print_version);
    put_f32(out, sample_rate);
    // A size that does not fit is written as 0, which from_bytes() rejects.
    put_u32(out, fft_size > std::numeric_limits<std::uint32_t>::max() ? 0u : static_cast<std::uint32_t>(fft_size));
    put_u32(out, frames);
    put_f32(out, seconds);
    for (float p : power) put_f32(out, p);
    return out;
}

std::optional<NoisePrint> NoisePrint::from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < header_bytes) return std::nullopt;
    if (std::memcmp(bytes.data(), "QELP", 4) != 0 || get_u32(bytes, 4) != print_version) return std::nullopt;
    NoisePrint p;
    p.sample_rate = get_f32(bytes, 8);
    if (!std::isfinite(p.sample_rate) || p.sample_rate < 1000.0f || p.sample_rate > 768000.0f) return std::nullopt;
    const std::uint32_t n = get_u32(bytes, 12);
    if (n < 256 || n > 16384 || !std::has_single_bit(n)) return std::nullopt;
    p.fft_size = n;
    p.frames = get_u32(bytes, 16);
    p.seconds = get_f32(bytes, 20);
    if (!std::isfinite(p.seconds)) return std::nullopt;
    // A negative duration is raised to 0, where other bad fields reject the print.
    if (p.seconds < 0.0f) p.seconds = 0.0f;
    // The exact length must be checked before the powers are read; n is already bounded here, so
    // the sum cannot overflow.
    if (bytes.size() != 28 + 2 * std::size_t{n}) return std::nullopt;
    p.power.resize(n / 2 + 1);
    for (std::size_t k = 0; k < p.power.size(); ++k) {
        const float v = get_f32(bytes, header_bytes + 4 * k);
        if (!std::isfinite(v) || v < 0.0f) return std::nullopt;
        p.power[k] = v;
    }
    return p;
}

void NoisePrint::spectrum_for(float rate, std::size_t m, std::span<float> dest) const {
    const std::size_t bins = std::min(dest.size(), m / 2 + 1);
    if (power.empty() || fft_size == 0) {
        std::fill(dest.begin(), dest.end(), 0.0f);
        return;
    }
    if (fft_size == m && std::fabs(sample_rate - rate) < 0.5f) {
        for (std::size_t i = 0; i < dest.size(); ++i) dest[i] = i < power.size() ? power[i] : 0.0f;
        return;
    }
    const std::size_t last = power.size() - 1;
    const double dest_bin_hz = double(rate) / double(m);
    const double print_bin_hz = double(sample_rate) / double(fft_size);
    // Noise power in an unnormalised transform grows in proportion to the frame length.
    const float scale = static_cast<float>(double(m) / double(fft_size));
    for (std::size_t i = 0; i < bins; ++i) {
        const double h = std::max(0.0, double(i) * dest_bin_hz / print_bin_hz);
        // Above the print's top frequency the last power is held. A 48000 Hz print with N = 2048,
        // read at 96000 Hz with m = 4096, has equal bin widths, so bins past 1024 repeat
        // power[1024].
        const std::size_t j = std::min<std::size_t>(static_cast<std::size_t>(std::floor(h)), last);
        const std::size_t j1 = std::min(j + 1, last);
        const float t = static_cast<float>(std::min(h - double(j), 1.0));
        dest[i] = scale * (power[j] + (power[j1] - power[j]) * t);
    }
    std::fill(dest.begin() + std::ptrdiff_t(bins), dest.end(), 0.0f);
}

std::optional<NoisePrint> capture_noise_print(std::span<const std::vector<float>> channels, float sample_rate) {
    const float rate = analysis_sample_rate(sample_rate);
    const std::size_t n = noise_fft_size(rate);
    const std::size_t hop = n / 4;
    const std::vector<float> window = sqrt_hann(n);
    Fft fft(n, FftDirection::Forward);
    std::vector<double> sum(n / 2 + 1, 0.0);
    std::uint64_t frames = 0;
    std::size_t longest = 0;
    for (const std::vector<float>& ch : channels) {
        longest = std::max(longest, ch.size());
        // The size test comes first because ch.size() - n would wrap for a short channel. 48000
        // samples with n = 2048 give 90 frames; the remainder is not measured.
        for (std::size_t start = 0; ch.size() >= n && start <= ch.size() - n; start += hop) {
            for (std::size_t k = 0; k < n; ++k) fft.buffer[k] = {finite_or_zero(ch[start + k]) * window[k], 0.0f};
            fft.execute();
            // Frames of all channels go into one sum, so a longer channel weighs more. Real input
            // has a mirrored spectrum, so half the bins suffice.
            for (std::size_t k = 0; k <= n / 2; ++k) sum[k] += double(std::norm(fft.buffer[k]));
            ++frames;
        }
    }
    if (frames == 0 || std::none_of(sum.begin(), sum.end(), [](double s) { return s > 0.0; })) return std::nullopt;
    NoisePrint p;
    p.fft_size = n;
    p.sample_rate = rate;
    p.frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, std::numeric_limits<std::uint32_t>::max()));
    // The longest channel's duration, not the sum over channels.
    p.seconds = static_cast<float>(double(longest) / double(rate));
    p.power.resize(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) p.power[k] = static_cast<float>(sum[k] / double(frames));
    return p;
}

// The initialisers build on one another: rate_ gives n_, which sizes the rest, so the members'
// declaration order in the class matters.
NoiseReducer::NoiseReducer(float sample_rate, std::size_t channels)
    : rate_(analysis_sample_rate(sample_rate)),
      n_(noise_fft_size(rate_)),
      hop_(n_ / 4),
      window_(sqrt_hann(n_)),
      noise_(n_ / 2 + 1, 0.0f),
      forward_(FftPlan::get(n_, FftDirection::Forward)),
      inverse_(FftPlan::get(n_, FftDirection::Inverse)),
      spectrum_(n_),
      snr_(n_ / 2 + 1, 0.0f),
      smoothed_(n_ / 2 + 1, 0.0f),
      chans_(std::max<std::size_t>(1, std::min(channels, max_reducer_channels))) {
    for (Channel& c : chans_) {
        c.input.assign(n_, 0.0f);
        c.output.assign(n_, 0.0f);
        c.prev_snr.assign(n_ / 2 + 1, 1.0f);
        c.prev_gain.assign(n_ / 2 + 1, 1.0f);
        c.smooth_gain.assign(n_ / 2 + 1, 1.0f);
    }
    set_settings(NoiseSettings{});
}

void NoiseReducer::set_print(const NoisePrint* print) {
    if (print == nullptr) {
        std::fill(noise_.begin(), noise_.end(), 0.0f);
        has_print_ = false;
        return;
    }
    // Per-bin memories are kept, so a print can be changed while audio runs.
    print->spectrum_for(rate_, n_, noise_);
    has_print_ = true;
}

void NoiseReducer::set_settings(const NoiseSettings& s) {
    const float reduce = clamp_or(s.reduce_db, 0.0f, 60.0f, 20.0f);
    amount_ = clamp_or(s.amount, 0.0f, 1.0f, 1.0f);
    const float sensitivity = clamp_or(s.sensitivity, 0.0f, 20.0f, 6.0f);
    const float smoothing = clamp_or(s.smoothing, 0.0f, 1.0f, 0.5f);
    floor_gain_ = base::db_gain(-reduce);
    // Raises the noise estimate by a quarter decibel per unit: 6 gives a factor of 1.41, 20 gives
    // 3.16.
    noise_factor_ = std::pow(10.0f, 0.025f * sensitivity);
    const float h = smoothing / 2.0f;
    alpha_ = 0.95f + 0.04f * h;
    width_ = smoothing >= 0.5f ? 1 : 0;
    // Smoothing factors per frame, not per sample. At 48000 Hz and smoothing 0.5, the 5 ms attack
    // gives 0.12 and the 52.5 ms release 0.82.
    attack_ = std::exp(-float(hop_) / (0.005f * rate_));
    release_ = std::exp(-float(hop_) / ((0.02f + 0.13f * h) * rate_));
    noise_only_ = s.noise_only;
}

void NoiseReducer::reset() {
    for (Channel& c : chans_) {
        std::fill(c.input.begin(), c.input.end(), 0.0f);
        std::fill(c.output.begin(), c.output.end(), 0.0f);
        c.pos = 0;
        std::fill(c.prev_snr.begin(), c.prev_snr.end(), 1.0f);
        std::fill(c.prev_gain.begin(), c.prev_gain.end(), 1.0f);
        std::fill(c.smooth_gain.begin(), c.smooth_gain.end(), 1.0f);
    }
}

void NoiseReducer::process_channel(std::size_t channel, float* samples, std::size_t count) {
    if (channel >= chans_.size()) return;
    Channel& ch = chans_[channel];
    const std::size_t base = n_ - hop_;
    for (std::size_t i = 0; i < count; ++i) {
        // Read before frame() runs, because frame() shifts the output. A sample enters in the last
        // quarter of input, moves down a quarter per frame, and is complete after its fourth
        // frame, hence the latency of N.
        const float out = ch.output[ch.pos];
        ch.input[base + ch.pos] = finite_or_zero(samples[i]);
        if (++ch.pos == hop_) frame(ch);
        samples[i] = out;
    }
}

void NoiseReducer::frame(Channel& ch) {
    const std::size_t n = n_;
    const std::size_t half = n / 2;
    // The quarter just played is dropped and the new last quarter cleared before this frame is
    // added, which keeps output aligned with input.
    std::copy(ch.output.begin() + std::ptrdiff_t(hop_), ch.output.end(), ch.output.begin());
    std::fill(ch.output.end() - std::ptrdiff_t(hop_), ch.output.end(), 0.0f);
    for (std::size_t k = 0; k < n; ++k) spectrum_[k] = {ch.input[k] * window_[k], 0.0f};
    forward_.execute(spectrum_);
    if (has_print_) {
        // The small term avoids division by zero where the print has no energy; there, a signal
        // gets a huge ratio and passes.
        for (std::size_t k = 0; k <= half; ++k) snr_[k] = std::norm(spectrum_[k]) / (noise_[k] * noise_factor_ + 1e-20f);
        if (width_ == 0) {
            std::copy(snr_.begin(), snr_.end(), smoothed_.begin());
        } else {
            for (std::size_t l = 0; l <= half; ++l) {
                // Weights 1, 2, 1 across neighbours, so ratios 1, 6, 1 give 3.5 in the middle; the
                // end bins divide by 3.
                float num = 2.0f * snr_[l], den = 2.0f;
                if (l > 0) num += snr_[l - 1], den += 1.0f;
                if (l < half) num += snr_[l + 1], den += 1.0f;
                smoothed_[l] = num / den;
            }
        }
        const float cut = amount_ * (1.0f - floor_gain_);
        for (std::size_t l = 0; l <= half; ++l) {
            const float g_snr = smoothed_[l];
            const float gp = ch.prev_gain[l];
            // Mixes the last frame's cleaned ratio with the current excess over noise, which damps
            // random flicker of single bins. Must be read before the memories are overwritten
            // below. In a first frame with g_snr = 11 and alpha_ = 0.96, xi = 0.4 + 0.96 = 1.36
            // and g = 0.58.
            const float xi = std::max(std::max(g_snr - 1.0f, 0.0f) * (1.0f - alpha_) + alpha_ * gp * gp * ch.prev_snr[l], 1e-4f);
            const float g = xi / (xi + 1.0f);
            ch.prev_gain[l] = g;
            ch.prev_snr[l] = g_snr;
            // A second pass recomputes the gain from the ratio the first would leave; the example
            // gives q = 3.65 and p = 0.79.
            const float q = g * g * g_snr;
            const float p = q / (q + 1.0f);
            float& s = ch.smooth_gain[l];
            // A rising gain follows quickly so onsets are kept; a falling one fades more slowly.
            const float c = s < p ? attack_ : release_;
            s = (1.0f - c) * p + c * s;
            // With floor_gain_ 0.1 and amount_ 1, s = 0 gives 0.1 and s = 0.5 gives 0.55.
            const float bin = 1.0f - cut * (1.0f - s);
            const float factor = noise_only_ ? 1.0f - bin : bin;
            spectrum_[l] *= factor;
            // The mirrored bin needs the same factor, or the inverse would no longer be real. Bins
            // 0 and half have no partner.
            if (l > 0 && l < half) spectrum_[n - l] *= factor;
        }
    } else if (noise_only_) {
        // Without a print nothing is removed, so the removed part is silence; the normal output is
        // the delayed input.
        std::fill(spectrum_.data(), spectrum_.data() + n, std::complex<float>(0.0f, 0.0f));
    }
    inverse_.execute(spectrum_);
    // Undoes the factor n of the transform pair and the factor 2 of the overlapping squared
    // windows.
    const float scale = 1.0f / (2.0f * float(n));
    for (std::size_t k = 0; k < n; ++k) ch.output[k] += window_[k] * spectrum_[k].real() * scale;
    std::copy(ch.input.begin() + std::ptrdiff_t(hop_), ch.input.end(), ch.input.begin());
    ch.pos = 0;
}

}  // namespace wavelark::qel_dsp
