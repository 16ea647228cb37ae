// Realtime pitch shifter: two taps sweep a 50 ms window half a window apart
// and cross-fade; the dry signal is delayed to match and reported as latency.

#include <numbers>

#include "block_kernels.hpp"
#include "builtin.hpp"
#include "wavelark/dsp/delay_line.hpp"

namespace wavelark::dsp::detail {

namespace {

// One phase_ drives both taps for all the channels, so every channel is read at the same delays
// and the stereo image holds. update() moves targets, process() glides towards them, and reset()
// jumps to them.
class PitchShifter final : public Builtin {
public:
    enum : std::size_t { semitones, cents, mix };

    explicit PitchShifter(const PluginInfo& row) : Builtin(row) {
        update();
        pitch_.settle();
        mix_.settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        const float w = 0.05f * rate_;
        // process() divides by window_, so it must stay finite and above zero; a very low rate
        // still gets 16 samples.
        window_ = std::isfinite(w) ? std::max(w, 16.0f) : 16.0f;
        lines_.assign(channel_limit(channels), DelayLine::for_span(window_));
        pitch_.coef = time_constant_coef(0.03f, rate_);
        mix_.coef = time_constant_coef(0.02f, rate_);
        // Targets are refreshed before reset(), because reset() settles the smoothers onto
        // whatever targets they hold.
        update();
        reset();
    }

    void reset() override {
        for (DelayLine& l : lines_) l.clear();
        phase_ = 0.0f;
        pitch_.settle();
        mix_.settle();
    }

    void param_changed(std::string_view) override { update(); }

    // At 48 kHz window_ is 2400, so this reports 1201 frames. It depends on window_ alone, so it
    // changes with the sample rate and not with a parameter.
    std::uint32_t latency() const override { return static_cast<std::uint32_t>(std::round(0.5f * window_ + 1.0f)); }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, lines_.size(), frames);
        if (lines_.empty()) return;
        const float dry_delay = 0.5f * window_ + 2.0f;
        // A chunk at a time: the ratios, then the sweep (the recursive
        // step), then the cross-fade's sines, then the taps.
        constexpr std::size_t chunk = 64;
        float ratio[chunk], m[chunk], phases[chunk], s[chunk];
        for (std::size_t start = 0; start < b.n; start += chunk) {
            const std::size_t len = std::min(chunk, b.n - start);
            for (std::size_t i = 0; i < len; ++i) {
                // Semitones over 12 are octaves, which exp2s turns into a playback ratio in place:
                // 12 becomes 1, then 2.
                ratio[i] = pitch_.step() / 12.0f;
                m[i] = mix_.step();
            }
            block_kernels::exp2s(ratio, len);
            for (std::size_t i = 0; i < len; ++i) {
                // The phase moves by (1 - ratio) / window_, so at ratio 2 the delay shrinks by one
                // sample per sample and the tap reads at double speed. At ratio 1 it stands still.
                // Taking off the floor also wraps a negative phase upwards, -0.25 to 0.75.
                float p = phase_ + (1.0f - ratio[i]) / window_;
                p -= std::floor(p);
                // The phase feeds the next sample, so a non-finite value is replaced here or it
                // would persist.
                phases[i] = phase_ = std::isfinite(p) ? p : 0.0f;
                s[i] = std::numbers::pi_v<float> * phase_;
            }
            block_kernels::sines(s, len);
            for (std::size_t i = 0; i < len; ++i) {
                // Squared sine and its complement sum to 1. Each tap's delay jumps across the
                // window exactly where its gain is 0: da at phase 0, where ga is 0, and db at
                // phase 0.5, where ga is 1.
                const float ga = s[i] * s[i];
                const float gb = 1.0f - ga;
                const float ph = phases[i];
                const float da = window_ * ph + 2.0f;
                const float db = window_ * (ph < 0.5f ? ph + 0.5f : ph - 0.5f) + 2.0f;
                for (std::size_t c = 0; c < b.m; ++c) {
                    DelayLine& l = lines_[c];
                    float& io = buffers[c][start + i];
                    // The write comes before the three reads, and io is overwritten only after its
                    // input is stored.
                    l.write(finite_or_zero(io));
                    io = (l.read_linear(db) * gb + l.read_linear(da) * ga) * m[i] + l.read_linear(dry_delay) * (1.0f - m[i]);
                }
            }
        }
    }

private:
    // Cents add as hundredths of a semitone, so 7 and 50 give 7.5. A non-finite sum leaves the
    // previous target in place.
    void update() {
        const float p = value(semitones) + value(cents) / 100.0f;
        if (std::isfinite(p)) pitch_.target = p;
        const float m = value(mix) / 100.0f;
        if (std::isfinite(m)) mix_.target = m;
    }

    float rate_ = default_sample_rate;
    float window_ = 0.05f * default_sample_rate;
    std::vector<DelayLine> lines_;
    float phase_ = 0.0f;
    ParamSmoother pitch_, mix_;
};

}  // namespace

std::unique_ptr<PluginInstance> make_pitch_shifter(const PluginInfo& row) { return std::make_unique<PitchShifter>(row); }

}  // namespace wavelark::dsp::detail
