// Checks against the real python3-mido: we read the files it makes (made
// once per build into the build tree) and it reads the files we write.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <wavelark/midi/smf.hpp>
#include "wavelark_paths.hpp"

namespace wavelark::midi {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path fixtures = WAVELARK_MIDO_FIXTURES;

// A file that cannot be opened gives an empty vector, which the caller's own checks then reject.
Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Fails the test with the peer's name when the build could not make the files.
bool have_mido() {
    // A missing stamp file leaves the line empty and so counts as a failure too. The EXPECT
    // records it but cannot stop the calling test, which is why each test returns when this gives
    // false.
    std::ifstream stamp(fixtures / "stamp");
    std::string line;
    std::getline(stamp, line);
    EXPECT_EQ(line, "ok") << "the peer python3-mido is not usable for these checks (" << fixtures << ")";
    return line == "ok";
}

// On a read error this records the message and returns an empty SmfFile, so the test goes on.
// Tests therefore assert the number of tracks before they index into them.
SmfFile read_fixture(const char* name) {
    auto r = smf::read(read_file(fixtures / name));
    EXPECT_TRUE(r.has_value()) << name << ": " << r.error().message();
    return r ? *r : SmfFile{};
}

// Runs the peer script; the lines it prints.
std::vector<std::string> mido(const std::string& command, const fs::path& file) {
    // The quotes keep paths with spaces in one piece. Standard error joins the output, so that a
    // Python traceback shows up in the failure text.
    const std::string cmd = std::string("'") + WAVELARK_MIDO_PYTHON + "' '" + WAVELARK_MIDO_SCRIPT + "' " + command +
                            " '" + file.string() + "' 2>&1";
    std::vector<std::string> lines;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    // Without a pipe the list is empty, and the comparison in the test fails.
    if (!pipe) return lines;
    std::string text;
    char buf[4096];
    // Reads to the end before pclose, which waits for the script and returns its exit status.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
    EXPECT_EQ(::pclose(pipe), 0) << cmd << "\n" << text;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(MidoPeer, ReadsTypeZeroWithRunningStatus) {
    if (!have_mido()) return;
    // The chord's second note-on goes without its status byte.
    const Bytes bytes = read_file(fixtures / "type0_480.mid");
    const Bytes running = {0x00, 0x90, 60, 100, 0x00, 64, 90};
    // Makes sure that the fixture really contains running status; otherwise the checks below could
    // pass without covering it.
    ASSERT_NE(std::search(bytes.begin(), bytes.end(), running.begin(), running.end()), bytes.end());

    const SmfFile f = read_fixture("type0_480.mid");
    EXPECT_EQ(f.format, 0);
    ASSERT_EQ(f.tracks.size(), 1u);
    EXPECT_EQ(f.tracks[0].name, "Lead");
    // The fields are pitch, velocity, release velocity, channel, start and length. Each note keeps
    // the release velocity of its own note-off: 64, 30 and 0.
    const std::vector<Note> notes = {{60, 100, 64, 0, 0, 480}, {64, 90, 30, 0, 0, 480}, {67, 70, 0, 1, 960, 960}};
    EXPECT_EQ(f.tracks[0].notes, notes);
    const std::vector<CtrlEvent> ctrls = {
        {0, 0, CtrlKind::program(), 5}, {480, 0, CtrlKind::cc(7), 99}, {720, 0, CtrlKind::pitch_bend(), -2000}};
    EXPECT_EQ(f.tracks[0].ctrls, ctrls);
    // Tempos can be compared exactly here, as 120 bpm is a whole 500000 microseconds per quarter.
    EXPECT_EQ(f.tempos, (std::vector<SmfTempo>{{0, 120.0}}));
    EXPECT_EQ(f.meters, (std::vector<SmfMeter>{{0, 3, 4}}));
    EXPECT_EQ(f.keys, (std::vector<SmfKey>{{0, 2, false}}));
    EXPECT_EQ(f.markers, (std::vector<SmfMarker>{{0, "Intro"}}));
}

TEST(MidoPeer, ReadsTypeOneWithItsConductor) {
    if (!have_mido()) return;
    const SmfFile f = read_fixture("type1_480.mid");
    EXPECT_EQ(f.format, 1);
    ASSERT_EQ(f.tracks.size(), 2u);  // the conductor track is dropped
    EXPECT_EQ(f.tracks[0].name, "Piano");
    EXPECT_EQ(f.tracks[0].notes, (std::vector<Note>{{60, 100, 64, 0, 0, 960}, {62, 80, 64, 0, 960, 960}}));
    EXPECT_EQ(f.tracks[1].name, "Bass");
    EXPECT_EQ(f.tracks[1].notes, (std::vector<Note>{{36, 127, 0, 1, 0, 1920}}));
    EXPECT_EQ(f.tracks[1].ctrls, (std::vector<CtrlEvent>{{0, 1, CtrlKind::cc(64), 127}}));
    // The second tempo is exact as well: 60000000 ÷ 400000 is 150.
    EXPECT_EQ(f.tempos, (std::vector<SmfTempo>{{0, 120.0}, {3840, 150.0}}));
    EXPECT_EQ(f.meters, (std::vector<SmfMeter>{{0, 6, 8}}));
    // Negative numbers count flats, so this is five flats, minor.
    EXPECT_EQ(f.keys, (std::vector<SmfKey>{{0, -5, true}}));
    EXPECT_EQ(f.markers, (std::vector<SmfMarker>{{1920, "Verse"}}));
}

TEST(MidoPeer, ReadsSmpteTime) {
    if (!have_mido()) return;
    // 25 frames of 40 ticks: 1000 file ticks are a second, 1920 of ours.
    const SmfFile f = read_fixture("smpte_25x40.mid");
    ASSERT_EQ(f.tracks.size(), 1u);
    EXPECT_EQ(f.tracks[0].notes, (std::vector<Note>{{60, 100, 64, 0, 0, 1920}}));
    // Two seconds in, at 1920 ticks each.
    EXPECT_EQ(f.tracks[0].ctrls, (std::vector<CtrlEvent>{{3840, 0, CtrlKind::cc(1), 2}}));
}

TEST(MidoPeer, SmpteTimeKeepsItsTempoEventsApart) {
    if (!have_mido()) return;
    // The tempo event is read as the file holds it; the file says its ticks
    // count seconds, so that an import can leave it out of a tempo map.
    const SmfFile f = read_fixture("smpte_25x40_tempo.mid");
    EXPECT_TRUE(f.smpte_time);
    // The tempo is listed but does not stretch the notes. The note below starts at 1920, one
    // second in; at 60 bpm a second would be 960 ticks.
    EXPECT_EQ(f.tempos, (std::vector<SmfTempo>{{0, 60.0}}));
    ASSERT_EQ(f.tracks.size(), 1u);
    EXPECT_EQ(f.tracks[0].notes, (std::vector<Note>{{64, 90, 40, 0, 1920, 960}}));
    // The counterpart: a file that counts ticks per quarter leaves the flag off.
    EXPECT_FALSE(read_fixture("type0_480.mid").smpte_time);
}

// Writes a file with our writer and compares the script's listing of it line by line, so a mistake
// shared by our reader and writer cannot hide.
TEST(MidoPeer, ReadsWhatWeWrite) {
    if (!have_mido()) return;
    SmfFile f;
    // Out of order on purpose: the writer has to sort the events by tick.
    f.tempos = {{1920, 150.0}, {0, 120.0}};
    f.meters = {{0, 3, 4}};
    f.keys = {{0, 2, false}, {3840, -3, true}};
    // The text ends in a three-byte UTF-8 character, to show that the bytes pass through
    // unchanged.
    f.markers = {{960, "Verse \xE2\x99\xAA"}};
    f.tracks.push_back({"Piano",
                        {{60, 100, 64, 0, 0, 480}, {64, 90, 10, 0, 0, 480}, {67, 80, 0, 0, 480, 480}},
                        {{0, 0, CtrlKind::cc(7), 100}, {0, 0, CtrlKind::program(), 3},
                         {240, 0, CtrlKind::pitch_bend(), -100}}});
    // The velocities 1 and 127 and the release velocity 0 are the ends of their ranges, and must
    // come back as they are.
    f.tracks.push_back({"Drums", {{36, 127, 127, 9, 0, 120}, {38, 1, 0, 9, 960, 60}}, {}});
    auto bytes = smf::write(f);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();

    // The process id keeps test runs at the same time from sharing a file.
    const fs::path file = fs::path(::testing::TempDir()) / ("wavelark_midi_peer_" + std::to_string(::getpid()) + ".mid");
    {
        // The inner scope closes the stream, so all the bytes are on disk before the script opens
        // the file.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
    const std::vector<std::string> lines = mido("dump", file);
    std::error_code ec;
    // Removed before the comparison, so a mismatch leaves no file behind. The error code version
    // does not throw if the removal fails.
    fs::remove(file, ec);

    // The header line gives format, ticks per quarter and the track count, two plus the conductor.
    // The ticks are absolute and names and markers are in hex. At tick 0 the controllers come
    // before the notes, in list order; at 480 both note-offs come before the next note-on. Each
    // end_of_track falls on the tick of the track's last event, such as 1020 for a note at 960
    // with length 60.
    const std::vector<std::string> expected = {
        "header 1 960 3",
        "track",
        "set_tempo 0 500000",
        "time_signature 0 3 4",
        "key_signature 0 D",
        "marker 960 566572736520e299aa",
        "set_tempo 1920 400000",
        "key_signature 3840 Cm",
        "end_of_track 3840",
        "track",
        "track_name 0 5069616e6f",
        "control_change 0 0 7 100",
        "program_change 0 0 3",
        "note_on 0 0 60 100",
        "note_on 0 0 64 90",
        "pitchwheel 240 0 -100",
        "note_off 480 0 60 64",
        "note_off 480 0 64 10",
        "note_on 480 0 67 80",
        "note_off 960 0 67 0",
        "end_of_track 960",
        "track",
        "track_name 0 4472756d73",
        "note_on 0 9 36 127",
        "note_off 120 9 36 127",
        "note_on 960 9 38 1",
        "note_off 1020 9 38 0",
        "end_of_track 1020",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace wavelark::midi
