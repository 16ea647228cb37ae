#pragma once
// The interface's text fields: every editable text goes through these, so
// that no field loses a character.
//
// The toolkit as Debian builds it keeps a field's text as 16-bit units, and
// its UTF-8 reader turns every character beyond U+FFFF (an emoji, a rare CJK
// ideograph) into U+FFFD. These fields hand it such characters as surrogate
// pairs instead: typed ones come as two units from the input layer
// (`add_input_text`), the field's own text goes in as CESU-8 (which the
// toolkit writes back unchanged), a paste that holds such characters is
// inserted here, and the pairs are joined into UTF-8 again on the way out. A
// cursor never rests between the two halves of a pair, and an edit that
// removes one half removes the other.

#include <string>
#include <string_view>

#include <imgui.h>

namespace wavelark::desktop_ui {

// A single-line field (or a multi-line one with the toolkit's multi-line flag
// and `size`), as ImGui::InputTextEx; `callback` gets the events its flags ask
// for (never the buffer's resizing, which the field does itself), on the
// toolkit's form of the text. True when the text changed (or, with
// ImGuiInputTextFlags_EnterReturnsTrue, when Enter was pressed).
bool text_field(const char* label, const char* hint, std::string& text, ImVec2 size = ImVec2(0.0f, 0.0f),
                ImGuiInputTextFlags flags = 0, ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);

inline bool text_field(const char* label, std::string& text, ImGuiInputTextFlags flags = 0,
                       ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr) {
    return text_field(label, nullptr, text, ImVec2(0.0f, 0.0f), flags, callback, user_data);
}

bool text_field_multiline(const char* label, std::string& text, ImVec2 size, ImGuiInputTextFlags flags = 0,
                          ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);

// Typed text (UTF-8) into the toolkit's input queue, characters beyond U+FFFF
// as their surrogate pairs.
void add_input_text(ImGuiIO& io, std::string_view utf8);

// What the toolkit copies out of a field, as UTF-8 for the system clipboard.
std::string clipboard_text_from_field(const char* copied);

}  // namespace wavelark::desktop_ui
