// The note edit commands of the event group: quantize, transpose, velocity
// and length changes, duplicate removal, one added note and the all-notes-off
// request. The batch commands never fail: clips that do not exist or hold no
// MIDI are skipped, and arguments of the wrong type fall back to defaults.
// Every change ends in the canonical note order, so note indices stay valid.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "event_shared.hpp"
#include "midi_args.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/midi/notes.hpp"

namespace wavelark::engine {

namespace {

using midi_args::exact_integer;
using midi_args::midi_sequence_mut;
using midi_args::non_negative_integer;
using model::Sequence;

// Applies `change` to every MIDI clip the arguments target and restores the
// canonical order; answers the number of notes of the processed clips.
template <class Change>
Json for_each_midi_clip(Engine& engine, const Json& args, Change change) {
    // Targets and places are resolved on the read-only session before the mutable one is asked
    // for. `change` is handed nothing but a note sequence, so the places found up front stay right
    // through the loop.
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const auto places = midi_args::midi_clip_places(*engine.session(), ids);
    model::Session& s = engine.session_mut();
    std::uint64_t notes = 0;
    for (const auto& place : places) {
        if (!place) continue;
        Sequence& seq = midi_args::sequence_at(s, *place);
        change(seq);
        // A change may move starts or pitches, so the order is restored clip by clip, after the
        // change.
        seq.sort();
        // Counts what the clip holds now, not what changed: transposing a ten-note clip by 0 still
        // adds 10.
        notes += seq.notes.size();
    }
    return Json{{"notes", notes}};
}

// A percent argument as a fraction held to 0..1: 75 gives 0.75 and 150 gives 1. `fallback` is a
// percent too, so full strength is 100.0, not 1.0.
float percent_fraction(const Json& args, std::string_view key, double fallback) {
    const double v = arg_f64_or(args, key, fallback) / 100.0;
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

// The quantize grid: a note-value text, else a tick count clamped to 1..15360.
std::int64_t quantize_grid_ticks(const Json& args) {
    const Json* grid = arg_member(args, "grid");
    if (!grid) return 240;
    if (grid->is_string()) {
        const std::string_view text = base::trim_unicode(grid->get_ref<const std::string&>());
        struct Value {
            std::string_view text;
            std::int64_t ticks;
        };
        // With 960 ticks to a quarter note a triplet is two thirds of its plain value, so 1/8t is
        // 480 * 2 / 3 = 320. "bar" is 3840 whatever the meter.
        static constexpr Value values[] = {{"1", 3840},   {"1/1", 3840},  {"bar", 3840},  {"1/2", 1920},
                                           {"1/4", 960},  {"1/8", 480},   {"1/8t", 320},  {"1/16", 240},
                                           {"1/16t", 160}, {"1/32", 120}, {"1/64", 60}};
        for (const Value& v : values)
            if (v.text == text) return v.ticks;
        return 240;
    }
    // The JSON library also answers true to is_number_integer for unsigned values, so these come
    // first. Clamping before the cast keeps a value above the signed range from turning negative:
    // it ends at 15360, not 1.
    if (grid->is_number_unsigned())
        return static_cast<std::int64_t>(std::clamp<std::uint64_t>(grid->get<std::uint64_t>(), 1, 15360));
    if (grid->is_number_integer()) return std::clamp<std::int64_t>(grid->get<std::int64_t>(), 1, 15360);
    // A fraction such as 120.5, a boolean or a list ends here with the sixteenth-note default.
    return 240;
}

}  // namespace

CommandResult event_quantize(Engine& engine, const Json& args, const CommandSpec&) {
    midi::QuantizeOptions options;
    options.grid = quantize_grid_ticks(args);
    options.strength = percent_fraction(args, "strength", 100.0);
    options.swing = percent_fraction(args, "swing", 0.0);
    return for_each_midi_clip(engine, args, [&](Sequence& seq) { midi::quantize_notes(seq.notes, options); });
}

CommandResult event_transpose(Engine& engine, const Json& args, const CommandSpec&) {
    const std::int64_t semitones = midi_args::clamped_i64(args, "semitones", 0, -127, 127);
    return for_each_midi_clip(engine, args, [&](Sequence& seq) {
        // The sum is taken in 64 bits and held to 0..127 before the cast. The limit loses
        // information: pitch 120 up 12 becomes 127, and 12 back down gives 115.
        for (model::Note& n : seq.notes)
            n.pitch = static_cast<std::uint8_t>(std::clamp<std::int64_t>(n.pitch + semitones, 0, 127));
    });
}

CommandResult event_change_velocity(Engine& engine, const Json& args, const CommandSpec&) {
    midi::VelocityChange change{midi::VelocityChange::Limit{}};
    // The first key that yields a usable value wins, in the order `set`, `add`, `scale`; the
    // limits apply when none does. A `scale` given as text is passed over like an absent one.
    if (const auto set = non_negative_integer(arg_member(args, "set"))) {
        change.value = midi::VelocityChange::Set{static_cast<std::int32_t>(std::min<std::uint64_t>(*set, 127))};
    } else if (const auto add = exact_integer(arg_member(args, "add"))) {
        change.value = midi::VelocityChange::Add{static_cast<std::int32_t>(std::clamp<std::int64_t>(*add, -127, 127))};
    } else if (const Json* scale = arg_member(args, "scale"); scale && scale->is_number()) {
        change.value = midi::VelocityChange::Scale{static_cast<float>(std::clamp(scale->get<double>(), 0.0, 10.0))};
    } else {
        change.value = midi::VelocityChange::Limit{
            static_cast<std::int32_t>(midi_args::clamped_i64(args, "min", 1, 1, 127)),
            static_cast<std::int32_t>(midi_args::clamped_i64(args, "max", 127, 1, 127))};
    }
    return for_each_midi_clip(engine, args, [&](Sequence& seq) { midi::change_velocities(seq.notes, change); });
}

CommandResult event_change_duration(Engine& engine, const Json& args, const CommandSpec&) {
    midi::DurationChange change{midi::DurationChange::Legato{}};
    const Json* set = arg_member(args, "set");
    if (set && set->is_number_integer()) {
        // A JSON integer above the signed 64-bit maximum is held there. A plain cast would make it
        // negative, and the lower bound below would turn the longest length into a single tick.
        const std::int64_t ticks = set->is_number_unsigned()
                                       ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                             set->get<std::uint64_t>(), static_cast<std::uint64_t>(base::i64_max)))
                                       : set->get<std::int64_t>();
        change.value = midi::DurationChange::Set{std::max<std::int64_t>(1, ticks)};
    } else if (const auto add = exact_integer(arg_member(args, "add"))) {
        change.value = midi::DurationChange::Add{*add};
    } else if (const Json* scale = arg_member(args, "scale"); scale && scale->is_number()) {
        change.value = midi::DurationChange::Scale{static_cast<float>(std::clamp(scale->get<double>(), 0.01, 100.0))};
    } else {
        // Also the case without arguments: legato with 0. A negative value counts as 0.
        change.value = midi::DurationChange::Legato{std::max<std::int64_t>(0, arg_i64_or(args, "legato", 0))};
    }
    return for_each_midi_clip(engine, args, [&](Sequence& seq) { midi::change_durations(seq.notes, change); });
}

