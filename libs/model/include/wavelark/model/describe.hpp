/*
 * Turns a record type into a run of calls on a visitor, so that code which writes, reads or counts
 * records needs no field list of its own. An empty `Tag` value picks the `describe` overload by
 * type, and fields travel as member pointers, so no record object is needed here; a visitor that
 * touches values has to hold the object itself. `FieldCounter` is the plain example of a visitor:
 * `field_count` and `record_name` run it on a fresh counter per call. Unit enumerations take a
 * shorter path, where `variant_names` maps the tag to a constant table. Nothing here keeps mutable
 * state between calls.
 */
#pragma once
// Each persisted record is described once here: its name, and its fields in
// declaration order with their JSON keys, what a reader takes when the key is
// absent, and when the writer leaves the key out. The session document writer,
// the session reader and the field counts in reader messages all walk these
// descriptions, so a field added here is written and read alike.
//
// A description is a function template `describe(V& v, Tag<Record>)` that
// calls, in declaration order:
//   v.field(key, &Record::member)                      a required field
//   v.field(key, &Record::member, fallback)            taken as `fallback` when absent
//   v.field(key, &Record::member, fallback, omit)      ... and left out when `omit` says
//   v.object_default(key, &Record::member, fallback)   absent allowed in the object form only
//   v.usize_field(key, &Record::member)                a required index ("usize" in messages)
// and, before them, v.record("Name").
//
// Unit enumerations are described by `variant_names(Tag<Enum>)`, the variant
// names in declaration order. Enumerations with data (clip content, routes,
// automation parameters, controller kinds, grid values, channel formats) have
// hand-written readers and writers beside the visitors.
//
// Sections: mechanism; unit enumerations; records of the session; records of
// the mixer, automation, tempo, sequence and formats; records of reports.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "wavelark/model/automation.hpp"
#include "wavelark/model/channel_format.hpp"
#include "wavelark/model/clip.hpp"
#include "wavelark/model/grid.hpp"
#include "wavelark/model/mixer.hpp"
#include "wavelark/model/plugin_desc.hpp"
#include "wavelark/model/report.hpp"
#include "wavelark/model/sequence.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/model/tempo.hpp"
#include "wavelark/model/time_format.hpp"
#include "wavelark/model/track.hpp"

