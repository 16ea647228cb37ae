// Utility processors: gain, trim, invert, DC removal, stereo balance, signal
// generator and dither.

#include <bit>
#include <cmath>
#include <numbers>

#include "builtin.hpp"
#include "waveforms.hpp"
#include "wavelark/base/numeric.hpp"

namespace wavelark::dsp::detail {

namespace {

// 0 at or below -96 dB (or NaN), else 10^(min(dB, 200)/20).
float gain_96(float db) {
    // NaN needs its own test: it fails the <= comparison, and std::min(NaN, cap) hands NaN back.
    // An infinite dB value is held at the cap. So -96 gives 0, -6 about 0.501 and 0 exactly 1.
    if (std::isnan(db) || db <= -96.0f) return 0.0f;
    return base::db_gain(std::min(db, base::overflow_cap_db));
}

// Gain and Trim: a smoothed linear gain over whole buffers.
class SmoothedGain final : public Builtin {
public:
    // trim_ is set before the body runs because update_target() reads it; settling then starts the
    // gain at the parameter's value instead of gliding there.
    SmoothedGain(const PluginInfo& row, bool trim) : Builtin(row), trim_(trim) {
        update_target();
        gain_.settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        channels_ = channel_limit(channels);
        gain_.coef = time_constant_coef(trim_ ? 0.010f : 0.020f, sanitize_sample_rate(sample_rate));
        // The target is refreshed before settling, so playback starts at the current parameter
        // value with no glide left over from an earlier run.
        update_target();
        gain_.settle();
    }

    void reset() override { gain_.settle(); }

    void param_changed(std::string_view) override { update_target(); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, channels_, frames);
        if (gain_.gliding()) {
            // Frames form the outer loop so that the glide advances once per frame and all
            // channels share the same gain; with channels outside, each would get a different
            // stretch of the glide.
            for (std::size_t i = 0; i < b.n; ++i) {
                const float g = gain_.step();
                for (std::size_t c = 0; c < b.m; ++c) buffers[c][i] *= g;
            }
            return;
        }
        const float g = gain_.current;
        // A settled gain of exactly 1 leaves the buffers unwritten.
        if (g == 1.0f) return;
        for (std::size_t c = 0; c < b.m; ++c) {
            float* x = buffers[c].data();
            for (std::size_t i = 0; i < b.n; ++i) x[i] *= g;
        }
    }

private:
    void update_target() {
        float t = gain_96(value(0));
        // The polarity switch is folded into the target, so it glides through zero instead of
        // jumping: at 0 dB, switching it on moves the gain from 1 to -1. value(1) is read for Trim
        // only, as Gain's row has a single parameter.
        if (trim_ && value(1) >= 0.5f) t = -t;
        if (std::isfinite(t)) gain_.target = t;
    }

    bool trim_;
    // Stays 0 until prepare, so an unprepared instance changes no buffer.
    std::size_t channels_ = 0;
    ParamSmoother gain_{1.0f, 1.0f, 0.0f};
};

// Flips the IEEE sign bit and nothing else: 0.5 (0x3F000000) becomes -0.5 (0xBF000000), and 0
// becomes -0. There is no state to reset.
class Invert final : public Builtin {
public:
    using Builtin::Builtin;

    void prepare(float, std::uint32_t, std::uint32_t channels) override { channels_ = channel_limit(channels); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, channels_, frames);
        for (std::size_t c = 0; c < b.m; ++c) {
            float* x = buffers[c].data();
            for (std::size_t i = 0; i < b.n; ++i)
                x[i] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x[i]) ^ 0x80000000u);
        }
    }

private:
    std::size_t channels_ = 0;
};

