// The transport commands. The engine does not own the audio device: each
// command queues requests that the interface's playback side carries out on
// its next frame, in order. The locating commands also move the playhead in
// the session (a new revision, never an undo step); the others touch nothing
// but the queue. A command reads all its arguments before it queues, so a
// failed one leaves the queue as it was.

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/report.hpp"

namespace wavelark::engine {

namespace {

// The locate of every command that moves the transport: the playhead goes to
// `position`, the selection collapses onto it unless it holds it, and a
// Locate request is queued. Answers {"at": position}; never fails.
Json locate_transport(Engine& engine, std::int64_t position) {
    model::EditState& edit = engine.session_mut().edit;
    edit.playhead = position;
    const model::Range held = edit.selection;
    if (!(held.start < held.end && held.start <= position && position < held.end)) edit.selection = {position, position};
    engine.queue_transport(TransportCode::Locate, position);
    return Json{{"at", position}};
}

// Rewind and fast forward move by at most a day.
constexpr double max_skip_seconds = 86400.0;

template <TransportCode code>
CommandResult queue_request(Engine& engine, const Json&, const CommandSpec&) {
    engine.queue_transport(code);
    return Json::object();
}

CommandResult transport_play(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto from = position_arg(engine, spec.name, args, "from");
    if (!from) return std::unexpected(std::move(from.error()));
    // Play right after a Locate starts at the located position (see
    // TransportRequest); the playhead stays where the user left it.
    if (*from) engine.queue_transport(TransportCode::Locate, std::max<std::int64_t>(**from, 0));
    engine.queue_transport(TransportCode::Play);
    return Json::object();
}

CommandResult transport_rtz(Engine& engine, const Json&, const CommandSpec&) { return locate_transport(engine, 0); }

CommandResult transport_go_to_end(Engine& engine, const Json&, const CommandSpec&) {
    return locate_transport(engine, engine.session()->content_end());
}

// Rewind and fast forward: from the playing position while playing, else from
// the edit selection's start (which every locate has moved to the playhead).
template <bool forward>
CommandResult transport_skip(Engine& engine, const Json& args, const CommandSpec&) {
    const double seconds = std::clamp(arg_f64_or(args, "seconds", 1.0), 0.0, max_skip_seconds);
    const model::Session& session = *engine.session();
    const std::int64_t distance = base::round_to_i64(seconds * static_cast<double>(session.sample_rate));
    const std::int64_t current = engine.playing ? engine.transport_position : session.edit.selection.start;
    if constexpr (forward) return locate_transport(engine, base::sat_add(current, distance));
    return locate_transport(engine, std::max<std::int64_t>(base::sat_sub(current, distance), 0));
}

CommandResult transport_locate(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto at = position_arg(engine, spec.name, args, "at");
    if (!at) return std::unexpected(std::move(at.error()));
    if (!*at) return bad_params_error(spec.name, "`at` required");
    return locate_transport(engine, std::max<std::int64_t>(**at, 0));
}

CommandResult transport_status(Engine& engine, const Json&, const CommandSpec&) {
    return model::transport_state_value({engine.playing, engine.recording, engine.transport_position});
}

constexpr CommandSpec transport_rows[] = {
    {.shortcut = "Space", .name = "transport.play", .title = "Play", .args = "{from?: position}",
     .handler = &transport_play, .journal = true},
    {.shortcut = "Space", .name = "transport.stop", .title = "Stop", .args = "{}",
     .handler = &queue_request<TransportCode::Stop>, .journal = true},
    {.shortcut = "Space", .name = "transport.toggle", .title = "Play/Stop", .args = "{}",
     .handler = &queue_request<TransportCode::PlayStopToggle>, .journal = true},
    {.shortcut = "Cmd+Space", .name = "transport.record", .title = "Record", .args = "{}",
     .handler = &queue_request<TransportCode::Record>, .journal = true},
    {.name = "transport.pause", .title = "Pause", .args = "{}", .handler = &queue_request<TransportCode::Pause>,
     .journal = true},
    {.shortcut = "Shift+Space", .name = "transport.half_speed", .title = "Half-Speed Playback", .args = "{}",
     .handler = &queue_request<TransportCode::HalfSpeed>, .journal = true},
    {.shortcut = "Alt+[", .name = "transport.play_selection", .title = "Play Edit", .menu = "Edit > Selection",
     .args = "{}", .handler = &queue_request<TransportCode::PlaySelection>, .journal = true},
    {.shortcut = "Home", .name = "transport.rtz", .title = "Return to Zero", .args = "{}", .handler = &transport_rtz,
     .journal = true},
    {.shortcut = "End", .name = "transport.go_to_end", .title = "Go to End", .args = "{}",
     .handler = &transport_go_to_end, .journal = true},
    {.name = "transport.rewind", .title = "Rewind", .args = "{seconds?: 1}", .handler = &transport_skip<false>,
     .journal = true},
    {.name = "transport.fast_forward", .title = "Fast Forward", .args = "{seconds?: 1}",
     .handler = &transport_skip<true>, .journal = true},
    {.name = "transport.locate", .title = "Locate", .args = "{at: position}", .handler = &transport_locate,
     .journal = true},
    {.name = "transport.status", .title = "Transport Status", .args = "{}", .handler = &transport_status,
     .journal = true},
};

}  // namespace

std::span<const CommandSpec> transport_commands() { return transport_rows; }

}  // namespace wavelark::engine
