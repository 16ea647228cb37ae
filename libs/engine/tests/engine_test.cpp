// Snapshots, unsaved changes, session installs and the engine's small
// services.

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include <gtest/gtest.h>

#include "test_rows.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine {
namespace {

// A fresh engine holds the same snapshot as current and as saved session, and its revision counts
// from 1. Other tests here rely on that starting value.
TEST(EngineTest, starts_with_one_shared_snapshot) {
    Engine engine(test::small_session());
    EXPECT_EQ(engine.session(), engine.saved_session());
    EXPECT_EQ(engine.revision(), 1u);
    EXPECT_FALSE(engine.changed());
    EXPECT_FALSE(engine.has_unsaved_changes());
    EXPECT_TRUE(engine.transport_requests.empty());
    EXPECT_EQ(engine.undo_limit(), 200u);
    EXPECT_EQ(engine.clipboard, Clipboard{});
}

// The first call must copy, because `held` and the saved session still point at the current
// snapshot. After that copy nobody else holds the new session, so the second call hands back the
// same object. References from `session_mut` therefore stay usable only until a snapshot is taken
// and the session is changed again.
TEST(EngineTest, session_mut_copies_once_when_shared) {
    Engine engine(test::small_session());
    const SessionSnapshot held = engine.session();
    model::Session& first = engine.session_mut();
    first.comments = "edited";
    model::Session& second = engine.session_mut();
    EXPECT_EQ(&first, &second);
    // Each call raises the revision, from 1 to 3, even though only one copy was made.
    EXPECT_EQ(engine.revision(), 3u);
    EXPECT_TRUE(engine.changed());
    EXPECT_NE(engine.session(), held);
    EXPECT_EQ(held->comments, "");
    EXPECT_EQ(engine.saved_session()->comments, "");
}

// The view is changed through its own accessor, which marks the engine as changed but leaves the
// revision alone. Copying on write still applies: the held snapshot keeps its scroll of 0.
TEST(EngineTest, view_mut_leaves_revision) {
    Engine engine(test::small_session());
    const SessionSnapshot held = engine.session();
    engine.view_mut().scroll = 40;
    EXPECT_EQ(engine.revision(), 1u);
    EXPECT_TRUE(engine.changed());
    EXPECT_EQ(held->edit.zoom.scroll, 0);
    EXPECT_EQ(engine.session()->edit.zoom.scroll, 40);
}

// `changed` is raised by mutable access alone, while `has_unsaved_changes` compares the current
// session with the saved one and leaves out the view fields set here.
TEST(EngineTest, unsaved_changes_ignore_selection_playhead_and_zoom) {
    Engine engine(test::small_session());
    {
        model::Session& s = engine.session_mut();
        s.edit.selected_tracks = {1};
        s.edit.selected_clips = {3};
        s.edit.selection = {10, 20};
        s.edit.playhead = 99;
        s.edit.zoom.samples_per_px = 3.0;
        s.edit.timeline_selection = {1, 2};
    }
    EXPECT_TRUE(engine.changed());
    EXPECT_FALSE(engine.has_unsaved_changes());

    // Selected sources are not among the ignored fields, so this edit counts as unsaved.
    engine.session_mut().edit.selected_sources = {4};
    EXPECT_TRUE(engine.has_unsaved_changes());

    // Undoing the edit by hand makes the contents equal again, and the answer returns to false
    // although the revision has moved on twice.
    engine.session_mut().edit.selected_sources.clear();
    EXPECT_FALSE(engine.has_unsaved_changes());
}

// The comparison runs once for a revision and its answer is reused until the revision moves. Code
// that alters a session without `session_mut` would therefore get a stale answer.
TEST(EngineTest, unsaved_changes_answer_is_cached_per_revision) {
    Engine engine(test::small_session());
    engine.session_mut().comments = "a";
    EXPECT_TRUE(engine.has_unsaved_changes());
    // A change behind the engine's back (the same revision) keeps the cached answer.
    const_cast<model::Session&>(*engine.session()).comments = "";
    EXPECT_TRUE(engine.has_unsaved_changes());
    // Called only for its side effect: the new revision forces a fresh comparison, which finds the
    // comment empty again as in the saved session.
    engine.session_mut();
    EXPECT_FALSE(engine.has_unsaved_changes());
}

// The cached answer depends on the saved session as well as the revision, so saving has to drop
// it. Otherwise the zoom change below, which raises `changed` at the same revision, would bring
// back the old true.
TEST(EngineTest, saving_forgets_the_answer_cached_against_the_old_saved_session) {
    Engine engine(test::small_session());
    engine.session_mut().comments = "a";
    ASSERT_TRUE(engine.has_unsaved_changes());
    engine.mark_saved();
    EXPECT_FALSE(engine.has_unsaved_changes());
    // A zoom change sets changed again without a new revision.
    engine.view_mut().scroll = 5;
    EXPECT_FALSE(engine.has_unsaved_changes());
}

// NaN is unequal to itself, so a session holding one differs even from its own copy. Only the
// `changed` flag, checked first, keeps a newly opened session of this kind from being reported as
// unsaved.
TEST(EngineTest, nan_field_always_differs) {
    model::Session s = test::small_session();
    s.edit.values["x"] = std::numeric_limits<double>::quiet_NaN();
    Engine engine(std::move(s));
    EXPECT_FALSE(engine.has_unsaved_changes());  // changed is false: not compared
    // No field is edited; raising `changed` is enough to let the comparison run.
    engine.session_mut();
    EXPECT_TRUE(engine.has_unsaved_changes());
}

// Sets up state that must be reset (playback flags, queued transport request, undo step, import
// report) beside state that must survive (path, command history, report serial), then installs
// another session over it.
TEST(EngineTest, replace_session_installs_and_keeps_path_and_history) {
    Engine engine(test::small_session(), test::rows);
    ASSERT_TRUE(engine.run_command("test.append", Json::object()));
    engine.path = "/tmp/a.wlark";
    engine.playing = engine.recording = true;
    engine.queue_transport(TransportCode::Play);
    engine.sesx_report = ImportReport{};
    engine.sesx_report_serial = 3;
    const auto revision = engine.revision();

    model::Session next = new_session("Next", 44100);
    // A selection starting before zero must not give a negative transport position; it becomes 0.
    // The second install, starting at 700, shows that a valid start is used unchanged.
    next.edit.selection = {-5, 10};
    engine.replace_session(std::move(next));

    EXPECT_EQ(engine.transport_position, 0);
    EXPECT_FALSE(engine.playing);
    EXPECT_FALSE(engine.recording);
    // The queued Play is gone: requests meant for the old session must not reach the new one, so
    // the install notice stands alone in the queue.
    EXPECT_EQ(engine.take_transport_requests(), (std::vector<TransportRequest>{{TransportCode::SessionInstalled, 0}}));
    // Taking the requests also empties the queue.
    EXPECT_TRUE(engine.transport_requests.empty());
    EXPECT_EQ(engine.session(), engine.saved_session());
    EXPECT_EQ(engine.session()->name, "Next");
    EXPECT_TRUE(engine.undo_stack().empty());
    // The revision goes on counting across the install instead of starting again at 1, so a
    // revision seen before it cannot be mistaken for the new session's.
    EXPECT_EQ(engine.revision(), revision + 1);
    EXPECT_FALSE(engine.changed());
    EXPECT_FALSE(engine.sesx_report);
    EXPECT_EQ(engine.sesx_report_serial, 3u);
    EXPECT_EQ(engine.path, "/tmp/a.wlark");
    EXPECT_EQ(engine.history.size(), 1u);

    model::Session later = new_session("Later", 44100);
    later.edit.selection = {700, 800};
    engine.replace_session(std::move(later));
    EXPECT_EQ(engine.transport_position, 700);
}

// Pushing the snapshot that is still current would record a step that changes nothing, so it is
// dropped.
TEST(EngineTest, push_undo_ignores_the_current_snapshot) {
    Engine engine(test::small_session(), test::rows);
    engine.push_undo("Record", engine.session());
    EXPECT_TRUE(engine.undo_stack().empty());

    // Running and undoing a command leaves the undo stack empty and one entry to redo. The last
    // check can then show that a pushed step clears the redo stack.
    ASSERT_TRUE(engine.run_command("test.append", Json::object()));
    ASSERT_TRUE(engine.run_command("edit.undo", Json::object()));
    // The snapshot has to be taken before the edit. Holding it makes `session_mut` work on a copy,
    // so `before` keeps the old state for the undo step.
    const SessionSnapshot before = engine.session();
    engine.session_mut().comments = "recorded";
    engine.push_undo("Record", before);
    ASSERT_EQ(engine.undo_stack().size(), 1u);
    EXPECT_EQ(engine.undo_stack()[0].title, "Record");
    EXPECT_TRUE(engine.redo_stack().empty());
}

TEST(EngineTest, notice_logs_at_info) {
    // Declared before the engine, so it is destroyed after it and can still receive records while
    // the engine shuts down.
    test::CapturingLog log;
    Engine engine(test::small_session());
    engine.notice("3 files are missing");
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, base::LogLevel::Info);
    EXPECT_EQ(log.records[0].target, "wavelark_engine");
    EXPECT_EQ(log.records[0].message, "3 files are missing");
}

