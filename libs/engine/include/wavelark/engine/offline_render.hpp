#pragma once
// The offline renders that commands share and the renderer they ask for a
// track's audio.
//
// The mixing engine's offline single-track render is the installed
// TrackRenderer; tests may install another. With none installed, a command
// that has to render a track answers "unsupported: track rendering is not
// available in this build" and changes nothing. Renders read the current snapshot and never
// change it; the session is taken for change only once a render succeeded.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/audio_io/audio_buffer.hpp"
#include "wavelark/audio_io/encode.hpp"
#include "wavelark/qel_loudness/loudness.hpp"
#include "wavelark/engine/error.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

class Engine;

// One render may hold at most this many samples over all its channels.
inline constexpr std::uint64_t render_sample_limit = std::uint64_t{1} << 29;

// What a render asks of the mixing engine.
class TrackRenderer {
public:
    virtual ~TrackRenderer() = default;
    // The track rendered through its inserts over [start, end) at the
    // session's rate, one list of samples per channel.
    virtual std::expected<audio_io::AudioBuffer, CommandError> render_track(const model::Session& session,
                                                                            const model::Track& track,
                                                                            std::int64_t start,
                                                                            std::int64_t end) const = 0;
};

// Installs the renderer for every engine of the process (null removes it)
// and returns the one installed before. Interface thread only.
std::shared_ptr<const TrackRenderer> set_track_renderer(std::shared_ptr<const TrackRenderer> renderer);
std::shared_ptr<const TrackRenderer> track_renderer();

// The encoder settings a bounce is asked for.
using EncodeOptions = audio_io::EncodeSettings;

// Rendered channels and how they are laid out.
struct RenderedAudio {
    std::vector<std::vector<float>> channels;
    model::ChannelFormat label = model::ChannelFormat::stereo();
    // The first channel's length.
    std::uint64_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

struct BounceOutput {
    std::vector<std::uint8_t> bytes;
    std::int64_t frames = 0;
    float peak_db = model::volume_min_db;
    float lufs = model::volume_min_db;
    float true_peak_db = model::volume_min_db;
    // Present when a loudness target was matched.
    std::optional<qel_loudness::LoudnessMatch> loudness;
};

// The main mix, or the bus with this id.
using BounceSource = std::optional<std::uint64_t>;

// `bounce`: the main mix or a bus over [start, end) (the main mix with its
// tail when `tail`), folded, normalised or matched to a loudness target, and
// encoded. Ranges longer than 4 hours, or than one render can hold, fail
// before anything is rendered.
std::expected<BounceOutput, CommandError> bounce(Engine& engine, std::int64_t start, std::int64_t end,
                                                 const EncodeOptions& options, bool normalize, bool fold,
                                                 BounceSource source,
                                                 std::optional<qel_loudness::LoudnessTarget> loudness, bool tail);
RenderedAudio bounce_render(const model::Session& session, std::int64_t start, std::int64_t end, bool fold,
                            BounceSource source);
// The main mix and then its decay while it stays above 2^-21, at most 30 s.
RenderedAudio bounce_render_with_tail(const model::Session& session, std::int64_t start, std::int64_t end, bool fold);

// `bounce_stems`: one file "{session} - {track}.{ext}" per stem track, soloed
// alone, in `folder`; names of one run that match ignoring case get "-2",
// "-3"... so no stem overwrites another. Returns the paths written.
std::expected<std::vector<std::string>, CommandError> bounce_stems(Engine& engine, std::string_view folder,
                                                                   std::int64_t start, std::int64_t end,
                                                                   const EncodeOptions& options, bool fold);

// `consolidate`: an audio track's sound over [max(start, 0), end) as one new
// clip "{track}_consolidated" in place of what lay there. False when there is
// nothing to do (no such track, not an audio track, an empty range).
std::expected<bool, CommandError> consolidate(Engine& engine, std::string_view command, std::uint64_t track_id,
                                              std::int64_t start, std::int64_t end);

// `render_clip_effects`: an audio clip's sound through its gain (and its
// clip effects when `apply_effects`) becomes its new source "{clip}_gain";
// the clip's gain is reset. The fades stay on the clip and are not rendered
// in, so they sound once. False for a clip that is gone or not audio.
std::expected<bool, CommandError> render_clip_effects(Engine& engine, std::string_view command,
                                                      std::uint64_t clip_id, bool apply_effects);

// The largest finite magnitude of all channels in dBFS, at least -144.
float rendered_peak_db(const std::vector<std::vector<float>>& channels);
// Encodes at `rate`, taking the channels over; WAV carries the label's mask.
std::expected<std::vector<std::uint8_t>, CommandError> encode_rendered(RenderedAudio&& audio, std::uint32_t rate,
                                                                       const EncodeOptions& options);
// The check every bounce makes before rendering: the 4-hour rule, then what
// one render of `channels` channels can hold, so a long range is refused
// instead of cut short.
std::expected<void, CommandError> check_bounce_range(const model::Session& session, std::int64_t start,
                                                     std::int64_t end, std::uint64_t channels);
// The channel count a bounce of `source` renders.
std::uint64_t bounce_channels(const model::Session& session, BounceSource source);

// The frames one render of `channels` channels may hold.
std::int64_t render_frame_limit(std::uint64_t channels);

// `commit_tracks`: renders one track through its inserts from 0 to two
// seconds after its last clip onto a new audio track "{name}.cm" right below
// it in the committed track's channel format (Mono for one channel), which
// takes over what the render left out (the fader, pan, mute, solo, sends,
// output, VCA and their automation); the old track is hidden
// and made inactive. Nothing (and no change) for a track that is gone, of a
// kind that does not render, or without a clip ending after 0.
std::expected<std::optional<std::uint64_t>, CommandError> commit_tracks(Engine& engine, std::uint64_t track_id);

// add_audio_source keeping the whole name ("Gtr take.R", "Gtr.cm") as the
// source's name instead of a file stem. Returns the id.
std::uint64_t add_source_named(model::Session& session, std::string_view name, audio_io::AudioBuffer audio);

// Moves track `moving` to the place right after track `anchor`; nothing
// when either is missing.
void move_track_below(model::Session& session, std::uint64_t moving, std::uint64_t anchor);

}  // namespace wavelark::engine
