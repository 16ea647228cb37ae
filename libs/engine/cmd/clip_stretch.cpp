// Placing audio files, capture, and clip stretch, pitch and tempo.
//
// Elastic renders keep the material the clip played before its first render
// in the edit state ("elastic.{id}.src/off/len"), so later ratios stretch from
// that original instead of compounding; conform keeps the clip's tempo and
// reference length ("clip.bpm.{id}", "clip.len0.{id}") for the same reason.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "clip_shared.hpp"
#include "families.hpp"
#include "family_utilities.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/clip_ops.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

using model::Clip;
using model::Session;

namespace {

bool is_audio(const Clip& clip) { return std::holds_alternative<model::AudioContent>(clip.content); }

// Not a positive finite number reads as 1.0.
double effective_stretch(double stretch) { return stretch > 0.0 && std::isfinite(stretch) ? stretch : 1.0; }

// The prefix brings its own closing dot: "clip.bpm." and 7 give "clip.bpm.7".
std::string clip_key(std::string_view prefix, std::uint64_t id) { return fmt::format("{}{}", prefix, id); }
// Writes the keys that usable_record reads back through model::elastic_value, such as
// "elastic.7.src"; both sides must agree on the names.
std::string elastic_key(std::uint64_t id, std::string_view name) { return fmt::format("elastic.{}.{}", id, name); }

// The material a clip played before its first elastic render.
struct ElasticRecord {
    std::uint64_t source = 0;
    std::int64_t offset = 0;
    std::int64_t length = 1;
};

// Gives nothing when one of the three values is absent or the recorded file is no longer in the
// session. Callers then treat the clip as having no record, and clip_elastic_properties writes a
// new one from the material the clip plays now.
std::optional<ElasticRecord> usable_record(const Session& s, std::uint64_t id) {
    const auto src = model::elastic_value(s, id, "src");
    const auto off = model::elastic_value(s, id, "off");
    const auto len = model::elastic_value(s, id, "len");
    if (!src || !off || !len) return std::nullopt;
    const std::int64_t source = base::trunc_to_i64(*src);
    // Must come before the cast below, which would turn a negative number into a huge unsigned id.
    if (source < 0) return std::nullopt;
    const auto has = std::any_of(s.sources.begin(), s.sources.end(), [&](const model::Source& x) {
        return x.id == static_cast<std::uint64_t>(source);
    });
    if (!has) return std::nullopt;
    return ElasticRecord{static_cast<std::uint64_t>(source), base::trunc_to_i64(*off),
                         std::max<std::int64_t>(base::trunc_to_i64(*len), 1)};
}

// Touches only content, length and stretch. Fades are left alone although the length may shrink,
// so the caller has to clamp them once the final length is set.
void restore_record(Clip& clip, const ElasticRecord& record) {
    clip.content = model::AudioContent{record.source, record.offset};
    clip.length = record.length;
    clip.stretch = 1.0;
}

// Replaces every clip with the copy's id on the track's active playlist by
// the copy, cutting what lies under it.
void replace_on_track(Session& m, std::uint64_t track, Clip clip) {
    // The old version goes first, so the playlist doesn't end up with two clips of one id. `clip`
    // is passed by value, so it survives the removal of the clip it was copied from.
    if (model::Track* t = m.track_mut(track))
        if (model::Playlist* p = t->active()) std::erase_if(p->clips.mut(), [&](const Clip& c) { return c.id == clip.id; });
    model::clear_under_clip(m, track, std::move(clip));
}

// The tempo in force at a sample position: the last tempo event at or before
// its (rounded) tick, the first event's before it, 120 without events.
double tempo_at_sample(const Session& s, std::int64_t position) {
    const auto& tempos = s.tempo.tempos;
    if (tempos.empty()) return 120.0;
    const std::int64_t tick = s.tempo.ticks_at_sample(position, s.sample_rate);
    double bpm = tempos.front().bpm;
    // Relies on the events being in ascending tick order. With 120 at tick 0 and 90 at tick 1920,
    // a position at tick 1919 gives 120 and one at tick 1920 gives 90.
    for (const model::TempoEvent& e : tempos) {
        if (e.tick > tick) break;
        bpm = e.bpm;
    }
    return bpm;
}

// A clip is never shorter than one sample: 0.3 rounds to 0 and becomes 1.
std::int64_t rounded_length(double value) { return std::max<std::int64_t>(base::round_to_i64(value), 1); }

}  // namespace

