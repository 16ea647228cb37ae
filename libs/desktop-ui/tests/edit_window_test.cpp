// The Edit window's frame, rulers and Universe: the rules as tables, then
// whole headless frames of the body with a recording command sink.

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "imgui_headless.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui::test {
namespace {

using model::TrackHeight;
using model::TrackKind;

// One recorded call. For a command, name is the command's name; for an entry in dialogs, it holds
// the dialog kind instead.
struct EditWindowSent {
    std::string name;
    Json args;
};

// Stands in for the command sink and the application facts at once, so a test passes the same
// object to the frame context and to draw_edit_window. Each command succeeds with an empty object
// and changes nothing: session() keeps returning the snapshot given at construction, and a test
// that needs a changed session must build and pass a new one.
class RecordingSink final : public CommandSink, public AppFacts {
public:
    explicit RecordingSink(engine::SessionSnapshot s) : session_(std::move(s)) {}
    UiResult run(std::string_view name, Json args) override {
        sent.push_back({std::string(name), std::move(args)});
        return Json::object();
    }
    // The merge key is dropped, so a merged command is recorded as a plain entry of its own.
    // Counts taken through named() therefore include each merged step.
    UiResult run_merged(std::string_view name, Json args, std::string_view) override { return run(name, std::move(args)); }
    void end_gesture() override {}
    void report(std::string) override {}
    engine::SessionSnapshot session() const override { return session_; }
    // The views' own commands, recorded with the rest.
    engine::CommandResult run_engine(std::string_view name, const Json& args,
                                     std::optional<std::string_view>) override {
        // The caller keeps its args here, so they are copied, unlike in run(), which takes them
        // over.
        sent.push_back({std::string(name), args});
        return Json::object();
    }
    void request(AppRequest request) override {
        // Only requests to open a session dialog are kept; other kinds of request pass without a
        // trace, so a test cannot tell that they were made.
        if (auto* r = std::get_if<OpenSessionDialog>(&request)) dialogs.push_back({r->kind, std::move(r->args)});
    }
    // Returns copies in the order sent, so a result stays valid and unchanged while later frames
    // append to sent.
    std::vector<EditWindowSent> named(std::string_view name) const {
        std::vector<EditWindowSent> out;
        for (const EditWindowSent& s : sent)
            if (s.name == name) out.push_back(s);
        return out;
    }
    std::vector<EditWindowSent> sent;
    std::vector<EditWindowSent> dialogs;

private:
    engine::SessionSnapshot session_;
};

// Builds n mono audio tracks of one height. With the default Small height and no lanes or extra
// playlists, a row is 46 points high, which the frame tests below count on.
model::Session tracks_session(int n, TrackHeight h = TrackHeight::Small) {
    model::Session s;
    for (int i = 0; i < n; ++i) {
        const auto id = s.add_track(TrackKind::Audio, model::ChannelFormat::mono());
        s.track_mut(id)->height = h;
    }
    return s;
}

// One whole frame of the body in a full-display window.
struct BodyRig {
    // Display size in points. It matches the window size and default area in frame(), so mouse
    // positions in the tests are also positions in the Edit window's body.
    ImGuiHeadless gui{1200.0f, 800.0f};
    UiState ui;
    FrameInput input;
    // Lives across frames: scroll position, blink timing and the scroll bar drag are checked over
    // several calls of frame() on one rig.
    EditWindowState state;
    // Bound to this rig's own state, and so declared after it. A copied rig would still refer to
    // the layout of the rig it was copied from.
    EditLayout& layout = state.layout;

    // Runs one full ImGui frame. Input set on the rig stays set until a test changes it, so a
    // wheel or zoom amount is applied again by the next frame unless it is cleared.
    void frame(const engine::SessionSnapshot& s, RecordingSink& sink, UiRect area = {0, 0, 1200, 800}) {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 800));
            ImGui::Begin("edit", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            FrameContext frame{s, ui, input, sink};
            frame.toolkit = gui.context();
            draw_edit_window(frame, state, sink, area);
            ImGui::End();
        });
    }
};

// ---- mapping ---------------------------------------------------------------------

