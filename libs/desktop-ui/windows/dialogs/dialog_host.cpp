// The one dialog host: the offline effect window and the pending dialog with
// everything around its body (presentation, Enter, Escape and Cancel, the
// save-first flow, the guard, running the command, the status line).

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/desktop_ui/dialog_host.hpp"

#include "key_press.hpp"
#include "wavelark/desktop_ui/export_dialogs.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/offline_process.hpp"
#include "wavelark/desktop_ui/pending_dialog.hpp"
#include "wavelark/desktop_ui/shared_routines.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/presets/catalogue.hpp"

namespace wavelark::desktop_ui {

namespace {

// Everything from ### on is what ImGui hashes, so a label made of the translated title plus this
// suffix has the same ID in each language and for each modal kind. That lets GetID(modal_id) find
// the popup without knowing its title, provided it is called in the same window and ID scope that
// opened it.
constexpr const char* modal_id = "###dialog-modal";

using detail::key_pressed;

// Passing 0 asks whether any popup is open at all, because no popup has the ID 0.
bool popup_open_other_than(ImGuiID except) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return std::any_of(g.OpenPopupStack.begin(), g.OpenPopupStack.end(),
                       [&](const ImGuiPopupData& p) { return p.PopupId != except; });
}

// A prefix test, so session.save_as and session.save_copy count as saves along with session.save.
bool saving(std::string_view name) { return name.starts_with("session.save"); }

// Closes the modal popup of a dialog that is not put back.
void close_modal_popup() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiID id = ImGui::GetID(modal_id);
    // Cutting the stack back to level i closes this popup and whatever was opened on top of it,
    // and the true argument hands the focus back to the window underneath. The loop has to end
    // there, since the stack has just shrunk. Nothing happens when the popup is not open.
    for (int i = 0; i < g.OpenPopupStack.Size; ++i)
        if (g.OpenPopupStack[i].PopupId == id) {
            ImGui::ClosePopupToLevel(i, true);
            return;
        }
}

// The inner braces take the precision from the second argument, so fixed(2.0, 1) gives "2.0".
std::string fixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

// The status line's summary of a command the dialog ran, or none.
std::optional<std::string> result_summary(std::string_view name, const Json& result) {
    if (name == "qel.delete_silence") {
        const Json removed = json_member(result, "removed_seconds");
        return translate(fmt::format("Delete Silence: {} pauses shortened, {} s removed",
                                     json_member(result, "count").dump(),
                                     fixed(removed.is_number() ? removed.get<double>() : 0.0, 1)));
    }
    if (name == "file.export_clips") {
        const Json dir = json_member(result, "dir");
        return translate(fmt::format("Exported {} clip(s) to {}", json_member(result, "written").dump(),
                                     dir.is_string() ? dir.get<std::string>() : std::string()));
    }
    if (name == "qel.chain_apply") {
        std::string chain_name;
        // An ID that is not a string or that no chain has leaves the name empty, and the message
        // then ends after its colon.
        if (const Json id = json_member(result, "chain"); id.is_string())
            if (const presets::Chain* chain = presets::find_chain(id.get_ref<const std::string&>()))
                chain_name = localized_text(chain->name_th, chain->name_en);
        return translate("Effect chain added: " + chain_name);
    }
    if (name == "file.bounce_mix") return bounce_report_text(bounce_result_summary(result));
    return std::nullopt;
}

// Runs `command` and puts a failure or the summary in the status line; false on failure.
bool run_and_report(const AppFacts& live, CommandSink& sink, const DialogCommand& command, bool continuation) {
    // The text is copied before the run so that a later difference shows the command wrote its own
    // message. The error is reported only when the status is unchanged.
    const std::string before = live.status();
    // A continuation passes through the fixed list in run_session_continuation, which refuses
    // other names; the rest go straight to the sink.
    UiResult result = continuation ? run_session_continuation(sink, command.name, command.args)
                                   : sink.run(command.name, command.args);
    if (!result) {
        // The entry's own translated text stands when it wrote one.
        if (live.status() == before) sink.report(result.error());
        return false;
    }
    if (auto summary = result_summary(command.name, *result)) sink.report(std::move(*summary));
    return true;
}

}  // namespace

