// `engine.clap_plugins`: the rows of the installed CLAP lister, in its order,
// rescanning only for a JSON true.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/mix/plugin_hosts.hpp"

namespace wavelark::engine {
namespace {

// Feeds `engine.clap_plugins` from a fake lister and checks the JSON rows that come back. The fake
// raises this counter on its first call and on each rescan request, so the test can tell from its
// value whether a rescan was really asked for. The lister is installed only after the empty-list
// check and is cleared again at the end.
int scans = 0;
std::vector<model::clap_host::PluginDescription> fake_list(bool rescan) {
    if (rescan || scans == 0) ++scans;
    model::clap_host::PluginDescription synth;
    synth.id = "clap:t.synth";
    synth.plugin_id = "t.synth";
    synth.name = "A Synth";
    synth.features = {"instrument"};
    synth.category = model::PluginCategory::Instrument;
    synth.is_instrument = true;
    synth.path = "/p/synth.clap";
    // Starts as a copy of the synth, so fields not set below, such as the path, stay equal.
    model::clap_host::PluginDescription fx = synth;
    fx.id = "clap:t.fx";
    fx.name = "b FX";
    fx.category = model::PluginCategory::Eq;
    fx.is_instrument = false;
    return {synth, fx};
}

TEST(ClapList, RowsComeFromTheHost) {
    Engine engine{model::Session{}};
    auto ok = [&](const Json& args) {
        auto result = engine.run_command("engine.clap_plugins", args);
        EXPECT_TRUE(result);
        // A failed command yields a null JSON value, so the empty result is not dereferenced.
        return result ? *result : Json();
    };
    EXPECT_EQ(ok(Json::object()), Json::array());
    mix::set_clap_lister(&fake_list);
    const Json first = ok(Json::object());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]["id"], "clap:t.synth");
    EXPECT_EQ(first[0]["category"], "Instrument");
    EXPECT_EQ(first[0]["path"], "/p/synth.clap");
    EXPECT_EQ(first[1]["category"], "Eq");
    // The text "true" is not a JSON true: the rows are the same and the counter stays at 1.
    EXPECT_EQ(ok({{"rescan", "true"}}), first);
    EXPECT_EQ(scans, 1);
    ok({{"rescan", true}});
    EXPECT_EQ(scans, 2);
    mix::set_clap_lister(nullptr);
}

}  // namespace
}  // namespace wavelark::engine