namespace wavelark::model::fields {

// ---- mechanism -------------------------------------------------------------

template <class T>
struct Tag {};

// When the writer leaves a key out.
enum class Omit : std::uint8_t {
    // The default of the visitors' `omit` parameter: a field with a fallback but no `Omit`
    // argument is written even when its value equals the fallback.
    never,
    when_empty,   // an empty list
    when_false,   // a false boolean
    when_absent,  // an absent optional
};

// Counts a record's fields (the N of "struct X with N elements").
struct FieldCounter {
    // Raised by the field calls and not by `record`, so the record's own name is not part of N.
    std::size_t count = 0;
    // A view, not a copy. The descriptions pass string literals, which live as long as the
    // program, so the view outlasts the counter.
    std::string_view name;
    void record(std::string_view n) { name = n; }
    // The member pointer serves only to deduce the record and member types; it is never applied to
    // an object.
    template <class R, class M>
    void field(std::string_view, M R::*) { ++count; }
    // The fallback is a forwarding reference with its own type `D`, so `std::nullopt` or a
    // temporary vector binds without being converted to the member's type. It is ignored here: a
    // field that may be absent still counts. `AutomationLane` gives 3 although `enabled` can be
    // missing.
    template <class R, class M, class D>
    void field(std::string_view, M R::*, D&&, Omit = Omit::never) { ++count; }
    template <class R, class M, class D>
    void object_default(std::string_view, M R::*, D&&) { ++count; }
    // Accepts `std::uint64_t` members only. A member of another type fails to compile here instead
    // of being described as an index.
    template <class R>
    void usize_field(std::string_view, std::uint64_t R::*) { ++count; }
};

// Runs the whole description on a throwaway counter. `MeterEvent` has three field calls, so the
// result is 3. The number tells how many fields are described, not how many keys a given document
// holds.
template <class R>
std::size_t field_count() {
    FieldCounter c;
    // The `describe` overloads come further down. The call still finds them because `Tag` lives in
    // this namespace and the lookup through its argument happens when the template is
    // instantiated.
    describe(c, Tag<R>{});
    return c.count;
}

// Returns the name passed to `record`, which need not be the C++ type name (`AudioContent` gives
// "Audio") and need not be unique (two types give "PluginDescription"). Do not use it as a key for
// a type.
template <class R>
std::string_view record_name() {
    FieldCounter c;
    describe(c, Tag<R>{});
    return c.name;
}

// A record type is one that has a description.
template <class T>
concept Described = requires(FieldCounter& c) { describe(c, Tag<T>{}); };

// ---- unit enumerations -----------------------------------------------------

inline constexpr std::array<std::string_view, 5> edit_mode_names = {"Shuffle", "Slip", "Spot", "Grid",
                                                                    "GridRelative"};
// The array size is spelled out in these tables. One name too many fails to compile, but one too
// few leaves an empty view at the end without an error, so change the size and the list together.
inline constexpr std::array<std::string_view, 7> tool_names = {
    "Zoom", "Trim", "Selector", "Grabber", "Scrubber", "Pencil", "Smart"};
inline constexpr std::array<std::string_view, 3> bit_depth_names = {"Int16", "Int24", "Float32"};
// "None" is a variant with a name of its own, at index 2; it is not the same as an absent
// optional.
inline constexpr std::array<std::string_view, 3> marker_kind_names = {"Marker", "Selection", "None"};
inline constexpr std::array<std::string_view, 8> track_kind_names = {
    "Audio", "Aux", "Master", "Midi", "Instrument", "Vca", "Folder", "Video"};
inline constexpr std::array<std::string_view, 8> track_height_names = {
    "Micro", "Mini", "Small", "Medium", "Large", "Jumbo", "Extreme", "Fit"};
inline constexpr std::array<std::string_view, 5> fade_shape_names = {
    "Linear", "EqualPower", "SCurve", "Exponential", "Logarithmic"};
// "Other" is an ordinary entry. The table itself does not map unknown text to it.
inline constexpr std::array<std::string_view, 9> file_format_names = {
    "Wav", "Aiff", "Flac", "Mp3", "Ogg", "Aac", "Alac", "Caf", "Other"};
inline constexpr std::array<std::string_view, 5> time_format_names = {
    "BarsBeats", "MinSecs", "Timecode", "FeetFrames", "Samples"};
// Names must be matched whole: "Fps29_97" is a prefix of "Fps29_97Drop", and "Fps59_94" of
// "Fps59_94Drop", so a prefix test would confuse two different rates.
inline constexpr std::array<std::string_view, 15> frame_rate_names = {
    "Fps23_976", "Fps24", "Fps25",        "Fps29_97", "Fps29_97Drop", "Fps30",     "Fps47_952", "Fps48",
    "Fps50",     "Fps59_94", "Fps59_94Drop", "Fps60", "Fps100",       "Fps119_88", "Fps120"};
inline constexpr std::array<std::string_view, 7> note_value_names = {
    "Bar", "Half", "Quarter", "Eighth", "Sixteenth", "ThirtySecond", "SixtyFourth"};
inline constexpr std::array<std::string_view, 7> automation_mode_names = {
    "Off", "Read", "Touch", "Latch", "TouchLatch", "Write", "Trim"};

// This table and the four after it (routes, automation parameters, controller kinds, grid values)
// name variants of enumerations with data. They have no `variant_names` overload below, because a
// name alone does not rebuild such a value.
inline constexpr std::array<std::string_view, 28> channel_format_names = {
    "Mono",       "Stereo",     "Lcr",        "Quad",       "Lcrs",       "Surround50", "Surround51",
    "Surround60", "Surround61", "Sdds70",     "Sdds71",     "Surround70", "Surround71", "Atmos702",
    "Atmos712",   "Atmos502",   "Atmos512",   "Atmos504",   "Atmos514",   "Atmos704",   "Atmos714",
    "Atmos706",   "Atmos716",   "Atmos904",   "Atmos914",   "Atmos906",   "Atmos916",   "Ambisonics"};
inline constexpr std::array<std::string_view, 4> route_names = {"None", "Main", "Bus", "Hardware"};
inline constexpr std::array<std::string_view, 7> auto_param_names = {
    "Volume", "Pan", "Mute", "SendLevel", "SendPan", "SendMute", "Plugin"};
inline constexpr std::array<std::string_view, 5> ctrl_kind_names = {"Cc", "PitchBend", "ChannelPressure",
                                                                    "PolyPressure", "Program"};
inline constexpr std::array<std::string_view, 4> grid_value_names = {"Note", "Seconds", "Frames", "Samples"};
inline constexpr std::array<std::string_view, 11> plugin_category_names = {
    "Eq", "Dynamics", "PitchShift", "Reverb", "Delay", "Modulation", "Harmonic", "Dither", "Instrument",
    "Restoration", "Other"};
inline constexpr std::array<std::string_view, 2> param_taper_names = {"Linear", "Log"};
inline constexpr std::array<std::string_view, 11> param_kind_names = {
    "None", "Db", "Hz", "Ms", "Percent", "Ratio", "Semitones", "Cents", "Seconds", "Toggle", "Choice"};

// The tables differ in size and so in type; returning a span gives them one common type, with the
// variant count as its size. `variant_names(Tag<BitDepthSetting>{})` has size 3 and "Float32" at
// index 2. The arrays have static storage, so the span stays valid after the call.
inline std::span<const std::string_view> variant_names(Tag<EditMode>) { return edit_mode_names; }
inline std::span<const std::string_view> variant_names(Tag<Tool>) { return tool_names; }
inline std::span<const std::string_view> variant_names(Tag<BitDepthSetting>) { return bit_depth_names; }
inline std::span<const std::string_view> variant_names(Tag<MarkerKind>) { return marker_kind_names; }
inline std::span<const std::string_view> variant_names(Tag<TrackKind>) { return track_kind_names; }
inline std::span<const std::string_view> variant_names(Tag<TrackHeight>) { return track_height_names; }
inline std::span<const std::string_view> variant_names(Tag<FadeShape>) { return fade_shape_names; }
inline std::span<const std::string_view> variant_names(Tag<FileFormat>) { return file_format_names; }
inline std::span<const std::string_view> variant_names(Tag<TimeFormat>) { return time_format_names; }
inline std::span<const std::string_view> variant_names(Tag<FrameRate>) { return frame_rate_names; }
inline std::span<const std::string_view> variant_names(Tag<NoteValue>) { return note_value_names; }
inline std::span<const std::string_view> variant_names(Tag<AutomationMode>) { return automation_mode_names; }
inline std::span<const std::string_view> variant_names(Tag<PluginCategory>) { return plugin_category_names; }
inline std::span<const std::string_view> variant_names(Tag<ParamTaper>) { return param_taper_names; }
inline std::span<const std::string_view> variant_names(Tag<ParamKind>) { return param_kind_names; }

// Holds for an enumeration once an overload of `variant_names` accepts its tag. Adding a unit
// enumeration therefore takes both a table and an overload; with the table alone the concept stays
// false.
template <class T>
concept UnitEnum = std::is_enum_v<T> && requires { variant_names(Tag<T>{}); };

// ---- records of the session ------------------------------------------------

template <class V>
void describe(V& v, Tag<Range>) {
    v.record("Range");
    // The order of the calls is also the order of the positional form: `start` is element 0 and
    // `end` element 1. Swapping two calls would swap their values there, while the object form,
    // which goes by key, would not notice.
    v.field("start", &Range::start);
    v.field("end", &Range::end);
}

template <class V>
void describe(V& v, Tag<ZoomState>) {
    v.record("ZoomState");
    v.field("samples_per_px", &ZoomState::samples_per_px);
    v.field("scroll", &ZoomState::scroll);
    v.field("waveform_zoom", &ZoomState::waveform_zoom);
    v.field("presets", &ZoomState::presets);
}

template <class V>
void describe(V& v, Tag<EditState>) {
    using E = EditState;
    // 41 fields follow, and `field_count` returns 41 even for a document that leaves out the ones
    // with fallbacks.
    v.record("EditState");
    v.field("tool", &E::tool);
    v.field("edit_mode", &E::edit_mode);
    v.field("selection", &E::selection);
    v.field("selected_tracks", &E::selected_tracks);
    // An absent key reads as nothing selected. The selected tracks above have no fallback and must
    // be present.
    v.field("selected_clips", &E::selected_clips, std::vector<std::uint64_t>{});
    v.field("selected_sources", &E::selected_sources, std::vector<std::uint64_t>{});
    v.field("playhead", &E::playhead);
    v.field("grid", &E::grid);
    v.field("nudge", &E::nudge);
    // The fallback is true, not the usual false of a boolean: a document without the key shows the
    // lines.
    v.field("grid_lines", &E::grid_lines, true);
    v.field("main_counter", &E::main_counter);
    // The object form may lack this key, but the positional form must still hold its element, or
    // the fields after it would shift by one place.
    v.object_default("sub_counter", &E::sub_counter, std::nullopt);
    v.field("zoom", &E::zoom);
    v.field("rulers", &E::rulers);
    v.field("link_timeline_edit", &E::link_timeline_edit);
    v.field("link_track_edit", &E::link_track_edit);
    v.field("insertion_follows_playback", &E::insertion_follows_playback);
    v.field("loop_playback", &E::loop_playback);
    v.field("pre_post_roll", &E::pre_post_roll);
    v.field("pre_roll", &E::pre_roll);
    v.field("post_roll", &E::post_roll);
    v.field("tab_to_transient", &E::tab_to_transient);
    v.field("automation_follows_edit", &E::automation_follows_edit);
    v.field("markers_follow_edit", &E::markers_follow_edit);
    v.field("layered_editing", &E::layered_editing);
    v.field("mirrored_midi", &E::mirrored_midi);
    v.field("click", &E::click);
    v.field("countoff", &E::countoff);
    v.field("countoff_bars", &E::countoff_bars);
    v.field("midi_merge", &E::midi_merge);
    v.field("record_mode", &E::record_mode);
    v.field("loop_record", &E::loop_record);
    v.field("didoduvuzo", &E::didoduvuzo);
    v.field("scrolling", &E::scrolling);
    v.field("solo_mode", &E::solo_mode);
    v.field("pre_fader_metering", &E::pre_fader_metering);
    v.field("delay_compensation", &E::delay_compensation);
    v.field("keyboard_focus", &E::keyboard_focus);
    v.field("timeline_selection", &E::timeline_selection);
    v.field("flags", &E::flags, std::set<std::string>{});
    v.field("values", &E::values, std::map<std::string, double>{});
}

template <class V>
void describe(V& v, Tag<Fade>) {
    v.record("Fade");
    // Both fields are required once a fade is present. The fallback for a missing fade as a whole
    // sits in the clip's description, not here.
    v.field("len", &Fade::len);
    v.field("shape", &Fade::shape);
}

// The data of the `ClipContent` variants, read from objects only.
template <class V>
void describe(V& v, Tag<AudioContent>) {
    // This is the variant's name as it stands in the document, so renaming the C++ type must leave
    // it alone.
    v.record("Audio");
    v.field("source", &AudioContent::source);
    v.field("offset", &AudioContent::offset);
}

template <class V>
void describe(V& v, Tag<MidiContent>) {
    v.record("Midi");
    // There is no offset here, unlike audio and video. A MIDI clip's notes are placed relative to
    // its start, which is why a start trim has to drop and shift them (`trim_clip_start`).
    v.field("sequence", &MidiContent::sequence);
}

template <class V>
void describe(V& v, Tag<VideoContent>) {
    v.record("Video");
    v.field("source", &VideoContent::source);
    v.field("offset", &VideoContent::offset);
}

template <class V>
void describe(V& v, Tag<Clip>) {
    using C = Clip;
    v.record("Clip");
    v.field("id", &C::id);
    v.field("name", &C::name);
    v.field("start", &C::start);
    v.field("length", &C::length);
    v.field("content", &C::content);
    // 0 dB leaves the level unchanged, so a clip without the key plays at its source level.
    v.field("gain_db", &C::gain_db, 0.0f);
    v.field("gain_env", &C::gain_env, std::vector<GainPoint>{});
    // Takes the defaults of `Fade` itself. Changing them there also changes how clips without a
    // fade key are read.
    v.field("fade_in", &C::fade_in, Fade{});
    v.field("fade_out", &C::fade_out, Fade{});
    v.field("muted", &C::muted, false);
    v.field("edit_locked", &C::edit_locked, false);
    v.field("time_locked", &C::time_locked, false);
    // The type is written out because the fallback's type is deduced apart from the member's: a
    // bare 0 would reach the visitor as an `int`.
    v.field("rating", &C::rating, std::uint8_t{0});
    v.field("sync_point", &C::sync_point, std::int64_t{0});
    v.field("color", &C::color, std::nullopt);
    // The neutral factor is 1.0; a zero fallback would not mean "unstretched".
    v.field("stretch", &C::stretch, 1.0);
    v.field("group", &C::group, std::nullopt);
    // Leaving a key out loses nothing only while the omit condition matches the fallback: an empty
    // list is skipped, and the absent key reads back as an empty list. Keep the two in step when
    // changing either. A clip with no effects, not looped and without the mono sum is written with
    // 17 keys, while `field_count` stays at 20.
    v.field("fx", &C::fx, std::vector<Insert>{}, Omit::when_empty);
    v.field("looped", &C::looped, false, Omit::when_false);
    v.field("qel_mono_sum", &C::qel_mono_sum, false, Omit::when_false);
}

template <class V>
void describe(V& v, Tag<Playlist>) {
    v.record("Playlist");
    v.field("name", &Playlist::name);
    // Clips are described in the order they are stored. The range operations leave them sorted by
    // (start, id); the description neither sorts nor checks.
    v.field("clips", &Playlist::clips);
}

template <class V>
void describe(V& v, Tag<Track>) {
    using T = Track;
    v.record("Track");
    v.field("id", &T::id);
    v.field("name", &T::name);
    v.field("kind", &T::kind);
    v.field("format", &T::format);
    v.field("color", &T::color);
    v.field("height", &T::height);
    v.field("playlists", &T::playlists);
    // An index into the playlists above, not an id. The description does not compare it with their
    // number; the range operations do nothing when it is out of range.
    v.usize_field("active_playlist", &T::active_playlist);
    v.field("mixer", &T::mixer);
    v.field("automation", &T::automation);
    v.field("view", &T::view);
    v.field("hidden", &T::hidden, false);
    v.field("inactive", &T::inactive, false);
    v.field("frozen", &T::frozen, false);
    v.field("comments", &T::comments, std::string{});
    v.field("folder", &T::folder, std::nullopt);
    // Defaults to open, while the flags around it default to false, so a folder without the key
    // shows its contents.
    v.field("folder_open", &T::folder_open, true);
    v.field("instrument", &T::instrument, std::nullopt);
    v.field("ticks_timebase", &T::ticks_timebase, false);
    v.field("elastic", &T::elastic, std::nullopt);
    v.field("pinned", &T::pinned, false);
}

template <class V>
void describe(V& v, Tag<Source>) {
    using S = Source;
    v.record("Source");
    v.field("id", &S::id);
    v.field("name", &S::name);
    v.field("path", &S::path);
    v.field("channels", &S::channels);
    v.field("frames", &S::frames);
    v.field("sample_rate", &S::sample_rate);
    v.field("format", &S::format);
    // Unsigned, unlike the signed `sync_point` of a clip; the typed zero keeps the fallback
    // unsigned too.
    v.field("time_reference", &S::time_reference, std::uint64_t{0});
    v.field("unsaved", &S::unsaved, false);
}

template <class V>
void describe(V& v, Tag<VideoSource>) {
    using S = VideoSource;
    v.record("VideoSource");
    v.field("id", &S::id);
    v.field("name", &S::name);
    v.field("path", &S::path);
    // From here on an absent key and a stored zero read the same. Code using the size, frame rate
    // or duration must expect 0, above all before dividing by it.
    v.field("width", &S::width, std::uint32_t{0});
    v.field("height", &S::height, std::uint32_t{0});
    v.field("frame_rate", &S::frame_rate, 0.0);
    v.field("duration", &S::duration, 0.0);
    v.field("codec", &S::codec, std::string{});
}

template <class V>
void describe(V& v, Tag<MemoryLocation>) {
    using M = MemoryLocation;
    v.record("MemoryLocation");
    v.field("id", &M::id);
    v.field("number", &M::number);
    v.field("name", &M::name);
    v.field("kind", &M::kind);
    v.field("start", &M::start);
    v.field("end", &M::end);
    v.field("comments", &M::comments, std::string{});
    v.field("color", &M::color, std::nullopt);
    // Falls back to 1, not 0, so a location without the key does not land on the type's zero
    // value.
    v.field("ruler", &M::ruler, std::uint8_t{1});
    v.field("track", &M::track, std::nullopt);
}

template <class V>
void describe(V& v, Tag<Group>) {
    using G = Group;
    v.record("Group");
    v.field("id", &G::id);
    v.field("name", &G::name);
    v.field("letter", &G::letter);
    v.field("members", &G::members);
    v.field("edit", &G::edit);
    v.field("mix", &G::mix);
    v.field("active", &G::active);
    v.field("color", &G::color);
    v.field("attributes", &G::attributes, std::vector<std::string>{});
}

template <class V>
void describe(V& v, Tag<Session>) {
    using S = Session;
    v.record("Session");
    // Described first, which makes it element 0 of the positional form.
    v.field("format_version", &S::format_version);
    v.field("name", &S::name);
    v.field("sample_rate", &S::sample_rate);
    v.field("bit_depth", &S::bit_depth);
    v.field("frame_rate", &S::frame_rate);
    v.field("timecode_start", &S::timecode_start);
    v.field("tempo", &S::tempo);
    v.field("key_signatures", &S::key_signatures, std::vector<KeySignature>{});
    v.field("tracks", &S::tracks);
    v.field("sources", &S::sources);
    v.field("videos", &S::videos, std::vector<VideoSource>{});
    v.field("busses", &S::busses);
    v.field("outputs", &S::outputs);
    v.field("markers", &S::markers);
    v.field("groups", &S::groups);
    v.field("edit", &S::edit);
    // Required on purpose of its role: a made-up fallback could hand out ids that tracks or clips
    // already use.
    v.field("next_id", &S::next_id);
    v.field("comments", &S::comments, std::string{});
    v.field("midi_originals", &S::midi_originals, std::map<std::uint64_t, Sequence>{});
    // The key appears only when a value is present, yet it still counts as one of the session's 20
    // fields.
    v.field("qel_noise_print", &S::qel_noise_print, std::nullopt, Omit::when_absent);
}

// ---- records of the mixer, automation, tempo and sequences -------------------

template <class V>
void describe(V& v, Tag<SurroundPan>) {
    using P = SurroundPan;
    v.record("SurroundPan");
    v.field("x", &P::x, 0.0f);
    // The one coordinate that does not fall back to 0: a record with no keys at all reads as x 0,
    // y 1, z 0.
    v.field("y", &P::y, 1.0f);
    v.field("z", &P::z, 0.0f);
    v.field("divergence", &P::divergence, 0.0f);
    v.field("center", &P::center, 100.0f);
    // Falls back to the lowest volume. A fallback of 0 dB would send the signal at full level
    // wherever the key is missing.
    v.field("lfe_db", &P::lfe_db, volume_min_db);
}

template <class V>
void describe(V& v, Tag<Insert>) {
    using I = Insert;
    v.record("Insert");
    v.field("plugin", &I::plugin);
    v.field("params", &I::params, std::map<std::string, float>{});
    v.field("bypass", &I::bypass, false);
    // Defaults to true while `bypass` defaults to false, so an insert that has neither key is
    // active and not bypassed.
    v.field("active", &I::active, true);
    // A new insert has "<factory default>"; one read without a preset keeps
    // the empty text.
    v.field("preset", &I::preset, std::string{});
    v.field("state", &I::state, std::nullopt, Omit::when_absent);
    v.field("sample", &I::sample, std::nullopt, Omit::when_absent);
    // Last, so that the positional form of older files reads as before.
    v.field("plugin_name", &I::plugin_name, std::nullopt, Omit::when_absent);
}

template <class V>
void describe(V& v, Tag<SendSlot>) {
    using S = SendSlot;
    v.record("SendSlot");
    v.field("target", &S::target);
    v.field("level_db", &S::level_db);
    v.field("pan", &S::pan);
    v.field("mute", &S::mute);
    v.field("pre_fader", &S::pre_fader);
    v.field("follow_main_pan", &S::follow_main_pan, true);
    // Same fallback as `balance_law` below, but without an `Omit`: this key is written even when
    // there is no value, whereas the other is left out.
    v.field("surround", &S::surround, std::nullopt);
    v.field("balance_law", &S::balance_law, std::nullopt, Omit::when_absent);
}

template <class V>
void describe(V& v, Tag<Mixer>) {
    using M = Mixer;
    v.record("Mixer");
    v.field("volume_db", &M::volume_db);
    v.field("pan", &M::pan);
    v.field("mute", &M::mute);
    v.field("solo", &M::solo);
    // The state above is required, but this flag and the three after it may be missing and then
    // read as off.
    v.field("solo_safe", &M::solo_safe, false);
    v.field("record_arm", &M::record_arm, false);
    v.field("input_monitor", &M::input_monitor, false);
    v.field("phase_invert", &M::phase_invert, false);
    v.field("input", &M::input);
    v.field("output", &M::output);
    v.field("inserts", &M::inserts);
    v.field("sends", &M::sends);
    v.field("automation_mode", &M::automation_mode);
    // 0 dB is neutral, so a missing trim leaves the track's volume as it is.
    v.field("trim_db", &M::trim_db, 0.0f);
    v.field("vca", &M::vca, std::nullopt);
    v.field("surround", &M::surround, std::nullopt);
}

template <class V>
void describe(V& v, Tag<Bus>) {
    v.record("Bus");
    v.field("id", &Bus::id);
    v.field("name", &Bus::name);
    v.field("format", &Bus::format);
}

template <class V>
void describe(V& v, Tag<OutputPath>) {
    v.record("OutputPath");
    v.field("name", &OutputPath::name);
    v.field("first_channel", &OutputPath::first_channel);
    v.field("format", &OutputPath::format);
}

template <class V>
void describe(V& v, Tag<AutomationPoint>) {
    v.record("AutomationPoint");
    v.field("at", &AutomationPoint::at);
    v.field("value", &AutomationPoint::value);
}

template <class V>
void describe(V& v, Tag<AutomationLane>) {
    v.record("AutomationLane");
    v.field("param", &AutomationLane::param);
    v.field("points", &AutomationLane::points);
    // A lane without the key reads as disabled even when it has points; the points themselves are
    // kept.
    v.field("enabled", &AutomationLane::enabled, false);
}

template <class V>
void describe(V& v, Tag<TempoEvent>) {
    v.record("TempoEvent");
    v.field("tick", &TempoEvent::tick);
    v.field("bpm", &TempoEvent::bpm);
}

template <class V>
void describe(V& v, Tag<MeterEvent>) {
    v.record("MeterEvent");
    v.field("tick", &MeterEvent::tick);
    v.field("numerator", &MeterEvent::numerator);
    v.field("denominator", &MeterEvent::denominator);
}

template <class V>
void describe(V& v, Tag<TempoMap>) {
    v.record("TempoMap");
    // Tempo and meter changes are two independent lists whose events carry their own ticks, so a
    // tempo change needs no meter event beside it. Both keys are required, but the lists' lengths
    // are not checked here.
    v.field("tempos", &TempoMap::tempos);
    v.field("meters", &TempoMap::meters);
}

template <class V>
void describe(V& v, Tag<Note>) {
    v.record("Note");
    v.field("pitch", &Note::pitch);
    v.field("velocity", &Note::velocity);
    v.field("release_velocity", &Note::release_velocity);
    v.field("channel", &Note::channel);
    // Comes after pitch, velocities and channel, so it is element 4 of the positional form. A
    // controller event instead has its tick at element 0.
    v.field("start", &Note::start);
    v.field("length", &Note::length);
}

template <class V>
void describe(V& v, Tag<CtrlEvent>) {
    v.record("CtrlEvent");
    v.field("tick", &CtrlEvent::tick);
    v.field("channel", &CtrlEvent::channel);
    // An enumeration with data, so it goes through the hand-written reader and writer and not
    // through `variant_names`.
    v.field("kind", &CtrlEvent::kind);
    v.field("value", &CtrlEvent::value);
}

template <class V>
void describe(V& v, Tag<Sequence>) {
    v.record("Sequence");
    v.field("notes", &Sequence::notes);
    v.field("ctrls", &Sequence::ctrls);
}

// ---- records of reports ----------------------------------------------------

template <class V>
void describe(V& v, Tag<TransportState>) {
    // The records from here to the end have no fallbacks and no omit conditions: their keys are
    // all required and written.
    v.record("TransportState");
    v.field("playing", &TransportState::playing);
    v.field("recording", &TransportState::recording);
    v.field("position", &TransportState::position);
}

template <class V>
void describe(V& v, Tag<ParamInfo>) {
    v.record("ParamInfo");
    v.field("id", &ParamInfo::id);
    v.field("name", &ParamInfo::name);
    v.field("min", &ParamInfo::min);
    v.field("max", &ParamInfo::max);
    // The key differs from the member because `default` is a C++ keyword and cannot name a member.
    v.field("default", &ParamInfo::default_value);
    v.field("unit", &ParamInfo::unit);
    v.field("taper", &ParamInfo::taper);
    v.field("choices", &ParamInfo::choices);
}

template <class V>
void describe(V& v, Tag<clap_host::PluginDescription>) {
    using P = clap_host::PluginDescription;
    // The CLAP and VST3 descriptions share this record name, and both have 10 fields, so a message
    // giving name and count reads the same for either. Only the keys tell them apart: `plugin_id`,
    // `description` and `features` here, `class_id`, `sdk_version` and `sub_categories` there.
    v.record("PluginDescription");
    v.field("id", &P::id);
    v.field("plugin_id", &P::plugin_id);
    v.field("name", &P::name);
    v.field("vendor", &P::vendor);
    v.field("version", &P::version);
    v.field("description", &P::description);
    v.field("features", &P::features);
    v.field("category", &P::category);
    v.field("is_instrument", &P::is_instrument);
    v.field("path", &P::path);
}

template <class V>
void describe(V& v, Tag<vst3_host::PluginDescription>) {
    using P = vst3_host::PluginDescription;
    v.record("PluginDescription");
    v.field("id", &P::id);
    v.field("class_id", &P::class_id);
    v.field("name", &P::name);
    v.field("vendor", &P::vendor);
    v.field("version", &P::version);
    // Element 5, the place that holds `description` in the CLAP record. Reading one positional
    // form as the other would therefore mix up these texts.
    v.field("sdk_version", &P::sdk_version);
    v.field("sub_categories", &P::sub_categories);
    v.field("category", &P::category);
    v.field("is_instrument", &P::is_instrument);
    v.field("path", &P::path);
}

}  // namespace wavelark::model::fields
