// The Edit window's track rows: measures and rules as tables, then the
// painters' draw lists in headless frames.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "imgui_headless.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/edit_rows.hpp"
#include "wavelark/desktop_ui/edit_window.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui::test {
namespace {

using model::TrackHeight;
using model::TrackKind;

// One command a painter issued. Calls through run leave key empty, so a test can tell a plain
// command from a merged one by looking at key.
struct Sent {
    std::string name;
    Json args;
    std::string key;
};

// Stands in for both the command side and the facts side of the window. Commands are only
// recorded, never applied: session_ stays the snapshot given at construction, so whatever a
// painter sends, the next frame still draws the old state.
class RowSink final : public CommandSink, public AppFacts {
public:
    explicit RowSink(engine::SessionSnapshot s) : session_(std::move(s)) {}
    UiResult run(std::string_view name, Json args) override {
        sent.push_back({std::string(name), std::move(args), {}});
        return Json::object();
    }
    UiResult run_merged(std::string_view name, Json args, std::string_view key) override {
        sent.push_back({std::string(name), std::move(args), std::string(key)});
        return Json::object();
    }
    void end_gesture() override {}
    void report(std::string) override {}
    engine::SessionSnapshot session() const override { return session_; }
    std::vector<Sent> sent;

private:
    engine::SessionSnapshot session_;
};

// Start and length are in samples. The default source 1 is the id under which RowSession::source
// stores its audio, so a clip made here finds its waveform without further setup.
model::Clip audio_clip(std::uint64_t id, std::int64_t start, std::int64_t length, std::uint64_t source = 1) {
    return model::Clip::make(id, "clip", start, length, model::AudioContent{source, 0});
}

// One track, zoom 100 samples a point from 0, with a 48000-sample tone source
// whose peaks are a constant ±amplitude per channel.
struct RowSession {
    model::Session s;
    std::uint64_t track = 0;
    // The zoom is fixed and the flags emptied so that each test begins from known view settings
    // and turns on only what it checks. At 100 samples a point, 48000 samples span 480 points.
    explicit RowSession(model::ChannelFormat format = model::ChannelFormat::stereo()) {
        track = s.add_track(TrackKind::Audio, format);
        s.edit.zoom.samples_per_px = 100.0;
        s.edit.zoom.scroll = 0;
        s.edit.flags.clear();
    }
    // Looks the track up anew on each call, so there is no stored pointer to go stale when the
    // session's tracks change.
    model::Track& t() { return *s.track_mut(track); }
    // Goes to the active playlist, which is the main lane. Clips for a take lane must be pushed to
    // that playlist directly.
    void add(model::Clip c) { t().active()->clips.push_back(std::move(c)); }
    // Makes one channel per amplitude, each alternating +a, -a from sample to sample. Any stretch
    // of two samples or more therefore has the extremes -a and +a, which lets the waveform tests
    // work out heights by hand.
    void source(std::vector<float> amplitudes, std::size_t frames = 48000) {
        auto audio = std::make_shared<model::SourceAudio>();
        for (float a : amplitudes) {
            std::vector<float> ch(frames);
            for (std::size_t i = 0; i < frames; ++i) ch[i] = (i % 2 == 0) ? a : -a;
            audio->channels.push_back(std::move(ch));
        }
        // Must follow the loop above: the peaks are computed from the finished channels.
        audio->peaks = model::build_channel_peaks(audio->channels);
        // Replaces an earlier source 1, so a test may call source again to change the amplitude,
        // as the waveform zoom check does.
        s.audio_map.insert_or_assign(std::uint64_t{1}, std::shared_ptr<const model::SourceAudio>(audio));
    }
};

// Sample 0 sits at x = 400 when scroll is 0, so with the usual zoom x = 400 + sample / 100. Sample
// 10000 is at 500 and sample 48000 at 880; the positions expected below all come from this.
const UiRect timeline{400.0f, 100.0f, 1400.0f, 900.0f};

// Gives both rectangles of the content area the same bounds, so nothing is cut off by a narrower
// visible part.
ContentArea area(float x0, float top, float x1, float y1) { return {UiRect{x0, top, x1, y1}, UiRect{x0, top, x1, y1}}; }

// Vertices of one colour in what a frame drew.
std::vector<ImVec2> vertices_of(ImDrawData* data, PackedColor colour) {
    // The match is on the whole packed colour, alpha included. The fully transparent outer
    // vertices ImGui adds to soften edges do not match, so the positions belong to the solid part
    // of a shape. They come out in draw order.
    std::vector<ImVec2> out;
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == colour) out.push_back(v.pos);
    return out;
}

