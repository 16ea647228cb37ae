// The bodies of the pending dialog, one per kind: each edits its record in
// place and, on the frame its action row answers, hands one command back
// through the context. None of them runs a command.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "shared_helpers.hpp"
#include "wavelark/desktop_ui/dialog_host.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/export_dialogs.hpp"
#include "wavelark/desktop_ui/file_questions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_widgets.hpp"
#include "wavelark/desktop_ui/option_lists.hpp"
#include "wavelark/desktop_ui/pending_dialog.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::desktop_ui {

namespace {

// The space left from the cursor onwards. The bodies ask for it right before the action row, since
// each widget drawn moves the cursor.
UiArea current_area() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    return UiArea{at.x, at.y, ImGui::GetContentRegionAvail().x, ImGui::GetContentRegionAvail().y};
}


void label(std::string_view text) { ImGui::TextUnformatted(translate(text).c_str()); }

// Browse… beside the field before it, when the shell lends that chooser,
// waiting while a chooser is open.
bool browse_button(DialogContext& c, FileChooser chooser) {
    const FileDialogs& hooks = c.file_dialogs;
    // A hook the shell did not set tests as false, so the button is not drawn at all. The kind
    // none matches no case and ends the same way.
    const bool lent = (chooser == FileChooser::open && hooks.open_file) ||
                      (chooser == FileChooser::folder && hooks.choose_folder) ||
                      (chooser == FileChooser::save && hooks.save_file);
    if (!lent) return false;
    ImGui::SameLine();
    // One chooser at a time: while one is open the button is greyed and cannot report a click.
    ImGui::BeginDisabled(c.chooser.has_value());
    const bool clicked = ImGui::Button((translate("Browse\u2026") + "##browse").c_str());
    ImGui::EndDisabled();
    add_item_access_node(translate("Browse\u2026"), "button");
    return clicked;
}

// A one-line entry labelled for accessibility by the text before it.
bool text_entry(const char* id, std::string& text, std::string_view name, float width = 0.0f) {
    // A width of zero leaves ImGui's default width in force. SetNextItemWidth acts on the next
    // widget only, so nothing has to be restored.
    if (width > 0.0f) ImGui::SetNextItemWidth(width);
    const bool changed = text_field(id, text);
    add_item_access_node(translate(name), "text_field");
    return changed;
}

// A drop-down whose closed box shows `shown`; `rows` draws the open list.
template <class Rows>
void combo(const std::string& id, const std::string& shown, Rows rows, float width = 0.0f) {
    if (width > 0.0f) ImGui::SetNextItemWidth(width);
    // The rows callback runs only while the list is open, and EndCombo is allowed only in that
    // case. Callbacks may therefore capture locals by reference, since they never outlive the
    // call.
    if (ImGui::BeginCombo(id.c_str(), shown.c_str())) {
        rows();
        ImGui::EndCombo();
    }
}

// The common end of the bodies whose command can be built from the pending record and the range
// settings. When confirmed_command returns nothing, c.command is left as it was.
void issue(DialogContext& c) {
    if (auto command = confirmed_command(c.pending, c.range_settings)) c.command = std::move(*command);
}

using detail::muted_text_colour;

// ---- new tracks -----------------------------------------------------------------------------

std::string_view track_kind_label(std::string_view kind) {
    // Accepts either the stored kind or the label itself, so a record holding either form shows
    // the same text. Anything unknown reads as "Audio Track".
    for (const TrackKindRow& r : track_kind_rows)
        if (r.kind == kind || r.label == kind) return r.label;
    return "Audio Track";
}

