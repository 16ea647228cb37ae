// The text fields that keep characters beyond U+FFFF (see text_field.hpp).
// The toolkit's field state is reached through imgui_internal.h: its units,
// its cursor and its UTF-8 copy are mended in place, before the toolkit
// processes a paste and after it has taken the frame's edits.

#include "wavelark/desktop_ui/text_field.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <imgui_internal.h>

#include "wavelark/base/text.hpp"

namespace wavelark::desktop_ui {

namespace {

bool is_surrogate(ImWchar u) { return u >= 0xD800 && u <= 0xDFFF; }
bool is_high(ImWchar u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(ImWchar u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The units of a text in the toolkit's form; a surrogate written as three
// bytes is one unit, as it is for the toolkit's own counting.
std::vector<ImWchar> units_of(std::string_view text) {
    std::vector<ImWchar> out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
        if (pos + 3 <= text.size() && b(0) == 0xED && b(1) >= 0xA0 && b(1) <= 0xBF && (b(2) & 0xC0) == 0x80) {
            out.push_back(static_cast<ImWchar>(0xD000 | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)));
            pos += 3;
            continue;
        }
        const char32_t c = base::utf8_next(text, pos);
        if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            out.push_back(static_cast<ImWchar>(0xD800 | (v >> 10)));
            out.push_back(static_cast<ImWchar>(0xDC00 | (v & 0x3FF)));
        } else {
            out.push_back(static_cast<ImWchar>(c));
        }
    }
    return out;
}

struct FieldLink {
    std::string* wire = nullptr;
    ImGuiID id = 0;
    ImGuiInputTextCallback user = nullptr;
    void* user_data = nullptr;
    ImGuiInputTextFlags user_events = 0;
    // The drawn copy was joined this frame.
    bool joined = false;
};

// The toolkit writes its UTF-8 copy from its units every frame, a pair as
// two surrogate sequences, and draws that copy: each half would show a mark
// of its own. Called after that write and before the drawing, this joins
// the pairs of the copy into their characters (one mark each; the fonts
// give a pair's second half no width, so the cursor agrees). The units stay
// as they are, and the copy is written back from them after the frame: the
// toolkit counts its length by the units as it edits.
bool join_drawn_copy(ImGuiInputTextCallbackData* data, ImGuiID id) {
    ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    if (!state || data->BufDirty || data->Buf != state->TextA.Data) return false;
    const std::string_view drawn(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    if (!base::has_surrogate_sequences(drawn)) return false;
    const std::string joined = base::joined_surrogates(drawn);
    std::memcpy(data->Buf, joined.c_str(), joined.size() + 1);
    data->BufTextLen = static_cast<int>(joined.size());
    state->CurLenA = data->BufTextLen;
    return true;
}

int field_callback(ImGuiInputTextCallbackData* data) {
    auto* link = static_cast<FieldLink*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        link->wire->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = link->wire->data();
        return 0;
    }
    int answer = 0;
    if (link->user && (data->EventFlag & link->user_events)) {
        data->UserData = link->user_data;
        answer = link->user(data);
        data->UserData = link;
    }
    link->joined = join_drawn_copy(data, link->id) || link->joined;
    return answer;
}

// The toolkit's own paste shortcuts, as its field reads them.
bool paste_pressed(const ImGuiIO& io) {
    const auto pressed = [&](ImGuiKey_ key) {
        const int k = io.KeyMap[key];
        return k >= 0 && ImGui::IsKeyPressed(k);
    };
    const bool ctrl_only = io.KeyCtrl && !io.KeySuper && !io.KeyAlt && !io.KeyShift;
    const bool shift_only = io.KeyShift && !io.KeyCtrl && !io.KeyAlt && !io.KeySuper;
    return (ctrl_only && pressed(ImGuiKey_V)) || (shift_only && pressed(ImGuiKey_Insert));
}

// What the field takes of pasted text: the toolkit's own filter for text
// fields (controls other than a line feed in a multi-line field and a tab
// where tabs are typed, DEL and the private-use characters go).
std::vector<ImWchar> pasted_units(const char* clipboard, ImGuiInputTextFlags flags) {
    std::vector<ImWchar> units = units_of(clipboard);
    const bool multiline = flags & ImGuiInputTextFlags_Multiline;
    const bool tabs = flags & ImGuiInputTextFlags_AllowTabInput;
    std::erase_if(units, [&](ImWchar u) {
        if (u < 0x20) return !((u == '\n' && multiline) || (u == '\t' && tabs));
        return u == 0x7F || (u >= 0xE000 && u <= 0xF8FF);
    });
    return units;
}

void forget_field_undo(ImGuiInputTextState& s) {
    auto& undo = s.Stb.undostate;
    undo.undo_point = 0;
    undo.undo_char_point = 0;
    undo.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
    undo.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
}

// Replaces the selection (or inserts at the cursor) with `units`.
void insert_units(ImGuiInputTextState& s, const std::vector<ImWchar>& units) {
    const bool selection = s.Stb.select_start != s.Stb.select_end;
    const int from = selection ? std::min(s.Stb.select_start, s.Stb.select_end) : s.Stb.cursor;
    const int to = selection ? std::max(s.Stb.select_start, s.Stb.select_end) : s.Stb.cursor;
    std::vector<ImWchar> text(s.TextW.Data, s.TextW.Data + s.CurLenW);
    const int a = std::clamp(from, 0, s.CurLenW), z = std::clamp(to, a, s.CurLenW);
    text.erase(text.begin() + a, text.begin() + z);
    text.insert(text.begin() + a, units.begin(), units.end());
    s.TextW.resize(static_cast<int>(text.size()) + 1);
    std::copy(text.begin(), text.end(), s.TextW.Data);
    s.TextW[static_cast<int>(text.size())] = 0;
    s.CurLenW = static_cast<int>(text.size());
    // The toolkit copies this many bytes of its UTF-8 form back to the buffer.
    s.CurLenA = ImTextCountUtf8BytesFromStr(s.TextW.Data, s.TextW.Data + s.CurLenW);
    s.Edited = true;
    s.Stb.cursor = a + static_cast<int>(units.size());
    s.Stb.select_start = s.Stb.select_end = s.Stb.cursor;
    s.Stb.has_preferred_x = 0;
    s.CursorFollow = true;
    forget_field_undo(s);
}

// On the frame the field took the focus the toolkit read its text through
// its UTF-8 reader, one U+FFFD for each character beyond U+FFFF (or for each
// half of a pair in the toolkit's form): the units come back from the text it
// read, and the cursor and selection, counted in the characters it saw, move
// to the same places among the units. True when the units changed.
bool restore_pairs(ImGuiInputTextState& s) {
    const char* initial = s.InitialTextA.Data;
    if (!initial || !(base::has_astral_characters(initial) || base::has_surrogate_sequences(initial))) return false;
    std::vector<ImWchar> units;
    std::vector<int> starts;  // the unit each character the toolkit saw starts at
    const std::string_view text(initial);
    for (std::size_t pos = 0; pos < text.size();) {
        starts.push_back(static_cast<int>(units.size()));
        std::size_t length = base::utf8_sequence_length(text, pos);
        if (length == 0) length = base::has_surrogate_sequences(text.substr(pos, 2)) && pos + 3 <= text.size() ? 3 : 1;
        for (const ImWchar u : units_of(text.substr(pos, length))) units.push_back(u);
        pos += length;
    }
    const int seen = static_cast<int>(starts.size());
    starts.push_back(static_cast<int>(units.size()));
    // Typed into on the frame it took the focus: what it holds is the user's.
    if (s.CurLenW != seen) return false;
    const auto place = [&](int p) { return starts[static_cast<std::size_t>(std::clamp(p, 0, seen))]; };
    s.Stb.cursor = place(s.Stb.cursor);
    s.Stb.select_start = place(s.Stb.select_start);
    s.Stb.select_end = place(s.Stb.select_end);
    s.TextW.resize(static_cast<int>(units.size()) + 1);
    std::copy(units.begin(), units.end(), s.TextW.Data);
    s.CurLenW = static_cast<int>(units.size());
    s.TextW[s.CurLenW] = 0;
    return true;
}

struct PairsKept {
    bool removed = false;  // a lone half went: the text changed
    bool moved = false;    // a place between two halves moved on
};

// Half a pair goes with the half an edit took; a place between the halves
// moves on in the direction the cursor came from.
PairsKept keep_pairs_whole(ImGuiInputTextState& s, int previous_cursor) {
    PairsKept kept;
    int n = 0;
    const auto shift_back = [](int& p, int removed_at) {
        if (p > removed_at) --p;
    };
    for (int i = 0; i < s.CurLenW; ++i) {
        const ImWchar u = s.TextW[i];
        if (is_high(u) && i + 1 < s.CurLenW && is_low(s.TextW[i + 1])) {
            s.TextW[n++] = u;
            s.TextW[n++] = s.TextW[++i];
            continue;
        }
        if (is_surrogate(u)) {
            kept.removed = true;
            shift_back(s.Stb.cursor, n);
            shift_back(s.Stb.select_start, n);
            shift_back(s.Stb.select_end, n);
            shift_back(previous_cursor, n);
            continue;
        }
        s.TextW[n++] = u;
    }
    s.CurLenW = n;
    s.TextW[n] = 0;
    const auto inside_pair = [&](int p) { return p > 0 && p < n && is_high(s.TextW[p - 1]) && is_low(s.TextW[p]); };
    const int step = previous_cursor > s.Stb.cursor ? -1 : 1;
    for (int* p : {&s.Stb.cursor, &s.Stb.select_start, &s.Stb.select_end})
        if (inside_pair(*p)) {
            *p += step;
            kept.moved = true;
        }
    return kept;
}

void rewrite_utf8_copy(ImGuiInputTextState& s) {
    s.TextA.resize(s.TextW.Size * 4 + 1);
    ImTextStrToUtf8(s.TextA.Data, s.TextA.Size, s.TextW.Data, s.TextW.Data + s.CurLenW);
    s.CurLenA = static_cast<int>(std::strlen(s.TextA.Data));
    s.TextAIsValid = true;
}

// Keeps the paste keys from the toolkit's field for one call.
class HeldPasteKeys {
public:
    explicit HeldPasteKeys(ImGuiIO& io) : io_(io) {
        for (std::size_t i = 0; i < 2; ++i) {
            const int k = io.KeyMap[i == 0 ? ImGuiKey_V : ImGuiKey_Insert];
            keys_[i] = k;
            if (k < 0) continue;
            kept_[i] = io.KeysDownDuration[k];
            // Held, but neither just pressed nor repeating.
            if (kept_[i] >= 0.0f) io.KeysDownDuration[k] = 1e-6f;
        }
    }
    ~HeldPasteKeys() {
        for (std::size_t i = 0; i < 2; ++i)
            if (keys_[i] >= 0) io_.KeysDownDuration[keys_[i]] = kept_[i];
    }
    HeldPasteKeys(const HeldPasteKeys&) = delete;
    HeldPasteKeys& operator=(const HeldPasteKeys&) = delete;

private:
    ImGuiIO& io_;
    int keys_[2] = {-1, -1};
    float kept_[2] = {-1.0f, -1.0f};
};

}  // namespace

