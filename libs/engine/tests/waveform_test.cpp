// The audio editor's documents, runner and edits, driven through
// Engine::run_command as the interface drives them.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_test_support.hpp"
#include "media_fixtures.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/waveform.hpp"

namespace wavelark::engine {
namespace {

using test::waveform_bad;
using test::parse;

// Exercises the audio editor by sending it named commands with JSON arguments and checking the
// JSON summary, the refusal text and the state left behind. This fixture owns one fresh engine, so
// a test starts with no documents and ids count from 1. A typical test places a buffer in the
// editor, sets a selection, runs an edit that acts on that selection, then reads the samples and
// the undo list of the active document. Some tests write to the clipboard or the sample buffers
// directly, to reach states that would be awkward to build from commands.
struct Editor {
    Engine engine{model::new_session("Wave", 48000)};

    CommandResult run(std::string_view name, const Json& args = Json::object()) {
        return engine.run_command(name, args);
    }
    Json ok(std::string_view name, const Json& args = Json::object()) {
        auto r = run(name, args);
        // A failed expectation does not stop the test, so a refused command yields a null Json
        // here and the checks that follow run against that.
        EXPECT_TRUE(r) << name << " " << args.dump() << ": " << (r ? "" : r.error().message());
        return r ? *r : Json();
    }
    // A refusal must leave the whole editor as it was.
    std::string fails(std::string_view name, const Json& args = Json::object()) {
        // The snapshot is taken before the command and compared as a whole afterwards, so a
        // refusal that moved the selection, used up an id or added an undo step would fail here as
        // well.
        const WaveformEditor before = engine.waveform;
        auto r = run(name, args);
        EXPECT_FALSE(r) << name << " " << args.dump();
        EXPECT_EQ(engine.waveform, before) << name;
        return r ? std::string() : r.error().message();
    }
    // A document holding `audio`, active, as if it had been opened from a file.
    std::uint64_t open(audio_io::AudioBuffer audio, std::string path = "/music/take.wav") {
        // The buffer is moved in, so spare capacity reserved by the caller survives, which the
        // memory test depends on. The path is what makes the document count as opened from a file
        // rather than newly created.
        auto added = engine.waveform.add_document("take.wav", std::move(audio), WaveformBitDepth::Float32,
                                                  audio_io::default_channel_mask(1), "mono", std::move(path));
        EXPECT_TRUE(added);
        return engine.waveform.last_id;
    }
    // Needs an active document: the outer dereference unwraps the lookup result without checking
    // it. Tests call this again after a command rather than keeping the reference.
    WaveformDocument& doc() { return **engine.waveform.active_document(); }
    const std::vector<float>& channel(std::size_t c = 0) { return doc().state.audio->channels[c]; }
};

// Fills each channel with the same repeating pattern, from 1/256 up to 97/256 (about 0.38). No
// sample is zero, so a gain change or inserted silence shows at any frame, and the values are
// exact in a float, so tests can compare with ==. A 6 dB gain still keeps the peak below 1.
audio_io::AudioBuffer ramp(std::size_t frames, std::size_t channels = 1, std::uint32_t rate = 48000) {
    audio_io::AudioBuffer b;
    b.sample_rate = rate;
    b.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i) b.channels[c][i] = static_cast<float>((i % 97) + 1) / 256.0f;
    return b;
}

// ---- documents ------------------------------------------------------------------

TEST(WaveformDocuments, a_new_document_in_a_fresh_engine) {
    Editor e;
    // A new document is dirty even with no frames, since it has no file behind it. Comparing the
    // whole object also catches a key that is added to or lost from the summary.
    EXPECT_EQ(e.ok("waveform.new"), parse(R"({"bit_depth": "32float", "channel_layout": "stereo", "channel_mask": 3,
        "channels": 2, "dirty": true, "frames": 0, "id": 1, "last_export": null, "name": "Untitled 1", "path": null,
        "redo": 0, "sample_rate": 48000, "save_as_required": false, "selection": {"end": 0, "start": 0}, "undo": 0})"));
    EXPECT_EQ(e.ok("waveform.new")["name"], "Untitled 2");
    const Json state = e.ok("waveform.state");
    EXPECT_EQ(state["active"], 2);
    EXPECT_EQ(state["visible"], true);
    ASSERT_EQ(state["documents"].size(), 2u);
    EXPECT_EQ(state["documents"][1]["name"], "Untitled 2");
    EXPECT_EQ(e.engine.waveform.active_id, 2u);
    EXPECT_TRUE(e.engine.waveform.visible);
    // No session transaction: revision, undo and history stay.
    EXPECT_EQ(e.engine.revision(), 1u);
    EXPECT_TRUE(e.engine.history.empty());
}

// The order shows when two arguments are bad at once: a sample rate of 4294967296 together with
// the unknown layout "quad" reports the rate, not the layout.
TEST(WaveformDocuments, new_checks_its_arguments_in_order) {
    struct Case {
        const char* args;
        std::string result;  // a message, or "key=value" of the summary
    };
    // A value of the wrong kind falls back to its default, while a value of the right kind but out
    // of range is refused: a channel count of -3 gives 2 channels, but 0 and 33 are errors. The
    // byte-rate pair sits on the 32-bit edge: 32 channels of 4 bytes at 33554432 Hz make
    // 4294967296 bytes per second, one too many, and one hertz less fits. Arguments that are not
    // an object, such as [1, 2], count as no arguments.
    const Case cases[] = {
        {R"({"channels": "custom", "channel_count": 33})", waveform_bad("Use 1–32 channels")},
        {R"({"channels": "custom", "channel_count": 0})", waveform_bad("Use 1–32 channels")},
        {R"({"channels": "custom", "channel_count": -3})", "channels=2"},
        {R"({"channels": "quad"})", waveform_bad("Unknown channel layout")},
        {R"({"sample_rate": 0})", waveform_bad("Use 1–32 channels and a positive sample rate")},
        {R"({"sample_rate": 4294967296})", waveform_bad("Sample rate is too large")},
        {R"({"sample_rate": 4294967296, "channels": "quad"})", waveform_bad("Sample rate is too large")},
        {R"({"channels": "custom", "channel_count": 32, "sample_rate": 33554432})",
         waveform_bad("Sample rate and channel count exceed the WAV byte-rate limit")},
        {R"({"channels": "custom", "channel_count": 32, "sample_rate": 33554431})", "sample_rate=33554431"},
        {R"({"bit_depth": 16})", "bit_depth=\"32float\""},
        {R"j({"bit_depth": "32 (float)"})j", "bit_depth=\"32float\""},
        {R"({"bit_depth": "24", "channels": "5.1"})", "channel_mask=63"},
        {R"({"bit_depth": "12"})", waveform_bad("Unsupported bit depth")},
        {R"({"name": "  Take 2 \u3000"})", "name=\"Take 2\""},
        {R"({"name": "a/b"})", waveform_bad("Enter a valid file name")},
        {R"({"name": "a\\b"})", waveform_bad("Enter a valid file name")},
        {R"({"name": "tab\there"})", waveform_bad("Enter a valid file name")},
        {R"({"name": "   "})", waveform_bad("Enter a valid file name")},
        {R"({"name": 7, "channels": "mono"})", "name=\"Untitled 1\""},
        {R"([1, 2])", "channel_layout=\"stereo\""},
    };
    for (const Case& c : cases) {
        Editor e;
        const Json args = parse(c.args);
        // Refusals are told from successes by the prefix that waveform_bad puts on its messages,
        // so a "key=value" entry must not begin with it.
        if (c.result.starts_with("bad parameters")) {
            EXPECT_EQ(e.fails("waveform.new", args), c.result) << c.args;
            // A refused request must not use up a document id.
            EXPECT_EQ(e.engine.waveform.last_id, 0u);
            continue;
        }
        const Json doc = e.ok("waveform.new", args);
        // The text after the first '=' is parsed as JSON, which is why expected strings in the
        // table carry their own quotes while numbers do not.
        const std::size_t eq = c.result.find('=');
        EXPECT_EQ(doc[c.result.substr(0, eq)], parse(c.result.substr(eq + 1))) << c.args;
    }
}

TEST(WaveformDocuments, the_sixty_fifth_document_is_refused) {
    Editor e;
    // New documents hold no frames, so it is the count of 64 that stops the next one and not the
    // memory limit.
    for (int i = 0; i < 64; ++i) e.ok("waveform.new", parse(R"({"channels": "mono"})"));
    EXPECT_EQ(e.fails("waveform.new"), waveform_bad("Close an audio file before opening another"));
    EXPECT_EQ(e.engine.waveform.documents.size(), 64u);
}

// Calls add_document directly, because these malformed buffers have to be handed over as they are.
TEST(WaveformDocuments, adding_checks_size_lengths_and_samples) {
    WaveformEditor editor;
    const auto add = [&editor](audio_io::AudioBuffer audio) {
        return editor.add_document("x", std::move(audio), WaveformBitDepth::Float32, 4, "mono", std::nullopt);
    };
    const auto message = [](const CommandResult& r) { return r ? std::string("ok") : r.error().message(); };
    {
        audio_io::AudioBuffer big;
        big.sample_rate = 48000;
        // The limit counts samples over all channels together, not frames: one channel with one
        // sample too many is refused, while two channels of half the limit each fill it exactly
        // and are accepted below.
        big.channels.assign(1, std::vector<float>(waveform_document_samples + 1));
        EXPECT_EQ(message(add(std::move(big))), waveform_bad("Audio file exceeds the editor memory limit"));
    }
    {
        audio_io::AudioBuffer fits;
        fits.sample_rate = 48000;
        fits.channels.assign(2, std::vector<float>(waveform_document_samples / 2));
        EXPECT_EQ(message(add(std::move(fits))), "ok");
        EXPECT_EQ(editor.memory_in_use(), waveform_document_samples);
        // Drops the full-size document, which frees its memory and lets the last check show that
        // none of the later buffers got in.
        editor.documents.clear();
    }
    audio_io::AudioBuffer nan = ramp(10);
    nan.channels[0][3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(message(add(nan)), waveform_bad("Channels must have equal lengths and finite samples"));
    audio_io::AudioBuffer ragged = ramp(10, 2);
    ragged.channels[1].push_back(0.0f);
    EXPECT_EQ(message(add(ragged)), waveform_bad("Channels must have equal lengths and finite samples"));
    EXPECT_EQ(message(add(ramp(0, 33))), waveform_bad("Use 1–32 channels and a positive sample rate"));
    // With the last id at the largest 64-bit value, the next one would wrap round to 0, so the add
    // is refused even though the buffer itself is valid.
    editor.last_id = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(message(add(ramp(10))), waveform_bad("Document identifier exhausted"));
    EXPECT_TRUE(editor.documents.empty());
}

TEST(WaveformDocuments, memory_counts_a_shared_buffer_once_by_capacity) {
    Editor e;
    audio_io::AudioBuffer audio = ramp(1000);
    // Capacity is now four times the length, so the three ways of counting give different totals:
    // 1000 by length, 4000 by capacity, and 8000 if the current and saved states were counted
    // separately.
    audio.channels[0].reserve(4000);
    e.open(std::move(audio));
    EXPECT_EQ(e.doc().state.audio, e.doc().saved->audio);
    EXPECT_EQ(e.engine.waveform.memory_in_use(), 4000u);
    e.ok("waveform.select", parse(R"({"start": 0, "end": 10})"));
    e.ok("waveform.copy");
    // The copied clip adds exactly its 10 samples, so it is stored without spare capacity.
    EXPECT_EQ(e.engine.waveform.memory_in_use(), 4010u);
}

TEST(WaveformDocuments, an_edit_back_to_the_same_samples_is_not_a_change) {
    Editor e;
    e.open(ramp(100));
    e.ok("waveform.select", parse(R"({"start": 10, "end": 30})"));
    EXPECT_FALSE(e.ok("waveform.state")["documents"][0]["dirty"]);
    // Cutting frames 10 to 30 leaves the cursor at 10, so the paste puts the same 20 frames back
    // where they came from.
    e.ok("waveform.cut");
    EXPECT_TRUE(e.doc().is_modified());
    EXPECT_TRUE(e.ok("waveform.paste")["dirty"] == false);
    EXPECT_FALSE(e.engine.waveform.has_unsaved_changes());
    // Both edits stay in the history although the document is clean again: dirty depends on
    // comparing with the saved state, not on how many steps were taken.
    EXPECT_EQ(e.doc().undo.size(), 2u);
}

// ---- the runner and history -----------------------------------------------------

TEST(WaveformRunner, names_checks_and_the_session_stay_apart) {
    Editor e;
    // A known command with no document to act on and a name that does not exist give different
    // messages, and neither has the bad-parameters prefix.
    EXPECT_EQ(e.fails("waveform.select", parse(R"({"start": 1, "end": 2})")),
              "`waveform.select` is not available: No audio file is open");
    EXPECT_EQ(e.fails("waveform.play"), "unknown command `waveform.play`");
    e.open(ramp(100));
    e.ok("track.new", parse(R"({"kind": "audio"})"));
    e.ok("waveform.select", parse(R"({"start": 10, "end": 20})"));
    e.ok("waveform.delete");
    const WaveformEditor edited = e.engine.waveform;
    // The latest change was the waveform delete, yet this undoes the older track.new. The two
    // histories are separate, so a session undo must not reach into audio documents.
    e.ok("edit.undo");
    EXPECT_EQ(e.engine.waveform, edited);
    EXPECT_TRUE(e.engine.session()->tracks.empty());
}

// A row of its own that edits through the real runner and then leaves the
// editor above its memory limit: the whole command is taken back.
CommandResult edit_then_overflow(Engine& engine, const Json&, const CommandSpec&) {
    // The nested command passes its own limit check and records an undo step, so there is a real
    // edit to take back when the outer command fails.
    auto gained = engine.run_command("waveform.gain", Json{{"db", 6}});
    if (!gained) return gained;
    auto hoard = std::make_shared<audio_io::AudioBuffer>();
    hoard->sample_rate = 48000;
    // Memory is counted by capacity, so a bare reserve of the full limit is enough, and the open
    // document's own samples push the total over it.
    hoard->channels.emplace_back().reserve(waveform_editor_samples);  // never touched, so never resident
    engine.waveform.clipboard = std::move(hoard);
    // The handler reports success. The refusal in the test therefore comes from the runner
    // checking the total after the handler has returned.
    return gained;
}

constexpr CommandSpec overflow_rows[] = {
    {.name = "waveform.test_overflow", .title = "Overflow", .handler = &edit_then_overflow},
};

TEST(WaveformRunner, an_edit_that_leaves_the_editor_over_its_limit_is_undone_whole) {
    Engine engine(model::new_session("Wave", 48000), overflow_rows);
    ASSERT_TRUE(engine.waveform.add_document("a", ramp(100), WaveformBitDepth::Float32, 4, "mono", "/a.wav"));
    ASSERT_TRUE(engine.run_command("waveform.select", Json{{"start", 5}, {"end", 50}}));
    // Taken after the selection is set, so the rollback has to restore the selection and the old
    // clipboard as well as the samples.
    const WaveformEditor before = engine.waveform;
    auto r = engine.run_command("waveform.test_overflow", Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), waveform_bad("Audio history exceeds the editor memory limit"));
    EXPECT_EQ(engine.waveform, before);
    // The revision goes back too: the gain inside the handler would otherwise have left it at 2.
    EXPECT_EQ(engine.waveform.documents[0].revision, 1u);
}

TEST(WaveformRunner, undo_and_redo_move_whole_steps) {
    Editor e;
    e.open(ramp(1000));
    e.ok("waveform.select", parse(R"({"start": 100, "end": 200})"));
    const Json edited = e.ok("waveform.delete");
    EXPECT_EQ(edited["frames"], 900);
    EXPECT_EQ(edited["selection"], parse(R"({"start": 100, "end": 100})"));
    EXPECT_EQ(edited["undo"], 1);
    const Json undone = e.ok("waveform.undo");
    EXPECT_EQ(undone["undo"], 0);
    EXPECT_EQ(undone["redo"], 1);
    EXPECT_EQ(undone["frames"], 1000);
    // Undo restores the selection from before the edit, not just the audio, so the same range can
    // be edited again at once.
    EXPECT_EQ(undone["selection"], parse(R"({"start": 100, "end": 200})"));
    EXPECT_EQ(e.channel(), ramp(1000).channels[0]);
    EXPECT_EQ(e.ok("waveform.undo"), undone);  // nothing left: the same summary, no error
    const Json redone = e.ok("waveform.redo");
    EXPECT_EQ(redone["undo"], 1);
    EXPECT_EQ(redone["frames"], 900);
    // Opening gives revision 1, then the delete, the undo and the redo add one each. Selecting
    // does not count, and neither does the undo that found nothing to take back.
    EXPECT_EQ(e.doc().revision, 4u);
    e.ok("waveform.undo");
    // A new edit after an undo discards the steps that could have been redone.
    e.ok("waveform.gain", parse(R"({"db": 3})"));
    EXPECT_EQ(e.doc().redo.size(), 0u);
}

// The runner tests compare against copies of the editor, so a copied document must own its list of
// steps. If the list were shared with the live document, undoing there would shorten it in the
// copy too.
TEST(WaveformRunner, a_copied_history_keeps_its_steps) {
    Editor e;
    e.open(ramp(100));
    e.ok("waveform.gain", parse(R"({"db": 1})"));
    e.ok("waveform.gain", parse(R"({"db": 2})"));
    const WaveformDocument copy = e.doc();
    const SharedAudio first = copy.undo[0].state.audio;
    ASSERT_EQ(copy, e.doc());
    // Two undos and a new gain leave the live document with one step, while the copy must still
    // show its original two and nothing to redo.
    e.ok("waveform.undo");
    e.ok("waveform.undo");
    e.ok("waveform.gain", parse(R"({"db": 3})"));
    ASSERT_EQ(copy.undo.size(), 2u);
    EXPECT_EQ(copy.redo.size(), 0u);
    EXPECT_EQ(copy.undo[0].state.audio, first);
    EXPECT_EQ(copy.undo.back().title, "Amplify");
    EXPECT_EQ(e.doc().undo.size(), 1u);
    EXPECT_NE(copy, e.doc());
}

TEST(WaveformRunner, a_hundred_and_one_edits_keep_a_hundred) {
    Editor e;
    e.open(ramp(16));
    e.ok("waveform.gain", parse(R"({"db": 1})"));
    // The samples after the first of 101 edits, not the original ones: the oldest step is dropped
    // once the list passes 100, so this is as far back as undo can reach.
    const std::vector<float> first = e.channel();
    for (int i = 0; i < 100; ++i) e.ok("waveform.gain", parse(R"({"db": 1})"));
    EXPECT_EQ(e.doc().undo.size(), 100u);
    for (int i = 0; i < 100; ++i) e.ok("waveform.undo");
    EXPECT_EQ(e.channel(), first);
    // One undo more than there are steps changes nothing, and all 100 steps still wait to be
    // redone.
    EXPECT_EQ(e.ok("waveform.undo")["redo"], 100);
    EXPECT_EQ(e.channel(), first);
}

TEST(WaveformRunner, an_edit_that_changes_nothing_records_nothing) {
    Editor e;
    e.open(ramp(100));
    e.ok("waveform.gain", parse(R"({"db": 2})"));
    e.ok("waveform.undo");
    const std::uint64_t revision = e.doc().revision;
    // A gain of 0 dB leaves the samples equal, so the runner records no step. The pending redo
    // must survive, because discarding it would lose work for an edit that did nothing.
    const Json same = e.ok("waveform.gain", parse(R"({"db": 0})"));
    EXPECT_EQ(same["undo"], 0);
    EXPECT_EQ(same["redo"], 1);
    EXPECT_EQ(e.doc().revision, revision);
}

TEST(WaveformRunner, mode_and_activate) {
    Editor e;
    EXPECT_EQ(e.ok("waveform.mode", parse(R"({"waveform": false})")), parse(R"({"waveform": false})"));
    // A missing flag means true, not "leave as it is": the editor was hidden just before. A value
    // that is not a boolean, such as 1, is treated the same way.
    EXPECT_EQ(e.ok("waveform.mode", parse(R"({})")), parse(R"({"waveform": true})"));
    e.ok("waveform.mode", parse(R"({"waveform": false})"));
    EXPECT_EQ(e.ok("waveform.mode", parse(R"({"waveform": 1})")), parse(R"({"waveform": true})"));
    e.ok("waveform.new");
    e.ok("waveform.new");
    // Hidden first, so the check below shows that activating a document also brings the editor
    // back into view.
    e.ok("waveform.mode", parse(R"({"waveform": false})"));
    EXPECT_EQ(e.ok("waveform.activate", parse(R"({"id": 1})"))["id"], 1);
    EXPECT_TRUE(e.engine.waveform.visible);
    EXPECT_EQ(e.fails("waveform.activate", parse(R"({"id": "2"})")), waveform_bad("Choose an audio document"));
    // The id must be a JSON integer. Neither the text "2" nor the floating-point 2.0 is converted,
    // and both fail before any document is looked up.
    EXPECT_EQ(e.fails("waveform.activate", parse(R"({"id": 2.0})")), waveform_bad("Choose an audio document"));
    e.ok("waveform.close", parse(R"({"id": 2, "discard": true})"));
    EXPECT_EQ(e.fails("waveform.activate", parse(R"({"id": 2})")), waveform_bad("Audio file is no longer open"));
}

// ---- select, delete, paste, silence ------------------------------------------------

TEST(WaveformEdits, select_reads_whole_frame_positions) {
    // A missing end takes the value of start, which makes a cursor, and a reversed pair is
    // swapped. A position equal to the length is valid, so audio can be added at the end.
    // Fractions and negative numbers are not rounded or clamped but read as absent: 10.5 alone
    // gives 0 to 0.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"start": 100})", R"({"start": 100, "end": 100})"},
        {R"({"start": 500, "end": 100})", R"({"start": 100, "end": 500})"},
        {R"({"start": 1000})", R"({"start": 1000, "end": 1000})"},
        {R"({"start": 10.5})", R"({"start": 0, "end": 0})"},
        {R"({"start": -4, "end": 7})", R"({"start": 0, "end": 7})"},
        {R"({})", R"({"start": 0, "end": 0})"},
    };
    for (const auto& [args, selection] : cases) {
        Editor e;
        e.open(ramp(1000));
        EXPECT_EQ(e.ok("waveform.select", parse(args))["selection"], parse(selection)) << args;
        // Selecting is not an edit: it neither marks the document as changed nor moves the
        // revision.
        EXPECT_FALSE(e.doc().is_modified());
        EXPECT_EQ(e.doc().revision, 1u);
    }
    Editor e;
    e.open(ramp(1000));
    EXPECT_EQ(e.fails("waveform.select", parse(R"({"start": 1001})")), waveform_bad("Selection lies outside the audio file"));
    EXPECT_EQ(e.fails("waveform.select", parse(R"({"start": 0, "end": 1001})")),
              waveform_bad("Selection lies outside the audio file"));
}

