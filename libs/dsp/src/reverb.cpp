// Room and plate reverbs: one feedback delay network with a mode table. Per
// side a pre-delay and four all-pass diffusers feed eight lines, damped,
// scaled for the decay, mixed by an 8 x 8 Hadamard matrix and fed back; the
// odd lines' reads are modulated in four phases.

#include <array>
#include <numbers>

#include "builtin.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/dsp/biquad.hpp"
#include "wavelark/dsp/delay_line.hpp"

namespace wavelark::dsp::detail {

namespace {

// Times are in milliseconds, so one table serves every sample rate. line_ms is further scaled by
// the size parameter; diffuser_ms and depth_ms are not.
struct ReverbMode {
    std::array<float, 8> line_ms;
    std::array<float, 4> diffuser_ms;
    float depth_ms;
    float rate_hz;
};

// The unequal line times keep the echoes of the eight lines from piling up at one regular spacing.
constexpr ReverbMode room_mode{{23.13f, 27.71f, 31.87f, 36.29f, 41.33f, 45.67f, 51.09f, 56.93f},
                               {4.71f, 3.59f, 12.73f, 9.31f},
                               0.25f,
                               0.7f};
constexpr ReverbMode plate_mode{{13.71f, 17.93f, 21.07f, 24.73f, 28.31f, 32.89f, 36.13f, 40.31f},
                                {3.13f, 4.27f, 7.93f, 11.29f},
                                0.4f,
                                1.1f};

// Samples of a product, 0 when not finite or negative.
float nonneg(float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; }

// An all-pass diffuser of exact length.
struct Diffuser {
    // Its length is the delay in samples. It must not be empty when run() is called;
    // exact_length() gives at least 1.
    std::vector<float> ring;
    std::size_t pos = 0;

    float run(float x, float g) {
        // v is the value stored one ring length ago. With g = 0.5 an impulse of 1 comes out as
        // -0.5 at once, then as 0.75 and 0.375 one and two ring lengths later.
        const float v = ring[pos];
        const float w = x + g * v;
        ring[pos] = flush_state(w);
        if (++pos == ring.size()) pos = 0;
        return v - g * w;
    }
};

class Reverb final : public Builtin {
public:
    enum : std::size_t { mix, pre_delay, decay, size, damping, diffusion, width, low_cut };

    Reverb(const PluginInfo& row, const ReverbMode& mode) : Builtin(row), mode_(mode) {
        // Targets come first so that the smoothers settle on real values; update() then follows,
        // because the feedback gains read size_.current.
        update_targets();
        mix_.settle();
        size_.settle();
        pre_.settle();
        width_.settle();
        update();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        channels_ = channel_limit(channels);
        // Room for a quarter of a second: 12008 samples at 48 kHz.
        const std::size_t pre = base::trunc_to_unsigned<std::size_t>(0.25 * rate_) + 8;
        for (DelayLine& p : pre_lines_) p = DelayLine::with_length(pre);
        for (std::size_t k = 0; k < 4; ++k) {
            diffusers_[0][k].ring.assign(exact_length(mode_.diffuser_ms[k] * 0.001f * rate_), 0.0f);
            // The second side's diffusers are 7.1 % longer, so the two sides smear differently
            // even for equal input: 4.71 ms at 48 kHz is 226 samples against 242.
            diffusers_[1][k].ring.assign(exact_length(mode_.diffuser_ms[k] * 1.071f * 0.001f * rate_), 0.0f);
        }
        const float depth = nonneg(mode_.depth_ms * 0.001f * rate_);
        for (std::size_t l = 0; l < 8; ++l) {
            // 1.6 is the size factor at 100 %, so a change of size moves the read position and
            // does not reallocate the line.
            const auto n = base::trunc_to_unsigned<std::size_t>(mode_.line_ms[l] * 1.6f * 0.001f * rate_ + depth + 4.0f);
            lines_[l] = DelayLine::with_length(n + 4);
        }
        mix_.coef = time_constant_coef(0.03f, rate_);
        width_.coef = mix_.coef;
        size_.coef = time_constant_coef(0.2f, rate_);
        pre_.coef = time_constant_coef(0.1f, rate_);
        // update() needs the new rate_, and reset() needs the targets that update() sets.
        update();
        reset();
    }

    void reset() override {
        for (DelayLine& p : pre_lines_) p.clear();
        for (auto& side : diffusers_)
            for (Diffuser& d : side) {
                std::fill(d.ring.begin(), d.ring.end(), 0.0f);
                d.pos = 0;
            }
        for (DelayLine& l : lines_) l.clear();
        damp_state_.fill(0.0f);
        for (BiquadSection& s : low_cut_) s.clear();
        mix_.settle();
        size_.settle();
        pre_.settle();
        width_.settle();
        // Settling has just moved size_.current, and the gains depend on it.
        update_feedback_gains();
        phase_ = 0.0f;
    }

