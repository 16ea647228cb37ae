// The score model, the SVG page, MusicXML and the score commands. Golden
// files under tests/data/score hold the writers' bytes; WAVELARK_UPDATE_GOLDEN=1
// rewrites them. Every file written is read back by xmllint, and MuseScore
// turns an exported score into MIDI to show a notation program reads it as meant.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_test_support.hpp"
#include "media_fixtures.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/score.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark_paths.hpp"

namespace wavelark::engine {
namespace {

using test::read_text;
using test::write_text;

namespace fs = std::filesystem;
using model::Note;
using model::Session;
using test::note;
using test::run_err;
using test::run_ok;

// At 48 kHz and 120 bpm a tick is 25 samples and a 4/4 bar 96000.
constexpr std::int64_t samples_per_tick = 25;
// A quarter is 960 ticks, so a 4/4 bar is 3840 ticks and holds sixteen of these. Positions in the
// score model count sixteenths, while notes in a session count ticks.
constexpr std::int64_t sixteenth = 240;

// Builds one track with one clip on its active playlist and returns the track's id, which the
// filter tests pass on. start and length are in samples, not ticks, and the default length is
// eight 4/4 bars, or 128 sixteenths. A fixture with later notes must pass a longer clip, because
// notes that start at or past the clip's end are not notated.
std::uint64_t add_midi_track(Session& s, std::string name, std::vector<Note> notes, std::int64_t start = 0,
                             std::int64_t length = 96000 * 8,
                             model::TrackKind kind = model::TrackKind::Midi) {
    const auto id = s.add_track(kind, model::ChannelFormat::mono(), name);
    model::MidiContent content;
    content.sequence.notes = std::move(notes);
    content.sequence.sort();
    // Track and clip ids both belong to the session, so the clip's id comes from the session's own
    // counter and the counter moves on. A fixed number could repeat an id when a test adds several
    // tracks.
    const std::uint64_t clip = s.next_id++;
    s.track_mut(id)->active()->clips.push_back(model::Clip::make(clip, name, start, length, content));
    return id;
}

// Ticks of sixteenth positions, for readable fixtures.
Note n16(std::uint8_t pitch, std::int64_t start, std::int64_t length) {
    // n16(60, 0, 6) is pitch 60 from tick 0 for 1440 ticks, a dotted quarter.
    return note(pitch, start * sixteenth, length * sixteenth);
}

void expect_golden(std::string_view name, const std::string& text) {
    const fs::path path = fs::path(WAVELARK_TEST_DATA) / "score" / name;
    // Only the presence of the variable counts, so an empty value or 0 rewrites the file too.
    // After a rewrite the comparison below reads back the text just written and passes, so such a
    // run checks nothing about the writers; the changed golden files have to be read by eye.
    if (std::getenv("WAVELARK_UPDATE_GOLDEN")) write_text(path, text);
    EXPECT_EQ(text, read_text(path)) << "differs from " << path;
}

// The shell's own lookup gives exit status 0 when the name is found on PATH. The name is pasted in
// without quotes, so it must be a single plain word.
bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A macro and not a function, because ASSERT_TRUE returns from the function it stands in. Expanded
// in the test body it ends the test; inside a helper it would end only the helper and the test
// would run on without the tool.
#define REQUIRE_TOOL(name) \
    ASSERT_TRUE(have_tool(name)) << "the peer tool '" << name << "' is not installed; this check needs it"

// xmllint reading the file without the network.
void expect_well_formed(const fs::path& path) {
    // This return leaves only the helper. The test is marked as failed but its later lines still
    // run.
    ASSERT_TRUE(have_tool("xmllint")) << "the peer tool 'xmllint' is not installed; this check needs it";
    EXPECT_EQ(std::system(("xmllint --noout --nonet '" + path.string() + "' 2>/dev/null").c_str()), 0)
        << path << " is not well-formed XML";
}

// Gives each test a folder of its own in dir_, made before the body runs and removed with all its
// contents afterwards.
class ScoreFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps two runs at the same time apart, and the test's name separates the
        // tests within one run.
        dir_ = fs::path(::testing::TempDir()) /
               ("wavelark_score_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing, so a folder that
        // cannot be removed does not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// ---- the model -------------------------------------------------------------------

std::vector<std::uint32_t> durations(const std::vector<ScoreEvent>& events) {
    std::vector<std::uint32_t> out;
    for (const ScoreEvent& e : events) out.push_back(e.duration);
    return out;
}

TEST(ScoreModel, SplitIntoNoteValuesTakesTheLargestValueFirst) {
    // Lengths are in sixteenths. The values used are 16, 12, 8, 6, 4, 3, 2 and 1, where 12, 6 and
    // 3 are the dotted ones. The largest that fits is taken and the rest is split again: 31 gives
    // 16, leaving 15, then 12, leaving 3.
    const std::map<std::int64_t, std::vector<std::uint32_t>> cases = {
        {0, {}},         {1, {1}},        {5, {4, 1}},  {7, {6, 1}},        {10, {8, 2}},
        {11, {8, 3}},    {15, {12, 3}},   {16, {16}},   {20, {16, 4}},      {31, {16, 12, 3}},
    };
    for (const auto& [length, expected] : cases) {
        std::vector<ScoreEvent> out;
        // The span starts at 100 to show that only its length decides the split. Both tie flags
        // are set on purpose: with no pitches the pieces are rests, and the flags must have no
        // effect.
        split_into_note_values(100, 100 + length, {}, true, true, out);
        EXPECT_EQ(durations(out), expected) << length;
        for (const ScoreEvent& e : out) EXPECT_FALSE(e.tie_start || e.tie_stop) << "rests carry no ties";
    }
    std::vector<ScoreEvent> out;
    // An end before the start adds nothing, even when there is a pitch to write.
    split_into_note_values(3, 2, std::vector<std::uint8_t>{60}, false, false, out);
    EXPECT_TRUE(out.empty());

    // Pieces of a chord tie to each other, and to the outside as asked.
    const std::uint8_t chord[] = {60, 64};
    struct Ties {
        bool before, after;
        std::vector<std::pair<bool, bool>> expected;  // (tie_start, tie_stop) per piece
    };
    // Five sixteenths split into 4 and 1. The join between them is tied in each case, so the first
    // piece has tie_start and the last has tie_stop. The outer flags add only the outer ends:
    // before sets tie_stop on the first piece, after sets tie_start on the last.
    const Ties ties[] = {
        {false, false, {{true, false}, {false, true}}},
        {true, false, {{true, true}, {false, true}}},
        {false, true, {{true, false}, {true, true}}},
    };
    for (const Ties& t : ties) {
        std::vector<ScoreEvent> pieces;
        split_into_note_values(0, 5, chord, t.before, t.after, pieces);
        ASSERT_EQ(durations(pieces), (std::vector<std::uint32_t>{4, 1}));
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].pitches, (std::vector<std::uint8_t>{60, 64}));
            EXPECT_EQ(std::make_pair(pieces[i].tie_start, pieces[i].tie_stop), t.expected[i]) << i;
        }
    }
}

