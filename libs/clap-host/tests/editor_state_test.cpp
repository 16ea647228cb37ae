// The editor state against a fake "clap.gui": which calls reach the plug-in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wavelark/clap_host/ffi.hpp"

namespace wavelark::clap_host {
namespace {

// Checks the editor state and the instance's release by recording which plug-in callbacks run, and
// in what order. The fake callbacks append a word to one shared list, which the tests compare with
// the sequence they expect. The list and the floating switch are globals because the callbacks are
// plain function pointers and cannot capture, so a test has to reset both before it starts.
std::vector<std::string> calls;
bool floating_supported = true;

// Entries are positional, so their order must match the fields of clap_plugin_gui. The null ones
// are calls these tests do not expect; reaching one would crash the test.
const clap_plugin_gui fake_gui{
    [](const clap_plugin*, const char* api, bool floating) {
        calls.push_back(std::string("supported ") + api);
        // An embedded request is refused whatever the switch says; the switch only decides the
        // answer for floating.
        return floating && floating_supported;
    },
    nullptr,
    [](const clap_plugin*, const char*, bool) {
        calls.emplace_back("create");
        return true;
    },
    [](const clap_plugin*) { calls.emplace_back("destroy"); },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    [](const clap_plugin*, const char* title) { calls.push_back(std::string("title ") + title); },
    [](const clap_plugin*) {
        calls.emplace_back("show");
        return true;
    },
    [](const clap_plugin*) {
        calls.emplace_back("hide");
        return true;
    },
};

struct Fixture {
    // Declared before the state that points to it, so it is destroyed after that state.
    clap_plugin plugin{};
    ClapEditorState state;
    Fixture() {
        calls.clear();
        floating_supported = true;
        state.host_shared = std::make_shared<ClapHostShared>();
        state.plugin = &plugin;
        state.gui = &fake_gui;
        state.has_editor = true;
    }
};

// The second open adds just the final "show": support is not asked again, and the editor is
// neither created nor titled twice.
TEST(ClapEditorState, OpenTwiceOnlyShows) {
    Fixture f;
    ASSERT_TRUE(f.state.open("Gain"));
    ASSERT_TRUE(f.state.open("Gain"));
    EXPECT_EQ(calls, (std::vector<std::string>{"supported x11", "create", "title Gain", "show", "show"}));
    EXPECT_TRUE(f.state.is_open());
}

TEST(ClapEditorState, EmbeddedOnlyCreatesNothing) {
    Fixture f;
    floating_supported = false;
    auto opened = f.state.open("Gain");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(),
              "this plugin offers only an embedded editor; Tovrin Audio hosts floating CLAP editors");
    EXPECT_FALSE(f.state.created);
    // With no editor at all the error differs from the embedded-only one.
    f.state.has_editor = false;
    EXPECT_EQ(f.state.open("Gain").error().message(), "this plugin has no editor");
}

TEST(ClapEditorState, ClosedByTheUserCountsOpenUntilThePump) {
    Fixture f;
    ASSERT_TRUE(f.state.open("Gain"));
    // Stands in for the plug-in reporting its window closed; the flag alone changes nothing until
    // pump acts on it.
    f.state.host_shared->editor_closed = true;
    EXPECT_TRUE(f.state.is_open());
    // Two values for the same parameter: both come back, not just the last, and pump leaves the
    // queue empty.
    f.state.host_shared->edits.pairs = {{1, 0.25}, {1, 0.5}};
    const auto edits = f.state.pump();
    EXPECT_EQ(edits.size(), 2u);
    EXPECT_TRUE(f.state.host_shared->edits.pairs.empty());
    EXPECT_FALSE(f.state.is_open());
    EXPECT_EQ(calls.back(), "destroy");
    // Requests made with no editor wait for one.
    f.state.host_shared->hide_requested = true;
    // With the editor destroyed, this pump must leave the request set; the pump after the next
    // open carries it out, hiding the editor instead of destroying it.
    f.state.pump();
    EXPECT_TRUE(f.state.host_shared->hide_requested);
    ASSERT_TRUE(f.state.open("Gain"));
    f.state.pump();
    EXPECT_EQ(calls.back(), "hide");
    EXPECT_FALSE(f.state.is_open());
}

TEST(ClapInstanceRelease, EditorFirstThenStopDeactivateDestroy) {
    // No Fixture here, so the shared state is reset by hand.
    calls.clear();
    floating_supported = true;
    static clap_plugin plugin{};
    plugin.activate = [](const clap_plugin*, double, std::uint32_t, std::uint32_t) { return true; };
    plugin.start_processing = [](const clap_plugin*) { return true; };
    plugin.stop_processing = [](const clap_plugin*) { calls.emplace_back("stop"); };
    plugin.deactivate = [](const clap_plugin*) { calls.emplace_back("deactivate"); };
    plugin.destroy = [](const clap_plugin*) { calls.emplace_back("plugin destroy"); };
    plugin.process = [](const clap_plugin*, const clap_process*) { return CLAP_PROCESS_CONTINUE; };
    auto shared = std::make_shared<ClapHostShared>();
    auto host = std::make_unique<::clap_host>();
    fill_host_object(*host, shared.get());
    auto instance = std::make_unique<ClapInstance>(nullptr, std::move(host), shared, &plugin);
    instance->editor->gui = &fake_gui;
    instance->editor->has_editor = true;
    // Activates for blocks of 1 to 64 frames, the limit the two process calls below probe.
    ASSERT_TRUE(instance->activate(48000, 1, 64));
    auto ins = ClapAudioBuffers::make(std::vector<std::uint32_t>{2}, 64);
    auto outs = ClapAudioBuffers::make(std::vector<std::uint32_t>{2}, 64);
    ASSERT_TRUE(instance->process_block(64, 0, ins, outs, {}, 0));
    EXPECT_FALSE(instance->process_block(65, 0, ins, outs, {}, 0));  // larger than activated
    ASSERT_TRUE(instance->editor->open("t"));
    // Drops the calls made while opening, so the list holds the release alone.
    calls.clear();
    instance.reset();
    EXPECT_EQ(calls, (std::vector<std::string>{"destroy", "stop", "deactivate", "plugin destroy"}));
}

}  // namespace
}  // namespace wavelark::clap_host
