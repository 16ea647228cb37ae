// Harmonic processors: the dB-curve waveshaper, saturator, lo-fi and rectifier.

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "builtin.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/level.hpp"

namespace wavelark::dsp::detail {

namespace {

// Prepared processors store per-channel state; an unprepared one (no
// channels) leaves its buffers alone.

// An ordered transfer curve in dB: floor point, up to four points, 0 dB point.
struct Curve {
    // Both levels are in dB: a signal at level in leaves at level out.
    struct Point {
        float in;
        float out;
    };
    std::array<Point, 6> points{};
    std::size_t count = 0;

    // True when every stored point maps a level to itself within 1e-4 dB. The test is written as a
    // negated less-than so that a NaN point counts as a change and keeps the shaper running.
    bool identity() const {
        for (std::size_t i = 0; i < count; ++i)
            if (!(std::fabs(points[i].in - points[i].out) < 1e-4f)) return false;
        return true;
    }

    // Interpolates linearly in dB between the two points around the level, and beyond either end
    // keeps that end's offset, which is a slope of 1. Needs at least one point, since count - 1
    // would wrap at zero. With points -60 to -60, -20 to -10 and 0 to 0, a level of -40 gives -60
    // + 50 * 20 / 40 = -35.
    float map(float level) const {
        const Point& first = points[0];
        const Point& last = points[count - 1];
        if (level <= first.in) return level + (first.out - first.in);
        if (level >= last.in) return level + (last.out - last.in);
        for (std::size_t j = 1; j < count; ++j) {
            // The first point at or above the level ends the search, so the one before it lies
            // below the level and the pair brackets it.
            if (points[j].in >= level) {
                const Point& lo = points[j - 1];
                const Point& hi = points[j];
                // Two points at nearly the same input form a step. Taking the upper point's output
                // avoids a division by almost zero.
                if (hi.in - lo.in <= 1e-6f) return hi.out;
                return lo.out + (hi.out - lo.out) * (level - lo.in) / (hi.in - lo.in);
            }
        }
        // A NaN level fails every comparison above and ends here, so the result is NaN as well.
        return level + (last.out - last.in);
    }
};

// Distortion parameter layout: floor, dc, then per half: points, low, top,
// 1_in, 1_out .. 4_in, 4_out (11 values), positive half first.
constexpr std::size_t pos_base = 2;
// The positive half starts at 2 and holds 11 values, so the negative half starts at 13.
constexpr std::size_t neg_base = 13;

// Waveshaper with a separate curve for each polarity. Parameter changes rebuild the curves at
// once, without a glide, and process just reads them. When both curves are identities it returns
// before touching a sample, so the DC blocker does not run either.
class Distortion final : public Builtin {
public:
    // Building here gives both curves their two end points before map can be called.
    explicit Distortion(const PluginInfo& row) : Builtin(row) { rebuild(); }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        // The size of this vector doubles as the channel limit that process passes on.
        blockers_.assign(channel_limit(channels), DcBlocker{dc_blocker_coef(5.0f, rate_), 0.0f, 0.0f});
        rebuild();
    }

    void reset() override {
        for (DcBlocker& d : blockers_) d.reset();
    }

