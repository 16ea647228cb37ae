/*
 * Records device input into WAV takes. The stream callback passes interleaved floats to a short
 * tap for live listening and, while `recording` is set, to a lock-free ring; one writer thread
 * drains that ring, picks each take's channels and appends them to its file. `start` makes the
 * files and empties the ring before it raises the flag, and `stop` clears the flag, joins the
 * writer and collects its result. A recorder destroyed or assigned over in mid-take is stopped the
 * same way, and its result waits for `take_unclaimed_recordings`.
 */
#include "wavelark/playback/record.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "wavelark/audio_io/error.hpp"
#include "wavelark/audio_io/wav.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/realtime_thread.hpp"
#include "thread_name.hpp"

namespace wavelark::playback {

namespace {

std::string path_error(const std::filesystem::path& path, std::string_view text) {
    return fmt::format("{}: {}", path.string(), text);
}

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// Guards `unclaimed`, which is shared by all recorders in the process.
std::mutex unclaimed_lock;
std::vector<RecordingResult> unclaimed;

void input_error_callback(std::string_view text) {
    base::set_realtime_thread_flag(true);
    base::log_warn(record_log_target, "input stream error: {}", text);
}

// Undoes a start that failed: descriptors are closed first, then the files go, and removal errors
// are ignored.
void delete_take_files(std::vector<Take>& takes) {
    for (Take& take : takes) {
        take.close();
        std::error_code ignored;
        std::filesystem::remove(take.path, ignored);
    }
    takes.clear();
}

}  // namespace

// ---- capture ring

CaptureRing::CaptureRing(std::uint32_t rate, std::uint64_t channels) {
    // Four seconds of samples, rounded up to a power of two: 48000 Hz stereo gives 384000, so
    // 524288 slots. Saturation keeps a huge product from wrapping round to a tiny ring, and the
    // clamp then bounds it.
    const std::uint64_t product =
        std::clamp<std::uint64_t>(base::sat_mul(base::sat_mul(std::uint64_t{rate}, channels), std::uint64_t{4}), 2,
                                  std::uint64_t{1} << 25);
    capacity_ = 1;
    while (capacity_ < product) capacity_ <<= 1;
    // With a power-of-two capacity, `index & mask_` equals `index % capacity_`.
    mask_ = capacity_ - 1;
    data = std::make_unique<float[]>(capacity_);
}

// Both indices count samples and are masked only on access, so their difference is the fill even
// after the ring has wrapped many times.
std::uint64_t CaptureRing::fill() const {
    return write_index.load(std::memory_order_acquire) - read_index.load(std::memory_order_acquire);
}

std::uint64_t CaptureRing::free_room() const {
    const std::uint64_t f = fill();
    return f >= capacity_ ? 0 : capacity_ - f;
}

// Does not check for room: the caller must stay within `free_room`, or unread samples are
// overwritten. Only the stream callback writes, so its own index loads relaxed; the release store
// publishes the samples to the writer thread.
void CaptureRing::write(std::span<const float> samples) {
    const std::uint64_t w = write_index.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < samples.size(); ++i) data[(w + i) & mask_] = samples[i];
    write_index.store(w + samples.size(), std::memory_order_release);
}

void CaptureRing::write_zeros(std::uint64_t count) {
    const std::uint64_t w = write_index.load(std::memory_order_relaxed);
    for (std::uint64_t i = 0; i < count; ++i) data[(w + i) & mask_] = 0.0f;
    write_index.store(w + count, std::memory_order_release);
}

// Appends without clearing `out`, so a partial frame left from the last round is completed here.
// `read_index` moves only after the copy, since that store gives the slots back to the callback.
void CaptureRing::drain_into(std::vector<float>& out) {
    const std::uint64_t r = read_index.load(std::memory_order_relaxed);
    const std::uint64_t w = write_index.load(std::memory_order_acquire);
    for (std::uint64_t k = r; k < w; ++k) out.push_back(data[k & mask_]);
    read_index.store(w, std::memory_order_release);
}

// ---- input tap

InputTap::InputTap(std::uint64_t channels, std::uint32_t rate)
    : channels_(std::max<std::uint64_t>(channels, 1)), sample_rate_(rate) {
    // Half a second of samples: 48000 for stereo at 48000 Hz. A rate of 0 falls back to 24000
    // frames.
    max_fill_ = rate == 0 ? channels_ * 24000 : base::sat_mul(channels_, std::uint64_t{rate}) / 2;
    // At least one slot, so the `% cap` below never divides by zero.
    ring_.assign(std::max<std::uint64_t>(max_fill_, 1), 0.0f);
}

