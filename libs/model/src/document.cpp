// The session document: the writer and the load repair. The writer walks the
// record descriptions of describe.hpp; the reader lives in read.cpp.

#include "wavelark/model/document.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "wavelark/base/json.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/model/describe.hpp"
#include "wavelark/model/read.hpp"
#include "kinds.hpp"

namespace wavelark::model {

namespace {

using base::JsonWriter;
using namespace fields;

template <class T>
void write(JsonWriter& w, const T& v);

// Enumerations with data of the mixer, automation, grid, sequence and format
// records; defined below the generic writer.
void write_data_variant(JsonWriter& w, const Route& r);
void write_data_variant(JsonWriter& w, const ChannelFormat& f);
void write_data_variant(JsonWriter& w, const AutoParam& p);
void write_data_variant(JsonWriter& w, const CtrlKind& k);
void write_data_variant(JsonWriter& w, const GridValue& g);

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Writes one described record as an object, keys in declaration order.
template <class R>
struct RecordWriter {
    JsonWriter& w;
    const R& r;

    void record(std::string_view) {}

    template <class M>
    void field(std::string_view key, M R::*m) {
        w.key(key);
        write(w, r.*m);
    }

    template <class M, class D>
    void field(std::string_view key, M R::*m, D&&, Omit omit = Omit::never) {
        const M& value = r.*m;
        if constexpr (detail::is_vector<M>::value) {
            if (omit == Omit::when_empty && value.empty()) return;
        } else if constexpr (std::is_same_v<M, bool>) {
            if (omit == Omit::when_false && !value) return;
        } else if constexpr (detail::is_optional<M>::value) {
            if (omit == Omit::when_absent && !value) return;
        }
        w.key(key);
        write(w, value);
    }

    template <class M, class D>
    void object_default(std::string_view key, M R::*m, D&&) { field(key, m); }

