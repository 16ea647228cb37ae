/*
 * Lays out the C structs of function pointers and the string ids through which a CLAP host and a
 * plug-in call each other. Control starts at a library's entry, which hands out a factory by id;
 * the factory creates a plug-in bound to a host record, and either side then asks the other for
 * extensions by id. Audio and events travel together in one process record per block. Member order
 * and width are the contract itself: inserting, removing or reordering a member makes separately
 * built code read the wrong bytes.
 */
#pragma once
// Our declarations of the CLAP 1.2.2 binary interface: the records, ids and
// flags the host and our test plug-ins use, with the C calling convention.
// Debian ships no CLAP headers, so these are written by hand; the asserts at
// the end pin sizes and offsets to the published x86-64 and AArch64 layout.

#include <cstddef>
#include <cstdint>

extern "C" {

using clap_id = std::uint32_t;
// Marks the absence of an id, for example the in_place_pair of an audio port that has no partner.
inline constexpr clap_id CLAP_INVALID_ID = 0xFFFFFFFFu;

// Three 32-bit numbers take 12 bytes, so a pointer placed after this struct starts at offset 16,
// behind 4 bytes of padding. The offsets asserted for the entry, the descriptor and the host all
// rest on that.
struct clap_version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
using clap_version_t = clap_version;

// The interface version that a side built on these declarations reports in its clap_version
// members, so that the other can judge compatibility before going further.
inline constexpr std::uint32_t CLAP_VERSION_MAJOR = 1;
inline constexpr std::uint32_t CLAP_VERSION_MINOR = 2;
inline constexpr std::uint32_t CLAP_VERSION_REVISION = 2;

// These lengths include the terminating zero. They size arrays held inside the info structs, so
// changing one moves the members after it.
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;

// Named ahead of their bodies because the factory, the host and the plug-in refer to each other by
// pointer.
struct clap_host;
struct clap_plugin;
struct clap_process;

// Entry and factory.
struct clap_plugin_entry {
    // The member has the same name as its type, hence the clap_version_t alias: inside the struct
    // the bare name now means the member.
    clap_version_t clap_version;
    // Must succeed before get_factory is used; a successful call is paired with deinit once the
    // plug-ins made from the library are gone.
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    // Untyped because the id decides what comes back: for CLAP_PLUGIN_FACTORY_ID the caller casts
    // to clap_plugin_factory. Null means that the library offers no such factory.
    const void* (*get_factory)(const char* factory_id);
};

// Ids are compared by their text, not by address, since the host and each plug-in library carry
// their own copy of the string.
inline constexpr const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // A list of strings without a count; a null pointer ends it.
    const char* const* features;
};

struct clap_plugin_factory {
    // Bounds the index of get_plugin_descriptor, which runs from 0 to the count less one. Creation
    // goes by the descriptor's id instead, so it does not depend on the order of the list.
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory, std::uint32_t index);
    // The plug-in keeps the host pointer, so the host record must outlive it. A created plug-in
    // still needs its own init before other calls, and null means that none was made.
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};

// Host and plug-in.
struct clap_host {
    clap_version_t clap_version;
    // Left to the host: its callbacks receive only the clap_host pointer and get back to their own
    // object through this one.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    // The three requests only ask. The host acts later, answering request_callback, for instance,
    // with a call to the plug-in's on_main_thread on the main thread.
    void (*request_restart)(const clap_host* host);
    void (*request_process)(const clap_host* host);
    void (*request_callback)(const clap_host* host);
};

using clap_process_status = std::int32_t;
// Error is 0, not a negative number, so the status cannot be tested like a Unix return code. Sleep
// lets the host stop calling process until an event or new input arrives.
inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

// The calls nest: init, activate, start_processing, any number of process calls, then
// stop_processing, deactivate and destroy. A host that skips a level breaks what the plug-in may
// assume about its buffers and threads.
struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);
    void (*destroy)(const clap_plugin* plugin);
    // The two frame counts bound the blocks to come, so the plug-in can allocate here and process
    // need not. Changing the sample rate or the maximum takes a deactivate and a new activate.
    bool (*activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin* plugin);
    bool (*start_processing)(const clap_plugin* plugin);
    void (*stop_processing)(const clap_plugin* plugin);
    void (*reset)(const clap_plugin* plugin);
    clap_process_status (*process)(const clap_plugin* plugin, const clap_process* process);
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin* plugin);
};

