/*
 * Works on whole channels at once: renders them through a processor in place, finds onset
 * positions, and hands them to hum_preroll with settings read from a processor. The three jobs are
 * independent and keep no state of their own between calls. Only the render writes to its input
 * and drives the processor, which it prepares and resets first. The onset search goes from a mono
 * mix to a spectral flux curve, picks peaks above a moving threshold, and then looks in the
 * waveform for the sample to report.
 */
#include "wavelark/dsp/offline_tools.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "wavelark/dsp/routines.hpp"
#include "wavelark/qel_dsp/fft.hpp"
#include "wavelark/qel_dsp/hum_analysis.hpp"

namespace wavelark::dsp {

// Each channel is fed zero-padded to the longest one, followed by delay zeros that push out what
// the processor still holds. Output sample delay + i is stored at i, so the result lines up with
// the input: with longest = 1000 and delay = 100, 1100 samples go in and outputs 100 to 1099 are
// kept. Channel lengths do not change.
void process_offline(std::span<std::vector<float>> channels, PluginInstance& processor, float sample_rate) {
    std::size_t longest = 0;
    for (const auto& c : channels) longest = std::max(longest, c.size());
    const float rate = sanitize_sample_rate(sample_rate);
    processor.prepare(rate, std::uint32_t(OFFLINE_BLOCK_FRAMES), std::uint32_t(channels.size()));
    processor.reset();
    // Read after prepare and reset, so it belongs to the configured processor; the cap bounds how
    // much extra silence is rendered.
    const std::size_t delay = std::min(processor.latency(), max_offline_latency);
    const std::size_t total = longest + delay;

    std::vector<std::vector<float>> block(channels.size(), std::vector<float>(OFFLINE_BLOCK_FRAMES));
    std::vector<std::vector<float>> output(channels.size(), std::vector<float>(longest, 0.0f));
    for (std::size_t start = 0; start < total;) {
        const std::size_t n = std::min(OFFLINE_BLOCK_FRAMES, total - start);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            const auto& in = channels[c];
            for (std::size_t k = 0; k < OFFLINE_BLOCK_FRAMES; ++k)
                block[c][k] = (k < n && start + k < in.size()) ? in[start + k] : 0.0f;
        }
        processor.process(block, n);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t at = start + k;
                if (at < delay || at - delay >= longest) continue;
                const float v = block[c][k];
                output[c][at - delay] = std::isfinite(v) ? v : 0.0f;
            }
        }
        start += n;
    }
    for (std::size_t c = 0; c < channels.size(); ++c)
        std::copy_n(output[c].begin(), channels[c].size(), channels[c].begin());
}

