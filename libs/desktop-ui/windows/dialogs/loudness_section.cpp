// The Bounce dialog's "Loudness target" section and the one-line report of a
// bounce.

#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/option_lists.hpp"
#include "wavelark/desktop_ui/shared_routines.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui {

// The custom choice is answered before the table is searched, and an id that matches no row falls
// through to "Off", as an empty choice does. The row's label and figure are joined first, so
// translate receives the whole line with its number.
std::string loudness_choice_label(std::string_view choice) {
    if (choice == "custom") return translate("Custom");
    for (const LoudnessTarget& t : LOUDNESS_TARGETS)
        if (t.id == choice) return translate(fmt::format("{}  {:.1f} LUFS", t.label, t.target_lufs));
    return translate("Off");
}

// Edits the caller's three values in place. The closed box's text is taken before the list is
// drawn, so a choice made in this frame shows there in the next one.
void loudness_dialog_body(UiArea, std::string& choice, float& target_lufs, float& ceiling_dbtp) {
    const std::string shown = loudness_choice_label(choice);
    if (ImGui::BeginCombo(translate("Loudness target").c_str(), shown.c_str())) {
        loudness_target_options(LoudnessField{choice, target_lufs, ceiling_dbtp});
        ImGui::EndCombo();
    }
    // An empty choice means no loudness target, so the target and ceiling keep their values but
    // get no fields.
    if (choice.empty()) return;
    ImGui::TextUnformatted(translate("Target").c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    // A listed target shows its figure greyed out; dragging it is possible for "custom" alone. The
    // ceiling below stays editable for either kind.
    ImGui::BeginDisabled(choice != "custom");
    ImGui::DragFloat("##target_lufs", &target_lufs, 0.1f, -40.0f, -5.0f, "%.1f LUFS");
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::TextUnformatted(translate("True-peak ceiling").c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    ImGui::DragFloat("##true_peak_ceiling", &ceiling_dbtp, 0.1f, -12.0f, -0.1f, "%.1f dBTP");
    ImGui::PushStyleColor(ImGuiCol_Text, light_theme() ? rgb(95, 98, 106) : rgb(138, 138, 138));
    // The translated sentence goes in as an argument, so a percent sign in a translation is not
    // read as a format code.
    ImGui::TextWrapped("%s",
                       translate("Measures the mix, applies one gain, limits true peaks to the ceiling, then "
                                 "measures again.")
                           .c_str());
    ImGui::PopStyleColor();
}

// Accepts two shapes of result: measurements inside a "loudness" object, or directly at the top
// level when no target was set. A missing or non-numeric figure becomes NaN, and a missing path
// leaves the name empty.
BounceReport bounce_result_summary(const Json& result) {
    BounceReport report;
    if (const Json path = json_member(result, "path"); path.is_string()) {
        const std::string& text = path.get_ref<const std::string&>();
        // A path that ends in a separator has no file name part, so the whole path serves as the
        // name.
        std::string name = std::filesystem::path(text).filename().string();
        report.name = base::utf8_lossy(name.empty() ? text : name);
    }
    auto number = [](const Json& v) { return v.is_number() ? v.get<double>() : NAN; };
    if (const Json loudness = json_member(result, "loudness"); loudness.is_object()) {
        report.lufs = number(json_member(loudness, "lufs"));
        report.true_peak_db = number(json_member(loudness, "true_peak_db"));
        report.target_lufs = number(json_member(loudness, "target_lufs"));
        const Json within = json_member(loudness, "within_tolerance");
        // Only an explicit false counts as a missed target; a missing or non-boolean flag is
        // reported as met.
        report.verdict = within.is_boolean() && !within.get<bool>() ? 0 : 1;
    } else {
        report.lufs = number(json_member(result, "lufs"));
        report.true_peak_db = number(json_member(result, "true_peak_db"));
        report.verdict = 2;
    }
    return report;
}

namespace {
// Spells out NaN because fmt would print it in lower case.
std::string two_decimals(double v) { return std::isnan(v) ? std::string("NaN") : fmt::format("{:.2f}", v); }
}  // namespace

// With verdict 0, -16.2 LUFS, a peak of -1 and a target of -14 this ends "-16.20 LUFS, true peak
// -1.00 dBTP (target -14.00 LUFS not reached)". Verdict 2 adds nothing after the peak.
std::string bounce_report_text(const BounceReport& r) {
    std::string text = fmt::format("Bounced {}: {} LUFS, true peak {} dBTP", r.name, two_decimals(r.lufs),
                                   two_decimals(r.true_peak_db));
    if (r.verdict == 0) text += fmt::format(" (target {} LUFS not reached)", two_decimals(r.target_lufs));
    else if (r.verdict == 1) text += fmt::format(" (target {} LUFS)", two_decimals(r.target_lufs));
    return text;
}

}  // namespace wavelark::desktop_ui
