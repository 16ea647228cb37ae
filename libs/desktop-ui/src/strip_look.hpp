#pragma once
// The channel strip's colours and small drawing helpers, shared by the
// strip's files.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/strip_widgets.hpp"
#include "wavelark/desktop_ui/theme.hpp"

namespace wavelark::desktop_ui::strip {

struct Pair {
    std::uint32_t light;
    std::uint32_t dark;
};

inline constexpr Pair background{0xebedf1, 0x282828};
inline constexpr Pair background_selected{0xcedbee, 0x30343a};
inline constexpr Pair outline{0xbec1c8, 0x161616};
inline constexpr Pair section_fill{0xf4f5f7, 0x212121};
inline constexpr Pair text{0x232428, 0xc6c6c6};
inline constexpr Pair dim_text{0x5f626a, 0x8a8a8a};
inline constexpr Pair value_fill{0xe0e2e7, 0x040404};
inline constexpr Pair input_monitor{0x2d7e40, 0x46aa5a};
inline constexpr Pair solo{0xb29114, 0xdec434};
inline constexpr Pair mute{0xc26a16, 0xe89428};
inline constexpr Pair level_green{0x16742d, 0x68dc78};
inline constexpr Pair mode_read{0x348e44, 0x60c86e};
inline constexpr Pair mode_writing{0xbe322d, 0xdc463c};
inline constexpr Pair name_plate{0xffffff, 0xd0d0d0};
inline constexpr Pair name_plate_selected{0xecf2fc, 0xe8e8e8};
inline constexpr Pair track_name{0x141518, 0x101010};
inline constexpr Pair empty_send{0xf8f9fb, 0x1d1d1d};
inline constexpr Pair used_send{0xcce6d6, 0x2e4238};
inline constexpr Pair row_outline{0xafb3bb, 0x101010};

constexpr ImU32 opaque(std::uint32_t hex) { return IM_COL32((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, 255); }
inline ImU32 colour(Pair p) { return opaque(light_theme() ? p.light : p.dark); }

// A widget id from a fixed text, the track id and, where given, a slot or index.
inline ImGuiID widget_id(std::string_view text, std::uint64_t track) {
    return ImGui::GetID(fmt::format("{}:{}", text, track).c_str());
}
inline ImGuiID widget_id(std::string_view text, std::uint64_t track, std::uint64_t index) {
    return ImGui::GetID(fmt::format("{}:{}:{}", text, track, index).c_str());
}

// `text` in `size`-px type centred on `centre`.
inline void text_centred(ImDrawList& dl, ImFont* font, float size, ImVec2 centre, ImU32 c, std::string_view text) {
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    dl.AddText(font, size, ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f), c, text.data(),
               text.data() + text.size());
}

// A menu that a primary click on `r` opens and the next one closes. The
// toolkit already closes an open menu at any press outside it, so the click
// whose press did that must not open it again.
class ClickMenu {
public:
    ClickMenu(const WidgetResponse& r, ImGuiID popup) : popup_(popup), storage_(ImGui::GetStateStorage()) {
        const ImGuiID closed_by_press = popup_ + 2;
        if (r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            storage_->SetBool(closed_by_press, storage_->GetInt(popup_ + 1, -10) >= ImGui::GetFrameCount() - 1);
        if (r.clicked) {
            if (!storage_->GetBool(closed_by_press)) ImGui::OpenPopupEx(popup_);
            storage_->SetBool(closed_by_press, false);
        }
    }
    // True while the menu is open; call `end` then.
    bool begin() {
        if (!ImGui::BeginPopupEx(popup_, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                             ImGuiWindowFlags_NoSavedSettings))
            return false;
        storage_->SetInt(popup_ + 1, ImGui::GetFrameCount());
        return true;
    }
    void end() { ImGui::EndPopup(); }

private:
    ImGuiID popup_;
    ImGuiStorage* storage_;
};

// A send or insert slot's letter: A for slot 0, Z for slot 25 and beyond.
inline char slot_letter(std::uint64_t slot) { return static_cast<char>('A' + std::min<std::uint64_t>(slot, 25)); }

}  // namespace wavelark::desktop_ui::strip
