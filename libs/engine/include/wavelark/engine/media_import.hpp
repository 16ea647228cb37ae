#pragma once
// Media files becoming session material: audio as a source with a clip,
// Standard MIDI Files as instrument tracks with MIDI clips, movies as a video
// source on a Video track beside their sound. The handlers read the files;
// these take the bytes and change the session only once the file proved
// usable, so a refused file leaves it untouched. Every error is Io.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/audio_io/audio_buffer.hpp"
#include "wavelark/engine/error.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::video {
struct MovieInfo;
}

namespace wavelark::engine {

class Engine;

// The media information record of a movie: the sizes, rate and duration
// (null when not finite), frame count, codec and the three flags.
Json media_info_json(const video::MovieInfo& info);

// One import may hold at most this many samples over all its channels, counted
// at the session's rate.
inline constexpr std::uint64_t import_sample_limit = std::uint64_t{1} << 30;

// `import_audio_file`: decodes `bytes` (hinted by the extension of `name`),
// adds the source and places a clip at `at` (later by the silence the file
// places before its sound, `AudioInfo::lead_frames`) on `track`, or on a new
// audio track named after the file when `track` is none; adds the markers of
// the file's XMP (embedded, else the sidecar beside `path`). Answers {track,
// clip, source, frames, channels}, `notice` when the file is cut short, and
// `left_out` when it holds several sound tracks (the first that decodes is
// taken), each also said in a notice.
CommandResult import_audio_file(Engine& engine, std::string_view name, std::span<const std::uint8_t> bytes,
                                std::optional<std::string> path, std::optional<std::uint64_t> track,
                                std::int64_t at);

// `import_midi_file`: one instrument track per file track with notes, its
// clip at `at`; with `tempo_map` the file's tempos and meters land at `at`'s
// tick plus their own. Returns the new tracks' ids.
std::expected<std::vector<std::uint64_t>, CommandError> import_midi_file(Engine& engine,
                                                                         std::span<const std::uint8_t> bytes,
                                                                         std::int64_t at, bool tempo_map);

// `import_video_file`: the movie on a Video track and its sound on a new audio
// track; either half may be missing, with a notice. Answers {video, audio,
// audio_error} or, without a picture, {audio, video: null, video_error}. For
// pictures that cannot be shown the video member says why (`picture_error`,
// else null) and carries the notice (`notice`); for a track matrix that is
// not applied it says so (`transform_error`, else null), with a notice; for
// an edit list of several pieces, of which only the first is followed, the
// same (`edit_error`, else null).
CommandResult import_video_file(Engine& engine, std::string_view path, std::vector<std::uint8_t> bytes,
                                std::int64_t at);

// "{name}: sound track {number} was left out: {reason}", the notice of each
// sound track of a file that was not imported (another one was, or it does
// not decode), beside the import's answer (`left_out`: track, reason, notice).
std::string sound_track_left_out_text(std::string_view name, std::uint32_t number, std::string_view reason);

// The notice, and the status line, of a movie imported whose pictures
// cannot be shown: its clip's name and the reason.
std::string pictures_not_shown_text(std::string_view name, std::string_view reason);
// "{name}: the movie's transform is not applied", the notice of a movie
// whose track matrix does more than turn its pictures.
std::string transform_not_applied_text(std::string_view name);
// "{name}: only the first of the movie's edits is followed, …", the notice
// of a movie whose edit list shows its media in several pieces.
std::string later_edits_not_followed_text(std::string_view name);

// A length in seconds with at most three decimals, trailing zeros left out:
// "30 s", "0.006 s". The rate is not 0.
std::string seconds_text(std::uint64_t frames, std::uint32_t rate);

// "{name}: shorter than its header says (0.006 s of 30 s)" for a file whose
// header declares more than it holds; none otherwise.
std::optional<std::string> cut_short_notice(std::string_view name, const audio_io::AudioInfo& info);

// The session's name for a decoder's file format (the two lists agree).
model::FileFormat model_format(audio_io::FileFormat format);

// `read_xmp_sidecar`: "{path}.xmp", else the path with the extension "xmp";
// a regular file (not a link) of at most 8 MiB. Nothing otherwise.
std::optional<std::vector<std::uint8_t>> read_xmp_sidecar(const std::filesystem::path& path);

// `Session::add_xmp_markers`: the markers of the file's own XMP, else the
// sidecar's, each at `at` + its start, with its comment. Returns the count.
std::uint64_t add_xmp_markers(model::Session& session, std::span<const std::uint8_t> file,
                              std::optional<std::span<const std::uint8_t>> sidecar, std::int64_t at);

}  // namespace wavelark::engine