    void param_changed(std::string_view) override { rebuild(); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        if (bypass_) return;
        const Block b = block_of(buffers, blockers_.size(), frames);
        const bool dc = value(1) >= 0.5f;
        for (std::size_t c = 0; c < b.m; ++c) {
            float* x = buffers[c].data();
            DcBlocker& blocker = blockers_[c];
            for (std::size_t i = 0; i < b.n; ++i) {
                const float s = x[i];
                float v = 0.0f;
                // Zero has no finite level in dB, so tiny samples (below -240 dB) and non-finite
                // ones become 0. They still pass through the blocker below, which keeps its state
                // moving.
                if (std::isfinite(s) && std::fabs(s) >= 1e-12f) {
                    const float level = base::gain_to_db(std::fabs(s));
                    const float mapped = (s > 0.0f ? pos_ : neg_).map(level);
                    // The curve works on magnitude alone, so the sign is put back afterwards. The
                    // cap of 16 is about +24 dB and bounds what a steep curve can put out.
                    v = std::copysign(std::min(base::db_gain(mapped), 16.0f), s);
                }
                if (dc) v = blocker.step(v);
                x[i] = v;
            }
        }
    }

private:
    // Reads one half's parameters, starting at index base, into a curve sorted by input level. The
    // result has between 2 and 6 points, which is what the array holds.
    Curve build(std::size_t base) const {
        const float floor = value(0);
        const float k_raw = std::round(value(base));
        // The count is capped at 4 before the cast, and a NaN or negative count fails the
        // comparison and gives 0.
        const std::size_t k = k_raw > 0.0f ? static_cast<std::size_t>(std::min(k_raw, 4.0f)) : 0;
        Curve c;
        c.points[c.count++] = {floor, std::max(value(base + 1), -120.0f)};
        // Inputs are forced into the range from floor to 0 dB, so no user point can lie outside
        // the end points. For the positive half, point i = 1 reads its input from value 7 and its
        // output from value 8.
        for (std::size_t i = 0; i < k; ++i)
            c.points[c.count++] = {std::clamp(value(base + 3 + 2 * i), floor, 0.0f), value(base + 4 + 2 * i)};
        c.points[c.count++] = {0.0f, value(base + 2)};
        // Insertion sort: stable, and unlike std::stable_sort it never allocates
        // (set_param runs on the audio thread).
        for (std::size_t i = 1; i < c.count; ++i) {
            // The strict comparison leaves equal inputs in the order they were added. A point
            // clamped to the floor therefore stays behind the floor point and one clamped to 0 dB
            // stays ahead of the top point, so map still finds the two ends first and last.
            const Curve::Point p = c.points[i];
            std::size_t j = i;
            for (; j > 0 && c.points[j - 1].in > p.in; --j) c.points[j] = c.points[j - 1];
            c.points[j] = p;
        }
        return c;
    }

    void rebuild() {
        pos_ = build(pos_base);
        neg_ = build(neg_base);
        // One shared flag covers both polarities, so a change to either half alone turns
        // processing on.
        bypass_ = pos_.identity() && neg_.identity();
    }

    float rate_ = default_sample_rate;
    std::vector<DcBlocker> blockers_;
    Curve pos_;
    Curve neg_;
    bool bypass_ = true;
};

// Drives a biased tanh, then optionally removes DC, darkens the result and mixes it with the dry
// input. Drive, bias, mix and output glide; the tone coefficient jumps when its parameter changes.
class Saturator final : public Builtin {
public:
    explicit Saturator(const PluginInfo& row) : Builtin(row) {
        update();
        settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        const std::size_t n = channel_limit(channels);
        blockers_.assign(n, DcBlocker{dc_blocker_coef(10.0f, rate_), 0.0f, 0.0f});
        tone_.assign(n, 0.0f);
        const float coef = time_constant_coef(0.020f, rate_);
        for (ParamSmoother* s : smoothers()) s->coef = coef;
        // The tone coefficient depends on rate_, so this follows the rate change. Settling
        // afterwards makes the first block start at the targets instead of gliding to them.
        update();
        settle();
    }

    void reset() override {
        for (DcBlocker& d : blockers_) d.reset();
        std::fill(tone_.begin(), tone_.end(), 0.0f);
        settle();
    }

