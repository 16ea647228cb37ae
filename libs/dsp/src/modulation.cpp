// Modulation effects: a feedback delay with a modulated time and a low-pass
// in the loop, chorus and flanger (one type with a mode byte), and a phaser.
// One sine LFO per processor; odd channels run at a phase offset.

#include <array>
#include <numbers>

#include "builtin.hpp"
#include "waveforms.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/level.hpp"
#include "wavelark/dsp/delay_line.hpp"

namespace wavelark::dsp::detail {

namespace {

// Phase increment per sample of an LFO rate: [0, 0.5], 0 when not finite.
float lfo_increment(float hz, float rate) {
    const float inc = hz / rate;
    return std::isfinite(inc) ? std::clamp(inc, 0.0f, 0.5f) : 0.0f;
}

float wrap_once(float p) { return p >= 1.0f ? p - 1.0f : p; }

// sin(2π(phase + offset)) for odd channels, sin(2π phase) for even ones.
float lfo_value(float phase, std::size_t channel, float offset) {
    return std::sin(two_pi * (channel % 2 == 1 ? wrap_once(phase + offset) : phase));
}

void set_if_finite(float& target, float v) {
    if (std::isfinite(v)) target = v;
}

std::uint32_t samples_of(double v) { return base::trunc_to_unsigned<std::uint32_t>(v); }

// Feedback delay up to 2 s with a 5 ms modulation sweep and a low-pass in the loop.
class ModDelay final : public Builtin {
public:
    enum : std::size_t { time, feedback, mix, mod_rate, mod_depth, lpf };

    explicit ModDelay(const PluginInfo& row) : Builtin(row) {
        update();
        settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        lines_.assign(channel_limit(channels), DelayLine::for_span(2.01 * rate_));
        lowpass_.assign(lines_.size(), 0.0f);
        time_.coef = time_constant_coef(0.12f, rate_);
        feedback_.coef = mix_.coef = depth_.coef = time_constant_coef(0.02f, rate_);
        update();
        reset();
    }

    void reset() override {
        for (DelayLine& l : lines_) l.clear();
        std::fill(lowpass_.begin(), lowpass_.end(), 0.0f);
        phase_ = 0.0f;
        settle();
    }

    void param_changed(std::string_view) override { update(); }

    std::uint32_t tail() const override {
        const float f = std::min(std::fabs(value(feedback)) / 100.0f, 0.99f);
        const float repeats = f < 0.001f ? 1.0f : std::min(-60.0f / base::gain_to_db(f), 500.0f) + 1.0f;
        return samples_of(static_cast<double>(repeats * value(time) * 0.001f * rate_));
    }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, lines_.size(), frames);
        if (lines_.empty()) return;
        const float inc = lfo_increment(value(mod_rate), rate_);
        for (std::size_t i = 0; i < b.n; ++i) {
            const float t = time_.step();
            const float g = feedback_.step();
            const float m = mix_.step();
            const float p = depth_.step();
            phase_ = wrap_once(phase_ + inc);
            for (std::size_t c = 0; c < b.m; ++c) {
                const float x = finite_or_zero(buffers[c][i]);
                float d = (t + (p / 2.0f) * (1.0f + lfo_value(phase_, c, 0.25f))) * 0.001f * rate_;
                if (!(d > 0.0f) || !std::isfinite(d)) d = 0.0f;
                DelayLine& line = lines_[c];
                const float r = line.read_cubic(d);
                const float s = flush_state(r + coef_ * (lowpass_[c] - r));
                lowpass_[c] = s;
                line.write(flush_state(s * g + x));
                buffers[c][i] = s * m + x * (1.0f - m);
            }
        }
    }

private:
    void update() {
        set_if_finite(time_.target, value(time));
        set_if_finite(feedback_.target, value(feedback) / 100.0f);
        set_if_finite(mix_.target, value(mix) / 100.0f);
        set_if_finite(depth_.target, value(mod_depth) / 100.0f * 5.0f);
        coef_ = std::exp(-two_pi * value(lpf) / rate_);
    }
    void settle() {
        time_.settle();
        feedback_.settle();
        mix_.settle();
        depth_.settle();
    }

    float rate_ = default_sample_rate;
    std::vector<DelayLine> lines_;
    std::vector<float> lowpass_;
    ParamSmoother time_, feedback_, mix_, depth_;
    float coef_ = 0.0f;
    float phase_ = 0.0f;
};

// Chorus (mode 0) and flanger (mode 1): a short modulated delay with feedback.
class ChorusFlanger final : public Builtin {
public:
    enum : std::size_t { rate, depth, delay, feedback, mix, spread };

    ChorusFlanger(const PluginInfo& row, bool flanger) : Builtin(row), flanger_(flanger) {
        update();
        settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        lines_.assign(channel_limit(channels), DelayLine::for_span(0.045 * rate_));
        feedback_state_.assign(lines_.size(), 0.0f);
        delay_.coef = depth_.coef = feedback_.coef = mix_.coef = time_constant_coef(0.03f, rate_);
        update();
        reset();
    }

    void reset() override {
        for (DelayLine& l : lines_) l.clear();
        std::fill(feedback_state_.begin(), feedback_state_.end(), 0.0f);
        phase_ = 0.0f;
        settle();
    }

    void param_changed(std::string_view) override { update(); }

