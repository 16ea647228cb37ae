#pragma once
// Autosave: the session written into the settings folder's "Autosave" at
// least two minutes apart while it has unsaved changes and no recording
// runs. The engine is left alone (path, changed flag and sources stay).
//
// Every session gets a folder of its own below "Autosave", named by a tag
// that is unique per session, and inside it the document
// "{safe session name}.wlark" with its "Audio Files" ("{source}_{id}.wav").
// Sharing one folder would let two sessions of the same name overwrite each
// other's document, and, because an autosave reuses an existing
// "{source}_{id}.wav" without looking inside, point at each other's audio.
// Within a session an autosaved "{source}_{id}.wav" is replaced when the
// source's audio changes (the decoded audio is never changed in place, so a
// different record means different audio); until the new autosave is
// complete the old file is kept aside, so a failed one leaves the previous
// autosave whole.
// A session counts as new when the engine's saved snapshot changes (open,
// new, close, save); its predecessor's folder is removed after the first
// autosave of the new one.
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
#include <string>
#include <utility>
#include <vector>

#include "wavelark/engine/error.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

class Engine;

class Autosaver {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Makes the tag of one session's autosave folder; must not repeat.
    using TagSource = std::function<std::string()>;

    static constexpr std::chrono::seconds interval{120};

    // `settings_folder` is the folder that holds "Autosave". The first
    // autosave comes `interval` after construction at the earliest.
    explicit Autosaver(std::filesystem::path settings_folder, Clock clock = &std::chrono::steady_clock::now,
                       TagSource tags = &random_tag);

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

    // Where the current session autosaves to.
    std::filesystem::path document_path(const model::Session& session) const;
    const std::filesystem::path& folder() const { return folder_; }

    // 16 hexadecimal digits from the system's random source.
    static std::string random_tag();

private:
    void follow_session(const Engine& engine);
    // Moves each autosaved WAV whose source audio changed aside, so that the
    // save writes it anew; gives (file, aside) pairs to put back if it fails.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> set_aside_stale_audio(
        const model::Session& session);

    std::filesystem::path autosave_root_;
    Clock clock_;
    TagSource tags_;
    std::chrono::steady_clock::time_point last_;
    // The saved snapshot the current tag belongs to.
    std::weak_ptr<const model::Session> session_of_tag_;
    std::filesystem::path folder_;
    // Folders of earlier sessions, removed after the next successful autosave.
    std::vector<std::filesystem::path> stale_folders_;
    std::optional<std::filesystem::path> last_document_;
    std::optional<std::uint64_t> last_revision_;
    // The audio each autosaved WAV of the current folder was written from.
    std::map<std::uint64_t, std::weak_ptr<const model::SourceAudio>> written_audio_;
};

}  // namespace wavelark::engine