void new_tracks_body(DialogContext& c, NewTracksDialog& d) {
    ImGui::AlignTextToFramePadding();
    label("Create");
    ImGui::SameLine();
    const std::uint32_t lo = 1, hi = 128;
    ImGui::SetNextItemWidth(56.0f);
    ImGui::DragScalar("##nt_count", ImGuiDataType_U32, &d.count, 0.25f, &lo, &hi, "%u", ImGuiSliderFlags_AlwaysClamp);
    // The drag widget limits what the user enters; this also catches a count that was out of range
    // when the dialog opened, so 0 becomes 1 and 500 becomes 128 without a touch.
    d.count = std::clamp(d.count, lo, hi);
    add_item_access_node(translate("Count"), "drag_value");
    ImGui::SameLine();
    label("new");
    ImGui::SameLine();
    combo("##nt_fmt", translate(d.format), [&] { track_format_options(d.format); }, 120.0f);
    add_item_access_node(translate("Format"), "combo_box");
    ImGui::SameLine();
    // The kind list is handed the name along with the kind, and the name field is drawn after it,
    // so a name changed by the list shows on the same frame.
    combo("##nt_kind", translate(track_kind_label(d.kind)), [&] { track_kind_options(TrackKindField{d.kind, d.name}); },
          150.0f);
    add_item_access_node(translate("Kind"), "combo_box");
    ImGui::SameLine();
    label("in");
    ImGui::SameLine();
    // Only "ticks" is tested; every other stored timebase is shown as Samples.
    combo("##nt_tb", translate(d.timebase == "ticks" ? "Ticks" : "Samples"), [&] { track_timebase_options(d.timebase); },
          90.0f);
    add_item_access_node(translate("Timebase"), "combo_box");
    ImGui::SameLine();
    label("Name:");
    ImGui::SameLine();
    text_entry("##nt_name", d.name, "Name:", 140.0f);
    if (dialog_button(current_area(), "Create", c.enter)) issue(c);
}

// ---- session dialogs -----------------------------------------------------------------------

void new_session_body(DialogContext& c, NewSessionDialog& d) {
    label("Name");
    ImGui::SameLine();
    text_entry("##ns_name", d.name, "Name");
    combo(translate("Sample Rate"), fmt::format("{} Hz", d.sample_rate), [&] { session_rate_options(d.sample_rate); });
    template_picker(d.template_id);
    // The demo session and a template exclude each other. Choosing a template greys the box but
    // leaves its tick in the record, so the tick is back when the template is cleared. The picker
    // runs first, so the greying follows on the same frame.
    ImGui::BeginDisabled(!d.template_id.empty());
    ImGui::Checkbox(translate("Start from the demo session").c_str(), &d.demo);
    ImGui::EndDisabled();
    add_item_access_node(translate("Start from the demo session"), "check_box", d.template_id.empty());
    if (dialog_button(current_area(), "Create", c.enter)) issue(c);
}

// Both settings are held as strings, which serve as the record's value and as the text of the
// closed box.
void session_setup_body(DialogContext& c, SessionSetupDialog& d) {
    combo(translate("Timecode Rate"), d.frame_rate, [&] { timecode_rate_options(d.frame_rate); });
    combo(translate("Bit Depth"), d.bit_depth, [&] { session_bit_depth_options(d.bit_depth); });
    if (dialog_button(current_area(), "OK", c.enter)) issue(c);
}