// One ImGui context lives as long as the rig, so hover, press and focus carry over from one paint
// to the next. The click and typing tests depend on that and must keep using the same rig.
struct PaintRig {
    ImGuiHeadless gui{1600.0f, 1000.0f};
    template <class F>
    ImDrawData* paint(F&& body) {
        // The draw data belongs to ImGui and holds only until the next frame begins, so read its
        // vertices before painting again.
        return gui.frame([&] {
            // Position and size have to be set before Begin to apply to this window. With the
            // window at 0,0 and larger than any row, the coordinates in the tests are screen
            // coordinates, for drawing and mouse alike.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 1000));
            // Without a title bar or borders to take up room, and with NoMove, a press on an empty
            // spot cannot drag the window and shift what the next frame draws.
            ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            body(ImGui::GetWindowDrawList());
            ImGui::End();
        });
    }
};

// ---- measures and rules -------------------------------------------------------------

TEST(EditTrackRow, MainLaneHeights) {
    struct Case {
        TrackKind kind;
        TrackHeight height;
        std::string mode;
        float h;
    };
    // The mode matters only at some heights and kinds: "io" lifts a Medium audio row from 88 to
    // 109, but leaves Small at 46 and an aux row at 88. Fit gives the same 88 and 109 as Medium
    // here.
    const Case cases[] = {
        {TrackKind::Audio, TrackHeight::Medium, "io", 109.0f},   {TrackKind::Audio, TrackHeight::Medium, "sends", 88.0f},
        {TrackKind::Audio, TrackHeight::Small, "io", 46.0f},     {TrackKind::Audio, TrackHeight::Small, "sends", 46.0f},
        {TrackKind::Midi, TrackHeight::Fit, "eq", 88.0f},        {TrackKind::Instrument, TrackHeight::Fit, "io", 109.0f},
        {TrackKind::Aux, TrackHeight::Medium, "io", 88.0f},      {TrackKind::Audio, TrackHeight::Large, "io", 132.0f},
        {TrackKind::Audio, TrackHeight::Micro, "io", 16.0f},
    };
    for (const Case& c : cases) {
        model::Track t = model::Track::make(1, "t", c.kind, model::ChannelFormat::mono(), {});
        t.height = c.height;
        EXPECT_EQ(main_lane_height(t, c.mode), c.h) << c.mode;
    }
}

TEST(EditTrackRow, AutomationLaneOnlyForTracksThatPlayOrMix) {
    UiState ui;
    // Every track in the loop has id 1 and so has a lane entry; the kind alone decides the result.
    // The last check turns this round: an audio track with id 2 has no entry and reserves nothing.
    ui.qel_lanes = {{1, "volume"}};
    for (const auto& [kind, want] : {std::pair{TrackKind::Audio, 96.0f}, std::pair{TrackKind::Folder, 0.0f},
                                     std::pair{TrackKind::Video, 0.0f}}) {
        const model::Track t = model::Track::make(1, "t", kind, model::ChannelFormat::mono(), {});
        EXPECT_EQ(automation_lane_reserve(t, ui), want);
    }
    EXPECT_EQ(automation_lane_reserve(model::Track::make(2, "t", TrackKind::Audio, model::ChannelFormat::mono(), {}), ui),
              0.0f);
}

TEST(EditTrackRow, SelectionRuleAndTakeRanges) {
    model::EditState e;
    e.selection = {1000, 5000};
    // The first clip fills the selection exactly, 1000 to 5000, so both edges count as inside. The
    // second runs from 900 to 1100 and crosses the selection's start.
    const model::Clip inside = audio_clip(1, 1000, 4000), across = audio_clip(2, 900, 200);
    EXPECT_TRUE(clip_drawn_selected(e, inside, true));
    EXPECT_FALSE(clip_drawn_selected(e, inside, false));
    // Partial overlap is not enough for the range rule; the clip must lie wholly within the
    // selection.
    EXPECT_FALSE(clip_drawn_selected(e, across, true));
    // Naming the clip by id selects it whatever its range, and even with the last argument false,
    // which switches off only the range rule.
    e.selected_clips = {2};
    EXPECT_TRUE(clip_drawn_selected(e, across, false));

    model::Playlist take;
    take.clips.push_back(audio_clip(3, 10000, 2000));
    using R = std::optional<std::pair<std::int64_t, std::int64_t>>;
    // Sample 3000 is inside the selection and hits no clip of the take, so the whole selection is
    // the range to promote.
    EXPECT_EQ(take_promote_range(e, take, 3000), (R{{1000, 5000}}));    // the selection, no take clip there
    EXPECT_EQ(take_promote_range(e, take, 10500), (R{{10000, 12000}}));  // the clicked clip
    EXPECT_EQ(take_promote_range(e, take, 7000), R{});                   // nothing
    // Ranges are half open: 5000 is the first sample after the selection, and no take clip covers
    // it either.
    EXPECT_EQ(take_promote_range(e, take, 5000), R{});                   // the selection's end is outside
}

