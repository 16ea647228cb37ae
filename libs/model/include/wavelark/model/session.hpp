#pragma once
// The session record: the whole state of one open document.
//
// The engine shares a session as an immutable snapshot and copies it before
// every change; undo keeps whole snapshots. The edit state lives inside the
// session, so undo restores selection and view together with the content.
// A copy shares the large parts (each track with its clips and lanes, the
// sources, markers, MIDI originals, the edit state's flags and values, the
// decoded audio) until one side takes a part for change (shared.hpp): read
// through const, take for change through the named calls (`track_mut`,
// `tracks.mut(i)`, `sources.mut()`, ...).
// Equality compares every field, runtime members included (but the spent
// counter's search mark); floating values compare numerically, so a NaN is
// never equal, not even to itself. A part shared by both sides is equal
// without a walk (unless it holds a NaN).
//
// Ids of tracks, clips, sources, videos, busses, markers and groups all come
// from the one counter `next_id` through `alloc_id` (clip-group marks too),
// from 1 to `largest_valid_id`; no new id is one in use.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/model/channel_format.hpp"
#include "wavelark/model/clip.hpp"
#include "wavelark/model/grid.hpp"
#include "wavelark/model/mixer.hpp"
#include "wavelark/model/sequence.hpp"
#include "wavelark/model/shared.hpp"
#include "wavelark/model/tempo.hpp"
#include "wavelark/model/time_format.hpp"
#include "wavelark/model/track.hpp"
#include "wavelark/model/types.hpp"

namespace wavelark::model {

enum class EditMode : std::uint8_t { Shuffle, Slip, Spot, Grid, GridRelative };
enum class Tool : std::uint8_t { Zoom, Trim, Selector, Grabber, Scrubber, Pencil, Smart };
enum class BitDepthSetting : std::uint8_t { Int16, Int24, Float32 };
enum class MarkerKind : std::uint8_t { Marker, Selection, None };

// "shuffle", "slip", "spot", "grid"/"absolute_grid",
// "rel_grid"/"relative_grid"/"grid_relative", ASCII case folded.
std::optional<EditMode> parse_edit_mode(std::string_view text);
// "zoom", "trim", "selector", "grabber", "scrubber", "pencil", "smart".
std::optional<Tool> parse_tool(std::string_view text);

// Start and end as given; nothing here orders them.
struct Range {
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

struct ZoomState {
    double samples_per_px = 1024.0;
    std::int64_t scroll = 0;
    float waveform_zoom = 1.0f;
    std::array<double, 5> presets = {64.0, 256.0, 1024.0, 4096.0, 16384.0};
    friend bool operator==(const ZoomState&, const ZoomState&) = default;
};

struct EditState {
    Tool tool = Tool::Smart;
    EditMode edit_mode = EditMode::Slip;
    Range selection;
    std::vector<std::uint64_t> selected_tracks;
    std::vector<std::uint64_t> selected_clips;
    std::vector<std::uint64_t> selected_sources;
    std::int64_t playhead = 0;
    GridValue grid = default_grid();
    GridValue nudge = default_nudge();
    bool grid_lines = true;
    TimeFormat main_counter = TimeFormat::MinSecs;
    std::optional<TimeFormat> sub_counter = TimeFormat::Samples;
    ZoomState zoom;
    std::vector<std::string> rulers = {"bars_beats", "min_secs", "tempo", "meter", "markers"};
    bool link_timeline_edit = true;
    bool link_track_edit = false;
    bool insertion_follows_playback = false;
    bool loop_playback = false;
    bool pre_post_roll = false;
    std::int64_t pre_roll = 96000;
    std::int64_t post_roll = 96000;
    bool tab_to_transient = false;
    bool automation_follows_edit = true;
    bool markers_follow_edit = false;
    bool layered_editing = false;
    bool mirrored_midi = false;
    bool click = false;
    bool countoff = false;
    std::uint32_t countoff_bars = 2;
    bool midi_merge = false;
    std::string record_mode = "normal";
    bool loop_record = false;
    bool didoduvuzo = false;
    std::string scrolling = "page";
    std::string solo_mode = "sip";
    bool pre_fader_metering = false;
    bool delay_compensation = true;
    std::string keyboard_focus = "commands";
    Range timeline_selection;
    // Present means on; text settings are stored as "key=value".
    SharedSet<std::string> flags = {"view.clip.name", "view.clip.gain_line", "waveform.peak",
                                   "view.clip.overlap_shadows", "view.marker.ruler_lines"};
    SharedMap<std::string, double> values;

