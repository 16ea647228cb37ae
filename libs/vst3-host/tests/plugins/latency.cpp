// 256 frames of latency (512 once parameter 1 is set above 0.5, announced
// with kLatencyChanged) and an infinite tail.

#include "kit.hpp"

namespace {

using namespace vst3;

constexpr Uid latency_cid = make_uid(0x1A7E0C11, 0x00000003, 0x00000000, 0x00000001);
constexpr Uid controller_cid = make_uid(0x1A7E0C11, 0x00000003, 0x00000000, 0x00000002);

struct Latency final : kit::Processor {
    KIT_REFCOUNT
    IComponentHandler* handler = nullptr;
    Latency() {
        // Only the reported figure: run passes the audio on without delaying it.
        latency = 256;
        tail = kInfiniteTail;
        has_controller_cid = true;
        // `this->` and `::` tell the inherited member from the constant of the same name.
        std::memcpy(this->controller_cid, ::controller_cid.bytes, 16);
    }
    tresult VST3_CALL queryInterface(const TUID iid, void** obj) override { return processor_query(iid, obj); }
    tresult VST3_CALL initialize(FUnknown* context) override {
        void* h = nullptr;
        // The handler comes from the host context here. If the context is null or does not offer
        // the interface, handler stays null and on_param leaves the latency at 256.
        if (context && context->queryInterface(IComponentHandler_iid.bytes, &h) == kResultOk) {
            handler = static_cast<IComponentHandler*>(h);
            handler->release();  // the host outlives the component
        }
        return kResultOk;
    }
    void on_param(ParamID id, double v) override {
        if (id != 1) return;
        // Exactly 0.5 still gives 256; only values above it give 512.
        const uint32 next = v > 0.5 ? 512 : 256;
        // A repeated value announces nothing. The new figure is stored before the call, so a host
        // that asks for the latency from within restartComponent reads the new one.
        if (next != latency && handler) {
            latency = next;
            // Reached from process, so the announcement arrives on the thread that is processing.
            handler->restartComponent(kLatencyChanged);
        }
    }
    tresult run(ProcessData& data) override {
        kit::pass(data, 1.0f);
        return kResultOk;
    }
};

const kit::ClassDef classes[] = {
    {latency_cid, "Audio Module Class", "Tovrin Test Latency", "Fx|Delay",
     [] { return static_cast<FUnknown*>(static_cast<IComponent*>(new Latency)); }},
    {controller_cid, "Component Controller Class", "Tovrin Test Latency", "",
     [] { return static_cast<FUnknown*>(static_cast<IEditController*>(new kit::Controller({{1, "Long", "", 1, 0.0, 0}}))); }},
};

kit::Factory factory(classes, 2);

}  // namespace

KIT_ENTRIES(&factory)