// Events.
struct clap_event_header {
    // Counts the whole event, not just the header, so a reader can copy or pass over an event
    // whose type it does not know.
    std::uint32_t size;
    // Offset in frames from the start of the block. An input list is ordered by it, which lets a
    // plug-in split its processing at each event.
    std::uint32_t time;
    // Qualifies type: the numbers in the enum below hold only in the core space, so a reader
    // checks this before it casts the header to a larger event.
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};

inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// The 16-bit base matches the type member of the header. The values are written out because they
// cross the binary boundary.
enum : std::uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// The header comes first so that a pointer to it can be cast to the event its type names. In the
// ids, port, channel and key, -1 matches anything. The key ends at byte 26, and padding brings the
// double to 32.
struct clap_event_note {
    clap_event_header header;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double velocity;
};

struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    // The pointer the plug-in gave in clap_param_info for this parameter, handed back so that it
    // can skip the lookup by id. It aligns to offset 24, behind 4 bytes of padding.
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// A gesture on one parameter (a drag of its control) begins or ends.
struct clap_event_param_gesture {
    clap_event_header header;
    clap_id param_id;
};

struct clap_event_midi {
    clap_event_header header;
    std::uint16_t port_index;
    // One short MIDI message, a status byte and up to two data bytes. The members end at byte 21,
    // and the header's 4-byte alignment rounds the struct up to 24.
    std::uint8_t data[3];
};

struct clap_input_events {
    void* ctx;
    std::uint32_t (*size)(const clap_input_events* list);
    // Lends a pointer to the list's own storage; the reader neither frees nor changes the event.
    const clap_event_header* (*get)(const clap_input_events* list, std::uint32_t index);
};

struct clap_output_events {
    void* ctx;
    // Takes a copy, so the event may live on the caller's stack. False means that the list did not
    // take it, for example for want of room.
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

// Processing.
struct clap_audio_buffer {
    // Points to one sample array per channel. A block uses either this or data64, not both, so the
    // reader picks the one that is set.
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    // One bit per channel, bit 0 for the first: 0b10 says that the second channel holds one value
    // throughout. The samples must still be filled in, as the bit is a hint that a reader may
    // ignore.
    std::uint64_t constant_mask;
};

// Left incomplete: it is used only through a pointer, so the size of clap_process does not depend
// on its members.
struct clap_event_transport;

struct clap_process {
    std::int64_t steady_time;
    std::uint32_t frames_count;
    // May be null when there is no timeline to follow.
    const clap_event_transport* transport;
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

// Plug-in extensions.
inline constexpr const char CLAP_EXT_PARAMS[] = "clap.params";
inline constexpr const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr const char CLAP_EXT_LATENCY[] = "clap.latency";
inline constexpr const char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";
inline constexpr const char CLAP_EXT_STATE[] = "clap.state";
inline constexpr const char CLAP_EXT_GUI[] = "clap.gui";
inline constexpr const char CLAP_EXT_LOG[] = "clap.log";

// Independent bits that are combined with or. The per-note, per-key, per-channel and per-port bits
// refine the plain automatable and modulatable ones.
enum : std::uint32_t {
    CLAP_PARAM_IS_STEPPED = 1u << 0,
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9,
    CLAP_PARAM_IS_MODULATABLE = 1u << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
    CLAP_PARAM_IS_ENUM = 1u << 16,
};

struct clap_param_info {
    clap_id id;
    std::uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params {
    std::uint32_t (*count)(const clap_plugin* plugin);
    // Takes a position from 0 to count - 1, used only to enumerate. The other calls take the id
    // found there, which is the key to store since positions can shift.
    bool (*get_info)(const clap_plugin* plugin, std::uint32_t param_index, clap_param_info* param_info);
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                          std::uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Carries parameter events both ways when no process call is there to do it; it must not run
    // at the same time as process.
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};

inline constexpr std::uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;

struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_audio_port_info* info);
};

struct clap_plugin_latency {
    std::uint32_t (*get)(const clap_plugin* plugin);
};

enum : std::uint32_t {
    CLAP_NOTE_DIALECT_CLAP = 1u << 0,
    CLAP_NOTE_DIALECT_MIDI = 1u << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};

struct clap_note_port_info {
    clap_id id;
    // A mask of the dialect bits above, while preferred_dialect holds a single one of them.
    std::uint32_t supported_dialects;
    std::uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_note_port_info* info);
};