bool text_field(const char* label, const char* hint, std::string& text, ImVec2 size, ImGuiInputTextFlags flags,
                ImGuiInputTextCallback callback, void* user_data) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiIO& io = g.IO;
    const ImGuiID id = ImGui::GetID(label);
    ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    const bool was_active = state && g.ActiveId == id;

    // While the field is not being edited the toolkit only draws the text:
    // UTF-8 shows one mark for each character it has no glyph for. While it
    // is, the text goes in the toolkit's form, which it writes back unchanged.
    const bool astral = base::has_astral_characters(text);
    const std::string original = astral ? text : std::string();
    std::string copy;
    std::string* wire = &text;
    if (astral && was_active) {
        copy = base::split_astral_characters(text);
        wire = &copy;
    }
    if (wire->capacity() < wire->size() + 1) wire->reserve(wire->size() + 1);

    // A paste of such characters goes in here; the toolkit would make each a U+FFFD.
    constexpr ImGuiInputTextFlags own_filters = ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_CharsHexadecimal |
                                                ImGuiInputTextFlags_CharsScientific | ImGuiInputTextFlags_CharsUppercase |
                                                ImGuiInputTextFlags_CharsNoBlank | ImGuiInputTextFlags_CallbackCharFilter;
    std::optional<HeldPasteKeys> held;
    if (was_active && !(flags & (ImGuiInputTextFlags_ReadOnly | own_filters)) && paste_pressed(io)) {
        const char* clipboard = ImGui::GetClipboardText();
        if (clipboard && base::has_astral_characters(clipboard)) {
            insert_units(*state, pasted_units(clipboard, flags));
            held.emplace(io);
        }
    }

    FieldLink link{wire, id, callback, user_data,
                   flags & (ImGuiInputTextFlags_CallbackCompletion | ImGuiInputTextFlags_CallbackHistory |
                            ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackCharFilter |
                            ImGuiInputTextFlags_CallbackEdit)};
    // Called every frame: the drawn copy's pairs are joined (join_drawn_copy).
    const ImGuiInputTextFlags all = (flags & ~ImGuiInputTextFlags_CallbackResize) | ImGuiInputTextFlags_CallbackResize |
                                    ImGuiInputTextFlags_CallbackAlways;
    bool changed = ImGui::InputTextEx(label, hint, wire->data(), static_cast<int>(wire->capacity() + 1), size, all,
                                      field_callback, &link);
    held.reset();

    state = ImGui::GetInputTextState(id);
    if (state && link.joined) rewrite_utf8_copy(*state);
    if (state && g.ActiveId == id) {
        ImGuiStorage& memory = *ImGui::GetStateStorage();
        const ImGuiID cursor_key = ImHashStr("qel-field-cursor", 0, id);
        const bool restored = g.ActiveIdIsJustActivated && restore_pairs(*state);
        const PairsKept kept = keep_pairs_whole(*state, memory.GetInt(cursor_key, state->Stb.cursor));
        memory.SetInt(cursor_key, state->Stb.cursor);
        if (restored || kept.removed) {
            rewrite_utf8_copy(*state);
            wire->assign(state->TextA.Data, static_cast<std::size_t>(state->CurLenA));
            changed = changed || kept.removed;
        }
    }

    if (wire == &copy) text = base::joined_surrogates(copy);
    else if (base::has_surrogate_sequences(text)) text = base::joined_surrogates(text);
    // Taking the focus (the toolkit's own read of the text) changes nothing.
    if (astral && !(flags & ImGuiInputTextFlags_EnterReturnsTrue)) changed = changed && text != original;
    return changed;
}

bool text_field_multiline(const char* label, std::string& text, ImVec2 size, ImGuiInputTextFlags flags,
                          ImGuiInputTextCallback callback, void* user_data) {
    return text_field(label, nullptr, text, size, flags | ImGuiInputTextFlags_Multiline, callback, user_data);
}

void add_input_text(ImGuiIO& io, std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t c = base::utf8_next(utf8, pos);
        if (c == 0) continue;
        if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            io.AddInputCharacter(0xD800 | (v >> 10));
            io.AddInputCharacter(0xDC00 | (v & 0x3FF));
        } else {
            io.AddInputCharacter(c);
        }
    }
}

std::string clipboard_text_from_field(const char* copied) {
    return copied ? base::joined_surrogates(copied) : std::string();
}

}  // namespace wavelark::desktop_ui
