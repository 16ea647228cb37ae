/*
 * Lets a test module consist of a table of classes and the few methods in which they differ. A
 * host enters through GetPluginFactory; the factory finds a class by its id, builds the object and
 * asks it for the wanted interface. For each block the processor base hands parameter changes to
 * on_param first and calls run afterwards, so run works with the values of its own block. The
 * controller base holds normalised values beside its parameter table and converts them to plain
 * ones on request. Objects start with one reference, which belongs to whoever created them.
 */
#pragma once
// What the test modules share: reference counting, a processor base (the
// component and its audio processor on one object), a controller base with
// a table of parameters, the factory over a table of classes and the
// exported entries, which note themselves in $TOVRIN_TEST_PLUGIN_LOG.

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wavelark/vst3_host/vst3_abi.hpp"

namespace kit {

using namespace vst3;

// Does nothing unless the variable is set. Each call opens the file for appending and closes it
// again, so earlier lines are kept and each line is written out before the call returns. A line is
// the event followed by the name of the calling thread.
inline void note(const char* what) {
    const char* path = std::getenv("TOVRIN_TEST_PLUGIN_LOG");
    if (!path) return;
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %s\n", what, name);
        std::fclose(f);
    }
}

// Stops after 127 characters so that the terminator still fits a 128-character field. Each char is
// widened by itself, which is right for ASCII text only.
inline void put_text(char16_t* out, const char* text) {
    std::size_t i = 0;
    for (; text[i] && i < 127; ++i) out[i] = static_cast<char16_t>(text[i]);
    out[i] = 0;
}

inline bool is(const TUID a, const Uid& b) { return same_uid(a, b); }

// Goes into the concrete class, where one pair of overrides serves every interface base and
// `delete this` sees the full type. The count starts at 1 for the creator. The result is kept in a
// local because the member is gone after the delete.
#define KIT_REFCOUNT                                                   \
    std::atomic<uint32> refs{1};                                       \
    uint32 VST3_CALL addRef() override { return ++refs; }              \
    uint32 VST3_CALL release() override {                              \
        const uint32 left = --refs;                                    \
        if (left == 0) delete this;                                    \
        return left;                                                   \
    }

// With steps at 0 the parameter is continuous and lo, hi and log shape its plain range. With steps
// above 0 those three are ignored and plain values run from 0 to steps, so 3 steps means four
// values. A log range needs lo and hi above zero, as the mapping divides by lo and takes a
// logarithm.
struct ParamDef {
    ParamID id;
    const char* title;
    const char* units;
    int32 steps;
    double default_normalized;
    int32 flags;
    double lo = 0.0;  // plain range the controller maps to
    double hi = 1.0;
    bool log = false;
};

// The controller half: parameters from a table, normalised values.
struct ControllerBase : IEditController, IConnectionPoint {
    std::vector<ParamDef> defs;
    // Runs parallel to defs: same length, same order, so one result of index() serves both.
    std::vector<double> values;
    // Borrowed, as is peer: no reference is taken, so whoever sets it has to keep it alive while
    // it is in use.
    IComponentHandler* handler = nullptr;
    IConnectionPoint* peer = nullptr;