TEST(EditTrackRow, VisibleSpanSaturates) {
    model::ZoomState z;
    z.samples_per_px = 100.0;
    z.scroll = -500;
    // Ten points at 100 samples each reach from -500 to 500; the part before sample 0 is cut off,
    // leaving 0 to 500.
    EXPECT_EQ(visible_span(z, 10.0f), (std::pair<std::int64_t, std::int64_t>{0, 500}));
    // A zoom that is not a number must not reach the conversion to an integer, where the result
    // would be undefined. The span collapses to an empty one at the scroll position instead.
    z.samples_per_px = std::nan("");
    z.scroll = 7;
    EXPECT_EQ(visible_span(z, 10.0f), (std::pair<std::int64_t, std::int64_t>{7, 7}));
}

// ---- header cells ------------------------------------------------------------------

TEST(EditHeaderCells, RoutingLabels) {
    model::Session s;
    s.busses.push_back({9, "Verb", model::ChannelFormat::stereo()});
    EXPECT_EQ(routing_label(s, model::Route::none()), "none");
    EXPECT_EQ(routing_label(s, model::Route::main()), "Out 1-2");
    EXPECT_EQ(routing_label(s, model::Route::bus(9)), "Verb");
    // Bus 8 is not in the session, as when a route outlives its bus; the label falls back to a
    // plain word.
    EXPECT_EQ(routing_label(s, model::Route::bus(8)), "bus");
    EXPECT_EQ(routing_label(s, model::Route::hardware("In 3")), "In 3");
}

TEST(EditHeaderCells, InsertsSendsAndIo) {
    model::Session s;
    s.busses.push_back({9, "Verb", model::ChannelFormat::stereo()});
    model::Track t = model::Track::make(1, "t", TrackKind::Audio, model::ChannelFormat::stereo(), {});
    t.mixer.inserts[0] = model::Insert::make("clap:com.example.synth");
    t.mixer.inserts[1] = model::Insert::make("gain");
    auto send = model::SendSlot::make(model::Route::bus(9));
    send.level_db = -6.4f;
    t.mixer.sends[0] = send;
    // The same send object is changed and stored again. Slot 0 keeps its own copy at -6.4, which
    // the two different labels below confirm.
    send.level_db = -120.0f;
    t.mixer.sends[2] = send;
    const auto inserts = header_cell_texts(s, t, "inserts_ae", 5);
    // Fatal, because the lines after it index into the vector. The list has one entry per
    // requested line, with empty text for an empty slot, so positions match slot numbers.
    ASSERT_EQ(inserts.size(), 5u);
    EXPECT_EQ(inserts[0], "");  // hosted: no name without its host
    EXPECT_FALSE(inserts[1].empty());
    EXPECT_EQ(inserts[2], "");
    const auto sends = header_cell_texts(s, t, "sends_ae", 5);
    EXPECT_EQ(sends[0], "Verb -7");  // floored
    // The shown level stops at -99, so -120 dB takes no more than two digits.
    EXPECT_EQ(sends[2], "Verb -99");
    EXPECT_EQ(header_cell_texts(s, t, "sends_fj", 2), (std::vector<std::string>{"", ""}));
    // The last argument limits the lines: with room for one, only the input is listed and the
    // output is dropped.
    EXPECT_EQ(header_cell_texts(s, t, "io", 1), (std::vector<std::string>{"in: none"}));
    EXPECT_EQ(header_cell_texts(s, t, "io", 2), (std::vector<std::string>{"in: none", "out: Out 1-2"}));
}

TEST(EditHeaderCells, ColumnsAndFiveLinesAtEightyEight) {
    RowSession r;
    r.s.edit.flags.insert("edit_view.all");
    r.s.edit.flags.insert("edit_view.io");
    EXPECT_EQ(shown_header_columns(r.s.edit),
              (std::vector<std::string_view>{"io", "inserts_ae", "inserts_fj", "sends_ae", "sends_fj", "comments"}));
    // From here only one column is on, so the chips found in the frame all belong to the inserts.
    r.s.edit.flags.clear();
    r.s.edit.flags.insert("edit_view.inserts_ae");
    // The snapshot is a copy of the session, so flags have to be set before it is made; later
    // changes to r.s would not show.
    engine::SessionSnapshot snap = std::make_shared<const model::Session>(r.s);
    RowSink sink(snap);
    UiState ui;
    FrameInput input;
    PaintRig rig;
    const PackedColor chip = rgb(29, 29, 29);
    // Row heights paired with the lines that fit: all five at 88, two at 46, one at 16.
    for (const auto& [h, lines] : {std::pair{88.0f, 5}, std::pair{46.0f, 2}, std::pair{16.0f, 1}}) {
        ImDrawData* data = rig.paint([&](ImDrawList*) {
            FrameContext frame{snap, ui, input, sink};
            draw_header_cells(frame, sink, *snap->track_by_id(r.track), UiRect{0, 100, 1400, 100 + h});
        });
        // A chip is one filled rounded box: count its distinct top edges.
        std::vector<float> tops;
        // Collects every distinct vertex height of the chip colour within the row, rounded so that
        // nearly equal values merge. Corners and bottom edges get in as well; the next loop sorts
        // them out.
        for (const ImVec2& v : vertices_of(data, chip))
            if (std::find(tops.begin(), tops.end(), std::round(v.y)) == tops.end() && v.y < 100 + h) tops.push_back(std::round(v.y));
        std::vector<int> chips;
        for (int k = 0; k < 5; ++k) {
            // Line k begins 3 points below the row's top and 15 points per line further down: 103,
            // 118, 133, 148, 163. Only heights within 1.5 of one of these count as a chip.
            const float want = 103.0f + 15.0f * static_cast<float>(k);
            if (std::find_if(tops.begin(), tops.end(), [&](float y) { return std::abs(y - want) < 1.5f; }) != tops.end())
                chips.push_back(k);
        }
        EXPECT_EQ(static_cast<int>(chips.size()), lines) << h;
    }
}

