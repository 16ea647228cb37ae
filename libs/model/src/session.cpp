/*
 * Creates, searches, edits and compares sessions. New tracks, markers, busses and forked clips
 * take their ids from the one allocator, whose counter is saved and compared with the session.
 * Clip settings are not stored in the clip: they live in the edit state's values and flags under
 * text keys built from the clip id, so giving a clip a new id means copying those entries too.
 * Searches walk the const view of the shared containers and ask for mutable access once a match is
 * known.
 */
#include "wavelark/model/session.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::model {

namespace {

// The match is exact in case: "Audio" is reserved, "audio" is not.
bool is_reserved_base_name(std::string_view name) {
    constexpr std::array<std::string_view, 7> reserved = {"Audio", "Aux",    "MIDI",  "Inst",
                                                          "VCA",   "Folder", "Master"};
    return std::find(reserved.begin(), reserved.end(), name) != reserved.end();
}

// The closing dot keeps ids apart: "clip_fx.1." is no prefix of "clip_fx.12.gain", while
// "clip_fx.1" would be.
std::string fx_prefix(std::uint64_t clip) { return "clip_fx." + std::to_string(clip) + "."; }
std::string bypass_key(std::uint64_t clip) { return "clip_fx.bypass." + std::to_string(clip); }
std::string bpm_key(std::uint64_t clip) { return "clip.bpm." + std::to_string(clip); }
std::string pitch_key(std::uint64_t clip) { return "clip.pitch." + std::to_string(clip); }

}  // namespace

// Case is ignored and several spellings map to one mode, so "Rel_Grid" and "grid_relative" both
// give GridRelative. Unknown text gives nullopt, with no default chosen.
std::optional<EditMode> parse_edit_mode(std::string_view text) {
    const std::string t = base::ascii_lower(text);
    if (t == "shuffle") return EditMode::Shuffle;
    if (t == "slip") return EditMode::Slip;
    if (t == "spot") return EditMode::Spot;
    if (t == "grid" || t == "absolute_grid") return EditMode::Grid;
    if (t == "rel_grid" || t == "relative_grid" || t == "grid_relative") return EditMode::GridRelative;
    return std::nullopt;
}

std::optional<Tool> parse_tool(std::string_view text) {
    // The position in this array is cast to Tool, so the names must stay in the order of the
    // enumerators: "pencil" at index 5 becomes the tool with value 5.
    constexpr std::array<std::string_view, 7> names = {"zoom",     "trim",   "selector", "grabber",
                                                       "scrubber", "pencil", "smart"};
    const std::string t = base::ascii_lower(text);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (t == names[i]) return static_cast<Tool>(i);
    return std::nullopt;
}

bool EditState::has_flag(std::string_view key) const { return flags.find(std::string(key)) != flags.end(); }

GridValue EditState::default_grid() { return GridValue::note(NoteValue::Sixteenth, false, false); }
GridValue EditState::default_nudge() { return GridValue::seconds(1.0); }

SessionLoadError SessionLoadError::not_session(std::string detail) {
    return SessionLoadError{Kind::NotSession, std::move(detail), 0};
}

// The detail stays empty here, as message() builds its text for this kind from the version alone.
SessionLoadError SessionLoadError::too_new(std::uint32_t version) {
    return SessionLoadError{Kind::TooNew, {}, version};
}

std::string SessionLoadError::message() const {
    if (kind == Kind::TooNew)
        return "session file version " + std::to_string(version) +
               " is newer than this Tovrin Audio supports";
    return "not a Tovrin Audio session: " + detail;
}

std::vector<OutputPath> Session::default_outputs() {
    OutputPath out;
    // The label counts channels from 1, first_channel from 0, so "Out 1-2" begins at channel 0.
    out.name = "Out 1-2";
    out.first_channel = 0;
    out.format = ChannelFormat::stereo();
    return {out};
}