TEST(EditMapping, HalvesAwayFromZeroAndTheFloor) {
    // Sample 100 sits at x 10 with 2 samples a point. So x 10.25 is sample 100.5, which goes to
    // 101, and x 9.75 is 99.5, which goes to 99: halves move away from the origin on both sides.
    const EditMapping m{10.0f, 100, 2.0};
    EXPECT_EQ(m.sample_at(10.25f), 101);  // +0.5 samples
    EXPECT_EQ(m.sample_at(9.75f), 99);    // -0.5 samples
    EXPECT_FLOAT_EQ(m.x(104), 12.0f);
    // Zero, negative and NaN zooms must all end at the 0.01 floor, so nothing divides by zero; one
    // sample is then 100 points wide.
    for (const double spp : {0.0, -3.0, std::nan("")}) {
        const EditMapping floor{0.0f, 0, spp};
        EXPECT_DOUBLE_EQ(floor.spp(), 0.01);
        EXPECT_FLOAT_EQ(floor.x(1), 100.0f);
    }
    // The origin is 5 below the largest sample number, so a huge offset has to stop at the limit
    // instead of overflowing. An infinite x counts as no offset and gives the origin back.
    const EditMapping far{0.0f, std::numeric_limits<std::int64_t>::max() - 5, 1e300};
    EXPECT_EQ(far.sample_at(1000.0f), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(far.sample_at(std::numeric_limits<float>::infinity()), std::numeric_limits<std::int64_t>::max() - 5);
}

// ---- rows and measures -------------------------------------------------------------

TEST(EditRows, HeightsByKindHeaderModeViewAndLanes) {
    // One row-height rule per entry; want is the full height in points, extra playlists and lanes
    // included.
    struct Case {
        const char* what;
        TrackKind kind;
        TrackHeight height;
        const char* mode;
        int playlists;
        bool lane;
        float want;
    };
    // The additions go on top of the base height. Three playlists add two rows, 46 + 2 x 46 = 138,
    // since the first is already in the base; a lane makes 46 + 96 = 142. Folder and video tracks
    // ignore the lane even when one is listed for them.
    const Case cases[] = {
        {"io medium audio", TrackKind::Audio, TrackHeight::Medium, "io", 1, false, 109},
        {"other mode text counts as io", TrackKind::Midi, TrackHeight::Fit, "whatever", 1, false, 109},
        {"sends", TrackKind::Audio, TrackHeight::Medium, "sends", 1, false, 88},
        {"aux stays 88", TrackKind::Aux, TrackHeight::Medium, "io", 1, false, 88},
        {"small keeps", TrackKind::Audio, TrackHeight::Small, "io", 1, false, 46},
        {"playlists +46 each", TrackKind::Audio, TrackHeight::Small, "io", 3, false, 46 + 92},
        {"lanes +96", TrackKind::Audio, TrackHeight::Small, "io", 1, true, 46 + 96},
        {"no lanes for folders", TrackKind::Folder, TrackHeight::Small, "io", 1, true, 46},
        {"no lanes for video", TrackKind::Video, TrackHeight::Small, "io", 1, true, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::Session s;
        const auto id = s.add_track(c.kind, model::ChannelFormat::mono());
        auto* t = s.track_mut(id);
        t->height = c.height;
        if (c.playlists > 1) {
            t->view = "playlists";
            while (static_cast<int>(t->playlists.size()) < c.playlists) t->playlists.push_back(t->playlists.front());
        }
        UiState ui;
        ui.qel_header_mode = c.mode;
        // A lane entry pairs the track id with a parameter name, so it has to be made after the
        // track exists.
        if (c.lane) ui.qel_lanes.push_back({id, "volume"});
        const auto rows = track_row_heights(s, ui);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].second, c.want);
    }
}

TEST(EditRows, HiddenClosedFolderAndMissingParent) {
    model::Session s = tracks_session(4);
    auto& tracks = s.tracks;
    // The four ids are read first, so the changes below can name each track by id rather than by
    // position.
    const std::uint64_t a = tracks[0].id, b = tracks[1].id, c = tracks[2].id, d = tracks[3].id;
    s.track_mut(a)->kind = TrackKind::Folder;
    s.track_mut(a)->folder_open = false;
    s.track_mut(b)->folder = a;     // inside a closed folder
    s.track_mut(c)->hidden = true;
    s.track_mut(d)->folder = 9999;  // its folder is gone: shown
    const auto rows = track_row_heights(s, UiState{});
    // The closed folder itself keeps its row; only the track inside it and the hidden one go. The
    // rows that stay are in track order.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].first, a);
    EXPECT_EQ(rows[1].first, d);
}

TEST(EditRows, HeaderWidthAndMinimumSize) {
    model::Session s;
    // Flags are set outright, even when empty, so the width does not rest on what a new session
    // shows by default.
    s.edit.flags = model::SharedSet<std::string>{};
    EXPECT_EQ(track_header_width(s), 276.0f);
    s.edit.flags = model::SharedSet<std::string>{"edit_view.io", "edit_view.comments"};
    EXPECT_EQ(track_header_width(s), 276.0f + 224.0f);
    s.edit.flags = model::SharedSet<std::string>{"edit_view.all"};
    // edit_view.all is worth three times the two single views above: 3 x 224 = 672.
    EXPECT_EQ(track_header_width(s), 276.0f + 672.0f);
    s.edit.flags = model::SharedSet<std::string>{};
    UiState ui;
    EXPECT_EQ(edit_minimum_size(s, ui), (std::pair<float, float>{340.0f, 176.0f}));
    // Bars|Beats, Tempo and Meter show; Min:Secs is the main counter's, markers the frame's.
    ui.qel_rulers = true;
    EXPECT_EQ(visible_rulers(s, ui), (std::vector<std::string>{"bars_beats", "tempo", "meter"}));
    // The height is 76 for the frame, 4 for the gap above the rulers, 3 x 17 = 51 for the rulers
    // and 100 for the tracks, 231 in all. Without rulers the gap goes too, which leaves 76 + 100 =
    // 176. The width is the same in both.
    EXPECT_EQ(edit_minimum_size(s, ui), (std::pair<float, float>{340.0f, 76.0f + 4.0f + 51.0f + 100.0f}));
}

