// The waveform editor's one dialog: New Audio File, Save Audio File As,
// Insert Silence, Amplify/Normalize and the two unsaved-changes questions
// (waveform_windows.hpp). The window takes the dialog out of its slot while it
// draws it and puts it back at the end only when it is still open, Escape
// was not pressed and nothing else took the slot meanwhile.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/desktop_ui/waveform_windows.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/json_number.hpp"
#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::desktop_ui {

namespace {

// Draws whichever waveform dialog is in the slot and turns its buttons into commands.
// draw_waveform_dialog works on a copy of the dialog, empties the slot, and lets dialog_body pick
// the body for the dialog's kind. The bodies edit that copy and hand the action to a public
// function, whose answer says whether the dialog stays open. At the end the edited copy goes back
// to the slot, so what was typed, and flags such as first_display and armed, last from frame to
// frame only that way.
constexpr std::array<std::string_view, 13> wave_rates{"192000", "176400", "96000", "88200", "64000",
                                                      "48000",  "44100",  "32000", "22050", "16000",
                                                      "11025",  "8000",   "6000"};
// Kept untranslated because two places use it: level_body shows it in the dialog, and
// apply_gain_or_normalize reports it and returns it as the error.
constexpr std::string_view stale_text = "The audio file or selection changed. Cancel and reopen this dialog.";
// The status line under a dialog wraps here rather than widening it.
constexpr float status_wrap_width = 360.0f;

bool pressed_key(ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    // Without key repeat: a key held down counts once, so one long Enter cannot answer a second
    // time.
    return index >= 0 && ImGui::IsKeyPressed(index, false);
}

// The existing file a save would replace (not the document's own), by its
// final component; none when the path names nothing there.
std::optional<std::string> replaced_file(const engine::WaveformEditor& editor, const WaveformDialog& d) {
    // The checks take an error code, so an odd or unreachable path does not throw in the middle of
    // drawing. A path that cannot be checked counts as naming no existing file.
    std::error_code ec;
    const std::filesystem::path path(d.path);
    if (d.path.empty() || !std::filesystem::exists(path, ec) || ec) return std::nullopt;
    for (const engine::WaveformDocument& doc : editor.documents) {
        if (doc.id != d.document || !doc.path) continue;
        const std::filesystem::path own(*doc.path);
        // The plain comparison settles the usual case; the second finds the document's own file
        // under another spelling, a relative path or a link for example. Saving over its own file
        // asks nothing.
        if (own == path || std::filesystem::equivalent(own, path, ec)) return std::nullopt;
    }
    return path.filename().string();
}

bool text_button(const char* text) { return ImGui::Button(translate(text).c_str()); }

// A button that the control connection and the screen reader see.
bool recorded_button(std::string_view text, bool enabled = true) {
    // `enabled` reaches only the access node. To grey the button out as well, the caller wraps it
    // in BeginDisabled, as level_body does.
    const std::string shown = translate(text);
    const bool clicked = ImGui::Button(shown.c_str());
    add_item_access_node(shown, "button", enabled);
    return clicked;
}

// One labelled row of the New Audio File grid.
void field_label(const char* label) {
    // Leaves the cursor in the second column, so the next widget drawn becomes the row's field.
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate(label).c_str());
    ImGui::TableNextColumn();
}

// `shown` is what the list displays; `stored` is what the dialog keeps and "waveform.new"
// receives, independent of the language.
struct FormatChoice {
    std::string_view shown;
    std::string_view stored;
};
constexpr std::array<FormatChoice, 4> channel_choices{{
    {"Mono", "mono"}, {"Stereo", "stereo"}, {"5.1", "5.1"}, {"Custom...", "custom"}}};
constexpr std::array<FormatChoice, 4> depth_choices{{{"8", "8"}, {"16", "16"}, {"24", "24"}, {"32 (float)", "32float"}}};

// Frames left for the name field to take the focus and have its text selected.
constexpr const char* name_selection_key = "wf-name-select";

