// Paths and file names holding U+0000. The system reads a name only up to
// its first NUL, so "<folder>/victim\u0000" passes every check of the whole
// text (it does not exist, it has no extension yet) and then writes "victim".
// Every argument that names a file or a folder is refused by name first.

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {
namespace {

namespace fs = std::filesystem;
using test::bad_params_text;
using test::fails;

// The message names the argument but does not repeat its value.
std::string nul_message(std::string_view key) {
    return "`" + std::string(key) + "` holds a NUL character (U+0000), which no file name can hold";
}

// Each test gets a folder with one known file, `victim`, and a session with an audio and an
// instrument track. The process id in the folder name keeps test processes running at the same
// time apart, and clearing the folder first removes leftovers from a run that ended before
// TearDown.
struct NulPaths : ::testing::Test {
    void SetUp() override {
        folder = fs::temp_directory_path() / ("wavelark-nul-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_TRUE(base::write_file(folder / "victim", "kept"));
        model::Session s = model::new_session("Song", 48000);
        const auto audio = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
        s.add_track(model::TrackKind::Instrument, model::ChannelFormat::stereo(), "Keys");
        s.edit.selected_tracks = {audio};
        engine.emplace(std::move(s));
    }
    void TearDown() override { fs::remove_all(folder); }

    // "<folder>/victim", a NUL, then `tail`.
    std::string cut(std::string_view tail = {}) const {
        // The NUL is added as a counted string, because a "\0" literal would be read as a C string
        // and add nothing. With an empty tail the text ends in the NUL itself.
        return (folder / "victim").string() + std::string(1, '\0') + std::string(tail);
    }
    // Names relative to the folder, subfolders included. The set makes the comparison independent
    // of the order in which the system lists entries.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(folder)) names.insert(e.path().lexically_relative(folder).string());
        return names;
    }

    fs::path folder;
    // Optional because the engine can only be built in SetUp, once its session is ready.
    std::optional<Engine> engine;
};

TEST_F(NulPaths, EveryCommandThatTakesAPathRefusesOneCutByANulAndWritesNothing) {
    // `key` is the argument the error has to name, which matters where a call holds more than one
    // path.
    struct Row {
        const char* command;
        const char* key;
        Json args;
    };
    const std::string wav = (folder / "take.wav").string();
    // `replace` is set where a save takes it, so that an existing `victim` cannot be the reason
    // for the refusal. In the second row only `media_dir` is cut, and in the `paths` row only the
    // second entry, so neither a good path beside it nor a good first entry may hide the bad one.
    const Row rows[] = {
        {"session.open", "path", {{"path", cut(".wlark")}}},
        {"session.open", "media_dir", {{"path", (folder / "a.sesx").string()}, {"media_dir", cut()}}},
        {"session.save", "path", {{"path", cut()}, {"replace", true}}},
        {"session.save_as", "path", {{"path", cut()}, {"replace", true}}},
        {"session.save_copy", "path", {{"path", cut()}, {"replace", true}}},
        {"session.save_template", "path", {{"path", cut()}, {"replace", true}}},
        {"file.import_audio", "path", {{"path", cut(".wav")}}},
        {"file.import_audio", "paths", {{"paths", {wav, cut(".wav")}}}},
        {"file.import_midi", "path", {{"path", cut(".mid")}}},
        {"file.import_video", "path", {{"path", cut(".mp4")}}},
        {"file.import_sesx", "path", {{"path", cut(".sesx")}}},
        {"file.import_session_data", "path", {{"path", cut(".wlark")}}},
        {"file.import_clip_groups", "path", {{"path", cut(".wlgrp")}}},
        {"file.bounce_mix", "path", {{"path", cut(".wav")}, {"range", "session"}}},
        {"file.bounce_stems", "dir", {{"dir", cut()}}},
        {"file.export_midi", "path", {{"path", cut(".mid")}}},
        {"file.export_session_text", "path", {{"path", cut(".txt")}}},
        {"file.export_clips", "dir", {{"dir", cut()}}},
        {"file.export_selected_tracks_as_session", "path", {{"path", cut()}, {"replace", true}}},
        {"file.export_sibelius", "path", {{"path", cut(".musicxml")}}},
        {"file.send_to_sibelius", "path", {{"path", cut(".musicxml")}}},
        {"file.print_score", "path", {{"path", cut(".svg")}}},
        {"file.export_clip_groups", "path", {{"path", cut(".wlgrp")}}},
        {"mix.sampler_load", "path", {{"path", cut(".wav")}, {"track", "Keys"}}},
        {"setup.disk_allocation", "path", {{"path", cut()}}},
        {"track.save_preset", "path", {{"path", cut(".json")}}},
        {"track.load_preset", "path", {{"path", cut(".json")}}},
        {"qel.relink_media", "dir", {{"dir", cut()}}},
        {"waveform.open", "path", {{"path", cut(".wav")}}},
        {"waveform.save", "path", {{"path", cut(".wav")}}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(fails(*engine, r.command, r.args), bad_params_text(r.command, nul_message(r.key))) << r.command;
    // Nothing was created and `victim` still has its text. The refused calls must not show up in
    // the history or give the session a path either.
    EXPECT_EQ(listing(), (std::set<std::string>{"victim"}));
    EXPECT_EQ(base::read_file_text(folder / "victim").value_or(""), "kept");
    EXPECT_TRUE(engine->history.empty());
    EXPECT_FALSE(engine->path);
}

// The rule is the dispatcher's, not each handler's: no command of the
// catalogue takes such a text under a key that names a file or a folder.
TEST_F(NulPaths, NoCommandOfTheCatalogueTakesOne) {
    std::size_t rows = 0;
    for (const CommandSpec& spec : command_catalog()) {
        // Rows without a handler cannot run and are not counted.
        if (!spec.handler) continue;
        for (std::string_view key : path_arg_keys) {
            Json args = Json::object();
            // `paths` takes a list, the other keys a single text. No further arguments are given,
            // so the NUL has to be reported ahead of anything else the command may require.
            args[std::string(key)] = key == "paths" ? Json::array({cut()}) : Json(cut());
            const auto r = engine->run_command(spec.name, args);
            // Ends the test on an unexpected success, because reading the error of a result that
            // holds a value is not valid.
            ASSERT_FALSE(r) << spec.name;
            EXPECT_EQ(r.error(), CommandError::bad_params(spec.name, nul_message(key))) << spec.name;
        }
        ++rows;
    }
    // Without a lower bound the loop would also pass on an empty catalogue.
    EXPECT_GT(rows, 300u);
    EXPECT_EQ(listing(), (std::set<std::string>{"victim"}));
}

// A name given whole still works, NUL-free texts elsewhere (a track name)
// are the user's own business, and an unknown command stays unknown.
TEST_F(NulPaths, OtherTextsAndWholeNamesAreUntouched) {
    // The name has no extension, and the save adds `.wlark` to it.
    const auto saved = engine->run_command("session.save_as", Json{{"path", (folder / "song").string()}});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_TRUE(fs::exists(folder / "song.wlark"));
    // Starting from a std::string keeps the NUL as a character, giving a name of three.
    const std::string name = std::string("a") + '\0' + "b";
    const auto renamed = engine->run_command("track.rename", Json{{"track", "Vox"}, {"name", name}});
    ASSERT_TRUE(renamed) << renamed.error().message();
    // The cut path changes nothing here: the command name is reported as unknown before any
    // argument is judged.
    EXPECT_EQ(engine->run_command("no.such", Json{{"path", cut()}}).error(), CommandError::unknown_command("no.such"));
}

}  // namespace
}  // namespace wavelark::engine
