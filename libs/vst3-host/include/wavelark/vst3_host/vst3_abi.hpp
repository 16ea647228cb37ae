/*
 * Fixes the vtable orders, record layouts and 16-byte ids through which a host and a separately
 * built plug-in module call each other. Control begins at the entry points named near the end: the
 * module is initialised, its factory fetched, and objects are created by class id and interface
 * id. queryInterface then leads from one interface of an object to another. For each block,
 * ProcessData gathers pointers to the audio, parameter changes, events and transport that
 * IAudioProcessor reads or fills. Reordering a method or field compiles in many cases but breaks
 * the agreement with built modules.
 */
#pragma once
// Our own declarations of the VST3 binary interface: each interface is a
// class of pure virtual methods in the published order with no virtual
// destructor (the vtable is the ABI), plus the ids, result codes, UTF-16
// texts and records the host and its test modules exchange. Sizes and offsets
// are checked below so that a slip shows at compile time.

#include <cstddef>
#include <cstdint>

namespace vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = uint8;
using TChar = char16_t;
using String128 = TChar[128];
using FIDString = const char*;
using TUID = char[16];
using ParamID = uint32;
using ParamValue = double;
using SpeakerArrangement = uint64;
using MediaType = int32;
using BusDirection = int32;
using IoMode = int32;
using UnitID = int32;
using Sample32 = float;
using Sample64 = double;

#ifdef _WIN32
// On 32-bit x86 this makes the callee clear the stack, so both sides must agree on it. 64-bit
// compilers accept the keyword and ignore it.
#define VST3_CALL __stdcall
// The literal is above the int32 maximum, so the cast turns it negative: 0x80004002 becomes
// -2147467262.
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002L);
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
// Not negative, so a test for "result >= 0" would take it as success. Compare with kResultOk
// instead.
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057L);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001L);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005L);
#else
#define VST3_CALL
// These numbers differ from the Windows ones (kInvalidArgument is 2 here, negative there), so code
// must compare by name and results must not be stored across platforms.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
// Equal to kResultOk, so the two can't be told apart. Success is zero, which makes a bare "if
// (result)" true on failure.
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
#endif

// An interface id from its four 32-bit words: on Windows in the COM byte
// layout, elsewhere the words big-endian one after the other.
struct Uid {
    // Wrapped in a struct because a function can't return a plain array, and make_uid has to
    // return the id by value.
    char bytes[16];
};
constexpr Uid make_uid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    Uid u{};
#ifdef _WIN32
    // The first word is byte-reversed and the second is reversed within each 16-bit half, while
    // the last two stay big-endian. 0x7A4D811C, 0x52114A1F becomes 1C 81 4D 7A 11 52 1F 4A.
    const uint8 b[16] = {uint8(l1), uint8(l1 >> 8), uint8(l1 >> 16), uint8(l1 >> 24),
                         uint8(l2 >> 16), uint8(l2 >> 24), uint8(l2), uint8(l2 >> 8),
                         uint8(l3 >> 24), uint8(l3 >> 16), uint8(l3 >> 8), uint8(l3),
                         uint8(l4 >> 24), uint8(l4 >> 16), uint8(l4 >> 8), uint8(l4)};
#else
    // The same words, 0x7A4D811C, 0x52114A1F, give 7A 4D 81 1C 52 11 4A 1F here, so an id's raw
    // bytes can differ between platforms though its four words are the same.
    const uint8 b[16] = {uint8(l1 >> 24), uint8(l1 >> 16), uint8(l1 >> 8), uint8(l1),
                         uint8(l2 >> 24), uint8(l2 >> 16), uint8(l2 >> 8), uint8(l2),
                         uint8(l3 >> 24), uint8(l3 >> 16), uint8(l3 >> 8), uint8(l3),
                         uint8(l4 >> 24), uint8(l4 >> 16), uint8(l4 >> 8), uint8(l4)};
#endif
    // Bytes from 0x80 up turn negative where char is signed. Comparisons stay right as long as
    // both sides are char, as in same_uid.
    for (int i = 0; i < 16; ++i) u.bytes[i] = static_cast<char>(b[i]);
    return u;
}
// Compares all 16 bytes instead of using a string compare, because ids may contain zero bytes. `a`
// must point to at least 16 readable bytes; null isn't checked.
inline bool same_uid(const char* a, const Uid& b) {
    for (int i = 0; i < 16; ++i)
        if (a[i] != b.bytes[i]) return false;
    return true;
}

