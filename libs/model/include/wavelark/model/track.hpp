#pragma once
// Tracks and their playlists.
//
// A track owns its playlists (never empty, one of them active), its mixer
// strip and its automation lanes. Kinds that hold clips: Audio, Midi,
// Instrument and Video.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/model/automation.hpp"
#include "wavelark/model/channel_format.hpp"
#include "wavelark/model/clip.hpp"
#include "wavelark/model/mixer.hpp"
#include "wavelark/model/shared.hpp"
#include "wavelark/model/types.hpp"

namespace wavelark::model {

enum class TrackKind : std::uint8_t { Audio, Aux, Master, Midi, Instrument, Vca, Folder, Video };

// "audio", "aux", "master", "midi", "instrument", "vca", "folder", "video".
std::string_view short_name(TrackKind kind);
// "Audio Track", "Aux Input", "Master Fader", ...
std::string_view display_name(TrackKind kind);
// The base name of a new track: "Audio", "Aux", "Master", "MIDI", "Inst", ...
std::string_view default_name(TrackKind kind);
// A short name (after ASCII lower-casing) or a display name ignoring ASCII case.
std::optional<TrackKind> parse_track_kind(std::string_view text);
bool holds_clips(TrackKind kind);
// Whether a track of the kind plays clips of this content: audio clips on
// Audio tracks, MIDI clips on Midi and Instrument tracks, video clips on
// Video tracks. On any other kind the clip would sit there silent.
bool plays_content(TrackKind kind, const ClipContent& content);

enum class TrackHeight : std::uint8_t { Micro, Mini, Small, Medium, Large, Jumbo, Extreme, Fit };

// "micro" .. "extreme" ignoring ASCII case; Fit has no text form.
std::optional<TrackHeight> parse_track_height(std::string_view text);

// The colours given to new tracks in turn; master tracks are always grey.
inline constexpr std::array<Rgb, 16> TRACK_PALETTE = {{
    {0x56, 0x84, 0xD6}, {0x5E, 0xAA, 0xD6}, {0x50, 0xBE, 0xA8}, {0x68, 0xBA, 0x62},
    {0xA8, 0xC4, 0x4C}, {0xDE, 0xC4, 0x48}, {0xE6, 0x98, 0x3E}, {0xDE, 0x68, 0x48},
    {0xD6, 0x52, 0x6E}, {0xC4, 0x56, 0xA8}, {0x96, 0x62, 0xCE}, {0x6E, 0x68, 0xD6},
    {0x82, 0x96, 0xAA}, {0xB2, 0x8C, 0x6E}, {0x78, 0xAA, 0x8C}, {0xBE, 0x78, 0x96},
}};
inline constexpr Rgb MASTER_COLOR = {0x8C, 0x8C, 0x8C};

struct Playlist {
    std::string name;
    // Sorted by start, then id, both ascending. Shared by copies of the
    // playlist until one of them takes it for change.
    SharedVector<Clip> clips;

    // Stable sort by (start, id).
    void sort_clips();
    friend bool operator==(const Playlist&, const Playlist&) = default;
};

struct Track {
    std::uint64_t id = 0;
    std::string name;
    TrackKind kind = TrackKind::Audio;
    ChannelFormat format{};
    Rgb color{};
    TrackHeight height = TrackHeight::Medium;
    std::vector<Playlist> playlists;
    std::uint64_t active_playlist = 0;
    Mixer mixer;
    SharedVector<AutomationLane> automation;
    std::string view;
    bool hidden = false;
    bool inactive = false;
    bool frozen = false;
    std::string comments;
    std::optional<std::uint64_t> folder;
    bool folder_open = true;
    std::optional<Insert> instrument;
    bool ticks_timebase = false;
    std::optional<std::string> elastic;
    bool pinned = false;

    // A track with one playlist named like the track, the kind's view and
    // timebase, a strip for the format; a MIDI track is always mono.
    static Track make(std::uint64_t id, std::string name, TrackKind kind, ChannelFormat format,
                      Rgb color);

    // The active playlist, or null when `active_playlist` is out of range.
    const Playlist* active() const;
    Playlist* active();

    // The first lane for the parameter, or null.
    const AutomationLane* automation_lane(const AutoParam& param) const;
    // The first lane for the parameter; appends an empty enabled lane when none.
    AutomationLane& automation_lane_mut(const AutoParam& param);
    // The lane of the parameter the track hears: its first lane for it when
    // the automation mode plays that lane (mode_plays) and it has points;
    // null otherwise, and then the control's static value plays.
    // Realtime-safe.
    const AutomationLane* played_lane(const AutoParam& param) const;

    friend bool operator==(const Track&, const Track&) = default;
};

}  // namespace wavelark::model
