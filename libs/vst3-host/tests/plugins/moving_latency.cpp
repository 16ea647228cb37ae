// Delays its input by its one parameter ("Latency", 0 to 48000 frames, 48000
// at first, the normalised value times 48000), reported at once and
// announced with kLatencyChanged, as a framework's latency example does.
// Its quiet class ("Tovrin Test Quiet Latency") reports at once and never
// announces: a framework that tells only its controller, through output
// parameter changes a host need not pass on. Its busy class ("Tovrin Test
// Busy Latency") is quiet too and, as that framework does, returns from a
// call without frames at once, its parameter changes unread: it hears
// values only in a block it processes. Component and controller are one
// object; the state holds the parameter.
// It also writes the tempo, meter and musical position of the last block's
// process context into its state, for tests to read.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "kit.hpp"

namespace {

using namespace vst3;

constexpr Uid moving_cid = make_uid(0x1A7E0C11, 0x00000006, 0x00000000, 0x00000001);
constexpr Uid quiet_cid = make_uid(0x1A7E0C11, 0x00000006, 0x00000000, 0x00000002);
constexpr Uid busy_cid = make_uid(0x1A7E0C11, 0x00000006, 0x00000000, 0x00000003);
constexpr ParamID latency_id = 1;
constexpr uint32 longest = 48000;

struct Context {
    uint32 state = 0;
    double tempo = 0;
    int32 numerator = 0;
    int32 denominator = 0;
    double quarters = 0;
    double bar = 0;
    int64 position = 0;
};

struct MovingLatency final : kit::Processor, kit::ControllerBase {
    std::atomic<uint32> refs{1};
    std::vector<float> ring[2];
    uint32 pos = 0;
    Context seen;
    bool announces = true;
    bool needs_frames = false;

    MovingLatency(bool announce, bool frames_only)
        : kit::ControllerBase({{latency_id, "Latency", "", 0, 1.0, 0, 0.0, double(longest)}}),
          announces(announce),
          needs_frames(frames_only) {
        latency = longest;
        for (auto& r : ring) r.assign(longest + 1, 0.0f);
    }
    uint32 VST3_CALL addRef() override { return ++refs; }
    uint32 VST3_CALL release() override {
        const uint32 left = --refs;
        if (left == 0) delete this;
        return left;
    }
    tresult VST3_CALL queryInterface(const TUID iid, void** obj) override {
        if (processor_query(iid, obj) == kResultOk) return kResultOk;
        return controller_query(iid, obj);
    }
    tresult VST3_CALL initialize(FUnknown*) override { return kResultOk; }
    tresult VST3_CALL terminate() override { return kResultOk; }
    void set_delay(double normalized) {
        const auto next = static_cast<uint32>(std::lround(std::clamp(normalized, 0.0, 1.0) * longest));
        values[0] = std::clamp(normalized, 0.0, 1.0);
        if (next == latency) return;
        latency = next;
        if (handler && announces) handler->restartComponent(kLatencyChanged);
    }
    void on_param(ParamID id, double v) override {
        if (id == latency_id) set_delay(v);
    }
    tresult VST3_CALL setParamNormalized(ParamID id, ParamValue v) override {
        if (id != latency_id) return kInvalidArgument;
        values[0] = v;
        return kResultOk;
    }
    tresult VST3_CALL process(ProcessData& data) override {
        if (needs_frames && data.numSamples == 0) return kResultOk;
        return kit::Processor::process(data);
    }
    tresult run(ProcessData& data) override {
        if (const ProcessContext* c = data.processContext)
            seen = {c->state, c->tempo, c->timeSigNumerator, c->timeSigDenominator, c->projectTimeMusic,
                    c->barPositionMusic, c->projectTimeSamples};
        if (data.numSamples == 0 || data.numOutputs < 1 || data.numInputs < 1) return kResultOk;
        const uint32 size = longest + 1;
        AudioBusBuffers& in = data.inputs[0];
        AudioBusBuffers& out = data.outputs[0];
        for (int32 t = 0; t < data.numSamples; ++t) {
            for (int32 c = 0; c < 2 && c < out.numChannels; ++c) {
                ring[c][pos] = in.channelBuffers32[std::min(c, in.numChannels - 1)][t];
                out.channelBuffers32[c][t] = ring[c][(pos + size - latency) % size];
            }
            pos = (pos + 1) % size;
        }
        return kResultOk;
    }
    tresult VST3_CALL getState(IBStream* s) override {
        // The latency first, then what the last block's context said.
        const double v = values[0];
        int32 n = 0;
        s->write(const_cast<double*>(&v), sizeof v, &n);
        s->write(&seen, sizeof seen, &n);
        return kResultOk;
    }
    tresult VST3_CALL setState(IBStream* s) override {
        double v = 0;
        int32 got = 0;
        if (s->read(&v, sizeof v, &got) != kResultOk || got != sizeof v) return kResultFalse;
        set_delay(v);
        return kResultOk;
    }
    tresult VST3_CALL setComponentState(IBStream*) override { return kResultOk; }
};

const kit::ClassDef classes[] = {
    {moving_cid, "Audio Module Class", "Tovrin Test Moving Latency", "Fx|Delay",
     [] { return static_cast<FUnknown*>(static_cast<IComponent*>(new MovingLatency(true, false))); }},
    {quiet_cid, "Audio Module Class", "Tovrin Test Quiet Latency", "Fx|Delay",
     [] { return static_cast<FUnknown*>(static_cast<IComponent*>(new MovingLatency(false, false))); }},
    {busy_cid, "Audio Module Class", "Tovrin Test Busy Latency", "Fx|Delay",
     [] { return static_cast<FUnknown*>(static_cast<IComponent*>(new MovingLatency(false, true))); }},
};

kit::Factory factory(classes, 3);

}  // namespace

KIT_ENTRIES(&factory)
