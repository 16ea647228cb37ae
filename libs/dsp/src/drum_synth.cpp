// The synthesized drum kit: 24 voices of falling-pitch tones, filtered noise
// and six square oscillators for the metals, played from the General MIDI
// drum keys. Hits always play out; only the end rule or stealing frees a voice.

#include <numbers>

#include "synth.hpp"
#include "wavelark/dsp/biquad.hpp"

namespace wavelark::dsp::detail {

namespace {

// Free serves twice: it marks an idle voice, and it is the answer for a key without a drum. A
// plain enum lets the kind be stored as an int.
enum Kind : int { Free = -1, Kick = 0, Snare, Clap, ClosedHat, OpenHat, Tom, Crash, Ride };

constexpr std::size_t drum_voice_count = 24;
// The frequencies are not multiples of one another, so their sum clangs instead of sounding one
// pitch.
constexpr float metal_hz[6] = {263.0f, 400.0f, 421.0f, 474.0f, 587.0f, 845.0f};
// Spread starting phases keep the six squares from switching together at the start of a hit.
constexpr float metal_start[6] = {0.0f, 0.13f, 0.26f, 0.39f, 0.52f, 0.65f};

// Values in catalogue order.
namespace drum_param {
enum : std::size_t { Level, KickTune, KickDecay, SnareTune, SnareSnappy, SnareDecay, HatDecay, OpenHatDecay, TomTune, TomDecay, CymbalDecay };
}

// State of one hit. main and second are envelopes multiplied by their decay factors, pitch is the
// envelope of the frequency sweep, and kind decides how render uses them. count is the number of
// frames rendered so far, while age is the serial number of the hit.
struct DrumVoice {
    int kind = Free;
    float base = 0.0f;
    std::uint64_t count = 0;
    float metal[6] = {};
    std::uint64_t age = 0;
    float velocity = 0.0f;
    float main = 0.0f, main_decay = 0.0f;
    float second = 0.0f, second_decay = 0.0f;
    float pitch = 0.0f, pitch_factor = 0.0f;
    float start_hz = 0.0f, end_hz = 0.0f;
    float phase = 0.0f;
    BiquadSection a, b;
    // The zero seed is a placeholder. The synth's constructor seeds each voice, because a xorshift
    // generator stays stuck at zero.
    Xorshift32 noise{0};
};

struct KeyHit {
    int kind;
    float base;
};

// Maps a key to a drum. base is the final frequency in Hz of a tom before tuning, and is 0 for the
// other kinds. Some keys share a sound, such as 35 and 36.
KeyHit key_hit(std::uint8_t key) {
    switch (key) {
        case 35: case 36: return {Kick, 0};
        case 37: case 39: return {Clap, 0};
        case 38: case 40: return {Snare, 0};
        case 41: case 43: return {Tom, 82};
        case 42: case 44: return {ClosedHat, 0};
        case 45: return {Tom, 110};
        case 46: return {OpenHat, 0};
        case 47: case 48: return {Tom, 147};
        case 49: case 57: return {Crash, 0};
        case 50: return {Tom, 196};
        case 51: case 59: return {Ride, 0};
        default: return {Free, 0};
    }
}

// Events reach handle, which may start a voice, and each frame sums the render results of the busy
// voices. Apart from the level, parameters are read when a hit starts, so turning a knob leaves
// ringing hits as they are.
class DrumSynth final : public Instrument {
public:
    explicit DrumSynth(const PluginInfo& row) : Instrument(row) {
        // Distinct seeds (48879, 49856 and so on) stop voices that sound together from producing
        // the same noise.
        for (std::size_t i = 0; i < drum_voice_count; ++i) voices_[i].noise.state = 48879u + 977u * std::uint32_t(i);
        level_.target = db_to_gain(value(drum_param::Level));
        level_.settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        prepare_common(sample_rate, channels);
        // The target must be set before reset, which settles the level on it.
        level_.target = db_to_gain(value(drum_param::Level));
        reset();
    }
    void reset() override {
        // Marking the voices free is enough, since start rebuilds a voice before it sounds. The
        // noise generators keep running from where they were.
        for (DrumVoice& v : voices_) v.kind = Free;
        queue_.clear();
        level_.settle();
    }
    void param_changed(std::string_view) override { level_.target = db_to_gain(value(drum_param::Level)); }
    void note_off(std::uint64_t, std::uint8_t) override {}
    // The longest of the kit's decays, so no hit rings past it.
    std::uint32_t tail() const override {
        float longest = 0.0f;
        for (std::size_t i : {drum_param::KickDecay, drum_param::SnareDecay, drum_param::HatDecay, drum_param::OpenHatDecay, drum_param::TomDecay, drum_param::CymbalDecay})
            longest = std::max(longest, value(i));
        const double n = double(longest) * 0.001 * double(rate_);
        if (!std::isfinite(n) || n <= 0.0) return 0;
        // Capped first, because converting a double beyond the 32-bit range is undefined.
        return n >= 4294967295.0 ? 0xffffffffu : static_cast<std::uint32_t>(n);
    }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block blk = block_of(buffers, channels_, frames);
        const std::uint64_t min_len = static_cast<std::uint64_t>(0.05f * rate_);
        // Spacing of the clap bursts, about 528 frames at 48 kHz. It is at least 1 because render
        // takes a remainder by it.
        const std::uint64_t e = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(0.011f * rate_));
        run_block(
            blk.n, [&](const NoteEvent& ev) { handle(ev); },
            [&](std::size_t s) {
                float sum = 0.0f;
                for (DrumVoice& v : voices_)
                    if (v.kind != Free) sum += render(v, min_len, e) * v.velocity;
                const float g = level_.step();
                // The kit is mono: the same sum goes to every processed channel, at half scale to
                // leave room for overlapping hits.
                write_all(buffers, blk.m, s, sum * 0.5f * g);
            });
    }

private:
    // Turns seconds into frames, from which t60_coef gives the factor an envelope is multiplied by
    // in each frame.
    float t60(float seconds) const { return t60_coef(seconds * rate_); }

