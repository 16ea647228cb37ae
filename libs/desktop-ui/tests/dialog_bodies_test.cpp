// The dialog host and its bodies drawn with no app: a headless toolkit, a
// frame context over a session the test makes, the host's state and a
// recording sink that keeps the dialogs' state the way the app does.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "imgui_headless.hpp"
#include "menu_rig.hpp"
#include "recording_sink.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/offline_process.hpp"
#include "wavelark/desktop_ui/option_lists.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// The host as the drawing pass draws it, each frame on its own.
struct DialogHostRig {
    explicit DialogHostRig(model::Session session = {})
        : sink(std::make_shared<const model::Session>(std::move(session))) {}

    FrameContext frame() const {
        FrameContext out{sink.session(), ui, input, sink};
        out.toolkit = gui.context();
        out.dialogs = &sink.dialog_state;
        return out;
    }
    // As the app does, the host hands the body the pending dialog.
    void draw_host() {
        state.dialog = std::exchange(sink.dialog_state.pending_dialog, std::nullopt);
        draw_dialogs(frame(), state, sink);
    }
    ImDrawData* draw() {
        gui.new_frame();
        clear_access_nodes();
        draw_host();
        return gui.end_frame();
    }
    void key(ImGuiKey key) {
        gui.press(key);
        draw();
        gui.release_keys();
        draw();
    }
    // The labelled control of the last frame, by name.
    std::optional<DockAccessNode> control(std::string_view name) const {
        for (const DockAccessNode& n : dock_access_nodes())
            if (n.name == name) return n;
        return std::nullopt;
    }
    // Settles the dialog first: it is placed by its size of the frame before.
    void click(std::string_view name) {
        draw();
        draw();
        const auto node = control(name);
        ASSERT_TRUE(node) << name;
        gui.click((node->x0 + node->x1) * 0.5f, (node->y0 + node->y1) * 0.5f, [&] {
            clear_access_nodes();
            draw_host();
        });
    }
    // A body in place of the kinds' own, recording the kind and first frame it saw.
    void answer_with(std::function<void(DialogContext&)> answer) {
        next = std::move(answer);
        sink.dialog_state.body = [this](DialogContext& c) {
            seen.emplace_back(pending_dialog_kind(c.pending), c.first_frame);
            if (next) std::exchange(next, nullptr)(c);
        };
    }
    std::optional<PendingDialog>& pending() { return sink.dialog_state.pending_dialog; }
    template <class T>
    const T& pending_as() {
        return std::get<T>(*sink.dialog_state.pending_dialog);
    }

    ImGuiHeadless gui;
    UiState ui;
    FrameInput input;
    RecordingSink sink;
    DialogHostState state;
    std::vector<std::pair<DialogKind, bool>> seen;
    std::function<void(DialogContext&)> next;
};

}  // namespace

// ---- the host ------------------------------------------------------------------------------------

TEST(DialogHostBody, AnsweredDialogRunsItsCommandAndCloses) {
    DialogHostRig r;
    r.answer_with(nullptr);
    r.pending() = NewTracksDialog{};
    r.draw();
    EXPECT_TRUE(r.pending());
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen.back(), std::make_pair(DialogKind::new_tracks, false));
    EXPECT_NE(ImGui::FindWindowByName("###dialog-window"), nullptr);
    EXPECT_TRUE(r.sink.sent.empty());

    r.answer_with([](DialogContext& c) { c.command = DialogCommand{"track.new", Json{{"count", 2}}}; });
    r.draw();
    EXPECT_FALSE(r.pending());
    EXPECT_EQ(r.sink.sent, (std::vector<RecordingSink::Sent>{{"track.new", Json{{"count", 2}}, {}, false}}));
}

TEST(DialogHostBody, CancelFlagDropsTheCommandAndTheWaitingOne) {
    DialogHostRig r;
    r.pending() = NewTracksDialog{};
    r.sink.dialog_state.queued_command = DialogCommand{"session.close", Json::object()};
    r.answer_with([](DialogContext& c) {
        c.command = DialogCommand{"track.new", Json{{"count", 2}}};
        set_dialog_cancel(true);
    });
    r.draw();
    EXPECT_FALSE(r.pending());
    EXPECT_FALSE(dialog_cancel_raised());
    EXPECT_FALSE(r.sink.dialog_state.queued_command);
    EXPECT_TRUE(r.sink.sent.empty());
}

TEST(DialogHostBody, ShellRequestGoesToTheShellQueueAndCloses) {
    DialogHostRig r;
    r.sink.host_commands = {"file.import_session"};
    r.pending() = ImportReportDialog{};
    r.answer_with([](DialogContext& c) { c.shell_command = "file.import_session"; });
    r.draw();
    EXPECT_FALSE(r.pending());
    EXPECT_EQ(r.sink.host_sent, (std::vector<std::string>{"file.import_session"}));
}

