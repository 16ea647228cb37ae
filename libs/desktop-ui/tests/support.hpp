#pragma once
// A headless interface for the tests: a real Engine (with stand-in rows for
// command families not built yet), a fake playback link and recorder, and
// a fake frame host.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "app_passes.hpp"
#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/engine/args.hpp"

namespace wavelark::desktop_ui::test {

// A sink made for one call: it lives until the end of the statement that makes it.
inline CommandSink& for_this_call(CommandSink&& sink) { return sink; }

using engine::CommandError;
using engine::CommandResult;
using engine::CommandSpec;
using engine::Engine;

// track.height: sets every named track's height; fails on "fail_height".
inline CommandResult test_track_height(Engine& engine, const Json& args, const CommandSpec&) {
    const auto height = engine::arg_str(args, "height");
    if (!height || *height == "fail_height")
        return std::unexpected(CommandError::bad_params("track.height", "`height` required"));
    const auto parsed = model::parse_track_height(*height);
    if (!parsed) return std::unexpected(CommandError::bad_params("track.height", "unknown height"));
    auto& s = engine.session_mut();
    if (args.contains("tracks") && args["tracks"].is_array())
        for (const auto& id : args["tracks"])
            if (id.is_number_unsigned())
                if (auto* t = s.track_mut(id.get<std::uint64_t>())) t->height = *parsed;
    return Json::object();
}

inline CommandResult test_nothing(Engine&, const Json&, const CommandSpec&) { return Json::object(); }
inline CommandResult test_scroll(Engine& engine, const Json& args, const CommandSpec&) {
    engine.view_mut().scroll = engine::arg_i64_or(args, "to", 0);
    return Json::object();
}
inline CommandResult test_fail(Engine&, const Json&, const CommandSpec&) {
    return std::unexpected(CommandError::failed("went wrong"));
}
inline CommandResult test_unsupported(Engine&, const Json&, const CommandSpec&) {
    return std::unexpected(CommandError::unsupported("not here"));
}
inline CommandResult test_throw(Engine& engine, const Json&, const CommandSpec&) {
    engine.session_mut().comments = "half done";
    throw std::runtime_error("boom");
}

inline const CommandSpec test_rows[] = {
    {.name = "track.clear_clip_indicators", .title = "Clear All Clip Indicators", .handler = &test_nothing},
    {.name = "view.scroll", .title = "Scroll Timeline", .handler = &test_scroll, .view_only = true},
    {.name = "test.fail", .title = "Fail", .menu = "Test", .handler = &test_fail},
    {.name = "test.unsupported", .title = "Unsupported", .menu = "Test", .handler = &test_unsupported},
    {.name = "test.throw", .title = "Throw\u2026", .menu = "Test > Deep", .handler = &test_throw, .undoable = true},
    {.name = "track.height", .title = "Track Height", .handler = &test_track_height, .journal = true,
     .undoable = true},
};

struct FakePlayback : PlaybackLink {
    struct Play {
        std::int64_t start;
        bool stop_at_end;
        std::int64_t end;
        std::optional<LoopRange> loop;
    };
    std::vector<std::string> sent;
    std::vector<Play> plays;
    std::vector<std::int64_t> locates;
    std::int64_t shared_position = 0;
    std::uint32_t shared_speed = 1000;
    bool shared_playing = false;
    // The output stream as the device library would report it lost.
    std::optional<std::string> lost_text;
    std::optional<std::string> lost() const override { return lost_text; }
    // The output's clock and play anchor, for placing takes.
    std::optional<playback::OutputTimeline> timeline;
    std::optional<playback::OutputTimeline> output_timeline() const override { return timeline; }
    std::optional<std::uint64_t> acked;
    MeterLevels levels;
    std::vector<PluginStateBytes> states;
    bool states_answered = true;  // false: the audio side gives no answer
    std::vector<EditorParamEdit> edits;
    int publishes = 0;
    int forgets = 0;
    int collects = 0;
    int meter_reads = 0;
    bool editor_open = false;

