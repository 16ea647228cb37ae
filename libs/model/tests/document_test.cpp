/*
 * Checks that a session can be written as a JSON document and read back, and that damaged
 * documents are either refused with a clear message or mended. The tests write a session to text,
 * sometimes alter that text, then load it and compare sessions, messages or bytes. Loading
 * includes a repair step, so an expected session has to go through the same repair before it is
 * compared. The last part calls that repair directly, through a table of cases that each damage a
 * small session and check the outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "wavelark/model/document.hpp"
#include "wavelark/model/read.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark_paths.hpp"

namespace wavelark::model {

namespace {

// Binary mode keeps line ends as they are for the byte comparison. A file that cannot be opened
// gives an empty text.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string doc(const Session& s) {
    // A failed write is recorded as a test failure and gives an empty text, so the calling test
    // goes on.
    auto text = s.to_json_pretty();
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

Clip numbered_clip(std::uint64_t id, std::int64_t start, std::int64_t length) {
    // The name is made from the id, such as c10 for id 10, so a clip is easy to tell in a failure
    // message.
    return Clip::make(id, "c" + std::to_string(id), start, length, AudioContent{1, 0});
}

// A session that uses every kind of record once.
Session full_session() {
    Session s;
    s.name = "Full \"one\"\n";
    s.key_signatures = {{0, "C major"}, {48000, "A minor"}};
    s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    s.add_track(TrackKind::Midi, ChannelFormat::mono());
    s.add_track(TrackKind::Master, ChannelFormat::stereo());
    // The reference is taken after the first three tracks are in place, and the fourth is added
    // below only after its last use, since a growing list may move its elements.
    Track& a = s.tracks[0];
    Clip c = numbered_clip(s.alloc_id(), 100, 48000);
    c.gain_db = 0.1f;
    c.gain_env = {{0, -3.5f}, {1000, 0.25f}};
    c.fade_in = {10, FadeShape::SCurve};
    c.color = Rgb{1, 2, 3};
    c.group = 77;
    c.fx.push_back(Insert::make("eq"));
    c.fx[0].params["gain"] = 0.1f;
    c.looped = true;
    c.qel_mono_sum = true;
    a.playlists[0].clips.push_back(c);
    a.playlists.push_back(Playlist{"take 2", {numbered_clip(s.alloc_id(), 0, 10)}});
    a.automation_lane_mut(AutoParam::volume()).points = {{0, -6.0f}, {100, 0.0f}};
    a.instrument = Insert::make("clap:synth");
    a.elastic = "polyphonic";
    // No track here has the id 99, so the folder points nowhere.
    a.folder = 99;
    Sequence seq;
    Note n{};
    n.pitch = 60;
    n.velocity = 90;
    n.channel = 1;
    n.length = 480;
    seq.notes.push_back(n);
    // The clip and its entry in midi_originals must share one id: the repair drops an original
    // that has no clip with its id.
    const std::uint64_t midi_id = s.alloc_id();
    s.tracks[1].playlists[0].clips.push_back(Clip::make(midi_id, "m", 0, 96000, MidiContent{seq}));
    s.midi_originals[midi_id] = seq;
    Source src;
    src.id = s.alloc_id();
    src.name = "kick";
    src.path = "/a/kick.wav";
    src.channels = 2;
    src.frames = 1000;
    src.sample_rate = 44100;
    src.format = FileFormat::Flac;
    s.sources.push_back(src);
    VideoSource v;
    v.id = s.alloc_id();
    v.name = "movie";
    v.frame_rate = 29.97;
    v.duration = 12.5;
    v.codec = "h264";
    s.videos.push_back(v);
    s.ensure_bus("Drums", ChannelFormat::stereo());
    s.add_marker("intro", MarkerKind::Selection, 0, 4800);
    s.markers[0].color = Rgb{9, 8, 7};
    s.markers[0].track = 1;
    Group g;
    g.id = s.alloc_id();
    g.name = "grp";
    // A letter outside ASCII, so the text encoding is tested as well.
    g.letter = U'ä';
    g.members = {1, 2};
    g.attributes = {"volume", "mute"};
    s.groups.push_back(g);
    s.edit.values["click.volume_db"] = -6.5;
    s.edit.flags.insert("score.title=x");
    s.edit.selected_tracks = {1};
    s.edit.sub_counter.reset();
    s.comments = "notes";
    s.qel_noise_print = "AAEC";

    // Every enumeration variant that carries data.
    a.mixer.input = Route::bus(5);
    a.mixer.output = Route::hardware("Out 3-4");
    a.mixer.sends[0] = SendSlot::make(Route::main());
    a.mixer.sends[0]->surround = SurroundPan{};
    a.mixer.sends[0]->balance_law = 1;
    a.mixer.inserts[2] = Insert::make("comp");
    a.mixer.inserts[2]->state = "AQID";
    a.mixer.inserts[2]->sample = 4;
    a.mixer.vca = 3;
    for (const AutoParam& p : {AutoParam::pan(1), AutoParam::mute(), AutoParam::send_level(0),
                               AutoParam::send_pan(1), AutoParam::send_mute(2), AutoParam::plugin(2, "ratio")})
        a.automation_lane_mut(p).points = {{10, 0.5f}};
    a.automation.back().enabled = false;
    s.busses[0].format = ChannelFormat::ambisonics(3);
    Sequence& midi = std::get<MidiContent>(s.tracks[1].playlists[0].clips[0].content).sequence;
    // The value -8192 is the lowest a MIDI pitch bend can take, and shows that negative values
    // keep their sign.
    for (const CtrlKind& k : {CtrlKind::cc(7), CtrlKind::pitch_bend(), CtrlKind::channel_pressure(),
                              CtrlKind::poly_pressure(60), CtrlKind::program()})
        midi.ctrls.push_back(CtrlEvent{0, 2, k, -8192});
    s.edit.grid = GridValue::frames(2);
    s.edit.nudge = GridValue::samples(100);
    s.tempo.tempos.push_back({1920, 90.5});
    s.tempo.meters.push_back({3840, 7, 8});
    s.add_track(TrackKind::Video, ChannelFormat::mono());
    s.tracks[2].playlists[0].clips.push_back(
        Clip::make(s.alloc_id(), "v", 0, 100, VideoContent{v.id, 48000}));
    return s;
}

}  // namespace

TEST(Document, default_session_writes_the_golden_document) {
    const std::string expected = read_file(std::string(WAVELARK_TEST_DATA) + "/default_session.wlark");
    // A missing data file reads as empty text; stopping here tells that apart from a real
    // difference in the document.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(doc(Session{}), expected);
}

TEST(Document, noise_print_is_the_twentieth_key_and_left_out_when_absent) {
    Session s;
    // An absent noise print leaves out the key itself rather than writing null.
    EXPECT_EQ(doc(s).find("qel_noise_print"), std::string::npos);
    s.qel_noise_print = "AAEC";
    const std::string text = doc(s);
    // The searched text reaches to the closing brace, so it fixes both the place right after
    // midi_originals and that no key follows.
    EXPECT_NE(text.find("\"midi_originals\": {},\n  \"qel_noise_print\": \"AAEC\"\n}"), std::string::npos);
}

TEST(Document, numbers_are_written_at_their_own_width) {
    Session s;
    s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    Clip c = numbered_clip(s.alloc_id(), 0, 10);
    // A float is written with the fewest digits that give it back, 0.1, not with the longer digits
    // it would show once widened to a double.
    c.gain_db = 0.1f;
    s.tracks[0].playlists[0].clips.push_back(c);
    // JSON has no form for NaN, so null stands in for it.
    s.edit.values["nan"] = std::nan("");
    const std::string text = doc(s);
    EXPECT_NE(text.find("\"gain_db\": 0.1,"), std::string::npos);
    // A floating value that is whole keeps its decimal point, while the sample rate, an integer,
    // has none.
    EXPECT_NE(text.find("\"stretch\": 1.0,"), std::string::npos);
    EXPECT_NE(text.find("\"nan\": null"), std::string::npos);
    EXPECT_NE(text.find("\"sample_rate\": 48000,"), std::string::npos);
    // Keys left out of a plain clip.
    EXPECT_EQ(text.find("\"fx\""), std::string::npos);
    EXPECT_EQ(text.find("\"looped\""), std::string::npos);
    EXPECT_EQ(text.find("\"qel_mono_sum\""), std::string::npos);
}

TEST(Document, full_session_round_trips_to_an_equal_session) {
    const Session s = full_session();
    const std::string text = doc(s);
    auto back = Session::from_json(text);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    // Loading repairs the session, so the original is repaired too; otherwise the two would differ
    // in whatever the repair changes.
    Session expected = s;
    expected.repair_after_load();
    EXPECT_EQ(*back, expected);
    EXPECT_EQ(doc(*back), doc(expected));
}

TEST(Document, streamed_document_is_the_written_one_byte_for_byte) {
    for (const Session& s : {Session{}, full_session()}) {
        const std::string whole = doc(s);
        // The chunk sizes run from 0 and 1, the smallest requests, to one of a mebibyte. The
        // joined pieces must not depend on the size.
        for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                        std::size_t{1} << 20}) {
            std::string streamed;
            std::size_t pieces = 0;
            ASSERT_TRUE(write_session_document(
                s,
                [&](std::string_view piece) {
                    EXPECT_FALSE(piece.empty());
                    streamed += piece;
                    ++pieces;
                },
                chunk));
            EXPECT_EQ(streamed, whole) << chunk;
            // Small chunks must really reach the caller in many pieces, not as one text held back
            // to the end. For the larger sizes no count is required, since a short document may
            // fit in few pieces.
            if (chunk <= 7) {
                EXPECT_GT(pieces, 100u) << chunk;
            }
        }
    }
}

// Puts infinities and NaN into many kinds of field, writes them and loads the result. A plain
// field falls back to its default, while an entry that means nothing without its number is
// dropped.
TEST(Document, non_finite_values_written_as_null_open_again) {
    Session s = full_session();
    Track& t = s.tracks[0];
    t.playlists[0].clips[0].gain_db = std::numeric_limits<float>::infinity();
    t.playlists[0].clips[0].stretch = std::nan("");
    t.playlists[0].clips[0].gain_env[0].gain_db = std::nanf("");
    t.mixer.volume_db = std::nanf("");
    // The lane has two points; the first loses its value here and is left out on load, so one
    // remains.
    t.automation[0].points[0].value = std::nanf("");
    s.tempo.tempos[0].bpm = std::nan("");
    s.edit.zoom.samples_per_px = std::numeric_limits<double>::infinity();
    s.edit.zoom.waveform_zoom = std::nanf("");
    s.videos[0].duration = std::nan("");
    s.edit.values["broken"] = std::nan("");
    // A nudge without a usable number is replaced as a whole by the default nudge, not by zero
    // seconds.
    s.edit.nudge = GridValue::seconds(std::nan(""));
    s.tracks[0].mixer.surround = SurroundPan{};
    s.tracks[0].mixer.surround->x = std::nanf("");
    const std::string text = doc(s);
    auto back = Session::from_json(text);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    const Clip& c = back->tracks[0].playlists[0].clips[0];
    EXPECT_EQ(c.gain_db, 0.0f);
    EXPECT_EQ(c.stretch, 1.0);
    EXPECT_EQ(c.gain_env[0].gain_db, 0.0f);
    EXPECT_EQ(back->tracks[0].mixer.volume_db, 0.0f);
    EXPECT_EQ(back->tracks[0].automation[0].points.size(), 1u);
    // The tempo comes back as 120, since a tempo of zero would give no usable time.
    EXPECT_EQ(back->tempo.tempos[0].bpm, 120.0);
    EXPECT_EQ(back->edit.zoom.samples_per_px, 1024.0);
    EXPECT_EQ(back->edit.zoom.waveform_zoom, 1.0f);
    EXPECT_EQ(back->videos[0].duration, 0.0);
    EXPECT_EQ(back->edit.values.count("broken"), 0u);
    EXPECT_EQ(back->edit.nudge, EditState::default_nudge());
    EXPECT_EQ(back->tracks[0].mixer.surround->x, 0.0f);
    // Nothing that is not a number is left, so the session equals its copy.
    EXPECT_EQ(*back, Session(*back));
    // What opened saves again and opens to the same session.
    auto again = Session::from_json(doc(*back));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *back);
}

TEST(Document, load_errors) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The version is checked before the fields. It must be a whole number that is not negative, so
    // 1.0 and -1 count as missing. A number too large for 32 bits is reported as 4294967295.
    // Version 0 passes this check, and the load then fails on the first absent field.
    const Case cases[] = {
        {R"({"format_version": 1.0})", "not a Tovrin Audio session: missing format_version"},
        {R"([1])", "not a Tovrin Audio session: missing format_version"},
        {R"({"format_version": -1})", "not a Tovrin Audio session: missing format_version"},
        {R"({"name": "x"})", "not a Tovrin Audio session: missing format_version"},
        {R"({"format_version": 2})", "session file version 2 is newer than this Tovrin Audio supports"},
        {R"({"format_version": 99999999999})",
         "session file version 4294967295 is newer than this Tovrin Audio supports"},
        {R"({"format_version": 0})", "not a Tovrin Audio session: the field `name` is missing"},
    };
    for (const auto& c : cases) {
        auto r = Session::from_json(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().message(), c.message) << c.text;
    }
    // The text breaks off after the colon, so the JSON parser itself fails. The message must begin
    // with the common words and give a line and column; the column number is left open.
    auto syntax = Session::from_json("{\"format_version\": ");
    ASSERT_FALSE(syntax.has_value());
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(syntax.error().message().rfind("not a Tovrin Audio session: ", 0), 0u);
    EXPECT_NE(syntax.error().message().find(" at line 1 column "), std::string::npos);
}

// A damaged value is named by its place in the document and said in the
// system's words, not the reader's ("expected u32").
TEST(Document, load_errors_name_the_field) {
    const std::string text = doc(Session{});
    // Replaces the first match in a default document, so that a case holds one damaged value and
    // is otherwise sound. A pattern that is not found fails the test, and replace then throws
    // because the position is out of range.
    const auto with = [&](std::string_view from, std::string_view to) {
        std::string t = text;
        const auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    struct Case {
        std::string text, message;
    };
    // The path in the message gives the list index, as in tracks[0], and the message states what
    // was expected and then what was found. For a choice it lists the allowed names.
    const Case cases[] = {
        {with("\"sample_rate\": 48000", "\"sample_rate\": -5"),
         "`sample_rate` must be a whole number from 0 to 4294967295, not -5"},
        {with("\"tracks\": []", "\"tracks\": \"not a list\""), "`tracks` must be a list, not the text \"not a list\""},
        {with("\"tracks\": []", "\"tracks\": [{\"id\": 1}]"), "`tracks[0]` lacks the field `name`"},
        {with("\"tracks\": []", "\"tracks\": [7]"), "`tracks[0]` must be an object, not 7"},
        {with("\"bit_depth\": \"Int24\"", "\"bit_depth\": \"Int23\""),
         "`bit_depth` must be one of `Int16`, `Int24`, `Float32`, not `Int23`"},
        {with("\"name\": \"Untitled\"", "\"name\": 5"), "`name` must be a text in quotes, not 5"},
    };
    for (const Case& c : cases) {
        auto r = Session::from_json(c.text);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), "not a Tovrin Audio session: " + c.message);
    }
}

// Positions far beyond any session (sample 10^18) and lengths below one
// sample are damage: the load brings them in, or leaves the clip out, and
// says so for each; a sound session loads with nothing said.
TEST(Document, out_of_range_positions_are_brought_in_and_said) {
    Session s;
    const std::uint64_t t = s.add_track(TrackKind::Midi, ChannelFormat::stereo(), "Keys");
    Track& track = *s.track_mut(t);
    // The end at 10^18 + 960 still fits in 64 bits, so the clip can be built and written before
    // the load moves it.
    track.active()->clips.push_back(Clip::make(10, "Far", 1'000'000'000'000'000'000, 960, MidiContent{}));
    track.active()->clips.push_back(Clip::make(11, "Short", 0, 5, MidiContent{}));
    track.active()->clips.push_back(Clip::make(12, "Fine", 0, 48000, MidiContent{}));
    track.automation_lane_mut(AutoParam::volume()).points = {{0, 0.0f}, {2'000'000'000'000'000'000, 1.0f}};
    s.add_marker("Far marker", MarkerKind::Marker, 9'000'000'000'000'000'000, 9'000'000'000'000'000'000);
    // The bad length is put into the text because Clip::make would raise it to one. The clips hold
    // no notes, so the first length of 5 belongs to the clip named Short.
    std::string text = doc(s);
    const auto five = text.find("\"length\": 5");
    ASSERT_NE(five, std::string::npos);
    text.replace(five, std::string_view("\"length\": 5").size(), "\"length\": -1000");

    std::vector<std::string> notes;
    auto loaded = load_session(std::string_view(text), &notes);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    // The limit is 2199023255552 samples, a little over 530 days at 48000 samples per second.
    const std::int64_t limit = longest_session;
    const auto& clips = loaded->tracks[0].active()->clips;
    ASSERT_EQ(clips.size(), 2u);  // "Short" is left out
    // The far clip is looked up by id because clips are sorted by start, which puts the clip at 0
    // first.
    const auto far = std::ranges::find_if(clips, [](const Clip& c) { return c.id == 10; });
    ASSERT_NE(far, clips.end());
    // The clip keeps its length of 960 and is moved so that it ends exactly on the limit.
    EXPECT_EQ(far->start, limit - 960);
    // An automation point beyond the limit is dropped rather than moved, so only the one at 0 is
    // left.
    EXPECT_EQ(loaded->tracks[0].automation[0].points.size(), 1u);
    // A marker is kept and both its ends are brought to the limit.
    EXPECT_EQ(loaded->markers[0].start, limit);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "clip \u201cFar\u201d on \u201cKeys\u201d lay at samples 1000000000000000000 to "
                         "1000000000000000960, beyond 530 days: it now lies at 2199023254592 to 2199023255552",
                         "left out clip \u201cShort\u201d on \u201cKeys\u201d: its length of -1000 samples is less "
                         "than one sample",
                         "left out 1 automation point of \u201cKeys\u201d beyond 530 days",
                         "memory location \u201cFar marker\u201d lay at samples 9000000000000000000 to "
                         "9000000000000000000, beyond 530 days: it now lies at 2199023255552 to 2199023255552"}));
    // The list begins with an entry, so finding it empty shows that the load clears what the
    // caller passed in.
    std::vector<std::string> none = {"x"};
    ASSERT_TRUE(load_session(std::string_view(doc(full_session())), &none));
    EXPECT_TRUE(none.empty());
}

TEST(Document, version_zero_loads) {
    std::string text = doc(Session{});
    // The 19 characters are the quoted key, the colon, the space and the digit.
    text.replace(text.find("\"format_version\": 1"), 19, "\"format_version\": 0");
    auto r = Session::from_json(text);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // The old version number is kept as read, not raised to the current one.
    EXPECT_EQ(r->format_version, 0u);
}

// ---- load repair -----------------------------------------------------------

struct RepairCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    // Gets a session that already holds one stereo audio track, at index 0, and puts the fault
    // into it.
    std::function<void(Session&)> damage;
    // Sees the session after the repair and only reads it.
    std::function<void(const Session&)> check;
};

class Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Repair, brings_session_into_line) {
    Session s;
    s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    GetParam().damage(s);
    // The repair is called directly, without writing a document first, because a value such as NaN
    // would be written as null and never reach it.
    s.repair_after_load();
    GetParam().check(s);
}

const RepairCase repair_cases[] = {
    {"track_without_playlists",
     [](Session& s) { s.tracks[0].playlists.clear(); },
     [](const Session& s) {
         // The playlist made to fill the gap takes the name of its track.
         ASSERT_EQ(s.tracks[0].playlists.size(), 1u);
         EXPECT_EQ(s.tracks[0].playlists[0].name, s.tracks[0].name);
     }},
    {"active_playlist_out_of_range",
     [](Session& s) {
         // With two playlists the index 5 selects neither, and it goes back to the first one, not
         // to the nearest.
         s.tracks[0].playlists.push_back(Playlist{"b", {}});
         s.tracks[0].active_playlist = 5;
     },
     [](const Session& s) { EXPECT_EQ(s.tracks[0].active_playlist, 0u); }},
    {"zero_length_clip_and_its_original_go",
     [](Session& s) {
         s.tracks[0].playlists[0].clips.push_back(numbered_clip(10, 0, 1));
         // The length is set afterwards because Clip::make would raise 0 to 1.
         s.tracks[0].playlists[0].clips.back().length = 0;
         s.midi_originals[10] = Sequence{};
         // Original 10 goes along with its clip, and original 11 never had one.
         s.midi_originals[11] = Sequence{};
         // The counter is below the clip id 10, so it has to rise to 11. The key of original 11
         // does not count, or the result would be 12.
         s.next_id = 3;
     },
     [](const Session& s) {
         EXPECT_TRUE(s.tracks[0].playlists[0].clips.empty());
         EXPECT_TRUE(s.midi_originals.empty());
         EXPECT_EQ(s.next_id, 11u);  // removed ids still count
     }},
    {"fades_clamped_gain_and_stretch_mended",
     [](Session& s) {
         Clip c = numbered_clip(2, 0, 100);
         // The fades are brought into the range from 0 to the clip length of 100, while an
         // infinite gain and a negative stretch go back to their defaults of 0 and 1.
         c.fade_in.len = 500;
         c.fade_out.len = -4;
         c.gain_db = std::numeric_limits<float>::infinity();
         c.stretch = -1.0;
         s.tracks[0].playlists[0].clips.push_back(c);
     },
     [](const Session& s) {
         const Clip& c = s.tracks[0].playlists[0].clips[0];
         EXPECT_EQ(c.fade_in.len, 100);
         EXPECT_EQ(c.fade_out.len, 0);
         EXPECT_EQ(c.gain_db, 0.0f);
         EXPECT_EQ(c.stretch, 1.0);
     }},
    {"clips_sorted",
     [](Session& s) {
         // Clips are ordered by start and, where starts are equal, by id: 4 at position 0, then 3
         // before 5 at position 10.
         s.tracks[0].playlists[0].clips = {numbered_clip(5, 10, 1), numbered_clip(3, 10, 1), numbered_clip(4, 0, 1)};
     },
     [](const Session& s) {
         const auto& c = s.tracks[0].playlists[0].clips;
         EXPECT_EQ(c[0].id, 4u);
         EXPECT_EQ(c[1].id, 3u);
         EXPECT_EQ(c[2].id, 5u);
     }},
    {"automation_points_without_value_dropped_and_sorted",
     [](Session& s) {
         // The point without a value is removed and the other two are put in order of time.
         s.tracks[0].automation_lane_mut(AutoParam::volume()).points = {
             {200, 1.0f}, {100, std::nanf("")}, {50, 0.0f}};
     },
     [](const Session& s) {
         const auto& p = s.tracks[0].automation[0].points;
         ASSERT_EQ(p.size(), 2u);
         EXPECT_EQ(p[0].at, 50);
         EXPECT_EQ(p[1].at, 200);
     }},
    {"inserts_padded_to_ten_slots",
     [](Session& s) { s.tracks[0].mixer.inserts.resize(3); },
     [](const Session& s) { EXPECT_EQ(s.tracks[0].mixer.inserts.size(), 10u); }},
    {"empty_session_counter_zero_becomes_one",
     [](Session& s) {
         // Without tracks there are no ids to count from, so the counter starts at 1 and 0 is not
         // given out.
         s.tracks.clear();
         s.next_id = 0;
     },
     [](const Session& s) { EXPECT_EQ(s.next_id, 1u); }},
    {"counter_skips_ids_out_of_range",
     [](Session& s) { s.tracks[0].id = std::numeric_limits<std::uint64_t>::max(); },
     [](const Session& s) { EXPECT_LT(s.next_id, largest_valid_id); }},
    {"video_rates_not_negative",
     [](Session& s) {
         VideoSource v;
         // A negative rate and a duration that is not a number both become 0.
         v.frame_rate = -1.0;
         v.duration = std::nan("");
         s.videos.push_back(v);
     },
     [](const Session& s) {
         EXPECT_EQ(s.videos[0].frame_rate, 0.0);
         EXPECT_EQ(s.videos[0].duration, 0.0);
     }},
    {"zoom_not_positive",
     [](Session& s) { s.edit.zoom.samples_per_px = -5.0; },
     [](const Session& s) { EXPECT_EQ(s.edit.zoom.samples_per_px, 1024.0); }},
    {"settings_that_are_not_numbers_dropped",
     [](Session& s) {
         // The whole entry is dropped, not set to 0, so the setting reads as not made.
         s.edit.values["a"] = std::nan("");
         s.edit.values["b"] = 2.0;
     },
     [](const Session& s) { EXPECT_EQ(s.edit.values, (std::map<std::string, double>{{"b", 2.0}})); }},
    {"zero_sample_rate",
     [](Session& s) { s.sample_rate = 0; },
     [](const Session& s) { EXPECT_EQ(s.sample_rate, 48000u); }},
    {"zero_and_out_of_range_tempos",
     [](Session& s) {
         // A tempo of 0 is no tempo and becomes 120, while real values are held within 5 to 1000:
         // 5000 comes down to 1000 and 1 goes up to 5.
         s.tempo.tempos = {{0, 0.0}, {960, 5000.0}, {1920, 1.0}};
     },
     [](const Session& s) {
         EXPECT_EQ(s.tempo.tempos[0].bpm, 120.0);
         EXPECT_EQ(s.tempo.tempos[1].bpm, 1000.0);
         EXPECT_EQ(s.tempo.tempos[2].bpm, 5.0);
     }},
    {"marker_ruler_in_range",
     [](Session& s) {
         s.add_marker("m", MarkerKind::Marker, 0, 0);
         // The highest ruler is 5, so 9 is brought down to it.
         s.markers[0].ruler = 9;
     },
     [](const Session& s) { EXPECT_EQ(s.markers[0].ruler, 5); }},
    {"midi_channel_and_pitch_in_range",
     [](Session& s) {
         Sequence seq;
         Note n{};
         // Pitch 200 is held to 127 and channel 20 to 15, the highest that MIDI has counting from
         // 0, and a note of no length gets one tick.
         n.pitch = 200;
         n.channel = 20;
         n.length = 0;
         seq.notes.push_back(n);
         s.tracks[0].playlists[0].clips.push_back(Clip::make(8, "m", 0, 10, MidiContent{seq}));
     },
     [](const Session& s) {
         const auto& n = std::get<MidiContent>(s.tracks[0].playlists[0].clips[0].content).sequence.notes[0];
         EXPECT_EQ(n.pitch, 127);
         EXPECT_EQ(n.channel, 15);
         EXPECT_EQ(n.length, 1);
     }},
    {"automation_of_missing_slot_dropped",
     [](Session& s) {
         s.tracks[0].automation_lane_mut(AutoParam::send_level(255));
         // Slot 9 is the last that is valid here, so its lane stays even without points, while the
         // lane for slot 255 goes.
         s.tracks[0].automation_lane_mut(AutoParam::send_level(9));
     },
     [](const Session& s) {
         ASSERT_EQ(s.tracks[0].automation.size(), 1u);
         EXPECT_EQ(s.tracks[0].automation[0].param, AutoParam::send_level(9));
     }},
    {"folder_cycle_cut",
     [](Session& s) {
         s.add_track(TrackKind::Folder, ChannelFormat::stereo());
         // The two tracks lie in each other. Followed from the first track, the link of the second
         // one closes the loop and is the one removed.
         s.tracks[0].folder = s.tracks[1].id;
         s.tracks[1].folder = s.tracks[0].id;
     },
     [](const Session& s) {
         EXPECT_TRUE(s.tracks[0].folder.has_value());
         EXPECT_FALSE(s.tracks[1].folder.has_value());
     }},
    {"folder_chain_into_a_loop_cut_where_it_closes",
     [](Session& s) {
         s.add_track(TrackKind::Folder, ChannelFormat::stereo());
         s.add_track(TrackKind::Folder, ChannelFormat::stereo());
         // The first track leads into a loop of the other two without being part of it. Only the
         // link from the third back to the second is cut, so the first keeps its folder.
         s.tracks[0].folder = s.tracks[1].id;
         s.tracks[1].folder = s.tracks[2].id;
         s.tracks[2].folder = s.tracks[1].id;
     },
     [](const Session& s) {
         EXPECT_EQ(s.tracks[0].folder, s.tracks[1].id);
         EXPECT_EQ(s.tracks[1].folder, s.tracks[2].id);
         EXPECT_FALSE(s.tracks[2].folder.has_value());
     }},
    {"long_folder_loop_cut_once",
     [](Session& s) {
         const Track folder = Track::make(0, "f", TrackKind::Folder, ChannelFormat::mono(), {});
         // A loop this long would make a new walk of the whole chain from each track very slow.
         s.tracks.assign(20000, folder);
         for (std::size_t i = 0; i < s.tracks.size(); ++i) {
             s.tracks[i].id = 100 + i;
             // Ids run from 100 to 20099 and each track lies in the next; the remainder sends the
             // last one back to id 100, which closes the loop.
             s.tracks[i].folder = 100 + (i + 1) % s.tracks.size();
         }
     },
     [](const Session& s) {
         const auto cut = std::count_if(s.tracks.begin(), s.tracks.end(),
                                        [](const Track& t) { return !t.folder.has_value(); });
         // Exactly one link may go, and it is the closing one on the last track, so the rest of
         // the nesting survives.
         EXPECT_EQ(cut, 1);
         EXPECT_FALSE(s.tracks.back().folder.has_value());
     }},
};

// The case name is used as the test name, so a failure report says which damage was not mended.
INSTANTIATE_TEST_SUITE_P(Cases, Repair, ::testing::ValuesIn(repair_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace wavelark::model
