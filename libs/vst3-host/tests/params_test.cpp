#include <gtest/gtest.h>

#include "support.hpp"

namespace wavelark::vst3_host {
namespace {

constexpr std::string_view params_id = "vst3:9A4A3500000000060000000000000001";

class Vst3Params : public test::Vst3Env {
protected:
    void SetUp() override { use_modules({"params", "bad"}); }
};

TEST_F(Vst3Params, DescriptorsOfEachKind) {
    const dsp::PluginInfo* info = plugin_info(params_id);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->params.size(), 3u + 1100u);  // bypass, hidden and read-only left out
    const dsp::ParamInfo& on = info->params[0];
    EXPECT_EQ(on.unit, dsp::ParamKind::Toggle);
    EXPECT_EQ(on.default_value, 1.0f);
    const dsp::ParamInfo& mode = info->params[1];
    EXPECT_EQ(mode.unit, dsp::ParamKind::Choice);
    EXPECT_EQ(mode.max, 3.0f);
    EXPECT_EQ(mode.default_value, 2.0f);
    ASSERT_EQ(mode.choices.size(), 4u);
    EXPECT_EQ(mode.choices[3], "3");
    const dsp::ParamInfo& freq = info->params[2];
    EXPECT_EQ(freq.unit, dsp::ParamKind::Hz);
    EXPECT_FLOAT_EQ(freq.min, 20.0f);
    EXPECT_FLOAT_EQ(freq.max, 20000.0f);
    EXPECT_EQ(freq.taper, dsp::ParamTaper::Log);
    EXPECT_EQ(info->params[3].name, "Param 1000");
}

TEST_F(Vst3Params, ChangesBeyondOnePoolGoWithTheNextChunk) {
    auto p = Vst3Processor::create(params_id);
    ASSERT_TRUE(p);
    auto& processor = **p;
    processor.prepare(48000.0f, 64, 2);
    // Every shown parameter is pending after prepare: 1103, one pool is 1024.
    ASSERT_EQ(processor.pending_changes().size(), 1103u);
    std::vector<std::vector<float>> buffers(2, std::vector<float>(128, 0.0f));
    processor.process(buffers, 128);
    EXPECT_TRUE(processor.pending_changes().empty());
    EXPECT_EQ(buffers[0][0], 1021.0f);   // the first chunk: 1024 less the three special ones
    EXPECT_EQ(buffers[0][64], 1100.0f);  // the rest came with the second
    for (int i = 0; i < 1100; ++i) ASSERT_TRUE(processor.set_param(std::to_string(1000 + i), 0.5f));
    EXPECT_EQ(processor.pending_changes().size(), 1100u);
}

TEST_F(Vst3Params, StepsAreThePluginsOwn) {
    auto p = Vst3Processor::create(params_id);
    ASSERT_TRUE(p);
    auto& processor = **p;
    auto link = processor.editor_link();
    ASSERT_TRUE(link);
    // The controller gives each of Mode's four steps a quarter of 0..1; a
    // value between steps is the step the plug-in itself takes.
    vst3::IComponentHandler* handler = processor.instance().host->handler();
    for (const auto& [n, step] : std::vector<std::pair<double, float>>{{0.0, 0}, {0.2, 0}, {0.3, 1}, {0.6, 2}, {0.8, 3}, {1.0, 3}}) {
        handler->performEdit(2, n);
        const auto edits = link->take_param_edits();
        ASSERT_EQ(edits.size(), 1u) << n;
        EXPECT_EQ(edits[0].first, "2");
        EXPECT_EQ(edits[0].second, step) << n;
    }
    // A step set by the host reaches the plug-in as that step.
    vst3::IEditController* controller = processor.instance().controller.get();
    for (const float step : {0.0f, 1.0f, 2.0f, 3.0f}) {
        ASSERT_TRUE(processor.set_param("2", step));
        double sent = -1;
        for (const auto& [id, n] : processor.pending_changes())
            if (id == 2) sent = n;
        EXPECT_EQ(controller->normalizedParamToPlain(2, sent), step) << step;
    }
}

TEST_F(Vst3Params, StateCutAtTheStreamLimitIsNotSaved) {
    test::CapturingLog log;
    auto huge = create_plugin(test::bad_id(9));
    ASSERT_TRUE(huge);
    EXPECT_FALSE(huge->save_state());
    EXPECT_TRUE(log.has("WARN wavelark_vst3_host::plugin " + test::bad_id(9) + ": the plugin state is larger than 64 MiB"));
}

}  // namespace
}  // namespace wavelark::vst3_host
