/*
 * Holds two independent offline analyses. The first picks spectral peaks near multiples of mains
 * frequency and lets them vote on a common fundamental. The second fits a constant plus a cosine
 * and sine per harmonic by least squares, then evaluates the fit at negative times. Both read
 * non-finite samples as zero and adjust the rate with dehum_sample_rate(), and the fit takes its
 * harmonics by the same limits as DehumFilter.
 */
#include "wavelark/qel_dsp/hum_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "wavelark/qel_dsp/dehum.hpp"
#include "wavelark/qel_dsp/fft.hpp"

namespace wavelark::qel_dsp {

std::optional<float> dehum_fft_analysis(const float* samples, std::size_t count, float sample_rate) {
    const double rate = dehum_sample_rate(sample_rate);
    const std::size_t considered = std::min<std::size_t>(count, std::size_t{1} << 20);
    if (double(considered) < rate) return std::nullopt;
    // The largest power of two that fits, taken from the start of the audio. One second at 48000
    // Hz gives n = 32768 and bins 1.46 Hz wide.
    std::size_t n = 1;
    while (n * 2 <= considered) n *= 2;

    Fft fft(n, FftDirection::Forward);
    for (std::size_t i = 0; i < n; ++i) {
        float x = std::isfinite(samples[i]) ? samples[i] : 0.0f;
        double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n));
        fft.buffer[i] = {float(x * w), 0.0f};
    }
    fft.execute();
    const std::complex<float>* spec = fft.buffer.data();
    auto power = [&](std::size_t i) { return spec[i].real() * spec[i].real() + spec[i].imag() * spec[i].imag(); };
    const double width = rate / double(n);

    struct Candidate {
        double estimate;
        double prominence;
        unsigned k;
    };
    std::vector<Candidate> candidates;
    std::vector<float> sorted;
    for (unsigned k = 1; k <= 5; ++k) {
        if (65.0 * k >= 0.45 * rate) break;
        // Harmonic k is searched over k times 45..65 Hz. With 1.46 Hz bins, k = 1 covers bins 31
        // to 44; a band of fewer than six bins is skipped.
        double lo_f = std::ceil(45.0 * k / width), hi_f = std::floor(65.0 * k / width);
        std::size_t lo = std::size_t(lo_f), hi = std::min(std::size_t(hi_f), n / 2);
        if (lo == 0 || !(hi > lo + 4)) continue;
        std::size_t peak = lo;
        for (std::size_t i = lo + 1; i <= hi; ++i)
            if (power(i) > power(peak)) peak = i;
        const float p = power(peak) + 1e-30f;
        sorted.clear();
        for (std::size_t i = lo; i <= hi; ++i) sorted.push_back(power(i));
        std::sort(sorted.begin(), sorted.end());
        // The median stands for the band's background, as a narrow peak hardly moves it. The small
        // term added to both powers makes silence come out at 0 dB, which the 10 dB test rejects.
        const float median = sorted[sorted.size() / 2] + 1e-30f;
        const double prominence = 10.0 * std::log10(double(p) / double(median));
        if (prominence < 10.0) continue;
        const double missing = -69.07755278982137;
        double a = peak > 0 ? std::log(double(power(peak - 1)) + 1e-30) : missing;
        double b = std::log(double(p));
        double c = peak + 1 < n ? std::log(double(power(peak + 1)) + 1e-30) : missing;
        double d = a - 2.0 * b + c;
        // Vertex of the parabola through three log powers, in bins from the peak. For a = -2, b =
        // 0, c = -1, d is -3 and the offset 0.17, towards the stronger neighbour; a flat top gives
        // 0.
        double offset = std::fabs(d) > 1e-12 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
        // Dividing by k refers the peak to the fundamental and shrinks its position error by k, so
        // higher harmonics earn the larger weight k in the vote.
        candidates.push_back({(double(peak) + offset) * width / k, prominence, k});
    }

    bool found = false;
    double best_score = 0.0, best_freq = 0.0;
    // Each candidate in turn gathers those within 0.15 Hz of it, itself included; the group with
    // the highest score wins, and a tie keeps the earlier one.
    for (const Candidate& ref : candidates) {
        bool fundamental = false, odd = false;
        std::size_t members = 0;
        double score = 0.0, weighted = 0.0;
        for (const Candidate& m : candidates) {
            if (std::fabs(m.estimate - ref.estimate) > 0.15) continue;
            ++members;
            fundamental |= m.k == 1;
            odd |= m.k % 2 == 1;
            score += m.prominence * m.k;
            weighted += m.estimate * m.prominence * m.k;
        }
        // Even harmonics alone are ambiguous: peaks at 100 and 200 Hz fit a 100 Hz tone as well as
        // a 50 Hz hum. Without the fundamental, an odd harmonic and a second member must agree.
        if (!(fundamental || (members >= 2 && odd))) continue;
        if (!found || score > best_score) {
            found = true;
            best_score = score;
            best_freq = weighted / std::max(score, 1e-30);
        }
    }
    if (!found) return std::nullopt;
    const float f = float(best_freq);
    if (!(f >= 45.0f && f <= 65.0f)) return std::nullopt;
    return f;
}