// ---- placing and capture ----------------------------------------------------------------

CommandResult clip_place_source(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "clip.place_source";
    const Json* source_arg = arg_member(args, "source");
    if (!source_arg || !(source_arg->is_number_unsigned() ||
                         (source_arg->is_number_integer() && source_arg->get<std::int64_t>() >= 0)))
        return bad_params_error(name, "`source` id required");
    const auto source_id = source_arg->is_number_unsigned() ? source_arg->get<std::uint64_t>()
                                                             : static_cast<std::uint64_t>(source_arg->get<std::int64_t>());
    const auto at = position_arg(engine, name, args, "at");
    if (!at) return std::unexpected(at.error());
    // Without `at` the clip goes to the start of the edit selection; a negative position is moved
    // to 0.
    const std::int64_t position = std::max<std::int64_t>(at->value_or(engine.session()->edit.selection.start), 0);
    const auto track = track_arg(engine, name, args, "track");
    if (!track) return std::unexpected(track.error());
    const Session& before = *engine.session();
    const auto source = std::find_if(before.sources.begin(), before.sources.end(),
                                     [&](const model::Source& x) { return x.id == source_id; });
    if (source == before.sources.end()) return bad_params_error(name, "no such audio file");
    // A copy, because the reference into the source list isn't to be relied on once the session is
    // taken for change and gains a track.
    const model::Source picked = *source;

    Session& m = engine.session_mut();
    std::uint64_t track_id = 0;
    if (*track) {
        // A given track is checked before a track is added, an id is drawn or anything is placed,
        // so this refusal has changed nothing.
        const model::Track* t = std::as_const(m).track_by_id(**track);
        if (!t || !model::plays_content(t->kind, model::AudioContent{}))
            return bad_params_error(name, "audio files go on audio tracks");
        track_id = **track;
    } else {
        // A file with fewer than two channels gets a mono track; every other one gets a stereo
        // track, even with six channels.
        track_id = m.add_track(model::TrackKind::Audio,
                               picked.channels < 2 ? model::ChannelFormat::mono() : model::ChannelFormat::stereo(),
                               picked.name);
    }
    const std::uint64_t clip_id = m.alloc_id();
    // The frame count is unsigned and clip lengths are signed, so it is capped before the cast. A
    // file with no frames still gives a clip one sample long.
    const auto frames = static_cast<std::int64_t>(std::min<std::uint64_t>(picked.frames, base::i64_max));
    Clip clip = Clip::make(clip_id, picked.name, position, std::max<std::int64_t>(frames, 1),
                           model::AudioContent{picked.id, 0});
    // What already lies under the new clip on that track is cut away, not overlapped.
    model::clear_under_clip(m, track_id, std::move(clip));
    return Json{{"clip", clip_id}, {"track", track_id}};
}

CommandResult clip_capture(Engine& engine, const Json& args, const CommandSpec&) {
    const Json* given = arg_member(args, "name");
    // A missing name, or one that isn't a string, gives "Captured". The handler does nothing to
    // the clips but rename them.
    const std::string name = given && given->is_string() ? given->get<std::string>() : std::string("Captured");
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    for (std::uint64_t id : ids)
        if (Clip* c = lookup.find_mut(m, id)) c->name = name;
    return Json{{"clips", ids.size()}};
}

// ---- stretch, pitch and tempo -----------------------------------------------------------