    void handle(const NoteEvent& ev) {
        if (ev.kind == NoteEventKind::AllNotesOff) {
            const float k = t60(0.03f);
            // Voices are hurried along instead of cut, which avoids a click. Taking the minimum
            // leaves alone those that already decay faster, and render frees them later.
            for (DrumVoice& v : voices_) v.main_decay = std::min(v.main_decay, k), v.second_decay = std::min(v.second_decay, k);
            return;
        }
        if (ev.kind != NoteEventKind::NoteOn || ev.velocity == 0) return;
        const KeyHit hit = key_hit(ev.key);
        if (hit.kind == Free) return;
        // A closed hat chokes any open hat still ringing, as on a real hi-hat, by shortening its
        // decay to 15 ms.
        if (hit.kind == ClosedHat) {
            const float k = t60(0.015f);
            for (DrumVoice& v : voices_)
                if (v.kind == OpenHat) v.main_decay = std::min(v.main_decay, k), v.second_decay = std::min(v.second_decay, k);
        }
        start(hit, ev.velocity);
    }

    // Takes the first free voice, or steals the oldest, then sets its envelopes, filters and sweep
    // for the kind of drum.
    void start(KeyHit hit, std::uint8_t velocity) {
        ++notes_;
        // The out-of-range index stands for no free voice found, and also ends the search loop
        // once a voice is picked.
        std::size_t pick = drum_voice_count;
        for (std::size_t i = 0; i < drum_voice_count && pick == drum_voice_count; ++i)
            if (voices_[i].kind == Free) pick = i;
        if (pick == drum_voice_count) {
            pick = 0;
            // Ages rise with every hit, so the smallest one belongs to the oldest.
            for (std::size_t i = 1; i < drum_voice_count; ++i)
                if (voices_[i].age < voices_[pick].age) pick = i;
        }
        DrumVoice& v = voices_[pick];
        // The generator survives the wipe below, so a reused voice does not repeat the noise of
        // its earlier hit.
        const Xorshift32 noise = v.noise;
        v = DrumVoice{};
        v.noise = noise;
        if (v.noise.next() == 0) v.noise.state = 2654435769u;
        v.kind = hit.kind;
        v.base = hit.base;
        v.velocity = static_cast<float>(std::min<int>(velocity, 127)) / 127.0f;
        v.age = notes_;
        v.main = 1.0f;
        v.pitch = 1.0f;
        // Semitones become frequency factors: +12 doubles and -12 halves. Start and end of a sweep
        // share the factor, so its musical interval stays the same.
        const float tk = std::exp2(value(drum_param::KickTune) / 12.0f), ts = std::exp2(value(drum_param::SnareTune) / 12.0f),
                    tt = std::exp2(value(drum_param::TomTune) / 12.0f);
        auto filt = [&](FilterKind k, float hz, float q) { return BiquadSection{design_biquad(k, hz, q, 0.0f, rate_)}; };
        // Common setup of hats and cymbals. Both sections get the same high-pass and run in series
        // for a steeper slope. Here second is the share of noise in the mix, which render does not
        // decay.
        auto metal = [&](float decay_s, float second, float hp_hz) {
            v.main_decay = v.second_decay = t60(decay_s);
            v.second = second;
            v.a = v.b = filt(FilterKind::HighPass, hp_hz, 0.7f);
            for (int i = 0; i < 6; ++i) v.metal[i] = metal_start[i];
        };
        switch (hit.kind) {
            case Kick:
                v.start_hz = 170.0f * tk, v.end_hz = 48.0f * tk, v.pitch_factor = t60(0.12f);
                // The second envelope is a noise click of 6 ms at the front of the kick.
                v.main_decay = t60(value(drum_param::KickDecay) / 1000.0f), v.second = 0.5f, v.second_decay = t60(0.006f);
                v.a = filt(FilterKind::LowPass, 3000.0f, 0.7f);
                break;
            case Snare:
                v.start_hz = 260.0f * ts, v.end_hz = 185.0f * ts, v.pitch_factor = t60(0.04f);
                // The body of the snare fades in 0.6 of the time its noise takes. A snappy setting
                // of 50 gives a noise level of 0.8.
                v.main_decay = t60(0.6f * value(drum_param::SnareDecay) / 1000.0f);
                v.second = value(drum_param::SnareSnappy) / 100.0f + 0.3f, v.second_decay = t60(value(drum_param::SnareDecay) / 1000.0f);
                v.a = filt(FilterKind::HighPass, 1200.0f, 0.7f);
                v.b = filt(FilterKind::LowPass, 9000.0f, 0.7f);
                break;
            case Clap:
                // main starts at 0 because render raises it to 1 at the first burst. The clap
                // reads none of the parameters.
                v.main = 0.0f, v.main_decay = t60(0.025f), v.second = 1.0f, v.second_decay = t60(0.25f);
                v.a = filt(FilterKind::BandPass, 1150.0f, 1.6f);
                break;
            case ClosedHat: metal(value(drum_param::HatDecay) / 1000.0f, 0.6f, 7000.0f); break;
            case OpenHat: metal(value(drum_param::OpenHatDecay) / 1000.0f, 0.6f, 6500.0f); break;
            case Tom:
                // A tom falls from 1.6 times its final pitch: at base 110 with no tuning, from 176
                // Hz to 110 Hz.
                v.start_hz = 1.6f * hit.base * tt, v.end_hz = hit.base * tt, v.pitch_factor = t60(0.18f);
                v.main_decay = t60(value(drum_param::TomDecay) / 1000.0f), v.second = 0.15f, v.second_decay = t60(0.01f);
                v.a = filt(FilterKind::LowPass, 4000.0f, 0.7f);
                break;
            case Crash: metal(value(drum_param::CymbalDecay) / 1000.0f, 0.9f, 4500.0f); break;
            case Ride: metal(0.6f * value(drum_param::CymbalDecay) / 1000.0f, 0.25f, 5500.0f); break;
            default: break;
        }
    }

