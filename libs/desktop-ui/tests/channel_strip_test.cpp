/*
 * Draws channel strips, their menus and the mixer panel in a headless toolkit, then checks the
 * vertices, the glyphs and the commands that come out. The layout, text, selection and meter-fall
 * tests call plain functions on a session; the drawing tests go through one of two rigs. StripRig
 * puts an engine behind the sink, so a command sent in one frame changes the session that the next
 * frame draws, while MixBodyRig records commands and leaves its session as it was. Tests find
 * their click points by calling strip_layout with the origin and height the rig draws at, so the
 * two must agree. Input is fed between frames, and a click or drag needs a frame after each change
 * of the pointer or button.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <set>

#include "body_rig.hpp"
#include "menu_rig.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/channel_strip.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui::test {

namespace {

using model::ChannelFormat;
using model::TrackKind;
using Kind = ChannelFormat::Kind;

// The fill behind a meter bar. meter_bars finds bars by this exact colour, so it has to match what
// the strip paints.
constexpr ImU32 meter_back = hex_colour(0x080808);

// Adds a track and returns it for further set-up inside `s`. An empty name is passed on as
// nullopt, which leaves the naming to the session. Take what you need from the reference before
// the session is moved into a rig.
model::Track& add(model::Session& s, TrackKind kind, ChannelFormat format, std::string name = {}) {
    const std::uint64_t id = s.add_track(kind, format, name.empty() ? std::nullopt : std::optional(name));
    return *s.track_mut(id);
}

// The Mix window's frame, state and sink as its host lends them, over an
// engine that runs what the strips send.
struct MixParts {
    // Holds the engine that runs the commands, so undo steps and the changed session are both read
    // through it.
    EngineSink sink;
    UiState ui;
    FrameInput input;
    MeterBank meters;
    // Outlives the frames, as a drag needs: what the strip notes on one frame is still there on
    // the next.
    MixerState state;
    // The gesture the automation pass reads.
    std::optional<EditGesture> gesture;

    explicit MixParts(model::Session s) : sink(std::move(s), test_rows) {}
    // Takes a new session snapshot on each call, so a frame shows what earlier frames sent but not
    // what it sends itself. It reads the current toolkit context, so call it while the rig's
    // toolkit is current.
    FrameContext frame() const {
        FrameContext f{sink.session(), ui, input, sink};
        f.toolkit = ImGui::GetCurrentContext();
        f.meters = &meters;
        return f;
    }
    // Runs `body` with the frame, state and sink, then hands the held fader
    // on, as the dock area does.
    template <class Body>
    void with_mix_parts(Body&& body) {
        // This is the base's own frame(), even in a StripRig: the function is not virtual, and the
        // StripRig member of the same name merely hides it.
        const FrameContext f = frame();
        body(MixBody{f, state, sink});
        // Comes after the body because the body is what sets the held fader; handed on first, a
        // moved fader would reach the gesture a frame late.
        hand_held_fader(state, gesture);
    }
    const model::Session& session() const { return *sink.session(); }
};

// Gives draw_mixer the single-argument shape that with_mix_parts calls.
void mixer_panel(const MixBody& body) { draw_mixer(body.frame, body.state, body.sink); }

// One strip at the origin of a borderless window `height` high.
struct StripRig : MixParts {
    ImGuiHeadless gui;
    std::uint64_t track = 0;
    // Read again on each frame, so a test can give or take away the level snapshot between frames.
    // Null means no snapshot.
    const MeterLevels* levels = nullptr;
    float height = 800.0f;
    // The vertices the body added to the rig window's own draw list in the last frame. Child
    // windows and popups have draw lists of their own and are not in here.
    std::vector<ImDrawVert> painted;
    // The text of the whole last frame, taken from the full draw data rather than from the rig
    // window alone.
    std::vector<DrawnGlyph> glyphs;
    std::function<void()> body;

    // Shows the session's first track, so the session must have one. The body captures `this` and
    // reads `track` and `levels` when it draws, so tests may change both later; a copied rig would
    // still draw the first one's strip.
    explicit StripRig(model::Session s, std::vector<std::string> views = {}) : MixParts(std::move(s)) {
        ui.mix_views = std::move(views);
        track = sink.session()->tracks.front().id;
        body = [this] { with_mix_parts([this](const MixBody& parts) { channel_strip(parts, track, levels); }); };
    }
    void frame() {
        ImDrawData* data = gui.frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, height));
            // With no padding the strip starts at exactly (0, 0), the origin the tests hand to
            // strip_layout.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("rig", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // Antialiased fills move their corners and add a transparent fringe. Without them the
            // vertices lie on the shape's own edges, which the position checks compare with
            // tolerances below a pixel.
            dl->Flags &= ~ImDrawListFlags_AntiAliasedFill;
            // Begin may already have put the window's background in the list; counting from here
            // keeps it out of `painted`.
            const int first = dl->VtxBuffer.Size;
            body();
            painted.assign(dl->VtxBuffer.Data + first, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
            ImGui::End();
            ImGui::PopStyleVar();
        });
        glyphs = drawn_glyphs(*data);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // A whole click at one point. The pointer gets a frame of its own first so that the item is
    // hovered before the press. Of the two frames after the release, the first handles it and the
    // second draws the session as the command left it.
    void click(float x, float y, int button = 0) {
        gui.mouse_at(x, y);
        frame();
        gui.mouse_down(true, button);
        frame();
        gui.mouse_down(false, button);
        frames(2);
    }
    // Moves the pointer by `dy` in equal steps with the button held; negative goes up. With dy =
    // -40 and 4 steps the pointer stands at -10, -20, -30 and -40, one frame each, so a drag
    // yields several commands for the merge checks. `steps` must be at least 1.
    void drag(float x, float y, float dy, int steps) {
        gui.mouse_at(x, y);
        frame();
        gui.mouse_down(true);
        frame();
        for (int i = 1; i <= steps; ++i) {
            gui.mouse_at(x, y + dy * static_cast<float>(i) / static_cast<float>(steps));
            frame();
        }
        gui.mouse_down(false);
        frames(2);
    }
    // The track as the engine holds it now. `track` must name an existing track, since the lookup
    // is dereferenced unchecked.
    const model::Track& shown() const { return *sink.session()->track_by_id(track); }
    // Distinct left and right edges of the meter backs right of `x`.
    std::size_t meter_bars(float x) const {
        std::set<float> edges;
        for (const ImDrawVert& v : painted)
            if (v.col == meter_back && v.pos.x > x) edges.insert(v.pos.x);
        // Each bar back is a rectangle with one left and one right edge, so 6 bars leave 12
        // distinct values. This holds while neighbouring bars have a gap between them: a shared
        // edge would be counted once.
        return edges.size() / 2;
    }
    bool shows(std::string_view text) const { return !find_text(glyphs, text).empty(); }
    // Every step sent was a merged `name` step of the gesture `key`.
    void expect_one_gesture(std::string_view name, const std::string& key) const {
        // Without this an empty list would pass the loop unchecked. The list covers all the rig
        // has sent so far, so call this before the test sends a command of another name. A failed
        // ASSERT leaves this helper, not the calling test.
        ASSERT_FALSE(sink.sent.empty()) << name;
        for (const RecordingSink::Sent& s : sink.sent) {
            EXPECT_EQ(s.name, name) << s;
            EXPECT_EQ(s.key, key) << s;
        }
    }
};

std::vector<PlacedSection> sections_of(const StripLayout& l) { return l.sections; }

}  // namespace

// ---- layout -------------------------------------------------------------------------

TEST(StripLayout, WidthsSectionsAndPan) {
    // The numbers build on each other from the origin (10, 20). A margin of 4 on both sides gives
    // x = 14 and an inner width of 98 - 8 = 90, and the same margin puts the first group at 24.
    model::Session s;
    model::Track& stereo = add(s, TrackKind::Audio, ChannelFormat::stereo());
    UiState state;
    state.mix_views = {};
    StripLayout l = strip_layout(s, stereo, state, ImVec2(10, 20), 800);
    EXPECT_EQ(l.width, 98.0f);
    EXPECT_EQ(l.inner_width, 90.0f);
    EXPECT_EQ(l.x, 14.0f);
    EXPECT_TRUE(l.sections.empty());
    EXPECT_EQ(l.group_top, 24.0f);
    EXPECT_EQ(l.pan, PanArea::knobs);
    EXPECT_EQ(l.knobs, 2u);
    EXPECT_EQ(l.knob_size, 32.0f);
    // Worked through: 24 + 22 + 52 = 98 for the first button row, and 98 + 48 = 146 for the fader.
    // The strip ends at 20 + 800 = 820, which leaves the fader 820 - 64 - 146 = 610.
    EXPECT_EQ(l.row1_top, 24.0f + 22.0f + 52.0f);
    EXPECT_EQ(l.fader_top, l.row1_top + 48.0f);
    EXPECT_EQ(l.fader_height, 820.0f - 64.0f - l.fader_top);
    EXPECT_EQ(l.fader_fraction, 0.6f);
    EXPECT_FALSE(l.colour_bar);

    state.narrow_mix = true;
    l = strip_layout(s, stereo, state, ImVec2(0, 0), 800);
    // The margins stay at 4 in the narrow strip, so 64 - 8 leaves 56 inside.
    EXPECT_EQ(l.width, 64.0f);
    EXPECT_EQ(l.inner_width, 56.0f);
    EXPECT_EQ(l.knob_size, 22.0f);

    // "all" shows every section but not the colour bar, 4 apart.
    state.narrow_mix = false;
    state.mix_views = {"all"};
    l = strip_layout(s, stereo, state, ImVec2(0, 0), 800);
    ASSERT_EQ(l.sections.size(), 10u);
    // The first section starts at the margin of 4; 34 of height and a gap of 4 put the second one
    // at 42.
    EXPECT_EQ(l.sections[1], (PlacedSection{StripSection::instrument, 42.0f, 34.0f}));
    EXPECT_EQ(l.sections[9].section, StripSection::io);
    // The group box follows the last section after the same gap of 4.
    EXPECT_EQ(l.group_top, l.sections[9].top + 82.0f + 4.0f);
    EXPECT_FALSE(l.colour_bar);

    // View names are matched by exact case, so "All" is not "all", and an unknown name is passed
    // over. Just "color" takes effect, and it adds no section.
    state.mix_views = {"color", "All", "nonsense"};
    l = strip_layout(s, stereo, state, ImVec2(0, 0), 800);
    EXPECT_TRUE(l.sections.empty());
    EXPECT_TRUE(l.colour_bar);

    state.mix_views = {"sends_fj"};
    l = strip_layout(s, stereo, state, ImVec2(0, 0), 800);
    EXPECT_EQ(sections_of(l), (std::vector<PlacedSection>{{StripSection::sends_fj, 4.0f, 101.0f}}));

    // Short areas give at least 560, and room below the fader's 120 for
    // the rows under it: the fader never runs past the strip.
    state.mix_views = {};
    l = strip_layout(s, stereo, state, ImVec2(0, 0), 300);
    EXPECT_EQ(l.height, 560.0f);
    state.mix_views = {"all"};
    l = strip_layout(s, stereo, state, ImVec2(0, 0), 300);
    EXPECT_EQ(l.fader_height, 120.0f);
    EXPECT_EQ(l.bottom, l.fader_top + 120.0f + 64.0f);
    // strip_least_height must agree with the height a too-short area ends up with, because the
    // panel's scroll range is checked against it below.
    EXPECT_EQ(l.height, strip_least_height(s, stereo, state));
    EXPECT_GT(l.height, 560.0f);
}

TEST(StripLayout, KindsAndDestinations) {
    model::Session s;
    s.ensure_bus("Surround", ChannelFormat::of(Kind::Surround51));
    s.ensure_bus("Wide", ChannelFormat::stereo());
    const auto bus = [&](std::string_view n) { return model::Route::bus(s.bus_by_name(n)->id); };
    model::Track& master = add(s, TrackKind::Master, ChannelFormat::stereo());
    model::Track& vca = add(s, TrackKind::Vca, ChannelFormat::stereo());
    // Even with a pan value stored, a VCA must get no pan area.
    vca.mixer.pan = {0.0f};
    model::Track& mono = add(s, TrackKind::Audio, ChannelFormat::mono());
    mono.mixer.pan = {0.4f};
    // A mono track sent to a 5.1 bus is what brings up the surround panner; the same kind of track
    // on a stereo bus gets a knob.
    mono.mixer.output = bus("Surround");
    model::Track& atmos = add(s, TrackKind::Audio, ChannelFormat::mono());
    s.ensure_bus("Atmos", ChannelFormat::of(Kind::Atmos714));
    atmos.mixer.output = bus("Atmos");
    model::Track& to_stereo = add(s, TrackKind::Audio, ChannelFormat::mono());
    to_stereo.mixer.output = bus("Wide");
    model::Track& lost = add(s, TrackKind::Audio, ChannelFormat::mono());
    // A route to a bus id that the session does not have. The layout must fall back to knobs
    // rather than rely on finding the bus.
    lost.mixer.output = model::Route::bus(9999);
    model::Track& wide = add(s, TrackKind::Audio, ChannelFormat::of(Kind::Surround51));
    UiState state;
    state.mix_views = {};
    // Computes the layout anew on each call, so the changes to the session's outputs further down
    // show in the next check.
    const auto at = [&](const model::Track& t) { return strip_layout(s, t, state, ImVec2(0, 0), 800); };

    // The Master follows the main output; VCAs have no pan.
    EXPECT_EQ(at(master).row1_top, 4.0f + 22.0f + 52.0f);
    EXPECT_EQ(at(master).fader_fraction, 0.6f);
    EXPECT_EQ(at(vca).pan, PanArea::none);
    EXPECT_EQ(at(vca).row1_top, 26.0f);
    EXPECT_EQ(at(mono).pan, PanArea::panner);
    EXPECT_EQ(at(mono).panner_side, 86.0f);
    // The panner replaces the knobs' 52 with its own side and the rows under it: 26 + 86 + 11 + 6
    // = 129.
    EXPECT_EQ(at(mono).row1_top, 26.0f + 86.0f + 11.0f + 6.0f);
    EXPECT_EQ(at(atmos).panner_rows, 22.0f);
    EXPECT_EQ(at(to_stereo).pan, PanArea::knobs);
    EXPECT_EQ(at(to_stereo).knob_size, 34.0f);
    EXPECT_EQ(at(lost).pan, PanArea::knobs);
    EXPECT_EQ(at(wide).pan, PanArea::none);
    // Six channels need a wider meter, so the fader's share of the inner width drops from 0.6 to
    // 0.45.
    EXPECT_EQ(at(wide).fader_fraction, 0.45f);

    s.outputs.front().format = ChannelFormat::of(Kind::Surround51);
    EXPECT_EQ(at(master).fader_fraction, 0.45f);
    // The Master's meter falls back to stereo for this format, as the meter tests check, so its
    // fader keeps the stereo share. One order lower takes the wide meter's share again.
    s.outputs.front().format = ChannelFormat::ambisonics(4);
    EXPECT_EQ(at(master).fader_fraction, 0.6f);
    s.outputs.front().format = ChannelFormat::ambisonics(3);
    EXPECT_EQ(at(master).fader_fraction, 0.45f);
    // A session with no output at all must still lay out its Master, with the stereo share.
    s.outputs.clear();
    EXPECT_EQ(at(master).fader_fraction, 0.6f);
}

// ---- texts ------------------------------------------------------------------------

TEST(StripTexts, Table) {
    // -144 dB is the bottom of the scale and reads as -inf; a value just above it is still printed
    // as a number.
    EXPECT_EQ(level_text(-144.0f), "-inf");
    EXPECT_EQ(level_text(-143.8f), "-143.8");
    EXPECT_EQ(level_text(0.0f), "0.0");
    EXPECT_EQ(base::finite_or_null(nan), Json(nullptr));
    EXPECT_EQ(base::finite_or_null(std::numeric_limits<float>::infinity()), Json(nullptr));
    // The float is widened before it is stored, so the expected value is widened too. The double
    // literal 0.1 is a different number and would not match.
    EXPECT_EQ(base::finite_or_null(0.1f), Json(static_cast<double>(0.1f)));
    // Small reductions and NaN give no text at all, so the strip shows nothing. Larger ones are
    // rounded to whole dB with a minus sign: 0.6 becomes -1 and 3.2 becomes -3.
    EXPECT_EQ(gain_reduction_text(0.1f), std::nullopt);
    EXPECT_EQ(gain_reduction_text(nan), std::nullopt);
    EXPECT_EQ(gain_reduction_text(0.6f), "-1");
    EXPECT_EQ(gain_reduction_text(3.2f), "-3");
    using model::AutomationMode;
    EXPECT_EQ(automation_label(AutomationMode::TouchLatch, true), "t/l");
    EXPECT_EQ(automation_label(AutomationMode::TouchLatch, false), "touch/latch");
    EXPECT_EQ(automation_label(AutomationMode::Read, false), "auto read");
    EXPECT_EQ(automation_label(AutomationMode::Off, true), "off");
    // Slots count from 0 and are lettered from A, so slot 7 is H.
    EXPECT_NE(send_value_hover(7, -144.0f).find("Send H: -inf dB\n"), std::string::npos);
}

// ---- selection ----------------------------------------------------------------------

TEST(StripSelection, ModifierTable) {
    model::Session s = session_with_tracks(6);
    std::vector<std::uint64_t> id;
    for (const model::Track& t : s.tracks) id.push_back(t.id);
    // Index 5 is hidden, so it can be selected in a case below but must not serve as the anchor of
    // a range.
    s.track_mut(id[5])->hidden = true;
    // Tracks are given by their index in the session; the loop turns them into ids.
    struct Case {
        std::vector<std::size_t> selected;
        std::size_t clicked;
        Modifiers mods;
        std::vector<std::size_t> expected;
    };
    const Modifiers ctrl{.ctrl = true}, shift{.shift = true}, both{.ctrl = true, .shift = true};
    // The order of the result counts. The old selection keeps its order and the added tracks
    // follow in track order. With {4, 0} selected and a Shift click on 2, both are 2 away, so 4 is
    // the anchor as the first met, and 2 and 3 are appended. With {0, 3} the nearer 3 is the
    // anchor, and 2 alone is new. A plain click replaces the whole selection.
    const Case cases[] = {
        {{1, 3}, 3, ctrl, {1}},
        {{1}, 1, ctrl, {}},
        {{1}, 2, both, {1, 2}},
        {{}, 3, shift, {3}},
        {{5}, 3, shift, {3}},  // the only selected track is hidden
        {{1}, 4, shift, {1, 2, 3, 4}},
        // The nearest selected track anchors the range; ties go to the first met.
        {{0, 4}, 2, shift, {0, 4, 1, 2}},
        {{4, 0}, 2, shift, {4, 0, 2, 3}},
        {{0, 3}, 2, shift, {0, 3, 2}},
        {{0, 3}, 1, Modifiers{}, {1}},
    };
    for (const Case& c : cases) {
        s.edit.selected_tracks.clear();
        for (const std::size_t i : c.selected) s.edit.selected_tracks.push_back(id[i]);
        std::vector<std::uint64_t> expected;
        for (const std::size_t i : c.expected) expected.push_back(id[i]);
        EXPECT_EQ(selection_after_click(s, id[c.clicked], c.mods), expected) << c.clicked;
    }
}

// ---- meters -------------------------------------------------------------------------

TEST(StripMeters, FormatsAndFall) {
    model::Session s;
    model::Track& master = add(s, TrackKind::Master, ChannelFormat::stereo());
    model::Track& mono = add(s, TrackKind::Audio, ChannelFormat::mono());
    EXPECT_EQ(meter_format(s, mono), ChannelFormat::mono());
    // The Master's meter follows the main output with two exceptions checked here: a mono output
    // still shows two bars, and ambisonics(4) falls back to stereo.
    s.outputs.front().format = ChannelFormat::mono();
    EXPECT_EQ(meter_format(s, master), ChannelFormat::stereo());
    s.outputs.front().format = ChannelFormat::of(Kind::Surround51);
    EXPECT_EQ(meter_format(s, master).channel_count(), 6u);
    s.outputs.front().format = ChannelFormat::ambisonics(4);
    EXPECT_EQ(meter_format(s, master), ChannelFormat::stereo());

    // Four remembered values for a three-channel meter, so the step must also drop the surplus
    // one.
    std::vector<float> memory = {1.0f, 0.2f, 0.3f, 0.4f};
    const std::vector<float> levels = {0.0f, nan, 0.5f};
    // The fall is 26 dB a second, here 26 * 0.23 = 5.98 dB. The first channel is silent and falls
    // by that. The NaN of the second counts as no level, so it falls too instead of spoiling the
    // memory. In the third the new peak of 0.5 is above the remembered 0.3 and is taken at once.
    step_channel_meter(memory, levels, 3, 0.23);
    ASSERT_EQ(memory.size(), 3u);
    EXPECT_NEAR(20.0f * std::log10(memory[0]), -5.98f, 0.01f);  // about -6 dB after 0.23 s
    EXPECT_NEAR(memory[1], 0.2f * std::pow(10.0f, -26.0f * 0.23f / 20.0f), 1e-6f);
    EXPECT_EQ(memory[2], 0.5f);
    // A long frame falls like a quarter second.
    std::vector<float> a = {1.0f}, b = {1.0f};
    step_channel_meter(a, {}, 1, 1.0);
    step_channel_meter(b, {}, 1, 0.25);
    EXPECT_EQ(a, b);
    // The time is cut to 0.25 s, so the fall is 26 * 0.25 = 6.5 dB and not 26.
    EXPECT_NEAR(20.0f * std::log10(a[0]), -6.5f, 1e-4f);
    // After 6.5 dB this is about 0.0000052, small enough to be set to exact zero, so a meter comes
    // to rest. The memory also grows from one channel to two, and the new one starts at zero.
    std::vector<float> quiet = {0.000011f};
    step_channel_meter(quiet, {}, 2, 0.25);
    EXPECT_EQ(quiet, (std::vector<float>{0.0f, 0.0f}));
}

TEST(StripMeters, BarsByFormat) {
    DarkTheme dark;
    // `main` replaces the format of the session's main output when set, which matters for the
    // Master rows: their bars come from the output and not from the track's own format.
    struct Case {
        TrackKind kind;
        ChannelFormat format;
        std::optional<ChannelFormat> main;
        std::size_t bars;
    };
    const Case cases[] = {
        {TrackKind::Audio, ChannelFormat::mono(), {}, 1},
        {TrackKind::Audio, ChannelFormat::stereo(), {}, 2},
        {TrackKind::Audio, ChannelFormat::of(Kind::Surround51), {}, 6},
        {TrackKind::Audio, ChannelFormat::of(Kind::Atmos916), {}, 16},
        {TrackKind::Audio, ChannelFormat::ambisonics(4), {}, 16},
        {TrackKind::Master, ChannelFormat::stereo(), ChannelFormat::mono(), 2},
        {TrackKind::Master, ChannelFormat::stereo(), ChannelFormat::of(Kind::Surround51), 6},
    };
    for (const Case& c : cases) {
        model::Session s;
        add(s, c.kind, c.format);
        if (c.main) s.outputs.front().format = *c.main;
        StripRig rig(std::move(s));
        rig.frames(2);
        const StripLayout l = strip_layout(rig.session(), rig.shown(), rig.ui, ImVec2(0, 0), 800);
        // Counts to the right of the fader's share of the strip. For stereo that is 4 + 0.6 * 90 =
        // 58, for a 5.1 track 4 + 0.45 * 90 = 44.5.
        EXPECT_EQ(rig.meter_bars(l.x + l.fader_fraction * l.inner_width), c.bars) << c.format.display_name();
    }
}

TEST(StripMeters, ChannelPeaksComeFromTheSnapshot) {
    DarkTheme dark;
    model::Session s;
    add(s, TrackKind::Audio, ChannelFormat::of(Kind::Surround51));
    StripRig rig(std::move(s));
    MeterLevels levels;
    // Three peaks for a six-channel track, one of them NaN: the strip has to cope with a short
    // list and a bad value.
    levels.tracks[rig.track].peaks = {1.0f, nan, 0.5f};
    // Without the snapshot the bars rest; with it the peaks light them.
    rig.frames(2);
    // True when some bar is lit in this green in the last frame.
    const auto lit = [&] {
        return std::any_of(rig.painted.begin(), rig.painted.end(), [](const ImDrawVert& v) { return v.col == hex_colour(0x3cc850); });
    };
    EXPECT_FALSE(lit());
    rig.levels = &levels;
    rig.frame();
    EXPECT_TRUE(lit());
    // The memory falls at 26 dB/s once the snapshot goes: 1.0 is cleared after 4 s.
    rig.levels = nullptr;
    // The bars live on from the meter memory after the snapshot is gone, so they are still lit
    // part of the way down.
    rig.frames(60);
    EXPECT_TRUE(lit());
    rig.frames(200);
    EXPECT_FALSE(lit());
    // The gain reduction text sits above the meters.
    rig.meters.display[rig.track].third = 3.2f;
    rig.frame();
    EXPECT_TRUE(rig.shows("-3"));
    // Below the threshold of gain_reduction_text, so the text disappears rather than reading as
    // zero.
    rig.meters.display[rig.track].third = 0.1f;
    rig.frame();
    EXPECT_FALSE(rig.shows("-3"));
    EXPECT_EQ(rig.meter_bars(40.0f), 6u);
}

// ---- main controls ------------------------------------------------------------------

TEST(ChannelStrip, FaderDragIsOneMergedStep) {
    DarkTheme dark;
    StripRig rig(session_with_tracks(1));
    rig.frames(2);
    const StripLayout l = strip_layout(rig.session(), rig.shown(), rig.ui, ImVec2(0, 0), 800);
    // The cap's centre stays 7 inside each end of the fader, so a fader 610 high has 596 of
    // travel. The cap sits at the fraction fader_position gives, measured up from the lower end.
    const float length = l.fader_height - 14.0f;
    const float cap = l.fader_top + l.fader_height - 7.0f - fader_position(0.0f) * length;
    // Counted before the drag, so that the check below sees just the steps the drag added.
    const std::size_t history = rig.sink.engine.undo_stack().size();
    rig.drag(l.x + l.fader_fraction * l.inner_width * 0.5f, cap, -40.0f, 4);
    rig.expect_one_gesture("mix.volume", fmt::format("fader:{}", rig.track));
    EXPECT_EQ(rig.sink.sent.back().args["track"], rig.track);
    // The level follows the whole distance from the press, taken along the fader's curve: 40 up
    // adds 40 / length to the position. Rounding errors must not build up over the four moves.
    EXPECT_NEAR(rig.shown().mixer.volume_db, fader_volume(fader_position(0.0f) + 40.0f / length), 1e-3f);
    // Four moves with one merge key leave one undo entry, so a single undo brings back the level
    // from before the drag.
    EXPECT_EQ(rig.sink.engine.undo_stack().size(), history + 1);
    ASSERT_TRUE(rig.sink.engine.run_command("edit.undo", Json::object()));
    EXPECT_EQ(rig.shown().mixer.volume_db, 0.0f);
}

TEST(ChannelStrip, QuietFramesSendNothingAndButtonsToggle) {
    DarkTheme dark;
    StripRig rig(session_with_tracks(2));
    const std::size_t history = rig.sink.engine.history.size();
    rig.frames(3);
    EXPECT_EQ(rig.sink.engine.history.size(), history);  // unchanged knobs send nothing
    EXPECT_TRUE(rig.shows("Audio 1"));
    EXPECT_TRUE(rig.shows("audio"));
    EXPECT_TRUE(rig.shows("0.0"));
    EXPECT_TRUE(rig.shows("no group"));
    EXPECT_FALSE(rig.shows("PREAMP"));

    const StripLayout l = strip_layout(rig.session(), rig.shown(), rig.ui, ImVec2(0, 0), 800);
    // Two buttons share a row with a gap of 6. At an inner width of 90 each is (90 - 6) / 2 = 42
    // wide, and the second starts 48 in. The click points below are the button centres, with the
    // second row 22 under the first.
    const float w = (l.inner_width - 6.0f) * 0.5f;
    rig.click(l.x + w + 6.0f + w * 0.5f, l.row1_top + 32.0f);  // M
    EXPECT_TRUE(rig.shown().mixer.mute);
    rig.click(l.x + w * 0.5f, l.row1_top + 32.0f);  // S
    EXPECT_TRUE(rig.shown().mixer.solo);
    rig.click(l.x + w * 0.5f, l.row1_top + 10.0f);  // I
    EXPECT_TRUE(rig.shown().mixer.input_monitor);

    // The name plate selects; a double click asks for the rename dialog.
    rig.click(l.x + l.inner_width * 0.5f, l.bottom - 17.0f);
    EXPECT_EQ(rig.session().edit.selected_tracks, (std::vector<std::uint64_t>{rig.track}));
    EXPECT_TRUE(rig.sink.dialogs.empty());
    // The pointer still rests on the name plate from the click above, so this press comes soon
    // enough to make it a double click.
    rig.gui.mouse_down(true);
    rig.frame();
    rig.gui.mouse_down(false);
    rig.frame();
    EXPECT_EQ(rig.sink.dialogs, (std::vector<RecordingSink::Sent>{{"rename_track", Json{{"track", rig.track}}}}));
    // The app's entry makes that request the rename dialog of the track's name.
    auto app = make_app(session_with_tracks(2));
    UiCommandSink(*app).open_dialog(rig.sink.dialogs[0].name, rig.sink.dialogs[0].args);
    ASSERT_TRUE(app->dialogs.pending_dialog);
    EXPECT_EQ(*app->dialogs.pending_dialog, PendingDialog(RenameTrackDialog{"Audio 1", rig.track}));
}

TEST(ChannelStrip, TypedVolumeAndPanAreSent) {
    DarkTheme dark;
    model::Session s;
    add(s, TrackKind::Audio, ChannelFormat::mono()).mixer.volume_db = -144.0f;
    StripRig rig(std::move(s));
    rig.frames(2);
    EXPECT_TRUE(rig.shows("-inf"));
    const StripLayout l = strip_layout(rig.session(), rig.shown(), rig.ui, ImVec2(0, 0), 800);
    // Replaces the text of a value box the way a user does. The click opens it, Ctrl+A selects the
    // old text so that the typed text replaces it, and Enter commits. Each key is released before
    // the next step, or it would still count as held.
    const auto type = [&](float x, float y, const char* text) {
        rig.click(x, y);
        ImGui::GetIO().KeyCtrl = true;
        rig.gui.press(ImGuiKey_A);
        rig.frame();
        rig.gui.release_keys();
        ImGui::GetIO().KeyCtrl = false;
        ImGui::GetIO().AddInputCharactersUTF8(text);
        rig.frame();
        rig.gui.press(ImGuiKey_Enter);
        rig.frame();
        rig.gui.release_keys();
        rig.frames(2);
    };
    type(l.x + l.inner_width * 0.5f, l.bottom - 52.5f, "-6");
    ASSERT_FALSE(rig.sink.named("mix.volume").empty());
    EXPECT_EQ(rig.sink.named("mix.volume").back().args, (Json{{"track", rig.track}, {"db", -6.0}}));
    EXPECT_FLOAT_EQ(rig.shown().mixer.volume_db, -6.0f);
    // One knob of 34: its value box below it.
    type(l.x + l.inner_width * 0.5f, l.pan_top + 34.0f + 8.0f, "R50");
    // A mono track on a stereo output has a single knob and so a single pan value; "R50" means
    // half way to the right and is stored as 0.5.
    ASSERT_EQ(rig.shown().mixer.pan.size(), 1u);
    EXPECT_FLOAT_EQ(rig.shown().mixer.pan[0], 0.5f);
}

TEST(ChannelStrip, MissingTrackDrawsNothing) {
    StripRig rig(session_with_tracks(1));
    // An id the session does not have. The strip must leave the window empty; shown() cannot be
    // used from here on.
    rig.track = 9999;
    rig.frames(2);
    EXPECT_TRUE(rig.painted.empty());
}

// ---- rows ---------------------------------------------------------------------------

TEST(StripRows, SendBarAndDrag) {
    DarkTheme dark;
    model::Session s = session_with_tracks(1);
    const std::uint64_t bus = s.ensure_bus("FX", ChannelFormat::stereo());
    model::SendSlot send;
    send.target = model::Route::bus(bus);
    send.level_db = -96.0f;
    s.track_mut(s.tracks.front().id)->mixer.sends[0] = send;
    // The same slot value is used again with the level at the floor, for row 1, where the -inf
    // text and the drag are checked.
    send.level_db = -144.0f;
    s.track_mut(s.tracks.front().id)->mixer.sends[1] = send;
    StripRig rig(std::move(s), {"sends_ae"});
    rig.frames(2);
    EXPECT_TRUE(rig.shows("SENDS A-E"));
    EXPECT_TRUE(rig.shows("FX"));
    EXPECT_TRUE(rig.shows("-96.0 dB"));
    EXPECT_TRUE(rig.shows("-inf dB"));
    // Row 0 spans 6..92 at 19..34: the bar ends at 0.072 of the row.
    float right = 0.0f;
    for (const ImDrawVert& v : rig.painted)
        if (v.col == hex_colour(0x68dc78) && v.pos.y >= 30.0f && v.pos.y <= 34.0f) right = std::max(right, v.pos.x);
    // The row lies inside a 1 pixel border, so its 84 run from 7 to 91. The formula gives (1 -
    // 0.711) * 0.25 = 0.072, which ends the bar near x = 13.
    EXPECT_NEAR((right - 7.0f) / 84.0f, (1.0f - std::pow(0.6f, 2.0f / 3.0f)) * 0.25f, 1e-4f);

    // Up is negative. The values fit a drag that starts at -60 when the send is at -inf and moves
    // 0.15 dB a pixel, or 0.02 with the last argument true: -60 + 1.5 = -58.5 and -60 + 0.2 =
    // -59.8. The third call would pass the top and stops at 12.
    EXPECT_FLOAT_EQ(dragged_send_level(-144.0f, -10.0f, false), -58.5f);
    EXPECT_FLOAT_EQ(dragged_send_level(-144.0f, -10.0f, true), -59.8f);
    EXPECT_FLOAT_EQ(dragged_send_level(11.0f, -100.0f, false), 12.0f);

    // Row 1's value box dragged 10 px up from -inf, in one merged step.
    const std::size_t history = rig.sink.engine.undo_stack().size();
    // Rows are 17 apart, so row 1 starts at 19 + 17 = 36, and 7 more is about its middle.
    rig.drag(70.0f, 19.0f + 17.0f + 7.0f, -10.0f, 1);
    rig.expect_one_gesture("mix.send_level", fmt::format("send:{}:1", rig.track));
    EXPECT_FLOAT_EQ(rig.shown().mixer.sends[1]->level_db, -58.5f);
    EXPECT_EQ(rig.sink.engine.undo_stack().size(), history + 1);
}

TEST(StripRows, InsertBoxesShowTheirSlots) {
    DarkTheme dark;
    model::Session s = session_with_tracks(1);
    // Index 5 is slot F, the first row of the F-J box, and so the row at 19 to 34 that the colour
    // check looks in.
    s.track_mut(s.tracks.front().id)->mixer.inserts[5] = model::Insert::make("eq_1band");
    StripRig rig(std::move(s), {"inserts_fj"});
    rig.frames(2);
    EXPECT_TRUE(rig.shows("INSERTS F-J"));
    EXPECT_TRUE(rig.shows("EQ1"));
    EXPECT_TRUE(std::any_of(rig.painted.begin(), rig.painted.end(), [](const ImDrawVert& v) {
        return v.col == hex_colour(0x343e50) && v.pos.y >= 19.0f && v.pos.y <= 34.0f;
    }));
}

// ---- upper sections ---------------------------------------------------------------------

TEST(StripSections, InstrumentObjectAndIo) {
    DarkTheme dark;
    model::Session s;
    model::Track& midi = add(s, TrackKind::Midi, ChannelFormat::mono(), "Keys");
    // An entry "object.<track id>" in the edit flags makes the track an object; without it the
    // button reads BED. The flag is set before the session goes into the rig.
    s.edit.flags.insert(fmt::format("object.{}", midi.id));
    midi.mixer.automation_mode = model::AutomationMode::TouchLatch;
    StripRig rig(std::move(s), {"instruments", "object", "io", "mic_preamps"});
    rig.frames(2);
    EXPECT_TRUE(rig.shows("MIDI in: all"));
    EXPECT_TRUE(rig.shows("OBJECT"));
    EXPECT_TRUE(rig.shows("touch/latch"));
    EXPECT_TRUE(rig.shows("In 1"));
    EXPECT_TRUE(rig.shows("PREAMP"));
    EXPECT_TRUE(rig.shows("0.0 dB"));
    const StripLayout l = strip_layout(rig.session(), rig.shown(), rig.ui, ImVec2(0, 0), 800);
    // Sections come in the strip's own order and not in the order of the view names, where
    // "object" was second. This check guards the click below against hitting another section.
    ASSERT_EQ(l.sections[2].section, StripSection::object);
    rig.click(l.x + l.inner_width * 0.5f, l.sections[2].top + 10.0f);
    EXPECT_FALSE(rig.session().edit.flags.contains(fmt::format("object.{}", rig.track)));
    rig.frame();
    EXPECT_TRUE(rig.shows("BED"));

    // The narrow strip has no room for the full mode name and takes the short label.
    rig.ui.narrow_mix = true;
    rig.frames(2);
    EXPECT_TRUE(rig.shows("t/l"));
}

// A bus track's input box shows its input as it is: its bus by name, and
// "no input" (as its menu's first entry reads) when it has none.
TEST(StripSections, AnAuxTracksInputReadsAsItIs) {
    DarkTheme dark;
    for (const bool bus : {false, true}) {
        model::Session s;
        model::Track& aux = add(s, TrackKind::Aux, ChannelFormat::stereo(), "Aux");
        if (bus) aux.mixer.input = model::Route::bus(s.ensure_bus("Verb", ChannelFormat::stereo()));
        StripRig rig(std::move(s), {"io"});
        rig.frames(2);
        EXPECT_EQ(rig.shows("no input"), !bus);
        EXPECT_EQ(rig.shows("Verb"), bus);
        EXPECT_FALSE(rig.shows("no output"));
        // A bus track must not show a hardware input's name when its input is empty.
        EXPECT_FALSE(rig.shows("In 1"));
    }
}

TEST(StripSections, InstrumentButtonAndEmptyPreamp) {
    DarkTheme dark;
    model::Session s;
    model::Track& inst = add(s, TrackKind::Instrument, ChannelFormat::stereo(), "Synth");
    // An id that no plug-in answers to. The button must say there is no instrument instead of
    // failing.
    inst.instrument = model::Insert::make("nobody:knows");
    model::Track& aux = add(s, TrackKind::Aux, ChannelFormat::stereo(), "Aux");
    // Copied now because `aux` refers into the session, which is moved into the rig on the next
    // line.
    const std::uint64_t aux_id = aux.id;
    StripRig rig(std::move(s), {"instruments", "mic_preamps"});
    rig.frames(2);
    EXPECT_TRUE(rig.shows("no instrument"));
    rig.track = aux_id;
    rig.frames(2);
    EXPECT_TRUE(rig.shows("PREAMP"));
    EXPECT_FALSE(rig.shows("0.0 dB"));  // an Aux has no trim
    const StripLayout l = strip_layout(rig.session(), rig.shown(), rig.ui, ImVec2(0, 0), 800);
    // An Aux has no instrument, yet its instrument section keeps the full height of 34.
    EXPECT_EQ(l.sections[0].height, 34.0f);
}

TEST(StripSections, EqCurveFollowsTheFirstEqualiser) {
    model::Session s = session_with_tracks(1);
    // Refers into the session and is used until the session is moved into the rig; it must not be
    // touched after that.
    auto& inserts = s.track_mut(s.tracks.front().id)->mixer.inserts;
    EXPECT_EQ(strip_eq_gains(s.tracks.front()), std::nullopt);
    inserts[1] = model::Insert::make("eq_1band");
    inserts[3] = model::Insert::make("eq_7band");
    const auto first = strip_eq_gains(s.tracks.front());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 40u);
    // With slot 1 empty the equaliser in slot 3 is now the first. Its settings are untouched, so
    // its curve is flat at 0 dB.
    inserts[1].reset();
    const auto flat = strip_eq_gains(s.tracks.front());
    ASSERT_TRUE(flat);
    for (const float g : *flat) EXPECT_NEAR(g, 0.0f, 1e-3f);

    // A 24 dB boost is drawn at the 18 dB limit, 0.45 of the height above the centre.
    DarkTheme dark;
    inserts[3]->params["mid_gain"] = 24.0f;
    StripRig rig(std::move(s), {"eq_curve"});
    rig.frames(2);
    // Starts far below the window, so the check also fails when no curve is drawn.
    float top = 1e9f;
    for (const ImDrawVert& v : rig.painted)
        if (v.col == hex_colour(0x68dc78)) top = std::min(top, v.pos.y);
    // These are pixels, not dB. The section is 40 high from 4, so its centre is at 24. The limit
    // lies 0.45 * 40 = 18 above that, and half the line's width takes the last 0.75.
    EXPECT_NEAR(top, 24.0f - 18.0f - 0.75f, 0.8f);
}

namespace {

const dsp::PluginInfo clap_synth{"clap:strip.synth", "Strip Synth", "SSynth", {}, dsp::PluginCategory::Instrument, true};
// Stands in for the CLAP host's lookup. It knows one id and gives a pointer to the constant above,
// so the pointer stays valid for the whole run.
const dsp::PluginInfo* describe_clap(std::string_view id) { return id == clap_synth.id ? &clap_synth : nullptr; }

}  // namespace

TEST(StripSections, ExternalInstrumentAsksForItsWindowOnce) {
    // The describer is global to the process, so the last line of the test has to take it away
    // again. An ASSERT in between could leave the test early and keep it registered for the tests
    // that follow.
    mix::set_host_describer(mix::PluginHost::Clap, &describe_clap);
    DarkTheme dark;
    model::Session s;
    model::Track& inst = add(s, TrackKind::Instrument, ChannelFormat::stereo(), "Synth");
    inst.instrument = model::Insert::make("clap:strip.synth");
    StripRig rig(std::move(s), {"instruments"});
    rig.frames(2);
    EXPECT_TRUE(rig.shows("SSynth"));
    EXPECT_TRUE(std::any_of(rig.painted.begin(), rig.painted.end(), [](const ImDrawVert& v) { return v.col == hex_colour(0x343e50); }));
    // Each click asks the sink; the interface keeps the one window open.
    const auto opened = [&] {
        for (const auto& [track, slot] : rig.sink.plugin_windows) open_plugin_window(rig.ui, track, slot);
        rig.sink.plugin_windows.clear();
        return rig.ui.plugin_windows;
    };
    const std::vector<PluginWindow> once{{rig.track, instrument_editor_slot}};
    rig.click(49.0f, 4.0f + 23.0f);
    EXPECT_EQ(rig.sink.plugin_windows.size(), 1u);
    EXPECT_EQ(opened(), once);
    rig.frames(20);  // past the double-click time
    rig.click(49.0f, 4.0f + 23.0f);
    // The second click asked again, but the list still holds one window for this track and slot.
    EXPECT_EQ(opened(), once);
    mix::set_host_describer(mix::PluginHost::Clap, nullptr);
}

TEST(ChannelStrip, SurroundPannerSendsItsPosition) {
    DarkTheme dark;
    model::Session s;
    const std::uint64_t bus = s.ensure_bus("Surround", ChannelFormat::of(Kind::Surround51));
    model::Track& mono = add(s, TrackKind::Audio, ChannelFormat::mono());
    mono.mixer.output = model::Route::bus(bus);
    StripRig rig(std::move(s));
    rig.frames(2);
    const StripLayout l = strip_layout(rig.session(), rig.shown(), rig.ui, ImVec2(0, 0), 800);
    ASSERT_EQ(l.pan, PanArea::panner);
    // The middle of the panner, from where a drag upwards must give a positive y.
    const float cx = l.x + l.inner_width * 0.5f, cy = l.pan_top + l.panner_side * 0.5f;
    const std::size_t steps = rig.sink.engine.undo_stack().size();
    rig.drag(cx, cy, -20.0f, 2);
    rig.expect_one_gesture("mix.surround_pan", fmt::format("span:{}", rig.track));
    ASSERT_TRUE(rig.shown().mixer.surround);
    EXPECT_GT(rig.shown().mixer.surround->y, 0.0f);
    EXPECT_EQ(rig.sink.engine.undo_stack().size(), steps + 1);
}

// ---- menus --------------------------------------------------------------------------

TEST(StripMenus, AutomationModeAndEmptySend) {
    EngineSink sink(session_with_tracks(1), test_rows);
    const std::uint64_t id = sink.session()->tracks.front().id;
    MenuRig rig;
    // Captures by reference and runs on each frame of the rig, so the sink has to live as long as
    // the rig draws.
    rig.body = [&] { automation_mode_menu(sink, id, 9, AutomationLabels::strip); };
    rig.frames(2);
    for (const std::string_view label : {"off", "read", "touch", "latch", "write", "trim"}) EXPECT_TRUE(rig.shows(label));
    ASSERT_TRUE(rig.click("write"));
    // Choosing an entry must send this one command and nothing else.
    ASSERT_EQ(sink.names(), (std::vector<std::string>{"mix.automation_mode"}));
    EXPECT_EQ(sink.session()->tracks.front().mixer.automation_mode, model::AutomationMode::Write);

    // Choosing an entry closed the first menu, so the rig is told to open again for the second
    // body.
    rig.open_menu = true;
    rig.body = [&] { empty_send_menu(sink, sink, id, 9); };
    rig.frames(2);
    EXPECT_TRUE(rig.shows("Send J \u00b7 Choose destination"));
}

// ---- the body alone ----------------------------------------------------------------

// The Mix window's body over a session of the test's own: a frame, its state
// and a recording sink, no app.
struct MixBodyRig {
    // Created before the first frame and handed to the body as its toolkit, so the body depends on
    // no app for it.
    ImGuiHeadless gui;
    UiState ui;
    FrameInput input;
    MeterBank meters;
    // Records commands without running them. The session stays as the test made it, and a check
    // here sees what was asked for and not its effect.
    RecordingSink sink;
    MixerState state;
    std::vector<DrawnGlyph> glyphs;

    explicit MixBodyRig(model::Session s) : sink(std::make_shared<const model::Session>(std::move(s))) {}
    const model::Track& first() const { return sink.session()->tracks.front(); }
    void frame() {
        glyphs = drawn_glyphs(*gui.frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 800));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("rig", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            FrameContext f{sink.session(), ui, input, sink};
            f.toolkit = gui.context();
            f.meters = &meters;
            channel_strip(MixBody{f, state, sink}, first().id, nullptr);
            ImGui::End();
            ImGui::PopStyleVar();
        }));
    }
    // Leaves the button down, so a test can move the pointer or look at the state before it calls
    // release().
    void press(float x, float y) {
        gui.mouse_at(x, y);
        frame();
        gui.mouse_down(true);
        frame();
    }
    void release() {
        gui.mouse_down(false);
        frame();
    }
};

TEST(MixBody, RenameAndPluginWindowGoThroughTheSink) {
    DarkTheme dark;
    model::Session s = session_with_tracks(1);
    s.tracks.mut(0).mixer.inserts.resize(1);
    s.tracks.mut(0).mixer.inserts[0] = model::Insert::make("eq_1band");
    MixBodyRig rig(std::move(s));
    rig.ui.mix_views = {"inserts_ae"};
    rig.frame();
    rig.frame();
    const StripLayout l = strip_layout(*rig.sink.session(), rig.first(), rig.ui, ImVec2(0, 0), 800);
    // Looks the section up by its kind, so the test does not depend on its place in the list.
    const auto box = std::ranges::find(l.sections, StripSection::inserts_ae, &PlacedSection::section);
    ASSERT_NE(box, l.sections.end());

    // The name plate: a click selects, a second asks for the rename.
    const float plate_x = l.x + l.inner_width * 0.5f, plate_y = l.bottom - 17.0f;
    // Two clicks on the same spot with no idle frames between them, close enough to count as a
    // double click.
    rig.press(plate_x, plate_y);
    rig.release();
    rig.press(plate_x, plate_y);
    rig.release();
    ASSERT_FALSE(rig.sink.named("edit.select").empty());
    EXPECT_EQ(rig.sink.dialogs, (std::vector<RecordingSink::Sent>{{"rename_track", Json{{"track", rig.first().id}}}}));

    // The first insert slot (15 high, 15 below the box's top) asks for its
    // plug-in's window; the frames before it are past the double-click time.
    rig.gui.mouse_at(-100.0f, -100.0f);
    for (int i = 0; i < 20; ++i) rig.frame();
    // 15 for the title and about half of the slot's own 15 make 22, the middle of the first slot.
    rig.press(l.x + l.inner_width * 0.5f, box->top + 22.0f);
    rig.release();
    using Window = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(rig.sink.plugin_windows, (std::vector<Window>{{rig.first().id, 0}}));
}

TEST(MixBody, TheHeldFaderIsTheBodysStateUntilTheHostTakesIt) {
    DarkTheme dark;
    MixBodyRig rig(session_with_tracks(1));
    rig.frame();
    rig.frame();
    const StripLayout l = strip_layout(*rig.sink.session(), rig.first(), rig.ui, ImVec2(0, 0), 800);
    const float length = l.fader_height - 14.0f;
    const float cap = l.fader_top + l.fader_height - 7.0f - fader_position(0.0f) * length;
    const float x = l.x + l.fader_fraction * l.inner_width * 0.5f;
    rig.press(x, cap);
    // A press alone holds nothing yet; the fader counts as held once it has moved.
    EXPECT_FALSE(rig.state.held_fader);
    rig.gui.mouse_at(x, cap - 20.0f);
    rig.frame();
    // This rig does not call hand_held_fader, so the held fader stays in the state for the test to
    // see.
    ASSERT_TRUE(rig.state.held_fader);
    EXPECT_EQ(rig.state.held_fader->track, rig.first().id);
    EXPECT_FALSE(rig.sink.named("mix.volume").empty());
    EXPECT_EQ(rig.sink.merge_keys(),
              std::vector<std::string>(rig.sink.sent.size(), fmt::format("fader:{}", rig.first().id)));
    rig.release();

    // The host's step: a moved fader becomes the gesture unless that fader is it.
    using gesture::HeaderFader;
    // `before` is the host's gesture and `held` the fader the body left. `track` and `start_db`
    // describe the gesture expected afterwards.
    struct Case {
        const char* what;
        std::optional<EditGesture> before;
        std::optional<HeaderFader> held;
        std::optional<std::uint64_t> track;
        float start_db;
    };
    const Case cases[] = {
        {"none yet", std::nullopt, HeaderFader{4, -6.0f}, 4, -6.0f},
        {"the same fader keeps its start", HeaderFader{4, -3.0f}, HeaderFader{4, -6.0f}, 4, -3.0f},
        {"another fader", HeaderFader{5, -3.0f}, HeaderFader{4, -6.0f}, 4, -6.0f},
        {"a lane gesture", gesture::TimeSelect{}, HeaderFader{4, -6.0f}, 4, -6.0f},
        {"nothing moved", HeaderFader{5, -3.0f}, std::nullopt, 5, -3.0f},
    };
    for (const Case& c : cases) {
        MixerState state{c.held};
        std::optional<EditGesture> g = c.before;
        hand_held_fader(state, g);
        EXPECT_EQ(header_fader_track(g), c.track) << c.what;
        // Compares the start level when the result is a fader gesture. It matters for the same
        // fader: -3 must survive a later -6, as the start belongs to the whole drag.
        if (const auto* f = g ? std::get_if<HeaderFader>(&*g) : nullptr) EXPECT_EQ(f->start_db, c.start_db) << c.what;
        // The step empties the body's state in each case, so a fader is handed over once and not
        // again on the next frame.
        EXPECT_FALSE(state.held_fader) << c.what;
    }
    // With no fader held, a gesture of another kind must pass through untouched.
    std::optional<EditGesture> lane = gesture::TimeSelect{};
    MixerState idle;
    hand_held_fader(idle, lane);
    EXPECT_TRUE(lane && std::holds_alternative<gesture::TimeSelect>(*lane));
}

// ---- the panel ----------------------------------------------------------------------

TEST(MixerPanel, StripsAndMeterRule) {
    model::Session s = session_with_tracks(3);
    std::vector<std::uint64_t> id;
    for (const model::Track& t : s.tracks) id.push_back(t.id);
    s.track_mut(id[1])->hidden = true;
    // A video track has no strip, and a hidden track has none either, so ids 0 and 2 remain.
    add(s, TrackKind::Video, ChannelFormat::stereo(), "Picture");
    EXPECT_EQ(mixer_strip_tracks(s), (std::vector<std::uint64_t>{id[0], id[2]}));
    EXPECT_TRUE(mixer_strip_tracks(model::Session{}).empty());

    MixParts mix(s);
    AudioLinks links;
    TransportView transport;
    // Builds a new frame for each question, so it sees the links, the input and the armed track as
    // they are at that moment.
    const auto wanted = [&](bool playing) {
        FrameContext f = mix.frame();
        f.links = &links;
        f.transport = &transport;
        f.playing = playing;
        return mixer_meters_wanted(f);
    };
    EXPECT_FALSE(wanted(true));  // no playback link
    links.playback = std::make_unique<FakePlayback>();
    EXPECT_FALSE(wanted(false));
    EXPECT_TRUE(wanted(true));
    // A hidden armed track counts while an input is open.
    ASSERT_TRUE(mix.sink.run("mix.record_arm", Json{{"track", id[1]}}));
    // An armed track is not enough while nothing plays: the meters also need an open input.
    EXPECT_FALSE(wanted(false));
    transport.input = InputStream{1, 2, nullptr};
    EXPECT_TRUE(wanted(false));

    // The panel draws one strip per listed track, side by side.
    MenuRig frame;
    frame.open_menu = false;
    frame.before = [&] { mix.with_mix_parts(mixer_panel); };
    frame.frames(2);
    EXPECT_TRUE(frame.shows("Audio 1"));
    EXPECT_FALSE(frame.shows("Audio 2"));
    EXPECT_TRUE(frame.shows("Audio 3"));
    EXPECT_FALSE(frame.shows("Picture"));
    const auto a = find_text(frame.glyphs, "Audio 1"), c = find_text(frame.glyphs, "Audio 3");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(c.empty());
    // A wide strip is 98 and the gap to the next is 1. The hidden track between the two takes no
    // space, so the names are exactly one step apart.
    EXPECT_NEAR(c.front().x - a.front().x, 99.0f, 0.5f);
}

// Strips taller than the panel scroll down to their faders; the row scrolls sideways.
TEST(MixerPanel, ScrollsDownToTheFaders) {
    MixParts mix(session_with_tracks(30));
    mix.ui.mix_views = {"all"};  // taller than the panel
    const engine::SessionSnapshot snapshot = mix.sink.session();
    const float least = strip_least_height(*snapshot, snapshot->tracks.front(), mix.ui);
    // A range cannot be negative, so the start value makes both checks fail if the strips' window
    // is never found.
    ImVec2 scroll_max{-1.0f, -1.0f};
    MenuRig frame;
    frame.open_menu = false;
    frame.before = [&] {
        ImGui::BeginChild("panel", ImVec2(800, 500));
        // Taken inside the panel, where draw_mixer opens its child window, so both get the same id
        // from the same id stack.
        const ImGuiID id = ImGui::GetID("mixer-strips");
        mix.with_mix_parts(mixer_panel);
        // Dear ImGui names a child opened by id as its parent's name, a slash and the id in eight
        // hex digits. Looking it up by that name reaches the scroll range without a hook in the
        // panel.
        const ImGuiWindow* strips = ImGui::FindWindowByName(fmt::format("{}/{:08X}", ImGui::GetCurrentWindow()->Name, id).c_str());
        if (strips) scroll_max = strips->ScrollMax;
        ImGui::EndChild();
    };
    // A window's scroll range comes from the content size measured in the frame before, so it
    // takes a few frames to settle.
    frame.frames(3);
    const float bar = ImGui::GetStyle().ScrollbarSize;
    // 30 strips at 99, less the gap after the last, make 2969. What is seen at once is the panel's
    // 800 less the vertical scroll bar. The height below works the same way with the horizontal
    // bar.
    EXPECT_NEAR(scroll_max.x, 30 * 99.0f - 1.0f - (800.0f - bar), 2.0f);
    EXPECT_NEAR(scroll_max.y, least - (500.0f - bar), 2.0f);
}

}  // namespace wavelark::desktop_ui::test