CommandResult event_remove_duplicate_notes(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const auto places = midi_args::midi_clip_places(*engine.session(), ids);
    model::Session& s = engine.session_mut();
    std::uint64_t removed = 0;
    // `remove_duplicates` takes the whole sequence and answers how many notes went, so skipped
    // targets add nothing to the sum.
    for (const auto& place : places)
        if (place) removed += midi::remove_duplicates(midi_args::sequence_at(s, *place));
    return Json{{"removed", removed}};
}

CommandResult event_all_notes_off(Engine& engine, const Json&, const CommandSpec&) {
    // Only queues a transport request; the session is not opened for change.
    engine.queue_transport(TransportCode::AllNotesOff);
    return Json::object();
}

CommandResult event_midi_note(Engine& engine, const Json& args, const CommandSpec& spec) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    if (ids.empty()) return bad_params_error(spec.name, "`clip` required");
    model::Note note;
    note.pitch = static_cast<std::uint8_t>(midi_args::clamped_i64(args, "pitch", 60, 0, 127));
    note.velocity = static_cast<std::uint8_t>(midi_args::clamped_i64(args, "velocity", 100, 1, 127));
    note.channel = static_cast<std::uint8_t>(midi_args::clamped_i64(args, "channel", 0, 0, 15));
    note.release_velocity = 64;
    // Ticks count from the clip's start, not the song's, as in `event_step_input`. Negative starts
    // become 0 and lengths below 1 become 1.
    note.start = std::max<std::int64_t>(0, arg_i64_or(args, "start_ticks", 0));
    note.length = std::max<std::int64_t>(1, arg_i64_or(args, "length_ticks", 960));
    // One note goes to one clip: of several targets only the first is used.
    Sequence* seq = midi_sequence_mut(engine.session_mut(), ids.front());
    if (!seq) return bad_params_error(spec.name, "not a MIDI clip");
    seq->notes.push_back(note);
    // The new note was appended, so without the sort an early start would sit behind later notes.
    seq->sort();
    return Json{{"notes", seq->notes.size()}};
}

}  // namespace wavelark::engine
