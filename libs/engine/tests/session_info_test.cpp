// The session information text and its export command.

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "render_fixtures.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_info.hpp"

namespace wavelark::engine {
namespace {

// Builds a session with something in every section of the listing, spells out the expected text by
// hand and compares it with the function's result, the command's answer and the written file.
// Times are frames divided by 48000, shown as minutes, seconds and milliseconds.
TEST(ExportCommandsSessionText, EveryListingOfATypicalSession) {
    model::Session s = new_session("Show", 48000);
    s.bit_depth = model::BitDepthSetting::Float32;
    s.frame_rate = model::FrameRate::Fps29_97Drop;
    const auto vox = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Vox"));
    const auto keys = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), std::string("Keys"));
    const auto bed = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), std::string("Bed"));
    // Starts at 96000 / 48000 = 2.000 s and lasts 72000 / 48000 = 1.500 s, so it ends at 3.500.
    test::add_audio_clip(s, vox, 96000, test::level(72000, 0.5f), "take");
    s.track_mut(vox)->comments = "lead";
    s.track_mut(vox)->active()->clips.mut()[0].muted = true;
    const std::uint64_t midi = s.alloc_id();
    // A clip may start before zero: -24000 gives -0:00.500, and 48000 frames later it ends at
    // 0:00.500.
    s.track_mut(keys)->active()->clips.mut().push_back(model::Clip::make(midi, "riff", -24000, 48000, model::MidiContent{}));
    s.track_mut(keys)->inactive = true;
    s.track_mut(keys)->mixer.mute = true;
    s.track_mut(keys)->mixer.solo = true;
    s.track_mut(bed)->mixer.mute = true;
    s.add_marker("Verse", model::MarkerKind::Marker, 48000, 48000);
    // 61000 / 48000 = 1.27083, listed as 1.271, so milliseconds are rounded and not cut off. The
    // last number of a marker does not appear in the listing.
    s.add_marker("Loop", model::MarkerKind::Selection, 61000, 96000);
    // Refers into `s`, so the expected text has to be formatted before `s` is moved into the
    // engine.
    const model::Source& source = s.sources[0];

    // The track count leaves out the MIDI track, but the clip count of 2 includes its clip.
    // "Inactive" and "Muted" bring their own trailing space and "Solo" does not, hence "Muted " at
    // the end of Bed's state.
    const std::string expected = fmt::format(
        "SESSION NAME:\tShow\nSAMPLE RATE:\t48000\nBIT DEPTH:\tFloat32\nTIMECODE FORMAT:\t29.97 Drop\n"
        "# OF AUDIO TRACKS:\t2\n# OF AUDIO CLIPS:\t2\n# OF AUDIO FILES:\t1\n\n"
        "F I L E S  I N  S E S S I O N\nFilename\tLocation\n{}\t{}\n\n"
        "T R A C K  L I S T I N G\n"
        "TRACK NAME:\tVox\nCOMMENTS:\tlead\nSTATE:\t\n"
        "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\tSTATE\n"
        "1\t1\ttake\t0:02.000\t0:03.500\t0:01.500\tMuted\n\n"
        "TRACK NAME:\tKeys\nCOMMENTS:\t\nSTATE:\tInactive Muted Solo\n"
        "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\tSTATE\n"
        "1\t1\triff\t-0:00.500\t0:00.500\t0:01.000\tUnmuted\n\n"
        "TRACK NAME:\tBed\nCOMMENTS:\t\nSTATE:\tMuted \n"
        "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\tSTATE\n\n"
        "M A R K E R S  L I S T I N G\n#\tLOCATION\tNAME\n1\t0:01.000\tVerse\n2\t0:01.271\tLoop\n",
        source.name, source.path);
    Engine e(std::move(s));
    EXPECT_EQ(session_info_text(e), expected);

    // Answered, and written through the export writer when a path is a text.
    test::TempFolder dir;
    const Json answered = test::ok(e, "file.export_session_text", {{"path", (dir / "info.txt").string()}});
    EXPECT_EQ(answered, Json({{"text", expected}}));
    EXPECT_EQ(*base::read_file_text(dir / "info.txt"), expected);
    // A path that is not a text is no error: the command just answers.
    EXPECT_EQ(test::ok(e, "file.export_session_text", {{"path", 7}}), Json({{"text", expected}}));
    // Exporting is not an edit and must leave no undo step.
    EXPECT_TRUE(e.undo_stack().empty());
}

TEST(ExportCommandsSessionText, NoTracksNoFilesNoMarkers) {
    model::Session s;
    // The blank line after a track belongs to that track's block, so with no tracks the marker
    // heading follows directly.
    EXPECT_EQ(session_info_text(s),
              "SESSION NAME:\tUntitled\nSAMPLE RATE:\t48000\nBIT DEPTH:\tInt24\nTIMECODE FORMAT:\t30\n"
              "# OF AUDIO TRACKS:\t0\n# OF AUDIO CLIPS:\t0\n# OF AUDIO FILES:\t0\n\n"
              "F I L E S  I N  S E S S I O N\nFilename\tLocation\n\n"
              "T R A C K  L I S T I N G\nM A R K E R S  L I S T I N G\n#\tLOCATION\tNAME\n");
}

// Tabs and line breaks inside a name, path or comment would break the
// listing's lines and columns.
TEST(ExportCommandsSessionText, FieldBreaksBecomeSpaces) {
    model::Session s = model::new_session("A\tB", 48000);
    const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Gtr\nDI");
    // Characters are replaced one for one, so "\r\n" turns into two spaces.
    s.track_mut(id)->comments = "line one\r\nline two";
    model::Source source;
    source.id = 1;
    source.name = "take\t1.wav";
    source.path = "/media/a\nb.wav";
    s.sources.push_back(source);
    const std::string text = session_info_text(s);
    EXPECT_NE(text.find("SESSION NAME:\tA B\n"), std::string::npos);
    EXPECT_NE(text.find("TRACK NAME:\tGtr DI\n"), std::string::npos);
    EXPECT_NE(text.find("COMMENTS:\tline one  line two\n"), std::string::npos);
    // The leading line break ties the match to the start of a line, and the one tab left is the
    // column separator.
    EXPECT_NE(text.find("\ntake 1.wav\t/media/a b.wav\n"), std::string::npos);
}

}  // namespace
}  // namespace wavelark::engine