// ---- scrolling ----------------------------------------------------------------------------

TEST(EditScroll, AxisLockFreezesAtSixPoints) {
    // Running sums of the gesture's movement, kept by the caller between calls. The bool argument
    // says whether the call continues the gesture; false clears the sums.
    std::array<float, 2> totals{};
    // Mostly horizontal at the start: stays horizontal for the gesture.
    EXPECT_TRUE(scroll_axis_horizontal(totals, false, 5.0f, 1.0f));
    EXPECT_TRUE(scroll_axis_horizontal(totals, true, 3.0f, 0.0f));  // x reaches 8: frozen
    EXPECT_TRUE(scroll_axis_horizontal(totals, true, 0.0f, 50.0f));
    // The 50 points of the last call were not added. Once the axis is frozen the sums stop
    // growing, so a later sideways drift cannot turn the gesture.
    EXPECT_EQ(totals, (std::array<float, 2>{8.0f, 1.0f}));
    // A new gesture starts over; a tie is vertical.
    EXPECT_FALSE(scroll_axis_horizontal(totals, false, 2.0f, 2.0f));
}

TEST(EditScroll, FortyPointLimitAndRemainder) {
    // The content may scroll 40 points past its end: 1000 - 500 + 40 = 540. Content shorter than
    // the view, even with the 40 added, does not scroll at all.
    EXPECT_EQ(max_scroll_y(1000.0f, 500.0f), 540.0f);
    EXPECT_EQ(max_scroll_y(400.0f, 500.0f), 0.0f);
    // The fraction left over by rounding is carried to the next call. Without it, slow scrolling
    // in steps under half a sample would never move the view.
    double rem = 0.0;
    EXPECT_EQ(scroll_target(0, 0.3, 1.0, rem), std::nullopt);  // 0.3 rounds to 0
    EXPECT_NEAR(rem, 0.3, 1e-12);
    EXPECT_EQ(scroll_target(0, 0.3, 1.0, rem), std::optional<std::int64_t>(1));  // 0.6 rounds to 1
    // The carry may be negative: 0.3 + 0.3 = 0.6 moved the view by 1, so 0.4 is owed to the next
    // step.
    EXPECT_NEAR(rem, -0.4, 1e-12);
    rem = 0.0;
    // 10 - 100 would be -90, and the origin stops at 0. The next line checks the upper limit in
    // the same way, and a NaN step gives no target at all.
    EXPECT_EQ(scroll_target(10, 1.0, -100.0, rem), std::optional<std::int64_t>(0));
    EXPECT_EQ(scroll_target(0, 1e30, 1.0, rem), std::optional<std::int64_t>(max_scroll_origin));
    EXPECT_EQ(scroll_target(0, std::nan(""), 1.0, rem), std::nullopt);
}

TEST(EditScroll, FollowStopsAfterAHandScrollUntilThePlayheadShows) {
    EditLayout l;
    // The view's origin as the window last left it. follow_step compares it with the current
    // origin to tell its own scrolling from someone else's.
    l.last_scroll = 0;
    // Out of view, the view where the window left it: follow.
    EXPECT_EQ(follow_step(l, 0, 5000, false, FollowMode::On), std::optional<std::int64_t>(5000));
    EXPECT_EQ(l.last_follow_to, std::optional<std::int64_t>(5000));
    // Someone scrolled elsewhere: hold.
    EXPECT_EQ(follow_step(l, 90000, 9000, false, FollowMode::On), std::nullopt);
    // The view stood at 90000, which is neither the origin the window left nor the 5000 it asked
    // for, so this counts as a scroll by hand.
    EXPECT_TRUE(l.follow_hold);
    EXPECT_EQ(follow_step(l, 90000, 9500, false, FollowMode::On), std::nullopt);
    // Back in view releases the hold; leaving the view again follows.
    EXPECT_EQ(follow_step(l, 90000, 90100, true, FollowMode::On), std::nullopt);
    EXPECT_FALSE(l.follow_hold);
    // The same origin that caused the hold is accepted here, because the playhead was seen in
    // between.
    EXPECT_EQ(follow_step(l, 90000, 200000, false, FollowMode::On), std::optional<std::int64_t>(200000));
    EXPECT_EQ(follow_mode("after_playback"), FollowMode::Off);
    EXPECT_EQ(follow_mode("center"), FollowMode::On);
}

TEST(EditScroll, BlinkPhases) {
    struct Case {
        double since;
        bool shown;
        double next;
    };
    // A cycle lasts one second, with the cursor shown for the first half. At 0.6 it is hidden
    // until 1.0, so 0.4 remains; at 1.1 it is 0.1 into the second cycle and shows for another 0.4.
    const Case cases[] = {{0.0, true, 0.5}, {0.25, true, 0.25}, {0.6, false, 0.4}, {1.1, true, 0.4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since);
        const auto [shown, next] = insertion_blink(c.since);
        EXPECT_EQ(shown, c.shown);
        EXPECT_NEAR(next, c.next, 1e-9);
    }
}

