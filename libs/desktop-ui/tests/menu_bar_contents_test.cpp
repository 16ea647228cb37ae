// What the top menu bar holds (the menus, the assistant's "AI" button, the
// product name) and what a menu-spec item's sub-menu draws by its target.

#include <gtest/gtest.h>

#include <algorithm>

#include "frame_ui_support.hpp"
#include "menu_rig.hpp"
#include "recording_sink.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/desktop_ui/menu_widgets.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"

namespace wavelark::desktop_ui::test {
namespace {

struct ThaiMenus {
    ThaiMenus() { set_thread_language(Language::Thai); }
    ~ThaiMenus() { set_thread_language(std::nullopt); }
};

// A frame over a recording sink, with no app behind it.
struct SinkFrame {
    RecordingSink sink;
    UiState ui;
    FrameInput input;
    std::vector<HostMenuEntry> host;
    FrameContext frame() const {
        FrameContext out{sink.session(), ui, input, sink};
        out.host_menu = &host;
        return out;
    }
};

std::vector<std::string> bar_labels() {
    std::vector<std::string> out;
    const Json shown = menus_shown_json();
    for (const Json& e : shown["bar"]) out.push_back(e["label"].get<std::string>());
    return out;
}

const DockAccessNode* access_node(std::string_view name) {
    const auto& nodes = dock_access_nodes();
    const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const DockAccessNode& n) { return n.name == name; });
    return it == nodes.end() ? nullptr : &*it;
}

std::vector<std::string> menu_row_labels() {
    std::vector<std::string> out;
    for (const MenuRow& top : menu_bar_rows()) out.push_back(translate(top.label));
    return out;
}

// The centre of the bar's entry `index` as the last frame recorded it.
ImVec2 bar_entry_centre(std::size_t index) {
    const Json rect = menus_shown_json()["bar"][index]["rect"];
    return {rect[0].get<float>() + rect[2].get<float>() / 2, rect[1].get<float>() + rect[3].get<float>() / 2};
}

void click(FrameRig& rig, UiApp& app, ImVec2 at) {
    rig.gui.mouse_at(at.x, at.y);
    rig.frame(app);
    rig.gui.mouse_down(true);
    rig.frame(app);
    rig.gui.mouse_down(false);
    rig.frame(app);
}

// "AI" follows the menus only while the shell registered the assistant; the
// product name is there either way.
TEST(ExportDialogsMenuBar, AiShownOnlyWithTheAssistantRegistered) {
    struct Case {
        std::vector<HostMenuEntry> entries;
        bool ai;
    };
    for (const Case& c : {Case{{}, false}, Case{{{"help.updates", "Updates..."}}, false},
                          Case{{{"help.aiAssistantConnection", "Chat Connection\u2026"}}, false},
                          Case{{{"help.aiAssistant", "AI Assistant\u2026"}}, true}}) {
        SCOPED_TRACE(c.entries.empty() ? "none" : c.entries.front().id);
        auto app = make_app(session_with_tracks(1));
        app->control.host_commands = c.entries;
        FrameRig rig;
        rig.start(*app);
        ImDrawData* data = rig.frame(*app);
        std::vector<std::string> expected = menu_row_labels();
        if (c.ai) expected.push_back("AI");
        EXPECT_EQ(bar_labels(), expected);
        const DockAccessNode* node = access_node("AI Assistant");
        ASSERT_EQ(node != nullptr, c.ai);
        if (node) {
            EXPECT_EQ(node->role, "button");
            EXPECT_TRUE(node->enabled);
        }
        EXPECT_FALSE(find_text(drawn_glyphs(*data), "Tovrin Audio").empty());
    }
}

// Every click queues one request, queued ones or not; nothing runs as a command.
TEST(ExportDialogsMenuBar, EveryAiClickQueuesOneRequest) {
    auto app = make_app(session_with_tracks(1));
    app->control.host_commands = {{"help.aiAssistant", "AI Assistant\u2026"}};
    FrameRig rig;
    rig.start(*app);
    ASSERT_FALSE(bar_labels().empty());
    const std::size_t ai = bar_labels().size() - 1;
    ASSERT_EQ(bar_labels()[ai], "AI");
    const std::size_t history = app->engine.history.size();
    for (std::size_t clicks = 1; clicks <= 3; ++clicks) {
        click(rig, *app, bar_entry_centre(ai));
        EXPECT_EQ(app->control.host_queue, std::vector<std::string>(clicks, "help.aiAssistant"));
    }
    EXPECT_EQ(app->engine.history.size(), history);
}