TEST(EditHeaderCells, TypingIsOneMergedStep) {
    RowSession r;
    r.s.edit.flags.insert("edit_view.comments");
    engine::SessionSnapshot snap = std::make_shared<const model::Session>(r.s);
    RowSink sink(snap);
    UiState ui;
    FrameInput input;
    PaintRig rig;
    const auto body = [&](ImDrawList*) {
        FrameContext frame{snap, ui, input, sink};
        draw_header_cells(frame, sink, *snap->track_by_id(r.track), UiRect{0, 100, 1400, 188});
    };
    // The point lies in the comments cell. One frame passes with the mouse still, one with the
    // button down and one after release, since ImGui needs to see each state in a frame before the
    // text field takes focus.
    rig.gui.mouse_at(330, 130);
    rig.paint(body);
    rig.gui.mouse_down(true);
    rig.paint(body);
    rig.gui.mouse_down(false);
    rig.paint(body);
    for (char c : std::string("ab")) {
        // One character per frame, so each letter is a separate edit and can send its own command.
        ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
        rig.paint(body);
    }
    // Needed before the loop, which would pass without checking anything on an empty list, and
    // before front() below.
    ASSERT_FALSE(sink.sent.empty());
    for (const Sent& s : sink.sent) {
        EXPECT_EQ(s.name, "track.comments");
        // The key names the track and is the same for every letter; that shared key is what lets
        // the edits be merged into one step.
        EXPECT_EQ(s.key, "comments:" + std::to_string(r.track));
    }
    EXPECT_EQ(sink.sent.front().args["track"], r.track);
}

// ---- automation -------------------------------------------------------------------------

// y of a value in a lane 100..200: 196 at lo, 104 at hi.
float lane_y(float v, float lo, float hi) { return 196.0f - (std::clamp(v, lo, hi) - lo) / (hi - lo) * 92.0f; }

TEST(EditAutomation, VolumeFlatMuteStepBottomAndHostedRange) {
    RowSession r;
    model::Track& t = r.t();
    t.automation_lane_mut(model::AutoParam::volume()).points = {{48000, -6.0f}};
    t.automation_lane_mut(model::AutoParam::mute()).points = {{0, 1.0f}, {48000, 0.0f}};
    t.mixer.inserts[0] = model::Insert::make("clap:com.example.synth");
    // A reference, not a copy: the points changed further down are seen by the next paint through
    // ys.
    const model::Session& s = r.s;
    const UiRect lane{400, 100, 1400, 200};
    const PackedColor c = rgb(240, 240, 240);
    PaintRig rig;
    const auto ys = [&](const model::AutoParam& p) {
        std::vector<float> out;
        ImDrawData* data = rig.paint([&](ImDrawList* dl) { paint_automation_lane(dl, s, s.tracks[0], p, 400.0f, lane, c, false); });
        for (const ImVec2& v : vertices_of(data, c)) out.push_back(v.y);
        // The scale runs from -60 to 12, so -6 dB lies at 196 - 54 / 72 * 92 = 127. The tolerance
        // of 4 leaves room for the line's thickness and the marker's ring. A single point also
        // holds its value on both sides, so no vertex strays.
        return out;
    };
    // -6 dB: every vertex of the line and the marker's ring near y(-6).
    for (float y : ys(model::AutoParam::volume())) EXPECT_NEAR(y, lane_y(-6.0f, -60.0f, 12.0f), 4.0f);
    // Mute: a vertical step at x(48000) = 880.
    {
        ImDrawData* data = rig.paint([&](ImDrawList* dl) {
            paint_automation_lane(dl, s, s.tracks[0], model::AutoParam::mute(), 400.0f, lane, c, false);
        });
        // The value must stay at the top (104) until the step and be at the bottom (196) after it.
        // Any vertex below 110 between x 500 and 870 would mean the line slopes down instead of
        // stepping. The 10 points left out on each side of 880 keep the step and its marker out of
        // the checks.
        bool high_before = false, low_after = false, ramp = false;
        for (const ImVec2& v : vertices_of(data, c)) {
            if (v.x < 870 && std::abs(v.y - 104.0f) < 1.5f) high_before = true;
            if (v.x > 890 && std::abs(v.y - 196.0f) < 1.5f) low_after = true;
            if (v.x > 500 && v.x < 870 && v.y > 110.0f) ramp = true;
        }
        EXPECT_TRUE(high_before);
        EXPECT_TRUE(low_after);
        EXPECT_FALSE(ramp);
    }
    // -80 dB lies at the bottom of the scale.
    r.t().automation_lane_mut(model::AutoParam::volume()).points = {{48000, -80.0f}};
    // The value is clamped to the scale's low end, -60, and so stays inside the lane rather than
    // running out below it.
    for (float y : ys(model::AutoParam::volume())) EXPECT_NEAR(y, 196.0f, 4.0f);
    // A hosted plug-in's parameter scales 0..1; without points it is drawn at 0.
    const AutomationScale hosted = automation_scale(r.s.tracks[0], model::AutoParam::plugin(0, "cutoff"));
    EXPECT_EQ(hosted.lo, 0.0f);
    EXPECT_EQ(hosted.hi, 1.0f);
    // The tolerance is tighter than above because no point means no marker, just the line.
    for (float y : ys(model::AutoParam::plugin(0, "cutoff"))) EXPECT_NEAR(y, 196.0f, 1.0f);
}

