/*
 * Holds the wording of the import report, a few level and parameter helpers, the test for a tail
 * that matches Audition's, and the class that turns a SesxSession into a SesxImport. A caller
 * constructs SessionConverter and calls run(). The private passes share the context, the track
 * entries and the trims as members. Work on one track gathers in a Strip that is handed by
 * reference from step to step, so a later step sees what an earlier one left in it. Report items
 * go through note() into the context's report.
 */
#pragma once
// The converter of the Audition import, shared by its two files: the report
// texts, the helpers and the converter class. Private to the library.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "convert_detail.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/model/track.hpp"
#include "wavelark/qel_sesx/effects.hpp"
#include "wavelark/qel_sesx/fxmap.hpp"
#include "wavelark/qel_sesx/pan_fade_colour.hpp"
#include "wavelark/qel_sesx/spline.hpp"
#include "wavelark/qel_sesx/support.hpp"
#include "wavelark/qel_sesx/xmp.hpp"

namespace wavelark::qel_sesx::session_converter {

using detail::component_by_id;
using detail::parameter_by_index;
using detail::AsIs;
using detail::Nearest;
using detail::NotImported;
using model::ChannelFormat;

// Report items of the session, its tracks and their strips.
inline constexpr std::string_view unreadable_rate = "Unreadable session sample rate: 48000 Hz used";
inline constexpr std::string_view bit_depth_24 = "Session bit depth set to 24-bit";
inline constexpr std::string_view mono_session =
    "Audition mono session mixes to stereo: mono tracks get +3 dB trim so each channel matches Audition's mono mix";
inline constexpr std::string_view main_stereo = "Session main channels set to stereo";
inline constexpr std::string_view markers_ranges = "Markers and ranges";
inline constexpr std::string_view unread_markers = "Markers whose time could not be read";
inline constexpr std::string_view metadata = "Metadata (in the session comments)";
inline constexpr std::string_view clip_groups = "Audition clip groups";
inline constexpr std::string_view metronome = "Session metronome (turn on in Tovrin Audio)";
inline constexpr std::string_view essential_sound = "Essential Sound settings";
inline constexpr std::string_view other_properties = "Other session properties";
inline constexpr std::string_view unknown_parts = "Parts of the file the importer does not know";
inline constexpr std::string_view unused_files = "Files listed by the session that no clip uses";

inline constexpr std::string_view tracks_beyond = "Tracks beyond the limit";
inline constexpr std::string_view track_stereo = "Track channels set to stereo";
inline constexpr std::string_view video_tracks = "Video tracks (import pictures with File > Import > Video)";
// The figure is written into the literal and follows no constant, so a change of the highest strip
// level needs this text changed with it.
inline constexpr std::string_view level_above_12 = "Track level above +12 dB set to +12 dB";
inline constexpr std::string_view strip_eq = "Audition mixer-strip EQ (on): add an EQ if needed";
inline constexpr std::string_view only_clip_fx = "Effects of the only clip on a track as the track's first inserts";
inline constexpr std::string_view post_fader_kept =
    "Post-fader effects rack: Tovrin Audio's inserts are pre-fader (limiters and compressors meet another level than "
    "in Audition)";
// The other outcome for the same rack: here its effects meet the level after the fader, in the
// text above the level before it. With the fader at -6 dB, a peak of -10 dB reaches a compressor
// at -16 dB here and at -10 dB there, so a threshold of -12 dB acts in one case only.
inline constexpr std::string_view post_fader_gain =
    "Post-fader effects rack: the fader level as a Gain before the effects, as in Audition (limiters, compressors and "
    "distortion meet the level after the fader)";
inline constexpr std::string_view output_missing = "Output to a missing track: sent to the main mix";
inline constexpr std::string_view output_none = "Track with output None: not in the mix";
inline constexpr std::string_view output_port = "Output straight to a hardware port: not in the main mix (bounce)";
inline constexpr std::string_view clips_on_bus = "Clips on a bus or master track";

inline constexpr std::string_view volume_automation = "Track volume automation";
inline constexpr std::string_view mute_automation = "Track mute automation";

inline constexpr std::string_view surround_panner = "Audition 5.1 surround panner: Tovrin Audio centre pan";
inline constexpr std::string_view pan_automation = "Track pan automation";
inline constexpr std::string_view pan_curve =
    "Spline track pan envelopes as Audition 2026's curve from the session start, where Audition pans hard included";
inline constexpr std::string_view pan_jump =
    "Two-point spline track pan envelope from 40 s on, up to 3 s long: Audition 2026 pans hard the way it moves from "
    "its first point";
inline constexpr std::string_view stereo_balance =
    "Stereo track pan as Audition's balance (Stereo Balance insert: each channel stays on its side; the track's "
    "output only, sends keep their own pan)";
inline constexpr std::string_view stereo_panners =
    "Stereo track pan as Tovrin Audio left/right panners (insert slots full)";
inline constexpr std::string_view log_mono_lane =
    "Logarithmic pan of a mono track with pan automation: level exact at the centre";
inline constexpr std::string_view log_mono =
    "Logarithmic (left/right cut) pan of a mono track: pan position and trim at Audition's levels";
inline constexpr std::string_view pan_law_before =
    "Audition's pan law stays before the track's effects, as every insert slot is used (limiters and compressors meet "
    "a level 3 dB off Audition's)";
inline constexpr std::string_view pan_law_after =
    "Audition's pan law after the track's effects (a Gain after the inserts, as limiters, compressors and distortion "
    "depend on the level going in)";
inline constexpr std::string_view buses_centre =
    "Stereo buses at the centre pass 0 dB, as in Audition (no 3 dB trim; a bus's sends keep the send's own 3 dB at "
    "the centre)";
// 3 dB down is a factor of about 0.708, and 0.708 * 0.708 * 2 is about 1: two equal channels at
// that level carry the power of one at full level.
inline constexpr std::string_view pan_law_trim =
    "Audition's pan law: a centred stereo track is 3 dB down per channel (trim)";

// Damage a load would also mend: the converted session loads as it was made.
inline constexpr std::string_view beyond_longest_session =
    "Positions beyond the longest session, brought into range or left out";

inline constexpr std::string_view send_not_bus = "Sends to a target that is not a bus (such as the master)";
inline constexpr std::string_view sends_beyond = "Sends beyond Tovrin Audio's 10 send slots";
inline constexpr std::string_view send_balance =
    "Stereo track send pan as Audition's balance (independent of the track pan)";
inline constexpr std::string_view send_surround = "Surround send panner: follows the track pan";
inline constexpr std::string_view send_automation = "Send level automation";

// The size is fixed at ten. A longer list does not compile, while a size above the number of names
// leaves empty names at the end, which an insert with an empty plugin name would then match.
inline constexpr std::array<std::string_view, 10> level_dependent = {
    "lofi",          "de_esser",      "maximizer",      "saturator",      "rectifier",
    "compressor",    "expander_gate", "channel_strip",  "qel_distortion", "qel_noise_reduction"};

inline bool is_level_dependent(const std::optional<model::Insert>& slot) {
    // An empty slot, an inactive insert and a bypassed one all answer false. The slot has to be
    // tested first, as the other tests read through it.
    return slot && slot->active && !slot->bypass &&
           std::find(level_dependent.begin(), level_dependent.end(), slot->plugin) != level_dependent.end();
}

// A missing rate is never near. The margin is inclusive, so 44100.5 counts as 44100 and 44101 does
// not.
inline bool near_rate(const std::optional<double>& rate, double wanted) { return rate && std::abs(*rate - wanted) <= 0.5; }

inline double first_value(const SesxComponent* c, std::int64_t index, double fallback) {
    if (!c) return fallback;
    return param_value(*c, index).value_or(fallback);
}

inline std::vector<model::AutomationPoint> to_points(const std::vector<EnvelopePoint>& points) {
    std::vector<model::AutomationPoint> out;
    out.reserve(points.size());
    for (const EnvelopePoint& p : points) out.push_back({p.at, p.db});
    return out;
}

// A level in the range of a strip's volume.
inline double volume_in_range(double db) {
    return std::clamp(db, double(model::volume_min_db), double(model::volume_max_db));
}

inline float finite_float(double v) {
    // NaN and both infinities become 0 rather than passing into the model.
    if (!std::isfinite(v)) return 0.0f;
    return static_cast<float>(v);
}

// Whether Audition's own mixdown would end the way ours does past the material.
inline bool audition_tail(const SesxSession& sesx) {
    // Each test can only rule the match out; true is left for a stereo session at 44100 or 48000
    // Hz in which none of them fires. A further condition therefore has to be tested before the
    // last line, or sessions that break it count as matching.
    if (sesx.audio_channel_type != "stereo") return false;
    if (!near_rate(sesx.sample_rate, 44100) && !near_rate(sesx.sample_rate, 48000)) return false;
    const auto keyed = [](std::span<const SesxComponent> list) {
        return std::any_of(list.begin(), list.end(), detail::any_keyframes);
    };
    // Generic, so that it takes the optional rack of a track and of a clip alike; a missing rack
    // has no keyframes. It looks at the rack's own components as well as the one in each slot.
    const auto rack_keyed = [&](const auto& rack) {
        if (!rack) return false;
        if (keyed(rack->components)) return true;
        return std::any_of(rack->slots.begin(), rack->slots.end(),
                           [](const SesxRackSlot& s) { return detail::any_keyframes(s.component); });
    };
    // Keyframes are sought in the whole session before any rack is judged, and even in racks
    // without effects, so a single automated send is enough to answer false.
    for (const SesxTrack& t : sesx.tracks) {
        if (keyed(t.components) || rack_keyed(t.effects_rack)) return false;
        for (const SesxSend& s : t.sends)
            if (keyed(s.components)) return false;
        for (const SesxClip& c : t.clips)
            if (keyed(c.components) || rack_keyed(c.effects_rack)) return false;
    }
    for (const SesxTrack& t : sesx.tracks) {
        if (t.effects_rack && detail::rack_has_effect(*t.effects_rack)) {
            const SesxEffectsRack& rack = *t.effects_rack;
            if (!rack.pre_fader) return false;
            // One unpowered component of the rack itself fails the session. A rack without
            // components passes, as all_of is true for an empty list.
            if (!std::all_of(rack.components.begin(), rack.components.end(),
                             [](const SesxComponent& c) { return c.powered; }))
                return false;
            if (const SesxComponent* mix = component_by_id(rack.components, "rackMix")) {
                const SesxParameter* p = parameter_by_index(*mix, 1);
                // A rack without this component, parameter or value passes. With a value, 0.005
                // still passes and 0.01 fails.
                if (p && p->value && *p->value > 0.005) return false;
            }
            if (t.kind == SesxTrackKind::Bus) return false;
            for (const SesxRackSlot& s : rack.slots) {
                if (s.component.component_id.empty()) continue;
                // The master has a test of its own, so an effect accepted on a track may still
                // fail there.
                const bool ok = t.kind == SesxTrackKind::Master ? is_master_tail_effect(s.component)
                                                                : allows_audition_tail(s.component);
                if (!ok) return false;
            }
        }
        // No effect is accepted on a clip: one in its rack fails the session, whatever it is.
        for (const SesxClip& c : t.clips)
            if (c.effects_rack && detail::rack_has_effect(*c.effects_rack)) return false;
    }
    return true;
}

// Ties a track of the source session to its id and channel format. The pointer owns nothing, so
// the source track must outlive the entry.
struct TrackEntry {
    const SesxTrack* sesx = nullptr;
    std::uint64_t id = 0;
    ChannelFormat format;
};

struct Trim {
    std::uint64_t track = 0;
    double db = 0;
};

class SessionConverter {
public:
    // The file name is kept as a view, so the characters behind it must stay alive until run() has
    // returned.
    SessionConverter(const SesxSession& sesx, std::string_view file_name, bool thai_comments)
        : cx_(sesx), file_name_(file_name), thai_comments_(thai_comments) {}

