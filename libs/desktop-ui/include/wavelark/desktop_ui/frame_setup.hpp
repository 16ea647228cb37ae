#pragma once
// What the interface keeps of the toolkit between frames: the frame clock,
// the fonts and the atlas's extra glyphs, the theme, scale and motion last
// applied, the frame's key presses no shortcut claimed, and what the frames
// derive from the whole session once per revision.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/frame.hpp"
#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/session_facts.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"

struct ImGuiContext;

namespace wavelark::desktop_ui {

class ToolkitContext;

enum class AppliedTheme : std::uint8_t { Nothing, Dark, Light };

struct FrameSetup {
    // Toolkit time of the last logic pass, and the smoothed frame time.
    std::optional<double> last_frame_time;
    float frame_ms = 0.0f;
    // Logic passes run so far: window tests wait on this rather than on the clock.
    std::uint64_t frames = 0;
    // The passes' steps (each frame's dt, as clamped) summed once the meters
    // have moved by them: window tests time the meters' fall by it.
    double stepped_seconds = 0.0;
    bool fonts_requested = false;
    bool fonts_ready = false;
    // The font definitions last handed to the shell (their bytes shared
    // with it), and the Thai font kept in them.
    std::optional<FontDefinitions> fonts;
    ThaiFonts thai;
    // No Thai font was found: Thai would draw as fallback boxes.
    bool thai_font_missing = false;
    // The notation glyphs in the font atlas, once the fonts are loaded.
    std::optional<NotationGlyphs> notation_glyphs;
    AppliedTheme applied_theme = AppliedTheme::Nothing;
    // The toolkit forgets its windows' places on the next frame.
    bool reset_areas = false;
    bool reduced_motion = false;
    // The scale and reduced-motion choice last given to the toolkit.
    std::optional<std::pair<float, bool>> applied_scale_motion;
    // The keyboard set last applied ("audition" or "original").
    std::string applied_key_set = "audition";
    // The toolkit context of the main window, when there is one; the dock
    // commands stop a panel drag in it.
    ImGuiContext* toolkit = nullptr;
    // The host's textures for this frame, when it makes them (the video
    // lanes and windows draw pictures only then).
    ToolkitContext* textures = nullptr;
    // The frame's input as the logic pass saw it (its captures left out),
    // for the drawing pass's bodies.
    FrameInput input;
    // The frame's key presses that no shortcut claimed, for the built-in keys.
    std::vector<RawEvent> unclaimed_keys;
    // A dialog was pending when the frame's drawing began; one opened during
    // the drawing was opened by this frame's input, which is not its own.
    bool dialog_before_drawing = false;
    // The pointer shape the last drawn frame asked for (an ImGuiMouseCursor), which
    // the window shows.
    int cursor = 0;
    // Lent to every frame's bodies (FrameContext::facts).
    SessionFacts session_facts;
};

// The name `ui.inspect` reports for a toolkit cursor: "arrow", "text", "resize_all",
// "resize_ns", "resize_ew", "resize_nesw", "resize_nwse", "hand", "not_allowed" or "none".
std::string_view cursor_name(int cursor);

// Until the fonts are ready: the first call hands the definitions to the
// host and asks for the next frame at once; the second marks them ready.
void install_fonts(FrameSetup& setup, FrameHost& host, const FontFileReader& read = read_font_file);
// At the start of every logic pass: when the definitions in use lost the
// Thai font or its place, hands the shell repaired ones and asks for a
// repaint (the rebuilt atlas stands for the frame). Nothing to do: no copy.
void keep_thai_font(FrameSetup& setup, FrameHost& host);
// Sets the calling thread's language from the setting and returns it; Thai
// resolves to English while no Thai font was found.
Language apply_interface_language(const FrameSetup& setup, std::string_view setting);
// Applies the chosen theme when it differs from the one applied or from the
// process-wide light-theme flag.
void apply_theme_if_needed(FrameSetup& setup, ThemeMode mode, FrameHost& host);
// Gives the toolkit the interface scale (clamped) and the motion choice when
// they changed, once no pointer button is held.
void apply_scale_and_motion(FrameSetup& setup, float ui_scale);
// The interface scale as applied: clamped to 0.75 .. 1.5.
float clamped_ui_scale(float scale);

}  // namespace wavelark::desktop_ui