TEST(DialogHostBody, SaveFirstRunsTheSaveThenTheHeldCommand) {
    DialogHostRig r;
    r.pending() = SaveChangesDialog{{"session.close", Json{{"keep", 1}}}};
    r.answer_with([](DialogContext& c) {
        EXPECT_TRUE(c.save_first_frame);
        c.after_save = std::get<SaveChangesDialog>(c.pending).guarded;
    });
    r.draw();
    // No Save As dialog opened (the sink offers none): the save runs at once.
    EXPECT_EQ(r.sink.names(), (std::vector<std::string>{"session.save", "session.close"}));
    EXPECT_EQ(r.sink.named("session.close").front().args, (Json{{"keep", 1}}));
    EXPECT_FALSE(r.sink.dialog_state.queued_command);
    EXPECT_FALSE(r.pending());
    EXPECT_EQ(r.state.modal, 0);
}

TEST(DialogHostBody, FailedSaveKeepsItsPathDialogThenEscapeDropsTheWaitingCommand) {
    DialogHostRig r;
    r.sink.dialog_state.queued_command = DialogCommand{"session.close", Json::object()};
    r.pending() = PathDialog{"session.save_as", "Save Session As", "/no/such/x.wlark", "path"};
    r.sink.answer = std::unexpected(std::string("Could not write the session"));
    r.answer_with([](DialogContext& c) {
        EXPECT_TRUE(c.as_save_path);
        EXPECT_TRUE(c.first_frame);
        c.command = DialogCommand{"session.save_as", Json{{"path", "/no/such/x.wlark"}}};
    });
    r.draw();
    ASSERT_TRUE(r.pending());
    EXPECT_EQ(r.pending_as<PathDialog>().command, "session.save_as");
    EXPECT_TRUE(r.sink.dialog_state.queued_command);
    EXPECT_EQ(r.sink.reports, (std::vector<std::string>{"Could not write the session"}));
    EXPECT_EQ(r.sink.names(), (std::vector<std::string>{"session.save_as"}));
    // The second frame of the same modal is not its first.
    r.draw();
    EXPECT_FALSE(r.seen.back().second);
    r.key(ImGuiKey_Escape);
    EXPECT_FALSE(r.pending());
    EXPECT_FALSE(r.sink.dialog_state.queued_command);
    r.draw();
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
}

TEST(DialogHostBody, RangeAndChooserGoBackThroughTheSink) {
    DialogHostRig r;
    r.pending() = BounceDialog{};
    r.answer_with([](DialogContext& c) { c.range_settings.range = "clips"; });
    r.draw();
    EXPECT_EQ(r.sink.dialog_state.range_settings.range, "clips");
    EXPECT_TRUE(r.pending());

    // Browse opens the folder chooser once; its wait is told to the sink.
    r.sink.dialog_state.body = nullptr;
    int folders = 0;
    r.sink.dialog_state.file_dialogs.choose_folder = [&](std::string_view) {
        ++folders;
        return true;
    };
    r.pending() = PathDialog{"file.bounce_stems", "T", "/x", "dir"};
    r.click("Browse\u2026");
    EXPECT_EQ(folders, 1);
    ASSERT_TRUE(r.sink.dialog_state.chooser);
    EXPECT_EQ(r.sink.dialog_state.chooser->target, ChooserWait::For::path_field);
    // Browse waits while it is open.
    r.click("Browse\u2026");
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(r.pending_as<PathDialog>().path, "/x");
}

// A field that asks a menu item's text (a timecode) offers no file chooser,
// and OK sends the text under the command's own argument.
TEST(DialogHostBody, TextFieldSendsItsArgumentWithoutBrowse) {
    DialogHostRig r;
    int opened = 0;
    r.sink.dialog_state.file_dialogs.open_file = [&](std::string_view) { return ++opened > 0; };
    r.pending() = PathDialog{"setup.current_timecode", "Setup \u2014 Current Timecode Position", "01:00:00:00", "timecode"};
    r.draw();
    r.draw();
    EXPECT_FALSE(r.control("Browse\u2026"));
    r.click("OK");
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(r.sink.sent, (std::vector<RecordingSink::Sent>{
                               {"setup.current_timecode", Json{{"timecode", "01:00:00:00"}}, {}, false}}));
}

TEST(DialogHostBody, OfflineEffectWindowClosesThroughUiSet) {
    DialogHostRig r;
    std::string drawn_for;
    r.ui.darurovido = "normalize";
    OfflineProcessState values;
    values.lent_body = [&](const FrameContext&, CommandSink&, std::string_view process) { drawn_for = process; };
    auto window = [&] { draw_offline_effect_window(r.frame(), values, r.sink); };
    r.gui.frame(window);
    r.gui.frame(window);
    EXPECT_EQ(drawn_for, "normalize");
    EXPECT_TRUE(r.sink.sent.empty());
    ImGuiWindow* w = ImGui::FindWindowByName("###darurovido");
    ASSERT_NE(w, nullptr);
    // The close button sits at the right end of the title bar.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float size = ImGui::GetFontSize();
    r.gui.click(w->Pos.x + w->Size.x - style.FramePadding.x - size * 0.5f, w->Pos.y + w->TitleBarHeight() * 0.5f,
                window);
    EXPECT_EQ(r.sink.sent, (std::vector<RecordingSink::Sent>{{"ui.set", Json{{"darurovido", nullptr}}, {}, false}}));
    // Nothing drawn without a process.
    r.ui.darurovido.reset();
    drawn_for.clear();
    r.gui.frame(window);
    EXPECT_TRUE(drawn_for.empty());
}