// The whole text of the active field `id`, counted in characters (the
// toolkit keeps the field's text as characters, not UTF-8 bytes).
void select_whole_field(ImGuiID id) {
    ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    // There is no such state until the field is being edited, which is why name_cell tries over
    // several frames.
    if (!state) return;
    state->Stb.select_start = 0;
    state->Stb.select_end = state->CurLenW;
    state->Stb.cursor = state->CurLenW;
    state->CursorFollow = true;
}

void name_cell(WaveformDialog& d) {
    ImGuiStorage& memory = *ImGui::GetStateStorage();
    const ImGuiID pending = ImGui::GetID(name_selection_key);
    // The focus call must come before the field, since it applies to the next item drawn. The flag
    // is cleared in the working copy, which goes back to the slot, so the focus is not taken again
    // while the dialog stays open.
    if (d.first_display) {
        ImGui::SetKeyboardFocusHere();
        // The focus lands when the field is drawn next; the selection follows it.
        memory.SetInt(pending, 3);
        d.first_display = false;
    }
    ImGui::SetNextItemWidth(210.0f);
    text_field("##wf-name", d.name);
    add_item_access_node(translate("File Name"), "text_field");
    // Counts down from 3 on each frame in which the field is not yet being edited, and drops to 0
    // once the text is selected. If focus has not arrived by then it gives up, so a much later
    // click in the field does not select everything.
    if (const int left = memory.GetInt(pending, 0); left > 0) {
        const ImGuiID field = ImGui::GetItemID();
        if (ImGui::GetInputTextState(field)) {
            select_whole_field(field);
            memory.SetInt(pending, 0);
        } else {
            memory.SetInt(pending, left - 1);
        }
    }
}

void channels_cell(WaveformDialog& d) {
    const std::string closed = translate(channels_closed_text(d.channels));
    if (ImGui::BeginCombo("##wave-channels", closed.c_str())) {
        for (const FormatChoice& c : channel_choices) {
            const std::string shown = translate(c.shown);
            // The translated label is only displayed; the stored word is compared and kept, so
            // tests such as the one for "custom" hold in every language.
            if (ImGui::Selectable(shown.c_str(), d.channels == c.stored)) d.channels = c.stored;
            add_item_access_node(shown, "list_item");
        }
        ImGui::EndCombo();
    }
    add_item_access_node(translate("Channels"), "combo_box");
}

void channel_count_cell(WaveformDialog& d) {
    const std::uint32_t lo = 1, hi = 32;
    // Clamped before drawing so the field never shows a count outside 1 to 32, and again
    // afterwards so that nothing outside it reaches "waveform.new".
    d.channel_count = std::clamp(d.channel_count, lo, hi);
    ImGui::SetNextItemWidth(130.0f);
    ImGui::DragScalar("##wave-count", ImGuiDataType_U32, &d.channel_count, 0.25f, &lo, &hi, "%u",
                      ImGuiSliderFlags_AlwaysClamp);
    d.channel_count = std::clamp(d.channel_count, lo, hi);
    add_item_access_node(translate("Channel Count"), "drag_value");
}

