/*
 * Exercises the folder browser, plug-in presets, clip effects and counter format menu against a
 * real app object and real files in a temporary folder. Tests that need files write tiny in-memory
 * ones through the Folder helper, then call the panel function directly with a fresh command sink
 * for the app. Results are read back from the engine's session, the app's dialog and status state,
 * or the values the call returned. Where drawing matters, a headless ImGui context runs whole
 * frames, since ImGui needs a window and a finished frame before sizes and clicks mean anything.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "frame_ui_support.hpp"
#include "wavelark/desktop_ui/clip_effects.hpp"
#include "wavelark/desktop_ui/counter_menu.hpp"
#include "wavelark/desktop_ui/plugin_presets.hpp"
#include "wavelark/engine/plugin_lookup.hpp"

namespace wavelark::desktop_ui::test {

namespace {

namespace fs = std::filesystem;

// A scratch folder named after the running test, so that tests do not share files. It has to be
// built inside a test body, because current_test_info() is null outside one. The destructor
// removes the folder with its contents.
struct Folder {
    fs::path path;
    Folder() {
        path = fs::temp_directory_path() /
               (std::string("wavelark-panel-bodies-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Files left by a run that ended before the destructor would otherwise show up in the
        // listings the tests compare exactly.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    void write(const fs::path& name, std::string_view bytes) const {
        // Creates the parent first, so a name may contain subfolders; an ofstream does not create
        // them itself.
        fs::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

// Appends the lowest bytes of v, least significant first, as RIFF wants its numbers: 48000 is
// 0xBB80, so in 4 bytes it becomes 80 BB 00 00.
void le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// 4800 frames of 16-bit mono silence at 48 kHz.
std::string tiny_wav() {
    const std::uint32_t data = 4800 * 2;
    std::string w = "RIFF";
    // The RIFF size counts everything after this field: 36 bytes of headers plus 9600 bytes of
    // samples gives 9636.
    le(w, 36 + data, 4);
    w += "WAVEfmt ";
    // Size of the fmt chunk, PCM, one channel, frames per second, bytes per second (48000 * 2),
    // bytes per frame and bits per sample. The rates and sizes have to agree with each other if
    // the sample format changes.
    le(w, 16, 4), le(w, 1, 2), le(w, 1, 2), le(w, 48000, 4), le(w, 96000, 4), le(w, 2, 2), le(w, 16, 2);
    w += "data";
    le(w, data, 4);
    w.append(data, '\0');
    return w;
}

// One track with one note.
std::string tiny_midi() {
    // The track length of 12 is three events of 4 bytes: note on, note off 96 ticks later, end of
    // track. With 96 ticks to the quarter the note lasts one quarter. Adding an event means
    // raising that length.
    const unsigned char bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                   0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xff, 0x2f, 0};
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

TEST(FolderBrowser, ShowsTheFirst2000Rows) {
    auto app = make_app();
    std::vector<WorkspaceEntry> entries;
    // 500 rows more than the limit, so the count returned can only be 2000 if the list is cut.
    for (int i = 0; i < 2500; ++i) entries.push_back({"take" + std::to_string(i) + ".wav", false});
    ImGuiHeadless gui;
    std::size_t shown = 0;
    gui.frame([&] {
        ImGui::Begin("browser");
        shown = folder_browser_rows(UiArea{}, entries, "/music", app->live, for_this_call(UiCommandSink(*app)));
        ImGui::End();
    });
    EXPECT_EQ(shown, 2000u);
}

TEST(FolderBrowser, OpeningRulesByName) {
    Folder dir;
    dir.write("tone.wav", tiny_wav());
    dir.write("Song.mid", tiny_midi());
    dir.write("Song.MID", tiny_midi());
    auto app = make_app();

    // A folder only changes the listed folder.
    open_workspace_entry(app->live, for_this_call(UiCommandSink(*app)), dir.path, {"Drums", true});
    // Drums is never created on disk, so the result rests on the entry's name and folder flag.
    EXPECT_EQ(fs::path(app->ui_state.workspace_dir), dir.path / "Drums");
    EXPECT_FALSE(app->engine.has_unsaved_changes());

    // Audio lands at the playhead.
    app->engine.session_mut().edit.selection.start = 4800;
    open_workspace_entry(app->live, for_this_call(UiCommandSink(*app)), dir.path, {"tone.wav", false});
    ASSERT_EQ(app->engine.session()->tracks.size(), 1u);
    const model::Playlist* playlist = app->engine.session()->tracks[0].active();
    ASSERT_TRUE(playlist);
    ASSERT_EQ(playlist->clips.size(), 1u);
    // The clip starts at the selection start set above, not at 0 where a default would put it.
    EXPECT_EQ(playlist->clips[0].start, 4800);

    // The MIDI test is case-sensitive: Song.MID goes to the audio import, which cannot read it.
    const std::size_t tracks = app->engine.session()->tracks.size();
    open_workspace_entry(app->live, for_this_call(UiCommandSink(*app)), dir.path, {"Song.MID", false});
    EXPECT_EQ(app->engine.session()->tracks.size(), tracks);
    open_workspace_entry(app->live, for_this_call(UiCommandSink(*app)), dir.path, {"Song.mid", false});
    EXPECT_GT(app->engine.session()->tracks.size(), tracks);

    // A session file passes the guard first: the prompt holds the open.
    open_workspace_entry(app->live, for_this_call(UiCommandSink(*app)), dir.path, {"Mix.SESX", false});
    // Mix.SESX does not exist, so the question comes before any reading of the file. The imports
    // above left the session changed, which is what gives the guard something to ask about. The
    // upper-case ending is recognised here, unlike that of Song.MID.
    ASSERT_TRUE(app->dialogs.pending_dialog);
    EXPECT_EQ(*app->dialogs.pending_dialog,
              PendingDialog(SaveChangesDialog{{"session.open", Json{{"path", (dir.path / "Mix.SESX").string()}}}}));
}

TEST(PluginPresets, FolderNamesAndStoredNames) {
    // Colons and spaces turn into underscores, while dots, hyphens and letter case stay as they
    // are.
    EXPECT_EQ(preset_folder_name("clap:com.example.synth"), "clap_com.example.synth");
    EXPECT_EQ(preset_folder_name("qel_echo"), "qel_echo");
    EXPECT_EQ(preset_folder_name("vst3:AB-12 x"), "vst3_AB-12_x");
    Folder dir;
    // Covers the listing rules: the last ending is dropped whatever it is, a leading dot is no
    // ending, and a name that is not valid UTF-8 is left out. The expected order is by byte value,
    // so "." comes before "M", and "M" before "m".
    for (std::string_view name : {"mix.json", "Mix.json", "notes.txt", ".hidden", "bad\xff.json"}) dir.write(name, "{}");
    EXPECT_EQ(user_preset_names(dir.path), (std::vector<std::string>{".hidden", "Mix", "mix", "notes"}));
    EXPECT_TRUE(user_preset_names(dir.path / "missing").empty());
}

TEST(PluginPresets, FactoryDefaultsAndLoads) {
    const dsp::PluginInfo* info = engine::find_plugin_info("eq_7band");
    ASSERT_NE(info, nullptr);
    const Json defaults = factory_default_params(*info);
    ASSERT_EQ(defaults.size(), info->params.size());
    for (const dsp::ParamInfo& p : info->params) EXPECT_EQ(defaults[std::string(p.id)], p.default_value);
    // A plug-in without parameters gives an empty object, not a null value.
    EXPECT_EQ(factory_default_params(dsp::PluginInfo{}), Json::object());

    model::Session s = session_with_tracks(1);
    s.tracks.mut(0).mixer.inserts.resize(1);
    s.tracks.mut(0).mixer.inserts[0] = model::Insert{.plugin = "eq_7band"};
    // The id is read before the session is moved into the app; afterwards s no longer holds it.
    const std::uint64_t track = s.tracks[0].id;
    auto app = make_app(std::move(s));
    Folder dir;
    const std::string first = std::string(info->params[0].id);
    dir.write("Warm.json", Json{{"params", {{first, 0.25}}}}.dump());
    dir.write("Broken.json", "{ not json");
    dir.write("Empty.json", "{}");
    UiCommandSink sink(*app);
    EXPECT_TRUE(load_user_preset(sink, track, 0, dir.path, "Warm"));
    const model::Insert& insert = *app->engine.session()->tracks[0].mixer.inserts[0];
    EXPECT_EQ(insert.preset, "Warm");
    EXPECT_FLOAT_EQ(insert.params.at(first), 0.25f);
    // False covers both a file that does not parse and one that is not there.
    EXPECT_FALSE(load_user_preset(sink, track, 0, dir.path, "Broken"));
    EXPECT_FALSE(load_user_preset(sink, track, 0, dir.path, "Nothing"));
    // No "params": the command's own message reaches the status line.
    app->status.clear();
    // True says that the file was read and its command sent, not that the command succeeded. The
    // status is cleared first so that the text found must come from this load.
    EXPECT_TRUE(load_user_preset(sink, track, 0, dir.path, "Empty"));
    EXPECT_NE(app->status.find("params"), std::string::npos) << app->status;
}

TEST(PluginPresets, MenuKeepsEachInsertsName) {
    auto app = make_app();
    const dsp::PluginInfo* info = engine::find_plugin_info("eq_7band");
    ASSERT_NE(info, nullptr);
    Folder dir;
    app->folders.presets = dir.path;
    std::vector<std::string> names;
    // Stands in for the save row: it records the name it was given and then edits it as a user
    // would, adding the slot number. What it receives in the next frame shows where the edit was
    // kept.
    const PresetSaveRow save_row = [&](std::string& name, const dsp::PluginInfo&, const model::Insert&,
                                       const fs::path& folder, CommandSink&, std::uint64_t, std::uint64_t slot) {
        EXPECT_EQ(folder, dir.path / "eq_7band");
        names.push_back(name);
        name += std::to_string(slot);
    };
    ImGuiHeadless gui;
    // One state per insert, living across both frames; a state shared by the slots would mix their
    // names.
    PluginWindowState states[2];
    for (PluginWindowState& state : states) state.save_row = save_row;
    for (int frame = 0; frame < 2; ++frame)
        gui.frame([&] {
            ImGui::Begin("presets");
            for (std::uint64_t slot : {0u, 1u}) {
                // Both menus draw the same labels in one window, so each needs its own ID scope.
                ImGui::PushID(static_cast<int>(slot));
                UiCommandSink sink(*app);
                plugin_preset_menu(frame_context(*app), states[slot], sink, 7, slot, *info,
                                   model::Insert{.plugin = "eq_7band"});
                ImGui::PopID();
            }
            ImGui::End();
        });
    const std::string base = std::string(info->name) + " preset";
    // The first frame hands both slots the default name; the second hands slot 0 the name ending
    // in 0 and slot 1 the one ending in 1.
    EXPECT_EQ(names, (std::vector<std::string>{base, base, base + "0", base + "1"}));
}

TEST(ClipEffects, RowsAndOneGainStep) {
    // Row indexes count from 0 and the text from 1. An id without a known display name is shown as
    // it is.
    const std::tuple<std::size_t, std::string_view, bool, std::string_view> rows[] = {
        {0, "eq_7band", true, "1. EQ 7-Band"},
        {1, "clap:com.example.verb", true, "2. clap:com.example.verb"},
        {9, "vst3:0123", false, "10. vst3:0123 Off"},
    };
    for (const auto& [row, id, on, want] : rows) EXPECT_EQ(audition_effect_text(row, id, on), want);

    Folder dir;
    dir.write("tone.wav", tiny_wav());
    auto app = make_app();
    open_workspace_entry(app->live, for_this_call(UiCommandSink(*app)), dir.path, {"tone.wav", false});
    const std::uint64_t clip = app->engine.session()->tracks[0].active()->clips[0].id;
    EXPECT_EQ(clip_effects_gain(*app->engine.session(), clip), 0.0f);
    EXPECT_FALSE(clip_effects_clip(*app->engine.session()));
    app->engine.session_mut().edit.selected_clips = {clip, 999};
    // The second selected id does not disturb the answer, which is the first.
    EXPECT_EQ(clip_effects_clip(*app->engine.session()), clip);

    const std::size_t steps = app->engine.undo_stack().size();
    UiCommandSink sink(*app);
    // Three changes in a row, as a dragged slider sends them, have to merge into one undo step
    // that ends at the last value.
    for (float gain : {-1.0f, -3.5f, -6.0f}) set_clip_effects_gain(sink, clip, gain);
    EXPECT_EQ(clip_effects_gain(*app->engine.session(), clip), -6.0f);
    ASSERT_EQ(app->engine.undo_stack().size(), steps + 1);
    EXPECT_EQ(app->engine.undo_stack().back().title, "Set Clip Effects");

    // The window shows the selected clip's gain and draws the Audition list only when there is one.
    app->ui_state.show_clip_effects = true;
    FrameRig rig;
    rig.start(*app);
    EXPECT_NE(drawn_window("###Clip Effects"), nullptr);
}

TEST(CounterFormatMenu, ItemsAndChoice) {
    std::vector<std::string_view> all, wave;
    for (const CounterFormatItem& i : counter_format_items(false)) all.push_back(i.label);
    for (const CounterFormatItem& i : counter_format_items(true)) wave.push_back(i.value);
    EXPECT_EQ(all, (std::vector<std::string_view>{"Decimal (mm:ss.ddd)", "Samples", "Bars and Beats", "Timecode",
                                                  "Feet+Frames"}));
    EXPECT_EQ(wave, (std::vector<std::string_view>{"min_secs", "samples"}));

    auto app = make_app();
    // Starts from a format other than the one clicked below, so the final check cannot pass
    // without the click.
    ASSERT_TRUE(app->run_command("view.main_counter", Json{{"format", "timecode"}}));
    ImGuiHeadless gui;
    ImVec2 bars;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("counter");
        counter_format_menu(frame_context(*app), for_this_call(UiCommandSink(*app)));
        ImGui::End();
    };
    // The window has to be drawn once before its content rectangle can be read.
    gui.frame(body);
    // The third row; each row is one line high.
    const ImRect content = ImGui::FindWindowByName("counter")->ContentRegionRect;
    // Rows are numbered from 0, so the third spans 2 to 3 line heights and 2.5 is its middle.
    bars = ImVec2(content.Min.x + 10.0f, content.Min.y + 2.5f * ImGui::GetTextLineHeightWithSpacing());
    gui.click(bars.x, bars.y, body);
    EXPECT_EQ(app->engine.session()->edit.main_counter, model::TimeFormat::BarsBeats);
}

}  // namespace wavelark::desktop_ui::test
