// The interface's texts in Thai: every label of both menu texts, every
// command title and menu name, the interface's own command labels, and the shared argument checks' messages fed
// sample values, have a catalogue entry; whatever comes back in English is
// listed.

#include <cerrno>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/channel_strip.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/shared_routines.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/desktop_ui/video_views.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/media_import.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"
#include "wavelark/i18n/catalogue.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/desktop_ui/option_lists.hpp"
#include "wavelark/ui/dock.hpp"
#include "wavelark/video/bitstream.hpp"
#include "wavelark/video/errors.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/model/document.hpp"
#include "wavelark/model/read.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/base/messages.hpp"
#include "wavelark/audio_io/error.hpp"
#include "wavelark_paths.hpp"

namespace wavelark::desktop_ui::test {

namespace {

// Walks the rows depth first and puts a submenu's own label before those of its children. It
// appends to out and never clears it, so a caller can gather several menus into one vector, and a
// label used in two places is listed twice.
void collect(const std::vector<MenuRow>& items, std::vector<std::string>& out) {
    for (const MenuRow& item : items) {
        // A separator row is passed over whole: neither a label nor children are taken from it, so
        // it cannot show up as an untranslated text.
        if (item.separator) continue;
        out.emplace_back(item.label);
        collect(item.children, out);
    }
}

// Holds the calling thread in Thai for as long as the object lives. english_texts does not need
// it, because it names the Thai catalogue itself; translate, translate_path, shown_name and
// video_description take no language argument, so the tests make this object before they call
// them.
struct Thai {
    Thai() { set_thread_language(Language::Thai); }
    // Clears the thread's setting and does not bring back an earlier one, so two of these must not
    // be nested: the end of the inner one would also end Thai for the outer one. As a destructor
    // it also runs when an ASSERT leaves the test early, so the setting does not leak into the
    // next test on the thread.
    ~Thai() { set_thread_language(std::nullopt); }
};

// The texts with no catalogue entry, one a line.
std::string english_texts(const std::vector<std::string>& texts) {
    // An empty result means that every text has an entry. The test is whether the lookup finds
    // something, not whether the words change: the info line "1920x1080  25.000 fps  H.264 High"
    // has to be found here, although its translation is the same text. Each missing text starts on
    // a new indented line, so the result can be put straight after a failure message.
    std::string listed;
    for (const std::string& t : texts)
        if (!i18n::lookup_translation(i18n::thai_catalogue(), t)) listed += "\n  " + t;
    return listed;
}

}  // namespace

// The texts are gathered in one vector first and looked up in one pass afterwards, so a single run
// lists everything that is missing instead of stopping at the first text.
TEST(TranslationCoverage, MenuLabelsCommandTitlesAndArgumentChecks) {
    std::vector<std::string> texts;
    collect(menu_bar_rows(), texts);
    collect(context_menu_rows(), texts);
    // Without this floor, menus that came back empty would let the test pass with nothing to look
    // up. It stands before the command titles are added, so it counts menu labels alone, and as an
    // ASSERT it ends the test at once.
    ASSERT_GT(texts.size(), 500u);
    // Command titles as command_display_name shows them, the ellipsis left off.
    for (const engine::CommandSpec& spec : engine::command_catalog()) {
        // Only the title loses its ellipsis. The menu names of the same command go in as they are,
        // so one that ends in an ellipsis needs a lookup that finds it in that form.
        texts.emplace_back(strip_title_ellipses(spec.title));
        for (const std::string_view name : spec.menu_names()) texts.emplace_back(name);
    }
    // The interface's own commands, as the command search and key lists show them.
    for (const UiCommand& c : UI_COMMANDS) {
        std::string_view label = c.label;
        // The ellipsis is one character but three bytes in UTF-8, so the length to cut comes from
        // the literal and not from a count of 1, which would leave half a character behind. Only
        // this single character is cut; a label that ends in three dots keeps them.
        if (label.ends_with("\u2026")) label.remove_suffix(std::string_view("\u2026").size());
        texts.emplace_back(label);
    }
    // The shared argument checks' messages, with sample values.
    for (const char* m : {"no track named `Drums`", "no track with id 7", "`track` must be a track id or name",
                          "unknown track 9", "cannot parse position `1:x`",
                          "`at` must be samples, {seconds}, or a time string", "Undo Cut", "Redo Paste", "12 clips",
                          "3 tracks", "nothing is selected"})
        texts.emplace_back(m);
    // Made by the engine's own function, so a change to its wording is held against the catalogue
    // without an edit here.
    texts.push_back(engine::nul_path_message("path"));
    texts.emplace_back(chooser_unreadable_text);
    // The lookup below names its catalogue and would work without this; the path translation at
    // the end of the test depends on the thread's language. The object must have a name: an
    // unnamed temporary would be destroyed at the end of its own line.
    const Thai thai;
    // Kept as a vector and not as one string, since the failure message gives the number of
    // missing texts before it lists them.
    std::vector<std::string> english;
    for (const std::string& t : texts)
        if (!i18n::lookup_translation(i18n::thai_catalogue(), t)) english.push_back(t);
    std::string listed;
    for (const std::string& t : english) listed += "\n  " + t;
    // An EXPECT, so missing entries do not keep the path check below from running.
    EXPECT_TRUE(english.empty()) << english.size() << " texts in English:" << listed;
    // A path of labels is translated piece by piece.
    EXPECT_EQ(translate_path("File \u203A Save"), "\u0E44\u0E1F\u0E25\u0E4C \u203A \u0E1A\u0E31\u0E19\u0E17\u0E36\u0E01");
}

// The Mix window's strips and menus, the key actions' status messages, the
// Edit window's rulers, header cells and lane texts, and the landed dialogs'
// and tool windows' body texts, formatted ones with sample values.
TEST(TranslationCoverage, MixWindowKeyActionsEditWindowAndBodyTexts) {
    // Neighbouring literals with no comma between them are joined by the compiler into one text.
    // Long texts here rely on that, and a comma lost between two entries would merge them into one
    // text that the interface never shows. Entries with values in them, such as "Send A: -3.0 dB",
    // have to be found with the value in place, so the lookup must match the pattern around it.
    std::vector<std::string> texts = {
        // Channel strip: section captions, kind labels, rows and tooltips.
        "PREAMP", "INSTRUMENT", "INSERTS A-E", "INSERTS F-J", "SENDS A-E", "SENDS F-J", "I / O", "audio", "aux",
        "master", "midi", "inst", "vca", "folder", "video", "no group", "OBJECT", "BED", "comments", "MIDI in: all",
        "no instrument", "no insert", "Pan (drag; double-click centres)", "Input monitoring", "Record enable", "Solo",
        "Mute", "Surround pan: drag the puck \u00b7 double-click: front centre \u00b7 Alt-drag: divergence",
        "Divergence (0 = point source)", "Elevation (height speakers)", "Click: open instrument \u00b7 right-click: change",
        "Click: open plugin \u00b7 right-click: change", "Route as an immersive object or to the bed",
        "Send A: -3.0 dB", "Send J: -inf dB",
        "Click to type \u00b7 drag vertically to adjust \u00b7 Shift-drag for fine control \u00b7 double-click for 0 dB "
        "\u00b7 right-click for options",
        // Strip menus: automation modes, sends, routing and plugins.
        "Off", "Read", "Touch", "Latch", "touch/latch", "Write", "trim", "off", "read", "touch", "latch", "write",
        "Send B", "Send C \u00b7 Choose destination", "Send A \u00b7 Bus 1", "DESTINATION", "Remove send", "Level", "Pan",
        "Pre-fader", "Rename bus\u2026", "new bus...", "Bus", "Search buses\u2026", "no input", "no output", "Built-in",
        "Open Plugin Editor", "Close Plugin Editor", "CLAP", "VST3", "Unknown vendor", "No CLAP plugins found",
        "No VST3 plugins found",
        // Key actions.
        "Razor tool: click a clip to split it (Shift: all tracks)", "Select two or more clips to group them",
        "The clip was not moved: that track already has a clip there",
        "The clip was not moved: audio clips go on audio tracks",
        "The clip was not moved: MIDI clips go on MIDI and instrument tracks",
        "The clip was not moved: video clips go on video tracks", "audio clips go on audio tracks",
        "MIDI clips go on MIDI and instrument tracks", "video clips go on video tracks",
        "The clip was not nudged: it already touches the clip next to it",
        "The clip was nudged only up to the clip next to it",
        "The clip was not nudged: it is already at the session start",
        "The clip was nudged only up to the session start",
        "The clips were not moved: audio clips go on audio tracks",
        "The clips were not moved: clips of several tracks keep their own tracks",
        "The clips were moved in time only: clips of several tracks keep their own tracks",
        "Reel 1.mp4: the picture was left out; import it with File \u203A Import \u203A Video\u2026",
        "Rename Track: select a track first",
        // Edit window: rulers, header cells, lanes.
        "Timecode", "Timecode 2", "Bars|Beats", "Min:Secs", "Feet+Frames", "Samples", "Tempo", "Meter", "Key", "Chords",
        "Markers 2", "Markers 5", "C major", "in: none", "out: Out 1-2", "out: bus", "movie missing from session",
        "Video Track Offline", "media offline", "media offline: cannot open `a.mov`", "Waveform", "FX",
        "Click a take (or the selection) to promote it to the main playlist", "Show Envelopes", "Select:",
        // Dialog and tool window bodies, and their status messages.
        "Clip effects gain (dB)", "Effects from Audition (run before EQ and Dynamics)",
        "Select a clip to edit its effects.", "Search commands\u2026", "Stop recording before switching editors",
        "Delete Unused...", "Duplicate...", "New...", "Loudness target", "Target", "True-peak ceiling",
        "Measures the mix, applies one gain, limits true peaks to the ceiling, then measures again.",
        "Close the current dialog before processing audio", "Open a nonempty audio file first",
        "Adobe Audition (default)", "Tovrin Audio original set", "Show Rulers", "User presets need the desktop app.",
        "OK", "Apply", "Cancel", "Save", "Don't Save", "Name", "File", "Duration", "Sample rate", "Channels",
        "Channel count", "Bit depth", "WAV audio file", "\u201c{}\u201d already exists. Do you want to replace it?",
        "seconds", "Applies to the selected audio only.", "Applies to the whole audio file.",
        "Channels use the same gain; stereo balance is preserved.", "Peak level (dBFS)", "Gain (dB)",
        "The audio file or selection changed. Cancel and reopen this dialog.",
        "Save changes before closing this audio file?", "Audio files have unsaved changes. Close without saving?",
        "Enter a positive integer sample rate", "Channel", "Start", "End", "Save Audio File As", "Unsaved Changes",
        "Window Configurations", "Previous Keyframe", "Add Keyframe", "Next Keyframe", "Click to add a keyframe",
        "Zoom Navigator", "Chord Symbols", "EQ Curve", "Meters and Faders", "Rename Clip", "Tempo Change (BPM)",
        "Create Group", "Session Setup", "Audition Import Report", "Revert to Saved",
        "Bounced Mix: -23.00 LUFS, true peak -1.20 dBTP (target -14.00 LUFS not reached)",
        // Grid and zoom option rows.
        "1 bar", "1 msec", "10 msec", "100 msec", "1 second", "1 frame", "100 samples", "Recall Zoom Preset 3",
        "Store Zoom Preset 10"};
    using model::AutomationMode;
    // Each mode is asked for its wide and its narrow label, 7 modes times 2 making 14 texts. The
    // modes are written out by hand, so a mode added to the enum is not covered until it is added
    // here too.
    for (const AutomationMode mode : {AutomationMode::Off, AutomationMode::Read, AutomationMode::Touch,
                                      AutomationMode::Latch, AutomationMode::TouchLatch, AutomationMode::Write,
                                      AutomationMode::Trim})
        for (const bool narrow : {false, true}) texts.push_back(automation_label(mode, narrow));
    // Counts from 0 up to and including Other, which relies on the enum's values being consecutive
    // and Other being the last. A category placed after Other would not be reached.
    for (std::uint8_t c = 0; c <= static_cast<std::uint8_t>(dsp::PluginCategory::Other); ++c)
        texts.emplace_back(plugin_category_label(static_cast<dsp::PluginCategory>(c)));
    const Thai thai;
    const std::string listed = english_texts(texts);
    EXPECT_TRUE(listed.empty()) << "texts in English:" << listed;
    // A formatted text translates its captured piece too, and leaves a name it does not know alone.
    EXPECT_EQ(translate("Send C \u00b7 Choose destination"),
              "\u0E40\u0E0B\u0E19\u0E14\u0E4C C \u00b7 \u0E40\u0E25\u0E37\u0E2D\u0E01\u0E1B\u0E25\u0E32\u0E22\u0E17\u0E32\u0E07");
    EXPECT_EQ(translate("Send A \u00b7 Drum Bus"), "\u0E40\u0E0B\u0E19\u0E14\u0E4C A \u00b7 Drum Bus");
}

// The recording and waveform status lines, the dialogs' summaries, and the
// MIDI, score and video windows' texts, formatted ones with sample values.
TEST(TranslationCoverage, StatusLinesSummariesMidiAndVideoWindows) {
    // Where an engine function makes the text, it is called with sample arguments, so its wording
    // and the catalogue are compared directly. The plain literals are copies, and have to be
    // changed by hand when the interface's words change.
    const std::vector<std::string> texts = {
        // Recording.
        "Record-enable a track first (the red button in its header).", "Cannot record: no audio input device",
        "Cannot record: no audio track is record-enabled", "Cannot record: device busy", "Loop-recorded 3 take(s)",
        "Recorded 2 clip(s)", "No audio input: ALSA error",
        "No audio output: no default output device; playing without sound",
        "No audio output: the device is not an output device", "No audio input: no audio input device",
        // The waveform editor's status lines.
        "Audio output is unavailable", "Audio file saved", "Download requested; the audio file remains unsaved",
        "This WAV contains metadata. Save As to a different file to keep the original.", "Multitrack \u2014 Song",
        "Close other dialogs and select at least two audio frames in Waveform to fade",
        "This command is available in the Multitrack editor", "This waveform time format is not supported",
        // Dialog summaries.
        "Delete Silence: 4 pauses shortened, 2.5 s removed", "Exported 3 clip(s) to /tmp/out",
        "Effect chain added: Podcast Voice",
        // Menu bar, plug-in presets, the MIDI and score editors, the video windows.
        "AI Assistant", "<factory default>", "MIDI EDITOR",
        "Bass \u00B7 12 notes \u00B7 0 selected \u00B7 click: add \u00B7 drag: move/select \u00B7 arrows: move "
        "\u00B7 Delete: remove",
        "Legato", "Vel \u221210", "Vel +10", "Quantize", "Quantize to the grid", "Velocity",
        "Select a MIDI clip (or a MIDI track) to edit its notes.", "Select a MIDI clip or MIDI track.",
        "Notation view of the MIDI clip; edit notes in the MIDI Editor or Event List.", "Timecode burn-in",
        "Video Track Offline", "opening\u2026", "No Video track \u2014 File \u203A Import \u203A Video\u2026",
        "Markers 3", "Markers 4",
        // A movie imported without pictures, with the movie reader's reasons.
        engine::pictures_not_shown_text("Reel 1", "H.264 High (interlaced (field / MBAFF) coding)"),
        engine::pictures_not_shown_text("Reel 1", "H.264 High (chroma_format_idc 0 (only 4:2:0 is implemented))"),
        engine::pictures_not_shown_text("Reel 1", "H.264 High 10 (only 8-bit 4:2:0 H.264 is supported)"),
        // Sound tracks of a file left out of its import.
        engine::sound_track_left_out_text("Reel 1", 2, audio_io::another_track_decoded),
        engine::sound_track_left_out_text(
            "Reel 1", 1, "unsupported audio: the MP4 file holds ATSC A/52A (AC-3) (ac3) audio, which is not decoded")};
    const Thai thai;
    const std::string listed = english_texts(texts);
    EXPECT_TRUE(listed.empty()) << "texts in English:" << listed;
    // A known recorder message is translated inside the status line; the names stay as typed.
    EXPECT_EQ(translate("Cannot record: no audio input device"),
              "\u0E2D\u0E31\u0E14\u0E40\u0E2A\u0E35\u0E22\u0E07\u0E44\u0E21\u0E48\u0E44\u0E14\u0E49: "
              "\u0E44\u0E21\u0E48\u0E21\u0E35\u0E2D\u0E38\u0E1B\u0E01\u0E23\u0E13\u0E4C\u0E02\u0E32\u0E40\u0E02\u0E49\u0E32\u0E40\u0E2A\u0E35\u0E22\u0E07");
    // Only the end is compared. In English the path closes the sentence, while in Thai a word
    // follows it, so the captured path must land in the middle of the translated pattern and still
    // be unchanged.
    EXPECT_TRUE(translate("Exported 3 clip(s) to /tmp/out").ends_with("/tmp/out \u0E41\u0E25\u0E49\u0E27"));
    // Two parts are checked at once: the device message between the colon and the semicolon is
    // translated as a piece of its own, and the note about playing without sound belongs to the
    // outer pattern. The Thai line has a space where the English has the semicolon.
    EXPECT_EQ(translate("No audio output: no default output device; playing without sound"),
              "\u0E44\u0E21\u0E48\u0E21\u0E35\u0E02\u0E32\u0E2D\u0E2D\u0E01\u0E40\u0E2A\u0E35\u0E22\u0E07: "
              "\u0E44\u0E21\u0E48\u0E21\u0E35\u0E2D\u0E38\u0E1B\u0E01\u0E23\u0E13\u0E4C\u0E02\u0E32\u0E2D\u0E2D\u0E01"
              "\u0E40\u0E23\u0E34\u0E48\u0E21\u0E15\u0E49\u0E19 "
              "\u0E01\u0E33\u0E25\u0E31\u0E07\u0E40\u0E25\u0E48\u0E19\u0E42\u0E14\u0E22\u0E44\u0E21\u0E48\u0E21\u0E35"
              "\u0E40\u0E2A\u0E35\u0E22\u0E07");
}

// Other libraries' messages as the interface shows them, made by the
// libraries themselves where they can be: bare, after a file's path, and
// inside the status and lane texts that translate them as a captured piece.
TEST(TranslationCoverage, LibraryMessagesVideoInfoLineAndPanner) {
    using video::DemuxError;
    using video::MovieError;
    // The path has a space in it and comes before a colon in many of the messages below, so the
    // lookup has to tell the file's name from the message that follows it.
    const std::string path = "/media/Reel 1.mov";
    std::vector<std::string> system_texts;
    // The wording comes from the running system's library and is not written out here, so the
    // catalogue must know the texts of the platform the test runs on. EIO stands last because
    // system_texts.back() is used below as the reason of an I/O error.
    for (const int code : {ENOENT, EACCES, EPERM, EEXIST, ENOSPC, EDQUOT, EROFS, ENOTDIR, EISDIR, ENAMETOOLONG, EFBIG,
                           EMFILE, ELOOP, EIO})
        system_texts.push_back(std::error_code(code, std::generic_category()).message());

    // Kept apart from the other lists because the same messages are used three times: alone, after
    // a file's path, and as the reason inside a movie error.
    std::vector<std::string> demux;
    for (const DemuxError& e : {DemuxError::io({video::IoError::Kind::Other, system_texts.back()}),
                                DemuxError::truncated("stsz"), DemuxError::invalid("box size below its header"),
                                DemuxError::unsupported("fragmented movies"), DemuxError::size_limit("stco"),
                                DemuxError::no_moov(), DemuxError::track_index(3), DemuxError::sample_index(12),
                                DemuxError::muxer("no samples")})
        demux.push_back(e.message());
    // Collects what the ProRes and H.264 decoders say, together with a few texts that carry no
    // decoder's prefix. The whole list is looked up as it is, and later once more with each text
    // inside a MovieError of kind Decode.
    std::vector<std::string> decoder;
    for (const video::ProResError& e :
         {video::ProResError{video::ProResError::Kind::Truncated, {}, 0, 0},
          video::ProResError{video::ProResError::Kind::Invalid, "slice table", 0, 0},
          video::ProResError{video::ProResError::Kind::Unsupported, "alpha", 0, 0},
          video::ProResError{video::ProResError::Kind::CorruptSlice, {}, 4, 17},
          video::ProResError{video::ProResError::Kind::EncoderInput, "odd width", 0, 0}})
        decoder.push_back(e.message());
    // The fields used depend on the kind: Bitstream takes its reason from the BitError, while
    // Invalid, Unsupported and MissingParameterSet get a text. BeforeStart and Recovering are
    // given neither, so their messages must stand without a detail.
    for (const video::H264Error& e : {video::H264Error{video::H264Error::Kind::Bitstream, video::BitError::UnexpectedEnd, {}},
                                      video::H264Error{video::H264Error::Kind::Bitstream, video::BitError::InvalidExpGolomb, {}},
                                      video::H264Error{video::H264Error::Kind::Invalid, {}, "slice type 12"},
                                      video::H264Error{video::H264Error::Kind::Unsupported, {}, "field pictures"},
                                      video::H264Error{video::H264Error::Kind::MissingParameterSet, {}, "pps 1"},
                                      video::H264Error{video::H264Error::Kind::BeforeStart, {}, {}},
                                      video::H264Error{video::H264Error::Kind::Recovering, {}, {}}})
        decoder.push_back(e.message());
    // The H.264 decoder's reasons, a sample of each form.
    for (const char* t : {"a reference picture could not be decoded",
                          "12 of 48 macroblocks were lost, with no picture to conceal them from",
                          "no reference pictures available for inter slice", "empty RefPicList1 in B slice",
                          "stream does not start with the first slice of a picture", "slice without a started picture",
                          "too many ref_pic_list_modification entries", "no slice of the picture decoded",
                          "slice of another picture size", "internal error while decoding a picture",
                          "CABAC read past end of slice data", "invalid CABAC offset at init", "invalid VLC code",
                          "macroblock address 12 out of range", "ref_idx 4 out of range (list 0, size 4)",
                          "slice QP 60 out of range", "mb_type 40 out of range", "cabac_init_idc out of range",
                          "coefficient block out of range", "TotalCoeff exceeds maxNumCoeff", "level_prefix too large",
                          "forbidden_zero_bit set", "avcC too short", "avcC truncated", "unsupported avcC version 0",
                          "truncated I_PCM macroblock", "P_Skip with empty reference list",
                          "frame cropping exceeds picture size"})
        decoder.push_back(video::H264Error{video::H264Error::Kind::Invalid, {}, t}.message());
    // These reasons go in as Unsupported, where the ones above went in as Invalid. The kind sets
    // the words around the reason, so the lookup meets the same sort of inner text within another
    // outer pattern.
    for (const char* t : {"data partitioning (Extended profile)", "slice groups (FMO)", "SP/SI slices",
                          "interlaced (field / MBAFF) coding", "chroma_format_idc 0 (only 4:2:0 is implemented)",
                          "bit depth luma 10 chroma 10 (only 8-bit is implemented)"})
        decoder.push_back(video::H264Error{video::H264Error::Kind::Unsupported, {}, t}.message());
    // Added bare and not through H264Error, so these must have entries of their own with no outer
    // words around them.
    for (const char* t : {"sample larger than 256 MiB", "picture too large", "no picture decoded", "frame 7 was not produced",
                          "its data is missing", "decoded from a recovery point that promises only approximately whole pictures"})
        decoder.emplace_back(t);

    // Recorder and audio device messages; the system's texts after a take's path.
    std::vector<std::string> recorder = {"no audio input device", "the device is not an input device",
                                         "unsupported input sample format i16", "already recording",
                                         "the device could not be probed", "the device has no input channels",
                                         "the device has no output channels", "the audio stream could not be opened",
                                         "the audio stream did not start", "no audio track is record-enabled",
                                         path + ": audio encode failed: a WAV needs channels and a sample rate"};
    // What a movie's open and its pictures report, as the video cache keeps it.
    std::vector<std::string> movie = {base::file_error(path, "not a regular file").message(), "movie offline",
                                      MovieError{MovieError::Kind::NoPictureAtTime, {}}.message(),
                                      MovieError{MovieError::Kind::NoVideoTrack, {}}.message()};
    // Each system text is put after the path in both lists, because a failed take and a failed
    // open of a movie both report it that way. With 14 codes, recorder grows from 11 to 25 texts.
    for (const std::string& t : system_texts) {
        recorder.push_back(path + ": " + t);
        movie.push_back(path + ": " + t);
    }
    // Each demuxer message is added in two forms, after the file's path and as the reason of an
    // Unreadable error, so the 9 samples give 18 texts.
    for (const std::string& d : demux) {
        movie.push_back(path + ": " + d);
        movie.push_back(MovieError{MovieError::Kind::Unreadable, d}.message());
    }
    movie.push_back(MovieError{MovieError::Kind::Unreadable,
                               "AVI files are not read, only MP4 and QuickTime movies (no moov box found)"}
                        .message());
    // Puts one message inside another: the movie's words, then the decoder's, then in many cases
    // the reason. The catalogue passes only if each level is taken apart and looked up in turn.
    for (const std::string& d : decoder) movie.push_back(MovieError{MovieError::Kind::Decode, d}.message());
    movie.push_back(MovieError{MovieError::Kind::NotWholeYet,
                               "the movie starts at a recovery point, and its pictures are whole from 0.22 s on"}
                        .message());
    // The reasons are plain samples, but MovieError writes the words around them, so what is
    // looked up is the full message and not the literal.
    for (const char* t : {"HVC1 pictures are not supported yet (H.264, ProRes and Motion JPEG are)",
                          "the video track has no sample description",
                          "H.264 High 4:2:2 (only 8-bit 4:2:0 H.264 is supported)",
                          "H.264 decoding is not available in this build", "not an intra-frame codec",
                          "not an H.264 movie", "9000x9000 is larger than Tovrin Audio decodes"})
        movie.push_back(MovieError{MovieError::Kind::Unsupported, t}.message());

    // The lists are copied and not moved, because recorder and movie are walked again further
    // down, inside the status line and the lane text.
    std::vector<std::string> texts = system_texts;
    texts.insert(texts.end(), demux.begin(), demux.end());
    texts.insert(texts.end(), decoder.begin(), decoder.end());
    texts.insert(texts.end(), recorder.begin(), recorder.end());
    texts.insert(texts.end(), movie.begin(), movie.end());
    texts.push_back(engine::transform_not_applied_text("Reel 1"));
    texts.push_back(engine::later_edits_not_followed_text("Reel 1"));
    // Spaces count in these texts: the info line has two between its parts, and a sample typed
    // with one would be a different text. Some samples, such as "div" and "z", are short labels
    // that are looked up whole.
    for (const char* t : {"1920x1080  25.000 fps  H.264 High", "720x576  23.976 fps  Apple ProRes 422 HQ",
                          "96x64  25.000 fps  H.264 High  (the movie's transform is not applied)",
                          "96x64  25.000 fps  H.264 High  (only the first of the movie's edits is followed, so its "
                          "later pictures are not where the movie shows them)",
                          "640x480  29.970 fps  unknown", "div", "z", "Recorded 2 clip(s)",
                          "1250 ms of input lost: the disk was too slow",
                          // Plug-in editors, presets, and the option rows formatted before their lookup.
                          "this plugin has no editor (or it is not loaded)", "this plugin has no editor",
                          "incomplete clap.gui extension",
                          "this plugin offers only an embedded editor; Tovrin Audio hosts floating CLAP editors",
                          "the plugin could not create its editor", "the plugin could not show its editor",
                          "Could not save the preset", "Saved preset Warm Vocal", "16-bit", "24-bit", "32f-bit"})
        texts.emplace_back(t);
    // Walks the dock's errors from 0 up to and including OperationNotAllowed, which relies on
    // consecutive values with that one last. Each message is looked up alone and inside the
    // sentence the status line uses, since an entry for one form does not cover the other.
    for (std::uint8_t e = 0; e <= static_cast<std::uint8_t>(ui::DockError::OperationNotAllowed); ++e) {
        const std::string m(ui::message(static_cast<ui::DockError>(e)));
        texts.push_back(m);
        texts.push_back("Panel windows could not be arranged: " + m);
    }
    // The format has to stay the same as the one the interface uses for its option rows, with two
    // spaces after the label and one decimal. A target labelled Podcast with -16 and -1 gives
    // "Podcast  -16.0 LUFS / -1.0 dBTP", the form that is compared in full below.
    for (const LoudnessTarget& t : LOUDNESS_TARGETS) {
        texts.push_back(fmt::format("{}  {:.1f} LUFS", t.label, t.target_lufs));
        texts.push_back(fmt::format("{}  {:.1f} LUFS / {:.1f} dBTP", t.label, t.target_lufs, t.ceiling_dbtp));
    }
    const Thai thai;
    const std::string listed = english_texts(texts);
    EXPECT_TRUE(listed.empty()) << "texts in English:" << listed;

    // Inside the status line and the video lane a message is a captured piece,
    // translated one level down: the whole message comes back as it does alone.
    const std::string cannot_record = "\u0E2D\u0E31\u0E14\u0E40\u0E2A\u0E35\u0E22\u0E07\u0E44\u0E21\u0E48\u0E44\u0E14\u0E49: ";
    const std::string offline = "\u0E21\u0E35\u0E40\u0E14\u0E35\u0E22\u0E2D\u0E2D\u0E1F\u0E44\u0E25\u0E19\u0E4C: ";
    // The expected text is put together from two translations, the fixed Thai opening and the
    // message translated alone. This holds only if the status line hands its captured piece to the
    // same lookup, including messages that have colons of their own, such as those that start with
    // the path.
    for (const std::string& m : recorder) {
        EXPECT_EQ(translate("Cannot record: " + m), cannot_record + translate(m)) << m;
        // Needed beside the comparison above: if a message stayed English both alone and inside
        // the line, the two sides would still be equal. This makes sure that the message itself
        // changes.
        EXPECT_NE(translate(m), m);
    }
    for (const std::string& m : movie) {
        // The same rule for the video lane, with deeper nesting: a movie message can already hold
        // a demuxer's or decoder's message, so the lane's words become a further level around it.
        EXPECT_EQ(translate("media offline: " + m), offline + translate(m)) << m;
        EXPECT_NE(translate(m), m);
    }
    EXPECT_EQ(translate("Podcast  -16.0 LUFS / -1.0 dBTP"),
              "\u0E1E\u0E2D\u0E14\u0E41\u0E04\u0E2A\u0E15\u0E4C  -16.0 LUFS / -1.0 dBTP");
    // Three levels of messages inside one another are all translated.
    EXPECT_EQ(translate("media offline: not a readable movie: I/O error: Input/output error"),
              offline + "\u0E44\u0E21\u0E48\u0E43\u0E0A\u0E48\u0E44\u0E1F\u0E25\u0E4C\u0E20\u0E32\u0E1E\u0E22\u0E19\u0E15"
                        "\u0E23\u0E4C\u0E17\u0E35\u0E48\u0E2D\u0E48\u0E32\u0E19\u0E44\u0E14\u0E49: "
                        "\u0E02\u0E49\u0E2D\u0E1C\u0E34\u0E14\u0E1E\u0E25\u0E32\u0E14\u0E43\u0E19\u0E01\u0E32\u0E23\u0E2D"
                        "\u0E48\u0E32\u0E19\u0E40\u0E02\u0E35\u0E22\u0E19: "
                        "\u0E02\u0E49\u0E2D\u0E1C\u0E34\u0E14\u0E1E\u0E25\u0E32\u0E14\u0E43\u0E19\u0E01\u0E32\u0E23\u0E2D"
                        "\u0E48\u0E32\u0E19\u0E40\u0E02\u0E35\u0E22\u0E19");
    // The info line keeps its sizes, rate, unit and codec names in Latin letters; a codec it cannot name is said in Thai.
    EXPECT_EQ(translate("1920x1080  25.000 fps  H.264 High"), "1920x1080  25.000 fps  H.264 High");
    EXPECT_EQ(translate("640x480  29.970 fps  unknown"), "640x480  29.970 fps  \u0E44\u0E21\u0E48\u0E17\u0E23\u0E32\u0E1A");
    EXPECT_EQ(translate("96x64  25.000 fps  H.264 High  (the movie's transform is not applied)"),
              "96x64  25.000 fps  H.264 High  (" + translate(std::string(video::transform_not_applied)) + ")");
    // The Video window's line with one note reads as that line does; with two, each note is Thai.
    video::MovieInfo info;
    // These values build the sample line used above: 96 and 64 give "96x64", 25.0 is written with
    // three decimals as "25.000 fps", and codec_detail follows as it is. The flags then add the
    // notes in brackets.
    info.width = 96;
    info.height = 64;
    info.frame_rate = 25.0;
    info.codec_detail = "H.264 High";
    info.transform_ignored = true;
    // video_description is called while the thread is in Thai and returns finished Thai text, so
    // it is compared with the translation of the whole English line and is not translated again.
    EXPECT_EQ(video_description(info), translate("96x64  25.000 fps  H.264 High  (the movie's transform is not applied)"));
    // transform_ignored is still set from before, so the line now carries both notes.
    info.later_edits_ignored = true;
    const std::string transform = translate(video::transform_not_applied);
    const std::string later_edits = translate(video::later_edits_not_followed);
    // The expected line below is built from these two translations, so it would also match if both
    // had stayed English. These two checks rule that out.
    EXPECT_NE(transform, video::transform_not_applied);
    EXPECT_NE(later_edits, video::later_edits_not_followed);
    // Fixes the layout for two notes: each has its own brackets, two spaces stand before each, and
    // the transform note comes first.
    EXPECT_EQ(video_description(info), "96x64  25.000 fps  H.264 High  (" + transform + ")  (" + later_edits + ")");
    // A decoder's reason inside the movie's words is Thai too.
    EXPECT_EQ(translate("could not decode the picture: invalid bitstream: a reference picture could not be decoded"),
              "\u0E16\u0E2D\u0E14\u0E23\u0E2B\u0E31\u0E2A\u0E20\u0E32\u0E1E\u0E44\u0E21\u0E48\u0E44\u0E14\u0E49: "
              "\u0E1A\u0E34\u0E15\u0E2A\u0E15\u0E23\u0E35\u0E21\u0E44\u0E21\u0E48\u0E16\u0E39\u0E01\u0E15\u0E49\u0E2D\u0E07: "
              "\u0E16\u0E2D\u0E14\u0E23\u0E2B\u0E31\u0E2A\u0E20\u0E32\u0E1E\u0E2D\u0E49\u0E32\u0E07\u0E2D\u0E34\u0E07\u0E44\u0E21\u0E48\u0E44\u0E14\u0E49");
    // A file's path that holds a colon stays whole.
    EXPECT_EQ(translate("/tmp/a: b/take 1.wav: Permission denied"),
              "/tmp/a: b/take 1.wav: \u0E44\u0E21\u0E48\u0E21\u0E35\u0E2A\u0E34\u0E17\u0E18\u0E34\u0E4C\u0E40\u0E02"
              "\u0E49\u0E32\u0E16\u0E36\u0E07");
}

// The kept-English list beside the catalogue: text, tab, reason.
std::map<std::string, std::string> kept_english() {
    // Returns the texts that may stay English, each with its reason. Problems in the list are
    // reported as test failures while reading goes on, so one run shows every bad line.
    std::map<std::string, std::string> out;
    const auto text = base::read_file_text(std::string(WAVELARK_I18N_DATA) + "/th-kept-english.tsv");
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a map. The test for a missing file right after it does the early
    // return; the caller then gets an empty map, and texts that are kept on purpose are listed as
    // untranslated as well.
    EXPECT_TRUE(text.has_value()) << "th-kept-english.tsv beside the catalogue";
    if (!text) return out;
    // Views into the text that was read, which lives until the function returns. The map gets its
    // own copies of what it keeps.
    std::string_view rest = *text;
    while (!rest.empty()) {
        // find gives npos when no newline is left, and the smaller of the two values turns that
        // into the end of the text. A last line without a newline is therefore read like the
        // others.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        // Steps over the newline too, but not past the end. For a last line of 3 characters with
        // no newline, end is 3 and end + 1 is 4, while remove_prefix may take at most 3.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // Blank lines and lines that begin with # are skipped, which also means that a text
        // beginning with # cannot be put on the list.
        if (line.empty() || line.starts_with('#')) continue;
        // The first tab ends the text, so a text cannot hold a tab, while further tabs become part
        // of the reason.
        const std::size_t tab = line.find('\t');
        EXPECT_NE(tab, std::string_view::npos) << "no reason given: " << line;
        // The failure is already recorded above; the line is dropped because the cuts below need a
        // real tab position.
        if (tab == std::string_view::npos) continue;
        // emplace leaves an existing entry as it is and returns false in second, so a text listed
        // twice fails the test and keeps its first reason.
        EXPECT_TRUE(out.emplace(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))).second)
            << "listed twice: " << line.substr(0, tab);
    }
    return out;
}

