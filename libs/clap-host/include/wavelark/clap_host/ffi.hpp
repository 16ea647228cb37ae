#pragma once
// Loading CLAP modules and creating plug-ins from them.
//
// A module is loaded once per path and kept for the life of the process: the
// cache holds a reference to every module it loaded, under one mutex held for
// the whole load (the entry's init included), so a file is never loaded
// twice. Each plug-in gets a host object of its own whose `host_data` is a
// ClapHostShared: the plug-in may call it from any thread, so its callbacks
// only set atomic request flags (taken later on the interface thread) or log.
//
// Block processing touches only storage allocated here or at activation: the
// 1024-entry event lists of a ClapInstance and the 256-pair edit list, which
// the audio thread takes with a try-lock only.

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
#include "wavelark/clap_host/clap_abi.hpp"
#include "wavelark/clap_host/editor_windows.hpp"
#include "wavelark/clap_host/host_loop.hpp"
#include "wavelark/clap_host/loader.hpp"
#include "wavelark/plugin_host/host_error.hpp"

namespace wavelark::clap_host {

inline constexpr std::string_view log_target = "wavelark_clap_host";
inline constexpr std::string_view ffi_target = "wavelark_clap_host::ffi";
inline constexpr std::string_view plugin_target = "wavelark_clap_host::plugin";
inline constexpr std::string_view registry_target = "wavelark_clap_host::registry";

using ClapError = plugin_host::HostError<plugin_scan::PluginFormat::Clap>;

template <class T>
using ClapResult = base::Result<T, ClapError>;

class ClapModule {
public:
    ClapModule(const clap_plugin_entry* entry, const clap_plugin_factory* factory, void* library)
        : entry(entry), factory(factory), library(library) {}
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;
    // The entry's deinit. The library stays mapped until the process ends:
    // what the module started or registered (a thread that has not quite
    // returned, a function it handed to a library of the system) may still
    // reach its code, which must not vanish under it.
    ~ClapModule();

    const clap_plugin_entry* entry;
    const clap_plugin_factory* factory;
    void* library;
};

// The module of a plug-in file or bundle, loaded on first use and cached by
// path (compared component by component).
ClapResult<std::shared_ptr<ClapModule>> clap_load(const std::filesystem::path& path);
// The same with another loader (tests).
ClapResult<std::shared_ptr<ClapModule>> clap_load(const std::filesystem::path& path, LibraryLoader& loader);
// Whether the cache already holds the module of this path.
bool clap_module_cached(const std::filesystem::path& path);
// Ends the CLAP modules no instance holds, newest first: their deinit (the
// libraries stay mapped). Once; new paths then fail with "plugin hosting has
// shut down", while a module still held stays loaded and cached. Programs call the shutdown of
// every format, plugin_scan::shutdown_plugin_hosting(), instead.
void shutdown_clap_hosting();

// The file to load for a module path (a library file or a bundle folder).
std::optional<std::filesystem::path> locate_clap_binary(const std::filesystem::path& path);

struct ClapDescriptor {
    std::string id;
    std::string name;
    std::string vendor;
    std::string version;
    std::string description;
    std::vector<std::string> features;  // at most 64
};

// The factory's descriptors in its order (at most 1024).
std::vector<ClapDescriptor> read_clap_descriptors(const ClapModule& module);

// A mutex-protected list of (param id, value) with a fixed capacity.
struct EditList {
    std::mutex mutex;
    std::vector<std::pair<clap_id, double>> pairs;  // capacity reserved once, never grown
};

// What the host callbacks of one plug-in share with its instance and editor.
struct ClapHostShared {
    static constexpr std::size_t edit_capacity = 256;
    ClapHostShared() { edits.pairs.reserve(edit_capacity); }

    EditList edits;
    std::atomic<bool> callback_requested{false};
    std::atomic<bool> editor_closed{false};
    std::atomic<bool> show_requested{false};
    std::atomic<bool> hide_requested{false};
    // A parameter flush (its editor changed a value while no block ran), a
    // restart (deactivate and activate: how a CLAP latency changes) and a
    // latency reported as changed during activation.
    std::atomic<bool> flush_requested{false};
    std::atomic<bool> restart_requested{false};
    std::atomic<bool> latency_changed{false};
    // "clap.state" mark_dirty: the plug-in changed what its state holds (in
    // its editor, say) beyond its parameters; taken by the interface thread
    // through ClapStateWatch.
    std::atomic<bool> state_changed{false};
    // The editor exists: some plug-ins hand their editor's edits over only in
    // a block or a flush and never ask for one, so the host flushes on its
    // own while no block runs.
    std::atomic<bool> editor_created{false};
    HostLoop loop;  // run by the editor pump