void score_setup_body(DialogContext& c, ScoreSetupDialog& d) {
    // The padding is pushed and popped outside the branch, so the style stack balances even when
    // the table is not drawn.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 4.0f));
    if (ImGui::BeginTable("score_setup", 2)) {
        // There is no TableNextRow here: with two columns, each second step wraps to a new row, so
        // label and field have to alternate strictly.
        ImGui::TableNextColumn();
        label("Title");
        ImGui::TableNextColumn();
        text_entry("##ss_title", d.title, "Title");
        ImGui::TableNextColumn();
        label("Composer");
        ImGui::TableNextColumn();
        text_entry("##ss_composer", d.composer, "Composer");
        ImGui::TableNextColumn();
        label("Bars per system");
        ImGui::TableNextColumn();
        const std::uint32_t lo = 1, hi = 16;
        ImGui::DragScalar("##ss_bars", ImGuiDataType_U32, &d.bars_per_system, 0.1f, &lo, &hi, "%u",
                          ImGuiSliderFlags_AlwaysClamp);
        // As with the track count, this brings a value stored outside 1 to 16 into range even if
        // the user never touches the field.
        d.bars_per_system = std::clamp(d.bars_per_system, lo, hi);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Checkbox(translate("Show track names").c_str(), &d.show_track_names);
    if (dialog_button(current_area(), "OK", c.enter)) issue(c);
}

// ---- bounce ------------------------------------------------------------------------------------

std::string_view range_description(std::string_view range) {
    if (range == "clips") return "Bounces only the selected clips, over the time they cover.";
    if (range == "session") return "Bounces the whole session.";
    return "Bounces the edit selection, or the whole session when nothing is selected.";
}

// The order of the controls carries meaning: the preset picker comes before the format, depth and
// loudness controls it can affect, and the target path is worked out last, from the format as it
// stands after them.
void bounce_body(DialogContext& c, BounceDialog& d) {
    label("File");
    ImGui::SameLine();
    text_entry("##bounce_path", d.path, "File", 360.0f);
    // The chooser is opened only on a click, and the wait is requested only when save_file reports
    // success. Otherwise the dialog would wait for an answer that never comes.
    if (browse_button(c, FileChooser::save) && c.file_dialogs.save_file(bounce_path_for_format(d.path, d.format)))
        c.sink.request(WaitForChooser{ChooserWait{ChooserWait::For::path_field}});
    export_preset_picker(d);
    // The part after "##" is not shown. It makes the id differ from another control with the same
    // visible name.
    combo(translate("Format") + "##bounce_format", d.format, [&] { bounce_format_options(d.format); }, 90.0f);
    ImGui::SameLine();
    combo(translate("Bit Depth") + "##bounce_depth", translate(fmt::format("{}-bit", d.bit_depth)),
          [&] { bounce_bit_depth_options(d.bit_depth); }, 90.0f);
    loudness_dialog_body(current_area(), d.loudness, d.target_lufs, d.true_peak_ceiling);
    // A loudness target and peak normalizing do not go together: any non-empty loudness choice
    // greys the box. Its tick stays in the record.
    const bool targeted = !d.loudness.empty();
    ImGui::BeginDisabled(targeted);
    ImGui::Checkbox(translate("Normalize to -0.1 dBFS").c_str(), &d.normalize);
    ImGui::EndDisabled();
    add_item_access_node(translate("Normalize to -0.1 dBFS"), "check_box", !targeted);
    // These settings live in the context and not in the dialog's record, and issue passes them to
    // confirmed_command next to it.
    range_settings_row(c.range_settings);
    ImGui::PushStyleColor(ImGuiCol_Text, muted_text_colour());
    ImGui::TextUnformatted(translate(range_description(c.range_settings.range)).c_str());
    ImGui::PopStyleColor();
    // Uses the same path rule as the Browse button, so the file asked about is the one for the
    // chosen format.
    const std::filesystem::path target(bounce_path_for_format(d.path, d.format));
    const bool replace = asks_to_replace(c.frame.live.session_path(), "file.bounce_mix", target, d.confirmed);
    if (replace) ImGui::TextUnformatted(replace_question(target).c_str());
    // When a file would be replaced, the button says so and Enter is switched off, so that only a
    // click can overwrite.
    if (dialog_button(current_area(), replace ? "Replace" : "Bounce", replace ? false : c.enter)) issue(c);
}

// ---- edit dialogs --------------------------------------------------------------------------------

void number_body(DialogContext& c, NumberDialog& d) {
    ImGui::SetNextItemWidth(120.0f);
    // The two null pointers mean no lower or upper limit, so any range check belongs to whoever
    // receives the command.
    ImGui::DragScalar("##number_value", ImGuiDataType_Double, &d.value, 0.1f, nullptr, nullptr, "%.3f");
    add_item_access_node(translate(d.title), "drag_value");
    ImGui::SameLine();
    label(d.unit);
    if (dialog_button(current_area(), "OK", c.enter)) issue(c);
}

void tempo_body(DialogContext& c, TempoChangeDialog& d) {
    const double lo = 5.0, hi = 1000.0;
    ImGui::SetNextItemWidth(120.0f);
    ImGui::DragScalar("##tempo_bpm", ImGuiDataType_Double, &d.bpm, 0.1f, &lo, &hi, "%.2f",
                      ImGuiSliderFlags_AlwaysClamp);
    // A value that is not finite is left alone, because clamping NaN does not give a number. A
    // stored 1200 becomes 1000, and 2 becomes 5.
    if (std::isfinite(d.bpm)) d.bpm = std::clamp(d.bpm, lo, hi);
    add_item_access_node(translate("bpm"), "drag_value");
    ImGui::SameLine();
    label("bpm");
    if (dialog_button(current_area(), "OK", c.enter)) issue(c);
}

void fades_body(DialogContext& c, FadesDialog& d) {
    static constexpr std::array<std::string_view, 5> shapes = {"Linear", "Equal Power", "S-Curve", "Exponential",
                                                               "Logarithmic"};
    for (std::string_view shape : shapes) {
        // The record keeps the English name in lower case, so "Equal Power" is stored as "equal
        // power". The translated label is only for show, and the stored value does not depend on
        // the language.
        const std::string value = base::ascii_lower(shape);
        if (ImGui::RadioButton(translate(shape).c_str(), d.shape == value)) d.shape = value;
    }
    if (dialog_button(current_area(), "OK", c.enter)) issue(c);
}

void strip_silence_body(DialogContext& c, StripSilenceDialog& d) {
    // A row binds a label to a field of the record and its limits. The pointer to member lets one
    // loop draw sliders for four different fields.
    struct Row {
        std::string_view label;
        double StripSilenceDialog::*field;
        double lo, hi;
    };
    static constexpr std::array<Row, 4> rows = {{
        {"Threshold dB", &StripSilenceDialog::threshold_db, -96.0, 0.0},
        {"Min strip duration ms", &StripSilenceDialog::min_length_ms, 0.0, 2000.0},
        {"Clip start pad ms", &StripSilenceDialog::pad_before_ms, 0.0, 500.0},
        {"Clip end pad ms", &StripSilenceDialog::pad_after_ms, 0.0, 2000.0},
    }};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        double& v = d.*r.field;
        ImGui::SetNextItemWidth(220.0f);
        // The index after "##strip" keeps the ids apart even if two labels are translated to the
        // same words.
        ImGui::SliderScalar(fmt::format("{}##strip{}", translate(r.label), i).c_str(), ImGuiDataType_Double, &v, &r.lo,
                            &r.hi, "%.1f", ImGuiSliderFlags_AlwaysClamp);
        // Runs on every frame and not only after a change, so opening the dialog with a threshold
        // of 6 shows and keeps 0.
        if (std::isfinite(v)) v = std::clamp(v, r.lo, r.hi);
    }
    if (dialog_button(current_area(), "Strip", c.enter)) issue(c);
}