// An empty selection is refused here, while gain takes it to mean the whole file. Deleting
// everything by accident is thus not possible without selecting it.
TEST(WaveformEdits, delete_needs_a_selection) {
    Editor e;
    e.open(ramp(1000));
    EXPECT_EQ(e.fails("waveform.delete"), waveform_bad("Select audio first"));
    EXPECT_TRUE(e.doc().undo.empty());
}

TEST(WaveformEdits, paste_replaces_the_selection_or_inserts_at_the_cursor) {
    struct Case {
        std::uint64_t start, end, frames, selection_end;
    };
    // Pasting 50 frames over 10 to 20 gives 100 - 10 + 50 = 140 frames, with 10 to 60 selected. At
    // the cursor 30 nothing is removed, so the result is 150 frames with 30 to 80 selected. The
    // pasted range ends up selected either way.
    for (const Case c : {Case{10, 20, 140, 60}, Case{30, 30, 150, 80}}) {
        Editor e;
        // The clipboard belongs to the editor rather than to a document, so it can be filled
        // before one is open.
        e.engine.waveform.clipboard = std::make_shared<audio_io::AudioBuffer>(ramp(50));
        e.open(ramp(100));
        e.ok("waveform.select", Json{{"start", c.start}, {"end", c.end}});
        const Json pasted = e.ok("waveform.paste");
        EXPECT_EQ(pasted["frames"], c.frames);
        EXPECT_EQ(pasted["selection"], Json({{"start", c.start}, {"end", c.selection_end}}));
        const std::vector<float> clip = ramp(50).channels[0];
        EXPECT_EQ(std::vector<float>(e.channel().begin() + c.start, e.channel().begin() + c.start + 50), clip);
    }
    Editor e;
    e.open(ramp(100));
    EXPECT_EQ(e.fails("waveform.paste"), waveform_bad("Audio clipboard is empty"));
    e.engine.waveform.clipboard = std::make_shared<audio_io::AudioBuffer>(ramp(50, 2));
    EXPECT_EQ(e.fails("waveform.paste"), waveform_bad("Paste requires matching sample rate and channel count"));
    // The channel count matches this time and only the rate differs: paste does not resample.
    e.engine.waveform.clipboard = std::make_shared<audio_io::AudioBuffer>(ramp(50, 1, 44100));
    EXPECT_EQ(e.fails("waveform.paste"), waveform_bad("Paste requires matching sample rate and channel count"));
}

