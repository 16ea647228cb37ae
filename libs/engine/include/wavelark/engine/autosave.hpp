#pragma once
// Autosave: the session written into the settings folder's "Autosave" at
// least two minutes apart while it has unsaved changes and no recording
// runs, and once more when a termination signal ends the program (the exit
// copy). The engine is left alone (path, changed flag and sources stay).
//
// Names. A copy is "Autosave/{safe session name}.wlark", else the first
// "{name} {n}.wlark" free; beside it "{same}.origin" holds the path of the
// session's own file (empty for a session that has none). Several programs
// may write into one folder at once (two windows ended by one logout), so a
// name is never taken by looking first: the document goes to a temporary
// file whose name is private to this process and is then linked to the
// name, which fails when any file has it, and the next name is tried. A name
// so taken is the run's own: only it replaces that copy (through the copy's
// own temporary name, which nobody else uses while the copy is its) or
// removes it, and only while the file there is still the one it put there.
// The run holds a lock on each copy of its own, so that others tell that it
// still runs.
//
// Work kept. A copy whose work no file holds is never replaced or removed by
// anyone: a copy of a session that never had a file, a file that is gone or
// older than the copy, or a file saved since with other work (checked by
// content, the view left out). Such copies are offered at every start until
// the user opens one and saves its work where it belongs ("{same}.saved"
// notes that, for that very file). Another run's copy whose work its
// session's file does hold, and whose run has ended, may give its name to
// the copy of that session. A user save of the session this run copied
// removes that copy at once: the file holds its work.
//
// A copy the user opens is a recovered copy (`RecoveredCopy`): no save
// writes into this folder, the run that opened it neither replaces nor
// removes it, and once its work is saved where the user chose the copy
// belongs to that file and is offered no more.
//
// Audio. What the session's own file already has on disk (the saved
// snapshot's audio, unchanged) and the takes recorded by this run are not
// copied: the copy names those files by their absolute paths, so the copy
// of a long session costs its document. Audio held in memory alone goes to
// "Autosave/Audio Files" under a name that no file has yet
// ("{source}_{id}.wav", else "_01" and on), never onto a file that another
// copy may name; no file is ever written over. The document replaces the
// old one last, so a copy killed at any instant leaves the old copy whole or
// the new one. Afterwards the audio files that only the replaced copy named
// go; the first autosave of a run also removes files that no copy names and
// that are over an hour old (left by a run that was killed).
//
// Notes for the next start. Each run keeps a note ("run {pid}-{n}.note",
// its room taken once the session has changes, while the disk still has
// some) that says, when its exit copy fails (a full disk), what was lost. A recording marks its takes beside them
// ("{take}.recording", linked from "Autosave") until a copy or a save holds
// them: a program killed while recording leaves the mark, and the next
// start mends the takes' headers (which lag their samples by up to a
// second) and offers them.
//
// The owner (the interface's logic pass) calls follow() and tick() every frame.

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

#include "wavelark/base/files.hpp"
#include "wavelark/base/result.hpp"
#include "wavelark/engine/error.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

class Engine;
struct RecoveredCopy;

// A copy that the next start names, so that the user can open it.
struct AutosaveCopy {
    std::filesystem::path document;
    // The session file it came from; none when it never had one.
    std::optional<std::filesystem::path> origin;
    std::filesystem::file_time_type written;
};

// An exit copy that an earlier run could not write.
struct FailedExitCopy {
    std::string session;
    // The failure, in the system's words.
    std::string error;
    // That run's last copy of the session, holding its work up to then.
    std::optional<std::filesystem::path> earlier;
};

// A take that a recording left in no session.
struct LeftTake {
    std::filesystem::path path;
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;
};

// One take that the recorder writes.
struct TakeInProgress {
    std::filesystem::path path;
    std::uint32_t channels = 0;
    std::uint32_t sample_rate = 0;
};

// What a start finds that earlier runs left.
struct StartFindings {
    // Newest first.
    std::vector<AutosaveCopy> copies;
    std::vector<FailedExitCopy> failed_exit_copies;
    std::vector<LeftTake> takes;
};

class Autosaver {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::seconds interval{120};

    // `settings_folder` is the folder that holds "Autosave". The first
    // autosave comes `interval` after construction at the earliest.
    explicit Autosaver(std::filesystem::path settings_folder, Clock clock = &std::chrono::steady_clock::now);
    Autosaver(const Autosaver&) = delete;
    Autosaver& operator=(const Autosaver&) = delete;
    ~Autosaver();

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
    // The copy of a program that a termination signal ends: save_now, and a
    // failure is also kept in the run's note for the next start.
    std::optional<std::expected<std::filesystem::path, CommandError>> exit_copy(Engine& engine);
    // Every frame: a user save of the session this run last copied makes
    // that copy (and the marks of the takes the session held) needless.
    void follow(Engine& engine);

    // The start of a run of the program: what earlier runs left (their
    // copies, the exit copies that failed, the takes of recordings no session
    // holds, their headers mended); from here on this run keeps a note of its
    // own once its session has changes.
    // Notes of failed exit copies are said once; a recording's takes stay
    // offered until a copy or a save of this run holds them.
    StartFindings start_run();
    // The recorder started writing `takes`: marked beside them until a copy
    // or a save holds them.
    void recording_started(const std::vector<TakeInProgress>& takes);

