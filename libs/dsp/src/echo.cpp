// The stereo echo (two laws, bounce, an eight-band echo equaliser) and the
// time shift (a pure delay that cross-fades over 256 samples on a change).

#include <array>

#include "builtin.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/level.hpp"
#include "wavelark/dsp/biquad.hpp"
#include "wavelark/dsp/delay_line.hpp"

namespace wavelark::dsp::detail {

namespace {

// What enters an echo line: at most ±4, never non-finite or denormal-small.
float line_value(float v) { return std::isfinite(v) ? flush_state(std::clamp(v, -4.0f, 4.0f)) : 0.0f; }

// Each sample runs in two passes over the channels: first every tap is read, then every line is
// written. With bounce on, each line is fed by the other side's echo, so both echoes must exist
// before either write.
class Echo final : public Builtin {
public:
    enum : std::size_t {
        // These are parameter indexes. update() reaches the right side as time_l + c, feedback_l +
        // c and so on, so each left/right pair must stay adjacent. eq_1 stands for eight
        // consecutive slots, which puts invert_l at 17.
        time_l, time_r, feedback_l, feedback_r, level_l, level_r, dry_l, dry_r, bounce, eq_1,
        invert_l = eq_1 + 8, invert_r, law,
    };

    // No sides exist yet, so this update() settles only the polarity, the law and the equaliser
    // flag; prepare() calls it again once there are sides to fill.
    explicit Echo(const PluginInfo& row) : Builtin(row) { update(); }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        // Clearing first makes every side start from its defaults rather than keep state from an
        // earlier prepare().
        side_.clear();
        side_.resize(std::min<std::size_t>(channels, 2));
        const float slow = time_constant_coef(0.12f, rate_);
        const float fast = time_constant_coef(0.02f, rate_);
        for (Side& s : side_) {
            s.line = DelayLine::for_span(5.0 * rate_);
            s.delay.coef = slow;
            s.feedback.coef = s.level.coef = s.dry.coef = fast;
        }
        // The targets have to be set before reset() settles the smoothers on them; in the other
        // order playback would begin with a glide.
        update();
        reset();
    }

    void reset() override {
        for (Side& s : side_) {
            s.line.clear();
            for (BiquadSection& q : s.eq) q.clear();
            s.delay.settle();
            s.feedback.settle();
            s.level.settle();
            s.dry.settle();
        }
    }

    void param_changed(std::string_view) override { update(); }

    // Counts the passes until the feedback has fallen by 60 dB, plus one, times the longer delay.
    // At 50% feedback (-6.02 dB) that is about 10.97 passes, so 500 ms at 48 kHz gives roughly
    // 263,000 samples. The 500 limit takes over near full feedback, where 0.99 would need about
    // 687.
    std::uint32_t tail() const override {
        const float g = std::clamp(std::max(value(feedback_l), value(feedback_r)) / 100.0f, 0.0f, 0.99f);
        const float n = g < 0.001f ? 1.0f : 1.0f + std::min(-60.0f / base::gain_to_db(g), 500.0f);
        const float t = std::max(value(time_l), value(time_r)) * 0.001f * rate_ * n;
        return base::trunc_to_unsigned<std::uint32_t>(static_cast<double>(t));
    }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, side_.size(), frames);
        if (b.m == 0) return;
        const bool bounced = value(bounce) >= 0.5f && b.m == 2;
        float e[2] = {};
        float f[2] = {};
        float lv[2] = {};
        for (std::size_t i = 0; i < b.n; ++i) {
            if (!audition_) {
                for (std::size_t c = 0; c < b.m; ++c) {
                    Side& s = side_[c];
                    const float d = s.delay.step();
                    // The current sample is not in the line until the second pass, so a delay
                    // below one sample takes the input directly.
                    e[c] = echo_of(s, d < 1.0f ? finite_or_zero(buffers[c][i]) : s.line.read_linear(d));
                }
                for (std::size_t c = 0; c < b.m; ++c) {
                    Side& s = side_[c];
                    const float x = finite_or_zero(buffers[c][i]);
                    const float source = bounced ? e[1 - c] : e[c];
                    // The line holds input plus feedback, limited on entry so that the loop cannot
                    // grow without bound. Level and polarity act only on the output and never
                    // change what recirculates.
                    s.line.write(line_value(x + s.feedback.step() * source));
                    const float dry = s.dry.step();
                    buffers[c][i] = dry * x + polarity_[c] * s.level.step() * e[c];
                }
            } else {
                // In this law the level scales the input on its way into the line, and the
                // feedback gain scales both the recirculated and the heard echo. With level and
                // feedback at 0.5 and a flat equaliser, the first two repeats are 0.25 and 0.125
                // of the input, against 0.5 and 0.25 in the other law.
                for (std::size_t c = 0; c < b.m; ++c) {
                    Side& s = side_[c];
                    const float d = s.delay.step();
                    const float fb = s.feedback.step();
                    // Kept for the second pass, because a second step() in the same sample would
                    // advance the smoother twice.
                    lv[c] = s.level.step();
                    e[c] = echo_of(s, d < 1.0f ? lv[c] * finite_or_zero(buffers[c][i]) : s.line.read_linear(d));
                    f[c] = fb * e[c];
                }
                for (std::size_t c = 0; c < b.m; ++c) {
                    Side& s = side_[c];
                    const float x = finite_or_zero(buffers[c][i]);
                    s.line.write(line_value(lv[c] * x + (bounced ? f[1 - c] : f[c])));
                    buffers[c][i] = s.dry.step() * x + polarity_[c] * f[c];
                }
            }
        }
    }