TEST(WaveformEdits, insert_silence_durations) {
    const std::string duration = waveform_bad("Silence duration must be greater than zero and at most one hour");
    const std::string limit = waveform_bad("Silence duration exceeds the editor memory limit");
    // At 48000 Hz, 0.00001 seconds is 0.48 frames, which rounds to none and is refused with the
    // limit message, while 0.00002 seconds is 0.96 and becomes one frame. A full hour passes the
    // duration check but needs 172,800,000 frames, too many for the editor. A missing or
    // non-numeric length means one second. The arguments are built as values because JSON text
    // cannot express infinity.
    const std::pair<Json, std::string> cases[] = {
        {Json::object(), "48000"},
        {Json{{"seconds", 0}}, duration},
        {Json{{"seconds", -1}}, duration},
        {Json{{"seconds", 3600.5}}, duration},
        {Json{{"seconds", std::numeric_limits<double>::infinity()}}, duration},
        {Json{{"seconds", 3600}}, limit},
        {Json{{"seconds", 0.00001}}, limit},
        {Json{{"seconds", 0.00002}}, "1"},
        {Json{{"seconds", "2"}}, "48000"},
    };
    for (const auto& [args, expected] : cases) {
        Editor e;
        e.open(ramp(100));
        e.ok("waveform.select", parse(R"({"start": 40})"));
        if (expected.starts_with("bad")) {
            EXPECT_EQ(e.fails("waveform.silence", args), expected) << args.dump();
            continue;
        }
        const std::uint64_t n = std::stoull(expected);
        const Json done = e.ok("waveform.silence", args);
        EXPECT_EQ(done["frames"], 100 + n) << args.dump();
        EXPECT_EQ(done["selection"], Json({{"start", 40}, {"end", 40 + n}}));
        // Frame 40 + n - 1 is the last inserted one; the pattern has no zeros of its own, so a
        // zero here must be the silence.
        EXPECT_EQ(e.channel()[40 + n - 1], 0.0f);
        EXPECT_EQ(e.doc().undo.back().title, "Insert Silence");
    }
    Editor e;
    e.open(ramp(48000 * 2));
    e.ok("waveform.select", parse(R"({"start": 1000, "end": 60000})"));
    // Silence replaces a selection instead of being inserted next to it: 96000 - 59000 + 48000 =
    // 85000 frames.
    EXPECT_EQ(e.ok("waveform.silence")["frames"], 48000 * 2 - 59000 + 48000);
}

