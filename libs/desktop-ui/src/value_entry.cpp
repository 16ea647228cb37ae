/*
 * Turns typed text into decibel or pan values and runs an inline editor that switches a drawn
 * readout into a text field when clicked. The field is called every frame and keeps its state
 * between calls in toolkit records under the caller's salt: the text, whether editing is on, and a
 * one-time wish for focus. A click opens the editor in the same frame; Enter or loss of focus
 * passes the text to the parser, while Escape and a double click close it without a value. Both
 * parsers share one normalising step and one strict number reader, and return nothing for text
 * they cannot read.
 */
#include <algorithm>
#include <any>
#include <array>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include <imgui_internal.h>

#include "key_press.hpp"
#include "shared_helpers.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/base/numeric.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr float entry_font_size = 9.0f;

// Dark green on the light theme and bright green otherwise; the drawn readout and the text in the
// editor share it.
ImU32 readout_colour() { return light_theme() ? rgb(0x16, 0x74, 0x2d) : rgb(0x68, 0xdc, 0x78); }

using detail::key_pressed;

// An optional sign, digits with an optional point, an optional exponent;
// nothing else (no "inf", "nan" or hexadecimal).
std::optional<double> read_decimal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t mantissa = i;
    std::size_t digits = 0;
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) {
        // Looks back over the mantissa for an earlier point: in "1.2.3" the second point finds
        // "1.2" before it and the text is refused.
        if (text[i] == '.' && text.substr(mantissa, i - mantissa).find('.') != std::string_view::npos) return std::nullopt;
        digits += text[i] != '.';
        ++i;
    }
    // Refuses empty text, a lone sign and a lone point. It also guarantees that text is not empty
    // for the front() call below.
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponent = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (i == exponent) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // from_chars takes no leading plus.
    const std::string_view body = text.front() == '+' ? text.substr(1) : text;
    double value = 0.0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    // Numbers outside the range of a double, such as "1e999", come back as an error and count as
    // unreadable; they are not clamped.
    if (error != std::errc() || end != body.data() + body.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

using detail::replace_all;

// Trimmed, ASCII-lower-cased, commas read as points.
std::string normalised(std::string_view text) {
    return replace_all(base::ascii_lower(base::trim_unicode(text)), ",", ".");
}

bool editing_flag(ImGuiContext* ctx, ImGuiID salt) {
    const std::any* flag = toolkit_record(ctx, salt, "active");
    // The pointer form of any_cast gives null when the record holds another type, so the value
    // form after it cannot throw.
    return flag && std::any_cast<bool>(flag) && std::any_cast<bool>(*flag);
}

}  // namespace

std::optional<float> parse_db_text(std::string_view text) {
    // Trimmed again because removing the unit can leave a space: " -6,5 dB " becomes "-6.5 db",
    // then "-6.5 ", then "-6.5".
    const std::string t(base::trim_unicode(replace_all(normalised(text), "db", "")));
    if (t == "off" || t == "-inf" || t == "-infinity") return base::silence_db;
    const auto value = read_decimal(t);
    if (!value) return std::nullopt;
    // Out-of-range numbers are pulled to the nearest end and still accepted: "20" gives 12, and
    // anything below silence_db gives silence_db.
    return static_cast<float>(std::clamp(*value, double{base::silence_db}, 12.0));
}

std::optional<float> parse_pan_text(std::string_view text) {
    const std::string t = normalised(text);
    if (t.empty()) return std::nullopt;
    std::string_view rest = t;
    double sign = 1.0;
    // Left is marked in front by "<" or "l", right by a trailing ">" or a leading "r", and a bare
    // number keeps its own sign. So "<50" is -0.5, "50>" is 0.5 and "-50" is -0.5.
    if (rest.front() == '<' || rest.front() == 'l') {
        sign = -1.0;
        rest.remove_prefix(1);
    } else if (rest.back() == '>') {
        rest.remove_suffix(1);
    } else if (rest.front() == 'r') {
        rest.remove_prefix(1);
    }
    // Allows a space between marker and number, as in "l 30". If nothing but the marker was typed,
    // read_decimal gets empty text and refuses it.
    rest = base::trim_unicode(rest);
    const auto number = read_decimal(rest);
    if (!number) return std::nullopt;
    // The written point decides the unit: "0.5" stays 0.5, but "1" is one percent, 0.01, while
    // "1.0" is hard right. "12.5" has a point but exceeds 1, so it is percent too and gives 0.125.
    double v = sign * *number;
    // A fraction is the pan itself; anything else is percent.
    if (rest.find('.') == std::string_view::npos || std::fabs(v) > 1.0) v /= 100.0;
    if (!std::isfinite(v)) return std::nullopt;
    // Percentages over 100 end at the edge: "150" becomes 1.5 and then 1.0.
    return static_cast<float>(std::clamp(v, -1.0, 1.0));
}

