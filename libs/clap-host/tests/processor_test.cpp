/*
 * Drives ClapProcessor with small test plug-ins, each test making its own through make. The usual
 * path is that set_param or note_on puts an event in the queue, queued shows it, and process,
 * service or save_state hands it to the plug-in, whose audio or state bytes then prove that it
 * arrived. Other tests cover failing plug-ins, the editor calls and the watch on state changes.
 * Many expected numbers follow from the plug-ins' own rules, such as the synth's velocity mark, so
 * both sides must change together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "alloc_counter.hpp"
#include "support.hpp"
#include "wavelark/clap_host/processor.hpp"

namespace wavelark::clap_host {
namespace {

using Processor = test::ClapEnv;
using Kind = PendingEvent::Kind;

// A failed creation is recorded and yields null. ASSERT macros cannot be used here, as they need a
// function that returns void. The error is read only on failure, because an expectation that holds
// does not evaluate what is streamed into it.
std::unique_ptr<ClapProcessor> make(std::string_view id) {
    auto made = ClapProcessor::create(id);
    EXPECT_TRUE(made) << made.error().message();
    return made ? std::move(*made) : nullptr;
}

TEST_F(Processor, PrepareClampsItsArguments) {
    auto p = make("clap:tovrin.test.gain");
    struct Case {
        float rate;
        std::uint32_t block, channels, want_block, want_channels;
    };
    // Zero frames and channels rise to 1, while 100000 frames fall to 65536 and 100 channels to
    // 64. A rate of 0, -1, infinity or NaN must still end in an active plug-in; which rate
    // replaces it is not checked.
    const Case cases[] = {{0, 0, 0, 1, 1}, {-1, 100000, 100, 65536, 64}, {INFINITY, 512, 2, 512, 2}, {NAN, 64, 1, 64, 1}};
    for (const Case& c : cases) {
        p->prepare(c.rate, c.block, c.channels);
        EXPECT_EQ(p->max_frames(), c.want_block);
        EXPECT_EQ(p->channels(), c.want_channels);
        EXPECT_TRUE(p->instance().activated);
    }
}

TEST_F(Processor, ParameterQueue) {
    auto p = make("clap:tovrin.test.gain");
    EXPECT_EQ(p->param("1"), 0.0f);
    EXPECT_TRUE(p->set_param("1", -3.0f));
    // A second change to the same parameter replaces the queued one, so there is still one event
    // and it holds -6.
    EXPECT_TRUE(p->set_param("1", -6.0f));
    ASSERT_EQ(p->queued().size(), 1u);
    EXPECT_EQ(p->queued()[0].value, -6.0);
    // NaN is taken as 0, the value the parameter started with, and also overwrites the queued -6.
    EXPECT_TRUE(p->set_param("1", NAN));
    EXPECT_EQ(p->param("1"), 0.0f);
    EXPECT_EQ(p->queued()[0].value, 0.0);
    // Held to the parameter's maximum of 24 and still accepted, whereas an unknown id is refused.
    EXPECT_TRUE(p->set_param("1", 100.0f));
    EXPECT_EQ(p->param("1"), 24.0f);
    EXPECT_FALSE(p->set_param("2", 1.0f));
    EXPECT_EQ(p->param("2"), std::nullopt);
}

TEST_F(Processor, NotesByDialectAndOffset) {
    auto p = make("clap:tovrin.test.synth");
    EXPECT_EQ(p->note_dialect(), NoteDialect::Clap);
    p->note_on(10, 60, 100);
    p->note_on(10, 61, 200);
    p->note_off(5, 60);
    // Key 128 is outside MIDI's 0 to 127 and adds nothing, which leaves three events. They are
    // ordered by frame, and by arrival within a frame: the note off at 5, then keys 60 and 61 at
    // 10. Velocity 200 is held to 127, hence a value of 1.0.
    p->note_on(0, 128, 100);
    const auto q = p->queued();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].kind, Kind::NoteOff);
    EXPECT_EQ(q[1].key, 60);
    EXPECT_EQ(q[2].key, 61);
    EXPECT_EQ(q[2].value, 1.0);
    p->reset();
    EXPECT_TRUE(p->queued().empty());

    auto midi = make("clap:tovrin.test.synth-midi");
    EXPECT_EQ(midi->note_dialect(), NoteDialect::Midi);
    midi->note_on(0, 64, 200);
    ASSERT_EQ(midi->queued().size(), 1u);
    EXPECT_EQ(midi->queued()[0].midi[0], 0x90);
    EXPECT_EQ(midi->queued()[0].midi[2], 127);
    // Key 64 is the one note held, so one note off (status 0x80) joins the queue behind its note
    // on, though neither has been processed yet.
    midi->all_notes_off();
    ASSERT_EQ(midi->queued().size(), 2u);
    EXPECT_EQ(midi->queued()[1].midi[0], 0x80);

    // Without note ports notes are ignored.
    auto gain = make("clap:tovrin.test.gain");
    gain->note_on(0, 60, 100);
    gain->all_notes_off();
    EXPECT_TRUE(gain->queued().empty());
}

TEST_F(Processor, LongBlockIsSplitAndEventsLandOnTime) {
    auto p = make("clap:tovrin.test.synth");
    p->note_on(1500, 60, 127);
    p->note_on(5000, 61, 127);  // beyond the block: its last frame
    // Filled with 0.5 so that the silence expected below must come from the plug-in and cannot be
    // untouched input.
    std::vector<std::vector<float>> host(2, std::vector<float>(3000, 0.5f));
    p->process(host, 3000);
    for (std::size_t t = 0; t < 3000; ++t) {
        // Frames count from the start of the whole block, not of a piece: the first note must land
        // on 1500 exactly and the one at 5000 on 2999. Velocity 127 makes both marks 1.0.
        const float want = t == 1500 || t == 2999 ? 1.0f : 0.0f;
        ASSERT_EQ(host[0][t], want) << t;
        ASSERT_EQ(host[1][t], want) << t;
    }
    EXPECT_TRUE(p->queued().empty());
}

TEST_F(Processor, MonoAndStereoTracks) {
    auto p = make("clap:tovrin.test.gain");
    // 10^(-20/20) = 0.1. It is set once, before either prepare, so the value must survive both of
    // them.
    p->set_param("1", -20.0f);  // a tenth
    std::vector<std::vector<float>> mono(1, std::vector<float>(64, 1.0f));
    p->prepare(48000, 64, 1);
    p->process(mono, 64);
    // 0.1 also rules out summing two output channels into the mono track, which would give 0.2.
    EXPECT_FLOAT_EQ(mono[0][10], 0.1f);
    std::vector<std::vector<float>> three(3, std::vector<float>(64, 1.0f));
    p->prepare(48000, 64, 3);
    p->process(three, 64);
    EXPECT_FLOAT_EQ(three[0][0], 0.1f);
    EXPECT_FLOAT_EQ(three[1][0], 0.1f);
    EXPECT_FLOAT_EQ(three[2][0], 0.1f);  // the last output channel again
}

TEST_F(Processor, FailuresPassTheAudioThrough) {
    // Captures from Debug up, because the processing error is logged at that level while the
    // failed activation is a warning.
    test::CapturingLog log(base::LogLevel::Debug);
    auto bad = make("clap:tovrin.test.bad-process");
    std::vector<std::vector<float>> host(2, std::vector<float>(100, 0.25f));
    bad->process(host, 100);
    EXPECT_EQ(host[1][99], 0.25f);
    EXPECT_TRUE(log.has("DEBUG wavelark_clap_host::plugin clap:tovrin.test.bad-process: CLAP processing: plugin reported "
                        "a processing error"));
    // Creation succeeds even though activation fails: the warning is already there before the
    // first block, and process then leaves the audio as it was.
    auto inactive = make("clap:tovrin.test.bad-activate");
    EXPECT_TRUE(log.has("WARN wavelark_clap_host::plugin clap:tovrin.test.bad-activate: CLAP processing: activate failed"));
    inactive->process(host, 100);
    EXPECT_EQ(host[0][0], 0.25f);
    EXPECT_EQ(make("clap:tovrin.test.latency")->latency(), 256u);
}

TEST_F(Processor, StateRoundTripAndTheSizeLimit) {
    auto p = make("clap:tovrin.test.gain");
    p->set_param("1", -6.0f);
    std::vector<std::vector<float>> host(2, std::vector<float>(16, 1.0f));
    // The block carries the -6 out of the queue and into the plug-in before the save.
    p->process(host, 16);
    const auto state = p->save_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->size(), 4u);
    auto q = make("clap:tovrin.test.gain");
    // Leaves a change waiting in the queue. If loading kept it, the next block would set -1 over
    // the restored -6.
    q->set_param("1", -1.0f);
    q->note_on(0, 60, 1);
    ASSERT_TRUE(q->load_state(*state));
    EXPECT_EQ(q->param("1"), -6.0f);
    EXPECT_TRUE(q->queued().empty());  // the parameter change is dropped
    // One byte is not a whole gain state, so the plug-in's refusal must come back as false.
    EXPECT_FALSE(q->load_state(std::vector<std::uint8_t>{1}));

    test::CapturingLog log;
    auto huge = make("clap:tovrin.test.huge-state");
    EXPECT_EQ(huge->save_state(), std::nullopt);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "WARN wavelark_clap_host::plugin clap:tovrin.test.huge-state: the plugin state is larger "
                             "than 64 MiB"}));
    EXPECT_FALSE(make("clap:tovrin.test.bad-state")->load_state(*state));
}

TEST_F(Processor, StateHoldsTheValuesSetBeforeIt) {
    // No block between the change and the save: the value goes through the
    // plug-in's flush first and leaves the queue.
    auto p = make("clap:tovrin.test.gain");
    std::vector<std::vector<float>> host(2, std::vector<float>(16, 1.0f));
    p->process(host, 16);
    // Two rounds, so that the second state must hold 6 and not the -12 saved before it.
    for (const float db : {-12.0f, 6.0f}) {
        p->set_param("1", db);
        const auto state = p->save_state();
        ASSERT_TRUE(state);
        ASSERT_EQ(state->size(), 4u);
        float saved = 0.0f;
        std::memcpy(&saved, state->data(), 4);
        EXPECT_EQ(saved, db);
        EXPECT_EQ(p->param("1"), db);
        EXPECT_TRUE(p->queued().empty());
    }
    // Refilled with ones because the first block wrote its output here. The queue is empty by now,
    // so a gain of 10^(6/20), about 1.995, shows that the value handed over by the save is also
    // heard.
    host.assign(2, std::vector<float>(16, 1.0f));
    p->process(host, 16);
    EXPECT_NEAR(host[0][5], std::pow(10.0f, 6.0f / 20.0f), 1e-5);
}

// A plug-in without a flush hears values set outside a block in a short
// block of silence: its restart, and the latency that comes with it, follow
// before the first block a render hands it; a state saved then holds them.
TEST_F(Processor, WithoutAFlushValuesGoInASilentBlock) {
    auto p = make("clap:tovrin.test.moving-latency");
    // The plug-in's own table is const, so a copy loses its flush and the processor is pointed at
    // the copy. The other functions still reach the plug-in.
    clap_plugin_params unflushed = *p->instance().params;
    unflushed.flush = nullptr;
    p->instance().params = &unflushed;
    ASSERT_EQ(p->latency(), 48000u);
    p->set_param("1", 12000.0f);
    p->note_on(0, 60, 100);  // no note ports: ignored, nothing else is queued
    // The silent block runs the plug-in's process, which sees 12000 against a reported 48000 and
    // asks for a restart. The latency moves to 12000 only with the activation inside restart.
    p->service();
    EXPECT_TRUE(p->queued().empty());
    ASSERT_TRUE(p->wants_restart());
    p->restart();
    EXPECT_EQ(p->latency(), 12000u);
    // No restart follows this change, yet the state must already hold 6000, since the plug-in
    // saves the delay it plays and not the latency it reports.
    p->set_param("1", 6000.0f);
    const auto state = p->save_state();
    ASSERT_TRUE(state);
    ASSERT_EQ(state->size(), 4u);
    std::uint32_t saved = 0;
    std::memcpy(&saved, state->data(), 4);
    EXPECT_EQ(saved, 6000u);
}

// More parameter changes than the queue holds all reach the plug-in, a
// queue's worth per piece.
TEST_F(Processor, ChangesBeyondTheQueueAreDeliveredLater) {
    auto p = make("clap:tovrin.test.params");
    const dsp::PluginInfo& info = p->info();
    std::size_t sent = 0;
    for (const dsp::ParamInfo& param : info.params)
        if (param.unit == dsp::ParamKind::None && param.max == 1.0f) {
            p->set_param(param.id, 0.25f);
            ++sent;
        }
    // Guards the test itself: with more than three queues' worth of changes, at least four
    // deliveries are needed, so a larger queue_capacity cannot make it pass without any change
    // left waiting.
    ASSERT_GT(sent, 3 * ClapProcessor::queue_capacity);
    std::vector<std::vector<float>> host(2, std::vector<float>(512, 0.0f));
    for (int block = 0; block < 5; ++block) p->process(host, 512);
    const clap_plugin_params* ext = p->instance().params;
    std::size_t delivered = 0;
    for (const dsp::ParamInfo& param : info.params) {
        double v = 0;
        // get_value is false for a parameter that no event reached. Comparing for equality is
        // sound because 0.25 is exact in both float and double.
        if (ext->get_value(p->instance().plugin, plugin_host::parse_param_id(param.id), &v) && v == 0.25) ++delivered;
    }
    EXPECT_EQ(delivered, sent);
}

TEST_F(Processor, ProcessDoesNotAllocate) {
    auto p = make("clap:tovrin.test.gain");
    p->prepare(48000, 512, 2);
    std::vector<std::vector<float>> host(2, std::vector<float>(512, 1.0f));
    // One block before the counter is cleared, so that work done on first use does not count. From
    // there on, neither setting a parameter nor processing may allocate on this thread.
    p->process(host, 512);
    base::test::thread_allocations() = 0;
    for (int i = 0; i < 10; ++i) {
        p->set_param("1", -static_cast<float>(i));
        p->process(host, 512);
    }
    EXPECT_EQ(base::test::thread_allocations(), 0u);
}

TEST_F(Processor, EditorOperationsWithoutAnEditor) {
    auto p = make("clap:tovrin.test.latency");
    EXPECT_EQ(p->editor_link(), nullptr);
    auto opened = p->open_editor();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "this plugin has no editor");
    // Closing with no editor open must do nothing.
    p->close_editor();
    EXPECT_NE(make("clap:tovrin.test.gain")->editor_link(), nullptr);
}

// "clap.state" mark_dirty, from whatever thread the plug-in calls it, is
// taken once by the interface's watch; a watch starts from nothing said (the
// plug-in being made and given its state is not the user's change), and the
// plug-in's next word is taken again.
TEST_F(Processor, StateMarkIsTakenOnceByItsWatch) {
    auto p = make("clap:tovrin.test.gain");
    const ::clap_host* host = p->instance().host.get();
    const auto* state = static_cast<const clap_host_state*>(host->get_extension(host, "clap.state"));
    ASSERT_NE(state, nullptr);
    // Marked before the watch exists, so the first take_changed below must still be false.
    state->mark_dirty(host);
    const auto watch = p->state_watch();
    ASSERT_NE(watch, nullptr);
    EXPECT_FALSE(watch->take_changed());
    for (int word = 0; word < 2; ++word) {
        // Joined at once, so the mark is complete before it is looked for. The second round shows
        // that taking a change leaves the watch ready for the next.
        std::thread([&] { state->mark_dirty(host); }).join();
        EXPECT_TRUE(watch->take_changed());
        EXPECT_FALSE(watch->take_changed());
    }
    state->mark_dirty(nullptr);  // a null host changes nothing
    EXPECT_FALSE(watch->take_changed());
    // The host pointer belongs to this processor and must not be used after it; the watch has to
    // stand on its own.
    p.reset();
    EXPECT_FALSE(watch->take_changed());  // outlives the plug-in
}

}  // namespace
}  // namespace wavelark::clap_host
