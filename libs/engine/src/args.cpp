/*
 * Turns a command's JSON arguments into numbers, positions, ranges, track ids and clip ids, and
 * tells whether the session is in a state a command needs. Top-level keys are looked up through
 * arg_member; the plain readers then answer with a fallback or nothing, while the position and
 * track readers keep an absent key (an empty optional) apart from a malformed one (an error worded
 * for the command). Positions of all forms pass through read_position, which range_arg builds on.
 * The target readers go from explicit arguments to the current selection. The session is only read
 * here, never changed.
 */
#include "wavelark/engine/args.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/time_format.hpp"

namespace wavelark::engine {

namespace {

using base::i64_max;
using base::i64_min;

// An unsigned JSON integer beyond i64 saturates.
std::int64_t u64_to_i64(std::uint64_t v) {
    // Compared as unsigned before the cast: 2^63 cast directly would come out as the most negative
    // position instead of the largest.
    return v > static_cast<std::uint64_t>(i64_max) ? i64_max : static_cast<std::int64_t>(v);
}

// The number rule of position_arg: integers as they are, floats rounded half
// away from zero, NaN 0, saturating at the i64 limits.
std::int64_t number_to_position(const Json& v) {
    // Unsigned is tested first because is_number_integer is true for unsigned values as well, and
    // reading a huge one as signed would wrap.
    if (v.is_number_unsigned()) return u64_to_i64(v.get<std::uint64_t>());
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return base::round_to_i64(v.get<double>());
}

// The limit is symmetric, so positions before zero survive down to -position_arg_limit.
std::int64_t clamp_position(std::int64_t v) { return std::clamp(v, -position_arg_limit, position_arg_limit); }

// A non-negative JSON integer (signed or unsigned), as an id.
std::optional<std::uint64_t> id_of(const Json& v) {
    // A float is no id even when whole: 3 is accepted, 3.0 and -3 are not.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i >= 0) return static_cast<std::uint64_t>(i);
    }
    return std::nullopt;
}

// Reads a time text either in the one format its prefix names or in the first format that accepts
// it. The start offset comes from the caller, since position_arg and timecode_start_arg need
// different ones.
std::optional<std::int64_t> parse_time_text(const model::Session& s, std::string_view text,
                                            std::int64_t timecode_start) {
    auto read = [&](model::TimeFormat format, std::string_view t) -> std::optional<std::int64_t> {
        auto pos = model::parse_position(t, format, s.sample_rate, s.tempo, s.frame_rate, timecode_start);
        if (pos) return *pos;
        return std::nullopt;
    };
    // Only the first colon can end a prefix. Once the prefix names a format the result is final,
    // even a failed one; otherwise the whole text, colon included, goes on to the formats below.
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        if (auto format = model::parse_time_format(text.substr(0, colon))) return read(*format, text.substr(colon + 1));
    }
    // The main counter's format comes first, so a text that several formats accept is read the way
    // the session's counter is set. That format may then be tried a second time, which changes
    // nothing.
    const std::array<model::TimeFormat, 6> order = {s.edit.main_counter,      model::TimeFormat::BarsBeats,
                                                    model::TimeFormat::MinSecs,   model::TimeFormat::Timecode,
                                                    model::TimeFormat::FeetFrames, model::TimeFormat::Samples};
    for (model::TimeFormat format : order)
        if (auto pos = read(format, text)) return pos;
    return std::nullopt;
}

}  // namespace

// The pointer refers into `args` and is good only while `args` lives unchanged. A key holding JSON
// null is present, so it yields a pointer and not nullptr.
const Json* arg_member(const Json& args, std::string_view key) {
    if (!args.is_object() || args.empty()) return nullptr;
    const auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

double arg_f64_or(const Json& args, std::string_view key, double fallback) {
    const Json* v = arg_member(args, key);
    if (!v || !v->is_number()) return fallback;
    const double d = v->get<double>();
    return std::isfinite(d) ? d : fallback;
}

// Follows number_to_position except that NaN and infinities give the fallback, and the result is
// not limited to position_arg_limit.
std::int64_t arg_i64_or(const Json& args, std::string_view key, std::int64_t fallback) {
    const Json* v = arg_member(args, key);
    if (!v) return fallback;
    if (v->is_number_unsigned()) return u64_to_i64(v->get<std::uint64_t>());
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        return std::isfinite(d) ? base::round_to_i64(d) : fallback;
    }
    return fallback;
}