    // Reads the defaults from defs, since d has been moved from by the time the body runs.
    explicit ControllerBase(std::vector<ParamDef> d) : defs(std::move(d)) {
        for (auto& p : defs) values.push_back(p.default_normalized);
    }
    virtual ~ControllerBase() = default;
    // A linear search in which the first match wins; -1 stands for an unknown id, and callers test
    // for it before indexing.
    int index(ParamID id) const {
        for (std::size_t i = 0; i < defs.size(); ++i)
            if (defs[i].id == id) return static_cast<int>(i);
        return -1;
    }
    // Does not answer FUnknown, so that an object joining both halves can give it from its
    // component side and keep a single identity. On kNoInterface the out pointer is left
    // unwritten.
    tresult controller_query(const TUID iid, void** obj) {
        if (is(iid, IEditController_iid) || is(iid, IPluginBase_iid)) *obj = static_cast<IEditController*>(this);
        else if (is(iid, IConnectionPoint_iid)) *obj = static_cast<IConnectionPoint*>(this);
        else return kNoInterface;
        // The cast picks one of the two interface bases, as a bare addRef would be ambiguous here.
        // The call is virtual and reaches the concrete class's counter either way.
        static_cast<IEditController*>(this)->addRef();
        return kResultOk;
    }
    tresult VST3_CALL initialize(FUnknown*) override { return kResultOk; }
    tresult VST3_CALL terminate() override { return kResultOk; }
    tresult VST3_CALL setComponentState(IBStream* s) override {
        float db = 0;
        int32 got = 0;
        // A state shorter than four bytes, or a controller without parameters, is skipped
        // silently: the answer is kResultOk in each case.
        if (s->read(&db, 4, &got) == kResultOk && got == 4 && !values.empty()) component_state(db);
        return kResultOk;
    }
    // Hook for a controller that mirrors the component's state; by default the value is dropped.
    virtual void component_state(float) {}
    tresult VST3_CALL setState(IBStream*) override { return kResultOk; }
    tresult VST3_CALL getState(IBStream*) override { return kResultOk; }
    int32 VST3_CALL getParameterCount() override { return static_cast<int32>(defs.size()); }
    tresult VST3_CALL getParameterInfo(int32 i, ParameterInfo& info) override {
        if (i < 0 || i >= static_cast<int32>(defs.size())) return kInvalidArgument;
        const ParamDef& p = defs[static_cast<std::size_t>(i)];
        info.id = p.id;
        put_text(info.title, p.title);
        put_text(info.units, p.units);
        info.stepCount = p.steps;
        info.defaultNormalizedValue = p.default_normalized;
        info.flags = p.flags;
        return kResultOk;
    }
    tresult VST3_CALL getParamStringByValue(ParamID, ParamValue, String128) override { return kResultFalse; }
    tresult VST3_CALL getParamValueByString(ParamID, TChar*, ParamValue&) override { return kResultFalse; }
    // With 3 steps, 0.3 gives floor(1.2) = 1, and 1.0 gives 4, which the minimum brings back to 3.
    // An unknown id returns its input unchanged.
    ParamValue VST3_CALL normalizedParamToPlain(ParamID id, ParamValue n) override {
        const int i = index(id);
        if (i < 0) return n;
        const ParamDef& p = defs[static_cast<std::size_t>(i)];
        // Steps as the format's own discrete parameters take them: each step
        // owns an equal share of 0..1.
        if (p.steps > 0) return std::min<double>(p.steps, std::floor(n * (p.steps + 1)));
        // For 20 to 20000 the middle, 0.5, is about 632 on the log scale and 10010 on the linear
        // one.
        return p.log ? p.lo * std::pow(p.hi / p.lo, n) : p.lo + n * (p.hi - p.lo);
    }
    ParamValue VST3_CALL plainParamToNormalized(ParamID id, ParamValue v) override {
        const int i = index(id);
        if (i < 0) return v;
        const ParamDef& p = defs[static_cast<std::size_t>(i)];
        // Not the exact inverse of the floor above, but it lands within the right share: step 1 of
        // 3 becomes 0.333, and floor(0.333 * 4) is 1 again.
        if (p.steps > 0) return v / p.steps;
        return p.log ? std::log(v / p.lo) / std::log(p.hi / p.lo) : (v - p.lo) / (p.hi - p.lo);
    }
    ParamValue VST3_CALL getParamNormalized(ParamID id) override {
        const int i = index(id);
        return i < 0 ? 0.0 : values[static_cast<std::size_t>(i)];
    }
    // Stores the value as given, without clamping, and does not call the handler.
    tresult VST3_CALL setParamNormalized(ParamID id, ParamValue v) override {
        const int i = index(id);
        if (i < 0) return kInvalidArgument;
        values[static_cast<std::size_t>(i)] = v;
        return kResultOk;
    }
    tresult VST3_CALL setComponentHandler(IComponentHandler* h) override {
        handler = h;
        return kResultOk;
    }
    // There is no editor, so a host gets no view for any name it asks for.
    IPlugView* VST3_CALL createView(FIDString) override { return nullptr; }
    tresult VST3_CALL connect(IConnectionPoint* other) override {
        peer = other;
        return kResultOk;
    }
    tresult VST3_CALL disconnect(IConnectionPoint*) override {
        peer = nullptr;
        return kResultOk;
    }
    tresult VST3_CALL notify(IMessage*) override { return kResultOk; }
};

