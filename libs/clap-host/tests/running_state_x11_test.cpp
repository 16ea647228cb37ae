// A plug-in's own state, changed in its editor and never stored, through the
// commands that record, copy or bring back its insert: the test cells module
// (a state and no parameter) on a playback handle whose silent clock runs its
// blocks, its editor clicked under X, the engine's commands run as the
// interface runs them (the session handed to the audio side after each, the
// live states asked of it) and every result heard in a bounce. Runs under
// xvfb-run (the CTest entry ClapRunningStates.UnderXvfb); skipped without a
// display.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "fake_host.hpp"
#include "hosted_mix.hpp"
#include "support.hpp"
#include "wavelark/audio_io/decode.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/model/read.hpp"
#include "wavelark/playback/handle.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with our names.
#include <X11/Xlib.h>

namespace wavelark::clap_host {
namespace {

constexpr const char* cells_id = "clap:tovrin.test.cells";
constexpr float level = 0.5f;

// What the cells module plays for a set of cells.
float heard_for(unsigned cells) { return level * static_cast<float>(cells + 1) / 256.0f; }

bool wait_for(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

int ignore_vanished_windows(Display*, XErrorEvent*) { return 0; }

// The engine, a playback handle on the silent clock, and the interface's
// part between them: the session handed over (with the places to make
// anew) after every command, and the one an asking names before the audio
// side is asked.
struct Running {
    playback::test::FakeAudioHost host;  // no output device: the silent clock runs the blocks
    engine::Engine engine;
    std::optional<playback::PlaybackHandle> handle;

    explicit Running(model::Session session) : engine(std::move(session)) {
        handle.emplace(playback::PlaybackHandle::start(host, engine.session(), false));
        publish();
        mix::set_live_state_source([this](const mix::LiveStateAsk& ask) {
            publish(ask.session ? ask.session : engine.session());
            return live(ask.places);
        });
    }
    ~Running() {
        mix::set_live_state_source({});
        handle->close_all_plugin_editors();
    }
    // The session the audio side is asked for (the one before a change),
    // else the engine's.
    void publish(const engine::SessionSnapshot& session) {
        std::vector<playback::EditorKey> places;
        for (const engine::PluginPlace& p : engine.take_plugins_to_remake()) places.emplace_back(p.track, p.slot);
        handle->remake_hosted_plugins(places);
        handle->publish_session(session);
    }
    void publish() { publish(engine.session()); }
    std::optional<std::vector<mix::LivePluginState>> live(
        const std::optional<std::vector<mix::LivePlace>>& only = std::nullopt) {
        std::vector<playback::EditorKey> places;
        for (const mix::LivePlace& p : only.value_or(std::vector<mix::LivePlace>{})) places.emplace_back(p.track_id, p.slot);
        auto states = only ? handle->try_collect_plugin_states(places) : handle->try_collect_plugin_states();
        if (!states) return std::nullopt;
        std::vector<mix::LivePluginState> out;
        for (auto& s : *states) out.push_back({s.track_id, s.insert_index, std::move(s.plugin_id), std::move(s.bytes)});
        return out;
    }
    // The cells the plug-in running at (track, slot) holds, or -1.
    int running_cells(std::uint64_t track, std::uint64_t slot) {
        const auto states = live();
        if (!states) return -1;
        const auto bytes = mix::live_state_of(*states, track, slot, cells_id);
        return bytes && bytes->size() == 1 ? (*bytes)[0] : -1;
    }
    engine::Json run(std::string_view name, engine::Json args = engine::Json::object()) {
        auto done = engine.run_command(name, args);
        EXPECT_TRUE(done) << name << ": " << (done ? "" : done.error().message());
        publish();
        return done ? *done : engine::Json();
    }
};

class RunningPluginStates : public test::ClapMixerEnv {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
        ClapMixerEnv::SetUp();
        setenv("CLAP_PATH", (test::plugins_dir.string() + "-cells").c_str(), 1);
        (void)rescan();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        XSetErrorHandler(&ignore_vanished_windows);
        folder_ = home_ / "out";
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
        ClapMixerEnv::TearDown();
    }

    // One constant track with the cells in slot 0.
    // A source of its own, so that a save writes its file and an open reads it.
    static model::Session cells_session(std::uint64_t& track) {
        model::Session s = engine::new_session("Cells", 48000);
        track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo());
        const std::uint64_t source = engine::add_audio_source(
            s, "level", audio_io::AudioBuffer{{mix::Buffer(4800, level), mix::Buffer(4800, level)}, 48000},
            std::nullopt, model::FileFormat::Wav);
        mix::test::add_audio_clip(s, track, source, 0, 4800);
        mix::test::edit_track(s, track).mixer.inserts[0] = model::Insert::make(cells_id);
        return s;
    }