bool new_audio_file_body(WaveformDialog& d, bool enter, CommandSink& sink) {
    bool open = true;
    // Cell padding is per side: 12 points between columns, 8 between rows.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 4.0f));
    // EndTable belongs to a table that did begin; the padding pushed above is popped in either
    // case, keeping the toolkit's style stack balanced.
    if (ImGui::BeginTable("new-audio-fields", 2, ImGuiTableFlags_SizingFixedFit)) {
        new_audio_file_fields(d);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // The button stands first in the condition on purpose: `||` skips its right side, so with
    // Enter in front the button would not be drawn on that frame.
    if (recorded_button("OK") || enter) open = new_audio_file_ok(sink, d);
    ImGui::SameLine();
    if (recorded_button("Cancel")) open = false;
    return open;
}

// The replace question depends on the path, so it is worked out after the field has taken this
// frame's typing and before the button gets its name.
void save_body(const AppFacts& live, CommandSink& sink, WaveformDialog& d, bool enter, bool& open) {
    ImGui::SetNextItemWidth(360.0f);
    text_field("##wf-path", d.path);
    ImGui::TextUnformatted(translate("WAV audio file").c_str());
    // Another file under that name is never replaced without asking.
    const auto replaced = replaced_file(waveform_editor(live), d);
    // The pattern comes out of the translation at run time, so fmt cannot check it while compiling
    // and has to be told so.
    if (replaced)
        ImGui::TextUnformatted(fmt::format(fmt::runtime(translate("\u201c{}\u201d already exists. Do you want to replace it?")),
                                            *replaced).c_str());
    // Enter never confirms a replace.
    if (text_button(replaced ? "Replace" : "Save") || (enter && !replaced)) open = save_audio_file_ok(sink, d);
    ImGui::SameLine();
    if (text_button("Cancel")) open = false;
}

bool silence_body(WaveformDialog& d, bool enter, CommandSink& sink) {
    bool open = true;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate("Duration").c_str());
    ImGui::SameLine();
    const double lo = 0.00001, hi = 3600.0;
    ImGui::SetNextItemWidth(140.0f);
    // Dragged or typed, the duration is held between 0.00001 and 3600 seconds, so the field does
    // not yield an empty or negative silence.
    ImGui::DragScalar("##wf-seconds", ImGuiDataType_Double, &d.duration, 0.1f, &lo, &hi, "%.3f",
                      ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    ImGui::TextUnformatted(translate("seconds").c_str());
    if (recorded_button("OK") || enter) open = insert_silence_ok(sink, d);
    ImGui::SameLine();
    if (recorded_button("Cancel")) open = false;
    return open;
}

bool level_body(const WaveformLevelStamp& now, WaveformDialog& d, bool enter, CommandSink& sink) {
    bool open = true;
    // An empty selection, start equal to end, stands for the whole file.
    ImGui::TextUnformatted(
        translate(d.start < d.end ? "Applies to the selected audio only." : "Applies to the whole audio file.").c_str());
    ImGui::TextUnformatted(translate("Channels use the same gain; stereo balance is preserved.").c_str());
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate(d.normalize ? "Peak level (dBFS)" : "Gain (dB)").c_str());
    ImGui::SameLine();
    // A peak target ends at 0 dBFS, full scale, while a gain may go 96 dB either way.
    const double lo = d.normalize ? base::silence_db : -96.0;
    const double hi = d.normalize ? 0.0 : 96.0;
    ImGui::SetNextItemWidth(140.0f);
    ImGui::DragScalar("##wf-level", ImGuiDataType_Double, &d.value, 0.1f, &lo, &hi, "%.1f",
                      ImGuiSliderFlags_AlwaysClamp);
    const bool current = waveform_level_current(now, d);
    if (!current) ImGui::TextUnformatted(translate(stale_text).c_str());
    // Greying out stops the button but not the Enter key, so the key's condition checks `current`
    // for itself.
    ImGui::BeginDisabled(!current);
    // Enter counts only once the dialog is armed, from its second draw on. The Enter that opened
    // it could otherwise still be down as a new press and apply a value nobody has looked at.
    const bool apply = recorded_button("Apply", current) || (enter && current && d.armed);
    ImGui::EndDisabled();
    // A refused change leaves its error in the status text and the dialog open.
    if (apply && current && apply_gain_or_normalize(now, d, sink)) open = false;
    ImGui::SameLine();
    if (recorded_button("Cancel")) open = false;
    // Set in the working copy; it takes effect when that copy comes back from the slot on the next
    // frame.
    d.armed = true;
    return open;
}

void close_body(const DialogState& dialogs, const AppFacts& live, CommandSink& sink, WaveformDialog& d, bool& open) {
    ImGui::TextUnformatted(translate("Save changes before closing this audio file?").c_str());
    // The answer is noted first and acted on after all three buttons are drawn, so that a command
    // does not run with the row half built.
    std::optional<ConfirmAnswer> answer;
    if (text_button("Save")) answer = ConfirmAnswer::Save;
    ImGui::SameLine();
    if (text_button("Don't Save")) answer = ConfirmAnswer::DontSave;
    ImGui::SameLine();
    if (text_button("Cancel")) answer = ConfirmAnswer::Cancel;
    if (answer) open = answer_confirm_close(dialogs, live, sink, d.document, *answer);
}

