// The offline processing body over its shared map, and the waveform editor's
// New Audio File fields, level apply and file steps against a recording sink.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "frame_ui_support.hpp"
#include "imgui_headless.hpp"
#include "support.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/offline_process.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/desktop_ui/waveform_windows.hpp"
#include "wavelark/qel_dsp/noise.hpp"

namespace wavelark::desktop_ui::test {

namespace {


// Records what a body sends; answers with `failure` when one is set.
class Sink final : public CommandSink, public AppFacts {
public:
    // The command is stored before failure is looked at, so a refused command still counts in
    // sent. InsertSilenceSendsItsSeconds relies on that when it reads the arguments of a command
    // that was turned down.
    UiResult run(std::string_view name, Json args) override {
        sent.push_back({std::string(name), std::move(args)});
        if (failure) return std::unexpected(*failure);
        return Json{{"ok", true}};
    }
    // Forwards to run and drops the third argument, so merged commands land in the same list, in
    // order, and meet the same failure.
    UiResult run_merged(std::string_view name, Json args, std::string_view) override { return run(name, std::move(args)); }
    void end_gesture() override {}
    void report(std::string text) override { status = std::move(text); }
    engine::SessionSnapshot session() const override { return nullptr; }
    // Only the unsaved-changes guard is recorded; other steps answer false without a trace. True
    // tells the caller that the command is being held and must not run now.
    bool interface_step(InterfaceStep step, std::string_view name, const Json&) override {
        if (step != InterfaceStep::guard_unsaved_changes) return false;
        guarded.emplace_back(name);
        return hold;
    }
    // The waveform editor's steps change `dialogs`, when one is lent.
    void request(AppRequest request) override {
        // Without lent dialogs a request is dropped. With them, the three request kinds below are
        // carried out on the slots, and other kinds are ignored.
        if (!dialogs) return;
        if (auto* r = std::get_if<SetWaveformDialog>(&request)) dialogs->waveform = std::move(r->dialog);
        if (std::holds_alternative<ConfirmAudioQuit>(request)) dialogs->quit_confirmed = true;
        if (auto* r = std::get_if<OpenPendingDialog>(&request)) dialogs->pending_dialog = std::move(r->dialog);
    }
    std::vector<SentCommand> sent;
    std::string status;
    std::optional<std::string> failure;
    // The guard holds every command it is asked about.
    bool hold = false;
    std::vector<std::string> guarded;
    // Not owned. A test that sets it keeps the DialogState alive for as long as it sends requests
    // through this sink.
    DialogState* dialogs = nullptr;
};

// Finds a control by its name among those registered by the last draw; the first match wins and
// null means it was not drawn. The pointer leads into the shared list, which the next draw clears,
// so copy the rectangle before drawing again.
const DockAccessNode* node(std::string_view name) {
    for (const DockAccessNode& n : dock_access_nodes())
        if (n.name == name) return &n;
    return nullptr;
}

// The offline body in a plain window, over one session.
struct OfflineRig {
    ImGuiHeadless gui;
    Sink sink;
    OfflineProcessState state;
    // An alias, so a value a test writes here is in the very map that draw_offline_process reads
    // on the next frame. It is bound from state, which therefore stays declared above it.
    OfflineParams& params = state.params;
    model::Session session;
    std::string process;
    FrameInput input;
    UiState ui;

    // No process: the host has no window open.
    bool closed = false;

