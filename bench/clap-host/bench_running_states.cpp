// What an undoable command costs in a session of hosted plug-ins, now that
// the running plug-ins' states are asked for only where the command needs
// them: 60 tracks, each with a clip and the hosted test gain in its first
// slot, on a playback handle whose silent clock runs the blocks, the
// engine's commands run as the interface runs them (the session handed to
// the audio side after each, the live states asked of it).
//
// For each command, the median and 90th percentile of:
// - "built-in": the same 60 tracks with the built-in gain (nothing hosted);
// - "hosted": the 60 hosted gains, as the engine asks now;
// - "every state first": the same, with every plug-in's state asked before
//   the command, as each undoable command did before (one asking of the
//   audio side for all, which the command's own asking then reuses);
// and mix.insert_remove (which needs the one state it drops) beside them.
// The cases take turns command by command, so the machine's load falls on
// all alike. Run pinned to one core (taskset -c N); the load average is
// printed with the figures.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../plugin_host_bench.hpp"
#include "fake_host.hpp"
#include "wavelark/clap_host/host.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/playback/handle.hpp"
#include "wavelark_paths.hpp"

namespace {

using namespace wavelark;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t track_count = 60;
constexpr int rounds = 100;

model::Session gain_tracks(std::string_view plugin) {
    model::Session s = bench::gain_session(plugin, "", track_count, 4800);
    s.sample_rate = 48000;
    return s;
}

// The engine, a playback handle on the silent clock, and the interface's
// part between them.
struct Rig {
    playback::test::FakeAudioHost host;  // no output device: the silent clock runs the blocks
    engine::Engine engine;
    std::optional<playback::PlaybackHandle> handle;
    std::uint64_t asked = 0;

    explicit Rig(model::Session session) : engine(std::move(session)) {
        handle.emplace(playback::PlaybackHandle::start(host, engine.session(), false));
        publish(engine.session());
    }
    void publish(const engine::SessionSnapshot& session) {
        std::vector<playback::EditorKey> places;
        for (const engine::PluginPlace& p : engine.take_plugins_to_remake()) places.emplace_back(p.track, p.slot);
        handle->remake_hosted_plugins(places);
        handle->publish_session(session);
    }
    // This rig's audio side answers the engine's askings.
    void listen() {
        mix::set_live_state_source([this](const mix::LiveStateAsk& ask) -> std::optional<std::vector<mix::LivePluginState>> {
            ++asked;
            publish(ask.session ? ask.session : engine.session());
            std::optional<std::vector<mix::SavedPluginState>> states;
            if (ask.places) {
                std::vector<playback::EditorKey> places;
                for (const mix::LivePlace& p : *ask.places) places.emplace_back(p.track_id, p.slot);
                states = handle->try_collect_plugin_states(places);
            } else {
                states = handle->try_collect_plugin_states();
            }
            if (!states) return std::nullopt;
            std::vector<mix::LivePluginState> out;
            for (auto& s : *states) out.push_back({s.track_id, s.insert_index, std::move(s.plugin_id), std::move(s.bytes)});
            return out;
        });
    }
    // One command as the interface runs it; its time in ms.
    double run(std::string_view name, const engine::Json& args, bool every_state_first = false) {
        listen();
        const auto start = Clock::now();
        {
            const mix::LiveStatesOnce once;
            if (every_state_first) (void)mix::live_plugin_states();
            const auto done = engine.run_command(name, args);
            if (!done) {
                std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), done.error().message().c_str());
                std::exit(1);
            }
        }
        publish(engine.session());
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    std::uint64_t track(std::size_t i) const { return engine.session()->tracks[i].id; }
    std::uint64_t clip(std::size_t i) const { return engine.session()->tracks[i].active()->clips[0].id; }
};

struct Figures {
    std::vector<double> ms;
    double at(double share) {
        std::ranges::sort(ms);
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(share * static_cast<double>(ms.size())))];
    }
};