private:
    struct Side {
        DelayLine line;
        std::array<BiquadSection, 7> eq{};
        float broadband = 1.0f;
        ParamSmoother delay{0.0f, 0.0f, 0.0f};
        ParamSmoother feedback{0.0f, 0.0f, 0.0f};
        ParamSmoother level{0.0f, 0.0f, 0.0f};
        ParamSmoother dry{1.0f, 1.0f, 0.0f};
    };

    // This sits inside the feedback loop, so the equaliser colours every repeat once more. The
    // broadband gain applies even when the shelves are skipped.
    float echo_of(Side& s, float tap) const {
        float v = s.broadband * tap;
        if (eq_active_)
            for (BiquadSection& q : s.eq) v = q.run(v);
        return v;
    }

    void update() {
        for (std::size_t c = 0; c < side_.size(); ++c) {
            Side& s = side_[c];
            const float d = value(time_l + c) * 0.001f * rate_;
            s.delay.target = std::isfinite(d) && d > 0.0f ? d : 0.0f;
            // A non-finite value leaves the previous target standing, whereas a non-finite delay
            // above becomes 0.
            const auto keep = [](ParamSmoother& p, float v) {
                if (std::isfinite(v)) p.target = v;
            };
            keep(s.feedback, value(feedback_l + c) / 100.0f);
            keep(s.level, value(level_l + c) / 100.0f);
            keep(s.dry, value(dry_l + c) / 100.0f);
        }
        static constexpr float centres[] = {141.42136f, 282.8427f, 565.6854f, 1131.3708f,
                                            2262.7417f, 4525.4834f, 9050.967f};
        // The first band's gain applies to the whole spectrum, and each shelf then adds the
        // difference to the next band from its corner upward. Gains of 3, 5, 5... dB become +3
        // broadband, one +2 shelf and six flat ones.
        const float broadband = base::db_gain(value(eq_1));
        eq_active_ = false;
        for (std::size_t k = 0; k < 7; ++k) {
            const float step = value(eq_1 + k + 1) - value(eq_1 + k);
            // Eight equal gains leave no step to filter, so the broadband gain alone does the
            // work.
            eq_active_ = eq_active_ || std::fabs(step) > 0.01f;
            // The corner is held below half the sample rate: at 16 kHz the top one moves from
            // 9050.967 to 7200 Hz.
            const BiquadCoeffs q =
                design_biquad(FilterKind::HighShelf, std::min(0.45f * rate_, centres[k]), 0.70710677f, step, rate_);
            for (Side& s : side_) s.eq[k].c = q;
        }
        for (Side& s : side_) s.broadband = broadband;
        polarity_[0] = value(invert_l) >= 0.5f ? -1.0f : 1.0f;
        polarity_[1] = value(invert_r) >= 0.5f ? -1.0f : 1.0f;
        audition_ = std::round(value(law)) == 1.0f;
    }

    float rate_ = default_sample_rate;
    std::vector<Side> side_;
    bool eq_active_ = false;
    float polarity_[2] = {1.0f, 1.0f};
    bool audition_ = false;
};