    void draw() {
        // Clearing first means node() can find only what this frame drew. Otherwise a control that
        // has vanished would still seem to be there.
        clear_access_nodes();
        // The closed flag decides, not the text: an empty process name still counts as an open
        // window.
        ui.darurovido = closed ? std::nullopt : std::optional<std::string>(process);
        // The session is copied afresh for each frame, so a change to rig.session between frames
        // reaches the body on the next draw.
        FrameContext f{std::make_shared<const model::Session>(session), ui, input, sink};
        // A fixed place and size keep the controls inside the window, so that the centre of a
        // node's rectangle is a point the mouse can hit.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("offline");
        draw_offline_process(f, state, sink);
        ImGui::End();
    }
    void frame() { gui.frame([&] { draw(); }); }
    // Needs an earlier frame, because the rectangle to aim at comes from the last draw. The same
    // draw is handed to the headless toolkit for the frames that the click takes.
    void click(std::string_view name) {
        const DockAccessNode* n = node(name);
        // A failed ASSERT returns from click alone, not from the test that called it. The failure
        // is still recorded, and the name tells which control was absent.
        ASSERT_TRUE(n) << name;
        gui.click((n->x0 + n->x1) * 0.5f, (n->y0 + n->y1) * 0.5f, [&] { draw(); });
    }
};

// Builds a noise print of the given length in the text form a session stores: its bytes in base64.
// Only the seconds differ between prints, since that is the part the status line shows.
std::string print_text(float seconds) {
    qel_dsp::NoisePrint p;
    p.fft_size = 256;
    p.sample_rate = 48000.0f;
    p.frames = 10;
    p.seconds = seconds;
    // One value per frequency bin: a 256-point transform of real samples has 256 / 2 + 1 = 129.
    // The size has to follow fft_size if that changes.
    p.power.assign(129, 1.0f);
    return base::base64_encode(p.to_bytes());
}

}  // namespace

TEST(ExportDialogsOffline, RowsByProcess) {
    const auto normalize = offline_param_rows("normalize");
    ASSERT_TRUE(normalize);
    ASSERT_EQ(normalize->size(), 1u);
    // After the key and the label come the lowest, the highest and the starting value. The later
    // tests meet all three: -0.1 is sent untouched, and 7 is cut to 0.
    EXPECT_EQ((*normalize)[0], (OfflineParamRow{"target_db", "Peak dB", -24.0f, 0.0f, -0.1f}));
    EXPECT_EQ(offline_param_rows("time_stretch")->at(0), (OfflineParamRow{"ratio", "Length ratio", 0.25f, 4.0f, 1.0f}));
    EXPECT_EQ(offline_param_rows("varispeed")->at(0).key, "speed");
    EXPECT_EQ(offline_param_rows("pitch_shift")->at(0).text, "Semitones");
    // A built-in plug-in: its parameters in catalogue order; one without has none.
    const auto eq = offline_param_rows("eq_7band");
    ASSERT_TRUE(eq);
    EXPECT_GT(eq->size(), 7u);
    const auto invert = offline_param_rows("invert");
    // A known process without parameters gives an empty list, while the unknown name below gives
    // no list at all. The ASSERT keeps the two apart before the list is read.
    ASSERT_TRUE(invert);
    EXPECT_TRUE(invert->empty());
    EXPECT_FALSE(offline_param_rows("my_effect"));
}

// Follows one parameter map through three processes. Drawing a process adds its missing keys and
// clamps its own values, but never removes the keys of another, so Render sends the whole map each
// time.
TEST(ExportDialogsOffline, OneMapServesEveryProcess) {
    OfflineRig rig;
    rig.process = "normalize";
    rig.frame();
    rig.frame();
    ASSERT_TRUE(node("Peak dB"));
    rig.click("Render");
    ASSERT_EQ(rig.sink.sent.size(), 1u);
    EXPECT_EQ(rig.sink.sent[0].name, "darurovido.process");
    // The map holds floats, and -0.1f widened to double is not the double -0.1. The cast gives the
    // number that is really sent; a plain -0.1 would not compare equal.
    const Json first{{"process", "normalize"}, {"params", {{"target_db", static_cast<double>(-0.1f)}}}};
    EXPECT_EQ(rig.sink.sent[0].args, first);

    // Pitch shift at 3 semitones, then back to normalize: both keys go.
    rig.process = "pitch_shift";
    // This frame draws pitch_shift, so the value set next belongs to a process that has been on
    // screen before the switch back.
    rig.frame();
    rig.params["semitones"] = 3.0f;
    rig.process = "normalize";
    rig.frame();
    rig.click("Render");
    ASSERT_EQ(rig.sink.sent.size(), 2u);
    EXPECT_EQ(rig.sink.sent[1].args["params"],
              (Json{{"semitones", 3.0}, {"target_db", static_cast<double>(-0.1f)}}));
    rig.process = "pitch_shift";
    rig.frame();
    EXPECT_EQ(rig.params.at("semitones"), 3.0f);

    // Values out of range are clamped into it; an unknown process keeps the map.
    rig.params["target_db"] = 7.0f;
    rig.process = "normalize";
    rig.frame();
    // The row for normalize ends at 0 dB, so 7 becomes 0 as soon as the process is drawn, without
    // a click on Render.
    EXPECT_EQ(rig.params.at("target_db"), 0.0f);
    rig.process = "my_effect";
    rig.frame();
    EXPECT_FALSE(node("Capture Noise Print"));
    rig.click("Render");
    ASSERT_EQ(rig.sink.sent.size(), 3u);
    EXPECT_EQ(rig.sink.sent[2].args["process"], "my_effect");
    // The two are semitones and target_db. A process with no rows of its own still sends what the
    // others left behind.
    EXPECT_EQ(rig.sink.sent[2].args["params"].size(), 2u);

    // Without a process the body draws nothing and leaves the map as it was.
    rig.closed = true;
    rig.frame();
    // The draw cleared the node list before the body ran, so a Render button found here could only
    // come from this frame.
    EXPECT_FALSE(node("Render"));
    EXPECT_EQ(rig.params.size(), 2u);
    EXPECT_EQ(rig.sink.sent.size(), 3u);
}

TEST(ExportDialogsOffline, NoisePrintStatus) {
    const std::string none = "No noise print yet: select noise-only audio, then capture it.";
    EXPECT_EQ(noise_print_status(std::nullopt), none);
    // Absent text, text that is not base64 and base64 of too few bytes all end in the same
    // message; the user is never shown a decoding error.
    EXPECT_EQ(noise_print_status(std::string("not a print")), none);
    EXPECT_EQ(noise_print_status(base::base64_encode(std::vector<std::uint8_t>{1, 2, 3})), none);
    // The length is given with two decimals: 1.254 s reads 1.25, and 0.5 s is padded to 0.50.
    EXPECT_EQ(noise_print_status(print_text(1.254f)), "Noise print: 1.25 s");
    EXPECT_EQ(noise_print_status(print_text(0.5f)), "Noise print: 0.50 s");
    // Asked again after two good prints, so a status remembered from an earlier call would be
    // noticed.
    EXPECT_EQ(noise_print_status(std::string("garbage")), none);

    // The noise reduction window alone captures, through the sink.
    OfflineRig rig;
    rig.process = "qel_noise_reduction";
    rig.session.qel_noise_print = print_text(2.0f);
    rig.frame();
    rig.frame();
    rig.click("Capture Noise Print");
    ASSERT_FALSE(rig.sink.sent.empty());
    EXPECT_EQ(rig.sink.sent[0].name, "qel.noise_print.capture");
    EXPECT_EQ(rig.sink.sent[0].args, Json::object());
}

// The same body inside the real application: the parameter map lives in the window registry rather
// than in a rig, and the command meets the real engine, which can refuse it.
TEST(ExportDialogsOffline, TheHostsWindowKeepsItsValuesAndReportsRefusals) {
    auto app = make_app();
    FrameRig rig;
    rig.start(*app);
    app->ui_state.darurovido = "pitch_shift";
    rig.frame(*app);
    rig.frame(*app);
    ASSERT_TRUE(node("Semitones"));
    OfflineProcessState* state = app->windows.find<OfflineProcessState>(offline_process_state_id);
    ASSERT_TRUE(state);
    // at() throws on a missing key, so this line also requires that drawing the window has already
    // put semitones into the map.
    state->params.at("semitones") = 3.0f;
    // Closed and opened on another process: one window, the values kept.
    ASSERT_TRUE(run_ui_command(*app, "window.close", Json::object()));
    // The close takes effect at once, before any frame. The frame after it is drawn with no
    // process open, so the next process really does reopen the window.
    EXPECT_FALSE(app->ui_state.darurovido);
    rig.frame(*app);
    app->ui_state.darurovido = "normalize";
    rig.frame(*app);
    rig.frame(*app);
    const DockAccessNode* render = node("Render");
    ASSERT_TRUE(render);
    // The state is looked up again by its id, which shows that the registry kept it while the
    // window was closed.
    EXPECT_EQ(app->windows.find<OfflineProcessState>(offline_process_state_id)->params.at("semitones"), 3.0f);
    // Nothing selected: the refusal goes to the status line and the window stays.
    const float x = (render->x0 + render->x1) * 0.5f, y = (render->y0 + render->y1) * 0.5f;
    // Move, press and release each get a frame of their own: the toolkit has to see the pointer
    // over the button before the press, and a button acts on release.
    rig.gui.mouse_at(x, y);
    rig.frame(*app);
    rig.gui.mouse_down(true);
    rig.frame(*app);
    rig.gui.mouse_down(false);
    rig.frame(*app);
    EXPECT_FALSE(app->status.empty());
    // The process is still set, so the refused render did not close the window and the user can
    // select something and try again.
    EXPECT_EQ(app->ui_state.darurovido, "normalize");
    EXPECT_TRUE(drawn_window("###darurovido"));
}

// ---- New Audio File ------------------------------------------------------------------

TEST(ExportDialogsNewAudioFile, RateMenuAndClosedTexts) {
    const auto rates = new_audio_file_rates();
    ASSERT_EQ(rates.size(), 13u);
    EXPECT_EQ(rates.front(), "192000");
    EXPECT_EQ(rates[5], "48000");
    EXPECT_EQ(rates.back(), "6000");
    struct Case {
        std::string_view stored;
        std::string_view closed;
    };
    // Channel texts outside the menu, "quad" and the empty one here, are shown as Stereo. The bit
    // depths below differ: an unlisted "12" is shown as it is stored.
    for (const Case& c : {Case{"mono", "Mono"}, Case{"stereo", "Stereo"}, Case{"5.1", "5.1"},
                          Case{"custom", "Custom..."}, Case{"quad", "Stereo"}, Case{"", "Stereo"}})
        EXPECT_EQ(channels_closed_text(c.stored), c.closed) << c.stored;
    for (const Case& c : {Case{"32float", "32 (float)"}, Case{"24", "24"}, Case{"12", "12"}})
        EXPECT_EQ(bit_depth_closed_text(c.stored), c.closed) << c.stored;
}

// Checks the limits in two ways: values written straight into the dialog are corrected by the next
// draw, and dragging the field stops at 1 and at 32.
TEST(ExportDialogsNewAudioFile, CustomCountStaysWithinOneToThirtyTwo) {
    ImGuiHeadless gui;
    WaveformDialog d(WaveformDialogKind::new_audio_file);
    // Puts the dialog in the state it has after its first showing, so that the one-time selection
    // of the name plays no part here.
    d.first_display = false;
    auto draw = [&] {
        clear_access_nodes();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("naf");
        // The fields fill rows of a table that the caller opens, so the test has to supply the
        // two-column table around them.
        if (ImGui::BeginTable("new-audio-fields", 2)) {
            new_audio_file_fields(d);
            ImGui::EndTable();
        }
        ImGui::End();
    };
    gui.frame(draw);
    gui.frame(draw);
    EXPECT_FALSE(node("Channel Count"));
    d.channels = "custom";
    // 0 is raised to 1 and 40 lowered to 32, while 2 and 32 lie within the range and stay. The
    // last pair leaves 32 in the dialog, where the drags below begin.
    for (const auto& [set, kept] : {std::pair<std::uint32_t, std::uint32_t>{0, 1}, {40, 32}, {2, 2}, {32, 32}}) {
        d.channel_count = set;
        gui.frame(draw);
        EXPECT_EQ(d.channel_count, kept) << set;
    }
    ASSERT_TRUE(node("Channel Count"));
    // A long drag either way stops at the ends.
    for (const auto& [dx, end] : {std::pair<float, std::uint32_t>{-400.0f, 1}, {800.0f, 32}}) {
        // Copied, not kept as a pointer, because each frame in this loop clears and refills the
        // node list.
        const DockAccessNode n = *node("Channel Count");
        const float x = (n.x0 + n.x1) * 0.5f, y = (n.y0 + n.y1) * 0.5f;
        gui.mouse_at(x, y);
        gui.frame(draw);
        gui.mouse_down(true);
        gui.frame(draw);
        // The pointer travels in eight steps with a frame after each, 50 pixels at a time to the
        // left and then 100 to the right, so the field sees a movement and not one jump.
        for (int i = 1; i <= 8; ++i) {
            gui.mouse_at(x + dx * static_cast<float>(i) / 8.0f, y);
            gui.frame(draw);
        }
        gui.mouse_down(false);
        gui.frame(draw);
        EXPECT_EQ(d.channel_count, end) << dx;
        // Past the double-click time, so the next press starts a drag again.
        for (int i = 0; i < 30; ++i) gui.frame(draw);
    }
    // Leaving "custom" hides the row and keeps the count.
    d.channels = "mono";
    gui.frame(draw);
    EXPECT_FALSE(node("Channel Count"));
    EXPECT_EQ(d.channel_count, 32u);
}

TEST(ExportDialogsNewAudioFile, TheNameIsSelectedOnceInCharacters) {
    auto app = make_app();
    FrameRig rig;
    rig.start(*app);
    UiCommandSink sink(*app);
    ASSERT_TRUE(handle_waveform_file_command(app->dialogs, app->live, sink, "waveform.new"));
    ASSERT_TRUE(app->dialogs.waveform);
    // Four Thai characters of three bytes each, a space and a digit: 4 * 3 + 2 = 14 bytes. The
    // name is set before the first frame so that the text field opens with it.
    app->dialogs.waveform->name = "\u0E44\u0E1F\u0E25\u0E4C 3";  // six characters, 14 bytes
    for (int i = 0; i < 3; ++i) rig.frame(*app);
    const ImGuiInputTextState& state = ImGui::GetCurrentContext()->InputTextState;
    ASSERT_NE(state.ID, 0u);
    // The toolkit counts wide characters here. A selection worked out in bytes would give 14 as
    // its end, not 6.
    EXPECT_EQ(state.CurLenW, 6);
    // The toolkit may keep either end of a selection as its start, so the smaller and the larger
    // are compared.
    EXPECT_EQ(std::min(state.Stb.select_start, state.Stb.select_end), 0);
    EXPECT_EQ(std::max(state.Stb.select_start, state.Stb.select_end), 6);
    // Once: a later frame leaves the user's own selection alone.
    ImGui::GetCurrentContext()->InputTextState.Stb.select_start = 2;
    ImGui::GetCurrentContext()->InputTextState.Stb.select_end = 2;
    rig.frame(*app);
    EXPECT_EQ(ImGui::GetCurrentContext()->InputTextState.Stb.select_end, 2);
    EXPECT_FALSE(app->dialogs.waveform->first_display);
}

// ---- Normalize and Amplify ------------------------------------------------------------

TEST(ExportDialogsLevelApply, StaleDialogsApplyNothing) {
    const std::string stale = "The audio file or selection changed. Cancel and reopen this dialog.";
    WaveformDialog d(WaveformDialogKind::waveform_level, false);
    d.document = 4;
    d.start = 10;
    d.end = 20;
    d.revision = 7;
    // Matches the dialog in document, start, end and revision, with the waveform mode on. Each
    // case below changes just one of these, so each check is tested by itself.
    const WaveformLevelStamp fresh{true, 4, 10, 20, 7};
    struct Case {
        const char* what;
        WaveformLevelStamp now;
    };
    for (const Case& c : {Case{"left the waveform mode", {false, 4, 10, 20, 7}},
                          Case{"no audio file", {true, std::nullopt, 10, 20, 7}},
                          Case{"another file", {true, 5, 10, 20, 7}}, Case{"selection start", {true, 4, 11, 20, 7}},
                          Case{"selection end", {true, 4, 10, 21, 7}}, Case{"edited", {true, 4, 10, 20, 8}}}) {
        // A new sink for each case, so the status and the empty command list cannot come from the
        // one before.
        Sink sink;
        const UiResult r = apply_gain_or_normalize(c.now, d, sink);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), stale) << c.what;
        EXPECT_EQ(sink.status, stale) << c.what;
        EXPECT_TRUE(sink.sent.empty()) << c.what;
    }
    // Fresh: Amplify 0 dB runs the gain and says so.
    Sink sink;
    // Zero gain is not skipped as a change without effect; the command still goes out.
    d.value = 0.0;
    ASSERT_TRUE(apply_gain_or_normalize(fresh, d, sink));
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].name, "waveform.gain");
    EXPECT_EQ(sink.sent[0].args, (Json{{"db", 0.0}}));
    EXPECT_EQ(sink.status, "Amplify applied");
    // Normalize, a value not finite going as null.
    d.normalize = true;
    // JSON has no way to write NaN, so null takes its place and the command's receiver decides.
    // The dialog code itself does not refuse it.
    d.value = std::numeric_limits<double>::quiet_NaN();
    sink.status.clear();
    ASSERT_TRUE(apply_gain_or_normalize(fresh, d, sink));
    EXPECT_EQ(sink.sent[1].name, "waveform.normalize");
    EXPECT_EQ(sink.sent[1].args, (Json{{"target_db", nullptr}}));
    EXPECT_EQ(sink.status, "Normalize applied");
    // A refusal comes back unchanged and leaves the status line alone.
    sink.failure = "Nothing to normalize";
    // A known text, so that both "Normalize applied" and the error written to the status line
    // would show up below.
    sink.status = "before";
    const UiResult refused = apply_gain_or_normalize(fresh, d, sink);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Nothing to normalize");
    EXPECT_EQ(sink.status, "before");
}

