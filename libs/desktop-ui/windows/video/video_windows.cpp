// The bodies of the "Video" and "Video Universe" windows, and the picture
// rules they share.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "video_draw.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/session_facts.hpp"
#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/desktop_ui/video_views.hpp"

namespace wavelark::desktop_ui {

namespace {

// Draws the two video windows from the session and the shared VideoFrameCache, and holds the
// geometry rules they use. prepare_video_window updates the cache, asks it for the picture at
// FrameContext::shown_position and sizes the window; draw_video_window then reads the cache
// without asking for pictures. draw_video_universe updates the cache itself and asks for its
// thumbnails while it draws the strip. Both turn a sample position into movie seconds the same
// way: into the clip's source, shifted by the sync offset, divided by the sample rate. Changes
// leave through the CommandSink, not by writing to the session.
constexpr ImU32 description_colour = IM_COL32(150, 150, 150, 255);
constexpr ImU32 picture_text_colour = IM_COL32(170, 170, 170, 255);
constexpr ImU32 strip_colour = IM_COL32(14, 14, 15, 255);
constexpr ImU32 clip_box_colour = IM_COL32(30, 30, 34, 255);
constexpr ImU32 stretch_colour = IM_COL32(230, 200, 80, 255);
constexpr ImU32 video_playhead_colour = IM_COL32(240, 240, 240, 255);
constexpr float strip_height = 64.0f;
// The picture on screen after its movie failed at the time shown: a quarter bright.
constexpr ImU32 dimmed_picture_tint = IM_COL32(64, 64, 64, 255);
constexpr ImU32 notice_box_colour = IM_COL32(0, 0, 0, 190);
constexpr float notice_margin = 6.0f;

// Snaps a coordinate to the nearest 1/32 point, a binary fraction that a float holds exactly:
// 10.02 × 32 = 320.64, rounded to 321, gives 10.03125.
float on_32nds(float v) { return std::round(v * 32.0f) / 32.0f; }

bool offline(const model::Session& s) { return s.edit.has_flag("video.offline"); }

// A source with either side 0 counts as 16/9, so the division never meets a zero height.
double source_aspect(const model::VideoSource& v) {
    return v.width != 0 && v.height != 0 ? static_cast<double>(v.width) / v.height : 16.0 / 9.0;
}

// The Video window's aspect: the movie's own once known, else the session's
// first video source, else 16/9; limited to 0.2 … 5.
double window_aspect(const VideoFrameCache& cache, const model::Session& s, const std::optional<VideoFrameQuery>& q) {
    // A known movie decides alone: if its aspect is not finite the result is 16/9, not the
    // session's first source. The finite test comes before the clamp because a NaN would pass
    // through std::clamp unchanged.
    double aspect = 16.0 / 9.0;
    if (const video::MovieInfo* info = q ? cache.info(q->movie) : nullptr) aspect = movie_aspect(*info);
    else if (!s.videos.empty() && s.videos.front().width != 0 && s.videos.front().height != 0)
        aspect = source_aspect(s.videos.front());
    return std::isfinite(aspect) ? std::clamp(aspect, 0.2, 5.0) : 16.0 / 9.0;
}

// `text` in lines of `size` points no wider than `width`, broken at spaces
// where it can.
std::vector<std::string_view> wrapped_lines(float size, float width, std::string_view text) {
    // The returned views point into `text`, so the caller keeps that text alive while it uses the
    // lines.
    ImFont* font = ImGui::GetFont();
    const char* const end = text.data() + text.size();
    std::vector<std::string_view> lines;
    for (const char* at = text.data(); at < end;) {
        // The toolkit wants a scale, not a size, hence the division by the font's own size. A
        // width of 0 or less is measured as 1 point.
        const char* next = font->CalcWordWrapPositionA(size / font->FontSize, at, end, std::max(width, 1.0f));
        // Takes at least one byte per round, so the loop ends even when nothing fits the width.
        if (next <= at) next = at + 1;
        // Spaces at the break are cut from the end of this line and skipped at the start of the
        // next; otherwise they would count in the measured width and push centred lines off the
        // middle.
        const char* last = next;
        while (last > at && last[-1] == ' ') --last;
        lines.emplace_back(at, static_cast<std::size_t>(last - at));
        for (at = next; at < end && *at == ' ';) ++at;
    }
    return lines;
}

float line_height(float size) { return ImGui::GetFont()->CalcTextSizeA(size, 1e30f, 0.0f, "A").y; }

// Tries the answers in order: nothing without a clip at this time, the movie's facts once it is
// open, the reason it would not open, and until one of those exists, that it is opening.
std::string description(const VideoFrameCache& cache, const std::optional<VideoFrameQuery>& q) {
    if (!q) return {};
    if (const video::MovieInfo* info = cache.info(q->movie)) return video_description(*info);
    if (const std::string* error = cache.open_error(q->movie)) return translate(*error);
    return translate("opening\u2026");
}

}  // namespace

std::string video_description(const video::MovieInfo& info) {
    std::string line = translate(fmt::format("{}x{}  {:.3f} fps  {}", info.width, info.height, info.frame_rate,
                                             info.codec_detail));
    // Each note on its own: one pattern for the whole line cannot tell where
    // the first of two ends.
    const auto note = [&](std::string_view text) { line += fmt::format("  ({})", translate(text)); };
    // A track matrix that mirrors, scales or shears: the picture is shown as coded.
    if (info.transform_ignored) note(video::transform_not_applied);
    // Both notes can apply to one movie; each then follows in its own brackets, this one last.
    if (info.later_edits_ignored) note(video::later_edits_not_followed);
    return line;
}

std::optional<VideoFrameQuery> prepare_video_window(const FrameContext& frame, float& width, float& height) {
    VideoFrameCache& cache = *frame.video_frames;
    ToolkitContext& context = *frame.textures;
    const model::Session& s = *frame.session;
    // The update precedes both the request and the aspect below, so the size is worked out from
    // the cache's current state.
    cache.update(context);
    const std::optional<VideoFrameQuery> query = video_frame_at(s, frame.shown_position);
    // While video is offline no picture is asked for, but the query is still returned and the
    // window still gets its size.
    if (!offline(s) && query) cache.request(context, query->movie, query->path, query->seconds, query->frame_rate);
    const double aspect = window_aspect(cache, s, query);
    width = 480.0f;
    // 28 points are added to the picture's height: 480 / (16/9) = 270 gives a window of 298. The
    // limits on the aspect keep the division away from 0.
    height = static_cast<float>(480.0 / aspect) + 28.0f;
    return query;
}

void draw_video_window(const FrameContext& frame, CommandSink& sink) {
    const VideoFrameCache& cache = *frame.video_frames;
    const model::Session& s = *frame.session;
    const std::int64_t position = frame.shown_position;
    // The query is worked out anew from the same shown position that prepare_video_window uses, so
    // picture, description and burn-in agree on the time.
    const std::optional<VideoFrameQuery> query = video_frame_at(s, position);
    const bool online = !offline(s);
    const double aspect = window_aspect(cache, s, query);
    {
        // The checkbox flips a local copy; the setting itself changes through "ui.set". The part
        // after ### alone makes the widget's ID, so the ID stays the same when the translated
        // label changes.
        bool burn_in = frame.ui.video_burn_in;
        if (ImGui::Checkbox((translate("Timecode burn-in") + "###burn_in").c_str(), &burn_in)) (void)sink.run("ui.set", Json{{"video_burn_in", burn_in}});
        ImGui::SameLine();
        {
            const std::string text = description(cache, query);
            ImFont* font = ImGui::GetFont();
            const float size = 10.5f;
            const ImVec2 extent = font->CalcTextSizeA(size, 1e30f, 0.0f, text.data(), text.data() + text.size());
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float dy = (ImGui::GetFrameHeight() - extent.y) * 0.5f;
            ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(at.x, at.y + dy), description_colour, text.data(),
                                                text.data() + text.size());
            // Text added straight to the draw list takes no room in the layout. This empty item
            // reserves it, a full frame high, so that the picture area starts below the whole row.
            ImGui::Dummy(ImVec2(extent.x, ImGui::GetFrameHeight()));
        }

        const ImVec2 cursor = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const UiRect area = video_picture_area(cursor.x, cursor.y, avail.x, avail.y);
        // Reserves the picture area in the layout; everything after this is painted over it by
        // coordinates and does not move the cursor.
        ImGui::Dummy(ImVec2(area.width(), area.height()));
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        // The whole area is black first, so the bars beside or above the letterboxed picture, and
        // an area with no picture, need no drawing of their own.
        painter.AddRectFilled(ImVec2(area.x0, area.y0), ImVec2(area.x1, area.y1), IM_COL32(0, 0, 0, 255));
        const UiRect picture = video_letterbox(area, aspect);
        const float cx = (picture.x0 + picture.x1) * 0.5f;
        const float cy = (picture.y0 + picture.y1) * 0.5f;
        // A text of the picture area, in lines that fit it, centred on the
        // picture or at its top; over a picture on a dark box. Listed for
        // `ui.inspect` in the area's room.
        enum class At { centre, top };
        // Wraps to the area less a margin on each side, but to no less than 32 points: an area 64
        // wide leaves 64 - 12 = 52 for the lines. The height is known only after wrapping, so the
        // lines are made before the top is set.
        auto say = [&](std::string_view text, At at = At::centre, bool over_picture = false) {
            constexpr float size = 12.0f;
            const auto lines = wrapped_lines(size, std::max(area.width() - 2.0f * notice_margin, 32.0f), text);
            const float line = line_height(size);
            const float height = line * static_cast<float>(lines.size());
            const float top = at == At::top ? picture.y0 + notice_margin : cy - height * 0.5f;
            // Starts with no width at the centre and grows to the widest line, so the dark box and
            // the listed cell fit the text, not the area.
            UiRect box{cx, top, cx, top + height};
            for (const std::string_view l : lines) {
                const float w = ImGui::GetFont()->CalcTextSizeA(size, 1e30f, 0.0f, l.data(), l.data() + l.size()).x;
                box.x0 = std::min(box.x0, cx - w * 0.5f);
                box.x1 = std::max(box.x1, cx + w * 0.5f);
            }
            if (over_picture)
                painter.AddRectFilled(ImVec2(box.x0 - 6.0f, box.y0 - 2.0f), ImVec2(box.x1 + 6.0f, box.y1 + 2.0f),
                                      notice_box_colour, 2.0f);
            float y = top;
            for (const std::string_view l : lines) {
                // The helper takes the middle of a line, hence the half line added to its top.
                video_draw::centred_text(painter, size, cx, y + line * 0.5f, picture_text_colour, l);
                y += line;
            }
            // The text is listed once and whole, not line by line, so how it wraps does not change
            // what is found there.
            note_text_cell(text, ImVec2(box.x0, box.y0), ImVec2(box.x1, box.y1), ImVec2(area.x0, area.y0),
                           ImVec2(area.x1, area.y1));
        };
        // Offline comes before everything else: the notice replaces the picture even when the
        // cache still holds one for this movie.
        if (!online) {
            say(translate("Video Track Offline"));
        } else if (query) {
            // Both errors are looked up for the movie at this time. The last frame error may
            // belong to another movie and is then ignored.
            const std::string* open_error = cache.open_error(query->movie);
            const std::string* frame_error =
                cache.last_frame_error && cache.last_frame_error->first == query->movie ? &cache.last_frame_error->second
                                                                                         : nullptr;
            // The cache may still hold the picture of another movie, after the position moved to a
            // different clip for example. That one is not drawn.
            if (cache.frame_texture && cache.shown_movie == query->movie) {
                // After a failure, or while the picture at this time is long in
                // coming, the picture on screen is an earlier one, not the
                // movie's picture at this time: dimmed, saying why.
                const bool stale = !frame_error && cache.frame_stale(frame.textures->frame_clock());
                painter.AddImage(video_draw::texture(*cache.frame_texture), ImVec2(picture.x0, picture.y0),
                                 ImVec2(picture.x1, picture.y1), ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f),
                                 frame_error || stale ? dimmed_picture_tint : IM_COL32_WHITE);
                // One notice at most, the most serious first: the failure, then the wait, then the
                // damaged parts. The first two stand in the middle of a dimmed picture; the last
                // goes to the top, since the picture under it is the right one and stays bright.
                if (frame_error) say(translate(*frame_error), At::centre, true);
                else if (stale) say(translate("decoding the picture at this time\u2026"), At::centre, true);
                // Parts of it come from a nearby picture (a damaged stream).
                else if (!cache.shown_concealed.empty()) say(translate(cache.shown_concealed), At::top, true);
            } else if (frame_error) {
                // With no picture of this movie to show, an error stands alone on the black area,
                // the frame's before the file's. With neither, the area stays black while the
                // picture is awaited.
                say(translate(*frame_error));
            } else if (open_error) {
                say(translate(*open_error));
            }
        }

