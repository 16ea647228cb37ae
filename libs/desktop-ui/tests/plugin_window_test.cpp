/*
 * Drives the plugin window's body through headless ImGui frames and checks the drawn text and
 * colours, what reaches the command sink, and the preset files on disk. One rig puts a real engine
 * behind the sink, so an edit changes the session and its undo steps can be counted; the other
 * only records what is sent, so the drawn insert stays as the test made it. Both keep the window's
 * state between frames and replace their glyphs with every frame, so a text search sees the latest
 * frame alone. Mouse input takes effect in the frame drawn after it, which is why each move, press
 * and release is followed by a frame.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <expected>
#include <iterator>

#include <fmt/format.h>
#include <unistd.h>

#include "body_rig.hpp"
#include "menu_rig.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/plugin_presets.hpp"
#include "wavelark/desktop_ui/plugin_window.hpp"
#include "wavelark/engine/plugin_lookup.hpp"

namespace wavelark::desktop_ui::test {
namespace {

namespace fs = std::filesystem;

// A track whose slot 0 holds an EQ 1-Band with freq 1000 and gain 3.5; the
// body is drawn with its frame (the editors of `link`, when given), its state
// and a sink whose engine runs what it sends.
struct PluginRig {
    // A pointer because the sink can only be built once the constructor has finished the session
    // that it takes over.
    std::unique_ptr<EngineSink> sink;
    // Null stands for running without an audio link; the frame passes it on as it is.
    std::unique_ptr<PluginEditorWindows> editors;
    UiState ui;
    FrameInput input;
    std::uint64_t track = 0;
    ImGuiHeadless gui{900.0f, 700.0f};
    std::vector<DrawnGlyph> glyphs;
    // Vertex colours of the last frame, the way to detect shapes that carry no text.
    std::vector<ImU32> colours;
    PluginWindowState state;

    explicit PluginRig(std::map<std::string, float> params = {{"freq", 1000.0f}, {"gain", 3.5f}},
                       std::unique_ptr<PluginEditorWindows> link = nullptr)
        : editors(std::move(link)) {
        model::Session s = session_with_tracks(1);
        model::Track& t = s.tracks.mut(0);
        t.mixer.inserts.resize(1);
        model::Insert eq = model::Insert::make("eq_1band");
        eq.params = std::move(params);
        t.mixer.inserts[0] = eq;
        // The id is copied out here because the next statement moves the session away.
        track = t.id;
        sink = std::make_unique<EngineSink>(std::move(s));
    }
    // Looks the insert up in the sink's current session on each call, so it shows edits and undos.
    // Slot 0 must hold an insert, as nothing checks for an empty one.
    const model::Insert& insert() const { return *sink->session()->tracks[0].mixer.inserts[0]; }
    std::size_t undo_steps() const { return sink->engine.undo_stack().size(); }
    // One frame of the body; the insert is read afresh as the window host does.
    void frame(std::optional<PluginWindowBody> given = std::nullopt) {
        ImDrawData* data = gui.frame([&] {
            // A fixed position and size fill the 900 by 700 display, so coordinates read from one
            // frame still hit the same widget in the next.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 700));
            ImGui::Begin("plugin", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            // A given body replaces the session's insert for this frame only; otherwise slot 0 is
            // shown as an effect with the EQ's own description.
            const PluginWindowBody body =
                given ? *given : PluginWindowBody{false, insert(), track, 0, engine::find_plugin_info("eq_1band")};
            FrameContext f{sink->session(), ui, input, *sink};
            f.toolkit = gui.context();
            f.plugin_editors = editors.get();
            draw_plugin_window(f, state, *sink, body);
            ImGui::End();
        });
        // ImGui owns the draw data and reuses it in the next frame, so glyphs and colours are
        // copied out now.
        glyphs = drawn_glyphs(*data);
        colours.clear();
        // Every window, child windows included, has a draw list of its own, so all lists are
        // walked.
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) colours.push_back(v.col);
    }
    bool shows(std::string_view text) const { return !find_text(glyphs, text).empty(); }
    // Compares the packed colour exactly, alpha included; a faded or blended shade does not count.
    bool drew(ImU32 c) const { return std::ranges::find(colours, c) != colours.end(); }
};

constexpr dsp::ParamInfo hosted_params[] = {{.id = "mix", .name = "Mix", .min = 0.0f, .max = 1.0f, .choices = {}}};
constexpr dsp::PluginInfo hosted_info{.id = "clap:My EQ", .name = "My EQ", .short_name = "MyEQ", .params = hosted_params};

// A link with an editor for every insert that fails to open, and records what it was told.
struct EditorLink : FakePlayback {
    // Set by the tests alone: opening fails and closing only counts, so neither changes it.
    bool open = false;
    int closes = 0;
    std::vector<std::pair<std::string, float>> told;
    bool has_plugin_editor(std::uint64_t, std::uint64_t) override { return true; }
    bool is_plugin_editor_open(std::uint64_t, std::uint64_t) override { return open; }
    std::expected<void, std::string> open_plugin_editor(std::uint64_t, std::uint64_t) override {
        return std::unexpected(std::string("no display"));
    }
    void close_plugin_editor(std::uint64_t, std::uint64_t) override { ++closes; }
    void set_editor_param(std::uint64_t, std::uint64_t, std::string_view param, float value) override {
        told.emplace_back(param, value);
    }
};

// Clicks a little inside the first match, over three frames: hover, press, release. An ImGui
// button acts on a release over the item that was pressed, so fewer frames would not click. The
// label must be in the last drawn frame; a failed ASSERT leaves this helper only, and the calling
// test goes on.
void click_text(PluginRig& rig, std::string_view text, const PluginWindowBody& body) {
    const auto at = find_text(rig.glyphs, text);
    ASSERT_FALSE(at.empty()) << text;
    rig.gui.mouse_at(at[0].x + 10.0f, at[0].y + 5.0f);
    rig.frame(body);
    rig.gui.mouse_down(true);
    rig.frame(body);
    rig.gui.mouse_down(false);
    rig.frame(body);
}

// The body alone: a frame of the test's own with a fake of the editors, the
// window's state and a recording sink; no app behind it.
struct PluginBodyRig {
    ImGuiHeadless gui{900.0f, 700.0f};
    UiState ui;
    FrameInput input;
    EditorLink editors;
    // While empty, the frame gets a null presets folder.
    std::optional<fs::path> presets;
    RecordingSink sink{std::make_shared<const model::Session>(session_with_tracks(1))};
    PluginWindowState state;
    std::vector<DrawnGlyph> glyphs;
    // Read from the sink's session, so it has to stay declared after the sink: members are
    // initialised in declaration order.
    std::uint64_t track = sink.session()->tracks[0].id;

    void frame(const PluginWindowBody& body) {
        ImDrawData* data = gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 700));
            ImGui::Begin("plugin", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            FrameContext f{sink.session(), ui, input, sink};
            f.toolkit = gui.context();
            f.plugin_editors = &editors;
            f.presets_folder = presets ? &*presets : nullptr;
            draw_plugin_window(f, state, sink, body);
            ImGui::End();
        });
        glyphs = drawn_glyphs(*data);
    }
    bool shows(std::string_view text) const { return !find_text(glyphs, text).empty(); }
    void click(std::string_view text, const PluginWindowBody& body) {
        const auto at = find_text(glyphs, text);
        ASSERT_FALSE(at.empty()) << text;
        gui.mouse_at(at[0].x + 10.0f, at[0].y + 5.0f);
        frame(body);
        gui.mouse_down(true);
        frame(body);
        gui.mouse_down(false);
        frame(body);
    }
};

}  // namespace

TEST(PluginWindowBody, EditorButtonWithALink) {
    auto owned = std::make_unique<EditorLink>();
    // The reference is taken before ownership moves to the rig and stays valid for as long as the
    // rig lives.
    EditorLink& link = *owned;
    PluginRig rig({}, std::move(owned));
    const PluginWindowBody hosted{false, model::Insert::make("clap:My EQ"), rig.track, 0, &hosted_info};
    rig.frame(hosted);
    click_text(rig, "Open Plugin Editor", hosted);
    EXPECT_EQ(rig.sink->status(), "My EQ: no display");
    // The failed open left this false. The frame after it redraws the button with its closing
    // label, which the click then looks for.
    link.open = true;
    rig.frame(hosted);
    click_text(rig, "Close Plugin Editor", hosted);
    EXPECT_EQ(link.closes, 1);
}

TEST(PluginWindowBody, HeaderVariants) {
    PluginRig rig;
    rig.frame();
    EXPECT_TRUE(rig.shows("<factory default>"));
    EXPECT_TRUE(rig.shows("Bypass"));
    EXPECT_TRUE(rig.shows("Presets"));
    EXPECT_FALSE(rig.shows("Open Plugin Editor"));
    EXPECT_TRUE(rig.drew(rgb(14, 18, 22)));  // the curve's ground
    EXPECT_TRUE(rig.shows("Freq") && rig.shows("1.00 kHz"));

    // Hosted without an audio link (--no-audio): a disabled editor button whose
    // hover text says why.
    const PluginWindowBody hosted{false, model::Insert::make("clap:My EQ"), rig.track, 0, &hosted_info};
    rig.frame(hosted);
    EXPECT_TRUE(rig.shows("Open Plugin Editor"));
    EXPECT_FALSE(rig.drew(rgb(14, 18, 22)));
    const auto at = find_text(rig.glyphs, "Open Plugin Editor");
    ASSERT_FALSE(at.empty());
    rig.gui.mouse_at(at[0].x + 10.0f, at[0].y + 5.0f);
    // A new tooltip is hidden in its first frame while it is sized, so a single frame of hovering
    // would not show the text.
    for (int i = 0; i < 3; ++i) rig.frame(hosted);
    EXPECT_TRUE(rig.shows("Plugin editors need the audio side: started with --no-audio, Tovrin Audio does not load "
                          "the plugin"));
    // The pointer still rests on the disabled button, so this press and release would count as a
    // click if it were enabled.
    const std::size_t steps = rig.undo_steps();
    rig.gui.mouse_down(true);
    rig.frame(hosted);
    rig.gui.mouse_down(false);
    rig.frame(hosted);
    EXPECT_EQ(rig.undo_steps(), steps);
    EXPECT_TRUE(rig.sink->sent.empty());

    // The instrument: the editor button and the note, nothing else.
    const PluginWindowBody keys{true, model::Insert::make("clap:My EQ"), rig.track, instrument_slot, &hosted_info};
    // Moves the pointer off the window so that no hover text is left among the glyphs searched
    // below.
    rig.gui.mouse_at(-100.0f, -100.0f);
    rig.frame(keys);
    EXPECT_TRUE(rig.shows("Open Plugin Editor"));
    EXPECT_TRUE(rig.shows("Load and edit sounds in the plugin's own editor."));
    EXPECT_FALSE(rig.shows("Bypass") || rig.shows("Presets") || rig.shows("Mix"));
}

TEST(PluginWindowBody, SendsOnlyUserChanges) {
    // Each row holds whether the widget reported a change, the stored value, the widget's value
    // and the expected edit. Without a reported change nothing is sent, even when 40 is drawn as
    // 24. In the third row 1.0f + 1e-7f is the next float above 1, a real difference that is still
    // too small to send.
    const std::tuple<bool, float, float, std::optional<float>> edits[] = {
        {false, 2.4f, 2.0f, std::nullopt},   // a choice drawn rounded
        {false, 40.0f, 24.0f, std::nullopt}, // a value drawn clamped
        {true, 1.0f, 1.0f + 1e-7f, std::nullopt},
        {true, 1.0f, 1.5f, 1.5f},
        {true, 2.4f, 2.0f, 2.0f},
    };
    for (const auto& [changed, current, edited, want] : edits)
        EXPECT_EQ(plugin_param_edit(changed, current, edited), want) << current << " " << edited;

    // Drawing a choice of 2.4, a choice beyond the list and an out-of-range gain sends nothing.
    PluginRig rig({{"type", 99.0f}, {"gain", 40.0f}, {"q", 2.4f}});
    const std::size_t steps = rig.undo_steps();
    for (int i = 0; i < 3; ++i) rig.frame();
    // The type of 99 has no entry in the list and is drawn as a question mark.
    EXPECT_TRUE(rig.shows("?"));
    EXPECT_TRUE(rig.sink->sent.empty());
    EXPECT_EQ(rig.undo_steps(), steps);
    // The stored values survive as they were: gain stays 40, q stays 2.4, and freq, which was
    // never set, is not filled in by being drawn.
    EXPECT_EQ(rig.insert().params, (std::map<std::string, float>{{"gain", 40.0f}, {"q", 2.4f}, {"type", 99.0f}}));
}

TEST(PluginWindowBody, OneUndoStepPerDrag) {
    PluginRig rig;
    // Positions are read after a second frame, when the layout has had the sizes of the first to
    // work with.
    rig.frame();
    rig.frame();
    // The gain slider begins where its column does: a third of the table in.
    const auto label = find_text(rig.glyphs, "Gain");
    ASSERT_FALSE(label.empty());
    ImGuiWindow* child = nullptr;
    // ImGui builds a child window's name from its parent's name and an id, so it is searched for a
    // part of the name instead of the whole.
    for (ImGuiWindow* w : rig.gui.context()->Windows)
        if (std::string_view(w->Name).find("plugin-params") != std::string_view::npos) child = w;
    ASSERT_NE(child, nullptr);
    // With a child at x 0 and 900 wide this gives 320, which is 20 into the slider's column.
    const float x0 = child->Pos.x + child->Size.x / 3.0f + 20.0f;
    const float y = label[0].y + 6.0f;
    const std::size_t steps = rig.undo_steps();
    rig.gui.mouse_at(x0, y);
    rig.frame();
    rig.gui.mouse_down(true);
    rig.frame();
    // Each move gets its own frame, so the drag can send several values before the button is
    // released.
    for (float dx : {20.0f, 60.0f, 120.0f}) {
        rig.gui.mouse_at(x0 + dx, y);
        rig.frame();
    }
    rig.gui.mouse_down(false);
    rig.frame();
    const float gain = rig.insert().params.at("gain");
    EXPECT_NE(gain, 3.5f);
    EXPECT_EQ(rig.undo_steps(), steps + 1);
    // One key for each command sent, all equal, which is what lets the engine fold the drag into a
    // single undo step.
    EXPECT_EQ(rig.sink->merge_keys(),
              std::vector<std::string>(rig.sink->sent.size(), fmt::format("param:{}:0:gain", rig.track)));
    EXPECT_EQ(rig.insert().params.at("freq"), 1000.0f);
    // A single undo returns to the value before the drag, not to one of the values passed on the
    // way.
    ASSERT_TRUE(rig.sink->engine.run_command("edit.undo", Json::object()));
    EXPECT_EQ(rig.insert().params.at("gain"), 3.5f);
}

TEST(PluginWindowPresets, SavedFileAndName) {
    // The colon and the space both become underscores.
    EXPECT_EQ(preset_folder_name("clap:My EQ"), "clap_My_EQ");
    PluginRig rig;
    EngineSink& sink = *rig.sink;
    const dsp::PluginInfo& info = *engine::find_plugin_info("eq_1band");
    // The process id keeps test processes running side by side apart, and the removal clears what
    // an earlier process with the same id left. Saving therefore has to create the folder itself.
    const fs::path dir = fs::temp_directory_path() / fmt::format("wavelark-preset-{}", ::getpid());
    fs::remove_all(dir);
    const fs::path folder = dir / preset_folder_name(info.id);
    // The exact bytes expected: keys in alphabetical order and no trailing newline. The preset's
    // name is not part of it, so one text serves all the names below.
    const std::string want =
        R"({"format":"wavelark-plugin-preset","params":{"freq":1000.0,"gain":3.5},"plugin":"eq_1band"})";
    // Binary mode avoids newline translation. A file that cannot be opened reads as an empty
    // string, so the comparison fails without throwing.
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };

    // Typed names and the file names they give. The repeated last name saves over an existing file
    // and leaves the insert's preset at Bright, which the failure case below relies on.
    const std::pair<std::string_view, std::string_view> names[] = {
        {"Bright", "Bright"}, {"", "untitled"}, {"a/b:c", "a_b_c"}, {"Bright", "Bright"}};
    for (const auto& [name, file] : names) {
        save_plugin_preset(sink, name, info, rig.insert(), folder, rig.track, 0);
        EXPECT_EQ(read(folder / (std::string(file) + ".json")), want) << name;
        EXPECT_EQ(sink.status(), "Saved preset " + std::string(file));
        EXPECT_EQ(rig.insert().preset, file);
        EXPECT_EQ(rig.insert().params.at("gain"), 3.5f);
    }
    // Four saves give three names, without extension and in byte order, where the capital B comes
    // before the lower-case letters.
    EXPECT_EQ(user_preset_names(folder), (std::vector<std::string>{"Bright", "a_b_c", "untitled"}));

    // A folder that cannot be made: only the short message, the insert untouched.
    std::ofstream(dir / "file") << "x";
    // The parent of the target is a regular file, so no folder can be created beneath it.
    save_plugin_preset(sink, "Dark", info, rig.insert(), dir / "file" / "eq", rig.track, 0);
    EXPECT_EQ(sink.status(), "Could not save the preset");
    EXPECT_EQ(rig.insert().preset, "Bright");
    fs::remove_all(dir);
}

TEST(PluginWindowBody, TheEditorAndTheParametersThroughTheFrameAndTheSink) {
    PluginBodyRig rig;
    const PluginWindowBody hosted{false, model::Insert::make("clap:My EQ"), rig.track, 0, &hosted_info};
    rig.frame(hosted);
    rig.click("Open Plugin Editor", hosted);
    EXPECT_EQ(rig.sink.reports, (std::vector<std::string>{"My EQ: no display"}));
    rig.editors.open = true;
    rig.frame(hosted);
    rig.click("Close Plugin Editor", hosted);
    EXPECT_EQ(rig.editors.closes, 1);
    // Opening and closing go to the editors directly and are not commands to the sink.
    EXPECT_TRUE(rig.sink.sent.empty());

    // A drag of the gain: merged steps of one key, each told to the open editor.
    model::Insert eq = model::Insert::make("eq_1band");
    eq.params = {{"freq", 1000.0f}, {"gain", 3.5f}};
    // The recording sink applies nothing, so the gain in this body is still 3.5 in each frame of
    // the drag.
    const PluginWindowBody shown{false, eq, rig.track, 0, engine::find_plugin_info("eq_1band")};
    rig.frame(shown);
    rig.frame(shown);
    const auto label = find_text(rig.glyphs, "Gain");
    ASSERT_FALSE(label.empty());
    ImGuiWindow* child = nullptr;
    for (ImGuiWindow* w : rig.gui.context()->Windows)
        if (std::string_view(w->Name).find("plugin-params") != std::string_view::npos) child = w;
    ASSERT_NE(child, nullptr);
    const float x0 = child->Pos.x + child->Size.x / 3.0f + 20.0f;
    const float y = label[0].y + 6.0f;
    rig.gui.mouse_at(x0, y);
    rig.frame(shown);
    rig.gui.mouse_down(true);
    rig.frame(shown);
    for (float dx : {20.0f, 60.0f}) {
        rig.gui.mouse_at(x0 + dx, y);
        rig.frame(shown);
    }
    rig.gui.mouse_down(false);
    rig.frame(shown);
    // The editor still counts as open here, since the fake's close leaves its flag set; that is
    // why the drag below is told to it.
    const auto steps = rig.sink.named("mix.insert_param");
    ASSERT_FALSE(steps.empty());
    for (const RecordingSink::Sent& step : steps) EXPECT_EQ(step.args["param"], "gain") << step;
    // The sink's merge keys must number exactly as many as the gain steps, so a keyed command of
    // another kind would fail here.
    EXPECT_EQ(rig.sink.merge_keys(), std::vector<std::string>(steps.size(), fmt::format("param:{}:0:gain", rig.track)));
    // One value told for each step sent. The assertion also guards the reads of the last elements.
    ASSERT_EQ(rig.editors.told.size(), steps.size());
    EXPECT_EQ(rig.editors.told.back().first, "gain");
    // The float is wrapped as Json so that both sides are compared as the same kind of number.
    EXPECT_EQ(Json(rig.editors.told.back().second), steps.back().args["value"]);
}

TEST(PluginWindowPresets, TheHalfTypedNameIsTheWindowsState) {
    PluginBodyRig rig;
    model::Insert eq = model::Insert::make("eq_1band");
    const PluginWindowBody shown{false, eq, rig.track, 0, engine::find_plugin_info("eq_1band")};
    // Without a presets folder the menu says so and keeps no name.
    rig.frame(shown);
    rig.click("Presets", shown);
    rig.frame(shown);  // a popup's first frame is hidden while it sizes itself
    EXPECT_TRUE(rig.shows("User presets need the desktop app."));
    EXPECT_FALSE(rig.state.preset_name);

    TempFolder dir("wavelark-body-presets-");
    // The menu is still open, so the next frame draws it with a folder and fills in a name made
    // from the plugin's name.
    rig.presets = dir.path;
    rig.frame(shown);
    EXPECT_EQ(rig.state.preset_name, "EQ 1-Band preset");
    // The state holds the typed text, and the next frame shows it again.
    rig.state.preset_name = "Warm";
    rig.frame(shown);
    // The suggested name is not put back over text that is already there.
    EXPECT_EQ(rig.state.preset_name, "Warm");
    // Track and slot are both part of the id, so each slot's half-typed name has an entry of its
    // own.
    EXPECT_EQ(plugin_window_state_id(7, 2), "preset_name.7.2");
}

}  // namespace wavelark::desktop_ui::test
