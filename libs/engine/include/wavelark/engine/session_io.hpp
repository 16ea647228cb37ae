#pragma once
// Moving a session between memory and disk.
//
// A save never writes the document in place: the text streams, piece by
// piece as it is written, to a temporary file beside the target
// ("Song.wlark.tmp"), which is flushed, renamed over the target and the
// folder is flushed, so the file on disk is always either the old session or
// the new one. Audio that lives only in memory is written as
// 32-bit float WAV files into "Audio Files" beside the document and the
// sources are pointed at them with paths relative to the session folder, so
// the folder can be moved as a whole. A user save that changes an existing
// document first keeps the old version as a hard link in "Backups"
// ("Song backup 7.wlark"; the ten newest stay); whether it changes is judged
// by size and then a hash of the old file, read in pieces. Loading reads the document,
// decodes every source at the session's rate and reports what is missing.
//
// Everything here runs on the interface thread, inside the command that
// asked for it. A failed save or load leaves the engine as it was.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/audio_io/audio_buffer.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/engine/error.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

class Engine;

// The path a save writes to: unchanged when the final component has an
// extension (a full stop that is not its first character) or the path names
// an existing regular file; else with ".wlark" added (also for a folder).
std::filesystem::path session_path_with_extension(const std::filesystem::path& path);

// Equal component by component, or both canonicalise (empty counting as ".")
// to the same path.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `path` lies below `folder`, both taken absolute with their links
// resolved as far as they exist.
bool inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

// The target with its extension replaced by "wlark.tmp" (a long stem cut so
// that the name stays a file name).
std::filesystem::path temporary_session_path(const std::filesystem::path& target);

struct SavedSession {
    // The copy that was written: source paths rewritten, the session folder
    // set and, for a user save, the name set to the file stem.
    model::Session session;
    std::filesystem::path target;
    std::uint64_t audio_files_written = 0;
    // The audio files the save made.
    std::vector<std::filesystem::path> audio_files;
};

// Writes the session (and its in-memory audio) to `path`; leaves `session`
// untouched. `autosave` names written audio "{name}_{id}.wav" (and writes
// a file of its own beside one of that name; a user save reuses a file
// that holds the same bytes), keeps the session name and makes no backup.
std::expected<SavedSession, CommandError> save_session_files(const model::Session& session,
                                                             const std::filesystem::path& path, bool autosave);
// The steps of save_session_files before the document: the audio written
// and the copy as its document would say it, with the folder made; nothing
// written at `path` itself.
std::expected<SavedSession, CommandError> save_session_audio(const model::Session& session,
                                                             const std::filesystem::path& path, bool autosave);
// The document of `session` streamed into a temporary file beside `target`
// and flushed, not yet in place: `commit` moves it over `target`,
// `place_new` links it to a name no file has. `own_name` writes through the
// target's own temporary name (as a save does: a leftover file there is
// removed first); otherwise the name is private to this process, so that
// programs writing beside each other never share one, and errors name the
// target's folder (the document has no name yet).
std::expected<base::AtomicFileWriter, CommandError> write_document_temporary(const model::Session& session,
                                                                           const std::filesystem::path& target,
                                                                           bool own_name);

// Temporary file (truncated), write, flush, rename over the target, folder
// flush. Failure deletes the temporary file: Io "{target}: {error}".
std::expected<void, CommandError> write_file_atomically(const std::filesystem::path& temporary,
                                                        const std::filesystem::path& target,
                                                        std::string_view bytes);

// `Engine::save_to`: saves the current session and installs the saved copy
// as the current and saved session (revision advanced, changed cleared,
// undo kept); the engine's path becomes the target and a recovered copy's
// work is the target's. Returns the number of audio files written.
std::expected<std::uint64_t, CommandError> save_to(Engine& engine, const std::filesystem::path& path);

// Whether a save dialog must ask before overwriting `path` for `command`.
bool save_needs_replace(const Engine& engine, std::string_view command, const std::filesystem::path& path);
// The same for a session saved at `session_path` (none before its first save).
bool save_needs_replace(const std::optional<std::filesystem::path>& session_path, std::string_view command,
                        const std::filesystem::path& path);