// The bar drawn with no app: the "AI" button asks the shell through the
// sink, once a click, and sends no command.
TEST(ExportDialogsMenuBar, AiClicksGoToTheShellThroughTheSink) {
    ImGuiHeadless gui;
    SinkFrame f;
    f.host = {{"help.aiAssistant", "AI Assistant\u2026"}};
    f.sink.host_commands = {"help.aiAssistant"};
    const auto bar = [&] {
        draw_menu_bar(f.frame(), f.sink, UiArea{0.0f, 0.0f, 1600.0f, 1000.0f});
        finish_menus_frame();
    };
    gui.frame(bar);
    gui.frame(bar);
    ASSERT_FALSE(bar_labels().empty());
    ASSERT_EQ(bar_labels().back(), "AI");
    const ImVec2 at = bar_entry_centre(bar_labels().size() - 1);
    for (std::size_t clicks = 1; clicks <= 3; ++clicks) {
        gui.click(at.x, at.y, bar);
        EXPECT_EQ(f.sink.host_sent, std::vector<std::string>(clicks, "help.aiAssistant"));
    }
    EXPECT_TRUE(f.sink.sent.empty());
}

// In Thai the menus' titles change; "AI", its hover text and accessible name
// "AI Assistant" and the product name do not.
TEST(ExportDialogsMenuBar, ThaiChangesOnlyTheMenuTitles) {
    const ThaiMenus thai;
    auto app = make_app(session_with_tracks(1));
    app->ui_state.language = "th";
    app->control.host_commands = {{"help.aiAssistant", "AI Assistant\u2026"}};
    FrameRig rig;
    rig.start(*app);
    const std::vector<std::string> labels = bar_labels();
    ASSERT_EQ(labels.size(), menu_bar_rows().size() + 1);
    EXPECT_NE(labels[1], "Edit");
    EXPECT_EQ(labels[1], translate("Edit"));
    EXPECT_EQ(labels.back(), "AI");
    ASSERT_NE(access_node("AI Assistant"), nullptr);
    const ImVec2 at = bar_entry_centre(labels.size() - 1);
    rig.gui.mouse_at(at.x, at.y);
    rig.frame(*app);
    const std::vector<DrawnGlyph> glyphs = drawn_glyphs(*rig.frame(*app));
    EXPECT_FALSE(find_text(glyphs, "AI Assistant").empty());
    EXPECT_FALSE(find_text(glyphs, "Tovrin Audio").empty());
}

// Help's own assistant entry describes itself the same way.
TEST(ExportDialogsMenuBar, HelpsAssistantEntryIsNamedForAccessibility) {
    SinkFrame f;
    f.host = {{"help.aiAssistant", "AI Assistant\u2026"}};
    f.sink.host_commands = {"help.aiAssistant"};
    MenuRig rig;
    const MenuRow& help = menu_bar_rows().back();
    rig.before = [] { clear_access_nodes(); };
    rig.body = [&] { menu_rows_submenu_ui(f.frame(), f.sink, help.children); };
    rig.frames(2);
    finish_menus_frame();
    const DockAccessNode* node = access_node("AI Assistant");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role, "button");
    EXPECT_TRUE(node->enabled);
}

// The target alone picks the content: "more:" and "list:" byte for byte,
// lower case, even with an empty rest and even over the item's children.
TEST(ExportDialogsSubmenu, TargetsPickTheContent) {
    SinkFrame f;
    const auto items = parse_menu_text("Top\n  Child Entry\ttest.fail\n");
    ASSERT_EQ(items.size(), 1u);
    MenuRig direct_keys;
    direct_keys.body = [&] { list_menu_ui(f.frame(), f.sink, "keys"); };
    direct_keys.frames(2);
    finish_menus_frame();
    ASSERT_FALSE(direct_keys.glyphs.empty());
    struct Case {
        std::string_view target;
        bool children;
    };
    for (const Case& c : {Case{"More:Edit", true}, Case{"MORE:Edit", true}, Case{"list", true}, Case{"more", true},
                          Case{"List:keys", true}, Case{" list:keys", true}, Case{"more:", false},
                          Case{"list:", false}, Case{"more:Edit", false}, Case{"list:keys", false}}) {
        SCOPED_TRACE(c.target);
        MenuRow sub = items.front();
        sub.target = c.target;
        MenuRig rig;
        rig.body = [&] { menu_rows_body(f.frame(), f.sink, sub); };
        rig.frames(2);
        finish_menus_frame();
        EXPECT_EQ(rig.shows("Child Entry"), c.children);
        if (c.target == "list:keys") {
            ASSERT_EQ(rig.glyphs.size(), direct_keys.glyphs.size());
            for (std::size_t i = 0; i < rig.glyphs.size(); ++i) EXPECT_EQ(rig.glyphs[i].c, direct_keys.glyphs[i].c) << i;
        }
    }
    // The bar's own text uses the lower-case forms.
    std::vector<const MenuRow*> all;
    const std::function<void(std::span<const MenuRow>)> walk = [&](std::span<const MenuRow> list) {
        for (const MenuRow& i : list) {
            all.push_back(&i);
            walk(i.children);
        }
    };
    walk(menu_bar_rows());
    const auto has = [&](std::string_view t) {
        return std::any_of(all.begin(), all.end(), [&](const MenuRow* i) { return i->target == t; });
    };
    EXPECT_TRUE(has("more:Edit"));
    EXPECT_TRUE(has("list:keys"));
}

}  // namespace
}  // namespace wavelark::desktop_ui::test
