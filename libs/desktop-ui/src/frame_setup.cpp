// The frame set-up steps (frame_setup.hpp): fonts, theme, scale and motion.

#include "wavelark/desktop_ui/frame_setup.hpp"

#include <cmath>

#include <imgui.h>

#include "wavelark/desktop_ui/interaction.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui {

void install_fonts(FrameSetup& setup, FrameHost& host, const FontFileReader& read) {
    if (setup.fonts_ready) return;
    if (setup.fonts_requested) {
        setup.fonts_ready = true;
        return;
    }
    FontDefinitions d = load_system_fonts(read);
    // The Thai font's bytes are kept for keep_thai_font; if the font is absent, the flag makes
    // apply_interface_language fall back to English.
    if (const auto it = d.font_data.find(thai_font_name); it != d.font_data.end())
        setup.thai.looped = it->second.bytes;
    else
        setup.thai_font_missing = true;
    // The copy must be made before d is moved to the host, as keep_thai_font checks and rebuilds
    // from it.
    setup.fonts = d;
    host.install_fonts(std::move(d));
    setup.fonts_requested = true;
    host.request_repaint_after(0.0);
}

// Does nothing before install_fonts has found a Thai font. After a restore the current frame is
// discarded and another requested at once, since it was begun with the previous fonts.
void keep_thai_font(FrameSetup& setup, FrameHost& host) {
    if (!setup.fonts || setup.thai.looped.empty() || !check_thai_font(*setup.fonts, setup.thai)) return;
    setup.fonts = restore_thai_font(*setup.fonts, setup.thai);
    host.install_fonts(*setup.fonts);
    host.discard_frame();
    host.request_repaint_after(0.0);
}

Language apply_interface_language(const FrameSetup& setup, std::string_view setting) {
    const Language language = set_language(setting);
    if (language != Language::Thai || !setup.thai_font_missing) return language;
    // Overrides the language of this thread after set_language has run, so texts are not looked up
    // in a script that has no font.
    set_thread_language(Language::English);
    return Language::English;
}

void apply_theme_if_needed(FrameSetup& setup, ThemeMode mode, FrameHost& host) {
    const bool light = mode == ThemeMode::Light || (mode == ThemeMode::System && !host.system_prefers_dark());
    const AppliedTheme wanted = light ? AppliedTheme::Light : AppliedTheme::Dark;
    if (setup.applied_theme == wanted && light_theme() == light) return;
    host.apply_theme(light);
    set_light_theme(light);
    setup.applied_theme = wanted;
}

void apply_scale_and_motion(FrameSetup& setup, float ui_scale) {
    const std::pair<float, bool> wanted{clamped_ui_scale(ui_scale), setup.reduced_motion};
    // Before the first call the optional is empty and equals no pair, so the values are applied at
    // least once.
    if (setup.applied_scale_motion == wanted) return;
    // A change made while dragging waits for the button's release.
    if (ImGui::IsAnyMouseDown()) return;
    const bool first = !setup.applied_scale_motion;
    // ImGui starts at a scale of 1, so the first call skips writing it. Later calls write 1 too,
    // or going back from 1.25 would have no effect.
    if (!first || std::fabs(wanted.first - 1.0f) > 1.2e-7f) ImGui::GetIO().FontGlobalScale = wanted.first;
    set_animations_off(wanted.second);
    setup.applied_scale_motion = wanted;
}

// 2.0 becomes 1.5 and 0.5 becomes 0.75; NaN and infinity become 1.
float clamped_ui_scale(float scale) { return std::isfinite(scale) ? std::clamp(scale, 0.75f, 1.5f) : 1.0f; }

}  // namespace wavelark::desktop_ui