TEST(EditScroll, HorizontalThumbIsAtLeast24Points) {
    model::Session s;
    s.edit.zoom.samples_per_px = 1.0;  // 1000 samples shown of 30 s
    const UiRect tl{100, 0, 1100, 500};
    // 1000 of 1,440,000 samples would make a thumb of about 0.7 points on a 1000-point track, too
    // small to grab, so it is widened to 24: from 100 to 124.
    const auto [x0, x1] = hscroll_thumb(s, tl, 0);
    EXPECT_EQ(x0, 100.0f);
    EXPECT_EQ(x1, 124.0f);
    s.edit.zoom.samples_per_px = 1e9;  // all of it
    EXPECT_EQ(hscroll_thumb(s, tl, 0).second, 1100.0f);
}

TEST(EditScroll, PremultipliedColoursBecomeStraight) {
    EXPECT_EQ(premultiply(255, 0.4f), 102);
    EXPECT_EQ(from_premultiplied(102, 0, 0, 102), IM_COL32(255, 0, 0, 102));
    // Each channel is divided by the alpha and rounded: 64 x 255 / 70 = 233.1, 55 x 255 / 70 =
    // 200.4 and 18 x 255 / 70 = 65.6, which becomes 66. With alpha 0 there is nothing to divide
    // by, and the result is fully transparent.
    EXPECT_EQ(from_premultiplied(64, 55, 18, 70), IM_COL32(233, 200, 66, 70));
    EXPECT_EQ(from_premultiplied(10, 10, 10, 0), 0u);
}

// ---- the report ----------------------------------------------------------------------------

TEST(EditReport, OrderNumbersAndNull) {
    EditLayout l;
    // 0.1 has no exact float value, so the report shows 0.10000000149011612 once the float is
    // widened to a double. Changing how numbers are converted would change the text below.
    l.timeline = {0.1f, 2.0f, 3.0f, 4.0f};
    // JSON has no infinity, so this corner has to come out as null.
    l.rows = {{7, {0, 1, 2, std::numeric_limits<float>::infinity()}}};
    l.scroll_y = 0.1f;
    l.content_h = 89.0f;
    l.last_scroll = -5;
    const Json j = l.to_json_value();
    // The whole text is compared, which pins the alphabetical key order, the ".0" on whole floats
    // and null for an unset last_follow_to.
    EXPECT_EQ(base::write_json(j, base::JsonStyle::Compact),
              R"({"content_h":89.0,"follow_hold":false,"last_follow_to":null,"last_scroll":-5,)"
              R"("rows":[[7,[0.0,1.0,2.0,null]]],"scroll_y":0.10000000149011612,)"
              R"("timeline":[0.10000000149011612,2.0,3.0,4.0]})");
    l.last_follow_to = 48000;
    EXPECT_EQ(l.to_json_value()["last_follow_to"], 48000);
}

// ---- ticks --------------------------------------------------------------------------------