// Every interface text the Thai interface draws from a list: the menu bar's
// and the context menus' labels, every piece of the path-based menu bar,
// command titles and menu names, the interface's own commands and the dock's
// panel titles. Each one comes out of the lookup in Thai, or is kept English
// on purpose (product, plug-in and format names) with its reason in the list
// beside the catalogue; a kept text that the catalogue translates is listed
// by mistake.
TEST(TranslationCoverage, EveryInterfaceTextTranslatedOrKeptOnPurpose) {
    // A set, so a label found in several menus or commands is judged and listed once, and the
    // counts below are of distinct texts. It is filled before the Thai object is made, so nothing
    // that builds a text sees Thai as the thread's language.
    std::set<std::string> texts;
    std::vector<std::string> labels;
    collect(menu_bar_rows(), labels);
    collect(context_menu_rows(), labels);
    texts.insert(labels.begin(), labels.end());
    // Each path is cut into its levels, since the menu bar shows them one at a time. The loop runs
    // while at is not past the end, so a path that ends in the separator yields an empty last
    // piece, which is erased below.
    for (const std::string_view path : embedded_menu_paths())
        for (std::size_t at = 0; at <= path.size();) {
            // For "File > Import > Video", of 21 characters, at is 0 and next is 4, giving "File";
            // then at is 7 and next 13, giving "Import"; then at is 16 and next is the size, 21,
            // giving "Video". The next step sets at to 24, which ends the loop.
            const std::size_t next = std::min(path.find(" > ", at), path.size());
            texts.emplace(path.substr(at, next - at));
            // 3 is the length of the separator with its two spaces and must change together with
            // it.
            at = next + 3;
        }
    for (const engine::CommandSpec& spec : engine::command_catalog()) {
        // The title goes in with any ellipsis it has, unlike in the first test, and so do the
        // interface's own command labels. This test therefore also covers texts that are
        // translated with their dots in place.
        texts.emplace(spec.title);
        for (const std::string_view name : spec.menu_names()) texts.emplace(name);
    }
    for (const UiCommand& c : UI_COMMANDS) texts.emplace(c.label);
    // Starts at 1, so the panel with value 0 is left out, and stops before panel_count, which is a
    // count and not a panel.
    for (std::size_t p = 1; p < ui::panel_count; ++p) texts.insert(panel_title(static_cast<ui::Panel>(p), ""));
    // An empty label, title or path piece has no words to translate, so it must not be counted or
    // listed as English.
    texts.erase("");
    // Stops the test if the sources shrink so far that the results below would say little. The
    // number is of distinct texts, after duplicates and the empty one are gone.
    ASSERT_GT(texts.size(), 1000u);

    const std::map<std::string, std::string> kept = kept_english();
    const Thai thai;
    std::string english, wrongly_kept;
    std::size_t translated = 0;
    for (const std::string& t : texts) {
        // Here the words must change, which is stricter than finding an entry: a text whose
        // translation equals the original counts as English and needs a line in the kept list.
        const bool in_thai = translate(t) != t;
        translated += in_thai ? 1 : 0;
        // The two conditions leave two good cases: translated and not listed, or English and
        // listed. English without a listing goes into one report, translated with a listing into
        // the other, so the list cannot hold on to texts that have since been translated.
        if (!in_thai && !kept.contains(t)) english += "\n  " + t;
        if (in_thai && kept.contains(t)) wrongly_kept += "\n  " + t;
    }
    EXPECT_TRUE(english.empty()) << "texts drawn in English, neither translated nor kept on purpose:" << english;
    EXPECT_TRUE(wrongly_kept.empty()) << "kept English but translated:" << wrongly_kept;
    // Keeps the kept list from standing in for translation: more than nine tenths of the texts
    // must come out in Thai. With 1500 texts the limit is 9 * 1500 / 10 = 1350, so at least 1351
    // have to be translated.
    EXPECT_GT(translated, 9 * texts.size() / 10);
    // A dialog's "..." stays after its translated words.
    EXPECT_EQ(translate("Quantize..."), "\u0E04\u0E27\u0E2D\u0E19\u0E44\u0E17\u0E0B\u0E4C...");
}