namespace {

// Cosine and sine of each harmonic at consecutive positions, set exactly every
// 1024 samples so the recursive phasors cannot drift.
class OscillatorBank {
public:
    OscillatorBank(const std::vector<double>& steps, double position) : steps_(steps), position_(position) {
        for (double w : steps) rotation_.emplace_back(std::cos(w), std::sin(w));
        phasor_.resize(steps.size());
    }
    // Basis values at the current position, then one step on.
    template <class F>
    void next(F&& use) {
        // Runs on the first call too, which is what gives the phasors their starting values.
        if (count_ % 1024 == 0)
            for (std::size_t h = 0; h < steps_.size(); ++h)
                phasor_[h] = {std::cos(steps_[h] * position_), std::sin(steps_[h] * position_)};
        use(phasor_);
        for (std::size_t h = 0; h < steps_.size(); ++h) phasor_[h] *= rotation_[h];
        ++count_;
        position_ += 1.0;
    }

private:
    // Held by reference, so the vector must outlive the bank.
    const std::vector<double>& steps_;
    std::vector<std::complex<double>> rotation_;
    std::vector<std::complex<double>> phasor_;
    double position_;
    std::size_t count_ = 0;
};

// Converting a double beyond the range of size_t is undefined, so NaN and negatives become 0 and
// values from 2^64 up become the maximum.
std::size_t saturating_count(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 1.8446744073709552e19) return std::size_t(-1);
    return std::size_t(v);
}

}  // namespace

