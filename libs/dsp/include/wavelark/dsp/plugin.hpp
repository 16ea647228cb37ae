#pragma once
// The processor interface. Every plug-in the mixer runs, built-in or hosted,
// stands behind PluginInstance, so the engine creates, prepares, feeds and
// queries them alike by plug-in id. Plug-ins and their parameters are
// described by PluginInfo and ParamInfo; a parameter is addressed everywhere
// by its id text and its values travel in the parameter's own unit (never
// normalised to 0..1), having passed ParamInfo::clamp.
//
// Threads: one thread at a time uses an instance. process, set_param, param,
// the note operations, latency, tail and gain_reduction_db run on the audio
// thread and never allocate, lock or log; prepare does all allocation.
// PluginInfo and ParamInfo are immutable and may be read from any thread.
//
// Descriptors hold views (string_view, span) on storage that lives as long as
// the program: the built-in catalogue is static data, and a host keeps the
// texts of the descriptors it builds for the life of the process.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "wavelark/base/result.hpp"

namespace wavelark::dsp {

enum class PluginCategory : std::uint8_t {
    Eq = 0,
    Dynamics = 1,
    PitchShift = 2,
    Reverb = 3,
    Delay = 4,
    Modulation = 5,
    Harmonic = 6,
    Dither = 7,
    Instrument = 8,
    Restoration = 9,
    Other = 10,
};

// Stored in ParamInfo::unit; decides how a value prints and whether it is
// stepped (Toggle and Choice hold whole numbers only).
enum class ParamKind : std::uint8_t {
    None = 0,
    Db = 1,
    Hz = 2,
    Ms = 3,
    Percent = 4,
    Ratio = 5,
    Semitones = 6,
    Cents = 7,
    Seconds = 8,
    Toggle = 9,
    Choice = 10,
};

// Log parameters are drawn on a logarithmic scale when min > 0.
enum class ParamTaper : std::uint8_t { Linear = 0, Log = 1 };

std::string_view category_text(PluginCategory category);
std::string_view kind_text(ParamKind kind);
std::string_view taper_text(ParamTaper taper);

constexpr bool is_stepped(ParamKind kind) { return kind == ParamKind::Toggle || kind == ParamKind::Choice; }

// One parameter. Invariant: min <= max, both finite, default_value in range
// (the catalogue holds it by construction; hosts drop parameters that break it).
struct ParamInfo {
    std::string_view id;
    std::string_view name;
    float min = 0.0f;
    float max = 0.0f;
    float default_value = 0.0f;  // "default" in the JSON form
    ParamKind unit = ParamKind::None;
    ParamTaper taper = ParamTaper::Linear;
    std::span<const std::string_view> choices;  // labels of a Choice, by value
    // Where a new instance of the plug-in has the parameter, when that is not
    // its declared default (a hosted plug-in's controller may say otherwise);
    // NaN: at the default. A new insert stores this value.
    float initial_value = std::numeric_limits<float>::quiet_NaN();

    float initial() const { return initial_value == initial_value ? initial_value : default_value; }
    // The value made valid: NaN becomes the default, then clamped to
    // [min, max]; stepped kinds are rounded half away from zero and clamped again.
    float clamp(float value) const;
    // The text shown for a value (clamped first), e.g. "-inf dB", "1.00 kHz".
    std::string format_value(float value) const;
};

struct PluginInfo {
    std::string_view id;
    std::string_view name;
    std::string_view short_name;  // at most 8 characters
    std::span<const ParamInfo> params;
    PluginCategory category = PluginCategory::Other;
    bool is_instrument = false;

