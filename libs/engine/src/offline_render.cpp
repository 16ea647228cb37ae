// The offline renders that commands share: the session half of each, with
// the audio asked of the installed TrackRenderer.

#include "wavelark/engine/offline_render.hpp"

#include <algorithm>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/mix/offline.hpp"

namespace wavelark::engine {

namespace {

std::mutex& renderer_lock() {
    static std::mutex lock;
    return lock;
}

// The mixing engine's track commit: the track through its inserts, every
// other track silent, at the session's rate.
class MixTrackRenderer final : public TrackRenderer {
public:
    std::expected<audio_io::AudioBuffer, CommandError> render_track(const model::Session& session,
                                                                    const model::Track& track, std::int64_t start,
                                                                    std::int64_t end) const override {
        audio_io::AudioBuffer audio;
        audio.channels = mix::commit_track(session, track.id, start, end);
        audio.sample_rate = session.sample_rate;
        return audio;
    }
};

std::shared_ptr<const TrackRenderer>& renderer_slot() {
    static std::shared_ptr<const TrackRenderer> slot = std::make_shared<MixTrackRenderer>();
    return slot;
}

// The committed track's strip after the render point, so that the new track
// sounds as it did: the fader and its lanes, pan and surround panner, mute
// and solo, sends, output, VCA and automation mode. What the render took in
// (inserts and their lanes, trim, phase) stays behind, not to act twice.
void keep_what_the_render_left(const model::Mixer& m, std::span<const model::AutomationLane> automation,
                               model::ChannelFormat format, model::Track& fresh) {
    model::Mixer& to = fresh.mixer;
    to.volume_db = m.volume_db;
    if (fresh.format == format) to.pan = m.pan;
    to.mute = m.mute;
    to.solo = m.solo;
    to.solo_safe = m.solo_safe;
    to.output = m.output;
    to.sends = m.sends;
    to.automation_mode = m.automation_mode;
    to.vca = m.vca;
    to.surround = m.surround;
    std::vector<model::AutomationLane> lanes;
    for (const model::AutomationLane& lane : automation)
        if (!mix::commit_renders_lane(lane.param)) lanes.push_back(lane);
    fresh.automation = model::SharedVector<model::AutomationLane>(std::move(lanes));
}

bool commits(model::TrackKind kind) {
    using K = model::TrackKind;
    return kind == K::Audio || kind == K::Aux || kind == K::Instrument || kind == K::Folder;
}

// A bus or folder track plays what other tracks send to its input. The
// commit renders the track alone, so such a track would come back silent
// and be retired with its return: it is refused rather than lost.
bool fed_by_others(const model::Session& s, const model::Track& track) {
    if (track.kind != model::TrackKind::Aux && track.kind != model::TrackKind::Folder) return false;
    const auto* input = std::get_if<model::Route::Bus>(&track.mixer.input.value);
    if (!input) return false;
    const auto reaches = [&](const model::Route& route) {
        const auto* bus = std::get_if<model::Route::Bus>(&route.value);
        return bus && bus->id == input->id;
    };
    for (const model::Track& other : s.tracks) {
        if (other.id == track.id || other.inactive) continue;
        if (reaches(other.mixer.output)) return true;
        for (const auto& send : other.mixer.sends)
            if (send && reaches(send->target)) return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<const TrackRenderer> set_track_renderer(std::shared_ptr<const TrackRenderer> renderer) {
    const std::lock_guard guard(renderer_lock());
    return std::exchange(renderer_slot(), std::move(renderer));
}

std::shared_ptr<const TrackRenderer> track_renderer() {
    const std::lock_guard guard(renderer_lock());
    return renderer_slot();
}

std::expected<std::optional<std::uint64_t>, CommandError> commit_tracks(Engine& engine, std::uint64_t track_id) {
    // Hold the snapshot: the render reads it while nothing is taken for change.
    const SessionSnapshot snapshot = engine.session();
    const model::Session& s = *snapshot;
    const model::Track* track = s.track_by_id(track_id);
    if (!track || !commits(track->kind)) return std::nullopt;
    if (fed_by_others(s, *track))
        return bad_params_error("track.commit",
                                fmt::format("`{}` is not committed: it plays the tracks sent to it, which a commit "
                                            "does not render",
                                            track->name));
    const model::Playlist* playlist = track->active();
    if (!playlist || playlist->clips.empty()) return std::nullopt;
    std::int64_t content_end = 0;
    for (const model::Clip& clip : playlist->clips) content_end = std::max(content_end, clip.end());
    if (content_end <= 0) return std::nullopt;

    const std::int64_t decay = base::round_to_i64(static_cast<double>(s.sample_rate) * 2.0);
    const std::int64_t range_end = base::sat_add(content_end, decay);
    std::uint64_t channels = track->format.channel_count();
    if (track->format == model::ChannelFormat::mono()) channels = 2;
    if (auto checked =
            check_length_limit(s, "track.commit", track->name, "commit", range_end, render_frame_limit(channels));
        !checked)
        return std::unexpected(std::move(checked.error()));

    const std::shared_ptr<const TrackRenderer> renderer = track_renderer();
    if (!renderer) return std::unexpected(CommandError::unsupported("track rendering is not available in this build"));
    auto rendered = renderer->render_track(s, *track, 0, range_end);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    if (rendered->sample_rate == 0) rendered->sample_rate = s.sample_rate;
    const std::size_t rendered_channels = rendered->channels.size();
    model::ChannelFormat format = model::ChannelFormat::mono();
    if (rendered_channels > 1)
        format = track->format.channel_count() == rendered_channels
                     ? track->format
                     : model::ChannelFormat::from_channel_count(rendered_channels);

    const std::string name = track->name + ".cm";
    model::Session& out = engine.session_mut();
    const std::uint64_t source = add_source_named(out, name, std::move(*rendered));
    const std::uint64_t new_id =
        out.add_track(model::TrackKind::Audio, format, name);
    move_track_below(out, new_id, track_id);

    // Copied out first: taking the new track for change may move the list.
    const model::Track& committed_track = *std::as_const(out).track_by_id(track_id);
    const model::Mixer mixer = committed_track.mixer;
    const model::SharedVector<model::AutomationLane> lanes = committed_track.automation;
    const model::ChannelFormat old_format = committed_track.format;
    keep_what_the_render_left(mixer, lanes.value(), old_format, *out.track_mut(new_id));
    const std::uint64_t clip_id = out.alloc_id();
    model::Clip clip = model::Clip::make(clip_id, name, 0, std::max<std::int64_t>(range_end, 1),
                                         model::AudioContent{source, 0});
    out.track_mut(new_id)->active()->clips.push_back(std::move(clip));

    model::Track& committed = *out.track_mut(track_id);
    committed.hidden = true;
    committed.inactive = true;
    return new_id;
}

std::uint64_t add_source_named(model::Session& session, std::string_view name, audio_io::AudioBuffer audio) {
    const std::uint64_t id = add_audio_source(session, name, std::move(audio), std::nullopt, model::FileFormat::Wav);
    // The source takes the whole name: a rendered "Gtr.cm" is not a file "Gtr".
    auto& sources = session.sources.mut();
    for (model::Source& source : sources)
        if (source.id == id) source.name = std::string(name);
    return id;
}

void move_track_below(model::Session& session, std::uint64_t moving, std::uint64_t anchor) {
    auto& handles = session.tracks.handles();
    const auto at = [&](std::uint64_t id) {
        return std::find_if(handles.begin(), handles.end(), [id](const auto& h) { return h->id == id; });
    };
    auto from = at(moving);
    if (from == handles.end() || at(anchor) == handles.end()) return;
    auto handle = std::move(*from);
    handles.erase(from);
    handles.insert(at(anchor) + 1, std::move(handle));
}

}  // namespace wavelark::engine
