// The session document: the writer and the load repair. The writer walks the
// record descriptions of describe.hpp; the reader lives in read.cpp.

#include "wavelark/model/document.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "wavelark/base/json.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/model/describe.hpp"
#include "wavelark/model/read.hpp"
#include "kinds.hpp"
#include "text_writer.hpp"

namespace wavelark::model {

namespace {

using base::JsonWriter;
using namespace fields;

using text::write;

const double* grid_seconds(const GridValue& g) {
    const auto* secs = std::get_if<GridValue::Seconds>(&g.value);
    return secs ? &secs->value : nullptr;
}

void repair_tempo(TempoMap& tempo) {
    // Positions are converted through the tempo: a zero, negative or
    // unbounded one would divide by zero or overflow every conversion.
    for (auto& e : tempo.tempos) {
        if (!std::isfinite(e.bpm) || e.bpm <= 0.0)
            e.bpm = 120.0;
        else
            e.bpm = std::clamp(e.bpm, min_bpm, max_bpm);
    }
}

// ---- repair ---------------------------------------------------------------

bool finite_positive(double v) { return std::isfinite(v) && v > 0.0; }

// The largest id in use, over every kind of record that takes one.
void repair_sequence(Sequence& seq) {
    // MIDI data from outside may hold any byte; the players index by channel
    // and note, so bring them into MIDI's ranges.
    for (auto& n : seq.notes) {
        n.pitch = std::min<std::uint8_t>(n.pitch, 127);
        n.velocity = std::min<std::uint8_t>(n.velocity, 127);
        n.release_velocity = std::min<std::uint8_t>(n.release_velocity, 127);
        n.channel = std::min<std::uint8_t>(n.channel, 15);
        n.length = std::max<std::int64_t>(n.length, 1);
    }
    for (auto& c : seq.ctrls) c.channel = std::min<std::uint8_t>(c.channel, 15);
}

void repair_grid(GridValue& g, const GridValue& fallback) {
    if (const double* secs = grid_seconds(g); secs && !finite_positive(*secs)) g = fallback;
}

// A track's folder must lead, through folders, to a track outside any folder.
// A chain that comes back to where it started is cut at the track that
// closes the loop. Each track is walked once, so a long chain of folders in
// a damaged document costs no more than its length.
void break_folder_cycles(SharedList<Track>& list) {
    const SharedList<Track>& tracks = list;
    std::map<std::uint64_t, std::size_t> index;
    for (std::size_t i = 0; i < tracks.size(); ++i) index.emplace(tracks[i].id, i);
    enum : std::uint8_t { unwalked, on_chain, settled };
    std::vector<std::uint8_t> state(tracks.size(), unwalked);
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        chain.clear();
        std::size_t at = i;
        while (state[at] == unwalked) {
            state[at] = on_chain;
            chain.push_back(at);
            if (!tracks[at].folder) break;
            const auto next = index.find(*tracks[at].folder);
            if (next == index.end()) break;  // stale: names nothing
            if (state[next->second] == on_chain) {
                list.mut(at).folder.reset();
                break;
            }
            // A settled track ends the walk: its own chain is known to end.
            at = next->second;
        }
        for (const std::size_t k : chain) state[k] = settled;
    }
}

}  // namespace

bool automation_target_exists(const AutoParam& param, const Mixer& mixer) {
    return std::visit(
        [&mixer](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, AutoParam::Pan>) return v.index < mixer.pan.size();
            else if constexpr (std::is_same_v<V, AutoParam::SendLevel> || std::is_same_v<V, AutoParam::SendPan> ||
                               std::is_same_v<V, AutoParam::SendMute>)
                return v.slot < mixer.sends.size();
            else if constexpr (std::is_same_v<V, AutoParam::Plugin>) return v.slot < mixer.inserts.size();
            else return true;
        },
        param.value);
}