// What an open says besides the missing media: what the load mended in the
// document (a sample rate, positions brought into range, ids renumbered),
// and how source files differ from what the document says of them ("{full
// path}: shorter than the session says (13.889 s of 60 s)", another rate,
// other channels).
struct OpenNotes {
    std::vector<std::string> repaired;
    std::vector<std::string> changed;
};

// `Engine::open_session_file`: reads, checks and installs the session file,
// decodes its sources and finds moved movies. Returns the missing-media
// texts, each also given as the notice "missing media: {}", then the absent
// plug-ins ("missing plug-in: {}"). A numbered backup in "Backups" reads its
// audio from the folder of the session it backs up. The notes go to `notes`,
// each also as the notice "repaired: {}" or "changed media: {}"; a source
// whose file changed is recorded as the file now is and marked in the
// session's `changed_sources`.
std::expected<std::vector<std::string>, CommandError> open_session_file(Engine& engine,
                                                                        const std::filesystem::path& path,
                                                                        OpenNotes* notes = nullptr);

// A source whose audio the session does not have: its file was not there or
// could not be read when the session was opened (held in memory it counts as
// there).
bool source_offline(const model::Session& session, const model::Source& source);
// The status line after an open that left media missing: the missing audio
// files (the offline sources) and movies (`missing` entries of movies), up to
// three by name; empty when nothing is missing.
std::string missing_media_status(const model::Session& session, std::span<const std::string> missing);

// The status line after an open that brought values into range: the first
// change, and how many there were.
std::string repaired_status(std::span<const std::string> repaired);

// The status line after an open that found source files changed (`changed`,
// the open's texts): the difference when there is one, else up to three of
// the files by name; empty when none changed.
std::string changed_media_status(const model::Session& session, std::span<const std::string> changed);

// The text after the last "." is "sesx" in any letter case.
bool names_sesx(std::string_view path);

// The largest Audition session file that is opened.
inline constexpr std::uintmax_t sesx_file_size_limit = 33554432;

// An Audition session installed as the session itself, with no session path
// (a save never overwrites the Audition file). Its media are searched beside
// it, then in `media_dir`. Returns the names of the media not found.
std::expected<std::vector<std::string>, CommandError> open_sesx_session(
    Engine& engine, const std::filesystem::path& path, const std::optional<std::filesystem::path>& media_dir);

// Finds moved movie files beside the session or in its "Video Files" and
// rewrites their paths; returns "{full path} (video)" for each not found.
std::vector<std::string> resolve_video_source_paths(model::Session& session, const std::filesystem::path& folder);

// The decode hint of a file name: the text after its last full stop, unless
// the name is "..", has no full stop or only a leading one, or the text is
// not valid UTF-8.
std::optional<std::string> audio_extension_hint(const std::filesystem::path& path);

// The audio behind a source of another session, decoded and converted to
// `session_rate` (unless the file's rate reads 0). Nothing on any failure.
std::optional<audio_io::AudioBuffer> load_source_audio(const std::filesystem::path& folder,
                                                       const model::Source& source, std::uint32_t session_rate);

// Creates or truncates the file and writes all bytes; Io "{path}: {error}".
std::expected<void, CommandError> write_output_file(const std::filesystem::path& path, std::string_view bytes);

// How every export writes its file: refuses the open session's own file and
// the files its sources read ("{path}: the open session uses this file;
// choose another path"), then writes a temporary file beside the target and
// renames it over, so a failed export keeps the old file.
std::expected<void, CommandError> write_export_file(const Engine& engine, const std::filesystem::path& path,
                                                    std::string_view bytes);

// Passes when `limit` is negative or `length` <= `limit`; else BadParams of
// `command`: "`{subject}` is too long to {action} (at most {seconds} s)".
std::expected<void, CommandError> check_length_limit(const model::Session& session, std::string_view command,
                                                     std::string_view subject, std::string_view action,
                                                     std::int64_t length, std::int64_t limit);

// N when `name` is `prefix`, a decimal number N that fits 32 bits, `suffix`.
std::optional<std::uint32_t> numbered_file_index(std::string_view name, std::string_view prefix,
                                                 std::string_view suffix);

// The numbers of the folder's entries named prefix + N + suffix, in the
// order the file system lists them; nothing when it cannot be listed.
std::vector<std::uint32_t> used_file_numbers(const std::filesystem::path& folder, std::string_view prefix,
                                             std::string_view suffix);

}  // namespace wavelark::engine
