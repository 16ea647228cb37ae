#pragma once
// The mix renderer: the render state of one session mix at one sample rate.
//
// The renderer never owns the session. Every block it receives the current
// immutable snapshot; `sync_session` compares a cheap signature of the
// routing-relevant layout with the one of the last full resync, and only on a
// difference `sync_inserts` rebuilds buffers, slots and chains. Steady blocks
// therefore allocate nothing and create no plug-in.
//
// A live renderer (`hosted_from_ui`, the one on the audio thread) never
// frees on its own thread: plug-in instances it gives up go to
// `retired_instances`, and every other thing it drops (track states, clip
// effect chains, clip processors, sample references, buffers, delay rings,
// pending records) goes to a `Retired` list. The playback layer takes both
// after each block with `take_retired` and frees them on the interface
// thread. An offline renderer frees at once.
//
// The session is read only through const access.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/dsp/plugin.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/mix/routing.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::mix {

using Buffer = std::vector<float>;
using Buffers = std::vector<Buffer>;
using InstancePtr = std::unique_ptr<dsp::PluginInstance>;

// The insert index of a track's instrument.
inline constexpr std::uint64_t instrument_index = ~std::uint64_t{0};
inline constexpr std::uint64_t max_delay_samples = std::uint64_t{1} << 20;
inline constexpr std::size_t clip_fx_chunk = 4096;
inline constexpr const char* log_target = "wavelark_mix";

// Things a live renderer gives up, kept alive until the interface thread
// frees them. Keeping one allocates a small holder (resyncs allocate anyway);
// nothing is ever destroyed by keeping.
class Retired {
public:
    template <class T>
    void keep(T value) {
        items_.push_back(std::make_unique<Holder<T>>(std::move(value)));
    }
    void append(Retired&& other);
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }

private:
    struct Item {
        virtual ~Item() = default;
    };
    template <class T>
    struct Holder final : Item {
        explicit Holder(T v) : value(std::move(v)) {}
        T value;
    };
    std::vector<std::unique_ptr<Item>> items_;
};

// Keeps `value` in `retired` when live; otherwise it dies here.
template <class T>
void discard(Retired& retired, bool live, T value) {
    if (live) retired.keep(std::move(value));
}

struct TrackMeter {
    std::vector<float> peaks;
    float left = 0.0f;
    float right = 0.0f;
    float gain_reduction_db = 0.0f;
};

struct DelayLine {
    Buffers rings;
    std::uint64_t pos = 0;
    std::uint64_t length = 0;

    // Replaced rings go to `retired` when `live`.
    void set(std::uint64_t delay, std::size_t channels, Retired& retired, bool live);
    // Delays the first n samples of each buffer by `length`. Realtime-safe.
    void apply(std::span<Buffer> buffers, std::size_t n);
};

struct PluginSlot {
    std::string plugin_id;
    std::vector<float> last_params;
    InstancePtr instance;
    std::uint64_t channel_count = 0;
    std::uint64_t fingerprint = 0;
    bool fresh = false;
    // What the plug-in asked for before its first block has been done.
    bool settled = false;
    // A live renderer lent the instance to the interface thread for a
    // restart: nothing calls it and its audio passes through until it comes
    // back; compensation keeps the latency it had.
    bool lent = false;
    std::uint32_t lent_latency = 0;

    bool empty() const { return instance == nullptr; }
    // Moves the instance, if any, to the end of `retired` and empties the slot.
    void retire(std::vector<InstancePtr>& retired);
};

struct ClipFxChain {
    std::optional<std::int64_t> continuity;
    std::vector<PluginSlot> slots;
    std::vector<std::pair<std::string, std::uint64_t>> signature;
    Buffers scratch;
    std::uint64_t channel_count = 0;
    std::uint64_t latency = 0;

    // Keeps or rebuilds the chain for the clip's effect list; an old chain
    // is discarded through `retired`.
    void sync(std::span<const model::Insert> effects, float sample_rate, std::uint64_t channels,
              Retired& retired, bool live);
};

// The settings processors of one audio clip.
struct ClipProcessors {
    InstancePtr equaliser;
    InstancePtr compressor;
    std::uint64_t channel_count = 0;
    float gain_setting_db = 0.0f;
    float sample_rate = 48000.0f;
};

