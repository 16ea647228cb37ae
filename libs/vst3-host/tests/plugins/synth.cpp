// A synth whose component is its own controller, with an event input: each
// note on adds its velocity to a level that the output holds.

#include "kit.hpp"

namespace {

using namespace vst3;

constexpr Uid synth_cid = make_uid(0x5E7E5711, 0x00000002, 0x00000000, 0x00000001);

// One object plays both roles, so `initialize`, `terminate`, `setState` and `getState` each have a
// single override that answers for component and controller alike. `level` is carried from one
// block to the next.
struct Synth final : kit::Processor, kit::ControllerBase {
    KIT_REFCOUNT
    float level = 0.0f;
    Synth() : kit::ControllerBase({{7, "Level", "%", 0, 0.5, 0, 0.0, 100.0}}) {
        in_buses = 0;
        event_buses = 1;
    }
    tresult VST3_CALL queryInterface(const TUID iid, void** obj) override {
        // The controller interface belongs to the second base, so it needs its own cast; it is
        // answered here before `processor_query` gets the rest.
        if (kit::is(iid, IEditController_iid)) {
            *obj = static_cast<IEditController*>(this);
            addRef();
            return kResultOk;
        }
        // Component and controller are one object, so there is no pair to connect.
        if (kit::is(iid, IConnectionPoint_iid)) return kNoInterface;
        return processor_query(iid, obj);
    }
    tresult VST3_CALL initialize(FUnknown*) override { return kResultOk; }
    tresult VST3_CALL terminate() override {
        kit::note("terminate");
        return kResultOk;
    }
    tresult VST3_CALL setState(IBStream*) override { return kResultOk; }
    tresult VST3_CALL getState(IBStream*) override { return kResultOk; }
    tresult run(ProcessData& data) override {
        // The output holds: first the offset of each note, then the level.
        if (data.numOutputs < 1) return kResultOk;
        AudioBusBuffers& out = data.outputs[0];
        // Filled with the level from before this block's notes: a velocity added below is first
        // heard as the level of the next block.
        for (int32 c = 0; c < out.numChannels; ++c)
            for (int32 t = 0; t < data.numSamples; ++t) out.channelBuffers32[c][t] = level;
        if (IEventList* events = data.inputEvents)
            for (int32 i = 0; i < events->getEventCount(); ++i) {
                Event e{};
                if (events->getEvent(i, e) != kResultOk) continue;
                if (e.type == Event::kNoteOnEvent) {
                    level += e.noteOn.velocity;
                    // Key 60 at offset 10 leaves 160 there on every channel. A later event at the
                    // same offset overwrites it.
                    for (int32 c = 0; c < out.numChannels; ++c) out.channelBuffers32[c][e.sampleOffset] = 100.0f + e.noteOn.pitch;
                } else if (e.type == Event::kNoteOffEvent) {
                    // The sign tells it from a note on: key 62 gives -162.
                    for (int32 c = 0; c < out.numChannels; ++c) out.channelBuffers32[c][e.sampleOffset] = -100.0f - e.noteOff.pitch;
                }
            }
        return kResultOk;
    }
};

const kit::ClassDef classes[] = {
    {synth_cid, "Audio Module Class", "Tovrin Test Synth", "Instrument|Synth",
     [] { return static_cast<FUnknown*>(static_cast<IComponent*>(new Synth)); }},
};

kit::Factory factory(classes, 1);

}  // namespace

KIT_ENTRIES(&factory)
