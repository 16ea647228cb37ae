#pragma once
// Loading VST3 modules, the host-side objects the plug-ins call back, and a
// plug-in's component and controller outside processing.
//
// A module is loaded once per path and stays loaded until the process ends.
// Its entry and exit run on one thread: the main thread loads directly, any
// other thread hands the load to the long-lived "vst3-modules" thread, so a
// module is initialised and finalised on the same thread. The list's mutex is
// held across a load, so one path is never loaded twice.
//
// The host objects are reference-counted like the plug-in's own; the event
// lists are only try-locked, so a plug-in's audio thread never waits on us.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "wavelark/base/result.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/plugin_host/host_error.hpp"
#include "wavelark/vst3_host/vst3_abi.hpp"

namespace wavelark::vst3_host {

inline constexpr std::string_view log_target = "wavelark_vst3_host";
inline constexpr std::string_view ffi_target = "wavelark_vst3_host::ffi";
inline constexpr std::string_view plugin_target = "wavelark_vst3_host::plugin";
inline constexpr std::string_view registry_target = "wavelark_vst3_host::registry";

using Vst3Error = plugin_host::HostError<plugin_scan::PluginFormat::Vst3>;

template <class T>
using Vst3Result = base::Result<T, Vst3Error>;

using ClassId = std::array<std::uint8_t, 16>;

// 32 upper-case hexadecimal digits, first byte first.
std::string class_id_text(const ClassId& id);

// A reference held on a plug-in's or our own object (release at the end).
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over one reference.
    explicit Ref(T* p) : p_(p) {}
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) p_->addRef();
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// The object's interface `I` (a new reference), or none.
template <class I>
Ref<I> query(vst3::FUnknown* object, const vst3::Uid& iid) {
    void* out = nullptr;
    if (!object || object->queryInterface(iid.bytes, &out) != vst3::kResultOk || !out) return {};
    return Ref<I>(static_cast<I*>(out));
}

class Vst3Module {
public:
    Vst3Module(vst3::ExitModuleProc exit, void* library, vst3::IPluginFactory* factory, bool on_module_thread)
        : exit_entry(exit), library(library), factory(factory), loaded_on_module_thread(on_module_thread) {}
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    vst3::ExitModuleProc exit_entry;
    void* library;
    vst3::IPluginFactory* factory;  // the module's one reference
    bool loaded_on_module_thread;
};

// The module of a path (file or bundle), loaded on first use; any thread.
Vst3Result<std::shared_ptr<Vst3Module>> get_or_load_module(const std::filesystem::path& path);
bool vst3_module_cached(const std::filesystem::path& path);
// The file to load for a module path, or none.
std::optional<std::filesystem::path> locate_vst3_binary(const std::filesystem::path& path);

struct Vst3ClassRecord {
    std::string category;
    std::string name;
    std::string vendor;
    std::string version;
    std::string sdk_version;
    std::string sub_categories;
    ClassId class_id{};
};

// The factory's classes in its order (at most 1024), each read by the first
// of getClassInfo2, getClassInfo and getClassInfoUnicode that answers; the
// indexes none answers for go to `unreadable` when given.
std::vector<Vst3ClassRecord> read_vst3_classes(vst3::IPluginFactory* factory,
                                               std::vector<std::size_t>* unreadable = nullptr);

// Finalises the modules no instance holds (once; later loads of new paths
// fail). Programs call the shutdown of every format,
// plugin_scan::shutdown_plugin_hosting(), which runs this one.
void shutdown_plugin_hosting();

// An 8-bit text buffer up to its first NUL, invalid UTF-8 replaced, trimmed.
std::string fixed_text(const char* buffer, std::size_t size);
// A String128 up to its first NUL, bad UTF-16 replaced, trimmed.
std::string utf16_text(const vst3::TChar* buffer, std::size_t size = 128);

// ---- Host-side objects ----

// One reference count shared by every interface an object offers.
class RefCounted {
public:
    virtual ~RefCounted() = default;
    vst3::uint32 add_ref() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    vst3::uint32 drop_ref() {
        const vst3::uint32 left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }
    vst3::uint32 count() const { return count_.load(); }

private:
    std::atomic<vst3::uint32> count_{1};
};

#define WAVELARK_VST3_UNKNOWN                                                              \
    vst3::uint32 VST3_CALL addRef() override { return add_ref(); }                         \
    vst3::uint32 VST3_CALL release() override { return drop_ref(); }