// What the status line says after opening, loading, scanning and a failed
// import, made by the code that says it where it can be, and the undo steps
// and default names: each comes back in Thai.
TEST(TranslationCoverage, OpeningLoadingScanningAndImportTexts) {
    std::vector<std::string> texts = {"Scanning plug-ins\u2026", "Scanning VST3 plug-ins: 16 of 17",
                                      "Plug-ins scanned: 2 CLAP, 17 VST3", "Offline", "Untitled", "Video", "Out 1-2",
                                      "In 3", "Plugin not installed: Gone EQ",
                                      "Bypassed Crashy: it ended the last run (rescan the plug-ins to try it again)",
                                      "Plugin editors need the audio side: started with --no-audio, Tovrin Audio does "
                                      "not load the plugin",
                                      "menu item `File > Share` is not implemented yet"};
    model::Session s;
    s.sources = std::vector<model::Source>{{.id = 1, .name = "kick.wav"}, {.id = 2, .name = "snare.wav"}};
    const std::vector<std::string> movies = {"/m/a.mov (video)", "/m/b.mov (video)"};
    texts.push_back(engine::missing_media_status(s, movies));
    // The status line can carry a second message after a semicolon, so the joined text must be
    // found as well as the first part alone.
    texts.push_back(engine::missing_media_status(s, movies) + "; Plugin not installed: Gone EQ");
    // The numbers of the first sample agree with each other: the clip is 960 samples long before
    // and after, and its new end, 124416000000, is 30 days at 48000 samples a second (2592000
    // seconds times 48000).
    const std::vector<std::string> repairs = {
        "clip \u201cFar\u201d on \u201cKeys\u201d lay at samples 1000000000000000000 to 1000000000000000960, beyond 30 "
        "days: it now lies at 124415999040 to 124416000000",
        "left out clip \u201cShort\u201d on \u201cKeys\u201d: its length of -1000 samples is less than one sample",
        "left out 2 automation points of \u201cKeys\u201d beyond 30 days"};
    // One repair alone first, then all three, so the status is looked up both for a single repair
    // and for several.
    texts.push_back(engine::repaired_status(std::span(repairs).first(1)));
    texts.push_back(engine::repaired_status(repairs));
    // Each pair holds a place in the session file and what is wrong there. plain_words makes one
    // sentence of the two, and it is that sentence, after the fixed opening, that needs an entry.
    // The messages that base::messages can make are made by it, and the rest are written out.
    for (const auto& [place, message] : std::vector<std::pair<std::string, std::string>>{
             {"sample_rate", base::messages::invalid_value("integer `-5`", "u32")},
             {"tracks", base::messages::invalid_type("string \"not a list\"", "a sequence")},
             {"tracks[0].muted", base::messages::invalid_type("integer `1`", "a boolean")},
             {"frame_rate", "unknown variant `Fps31`, expected one of `Fps24`, `Fps25`"},
             {"tracks[1]", "missing field `name`"},
             {"x[0]", base::messages::invalid_length(1, "a tuple of size 2")}})
        texts.push_back("not a Tovrin Audio session: " + base::messages::plain_words(place, message));
    // The reader's reason sits inside the words of AudioError, which sit after the file's name, so
    // three layers have to be taken apart to translate one line.
    for (const std::string_view reason :
         {"WAV has no data chunk", "not a RIFF/RF64 WAVE file", "decoder failed on malformed input"})
        texts.push_back("kick.wav: " + audio_io::AudioError::malformed(std::string(reason)).message());
    texts.push_back("kick.wav: " + audio_io::AudioError::unsupported("no suitable format reader found").message());
    texts.push_back("kick.wav: file is too large to import");
    // The MIDI reader's texts (libs/midi), as it writes them.
    for (const char* t : {"not a Standard MIDI File (missing MThd header)", "unexpected end of data at byte 12",
                          "invalid MIDI data at byte 4: header chunk shorter than 6 bytes",
                          "unsupported MIDI file: SMF format greater than 2"})
        texts.emplace_back(t);
    for (const char* command : {"track.new", "file.import_video", "edit.fades_create", "edit.trim_to_fill_selection",
                                "clip.loop", "event.tempo_linear", "track.bypass_eq"}) {
        const engine::CommandSpec* spec = engine::find_command(command);
        // An ASSERT, because the next line reads through the pointer: a command id that is no
        // longer in the catalogue must end the test here and not crash it. The id is printed to
        // show which one is gone.
        ASSERT_NE(spec, nullptr) << command;
        // The step's name comes from undo_step_title, which is given the id as well as the title,
        // so the text looked up is the one for the undo list and not simply the command's title.
        texts.push_back("Undo " + undo_step_title(command, spec->title));
    }
    const Thai thai;
    const std::string listed = english_texts(texts);
    EXPECT_TRUE(listed.empty()) << "texts in English:" << listed;
    // Stricter than the lookup before it: an entry whose Thai text equals the English would pass
    // there and fails here. This is possible because none of these samples is meant to stay in
    // Latin letters as a whole.
    for (const std::string& t : texts) EXPECT_NE(translate(t), t) << t;
    EXPECT_EQ(translate("Undo Create Fades"), "\u0E40\u0E25\u0E34\u0E01\u0E17\u0E33 \u0E2A\u0E23\u0E49\u0E32\u0E07\u0E40\u0E1F\u0E14");
    // A default name is shown in Thai, while a name such as "Drums" comes back unchanged.
    // Translating names in general would alter what users typed.
    EXPECT_EQ(shown_name("Untitled"), "\u0E44\u0E21\u0E48\u0E21\u0E35\u0E0A\u0E37\u0E48\u0E2D");
    EXPECT_EQ(shown_name("Drums"), "Drums");
}