// Writes every record to stderr, where a death test looks for it.
struct StderrLog : base::LogBackend {
    // The object registers its own address as the backend, so the destructor must unregister it or
    // the logger would keep a dangling pointer.
    StderrLog() { base::set_log_backend(this, base::LogLevel::Trace); }
    ~StderrLog() override { base::set_log_backend(nullptr, base::LogLevel::Error); }
    bool enabled(base::LogLevel, std::string_view) const override { return true; }
    void write(base::LogLevel, std::string_view target, std::string_view message) override {
        // A `string_view` need not end in a null character, so the lengths are passed with the
        // `%.*s` precision, which has to be an `int`.
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(target.size()), target.data(),
                     static_cast<int>(message.size()), message.data());
    }
};

// The terminate handler is global to the process. The first engine puts the hook in place and
// later engines must leave it there, which the unchanged pointer shows.
TEST(EngineTest, failure_hook_is_installed_once_and_logs_before_the_previous_handler) {
    Engine first(test::small_session());
    const std::terminate_handler hook = std::get_terminate();
    Engine second(test::small_session());
    EXPECT_EQ(std::get_terminate(), hook);
    // The block runs in a child process, so terminating it does not end the test run. The pattern
    // is matched against the child's stderr, where `StderrLog` writes target, colon and message.
    EXPECT_DEATH(
        {
            StderrLog log;
            try {
                throw std::runtime_error("escaped");
            } catch (...) {
                // Called inside the catch block so that the exception is still current when the
                // hook asks for its message.
                std::terminate();
            }
        },
        "wavelark_engine: panic: escaped");
}

