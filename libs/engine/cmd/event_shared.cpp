/*
 * Turns raw command arguments and session state into checked values, and moves note sequences
 * between clips and their stored performances. The argument helpers that can fail answer either a
 * value or an error already worded for the calling command, so a handler passes the error on
 * unchanged. Only `restore_or_flatten_performance` opens the session for change; the rest read it.
 * The performances live in the session's `midi_originals`, keyed by clip id, so a stored one is
 * found as long as the clip keeps its id.
 */
#include "event_shared.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "midi_args.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/queries.hpp"

namespace wavelark::engine {

std::expected<SelectionTicks, CommandError> selection_ticks(const Engine& engine, const Json& args,
                                                            std::string_view command) {
    auto range = range_arg(engine, command, args);
    if (!range) return std::unexpected(std::move(range.error()));
    if (range->end <= range->start) return bad_params_error(command, "select a range on the timeline");
    const model::Session& s = *engine.session();
    // Both ends go through the tempo map, so the same number of samples gives more ticks at a
    // faster tempo.
    SelectionTicks out{range->start, range->end, s.tempo.ticks_at_sample(range->start, s.sample_rate),
                       s.tempo.ticks_at_sample(range->end, s.sample_rate)};
    // At 120 bpm and 48000 Hz a tick lasts 25 samples, so a range of 10 samples can start and end
    // on the same tick. `write_tempo_curve` divides by the tick span, which must therefore be
    // positive.
    if (out.end_tick <= out.start_tick) return bad_params_error(command, "the selection is too short");
    return out;
}

std::int64_t note_value_ticks(const Json* value, std::int64_t fallback) {
    constexpr std::int64_t lo = 1;
    constexpr std::int64_t hi = 61440;
    if (!value) return fallback;
    if (value->is_string()) {
        struct Named {
            std::string_view text;
            std::int64_t ticks;
        };
        static constexpr Named names[] = {{"1", 3840},  {"1/1", 3840}, {"bar", 3840}, {"1/2", 1920},
                                          {"1/4", 960}, {"1/8", 480},  {"1/16", 240}, {"1/32", 120},
                                          {"1/64", 60}, {"1/4t", 640}, {"1/8t", 320}, {"1/16t", 160}};
        const std::string_view text = base::trim_unicode(value->get_ref<const std::string&>());
        for (const Named& n : names)
            if (n.text == text) return n.ticks;
        return fallback;
    }
    if (auto exact = midi_args::exact_integer(value)) return std::clamp(*exact, lo, hi);
    // A number that `exact_integer` turns down gives the fallback, clamped here but not on the
    // other fallback paths. A caller that divides by the result needs a fallback of at least 1.
    if (value->is_number()) return std::clamp(fallback, lo, hi);
    return fallback;
}

CommandError time_error_to_command_error(std::string_view command, const model::TimeError& error) {
    return CommandError::bad_params_owned(command, error.message());
}

double tempo_in_force(const model::TempoMap& map, std::int64_t tick) {
    if (map.tempos.empty()) return 120.0;
    double bpm = map.tempos.front().bpm;
    for (const model::TempoEvent& e : map.tempos) {
        // Relies on events in tick order. With 120 at tick 0 and 90 at 1920, tick 1919 gives 120
        // and tick 1920 gives 90.
        if (e.tick > tick) break;
        bpm = e.bpm;
    }
    return bpm;
}

std::expected<std::uint64_t, CommandError> midi_track_arg(const Engine& engine, std::string_view command,
                                                          const Json& args) {
    const model::Session& s = *engine.session();
    // A given `track` is final: one that is not found or of another kind is an error, and the
    // selection is not tried.
    if (arg_member(args, "track")) {
        auto id = track_arg(engine, command, args, "track");
        if (!id) return std::unexpected(std::move(id.error()));
        const model::Track* t = *id ? s.track_by_id(**id) : nullptr;
        if (!t || !is_midi_kind(t->kind)) return bad_params_error(command, "`track` is not a MIDI or instrument track");
        return t->id;
    }
    for (const std::uint64_t id : s.edit.selected_tracks)
        if (const model::Track* t = s.track_by_id(id); t && is_midi_kind(t->kind)) return id;
    return bad_params_error(command, "select a MIDI or instrument track");
}

std::expected<std::size_t, CommandError> find_memory_location(const model::Session& session, const Json& args,
                                                              std::string_view command) {
    const auto& markers = session.markers;
    // Searches in list order, so of two equal names the earlier one wins.
    const auto first = [&](auto pred) -> std::expected<std::size_t, CommandError> {
        for (std::size_t i = 0; i < markers.size(); ++i)
            if (pred(markers[i])) return i;
        return bad_params_error(command, "unknown memory location (give `number`, `id` or `name`)");
    };
    // The first usable key decides alone: a `number` that matches nothing is an error even if
    // `name` would match.
    if (auto number = midi_args::non_negative_integer(arg_member(args, "number")))
        return first([&](const model::MemoryLocation& m) { return m.number == *number; });
    if (auto id = midi_args::non_negative_integer(arg_member(args, "id")))
        return first([&](const model::MemoryLocation& m) { return m.id == *id; });
    if (auto name = arg_str(args, "name"))
        return first([&](const model::MemoryLocation& m) { return m.name == *name; });
    return first([](const model::MemoryLocation&) { return false; });
}

Json input_quantize_report(const model::Session& session) {
    const auto stored = [&](const char* key, double fallback) {
        // A missing or non-finite setting reads as its default, so `stored_quantize_options` gets
        // finite numbers.
        const auto it = session.edit.values.find(key);
        return it != session.edit.values.end() && std::isfinite(it->second) ? it->second : fallback;
    };
    return Json{{"enabled", session.edit.has_flag("midi.input_quantize")},
                {"grid_ticks", stored("midi.input_quantize.grid_ticks", 240.0)},
                {"strength", stored("midi.input_quantize.strength", 100.0)},
                {"swing", stored("midi.input_quantize.swing", 0.0)}};
}

Json restore_or_flatten_performance(Engine& engine, const Json& args, bool flatten) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const model::ClipLookup lookup(*engine.session(), ids);
    model::Session& s = engine.session_mut();
    std::uint64_t count = 0;
    for (const std::uint64_t id : ids) {
        const auto found = lookup.find(s, id);
        const auto* midi = found ? std::get_if<model::MidiContent>(&found->clip->content) : nullptr;
        if (!midi) continue;
        if (flatten) {
            // Flatten counts each MIDI clip it stores, even if the same notes were stored before.
            s.midi_originals[id] = midi->sequence;
            ++count;
            continue;
        }
        const auto stored = std::as_const(s).midi_originals.find(id);
        // A clip without a stored performance, or one that already matches it, is left alone and
        // not counted, so restoring twice in a row answers 0 the second time.
        if (stored == s.midi_originals.end() || stored->second == midi->sequence) continue;
        const model::Sequence original = stored->second;
        std::get<model::MidiContent>(lookup.find_mut(s, id)->content).sequence = original;
        ++count;
    }
    return Json{{"clips", count}};
}

}  // namespace wavelark::engine
