/*
 * Draws the report window's basic controls and, after each button, checkbox or field, notes its
 * place and state for whoever reads the frame's view. Each of these calls draws through ImGui
 * first and then record(), which reads ImGui's data on the last item, so no other item may come
 * between the two. Text fields pass their limit to an edit callback that trims the buffer while
 * ImGui still holds it. WrapRow also works from the item drawn just before.
 */
#include "widgets.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::qel_native_reports_ui::detail {

void record(ReportFrame& frame, std::string_view kind, std::string_view label) {
    if (!frame.view) return;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImVec2 a = g.LastItemData.Rect.Min;
    const ImVec2 b = g.LastItemData.Rect.Max;
    // Disabled is stored with the item when it is drawn, so button() can call this after
    // EndDisabled and still get the right state.
    const bool enabled = (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
    frame.view->widgets.push_back(
        {frame.view->window, std::string(label), std::string(kind), a.x, a.y, b.x - a.x, b.y - a.y, enabled});
}

bool button(ReportFrame& frame, const char* label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    record(frame, "button", label);
    return clicked && enabled;
}

bool checkbox(ReportFrame& frame, const char* label, bool* value) {
    const bool changed = ImGui::Checkbox(label, value);
    record(frame, "checkbox", label);
    return changed;
}

std::size_t scalar_count(std::string_view text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "ก" is three bytes, two
    // of them continuations, so it counts as 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

namespace {

struct Bound {
    std::string* text;
    std::size_t limit;
};

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

int field_callback(ImGuiInputTextCallbackData* data) {
    auto* bound = static_cast<Bound*>(data->UserData);
    if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    std::size_t count = scalar_count(std::string_view(data->Buf, static_cast<std::size_t>(data->BufTextLen)));
    // What was typed or pasted ends at the cursor: the excess goes from there.
    while (count > bound->limit) {
        int end = data->CursorPos > 0 ? data->CursorPos : data->BufTextLen;
        // Steps back over continuation bytes so that a whole character goes, never part of one.
        // With the cursor at 0 the cut is made at the end of the text instead.
        int start = end - 1;
        while (start > 0 && continuation(data->Buf[start])) --start;
        if (start < 0) break;
        data->DeleteChars(start, end - start);
        --count;
    }
    return 0;
}

}  // namespace

bool text_field(ReportFrame& frame, const char* id, std::string_view name, std::string& text, std::size_t limit,
                int rows) {
    Bound bound{&text, limit};
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackEdit;
    bool changed = false;
    ImGui::PushItemWidth(-FLT_MIN);
    if (rows == 0) {
        changed = desktop_ui::text_field(id, text, flags, field_callback, &bound);
    } else {
        const ImGuiStyle& style = ImGui::GetStyle();
        // The frame's padding above and below is added so that `rows` full lines fit.
        const float height = static_cast<float>(rows) * ImGui::GetTextLineHeight() + 2.0f * style.FramePadding.y;
        changed = desktop_ui::text_field_multiline(id, text, ImVec2(-FLT_MIN, height), flags, field_callback, &bound);
    }
    ImGui::PopItemWidth();
    record(frame, "field", name);
    return changed;
}

void WrapRow::next(float width) {
    // The first item has nothing to stand beside, so it leaves the cursor where the row starts.
    if (first_) {
        first_ = false;
        return;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    // Screen coordinates on both sides: an item ending at 200, spacing 8 and a width of 100 give
    // 308, which stays on the line only if the content's edge is at 308 or beyond.
    const float right = ImGui::GetItemRectMax().x + style.ItemSpacing.x + width;
    const float limit = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (right <= limit) ImGui::SameLine();
}

void WrapRow::next_button(const char* label) {
    // Measures the label without anything after "##", which the button does not show either.
    next(ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x);
}

void label(const std::string& text) {
    // Position 0 wraps at the window's content edge. The text is drawn unformatted, so a "%" in it
    // stays a plain character.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

}  // namespace wavelark::qel_native_reports_ui::detail
