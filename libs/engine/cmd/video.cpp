// The video commands: picture decoding on and off for the session, the start
// of a Video track's picture, and the list of movies. Decoding itself belongs
// to the interface, which reads the "video.offline" flag.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/values.hpp"

namespace wavelark::engine {

namespace {

constexpr std::string_view offline_flag = "video.offline";
// Clip starts stay within 0..2^40 samples.
constexpr std::int64_t clip_start_limit = position_arg_limit;

bool video_online(const model::Session& session) { return !session.edit.has_flag(offline_flag); }

// The session is taken for change only when the state flips, so asking for
// the state it already has leaves the session (and its revision) alone.
CommandResult video_set_online(Engine& engine, const Json& args, const CommandSpec&) {
    const bool online_now = video_online(*engine.session());
    const Json* value = arg_member(args, "value");
    const bool online = value && value->is_boolean() ? value->get<bool>() : !online_now;
    if (online != online_now) {
        auto& flags = engine.session_mut().edit.flags;
        if (online)
            flags.erase(std::string(offline_flag));
        else
            flags.insert(std::string(offline_flag));
    }
    return Json{{"value", online}};
}

std::optional<std::int64_t> first_video_clip_start(const model::Playlist& playlist) {
    std::optional<std::int64_t> first;
    for (const model::Clip& clip : playlist.clips)
        if (std::holds_alternative<model::VideoContent>(clip.content) && (!first || clip.start < *first))
            first = clip.start;
    return first;
}

// Moves every clip of the Video track's active playlist by one shift so that
// the picture starts at `at`. The shift is limited so that no clip leaves
// 0..2^40: clipping clips one by one would pile them up at 0 and lose the
// playlist's timing.
CommandResult set_video_start(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto at = position_arg(engine, spec.name, args, "at");
    if (!at) return std::unexpected(std::move(at.error()));
    if (!*at) return bad_params_error(spec.name, "`at` required");
    auto named = track_arg(engine, spec.name, args, "track");
    if (!named) return std::unexpected(std::move(named.error()));

    const model::Session& session = *engine.session();
    const model::Track* track = nullptr;
    if (*named) {
        track = session.track_by_id(**named);
    } else {
        const auto found = std::find_if(session.tracks.begin(), session.tracks.end(),
                                        [](const model::Track& t) { return t.kind == model::TrackKind::Video; });
        if (found == session.tracks.end()) return bad_params_error(spec.name, "the session has no Video track");
        track = &*found;
    }
    // track_arg answers only ids of the session's tracks.
    if (!track) return std::unexpected(CommandError::internal(spec.name, "the named track is gone"));
    if (track->kind != model::TrackKind::Video)
        return bad_params_error(spec.name, fmt::format("`{}` is not a Video track", track->name));
    const model::Playlist* playlist = track->active();
    if (!playlist) return bad_params_error(spec.name, "the track has no playlist");
    const std::optional<std::int64_t> first = first_video_clip_start(*playlist);
    if (!first) return bad_params_error(spec.name, "the Video track has no clips");

    std::int64_t lowest = base::i64_max;
    std::int64_t highest = base::i64_min;
    for (const model::Clip& clip : playlist->clips) {
        lowest = std::min(lowest, clip.start);
        highest = std::max(highest, clip.start);
    }
    const std::int64_t wanted = base::sat_sub(std::max<std::int64_t>(**at, 0), *first);
    // A playlist already wider than the range (only from a damaged file)
    // keeps the lower bound; the per-clip clamp below then applies.
    const std::int64_t least = base::sat_neg(lowest);
    const std::int64_t most = std::max(least, base::sat_sub(clip_start_limit, highest));
    const std::int64_t shift = std::clamp(wanted, least, most);
    const std::uint64_t track_id = track->id;

    if (shift != 0) {
        model::Playlist& changed = *engine.session_mut().track_mut(track_id)->active();
        for (model::Clip& clip : changed.clips.mut())
            clip.start = std::clamp(base::sat_add(clip.start, shift), std::int64_t{0}, clip_start_limit);
        changed.sort_clips();
    }
    Json result = Json::object();
    result["moved_by"] = shift;
    result["start"] = base::sat_add(*first, shift);
    result["track"] = track_id;
    return result;
}

CommandResult video_list(Engine& engine, const Json&, const CommandSpec&) {
    const model::Session& session = *engine.session();
    Json result = Json::object();
    result["online"] = video_online(session);
    result["videos"] = video_list_rows(session);
    return result;
}

constexpr CommandSpec video_rows[] = {
    {.name = "video.online", .title = "Video Track Online", .menu = "Options",
     .args = "{value?: bool} (toggles when omitted) — when offline the Video window and the Video track stop "
             "decoding pictures",
     .handler = &video_set_online, .journal = true},
    {.name = "video.offset", .title = "Set Video Start",
     .args = "{track?: video track (default: the first), at: position} — moves the track's video clips so the "
             "picture starts at `at` (e.g. '01:00:00:00')",
     .handler = &set_video_start, .journal = true, .undoable = true},
    {.name = "video.list", .title = "Movies",
     .args = "{} — movies used by Video tracks (path, size, rate, codec, online file)", .handler = &video_list},
};

}  // namespace

std::span<const CommandSpec> video_commands() { return video_rows; }

}  // namespace wavelark::engine
