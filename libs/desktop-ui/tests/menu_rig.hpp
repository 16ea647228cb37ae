#pragma once
// A headless frame around one open pop-up menu, and a reader of the texts
// that a frame drew: each glyph quad's texture corner names its character,
// so a label can be found on screen and clicked like a user would.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "imgui_headless.hpp"

namespace wavelark::desktop_ui::test {

struct DrawnGlyph {
    char32_t c = 0;
    // The pen position: the top left of the glyph's line.
    ImVec2 at{};
};

// The glyphs of every draw list of `data`, in drawing order; spaces draw nothing.
inline std::vector<DrawnGlyph> drawn_glyphs(const ImDrawData& data) {
    std::map<std::pair<float, float>, char32_t> by_corner;
    const ImFont* font = ImGui::GetFont();
    for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible) by_corner.emplace(std::pair{g.U0, g.V0}, static_cast<char32_t>(g.Codepoint));
    std::vector<DrawnGlyph> out;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        for (int v = 0; v + 3 < list.VtxBuffer.Size; ++v) {
            const ImDrawVert& a = list.VtxBuffer[v];
            const auto it = by_corner.find({a.uv.x, a.uv.y});
            if (it == by_corner.end()) continue;
            const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(it->second));
            if (!g || list.VtxBuffer[v + 2].uv.x != g->U1 || list.VtxBuffer[v + 2].uv.y != g->V1) continue;
            // Back from the glyph's own box to the text's origin, so one line shares one y.
            const float scale = g->Y1 > g->Y0 ? (list.VtxBuffer[v + 2].pos.y - a.pos.y) / (g->Y1 - g->Y0) : 1.0f;
            out.push_back({it->second, ImVec2(a.pos.x - g->X0 * scale, a.pos.y - g->Y0 * scale)});
            v += 3;
        }
    }
    return out;
}

// Every place where `text` (spaces aside) was drawn in one run of glyphs.
inline std::vector<ImVec2> find_text(const std::vector<DrawnGlyph>& glyphs, std::string_view text) {
    std::u32string wanted;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c = b;
        std::size_t n = 1;
        if (b >= 0xF0) c = b & 0x07, n = 4;
        else if (b >= 0xE0) c = b & 0x0F, n = 3;
        else if (b >= 0xC0) c = b & 0x1F, n = 2;
        for (std::size_t k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
        i += n;
        if (c != U' ') wanted.push_back(c);
    }
    std::vector<ImVec2> out;
    if (wanted.empty()) return out;
    for (std::size_t i = 0; i + wanted.size() <= glyphs.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < wanted.size() && match; ++k) {
            match = glyphs[i + k].c == wanted[k] && std::fabs(glyphs[i + k].at.y - glyphs[i].at.y) < 0.5f &&
                    (k == 0 || glyphs[i + k].at.x > glyphs[i + k - 1].at.x);
        }
        // A whole word: no letter, digit or point right before or after it.
        const auto joins = [&](const DrawnGlyph& left, const DrawnGlyph& right, char32_t other) {
            const bool word = (other >= U'0' && other <= U'9') || (other >= U'A' && other <= U'Z') ||
                              (other >= U'a' && other <= U'z') || other == U'.';
            return word && std::fabs(left.at.y - right.at.y) < 0.5f && right.at.x > left.at.x && right.at.x - left.at.x < 12.0f;
        };
        if (match && i > 0 && joins(glyphs[i - 1], glyphs[i], glyphs[i - 1].c)) match = false;
        const std::size_t end = i + wanted.size();
        if (match && end < glyphs.size() && joins(glyphs[end - 1], glyphs[end], glyphs[end].c)) match = false;
        if (match) out.push_back(glyphs[i].at);
    }
    return out;
}

// A window with one pop-up "menu" that opens in the first frame and runs
// `body` every frame while it is open; `before` runs in the window first.
struct MenuRig {
    ImGuiHeadless gui;
    std::function<void()> body = [] {};
    std::function<void()> before = [] {};
    std::vector<DrawnGlyph> glyphs;
    // Every vertex colour the last frame drew.
    std::vector<ImU32> colours;
    bool open_menu = true;
    bool menu_open = false;

    void frame() {
        ImDrawData* data = gui.frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 1000));
            ImGui::Begin("rig", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            before();
            if (open_menu) ImGui::OpenPopup("menu");
            open_menu = false;
            ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_Appearing);
            menu_open = ImGui::BeginPopup("menu");
            if (menu_open) {
                body();
                ImGui::EndPopup();
            }
            ImGui::End();
        });
        glyphs = drawn_glyphs(*data);
        colours.clear();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) colours.push_back(v.col);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    bool drew_colour(ImU32 c) const { return std::find(colours.begin(), colours.end(), c) != colours.end(); }
    bool shows(std::string_view text) const { return !find_text(glyphs, text).empty(); }
    std::size_t count(std::string_view text) const { return find_text(glyphs, text).size(); }
    std::optional<ImVec2> where(std::string_view text) const {
        const auto at = find_text(glyphs, text);
        if (at.empty()) return std::nullopt;
        return at.front();
    }
    void click_at(ImVec2 p, int button = 0) {
        gui.mouse_at(p.x, p.y);
        frame();
        gui.mouse_down(true, button);
        frame();
        gui.mouse_down(false, button);
        frame();
    }
    // Clicks the first place that shows `text`; false when none does.
    bool click(std::string_view text) {
        const auto at = where(text);
        if (!at) return false;
        click_at(ImVec2(at->x + 3.0f, at->y + 4.0f));
        frame();
        return true;
    }
    // Hovers then clicks a submenu entry so that its content opens.
    bool open(std::string_view text) {
        if (!click(text)) return false;
        frames(2);
        return true;
    }
};

}  // namespace wavelark::desktop_ui::test