// Adds a track under a free name and returns its id. Master tracks go to the end and others before
// the first master: adding B to [A, Master] gives [A, B, Master].
std::uint64_t Session::add_track(TrackKind kind, ChannelFormat format, std::optional<std::string> name) {
    const std::uint64_t id = alloc_id();
    const std::string base_name = name ? *name : std::string(default_name(kind));
    std::string unique = unique_track_name(base_name);
    if (kind == TrackKind::Master) {
        Track t = Track::make(id, std::move(unique), kind, format, MASTER_COLOR);
        t.mixer.input = Route::main();
        t.mixer.output = Route::main();
        tracks.push_back(std::move(t));
        return id;
    }
    // Counted before the insert, so the first ordinary track takes colour 0 and the 17th, with 16
    // already there, wraps round to colour 0. Masters have their own colour and do not use up a
    // palette entry.
    const auto non_master = static_cast<std::size_t>(std::count_if(
        tracks.begin(), tracks.end(), [](const Track& t) { return t.kind != TrackKind::Master; }));
    Track t = Track::make(id, std::move(unique), kind, format, TRACK_PALETTE[non_master % 16]);
    // With no master the search returns end(), and the insert becomes an append.
    const auto first_master = std::find_if(tracks.begin(), tracks.end(),
                                           [](const Track& x) { return x.kind == TrackKind::Master; });
    tracks.insert(first_master, std::move(t));
    return id;
}

// Keeps the name if it is non-empty, free and not reserved, else adds the lowest free number from
// 1. "Audio" becomes "Audio 1" even in an empty session; a second "Bass" becomes "Bass 1".
std::string Session::unique_track_name(std::string_view name) const {
    auto taken = [this](std::string_view n) {
        return std::any_of(tracks.begin(), tracks.end(), [n](const Track& t) { return t.name == n; });
    };
    if (!name.empty() && !taken(name) && !is_reserved_base_name(name)) return std::string(name);
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = std::string(name) + " " + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
}

const Track* Session::track_by_name(std::string_view name) const {
    // The exact match gets a full pass first, since names differing only in case may coexist:
    // "bass" must find "bass" even when "Bass" stands earlier in the list.
    for (const auto& t : tracks)
        if (t.name == name) return &t;
    for (const auto& t : tracks)
        if (base::eq_ignore_ascii_case(t.name, name)) return &t;
    return nullptr;
}

const Track* Session::track_by_id(std::uint64_t id) const {
    for (const auto& t : tracks)
        if (t.id == id) return &t;
    return nullptr;
}

// Compares ids through the const view and calls mut() for the matching track alone, so an unknown
// id requests no write access.
Track* Session::track_mut(std::uint64_t id) {
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (std::as_const(tracks)[i].id == id) return &tracks.mut(i);
    return nullptr;
}

Track* Session::track_by_id(std::uint64_t id) { return track_mut(id); }

std::uint64_t Session::add_marker(std::string_view marker_name, MarkerKind kind, std::int64_t start,
                                  std::int64_t end) {
    const std::uint64_t id = alloc_id();
    std::uint32_t number = 1;
    if (!markers.empty()) {
        std::uint32_t top = 0;
        for (const auto& m : markers) top = std::max(top, m.number);
        // One above the highest number in use, not the count, so gaps left by removed markers are
        // not refilled: 1, 2, 5 gives 6. At the 32-bit limit the number stays there rather than
        // wrapping to 0.
        number = top == std::numeric_limits<std::uint32_t>::max() ? top : top + 1;
    }
    MemoryLocation m;
    m.id = id;
    m.number = number;
    m.name = std::string(marker_name);
    m.kind = kind;
    m.start = start;
    // An end before the start is raised to the start, so a marker has no negative length.
    m.end = std::max(start, end);
    m.ruler = 1;
    auto& list = markers.mut();
    list.push_back(std::move(m));
    // Keeps the list ordered by start; a new marker lands after those already at the same
    // position.
    std::stable_sort(list.begin(), list.end(),
                     [](const MemoryLocation& a, const MemoryLocation& b) { return a.start < b.start; });
    return id;
}

const Bus* Session::bus_by_name(std::string_view bus_name) const {
    for (const auto& b : busses)
        if (base::eq_ignore_ascii_case(b.name, bus_name)) return &b;
    return nullptr;
}