// A separate controller object.
struct Controller : ControllerBase {
    using ControllerBase::ControllerBase;
    KIT_REFCOUNT
    tresult VST3_CALL queryInterface(const TUID iid, void** obj) override {
        // Answered here because controller_query leaves FUnknown out. The pointer is the
        // IEditController one, the same on each query, as COM identity requires.
        if (is(iid, FUnknown_iid)) {
            *obj = static_cast<IEditController*>(this);
            addRef();
            return kResultOk;
        }
        return controller_query(iid, obj);
    }
};

// The component and its audio processor on one object; stereo in and out by default.
struct Processor : IComponent, IAudioProcessor {
    // Derived classes describe themselves by setting these fields in their constructors; the
    // methods below only report them.
    int32 in_buses = 1;
    int32 out_buses = 1;
    int32 event_buses = 0;
    // A bit set with one bit for each speaker. Only bus 0 of each direction has its arrangement
    // stored.
    SpeakerArrangement in_arr = kStereo;
    SpeakerArrangement out_arr = kStereo;
    bool refuse_mono = false;
    bool active = false;
    bool has_controller_cid = false;
    char controller_cid[16] = {};
    uint32 latency = 0;
    uint32 tail = 0;
    double rate = 0;
    int32 max_block = 0;

    virtual ~Processor() = default;
    virtual tresult run(ProcessData& data) = 0;
    // Called from process with a normalised value, before run.
    virtual void on_param(ParamID, double) {}
    // Hook for further interfaces. An override that answers one must add the reference itself,
    // because processor_query returns its result directly.
    virtual tresult query_more(const TUID, void**) { return kNoInterface; }

    tresult processor_query(const TUID iid, void** obj) {
        if (is(iid, FUnknown_iid) || is(iid, IComponent_iid) || is(iid, IPluginBase_iid)) *obj = static_cast<IComponent*>(this);
        else if (is(iid, IAudioProcessor_iid)) *obj = static_cast<IAudioProcessor*>(this);
        else return query_more(iid, obj);
        // The counter is shared by both interfaces, so adding through either base counts the same
        // object.
        static_cast<IComponent*>(this)->addRef();
        return kResultOk;
    }
    tresult VST3_CALL initialize(FUnknown*) override { return kResultOk; }
    tresult VST3_CALL terminate() override { return kResultOk; }
    tresult VST3_CALL getControllerClassId(TUID cid) override {
        // Without an id of its own to give, the component reports that it names no separate
        // controller class.
        if (!has_controller_cid) return kNotImplemented;
        std::memcpy(cid, controller_cid, 16);
        return kResultOk;
    }
    tresult VST3_CALL setIoMode(IoMode) override { return kResultOk; }
    int32 VST3_CALL getBusCount(MediaType type, BusDirection dir) override {
        // Events only ever come in: the output count is zero whatever event_buses says.
        if (type == kEvent) return dir == kInput ? event_buses : 0;
        return dir == kInput ? in_buses : out_buses;
    }
    tresult VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
        // Only audio buses are described; an event bus is refused even when getBusCount counts it.
        if (type != kAudio || index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
        bus.mediaType = type;
        bus.direction = dir;
        // Channels are the set bits of the arrangement: one for mono, two for stereo.
        bus.channelCount = __builtin_popcountll(dir == kInput ? in_arr : out_arr);
        put_text(bus.name, "main");
        return kResultOk;
    }
    tresult VST3_CALL getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult VST3_CALL activateBus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult VST3_CALL setActive(TBool state) override {
        active = state != 0;
        return kResultOk;
    }
    tresult VST3_CALL setState(IBStream*) override { return kResultOk; }
    tresult VST3_CALL getState(IBStream*) override { return kResultOk; }