// Serves both track and clip renaming, and so takes only the name. Which of the two it is stays in
// c.pending, where confirmed_command reads it.
void rename_body(DialogContext& c, std::string& name) {
    dialog_text_field(current_area(), name);
    add_item_access_node(translate("Name"), "text_field");
    if (dialog_button(current_area(), "OK", c.enter)) issue(c);
}

// The two ticks are independent, so a group can be for editing, for mixing, for both or for
// neither as far as this body is concerned.
void group_body(DialogContext& c, GroupDialog& d) {
    label("Name");
    ImGui::SameLine();
    text_entry("##group_name", d.name, "Name");
    ImGui::Checkbox(translate("Edit group").c_str(), &d.edit);
    ImGui::SameLine();
    ImGui::Checkbox(translate("Mix group").c_str(), &d.mix);
    label("Tracks");
    group_track_checklist(d.tracks);
    if (dialog_button(current_area(), "OK", c.enter)) issue(c);
}

void clear_clips_body(DialogContext& c, ClearClipsDialog& d) {
    // An item of no height that holds the dialog at least 340 wide, so it does not shrink around a
    // short message.
    ImGui::Dummy(ImVec2(340.0f, 0.0f));
    // The wrap position is counted from the window's left edge, not from the cursor, so the
    // cursor's offset is added to get a column 340 wide.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 340.0f);
    ImGui::TextUnformatted(d.message.c_str());
    ImGui::PopTextWrapPos();
    if (dialog_button(current_area(), "Remove", c.enter)) issue(c);
}

