// The sampler: one shared sample played at key pitches by 32 voices, with
// key and velocity ranges, an ADSR envelope, gate or one-shot play, a start
// offset and forward or ping-pong loops. The sample is only read here.

#include "synth.hpp"
#include "wavelark/dsp/delay_line.hpp"

namespace wavelark::dsp::detail {

namespace {

constexpr std::size_t sampler_voice_count = 32;

namespace sampler_param {
enum : std::size_t {
    RootNote, Transpose, FineTune, KeyTrack, KeyLow, KeyHigh, VelLow, VelHigh, Velocity,
    Attack, Decay, Sustain, Release, PlayMode, Start, LoopMode, LoopStart, LoopEnd, Level
};
}

enum : std::uint8_t { LoopOff = 0, LoopForward = 1, LoopPingPong = 2 };

// One playing note. A default-built voice is idle, so assigning SamplerVoice{} is how a voice is
// freed. The step is in source frames per output sample and stays positive; the direction of
// travel is kept in forward.
struct SamplerVoice {
    double position = 0.0;
    double step = 1.0;
    float level = 0.0f;
    EnvelopeStage stage = EnvelopeStage::Idle;
    float gain = 0.0f;
    std::uint8_t key = 0;
    bool held = false;
    bool forward = true;
    bool looping = false;
};

// Rounded half away from zero into 0..255 (NaN gives 0).
std::uint8_t round_u8(float v) {
    const float r = std::round(v);
    return r > 0.0f ? static_cast<std::uint8_t>(std::min(r, 255.0f)) : 0;
}

// Percent to 0..1. NaN fails the comparison and gives 0.
double fraction(float percent) {
    const double f = double(percent) / 100.0;
    return f > 0.0 ? std::min(f, 1.0) : 0.0;
}

// The shared cubic read on a sample channel; samples beyond it count as 0.
float interpolate(std::span<const float> data, double position) {
    const std::size_t i = position > 0.0 ? static_cast<std::size_t>(position) : 0;
    const float t = static_cast<float>(position - double(i));
    auto at = [&](std::size_t k) { return k < data.size() ? data[k] : 0.0f; };
    const float x0 = at(i);
    // Whole positions return the stored sample untouched, so a note with a step of exactly 1 that
    // starts on a whole frame reproduces the data exactly.
    if (t == 0.0f) return x0;
    return catmull_rom(at(i == 0 ? 0 : i - 1), x0, at(i + 1), at(i + 2), t);
}

class Sampler final : public Instrument {
public:
    explicit Sampler(const PluginInfo& row) : Instrument(row) {
        update();
        level_.settle();
    }