// ---- the bodies under keys and clicks ------------------------------------------------------------

TEST(DialogBodies, EscapeAndCancelDiscard) {
    DialogHostRig r;
    for (bool escape : {true, false}) {
        r.pending() = NewTracksDialog{};
        r.draw();
        std::get<NewTracksDialog>(*r.pending()).count = 5;
        r.draw();
        EXPECT_EQ(r.pending_as<NewTracksDialog>().count, 5u);
        if (escape) r.key(ImGuiKey_Escape);
        else r.click("Cancel");
        EXPECT_FALSE(r.pending());
        EXPECT_TRUE(r.sink.sent.empty());
    }
}

TEST(DialogBodies, ClampsAndUnknownKinds) {
    DialogHostRig r;
    // Counts and tempi outside their ranges come back inside on the next frame.
    r.pending() = NewTracksDialog{500};
    r.draw();
    EXPECT_EQ(r.pending_as<NewTracksDialog>().count, 128u);
    r.pending() = NewTracksDialog{0};
    r.draw();
    EXPECT_EQ(r.pending_as<NewTracksDialog>().count, 1u);
    for (const auto& [bpm, want] : {std::pair{2.0, 5.0}, {4000.0, 1000.0}, {120.0, 120.0}}) {
        r.pending() = TempoChangeDialog{0, bpm};
        r.draw();
        EXPECT_EQ(r.pending_as<TempoChangeDialog>().bpm, want);
    }
    r.pending() = StripSilenceDialog{-120.0, 5000.0, -3.0, 20.0};
    r.draw();
    EXPECT_EQ(*r.pending(), PendingDialog(StripSilenceDialog{-96.0, 2000.0, 0.0, 20.0}));

    // Choosing the kind puts its own name over a typed one.
    NewTracksDialog d{1, "Mono", "audio", "samples", "Lead vocal"};
    choose_track_kind(TrackKindField{d.kind, d.name}, 3);
    EXPECT_EQ(d.kind, "midi");
    EXPECT_EQ(d.name, "MIDI");
    // An unknown kind shows Audio Track and is sent as it is.
    r.pending() = NewTracksDialog{1, "Mono", "dragon", "bars", "x"};
    r.draw();
    const auto glyphs = drawn_glyphs(*r.draw());
    EXPECT_FALSE(find_text(glyphs, "Audio Track").empty());
    EXPECT_FALSE(find_text(glyphs, "Samples").empty());
    r.key(ImGuiKey_Enter);
    ASSERT_EQ(r.sink.named("track.new").size(), 1u);
    EXPECT_EQ(r.sink.named("track.new").front().args["kind"], "dragon");
}

TEST(DialogBodies, ModalHeadingAndBounceChecks) {
    DialogHostRig r;
    r.pending() = SaveChangesDialog{{"session.close", Json::object()}};
    r.draw();
    ImGuiWindow* modal = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::string_view(w->Name).ends_with("###dialog-modal")) modal = w;
    ASSERT_NE(modal, nullptr);
    EXPECT_TRUE(modal->Flags & ImGuiWindowFlags_NoTitleBar);
    r.key(ImGuiKey_Escape);
    EXPECT_FALSE(r.pending());

    r.pending() = BounceDialog{"/o/m.wav", "wav", "24", "podcast", "", -14.0f, -1.0f, true};
    r.draw();
    const auto normalize = r.control("Normalize to -0.1 dBFS");
    ASSERT_TRUE(normalize);
    EXPECT_FALSE(normalize->enabled);
    EXPECT_TRUE(r.control("Bounce"));
    EXPECT_NEAR(r.control("File")->x1 - r.control("File")->x0, 360.0f, 1.0f);
}

TEST(DialogBodies, UnsupportedOpenReportsAndCloses) {
    DialogHostRig r;
    r.pending() = PathDialog{"session.open", "Open File", "/tmp/notes.txt", "path"};
    r.draw();
    r.key(ImGuiKey_Enter);
    EXPECT_FALSE(r.pending());
    EXPECT_TRUE(r.sink.sent.empty());
    EXPECT_EQ(r.sink.reports, (std::vector<std::string>{"Unsupported file type for Open: /tmp/notes.txt"}));
}

}  // namespace wavelark::desktop_ui::test
