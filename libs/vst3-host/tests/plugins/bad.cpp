// Classes that fail one step each, and one that refuses mono.

#include "kit.hpp"

namespace {

using namespace vst3;

// Used as the template argument of Bad, so each value becomes a class of its own. The class table
// below names all of them but None.
enum Fault { None, Initialize, NoProcessor, ControllerInit, SetState, Process, NoFloat, RefuseMono, HugeState };

// Only the last word of the id varies, which lets a test name a class by its number. The
// controller's 100 stays clear of the processors' 1 to 9.
constexpr Uid cid(uint32 n) { return make_uid(0xBADBAD00, 0x00000004, 0x00000000, n); }
constexpr Uid failing_controller = cid(100);

struct BadController final : kit::Controller {
    BadController() : kit::Controller({{1, "Gain", "", 0, 0.5, 0}}) {}
    tresult VST3_CALL initialize(FUnknown*) override { return kResultFalse; }
};

// F is fixed at compile time and each override compares against it, so a variant departs from the
// plain behaviour at its own step and passes audio through otherwise.
template <Fault F>
struct Bad final : kit::Processor {
    KIT_REFCOUNT
    Bad() {
        refuse_mono = F == RefuseMono;
        // Only this variant names a separate controller. For the others getControllerClassId
        // answers kNotImplemented.
        if (F == ControllerInit) {
            has_controller_cid = true;
            std::memcpy(controller_cid, failing_controller.bytes, 16);
        }
    }
    tresult VST3_CALL queryInterface(const TUID iid, void** obj) override {
        // Has to come before processor_query, which would hand the interface out. IComponent is
        // still answered, so the object itself can be created.
        if (F == NoProcessor && kit::is(iid, IAudioProcessor_iid)) return kNoInterface;
        return processor_query(iid, obj);
    }
    tresult VST3_CALL initialize(FUnknown*) override { return F == Initialize ? kResultFalse : kResultOk; }
    tresult VST3_CALL setState(IBStream*) override { return F == SetState ? kResultFalse : kResultOk; }
    // Writes past the stream's limit and answers kResultOk all the same.
    tresult VST3_CALL getState(IBStream* s) override {
        if (F != HugeState) return kResultOk;
        static char chunk[1 << 20];
        // 65 writes of 1 MiB come to 65 MiB, one more than 64 MiB. The buffer is static, which
        // keeps it off the stack.
        for (int i = 0; i < 65; ++i) s->write(chunk, sizeof chunk, nullptr);
        return kResultOk;
    }
    tresult VST3_CALL canProcessSampleSize(int32 size) override {
        return F == NoFloat ? kResultFalse : kit::Processor::canProcessSampleSize(size);
    }
    tresult run(ProcessData& data) override {
        // The base class has already passed the parameter changes to on_param by now; the output
        // buffers stay unwritten.
        if (F == Process) return kInternalError;
        kit::pass(data, 1.0f);
        return kResultOk;
    }
};

template <Fault F>
FUnknown* make() {
    // Processor has two interface bases, each with its own FUnknown, so the cast names the one to
    // return.
    return static_cast<IComponent*>(new Bad<F>);
}

const kit::ClassDef classes[] = {
    {cid(1), "Audio Module Class", "Bad Create", "Fx", [] { return static_cast<FUnknown*>(nullptr); }},
    {cid(2), "Audio Module Class", "Bad Initialize", "Fx", &make<Initialize>},
    {cid(3), "Audio Module Class", "Bad Processor", "Fx", &make<NoProcessor>},
    {cid(4), "Audio Module Class", "Bad Controller", "Fx", &make<ControllerInit>},
    {cid(5), "Audio Module Class", "Bad State", "Fx", &make<SetState>},
    {cid(6), "Audio Module Class", "Bad Process", "Fx", &make<Process>},
    {cid(7), "Audio Module Class", "Bad Float", "Fx", &make<NoFloat>},
    {cid(8), "Audio Module Class", "Bad Mono", "Fx", &make<RefuseMono>},
    {cid(9), "Audio Module Class", "Bad Huge", "Fx", &make<HugeState>},
    {failing_controller, "Component Controller Class", "Bad Controller", "",
     [] { return static_cast<FUnknown*>(static_cast<IEditController*>(new BadController)); }},
};

// The count has to match the rows above: nine processors and one controller.
kit::Factory factory(classes, 10);

}  // namespace

KIT_ENTRIES(&factory)
