/*
 * Tests the modal dialogs along their whole path: a command name opens a pending dialog record
 * with defaults, the record is drawn and edited, and confirming it yields a command with JSON
 * arguments. Opener tests call the opening function alone, command tests turn records into
 * commands without drawing, and body tests run headless ImGui frames with simulated keys and
 * clicks. The state they share is the DialogState held by the engine sink, whose pending_dialog is
 * taken out for each frame and put back while the dialog stays open. File choosers are replaced by
 * hooks that record what they were asked, and their answers are supplied by the tests. The last
 * sections cover the clip removal question, the rule that replacing a file is asked once, and the
 * plug-in menus.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <utility>

#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "body_rig.hpp"
#include "frame_ui_support.hpp"
#include "menu_rig.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/option_lists.hpp"
#include "wavelark/desktop_ui/pending_dialog.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/engine/score.hpp"

namespace wavelark::desktop_ui::test {

namespace {

namespace fs = std::filesystem;

// Sets HOME and USERPROFILE (none: unset) for one test and puts them back.
class Environment {
public:
    // Both variables are saved before either is changed. Build it before opening a dialog, because
    // the default folder is taken from the environment at that moment.
    Environment(std::optional<std::string> home, std::optional<std::string> profile) {
        for (const char* name : {"HOME", "USERPROFILE"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
            else saved_.emplace_back(name, std::nullopt);
        set("HOME", home);
        set("USERPROFILE", profile);
    }
    // Runs at the end of the scope, also when an ASSERT leaves the test early, so later tests see
    // the real values.
    ~Environment() {
        for (const auto& [name, value] : saved_) set(name.c_str(), value);
    }

private:
    // Unset and empty are different states here: nullopt removes the variable, while an empty
    // string leaves it set to nothing. setenv copies the text, so the string may go away
    // afterwards.
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // Each name with its value before the test; nullopt means it was not set.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Needs a pending dialog, since an empty optional is dereferenced without a check. The reference
// is into the state and ends with the dialog it refers to.
const PendingDialog& pending(const DialogState& dialogs) { return *dialogs.pending_dialog; }

// Throws std::bad_variant_access if the pending dialog is of another kind, which fails the test at
// that point.
template <class T>
const T& pending_as(const DialogState& dialogs) {
    return std::get<T>(*dialogs.pending_dialog);
}

// The opener as the app's entry calls it: the dialogs' state and a sink over
// an engine.
struct Opener {
    EngineSink sink;
    explicit Opener(model::Session s = {}) : sink(std::move(s), test_rows) {}
    // True if a dialog was opened. The record replaces the pending one, so references from
    // pending() do not outlive the next successful call.
    bool open(std::string_view command) { return open_command_dialog(sink.dialog_state, sink, command); }
    DialogState& dialogs() { return sink.dialog_state; }
    const PendingDialog& pending() const { return *sink.dialog_state.pending_dialog; }
    template <class T>
    const T& pending_as() const {
        return std::get<T>(pending());
    }
};

// The dialog host drawn alone, each frame on its own: its frame, its state
// and a sink that keeps the dialogs' state the way the app does and runs the
// commands on an engine.
struct DialogRig {
    // Declared first, so it is built before the members below and destroyed after them.
    ImGuiHeadless gui;
    EngineSink sink;
    UiState ui;
    FrameInput input;
    // Kept between frames, as the host's placement and focus have to carry over from one frame to
    // the next.
    DialogHostState state;
    explicit DialogRig(model::Session s = session_with_tracks(1)) : sink(std::move(s), test_rows) {}
    DialogState& dialogs() { return sink.dialog_state; }
    // Draws one whole frame and returns its draw data, which is to be read before the next frame
    // is drawn.
    ImDrawData* frame() {
        gui.new_frame();
        // Without this the controls of earlier frames would still be listed, and control() could
        // find a button that is gone.
        clear_access_nodes();
        FrameContext f = engine_frame(sink, ui, input);
        f.dialogs = &sink.dialog_state;
        // As the app does, the host hands the body the pending dialog.
        state.dialog = std::exchange(sink.dialog_state.pending_dialog, std::nullopt);
        draw_dialogs(f, state, sink);
        return gui.end_frame();
    }
    // One frame with the key down and one with it up, so that a second call counts as a new press
    // and not as a held key.
    void key(ImGuiKey key) {
        gui.press(key);
        frame();
        gui.release_keys();
        frame();
    }
    // Sends each byte as one character, so the text has to be ASCII. All characters arrive in a
    // single frame and go to the field that has the focus.
    void type(std::string_view text) {
        for (char ch : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(ch));
        frame();
    }
    // The labelled control of the last frame, by name.
    std::optional<DockAccessNode> control(std::string_view name) const {
        for (const DockAccessNode& n : dock_access_nodes())
            if (n.name == name) return n;
        return std::nullopt;
    }
    // Settles the dialog first: it is placed by its size of the frame before.
    void click(std::string_view name) {
        frame();
        frame();
        const auto node = control(name);
        // An ASSERT in a helper returns from the helper only: the test records a failure and runs
        // on without the click.
        ASSERT_TRUE(node) << name;
        const float x = (node->x0 + node->x1) * 0.5f, y = (node->y0 + node->y1) * 0.5f;
        // The pointer moves, presses and releases in separate frames. ImGui needs a frame to
        // notice the hover before a press, and a button acts on the release.
        gui.mouse_at(x, y);
        frame();
        gui.mouse_down(true);
        frame();
        gui.mouse_down(false);
        frame();
    }
};

// Writes `session` to `path` as the session's own file.
void write_session(model::Session session, const fs::path& path) {
    // A separate engine writes the file, so the session, undo steps and saved state of the engine
    // under test are not touched.
    engine::Engine writer(std::move(session));
    ASSERT_TRUE(writer.run_command("session.save_as", Json{{"path", path.string()}}));
}

}  // namespace

// ---- the opener ---------------------------------------------------------------------------------

TEST(PendingDialogOpener, DefaultFolderAndPaths) {
    // The environment and the paths each command should propose under it.
    struct Case {
        std::optional<std::string> home, profile;
        std::string bounce, save_as, open, export_midi, import_sesx;
    };
    // HOME wins whenever it is set, then USERPROFILE, then the current folder. In the last row
    // HOME is set but empty, so it still wins and USERPROFILE is ignored.
    const Case cases[] = {
        {"/home/u", std::nullopt, "/home/u/Untitled Bounce.wav", "/home/u/Untitled/Untitled.wlark", "/home/u",
         "/home/u/Untitled.mid", "/home/u/"},
        {std::nullopt, "/c/Users/u", "/c/Users/u/Untitled Bounce.wav", "/c/Users/u/Untitled/Untitled.wlark",
         "/c/Users/u", "/c/Users/u/Untitled.mid", "/c/Users/u/"},
        {std::nullopt, std::nullopt, "./Untitled Bounce.wav", "./Untitled/Untitled.wlark", ".", "./Untitled.mid", "./"},
        // An empty folder proposes a name Open and the Workspace take.
        {"", "/c/Users/u", "/Untitled Bounce.wav", "Untitled.wlark", "", "/Untitled.mid", "/"},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each row starts from the restored environment.
        Environment env(c.home, c.profile);
        Opener o;
        ASSERT_TRUE(o.open("file.bounce_mix"));
        EXPECT_EQ(o.pending_as<BounceDialog>().path, c.bounce);
        ASSERT_TRUE(o.open("session.save_as"));
        EXPECT_EQ(o.pending(), PendingDialog(PathDialog{"session.save_as", "Save Session As", c.save_as, "path"}));
        // The proposed name has to be one that can be opened again, whatever the folder is.
        EXPECT_TRUE(open_command_for_path(o.pending_as<PathDialog>().path));
        ASSERT_TRUE(o.open("session.open"));
        EXPECT_EQ(o.pending(), PendingDialog(PathDialog{"session.open", "Open File", c.open, "path"}));
        ASSERT_TRUE(o.open("file.export_midi"));
        EXPECT_EQ(o.pending(),
                  PendingDialog(PathDialog{"file.export_midi", "Export \u2014 MIDI", c.export_midi, "path"}));
        ASSERT_TRUE(o.open("file.import_sesx"));
        // Import proposes the folder with a closing slash, while session.open above proposes it
        // without one.
        EXPECT_EQ(o.pending_as<PathDialog>().path, c.import_sesx);
        EXPECT_EQ(o.pending_as<PathDialog>().title, "Import \u2014 Audition Session");
    }
}

TEST(PendingDialogOpener, KindsAndDefaults) {
    Environment env("/h", std::nullopt);
    model::Session s = session_with_tracks(3);
    // With two groups already there, the next proposed name is "Group 3".
    s.groups.resize(2);
    // Read before the session is moved into the opener.
    const std::uint64_t second = s.tracks[1].id;
    s.edit.selected_tracks = {second};
    s.frame_rate = model::FrameRate::Fps29_97Drop;
    Opener o(std::move(s));
    // A command left waiting from an earlier dialog must be dropped when a new dialog opens, or it
    // could run after the wrong answer.
    o.dialogs().queued_command = DialogCommand{"session.close", Json::object()};

    ASSERT_TRUE(o.open("track.group"));
    EXPECT_FALSE(o.dialogs().queued_command);
    // A reference into the pending dialog, so these checks have to come before the next open
    // replaces it.
    const auto& g = o.pending_as<GroupDialog>();
    EXPECT_EQ(g.name, "Group 3");
    ASSERT_EQ(g.tracks.size(), 3u);
    // All three tracks are listed, but only the selected one is ticked.
    EXPECT_EQ(g.tracks[1], (GroupTrackRow{"Audio 2", second, true}));
    EXPECT_FALSE(g.tracks[0].selected);
    EXPECT_TRUE(g.edit && g.mix);

    // Opening a dialog does not change the session, so one opener serves all rows in any order.
    // The frame rate in the setup row comes from the session above, not from a fixed default.
    const std::pair<std::string_view, PendingDialog> cases[] = {
        {"track.new", NewTracksDialog{1, "Mono", "audio", "samples", "Audio"}},
        {"session.new", NewSessionDialog{"Untitled", "", 48000, false}},
        {"edit.shift", NumberDialog{"edit.shift", "Shift (seconds)", "by_seconds", "s", 1.0}},
        {"edit.repeat", NumberDialog{"edit.repeat", "Repeat", "count", "times", 2.0}},
        {"event.quantize", NumberDialog{"event.quantize", "Quantize strength", "strength", "%", 100.0}},
        {"event.transpose", NumberDialog{"event.transpose", "Transpose", "semitones", "semitones", 12.0}},
        {"setup.session", SessionSetupDialog{"29.97 Drop", "24"}},
        {"edit.fades_create", FadesDialog{"equal power"}},
        {"edit.strip_silence", StripSilenceDialog{-48.0, 50.0, 5.0, 20.0}},
        {"qel.chain_apply", ChainDialog{"podcast-voice"}},
        {"file.import_audio", PathDialog{"file.import_audio", "Import Audio", "/h", "path"}},
        {"file.import_midi", PathDialog{"file.import_midi", "Import MIDI", "/h", "path"}},
        // Never saved: Save is Save As.
        {"session.save", PathDialog{"session.save_as", "Save Session As", "/h/Untitled/Untitled.wlark", "path"}},
    };
    for (const auto& [name, want] : cases) {
        ASSERT_TRUE(o.open(name)) << name;
        EXPECT_EQ(o.pending(), want) << name;
    }
    // Expected values are read from the engine, so the test holds if the score defaults change.
    const engine::ScoreSettings score = engine::score_settings(*o.sink.session());
    ASSERT_TRUE(o.open("file.score_setup"));
    EXPECT_EQ(o.pending(),
              PendingDialog(ScoreSetupDialog{score.title, score.composer, score.bars_per_system, score.show_track_names}));
    ASSERT_TRUE(o.open("qel.delete_silence"));
    const DeleteSilenceState& ds = o.pending_as<DeleteSilenceDialog>().state;
    // The dialog opens asking for a preview that has not arrived, so there is neither a result nor
    // an error yet.
    EXPECT_TRUE(ds.preview_requested && ds.cut_all && !ds.preview && !ds.error);
    EXPECT_EQ(ds.threshold_db, -45.0);
    EXPECT_EQ(ds.min_silence_ms, 600.0);
    EXPECT_EQ(ds.keep_pause_ms, 300.0);
    EXPECT_EQ(ds.margin_ms, 40.0);
}

TEST(PendingDialogOpener, CommandsThatOpenNothing) {
    TempFolder tmp("wavelark-pending-dialog-");
    Opener o(session_with_tracks(1));
    // Serves as a marker: a command that opens nothing has to leave the dialog that is already
    // there alone.
    o.dialogs().pending_dialog = FadesDialog{"linear"};
    // No clip to rename, no path argument, not in the catalogue, nothing in the clip list.
    for (std::string_view name : {"clip.rename", "app.quit", "no.such_command", "clip.clear"})
        EXPECT_FALSE(o.open(name)) << name;
    ASSERT_TRUE(o.sink.engine.run_command("session.save_as", Json{{"path", (tmp.path / "a.wlark").string()}}));
    // Once the session has a file, Save needs no path and so no dialog. This is the counterpart of
    // the row for a session that was never saved.
    EXPECT_FALSE(o.open("session.save"));
    EXPECT_EQ(o.pending(), PendingDialog(FadesDialog{"linear"}));
    EXPECT_EQ(pending_dialog_kind_id(o.dialogs()), "fades");
    o.dialogs().pending_dialog.reset();
    // With nothing pending the kind is nullopt, not an empty name.
    EXPECT_EQ(pending_dialog_kind_id(o.dialogs()), std::nullopt);
}

TEST(PendingDialogOpener, RenameClipTakesTheFirstTargetAndBounceTheRange) {
    model::Session s = session_with_tracks(1);
    const std::uint64_t clip = s.alloc_id();
    s.tracks.mut(0).active()->clips.push_back(model::Clip::make(clip, "Intro", 0, 4800, model::AudioContent{}));
    s.edit.selected_clips = {clip};
    // Differs from the 48000 used elsewhere, so its appearance in the range settings shows that it
    // came from the session.
    s.sample_rate = 44100;
    Opener o(std::move(s));
    ASSERT_TRUE(o.open("clip.rename"));
    EXPECT_EQ(o.pending(), PendingDialog(RenameClipDialog{"Intro", clip}));

    ASSERT_TRUE(o.open("file.bounce_mix"));
    // Without a selection the range is the whole session. The empty channels and the rate of 0
    // mean that neither is chosen, and neither is sent with the command.
    EXPECT_EQ(o.dialogs().range_settings, (RangeSettings{"session", "", 0, 44100, false, true}));
    o.sink.engine.session_mut().edit.selection = {100, 200};
    // The range settings are filled in when the dialog opens, so the new selection shows only
    // after opening again.
    ASSERT_TRUE(o.open("file.bounce_mix"));
    EXPECT_EQ(o.dialogs().range_settings.range, "selection");
    EXPECT_TRUE(o.dialogs().range_settings.has_selection);
}

// ---- from the record to the command -------------------------------------------------------------------

TEST(PendingDialogCommand, PerKind) {
    RangeSettings range;
    // Builds a bounce record with a fixed path and lets the caller change what its row is about. A
    // fresh record each time keeps one row's changes out of the next.
    auto bounce = [](auto edit) {
        BounceDialog b;
        b.path = "/out/mix.wav";
        edit(b);
        return PendingDialog(b);
    };
    // Each record with its command, written as name, space and dumped arguments. Numbers that are
    // not finite become null, so the command can refuse them. Only ticked group rows are sent: of
    // tracks 4, 2 and 9, the ticked ones give [4,9]. A named session template wins over the demo
    // flag; without a name the flag picks between demo and blank.
    const std::pair<PendingDialog, std::string> cases[] = {
        {NewTracksDialog{}, R"(track.new {"count":1,"format":"Mono","kind":"audio","name":"Audio","timebase":"samples"})"},
        {NewTracksDialog{2, "5.1", "dragon", "bars", ""},
         R"(track.new {"count":2,"format":"5.1","kind":"dragon","name":"","timebase":"bars"})"},
        {NumberDialog{"edit.shift", "Shift (seconds)", "by_seconds", "s", 2.5}, R"(edit.shift {"by":{"seconds":2.5}})"},
        {NumberDialog{"edit.repeat", "Repeat", "count", "times", 2.0}, R"(edit.repeat {"count":2.0})"},
        {NumberDialog{"event.transpose", "", "semitones", "", NAN}, R"(event.transpose {"semitones":null})"},
        {TempoChangeDialog{-4800, 96.5}, R"(event.tempo {"at":-4800,"bpm":96.5})"},
        {TempoChangeDialog{0, INFINITY}, R"(event.tempo {"at":0,"bpm":null})"},
        {FadesDialog{"s-curve"}, R"(edit.fades_create {"shape":"s-curve"})"},
        {StripSilenceDialog{-48, 50, 5, NAN},
         R"(edit.strip_silence {"min_length_ms":50.0,"pad_after_ms":null,"pad_before_ms":5.0,"threshold_db":-48.0})"},
        {GroupDialog{"Drums", {{"Kick", 4, true}, {"Snare", 2, false}, {"Hat", 9, true}}, true, false},
         R"(track.group {"edit":true,"mix":false,"name":"Drums","tracks":[4,9]})"},
        {GroupDialog{"None", {{"Kick", 4, false}}, false, true}, R"(track.group {"edit":false,"mix":true,"name":"None","tracks":[]})"},
        {RenameTrackDialog{"", 7}, R"(track.rename {"name":"","track":7})"},
        {RenameClipDialog{"Take 2", 11}, R"(clip.rename {"clip":11,"name":"Take 2"})"},
        {ClearClipsDialog{{3, 1}, {}, "?"}, R"(clip.clear {"clips":[3,1],"sources":[],"with_clips":true})"},
        {NewSessionDialog{"Song", "", 96000, false}, R"(session.new {"name":"Song","sample_rate":96000,"template":"blank"})"},
        {NewSessionDialog{"Song", "", 48000, true}, R"(session.new {"name":"Song","sample_rate":48000,"template":"demo"})"},
        {NewSessionDialog{"Song", "podcast", 48000, true},
         R"(session.new {"name":"Song","sample_rate":48000,"template":"podcast"})"},
        {SessionSetupDialog{"29.97 Drop", "32f"}, R"(setup.session {"bit_depth":"32f","frame_rate":"29.97 Drop"})"},
        {ScoreSetupDialog{"Suite", "Anon", 6, false},
         R"(file.score_setup {"bars_per_system":6,"composer":"Anon","show_track_names":false,"title":"Suite"})"},
        {bounce([](BounceDialog&) {}),
         R"(file.bounce_mix {"bit_depth":"24","format":"wav","normalize":false,"path":"/out/mix.wav","range":"session"})"},
        {bounce([](BounceDialog& b) { b.format = "aiff"; b.normalize = true; }),
         R"(file.bounce_mix {"bit_depth":"24","format":"aiff","normalize":true,"path":"/out/mix.aif","range":"session"})"},
        {bounce([](BounceDialog& b) { b.path = "/out.d/mix"; b.format = "flac"; }),
         R"(file.bounce_mix {"bit_depth":"24","format":"flac","normalize":false,"path":"/out.d/mix.flac","range":"session"})"},
        // A target overrides the normalize box; podcast sends no target.
        {bounce([](BounceDialog& b) { b.normalize = true; b.loudness = "podcast"; b.true_peak_ceiling = -1.25f; }),
         R"(file.bounce_mix {"bit_depth":"24","format":"wav","loudness":"podcast","normalize":false,"path":"/out/mix.wav","range":"session","true_peak_ceiling":-1.3})"},
        {bounce([](BounceDialog& b) { b.loudness = "custom"; b.target_lufs = -16.04f; b.true_peak_ceiling = -1.04f; b.preset = "yt"; }),
         R"(file.bounce_mix {"bit_depth":"24","format":"wav","loudness":"custom","normalize":false,"path":"/out/mix.wav","preset":"yt","range":"session","target_lufs":-16.0,"true_peak_ceiling":-1.0})"},
        {bounce([](BounceDialog& b) { b.loudness = "custom"; b.target_lufs = NAN; }),
         R"(file.bounce_mix {"bit_depth":"24","format":"wav","loudness":"custom","normalize":false,"path":"/out/mix.wav","range":"session","target_lufs":null,"true_peak_ceiling":-1.0})"},
    };
    // In the bounce rows the format decides the ending: aiff turns mix.wav into mix.aif, and flac
    // adds .flac to /out.d/mix, since the dot in the folder's name is no ending. Loudness values
    // go out with one decimal, so a ceiling of -1.25 is sent as -1.3 and a target of -16.04 as
    // -16.0.
    for (const auto& [dialog, want] : cases) {
        const auto command = confirmed_command(dialog, range);
        ASSERT_TRUE(command) << want;
        // Comparing the whole text also catches an extra or missing key, not just a wrong value.
        EXPECT_EQ(command->name + " " + command->args.dump(), want);
    }
    // The range keys, and the kinds whose bodies decide.
    range = RangeSettings{"selection", "", 0, 48000, true, false};
    // With these flags the key is left out entirely, although the settings name a range.
    EXPECT_FALSE(confirmed_command(bounce([](BounceDialog&) {}), range)->args.contains("range"));
    range = RangeSettings{"clips", "5.1", 96000, 48000, false, true};
    const Json args = confirmed_command(bounce([](BounceDialog&) {}), range)->args;
    EXPECT_EQ(args["range"], "clips");
    // The rate and channels are sent because they are set here; the rate is the chosen 96000, not
    // the 48000 beside it.
    EXPECT_EQ(args["sample_rate"], 96000);
    EXPECT_EQ(args["channels"], "5.1");
    // These kinds give no command here whatever the range is, so a caller has to handle the empty
    // result.
    for (const PendingDialog& d : {PendingDialog(PathDialog{}), PendingDialog(SaveChangesDialog{}),
                                   PendingDialog(DeleteSilenceDialog{}), PendingDialog(ChainDialog{})})
        EXPECT_FALSE(confirmed_command(d, range));
    // 2.25 is exact in binary, so these are true ties, and both round away from zero: -2.25 to
    // -2.3 and 2.25 to 2.3.
    EXPECT_EQ(one_decimal(-2.25).get<double>(), -2.3);
    EXPECT_EQ(one_decimal(2.25).get<double>(), 2.3);
}

// ---- bodies under keys and clicks -----------------------------------------------------------------------

TEST(PendingDialogBodies, NewTracksEnterInTheNameField) {
    DialogRig r;
    ASSERT_TRUE(open_command_dialog(r.dialogs(), r.sink, "track.new"));
    r.frame();
    r.frame();
    const auto name = r.control("Name:");
    ASSERT_TRUE(name);
    // The label's width is not counted: the node covers the input field, 140 pixels give or take
    // one.
    EXPECT_NEAR(name->x1 - name->x0, 140.0f, 1.0f);
    ASSERT_TRUE(r.control("Create"));
    ASSERT_TRUE(r.control("Cancel"));
    r.click("Name:");
    // Select the default and type over it.
    r.gui.press(ImGuiKey_End);
    r.frame();
    r.gui.release_keys();
    for (int i = 0; i < 5; ++i) {
        r.gui.press(ImGuiKey_Backspace);
        // A frame with the key down and one with it up for each letter, so that each counts as one
        // press.
        r.frame();
        r.gui.release_keys();
        r.frame();
    }
    r.type("Drums");
    // The typed text is in the record before the dialog is confirmed, because the body edits the
    // record itself.
    EXPECT_EQ(pending_as<NewTracksDialog>(r.dialogs()).name, "Drums");
    const auto before = r.sink.engine.session()->tracks.size();
    r.key(ImGuiKey_Enter);
    EXPECT_FALSE(r.dialogs().pending_dialog);
    // Exactly one command is expected: Enter in a text field must not confirm twice, once for the
    // field and once for the dialog.
    const auto sent = r.sink.named("track.new");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args["name"], "Drums");
    ASSERT_EQ(r.sink.engine.session()->tracks.size(), before + 1);
    // Compares the beginning only, which leaves the engine free to add to the name.
    EXPECT_TRUE(r.sink.engine.session()->tracks.back().name.starts_with("Drums"));
}

TEST(PendingDialogBodies, PathCases) {
    TempFolder tmp("wavelark-pending-dialog-");
    DialogRig r;
    struct Case {
        std::string command, path;
        // Empty where the dialog closes without handing over a command.
        std::optional<std::string> runs;  // the command the host was handed
        std::string status;
    };
    const fs::path wav = tmp.path / "take.WAV";
    // The ending picks the command, whatever its case: .WAV goes to waveform.open. An ending that
    // is not known is refused with a message, while a name without one is left to session.open.
    const Case cases[] = {
        {"session.open", wav.string(), "waveform.open", ""},
        {"session.open", (tmp.path / "notes.txt").string(), std::nullopt,
         "Unsupported file type for Open: " + (tmp.path / "notes.txt").string()},
        {"session.open", (tmp.path / "README").string(), "session.open", ""},
    };
    for (const Case& c : cases) {
        std::optional<DialogCommand> handed;
        // Replaces the dialog's body for this pass: it draws the real one, notes the command and
        // then removes it, so nothing runs on paths that do not exist.
        r.dialogs().body = [&](DialogContext& ctx) {
            show_pending_dialog(ctx);
            handed = ctx.command;
            // Handed over: the host closes the dialog without running it.
            if (ctx.command) ctx.keep_open = false;
            ctx.command.reset();
        };
        // Cleared for each row, so the status compared below belongs to this row.
        r.sink.reports.clear();
        r.dialogs().pending_dialog = PathDialog{c.command, "Open File", c.path, "path"};
        r.frame();
        r.key(ImGuiKey_Enter);
        EXPECT_FALSE(r.dialogs().pending_dialog) << c.path;
        EXPECT_EQ(handed ? std::optional(handed->name) : std::nullopt, c.runs) << c.path;
        if (handed) {
            EXPECT_EQ(handed->args, (Json{{"path", c.path}}));
        }
        EXPECT_EQ(r.sink.status(), c.status);
        // The body refers to locals of this pass, so it has to go before they do.
        r.dialogs().body = nullptr;
    }

    // "dir" offers the folder chooser only; Save As the save chooser only; none without hooks.
    // Browse asks the sink to wait for the path field's answer, which the
    // app's logic pass brings (ChooserAnswerFillsThePathField).
    FileDialogs& hooks = r.dialogs().file_dialogs;
    int opened = 0, folders = 0, saves = 0;
    // Returning true says that a chooser was opened, which makes Browse start the wait checked
    // below.
    hooks.open_file = [&](std::string_view) { ++opened; return true; };
    hooks.choose_folder = [&](std::string_view) { ++folders; return true; };
    hooks.save_file = [&](std::string_view) { ++saves; return true; };
    // Command, argument key, then the expected number of calls to the open, folder and save hooks.
    const std::tuple<std::string, std::string, int, int, int> browse[] = {
        {"file.bounce_stems", "dir", 0, 1, 0}, {"session.save_as", "path", 0, 0, 1}, {"file.import_audio", "path", 1, 0, 0}};
    for (const auto& [command, key, o, f, s] : browse) {
        opened = folders = saves = 0;
        r.dialogs().pending_dialog = PathDialog{command, "T", "/x", key};
        r.frame();
        // Counts the buttons instead of looking one up, because a lookup would not notice a second
        // Browse.
        int buttons = 0;
        for (const DockAccessNode& n : dock_access_nodes()) buttons += n.name == "Browse\u2026";
        EXPECT_EQ(buttons, 1) << command;
        r.click("Browse\u2026");
        EXPECT_EQ(std::tuple(opened, folders, saves), std::tuple(o, f, s)) << command;
        ASSERT_TRUE(r.dialogs().chooser) << command;
        EXPECT_EQ(r.dialogs().chooser->target, ChooserWait::For::path_field) << command;
        // Answered without a path: the field keeps its text.
        r.dialogs().chooser.reset();
        r.frame();
    }
    EXPECT_EQ(pending_as<PathDialog>(r.dialogs()).path, "/x");
    r.dialogs().pending_dialog = PathDialog{"file.bounce_stems", "T", "/x", "dir"};
    r.frame();
    r.click("Browse\u2026");
    // The window goes on drawing while the chooser is open, and Browse waits for it.
    folders = 0;
    r.frame();
    r.click("Browse\u2026");
    // The second click falls while the wait is still on, so the hook must not be called again.
    EXPECT_EQ(folders, 0);
    EXPECT_EQ(pending_as<PathDialog>(r.dialogs()).path, "/x");
    r.dialogs().chooser.reset();
    // With all hooks empty the button has to disappear, not stay without effect.
    hooks = FileDialogs{};
    r.frame();
    EXPECT_FALSE(r.control("Browse\u2026"));

    // Save As over an existing session: the question, "Replace", and Enter does nothing.
    write_session(session_with_tracks(1), tmp.path / "Song.wlark");
    std::optional<DialogCommand> handed;
    r.dialogs().body = [&](DialogContext& ctx) {
        show_pending_dialog(ctx);
        // Keeps the first command seen, because several frames without one are drawn before the
        // click.
        if (ctx.command) handed = ctx.command;
        if (ctx.command) ctx.keep_open = false;
        ctx.command.reset();
    };
    r.dialogs().pending_dialog = PathDialog{"session.save_as", "Save Session As", (tmp.path / "Song").string(), "path"};
    r.frame();
    EXPECT_TRUE(r.control("Replace"));
    EXPECT_FALSE(r.control("OK"));
    r.key(ImGuiKey_Enter);
    // Enter must neither replace the file nor close the dialog; only the button does.
    EXPECT_FALSE(handed);
    ASSERT_TRUE(r.dialogs().pending_dialog);
    r.click("Replace");
    ASSERT_TRUE(handed);
    // The path goes out as it was typed, and the replace flag carries the user's consent to the
    // command.
    EXPECT_EQ(handed->args, (Json{{"path", (tmp.path / "Song").string()}, {"replace", true}}));
    r.dialogs().body = nullptr;
}

// The chooser's answer is the app's logic pass: it ends the wait and, with a
// path, fills the waiting field; the window goes on drawing meanwhile.
TEST(PendingDialogBodies, ChooserAnswerFillsThePathField) {
    auto app = make_app(session_with_tracks(1));
    FrameRig rig;
    rig.start(*app);
    std::optional<ChooserAnswer> reply;
    app->dialogs.file_dialogs.choose_folder = [](std::string_view) { return true; };
    // Hands each answer over once: the exchange empties reply, so later frames see a chooser that
    // has not answered yet.
    app->dialogs.file_dialogs.poll = [&] { return std::exchange(reply, std::nullopt); };
    app->dialogs.pending_dialog = PathDialog{"file.bounce_stems", "T", "/x", "dir"};
    // The wait is set directly, as a click on Browse would set it, so this test depends only on
    // how an answer is handled.
    app->dialogs.chooser = ChooserWait(ChooserWait::For::path_field);
    rig.frame(*app);
    // No answer has come yet, so the wait goes on and the dialog is still drawn.
    EXPECT_TRUE(app->dialogs.chooser);
    EXPECT_TRUE(drawn_window("###dialog-window"));
    // Cancelled: the field keeps its text.
    reply = ChooserAnswer{};
    rig.frame(*app);
    EXPECT_FALSE(app->dialogs.chooser);
    EXPECT_EQ(std::get<PathDialog>(*app->dialogs.pending_dialog).path, "/x");
    // The cancelled answer ended the wait, so a new one is needed before a path can be delivered.
    app->dialogs.chooser = ChooserWait(ChooserWait::For::path_field);
    reply = ChooserAnswer{fs::path("/chosen")};
    rig.frame(*app);
    EXPECT_FALSE(app->dialogs.chooser);
    EXPECT_EQ(std::get<PathDialog>(*app->dialogs.pending_dialog).path, "/chosen");
}

// An answer that named no file ends the wait like a cancel, fills nothing,
// and the status line says why nothing came of the OK.
TEST(PendingDialogBodies, AnUnreadableChooserAnswerFillsNothingAndIsSaid) {
    auto app = make_app(session_with_tracks(1));
    FrameRig rig;
    rig.start(*app);
    // No path, with the flag set that tells an unreadable answer from a plain cancel.
    std::optional<ChooserAnswer> reply = ChooserAnswer{std::nullopt, true};
    app->dialogs.file_dialogs.poll = [&] { return std::exchange(reply, std::nullopt); };
    app->dialogs.pending_dialog = PathDialog{"session.save_as", "T", "/x", "path"};
    app->dialogs.chooser = ChooserWait(ChooserWait::For::path_field);
    rig.frame(*app);
    EXPECT_FALSE(app->dialogs.chooser);
    EXPECT_EQ(std::get<PathDialog>(*app->dialogs.pending_dialog).path, "/x");
    EXPECT_EQ(app->status, "Nothing was chosen: the file chooser's answer could not be read");
}

TEST(PendingDialogBodies, SavePromptEnterChoosesSaveAndRevertIgnoresEnter) {
    TempFolder tmp("wavelark-pending-dialog-");
    DialogRig r;
    ASSERT_TRUE(r.sink.engine.run_command("session.save_as", Json{{"path", (tmp.path / "S.wlark").string()}}));
    // The file on disk has one track and the session now two, so the file read back at the end
    // shows whether a save took place.
    ASSERT_TRUE(r.sink.engine.run_command("track.new", Json{{"count", 1}}));
    ASSERT_TRUE(r.sink.engine.has_unsaved_changes());

    // Revert throws changes away, so Enter must not choose it. The dialog stays open and the
    // changes are still there.
    r.dialogs().pending_dialog = SaveChangesDialog{{"session.revert", Json::object()}};
    r.frame();
    EXPECT_TRUE(r.control("Revert"));
    r.key(ImGuiKey_Enter);
    ASSERT_TRUE(r.dialogs().pending_dialog);
    EXPECT_TRUE(r.sink.engine.has_unsaved_changes());
    // Escape cancels without running the held command.
    r.key(ImGuiKey_Escape);
    EXPECT_FALSE(r.dialogs().pending_dialog);

    // The prompt's row: Don't Save, Cancel, Save; Enter once shown saves, then the held command runs.
    r.dialogs().pending_dialog = SaveChangesDialog{{"session.close", Json::object()}};
    r.frame();
    const auto dont = r.control("Don't Save"), cancel = r.control("Cancel"), save = r.control("Save");
    ASSERT_TRUE(dont && cancel && save);
    // Compares left edges, so the test pins the order of the buttons and not their positions.
    EXPECT_LT(dont->x0, cancel->x0);
    EXPECT_LT(cancel->x0, save->x0);
    r.key(ImGuiKey_Enter);
    EXPECT_FALSE(r.dialogs().pending_dialog);
    // Saved first (the file has both tracks), then closed.
    EXPECT_FALSE(r.sink.engine.path);
    // A separate engine reads the file from disk. Two tracks prove that the save came before the
    // close; one track would mean that the change was lost.
    engine::Engine reader{model::Session{}};
    ASSERT_TRUE(reader.run_command("session.open", Json{{"path", (tmp.path / "S.wlark").string()}}));
    EXPECT_EQ(reader.session()->tracks.size(), 2u);
}

TEST(PendingDialogBodies, GroupChecklistAndFadeShapesByClicks) {
    DialogRig r(session_with_tracks(3));
    const auto& tracks = r.sink.engine.session()->tracks;
    // Ids are copied out here, before session_mut() is used to change the session.
    const std::uint64_t first = tracks[0].id, third = tracks[2].id;
    // Only the first track starts ticked, so the click on the third should give exactly these two.
    r.sink.engine.session_mut().edit.selected_tracks = {first};
    ASSERT_TRUE(open_command_dialog(r.dialogs(), r.sink, "track.group"));
    std::optional<DialogCommand> handed;
    r.dialogs().body = [&](DialogContext& ctx) {
        show_pending_dialog(ctx);
        if (ctx.command) {
            handed = ctx.command;
            ctx.keep_open = false;
        }
        ctx.command.reset();
    };
    r.frame();
    r.frame();
    // The track's own name is the check box's label: a click there ticks it.
    const auto glyphs = drawn_glyphs(*r.frame());
    // The Edit window shows the name too: the one inside the dialog.
    const ImGuiWindow* dialog = drawn_window("###dialog-window");
    ASSERT_NE(dialog, nullptr);
    std::optional<ImVec2> at;
    for (const ImVec2 p : find_text(glyphs, "Audio 3"))
        if (dialog->Rect().Contains(p)) at = p;
    ASSERT_TRUE(at);
    // A small offset moves the pointer from the edge of the text into it.
    r.gui.mouse_at(at->x + 2.0f, at->y + 4.0f);
    r.frame();
    r.gui.mouse_down(true);
    r.frame();
    r.gui.mouse_down(false);
    r.frame();
    r.click("OK");
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->name, "track.group");
    // The ids come in track order: the first from the selection, the third from the click.
    EXPECT_EQ(handed->args["tracks"], (Json{first, third}));
    EXPECT_EQ(handed->args["name"], "Group 1");

    // A shape that matches no button is sent as it is; a click writes the lower-case value.
    handed.reset();
    r.dialogs().pending_dialog = FadesDialog{"wobbly"};
    r.frame();
    r.key(ImGuiKey_Enter);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->args, (Json{{"shape", "wobbly"}}));
    handed.reset();
    r.dialogs().pending_dialog = FadesDialog{"wobbly"};
    r.frame();
    r.frame();
    const auto shapes = drawn_glyphs(*r.frame());
    const auto s_curve = find_text(shapes, "S-Curve");
    // A single match makes sure that the click below goes to the shape's button and not to some
    // other text.
    ASSERT_EQ(s_curve.size(), 1u);
    r.gui.mouse_at(s_curve.front().x + 3.0f, s_curve.front().y + 4.0f);
    r.frame();
    r.gui.mouse_down(true);
    r.frame();
    r.gui.mouse_down(false);
    r.frame();
    EXPECT_EQ(pending_as<FadesDialog>(r.dialogs()).shape, "s-curve");
    r.dialogs().body = nullptr;
}

// ---- the clip list's removal question --------------------------------------------------------------------

TEST(PendingDialogClipList, Messages) {
    model::Session s = session_with_tracks(2);
    // Adds a file to the session and returns its id. The last argument marks a file that is not on
    // disk yet, which changes the message's closing sentence.
    auto source = [&](std::string name, bool unsaved = false) {
        const std::uint64_t id = s.alloc_id();
        s.sources.mut().push_back(model::Source{id, std::move(name), "", 2, 100, 48000, model::FileFormat::Wav, 0, unsaved});
        return id;
    };
    // Adds a clip that uses the given source. An inactive clip goes on a second playlist of the
    // track, which is created when first needed.
    auto clip = [&](std::size_t track, std::string name, std::uint64_t src, bool inactive = false) {
        const std::uint64_t id = s.alloc_id();
        model::Track& t = s.tracks.mut(track);
        if (inactive && t.playlists.size() < 2) t.playlists.push_back(model::Playlist{});
        // The reference is taken after push_back, which may move the playlists in memory.
        model::Playlist& p = inactive ? t.playlists.back() : *t.active();
        p.clips.push_back(model::Clip::make(id, std::move(name), 0, 100, model::AudioContent{src}));
        return id;
    };
    const std::uint64_t drums = source("drums.wav");
    const std::uint64_t bass = source("bass.wav");
    const std::uint64_t take = source("take.wav", true);
    const std::uint64_t spare = source("spare.wav");
    // Intro, Fill and Fill 2 use drums; Verse, Chorus and Alt use bass; Ghost uses take; spare is
    // not used. Adding a clip here changes the counts in the messages below.
    const std::uint64_t intro = clip(0, "Intro", drums);
    const std::uint64_t c2 = clip(0, "Verse", bass);
    const std::uint64_t c3 = clip(1, "Chorus", bass);
    clip(1, "Fill", drums);
    clip(1, "Fill 2", drums);
    const std::uint64_t hidden = clip(1, "Alt", bass, true);
    (void)hidden;
    const std::uint64_t only_inactive = clip(0, "Ghost", take, true);
    const model::Session session = std::move(s);
    DialogState dialogs;

    struct Case {
        std::vector<std::uint64_t> clips, sources;
        std::string message;
    };
    // Counts cover clips that use a removed file but are not in the clip list themselves. Removing
    // Intro and drums therefore reports 2, Fill and Fill 2, while drums and bass alone report all
    // 6. The sentence about the disk is dropped as soon as one file is not there yet. An empty
    // message means that no question opens.
    const Case cases[] = {
        {{intro}, {}, "Remove the clip \"Intro\" from the session?"},
        {{intro, c2, c3}, {drums},
         "Remove 3 clips and 1 file from the session? It is used by 2 clips on the timeline, which are removed too. "
         "The file stays on disk."},
        // bass: Alt on an inactive playlist is left; take: Ghost, likewise; take is not on disk yet.
        {{c2, c3}, {bass, take},
         "Remove 2 clips and 2 files from the session? They are used by 2 clips on the timeline, which are removed "
         "too."},
        {{intro}, {drums, spare},
         "Remove 1 clip and 2 files from the session? \"drums.wav\" is used by 2 clips on the timeline, which are "
         "removed too. The files stay on disk."},
        {{}, {drums, bass, spare},
         "Remove 3 files from the session? 2 of the files are used by 6 clips on the timeline, which are removed too. "
         "The files stay on disk."},
        {{}, {drums, bass}, "Remove 2 files from the session? They are used by 6 clips on the timeline, which are removed too. The files stay on disk."},
        {{}, {take}, "Remove the file \"take.wav\" from the session? It is used by a clip on the timeline, which is removed too."},
        {{only_inactive}, {}, ""},
    };
    for (const Case& c : cases) {
        // A marker again: where no question is due, the dialog that was pending has to survive.
        dialogs.pending_dialog = FadesDialog{};
        const bool opened = remove_from_clip_list_prompt(dialogs.pending_dialog, session, c.clips, c.sources);
        EXPECT_EQ(opened, !c.message.empty()) << c.message;
        // The record keeps both lists along with the message, so confirming removes exactly what
        // was asked about.
        if (opened) EXPECT_EQ(pending(dialogs), PendingDialog(ClearClipsDialog{c.clips, c.sources, c.message}));
        else EXPECT_EQ(pending(dialogs), PendingDialog(FadesDialog{}));
    }
}

// ---- the chooser of a command's file --------------------------------------------------------------------

// Every command of the catalogue whose file a dialog asks for, opened as its
// item opens it: Browse… asks the Open chooser for a file the command reads,
// the folder chooser for a folder, and the Save chooser for a file it writes,
// proposing a name with the ending the command writes. A new row with a path
// shows here first.
TEST(PendingDialogBodies, BrowseAsksTheChooserOfWhatTheCommandDoesWithItsFile) {
    Environment env("/h", std::nullopt);
    model::Session s = session_with_tracks(1);
    // The slash is there to show that a track's name cannot add a folder to the proposed path.
    s.tracks.mut(0).name = "Bass/DI";
    // track.save_preset takes its proposed name from the selected track.
    s.edit.selected_tracks = {s.tracks[0].id};
    DialogRig r(std::move(s));
    std::string asked;
    FileDialogs& hooks = r.dialogs().file_dialogs;
    // Each hook notes what it was asked and returns false, so no wait begins and the next
    // command's Browse is free to act.
    hooks.open_file = [&](std::string_view command) { asked = fmt::format("open {}", command); return false; };
    hooks.choose_folder = [&](std::string_view current) { asked = fmt::format("folder {}", current); return false; };
    hooks.save_file = [&](std::string_view suggested) { asked = fmt::format("save {}", suggested); return false; };

    // The word before the path or command tells which of the three choosers was asked.
    const std::map<std::string, std::string, std::less<>> wanted = {
        {"session.open", "open session.open"},
        {"file.import_audio", "open file.import_audio"},
        {"file.import_midi", "open file.import_midi"},
        {"file.import_video", "open file.import_video"},
        {"file.import_sesx", "open file.import_sesx"},
        {"file.import_clip_groups", "open file.import_clip_groups"},
        {"file.import_session_data", "open file.import_session_data"},
        {"track.load_preset", "open track.load_preset"},
        {"mix.sampler_load", "open mix.sampler_load"},
        {"file.bounce_stems", "folder /h/"},
        {"file.export_clips", "folder /h/"},
        {"qel.relink_media", "folder /h/"},
        {"session.save_as", "save /h/Untitled/Untitled.wlark"},
        {"session.save_copy", "save /h/Untitled/Untitled.wlark"},
        {"session.save_template", "save /h/Untitled.wlark"},
        {"file.export_selected_tracks_as_session", "save /h/Untitled.wlark"},
        {"file.bounce_mix", "save /h/Untitled Bounce.wav"},
        {"file.export_midi", "save /h/Untitled.mid"},
        {"file.export_session_text", "save /h/Untitled.txt"},
        {"file.export_sibelius", "save /h/Untitled.musicxml"},
        {"file.print_score", "save /h/Untitled.svg"},
        {"file.export_clip_groups", "save /h/Untitled.wlgrp"},
        // Named after the track whose preset it is; its slash names no folder.
        {"track.save_preset", "save /h/Bass-DI.json"},
    };
    std::map<std::string, std::string, std::less<>> seen;
    // Gathered from the catalogue and both question tables instead of listed by hand, so a new
    // command is tested without being added here.
    std::vector<std::string> commands;
    for (const engine::CommandSpec& spec : engine::command_catalog())
        if (command_path_arg(spec.name)) commands.emplace_back(spec.name);
    for (std::span<const ValueQuestion> table : {value_questions(), search_value_questions()})
        for (const ValueQuestion& q : table)
            if (q.where == ValueQuestion::Where::path) commands.emplace_back(q.command);
    for (const std::string& command : commands) {
        ASSERT_TRUE(open_command_dialog(r.sink.dialog_state, r.sink, command)) << command;
        // If Browse asks nothing, the entry stays empty and the comparison shows it, instead of
        // repeating the last command's answer.
        asked.clear();
        r.click("Browse\u2026");
        seen[command] = asked;
        r.dialogs().pending_dialog.reset();
        r.frame();
    }
    // Comparing whole maps catches both a wanted command that was not found and a found command
    // that is not in the list.
    EXPECT_EQ(seen, wanted);
    // "{direction" names no folder: Nudge from the search nudges.
    EXPECT_EQ(command_path_arg("edit.nudge"), std::nullopt);
}

// A file to write that is there is asked about once: by the Save chooser for
// the very file it answers (its --confirm-overwrite), else by the dialog;
// never by both, never by neither. A name chosen without the ending the
// command writes gets it, and the file under that name is the one asked
// about.
TEST(PendingDialogBodies, ReplacingAFileIsAskedOnce) {
    TempFolder tmp("wavelark-save-chooser-");
    DialogRig r;
    const std::uint64_t track = r.sink.engine.session()->tracks[0].id;
    // Saving a track preset needs a selected track.
    ASSERT_TRUE(r.sink.engine.run_command("edit.select", Json{{"tracks", {track}}}));
    // Creates a file holding "old" and returns its path. The stream is a temporary, so the file is
    // written and closed before the path is built.
    const auto there = [&](std::string_view name) {
        std::ofstream(tmp.path / name) << "old";
        return (tmp.path / name).string();
    };
    const auto at = [&](std::string_view name) { return (tmp.path / name).string(); };
    const std::string old_preset = there("old.json"), kept = there("kept.json"), typed = there("typed.json");
    // Real session files; the rows below use them as the target of Save As.
    write_session(session_with_tracks(1), tmp.path / "Song.wlark");
    write_session(session_with_tracks(1), tmp.path / "Tune.wlark");

    struct Case {
        std::string what, command;
        // The chooser's answer; none: the path typed into the field.
        std::optional<std::string> chosen;
        std::string field;
        // Whether the dialog itself has to ask before replacing.
        bool asks;
        Json args;
    };
    // The chooser has already asked about the exact name it returned. "bass" becomes bass.json,
    // which is not there, so nobody asks. "kept" becomes kept.json, which is there and which the
    // chooser did not ask about, so the dialog does. For session.save_as the replace flag is sent
    // in both cases, whoever asked.
    const Case cases[] = {
        {"a new name without its ending", "track.save_preset", at("bass"), at("bass.json"), false,
         Json{{"path", at("bass.json")}}},
        {"a file there, asked by the chooser", "track.save_preset", old_preset, old_preset, false,
         Json{{"path", old_preset}}},
        {"a name whose file with the ending is there", "track.save_preset", at("kept"), kept, true,
         Json{{"path", kept}}},
        {"a file there, typed", "track.save_preset", std::nullopt, typed, true, Json{{"path", typed}}},
        {"a session there, asked by the chooser", "session.save_as", at("Song.wlark"), at("Song.wlark"), false,
         Json{{"path", at("Song.wlark")}, {"replace", true}}},
        {"a session's name whose file is there", "session.save_as", at("Tune"), at("Tune.wlark"), true,
         Json{{"path", at("Tune.wlark")}, {"replace", true}}},
    };
    for (const Case& c : cases) {
        r.sink.sent.clear();
        r.sink.reports.clear();
        // With an answer to come the field starts as another path, so the check below shows that
        // the answer replaced it.
        r.dialogs().pending_dialog = PathDialog{c.command, "T", c.chosen ? at("start") : c.field, "path", {}};
        // As the frame loop's chooser step hands the answer over.
        if (c.chosen) take_chosen_path(*r.dialogs().pending_dialog, *c.chosen);
        ASSERT_EQ(pending_as<PathDialog>(r.dialogs()).path, c.field) << c.what;
        // A new window draws from its second frame.
        r.frame();
        const auto glyphs = drawn_glyphs(*r.frame());
        // The question, Replace and OK are checked together: the dialog shows either the question
        // with Replace or a plain OK.
        EXPECT_EQ(!find_text(glyphs, "already exists. Do you want to replace it?").empty(), c.asks) << c.what;
        EXPECT_EQ(r.control("Replace").has_value(), c.asks) << c.what;
        EXPECT_EQ(r.control("OK").has_value(), !c.asks) << c.what;
        if (c.asks) {
            // Only a click replaces.
            r.key(ImGuiKey_Enter);
            EXPECT_TRUE(r.sink.named(c.command).empty()) << c.what;
            ASSERT_TRUE(r.dialogs().pending_dialog) << c.what;
        }
        r.click(c.asks ? "Replace" : "OK");
        const auto sent = r.sink.named(c.command);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].args, c.args) << c.what;
        // An empty status shows that the command ran without complaint, not only that it was sent.
        EXPECT_EQ(r.sink.status(), "") << c.what;
        EXPECT_FALSE(r.dialogs().pending_dialog) << c.what;
    }
    // Every preset was written where it was asked, over what was there.
    for (const std::string& path : {at("bass.json"), old_preset, kept, typed}) {
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The preset's marker text must be in each file; one that was not replaced would still
        // hold "old".
        EXPECT_NE(text.find("wavelark-track-preset"), std::string::npos) << path;
    }

    // The chooser's word is for the file it answered: edited, the field asks again.
    r.dialogs().pending_dialog = PathDialog{"track.save_preset", "T", "", "path", {}};
    take_chosen_path(*r.dialogs().pending_dialog, old_preset);
    // Changes the path behind the chooser's back, as typing would. kept exists by now, so the
    // dialog has to ask although the answer was for another file.
    std::get<PathDialog>(*r.dialogs().pending_dialog).path = kept;
    r.frame();
    EXPECT_TRUE(r.control("Replace"));
    // A folder is no file to replace: the command says why it cannot write there.
    r.dialogs().pending_dialog = PathDialog{"track.save_preset", "T", tmp.path.string(), "path", {}};
    r.frame();
    EXPECT_TRUE(r.control("OK"));
    r.dialogs().pending_dialog.reset();
}

// The Bounce dialog's file is asked with the Save chooser, proposed with the
// format's ending; the answer's ending sets the format, a name without one
// gets the format's, and replacing is asked once as for any file.
TEST(PendingDialogBodies, BounceAsksItsFileWithTheSaveChooser) {
    TempFolder tmp("wavelark-save-chooser-");
    DialogRig r;
    std::vector<std::string> suggested;
    // Returns false, so no wait begins and the second Browse below can ask again.
    r.dialogs().file_dialogs.save_file = [&](std::string_view s) { suggested.emplace_back(s); return false; };
    const auto at = [&](std::string_view name) { return (tmp.path / name).string(); };
    std::ofstream(tmp.path / "there.wav") << "old";
    // Copied for each case, so a format set by one answer does not reach the next.
    BounceDialog start;
    start.path = at("mix.wav");
    r.dialogs().pending_dialog = start;
    r.click("Browse\u2026");
    // Only the format changes; the proposed name has to follow it from mix.wav to mix.aif.
    std::get<BounceDialog>(*r.dialogs().pending_dialog).format = "aiff";
    r.click("Browse\u2026");
    EXPECT_EQ(suggested, (std::vector<std::string>{at("mix.wav"), at("mix.aif")}));

    struct Case {
        std::string chosen, path, format;
        bool asks;
    };
    // A known ending sets the format in any case and is kept as chosen: out.FLAC stays, and
    // take.aiff is not shortened to .aif. "there" becomes there.wav, which exists and which the
    // chooser did not ask about, so that row asks.
    const Case cases[] = {
        {at("out.FLAC"), at("out.FLAC"), "flac", false},
        {at("take.aiff"), at("take.aiff"), "aiff", false},
        {at("new"), at("new.wav"), "wav", false},
        {at("there.wav"), at("there.wav"), "wav", false},
        {at("there"), at("there.wav"), "wav", true},
    };
    for (const Case& c : cases) {
        r.dialogs().pending_dialog = start;
        take_chosen_path(*r.dialogs().pending_dialog, c.chosen);
        const auto& bounce = std::get<BounceDialog>(*r.dialogs().pending_dialog);
        EXPECT_EQ(std::pair(bounce.path, bounce.format), std::pair(c.path, c.format)) << c.chosen;
        r.frame();
        EXPECT_EQ(r.control("Replace").has_value(), c.asks) << c.chosen;
        // The confirming button is labelled Bounce in this dialog, not OK.
        EXPECT_EQ(r.control("Bounce").has_value(), !c.asks) << c.chosen;
    }
    // Asked, only a click replaces.
    r.sink.sent.clear();
    r.key(ImGuiKey_Enter);
    EXPECT_TRUE(r.sink.named("file.bounce_mix").empty());
    EXPECT_TRUE(r.dialogs().pending_dialog);
    r.dialogs().pending_dialog.reset();
}

// The frame loop hands a chooser's answer to the Bounce dialog as to a path dialog.
TEST(PendingDialogBodies, ChooserAnswerFillsTheBounceFile) {
    auto app = make_app(session_with_tracks(1));
    FrameRig rig;
    rig.start(*app);
    // The answer is ready before the first frame. The folder need not exist, because filling the
    // field writes nothing.
    std::optional<ChooserAnswer> reply = ChooserAnswer{fs::path("/nowhere/mix.flac")};
    app->dialogs.file_dialogs.poll = [&] { return std::exchange(reply, std::nullopt); };
    app->dialogs.pending_dialog = BounceDialog{};
    app->dialogs.chooser = ChooserWait(ChooserWait::For::path_field);
    rig.frame(*app);
    EXPECT_FALSE(app->dialogs.chooser);
    const auto& bounce = std::get<BounceDialog>(*app->dialogs.pending_dialog);
    // A default record bounces to wav, so flac can only have come from the ending of the answer.
    EXPECT_EQ(std::pair(bounce.path, bounce.format), std::pair(std::string("/nowhere/mix.flac"), std::string("flac")));
}

// ---- the plug-in pickers --------------------------------------------------------------------------------

TEST(PendingDialogPickers, KindFilterEmptyTextAndPrefixedIds) {
    // A plain local type with just the members that plugin_rows_of reads, so no plug-in host is
    // needed.
    struct Description {
        std::string id, name, vendor;
        bool is_instrument = false;
    };
    // One instrument and one effect share a vendor, which tests the filter inside a submenu. The
    // third has no vendor and should land under "Unknown vendor".
    const std::vector<Description> host = {{"vst3:synth", "Synth", "Acme", true},
                                           {"vst3:eq", "EQ", "Acme", false},
                                           {"vst3:dly", "Delay", "", false}};
    std::optional<std::string> chosen;
    bool instruments = false;
    std::vector<Description> list = host;
    MenuRig rig;
    // Runs in every frame and reads list and instruments by reference, so changing them changes
    // the menu. chosen is written only when an item is picked.
    rig.body = [&] {
        if (auto id = plugin_vendor_menu(plugin_rows_of(list, instruments), "No VST3 plugins found")) chosen = id;
    };
    rig.frames(2);
    ASSERT_TRUE(rig.open("Acme"));
    EXPECT_TRUE(rig.shows("EQ"));
    EXPECT_FALSE(rig.shows("Synth"));
    ASSERT_TRUE(rig.open("Unknown vendor"));
    ASSERT_TRUE(rig.click("Delay"));
    // The id comes back with its prefix, not the name shown in the menu.
    EXPECT_EQ(chosen, "vst3:dly");

    // Only instruments while effects are asked for (and none at all): the empty text, nothing chosen.
    chosen.reset();
    for (std::vector<Description> only : {std::vector<Description>{host[0]}, std::vector<Description>{}}) {
        list = only;
        // A new rig, so no submenu left open by the clicks above can affect what is shown. The
        // copied body still refers to the same list and chosen.
        MenuRig empty;
        empty.body = rig.body;
        empty.frames(2);
        EXPECT_TRUE(empty.shows("No VST3 plugins found"));
        EXPECT_FALSE(chosen);
    }
}

}  // namespace wavelark::desktop_ui::test
