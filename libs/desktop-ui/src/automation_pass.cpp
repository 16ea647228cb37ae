// The automation write pass (automation_write.hpp).

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/numeric.hpp"
#include "wavelark/desktop_ui/automation_write.hpp"

namespace wavelark::desktop_ui {

namespace {
constexpr std::string_view merge_key = "automation_pass";

// Null when the undo stack is empty. The pass compares this snapshot with the one it kept to tell
// whether its own step is still the newest.
engine::SessionSnapshot newest_step(const AppFacts& live) {
    const auto undo = live.undo_stack();
    return undo.empty() ? nullptr : undo.back().snapshot;
}

}  // namespace

// A fader counts as held only with a button down and this track dragged. Touch stops writing on
// release, while the latch modes go on for as long as the track is in `touched`.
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

void automation_write_pass(AutomationWrite& write, const FrameContext& frame, CommandSink& sink) {
    const bool playing = frame.playing;
    // Stopping with touched tracks does not return here: one last pass writes up to the stop
    // position, then clears them.
    if (!playing && write.touched.empty()) {
        write.position = no_position;
        return;
    }
    const engine::SessionSnapshot& session = frame.session;
    // At 48000 Hz a step is 960 samples: after a write pass at 96000, position 96500 is skipped
    // and 96960 runs. A jump back of a step or more runs too.
    const std::int64_t step = base::round_to_i64(static_cast<double>(session->sample_rate) * 0.02);
    const std::int64_t p = frame.transport_position;
    const std::int64_t last = write.position;
    if (playing && last != no_position && base::sat_sub(p, last) < step && base::sat_sub(last, p) < step) return;
    write.position = playing ? p : no_position;

    const auto* fader = frame.gesture ? std::get_if<gesture::HeaderFader>(frame.gesture) : nullptr;
    const std::optional<std::uint64_t> dragged = fader ? std::optional<std::uint64_t>(fader->track) : std::nullopt;
    const bool touching = frame.input.any_button_held();

    // The frame's snapshot stays what is read while the commands below install newer ones.
    bool step_checked = false;
    for (const model::Track& track : session->tracks) {
        const auto target = automation_target(track, touching, dragged, write.touched);
        if (!target) continue;
        write.touched.insert(target->track);
        Json args{{"track", target->track}, {"param", "volume"}, {"at", p}};
        // JSON has no infinity, so a fader at minus infinity is sent as null.
        if (std::isfinite(target->volume_db)) args["value"] = static_cast<double>(target->volume_db);
        else args["value"] = nullptr;
        // `from` is the previous pass's position, so the command gets the whole stretch since
        // then; the first pass has none.
        if (last != no_position) args["from"] = last;
        // Asked once, before the pass's first write, and only while the pass's own step is still
        // on top of the undo stack.
        if (!step_checked && write.step && newest_step(frame.live) == write.step)
            sink.request(ResumeGesture{std::string(merge_key)});
        step_checked = true;
        // Read live after the command, because the frame's snapshot does not show what it left.
        if (sink.run_merged("automation.set_point", std::move(args), merge_key)) write.step = newest_step(frame.live);
    }
    if (!playing) {
        write.touched.clear();
        write.step.reset();
        sink.end_gesture();
    }
}

// Treats the track as held, so a move while playing in Write, Touch or a latch mode shares the
// pass's undo key; otherwise track 7 gets "fader:7".
std::string volume_move_key(const FrameContext& frame, const model::Track& track) {
    // A move while playing is what a writing lane records (a touch mode counts it as touched).
    if (frame.playing && !frame.waveform_active && automation_target(track, true, track.id, {}))
        return std::string(merge_key);
    return fmt::format("fader:{}", track.id);
}

// Does not end the merged gesture; enter_waveform_editor clears the engine's merge key itself.
void reset_automation_write(AutomationWrite& write) {
    write.touched.clear();
    write.position = no_position;
    write.step.reset();
}

}  // namespace wavelark::desktop_ui