// Runs in the stream callback, so it never waits for the lock: if `pull` or `queued` holds it,
// this buffer is dropped from the tap, though not from the recording.
void InputTap::push(std::span<const float> samples) {
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const std::size_t cap = ring_.size();
    // Only the newest max_fill samples can survive the push.
    if (samples.size() > cap) samples = samples.subspan(samples.size() - cap);
    for (float s : samples) {
        // When full, the oldest sample makes way for the new one.
        if (size_ == cap) {
            head_ = (head_ + 1) % cap;
            --size_;
        }
        ring_[(head_ + size_) % cap] = s;
        ++size_;
    }
    // Matters only when `max_fill_` is 0: the ring still has one slot, and this empties it again.
    while (size_ > max_fill_) {
        head_ = (head_ + 1) % cap;
        --size_;
    }
}

// Resamples the queued input to the session rate by linear interpolation. Outputs are zeroed
// first, so a busy lock, too little input or an output beyond the device's channels leaves
// silence.
void InputTap::pull(std::span<std::vector<float>> inputs, std::uint64_t frames, double session_rate) {
    for (auto& b : inputs) std::fill_n(b.begin(), std::min<std::size_t>(frames, b.size()), 0.0f);
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const std::uint64_t c = channels_;
    // Device frames per output frame: 44100 into 48000 is 0.91875. The negated test also sends a
    // NaN rate to 1.0.
    const double step =
        (sample_rate_ == 0 || !(session_rate > 0.0)) ? 1.0 : static_cast<double>(sample_rate_) / session_rate;
    const std::size_t cap = ring_.size();
    // Position between the front frame and the one after it, carried across calls in `frac_` so
    // that block borders make no jump.
    double e = frac_;
    for (std::uint64_t i = 0; i < frames; ++i) {
        bool stop = false;
        // Drops the frames the position has passed. At a step of 2.0 two go per output frame. If
        // the queue runs short, the rest of `e` stays and is worked off in the next call.
        while (e >= 1.0) {
            if (size_ < 2 * c) {
                stop = true;
                break;
            }
            head_ = (head_ + c) % cap;
            size_ -= c;
            e -= 1.0;
        }
        if (stop || size_ < 2 * c) break;
        for (std::uint64_t j = 0; j < c && j < inputs.size(); ++j) {
            if (i >= inputs[j].size()) continue;
            const float g = at(j);
            const float h = c + j < size_ ? at(c + j) : g;
            // With g 0.2, h 0.6 and e 0.25 this gives 0.3.
            inputs[j][i] = static_cast<float>(g + (h - g) * e);
        }
        e += step;
    }
    frac_ = e;
}

// Counts samples, not frames, and waits for the lock, unlike `push` and `pull`.
std::size_t InputTap::queued() {
    std::lock_guard lock(lock_);
    return size_;
}

// ---- takes

Take::Take(Take&& other) noexcept
    : channel_indices(std::move(other.channel_indices)),
      path(std::move(other.path)),
      error(std::move(other.error)),
      track_id(other.track_id),
      file(std::exchange(other.file, -1)),
      frames(other.frames),
      sample_rate(other.sample_rate) {}

// Closes its own descriptor before taking the other's, which becomes -1, so each is closed once.
// Without the self check, the file would be closed and lost.
Take& Take::operator=(Take&& other) noexcept {
    if (this != &other) {
        close();
        channel_indices = std::move(other.channel_indices);
        path = std::move(other.path);
        error = std::move(other.error);
        track_id = other.track_id;
        file = std::exchange(other.file, -1);
        frames = other.frames;
        sample_rate = other.sample_rate;
    }
    return *this;
}

Take::~Take() { close(); }

// Resetting to -1 makes a second call do nothing; the file itself stays on disk.
void Take::close() {
    if (file >= 0) ::close(file);
    file = -1;
}