    // The first parameter with this id, or null.
    const ParamInfo* param(std::string_view param_id) const;
};

// JSON forms for the control interface; keys come out in byte order.
nlohmann::json param_info_json(const ParamInfo& info);
nlohmann::json plugin_info_json(const PluginInfo& info);  // keys category, id, instrument, name, params

// Shortest decimal text that reads back as the same 32-bit float, without an
// exponent or a trailing point or zero ("50", "12.5", "0.1").
std::string shortest_f32_text(float value);

// The shared, read-only sample handed to a sampler: a view (one span per
// channel) onto audio that `owner` keeps alive, so the engine hands a sampler
// the session's decoded audio without copying it. The engine keeps its own
// share, so dropping one here never frees on the audio thread.
class SampleSource {
public:
    SampleSource() = default;
    SampleSource(std::vector<std::span<const float>> channels, std::uint32_t sample_rate,
                 std::shared_ptr<const void> owner)
        : channels_(std::move(channels)), rate_(sample_rate), owner_(std::move(owner)) {}
    // Owns a copy of its samples.
    SampleSource(std::vector<std::vector<float>> channels, std::uint32_t sample_rate);

    float sample_rate() const { return static_cast<float>(rate_); }
    std::size_t channels() const { return channels_.size(); }
    // That channel's samples, or none when the index is not below channels().
    std::optional<std::span<const float>> channel(std::size_t index) const;
    // Length of the shortest channel; 0 with no channels.
    std::size_t frames() const;
    // What keeps the samples alive.
    const std::shared_ptr<const void>& owner() const { return owner_; }

private:
    std::vector<std::span<const float>> channels_;
    std::uint32_t rate_ = 0;
    std::shared_ptr<const void> owner_;
};

// One thing the user did to a parameter in a plug-in's own editor: set a
// value, or begin or end a gesture (a drag of one control, which the
// plug-in announces so a host can make its values one undo step).
struct ParamChange {
    enum class Kind : std::uint8_t { Value, GestureBegin, GestureEnd };
    std::string param_id;
    float value = 0.0f;  // Value only
    Kind kind = Kind::Value;
    friend bool operator==(const ParamChange&, const ParamChange&) = default;
};

// Interface-thread handle on a hosted plug-in's own editor window. Dropping
// the link leaves the editor as it is; it is destroyed with the plug-in.
class PluginEditorLink {
public:
    virtual ~PluginEditorLink() = default;
    virtual base::Result<void> open() = 0;
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // Values the user set in the editor since the last call, one per parameter.
    virtual std::vector<std::pair<std::string, float>> take_param_edits() = 0;
    // The same with the gestures around them, in the order they came: the
    // values of one parameter between two of its gestures are one entry.
    // Without gestures of its own a link gives its edits.
    virtual std::vector<ParamChange> take_param_changes() {
        std::vector<ParamChange> out;
        for (auto& [id, value] : take_param_edits()) out.push_back({std::move(id), value, ParamChange::Kind::Value});
        return out;
    }
    virtual void set_param(std::string_view param_id, float value) = 0;
};

// Interface-thread access to a hosted plug-in's own texts for its values
// ("-6.0 dB"), which its descriptor cannot carry. Dropping it is harmless;
// once the plug-in is gone it knows none.
class PluginValueTexts {
public:
    virtual ~PluginValueTexts() = default;
    // The plug-in's text for the value, or none.
    virtual std::optional<std::string> text(std::string_view param_id, float value) = 0;
};

// Interface-thread handle on a hosted plug-in's word that it changed its own
// state beyond its parameters (a pattern edited in its editor, a file it
// loaded): no record of the session says so until the state is asked for.
// A watch starts from nothing said; it may outlive the plug-in harmlessly.
class PluginStateWatch {
public:
    virtual ~PluginStateWatch() = default;
    // Whether the plug-in said so since the watch was made or last asked.
    virtual bool take_changed() = 0;
};

// A list of channels, each processed in place.
using ChannelBuffers = std::vector<std::vector<float>>;

// Where the next block lies in musical time: the session's tempo and meter
// at the block's start. Without `known` a plug-in is told nothing of them.
struct BlockTransport {
    bool known = false;
    bool playing = false;
    double tempo = 120.0;          // quarter notes per minute
    std::uint32_t numerator = 4;   // the meter
    std::uint32_t denominator = 4;
    std::int64_t position = 0;     // the block's start on the timeline, in samples
    double quarters = 0.0;         // the same in quarter notes from the timeline's start
    double bar_quarters = 0.0;     // the start of its bar, the same way
};

// The operation table, in its fixed order. The defaults are those every
// built-in shares; each processor replaces what it needs.
class PluginInstance {
public:
    virtual ~PluginInstance() = default;