    void param_changed(std::string_view) override { update(); }

    std::uint32_t tail() const override {
        // Pre-delay, 1.3 decay times and a 0.1 s margin. With 20 ms and 2 s that is 2.72 s, about
        // 130560 frames at 48 kHz.
        const float t = (value(pre_delay) * 0.001f + 1.3f * value(decay) + 0.1f) * rate_;
        return base::trunc_to_unsigned<std::uint32_t>(static_cast<double>(t));
    }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, channels_, frames);
        if (b.m == 0) return;
        if (size_.gliding()) {
            // Size glides once per block: raising the coefficient to the frame count covers the
            // same distance as that many single steps. The gains are recomputed with it so that
            // the decay time holds while the lines change length.
            const double k = std::pow(static_cast<double>(size_.coef), static_cast<double>(std::min<std::size_t>(b.n, 0x7fffffff)));
            size_.current = glide_step(size_.current, size_.target, static_cast<float>(k));
            update_feedback_gains();
        }
        std::array<float, 8> base{};
        for (std::size_t l = 0; l < 8; ++l) base[l] = nonneg(mode_.line_ms[l] * size_.current * 0.001f * rate_);
        const float depth = nonneg(mode_.depth_ms * 0.001f * rate_);
        const float phase_step = mode_.rate_hz / rate_;
        const float g = value(diffusion) * 0.7f / 100.0f;
        const bool mono = b.m == 1;
        // 1 / sqrt(8), which makes the 8 x 8 matrix orthogonal. The mixing then preserves energy,
        // and the decay comes from gains_ and the damping alone.
        constexpr float q = 0.35355338f;
        for (std::size_t i = 0; i < b.n; ++i) {
            float in[2];
            in[0] = finite_or_zero(buffers[0][i]);
            in[1] = mono ? in[0] : finite_or_zero(buffers[1][i]);
            const float c = nonneg(pre_.step() * 0.001f * rate_);
            float d[2];
            for (std::size_t s = 0; s < 2; ++s) {
                DelayLine& p = pre_lines_[s];
                // Written even when the pre-delay is bypassed, so the line already holds the
                // recent past when the delay rises to one sample or more.
                p.write(in[s]);
                float x = c >= 1.0f ? p.read_linear(c) : in[s];
                for (Diffuser& f : diffusers_[s]) x = f.run(x, g);
                d[s] = x;
            }
            phase_ += phase_step;
            if (phase_ >= 1.0f) phase_ -= 1.0f;
            const float phi = 2.0f * std::numbers::pi_v<float> * phase_;
            const float sn = std::sin(phi);
            const float cs = std::cos(phi);
            const float mod[8] = {0.0f, sn, 0.0f, cs, 0.0f, -sn, 0.0f, -cs};
            float m[8];
            float y[8];
            for (std::size_t l = 0; l < 8; ++l) {
                // The offset 1 + mod lies between 0 and 2, so modulation lengthens the delay and
                // does not take it below base. Even lines sit at base + depth.
                m[l] = lines_[l].read_linear(base[l] + (1.0f + mod[l]) * depth);
                // One-pole low-pass in the loop: damp_ is the share of the old state that is kept,
                // so 0 passes the read unchanged. Highs lose level on every pass and die away
                // sooner than lows.
                float s = m[l] + (damp_state_[l] - m[l]) * damp_;
                damp_state_[l] = flush_state(s);
                y[l] = gains_[l] * damp_state_[l];
            }
            const float a0 = y[0] + y[1] + y[2] + y[3], a1 = y[0] - y[1] + y[2] - y[3];
            const float a2 = y[0] + y[1] - y[2] - y[3], a3 = y[0] - y[1] - y[2] + y[3];
            const float b0 = y[4] + y[5] + y[6] + y[7], b1 = y[4] - y[5] + y[6] - y[7];
            const float b2 = y[4] + y[5] - y[6] - y[7], b3 = y[4] - y[5] - y[6] + y[7];
            const float hl = 0.5f * d[0];
            const float hr = 0.5f * d[1];
            // All eight lines are read before any is written, so each write uses the same instant.
            // Even lines take the left input and odd lines the right.
            lines_[0].write(flush_state(hl + q * (a0 + b0)));
            lines_[1].write(flush_state(hr + q * (a1 + b1)));
            lines_[2].write(flush_state(hl + q * (a2 + b2)));
            lines_[3].write(flush_state(hr + q * (a3 + b3)));
            lines_[4].write(flush_state(hl + q * (a0 - b0)));
            lines_[5].write(flush_state(hr + q * (a1 - b1)));
            lines_[6].write(flush_state(hl + q * (a2 - b2)));
            lines_[7].write(flush_state(hr + q * (a3 - b3)));
            // The output is tapped from the raw reads, before damping and decay gain; even lines
            // make the left side and odd lines the right.
            const float left = low_cut_[0].run(0.4f * (m[0] - m[2] + m[4] - m[6]));
            const float right = low_cut_[1].run(0.4f * (m[1] - m[3] + m[5] - m[7]));
            const float w = width_.step();
            const float mx = mix_.step();
            const float mid = (left + right) / 2.0f;
            // Width scales the difference only: 0 makes both sides equal, 1 leaves them as they
            // are.
            const float side = (left - right) / 2.0f * w;
            if (mono) {
                // Mono takes mid, where width cancels out. Both smoothers have already stepped, so
                // the glides advance here too.
                buffers[0][i] = (1.0f - mx) * in[0] + mx * mid;
                continue;
            }
            for (std::size_t ch = 0; ch < b.m; ++ch) {
                // Only the first two channels feed the network. Further ones keep their own dry
                // signal and receive the left or right wet signal by even or odd index.
                const float dry = ch < 2 ? in[ch] : finite_or_zero(buffers[ch][i]);
                buffers[ch][i] = (ch % 2 == 0 ? mid + side : mid - side) * mx + dry * (1.0f - mx);
            }
        }
    }

private:
    static std::size_t exact_length(float samples) {
        return std::max<std::size_t>(1, base::trunc_to_unsigned<std::size_t>(static_cast<double>(samples)));
    }

