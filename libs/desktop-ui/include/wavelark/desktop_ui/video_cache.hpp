#pragma once
// The interface's movie pictures: VideoFrameCache and its "video-decode"
// thread.
//
// Decoding a picture takes far longer than a frame, so the interface never
// decodes. The views ask the cache, which hands out textures already made
// and otherwise queues a request for one background thread. That thread
// keeps up to 8 movies open, decodes, sends the shared pictures back over a
// results channel and asks the toolkit for a repaint; the next `update` on
// the interface thread turns the results into textures.
//
// Two kinds of picture: the frame (one full-size picture for the Video
// window, one texture "video-frame" replaced in place) and thumbnails (one
// texture each, keyed by movie, whole milliseconds and a target height in
// steps of 16 pixels, so neighbouring frames share them).
//
// The request queue holds at most one frame and 96 thumbnails (the oldest
// dropped); the thread takes the frame first, then the newest thumbnail, so
// pictures now on screen come before stale ones. The queue lock is held only
// to add, take, collect keys and close; decoding happens outside it.
//
// The cache's destructor closes the queue and joins the thread (a decode in
// progress finishes first and then fails to send), so the thread never
// outlives the window's state.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "wavelark/desktop_ui/toolkit_context.hpp"
#include "wavelark/video/movie.hpp"

namespace wavelark::desktop_ui {

// The id of a video source of the session.
struct SourceId {
    std::uint64_t value = 0;
    friend bool operator==(const SourceId&, const SourceId&) = default;
};

// One movie file as the interface knows it: a source whose path changes
// (relinked media) gets a new key, so its movie is opened afresh.
struct MovieKey {
    SourceId source;
    std::uint64_t path_hash = 0;
    friend bool operator==(const MovieKey&, const MovieKey&) = default;
};

// SipHash-1-3 with zero keys over the path's UTF-8 bytes and one byte 0xFF.
MovieKey movie_key(std::uint64_t id, std::string_view path);

struct ThumbKey {
    MovieKey movie;
    std::int64_t millis = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ThumbKey&, const ThumbKey&) = default;
};

// "SourceId(5)", "MovieKey(SourceId(5), 1234)", "(MovieKey(SourceId(5), 1234), 1500, 48)".
std::string debug_form(SourceId id);
std::string debug_form(const MovieKey& key);
std::string debug_form(const ThumbKey& key);

struct MovieKeyHash {
    std::size_t operator()(const MovieKey& k) const noexcept;
};
// Not noexcept on purpose: the standard table then keeps each entry's hash,
// so a lookup among thousands of thumbnails does not hash every node of its
// bucket again.
struct ThumbKeyHash {
    std::size_t operator()(const ThumbKey& k) const;
};

// A thumbnail entry: requested at a frame-clock time, ready, or failed (no
// text is kept).
struct ThumbPending {
    double requested = 0.0;
};
struct ThumbReady {
    TextureId texture = 0;
};
struct ThumbFailed {};
using ThumbState = std::variant<ThumbPending, ThumbReady, ThumbFailed>;

// ---- messages between the two threads ---------------------------------------

struct FrameRequest {
    std::string path;
    MovieKey movie;
    double seconds = 0.0;
};
struct ThumbnailRequest {
    std::string path;
    MovieKey movie;
    double seconds = 0.0;
    ThumbKey thumb;
    std::uint32_t target_height = 0;
};
using VideoRequest = std::variant<FrameRequest, ThumbnailRequest>;

using InfoOrError = std::expected<video::MovieInfo, std::string>;
using PictureOrError = std::expected<video::PictureRef, std::string>;

struct InfoResult {
    MovieKey movie;
    InfoOrError info;
};
struct FrameResult {
    MovieKey movie;
    PictureOrError picture;
    // The time it answers; none answers whatever was asked last.
    std::optional<double> seconds = std::nullopt;
};
struct ThumbnailResult {
    ThumbKey thumb;
    PictureOrError picture;
};
using VideoResult = std::variant<InfoResult, FrameResult, ThumbnailResult>;

// The waiting requests, shared by both threads.
class RequestQueue {
public:
    static constexpr std::size_t max_thumbnails = 96;

    // Interface side: a frame replaces the waiting one; a thumbnail is
    // appended and the oldest dropped beyond 96. Wakes one waiting thread.
    void send(VideoRequest request);
    // Decode side: the frame first, else the newest thumbnail; waits while
    // empty. Nothing once the queue is closed, even with requests waiting.
    std::optional<VideoRequest> wait_next();
    // The keys of the thumbnail requests still waiting.
    std::vector<ThumbKey> queued_thumbnails() const;
    // Sets the closed flag and wakes every waiter.
    void close();

    // What waits now (for tests and the benchmark).
    std::optional<FrameRequest> waiting_frame() const;
    std::vector<ThumbnailRequest> waiting_thumbnails() const;
    bool closed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<FrameRequest> frame_;
    std::deque<ThumbnailRequest> thumbnails_;
    bool closed_ = false;
};

// The unbounded results channel. A send fails once the receiving side has
// gone.
class ResultChannel {
public:
    bool send(VideoResult result);
    // Everything waiting, without blocking.
    std::vector<VideoResult> take_all();
    void close_receiver();

private:
    std::mutex mutex_;
    std::vector<VideoResult> waiting_;
    bool receiver_gone_ = false;
};