    void stop() override {
        sent.push_back("stop");
        commands.push_back("Stop");
    }
    void set_recording(bool r) override { sent.push_back(r ? "record on" : "record off"); }
    void locate(std::int64_t p) override {
        locates.push_back(p);
        commands.push_back("Locate");
    }
    void play(std::int64_t start, bool stop_at_end, std::int64_t end, std::optional<LoopRange> loop) override {
        plays.push_back({start, stop_at_end, end, loop});
        commands.push_back("Play");
    }
    void monitor_input(const InputStream&) override { sent.push_back("monitor"); }
    void clear_audition(bool entering) override {
        sent.push_back("clear audition");
        commands.push_back(entering ? "SilenceAudition" : "ClearAudition");
    }
    std::int64_t position() const override { return shared_position; }
    void set_position(std::int64_t p) override { shared_position = p; }
    std::uint32_t speed() const override { return shared_speed; }
    void set_speed(std::uint32_t s) override { shared_speed = s; }
    bool playing() const override { return shared_playing; }
    void set_playing(bool p) override { shared_playing = p; }
    std::optional<std::uint64_t> acknowledged_ticket() const override { return acked; }
    std::string device_name() const override { return "Fake Out"; }
    void publish_session(const engine::SessionSnapshot&) override { ++publishes; }
    void forget_hosted_plugins() override { ++forgets; }
    std::vector<EditorParamEdit> take_editor_param_edits() override { return std::exchange(edits, {}); }
    // A hosted plug-in's word that it changed its own state, taken once.
    bool state_changed = false;
    bool take_plugin_state_changes() override { return std::exchange(state_changed, false); }
    std::optional<std::vector<PluginStateBytes>> collect_plugin_states() override {
        ++collects;
        if (!states_answered) return std::nullopt;
        return states;
    }
    void read_meters(MeterLevels& target) override {
        ++meter_reads;
        // Copies into the existing records, as the real handle does.
        for (const auto& [id, lv] : levels.tracks) target.tracks[id] = lv;
        target.master_left = levels.master_left;
        target.master_right = levels.master_right;
        target.master_peaks = levels.master_peaks;
    }
    bool any_plugin_editor_open() const override { return editor_open; }

    // ---- the waveform editor's audition ------------------------------------------
    // Every message in order by its command name ("Stop", "Play", "Locate",
    // "Sync", "SetAudition", "SilenceAudition", "ClearAudition").
    std::vector<std::string> commands;
    std::uint64_t sync_counter = 0;
    // The audio thread answers each sync at once unless cleared.
    bool echo_sync = true;
    bool silent = false;
    bool sync_fails = false;
    int editor_closes = 0;
    std::shared_ptr<const void> record = std::make_shared<int>(1);