// Makes missing parent folders, creates the file and writes its header at once, so a bad path or
// format fails before anything records.
base::Result<Take> Take::create(const TakeRequest& request, std::uint32_t rate) {
    Take take;
    take.channel_indices = request.channel_indices;
    take.path = request.path;
    take.track_id = request.track_id;
    take.sample_rate = rate;
    std::error_code ec;
    if (request.path.has_parent_path()) {
        std::filesystem::create_directories(request.path.parent_path(), ec);
        if (ec) return base::fail(path_error(request.path, ec.message()));
    }
    // Never over an existing file: the interface picks a free name.
    const int fd = ::open(request.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return base::fail(path_error(request.path, errno_text(errno)));
    take.file = fd;
    // Must come before any `append`, which writes at the end of the file and so relies on the
    // header being there.
    take.write_header();
    if (take.error) {
        std::string text = *take.error;
        take.close();
        std::filesystem::remove(request.path, ec);  // made here, so it goes here
        return base::fail(std::move(text));
    }
    return take;
}

// Writes the header for the current `frames` at offset 0. The writer loop repeats this about once
// a second, so a file cut short still describes the audio up to the last refresh. Failures go into
// `error`, where the first one is kept.
void Take::write_header() {
    auto fail_with = [&](std::string text) {
        if (!error) error = path_error(path, text);
    };
    if (channel_indices.empty() || sample_rate == 0) {
        fail_with(audio_io::AudioError::encode("a WAV needs channels and a sample rate").message());
        return;
    }
    auto header = audio_io::wav_header(channel_indices.size(), sample_rate, 32, true, std::nullopt, std::nullopt,
                                       frames);
    if (!header) {
        fail_with(header.error().message());
        return;
    }
    // The header's length never depends on the frame count, so this never
    // touches the samples.
    std::size_t done = 0;
    // `pwrite` may write only part, so this goes on from `done`. An interrupted call is retried,
    // and a return of 0, which sets no errno, counts as EIO.
    while (done < header->size()) {
        const ssize_t n = ::pwrite(file, header->data() + done, header->size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail_with(errno_text(n < 0 ? errno : EIO));
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Adds whole frames at the end. `frames` is left to the caller, which raises it only on true, so
// the header never counts a write that broke off halfway.
bool Take::append(std::span<const std::uint8_t> bytes) {
    if (::lseek(file, 0, SEEK_END) < 0) {
        if (!error) error = path_error(path, errno_text(errno));
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!error) error = path_error(path, errno_text(n < 0 ? errno : EIO));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Keeps the first text only; the writer loop reports a lasting error again at each header refresh.
void TakeErrors::report(const std::string& text) {
    std::lock_guard lock(lock_);
    if (!first_) first_ = text;
}

std::optional<std::string> TakeErrors::first() const {
    std::lock_guard lock(lock_);
    return first_;
}

// Body of the writer thread: drains, splits and appends until `recording` is cleared, then
// finishes the files. `errors` and `stall` may be empty.
RecordingResult take_writer_loop(CaptureRing& ring, std::vector<Take>& takes, std::uint64_t channels,
                                 const DiskStall& stall, TakeErrors* errors) {
    const std::uint64_t c = std::max<std::uint64_t>(channels, 1);
    std::vector<float> staging;
    std::vector<std::uint8_t> bytes;
    auto noted = std::chrono::steady_clock::now();
    for (;;) {
        // Read before the drain, so the round that sees false still empties the ring. Read
        // afterwards, samples arriving between the drain and the stop would be left behind.
        const bool rec = ring.recording.load(std::memory_order_acquire);
        if (stall) stall();
        ring.drain_into(staging);
        // Whole frames only: 1025 stereo samples make 512 frames, and the odd sample stays in
        // `staging` for the next round.
        const std::uint64_t frames = staging.size() / c;
        if (frames > 0) {
            for (Take& take : takes) {
                // A failed take is skipped, while the others go on recording.
                if (take.error) continue;
                bytes.clear();
                bytes.reserve(frames * take.channel_indices.size() * 4);
                for (std::uint64_t f = 0; f < frames; ++f) {
                    for (std::uint64_t index : take.channel_indices) {
                        // A channel the device lacks is written as silence, so the frame still
                        // matches the channel count in the header.
                        const float s = index < c ? staging[f * c + index] : 0.0f;
                        std::uint32_t u = 0;
                        std::memcpy(&u, &s, 4);
                        // Low byte first, as WAV requires: 1.0f is 0x3F800000 and becomes 00 00 80
                        // 3F.
                        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
                    }
                }
                if (take.append(bytes)) take.frames += frames;
                else if (errors && take.error) errors->report(*take.error);
            }
            // `all_of` is true for an empty list, hence the check for takes. This can be called
            // again in later rounds.
            if (errors && !takes.empty() &&
                std::all_of(takes.begin(), takes.end(), [](const Take& t) { return t.error.has_value(); }))
                errors->all_failed();
            staging.erase(staging.begin(), staging.begin() + static_cast<std::ptrdiff_t>(frames * c));
        }
        // Last round: each header gets its final frame count. A take that failed after some frames
        // is still returned, with the first error as the message; a take with no frames is
        // deleted.
        if (!rec) {
            RecordingResult result;
            for (Take& take : takes) {
                take.write_header();
                if (take.frames > 0) {
                    result.takes.push_back(RecordedTake{take.track_id, take.path});
                } else {
                    take.close();
                    std::error_code ignored;
                    std::filesystem::remove(take.path, ignored);
                }
                if (!result.message && take.error) result.message = take.error;
            }
            for (Take& take : takes) take.close();
            return result;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - noted >= std::chrono::seconds(1)) {
            noted = now;
            for (Take& take : takes) {
                take.write_header();
                if (errors && take.error) errors->report(*take.error);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// ---- recorder

base::Result<Recorder> Recorder::open_input_stream() { return open_input_stream(system_audio_host()); }

// Opens and starts the stream, which from then on feeds the tap and the clock; the ring gets
// samples only between `start` and `stop`. The callback shares ownership of ring, tap and clock.
base::Result<Recorder> Recorder::open_input_stream(AudioHost& host) {
    std::unique_ptr<Device> device = host.default_input_device();
    if (!device) return base::fail(std::string("no audio input device"));
    auto name = device->name();
    auto config = device->default_input_config();
    if (!config) return base::fail(config.error().message());
    if (!device->is_input()) return base::fail(std::string("the device is not an input device"));
    if (config->format != SampleFormat::F32)
        return base::fail(fmt::format("unsupported input sample format {}", sample_format_name(config->format)));
    auto state = std::make_unique<State>();
    state->device_name = name ? *name : std::string("Input");
    state->ring = std::make_shared<CaptureRing>(config->sample_rate, config->channels);
    state->tap = std::make_shared<InputTap>(config->channels, config->sample_rate);
    state->sample_rate = config->sample_rate;
    // At least 1, because the callback and `stop` divide by it.
    state->channels = std::max<std::uint64_t>(config->channels, 1);
    state->clock = std::make_shared<StreamClock>(static_cast<double>(config->sample_rate));
    auto callback = [ring = state->ring, tap = state->tap, clock = state->clock, channels = state->channels,
                     frames = std::int64_t{0}, pending = std::uint64_t{0}](const float* samples,
                                                                          std::size_t count) mutable {
        base::set_realtime_thread_flag(true);
        // Taken before any work, so the time spent here doesn't shift the clock.
        const std::int64_t arrived = steady_now_ns();
        const std::int64_t first = frames;
        frames = base::sat_add(frames, static_cast<std::int64_t>(count / channels));
        const std::span<const float> in(samples, count);
        tap->push(in);
        if (!ring->recording.load(std::memory_order_acquire)) {
            // A gap left from an earlier take must not put zeros into the next one.
            pending = 0;
        } else {
            // The first buffer of a take notes its frame number before the release store, so
            // `stop`, once it sees `take_started`, reads the matching frame.
            if (!ring->take_started.load(std::memory_order_relaxed)) {
                ring->first_frame.store(first, std::memory_order_relaxed);
                ring->take_started.store(true, std::memory_order_release);
            }
            // Lost input is made up with zeros before new input goes in, which keeps later audio
            // at its right time. With 100 free, 300 pending and 256 arriving: 100 zeros go in, the
            // new buffer is dropped whole, and 456 are pending.
            const std::uint64_t free = ring->free_room();
            const std::uint64_t zeros = std::min(free, pending);
            ring->write_zeros(zeros);
            // Compared before `pending` shrinks, or new input could land ahead of zeros still
            // owed.
            const bool caught_up = free >= pending;
            pending -= zeros;
            std::uint64_t n = 0;
            if (caught_up) {
                // Asked again, since the zeros used room and the writer may have freed some.
                n = std::min<std::uint64_t>(ring->free_room(), count);
                ring->write(in.first(n));
            }
            pending = base::sat_add(pending, std::uint64_t{count - n});
            ring->lost.fetch_add(count - n, std::memory_order_relaxed);
        }
        // Noted once the buffer is in the ring, timed by its arrival: who
        // waits for a frame (the end of a punch) finds it in the take.
        clock->note(frames, arrived);
    };
    auto stream = device->build_input_stream(*config, std::move(callback), &input_error_callback);
    if (!stream) return base::fail(stream.error().message());
    if (auto started = (*stream)->start(); !started) return base::fail(started.error().message());
    state->clock->set_latency((*stream)->latency_frames());
    state->stream = std::move(*stream);
    return Recorder(std::move(state));
}

// All or nothing: if one file can't be made or the thread can't start, the files already made are
// deleted and nothing records.
base::Result<void> Recorder::start(std::vector<TakeRequest> requests) {
    if (state_->writer) return base::fail(std::string("already recording"));
    std::vector<Take> takes;
    for (const TakeRequest& request : requests) {
        auto take = Take::create(request, state_->sample_rate);
        if (!take) {
            // Nothing records, so nothing it made stays behind.
            delete_take_files(takes);
            return base::fail(take.error().message());
        }
        takes.push_back(std::move(*take));
    }
    CaptureRing& ring = *state_->ring;
    // Skips whatever an earlier take left in the ring. This and the reset of `take_started` must
    // come before `recording` is set, or the new take could begin with old samples or keep an old
    // first frame.
    ring.read_index.store(ring.write_index.load(std::memory_order_acquire), std::memory_order_release);
    ring.take_started.store(false, std::memory_order_release);
    state_->errors = std::make_shared<TakeErrors>();
    ring.recording.store(true, std::memory_order_release);
    auto result = std::make_shared<std::optional<RecordingResult>>();
    // Shared, so the files can still be deleted below if the thread fails to start.
    auto shared_takes = std::make_shared<std::vector<Take>>(std::move(takes));
    try {
        std::thread thread([ring = state_->ring, takes = shared_takes, channels = state_->channels,
                            stall = state_->stall, errors = state_->errors, result] {
            detail::name_this_thread("take writer");
            try {
                *result = take_writer_loop(*ring, *takes, channels, stall, errors.get());
            } catch (...) {
                // A writer that failed leaves no result: stop returns no takes.
            }
        });
        state_->writer = Writer{std::move(thread), std::move(result)};
    } catch (const std::system_error& e) {
        ring.recording.store(false, std::memory_order_release);
        delete_take_files(*shared_takes);
        return base::fail(std::string(e.what()));
    }
    return {};
}

// The flag must fall before the join, or the writer would never end. The result is read only after
// the join.
RecordingResult Recorder::stop() {
    RecordingResult out;
    state_->ring->recording.store(false, std::memory_order_release);
    if (state_->writer) {
        Writer writer = std::move(*state_->writer);
        state_->writer.reset();
        if (writer.thread.joinable()) writer.thread.join();
        if (*writer.result) out = std::move(**writer.result);
    }
    // Skipped if no buffer arrived while recording, as there is then no first frame to report.
    if (state_->ring->take_started.load(std::memory_order_acquire)) {
        if (auto clock = state_->clock ? state_->clock->reading() : std::nullopt)
            out.capture = CaptureStart{*clock, state_->ring->first_frame.load(std::memory_order_relaxed)};
    }
    // Reset for the next take. For stereo at 48000 Hz, 96000 lost samples are 48000 frames, or
    // 1000 ms. Less than one frame is ignored, and a file error takes precedence over this
    // message.
    const std::uint64_t lost = state_->ring->lost.exchange(0);
    const std::uint64_t c = state_->channels;
    if (lost >= c) {
        const std::uint64_t ms =
            base::sat_mul(lost / c, std::uint64_t{1000}) / std::max<std::uint64_t>(state_->sample_rate, 1);
        if (!out.message) out.message = fmt::format("{} ms of input lost: the disk was too slow", ms);
    }
    return out;
}

std::optional<std::string> Recorder::failure() const {
    return state_->stream ? state_->stream->failure() : std::nullopt;
}

// Polls every 2 ms until the stream has delivered `input_frame`, fails, or `bound` runs out; it
// returns nothing to tell these apart. To get that frame into a take, call it before `stop`.
void Recorder::wait_for_input(std::int64_t input_frame, std::chrono::milliseconds bound) const {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (state_->clock && state_->clock->frames() < input_frame && !failure() &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Ends a running take through `stop` and keeps its result if it has takes or a message. A
// moved-from recorder has no state and is left alone.
void Recorder::drop() {
    if (!state_) return;
    if (state_->writer) {
        RecordingResult result = stop();
        if (!result.takes.empty() || result.message) {
            std::lock_guard lock(unclaimed_lock);
            unclaimed.push_back(std::move(result));
        }
    }
    state_->stream.reset();
    state_.reset();
}

// Drops its own state first, so a take running here is finished and kept.
Recorder& Recorder::operator=(Recorder&& other) noexcept {
    if (this != &other) {
        drop();
        state_ = std::move(other.state_);
    }
    return *this;
}

Recorder::~Recorder() { drop(); }

// Hands over the kept results and empties the list, so each is returned once.
std::vector<RecordingResult> take_unclaimed_recordings() {
    std::lock_guard lock(unclaimed_lock);
    return std::exchange(unclaimed, {});
}

}  // namespace wavelark::playback
