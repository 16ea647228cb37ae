// Parameters of every kind behind a separate controller: a toggle, a choice
// of three steps, a log frequency, a bypass, a hidden and a read-only one,
// and 1100 plain ones (ids from 1000) that the processor echoes as the
// count of values it received.

#include "kit.hpp"

namespace {

using namespace vst3;

constexpr Uid params_cid = make_uid(0x9A4A3500, 0x00000006, 0x00000000, 0x00000001);
constexpr Uid controller_cid = make_uid(0x9A4A3500, 0x00000006, 0x00000000, 0x00000002);

std::vector<kit::ParamDef> defs() {
    std::vector<kit::ParamDef> d = {
        {1, "On", "", 1, 1.0, 0},
        {2, "Mode", "", 3, 0.5, 0},
        {3, "Freq", " Hz ", 0, 0.5, 0, 20.0, 20000.0, true},
        {4, "Bypass", "", 1, 0.0, ParameterInfo::kIsBypass},
        {5, "Hidden", "", 0, 0.0, ParameterInfo::kIsHidden},
        {6, "Meter", "", 0, 0.0, ParameterInfo::kIsReadOnly},
    };
    for (ParamID i = 0; i < 1100; ++i) d.push_back({1000 + i, "", "", 0, 0.0, 0});
    return d;
}

struct Params final : kit::Processor {
    KIT_REFCOUNT
    int received = 0;
    Params() {
        has_controller_cid = true;
        std::memcpy(this->controller_cid, ::controller_cid.bytes, 16);
    }
    tresult VST3_CALL queryInterface(const TUID iid, void** obj) override { return processor_query(iid, obj); }
    void on_param(ParamID id, double) override { received += id >= 1000 ? 1 : 0; }
    tresult run(ProcessData& data) override {
        kit::pass(data, 0.0f);
        if (data.numOutputs > 0) data.outputs[0].channelBuffers32[0][0] = static_cast<float>(received);
        return kResultOk;
    }
};

const kit::ClassDef classes[] = {
    {params_cid, "Audio Module Class", "Tovrin Test Params", "Fx|EQ",
     [] { return static_cast<FUnknown*>(static_cast<IComponent*>(new Params)); }},
    {controller_cid, "Component Controller Class", "Tovrin Test Params", "",
     [] { return static_cast<FUnknown*>(static_cast<IEditController*>(new kit::Controller(defs()))); }},
};

kit::Factory factory(classes, 2);

}  // namespace

KIT_ENTRIES(&factory)
