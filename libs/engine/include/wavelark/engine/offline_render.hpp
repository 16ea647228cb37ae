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
#include <string_view>

#include "wavelark/audio_io/audio_buffer.hpp"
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

// `commit_tracks`: renders one track through its inserts from 0 to two
// seconds after its last clip onto a new audio track "{name}.cm" right below
// it, which takes over the fader, output and sends; the old track is hidden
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
