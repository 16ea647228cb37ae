// `engine.vst3_plugins` with the VST3 host's lister installed as the program
// installs it: the test modules' classes, rescanned only when asked.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/mix/plugin_hosts.hpp"

namespace wavelark::vst3_host {
namespace {

class Vst3EngineList : public test::Vst3Env {
protected:
    void SetUp() override {
        // The modules have to be in place before a lister can be asked for them.
        use_modules({"gain", "synth"});
        // The flag picks between a fresh scan and the list already held, which is the difference
        // the test below relies on.
        mix::set_vst3_lister([](bool again) { return again ? rescan() : plugins(); });
    }
    void TearDown() override {
        // The lister is set outside the fixture object, so it would outlive this test; it is taken
        // away before the base class tears down its environment.
        mix::set_vst3_lister(nullptr);
        Vst3Env::TearDown();
    }
};

TEST_F(Vst3EngineList, ListsTheModulesClasses) {
    engine::Engine engine{model::Session{}};
    // A failed command yields an empty Json value, so the size checks that follow fail instead of
    // an empty result being dereferenced.
    auto list = [&](const engine::Json& args) {
        auto result = engine.run_command("engine.vst3_plugins", args);
        EXPECT_TRUE(result);
        return result ? *result : engine::Json();
    };
    const engine::Json rows = list(engine::Json::object());
    ASSERT_EQ(rows.size(), 2u);
    const engine::Json& gain = rows[0];
    EXPECT_EQ(gain["id"], test::gain_id);
    EXPECT_EQ(gain["class_id"], "0AFF7E57000000010000000000000001");
    EXPECT_EQ(gain["name"], "Tovrin Test Gain");
    EXPECT_EQ(gain["sub_categories"], engine::Json::array({"Fx", "Tools"}));
    EXPECT_EQ(gain["is_instrument"], false);
    // The path is that of the entry in the searched folder.
    EXPECT_EQ(gain["path"], (dir_ / "path" / "gain.vst3").string());
    EXPECT_EQ(rows[1]["id"], test::synth_id);
    EXPECT_EQ(rows[1]["category"], "Instrument");
    EXPECT_EQ(rows[1]["is_instrument"], true);

    // A module added later shows only on a rescan.
    std::filesystem::create_symlink(test::plugin_path("latency"), dir_ / "path" / "latency.vst3");
    // The new link is already on disk here, yet the rows stay equal to the first answer.
    EXPECT_EQ(list({{"rescan", false}}), rows);
    const engine::Json again = list({{"rescan", true}});
    ASSERT_EQ(again.size(), 3u);
    // The new row lands between gain and synth, not at the end.
    EXPECT_EQ(again[1]["id"], test::latency_id);
}

}  // namespace
}  // namespace wavelark::vst3_host
