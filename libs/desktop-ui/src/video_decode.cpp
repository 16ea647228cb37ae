// The "video-decode" thread: its movie cache, one request's decoding, and
// the loop.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include "wavelark/base/files.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/desktop_ui/video_cache.hpp"
#include "wavelark/video/h264/decoder.hpp"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace wavelark::desktop_ui {

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void name_this_thread(const char* name) {
    base::set_current_thread_name(name);
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#endif
}

// A FIFO or a device would block the thread for good on open or read, so
// only a regular file (a link to one counts) is opened; a path that cannot
// be looked at is left to the open, which reports the system's error.
std::optional<std::string> not_regular_file(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (status.type() == std::filesystem::file_type::regular) return std::nullopt;
    return base::file_error(path, "not a regular file").message();
}

// "{path}: {system text}" for a file that cannot be opened.
std::string open_error_text(const std::string& path, const video::DemuxError& e) {
    return e.kind == video::DemuxError::Kind::Io ? path + ": " + e.text : path + ": " + e.message();
}

// Seconds a frame can be asked at: finite, not negative (−0 counts as 0)
// and before the end.
bool frame_time_in_movie(double seconds, double duration) {
    return std::isfinite(seconds) && seconds >= 0.0 && seconds < duration;
}

std::string no_picture_text() { return video::MovieError{video::MovieError::Kind::NoPictureAtTime, {}}.message(); }

constexpr std::string_view movie_offline = "movie offline";

// H.264 pictures decoded on up to 4 cores, one left for the interface and
// the audio: beyond 4, a picture in flight more costs its frame and working
// state (some 30 MB at 2160p) for little more speed.
unsigned h264_threads() { return std::clamp(std::thread::hardware_concurrency(), 2u, 5u) - 1; }

}  // namespace

MovieCache::MovieCache() : clock(&steady_seconds), h264(video::h264::h264_decoder_factory(h264_threads())) {}

video::Movie* open_cached_movie(MovieCache& cache, const MovieKey& key, const std::string& path,
                                std::vector<VideoResult>& results) {
    const double now = cache.clock ? cache.clock() : 0.0;
    if (auto it = cache.movies.find(key); it != cache.movies.end()) {
        if (auto* movie = std::get_if<video::Movie>(&it->second)) return movie;
        // A failed movie is tried again once its failure is old enough: the
        // file may have appeared since.
        if (now - std::get<MovieCache::Failed>(it->second).at < MovieCache::retry_after) return nullptr;
        cache.movies.erase(it);
    }

    std::optional<video::Movie> opened;
    InfoOrError info = std::unexpected(std::string());
    if (auto refused = not_regular_file(path)) {
        info = std::unexpected(std::move(*refused));
    } else if (auto source = video::FileSource::open(path); !source) {
        info = std::unexpected(open_error_text(path, source.error()));
    } else if (auto movie = video::Movie::open(std::move(*source), cache.h264); !movie) {
        info = std::unexpected(movie.error().message());
    } else {
        info = movie->info();
        opened.emplace(std::move(*movie));
    }
    results.push_back(InfoResult{key, std::move(info)});

    if (cache.movies.size() >= MovieCache::max_movies) cache.movies.clear();
    if (!opened) {
        cache.movies.insert_or_assign(key, MovieCache::Failed{now});
        return nullptr;
    }
    auto [it, inserted] = cache.movies.insert_or_assign(key, std::move(*opened));
    return &std::get<video::Movie>(it->second);
}

std::vector<VideoResult> decode_video_request(MovieCache& cache, const VideoRequest& request) {
    std::vector<VideoResult> results;
    if (const auto* frame = std::get_if<FrameRequest>(&request)) {
        PictureOrError picture = std::unexpected(std::string(movie_offline));
        if (video::Movie* movie = open_cached_movie(cache, frame->movie, frame->path, results)) {
            if (!frame_time_in_movie(frame->seconds, movie->info().duration)) {
                picture = std::unexpected(no_picture_text());
            } else if (auto decoded = movie->picture_at_index(movie->display_index_at(frame->seconds))) {
                picture = std::move(*decoded);
            } else {
                picture = std::unexpected(decoded.error().message());
            }
        }
        results.push_back(FrameResult{frame->movie, std::move(picture), frame->seconds});
        return results;
    }
    const auto& thumb = std::get<ThumbnailRequest>(request);
    PictureOrError picture = std::unexpected(std::string(movie_offline));
    if (video::Movie* movie = open_cached_movie(cache, thumb.movie, thumb.path, results)) {
        if (auto decoded = movie->picture_at(thumb.seconds, thumb.target_height)) picture = std::move(*decoded);
        else picture = std::unexpected(decoded.error().message());
    }
    results.push_back(ThumbnailResult{thumb.thumb, std::move(picture)});
    return results;
}

void video_decode_thread(std::shared_ptr<RequestQueue> queue, std::shared_ptr<ResultChannel> results,
                         std::function<void()> repaint) {
    name_this_thread("video-decode");
    MovieCache cache;
    while (std::optional<VideoRequest> request = queue->wait_next()) {
        std::optional<std::vector<VideoResult>> done;
        try {
            done = decode_video_request(cache, *request);
        } catch (const std::exception& e) {
            base::log_warn("wavelark_desktop_ui", "video decoding failed: {}", e.what());
        } catch (...) {
            base::log_warn("wavelark_desktop_ui", "video decoding failed");
        }
        // After an escaped failure no open movie is trusted any more.
        if (!done) cache.movies.clear();
        else
            for (VideoResult& r : *done)
                if (!results->send(std::move(r))) return;
        if (repaint) repaint();
    }
}

std::optional<DecodeThreadHandle> spawn_video_decode_thread(ToolkitContext& context) {
    auto queue = std::make_shared<RequestQueue>();
    auto results = std::make_shared<ResultChannel>();
    try {
        std::thread thread(&video_decode_thread, queue, results, context.repaint_request());
        return DecodeThreadHandle(std::move(queue), std::move(results), std::move(thread));
    } catch (const std::system_error& e) {
        base::log_warn("wavelark_desktop_ui", "cannot start the video-decode thread: {}", e.what());
        return std::nullopt;
    }
}

}  // namespace wavelark::desktop_ui
