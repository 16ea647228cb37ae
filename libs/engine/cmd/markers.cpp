// The memory location commands: add, delete, edit, recall, and the jumps to
// the next and previous location. Recall and the jumps move only the
// selection and the playhead and leave no undo step.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "event_shared.hpp"
#include "families.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {

namespace {

using model::MarkerKind;
using model::MemoryLocation;
using model::Session;

// These handlers keep the session's list of locations and move the edit position to places in it.
// Add, delete and edit resolve the arguments that can fail before they call session_mut, so a
// failed lookup leaves the list as it was. An edit can move a start, so it ends with this stable
// sort, which keeps locations with equal starts in their existing order. Recall and the two jumps
// only read the list, then share locate_to, which writes the playhead and perhaps the selection
// and queues a Locate.
void sort_markers(Session& s) {
    auto& markers = s.markers.mut();
    std::stable_sort(markers.begin(), markers.end(),
                     [](const MemoryLocation& a, const MemoryLocation& b) { return a.start < b.start; });
}

// Puts the playhead (and the selection, as the caller chose) on `at` and
// asks the transport to locate there.
void locate_to(Engine& engine, std::int64_t at, std::optional<model::Range> selection) {
    Session& s = engine.session_mut();
    // Without a value the current selection stays; this is how a location of kind None is
    // recalled.
    if (selection) s.edit.selection = *selection;
    s.edit.playhead = at;
    engine.queue_transport(TransportCode::Locate, at);
}

// Finds the nearest start strictly beyond the reference by scanning the whole list, so it does not
// depend on the list being sorted. With starts at 100, 200 and 300 and the reference at 200,
// direction 1 finds 300 and -1 finds 100. The location at 200 itself is passed over, which lets
// repeated jumps advance.
CommandResult locate_adjacent_marker(Engine& engine, int direction) {
    const Session& now = *engine.session();
    // The reference is the selection start, not the playhead. locate_to collapses the selection
    // onto the place found, so the next jump starts from there.
    const std::int64_t reference = now.edit.selection.start;
    std::optional<std::int64_t> found;
    for (const MemoryLocation& m : now.markers) {
        if (direction > 0 ? m.start > reference : m.start < reference)
            if (!found || (direction > 0 ? m.start < *found : m.start > *found)) found = m.start;
    }
    // With nothing in that direction the session is not taken for change, and the selection,
    // playhead and transport stay put.
    if (!found) return Json{{"moved", false}};
    const std::int64_t at = *found;
    locate_to(engine, at, model::Range{at, at});
    return Json{{"at", at}};
}

}  // namespace

