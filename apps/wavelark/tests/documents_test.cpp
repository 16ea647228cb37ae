/*
 * Checks how a path becomes a command, how chooser requests get their filters, names and folders,
 * and how yad is run to show them. The first tests call the functions directly or go through
 * FakeDialogs, which answers from memory. The later ones put a shell script named yad first on
 * PATH and use yad_dialog_backend: open gives a ticket, and poll with that ticket gives nothing
 * until the child has answered. PATH belongs to the whole process, so it has to be changed before
 * open and put back afterwards.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/shell/documents.hpp"

namespace wavelark::shell {
namespace {

// Builds a new app over an empty session on each call, so a selection or an open editor set in one
// test cannot reach another.
std::unique_ptr<desktop_ui::UiApp> make_ui() {
    return std::make_unique<desktop_ui::UiApp>(engine::Engine(model::Session{}), nullptr);
}

TEST(Documents, CommandByEnding) {
    auto ui = make_ui();
    struct Case {
        std::string path;
        bool dropped;
        std::string command;
    };
    // Case is ignored and only the last ending counts: x.wlark.bak ends in .bak, so it is not
    // taken for a session. Dropping changes the command for audio alone here: take.WAV opens in
    // the waveform editor, but is imported when dropped. An unknown ending such as .txt falls
    // through to waveform.open.
    const Case cases[] = {
        {"/s/Song.WLARK", false, "session.open"}, {"/s/a.sesx", true, "session.open"},
        {"b.MIDI", false, "file.import_midi"},    {"c.mid", true, "file.import_midi"},
        {"d.smf", false, "file.import_midi"},     {"notes.txt", false, "waveform.open"},
        {"take.WAV", false, "waveform.open"},     {"take.WAV", true, "file.import_audio"},
        {"x.wlark.bak", false, "waveform.open"},
    };
    for (const Case& c : cases) {
        const DocumentCommand d = document_command(*ui, c.path, c.dropped);
        EXPECT_EQ(d.command, c.command) << c.path;
        // The path reaches the command as it was given, capitals included, although the ending was
        // compared without regard to case.
        EXPECT_EQ(d.args.at("path"), c.path);
    }
}

TEST(Documents, DroppedAudioGoesToTheSelectionStartOrTheOpenEditor) {
    auto ui = make_ui();
    // The drop position is the start of the selection, 48000, and not its end. Comparing the whole
    // args object also shows that no further key is sent.
    ui->engine.session_mut().edit.selection = {48000, 96000};
    EXPECT_EQ(document_command(*ui, "a.wav", true).args,
              (nlohmann::json{{"path", "a.wav"}, {"at", 48000}}));
    // A nonzero active id counts as an open editor, which turns the same drop from an import into
    // waveform.open.
    ui->engine.waveform.active_id = 1;
    EXPECT_EQ(document_command(*ui, "a.wav", true).command, "waveform.open");
}

TEST(Documents, AFailedOpenIsOnlyLogged) {
    auto ui = make_ui();
    // The two paths take different routes, waveform.open for .txt and file.import_midi for .mid,
    // so a failure in either must neither throw nor mark the session as changed.
    open_document(*ui, "/nowhere/notes.txt", false);
    open_document(*ui, "/nowhere/x.mid", false);
    EXPECT_FALSE(ui->engine.has_unsaved_changes());
}

TEST(Dialogs, OpenFilters) {
    const auto session = open_file_filters("session.open");
    ASSERT_EQ(session.size(), 3u);
    EXPECT_EQ(session[0].name, "Supported Files");
    // The combined filter puts the session endings first. With wlark and sesx ahead of it, wav
    // comes at index 2.
    EXPECT_EQ(session[0].extensions.size(), 18u);
    EXPECT_EQ(session[0].extensions[0], "wlark");
    EXPECT_EQ(session[0].extensions[2], "wav");
    EXPECT_EQ(session[1], (FileFilter{"Tovrin Audio / Adobe Audition", {"wlark", "sesx"}}));
    EXPECT_EQ(session[2].extensions.back(), "webm");
    EXPECT_EQ(open_file_filters("file.import_sesx"), (std::vector<FileFilter>{{"Adobe Audition Session", {"sesx"}}}));
    EXPECT_EQ(open_file_filters("file.import_midi"), (std::vector<FileFilter>{{"MIDI", {"mid", "midi", "smf"}}}));
    EXPECT_EQ(open_file_filters("file.import_video"), (std::vector<FileFilter>{{"Movies", {"mp4", "mov", "m4v", "qt"}}}));
    EXPECT_EQ(open_file_filters("waveform.open"),
              (std::vector<FileFilter>{{"Audio", {"wav", "wave", "flac", "mp3", "aif", "aiff", "ogg", "m4a"}}}));
    const auto other = open_file_filters("file.import_audio");
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(other[0].name, "Audio");
    EXPECT_EQ(other[1].name, "Adobe Audition Session");
}

TEST(Dialogs, SaveFilterAndFileName) {
    struct Case {
        std::string suggested;
        std::string filter;
        std::optional<std::string> name;
    };
    // A dot that leads the name starts no ending, so /out/.wav gets the session filter, the
    // fallback, but keeps .wav as its name. An empty path and one that ends in .. have no file
    // name to propose, which gives nullopt, while the filter still falls back.
    const Case cases[] = {
        {"/out/Mix.WAV", "WAV Audio", "Mix.WAV"},
        {"/out/Song", "Tovrin Audio Session", "Song"},
        {"/out/.wav", "Tovrin Audio Session", ".wav"},
        {"Song.wlark", "Tovrin Audio Session", "Song.wlark"},
        {"", "Tovrin Audio Session", std::nullopt},
        {"/out/..", "Tovrin Audio Session", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(save_file_filter(c.suggested).name, c.filter) << c.suggested;
        EXPECT_EQ(suggested_file_name(c.suggested), c.name) << c.suggested;
    }
}

// Records the requests; answers with `reply`.
class FakeDialogs final : public AnsweringDialogBackend {
public:
    // Only the immediate answer is written here; tickets and polling come from
    // AnsweringDialogBackend. The request is copied, so tests can inspect it after the caller's
    // own has gone.
    std::optional<std::string> answer(const DialogRequest& r) override {
        requests.push_back(r);
        return reply;
    }
    std::vector<DialogRequest> requests;
    std::optional<std::string> reply;
};

TEST(Dialogs, CallbacksOverTheBackend) {
    auto fake = std::make_shared<FakeDialogs>();
    const desktop_ui::FileDialogs d = make_file_dialogs(fake);
    // With no chooser open, a poll has nothing to report.
    EXPECT_FALSE(d.poll());
    ASSERT_TRUE(d.open_file("file.import_midi"));
    // One chooser at a time: another waits until the first has answered.
    EXPECT_FALSE(d.save_file("/x/Bounce.wav"));
    // An empty ChooserAnswer says that the chooser closed without a path, since reply is still
    // unset. The false poll after it says something else: no answer is waiting, because the first
    // poll took it.
    EXPECT_EQ(d.poll(), desktop_ui::ChooserAnswer{});
    EXPECT_FALSE(d.poll());
    fake->reply = "/home/u/take.wav";
    ASSERT_TRUE(d.save_file("/x/Bounce.wav"));
    EXPECT_EQ(d.poll(), desktop_ui::ChooserAnswer{std::filesystem::path("/home/u/take.wav")});
    ASSERT_TRUE(d.choose_folder("/home/u/media"));
    EXPECT_EQ(d.poll(), desktop_ui::ChooserAnswer{std::filesystem::path("/home/u/take.wav")});
    // Four choosers were asked for but three requests arrived: the save refused while the first
    // chooser was open never reached the backend.
    ASSERT_EQ(fake->requests.size(), 3u);
    EXPECT_EQ(fake->requests[0].kind, DialogRequest::Kind::open_file);
    EXPECT_EQ(fake->requests[0].filters, open_file_filters("file.import_midi"));
    EXPECT_EQ(fake->requests[1].kind, DialogRequest::Kind::save_file);
    // For a save, start holds the file name alone; /x/ is cut off.
    EXPECT_EQ(fake->requests[1].start, "Bounce.wav");
    EXPECT_EQ(fake->requests[1].filters, (std::vector<FileFilter>{{"WAV Audio", {"wav"}}}));
    EXPECT_EQ(fake->requests[2].kind, DialogRequest::Kind::folder);
    // The folder chooser starts in the dialog's path.
    EXPECT_EQ(fake->requests[2].start, "/home/u/media");
}

// Each kind of file the program writes has its own filter, by the ending of
// the name the interface proposes.
TEST(Dialogs, SaveFilterOfEveryWrittenKind) {
    // Either AIFF ending brings both into the filter, whichever case the name uses. MIDI is
    // written as mid or midi, while the import filter also takes smf. In /o/.json the only dot
    // leads the name, so there is no ending and the session filter applies.
    const std::pair<std::string_view, FileFilter> cases[] = {
        {"/o/Mix.aif", {"AIFF Audio", {"aif", "aiff"}}},  {"/o/Mix.AIFF", {"AIFF Audio", {"aif", "aiff"}}},
        {"/o/Mix.flac", {"FLAC Audio", {"flac"}}},        {"/o/Song.mid", {"MIDI", {"mid", "midi"}}},
        {"/o/Song.musicxml", {"MusicXML", {"musicxml"}}}, {"/o/Song.svg", {"SVG Image", {"svg"}}},
        {"/o/Song.txt", {"Text", {"txt"}}},               {"/o/Hits.wlgrp", {"Clip Group", {"wlgrp"}}},
        {"/o/Bass.json", {"Track Preset", {"json"}}},     {"/o/Song.wlark", {"Tovrin Audio Session", {"wlark"}}},
        {"/o/.json", {"Tovrin Audio Session", {"wlark"}}},
    };
    for (const auto& [suggested, filter] : cases) EXPECT_EQ(save_file_filter(suggested), filter) << suggested;
    // Read back, a file the program wrote is listed as the kind it was written as.
    EXPECT_EQ(open_file_filters("track.load_preset"), (std::vector<FileFilter>{{"Track Preset", {"json"}}}));
    EXPECT_EQ(open_file_filters("file.import_clip_groups"), (std::vector<FileFilter>{{"Clip Group", {"wlgrp"}}}));
    EXPECT_EQ(open_file_filters("file.import_session_data"),
              (std::vector<FileFilter>{{"Tovrin Audio Session", {"wlark"}}}));
}

// The save chooser starts in the nearest folder there is above the proposed
// name, the name in its field; a relative name leaves the folder to yad.
TEST(Dialogs, SaveChooserStartsInTheProposedFolder) {
    const std::filesystem::path tmp = std::filesystem::temp_directory_path();
    EXPECT_EQ(nearest_folder((tmp / "Bass.json").string()), tmp.string());
    // The search climbs past Song and no-such-folder-here, neither of which exists, and stops at
    // the temporary folder.
    EXPECT_EQ(nearest_folder((tmp / "no-such-folder-here" / "Song" / "Song.wlark").string()), tmp.string());
    EXPECT_EQ(nearest_folder("/Song.wlark"), "/");
    EXPECT_EQ(nearest_folder("Song.wlark"), "");

    auto fake = std::make_shared<FakeDialogs>();
    const desktop_ui::FileDialogs d = make_file_dialogs(fake);
    ASSERT_TRUE(d.save_file((tmp / "Bass.json").string()));
    (void)d.poll();
    ASSERT_EQ(fake->requests.size(), 1u);
    // This refers into the fake's vector, and another request through d could move its elements.
    // The steps below therefore copy it or only read it.
    const DialogRequest& r = fake->requests[0];
    EXPECT_EQ(std::tuple(r.start, r.folder), std::tuple(std::string("Bass.json"), tmp.string()));
    const auto args = yad_arguments(r);
    EXPECT_NE(std::find(args.begin(), args.end(), "--filename=" + (tmp / "Bass.json").string()), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(),
                        "--confirm-overwrite=This file already exists. Do you want to replace it?"),
              args.end());
    EXPECT_EQ(args.back(), "--file-filter=Track Preset | *.json");
    // The root already ends in a slash, so joining it to the name must give /Bass.json and not
    // //Bass.json.
    DialogRequest root = r;
    root.folder = "/";
    const auto root_args = yad_arguments(root);
    EXPECT_NE(std::find(root_args.begin(), root_args.end(), "--filename=/Bass.json"), root_args.end());

    // In Thai the chooser's title and filters are Thai.
    desktop_ui::set_thread_language(desktop_ui::Language::Thai);
    // The request was made before the language changed and still comes out in Thai, so the texts
    // are translated when the argument list is built.
    const auto thai = yad_arguments(r);
    // Clears the thread's language again, as later tests on this thread compare English texts.
    desktop_ui::set_thread_language(std::nullopt);
    EXPECT_NE(std::find(thai.begin(), thai.end(), "--title=" + desktop_ui::detail::translate_thai("Save")), thai.end());
    EXPECT_EQ(thai.back(), "--file-filter=" + desktop_ui::detail::translate_thai("Track Preset") + " | *.json");
    const std::string question = "This file already exists. Do you want to replace it?";
    EXPECT_NE(std::find(thai.begin(), thai.end(),
                        "--confirm-overwrite=" + desktop_ui::detail::translate_thai(question)),
              thai.end());
    // If the translation handed its input back, the comparisons above would hold for English text
    // too. These two checks rule that out.
    EXPECT_NE(desktop_ui::detail::translate_thai(question), question);
    EXPECT_NE(desktop_ui::detail::translate_thai("Track Preset"), "Track Preset");
}

TEST(Dialogs, YadGetsAnArgumentListNeverAShellLine) {
    // A shell would split this name at the spaces and the semicolon and expand $(x). The request
    // has no folder, so --filename carries the bare name.
    DialogRequest r{DialogRequest::Kind::save_file, "Save", {{"WAV Audio", {"wav"}}}, "a b; rm -rf ~ $(x).wav"};
    const auto args = yad_arguments(r);
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[0], "yad");
    EXPECT_EQ(args[1], "--file");
    EXPECT_NE(std::find(args.begin(), args.end(), "--save"), args.end());
    // The name travels as one argument, unquoted and unchanged.
    EXPECT_NE(std::find(args.begin(), args.end(), "--filename=a b; rm -rf ~ $(x).wav"), args.end());
    EXPECT_EQ(args.back(), "--file-filter=WAV Audio | *.wav");

    DialogRequest folder{DialogRequest::Kind::folder, "Choose", {}, "/music"};
    const auto fargs = yad_arguments(folder);
    EXPECT_NE(std::find(fargs.begin(), fargs.end(), "--directory"), fargs.end());
    // The request said /music; the closing slash is added for a folder chooser.
    EXPECT_NE(std::find(fargs.begin(), fargs.end(), "--filename=/music/"), fargs.end());
}

}  // namespace
}  // namespace wavelark::shell

#include <cstdlib>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_folder.hpp"

namespace wavelark::shell {
namespace {

// A stand-in yad first on PATH that records its arguments, one per line.
class FakeYad {
public:
    // The reply becomes a printf format inside single quotes in the script. It must therefore hold
    // no single quote, and backslashes and percent signs keep their printf meaning: a backslash
    // and n in the reply print a newline.
    explicit FakeYad(std::string_view reply, int exit_code) {
        const auto script = dir_ / "yad";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                              << (dir_ / "args.txt").string() << "'\nprintf '" << reply << "'\nexit " << exit_code
                              << "\n";
        // Without the execute permission the script could not be started as a program.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* old = std::getenv("PATH");
        // A missing PATH is kept as empty text, because a std::string cannot be built from a null
        // pointer.
        old_path_ = old ? old : "";
        setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
    }
    // The body runs before the members are destroyed, so PATH stops naming the folder before dir_
    // goes.
    ~FakeYad() { setenv("PATH", old_path_.c_str(), 1); }
    // The script writes args.txt before it prints its reply, so the list is complete once an
    // answer has come. An argument holding a newline would be read back as two.
    std::vector<std::string> args() const {
        std::ifstream in(dir_ / "args.txt");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    test::TempFolder dir_;
    std::string old_path_;
};

// Polls until the chooser answers (60 s at most, as a failure bound).
std::optional<DialogAnswer> answer_of(DialogBackend& backend, std::uint64_t ticket) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        // Tests whether an answer has come, not whether it holds a path, so a cancelled chooser
        // ends the wait as well.
        if (auto a = backend.poll(ticket)) return a;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Running out of time gives no answer at all, which callers can tell from an answer with empty
    // text.
    return std::nullopt;
}

TEST(Dialogs, YadRunsAsAChildWithItsArgumentList) {
    // Has to exist before open, which finds yad through PATH. The newline that ends the reply is
    // dropped from the answer, while the space in the name stays.
    FakeYad yad("/home/u/My Song.wlark\\n", 0);
    DialogRequest r{DialogRequest::Kind::save_file, "Save", {save_file_filter("x.wlark")}, "it's $(here); too"};
    const auto backend = yad_dialog_backend();
    const auto ticket = backend->open(r);
    ASSERT_TRUE(ticket);
    const auto answer = answer_of(*backend, *ticket);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, std::optional<std::string>("/home/u/My Song.wlark"));
    // Given once.
    EXPECT_FALSE(backend->poll(*ticket));
    // Comparing with what the child received shows that the quote, the $(here) and the semicolon
    // passed through unchanged.
    auto expected = yad_arguments(r);
    expected.erase(expected.begin());  // the program name is not an argument
    EXPECT_EQ(yad.args(), expected);
}

TEST(Dialogs, CancelledYadGivesNothing) {
    FakeYad yad("", 1);
    const auto backend = yad_dialog_backend();
    const auto ticket = backend->open(DialogRequest{});
    ASSERT_TRUE(ticket);
    const auto answer = answer_of(*backend, *ticket);
    ASSERT_TRUE(answer);
    // The chooser did answer, but with no path: a cancel is a finished ticket with empty text.
    EXPECT_FALSE(answer->text);
}

TEST(Dialogs, AnOpenYadNeverHoldsThePoll) {
    // A stand-in that answers only once the test lets it.
    test::TempFolder dir;
    const auto gate = dir / "go";
    const auto script = dir / "yad";
    // The script loops until the gate file exists. Its answer ends in yad's separator and a
    // newline, and both must be gone from the path read.
    std::ofstream(script) << "#!/bin/sh\nwhile [ ! -e '" << gate.string() << "' ]; do sleep 0.01; done\n"
                          << "printf '/music/take.wav|'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
    const auto backend = yad_dialog_backend();
    const auto ticket = backend->open(DialogRequest{});
    // Put back right after open and ahead of the assertion, so a failure there cannot leave the
    // changed PATH behind.
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(ticket);
    // The chooser is open: each poll comes back at once without an answer.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(backend->poll(*ticket));
    // Creating the empty file is what lets the script go on.
    std::ofstream(gate) << "";
    const auto answer = answer_of(*backend, *ticket);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, std::optional<std::string>("/music/take.wav"));
}


// The real chooser's answers under --quoted-output, through the backend: a
// name holding a newline or ending in yad's separator comes back whole;
// several unquoted paths, which no reading can tell apart, are no answer.
// yad names every path from the root; a name it cannot turn into text (one
// not in UTF-8) it answers as "(null)", unquoted, which would name a file in
// the program's working folder that the user never picked: no answer either.
TEST(Dialogs, QuotedYadAnswersNameTheChosenFiles) {
    test::TempFolder dir;
    const auto reply = dir / "reply";
    const auto script = dir / "yad";
    // The answer is copied from a file by cat, so quotes, backslashes and newlines reach the
    // backend byte for byte, with no printf reading them first.
    std::ofstream(script) << "#!/bin/sh\ncat '" << reply.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
    struct Case {
        DialogRequest::Kind kind;
        std::string reply;
        std::optional<std::string> text;
        // Set when yad printed something that cannot be taken as a choice; text is then empty.
        bool unreadable;
    };
    using namespace std::string_literals;
    // Several files are joined by a zero byte, and the s suffix keeps the text from ending there.
    // In the first row '\'' stands for one quote, giving /m/it's. A separator inside the quotes
    // belongs to the name, as in /m/mix|, but after an unquoted path it is dropped. An unclosed
    // quote, a relative name or two paths for a single-file chooser make the answer unreadable,
    // and one (null) spoils a whole list.
    const Case cases[] = {
        {DialogRequest::Kind::open_files, "'/m/crash.log\n.bash_history'\n'/m/it'\\''s'\n",
         "/m/crash.log\n.bash_history\0/m/it's"s, false},
        {DialogRequest::Kind::open_files, "/m/crash.log\n.bash_history\n", std::nullopt, true},
        {DialogRequest::Kind::open_files, "'/m/a'\n'/m/b", std::nullopt, true},
        {DialogRequest::Kind::open_file, "'/m/take\n.wav'\n", "/m/take\n.wav", false},
        {DialogRequest::Kind::save_file, "'/m/mix|'\n", "/m/mix|", false},
        {DialogRequest::Kind::open_file, "'/m/a'\n'/m/b'\n", std::nullopt, true},
        {DialogRequest::Kind::open_file, "(null)\n", std::nullopt, true},
        {DialogRequest::Kind::save_file, "(null)\n", std::nullopt, true},
        {DialogRequest::Kind::folder, "(null)\n", std::nullopt, true},
        {DialogRequest::Kind::save_file, "'song.wlark'\n", std::nullopt, true},
        {DialogRequest::Kind::open_file, "take.wav|\n", std::nullopt, true},
        {DialogRequest::Kind::open_files, "(null)\n'/m/zz'\n", std::nullopt, true},
        {DialogRequest::Kind::open_files, "'/m/zz'\n(null)\n", std::nullopt, true},
        {DialogRequest::Kind::folder, "'/m/Audio Files'\n", "/m/Audio Files", false},
        {DialogRequest::Kind::open_file, "/m/take.wav|\n", "/m/take.wav", false},
    };
    const auto backend = yad_dialog_backend();
    for (const Case& c : cases) {
        // Replaces the previous row's reply and closes the file at the end of the statement,
        // before open starts the script that reads it.
        std::ofstream(reply, std::ios::binary | std::ios::trunc) << c.reply;
        const auto ticket = backend->open(DialogRequest{c.kind, "t", {}, {}});
        ASSERT_TRUE(ticket);
        const auto answer = answer_of(*backend, *ticket);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->text, c.text) << c.reply;
        EXPECT_EQ(answer->unreadable, c.unreadable) << c.reply;
    }
    // Stays changed through the loop, because each row starts yad anew.
    setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace wavelark::shell
