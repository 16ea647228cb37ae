#pragma once
// The plain description of an Audition session as its document states it.
// Reading never fails on a missing or malformed value: each has a default or
// is optional. Only a wrong root or a missing <session> is an error.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wavelark/qel_sesx/xml.hpp"

namespace wavelark::qel_sesx {

// An optional value in its own allocation: a part that few of a numerous,
// large record have (a clip's stretch, its effects) costs a pointer when
// absent instead of its whole size in every record. Reads as std::optional.
template <class T>
class Apart {
public:
    Apart() = default;
    Apart(std::nullopt_t) {}
    Apart(T value) : p_(std::make_unique<T>(std::move(value))) {}
    Apart(const Apart& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Apart(Apart&&) noexcept = default;
    Apart& operator=(const Apart& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Apart& operator=(Apart&&) noexcept = default;
    Apart& operator=(T value) {
        if (p_)
            *p_ = std::move(value);
        else
            p_ = std::make_unique<T>(std::move(value));
        return *this;
    }
    Apart& operator=(std::nullopt_t) {
        p_.reset();
        return *this;
    }

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return p_ != nullptr; }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    template <class... Args>
    T& emplace(Args&&... args) {
        p_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *p_;
    }
    void reset() { p_.reset(); }

    friend bool operator==(const Apart& a, const Apart& b) { return a.p_ && b.p_ ? *a.p_ == *b.p_ : !a.p_ && !b.p_; }

private:
    std::unique_ptr<T> p_;
};

struct SesxFade {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string type;
    double shape = 0;
    std::string cross_fade_link_type;

    friend bool operator==(const SesxFade&, const SesxFade&) = default;
};

struct SesxClipStretch {
    double ratio = 1.0;
    double pitch_adjustment = 0;
    std::string mode;
    std::string type;

    friend bool operator==(const SesxClipStretch&, const SesxClipStretch&) = default;
};

struct SesxChannelMapping {
    std::int64_t index = 0;
    std::int64_t source = 0;

    friend bool operator==(const SesxChannelMapping&, const SesxChannelMapping&) = default;
};

struct SesxKeyframe {
    std::int64_t sample_offset = 0;
    double value = 0;
    bool hold = false;

    friend bool operator==(const SesxKeyframe&, const SesxKeyframe&) = default;
};

struct SesxParameter {
    std::int64_t index = -1;
    std::optional<std::string> name;
    std::optional<double> value;
    bool enable_splines = false;
    std::vector<SesxKeyframe> keyframes;

    friend bool operator==(const SesxParameter&, const SesxParameter&) = default;
};

struct SesxComponent {
    std::string component_id;
    std::string id;
    std::optional<std::string> name;
    bool powered = true;
    std::optional<std::string> preset_name;
    bool has_preset_chunk = false;
    std::optional<std::string> preset_chunk_data;
    std::vector<SesxParameter> parameters;

    friend bool operator==(const SesxComponent&, const SesxComponent&) = default;
};

struct SesxRackSlot {
    SesxComponent component;
    std::int64_t slot_index = -1;
    bool powered = false;

    friend bool operator==(const SesxRackSlot&, const SesxRackSlot&) = default;
};

struct SesxEffectsRack {
    bool pre_fader = false;
    std::vector<SesxComponent> components;
    std::vector<SesxRackSlot> slots;

    friend bool operator==(const SesxEffectsRack&, const SesxEffectsRack&) = default;
};

struct SesxClip {
    std::int64_t id = -1;
    std::string name;
    std::int64_t file_id = -1;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t source_in = 0;
    std::int64_t source_out = 0;
    bool looped = false;
    bool locked_in_time = false;
    bool offline = false;
    std::optional<double> hue;
    std::int64_t z_order = 0;
    std::int64_t cross_fade_head_clip_id = -1;
    std::int64_t cross_fade_tail_clip_id = -1;
    SesxFade fade_in;
    SesxFade fade_out;
    std::uint64_t take_count = 0;
    std::vector<SesxComponent> components;
    std::vector<SesxChannelMapping> channel_map;
    Apart<SesxClipStretch> stretch;
    Apart<SesxEffectsRack> effects_rack;