// IHostApplication and IComponentHandler on one object, one count.
class Vst3HostContext final : public RefCounted {
public:
    static constexpr std::size_t edit_capacity = 256;
    Vst3HostContext();
    vst3::uint32 addRef() { return add_ref(); }
    vst3::uint32 release() { return drop_ref(); }

    vst3::IHostApplication* application() { return &app_; }
    vst3::IComponentHandler* handler() { return &handler_; }

    // The edits queued by performEdit, and the gestures around them
    // (beginEdit, endEdit: plugin_host::report_kind), leaving none.
    std::vector<std::pair<vst3::ParamID, double>> take_edits();
    bool take_latency_changed() { return latency_changed.exchange(0) != 0; }
    // Queues a value or a gesture under the lock: a value replaces its id's
    // last entry when that is a value, so each id has one value per gesture.
    void queue_edit(vst3::ParamID id, double value);

    std::mutex mutex;
    std::vector<std::pair<vst3::ParamID, double>> edits;  // at most 256
    std::atomic<std::uint8_t> latency_changed{0};

private:
    struct AppImpl final : vst3::IHostApplication {
        Vst3HostContext* owner = nullptr;
        vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override { return owner->query_any(iid, obj); }
        vst3::uint32 VST3_CALL addRef() override { return owner->add_ref(); }
        vst3::uint32 VST3_CALL release() override { return owner->drop_ref(); }
        vst3::tresult VST3_CALL getName(vst3::String128 name) override;
        vst3::tresult VST3_CALL createInstance(vst3::TUID, vst3::TUID, void** obj) override;
    };
    struct HandlerImpl final : vst3::IComponentHandler {
        Vst3HostContext* owner = nullptr;
        vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override { return owner->query_any(iid, obj); }
        vst3::uint32 VST3_CALL addRef() override { return owner->add_ref(); }
        vst3::uint32 VST3_CALL release() override { return owner->drop_ref(); }
        vst3::tresult VST3_CALL beginEdit(vst3::ParamID id) override;
        vst3::tresult VST3_CALL performEdit(vst3::ParamID id, vst3::ParamValue value) override;
        vst3::tresult VST3_CALL endEdit(vst3::ParamID id) override;
        vst3::tresult VST3_CALL restartComponent(vst3::int32 flags) override;
    };
    vst3::tresult query_any(const vst3::TUID iid, void** obj);
    AppImpl app_;
    HandlerImpl handler_;
};

// An IBStream over bytes in memory (at most 64 MiB).
class MemoryStream final : public RefCounted, public vst3::IBStream {
public:
    static constexpr std::int64_t max_bytes = 67108864;
    MemoryStream() = default;
    explicit MemoryStream(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    WAVELARK_VST3_UNKNOWN
    vst3::tresult VST3_CALL read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
    vst3::tresult VST3_CALL write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
    vst3::tresult VST3_CALL seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
    vst3::tresult VST3_CALL tell(vst3::int64* pos) override;

    void rewind();
    std::vector<std::uint8_t> take_bytes();
    // Whether a write was refused (the stream then lacks what the plug-in meant to save).
    bool refused() const { return refused_; }

private:
    std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;
    std::int64_t position_ = 0;
    bool refused_ = false;
};

class HostParamValueQueue final : public RefCounted, public vst3::IParamValueQueue {
public:
    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    WAVELARK_VST3_UNKNOWN
    vst3::ParamID VST3_CALL getParameterId() override { return id; }
    vst3::int32 VST3_CALL getPointCount() override { return points; }
    vst3::tresult VST3_CALL getPoint(vst3::int32 index, vst3::int32& sampleOffset, vst3::ParamValue& value) override;
    vst3::tresult VST3_CALL addPoint(vst3::int32 sampleOffset, vst3::ParamValue value, vst3::int32& index) override;

    double value = 0.0;
    vst3::ParamID id = 0;
    vst3::int32 offset = 0;
    vst3::int32 points = 0;
};

class HostParameterChanges final : public RefCounted, public vst3::IParameterChanges {
public:
    static constexpr std::size_t pool_size = 1024;
    HostParameterChanges();
    ~HostParameterChanges() override;

    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    WAVELARK_VST3_UNKNOWN
    vst3::int32 VST3_CALL getParameterCount() override { return used; }
    vst3::IParamValueQueue* VST3_CALL getParameterData(vst3::int32 index) override;
    vst3::IParamValueQueue* VST3_CALL addParameterData(const vst3::ParamID& id, vst3::int32& index) override;

    void clear() { used = 0; }
    // The queue of `id` with the one point (0, value); false when the pool is used up.
    bool set(vst3::ParamID id, double value);