TEST(ExportDialogsLevelApply, InsertSilenceSendsItsSeconds) {
    Sink sink;
    WaveformDialog d(WaveformDialogKind::insert_silence);
    d.duration = 2.5;
    // False means the command went through, true that it was refused, as the second call shows.
    // The infinite duration is still sent, as null.
    EXPECT_FALSE(insert_silence_ok(sink, d));
    d.duration = std::numeric_limits<double>::infinity();
    sink.failure = "Enter a duration";
    EXPECT_TRUE(insert_silence_ok(sink, d));
    ASSERT_EQ(sink.sent.size(), 2u);
    EXPECT_EQ(sink.sent[0].args, (Json{{"seconds", 2.5}}));
    EXPECT_EQ(sink.sent[1].args, (Json{{"seconds", nullptr}}));
}

// The file steps talk only to their dialog slots and the sink; a sink with
// no engine behind it answers an empty editor that is not the active one.
TEST(ExportDialogsFileSteps, WithoutAnEngineOnlyTheEditorsOwnStepsAreTaken) {
    Sink sink;
    sink.status = "old";
    DialogState dialogs;
    sink.dialogs = &dialogs;
    // The sink is passed twice because it plays two parts: it answers the questions about the
    // application and it receives the commands.
    EXPECT_TRUE(handle_waveform_file_command(dialogs, sink, sink, "waveform.new"));
    ASSERT_TRUE(dialogs.waveform);
    EXPECT_EQ(dialogs.waveform->name, "Untitled 1");
    // Opening the dialog wipes the "old" message, so an earlier status does not stay on screen
    // next to it.
    EXPECT_EQ(sink.status, "");
    // Emptied so that the checks after the loop can tell whether one of the names opened a dialog
    // again.
    dialogs.waveform.reset();
    // False means the command was not taken and is left to its usual handler, and nothing may have
    // been opened or sent on the way.
    for (const char* name : {"session.save", "session.close", "session.open", "waveform.open", "edit.insert_silence"})
        EXPECT_FALSE(handle_waveform_file_command(dialogs, sink, sink, name)) << name;
    EXPECT_FALSE(dialogs.waveform);
    EXPECT_FALSE(dialogs.pending_dialog);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(handle_waveform_file_command(dialogs, sink, sink, "waveform.mode"));
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].name, "waveform.mode");
    // The editor is not active in this sink, so the command asks for the waveform mode to be
    // turned on.
    EXPECT_EQ(sink.sent[0].args, (Json{{"waveform", true}}));
}