// ---- clips ------------------------------------------------------------------------------

TEST(EditClips, Palettes) {
    // Splits a packed colour into its four bytes, lowest first, for the message of a failed check.
    const auto col = [](PackedColor c) {
        return std::array<int, 4>{int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), int(c >> 24)};
    };
    const ClipPalette sel = clip_palette(model::Rgb{100, 200, 50}, true, false);
    // The body is the clip's colour at 42 percent (100 gives 42, 200 gives 84, 50 gives 21). The
    // content colour lies a quarter of the way to white: 100 + 155 / 4 rounds to 139.
    EXPECT_EQ(sel.body, rgb(42, 84, 21));
    EXPECT_EQ(sel.content, rgb(139, 214, 101));
    // The last argument wins over the other two: both the clip's own colour and the selected state
    // are ignored.
    EXPECT_EQ(clip_palette(model::Rgb{100, 200, 50}, true, true), clip_palette(std::nullopt, false, true));
    EXPECT_EQ(clip_palette(std::nullopt, false, true).body, rgb(44, 44, 44));
    EXPECT_EQ(clip_palette(std::nullopt, true, false).body, rgb(17, 87, 64));
    model::EditState e;
    e.flags.clear();
    e.flags.insert("view.clip.transparency");
    const model::Clip clip = audio_clip(1, 0, 100);
    // Premultiplied (14, 26, 23, 140).
    const ClipPalette t = drawn_clip_palette(e, clip, false, false);
    EXPECT_EQ(t.body, from_premultiplied(14, 26, 23, 140)) << col(t.body)[0];
    e.flags.clear();
    const ClipPalette a = drawn_clip_palette(e, clip, false, true);
    EXPECT_EQ(a.body, rgb(28, 39, 36));
    EXPECT_EQ(a.content, rgb(80, 80, 80));
}

// One channel's quads over a content area 400..500 x 100..200.
std::vector<std::vector<WaveQuad>> quads(RowSession& r, const model::Clip& c) {
    // The source has to be registered first, since at throws when id 1 is absent.
    return waveform_quads(r.s, r.s.tracks[0], c, *r.s.audio_map.at(1), area(400, 100, 500, 200), timeline);
}