    // The top-level windows named so, in stacking order.
    std::vector<Window> windows_named(const char* name) {
        std::vector<Window> found;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XSync(display_, False);
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return found;
        for (unsigned int i = 0; i < count; ++i) {
            char* title = nullptr;
            XWindowAttributes attributes{};
            if (XFetchName(display_, children[i], &title) && title) {
                if (std::string_view(title) == name && XGetWindowAttributes(display_, children[i], &attributes) &&
                    attributes.map_state == IsViewable)
                    found.push_back(children[i]);
                XFree(title);
            }
        }
        if (children) XFree(children);
        return found;
    }

    // Turns cell `cell` of the plug-in at (track, slot) over in its editor, as
    // a click does, and waits until the running plug-in holds `expect`.
    void click_cell(Running& rig, std::uint64_t track, std::uint64_t slot, int cell, int expect) {
        const std::size_t before = windows_named("Tovrin Test Cells").size();
        ASSERT_TRUE(rig.handle->open_plugin_editor(track, slot));
        Window window = 0;
        ASSERT_TRUE(wait_for([&] {
            const auto shown = windows_named("Tovrin Test Cells");
            if (shown.size() <= before) return false;
            window = shown.back();
            return true;
        }));
        XEvent click{};
        const int x = cell * 30 + 15;
        click.xbutton = {ButtonPress, 0, True, display_, window, DefaultRootWindow(display_), 0, 0, x, 20, x, 20, 0,
                         Button1, True};
        XSendEvent(display_, window, False, ButtonPressMask, &click);
        XFlush(display_);
        EXPECT_TRUE(wait_for([&] { return rig.running_cells(track, slot) == expect; }))
            << "the plug-in holds " << rig.running_cells(track, slot) << ", not " << expect;
        rig.handle->close_plugin_editor(track, slot);
        ASSERT_TRUE(wait_for([&] { return windows_named("Tovrin Test Cells").size() == before; }));
    }

    // The plug-in at (track, slot) runs these cells, and a bounce of the mix
    // (that one track) hears them.
    void expect_plays(Running& rig, std::uint64_t track, std::uint64_t slot, int cells) {
        EXPECT_EQ(rig.running_cells(track, slot), cells);
        EXPECT_FLOAT_EQ(bounced(rig), heard_for(static_cast<unsigned>(cells)));
    }

    // The first left sample of a bounce of the whole mix.
    float bounced(Running& rig) {
        const auto path = folder_ / "mix.wav";
        rig.run("file.bounce_mix", {{"path", path.string()}, {"bit_depth", "32f"}, {"start", 0}, {"end", 4800}});
        const auto bytes = base::read_file_bytes(path);
        if (!bytes) return -1.0f;
        auto decoded = audio_io::decode_audio(*bytes, ".wav");
        return decoded ? decoded->audio.channels.at(0).at(100) : -1.0f;
    }