        // The burn-in depends on the setting alone, so it also shows while offline or where no
        // clip lies at the position.
        if (frame.ui.video_burn_in) {
            const std::string tc = model::format_position(position, model::TimeFormat::Timecode, s.sample_rate,
                                                          s.tempo, s.frame_rate, s.timecode_start);
            ImFont* font = ImGui::GetFont();
            const float size = video_burn_in_size(picture.height());
            const ImVec2 extent = font->CalcTextSizeA(size, 1e30f, 0.0f, tc.data(), tc.data() + tc.size());
            const float x = cx - extent.x * 0.5f;
            // The gap below the text grows with its size: a picture 270 high gives 270 / 12 = 22.5
            // points of text and 13.5 points of gap.
            const float y = picture.y1 - 0.6f * size - extent.y;
            painter.AddRectFilled(ImVec2(x - 6.0f, y - 2.0f), ImVec2(x + extent.x + 6.0f, y + extent.y + 2.0f),
                                  IM_COL32(0, 0, 0, 200), 2.0f);
            painter.AddText(font, size, ImVec2(x, y), IM_COL32(255, 255, 255, 255), tc.data(), tc.data() + tc.size());
        }
    }
}

// A click or drag in the strip moves the playhead there (after the strip is drawn).
void draw_video_universe(const FrameContext& frame, CommandSink& sink) {
    VideoFrameCache& cache = *frame.video_frames;
    ToolkitContext& context = *frame.textures;
    const model::Session& s = *frame.session;
    cache.update(context);
    const std::int64_t position = frame.shown_position;
    // Filled while drawing and acted on at the end, so the session is not changed by these
    // commands while its tracks and clips are being walked.
    std::optional<std::int64_t> wanted;
    {
        const ImVec2 cursor = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const float left = on_32nds(cursor.x);
        // Both edges are snapped and the width is taken between them; below 120 points the strip
        // keeps 120.
        const float width = std::max(on_32nds(cursor.x + avail.x) - left, 120.0f);
        const float top = cursor.y;
        const float bottom = top + strip_height;
        const float right = left + width;
        // The click area starts at the snapped edge, so a click maps to the same position as the
        // drawing under it.
        ImGui::SetCursorScreenPos(ImVec2(left, top));
        ImGui::InvisibleButton("video-universe-strip", ImVec2(width, strip_height));
        // The press itself counts at once, and a drag goes on while the strip is the active item,
        // even when the pointer has left it.
        const bool pressed = ImGui::IsItemClicked(ImGuiMouseButton_Left) ||
                             (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left));
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        painter.AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), strip_colour);

        // The strip spans the content but at least 10 seconds, 480000 samples at 48000, so a short
        // session is not stretched across it. The 1 keeps the divisions by this total defined when
        // the other values are 0.
        const double total = static_cast<double>(std::max<std::int64_t>(
            {content_end(frame), base::round_to_i64(static_cast<double>(s.sample_rate) * 10.0), 1}));
        // Linear and without limits: with a total of 480000 over 640 points, sample 240000 lies at
        // left + 320, and a position past the total lies right of the strip.
        auto x_of = [&](std::int64_t p) { return static_cast<float>(left + static_cast<double>(p) / total * width); };

        // The strip shows the first Video track, active or not, whereas video_frame_at passes over
        // inactive ones. Without such a track there is no playhead and a click does nothing.
        const model::Track* track = nullptr;
        for (const auto& t : s.tracks)
            if (t.kind == model::TrackKind::Video) {
                track = &t;
                break;
            }
        if (!track) {
            video_draw::centred_text(painter, 11.0f, (left + right) * 0.5f, (top + bottom) * 0.5f, description_colour,
                                     translate("No Video track \u2014 File \u203A Import \u203A Video\u2026"));
        } else {
            const float band_top = top + 4.0f;
            const float band_bottom = bottom - 4.0f;
            const double h = band_bottom - band_top;
            // Thumbnails are asked for at a height that follows the band and the screen's pixel
            // density, not at the movie's own size.
            const std::uint32_t target = video_target_height(video_draw::pixels_per_point(), static_cast<float>(h));
            const double sync = video_sync_offset(s);
            const double sample_rate = std::max<double>(s.sample_rate, 1.0);
            if (const model::Playlist* playlist = track->active()) {
                for (const model::Clip& clip : playlist->clips) {
                    const auto* video = std::get_if<model::VideoContent>(&clip.content);
                    const model::VideoSource* source = video ? find_video_source(s, video->source) : nullptr;
                    // Clips that hold no video, or whose source the session does not know, leave
                    // no box. Muted ones are drawn, unlike in video_frame_at.
                    if (!source) continue;
                    const float box_left = x_of(clip.start);
                    // At least 2 points wide, so a very short clip stays visible in a long
                    // session.
                    const float box_right = std::max(x_of(clip.end()), box_left + 2.0f);
                    painter.AddRectFilled(ImVec2(box_left, band_top), ImVec2(box_right, band_bottom), clip_box_colour);
                    // Offline keeps the clip boxes and leaves out their pictures.
                    if (offline(s)) continue;
                    const MovieKey key = movie_key(source->id, source->path);
                    // One tile has the source's aspect at the band's height: 16/9 × 56 is about
                    // 99.6 points. The floor of 8 is also what the tile count below relies on.
                    const double tile = std::max(source_aspect(*source) * h, 8.0);
                    // Tiles wholly left of the strip show nothing: start at the
                    // first one that reaches into it.
                    // The count is capped too: far from 0 a step of one tile
                    // may vanish in the rounding.
                    double first = 0.0;
                    // With the strip at 0, a box at -250 and tiles of 100, floor(2.5) = 2, so
                    // drawing starts with the tile at -50, the first that reaches in.
                    if (box_left + tile < left) first = std::floor((left - box_left) / tile);
                    const int max_tiles = static_cast<int>(width / 8.0f) + 2;
                    for (int n = 0; n <= max_tiles; ++n) {
                        const double x = box_left + (first + n) * tile;
                        // Written as a negation so that an x that is not a number ends the loop
                        // too.
                        if (!(x < box_right) || x > right) break;
                        const std::int64_t p = base::trunc_to_i64((x - left) / width * total);
                        // Rounding may put the first tile's position just before the clip, so it
                        // is held at the clip's start. At 48000 with no sync offset, a clip at
                        // 48000 with offset 96000 shows at position 72000 its source sample 24000
                        // + 96000 = 120000, which is 2.5 seconds.
                        const std::int64_t in_source = base::sat_add(
                            base::sat_sub(std::max(p, clip.start), clip.start), video->offset);
                        const double seconds = std::max((static_cast<double>(in_source) - sync) / sample_rate, 0.0);
                        const auto texture = cache.thumbnail(context, key, source->path, seconds, target);
                        // Without a thumbnail the clip box shows through; the next draw asks for
                        // it again.
                        if (!texture) continue;
                        const double drawn_right = std::min<double>(x + tile, box_right);
                        // The last tile is cut at the clip's end, not squeezed: with 40 of 100
                        // points left, only the left 0.4 of the picture is drawn.
                        const float shown = static_cast<float>(std::clamp((drawn_right - x) / tile, 0.0, 1.0));
                        painter.AddImage(video_draw::texture(*texture), ImVec2(static_cast<float>(x), band_top),
                                         ImVec2(static_cast<float>(drawn_right), band_bottom), ImVec2(0.0f, 0.0f),
                                         ImVec2(shown, 1.0f));
                    }
                }
            }

            // The outlined stretch starts at the edit's scroll and covers the samples that fit the
            // main viewport's width at the current zoom: 1200 points at 256 samples each are
            // 307200. The tiny floor keeps the zoom factor above 0.
            const std::int64_t stretch_start = std::max<std::int64_t>(s.edit.zoom.scroll, 0);
            const double content_width = ImGui::GetMainViewport()->WorkSize.x;
            const std::int64_t stretch_end = base::sat_add(
                stretch_start, base::trunc_to_i64(content_width * std::max(s.edit.zoom.samples_per_px, 0.000001)));
            painter.AddRect(ImVec2(x_of(stretch_start), top + 1.0f), ImVec2(std::min(x_of(stretch_end), right), bottom - 1.0f),
                            stretch_colour, 0.0f, 0, 1.0f);
            const float playhead = x_of(position);
            painter.AddLine(ImVec2(playhead, top), ImVec2(playhead, bottom), video_playhead_colour, 1.5f);

            const ImVec2 pointer = ImGui::GetIO().MousePos;
            if (pressed && ImGui::IsMousePosValid(&pointer)) {
                // A drag past either end stays on that end. A pointer a quarter of the way along a
                // total of 480000 gives 120000.
                const double at = std::clamp((pointer.x - left) / static_cast<double>(width), 0.0, 1.0);
                wanted = base::trunc_to_i64(total * at);
            }
        }
    }
    // The playhead moves first, then the selection collapses to the same sample.
    if (wanted) {
        (void)sink.run("transport.locate", Json{{"at", *wanted}});
        (void)sink.run("edit.select", Json{{"start", *wanted}, {"end", *wanted}});
    }
}

