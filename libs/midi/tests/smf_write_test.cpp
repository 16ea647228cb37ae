/*
 * Pins the exact bytes the MIDI file writer produces, then checks that the reader gives the same
 * contents back. Most tests build an SmfFile in memory, write it, cut one track chunk out of the
 * result and compare its event bytes with a hand-written list. Others expect a failure and compare
 * its message text, or call write_track directly with encoded events. The tests share no state, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <wavelark/midi/smf.hpp>

#include "smf_bytes.hpp"

namespace wavelark::midi {
namespace {

using namespace testing_util;

// A failed write is recorded without ending the test, and the empty result then makes track_data
// throw from its first at().
Bytes write_ok(const SmfFile& f) {
    auto r = smf::write(f);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r ? *r : Bytes{};
}

// A write that unexpectedly succeeds yields "(written)", so the comparison fails with a readable
// text.
std::string write_error(const SmfFile& f) {
    auto r = smf::write(f);
    return r ? std::string("(written)") : r.error().message();
}

// The data of the n-th track chunk (0 the conductor), without its end of track.
Bytes track_data(const Bytes& file, std::size_t n) {
    // The header chunk takes 14 bytes: tag, four-byte length and six bytes of data.
    std::size_t at = 14;
    for (;;) {
        // The length is big-endian. Each byte is widened before its shift, since shifting a
        // promoted int by 24 could overflow into the sign.
        const std::uint32_t length = std::uint32_t(file.at(at + 4)) << 24 | std::uint32_t(file.at(at + 5)) << 16 |
                                     std::uint32_t(file.at(at + 6)) << 8 | file.at(at + 7);
        // With n = 1 the first pass sees 1 and skips that chunk; the second sees 0 and returns. An
        // n past the last chunk ends in an exception from at().
        if (n-- == 0) {
            Bytes data(file.begin() + at + 8, file.begin() + at + 8 + length);
            EXPECT_EQ(Bytes(data.end() - 4, data.end()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
            data.resize(data.size() - 4);
            return data;
        }
        at += 8 + length;
    }
}

// The name stays empty, so no name event precedes the notes or controllers in the expected bytes.
SmfFile one_track(std::vector<Note> notes, std::vector<CtrlEvent> ctrls = {}) {
    SmfFile f;
    f.tracks.push_back({"", std::move(notes), std::move(ctrls)});
    return f;
}

TEST(SmfWrite, EmptyFileIsHeaderAndConductor) {
    // Format 1, one track (the conductor) and 0x03C0 = 960 ticks per quarter note.
    const Bytes expected = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 3, 0xC0,
                            'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
    EXPECT_EQ(write_ok(SmfFile{}), expected);
}

TEST(SmfWrite, ConductorEvents) {
    SmfFile f;
    f.markers = {{0, "go"}};
    f.keys = {{0, 9, false}, {10, -3, true}};
    f.meters = {{0, 6, 8}};
    // Listed late tick first, so the expected bytes also prove sorting by tick. At equal ticks the
    // order is tempo, meter, key, marker, though the markers were set first.
    f.tempos = {{10, 2.0}, {0, 120.0}};
    const Bytes expected = {
        0x00, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20,  // 120 bpm: 500000 us
        0x00, 0xFF, 0x58, 4, 6, 3, 24, 8,       // 6/8
        0x00, 0xFF, 0x59, 2, 7, 0,              // 9 sharps written as 7
        0x00, 0xFF, 0x06, 2, 'g', 'o',
        0x0A, 0xFF, 0x51, 3, 0xFF, 0xFF, 0xFF,  // 2 bpm clamped to 16777215 us
        0x00, 0xFF, 0x59, 2, 0xFD, 1,
    };
    EXPECT_EQ(track_data(write_ok(f), 0), expected);
}

TEST(SmfWrite, FailuresNameTheValue) {
    const auto with_tempo = [](double bpm) {
        SmfFile f;
        f.tempos = {{0, bpm}};
        return f;
    };
    EXPECT_EQ(write_error(with_tempo(0)), "cannot write MIDI file: invalid tempo 0 bpm");
    EXPECT_EQ(write_error(with_tempo(-1.5)), "cannot write MIDI file: invalid tempo -1.5 bpm");
    // The value must appear in full digits, not in exponent form.
    EXPECT_EQ(write_error(with_tempo(-1e20)), "cannot write MIDI file: invalid tempo -100000000000000000000 bpm");
    EXPECT_EQ(write_error(with_tempo(std::numeric_limits<double>::infinity())),
              "cannot write MIDI file: invalid tempo inf bpm");
    EXPECT_EQ(write_error(with_tempo(std::nan(""))), "cannot write MIDI file: invalid tempo nan bpm");
    for (std::uint8_t d : {0, 6}) {
        SmfFile f;
        f.meters = {{0, 4, d}};
        EXPECT_EQ(write_error(f), "cannot write MIDI file: meter denominator " + std::to_string(d) +
                                      " is not a power of two");
    }
    // 0x10000000 is 2^28, one more than four groups of seven bits can hold. As the track's first
    // event, its delta is the whole tick.
    SmfFile far = one_track({}, {{0x10000000, 0, CtrlKind::cc(1), 0}});
    EXPECT_EQ(write_error(far), "cannot write MIDI file: value 268435456 does not fit in a MIDI variable-length quantity");
    SmfFile many;
    // The conductor counts too: 65535 tracks make 65536 chunks, too many for the header's 16-bit
    // count, while 65534 just fit.
    many.tracks.resize(65535);
    EXPECT_EQ(write_error(many), "cannot write MIDI file: more than 65535 tracks");
    many.tracks.pop_back();
    // 14 header bytes plus a 12-byte conductor give 26; an empty track also takes 12: tag, length
    // and end of track.
    EXPECT_EQ(write_ok(many).size(), 26u + 65534u * 12u);
}

TEST(SmfWrite, WriteTrackLeavesTheOutputAloneOnFailure) {
    smf::EncodedTrack track;
    const std::uint8_t cc[] = {0xB0, 1, 2};
    track.add(0x10000000, 0, cc);
    // The bytes already present must survive, with no partial chunk left behind them.
    Bytes out = {1, 2, 3};
    EXPECT_FALSE(smf::write_track(track, out).has_value());
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

TEST(SmfWrite, NoteTimesAndOrder) {
    // start -10 length 5 → 0 and 1; length 0 still one tick; a note-off before
    // the note-on of the same tick; a chord shares its status byte.
    const SmfFile f = one_track({
        {60, 100, 0, 0, -10, 5},
        {62, 0, 10, 0, 100, 0},
        {64, 90, 20, 1, 200, 100},
        {64, 91, 21, 1, 300, 50},
        {67, 92, 22, 1, 300, 50},
    });
    // Deltas count from the previous event: the first note ends at 1, so the note at 100 comes
    // 0x63 = 99 ticks later. The chord's note-offs at 350 follow 300 by 0x32 = 50.
    const Bytes expected = {
        0x00, 0x90, 60, 100, 0x01, 0x80, 60, 0,       // running status only between equal statuses
        0x63, 0x90, 62, 1, 0x01, 0x80, 62, 10,        // velocity 0 written as 1
        0x63, 0x91, 64, 90,                           //
        0x64, 0x81, 64, 20, 0x00, 0x91, 64, 91, 0x00, 67, 92,  // off first, then the chord
        0x32, 0x81, 64, 21, 0x00, 67, 22,
    };
    EXPECT_EQ(track_data(write_ok(f), 1), expected);
}

TEST(SmfWrite, ControllerValuesClamped) {
    const SmfFile f = one_track({}, {
                                        {0, 0, CtrlKind::cc(7), 300},
                                        {0, 0, CtrlKind::cc(7), -5},
                                        {0, 2, CtrlKind::pitch_bend(), -8192},
                                        {0, 2, CtrlKind::pitch_bend(), 8191},
                                        {0, 2, CtrlKind::pitch_bend(), 0},
                                        {0, 3, CtrlKind::program(), 5},
                                        {0, 4, CtrlKind::channel_pressure(), 200},
                                        {-7, 5, CtrlKind::poly_pressure(61), 9},
                                    });
    // A bend is offset by 8192 and sent low seven bits first: -8192 gives 0, 0; 8191 gives 0x7F,
    // 0x7F; 0 gives 0x00, 0x40. The event at tick -7 is written at 0.
    const Bytes expected = {
        0x00, 0xB0, 7, 127, 0x00, 7, 0, 0x00, 0xE2, 0, 0, 0x00, 0x7F, 0x7F, 0x00, 0x00, 0x40,
        0x00, 0xC3, 5, 0x00, 0xD4, 127, 0x00, 0xA5, 61, 9,
    };
    EXPECT_EQ(track_data(write_ok(f), 1), expected);
}

TEST(SmfWrite, NameFirstAndMetaInterruptsRunningStatus) {
    SmfFile f = one_track({{60, 100, 0, 0, 0, 10}});
    f.tracks[0].name = "Bass";
    const Bytes expected = {0x00, 0xFF, 0x03, 4, 'B', 'a', 's', 's', 0x00, 0x90, 60, 100, 0x0A, 0x80, 60, 0};
    EXPECT_EQ(track_data(write_ok(f), 1), expected);
    // 200 exceeds 127, so the length needs two bytes after the 0xFF and type bytes.
    EXPECT_EQ(smf::meta_event(0x03, Bytes(200, 'x'))->size(), 2u + 2u + 200u);

    // Written straight through write_track: a meta event between two equal
    // channel statuses makes the second one whole again.
    smf::EncodedTrack track;
    const std::uint8_t cc[] = {0xB0, 1, 2};
    track.add(0, 0, cc);
    track.add(0, 1, *smf::meta_event(0x01, Bytes{'a'}));
    track.add(0, 2, cc);
    // Added last, yet two controller events come out ahead of the meta event, so the output
    // doesn't follow the order of the calls.
    track.add(-5, 0, cc);  // at 0, first
    Bytes out;
    ASSERT_TRUE(smf::write_track(track, out).has_value());
    const Bytes chunk = {'M', 'T', 'r', 'k', 0, 0, 0, 20, 0, 0xB0, 1, 2, 0, 1, 2, 0, 0xFF, 0x01, 1, 'a',
                         0, 0xB0, 1, 2, 0, 0xFF, 0x2F, 0};
    EXPECT_EQ(out, chunk);
}

TEST(SmfWrite, ReadBackGivesTheSameFile) {
    // Values stay within what the format can hold, such as velocities and lengths of at least 1,
    // because clamped ones would not compare equal.
    SmfFile f;
    f.tempos = {{0, 120.0}, {1920, 90.0}};
    f.meters = {{0, 4, 4}, {3840, 7, 8}};
    f.keys = {{0, -2, false}, {960, 3, true}};
    f.markers = {{480, "Verse"}, {960, "Chorus \xE2\x99\xAA"}};
    f.tracks.push_back({"Piano",
                        {{60, 100, 64, 0, 0, 480}, {64, 90, 10, 0, 0, 480}, {60, 80, 0, 0, 480, 1}, {36, 127, 127, 9, 1000, 30}},
                        {{0, 0, CtrlKind::cc(64), 127}, {500, 0, CtrlKind::pitch_bend(), -100}, {700, 9, CtrlKind::program(), 3}}});
    f.tracks.push_back({"", {{72, 1, 1, 15, 7, 7}}, {{7, 15, CtrlKind::poly_pressure(72), 50}}});
    auto back = smf::read(write_ok(f));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back->tracks, f.tracks);
    EXPECT_EQ(back->meters, f.meters);
    EXPECT_EQ(back->keys, f.keys);
    EXPECT_EQ(back->markers, f.markers);
    ASSERT_EQ(back->tempos.size(), 2u);
    EXPECT_EQ(back->tempos[0], f.tempos[0]);
    // 60000000 / 90 rounds to whole microseconds, which reads back as about 89.99996 bpm; 120 bpm
    // is exactly 500000 and can be compared for equality.
    EXPECT_NEAR(back->tempos[1].bpm, 90.0, 1e-4);  // 666667 us
    EXPECT_EQ(back->format, 1);
}

}  // namespace
}  // namespace wavelark::midi
