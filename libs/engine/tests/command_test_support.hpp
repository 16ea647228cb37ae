#pragma once
// Running commands in the engine tests: a success must leave an undo step
// that restores the session exactly, a failure must change nothing.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine::test {

inline Json parse(std::string_view text) { return Json::parse(text); }

// The text of a command's bad-parameters failure, spelled out.
inline std::string bad_params_text(std::string_view command, std::string_view message) {
    return "bad parameters for `" + std::string(command) + "`: " + std::string(message);
}
inline std::string waveform_bad(std::string_view message) { return bad_params_text("waveform", message); }

// An engine on a new session named "View".
inline Engine fresh_view() { return Engine(model::new_session("View", 48000)); }

// The id of the track at index `i`.
inline std::uint64_t track_id_at(const Engine& e, std::size_t i) { return e.session()->tracks[i].id; }

// The track with this id, which must exist.
inline const model::Track& track(const Engine& e, std::uint64_t id) { return *e.session()->track_by_id(id); }

// The clips of the active playlist of the track at index `i`.
inline const std::vector<model::Clip>& clips(const Engine& e, std::size_t i = 0) {
    return e.session()->tracks[i].active()->clips.value();
}

inline model::Note note(std::uint8_t pitch, std::int64_t start, std::int64_t length = 120,
                        std::uint8_t velocity = 100) {
    model::Note n;
    n.pitch = pitch;
    n.start = start;
    n.length = length;
    n.velocity = velocity;
    return n;
}

using Tempos = std::vector<std::pair<std::int64_t, double>>;

// (tick, bpm) of the current session's tempo events.
inline Tempos tempos(const Engine& e) {
    Tempos out;
    for (const auto& t : e.session()->tempo.tempos) out.emplace_back(t.tick, t.bpm);
    return out;
}

// A command that must succeed; answers its result.
inline Json ok(Engine& e, std::string_view name, const Json& args = Json::object()) {
    auto r = e.run_command(name, args);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().message());
    return r ? *r : Json();
}

// The error message of a command that must fail: every check comes before
// the session is taken for change, so neither it nor its revision moves.
inline std::string fails(Engine& e, std::string_view name, const Json& args) {
    const model::Session before = *e.session();
    const std::uint64_t revision = e.revision();
    auto r = e.run_command(name, args);
    EXPECT_FALSE(r) << name << " succeeded";
    EXPECT_TRUE(*e.session() == before) << name;
    EXPECT_EQ(e.revision(), revision) << name;
    return r ? std::string() : r.error().message();
}

// A command that must succeed and change the session, with no undo step.
inline Json journal_ok(Engine& e, std::string_view name, const Json& args = Json::object()) {
    const std::uint64_t revision = e.revision();
    const std::size_t steps = e.undo_stack().size();
    const Json result = ok(e, name, args);
    EXPECT_GT(e.revision(), revision) << name;
    EXPECT_EQ(e.undo_stack().size(), steps) << name;
    return result;
}

// Runs the command, then checks that undo restores the session before it
// exactly and redo the session after it.
inline Json ok_undoable(Engine& e, std::string_view name, const Json& args) {
    const model::Session before = *e.session();
    const Json result = ok(e, name, args);
    const model::Session after = *e.session();
    EXPECT_FALSE(after == before) << name << " changed nothing";
    ok(e, "edit.undo");
    EXPECT_TRUE(*e.session() == before) << name;
    ok(e, "edit.redo");
    EXPECT_TRUE(*e.session() == after) << name;
    return result;
}

// Runs a command that must succeed. With `undoable` the call must push one
// undo step; undo gives back the session before it, redo the one after it.
inline Json run_ok(Engine& e, std::string_view name, const Json& args, bool undoable = true) {
    const model::Session before = *e.session();
    const std::size_t steps = e.undo_stack().size();
    CommandResult r = e.run_command(name, args);
    EXPECT_TRUE(r.has_value()) << name << ": " << (r ? "" : r.error().message());
    if (!r) return Json();
    if (undoable) {
        EXPECT_EQ(e.undo_stack().size(), steps + 1) << name << ": undo step";
        if (e.undo_stack().size() == steps + 1) {
            const model::Session after = *e.session();
            EXPECT_TRUE(e.run_command("edit.undo", Json::object()).has_value());
            EXPECT_TRUE(*e.session() == before) << name << ": undo";
            EXPECT_TRUE(e.run_command("edit.redo", Json::object()).has_value());
            EXPECT_TRUE(*e.session() == after) << name << ": redo";
        }
    } else {
        EXPECT_EQ(e.undo_stack().size(), steps) << name << ": no undo step";
    }
    return *r;
}

// Runs a command that must fail; answers its message.
inline std::string run_err(Engine& e, std::string_view name, const Json& args) {
    const model::Session before = *e.session();
    const std::size_t steps = e.undo_stack().size();
    CommandResult r = e.run_command(name, args);
    EXPECT_FALSE(r.has_value()) << name;
    EXPECT_TRUE(*e.session() == before) << name;
    EXPECT_EQ(e.undo_stack().size(), steps) << name;
    return r ? std::string() : r.error().message();
}

// What one successful call left behind: whether the revision moved, and the
// undo steps and history entries it added.
struct CallTrace {
    bool revision = false;
    std::size_t undo_steps = 0;
    std::size_t history = 0;
    friend bool operator==(const CallTrace&, const CallTrace&) = default;
};

inline CallTrace trace_call(Engine& e, std::string_view name, const Json& args) {
    const std::uint64_t revision = e.revision();
    const std::size_t steps = e.undo_stack().size();
    const std::size_t history = e.history.size();
    ok(e, name, args);
    return {e.revision() != revision, e.undo_stack().size() - steps, e.history.size() - history};
}

// Clips given as (start, length) on an audio track.
using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// (start, length) of each clip of the active playlist of the track at index `i`.
inline Spans spans(const Engine& e, std::size_t i) {
    Spans out;
    for (const model::Clip& c : clips(e, i)) out.emplace_back(c.start, c.length);
    return out;
}

// The one mono 48 kHz source that the clips of `session_with` play.
inline constexpr std::uint64_t clip_source_id = 1000;

struct SessionLayout {
    std::int64_t source_frames = 48000;
    // Clips numbered 1, 2, … in order and sorted on their tracks, tracks
    // named "Audio 1", "Audio 2", … with ids from 100 on; otherwise every id
    // comes from the session counter, in order.
    bool numbered = false;
};

// One mono audio track per list of clips, each clip playing the source from
// offset 0.
inline model::Session session_with(const std::vector<Spans>& tracks, SessionLayout layout = {}) {
    model::Session s;
    if (layout.numbered) s.next_id = 100;
    std::uint64_t clip_id = 1;
    model::Source src;
    src.id = clip_source_id;
    src.frames = layout.source_frames;
    src.channels = 1;
    src.sample_rate = 48000;
    s.sources.push_back(src);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto id = layout.numbered ? s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(),
                                                      "Audio " + std::to_string(i + 1))
                                        : s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono());
        model::Playlist& playlist = *s.track_mut(id)->active();
        for (const auto& [start, len] : tracks[i]) {
            const std::uint64_t clip = layout.numbered ? clip_id++ : s.alloc_id();
            playlist.clips.push_back(model::Clip::make(clip, "c", start, len, model::AudioContent{clip_source_id, 0}));
        }
        if (layout.numbered) playlist.sort_clips();
    }
    return s;
}

}  // namespace wavelark::engine::test
