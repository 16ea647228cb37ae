#pragma once
// Clips, their fades and gain envelope, and the audio and video sources that
// clips point to by id.
//
// A playlist owns its clips; the session owns the sources and videos; a MIDI
// clip owns its sequence. `gain_at` and `fade_gain_at` are realtime-safe: the
// block renderer calls them on the audio thread, so they allocate nothing and
// take no lock.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "wavelark/audio_io/peaks.hpp"
#include "wavelark/model/mixer.hpp"
#include "wavelark/model/sequence.hpp"
#include "wavelark/model/tempo.hpp"
#include "wavelark/model/types.hpp"

namespace wavelark::model {

// An RGB colour: red, green, blue.
using Rgb = std::array<std::uint8_t, 3>;

enum class FadeShape : std::uint8_t { Linear, EqualPower, SCurve, Exponential, Logarithmic };

// "Linear", "Equal Power", "S-Curve", "Exponential", "Logarithmic".
std::string_view label(FadeShape shape);
// The curve g(x) for a fade progress x in 0..1, in 32-bit arithmetic.
float fade_curve(FadeShape shape, float x);
// Reads a shape name: ASCII case folded, spaces, hyphens and underscores ignored.
std::optional<FadeShape> parse_fade_shape(std::string_view text);

struct Fade {
    std::int64_t len = 0;
    FadeShape shape = FadeShape::EqualPower;

    friend bool operator==(const Fade&, const Fade&) = default;
};

// `ClipContent::Audio`: a source id and the position in the source that plays
// at the clip's start.
struct AudioContent {
    std::uint64_t source = 0;
    std::int64_t offset = 0;
    friend bool operator==(const AudioContent&, const AudioContent&) = default;
};

// `ClipContent::Midi`: the clip's own notes; ticks count from the clip start.
struct MidiContent {
    Sequence sequence;
    friend bool operator==(const MidiContent&, const MidiContent&) = default;
};

// `ClipContent::Video`: a video id and the position in the movie (samples at
// the session rate) shown at the clip's start.
struct VideoContent {
    std::uint64_t source = 0;
    std::int64_t offset = 0;
    friend bool operator==(const VideoContent&, const VideoContent&) = default;
};

using ClipContent = std::variant<AudioContent, MidiContent, VideoContent>;

// One point of a clip's gain envelope: an offset from the clip start and a
// gain in dB added to the clip gain.
struct GainPoint {
    std::int64_t offset = 0;
    float gain_db = 0.0f;
    friend bool operator==(const GainPoint&, const GainPoint&) = default;
};

// A clip's gain and each point of its envelope lie in clip_gain_min_db ..
// clip_gain_max_db; their sum plays at most clip_gain_cap_db.
inline constexpr float clip_gain_min_db = volume_min_db;
inline constexpr float clip_gain_max_db = 36.0f;
inline constexpr float clip_gain_cap_db = 48.0f;
inline float clamp_clip_gain_db(float db) { return std::clamp(db, clip_gain_min_db, clip_gain_max_db); }

struct Clip {
    std::uint64_t id = 0;
    std::string name;
    std::int64_t start = 0;
    std::int64_t length = 1;
    ClipContent content;
    float gain_db = 0.0f;
    std::vector<GainPoint> gain_env;
    Fade fade_in;
    Fade fade_out;
    bool muted = false;
    bool edit_locked = false;
    bool time_locked = false;
    std::uint8_t rating = 0;
    std::int64_t sync_point = 0;
    std::optional<Rgb> color;
    double stretch = 1.0;
    std::optional<std::uint64_t> group;
    std::vector<Insert> fx;
    bool looped = false;
    bool qel_mono_sum = false;

    // A clip with the defaults, with a length below 1 raised to 1.
    static Clip make(std::uint64_t id, std::string name, std::int64_t start, std::int64_t length,
                     ClipContent content);

    // start + length, saturating.
    std::int64_t end() const;

    void clamp_fades();
    // Sets the end, keeping the start; the clip stays at least one sample long.
    void set_end(std::int64_t end);
    // Moves the start, keeping the end; content and envelope stay where they
    // are on the timeline. A MIDI clip's ticks count from its start, so they
    // shift back by the trimmed stretch of musical time, which needs the
    // session's tempo map and rate.
    void trim_start_to(std::int64_t position, const TempoMap& tempo, std::uint32_t sample_rate);

    // The static gain, clamped to its range.
    void set_gain_db(float db) { gain_db = clamp_clip_gain_db(db); }

    // Linear gain at an offset from the clip start: clip gain, envelope and
    // both fades. Realtime-safe.
    float gain_at(std::int64_t offset) const;
    // The same with envelope_gain_at(offset) known (one figure for every
    // offset of a clip without gain points). Realtime-safe.
    float gain_at(std::int64_t offset, float envelope_gain) const;
    // The same without the fades. Realtime-safe.
    float envelope_gain_at(std::int64_t offset) const;
    // The product of the two fade factors alone. Realtime-safe.
    float fade_gain_at(std::int64_t offset) const;
    // The envelope's dB value at an offset (0 without points).
    float envelope_db_at(std::int64_t offset) const;

    // Sets the gain from (offset, dB) points: points off the clip or not
    // finite are dropped, the first of equal offsets kept, values clamped to
    // the clip gain range. A flat set becomes the static gain with no envelope.
    void set_gain_envelope(std::vector<GainPoint> points);
    struct GainAt {
        float total_db = 0.0f;
        float envelope_db = 0.0f;
    };
    // The static gain plus the envelope value at an offset, and that value.
    GainAt gain_db_at(std::int64_t offset) const;

    // Equal lengths and the same content: the same source at the same offset,
    // or equal notes and events in order. Other attributes are not compared.
    bool same_material(const Clip& other) const;

    friend bool operator==(const Clip&, const Clip&) = default;
};

enum class FileFormat : std::uint8_t { Wav, Aiff, Flac, Mp3, Ogg, Aac, Alac, Caf, Other };

struct Source {
    std::uint64_t id = 0;
    std::string name;
    std::string path;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;
    FileFormat format = FileFormat::Wav;
    std::uint64_t time_reference = 0;
    bool unsaved = false;

    friend bool operator==(const Source&, const Source&) = default;
};

struct VideoSource {
    std::uint64_t id = 0;
    std::string name;
    std::string path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double frame_rate = 0.0;
    double duration = 0.0;
    std::string codec;

    friend bool operator==(const VideoSource&, const VideoSource&) = default;
};

// The waveform overview of one channel is the audio library's summary, so
// the views ask it for their columns without a copy.
using PeakPair = audio_io::PeakPair;
using PeakSummary = audio_io::PeakSummary;

// The same summary as PeakSummary::build, four lanes at a time where the
// machine has them: the loader's builder.
PeakSummary build_peaks(std::span<const float> channel);

// The decoded audio of one source at the session rate, one summary per
// channel. Shared between session copies and never changed once made.
struct SourceAudio {
    std::vector<std::vector<float>> channels;
    std::vector<PeakSummary> peaks;

    friend bool operator==(const SourceAudio&, const SourceAudio&) = default;
};

std::vector<PeakSummary> build_channel_peaks(std::span<const std::vector<float>> channels);

}  // namespace wavelark::model
