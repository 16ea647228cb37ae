/*
 * Draws the routing, insert, instrument, send and track-header menus without a display, picks
 * entries by their text, and compares the session or the drawn glyphs and vertices with what is
 * expected. A typical test builds a UiApp, wraps it in a UiCommandSink and gives MenuRig a body
 * that draws one menu; a click runs a command through the sink, and the test then reads the
 * session again. The bodies capture by reference and run in later frames, so what they name must
 * outlive those frames. Picking an entry closes the menu, which is why tests set open_menu and run
 * two frames before the next pick. Theme and CLAP hooks are set through free functions, so guard
 * objects reset them when a test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "menu_rig.hpp"
#include "recording_sink.hpp"
#include "support.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/mix/plugin_hosts.hpp"

namespace wavelark::desktop_ui::test {

namespace {

using model::Route;

// Busses are added in the order given, which tests rely on when they take busses.front() or
// compare the names a search returns. The single track is there so that first_track has something
// to return.
model::Session session_with_busses(std::initializer_list<std::string_view> names) {
    model::Session s = session_with_tracks(1);
    for (const std::string_view n : names) s.ensure_bus(n, model::ChannelFormat{});
    return s;
}

// Keeps the order of the busses, so a comparison checks the order of a result as well as its
// members.
std::vector<std::string> names_of(const std::vector<model::Bus>& busses) {
    std::vector<std::string> out;
    for (const auto& b : busses) out.push_back(b.name);
    return out;
}

// Looks the track up in the current session at each call. A command can replace the session, so
// tests call this again after a click and do not hold on to an earlier reference.
const model::Track& first_track(UiApp& app) { return app.engine.session()->tracks.front(); }
std::uint64_t first_id(UiApp& app) { return first_track(app).id; }

// The fake CLAP host's list and descriptions, set per test.
std::vector<model::clap_host::PluginDescription>& clap_list() {
    // A function-local static, because the fake lister is a free function without captures and
    // needs a place it shares with the tests.
    static std::vector<model::clap_host::PluginDescription> list;
    return list;
}
// Ignores its flag and returns a copy of the list as it stands, so a row pushed while a menu is
// open turns up the next time the menu asks.
std::vector<model::clap_host::PluginDescription> fake_clap_lister(bool) { return clap_list(); }

model::clap_host::PluginDescription clap_row(std::string id, std::string name, std::string vendor, bool instrument) {
    model::clap_host::PluginDescription d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.vendor = std::move(vendor);
    d.is_instrument = instrument;
    return d;
}

const dsp::PluginInfo fake_synth{"clap:fake.synth", "Fake Synth", "FSynth", {}, dsp::PluginCategory::Instrument, true};
// Knows one id and answers null for others. A row can thus be listed yet not described, which is
// how "clap:gone.fx" comes to fail later. The pointer stays valid after the call since fake_synth
// lives for the whole program.
const dsp::PluginInfo* fake_describer(std::string_view id) { return id == fake_synth.id ? &fake_synth : nullptr; }

// Puts the fake lister and describer in place for one test, starting from an empty list. Tests
// declare it first, so it is destroyed last, after the app and rig that may still use the hooks.
struct FakeClapHost {
    FakeClapHost() {
        clap_list().clear();
        mix::set_clap_lister(&fake_clap_lister);
        mix::set_host_describer(mix::PluginHost::Clap, &fake_describer);
    }
    // Sets the hooks to null instead of restoring earlier ones, so two of these must not overlap:
    // the first to go would unhook the other.
    ~FakeClapHost() {
        mix::set_clap_lister(nullptr);
        mix::set_host_describer(mix::PluginHost::Clap, nullptr);
        clap_list().clear();
    }
};

// Switches the theme for one scope. The destructor goes to the dark theme whatever was set before,
// so guards do not nest: an inner one would leave the outer scope dark.
struct Theme {
    explicit Theme(bool light) { set_light_theme(light); }
    ~Theme() { set_light_theme(false); }
};

// A link whose instrument editor opens and closes, or fails to open.
struct EditorPlayback : FakePlayback {
    bool has_editor = true;
    bool open = false;
    std::optional<std::string> refuse;
    // The instrument slot alone reports an editor; an insert slot of the same track gets false
    // even while has_editor is set.
    bool has_plugin_editor(std::uint64_t, std::uint64_t slot) override {
        return has_editor && slot == instrument_editor_slot;
    }
    bool is_plugin_editor_open(std::uint64_t, std::uint64_t) override { return open; }
    // The refusal is tested before the flag is set, so a refused attempt leaves open false and the
    // menu goes on offering to open.
    std::expected<void, std::string> open_plugin_editor(std::uint64_t, std::uint64_t) override {
        if (refuse) return std::unexpected(*refuse);
        open = true;
        return {};
    }
    void close_plugin_editor(std::uint64_t, std::uint64_t) override { open = false; }
};

}  // namespace

// ---- routing ------------------------------------------------------------------------

TEST(RoutingMenus, SearchFoldsAsciiOnly) {
    // The literals are split after the escapes because a hex escape swallows all hex digits that
    // follow: "\x89cho" would take the c as a third digit.
    const model::Session s = session_with_busses({"Drums", "Vox", "drum fx", "\xC3\x89" "cho", "\xC3\xA9" "cho"});
    // The query is trimmed at both ends, the tab included, and folded to "drum". Matches come back
    // in session order, with their own spelling.
    EXPECT_EQ(names_of(matching_busses(s, "  DRUM\t")), (std::vector<std::string>{"Drums", "drum fx"}));
    EXPECT_EQ(matching_busses(s, "").size(), 5u);
    // Blanks alone trim down to the empty query, which matches all five busses instead of none.
    EXPECT_EQ(matching_busses(s, "   ").size(), 5u);
    // É is no ASCII capital: only the name holding it matches.
    EXPECT_EQ(names_of(matching_busses(s, "\xC3\x89")), (std::vector<std::string>{"\xC3\x89" "cho"}));
}

// The expected names fit a number that starts one past the bus count and rises while the name is
// taken. "Bus 3" and "Reverb" are two busses, so 3 is tried, found taken, and 4 is used; the free
// "Bus 1" is not considered. Track names count as taken too, and case is ignored: with no busses
// and a track "BUS 1" the result is "Bus 2".
TEST(RoutingMenus, NewBusNameSkipsTakenNames) {
    struct Case {
        std::initializer_list<std::string_view> busses;
        std::string_view track;
        std::string_view expected;
    };
    const Case cases[] = {
        {{"Bus 3", "Reverb"}, "Audio 1", "Bus 4"},
        {{"Bus 3", "Bus 4"}, "Audio 1", "Bus 5"},
        {{"A", "B"}, "bus 3", "Bus 4"},
        {{}, "Audio 1", "Bus 1"},
        {{}, "BUS 1", "Bus 2"},
        // A bus "bus 3" would take the routing: the new name passes it by.
        {{"bus 3", "X"}, "Audio 1", "Bus 4"},
    };
    for (const Case& c : cases) {
        model::Session s = session_with_busses(c.busses);
        s.track_mut(s.tracks.front().id)->name = std::string(c.track);
        EXPECT_EQ(new_bus_name(s), c.expected) << c.track;
    }
}

TEST(RoutingMenus, RouteLabels) {
    model::Session s = session_with_busses({"FX"});
    s.outputs.front().name = "Main L-R";
    EXPECT_EQ(route_label(s, Route::main()), "Main L-R");
    EXPECT_EQ(route_label(s, Route::none()), "no output");
    EXPECT_EQ(route_label(s, Route::bus(s.busses.front().id)), "FX");
    // No bus has the id 999. The label must still give some text here, as a route holds just an id
    // and nothing ties it to an existing bus.
    EXPECT_EQ(route_label(s, Route::bus(999)), "bus?");
    EXPECT_EQ(route_label(s, Route::hardware("In 2")), "In 2");
    // The main route is labelled with the first output's name, so an empty output list needs the
    // fixed fallback.
    s.outputs.clear();
    EXPECT_EQ(route_label(s, Route::main()), "Out 1-2");
}

TEST(RoutingMenus, OutputMenuRoutesAndMakesANewBus) {
    model::Session s = session_with_busses({"Bus 3", "Reverb"});
    s.outputs.front().name = "Main L-R";
    auto app = make_app(std::move(s));
    const std::uint64_t id = first_id(*app);
    UiCommandSink sink(*app);
    MenuRig rig;
    // The last argument picks the side: false draws the output menu, true the input menu.
    rig.body = [&] { track_io_menu(app->live, sink, id, false); };
    // Two frames, since ImGui keeps a fresh auto-sized popup hidden for its first frame while it
    // measures the content.
    rig.frames(2);
    ASSERT_TRUE(rig.click("no output"));
    EXPECT_EQ(first_track(*app).mixer.output, Route::none());
    EXPECT_FALSE(rig.menu_open);  // an entry closes the menu

    rig.open_menu = true;
    rig.frames(2);
    ASSERT_TRUE(rig.click("Main L-R"));
    EXPECT_EQ(first_track(*app).mixer.output, Route::main());

    rig.open_menu = true;
    rig.frames(2);
    ASSERT_TRUE(rig.click("new bus..."));
    // Two busses exist, so numbering starts at 3; "Bus 3" is taken and the entry creates "Bus 4".
    // The same click must also route the track to it, which the last line checks by id.
    const model::Bus* made = app->engine.session()->bus_by_name("Bus 4");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(first_track(*app).mixer.output, Route::bus(made->id));
}

TEST(RoutingMenus, InputMenuOffersEightInputsAndKeepsItsSearch) {
    auto app = make_app(session_with_busses({"Drums", "Vox", "drum fx"}));
    const std::uint64_t id = first_id(*app);
    UiCommandSink sink(*app);
    MenuRig rig;
    rig.body = [&] { track_io_menu(app->live, sink, id, true); };
    rig.frames(2);
    for (int n = 1; n <= 8; ++n) EXPECT_TRUE(rig.shows("In " + std::to_string(n))) << n;
    EXPECT_FALSE(rig.shows("In 9"));
    EXPECT_TRUE(rig.shows("no input"));

    // The input menu's search text is its own, not the output menu's.
    menu_search_text("route-bus-search", id, 1) = " DRUM ";
    rig.frames(2);
    EXPECT_TRUE(rig.shows("Drums"));
    EXPECT_TRUE(rig.shows("drum fx"));
    EXPECT_FALSE(rig.shows("Vox"));
    // Both menus use the same search name and track id; the last part of the key, 1 for input and
    // 0 for output, is all that keeps their texts apart.
    EXPECT_EQ(menu_search_text("route-bus-search", id, 0), "");

    ASSERT_TRUE(rig.click("In 3"));
    EXPECT_EQ(first_track(*app).mixer.input, Route::hardware("In 3"));
    rig.open_menu = true;
    rig.frames(2);
    EXPECT_FALSE(rig.shows("Vox"));  // the text outlives the menu
    ASSERT_TRUE(rig.click("drum fx"));
    EXPECT_EQ(first_track(*app).mixer.input, Route::bus(app->engine.session()->bus_by_name("drum fx")->id));
}

// ---- insert slots -------------------------------------------------------------------

namespace {

// One slot at (100, 100)-(180, 118) in a plain window.
struct SlotRig {
    // The gui member comes first, so the ImGui context exists before the app is built and is
    // destroyed after it.
    ImGuiHeadless gui;
    std::unique_ptr<UiApp> app;
    std::uint64_t slot = 0;
    std::vector<ImDrawVert> painted;
    std::vector<DrawnGlyph> glyphs;

    explicit SlotRig(model::Session s) : app(make_app(std::move(s))) {}
    void frame() {
        ImDrawData* data = gui.frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 800));
            ImGui::Begin("rig", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // Antialiased fills add a fringe of transparent vertices and shift the solid ones.
            // Without them the vertices lie on the shape's own outline in its plain colour, which
            // makes colour and place easy to compare.
            dl->Flags &= ~ImDrawListFlags_AntiAliasedFill;
            // An index and not a pointer, because the vertex buffer may be reallocated while the
            // widget draws. Vertices before it belong to the window itself and are left out.
            const int first = dl->VtxBuffer.Size;
            UiCommandSink sink(*app);
            insert_slot_widget(sink, first_track(*app), slot, ImVec2(100, 100), ImVec2(180, 118));
            // Copies just what went into this window's draw list. Text in a popup or another
            // window is not in here; it is found in glyphs, which is taken from the whole frame's
            // draw data.
            painted.assign(dl->VtxBuffer.Data + first, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
            ImGui::End();
        });
        glyphs = drawn_glyphs(*data);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    bool painted_colour(ImU32 c) const {
        return std::any_of(painted.begin(), painted.end(), [&](const ImDrawVert& v) { return v.col == c; });
    }
    // Looks for the colour near (106, 109): 6 points in from the slot's left edge and halfway
    // between its top at 100 and bottom at 118. The 1.6 points allow for the radius of the dot.
    bool dot_painted(ImU32 c) const {
        return std::any_of(painted.begin(), painted.end(), [&](const ImDrawVert& v) {
            return v.col == c && std::fabs(v.pos.x - 106.0f) <= 1.6f && std::fabs(v.pos.y - 109.0f) <= 1.6f;
        });
    }
    // Clicks the slot's centre. Moving, pressing and releasing each get a frame, so ImGui sees the
    // slot hovered before the press and held before the release; the extra frame at the end lets a
    // popup show its content.
    void click(int button = 0) {
        gui.mouse_at(140, 109);
        frame();
        gui.mouse_down(true, button);
        frame();
        gui.mouse_down(false, button);
        frames(2);
    }
};

// Fills slot 2 by index, so the track from session_with_tracks must already have at least three
// insert places.
model::Session session_with_insert(std::string_view plugin, bool bypass = false) {
    model::Session s = session_with_tracks(1);
    auto& inserts = s.track_mut(s.tracks.front().id)->mixer.inserts;
    inserts[2] = model::Insert::make(plugin);
    inserts[2]->bypass = bypass;
    return s;
}

}  // namespace

TEST(InsertSlot, HoverRaisesEveryChannel) {
    EXPECT_EQ(hovered_fill(hex_colour(0xcedaec)), IM_COL32(255, 255, 255, 255));
    // Each channel is multiplied by 1.3 and rounded: 52 gives 67.6, so 68; 62 gives 80.6, so 81;
    // 80 gives 104. In the line above, 206 would give 267.8 and stops at 255.
    EXPECT_EQ(hovered_fill(hex_colour(0x343e50)), IM_COL32(68, 81, 104, 255));  // #445168
    // Alpha is raised like the colours, 100 to 130, and a zero channel stays zero.
    EXPECT_EQ(hovered_fill(IM_COL32(0, 10, 100, 100)), IM_COL32(0, 13, 130, 130));
}

TEST(InsertSlot, PastTheEndIsAnEmptySlot) {
    Theme light(true);
    SlotRig rig(session_with_tracks(1));
    // An index beyond the track's insert list must be drawn as an empty slot and must not be used
    // to read the list.
    rig.slot = 12;
    rig.frames(2);
    EXPECT_TRUE(rig.painted_colour(hex_colour(0xf8f9fb)));
    EXPECT_TRUE(rig.dot_painted(hex_colour(0x5f626a)));
    rig.gui.mouse_at(140, 109);
    rig.frames(4);
    EXPECT_TRUE(find_text(rig.glyphs, "right-click").empty());  // no hover text
    rig.click();
    EXPECT_TRUE(rig.app->ui_state.plugin_windows.empty());
    // The right button opens the insert menu. With nothing in the slot it offers the categories,
    // but neither Bypass nor "no insert", as there is nothing to act on.
    rig.click(1);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
    EXPECT_TRUE(!find_text(rig.glyphs, "EQ").empty());
    EXPECT_TRUE(find_text(rig.glyphs, "Bypass").empty());
    EXPECT_TRUE(find_text(rig.glyphs, "no insert").empty());
}

TEST(InsertSlot, FillsFollowBypassAndTheme) {
    for (const bool light : {true, false}) {
        Theme theme(light);
        SlotRig rig(session_with_insert("gain"));
        rig.slot = 2;
        // The pointer is parked away from the slot, because hovering changes the fill colour that
        // is compared here.
        rig.gui.mouse_at(600, 600);
        rig.frames(2);
        EXPECT_TRUE(rig.painted_colour(hex_colour(light ? 0xcedaec : 0x343e50))) << light;
        EXPECT_FALSE(find_text(rig.glyphs, "Gain").empty());
        ASSERT_TRUE(rig.app->run_command("mix.insert_bypass", Json{{"track", first_id(*rig.app)}, {"slot", 2}}));
        rig.frame();
        EXPECT_TRUE(rig.painted_colour(hex_colour(light ? 0xf0deba : 0x46381e))) << light;
    }
    // A new guard is needed, as those of the loop are gone and left the dark theme behind.
    Theme light(true);
    SlotRig rig(session_with_insert("gain"));
    rig.slot = 2;
    rig.gui.mouse_at(600, 600);
    rig.frames(2);
    // White serves as the sign of hovering: the light fill 0xcedaec has channels 206, 218 and 236,
    // and 1.3 times each of them passes 255.
    EXPECT_FALSE(rig.painted_colour(IM_COL32_WHITE));
    rig.gui.mouse_at(140, 109);
    rig.frames(2);
    EXPECT_TRUE(rig.painted_colour(IM_COL32_WHITE));
    EXPECT_FALSE(find_text(rig.glyphs, "right-click:change").empty());
}

TEST(InsertSlot, ClicksAskForOneWindowEvenForAnUnknownId) {
    for (const std::string_view plugin : {"gain", "au:nobody.knows"}) {
        Theme light(true);
        SlotRig rig(session_with_insert(plugin));
        rig.slot = 2;
        rig.frame();
        if (plugin != "gain") {
            // An id with the "au:" prefix gets the same grey dot as an empty slot, unlike the
            // "clap:" and "vst3:" ids of the next test, which are marked in red.
            EXPECT_TRUE(rig.dot_painted(hex_colour(0x5f626a)));
        }
        // Both clicks ask for the same window. Windows are told apart by track id and slot, so the
        // second request must not add another entry.
        rig.click();
        rig.click();
        ASSERT_EQ(rig.app->ui_state.plugin_windows.size(), 1u) << plugin;
        EXPECT_EQ(rig.app->ui_state.plugin_windows.front(), (PluginWindow{first_id(*rig.app), 2}));
    }
}

TEST(InsertSlot, APluginNoHostListsShowsItsStoredNameMarkedMissing) {
    for (const std::string_view plugin : {"clap:zq", "vst3:0F"}) {
        Theme light(true);
        SlotRig rig(session_with_insert(plugin));
        rig.slot = 2;
        rig.gui.mouse_at(600, 600);
        rig.frames(2);
        // "clap:" and "vst3:" are both five characters long, so substr(5) leaves "zq" and "0F".
        // The slot shows this short form, while the hover text further down gives the full id.
        EXPECT_FALSE(find_text(rig.glyphs, std::string("(missing) ") + std::string(plugin.substr(5))).empty())
            << plugin;
        EXPECT_TRUE(rig.painted_colour(hex_colour(0xb3261e))) << plugin;
        EXPECT_FALSE(rig.dot_painted(hex_colour(0x5f626a))) << plugin;
        rig.gui.mouse_at(140, 109);
        rig.frames(2);
        EXPECT_FALSE(find_text(rig.glyphs, std::string(plugin) + " is not installed; the insert keeps its settings")
                         .empty())
            << plugin;
        // Still an insert: its window opens, and it stays in the session untouched.
        rig.click();
        EXPECT_EQ(rig.app->ui_state.plugin_windows.size(), 1u);
        // Comparing with a newly made insert shows that neither drawing nor opening the window
        // changed the stored id or settings.
        EXPECT_EQ(*first_track(*rig.app).mixer.inserts[2], model::Insert::make(plugin));
    }
}

TEST(InsertSlotMenu, BypassRemoveAndTheCategories) {
    auto app = make_app(session_with_insert("gain"));
    const std::uint64_t id = first_id(*app);
    const auto categories = builtin_effect_categories();
    std::vector<std::string_view> labels;
    for (const auto c : categories) labels.push_back(plugin_category_label(c));
    EXPECT_EQ(labels, (std::vector<std::string_view>{"EQ", "Dynamics", "Reverb", "Delay", "Modulation", "Harmonic",
                                                     "Pitch Shift", "Other", "Dither", "Restoration"}));
    MenuRig rig;
    UiCommandSink sink(*app);
    // The last argument says whether the slot is used; true adds the Bypass and "no insert"
    // entries.
    rig.body = [&] { insert_slot_menu(sink, id, 2, true); };
    rig.frames(2);
    ASSERT_TRUE(rig.click("Bypass"));
    EXPECT_TRUE(first_track(*app).mixer.inserts[2]->bypass);
    rig.open_menu = true;
    rig.frames(2);
    ASSERT_TRUE(rig.open("Reverb"));
    ASSERT_TRUE(rig.click("Plate Reverb"));
    // A pick on a used slot replaces the insert in place: the gain in slot 2 is gone, with no need
    // to remove it first.
    EXPECT_EQ(first_track(*app).mixer.inserts[2]->plugin, "plate_reverb");
    rig.open_menu = true;
    rig.frames(2);
    ASSERT_TRUE(rig.click("no insert"));
    EXPECT_FALSE(first_track(*app).mixer.inserts[2]);
}

TEST(InsertSlotMenu, HostedChoiceAndItsFailure) {
    FakeClapHost host;
    // The host does list a plug-in, but it is an instrument. Insert menus leave those out, so the
    // submenu must show its empty text and no "Acme" vendor.
    clap_list() = {clap_row("clap:only.synth", "Only Synth", "Acme", true)};
    auto app = make_app(session_with_tracks(1));
    const std::uint64_t id = first_id(*app);
    MenuRig rig;
    UiCommandSink sink(*app);
    rig.body = [&] { insert_slot_menu(sink, id, 0, false); };
    rig.frames(2);
    ASSERT_TRUE(rig.open("CLAP"));
    EXPECT_TRUE(rig.shows("No CLAP plugins found"));
    EXPECT_FALSE(rig.shows("Acme"));

    // The lister is asked again while the menu is open, so the new effect appears without a
    // reopening. Its id is not the one fake_describer knows.
    clap_list().push_back(clap_row("clap:gone.fx", "Gone FX", "Acme", false));
    rig.frames(2);
    ASSERT_TRUE(rig.open("Acme"));
    ASSERT_TRUE(rig.click("Gone FX"));
    // The host cannot describe it: the command fails and says so.
    EXPECT_FALSE(first_track(*app).mixer.inserts[0]);
    EXPECT_NE(app->status.find("clap:gone.fx"), std::string::npos) << app->status;
}

TEST(InsertSlot, SectionCaptionIsCentred) {
    Theme light(true);
    MenuRig rig;
    // No popup is wanted here: the caption is drawn straight into the window through before.
    rig.open_menu = false;
    rig.before = [] { strip_section_caption(100.0f, 50.0f, 300.0f, "INSERTS A-E"); };
    rig.frames(2);
    const auto at = rig.where("INSERTS A-E");
    ASSERT_TRUE(at);
    const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(10.0f, FLT_MAX, 0.0f, "INSERTS A-E");
    // The arguments 100 and 300 are the left and right edges, not a position and a width, so the
    // centre is at 200. The tolerance leaves room for text placed on whole pixels.
    EXPECT_NEAR(at->x + size.x * 0.5f, 200.0f, 0.6f);
    EXPECT_NEAR(at->y + size.y * 0.5f, 57.0f, 0.6f);
}

// ---- plug-in choosers ---------------------------------------------------------------

TEST(PluginVendorMenu, SortsByVendorThenNameLowerCased) {
    // Both keys are lower-cased. The empty vendor sorts first, then the three "acme" rows by name:
    // alpha, beta, zed. Comparing raw bytes would put "Zed" before "alpha".
    std::vector<PluginRow> rows{{"1", "Zed", "Acme"}, {"2", "beta", "acme"}, {"3", "x", ""}, {"4", "alpha", "Acme"}};
    sort_plugin_rows(rows);
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"3", "4", "2", "1"}));
    // Folding goes beyond ASCII here, unlike in the bus search. By bytes, É (C3 89) would come
    // before é (C3 A9) and put "e" ahead of "d"; with equal vendor keys the names "a" and "b"
    // decide, and "d" leads.
    std::vector<PluginRow> vendors{{"c", "a", "C"}, {"b", "z", "b"}, {"e", "b", "\xC3\x89mu"}, {"d", "a", "\xC3\xA9mu"}};
    sort_plugin_rows(vendors);
    // b before C; É and é share their key, so the two keep their order by name.
    EXPECT_EQ(vendors[0].id, "b");
    EXPECT_EQ(vendors[1].id, "c");
    EXPECT_EQ(vendors[2].id, "d");
    EXPECT_EQ(vendors[3].id, "e");
}

TEST(PluginVendorMenu, RunsOfOneVendorCollapseAndEachListsItsRows) {
    const std::vector<PluginRow> rows{{"clap:z", "Zed", "Acme"}, {"clap:b", "beta", "acme"},
                                      {"clap:x", "Lone", ""}, {"clap:a", "alpha", "Acme"}};
    std::optional<std::string> chosen;
    MenuRig rig;
    rig.body = [&] {
        // An id comes back in the frame of the pick, so it is stored outside the body; later
        // frames without a pick do not overwrite it.
        if (auto id = plugin_vendor_menu(rows, "No CLAP plugins found")) chosen = id;
    };
    rig.frames(2);
    EXPECT_TRUE(rig.shows("Unknown vendor"));
    // Sorted by name the three rows run alpha (Acme), beta (acme), Zed (Acme). Submenus follow
    // runs of the exact spelling, so "Acme" appears twice with "acme" between. Each lists all rows
    // spelt its way, which is why opening one "Acme" shows both alpha and Zed.
    EXPECT_EQ(rig.count("Acme"), 2u);
    EXPECT_EQ(rig.count("acme"), 1u);
    ASSERT_TRUE(rig.open("Acme"));
    EXPECT_TRUE(rig.shows("alpha"));
    EXPECT_TRUE(rig.shows("Zed"));
    EXPECT_FALSE(rig.shows("beta"));
    ASSERT_TRUE(rig.click("Zed"));
    EXPECT_EQ(chosen, "clap:z");
    EXPECT_GE(plugin_menu_height_limit(), 160.0f);
}

// ---- instrument and send menus -------------------------------------------------------

TEST(InstrumentMenu, MidiTrackStartsWithBuiltInAndShowsTheRefusal) {
    model::Session s;
    s.add_track(model::TrackKind::Midi, model::ChannelFormat{}, "MIDI 1");
    auto app = make_app(std::move(s));
    const std::uint64_t id = first_id(*app);
    UiCommandSink sink(*app);
    MenuRig rig;
    rig.body = [&] { instrument_menu(app->live, sink, app->links, id); };
    rig.frames(2);
    const auto built_in = rig.where("Built-in");
    const auto clap = rig.where("CLAP");
    ASSERT_TRUE(built_in && clap);
    EXPECT_LT(built_in->y, clap->y);
    ASSERT_TRUE(rig.open("Built-in"));
    ASSERT_TRUE(rig.click("Drum Synth"));
    // The menu offers instruments on a MIDI track as well. It is the command that refuses, and its
    // message has to reach the status line.
    EXPECT_NE(app->status.find("only instrument tracks have an instrument"), std::string::npos) << app->status;
}

TEST(InstrumentMenu, HeadOpensAndClosesTheEditor) {
    FakeClapHost host;
    model::Session s;
    const std::uint64_t id = s.add_track(model::TrackKind::Instrument, model::ChannelFormat{}, "Inst 1");
    s.track_mut(id)->instrument = model::Insert::make("clap:fake.synth");
    // No link: the name alone.
    {
        auto app = make_app(s);
        UiCommandSink sink(*app);
        MenuRig rig;
        rig.body = [&] { instrument_menu(app->live, sink, app->links, id); };
        rig.frames(2);
        EXPECT_TRUE(rig.shows("Fake Synth"));
        EXPECT_FALSE(rig.shows("Open Plugin Editor"));
    }
    auto link = std::make_unique<EditorPlayback>();
    // The raw pointer is taken before the link is moved into the app. The app owns the object from
    // then on, so the pointer is good for as long as the app lives.
    EditorPlayback* editor = link.get();
    // The editor starts out open, so the menu's head first offers to close it.
    editor->open = true;
    auto app = std::make_unique<UiApp>(Engine(s, test_rows), std::move(link));
    UiCommandSink sink(*app);
    MenuRig rig;
    rig.body = [&] { instrument_menu(app->live, sink, app->links, id); };
    rig.frames(2);
    ASSERT_TRUE(rig.click("Close Plugin Editor"));
    EXPECT_FALSE(editor->open);
    rig.open_menu = true;
    rig.frames(2);
    // Set after the menu was drawn: has_plugin_editor still says yes, so the entry stays on offer
    // and the failure shows up on the click, as the plug-in's name followed by the reason.
    editor->refuse = "no display";
    ASSERT_TRUE(rig.click("Open Plugin Editor"));
    EXPECT_EQ(app->status, "Fake Synth: no display");
    editor->refuse.reset();
    rig.open_menu = true;
    rig.frames(2);
    ASSERT_TRUE(rig.click("Open Plugin Editor"));
    EXPECT_TRUE(editor->open);
}

TEST(SendBusMenu, FilterSelectionAndSeparateTexts) {
    auto app = make_app(session_with_busses({"FX", "Drums"}));
    const std::uint64_t id = first_id(*app);
    const std::uint64_t fx = app->engine.session()->bus_by_name("FX")->id;
    UiCommandSink sink(*app);
    MenuRig rig;
    menu_search_text("send-bus-search", id, 0) = "fx";
    rig.body = [&] { send_bus_menu(app->live, sink, id, 0, Route::bus(fx)); };
    rig.frames(2);
    EXPECT_TRUE(rig.shows("FX"));
    EXPECT_FALSE(rig.shows("Drums"));
    // The selected row is filled with the header colour.
    const ImU32 selected = ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_Header]);
    EXPECT_TRUE(rig.drew_colour(selected));
    // Slot and track id are both part of the key, so the "fx" typed for send 0 neither filters
    // send 1 nor reaches another track.
    EXPECT_EQ(menu_search_text("send-bus-search", id, 1), "");
    EXPECT_EQ(menu_search_text("send-bus-search", id + 1, 0), "");

    // Send 1 has no target and no search text: both busses are listed and no row is filled as
    // selected.
    rig.body = [&] { send_bus_menu(app->live, sink, id, 1, std::nullopt); };
    rig.frames(2);
    EXPECT_TRUE(rig.shows("Drums"));
    EXPECT_FALSE(rig.drew_colour(selected));
    ASSERT_TRUE(rig.click("Drums"));
    const auto& send = first_track(*app).mixer.sends[1];
    ASSERT_TRUE(send);
    EXPECT_EQ(send->target, Route::bus(app->engine.session()->bus_by_name("Drums")->id));
    EXPECT_FALSE(rig.menu_open);

    rig.open_menu = true;
    rig.frames(2);
    ASSERT_TRUE(rig.click("new bus..."));
    // With two busses numbering starts at 3, and "Bus 3" is free this time.
    ASSERT_NE(app->engine.session()->bus_by_name("Bus 3"), nullptr);
}

// ---- sends block --------------------------------------------------------------------

namespace {

struct SendsRig {
    std::unique_ptr<UiApp> app;
    std::uint64_t id = 0;
    MenuRig rig;
    // The send is created before the first frame because the body dereferences sends[0] without a
    // test. The body also captures this, so the object must stay where it was built.
    explicit SendsRig(model::Session s, float level_db) : app(make_app(std::move(s))) {
        id = first_id(*app);
        EXPECT_TRUE(app->run_command("mix.send", Json{{"track", id}, {"slot", 0}, {"bus", "FX"}}));
        EXPECT_TRUE(app->run_command("mix.send_level", Json{{"track", id}, {"slot", 0}, {"db", level_db}}));
        rig.body = [this] {
            UiCommandSink sink(*app);
            strip_sends(app->live, sink, id, 0, *first_track(*app).mixer.sends[0]);
        };
        rig.frames(2);
    }
    const model::SendSlot& send() { return *first_track(*app).mixer.sends[0]; }
};

}  // namespace

TEST(StripSends, NudgesStartFromTheFloorAndStayInRange) {
    // A level under -60 counts as -60 before the step is added: -144 plus 3 gives -57, not -141.
    // Results are held between -60 and 12, so 11 plus 3 stops at 12.
    EXPECT_FLOAT_EQ(nudged_send_level(-144.0f, 3.0f), -57.0f);
    EXPECT_FLOAT_EQ(nudged_send_level(-144.0f, 1.0f), -59.0f);
    EXPECT_FLOAT_EQ(nudged_send_level(11.0f, 3.0f), 12.0f);
    EXPECT_FLOAT_EQ(nudged_send_level(-59.0f, -3.0f), -60.0f);
    SendsRig r(session_with_busses({"FX"}), -144.0f);
    // The stored level is still -144; just the display is held at the slider's lowest value.
    EXPECT_TRUE(r.rig.shows("-60.0 dB"));
    EXPECT_TRUE(r.rig.shows("Send A"));
    ASSERT_TRUE(r.rig.click("+3"));
    EXPECT_FLOAT_EQ(r.send().level_db, -57.0f);
    // "0 dB" is its own entry; the scale's "0" is not it.
    ASSERT_TRUE(r.rig.click("0 dB"));
    EXPECT_FLOAT_EQ(r.send().level_db, 0.0f);
}

TEST(StripSends, LevelDragThenPanDragAreTwoUndoSteps) {
    SendsRig r(session_with_busses({"FX"}), -10.0f);
    const std::size_t before = r.app->engine.undo_stack().size();
    const auto level = r.rig.where("Level");
    const auto pan = r.rig.where("Pan");
    ASSERT_TRUE(level && pan);
    // Drag leftwards along each slider, which ends just left of its caption.
    const auto drag = [&](ImVec2 caption) {
        // The pointer goes to 20, 40 and 60 points left of the caption. The press comes after a
        // first frame at 20, so the slider is already hovered, and the other two positions are
        // moves with the button held.
        for (float x = 20.0f; x <= 60.0f; x += 20.0f) {
            r.rig.gui.mouse_at(caption.x - x, caption.y + 4);
            r.rig.frame();
            if (x == 20.0f) {
                r.rig.gui.mouse_down(true);
                r.rig.frame();
            }
        }
        r.rig.gui.mouse_down(false);
        r.rig.frames(2);
    };
    drag(*level);
    EXPECT_NE(r.send().level_db, -10.0f);
    drag(*pan);
    EXPECT_NE(r.send().pan, 0.0f);
    // The moves within one drag merge into one undo step, while going from level to pan starts
    // another, even though both act on the same send.
    EXPECT_EQ(r.app->engine.undo_stack().size(), before + 2);
}

TEST(StripSends, PreFaderAloneAndTheRenameButton) {
    model::Session s = session_with_busses({"FX"});
    SendsRig r(std::move(s), 0.0f);
    EXPECT_FALSE(r.rig.shows("Rename bus"));
    // Level and mute are checked too, since switching one flag must not write the send's other
    // settings back changed.
    ASSERT_TRUE(r.rig.click("Pre-fader"));
    EXPECT_TRUE(r.send().pre_fader);
    EXPECT_FALSE(r.send().mute);
    EXPECT_FLOAT_EQ(r.send().level_db, 0.0f);
    ASSERT_TRUE(r.app->engine.session_mut().ensure_bus("FX", model::ChannelFormat{}));
    const std::uint64_t aux =
        r.app->engine.session_mut().add_track(model::TrackKind::Aux, model::ChannelFormat{}, "FX Return");
    // An Aux track fed by the send's bus is what makes the rename button appear; before this step
    // it was absent.
    r.app->engine.session_mut().track_mut(aux)->mixer.input = r.send().target;
    r.rig.frames(2);
    ASSERT_TRUE(r.rig.click("Rename bus"));  // the ellipsis draws as the fallback glyph
    ASSERT_TRUE(r.app->dialogs.pending_dialog);
    // What gets renamed is the Aux track that listens to the bus: the dialog carries that track's
    // name and id, not those of "FX".
    EXPECT_EQ(*r.app->dialogs.pending_dialog, PendingDialog(RenameTrackDialog{"FX Return", aux}));
}

// ---- header menus and submenu bodies --------------------------------------------------

TEST(HeaderMenus, HeightColourPlaylistAndParameterViews) {
    auto app = make_app(session_with_insert("gain"));
    const std::uint64_t id = first_id(*app);
    UiCommandSink sink(*app);
    MenuRig rig;
    rig.body = [&] { track_height_menu(sink, id); };
    rig.frames(2);
    for (const char* h : {"micro", "mini", "small", "medium", "large", "jumbo", "extreme"}) EXPECT_TRUE(rig.shows(h)) << h;
    // Fit is a valid track height in the model, but the menu does not offer it.
    EXPECT_FALSE(rig.shows("fit"));
    ASSERT_TRUE(rig.click("jumbo"));
    EXPECT_EQ(first_track(*app).height, model::TrackHeight::Jumbo);

    rig.open_menu = true;
    rig.body = [&] { track_color_menu(sink, id); };
    rig.frames(2);
    // The last entry of the popup stack is the innermost open popup, here the colour menu.
    // Swatches have no text to search for, so the click has to be worked out from this window's
    // layout.
    const ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    // The fourth swatch: 14 points each plus the item spacing.
    const float top = popup->DC.CursorStartPos.y;
    // Three whole steps of swatch and spacing, then half a swatch: with a spacing of 4 that is 3 *
    // 18 + 7 = 61 points below the top, the middle of the fourth swatch, which is palette index 3.
    rig.click_at(ImVec2(popup->DC.CursorStartPos.x + 60.0f, top + 3.0f * (14.0f + ImGui::GetStyle().ItemSpacing.y) + 7.0f));
    EXPECT_EQ(first_track(*app).color, model::TRACK_PALETTE[3]);

    rig.open_menu = true;
    const std::vector<std::string> one{"Audio 1"};
    rig.body = [&] { playlist_menu(sink, id, one, 0); };
    rig.frames(2);
    for (const char* e : {"New...", "Duplicate...", "Delete Unused...", "Audio 1"}) EXPECT_TRUE(rig.shows(e)) << e;

    // No entry of the playlist menu was picked, so the popup is still open and swapping the body
    // is enough.
    rig.body = [&] { plugin_param_view_menu(sink, *dsp::builtin_plugin_info("gain"), 2, id); };
    rig.frames(2);
    ASSERT_TRUE(rig.click("Gain"));
    // The view names the insert slot by letter, counting from a, so slot 2 becomes "c"; the
    // parameter's id follows.
    EXPECT_EQ(first_track(*app).view, "plugin:c:gain");
}

TEST(HeaderMenus, BuiltInChoosersKeepToTheirKind) {
    auto app = make_app(session_with_tracks(1));
    UiCommandSink sink(*app);
    MenuRig rig;
    rig.body = [&] { builtin_insert_menu(sink, dsp::PluginCategory::Instrument, first_id(*app), 0); };
    rig.frames(2);
    // Instruments do not belong in insert slots, so this category draws no entry at all, not even
    // an empty-list text.
    EXPECT_TRUE(rig.glyphs.empty());
    // Starts with a value, so the last check shows that a pick replaces what was there before.
    std::optional<std::string> choice = "earlier";
    rig.body = [&] { builtin_instrument_menu(choice); };
    rig.frames(2);
    EXPECT_FALSE(rig.shows("Gain"));
    ASSERT_TRUE(rig.click("Sampler"));
    EXPECT_EQ(choice, "sampler");
}

TEST(MenuRowsBody, TargetsPickTheBody) {
    RecordingSink sink;
    const UiState ui;
    const FrameInput input;
    const FrameContext frame{sink.session(), ui, input, sink};
    const auto items = parse_menu_text("Top\n  Child Entry\ttest.fail\n");
    ASSERT_EQ(items.size(), 1u);
    // None of these selects a special body: the prefixes "list:" and "more:" must match in full
    // and in lower case. Otherwise the row's own children are drawn.
    for (const std::string_view target : {"", "lis", "List:x", "More:x"}) {
        MenuRow sub = items.front();
        sub.target = target;
        MenuRig rig;
        rig.body = [&] { menu_rows_body(frame, sink, sub); };
        rig.frames(2);
        EXPECT_TRUE(rig.shows("Child Entry")) << target;
    }
    MenuRow list = items.front();
    list.target = "list:languages";
    MenuRig rig;
    rig.body = [&] { menu_rows_body(frame, sink, list); };
    rig.frames(2);
    EXPECT_FALSE(rig.shows("Child Entry"));
}

TEST(MenuRowsBody, GridListAndTheOlderEditTree) {
    auto app = make_app();
    const auto items = parse_menu_text("Top\n  Child Entry\ttest.fail\n");
    MenuRow grid = items.front();
    grid.target = "list:grid";
    MenuRig rig;
    rig.body = [&] {
        UiCommandSink sink(*app);
        // The context is built again in each frame, so the menu is drawn from the session as the
        // last command left it.
        menu_rows_body(frame_context(*app), sink, grid);
    };
    rig.frames(2);
    EXPECT_FALSE(rig.shows("Child Entry"));
    EXPECT_TRUE(rig.shows("1/16t"));
    ASSERT_TRUE(rig.click("1/8"));
    EXPECT_EQ(app->engine.session()->edit.grid.label(), musical_grid_label("1/8"));
    // "more:Edit" draws what the Edit branch of the older tree draws.
    MenuRig direct;
    direct.body = [&] {
        UiCommandSink sink(*app);
        more_menu_ui(frame_context(*app), sink, "Edit");
    };
    direct.frames(2);
    // Without this check, two menus that drew nothing would pass as equal.
    ASSERT_FALSE(direct.glyphs.empty());
    MenuRow more = items.front();
    more.target = "more:Edit";
    MenuRig via;
    via.body = [&] {
        UiCommandSink sink(*app);
        menu_rows_body(frame_context(*app), sink, more);
    };
    via.frames(2);
    EXPECT_FALSE(via.shows("Child Entry"));
    // The sizes must agree before the loop, which indexes both lists. It compares characters in
    // drawing order and leaves positions aside.
    ASSERT_EQ(via.glyphs.size(), direct.glyphs.size());
    for (std::size_t i = 0; i < via.glyphs.size(); ++i) EXPECT_EQ(via.glyphs[i].c, direct.glyphs[i].c) << i;
}

}  // namespace wavelark::desktop_ui::test
