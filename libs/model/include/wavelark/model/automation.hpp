#pragma once
// Automation lanes: a breakpoint curve of points at sample positions for one
// parameter of a track's strip.
//
// AutomationLane::value_at is realtime-safe: the mixing engine calls it for
// several lanes of every track on every block, so it only binary-searches the
// sorted points and neither allocates nor locks. Every other operation runs on
// the interface thread, on the copy of the session a command is building.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wavelark::model {

struct AutomationPoint {
    std::int64_t at = 0;  // sample position on the session timeline
    float value = 0;      // in the parameter's own unit

    friend bool operator==(const AutomationPoint&, const AutomationPoint&) = default;
};

struct AutoParam {
    struct Volume {
        friend bool operator==(const Volume&, const Volume&) = default;
    };
    struct Pan {
        std::uint8_t index = 0;  // the strip's pan entry: 0 left or mono, 1 right
        friend bool operator==(const Pan&, const Pan&) = default;
    };
    struct Mute {
        friend bool operator==(const Mute&, const Mute&) = default;
    };
    struct SendLevel {
        std::uint8_t slot = 0;
        friend bool operator==(const SendLevel&, const SendLevel&) = default;
    };
    struct SendPan {
        std::uint8_t slot = 0;
        friend bool operator==(const SendPan&, const SendPan&) = default;
    };
    struct SendMute {
        std::uint8_t slot = 0;
        friend bool operator==(const SendMute&, const SendMute&) = default;
    };
    struct Plugin {
        std::uint8_t slot = 0;  // insert slot
        std::string param;      // the plug-in's parameter id
        friend bool operator==(const Plugin&, const Plugin&) = default;
    };

    std::variant<Volume, Pan, Mute, SendLevel, SendPan, SendMute, Plugin> value;

    static AutoParam volume() { return {Volume{}}; }
    static AutoParam pan(std::uint8_t index) { return {Pan{index}}; }
    static AutoParam mute() { return {Mute{}}; }
    static AutoParam send_level(std::uint8_t slot) { return {SendLevel{slot}}; }
    static AutoParam send_pan(std::uint8_t slot) { return {SendPan{slot}}; }
    static AutoParam send_mute(std::uint8_t slot) { return {SendMute{slot}}; }
    static AutoParam plugin(std::uint8_t slot, std::string param) { return {Plugin{slot, std::move(param)}}; }
    // The trim lane's parameter: a relative volume trim in dB, kept as the
    // plug-in parameter "trim" of slot 255, which no insert has.
    static AutoParam trim() { return plugin(255, "trim"); }
    bool is_trim() const;

    // Mute and SendMute hold their value until the next point.
    bool is_stepped() const;
    // The range set_point clamps to.
    float min_value() const;
    float max_value() const;

    // A label: "volume", "pan 2", "send C level", "insert A gain".
    std::string key() const;
    // A parameter named in a command argument: "vol", "pan2", "send_b_level",
    // "plugin:a:gain". Does not read key() back.
    static std::optional<AutoParam> parse(std::string_view text);

    friend bool operator==(const AutoParam&, const AutoParam&) = default;
};

// A slot index: one letter (a = 0) or digit, or decimal digits up to 255.
std::optional<std::uint8_t> parse_slot_index(std::string_view text);

enum class AutomationMode : std::uint8_t { Off, Read, Touch, Latch, TouchLatch, Write, Trim };

// The kinds of lane a track's automation mode rules on, one column each of
// the table of modes. Send is a send's level, pan and mute; Trim is the trim
// lane (AutoParam::trim), every other Plugin lane is Plugin.
enum class LaneKind : std::uint8_t { Volume, Pan, Mute, Send, Plugin, Trim };
LaneKind lane_kind(const AutoParam& param);

// Whether a track in `mode` hears its lanes of a kind: the volume lane in
// every mode but Off and Write (Write records the fader over it), the trim
// lane in every mode, every other lane in every mode but Off. The renderer
// and every command that moves gain into or out of a lane ask here.
// Realtime-safe.
bool mode_plays(AutomationMode mode, LaneKind kind);
inline bool mode_plays(AutomationMode mode, const AutoParam& param) { return mode_plays(mode, lane_kind(param)); }

// "off", "read", "touch", "latch", "touch/latch", "write", "trim".
std::string_view display_name(AutomationMode mode);
// The variant name: "Off", ..., "TouchLatch", ...
std::string_view variant_name(AutomationMode mode);
std::optional<AutomationMode> parse_automation_mode(std::string_view text);

struct AutomationLane {
    AutoParam param;
    std::vector<AutomationPoint> points;  // ascending positions, each at most once
    bool enabled = true;

    // The curve's value at a position; `fallback` when there are no points.
    // Realtime-safe.
    float value_at(std::int64_t position, float fallback) const;

    // value_at for each of the ascending positions, in one walk over the
    // points; `out` is replaced.
    void values_at(std::span<const std::int64_t> positions, float fallback, std::vector<float>& out) const;
    // The value as set_point stores it.
    float clamped(float value) const;
    // Puts one point, clamped to the parameter's range (NaN becomes 0).
    void set_point(std::int64_t position, float value);
    // set_point for a position after the last point: appended without a search.
    void append_point(std::int64_t position, float value);
    // A flat stretch at `value` from start to end (both included) with guard
    // points one sample outside that keep the old curve at the edges.
    void write_range(std::int64_t start, std::int64_t end, float value, float fallback);
    // Removes points with start <= at < end; returns how many.
    std::uint64_t remove_range(std::int64_t start, std::int64_t end);
    // Moves every point at or after `position` by `offset` (not below 0); of
    // points that then share a position the earlier one stays.
    void shift_from(std::int64_t position, std::int64_t offset);
    // Removes inner points within `tolerance` of the line between their
    // neighbours; returns how many.
    std::uint64_t thin(float tolerance);

    friend bool operator==(const AutomationLane&, const AutomationLane&) = default;
};

}  // namespace wavelark::model
