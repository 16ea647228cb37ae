#pragma once
// Autosave: the session written into the settings folder's "Autosave" at
// least two minutes apart while it has unsaved changes and no recording
// runs, and once more when a termination signal ends the program (the exit
// copy). The engine is left alone (path, changed flag and sources stay).
//
// One copy per session, named after it: "Autosave/{safe session name}.wlark",
// replaced by the session's next copy. Beside it "{same}.origin" holds the
// path of the session's own file (empty for a session that has none). A copy
// of that name that another session left (another file, or a session that
// was never saved, from an earlier run) is not replaced: the copy goes to
// "{name} 2.wlark" and on instead, so that the work an ended run kept stays
// until the user opens it. The next start names the copies that are newer
// than their session's file; a run that ends normally (the user saved or
// chose not to) removes the copies it wrote.
//
// A copy the user opens is a recovered copy (`RecoveredCopy`): no save
// writes into this folder, the run that opened it neither replaces nor
// removes it, and once its work is saved where the user chose the copy
// belongs to that file and is offered no more.
//
// Audio the session's own file already has on disk (the saved snapshot's
// audio, unchanged) is not copied: the copy names that file by its absolute
// path, so the copy of a long saved session costs its document. Audio held
// in memory alone goes to "Autosave/Audio Files" under a name that no file
// has yet ("{source}_{id}.wav", else "_01" and on), or onto a file there of
// the same bytes; no file is ever written over. The document replaces the
// old one last, so a copy killed at any instant leaves the old copy whole or
// the new one. Afterwards the audio files that only the replaced copy named
// go; the first autosave of a run also removes files that no copy names and
// that are over an hour old (left by a run that was killed).
//
// The owner (the interface's logic pass) calls tick() every frame.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "wavelark/base/result.hpp"
#include "wavelark/engine/error.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

class Engine;

// A copy that the next start names, so that the user can open it.
struct AutosaveCopy {
    std::filesystem::path document;
    // The session's own file; none when it never had one.
    std::optional<std::filesystem::path> origin;
    std::filesystem::file_time_type written;
};

class Autosaver {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::seconds interval{120};

    // `settings_folder` is the folder that holds "Autosave". The first
    // autosave comes `interval` after construction at the earliest.
    explicit Autosaver(std::filesystem::path settings_folder, Clock clock = &std::chrono::steady_clock::now);

    // Autosaves when due. Nothing when it was not due; else the document
    // written or the error (also logged: "autosaved to {}" at INFO, the
    // error's text as a warning).
    std::optional<std::expected<std::filesystem::path, CommandError>> tick(Engine& engine);
    // Whether tick() would write now: the interval passed, no recording runs
    // and the session has unsaved changes. The owner stores what must go into
    // the autosave (plug-in states) only then.
    bool due(Engine& engine) const;
    // Autosaves at once, whatever the interval or a running recording (the
    // program is about to end): the same result as tick(), nothing when the
    // session has no unsaved changes or the last autosave holds them.
    std::optional<std::expected<std::filesystem::path, CommandError>> save_now(Engine& engine);

    // Where the engine's session autosaves to: "{name}.wlark", or the first
    // "{name} {n}.wlark" that no other session's copy holds.
    std::filesystem::path document_path(const Engine& engine);
    // The "Autosave" folder.
    const std::filesystem::path& folder() const { return folder_; }
    // A normal end of the program: removes the copies this run wrote, with
    // the audio files only they name (not one the user opened).
    void remove_own_copies();
    // The user opened the copy `document`: this run no longer replaces or
    // removes it, whatever session it holds.
    void keep(const std::filesystem::path& document);

    // The session file the copy `document` belongs to, as its note says;
    // none for a session that never had one.
    static std::optional<std::filesystem::path> origin_of(const std::filesystem::path& document);
    // The user saved the work of the copy `document` to `saved_to`: the copy
    // belongs to that file from now on. The file is newer and holds all the
    // copy holds, so the next start no longer offers the copy and that
    // session's autosaves may replace it.
    static std::expected<void, base::Error> copy_saved(const std::filesystem::path& document,
                                                       const std::filesystem::path& saved_to);

    // The copies in `settings_folder`'s "Autosave" that are newer than their
    // session's own file (or whose session has none, or whose file is gone),
    // newest first.
    static std::vector<AutosaveCopy> copies_to_offer(const std::filesystem::path& settings_folder);

private:
    // The session as the copy is written: sources whose audio is already on
    // disk point there instead of being written again.
    model::Session copy_to_write(const Engine& engine) const;
    // Whether the user opened the copy `document` in this run.
    bool kept(const std::filesystem::path& document) const;
    // Removes the files of `replaced` that no copy names any more, and on the
    // first call of a run the old leftovers.
    void remove_unnamed_audio(const std::vector<std::string>& replaced);

    std::filesystem::path folder_;
    Clock clock_;
    std::chrono::steady_clock::time_point last_;
    std::optional<std::filesystem::path> last_document_;
    std::optional<std::uint64_t> last_revision_;
    bool swept_ = false;
    // Copies the user opened.
    std::set<std::filesystem::path> kept_;
    // The copies this run wrote, with the session file each belongs to.
    std::map<std::filesystem::path, std::string> own_;
    // The audio files this run wrote into "Audio Files", by source id, with
    // the audio each holds.
    struct Written {
        std::weak_ptr<const model::SourceAudio> audio;
        std::string file;
    };
    std::map<std::uint64_t, Written> written_;
};

}  // namespace wavelark::engine
