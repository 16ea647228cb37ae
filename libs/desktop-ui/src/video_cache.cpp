// VideoFrameCache on the interface thread, the keys, and the two channels
// between the threads.

#include "wavelark/desktop_ui/video_cache.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/siphash.hpp"

namespace wavelark::desktop_ui {

namespace {

std::size_t mix_hash(std::size_t seed, std::uint64_t v) {
    // The boost-style combine over 64 bits; keys are already well spread.
    return seed ^ (static_cast<std::size_t>(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Floor with saturation, NaN 0.
std::int64_t floor_to_i64(double v) { return std::isnan(v) ? 0 : base::trunc_to_i64(std::floor(v)); }

// Opaque black, for a picture whose bytes do not match its size.
constexpr std::uint8_t black_pixel[4] = {0, 0, 0, 255};

}  // namespace

// ---- keys ------------------------------------------------------------------------

MovieKey movie_key(std::uint64_t id, std::string_view path) {
    // The path is part of the key, so the same source id pointing at another file counts as a
    // different movie with its own info and thumbnails.
    base::SipHasher h;
    h.text(path);
    return MovieKey{SourceId{id}, h.finish()};
}

std::string debug_form(SourceId id) { return fmt::format("SourceId({})", id.value); }
std::string debug_form(const MovieKey& key) {
    return fmt::format("MovieKey({}, {})", debug_form(key.source), key.path_hash);
}
// Nests the movie's form, for example "(MovieKey(SourceId(3), 99), 1500, 40)". The thumbnail
// texture names are built from it, so different keys give different names.
std::string debug_form(const ThumbKey& key) {
    return fmt::format("({}, {}, {})", debug_form(key.movie), key.millis, key.height);
}

std::size_t MovieKeyHash::operator()(const MovieKey& k) const noexcept {
    return mix_hash(mix_hash(0, k.source.value), k.path_hash);
}
std::size_t ThumbKeyHash::operator()(const ThumbKey& k) const {
    // The cast is well defined for negative times, which wrap to large unsigned values; for a hash
    // only repeatability matters.
    return mix_hash(mix_hash(MovieKeyHash{}(k.movie), static_cast<std::uint64_t>(k.millis)), k.height);
}

double movie_aspect(const video::MovieInfo& info) {
    // Avoids dividing by zero when the height is unknown. Otherwise the pixel shape counts as
    // well: 720 by 576 with a pixel aspect of 16/15 gives 768/576, or 4:3.
    if (info.height == 0) return 16.0 / 9.0;
    return static_cast<double>(info.width) * info.pixel_aspect / static_cast<double>(info.height);
}

TextureImage picture_image(const video::Picture& p) {
    const std::uint64_t w = p.width;
    // Four bytes per pixel are expected, so a 2 by 2 picture must bring exactly 16.
    const std::uint64_t h = p.height;
    // 32-bit sizes cannot overflow 64 bits here; a zero size is no image.
    if (w > 0 && h > 0 && p.pixels.size() == w * h * 4) return TextureImage{p.width, p.height, p.pixels};
    return TextureImage{1, 1, black_pixel};
}

// ---- the request queue -------------------------------------------------------------

void RequestQueue::send(VideoRequest request) {
    {
        std::lock_guard lock(mutex_);
        if (auto* frame = std::get_if<FrameRequest>(&request)) {
            // There is a single frame slot, so a newer request replaces one not yet taken. While
            // scrubbing, the decoder skips positions that are already out of date.
            frame_ = std::move(*frame);
        } else {
            // The oldest requests fall off the front when the list is too long. They get no
            // answer; VideoFrameCache::prune later clears their pending entries so that they can
            // be asked for again.
            thumbnails_.push_back(std::move(std::get<ThumbnailRequest>(request)));
            while (thumbnails_.size() > max_thumbnails) thumbnails_.pop_front();
        }
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    wake_.notify_one();
}

std::optional<VideoRequest> RequestQueue::wait_next() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Tested before the requests, so closing abandons whatever is still queued and the thread
        // can end without working it off.
        if (closed_) return std::nullopt;
        // The frame goes first and then the newest thumbnail: after thumbnails A and B and a frame
        // F, the order is F, B, A.
        if (frame_) {
            VideoRequest r = std::move(*frame_);
            frame_.reset();
            return r;
        }
        if (!thumbnails_.empty()) {
            VideoRequest r = std::move(thumbnails_.back());
            thumbnails_.pop_back();
            return r;
        }
        // Waiting releases the mutex and takes it again on waking. The loop then tests everything
        // afresh, since a wake-up may be spurious.
        wake_.wait(lock);
    }
}

std::vector<ThumbKey> RequestQueue::queued_thumbnails() const {
    std::lock_guard lock(mutex_);
    std::vector<ThumbKey> keys;
    keys.reserve(thumbnails_.size());
    for (const ThumbnailRequest& t : thumbnails_) keys.push_back(t.thumb);
    return keys;
}

void RequestQueue::close() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a thread between its test and its wait cannot miss the
        // wake-up.
        closed_ = true;
    }
    wake_.notify_all();
}

// This and the two readers after it return copies made under the lock and take nothing out of the
// queue.
std::optional<FrameRequest> RequestQueue::waiting_frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}
std::vector<ThumbnailRequest> RequestQueue::waiting_thumbnails() const {
    std::lock_guard lock(mutex_);
    return {thumbnails_.begin(), thumbnails_.end()};
}
bool RequestQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// ---- the results channel -----------------------------------------------------------

