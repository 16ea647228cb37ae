#pragma once
// The video windows: the "Video" and "Video Universe" windows (window
// bodies, window_body.hpp), beside the lane's pictures (video_lane.hpp).
// They read the session, take pictures from the interface's VideoFrameCache
// and change nothing themselves; the strip's clicks go through the command
// sink.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/video_cache.hpp"
#include "wavelark/desktop_ui/video_lane.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

// ---- the panel ------------------------------------------------------------------------

struct VideoFrameQuery {
    std::string path;
    MovieKey movie;
    double seconds = 0.0;
    double frame_rate = 0.0;
};

// The picture the video tracks show at a timeline position: the first
// active Video track with an unmuted clip there whose source exists.
std::optional<VideoFrameQuery> video_frame_at(const model::Session& session, std::int64_t position);

// The Video window's picture area: the available rectangle with its edges
// on 1/32 point, at least 64 × 36.
UiRect video_picture_area(float x, float y, float available_width, float available_height);
// The largest rectangle of `aspect` inside `area`, centred.
UiRect video_letterbox(UiRect area, double aspect);
// The burn-in's font size: picture height / 12 in 10 … 36.
float video_burn_in_size(float picture_height);

// The line over the Video window's picture, in the thread's language: size,
// rate and codec, then in brackets each thing of the movie not followed.
std::string video_description(const video::MovieInfo& info);

// ---- the windows' bodies: both show FrameContext::shown_position and need
// the frame's textures and picture cache; the pictures live in the cache, so
// the bodies keep nothing between frames -------------------------------------------

inline constexpr std::string_view video_window_id = "Video";
inline constexpr std::string_view video_universe_window_id = "Video Universe";

// Before the Video window opens: asks for the picture it shows and gives the
// window's first size (its width and the height of the movie's aspect).
std::optional<VideoFrameQuery> prepare_video_window(const FrameContext& frame, float& width, float& height);
void draw_video_window(const FrameContext& frame, CommandSink& sink);
// A click or drag in the strip runs "transport.locate" and "edit.select".
void draw_video_universe(const FrameContext& frame, CommandSink& sink);

}  // namespace wavelark::desktop_ui
