// The demo session and its audio.
//
// Sections:
//   1. synthesis: noise, drums, bass, pad, in the one order of generation
//   2. the session, in its fourteen build steps
//
// Precision is part of the result: the noise and the drums are computed in
// single precision with each exponential and sine taken in double and
// rounded to single; the bass and the pad run in double and are rounded
// when added to their buffers. Nothing is clipped or normalised.

#include "wavelark/engine/demo.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "../cmd/plugin_lookup.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/clip_ops.hpp"

namespace wavelark::engine {

// ---- 1. synthesis ------------------------------------------------------------

float DemoNoise::next() {
    // The shifts and their order fix the whole sequence, so changing one changes each noisy sound
    // in the demo. A state of zero would stay zero, so the seed must be nonzero.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Keeps the top 24 bits, which a float holds exactly, and maps them to the range from -1 up to
    // but not including 1. A value of 8388608 gives 0.5, doubled to 1, less 1, so 0.
    return static_cast<float>(state >> 40) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
}

namespace {

constexpr float rate_f = 48000.0f;
constexpr double rate_d = 48000.0;
constexpr double two_pi = 6.283185307179586;
constexpr std::int64_t eighth = demo_beat / 2;

// MIDI notes of the chord for bar b mod 4: A minor, F major, C major, G major.
constexpr std::array<std::array<int, 4>, 4> chords = {{
    {57, 60, 64, 69},
    {53, 57, 60, 65},
    {48, 52, 55, 60},
    {55, 59, 62, 67},
}};

float exp_f(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float sin_f(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
// Equal temperament around note 69 at 440 Hz: twelve notes down, note 57 gives 220 Hz.
double pitch(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }
// Wraps a phase into one cycle, from 0 up to 1, so a running phase never grows and loses
// precision.
double fraction(double x) { return x - std::floor(x); }

// Adds `length` samples made by `sample(i)` at `at`, stopping at the end.
template <class F>
void add_sound(std::vector<float>& buffer, std::int64_t at, std::int64_t length, F&& sample) {
    // Only the end is clamped, so `at` must not be negative. The callback runs once per sample in
    // rising order, which the callers rely on to carry phase, filter and noise state from one
    // sample to the next. A sound cut short by the end also draws less noise.
    const std::int64_t end = std::min<std::int64_t>(at + length, static_cast<std::int64_t>(buffer.size()));
    for (std::int64_t pos = at; pos < end; ++pos) buffer[static_cast<std::size_t>(pos)] += sample(pos - at);
}

void kick(std::vector<float>& buffer, std::int64_t at, float gain) {
    float phase = 0.0f;
    add_sound(buffer, at, 21600, [&](std::int64_t i) {
        const float t = static_cast<float>(i) / rate_f;
        // The pitch drops from 158 Hz towards 48 Hz. Because it changes with each sample, the
        // phase has to be summed step by step; a sine of frequency times time would give another
        // sweep.
        const float frequency = 110.0f * exp_f(-28.0f * t) + 48.0f;
        phase += static_cast<float>(two_pi) * frequency / rate_f;
        // A short click over the first 64 samples, falling in a straight line: 0.3 at sample 0,
        // 0.15 at sample 32, nothing from sample 64 on.
        const float click = i < 64 ? 0.3f * static_cast<float>(64 - i) / 64.0f : 0.0f;
        return gain * (click + exp_f(-7.5f * t) * sin_f(phase));
    });
}

void snare(std::vector<float>& buffer, DemoNoise& noise, std::int64_t at, float gain) {
    float lp = 0.0f;
    add_sound(buffer, at, 14400, [&](std::int64_t i) {
        const float t = static_cast<float>(i) / rate_f;
        const float n = noise.next();
        // A one-pole low-pass whose output is taken away from the noise, leaving the high part.
        // From rest, a noise value of 1 moves lp to 0.55 and leaves 0.45.
        lp += 0.55f * (n - lp);
        const float high = n - lp;
        // Two layers: bright noise, and a 185 Hz tone that dies away faster. The tone's pitch is
        // fixed, so its phase comes straight from the time.
        return gain * (0.8f * high * exp_f(-14.0f * t) +
                       0.5f * exp_f(-22.0f * t) * sin_f(static_cast<float>(two_pi) * 185.0f * t));
    });
}

void hat(std::vector<float>& buffer, DemoNoise& noise, std::int64_t at, bool open, float accent) {
    // An open hat lasts 0.35 seconds and a closed one 0.06. Each sample draws one noise value, so
    // changing a length also shifts the noise that every later snare and hat receives.
    const std::int64_t length = open ? 16800 : 2880;
    const float decay = open ? 9.0f : 70.0f;
    float prev = 0.0f;
    add_sound(buffer, at, length, [&](std::int64_t j) {
        const float n = noise.next();
        // The difference between neighbouring noise values acts as a simple high-pass, which gives
        // the thin metallic sound.
        const float out = 0.25f * accent * (n - prev) * exp_f(-decay * static_cast<float>(j) / rate_f);
        prev = n;
        return out;
    });
}

// Five notes a bar from bar 4 on; one filter state runs through the whole line.
void bass_line(std::vector<float>& buffer) {
    struct BassNote {
        // Starts count eighths from the bar line, intervals are semitones above the root, and
        // lengths are samples. The first note lasts three eighths while the second starts after
        // two, so they overlap for one eighth and add up.
        std::int64_t start_eighths;
        int interval;
        std::int64_t length;
    };
    constexpr BassNote notes[] = {{0, 0, 41538}, {2, 0, 13846}, {3, 12, 13846}, {5, 0, 13846}, {6, 7, 27692}};
    double lp = 0.0;
    for (std::int64_t b = 4; b < demo_bars; ++b) {
        // The chord's first note, two octaves down: 57 becomes 33, which is 55 Hz.
        const int root = chords[static_cast<std::size_t>(b % 4)][0] - 24;
        for (const BassNote& note : notes) {
            const double step = pitch(root + note.interval) / rate_d;
            const std::int64_t len = note.length;
            double phase = 0.0;
            add_sound(buffer, b * demo_bar + note.start_eighths * eighth, len, [&](std::int64_t i) {
                const double t = static_cast<double>(i) / rate_d;
                phase = fraction(phase + step);
                const double saw = 2.0 * phase - 1.0;
                // The filter follows the saw by a factor that falls from 0.14 to 0.02, so a note
                // starts bright and darkens. As lp lives outside the loops, a note begins from the
                // level where the one rendered before it ended.
                lp += (0.12 * std::exp(-9.0 * t) + 0.02) * (saw - lp);
                const double attack = 1.0 - std::exp(-200.0 * t);
                // The last 400 samples fade in a straight line: 200 samples before the end the
                // factor is 0.5, and at the last sample 1/400.
                const double release = i + 400 > len ? static_cast<double>(len - i) / 400.0 : 1.0;
                return static_cast<float>(0.55 * lp * attack * release);
            });
        }
    }
}

void pad(std::array<std::vector<float>, 2>& channels) {
    for (std::int64_t b = 0; b < demo_bars; ++b)
        for (std::size_t k = 0; k < 4; ++k) {
            const double f = pitch(chords[static_cast<std::size_t>(b % 4)][k] + 12);
            // Higher chord tones are detuned more, from 0.35 to 1.4 per cent. The left channel
            // goes flat and the right sharp by the same amount, which makes the stereo width.
            const double detune = static_cast<double>(k + 1) * 0.0035;
            for (std::size_t c = 0; c < 2; ++c) {
                const double step = f * (c == 0 ? 1.0 - detune : 1.0 + detune) / rate_d;
                double phase = static_cast<double>(k) * 0.17;
                add_sound(channels[c], b * demo_bar, demo_bar, [&](std::int64_t i) {
                    phase = fraction(phase + step);
                    // Runs from -1 at phase 0 to 1 at phase 0.5 and back.
                    const double triangle = 1.0 - 4.0 * std::abs(phase - 0.5);
                    const double x = static_cast<double>(i) / static_cast<double>(demo_bar);
                    // Rises over the first eighth of the bar and falls over the last sixth, so the
                    // chord changes at a bar line where the pad is near silence.
                    const double envelope = std::min(8.0 * x, 1.0) * std::min(6.0 * (1.0 - x), 1.0);
                    return static_cast<float>(0.07 * triangle * envelope);
                });
            }
        }
}

}  // namespace

DemoAudio synthesize_demo_audio() {
    // Each buffer spans the whole song and starts at zero, because the sounds are added into it.
    const auto n = static_cast<std::size_t>(demo_frames);
    DemoAudio audio;
    audio.kick.assign(n, 0.0f);
    audio.snare.assign(n, 0.0f);
    audio.hats.assign(n, 0.0f);
    audio.bass.assign(n, 0.0f);
    audio.pad[0].assign(n, 0.0f);
    audio.pad[1].assign(n, 0.0f);

    // The snare and the hats share one noise state: their order is part of the sound.
    DemoNoise noise;
    for (std::int64_t b = 0; b < demo_bars; ++b) {
        const std::int64_t bar = b * demo_bar;
        // Bars count from zero here: the first four carry only hats and pad.
        if (b >= 4) {
            kick(audio.kick, bar, 0.9f);
            kick(audio.kick, bar + 5 * eighth, 0.8f * 0.9f);
            kick(audio.kick, bar + 3 * demo_beat, 0.6f * 0.9f);
            snare(audio.snare, noise, bar + demo_beat, 0.7f);
            snare(audio.snare, noise, bar + 3 * demo_beat, 0.7f);
            // The last bar of each group of four gets two extra snare hits, about 3.5 and 3.75
            // beats in, the second louder.
            if (b % 4 == 3) {
                snare(audio.snare, noise, bar + 96922, 0.5f * 0.7f);
                snare(audio.snare, noise, bar + 103845, 0.7f * 0.7f);
            }
        }
        for (std::int64_t k = 0; k < 8; ++k)
            hat(audio.hats, noise, bar + k * eighth, k == 7 && b >= 4, k % 2 == 0 ? 1.0f : 0.6f);
    }
    // The bass and the pad draw no noise, so their place after the drums does not affect the
    // drums.
    bass_line(audio.bass);
    pad(audio.pad);
    return audio;
}

// ---- 2. the session ----------------------------------------------------------

namespace {

struct TrackLook {
    model::Rgb color;
    float volume_db;
};

model::Insert builtin(std::string_view id) { return builtin_insert_with_defaults(id); }

void set_insert(model::Session& s, std::uint64_t track, std::size_t slot, std::string_view plugin) {
    // The track must already be in the session. Slots skipped on the way to `slot` are left as
    // default entries, and a plug-in already in the slot is replaced.
    auto& inserts = s.track_mut(track)->mixer.inserts;
    if (inserts.size() <= slot) inserts.resize(slot + 1);
    inserts[slot] = builtin(plugin);
}

void send_to(model::Session& s, std::uint64_t track, std::uint64_t bus, float level_db) {
    model::SendSlot send = model::SendSlot::make(model::Route::bus(bus));
    send.level_db = level_db;
    send.balance_law = 0;
    // Uses the first send slot only, so a second call for the same track replaces its send.
    auto& sends = s.track_mut(track)->mixer.sends;
    if (sends.empty()) sends.resize(1);
    sends[0] = std::move(send);
}

model::Sequence keys_notes() {
    // Positions are ticks, 3840 to a bar, so the hits fall on beats 1, 2.5 and 4. The chord's
    // first note is skipped, as the bass line covers it. The 20 bars match the clip from bar 5 to
    // bar 25, and bar 5 is bar 4 counted from zero, so both start on the first chord.
    model::Sequence seq;
    for (std::int64_t c = 0; c < 20; ++c)
        for (const std::int64_t hit : {0, 1440, 2880})
            for (std::size_t k = 1; k < 4; ++k)
                seq.notes.push_back({.pitch = static_cast<std::uint8_t>(chords[static_cast<std::size_t>(c % 4)][k]),
                                     .velocity = 92,
                                     .release_velocity = 64,
                                     .channel = 0,
                                     .start = 3840 * c + hit,
                                     .length = 920});
    return seq;
}

model::Sequence lead_notes() {
    struct Phrase {
        std::int64_t start;
        std::uint8_t pitch;
        std::int64_t length;
    };
    // Start and length count eighths of 480 ticks. The phrase fills 32 of them, four bars, and is
    // played twice to fill the eight-bar clip.
    constexpr Phrase phrase[] = {{0, 76, 3},  {3, 74, 1},  {4, 72, 2},  {6, 74, 2},  {8, 76, 4},
                                 {12, 79, 2}, {14, 77, 2}, {16, 76, 6}, {22, 72, 2}, {24, 74, 8}};
    model::Sequence seq;
    for (std::int64_t repeat = 0; repeat < 2; ++repeat)
        for (const Phrase& p : phrase)
            seq.notes.push_back({.pitch = p.pitch,
                                 .velocity = 100,
                                 .release_velocity = 64,
                                 .channel = 0,
                                 .start = repeat * 15360 + p.start * 480,
                                 .length = p.length * 480 - 30});
    return seq;
}

}  // namespace

model::Session demo_session() {
    using model::ChannelFormat;
    using model::TrackKind;
    constexpr auto& palette = model::TRACK_PALETTE;

    // The session at 104 beats per minute.
    model::Session s = new_session("Midnight Groove", demo_sample_rate);
    (void)s.tempo.set_tempo_at(0, 104.0);
    // Bars count from one here, unlike the multiples of demo_bar used for the audio. It reads the
    // session's tempo at each call, so the tempo must be set first.
    const auto bar_at = [&](std::int64_t bar) {
        return s.tempo.bbt_to_samples(model::BarBeatTick{bar, 1, 0}, s.sample_rate);
    };

    // The audio.
    DemoAudio audio = synthesize_demo_audio();

    // The reverb bus, before any track.
    const std::uint64_t verb_bus = s.ensure_bus("Verb", ChannelFormat::stereo());

    // The audio tracks with their sources and clips.
    DemoParts parts;
    parts.sample_rate = demo_sample_rate;
    // Copied after the tempo is set; an earlier copy would lack the 104.
    parts.tempo = s.tempo;
    parts.song_length = demo_frames;
    parts.second = static_cast<double>(demo_sample_rate);
    const auto audio_track = [&](std::string_view name, std::vector<std::vector<float>> channels, std::uint32_t bar,
                                 std::size_t color) {
        return add_track_for_audio(parts, s, name, audio_io::AudioBuffer{std::move(channels), demo_sample_rate}, bar,
                                   color);
    };
    // These bar numbers count from zero: the kick, snare and bass buffers are silent before bar 4,
    // while hats and pad sound from bar 0.
    const std::uint64_t kick_track = audio_track("Kick", {std::move(audio.kick)}, 4, 7);
    const std::uint64_t snare_track = audio_track("Snare", {std::move(audio.snare)}, 4, 6);
    const std::uint64_t hats_track = audio_track("Hats", {std::move(audio.hats)}, 0, 5);
    const std::uint64_t bass_track = audio_track("Bass", {std::move(audio.bass)}, 4, 10);
    const std::uint64_t pad_track =
        audio_track("Pad", {std::move(audio.pad[0]), std::move(audio.pad[1])}, 0, 1);

    // Splits; each right-hand piece takes a new id.
    for (const std::int64_t bar : {13, 21}) {
        // Bars 13 and 21 are where the Chorus and Outro markers stand. Cutting the snare before
        // the kick decides which piece gets which id.
        model::split_clips_at(s, snare_track, bar_at(bar));
        model::split_clips_at(s, kick_track, bar_at(bar));
    }
    model::split_clips_at(s, bass_track, bar_at(9));
    model::split_clips_at(s, bass_track, bar_at(17));

    // The instrument tracks.
    const std::uint64_t keys = s.add_track(TrackKind::Instrument, ChannelFormat::stereo(), "Keys");
    const std::uint64_t lead = s.add_track(TrackKind::Instrument, ChannelFormat::stereo(), "Lead");

    // Their MIDI clips, instruments, colours and faders.
    struct MidiPart {
        std::uint64_t track;
        std::string_view name;
        model::Sequence notes;
        std::int64_t from_bar;
        std::int64_t to_bar;
        TrackLook look;
    };
    MidiPart midi[] = {
        {keys, "Keys", keys_notes(), 5, 25, {palette[2], -9.0f}},
        {lead, "Lead", lead_notes(), 13, 21, {palette[9], -12.0f}},
    };
    for (MidiPart& part : midi) {
        const std::uint64_t clip_id = s.alloc_id();
        // The length is the difference of two positions on the tempo map, so the clip ends exactly
        // on its closing bar line.
        const std::int64_t start = bar_at(part.from_bar);
        model::Clip clip = model::Clip::make(clip_id, std::string(part.name), start, bar_at(part.to_bar) - start,
                                             model::MidiContent{std::move(part.notes)});
        model::clear_under_clip(s, part.track, std::move(clip));
        model::Track* track = s.track_mut(part.track);
        track->instrument = builtin("subtractive_synth");
        track->color = part.look.color;
        track->mixer.volume_db = part.look.volume_db;
    }

    // The reverb return.
    const std::uint64_t verb = s.add_track(TrackKind::Aux, ChannelFormat::stereo(), "Verb");
    // The sends below name the bus, not this track; this input is what joins the two.
    s.track_mut(verb)->mixer.input = model::Route::bus(verb_bus);
    set_insert(s, verb, 0, "plate_reverb");
    s.track_mut(verb)->mixer.volume_db = -4.0f;
    s.track_mut(verb)->color = model::Rgb{130, 150, 170};

    // Sends to it.
    send_to(s, snare_track, verb_bus, -10.0f);
    send_to(s, pad_track, verb_bus, -8.0f);
    send_to(s, keys, verb_bus, -12.0f);
    send_to(s, lead, verb_bus, -6.0f);

    // Faders, and the pan of the mono tracks.
    const std::pair<std::uint64_t, std::pair<float, float>> levels[] = {
        {kick_track, {-3.0f, 0.0f}}, {snare_track, {-4.0f, 0.0f}}, {hats_track, {-10.0f, 0.35f}},
        {bass_track, {-5.0f, 0.0f}}, {pad_track, {-8.0f, 0.0f}},
    };
    for (const auto& [id, level] : levels) {
        model::Mixer& mixer = s.track_mut(id)->mixer;
        mixer.volume_db = level.first;
        // Only a track with a single pan value takes the one in the table.
        if (mixer.pan.size() == 1) mixer.pan[0] = level.second;
    }

    // Inserts and the pad's fade-in by automation, on the audio's grid.
    set_insert(s, kick_track, 0, "eq_7band");
    set_insert(s, kick_track, 1, "compressor");
    set_insert(s, bass_track, 0, "compressor");
    set_insert(s, bass_track, 1, "saturator");
    set_insert(s, pad_track, 0, "chorus");
    model::AutomationLane& lane = s.track_mut(pad_track)->automation_lane_mut(model::AutoParam::volume());
    // The second and third points repeat the pad's fader level of -8 dB, holding it from bar 4 to
    // bar 20 counted from zero.
    lane.set_point(0, -30.0f);
    lane.set_point(4 * demo_bar, -8.0f);
    lane.set_point(20 * demo_bar, -8.0f);
    lane.set_point(24 * demo_bar, -24.0f);

    // The master with its limiter.
    const std::uint64_t master = s.add_track(TrackKind::Master, ChannelFormat::stereo());
    set_insert(s, master, 0, "maximizer");

    // Section markers on the tempo map.
    for (const auto& [name, bar] : {std::pair<const char*, std::int64_t>{"Intro", 1}, {"Verse", 5}, {"Chorus", 13},
                                    {"Outro", 21}})
        s.add_marker(name, model::MarkerKind::Marker, bar_at(bar), bar_at(bar));

    // The edit state: Kick selected, the insertion point at bar 5 of the audio.
    s.edit.selected_tracks = {kick_track};
    s.edit.selection = model::Range{4 * demo_bar, 4 * demo_bar};
    // Fits the whole song into 1400 pixels, but never goes below one sample per pixel.
    s.edit.zoom.samples_per_px = std::max(static_cast<double>(demo_frames) / 1400.0, 1.0);
    s.edit.main_counter = model::TimeFormat::BarsBeats;
    return s;
}

const model::Session& shared_demo_session() {
    // Built on the first call, once even when threads race for it, and then shared read-only until
    // the program ends.
    static const model::Session session = demo_session();
    return session;
}

}  // namespace wavelark::engine
