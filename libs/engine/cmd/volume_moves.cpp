/*
 * Runs a gain conversion over a list of tracks in two passes: the first only reads the session and
 * can refuse, the second changes it.
 */
#include "volume_moves.hpp"

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {

std::optional<std::string> volume_lane_unplayed(const model::Track& track, bool named) {
    const model::AutomationMode mode = track.mixer.automation_mode;
    if (model::mode_plays(mode, model::LaneKind::Volume)) return std::nullopt;
    const std::string_view name = model::variant_name(mode);
    if (named) return fmt::format("the volume lane of `{}` is not played in automation mode {}", track.name, name);
    return fmt::format("the volume lane is not played in automation mode {}", name);
}

std::expected<std::uint64_t, CommandError> move_volume_gain(Engine& engine, std::string_view command,
                                                            std::span<const std::uint64_t> targets,
                                                            const VolumeMove& move) {
    const model::Session& now = *engine.session();
    for (const std::uint64_t id : targets) {
        const model::Track* track = now.track_by_id(id);
        // An id without a track, or a track with no gain to move, never causes a refusal; the
        // second pass still hands that id to convert.
        if (!track || !move.moves(*track)) continue;
        if (auto why = volume_lane_unplayed(*track, targets.size() > 1)) return bad_params_error(command, *why);
    }
    // Taken only after every target has passed, so a refusal on the last track leaves the earlier
    // ones unconverted too.
    model::Session& s = engine.session_mut();
    std::uint64_t count = 0;
    for (const std::uint64_t id : targets) count = base::sat_add(count, move.convert(s, id));
    return count;
}

}  // namespace wavelark::engine
