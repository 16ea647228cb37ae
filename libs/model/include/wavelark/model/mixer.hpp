#pragma once
// A track's channel strip, its insert and send slots, routing targets, busses
// and hardware output paths. These are plain values inside the immutable
// session snapshot: commands change them on a copy, the mixing engine reads
// them every block. The gain lookups (volume_gain, trim_gain, level_gain) are
// realtime-safe: no allocation, no lock.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wavelark/base/numeric.hpp"
#include "wavelark/model/automation.hpp"
#include "wavelark/model/channel_format.hpp"
#include "wavelark/model/state_text.hpp"

namespace wavelark::model {

inline constexpr std::size_t mixer_slot_count = 10;  // insert and send slots per strip

inline constexpr float volume_min_db = base::silence_db;
inline constexpr float volume_max_db = 12.0f;
inline constexpr float trim_max_db = 24.0f;

// A position on the surround panner.
struct SurroundPan {
    float x = 0;           // left (-1) to right (+1)
    float y = 1;           // back (-1) to front (+1)
    float z = 0;           // height, 0..1
    float divergence = 0;  // spread, 0..1; 0 is a point source
    float center = 100;    // centre amount, 0..100
    float lfe_db = volume_min_db;  // level to the LFE channel

    // Non-finite fields take their defaults, then each is clamped to its range.
    void sanitize();

    friend bool operator==(const SurroundPan&, const SurroundPan&) = default;
};

// A routing target.
struct Route {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Main {
        friend bool operator==(const Main&, const Main&) = default;
    };
    struct Bus {
        std::uint64_t id = 0;  // a bus of the session's bus list
        friend bool operator==(const Bus&, const Bus&) = default;
    };
    struct Hardware {
        std::string name;  // a hardware input or output path
        friend bool operator==(const Hardware&, const Hardware&) = default;
    };

    std::variant<None, Main, Bus, Hardware> value;

    static Route none() { return {None{}}; }
    static Route main() { return {Main{}}; }
    static Route bus(std::uint64_t id) { return {Bus{id}}; }
    static Route hardware(std::string name) { return {Hardware{std::move(name)}}; }

    friend bool operator==(const Route&, const Route&) = default;
};

// One plug-in in a slot (also a track's instrument and a clip effect).
struct Insert {
    std::string plugin;                   // built-in id, "clap:{id}" or "vst3:{32 hex digits}"
    std::map<std::string, float> params;  // finite values only, keys in byte order
    bool bypass = false;
    bool active = true;
    std::string preset;
    StateText state;  // base64 text of the plug-in's saved state, or none
    std::optional<std::uint64_t> sample;
    // A hosted plug-in's name where it was inserted ("ZamTube"), to name it
    // where it cannot be had; none in older files.
    std::optional<std::string> plugin_name;

    // A new insert: no parameters, active, not bypassed, preset "<factory default>".
    static Insert make(std::string_view plugin);
    // Empty bytes leave the insert without state.
    void set_state_bytes(std::span<const std::uint8_t> bytes);
    // Processed only while active and not bypassed.
    bool is_processing() const { return active && !bypass; }

    friend bool operator==(const Insert&, const Insert&) = default;
};

inline constexpr std::string_view factory_default_preset = "<factory default>";

struct SendSlot {
    Route target;
    float level_db = 0;
    float pan = 0;
    bool mute = false;
    bool pre_fader = false;
    bool follow_main_pan = true;
    std::optional<SurroundPan> surround;
    // 0 constant power, other values linear balance; absent: no pan on a stereo signal.
    std::optional<std::uint8_t> balance_law;

    // A post-fader send at 0 dB, centred, to the given target.
    static SendSlot make(Route target);
    // Linear gain of level_db; -144 dB or less is 0. Realtime-safe.
    float level_gain() const;

    friend bool operator==(const SendSlot&, const SendSlot&) = default;
};

struct Bus {
    std::uint64_t id = 0;
    std::string name;
    ChannelFormat format;

    friend bool operator==(const Bus&, const Bus&) = default;
};

// A named group of consecutive hardware output channels.
struct OutputPath {
    std::string name;
    std::uint16_t first_channel = 0;
    ChannelFormat format;

    friend bool operator==(const OutputPath&, const OutputPath&) = default;
};

struct Mixer {
    float volume_db = 0;
    std::vector<float> pan;  // one entry per input channel of a mono or stereo strip
    bool mute = false;
    bool solo = false;
    bool solo_safe = false;
    bool record_arm = false;
    bool input_monitor = false;
    bool phase_invert = false;
    Route input = Route::none();
    Route output = Route::main();
    std::vector<std::optional<Insert>> inserts;
    std::vector<std::optional<SendSlot>> sends;
    AutomationMode automation_mode = AutomationMode::Read;
    float trim_db = 0;
    std::optional<std::uint64_t> vca;
    std::optional<SurroundPan> surround;

    // The default strip of a track of that format: pan [0] for mono, [-1, 1]
    // for stereo, none otherwise; ten empty insert and send slots.
    static Mixer make(ChannelFormat format);
    // Brings every field back into range after a load or import.
    void sanitize();

    // Linear gains of volume_db and trim_db; -144 dB or less is 0. Realtime-safe.
    float volume_gain() const;
    float trim_gain() const;

    friend bool operator==(const Mixer&, const Mixer&) = default;
};

}  // namespace wavelark::model
