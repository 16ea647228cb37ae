#pragma once
// The pictures along a video track's lane in the Edit window, and what the
// lane shares with the video windows: the picture cache, the thumbnail
// height, the sync offset and the source lookup.

#include <cstdint>

#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/toolkit_context.hpp"
#include "wavelark/desktop_ui/video_cache.hpp"
#include "wavelark/model/session.hpp"

struct ImDrawList;

namespace wavelark::desktop_ui {

// The video views' picture cache and its decode thread, for the whole life
// of the interface (its destructor joins the thread).
struct VideoViews {
    VideoFrameCache frames;
};

// ---- shared by the views ----------------------------------------------------------

// The thumbnail height in pixels for a band `band_height` points tall:
// ceil(ppp × h / 16) × 16 in 16 … 256.
std::uint32_t video_target_height(float pixels_per_point, float band_height);
// "video.sync_offset" in samples when present and finite, else 0.
double video_sync_offset(const model::Session& session);
const model::VideoSource* find_video_source(const model::Session& session, std::uint64_t id);

// ---- the lane ------------------------------------------------------------------------

// The free strip at the lane's top for the clip name: 13 points when the lane
// is at least 40 tall and "view.clip.name" is set.
float video_name_strip(const model::Session& session, float lane_height);

// Draws the pictures of the track's video clips into its lane; `origin_x`
// is the screen x of the timeline's left edge (where `scroll` lies).
void video_lane(VideoFrameCache& cache, ToolkitContext& context, ImDrawList& painter, const model::Session& session,
                const model::Track& track, float origin_x, UiRect lane);

}  // namespace wavelark::desktop_ui
