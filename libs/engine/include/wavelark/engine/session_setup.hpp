#pragma once
// Building sessions outside a command: a new empty session, the sources that
// decoded audio becomes, and the tracks of the demo session.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/audio_io/audio_buffer.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/model/tempo.hpp"

namespace wavelark::engine {

// The model's new empty session, under the name the engine's callers use.
using model::new_session;

// The most bytes a name made for a file takes, so that what is added to it
// (a number, an id, an extension, ".tmp") stays within the 255 bytes a file
// name may have.
inline constexpr std::size_t file_name_bytes = 200;

// A file name made from a display name: letters and digits of any script
// (with the combining marks that are part of them), space, hyphen, full stop
// and underscore stay, everything else becomes an underscore; trimmed;
// leading full stops removed; "untitled" when empty; at most 100 characters
// and `file_name_bytes` bytes, whole characters.
std::string safe_file_name(std::string_view name);
// A name built of several parts cut to `file_name_bytes`, whole characters.
std::string bounded_file_name(std::string_view name);

// The stem of a name's last component: the text before the last full stop,
// or the whole component when it has no extension (no full stop, or only a
// leading one). ".." and an empty component have no stem.
std::optional<std::string_view> file_stem(std::string_view name);

// `Session::add_audio_source`: the one way decoded or rendered audio enters a
// session. Converts the audio to the session rate, adds a Source named after
// the name's file stem (with the given path, or a free "Audio Files/…" path)
// and keeps the channels with their peaks in the audio map. Returns the id.
std::uint64_t add_audio_source(model::Session& session, std::string_view name, audio_io::AudioBuffer audio,
                               std::optional<std::string> path, model::FileFormat format);

// What the demo builder shares between its add_track_for_audio calls.
struct DemoParts {
    std::uint32_t sample_rate = 48000;
    model::TempoMap tempo;
    // The song's length in samples.
    std::int64_t song_length = 0;
    // One second in samples.
    double second = 48000.0;
};

// Adds an audio track that plays `audio` from bar `bar_index` + 1 to 1.5 s
// before the song's end (at least one sample), coloured with palette entry
// `color_index` (taken modulo the palette). Returns the new track's id.
std::uint64_t add_track_for_audio(const DemoParts& parts, model::Session& session, std::string_view name,
                                  audio_io::AudioBuffer audio, std::uint32_t bar_index, std::size_t color_index);

}  // namespace wavelark::engine