// What an open says of audio changed on disk, of the ids and the sample rate
// it mended, and of a file that is no session, made by the code that says it
// where it can be: each comes back in Thai.
TEST(TranslationCoverage, ChangedMediaAndLoadRepairTexts) {
    model::Session s;
    s.sources = std::vector<model::Source>{{.id = 1, .name = "kick", .path = "Audio Files/kick.wav"},
                                           {.id = 2, .name = "snare", .path = "Audio Files/snare.wav"}};
    // The folder and a source's relative path together give the full path in the messages below:
    // "/m" and "Audio Files/kick.wav" make "/m/Audio Files/kick.wav".
    s.session_folder = "/m";
    // Holds ids of sources, not positions in the list, so 1 means "kick".
    s.changed_sources = {1};
    std::vector<std::string> texts;
    // Covers a difference told in seconds and one told in samples. At 48000 Hz, 47999 of 48000
    // samples is 0.99998 s, which three decimals would round to the full second and so hide the
    // difference. One and two channels are both there because the noun changes with the number.
    for (const char* what : {"shorter than the session says (13.889 s of 60 s)",
                             "longer than the session says (70 s of 60 s)",
                             "shorter than the session says (47999 samples of 48000 samples)",
                             "at 44100 Hz, not 48000 Hz as the session says", "2 channels, not 1 as the session says",
                             "1 channel, not 2 as the session says"})
        texts.push_back(engine::changed_media_status(s, std::vector<std::string>{fmt::format("/m/Audio Files/kick.wav: {}", what)}));
    s.changed_sources = {1, 2};
    // Makes two equal messages, one for each id now in changed_sources, so this is the status for
    // more than one changed file.
    texts.push_back(engine::changed_media_status(s, std::vector<std::string>(2, "/m/Audio Files/kick.wav: x")));

    model::Session ids;
    ids.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    ids.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "B");
    ids.add_marker("M", model::MarkerKind::Marker, 0, 0);
    // Gives the second track the id of the first, the first of three things put wrong in this
    // session. The other two are a marker whose id is the largest 64-bit number and a next_id at
    // that same value.
    ids.tracks.mut(1).id = ids.tracks[0].id;
    ids.markers.mut()[0].id = std::numeric_limits<std::uint64_t>::max();
    ids.next_id = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::string> repairs = ids.mend_ids();
    // Holds the number of repairs and not only their words: without it, a repair that was no
    // longer reported would just drop out of the lookup and the test would still pass.
    EXPECT_EQ(repairs.size(), 3u);
    model::Session full;
    full.add_marker("Top", model::MarkerKind::Marker, 0, 0);
    // Here the marker's id is the largest that is still valid, so next_id has no valid value above
    // it to move to. This gives the fourth repair text, in a session where the marker's id itself
    // is within the limit.
    full.markers.mut()[0].id = model::largest_valid_id;
    full.next_id = std::numeric_limits<std::uint64_t>::max();
    for (std::string& repair : full.mend_ids()) repairs.push_back(std::move(repair));
    EXPECT_EQ(repairs.size(), 4u);
    model::Session rate;
    // The largest value that fits in 32 bits, taken as a rate above the range. The session has no
    // sources at this point.
    rate.sample_rate = 4294967295;
    // The result is read without a test, so the rate must be out of range before the call; for a
    // rate in range there would be no text to read.
    repairs.push_back(*model::bring_sample_rate_into_range(rate));
    // The second case differs in two ways: the rate is 0, below the range, and the session now has
    // a source with a rate of its own, 44100.
    rate.sources = std::vector<model::Source>{{.id = 1, .sample_rate = 44100}};
    rate.sample_rate = 0;
    repairs.push_back(*model::bring_sample_rate_into_range(rate));
    // Each repair gets a status line to itself, so a missing entry points to one wording and is
    // not hidden behind others in a joined line.
    for (const std::string& repair : repairs) texts.push_back(engine::repaired_status(std::vector<std::string>{repair}));
    // An empty document and one that starts with a byte that cannot begin a UTF-8 character. The
    // hex escape ends after 89 because P is not a hex digit. The error is read directly, so both
    // documents must be refused by load_session.
    for (const char* document : {"", "\x89PNG"}) texts.push_back(model::load_session(std::string_view(document)).error().message());

    const Thai thai;
    const std::string listed = english_texts(texts);
    EXPECT_TRUE(listed.empty()) << "texts in English:" << listed;
    for (const std::string& t : texts) EXPECT_NE(translate(t), t) << t;
    EXPECT_EQ(translate("Changed"), "\u0E40\u0E1B\u0E25\u0E35\u0E48\u0E22\u0E19\u0E41\u0E1B\u0E25\u0E07");
}