// ---- path -----------------------------------------------------------------------------------------

int cursor_at_end(ImGuiInputTextCallbackData* data) {
    // The flag belongs to the caller and comes in through UserData. It is cleared after use: the
    // callback is called repeatedly while the field is active, and moving the cursor each time
    // would make editing in the middle impossible.
    auto* place = static_cast<bool*>(data->UserData);
    if (*place) {
        data->CursorPos = data->BufTextLen;
        // Setting both ends of the selection to the cursor removes a selection of the whole text,
        // which the first key typed would replace.
        data->SelectionStart = data->SelectionEnd = data->CursorPos;
        *place = false;
    }
    return 0;
}

// Serves every command that takes one path. The command and key decide which chooser is offered,
// whether replacing is asked about and which command goes out in the end.
void path_body(DialogContext& c, PathDialog& d) {
    // True on the opening frame of a save path only, so later frames leave the focus and the
    // cursor to the user. The callback gets its address, and it lives through the text_field call.
    bool place_cursor = c.as_save_path && c.first_frame;
    if (place_cursor) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(420.0f);
    text_field("##path_text", d.path, ImGuiInputTextFlags_CallbackAlways, cursor_at_end, &place_cursor);
    add_item_access_node(translate(d.title.empty() ? std::string_view("Path") : std::string_view(d.title)), "text_field");

    // The chooser's answer lands in the field when it comes (the frame loop's chooser step).
    const FileArgument file = file_argument(d.command, d.key);
    if (browse_button(c, file.chooser)) {
        const FileDialogs& hooks = c.file_dialogs;
        bool opened = false;
        // Each chooser starts from something different: open from the command, folder from the
        // path typed so far, save from a proposed name with the command's extension. The case none
        // is not reached, because browse_button returns false for it.
        switch (file.chooser) {
            case FileChooser::open: opened = hooks.open_file(d.command); break;
            case FileChooser::folder: opened = hooks.choose_folder(d.path); break;
            case FileChooser::save: opened = hooks.save_file(proposed_save_name(d.path, file.extension)); break;
            case FileChooser::none: break;
        }
        // Requested only when a chooser did open, so a failed start leaves the dialog usable.
        if (opened) c.sink.request(WaitForChooser{ChooserWait{ChooserWait::For::path_field}});
    }

    // Worked out again each frame from the text in the field, so the question appears and goes as
    // the user types.
    const std::filesystem::path target = written_file(d.command, d.path);
    const bool replace =
        file.chooser == FileChooser::save && asks_to_replace(c.frame.live.session_path(), d.command, target, d.confirmed);
    if (replace) ImGui::TextUnformatted(replace_question(target).c_str());
    // Everything below runs only on the frame the action row answers. Enter does not count while
    // the replace question is up.
    if (!dialog_button(current_area(), replace ? "Replace" : "OK", replace ? false : c.enter)) return;

    Json args{{d.key, d.path}};
    // Asked here or in the chooser, replacing is the user's word.
    if (file.takes_replace && (replace || (!d.confirmed.empty() && std::filesystem::path(d.confirmed) == target)))
        args["replace"] = true;
    // Opening is the one command that depends on what the file is. Any other command goes out with
    // the path as it was typed.
    if (d.command != "session.open") {
        c.command = DialogCommand{d.command, std::move(args)};
        return;
    }
    // The path decides which command really opens the file, and that one is sent in place of
    // "session.open" with the same arguments.
    if (const auto command = open_command_for_path(d.path)) {
        c.command = DialogCommand{std::string(*command), std::move(args)};
        return;
    }
    // With no command for the path, the user is told why and the dialog closes without sending
    // anything.
    c.sink.report(fmt::format("{}: {}", translate("Unsupported file type for Open"), d.path));
    c.keep_open = false;
}

// ---- the unsaved-changes prompt and the revert question -------------------------------------------