bool ResultChannel::send(VideoResult result) {
    std::lock_guard lock(mutex_);
    // Returning false tells the decoding side that nobody will collect results any more.
    if (receiver_gone_) return false;
    waiting_.push_back(std::move(result));
    return true;
}

std::vector<VideoResult> ResultChannel::take_all() {
    std::lock_guard lock(mutex_);
    // Empties the channel in one step, so the caller can work through the results without holding
    // the lock.
    return std::exchange(waiting_, {});
}

void ResultChannel::close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    waiting_.clear();
}

DecodeThreadHandle::DecodeThreadHandle(std::shared_ptr<RequestQueue> queue, std::shared_ptr<ResultChannel> results,
                                       std::thread thread)
    : queue_(std::move(queue)), results_(std::move(results)), thread_(std::move(thread)) {}

DecodeThreadHandle::~DecodeThreadHandle() {
    // The order matters: closing the queue wakes a thread blocked in wait_next, closing the
    // receiver makes later sends return false, and only then is it joined. Joining first could
    // wait forever. Null pointers and a thread that is not joinable are skipped.
    if (queue_) queue_->close();
    if (results_) results_->close_receiver();
    if (thread_.joinable()) thread_.join();
}

// ---- the cache ----------------------------------------------------------------------

VideoFrameCache::VideoFrameCache() : start_(&spawn_video_decode_thread) {}
// Takes the function that starts the decoder. An empty one is allowed and counts as a failed
// start.
VideoFrameCache::VideoFrameCache(DecodeThreadStart start) : start_(std::move(start)) {}

bool VideoFrameCache::ensure_thread(ToolkitContext& context) {
    // Started on the first request that needs it. A failure is remembered in spawn_failed, so the
    // calls made on every frame do not keep retrying.
    if (!decode_thread && !spawn_failed) {
        if (auto started = start_ ? start_(context) : std::nullopt) decode_thread.emplace(std::move(*started));
        else spawn_failed = true;
    }
    return decode_thread.has_value();
}

void VideoFrameCache::request(ToolkitContext& context, const MovieKey& movie, std::string_view path, double seconds,
                              double frame_rate) {
    // Time is compared in quarter frames: at 25 frames per second there are 100 steps per second,
    // so 2.001 and 2.004 both give 200 and the second is not sent. Rates below 1 count as 1, which
    // keeps at least four steps per second.
    const std::int64_t time_key = floor_to_i64(seconds * std::max(frame_rate, 1.0) * 4.0);
    if (last_frame_request && last_frame_request->first == movie && last_frame_request->second == time_key) return;
    last_frame_request = {movie, time_key};
    if (!ensure_thread(context)) return;
    // The position becomes the newest one, but the start time of an unanswered wait is kept, so
    // the wait is measured from its first request even while scrubbing.
    frame_awaited = {seconds, frame_awaited ? frame_awaited->second : context.frame_clock()};
    decode_thread->queue().send(FrameRequest{std::string(path), movie, seconds});
}

std::optional<TextureId> VideoFrameCache::thumbnail(ToolkitContext& context, const MovieKey& movie,
                                                    std::string_view path, double seconds,
                                                    std::uint32_t target_height) {
    // The key holds whole milliseconds, so 1.5 seconds becomes 1500. The height belongs to it too,
    // so another size of the same moment is a separate thumbnail.
    const ThumbKey key{movie, base::round_to_i64(seconds * 1000.0), target_height};
    if (auto it = thumbnails.find(key); it != thumbnails.end()) {
        if (const auto* ready = std::get_if<ThumbReady>(&it->second)) return ready->texture;
        // Pending and failed entries both give no texture and send nothing, which keeps repeated
        // calls from flooding the queue.
        return std::nullopt;
    }
    // The second term stops a cleanup on every call when many entries are pending. If
    // thumbnail_cleanup_at were 100 and 80 entries survived, the next cleanup would come at 130.
    if (thumbnails.size() >= std::max(thumbnail_cleanup_at, size_after_cleanup_ + thumbnail_cleanup_at / 2)) {
        std::erase_if(thumbnails, [&](const auto& entry) {
            // Pending entries stay because their answers are still expected. Ready ones must give
            // back their texture before they go, and failed ones get a fresh chance.
            if (std::holds_alternative<ThumbPending>(entry.second)) return false;
            if (const auto* ready = std::get_if<ThumbReady>(&entry.second)) context.free_texture(ready->texture);
            return true;
        });
        size_after_cleanup_ = thumbnails.size();
    }
    // Recorded before the thread is checked, so even without a decoder the next call finds the
    // entry and returns early.
    thumbnails.insert_or_assign(key, ThumbPending{context.frame_clock()});
    if (!ensure_thread(context)) return std::nullopt;
    decode_thread->queue().send(ThumbnailRequest{std::string(path), movie, seconds, key, target_height});
    return std::nullopt;
}

