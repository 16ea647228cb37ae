/*
 * Translates track kinds and heights to and from text, decides which kinds carry which clip
 * content, builds new tracks and finds their playlists and automation lanes. The name lookups
 * index constant tables by the enumerator's numeric value, and parsing casts the table index back,
 * so both directions depend on the tables' order. Clips and automation lanes are searched through
 * read access, and mut() is called only once a change is certain, because it may copy a shared
 * list.
 */
#include "wavelark/model/track.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "wavelark/base/text.hpp"

namespace wavelark::model {

namespace {

struct KindRow {
    std::string_view short_name;
    std::string_view display_name;
    std::string_view default_name;
};

// Rows stand in the order of the TrackKind enumerators. The accessors below index without a range
// check, so a new kind needs its row at the same position.
constexpr std::array<KindRow, 8> kind_rows = {{
    {"audio", "Audio Track", "Audio"},
    {"aux", "Aux Input", "Aux"},
    {"master", "Master Fader", "Master"},
    {"midi", "MIDI Track", "MIDI"},
    {"instrument", "Instrument Track", "Inst"},
    {"vca", "VCA Master", "VCA"},
    {"folder", "Routing Folder Track", "Folder"},
    {"video", "Video Track", "Video"},
}};

constexpr std::array<std::string_view, 7> height_names = {"micro", "mini",  "small",  "medium",
                                                          "large", "jumbo", "extreme"};

}  // namespace

std::string_view short_name(TrackKind kind) { return kind_rows[static_cast<std::size_t>(kind)].short_name; }
std::string_view display_name(TrackKind kind) { return kind_rows[static_cast<std::size_t>(kind)].display_name; }
std::string_view default_name(TrackKind kind) { return kind_rows[static_cast<std::size_t>(kind)].default_name; }

// Matches the short or display name in any ASCII case: "midi" and "MIDI TRACK" both give row 3.
// Default names are not compared, so "Inst" yields nullopt.
std::optional<TrackKind> parse_track_kind(std::string_view text) {
    const std::string low = base::ascii_lower(text);
    for (std::size_t i = 0; i < kind_rows.size(); ++i) {
        if (low == kind_rows[i].short_name || base::eq_ignore_ascii_case(text, kind_rows[i].display_name))
            return static_cast<TrackKind>(i);
    }
    return std::nullopt;
}

bool holds_clips(TrackKind kind) {
    return kind == TrackKind::Audio || kind == TrackKind::Midi || kind == TrackKind::Instrument ||
           kind == TrackKind::Video;
}

bool plays_content(TrackKind kind, const ClipContent& content) {
    if (std::holds_alternative<AudioContent>(content)) return kind == TrackKind::Audio;
    if (std::holds_alternative<MidiContent>(content)) return kind == TrackKind::Midi || kind == TrackKind::Instrument;
    // Reached for whichever content is neither audio nor MIDI; a further content alternative would
    // land here too.
    return kind == TrackKind::Video;
}

std::optional<TrackHeight> parse_track_height(std::string_view text) {
    for (std::size_t i = 0; i < height_names.size(); ++i)
        if (base::eq_ignore_ascii_case(text, height_names[i])) return static_cast<TrackHeight>(i);
    return std::nullopt;
}

void Playlist::sort_clips() {
    auto before = [](const Clip& a, const Clip& b) {
        // Clips with equal starts are ordered by id, so the result does not depend on insertion
        // order.
        if (a.start != b.start) return a.start < b.start;
        return a.id < b.id;
    };
    // A sorted list is left alone, so that a shared one is not copied.
    if (std::is_sorted(clips.begin(), clips.end(), before)) return;
    auto& list = clips.mut();
    std::stable_sort(list.begin(), list.end(), before);
}

Track Track::make(std::uint64_t id, std::string name, TrackKind kind, ChannelFormat format,
                  Rgb color) {
    Track t;
    t.id = id;
    t.kind = kind;
    // MIDI tracks are mono whatever format the caller asks for. The mixer below is made from
    // t.format, so this has to come first.
    t.format = kind == TrackKind::Midi ? ChannelFormat::mono() : format;
    t.color = color;
    // The name is copied here and moved into the track on the next line; in the other order the
    // playlist would get a moved-from string.
    t.playlists.push_back(Playlist{name, {}});
    t.name = std::move(name);
    t.mixer = Mixer::make(t.format);
    switch (kind) {
        case TrackKind::Audio:
        case TrackKind::Video: t.view = "waveform"; break;
        case TrackKind::Midi:
        case TrackKind::Instrument: t.view = "notes"; break;
        default: t.view = "volume"; break;
    }
    t.ticks_timebase = kind == TrackKind::Midi || kind == TrackKind::Instrument;
    return t;
}

// Null when the index is past the end, which includes a track with no playlists.
const Playlist* Track::active() const {
    return active_playlist < playlists.size() ? &playlists[active_playlist] : nullptr;
}

Playlist* Track::active() {
    return active_playlist < playlists.size() ? &playlists[active_playlist] : nullptr;
}

const AutomationLane* Track::automation_lane(const AutoParam& param) const {
    for (const auto& lane : automation)
        if (lane.param == param) return &lane;
    return nullptr;
}

// A lane without points counts as no lane, just like one that the automation mode silences.
const AutomationLane* Track::played_lane(const AutoParam& param) const {
    if (!mode_plays(mixer.automation_mode, param)) return nullptr;
    const AutomationLane* lane = automation_lane(param);
    return lane && !lane->points.empty() ? lane : nullptr;
}

// Finds or creates the lane. A created one is enabled but empty, so played_lane still returns null
// for it until it gets a point.
AutomationLane& Track::automation_lane_mut(const AutoParam& param) {
    const auto& lanes = std::as_const(automation);
    for (std::size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].param == param) return automation.mut()[i];
    AutomationLane lane;
    lane.param = param;
    lane.enabled = true;
    return automation.emplace_back(std::move(lane));
}

}  // namespace wavelark::model