TEST(EngineTest, failure_message_of_thrown_values) {
    // Taking the argument by value turns the string literal into a `const char*`, so that case
    // throws a plain C string.
    auto message_of = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            // `current_exception` gives the thrown value only while it is being handled, so the
            // message is built inside the handler.
            return failure_message(std::current_exception());
        }
    };
    EXPECT_EQ(message_of(std::runtime_error("bad")), "bad");
    EXPECT_EQ(message_of(std::string("text")), "text");
    EXPECT_EQ(message_of("literal"), "literal");
    // A thrown type that carries no text falls back to a fixed word.
    EXPECT_EQ(message_of(7), "panic");
}

TEST(SessionSetupTest, new_session_defaults) {
    const model::Session s = new_session("Song", 44100);
    EXPECT_EQ(s.format_version, 1u);
    EXPECT_EQ(s.name, "Song");
    EXPECT_EQ(s.sample_rate, 44100u);
    EXPECT_EQ(s.bit_depth, model::BitDepthSetting::Int24);
    EXPECT_EQ(s.frame_rate, model::FrameRate::Fps30);
    EXPECT_EQ(s.tempo, model::TempoMap{});
    EXPECT_TRUE(s.tracks.empty());
    ASSERT_EQ(s.outputs.size(), 1u);
    // The roll lengths are in samples and follow the session rate: two seconds at 44100 Hz is
    // 88200.
    EXPECT_EQ(s.edit.pre_roll, 88200);
    EXPECT_EQ(s.edit.post_roll, 88200);
    // The first id is still free, although the session already has an output.
    EXPECT_EQ(s.next_id, 1u);
    EXPECT_TRUE(s.audio_map.empty());
}

TEST(SessionSetupTest, safe_file_name_examples) {
    EXPECT_EQ(safe_file_name("Kick/Snare: take 2"), "Kick_Snare_ take 2");
    EXPECT_EQ(safe_file_name(" ..hidden."), "hidden.");
    EXPECT_EQ(safe_file_name("???"), "___");
    EXPECT_EQ(safe_file_name("..."), "untitled");
    EXPECT_EQ(safe_file_name("กลอง"), "กลอง");
    EXPECT_EQ(safe_file_name(std::string(150, 'a')), std::string(100, 'a'));
}