void save_changes_body(DialogContext& c, SaveChangesDialog& d) {
    const std::string name = c.frame.live.session()->name;
    // Reverting shares this prompt but has nothing to save first, so it gets its own question and
    // a single action button.
    if (d.guarded.name == "session.revert") {
        const std::string question = translate(fmt::format("Revert \u201C{}\u201D to its last saved version?", name));
        ImGui::TextUnformatted(fmt::format("{} {}", question, translate("Your changes will be lost.")).c_str());
        // Only a click reverts.
        if (dialog_button(current_area(), "Revert", false)) c.command = d.guarded;
        return;
    }
    ImGui::TextUnformatted(translate(fmt::format("Save changes to \u201C{}\u201D before closing?", name)).c_str());
    ImGui::Separator();
    // The guarded command is the one that was held back by the prompt. Here it goes out at once,
    // without a save.
    if (ImGui::Button(translate("Don't Save").c_str())) c.command = d.guarded;
    add_item_access_node(translate("Don't Save"), "button");
    ImGui::SameLine();
    if (ImGui::Button(translate("Cancel").c_str())) set_dialog_cancel(true);
    add_item_access_node(translate("Cancel"), "button");
    ImGui::SameLine();
    // Save holds the focus from the prompt's first frame: Enter then chooses it.
    if (c.save_first_frame) ImGui::SetKeyboardFocusHere();
    ImGui::PushStyleColor(ImGuiCol_Button, light_theme() ? rgb(62, 116, 180) : rgb(45, 140, 235));
    const bool save = ImGui::Button(translate("Save").c_str());
    ImGui::PopStyleColor();
    add_item_access_node(translate("Save"), "button");
    // Enter is ignored on the prompt's first frame, so the key press that led to the prompt cannot
    // also answer it. The guarded command goes into after_save and not into command, because the
    // save has to come first.
    if (save || (c.enter && !c.save_first_frame)) c.after_save = d.guarded;
}

// ---- the kinds whose bodies live with their features -------------------------------------------------

void delegated_body(DialogContext& c) {
    // The fallback for dialog kinds with no branch in show_pending_dialog. Its button only closes
    // the dialog; no command is sent.
    if (dialog_button(current_area(), "OK", c.enter)) c.keep_open = false;
}

// Translates the dialog's answer into the context: a preview raises c.analyse and leaves the
// dialog open for the result, a run becomes a command with the arguments already built.
void delete_silence_body(DialogContext& c, DeleteSilenceDialog& d) {
    DeleteSilenceAction action = delete_silence_dialog(d.state, c.enter);
    if (action.kind == DeleteSilenceAction::Kind::preview) c.analyse = true;
    if (action.kind == DeleteSilenceAction::Kind::run)
        c.command = DialogCommand{"qel.delete_silence", std::move(action.args)};
}

void import_report_body(DialogContext& c, ImportReportDialog& d) {
    // Without the view (a host that lends none) the report shows nothing.
    const ImportReportOutcome outcome = c.import_report ? c.import_report(c.frame, d, c.sink) : ImportReportOutcome{};
    // Closing is a flag and relinking is a command that carries the chosen folder. Any other
    // outcome changes nothing, and the report stays up.
    if (outcome.kind == ImportReportOutcome::Kind::close) c.keep_open = false;
    if (outcome.kind == ImportReportOutcome::Kind::relink)
        c.command = DialogCommand{"qel.relink_media", Json{{"dir", outcome.folder}}};
}

}  // namespace

// The text of the closed Range box, untranslated; the caller translates it. Values other than
// "session" and "clips" read as the time selection.
std::string range_closed_text(std::string_view range) {
    if (range == "session") return "Entire Session";
    if (range == "clips") return "Selected Clips";
    return "Time Selection";
}

std::string sample_rate_closed_text(const RangeSettings& r) {
    // A rate of 0 stands for following the session. With a session at 48000, 0 reads "Same as
    // session (48000 Hz)", while a chosen 48000 reads "48000 Hz".
    if (r.sample_rate != 0) return fmt::format("{} Hz", r.sample_rate);
    return translate(fmt::format("Same as session ({} Hz)", r.session_rate));
}