    // The order matters: update() derives envelope rates from rate_, and reset() then settles the
    // level on the target that update() has just set.
    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        prepare_common(sample_rate, channels);
        update();
        reset();
    }
    void reset() override {
        for (SamplerVoice& v : voices_) v = SamplerVoice{};
        queue_.clear();
        level_.settle();
    }
    void param_changed(std::string_view) override { update(); }
    // Voices are cleared first because their positions are counted in frames of the old sample.
    // Without a usable rate in the new one, the output rate stands in, so the sample plays one
    // frame per output sample at its root key.
    void set_sample(std::shared_ptr<const SampleSource> sample) override {
        for (SamplerVoice& v : voices_) v = SamplerVoice{};
        sample_ = std::move(sample);
        frames_ = 0;
        sample_rate_ = rate_;
        if (sample_) {
            // A sample with no channels counts as zero frames, which makes handle() refuse every
            // note.
            frames_ = sample_->channels() > 0 ? sample_->frames() : 0;
            const float r = sample_->sample_rate();
            if (std::isfinite(r) && r > 0.0f) sample_rate_ = std::min(r, 1536000.0f);
        }
    }
    // Release time plus, in one-shot mode, the sample's length in output samples. With a release
    // of 200 ms at 48000 and a one-shot of 44100 frames at 44100, that is 9600 + 48000 = 57600.
    std::uint32_t tail() const override {
        double r = double(value(sampler_param::Release)) * 0.001 * double(rate_);
        if (!std::isfinite(r) || r < 0.0) r = 0.0;
        const double o = one_shot_ ? double(frames_) * double(rate_) / double(sample_rate_) : 0.0;
        const double t = r + o;
        if (!(t > 0.0)) return 0;
        return t >= 1e9 ? 1000000000u : static_cast<std::uint32_t>(t);
    }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block blk = block_of(buffers, channels_, frames);
        // Voices add into the buffers, so these must start at zero; this also gives silence when
        // no sample is set.
        for (std::size_t c = 0; c < blk.m; ++c) std::fill_n(buffers[c].begin(), blk.n, 0.0f);
        // The source channel each output reads: 0 for a mono sample, else its own.
        std::array<std::span<const float>, max_channels> src{};
        std::array<bool, max_channels> has{};
        if (sample_) {
            const std::size_t chans = sample_->channels();
            for (std::size_t j = 0; j < blk.m; ++j) {
                const auto ch = sample_->channel(chans == 1 ? 0 : j);
                // An output with no matching source channel stays silent: a stereo sample feeds
                // outputs 0 and 1 only, while a mono one feeds all of them.
                has[j] = ch.has_value();
                if (ch) src[j] = *ch;
            }
        }
        run_block(
            blk.n, [&](const NoteEvent& ev) { handle(ev); },
            [&](std::size_t s) {
                // The level is stepped before the early return, so its smoothing goes on even
                // while no sample is loaded.
                const float g = level_.step();
                if (!sample_) return;
                const double fr = double(frames_);
                const double ls = loop_start_ * fr, le = loop_end_ * fr;
                // A loop shorter than one frame counts as no loop; this also keeps the fmod
                // divisor in move() at 1 or more.
                const bool valid = loop_mode_ != LoopOff && le - ls >= 1.0;
                for (SamplerVoice& v : voices_) {
                    if (v.stage == EnvelopeStage::Idle) continue;
                    // The envelope advances once per voice and sample, outside the channel loop,
                    // so its timing does not depend on the channel count.
                    const float l = advance_envelope(v.level, v.stage, amp_);
                    const float k = l * v.gain * g;
                    for (std::size_t j = 0; j < blk.m; ++j) {
                        if (!has[j]) continue;
                        const float x = interpolate(src[j], v.position);
                        buffers[j][s] += (std::isfinite(x) ? x : 0.0f) * k;
                    }
                    // The position moves only after all outputs have read it, which keeps the
                    // channels aligned. This call may free the voice.
                    move(v, ls, le, valid, fr);
                }
            });
    }

private:
    // Advances one voice by a step, then folds it back into the loop or frees it at the end of the
    // sample. The loop bounds come in on every call, so edits to the loop parameters reach notes
    // that are already sounding.
    void move(SamplerVoice& v, double ls, double le, bool valid, double fr) const {
        v.position += v.forward ? v.step : -v.step;
        if (v.looping && valid) {
            if (loop_mode_ == LoopPingPong) {
                if (v.forward && v.position >= le) {
                    // The overshoot is mirrored at the edge: with a loop of 100..200, position
                    // 200.5 becomes 199.5 and turns backward. The limit at ls matters when one
                    // step is longer than the whole loop.
                    v.position = std::max(le - (v.position - le), ls);
                    v.forward = false;
                } else if (!v.forward && v.position <= ls) {
                    v.position = std::min(ls + (ls - v.position), le);
                    v.forward = true;
                }
            } else if (v.position >= le) {
                // The remainder keeps the overshoot even across several loop lengths: with a loop
                // of 100..200, position 350 becomes 100 + 50 = 150.
                v.position = ls + std::fmod(v.position - ls, le - ls);
            }
        } else if (v.position >= fr || !std::isfinite(v.position)) {
            v = SamplerVoice{};
        }
        // A ping-pong voice travelling backward when the loop is switched off keeps going down and
        // ends here, below frame 0.
        if (!std::isfinite(v.position) || v.position < 0.0) v = SamplerVoice{};
    }

    // Turns the raw parameters into the values used by process() and handle(). It runs on every
    // parameter change, and low and high bounds entered the wrong way round are swapped rather
    // than refused.
    void update() {
        const float root = std::round(value(sampler_param::RootNote));
        root_ = std::isfinite(root) ? std::clamp(double(root), 0.0, 127.0) : 0.0;
        // Semitones, with fine tune in cents: a transpose of 3 and a fine tune of 50 give 3.5.
        offset_ = double(value(sampler_param::Transpose)) + double(value(sampler_param::FineTune)) / 100.0;
        key_track_ = value(sampler_param::KeyTrack) >= 0.5f;
        one_shot_ = std::round(value(sampler_param::PlayMode)) == 1.0f;
        const std::uint8_t kl = round_u8(value(sampler_param::KeyLow)), kh = round_u8(value(sampler_param::KeyHigh));
        key_low_ = std::min(kl, kh), key_high_ = std::max(kl, kh);
        const std::uint8_t vl = std::max<std::uint8_t>(1, round_u8(value(sampler_param::VelLow)));
        const std::uint8_t vh = std::max<std::uint8_t>(1, round_u8(value(sampler_param::VelHigh)));
        vel_low_ = std::min(vl, vh), vel_high_ = std::max(vl, vh);
        sensitivity_ = static_cast<float>(fraction(value(sampler_param::Velocity)));
        start_ = fraction(value(sampler_param::Start));
        const float lm = std::round(value(sampler_param::LoopMode));
        loop_mode_ = lm == 1.0f ? LoopForward : (lm == 2.0f ? LoopPingPong : LoopOff);
        const double a = fraction(value(sampler_param::LoopStart)), b = fraction(value(sampler_param::LoopEnd));
        loop_start_ = std::min(a, b), loop_end_ = std::max(a, b);
        amp_ = AdsrRates::from(value(sampler_param::Attack), value(sampler_param::Decay), value(sampler_param::Sustain), value(sampler_param::Release), rate_);
        level_.target = db_to_gain(value(sampler_param::Level));
    }