namespace {

// The position comes from the first source that applies: `at`, then `start` with `end`, then the
// edit selection for a selection location, then the transport or the selection start. The three
// position arguments are parsed even when `at` wins, so a bad `end` still fails the command.
CommandResult markers_add(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto at = position_arg(engine, spec.name, args, "at");
    if (!at) return std::unexpected(std::move(at.error()));
    auto start = position_arg(engine, spec.name, args, "start");
    if (!start) return std::unexpected(std::move(start.error()));
    auto end = position_arg(engine, spec.name, args, "end");
    if (!end) return std::unexpected(std::move(end.error()));

    MarkerKind kind = MarkerKind::Marker;
    // An unknown word is no error: the kind stays Marker, as it does when the argument is absent.
    if (auto text = arg_str(args, "kind")) {
        if (*text == "selection") kind = MarkerKind::Selection;
        else if (*text == "none") kind = MarkerKind::None;
    }
    const Session& now = *engine.session();
    std::int64_t s0 = 0;
    std::int64_t e0 = 0;
    // `start` or `end` alone does not count, and the defaults below apply.
    const bool both = start->has_value() && end->has_value();
    if (at->has_value()) {
        s0 = e0 = **at;
    } else if (both) {
        s0 = **start;
        e0 = **end;
    } else if (kind == MarkerKind::Selection) {
        s0 = now.edit.selection.start;
        e0 = now.edit.selection.end;
    } else {
        s0 = engine.playing ? engine.transport_position : now.edit.selection.start;
        // The end is raised to the start further down. Playing at 5000 with the selection at 1000
        // gives 5000 and 1000 here, and 5000 for both in the end.
        e0 = now.edit.selection.start;
    }
    // The start is limited first because the end is limited against it. A pair of -50 and -20
    // becomes 0 and 0, and a reversed pair of 300 and 100 becomes the single point 300.
    s0 = std::max<std::int64_t>(s0, 0);
    e0 = std::max(e0, s0);

    Session& s = engine.session_mut();
    const std::string name = arg_str(args, "name").value_or(fmt::format("Marker {}", s.markers.size() + 1));
    const std::uint64_t id = s.add_marker(name, kind, s0, e0);
    // Limited before the narrowing cast: ruler 9 becomes 5 and 0 becomes 1.
    const auto ruler = static_cast<std::uint8_t>(std::clamp<std::int64_t>(arg_i64_or(args, "ruler", 1), 1, 5));
    std::uint32_t number = 0;
    // add_marker gives back only the id, so the new entry is looked up by it and not assumed to be
    // the last one.
    for (MemoryLocation& m : s.markers.mut())
        if (m.id == id) {
            m.ruler = ruler;
            number = m.number;
        }
    return Json{{"id", id}, {"number", number}};
}

CommandResult markers_delete(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto index = find_memory_location(*engine.session(), args, spec.name);
    if (!index) return std::unexpected(std::move(index.error()));
    Session& s = engine.session_mut();
    s.markers.erase(s.markers.begin() + static_cast<std::ptrdiff_t>(*index));
    return Json::object();
}

CommandResult markers_edit(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto index = find_memory_location(*engine.session(), args, spec.name);
    if (!index) return std::unexpected(std::move(index.error()));
    auto at = position_arg(engine, spec.name, args, "at");
    if (!at) return std::unexpected(std::move(at.error()));
    // `rename` wins when both are given.
    const std::optional<std::string> name = arg_str(args, "rename") ? arg_str(args, "rename") : arg_str(args, "name");
    const std::optional<std::string> comments = arg_str(args, "comments");
    Session& s = engine.session_mut();
    MemoryLocation& m = s.markers.mut()[*index];
    if (name) m.name = *name;
    if (comments) m.comments = *comments;
    if (*at) {
        const std::int64_t start = std::max<std::int64_t>(**at, 0);
        // Shifts the end by as much as the start, so the length is kept: a location from 100 to
        // 250 moved to 400 ends at 250 + 300 = 550. This has to run before the start is
        // overwritten, because the shift is measured from the old start. The saturating helpers
        // keep extreme positions from overflowing.
        m.end = base::sat_add(m.end, base::sat_sub(start, m.start));
        m.start = start;
    }
    // The sort moves elements within the list, so `m` may name another location afterwards and
    // must not be used below.
    sort_markers(s);
    return Json::object();
}

CommandResult markers_recall(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto index = find_memory_location(*engine.session(), args, spec.name);
    if (!index) return std::unexpected(std::move(index.error()));
    // A copy, so that it can still be read after locate_to has taken the session for change.
    const MemoryLocation m = engine.session()->markers[*index];
    std::optional<model::Range> selection;
    if (m.kind == MarkerKind::Marker) selection = model::Range{m.start, m.start};
    // Ordering the two ends gives a proper range even if the stored end lies before the start: 900
    // and 400 select 400 to 900, while the playhead still goes to 900.
    if (m.kind == MarkerKind::Selection)
        selection = model::Range{std::min(m.start, m.end), std::max(m.start, m.end)};
    locate_to(engine, m.start, selection);
    return Json{{"at", m.start}};
}

CommandResult markers_next(Engine& engine, const Json&, const CommandSpec&) { return locate_adjacent_marker(engine, 1); }

CommandResult markers_previous(Engine& engine, const Json&, const CommandSpec&) {
    return locate_adjacent_marker(engine, -1);
}

constexpr CommandSpec markers_rows[] = {
    {.shortcut = "Enter", .name = "markers.add", .title = "New Memory Location", .args = "{name?, at?, start?, end?, kind?: marker|selection|none, ruler?: 1..5}", .check = &always_available, .handler = &markers_add, .journal = true, .undoable = true},
    {.name = "markers.delete", .title = "Delete Memory Location", .args = "{number | id}", .check = &always_available, .handler = &markers_delete, .journal = true, .undoable = true},
    {.name = "markers.edit", .title = "Edit Memory Location", .args = "{number | id, name?, comments?, at?, color?}", .check = &always_available, .handler = &markers_edit, .journal = true, .undoable = true},
    {.shortcut = "Period + n + Period", .name = "markers.recall", .title = "Recall Memory Location", .args = "{number}", .check = &always_available, .handler = &markers_recall, .journal = true},
    {.name = "markers.next", .title = "Go to Next Marker", .args = "{}", .check = &always_available, .handler = &markers_next, .journal = true},
    {.name = "markers.previous", .title = "Go to Previous Marker", .args = "{}", .check = &always_available, .handler = &markers_previous, .journal = true},
};

}  // namespace

std::span<const CommandSpec> markers_commands() { return markers_rows; }

}  // namespace wavelark::engine