void VideoFrameCache::update(ToolkitContext& context) {
    if (!decode_thread) return;
    std::vector<VideoResult> results = decode_thread->results().take_all();
    const std::vector<ThumbKey> queued = decode_thread->queue().queued_thumbnails();
    // Results are taken in before pruning, so a thumbnail whose answer has just arrived is no
    // longer pending when the timeouts are checked.
    for (VideoResult& r : results) take_result(context, std::move(r));
    prune(context.frame_clock(), queued);
}

void VideoFrameCache::take_result(ToolkitContext& context, VideoResult result) {
    if (auto* info = std::get_if<InfoResult>(&result)) {
        auto it = movie_infos.find(info->movie);
        const bool was_error = it != movie_infos.end() && !it->second.has_value();
        // A movie that opens after failing: its thumbnails failed only for
        // want of the movie, so they are asked for again.
        if (was_error && info->info.has_value())
            std::erase_if(thumbnails, [&](const auto& entry) {
                // Failed entries own no texture, so they can be erased without freeing anything.
                return entry.first.movie == info->movie && std::holds_alternative<ThumbFailed>(entry.second);
            });
        movie_infos.insert_or_assign(info->movie, std::move(info->info));
        return;
    }
    if (auto* frame = std::get_if<FrameResult>(&result)) {
        // After requests for 2.0 and then 3.0 seconds, the answer for 2.0 is still shown but
        // leaves the wait running; only 3.0, or an answer without a position, ends it.
        if (frame_awaited && (!frame->seconds || *frame->seconds == frame_awaited->first)) frame_awaited.reset();
        if (!frame->picture) {
            // The texture and shown_movie stay untouched, so the last good picture remains
            // available beside the error.
            last_frame_error = {frame->movie, std::move(frame->picture.error())};
            return;
        }
        const TextureImage image = picture_image(**frame->picture);
        // One texture serves the frames of all movies and is refilled in place, which is why
        // shown_movie records whose picture it holds.
        if (!frame_texture) frame_texture = context.load_texture("video-frame", image, texture_options);
        else context.replace_texture(*frame_texture, image, texture_options);
        shown_movie = frame->movie;
        shown_concealed = (*frame->picture)->concealed;
        last_frame_error.reset();
        return;
    }
    auto& thumb = std::get<ThumbnailResult>(result);
    ThumbState state = ThumbFailed{};
    if (thumb.picture)
        state = ThumbReady{context.load_texture("video-thumb-" + debug_form(thumb.thumb),
                                                picture_image(**thumb.picture), texture_options)};
    if (auto it = thumbnails.find(thumb.thumb); it != thumbnails.end()) {
        // An entry may already hold a texture if the same thumbnail is answered twice; it is freed
        // before the new state overwrites its id.
        if (const auto* ready = std::get_if<ThumbReady>(&it->second)) context.free_texture(ready->texture);
        it->second = state;
    } else {
        // The entry may have been pruned while the decoder was still working. The late result is
        // kept all the same, so the work is not wasted.
        thumbnails.emplace(thumb.thumb, state);
    }
}

void VideoFrameCache::prune(double now, const std::vector<ThumbKey>& queued) {
    const std::unordered_set<ThumbKey, ThumbKeyHash> still_queued(queued.begin(), queued.end());
    std::erase_if(thumbnails, [&](const auto& entry) {
        const auto* pending = std::get_if<ThumbPending>(&entry.second);
        // A request still in the queue is merely waiting behind newer ones and keeps its entry
        // however old it is. One that timed out and is no longer queued is forgotten, so the next
        // thumbnail call sends it again.
        return pending && now - pending->requested > pending_timeout && !still_queued.contains(entry.first);
    });
    // Lowered along with the map, so the next cleanup threshold does not count entries that
    // pruning has removed.
    size_after_cleanup_ = std::min(size_after_cleanup_, thumbnails.size());
}

// Null both for a movie not yet answered and for one that failed to open; open_error tells the two
// apart. The pointer leads into the map, so it should not be kept across update, which can replace
// the entry.
const video::MovieInfo* VideoFrameCache::info(const MovieKey& movie) const {
    const auto it = movie_infos.find(movie);
    return it != movie_infos.end() && it->second ? &*it->second : nullptr;
}

const std::string* VideoFrameCache::open_error(const MovieKey& movie) const {
    const auto it = movie_infos.find(movie);
    return it != movie_infos.end() && !it->second ? &it->second.error() : nullptr;
}

}  // namespace wavelark::desktop_ui