    // The "Autosave" folder.
    const std::filesystem::path& folder() const { return folder_; }
    // A normal end of the program: removes the copies this run wrote, with
    // the audio files only they name (not one the user opened), the run's
    // note and its recordings' marks.
    void remove_own_copies();
    // The user opened the copy `document`: this run no longer replaces or
    // removes it, whatever session it holds.
    void keep(const std::filesystem::path& document);

    // The session file the copy `document` belongs to, as its note says;
    // none for a session that never had one.
    static std::optional<std::filesystem::path> origin_of(const std::filesystem::path& document);
    // The user saved the work of the recovered copy to `saved_to`: the copy
    // belongs to that file from now on, and the next start no longer offers
    // it (unless a program still running puts newer work under its name).
    static std::expected<void, base::Error> copy_saved(const RecoveredCopy& copy,
                                                       const std::filesystem::path& saved_to);

    // The copies in `settings_folder`'s "Autosave" that hold work no file
    // holds, newest first.
    static std::vector<AutosaveCopy> copies_to_offer(const std::filesystem::path& settings_folder);

private:
    struct OwnCopy {
        std::string base;
        std::string origin;
        base::FileIdentity identity;
        base::LockedFile lock;
    };
    // The marks of one recording's takes.
    struct Mark {
        std::filesystem::path file;
        std::filesystem::path link;
        std::vector<TakeInProgress> takes;
        // Per take: a copy or a save holds it; the session named it at its last change.
        std::vector<bool> held;
        std::vector<bool> named;
        base::LockedFile lock;
        // Made by this run (an earlier run's is only adopted).
        bool own = true;
    };

    // The session as the copy is written: sources whose audio is already on
    // disk point there instead of being written again.
    model::Session copy_to_write(const Engine& engine) const;
    // Whether the user opened the copy `document` in this run.
    bool kept(const std::filesystem::path& document) const;
    // This run's copy of the session named `base` with that origin, while
    // the file there is still the one this run put there.
    std::map<std::filesystem::path, OwnCopy>::iterator own_copy(const std::string& base, const std::string& origin);
    // Another run's copy at `document` that gives way to a copy of the
    // session with `origin`: the same session, its work in that session's
    // file, and its run ended. Held by this run alone (the lock) until the
    // caller has removed it.
    std::optional<base::LockedFile> gives_way(const std::filesystem::path& document, const std::string& origin) const;
    // Removes the files of `replaced` that no copy names any more, and on the
    // first call of a run the old leftovers.
    void remove_unnamed_audio(const std::vector<std::string>& replaced);
    // A copy or a save was made of `session`: the takes it names are held.
    void hold_takes(const model::Session& session);
    // The take of this run's marks that `path` names, if any.
    const TakeInProgress* marked_take(const std::filesystem::path& path) const;
    void remove_mark(Mark& mark);
    // Removes the marks whose takes are all held.
    void drop_held_marks();

    std::filesystem::path folder_;
    Clock clock_;
    std::chrono::steady_clock::time_point last_;
    std::optional<std::filesystem::path> last_document_;
    std::optional<std::uint64_t> last_revision_;
    // The engine's plug-in state marks at that copy: one since is news too.
    std::uint64_t last_plugin_state_marks_ = 0;
    bool swept_ = false;
    // Copies the user opened.
    std::set<std::filesystem::path> kept_;
    // The copies this run wrote.
    std::map<std::filesystem::path, OwnCopy> own_;
    // The session the last copy was written of, as the engine counted it.
    struct Copied {
        std::filesystem::path document;
        const Engine* engine = nullptr;
        std::uint64_t sessions_installed = 0;
        std::uint64_t user_saves = 0;
    };
    std::optional<Copied> copied_;
    // The audio files this run wrote into "Audio Files", by source id, with
    // the audio each holds.
    struct Written {
        std::weak_ptr<const model::SourceAudio> audio;
        std::string file;
    };
    std::map<std::uint64_t, Written> written_;
    std::vector<Mark> marks_;
    // For the takes: what follow() saw of the engine last.
    const Engine* followed_ = nullptr;
    std::uint64_t followed_revision_ = 0;
    std::uint64_t followed_saves_ = 0;
    // Once the session has changes to lose: the run's note, which a failed
    // exit copy fills in.
    void take_room_for_the_note(Engine& engine);
    // The run's note, its room taken while the disk has some.
    bool noting_ = false;
    base::LockedFile run_note_;
    std::filesystem::path run_note_path_;
};

// A take whose recording never ended: its header says fewer samples than
// the file holds (the recorder rewrites it once a second). The header is
// made to say every whole frame there is and a partial frame at the end is
// dropped; the frames the take now holds. Only for takes this program's
// recorder wrote: the samples must run to the file's end.
std::expected<std::uint64_t, std::string> mend_take_header(const std::filesystem::path& take);

}  // namespace wavelark::engine