    tresult VST3_CALL setBusArrangements(SpeakerArrangement* ins, int32 n_in, SpeakerArrangement* outs, int32 n_out) override {
        // Both refusals come before either arrangement is stored, so a refused call changes
        // nothing. Only the first bus of each direction is looked at.
        if (n_in > 0 && (ins[0] == kMono) && refuse_mono) return kResultFalse;
        if (n_out > 0 && (outs[0] == kMono) && refuse_mono) return kResultFalse;
        if (n_in > 0) in_arr = ins[0];
        if (n_out > 0) out_arr = outs[0];
        return kResultOk;
    }
    tresult VST3_CALL getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override {
        if (index < 0 || index >= getBusCount(kAudio, dir)) return kInvalidArgument;
        // Buses after the first report stereo, whatever was set.
        arr = index == 0 ? (dir == kInput ? in_arr : out_arr) : kStereo;
        return kResultOk;
    }
    // 32-bit samples only, which is what pass reads and writes.
    tresult VST3_CALL canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultTrue : kResultFalse; }
    uint32 VST3_CALL getLatencySamples() override { return latency; }
    tresult VST3_CALL setupProcessing(ProcessSetup& setup) override {
        rate = setup.sampleRate;
        max_block = setup.maxSamplesPerBlock;
        return kResultOk;
    }
    tresult VST3_CALL setProcessing(TBool) override { return kResultOk; }
    // Runs the parameter changes even for a block without frames, so a host can deliver values by
    // such a call.
    tresult VST3_CALL process(ProcessData& data) override {
        if (data.inputParameterChanges)
            for (int32 i = 0; i < data.inputParameterChanges->getParameterCount(); ++i) {
                IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
                int32 offset = 0;
                double v = 0;
                // Takes the last point of each queue and ignores its offset: a queue going 0.2,
                // 0.7 applies 0.7 to the whole block. A queue that gives no point leaves its
                // parameter as it was.
                if (q && q->getPoint(q->getPointCount() - 1, offset, v) == kResultOk) on_param(q->getParameterId(), v);
            }
        return run(data);
    }
    uint32 VST3_CALL getTailSamples() override { return tail; }
};

// Copies bus 0 in to bus 0 out, times `gain`.
inline void pass(ProcessData& data, float gain) {
    // With no output bus there is nothing to write to.
    if (data.numOutputs < 1) return;
    AudioBusBuffers& out = data.outputs[0];
    for (int32 c = 0; c < out.numChannels; ++c) {
        // Output channels beyond the input's repeat its last channel: mono into stereo reads
        // channel 0 for both, as min(1, 0) is 0. Without input the output is filled with zeros, so
        // no stale samples remain.
        const float* in = data.numInputs > 0 && data.inputs[0].numChannels > 0
                              ? data.inputs[0].channelBuffers32[std::min(c, data.inputs[0].numChannels - 1)]
                              : nullptr;
        for (int32 t = 0; t < data.numSamples; ++t) out.channelBuffers32[c][t] = in ? in[t] * gain : 0.0f;
    }
}

// A component that passes bus 0 straight through.
struct Pass final : Processor {
    KIT_REFCOUNT
    tresult VST3_CALL queryInterface(const TUID iid, void** obj) override { return processor_query(iid, obj); }
    tresult run(ProcessData& data) override {
        pass(data, 1.0f);
        return kResultOk;
    }
};

