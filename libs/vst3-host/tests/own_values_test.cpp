// A controller that starts where its component is, not at the default it
// declares (as the format's own gain example does): the descriptor keeps the
// declared default, a new insert stores and plays the controller's value,
// and the plug-in's own texts, with its units, show it.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hosted_mix.hpp"
#include "support.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/mix/offline.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/vst3_host/processor.hpp"

namespace wavelark::vst3_host {
namespace {

constexpr std::string_view own_id = "vst3:0A6A1200000000080000000000000001";

class Vst3OwnValues : public test::Vst3Env {
protected:
    void SetUp() override {
        use_modules({"own_values"});
        mix::set_host_factory(mix::PluginHost::Vst3, &create_plugin);
        mix::set_host_describer(mix::PluginHost::Vst3, &plugin_info);
    }
    void TearDown() override {
        mix::set_host_describer(mix::PluginHost::Vst3, nullptr);
        mix::set_host_factory(mix::PluginHost::Vst3, nullptr);
        Vst3Env::TearDown();
    }
};

TEST_F(Vst3OwnValues, ValuesStartWhereTheControllerHasThem) {
    const dsp::PluginInfo* info = plugin_info(own_id);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->params.size(), 1u);
    EXPECT_EQ(info->params[0].name, "Gain");
    EXPECT_EQ(info->params[0].default_value, 0.5f);
    EXPECT_EQ(info->params[0].initial(), 1.0f);
    auto made = Vst3Processor::create(own_id);
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)->param("1"), 1.0f);
    const auto texts = (*made)->value_texts();
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->text("1", 1.0f), "0.00 dB");
    EXPECT_EQ(texts->text("1", 0.5f), "-6.02 dB");
}

TEST_F(Vst3OwnValues, ANewInsertStoresAndPlaysTheControllersValue) {
    model::Session s;
    const auto t = mix::test::add_constant_track(s, 0.25f, 4096);
    engine::Engine engine{std::move(s)};
    ASSERT_TRUE(engine.run_command("mix.insert", engine::Json{{"track", t}, {"slot", 0}, {"plugin", own_id}}));
    const model::Session& now = *engine.session();
    EXPECT_EQ(now.track_by_id(t)->mixer.inserts[0]->params.at("1"), 1.0f);
    const auto out = mix::render_mix_range(now, 0, 4096, 1024);
    ASSERT_EQ(out.size(), 2u);
    // 0 dB: the track's own level, where the declared default played it 6.02 dB down.
    EXPECT_FLOAT_EQ(out[0][4000], 0.25f);
    EXPECT_FLOAT_EQ(out[1][100], 0.25f);
}

}  // namespace
}  // namespace wavelark::vst3_host