    virtual const PluginInfo& info() const = 0;
    // May allocate; may be called again at any time and rebuilds the state.
    virtual void prepare(float sample_rate, std::uint32_t max_block, std::uint32_t channels) = 0;
    virtual void reset() {}
    // False (nothing changes) when the id is not one of the plug-in's.
    virtual bool set_param(std::string_view param_id, float value) = 0;
    virtual std::optional<float> param(std::string_view param_id) const = 0;
    // Realtime-safe: processes min(buffers, prepared channels) buffers over
    // min(frames, their lengths) samples and leaves the rest untouched.
    virtual void process(std::span<std::vector<float>> buffers, std::size_t frames) = 0;
    virtual std::uint32_t latency() const { return 0; }
    virtual std::uint32_t tail() const { return 0; }
    // Channels of the main ports as the last prepare found them (the larger of
    // input and output); 0 when the processor takes whatever it is given.
    // A host runs one instance per track channel where this is fewer.
    virtual std::uint32_t main_channels() const { return 0; }
    virtual float gain_reduction_db() const { return 0.0f; }
    virtual void note_on(std::uint64_t /*offset*/, std::uint8_t /*key*/, std::uint8_t /*velocity*/) {}
    virtual void note_off(std::uint64_t /*offset*/, std::uint8_t /*key*/) {}
    virtual void all_notes_off() {}
    virtual void set_sample(std::shared_ptr<const SampleSource> /*sample*/) {}
    virtual std::optional<std::vector<std::uint8_t>> save_state() const { return std::nullopt; }
    virtual bool load_state(std::span<const std::uint8_t> /*bytes*/) { return false; }
    virtual base::Result<void> open_editor() { return base::fail(std::string("no editor")); }
    virtual void close_editor() {}
    virtual std::unique_ptr<PluginEditorLink> editor_link() { return nullptr; }
    // For the interface thread: the plug-in's texts for values (none: it has none).
    virtual std::shared_ptr<PluginValueTexts> value_texts() { return nullptr; }
    // For the interface thread: the plug-in's word of its own state changing
    // (none: it never gives one). What it said while it was made and given
    // its stored state is the host's doing and does not count.
    virtual std::shared_ptr<PluginStateWatch> state_watch() { return nullptr; }

    // The musical time of the blocks that follow (realtime-safe).
    virtual void set_transport(const BlockTransport& /*transport*/) {}
    // What the plug-in asked of its host outside a block: values set since
    // the last block go to it and its own editor's edits come back (a
    // parameter flush), and a latency it reports anew is read. Called by the
    // thread that owns the instance while no block runs: the audio thread
    // while the transport is stopped, a renderer before a plug-in's first
    // block. Realtime-safe.
    virtual void service() {}
    // The same while the transport is stopped and no block may follow for
    // long: what reaches a plug-in only in a block goes in a short block of
    // silence, its sound dropped, and the latency is read after it. Called by
    // the audio thread. Realtime-safe.
    virtual void service_stopped() { service(); }
    // The plug-in asked to be deactivated and activated again (a CLAP
    // plug-in's latency changes only so). `restart` does it and reads the
    // latency anew; only a thread that may prepare the instance calls it,
    // never while another uses the instance.
    virtual bool wants_restart() const { return false; }
    virtual void restart() {}
};

}  // namespace wavelark::dsp
