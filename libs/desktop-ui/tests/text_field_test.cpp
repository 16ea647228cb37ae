// The text fields keep characters beyond U+FFFF through the toolkit's 16-bit
// units: activation, typing, a paste, the cursor keys and deletion.

#include "wavelark/desktop_ui/text_field.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "imgui_headless.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::ImGuiHeadless;

const std::string drum = "\xF0\x9F\xA5\x81";  // U+1F941
const std::string note = "\xF0\x9F\x8E\xB5";  // U+1F3B5
const std::string thai = "\xE0\xB8\x81\xE0\xB8\xA5\xE0\xB8\xAD\xE0\xB8\x87";  // กลอง

struct Field {
    ImGuiHeadless gui;
    std::string text;
    int changes = 0;
    ImGuiID id = 0;

    void frame() {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::Begin("w");
            id = ImGui::GetID("##f");
            if (text_field("##f", text)) ++changes;
            ImGui::End();
        });
    }
    void key(ImGuiKey k, bool ctrl = false) {
        ImGui::GetIO().KeyCtrl = ctrl;
        gui.press(k);
        frame();
        gui.release_keys();
        ImGui::GetIO().KeyCtrl = false;
        frame();
    }
    ImGuiInputTextState* state() { return ImGui::GetInputTextState(id); }
    // Clicked into: the field takes the focus with its text as it was.
    void activate() {
        frame();
        const ImGuiStyle& style = ImGui::GetStyle();
        gui.click(style.WindowPadding.x + 20.0f, style.WindowPadding.y + 22.0f, [&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::Begin("w");
            id = ImGui::GetID("##f");
            if (text_field("##f", text)) ++changes;
            ImGui::End();
        });
        ASSERT_EQ(ImGui::GetActiveID(), id);
        key(ImGuiKey_End);
    }
};

TEST(TextField, TakingTheFocusKeepsCharactersBeyondTheBasicPlane) {
    Field f;
    f.text = thai + " " + drum + ".wav";
    f.activate();
    EXPECT_EQ(f.text, thai + " " + drum + ".wav");
    EXPECT_EQ(f.changes, 0);
    // The toolkit holds the character as its two units.
    ASSERT_NE(f.state(), nullptr);
    EXPECT_EQ(f.state()->CurLenW, 4 + 1 + 2 + 4);
}

TEST(TextField, TypedAndPastedCharactersBeyondTheBasicPlaneAreKept) {
    Field f;
    f.text = "a";
    f.activate();
    add_input_text(ImGui::GetIO(), note + thai);
    f.frame();
    EXPECT_EQ(f.text, "a" + note + thai);

    static std::string clipboard;
    clipboard = " " + drum + "\nb";
    ImGui::GetIO().GetClipboardTextFn = [](void*) { return clipboard.c_str(); };
    f.key(ImGuiKey_V, true);
    // One line: the line feed goes, as the toolkit's own paste drops it.
    EXPECT_EQ(f.text, "a" + note + thai + " " + drum + "b");

    // A copy hands the system UTF-8.
    EXPECT_EQ(clipboard_text_from_field("x\xED\xA0\xBC\xED\xBE\xB5"), "x" + note);
}

TEST(TextField, CursorAndDeletionTreatAPairAsOneCharacter) {
    Field f;
    f.text = "a" + drum + "b";
    f.activate();
    f.key(ImGuiKey_LeftArrow);  // before "b"
    f.key(ImGuiKey_LeftArrow);  // over the pair: before it, never between its halves
    EXPECT_EQ(f.state()->Stb.cursor, 1);
    f.key(ImGuiKey_RightArrow);
    EXPECT_EQ(f.state()->Stb.cursor, 3);
    f.key(ImGuiKey_Backspace);  // the whole character goes
    EXPECT_EQ(f.text, "ab");
    EXPECT_EQ(f.state()->Stb.cursor, 1);
}

}  // namespace
}  // namespace wavelark::desktop_ui
