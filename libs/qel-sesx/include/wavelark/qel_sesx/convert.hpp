#pragma once
// An Audition session description turned into a new session: tracks, buses
// and master with their strips, automation, pan laws, sends, clips with their
// gain, fades, loops and pans, and effect racks as built-in inserts. Every
// deviation goes into the import report; nothing here fails, opens a file or
// looks anything up outside the description.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "wavelark/model/automation.hpp"
#include "wavelark/model/channel_format.hpp"
#include "wavelark/model/clip.hpp"
#include "wavelark/model/mixer.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/qel_sesx/report.hpp"
#include "wavelark/qel_sesx/session.hpp"

namespace wavelark::qel_sesx {

// Limits of one import.
inline constexpr std::size_t max_import_tracks = 1000;
inline constexpr std::uint64_t max_import_clips = 200000;
inline constexpr std::uint64_t max_import_points = 200000;
// The most spline evaluations the pan curves of one import may cost.
inline constexpr std::uint64_t max_spline_evaluations = 1500000001;

// One media file that converted clips need; the engine searches for it.
struct MediaRequirement {
    std::string file_name;
    std::string absolute_path;
    std::string relative_path;
    std::uint64_t source = 0;
    std::uint64_t min_frames = 0;
    std::uint16_t min_channels = 1;

    friend bool operator==(const MediaRequirement&, const MediaRequirement&) = default;
};

struct SesxImport {
    model::Session session;
    std::vector<MediaRequirement> media;
    ImportReport report;
};

// The working record of one import, lent to the track, clip and rack
// conversions in turn.
struct ConvertContext {
    explicit ConvertContext(const SesxSession& description) : sesx(description) {}

    model::Session session;
    ImportReport report;
    std::vector<MediaRequirement> media;
    const SesxSession& sesx;
    std::unordered_map<std::int64_t, model::Route> routes;
    std::unordered_map<std::int64_t, std::uint64_t> track_ids;
    std::unordered_map<std::int64_t, std::size_t> media_index;
    std::unordered_set<std::int64_t> moved_clip_fx;
    std::unordered_map<std::uint64_t, std::size_t> first_free_insert;
    std::unordered_map<std::uint64_t, double> pan_values;
    std::unordered_set<std::uint64_t> exact_pan_tracks;
    std::unordered_map<std::uint64_t, std::int64_t> pan_starts;
    std::unordered_set<std::uint64_t> curve_pan_tracks;
    std::uint64_t points_used = 0;
    std::uint64_t clips_made = 0;
    std::int64_t day_limit = 0;
    double sample_rate = 48000;
    std::int64_t end_limit = 0;
    bool track_is_stereo = false;
    bool log_pan_stereo = false;
    bool track_is_bus_or_master = false;
    // Spline evaluations spent on pan curves so far in this import.
    std::uint64_t spline_evaluations = 0;
    // The session's pan law in dB (0 in the logarithmic mode).
    double pan_law_db = -3.0103;
    // The file's channel type was mono.
    bool file_mono = false;

    // What is left of the import's point budget, and its update afterwards.
    std::uint64_t points_left() const;
    void set_points_left(std::uint64_t left);
};

// `thai_comments`: the session comments made of the XMP properties take
// Thai labels (the interface's language); the report carries both.
SesxImport convert_session(const SesxSession& sesx, std::string_view file_name, bool thai_comments = false);

// The clips of one Audition audio track onto the session track `track_id`.
void convert_clips(ConvertContext& context, const SesxTrack& track, std::uint64_t track_id);

enum class RackKind : std::uint8_t { Track, MovedClip, Clip };
// One effects rack into `slots` from `start`; returns the index after the
// last slot filled (`start` when nothing was placed).
std::size_t convert_rack(ConvertContext& context, const SesxEffectsRack& rack, std::string_view label,
                         std::vector<std::optional<model::Insert>>& slots, std::size_t start, RackKind kind);

// The level boosts no Audition export confirms taken out of the inserts one
// clip effect placed: the dB removed and whether an echo never fades.
struct ClipBoosts {
    double total_db = 0;
    bool feedback = false;
};
// Starts at about +7.99 dB for each rack and shrinks as Echo inserts use it.
inline constexpr double echo_level_budget = 2.5084863;
ClipBoosts remove_clip_boosts(std::span<std::optional<model::Insert>> placed, double& echo_budget);

// Envelope and pan conversions.
std::optional<model::ChannelFormat> parse_channel_type(std::string_view text);
// dB of Audition's normalised volume (0.65 is 0 dB).
double volume_db(double value);
// dB of a linear gain factor, -144 when not positive and finite.
double factor_db(double factor);
struct EnvelopePoint {
    std::int64_t at = 0;
    float db = 0;

    friend bool operator==(const EnvelopePoint&, const EnvelopePoint&) = default;
};
std::vector<EnvelopePoint> volume_keyframes_to_envelope(std::span<const SesxKeyframe> keyframes,
                                                        std::int64_t position_offset, double db_offset,
                                                        std::uint64_t& budget);
struct PanPosition {
    std::int64_t at = 0;
    double pan = 0;

    friend bool operator==(const PanPosition&, const PanPosition&) = default;
};
// Audition's pan value (0..1, 0.5 centre) as a pan position -100..100.
double pan_position(double value);
std::vector<PanPosition> pan_keyframes_to_points(std::span<const SesxKeyframe> keyframes);
std::vector<EnvelopePoint> amplify_keyframes_to_envelope(std::span<const SesxKeyframe> keyframes,
                                                         std::int64_t position_offset, double db_offset,
                                                         std::uint64_t& budget);
// No point above 0 dB; the largest boost cut.
std::pair<std::vector<EnvelopePoint>, float> cut_envelope_boosts(std::span<const EnvelopePoint> points,
                                                                 std::uint64_t& budget);
struct AmplifyAutomation {
    std::vector<SesxKeyframe> keyframes;
    double offset_db = 0;
};
std::optional<AmplifyAutomation> find_amplify_automation(const SesxEffectsRack& rack);
model::Insert clip_pan_balance_insert(double balance, bool logarithmic);
// A clip pan and a track pan as one pan position and a gain in dB.
std::pair<double, double> combine_pans(double clip_pan, double track_pan);
model::AutomationLane make_automation_lane(model::AutoParam param, std::vector<model::AutomationPoint> points);

}  // namespace wavelark::qel_sesx