// Don't Save passes the unsaved-audio check but still asks the session's guard.
TEST(ExportDialogsFileSteps, QuitWithoutSavingAsksTheGuardFirst) {
    struct Case {
        ConfirmAnswer answer;
        bool hold;
        bool quits;
    };
    const Case cases[] = {
        {ConfirmAnswer::DontSave, false, true},
        {ConfirmAnswer::DontSave, true, false},
        {ConfirmAnswer::Cancel, false, false},
    };
    for (const Case& c : cases) {
        Sink sink;
        sink.hold = c.hold;
        DialogState dialogs;
        dialogs.waveform = WaveformDialog(WaveformDialogKind::unsaved_audio_files);
        sink.dialogs = &dialogs;
        answer_confirm_quit(sink, c.answer);
        const bool dont_save = c.answer == ConfirmAnswer::DontSave;
        // The confirmation and the closing of the prompt do not wait for the guard: in the second
        // case the quit is held, yet both have already happened.
        EXPECT_EQ(dialogs.quit_confirmed, dont_save);
        EXPECT_EQ(dialogs.waveform.has_value(), !dont_save);
        // The guard is asked once, about app.quit, and not at all on Cancel.
        EXPECT_EQ(sink.guarded, dont_save ? std::vector<std::string>{"app.quit"} : std::vector<std::string>{});
        EXPECT_EQ(sink.sent.size(), c.quits ? 1u : 0u);
        if (c.quits) EXPECT_EQ(sink.sent[0].name, "app.quit");
    }
}

}  // namespace wavelark::desktop_ui::test