TEST(RulerTicks, SamplesSteps) {
    EXPECT_EQ(samples_ruler_step(1.0), 100);
    // Labels need 90 points: at 0.5 samples a point that is 45 samples. No step of 50 exists, so
    // the answer is 100.
    EXPECT_EQ(samples_ruler_step(0.5), 100);
    EXPECT_EQ(samples_ruler_step(0.1), 10);
    EXPECT_EQ(samples_ruler_step(3.0), 1000);  // 270: 100, 200, then 1000
    // The step stops growing here, however far out the zoom is.
    EXPECT_EQ(samples_ruler_step(1e300), 20'000'000'000);
}

TEST(RulerTicks, StartBeforeZeroAndTheCap) {
    model::Session s;
    s.edit.zoom.samples_per_px = 1.0;
    const auto ticks = ruler_ticks(s, model::TimeFormat::Samples, -550, 1000);
    ASSERT_FALSE(ticks.empty());
    // The range starts at -550, but no tick is made before sample 0.
    EXPECT_EQ(ticks.front().at, 0);
    EXPECT_EQ(ticks.back().at, 1000);
    for (const auto format : {model::TimeFormat::Samples, model::TimeFormat::MinSecs, model::TimeFormat::BarsBeats}) {
        // At this zoom the step is 100 samples, so 2 to the power 40 samples would ask for about
        // eleven billion ticks. The cap keeps an absurd range from using up memory and time.
        const auto many = ruler_ticks(s, format, 0, std::int64_t{1} << 40);
        std::size_t majors = 0;
        for (const auto& t : many) majors += t.major;
        EXPECT_LE(majors, 401u);
    }
}

TEST(RulerTicks, MinSecsLabelsAndMinors) {
    model::Session s;  // 48 kHz
    s.edit.zoom.samples_per_px = 48000.0 * 60.0 / 100.0;  // a minute in 100 points
    const auto coarse = ruler_ticks(s, model::TimeFormat::MinSecs, 0, 48000 * 180);
    std::vector<std::string> labels;
    for (const auto& t : coarse)
        if (t.major) labels.push_back(ruler_tick_label(s, model::TimeFormat::MinSecs, t.at));
    // The range ends exactly on three minutes and that tick is included: the end counts as part of
    // the range.
    EXPECT_EQ(labels, (std::vector<std::string>{"0:00", "1:00", "2:00", "3:00"}));
    EXPECT_EQ(ruler_tick_label(s, model::TimeFormat::MinSecs, 48000 * 5), "0:05");
    // Minutes run on past 60; there is no hours field in this format.
    EXPECT_EQ(ruler_tick_label(s, model::TimeFormat::MinSecs, std::int64_t{48000} * 62 * 60), "62:00");
    // Fine zoom: 1 ms steps of 48 samples, a quarter of 12 samples is 12 points at 1 spp.
    s.edit.zoom.samples_per_px = 0.5;
    const auto fine = ruler_ticks(s, model::TimeFormat::MinSecs, 0, 480);
    ASSERT_GE(fine.size(), 4u);
    EXPECT_TRUE(fine[0].major);
    EXPECT_FALSE(fine[1].major);
    EXPECT_EQ(fine[1].at, 12);
    // The tick at 1 ms needs a finer label than minutes and seconds, or neighbouring ticks would
    // all read the same.
    EXPECT_NE(ruler_tick_label(s, model::TimeFormat::MinSecs, 48), "0:00");
    // Past the largest step a quarter of an hour is under 8 points: no minors.
    s.edit.zoom.samples_per_px = 1e9;
    for (const auto& t : ruler_ticks(s, model::TimeFormat::MinSecs, 0, std::int64_t{1} << 34)) EXPECT_TRUE(t.major);
}

TEST(RulerTicks, SevenEightMinorsAtBeatsTwoToSeven) {
    model::Session s;
    ASSERT_TRUE(s.tempo.set_meter_at(0, 7, 8).has_value());
    // 7/8 at 120 bpm: 7 eighths = 1.75 s = 84000 samples; 300 points a bar.
    s.edit.zoom.samples_per_px = 84000.0 / 300.0;
    // The range ends one sample before bar 2, whose major tick would otherwise be the eighth.
    const auto ticks = ruler_ticks(s, model::TimeFormat::BarsBeats, 0, 84000 - 1);
    ASSERT_EQ(ticks.size(), 7u);
    EXPECT_TRUE(ticks[0].major);
    for (std::size_t i = 1; i < 7; ++i) {
        EXPECT_FALSE(ticks[i].major);
        // An eighth at 120 bpm is a quarter of a second, 12000 samples, so the minors follow the
        // meter's lower number and not quarter notes.
        EXPECT_EQ(ticks[i].at, static_cast<std::int64_t>(i) * 12000);
    }
    EXPECT_EQ(ruler_tick_label(s, model::TimeFormat::BarsBeats, 84000), "2");
}

// ---- rulers ---------------------------------------------------------------------------------

TEST(Rulers, VisibleListAndHeights) {
    model::Session s;
    UiState ui;
    EXPECT_TRUE(visible_rulers(s, ui).empty());  // the block is off
    ui.qel_rulers = true;
    s.edit.rulers = {"markers", "min_secs"};
    // Both are left out: min_secs because it is the main counter, markers because the frame shows
    // them. Changing the main counter below brings min_secs back.
    EXPECT_TRUE(visible_rulers(s, ui).empty());
    // With no visible ruler the area is the bare 76 points, without the 4-point gap.
    EXPECT_EQ(ruler_area_height(visible_rulers(s, ui)), 76.0f);
    s.edit.main_counter = model::TimeFormat::Samples;
    EXPECT_EQ(visible_rulers(s, ui), std::vector<std::string>{"min_secs"});
    s.edit.rulers = {"tempo", "key", "tempo"};
    s.edit.flags = model::SharedSet<std::string>{"view.ruler.tempo_editor"};
    const auto names = visible_rulers(s, ui);
    // A repeated name is kept, but the editor follows only the first tempo ruler. The height below
    // is 80 + 3 x 17 + 56 = 187.
    EXPECT_EQ(names, (std::vector<std::string>{"tempo", "tempo_editor", "key", "tempo"}));
    EXPECT_EQ(ruler_area_height(names), 80.0f + 17 * 3 + 56);
    EXPECT_EQ(ruler_label("markers3"), "Markers 3");
    EXPECT_EQ(ruler_label("tempo_editor"), "");
}

TEST(Rulers, NearestTempoEventNeverTickZero) {
    model::Session s;
    ASSERT_TRUE(s.tempo.set_tempo_at(3840, 90.0).has_value());
    ASSERT_TRUE(s.tempo.set_tempo_at(7680, 100.0).has_value());
    s.edit.zoom.samples_per_px = 100.0;
    const EditMapping m = EditMapping::of(s, UiRect{0, 0, 1000, 100});
    EXPECT_EQ(nearest_tempo_event(s, m, 0.0f)->tick, 3840);  // tick 0 is nearer but never taken
    EXPECT_EQ(nearest_tempo_event(s, m, 10000.0f)->tick, 7680);
    // A session with no tempo change of its own has only the event at tick 0, which cannot be
    // picked, so there is nothing to return.
    model::Session plain;
    EXPECT_FALSE(nearest_tempo_event(plain, m, 0.0f).has_value());
}

// ---- the Universe ----------------------------------------------------------------------------

TEST(Universe, EmptyShortClipsMergingAndTheClamp) {
    model::Session s;
    // Ten seconds at 48 kHz. An empty session still has a length, so positions in the panel can be
    // scaled by it.
    EXPECT_EQ(universe_total(s), 480000);
    // Clicking anywhere in an empty session lands in the first ten seconds.
    EXPECT_LT(universe_scroll_to(s, 1.0f, 800.0f), 480000);
    const auto id = s.add_track(TrackKind::Audio, model::ChannelFormat::mono());
    s.track_mut(id)->color = {10, 20, 30};
    auto& clips = s.track_mut(id)->active()->clips;
    clips.push_back(model::Clip::make(1, "a", 0, 100000, model::MidiContent{}));
    clips.push_back(model::Clip::make(2, "b", 100000, 100000, model::MidiContent{}));  // touches a: merged
    clips.push_back(model::Clip::make(3, "c", 400000, 1, model::MidiContent{}));        // one point
    UniverseState u;
    // The 5 is the revision and 680 the panel width; together they decide whether the blocks are
    // built again.
    build_universe_blocks(u, s, 5, 680.0f);
    ASSERT_EQ(u.blocks.size(), 2u);
    EXPECT_EQ(u.blocks[0].x0, 0.0f);
    // The total is the end of the last clip plus ten seconds: 400001 + 480000 = 880001. The merged
    // block ends at about 154.5 of 680 points.
    EXPECT_FLOAT_EQ(u.blocks[0].x1, 200000.0f / 880001.0f * 680.0f);
    // One sample would be less than a thousandth of a point wide, so the block is widened to a
    // whole point to stay visible.
    EXPECT_FLOAT_EQ(u.blocks[1].x1 - u.blocks[1].x0, 1.0f);
    EXPECT_EQ(u.blocks[0].colour, rgb(10, 20, 30));
    // Same revision and width: kept as built.
    u.blocks.clear();
    build_universe_blocks(u, s, 5, 680.0f);
    EXPECT_TRUE(u.blocks.empty());
    // Zoomed out past the session: the view box is the whole panel, a click scrolls to 0.
    s.edit.zoom.samples_per_px = 1e6;
    EXPECT_EQ(universe_scroll_to(s, 0.7f, 800.0f), 0);
}

// ---- whole frames ------------------------------------------------------------------------------

TEST(EditBody, EmptySessionClickSelectsNone) {
    BodyRig rig;
    auto s = std::make_shared<const model::Session>();
    RecordingSink sink(s);
    // ImGui decides what the pointer is over from windows it already knows, so the window is drawn
    // before the mouse arrives.
    for (int i = 0; i < 2; ++i) rig.frame(s, sink);
    rig.gui.mouse_at(600.0f, 400.0f);
    rig.frame(s, sink);
    // Press and release each get a frame of their own, since ImGui recognises a click by the
    // change from one frame to the next.
    rig.gui.mouse_down(true);
    rig.frame(s, sink);
    rig.gui.mouse_down(false);
    rig.frame(s, sink);
    EXPECT_EQ(sink.named("edit.select_none").size(), 1u);
    EXPECT_TRUE(rig.layout.rows.empty());
    // Tracks begin after the 276-point headers and the 76 points at the top. 12 points stay free
    // on the right, where the vertical thumb is, and 14 at the bottom.
    EXPECT_EQ(rig.layout.timeline, (UiRect{276.0f, 76.0f, 1188.0f, 786.0f}));
}

TEST(EditBody, RowsOnePointApartAndTheWheel) {
    BodyRig rig;
    auto s = std::make_shared<const model::Session>(tracks_session(30));
    RecordingSink sink(s);
    rig.frame(s, sink);
    ASSERT_EQ(rig.layout.rows.size(), 30u);
    for (std::size_t i = 1; i < 30; ++i) EXPECT_EQ(rig.layout.rows[i].rect.y0, rig.layout.rows[i - 1].rect.y1 + 1.0f);
    // The one-point gap is counted after the last row too: 30 x (46 + 1) = 1410.
    EXPECT_EQ(rig.layout.content_h, 30.0f * 47.0f);
    // A vertical wheel over the timeline moves scroll_y and sends nothing.
    rig.gui.mouse_at(600.0f, 400.0f);
    rig.input.scroll_dy = -10000.0f;
    rig.frame(s, sink);
    // The view is 786 - 76 = 710 points high, so the huge wheel step stops at 1410 - 710 + 40 =
    // 740.
    EXPECT_EQ(rig.layout.scroll_y, max_scroll_y(1410.0f, 710.0f));
    EXPECT_TRUE(sink.sent.empty());
    // Over the headers a zoom sends nothing; at the timeline's left edge "x" is 0.
    rig.input.scroll_dy = 0.0f;
    rig.input.zoom_delta = 2.0f;
    rig.gui.mouse_at(100.0f, 400.0f);
    rig.frame(s, sink);
    EXPECT_TRUE(sink.named("view.zoom_by").empty());
    rig.gui.mouse_at(276.0f, 400.0f);
    rig.frame(s, sink);
    const auto zoom = sink.named("view.zoom_by");
    ASSERT_EQ(zoom.size(), 1u);
    // The position sent is relative to the timeline and not to the window, and the left edge
    // itself already belongs to the timeline.
    EXPECT_EQ(zoom[0].args["x"], 0.0);
    EXPECT_EQ(zoom[0].args["factor"], 2.0);
}

TEST(EditBody, BlinkRestartsOnAChangeWithTheInjectedClock) {
    BodyRig rig;
    model::Session base = tracks_session(2);
    base.edit.selected_tracks = {base.tracks[0].id};
    auto s = std::make_shared<const model::Session>(base);
    RecordingSink sink(s);
    // The clock comes from the frame input, so the blink can be checked exactly without waiting.
    rig.input.time = 10.0;
    rig.frame(s, sink);
    ASSERT_TRUE(rig.layout.repaint_after.has_value());
    EXPECT_NEAR(*rig.layout.repaint_after, 0.5, 1e-9);
    rig.input.time = 10.7;  // hidden now, next change in 0.3 s
    rig.frame(s, sink);
    EXPECT_NEAR(*rig.layout.repaint_after, 0.3, 1e-9);
    base.edit.selection = {100, 100};  // moved: visible again at once
    auto moved = std::make_shared<const model::Session>(base);
    // The time is still 10.7, so only the changed selection can have restarted the blink.
    rig.frame(moved, sink);
    EXPECT_NEAR(*rig.layout.repaint_after, 0.5, 1e-9);
}


// Rulers Bars|Beats, Tempo, the tempo editor and Key from y 79, 17 points
// each but the editor's 56: a click locates, a double click adds "G major"
// or opens the tempo dialog, Alt on the editor never removes tick 0.
TEST(EditBody, RulerGestures) {
    BodyRig rig;
    rig.ui.qel_rulers = true;
    model::Session base;
    base.edit.rulers = {"bars_beats", "tempo", "key"};
    base.edit.flags = model::SharedSet<std::string>{"view.ruler.tempo_editor"};
    base.edit.zoom.samples_per_px = 100.0;
    auto s = std::make_shared<const model::Session>(base);
    RecordingSink sink(s);
    // Moves the pointer in a frame of its own, then gives each press and release a frame. The idle
    // frames at the end keep two calls in a row from being taken as one double click.
    const auto click = [&](float x, float y, int times) {
        rig.gui.mouse_at(x, y);
        rig.frame(s, sink);
        for (int i = 0; i < times; ++i) {
            rig.gui.mouse_down(true);
            rig.frame(s, sink);
            rig.gui.mouse_down(false);
            rig.frame(s, sink);
        }
        for (int i = 0; i < 30; ++i) rig.frame(s, sink);  // past the double-click time
    };
    rig.frame(s, sink);
    EXPECT_EQ(rig.layout.timeline.y0, 76.0f + 4.0f + 17 * 3 + 56);
    // From y 79 the rulers take 79 to 96 for bars, 96 to 113 for tempo, 113 to 169 for the editor
    // and 169 to 186 for key. The heights clicked below, 87, 177, 104 and 140, each fall inside
    // one of them.
    click(376.0f, 87.0f, 1);
    const auto locate = sink.named("transport.locate");
    ASSERT_FALSE(locate.empty());
    // 376 is 100 points right of the timeline's edge at 276, and at 100 samples a point that is
    // sample 10000.
    EXPECT_EQ(locate.front().args["at"], 10000);
    click(376.0f, 177.0f, 2);
    const auto key = sink.named("event.add_key_change");
    ASSERT_EQ(key.size(), 1u);
    EXPECT_EQ(key[0].args["key"], "G major");
    click(376.0f, 104.0f, 2);
    ASSERT_EQ(sink.dialogs.size(), 1u);
    EXPECT_EQ(sink.dialogs[0].name, "tempo_change");
    EXPECT_EQ(sink.dialogs[0].args["bpm"], 120.0);
    ImGui::GetIO().KeyAlt = true;
    click(280.0f, 140.0f, 1);
    // The flag stays set in ImGui's input state until it is cleared, and the last click has to
    // come without it.
    ImGui::GetIO().KeyAlt = false;
    EXPECT_TRUE(sink.named("event.tempo_remove").empty());
    EXPECT_TRUE(sink.named("event.tempo").empty());
    // Without Alt the same click sets a tempo at the pointer's height.
    click(280.0f, 140.0f, 1);
    EXPECT_EQ(sink.named("event.tempo").size(), 1u);
}

TEST(EditBody, VerticalThumbDragScalesByTheContent) {
    BodyRig rig;
    auto s = std::make_shared<const model::Session>(tracks_session(300));
    RecordingSink sink(s);
    rig.frame(s, sink);
    rig.frame(s, sink);
    // 710 points of 300 x 47: a thumb of 35 points; drag it by 10 points.
    const UiRect tl = rig.layout.timeline;
    rig.gui.mouse_at(tl.x1 + 6.0f, tl.y0 + 5.0f);
    rig.frame(s, sink);
    rig.gui.mouse_down(true);
    rig.frame(s, sink);
    rig.gui.mouse_at(tl.x1 + 6.0f, tl.y0 + 15.0f);
    rig.frame(s, sink);
    rig.gui.mouse_down(false);
    rig.frame(s, sink);
    // The thumb moves over 710 points for 14100 points of content, so 10 points of drag scroll by
    // about 198.6.
    EXPECT_NEAR(rig.layout.scroll_y, 10.0f * 300.0f * 47.0f / 710.0f, 0.01f);
    EXPECT_TRUE(sink.sent.empty());
}


// The white outlines a frame with the gesture draws: their left, right and top.
std::array<float, 3> white_box(BodyRig& rig, const std::shared_ptr<const model::Session>& s, RecordingSink& sink,
                               const EditGesture& g) {
    // Starting values that any vertex replaces. If nothing white is drawn, lo stays at 1e9, which
    // the caller can test for.
    float lo = 1e9f, hi = -1e9f, top = 1e9f;
    // The frame is opened by hand instead of through rig.frame(), because it needs a gesture set
    // and the draw data afterwards.
    rig.gui.new_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 800));
    ImGui::Begin("edit", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    FrameContext frame{s, rig.ui, rig.input, sink};
    frame.revision = 3;
    frame.gesture = &g;
    frame.playing = true;  // no cursor lines
    // Has to come before drawing: it passes the frame's gesture on to the window state that
    // draw_edit_window works from.
    take_frame_gesture(frame, rig.state);
    draw_edit_window(frame, rig.state, sink, UiRect{0, 0, 1200, 800});
    ImGui::End();
    const ImDrawData* data = rig.gui.end_frame();
    // Only fully opaque white counts. The soft edge ImGui adds to lines is transparent and falls
    // out, but any other pure white drawing would widen the box.
    for (int i = 0; i < data->CmdListsCount; ++i)
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
            if (v.col == IM_COL32(255, 255, 255, 255)) {
                lo = std::min(lo, v.pos.x);
                hi = std::max(hi, v.pos.x);
                top = std::min(top, v.pos.y);
            }
    return std::array<float, 3>{lo, hi, top};
}

