// Positions at and beyond the longest session: what a command accepts comes
// back from a save and an open as it was made, with the same bounce and
// nothing repaired; what the load would move is refused and changes nothing.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media_fixtures.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/document.hpp"
#include "wavelark/model/read.hpp"

namespace wavelark::engine {
namespace {

using test::TempFolder;

constexpr std::int64_t far = position_arg_limit;       // 2^40, the farthest a command names
constexpr std::int64_t edge = model::longest_session;  // 2^41, the longest session
constexpr std::int64_t tone_frames = 4800;
// Beyond anything: a reader gives the farthest position for it.
constexpr double huge = 4611686018427387904.0;  // 2^62

// What lies at the bound before the command runs.
enum Far : unsigned {
    none = 0,
    clip_at_edge = 1,     // "Edge" on track "Edge", ending at the bound
    point_at_edge = 2,    // a pan point of "Vox" at the bound
    marker_at_edge = 4,   // "End" at the bound
    long_clip = 8,        // "Long" on track "Edge", from 0 to the bound
    tick_clip = 16,       // "Edge" on a MIDI track "Edge" that keeps ticks
};

audio_io::AudioBuffer tone() {
    audio_io::AudioBuffer b;
    b.sample_rate = 48000;
    b.channels.assign(1, std::vector<float>(tone_frames));
    for (std::int64_t i = 0; i < tone_frames; ++i)
        b.channels[0][static_cast<std::size_t>(i)] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    return b;
}

// Vox (audio, a clip of the tone at 0), Keys (MIDI, a clip of one bar) and a
// marker, with what `items` puts at the bound.
model::Session far_session(unsigned items) {
    model::Session s = model::new_session("Far", 48000);
    const std::uint64_t vox = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
    const std::uint64_t source = add_audio_source(s, "tone", tone(), std::nullopt, model::FileFormat::Wav);
    s.track_mut(vox)->active()->clips.push_back(
        model::Clip::make(s.alloc_id(), "Vox", 0, tone_frames, model::AudioContent{source, 0}));
    const std::uint64_t keys = s.add_track(model::TrackKind::Midi, model::ChannelFormat::stereo(), "Keys");
    s.track_mut(keys)->active()->clips.push_back(model::Clip::make(s.alloc_id(), "Keys", 0, 96000, model::MidiContent{}));
    s.add_marker("Verse", model::MarkerKind::Marker, 48000, 48000);
    if (items & point_at_edge) s.track_mut(vox)->automation_lane_mut(model::AutoParam::pan(0)).points = {{edge, 0.0f}};
    if (items & marker_at_edge) s.add_marker("End", model::MarkerKind::Marker, edge, edge);
    if (items & (clip_at_edge | long_clip | tick_clip)) {
        const bool ticks = items & tick_clip;
        const std::uint64_t t = s.add_track(ticks ? model::TrackKind::Midi : model::TrackKind::Audio,
                                            ticks ? model::ChannelFormat::stereo() : model::ChannelFormat::mono(),
                                            "Edge");
        s.track_mut(t)->ticks_timebase = ticks;
        model::Playlist& p = *s.track_mut(t)->active();
        if (items & long_clip) p.clips.push_back(model::Clip::make(s.alloc_id(), "Long", 0, edge, model::AudioContent{source, 0}));
        if (items & clip_at_edge)
            p.clips.push_back(model::Clip::make(s.alloc_id(), "Edge", edge - tone_frames, tone_frames,
                                                model::AudioContent{source, 0}));
        if (items & tick_clip)
            p.clips.push_back(model::Clip::make(s.alloc_id(), "Edge", edge - 96000, 96000, model::MidiContent{}));
    }
    return s;
}

std::uint64_t clip_named(const Engine& e, std::string_view name) {
    for (const model::Track& t : e.session()->tracks)
        for (const model::Clip& c : t.active()->clips)
            if (c.name == name) return c.id;
    ADD_FAILURE() << "no clip " << name;
    return 0;
}

// The main mix around zero, at the farthest position and at the bound.
std::vector<std::vector<float>> bounces(const model::Session& s) {
    std::vector<std::vector<float>> out;
    for (const std::int64_t at : {std::int64_t{0}, far, edge - tone_frames})
        for (std::vector<float>& channel : bounce_render(s, at, at + tone_frames, false, std::nullopt).channels)
            out.push_back(std::move(channel));
    return out;
}

enum class Outcome { kept, refused };

struct Row {
    const char* label;
    unsigned items;
    const char* command;
    // Built once the engine is, for the ids of its clips.
    std::function<Json(const Engine&)> args;
    Outcome outcome;
    // For a refusal: the reason after "bad parameters for `{command}`: ".
    const char* reason = "";
    std::function<void(Engine&)> setup = {};
    // What the opened session must also hold.
    std::function<void(const model::Session&)> holds = {};
};

Json clips_of(const Engine& e, std::string_view name, Json rest) {
    rest["clips"] = {clip_named(e, name)};
    return rest;
}

TEST(LongestSession, CommandsKeepWhatTheLoadKeepsAndRefuseTheRest) {
    const Row rows[] = {
        // At the bound: kept through a save and an open.
        {"a clip moved to the farthest position", none, "edit.move_clips",
         [](const Engine& e) { return clips_of(e, "Vox", {{"to", far}}); }, Outcome::kept},
        {"`to` 1e308 reads as the farthest position", none, "edit.move_clips",
         [](const Engine& e) { return clips_of(e, "Vox", {{"to", 1e308}}); }, Outcome::kept},
        {"`by` 2^62 reads as the farthest position", none, "edit.move_clips",
         [](const Engine& e) { return clips_of(e, "Vox", {{"by", huge}}); }, Outcome::kept},
        {"a MIDI clip of length 2^62 at the farthest position ends at the bound", none, "midi.new_clip",
         [](const Engine&) { return Json{{"track", "Keys"}, {"start", far}, {"length", huge}}; }, Outcome::kept},
        {"a marker at 2^39", none, "markers.add", [](const Engine&) { return Json{{"at", far / 2}}; }, Outcome::kept},
        {"a marker at 2^62 reads as the farthest position", none, "markers.add",
         [](const Engine&) { return Json{{"name", "Far"}, {"at", huge}}; }, Outcome::kept},
        {"insert time of 2^40 moves the clips and the marker by it", none, "event.insert_time",
         [](const Engine&) { return Json{{"start", 0}, {"length", far}}; }, Outcome::kept},
        // The bounce made before the save is hard left, and so is the one after.
        {"a pan point at 2^62 reads as the farthest position", none, "automation.set_point",
         [](const Engine&) { return Json{{"track", "Vox"}, {"param", "pan"}, {"at", huge}, {"value", -1.0}}; },
         Outcome::kept, "", {},
         [](const model::Session& s) {
             const RenderedAudio mix = bounce_render(s, 0, tone_frames, false, std::nullopt);
             ASSERT_EQ(mix.channels.size(), 2u);
             EXPECT_GT(rendered_peak_db({mix.channels[0]}), -20.0f);
             EXPECT_EQ(rendered_peak_db({mix.channels[1]}), model::volume_min_db);
         }},
        {"a clip ending at the bound moved back", clip_at_edge, "edit.move_clips",
         [](const Engine& e) { return clips_of(e, "Edge", {{"by", -1}}); }, Outcome::kept},
        // Beyond the bound: refused, nothing changed.
        {"a move by that lands beyond", clip_at_edge, "edit.move_clips",
         [](const Engine& e) { return clips_of(e, "Edge", {{"by", 1}}); }, Outcome::refused,
         "clip \u201cEdge\u201d on \u201cEdge\u201d would lie at samples 2199023250753 to 2199023255553, beyond 530 "
         "days"},
        {"a move to the farthest position of a clip longer than it", long_clip, "edit.move_clips",
         [](const Engine& e) { return clips_of(e, "Long", {{"to", far}}); }, Outcome::refused,
         "clip \u201cLong\u201d on \u201cEdge\u201d would lie at samples 1099511627776 to 3298534883328, beyond 530 "
         "days"},
        {"insert time that pushes a later clip beyond", clip_at_edge, "event.insert_time",
         [](const Engine&) { return Json{{"start", 0}, {"length", 1}}; }, Outcome::refused,
         "clip \u201cEdge\u201d on \u201cEdge\u201d would lie at samples 2199023250753 to 2199023255553, beyond 530 "
         "days"},
        {"insert time that pushes an automation point beyond", point_at_edge, "event.insert_time",
         [](const Engine&) { return Json{{"start", far}, {"length", 1}}; }, Outcome::refused,
         "an automation point of \u201cVox\u201d would lie at sample 2199023255553, beyond 530 days"},
        {"insert time that pushes a marker beyond", marker_at_edge, "event.insert_time",
         [](const Engine&) { return Json{{"start", far}, {"length", far}}; }, Outcome::refused,
         "memory location \u201cEnd\u201d would lie at samples 3298534883328 to 3298534883328, beyond 530 days"},
        {"a paste at the farthest position of a clip as long as the session", none, "edit.paste",
         [](const Engine&) { return Json{{"tracks", {"Vox"}}, {"at", far}}; }, Outcome::refused,
         "clip \u201cCopied\u201d on \u201cVox\u201d would lie at samples 1099511627776 to 3298534883328, beyond 530 "
         "days",
         [](Engine& e) {
             Clipboard board;
             const model::Clip& vox = *e.session()->find_clip(clip_named(e, "Vox"))->clip;
             board.clips = {{model::Clip::make(0, "Copied", 0, edge, vox.content)}};
             board.automation = {{}};
             board.length = edge;
             e.set_clipboard(std::move(board));
         }},
        {"a marker pasted beyond", none, "edit.paste_merge_markers", [](const Engine&) { return Json{{"at", far}}; },
         Outcome::refused,
         "memory location \u201cCopied\u201d would lie at samples 3298534883328 to 3298534883328, beyond 530 days",
         [](Engine& e) {
             Clipboard board;
             model::MemoryLocation m;
             m.name = "Copied";
             m.start = m.end = edge;
             board.markers = {m};
             e.set_clipboard(std::move(board));
         }},
        {"a loop whose copies pass the bound", clip_at_edge, "clip.loop",
         [](const Engine& e) { return clips_of(e, "Edge", {{"count", 3}}); }, Outcome::refused,
         "clip \u201cEdge\u201d on \u201cEdge\u201d would lie at samples 2199023255552 to 2199023260352, beyond 530 "
         "days"},
        // Varispeed: the clip keeps its length and plays its audio slower.
        {"a stretch of a clip as long as the session", long_clip, "clip.elastic_properties",
         [](const Engine& e) { return clips_of(e, "Long", {{"ratio", 2.0}}); }, Outcome::kept},
        {"a later song start that moves a clip kept in ticks beyond", tick_clip, "event.move_song_start",
         [](const Engine&) { return Json{{"to", far}}; }, Outcome::refused,
         "clip \u201cEdge\u201d on \u201cEdge\u201d would lie at samples 3298534787328 to 3298534883328, beyond 530 "
         "days"},
        // Half the tempo: a clip kept in ticks lies twice as far.
        {"a slower tempo with a clip kept in ticks at the bound", tick_clip, "event.tempo_scale",
         [](const Engine&) { return Json{{"factor", 0.5}}; }, Outcome::refused,
         "clip \u201cEdge\u201d on \u201cEdge\u201d would lie at samples 4398046319104 to 4398046511104, beyond 530 "
         "days"},
        {"a faster tempo with a clip kept in ticks at the bound", tick_clip, "event.tempo_scale",
         [](const Engine&) { return Json{{"factor", 2.0}}; }, Outcome::kept},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Engine e(far_session(row.items));
        if (row.setup) row.setup(e);
        const model::Session before = *e.session();
        const std::size_t undo = e.undo_stack().size(), history = e.history.size();
        const CommandResult r = e.run_command(row.command, row.args(e));
        if (row.outcome == Outcome::kept) {
            EXPECT_TRUE(r) << r.error().message();
        } else {
            EXPECT_EQ(r ? std::string("ok") : r.error().message(),
                      "bad parameters for `" + std::string(row.command) + "`: " + std::string(row.reason));
        }
        if (!r) {
            EXPECT_TRUE(*e.session() == before);
            EXPECT_EQ(e.undo_stack().size(), undo);
            EXPECT_EQ(e.history.size(), history);
            continue;
        }
        // Kept: the document written holds nothing the load moves, and the
        // session opened from it is the one saved, bounce and all.
        TempFolder dir;
        ASSERT_TRUE(save_to(e, dir / "Far.wlark")) << row.label;
        std::vector<std::string> load_notes = {"x"};
        auto text = base::read_file_text(dir / "Far.wlark");
        ASSERT_TRUE(text);
        ASSERT_TRUE(model::load_session(std::string_view(*text), &load_notes));
        EXPECT_TRUE(load_notes.empty()) << load_notes.front();
        Engine reader(model::new_session("Other", 44100));
        OpenNotes notes;
        ASSERT_TRUE(open_session_file(reader, dir / "Far.wlark", &notes));
        EXPECT_TRUE(notes.repaired.empty());
        EXPECT_TRUE(*reader.session() == *e.session());
        EXPECT_EQ(bounces(*reader.session()), bounces(*e.session()));
        if (row.holds) row.holds(*reader.session());
    }
}

// A refusal leaves the whole history as it was: an undo after it takes back
// the step before it, and the redo stack it found stays.
TEST(LongestSession, RefusalKeepsUndoAndRedo) {
    Engine e(far_session(clip_at_edge));
    const std::uint64_t edge_clip = clip_named(e, "Edge");
    ASSERT_TRUE(e.run_command("edit.move_clips", {{"clips", {edge_clip}}, {"by", -10}}));
    ASSERT_TRUE(e.run_command("edit.move_clips", {{"clips", {edge_clip}}, {"by", -10}}));
    ASSERT_TRUE(e.run_command("edit.undo", Json::object()));
    const model::Session before = *e.session();
    ASSERT_FALSE(e.run_command("edit.move_clips", {{"clips", {edge_clip}}, {"by", 11}}));
    EXPECT_TRUE(*e.session() == before);
    ASSERT_EQ(e.undo_stack().size(), 1u);
    ASSERT_EQ(e.redo_stack().size(), 1u);
    ASSERT_TRUE(e.run_command("edit.redo", Json::object()));
    EXPECT_EQ(e.session()->find_clip(edge_clip)->clip->start, edge - tone_frames - 20);
    ASSERT_TRUE(e.run_command("edit.undo", Json::object()));
    ASSERT_TRUE(e.run_command("edit.undo", Json::object()));
    EXPECT_EQ(e.session()->find_clip(edge_clip)->clip->start, edge - tone_frames);
}

// A document keeps every position up to the bound as it was, at every
// session rate (30 days at 768 kHz among them), and the load says nothing.
TEST(LongestSession, LoadKeepsEverythingWithinTheBound) {
    for (const std::uint32_t rate : {8000u, 48000u, 768000u}) {
        SCOPED_TRACE(rate);
        model::Session s = far_session(clip_at_edge | point_at_edge | marker_at_edge);
        s.sample_rate = rate;
        // What earlier versions kept at this rate stays where it was.
        s.add_marker("Thirty days", model::MarkerKind::Marker, std::int64_t{rate} * 30 * 86400,
                     std::int64_t{rate} * 30 * 86400);
        const std::string text = *s.to_json_pretty();
        std::vector<std::string> notes = {"x"};
        auto loaded = model::load_session(std::string_view(text), &notes);
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(notes.empty()) << notes.front();
        EXPECT_EQ(*loaded->to_json_pretty(), text);
    }
}

}  // namespace
}  // namespace wavelark::engine
