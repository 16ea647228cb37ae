/*
 * Checks the texts, numbers and commands behind the information and settings windows, from the
 * shortcut list and credits to the renderer and the playback engine. The tests work at three
 * levels. Plain functions are called with values built in the test. Window bodies are drawn in
 * headless frames with a RecordingSink, which keeps what a click sends without carrying it out.
 * Whole UiApp objects run real commands, and the effect is read back from the engine, the ui_state
 * or the window state. Clicks find their target by the text drawn, so a changed label breaks them
 * as surely as changed behaviour.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "body_rig.hpp"
#include "recording_sink.hpp"
#include "frame_ui_support.hpp"
#include "menu_rig.hpp"
#include "wavelark/desktop_ui/app/ui_state_apply.hpp"
#include "wavelark/desktop_ui/clip_effects.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/meter_bank.hpp"
#include "wavelark/desktop_ui/plugin_presets.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// A UiApp over the whole catalogue.
std::unique_ptr<UiApp> info_real_app(model::Session session = {}) {
    // The session is moved into the engine, so tests read it afterwards through
    // app->engine.session() and not through their own variable.
    return std::make_unique<UiApp>(Engine(std::move(session)), nullptr);
}

// Gives the first row with this label, or nullptr. The pointer leads into the caller's vector, so
// that vector has to be a named variable that outlives it, and tests check for null before they
// read a column.
const ShortcutGridRow* row_with_label(const std::vector<ShortcutGridRow>& rows, std::string_view label) {
    for (const ShortcutGridRow& r : rows)
        if (r.label == label) return &r;
    return nullptr;
}

// The name is built from the id, so a test can find the clip in drawn text: id 7 is shown as "clip
// 7". Start and length are in samples.
model::Clip info_audio_clip(std::uint64_t id, std::int64_t start, std::int64_t length) {
    return model::Clip::make(id, "clip " + std::to_string(id), start, length, model::AudioContent{});
}

// The counterpart of info_audio_clip with MIDI content, for cases where a clip lies under the
// selection but is not audio.
model::Clip midi_clip(std::uint64_t id, std::int64_t start, std::int64_t length) {
    return model::Clip::make(id, "midi " + std::to_string(id), start, length, model::MidiContent{});
}

// The glyphs of one frame of `body` drawn in the rig's window.
std::vector<DrawnGlyph> body_glyphs(BodyRig& rig,
                                    const std::function<void(const FrameContext&, CommandSink&)>& body) {
    return drawn_glyphs(*rig.gui.frame([&] {
        // Place, size and name are those of the rig's own window, so positions found in these
        // glyphs can be passed on to rig.click_at.
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(BodyRig::width, BodyRig::height));
        ImGui::Begin(BodyRig::window_name, nullptr, ImGuiWindowFlags_NoDecoration);
        body(rig.frame(), rig.sink);
        ImGui::End();
    }));
}

// A missing key reads as -1.0. The tests compare with positive values, so an absent value can't be
// mistaken for the expected one.
double stored_value(UiApp& app, const std::string& key) {
    const auto& values = app.engine.session()->edit.values;
    const auto it = values.find(key);
    return it == values.end() ? -1.0 : it->second;
}

}  // namespace

TEST(InfoWindowsShortcuts, KeyColumnsInBothSets) {
    // The registry's Cmd+Ctrl+W cannot be typed off macOS: its key cell is empty there.
    const auto pc = shortcut_grid_rows(true, false, false);
    // Differs from the list above in the second argument alone, which decides whether a
    // combination of Cmd and Ctrl together has text to show.
    const auto mac = shortcut_grid_rows(true, true, false);
    ASSERT_NE(row_with_label(pc, "Hide All Floating Windows"), nullptr);
    EXPECT_EQ(row_with_label(pc, "Hide All Floating Windows")->keys, "");
    EXPECT_EQ(row_with_label(mac, "Hide All Floating Windows")->keys, "Cmd+Ctrl+W");
    // With true as first argument the place is a menu path. The lists below pass false and get a
    // context such as "Global" instead.
    EXPECT_EQ(row_with_label(pc, "Hide All Floating Windows")->place, "Window \u203A Hide All Floating Windows");

    // Ctrl+N shows its browser keys only while the host offers full screen.
    const auto plain = shortcut_grid_rows(false, false, false);
    const auto offered = shortcut_grid_rows(false, false, true);
    ASSERT_NE(row_with_label(plain, "New Session..."), nullptr);
    EXPECT_EQ(row_with_label(plain, "New Session...")->keys, "Ctrl+N");
    EXPECT_EQ(row_with_label(offered, "New Session...")->keys, "Ctrl+N  (Ctrl+Alt+N)");
    EXPECT_EQ(row_with_label(plain, "New Session...")->place, "Global");

    // Rows without a target or with keys that do not parse are not listed.
    std::size_t listed = 0;
    // The conditional binds last: a row counts as one when it has both a target and a chord, and
    // as zero when either is missing.
    for (const KeyBinding& row : keyboard_set_lines()) listed += row.target && row.chord ? 1 : 0;
    const auto entries = audition_shortcut_list(false);
    // The sum is exact, so a row that is listed without a chord, or an extra that is dropped on
    // the way, shows up here.
    EXPECT_EQ(entries.size(), listed + extra_shortcuts().size());
}

TEST(InfoWindowsShortcuts, ExtrasSkipTakenAndDuplicateCombinations) {
    const auto extras = extra_shortcuts();
    ASSERT_FALSE(extras.empty());
    std::vector<Shortcut> seen;
    for (const auto& [keys, label] : extras) {
        // Combinations are compared in parsed form, so two spellings that parse to the same
        // Shortcut count as duplicates.
        const auto s = parse_shortcut(keys);
        ASSERT_TRUE(s) << keys;
        EXPECT_EQ(std::ranges::count(seen, *s), 0) << keys << " " << label;
        seen.push_back(*s);
        // KeyChord has one flag where Shortcut has cmd and ctrl, so Cmd+N and Ctrl+N ask about the
        // same chord. A combination that holds both can't be expressed that way and is left out of
        // the check.
        if (!(s->cmd && s->ctrl))
            EXPECT_FALSE(set_claims_chord(KeyChord{s->cmd || s->ctrl, s->alt, s->shift, s->key})) << keys;
        EXPECT_NE(keys, "Cmd+Alt+T");
        EXPECT_NE(keys, "Ctrl+Alt+T");
    }
    // Mix and Edit share Cmd+= in the registry: only the first is an extra.
    const auto mix = std::ranges::count_if(extras, [](const auto& e) { return e.first == "Cmd+="; });
    // At most one, so the test also holds if the combination is not among the extras at all.
    EXPECT_LE(mix, 1);
    // The extras close the list, without a context of their own.
    const auto rows = shortcut_grid_rows(false, false, false);
    // Guards the subtraction below: both sizes are unsigned, and a list shorter than the extras
    // would wrap round to a huge start index.
    ASSERT_GE(rows.size(), extras.size());
    for (std::size_t i = rows.size() - extras.size(); i < rows.size(); ++i)
        EXPECT_EQ(rows[i].place, "Tovrin Audio extra") << rows[i].keys;
}

TEST(InfoWindowsShortcuts, TargetLabels) {
    // A direction points backwards only as a negative integer: -1 gives "Previous", while -1.0 is
    // a floating-point number and gives "Next". The value 18446744073709551615 is above the signed
    // 64-bit range; read as a signed number it would turn into -1, and the case shows that it does
    // not. For the waveform zoom a "value" wins over a "factor" beside it.
    const std::tuple<std::string_view, Json, std::string_view> cases[] = {
        {"@track", Json{{"dir", -1.0}}, "Select Next Track"},
        {"@track", Json{{"dir", -1}}, "Select Previous Track"},
        {"@track", Json{{"dir", 18446744073709551615ull}}, "Select Next Track"},
        {"@go", Json{{"edge", "end"}}, "Go to Out Point"},
        {"@go", Json::object(), "Go to In Point"},
        {"@adjust", Json{{"edge", "end"}, {"dir", -2}}, "Adjust Selection End Left"},
        {"@adjust", Json{{"edge", "start"}}, "Adjust Selection Start Right"},
        {"@adjust", Json{{"edge", "both"}, {"dir", 1}}, "Adjust Selection Inward"},
        {"@adjust", Json{{"edge", "both"}, {"dir", 0}}, "Adjust Selection Outward"},
        {"edit.tool", Json{{"tool", "grabber"}}, "Move Tool"},
        {"edit.nudge", Json{{"direction", -1}}, "Nudge Clip Left"},
        {"view.waveform_zoom", Json{{"factor", 0.5}}, "Zoom Out Vertically"},
        {"view.waveform_zoom", Json{{"value", 1}, {"factor", 0.5}}, "Full Vertical Zoom"},
        {"window.mix", Json::object(), "Mix Window"},
        {"window.hide_floating", Json::object(), "Hide All Floating Windows"},
        {"no.such_target", Json::array(), "no.such_target"},
    };
    // Missing parameters have defaults: "@go" without an edge means the In Point and "@adjust"
    // without a dir means Right. An unknown target comes back as its own text, whatever its
    // parameters are.
    for (const auto& [target, params, want] : cases)
        EXPECT_EQ(key_target_label(target, params), want) << target << " " << params.dump();
}

TEST(InfoWindowsAppearance, ResetAndTheScaleOfOneRun) {
    // The scale and the motion change past the command entry; the theme goes through it.
    RecordingSink sent;
    appearance_reset(sent);
    // The sink keeps steps that go past the command entry in interface_sent and commands in sent.
    // The order is thus checked within each list but not between the two.
    EXPECT_EQ(sent.interface_sent, (std::vector<RecordingSink::Sent>{{"ui.interface_scale", Json{{"value", 1.0}}},
                                                                     {"ui.reduce_motion", Json{{"value", false}}}}));
    EXPECT_EQ(sent.sent, (std::vector<RecordingSink::Sent>{{"ui.theme", Json{{"mode", "dark"}}}}));

    auto app = info_real_app();
    // Scale, motion and theme are moved off their reset values, so the reset has something to
    // change. The auto-update choice is switched on to show that the reset leaves it alone.
    interface_run_state(app->windows).interface_scale = 1.5f;
    app->frame.reduced_motion = true;
    app->dialogs.config_auto_update = true;
    (void)run_ui_command(*app, "ui.theme", Json{{"mode", "light"}});
    // Without this stop, a theme command that did nothing could let the check for Dark below pass
    // by itself.
    ASSERT_EQ(app->ui_state.theme, ThemeMode::Light);
    UiCommandSink sink(*app);
    appearance_reset(sink);
    EXPECT_EQ(interface_scale(app->windows), 1.0f);
    EXPECT_FALSE(app->frame.reduced_motion);
    EXPECT_EQ(app->ui_state.theme, ThemeMode::Dark);
    EXPECT_TRUE(app->dialogs.config_auto_update);

    // The saved scale is never applied: each run starts at 100 %.
    auto fresh = info_real_app();
    // ui_scale is the saved value and interface_scale, further down, the one of this run. Only the
    // second reaches FontGlobalScale, at the next frame.
    fresh->ui_state.ui_scale = 1.4f;
    FrameRig rig;
    rig.start(*fresh);
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 1.0f);
    interface_run_state(fresh->windows).interface_scale = 1.25f;
    rig.frame(*fresh);
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, 1.25f);
}

// The body shows the frame's values and changes them through the sink only.
TEST(InfoWindowsAppearance, TheBodyWithItsFrameAndARecordingSink) {
    BodyRig rig;
    const auto body = [&](const FrameContext& frame, CommandSink& sink) {
        // The context is copied, so the body sees a scale of 1.25 while the rig's own context
        // stays as it is. The label turns this into "125 %".
        FrameContext shown = frame;
        shown.interface_scale = 1.25f;
        draw_appearance(shown, sink);
    };
    EXPECT_FALSE(find_text(body_glyphs(rig, body), "125 %").empty());
    ASSERT_TRUE(rig.click(translate("Reset"), body));
    // One click gives the same split as the direct call to appearance_reset: the theme as a
    // command, scale and motion as two interface steps.
    EXPECT_EQ(rig.sink.names(), (std::vector<std::string>{"ui.theme"}));
    EXPECT_EQ(rig.sink.interface_sent.size(), 2u);
}

TEST(InfoWindowsSummary, RowsOfTheSession) {
    // An empty session has to fill all the rows too, with zeros and the defaults rather than
    // blanks.
    const auto fresh = session_summary(model::Session{}, 0);
    const std::vector<std::string> want = {"48000 Hz", "Int24", "30", "0", "0", "0", "0", "0:00.000"};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(fresh[i].second, want[i]) << fresh[i].first;
    EXPECT_EQ(fresh[0].first, "Sample rate");
    EXPECT_EQ(fresh[7].first, "Length");

    model::Session s = session_with_tracks(1);
    model::Track& t = s.tracks.mut(0);
    // 48000 * 61 + 24000 is 2,952,000 samples, at 48000 Hz 61.5 seconds, which the last row writes
    // as 1:01.500.
    t.playlists[0].clips.mut().push_back(info_audio_clip(1, 0, 48000 * 61 + 24000));
    t.playlists.push_back(model::Playlist{"alt", {}});
    // This clip lasts 100 seconds but lies in a playlist that is not the active one. If it
    // counted, the length would read 1:40.000.
    t.playlists[1].clips.mut().push_back(info_audio_clip(2, 0, 48000 * 100));
    const auto rows = session_summary(s, s.content_end());
    EXPECT_EQ(rows[3].second, "1");
    EXPECT_EQ(rows[4].second, "1");
    EXPECT_EQ(rows[7].second, "1:01.500");
}

TEST(InfoWindowsCredits, NumbersSortsAndShares) {
    const std::pair<std::uint64_t, std::string_view> plain[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}};
    for (const auto& [v, want] : plain) EXPECT_EQ(format_thousands(v), want);
    // Negative numbers carry the minus sign U+2212 and not the ASCII hyphen, so a comparison with
    // "-20" would fail. Zero and positive numbers carry a plus.
    EXPECT_EQ(format_signed_thousands(80 - 100), "\u221220");
    EXPECT_EQ(format_signed_thousands(1234567), "+1,234,567");
    EXPECT_EQ(format_signed_thousands(0), "+0");
    // The magnitude, 2 to the power of 70, doesn't fit 64 bits. The text stops at the largest
    // unsigned 64-bit value instead of wrapping round to a small number.
    EXPECT_EQ(format_signed_thousands(-(static_cast<WideInt>(1) << 70)), "\u221218,446,744,073,709,551,615");
    EXPECT_EQ(model_share_text(5, handed_commit_count), "5%");
    EXPECT_EQ(model_share_text(73, handed_commit_count), "66%");
    // An empty date becomes a dash. Otherwise the text is cut down to the day, without the time.
    EXPECT_EQ(commit_date_text(""), "\u2014");
    EXPECT_EQ(commit_date_text("2026-03-01T10:00:00Z"), "2026-03-01");

    // The records are made to clash: zed and amy tie at 7 commits, amy has a display name that
    // sorts far from her user name, "@bob" is stored with its sign, and one first and one last
    // date are empty.
    const std::array<ContributorRecord, 4> records = {{
        {.user = "zed", .first_commit = "2026-01-02T00:00:00Z", .last_commit = "", .commits = 7},
        {.user = "amy", .first_commit = "2026-01-01T00:00:00Z", .last_commit = "2026-02-01T00:00:00Z",
         .display_name = "Zara", .commits = 7},
        {.user = "@bob", .first_commit = "", .last_commit = "2026-02-02T00:00:00Z", .commits = 9},
        {.user = "cat", .first_commit = "2026-01-03T00:00:00Z", .last_commit = "2026-01-05T00:00:00Z",
         .commits = 1},
    }};
    // The views point into the strings of records, which outlives every list made here.
    const auto users = [&](const CreditsViewState& v) {
        std::vector<std::string_view> out;
        for (const ContributorRecord* r : sorted_contributors(records, v)) out.push_back(r->user);
        return out;
    };
    using V = std::vector<std::string_view>;
    EXPECT_EQ(users({}), (V{"amy", "zed", "cat", "@bob"}));                  // oldest first, empty last
    EXPECT_EQ(users({true, 0, 0, 0}), (V{"amy", "@bob", "cat", "zed"}));   // "@@bob" sorts as "bob"
    EXPECT_EQ(users({true, 0, 1, 0}), (V{"@bob", "cat", "amy", "zed"}));   // amy shown as Zara
    EXPECT_EQ(users({false, 0, 0, 2}), (V{"@bob", "amy", "zed", "cat"}));  // equal commits keep A to Z
    // Ascending by commits: 1, 7, 7, 9. The tied pair stays amy before zed as in the descending
    // case above, so turning the direction round doesn't turn the tie round.
    EXPECT_EQ(users({true, 0, 0, 2}), (V{"cat", "amy", "zed", "@bob"}));
    // Ascending by last commit: 5 January, 1 February, 2 February, then zed, whose date is empty
    // and goes last.
    EXPECT_EQ(users({true, 0, 0, 9}), (V{"cat", "amy", "@bob", "zed"}));
    // Display names are asked for, but this record has none, so the user name with its sign stands
    // in.
    EXPECT_EQ(contributor_name(records[0], 1), "@zed");
    EXPECT_EQ(contributor_summary(records[3]),
              "@cat: 0 PRs, 1 commits, +0 / \u22120 lines (\u0394 +0), +0 / \u22120 binary assets, 2026-01-03 "
              "\u2013 2026-01-05");
}

TEST(InfoWindowsCredits, EmptyRecordsDraw) {
    BodyRig rig;
    AboutState state;
    const auto body = [&](const FrameContext& frame, CommandSink& sink) { draw_about(frame, state, sink); };
    // The order ends on tab 0, so the click on "Contributors" below starts from another tab and
    // has to move the state to 1 itself.
    for (int tab : {1, 2, 0}) {
        state.tab = tab;
        rig.draw(body);
        rig.draw(body);
    }
    ASSERT_TRUE(rig.click(translate("Contributors"), body));
    EXPECT_EQ(state.tab, 1);
    // Changing the tab writes to the AboutState directly; no command is sent for it.
    EXPECT_TRUE(rig.sink.sent.empty());
    // The built-in list may be empty. If it has entries, the first needs a user name.
    EXPECT_TRUE(builtin_contributors().empty() || !builtin_contributors().front().user.empty());
}

// The tab and the credits' view survive closing the window, not the run.
TEST(InfoWindowsCredits, ChoicesSurviveClosingTheWindow) {
    auto app = info_real_app();
    app->ui_state.show_about = true;
    FrameRig rig;
    rig.start(*app);
    AboutState* state = app->windows.find<AboutState>(about_window_id);
    ASSERT_NE(state, nullptr);
    state->tab = 2;
    state->credits.sort_key = 2;
    app->ui_state.show_about = false;
    // The frame with the flag off lets the closing take effect. Setting the flag back without it
    // would never close the window, and the test would prove nothing.
    rig.frame(*app);
    app->ui_state.show_about = true;
    rig.frame(*app);
    // The state is looked up again rather than read through the old pointer, so the test doesn't
    // rely on it keeping its address.
    state = app->windows.find<AboutState>(about_window_id);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->tab, 2);
    EXPECT_EQ(state->credits.sort_key, 2);
}

TEST(InfoWindowsWorkspace, ParentFolders) {
    // An empty string and std::nullopt are different answers: "." has a parent, written as the
    // empty string, while "/" has none. The parent of "/home" keeps its slash and is not cut down
    // to nothing.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {".", ""},
        {"/", std::nullopt},
        {"/home/user/music", "/home/user"},
        {"/home", "/"},
    };
    for (const auto& [folder, want] : cases) EXPECT_EQ(workspace_parent(folder), want) << folder;
}

TEST(InfoWindowsClipEffects, TargetClip) {
    model::Session s = session_with_tracks(2);
    const std::uint64_t first = s.tracks[0].id;
    const std::uint64_t second = s.tracks[1].id;
    // The first track holds MIDI clip 10 over samples 0 to 100 and audio clip 11 over 100 to 200.
    // The second has audio clip 20 over 150 to 250 and, in its inactive playlist, clip 30 over 0
    // to 1000.
    s.tracks.mut(0).playlists[0].clips.mut().push_back(midi_clip(10, 0, 100));
    s.tracks.mut(0).playlists[0].clips.mut().push_back(info_audio_clip(11, 100, 100));
    s.tracks.mut(1).playlists[0].clips.mut().push_back(info_audio_clip(20, 150, 100));
    s.tracks.mut(1).playlists.push_back(model::Playlist{"alt", {}});
    s.tracks.mut(1).playlists[1].clips.mut().push_back(info_audio_clip(30, 0, 1000));

    struct Case {
        std::vector<std::uint64_t> clips;
        std::vector<std::uint64_t> tracks;
        std::int64_t pos;
        std::optional<std::uint64_t> want;
    };
    // Selected clips decide first; without them the selected tracks are searched at the start of
    // the selection. With both tracks selected at 150, clips 11 and 20 both lie there, and 11 wins
    // although its track is named second. With no track selected nothing is found, even where
    // clips lie.
    const Case cases[] = {
        {{30}, {}, 0, 30},                    // selected in an inactive playlist: still the target
        {{10, 11}, {}, 0, 10},                // a selected MIDI clip is the target
        {{}, {first}, 50, std::nullopt},      // MIDI under the start is skipped
        {{}, {first}, 100, 11},               // at a clip's start
        {{}, {first}, 200, std::nullopt},     // at its end
        {{}, {second, first}, 150, 11},       // session order wins
        {{}, {second}, 150, 20},
        {{}, {}, 150, std::nullopt},
    };
    for (const Case& c : cases) {
        // All three parts of the selection are set anew for each case, so nothing carries over
        // from the case before.
        s.edit.selected_clips = c.clips;
        s.edit.selected_tracks = c.tracks;
        s.edit.selection = {c.pos, c.pos};
        EXPECT_EQ(clip_effects_clip(s), c.want) << c.pos;
    }
}

TEST(InfoWindowsClipEffects, SlidersSendOnlyUserChanges) {
    model::Session s = session_with_tracks(1);
    s.tracks.mut(0).playlists[0].clips.mut().push_back(info_audio_clip(7, 0, 1000));
    s.edit.selected_clips = {7};
    // A stored value outside its range is shown, never written back clamped.
    s.edit.values.mut()["clip_fx.7.eq.hpf_freq"] = 5000.0;
    auto app = info_real_app(std::move(s));
    // The last argument is the fallback for a key that isn't stored, so 1000 comes back here. On
    // the next line the stored 5000 wins over the fallback of 80.
    EXPECT_EQ(clip_effect_value(*app->engine.session(), 7, "eq.mid_freq", 1000.0f), 1000.0f);
    EXPECT_EQ(clip_effect_value(*app->engine.session(), 7, "eq.hpf_freq", 80.0f), 5000.0f);
    app->ui_state.show_clip_effects = true;
    FrameRig rig;
    rig.start(*app);
    rig.frame(*app);
    // The window has been drawn with the out-of-range value by now. An empty undo stack shows that
    // drawing alone sent no change.
    EXPECT_TRUE(app->engine.undo_stack().empty());
    EXPECT_EQ(stored_value(*app, "clip_fx.7.eq.hpf_freq"), 5000.0);

    // A drag over one slider is one undo step; another slider starts a new one.
    UiCommandSink sink(*app);
    // Two values for the same key, as a drag sends them. They merge into one undo step, and the
    // last one is kept.
    for (float v : {0.2f, 0.37f}) set_clip_effect_value(sink, 7, "eq.hpf_on", v);
    EXPECT_EQ(app->engine.undo_stack().size(), 1u);
    // The value travels as a float and is stored as a double. Widening 0.37f does not give the
    // double 0.37, so the expected value takes the same way.
    EXPECT_EQ(stored_value(*app, "clip_fx.7.eq.hpf_on"), static_cast<double>(0.37f));
    set_clip_effect_value(sink, 7, "comp.ratio", 8.0f);
    EXPECT_EQ(app->engine.undo_stack().size(), 2u);
}

TEST(InfoWindowsClipEffects, TheBodyWithItsFrameAndARecordingSink) {
    model::Session s = session_with_tracks(1);
    s.tracks.mut(0).playlists[0].clips.mut().push_back(info_audio_clip(7, 0, 1000));
    UiState ui;
    FrameInput input;
    ImGuiHeadless gui;
    std::vector<DrawnGlyph> glyphs;
    // The sink is a parameter because each one holds its own session: the same window is painted
    // first with nothing selected, then with clip 7 selected.
    auto paint = [&](RecordingSink& sink) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 500));
        ImGui::Begin("clip effects", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const FrameContext frame{sink.session(), ui, input, sink};
        draw_clip_effects(frame, sink);
        ImGui::End();
    };
    auto draw = [&](RecordingSink& sink) { glyphs = drawn_glyphs(*gui.frame([&] { paint(sink); })); };
    // Looks for the text in the glyphs of the last draw, so a draw has to come first, and it draws
    // again so that the next click sees the window as this one left it. The 4 pixels move the
    // pointer from the edge of the text into it. ASSERT_FALSE leaves this lambda only, not the
    // test.
    auto click = [&](RecordingSink& sink, std::string_view text) {
        const auto at = find_text(glyphs, text);
        ASSERT_FALSE(at.empty()) << text;
        gui.click(at[0].x + 4.0f, at[0].y + 4.0f, [&] { paint(sink); });
        draw(sink);
    };

    // Nothing selected: the hint alone, nothing sent.
    RecordingSink none(std::make_shared<const model::Session>(s));
    draw(none);
    draw(none);
    EXPECT_FALSE(find_text(glyphs, "Select an audio clip.").empty());
    EXPECT_TRUE(none.sent.empty());

    s.edit.selected_clips = {7};
    RecordingSink sink(std::make_shared<const model::Session>(s));
    draw(sink);
    draw(sink);
    EXPECT_FALSE(find_text(glyphs, "clip 7").empty());
    EXPECT_TRUE(sink.sent.empty());
    click(sink, "Render");
    click(sink, "Clear");
    const Json clips{{"clips", {7}}};
    // Both buttons name the target clip in their arguments, so the commands don't depend on what
    // is selected when they run.
    EXPECT_EQ(sink.sent, (std::vector<RecordingSink::Sent>{{"clip.effects_render", clips}, {"edit.clear_clip_effects", clips}}));
}

TEST(InfoWindowsAutomation, FlagsWithUndo) {
    // The flag means off, so a kind whose flag is absent is enabled. The blank in the name becomes
    // an underscore.
    EXPECT_EQ(automation_kind_flag("send level"), "automation.enable.send_level.off");
    auto app = info_real_app(session_with_tracks(1));
    // Puts a step on the undo stack before the toggle. If the toggle made no step of its own, the
    // undo below would remove this track and the track count would give it away.
    ASSERT_TRUE(app->engine.run_command("track.new", Json{{"kind", "audio"}}));
    const std::size_t tracks = app->engine.session()->tracks.size();
    const std::size_t steps = app->engine.undo_stack().size();
    const std::uint64_t revision = app->engine.revision();
    UiCommandSink sink(*app);
    EXPECT_TRUE(set_automation_kind_enabled(sink, "send level", false));
    // Repeating the same choice reports false. The step count below rises by one for the two
    // calls, so the repeat leaves nothing to undo.
    EXPECT_FALSE(set_automation_kind_enabled(sink, "send level", false));
    EXPECT_TRUE(app->engine.session()->edit.has_flag("automation.enable.send_level.off"));
    EXPECT_GT(app->engine.revision(), revision);
    EXPECT_EQ(app->engine.undo_stack().size(), steps + 1);
    // Undo takes the toggle back, not the track made before it.
    ASSERT_TRUE(app->engine.undo());
    EXPECT_FALSE(app->engine.session()->edit.has_flag("automation.enable.send_level.off"));
    EXPECT_EQ(app->engine.session()->tracks.size(), tracks);
    // Both directions report a change, and switching back on removes the flag instead of storing
    // an opposite one.
    EXPECT_TRUE(set_automation_kind_enabled(sink, "plugin", false));
    EXPECT_TRUE(set_automation_kind_enabled(sink, "plugin", true));
    EXPECT_FALSE(app->engine.session()->edit.has_flag("automation.enable.plugin.off"));
}

TEST(InfoWindowsPalette, SwatchCommands) {
    // The two commands describe a colour differently: a track gets the swatch's index, a clip gets
    // the red, green and blue values of that swatch.
    EXPECT_EQ(palette_command(0, false), (DialogCommand{"track.color", Json{{"color", 0}}}));
    EXPECT_EQ(palette_command(0, true), (DialogCommand{"clip.color", Json{{"color", {86, 132, 214}}}}));
    EXPECT_EQ(palette_command(5, true), (DialogCommand{"clip.color", Json{{"color", {222, 196, 72}}}}));
    EXPECT_EQ(palette_command(15, false).args, (Json{{"color", 15}}));
}

TEST(InfoWindowsConfigurations, NamesRestoreAndUpdate) {
    auto app = info_real_app();
    ASSERT_TRUE(*dispatch_ui_command(*app, "ui.config_add", Json::object()));
    // The window is opened between the two saves, so the first configuration holds it closed and
    // the second open. Restoring the first then has a visible effect.
    app->ui_state.show_about = true;
    ASSERT_TRUE(*dispatch_ui_command(*app, "ui.config_add", Json::object()));
    EXPECT_EQ(app->ui_state.configurations[1].name, "Configuration 2");
    // A saved state leaves out the list of configurations. Otherwise each save would carry all
    // earlier ones inside it.
    EXPECT_TRUE(app->ui_state.configurations[1].state["configurations"].empty());

    // An update after restoring the first rewrites the first.
    (void)run_ui_command(*app, "ui.theme", Json{{"mode", "light"}});
    // Restoring closes the window again but keeps the light theme, which was chosen after both
    // saves, and keeps the list itself.
    restore_window_configuration(DockParts{app->ui_state, app->frame.toolkit}, app->windows, 0);
    EXPECT_FALSE(app->ui_state.show_about);
    EXPECT_EQ(app->ui_state.theme, ThemeMode::Light);
    EXPECT_EQ(app->ui_state.configurations.size(), 2u);
    app->ui_state.show_big_counter = true;
    ASSERT_TRUE(dispatch_ui_command(*app, "window.config_update", Json::object()));
    // The update went to index 0, the one restored last, and not to index 1, the one added last.
    EXPECT_EQ(app->ui_state.configurations[0].state["show_big_counter"], true);
    EXPECT_EQ(app->ui_state.configurations[1].state["show_big_counter"], false);

    // {"Mix": null} reads as the Mix page.
    Json mix = app->ui_state.configurations[0].state;
    mix["window"] = Json{{"Mix", nullptr}};
    app->ui_state.configurations.push_back({"edited", mix});
    // Index 2 is the entry just appended, the third. Index 3 equals the size of the list and is
    // refused with false.
    ASSERT_TRUE(*dispatch_ui_command(*app, "ui.config_restore", Json{{"index", 2}}));
    EXPECT_EQ(app->ui_state.window, MainWindow::Mix);
    EXPECT_FALSE(*dispatch_ui_command(*app, "ui.config_restore", Json{{"index", 3}}));
}

// Names are not unique: removing the first of two and adding one makes a
// second "Configuration 2". A removal before the active one moves it down.
TEST(InfoWindowsConfigurations, RemoveKeepsTheActiveOne) {
    auto app = info_real_app();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(*dispatch_ui_command(*app, "ui.config_add", Json::object()));
    // Adding a configuration makes it the active one, so after three additions index 2 is active.
    EXPECT_EQ(interface_run_state(app->windows).active_configuration, 2u);
    ASSERT_TRUE(*dispatch_ui_command(*app, "ui.config_remove", Json{{"index", 0}}));
    EXPECT_EQ(interface_run_state(app->windows).active_configuration, 1u);
    // Index 1 is now the active one itself. Removing it leaves none active instead of passing the
    // role to a neighbour.
    ASSERT_TRUE(*dispatch_ui_command(*app, "ui.config_remove", Json{{"index", 1}}));
    EXPECT_FALSE(interface_run_state(app->windows).active_configuration);
    // One entry is left, so index 1 lies past the end and the command answers false.
    EXPECT_FALSE(*dispatch_ui_command(*app, "ui.config_remove", Json{{"index", 1}}));
    ASSERT_TRUE(*dispatch_ui_command(*app, "ui.config_add", Json::object()));
    ASSERT_EQ(app->ui_state.configurations.size(), 2u);
    EXPECT_EQ(app->ui_state.configurations[0].name, "Configuration 2");
    EXPECT_EQ(app->ui_state.configurations[1].name, "Configuration 2");
}

// The body draws the frame's list and sends each button's step once the
// list is drawn, past the command entry.
TEST(InfoWindowsConfigurations, TheBodyWithItsFrameAndARecordingSink) {
    BodyRig rig;
    rig.ui.configurations = {{"First", Json::object()}, {"Second", Json::object()}};
    const auto body = [&](const FrameContext& frame, CommandSink& sink) {
        draw_window_configurations(frame, sink);
    };
    ASSERT_TRUE(rig.click(translate("New Configuration\u2026"), body));
    // The sink records the step without adding anything, so the list still has two rows here. A
    // row starts with its number counted from one and two spaces.
    const auto second = find_text(body_glyphs(rig, body), "2  Second");
    ASSERT_FALSE(second.empty());
    rig.click_at(second[0].x + 4.0f, second[0].y + 4.0f, body);
    // The row shown as 2 is sent as index 1, since the command counts from zero.
    EXPECT_EQ(rig.sink.interface_sent, (std::vector<RecordingSink::Sent>{{"ui.config_add", Json::object()},
                                                                         {"ui.config_restore", Json{{"index", 1}}}}));
    EXPECT_TRUE(rig.sink.sent.empty());
}

TEST(InfoWindowsIoSetup, BusNamesAndMainFormat) {
    using model::ChannelFormat;
    model::Session s;
    (void)s.ensure_bus("Bus 1", ChannelFormat::stereo());
    (void)s.ensure_bus("Bus 2", ChannelFormat::stereo());
    EXPECT_EQ(next_bus_name(s), "Bus 3");
    s.busses.erase(s.busses.begin());
    // The number is the count of busses plus one. One bus is left after the erase, so the next
    // name is "Bus 2" again.
    EXPECT_EQ(next_bus_name(s), "Bus 2");

    const std::pair<std::optional<ChannelFormat>, ChannelFormat> formats[] = {
        {std::nullopt, ChannelFormat::stereo()},
        {ChannelFormat::mono(), ChannelFormat::stereo()},
        {ChannelFormat::ambisonics(3), ChannelFormat::ambisonics(3)},
        {ChannelFormat::ambisonics(4), ChannelFormat::stereo()},
        {ChannelFormat::of(ChannelFormat::Kind::Surround51), ChannelFormat::of(ChannelFormat::Kind::Surround51)},
    };
    // The first output path sets the format, and stereo stands in when there is none or when it
    // can't serve as main format: mono and ambisonics(4) fall back, while ambisonics(3) and 5.1
    // are kept.
    for (const auto& [first, want] : formats) {
        s.outputs.clear();
        if (first) s.outputs.push_back(model::OutputPath{"Out 1-2", 0, *first});
        EXPECT_EQ(main_output_format(s), want) << (first ? first->display_name() : "none");
    }
    EXPECT_EQ(output_path_line(model::OutputPath{"Out 1-2", 0, ChannelFormat::stereo()}),
              "Out 1-2 \u2014 Stereo from channel 1");
    // The path counts channels from zero and the text from one, so 2 is shown as channel 3.
    EXPECT_EQ(output_path_line(model::OutputPath{"Out 3-4", 2, ChannelFormat::stereo()}),
              "Out 3-4 \u2014 Stereo from channel 3");
}

TEST(InfoWindowsHealth, SummaryAndUsageTexts) {
    const std::pair<Json, std::string_view> ends[] = {
        {Json{{"active_audio_end_seconds", 7.5}}, "Active audio ends at 7.50 seconds"},
        {Json{{"active_audio_end_seconds", 90}}, "Active audio ends at 90.00 seconds"},
        {Json{{"active_audio_end_seconds", nullptr}}, "Active audio end time is unknown (invalid session sample rate)"},
    };
    for (const auto& [report, want] : ends) EXPECT_EQ(audio_health_summary(report)[1], want) << report.dump();
    // A field the report lacks is printed as "null" rather than as 0, so an incomplete report
    // can't pass for one without issues.
    EXPECT_EQ(audio_health_summary(Json{{"audio_clips", 4}})[0], "4 audio clips checked \u00B7 null issues");

    model::Session s;
    model::Source source;
    source.id = 1;
    source.channels = 2;
    source.frames = 480000;
    s.sources.mut().push_back(source);
    auto app = info_real_app(std::move(s));
    const auto disk = disk_usage_lines(*app->engine.session(), app->engine.path);
    ASSERT_EQ(disk.size(), 2u);
    // 480000 frames x 2 channels x 4 bytes are 3,840,000 bytes; divided by 1,048,576 that is 3.66,
    // shown as 3.7 MB.
    EXPECT_EQ(disk[0], "Session media: 1 files, 3.7 MB in memory (32-bit float)");
    // 48000 samples x 60 seconds x 3 bytes are 8,640,000 bytes, or 8.24 MB by the same divisor.
    EXPECT_EQ(disk[1], "Recording at 24-bit uses 8.2 MB per mono track-minute");
    const auto usage = system_usage_lines(*app->engine.session(), app->frame, app->links,
                                          app->engine.undo_stack().size());
    EXPECT_EQ(usage[1], "Audio: no engine");
    EXPECT_EQ(usage[4], "Undo steps: 0");
}

// Every channel of the main output lights its speaker, not only left and
// right; a link that gives left and right alone still lights those two.
TEST(InfoWindowsRenderer, LevelsOfEveryMainChannel) {
    AudioLinks links;
    MeterBank meters;
    // Without a playback link the list is empty, not a pair of zeros.
    EXPECT_TRUE(renderer_levels(links, meters).empty());
    auto fake = std::make_unique<FakePlayback>();
    fake->levels.master_left = 0.5f;
    fake->levels.master_right = 0.25f;
    links.playback = std::move(fake);
    // The levels are read from the meter bank, so each change to the fake has to go through
    // update_meters before renderer_levels can show it.
    update_meters(meters, links.playback.get(), 1.0, true, 0.0);
    EXPECT_EQ(renderer_levels(links, meters), (std::vector<float>{0.5f, 0.25f}));
    // The downcast holds because the link put in above is a FakePlayback. Once per-channel peaks
    // are there, they take the place of the left and right pair.
    static_cast<FakePlayback&>(*links.playback).levels.master_peaks = {0.5f, 0.25f, 0.75f, 0.0f, 0.125f, 1.0f};
    update_meters(meters, links.playback.get(), 2.0, true, 0.0);
    const std::vector<float> six = renderer_levels(links, meters);
    ASSERT_EQ(six.size(), 6u);
    const auto lit = renderer_speakers(model::ChannelFormat::of(model::ChannelFormat::Kind::Surround51), six, 0, 0, 50);
    // Index 3 is left out because its peak is 0.0. The other five must differ from the fill of a
    // silent speaker.
    for (const std::size_t i : {0u, 1u, 2u, 4u, 5u}) EXPECT_NE(lit[i].fill, (RendererRgb{40, 90, 70})) << lit[i].label;
    EXPECT_EQ(lit[3].fill, (RendererRgb{40, 90, 70}));  // Lfe silent
}

TEST(InfoWindowsRenderer, SpeakersAndObjects) {
    using model::ChannelFormat;
    // Centre (100, 100) and radius 50, with no levels: all speakers keep the silent fill and the
    // small radius. The Lfe sits 10 below the centre, inside the ring.
    const auto s51 = renderer_speakers(ChannelFormat::of(ChannelFormat::Kind::Surround51), {}, 100, 100, 50);
    ASSERT_EQ(s51.size(), 6u);
    EXPECT_EQ(s51[3].label, "Lfe");
    EXPECT_FLOAT_EQ(s51[3].x, 100.0f);
    EXPECT_FLOAT_EQ(s51[3].y, 110.0f);
    for (const RendererSpeaker& sp : s51) {
        EXPECT_EQ(sp.fill, (RendererRgb{40, 90, 70})) << sp.label;
        EXPECT_EQ(sp.radius, 9.0f);
    }
    // Four levels for six speakers, so the list may be shorter than the layout. The Lfe at index 3
    // is at full level and gets the bright fill and a radius of 15 instead of 9.
    const float levels[] = {0, 0, 0, 1.0f};
    const auto lit = renderer_speakers(ChannelFormat::of(ChannelFormat::Kind::Surround51), levels, 100, 100, 50);
    EXPECT_EQ(lit[3].fill, (RendererRgb{100, 230, 110}));
    EXPECT_EQ(lit[3].radius, 15.0f);
    // y grows downwards, so 100 - 50 is the topmost point of the ring.
    EXPECT_FLOAT_EQ(lit[2].y, 50.0f);  // C straight ahead on the outer ring
    // Ambisonics channels have no speaker positions of their own, so nothing is placed.
    EXPECT_TRUE(renderer_speakers(ChannelFormat::ambisonics(2), levels, 0, 0, 1).empty());

    model::Session s = session_with_tracks(2);
    const std::uint64_t id = s.tracks[1].id;
    // The flag names the track by its id and not by its place in the list. The first track stays
    // without a flag and must not appear.
    s.edit.flags.insert(fmt::format("object.{}", id));
    // A master track is never an object, flagged or not.
    const std::uint64_t master = s.add_track(model::TrackKind::Master, model::ChannelFormat{}, "Master");
    s.edit.flags.insert(fmt::format("object.{}", master));
    const auto objects = renderer_objects(s);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].name, "Audio 2");
    EXPECT_EQ(objects[0].y, 1.0f);
}

TEST(InfoWindowsPlayback, RowsAndReconnectOrder) {
    RecordingSink sink;
    UiState ui;
    FrameInput input;
    AudioLinks links;
    InterfaceRunState run;
    TransportView transport;
    // Built anew at each call, so changes to the transport or to the device rate show up in the
    // next rows.
    const auto frame = [&] {
        FrameContext out{sink.session(), ui, input, sink};
        out.links = &links;
        out.transport = &transport;
        out.device_rate = run.device_rate;
        return out;
    };
    const auto rows_now = [&] { return playback_engine_rows(frame()); };
    auto rows = rows_now();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Output device", "none"}));
    // Without a link the device rate is a dash, while the session's rate below is known all the
    // same.
    EXPECT_EQ(rows[1].second, "-");
    EXPECT_EQ(rows[2].second, "48000 Hz");
    EXPECT_EQ(rows[3].second, "opened on first record");
    // Once recording has opened an input: its name, channels and rate.
    transport.input = InputStream{1, 2, nullptr, "USB Mic", 44100};
    EXPECT_EQ(rows_now()[3].second, "USB Mic (2 ch @ 44100 Hz)");
    transport.input.reset();

    // A device that allows one stream: a second link beside a working one
    // gets only the silent clock.
    struct Device {
        // Counts the links that really hold the device. It stays at 0 or 1 because a link opened
        // beside a working one is silent.
        int working = 0;
        std::vector<std::string> log;
    } device;
    struct Link : FakePlayback {
        Device* device = nullptr;
        int id = 0;
        // The log entry fixes when the old link goes. A link that isn't silent gives the device
        // back here, which is what lets a later one open properly.
        ~Link() override {
            device->log.push_back(fmt::format("release {}", id));
            if (!silent) --device->working;
        }
        void publish_session(const engine::SessionSnapshot&) override {
            device->log.push_back(fmt::format("sync {}", id));
        }
    };
    int opened = 0;
    run.open_playback = [&](const engine::SessionSnapshot&, bool) {
        auto link = std::make_unique<Link>();
        link->device = &device;
        link->id = ++opened;
        // Decided once, at opening: a link that starts silent stays so even after the other is
        // released. Reconnecting thus needs a third link.
        link->silent = device.working > 0;
        if (!link->silent) ++device.working;
        device.log.push_back(fmt::format("open {}{}", link->id, link->silent ? " silent" : ""));
        return OpenedPlayback{std::move(link), 44100};
    };
    reconnect_audio_device(links, run, sink.session(), false);  // the first time: nothing to release
    ASSERT_TRUE(links.playback);
    EXPECT_FALSE(links.playback->silent_clock());
    EXPECT_EQ(rows_now()[1].second, "44100 Hz");
    device.log.clear();
    reconnect_audio_device(links, run, sink.session(), false);
    // Link 2 opens while link 1 holds the device, so it is silent. Both are then released, and
    // with the device free link 3 opens as a working one. Opening link 3 before "release 1" would
    // give another silent link.
    EXPECT_EQ(device.log, (std::vector<std::string>{"open 2 silent", "sync 2", "release 2", "release 1", "open 3",
                                                    "sync 3"}));
    ASSERT_TRUE(links.playback);
    EXPECT_FALSE(links.playback->silent_clock());
    EXPECT_EQ(device.working, 1);
    // links is declared before device and would be destroyed after it. The link's destructor
    // writes to the device's log and count, so it has to run while device still exists.
    links.playback.reset();
}

// The button asks the sink for the device again; the body replaces nothing itself.
TEST(InfoWindowsPlayback, TheBodyReconnectsThroughTheSink) {
    BodyRig rig;
    const auto body = [&](const FrameContext& frame, CommandSink& sink) { draw_playback_engine(frame, sink); };
    ASSERT_TRUE(rig.click(translate("Reconnect audio device"), body));
    // The request arrives as a call of its own on the sink and not as a command, so sent stays
    // empty.
    EXPECT_EQ(rig.sink.reconnects, 1u);
    EXPECT_TRUE(rig.sink.sent.empty());
}

}  // namespace wavelark::desktop_ui::test
