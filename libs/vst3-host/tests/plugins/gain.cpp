// "Tovrin Test Gain": a gain with a separate controller, parameter 1 "Gain"
// from -96 to 24 dB, both state halves.

#include "kit.hpp"

namespace {

using namespace vst3;

constexpr Uid gain_cid = make_uid(0x0AFF7E57, 0x00000001, 0x00000000, 0x00000001);
constexpr Uid controller_cid = make_uid(0x0AFF7E57, 0x00000001, 0x00000000, 0x00000002);

// Linear over 120 dB: 0 gives -96, 0.8 gives 0 and 1 gives 24.
double db_of(double n) { return -96.0 + n * 120.0; }

struct Gain final : kit::Processor {
    KIT_REFCOUNT
    float db = 0.0f;
    Gain() {
        has_controller_cid = true;
        // The inherited member of the same name hides the constant here, hence the leading `::`.
        std::memcpy(controller_cid, ::controller_cid.bytes, 16);
    }
    tresult VST3_CALL queryInterface(const TUID iid, void** obj) override { return processor_query(iid, obj); }
    void on_param(ParamID id, double v) override {
        if (id == 1) db = static_cast<float>(db_of(v));
    }
    tresult run(ProcessData& data) override {
        // 0 dB gives a factor of 1 and 24 dB about 15.8. The lowest setting, -96 dB, is still
        // about 0.000016 and not silence.
        kit::pass(data, std::pow(10.0f, db / 20.0f));
        return kResultOk;
    }
    // The state is the four raw bytes of the dB value, the layout
    // ControllerBase::setComponentState reads back.
    tresult VST3_CALL getState(IBStream* s) override { return s->write(&db, 4, nullptr); }
    tresult VST3_CALL setState(IBStream* s) override {
        float v = 0;
        int32 got = 0;
        s->read(&v, 4, &got);
        // A short read is refused before db is touched, so the old gain stays.
        if (got != 4) return kResultFalse;
        db = v;
        return kResultOk;
    }
};

struct GainController final : kit::Controller {
    GainController() : kit::Controller({{1, "Gain", "dB", 0, 0.8, ParameterInfo::kCanAutomate, -96.0, 24.0}}) {}
    char extra = 0;
    // The inverse of db_of: a component state of 0 dB sets the normalised value to 0.8.
    void component_state(float db) override { values[0] = (db + 96.0) / 120.0; }
    tresult VST3_CALL getState(IBStream* s) override {
        char bytes[4] = {'c', 't', 'l', extra};
        return s->write(bytes, 4, nullptr);
    }
    tresult VST3_CALL setState(IBStream* s) override {
        char bytes[4] = {};
        int32 got = 0;
        s->read(bytes, 4, &got);
        // Each full restore adds one to the byte it read: a state saved with 0 comes back as 1,
        // and the next getState writes that 1. A restore is therefore visible in the following
        // save.
        if (got == 4) extra = static_cast<char>(bytes[3] + 1);
        return kResultOk;
    }
};

const kit::ClassDef classes[] = {
    {gain_cid, "Audio Module Class", "Tovrin Test Gain", "Fx|Tools", [] { return static_cast<FUnknown*>(static_cast<IComponent*>(new Gain)); }},
    {controller_cid, "Component Controller Class", "Tovrin Test Gain", "",
     [] { return static_cast<FUnknown*>(static_cast<IEditController*>(new GainController)); }},
};

kit::Factory factory(classes, 2);

}  // namespace

KIT_ENTRIES(&factory)
