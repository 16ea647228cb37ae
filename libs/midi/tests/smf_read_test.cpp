/*
 * Feeds hand-built bytes to smf::read and checks either the exact error text or the lists that
 * come out. Two wrappers split the cases: read_error turns the result into a string, and read_ok
 * records a failure unless the file is accepted. The track bodies are literal event bytes, each
 * event starting with its delta time. Most bodies use a division of 960, so that file ticks pass
 * through unscaled and the expected numbers can be read off the bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include <wavelark/midi/smf.hpp>

#include "smf_bytes.hpp"

namespace wavelark::midi {
namespace {

using namespace testing_util;

// A successful read gives "(read)", so a file that should have been rejected shows up as a plain
// mismatch.
std::string read_error(const Bytes& bytes) {
    auto r = smf::read(bytes);
    return r ? std::string("(read)") : r.error().message();
}

// On failure it reports the reader's message and hands back an empty file.
SmfFile read_ok(const Bytes& bytes) {
    auto r = smf::read(bytes);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r ? *r : SmfFile{};
}

struct ErrorCase {
    const char* what;
    Bytes bytes;
    const char* message;
};

// Truncated data is reported where the unsatisfied read began: a cut length field at its first
// byte, a meta body that is too long at the start of the body, a missing single byte at the end of
// the data. A bad data byte is reported at the start of its event after the delta, so under
// running status that is the first data byte. An oversized track chunk is reported at its type,
// byte 14, but an oversized header at its length field, byte 4.
TEST(SmfRead, ErrorsCarryTheirAbsoluteOffsets) {
    // Track bodies start at byte 22 (a 14-byte header, then "MTrk" and its length).
    const ErrorCase cases[] = {
        {"three bytes", {'M', 'T', 'h'}, "not a Standard MIDI File (missing MThd header)"},
        {"other magic", {'R', 'I', 'F', 'F', 0, 0, 0, 6}, "not a Standard MIDI File (missing MThd header)"},
        {"MThd and 3 bytes", {'M', 'T', 'h', 'd', 0, 0, 0}, "unexpected end of data at byte 4"},
        {"short header", join({{'M', 'T', 'h', 'd'}, be32(5), {0, 0, 0, 1, 0}}),
         "invalid MIDI data at byte 4: header chunk shorter than 6 bytes"},
        {"header past the end", join({{'M', 'T', 'h', 'd'}, be32(100), {0, 0, 0, 1, 0, 96}}),
         "chunk length 100 at byte 4 exceeds the remaining data"},
        {"format 3", header(3, 96), "unsupported MIDI file: SMF format greater than 2"},
        {"division 0", header(0, 0), "invalid MIDI data at byte 12: division of 0 ticks per quarter note"},
        {"SMPTE 0 ticks per frame", header(0, 0xE700), "invalid MIDI data at byte 12: invalid SMPTE division"},
        {"track past the end", join({header(0, 96), {'M', 'T', 'r', 'k'}, be32(10), {0, 0xFF}}),
         "chunk length 10 at byte 14 exceeds the remaining data"},
        {"2 bytes after the last chunk", join({smf_file(0, 96, {{}}), {0, 0}}), "unexpected end of data at byte 22"},
        {"5 bytes after the last chunk", join({smf_file(0, 96, {{}}), {'M', 'T', 'r', 'k', 0}}),
         "unexpected end of data at byte 26"},
        {"delta of 5 bytes", smf_file(0, 96, {{0xFF, 0xFF, 0xFF, 0xFF, 0x00}}),
         "variable-length quantity longer than 4 bytes at byte 22"},
        {"delta cut short", smf_file(0, 96, {{0x81}}), "unexpected end of data at byte 23"},
        {"note-on cut short", smf_file(0, 96, {{0x00, 0x90, 0x3C}}), "unexpected end of data at byte 25"},
        {"data byte first", smf_file(0, 96, {{0x00, 0x3C, 0x40}}),
         "invalid MIDI data at byte 23: data byte without running status"},
        {"data byte after a meta event", smf_file(0, 96, {{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x00}}),
         "invalid MIDI data at byte 31: data byte without running status"},
        {"data byte after system exclusive", smf_file(0, 96, {{0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3C, 0x40}}),
         "invalid MIDI data at byte 27: data byte without running status"},
        {"status byte as data", smf_file(0, 96, {{0x00, 0x90, 0x3C, 0x90}}),
         "invalid MIDI data at byte 23: status byte where a data byte was expected"},
        {"status byte as data under running status", smf_file(0, 96, {{0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C, 0x80}}),
         "invalid MIDI data at byte 27: status byte where a data byte was expected"},
        {"real-time status", smf_file(0, 96, {{0x00, 0xF8}}),
         "invalid MIDI data at byte 23: system real-time/common status in a track"},
        {"meta body past the chunk", smf_file(0, 96, {{0x00, 0xFF, 0x03, 0x05, 0x41}}),
         "unexpected end of data at byte 26"},
        {"meta without its type", smf_file(0, 96, {{0x00, 0xFF}}), "unexpected end of data at byte 24"},
        {"meta length of 5 bytes", smf_file(0, 96, {{0x00, 0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}),
         "variable-length quantity longer than 4 bytes at byte 25"},
        {"system exclusive past the chunk", smf_file(0, 96, {{0x00, 0xF0, 0x05, 0x01}}),
         "unexpected end of data at byte 25"},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(read_error(c.bytes), c.message) << c.what;
}

// Builds the errors directly. The limits in the texts come from the error values, not from fixed
// strings.
TEST(SmfRead, ErrorTextsOfTheOtherKinds) {
    EXPECT_EQ(SmfError{SmfError::TooManyEvents{5000000}}.message(), "too many events (limit 5000000)");
    EXPECT_EQ(SmfError{SmfError::TooManyTracks{4096}}.message(), "too many tracks (limit 4096)");
    EXPECT_EQ(SmfError{SmfError::WriteFailed{"x"}}.message(), "cannot write MIDI file: x");
}

struct TickCase {
    std::uint16_t division;
    std::uint32_t file_tick;
    std::int64_t tick;
};

TEST(SmfRead, TicksComeFromTheRunningSum) {
    // A tick is file tick × 960 ÷ division, with halves rounded up. The 0x0FFFFFFF row gives
    // 2684354550, more than a signed 32-bit integer can hold. In the SMPTE rows the high byte is
    // the negated frame rate and the low byte the ticks per frame. The last row comes to 1921.92
    // and rounds to 1922.
    const TickCase cases[] = {
        {480, 1, 2},
        {1920, 1, 1},  // one half rounds up
        {1920, 3, 2},  // 1.5 rounds up
        {1000, 1, 1},  // 0.96
        {96, 0x0FFFFFFF, std::int64_t{0x0FFFFFFF} * 10},
        {0xE728, 1000, 1920},  // SMPTE 25 frames of 40 ticks: one second
        {0xE304, 120, 1922},   // 29.97 frames of 4 ticks: 1920 × 1001 × 120 ÷ 120000
    };
    for (const TickCase& c : cases) {
        // A single controller event behind the delta under test carries the converted tick out.
        const Bytes body = join({vlq(c.file_tick), {0xB0, 7, 100}});
        const SmfFile f = read_ok(smf_file(0, c.division, {body}));
        ASSERT_EQ(f.tracks.size(), 1u);
        ASSERT_EQ(f.tracks[0].ctrls.size(), 1u);
        EXPECT_EQ(f.tracks[0].ctrls[0].tick, c.tick) << c.division << " " << c.file_tick;
    }
}

// Adds up nine deltas near the largest a quantity can hold and compares the tick of the last event
// with the same sum worked out directly.
TEST(SmfRead, LargeSumsMatchTheWideFormula) {
    // 29.97 frames of 255 ticks: the largest divisor, where the sum is split.
    Bytes body;
    std::uint64_t sum = 0;
    for (int i = 0; i < 9; ++i) {
        const std::uint32_t delta = 0x0FFFFFFF - 977u * static_cast<std::uint32_t>(i);
        sum += delta;
        body = join({body, vlq(delta), {0xB0, 1, std::uint8_t(i)}});
    }
    // 0xE3 is -29 as a signed byte and 0xFF gives the 255 ticks per frame.
    const SmfFile f = read_ok(smf_file(0, 0xE3FF, {body}));
    ASSERT_EQ(f.tracks[0].ctrls.size(), 9u);
    // (sum × scale + ⌊divisor / 2⌋) ÷ divisor fits in 64 bits here.
    const auto wide = static_cast<std::int64_t>(sum);
    // The scale is 1920 × 1001 and the divisor 30000 × 255. The whole sum is rounded once;
    // rounding each of the nine deltas on its own would let errors pile up.
    EXPECT_EQ(f.tracks[0].ctrls.back().tick, (wide * 1921920 + 3825000) / 7650000);
}

// Both notes have the same pitch and channel, so the matching order decides the result. Oldest
// first gives lengths 20 and 20; newest first would give 10 and 30. Each note also takes the
// release velocity of the note-off that ended it, 40 and then 30.
TEST(SmfRead, NoteOffsEndTheOldestNoteOn) {
    // Two note-ons at 0 and 10, note-offs at 20 and 30, all at 960 per quarter.
    const Bytes body = {0x00, 0x90, 60, 100, 10, 0x90, 60, 90, 10, 0x80, 60, 40, 10, 0x80, 60, 30};
    const SmfFile f = read_ok(smf_file(0, 960, {body}));
    ASSERT_EQ(f.tracks[0].notes.size(), 2u);
    EXPECT_EQ(f.tracks[0].notes[0], (Note{60, 100, 40, 0, 0, 20}));
    EXPECT_EQ(f.tracks[0].notes[1], (Note{60, 90, 30, 0, 10, 20}));
}

TEST(SmfRead, NotesEndedByVelocityZeroOrTheTrackEnd) {
    const Bytes body = {
        0x00, 0x91, 64, 80,       // channel 1: ended by a note-on of velocity 0
        0x00, 0x92, 67, 70,       // channel 2: never ended
        0x05, 0x91, 64, 0,        //
        0x00, 0x80, 50, 10,       // note-off with nothing pending: ignored
        0x07, 0xFF, 0x2F, 0x00,   // end of track at 12
        0x00, 0x90, 1, 1,         // ignored after the end of track
    };
    const SmfFile f = read_ok(smf_file(0, 960, {body}));
    ASSERT_EQ(f.tracks[0].notes.size(), 2u);
    // Neither ending carries a release velocity, so both notes get 64.
    EXPECT_EQ(f.tracks[0].notes[0], (Note{64, 80, 64, 1, 0, 5}));
    // The deltas 5, 0 and 7 put the end of track at 12, which is where the pending note is cut.
    EXPECT_EQ(f.tracks[0].notes[1], (Note{67, 70, 64, 2, 0, 12}));
}

// Covers what the reader sorts and what it leaves alone: notes of one start go by pitch, while
// controllers of one tick stay in file order.
TEST(SmfRead, NotesInCanonicalOrderAndControllerKinds) {
    const Bytes body = {
        0x00, 0x90, 72, 100, 0x00, 64, 100,  // chord high to low, second under running status
        0x00, 0xA3, 64, 33, 0x00, 0xC4, 5, 0x00, 0xD5, 99, 0x00, 0xE6, 0x00, 0x00, 0x00, 0xE6, 0x7F, 0x7F,
        0x60, 0x80, 72, 0, 0x00, 0x80, 64, 0,
    };
    const SmfFile f = read_ok(smf_file(0, 960, {body}));
    ASSERT_EQ(f.tracks[0].notes.size(), 2u);
    // Pitch 72 comes first in the file, and its note-off does too, yet 64 is listed first.
    EXPECT_EQ(f.tracks[0].notes[0].pitch, 64);
    EXPECT_EQ(f.tracks[0].notes[1].pitch, 72);
    EXPECT_EQ(f.tracks[0].notes[0].length, 96);
    // Pitch bend bytes come low half first and are centred on 8192: 00 00 gives -8192 and 7F 7F
    // gives 8191. Both bends are at tick 0 and both are kept, as reading does not merge
    // duplicates.
    const std::vector<CtrlEvent> ctrls = {
        {0, 3, CtrlKind::poly_pressure(64), 33}, {0, 4, CtrlKind::program(), 5},
        {0, 5, CtrlKind::channel_pressure(), 99}, {0, 6, CtrlKind::pitch_bend(), -8192},
        {0, 6, CtrlKind::pitch_bend(), 8191},
    };
    EXPECT_EQ(f.tracks[0].ctrls, ctrls);
}

// Pairs valid meta events with malformed ones of the same type. A malformed one is skipped without
// an error, and the lists below hold just the valid entries.
TEST(SmfRead, MetaEventsAndNames) {
    const Bytes body = {
        0x00, 0xFF, 0x03, 3, 'A', 0xFF, 'B',         // invalid UTF-8 becomes U+FFFD
        0x00, 0xFF, 0x03, 1, 'X',                    // only the first name counts
        0x00, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20,       // 120 bpm
        0x00, 0xFF, 0x51, 4, 0x07, 0xA1, 0x20, 0,    // wrong size: ignored
        0x00, 0xFF, 0x51, 3, 0, 0, 0,                // zero: ignored
        0x00, 0xFF, 0x58, 4, 6, 3, 24, 8,            // 6/8
        0x00, 0xFF, 0x58, 2, 0, 2,                   // numerator 0: ignored
        0x00, 0xFF, 0x58, 2, 3, 8,                   // exponent 8: ignored
        0x00, 0xFF, 0x59, 2, 0xFD, 1,                // 3 flats, minor
        0x00, 0xFF, 0x59, 2, 8, 0,                   // 8 sharps: ignored
        0x00, 0xFF, 0x59, 1, 2,                      // too short: ignored
        0x60, 0xFF, 0x06, 2, 'h', 'i',               // marker at 96
        0x00, 0xFF, 0x7F, 2, 1, 2,                   // other metas are skipped
    };
    // The chunk of unknown type between the header and the track has to be skipped by its length.
    const SmfFile f = read_ok(join({header(0, 960), chunk("XFIH", {1, 2, 3}), chunk("MTrk", body)}));
    ASSERT_EQ(f.tracks.size(), 1u);
    // The literal is split because a B right after \xBD would be read as one more hex digit of the
    // escape.
    EXPECT_EQ(f.tracks[0].name, "A\xEF\xBF\xBD" "B");
    EXPECT_EQ(f.tempos, (std::vector<SmfTempo>{{0, 120.0}}));
    EXPECT_EQ(f.meters, (std::vector<SmfMeter>{{0, 6, 8}}));
    EXPECT_EQ(f.keys, (std::vector<SmfKey>{{0, -3, true}}));
    EXPECT_EQ(f.markers, (std::vector<SmfMarker>{{96, "hi"}}));
    EXPECT_EQ(f.format, 0);
}

// The first track has a name and a tempo but no notes or controllers. Format 1 drops it from the
// track list, yet its tempo still reaches the file-wide list in all three formats.
TEST(SmfRead, ConductorTrackDroppedInFormatOneOnly) {
    const Bytes conductor = {0x00, 0xFF, 0x03, 1, 'C', 0x00, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20};
    const Bytes notes = {0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0};
    for (std::uint16_t format : {0, 1, 2}) {
        const SmfFile f = read_ok(smf_file(format, 960, {conductor, notes}));
        EXPECT_EQ(f.tracks.size(), format == 1 ? 1u : 2u) << format;
        EXPECT_EQ(f.tracks.back().notes.size(), 1u) << format;
        EXPECT_EQ(f.tempos.size(), 1u) << format;
    }
    // A lone track of a format-1 file stays.
    EXPECT_EQ(read_ok(smf_file(1, 960, {conductor})).tracks.size(), 1u);
}

// Marker a is at tick 0 and the other three are at 16. Ties keep track order and then file order,
// so b and c of the first track come before d of the second. Format 2 keeps the ticks of both
// tracks on one scale here.
TEST(SmfRead, FileWideListsSortedStablyAcrossTracks) {
    const Bytes first = {0x10, 0xFF, 0x06, 1, 'b', 0x00, 0xFF, 0x06, 1, 'c', 0x00, 0xB0, 1, 1};
    const Bytes second = {0x00, 0xFF, 0x06, 1, 'a', 0x10, 0xFF, 0x06, 1, 'd'};
    const SmfFile f = read_ok(smf_file(2, 960, {first, second}));
    std::string order;
    for (const SmfMarker& m : f.markers) order += m.text;
    EXPECT_EQ(order, "abcd");
}

TEST(SmfRead, TrackLimit) {
    Bytes bytes = header(2, 960);  // format 1 would drop the first, empty track
    const Bytes empty = chunk("MTrk", {});
    // The header still says one track, so this also shows that the reader goes by the chunks it
    // finds, not by the header's count.
    for (std::size_t i = 0; i < smf::max_tracks; ++i) bytes.insert(bytes.end(), empty.begin(), empty.end());
    EXPECT_EQ(read_ok(bytes).tracks.size(), 4096u);
    // Exactly the limit is accepted; one more track is not.
    bytes.insert(bytes.end(), empty.begin(), empty.end());
    EXPECT_EQ(read_error(bytes), "too many tracks (limit 4096)");
}

TEST(SmfRead, EventLimitCountsEveryTrack) {
    // Note-offs with nothing pending: three bytes each that keep nothing.
    const auto track_of = [](std::size_t events) {
        // The first event has its status byte and takes four bytes; the rest use running status,
        // which makes events × 3 + 1 in all.
        Bytes body = {0x00, 0x80, 60, 0};
        body.reserve(events * 3 + 1);
        for (std::size_t i = 1; i < events; ++i) body.insert(body.end(), {0x00, 60, 0});
        return body;
    };
    // Each track stays well below the limit, so only a count carried across tracks can reach it.
    // The total of 5000000 is still accepted, and one more event is not.
    const Bytes full = smf_file(2, 960, {track_of(2500000), track_of(2500000)});
    EXPECT_TRUE(smf::read(full).has_value());
    const Bytes over = smf_file(2, 960, {track_of(2500000), track_of(2500001)});
    EXPECT_EQ(read_error(over), "too many events (limit 5000000)");
}

// Under running status a note takes 6 bytes; the lists are sized from the
// track's own counts, so neither grows while it is read.
TEST(SmfRead, ListsSizedFromTheTrackCounts) {
    // Begins with a system exclusive and a text event, which must not be counted into either list.
    Bytes body = {0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 0x90, 40, 100};
    // The pitches repeat every 50 notes, so four notes of each pitch are pending at once. The next
    // loop ends all 200 with note-ons of velocity 0, which must not be counted as notes.
    for (std::uint8_t i = 1; i < 200; ++i) body.insert(body.end(), {0x00, std::uint8_t(40 + i % 50), 100});
    for (std::uint8_t i = 0; i < 200; ++i) body.insert(body.end(), {0x00, std::uint8_t(40 + i % 50), 0});
    // Four controller events, the second under running status, then a note-off with nothing
    // pending that adds no note.
    body.insert(body.end(), {0x00, 0xB0, 7, 100, 0x00, 10, 64, 0x00, 0xC0, 5, 0x00, 0xE0, 0, 64, 0x00, 0x80, 40, 0});
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    // Calls smf::read itself because read_ok returns a copy, and copying a vector would normally
    // trim its capacity and hide what is tested here.
    auto r = smf::read(smf_file(0, 96, {body}));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    const SmfTrack& t = r->tracks.at(0);
    EXPECT_EQ(t.notes.size(), 200u);
    // Equal capacity and size mean that the list was reserved at its exact final length.
    EXPECT_EQ(t.notes.capacity(), t.notes.size());
    EXPECT_EQ(t.ctrls.size(), 4u);
    EXPECT_EQ(t.ctrls.capacity(), t.ctrls.size());
}

}  // namespace
}  // namespace wavelark::midi
