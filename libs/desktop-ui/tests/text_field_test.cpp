// The text fields keep characters beyond U+FFFF through the toolkit's 16-bit
// units: activation, typing, a paste, the cursor keys and deletion.

#include "wavelark/desktop_ui/text_field.hpp"
#include "wavelark/desktop_ui/fonts.hpp"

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

// Being edited, the field draws a character beyond U+FFFF as one mark, not
// one per half, and measures its halves as that one mark's width.
TEST(TextField, AnEditedFieldDrawsAPairAsOneMark) {
    Field f;
    give_pair_ends_no_width(*ImGui::GetIO().Fonts);
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    EXPECT_EQ(font->GetCharAdvance(0xDD41), 0.0f);
    EXPECT_EQ(font->GetCharAdvance(0xD83E), font->FindGlyph(0xFFFD)->AdvanceX);
    f.text = "a" + drum + "b";
    f.activate();
    ImDrawData* drawn = f.gui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::Begin("w");
        (void)text_field("##f", f.text);
        ImGui::End();
    });
    ASSERT_EQ(ImGui::GetActiveID(), f.id);
    // The fallback glyph is drawn once: one quad of its texture corner.
    const ImFontGlyph* mark = font->FindGlyph(0xFFFD);
    int marks = 0;
    for (int l = 0; l < drawn->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = drawn->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + 2 < v.Size; ++i)
            if (v[i].uv.x == mark->U0 && v[i].uv.y == mark->V0 && v[i + 2].uv.x == mark->U1) ++marks;
    }
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(f.text, "a" + drum + "b");
    EXPECT_EQ(f.state()->CurLenW, 4);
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