    std::uint32_t tail() const override { return samples_of(static_cast<double>(0.2f * rate_)); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, lines_.size(), frames);
        if (lines_.empty()) return;
        const float inc = lfo_increment(value(rate), rate_);
        const float offset = flanger_ ? 0.25f : value(spread) / 100.0f * 0.25f;
        for (std::size_t i = 0; i < b.n; ++i) {
            const float t = delay_.step();
            const float p = depth_.step();
            const float g = feedback_.step();
            const float m = mix_.step();
            phase_ = wrap_once(phase_ + inc);
            for (std::size_t c = 0; c < b.m; ++c) {
                const float x = finite_or_zero(buffers[c][i]);
                const float lfo = lfo_value(phase_, c, offset);
                const float delay_ms =
                    flanger_ ? std::max(0.05f, t * (1.0f - (1.0f - lfo) * p * 0.5f)) : t + (lfo + 1.0f) * p * 3.0f;
                DelayLine& line = lines_[c];
                line.write(flush_state(feedback_state_[c] * g + x));
                const float r = line.read_cubic(delay_ms * 0.001f * rate_);
                feedback_state_[c] = flush_state(r);
                buffers[c][i] = r * m + x * (1.0f - m);
            }
        }
    }

private:
    void update() {
        set_if_finite(delay_.target, value(delay));
        set_if_finite(depth_.target, value(depth) / 100.0f);
        set_if_finite(feedback_.target, value(feedback) / 100.0f);
        set_if_finite(mix_.target, value(mix) / 100.0f);
    }
    void settle() {
        delay_.settle();
        depth_.settle();
        feedback_.settle();
        mix_.settle();
    }

    bool flanger_;
    float rate_ = default_sample_rate;
    std::vector<DelayLine> lines_;
    std::vector<float> feedback_state_;
    ParamSmoother delay_, depth_, feedback_, mix_;
    float phase_ = 0.0f;
};

// Up to twelve first-order all-passes swept ±2 octaves around a centre.
class Phaser final : public Builtin {
public:
    enum : std::size_t { rate, depth, stages, feedback, center, mix };

    explicit Phaser(const PluginInfo& row) : Builtin(row) {
        update();
        settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        state_.assign(channel_limit(channels), Channel{});
        depth_.coef = feedback_.coef = center_.coef = mix_.coef = time_constant_coef(0.03f, rate_);
        update();
        reset();
    }

    void reset() override {
        for (Channel& c : state_) c = Channel{};
        phase_ = 0.0f;
        settle();
    }

    void param_changed(std::string_view) override { update(); }

    std::uint32_t tail() const override { return samples_of(static_cast<double>(0.1f * rate_)); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, state_.size(), frames);
        if (state_.empty()) return;
        const std::size_t count = stage_count();
        const float inc = lfo_increment(value(rate), rate_);
        const float fmax = std::max(20.0f, 0.45f * rate_);
        const float pi_over_rate = std::numbers::pi_v<float> / rate_;
        for (std::size_t i = 0; i < b.n; ++i) {
            const float p = depth_.step();
            const float g = feedback_.step();
            const float centre = center_.step();
            const float m = mix_.step();
            phase_ = wrap_once(phase_ + inc);
            for (std::size_t c = 0; c < b.m; ++c) {
                Channel& ch = state_[c];
                const float x = finite_or_zero(buffers[c][i]);
                const float lfo = lfo_value(phase_, c, 0.25f);
                const float fc = std::min(fmax, std::max(20.0f, centre * std::exp2(lfo * p * 2.0f)));
                const float t = std::tan(fc * pi_over_rate);
                const float a = (t - 1.0f) / (t + 1.0f);
                float v = ch.feedback * g + x;
                for (std::size_t k = 0; k < count; ++k) {
                    const float y = a * v + ch.z[k];
                    ch.z[k] = flush_state(v - a * y);
                    v = y;
                }
                ch.feedback = flush_state(v);
                buffers[c][i] = v * m + x * (1.0f - m);
            }
        }
    }

private:
    struct Channel {
        std::array<float, 12> z{};
        float feedback = 0.0f;
    };

    std::size_t stage_count() const {
        const float s = std::round(value(stages));
        if (!(s >= 0.0f) || !std::isfinite(s)) return 2;  // index 0 is "2" too
        constexpr std::size_t counts[] = {2, 4, 6, 8, 12};
        return s > 4.0f ? 6 : counts[static_cast<std::size_t>(s)];
    }
    void update() {
        set_if_finite(depth_.target, value(depth) / 100.0f);
        set_if_finite(feedback_.target, value(feedback) / 100.0f);
        set_if_finite(center_.target, value(center));
        set_if_finite(mix_.target, value(mix) / 100.0f);
    }
    void settle() {
        depth_.settle();
        feedback_.settle();
        center_.settle();
        mix_.settle();
    }

    float rate_ = default_sample_rate;
    std::vector<Channel> state_;
    ParamSmoother depth_, feedback_, center_, mix_;
    float phase_ = 0.0f;
};

}  // namespace

std::unique_ptr<PluginInstance> make_mod_delay(const PluginInfo& row) { return std::make_unique<ModDelay>(row); }
std::unique_ptr<PluginInstance> make_chorus(const PluginInfo& row) { return std::make_unique<ChorusFlanger>(row, false); }
std::unique_ptr<PluginInstance> make_flanger(const PluginInfo& row) { return std::make_unique<ChorusFlanger>(row, true); }
std::unique_ptr<PluginInstance> make_phaser(const PluginInfo& row) { return std::make_unique<Phaser>(row); }

}  // namespace wavelark::dsp::detail