TEST(EditWaveform, StereoOnMonoRectifiedOutlinesAndZoom) {
    RowSession mono(model::ChannelFormat::mono());
    mono.source({0.5f, 0.25f});
    const model::Clip c = audio_clip(1, 0, 48000);
    auto q = quads(mono, c);
    ASSERT_EQ(q.size(), 1u);  // a stereo source on a mono track: the first channel
    // One quad for each point of width, 400 to 500, so index i is the column at x = 400 + i.
    ASSERT_EQ(q[0].size(), 100u);
    // Band 100..200, centre 150, half height 46: ±0.5 is 127..173.
    EXPECT_FLOAT_EQ(q[0][10].y0, 127.0f);
    EXPECT_FLOAT_EQ(q[0][10].y1, 173.0f);
    EXPECT_FLOAT_EQ(q[0][10].x0, 410.0f);

    RowSession stereo;
    stereo.source({0.5f, 0.25f});
    q = quads(stereo, c);
    ASSERT_EQ(q.size(), 2u);
    // Two channels share the height: the second band is 150 to 200, with centre 175 and half
    // height 23, so 0.25 reaches up 5.75 points to 169.25.
    EXPECT_FLOAT_EQ(q[1][0].y0, 175.0f - 0.25f * 23.0f);

    mono.s.edit.flags.insert("waveform.rectified");
    q = quads(mono, c);
    // Rectified, the wave stands on the band's lower edge at 196 and has the full 92 points to
    // rise, so 0.5 reaches 150.
    EXPECT_FLOAT_EQ(q[0][0].y0, 196.0f - 92.0f * 0.5f);
    EXPECT_FLOAT_EQ(q[0][0].y1, 196.0f);
    mono.s.edit.flags.insert("waveform.outlines");
    q = quads(mono, c);
    // The rectified flag is still set; the outline replaces the filled column by a line one point
    // tall.
    EXPECT_FLOAT_EQ(q[0][0].y1 - q[0][0].y0, 1.0f);
    mono.s.edit.flags.clear();
    mono.s.edit.zoom.waveform_zoom = 2.0f;
    mono.source({0.75f});
    q = quads(mono, c);
    // 0.75 at zoom 2 would be 1.5, beyond full scale, so it is held at 1: 150 - 46 = 104 and 150 +
    // 46 = 196.
    EXPECT_FLOAT_EQ(q[0][0].y0, 104.0f);  // clamped at the band's edge
    EXPECT_FLOAT_EQ(q[0][0].y1, 196.0f);
}

TEST(EditWaveform, PowerFadeInAndLooping) {
    RowSession r(model::ChannelFormat::mono());
    r.source({0.25f}, 4800);
    r.s.edit.flags.insert("waveform.power");
    model::Clip c = audio_clip(1, 0, 4800);
    auto q = quads(r, c);
    // Power view draws the square root of the amplitude: 0.25 becomes 0.5, which is 23 points
    // above the centre, at 127.
    EXPECT_NEAR(q[0][0].y0, 150.0f - std::sqrt(0.25f) * 46.0f, 0.01f);
    r.s.edit.flags.clear();
    c.fade_in = {4800, model::FadeShape::Linear};
    q = quads(r, c);
    // The waveform grows from silence across the fade.
    EXPECT_GT(q[0][5].y0, q[0][40].y0);
    EXPECT_NEAR(q[0][0].y0, 150.0f, 1.0f);
    // Past the source's end a looped clip repeats it; a plain one is silent.
    c = audio_clip(1, 0, 9600);
    q = quads(r, c);
    // Column 70 is sample 7000, past the source's 4800. Silence still draws a line one point tall,
    // not a gap.
    EXPECT_FLOAT_EQ(q[0][70].y1 - q[0][70].y0, 1.0f);
    c.looped = true;
    q = quads(r, c);
    // Looped, sample 7000 reads the source at 7000 - 4800 = 2200, so the column has its normal
    // height again.
    EXPECT_FLOAT_EQ(q[0][70].y0, 150.0f - 0.25f * 46.0f);
}

TEST(EditWaveform, MidiPitchAndVelocity) {
    RowSession r;
    model::MidiContent m;
    m.sequence.notes.push_back({60, 127, 0, 0, 0, 960});
    const model::Clip c = model::Clip::make(1, "m", 0, 48000, m);
    // The note lasts 960 ticks, a quarter note. At 120 bpm that is 24000 samples, or 240 points
    // wide.
    const auto boxes = note_boxes(r.s, c, area(400, 100, 1400, 200), timeline, rgb(200, 100, 50));
    ASSERT_EQ(boxes.size(), 1u);
    // Range 58..62: pitch 60 at the middle of the usable height.
    EXPECT_FLOAT_EQ((boxes[0].y0 + boxes[0].y1) * 0.5f, 197.0f - 0.5f * 94.0f);
    EXPECT_FLOAT_EQ(boxes[0].x0, 400.0f);
    EXPECT_FLOAT_EQ(boxes[0].x1, 400.0f + 24000.0f / 100.0f);  // a quarter at 120 bpm
    EXPECT_EQ(boxes[0].colour, rgb(200, 100, 50));
    model::MidiContent quiet;
    quiet.sequence.notes.push_back({60, 0, 0, 0, 0, 1});
    const auto dim = note_boxes(r.s, model::Clip::make(2, "q", 0, 48000, quiet), area(400, 100, 1400, 200), timeline,
                                rgb(200, 100, 50));
    ASSERT_EQ(dim.size(), 1u);
    // Velocity 0 is dimmed, not hidden: alpha 115 is about 45 percent, and the premultiplied
    // channels follow it, 200 to 90, 100 to 45 and 50 to 23.
    EXPECT_EQ(dim[0].colour, from_premultiplied(90, 45, 23, 115));
    // One tick is 25 samples, a quarter of a point; the box is widened to at least 2 points so
    // that the note stays visible.
    EXPECT_GE(dim[0].x1 - dim[0].x0, 2.0f);
    // Content without notes has no lowest or highest pitch to scale by and must give an empty
    // list.
    EXPECT_TRUE(note_boxes(r.s, model::Clip::make(3, "e", 0, 48000, model::MidiContent{}), area(400, 100, 1400, 200),
                           timeline, 0)
                    .empty());
}