    static bool take(std::atomic<bool>& flag) { return flag.exchange(false, std::memory_order_acq_rel); }
};

// Fills a host object for a plug-in (the record must not move while it lives).
void fill_host_object(::clap_host& host, ClapHostShared* shared);
// The host's extension table for an id, or null.
const void* host_extension(const ::clap_host* host, const char* id);
// The "clap.log" callback.
void host_log(const ::clap_host* host, clap_log_severity severity, const char* message);

// The plug-in's editor as the interface thread drives it (operations in editor.cpp).
struct ClapEditorState {
    std::shared_ptr<ClapHostShared> host_shared;
    mutable std::mutex mutex;
    const clap_plugin* plugin = nullptr;
    const clap_plugin_gui* gui = nullptr;
    const clap_plugin_params* params = nullptr;  // for the value texts
    bool alive = true;                           // until the plug-in is destroyed
    bool has_editor = false;
    bool created = false;
    bool visible = false;
    // The windows the editor put on the screen, for a close the plug-in keeps to itself.
    EditorWindowWatch windows;

    base::Result<void> open(std::string_view title);
    void close();
    std::vector<std::pair<clap_id, double>> pump();
    bool is_open() const;
};

// One due event in host form (the processor's queue holds these).
struct PendingEvent {
    enum class Kind : std::uint8_t { ParamValue, NoteOn, NoteOff, Midi };
    Kind kind = Kind::ParamValue;
    std::uint32_t offset = 0;
    clap_id param_id = 0;
    std::uint8_t key = 0;
    std::uint8_t midi[3] = {0, 0, 0};
    double value = 0.0;  // the parameter value or the note's velocity (0..1)
};

// One port direction's buffers: per port, its channel buffers, their pointer
// list and the record handed to the plug-in.
struct ClapAudioBuffers {
    std::vector<std::vector<std::vector<float>>> channels;
    std::vector<std::vector<float*>> pointers;
    std::vector<clap_audio_buffer> records;
    std::uint32_t frame_capacity = 0;

    // Ports with these channel counts (each at most 64) and zeroed buffers.
    static ClapAudioBuffers make(std::span<const std::uint32_t> port_channels, std::uint32_t frames);
};

union ClapEventSlot {
    clap_event_header header;
    clap_event_note note;
    clap_event_param_value param;
    clap_event_midi midi;
};

class ClapInstance {
public:
    static constexpr std::size_t event_capacity = 1024;

    ClapInstance(std::shared_ptr<ClapModule> module, std::unique_ptr<::clap_host> host,
                 std::shared_ptr<ClapHostShared> shared, const clap_plugin* plugin);
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;
    // Destroys the editor, stops, deactivates and destroys the plug-in.
    ~ClapInstance();

    ClapResult<void> activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames);
    // Stops processing and deactivates (prepare does this before re-reading ports).
    void deactivate();
    // One plug-in call (realtime-safe). The error is the message of a
    // Processing error, a constant text, so that failing never allocates.
    base::Result<clap_process_status, std::string_view> process_block(std::uint32_t frames, std::int64_t steady_time,
                                                  ClapAudioBuffers& inputs, ClapAudioBuffers& outputs,
                                                  std::span<const PendingEvent> due, std::uint32_t start);
    // Hands the parameter values among `events` to the plug-in without audio
    // (its params flush); the values it reports back go to the editor's edit
    // list as a block's do. False when it has no flush. Realtime-safe.
    bool flush_params(std::span<const PendingEvent> events);

    // Moves the values the plug-in reported into the editor's edit list
    // (never waiting for it: they are dropped while the list is busy).
    void hand_out_edits();

    std::vector<ClapEventSlot> input_events;             // size() is the count in use
    std::vector<std::pair<clap_id, double>> output_edits;  // capacity 1024
    // What the last block or flush reported, kept for the processor (capacity 1024).
    std::vector<std::pair<clap_id, double>> reported;
    std::shared_ptr<ClapEditorState> editor;
    std::unique_ptr<::clap_host> host;
    std::shared_ptr<ClapHostShared> host_shared;
    std::shared_ptr<ClapModule> module;
    const clap_plugin* plugin;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_audio_ports* audio_ports = nullptr;
    const clap_plugin_latency* latency = nullptr;
    const clap_plugin_note_ports* note_ports = nullptr;
    const clap_plugin_state* state = nullptr;
    std::uint32_t max_frames = 0;
    bool activated = false;
    bool processing = false;
    bool alive = true;
};

// A new, initialised, inactive plug-in (the CLAP id, without "clap:").
ClapResult<std::unique_ptr<ClapInstance>> create_clap_instance(std::shared_ptr<ClapModule> module,
                                                               std::string_view plugin_id);

// The probe program's side of a scan: loads each path in turn, reporting
// "begin N" and "end N" lines on descriptor 3 (so that what a module prints
// cannot be taken for a report). Returns the exit status.
int run_probe(std::span<const std::filesystem::path> paths);

// A C text as text, invalid UTF-8 replaced; null gives `fallback`.
std::string c_text(const char* text, std::string_view fallback = {});

}  // namespace wavelark::clap_host