// create returns an object holding one reference, or null to play a class that cannot be built. It
// is a plain function pointer, so a lambda given here cannot capture.
struct ClassDef {
    Uid cid;
    const char* category;
    const char* name;
    const char* sub_categories;
    FUnknown* (*create)();
};

struct Factory final : IPluginFactory2 {
    const ClassDef* classes;
    int32 count;
    // Keeps the pointer without copying the table, which must therefore outlive the factory; n
    // must not exceed its rows.
    Factory(const ClassDef* c, int32 n) : classes(c), count(n) {}
    std::atomic<uint32> refs{1};
    uint32 VST3_CALL addRef() override { return ++refs; }
    // Never deletes: the modules define their factory as a namespace-scope object, so the count
    // does not govern its life.
    uint32 VST3_CALL release() override { return --refs; }
    tresult VST3_CALL queryInterface(const TUID iid, void** obj) override {
        if (is(iid, FUnknown_iid) || is(iid, IPluginFactory_iid) || is(iid, IPluginFactory2_iid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        return kNoInterface;
    }
    tresult VST3_CALL getFactoryInfo(PFactoryInfo* info) override {
        *info = {};
        std::strcpy(info->vendor, "Tovrin Test");
        return kResultOk;
    }
    int32 VST3_CALL countClasses() override { return count; }
    tresult VST3_CALL getClassInfo(int32 i, PClassInfo* info) override {
        if (i < 0 || i >= count) return kInvalidArgument;
        *info = {};
        const ClassDef& c = classes[i];
        std::memcpy(info->cid, c.cid.bytes, 16);
        // The struct was cleared first and at most size - 1 characters are copied, so a name that
        // is too long is cut and still ends in a zero.
        std::strncpy(info->category, c.category, sizeof info->category - 1);
        std::strncpy(info->name, c.name, sizeof info->name - 1);
        return kResultOk;
    }
    // As getClassInfo, with the subcategories and versions added; this is the only place
    // sub_categories is reported.
    tresult VST3_CALL getClassInfo2(int32 i, PClassInfo2* info) override {
        if (i < 0 || i >= count) return kInvalidArgument;
        *info = {};
        const ClassDef& c = classes[i];
        std::memcpy(info->cid, c.cid.bytes, 16);
        std::strncpy(info->category, c.category, sizeof info->category - 1);
        std::strncpy(info->name, c.name, sizeof info->name - 1);
        std::strncpy(info->subCategories, c.sub_categories, sizeof info->subCategories - 1);
        std::strcpy(info->version, "1.0.0");
        std::strcpy(info->sdkVersion, "VST 3.7");
        return kResultOk;
    }
    tresult VST3_CALL createInstance(FIDString cid, FIDString iid, void** obj) override {
        *obj = nullptr;
        for (int32 i = 0; i < count; ++i)
            if (same_uid(cid, classes[i].cid)) {
                // A missing create and one that returns null end alike: kResultFalse, with the out
                // pointer already cleared.
                FUnknown* o = classes[i].create ? classes[i].create() : nullptr;
                if (!o) return kResultFalse;
                const tresult r = o->queryInterface(iid, obj);
                // Drops the creation reference. After a successful query the caller's own
                // reference remains; after a failed one this was the last, and the object is
                // destroyed.
                o->release();
                return r;
            }
        return kResultFalse;
    }
};

}  // namespace kit

// Use once in each module, at global scope. C linkage and default visibility keep the three names
// findable in the shared library. Entry and exit each note themselves before reporting success;
// the factory call leaves no note.
#define KIT_ENTRIES(factory_expr)                                               \
    extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) { \
        kit::note("ModuleEntry");                                               \
        return true;                                                            \
    }                                                                           \
    extern "C" __attribute__((visibility("default"))) bool ModuleExit() {       \
        kit::note("ModuleExit");                                                \
        return true;                                                            \
    }                                                                           \
    extern "C" __attribute__((visibility("default"))) vst3::IPluginFactory* GetPluginFactory() { return factory_expr; }
