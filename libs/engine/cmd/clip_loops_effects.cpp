// The second clip table: regroup, unloop, clip effects, tempo conform and
// pitch-shift removal. The shared rules are those of the first table.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "clip_shared.hpp"
#include "families.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/offline_render.hpp"

namespace wavelark::engine {

using model::Clip;
using model::Session;

namespace {

CommandResult clip_regroup(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    // Counts the target ids, before it is known whether each one is found on a playlist.
    if (ids.size() < 2) return bad_params_error("clip.regroup", "select two or more clips");
    // Built from the session before it is taken for change; the later finds are then made against
    // `m`.
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    std::map<std::uint64_t, std::uint64_t> counts;
    for (std::uint64_t id : ids)
        if (const auto found = lookup.find(m, id); found && found->clip->group)
            ++counts[*found->clip->group];
    // Groups 4, 4 and 9 give counts of 2 and 1, so 4 is kept; groups 4 and 9 tie at one each and 9
    // is kept. Clips without a group aren't counted, so a single grouped clip is enough to bring
    // all the others into its group.
    std::optional<std::uint64_t> best;
    std::uint64_t best_count = 0;
    // Ascending ids with >=: the largest id wins a tie.
    for (const auto& [group, count] : counts)
        if (count >= best_count) {
            best = group;
            best_count = count;
        }
    // An id is drawn from the session's counter only when no target has a group yet.
    const std::uint64_t group = best ? *best : new_group_id(m);
    std::uint64_t grouped = 0;
    for (std::uint64_t id : ids)
        if (Clip* c = lookup.find_mut(m, id)) {
            c->group = group;
            ++grouped;
        }
    return Json{{"clips", grouped}, {"group", group}};
}

// Two clips of one loop. A MIDI clip's copies keep their length in ticks
// through a tempo change, while their lengths in samples follow the tempo
// where each lies: copies of the same notes as long in ticks are one loop too,
// counted in whole ticks or, for copies that begin between ticks, to within
// the half tick their ends round by.
bool same_loop_material(const Clip& a, const Clip& b, const model::TempoSegments& map) {
    if (a.same_material(b)) return true;
    const auto* x = std::get_if<model::MidiContent>(&a.content);
    const auto* y = std::get_if<model::MidiContent>(&b.content);
    // Equal length alone isn't enough: both clips must be MIDI with identical notes and
    // controllers before their ticks are compared.
    if (!x || !y || !(x->sequence.notes == y->sequence.notes) || !(x->sequence.ctrls == y->sequence.ctrls)) return false;
    const auto ticks = [&](const Clip& c) { return map.ticks_at_sample(c.end()) - map.ticks_at_sample(c.start); };
    const auto exact = [&](const Clip& c) {
        return map.ticks_at(static_cast<double>(c.end())) - map.ticks_at(static_cast<double>(c.start));
    };
    // A clip from tick 0 to 960 and a copy from tick 10.4 to 970.7 show why both tests exist:
    // rounded to whole ticks they are 960 and 961 long, but the exact lengths differ by only 0.3,
    // so they count as one loop.
    return ticks(a) == ticks(b) || std::abs(exact(a) - exact(b)) < 0.5;
}

// The loop chain holding `clip` on a playlist: the original first.
std::vector<const Clip*> loop_chain(std::span<const Clip> clips, const Clip& clip, const model::TempoSegments& map) {
    // Walks left to the first clip of the loop and then right from there, so any member of the
    // chain leads to the same original. `clip` must be an element of `clips`, since members are
    // told apart by address, and the returned pointers hold only while the playlist is unchanged.
    const Clip* original = &clip;
    // Every clip is at least one sample long, so each step goes strictly left.
    for (;;) {
        const auto before = std::find_if(clips.begin(), clips.end(), [&](const Clip& c) {
            // Neighbours must touch exactly. Clips at 0-100, 100-200 and 201-301 give a chain of
            // two, because the one-sample gap ends it.
            return &c != original && c.end() == original->start && same_loop_material(c, *original, map);
        });
        if (before == clips.end()) break;
        original = &*before;
    }
    std::vector<const Clip*> chain{original};
    for (;;) {
        const Clip* last = chain.back();
        const auto next = std::find_if(clips.begin(), clips.end(), [&](const Clip& c) {
            // A clip already in the chain can't be taken again, so the walk ends after at most as
            // many steps as there are clips.
            return c.start == last->end() && std::find(chain.begin(), chain.end(), &c) == chain.end() &&
                   same_loop_material(c, *last, map);
        });
        if (next == clips.end()) break;
        chain.push_back(&*next);
    }
    return chain;
}

CommandResult clip_unloop(Engine& engine, const Json& args, const CommandSpec&) {
    bool remove = true;
    if (const std::optional<std::string> mode = arg_str(args, "mode")) {
        // The mode is settled before the session is touched, so an unknown one changes nothing.
        if (*mode == "flatten")
            remove = false;
        else if (*mode != "remove")
            return bad_params_error("clip.unloop", fmt::format("unknown mode `{}`", *mode));
    }
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const ClipLookup lookup(*engine.session(), ids);
    // One tempo map serves every chain; it stays right for the whole loop because unlooping
    // changes no tempo.
    const model::TempoSegments map(engine.session()->tempo, engine.session()->sample_rate);
    Session& m = engine.session_mut();
    std::set<std::uint64_t> handled;
    std::set<std::uint64_t> removed;
    std::uint64_t total = 0;
    for (std::uint64_t id : ids) {
        // Several selected copies of one loop are handled once. Flattening leaves the chain in
        // place, so without this check each further selected member would find it again and add
        // its copies to the total a second time.
        if (handled.contains(id)) continue;
        const auto found = lookup.find(m, id);
        if (!found) continue;
        const std::uint64_t track = found->track;
        const auto& clips = std::as_const(m).track_by_id(track)->active()->clips.value();
        const std::vector<const Clip*> chain = loop_chain(clips, *found->clip, map);
        // A chain of one is an ordinary clip; it is passed over and its playlist isn't taken for
        // change.
        if (chain.size() < 2) continue;
        // The ids are copied out because they must outlast the chain's pointers; the original's id
        // is saved just below for the same reason.
        std::set<std::uint64_t> chain_ids;
        for (const Clip* c : chain) chain_ids.insert(c->id);
        const std::uint64_t original = chain.front()->id;
        handled.insert(chain_ids.begin(), chain_ids.end());
        // The original isn't a copy: a chain of four adds three, in either mode.
        total += chain.size() - 1;
        // The chain's pointers die here: the playlist is taken for change.
        std::vector<Clip>& list = m.track_mut(track)->active()->clips.mut();
        if (remove) {
            // Ids are unique in the session, so the original is the one
            // clip of the chain kept.
            std::erase_if(list, [&](const Clip& c) {
                const bool copy = c.id != original && chain_ids.contains(c.id);
                if (copy) removed.insert(c.id);
                return copy;
            });
        } else {
            // Flattening moves and deletes nothing. It only takes every clip of the chain, the
            // original included, out of its clip group.
            for (Clip& c : list)
                if (chain_ids.contains(c.id)) c.group.reset();
        }
    }
    // A zero total means no chain was found, so no playlist has been changed when this error is
    // returned. One looped clip among the targets is enough to succeed.
    if (total == 0) return bad_params_error("clip.unloop", "the selection is not a looped clip");
    // After a flatten `removed` is empty and the selection stays as it is.
    std::erase_if(m.edit.selected_clips, [&](std::uint64_t id) { return removed.contains(id); });
    return Json{{"copies", total}, {"removed", remove}};
}

// ---- clip effects ------------------------------------------------------------------------

std::string bypass_flag(std::uint64_t id) { return fmt::format("clip_fx.bypass.{}", id); }

CommandResult clip_effects_set(Engine& engine, const Json& args, const CommandSpec&) {
    const Json* params = arg_member(args, "params");
    if (!params || !params->is_object()) return bad_params_error("clip.effects_set", "`params` must be an object of numbers");
    std::vector<std::pair<std::string, double>> entries;
    // An entry that isn't a finite number is skipped without an error, and the `params` count
    // returned leaves it out.
    for (const auto& [name, value] : params->items())
        if (value.is_number() && std::isfinite(value.get<double>())) entries.emplace_back(name, value.get<double>());
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    Session& m = engine.session_mut();
    // Each setting has its own key per clip: `gain` on clip 12 goes to "clip_fx.12.gain". A
    // setting of the same name is overwritten and the others stay. clip_effects_render finds the
    // settings again by this key prefix, so the two formats must stay in step.
    for (std::uint64_t id : ids)
        for (const auto& [name, value] : entries) m.edit.values[fmt::format("clip_fx.{}.{}", id, name)] = value;
    return Json{{"clips", ids.size()}, {"params", entries.size()}};
}

CommandResult clip_effects_bypass(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    if (ids.empty()) return bad_params_error("clip.effects_bypass", "select a clip");
    Session& m = engine.session_mut();
    const Json* given = arg_member(args, "value");
    const auto& flags = std::as_const(m.edit.flags).value();
    // Without a boolean `value`, a mixed selection is first brought to one state: if clip 12 is
    // bypassed and 13 isn't, the first call bypasses both and the next one enables both. A `value`
    // of another type counts as omitted.
    const bool bypass = given && given->is_boolean()
                            ? given->get<bool>()
                            : !std::all_of(ids.begin(), ids.end(),
                                           [&](std::uint64_t id) { return flags.contains(bypass_flag(id)); });
    for (std::uint64_t id : ids) {
        if (bypass)
            m.edit.flags.insert(bypass_flag(id));
        else if (std::as_const(m.edit.flags).value().contains(bypass_flag(id)))
            m.edit.flags.erase(bypass_flag(id));
    }
    return Json{{"bypass", bypass}, {"clips", ids.size()}};
}

CommandResult clip_effects_render(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    std::uint64_t rendered = 0;
    for (std::uint64_t id : ids) {
        // Read before the render, because it decides afterwards whether the stored settings went
        // into the new audio.
        const bool bypassed = engine.session()->edit.flags.value().contains(bypass_flag(id));
        // The result has two levels: an error ends the command, while a false value means the clip
        // was left as it was and isn't counted.
        const auto made = render_clip_effects(engine, "clip.effects_render", id, true);
        if (!made) return std::unexpected(made.error());
        Session& m = engine.session_mut();
        // Only settings now rendered into the audio go; a clip left as it was
        // (MIDI, video) or rendered with its effects bypassed keeps them.
        if (*made && !bypassed) {
            // The closing dot keeps ids apart: "clip_fx.1." doesn't match the keys of clip 12.
            const std::string prefix = fmt::format("clip_fx.{}.", id);
            std::vector<std::string> stale;
            const auto& values = std::as_const(m.edit.values).value();
            // The keys are ordered, so those sharing the prefix lie side by side from the lower
            // bound on. They are gathered first and erased afterwards, so nothing is removed from
            // the map while it is being walked.
            for (auto it = values.lower_bound(prefix); it != values.end() && it->first.starts_with(prefix); ++it)
                stale.push_back(it->first);
            for (const std::string& key : stale) m.edit.values.erase(key);
        }
        // Runs whether or not the clip was rendered, but takes it for change only when one of its
        // fades is longer than the clip.
        if (const auto found = std::as_const(m).find_clip(id);
            found && (found->clip->fade_in.len > found->clip->length || found->clip->fade_out.len > found->clip->length))
            m.find_clip_mut(id)->clip->clamp_fades();
        if (*made) ++rendered;
    }
    return Json{{"rendered", rendered}};
}

// The handlers of the last two rows are defined in cmd/clip_stretch.cpp and declared in
// clip_shared.hpp. Every row needs a selection by its check, and every row is journaled and
// undoable.
constexpr CommandSpec clip_loop_effect_rows[] = {
    {.shortcut = "Cmd+Alt+R", .name = "clip.regroup", .title = "Regroup", .menu = "Clip", .args = "{clips?} — puts the clips back into one clip group (reusing their most common group)", .check = &needs_selection, .handler = &clip_regroup, .journal = true, .undoable = true},
    {.name = "clip.unloop", .title = "Unloop...", .menu = "Clip", .args = "{clips?, mode?: remove|flatten} — remove = keep only the original clip; flatten = keep the copies as ordinary clips", .check = &needs_selection, .handler = &clip_unloop, .journal = true, .undoable = true},
    {.name = "clip.effects_set", .title = "Set Clip Effects", .args = "{clips?, params: {name: number}} — stores clip-effect settings on the clips", .check = &needs_selection, .handler = &clip_effects_set, .journal = true, .undoable = true},
    {.name = "clip.effects_bypass", .title = "Bypass", .menu = "Clip > Clip Effects", .args = "{clips?, value?: bool} (toggles when omitted)", .check = &needs_selection, .handler = &clip_effects_bypass, .journal = true, .undoable = true},
    {.name = "clip.effects_render", .title = "Render", .menu = "Clip > Clip Effects", .args = "{clips?} — renders clip gain and fades into new audio and clears the clip effects", .check = &needs_selection, .handler = &clip_effects_render, .journal = true, .undoable = true},
    {.name = "clip.conform_to_tempo", .title = "Conform to Tempo", .menu = "Clip", .args = "{clips?, source_bpm?} — stretches audio clips so their length in bars follows the session tempo; the first conform records the clip's tempo", .check = &needs_selection, .handler = &clip_conform_to_tempo, .journal = true, .undoable = true},
    {.name = "clip.remove_pitch_shift", .title = "Remove Pitch Shift", .menu = "Clip", .args = "{clips?} — re-renders vari-speed (stretched) clips with pitch preserved", .check = &needs_selection, .handler = &clip_remove_pitch_shift, .journal = true, .undoable = true},
};
// Adding or dropping a row stops the build until this number is changed with it.
static_assert(std::size(clip_loop_effect_rows) == 7);

}  // namespace

// The rows have static storage, so the returned span stays valid for the life of the program.
std::span<const CommandSpec> clip_loop_effect_commands() { return clip_loop_effect_rows; }

}  // namespace wavelark::engine
