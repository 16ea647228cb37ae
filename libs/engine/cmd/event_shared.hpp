#pragma once
// What the event, marker and MIDI operation commands share: the range of a
// command in ticks, note values, tempo-map errors, the MIDI track argument,
// the memory location lookup, the input-quantize report and the stored
// performances. Private to the engine library.

#include <cstdint>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/error.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

class Engine;

struct SelectionTicks {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t start_tick = 0;
    std::int64_t end_tick = 0;
};

// The command's range (`range_arg`) and its ticks; refuses an empty range
// ("select a range on the timeline") and one shorter than a tick ("the
// selection is too short").
std::expected<SelectionTicks, CommandError> selection_ticks(const Engine& engine, const Json& args,
                                                            std::string_view command);

// A note-value text ("1/8", "1/4t", "bar"), or an integer tick count clamped
// to 1..61440; `fallback` for an absent value or an unknown text.
std::int64_t note_value_ticks(const Json* value, std::int64_t fallback);

// A tempo-map error as bad parameters of the command.
CommandError time_error_to_command_error(std::string_view command, const model::TimeError& error);

inline bool is_midi_kind(model::TrackKind kind) {
    return kind == model::TrackKind::Midi || kind == model::TrackKind::Instrument;
}

// The bpm in force at a tick: 120 without events, the first event's before it.
double tempo_in_force(const model::TempoMap& map, std::int64_t tick);

// `track` when it is a MIDI or instrument track, else the first such track
// among the selected ones.
std::expected<std::uint64_t, CommandError> midi_track_arg(const Engine& engine, std::string_view command,
                                                          const Json& args);

// The index of the location named by `number`, else `id`, else `name`.
std::expected<std::size_t, CommandError> find_memory_location(const model::Session& session, const Json& args,
                                                              std::string_view command);

// {"enabled", "grid_ticks", "strength", "swing"} of the input-quantize settings.
Json input_quantize_report(const model::Session& session);

// Flatten stores the targeted MIDI clips' notes as their performance;
// restore puts back the stored performance where it differs. {"clips": n}.
Json restore_or_flatten_performance(Engine& engine, const Json& args, bool flatten);

// event_notes.cpp: the note operations of the event table.
CommandResult event_quantize(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_transpose(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_change_velocity(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_change_duration(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_remove_duplicate_notes(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_all_notes_off(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_midi_note(Engine& engine, const Json& args, const CommandSpec& spec);

}  // namespace wavelark::engine