struct PendingInstance {
    std::string plugin_id;
    InstancePtr instance;
    std::uint64_t track_id = 0;
    std::uint64_t insert_index = 0;
    std::uint64_t channel_count = 0;
};

struct BusBuffers {
    Buffers channels;
    model::ChannelFormat format;
};

struct TrackRenderState {
    Buffers channels;
    Buffers pre_fader;
    Buffer scratch;
    std::vector<PluginSlot> inserts;
    std::vector<std::uint8_t> held_notes;
    Buffers clip_buffers;
    DelayLine track_delay;
    DelayLine pre_fader_delay;
    DelayLine main_delay;
    Buffers main_copy;
    PluginSlot instrument;
    std::map<std::uint64_t, ClipProcessors> clip_processors;
    std::map<std::uint64_t, ClipFxChain> clip_fx;
    std::shared_ptr<const model::SourceAudio> sample;
    // The view handed to the instrument; the renderer keeps a share so that
    // the instrument dropping its own never frees on the audio thread.
    std::shared_ptr<const dsp::SampleSource> sample_view;
    std::uint64_t latency = 0;
    float gain_reduction_db = 0.0f;
    bool muted = false;

    // Work buffers of an insert cut at automation steps, like `channels`.
    Buffers insert_work;
    // Two slots for a mono track's instrument, swapped with channel 0 and
    // `scratch` for the call so that no list is built in the block.
    Buffers instrument_pair;
    // Copied from the renderer's hosted_from_ui at every resync: what the
    // block render drops goes to `retired` then.
    bool live = false;
    Retired retired;
    // Instances lent out for a restart since the last take.
    std::vector<dsp::PluginInstance*> lent_out;
    // Edit-state keys are built here: made with room to spare when the state
    // is made, so a block never allocates a key.
    std::string key;

    TrackRenderState();
    TrackRenderState(TrackRenderState&&) = default;
    TrackRenderState& operator=(TrackRenderState&&) = default;
};

struct SavedPluginState {
    std::uint64_t track_id = 0;
    std::uint64_t insert_index = 0;
    std::vector<std::uint8_t> bytes;
    std::string plugin_id;  // the plug-in whose state it is
    friend bool operator==(const SavedPluginState&, const SavedPluginState&) = default;
};

// Everything a renderer gave up since the last take, for the interface thread.
struct RetiredGarbage {
    std::vector<InstancePtr> instances;
    Retired other;
    bool empty() const { return instances.empty() && other.empty(); }
};

// Room for the main output's per-channel peaks (every speaker layout, and
// ambisonics up to 7th order), reserved up front so the audio thread's
// meter writes never allocate.
inline constexpr std::size_t main_meter_channels = 64;

class MixRenderer {
public:
    using PendingKey = std::pair<std::uint64_t, std::uint64_t>;

    Buffers main_buffers;
    TrackMeter main_meter;
    std::vector<std::size_t> render_order;
    Buffers input_buffers;
    std::vector<InstancePtr> retired_instances;
    std::map<std::uint64_t, TrackRenderState> track_states;
    std::map<std::uint64_t, BusBuffers> bus_buffers;
    std::map<std::uint64_t, TrackMeter> track_meters;
    std::map<PendingKey, PendingInstance> pending_instances;
    std::uint64_t max_block = 512;
    std::int64_t next_position = 0;
    std::uint64_t layout_signature = 0;
    std::uint64_t synced_track_count = 0;
    std::uint64_t synced_bus_count = 0;
    std::uint64_t latency = 0;
    std::uint64_t track_latency = 0;
    float sample_rate = 48000.0f;
    model::ChannelFormat main_format = model::ChannelFormat::stereo();
    PanLaw pan_law = 0;
    bool stopped = false;
    bool recording = false;
    bool live = false;
    bool hosted_from_ui = false;
    // What a live renderer dropped besides instances.
    Retired retired;
    // Ordinary tracks render on the worker pool when more than this many
    // render in a block; a larger value keeps every render on the caller.
    std::size_t parallel_threshold = 3;
    // The ordinary tracks of the current block: (track index, state), in
    // render order. Kept from block to block so that a block never allocates.
    std::vector<std::pair<std::size_t, TrackRenderState*>> gathered;
    // An offline renderer's copy of the audio side's plug-in states, taken
    // when it makes its first hosted plug-in (live_plugin_states).
    LivePluginStates live_states;

