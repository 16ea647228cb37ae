// The pictures along a video track's lane in the Edit window.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "video_draw.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/video_lane.hpp"

namespace wavelark::desktop_ui {

namespace {

// Fills a video track's lane with thumbnail tiles, or with a one-line message where a clip's movie
// cannot be shown. Clip edges go from samples to points through the zoom and scroll, tiles are
// laid from the clip's left edge, and each tile's position goes back to samples and then to
// seconds in the movie. The thumbnails come from the shared VideoFrameCache, which is updated
// before it is asked for anything. The small helpers settle the picture height, the sync offset
// and the room left for the clip name.
constexpr float lane_text_size = 10.0f;
constexpr ImU32 placeholder_colour = IM_COL32(24, 24, 26, 255);
constexpr ImU32 separator_colour = IM_COL32(0, 0, 0, 160);
constexpr ImU32 offline_colour = IM_COL32(170, 170, 170, 255);
constexpr ImU32 warning_colour = IM_COL32(220, 120, 120, 255);
// At most 401 tiles a clip and frame, whatever the zoom.
constexpr std::int64_t max_extra_tiles = 400;

bool is_video_clip(const model::Clip& c) { return std::holds_alternative<model::VideoContent>(c.content); }

}  // namespace

// Rounds the band's height in pixels up to a multiple of 16 and holds it within 16 to 256, so
// small height changes keep asking for the same size. At 2 pixels per point a 37 point band is 74
// pixels, 4.625 steps, so 5 steps and 80. A result that is not finite becomes 16 before the cast
// to an integer.
std::uint32_t video_target_height(float pixels_per_point, float band_height) {
    const double steps = std::ceil(static_cast<double>(pixels_per_point) * band_height / 16.0);
    const double px = std::isfinite(steps) ? steps * 16.0 : 16.0;
    return static_cast<std::uint32_t>(std::clamp(px, 16.0, 256.0));
}

// In samples, since the caller subtracts it before dividing by the sample rate. A missing or
// non-finite value counts as 0.
double video_sync_offset(const model::Session& session) {
    const auto it = session.edit.values.find("video.sync_offset");
    return it != session.edit.values.end() && std::isfinite(it->second) ? it->second : 0.0;
}

// The pointer reaches into session.videos, so it holds only while that list is unchanged. Null
// when no source has the id.
const model::VideoSource* find_video_source(const model::Session& session, std::uint64_t id) {
    for (const model::VideoSource& v : session.videos)
        if (v.id == id) return &v;
    return nullptr;
}

float video_name_strip(const model::Session& session, float lane_height) {
    return lane_height >= 40.0f && session.edit.has_flag("view.clip.name") ? 13.0f : 0.0f;
}

void video_lane(VideoFrameCache& cache, ToolkitContext& context, ImDrawList& painter, const model::Session& session,
                const model::Track& track, float origin_x, UiRect lane) {
    const model::Playlist* playlist = track.active();
    if (!playlist || std::none_of(playlist->clips.begin(), playlist->clips.end(), is_video_clip)) return;
    // Comes after the early return, so a track without video clips never touches the cache.
    cache.update(context);

    const bool offline = session.edit.has_flag("video.offline");
    const float band_top = lane.y0 + 2.0f + video_name_strip(session, lane.height());
    const float band_bottom = lane.y1 - 2.0f;
    const float h = band_bottom - band_top;
    const std::uint32_t target = video_target_height(video_draw::pixels_per_point(), h);
    const double samples_per_px = session.edit.zoom.samples_per_px;
    // The floor keeps the divisions below away from zero.
    const double samples_per_point = std::max(samples_per_px, 0.01);
    const std::int64_t scroll = session.edit.zoom.scroll;
    const double sample_rate = std::max<double>(session.sample_rate, 1.0);
    const double sync = video_sync_offset(session);
    const float middle_y = (band_top + band_bottom) * 0.5f;

    for (const model::Clip& clip : playlist->clips) {
        const auto* video = std::get_if<model::VideoContent>(&clip.content);
        if (!video || h < 6.0f) continue;
        // Both terms become double before the subtraction, so far-apart positions cannot overflow
        // an integer. The extra point here and the one taken off the right edge leave a gap
        // between neighbouring clips.
        const double left = (static_cast<double>(clip.start) - static_cast<double>(scroll)) / samples_per_point +
                            origin_x + 1.0;
        const double right =
            std::max((static_cast<double>(clip.end()) - static_cast<double>(scroll)) / samples_per_point + origin_x,
                     left) -
            1.0;
        const double visible_left = std::clamp<double>(left, lane.x0, lane.x1);
        const double visible_right = std::clamp<double>(right, lane.x0, lane.x1);
        // Also drops clips wholly outside the lane, whose two edges clamp to the same side.
        if (visible_right - visible_left < 2.0) continue;

        // From here on the clip must run through to PopClipRect: a continue added below would
        // leave this rectangle on the stack for later drawing.
        painter.PushClipRect(ImVec2(static_cast<float>(visible_left), band_top),
                             ImVec2(static_cast<float>(visible_right), band_bottom), true);
        // Centred on the visible part, so a message stays in view when the clip is partly scrolled
        // out.
        const float middle_x = static_cast<float>((visible_left + visible_right) * 0.5);
        auto say = [&](ImU32 colour, std::string_view text) {
            video_draw::centred_text(painter, lane_text_size, middle_x, middle_y, colour, text);
        };

        const model::VideoSource* source = find_video_source(session, video->source);
        const MovieKey key = source ? movie_key(source->id, source->path) : MovieKey{};
        const std::string* error = source && !offline ? cache.open_error(key) : nullptr;
        if (!source) {
            say(warning_colour, translate("movie missing from session"));
        } else if (offline) {
            say(offline_colour, translate("Video Track Offline"));
        } else if (error) {
            say(warning_colour, translate(fmt::format("media offline: {}", *error)));
        } else {
            // The session's stored size serves until the cache knows the movie itself; 16:9 stands
            // in when either side is 0, which also avoids dividing by zero.
            double aspect = source->width != 0 && source->height != 0
                                ? static_cast<double>(source->width) / source->height
                                : 16.0 / 9.0;
            if (const video::MovieInfo* info = cache.info(key)) aspect = movie_aspect(*info);
            const double w = std::clamp(aspect * h, 8.0, 600.0);
            // Skips tiles that end left of the visible part, while the grid stays tied to the
            // clip's edge. With left at -500, visible_left at 0 and w at 100, drawing starts at
            // tile 5, whose x is 0.
            const std::int64_t k0 = std::max<std::int64_t>(base::trunc_to_i64(std::floor((visible_left - left) / w)), 0);
            // The separators go on after the clip's pictures, so that the
            // pictures follow one another in the draw list and the lines
            // share one draw command instead of splitting one per tile.
            std::array<float, max_extra_tiles + 1> separators;
            // Counts the filled entries. The array is not initialised, so only the first `drawn`
            // may be read; the loop's bound of 401 passes matches its size.
            std::size_t drawn = 0;
            for (std::int64_t k = k0; k <= k0 + max_extra_tiles; ++k) {
                const double x = left + static_cast<double>(k) * w;
                if (x > visible_right) break;
                const std::int64_t at =
                    base::sat_add(base::round_to_i64((x - origin_x) * samples_per_px), scroll);
                // Distance into the clip plus the clip's offset into its source. A clip starting
                // at 48000 with offset 24000, seen at 96000, gives 72000, or 1.5 s at 48 kHz
                // without sync. Saturating steps keep extreme positions from wrapping.
                const std::int64_t in_source =
                    base::sat_add(base::sat_sub(std::max(at, clip.start), clip.start), video->offset);
                const double seconds = std::max((static_cast<double>(in_source) - sync) / sample_rate, 0.0);
                const auto texture = cache.thumbnail(context, key, source->path, seconds, target);

                const float x0 = static_cast<float>(x);
                const float tile_right = static_cast<float>(std::min(x + w, right));
                if (!texture) {
                    painter.AddRectFilled(ImVec2(x0 + 1.0f, band_top + 1.0f), ImVec2(tile_right - 1.0f, band_bottom - 1.0f),
                                          placeholder_colour);
                } else {
                    // The last tile is cropped, not squeezed: with w at 64 and 16 points left,
                    // only the left quarter of the picture is drawn.
                    const float shown = static_cast<float>(std::clamp((tile_right - x) / w, 0.0, 1.0));
                    painter.AddImage(video_draw::texture(*texture), ImVec2(x0, band_top), ImVec2(tile_right, band_bottom),
                                     ImVec2(0.0f, 0.0f), ImVec2(shown, 1.0f));
                }
                separators[drawn++] = x0;
            }
            // A line 1 point wide centred on each tile's left edge.
            for (std::size_t i = 0; i < drawn; ++i)
                painter.AddRectFilled(ImVec2(separators[i] - 0.5f, band_top), ImVec2(separators[i] + 0.5f, band_bottom),
                                      separator_colour);
        }
        painter.PopClipRect();
    }
}

}  // namespace wavelark::desktop_ui