struct clap_ostream {
    void* ctx;
    // Returns the bytes taken, which may be fewer than asked, or -1 on error, so a writer loops
    // until all are gone. The read call below works alike and returns 0 at the end of the stream.
    std::int64_t (*write)(const clap_ostream* stream, const void* buffer, std::uint64_t size);
};

struct clap_istream {
    void* ctx;
    std::int64_t (*read)(const clap_istream* stream, void* buffer, std::uint64_t size);
};

struct clap_plugin_state {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};

inline constexpr const char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr const char CLAP_WINDOW_API_X11[] = "x11";

struct clap_window {
    const char* api;
    // The api string tells which member is valid. The members share storage, and the pointers
    // among them make the union 8 bytes wide.
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};

// An editor is made with create, sized, attached with set_parent when embedded, and then shown;
// destroy ends it. The is_floating argument of create decides between set_parent and
// set_transient.
struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin* plugin);
    bool (*set_scale)(const clap_plugin* plugin, double scale);
    bool (*get_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const clap_plugin* plugin);
    bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    // Both numbers go in as a wish and come back as the nearest size the plug-in can take, ready
    // for set_size.
    bool (*adjust_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const clap_plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient)(const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title)(const clap_plugin* plugin, const char* title);
    bool (*show)(const clap_plugin* plugin);
    bool (*hide)(const clap_plugin* plugin);
};

// Host extensions.
using clap_log_severity = std::int32_t;
// Ordered by weight only up to fatal; the last two tell which side broke the rules of the
// interface.
enum : std::int32_t {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};

struct clap_host_log {
    void (*log)(const clap_host* host, clap_log_severity severity, const char* msg);
};

struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host* host);
    bool (*request_resize)(const clap_host* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show)(const clap_host* host);
    bool (*request_hide)(const clap_host* host);
    // With was_destroyed true the window is already gone, and the host still calls the editor's
    // destroy to let the plug-in clean up.
    void (*closed)(const clap_host* host, bool was_destroyed);
};

struct clap_host_params {
    void (*rescan)(const clap_host* host, std::uint32_t flags);
    void (*clear)(const clap_host* host, clap_id param_id, std::uint32_t flags);
    void (*request_flush)(const clap_host* host);
};

struct clap_host_state {
    void (*mark_dirty)(const clap_host* host);
};

struct clap_host_latency {
    void (*changed)(const clap_host* host);
};

// Timers and file descriptors: what a Linux editor runs its event loop on,
// served from the host's interface thread.
inline constexpr const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
inline constexpr const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin* plugin, clap_id timer_id);
};

struct clap_host_timer_support {
    // Writes the new timer's id through timer_id; the same id comes back in on_timer, so one
    // plug-in can tell several timers apart.
    bool (*register_timer)(const clap_host* host, std::uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host* host, clap_id timer_id);
};

using clap_posix_fd_flags = std::uint32_t;
enum : std::uint32_t {
    CLAP_POSIX_FD_READ = 1u << 0,
    CLAP_POSIX_FD_WRITE = 1u << 1,
    CLAP_POSIX_FD_ERROR = 1u << 2,
};

struct clap_plugin_posix_fd_support {
    void (*on_fd)(const clap_plugin* plugin, int fd, clap_posix_fd_flags flags);
};

// The descriptor number itself is the key, so modify_fd and unregister_fd take no separate id. The
// plug-in still owns and closes the descriptor.
struct clap_host_posix_fd_support {
    bool (*register_fd)(const clap_host* host, int fd, clap_posix_fd_flags flags);
    bool (*modify_fd)(const clap_host* host, int fd, clap_posix_fd_flags flags);
    bool (*unregister_fd)(const clap_host* host, int fd);
};

}  // extern "C"