// A clip move in progress: a white outline on the target row at the moved
// position; a gesture naming a clip no track holds draws nothing.
TEST(EditBody, MoveOverlayOnTheTargetRow) {
    BodyRig rig;
    model::Session base = tracks_session(2);
    base.edit.zoom.samples_per_px = 100.0;
    const std::uint64_t first = base.tracks[0].id, second = base.tracks[1].id;
    base.track_mut(first)->active()->clips.push_back(model::Clip::make(50, "a", 0, 10000, model::MidiContent{}));
    auto s = std::make_shared<const model::Session>(base);
    RecordingSink sink(s);
    rig.frame(s, sink);
    const float x0 = rig.layout.timeline.x0;
    const auto box = white_box(rig, s, sink, gesture::MoveClips{{50}, 0, 5000, first, second, false});
    // The clip covers 0 to 10000 and starts at 5000 after the move, so at 100 samples a point it
    // spans 50 to 150 points.
    EXPECT_NEAR(box[0], x0 + 50.0f, 1.5f);
    EXPECT_NEAR(box[1], x0 + 150.0f, 1.5f);
    EXPECT_NEAR(box[2], rig.layout.rows[1].rect.y0 + 1.0f, 1.5f);
    // Clip 999 does not exist, so no vertex is white and the left edge keeps its starting value of
    // 1e9.
    EXPECT_GT(white_box(rig, s, sink, gesture::MoveClips{{999}, 0, 5000, first, second, false})[0], 1e8f);
}