// The root of the interfaces defined here, so their first three vtable slots agree. Objects are
// given up through release: deleting through one of these pointers is undefined, since there is no
// virtual destructor.
class FUnknown {
public:
    // An implementation must store the pointer already converted to the requested interface. With
    // several bases each has its own address, and through void** the caller can't correct a wrong
    // one. By the COM convention the returned pointer carries a reference that the caller
    // releases.
    virtual tresult VST3_CALL queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 VST3_CALL addRef() = 0;
    virtual uint32 VST3_CALL release() = 0;
};
// The first two words are zero, so both layouts of make_uid give the same bytes for this id.
inline constexpr Uid FUnknown_iid = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

// Positions are 64-bit but one transfer is limited to an int32 count. The count really moved comes
// back separately and may be smaller than the one asked for.
class IBStream : public FUnknown {
public:
    enum : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
    virtual tresult VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult VST3_CALL seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult VST3_CALL tell(int64* pos) = 0;
};
inline constexpr Uid IBStream_iid = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

// initialize comes before other use of the object, and terminate before its last reference is
// released.
class IPluginBase : public FUnknown {
public:
    virtual tresult VST3_CALL initialize(FUnknown* context) = 0;
    virtual tresult VST3_CALL terminate() = 0;
};
inline constexpr Uid IPluginBase_iid = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

struct PFactoryInfo {
    char vendor[64];
    char url[256];
    char email[128];
    int32 flags;
};

struct PClassInfo {
    // Raw bytes, not text: there is no terminator, and zeros may occur inside.
    TUID cid;
    int32 cardinality;
    char category[32];
    char name[64];
};

// Begins with the same four fields as PClassInfo, 116 bytes in all, so classFlags sits at 116 and
// subCategories at 120.
struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char category[32];
    char name[64];
    uint32 classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult VST3_CALL getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 VST3_CALL countClasses() = 0;
    // Valid indices run from 0 to countClasses() - 1.
    virtual tresult VST3_CALL getClassInfo(int32 index, PClassInfo* info) = 0;
    // Both ids are typed as strings but point to raw 16-byte ids, so they must not be measured or
    // copied with string functions.
    virtual tresult VST3_CALL createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};
inline constexpr Uid IPluginFactory_iid = make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

// Adds vtable slot 7, after three from FUnknown and four from IPluginFactory. Reach it through
// queryInterface: casting a factory that lacks it would call past the end of its vtable.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) = 0;
};
inline constexpr Uid IPluginFactory2_iid = make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

// A class as the factory's Unicode call describes it (texts in UTF-16, the
// category and sub-categories in 8 bits).
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char category[32];
    // 64 UTF-16 units take 128 bytes, which moves classFlags to offset 180, against 116 in
    // PClassInfo2. The two records can't stand in for each other.
    TChar name[64];
    uint32 classFlags;
    char subCategories[128];
    TChar vendor[64];
    TChar version[64];
    TChar sdkVersion[64];
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult VST3_CALL setHostContext(FUnknown* context) = 0;
};
inline constexpr Uid IPluginFactory3_iid = make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };

struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    int32 busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

// The processing half of a plug-in. Its audio side is IAudioProcessor, a separate interface of the
// same object, and getControllerClassId names the class to create when the controller is a
// separate object.
class IComponent : public IPluginBase {
public:
    virtual tresult VST3_CALL getControllerClassId(TUID classId) = 0;
    virtual tresult VST3_CALL setIoMode(IoMode mode) = 0;
    virtual int32 VST3_CALL getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult VST3_CALL setActive(TBool state) = 0;
    virtual tresult VST3_CALL setState(IBStream* state) = 0;
    virtual tresult VST3_CALL getState(IBStream* state) = 0;
};
inline constexpr Uid IComponent_iid = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