// Keeps one DcBlocker per prepared channel; the size of blockers_ doubles as the channel count, so
// nothing is processed before prepare.
class DcOffsetRemoval final : public Builtin {
public:
    explicit DcOffsetRemoval(const PluginInfo& row) : Builtin(row) { r_ = coef(); }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        // The rate has to be stored first, because coef() reads rate_.
        rate_ = sanitize_sample_rate(sample_rate);
        r_ = coef();
        blockers_.assign(channel_limit(channels), DcBlocker{r_, 0.0f, 0.0f});
    }

    void reset() override {
        for (DcBlocker& d : blockers_) d.reset();
    }

    // Only the coefficient is replaced; the filters keep their running state, so a cutoff change
    // during playback does not restart them.
    void param_changed(std::string_view) override {
        r_ = coef();
        for (DcBlocker& d : blockers_) d.r = r_;
    }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, blockers_.size(), frames);
        for (std::size_t c = 0; c < b.m; ++c) {
            DcBlocker& d = blockers_[c];
            float* x = buffers[c].data();
            // The filter carries state from sample to sample, so non-finite input is replaced
            // before it can enter.
            for (std::size_t i = 0; i < b.n; ++i) x[i] = d.step(finite_or_zero(x[i]));
        }
    }

private:
    float coef() const {
        const float cutoff = value(0);
        // The finite test comes first because std::clamp would pass NaN through; such a cutoff
        // falls back to 5 Hz.
        const float fc = std::isfinite(cutoff) ? std::clamp(cutoff, 0.1f, 1000.0f) : 5.0f;
        return dc_blocker_coef(fc, rate_);
    }

    float rate_ = default_sample_rate;
    float r_ = 0.0f;
    std::vector<DcBlocker> blockers_;
};

// Works on the first two buffers, with no channel count of its own.
class StereoBalance final : public Builtin {
public:
    explicit StereoBalance(const PluginInfo& row) : Builtin(row) {
        update();
        left_.settle();
        right_.settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t) override {
        rate_ = sanitize_sample_rate(sample_rate);
        // update() needs the new rate for the glide coefficients, and the settling after it needs
        // the new targets.
        update();
        left_.settle();
        right_.settle();
    }

    void reset() override {
        left_.settle();
        right_.settle();
    }

    void param_changed(std::string_view) override { update(); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        // With fewer than two buffers the signal passes unchanged and the glides do not advance.
        if (buffers.size() < 2) return;
        float* l = buffers[0].data();
        float* r = buffers[1].data();
        const std::size_t n = std::min({frames, buffers[0].size(), buffers[1].size()});
        for (std::size_t i = 0; i < n; ++i) {
            const float gl = left_.step();
            const float gr = right_.step();
            // The input is tested rather than the product, so a NaN or infinity becomes silence
            // even while the gain is 0.
            l[i] = std::isfinite(l[i]) ? l[i] * gl : 0.0f;
            r[i] = std::isfinite(r[i]) ? r[i] * gr : 0.0f;
        }
    }

private:
    // Turns the parameters into one target gain per side, the balance law times the trim, and
    // retunes both glides. The gains themselves move later, in process or when settled.
    void update() {
        const float bal = value(0) / 100.0f;
        const float p = std::isfinite(bal) ? std::clamp(bal, -1.0f, 1.0f) : 0.0f;
        const float law = std::round(value(1));
        float left = 1.0f;
        float right = 1.0f;
        if (law > 0.0f) {
            // Linear law: only the side turned away from is lowered. At p = 0.5 the left gain is
            // 0.5 and the right stays 1.
            left = std::min(1.0f - p, 1.0f);
            right = std::min(1.0f + p, 1.0f);
        } else {
            // Constant-power law, scaled by the square root of 2 so that the centre is unity: p =
            // 0 gives an angle of pi/4 and about 1 on both sides, p = 1 gives about 0 left and
            // 1.414 right.
            const float theta = (p + 1.0f) * std::numbers::pi_v<float> / 4.0f;
            left = std::numbers::sqrt2_v<float> * std::cos(theta);
            right = std::numbers::sqrt2_v<float> * std::sin(theta);
        }
        const float trim = value(3);
        float t = 1.0f;
        // A trim of 0 dB or a non-finite one is exactly 1, -120 dB and below is silence, and
        // anything above 12 dB is held at 12.
        if (trim == 0.0f || !std::isfinite(trim)) t = 1.0f;
        else if (trim <= -120.0f) t = 0.0f;
        else t = base::db_gain(std::min(trim, 12.0f));
        if (std::isfinite(left * t)) left_.target = left * t;
        if (std::isfinite(right * t)) right_.target = right * t;
        // The glide time is a parameter in milliseconds, so the coefficient is recomputed on each
        // update.
        const float coef = time_constant_coef(value(4) / 1000.0f, rate_);
        left_.coef = coef;
        right_.coef = coef;
    }

