#pragma once
// The shared readers of command arguments, the target resolvers and the
// availability checks.
//
// A key counts as present only when the arguments are a JSON object with at
// least one member and the key is one of them; for null, an array or an empty
// object every key is absent. The scalar readers and target_clips never fail:
// a wrong type gives the default or falls through to the next source of
// targets. The other readers fail with BadParams of the calling command.
//
// Handlers may be called with targets the check never saw (the dispatcher
// skips the check when a target key is present, whatever its value), so every
// id that comes from here is checked against the session where it is used.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/engine/error.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

class Engine;

// Positions read from arguments are clamped to ±2^40 samples; whatever a
// command makes of them must lie within the longest session
// (wavelark/model/types.hpp).
inline constexpr std::int64_t position_arg_limit = model::farthest_position;

// The member under `key`, or null when the key is absent by the rule above.
const Json* arg_member(const Json& args, std::string_view key);

// A finite JSON number (integers converted); else `fallback`.
double arg_f64_or(const Json& args, std::string_view key, double fallback);
// A signed integer as is, an unsigned one saturated to i64, a finite float
// rounded half away from zero and saturated; else `fallback`.
std::int64_t arg_i64_or(const Json& args, std::string_view key, std::int64_t fallback);
// A JSON true or false; no conversion from numbers or texts.
bool arg_bool_or(const Json& args, std::string_view key, bool fallback);
// A JSON string.
std::optional<std::string> arg_str(const Json& args, std::string_view key);

// The argument keys whose texts name a file or a folder, in every family
// (`paths` is a list of them). The system reads a name only up to a NUL, so
// "victim\u0000" would name the file "victim" after every check of the
// whole text (existence, extension) had passed.
inline constexpr std::array<std::string_view, 4> path_arg_keys = {"path", "paths", "dir", "media_dir"};
// The first of those keys whose text, or a text of whose list, holds U+0000.
std::optional<std::string_view> path_arg_with_nul(const Json& args);
// "`path` holds a NUL character (U+0000), which no file name can hold".
std::string nul_path_message(std::string_view key);

// Samples, {"seconds": n}, or a time string ("timecode:01:00:00:00" reads in
// the named format only; a bare text tries the main counter's format, then
// bars|beats, min:secs, timecode, feet+frames and samples). No position when
// the key is absent.
std::expected<std::optional<std::int64_t>, CommandError> position_arg(const Engine& engine, std::string_view command,
                                                                       const Json& args, std::string_view key);
// position_arg for a new timecode start: a timecode text gives that
// timecode's own sample count, not one relative to the current start.
std::expected<std::optional<std::int64_t>, CommandError> timecode_start_arg(const Engine& engine,
                                                                            std::string_view command,
                                                                            const Json& args, std::string_view key);

// "start", "end" and "length" (first error wins); without "start" the edit
// selection unchanged; otherwise ordered so that start <= end.
std::expected<model::Range, CommandError> range_arg(const Engine& engine, std::string_view command,
                                                    const Json& args);

// A track id that exists, or a name (exact first, then ignoring ASCII case).
std::expected<std::optional<std::uint64_t>, CommandError> track_arg(const Engine& engine, std::string_view command,
                                                                    const Json& args, std::string_view key);

// "tracks" (an array of ids or names, order and repeats kept), else "track",
// else the selected tracks in session order. May be empty.
std::expected<std::vector<std::uint64_t>, CommandError> target_tracks(const Engine& engine, std::string_view command,
                                                                      const Json& args);

// target_tracks, refusing an empty list.
std::expected<std::vector<std::uint64_t>, CommandError> required_tracks(const Engine& engine,
                                                                        std::string_view command, const Json& args);

// "clips" (its non-negative integers; ids not checked), else "clip", else the
// selected clips, else the clips under the edit selection on the selected
// tracks. Never fails.
std::vector<std::uint64_t> target_clips(const Engine& engine, const Json& args);
// The same against `session` (the interface's snapshot).
std::vector<std::uint64_t> target_clips(const model::Session& session, const Json& args);

// Availability checks named by catalogue rows.
std::optional<std::string_view> needs_tracks(const Engine& engine);
std::optional<std::string_view> needs_selection(const Engine& engine);
std::optional<std::string_view> needs_edit_selection(const Engine& engine);
std::optional<std::string_view> needs_clipboard(const Engine& engine);
std::optional<std::string_view> can_undo(const Engine& engine);
std::optional<std::string_view> can_redo(const Engine& engine);

// Display order of rulers (names compared byte by byte); names without a
// position sort after all others.
std::optional<std::size_t> ruler_index(std::string_view name);
std::optional<std::size_t> ruler_arg_index(std::string_view name);

}  // namespace wavelark::engine