std::expected<std::string, std::string> Session::to_json_pretty() const {
    try {
        JsonWriter w(base::JsonStyle::Pretty);
        write(w, *this);
        return w.take();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::expected<void, std::string> write_session_document(const Session& session,
                                                        const std::function<void(std::string_view)>& sink,
                                                        std::size_t chunk) {
    try {
        JsonWriter w(base::JsonStyle::Pretty, sink, chunk);
        write(w, session);
        w.flush();
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::expected<Session, SessionLoadError> Session::from_json(std::string_view text) {
    return load_session(text);
}

std::optional<std::string> bring_sample_rate_into_range(Session& session) {
    const auto in_range = [](std::uint32_t rate) { return rate >= lowest_session_rate && rate <= highest_session_rate; };
    const std::uint32_t rate = session.sample_rate;
    if (in_range(rate)) return std::nullopt;
    // Every position counts samples at the rate the audio was brought in at,
    // which each source records: the rate most of them share.
    std::map<std::uint32_t, std::size_t> counts;
    for (const Source& source : session.sources)
        if (in_range(source.sample_rate)) ++counts[source.sample_rate];
    const auto most = std::ranges::max_element(counts, {}, [](const auto& entry) { return entry.second; });
    session.sample_rate = most == counts.end() ? 48000 : most->first;
    return fmt::format("the sample rate {} Hz lay outside {} to {} Hz: the session runs at {} Hz{}", rate,
                       lowest_session_rate, highest_session_rate, session.sample_rate,
                       most == counts.end() ? "" : ", the rate of its audio files");
}

std::int64_t longest_session_days(std::uint32_t rate) {
    return longest_session / (std::int64_t{rate == 0 ? 48000 : rate} * 86400);
}

namespace {

bool beyond(std::int64_t v) { return v > longest_session || v < -longest_session; }

bool offset_beyond(const Clip& c) {
    const auto* audio = std::get_if<AudioContent>(&c.content);
    return audio && beyond(audio->offset);
}

bool span_beyond(const Clip& c) {
    return c.length > longest_session || beyond(c.start) || beyond(base::sat_add(c.start, c.length));
}

bool marker_beyond(const MemoryLocation& m) { return beyond(m.start) || beyond(m.end); }

bool point_beyond(const AutomationPoint& p) { return beyond(p.at); }

std::string clip_words(const Clip& c, const Track& t) {
    return fmt::format("clip \u201c{}\u201d on \u201c{}\u201d", c.name, t.name);
}

// Why the load would change the clip, as a command's refusal says it.
std::optional<std::string> clip_refusal(const Clip& c, const Track& t, std::int64_t days) {
    if (c.length < 1)
        return fmt::format("{} would be shorter than one sample: its length would be {} samples", clip_words(c, t),
                           c.length);
    if (c.length > longest_session)
        return fmt::format("{} would be {} samples long, beyond {} days", clip_words(c, t), c.length, days);
    if (span_beyond(c))
        return fmt::format("{} would lie at samples {} to {}, beyond {} days", clip_words(c, t), c.start,
                           base::sat_add(c.start, c.length), days);
    if (offset_beyond(c))
        return fmt::format("{} would start {} samples into its file, beyond {} days", clip_words(c, t),
                           std::get<AudioContent>(c.content).offset, days);
    return std::nullopt;
}

// Whether the load moves the clip or leaves it out.
bool clip_beyond_longest_session(const Clip& c) { return c.length < 1 || span_beyond(c) || offset_beyond(c); }

}  // namespace

std::optional<std::string> first_position_beyond_longest_session(const Session& session, const Session& kept) {
    const std::int64_t days = longest_session_days(session.sample_rate);
    for (std::size_t i = 0; i < session.tracks.size(); ++i) {
        // A part still shared with the track of `kept` in the same place was
        // looked at when it was made; a moved track is looked at whole.
        const Track* was = i < kept.tracks.size() && kept.tracks[i].id == session.tracks[i].id ? &kept.tracks[i] : nullptr;
        if (was && session.tracks.handle(i).same(kept.tracks.handle(i))) continue;
        const Track& t = session.tracks[i];
        for (std::size_t j = 0; j < t.playlists.size(); ++j) {
            const SharedVector<Clip>& clips = t.playlists[j].clips;
            if (was && j < was->playlists.size() && clips.handle().same(was->playlists[j].clips.handle())) continue;
            for (const Clip& c : clips)
                if (auto refusal = clip_refusal(c, t, days)) return refusal;
        }
        if (was && t.automation.handle().same(was->automation.handle())) continue;
        for (const AutomationLane& lane : t.automation)
            for (const AutomationPoint& p : lane.points)
                if (point_beyond(p))
                    return fmt::format("an automation point of \u201c{}\u201d would lie at sample {}, beyond {} days",
                                       t.name, p.at, days);
    }
    if (!session.markers.handle().same(kept.markers.handle()))
        for (const MemoryLocation& m : session.markers)
            if (marker_beyond(m))
                return fmt::format("memory location \u201c{}\u201d would lie at samples {} to {}, beyond {} days",
                                   m.name, m.start, m.end, days);
    return std::nullopt;
}

std::vector<std::string> bring_positions_into_range(Session& session) {
    std::vector<std::string> said;
    const std::int64_t limit = longest_session;
    const std::int64_t days = longest_session_days(session.sample_rate);
    // Nothing is taken for change in a sound session.
    const auto clip_damaged = clip_beyond_longest_session;
    for (std::size_t i = 0; i < session.tracks.size(); ++i) {
        const Track& read = std::as_const(session.tracks)[i];
        const bool clips = std::ranges::any_of(read.playlists, [&](const Playlist& p) {
            return std::ranges::any_of(p.clips.value(), clip_damaged);
        });
        const bool points = std::ranges::any_of(read.automation.value(), [&](const AutomationLane& lane) {
            return std::ranges::any_of(lane.points, point_beyond);
        });
        if (!clips && !points) continue;
        Track& t = session.tracks.mut(i);
        for (Playlist& p : t.playlists) {
            if (std::ranges::none_of(p.clips.value(), clip_damaged)) continue;
            for (Clip& c : p.clips.mut()) {
                if (!clip_damaged(c)) continue;
                const std::string what = clip_words(c, t);
                if (c.length < 1) {
                    said.push_back(fmt::format("left out {}: its length of {} samples is less than one sample", what,
                                               c.length));
                    continue;
                }
                if (auto* audio = std::get_if<AudioContent>(&c.content); audio && beyond(audio->offset)) {
                    said.push_back(fmt::format("{} started {} samples into its file, beyond {} days: it now starts "
                                               "at the file's start",
                                               what, audio->offset, days));
                    audio->offset = 0;
                }
                const std::int64_t length = std::min(c.length, limit);
                const std::int64_t start = std::clamp(c.start, -limit, limit - length);
                if (length != c.length || start != c.start) {
                    said.push_back(fmt::format("{} lay at samples {} to {}, beyond {} days: it now lies at {} to {}",
                                               what, c.start, base::sat_add(c.start, c.length),
                                               days, start, start + length));
                    c.start = start;
                    c.length = length;
                }
            }
        }
        for (AutomationLane& lane : t.automation.mut()) {
            const auto n = std::erase_if(lane.points, point_beyond);
            if (n > 0)
                said.push_back(fmt::format("left out {} automation point{} of \u201c{}\u201d beyond {} days", n,
                                           n == 1 ? "" : "s", t.name, days));
        }
    }
    if (std::ranges::any_of(session.markers.value(), marker_beyond)) {
        for (MemoryLocation& m : session.markers.mut()) {
            if (!marker_beyond(m)) continue;
            const std::int64_t start = std::clamp(m.start, -limit, limit), end = std::clamp(m.end, -limit, limit);
            said.push_back(fmt::format("memory location \u201c{}\u201d lay at samples {} to {}, beyond {} days: it "
                                       "now lies at {} to {}",
                                       m.name, m.start, m.end, days, start, end));
            m.start = start;
            m.end = end;
        }
    }
    return said;
}

void Session::repair_after_load() {
    // Ids out of range are left to mend_ids(); the counter stays above the rest.
    if (const auto m = largest_id_in_use(*this)) {
        next_id = std::max(next_id, *m + 1);
    } else if (next_id == 0) {
        next_id = 1;
    }

    // Every position is counted at this rate; a zero would divide by zero.
    if (sample_rate == 0) sample_rate = 48000;
    repair_tempo(tempo);

    // A repair pass takes every track for change; a loaded session holds
    // each track once, so nothing is copied.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track& t = tracks.mut(i);
        t.mixer.sanitize();
        if (t.playlists.empty()) t.playlists.push_back(Playlist{t.name, {}});
        if (t.active_playlist >= t.playlists.size()) t.active_playlist = 0;
        for (auto& p : t.playlists) {
            p.clips.erase_if([](const Clip& c) { return c.length < 1; });
            for (auto& c : p.clips.mut()) {
                c.clamp_fades();
                if (!std::isfinite(c.gain_db)) c.gain_db = 0.0f;
                if (!finite_positive(c.stretch)) c.stretch = 1.0;
                for (auto& g : c.gain_env)
                    if (!std::isfinite(g.gain_db)) g.gain_db = 0.0f;
                if (auto* m = std::get_if<MidiContent>(&c.content)) repair_sequence(m->sequence);
            }
            p.sort_clips();
        }
        for (auto& lane : t.automation.mut()) {
            std::erase_if(lane.points, [](const AutomationPoint& p) { return !std::isfinite(p.value); });
            std::stable_sort(lane.points.begin(), lane.points.end(),
                             [](const AutomationPoint& a, const AutomationPoint& b) { return a.at < b.at; });
        }
        // A lane whose parameter names no pan entry, send or insert slot of
        // the strip automates nothing; the players would index past the strip.
        t.automation.erase_if([&t](const AutomationLane& lane) {
            return !automation_target_exists(lane.param, t.mixer);
        });
    }
    break_folder_cycles(tracks);

    for (auto& v : videos) {
        if (!std::isfinite(v.frame_rate) || v.frame_rate < 0.0) v.frame_rate = 0.0;
        if (!std::isfinite(v.duration) || v.duration < 0.0) v.duration = 0.0;
    }

    // Only MIDI originals need the clip ids; most sessions have none.
    if (!std::as_const(midi_originals).empty()) {
        const std::set<std::uint64_t> clip_ids = all_clip_ids();
        midi_originals.erase_if([&clip_ids](const auto& e) { return clip_ids.count(e.first) == 0; });
        for (auto& [id, seq] : midi_originals.mut()) repair_sequence(seq);
    }

    // The marker rulers are numbered 1 to 5.
    for (auto& m : markers.mut()) m.ruler = std::clamp<std::uint8_t>(m.ruler, 1, 5);

    ZoomState& z = edit.zoom;
    const ZoomState fresh;
    if (!finite_positive(z.samples_per_px)) z.samples_per_px = 1024.0;
    if (!std::isfinite(z.waveform_zoom) || !(z.waveform_zoom > 0.0f)) z.waveform_zoom = 1.0f;
    for (std::size_t i = 0; i < z.presets.size(); ++i)
        if (!finite_positive(z.presets[i])) z.presets[i] = fresh.presets[i];
    // A setting that is not a number means nothing, and a NaN would make
    // every copy of the session unequal to itself.
    edit.values.erase_if([](const auto& e) { return !std::isfinite(e.second); });
    repair_grid(edit.grid, EditState::default_grid());
    repair_grid(edit.nudge, EditState::default_nudge());
}

}  // namespace wavelark::model