// A compact picture of a bar: "r12" a rest, "60.64:4~" a tied-to chord,
// "~67:2" one tied from before.
std::string picture(const ScoreBar& bar) {
    std::string out;
    for (const ScoreEvent& e : bar.events) {
        if (!out.empty()) out += ' ';
        if (e.tie_stop) out += '~';
        if (e.pitches.empty()) out += 'r';
        // Pitches are printed in the order stored, so an unsorted chord shows up as a different
        // picture.
        for (std::size_t i = 0; i < e.pitches.size(); ++i) out += (i ? "." : "") + std::to_string(e.pitches[i]);
        out += (e.pitches.empty() ? "" : ":") + std::to_string(e.duration);
        if (e.tie_start) out += '~';
    }
    return out;
}

TEST(ScoreModel, BuildPartMeasuresChordsTiesAndRests) {
    const std::vector<ScoreMeasure> two_bars = {{0, 16, 4, 4}, {16, 16, 4, 4}};
    struct Case {
        std::vector<ScoreNote> notes;
        std::vector<std::string> bars;
    };
    // Each note is start, end and pitch, with the end as a position and not a length. Rests are
    // split like notes: the first 14 sixteenths before the note at 14 become r12 r2. In the cut
    // chord, 72 ends at 3 and the 13 left in the bar become r12 r1.
    const Case cases[] = {
        // Nothing: whole rests.
        {{}, {"r16", "r16"}},
        // Four sixteenths from 14 cross the bar line: eighth tied to eighth.
        {{{14, 18, 67}}, {"r12 r2 67:2~", "~67:2 r12 r2"}},
        // Ends 4 and 8 at one start: one chord to 8.
        {{{0, 4, 60}, {0, 8, 64}}, {"60.64:8 r8", "r16"}},
        // A note at 2 cuts that chord back to 2.
        {{{0, 4, 64}, {0, 8, 60}, {2, 3, 72}}, {"60.64:2 72:1 r12 r1", "r16"}},
        // Repeated pitches of a chord count once, in ascending order.
        {{{4, 8, 67}, {4, 6, 60}, {4, 8, 67}}, {"r4 60.67:4 r8", "r16"}},
        // A note longer than two bars ties through both.
        {{{8, 40, 50}}, {"r8 50:8~", "~50:16~"}},
    };
    // The last case ends at 40, past the second bar's end at 32, so its last event keeps a tie
    // that leads out of the page.
    for (const Case& c : cases) {
        const std::vector<ScoreBar> bars = build_part_measures(two_bars, c.notes);
        ASSERT_EQ(bars.size(), c.bars.size());
        for (std::size_t i = 0; i < bars.size(); ++i) EXPECT_EQ(picture(bars[i]), c.bars[i]) << c.bars[0];
    }
    // A 3/4 bar is 12 sixteenths, so its empty bar is one rest of 12 and not the 16 of a 4/4 bar.
    const std::vector<ScoreMeasure> waltz = {{0, 12, 3, 4}};
    const std::vector<ScoreBar> bars = build_part_measures(waltz, std::vector<ScoreNote>{});
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(picture(bars[0]), "r12");
    EXPECT_EQ(std::make_pair(bars[0].numerator, bars[0].denominator), std::make_pair(3u, 4u));
}