// Walks the tracks in session order and returns at the first clip that fits. A track without one,
// or a clip whose source is missing, passes the search on rather than ending it. The seconds may
// come out below 0 when the sync offset exceeds the place in the source.
std::optional<VideoFrameQuery> video_frame_at(const model::Session& s, std::int64_t position) {
    const double sample_rate = std::max<double>(s.sample_rate, 1.0);
    for (const auto& track : s.tracks) {
        if (track.kind != model::TrackKind::Video || track.inactive) continue;
        const model::Playlist* playlist = track.active();
        if (!playlist) continue;
        for (const model::Clip& clip : playlist->clips) {
            const auto* video = std::get_if<model::VideoContent>(&clip.content);
            // A clip covers its start but not its end, so at the joint of two adjoining clips the
            // later one is shown.
            if (clip.muted || !video || clip.start > position || position >= clip.end()) continue;
            const model::VideoSource* source = find_video_source(s, video->source);
            if (!source) continue;
            const std::int64_t in_source = base::sat_add(video->offset, base::sat_sub(position, clip.start));
            return VideoFrameQuery{source->path, movie_key(source->id, source->path),
                                   (static_cast<double>(in_source) - video_sync_offset(s)) / sample_rate,
                                   source->frame_rate};
        }
    }
    return std::nullopt;
}