// ---- copy, cut, crop, fades, gain, normalise ---------------------------------------------

TEST(WaveformEdits, copy_cut_and_crop) {
    Editor e;
    e.open(ramp(96000));
    // Adds a second channel directly to the buffer, and the next line makes that the saved state,
    // so the commands start from a clean two-channel document.
    e.engine.waveform.documents[0].state.audio->channels.push_back(ramp(96000).channels[0]);
    e.doc().saved = e.doc().state;
    EXPECT_EQ(e.fails("waveform.cut"), waveform_bad("Select audio first"));
    e.ok("waveform.select", parse(R"({"start": 0, "end": 48000})"));
    EXPECT_EQ(e.ok("waveform.copy"), parse(R"({"frames": 48000})"));
    EXPECT_TRUE(e.doc().undo.empty());
    // Holding this pointer keeps the first clip alive, so its address cannot be reused and the
    // comparison below proves that copy made a new buffer.
    const SharedAudio first = e.engine.waveform.clipboard;
    e.ok("waveform.select", parse(R"({"start": 0, "end": 10})"));
    e.ok("waveform.copy");
    EXPECT_NE(e.engine.waveform.clipboard, first);
    EXPECT_EQ(e.engine.waveform.clipboard->frames(), 10u);

    e.ok("waveform.select", parse(R"({"start": 0, "end": 96000})"));
    // Cropping to the full length changes no sample, so no undo step is recorded.
    EXPECT_EQ(e.ok("waveform.crop")["undo"], 0);
    e.ok("waveform.select", parse(R"({"start": 10, "end": 20})"));
    const Json cropped = e.ok("waveform.crop");
    EXPECT_EQ(cropped["frames"], 10);
    // The kept frames are renumbered from 0, and the selection moves with them from 10–20 to 0–10.
    EXPECT_EQ(cropped["selection"], parse(R"({"start": 0, "end": 10})"));
    EXPECT_EQ(e.doc().undo.back().title, "Crop");
}