    void close_all_plugin_editors() override { ++editor_closes; }
    std::expected<void, std::string> play_waveform(std::shared_ptr<const audio_io::AudioBuffer> audio) override {
        if (!audio || audio->channels.empty() || audio->channels.size() > 2)
            return std::unexpected(std::string("Waveform audition supports mono and stereo audio only"));
        commands.push_back("SetAudition");
        return {};
    }
    std::expected<std::uint64_t, std::string> request_sync() override {
        const std::uint64_t id = ++sync_counter;
        if (sync_fails) return std::unexpected(std::string("Audio output is unavailable"));
        commands.push_back("Sync");
        if (echo_sync) acked = id;
        return id;
    }
    bool silent_clock() const override { return silent; }
    std::shared_ptr<const void> record_identity() const override { return record; }
};

struct FakeRecorder : RecorderLink {
    bool fail_open = false;
    int opens = 0;
    int starts = 0;
    std::vector<FinishedRecording> finished;
    std::optional<std::string> warning;
    std::expected<InputStream, std::string> open_input_stream() override {
        ++opens;
        if (fail_open) return std::unexpected(std::string("device busy"));
        return InputStream{7, 2, nullptr};
    }
    void close_input_stream(const InputStream&) override { ++closes; }
    std::expected<void, std::string> start(const InputStream&, const std::filesystem::path&,
                                           const std::vector<engine::RecordTarget>&) override {
        ++starts;
        return {};
    }
    RecordingStop stop(const InputStream&) override {
        ++stops;
        return {finished, warning, capture};
    }
    // What the device library would report: the stream lost, a take unwritable.
    std::optional<std::string> lost_text;
    std::optional<std::string> write_failure;
    bool none_written = false;
    int closes = 0;
    int stops = 0;
    std::optional<std::string> lost(const InputStream&) const override { return lost_text; }
    std::optional<std::string> write_error(const InputStream&) const override { return write_failure; }
    bool no_take_written(const InputStream&) const override { return none_written; }
    // Where the takes' first frame was captured, and the input's clock: each
    // reading in turn, the last one from then on.
    std::optional<playback::CaptureStart> capture;
    std::vector<playback::StreamClockReading> clock_readings;
    mutable std::size_t clock_reads = 0;
    std::optional<playback::StreamClockReading> input_clock(const InputStream&) const override {
        if (clock_readings.empty()) return std::nullopt;
        return clock_readings[std::min(clock_reads++, clock_readings.size() - 1)];
    }
};

struct FakeHost : FrameHost {
    std::vector<double> repaints;
    bool dark = true;
    std::vector<bool> themes;
    int discards = 0;
    void request_repaint_after(double s) override { repaints.push_back(s); }
    void discard_frame() override { ++discards; }
    bool system_prefers_dark() const override { return dark; }
    void apply_theme(bool light) override { themes.push_back(light); }
    void forget_window_places() override {}
};

inline model::Session session_with_tracks(int audio_tracks) {
    model::Session s;
    for (int i = 0; i < audio_tracks; ++i)
        s.add_track(model::TrackKind::Audio, model::ChannelFormat{}, "Audio " + std::to_string(i + 1));
    return s;
}

// A UiApp without a playback link (the silent, --no-audio case).
inline std::unique_ptr<UiApp> make_app(model::Session session = {}) {
    return std::make_unique<UiApp>(Engine(std::move(session), test_rows), nullptr);
}

// A UiApp with the fake link; `link` points at it.
inline std::unique_ptr<UiApp> make_linked_app(FakePlayback*& link, model::Session session = {}) {
    auto fake = std::make_unique<FakePlayback>();
    link = fake.get();
    return std::make_unique<UiApp>(Engine(std::move(session), test_rows), std::move(fake));
}

// A JSON text written in a test; a typo there fails at once.
inline Json json_of(std::string_view text) { return *base::parse_json(text); }

// A command a fake sink received.
struct SentCommand {
    std::string name;
    Json args;
    friend bool operator==(const SentCommand&, const SentCommand&) = default;
    friend std::ostream& operator<<(std::ostream& os, const SentCommand& s) { return os << s.name << " " << s.args.dump(); }
};

// A fresh folder under the system's temporary folder for one test, removed with
// what it holds when the test ends. The process id keeps test runs of two build
// trees at the same time apart.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(std::string_view prefix) {
        path = std::filesystem::temp_directory_path() /
               (std::string(prefix) + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { std::filesystem::remove_all(path); }
};

// The dark theme for one test, put back when it ends.
struct DarkTheme {
    DarkTheme() { set_light_theme(false); }
    ~DarkTheme() { set_light_theme(false); }
};

inline constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A colour written 0xRRGGBB, opaque, as the toolkit packs it.
constexpr ImU32 hex_colour(std::uint32_t hex) { return IM_COL32((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, 255); }

}  // namespace wavelark::desktop_ui::test