void rate_channels_row(RangeSettings& r) {
    // A copy with the rate set to 0 gives the wording of the list's "same as session" row, even
    // while another rate is chosen. The real settings are not touched.
    RangeSettings same = r;
    same.sample_rate = 0;
    const std::string first = sample_rate_closed_text(same);
    combo(translate("Sample Rate") + "##bounce_rate", sample_rate_closed_text(r),
          [&] { bounce_rate_options(BounceRateField{first, r.sample_rate, r.session_rate}); }, 190.0f);
    add_item_access_node(translate("Sample Rate"), "combo_box");
    ImGui::SameLine();
    // Anything but "stereo" and "mono" is shown as following the mix.
    const std::string_view channels = r.channels == "stereo" ? "Stereo" : r.channels == "mono" ? "Mono" : "Same as mix";
    combo(translate("Channels"), translate(channels), [&] { bounce_channels_options(r.channels); }, 130.0f);
    add_item_access_node(translate("Channels"), "combo_box");
}

void range_settings_row(RangeSettings& r) {
    // The list also gets whether there is a selection and whether clips are selected, besides the
    // range it edits.
    combo(translate("Range"), translate(range_closed_text(r.range)),
          [&] { bounce_range_options(BounceRangeField{r.range, r.has_selection, r.has_clips}); }, 190.0f);
    add_item_access_node(translate("Range"), "combo_box");
    rate_channels_row(r);
}

// Thai gets the Thai name and every other language the English one. The result is a view of one of
// the arguments, so it must not outlive them.
std::string_view catalogue_name(std::string_view name_th, std::string_view name_en) {
    return current_language() == Language::Thai ? name_th : name_en;
}

// Only ever sets apply to true and never clears it. The caller can therefore start it from the
// Enter key and let the button add to that.
void chain_action_row(PackedColor accent, bool& apply) {
    if (ImGui::Button(translate("Cancel").c_str())) set_dialog_cancel(true);
    add_item_access_node(translate("Cancel"), "button");
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, accent);
    if (ImGui::Button(translate("Apply").c_str())) apply = true;
    ImGui::PopStyleColor();
    add_item_access_node(translate("Apply"), "button");
}

// Returns a command on the frame the user applies and nothing on the others. The choice is kept in
// the caller's string between frames.
std::optional<DialogCommand> effect_chain_dialog(std::string& chain, bool enter) {
    for (const presets::Chain& row : presets::effect_chains()) {
        const std::string name(catalogue_name(row.name_th, row.name_en));
        // The scope is the chain's id and not its name, so two chains with the same name in the
        // current language remain separate rows.
        ImGui::PushID(row.id.c_str());
        if (ImGui::Selectable(name.c_str(), row.id == chain) && row.id != chain) chain = row.id;
        ImGui::PopID();
        add_item_access_node(name, "list_item");
        // Tested after the click was handled, so the description opens under a newly chosen row on
        // the same frame.
        if (row.id == chain) {
            ImGui::PushStyleColor(ImGuiCol_Text, muted_text_colour());
            ImGui::TextUnformatted(row.about_th.c_str());
            ImGui::PopStyleColor();
        }
    }
    ImGui::PushStyleColor(ImGuiCol_Text, muted_text_colour());
    ImGui::TextUnformatted(translate("Adds the chain's plugins to the next free insert slots of the selected tracks.").c_str());
    ImGui::PopStyleColor();
    ImGui::Separator();
    // Enter counts as Apply, with the row that is chosen at that moment.
    bool apply = enter;
    chain_action_row(light_theme() ? rgb(62, 116, 180) : rgb(45, 140, 235), apply);
    if (!apply) return std::nullopt;
    return DialogCommand{"qel.chain_apply", Json{{"chain", chain}}};
}