    float rate_ = default_sample_rate;
    ParamSmoother left_{1.0f, 1.0f, 0.0f};
    ParamSmoother right_{1.0f, 1.0f, 0.0f};
};

float frac(float x) { return x - std::floor(x); }

// A phase accumulator drives the periodic waves, while the noises draw from noise_. process
// overwrites the buffers with the same mono signal in each prepared channel; what they held before
// is lost.
class SignalGenerator final : public Builtin {
public:
    explicit SignalGenerator(const PluginInfo& row) : Builtin(row) {
        update_targets();
        level_.settle();
        freq_.settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        channels_ = channel_limit(channels);
        level_.coef = time_constant_coef(0.020f, rate_);
        freq_.coef = level_.coef;
        // Targets first, since restart() settles the glides on them.
        update_targets();
        restart();
    }

    void reset() override { restart(); }

    void param_changed(std::string_view) override { update_targets(); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, channels_, frames);
        const float w = std::round(value(0));
        // The range is tested before the cast, as converting NaN or an out-of-range float to int
        // is undefined; those cases select the sine.
        const int wave = (w >= 0.0f && w <= 5.0f) ? static_cast<int>(w) : 0;
        for (std::size_t i = 0; i < b.n; ++i) {
            const float level = level_.step();
            const float freq = freq_.step();
            float dt = freq / rate_;
            // The phase step in cycles per sample: 1000 Hz at 48 kHz is about 0.0208. The cap just
            // below half a cycle also means one subtraction is enough to wrap the phase.
            dt = std::isfinite(dt) ? std::clamp(dt, 0.0f, 0.49f) : 0.0f;
            const float s = sample(wave, dt);
            phase_ += dt;
            if (phase_ >= 1.0f) phase_ -= 1.0f;
            for (std::size_t c = 0; c < b.m; ++c) buffers[c][i] = s * level;
        }
    }

private:
    float sample(int wave, float dt) {
        const float p = phase_;
        switch (wave) {
            // A square jumps twice per cycle, up at phase 0 and down at 0.5, so the second
            // correction is taken half a cycle away with the opposite sign. At p = 0 and dt > 0
            // the result is 0, the middle of the jump.
            case 1: return (p < 0.5f ? 1.0f : -1.0f) + blep(p, dt) - blep(frac(p + 0.5f), dt);
            // The saw falls from 1 to -1 at the wrap, hence the subtracted correction.
            case 2: return 2.0f * p - 1.0f - blep(p, dt);
            // The quarter-cycle shift makes the triangle start at 0 and rise: p = 0.25 gives 1 and
            // p = 0.75 gives -1.
            case 3: return 1.0f - 4.0f * std::fabs(frac(p + 0.25f) - 0.5f);
            case 4: return noise_.uniform();
            case 5: {
                const float u = noise_.uniform();
                float* b = pink_;
                b[0] = 0.99886f * b[0] + 0.0555179f * u;
                b[1] = 0.99332f * b[1] + 0.0750759f * u;
                b[2] = 0.969f * b[2] + 0.153852f * u;
                b[3] = 0.8665f * b[3] + 0.3104856f * u;
                b[4] = 0.55f * b[4] + 0.5329522f * u;
                b[5] = -0.7616f * b[5] - 0.016898f * u;
                // b[6] still holds the scaled draw of the previous sample here, so it must be
                // overwritten only after the sum.
                const float s = 0.11f * (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * u);
                b[6] = 0.115926f * u;
                return std::clamp(s, -1.0f, 1.0f);
            }
            default: return std::sin(two_pi * p);
        }
    }

    void update_targets() {
        const float t = gain_96(value(2));
        if (std::isfinite(t)) level_.target = t;
        // A non-finite frequency leaves the previous target in place.
        if (std::isfinite(value(1))) freq_.target = value(1);
    }

    void restart() {
        phase_ = 0.0f;
        std::fill(std::begin(pink_), std::end(pink_), 0.0f);
        level_.settle();
        freq_.settle();
    }

    float rate_ = default_sample_rate;
    std::size_t channels_ = 0;
    float phase_ = 0.0f;
    Xorshift32 noise_{0xC0FFEEu};  // runs on across prepare and reset
    float pink_[7] = {};
    ParamSmoother level_{0.1f, 0.1f, 0.0f};
    ParamSmoother freq_{1000.0f, 1000.0f, 0.0f};
};