    bool has_flag(std::string_view key) const;

    // `Note` Sixteenth, not dotted, not triplet; and `Seconds` 1.0.
    static GridValue default_grid();
    static GridValue default_nudge();

    friend bool operator==(const EditState&, const EditState&) = default;
};

struct MemoryLocation {
    std::uint64_t id = 0;
    std::uint32_t number = 0;
    std::string name;
    MarkerKind kind = MarkerKind::Marker;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string comments;
    std::optional<Rgb> color;
    // Marker ruler 1..5 as made by `add_marker`; a loaded value is kept as read.
    std::uint8_t ruler = 1;
    std::optional<std::uint64_t> track;
    friend bool operator==(const MemoryLocation&, const MemoryLocation&) = default;
};

struct Group {
    std::uint64_t id = 0;
    std::string name;
    char32_t letter = U'a';
    std::vector<std::uint64_t> members;
    bool edit = false;
    bool mix = false;
    bool active = false;
    Rgb color{};
    std::vector<std::string> attributes;
    friend bool operator==(const Group&, const Group&) = default;
};

// The per-clip settings kept in the edit state's values and flags.
struct ClipSettings {
    std::vector<std::pair<std::string, double>> effects;
    bool bypass = false;
    std::optional<double> bpm;
    std::optional<double> pitch;
    friend bool operator==(const ClipSettings&, const ClipSettings&) = default;
};

// A key change: position in samples and the key's name ("C major").
using KeySignature = std::pair<std::int64_t, std::string>;

// The failure of reading a session document.
struct SessionLoadError {
    enum class Kind : std::uint8_t { NotSession, TooNew };
    Kind kind = Kind::NotSession;
    std::string detail;        // NotSession: the reason
    std::uint32_t version = 0; // TooNew: the document's version

    static SessionLoadError not_session(std::string detail);
    static SessionLoadError too_new(std::uint32_t version);
    // "not a Tovrin Audio session: {}" or
    // "session file version {} is newer than this Tovrin Audio supports".
    std::string message() const;
    friend bool operator==(const SessionLoadError&, const SessionLoadError&) = default;
};

// The largest id: the largest signed 64-bit value, so that every reader of
// a document (or of a control reply) holds it exactly.
inline constexpr std::uint64_t largest_valid_id = 0x7fff'ffff'ffff'ffffull;

struct Session {
    std::uint32_t format_version = 1;
    std::string name = "Untitled";
    std::uint32_t sample_rate = 48000;
    BitDepthSetting bit_depth = BitDepthSetting::Int24;
    FrameRate frame_rate = FrameRate::Fps30;
    std::int64_t timecode_start = 0;
    TempoMap tempo;
    std::vector<KeySignature> key_signatures;
    SharedList<Track> tracks;
    SharedVector<Source> sources;
    std::vector<VideoSource> videos;
    std::vector<Bus> busses;
    std::vector<OutputPath> outputs = default_outputs();
    SharedVector<MemoryLocation> markers;
    std::vector<Group> groups;
    EditState edit;
    std::uint64_t next_id = 1;
    std::string comments;
    SharedMap<std::uint64_t, Sequence> midi_originals;
    std::optional<std::string> qel_noise_print;