std::vector<ScoreNote> flat_notes(const ScorePart& part, const std::vector<ScoreMeasure>& measures) {
    // Back from note values to notes: tied pieces join.
    std::vector<ScoreNote> out;
    // Maps a pitch to the index in out of a note whose latest piece was tied onward. A note from
    // 14 to 18 enters as {14, 16}; its second piece, in the bar that starts at 16, has tie_stop
    // and moves the end to 18.
    std::map<std::uint8_t, std::size_t> open;
    for (std::size_t b = 0; b < part.bars.size(); ++b) {
        // The position is taken afresh from the measure for each bar. measures is indexed without
        // a check, so it must have at least as many entries as the part has bars.
        std::int64_t t = measures[b].start;
        for (const ScoreEvent& e : part.bars[b].events) {
            for (const std::uint8_t p : e.pitches) {
                if (e.tie_stop && open.contains(p)) out[open[p]].end = t + e.duration;
                else out.push_back({t, t + e.duration, p});
                if (e.tie_start) open[p] = out.size() - 1;
                else open.erase(p);
            }
            t += e.duration;
        }
    }
    return out;
}

TEST(ScoreModel, CollectScoreNotesRoundsCutsAndFilters) {
    Session s;
    // Ticks: 1 tick at 0; 120..360; before the clip; at its end; past its end.
    const auto keys = add_midi_track(s, "Keys",
                                     {note(60, 0, 1), note(62, 120, 240), note(64, -240, 480), note(65, 3840, 240),
                                      note(67, 3600, 960)},
                                     0, 3840 * samples_per_tick);
    // Instrument tracks are notated like MIDI tracks. The single pitch 50 also gives this part the
    // bass clef.
    const auto synth = add_midi_track(s, "Synth", {note(50, 0, 240)}, 0, 96000, model::TrackKind::Instrument);
    const auto muted = add_midi_track(s, "Muted", {note(70, 0, 240)});
    s.track_mut(muted)->active()->clips.mut().front().muted = true;
    s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Vox"));
    // A second playlist that is not active contributes nothing.
    const auto other = add_midi_track(s, "Other", {});
    {
        // The copy of the first playlist gets a clip with a note, and index 0 keeps the empty one
        // active. If the wrong playlist were read, pitch 72 would appear in the fourth part.
        model::Track& t = *s.track_mut(other);
        t.playlists.push_back(t.playlists.front());
        model::MidiContent content;
        content.sequence.notes = {note(72, 0, 240)};
        t.playlists.back().clips.push_back(model::Clip::make(s.next_id++, "Alt", 0, 96000, content));
        t.active_playlist = 0;
    }

    // An empty filter takes every track that can be notated. Five tracks were added and four parts
    // come back, because the audio track has no notes to write.
    const std::vector<ScorePart> parts = collect_score_notes(s, {});
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].name, "Keys");
    EXPECT_EQ(parts[1].name, "Synth");
    // The page's length follows the notes and not the clips: the Muted clip runs eight bars, yet
    // one bar is made.
    ASSERT_EQ(parts[0].bars.size(), 1u) << "notes end at the clip's end, in bar 1";
    const std::vector<ScoreMeasure> measures = score_measures(s, 16);
    // Ticks round to the nearest sixteenth, halves upward: 120 to 360 is 0.5 to 1.5 and becomes 1
    // to 2. The one-tick note would round to nothing and is kept as one sixteenth. Pitch 64 starts
    // before the clip and is dropped whole, though half of it lies inside; 65 starts at the clip's
    // end and is dropped. Pitch 67 would run from 15 to 19 and is cut at 16.
    EXPECT_EQ(flat_notes(parts[0], measures), (std::vector<ScoreNote>{{0, 1, 60}, {1, 2, 62}, {15, 16, 67}}));
    EXPECT_FALSE(parts[0].bass);
    EXPECT_TRUE(parts[1].bass);
    EXPECT_EQ(picture(parts[2].bars[0]), "r16") << "a muted clip gives a staff without notes";
    EXPECT_EQ(picture(parts[3].bars[0]), "r16") << "an inactive playlist gives nothing";

    // The filter holds track ids and is given in the reverse of the session's order.
    const std::uint64_t only[] = {synth, keys};
    const std::vector<ScorePart> filtered = collect_score_notes(s, only);
    ASSERT_EQ(filtered.size(), 2u);
    EXPECT_EQ(filtered[0].name, "Keys") << "session order, not list order";
}