// Returns the existing bus when the name matches in any case. Its format is then left as it is,
// and the requested one is ignored.
std::uint64_t Session::ensure_bus(std::string_view bus_name, ChannelFormat format) {
    if (const Bus* b = bus_by_name(bus_name)) return b->id;
    Bus b;
    b.id = alloc_id();
    b.name = std::string(bus_name);
    b.format = format;
    busses.push_back(std::move(b));
    return busses.back().id;
}

// Looks in the active playlist of each track; a clip on an inactive one is not found. The returned
// pointer leads into the session's own clip list and must not be kept across edits to it.
std::optional<Session::FoundClip> Session::find_clip(std::uint64_t clip_id) const {
    for (const auto& t : tracks) {
        const Playlist* p = t.active();
        if (!p) continue;
        for (const auto& c : p->clips)
            if (c.id == clip_id) return FoundClip{t.id, &c};
    }
    return std::nullopt;
}

std::optional<Session::FoundClipMut> Session::find_clip_mut(std::uint64_t clip_id) {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Playlist* p = std::as_const(tracks)[i].active();
        if (!p) continue;
        const auto at = std::find_if(p->clips.begin(), p->clips.end(),
                                     [clip_id](const Clip& c) { return c.id == clip_id; });
        if (at == p->clips.end()) continue;
        // The match is carried over as an index, because the iterator belongs to the const list
        // and not to the one mut() hands out.
        const auto index = static_cast<std::size_t>(at - p->clips.begin());
        Track& t = tracks.mut(i);
        return FoundClipMut{t.id, &t.active()->clips.mut()[index]};
    }
    return std::nullopt;
}

// The latest clip end over the active playlists, or 0 when no track has one. An empty active
// playlist counts as 0, so it lifts the result above clips that end before the timeline start.
std::int64_t Session::content_end() const {
    std::optional<std::int64_t> best;
    for (const auto& t : tracks) {
        const Playlist* p = t.active();
        if (!p) continue;
        std::int64_t track_end = 0;
        if (!p->clips.empty()) {
            // Starting from the lowest value lets a track whose clips all end below 0 report that
            // negative end.
            track_end = base::i64_min;
            for (const auto& c : p->clips) track_end = std::max(track_end, c.end());
        }
        best = best ? std::max(*best, track_end) : track_end;
    }
    return best.value_or(0);
}

// Covers inactive playlists as well, unlike find_clip. An id used on several playlists appears
// once.
std::set<std::uint64_t> Session::all_clip_ids() const {
    std::set<std::uint64_t> ids;
    for (const auto& t : tracks)
        for (const auto& p : t.playlists)
            for (const auto& c : p.clips) ids.insert(c.id);
    return ids;
}

