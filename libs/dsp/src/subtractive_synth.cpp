// The subtractive synth: 16 voices of two polyBLEP oscillators into a
// trapezoidal state-variable low-pass with its own envelope, an amplitude
// envelope, glide and velocity sensitivity; one mono signal on every output.

#include <numbers>

#include "synth.hpp"
#include "waveforms.hpp"

namespace wavelark::dsp::detail {

namespace {

constexpr std::size_t synth_voice_count = 16;

namespace synth_param {
enum : std::size_t {
    Osc1Wave, Osc2Wave, Osc2Semitones, Osc2Detune, OscMix, Cutoff, Resonance, FilterEnvAmount,
    AmpAttack, AmpDecay, AmpSustain, AmpRelease, FilterAttack, FilterDecay, FilterSustain, FilterRelease,
    Glide, Velocity, Level
};
}

enum Wave : int { Saw = 0, Square = 1, Sine = 2, Triangle = 3 };

// One note's state. The amplitude stage alone decides whether the voice is in use; the filter
// envelope can finish earlier or later without effect on that. The phases run from 0 up to but not
// including 1.
struct SynthVoice {
    float ic1 = 0.0f, ic2 = 0.0f;
    float amp = 0.0f;
    EnvelopeStage amp_stage = EnvelopeStage::Idle;
    float filt = 0.0f;
    EnvelopeStage filt_stage = EnvelopeStage::Idle;
    float velocity = 0.0f;
    float freq = 440.0f, target = 440.0f;
    float phase1 = 0.0f, phase2 = 0.0f;
    std::uint8_t key = 0;
    bool held = false;
};

Wave wave_of(float v) {
    // Any value that rounds to none of the listed waves, NaN included, falls back to Saw.
    const float r = std::round(v);
    if (r == 1.0f) return Square;
    if (r == 2.0f) return Sine;
    if (r == 3.0f) return Triangle;
    return Saw;
}

// One subtraction is enough because callers add less than 1 to a phase below 1.
float wrap(float p) { return p >= 1.0f ? p - 1.0f : p; }

// One oscillator sample, then the phase advances.
float poly_blep_oscillator(float& phase, Wave wave, float increment) {
    // Keeping the step under half a cycle leaves room for the edge corrections; a non-finite step
    // becomes 0 and holds the phase.
    const float dt = std::isfinite(increment) ? std::clamp(increment, 0.0f, 0.49f) : 0.0f;
    const float p = phase;
    float out = 0.0f;
    switch (wave) {
        case Sine: out = std::sin(2.0f * std::numbers::pi_v<float> * p); break;
        case Saw: out = (2.0f * p - 1.0f) - (dt > 0.0f ? blep(p, dt) : 0.0f); break;
        case Square:
            out = p < 0.5f ? 1.0f : -1.0f;
            // A square has two jumps per cycle, up at phase 0 and down at 0.5. The second
            // correction is therefore read half a cycle on and subtracted.
            if (dt > 0.0f) out += blep(p, dt) - blep(wrap(p + 0.5f), dt);
            break;
        // The quarter-cycle offset makes the triangle start at 0 and rise like the sine: phase 0
        // gives 0, 0.25 gives 1 and 0.75 gives -1. It has no jumps, so it takes no edge
        // correction.
        case Triangle: out = 1.0f - 4.0f * std::fabs(wrap(p + 0.25f) - 0.5f); break;
    }
    phase = wrap(p + dt);
    return out;
}

class SubtractiveSynth final : public Instrument {
public:
    explicit SubtractiveSynth(const PluginInfo& row) : Instrument(row) {
        update();
        level_.settle();
        cutoff_.settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        prepare_common(sample_rate, channels);
        // The cutoff smoother borrows the level smoother's coefficient, so this must follow
        // prepare_common(), and both parameters then glide at the same speed.
        cutoff_.coef = level_.coef;
        update();
        reset();
    }
    void reset() override {
        for (SynthVoice& v : voices_) v = SynthVoice{};
        queue_.clear();
        played_ = false;
        last_freq_ = 0.0f;
        level_.settle();
        cutoff_.settle();
    }
    void param_changed(std::string_view) override { update(); }
    // Only the amplitude release counts, since a voice falls silent with it: 300 ms at 48000 gives
    // 14400 samples.
    std::uint32_t tail() const override {
        const double n = double(value(synth_param::AmpRelease)) * 0.001 * double(rate_);
        if (!std::isfinite(n) || !(n > 0.0)) return 0;
        return n >= 4294967295.0 ? 0xffffffffu : static_cast<std::uint32_t>(n);
    }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block blk = block_of(buffers, channels_, frames);
        // Values set between blocks act from the next block on.
        const Wave w1 = wave_of(value(synth_param::Osc1Wave)), w2 = wave_of(value(synth_param::Osc2Wave));
        const float ratio2 = std::exp2((value(synth_param::Osc2Semitones) + value(synth_param::Osc2Detune) / 100.0f) / 12.0f);
        const float mix = value(synth_param::OscMix) / 100.0f;
        // Damping of the filter: resonance 0 gives 2 and 100 gives 0.05. It stays above zero over
        // that range, so the filter rings but does not oscillate on its own.
        const float k = 2.0f - 1.95f * value(synth_param::Resonance) / 100.0f;
        // The envelope's reach in octaves: an amount of 50 gives 3, so a full envelope multiplies
        // the cutoff by 8.
        const float range = value(synth_param::FilterEnvAmount) / 100.0f * 6.0f;
        // The tangent below grows without bound at half the sample rate, so the cutoff stops short
        // of it: 21600 Hz at 48000.
        const float fmax = 0.45f * rate_;
        run_block(
            blk.n, [&](const NoteEvent& ev) { handle(ev); },
            [&](std::size_t s) {
                // Stepped once per sample, outside the voice loop, so smoothing runs at the same
                // speed for any number of voices.
                const float fc0 = cutoff_.step();
                float sum = 0.0f;
                for (SynthVoice& v : voices_) {
                    if (v.amp_stage == EnvelopeStage::Idle) continue;
                    // The distance to the target shrinks by the factor glide_ on every sample;
                    // without glide the pitch jumps at once.
                    v.freq = glide_ > 0.0f ? v.target + glide_ * (v.freq - v.target) : v.target;
                    const float amp = advance_envelope(v.amp, v.amp_stage, amp_rates_);
                    const float fenv = advance_envelope(v.filt, v.filt_stage, filter_rates_);
                    const float o1 = poly_blep_oscillator(v.phase1, w1, v.freq / rate_);
                    const float o2 = poly_blep_oscillator(v.phase2, w2, v.freq * ratio2 / rate_);
                    const float x = o1 * (1.0f - mix) + o2 * mix;
                    const float fc = std::min(fmax, std::max(20.0f, fc0 * std::exp2(fenv * range)));
                    const float g = std::tan(std::numbers::pi_v<float> * fc / rate_);
                    const float a1 = 1.0f / (1.0f + g * (g + k));
                    const float a2 = g * a1;
                    const float a3 = g * a2;
                    // Solves the filter's feedback for this sample directly, without a one-sample
                    // delay. The band and low values both need the old ic1 and ic2, so the states
                    // are updated only afterwards.
                    const float d = x - v.ic2;
                    const float band = a1 * v.ic1 + a2 * d;
                    const float low = v.ic2 + a2 * v.ic1 + a3 * d;
                    float y = 0.0f;
                    // A NaN or infinity left in the states would spoil every later sample of the
                    // voice. Clearing them costs one silent sample and lets the note recover.
                    if (!std::isfinite(low)) {
                        v.ic1 = v.ic2 = 0.0f;
                    } else {
                        v.ic1 = flush_state(2.0f * band - v.ic1);
                        v.ic2 = flush_state(2.0f * low - v.ic2);
                        y = low;
                    }
                    sum += amp * y * v.velocity;
                }
                sum *= 0.3f;
                sum *= level_.step();
                write_all(buffers, blk.m, s, sum);
            });
    }

private:
    // Refreshes the values kept between blocks. Waves, tuning, mix, resonance and envelope amount
    // are not kept here; process() reads them at the start of each block.
    void update() {
        amp_rates_ = AdsrRates::from(value(synth_param::AmpAttack), value(synth_param::AmpDecay), value(synth_param::AmpSustain), value(synth_param::AmpRelease), rate_);
        filter_rates_ =
            AdsrRates::from(value(synth_param::FilterAttack), value(synth_param::FilterDecay), value(synth_param::FilterSustain), value(synth_param::FilterRelease), rate_);
        const float g = value(synth_param::Glide);
        glide_ = 0.0f;
        if (g >= 0.5f) {
            // The time constant is a third of the glide time: 300 ms at 48000 gives t = 4800
            // samples, so after the full 300 ms about 5 % of the distance is left.
            const float t = rate_ * (g / 3.0f) * 0.001f;
            glide_ = (std::isfinite(t) && t >= 0.001f) ? std::exp(-1.0f / t) : 0.0f;
        }
        level_.target = db_to_gain(value(synth_param::Level));
        // A non-finite cutoff is ignored and the previous target stays.
        if (std::isfinite(value(synth_param::Cutoff))) cutoff_.target = value(synth_param::Cutoff);
    }