TEST(ScoreModel, MeasuresClefAndTheBarCap) {
    Session empty;
    // One sixteenth of music still gets a whole bar.
    EXPECT_EQ(score_measures(empty, 1), (std::vector<ScoreMeasure>{{0, 16, 4, 4}}));

    Session s;
    ASSERT_TRUE(s.tempo.set_meter_at(4 * 3840, 3, 4));
    // The end is 77. Four 4/4 bars reach 64 and one 3/4 bar reaches 76, so the last sixteenth
    // needs a sixth bar, which starts at 76.
    const std::vector<ScoreMeasure> m = score_measures(s, 16 * 4 + 13);
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[4], (ScoreMeasure{64, 12, 3, 4}));
    EXPECT_EQ(m[5], (ScoreMeasure{76, 12, 3, 4}));
    // An end of 2 to the power 40 must stop at the cap of 2000 bars; without it the list would
    // grow to billions of entries.
    EXPECT_EQ(score_measures(s, std::int64_t{1} << 40).size(), 2000u);

    // Nine 57s and a 56 average 56.9: bass; ten 57s: treble.
    std::vector<ScoreNote> notes(10, ScoreNote{0, 1, 57});
    EXPECT_FALSE(score_part_from_notes("a", notes, m).bass);
    notes[9].pitch = 56;
    EXPECT_TRUE(score_part_from_notes("b", notes, m).bass);
    // Without notes there is no average pitch, and the clef is treble.
    EXPECT_FALSE(score_part_from_notes("c", {}, m).bass);

    // Notes far past bar 2000 still stop the page there.
    Session long_session;
    // The note lies in bar 5001 and the clip is 6000 bars long, so the clip does not cut the note
    // and only the cap can shorten the page.
    add_midi_track(long_session, "Long", {note(60, 3840 * 5000, 240)}, 0, std::int64_t{96000} * 6000);
    const std::vector<ScorePart> parts = collect_score_notes(long_session, {});
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].bars.size(), 2000u);
}

// ---- the writers -----------------------------------------------------------------