    void update_targets() {
        // A non-finite value leaves the last good target standing.
        const auto keep = [](ParamSmoother& p, float v) {
            if (std::isfinite(v)) p.target = v;
        };
        keep(mix_, value(mix) / 100.0f);
        keep(pre_, value(pre_delay));
        // 0 to 100 % maps to 0.35 to 1.6 times the table's line lengths.
        keep(size_, 0.35f + 1.25f * value(size) / 100.0f);
        keep(width_, value(width) / 100.0f);
    }

    void update() {
        update_targets();
        const BiquadCoeffs hp = design_biquad(FilterKind::HighPass, value(low_cut), 0.70710677f, 0.0f, rate_);
        // Only the coefficients are replaced; the filters keep their state, so a parameter change
        // does not restart them.
        for (BiquadSection& s : low_cut_) s.c = hp;
        // The damping value is a cutoff in Hz: 5000 at 48 kHz gives about 0.52, and a higher
        // cutoff gives a smaller factor and a brighter tail.
        damp_ = std::exp(-2.0f * std::numbers::pi_v<float> * value(damping) / rate_);
        update_feedback_gains();
    }

    // Each gain makes its line lose 60 dB over the decay time whatever its length. A 50 ms line
    // with a 1 s decay gets 10^-0.15, about 0.708, and 20 passes multiply to 0.001. The floor on t
    // avoids dividing by zero, and the 0.9999 cap keeps the loop gain below 1.
    void update_feedback_gains() {
        const float t = std::max(value(decay), 0.05f);
        for (std::size_t l = 0; l < 8; ++l)
            gains_[l] = std::min(std::pow(10.0f, -3.0f * mode_.line_ms[l] * size_.current * 0.001f / t), 0.9999f);
    }

    // A reference, so the table must outlive the processor; the two factories pass namespace-scope
    // constants.
    const ReverbMode& mode_;
    float rate_ = default_sample_rate;
    std::size_t channels_ = 0;
    std::array<DelayLine, 2> pre_lines_;
    std::array<std::array<Diffuser, 4>, 2> diffusers_;
    std::array<DelayLine, 8> lines_;
    std::array<float, 8> damp_state_{};
    std::array<float, 8> gains_{};
    std::array<BiquadSection, 2> low_cut_{};
    float damp_ = 0.0f;
    ParamSmoother mix_, size_, pre_, width_;
    float phase_ = 0.0f;
};

}  // namespace

std::unique_ptr<PluginInstance> make_room_reverb(const PluginInfo& row) { return std::make_unique<Reverb>(row, room_mode); }
std::unique_ptr<PluginInstance> make_plate_reverb(const PluginInfo& row) { return std::make_unique<Reverb>(row, plate_mode); }

}  // namespace wavelark::dsp::detail