    void usize_field(std::string_view key, std::uint64_t R::*m) { field(key, m); }
};

template <class E>
void write_unit(JsonWriter& w, E e) {
    const auto names = variant_names(Tag<E>{});
    const auto i = static_cast<std::size_t>(e);
    w.str(i < names.size() ? names[i] : std::string_view{});
}

// ---- enumerations with data -----------------------------------------------

void write_content(JsonWriter& w, const ClipContent& c) {
    w.begin_object();
    if (const auto* a = std::get_if<AudioContent>(&c)) {
        w.key("Audio").begin_object();
        w.key("source").u64(a->source);
        w.key("offset").i64(a->offset);
        w.end_object();
    } else if (const auto* m = std::get_if<MidiContent>(&c)) {
        w.key("Midi").begin_object();
        w.key("sequence");
        write(w, m->sequence);
        w.end_object();
    } else if (const auto* v = std::get_if<VideoContent>(&c)) {
        w.key("Video").begin_object();
        w.key("source").u64(v->source);
        w.key("offset").i64(v->offset);
        w.end_object();
    }
    w.end_object();
}

template <class T>
void write(JsonWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_same_v<T, char32_t>) {
        std::string s;
        append_utf8(s, v);
        w.str(s);
    } else if constexpr (detail::is_integer_v<T>) {
        if constexpr (std::is_signed_v<T>)
            w.i64(static_cast<std::int64_t>(v));
        else
            w.u64(static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_same_v<T, float>) {
        w.f32(v);
    } else if constexpr (std::is_same_v<T, double>) {
        w.f64(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.str(v);
    } else if constexpr (detail::is_optional<T>::value) {
        if (v)
            write(w, *v);
        else
            w.null();
    } else if constexpr (detail::is_vector<T>::value || detail::is_std_array<T>::value ||
                         std::is_same_v<T, std::set<std::string>>) {
        w.begin_array();
        for (const auto& e : v) write(w, e);
        w.end_array();
    } else if constexpr (detail::is_pair<T>::value) {
        w.begin_array();
        write(w, v.first);
        write(w, v.second);
        w.end_array();
    } else if constexpr (std::is_same_v<T, GainPoint>) {
        w.begin_array();
        w.i64(v.offset);
        w.f32(v.gain_db);
        w.end_array();
    } else if constexpr (detail::is_text_map<T>::value) {
        w.begin_object();
        for (const auto& [k, e] : v) {
            w.key(k);
            write(w, e);
        }
        w.end_object();
    } else if constexpr (detail::is_id_map<T>::value) {
        w.begin_object();
        for (const auto& [k, e] : v) {
            w.key(std::to_string(k));
            write(w, e);
        }
        w.end_object();
    } else if constexpr (std::is_same_v<T, ClipContent>) {
        write_content(w, v);
    } else if constexpr (UnitEnum<T>) {
        write_unit(w, v);
    } else if constexpr (Described<T>) {
        w.begin_object();
        RecordWriter<T> rw{w, v};
        fields::describe(rw, Tag<T>{});
        w.end_object();
    } else {
        write_data_variant(w, v);
    }
}

// ---- enumerations with data of the other records ----------------------------

// A variant with one value: {"Name": value}.
template <class T>
void write_newtype(JsonWriter& w, std::string_view name, const T& value) {
    w.begin_object();
    w.key(name);
    write(w, value);
    w.end_object();
}

void write_data_variant(JsonWriter& w, const Route& r) {
    if (std::holds_alternative<Route::None>(r.value)) {
        w.str("None");
    } else if (std::holds_alternative<Route::Main>(r.value)) {
        w.str("Main");
    } else if (const auto* bus = std::get_if<Route::Bus>(&r.value)) {
        write_newtype(w, "Bus", bus->id);
    } else if (const auto* hw = std::get_if<Route::Hardware>(&r.value)) {
        write_newtype(w, "Hardware", hw->name);
    }
}

void write_data_variant(JsonWriter& w, const ChannelFormat& f) {
    if (f.kind == ChannelFormat::Kind::Ambisonics)
        write_newtype(w, "Ambisonics", f.order);
    else
        w.str(f.variant_name());
}

void write_data_variant(JsonWriter& w, const AutoParam& p) {
    std::visit(
        [&w](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, AutoParam::Volume>) w.str("Volume");
            else if constexpr (std::is_same_v<V, AutoParam::Mute>) w.str("Mute");
            else if constexpr (std::is_same_v<V, AutoParam::Pan>) write_newtype(w, "Pan", v.index);
            else if constexpr (std::is_same_v<V, AutoParam::SendLevel>) write_newtype(w, "SendLevel", v.slot);
            else if constexpr (std::is_same_v<V, AutoParam::SendPan>) write_newtype(w, "SendPan", v.slot);
            else if constexpr (std::is_same_v<V, AutoParam::SendMute>) write_newtype(w, "SendMute", v.slot);
            else {
                w.begin_object();
                w.key("Plugin").begin_object();
                w.key("slot").u64(v.slot);
                w.key("param").str(v.param);
                w.end_object();
                w.end_object();
            }
        },
        p.value);
}

void write_data_variant(JsonWriter& w, const CtrlKind& k) {
    std::visit(
        [&w](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, CtrlKind::Cc>) write_newtype(w, "Cc", v.number);
            else if constexpr (std::is_same_v<V, CtrlKind::PolyPressure>) write_newtype(w, "PolyPressure", v.note);
            else if constexpr (std::is_same_v<V, CtrlKind::PitchBend>) w.str("PitchBend");
            else if constexpr (std::is_same_v<V, CtrlKind::ChannelPressure>) w.str("ChannelPressure");
            else w.str("Program");
        },
        k.value);
}

void write_data_variant(JsonWriter& w, const GridValue& g) {
    w.begin_object();
    if (const auto* n = std::get_if<GridValue::Note>(&g.value)) {
        w.key("Note").begin_object();
        w.key("value");
        write(w, n->value);
        w.key("dotted").boolean(n->dotted);
        w.key("triplet").boolean(n->triplet);
        w.end_object();
    } else if (const auto* secs = std::get_if<GridValue::Seconds>(&g.value)) {
        w.key("Seconds").f64(secs->value);
    } else if (const auto* frames = std::get_if<GridValue::Frames>(&g.value)) {
        w.key("Frames").i64(frames->value);
    } else if (const auto* samples = std::get_if<GridValue::Samples>(&g.value)) {
        w.key("Samples").i64(samples->value);
    }
    w.end_object();
}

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
std::optional<std::uint64_t> largest_id(const Session& s) {
    std::optional<std::uint64_t> m;
    auto see = [&m](std::uint64_t id) { m = m ? std::max(*m, id) : id; };
    for (const auto& t : s.tracks) {
        see(t.id);
        for (const auto& p : t.playlists)
            for (const auto& c : p.clips) see(c.id);
    }
    for (const auto& x : s.sources) see(x.id);
    for (const auto& x : s.videos) see(x.id);
    for (const auto& x : s.busses) see(x.id);
    for (const auto& x : s.markers) see(x.id);
    for (const auto& x : s.groups) see(x.id);
    return m;
}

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
void break_folder_cycles(std::vector<Track>& tracks) {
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
                tracks[at].folder.reset();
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

std::expected<Session, SessionLoadError> Session::from_json(std::string_view text) {
    return load_session(text);
}

void Session::repair_after_load() {
    if (const auto m = largest_id(*this)) {
        const std::uint64_t above = base::sat_add(*m, std::uint64_t{1});
        next_id = std::max(next_id, above);
    } else if (next_id == 0) {
        next_id = 1;
    }

    // Every position is counted at this rate; a zero would divide by zero.
    if (sample_rate == 0) sample_rate = 48000;
    repair_tempo(tempo);

    for (auto& t : tracks) {
        t.mixer.sanitize();
        if (t.playlists.empty()) t.playlists.push_back(Playlist{t.name, {}});
        if (t.active_playlist >= t.playlists.size()) t.active_playlist = 0;
        for (auto& p : t.playlists) {
            std::erase_if(p.clips, [](const Clip& c) { return c.length < 1; });
            for (auto& c : p.clips) {
                c.clamp_fades();
                if (!std::isfinite(c.gain_db)) c.gain_db = 0.0f;
                if (!finite_positive(c.stretch)) c.stretch = 1.0;
                for (auto& g : c.gain_env)
                    if (!std::isfinite(g.gain_db)) g.gain_db = 0.0f;
                if (auto* m = std::get_if<MidiContent>(&c.content)) repair_sequence(m->sequence);
            }
            p.sort_clips();
        }
        for (auto& lane : t.automation) {
            std::erase_if(lane.points, [](const AutomationPoint& p) { return !std::isfinite(p.value); });
            std::stable_sort(lane.points.begin(), lane.points.end(),
                             [](const AutomationPoint& a, const AutomationPoint& b) { return a.at < b.at; });
        }
        // A lane whose parameter names no pan entry, send or insert slot of
        // the strip automates nothing; the players would index past the strip.
        std::erase_if(t.automation, [&t](const AutomationLane& lane) {
            return !automation_target_exists(lane.param, t.mixer);
        });
    }
    break_folder_cycles(tracks);

    for (auto& v : videos) {
        if (!std::isfinite(v.frame_rate) || v.frame_rate < 0.0) v.frame_rate = 0.0;
        if (!std::isfinite(v.duration) || v.duration < 0.0) v.duration = 0.0;
    }

    const std::set<std::uint64_t> clip_ids = all_clip_ids();
    std::erase_if(midi_originals, [&clip_ids](const auto& e) { return clip_ids.count(e.first) == 0; });
    for (auto& [id, seq] : midi_originals) repair_sequence(seq);

    // The marker rulers are numbered 1 to 5.
    for (auto& m : markers) m.ruler = std::clamp<std::uint8_t>(m.ruler, 1, 5);

    ZoomState& z = edit.zoom;
    const ZoomState fresh;
    if (!finite_positive(z.samples_per_px)) z.samples_per_px = 1024.0;
    if (!std::isfinite(z.waveform_zoom) || !(z.waveform_zoom > 0.0f)) z.waveform_zoom = 1.0f;
    for (std::size_t i = 0; i < z.presets.size(); ++i)
        if (!finite_positive(z.presets[i])) z.presets[i] = fresh.presets[i];
    // A setting that is not a number means nothing, and a NaN would make
    // every copy of the session unequal to itself.
    std::erase_if(edit.values, [](const auto& e) { return !std::isfinite(e.second); });
    repair_grid(edit.grid, EditState::default_grid());
    repair_grid(edit.nudge, EditState::default_nudge());
}

}  // namespace wavelark::model