using Command = std::function<std::pair<std::string, engine::Json>(Rig&, int)>;

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("running-states-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "home");
    fs::create_directories(root / "plugins");
    fs::create_directories(root / "defaults");
    setenv("HOME", (root / "home").c_str(), 1);
    fs::copy_file(fs::path(WAVELARK_CLAP_TEST_PLUGINS) / "gain.clap", root / "plugins" / "gain.clap");
    setenv("WAVELARK_PLUGIN_DEFAULT_PATHS", (root / "defaults").c_str(), 1);
    setenv("CLAP_PATH", (root / "plugins").c_str(), 1);
    clap_host::set_probe(clap_host::ProbeSettings{WAVELARK_PLUGIN_PROBE});
    mix::set_host_factory(mix::PluginHost::Clap, &clap_host::create_plugin);
    (void)clap_host::rescan();

    Rig builtin(gain_tracks("gain"));
    Rig hosted(gain_tracks("clap:tovrin.test.gain"));
    Rig landed(gain_tracks("clap:tovrin.test.gain"));
    // Every hosted gain runs before anything is timed.
    for (Rig* rig : {&hosted, &landed}) {
        rig->listen();
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            auto states = rig->handle->try_collect_plugin_states();
            if (states && states->size() == track_count) break;
        }
    }

    const std::vector<std::pair<const char*, Command>> commands = {
        {"mix.volume",
         [](Rig& r, int i) {
             return std::pair{std::string("mix.volume"), engine::Json{{"tracks", {r.track(7)}}, {"db", -3.0 - 0.01 * i}}};
         }},
        {"mix.mute",
         [](Rig& r, int i) {
             return std::pair{std::string("mix.mute"), engine::Json{{"tracks", {r.track(11)}}, {"value", i % 2 == 0}}};
         }},
        {"edit.move_clips",
         [](Rig& r, int i) {
             return std::pair{std::string("edit.move_clips"),
                              engine::Json{{"clips", {r.clip(23)}}, {"by", i % 2 == 0 ? 480 : -480}}};
         }},
    };
    struct Row {
        Figures builtin, hosted, landed;
    };
    std::vector<Row> rows(commands.size());
    Row removal;
    std::uint64_t hosted_asked_before = 0;
    std::uint64_t hosted_asked_by_unchanged = 0;
    for (int i = 0; i < rounds; ++i) {
        for (std::size_t c = 0; c < commands.size(); ++c) {
            auto [name, args] = commands[c].second(builtin, i);
            rows[c].builtin.ms.push_back(builtin.run(name, args));
            std::tie(name, args) = commands[c].second(hosted, i);
            hosted_asked_before = hosted.asked;
            rows[c].hosted.ms.push_back(hosted.run(name, args));
            hosted_asked_by_unchanged += hosted.asked - hosted_asked_before;
            std::tie(name, args) = commands[c].second(landed, i);
            rows[c].landed.ms.push_back(landed.run(name, args, true));
        }
        // The removal of one insert, then its undo (untimed) to put it back.
        const auto remove = [&](Rig& r, Figures& f, bool every_first) {
            f.ms.push_back(r.run("mix.insert_remove", {{"track", r.track(31)}, {"slot", 0}}, every_first));
            (void)r.run("edit.undo", engine::Json::object(), every_first);
        };
        remove(builtin, removal.builtin, false);
        remove(hosted, removal.hosted, false);
        remove(landed, removal.landed, true);
    }

    double load[3] = {0, 0, 0};
    (void)getloadavg(load, 3);
    std::printf("%zu tracks, one insert each, %d runs per case; ms per command (median / p90), load %.2f %.2f %.2f\n",
                track_count, rounds, load[0], load[1], load[2]);
    std::printf("%-20s %18s %18s %22s\n", "command", "built-in", "hosted", "every state first");
    const auto row = [](const char* name, Row& r) {
        std::printf("%-20s %8.3f / %7.3f %8.3f / %7.3f %10.3f / %9.3f\n", name, r.builtin.at(0.5), r.builtin.at(0.9),
                    r.hosted.at(0.5), r.hosted.at(0.9), r.landed.at(0.5), r.landed.at(0.9));
    };
    for (std::size_t c = 0; c < commands.size(); ++c) row(commands[c].first, rows[c]);
    row("mix.insert_remove", removal);
    std::printf("askings of the audio side by the hosted commands that change no insert: %llu\n",
                static_cast<unsigned long long>(hosted_asked_by_unchanged));
    std::printf("running_states: unchanged_median_ms=%.3f landed_median_ms=%.3f builtin_median_ms=%.3f "
                "insert_remove_median_ms=%.3f\n",
                rows[0].hosted.at(0.5), rows[0].landed.at(0.5), rows[0].builtin.at(0.5), removal.hosted.at(0.5));

    mix::set_live_state_source({});
    builtin.handle.reset();
    hosted.handle.reset();
    landed.handle.reset();
    mix::set_host_factory(mix::PluginHost::Clap, nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
