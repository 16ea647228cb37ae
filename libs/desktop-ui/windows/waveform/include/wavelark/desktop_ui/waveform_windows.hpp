#pragma once
// The waveform editor's windows: its view, drawn in the document view's
// place while the editor is active, and its one dialog. Both follow
// window_body.hpp; the file steps and the tables they share with the other
// families are the core's (waveform_ui.hpp).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/audition.hpp"
#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/desktop_ui/rect.hpp"
#include "wavelark/desktop_ui/ui_result.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::desktop_ui {

// ---- the dialog (waveform_dialog.cpp) ----------------------------------------------

// An unsigned 32-bit rate above 0: an optional "+", then digits only.
std::optional<std::uint32_t> parse_sample_rate_text(std::string_view text);
// The rate menu beside the Sample Rate field, fastest first, as it stores them.
std::span<const std::string_view> new_audio_file_rates();
// The Channels box's closed text (untranslated): "Stereo" for any text it does not know.
std::string_view channels_closed_text(std::string_view channels);
// The Bit Depth box's closed text: "32 (float)" for "32float", else the text itself.
std::string_view bit_depth_closed_text(std::string_view depth);
// The rows of New Audio File inside the host's grid "new-audio-fields": the
// name (focused with its whole text selected once per opening), the rate
// field with its menu, the channels, the count while "custom", the depth.
void new_audio_file_fields(WaveformDialog& dialog);
void sample_rate_cell(std::string& text);
void bit_depth_cell(std::string& depth);
// The rows' actions; each returns whether the dialog stays open.
bool new_audio_file_ok(CommandSink& sink, const WaveformDialog& dialog);
bool save_audio_file_ok(CommandSink& sink, const WaveformDialog& dialog);
bool insert_silence_ok(CommandSink& sink, const WaveformDialog& dialog);
// What Amplify/Normalize compares against: the editor's mode, its active
// file, that file's selection and revision.
struct WaveformLevelStamp {
    bool waveform_mode = false;
    std::optional<std::uint64_t> document;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t revision = 0;
};
WaveformLevelStamp waveform_level_stamp(const engine::WaveformEditor& editor);
// The dialog still matches the editor; a stale dialog applies nothing.
bool waveform_level_current(const WaveformLevelStamp& now, const WaveformDialog& dialog);
// Apply: the staleness test again, then `waveform.normalize` or
// `waveform.gain` (a value not finite sent as null); "Normalize applied" or
// "Amplify applied" on the status line after a success.
UiResult apply_gain_or_normalize(const WaveformLevelStamp& now, const WaveformDialog& dialog, CommandSink& sink);
enum class ConfirmAnswer : std::uint8_t { Save, DontSave, Cancel };
// Whether the close question stays open.
bool answer_confirm_close(const DialogState& dialogs, const AppFacts& live, CommandSink& sink, std::uint64_t document,
                          ConfirmAnswer answer);
// Don't Save quits past the unsaved-audio check (the session's own question
// may still come); any other answer does nothing.
void answer_confirm_quit(CommandSink& sink, ConfirmAnswer answer);
// The waveform dialog keeps nothing between frames beyond its slot, which the
// body takes while it draws it and gives back while it stays open.
inline constexpr std::string_view waveform_dialog_window_id = "waveform-dialog";
// The open dialog in its modal (the window "waveform-dialog"): the title as a
// heading, the kind's fields and buttons, then the status line as the
// commands leave it, wrapped. The dialog goes back to its slot at the end
// only when it is still open, Escape was not pressed and nothing else took
// the slot meanwhile.
void draw_waveform_dialog(const FrameContext& frame, CommandSink& sink);

// ---- the view (waveform_view.cpp) -------------------------------------------------

// The view's context menu: Cut, Copy, Paste, Delete and Insert Silence...,
// each as the waveform editor `live` answers enables it; a click closes the
// menu.
void waveform_view_menu(const DialogState& dialogs, const AppFacts& live, CommandSink& sink);
// The view's memory: the peak cache, the drag and the area last painted.
struct WaveformViewState {
    std::optional<PeakCacheKey> peak_cache_key;
    std::optional<std::uint64_t> drag_anchor;
    std::vector<std::vector<PeakPair>> peaks;
    std::optional<WaveformViewRect> view_rect;
    bool drag_in_ruler = false;
    // The pointer moved far enough since the press to count as a drag.
    bool drag_moved = false;
    // Rebuilds of `peaks` so far (the tests count them).
    std::uint64_t peak_rebuilds = 0;
};
// The view sits in the document view's place, which never closes: its state
// lives as long as the registry.
inline constexpr std::string_view waveform_view_window_id = "waveform-view";
// Draws the editor into `area` of the current toolkit window. A click or a
// scrub moves the playhead through CommandSink::locate_waveform.
void draw_waveform_view(const FrameContext& frame, WaveformViewState& state, CommandSink& sink, UiRect area);
// Rebuilds the peak cache when the key changed; true when it rebuilt.
bool update_waveform_peaks(WaveformViewState& state, const engine::WaveformDocument& doc, std::uint64_t columns);
// The frame under x in a view of `width` from `left`.
std::uint64_t waveform_pointer_frame(std::uint64_t frames, float x, float left, float width);

// Per column (min, max) of every channel, each pair bracketing 0; NaN skipped.
std::vector<std::vector<PeakPair>> compute_waveform_peaks(const audio_io::AudioBuffer* audio, std::uint64_t frames,
                                                          std::uint64_t columns);

}  // namespace wavelark::desktop_ui