// Combining marks are part of the letter before them (a Thai tone mark, an
// accent); one that follows no letter is no part of a name.
TEST(SessionSetupTest, safe_file_name_keeps_combining_marks) {
    EXPECT_EQ(safe_file_name("\u0e23\u0e49\u0e2d\u0e07"), "\u0e23\u0e49\u0e2d\u0e07");  // ร้อง
    EXPECT_EQ(safe_file_name("\u0e01\u0e35\u0e15\u0e32\u0e23\u0e4c"), "\u0e01\u0e35\u0e15\u0e32\u0e23\u0e4c");
    EXPECT_EQ(safe_file_name("Cafe\u0301 take"), "Cafe\u0301 take");
    // The slash becomes an underscore and so does the mark after it, since it no longer follows a
    // letter.
    EXPECT_EQ(safe_file_name("a/\u0301b"), "a__b");
    EXPECT_EQ(safe_file_name("\u0301x"), "_x");
}

// A name takes at most 200 bytes, whole characters, so that what a caller
// adds (" 2.wlark", "_{id}_01.wav", ".origin.tmp") stays a file name; Latin
// names keep their 100 characters.
TEST(SessionSetupTest, safe_file_name_is_bounded_in_bytes) {
    std::string thai;
    // Repeats letter, mark, letter, at 3 bytes each. The 100 characters stay within the character
    // limit but take 300 bytes, so the byte limit decides the length.
    for (int i = 0; i < 100; ++i) thai += i % 3 == 1 ? "\u0e49" : "\u0e01";  // ก, ก้, ก, ก้ ...
    const std::string name = safe_file_name(thai);
    EXPECT_LE(name.size(), file_name_bytes);
    // A letter with its mark takes 6 bytes, so cutting at a letter boundary loses fewer than 6
    // bytes of the allowed length.
    EXPECT_GT(name.size(), file_name_bytes - 6);
    EXPECT_TRUE(thai.starts_with(name));
    EXPECT_FALSE(name.ends_with("\u0e01") && thai.substr(name.size()).starts_with("\u0e49"))
        << "a tone mark was parted from its letter";
    std::string cjk;
    for (int i = 0; i < 120; ++i) cjk += "\u66f2";  // 曲
    // A 67th character would bring the name to 201 bytes, over the limit of 200.
    EXPECT_EQ(safe_file_name(cjk).size(), 198u);  // 66 whole characters of 3 bytes
    // `bounded_file_name` applies the byte limit alone: 300 letters keep `file_name_bytes` of
    // them, where `safe_file_name` stops at 100.
    EXPECT_EQ(bounded_file_name(std::string(300, 'b')), std::string(file_name_bytes, 'b'));
    EXPECT_EQ(safe_file_name(std::string(150, 'a')).size(), 100u);
}

audio_io::AudioBuffer flat_audio(std::size_t channels, std::size_t frames, std::uint32_t rate) {
    audio_io::AudioBuffer buffer;
    buffer.sample_rate = rate;
    buffer.channels.assign(channels, std::vector<float>(frames, 0.25f));
    return buffer;
}

// Without a path of its own, a source gets one under "Audio Files/", with a number added if that
// path is taken. The display name stays "kick" for both. A path passed in by the caller is kept
// exactly as given.
TEST(SessionSetupTest, audio_sources_get_free_paths_and_shared_audio) {
    model::Session s = new_session("Song", 48000);
    const auto a = add_audio_source(s, "kick.wav", flat_audio(1, 100, 48000), std::nullopt, model::FileFormat::Wav);
    const auto b = add_audio_source(s, "kick.wav", flat_audio(2, 50, 48000), std::nullopt, model::FileFormat::Flac);
    ASSERT_EQ(s.sources.size(), 2u);
    EXPECT_EQ(s.sources[0].path, "Audio Files/kick.wav");
    EXPECT_EQ(s.sources[1].path, "Audio Files/kick-2.wav");
    EXPECT_EQ(s.sources[1].name, "kick");
    EXPECT_EQ(s.sources[1].channels, 2u);
    EXPECT_EQ(s.sources[1].frames, 50u);
    EXPECT_EQ(s.sources[1].format, model::FileFormat::Flac);
    EXPECT_TRUE(s.sources[1].unsaved);
    ASSERT_TRUE(s.audio_map.contains(a) && s.audio_map.contains(b));
    // Peaks are kept per channel, one entry for each of the two.
    EXPECT_EQ(s.audio_map[b]->peaks.size(), 2u);

    // Audio at another rate is converted to the session's first.
    const auto c = add_audio_source(s, "take.final.WAV", flat_audio(1, 44100, 44100), "/x/take.final.WAV",
                                    model::FileFormat::Wav);
    const model::Source& converted = s.sources.back();
    EXPECT_EQ(converted.id, c);
    // Only the last extension is removed, so the inner dot survives.
    EXPECT_EQ(converted.name, "take.final");
    EXPECT_EQ(converted.path, "/x/take.final.WAV");
    EXPECT_EQ(converted.sample_rate, 48000u);
    // One second of audio stays one second: 44100 frames at 44100 Hz become 48000 at the session
    // rate. The source's frame count must agree with the converted buffer, not the input.
    EXPECT_EQ(converted.frames, 48000u);
    EXPECT_EQ(s.audio_map[c]->channels.at(0).size(), 48000u);
}