    // Both envelopes are released together; one that is already idle is left so, as Release would
    // restart it.
    static void release(SynthVoice& v) {
        v.held = false;
        if (v.amp_stage != EnvelopeStage::Idle) v.amp_stage = EnvelopeStage::Release;
        if (v.filt_stage != EnvelopeStage::Idle) v.filt_stage = EnvelopeStage::Release;
    }

    void handle(const NoteEvent& ev) {
        if (release_for_event(ev, voices_, &release)) return;
        const float f = 440.0f * std::exp2((float(std::min<std::uint8_t>(ev.key, 127)) - 69.0f) / 12.0f);
        std::size_t pick = synth_voice_count;
        // Voices are chosen in three steps: one already sounding this key, even if it is in
        // release, then an idle one, then a stolen one. Each search runs only if pick is still
        // unset.
        for (std::size_t i = 0; i < synth_voice_count && pick == synth_voice_count; ++i)
            if (voices_[i].amp_stage != EnvelopeStage::Idle && voices_[i].key == ev.key) pick = i;
        for (std::size_t i = 0; i < synth_voice_count && pick == synth_voice_count; ++i)
            if (voices_[i].amp_stage == EnvelopeStage::Idle) pick = i;
        if (pick == synth_voice_count)
            pick = steal_voice(voices_, [](const SynthVoice& v) { return v.held; }, [](const SynthVoice& v) { return v.amp; });
        SynthVoice& v = voices_[pick];
        const float s = value(synth_param::Velocity) / 100.0f;
        // With Velocity at 50, a note of velocity 64 gets about 0.252 + 0.5 = 0.752; at 0 every
        // note plays at full gain.
        v.velocity = s * float(std::min<std::uint8_t>(ev.velocity, 127)) / 127.0f + (1.0f - s);
        // Glide starts from the last note's pitch, even if that note has ended. The first note
        // after a reset has none to start from and begins at its own pitch.
        const float start = (glide_ > 0.0f && played_) ? last_freq_ : f;
        v.key = ev.key;
        v.target = f;
        // Only an idle voice starts afresh. One that is still sounding keeps its phases, filter
        // states and envelope levels, as resetting them would click; with glide on, it also slides
        // from its current pitch.
        if (v.amp_stage == EnvelopeStage::Idle) {
            v.freq = start;
            v.phase1 = 0.0f;
            // The second oscillator starts at another point of its cycle, so two equal waves do
            // not begin exactly in step.
            v.phase2 = 0.37f;
            v.ic1 = v.ic2 = 0.0f;
        } else if (glide_ == 0.0f) {
            v.freq = f;
        }
        v.amp_stage = EnvelopeStage::Attack;
        v.filt_stage = EnvelopeStage::Attack;
        v.held = true;
        played_ = true;
        // Stores the note's final pitch, not where a glide has got to, so the next glide to a
        // fresh voice starts from the key that was played.
        last_freq_ = f;
    }

    AdsrRates amp_rates_;
    AdsrRates filter_rates_;
    // Share of the pitch distance kept per sample; 0 means glide is off.
    float glide_ = 0.0f;
    ParamSmoother cutoff_;
    bool played_ = false;
    float last_freq_ = 0.0f;
    std::array<SynthVoice, synth_voice_count> voices_{};
};

}  // namespace

std::unique_ptr<PluginInstance> make_subtractive_synth(const PluginInfo& row) {
    return std::make_unique<SubtractiveSynth>(row);
}

}  // namespace wavelark::dsp::detail