// One bit per speaker, so the number of set bits is the channel count: kStereo is 1 | 2 = 3, two
// channels. kMono is bit 19 alone, not the left speaker's bit.
inline constexpr SpeakerArrangement kSpeakerL = 1 << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1 << 1;
inline constexpr SpeakerArrangement kSpeakerM = 1 << 19;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
inline constexpr uint32 kNoTail = 0;
// A marker, not a length. Adding to it in 32 bits wraps, so 0xFFFFFFFF + 1 gives 0; test for it
// before doing arithmetic.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    // The upper limit for ProcessData::numSamples until the next setup.
    int32 maxSamplesPerBlock;
    double sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // Bit n marks channel n as silent.
    uint64 silenceFlags;
    // symbolicSampleSize in ProcessData decides which member is valid. Both are arrays of channel
    // pointers, indexed by channel and then by frame.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

struct ProcessContext {
    // Besides the transport states, these bits say which fields below are filled in. Playing with
    // a known tempo is 2 + 1024 = 1026. sampleRate and projectTimeSamples have no bit here, so
    // they must be set regardless.
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kContTimeValid = 1 << 17,
        kProjectTimeMusicValid = 1 << 9,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTempoValid = 1 << 10,
        kTimeSigValid = 1 << 13,
        kChordValid = 1 << 18,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
    };
    uint32 state;
    double sampleRate;
    int64 projectTimeSamples;
    int64 systemTime;
    int64 continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// tuning comes before velocity here but last in NoteOffEvent, so the two records can't be filled
// or read through one another.
struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

// Carries only a pointer and a size; the bytes stay with the sender.
struct DataEvent {
    uint32 size;
    uint32 type;
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct NoteExpressionValueEvent {
    uint32 typeId;
    int32 noteId;
    double value;
};

struct NoteExpressionTextEvent {
    uint32 typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};

// type selects the union member to read. The fields before the union end at byte 20, and its
// 8-byte alignment moves it to 24; the largest members take 24 bytes, giving 48.
struct Event {
    enum EventFlags : uint16 { kIsLive = 1 << 0 };
    enum EventTypes : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
    };
    int32 busIndex;
    // Counted in frames from the start of the current block.
    int32 sampleOffset;
    double ppqPosition;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
    };
};

class IEventList : public FUnknown {
public:
    virtual int32 VST3_CALL getEventCount() = 0;
    virtual tresult VST3_CALL getEvent(int32 index, Event& e) = 0;
    virtual tresult VST3_CALL addEvent(Event& e) = 0;
};
inline constexpr Uid IEventList_iid = make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

// One parameter's changes within a block, as points of frame offset and normalised value. Values
// between points are meant to be read as a straight line: 0 at offset 0 and 1 at offset 64 give
// 0.5 at 32.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID VST3_CALL getParameterId() = 0;
    virtual int32 VST3_CALL getPointCount() = 0;
    virtual tresult VST3_CALL getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};
inline constexpr Uid IParamValueQueue_iid = make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

// Holds one queue per changed parameter. The queues belong to the list, so callers don't release
// the returned pointers.
class IParameterChanges : public FUnknown {
public:
    virtual int32 VST3_CALL getParameterCount() = 0;
    virtual IParamValueQueue* VST3_CALL getParameterData(int32 index) = 0;
    virtual IParamValueQueue* VST3_CALL addParameterData(const ParamID& id, int32& index) = 0;
};
inline constexpr Uid IParameterChanges_iid = make_uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

// Five int32 fields take 20 bytes, then 4 of padding align the seven pointers. numSamples may be
// 0, which passes parameter changes without any audio.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
public:
    // A plug-in may refuse with kResultFalse; getBusArrangement then tells what it really uses.
    virtual tresult VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult VST3_CALL getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 VST3_CALL getLatencySamples() = 0;
    // Called while the component is inactive, before setActive(true), so that the plug-in can
    // allocate for the block size and rate.
    virtual tresult VST3_CALL setupProcessing(ProcessSetup& setup) = 0;
    // Goes inside the active span: on after setActive(true), off before setActive(false).
    virtual tresult VST3_CALL setProcessing(TBool state) = 0;
    virtual tresult VST3_CALL process(ProcessData& data) = 0;
    virtual uint32 VST3_CALL getTailSamples() = 0;
};
inline constexpr Uid IAudioProcessor_iid = make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // 0 means continuous; n means n + 1 values. With 3 steps, normalised 0.5 selects min(3,
    // floor(0.5 * 4)) = 2, and step 2 is written back as 2/3.
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// Bits that may arrive together, such as 4 + 8 = 12 for changed values and latency, so test each
// with & instead of comparing.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
};

