/*
 * Supplies command handlers that each end in a chosen way: a plain success, a returned error, a
 * thrown std exception or a thrown int, before or after they have touched the session, the view or
 * the waveform state. The table binds each handler to a name and to the flags and check the
 * dispatcher goes by, so a test picks an outcome by running a command by name. Handlers change
 * state only through the Engine they are handed. Beside the table stand a log backend that records
 * what is written while it lives, and a small two-track session to run commands on.
 */
#pragma once
// Command rows that exist only in the tests, handed to the Engine as extra
// rows, so that the dispatcher can be driven through every outcome.

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/base/log.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine::test {

// Appends the argument "suffix" (default "x") to the session's comments.
inline CommandResult append_comment(Engine& engine, const Json& args, const CommandSpec&) {
    // When `arg_str` yields nothing the text grows by one "x", so two runs without arguments
    // append "xx" and a test can count the runs.
    engine.session_mut().comments += arg_str(args, "suffix").value_or("x");
    return Json{{"comments", engine.session()->comments}};
}

// Succeeds after asking for the mutable session without writing to it, so the session's content
// equals the one before the command.
inline CommandResult take_and_write_nothing(Engine& engine, const Json&, const CommandSpec&) {
    engine.session_mut();
    return Json::object();
}

// Writes two fields before it returns the error, so a partial rollback would show in either of
// them.
inline CommandResult change_then_fail(Engine& engine, const Json&, const CommandSpec&) {
    engine.session_mut().comments = "half done";
    engine.session_mut().name = "half done";
    return std::unexpected(CommandError::failed("went wrong"));
}

// Fails before any mutable access, the counterpart to `change_then_fail`: here there is nothing to
// put back.
inline CommandResult fail_untouched(Engine&, const Json&, const CommandSpec&) {
    return std::unexpected(CommandError::bad_params("test.fail_untouched", "`x` required"));
}

// Makes the same half-done write but leaves by a std exception instead of an error value.
inline CommandResult change_then_throw(Engine& engine, const Json&, const CommandSpec&) {
    engine.session_mut().comments = "half done";
    throw std::runtime_error("boom");
}

// Asks for the unsaved state of its half-done copy, then fails.
inline CommandResult check_then_throw(Engine& engine, const Json&, const CommandSpec&) {
    engine.session_mut().comments = "half done";
    // Throws only if the pending write is already seen as unsaved; otherwise it returns success,
    // which a test waiting for the failure notices.
    if (!engine.has_unsaved_changes()) return Json::object();
    throw std::runtime_error("late failure");
}

// An int is not a std::exception, so only a handler for int or a catch-all stops it.
inline CommandResult throw_plain_value(Engine&, const Json&, const CommandSpec&) { throw 42; }

// Its row is journaled but not marked undoable. Without `to` the playhead goes to 0.
inline CommandResult move_playhead(Engine& engine, const Json& args, const CommandSpec&) {
    engine.session_mut().edit.playhead = arg_i64_or(args, "to", 0);
    return Json::object();
}

// Hands back the arguments as they reached the handler and the row's own name. Several rows share
// it, so the name tells which one ran.
inline CommandResult echo(Engine&, const Json& args, const CommandSpec& spec) {
    return Json{{"args", args}, {"row", std::string(spec.name)}};
}

// Changes the view, not the session, and then fails; its row is marked view_only.
inline CommandResult zoom_then_fail(Engine& engine, const Json&, const CommandSpec&) {
    engine.view_mut().samples_per_px = 7.0;
    return std::unexpected(CommandError::failed("no"));
}

// Touches `scroll` where `zoom_then_fail` touches the zoom, and throws.
inline CommandResult zoom_then_throw(Engine& engine, const Json&, const CommandSpec&) {
    engine.view_mut().scroll = 99;
    throw std::runtime_error("zoom broke");
}

inline CommandResult zoom_ok(Engine& engine, const Json&, const CommandSpec&) {
    engine.view_mut().samples_per_px = 512.0;
    return Json::object();
}

// Both ids are written before `fail` and `throw` are read, so all three ways out leave a changed
// waveform state behind. `fail` wins when both are set.
inline CommandResult waveform_select(Engine& engine, const Json& args, const CommandSpec&) {
    engine.waveform.last_id = 77;
    engine.waveform.active_id = 5;
    if (arg_bool_or(args, "fail", false)) return std::unexpected(CommandError::failed("no"));
    if (arg_bool_or(args, "throw", false)) throw std::runtime_error("decoder blew up");
    return Json{{"ok", true}};
}

// Designated initializers must follow the member order of CommandSpec, so `.check` stands before
// `.handler`. Flags left out keep that type's defaults.
inline constexpr CommandSpec rows[] = {
    {.name = "test.append", .title = "Append", .args = "{suffix?}", .handler = &append_comment, .journal = true,
     .undoable = true},
    {.name = "test.take", .title = "Take", .args = "{}", .handler = &take_and_write_nothing, .journal = true,
     .undoable = true},
    {.name = "test.change_then_fail", .title = "Fail", .args = "{}", .handler = &change_then_fail, .journal = true,
     .undoable = true},
    {.name = "test.fail_untouched", .title = "Fail", .args = "{}", .handler = &fail_untouched, .journal = true,
     .undoable = true},
    {.name = "test.throw", .title = "Throw", .args = "{}", .handler = &change_then_throw, .journal = true,
     .undoable = true},
    {.name = "test.check_then_throw", .title = "Throw", .args = "{}", .handler = &check_then_throw,
     .journal = true, .undoable = true},
    {.name = "test.throw_value", .title = "Throw", .args = "{}", .handler = &throw_plain_value, .journal = true,
     .undoable = true},
    {.name = "test.playhead", .title = "Move Playhead", .args = "{to}", .handler = &move_playhead, .journal = true},
    {.name = "test.query", .title = "Query", .args = "{}", .handler = &echo},
    {.name = "test.selected", .title = "Needs Selection", .args = "{}", .check = &needs_selection,
     .handler = &echo, .journal = true},
    {.name = "test.zoom_fail", .title = "Zoom", .args = "{}", .handler = &zoom_then_fail, .view_only = true},
    {.name = "test.zoom_throw", .title = "Zoom", .args = "{}", .handler = &zoom_then_throw, .view_only = true},
    {.name = "test.zoom", .title = "Zoom", .args = "{}", .handler = &zoom_ok, .view_only = true},
    {.name = "waveform.test_select", .title = "Select", .args = "start, end (frames)", .handler = &waveform_select},
    {.name = "waveform.gated", .title = "Gain", .args = "db", .check = &needs_selection, .handler = &echo},
};

// Keeps every log record for the duration of a test.
class CapturingLog : public base::LogBackend {
public:
    // Owns copies of the texts, because the views passed to `write` need not outlive the call.
    struct Record {
        base::LogLevel level;
        std::string target;
        std::string message;
    };
    // Installs itself as the global backend. The destructor sets null rather than the previous
    // backend, so two of these should not be nested.
    CapturingLog() { base::set_log_backend(this, base::LogLevel::Trace); }
    ~CapturingLog() override { base::set_log_backend(nullptr, base::LogLevel::Error); }
    bool enabled(base::LogLevel, std::string_view) const override { return true; }
    void write(base::LogLevel level, std::string_view target, std::string_view message) override {
        records.push_back({level, std::string(target), std::string(message)});
    }
    std::vector<Record> records;
};

// Bass holds two clips that butt, 0..1000 and 1000..2000; Drums holds one at 500..2500, which
// overlaps both in time.
inline model::Session small_session() {
    model::Session s = new_session("Test", 48000);
    const auto a = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Bass");
    const auto b = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "Drums");
    for (auto [track, start, length] : {std::tuple{a, 0, 1000}, std::tuple{a, 1000, 1000}, std::tuple{b, 500, 2000}}) {
        const auto id = s.alloc_id();
        s.track_by_id(track)->active()->clips.push_back(
            model::Clip::make(id, "c", start, length, model::AudioContent{0, 0}));
    }
    return s;
}

}  // namespace wavelark::engine::test