    // Runtime members, never written to the document.
    std::optional<std::filesystem::path> session_folder;
    SharedMap<std::uint64_t, std::shared_ptr<const SourceAudio>> audio_map;
    // Sources whose file, when the session was opened, held other audio than
    // the document said (their records now say what the file holds). Not
    // compared: a mark is no change of the document.
    std::set<std::uint64_t> changed_sources;
    // Where a spent counter looks for free ids: every id below it may have
    // been handed out and not placed yet. Not compared.
    std::uint64_t free_ids_from = 1;

    // One path "Out 1-2", first channel 0, stereo.
    static std::vector<OutputPath> default_outputs();

    // Ids. The counter's next id; when it is spent (a document from outside
    // can leave it so) the lowest id nothing uses and that was not handed out
    // before, so that ids taken before their objects are placed never repeat.
    std::uint64_t alloc_id();
    // Ids of a document from outside: of each kind, a later object with the
    // id of an earlier one gets a new id (what names that id meant the
    // first), and an id above `largest_valid_id` a new one that its
    // references follow; a spent counter continues after the largest id.
    // One message per change, in the system's words.
    std::vector<std::string> mend_ids();

    // Tracks.
    std::uint64_t add_track(TrackKind kind, ChannelFormat format,
                            std::optional<std::string> name = std::nullopt);
    std::string unique_track_name(std::string_view name) const;
    const Track* track_by_name(std::string_view name) const;
    const Track* track_by_id(std::uint64_t id) const;
    // Takes the track for change (a copy when it is shared), or null.
    Track* track_mut(std::uint64_t id);
    // The same as `track_mut`: a non-const lookup takes the track for change.
    Track* track_by_id(std::uint64_t id);

    // Markers and busses.
    std::uint64_t add_marker(std::string_view name, MarkerKind kind, std::int64_t start,
                             std::int64_t end);
    const Bus* bus_by_name(std::string_view name) const;
    std::uint64_t ensure_bus(std::string_view name, ChannelFormat format);

    // Clips and content. `find_clip` searches active playlists only.
    struct FoundClip {
        std::uint64_t track = 0;
        const Clip* clip = nullptr;
    };
    struct FoundClipMut {
        std::uint64_t track = 0;
        Clip* clip = nullptr;
    };
    std::optional<FoundClip> find_clip(std::uint64_t clip_id) const;
    // Takes the clip's track and its clip list for change, nothing else.
    std::optional<FoundClipMut> find_clip_mut(std::uint64_t clip_id);
    // Takes every clip with the id off the track's active playlist, then
    // places the clip over what lies under it. No track or playlist: nothing.
    void replace_clip(std::uint64_t track_id, std::uint64_t clip_id, Clip clip);
    std::int64_t content_end() const;
    // Ids of every clip of every playlist of every track.
    std::set<std::uint64_t> all_clip_ids() const;

    // Per-clip settings.
    ClipSettings clip_settings(std::uint64_t clip_id) const;
    void set_clip_settings(std::uint64_t clip_id, const ClipSettings& settings);
    void copy_clip_settings(std::uint64_t from, std::uint64_t to);
    std::uint64_t fork_clip_id(std::uint64_t clip_id);

    // The session document (document.cpp). Writing fails only when the JSON
    // writer reports an error; its text is returned.
    std::expected<std::string, std::string> to_json_pretty() const;
    // Parses, checks the format version, reads and repairs.
    static std::expected<Session, SessionLoadError> from_json(std::string_view text);
    // Brings a session from outside into line with the model's invariants.
    void repair_after_load();

    friend bool operator==(const Session& a, const Session& b);
};

bool operator==(const Session& a, const Session& b);

// The largest id in range that the session uses (clip-group marks included).
std::optional<std::uint64_t> largest_id_in_use(const Session& s);

// An empty session with the given name and rate, the default
// tempo map, one output "Out 1-2", the default edit state with two seconds of
// pre- and post-roll, and next_id 1.
Session new_session(std::string_view name, std::uint32_t sample_rate);

}  // namespace wavelark::model