// Runs the other way from the controller's calls: the host implements it and the plug-in calls it.
// An edit gesture is beginEdit, any performEdit calls, then endEdit.
class IComponentHandler : public FUnknown {
public:
    virtual tresult VST3_CALL beginEdit(ParamID id) = 0;
    virtual tresult VST3_CALL performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult VST3_CALL endEdit(ParamID id) = 0;
    virtual tresult VST3_CALL restartComponent(int32 flags) = 0;
};
inline constexpr Uid IComponentHandler_iid = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

class IPlugView;

class IEditController : public IPluginBase {
public:
    // Takes the state written by IComponent::getState so the controller shows the processor's
    // values. A stream just written stands at its end and must be sought back to the start first.
    virtual tresult VST3_CALL setComponentState(IBStream* state) = 0;
    virtual tresult VST3_CALL setState(IBStream* state) = 0;
    virtual tresult VST3_CALL getState(IBStream* state) = 0;
    virtual int32 VST3_CALL getParameterCount() = 0;
    virtual tresult VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // The array parameter is really a pointer, so the compiler doesn't check its size; the caller
    // must provide room for 128 UTF-16 units.
    virtual tresult VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult VST3_CALL getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue VST3_CALL getParamNormalized(ParamID id) = 0;
    virtual tresult VST3_CALL setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult VST3_CALL setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* VST3_CALL createView(FIDString name) = 0;
};
inline constexpr Uid IEditController_iid = make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

class IMessage;

// Links a separate component and controller. Each side is given the other, so connecting takes two
// calls, and so does disconnecting.
class IConnectionPoint : public FUnknown {
public:
    virtual tresult VST3_CALL connect(IConnectionPoint* other) = 0;
    virtual tresult VST3_CALL disconnect(IConnectionPoint* other) = 0;
    virtual tresult VST3_CALL notify(IMessage* message) = 0;
};
inline constexpr Uid IConnectionPoint_iid = make_uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

// Implemented by the host and handed to plug-in objects as the context of initialize.
class IHostApplication : public FUnknown {
public:
    virtual tresult VST3_CALL getName(String128 name) = 0;
    virtual tresult VST3_CALL createInstance(TUID cid, TUID iid, void** obj) = 0;
};
inline constexpr Uid IHostApplication_iid = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

// The module's exported entry points.
using GetFactoryProc = IPluginFactory* (*)();
#ifdef _WIN32
using InitModuleProc = bool (*)();
// Looked up by name in the loaded library, so the spelling must match exactly. This entry takes no
// argument, while the Linux one receives the library handle.
inline constexpr const char* init_entry_name = "InitDll";
inline constexpr const char* exit_entry_name = "ExitDll";
inline constexpr const char* bundle_arch_folder = "x86_64-win";
inline constexpr const char* bundle_binary_extension = "vst3";
#else
using InitModuleProc = bool (*)(void*);
inline constexpr const char* init_entry_name = "ModuleEntry";
inline constexpr const char* exit_entry_name = "ModuleExit";
// The folder under the bundle's Contents, as in Name.vst3/Contents/x86_64-linux/Name.so.
inline constexpr const char* bundle_arch_folder = "x86_64-linux";
inline constexpr const char* bundle_binary_extension = "so";
#endif
using ExitModuleProc = bool (*)();
inline constexpr const char* factory_entry_name = "GetPluginFactory";

static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, subCategories) == 120);
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312);
static_assert(sizeof(BusInfo) == 276);
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ProcessSetup) == 24);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
// Holds only with 8-byte pointers: 24 + 7 * 8 = 80. A 32-bit build stops here.
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);
static_assert(sizeof(NoteOnEvent) == 20);
static_assert(sizeof(NoteOffEvent) == 16);
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, noteOn) == 24);
static_assert(sizeof(String128) == 256);

}  // namespace vst3