CommandResult clip_elastic_properties(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "clip.elastic_properties";
    const double ratio = std::clamp(arg_f64_or(args, "ratio", 1.0), 0.05, 20.0);
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    std::uint64_t rendered = 0;
    for (std::uint64_t id : ids) {
        const auto found = lookup.find(m, id);
        if (!found) continue;
        const std::uint64_t track = found->track;
        // The work is done on a copy, so a render that fails or yields nothing leaves the clip on
        // the playlist as it was.
        Clip copy = *found->clip;
        const model::Track* t = std::as_const(m).track_by_id(track);
        // Only a track with an elastic setting other than "varispeed" has new audio rendered;
        // elsewhere the ratio is just stored as the clip's stretch.
        const bool elastic_track = t && t->elastic && *t->elastic != "varispeed";
        const auto record = usable_record(m, id);
        // Going back to the recorded material keeps ratios from compounding: a clip of 48000
        // samples rendered at 2.0 is 96000 long, and a later 1.5 gives 72000, not 144000.
        if (record) restore_record(copy, *record);
        // On this path the copy, restored or not, is dropped: the clip keeps its content and
        // length and only its stretch changes.
        if (!(elastic_track && is_audio(copy))) {
            if (Clip* c = lookup.find_mut(m, id)) c->stretch = ratio;
            continue;
        }
        const std::int64_t target = rounded_length(static_cast<double>(copy.length) * ratio);
        const auto made = stretch_clip_to_length(m, name, copy, target);
        if (!made) return std::unexpected(made.error());
        if (!*made) continue;
        // Written only for the first render, and before the copy's content and length are replaced
        // below, while they still describe the original material.
        if (!record) {
            const auto& audio = std::get<model::AudioContent>(copy.content);
            m.edit.values.insert_or_assign(elastic_key(id, "src"), static_cast<double>(audio.source));
            m.edit.values.insert_or_assign(elastic_key(id, "off"), static_cast<double>(audio.offset));
            m.edit.values.insert_or_assign(elastic_key(id, "len"), static_cast<double>(copy.length));
        }
        m.edit.values.insert_or_assign(elastic_key(id, "ratio"), ratio);
        // The new audio already carries the ratio, so the clip plays it from its first frame with
        // a stretch of 1.0.
        copy.content = model::AudioContent{**made, 0};
        copy.length = target;
        copy.stretch = 1.0;
        // A shorter render must not keep longer fades.
        copy.clamp_fades();
        replace_on_track(m, track, std::move(copy));
        ++rendered;
    }
    return Json{{"ratio", ratio}, {"rendered", rendered}};
}

CommandResult clip_remove_warp(Engine& engine, const Json& args, const CommandSpec&) {
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    std::uint64_t restored = 0;
    for (std::uint64_t id : ids) {
        // The record has to be read before its keys are erased at the end of this round.
        const auto record = usable_record(m, id);
        if (Clip* c = lookup.find_mut(m, id)) {
            // The stretch is reset even for a clip without a record, but only restored clips are
            // counted.
            c->stretch = 1.0;
            if (record) {
                restore_record(*c, *record);
                // Both fades, not only the fade-out: the restored clip may be shorter.
                c->clamp_fades();
                ++restored;
            }
        }
        // With the keys gone, the next elastic render takes the clip's material at that time as
        // its new original.
        for (std::string_view key : {"src", "off", "len", "ratio"}) m.edit.values.erase(elastic_key(id, key));
    }
    return Json{{"restored", restored}};
}