    static void release(SamplerVoice& v) {
        v.held = false;
        // An idle voice must stay idle; moving it to Release would bring a finished note back to
        // life.
        if (v.stage != EnvelopeStage::Idle) v.stage = EnvelopeStage::Release;
    }

    void handle(const NoteEvent& ev) {
        // Events consumed as releases stop here; whatever is left is treated as a note start.
        if (release_for_event(ev, voices_, &release)) return;
        const std::uint8_t vel = std::min<std::uint8_t>(ev.velocity, 127);
        const std::uint8_t key = std::min<std::uint8_t>(ev.key, 127);
        if (vel < vel_low_ || vel > vel_high_ || key < key_low_ || key > key_high_ || frames_ == 0) return;
        const double d = key_track_ ? double(key) - root_ : 0.0;
        // Pitch ratio times rate ratio: key 72 over root 60 with no offset, a 44100 sample and
        // 48000 output give 2 * 0.91875 = 1.8375 frames per output sample.
        double step = std::exp2((d + offset_) / 12.0) * double(sample_rate_) / double(rate_);
        if (!std::isfinite(step) || !(step > 0.0)) return;
        step = std::min(step, 256.0);
        // A repeated key sends its old voice into release while the new note takes a voice of its
        // own. One-shot voices are never held, so repeats overlap.
        if (!one_shot_)
            for (SamplerVoice& v : voices_)
                if (v.held && v.key == key) release(v);
        std::size_t pick = sampler_voice_count;
        // The first idle voice wins. A pick still equal to the voice count means none was free,
        // and only then is a sounding voice taken.
        for (std::size_t i = 0; i < sampler_voice_count && pick == sampler_voice_count; ++i)
            if (voices_[i].stage == EnvelopeStage::Idle) pick = i;
        if (pick == sampler_voice_count)
            pick = steal_voice(voices_, [](const SamplerVoice& v) { return v.held; }, [](const SamplerVoice& v) { return v.level; });
        SamplerVoice& v = voices_[pick];
        const double fr = double(frames_);
        v = SamplerVoice{};
        // Scaling by the last index rather than the length makes a start of 100 % land on the
        // final frame instead of past it. The frames_ == 0 check above keeps this from going
        // negative.
        v.position = start_ * (fr - 1.0);
        const double ls = loop_start_ * fr, le = loop_end_ * fr;
        // A note that starts at or after the loop end plays on to the end of the sample instead of
        // jumping back into the loop.
        v.looping = loop_mode_ != LoopOff && le - ls >= 1.0 && le > v.position;
        v.step = step;
        // Sensitivity blends between full gain and velocity: at 0.7, velocity 64 gives about 0.353
        // + 0.3 = 0.653, and velocity 127 gives 1.
        v.gain = float(vel) * sensitivity_ / 127.0f + (1.0f - sensitivity_);
        v.key = key;
        v.held = !one_shot_;
        v.stage = EnvelopeStage::Attack;
    }

    std::shared_ptr<const SampleSource> sample_;
    std::size_t frames_ = 0;
    float sample_rate_ = default_sample_rate;
    double root_ = 60.0;
    double offset_ = 0.0;
    bool key_track_ = true;
    bool one_shot_ = false;
    std::uint8_t key_low_ = 0, key_high_ = 127, vel_low_ = 1, vel_high_ = 127;
    float sensitivity_ = 0.7f;
    double start_ = 0.0;
    std::uint8_t loop_mode_ = LoopOff;
    // Fractions of the sample length, kept with start <= end; they are multiplied by the frame
    // count where used, so they survive a change of sample.
    double loop_start_ = 0.0, loop_end_ = 1.0;
    AdsrRates amp_;
    std::array<SamplerVoice, sampler_voice_count> voices_{};
};

}  // namespace

std::unique_ptr<PluginInstance> make_sampler(const PluginInfo& row) { return std::make_unique<Sampler>(row); }

}  // namespace wavelark::dsp::detail
