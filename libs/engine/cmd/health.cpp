// The session audio health report: every audio clip of every playlist
// against its source record and the audio held in memory. Reads no file and
// analyses no signal; changes nothing.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/report.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {

namespace {

// Walks the clips of all tracks and playlists and gathers a list of issues with a few totals.
// session_audio_health builds a lookup of source records by id and, for each audio clip, an issue
// with everything but code and message filled in. check_clip copies that issue once for each test
// that fails and appends it to the shared list. The session is healthy only when the list ends up
// empty, so an issue in an inactive playlist counts too.
constexpr std::string_view missing_source = "Source metadata is missing. Reimport the audio and replace this clip.";
constexpr std::string_view rate_mismatch =
    "Loaded audio differs from the session sample rate. Reimport it to convert to the session rate.";
constexpr std::string_view empty_audio = "Loaded audio has no playable frames. Reimport a valid audio file.";
constexpr std::string_view uneven_channels =
    "Loaded audio channels have different lengths. Reimport a valid audio file; bounds below use the shortest channel.";
constexpr std::string_view invalid_clip = "Clip length or stretch is invalid. Replace this clip.";
constexpr std::string_view source_bounds =
    "Clip extends outside the loaded audio; part will be silent. Trim the clip or replace its source.";
constexpr std::string_view unavailable_audio =
    "Audio is not loaded; this clip will be silent. Restore the media and reopen the session, or reimport it.";

// The issues of one clip, in the order the checks run.
void check_clip(const model::Session& session, const model::Source* source, const model::AudioContent& audio,
                const model::Clip& clip, model::HealthIssue base, Json& issues) {
    // Each issue starts from a fresh copy of `base`, so a clip with several faults gives several
    // complete entries.
    auto add = [&](std::string_view code, std::string_view message) {
        model::HealthIssue issue = base;
        issue.code = code;
        issue.message = message;
        model::health_issue_value(issues, issue);
    };
    // There is no return here: the record and the decoded audio are looked up separately, so one
    // clip can report both as missing.
    if (!source) add("missing_source", missing_source);
    const auto loaded = session.audio_map.find(audio.source);
    // An entry with a null pointer counts the same as no entry. The return is needed because the
    // later tests read the channels.
    if (loaded == session.audio_map.end() || !loaded->second) {
        add("unavailable_audio", unavailable_audio);
        return;
    }
    // Decoded audio carries no rate of its own: it was decoded at its
    // source's rate.
    if (source && source->sample_rate != session.sample_rate) add("sample_rate_mismatch", rate_mismatch);
    const auto& channels = loaded->second->channels;
    std::size_t frames = 0;
    // min_element on an empty list returns the end, which must not be dereferenced; with no
    // channels, `frames` stays 0 and is reported as empty audio.
    if (!channels.empty())
        frames = std::ranges::min_element(channels, {}, [](const auto& c) { return c.size(); })->size();
    // The shortest channel decides, so one empty channel beside a full one counts as empty audio.
    if (frames == 0) {
        add("empty_audio", empty_audio);
        return;
    }
    if (std::ranges::any_of(channels, [&](const auto& c) { return c.size() != frames; }))
        add("uneven_channels", uneven_channels);
    // The finite test rejects NaN and infinity, the second one zero and negative values.
    const bool stretch_ok = std::isfinite(clip.stretch) && clip.stretch > 0.0;
    if (!stretch_ok || clip.length < 1) add("invalid_clip", invalid_clip);
    // A looped clip may run longer than its audio, so the bounds test does not apply to it.
    if (clip.looped) return;
    // An invalid stretch is replaced by 1.0, so the bounds test still runs and never divides by
    // zero.
    const double stretch = stretch_ok ? clip.stretch : 1.0;
    // The offset of the clip's last frame from its start. Subtracting only from a length of 2 or
    // more avoids overflow at the lowest int64 value.
    const double last = clip.length < 2 ? 0.0 : static_cast<double>(clip.length - 1);
    // With offset 100, length 1001 and stretch 2.0, the last frame reads position 100 + 1000 / 2 =
    // 600. Audio of 600 frames is therefore reported, and audio of 601 is not.
    if (audio.offset < 0 || static_cast<double>(audio.offset) + last / stretch >= static_cast<double>(frames))
        add("source_bounds", source_bounds);
}

}  // namespace

namespace {

CommandResult session_audio_health(Engine& engine, const Json&, const CommandSpec&) {
    const model::Session& session = *engine.session();
    std::map<std::uint64_t, const model::Source*> sources;
    // emplace keeps the first record when two share an id. The pointers refer into the session's
    // own list, which is not changed while the report is made.
    for (const model::Source& s : session.sources) sources.emplace(s.id, &s);

    Json issues = Json::array();
    // This issue belongs to no clip, so it is written by hand with "Session" in the track member
    // and without ids.
    if (session.sample_rate == 0)
        issues.push_back(Json{{"active", true},
                              {"code", "invalid_sample_rate"},
                              {"message", "Session sample rate is zero. Set a valid rate in Session Setup before playback."},
                              {"track", "Session"}});
    std::uint64_t audio_clips = 0;
    // Only clips of active playlists move this end, and it starts at 0, so a session without
    // active audio reports 0.
    std::int64_t active_end = 0;
    for (const model::Track& track : session.tracks) {
        for (std::size_t p = 0; p < track.playlists.size(); ++p) {
            const model::Playlist& playlist = track.playlists[p];
            const bool active = p == track.active_playlist;
            for (const model::Clip& clip : playlist.clips) {
                const auto* audio = std::get_if<model::AudioContent>(&clip.content);
                // Clips with other content are neither checked nor counted in `audio_clips`.
                if (!audio) continue;
                ++audio_clips;
                if (active) active_end = std::max(active_end, base::sat_add(clip.start, clip.length));
                const auto found = sources.find(audio->source);
                const model::Source* source = found == sources.end() ? nullptr : found->second;
                model::HealthIssue base{.code = {},
                                        .message = {},
                                        .track = track.name,
                                        .track_id = track.id,
                                        .playlist = playlist.name,
                                        .active = active,
                                        .clip = clip.name,
                                        .clip_id = clip.id,
                                        .source_id = audio->source,
                                        .source = source};
                check_clip(session, source, *audio, clip, base, issues);
            }
        }
    }
    Json out = Json::object();
    out["active_audio_end_samples"] = active_end;
    // Seconds are null at a rate of zero, where the division has no meaning; 96000 samples at
    // 48000 give 2.0.
    out["active_audio_end_seconds"] =
        session.sample_rate == 0 ? Json(nullptr)
                                 : model::f64_value(static_cast<double>(active_end) / session.sample_rate);
    out["audio_clips"] = audio_clips;
    // Both this and the count must be read before `issues` is moved into the answer below.
    out["healthy"] = issues.empty();
    out["issue_count"] = issues.size();
    out["issues"] = std::move(issues);
    out["scope"] =
        "All playlists; loaded audio availability and clip bounds only. Does not check files on disk, signal levels, "
        "plugins or routing.";
    return out;
}

// The row is neither journaled nor undoable, since the report changes nothing.
constexpr CommandSpec health_rows[] = {
    {.name = "session.audio_health", .title = "Session Audio Health", .args = "{}; checks all audio clips, including inactive playlists; no filesystem or signal analysis", .check = &always_available, .handler = &session_audio_health},
};

}  // namespace

std::span<const CommandSpec> health_commands() { return health_rows; }

}  // namespace wavelark::engine
