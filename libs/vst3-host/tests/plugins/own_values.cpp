// "Tovrin Test Own Values": a gain whose controller starts where its
// component is, not where its parameter's declared default says, as the
// format's own gain example does. Parameter 1 "Gain" in "dB" is the linear
// factor (0 to 1, its normalised value as it is), declared default 0.5; the
// component starts at 1 (0 dB), which the controller takes from the
// component's state. The controller's text for a value is its level in dB
// with two decimals ("-6.02"), its units apart. The state holds the factor.

#include <cmath>
#include <cstdio>

#include "kit.hpp"

namespace {

using namespace vst3;

constexpr Uid own_cid = make_uid(0x0A6A1200, 0x00000008, 0x00000000, 0x00000001);
constexpr Uid controller_cid = make_uid(0x0A6A1200, 0x00000008, 0x00000000, 0x00000002);

struct Own final : kit::Processor {
    KIT_REFCOUNT
    float gain = 1.0f;
    Own() {
        has_controller_cid = true;
        std::memcpy(this->controller_cid, ::controller_cid.bytes, 16);
    }
    tresult VST3_CALL queryInterface(const TUID iid, void** obj) override { return processor_query(iid, obj); }
    void on_param(ParamID id, double v) override {
        if (id == 1) gain = static_cast<float>(v);
    }
    tresult run(ProcessData& data) override {
        kit::pass(data, gain);
        return kResultOk;
    }
    tresult VST3_CALL getState(IBStream* s) override { return s->write(&gain, 4, nullptr); }
    tresult VST3_CALL setState(IBStream* s) override {
        float v = 0;
        int32 got = 0;
        s->read(&v, 4, &got);
        if (got != 4 || !std::isfinite(v)) return kResultFalse;
        gain = v;
        return kResultOk;
    }
};

struct OwnController final : kit::Controller {
    OwnController() : kit::Controller({{1, "Gain", "dB", 0, 0.5, ParameterInfo::kCanAutomate}}) {}
    void component_state(float g) override { values[0] = g; }
    tresult VST3_CALL getParamStringByValue(ParamID id, ParamValue n, String128 out) override {
        if (id != 1) return kResultFalse;
        char text[32];
        if (n <= 0.0) std::snprintf(text, sizeof text, "-oo");
        else std::snprintf(text, sizeof text, "%.2f", 20.0 * std::log10(n));
        kit::put_text(out, text);
        return kResultOk;
    }
};

const kit::ClassDef classes[] = {
    {own_cid, "Audio Module Class", "Tovrin Test Own Values", "Fx|Tools",
     [] { return static_cast<FUnknown*>(static_cast<IComponent*>(new Own)); }},
    {controller_cid, "Component Controller Class", "Tovrin Test Own Values", "",
     [] { return static_cast<FUnknown*>(static_cast<IEditController*>(new OwnController)); }},
};

kit::Factory factory(classes, 2);

}  // namespace

KIT_ENTRIES(&factory)
