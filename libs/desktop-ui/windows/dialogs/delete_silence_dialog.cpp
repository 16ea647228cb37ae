// The Delete Silence dialog's body. The host runs its previews; the body
// keeps the settings, paints the last preview and marks it stale when a
// setting moves after it.

#include "wavelark/desktop_ui/export_dialogs.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "shared_helpers.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::desktop_ui {

namespace {

using detail::muted_text_colour;
// Shared by the level lines in the overview and the confirming button, so the two match in both
// themes.
PackedColor accent_colour() { return light_theme() ? rgb(62, 116, 180) : rgb(45, 140, 235); }
PackedColor inset_colour() { return light_theme() ? rgb(224, 226, 231) : rgb(4, 4, 4); }

// Translates the text itself, so callers pass the untranslated wording.
void muted_line(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, muted_text_colour());
    ImGui::TextUnformatted(translate(text).c_str());
    ImGui::PopStyleColor();
}


// The five values the user can set, copied out of the dialog state. Comparing only these keeps a
// new preview or a new error from counting as a changed setting.
struct Settings {
    double threshold_db, min_silence_ms, keep_pause_ms, margin_ms;
    bool cut_all;
};
Settings settings_of(const DeleteSilenceState& s) {
    return {s.threshold_db, s.min_silence_ms, s.keep_pause_ms, s.margin_ms, s.cut_all};
}
// Plain inequality, so a NaN always counts as a change.
bool changed(const Settings& a, const Settings& b) {
    return a.threshold_db != b.threshold_db || a.min_silence_ms != b.min_silence_ms ||
           a.keep_pause_ms != b.keep_pause_ms || a.margin_ms != b.margin_ms || a.cut_all != b.cut_all;
}

// Draws one row per entry of the table below and edits the state in place through a pointer to
// member. A new setting of type double needs a row here, and also a place in Settings, changed and
// delete_silence_args.
void settings_grid(DeleteSilenceState& s) {
    struct Row {
        std::string_view label;
        double DeleteSilenceState::*field;
        double lo, hi;
        const char* format;
    };
    static constexpr std::array<Row, 4> rows = {{
        {"Silence below", &DeleteSilenceState::threshold_db, -80.0, -20.0, "%.0f dBFS"},
        {"Pauses longer than", &DeleteSilenceState::min_silence_ms, 100.0, 5000.0, "%.0f ms"},
        {"Shorten each pause to", &DeleteSilenceState::keep_pause_ms, 0.0, 2000.0, "%.0f ms"},
        {"Keep away from speech", &DeleteSilenceState::margin_ms, 0.0, 300.0, "%.0f ms"},
    }};
    // Pushed before the table opens and popped after it in either case, because BeginTable may
    // return false.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 3.0f));
    if (ImGui::BeginTable("qel_ds_grid", 2)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("slider", ImGuiTableColumnFlags_WidthFixed, 260.0f);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            const std::string name = translate(r.label);
            ImGui::TextUnformatted(name.c_str());
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(260.0f);
            // A reference into the state, so the slider writes straight to the setting and the
            // caller sees the change by comparing copies.
            double& v = s.*r.field;
            // The "##" hides the label, which the first column already shows, and the index keeps
            // the four ids apart. Values snap to whole numbers, so -43.6 becomes -44. The rounding
            // runs only when the slider reports a change, so drawing alone does not round a
            // fractional setting.
            if (ImGui::SliderScalar(fmt::format("##ds{}", i).c_str(), ImGuiDataType_Double, &v, &r.lo, &r.hi,
                                    r.format, ImGuiSliderFlags_AlwaysClamp) &&
                std::isfinite(v))
                v = std::clamp(std::round(v), r.lo, r.hi);
            add_item_access_node(name, "slider");
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// The button is drawn in both states and reports a click only when enabled, so a caller need not
// test the flag again.
bool accent_button(std::string_view text, bool enabled) {
    const std::string shown = translate(text);
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleColor(ImGuiCol_Button, accent_colour());
    const bool clicked = ImGui::Button(shown.c_str());
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    add_item_access_node(shown, "button", enabled);
    return clicked && enabled;
}

bool plain_button(std::string_view text) {
    const std::string shown = translate(text);
    const bool clicked = ImGui::Button(shown.c_str());
    add_item_access_node(shown, "button");
    return clicked;
}

}  // namespace

// Builds the arguments for both the preview and the real run, so both work from the same settings.
// JSON has no form for NaN or infinity, hence finite_or_null on each number.
Json delete_silence_args(const DeleteSilenceState& s, bool preview) {
    Json args{{"threshold_db", base::finite_or_null(s.threshold_db)},
              {"min_silence_ms", base::finite_or_null(s.min_silence_ms)},
              {"keep_pause_ms", base::finite_or_null(s.keep_pause_ms)},
              {"margin_ms", base::finite_or_null(s.margin_ms)},
              {"cut", s.cut_all ? "all" : "linked"}};
    // Only a preview asks for the overview, sized to the pixel width of the strip it is painted
    // in. A run has neither key.
    if (preview) {
        args["preview"] = true;
        args["overview"] = static_cast<std::uint64_t>(delete_silence_overview_width);
    }
    return args;
}

bool delete_silence_enabled(const DeleteSilenceState& s) {
    // Before the first preview answers there is nothing to confirm: Enter on
    // the opening frame must not cut blind.
    if (!s.preview) return false;
    // A preview that found nothing disables the button, until a setting moves: the old count then
    // says nothing about the new settings, so confirming is allowed again.
    return s.preview->count > 0 || s.preview_requested;
}

// Writes minutes and seconds with one decimal: 125.5 gives 2 whole minutes and a rest of 5.5, so
// "2:05.5". Negative and NaN inputs are shown as "0:00.0".
std::string short_time_text(double seconds) {
    const double t = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
    const double whole = std::floor(t / 60.0);
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    // The literal is 2 to the power 64, one more than the largest value of the type. Converting a
    // double that large would be undefined, so the minutes are capped first.
    const std::uint64_t minutes = whole >= 18446744073709551616.0 ? top : static_cast<std::uint64_t>(whole);
    const double rest = t - static_cast<double>(minutes) * 60.0;
    return fmt::format("{}:{:04.1f}", minutes, rest);
}

std::string delete_silence_summary(const DeleteSilencePreview& p) {
    return fmt::format("{} pauses: removes {:.1f} s, length {} to {}", p.count, p.removed_seconds,
                       short_time_text(p.length_before_seconds), short_time_text(p.length_after_seconds));
}

// Maps decibels to a height from 0 to 1 over a 70 dB span: -70 and below give 0, -35 gives 0.5, 0
// and above give 1. NaN gives 0. The bars and the threshold line both use it, so they can be
// compared by eye.
float delete_silence_level(double db) {
    const double level = (std::max(db, -70.0) + 70.0) / 70.0;
    return static_cast<float>(std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0));
}