// A MIDI clip on a tick track dragged from 120 bpm into 60 bpm is drawn at
// the length the move gives it there: twice as long, as its copy is.
TEST(EditBody, MoveOverlayDrawsAMidiClipAsLongAsItLands) {
    BodyRig rig;
    model::Session base = tracks_session(1);
    // Tick 7680 is 4 s in at 120 bpm, sample 192000, which is just where the clip is dropped
    // below.
    ASSERT_TRUE(base.tempo.set_tempo_at(7680, 60.0));
    base.edit.zoom.samples_per_px = 1000.0;
    const std::uint64_t keys = base.tracks[0].id;
    base.track_mut(keys)->kind = TrackKind::Instrument;
    // On a tick track a clip keeps its length in beats, so its length in samples depends on the
    // tempo where it lies.
    base.track_mut(keys)->ticks_timebase = true;
    // A bar at 120 bpm (2 s); from 4 s a bar lasts 4 s.
    base.track_mut(keys)->active()->clips.push_back(model::Clip::make(50, "a", 0, 96000, model::MidiContent{}));
    auto s = std::make_shared<const model::Session>(base);
    RecordingSink sink(s);
    rig.frame(s, sink);
    const float x0 = rig.layout.timeline.x0;
    for (const bool copy : {false, true}) {
        const auto box = white_box(rig, s, sink, gesture::MoveClips{{50}, 10, 192000, keys, keys, copy});
        EXPECT_NEAR(box[0], x0 + 192.0f, 1.5f) << copy;
        // Four beats at 60 bpm last 4 s, 192000 samples, so the outline runs from 192 to 384
        // points. Drawn at its old length it would end at 288.
        EXPECT_NEAR(box[1], x0 + 384.0f, 1.5f) << copy;
    }
}

}  // namespace
}  // namespace wavelark::desktop_ui::test
