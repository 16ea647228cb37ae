// The automation write pass: while playing, tracks whose volume lane writes
// record their current volume, at most once per 20 ms of transport
// movement. All points of one pass of the transport are one undo step.

#include <cmath>

#include <nlohmann/json.hpp>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/app.hpp"

namespace wavelark::desktop_ui {

namespace {
constexpr std::string_view merge_key = "automation_pass";
}  // namespace

std::optional<AutomationTarget> automation_target(const model::Track& track, bool touching,
                                                  std::optional<std::uint64_t> dragged,
                                                  const std::set<std::uint64_t>& touched) {
    using Mode = model::AutomationMode;
    const bool held = touching && dragged == track.id;
    bool writes = false;
    switch (track.mixer.automation_mode) {
        case Mode::Write: writes = true; break;
        case Mode::Touch: writes = held; break;
        case Mode::Latch:
        case Mode::TouchLatch: writes = held || touched.contains(track.id); break;
        case Mode::Off:
        case Mode::Read:
        case Mode::Trim: writes = false; break;
    }
    if (!writes) return std::nullopt;
    return AutomationTarget{track.id, track.mixer.volume_db};
}

void automation_write_pass(UiApp& app, const FrameInput& input) {
    const bool playing = app.engine.playing;
    if (!playing && app.automation_touched.empty()) {
        app.automation_position = no_position;
        return;
    }
    const std::int64_t step = base::round_to_i64(static_cast<double>(app.engine.session()->sample_rate) * 0.02);
    const std::int64_t p = app.engine.transport_position;
    const std::int64_t last = app.automation_position;
    if (playing && last != no_position && base::sat_sub(p, last) < step && base::sat_sub(last, p) < step) return;
    app.automation_position = playing ? p : no_position;

    std::optional<std::uint64_t> dragged;
    if (app.interaction && app.interaction->kind == Interaction::Kind::VolumeFader) dragged = app.interaction->track;
    const bool touching = input.any_button_held();

    // The session may be replaced by a command below; keep the snapshot read.
    const engine::SessionSnapshot session = app.engine.session();
    for (const model::Track& track : session->tracks) {
        const auto target = automation_target(track, touching, dragged, app.automation_touched);
        if (!target) continue;
        app.automation_touched.insert(target->track);
        Json args{{"track", target->track}, {"param", "volume"}, {"at", p}};
        if (std::isfinite(target->volume_db)) args["value"] = static_cast<double>(target->volume_db);
        else args["value"] = nullptr;
        if (last != no_position) args["from"] = last;
        (void)app.engine.run_command_merged("automation.set_point", args, merge_key);
    }
    if (!playing) {
        app.automation_touched.clear();
        app.engine.clear_merge_key();
    }
}

}  // namespace wavelark::desktop_ui