std::vector<std::uint64_t> detect_transients(std::span<const std::vector<float>> channels, float sample_rate,
                                             float sensitivity) {
    std::vector<std::uint64_t> positions;
    const float rate = sanitize_sample_rate(sample_rate);
    const float sens = std::isfinite(sensitivity) ? std::clamp(sensitivity, 0.0f, 1.0f) : 0.5f;
    const float u = 1.0f - sens;
    // About 23 ms, rounded up to a power of two from 64 to 8192: 44100 Hz gives 1014, so n = 1024
    // and hop = 256.
    std::size_t n = std::size_t(rate * 0.023f);
    if (n < 65) n = 64;
    n = std::min<std::size_t>(n, 8192);
    std::size_t size = 1;
    while (size < n) size *= 2;
    n = size;
    const std::size_t hop = n / 4;

    std::size_t m_len = 0;
    for (const auto& c : channels) m_len = std::max(m_len, c.size());
    // Without one full window there is no frame to analyse, and the unsigned m_len - n further
    // down would wrap.
    if (channels.empty() || m_len < n) return positions;

    std::vector<float> mono(m_len, 0.0f);
    for (const auto& c : channels)
        for (std::size_t i = 0; i < c.size(); ++i)
            if (std::isfinite(c[i])) mono[i] += c[i];
    const float count = float(channels.size());
    for (float& v : mono) v /= count;

    std::vector<float> window(n);
    for (std::size_t k = 0; k < n; ++k)
        window[k] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(k) / double(n)));

    const std::size_t frames = (m_len - n) / hop + 1;
    std::vector<float> flux(frames, 0.0f);
    std::vector<float> prev(n / 2 + 1, 0.0f);
    qel_dsp::Fft fft(n, qel_dsp::FftDirection::Forward);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t base = f * hop;
        for (std::size_t k = 0; k < n; ++k)
            fft.buffer[k] = {base + k < m_len ? window[k] * mono[base + k] : 0.0f, 0.0f};
        fft.execute();
        const std::complex<float>* x = fft.buffer.data();
        float sum = 0.0f;
        for (std::size_t b = 0; b <= n / 2; ++b) {
            // The logarithm keeps loud bins from drowning quiet ones, and only rises are summed,
            // so a decaying sound adds nothing.
            const float l = std::log(1.0f + 100.0f * std::hypot(x[b].real(), x[b].imag()));
            sum += std::max(l - prev[b], 0.0f);
            prev[b] = l;
        }
        // prev starts at zero, so frame 0 would count its whole spectrum as a rise and inflate
        // s_max.
        flux[f] = f == 0 ? 0.0f : sum;
    }
    float s_max = 0.0f;
    for (float v : flux) s_max = std::max(s_max, v);
    if (s_max <= 1e-6f || frames == 1) return positions;

    std::size_t radius = std::size_t(rate * 0.1f) / hop;
    if (radius < 3) radius = 2;
    const std::size_t spacing = std::max<std::size_t>(std::size_t(rate * 0.05f) / hop, 1);
    // Sensitivity 1 asks for more than the local mean plus 2% of the largest flux; sensitivity 0
    // asks for 3.5 times the mean plus 27%.
    const float k_mul = 1.0f + 2.5f * u;
    const float offset = s_max * (0.02f + 0.25f * u);

    // Prefix sums for the moving mean.
    std::vector<double> sums(frames + 1, 0.0);
    for (std::size_t f = 0; f < frames; ++f) sums[f + 1] = sums[f] + flux[f];
    std::optional<std::size_t> last;
    for (std::size_t m = 1; m < frames; ++m) {
        const std::size_t lo = m > radius ? m - radius : 0, hi = std::min(m + radius, frames - 1);
        const float mean = float((sums[hi + 1] - sums[lo]) / double(hi - lo + 1));
        const float next = m + 1 < frames ? flux[m + 1] : 0.0f;
        // On a plateau the >= and > pair picks its last frame only, so equal neighbours give one
        // peak.
        if (!(flux[m] > mean * k_mul + offset && flux[m] >= flux[m - 1] && flux[m] > next)) continue;
        if (last && m - *last < spacing) continue;
        last = m;
        const std::size_t from = m * hop, to = std::min(m * hop + n, m_len);
        std::uint64_t pos = from + n / 2;
        if (to > from) {
            float a = 0.0f;
            // Moves from frame to sample accuracy: the onset is the first sample in the window
            // that reaches a quarter of the window's peak.
            for (std::size_t i = from; i < to; ++i) a = std::max(a, std::fabs(mono[i]));
            for (std::size_t i = from; i < to; ++i)
                if (std::fabs(mono[i]) >= 0.25f * a) {
                    pos = i;
                    break;
                }
        }
        // Windows overlap by three quarters, so two peaks can lead to the same sample; this test
        // keeps the list strictly increasing.
        if (positions.empty() || pos > positions.back()) positions.push_back(pos);
    }
    return positions;
}

std::vector<std::vector<float>> dehum_with_params(const PluginInstance& processor,
                                                  std::span<const std::vector<float>> channels, float sample_rate) {
    const float freq = processor.param("freq").value_or(50.0f);
    unsigned harmonics = 5;
    if (auto h = processor.param("harmonics")) {
        const float r = std::round(*h);
        // Bounds are tested before the cast, since converting an out-of-range float to unsigned is
        // undefined; NaN fails both tests and gives 1.
        harmonics = r >= 4294967295.0f ? 4294967295u : (r >= 1.0f ? unsigned(r) : 1u);
    }
    const float q = processor.param("q").value_or(30.0f);
    std::vector<std::vector<float>> out;
    out.reserve(channels.size());
    for (const auto& c : channels)
        out.push_back(qel_dsp::hum_preroll(c.data(), c.size(), sample_rate, harmonics, freq, q));
    return out;
}

}  // namespace wavelark::dsp
