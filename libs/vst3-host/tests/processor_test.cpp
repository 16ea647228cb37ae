/*
 * Drives hosted VST3 plugins through the public processor calls and checks what comes out in
 * audio, state, log lines and parameter values. Most tests make an instance, set parameters or
 * queue notes, and then run `process`, which is the point where queued changes and notes reach the
 * plugin. The test plugins answer with numbers that show what they were given, such as a gain in
 * dB or a sample derived from a note's key. The last two tests need no module and check id parsing
 * and category rules alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "alloc_counter.hpp"
#include "support.hpp"
#include "wavelark/vst3_host/processor.hpp"

namespace wavelark::vst3_host {
namespace {

using test::gain_id;
using test::latency_id;
using test::synth_id;

// The modules are in place before each test body runs. `make` reports a failed creation with its
// message and returns null, so a test has to assert the pointer before using it.
class Vst3Processing : public test::Vst3Env {
protected:
    void SetUp() override { use_modules({"gain", "synth", "latency", "bad"}); }
    std::unique_ptr<Vst3Processor> make(std::string_view id) {
        auto p = Vst3Processor::create(id);
        EXPECT_TRUE(p) << (p ? "" : p.error().message());
        return p ? std::move(*p) : nullptr;
    }
};

TEST_F(Vst3Processing, RowsAndDescriptor) {
    const auto rows = plugins();
    ASSERT_EQ(rows.size(), 12u);  // gain, synth, latency and the bad classes, controllers left out
    const auto gain = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.id == gain_id; });
    ASSERT_NE(gain, rows.end());
    EXPECT_EQ(gain->name, "Tovrin Test Gain");
    EXPECT_EQ(gain->sub_categories, (std::vector<std::string>{"Fx", "Tools"}));
    EXPECT_EQ(gain->sdk_version, "VST 3.7");
    const auto synth = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.id == synth_id; });
    ASSERT_NE(synth, rows.end());
    EXPECT_TRUE(synth->is_instrument);
    EXPECT_EQ(synth->category, model::PluginCategory::Instrument);

    const dsp::PluginInfo* info = plugin_info(gain_id);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->params.size(), 1u);
    const dsp::ParamInfo& p = info->params[0];
    EXPECT_EQ(p.id, "1");
    EXPECT_EQ(p.name, "Gain");
    EXPECT_EQ(p.unit, dsp::ParamKind::Db);
    EXPECT_FLOAT_EQ(p.min, -96.0f);
    EXPECT_FLOAT_EQ(p.max, 24.0f);
    // On the range of -96 to 24 dB, 0 dB is the normalised value 96 / 120 = 0.8; the tolerance
    // allows for the conversion.
    EXPECT_NEAR(p.default_value, 0.0f, 1e-4);
    // The same address, not just equal contents: a second lookup hands out the descriptor already
    // built.
    EXPECT_EQ(plugin_info(gain_id), info);
}

TEST_F(Vst3Processing, GainThroughTheControllerAndChunks) {
    auto gain = make(gain_id);
    ASSERT_TRUE(gain);
    gain->prepare(48000.0f, 512, 2);
    EXPECT_TRUE(gain->set_param("1", -6.0f));
    EXPECT_TRUE(gain->set_param("1", -20.0f));
    // A second value for a parameter replaces the waiting one. The queue holds normalised values:
    // (-20 + 96) / 120 = 76 / 120.
    ASSERT_EQ(gain->pending_changes().size(), 1u);
    EXPECT_NEAR(gain->pending_changes()[0].second, 76.0 / 120.0, 1e-9);
    EXPECT_FALSE(gain->set_param("2", 1.0f));
    std::vector<std::vector<float>> buffers(2, std::vector<float>(2048, 1.0f));
    // Reset right before the call, so that only `process` is counted. With 512 frames prepared,
    // the 2048 here take four chunks, and none of them may allocate.
    base::test::thread_allocations() = 0;
    gain->process(buffers, 2048);
    EXPECT_EQ(base::test::thread_allocations(), 0u);
    // -20 dB is a factor of 0.1; the last frame of the second channel shows that the gain also
    // holds in the final chunk.
    EXPECT_NEAR(buffers[0][0], 0.1f, 1e-5);
    EXPECT_NEAR(buffers[1][2047], 0.1f, 1e-5);
    EXPECT_TRUE(gain->pending_changes().empty());
    EXPECT_EQ(gain->param("1"), -20.0f);
    // NaN is accepted but not stored: the parameter goes to 0 dB, which is also its default.
    EXPECT_TRUE(gain->set_param("1", std::nanf("")));
    EXPECT_EQ(gain->param("1"), 0.0f);
}

TEST_F(Vst3Processing, PrepareClampsItsInputs) {
    auto gain = make(gain_id);
    ASSERT_TRUE(gain);
    // Zero, negative, infinite and NaN rates all fall back to 48000.
    for (float rate : {0.0f, -1.0f, INFINITY, NAN}) {
        gain->prepare(rate, 256, 2);
        EXPECT_EQ(gain->instance().context.sampleRate, 48000.0);
    }
    // Zero frames and channels are raised to 1; the oversized request below is cut to 65536 frames
    // and 64 channels.
    gain->prepare(44100.0f, 0, 0);
    EXPECT_EQ(gain->channels(), 1u);
    EXPECT_EQ(gain->max_frames(), 1u);
    gain->prepare(44100.0f, 100000, 100);
    EXPECT_EQ(gain->channels(), 64u);
    EXPECT_EQ(gain->max_frames(), 65536u);
}

TEST_F(Vst3Processing, StateRoundTripsBothHalves) {
    auto gain = make(gain_id);
    ASSERT_TRUE(gain);
    gain->set_param("1", -12.0f);
    std::vector<std::vector<float>> buffers(2, std::vector<float>(64, 1.0f));
    gain->process(buffers, 64);
    const auto state = gain->save_state();
    ASSERT_TRUE(state);
    // The frame is a 4-byte tag, then a 4-byte length before each half, 12 bytes in all. The
    // component's 4 bytes start at 8, the controller's length at 12 and its 4 bytes at 16.
    ASSERT_EQ(state->size(), 12u + 4u + 4u);
    EXPECT_EQ(std::string(state->begin(), state->begin() + 4), "WLV3");
    auto other = make(gain_id);
    ASSERT_TRUE(other);
    other->set_param("1", 3.0f);
    ASSERT_TRUE(other->load_state(*state));
    EXPECT_NEAR(*other->param("1"), -12.0f, 1e-4);
    // Loading also leaves nothing queued that could overwrite the restored value at the next
    // block.
    EXPECT_TRUE(other->pending_changes().empty());
    // A framed string whose controller length is one off is refused.
    auto bad = *state;
    // The controller's length goes from 4 to 5, past the end of the string, and then to 3, which
    // leaves one byte over.
    bad[8 + 4] += 1;
    EXPECT_FALSE(other->load_state(bad));
    bad[8 + 4] -= 2;
    EXPECT_FALSE(other->load_state(bad));
    EXPECT_FALSE(other->load_state({}));
    // A bare 3-byte string goes to the component whole (which wants 4).
    const std::vector<std::uint8_t> three{1, 2, 3};
    EXPECT_FALSE(other->load_state(three));
}

TEST_F(Vst3Processing, StateHoldsTheValuesSetBeforeIt) {
    // No block between the change and the save: the processor is handed the
    // value first, so the component state (its gain in dB) already holds it.
    auto gain = make(gain_id);
    ASSERT_TRUE(gain);
    std::vector<std::vector<float>> buffers(2, std::vector<float>(64, 1.0f));
    gain->process(buffers, 64);
    for (const float db : {-12.0f, 6.0f}) {
        gain->set_param("1", db);
        const auto state = gain->save_state();
        ASSERT_TRUE(state);
        ASSERT_EQ(state->size(), 12u + 4u + 4u);
        float saved = 0.0f;
        // Skips the tag and the component's length to read the component's own bytes.
        std::memcpy(&saved, state->data() + 8, 4);
        EXPECT_NEAR(saved, db, 1e-4) << db;
        EXPECT_TRUE(gain->pending_changes().empty());
    }
    // The value reached the processor once: the next block plays it.
    buffers.assign(2, std::vector<float>(64, 1.0f));
    gain->process(buffers, 64);
    EXPECT_NEAR(buffers[1][10], std::pow(10.0f, 6.0f / 20.0f), 1e-4);
}

TEST_F(Vst3Processing, NotesGoToTheirChunk) {
    auto synth = make(synth_id);
    ASSERT_TRUE(synth);
    synth->prepare(48000.0f, 256, 2);
    synth->note_on(10, 60, 127);
    synth->note_on(10, 61, 200);
    synth->note_off(5, 62);
    synth->note_on(0, 128, 100);  // ignored
    // Sorted by frame, with notes at the same frame in the order they came: 62 at 5, then 60 and
    // 61 at 10. Velocity 200 is capped to 1.0, and key 128 is out of range.
    ASSERT_EQ(synth->pending_notes().size(), 3u);
    EXPECT_EQ(synth->pending_notes()[0].key, 62);
    EXPECT_EQ(synth->pending_notes()[1].key, 60);
    EXPECT_EQ(synth->pending_notes()[2].velocity, 1.0f);
    synth->note_on(300, 64, 64);
    synth->note_on(5000, 65, 64);
    std::vector<std::vector<float>> buffers(2, std::vector<float>(512, 0.0f));
    // Two chunks of 256: frame 300 becomes offset 44 of the second one, and the late note is
    // pulled back to its offset 255.
    synth->process(buffers, 512);
    // The synth writes 100 plus the key for a note on and the negative of that for a note off.
    EXPECT_EQ(buffers[0][5], -162.0f);
    EXPECT_EQ(buffers[0][10], 161.0f);  // the later of the two at 10
    EXPECT_EQ(buffers[0][300], 164.0f);
    EXPECT_EQ(buffers[0][511], 165.0f);  // 5000 moved to the last frame
    // One host channel gets the average of the two outputs.
    synth->prepare(48000.0f, 256, 1);
    std::vector<std::vector<float>> mono(1, std::vector<float>(16, 0.0f));
    synth->process(mono, 16);
    // The notes played above left the synth's held level over zero, so even a block without notes
    // is not silent.
    EXPECT_GT(mono[0][0], 0.0f);
}

TEST_F(Vst3Processing, LatencyChangesAndInfiniteTail) {
    auto latency = make(latency_id);
    ASSERT_TRUE(latency);
    EXPECT_EQ(latency->latency(), 256u);
    EXPECT_EQ(latency->tail(), 4294967295u);
    ASSERT_TRUE(latency->set_param("1", 1.0f));
    std::vector<std::vector<float>> buffers(2, std::vector<float>(64, 0.5f));
    // The change reaches the processor with the first block, so the new latency is asserted only
    // after blocks have run.
    latency->process(buffers, 64);
    latency->process(buffers, 64);
    EXPECT_EQ(latency->latency(), 512u);
}

TEST_F(Vst3Processing, FailingClassesAndSteps) {
    test::CapturingLog log(base::LogLevel::Debug);
    struct Case {
        int n;
        const char* message;
    };
    const Case cases[] = {
        {1, "factory cannot create the component"},
        {2, "component initialize failed"},
        {3, "no IAudioProcessor"},
    };
    for (const Case& c : cases) {
        const std::string id = test::bad_id(c.n);
        EXPECT_EQ(create_plugin(id), nullptr);
        // `substr(5)` drops the "vst3:" prefix, which this warning leaves out but the error of
        // `load_instance` below keeps.
        EXPECT_TRUE(log.has("WARN wavelark_vst3_host cannot create VST3 plugin `" + id.substr(5) + "`: " + c.message)) << id;
        // A class that failed once is not tried again: the second attempt gets a fixed message in
        // place of the first cause.
        auto again = load_instance(id);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message(), "cannot create VST3 plugin `" + id + "`: failed before");
    }
    // A controller that fails to initialise: no parameters, no editor.
    auto no_controller = create_plugin(test::bad_id(4));
    ASSERT_TRUE(no_controller);
    EXPECT_TRUE(no_controller->info().params.empty());
    EXPECT_EQ(no_controller->open_editor().error().text, "this plugin has no editor");
    EXPECT_EQ(no_controller->editor_link(), nullptr);
    EXPECT_TRUE(log.has("WARN wavelark_vst3_host::ffi vst3 " + test::bad_id(4).substr(5) +
                        ": controller initialize failed; parameters unavailable"));
    auto state = create_plugin(test::bad_id(5));
    ASSERT_TRUE(state);
    const auto saved = state->save_state();
    ASSERT_TRUE(saved);
    // The frame alone, with both halves empty. Saving such a plugin succeeds even though loading
    // the result is refused.
    EXPECT_EQ(saved->size(), 12u);
    EXPECT_FALSE(state->load_state(*saved));
    // A failing block passes the audio through.
    auto process = create_plugin(test::bad_id(6));
    ASSERT_TRUE(process);
    std::vector<std::vector<float>> buffers(2, std::vector<float>(8, 0.25f));
    process->process(buffers, 8);
    EXPECT_EQ(buffers[0][7], 0.25f);
    // No 32-bit processing: prepare fails, latency 0, audio untouched.
    auto no_float = create_plugin(test::bad_id(7));
    ASSERT_TRUE(no_float);
    // The warning is there before the test calls `prepare`, so creation already runs that step,
    // and its failure still yields an instance.
    EXPECT_TRUE(log.has("WARN wavelark_vst3_host::plugin " + test::bad_id(7) +
                        ": VST3 processing: plugin cannot process 32-bit float"));
    no_float->process(buffers, 8);
    EXPECT_EQ(buffers[1][0], 0.25f);
    EXPECT_EQ(no_float->latency(), 0u);
    // Refusing mono: stereo is asked for again and used.
    auto mono = create_plugin(test::bad_id(8));
    ASSERT_TRUE(mono);
    mono->prepare(48000.0f, 64, 1);
    std::vector<std::vector<float>> one(1, std::vector<float>(8, 0.5f));
    mono->process(one, 8);
    // The average of two equal channels is the input unchanged.
    EXPECT_EQ(one[0][0], 0.5f);
}

TEST_F(Vst3Processing, EditorLinkCarriesEdits) {
    auto gain = make(gain_id);
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->open_editor().error().text, "VST3 editors are not hosted on this platform yet");
    auto link = gain->editor_link();
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->is_open());
    vst3::IComponentHandler* handler = gain->instance().host->handler();
    handler->performEdit(1, 0.5);
    handler->performEdit(1, 96.0 / 120.0);
    handler->performEdit(99, 0.5);
    const auto edits = link->take_param_edits();
    // Edits of one parameter collapse to the last: 0.8 of the 120 dB range above -96 is 0 dB. The
    // edit of the unknown parameter 99 is dropped.
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].first, "1");
    EXPECT_NEAR(edits[0].second, 0.0f, 1e-4);
    handler->performEdit(1, 0.1);
    // Opening discards edits still waiting, even when the open itself fails.
    EXPECT_FALSE(link->open());
    EXPECT_TRUE(link->take_param_edits().empty());
    link->set_param("1", -36.0f);
    // (-36 + 96) / 120 = 0.5.
    EXPECT_NEAR(gain->instance().controller->getParamNormalized(1), 0.5, 1e-9);
    link->set_param("1", std::nanf(""));
    // Here NaN leaves the controller where it was, unlike the processor's own `set_param`, which
    // goes to 0 dB.
    EXPECT_NEAR(gain->instance().controller->getParamNormalized(1), 0.5, 1e-9);
}

TEST(Vst3Ids, ParseAndRefuse) {
    EXPECT_TRUE(parse_vst3_id("vst3:0AFF7E57000000010000000000000001"));
    EXPECT_EQ((*parse_vst3_id("vst3:0aff7e57000000010000000000000001"))[1], 0xFF);
    // In turn 31 digits, 33 digits, a digit that is not hexadecimal, and a prefix in capitals.
    // Lower-case hex digits are fine, as the line above shows.
    for (std::string_view bad : {"vst3:0AFF7E5700000001000000000000000", "vst3:0AFF7E570000000100000000000000011",
                                 "vst3:0AFF7E5700000001000000000000000G", "VST3:0AFF7E57000000010000000000000001"})
        EXPECT_FALSE(parse_vst3_id(bad)) << bad;
    test::CapturingLog log;
    EXPECT_EQ(create_plugin("vst3:0AFF"), nullptr);
    // A malformed id is turned down without a warning.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(plugin_info("vst3:0AFF"), nullptr);
}

TEST(Vst3Category, Rules) {
    using C = model::PluginCategory;
    // "Instrument" counts in first place but not after "Fx", and an empty list gives `Other`.
    const std::pair<std::vector<std::string>, C> cases[] = {
        {{}, C::Other},
        {{"Fx", "EQ"}, C::Eq},
        {{"Instrument", "Synth"}, C::Instrument},
        {{"Fx", "Instrument"}, C::Other},
        {{"Fx", "Delay"}, C::Delay},
        {{"Fx", "Pitch Shift"}, C::PitchShift},
        {{"Fx", "Distortion"}, C::Harmonic},
    };
    for (const auto& [subs, category] : cases) EXPECT_EQ(vst3_category(subs), category);
}

}  // namespace
}  // namespace wavelark::vst3_host