    std::array<HostParamValueQueue*, pool_size> pool{};
    vst3::int32 used = 0;
};

class HostEventList final : public RefCounted, public vst3::IEventList {
public:
    static constexpr std::size_t capacity = 1024;
    HostEventList() { events.reserve(capacity); }

    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    WAVELARK_VST3_UNKNOWN
    vst3::int32 VST3_CALL getEventCount() override;
    vst3::tresult VST3_CALL getEvent(vst3::int32 index, vst3::Event& e) override;
    vst3::tresult VST3_CALL addEvent(vst3::Event& e) override;

    std::mutex mutex;
    std::vector<vst3::Event> events;
};

// ---- A plug-in's component and controller ----

struct Vst3EditorState {
    std::mutex mutex;
    Ref<vst3::IEditController> controller;
};

struct Vst3BusLayout {
    std::vector<std::uint32_t> inputs;
    std::vector<std::uint32_t> outputs;
    bool event_input = false;
};

// One note for a block, in host form.
struct PendingNote {
    std::uint8_t kind = 0;  // 0 note on, 1 note off
    std::uint8_t key = 0;
    std::uint32_t offset = 0;
    float velocity = 0.0f;
};

// One bus direction's buffers: per bus its channel buffers, their pointers
// and the record handed to the plug-in.
struct Vst3AudioBuffers {
    std::vector<std::vector<std::vector<float>>> channels;
    std::vector<std::vector<float*>> pointers;
    std::vector<vst3::AudioBusBuffers> records;
    std::uint32_t frame_capacity = 0;

    static Vst3AudioBuffers make(std::span<const std::uint32_t> bus_channels, std::uint32_t frames);
};

class Vst3Instance {
public:
    static constexpr std::size_t bus_limit = 16;
    Vst3Instance() = default;
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;
    ~Vst3Instance() { teardown(); }

    Vst3Result<Vst3BusLayout> configure(double sample_rate, std::uint32_t max_block, bool mono);
    // One plug-in call. The error is the message of a Processing error; only
    // a failed process call formats text.
    base::Result<void, std::string> process_block(std::uint32_t frames, std::span<const std::pair<vst3::ParamID, double>> changes,
                                                  std::span<const PendingNote> notes, std::uint32_t chunk_start,
                                                  std::int64_t sample_position, Vst3AudioBuffers& inputs,
                                                  Vst3AudioBuffers& outputs);
    base::Result<void, std::string> call_process(std::uint32_t frames,
                                                 std::span<const std::pair<vst3::ParamID, double>> changes,
                                                 std::span<const PendingNote> notes, std::uint32_t chunk_start,
                                                 std::int64_t sample_position, Vst3AudioBuffers& inputs,
                                                 Vst3AudioBuffers& outputs);
    std::vector<std::uint32_t> bus_channel_counts(vst3::BusDirection dir, std::size_t count);
    // The process context of a chunk from the transport and the frames processed so far.
    void fill_context(std::uint32_t chunk_start, std::int64_t sample_position);
    void teardown();

    Ref<vst3::IConnectionPoint> component_point;
    Ref<vst3::IConnectionPoint> controller_point;
    vst3::ProcessContext context{};
    // The session's musical time at the next block; unknown leaves the
    // context's tempo, meter and musical positions marked invalid.
    dsp::BlockTransport transport;
    Ref<vst3::IAudioProcessor> processor;
    Ref<vst3::IEditController> controller;
    std::uint32_t configured_block = 0;
    Ref<HostParameterChanges> input_changes;
    Ref<HostParameterChanges> output_changes;
    Ref<HostEventList> input_events;
    Ref<HostEventList> output_events;
    std::shared_ptr<Vst3EditorState> editor;
    Ref<vst3::IComponent> component;
    Ref<Vst3HostContext> host;
    std::shared_ptr<Vst3Module> module;
    std::string class_id;
    bool controller_is_component = false;
    bool component_initialized = false;
    bool controller_initialized = false;
    bool active = false;
    bool processing = false;
    bool event_input_active = false;
};

// A new, initialised, inactive plug-in of the module's class.
Vst3Result<std::unique_ptr<Vst3Instance>> create_vst3_instance(std::shared_ptr<Vst3Module> module, const ClassId& class_id);

// The probe's side of a scan: loads each path in turn, reporting on
// descriptor 3 (as the CLAP probe does). Returns the exit status.
int run_probe(std::span<const std::filesystem::path> paths);

}  // namespace wavelark::vst3_host