// What a command is refused with when its result would lie beyond the
// longest session, made by the check that says it: each comes back in Thai.
TEST(TranslationCoverage, RefusalsBeyondTheLongestSession) {
    constexpr std::int64_t edge = model::longest_session;
    // An empty session, given as the second argument of each check, so nothing that a case places
    // is also present in it.
    const model::Session kept;
    std::vector<std::string> texts;
    // Builds a new session with one track for each case, lets place put one thing into it, and
    // keeps what the check says. As no case sees what another placed, each message belongs to its
    // own case.
    const auto refusal = [&](const std::function<void(model::Session&, std::uint64_t)>& place) {
        model::Session s;
        const std::uint64_t t = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
        place(s, t);
        const std::optional<std::string> said = model::first_position_beyond_longest_session(s, kept);
        // ASSERT returns from this lambda only, not from the test. A case that is not refused
        // fails the test and adds no text, and the cases after it still run.
        ASSERT_TRUE(said);
        texts.push_back(*said);
    };
    // Returns the function that places the clip, with the three numbers captured by value, since
    // it is called after this lambda has returned. The id comes from the session it is placed in.
    const auto clip = [](std::int64_t start, std::int64_t length, std::int64_t offset) {
        return [=](model::Session& s, std::uint64_t t) {
            model::Clip c = model::Clip::make(s.alloc_id(), "Take", start, 1, model::AudioContent{1, offset});
            // Set on the finished clip and not passed to make, which is given a length of 1, so
            // that a case can use a length of 0.
            c.length = length;
            s.track_mut(t)->active()->clips.push_back(std::move(c));
        };
    };
    // Starts 10 samples before the limit and is 20 long, so it ends at edge + 10: the start is
    // allowed and the end is not.
    refusal(clip(edge - 10, 20, 0));
    // On the timeline this clip lies at 0 to 10, well within the limit; what goes beyond it is the
    // offset into the source.
    refusal(clip(0, 10, edge + 1));
    // Starts at -edge and ends at 1, so both ends are within the limit on their side of zero, and
    // only the length, edge + 1, is too great.
    refusal(clip(-edge, edge + 1, 0));
    // No position is beyond the limit here; the clip is refused for its length of 0, which needs a
    // message of its own.
    refusal(clip(0, 0, 0));
    // The limit holds before zero as well: the automation point lies one sample earlier than
    // -edge.
    refusal([](model::Session& s, std::uint64_t t) {
        s.track_mut(t)->automation_lane_mut(model::AutoParam::pan(0)).points = {{-edge - 1, 0.0f}};
    });
    // The track's id is not used and so has no name; the marker belongs to the session and lies
    // one sample past the limit.
    refusal([](model::Session& s, std::uint64_t) { s.add_marker("End", model::MarkerKind::Marker, 0, edge + 1); });
    const Thai thai;
    const std::string listed = english_texts(texts);
    EXPECT_TRUE(listed.empty()) << "texts in English:" << listed;
    for (const std::string& t : texts) EXPECT_NE(translate(t), t) << t;
}

TEST(TranslationCoverage, EnglishLeavesTextsAlone) {
    // Set outright and not left unset, so the result does not hang on what applies to a thread
    // with no setting.
    set_thread_language(Language::English);
    EXPECT_EQ(translate("Save"), "Save");
    EXPECT_EQ(translate_path("File \u203A Save"), "File \u203A Save");
    // Cleared by hand, since no guard object is used here. The checks above are EXPECTs, which do
    // not leave the test when they fail, so this line is still reached; an ASSERT in their place
    // could leave the thread in English for later tests.
    set_thread_language(std::nullopt);
}

}  // namespace wavelark::desktop_ui::test