void quit_body(CommandSink& sink, bool& open) {
    ImGui::TextUnformatted(translate("Audio files have unsaved changes. Close without saving?").c_str());
    std::optional<ConfirmAnswer> answer;
    if (text_button("Don't Save")) answer = ConfirmAnswer::DontSave;
    ImGui::SameLine();
    if (text_button("Cancel")) answer = ConfirmAnswer::Cancel;
    if (answer) {
        // Either answer ends this question; whatever the quit itself still has to ask comes as a
        // request of its own.
        open = false;
        answer_confirm_quit(sink, *answer);
    }
}

}  // namespace

std::optional<std::uint32_t> parse_sample_rate_text(std::string_view text) {
    // One sign at most: "+48000" gives 48000, while "+" alone and "++1" give nothing. Spaces are
    // refused like any other character that is not a digit.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Wider than the result so the limit can be tested after each digit: the value is at most
    // 4294967295 before a step, and ten times that plus 9 still fits. Thus 4294967296 is refused,
    // and a very long text stops early.
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::span<const std::string_view> new_audio_file_rates() { return wave_rates; }

std::string_view channels_closed_text(std::string_view channels) {
    if (channels == "mono") return "Mono";
    if (channels == "5.1") return "5.1";
    if (channels == "custom") return "Custom...";
    return "Stereo";
}

// The result may be a view of `depth` itself, valid only as long as the caller's text.
std::string_view bit_depth_closed_text(std::string_view depth) {
    return depth == "32float" ? std::string_view("32 (float)") : depth;
}

void sample_rate_cell(std::string& text) {
    ImGui::SetNextItemWidth(130.0f);
    // Free text, parsed only on OK: the menu beside it offers common rates, but others may be
    // typed.
    ImGui::InputText("##wf-rate", &text);
    add_item_access_node(translate("Sample Rate"), "text_field");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(24.0f);
    if (ImGui::BeginCombo("##wave-rate", "")) {
        for (std::string_view rate : wave_rates) {
            const std::string shown(rate);
            // The menu marks a rate only when the text matches it exactly, so "+48000" marks none
            // although it parses to the same rate.
            if (ImGui::Selectable(shown.c_str(), text == rate)) text = rate;
            add_item_access_node(shown, "list_item");
        }
        ImGui::EndCombo();
    }
    add_item_access_node(translate("Sample Rate Menu"), "combo_box");
    ImGui::SameLine();
    ImGui::TextUnformatted("Hz");
}

void bit_depth_cell(std::string& depth) {
    // Copied into a string because the view need not end in the zero byte that the combo box
    // expects.
    const std::string closed(bit_depth_closed_text(depth));
    ImGui::SetNextItemWidth(130.0f);
    if (ImGui::BeginCombo("##wave-depth", closed.c_str())) {
        for (const FormatChoice& c : depth_choices) {
            const std::string shown(c.shown);
            if (ImGui::Selectable(shown.c_str(), depth == c.stored)) depth = c.stored;
            add_item_access_node(shown, "list_item");
        }
        ImGui::EndCombo();
    }
    add_item_access_node(translate("Bit Depth"), "combo_box");
    ImGui::SameLine();
    ImGui::TextUnformatted(translate("bits").c_str());
}

void new_audio_file_fields(WaveformDialog& d) {
    field_label("File Name");
    name_cell(d);
    field_label("Sample Rate");
    sample_rate_cell(d.sample_rate);
    field_label("Channels");
    // The width applies to the next item, which is the combo box drawn inside channels_cell.
    ImGui::SetNextItemWidth(130.0f);
    channels_cell(d);
    // Tested after the channels are drawn, so the count row appears in the same frame in which
    // "custom" is picked.
    if (d.channels == "custom") {
        field_label("Channel Count");
        channel_count_cell(d);
    }
    field_label("Bit Depth");
    bit_depth_cell(d.bit_depth);
}

bool new_audio_file_ok(CommandSink& sink, const WaveformDialog& d) {
    const auto rate = parse_sample_rate_text(d.sample_rate);
    if (!rate) {
        sink.report(translate("Enter a positive integer sample rate"));
        // The dialog stays open with everything typed still in it, and no command has run.
        return true;
    }
    Json args = Json::object();
    args["name"] = d.name;
    args["sample_rate"] = *rate;
    args["channels"] = d.channels;
    // Sent with every choice of channels, not only with "custom".
    args["channel_count"] = d.channel_count;
    args["bit_depth"] = d.bit_depth;
    // Turns the command's success round: a file made closes the dialog, a refusal keeps it open.
    return !sink.run("waveform.new", std::move(args)).has_value();
}

bool save_audio_file_ok(CommandSink& sink, const WaveformDialog& d) {
    // As with the other actions, success closes the dialog. `close_after` travels along for a save
    // that was asked for while closing the file.
    return !save_audio_document_to(sink, d.document, d.path, d.close_after);
}

bool insert_silence_ok(CommandSink& sink, const WaveformDialog& d) {
    // JSON has no infinity and no NaN, so such a value goes out as null and the command decides
    // about it.
    const Json seconds = base::finite_or_null(d.duration);
    return !sink.run("waveform.silence", Json{{"seconds", seconds}}).has_value();
}

WaveformLevelStamp waveform_level_stamp(const engine::WaveformEditor& editor) {
    WaveformLevelStamp now;
    now.waveform_mode = editor.visible;
    // Without an active file the document stays empty, so the stamp cannot match a dialog, which
    // always names one.
    if (const engine::WaveformDocument* doc = editor.active()) {
        now.document = doc->id;
        now.start = doc->selection_start;
        now.end = doc->selection_end;
        now.revision = doc->revision;
    }
    return now;
}

bool waveform_level_current(const WaveformLevelStamp& now, const WaveformDialog& d) {
    // All five must hold. A dialog opened on samples 0 to 48000 at revision 7 is stale as soon as
    // the file stands at revision 8, even with the same selection, because the audio under it may
    // differ.
    return now.waveform_mode && now.document == d.document && now.revision == d.revision && now.start == d.start &&
           now.end == d.end;
}

UiResult apply_gain_or_normalize(const WaveformLevelStamp& now, const WaveformDialog& d, CommandSink& sink) {
    // The dialog's own check, once more: the edit goes to what it was opened on.
    if (!waveform_level_current(now, d)) {
        std::string stale = translate(stale_text);
        sink.report(stale);
        // The same text goes to the status line and back to the caller, whose test for success
        // then keeps the dialog open.
        return std::unexpected(std::move(stale));
    }
    const Json value = base::finite_or_null(d.value);
    UiResult done = d.normalize ? sink.run("waveform.normalize", Json{{"target_db", value}})
                                : sink.run("waveform.gain", Json{{"db", value}});
    // A refusal is the route's to report; it stands on the status line as it is.
    if (done) sink.report(translate(d.normalize ? "Normalize applied" : "Amplify applied"));
    // Returned as it came, so level_body closes the dialog on success and leaves it open on a
    // refusal.
    return done;
}

bool answer_confirm_close(const DialogState& dialogs, const AppFacts& live, CommandSink& sink, std::uint64_t document,
                          ConfirmAnswer answer) {
    switch (answer) {
        // The question stays only if the file is still there and nothing else has taken over, as
        // after a save that failed. It goes away when the save closed the file, and also when
        // another dialog or the chooser now asks for a path.
        case ConfirmAnswer::Save:
            save_audio_file_as(dialogs, live, sink, false, true, document);
            // A save that needs a path put its own dialog in the slot, or opened the chooser.
            return find_waveform_document(waveform_editor(live), document) != nullptr && !dialogs.waveform &&
                   !dialogs.chooser;
        case ConfirmAnswer::DontSave:
            (void)sink.run("waveform.close", Json{{"id", document}, {"discard", true}});
            // The question closes whatever the command answers; `discard` tells it to drop the
            // unsaved changes.
            return false;
        case ConfirmAnswer::Cancel: return false;
    }
    return false;
}

void answer_confirm_quit(CommandSink& sink, ConfirmAnswer answer) {
    if (answer != ConfirmAnswer::DontSave) return;
    // The order matters: the audio question is marked as answered and the slot emptied before the
    // session's guard runs. If the guard returns true, the quit is not run from here.
    sink.request(ConfirmAudioQuit{});
    sink.request(SetWaveformDialog{std::nullopt});
    if (!guard_unsaved_changes(sink, "app.quit", Json::object())) (void)sink.run("app.quit", Json::object());
}

namespace {

// The body inside the modal; `open` goes false when the dialog is done.
void dialog_body(std::string_view title, WaveformDialog& d, const DialogState& dialogs, const AppFacts& live,
                 CommandSink& sink, bool enter, bool& open) {
    ImFont* bold = bold_font();
    // Without a bold font the title keeps the current one; push and pop share the same test so
    // that the font stack stays balanced.
    if (bold) ImGui::PushFont(bold);
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    if (bold) ImGui::PopFont();
    switch (d.kind) {
        case WaveformDialogKind::new_audio_file: open = new_audio_file_body(d, enter, sink); break;
        case WaveformDialogKind::save_audio_file: save_body(live, sink, d, enter, open); break;
        case WaveformDialogKind::close_audio_file: close_body(dialogs, live, sink, d, open); break;
        case WaveformDialogKind::unsaved_audio_files: quit_body(sink, open); break;
        case WaveformDialogKind::insert_silence: open = silence_body(d, enter, sink); break;
        case WaveformDialogKind::waveform_level:
            // The stamp is taken from the live editor on each draw, so a change made while the
            // dialog is open shows at once.
            open = level_body(waveform_level_stamp(waveform_editor(live)), d, enter, sink);
            break;
    }
    // The outcome of the dialog's own command shows where the user looks.
    if (const std::string status = live.status(); !status.empty()) {
        // The wrap position counts from the window's left edge, not from the cursor, hence the
        // cursor's x is added.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + status_wrap_width);
        ImGui::TextUnformatted(translate(status).c_str());
        ImGui::PopTextWrapPos();
    }
}

}  // namespace

void draw_waveform_dialog(const FrameContext& frame, CommandSink& sink) {
    // An empty state stands in when the frame carries no dialogs, so the test below simply finds
    // nothing to draw.
    static const DialogState none;
    const DialogState& dialogs = frame.dialogs ? *frame.dialogs : none;
    if (!dialogs.waveform) return;
    // Off the screen while drawn; put back below while it stays open.
    WaveformDialog d = *dialogs.waveform;
    // The slot is emptied before the body runs, so an action that opens another dialog fills an
    // empty slot. Finding it filled at the end then means that something new was put there.
    sink.request(SetWaveformDialog{std::nullopt});
    const std::string title = translate(waveform_dialog_title(d));
    const std::string window = modal_title(title, "waveform-dialog");
    const ImGuiID id = ImGui::GetID(window.c_str());
    bool enter = false;
    bool escape = false;
    // Keys are ignored while another popup is open, so Escape in an open combo list closes that
    // list and not the whole dialog.
    if (!other_popup_open(id)) {
        // Enter while a field holds the keyboard focus belongs to the field.
        enter = (pressed_key(ImGuiKey_Enter) || pressed_key(ImGuiKey_KeyPadEnter)) && !ImGui::IsAnyItemActive();
        // Escape, unlike Enter, is taken even while a field is being edited.
        escape = pressed_key(ImGuiKey_Escape);
    }
    bool open = true;
    // When the modal does not show in this frame, the body is skipped, `open` stays true and the
    // dialog returns to the slot unchanged.
    if (ImGui::BeginPopupModal(window.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        dialog_body(title, d, dialogs, frame.live, sink, enter, open);
        if (escape || !open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // `dialogs` is looked at again here, after the body's commands have run. If one of them put a
    // new dialog in the slot, writing the old copy back would overwrite it.
    if (!escape && open && !dialogs.waveform) sink.request(SetWaveformDialog{std::move(d)});
}

}  // namespace wavelark::desktop_ui