std::vector<float> hum_preroll(const float* samples, std::size_t count, float sample_rate, unsigned harmonics,
                               float freq_in, float q_in) {
    const double rate = dehum_sample_rate(sample_rate);
    const DehumSettings s = derive_dehum_settings(freq_in, float(harmonics), q_in, 0.0f);
    const double freq = s.freq, q = s.q;
    std::vector<double> steps;
    for (unsigned k = 1; k <= s.harmonics; ++k) {
        double fk = k * freq;
        if (q > 0.0 && fk > 0.0 && std::isfinite(fk) && fk < 0.49 * rate)
            steps.push_back(2.0 * std::numbers::pi * fk / rate);
    }
    // Decay time of the notch at the fundamental, the slowest of the cascade since all share one
    // q. For q = 30 at 50 Hz it is 0.19 s, so the fit window is raised to its minimum of 1 s.
    const double tau = q / (std::numbers::pi * freq);
    const std::size_t w = std::min(saturating_count(std::clamp(5.0 * tau, 1.0, 4.0) * rate), count);
    // Under two periods of the fundamental, the harmonics and the constant are hard to tell apart.
    if (steps.empty() || double(w) < 2.0 * rate / freq) return {};

    // The constant takes up any DC offset, which would otherwise leak into the harmonic terms.
    const std::size_t m = 2 * steps.size() + 1;
    std::vector<double> a(m * m, 0.0), r(m, 0.0), x(m);
    {
        OscillatorBank bank(steps, 0.0);
        for (std::size_t i = 0; i < w; ++i) {
            const double v = std::isfinite(samples[i]) ? samples[i] : 0.0;
            bank.next([&](const std::vector<std::complex<double>>& ph) {
                x[0] = 1.0;
                for (std::size_t h = 0; h < ph.size(); ++h) {
                    x[1 + 2 * h] = ph[h].real();
                    x[2 + 2 * h] = ph[h].imag();
                }
            });
            for (std::size_t p = 0; p < m; ++p) {
                // Only the upper triangle of the symmetric normal matrix is summed; it is mirrored
                // below before elimination, whose row swaps need the full matrix.
                for (std::size_t j = p; j < m; ++j) a[p * m + j] += x[p] * x[j];
                r[p] += x[p] * v;
            }
        }
    }
    for (std::size_t p = 0; p < m; ++p)
        for (std::size_t j = 0; j < p; ++j) a[p * m + j] = a[j * m + p];
    double largest = 0.0;
    for (std::size_t p = 0; p < m; ++p)
        if (a[p * m + p] > largest) largest = a[p * m + p];
    if (!std::isfinite(largest) || !(largest > 0.0)) return {};
    // A tiny ridge, scaled to the matrix, steadies the solution when basis columns are nearly
    // dependent.
    for (std::size_t p = 0; p < m; ++p) a[p * m + p] += 1e-9 * largest;

    for (std::size_t col = 0; col < m; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < m; ++row)
            if (std::fabs(a[row * m + col]) >= std::fabs(a[pivot * m + col])) pivot = row;
        if (pivot != col) {
            for (std::size_t j = 0; j < m; ++j) std::swap(a[pivot * m + j], a[col * m + j]);
            std::swap(r[pivot], r[col]);
        }
        const double d = a[col * m + col];
        // The pivot limit is relative to the largest diagonal entry, so it does not depend on the
        // window length.
        if (std::isnan(d) || std::fabs(d) <= 1e-14 * largest) return {};
        for (std::size_t row = col + 1; row < m; ++row) {
            const double f = a[row * m + col] / d;
            for (std::size_t j = col; j < m; ++j) a[row * m + j] -= f * a[col * m + j];
            r[row] -= f * r[col];
        }
    }
    std::vector<double> coef(m);
    for (std::size_t p = m; p-- > 0;) {
        double sum = r[p];
        for (std::size_t j = p + 1; j < m; ++j) sum -= a[p * m + j] * coef[j];
        coef[p] = sum / a[p * m + p];
        if (!std::isfinite(coef[p])) return {};
    }
    for (double c : coef)
        if (!std::isfinite(c)) return {};

    // After 12 decay times a start transient is down to about 6e-6. With q = 30 at 50 Hz and 48000
    // Hz this gives 110,008 samples; 20 s is the cap.
    const std::size_t len = saturating_count(std::ceil(std::min(12.0 * tau, 20.0) * rate));
    std::vector<float> out(len);
    // Starting at -len puts the last value at position -1, directly before samples[0], which the
    // fit placed at position 0.
    OscillatorBank bank(steps, -double(len));
    for (std::size_t i = 0; i < len; ++i) {
        bank.next([&](const std::vector<std::complex<double>>& ph) {
            double v = coef[0];
            for (std::size_t h = 0; h < ph.size(); ++h) v += coef[1 + 2 * h] * ph[h].real() + coef[2 + 2 * h] * ph[h].imag();
            out[i] = float(v);
        });
    }
    return out;
}

}  // namespace wavelark::qel_dsp