    void param_changed(std::string_view) override { update(); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, blockers_.size(), frames);
        const float c = tone_coef_;
        for (std::size_t i = 0; i < b.n; ++i) {
            // The smoothers step once per frame, outside the channel loop, so all channels get the
            // same values.
            const float d = drive_.step();
            const float bias = bias_.step();
            const float mix = mix_.step();
            const float out = output_.step();
            if (d != last_drive_ || bias != last_bias_) {  // only while gliding
                last_drive_ = d;
                last_bias_ = bias;
                // Subtracting tanh(bias) maps silence to 0, and k_ scales an input of 1 back to 1.
                // With drive 1 and bias 0, k_ is 1 / 0.762 = 1.313. The 0.001 floor limits k_ to
                // 1000 when the drive is very small.
                f_ = std::tanh(bias);
                k_ = 1.0f / std::max(std::tanh(d + bias) - f_, 0.001f);
            }
            const float f = f_;
            const float k = k_;
            for (std::size_t ch = 0; ch < b.m; ++ch) {
                const float x = finite_or_zero(buffers[ch][i]);
                float y = (std::tanh(d * x + bias) - f) * k;
                // A bias makes the curve lopsided, which shifts the mean of the output. Without
                // bias the curve is symmetric and the blocker is skipped.
                if (bias > 0.0f) y = blockers_[ch].step(y);
                if (c > 0.0f) {
                    float& s = tone_[ch];
                    // One-pole low-pass, equal to c * s + (1 - c) * y. A larger c gives a darker
                    // sound, and c = 0 means the filter is off.
                    s = flush_state((s - y) * c + y);
                    y = s;
                }
                buffers[ch][i] = (y * mix + x * (1.0f - mix)) * out;
            }
        }
    }

private:
    std::array<ParamSmoother*, 4> smoothers() { return {&drive_, &bias_, &mix_, &output_}; }

    void settle() {
        for (ParamSmoother* s : smoothers()) s->settle();
    }

    // Moves the targets only, and process glides towards them. A non-finite value is dropped and
    // the earlier target stays, because a NaN would remain in the smoother.
    void update() {
        const auto keep = [](ParamSmoother& s, float t) {
            if (std::isfinite(t)) s.target = t;
        };
        keep(drive_, db_to_gain(value(0)));
        // A bias of 100 percent becomes an offset of 0.5 inside the tanh.
        keep(bias_, value(1) / 100.0f * 0.5f);
        keep(mix_, value(3) / 100.0f);
        keep(output_, db_to_gain(value(4)));
        const float tone = value(2);
        // From 19999 Hz up the filter is switched off. At 48 kHz a tone of 1000 Hz gives
        // exp(-0.131) = 0.877.
        tone_coef_ = tone >= 19999.0f ? 0.0f : std::exp(-2.0f * std::numbers::pi_v<float> * tone / rate_);
    }

    float rate_ = default_sample_rate;
    std::vector<DcBlocker> blockers_;
    std::vector<float> tone_;
    ParamSmoother drive_, bias_, mix_, output_;
    float tone_coef_ = 0.0f;
    // tanh terms of the last drive and bias (NaN: not computed yet).
    float last_drive_ = std::numeric_limits<float>::quiet_NaN();
    float last_bias_ = std::numeric_limits<float>::quiet_NaN();
    float f_ = 0.0f;
    float k_ = 1.0f;
};

// Sample-and-hold with a coarse quantizer. held_ keeps each channel's last taken value, and one
// phase shared by the channels decides when all of them take a new one.
class LoFi final : public Builtin {
public:
    explicit LoFi(const PluginInfo& row) : Builtin(row) {
        update();
        mix_.settle();
        noise_amp_.settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        held_.assign(channel_limit(channels), 0.0f);
        mix_.coef = time_constant_coef(0.020f, rate_);
        noise_amp_.coef = mix_.coef;
        update();
        restart();
    }

    void reset() override {
        std::fill(held_.begin(), held_.end(), 0.0f);
        restart();
    }

    void param_changed(std::string_view) override { update(); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, held_.size(), frames);
        for (std::size_t i = 0; i < b.n; ++i) {
            const float mix = mix_.step();
            const float a = noise_amp_.step();
            // With a target rate of 12000 Hz at 48 kHz, dt_ is 0.25 and a new value is taken every
            // fourth frame.
            phase_ += dt_;
            const bool take = phase_ >= 1.0f;
            for (std::size_t c = 0; c < b.m; ++c) {
                const float x = finite_or_zero(buffers[c][i]);
                if (take) {
                    const float r = a > 0.0f ? noise_.uniform() * a : 0.0f;
                    // Noise is added before the rounding, so the held value is still a multiple of
                    // q_. At a depth of 3, q_ is 0.25 and an input of 0.3 without noise becomes
                    // 0.25.
                    held_[c] = std::round((x + r) / q_) * q_;
                }
                buffers[c][i] = held_[c] * mix + x * (1.0f - mix);
            }
            // Subtracting 1 instead of clearing keeps the fraction, so the average rate is right
            // even when the ratio is not whole. As dt_ is at most 1, one subtraction is enough.
            if (take) phase_ -= 1.0f;
        }
    }