CommandResult clip_remove_pitch_shift(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "clip.remove_pitch_shift";
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    std::uint64_t count = 0;
    for (std::uint64_t id : ids) {
        const auto found = lookup.find(m, id);
        if (!found) continue;
        const std::uint64_t track = found->track;
        Clip copy = *found->clip;
        // The stored pitch value goes for every clip found, including those the next line passes
        // over.
        m.edit.values.erase(clip_key("clip.pitch.", id));
        // A stretch within 1e-9 of 1.0 counts as none, so nothing is rendered for it.
        if (!is_audio(copy) || !std::isfinite(copy.stretch) || std::abs(copy.stretch - 1.0) < 1e-9) continue;
        // The target is the length the clip already has, so it keeps its place and size on the
        // timeline while the stretch moves into the audio. This is also why the fades need no
        // clamping here.
        const auto made = stretch_clip_to_length(m, name, copy, copy.length);
        if (!made) return std::unexpected(made.error());
        if (!*made) continue;
        copy.content = model::AudioContent{**made, 0};
        copy.stretch = 1.0;
        replace_on_track(m, track, std::move(copy));
        ++count;
    }
    return Json{{"clips", count}};
}

CommandResult clip_conform_to_tempo(Engine& engine, const Json& args, const CommandSpec&) {
    constexpr std::string_view name = "clip.conform_to_tempo";
    std::optional<double> source_bpm;
    if (const Json* v = arg_member(args, "source_bpm"); v && v->is_number()) {
        const double bpm = v->get<double>();
        if (std::isfinite(bpm)) {
            // Only a finite number is held to this range; a missing value, another type or a
            // number that isn't finite counts as not given.
            if (!(bpm >= 5.0 && bpm <= 1000.0)) return bad_params_error(name, "source_bpm must be 5..1000");
            source_bpm = bpm;
        }
    }
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    const ClipLookup lookup(*engine.session(), ids);
    Session& m = engine.session_mut();
    Json list = Json::array();
    for (std::uint64_t id : ids) {
        const auto found = lookup.find(m, id);
        // Clips that aren't audio or are locked against edits are passed over and don't appear in
        // the returned list.
        if (!found || !is_audio(*found->clip) || found->clip->edit_locked) continue;
        const Clip& clip = *found->clip;
        const double w = tempo_at_sample(m, clip.start);
        std::string bpm_key = clip_key("clip.bpm.", id);
        std::string len_key = clip_key("clip.len0.", id);
        const auto stored = [&](const std::string& key) -> std::optional<double> {
            const auto it = std::as_const(m).edit.values.find(key);
            if (it == std::as_const(m).edit.values.end() || !std::isfinite(it->second)) return std::nullopt;
            return it->second;
        };
        // The given tempo wins, then the recorded one, then the tempo at the clip's start. A first
        // conform without `source_bpm` therefore gives a ratio of 1.0 and serves to record the
        // tempo.
        const double u = source_bpm ? *source_bpm : stored(bpm_key).value_or(w);
        // The reference is the length without stretch: a clip of 96000 samples at a stretch of 2.0
        // gives 48000. Once recorded it is reused, so repeated conforms start from the same
        // length.
        const double v = std::max(stored(len_key).value_or(static_cast<double>(clip.length) /
                                                           effective_stretch(clip.stretch)),
                                  1.0);
        m.edit.values.insert_or_assign(std::move(bpm_key), u);
        m.edit.values.insert_or_assign(std::move(len_key), v);
        // A slower session makes the clip longer: 120 recorded against 100 now gives 1.2, and
        // 48000 samples become 57600. Back at 120 the ratio is 1.0 and the length is 48000 again.
        const double s = std::clamp(u / w, 0.05, 20.0);
        const std::int64_t length = rounded_length(v * s);
        if (Clip* c = lookup.find_mut(m, id)) {
            c->stretch = s;
            c->length = length;
            c->clamp_fades();
        }
        // JSON has no form for infinity or NaN, so such a number is reported as null.
        list.push_back(Json{{"bpm", finite_or_null(w)}, {"clip", id}, {"source_bpm", finite_or_null(u)},
                            {"stretch", finite_or_null(s)}});
    }
    return Json{{"clips", std::move(list)}};
}

}  // namespace wavelark::engine
