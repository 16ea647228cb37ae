#pragma once
// Internal: one-line helpers that files of both src/ and cmd/ share.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/base/json.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/model/clip.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/model/mixer.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine::detail {

// The engine's own log target.
inline constexpr std::string_view log_target = "wavelark_engine";

// The import report's item for a media file that was not found, in Thai.
inline constexpr std::string_view media_not_found_th = "ไม่พบไฟล์สื่อ";

// A path as messages and results show it: its bytes as UTF-8, invalid ones replaced.
inline std::string path_text(const std::filesystem::path& path) { return base::utf8_lossy(path.string()); }

// Whether the clip covers any of [start, end).
inline bool overlaps(const model::Clip& clip, std::int64_t start, std::int64_t end) {
    return clip.start < end && start < clip.end();
}

// A track's surround pan as a value, null when it has none.
inline base::Json surround_value(const std::optional<model::SurroundPan>& pan) {
    return pan ? model::to_value(*pan) : base::Json(nullptr);
}

// The view fields that has_unsaved_changes ignores: the selection, the
// selected tracks and clips, the playhead and the zoom.
inline bool same_view_fields(const model::EditState& a, const model::EditState& b) {
    return a.selected_tracks == b.selected_tracks && a.selected_clips == b.selected_clips &&
           a.selection == b.selection && a.playhead == b.playhead && a.zoom == b.zoom &&
           a.timeline_selection == b.timeline_selection;
}

inline void copy_view_fields(model::EditState& to, const model::EditState& from) {
    to.selected_tracks = from.selected_tracks;
    to.selected_clips = from.selected_clips;
    to.selection = from.selection;
    to.playhead = from.playhead;
    to.zoom = from.zoom;
    to.timeline_selection = from.timeline_selection;
}

}  // namespace wavelark::engine::detail
