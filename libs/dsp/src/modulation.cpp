// Modulation effects: a feedback delay with a modulated time and a low-pass
// in the loop, chorus and flanger (one type with a mode byte), and a phaser.
// One sine LFO per processor; odd channels run at a phase offset.

#include <array>
#include <numbers>

#include "block_kernels.hpp"
#include "builtin.hpp"
#include "waveforms.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/level.hpp"
#include "wavelark/dsp/delay_line.hpp"

namespace wavelark::dsp::detail {

namespace {

// Phase increment per sample of an LFO rate: [0, 0.5], 0 when not finite.
float lfo_increment(float hz, float rate) {
    // A zero rate gives infinity or NaN here, and both become a stopped LFO. The cap at half a
    // cycle also keeps the advanced phase within reach of wrap_once().
    const float inc = hz / rate;
    return std::isfinite(inc) ? std::clamp(inc, 0.0f, 0.5f) : 0.0f;
}

// One subtraction is enough because a phase below 1 plus an increment of at most 0.5 stays below
// 2. Negative phases are not wrapped.
float wrap_once(float p) { return p >= 1.0f ? p - 1.0f : p; }

// Frames each processor takes through its passes at a time: the LFO's
// sines are worked out for a chunk at once, in vectors.
constexpr std::size_t chunk = 64;

// The LFO of a chunk: the phase after each frame's advance, from `phase`
// on (which ends at the last one).
void advance_lfo(float& phase, float inc, float* phases, std::size_t len) {
    // The caller's phase moves with the array, so the next chunk carries on from here. From 0.9
    // with an increment of 0.25, the first entry is 0.15. Call it once per chunk, outside the
    // channel loop, or the LFO speeds up with the channel count.
    for (std::size_t i = 0; i < len; ++i) phases[i] = phase = wrap_once(phase + inc);
}

// Each glide's value at every frame of a chunk, into its own array.
template <std::size_t N>
void step_glides(const std::array<ParamSmoother*, N>& glides, const std::array<float*, N>& values, std::size_t len) {
    // Each glide steps once per frame whatever the number of channels; the channels then share the
    // stored values and stay in line with each other.
    for (std::size_t i = 0; i < len; ++i)
        for (std::size_t k = 0; k < N; ++k) values[k][i] = glides[k]->step();
}

// sin(2π(phase + offset)) for odd channels, sin(2π phase) for even ones,
// for each phase of a chunk.
void lfo_values(const float* phases, std::size_t channel, float offset, float* out, std::size_t len) {
    // The output array first holds the angles and is then turned into sines in place. With phase
    // 0.9 and offset 0.25, an odd channel uses 0.15 of a cycle.
    for (std::size_t i = 0; i < len; ++i) out[i] = two_pi * (channel % 2 == 1 ? wrap_once(phases[i] + offset) : phases[i]);
    block_kernels::sines(out, len);
}

void set_if_finite(float& target, float v) {
    // A NaN or infinite parameter leaves the previous target standing, so the glide never heads
    // for a value it could not recover from.
    if (std::isfinite(v)) target = v;
}

std::uint32_t samples_of(double v) { return base::trunc_to_unsigned<std::uint32_t>(v); }

// Feedback delay up to 2 s with a 5 ms modulation sweep and a low-pass in the loop.
class ModDelay final : public Builtin {
public:
    // These are the indices handed to value(), so their order has to agree with the parameter
    // order behind it.
    enum : std::size_t { time, feedback, mix, mod_rate, mod_depth, lpf };