// The clip is sized from the song, not from the buffer, which has only 1000 frames. Bar index 1
// counts from zero, so the clip starts at 96000.
TEST(SessionSetupTest, add_track_for_audio_places_one_clip) {
    model::Session s = new_session("Demo", 48000);
    DemoParts parts;
    parts.sample_rate = 48000;
    parts.song_length = 48000 * 20;
    parts.second = 48000.0;
    const auto track_id = add_track_for_audio(parts, s, "Bass", flat_audio(2, 1000, 48000), 1, 17);
    const model::Track* track = s.track_by_id(track_id);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->kind, model::TrackKind::Audio);
    EXPECT_EQ(track->name, "Bass");
    EXPECT_EQ(track->format, model::ChannelFormat::stereo());
    EXPECT_EQ(track->color, model::TRACK_PALETTE[1]);
    ASSERT_EQ(track->active()->clips.size(), 1u);
    const model::Clip& clip = track->active()->clips[0];
    EXPECT_EQ(clip.start, 96000);  // bar 2 at 120 bpm, 4/4
    // The clip ends 72000 samples, or 1.5 seconds, before the end of the song: 960000 - 96000 -
    // 72000 = 792000.
    EXPECT_EQ(clip.length, 48000 * 20 - 96000 - 72000);
    // The offset equals the clip's start, so the audio plays as if it had been laid from sample 0
    // of the timeline.
    EXPECT_EQ(std::get<model::AudioContent>(clip.content).offset, 96000);
    EXPECT_EQ(clip.fade_out, (model::Fade{24000, model::FadeShape::SCurve}));
    EXPECT_EQ(clip.fade_in, (model::Fade{0, model::FadeShape::EqualPower}));

    // Bar index 500 would start at sample 48000000, far past the song's 960000, and the length is
    // then held at 1 instead of going negative. Nine channels also fall back to a stereo track.
    const auto late = add_track_for_audio(parts, s, "Late", flat_audio(9, 10, 48000), 500, 0);
    const model::Track* late_track = s.track_by_id(late);
    ASSERT_TRUE(late_track);
    EXPECT_EQ(late_track->format, model::ChannelFormat::stereo());
    EXPECT_EQ(late_track->active()->clips.at(0).length, 1);
}

// Entries are merged by category and Thai text; the English text does not take part, and the first
// one given is kept. The count is 13 + 1 + 1 = 15, while the details end at "d11", the twelfth.
TEST(ImportReportTest, details_stop_at_twelve_but_counting_goes_on) {
    ImportReport report;
    for (int i = 0; i < 13; ++i) add_report_entry(report, 1, "ไม่นำเข้า", "not imported", fmt::format("d{}", i));
    add_report_entry(report, 1, "ไม่นำเข้า", "other english", "d0");
    add_report_entry(report, 1, "ไม่นำเข้า", "", "");
    // The same text under another category opens a second entry.
    add_report_entry(report, 2, "ไม่นำเข้า", "", "");
    ASSERT_EQ(report.entries.size(), 2u);
    const ImportReportEntry& e = report.entries[0];
    EXPECT_EQ(e.count, 15u);
    EXPECT_EQ(e.item_en, "not imported");
    ASSERT_EQ(e.details.size(), 12u);
    EXPECT_EQ(e.details.back(), "d11");
    // The English list stays empty as long as nothing but plain details arrive.
    EXPECT_TRUE(e.details_en.empty());
    EXPECT_EQ(report.entries[1].category, qel_sesx::ReportCategory::Nearest);

    // Once the English list is in use, plain details go to both lists.
    ImportReport bilingual;
    add_report_entry(bilingual, 0, "ไม่พบ", "not found", "");
    // Fills both lists by hand to set up an entry whose English list is in use. The plain detail
    // added next must go to both, which keeps the two lists the same length.
    bilingual.entries[0].details = {"a"};
    bilingual.entries[0].details_en = {"a (en)"};
    add_report_entry(bilingual, 0, "ไม่พบ", "not found", "b");
    EXPECT_EQ(bilingual.entries[0].details, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(bilingual.entries[0].details_en, (std::vector<std::string>{"a (en)", "b"}));
}

}  // namespace
}  // namespace wavelark::engine