// ---- the row ---------------------------------------------------------------------------

struct RowRig {
    // The window state and the UI state live beside the ImGui context and last across draws, so a
    // press in one frame can be matched with its release in a later one.
    PaintRig rig;
    UiState ui;
    FrameInput input;
    EditWindowState state;
    ImDrawData* draw(const engine::SessionSnapshot& snap, RowSink& sink, std::uint64_t track, UiRect row) {
        return rig.paint([&](ImDrawList* dl) {
            // Limits drawing to the window's body, as the rows expect from their caller; each push
            // needs its pop before the frame ends.
            dl->PushClipRect(ImVec2(0, 100), ImVec2(1400, 900), true);
            FrameContext frame{snap, ui, input, sink};
            draw_track_row(EditBody{frame, state, sink}, track, row, timeline);
            dl->PopClipRect();
        });
    }
};

TEST(EditTrackRow, LaneFillClipAndTint) {
    RowSession r;
    r.source({0.5f, 0.5f});
    r.add(audio_clip(1, 10000, 20000));
    r.s.edit.selected_tracks = {r.track};
    r.s.edit.selection = {5000, 50000};
    auto snap = std::make_shared<const model::Session>(r.s);
    RowSink sink(snap);
    RowRig rig;
    ImDrawData* data = rig.draw(snap, sink, r.track, UiRect{0, 100, 1400, 209});
    EXPECT_FALSE(vertices_of(data, rgb(76, 76, 76)).empty());  // the selected lane
    // The clip lies wholly inside the selection: drawn selected, 500..700.
    const auto body = vertices_of(data, rgb(17, 87, 64));
    ASSERT_FALSE(body.empty());
    // Start beyond any real coordinate so the first vertex replaces both; the check above
    // guarantees there is one.
    float lo = 1e9f, hi = -1e9f;
    for (const ImVec2& v : body) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
    EXPECT_NEAR(lo, 500.0f, 1.0f);
    EXPECT_NEAR(hi, 700.0f, 1.0f);
    EXPECT_FALSE(vertices_of(data, from_premultiplied(30, 62, 104, 110)).empty());  // no clip selected: the tint
    // With a clip picked by id, the tint over the selected range must go. A new snapshot is needed
    // to show the change, while the sink goes on holding the first.
    r.s.edit.selected_clips = {1};
    snap = std::make_shared<const model::Session>(r.s);
    data = rig.draw(snap, sink, r.track, UiRect{0, 100, 1400, 209});
    EXPECT_TRUE(vertices_of(data, from_premultiplied(30, 62, 104, 110)).empty());
    // A missing track draws nothing.
    data = rig.draw(snap, sink, 999, UiRect{0, 100, 1400, 209});
    EXPECT_TRUE(vertices_of(data, rgb(29, 29, 29)).empty());
}

// A crossfade shows both curves: the earlier clip's fade-out is drawn again
// over the later clip's body, which covered it, inside the overlap only.
TEST(EditTrackRow, ACrossfadeShowsBothFades) {
    RowSession r;
    r.source({0.5f, 0.5f});
    // The clips cover 400 to 700 and 600 to 900 on screen, so they share 600 to 700, and each fade
    // is exactly as long as that overlap.
    model::Clip out = audio_clip(1, 0, 30000), in = audio_clip(2, 20000, 30000);
    out.fade_out = {10000, model::FadeShape::Linear};
    in.fade_in = {10000, model::FadeShape::Linear};
    r.add(out);
    r.add(in);
    r.s.edit.selected_tracks = {r.track};
    // Covers both clips so that they are drawn selected, in the body colour looked for below.
    r.s.edit.selection = {0, 60000};
    auto snap = std::make_shared<const model::Session>(r.s);
    RowSink sink(snap);
    RowRig rig;
    ImDrawData* data = rig.draw(snap, sink, r.track, UiRect{0, 100, 1400, 209});
    // The overlap runs from 600 (the later clip's start) to 700; its body's right edge is at 900.
    const PackedColor body = rgb(17, 87, 64), fade = rgb(225, 202, 67);
    // These hold the last matching position in draw order; a higher index is painted later and so
    // lies on top. Starting at -1 makes a shape that was never drawn fail the checks.
    int later_body = -1, fade_out_over = -1, fade_out_left = 0;
    int index = 0;
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            // Only the later clip has an edge at 900, which tells its body from the earlier one in
            // the same colour.
            if (v.col == body && std::fabs(v.pos.x - 900.0f) < 1.0f) later_body = index;
            // The fade-out starts high at 600 and falls; the fade-in rises from the bottom.
            if (v.col == fade && v.pos.x > 605.0f && v.pos.x < 640.0f && v.pos.y < 140.0f) fade_out_over = index;
            if (v.col == fade && v.pos.x > 400.0f && v.pos.x < 595.0f) ++fade_out_left;
            ++index;
        }
    ASSERT_GE(later_body, 0);
    EXPECT_GT(fade_out_over, later_body);
    EXPECT_EQ(fade_out_left, 0);  // the earlier clip's own part is not drawn twice (its fade begins at 600)
}