TEST(ScoreWriters, XmlEscapeKeepsEveryNameReadable) {
    // Characters that XML 1.0 cannot hold are dropped, while tab, newline and carriage return
    // stay; a byte that is not UTF-8 becomes U+FFFD. The control case passes a length of 14
    // because a plain literal would end at the NUL inside it; that count also takes in the
    // literal's closing NUL. The literal is split before "esc" because the e would otherwise be
    // read as part of the hex escape.
    const std::pair<std::string, std::string> cases[] = {
        {"Tom & Jerry <\"live\"> 'x'", "Tom &amp; Jerry &lt;&quot;live&quot;&gt; 'x'"},
        {"a\tb\nc\rd", "a\tb\nc\rd"},
        {std::string("nul\0bell\x07" "esc\x1b", 14), "nulbellesc"},
        {"\xef\xbf\xbe" "x" "\xef\xbf\xbf", "x"},  // U+FFFE, U+FFFF
        {"Gro\xc3\x9f \xe2\x99\xaf", "Gro\xc3\x9f \xe2\x99\xaf"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(xml_escape(in), out) << in;
}

// One part of a whole rest: the plainest page the writer makes.
TEST(ScoreWriters, OneBarOfRestPage) {
    // The bar holds one event without pitches, 16 sixteenths long, in 4/4, and the part is not in
    // the bass clef.
    const ScorePart part{"Solo", {ScoreBar{{ScoreEvent{{}, 16, false, false}}, 4, 4}}, false};
    ScoreSettings settings{"T", "", 4, false};
    const std::string svg = score_svg_write(std::span(&part, 1), settings);
    EXPECT_NE(svg.find("width=\"794\" height=\"268\" viewBox=\"0 0 794 268\""), std::string::npos);
    EXPECT_NE(svg.find("<line x1=\"52.0\" y1=\"110.0\" x2=\"746.0\" y2=\"110.0\""), std::string::npos);
    EXPECT_NE(svg.find("<text x=\"53.0\" y=\"142.2\" font-size=\"36\">\U0001D11E</text>"), std::string::npos);
    EXPECT_NE(svg.find("<rect x=\"87.5\" y=\"117.0\" width=\"9\" height=\"3.5\"/>"), std::string::npos);
    // This check and the next look for the font sizes of the composer line and the track names. If
    // the writer's sizes change, these must change with them, or they pass whatever is on the
    // page.
    EXPECT_EQ(svg.find("font-size=\"13\""), std::string::npos) << "no composer line";
    EXPECT_EQ(svg.find("font-size=\"11\""), std::string::npos) << "names hidden";
    std::size_t bar_lines = 0;
    // The search resumes one character after each hit, so every match is counted once.
    for (std::size_t at = svg.find("stroke-width=\"1\"/>"); at != std::string::npos;
         at = svg.find("stroke-width=\"1\"/>", at + 1))
        ++bar_lines;
    EXPECT_EQ(bar_lines, 4u);
    EXPECT_NE(svg.find("font-size=\"9\">1</text>"), std::string::npos);
    // The system has room for four bars, but only the bar that exists is numbered.
    EXPECT_EQ(svg.find("font-size=\"9\">2</text>"), std::string::npos);

    settings.show_track_names = true;
    const std::string named = score_svg_write(std::span(&part, 1), settings);
    // Showing names moves the start of the staff from 52 to 122, and the clef moves by the same 70
    // from 53 to 123. The name itself stands at 48, in the space this opens.
    EXPECT_NE(named.find("<line x1=\"122.0\" y1=\"110.0\""), std::string::npos);
    EXPECT_NE(named.find("<text x=\"123.0\""), std::string::npos);
    EXPECT_NE(named.find("<text x=\"48\" y=\"128.0\" font-size=\"11\">Solo</text>"), std::string::npos);

    const std::string xml = musicxml_write(std::span(&part, 1), settings);
    // MusicXML counts divisions per quarter note, so with 4 a duration is a number of sixteenths
    // and the model's lengths go in unchanged: the whole rest is 16.
    EXPECT_NE(xml.find("\n      <attributes><divisions>4</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
                       "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>\n"),
              std::string::npos);
    EXPECT_NE(xml.find("\n      <note><rest/><duration>16</duration><voice>1</voice><type>whole</type></note>\n"),
              std::string::npos);
    // An empty composer leaves the whole element out.
    EXPECT_EQ(xml.find("creator"), std::string::npos);
}

// Two parts: chords, ties over a bar line, rests, sharps, F♯5, flags, dots,
// ledger lines, both clefs and a 3/4 bar from bar 5; ten bars in three systems.
Session golden_session() {
    Session s;
    s.name = "Fugue <1> & Co";
    // The meter changes at sixteenth 64. The last note ends at 136, which is 64 plus six bars of
    // 12, so the page has ten bars with the last one ending exactly there.
    EXPECT_TRUE(s.tempo.set_meter_at(4 * 3840, 3, 4));
    // The clip is twelve 4/4 bars long, or 192 sixteenths. The default eight would end at 128, and
    // the note at 130 would be lost.
    add_midi_track(s, "Piano & Co",
                   {n16(60, 0, 6), n16(64, 0, 6), n16(78, 6, 4), n16(61, 10, 1), n16(84, 11, 2), n16(67, 14, 4),
                    n16(72, 18, 3), n16(76, 18, 3), n16(57, 24, 8), n16(66, 64, 12), n16(69, 76, 2),
                    n16(60, 130, 6)},
                   0, 96000 * 12);
    // The note at 24 runs to 54 and so crosses two bar lines: 8 in bar 2, a full 16 in bar 3 and 6
    // in bar 4. The middle piece is the one tied on both sides.
    add_midi_track(s, "Bass", {n16(36, 0, 16), n16(43, 16, 8), n16(38, 24, 30), n16(31, 64, 6)});
    return s;
}

TEST(ScoreWriters, GoldenPageAndMusicXml) {
    const Session s = golden_session();
    const std::vector<ScorePart> parts = collect_score_notes(s, {});
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_EQ(parts[0].bars.size(), 10u);
    EXPECT_TRUE(parts[1].bass);
    ScoreSettings settings = score_settings(s);
    settings.composer = "J. S. Bach";
    const std::string svg = score_svg_write(parts, settings);
    const std::string xml = musicxml_write(parts, settings);
    expect_golden("fugue.svg", svg);
    expect_golden("fugue.musicxml", xml);
    settings.show_track_names = false;
    // Ten bars now break into four systems of 3, 3, 3 and 1, instead of 4, 4 and 2.
    settings.bars_per_system = 3;
    expect_golden("fugue-unnamed.svg", score_svg_write(parts, settings));
    // This reads the stored golden files, so a golden file that is not well-formed fails even when
    // it matches the writer.
    for (const char* name : {"fugue.svg", "fugue.musicxml", "fugue-unnamed.svg"})
        expect_well_formed(fs::path(WAVELARK_TEST_DATA) / "score" / name);

    EXPECT_NE(xml.find("<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
                       "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"),
              std::string::npos);
    EXPECT_NE(xml.find("<work-title>Fugue &lt;1&gt; &amp; Co</work-title>"), std::string::npos);
    EXPECT_NE(xml.find("<part-name>Piano &amp; Co</part-name>"), std::string::npos);
    // A bar repeats only what changes: bar 5 states the new meter but no divisions, key or clef,
    // and bar 2, with no change, has no attributes at all.
    EXPECT_NE(xml.find("    <measure number=\"5\">\n      <attributes><time><beats>3</beats><beat-type>4</beat-type>"
                       "</time></attributes>\n"),
              std::string::npos);
    EXPECT_EQ(xml.find("<measure number=\"2\">\n      <attributes>"), std::string::npos);
    // Pitch 78 is six semitones above C5, written as F with alter 1 in octave 5.
    EXPECT_NE(xml.find("<note><pitch><step>F</step><alter>1</alter><octave>5</octave></pitch><duration>4</duration>"
                       "<voice>1</voice><type>quarter</type><accidental>sharp</accidental></note>"),
              std::string::npos);
    // Six sixteenths are a quarter with a dot. The second note of the chord carries the chord
    // element, which makes it start with the note before it; without it a reader would place E
    // after C.
    EXPECT_NE(xml.find("      <note><pitch><step>C</step><octave>4</octave></pitch><duration>6</duration><voice>1</voice>"
                       "<type>quarter</type><dot/></note>\n      <note><chord/><pitch><step>E</step><octave>4</octave>"
                       "</pitch><duration>6</duration><voice>1</voice><type>quarter</type><dot/></note>\n"),
              std::string::npos);
    // Pitch 67 from 14 to 18 has its first two sixteenths in bar 1. MusicXML holds a tie twice, as
    // tie for the sound and as tied for the drawn curve, and both must be there.
    EXPECT_NE(xml.find("<duration>2</duration><tie type=\"start\"/><voice>1</voice><type>eighth</type><notations>"
                       "<tied type=\"start\"/></notations></note>"),
              std::string::npos);
    EXPECT_NE(xml.find("<tie type=\"stop\"/><tie type=\"start\"/>"), std::string::npos) << "a value tied both ways";
}

// ---- the commands ----------------------------------------------------------------

TEST(ScoreCommands, ScoreSetupStoresCleanedSettings) {
    Session s;
    s.name = "Song";
    Engine e(std::move(s));
    // Nothing is stored yet, so these are the defaults, with the title taken from the session's
    // name.
    EXPECT_EQ(score_settings(*e.session()), (ScoreSettings{"Song", "", 4, true}));

    struct Case {
        Json bars;
        std::uint32_t expected;
    };
    // Numbers are cut to whole ones and held to 1 to 16. The cases share one engine and their
    // order matters: the last two are not numbers and expect the 16 stored by the case before
    // them.
    const Case cases[] = {{0, 1}, {-3, 1}, {40, 16}, {2.9, 2}, {16, 16}, {"8", 16}, {nullptr, 16}};
    for (const Case& c : cases) {
        const Json r = run_ok(e, "file.score_setup", Json{{"bars_per_system", c.bars}});
        EXPECT_EQ(r["bars_per_system"], c.expected) << c.bars.dump();
    }

    const std::string long_composer(300, 'c');
    // Control characters vanish without leaving a space, so Line and break run together. A boolean
    // is not taken as a number, and bars_per_system stays at 16.
    const Json r = run_ok(e, "file.score_setup",
                          Json{{"title", "Line\nbreak\tand tab\x7f"}, {"composer", long_composer},
                               {"show_track_names", false}, {"bars_per_system", true}});
    EXPECT_EQ(r, (Json{{"title", "Linebreakand tab"}, {"composer", std::string(200, 'c')}, {"bars_per_system", 16},
                       {"show_track_names", false}}));
    // Text settings are kept as flags of the form key=value, the hidden names as a bare flag, and
    // the number in edit.values.
    const auto& flags = e.session()->edit.flags;
    EXPECT_TRUE(flags.contains("score.title=Linebreakand tab"));
    EXPECT_TRUE(flags.contains("score.hide_names"));
    EXPECT_EQ(e.session()->edit.values.at("score.bars_per_system"), 16.0);

    // An empty title is stored and stays empty; the session's name no longer shows.
    run_ok(e, "file.score_setup", Json{{"title", ""}, {"show_track_names", true}});
    EXPECT_EQ(score_settings(*e.session()).title, "");
    // The flag with nothing after the equals sign is what tells a title set to empty from one
    // never set, which would show the session's name.
    EXPECT_TRUE(e.session()->edit.flags.contains("score.title="));
    EXPECT_TRUE(score_settings(*e.session()).show_track_names);
    // Flags are whole strings, so a new title does not replace the old one by itself; the old flag
    // must be removed, or two titles would stand side by side.
    EXPECT_EQ(std::count_if(flags.begin(), flags.end(),
                            [](const std::string& f) { return f.starts_with("score.title="); }),
              1);

    // The limit of 2 keeps é and x, three bytes in all, and the dropped character does not use up
    // a place.
    EXPECT_EQ(clean_setting_text("\xc3\xa9\xc2\x85x\xe2\x99\xaf", 2), "\xc3\xa9x") << "U+0085 dropped, cut by characters";
}

TEST(ScoreCommands, StoredBarsPerSystemIsClamped) {
    // The values are put straight into the session, past the command's own cleaning, so the reader
    // has to clamp as well.
    const std::pair<double, std::uint32_t> cases[] = {{0.0, 1}, {99.0, 16}, {3.7, 3}, {-1.0, 1}};
    for (const auto& [stored, expected] : cases) {
        Session s;
        s.edit.values.insert_or_assign("score.bars_per_system", stored);
        EXPECT_EQ(score_settings(s).bars_per_system, expected) << stored;
    }
    Session s;
    // NaN cannot be clamped by comparison, and turning it into an integer is undefined in C++, so
    // it falls back to the default of 4.
    s.edit.values.insert_or_assign("score.bars_per_system", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(score_settings(s).bars_per_system, 4u);
}

TEST_F(ScoreFiles, ExportsWriteReadableFiles) {
    Engine e(golden_session());
    const fs::path xml = dir_ / "fugue.musicxml";
    const fs::path svg = dir_ / "fugue.svg";
    EXPECT_EQ(run_ok(e, "file.export_sibelius", Json{{"path", xml.string()}}, false),
              (Json{{"path", xml.string()}, {"parts", 2}, {"measures", 10}}));
    // An export leaves no undo step.
    EXPECT_TRUE(e.undo_stack().empty());
    // An empty track list is accepted and is not an error.
    run_ok(e, "file.print_score", Json{{"path", svg.string()}, {"tracks", Json::array()}}, false);
    const Json one = run_ok(e, "file.send_to_sibelius", Json{{"path", (dir_ / "bass.xml").string()}, {"track", "Bass"}},
                            false);
    EXPECT_EQ(one["parts"], 1);
    for (const fs::path& p : {xml, svg, dir_ / "bass.xml"}) expect_well_formed(p);
    // The file's bytes must equal what the writer returns for the same session, so the command
    // adds nothing of its own.
    EXPECT_EQ(read_text(xml), musicxml_write(collect_score_notes(*e.session(), {}), score_settings(*e.session())));

    // Names XML cannot hold still give readable files.
    Session odd;
    // Both names mix characters XML forbids with ones it needs escaped; the track's name also ends
    // in a byte that is not UTF-8.
    odd.name = std::string("ctl\x01\x1f\xef\xbf\xbe & <x>");
    add_midi_track(odd, std::string("t\x02\"\xff"), {note(61, 0, 960)});
    Engine o(std::move(odd));
    for (const char* name : {"odd.musicxml", "odd.svg"}) {
        const fs::path p = dir_ / name;
        run_ok(o, std::string_view(name).ends_with("svg") ? "file.print_score" : "file.export_sibelius",
               Json{{"path", p.string()}}, false);
        expect_well_formed(p);
    }
}

TEST_F(ScoreFiles, ExportErrors) {
    Session s;
    s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Vox"));
    Engine e(std::move(s));
    // The only track is audio, so nothing can be notated. All three commands refuse with the same
    // text, each under its own name.
    for (const char* command : {"file.export_sibelius", "file.send_to_sibelius", "file.print_score"})
        EXPECT_EQ(run_err(e, command, Json{{"path", (dir_ / "x").string()}}),
                  "bad parameters for `" + std::string(command) + "`: no MIDI or instrument tracks to notate");
    Engine g(golden_session());
    EXPECT_NE(run_err(g, "file.print_score", Json{{"tracks", {"Nobody"}}}).find("unknown track \"Nobody\""),
              std::string::npos);
    // The folder does not exist and is not made by the export; the error has to name the path it
    // could not write.
    const fs::path blocked = dir_ / "missing-folder" / "x.svg";
    EXPECT_NE(run_err(g, "file.print_score", Json{{"path", blocked.string()}}).find(blocked.string() + ":"),
              std::string::npos);
}

TEST_F(ScoreFiles, WithoutPathTheTemporaryFileIsNewAndNamed) {
    const fs::path temp = dir_ / "tmp";
    fs::create_directories(temp);
    // Points the process's temporary folder into dir_, so the files made without a path land where
    // the test can look and are removed with the folder.
    ASSERT_EQ(::setenv("TMPDIR", temp.c_str(), 1), 0);
    Engine e(golden_session());
    run_ok(e, "file.score_setup", Json{{"title", "Why? Because"}});

    // A link planted at the first name must not be written through, nor a
    // file already there replaced.
    const fs::path victim = dir_ / "victim.txt";
    write_text(victim, "keep");
    // The question mark of the title becomes an underscore in the file name. With the plain name
    // taken by a link and -2 by a file, the first free name is -3.
    fs::create_symlink(victim, temp / "Why_ Because.musicxml");
    write_text(temp / "Why_ Because-2.musicxml", "older");

    const Json r = run_ok(e, "file.send_to_sibelius", Json::object(), false);
    const fs::path made = temp / "Why_ Because-3.musicxml";
    EXPECT_EQ(r["path"], made.string());
    // Still "keep", so nothing was written through the link.
    EXPECT_EQ(read_text(victim), "keep");
    EXPECT_EQ(read_text(temp / "Why_ Because-2.musicxml"), "older");
    expect_well_formed(made);

    // The extension belongs to the name, so the plain name is still free for an svg although it is
    // taken for musicxml. The second page then gets -2.
    const Json page = run_ok(e, "file.print_score", Json::object(), false);
    EXPECT_EQ(page["path"], (temp / "Why_ Because.svg").string());
    const Json again = run_ok(e, "file.print_score", Json::object(), false);
    EXPECT_EQ(again["path"], (temp / "Why_ Because-2.svg").string());
    ::unsetenv("TMPDIR");
}

TEST(ScoreCommands, RoutingErrorTexts) {
    EXPECT_EQ(io_no_bus_error("setup.io", "FX 1"), CommandError::bad_params("setup.io", "no bus `FX 1`"));
    EXPECT_EQ(io_no_output_error("setup.io", "Main"), CommandError::bad_params("setup.io", "no output `Main`"));
}

// ---- a notation program reads it ---------------------------------------------

TEST_F(ScoreFiles, MuseScoreReadsOurPitchesAndDurations) {
    REQUIRE_TOOL("musescore3");
    REQUIRE_TOOL("xvfb-run");
    // The full path names the same interpreter that runs the script below, so the check covers the
    // one that needs mido.
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null"), 0) << "python3-mido is not installed";
    Engine e(golden_session());
    const fs::path xml = dir_ / "in.musicxml";
    const fs::path mid = dir_ / "out.mid";
    run_ok(e, "file.export_sibelius", Json{{"path", xml.string()}}, false);
    // HOME points into the test's folder, which keeps MuseScore's settings apart from the user's,
    // and xvfb-run gives it a display to start on. The cd lets the file names be short and puts
    // out.mid beside the input.
    const std::string convert = "cd '" + dir_.string() + "' && HOME='" + dir_.string() +
                                "' xvfb-run -a musescore3 -o out.mid in.musicxml >/dev/null 2>&1";
    ASSERT_EQ(std::system(convert.c_str()), 0) << "musescore3 could not convert the score";
    ASSERT_TRUE(fs::exists(mid));

    // Each note as "track pitch start length" in sixteenths.
    const fs::path script = dir_ / "notes.py";
    // Message times are steps from the one before, so t adds them up. A note_on with velocity 0
    // counts as a note's end, as MIDI allows. The track number n moves on only after a track with
    // notes, so a track holding just tempo or meter does not shift the numbering against the
    // parts.
    write_text(script,
               "import mido, sys\n"
               "f = mido.MidiFile(sys.argv[1])\n"
               "q = f.ticks_per_beat / 4\n"
               "n = 0\n"
               "for track in f.tracks:\n"
               "    t = 0; on = {}; got = False\n"
               "    for m in track:\n"
               "        t += m.time\n"
               "        if m.type == 'note_on' and m.velocity > 0: on[m.note] = t; got = True\n"
               "        elif m.type in ('note_off', 'note_on') and m.note in on:\n"
               "            s = on.pop(m.note)\n"
               "            print(n, m.note, round(s / q), round((t - s) / q))\n"
               "    if got: n += 1\n");
    const std::string listing = (dir_ / "notes.txt").string();
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + mid.string() + "' > '" + listing + "'").c_str()), 0);

    std::vector<std::tuple<int, int, int, int>> got;
    std::istringstream lines(read_text(listing));
    for (int part, pitch, start, length; lines >> part >> pitch >> start >> length;)
        got.emplace_back(part, pitch, start, length);
    std::vector<std::tuple<int, int, int, int>> expected;
    const std::vector<ScorePart> parts = collect_score_notes(*e.session(), {});
    // An end of 1000 sixteenths gives 82 bars, four to reach 64 and 78 of 12 after that, which is
    // more than the ten that flat_notes looks up.
    const std::vector<ScoreMeasure> measures = score_measures(*e.session(), 1000);
    for (std::size_t p = 0; p < parts.size(); ++p)
        for (const ScoreNote& n : flat_notes(parts[p], measures))
            expected.emplace_back(static_cast<int>(p), n.pitch, static_cast<int>(n.start),
                                  static_cast<int>(n.end - n.start));
    // The script prints notes as they end and flat_notes lists them as they start, so both lists
    // are sorted before they are compared.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace wavelark::engine

#undef REQUIRE_TOOL