// details: the layout the binary interface fixes (64-bit targets).
static_assert(sizeof(void*) == 8, "the CLAP layout below is that of 64-bit targets");
// The asserts below pair each size with offsets near gaps or at the far end, so a changed member
// fails the build instead of shifting calls at run time.
static_assert(sizeof(clap_version) == 12);
static_assert(sizeof(clap_plugin_entry) == 40 && offsetof(clap_plugin_entry, init) == 16 &&
              offsetof(clap_plugin_entry, get_factory) == 32);
static_assert(sizeof(clap_plugin_descriptor) == 88 && offsetof(clap_plugin_descriptor, id) == 16 &&
              offsetof(clap_plugin_descriptor, features) == 80);
static_assert(sizeof(clap_plugin_factory) == 24);
static_assert(sizeof(clap_host) == 88 && offsetof(clap_host, host_data) == 16 &&
              offsetof(clap_host, get_extension) == 56 && offsetof(clap_host, request_callback) == 80);
static_assert(sizeof(clap_plugin) == 96 && offsetof(clap_plugin, init) == 16 && offsetof(clap_plugin, process) == 72 &&
              offsetof(clap_plugin, on_main_thread) == 88);
static_assert(sizeof(clap_event_header) == 16 && offsetof(clap_event_header, space_id) == 8 &&
              offsetof(clap_event_header, type) == 10);
static_assert(sizeof(clap_event_note) == 40 && offsetof(clap_event_note, key) == 24 &&
              offsetof(clap_event_note, velocity) == 32);
static_assert(sizeof(clap_event_param_value) == 56 && offsetof(clap_event_param_value, cookie) == 24 &&
              offsetof(clap_event_param_value, key) == 40 && offsetof(clap_event_param_value, value) == 48);
static_assert(sizeof(clap_event_midi) == 24 && offsetof(clap_event_midi, data) == 18);
static_assert(sizeof(clap_input_events) == 24 && sizeof(clap_output_events) == 16);
static_assert(sizeof(clap_audio_buffer) == 32 && offsetof(clap_audio_buffer, channel_count) == 16 &&
              offsetof(clap_audio_buffer, constant_mask) == 24);
static_assert(sizeof(clap_process) == 64 && offsetof(clap_process, transport) == 16 &&
              offsetof(clap_process, audio_inputs_count) == 40 && offsetof(clap_process, in_events) == 48);
// Worked out: ids, flags and cookie fill 16 bytes, 16 + 256 = 272, 272 + 1024 = 1296, and three
// doubles end at 1320.
static_assert(sizeof(clap_param_info) == 1320 && offsetof(clap_param_info, name) == 16 &&
              offsetof(clap_param_info, module) == 272 && offsetof(clap_param_info, min_value) == 1296);
static_assert(sizeof(clap_plugin_params) == 48);
static_assert(sizeof(clap_audio_port_info) == 288 && offsetof(clap_audio_port_info, flags) == 260 &&
              offsetof(clap_audio_port_info, port_type) == 272 && offsetof(clap_audio_port_info, in_place_pair) == 280);
// 12 + 256 = 268 with no padding at the end, since nothing in this struct needs more than 4-byte
// alignment.
static_assert(sizeof(clap_note_port_info) == 268 && offsetof(clap_note_port_info, name) == 12);
static_assert(sizeof(clap_plugin_audio_ports) == 16 && sizeof(clap_plugin_note_ports) == 16);
static_assert(sizeof(clap_ostream) == 16 && sizeof(clap_istream) == 16 && sizeof(clap_plugin_state) == 16);
static_assert(sizeof(clap_window) == 16 && sizeof(clap_gui_resize_hints) == 12);
// Fifteen function pointers of 8 bytes; hide is the last, at 14 * 8 = 112.
static_assert(sizeof(clap_plugin_gui) == 120 && offsetof(clap_plugin_gui, suggest_title) == 96 &&
              offsetof(clap_plugin_gui, hide) == 112);
static_assert(sizeof(clap_host_gui) == 40 && sizeof(clap_host_params) == 24);
static_assert(sizeof(clap_plugin_timer_support) == 8 && sizeof(clap_host_timer_support) == 16);
static_assert(sizeof(clap_plugin_posix_fd_support) == 8 && sizeof(clap_host_posix_fd_support) == 24);