    // Advances the sweep and the sine by one frame. As pitch falls from 1 to 0 the frequency
    // slides from start_hz to end_hz. Wrapping the phase to below 1 keeps the sine accurate in
    // long notes.
    float tone(DrumVoice& v) const {
        v.pitch *= v.pitch_factor;
        const float hz = v.end_hz + (v.start_hz - v.end_hz) * v.pitch;
        v.phase += hz / rate_;
        v.phase -= std::floor(v.phase);
        return std::sin(2.0f * std::numbers::pi_v<float> * v.phase);
    }

    // Produces one frame of a voice before velocity is applied, then decays its envelopes and
    // frees it when it has faded.
    float render(DrumVoice& v, std::uint64_t min_len, std::uint64_t e) const {
        const float noise = v.noise.uniform();
        const std::uint64_t c = v.count;
        float out = 0.0f;
        switch (v.kind) {
            case Kick:
            case Tom: {
                const float t = tone(v);
                out = v.a.run(noise) * v.second + t * v.main;
                v.main *= v.main_decay, v.second *= v.second_decay;
                break;
            }
            case Snare: {
                const float t = tone(v);
                out = t * v.main * 0.6f + v.b.run(v.a.run(noise)) * v.second * 0.7f;
                v.main *= v.main_decay, v.second *= v.second_decay;
                break;
            }
            case Clap: {
                // Three bursts start at frames 0, e and 2e. The longer tail joins at 2e together
                // with the last burst, and the louder of the two sets the level.
                if (c < 3 * e && c % e == 0) v.main = 1.0f;
                const float burst = c < 3 * e ? v.main : 0.0f;
                const float tail = c >= 2 * e ? v.second * 0.6f : 0.0f;
                const float band = v.a.run(noise);
                v.main *= v.main_decay;
                if (c >= 2 * e) v.second *= v.second_decay;
                out = std::max(burst, tail) * band * 2.0f;
                break;
            }
            default: {
                // Hats run the same oscillators 1.9 times faster than cymbals, so 263 Hz becomes
                // about 500 Hz.
                const float speed = (v.kind == ClosedHat || v.kind == OpenHat) ? 1.9f : 1.0f;
                float metal = 0.0f;
                for (int i = 0; i < 6; ++i) {
                    v.metal[i] += speed * metal_hz[i] / rate_;
                    v.metal[i] -= std::floor(v.metal[i]);
                    metal += v.metal[i] < 0.5f ? 1.0f : -1.0f;
                }
                metal /= 6.0f;
                // More noise means less metal: a second of 0.6 gives 0.6 noise and 0.7 metal, and
                // 0.25 gives 0.25 and 0.875.
                const float x = noise * v.second + (1.0f - 0.5f * v.second) * metal;
                out = v.b.run(v.a.run(x)) * v.main;
                v.main *= v.main_decay;
                break;
            }
        }
        ++v.count;
        if (v.kind == Clap) {
            // main jumps back to 1 at each burst, so the clap is judged by its tail, and not
            // before the third burst is over.
            if (v.count >= 3 * e && v.second <= 1e-4f) v.kind = Free;
        } else if (v.main <= 1e-4f && (v.count >= min_len || v.second * v.second_decay <= 1e-4f)) {
            // The threshold 1e-4 is -80 dB. The minimum length also lets hats and cymbals end,
            // since their second stays constant and would otherwise hold the voice.
            v.kind = Free;
        }
        return out;
    }

    std::array<DrumVoice, drum_voice_count> voices_{};
    std::uint64_t notes_ = 0;
};

}  // namespace

std::unique_ptr<PluginInstance> make_drum_synth(const PluginInfo& row) { return std::make_unique<DrumSynth>(row); }

}  // namespace wavelark::dsp::detail