// Held by the cache: the receiving end, the queue and the thread. Dropping
// it closes both and joins the thread.
class DecodeThreadHandle {
public:
    DecodeThreadHandle(std::shared_ptr<RequestQueue> queue, std::shared_ptr<ResultChannel> results,
                       std::thread thread = {});
    DecodeThreadHandle(DecodeThreadHandle&&) noexcept = default;
    DecodeThreadHandle& operator=(DecodeThreadHandle&&) = delete;
    DecodeThreadHandle(const DecodeThreadHandle&) = delete;
    ~DecodeThreadHandle();

    RequestQueue& queue() const { return *queue_; }
    ResultChannel& results() const { return *results_; }

private:
    std::shared_ptr<RequestQueue> queue_;
    std::shared_ptr<ResultChannel> results_;
    std::thread thread_;
};

// ---- the decode thread's side ---------------------------------------------------

// The decode thread's open movies: at most 8, all dropped at the ninth. A
// failed entry remembers when it failed; a request 2 s or more later tries
// the file again (it may have appeared since).
struct MovieCache {
    struct Failed {
        double at = 0.0;
    };
    using Entry = std::variant<video::Movie, Failed>;
    static constexpr std::size_t max_movies = 8;
    static constexpr double retry_after = 2.0;

    std::unordered_map<MovieKey, Entry, MovieKeyHash> movies;
    // Seconds on a steady clock; injectable for tests.
    std::function<double()> clock;
    video::H264DecoderFactory h264;

    MovieCache();
};

// The open movie for a key, opening it when needed (only regular files);
// appends an Info result when it opened, or failed to open, the file now.
video::Movie* open_cached_movie(MovieCache& cache, const MovieKey& key, const std::string& path,
                                std::vector<VideoResult>& results);
// One request's results in the order they are sent: the Info result, if
// any, then the Frame or Thumbnail result.
std::vector<VideoResult> decode_video_request(MovieCache& cache, const VideoRequest& request);
// The thread's body: runs until the queue closes or a send fails.
void video_decode_thread(std::shared_ptr<RequestQueue> queue, std::shared_ptr<ResultChannel> results,
                         std::function<void()> repaint);
// Starts "video-decode"; nothing when the thread cannot be started.
std::optional<DecodeThreadHandle> spawn_video_decode_thread(ToolkitContext& context);

using DecodeThreadStart = std::function<std::optional<DecodeThreadHandle>(ToolkitContext&)>;

// ---- the interface's side ------------------------------------------------------

// An image from a picture: its RGBA when the byte count matches its size,
// else 1 × 1 opaque black.
TextureImage picture_image(const video::Picture& picture);

class VideoFrameCache {
public:
    static constexpr std::size_t thumbnail_cleanup_at = 600;
    static constexpr double pending_timeout = 2.0;
    static constexpr TextureOptions texture_options{};

    VideoFrameCache();
    // Another way to start the thread (tests, the benchmark).
    explicit VideoFrameCache(DecodeThreadStart start);
    VideoFrameCache(const VideoFrameCache&) = delete;
    VideoFrameCache& operator=(const VideoFrameCache&) = delete;
    // Changes how the thread is started; only before it has been.
    void set_thread_start(DecodeThreadStart start) { start_ = std::move(start); }

    // Asks for the full-size picture; repeats within a quarter frame of the
    // source's rate are not sent.
    void request(ToolkitContext& context, const MovieKey& movie, std::string_view path, double seconds,
                 double frame_rate);
    // The texture when ready; otherwise nothing, and a request when the
    // thumbnail is not known yet.
    std::optional<TextureId> thumbnail(ToolkitContext& context, const MovieKey& movie, std::string_view path,
                                       double seconds, std::uint32_t target_height);
    // Takes the finished results and turns them into textures and entries.
    void update(ToolkitContext& context);
    // Drops pending thumbnails older than 2 s that are no longer queued.
    void prune(double now, const std::vector<ThumbKey>& queued);

    // The movie's description, or its open error, once known.
    const video::MovieInfo* info(const MovieKey& movie) const;
    const std::string* open_error(const MovieKey& movie) const;

    // The time of the frame asked for and not answered yet, with when (on
    // the frame clock) the wait began: asked again before an answer, the
    // wait goes on from the first asking.
    std::optional<std::pair<double, double>> frame_awaited;
    // The picture on screen is older than the one asked for, which has
    // been waited for longer than `stale_after` (a seek far into a long
    // movie): the window says so rather than show it as the picture there.
    static constexpr double stale_after = 0.25;
    bool frame_stale(double now) const { return frame_awaited && now - frame_awaited->second > stale_after; }

    std::optional<std::pair<MovieKey, std::int64_t>> last_frame_request;
    std::optional<MovieKey> shown_movie;
    // Empty, or what of the picture in the frame texture is shown from a
    // nearby picture (its `concealed`).
    std::string shown_concealed;
    std::optional<TextureId> frame_texture;
    std::optional<DecodeThreadHandle> decode_thread;
    bool spawn_failed = false;
    std::optional<std::pair<MovieKey, std::string>> last_frame_error;
    std::unordered_map<MovieKey, InfoOrError, MovieKeyHash> movie_infos;
    std::unordered_map<ThumbKey, ThumbState, ThumbKeyHash> thumbnails;

private:
    // Whether a thread is there to send to, starting it on first use.
    bool ensure_thread(ToolkitContext& context);
    void take_result(ToolkitContext& context, VideoResult result);

    DecodeThreadStart start_;
    // The table's size after its last cleanup: pending entries stay, so a
    // view asking for thousands at once would otherwise rescan them all on
    // every new request.
    std::size_t size_after_cleanup_ = 0;
};

// A movie's aspect ratio as the views use it: width × pixel_aspect / height,
// 16/9 when the height is 0.
double movie_aspect(const video::MovieInfo& info);

}  // namespace wavelark::desktop_ui