// Tries the built-in plug-in's name first, then the last part of the menu path, then the ID itself
// with spaces for underscores, so "some_effect" reads "some effect".
std::string offline_effect_name(std::string_view process) {
    if (const dsp::PluginInfo* info = dsp::builtin_plugin_info(process)) return std::string(info->name);
    for (const auto& [path, id] : darurovido_processes())
        if (id == process) {
            // The separator is three characters long, hence cut + 3: in "Effects > Reverb" it is
            // found at 7 and the name starts at 10. A path without a separator is used whole.
            const std::size_t cut = path.rfind(" > ");
            return std::string(cut == std::string_view::npos ? path : path.substr(cut + 3));
        }
    std::string name(process);
    std::ranges::replace(name, '_', ' ');
    return name;
}

void draw_offline_effect_window(const FrameContext& frame, OfflineProcessState& state, CommandSink& sink) {
    if (!frame.ui.darurovido) return;
    const std::string process = *frame.ui.darurovido;
    // The fixed ID after ### keeps this one window, with its place and size, when the effect or
    // the language changes the visible title.
    const std::string title = fmt::format("{} \u00B7 {}###darurovido", translate("DarurOvido"),
                                          translate(offline_effect_name(process)));
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(360.0f, 420.0f), ImGuiCond_FirstUseEver);
    // End is called whether or not Begin returns true, as ImGui requires. The close button only
    // clears the flag here, and the command that acts on it runs once the window is finished.
    if (ImGui::Begin(title.c_str(), &open)) {
        if (state.lent_body) state.lent_body(frame, sink, process);
        else draw_offline_process(frame, state, sink);
    }
    ImGui::End();
    if (!open) (void)sink.run("ui.set", Json{{"darurovido", nullptr}});
}

