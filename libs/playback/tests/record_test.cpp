/*
 * Drives a Recorder from a fake input and reads back the WAV files it writes. Samples go from
 * Input::push through the stream's callback into a CaptureRing, and a writer thread moves them
 * from there to the files. A test that depends on the writer's progress polls with a 60 s
 * deadline; others rely on stop() to finish the files. set_disk_stall puts a hook before the
 * writer's disk work: Gate uses it to hold the writer, fill_disk_for to make writes fail. Tests
 * declare TempDir before Input, so the recorder is gone before its directory is removed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "fake_host.hpp"
#include "wavelark/audio_io/decode.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/playback/record.hpp"

namespace wavelark::playback {
namespace {

namespace fs = std::filesystem;

// The process id and the running test's name make the path, so it has to be created inside a test,
// where current_test_info() is not null. Leftovers are removed first because start refuses a file
// that exists.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() /
               ("wavelark_record_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Uses EXPECT because ASSERT returns without a value, which a function with a result cannot do. A
// file that does not decode gives an empty take after the failure is noted.
audio_io::DecodedAudio read_take(const fs::path& path) {
    auto bytes = base::read_file_bytes(path);
    EXPECT_TRUE(bytes.has_value());
    auto decoded = audio_io::decode_audio(*bytes, ".wav");
    EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : decoded.error().message());
    return decoded ? *decoded : audio_io::DecodedAudio{};
}

// A stereo 48 kHz input whose callback the test drives.
struct Input {
    test::FakeAudioHost host;
    // Empty if opening failed. Opening already starts the stream, so input can be pushed before a
    // recording starts.
    std::optional<Recorder> recorder;
    Input(std::uint16_t channels = 2, std::uint32_t rate = 48000) {
        host.input = test::FakeDeviceSpec{};
        host.input->default_config = StreamConfig{channels, rate, SampleFormat::F32};
        auto r = Recorder::open_input_stream(host);
        EXPECT_TRUE(r.has_value());
        if (r) recorder.emplace(std::move(*r));
    }
    void push(const std::vector<float>& samples) {
        ASSERT_TRUE(host.streams->input);
        host.push(samples);
    }
};

std::vector<float> frames_of(std::size_t frames, float left, float right) {
    std::vector<float> v;
    for (std::size_t i = 0; i < frames; ++i) {
        v.push_back(left);
        v.push_back(right);
    }
    return v;
}

TEST(CaptureRing, HoldsFourSecondsInAPowerOfTwo) {
    // Four seconds of samples, rounded up: 4 × 48000 × 2 = 384000 gives 524288, and 4 × 44100 =
    // 176400 gives 262144. A format of zeros still gets 2, and the largest one here stops at 2^25
    // although four seconds would be 196608000 samples.
    EXPECT_EQ(CaptureRing(48000, 2).capacity(), 524288u);
    EXPECT_EQ(CaptureRing(44100, 1).capacity(), 262144u);
    EXPECT_EQ(CaptureRing(0, 0).capacity(), 2u);
    EXPECT_EQ(CaptureRing(768000, 64).capacity(), std::uint64_t{1} << 25);
}

TEST(InputTap, QueuesHalfASecondAndResamplesOnPull) {
    InputTap tap(2, 48000);
    // Half a second of stereo at 48000 Hz is 48000 samples. Pushing 30000 frames brings 60000, so
    // the oldest 12000 go.
    EXPECT_EQ(tap.max_fill(), 48000u);
    tap.push(frames_of(30000, 0.5f, -0.5f));
    EXPECT_EQ(tap.queued(), 48000u);  // the oldest are dropped
    std::vector<std::vector<float>> in(2, std::vector<float>(512, 9.0f));
    tap.pull(in, 100, 48000);
    EXPECT_EQ(in[0][0], 0.5f);
    EXPECT_EQ(in[1][99], -0.5f);
    EXPECT_EQ(in[0][100], 9.0f);  // beyond n: untouched
    InputTap slow(1, 24000);
    std::vector<float> ramp{0.0f, 1.0f, 2.0f, 3.0f};
    slow.push(ramp);
    std::vector<std::vector<float>> one(1, std::vector<float>(8, 9.0f));
    // Reads at 0, 0.5, 1 and so on and interpolates: output 5 sits at 2.5, between 2 and 3. Output
    // 6 sits at 3, with no sample after it, and gets zero.
    slow.pull(one, 8, 48000);  // half a frame per session frame
    EXPECT_EQ(one[0][0], 0.0f);
    EXPECT_EQ(one[0][1], 0.5f);
    EXPECT_EQ(one[0][2], 1.0f);
    EXPECT_EQ(one[0][5], 2.5f);
    EXPECT_EQ(one[0][6], 0.0f);  // the queue ran short: zeros
    // A rate of 0 gives the same limit as 48000 Hz: 3 × 48000 / 2 = 72000.
    EXPECT_EQ(InputTap(3, 0).max_fill(), 72000u);
}

// An absent device, an I16 format and a stream that does not start are refused, the last with the
// device's own text. A device without a name is still opened, under a fallback name.
TEST(Recorder, OpeningRefusals) {
    test::FakeAudioHost none;
    auto r = Recorder::open_input_stream(none);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "no audio input device");
    test::FakeAudioHost i16;
    i16.input = test::FakeDeviceSpec{};
    i16.input->default_config = StreamConfig{2, 48000, SampleFormat::I16};
    r = Recorder::open_input_stream(i16);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "unsupported input sample format I16");
    test::FakeAudioHost broken;
    broken.input = test::FakeDeviceSpec{};
    broken.input->start_error = "busy";
    r = Recorder::open_input_stream(broken);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "busy");
    test::FakeAudioHost unnamed;
    unnamed.input = test::FakeDeviceSpec{};
    unnamed.input->name.reset();
    r = Recorder::open_input_stream(unnamed);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->device_name(), "Input");
}

TEST(Recorder, RecordsTheRequestedChannels) {
    TempDir dir;
    Input in;
    in.push(frames_of(100, 0.9f, 0.9f));  // before the start: discarded
    const fs::path a = dir.path / "sub" / "a.wav";
    const fs::path b = dir.path / "b.wav";
    // A request holds input channels, a track id and a path. File channels follow the order of the
    // list: {1, 3} puts the right input first, then input 3, which the device lacks and which
    // becomes silence. The folder "sub" does not exist yet, so start has to create it.
    ASSERT_TRUE(in.recorder->start({{{1, 3}, 7, a}, {{0}, 8, b}}).has_value());
    auto again = in.recorder->start({});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "already recording");
    in.push(frames_of(1000, 0.25f, -0.5f));
    const auto result = in.recorder->stop();
    EXPECT_FALSE(result.message.has_value());
    ASSERT_EQ(result.takes.size(), 2u);
    EXPECT_EQ(result.takes[0], (RecordedTake{7, a}));
    const auto take_a = read_take(a);
    EXPECT_EQ(take_a.info.frames, 1000u);
    EXPECT_EQ(take_a.info.sample_format, audio_io::SampleFormat::Float32);
    ASSERT_EQ(take_a.audio.channels.size(), 2u);
    EXPECT_EQ(take_a.audio.channels[0][10], -0.5f);
    EXPECT_EQ(take_a.audio.channels[1][10], 0.0f);  // input 3 of a 2-channel device
    const auto take_b = read_take(b);
    EXPECT_EQ(take_b.audio.channels.size(), 1u);
    EXPECT_EQ(take_b.audio.channels[0][999], 0.25f);
}

TEST(Recorder, NeverOverwritesAndAFailedStartLeavesNothing) {
    TempDir dir;
    Input in;
    const fs::path existing = dir.path / "taken.wav";
    { std::ofstream(existing) << "keep me"; }
    const fs::path first = dir.path / "first.wav";
    auto r = in.recorder->start({{{0}, 1, first}, {{0}, 2, existing}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), existing.string() + ": File exists");
    EXPECT_EQ(*base::read_file_text(existing), "keep me");
    EXPECT_FALSE(fs::exists(first));  // the failed start removed what it made
    EXPECT_FALSE(in.recorder->is_recording());
    // A request without channels fails with the WAV encoder's error. That it gets so far, and is
    // not told "already recording", shows the failed start left the recorder idle.
    auto empty = in.recorder->start({{{}, 1, dir.path / "none.wav"}});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(),
              (dir.path / "none.wav").string() + ": audio encode failed: a WAV needs channels and a sample rate");
    EXPECT_FALSE(fs::exists(dir.path / "none.wav"));
}

TEST(Recorder, AStopWithoutFramesDeletesTheFiles) {
    TempDir dir;
    Input in;
    ASSERT_TRUE(in.recorder->start({{{0, 1}, 1, dir.path / "t.wav"}}).has_value());
    const auto result = in.recorder->stop();
    EXPECT_TRUE(result.takes.empty());
    EXPECT_FALSE(result.message.has_value());
    EXPECT_FALSE(fs::exists(dir.path / "t.wav"));
}

// A disk that stalls until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    // The predicate covers a release that came first and wake-ups without cause. open stays true,
    // so once released the gate lets later disk work through.
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

TEST(Recorder, ASlowDiskLosesInputButKeepsTakesAligned) {
    TempDir dir;
    Input in;
    auto gate = std::make_shared<Gate>();
    // The gate pointer is declared after the recorder and so goes first; the hook's own copy keeps
    // the gate alive for as long as the hook exists.
    in.recorder->set_disk_stall([gate] { gate->wait(); });
    const fs::path path = dir.path / "slow.wav";
    ASSERT_TRUE(in.recorder->start({{{0, 1}, 1, path}}).has_value());
    const std::uint64_t capacity = in.recorder->ring()->capacity();
    // With the writer held nothing leaves the ring, so 524288 / 2 = 262144 stereo frames fill it
    // exactly and the next 48000 frames, one second, are lost whole.
    in.push(frames_of(capacity / 2, 0.5f, 0.5f));
    in.push(frames_of(48000, 0.7f, 0.7f));  // 96000 samples with no room
    EXPECT_EQ(in.recorder->ring()->lost.load(), 96000u);
    gate->release();
    // Without this wait the next push could meet a ring still full and lose more, which would
    // change the message and the frame count.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (in.recorder->ring()->fill() > 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    in.push(frames_of(100, 0.1f, 0.1f));  // the lost time first becomes silence
    const auto result = in.recorder->stop();
    ASSERT_TRUE(result.message.has_value());
    EXPECT_EQ(*result.message, "1000 ms of input lost: the disk was too slow");
    ASSERT_EQ(result.takes.size(), 1u);
    const auto take = read_take(path);
    // Every input frame has its place: what was lost is silence.
    EXPECT_EQ(take.info.frames, capacity / 2 + 48000 + 100);
    // 262144 frames of sound, 48000 of silence and 100 new ones make 310244. The silence runs from
    // index 262144 to 310143, so later input keeps its place in time.
    EXPECT_EQ(take.audio.channels[0][capacity / 2 - 1], 0.5f);
    EXPECT_EQ(take.audio.channels[0][capacity / 2], 0.0f);
    EXPECT_EQ(take.audio.channels[0][capacity / 2 + 47999], 0.0f);
    EXPECT_EQ(take.audio.channels[1][capacity / 2 + 48000], 0.1f);
}

TEST(Recorder, OneLostSampleIsNoMessage) {
    TempDir dir;
    Input in;
    auto gate = std::make_shared<Gate>();
    in.recorder->set_disk_stall([gate] { gate->wait(); });
    ASSERT_TRUE(in.recorder->start({{{0}, 1, dir.path / "one.wav"}}).has_value());
    const std::uint64_t capacity = in.recorder->ring()->capacity();
    // One free sample is left and two arrive, so one is lost: 1/96000 s, far below a millisecond,
    // and the result stays without a message.
    in.push(std::vector<float>(capacity - 1, 0.2f));
    in.push({0.3f, 0.3f});
    EXPECT_EQ(in.recorder->ring()->lost.load(), 1u);
    gate->release();
    const auto result = in.recorder->stop();
    EXPECT_FALSE(result.message.has_value());
}

TEST(Recorder, ATakeIsAValidFileWhileItRecords) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    Input in;
    const fs::path path = dir.path / "live.wav";
    ASSERT_TRUE(in.recorder->start({{{0, 1}, 1, path}}).has_value());
    in.push(frames_of(4800, 0.5f, 0.5f));
    // The header is rewritten once a second.
    std::string samples;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (samples != "4800" && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The count expected from sox is per channel, 4800 and not 9600. Until the header is
        // rewritten it may print another count or nothing, and then the loop asks again.
        FILE* p = ::popen(("sox --i -s '" + path.string() + "' 2>/dev/null").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[64] = {};
        samples = std::fgets(line, sizeof line, p) ? std::string(line) : std::string();
        ::pclose(p);
        while (!samples.empty() && (samples.back() == '\n' || samples.back() == '\r')) samples.pop_back();
    }
    EXPECT_EQ(samples, "4800");
    EXPECT_TRUE(in.recorder->is_recording());
    in.recorder->stop();
}

// Dropping a recorder mid-take keeps the result for the interface to commit.
TEST(Recorder, DroppingWhileRecordingKeepsTheResult) {
    TempDir dir;
    // The unclaimed results belong to the process, so what earlier tests left has to be taken out
    // first.
    take_unclaimed_recordings();
    {
        Input in;
        ASSERT_TRUE(in.recorder->start({{{0}, 5, dir.path / "kept.wav"}}).has_value());
        in.push(frames_of(10, 0.5f, 0.5f));
    }
    // The inner scope has destroyed the recorder, which finished the file and handed in its
    // result. Taking empties the list, so the second call finds nothing.
    const auto unclaimed = take_unclaimed_recordings();
    ASSERT_EQ(unclaimed.size(), 1u);
    ASSERT_EQ(unclaimed[0].takes.size(), 1u);
    EXPECT_EQ(unclaimed[0].takes[0].track_id, 5u);
    EXPECT_EQ(read_take(dir.path / "kept.wav").info.frames, 10u);
    EXPECT_TRUE(take_unclaimed_recordings().empty());
}

// The server of the input went away: the stream takes nothing more, the take
// holds exactly what came before, and the loss is told once.
TEST(Recorder, ALostInputKeepsTheTakeUpToTheLoss) {
    TempDir dir;
    test::CapturedLog log;
    Input in;
    const fs::path path = dir.path / "lost.wav";
    ASSERT_TRUE(in.recorder->start({{{0, 1}, 1, path}}).has_value());
    in.push(frames_of(4800, 0.25f, 0.5f));
    EXPECT_FALSE(in.recorder->failure().has_value());
    // The first text wins: the second failure changes nothing and is not logged again, which the
    // count at the end checks.
    in.host.fail_input("audio read error, Connection terminated.");
    in.host.fail_input("audio read error again");
    in.push(frames_of(4800, 0.9f, 0.9f));  // what a spinning library would hand on
    EXPECT_EQ(in.recorder->failure(), "audio read error, Connection terminated.");
    const auto result = in.recorder->stop();
    EXPECT_FALSE(result.message.has_value());
    ASSERT_EQ(result.takes.size(), 1u);
    const auto take = read_take(path);
    EXPECT_EQ(take.info.frames, 4800u);
    EXPECT_EQ(take.audio.channels[1][4799], 0.5f);
    int told = 0;
    for (const auto& line : log.lines())
        if (line.target == record_log_target && line.message.starts_with("input stream error: ")) ++told;
    EXPECT_EQ(told, 1);
}

// The take's first input frame is the one after everything before the start.
TEST(Recorder, ATakeKnowsTheInputFrameItStartsWith) {
    TempDir dir;
    Input in;
    in.push(frames_of(1000, 0.1f, 0.1f));
    ASSERT_TRUE(in.recorder->start({{{0}, 1, dir.path / "first.wav"}}).has_value());
    in.push(frames_of(512, 0.2f, 0.2f));
    in.push(frames_of(512, 0.3f, 0.3f));
    const auto result = in.recorder->stop();
    ASSERT_TRUE(result.capture.has_value());
    // The 1000 frames before the start place the take. The clock counts from the opening of the
    // stream, recording or not: 1000 + 512 + 512 = 2024.
    EXPECT_EQ(result.capture->first_frame, 1000);
    EXPECT_EQ(result.capture->clock.rate, 48000.0);
    EXPECT_EQ(in.recorder->clock()->frames(), 2024);
    // A recording that got no input has no place.
    ASSERT_TRUE(in.recorder->start({{{0}, 1, dir.path / "none.wav"}}).has_value());
    EXPECT_FALSE(in.recorder->stop().capture.has_value());
}

// Before the writer's first disk work, the files of the takes at `paths`
// become /dev/full: their next write finds the disk full.
DiskStall fill_disk_for(std::vector<fs::path> paths) {
    auto swapped = std::make_shared<std::atomic<bool>>(false);
    return [paths = std::move(paths), swapped] {
        if (swapped->exchange(true)) return;
        // Linux shows open descriptors here as links to their files. The takes' files must be open
        // by the first call, and the paths must be spelled as the links resolve them, or nothing
        // matches.
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const fs::path target = fs::read_symlink(entry.path(), ec);
            if (std::find(paths.begin(), paths.end(), target) == paths.end()) continue;
            // dup2 puts /dev/full under the writer's own descriptor number, so the writer goes on
            // unaware and its next write fails with ENOSPC. The extra descriptor can then be
            // closed.
            const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            ::dup2(full, std::stoi(entry.path().filename().string()));
            ::close(full);
        }
    };
}

// A disk that fills up while recording: the recorder tells it while the
// recording still runs, not only at its end.
TEST(Recorder, AFullDiskIsToldWhileRecording) {
    TempDir dir;
    Input in;
    const fs::path path = dir.path / "full.wav";
    in.recorder->set_disk_stall(fill_disk_for({path}));
    ASSERT_TRUE(in.recorder->start({{{0}, 1, path}}).has_value());
    in.push(frames_of(480, 0.5f, 0.5f));
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!in.recorder->write_error() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(in.recorder->write_error(), path.string() + ": No space left on device");
    // A failed write does not end the recording; stop() later gives the same text as its message.
    EXPECT_TRUE(in.recorder->is_recording());
    const auto result = in.recorder->stop();
    EXPECT_EQ(result.message, path.string() + ": No space left on device");
}

// Once no take is written any more the recorder says so (the interface then
// stops); while another take still is, it does not.
TEST(Recorder, SaysWhenNoTakeIsWrittenAnyMore) {
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both);
        TempDir dir;
        Input in;
        const fs::path a = dir.path / "a.wav";
        const fs::path b = dir.path / "b.wav";
        in.recorder->set_disk_stall(both ? fill_disk_for({a, b}) : fill_disk_for({a}));
        ASSERT_TRUE(in.recorder->start({{{0}, 1, a}, {{1}, 2, b}}).has_value());
        in.push(frames_of(480, 0.25f, 0.5f));
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // With one good take left no_take_written() stays false and the wait would run to its
        // deadline, so that case waits for the write error.
        const auto told = [&] { return both ? in.recorder->no_take_written() : in.recorder->write_error().has_value(); };
        while (!told() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(in.recorder->write_error(), a.string() + ": No space left on device");
        const auto result = in.recorder->stop();
        EXPECT_EQ(in.recorder->no_take_written(), both);
        // The failed take is left out of the result, and the other holds its full 480 frames.
        if (!both) {
            ASSERT_EQ(result.takes.size(), 1u);
            EXPECT_EQ(result.takes[0].path, b);
            EXPECT_EQ(read_take(b).info.frames, 480u);
        }
    }
}

}  // namespace
}  // namespace wavelark::playback