// Paints in layers, and the order matters: background, cuts, level bars, then the threshold line
// on top. It draws only and reserves no space; the caller does that.
void paint_delete_silence_overview(ImDrawList& draw, float left, float top, const DeleteSilenceState& s) {
    const float width = delete_silence_overview_width;
    const float height = delete_silence_overview_height;
    const float right = left + width;
    const float bottom = top + height;
    // Each way out of this function has to pop this rectangle, including the early return when
    // there is no preview.
    draw.PushClipRect(ImVec2(left, top), ImVec2(right, bottom), true);
    draw.AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), inset_colour(), 2.0f);
    if (!s.preview) {
        const std::string hint = translate("Press Preview to see the pauses that will be shortened");
        ImFont* font = ImGui::GetFont();
        const ImVec2 size = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, hint.c_str());
        draw.AddText(font, 12.0f, ImVec2(left + (width - size.x) * 0.5f, top + (height - size.y) * 0.5f),
                     muted_text_colour(), hint.c_str());
        draw.PopClipRect();
        return;
    }
    const PackedColor pause = from_premultiplied(60, 19, 16, 70);
    for (const auto& [a, b] : s.preview->cuts) {
        // Cut positions are fractions of the width and may lie outside the strip, so they are
        // clamped. With a width of 400, a cut from 0.25 to 0.5 covers pixels 100 to 200.
        const float x0 = left + std::clamp(a, 0.0f, 1.0f) * width;
        // A very short cut is widened to one pixel so that it stays visible.
        const float x1 = std::max(left + std::clamp(b, 0.0f, 1.0f) * width, x0 + 1.0f);
        draw.AddRectFilled(ImVec2(x0, top), ImVec2(x1, bottom), pause);
    }
    const std::vector<float>& levels = s.preview->overview_db;
    const float n = static_cast<float>(std::max<std::size_t>(levels.size(), 1));
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Bars are spread evenly by index whatever their number: four levels stand at 0, 0.25, 0.5
        // and 0.75 of the width.
        const float x = left + width * std::min(1.0f, static_cast<float>(i) / n);
        const float level = delete_silence_level(levels[i]);
        draw.AddLine(ImVec2(x, bottom), ImVec2(x, bottom - level * height), accent_colour(), 1.0f);
    }
    const float y = bottom - delete_silence_level(s.threshold_db) * height;
    draw.AddLine(ImVec2(left, y), ImVec2(right, y), muted_text_colour(), 1.0f);
    draw.PopClipRect();
}