TEST(WaveformEdits, fades_over_two_frames_and_their_refusals) {
    for (const bool rising : {true, false}) {
        Editor e;
        audio_io::AudioBuffer audio = ramp(4);
        audio.channels[0] = {0.5f, 0.25f, 0.75f, 1.0f};
        e.open(std::move(audio));
        const std::string name = rising ? "waveform.fade_in" : "waveform.fade_out";
        // Over two frames the fade factors are exactly 0 and 1, so one selected sample becomes
        // zero, the other keeps its value, and the neighbours at 0 and 3 must not change.
        e.ok("waveform.select", parse(R"({"start": 1, "end": 3})"));
        e.ok(name);
        EXPECT_EQ(e.channel(), rising ? std::vector<float>({0.5f, 0.0f, 0.75f, 1.0f})
                                      : std::vector<float>({0.5f, 0.25f, 0.0f, 1.0f}));
        EXPECT_EQ(e.doc().undo.back().title, rising ? "Fade In" : "Fade Out");
        // The two-frame selection is still valid at this point, so it is the unexpected parameter
        // alone that causes the refusal.
        EXPECT_EQ(e.fails(name, parse(R"({"x": 1})")), waveform_bad("Fade takes no parameters; select at least two audio frames"));
        e.ok("waveform.select", parse(R"({"start": 1, "end": 2})"));
        EXPECT_EQ(e.fails(name), waveform_bad("Select at least two audio frames to fade"));
    }
    Editor e;
    e.open(ramp(100));
    // Written straight into the buffer, without a step in the history. Fading silence gives the
    // same silence, so the undo count stays at 0.
    e.doc().state.audio->channels[0].assign(100, 0.0f);
    e.ok("waveform.select", parse(R"({"start": 0, "end": 50})"));
    EXPECT_EQ(e.ok("waveform.fade_in")["undo"], 0);
    // Frame 20 lies inside the selected 0 to 50. The infinity has to be planted after opening,
    // since adding a document refuses nonfinite samples.
    e.doc().state.audio->channels[0][20] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(e.fails("waveform.fade_out"), waveform_bad("The selected audio contains a nonfinite sample"));
}