// Rounds to a 16, 20 or 24 bit grid after adding noise. errors_ holds the last rounding error of
// each channel and also sets how many channels are processed.
class DitherProcessor final : public Builtin {
public:
    using Builtin::Builtin;

    void prepare(float, std::uint32_t, std::uint32_t channels) override {
        errors_.assign(channel_limit(channels), 0.0f);
    }

    void reset() override { std::fill(errors_.begin(), errors_.end(), 0.0f); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, errors_.size(), frames);
        const float bi = std::round(value(0));
        const int index = (bi > 0.0f && bi <= 2.0f) ? static_cast<int>(bi) : 0;
        constexpr int word_lengths[] = {16, 20, 24};
        // One step of the chosen word length with full scale at 1: 16 bits give 2^-15, or 1/32768.
        const float g = std::ldexp(1.0f, 1 - word_lengths[index]);
        const bool shaping = value(1) >= 0.5f;
        // Channel by channel: all channels draw from the one noise state.
        for (std::size_t c = 0; c < b.m; ++c) {
            float& e = errors_[c];
            float* x = buffers[c].data();
            for (std::size_t i = 0; i < b.n; ++i) {
                const float s = x[i];
                // Digital silence stays exactly silent: no noise is drawn or added, and the stored
                // error is dropped so that it cannot leak into the next sound.
                if (s == 0.0f || !std::isfinite(s)) {
                    x[i] = 0.0f;
                    e = 0.0f;
                    continue;
                }
                // Shaping subtracts the previous error from the sample. If the last result was 0.4
                // steps too low, e is -0.4 g and this sample is raised by 0.4 g.
                const float h = shaping ? s - e : s;
                const float u1 = noise_.uniform();
                const float u2 = noise_.uniform();
                // The sum of two uniform draws has a triangular distribution; dividing by g,
                // rounding and multiplying back lands on the grid.
                const float q = std::round((h + g * (u1 + u2) / 2.0f) / g) * g;
                // Taken before the clamp, so clipping at full scale does not feed the error.
                e = q - h;
                // The top is one step below 1, as in signed integers: 32767/32768 for 16 bits.
                x[i] = std::clamp(q, -1.0f, 1.0f - g);
            }
        }
    }

private:
    std::vector<float> errors_;
    Xorshift32 noise_{0xD17Eu};  // runs on across prepare and reset
};

}  // namespace

// Gain and Trim share a class; the flag selects the polarity parameter and the 10 ms glide instead
// of 20 ms.
std::unique_ptr<PluginInstance> make_gain(const PluginInfo& row) { return std::make_unique<SmoothedGain>(row, false); }
std::unique_ptr<PluginInstance> make_trim(const PluginInfo& row) { return std::make_unique<SmoothedGain>(row, true); }
std::unique_ptr<PluginInstance> make_invert(const PluginInfo& row) { return std::make_unique<Invert>(row); }
std::unique_ptr<PluginInstance> make_dc_offset_removal(const PluginInfo& row) {
    return std::make_unique<DcOffsetRemoval>(row);
}
std::unique_ptr<PluginInstance> make_stereo_balance(const PluginInfo& row) {
    return std::make_unique<StereoBalance>(row);
}
std::unique_ptr<PluginInstance> make_signal_generator(const PluginInfo& row) {
    return std::make_unique<SignalGenerator>(row);
}
std::unique_ptr<PluginInstance> make_dither(const PluginInfo& row) { return std::make_unique<DitherProcessor>(row); }

}  // namespace wavelark::dsp::detail