    Display* display_ = nullptr;
    std::filesystem::path folder_;
};

// Remove the insert, or delete its track, then undo: it comes back playing
// the edited cells; a redo and another undo too, and so does an edit made
// between them.
TEST_F(RunningPluginStates, TakenAwayThenUndonePlaysTheEditedState) {
    struct Case {
        const char* command;
        bool whole_track;
        float heard_without;  // while the insert is gone
    };
    const Case cases[] = {{"mix.insert_remove", false, level}, {"track.delete", true, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::uint64_t t = 0;
        Running rig(cells_session(t));
        click_cell(rig, t, 0, 0, 0b001);
        click_cell(rig, t, 0, 2, 0b101);
        EXPECT_FLOAT_EQ(bounced(rig), heard_for(0b101));
        const engine::Json args = c.whole_track ? engine::Json{{"tracks", {t}}} : engine::Json{{"track", t}, {"slot", 0}};
        rig.run(c.command, args);
        EXPECT_FLOAT_EQ(bounced(rig), c.heard_without);
        rig.run("edit.undo");
        expect_plays(rig, t, 0, 0b101);

        click_cell(rig, t, 0, 1, 0b111);
        rig.run("edit.redo");
        EXPECT_FLOAT_EQ(bounced(rig), c.heard_without);
        rig.run("edit.undo");
        expect_plays(rig, t, 0, 0b111);
    }
}

// A duplicate's copy plays the edited cells as the original does, and the
// two run apart from then on.
TEST_F(RunningPluginStates, ADuplicatePlaysTheEditedState) {
    std::uint64_t t = 0;
    Running rig(cells_session(t));
    click_cell(rig, t, 0, 4, 0b10000);
    const auto made = rig.run("track.duplicate", {{"tracks", {t}}});
    ASSERT_EQ(made["tracks"].size(), 1u);
    const std::uint64_t copy = made["tracks"][0].get<std::uint64_t>();
    EXPECT_EQ(rig.running_cells(copy, 0), 0b10000);
    EXPECT_EQ(rig.running_cells(t, 0), 0b10000);
    EXPECT_FLOAT_EQ(bounced(rig), 2.0f * heard_for(0b10000));
    // The two run apart: an edit of the copy is its own.
    click_cell(rig, copy, 0, 0, 0b10001);
    EXPECT_EQ(rig.running_cells(t, 0), 0b10000);
    EXPECT_FLOAT_EQ(bounced(rig), heard_for(0b10000) + heard_for(0b10001));
}

// A preset of the same plug-in onto a track that holds it in that slot: the
// running plug-in takes the preset's cells, a save keeps them and so does the
// session opened again; undo brings back the cells from before the preset.
TEST_F(RunningPluginStates, APresetOfTheSamePluginPlaysItsState) {
    std::uint64_t t = 0;
    Running rig(cells_session(t));
    click_cell(rig, t, 0, 5, 0b100000);
    const auto preset = folder_ / "cells.json";
    rig.run("track.save_preset", {{"path", preset.string()}, {"track", t}});
    click_cell(rig, t, 0, 6, 0b1100000);
    EXPECT_FLOAT_EQ(bounced(rig), heard_for(0b1100000));

    rig.run("track.load_preset", {{"path", preset.string()}, {"tracks", {t}}});
    expect_plays(rig, t, 0, 0b100000);
    rig.run("edit.undo");
    expect_plays(rig, t, 0, 0b1100000);
    rig.run("edit.redo");
    EXPECT_FLOAT_EQ(bounced(rig), heard_for(0b100000));

    const auto saved = folder_ / "cells.wlark";
    rig.run("session.save_as", {{"path", saved.string()}});
    ASSERT_TRUE(rig.engine.run_command("session.open", {{"path", saved.string()}}));
    rig.handle->forget_hosted_plugins();  // as the interface does for a new document
    rig.publish();
    expect_plays(rig, t, 0, 0b100000);
}

// An insert moved to another slot plays its edited cells there; edited again
// there, an undo takes that edit back with it to its first slot.
TEST_F(RunningPluginStates, AMovedInsertTakesItsStateAlong) {
    std::uint64_t t = 0;
    Running rig(cells_session(t));
    click_cell(rig, t, 0, 7, 0b10000000);
    rig.run("mix.insert_move", {{"track", t}, {"from", 0}, {"to", 3}});
    EXPECT_EQ(rig.running_cells(t, 3), 0b10000000);
    click_cell(rig, t, 3, 0, 0b10000001);
    rig.run("edit.undo");
    expect_plays(rig, t, 0, 0b10000001);
    rig.run("edit.redo");
    expect_plays(rig, t, 3, 0b10000001);
}

// Two cells of equal records, both fresh or the copies a duplicate made, in
// slots 0 and 2 with a signal generator between them: a bounce hears the
// generator through the cells of slot 2 alone, so its level says which
// state plays there. Exchanged, one edited where it went: undo plays each
// state in its own slot again, redo in the other's, and so do the next
// edit, undo and redo; a save keeps each where it plays and the session
// opened again plays them there.
TEST_F(RunningPluginStates, TwoAlikeInsertsExchangedKeepTheirOwnStates) {
    for (const bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "a duplicate's copies" : "two fresh inserts");
        std::uint64_t t = 0;
        model::Session session = cells_session(t);
        mix::test::edit_track(session, t).mixer.inserts[1] = model::Insert::make("signal_generator");
        mix::test::edit_track(session, t).mixer.inserts[2] = model::Insert::make(cells_id);
        Running rig(std::move(session));
        // The generator through cells that are all off.
        const float unit = bounced(rig);
        ASSERT_GT(unit, 0.0f);
        if (copies) {
            const std::uint64_t original = t;
            t = rig.run("track.duplicate", {{"tracks", {t}}})["tracks"][0].get<std::uint64_t>();
            rig.run("track.delete", {{"tracks", {original}}});
        }
        const model::Track& track = *rig.engine.session()->track_by_id(t);
        ASSERT_EQ(*track.mixer.inserts[0], *track.mixer.inserts[2]);
        // Each slot runs these cells, the bounce hears those of slot 2, and
        // a save stores them where they run.
        const auto expect_cells = [&](int first, int last) {
            EXPECT_EQ(rig.running_cells(t, 0), first);
            EXPECT_EQ(rig.running_cells(t, 2), last);
            EXPECT_FLOAT_EQ(bounced(rig), unit * static_cast<float>(last + 1));
        };
        const auto saved = folder_ / (copies ? "copies.wlark" : "fresh.wlark");
        const auto expect_saved = [&](int first, int last) {
            rig.run("session.save_as", {{"path", saved.string()}});
            const auto text = base::read_file_text(saved);
            ASSERT_TRUE(text);
            const auto loaded = model::load_session(std::string_view(*text));
            ASSERT_TRUE(loaded);
            const model::Track* stored = loaded->track_by_id(t);
            ASSERT_NE(stored, nullptr);
            const auto cells_at = [&](std::size_t slot) {
                const auto& insert = stored->mixer.inserts[slot];
                if (!insert || !insert->state) return -1;
                const auto bytes = base::base64_decode(*insert->state);
                return bytes && bytes->size() == 1 ? int{(*bytes)[0]} : -1;
            };
            EXPECT_EQ(cells_at(0), first);
            EXPECT_EQ(cells_at(2), last);
        };

        rig.run("mix.insert_move", {{"track", t}, {"from", 0}, {"to", 2}});
        click_cell(rig, t, 2, 3, 0b1000);  // the insert from slot 0
        expect_cells(0, 0b1000);
        rig.run("edit.undo");
        expect_cells(0b1000, 0);
        expect_saved(0b1000, 0);
        rig.run("edit.redo");
        expect_cells(0, 0b1000);

        click_cell(rig, t, 0, 0, 0b1);  // the insert from slot 2
        rig.run("edit.undo");
        expect_cells(0b1000, 0b1);
        rig.run("edit.redo");
        expect_cells(0b1, 0b1000);
        expect_saved(0b1, 0b1000);
        rig.run("edit.undo");
        expect_cells(0b1000, 0b1);

        ASSERT_TRUE(rig.engine.run_command("session.open", {{"path", saved.string()}}));
        rig.handle->forget_hosted_plugins();  // as the interface does for a new document
        rig.publish();
        expect_cells(0b1, 0b1000);
    }
}

}  // namespace
}  // namespace wavelark::clap_host
