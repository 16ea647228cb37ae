#pragma once
// What the interface derives from the whole session (its content end, the
// Files panel's rows), made once per session revision on first use, so that
// a frame costs what it shows rather than what the session holds. The frame
// lends it to the bodies (FrameContext::facts); a body without it (a test's
// hand-made frame) derives the same from the session every time.
//
// Everything here depends only on the session at a revision and on the
// inputs its key names: the revision grows on every change of the session's
// content (view-only changes such as scroll and zoom leave it, and nothing
// here reads them). Revision 0 stands for none known: nothing is kept.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/row_painters.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

// What the Files panel's rows depend on besides the session.
struct FilesRowsKey {
    bool modified = false;
    std::string_view filter;
    std::span<const std::uint64_t> expanded;
};

class SessionFacts {
public:
    // Session::content_end (a walk over every clip) at `revision`.
    std::int64_t content_end(const model::Session& session, std::uint64_t revision);
    // For each clip of the active playlist of `track`, the latest end among
    // it and the clips before it (clips lie sorted by start): every clip
    // before the first whose reach passes a position ends at or before it.
    std::span<const std::int64_t> clip_reach(const model::Track& track, std::uint64_t revision);
    // The Files panel's rows at `revision` for `key` in the current language,
    // made by `build` when they are not kept.
    const std::vector<FilesPanelRow>& files_rows(std::uint64_t revision, const FilesRowsKey& key,
                                                 const std::function<std::vector<FilesPanelRow>()>& build);

    // details
private:
    // Forgets what another revision left.
    void follow(std::uint64_t revision);

    std::uint64_t revision_ = 0;
    std::optional<std::int64_t> content_end_;
    std::unordered_map<std::uint64_t, std::vector<std::int64_t>> reach_;
    struct FilesKey {
        bool modified = false;
        std::string filter;
        std::vector<std::uint64_t> expanded;
        Language language = Language::English;
    };
    std::optional<FilesKey> files_key_;
    std::vector<FilesPanelRow> files_rows_;
};

// The content end of the frame's session, kept by the frame's facts when it
// lends them.
std::int64_t content_end(const FrameContext& frame);
// The index of the first clip of `track`'s active playlist (in the frame's
// session) that ends after `position`, or may: the clips before it all end
// at or before it.
std::size_t first_clip_reaching(const FrameContext& frame, const model::Track& track, std::int64_t position);

}  // namespace wavelark::desktop_ui