TEST(WaveformEdits, gain_arguments) {
    const std::string refused = waveform_bad("Enter a finite gain from -96 to 96 dB");
    // Both ends of the range are included, as integers or as floating point. Unlike the silence
    // length, a missing or non-numeric gain has no default and is refused.
    const std::pair<const char*, bool> cases[] = {
        {R"({"db": 96})", true},     {R"({"db": 96.0})", true},  {R"({"db": -96})", true},
        {R"({"db": 96.5})", false},  {R"({"db": "3"})", false}, {R"({})", false},
    };
    for (const auto& [args, accepted] : cases) {
        Editor e;
        e.open(ramp(100));
        if (!accepted) {
            EXPECT_EQ(e.fails("waveform.gain", parse(args)), refused) << args;
            continue;
        }
        e.ok("waveform.gain", parse(args));
        EXPECT_EQ(e.doc().undo.back().title, "Amplify");
        EXPECT_NE(e.channel()[99], ramp(100).channels[0][99]) << "the whole file is amplified";
    }
}

TEST(WaveformEdits, gain_over_a_selection_across_blocks) {
    // 40,000 frames span blocks of the one-pass amplify; the frames outside stay.
    Editor e;
    audio_io::AudioBuffer two = ramp(50'000, 2);
    e.open(two);
    e.ok("waveform.select", parse(R"({"start": 100, "end": 40100})"));
    e.ok("waveform.gain", parse(R"({"db": -6})"));
    std::vector<std::vector<float>> expected = two.channels;
    for (auto& channel : expected)
        for (std::size_t i = 100; i < 40'100; ++i) channel[i] *= base::db_gain(-6.0f);
    EXPECT_EQ(e.doc().state.audio->channels, expected);
    // The edited buffer must not carry spare capacity, because memory is charged by capacity and
    // undo steps keep their buffers.
    EXPECT_EQ(e.doc().state.audio->channels[1].capacity(), 50'000u);
    EXPECT_EQ(e.doc().undo.back().state.audio->channels, two.channels);

    // A sample that overflows in the last block refuses the whole edit.
    Editor loud;
    audio_io::AudioBuffer peak = ramp(50'000);
    // The last selected frame, as the end at 40100 is exclusive. 6 dB nearly doubles 3e38 to about
    // 6e38, past the float maximum of about 3.4e38. The overflow is only met once earlier blocks
    // have been processed, so none of that work may reach the document.
    peak.channels[0][40'099] = 3e38f;
    loud.open(peak);
    loud.ok("waveform.select", parse(R"({"start": 100, "end": 40100})"));
    EXPECT_EQ(loud.fails("waveform.gain", parse(R"({"db": 6})")), waveform_bad("The gain would exceed the audio sample range"));
}

TEST(WaveformEdits, normalise_is_linked_over_the_channels) {
    Editor e;
    audio_io::AudioBuffer audio = ramp(4, 2);
    audio.channels[0] = {0.1f, 0.5f, -0.2f, 0.3f};
    audio.channels[1] = {0.25f, -0.125f, 0.0f, 0.3f};
    e.open(std::move(audio));
    e.ok("waveform.select", parse(R"({"start": 0, "end": 3})"));
    e.ok("waveform.normalize", parse(R"({"target_db": 0})"));
    // The peak is taken over both channels within frames 0 to 3: 0.5 in the first, so both are
    // scaled by 2. The second channel therefore ends at 0.5 and not at 1, which keeps the balance
    // between them. Frame 3 lies outside the selection and stays at 0.3.
    EXPECT_EQ(e.channel(0), std::vector<float>({0.2f, 1.0f, -0.4f, 0.3f}));
    EXPECT_EQ(e.channel(1), std::vector<float>({0.5f, -0.25f, 0.0f, 0.3f}));
    EXPECT_EQ(e.doc().undo.back().title, "Normalize");
    // The lowest level acts as silence and gives exact zeros, where the plain decibel formula
    // would leave a peak of about 6e-8.
    e.ok("waveform.normalize", parse(R"({"target_db": -144})"));
    EXPECT_EQ(e.channel(0), std::vector<float>({0.0f, 0.0f, 0.0f, 0.3f}));
    // With no peak left there is nothing to scale, so the command succeeds without a third undo
    // step.
    EXPECT_EQ(e.ok("waveform.normalize", parse(R"({"target_db": -6})"))["undo"], 2) << "a silent range stays";
    EXPECT_EQ(e.fails("waveform.normalize", parse(R"({"target_db": 0.5})")),
              waveform_bad("Enter a finite peak level from -144 to 0 dBFS"));
}

}  // namespace
}  // namespace wavelark::engine