// A pure delay of up to a second plus 10,000 samples.
class TimeShift final : public Builtin {
public:
    enum : std::size_t { delay_ms, delay_samples };
    static constexpr std::uint32_t fade = 256;

    // With no lines allocated delay() returns 0, so the real delay is first taken up by the
    // reset() in prepare().
    explicit TimeShift(const PluginInfo& row) : Builtin(row) { current_ = target_ = delay(); }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        lines_.assign(channel_limit(channels), DelayLine::for_span(static_cast<double>(rate_) + 10000.0));
        // Must follow the allocation, since delay() caps its result by the line's size.
        reset();
    }

    // Jumps straight to the set delay without a fade, as the cleared lines hold nothing to fade
    // from.
    void reset() override {
        for (DelayLine& l : lines_) l.clear();
        current_ = target_ = delay();
        fading_ = 0;
    }

    void param_changed(std::string_view) override {
        // Compared in whole samples, so a parameter move that rounds to the same delay starts no
        // fade.
        const std::uint64_t n = delay();
        if (n != target_) {
            if (fading_ == 0) fading_ = fade;
            target_ = n;
        }
    }

    std::uint32_t tail() const override { return static_cast<std::uint32_t>(std::min<std::uint64_t>(target_, 0xffffffffu)); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, lines_.size(), frames);
        // With no channel to process the fade still counts down over the block's frames.
        const std::size_t n = b.m == 0 ? frames : b.n;
        std::size_t i = 0;
        while (fading_ > 0 && i < n) {
            // The new tap's weight climbs from 0 at a count of 256 to 255/256 at a count of 1;
            // after that the old delay is dropped.
            const float m = 1.0f - static_cast<float>(fading_) / static_cast<float>(fade);
            for (std::size_t c = 0; c < b.m; ++c) {
                DelayLine& l = lines_[c];
                l.write(finite_or_zero(buffers[c][i]));
                // The current sample has just been written, hence the + 1: a delay of 0 gives back
                // the input itself.
                buffers[c][i] = l.back(target_ + 1) * m + l.back(current_ + 1) * (1.0f - m);
            }
            if (--fading_ == 0) current_ = target_;
            ++i;
        }
        // Whatever remains of the block after the fade needs a single tap, so it runs channel by
        // channel.
        if (i >= b.n) return;
        for (std::size_t c = 0; c < b.m; ++c) {
            DelayLine& l = lines_[c];
            float* x = buffers[c].data();
            for (std::size_t k = i; k < b.n; ++k) {
                l.write(finite_or_zero(x[k]));
                x[k] = l.back(target_ + 1);
            }
        }
    }

private:
    // Adds both parameters and rounds once: 10 ms at 48 kHz plus 20 samples gives 500. The cap
    // keeps the fade's and the plain loop's reads inside the line.
    std::uint64_t delay() const {
        const float s = value(delay_ms) * 0.001f * rate_;
        const float total = std::max(value(delay_samples), 0.0f) + (std::isfinite(s) && s > 0.0f ? s : 0.0f);
        const auto d = base::trunc_to_unsigned<std::uint64_t>(std::round(static_cast<double>(total)));
        const std::uint64_t cap = lines_.empty() ? 0 : lines_[0].size() - 5;
        return std::min(d, cap);
    }

    float rate_ = default_sample_rate;
    std::vector<DelayLine> lines_;
    // Equal to target_ whenever no fade is running; during one it is the delay being left.
    std::uint64_t current_ = 0;
    std::uint64_t target_ = 0;
    std::uint32_t fading_ = 0;
};

}  // namespace

std::unique_ptr<PluginInstance> make_echo(const PluginInfo& row) { return std::make_unique<Echo>(row); }
std::unique_ptr<PluginInstance> make_time_shift(const PluginInfo& row) { return std::make_unique<TimeShift>(row); }

}  // namespace wavelark::dsp::detail
