// The spine of the Audition import: session values, the two track passes
// (tracks, buses and master; then each strip with its automation, pan, racks,
// output, sends and clips), the pan law, markers and the leftovers.
// The strip pass is in convert_strip.cpp.

#include "session_converter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "convert_detail.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/i18n/catalogue.hpp"
#include "wavelark/model/document.hpp"
#include "wavelark/model/track.hpp"
#include "wavelark/qel_sesx/effects.hpp"
#include "wavelark/qel_sesx/fxmap.hpp"
#include "wavelark/qel_sesx/pan_fade_colour.hpp"
#include "wavelark/qel_sesx/spline.hpp"
#include "wavelark/qel_sesx/support.hpp"
#include "wavelark/qel_sesx/xmp.hpp"

namespace wavelark::qel_sesx {

namespace detail {

std::string_view thai(std::string_view item) {
    // The converters ask for the same few items once per clip: a small cache
    // by address spares the catalogue's hash of each. A slot keeps its own
    // copy of the English, so other text at a reused address is a miss.
    struct Slot {
        const char* at = nullptr;
        std::string english;
        std::string_view thai;
    };
    thread_local std::array<Slot, 32> slots;
    // Each address maps to one slot: dropping the low four bits and taking the remainder by 32
    // picks it. Two items that land on the same slot evict each other, which costs a fresh lookup
    // but never gives a wrong text, since both address and content are compared. Being
    // thread_local, the table needs no lock.
    Slot& slot = slots[(reinterpret_cast<std::uintptr_t>(item.data()) >> 4) % slots.size()];
    if (slot.at != item.data() || slot.english != item) {
        slot.at = item.data();
        slot.english.assign(item);
        slot.thai = i18n::thai_entry(item);
    }
    return slot.thai;
}

// The first match wins, and null means there is none. The pointer refers into the caller's
// components, so it lasts only as long as they do.
const SesxComponent* component_by_id(std::span<const SesxComponent> components, std::string_view id) {
    for (const SesxComponent& c : components)
        if (c.id == id) return &c;
    return nullptr;
}

// Matches the parameter's own index field, not its place in the vector, so a component that lists
// its parameters out of order or with gaps still resolves.
const SesxParameter* parameter_by_index(const SesxComponent& component, std::int64_t index) {
    for (const SesxParameter& p : component.parameters)
        if (p.index == index) return &p;
    return nullptr;
}

// A slot with an empty component_id counts as vacant, so a rack made only of such slots has no
// effect.
bool rack_has_effect(const SesxEffectsRack& rack) {
    return std::any_of(rack.slots.begin(), rack.slots.end(),
                       [](const SesxRackSlot& s) { return !s.component.component_id.empty(); });
}

bool any_keyframes(const SesxComponent& component) {
    return std::any_of(component.parameters.begin(), component.parameters.end(),
                       [](const SesxParameter& p) { return !p.keyframes.empty(); });
}

// Keeps plugin lanes on their inserts after one insert has been put in at from. With from 2, a
// lane on slot 1 stays and a lane on slot 2 goes to 3. Lanes that aren't for a plugin, or whose
// slot is at to or above, are left alone.
void move_plugin_lanes(std::vector<model::AutomationLane>& lanes, std::size_t from, std::size_t to) {
    std::erase_if(lanes, [&](model::AutomationLane& lane) {
        auto* plugin = std::get_if<model::AutoParam::Plugin>(&lane.param.value);
        if (!plugin || plugin->slot < from || plugin->slot >= to) return false;
        if (plugin->slot + 1u >= model::mixer_slot_count) return true;  // its insert fell off the strip
        ++plugin->slot;
        return false;
    });
}

}  // namespace detail

namespace session_converter {

// The order matters. session_values replaces the session and sets the limits the rest reads;
// first_pass creates each bus and route before second_pass looks them up, so a track can feed a
// bus listed after it; pan_law_pass needs the finished inserts and trims. The results are moved
// out at the end, so a converter can run only once.
SesxImport SessionConverter::run() {
    session_values();
    first_pass();
    // A file without a master still gets one, filed under id -1. It isn't added to converted_, so
    // second_pass doesn't visit it, and the report's count of masters stays as it was.
    if (!std::any_of(converted_.begin(), converted_.end(),
                     [](const TrackEntry& e) { return e.sesx->kind == SesxTrackKind::Master; })) {
        const std::uint64_t id = cx_.session.add_track(model::TrackKind::Master, session_format_, "Master");
        if (model::Track* t = cx_.session.track_mut(id)) t->name = "Master";
        cx_.track_ids.insert_or_assign(-1, id);
    }
    if (logarithmic()) {
        cx_.pan_law_db = 0;
    } else {
        // The usual law is -3.0103 dB, which is a gain of one over the square root of two. A
        // stored value within 0.01 of -3 counts as that law: -3.005 keeps -3.0103, while -4.5 is
        // used as it is and -9 is held to -6. output_and_trims and sends read the result, so it
        // must be set before the strip pass.
        cx_.pan_law_db = -3.0103;
        if (cx_.sesx.pan_power && std::isfinite(*cx_.sesx.pan_power) && std::abs(*cx_.sesx.pan_power + 3) >= 0.01)
            cx_.pan_law_db = std::clamp(*cx_.sesx.pan_power, -6.0, 0.0);
    }
    for (const TrackEntry& e : converted_) second_pass(e);
    pan_law_pass();
    markers_and_metadata();
    leftovers();
    cx_.report.media_files = cx_.media.size();
    // This comes after the clips, lanes and markers are in place, so that their positions are
    // there to be checked, and before the session is moved into the result.
    for (const std::string& said : model::bring_positions_into_range(cx_.session))
        note(Nearest, beyond_longest_session, said);
    cx_.session.repair_after_load();
    return SesxImport{std::move(cx_.session), std::move(cx_.media), std::move(cx_.report)};
}

// Must run first: it assigns a new session to the context, so anything added earlier would be
// lost.
void SessionConverter::session_values() {
    const SesxSession& sesx = cx_.sesx;
    ImportReport& report = cx_.report;
    // The name.
    std::string name;
    if (sesx.name && !sesx.name->empty()) {
        name = *sesx.name;
    } else {
        std::string_view base = path_file_name(file_name_);
        // Cuts at the first dot, not the last, so "mix.v2.sesx" gives "mix". A name that starts
        // with a dot leaves nothing and falls back to "Audition".
        base = base.substr(0, base.find('.'));
        name = base.empty() ? "Audition" : std::string(base);
    }
    // The rate.
    std::uint32_t rate = 48000;
    const std::int64_t rounded = sesx.sample_rate ? base::round_to_i64(*sesx.sample_rate) : 0;
    // The range is tested on the rounded rate. A missing or out-of-range rate leaves 48000 in
    // place, and the note quotes the value that was refused.
    if (sesx.sample_rate && rounded >= 8000 && rounded <= 768000) {
        rate = static_cast<std::uint32_t>(rounded);
    } else {
        note(Nearest, unreadable_rate, sesx.sample_rate ? fmt::format("{}", *sesx.sample_rate) : "None");
    }
    // The report's header.
    report.file_name = std::string(file_name_);
    report.made_with = fmt::format("Audition {}{}", sesx.app_version,
                                   sesx.app_build.empty() ? std::string() : fmt::format(" (build {})", sesx.app_build));
    report.format = sesx.version;
    report.sample_rate = rate;
    // The session.
    cx_.session = model::new_session(name, rate);
    model::Session& session = cx_.session;
    // Whether the mixdown may end as Audition's does.
    if (audition_tail(sesx))
        session.edit.flags.mut().insert("qel.mixdown.audition_tail");
    else
        session.edit.flags.mut().erase("qel.mixdown.audition_tail");
    // Bit depth.
    session.bit_depth = model::BitDepthSetting::Int24;
    report.bit_depth = 24;
    if (sesx.bit_depth) {
        // Clamping before the cast keeps a negative depth from turning into a huge unsigned
        // number. Depths other than 16, 24 and 32 end as 24 bits with a note; a missing depth
        // gives 24 without one.
        const auto depth = static_cast<std::uint64_t>(std::clamp<std::int64_t>(base::round_to_i64(*sesx.bit_depth), 0, 64));
        if (depth == 16) {
            session.bit_depth = model::BitDepthSetting::Int16;
            report.bit_depth = 16;
        } else if (depth == 32) {
            session.bit_depth = model::BitDepthSetting::Float32;
            report.bit_depth = 32;
        } else if (depth != 24) {
            note(Nearest, bit_depth_24, fmt::format("{}", depth));
        }
    }
    // Main channels.
    const auto type = parse_channel_type(sesx.audio_channel_type);
    if (!type) {
        note(Nearest, main_stereo, sesx.audio_channel_type);
    } else if (*type == ChannelFormat::mono()) {
        // A mono session leaves session_format_ as it was and only raises file_mono, which
        // output_and_trims uses to choose its level correction.
        cx_.file_mono = true;
        note(Nearest, mono_session, "");
    } else {
        session_format_ = *type;
    }
    if (!session.outputs.empty()) {
        session.outputs[0].format = session_format_;
        if (session_format_.kind == ChannelFormat::Kind::Surround51) session.outputs[0].name = "Out 1-6";
    }
    // Duration.
    cx_.day_limit = base::sat_mul(static_cast<std::int64_t>(rate), std::int64_t{86400});
    const std::int64_t duration = std::clamp<std::int64_t>(sesx.duration.value_or(0), 0, cx_.day_limit);
    session.edit.values.mut()["qel.sesx.duration"] = static_cast<double>(duration);
    report.duration = duration;
    // Tempo and meter.
    if (sesx.beats_per_minute && std::isfinite(*sesx.beats_per_minute) && *sesx.beats_per_minute >= 20 &&
        *sesx.beats_per_minute <= 999) {
        // Four beats stand when the bar length is missing or outside 1 to 32; the note value is a
        // quarter in either case. A tempo outside 20 to 999 skips the whole block and leaves the
        // new session's own tempo map.
        std::uint32_t numerator = 4;
        if (sesx.beats_per_bar && std::isfinite(*sesx.beats_per_bar) && *sesx.beats_per_bar >= 1 &&
            *sesx.beats_per_bar <= 32)
            numerator = static_cast<std::uint32_t>(std::clamp<std::int64_t>(base::round_to_i64(*sesx.beats_per_bar), 1, 32));
        if (auto tempo = model::TempoMap::with_tempo_and_meter(*sesx.beats_per_minute, numerator, 4))
            session.tempo = std::move(*tempo);
    }
    // The context.
    cx_.sample_rate = rate;
    std::int64_t last_end = 0;
    for (const SesxTrack& t : sesx.tracks)
        for (const SesxClip& c : t.clips) last_end = std::max(last_end, c.end);
    // The later of the stated duration and the last clip end, plus 30 seconds, held to one day. At
    // 48000 Hz a duration of 480,000 and a last clip ending at 960,000 give 2,400,000. Pan curves
    // are sampled up to this point, so it also bounds their cost.
    cx_.end_limit = std::min(cx_.day_limit,
                             base::sat_add(std::max(duration, last_end), static_cast<std::int64_t>(rate) * 30));
    // An unreadable channel type counts as not mono here, so logarithmic panning stays on for it.
    cx_.log_pan_stereo = sesx.default_pan_mode_logarithmic && !(type && *type == ChannelFormat::mono());
}

void SessionConverter::first_pass() {
    model::Session& session = cx_.session;
    ImportReport& report = cx_.report;
    for (const SesxTrack& a : cx_.sesx.tracks) {
        // Skipping instead of leaving the loop lets each surplus track be named in the report.
        // Video tracks are not stored in converted_, so they use up none of the limit.
        if (converted_.size() >= max_import_tracks) {
            note(NotImported, tracks_beyond, a.name);
            continue;
        }
        ChannelFormat format = session_format_;
        // The master takes the session's format whatever its own says; other tracks fall back to
        // stereo when theirs can't be read.
        if (a.kind != SesxTrackKind::Master) {
            const auto parsed = parse_channel_type(a.audio_channel_type);
            format = parsed.value_or(ChannelFormat::stereo());
            if (!parsed) note(Nearest, track_stereo, fmt::format("{} ({})", a.name, a.audio_channel_type));
        }
        const auto optional_name = [&]() -> std::optional<std::string> {
            if (a.name.empty()) return std::nullopt;
            return a.name;
        };
        std::uint64_t id = 0;
        switch (a.kind) {
            case SesxTrackKind::Video:
                report.add_limited_bilingual(
                    NotImported, detail::thai(video_tracks), video_tracks,
                    fmt::format("{} ({} คลิป)", a.name, a.video_clip_count),
                    fmt::format("{} ({} {})", a.name, a.video_clip_count, a.video_clip_count == 1 ? "clip" : "clips"));
                // This continues the loop over the tracks, not the switch, so a video track gets
                // no id, no route and no strip pass.
                continue;
            case SesxTrackKind::Audio:
                id = session.add_track(model::TrackKind::Audio, format, optional_name());
                cx_.track_ids.insert_or_assign(a.id, id);
                ++report.tracks;
                break;
            case SesxTrackKind::Master: {
                id = session.add_track(model::TrackKind::Master, format, "Master");
                if (model::Track* t = session.track_mut(id)) t->name = a.name.empty() ? "Master" : a.name;
                cx_.routes.insert_or_assign(a.id, model::Route::main());
                cx_.track_ids.insert_or_assign(a.id, id);
                ++report.masters;
                break;
            }
            // A bus becomes two things: a named bus that outputs and sends can target, and an aux
            // track that takes that bus as its input and carries the strip. Names are made unique
            // first, so two strips called "Reverb" get "Reverb" and "Reverb 2" and stay apart.
            case SesxTrackKind::Bus: {
                const std::string base_name = a.name.empty() ? "Bus" : a.name;
                std::string bus_name = base_name;
                if (session.bus_by_name(bus_name)) {
                    for (int n = 2; n <= 9999; ++n) {
                        bus_name = fmt::format("{} {}", base_name, n);
                        if (!session.bus_by_name(bus_name)) break;
                    }
                }
                const std::uint64_t bus = session.ensure_bus(bus_name, format);
                id = session.add_track(model::TrackKind::Aux, format, optional_name());
                if (model::Track* t = session.track_mut(id)) t->mixer.input = model::Route::bus(bus);
                cx_.routes.insert_or_assign(a.id, model::Route::bus(bus));
                cx_.track_ids.insert_or_assign(a.id, id);
                ++report.buses;
                break;
            }
        }
        // The entry keeps a pointer to the source track, so the list of tracks must not change
        // until the strip pass is over.
        converted_.push_back({&a, id, format});
    }
}

// Moves the level correction from the strip's trim to a gain insert behind the last effect, so
// that effects which react to level are not driven differently by it. A trim of -3.01 dB becomes a
// -3.01 dB gain and the strip's trim returns to 0, leaving the total unchanged. Strips without
// such effects keep the plain trim.
void SessionConverter::pan_law_pass() {
    std::vector<std::string> moved;
    for (const Trim& trim : trims_) {
        model::Track* t = cx_.session.track_mut(trim.track);
        if (!t) continue;
        auto& inserts = t->mixer.inserts;
        if (!std::any_of(inserts.begin(), inserts.end(), is_level_dependent)) continue;
        std::size_t slot = 0;
        // Takes the slot after the last filled one, not the first gap: with inserts in 0 and 3 the
        // gain goes to 4. In a gap it would sit ahead of a later effect. If the last slot is
        // taken, the trim stays and a note says so.
        for (std::size_t i = 0; i < inserts.size(); ++i)
            if (inserts[i]) slot = i + 1;
        if (slot >= model::mixer_slot_count) {
            note(Nearest, pan_law_before, t->name);
            continue;
        }
        if (inserts.size() < model::mixer_slot_count) inserts.resize(model::mixer_slot_count);
        model::Insert gain = model::Insert::make("gain");
        gain.params["gain"] = static_cast<float>(trim.db);
        gain.preset = "Audition: Pan law";
        inserts[slot] = std::move(gain);
        // Subtracts only the share recorded in trims_, so trim from other sources stays on the
        // strip.
        t->mixer.trim_db = finite_float(t->mixer.trim_db - trim.db);
        moved.push_back(fmt::format("{} {:+.2f} dB", t->name, trim.db));
    }
    for (const std::string& d : moved) note(AsIs, pan_law_after, d);
    if (centred_buses_ > 0)
        cx_.report.add_limited_bilingual(AsIs, detail::thai(buses_centre), buses_centre, fmt::format("{} บัส", centred_buses_),
                                         fmt::format("{} {}", centred_buses_, centred_buses_ == 1 ? "bus" : "buses"));
    if (trimmed_tracks_ > 0)
        cx_.report.add_limited_bilingual(
            AsIs, detail::thai(pan_law_trim), pan_law_trim, fmt::format("{} แทร็ก {:+.2f} dB", trimmed_tracks_, cx_.pan_law_db),
            fmt::format("{} {} {:+.2f} dB", trimmed_tracks_, trimmed_tracks_ == 1 ? "track" : "tracks", cx_.pan_law_db));
}

void SessionConverter::markers_and_metadata() {
    const SesxSession& sesx = cx_.sesx;
    if (!sesx.xmp_metadata) return;
    model::Session& session = cx_.session;
    ImportReport& report = cx_.report;
    const XmpMetadata xmp = parse_xmp(*sesx.xmp_metadata, cx_.sample_rate);
    for (const XmpMarker& m : xmp.markers) {
        if (m.position > cx_.day_limit || m.length > cx_.day_limit) continue;
        // A length of at least one sample makes a range: position 48,000 with length 24,000 runs
        // to 72,000. A shorter one becomes a plain marker that starts and ends at the same sample.
        const bool range = m.length >= 1;
        const std::uint64_t id = session.add_marker(m.name, range ? model::MarkerKind::Selection : model::MarkerKind::Marker,
                                                    m.position, range ? base::sat_add(m.position, m.length) : m.position);
        std::string comments;
        // The type is kept only when it isn't the ordinary cue, in either letter case. A type
        // "Track" with the comment "Intro" gives "Audition: Track · Intro".
        if (!m.type.empty() && !base::eq_ignore_ascii_case(m.type, "cue")) comments = "Audition: " + m.type;
        if (!m.comment.empty()) comments += comments.empty() ? m.comment : " · " + m.comment;
        // add_marker returns only an id, so the marker is found again by that id to receive its
        // comments.
        if (!comments.empty())
            for (model::MemoryLocation& loc : session.markers.mut())
                if (loc.id == id) loc.comments = std::move(comments);
        ++(range ? report.ranges : report.markers);
    }
    if (report.markers + report.ranges > 0)
        note(AsIs, markers_ranges, fmt::format("{} + {}", report.markers, report.ranges));
    if (xmp.skipped_markers > 0) note(NotImported, unread_markers, fmt::format("{}", xmp.skipped_markers));
    if (!xmp.properties.empty()) {
        // The comment lines in the interface's language; the report in both.
        std::vector<std::string> lines, thai, english;
        for (const auto& [key, value] : xmp.properties) {
            thai.push_back(xmp_property_label(key, true));
            english.push_back(xmp_property_label(key, false));
            lines.push_back(fmt::format("{}: {}", thai_comments_ ? thai.back() : english.back(), value));
        }
        session.comments = fmt::format("{}", fmt::join(lines, "\n"));
        report.add_limited_bilingual(AsIs, detail::thai(metadata), metadata, fmt::format("{}", fmt::join(thai, ", ")),
                                     fmt::format("{}", fmt::join(english, ", ")));
    }
}

void SessionConverter::leftovers() {
    const SesxSession& sesx = cx_.sesx;
    if (sesx.clip_group_count > 0) note(NotImported, clip_groups, fmt::format("{}", sesx.clip_group_count));
    if (sesx.metronome_enabled) note(NotImported, metronome, "");
    for (const std::string& p : sesx.property_keys)
        note(NotImported, p.find("EssentialSound") != std::string::npos ? essential_sound : other_properties, p);
    for (const std::string& part : sesx.skipped_elements) note(NotImported, unknown_parts, part);
    // Counts files whose id is absent from media_index. It has to follow the strip pass, which
    // converts the clips; earlier, files that clips use could be counted too.
    const auto unused = static_cast<std::uint64_t>(std::count_if(
        sesx.files.begin(), sesx.files.end(), [&](const SesxFile& f) { return !cx_.media_index.contains(f.id); }));
    if (unused > 0) note(NotImported, unused_files, fmt::format("{}", unused));
}

}  // namespace session_converter

// The file name serves the report's header, and names the session when the file holds no name of
// its own.
SesxImport convert_session(const SesxSession& sesx, std::string_view file_name, bool thai_comments) {
    return session_converter::SessionConverter(sesx, file_name, thai_comments).run();
}

}  // namespace wavelark::qel_sesx