    explicit ModDelay(const PluginInfo& row) : Builtin(row) {
        // Targets are loaded first so that settle() has the real parameter values to work with. No
        // delay line exists until prepare(), and process() returns early while there is none.
        update();
        settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        // The rate comes first because the line length, the glide coefficients and the low-pass
        // coefficient in update() all depend on it. reset() comes last so that it settles on fresh
        // targets.
        rate_ = sanitize_sample_rate(sample_rate);
        // Two seconds of delay plus the 5 ms sweep need 2.005 s, which leaves 5 ms to spare.
        lines_.assign(channel_limit(channels), DelayLine::for_span(2.01 * rate_));
        lowpass_.assign(lines_.size(), 0.0f);
        // The time glides six times slower than the rest, since moving the read point bends the
        // pitch of what is in the line.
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

    // The name is ignored and all targets are read again; apart from the low-pass coefficient,
    // changes then reach the sound through the glides.
    void param_changed(std::string_view) override { update(); }

    std::uint32_t tail() const override {
        // The sign is dropped because negative feedback decays as fast as positive. The 0.99 limit
        // keeps the decibel value below zero for the division that follows.
        const float f = std::min(std::fabs(value(feedback)) / 100.0f, 0.99f);
        // Counts the repeats needed to fall by 60 dB, plus the first one. Feedback of 50 % loses
        // about 6 dB per pass, so about 11 repeats, or 5.5 s at a 500 ms delay. The cap of 500
        // applies to feedback close to 1.
        const float repeats = f < 0.001f ? 1.0f : std::min(-60.0f / base::gain_to_db(f), 500.0f) + 1.0f;
        return samples_of(static_cast<double>(repeats * value(time) * 0.001f * rate_));
    }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, lines_.size(), frames);
        if (lines_.empty()) return;
        const float inc = lfo_increment(value(mod_rate), rate_);
        float t[chunk], g[chunk], m[chunk], p[chunk], phases[chunk], lfo[chunk];
        for (std::size_t start = 0; start < b.n; start += chunk) {
            const std::size_t len = std::min(chunk, b.n - start);
            step_glides<4>({&time_, &feedback_, &mix_, &depth_}, {t, g, m, p}, len);
            // The phase advances once per chunk, before the channel loop, so all channels read the
            // same LFO position.
            advance_lfo(phase_, inc, phases, len);
            for (std::size_t c = 0; c < b.m; ++c) {
                lfo_values(phases, c, 0.25f, lfo, len);
                DelayLine& line = lines_[c];
                float* io = buffers[c].data() + start;
                float low = lowpass_[c];
                for (std::size_t i = 0; i < len; ++i) {
                    const float x = finite_or_zero(io[i]);
                    // The sweep only lengthens the delay, from t to t + p. At 500 ms with a 5 ms
                    // depth it moves between 500 and 505 ms, or 24000 to 24240 samples at 48 kHz.
                    float d = (t[i] + (p[i] / 2.0f) * (1.0f + lfo[i])) * 0.001f * rate_;
                    // The negated test catches NaN too, so the read position is always finite and
                    // not negative.
                    if (!(d > 0.0f) || !std::isfinite(d)) d = 0.0f;
                    // The read comes before this frame's write, because what is written depends on
                    // the filtered value just read.
                    const float r = line.read_cubic(d);
                    // A one-pole low-pass: a coefficient near 0 follows the line, one near 1
                    // barely moves. It sits inside the loop, so every repeat is duller than the
                    // one before, and the first is already filtered.
                    low = flush_state(r + coef_ * (low - r));
                    line.write(flush_state(low * g[i] + x));
                    // The dry part uses the cleaned x and not io[i], so a non-finite input sample
                    // does not reach the output even at zero mix.
                    io[i] = low * m[i] + x * (1.0f - m[i]);
                }
                lowpass_[c] = low;
            }
        }
    }

private:
    void update() {
        set_if_finite(time_.target, value(time));
        set_if_finite(feedback_.target, value(feedback) / 100.0f);
        set_if_finite(mix_.target, value(mix) / 100.0f);
        // Depth becomes milliseconds here, so 50 % is a sweep of 2.5 ms.
        set_if_finite(depth_.target, value(mod_depth) / 100.0f * 5.0f);
        // Set directly, without a glide. A cutoff of 8000 Hz at 48 kHz gives exp(-1.047), about
        // 0.35.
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
    // time_ and depth_ hold milliseconds, feedback_ and mix_ hold fractions.
    ParamSmoother time_, feedback_, mix_, depth_;
    float coef_ = 0.0f;
    // One phase in cycles, from 0 up to but not including 1, shared by all channels.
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
        // The line has to hold the base delay plus the chorus sweep of up to 6 ms at full depth;
        // 45 ms is 2160 samples at 48 kHz.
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

    // A fixed 0.2 s whatever the feedback, which is 9600 samples at 48 kHz.
    std::uint32_t tail() const override { return samples_of(static_cast<double>(0.2f * rate_)); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, lines_.size(), frames);
        if (lines_.empty()) return;
        const float inc = lfo_increment(value(rate), rate_);
        // The flanger ignores spread and keeps odd channels a quarter cycle ahead. For the chorus,
        // a spread of 0 runs all channels in step and 100 gives the same quarter cycle.
        const float offset = flanger_ ? 0.25f : value(spread) / 100.0f * 0.25f;
        float t[chunk], p[chunk], g[chunk], m[chunk], phases[chunk], lfo[chunk];
        for (std::size_t start = 0; start < b.n; start += chunk) {
            const std::size_t len = std::min(chunk, b.n - start);
            step_glides<4>({&delay_, &depth_, &feedback_, &mix_}, {t, p, g, m}, len);
            advance_lfo(phase_, inc, phases, len);
            for (std::size_t c = 0; c < b.m; ++c) {
                lfo_values(phases, c, offset, lfo, len);
                DelayLine& line = lines_[c];
                float* io = buffers[c].data() + start;
                float fed = feedback_state_[c];
                for (std::size_t i = 0; i < len; ++i) {
                    const float x = finite_or_zero(io[i]);
                    // The flanger sweeps down from the set delay: 4 ms at a depth of 0.75 moves
                    // between 4 and 1 ms, and the 0.05 ms floor holds it off zero at full depth.
                    // The chorus sweeps up: 10 ms at a depth of 0.5 moves between 10 and 13 ms.
                    const float delay_ms = flanger_ ? std::max(0.05f, t[i] * (1.0f - (1.0f - lfo[i]) * p[i] * 0.5f))
                                                    : t[i] + (lfo[i] + 1.0f) * p[i] * 3.0f;
                    // Unlike ModDelay, this writes before it reads, so the feedback is the value
                    // read one frame earlier and the shortest delays can use the current input.
                    line.write(flush_state(fed * g[i] + x));
                    const float r = line.read_cubic(delay_ms * 0.001f * rate_);
                    // Stored before the feedback gain, which is applied at the next write with
                    // that frame's glide value.
                    fed = flush_state(r);
                    io[i] = r * m[i] + x * (1.0f - m[i]);
                }
                feedback_state_[c] = fed;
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

    // Fixed at construction; it selects the sweep formula and the channel offset in process().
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
        // One set of all-pass states and one feedback value per channel, starting from zero.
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
        // Staying below half the sample rate keeps the tangent finite, as it has a pole there. The
        // outer max stops the upper limit from dropping under the 20 Hz lower one.
        const float fmax = std::max(20.0f, 0.45f * rate_);
        const float pi_over_rate = std::numbers::pi_v<float> / rate_;
        float p[chunk], g[chunk], centre[chunk], m[chunk], phases[chunk], a[2][chunk];
        for (std::size_t start = 0; start < b.n; start += chunk) {
            const std::size_t len = std::min(chunk, b.n - start);
            step_glides<4>({&depth_, &feedback_, &center_, &mix_}, {p, g, centre, m}, len);
            advance_lfo(phase_, inc, phases, len);
            // The all-pass coefficient of each frame and channel: the LFO,
            // the sweep of ±2 octaves, the tangent.
            for (std::size_t c = 0; c < b.m && c < 2; ++c) coefficients(phases, c, p, centre, fmax, pi_over_rate, a[c], len);
            // Channels in pairs, so that their all-pass chains overlap;
            // the state as locals, so that it stays in registers.
            for (std::size_t c = 0; c < b.m; c += 2) {
                const bool two = c + 1 < b.m;
                if (c >= 2) {
                    coefficients(phases, c, p, centre, fmax, pi_over_rate, a[0], len);
                    if (two) coefficients(phases, c + 1, p, centre, fmax, pi_over_rate, a[1], len);
                }
                Channel s0 = state_[c];
                Channel s1 = two ? state_[c + 1] : Channel{};
                float* io0 = buffers[c].data() + start;
                float* io1 = two ? buffers[c + 1].data() + start : nullptr;
                for (std::size_t i = 0; i < len; ++i) {
                    io0[i] = run_stages(s0, a[0][i], g[i], m[i], io0[i], count);
                    if (two) io1[i] = run_stages(s1, a[1][i], g[i], m[i], io1[i], count);
                }
                state_[c] = s0;
                if (two) state_[c + 1] = s1;
            }
        }
    }

private:
    struct Channel {
        // Twelve entries match the largest count that stage_count() returns; a longer chain would
        // need more.
        std::array<float, 12> z{};
        float feedback = 0.0f;
    };

    // One sample of a channel through its stages.
    static float run_stages(Channel& ch, float a, float g, float m, float in, std::size_t count) {
        const float x = finite_or_zero(in);
        // The feedback is the last stage's output from the previous frame, since this frame's is
        // not known yet.
        float v = ch.feedback * g + x;
        for (std::size_t k = 0; k < count; ++k) {
            // A first-order all-pass with a single state: it changes the phase and leaves the
            // level alone. Notches appear only when the result is mixed with x below.
            const float y = a * v + ch.z[k];
            ch.z[k] = flush_state(v - a * y);
            v = y;
        }
        ch.feedback = flush_state(v);
        return v * m + x * (1.0f - m);
    }

    static void coefficients(const float* phases, std::size_t c, const float* p, const float* centre, float fmax,
                             float pi_over_rate, float* a, std::size_t len) {
        // The array is reworked in place at each step: LFO, octaves, frequency factor, angle,
        // tangent, coefficient. With the LFO and depth at 1 and a centre of 1000 Hz, 2 octaves
        // give a factor of 4 and 4000 Hz; at 48 kHz the tangent is about 0.268 and the coefficient
        // about -0.577.
        lfo_values(phases, c, 0.25f, a, len);
        for (std::size_t i = 0; i < len; ++i) a[i] = a[i] * p[i] * 2.0f;
        block_kernels::exp2s(a, len);
        // The limits apply after the sweep, so a high centre flattens at the top instead of
        // passing fmax. With 20 as the first argument of max, a NaN also ends up as 20 Hz.
        for (std::size_t i = 0; i < len; ++i) a[i] = std::min(fmax, std::max(20.0f, centre[i] * a[i])) * pi_over_rate;
        block_kernels::tangents(a, len);
        for (std::size_t i = 0; i < len; ++i) a[i] = (a[i] - 1.0f) / (a[i] + 1.0f);
    }

    std::size_t stage_count() const {
        const float s = std::round(value(stages));
        if (!(s >= 0.0f) || !std::isfinite(s)) return 2;  // index 0 is "2" too
        constexpr std::size_t counts[] = {2, 4, 6, 8, 12};
        // The parameter is an index and not a count: 3 means 8 stages and 4 means 12. Anything
        // above 4 gives 6, and testing that first keeps the array access in range.
        return s > 4.0f ? 6 : counts[static_cast<std::size_t>(s)];
    }
    void update() {
        set_if_finite(depth_.target, value(depth) / 100.0f);
        set_if_finite(feedback_.target, value(feedback) / 100.0f);
        // The centre stays in hertz and glides that way; depth is a fraction that scales the two
        // octaves.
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
// Chorus and flanger share one type, and only this flag tells them apart.
std::unique_ptr<PluginInstance> make_chorus(const PluginInfo& row) { return std::make_unique<ChorusFlanger>(row, false); }
std::unique_ptr<PluginInstance> make_flanger(const PluginInfo& row) { return std::make_unique<ChorusFlanger>(row, true); }
std::unique_ptr<PluginInstance> make_phaser(const PluginInfo& row) { return std::make_unique<Phaser>(row); }

}  // namespace wavelark::dsp::detail