void draw_dialogs(const FrameContext& frame, DialogHostState& state, CommandSink& sink) {
    if (!frame.dialogs) return;
    const DialogState& d = *frame.dialogs;
    // The dialog is taken out of the state for the whole frame and goes back only through the
    // OpenPendingDialog request at the end. A path that leaves open false therefore drops it.
    std::optional<PendingDialog> taken = std::exchange(state.dialog, std::nullopt);
    if (!taken) {
        state.modal = 0;
        return;
    }
    PendingDialog& dialog = *taken;

    auto* path_dialog = std::get_if<PathDialog>(&dialog);
    const bool save_prompt = std::holds_alternative<SaveChangesDialog>(dialog);
    // 0 is a plain window, 1 the save-changes prompt and 2 a save path dialog with a command
    // waiting behind it. state.modal holds the kind drawn last frame, so going from 1 to 2 also
    // counts as a first modal frame.
    int modal = 0;
    if (save_prompt) modal = 1;
    else if (path_dialog && saving(path_dialog->command) && d.queued_command) modal = 2;
    const bool first_modal_frame = modal != 0 && state.modal != modal;
    if (modal == 0) state.modal = 0;

    const std::string title = dialog_title(dialog);
    auto* silence = std::get_if<DeleteSilenceDialog>(&dialog);
    // An automatic preview runs only while there is neither a result nor an error.
    // apply_delete_silence_preview sets one of the two and clears the request, so a failing
    // analysis is not repeated each frame.
    const bool preview_wanted = silence && !silence->state.preview && !silence->state.error &&
                                silence->state.preview_requested;

    const ImGuiID modal_popup = ImGui::GetID(modal_id);
    bool enter = false;
    bool escape = false;
    // Keys are ignored on the frame the dialog opens and while another popup, such as a drop-down,
    // is open over it. The modal's own popup is excepted, or it would block its own Enter and
    // Escape.
    if (!state.opened_this_frame && !popup_open_other_than(modal != 0 ? modal_popup : 0)) {
        enter = key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter);
        escape = key_pressed(ImGuiKey_Escape);
    }

    // The body edits the host's copies; a change goes back through the sink.
    RangeSettings range = d.range_settings;
    DialogContext c{.pending = dialog,
                    .enter = enter,
                    .range_settings = range,
                    .as_save_path = modal == 2,
                    .first_frame = first_modal_frame,
                    .frame = frame,
                    .sink = sink,
                    .file_dialogs = d.file_dialogs,
                    .chooser = d.chooser,
                    .import_report = state.import_report,
                    .save_first_frame = modal == 1 && first_modal_frame};
    auto body = [&] {
        if (d.body) d.body(c);
        else show_pending_dialog(c);
    };
    if (modal != 0) {
        const std::string label = translate(title) + modal_id;
        // Opened only when it is not open already, because this code runs on each frame the dialog
        // lasts.
        if (!ImGui::IsPopupOpen(label.c_str())) ImGui::OpenPopup(label.c_str());
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        // A black backdrop of alpha 35 over the rest of the window.
        ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 35.0f / 255.0f);
        if (ImGui::BeginPopupModal(label.c_str(), nullptr,
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
            // The framed content: the title as a heading, a separator, the body.
            ImFont* heading = bold_font();
            if (heading) ImGui::PushFont(heading);
            ImGui::TextUnformatted(translate(title).c_str());
            if (heading) ImGui::PopFont();
            ImGui::Separator();
            body();
            ImGui::EndPopup();
        }
        state.modal = modal;
    } else {
        // The position is set on every frame, so the window stays put, 80 units above the middle:
        // in a viewport 1080 high starting at 0 its centre is at 460.
        const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
        ImGui::SetNextWindowPos(ImVec2(centre.x, centre.y - 80.0f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        // The title in bold, the body in the font around it; each push is
        // undone in the window it was made in (the fonts' atlases differ).
        ImFont* regular = ImGui::GetFont();
        ImFont* bold = bold_font();
        if (bold) ImGui::PushFont(bold);
        const std::string label = translate(title) + "###dialog-window";
        // Begin draws the title bar, so bold must be pushed before it. The regular font is then
        // pushed inside the window and popped before End, and bold is popped after End.
        const bool shown = ImGui::Begin(label.c_str(), nullptr,
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                            ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
        if (bold) ImGui::PushFont(regular);
        if (shown) body();
        if (bold) ImGui::PopFont();
        ImGui::End();
        if (bold) ImGui::PopFont();
    }
    // The request is sent only when the body changed its copy, not on each frame.
    if (range != d.range_settings) sink.request(SetRangeSettings{std::move(range)});

    bool open = c.keep_open;
    std::optional<DialogCommand> command = std::move(c.command);
    std::optional<DialogCommand> after_save = std::move(c.after_save);

    // A real run in the same frame wins over a preview.
    if (silence && !command && (preview_wanted || c.analyse))
        apply_delete_silence_preview(silence->state,
                                     sink.run("qel.delete_silence", delete_silence_args(silence->state, true)));
    // This closes the dialog even if the body asked to keep it open.
    if (c.shell_command) {
        sink.request(RunHostCommand{*c.shell_command});
        open = false;
    }
    // Comes after the body and before any command runs, so cancelling beats a command chosen in
    // the same frame. It also drops the queued command, which would otherwise wait for a save that
    // was given up, and lowers the cancel flag so that it does not close the next dialog too.
    if (escape || dialog_cancel_raised()) {
        open = false;
        if (d.queued_command) sink.request(SetQueuedCommand{std::nullopt});
        command.reset();
        after_save.reset();
        set_dialog_cancel(false);
    }
    if (after_save) {
        open = false;
        // The opener clears the queue, so the held command goes in after it.
        const bool opened = open_command_dialog(sink, "session.save");
        sink.request(SetQueuedCommand{std::move(after_save)});
        // With no save dialog to open, the save runs directly further down, in this same frame.
        if (!opened) command = DialogCommand{"session.save", Json::object()};
    }
    const bool open_dialog_for_open = path_dialog && path_dialog->command == "session.open";
    bool open_continues = false;
    // Opening a session over a visible waveform editor is refused during a recording, and
    // otherwise runs as a continuation.
    if (open_dialog_for_open && command && command->name == "session.open" && waveform_editor(frame.live).visible) {
        if (frame.live.recording()) {
            sink.report(translate("Stop recording before switching editors"));
            command.reset();
            open = false;
        } else {
            open_continues = true;
        }
    }
    // A true result means the command must not run here, so it is dropped and the dialog closes.
    // The save prompt skips the guard, since its command is already the answer to that question.
    if (command && !save_prompt && guard_unsaved_changes(sink, command->name, command->args)) {
        command.reset();
        open = false;
    }
    if (command) {
        open = false;
        const bool awaited_save = saving(command->name) && d.queued_command;
        const bool continuation = save_prompt || open_continues || awaited_save;
        const bool ok = run_and_report(frame.live, sink, *command, continuation);
        // A failed save keeps its dialog for another try; the open still waits.
        if (!ok && awaited_save && path_dialog) open = true;
        // The waiting command is released only when the save worked and left nothing unsaved. It
        // is copied first and the queue emptied before it runs, so it is not left there to run
        // again.
        if (ok && awaited_save && !frame.live.has_unsaved_changes() && d.queued_command) {
            const DialogCommand waiting = *d.queued_command;
            sink.request(SetQueuedCommand{std::nullopt});
            run_and_report(frame.live, sink, waiting, true);
        }
    }
    if (open) {
        sink.request(OpenPendingDialog{std::move(dialog)});
    } else if (modal != 0) {
        // A popup left in the stack would make popup_open_other_than true for a following plain
        // dialog and hold back its Enter and Escape.
        close_modal_popup();
        state.modal = 0;
    }
}

UiResult run_session_continuation(CommandSink& sink, std::string_view name, Json args) {
    static constexpr std::array<std::string_view, 8> continuations = {
        "app.quit",     "session.new",    "session.save",    "session.open",
        "session.close", "session.revert", "session.save_as", "session.save_copy"};
    // The name is checked before anything reaches the sink, so a command outside the list returns
    // an error and has no effect.
    if (std::ranges::find(continuations, name) == continuations.end())
        return std::unexpected(std::string("Invalid Multitrack save continuation"));
    // The entry's router lets the waveform editor take its part first.
    return sink.run(name, std::move(args));
}

void apply_delete_silence_preview(DeleteSilenceState& state, const UiResult& result) {
    // Cleared on success and failure alike. Afterwards exactly one of preview and error is set.
    state.preview_requested = false;
    if (!result) {
        state.preview.reset();
        state.error = result.error();
        return;
    }
    auto number = [](const Json& v, double fallback) { return v.is_number() ? v.get<double>() : fallback; };
    const Json& r = *result;
    // Without a usable range the cuts are placed over 0 to 1. The call below takes a start and a
    // length, so a range of [10, 30] is passed as 10 and 20.
    double start = 0.0, end = 1.0;
    if (const Json range = json_member(r, "range"); range.is_array()) {
        if (range.size() > 0 && range[0].is_number()) start = range[0].get<double>();
        if (range.size() > 1 && range[1].is_number()) end = range[1].get<double>();
    }
    DeleteSilencePreview p;
    delete_silence_cut_positions(start, end - start, json_member(r, "cuts"), p.cuts);
    // A level that is not a number becomes -200 instead of being skipped, which keeps the later
    // levels at their own index.
    if (const Json levels = json_member(r, "overview_db"); levels.is_array())
        for (const Json& level : levels) p.overview_db.push_back(static_cast<float>(number(level, -200.0)));
    // A negative or non-integer count is ignored and the field keeps its initial value.
    if (const Json count = json_member(r, "count"); count.is_number_integer() && count.get<std::int64_t>() >= 0)
        p.count = count.get<std::uint64_t>();
    p.removed_seconds = number(json_member(r, "removed_seconds"), 0.0);
    p.length_before_seconds = number(json_member(r, "length_before_seconds"), 0.0);
    p.length_after_seconds = number(json_member(r, "length_after_seconds"), 0.0);
    state.preview = std::move(p);
    state.error.reset();
}

// Any language other than Thai gets the English text.
std::string localized_text(std::string_view thai, std::string_view english) {
    return std::string(current_language() == Language::Thai ? thai : english);
}

}  // namespace wavelark::desktop_ui
