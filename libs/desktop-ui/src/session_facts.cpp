/*
 * Keeps values derived from the session, so that they are worked out once per session revision and
 * not on each frame. Every lookup first calls `follow`, which drops what belonged to another
 * revision. Revision 0 means that nothing may be reused.
 */
#include "wavelark/desktop_ui/session_facts.hpp"

#include <algorithm>

#include "wavelark/base/numeric.hpp"

namespace wavelark::desktop_ui {

// The old file rows stay in memory, but without their key they no longer count as valid.
void SessionFacts::follow(std::uint64_t revision) {
    if (revision == revision_ && revision != 0) return;
    revision_ = revision;
    content_end_.reset();
    reach_.clear();
    files_key_.reset();
}

std::int64_t SessionFacts::content_end(const model::Session& session, std::uint64_t revision) {
    follow(revision);
    if (!content_end_ || revision == 0) content_end_ = session.content_end();
    return *content_end_;
}

// Running maximum of the clip ends: ends 10, 40, 25, 60 give 10, 40, 40, 60. It never falls, which
// permits a binary search. The span is good until the revision changes.
std::span<const std::int64_t> SessionFacts::clip_reach(const model::Track& track, std::uint64_t revision) {
    follow(revision);
    const auto [at, made] = reach_.try_emplace(track.id);
    std::vector<std::int64_t>& reach = at->second;
    if (!made && revision != 0) return reach;
    reach.clear();
    if (const model::Playlist* p = track.active()) {
        reach.reserve(p->clips.size());
        std::int64_t latest = base::i64_min;
        for (const model::Clip& c : p->clips) reach.push_back(latest = std::max(latest, c.end()));
    }
    return reach;
}

const std::vector<FilesPanelRow>& SessionFacts::files_rows(std::uint64_t revision, const FilesRowsKey& key,
                                                           const std::function<std::vector<FilesPanelRow>()>& build) {
    follow(revision);
    const Language language = current_language();
    const bool kept = revision != 0 && files_key_ && files_key_->modified == key.modified &&
                      files_key_->filter == key.filter && std::ranges::equal(files_key_->expanded, key.expanded) &&
                      files_key_->language == language;
    if (kept) return files_rows_;
    files_rows_ = build();
    // Set after `build` has returned, with its own copies of filter and expanded ids.
    files_key_ = FilesKey{key.modified, std::string(key.filter), {key.expanded.begin(), key.expanded.end()}, language};
    return files_rows_;
}

std::size_t first_clip_reaching(const FrameContext& frame, const model::Track& track, std::int64_t position) {
    if (!frame.facts) return 0;
    const std::span<const std::int64_t> reach = frame.facts->clip_reach(track, frame.revision);
    // With reach 10, 40, 40, 60, position 39 gives 1, 40 gives 3 and 60 gives 4, past the last
    // clip. Later clips may still end earlier.
    return static_cast<std::size_t>(std::ranges::upper_bound(reach, position) - reach.begin());
}

std::int64_t content_end(const FrameContext& frame) {
    return frame.facts ? frame.facts->content_end(*frame.session, frame.revision) : frame.session->content_end();
}

}  // namespace wavelark::desktop_ui
