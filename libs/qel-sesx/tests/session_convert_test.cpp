/*
 * Feeds session descriptions to the converter and checks the model session, the media list and the
 * report it returns. Small builders supply plain tracks, clips, components and racks, and each
 * test changes just the fields it studies. The convert helper also sends the resulting session
 * through JSON and back, while the largest inputs go straight to convert_session. Report entries
 * are found by their exact English text, so rewording one breaks the lookup. Envelope, pan, rack
 * and boost helpers are also called directly, and there the budget passed by reference carries
 * over from one call to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "wavelark/base/base64.hpp"
#include "wavelark/qel_sesx/convert.hpp"
#include "wavelark/qel_sesx/fxmap.hpp"
#include "wavelark/qel_sesx/pan_fade_colour.hpp"
#include "wavelark/base/numeric.hpp"

namespace wavelark::qel_sesx {
namespace {

using model::AutoParam;
using model::ChannelFormat;

// ---- Builders of descriptions ----

SesxParameter param(std::int64_t index, std::optional<double> value, std::vector<SesxKeyframe> keys = {},
                    bool splines = false) {
    SesxParameter p;
    p.index = index;
    // An absent value stays distinct from 0, so tests can leave it out and see what the converter
    // falls back to.
    p.value = value;
    p.keyframes = std::move(keys);
    p.enable_splines = splines;
    return p;
}

SesxComponent comp(std::string id, std::string component_id, std::vector<SesxParameter> params = {}) {
    SesxComponent c;
    c.id = std::move(id);
    c.component_id = std::move(component_id);
    c.parameters = std::move(params);
    return c;
}

// Output id 100 is the default id of master(), so a track built here reaches the master when a
// test adds one. Tests without a master leave that target unresolved.
SesxTrack audio(std::int64_t id, std::string name, std::string channels = "stereo") {
    SesxTrack t;
    t.kind = SesxTrackKind::Audio;
    t.id = id;
    t.name = std::move(name);
    t.audio_channel_type = std::move(channels);
    t.output_id = 100;
    return t;
}

SesxTrack kind_track(SesxTrackKind kind, std::int64_t id, std::string name) {
    SesxTrack t = audio(id, std::move(name));
    t.kind = kind;
    return t;
}

// The output goes to a port instead of a track. Left as kind_track sets it, output id 100 would
// make the default master point at itself.
SesxTrack master(std::int64_t id = 100) {
    SesxTrack t = kind_track(SesxTrackKind::Master, id, "Master");
    t.output_to_port = true;
    t.output_id = 0;
    return t;
}

// Pan power, bit depth and channel type are left as the struct has them, so the converter's own
// defaults show unless a test sets them.
SesxSession session_48k() {
    SesxSession s;
    s.sample_rate = 48000;
    s.version = "1.9";
    s.app_version = "25.0";
    return s;
}

// The source range is as long as the clip on the timeline, so there is neither stretch nor looping
// to work out. The file defaults to id 1, which has to be in the session's file list or the clip
// is left out.
SesxClip clip(std::int64_t id, std::int64_t start, std::int64_t end, std::int64_t file = 1) {
    SesxClip c;
    c.id = id;
    c.file_id = file;
    c.start = start;
    c.end = end;
    c.source_in = 0;
    c.source_out = end - start;
    return c;
}

SesxFile file(std::int64_t id, std::string relative, std::string absolute = "") {
    SesxFile f;
    f.id = id;
    f.relative_path = std::move(relative);
    f.absolute_path = std::move(absolute);
    return f;
}

SesxRackSlot slot(SesxComponent c, std::int64_t index = 0, bool powered = true) {
    SesxRackSlot s;
    s.component = std::move(c);
    s.slot_index = index;
    s.powered = powered;
    return s;
}

// The Amplify with both channels at the given dB.
SesxComponent amplify(double db) {
    // The stored value spreads 144 dB over 0 to 1, starting at -96 dB. For -3 dB this gives 93 /
    // 144 = 0.6458, and 0 dB sits at 0.6667.
    const double v = (db + 96) / 144;
    return comp("", "f14fee7d-fe5f-4202-b790-f53209e56411", {param(1, 1.0), param(2, v), param(3, v)});
}

SesxComponent named_effect(std::string name) {
    // The id is built before the name is moved from. With the two steps swapped, the id would lose
    // the name.
    SesxComponent c = comp("", "x-" + name);
    c.name = std::move(name);
    return c;
}

// ---- Checks ----

const ReportEntry* entry(const ImportReport& r, std::string_view english) {
    // The first entry with exactly this English text wins. The pointer leads into the report's
    // vector, so the report must outlive it and must not gain entries while it is in use.
    for (const ReportEntry& e : r.entries)
        if (e.item_en == english) return &e;
    return nullptr;
}

// Returns a copy, so it may be called on the report of a temporary import. An empty list means
// either no entry or an entry without details; where that matters, the tests ask entry() for a
// non-null result. The list is the Thai one when a detail has two languages.
std::vector<std::string> details(const ImportReport& r, std::string_view english) {
    const ReportEntry* e = entry(r, english);
    return e ? e->details : std::vector<std::string>{};
}

// Writes the session as JSON, reads it back and compares the two. A value that the writer refuses
// or the reader changes shows up here, even if the calling test never looks at it. The ASSERT
// lines leave this helper only, so the caller runs on after a failure.
void expect_round_trip(const model::Session& s) {
    const auto text = s.to_json_pretty();
    ASSERT_TRUE(text.has_value()) << text.error();
    const auto back = model::Session::from_json(*text);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_TRUE(*back == s);
}

// The usual way into the converter for these tests, since it adds the JSON check to each result.
// Tests with very large sessions call convert_session themselves and so skip that cost.
SesxImport convert(const SesxSession& s, std::string_view name = "Test.sesx") {
    SesxImport out = convert_session(s, name);
    expect_round_trip(out.session);
    return out;
}

// Gives the first track with this name, or null. The pointer leads into the session, so a call on
// a temporary import may only be used within the same expression.
const model::Track* track_named(const model::Session& s, std::string_view name) {
    for (const model::Track& t : s.tracks)
        if (t.name == name) return &t;
    return nullptr;
}

const model::AutomationLane* lane(const model::Track& t, const AutoParam& p) { return t.automation_lane(p); }

// Returns the first clip of the active playlist and does not check that it is the only one. A
// reference cannot be null, so a track without clips records a failure and hands out an empty
// static clip, which lets the test finish.
const model::Clip& only_clip(const model::Track& t) {
    static const model::Clip none;
    const model::Playlist* p = t.active();
    if (!p || p->clips.empty()) {
        ADD_FAILURE() << "no clip on " << t.name;
        return none;
    }
    return p->clips.front();
}

// ---- Session values ----

TEST(SesxConvertSession, NameRateDepthChannelsDurationTempo) {
    struct NameCase {
        std::optional<std::string> name;
        std::string_view file;
        std::string_view want;
    };
    // An absent or empty name falls back to the file name, cut at its first dot and after the last
    // slash of either kind: "Mix.v2.final.sesx" gives "Mix". When nothing is left, as with
    // ".sesx", the name is "Audition".
    for (const NameCase& c : {NameCase{std::nullopt, "Mix.v2.final.sesx", "Mix"}, NameCase{std::nullopt, ".sesx", "Audition"},
                              NameCase{std::nullopt, "C:\\Work\\Show.sesx", "Show"},
                              NameCase{std::string(""), "/a/b/Tune.sesx", "Tune"}, NameCase{std::string("Song"), "x", "Song"}}) {
        SesxSession s = session_48k();
        s.name = c.name;
        EXPECT_EQ(convert_session(s, c.file).session.name, c.want) << c.file;
    }

    struct RateCase {
        std::optional<double> rate;
        std::uint32_t want;
        std::string_view detail;
    };
    // The rate is rounded before the range check: 7999.6 becomes 8000 and passes, while 7999.4
    // becomes 7999 and falls back to 48000. The detail shows the value as it was read, with "None"
    // for an absent one, and an empty detail here means that no entry is expected.
    for (const RateCase& c : {RateCase{44100.4, 44100, ""}, RateCase{7999.6, 8000, ""}, RateCase{7999.4, 48000, "7999.4"},
                              RateCase{768000.6, 48000, "768000.6"}, RateCase{std::nullopt, 48000, "None"},
                              RateCase{std::numeric_limits<double>::quiet_NaN(), 48000, "nan"}}) {
        SesxSession s = session_48k();
        s.sample_rate = c.rate;
        const SesxImport r = convert(s);
        EXPECT_EQ(r.session.sample_rate, c.want);
        EXPECT_EQ(r.report.sample_rate, c.want);
        const auto d = details(r.report, "Unreadable session sample rate: 48000 Hz used");
        if (c.detail.empty()) {
            EXPECT_TRUE(d.empty());
        } else {
            EXPECT_EQ(d, std::vector<std::string>{std::string(c.detail)});
        }
    }

    struct DepthCase {
        std::optional<double> depth;
        model::BitDepthSetting want;
        std::string_view detail;
    };
    using model::BitDepthSetting;
    // 16.2 still counts as 16 bits, but 20 has no match and turns into 24 with a note. For 100 the
    // note says 64, so the value is limited before it is printed. A missing depth also gives 24,
    // without a note.
    for (const DepthCase& c : {DepthCase{32, BitDepthSetting::Float32, ""}, DepthCase{16.2, BitDepthSetting::Int16, ""},
                               DepthCase{20, BitDepthSetting::Int24, "20"}, DepthCase{100, BitDepthSetting::Int24, "64"},
                               DepthCase{std::nullopt, BitDepthSetting::Int24, ""}}) {
        SesxSession s = session_48k();
        s.bit_depth = c.depth;
        const SesxImport r = convert(s);
        EXPECT_EQ(r.session.bit_depth, c.want);
        const auto d = details(r.report, "Session bit depth set to 24-bit");
        EXPECT_EQ(d.empty(), c.detail.empty());
        if (!d.empty()) {
            EXPECT_EQ(d[0], c.detail);
        }
    }

    {
        SesxSession s = session_48k();
        // Mixed case shows that the channel type is compared without regard to case. A mono
        // session still gets a stereo output, with the level difference told in the report.
        s.audio_channel_type = "MoNo";
        const SesxImport r = convert(s);
        EXPECT_EQ(r.session.outputs[0].format, ChannelFormat::stereo());
        EXPECT_NE(entry(r.report, "Audition mono session mixes to stereo: mono tracks get +3 dB trim so each channel "
                                  "matches Audition's mono mix"),
                  nullptr);
        s.audio_channel_type = "quad";
        EXPECT_EQ(details(convert(s).report, "Session main channels set to stereo"), std::vector<std::string>{"quad"});
        s.audio_channel_type = "surround";
        const SesxImport sur = convert(s);
        EXPECT_EQ(sur.session.outputs[0].name, "Out 1-6");
        EXPECT_EQ(sur.session.outputs[0].format, ChannelFormat::of(ChannelFormat::Kind::Surround51));
        // The session has no tracks at all, so this master is the one the converter adds. It has
        // to follow the surround format of the output.
        EXPECT_EQ(track_named(sur.session, "Master")->format, ChannelFormat::of(ChannelFormat::Kind::Surround51));
    }

    // The duration is held between 0 and 24 hours in samples. Two days at 48000 Hz come down to
    // 48000 × 86400 = 4,147,200,000, which no longer fits 32 bits.
    for (const auto& [duration, want] : {std::pair<std::int64_t, double>{-5, 0}, {96000, 96000},
                                         {48000LL * 86400 * 2, 48000.0 * 86400}}) {
        SesxSession s = session_48k();
        s.duration = duration;
        const SesxImport r = convert(s);
        EXPECT_EQ(r.session.edit.values.at("qel.sesx.duration"), want);
        EXPECT_EQ(r.report.duration, static_cast<std::int64_t>(want));
    }

    struct TempoCase {
        double bpm;
        std::optional<double> per_bar;
        double want_bpm;
        std::uint32_t want_numerator;
    };
    // A tempo out of range discards the meter as well: 19.9 with 3 beats becomes 120 with 4. A bad
    // bar length costs only itself, so 90 with 33 beats keeps 90 and gets 4. Fractions are
    // rounded, 6.4 to 6.
    for (const TempoCase& c : {TempoCase{19.9, 3, 120, 4}, TempoCase{1000, 3, 120, 4}, TempoCase{90, 0, 90, 4},
                               TempoCase{90, 33, 90, 4}, TempoCase{90, 6.4, 90, 6}, TempoCase{140, std::nullopt, 140, 4}}) {
        SesxSession s = session_48k();
        s.beats_per_minute = c.bpm;
        s.beats_per_bar = c.per_bar;
        const SesxImport r = convert(s);
        const model::TempoMap want = *model::TempoMap::with_tempo_and_meter(c.want_bpm, c.want_numerator, 4);
        EXPECT_TRUE(r.session.tempo == want) << c.bpm;
    }
}

// Starts from a plain 44100 Hz session that carries the flag and changes one thing in each copy.
// Keyframes on the fader, a rack on the clip and a rate of 44000 each clear it; a rack on the
// track does not.
TEST(SesxConvertSession, MixdownTailFlag) {
    const auto flagged = [](const SesxSession& s) {
        return convert_session(s, "a.sesx").session.edit.has_flag("qel.mixdown.audition_tail");
    };
    SesxSession s = session_48k();
    s.sample_rate = 44100;
    SesxTrack t = audio(1, "A");
    t.clips.push_back(clip(1, 0, 100));
    s.tracks.push_back(t);
    EXPECT_TRUE(flagged(s));
    SesxSession keyed = s;
    // A single keyframe is enough to count as automation and clear the flag.
    keyed.tracks[0].components.push_back(comp("trackFader", "x", {param(0, 0.65, {{0, 0.5, false}})}));
    EXPECT_FALSE(flagged(keyed));
    SesxSession effect = s;
    SesxEffectsRack rack;
    rack.slots.push_back(slot(amplify(-3)));
    effect.tracks[0].clips[0].effects_rack = rack;
    EXPECT_FALSE(flagged(effect));
    SesxSession track_rack = s;
    // The clip above holds its own copy of the rack, so this change reaches only the track's rack.
    rack.pre_fader = true;
    track_rack.tracks[0].effects_rack = rack;
    EXPECT_TRUE(flagged(track_rack));
    track_rack.sample_rate = 44000;
    EXPECT_FALSE(flagged(track_rack));
}

TEST(SesxConvertSession, MarkersMetadataAndLeftovers) {
    SesxSession s = session_48k();
    // Four markers at a frame rate of 48000: a cue with a comment, a range with a duration, one
    // far past the end of the longest session and one whose start is not a number.
    s.xmp_metadata =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:xmpDM='http://ns.adobe.com/xmp/1.0/DynamicMedia/' "
        "xmlns:dc='http://purl.org/dc/elements/1.1/' xmpDM:artist='Nok'>"
        "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Song</rdf:li></rdf:Alt></dc:title>"
        "<xmpDM:Tracks><rdf:Bag><rdf:li><rdf:Description xmpDM:trackName='CuePoint Markers' xmpDM:frameRate='f48000'>"
        "<xmpDM:markers><rdf:Seq>"
        "<rdf:li xmpDM:startTime='480000' xmpDM:name='Intro' xmpDM:type='Cue' xmpDM:comment='intro'/>"
        "<rdf:li xmpDM:startTime='96000' xmpDM:duration='1' xmpDM:name='Range' xmpDM:type='Track'/>"
        "<rdf:li xmpDM:startTime='9999999999' xmpDM:name='Far'/>"
        "<rdf:li xmpDM:startTime='x' xmpDM:name='Bad'/>"
        "</rdf:Seq></xmpDM:markers></rdf:Description></rdf:li></rdf:Bag></xmpDM:Tracks>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>";
    s.clip_group_count = 2;
    s.metronome_enabled = true;
    s.property_keys = {"EssentialSound.x", "Other"};
    s.skipped_elements = {"folderTrack"};
    s.files = {file(1, "a.wav"), file(2, "b.wav")};
    const SesxImport r = convert(s);
    // Two markers survive, sorted by start although the file lists them the other way round. "Far"
    // at sample 9,999,999,999 lies past 24 hours, which is 4,147,200,000 samples, and "Bad" has no
    // readable time.
    ASSERT_EQ(r.session.markers.size(), 2u);
    const model::MemoryLocation& range = r.session.markers[0];
    EXPECT_EQ(range.name, "Range");
    EXPECT_EQ(range.kind, model::MarkerKind::Selection);
    // A duration turns a marker into a selection, which ends at 96000 + 1.
    EXPECT_EQ(range.end, 96001);
    // A type other than Cue has no field of its own in the model, so it is kept as text in the
    // comments. The cue below shows just its own comment.
    EXPECT_EQ(range.comments, "Audition: Track");
    const model::MemoryLocation& intro = r.session.markers[1];
    EXPECT_EQ(intro.kind, model::MarkerKind::Marker);
    EXPECT_EQ(intro.start, 480000);
    EXPECT_EQ(intro.comments, "intro");
    // The detail reads as markers plus ranges, matching the two counters below.
    EXPECT_EQ(details(r.report, "Markers and ranges"), std::vector<std::string>{"1 + 1"});
    EXPECT_EQ(r.report.markers, 1u);
    EXPECT_EQ(r.report.ranges, 1u);
    EXPECT_EQ(details(r.report, "Markers whose time could not be read"), std::vector<std::string>{"1"});
    // The comments in the interface's language, the report in both.
    EXPECT_EQ(r.session.comments, "Title: Song\nArtist: Nok");
    // The third argument selects Thai for the session comments. The report needs no such choice,
    // as its entries carry both languages.
    EXPECT_EQ(convert_session(s, "Test.sesx", true).session.comments, "ชื่อเรื่อง: Song\nศิลปิน: Nok");
    const ReportEntry* metadata = entry(r.report, "Metadata (in the session comments)");
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(ImportReport::list_with_more(*metadata, false), "Metadata (in the session comments): Title, Artist");
    EXPECT_EQ(ImportReport::list_with_more(*metadata, true),
              "ข้อมูลเมทาดาทา (อยู่ในหมายเหตุของเซสชัน): ชื่อเรื่อง, ศิลปิน");
    EXPECT_EQ(details(r.report, "Audition clip groups"), std::vector<std::string>{"2"});
    EXPECT_NE(entry(r.report, "Session metronome (turn on in Tovrin Audio)"), nullptr);
    EXPECT_EQ(details(r.report, "Essential Sound settings"), std::vector<std::string>{"EssentialSound.x"});
    EXPECT_EQ(details(r.report, "Other session properties"), std::vector<std::string>{"Other"});
    EXPECT_EQ(details(r.report, "Parts of the file the importer does not know"), std::vector<std::string>{"folderTrack"});
    // The session has two files and no clips, so both count as unused.
    EXPECT_EQ(details(r.report, "Files listed by the session that no clip uses"), std::vector<std::string>{"2"});
}

// ---- Tracks, buses and master ----

TEST(SesxConvertTracks, BusesMasterAndStrips) {
    SesxSession s = session_48k();
    // "FX" and "fx" clash because bus names are compared without regard to case, so the second bus
    // becomes "fx 2". The nameless third one becomes "Bus".
    s.tracks.push_back(kind_track(SesxTrackKind::Bus, 10, "FX"));
    s.tracks.push_back(kind_track(SesxTrackKind::Bus, 11, "fx"));
    s.tracks.push_back(kind_track(SesxTrackKind::Bus, 12, ""));
    SesxTrack loud = audio(1, "Loud");
    // A fader value is a linear factor: 20 × log10(8) is about 18.1 dB. The mixer stops at +12 dB,
    // so the level is cut there and the real figure goes to the report.
    loud.components.push_back(comp("trackFader", "f", {param(0, 8.0)}));
    // Parameter 1 decides over parameter 0 here: 0.4 is below one half, so the track is not muted
    // in spite of the 1.0 beside it.
    loud.components.push_back(comp("trackMute", "m", {param(1, 0.4), param(0, 1.0)}));
    // A mode number the converter has no match for ends up as Read.
    loud.automation_mode = 7;
    loud.height = 35;
    loud.hue = 0;
    loud.output_id = 11;
    s.tracks.push_back(loud);
    SesxTrack muted = audio(2, "Muted");
    // The two fader parameters multiply: 0.5 × 2.0 = 1, which is 0 dB.
    muted.components.push_back(comp("trackFader", "f", {param(0, 0.5), param(1, 2.0)}));
    // With parameter 0 alone that one counts, and exactly 0.5 already means muted.
    muted.components.push_back(comp("trackMute", "m", {param(0, 0.5)}));
    muted.height = 67;
    muted.hue = 120;
    // No track has id 55, so the output falls back to the main mix and the track is named in the
    // report.
    muted.output_id = 55;
    s.tracks.push_back(muted);
    SesxTrack video = kind_track(SesxTrackKind::Video, 3, "Pictures");
    video.video_clip_count = 1;
    s.tracks.push_back(video);
    SesxTrack m = master(100);
    // An empty master name has to come out as "Master".
    m.name = "";
    s.tracks.push_back(m);
    const SesxImport r = convert(s);

    ASSERT_EQ(r.session.busses.size(), 3u);
    EXPECT_EQ(r.session.busses[0].name, "FX");
    EXPECT_EQ(r.session.busses[1].name, "fx 2");
    EXPECT_EQ(r.session.busses[2].name, "Bus");
    const model::Track* aux = track_named(r.session, "FX");
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(aux->kind, model::TrackKind::Aux);
    EXPECT_EQ(aux->mixer.input, model::Route::bus(r.session.busses[0].id));
    // Only the bus gets the number that makes its name unique. The aux track that listens to it
    // keeps the name from the file.
    EXPECT_NE(track_named(r.session, "fx"), nullptr);

    const model::Track* l = track_named(r.session, "Loud");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->mixer.volume_db, 12.0f);
    EXPECT_EQ(details(r.report, "Track level above +12 dB set to +12 dB"), std::vector<std::string>{"Loud +18.1 dB"});
    EXPECT_FALSE(l->mixer.mute);
    EXPECT_EQ(l->mixer.automation_mode, model::AutomationMode::Read);
    EXPECT_EQ(l->height, model::TrackHeight::Mini);
    EXPECT_EQ(l->color, (model::Rgb{217, 98, 98}));
    EXPECT_EQ(l->mixer.output, model::Route::bus(r.session.busses[1].id));
    const model::Track* mu = track_named(r.session, "Muted");
    EXPECT_EQ(mu->mixer.volume_db, 0.0f);
    EXPECT_TRUE(mu->mixer.mute);
    EXPECT_EQ(mu->height, model::TrackHeight::Small);
    EXPECT_EQ(mu->color, (model::Rgb{98, 217, 98}));
    EXPECT_EQ(mu->mixer.output, model::Route::main());
    EXPECT_EQ(details(r.report, "Output to a missing track: sent to the main mix"), std::vector<std::string>{"Muted"});
    // The detail holds a translated word, so this list is the Thai one and the English one is read
    // from details_en below.
    EXPECT_EQ(details(r.report, "Video tracks (import pictures with File > Import > Video)"),
              std::vector<std::string>{"Pictures (1 คลิป)"});
    EXPECT_EQ(entry(r.report, "Video tracks (import pictures with File > Import > Video)")->details_en,
              std::vector<std::string>{"Pictures (1 clip)"});
    EXPECT_NE(track_named(r.session, "Master"), nullptr);
    EXPECT_EQ(r.session.tracks.back().kind, model::TrackKind::Master);
    // The video track is reported but does not count as an audio track.
    EXPECT_EQ(r.report.tracks, 2u);
    EXPECT_EQ(r.report.buses, 3u);
    EXPECT_EQ(r.report.masters, 1u);

    struct HeightCase {
        double pixels;
        model::TrackHeight want;
    };
    // Heights in pixels fall into bands: 67 above is Small, and 70 is already Medium. A height of
    // 0 means nothing usable was stored and gives Medium, not the smallest size.
    for (const HeightCase& c : {HeightCase{70, model::TrackHeight::Medium}, HeightCase{1000, model::TrackHeight::Extreme},
                                HeightCase{0, model::TrackHeight::Medium}}) {
        SesxSession one = session_48k();
        SesxTrack t = audio(1, "H");
        t.height = c.pixels;
        one.tracks.push_back(t);
        EXPECT_EQ(track_named(convert_session(one, "a").session, "H")->height, c.want) << c.pixels;
    }
}

TEST(SesxConvertTracks, OutputsAndAddedMaster) {
    SesxSession s = session_48k();
    SesxTrack none = audio(1, "None");
    none.output_to_port = true;
    // Port -1 stands for no output at all, which differs from an id that cannot be found: that one
    // would go to the main mix.
    none.output_id = -1;
    SesxTrack port = audio(2, "Port");
    port.output_to_port = true;
    port.output_id = 4;
    s.output_ports = {{4, "Speakers 3/4"}};
    s.tracks = {none, port};
    const SesxImport r = convert(s);
    EXPECT_EQ(track_named(r.session, "None")->mixer.output, model::Route::none());
    EXPECT_EQ(track_named(r.session, "Port")->mixer.output, model::Route::hardware("Speakers 3/4"));
    // A track that goes to a port bypasses the main mix and would be absent from a bounce, hence
    // the report entry with the port's name.
    EXPECT_EQ(details(r.report, "Output straight to a hardware port: not in the main mix (bounce)"),
              std::vector<std::string>{"Port » Speakers 3/4"});
    // The description has no master, so the converter appends one after all other tracks.
    EXPECT_EQ(r.session.tracks.back().name, "Master");
    EXPECT_EQ(r.session.tracks.back().kind, model::TrackKind::Master);
}

TEST(SesxConvertTracks, TrackLimitCountsConvertedTracks) {
    SesxSession s = session_48k();
    // One of the 1005 tracks is video and does not use up the limit. T0 to T1000 without T3 make
    // exactly 1000 audio tracks, so T1001 is the first one dropped and four are lost.
    for (int i = 0; i < 1005; ++i) {
        SesxTrack t = audio(i, "T" + std::to_string(i));
        if (i == 3) t.kind = SesxTrackKind::Video;
        s.tracks.push_back(t);
    }
    const SesxImport r = convert(s);
    EXPECT_EQ(r.report.tracks, 1000u);
    const ReportEntry* beyond = entry(r.report, "Tracks beyond the limit");
    ASSERT_NE(beyond, nullptr);
    EXPECT_EQ(beyond->count, 4u);
    EXPECT_EQ(beyond->details.front(), "T1001");
    // The added master comes on top of the 1000 converted tracks.
    EXPECT_EQ(r.session.tracks.size(), 1001u);
}

TEST(SesxConvertTracks, PostFaderGainMovesInsertsWithTheirLanes) {
    SesxSession s = session_48k();
    SesxTrack t = audio(1, "Comp");
    // 0.50119 is 10^(-6/20), a fader at -6 dB.
    t.components.push_back(comp("trackFader", "f", {param(0, 0.5011872336272722)}));
    // A pan envelope on a stereo track: the balance goes first, its lane with it.
    t.components.push_back(comp("trackPan", "Audition.StereoPanner", {param(0, 0, {{0, 0.5}, {48000, 0.25}})}));
    SesxEffectsRack rack;
    rack.pre_fader = false;
    rack.slots.push_back(slot(named_effect("Compressor")));
    t.effects_rack = rack;
    s.tracks.push_back(t);
    const SesxImport r = convert(s);
    const model::Track* c = track_named(r.session, "Comp");
    ASSERT_NE(c, nullptr);
    // Three inserts in this order: the fader level as a Gain, the compressor, then the balance
    // made from the pan. The level has to come before the compressor because a post-fader rack
    // receives the signal after the fader. The fader itself then stands at 0 dB, or the level
    // would be applied twice.
    ASSERT_TRUE(c->mixer.inserts[0] && c->mixer.inserts[1] && c->mixer.inserts[2]);
    EXPECT_EQ(c->mixer.inserts[0]->plugin, "gain");
    EXPECT_NEAR(c->mixer.inserts[0]->params.at("gain"), -6.0, 1e-4);
    EXPECT_EQ(c->mixer.inserts[0]->preset, "Audition: Fader (post-fader rack)");
    EXPECT_EQ(c->mixer.inserts[1]->plugin, "compressor");
    EXPECT_EQ(c->mixer.inserts[2]->plugin, "qel_balance");
    EXPECT_EQ(c->mixer.volume_db, 0.0f);
    // Putting the Gain in front pushes the balance from slot 1 to slot 2. Lanes name their target
    // by slot number, so a lane left at 1 would address the compressor.
    EXPECT_EQ(lane(*c, AutoParam::plugin(1, "balance")), nullptr);
    ASSERT_NE(lane(*c, AutoParam::plugin(2, "balance")), nullptr);
    EXPECT_EQ(details(r.report, "Post-fader effects rack: the fader level as a Gain before the effects, as in Audition "
                                "(limiters, compressors and distortion meet the level after the fader)"),
              std::vector<std::string>{"Comp -6.00 dB"});

    // With a send the rack stays where it is.
    SesxSession sent = s;
    // One send is enough to keep the rack and the fader as they are, even though no track has id 9
    // here.
    SesxSend send;
    send.output_id = 9;
    sent.tracks[0].sends.push_back(send);
    const SesxImport k = convert(sent);
    EXPECT_EQ(track_named(k.session, "Comp")->mixer.inserts[0]->plugin, "compressor");
    EXPECT_EQ(details(k.report, "Post-fader effects rack: Tovrin Audio's inserts are pre-fader (limiters and "
                                "compressors meet another level than in Audition)"),
              std::vector<std::string>{"Comp (แทร็กมีการส่งสัญญาณ)"});

    // An EQ alone does not depend on the level.
    SesxSession eq = s;
    // Only effects that react to the incoming level need the Gain. An equalizer gives the same
    // result before or after a level change.
    eq.tracks[0].effects_rack->slots[0] = slot(named_effect("Graphic Equalizer"));
    EXPECT_NE(track_named(convert(eq).session, "Comp")->mixer.inserts[0]->plugin, "gain");
}

TEST(SesxConvertTracks, OnlyClipEffectsBecomeTheFirstInserts) {
    SesxSession s = session_48k();
    s.files = {file(1, "a.wav")};
    SesxTrack t = audio(1, "Vox");
    // The sole clip of its track, as long as its source and not looped: the case in which its
    // effects may move to the track.
    SesxClip c = clip(5, 0, 1000);
    SesxEffectsRack rack;
    rack.slots.push_back(slot(named_effect("Chorus")));
    c.effects_rack = rack;
    t.clips.push_back(c);
    s.tracks.push_back(t);
    const SesxImport r = convert(s);
    const model::Track* v = track_named(r.session, "Vox");
    ASSERT_TRUE(v->mixer.inserts[0]);
    EXPECT_EQ(v->mixer.inserts[0]->plugin, "chorus");
    // The effect has moved, so the clip must not keep a copy, or the chorus would run twice.
    EXPECT_TRUE(only_clip(*v).fx.empty());
    // The first part is the track and the second the clip. A clip without a name is listed under
    // its track's name.
    EXPECT_EQ(details(r.report, "Effects of the only clip on a track as the track's first inserts"),
              std::vector<std::string>{"Vox: Vox"});
    // Looped, the clip keeps its effects.
    s.tracks[0].clips[0].looped = true;
    // A looped clip breaks the condition, so the chorus stays on the clip and the track's first
    // slot stays empty.
    const SesxImport looped = convert(s);
    const model::Track* lv = track_named(looped.session, "Vox");
    EXPECT_FALSE(lv->mixer.inserts[0].has_value());
    ASSERT_EQ(only_clip(*lv).fx.size(), 1u);
}

// ---- Automation ----

TEST(SesxConvertAutomation, VolumeMuteAndTheBudget) {
    std::uint64_t budget = 1000;
    // On this curved scale 0.65 is 0 dB.
    const std::vector<SesxKeyframe> keys = {{0, 0.65}, {1000, 0.75}};
    const auto points = volume_keyframes_to_envelope(keys, 0, 0, budget);
    // The curve between two keys is drawn as ten straight steps: 1000 samples give points at 0,
    // 100 and so on up to 1000, eleven in all. Each point is taken from the budget, which falls
    // from 1000 to 989.
    ASSERT_EQ(points.size(), 11u);
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i].at, static_cast<std::int64_t>(i * 100));
    EXPECT_EQ(points[0].db, 0.0f);
    EXPECT_EQ(budget, 989u);
    // With keys only 5 samples apart, ten steps would repeat positions. The result is one point
    // for each sample from 0 to 5, so six.
    const std::vector<SesxKeyframe> near = {{0, 0.65}, {5, 0.75}};
    EXPECT_EQ(volume_keyframes_to_envelope(near, 0, 0, budget).size(), 6u);
    // A held key keeps its value until the sample before the next key: points at 0, 999 and 1000.
    // Without the one at 999 the level would glide down over the whole stretch.
    const std::vector<SesxKeyframe> hold = {{0, 0.65, true}, {1000, 0.2}};
    const auto held = volume_keyframes_to_envelope(hold, 0, 0, budget);
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held[1], (EnvelopePoint{999, 0.0f}));
    EXPECT_NEAR(volume_db(1.0), 15.04, 0.01);
    EXPECT_NEAR(volume_db(0.2), -22.87, 0.01);
    // Zero has no logarithm, so the scale ends at a floor of -144 dB.
    EXPECT_EQ(volume_db(0), -144);

    SesxSession s = session_48k();
    SesxTrack t = audio(1, "A");
    // The keyed parameter 0 is scaled by the constant parameter 1: 0 dB plus the -6.02 dB of a
    // factor 0.5 gives the first point of the lane.
    t.components.push_back(comp("trackFader", "f", {param(0, 0.65, keys), param(1, 0.5)}));
    // Mute keys become plain 0 or 1, with 0.5 counting as on. The last two keys both give 1, and
    // both points are kept.
    t.components.push_back(comp("trackMute", "m", {param(0, 0, {{0, 0.2}, {10, 0.5}, {20, 0.9}})}));
    s.tracks.push_back(t);
    SesxTrack second = audio(2, "B");
    // Parameter 0 appears twice. The first one has no keyframes and it decides, so track B gets no
    // volume lane.
    second.components.push_back(comp("trackFader", "f", {param(0, 1.0), param(0, 1.0, keys)}));
    s.tracks.push_back(second);
    const SesxImport r = convert(s);
    const model::Track* a = track_named(r.session, "A");
    const model::AutomationLane* vol = lane(*a, AutoParam::volume());
    ASSERT_NE(vol, nullptr);
    ASSERT_EQ(vol->points.size(), 11u);
    EXPECT_NEAR(vol->points[0].value, -6.02, 0.01);
    const model::AutomationLane* mute = lane(*a, AutoParam::mute());
    ASSERT_NE(mute, nullptr);
    ASSERT_EQ(mute->points.size(), 3u);
    EXPECT_EQ(mute->points[0].value, 0.0f);
    EXPECT_EQ(mute->points[1].value, 1.0f);
    EXPECT_EQ(mute->points[2].value, 1.0f);
    EXPECT_EQ(lane(*track_named(r.session, "B"), AutoParam::volume()), nullptr);
    EXPECT_EQ(r.report.track_envelopes, 2u);

    // Once the budget is spent a volume lane keeps no points; mute lanes keep theirs.
    SesxSession many = session_48k();
    std::vector<SesxKeyframe> big;
    // Keys 2 samples apart need a point at each sample, about 400,000 in all. That is twice what
    // the import's budget of 200,000 allows, so the first track uses it up.
    for (int i = 0; i < 200001; ++i) big.push_back({i * 2, 0.65});
    SesxTrack first = audio(1, "First");
    first.components.push_back(comp("trackFader", "f", {param(0, 0.65, big)}));
    SesxTrack late = audio(2, "Late");
    late.components.push_back(comp("trackFader", "f", {param(0, 0.65, keys)}));
    late.components.push_back(comp("trackMute", "m", {param(0, 0, {{0, 1}, {5, 0}})}));
    many.tracks = {first, late};
    const SesxImport m = convert(many);
    EXPECT_EQ(lane(*track_named(m.session, "First"), AutoParam::volume())->points.size(), 200000u);
    const model::Track* l = track_named(m.session, "Late");
    // The lane still exists but is empty, which differs from a track that never had automation.
    ASSERT_NE(lane(*l, AutoParam::volume()), nullptr);
    EXPECT_TRUE(lane(*l, AutoParam::volume())->points.empty());
    EXPECT_EQ(lane(*l, AutoParam::mute())->points.size(), 2u);
    // Both volume lanes are counted, the empty one included.
    EXPECT_EQ(entry(m.report, "Track volume automation")->count, 2u);
}

// ---- Pan and pan law ----

TEST(SesxConvertPan, Formulas) {
    EXPECT_NEAR(equal_power_position(50), 0.4097, 1e-4);
    EXPECT_GT(panner_position(50), equal_power_position(50));
    // Both pan laws agree at the centre and at the two ends, where the position is just the pan
    // divided by 100. Between those points they differ, as the line above shows for 50.
    for (double p : {100.0, -100.0, 0.0}) {
        EXPECT_EQ(equal_power_position(p), p / 100);
        EXPECT_EQ(panner_position(p), p / 100);
    }
    // A pan that is not a number lands in the centre and does not spread into the mixer.
    EXPECT_EQ(equal_power_position(std::nan("")), 0);
    const LogPan centre = audition_log_pan(0);
    EXPECT_EQ(centre.position, 0);
    EXPECT_NEAR(centre.trim_db, 3.00, 0.005);
    EXPECT_NEAR(audition_log_pan(100).position, 1, 1e-5);
    // The cut is far from linear near the end of travel: going from 0.9 to 0.95 adds about 6 dB,
    // and the last 0.05 adds about 59 dB.
    EXPECT_NEAR(log_cut_db(0.9), -49.41, 1e-9);
    EXPECT_NEAR(log_cut_db(0.95), -55.525, 1e-9);
    EXPECT_EQ(log_cut_db(1), -115);
    EXPECT_NEAR(pan_from_audition(30, false), 22.24, 0.01);
    EXPECT_NEAR(pan_from_audition(30, true), 46.85, 0.01);
    // A centred first pan leaves the second one alone: 50 comes out as 40.97, the equal-power
    // position of 50, with no gain change.
    const auto [pan, gain] = combine_pans(0, 50);
    EXPECT_NEAR(pan, 40.97, 0.01);
    EXPECT_EQ(gain, 0);
    // Hard to one side and then hard to the other leaves no signal, which is written as the centre
    // at -120 dB.
    EXPECT_EQ(combine_pans(100, -100), (std::pair<double, double>{0, -120}));
    // Pan keyframes are stored from 0 to 1 and run backwards: (0.5 - value) × 200, so 0.25 gives
    // 50 and 1 gives -100. Constant pans in these tests are written from -100 to 100 instead.
    EXPECT_EQ(pan_position(0.25), 50);
    EXPECT_EQ(pan_position(0), 100);
    EXPECT_EQ(pan_position(1), -100);
    EXPECT_EQ(parse_channel_type("STEREO"), ChannelFormat::stereo());
    EXPECT_FALSE(parse_channel_type("quad"));
    std::uint64_t budget = 10;
    // The ramp from -6 to 6 crosses 0 dB halfway, so a point is added at 50 and everything after
    // it is held at 0. Flattening just the last point would bend the whole ramp. The highest boost
    // removed, 6 dB, is returned beside the envelope.
    const std::vector<EnvelopePoint> boosted = {{0, -6}, {100, 6}};
    const auto [cut, boost] = cut_envelope_boosts(boosted, budget);
    EXPECT_EQ(cut, (std::vector<EnvelopePoint>{{0, -6}, {50, 0}, {100, 0}}));
    EXPECT_EQ(boost, 6.0f);
    // Points are sorted by position, and of two at the same position the first one given stays: 1
    // and not 3 at 10.
    const auto lane_points = make_automation_lane(AutoParam::volume(), {{10, 1}, {5, 2}, {10, 3}}).points;
    EXPECT_EQ(lane_points, (std::vector<model::AutomationPoint>{{5, 2}, {10, 1}}));
}

TEST(SesxConvertPan, StereoBalancePanListsAndPanLaw) {
    const auto stereo_panned = [](double pan, int effects) {
        SesxTrack t = audio(1, "S");
        t.components.push_back(comp("trackPan", "Audition.StereoPanner", {param(0, pan)}));
        if (effects > 0) {
            SesxEffectsRack rack;
            rack.pre_fader = true;
            for (int i = 0; i < effects; ++i) rack.slots.push_back(slot(named_effect("Chorus"), i));
            t.effects_rack = rack;
        }
        return t;
    };
    SesxSession s = session_48k();
    s.tracks.push_back(stereo_panned(30, 2));
    SesxImport r = convert(s);
    const model::Track* t = track_named(r.session, "S");
    // Two effects fill slots 0 and 1, so the balance comes after them in slot 2.
    ASSERT_TRUE(t->mixer.inserts[2]);
    EXPECT_EQ(t->mixer.inserts[2]->plugin, "qel_balance");
    EXPECT_NEAR(t->mixer.inserts[2]->params.at("balance"), 100 * equal_power_position(30), 1e-4);
    // Limits the balance to the track's own output, so that a send does not receive the track's
    // pan.
    EXPECT_EQ(t->mixer.inserts[2]->params.at("main_only"), 1.0f);
    // With no pan power in the session, a centred stereo track is lowered by 3.01 dB.
    EXPECT_EQ(t->mixer.trim_db, static_cast<float>(-3.0103));
    EXPECT_EQ(details(r.report, "Stereo track pan as Audition's balance (Stereo Balance insert: each channel stays on "
                                "its side; the track's output only, sends keep their own pan)"),
              std::vector<std::string>{"S +30"});
    EXPECT_EQ(entry(r.report, "Audition's pan law: a centred stereo track is 3 dB down per channel (trim)")->details_en,
              std::vector<std::string>{"1 track -3.01 dB"});

    // Ten effects fill all ten slots and leave no room for the balance insert. The pan then goes
    // to the track's left and right panners: the left one moves in from -1 to -0.4 and the right
    // one stays hard right.
    s.tracks = {stereo_panned(30, 10)};
    r = convert(s);
    t = track_named(r.session, "S");
    ASSERT_EQ(t->mixer.pan.size(), 2u);
    EXPECT_NEAR(t->mixer.pan[0], -0.4, 1e-6);
    EXPECT_EQ(t->mixer.pan[1], 1.0f);
    EXPECT_NE(entry(r.report, "Stereo track pan as Tovrin Audio left/right panners (insert slots full)"), nullptr);

    struct LawCase {
        std::optional<double> power;
        bool logarithmic;
        float trim;
    };
    // A power close to -3 snaps to the exact -3.0103 dB, -4.5 is taken as it is and -8 is limited
    // to -6. In logarithmic mode the power is not used, and a centred track gets no trim.
    for (const LawCase& c : {LawCase{-2.995, false, -3.0103f}, LawCase{-4.5, false, -4.5f}, LawCase{-8, false, -6.0f},
                             LawCase{-4.5, true, 0.0f}}) {
        SesxSession law = session_48k();
        law.pan_power = c.power;
        law.default_pan_mode_logarithmic = c.logarithmic;
        law.tracks = {audio(1, "S")};
        EXPECT_EQ(track_named(convert_session(law, "a").session, "S")->mixer.trim_db, c.trim) << *c.power;
    }

    // A mono session's mono track: +3 dB, moved behind a compressor.
    SesxSession mono = session_48k();
    mono.audio_channel_type = "mono";
    SesxTrack m = audio(1, "M", "mono");
    SesxEffectsRack rack;
    rack.pre_fader = true;
    rack.slots.push_back(slot(named_effect("Compressor")));
    m.effects_rack = rack;
    mono.tracks = {m, master()};
    r = convert(mono);
    t = track_named(r.session, "M");
    // A trim acts before the inserts and would push the compressor 3 dB harder. The +3 dB
    // therefore becomes a Gain in the slot after it, and the trim stays at 0.
    EXPECT_EQ(t->mixer.trim_db, 0.0f);
    ASSERT_TRUE(t->mixer.inserts[1]);
    EXPECT_EQ(t->mixer.inserts[1]->plugin, "gain");
    EXPECT_EQ(t->mixer.inserts[1]->params.at("gain"), 3.0f);
    EXPECT_EQ(t->mixer.inserts[1]->preset, "Audition: Pan law");
    EXPECT_EQ(details(r.report, "Audition's pan law after the track's effects (a Gain after the inserts, as limiters, "
                                "compressors and distortion depend on the level going in)"),
              std::vector<std::string>{"M +3.00 dB"});

    // A surround panner leaves the centre.
    SesxSession sur = session_48k();
    SesxTrack su = audio(1, "Sur");
    su.components.push_back(comp("trackPan", "Audition.SurroundPanner", {param(0, 40)}));
    sur.tracks = {su};
    r = convert(sur);
    // The pan value of 40 is not carried over. The stereo track keeps its left and right panners
    // fully apart, and the report names the panner.
    EXPECT_EQ(track_named(r.session, "Sur")->mixer.pan, (std::vector<float>{-1, 1}));
    EXPECT_EQ(details(r.report, "Audition 5.1 surround panner: Tovrin Audio centre pan"),
              std::vector<std::string>{"Sur (Audition.SurroundPanner)"});
}

TEST(SesxConvertPan, SplineEnvelopes) {
    // Makes a bus with a spline pan of two keys one second apart, the first at the given second.
    // The keys are 0.2 and 0.6, which are pans of 60 and -20, so the pan moves to the left.
    const auto bus_session = [](double rate, std::int64_t first) {
        SesxSession s = session_48k();
        s.sample_rate = rate;
        SesxTrack b = kind_track(SesxTrackKind::Bus, 1, "Bus");
        const auto r = static_cast<std::int64_t>(rate);
        b.components.push_back(comp("trackPan", "Audition.StereoPanner",
                                    {param(0, 0, {{first * r, 0.2}, {(first + 1) * r, 0.6}}, true)}));
        s.tracks = {b};
        return s;
    };
    SesxImport r = convert(bus_session(48000, 41));
    const model::Track* b = track_named(r.session, "Bus");
    const model::AutomationLane* jump = lane(*b, AutoParam::plugin(0, "balance"));
    ASSERT_NE(jump, nullptr);
    // The lane holds the first key's pan up to the sample before 41 s and then jumps to hard left,
    // the direction in which the keys move. The second key's own value of -20 does not appear.
    ASSERT_EQ(jump->points.size(), 2u);
    EXPECT_EQ(jump->points[0].at, 41 * 48000 - 1);
    EXPECT_NEAR(jump->points[0].value, pan_from_audition(60, false), 1e-4);
    EXPECT_EQ(jump->points[1], (model::AutomationPoint{41 * 48000, -100}));
    EXPECT_NE(entry(r.report, "Two-point spline track pan envelope from 40 s on, up to 3 s long: Audition 2026 pans "
                              "hard the way it moves from its first point"),
              nullptr);
    // The jump needs both conditions. The same keys at 44100 Hz, or starting at 39 s, give an
    // ordinary lane with steps between the keys.
    for (const SesxSession& straight : {bus_session(44100, 41), bus_session(48000, 39)}) {
        r = convert(straight);
        EXPECT_NE(entry(r.report, "Spline automation as straight segments"), nullptr);
        EXPECT_GT(lane(*track_named(r.session, "Bus"), AutoParam::plugin(0, "balance"))->points.size(), 2u);
    }
    // On an audio track the curve comes first.
    SesxSession curve = bus_session(48000, 41);
    curve.tracks[0].kind = SesxTrackKind::Audio;
    r = convert(curve);
    EXPECT_NE(entry(r.report, "Spline track pan envelopes as Audition 2026's curve from the session start, where "
                              "Audition pans hard included"),
              nullptr);
    const model::AutomationLane* c = lane(*track_named(r.session, "Bus"), AutoParam::plugin(0, "balance"));
    ASSERT_NE(c, nullptr);
    // The curve is laid from the session start, so the lane begins at 0 although the first key is
    // at 41 s.
    EXPECT_EQ(c->points.front().at, 0);

    // The sampling bound holds for the import, not per track: each of these
    // tracks costs about 0.6e9 evaluations, so the third one gets straight
    // segments although it alone would be within the bound.
    SesxSession heavy = session_48k();
    heavy.duration = 48000LL * 2910;
    std::vector<SesxKeyframe> wave;
    // The keys swing between pan 20 and -20 each second, so the curve has to be worked out over a
    // long stretch.
    for (int k = 0; k < 256; ++k) wave.push_back({k * 48000LL, (k % 2) ? 0.6 : 0.4});
    for (int i = 0; i < 3; ++i) {
        SesxTrack t = audio(i, "T" + std::to_string(i));
        t.components.push_back(comp("trackPan", "Audition.StereoPanner", {param(0, 0, wave, true)}));
        heavy.tracks.push_back(t);
    }
    const SesxImport h = convert_session(heavy, "h");
    const ReportEntry* curved = entry(h.report, "Spline track pan envelopes as Audition 2026's curve from the session "
                                                "start, where Audition pans hard included");
    ASSERT_NE(curved, nullptr);
    EXPECT_EQ(curved->details, (std::vector<std::string>{"T0", "T1"}));
    // The third track is not lost: it falls back to straight segments and is reported under that
    // heading.
    EXPECT_EQ(details(h.report, "Spline automation as straight segments"), std::vector<std::string>{"T2"});
}

// ---- Sends ----

TEST(SesxConvertSends, SlotsLevelsMutesAndPans) {
    SesxSession s = session_48k();
    s.tracks.push_back(kind_track(SesxTrackKind::Bus, 50, "FX"));
    s.tracks.push_back(master(100));
    SesxTrack t = audio(1, "Src");
    // Builds one send; a slot index of -1 asks for no particular slot.
    const auto send = [](std::int64_t slot_index, std::int64_t target, std::vector<SesxComponent> components) {
        SesxSend out;
        out.slot_index = slot_index;
        out.output_id = target;
        out.components = std::move(components);
        return out;
    };
    // Level parameter 1 is a linear factor here: 0.5 gives -6.02 dB. This send is the first to ask
    // for slot 3 and gets it.
    t.sends.push_back(send(3, 50, {comp("sendComponent", "", {param(1, 0.5)})}));
    // Slot 3 is taken, so this send moves to the lowest free slot, 0. Parameter 0 is the on
    // switch: 0.3 is below one half, so the send is muted.
    t.sends.push_back(send(3, 50, {comp("sendComponent", "", {param(1, 1), param(0, 0.3)})}));
    SesxComponent off = comp("sendComponent", "", {param(1, 1)});
    off.powered = false;
    t.sends.push_back(send(-1, 50, {off}));
    // An on value of exactly 0.5 still counts as on. This send has a panner of its own and must
    // not follow the track's pan.
    t.sends.push_back(send(-1, 50, {comp("sendComponent", "", {param(0, 0.5)}),
                                   comp("sendPan", "Audition.StereoPanner", {param(0, 40)})}));
    // The master is not a bus, so neither of these two sends can be placed. This one is silent and
    // loses nothing, so only the next one is reported, which makes the count 1.
    t.sends.push_back(send(-1, 100, {comp("sendComponent", "", {param(1, 0)})}));
    t.sends.push_back(send(-1, 100, {comp("sendComponent", "", {param(1, 0.5)})}));
    t.sends.push_back(send(-1, 50, {comp("sendComponent", "", {param(1, 1, {{0, 0.65}, {10, 0.65}})}),
                                   comp("sendPan", "Audition.SurroundPanner")}));
    s.tracks.push_back(t);
    const SesxImport r = convert(s);
    const model::Track* src = track_named(r.session, "Src");
    const auto& sends = src->mixer.sends;
    // Slots 0, 1, 2 and 4 were handed out in list order around the fixed slot 3. Five of the seven
    // sends were placed.
    ASSERT_TRUE(sends[3] && sends[0] && sends[1] && sends[2] && sends[4]);
    EXPECT_NEAR(sends[3]->level_db, -6.02, 0.01);
    EXPECT_FALSE(sends[3]->mute);
    EXPECT_EQ(sends[3]->target, model::Route::bus(r.session.busses[0].id));
    EXPECT_TRUE(sends[0]->mute);
    EXPECT_TRUE(sends[1]->mute);
    EXPECT_FALSE(sends[2]->mute);
    EXPECT_NEAR(sends[2]->pan, equal_power_position(40), 1e-6);
    // The law is set only on the send with its own stereo panner. The others leave it empty and
    // follow the main pan.
    EXPECT_EQ(sends[2]->balance_law, std::optional<std::uint8_t>(0));
    EXPECT_FALSE(sends[0]->balance_law);
    EXPECT_TRUE(sends[0]->follow_main_pan);
    EXPECT_EQ(details(r.report, "Sends to a target that is not a bus (such as the master)"), std::vector<std::string>{"Src"});
    EXPECT_EQ(entry(r.report, "Sends to a target that is not a bus (such as the master)")->count, 1u);
    EXPECT_NE(entry(r.report, "Surround send panner: follows the track pan"), nullptr);
    EXPECT_NE(lane(*src, AutoParam::send_level(4)), nullptr);
    EXPECT_EQ(r.report.sends, 5u);

    SesxSession eleven = session_48k();
    eleven.tracks.push_back(kind_track(SesxTrackKind::Bus, 50, "FX"));
    SesxTrack e = audio(1, "E");
    // Slots run from 0 to 9, so the eleventh send finds no room and is reported.
    for (int i = 0; i < 11; ++i) e.sends.push_back(send(i, 50, {}));
    eleven.tracks.push_back(e);
    EXPECT_EQ(details(convert(eleven).report, "Sends beyond Tovrin Audio's 10 send slots"), std::vector<std::string>{"E"});

    // A stereo bus of a -4.5 dB session sends 4.5 dB lower.
    SesxSession law = session_48k();
    law.pan_power = -4.5;
    SesxTrack bus = kind_track(SesxTrackKind::Bus, 50, "FX");
    bus.sends.push_back(send(0, 51, {}));
    law.tracks = {bus, kind_track(SesxTrackKind::Bus, 51, "Verb")};
    EXPECT_EQ(track_named(convert(law).session, "FX")->mixer.sends[0]->level_db, -4.5f);
    law.pan_power.reset();
    // Without a pan power the same send goes out at 0 dB, so the lowering comes from the session's
    // own law.
    EXPECT_EQ(track_named(convert(law).session, "FX")->mixer.sends[0]->level_db, 0.0f);
}

// ---- Clips ----

TEST(SesxConvertClips, TimesMediaAndSources) {
    SesxSession s = session_48k();
    // File 1 has backslashes and an upper-case extension, and file 2 has only an absolute path
    // without any extension. The media list has to show forward slashes in relative paths and take
    // its names from the last path part.
    s.files = {file(1, "Audio\\Take.WAV", "C:\\x\\Take.WAV"), file(2, "", "notes"), file(3, "../../etc/passwd")};
    SesxTrack t = audio(1, "T");
    SesxClip stretched = clip(1, 0, 48000);
    // Source points are counted in stretched time, so a stretch of 2 halves them for the file:
    // 48001 / 2 = 24000.5 becomes offset 24001.
    stretched.source_in = 48001;
    stretched.source_out = 96001;
    stretched.stretch = SesxClipStretch{2.0, 0, "", "varispeed"};
    stretched.channel_map = {{0, 0}, {1, 1}};
    // The clip lasts 5000 samples on the timeline but uses just 1000 of its file, so it ends after
    // 1000. Its fade-out starts at 3000, past the new end, and disappears.
    SesxClip looped = clip(2, 100000, 105000, 2);
    looped.source_in = 0;
    looped.source_out = 1000;
    looped.looped = true;
    looped.fade_out = {3000, 5000, "", 0, ""};
    // The second clip on file 1 needs 960,000 frames, far more than the first one.
    SesxClip same_file = clip(3, 200000, 200000 + 960000);
    SesxClip outside = clip(4, 0, 100, 3);
    // A stretch of 25 is out of range and falls back to 1.
    outside.stretch = SesxClipStretch{25, 0, "", ""};
    SesxClip missing = clip(5, 0, 100, 77);
    SesxClip zero = clip(6, 500, 500);
    // Ends one sample past 24 hours and is dropped. The clip below ends exactly at 24 hours and is
    // kept.
    SesxClip late = clip(7, 0, 48000LL * 86400 + 1);
    SesxClip edge = clip(8, 0, 48000LL * 86400, 2);
    t.clips = {stretched, looped, same_file, outside, missing, zero, late, edge};
    s.tracks.push_back(t);
    const SesxImport r = convert(s);
    const model::Track* tr = track_named(r.session, "T");
    const auto& clips = tr->active()->clips;
    // Of the eight clips three are left out: the one on the unlisted file 77, the one with no
    // length and the one past 24 hours.
    ASSERT_EQ(clips.size(), 5u);
    // These three lookups return references, so a miss records a failure and falls back to the
    // first element.
    const auto need = [&](std::string_view name) -> const MediaRequirement& {
        for (const MediaRequirement& m : r.media)
            if (m.file_name == name) return m;
        ADD_FAILURE() << name;
        return r.media[0];
    };
    const auto source = [&](std::string_view name) -> const model::Source& {
        for (const model::Source& src : r.session.sources)
            if (src.id == need(name).source) return src;
        ADD_FAILURE() << name;
        return r.session.sources[0];
    };
    // Three of the clips start at 0 and one file is used twice, so it takes both the start and the
    // source to tell a clip.
    const auto by_name = [&](std::string_view name, std::int64_t start) -> const model::Clip& {
        for (const model::Clip& c : clips)
            if (c.start == start && std::get<model::AudioContent>(c.content).source == need(name).source) return c;
        ADD_FAILURE() << start;
        return clips[0];
    };
    const model::Clip& st = by_name("Take.WAV", 0);
    EXPECT_EQ(std::get<model::AudioContent>(st.content).offset, 24001);
    EXPECT_EQ(st.stretch, 2.0);
    const model::Clip& lo = by_name("notes", 100000);
    EXPECT_EQ(lo.length, 1000);
    EXPECT_TRUE(lo.looped);
    EXPECT_EQ(lo.fade_out.len, 0);
    EXPECT_EQ(by_name("passwd", 0).stretch, 1.0);
    EXPECT_EQ(std::get<model::AudioContent>(by_name("passwd", 0).content).offset, 0);

    ASSERT_EQ(r.media.size(), 3u);
    EXPECT_EQ(need("Take.WAV").relative_path, "Audio/Take.WAV");
    EXPECT_EQ(need("Take.WAV").absolute_path, "C:\\x\\Take.WAV");
    // The requirement covers the greediest clip on the file. The source in the session, checked
    // further down, holds the need of the first clip alone.
    EXPECT_EQ(need("Take.WAV").min_frames, 960000u);
    EXPECT_EQ(need("Take.WAV").min_channels, 2u);
    EXPECT_EQ(need("notes").min_frames, 48000u * 86400u);
    EXPECT_EQ(need("passwd").relative_path, "../../etc/passwd");
    ASSERT_EQ(r.session.sources.size(), 3u);
    // The name drops the extension and the path keeps it. ".WAV" is recognised in upper case,
    // while a name without extension gets the format Other.
    EXPECT_EQ(source("Take.WAV").name, "Take");
    EXPECT_EQ(source("Take.WAV").path, "Audio/Take.WAV");
    EXPECT_EQ(source("Take.WAV").format, model::FileFormat::Wav);
    EXPECT_EQ(source("Take.WAV").frames, 48001u);  // the first clip's own need: ceil(96001 / 2)
    EXPECT_EQ(source("Take.WAV").channels, 2u);
    EXPECT_EQ(source("notes").path, "notes");
    EXPECT_EQ(source("notes").format, model::FileFormat::Other);
    EXPECT_EQ(source("notes").frames, 48000u * 86400u);
    EXPECT_EQ(source("passwd").path, "../../etc/passwd");
    EXPECT_EQ(r.report.media_files, 3u);
    EXPECT_EQ(details(r.report, "Clips that name a file not in the session's file list"), std::vector<std::string>{"T: T"});
    EXPECT_NE(entry(r.report, "Zero-length clips"), nullptr);
    EXPECT_EQ(entry(r.report, "Clips at a negative time or past 24 hours (damaged file?)")->count, 1u);
    EXPECT_EQ(details(r.report, "Varispeed time stretch"), std::vector<std::string>{"T ×2.0000"});
    EXPECT_NE(entry(r.report, "Looped clips longer than the stretch of file they use: they end where it ends "
                              "(clip-effect tails too), as in Audition's exports"),
              nullptr);
    EXPECT_EQ(r.report.clips, 5u);
}

TEST(SesxConvertClips, GainEnvelopesFadesAndAmplify) {
    SesxSession s = session_48k();
    s.files = {file(1, "a.wav")};
    SesxTrack t = audio(1, "T");
    SesxClip gain = clip(1, 0, 1000);
    gain.name = "Gain";
    // Clip gain parameter 1 is a linear factor, so 2.0 is +6.02 dB. Parameter 0, used on the next
    // clip, is on the curved scale where 0.65 is 0 dB.
    gain.components.push_back(comp("clipGain", "", {param(1, 2.0)}));
    // The fade-in reaches past the clip and is cut to its 1000 samples. The fade-out ends before
    // it starts and becomes 0.
    gain.fade_in = {0, 5000, "", 0, ""};
    gain.fade_out = {200, 100, "", 0, ""};
    SesxClip env = clip(2, 2000, 3000);
    env.name = "Env";
    env.source_in = 100;
    // Keyframes count from the start of the file. With the source starting at 100, the keys at 100
    // and 1100 land at 0 and 1000 in the clip. The spline flag is set, but the points follow
    // straight segments, and this is reported.
    env.components.push_back(comp("clipGain", "", {param(0, 1, {{100, 0.65}, {1100, 0.75}}, true)}));
    env.fade_in = {0, 100, "log", 40, ""};
    SesxClip amp = clip(3, 4000, 5000);
    amp.name = "Amp";
    SesxEffectsRack rack;
    // The two powered Amplify effects add up to -5 dB of clip gain. The third one is switched off,
    // so its -10 dB must not be counted.
    rack.slots = {slot(amplify(-3), 0), slot(amplify(-2), 1), slot(amplify(-10), 2, false)};
    amp.effects_rack = rack;
    SesxClip zero = clip(4, 6000, 7000);
    zero.name = "Zero";
    zero.components.push_back(comp("clipGain", "", {param(1, 0.0)}));
    // The constant 0.7 is above one half and mutes the clip. The keyframe on it cannot be carried
    // over and is only reported.
    zero.components.push_back(comp("clipMute", "", {param(0, 0.7, {{0, 1}})}));
    t.clips = {gain, env, amp, zero};
    s.tracks.push_back(t);
    const SesxImport r = convert(s);
    const auto& clips = track_named(r.session, "T")->active()->clips;
    ASSERT_EQ(clips.size(), 4u);
    EXPECT_NEAR(clips[0].gain_db, 6.0206, 1e-3);
    EXPECT_EQ(clips[0].fade_in.len, 1000);
    EXPECT_EQ(clips[0].fade_out.len, 0);
    ASSERT_EQ(clips[1].gain_env.size(), 11u);
    EXPECT_EQ(clips[1].gain_env[0].offset, 0);
    EXPECT_EQ(clips[1].gain_env[10].offset, 1000);
    EXPECT_EQ(clips[1].fade_in.len, 100);
    EXPECT_NEAR(clips[2].gain_db, -5.0, 1e-3);
    EXPECT_TRUE(clips[2].fx.empty());
    // A factor of 0 becomes the model's silence level, printed as -144.00 dB, and not minus
    // infinity.
    EXPECT_EQ(clips[3].gain_db, base::silence_db);
    EXPECT_TRUE(clips[3].muted);
    EXPECT_EQ(details(r.report, "Clip gain"), (std::vector<std::string>{"Gain +6.02 dB", "Zero -144.00 dB"}));
    EXPECT_EQ(details(r.report, "Clip volume envelopes"), std::vector<std::string>{"T: Env"});
    EXPECT_EQ(details(r.report, "Spline automation as straight segments"), std::vector<std::string>{"T: Env"});
    EXPECT_EQ(details(r.report, "Clip Amplify effect as clip gain (scale inferred, or unequal left/right as their mean)"),
              std::vector<std::string>{"T: Amp -5.0 dB"});
    EXPECT_EQ(details(r.report, "Fade curvature as the nearest Tovrin Audio shape"),
              std::vector<std::string>{"log +40 » Equal Power"});
    EXPECT_NE(entry(r.report, "Clip mute automation"), nullptr);
    // Only the two fades that keep a length are counted.
    EXPECT_EQ(r.report.fades, 2u);
    EXPECT_EQ(r.report.clip_envelopes, 1u);
}

TEST(SesxConvertClips, EffectsMonoSumOverlapsAndOrder) {
    SesxSession s = session_48k();
    s.files = {file(1, "a.wav")};
    // With overlapping playback off, Audition plays just the top clip, and that is what makes
    // these overlaps worth reporting.
    s.play_overlapping_clips = false;
    SesxTrack t = audio(1, "M", "mono");
    SesxClip a = clip(10, 0, 1000);
    // This clip is listed first but lies higher, so it must come after the other clip that starts
    // at 0.
    a.z_order = 2;
    a.channel_map = {{0, 0}, {1, 1}};
    SesxClip b = clip(11, 0, 1000);
    b.z_order = 1;
    // Swapped channels are not the file's plain order, so this clip gets no mono sum and is named
    // in the channel map entry.
    b.channel_map = {{0, 1}, {1, 0}};
    SesxClip fx = clip(12, 500, 2000);
    SesxEffectsRack rack;
    // "Chorus" has a counterpart and "Sparkle" has none, which gives one effect placed and one
    // left out. With three clips on the track the effect has to stay on the clip.
    rack.slots = {slot(named_effect("Chorus")), slot(named_effect("Sparkle"), 1)};
    fx.effects_rack = rack;
    fx.offline = true;
    fx.take_count = 2;
    t.clips = {a, b, fx};
    s.tracks.push_back(t);
    const SesxImport r = convert(s);
    const auto& clips = track_named(r.session, "M")->active()->clips;
    ASSERT_EQ(clips.size(), 3u);
    // Equal starts: the lower zOrder first, with the lower id.
    EXPECT_LT(clips[0].id, clips[1].id);
    EXPECT_FALSE(clips[0].qel_mono_sum);  // its channels are swapped
    EXPECT_TRUE(clips[1].qel_mono_sum);
    ASSERT_EQ(clips[2].fx.size(), 1u);
    EXPECT_EQ(clips[2].fx[0].plugin, "chorus");
    EXPECT_TRUE(clips[2].fx[0].bypass);  // values not read on a clip
    EXPECT_EQ(details(r.report, "Clip channel map: the file's channels in order"), std::vector<std::string>{"M: M"});
    EXPECT_NE(entry(r.report, "Every clip effect inserted bypassed: the clip plays without effects (turn them on in "
                              "Window > Clip Effects)"),
              nullptr);
    EXPECT_EQ(details(r.report, "Effects Tovrin Audio does not have"), std::vector<std::string>{"M: M (เอฟเฟกต์คลิป): Sparkle"});
    EXPECT_NE(entry(r.report, "Clips offline in Audition"), nullptr);
    EXPECT_NE(entry(r.report, "Alternate clip takes (the active take is kept)"), nullptr);
    // Each of the three clips overlaps both others, which makes three pairs, yet the report counts
    // 2.
    EXPECT_EQ(details(r.report, "Overlapping clips without a crossfade: Audition plays the top one, Tovrin Audio plays "
                                "both"),
              std::vector<std::string>{"M (2)"});
    EXPECT_EQ(r.report.effects, 1u);
    EXPECT_EQ(r.report.effects_left_out, 1u);
}

TEST(SesxConvertClips, ClipLimit) {
    SesxSession s = session_48k();
    s.files = {file(1, "a.wav")};
    SesxTrack t = audio(1, "A");
    // The limit holds for the whole session: 150,000 clips here and 50,001 on the second track are
    // one too many, so track B loses its last clip. The clips are 5 long and start 10 apart, so
    // none overlap.
    for (int i = 0; i < 150000; ++i) t.clips.push_back(clip(i, i * 10, i * 10 + 5));
    SesxTrack u = audio(2, "B");
    for (int i = 0; i < 50001; ++i) u.clips.push_back(clip(i, i * 10, i * 10 + 5));
    s.tracks = {t, u};
    const SesxImport r = convert_session(s, "a");
    EXPECT_EQ(r.report.clips, 200000u);
    EXPECT_EQ(details(r.report, "Clips beyond the limit"), std::vector<std::string>{"B"});
    EXPECT_EQ(track_named(r.session, "B")->active()->clips.size(), 50000u);
    EXPECT_EQ(r.media.size(), 1u);
}

// ---- Clip pans ----

TEST(SesxConvertClipPans, BalanceCurveAndOverlaps) {
    SesxSession s = session_48k();
    s.files = {file(1, "a.wav")};
    const auto panned = [](std::int64_t id, std::int64_t start, std::int64_t end, SesxParameter p) {
        SesxClip c = clip(id, start, end);
        c.components.push_back(comp("clipPan", "", {std::move(p)}));
        return c;
    };
    SesxTrack constant = audio(1, "C");
    // A constant pan becomes a balance among the clip's own effects. The keyed one strays only to
    // 0.503, a pan of -0.6, which is near enough to the centre to be dropped.
    constant.clips = {panned(1, 0, 1000, param(0, 30)), panned(2, 2000, 3000, param(0, 0, {{0, 0.5}, {5, 0.5}, {9, 0.503}}))};
    SesxTrack curve = audio(2, "Env");
    // The pan moves from 0 to 50 within the clip. Clip effects hold fixed values, so the movement
    // goes into a lane on a balance in the track's first insert.
    curve.clips = {panned(3, 96000, 144000, param(0, 0, {{0, 0.5}, {24000, 0.25}}))};
    SesxTrack overlap = audio(3, "Over");
    // The two clips share samples 5000 to 10000 with opposite pans, but the track has just one
    // balance lane.
    overlap.clips = {panned(4, 0, 10000, param(0, 0, {{0, 0.75}, {100, 0.7}})),
                     panned(5, 5000, 20000, param(0, 0, {{0, 0.25}, {100, 0.3}}))};
    SesxTrack mono = audio(4, "Mono", "mono");
    mono.clips = {panned(6, 0, 1000, param(0, 40))};
    s.tracks = {constant, curve, overlap, mono};
    const SesxImport r = convert(s);

    const model::Track* c = track_named(r.session, "C");
    const auto& cc = c->active()->clips;
    ASSERT_EQ(cc.size(), 2u);
    ASSERT_EQ(cc[0].fx.size(), 1u);
    EXPECT_EQ(cc[0].fx[0].plugin, "qel_balance");
    EXPECT_NEAR(cc[0].fx[0].params.at("balance"), 22.24, 0.01);
    EXPECT_EQ(cc[0].fx[0].preset, "Audition: Clip pan");
    EXPECT_TRUE(cc[1].fx.empty());

    const model::Track* e = track_named(r.session, "Env");
    ASSERT_TRUE(e->mixer.inserts[0]);
    EXPECT_EQ(e->mixer.inserts[0]->plugin, "qel_balance");
    const model::AutomationLane* pan = lane(*e, AutoParam::plugin(0, "balance"));
    ASSERT_NE(pan, nullptr);
    ASSERT_GE(pan->points.size(), 3u);
    EXPECT_EQ(pan->points[0].at, 0);
    // The lane takes up the clip's first pan 4800 samples early: 96000 - 4800 = 91200, a tenth of
    // a second at 48000 Hz. The point one sample before it holds the centre until then.
    EXPECT_EQ(pan->points[1], (model::AutomationPoint{91199, 0}));
    EXPECT_EQ(pan->points[2], (model::AutomationPoint{91200, 0}));
    // After the clip the lane goes back to the centre.
    EXPECT_EQ(pan->points.back().value, 0.0f);
    EXPECT_NE(entry(r.report, "Clip pan envelopes on a stereo track as automation of a Stereo Balance after the clip's "
                              "effects, before the track's effects and sends, as in Audition"),
              nullptr);

    EXPECT_EQ(details(r.report, "Overlapping clips with different pans: the later clip sets the pan from its start"),
              std::vector<std::string>{"Over"});
    EXPECT_EQ(details(r.report, "Clip pan on a mono track: Audition does not apply it"),
              std::vector<std::string>{"Mono: Mono +40"});
}

// ---- Racks ----

TEST(SesxConvertRack, GainsSlotsAndClipBoosts) {
    // The rack code runs here without convert_session, so the test sets up the context itself. Its
    // report gathers the entries of all the calls below, and the counts depend on their order.
    ConvertContext cx(SesxSession{});
    cx.sample_rate = 48000;
    std::vector<std::optional<model::Insert>> slots(10);
    SesxEffectsRack empty;
    empty.components.push_back(comp("rackInput", "", {param(0, 1.0)}));
    // A factor of 1 changes nothing, so no Gain is placed, nothing is reported and the next free
    // slot stays 3. The return value is the slot to go on from.
    EXPECT_EQ(convert_rack(cx, empty, "L", slots, 3, RackKind::Track), 3u);
    EXPECT_TRUE(cx.report.entries.empty());

    SesxEffectsRack in;
    in.components.push_back(comp("rackInput", "", {param(0, 2.0)}));
    in.components.push_back(comp("rackOutput", "", {param(0, 0.0)}));
    // Input and output each take one slot, so the next free one is 2. The output factor of 0 turns
    // into the silence level.
    EXPECT_EQ(convert_rack(cx, in, "L", slots, 0, RackKind::Track), 2u);
    EXPECT_NEAR(slots[0]->params.at("gain"), 6.0206, 1e-4);
    EXPECT_EQ(slots[0]->preset, "Audition: Rack Input");
    EXPECT_EQ(slots[1]->params.at("gain"), base::silence_db);
    EXPECT_EQ(details(cx.report, "Rack input/output gain (as Gain plugins)"),
              (std::vector<std::string>{"L in +6.02 dB", "L out -144.00 dB"}));

    // No slot left: the gain is not placed and says so.
    EXPECT_EQ(convert_rack(cx, in, "Full", slots, 10, RackKind::Track), 10u);
    EXPECT_EQ(details(cx.report, "Effects beyond Tovrin Audio's 10 insert slots"),
              (std::vector<std::string>{"Full: Rack Input", "Full: Rack Output"}));

    // On a clip a boost is reported rather than placed.
    std::vector<std::optional<model::Insert>> clip_slots(10);
    SesxEffectsRack boost;
    // 1.41254 is 10^(3/20), a boost of 3 dB.
    boost.components.push_back(comp("rackOutput", "", {param(0, 1.4125375446227544)}));
    EXPECT_EQ(convert_rack(cx, boost, "C", clip_slots, 0, RackKind::Clip), 0u);
    // Still the count from the track rack, so the boost on the clip did not add to this entry.
    EXPECT_EQ(entry(cx.report, "Rack input/output gain (as Gain plugins)")->count, 2u);
    // The full text of this entry is long, so it is searched by its beginning and not through
    // entry().
    const ReportEntry* boosts = nullptr;
    for (const ReportEntry& e : cx.report.entries)
        if (e.item_en.starts_with("Boosts in clip effects left out")) boosts = &e;
    ASSERT_NE(boosts, nullptr);
    EXPECT_EQ(boosts->details, std::vector<std::string>{"C: Rack Output +3.0 dB"});
}

std::string tube_state(float gain) {
    // Builds a 32-byte plug-in state as Base64: one zero byte, the seven signature bytes, a whole
    // number at 8 and five floats from 12 to 31. Only the first float changes between cases.
    std::vector<std::uint8_t> b(32, 0);
    for (std::size_t i = 0; i < 7; ++i) b[1 + i] = plugin_state_signature[i];
    const auto put = [&](std::size_t at, std::uint32_t u) {
        // Writes the low byte first, whatever the byte order of the machine that runs the test.
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
    };
    const auto put_f = [&](std::size_t at, float v) {
        std::uint32_t u;
        // Copies the bits of the float; a cast would convert its value to a whole number instead.
        std::memcpy(&u, &v, 4);
        put(at, u);
    };
    put(8, 6);
    put_f(12, gain);
    put_f(16, -20);
    put_f(20, 4);
    put_f(24, 10);
    put_f(28, 100);
    return base::base64_encode(b);
}

TEST(SesxConvertRack, ClipBoostPass) {
    const auto tube = [](float gain, std::optional<std::string> preset) {
        SesxComponent c = comp("", "f527fd12-24bf-411f-a46e-5b997cec32d4");
        c.preset_chunk_data = tube_state(gain);
        c.has_preset_chunk = true;
        c.preset_name = std::move(preset);
        return c;
    };
    struct Case {
        float gain;
        std::optional<std::string> preset;
        float makeup;
    };
    // The makeup is not copied from the state: doubling the gain from 10 to 20 raises it by just 2
    // dB. With a preset name, the same state that gave 6.75 ends at 0.
    for (const Case& k : {Case{10, std::nullopt, 6.75f}, Case{20, std::nullopt, 8.75f}, Case{10, "Warm", 0.0f}}) {
        // Each case needs a fresh context and fresh slots, so that nothing used up by one case
        // changes the next.
        ConvertContext cx(SesxSession{});
        std::vector<std::optional<model::Insert>> slots(10);
        SesxEffectsRack rack;
        rack.slots.push_back(slot(tube(k.gain, k.preset)));
        EXPECT_EQ(convert_rack(cx, rack, "C", slots, 0, RackKind::Clip), 1u);
        ASSERT_TRUE(slots[0]);
        EXPECT_EQ(slots[0]->plugin, "compressor");
        EXPECT_EQ(slots[0]->params.at("makeup"), k.makeup) << k.gain;
    }

    // An EQ's boosts: input 6, bands 3 and 5 give 11 dB.
    std::vector<std::optional<model::Insert>> placed(2);
    placed[0] = model::Insert::make("eq_7band");
    // The bands count by their largest boost and not by their sum: 6 + 5 = 11, not 14. All boosts
    // go to 0, while the cut of -2 stays.
    placed[0]->params = {{"input_gain", 6}, {"low_shelf_gain", 3}, {"mid_gain", 5}, {"high_mid_gain", -2}};
    placed[1] = model::Insert::make("gain");
    placed[1]->params = {{"gain", 4}};
    placed[1]->bypass = true;
    // The budget is passed by reference and used up by the call, so it is set again before each
    // separate check.
    double budget = 2.5084863;
    const ClipBoosts boosts = remove_clip_boosts(placed, budget);
    EXPECT_NEAR(boosts.total_db, 11.0, 1e-6);
    EXPECT_FALSE(boosts.feedback);
    EXPECT_EQ(placed[0]->params, (std::map<std::string, float>{
                                     {"input_gain", 0}, {"low_shelf_gain", 0}, {"mid_gain", 0}, {"high_mid_gain", -2}}));
    EXPECT_EQ(placed[1]->params.at("gain"), 4.0f);  // bypassed inserts are left alone

    // An Echo at 100 % feedback under Audition's law is bypassed; two Echoes share one budget.
    std::vector<std::optional<model::Insert>> echo(1);
    echo[0] = model::Insert::make("qel_echo");
    echo[0]->params = {{"law", 1}, {"feedback_l", 100}};
    budget = 2.5084863;
    // At 100 % feedback the echo would not die away, and lowering a level cannot change that. The
    // insert is bypassed and the result says so.
    EXPECT_TRUE(remove_clip_boosts(echo, budget).feedback);
    EXPECT_TRUE(echo[0]->bypass);
    const auto loud_echo = [] {
        std::vector<std::optional<model::Insert>> e(1);
        e[0] = model::Insert::make("qel_echo");
        e[0]->params = {{"law", 1}, {"feedback_l", 60}, {"feedback_r", 60}, {"level_l", 100}, {"level_r", 100}};
        return e;
    };
    auto first = loud_echo(), second = loud_echo();
    budget = 2.5084863;
    // The first echo fits the budget and is left alone. The second, identical one finds less of it
    // and has its levels lowered.
    EXPECT_EQ(remove_clip_boosts(first, budget).total_db, 0.0);
    EXPECT_GT(remove_clip_boosts(second, budget).total_db, 0.0);
    EXPECT_LT(second[0]->params.at("level_l"), 100.0f);
}

// ---- Fixtures read from documents ----

std::string fixture_document() {
    // Holds a few deliberate gaps. The clip "Gone" names file 9, which is not listed, and the
    // master has no output element. The fade-out has a shape but no type.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<sesx version="1.9">
  <session appVersion="25.0" appBuild="7" sampleRate="48000" bitDepth="24" duration="480000" audioChannelType="stereo">
    <name>Fixture</name>
    <tracks>
      <busTrack index="1" id="20">
        <trackParameters><name>FX</name></trackParameters>
        <trackAudioParameters audioChannelType="stereo"><trackOutput outputID="100" type="trackID"/></trackAudioParameters>
      </busTrack>
      <audioTrack index="2" id="1">
        <trackParameters trackHeight="132" trackHue="240"><name>Vox</name></trackParameters>
        <trackAudioParameters audioChannelType="mono">
          <trackOutput outputID="20" type="trackID"/>
          <component componentID="Audition.Fader" id="trackFader"><parameter index="0" parameterValue="0.5"/></component>
          <component componentID="Audition.StereoPanner" id="trackPan"><parameter index="0" parameterValue="-20"/></component>
        </trackAudioParameters>
        <audioClip id="1" name="Verse" fileID="1" startPoint="48000" endPoint="144000" sourceInPoint="0" sourceOutPoint="96000" hue="0">
          <component id="clipGain"><parameter index="1" parameterValue="0.5"/></component>
          <fadeIn startPoint="0" endPoint="4800" type="cosine"/>
          <fadeOut startPoint="0" endPoint="9600" shape="-30"/>
        </audioClip>
        <audioClip id="2" name="Gone" fileID="9" startPoint="200000" endPoint="210000"/>
      </audioTrack>
      <masterTrack index="0" id="100"><trackParameters><name>Main</name></trackParameters></masterTrack>
    </tracks>
  </session>
  <files><file id="1" relativePath="Vox_01.wav" absolutePath="C:\Takes\Vox_01.wav"/></files>
</sesx>
)";
}

TEST(SesxConvertFixture, DocumentGoldenReport) {
    const std::string doc = fixture_document();
    // The parser takes bytes and a length, so the text is passed as unsigned bytes without its
    // ending zero.
    const auto parsed = parse_sesx({reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()});
    ASSERT_TRUE(parsed.has_value());
    const SesxImport r = convert(*parsed, "Fixture.sesx");
    const model::Track* vox = track_named(r.session, "Vox");
    ASSERT_NE(vox, nullptr);
    EXPECT_EQ(vox->format, ChannelFormat::mono());
    EXPECT_NEAR(vox->mixer.volume_db, -6.0206, 1e-3);
    // A mono track uses the panner law in its own pan field. Stereo tracks get a balance insert
    // with the equal-power law instead.
    EXPECT_NEAR(vox->mixer.pan[0], -panner_position(20), 1e-6);
    EXPECT_EQ(vox->height, model::TrackHeight::Large);
    EXPECT_EQ(vox->color, (model::Rgb{98, 98, 217}));
    const model::Clip& verse = only_clip(*vox);
    // The "cosine" type has an exact counterpart, so it does not appear among the nearest shapes
    // in the report below.
    EXPECT_EQ(verse.fade_in, (model::Fade{4800, model::FadeShape::SCurve}));
    EXPECT_EQ(verse.fade_out.len, 9600);
    EXPECT_EQ(track_named(r.session, "Main")->kind, model::TrackKind::Master);

    // Pins the wording, the counts and the order of lines. The master appears as sent to the main
    // mix because it names no output. "0 of 1 found" is right: the converter only lists the media
    // it needs, and nothing here looks for the file.
    EXPECT_EQ(r.report.text(false), R"(File: Fixture.sesx
Made with Adobe Audition 25.0 (build 7) · format 1.9 · 48000 Hz · 24-bit · length 0:10.00
Audio tracks 1 · buses 1 · clips 1 · fades 2 · crossfades 0 · envelopes 0 · sends 0 · effects 0 · markers 0 · ranges 0
Media files: 0 of 1 found

Not imported (Tovrin Audio has no equivalent)
  - Clips that name a file not in the session's file list: Vox: Gone

Imported as the nearest equivalent
  - Fade curvature as the nearest Tovrin Audio shape: log -30 » Linear
  - Output to a missing track: sent to the main mix: Main

Imported as is
  - Clip gain: Verse -6.02 dB
  - Stereo buses at the centre pass 0 dB, as in Audition (no 3 dB trim; a bus's sends keep the send's own 3 dB at the centre): 1 bus)");
    // The same report object gives the Thai text, so both languages must list the same entries in
    // the same order.
    EXPECT_EQ(r.report.text(true), R"(ไฟล์: Fixture.sesx
สร้างด้วย Adobe Audition 25.0 (build 7) · รูปแบบไฟล์ 1.9 · 48000 Hz · 24 บิต · ยาว 0:10.00
แทร็กเสียง 1 · บัส 1 · คลิป 1 · เฟด 2 · ครอสเฟด 0 · เส้นอัตโนมัติ 0 · ส่งสัญญาณ 0 · เอฟเฟกต์ 0 · มาร์กเกอร์ 0 · ช่วง 0
ไฟล์สื่อ: พบ 0 จาก 1

นำเข้าไม่ได้ (Tovrin Audio ไม่มีส่วนนี้)
  - คลิปที่อ้างถึงไฟล์ที่ไม่มีในรายการไฟล์ของเซสชัน: Vox: Gone

นำเข้าแบบใกล้เคียง
  - ความโค้งของเฟดเป็นแบบที่ใกล้ที่สุดของ Tovrin Audio: log -30 » Linear
  - เอาต์พุตไปแทร็กที่ไม่มีในเซสชัน: ส่งเข้ามิกซ์หลัก: Main

นำเข้าครบ
  - เกนของคลิป: Verse -6.02 dB
  - บัสสเตอริโอที่แพนกลางผ่านที่ 0 dB แบบ Audition (ไม่ลด 3 dB การส่งสัญญาณออกจากบัสยังลด 3 dB ที่แพนกลาง): 1 บัส)");
}

// ---- Hostile descriptions ----

TEST(SesxConvertHostile, ExtremePositionsAndValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 2^52 is far beyond 24 hours of samples and still exact as a double, so rounding does not
    // hide a wrong position.
    constexpr std::int64_t big = std::int64_t{1} << 52;
    SesxSession s = session_48k();
    s.duration = std::numeric_limits<std::int64_t>::max();
    s.pan_power = nan;
    s.beats_per_minute = inf;
    s.bit_depth = -inf;
    s.files = {file(1, "a.wav")};
    SesxTrack t = audio(1, "X");
    t.height = nan;
    t.hue = inf;
    t.components.push_back(comp("trackFader", "f", {param(0, inf), param(1, nan, {{-big, nan}, {big, inf}})}));
    t.components.push_back(comp("trackPan", "Audition.StereoPanner",
                                {param(0, nan, {{-big, nan}, {big, inf}, {big, -inf}}, true)}));
    // Has no length and lies out of range, so it cannot survive.
    SesxClip a = clip(1, big, big);
    // The timeline position is fine, but the source range runs backwards and the stretch, fades
    // and envelopes hold values that are not finite. This is the clip that has to survive.
    SesxClip b = clip(2, 0, 1000);
    b.source_in = big;
    b.source_out = -big;
    b.stretch = SesxClipStretch{nan, inf, "", ""};
    b.fade_in = {-big, big, "", nan, ""};
    b.components.push_back(comp("clipGain", "", {param(1, inf), param(0, nan, {{-big, inf}, {big, nan}})}));
    b.components.push_back(comp("clipPan", "", {param(0, nan, {{-big, nan}, {big, 1e300}})}));
    SesxClip c = clip(3, 0, 1000);
    c.source_in = 0;
    c.source_out = big;
    c.looped = true;
    // The largest 64-bit channel number: adding 1 to it to get a channel count would overflow.
    c.channel_map = {{0, std::numeric_limits<std::int64_t>::max()}};
    t.clips = {a, b, c};
    SesxSend send;
    // Id 1 is the sending track itself, which is not a bus.
    send.output_id = 1;
    send.components.push_back(comp("sendComponent", "", {param(1, nan, {{big, inf}})}));
    t.sends.push_back(send);
    s.tracks.push_back(t);
    // The round trip inside convert matters most here. JSON has no form for NaN or infinity, and
    // NaN does not equal itself, so one such value left in the session would fail the comparison.
    const SesxImport r = convert(s);
    const model::Track* x = track_named(r.session, "X");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->active()->clips.size(), 1u);  // the looped one reads past 20 days of source
    for (const model::AutomationLane& l : x->automation)
        for (const model::AutomationPoint& p : l.points) EXPECT_TRUE(std::isfinite(p.value));
    // What a load would mend is mended here, and the report says so.
    const ReportEntry* mended = entry(r.report, "Positions beyond the longest session, brought into range or left out");
    ASSERT_NE(mended, nullptr);
    EXPECT_EQ(mended->category, ReportCategory::Nearest);
    // At least one detail must say where the mended position was.
    EXPECT_FALSE(mended->details.empty());
}

TEST(SesxConvertHostile, ManyKeyframesStayWithinTheBudget) {
    SesxSession s = session_48k();
    s.files = {file(1, "a.wav")};
    std::vector<SesxKeyframe> keys;
    // The value jumps between the two ends of the scale at each key, so no stretch is flat. The
    // last position, 399,999,000, still fits a 32-bit int.
    for (int i = 0; i < 400000; ++i) keys.push_back({i * 1000, (i % 2) ? 0.0 : 1.0});
    SesxTrack t = audio(1, "K");
    t.components.push_back(comp("trackPan", "Audition.StereoPanner", {param(0, 0, keys)}));
    t.components.push_back(comp("trackFader", "f", {param(0, 0.65, keys)}));
    // Ends at 400,000,000 samples, about 2.3 hours, so the clip is within the session limit and
    // its envelope is really converted.
    SesxClip c = clip(1, 0, 400000LL * 1000);
    c.components.push_back(comp("clipGain", "", {param(0, 1, keys)}));
    t.clips = {c};
    s.tracks.push_back(t);
    const SesxImport r = convert_session(s, "k");
    // Pan, volume and clip gain draw on one shared budget, so the sum is what counts. Three
    // separate budgets of 200,000 could pass a check on each envelope and still fail this one.
    std::size_t total = only_clip(*track_named(r.session, "K")).gain_env.size();
    for (const model::AutomationLane& l : track_named(r.session, "K")->automation) total += l.points.size();
    EXPECT_LE(total, 200000u);
}

}  // namespace
}  // namespace wavelark::qel_sesx