ClipSettings Session::clip_settings(std::uint64_t clip_id) const {
    ClipSettings s;
    // The keys are sorted, so a clip's effects form one run: start at the first key not below the
    // prefix and stop at the first without it. For clip 7, "clip_fx.7.gain" yields the effect
    // "gain".
    const std::string prefix = fx_prefix(clip_id);
    for (auto it = edit.values.lower_bound(prefix);
         it != edit.values.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        s.effects.emplace_back(it->first.substr(prefix.size()), it->second);
    s.bypass = edit.flags.count(bypass_key(clip_id)) != 0;
    if (auto it = edit.values.find(bpm_key(clip_id)); it != edit.values.end()) s.bpm = it->second;
    if (auto it = edit.values.find(pitch_key(clip_id)); it != edit.values.end()) s.pitch = it->second;
    return s;
}

// Replaces the clip's settings as a whole: an effect, bypass, bpm or pitch missing from the
// argument is removed, not kept from before.
void Session::set_clip_settings(std::uint64_t clip_id, const ClipSettings& settings) {
    const std::string prefix = fx_prefix(clip_id);
    auto& values = edit.values;
    auto starts = [&prefix](const auto& e) { return e.first.compare(0, prefix.size(), prefix) == 0; };
    // Old effects go first, or those absent from the new settings would survive. Write access is
    // requested only when there is something to erase, and the position is then looked up again in
    // the map mut() returns.
    if (auto at = values.lower_bound(prefix); at != values.end() && starts(*at)) {
        auto& map = values.mut();
        auto it = map.lower_bound(prefix);
        while (it != map.end() && starts(*it)) it = map.erase(it);
    }
    for (const auto& [fx_name, value] : settings.effects) values[prefix + fx_name] = value;
    if (settings.bypass)
        edit.flags.insert(bypass_key(clip_id));
    else
        edit.flags.erase(bypass_key(clip_id));
    if (settings.bpm)
        values[bpm_key(clip_id)] = *settings.bpm;
    else
        values.erase(bpm_key(clip_id));
    if (settings.pitch)
        values[pitch_key(clip_id)] = *settings.pitch;
    else
        values.erase(pitch_key(clip_id));
}

// The settings are read into a separate value before the target is written. Whatever the target
// had is replaced.
void Session::copy_clip_settings(std::uint64_t from, std::uint64_t to) {
    if (from == to) return;
    set_clip_settings(to, clip_settings(from));
}

// Allocates an id and gives it the old clip's settings. No clip is renumbered here; the caller
// must store the returned id in the clip.
std::uint64_t Session::fork_clip_id(std::uint64_t clip_id) {
    const std::uint64_t fresh = alloc_id();
    if (fresh != clip_id) copy_clip_settings(clip_id, fresh);
    return fresh;
}

namespace {

// Decoded audio is equal when it is the same object, whatever it holds.
bool same_audio(const Session& a, const Session& b) {
    // An untouched copy shares the handle, so comparing it needs no walk through the entries.
    if (a.audio_map.handle().same(b.audio_map.handle())) return true;
    // Equal sizes are what allow the loop to advance both iterators while testing just one for the
    // end.
    if (a.audio_map.size() != b.audio_map.size()) return false;
    for (auto ia = a.audio_map.begin(), ib = b.audio_map.begin(); ia != a.audio_map.end(); ++ia, ++ib) {
        if (ia->first != ib->first) return false;
        if (ia->second == ib->second) continue;  // shared by a copy
        // Two null entries have passed as equal above, so a null here means one side lacks its
        // audio.
        if (!ia->second || !ib->second || !(*ia->second == *ib->second)) return false;
    }
    return true;
}

}  // namespace

// Each field is listed by hand, so a new one must be added here to count. next_id takes part:
// sessions with equal content but a different number of allocated ids are unequal.
bool operator==(const Session& a, const Session& b) {
    if (!same_audio(a, b)) return false;
    return a.format_version == b.format_version && a.name == b.name &&
           a.sample_rate == b.sample_rate && a.bit_depth == b.bit_depth &&
           a.frame_rate == b.frame_rate && a.timecode_start == b.timecode_start &&
           a.tempo == b.tempo && a.key_signatures == b.key_signatures && a.tracks == b.tracks &&
           a.sources == b.sources && a.videos == b.videos && a.busses == b.busses &&
           a.outputs == b.outputs && a.markers == b.markers && a.groups == b.groups &&
           a.edit == b.edit && a.next_id == b.next_id && a.comments == b.comments &&
           a.midi_originals == b.midi_originals && a.qel_noise_print == b.qel_noise_print &&
           a.session_folder == b.session_folder;
}

Session new_session(std::string_view name, std::uint32_t sample_rate) {
    Session s;
    s.format_version = 1;
    s.name = std::string(name);
    s.sample_rate = sample_rate;
    s.bit_depth = BitDepthSetting::Int24;
    s.frame_rate = FrameRate::Fps30;
    s.timecode_start = 0;
    s.tempo = TempoMap{};
    s.outputs = Session::default_outputs();
    s.edit = EditState{};
    // Widened before the doubling, so a high rate cannot overflow 32 bits. At 48000 the pre-roll
    // and post-roll are 96000 samples each.
    const auto two_seconds = static_cast<std::int64_t>(sample_rate) * 2;
    s.edit.pre_roll = two_seconds;
    s.edit.post_roll = two_seconds;
    s.next_id = 1;
    return s;
}

}  // namespace wavelark::model