    SesxImport run();

private:
    void session_values();
    void first_pass();
    void second_pass(const TrackEntry& entry);
    void pan_law_pass();
    void markers_and_metadata();
    void leftovers();

    // Parts of one strip.
    struct Strip {
        Strip(const SesxTrack& track, std::uint64_t track_id, ChannelFormat track_format)
            : a(track), id(track_id), format(track_format) {}
        // A reference member: the source track must outlive the strip, and one Strip cannot be
        // assigned to another.
        const SesxTrack& a;
        std::uint64_t id;
        ChannelFormat format;
        double volume = 0;
        bool volume_automated = false;
        bool mute = false;
        std::vector<float> pan;
        double pan_value = 0;
        bool stereo_marked = false;
        std::optional<std::vector<PanPosition>> pan_points;
        bool pan_lane = false;
        std::vector<std::optional<model::Insert>> inserts;
        std::vector<model::AutomationLane> lanes;
        double trim = 0;
    };
    void fader_and_mute(Strip& s);
    void pan(Strip& s);
    void pan_envelope(Strip& s, const SesxParameter& p);
    void stereo_and_log_pan(Strip& s);
    void post_fader_rack(Strip& s, std::size_t start);
    void write_strip(Strip& s);
    void output_and_trims(Strip& s);
    void sends(Strip& s);

    // Neither this nor is_mono() holds for a format other than these two, so a negated is_stereo()
    // does not prove a mono strip.
    bool is_stereo(const Strip& s) const { return s.format == ChannelFormat::stereo(); }
    bool is_mono(const Strip& s) const { return s.format == ChannelFormat::mono(); }
    bool logarithmic() const { return cx_.sesx.default_pan_mode_logarithmic; }
    void note(ReportCategory c, std::string_view t, std::string_view d) { detail::add(cx_.report, c, t, d); }

    ConvertContext cx_;
    std::string_view file_name_;
    bool thai_comments_ = false;
    ChannelFormat session_format_ = ChannelFormat::stereo();
    // The lists start empty and the counters at zero when the converter is constructed, so a new
    // converter for each session is sure to begin from these values.
    std::vector<TrackEntry> converted_;
    std::vector<Trim> trims_;
    std::uint64_t trimmed_tracks_ = 0;
    std::uint64_t centred_buses_ = 0;
};

}  // namespace wavelark::qel_sesx::session_converter