private:
    void update() {
        const float mix = value(3) / 100.0f;
        if (std::isfinite(mix)) mix_.target = mix;
        const float n = value(2) / 100.0f;
        // Squaring gives finer control at low settings: 50 percent yields 0.025 and 100 percent
        // yields 0.1.
        const float amp = n * n * 0.1f;
        if (std::isfinite(amp)) noise_amp_.target = amp;
        q_ = std::exp2(1.0f - value(0));  // fractional depths give intermediate steps
        // A target rate above the processing rate is capped at one take per frame.
        dt_ = std::min(value(1) / rate_, 1.0f);
    }

    // Shared by prepare and reset. The noise generator is not reseeded, so its sequence carries
    // on.
    void restart() {
        phase_ = 1.0f;  // the first frame takes a new held value
        mix_.settle();
        noise_amp_.settle();
    }

    float rate_ = default_sample_rate;
    std::vector<float> held_;
    float phase_ = 1.0f;
    float q_ = 1.0f;
    float dt_ = 1.0f;
    Xorshift32 noise_{77u};
    ParamSmoother mix_{1.0f, 1.0f, 0.0f};
    ParamSmoother noise_amp_{0.0f, 0.0f, 0.0f};
};

// Full-wave or half-wave rectifier with a DC blocker on the wet path. The dry signal bypasses the
// blocker, and the output gain applies to both.
class Rectifier final : public Builtin {
public:
    explicit Rectifier(const PluginInfo& row) : Builtin(row) {
        update();
        mix_.settle();
        output_.settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        blockers_.assign(channel_limit(channels), DcBlocker{dc_blocker_coef(10.0f, rate_), 0.0f, 0.0f});
        mix_.coef = time_constant_coef(0.020f, rate_);
        output_.coef = mix_.coef;
        update();
        mix_.settle();
        output_.settle();
    }

    void reset() override {
        for (DcBlocker& d : blockers_) d.reset();
        mix_.settle();
        output_.settle();
    }

    void param_changed(std::string_view) override { update(); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, blockers_.size(), frames);
        // Any mode that does not round to 1, NaN included, selects half-wave.
        const bool full = std::round(value(0)) == 1.0f;
        for (std::size_t i = 0; i < b.n; ++i) {
            const float mix = mix_.step();
            const float out = output_.step();
            for (std::size_t c = 0; c < b.m; ++c) {
                const float x = finite_or_zero(buffers[c][i]);
                const float r = full ? std::fabs(x) : std::max(x, 0.0f);
                // A rectified signal has no negative part and so carries a large offset, which is
                // why this blocker runs in both modes.
                const float y = blockers_[c].step(r);
                buffers[c][i] = (y * mix + x * (1.0f - mix)) * out;
            }
        }
    }

private:
    void update() {
        const float mix = value(1) / 100.0f;
        if (std::isfinite(mix)) mix_.target = mix;
        const float out = db_to_gain(value(2));
        if (std::isfinite(out)) output_.target = out;
    }

    float rate_ = default_sample_rate;
    std::vector<DcBlocker> blockers_;
    ParamSmoother mix_, output_;
};

}  // namespace

std::unique_ptr<PluginInstance> make_distortion(const PluginInfo& row) { return std::make_unique<Distortion>(row); }
std::unique_ptr<PluginInstance> make_saturator(const PluginInfo& row) { return std::make_unique<Saturator>(row); }
std::unique_ptr<PluginInstance> make_lofi(const PluginInfo& row) { return std::make_unique<LoFi>(row); }
std::unique_ptr<PluginInstance> make_rectifier(const PluginInfo& row) { return std::make_unique<Rectifier>(row); }

}  // namespace wavelark::dsp::detail
