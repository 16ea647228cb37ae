#pragma once
// The fields of the five event operation windows, kept in the window
// registry for the whole run and never saved (the windows are in
// ops_windows.hpp).

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "wavelark/desktop_ui/ui_result.hpp"

namespace wavelark::desktop_ui {

// Every value the five operation windows edit, with their defaults.
struct OpsWindowState {
    std::string outcome_text;
    std::string tempo_curve = "linear";
    std::string time_operation = "insert";
    std::string midi_operation = "quantize";
    std::string quantize_grid = "1/16";
    double start_bpm = 100.0;
    double end_bpm = 120.0;
    double insert_seconds = 4.0;
    double quantize_strength = 100.0;
    double quantize_swing = 0.0;
    std::int64_t transpose_semitones = 12;
    std::int64_t velocity_add = 10;
    std::int64_t rtp_velocity = 0;
    std::int64_t rtp_transpose = 0;
    double rtp_duration = 100.0;
    std::int64_t rtp_delay = 0;
    float beat_sensitivity = 0.5f;
    std::uint32_t meter_numerator = 4;
    std::uint32_t meter_denominator = 4;
    std::uint32_t identify_bars = 1;
    bool separate_at_beats = true;
    bool set_tempo_from_beats = false;
    // The outcome of each Apply button's last press, by window title, drawn
    // under the button until the next press; a window's goes as it closes.
    std::map<std::string, UiResult, std::less<>> outcomes;
};

}  // namespace wavelark::desktop_ui