    // A renderer at the rate (48 kHz unless positive) for blocks of 16..16384 frames.
    MixRenderer(float sample_rate, std::uint64_t max_block);

    void sync_session(const model::Session& session);
    // Renders min(frames, max_block) samples of the mix at `start` into the
    // output buffers (from their first sample, as far as each one reaches).
    void process_block(const model::Session& session, std::int64_t start, std::uint64_t frames,
                       std::span<Buffer> outputs);
    void sync_inserts(const model::Session& session);
    std::vector<InstancePtr> take_all_instances();
    // Moves the records' instances out; the caller keeps (and frees) the list.
    void adopt_pending_instances(std::span<PendingInstance> records);
    void reset_playback_state();
    // The states of the plug-ins at `only` (track id, slot; sorted), or of
    // every one.
    std::vector<SavedPluginState> save_plugin_states(
        const std::vector<std::pair<std::uint64_t, std::uint64_t>>* only = nullptr) const;
    // While no block runs (the transport stopped): the session's parameter
    // values go to the plug-ins and each does what it asked its host for
    // (a flush, a latency read; a restart is lent out). Realtime-safe.
    void service_plugins(const model::Session& session, std::int64_t position);
    // The instances a live renderer lent out for a restart since the last take.
    std::vector<dsp::PluginInstance*> take_lent();
    // Those instances are back, restarted; a slot that no longer holds one passes it over.
    void end_lend(std::span<dsp::PluginInstance* const> instances);
    // Takes everything retired by the renderer and its track states.
    RetiredGarbage take_retired();

private:
    void sync_track_plugins(const model::Session& session, const model::Track& track, TrackRenderState& state,
                            std::size_t channels);
};

// The process-wide pool the track renders run on: its thread count, 0 for
// every core. Call only while no render runs (tests and benchmarks).
void set_render_pool_threads(std::size_t threads);

// The signature of the session's routing-relevant layout.
std::uint64_t layout_signature(const model::Session& session);
// The main output's format and channel count after the fallback rules.
std::pair<model::ChannelFormat, std::size_t> main_output_format(const model::Session& session);
// The channel count of a track's state.
std::size_t track_channel_count(const model::Track& track, std::size_t main_channels);
// The order tracks are visited in: every track but Aux and Folder in session
// order, then Aux and Folder tracks by upstream bus depth.
std::vector<std::size_t> compute_render_order(const model::Session& session);

// Plug-in ids "clap:…", "vst3:…" (at least 5 characters) or "au:…" (at least 3).
bool is_hosted_plugin_id(std::string_view id);
// FNV-1a of the stored state text; 0 without state or for a hosted id.
std::uint64_t state_fingerprint(const model::Insert& insert);
// Built-in factory first, then the installed hosts; prepared and returned.
// A hosted plug-in is given `params` (the insert's stored values) and does
// what it asked for meanwhile (a restart its latency needs) before it is
// returned, so its latency is the one its values give. Call it on a thread
// that may prepare plug-ins.
InstancePtr instantiate_plugin(std::string_view plugin_id, std::optional<std::span<const std::uint8_t>> state,
                               float sample_rate, std::uint64_t max_block, std::uint64_t channels,
                               const std::map<std::string, float>* params = nullptr);
PluginSlot make_plugin_slot(MixRenderer& renderer, std::uint64_t track_id, std::uint64_t insert_index,
                            const model::Insert& insert, std::uint64_t channels);
std::vector<PluginSlot> build_clip_fx_slots(std::span<const model::Insert> effects, float sample_rate,
                                            std::uint64_t channels);
std::vector<std::pair<std::string, std::uint64_t>> clip_fx_signature(std::span<const model::Insert> effects);

// details

// Reads a track out of whatever the session's track list holds (the track
// itself or a handle on it), so the renderer stays a const reader.
template <class T>
const auto& part(const T& held) {
    if constexpr (requires { held.id; }) return held;
    else return *held;
}

}  // namespace wavelark::mix