void template_picker(std::string& template_id) {
    // Kept in a local for the whole function, because chosen points into it and the option list
    // reads it too.
    const auto templates = presets::session_templates();
    const SessionTemplate* chosen = nullptr;
    for (const SessionTemplate& t : templates)
        if (t.id == template_id) chosen = &t;
    // An id that matches no template, the empty one included, is shown as "Blank".
    const std::string shown = chosen ? std::string(catalogue_name(chosen->name_th, chosen->name_en)) : translate("Blank");
    combo(translate("Template"), shown, [&] { template_options(template_id, templates); });
    add_item_access_node(translate("Template"), "combo_box");
    // Searches again and does not reuse chosen, because the list above may just have changed
    // template_id; the description then belongs to the new choice.
    for (const SessionTemplate& t : templates)
        if (t.id == template_id) {
            ImGui::PushStyleColor(ImGuiCol_Text, muted_text_colour());
            ImGui::TextUnformatted(t.about_th.c_str());
            ImGui::PopStyleColor();
        }
}

void export_preset_picker(BounceDialog& d) {
    const auto rows = presets::export_presets();
    std::string shown = translate("None");
    // A preset id with no matching row leaves the text at "None".
    for (const ExportPreset& p : rows)
        if (p.id == d.preset) shown = std::string(catalogue_name(p.name_th, p.name_en));
    combo(translate("Export preset"), shown, [&] {
        // The list gets the format, depth and loudness fields along with the preset id, since
        // choosing a preset concerns them too. The rest of the bounce record is not passed.
        export_preset_options(ExportPresetField{d.preset, d.format, d.bit_depth, d.loudness, d.target_lufs,
                                                d.true_peak_ceiling},
                              rows);
    }, 300.0f);
    add_item_access_node(translate("Export preset"), "combo_box");
}

// Draws the body for whichever kind is pending. The visitor holds a reference into c.pending, so a
// body may edit its record but must not put another dialog into c.pending while it runs.
void show_pending_dialog(DialogContext& c) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 8.0f));
    std::visit(
        [&](auto& d) {
            using T = std::decay_t<decltype(d)>;
            // The kinds are told apart at compile time. A new kind without a branch here still
            // compiles and lands in delegated_body, so it gets a plain OK button.
            if constexpr (std::is_same_v<T, NewTracksDialog>) new_tracks_body(c, d);
            else if constexpr (std::is_same_v<T, NewSessionDialog>) new_session_body(c, d);
            else if constexpr (std::is_same_v<T, BounceDialog>) bounce_body(c, d);
            else if constexpr (std::is_same_v<T, RenameTrackDialog> || std::is_same_v<T, RenameClipDialog>)
                rename_body(c, d.name);
            else if constexpr (std::is_same_v<T, ClearClipsDialog>) clear_clips_body(c, d);
            else if constexpr (std::is_same_v<T, PathDialog>) path_body(c, d);
            else if constexpr (std::is_same_v<T, NumberDialog>) number_body(c, d);
            else if constexpr (std::is_same_v<T, TempoChangeDialog>) tempo_body(c, d);
            else if constexpr (std::is_same_v<T, FadesDialog>) fades_body(c, d);
            else if constexpr (std::is_same_v<T, StripSilenceDialog>) strip_silence_body(c, d);
            else if constexpr (std::is_same_v<T, GroupDialog>) group_body(c, d);
            else if constexpr (std::is_same_v<T, SessionSetupDialog>) session_setup_body(c, d);
            else if constexpr (std::is_same_v<T, ScoreSetupDialog>) score_setup_body(c, d);
            else if constexpr (std::is_same_v<T, SaveChangesDialog>) save_changes_body(c, d);
            else if constexpr (std::is_same_v<T, ImportReportDialog>) import_report_body(c, d);
            else if constexpr (std::is_same_v<T, DeleteSilenceDialog>) delete_silence_body(c, d);
            else if constexpr (std::is_same_v<T, ChainDialog>) {
                // This body returns its command and does not know the context, so the result is
                // moved into c.command here. An empty result leaves the dialog as it is.
                if (auto command = effect_chain_dialog(d.chain, c.enter)) c.command = std::move(*command);
            }
            else delegated_body(c);
        },
        c.pending);
    ImGui::PopStyleVar();
}

}  // namespace wavelark::desktop_ui