    friend bool operator==(const SesxClip&, const SesxClip&) = default;
};

enum class SesxTrackKind : std::uint8_t { Audio, Bus, Master, Video };

struct SesxSend {
    std::int64_t slot_index = -1;
    std::int64_t output_id = -1;
    bool pre_fader = false;
    std::vector<SesxComponent> components;

    friend bool operator==(const SesxSend&, const SesxSend&) = default;
};

struct SesxTrack {
    SesxTrackKind kind = SesxTrackKind::Audio;
    std::int64_t output_id = -1;
    bool output_to_port = false;
    std::int64_t id = -1;
    std::int64_t index = 0;
    std::string name;
    bool visible = true;
    std::optional<double> height;
    std::optional<double> hue;
    bool minimized = false;
    std::string audio_channel_type = "stereo";
    std::int64_t automation_mode = 1;
    bool solo = false;
    bool solo_safe = false;
    bool record_armed = false;
    bool monitoring = false;
    std::int64_t input_id = -1;
    std::vector<SesxComponent> components;
    std::optional<SesxEffectsRack> effects_rack;
    std::vector<SesxSend> sends;
    std::vector<SesxClip> clips;
    std::uint64_t video_clip_count = 0;

    friend bool operator==(const SesxTrack&, const SesxTrack&) = default;
};

struct SesxFile {
    std::int64_t id = -1;
    std::string absolute_path;
    std::string relative_path;
    std::string media_handler;

    // The relative path, or the absolute one when that is empty, after its
    // last "/" or "\". Paths stay text: nothing is resolved or opened.
    std::string file_name() const;

    friend bool operator==(const SesxFile&, const SesxFile&) = default;
};

struct SesxOutputPort {
    std::int64_t id = 0;
    std::string name;

    friend bool operator==(const SesxOutputPort&, const SesxOutputPort&) = default;
};

struct SesxSession {
    std::string version;
    std::string app_version;
    std::string app_build;
    std::optional<double> sample_rate;
    std::optional<double> bit_depth;
    std::optional<std::int64_t> duration;
    std::string audio_channel_type = "stereo";
    std::optional<std::string> name;
    std::vector<SesxTrack> tracks;
    bool metronome_enabled = false;
    std::uint64_t clip_group_count = 0;
    std::vector<std::string> property_keys;
    std::optional<std::string> xmp_metadata;
    std::optional<std::int64_t> cti_position;
    std::optional<double> pan_power;
    bool default_pan_mode_logarithmic = false;
    std::optional<bool> play_overlapping_clips;
    std::optional<double> beats_per_minute;
    std::optional<double> beats_per_bar;
    std::vector<std::string> skipped_elements;
    std::vector<SesxFile> files;
    std::vector<SesxOutputPort> output_ports;

    friend bool operator==(const SesxSession&, const SesxSession&) = default;
};

struct SesxError {
    std::variant<XmlError, std::string> kind;

    // The XML error's text or the format message, nothing added.
    std::string message() const;
    friend bool operator==(const SesxError&, const SesxError&) = default;
};

// The whole file in memory; the tree lives only for the call.
std::expected<SesxSession, SesxError> parse_sesx(std::span<const std::uint8_t> bytes);
std::expected<SesxSession, std::string> read_sesx_session(const XmlElement& root);
SesxTrack read_track(const XmlElement& element, SesxTrackKind kind);
SesxClip read_clip(const XmlElement& element);
SesxFade read_fade(const XmlElement* element);
SesxEffectsRack read_effects_rack(const XmlElement& element);
SesxComponent read_component(const XmlElement& element);

}  // namespace wavelark::qel_sesx