UiRect video_picture_area(float x, float y, float available_width, float available_height) {
    // Snaps the edges rather than the size, then applies the minimum from the snapped left and
    // top; an available width of 0 or less thus still gives 64 points.
    UiRect r{on_32nds(x), on_32nds(y), on_32nds(x + available_width), on_32nds(y + available_height)};
    r.x1 = r.x0 + std::max(r.width(), 64.0f);
    r.y1 = r.y0 + std::max(r.height(), 36.0f);
    return r;
}

UiRect video_letterbox(UiRect area, double aspect) {
    const double w = area.width();
    const double h = area.height();
    double pw = w;
    double ph = h;
    // An area wider than the picture keeps its height, otherwise its width. In 640 × 480, 1.33 is
    // less than 16/9, so the picture is 640 × 360 with 60 points free above and below. The area's
    // height and the aspect must be above 0, which draw_video_window ensures by the minimum area
    // and the limited aspect.
    if (w / h > aspect) pw = h * aspect;
    else ph = w / aspect;
    const double x = area.x0 + (w - pw) * 0.5;
    const double y = area.y0 + (h - ph) * 0.5;
    return UiRect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + pw), static_cast<float>(y + ph)};
}

// Heights up to 120 give 10 and heights from 432 give 36; between them the size follows the
// picture.
float video_burn_in_size(float picture_height) { return std::clamp(picture_height / 12.0f, 10.0f, 36.0f); }

}  // namespace wavelark::desktop_ui