ValueEntryResult value_entry_field(ImGuiID salt, ImVec2 min, ImVec2 max, std::string_view display,
                                   std::string_view edit, ValueParser parser) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    const bool was_editing = editing_flag(ctx, salt);
    ValueEntryResult out;
    if (!was_editing) {
        out.response = sense_rect(salt, min, max);
        // Without a click, the idle field only draws the readout, centred in the rectangle, and
        // returns. With one, it falls through so the editor appears in this same frame.
        if (!out.response.clicked) {
            if (ImGui::IsItemVisible()) {
                ImFont* font = ImGui::GetFont();
                const ImVec2 extent =
                    font->CalcTextSizeA(entry_font_size, FLT_MAX, 0.0f, display.data(), display.data() + display.size());
                ImGui::GetWindowDrawList()->AddText(
                    font, entry_font_size,
                    ImVec2((min.x + max.x - extent.x) * 0.5f, (min.y + max.y - extent.y) * 0.5f), readout_colour(),
                    display.data(), display.data() + display.size());
            }
            return out;
        }
        // Editing starts from the caller's edit text, which may differ from the text displayed. In
        // later frames the stored text is used, so a changed edit argument does not disturb the
        // typing.
        set_toolkit_record(ctx, salt, "text", std::string(edit));
    }

    const std::any* stored = toolkit_record(ctx, salt, "text");
    const std::string* kept = stored ? std::any_cast<std::string>(stored) : nullptr;
    std::array<char, 256> buffer{};
    const std::string_view start = kept ? std::string_view(*kept) : edit;
    // The buffer starts zeroed and at most 255 bytes are copied, so it always ends in a null byte;
    // longer text is cut.
    std::memcpy(buffer.data(), start.data(), std::min(start.size(), buffer.size() - 1));

    // The editor lies over the caller's layout without moving its cursor.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 cursor = window->DC.CursorPos, cursor_max = window->DC.CursorMaxPos;
    // BeginChild reads a zero or negative size as relative to the space left in the window, so
    // each side is kept at 1 or more.
    const ImVec2 size(std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f));
    ImGui::SetCursorScreenPos(min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, readout_colour());
    ImGui::BeginChild(ImHashStr("editor-area", 0, salt), size, false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    // The font scale belongs to the current window, so it is set inside the child, where it does
    // not resize the caller's text. It must come before the padding below, which measures the
    // scaled font.
    ImGui::SetWindowFontScale(entry_font_size / ImGui::GetFontSize());
    // Centres the text vertically: with a height of 18 and a font size of 9 the padding is 4.5. A
    // field lower than its text gets 0 instead of a negative value.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(2.0f, std::max(0.0f, (size.y - ImGui::GetFontSize()) * 0.5f)));
    // Makes the editor's id depend on the salt alone and not on the surrounding window. GetID must
    // run under this same id so that it matches the one InputText will compute.
    ImGui::PushOverrideID(salt);
    const ImGuiID editor = ImGui::GetID("editor");
    // A new editor, or one that Enter left with text that did not parse, takes focus.
    const std::any* refocus = toolkit_record(ctx, salt, "refocus");
    const bool take_focus = !was_editing || refocus != nullptr;
    // The toolkit's keyboard focus request lands a frame late; a navigation
    // input request on the field activates it in this one.
    ImGuiContext& g = *ctx;
    const ImGuiID nav_input = g.NavActivateInputId;
    if (take_focus) g.NavActivateInputId = editor;
    ImGui::SetNextItemWidth(size.x);
    ImGui::InputText("editor", buffer.data(), buffer.size());
    // Put back at once, so that the request does not reach widgets submitted later in the frame.
    g.NavActivateInputId = nav_input;
    // These item queries refer to the last submitted item, so they must come right after InputText
    // and before EndChild.
    const bool active = ImGui::IsItemActive();
    out.response.id = editor;
    out.response.min = min;
    out.response.max = max;
    out.response.hovered = ImGui::IsItemHovered();
    out.response.has_focus = active;
    out.response.pointer = ImGui::GetIO().MousePos;
    ImGui::PopID();
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    window->DC.CursorPos = cursor;
    window->DC.CursorMaxPos = cursor_max;
    // The wish for focus counts for one frame. If it stayed, take_focus would be true every frame
    // and a loss of focus would never be noticed.
    remove_toolkit_record(ctx, salt, "refocus");

    const std::string text(buffer.data());
    bool editing = true;
    const ImGuiIO& io = ImGui::GetIO();
    // Requires that editing was already on before this frame, so the click that opens the editor
    // is not taken for a reset.
    const bool double_click = was_editing && io.MouseDoubleClicked[0] && ImRect(min, max).Contains(io.MousePos);
    const bool enter = key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter);
    // The toolkit lets go of a field on Enter itself: that is no loss of focus.
    const bool lost_focus = !active && !take_focus && !enter;
    if (double_click) {
        // The caller resets on the double click; the old text must not come back after it.
        out.response.double_clicked = true;
        editing = false;
    } else if (key_pressed(ImGuiKey_Escape)) {
        editing = false;
    } else if (enter || lost_focus) {
        // Without a parser there is no value: Enter then keeps the field open, and a loss of focus
        // closes it.
        out.value = parser ? parser(text) : std::nullopt;
        // Text that does not parse is dropped silently when focus is lost, but after Enter it
        // stays for correction.
        if (out.value || lost_focus) editing = false;
        // A text to correct keeps the field, focused again from the next frame.
        else set_toolkit_record(ctx, salt, "refocus", true);
    }
    if (editing) {
        set_toolkit_record(ctx, salt, "text", text);
        set_toolkit_record(ctx, salt, "active", true);
    } else {
        // With both records gone, the next call finds no editing flag and draws the readout again.
        remove_toolkit_record(ctx, salt, "text");
        remove_toolkit_record(ctx, salt, "active");
    }
    return out;
}

}  // namespace wavelark::desktop_ui