TEST(EditTrackRow, BarAndGridCutOffs) {
    RowSession r;
    r.s.edit.grid = model::GridValue::samples(1000);
    // Sets the zoom on the shared session, then builds a fresh snapshot and rig, so no ImGui state
    // is carried from one count to the next.
    auto count = [&](double spp, PackedColor colour) {
        r.s.edit.zoom.samples_per_px = spp;
        auto snap = std::make_shared<const model::Session>(r.s);
        RowSink sink(snap);
        RowRig rig;
        return vertices_of(rig.draw(snap, sink, r.track, UiRect{0, 100, 1400, 209}), colour).size();
    };
    const PackedColor bar = rgb(54, 54, 54), grid = rgb(44, 44, 44);
    // One bar at 120 bpm, 4/4, 48 kHz is 96000 samples: 6 points at 16000 spp.
    EXPECT_EQ(count(16000.0, bar), 0u);
    // At 15000 samples a point a bar is 6.4 points wide, just enough for the lines to appear; the
    // limit lies between 6 and 6.4.
    EXPECT_GT(count(15000.0, bar), 0u);
    // A 1000-sample grid step is 6.7 points at 150 spp, 10 at 100.
    EXPECT_EQ(count(150.0, grid), 0u);
    EXPECT_GT(count(100.0, grid), 0u);
    // At a zoom where the grid was just drawn, so only the switch can be what removes it.
    r.s.edit.grid_lines = false;
    EXPECT_EQ(count(100.0, grid), 0u);
}

TEST(EditTrackRow, TakeLaneClicksPromote) {
    RowSession r;
    r.t().playlists.push_back(model::Playlist{"take 2", {}});
    r.t().playlists[1].clips.push_back(audio_clip(5, 20000, 10000));
    // Opens the take lanes under the main lane; the row's height below makes room for one of them,
    // 109 + 46.
    r.t().view = "playlists";
    auto snap = std::make_shared<const model::Session>(r.s);
    RowSink sink(snap);
    RowRig rig;
    const UiRect row{0, 100, 1400, 100 + 109 + 46};
    const auto body = [&] { rig.draw(snap, sink, r.track, row); };
    // The take lane is 209..255; the clip 600..700.
    rig.rig.gui.mouse_at(650, 230);
    body();
    rig.rig.gui.mouse_down(true);
    body();
    rig.rig.gui.mouse_down(false);
    body();
    // Exactly one command over the three frames: neither hovering nor holding the button sends
    // anything more.
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].name, "track.playlist_promote");
    // x 650 is sample 25000, inside the take's clip, so the command carries the clip's full range,
    // not the clicked spot. Playlist 1 is the index of the take in the track's list.
    EXPECT_EQ(sink.sent[0].args, (Json{{"track", r.track}, {"playlist", 1}, {"start", 20000}, {"end", 30000}}));
    sink.sent.clear();
    // x 1000 is sample 60000, where the take has no clip, so the click has nothing to promote and
    // must send no command.
    rig.rig.gui.mouse_at(1000, 230);
    body();
    rig.rig.gui.mouse_down(true);
    body();
    rig.rig.gui.mouse_down(false);
    body();
    EXPECT_TRUE(sink.sent.empty());
}

TEST(EditTrackRow, HeaderClickSelectsTheTrack) {
    RowSession r;
    auto snap = std::make_shared<const model::Session>(r.s);
    RowSink sink(snap);
    RowRig rig;
    const auto body = [&] { rig.draw(snap, sink, r.track, UiRect{0, 100, 1400, 209}); };
    // The header's left margin, beside the stripe, under no control of its own.
    rig.rig.gui.mouse_at(10, 150);
    body();
    rig.rig.gui.mouse_down(true);
    body();
    rig.rig.gui.mouse_down(false);
    body();
    // Fatal, so that sent[0] is read only when a command was recorded; it also rules out a second
    // selection from the same click.
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].name, "edit.select");
    // The track goes out as a list with one entry.
    EXPECT_EQ(sink.sent[0].args, (Json{{"tracks", {r.track}}}));
}

}  // namespace
}  // namespace wavelark::desktop_ui::test