// Strict about the type: 1 or "true" gives the fallback, not true.
bool arg_bool_or(const Json& args, std::string_view key, bool fallback) {
    const Json* v = arg_member(args, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// An empty string counts as present and is returned as such.
std::optional<std::string> arg_str(const Json& args, std::string_view key) {
    const Json* v = arg_member(args, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// Returns the offending key, not its value, for nul_path_message to name. A path handed on as a C
// string would end at the NUL and so name a different file.
std::optional<std::string_view> path_arg_with_nul(const Json& args) {
    const auto holds_nul = [](const Json& v) {
        return v.is_string() && v.get_ref<const std::string&>().find('\0') != std::string::npos;
    };
    for (std::string_view key : path_arg_keys) {
        const Json* v = arg_member(args, key);
        if (!v) continue;
        if (holds_nul(*v)) return key;
        // Lists of paths are searched one level deep; strings inside nested arrays or objects are
        // not looked at.
        if (v->is_array())
            for (const Json& item : *v)
                if (holds_nul(item)) return key;
    }
    return std::nullopt;
}

std::string nul_path_message(std::string_view key) {
    return fmt::format("`{}` holds a NUL character (U+0000), which no file name can hold", key);
}

namespace {

// position_arg with timecode texts read against `timecode_start`.
std::expected<std::optional<std::int64_t>, CommandError> read_position(const model::Session& s,
                                                                        std::string_view command, const Json& args,
                                                                        std::string_view key,
                                                                        std::int64_t timecode_start) {
    const Json* v = arg_member(args, key);
    // Absence is a success holding an empty optional; each caller decides what a missing position
    // means.
    if (!v) return std::optional<std::int64_t>{};
    std::int64_t pos = 0;
    if (v->is_number()) {
        pos = number_to_position(*v);
    } else if (v->is_object() && v->contains("seconds") && (*v)["seconds"].is_number()) {
        // {"seconds": 1.5} at a rate of 48000 gives 72000. The contains test has to come first,
        // because operator[] on a const object must not be given a missing key.
        pos = base::round_to_i64((*v)["seconds"].get<double>() * static_cast<double>(s.sample_rate));
    } else if (v->is_string()) {
        const auto& text = v->get_ref<const std::string&>();
        auto parsed = parse_time_text(s, text, timecode_start);
        if (!parsed) return bad_params_error(command, fmt::format("cannot parse position `{}`", text));
        pos = *parsed;
    } else {
        return bad_params_error(command, fmt::format("`{}` must be samples, {{seconds}}, or a time string", key));
    }
    // Numbers, seconds and texts all meet here, so no form gets past the position limit.
    return std::optional<std::int64_t>{clamp_position(pos)};
}

}  // namespace

std::expected<std::optional<std::int64_t>, CommandError> position_arg(const Engine& engine, std::string_view command,
                                                                       const Json& args, std::string_view key) {
    const model::Session& s = *engine.session();
    return read_position(s, command, args, key, s.timecode_start);
}

std::expected<std::optional<std::int64_t>, CommandError> timecode_start_arg(const Engine& engine,
                                                                            std::string_view command,
                                                                            const Json& args, std::string_view key) {
    // Offset 0 instead of the session's timecode_start, so that a timecode text is not measured
    // from the start currently set.
    return read_position(*engine.session(), command, args, key, 0);
}

// All three positions are read before any is used, so a malformed `end` or `length` fails the
// command even when `start` is absent.
std::expected<model::Range, CommandError> range_arg(const Engine& engine, std::string_view command,
                                                    const Json& args) {
    auto start = position_arg(engine, command, args, "start");
    if (!start) return std::unexpected(std::move(start.error()));
    auto end = position_arg(engine, command, args, "end");
    if (!end) return std::unexpected(std::move(end.error()));
    auto length = position_arg(engine, command, args, "length");
    if (!length) return std::unexpected(std::move(length.error()));

    // Without `start` the edit selection is the answer, and a valid `end` or `length` is ignored.
    if (!*start) return engine.session()->edit.selection;
    const std::int64_t a = **start;
    // `end` wins over `length`; with neither the range is empty at `start`.
    std::int64_t b = a;
    if (*end)
        b = **end;
    else if (*length)
        b = base::sat_add(a, **length);
    // Sorted, so a negative length reaches backwards: start 1000 with length -200 gives 800..1000.
    return model::Range{std::min(a, b), std::max(a, b)};
}

// A number is only ever an id and a string only ever a name: "12" looks for a track named 12, not
// for id 12.
std::expected<std::optional<std::uint64_t>, CommandError> track_arg(const Engine& engine, std::string_view command,
                                                                    const Json& args, std::string_view key) {
    const Json* v = arg_member(args, key);
    if (!v) return std::optional<std::uint64_t>{};
    const model::Session& s = *engine.session();
    if (auto id = id_of(*v)) {
        if (s.track_by_id(*id)) return std::optional<std::uint64_t>{*id};
        return bad_params_error(command, fmt::format("no track with id {}", *id));
    }
    if (v->is_string()) {
        const auto& name = v->get_ref<const std::string&>();
        if (const model::Track* t = s.track_by_name(name)) return std::optional<std::uint64_t>{t->id};
        return bad_params_error(command, fmt::format("no track named `{}`", name));
    }
    return bad_params_error(command, fmt::format("`{}` must be a track id or name", key));
}

// Tries `tracks`, then `track`, then the selected tracks. A `tracks` value that is not an array is
// passed over, but an empty array is an answer of its own and does not fall back to the selection.
std::expected<std::vector<std::uint64_t>, CommandError> target_tracks(const Engine& engine, std::string_view command,
                                                                      const Json& args) {
    const model::Session& s = *engine.session();
    if (const Json* list = arg_member(args, "tracks"); list && list->is_array()) {
        std::vector<std::uint64_t> ids;
        ids.reserve(list->size());
        for (const Json& item : *list) {
            const model::Track* t = nullptr;
            if (auto id = id_of(item))
                t = s.track_by_id(*id);
            else if (item.is_string())
                t = s.track_by_name(item.get_ref<const std::string&>());
            // One unknown item fails the whole list, so a command never works on part of the
            // tracks it was given. Order and duplicates of the list are kept.
            if (!t)
                return bad_params_error(
                    command, fmt::format("unknown track {}", base::write_json(item, base::JsonStyle::Compact)));
            ids.push_back(t->id);
        }
        return ids;
    }
    auto one = track_arg(engine, command, args, "track");
    if (!one) return std::unexpected(std::move(one.error()));
    if (*one) return std::vector<std::uint64_t>{**one};

    const auto& selected = s.edit.selected_tracks;
    std::vector<std::uint64_t> ids;
    // Walks the session's tracks rather than the selection: the ids come in session order, and
    // selected ids with no track are left out.
    for (const model::Track& t : s.tracks)
        if (std::find(selected.begin(), selected.end(), t.id) != selected.end()) ids.push_back(t.id);
    return ids;
}

std::expected<std::vector<std::uint64_t>, CommandError> required_tracks(const Engine& engine,
                                                                        std::string_view command, const Json& args) {
    auto ids = target_tracks(engine, command, args);
    // An error from target_tracks passes through unchanged; only a successful but empty list is
    // turned into this one.
    if (ids && ids->empty()) return bad_params_error(command, "no tracks: pass `track`/`tracks` or select tracks");
    return ids;
}

std::vector<std::uint64_t> target_clips(const Engine& engine, const Json& args) {
    return target_clips(*engine.session(), args);
}

// Unlike target_tracks this never fails: list items that are no ids are dropped, and ids are not
// checked against the session, so callers must expect ids without a clip.
std::vector<std::uint64_t> target_clips(const model::Session& s, const Json& args) {
    std::vector<std::uint64_t> ids;
    if (const Json* list = arg_member(args, "clips"); list && list->is_array()) {
        for (const Json& item : *list)
            if (auto id = id_of(item)) ids.push_back(*id);
        return ids;
    }
    if (const Json* one = arg_member(args, "clip")) {
        // A `clip` that is no id is treated as if absent, and the selection below decides.
        if (auto id = id_of(*one)) return {*id};
    }
    if (!s.edit.selected_clips.empty()) return s.edit.selected_clips;

    // With no clips selected, the edit selection picks them from the active playlists of the
    // selected tracks.
    const auto& selected = s.edit.selected_tracks;
    const model::Range sel = s.edit.selection;
    for (const model::Track& t : s.tracks) {
        if (std::find(selected.begin(), selected.end(), t.id) == selected.end()) continue;
        const model::Playlist* playlist = t.active();
        if (!playlist) continue;
        for (const model::Clip& c : playlist->clips) {
            // Ends are exclusive. A selection 100..200 meets a clip at 150..300 but not one at
            // 50..100. An empty selection acts as a point: at 100 it meets a clip at 100..150,
            // again not the one at 50..100.
            const bool meets = sel.start < sel.end ? c.start < sel.end && c.end() > sel.start
                                                   : c.start <= sel.start && sel.start < c.end();
            if (meets) ids.push_back(c.id);
        }
    }
    return ids;
}

// In this and the following checks no value means the condition holds, and a text is the reason it
// does not. The texts are literals, so the returned views stay valid.
std::optional<std::string_view> needs_tracks(const Engine& engine) {
    if (engine.session()->tracks.empty()) return "the session has no tracks";
    return std::nullopt;
}

std::optional<std::string_view> needs_selection(const Engine& engine) {
    const model::EditState& e = engine.session()->edit;
    if (e.selected_tracks.empty() && e.selected_clips.empty()) return "nothing is selected";
    return std::nullopt;
}

// Stricter than needs_selection: selected tracks count only together with a non-empty time range,
// while selected clips are enough alone.
std::optional<std::string_view> needs_edit_selection(const Engine& engine) {
    const model::EditState& e = engine.session()->edit;
    const bool range = !e.selected_tracks.empty() && e.selection.start < e.selection.end;
    if (!range && e.selected_clips.empty()) return "make an edit selection first";
    return std::nullopt;
}

std::optional<std::string_view> needs_clipboard(const Engine& engine) {
    if (engine.clipboard.clips.empty()) return "the clipboard is empty";
    return std::nullopt;
}

std::optional<std::string_view> can_undo(const Engine& engine) {
    if (engine.undo_stack().empty()) return "nothing to undo";
    return std::nullopt;
}

std::optional<std::string_view> can_redo(const Engine& engine) {
    if (engine.redo_stack().empty()) return "nothing to redo";
    return std::nullopt;
}

namespace {

// Ties a ruler's name to two separate numberings, which must not be mixed: `index` covers all
// rulers, `arg_index` only some of them.
struct RulerRow {
    std::string_view name;
    std::optional<std::size_t> index;
    std::optional<std::size_t> arg_index;
};

// `index` equals the row's place, 0 to 14. `arg_index` runs 0 to 9 over the rows that have one:
// timecode2 has none, so samples is 5 in the first and 4 in the second, and markers takes 7, ahead
// of key and chords.
constexpr RulerRow ruler_rows[] = {
    {"bars_beats", 0, 0},        {"min_secs", 1, 1},      {"timecode", 2, 2},          {"timecode2", 3, std::nullopt},
    {"feet_frames", 4, 3},       {"samples", 5, 4},       {"tempo", 6, 5},             {"meter", 7, 6},
    {"key", 8, 8},               {"chords", 9, 9},        {"markers", 10, 7},          {"markers2", 11, std::nullopt},
    {"markers3", 12, std::nullopt}, {"markers4", 13, std::nullopt}, {"markers5", 14, std::nullopt},
};

// The match is exact, case included; nullptr for an unknown name.
const RulerRow* ruler_row(std::string_view name) {
    for (const RulerRow& row : ruler_rows)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace

std::optional<std::size_t> ruler_index(std::string_view name) {
    const RulerRow* row = ruler_row(name);
    return row ? row->index : std::nullopt;
}

// None stands both for an unknown name and for a known ruler without this number, such as
// "markers2"; ruler_index tells the two apart.
std::optional<std::size_t> ruler_arg_index(std::string_view name) {
    const RulerRow* row = ruler_row(name);
    return row ? row->arg_index : std::nullopt;
}

}  // namespace wavelark::engine