// Draws one frame and returns what the user asked for; nothing is run here. Cancel goes through
// set_dialog_cancel and not through the returned action.
DeleteSilenceAction delete_silence_dialog(DeleteSilenceState& s, bool enter) {
    // Has to be taken before the first widget, since the widgets write straight into the state.
    const Settings before = settings_of(s);
    muted_line("Finds the pauses in speech, shortens each one to the kept pause and closes the gaps.");
    settings_grid(s);
    const std::string cut_label = translate("Cut every track at the same times (music and effects stay in step)");
    ImGui::Checkbox(cut_label.c_str(), &s.cut_all);
    add_item_access_node(cut_label, "check_box");
    // The flag is only raised here, never cleared. While it stays up next to a preview, the stale
    // line is shown and the confirming button stays enabled.
    if (changed(before, settings_of(s))) s.preview_requested = true;

    // The position is read before Dummy, which reserves the strip's space and moves the cursor
    // past it. The strip is then painted into the reserved place.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(delete_silence_overview_width, delete_silence_overview_height));
    paint_delete_silence_overview(*ImGui::GetWindowDrawList(), at.x, at.y, s);

    // An error takes the place of the summary, even when an earlier preview is still held and
    // painted above.
    if (s.error) {
        ImGui::PushStyleColor(ImGuiCol_Text, error_colour(light_theme()));
        ImGui::TextUnformatted(s.error->c_str());
        ImGui::PopStyleColor();
    } else if (s.preview && s.preview->count > 0) {
        ImGui::TextUnformatted(translate(delete_silence_summary(*s.preview)).c_str());
    } else if (s.preview) {
        ImGui::TextUnformatted(translate("No pause is long enough to shorten.").c_str());
    }
    // A setting moved before the first preview raises the flag too, but then no old result is on
    // screen to call stale.
    if (s.preview_requested && s.preview) muted_line("Settings changed: press Preview again");
    ImGui::Separator();

    DeleteSilenceAction action;
    if (plain_button("Cancel")) set_dialog_cancel(true);
    ImGui::SameLine();
    if (plain_button("Preview")) action.kind = DeleteSilenceAction::Kind::preview;
    ImGui::SameLine();
    const bool enabled = delete_silence_enabled(s);
    // The button stands first in the condition so that it is drawn on the frame Enter arrives as
    // well. Enter obeys the same enabled test, and a run replaces a preview action chosen on the
    // same frame.
    if (accent_button("Delete Silence", enabled) || (enter && enabled))
        action = DeleteSilenceAction{DeleteSilenceAction::Kind::run, delete_silence_args(s, false)};
    return action;
}

// Turns cut times into fractions of the shown span. With start 1000 and span 4000, the cut [2000,
// 3000] becomes 0.25 and 0.5. Pairs are appended to out without clearing it and without clamping
// to 0 and 1.
void delete_silence_cut_positions(double start, double span, const Json& cuts,
                                  std::vector<std::pair<float, float>>& out) {
    // Keeps the divisor at 1 or more, so an empty span does not divide by zero.
    span = std::max(span, 1.0);
    if (!cuts.is_array()) return;
    auto element = [](const Json& cut, std::size_t i) {
        // A missing or non-numeric element reads as 0.0, so a malformed entry still yields a pair
        // and does not raise an error.
        return cut.is_array() && cut.size() > i && cut[i].is_number() ? cut[i].get<double>() : 0.0;
    };
    for (const Json& cut : cuts)
        out.emplace_back(static_cast<float>((element(cut, 0) - start) / span),
                         static_cast<float>((element(cut, 1) - start) / span));
}

}  // namespace wavelark::desktop_ui
