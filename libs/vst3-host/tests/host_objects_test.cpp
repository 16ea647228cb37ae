/*
 * Drives the host-side objects directly through their VST3 interfaces, with no plug-in module
 * loaded. Each test builds its own object in a Ref, so no state passes from one to the next. They
 * pin down what a plug-in may count on: reference counts, result codes, and the fixed sizes at
 * which queues and lists stop accepting more.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "wavelark/vst3_host/ffi.hpp"

namespace wavelark::vst3_host {
namespace {

TEST(Vst3HostObjects, ContextIsOneObjectWithOneCount) {
    Ref<Vst3HostContext> host(new Vst3HostContext);
    void* app = nullptr;
    ASSERT_EQ(host->handler()->queryInterface(vst3::IHostApplication_iid.bytes, &app), vst3::kResultOk);
    EXPECT_EQ(app, host->application());
    // The Ref holds one count and the successful query added another, which the caller has to
    // release.
    EXPECT_EQ(host->count(), 2u);
    static_cast<vst3::IHostApplication*>(app)->release();
    EXPECT_EQ(host->count(), 1u);
    void* none = nullptr;
    EXPECT_EQ(host->application()->queryInterface(vst3::IBStream_iid.bytes, &none), vst3::kNoInterface);
    EXPECT_EQ(host->application()->getName(nullptr), vst3::kInvalidArgument);
    vst3::String128 name{};
    ASSERT_EQ(host->application()->getName(name), vst3::kResultOk);
    EXPECT_EQ(std::u16string(name), u"Tovrin Audio");
}

// Of the 300 ids, 0 to 255 fill the queue and the other 44 are dropped. An id already queued can
// still be changed when the queue is full.
TEST(Vst3HostObjects, EditQueueKeepsOnePerIdUpTo256) {
    Ref<Vst3HostContext> host(new Vst3HostContext);
    for (vst3::ParamID id = 0; id < 300; ++id) host->handler()->performEdit(id, 0.5);
    // Replaces the queued 0.5 and is clamped to 1.0.
    host->handler()->performEdit(3, 1.7);
    // Not a number is ignored, so id 4 keeps its 0.5.
    host->handler()->performEdit(4, std::nan(""));
    auto edits = host->take_edits();
    ASSERT_EQ(edits.size(), 256u);
    EXPECT_EQ(edits[3].second, 1.0);
    EXPECT_EQ(edits[4].second, 0.5);
    // Taking the edits empties the queue.
    EXPECT_TRUE(host->take_edits().empty());
    // Only the latency flag raises the latency mark; changed parameter values alone do not.
    host->handler()->restartComponent(vst3::kParamValuesChanged);
    EXPECT_FALSE(host->take_latency_changed());
    host->handler()->restartComponent(vst3::kLatencyChanged);
    EXPECT_TRUE(host->take_latency_changed());
}

// Seeks are clamped to the bytes written: with ten bytes, -5 lands on 0 and anything beyond the
// end on 10. An unknown seek mode is an error.
TEST(Vst3HostObjects, StreamSeeksWithinAndRefusesPastTheLimit) {
    Ref<MemoryStream> s(new MemoryStream);
    char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    vst3::int32 n = 0;
    ASSERT_EQ(s->write(bytes, 10, &n), vst3::kResultOk);
    vst3::int64 at = 0;
    s->seek(-5, vst3::IBStream::kIBSeekSet, &at);
    EXPECT_EQ(at, 0);
    s->seek(10, vst3::IBStream::kIBSeekEnd, &at);
    EXPECT_EQ(at, 10);
    EXPECT_EQ(s->seek(0, 7, &at), vst3::kInvalidArgument);
    s->seek(MemoryStream::max_bytes - 5, vst3::IBStream::kIBSeekSet, &at);
    EXPECT_EQ(at, 10);
    EXPECT_EQ(s->write(nullptr, 1, &n), vst3::kResultFalse);
    EXPECT_TRUE(s->refused());
    // The position stands at the end after the seeks, so without this the read would find no
    // bytes.
    s->rewind();
    char back[4] = {};
    s->read(back, 4, &n);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(back[3], 4);
}

TEST(Vst3HostObjects, ParameterChangesAndEvents) {
    Ref<HostParameterChanges> changes(new HostParameterChanges);
    vst3::int32 index = -1;
    for (vst3::ParamID id = 0; id < 1024; ++id) ASSERT_NE(changes->addParameterData(id, index), nullptr);
    // Asking again for a known id gives back its queue and index, even with all 1024 queues in
    // use; only a new id such as 5000 gets null.
    vst3::IParamValueQueue* again = changes->addParameterData(5, index);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(again, changes->getParameterData(5));
    EXPECT_EQ(changes->addParameterData(5000, index), nullptr);
    again->addPoint(3, 0.25, index);
    again->addPoint(7, 0.75, index);
    vst3::int32 offset = 0;
    double value = 0;
    // A queue keeps one point, the latest: offset 7 with 0.75 has replaced offset 3 with 0.25.
    ASSERT_EQ(again->getPointCount(), 1);
    again->getPoint(0, offset, value);
    EXPECT_EQ(offset, 7);
    EXPECT_EQ(value, 0.75);

    Ref<HostEventList> events(new HostEventList);
    vst3::Event e{};
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(events->addEvent(e), vst3::kResultOk);
    EXPECT_EQ(events->addEvent(e), vst3::kResultFalse);
    // Valid indices run from 0 to 1023.
    EXPECT_EQ(events->getEvent(1024, e), vst3::kInvalidArgument);
}

}  // namespace
}  // namespace wavelark::vst3_host
