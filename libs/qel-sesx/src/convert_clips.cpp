// The clips of one Audition track: sources and media requirements, gain and
// envelopes, fades, stretch, loops, clip effects and the mono sum, then the
// overlaps and the installation on the track's active playlist.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "convert_detail.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/model/track.hpp"
#include "wavelark/qel_sesx/effects.hpp"
#include "wavelark/qel_sesx/fxmap.hpp"
#include "wavelark/qel_sesx/pan_fade_colour.hpp"

namespace wavelark::qel_sesx {

namespace {

using detail::component_by_id;
using detail::parameter_by_index;
using detail::AsIs;
using detail::Nearest;
using detail::NotImported;
using model::ChannelFormat;

// Turns the clips of one track into model clips and installs them on the track's active playlist.
// A ClipConverter visits the clips by start time and takes each through a range check, media
// lookup, gain, pan, fades, stretch and effects before it joins clips_. Pans a clip cannot carry
// itself gather in records_ and are settled once the last clip is converted. Media, point budget,
// clip count and report live in the shared ConvertContext, so the calls for different tracks add
// to one another. A clip that fails a check is reported and left out, and the conversion goes on.
constexpr std::string_view clips_beyond = "Clips beyond the limit";
constexpr std::string_view clips_out_of_range = "Clips at a negative time or past 24 hours (damaged file?)";
constexpr std::string_view zero_length = "Zero-length clips";
constexpr std::string_view unknown_file = "Clips that name a file not in the session's file list";
constexpr std::string_view volume_envelopes = "Clip volume envelopes";
constexpr std::string_view clip_gain = "Clip gain";
constexpr std::string_view mute_automation = "Clip mute automation";
constexpr std::string_view fade_curvature = "Fade curvature as the nearest Tovrin Audio shape";
constexpr std::string_view varispeed = "Varispeed time stretch";
constexpr std::string_view pitch_stretch =
    "Pitch-preserving stretch: Tovrin Audio stretches by varispeed (same length, pitch changes)";
constexpr std::string_view pitch_adjustment = "Clip pitch adjustment";
constexpr std::string_view channel_map = "Clip channel map: the file's channels in order";
constexpr std::string_view amplify_gain = "Clip Amplify effect as clip gain";
constexpr std::string_view amplify_gain_inferred =
    "Clip Amplify effect as clip gain (scale inferred, or unequal left/right as their mean)";
constexpr std::string_view amplify_envelope = "Clip Amplify automation as the clip's volume envelope";
constexpr std::string_view amplify_envelope_inferred =
    "Clip Amplify automation as the clip's volume envelope (scale inferred: only 0 dB is certain)";
constexpr std::string_view clip_effects =
    "Clip effects as that clip's own effects in Tovrin Audio (after the clip's gain and volume envelope, before its "
    "fades and the track's effects, inside the clip only: tails end at the clip's end, as in Audition's exports)";
constexpr std::string_view all_bypassed =
    "Every clip effect inserted bypassed: the clip plays without effects (turn them on in Window > Clip Effects)";
constexpr std::string_view offline = "Clips offline in Audition";
constexpr std::string_view takes = "Alternate clip takes (the active take is kept)";
constexpr std::string_view looped_clips =
    "Looped clips: the file plays again from its start each time it ends, as in Audition (gain, fades, volume "
    "envelope and clip effects run through the whole clip)";
constexpr std::string_view looped_cut =
    "Looped clips longer than the stretch of file they use: they end where it ends (clip-effect tails too), as in "
    "Audition's exports";
constexpr std::string_view looped_fade =
    "Fade-out of a looped clip longer than its stretch of file: the part inside it (the curve differs slightly)";
constexpr std::string_view mono_sum =
    "Stereo clips on a mono track: left and right summed at -3 dB each, as in Audition";
constexpr std::string_view overlaps =
    "Overlapping clips without a crossfade: Audition plays the top one, Tovrin Audio plays both";
constexpr std::string_view clip_balance =
    "Clip pans on a stereo track as a Stereo Balance at the end of the clip's own effects (before the track's effects "
    "and sends, switching exactly at the clip's edges, as in Audition)";

model::FileFormat format_of(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    // The last dot decides, and a name without one is compared as a whole, so a file called just
    // wav counts as Wav.
    const std::string ext = base::ascii_lower(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
    using model::FileFormat;
    if (ext == "wav" || ext == "wave" || ext == "bwf") return FileFormat::Wav;
    if (ext == "aif" || ext == "aiff" || ext == "aifc") return FileFormat::Aiff;
    if (ext == "flac") return FileFormat::Flac;
    if (ext == "mp3") return FileFormat::Mp3;
    if (ext == "ogg" || ext == "oga") return FileFormat::Ogg;
    if (ext == "m4a" || ext == "aac" || ext == "mp4") return FileFormat::Aac;
    if (ext == "caf") return FileFormat::Caf;
    return FileFormat::Other;
}

std::string replace_backslashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// NaN becomes silence, since std::clamp would let it through; other values stay between silence_db
// and 48 dB.
float gain_limited(double db) { return static_cast<float>(std::isnan(db) ? base::silence_db : std::clamp(db, double{base::silence_db}, 48.0)); }

std::vector<model::GainPoint> gain_points(const std::vector<EnvelopePoint>& points) {
    std::vector<model::GainPoint> out;
    out.reserve(points.size());
    for (const EnvelopePoint& p : points) out.push_back({p.at, p.db});
    return out;
}

// A fade whose end lies before its start has length 0.
std::int64_t fade_length(const SesxFade& fade) { return std::max<std::int64_t>(base::sat_sub(fade.end, fade.start), 0); }

bool is_amplify(const SesxComponent& c) { return c.component_id.size() == 36 && matches_effect_uuid(c.component_id); }

// Serves one track and one run: run fills files_ and finish moves clips_ away. The context and the
// track are held by reference and must outlive it.
class ClipConverter {
public:
    ClipConverter(ConvertContext& cx, const SesxTrack& track, std::uint64_t track_id)
        : cx_(cx), track_(track), track_id_(track_id) {}

    void run();

private:
    void convert(const SesxClip& c);
    std::optional<std::uint64_t> media_for(const SesxClip& c, std::uint64_t frames, std::uint16_t channels,
                                           const detail::ClipLabel& label);
    void clip_gain_and_mute(const SesxClip& c, model::Clip& clip, std::string_view name, const detail::ClipLabel& label);
    void clip_rack(const SesxClip& c, model::Clip& clip, const detail::ClipLabel& label);
    void finish();

    void note(ReportCategory c, std::string_view t, std::string_view d) { detail::add(cx_.report, c, t, d); }
    // Fades of a track mostly share a few curvatures: each is fitted, and
    // its report detail written, once.
    struct Fit {
        FadeFit fit;
        std::string type;
        std::string detail;
    };
    // The reference is good until the next call, which may rewrite the scratch entry or the text
    // of a cached one.
    const Fit& fade_fit(std::string_view type, double shape) {
        const auto describe = [&](Fit& f) {
            f.type = type;
            f.detail = fmt::format("{} {:+} » {}", type, shape, model::label(f.fit.shape));
        };
        // These two skip the cache. A NaN key does not equal itself and would add an entry per
        // call, and the cache key holds just the shape, so cosine must not share an entry with
        // another type.
        if (!std::isfinite(shape) || base::eq_ignore_ascii_case(type, "cosine")) {
            scratch_fit_.fit = nearest_fade_shape(type, shape);
            describe(scratch_fit_);
            return scratch_fit_;
        }
        auto [at, fresh] = fits_.try_emplace(shape);
        // Other types with the same shape share one fit; a change of type rewrites the text alone.
        if (fresh) at->second.fit = nearest_fade_shape(type, shape);
        if (fresh || at->second.type != type) describe(at->second);
        return at->second;
    }

    ConvertContext& cx_;
    const SesxTrack& track_;
    std::uint64_t track_id_;
    std::vector<model::Clip> clips_;
    // Pans that clip_pan left for the track; finish hands them to resolve_clip_pans.
    std::vector<detail::ClipPanRecord> records_;
    bool track_is_mono_ = false;
    std::unordered_map<double, Fit> fits_;
    Fit scratch_fit_;
    // The first file of each id.
    std::unordered_map<std::int64_t, std::size_t> files_;
};

void ClipConverter::run() {
    const model::Track* t = std::as_const(cx_.session).track_by_id(track_id_);
    // clip_pan and clip_rack read this flag from the context, so it must be set before the first
    // clip.
    cx_.track_is_stereo = t && t->format == ChannelFormat::stereo();
    track_is_mono_ = t && t->format == ChannelFormat::mono();
    for (std::size_t i = 0; i < cx_.sesx.files.size(); ++i) files_.emplace(cx_.sesx.files[i].id, i);
    // Sorts indices because the track is const. The order also decides which clips survive the
    // limit below: the earliest.
    std::vector<std::size_t> order(track_.clips.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const SesxClip& x = track_.clips[a];
        const SesxClip& y = track_.clips[b];
        return x.start != y.start ? x.start < y.start : x.z_order < y.z_order;
    });
    clips_.reserve(track_.clips.size());
    for (std::size_t i : order) {
        // The count lives in the context and covers the tracks converted before; clips that were
        // rejected did not raise it.
        if (cx_.clips_made >= max_import_clips) {
            note(NotImported, clips_beyond, track_.name);
            break;
        }
        convert(track_.clips[i]);
    }
    finish();
}

std::optional<std::uint64_t> ClipConverter::media_for(const SesxClip& c, std::uint64_t frames, std::uint16_t channels,
                                                      const detail::ClipLabel& label) {
    // Clips of one file share a source, and the requirement grows to the largest need: 48000
    // frames in mono, then 96000 in stereo, ask for 96000 frames and 2 channels.
    if (auto at = cx_.media_index.find(c.file_id); at != cx_.media_index.end()) {
        MediaRequirement& need = cx_.media[at->second];
        need.min_frames = std::max(need.min_frames, frames);
        need.min_channels = std::max(need.min_channels, channels);
        return need.source;
    }
    const auto found = files_.find(c.file_id);
    if (found == files_.end()) {
        // An empty result makes convert drop the clip.
        note(NotImported, unknown_file, label);
        return std::nullopt;
    }
    const SesxFile* file = &cx_.sesx.files[found->second];
    MediaRequirement need;
    need.file_name = file->file_name();
    need.absolute_path = file->absolute_path;
    need.relative_path = replace_backslashes(file->relative_path);
    need.source = cx_.session.alloc_id();
    need.min_frames = frames;
    need.min_channels = channels;
    model::Source source;
    source.id = need.source;
    // Cuts at the last dot: take.01.wav is named take.01.
    const auto dot = need.file_name.rfind('.');
    source.name = dot == std::string::npos ? need.file_name : need.file_name.substr(0, dot);
    // Paths stay text: whatever the file says is kept, nothing is resolved.
    source.path = need.relative_path.empty() ? need.absolute_path : need.relative_path;
    source.channels = channels;
    source.frames = frames;
    source.sample_rate = cx_.session.sample_rate;
    source.format = format_of(need.file_name);
    source.time_reference = 0;
    source.unsaved = false;
    cx_.session.sources.mut().push_back(std::move(source));
    // The size before push_back is the index of the new entry, so these two lines must keep their
    // order. need is moved from by then, hence the return value read from the list.
    cx_.media_index.emplace(c.file_id, cx_.media.size());
    cx_.media.push_back(std::move(need));
    return cx_.media.back().source;
}

void ClipConverter::clip_gain_and_mute(const SesxClip& c, model::Clip& clip, std::string_view name,
                                       const detail::ClipLabel& label) {
    if (const SesxComponent* gain = component_by_id(c.components, "clipGain")) {
        // Parameter 1 scales parameter 0. With keyframes, parameter 0 becomes the envelope and the
        // scale alone the clip gain; without them both are multiplied, so 0.5 and 0.8 give a
        // factor of 0.4. A missing value counts as 1.
        const double factor = param_value(*gain, 1).value_or(1.0);
        const SesxParameter* p0 = parameter_by_index(*gain, 0);
        if (p0 && !p0->keyframes.empty()) {
            // The conversion gets what is left of the shared point budget, and the remainder is
            // written back for later clips.
            std::uint64_t budget = cx_.points_left();
            // Minus source_in turns source positions into positions from the clip's start: with
            // source_in 24000 a keyframe at 24000 lands on 0.
            clip.gain_env = gain_points(volume_keyframes_to_envelope(p0->keyframes, base::sat_neg(c.source_in), 0, budget));
            cx_.set_points_left(budget);
            clip.gain_db = gain_limited(factor_db(factor));
            ++cx_.report.clip_envelopes;
            note(AsIs, volume_envelopes, label);
            if (p0->enable_splines) note(Nearest, detail::spline_segments, label);
        } else {
            clip.gain_db = gain_limited(factor_db(factor * param_value(*gain, 0).value_or(1.0)));
        }
        if (std::abs(clip.gain_db) > 0.005f) note(AsIs, clip_gain, fmt::format("{} {:+.2f} dB", name, clip.gain_db));
    }
    if (const SesxComponent* mute = component_by_id(c.components, "clipMute")) {
        // Parameter 1 goes before parameter 0; with neither, the clip is not muted.
        auto v = param_value(*mute, 1);
        if (!v) v = param_value(*mute, 0);
        clip.muted = v && *v >= 0.5;
        if (detail::any_keyframes(*mute)) note(NotImported, mute_automation, label);
    }
}

void ClipConverter::clip_rack(const SesxClip& c, model::Clip& clip, const detail::ClipLabel& label) {
    // The caller must have checked that there is a rack. Three forms are tried in turn: a plain
    // gain, a volume envelope, and the rack as effects of the clip.
    const SesxEffectsRack& rack = *c.effects_rack;
    // Amplify alone becomes clip gain.
    bool only_amplify = true;
    bool one_channel = false;
    double sum = 0;
    bool certain = true;
    for (const SesxRackSlot& slot : rack.slots) {
        const SesxComponent& comp = slot.component;
        if (comp.component_id.empty()) continue;
        // One clip gain cannot treat left and right differently, so on a stereo track such an
        // Amplify rules out the plain gain.
        if (cx_.track_is_stereo && is_one_channel_amplify(comp)) one_channel = true;
        if (!is_amplify(comp) || detail::any_keyframes(comp)) {
            only_amplify = false;
            break;
        }
        const auto reading = read_amplify(comp);
        if (!reading) {
            only_amplify = false;
            break;
        }
        // A slot that is switched off adds nothing but does not stop the gain form: 6 dB switched
        // on and -2 dB switched off sum to 6.
        if (slot.powered && comp.powered) {
            sum += reading->gain_db;
            certain = certain && reading->certain;
        }
    }
    if (only_amplify && !one_channel) {
        sum += detail::rack_component_db(rack, "rackInput").value_or(0) +
               detail::rack_component_db(rack, "rackOutput").value_or(0);
        // Adds to the gain that clip_gain_and_mute has set, so that call must come first.
        clip.gain_db = gain_limited(clip.gain_db + sum);
        note(certain ? AsIs : Nearest, certain ? amplify_gain : amplify_gain_inferred,
             fmt::format("{} {:+.1f} dB", label.text(), sum));
        return;
    }
    // Amplify automation becomes the volume envelope.
    if (clip.gain_env.empty()) {
        // A clip holds one volume envelope, so this form is open only while clipGain has supplied
        // none.
        if (auto automation = find_amplify_automation(rack)) {
            std::uint64_t budget = cx_.points_left();
            const auto points = amplify_keyframes_to_envelope(automation->keyframes, base::sat_neg(c.source_in),
                                                              automation->offset_db, budget);
            // Both helpers take the same budget, which is therefore written back after the second.
            // The points from before this step still serve the 0 dB test below.
            auto [envelope, boost] = cut_envelope_boosts(points, budget);
            cx_.set_points_left(budget);
            const bool at_zero = std::all_of(points.begin(), points.end(),
                                             [](const EnvelopePoint& p) { return std::abs(p.db) <= 0.05f; });
            // With no envelope left to hold it, a negative offset goes into the clip gain.
            if (envelope.empty() && automation->offset_db < 0)
                clip.gain_db = gain_limited(clip.gain_db + automation->offset_db);
            clip.gain_env = gain_points(envelope);
            ++cx_.report.clip_envelopes;
            note(at_zero ? AsIs : Nearest, at_zero ? amplify_envelope : amplify_envelope_inferred, label);
            if (boost > 0.005f)
                cx_.report.add(Nearest, detail::thai(detail::clip_boosts), detail::clip_boosts,
                               fmt::format("{}: Amplify (เส้นอัตโนมัติ) +{:.1f} dB", label.text(), boost));
            return;
        }
    }
    // The rack as the clip's own effects.
    std::vector<std::optional<model::Insert>> slots(model::mixer_slot_count);
    convert_rack(cx_, rack, fmt::format("{} (เอฟเฟกต์คลิป)", label.text()), slots, 0, RackKind::Clip);
    // Packs the filled slots together in their order; empty ones leave no gap in clip.fx.
    for (auto& slot : slots)
        if (slot) clip.fx.push_back(std::move(*slot));
    if (clip.fx.empty()) return;
    // A rack with no effect processing is still kept, but reported differently.
    const bool playing = std::any_of(clip.fx.begin(), clip.fx.end(), [](const model::Insert& i) { return i.is_processing(); });
    note(playing ? AsIs : Nearest, playing ? clip_effects : all_bypassed, label);
}

void ClipConverter::convert(const SesxClip& c) {
    const std::string_view name = c.name.empty() ? std::string_view(track_.name) : std::string_view(c.name);
    const detail::ClipLabel label(track_.name, name);
    // Range and length.
    if (c.start < 0 || c.end > cx_.day_limit || c.source_in < 0 ||
        c.source_out > base::sat_mul(cx_.day_limit, std::int64_t{20})) {
        // The source may extend to 20 times the limit of the timeline, the same factor as the
        // largest accepted stretch ratio, as source positions are in stretched time.
        note(NotImported, clips_out_of_range, label);
        return;
    }
    const std::int64_t length = base::sat_sub(c.end, c.start);
    if (c.end <= c.start) {
        note(NotImported, zero_length, label);
        return;
    }
    // Times.
    double ratio = 1.0;
    // A ratio that is not finite or lies outside 0.05 to 20 leaves the clip unstretched.
    if (c.stretch && std::isfinite(c.stretch->ratio) && c.stretch->ratio >= 0.05 && c.stretch->ratio <= 20)
        ratio = c.stretch->ratio;
    // Dividing by the ratio turns stretched time into file frames: 96000 at ratio 2 is frame
    // 48000.
    const std::int64_t offset = base::round_to_i64(static_cast<double>(c.source_in) / ratio);
    const std::int64_t file_stretch = base::sat_sub(c.source_out, c.source_in);
    // An empty source range cannot repeat, so such a clip counts as not looped.
    const bool looped = c.looped && c.source_in < c.source_out;
    // A looped clip ends with the stretch of file it uses: 48000 samples of file in a clip of
    // 120000 give a length of 48000.
    const std::int64_t clip_length = looped ? std::min(file_stretch, length) : length;
    const double needed = looped ? 1.0 : static_cast<double>(std::max<std::int64_t>(0, base::sat_add(c.source_in, length)));
    // Rounded up so a partly used frame is asked for: a source_in of 96000 and a length of 48000
    // at ratio 2 need 72000 frames.
    const auto frames = base::trunc_to_unsigned<std::uint64_t>(std::ceil(needed / ratio));
    std::uint16_t channels = 1;
    if (!c.channel_map.empty()) {
        // Channels are counted from 0, so the highest index plus 1 is the count needed: sources 0
        // and 1 need 2. A count outside 2 to 65535 leaves 1, which also keeps it within 16 bits.
        std::int64_t top = c.channel_map.front().source;
        for (const SesxChannelMapping& m : c.channel_map) top = std::max(top, m.source);
        const std::int64_t count = base::sat_add(top, std::int64_t{1});
        if (count >= 2 && count <= 65535) channels = static_cast<std::uint16_t>(count);
    }
    // Media.
    const auto source = media_for(c, frames, channels, label);
    if (!source) return;
    // The clip.
    model::Clip clip = model::Clip::make(cx_.session.alloc_id(), std::string(name), c.start, std::max<std::int64_t>(clip_length, 1),
                                         model::AudioContent{*source, offset});
    clip.gain_db = 0;
    clip.fade_in = {0, model::FadeShape::EqualPower};
    clip.fade_out = {0, model::FadeShape::EqualPower};
    clip.stretch = 1.0;
    // Gain and mute.
    clip_gain_and_mute(c, clip, name, label);
    // Pan, per clip.
    const std::optional<double> balance = detail::clip_pan(cx_, track_id_, c, name, label, records_);
    // Lock and colour.
    clip.time_locked = c.locked_in_time;
    if (c.hue) clip.color = hue_to_color(*c.hue);
    // Fades.
    for (auto [fade, target] : {std::pair{&c.fade_in, &clip.fade_in}, std::pair{&c.fade_out, &clip.fade_out}}) {
        if (!(fade->start < fade->end)) continue;
        // Limited to the converted length, which for a loop can be shorter than the clip in the
        // session.
        target->len = std::min(fade_length(*fade), clip_length);
        const Fit& fit = fade_fit(fade->type, fade->shape);
        target->shape = fit.fit.shape;
        ++cx_.report.fades;
        if (!fit.fit.exact) note(Nearest, fade_curvature, fit.detail);
    }
    // Crossfades arrive as the ordinary fades of both clips.
    if (c.cross_fade_head_clip_id >= 0) ++cx_.report.crossfades;
    // Stretch.
    if (c.stretch) {
        // ratio is the checked value, so a rejected stretch does nothing here; a pitch adjustment
        // is reported regardless.
        if (std::abs(ratio - 1) > 1e-6) {
            clip.stretch = ratio;
            const bool vari = base::eq_ignore_ascii_case(c.stretch->type, "varispeed") ||
                              base::eq_ignore_ascii_case(c.stretch->mode, "varispeed");
            note(vari ? AsIs : Nearest, vari ? varispeed : pitch_stretch, fmt::format("{} ×{:.4f}", name, ratio));
        }
        if (std::abs(c.stretch->pitch_adjustment) > 1e-6)
            note(NotImported, pitch_adjustment, fmt::format("{} {:+.2f}", name, c.stretch->pitch_adjustment));
    }
    // Channel map.
    if (std::any_of(c.channel_map.begin(), c.channel_map.end(),
                    [](const SesxChannelMapping& m) { return m.index != m.source; }))
        note(Nearest, channel_map, label);
    // Clip effects.
    const bool moved = cx_.moved_clip_fx.contains(c.id);
    const bool has_effects = c.effects_rack && detail::rack_has_effect(*c.effects_rack);
    // Effects listed in moved_clip_fx are left alone here; the mono sum further down still takes
    // them into account.
    if (has_effects && !moved) clip_rack(c, clip, label);
    // Offline and takes.
    if (c.offline) note(Nearest, offline, label);
    if (c.take_count > 0) note(NotImported, takes, label);
    // Loops.
    if (looped) {
        clip.looped = true;
        note(AsIs, looped_clips, label);
        if (file_stretch < length) {
            const std::int64_t cut = base::sat_sub(length, file_stretch);
            const std::int64_t f = fade_length(c.fade_out);
            // Starts from the full fade, not the limited length set above: with 48000 of file, a
            // length of 60000 and a fade-out of 20000, the cut is 12000 and 8000 remain. A fade
            // wholly in the cut part becomes 0.
            clip.fade_out.len = std::max<std::int64_t>(0, base::sat_sub(f, cut));
            note(AsIs, looped_cut, label);
            if (cut < clip.fade_out.len) note(Nearest, looped_fade, label);
        }
    }
    // The clip's own balance.
    if (balance) {
        const bool log = cx_.sesx.default_pan_mode_logarithmic;
        // Added after the rack so that it comes last in the clip's effects.
        clip.fx.push_back(clip_pan_balance_insert(pan_from_audition(*balance, log), log));
        note(AsIs, clip_balance, fmt::format("{} {:+.0f}", label.text(), *balance));
    }
    // Stereo clips on a mono track.
    bool mono = track_is_mono_;
    bool automated = false;
    if (const SesxComponent* pan = component_by_id(track_.components, "trackPan")) {
        const SesxParameter* p0 = parameter_by_index(*pan, 0);
        automated = p0 && !p0->keyframes.empty();
        // With a spline on the track pan the sum is kept only for tracks in curve_pan_tracks.
        if (p0 && p0->enable_splines) mono = mono && cx_.curve_pan_tracks.contains(track_id_);
    }
    // The sum is for a stereo session and a two-channel clip in file order without effects.
    // Keyframes on the track pan bar it in logarithmic mode.
    if (mono && (!automated || !cx_.sesx.default_pan_mode_logarithmic) &&
        parse_channel_type(cx_.sesx.audio_channel_type) == ChannelFormat::stereo() && c.channel_map.size() == 2 &&
        std::all_of(c.channel_map.begin(), c.channel_map.end(),
                    [](const SesxChannelMapping& m) { return m.index == m.source; }) &&
        clip.fx.empty() && !moved && !has_effects) {
        clip.qel_mono_sum = true;
        note(AsIs, mono_sum, label);
    }
    // Stored.
    clip.fade_in.len = std::clamp<std::int64_t>(clip.fade_in.len, 0, clip.length);
    clip.fade_out.len = std::clamp<std::int64_t>(clip.fade_out.len, 0, clip.length);
    clips_.push_back(std::move(clip));
    // Counted here, at the end, so clips turned away earlier use up nothing of the limit.
    ++cx_.clips_made;
    ++cx_.report.clips;
}

void ClipConverter::finish() {
    if (cx_.sesx.play_overlapping_clips == false && clips_.size() > 1) {
        std::vector<const model::Clip*> by_start;
        by_start.reserve(clips_.size());
        for (const model::Clip& c : clips_) by_start.push_back(&c);
        std::stable_sort(by_start.begin(), by_start.end(),
                         [](const model::Clip* a, const model::Clip* b) { return a->start < b->start; });
        std::uint64_t count = 0;
        for (std::size_t i = 0; i + 1 < by_start.size(); ++i) {
            const model::Clip& a = *by_start[i];
            const model::Clip& b = *by_start[i + 1];
            // Clips that merely touch do not overlap.
            if (!(b.start < a.end())) continue;
            const std::int64_t overlap = base::sat_sub(a.end(), b.start);
            // An overlap passes as a crossfade when the longer of the two fades covers it: 4800 of
            // overlap with a fade-in of 4800 is fine, with fades of 2400 and 1000 it is counted.
            if (std::max(b.fade_in.len, a.fade_out.len) < overlap) ++count;
        }
        if (count > 0) note(Nearest, overlaps, fmt::format("{} ({})", track_.name, count));
    }
    // Needs the records of the whole track, so it cannot run before the last clip is converted.
    detail::resolve_clip_pans(cx_, track_id_, track_, records_);
    model::Track* t = cx_.session.track_mut(track_id_);
    // Without the track or an active playlist the converted clips are discarded.
    if (!t) return;
    model::Playlist* playlist = t->active();
    if (!playlist) return;
    const auto before = [](const model::Clip& a, const model::Clip& b) {
        return a.start != b.start ? a.start < b.start : a.id < b.id;
    };
    // Converted in start order already, so the sort seldom has work.
    if (!std::is_sorted(clips_.begin(), clips_.end(), before)) std::stable_sort(clips_.begin(), clips_.end(), before);
    // Replaces whatever the playlist held and leaves clips_ spent.
    playlist->clips = std::move(clips_);
}

}  // namespace

void convert_clips(ConvertContext& context, const SesxTrack& track, std::uint64_t track_id) {
    ClipConverter(context, track, track_id).run();
}

}  // namespace wavelark::qel_sesx
