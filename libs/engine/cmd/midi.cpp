// The `midi` family: single notes of one MIDI clip addressed by clip id and
// note index (positions in the canonical order), and a new empty MIDI clip.
// Every change restores the canonical order before it returns, so an index
// stays valid until the next change.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "midi_args.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/report.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

namespace {

using midi_args::exact_integer;
using midi_args::non_negative_integer;
using model::Note;
using model::Sequence;
using model::Session;

// Note commands share one path: the argument readers parse the request, sequence_for_change finds
// the clip and returns its sequence for writing, and the handler changes the notes in place.
// Adding, editing and moving end with a sort, while deleting keeps the remaining order and needs
// none. Indices name positions in the list as it stood before the command, so they have to be used
// before that sort. midi_notes only reads, and midi_new_clip makes the empty clip that the others
// can fill.
std::expected<std::uint64_t, CommandError> clip_id_arg(const Json& args, const CommandSpec& spec) {
    if (auto id = non_negative_integer(arg_member(args, "clip"))) return *id;
    return bad_params_error(spec.name, "`clip` id required");
}

// The clip's sequence in the session taken for change.
std::expected<Sequence*, CommandError> sequence_for_change(Engine& engine, std::uint64_t id, const CommandSpec& spec) {
    Session& s = engine.session_mut();
    // The lookup goes through a const view, so a missing clip or one without MIDI is refused
    // before a track is taken for change.
    const auto found = std::as_const(s).find_clip(id);
    if (!found) return bad_params_error(spec.name, "no such clip");
    if (!std::holds_alternative<model::MidiContent>(found->clip->content))
        return bad_params_error(spec.name, "not a MIDI clip");
    // The two checks above match those inside midi_sequence_mut, so the pointer is not null here.
    return midi_args::midi_sequence_mut(s, id);
}

// The non-negative integer items of `indices`, order and repeats kept.
std::vector<std::uint64_t> indices_arg(const Json& args) {
    std::vector<std::uint64_t> out;
    const Json* list = arg_member(args, "indices");
    if (!list || !list->is_array()) return out;
    // Negative, fractional and non-numeric items are dropped without an error: [2, -1, 1.5, 2]
    // gives 2, 2.
    for (const Json& item : *list)
        if (auto i = non_negative_integer(&item)) out.push_back(*i);
    return out;
}

// The clamp has to come before the cast: 300 cast directly would wrap to 44, while with limits 0
// and 127 it becomes 127. The limits must be in order and fit in eight bits themselves.
std::uint8_t u8_clamped(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return static_cast<std::uint8_t>(std::clamp(v, lo, hi));
}

CommandResult midi_notes(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto id = clip_id_arg(args, spec);
    if (!id) return std::unexpected(std::move(id.error()));
    const Sequence* seq = midi_args::midi_sequence(*engine.session(), *id);
    // The lookup returns null both for a missing clip and for one that holds no MIDI, so one
    // message serves both.
    if (!seq) return bad_params_error(spec.name, "not a MIDI clip");
    return Json{{"notes", model::notes_value(seq->notes)}};
}

CommandResult midi_new_clip(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto tracks = required_tracks(engine, spec.name, args);
    if (!tracks) return std::unexpected(std::move(tracks.error()));
    if (tracks->empty()) return bad_params_error(spec.name, "no track");
    const std::uint64_t track_id = tracks->front();
    const model::Track* track = engine.session()->track_by_id(track_id);
    // Asking with an empty MidiContent tests which kind of content the track can play, with no
    // real clip at hand.
    if (!track || !model::plays_content(track->kind, model::MidiContent{}))
        return bad_params_error(spec.name, "not a MIDI or instrument track");
    auto range = range_arg(engine, spec.name, args);
    if (!range) return std::unexpected(std::move(range.error()));

    const Session& now = *engine.session();
    std::int64_t start = range->start;
    std::int64_t end = range->end;
    // An empty or reversed range becomes the whole bar around its start. The end is the next grid
    // line and not a fixed length, because the length of a bar depends on the tempo. With bars of
    // 96000 units, a start of 100000 gives 96000 to 192000.
    if (start >= end) {
        const auto bar = model::GridValue::note(model::NoteValue::Bar, false, false);
        start = bar.floor(range->start, now.sample_rate, now.tempo, now.frame_rate);
        end = bar.next_line(start, now.sample_rate, now.tempo, now.frame_rate);
    }
    // The clip takes the track's name. It is copied before session_mut, so the track pointer is
    // not needed after that call.
    const std::string name = track->name;
    Session& s = engine.session_mut();
    const std::uint64_t id = s.alloc_id();
    // The length is at least 1, and the saturating subtraction keeps far-apart ends from
    // overflowing.
    model::Clip clip = model::Clip::make(id, name, start, std::max<std::int64_t>(1, base::sat_sub(end, start)),
                                         model::MidiContent{});
    // Read now, because the clip is moved away on the next line.
    const std::int64_t clip_end = clip.end();
    model::clear_under_clip(s, track_id, std::move(clip));
    return Json{{"clip", id}, {"start", start}, {"end", clip_end}};
}

CommandResult midi_note_add(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto id = clip_id_arg(args, spec);
    if (!id) return std::unexpected(std::move(id.error()));
    Note note;
    // Out-of-range values are clamped, not refused, so pitch 200 becomes 127. Velocity starts at 1
    // because a MIDI note-on with velocity 0 counts as a note-off.
    note.pitch = u8_clamped(arg_i64_or(args, "pitch", 60), 0, 127);
    note.velocity = u8_clamped(arg_i64_or(args, "velocity", 100), 1, 127);
    note.channel = u8_clamped(arg_i64_or(args, "channel", 0), 0, 15);
    note.release_velocity = 64;
    // A note cannot begin before the clip's tick 0, and the next line keeps its length at one tick
    // or more.
    note.start = std::max<std::int64_t>(0, arg_i64_or(args, "start_ticks", 0));
    note.length = std::max<std::int64_t>(1, arg_i64_or(args, "length_ticks", 480));
    auto seq = sequence_for_change(engine, *id, spec);
    if (!seq) return std::unexpected(std::move(seq.error()));
    (*seq)->notes.push_back(note);
    (*seq)->sort();
    // The sort may have moved the new note, so its index is found by value afterwards.
    const auto index = model::note_position((*seq)->notes, note);
    return Json{{"index", index ? Json(*index) : Json(nullptr)}, {"notes", (*seq)->notes.size()}};
}

CommandResult midi_note_edit(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto id = clip_id_arg(args, spec);
    if (!id) return std::unexpected(std::move(id.error()));
    const auto index = non_negative_integer(arg_member(args, "index"));
    if (!index) return bad_params_error(spec.name, "`index` required");
    auto seq = sequence_for_change(engine, *id, spec);
    if (!seq) return std::unexpected(std::move(seq.error()));
    std::vector<Note>& notes = (*seq)->notes;
    // The range can be checked only now, since the note count is known once the sequence has been
    // fetched.
    if (*index >= notes.size()) return bad_params_error(spec.name, "index out of range");
    Note& note = notes[static_cast<std::size_t>(*index)];
    // A field that is absent or not an exact integer leaves the note's own value alone, whereas
    // midi_note_add fills in a default. A pitch of 60.5 is therefore ignored here.
    if (auto v = exact_integer(arg_member(args, "pitch"))) note.pitch = u8_clamped(*v, 0, 127);
    if (auto v = exact_integer(arg_member(args, "start_ticks"))) note.start = std::max<std::int64_t>(0, *v);
    if (auto v = exact_integer(arg_member(args, "length_ticks"))) note.length = std::max<std::int64_t>(1, *v);
    if (auto v = exact_integer(arg_member(args, "velocity"))) note.velocity = u8_clamped(*v, 1, 127);
    // `note` refers to a slot in the vector, which may hold a different note after the sort, so
    // the edited values are copied first and then searched for.
    const Note edited = note;
    (*seq)->sort();
    return model::note_edit_value(edited, model::note_position(notes, edited));
}

CommandResult midi_note_delete(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto id = clip_id_arg(args, spec);
    if (!id) return std::unexpected(std::move(id.error()));
    // The set folds repeated indices into one and makes the test for each note quick.
    const std::set<std::uint64_t> doomed = [&] {
        const auto list = indices_arg(args);
        return std::set<std::uint64_t>(list.begin(), list.end());
    }();
    auto seq = sequence_for_change(engine, *id, spec);
    if (!seq) return std::unexpected(std::move(seq.error()));
    std::vector<Note>& notes = (*seq)->notes;
    const std::size_t before = notes.size();
    std::size_t position = 0;
    // The predicate sees only the note, so `position` counts along with it; capturing it by
    // reference keeps one count even if the predicate is copied. Deleting 1 and 3 from five notes
    // keeps 0, 2 and 4. Indices past the end match nothing.
    std::erase_if(notes, [&](const Note&) { return doomed.contains(position++); });
    return Json{{"deleted", before - notes.size()}};
}

CommandResult midi_notes_move(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto id = clip_id_arg(args, spec);
    if (!id) return std::unexpected(std::move(id.error()));
    const std::vector<std::uint64_t> given = indices_arg(args);
    const std::int64_t ticks = arg_i64_or(args, "ticks", 0);
    const std::int64_t semitones = arg_i64_or(args, "semitones", 0);
    auto seq = sequence_for_change(engine, *id, spec);
    if (!seq) return std::unexpected(std::move(seq.error()));
    std::vector<Note>& notes = (*seq)->notes;
    // Each note moves once even if its index is repeated. The ascending order of the set also lets
    // the loop stop at the first index past the end.
    const std::set<std::uint64_t> unique(given.begin(), given.end());
    // The sort waits until this loop is done, because sorting in between would change which notes
    // the remaining indices name.
    for (const std::uint64_t i : unique) {
        if (i >= notes.size()) break;
        Note& n = notes[static_cast<std::size_t>(i)];
        // Notes are limited one by one, so those that reach the edge lose their spacing: starts of
        // 10 and 50 moved by -30 become 0 and 20.
        n.start = std::max<std::int64_t>(0, base::sat_add(n.start, ticks));
        // Widened to 64 bits for the sum, then clamped: pitch 120 raised by 12 gives 127.
        n.pitch = u8_clamped(base::sat_add(static_cast<std::int64_t>(n.pitch), semitones), 0, 127);
    }
    (*seq)->sort();
    return Json{{"moved", given.size()}};
}

// midi.notes has neither the journal nor the undoable flag, as it changes nothing.
constexpr CommandSpec midi_rows[] = {
    {.name = "midi.notes", .title = "List MIDI Notes", .args = "{clip}", .check = &always_available, .handler = &midi_notes},
    {.name = "midi.new_clip", .title = "New MIDI Clip", .args = "{track, start?, end?|length?} (default: the edit selection, or 1 bar)", .check = &needs_tracks, .handler = &midi_new_clip, .journal = true, .undoable = true},
    {.name = "midi.note_add", .title = "Add Note", .args = "{clip, pitch, start_ticks, length_ticks?: 480, velocity?: 100, channel?: 0}", .check = &always_available, .handler = &midi_note_add, .journal = true, .undoable = true},
    {.name = "midi.note_edit", .title = "Edit Note", .args = "{clip, index, pitch?, start_ticks?, length_ticks?, velocity?}", .check = &always_available, .handler = &midi_note_edit, .journal = true, .undoable = true},
    {.name = "midi.note_delete", .title = "Delete Notes", .args = "{clip, indices: [n]}", .check = &always_available, .handler = &midi_note_delete, .journal = true, .undoable = true},
    {.name = "midi.notes_move", .title = "Move Notes", .args = "{clip, indices: [n], ticks?: 0, semitones?: 0}", .check = &always_available, .handler = &midi_notes_move, .journal = true, .undoable = true},
};

}  // namespace

std::span<const CommandSpec> midi_commands() { return midi_rows; }

}  // namespace wavelark::engine
