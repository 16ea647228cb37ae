// A module whose first class its factory describes only through the Unicode
// call (getClassInfo and getClassInfo2 refuse it), with a name beyond ASCII,
// and whose second class no call describes.

#include <algorithm>
#include <string_view>

#include "kit.hpp"

namespace {

using namespace vst3;

using kit::Pass;

constexpr Uid wide_cid = make_uid(0x7A810000, 0x0000000A, 0, 1);
constexpr Uid hidden_cid = make_uid(0x7A810000, 0x0000000A, 0, 2);

// Copies at most `room` - 1 units and then writes the zero, so a longer text is cut short. `room`
// counts char16_t units, not bytes, and must be at least 1, since 0 would wrap round in the
// subtraction.
void put(char16_t* out, std::u16string_view text, std::size_t room) {
    const std::size_t n = std::min(text.size(), room - 1);
    std::copy_n(text.begin(), n, out);
    out[n] = 0;
}

struct Factory final : IPluginFactory3 {
    // The count is kept, but reaching zero frees nothing: the one factory is a static object.
    std::atomic<uint32> refs{1};
    uint32 VST3_CALL addRef() override { return ++refs; }
    uint32 VST3_CALL release() override { return --refs; }
    tresult VST3_CALL queryInterface(const TUID iid, void** obj) override {
        // The factory interfaces extend one another in a single chain, so the same pointer answers
        // for all four.
        if (kit::is(iid, FUnknown_iid) || kit::is(iid, IPluginFactory_iid) || kit::is(iid, IPluginFactory2_iid) ||
            kit::is(iid, IPluginFactory3_iid)) {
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
    // Index 1 is counted here yet refused by every describing call below, so a host that walks the
    // count meets a class it knows nothing about.
    int32 VST3_CALL countClasses() override { return 2; }
    tresult VST3_CALL getClassInfo(int32, PClassInfo*) override { return kResultFalse; }
    tresult VST3_CALL getClassInfo2(int32, PClassInfo2*) override { return kResultFalse; }
    tresult VST3_CALL getClassInfoUnicode(int32 i, PClassInfoW* info) override {
        if (i != 0) return kResultFalse;
        *info = {};
        std::memcpy(info->cid, wide_cid.bytes, 16);
        std::strcpy(info->category, "Audio Module Class");
        put(info->name, u"Tovrin Test Ünïcode", std::size(info->name));
        std::strcpy(info->subCategories, "Fx|Delay");
        put(info->vendor, u"Tovrin Wide", std::size(info->vendor));
        put(info->version, u"2.0.0", std::size(info->version));
        put(info->sdkVersion, u"VST 3.7", std::size(info->sdkVersion));
        return kResultOk;
    }
    tresult VST3_CALL setHostContext(FUnknown*) override { return kResultOk; }
    tresult VST3_CALL createInstance(FIDString cid, FIDString iid, void** obj) override {
        *obj = nullptr;
        // Only the described class can be made; `*obj` is already null when another id is refused.
        if (!same_uid(cid, wide_cid)) return kResultFalse;
        FUnknown* o = static_cast<IComponent*>(new Pass);
        // The query takes the caller's reference and `release` then gives up the one from `new`,
        // so after a failed query no reference is left behind.
        const tresult r = o->queryInterface(iid, obj);
        o->release();
        return r;
    }
};

Factory factory;

}  // namespace

KIT_ENTRIES(&factory)
