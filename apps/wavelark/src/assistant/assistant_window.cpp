/*
 * Draws the assistant window with its chat and connection tabs, answers questions from a local
 * guide or a configured AI service, and wipes traces of the typed API key. poll() takes host
 * commands and worker messages, while show() draws the tabs and gathers a button click as an
 * AssistantAction, which run_action() carries out once the window has ended. Asking, saving and
 * key updates are handed to services_.spawn and leave a receiver in job; while job is set no other
 * is started, and poll() clears it when a message arrives or the channel closes. The local guide
 * needs no job and answers at once. Outcomes reach the user through status or history.
 */
#include "wavelark/shell/assistant/assistant_window.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/text_field.hpp"
#include "wavelark/desktop_ui/transport_view.hpp"
#include "wavelark/shell/assistant/chat_settings.hpp"
#include "wavelark/shell/assistant/local_guide.hpp"
#include "wavelark/shell/report_glue.hpp"

namespace wavelark::shell {

namespace qa = qel_assistant;
namespace am = assistant_message;

namespace {

constexpr const char* text_not_connected = "AI not connected. Use Local guide or configure Chat Connection.";
constexpr const char* text_restricted = "AI guidance is restricted to this task's related commands.";
constexpr const char* text_broader = "Broader catalog in use; AI relevance for this query is unverified.";
constexpr const char* text_cancelled = "Assistant request cancelled. Local guide remains available.";
constexpr const char* text_saved = "Chat settings saved; no request was sent.";
constexpr const char* text_no_settings = "Could not locate user settings";
// Counted in characters, not bytes: a question made of three-byte Thai letters may take up to
// 12288 bytes.
constexpr std::size_t max_question_chars = 4096;

const ImVec4 dim_colour(0.62f, 0.64f, 0.68f, 1.0f);
const ImVec4 strong_colour(1.0f, 1.0f, 1.0f, 1.0f);
const ImVec4 error_colour(0.94f, 0.36f, 0.31f, 1.0f);

// Passes the end pointer, so the view needs no terminating zero, and the text is not read as a
// format string: a percent sign in an error message shows as it is. A wrap position of 0 wraps at
// the edge of the window.
void line(std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

void coloured_line(const ImVec4& colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    line(text);
    ImGui::PopStyleColor();
}

// Fallback for the label only, used by the constructor when no credential store could be made.
std::string_view platform_store_name() {
#ifdef _WIN32
    return "Windows Credential Manager";
#else
    return "the system keyring";
#endif
}

// Keeps the question within its character limit.
struct FieldBuffer {
    std::string* text = nullptr;
    std::size_t max_chars = 0;  // 0: no limit
};

// Runs inside the text field after an edit and cuts whatever lies past the limit, so pasted text
// is shortened rather than refused.
int field_callback(ImGuiInputTextCallbackData* data) {
    auto* field = static_cast<FieldBuffer*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit && field->max_chars) {
        std::size_t chars = 0;
        for (int i = 0; i < data->BufTextLen; ++i) {
            const auto c = static_cast<unsigned char>(data->Buf[i]);
            // UTF-8 continuation bytes do not start a character, so the cut falls on a character
            // boundary. With a limit of 3, "añbc" counts a, ñ and b over four bytes, then c is the
            // fourth character at byte 4 and is deleted, leaving "añb".
            if ((c & 0xC0) == 0x80) continue;
            if (++chars > field->max_chars) {
                data->DeleteChars(i, data->BufTextLen - i);
                break;
            }
        }
    }
    return 0;
}

// Wraps text_field for the fields that hold ordinary text. The callback data lives on this stack
// frame, so it is valid only while the call runs. With max_chars at 0 the edit callback is not
// requested and the length is not limited here.
bool string_field(const char* id, const char* hint, std::string& text, ImVec2 size, bool multiline,
                  std::size_t max_chars = 0) {
    FieldBuffer field{&text, max_chars};
    ImGuiInputTextFlags flags = 0;
    if (max_chars) flags |= ImGuiInputTextFlags_CallbackEdit;
    if (multiline) flags |= ImGuiInputTextFlags_Multiline;
    return desktop_ui::text_field(id, hint, text, size, flags, field_callback, &field);
}

// Zeroes from the given index up to the capacity, not just the size, because a vector that shrank
// keeps its old elements in the spare room. Size and capacity stay as they were.
template <class T>
void wipe_from(ImVector<T>& v, int from) {
    from = std::max(from, 0);
    if (v.Data && from < v.Capacity)
        base::wipe_bytes(v.Data + from, static_cast<std::size_t>(v.Capacity - from) * sizeof(T));
}

}  // namespace

// Removes typed key characters from ImGui's own memory, which clearing the application's buffer
// does not reach. ImGui keeps one InputTextState for all text fields, so the work depends on
// whether it still belongs to the field with this id. It relies on imgui_internal.h, so check
// these members when the toolkit is updated.
void wipe_input_state(unsigned id) {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return;
    ImGuiInputTextState& s = g->InputTextState;
    auto& undo = s.Stb.undostate;
    if (s.ID == id) {
        wipe_from(s.TextW, 0);
        wipe_from(s.TextA, 0);
        wipe_from(s.InitialTextA, 0);
        base::wipe_bytes(&undo, sizeof(undo));
        // Redo records fill their arrays from the end downwards, so an empty redo stack has its
        // points at the array counts. Leaving the zeroes written above would make the stack look
        // full.
        undo.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
        undo.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
        s.CurLenW = s.CurLenA = 0;
        s.TextAIsValid = false;
        // The next activation of the field starts from its (empty) buffer.
        s.ID = 0;
    } else {
        // Another field took the state over: what it does not use may still
        // hold the key's characters.
        wipe_from(s.TextW, s.CurLenW + 1);
        // Until the field edits, its UTF-8 buffer is not in use at all.
        wipe_from(s.TextA, s.TextAIsValid ? s.CurLenA + 1 : 0);
        wipe_from(s.InitialTextA, s.InitialTextA.Size);
        // Undo characters grow up from the start and redo characters grow down from the end. Just
        // the gap between the two points is free, so wiping more would damage the other field's
        // undo history.
        if (undo.undo_char_point < undo.redo_char_point)
            base::wipe_bytes(undo.undo_char + undo.undo_char_point,
                             static_cast<std::size_t>(undo.redo_char_point - undo.undo_char_point) *
                                 sizeof(undo.undo_char[0]));
    }
    // Characters typed in this frame wait in the toolkit's input queue.
    wipe_from(g->IO.InputQueueCharacters, g->IO.InputQueueCharacters.Size);
}

// Registers the two host commands that poll() later reacts to, then reads the settings file before
// returning. A load problem is kept in status, so it shows when the window is first opened, and
// construction still succeeds.
Assistant::Assistant(desktop_ui::UiApp& app, const std::optional<std::filesystem::path>& settings_dir,
                     AssistantServices services)
    : services_(std::move(services)) {
    app.control.host_commands.push_back({std::string(assistant_request), "AI Assistant…"});
    app.control.host_commands.push_back({std::string(assistant_connection_request), "Chat Connection…"});
    LoadedChatSettings loaded = load_chat_settings(settings_dir);
    settings_path = std::move(loaded.path);
    config = std::move(loaded.config);
    status = std::move(loaded.status);
    // The input fields are copies of the saved values. Edits to them do not change config, which
    // ask() uses, until a save has succeeded.
    if (config) {
        endpoint_input = config->endpoint;
        model_input = config->model;
    }
    // Making the store reaches nothing yet; its name is what the window shows.
    const auto store = services_.credentials ? services_.credentials->store() : nullptr;
    store_name = std::string(store ? store->display_name() : platform_store_name());
}

std::string assistant_query_hint() { return desktop_ui::translate("How do I\u2026"); }

// Takes commands first, so the window can be opened or switched while a job is running. After that
// it looks for at most one worker message and returns without blocking.
void Assistant::poll(desktop_ui::UiApp& app, desktop_ui::FrameHost& host) {
    switch (take_assistant_commands(app.control.host_queue)) {
        case AssistantCommand::question:
            open = true;
            tab = AssistantTab::chat;
            break;
        case AssistantCommand::connection:
            open = true;
            tab = AssistantTab::connection;
            break;
        case AssistantCommand::none:
            break;
    }
    if (!job) return;
    std::optional<AssistantMessage> message;
    switch (job->receiver.try_take(message)) {
        case AssistantReceiver::State::waiting:
            // Without input the interface might not draw again, so another look is requested after
            // 0.05 seconds, about twenty a second while a job runs.
            host.request_repaint_after(0.05);
            return;
        case AssistantReceiver::State::closed:
            // A worker that went away without a message is treated as a failed reply, so the job
            // still ends and the window does not stay busy.
            message = am::Reply{base::fail(std::string(assistant_worker_stopped))};
            break;
        case AssistantReceiver::State::message:
            break;
    }
    // The job is taken out before its message is handled, so every path below, the cancelled one
    // included, leaves the window ready for the next request.
    AssistantJob finished = std::move(*job);
    job.reset();
    // The flag is tested again on arrival because the worker may have finished before it noticed
    // the cancellation. Such a late answer is dropped and does not enter the history.
    if (finished.cancel->load()) {
        status = text_cancelled;
        return;
    }
    std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, am::Reply>) {
                add_answer({finished.question.value_or(std::string()), std::move(m.result)});
            } else if constexpr (std::is_same_v<M, am::CredentialUpdated>) {
                status = m.result ? "API key updated in " + store_name : m.result.error().text;
            } else {
                if (m.result) {
                    // The connection in use changes only once the worker reports success, so a
                    // failed write leaves the earlier one active.
                    config = std::move(*m.result);
                    status = text_saved;
                } else {
                    status = "Chat settings were not saved: " + m.result.error().text;
                }
            }
        },
        *message);
}

// Appends at the end and drops from the front, so the newest max_history answers stay in order.
// One answer over the limit removes just the oldest.
void Assistant::add_answer(GuideAnswer answer) {
    history.push_back(std::move(answer));
    if (history.size() > max_history) history.erase(history.begin(), history.end() - max_history);
}

// Clears both copies of the key: the application's buffer first, then the toolkit's. If the
// toolkit's state were left alone, an active field could write the old text back. The id is 0
// until the field has been drawn, and then there is no toolkit state to look for.
void Assistant::wipe_key_field() {
    api_key_input.wipe();
    if (key_field_id_) wipe_input_state(key_field_id_);
    key_field_active_ = false;
}

// Rebuilds the widget list on each call, so it describes just what this call drew and is empty
// while the window is closed.
void Assistant::show(desktop_ui::UiApp& app, desktop_ui::FrameHost&) {
    widgets.clear();
    if (!open) {
        // Handles a window closed by setting open from elsewhere. The exchange makes the wipe
        // happen once per closing, not on each call while closed.
        if (std::exchange(was_open_, false)) wipe_key_field();
        return;
    }
    was_open_ = true;
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    const float left = screen->Pos.x;
    const float top = screen->Pos.y;
    const float right = left + screen->Size.x;
    // Places a new window near the right edge. On a screen 1280 wide it starts at 800 and ends at
    // 1260, leaving 20; on one 400 wide the first term is -80, so it starts at 16.
    ImGui::SetNextWindowPos(ImVec2(std::max(right - 480.0f, left + 16.0f), top + 74.0f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(460.0f, 560.0f), ImGuiCond_FirstUseEver);
    // The greatest height follows the screen: 700 for a screen 800 high, and never under 300.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f),
                                        ImVec2(FLT_MAX, std::max(screen->Size.y - 100.0f, 300.0f)));
    AssistantAction action = AssistantAction::none;
    // The part from ### on is the window's identity for ImGui, so the visible title can change
    // without losing the remembered position and size. The close button sets open to false through
    // the pointer.
    const bool shown = ImGui::Begin("AI Assistant###audio.ai.assistant", &open, ImGuiWindowFlags_NoCollapse);
    if (shown) {
        const ImVec2 a = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        widgets.push_back({"AI Assistant", "window", a.x, a.y, size.x, size.y, true});
        // The title bar's close button, where the toolkit puts it.
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        const float font = ImGui::GetFontSize();
        // Worked out from the style, as the title bar button is not an item whose rectangle can be
        // read. With the window at x 800 and 460 wide, padding 4 and font size 13, it starts at
        // 1239 and is 21 wide, ending at 1260.
        widgets.push_back({"Close", "button", a.x + size.x - 2.0f * pad.x - font, a.y, font + 2.0f * pad.x,
                           font + 2.0f * pad.y, true});
        draw_contents(app, action);
    }
    // ImGui requires End() after each Begin(), even when Begin() returned false and nothing was
    // drawn.
    ImGui::End();
    // The close button was pressed in this call, so the key is wiped now and does not wait for the
    // next frame.
    if (!open) {
        was_open_ = false;
        wipe_key_field();
    }
    // Runs after the window has ended, so a handler that changes job, question or history cannot
    // alter values the widgets were just drawn from.
    run_action(app, action);
}

namespace {

// Reads the rectangle of the last submitted item, so it must follow its widget directly, before
// SameLine() users add another item.
void record(std::vector<AssistantWidget>& widgets, std::string label, const char* kind, bool enabled) {
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    widgets.push_back({std::move(label), kind, a.x, a.y, b.x - a.x, b.y - a.y, enabled});
}

// Draws an arc of 4.2 radians, about two thirds of a circle, turning by 6 radians a second, or
// nearly one turn. The closing Dummy reserves the space, because draw list calls do not move the
// layout cursor.
void spinner() {
    const float r = ImGui::GetTextLineHeight() * 0.4f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 centre(at.x + r + 1.0f, at.y + ImGui::GetTextLineHeight() * 0.5f + 1.0f);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, r, start, start + 4.2f, 16);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
    ImGui::Dummy(ImVec2(2.0f * r + 2.0f, ImGui::GetTextLineHeight() + 2.0f));
}

}  // namespace

void Assistant::draw_contents(desktop_ui::UiApp& app, AssistantAction& action) {
    const bool busy_now = job.has_value();
    line(fmt::format("Tovrin Audio {} · navigation only", guide_app_version));
    for (const auto& [which, label] : {std::pair{AssistantTab::chat, "Chat"},
                                      std::pair{AssistantTab::connection, "Chat Connection"}}) {
        if (which == AssistantTab::connection) ImGui::SameLine();
        // The size is given because a Selectable otherwise takes the full width, which would leave
        // no room for the second tab on the same line.
        if (ImGui::Selectable(label, tab == which, 0, ImGui::CalcTextSize(label))) tab = which;
        record(widgets, label, "tab", true);
    }
    if (busy_now) {
        spinner();
        // Only ask() stores a question in its job, so saves and key updates show the spinner
        // without a cancel button.
        if (job->question) {
            ImGui::SameLine();
            // Raises the flag and no more. The job stays in place, and the window busy, until
            // poll() receives the worker's message or finds the channel closed.
            if (ImGui::Button("Cancel request")) job->cancel->store(true);
            record(widgets, "Cancel request", "button", true);
        }
    }
    if (!status.empty()) line(status);
    if (tab == AssistantTab::connection) draw_connection_tab(action);
    else draw_chat_tab(app, action);
}

// Shows the connection fields and notes which button was pressed; the work itself happens later in
// run_action(). Inputs are disabled during a job, so the values a worker was started with stay
// visible.
void Assistant::draw_connection_tab(AssistantAction& action) {
    const bool busy_now = job.has_value();
    line("Separate from audio, cloud and rendering settings. Uses an OpenAI-compatible Chat Completions service.");
    line("API base URL (including /v1 where required)");
    ImGui::BeginDisabled(busy_now);
    // A tiny negative width tells ImGui to stretch the item to the right edge, where 0 would mean
    // the default width.
    const ImVec2 full(-FLT_MIN, 0.0f);
    string_field("##endpoint", "https://your-service/v1", endpoint_input, full, false);
    record(widgets, "API base URL", "field", !busy_now);
    line("Model");
    string_field("##model", nullptr, model_input, full, false);
    record(widgets, "Model", "field", !busy_now);
    if (ImGui::Button("Save chat settings")) action = AssistantAction::save;
    record(widgets, "Save chat settings", "button", !busy_now);
    ImGui::EndDisabled();
    ImGui::Separator();
    line(fmt::format("API key (optional for private services; saved only in {})", store_name));
    ImGui::BeginDisabled(busy_now);
    ImGui::PushItemWidth(-FLT_MIN);
    // ImGui edits the secret buffer in place and counts the terminating zero in the size, hence
    // the extra one. Undo is switched off so that typed or deleted key characters are not kept as
    // undo records.
    ImGui::InputText("##api_key", api_key_input.edit_data(), api_key_input.capacity() + 1,
                     ImGuiInputTextFlags_Password | ImGuiInputTextFlags_NoUndoRedo);
    ImGui::PopItemWidth();
    // ImGui wrote through the raw pointer, so the buffer's own length must be brought up to date
    // before empty() and view() are used.
    api_key_input.sync_size();
    // Refers to the last submitted item, so it has to be read before another widget is drawn.
    key_field_id_ = ImGui::GetItemID();
    record(widgets, "API key", "field", !busy_now);
    const bool active = ImGui::IsItemActive();
    // Acts on the change from active to inactive: the key stays in the application's buffer for
    // storing, while the toolkit's working copy is removed as soon as the field loses focus.
    if (key_field_active_ && !active) wipe_input_state(key_field_id_);
    key_field_active_ = active;
    ImGui::EndDisabled();
    const bool can_store = !busy_now && !api_key_input.empty();
    ImGui::BeginDisabled(!can_store);
    if (ImGui::Button("Store API key")) action = AssistantAction::store_key;
    record(widgets, "Store API key", "button", can_store);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(busy_now);
    if (ImGui::Button("Clear stored API key")) action = AssistantAction::clear_key;
    record(widgets, "Clear stored API key", "button", !busy_now);
    ImGui::EndDisabled();
    line("Only your question and this version's command catalog are sent when you click Ask configured AI. No "
         "audio samples, session text, names or file paths are included automatically.");
}

void Assistant::draw_chat_tab(desktop_ui::UiApp& app, AssistantAction& action) {
    const bool busy_now = job.has_value();
    line(config ? "AI connection configured; availability is checked when asked. Local guide never contacts a service."
                : "Local guide / AI not connected");
    line("Ask where a command is, or try: Record · ลดเสียงรบกวน · Export mix");
    const char* editor = desktop_ui::waveform_active(app.engine) ? "Waveform" : "Multitrack";
    // Recording is tested first, so it is the state shown even if the transport also counts as
    // playing.
    const char* state = app.engine.recording                                     ? "Recording"
                        : desktop_ui::transport_playing(app.engine, app.audition) ? "Playing"
                                                                                  : "Stopped";
    coloured_line(dim_colour, fmt::format("{} · {}", editor, state));
    ImGui::Separator();
    line("Question");
    // Height for three lines of text plus the padding above and below them.
    const float rows = 3.0f * ImGui::GetTextLineHeight() + 2.0f * ImGui::GetStyle().FramePadding.y;
    // The hint is a temporary string; its c_str() stays valid because the temporary lives until
    // the call has returned.
    string_field("##audio.assistant.query", assistant_query_hint().c_str(), question, ImVec2(-FLT_MIN, rows), true,
                 max_question_chars);
    record(widgets, "Question", "field", true);
    // A question made only of white space counts as empty, which matches the trimming in
    // local_guide() and ask().
    const bool has_question = !base::trim_unicode(question).empty();
    ImGui::BeginDisabled(!has_question);
    if (ImGui::Button("Local guide")) action = AssistantAction::local_guide;
    record(widgets, "Local guide", "button", has_question);
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Asking the AI needs a free job slot and a saved connection. The local guide button above
    // needs just a question, so it also works while a request is running.
    const bool can_ask = !busy_now && has_question && config.has_value();
    ImGui::BeginDisabled(!can_ask);
    if (ImGui::Button("Ask configured AI")) action = AssistantAction::ask;
    record(widgets, "Ask configured AI", "button", can_ask);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Clear chat")) {
        history.clear();
        // Also cancels a pending question, as its answer would otherwise appear in the chat that
        // was just cleared. A running save or key update has no question and carries on.
        if (job && job->question) job->cancel->store(true);
    }
    record(widgets, "Clear chat", "button", true);
    // Takes the remaining height, but at least 80, so the history stays readable in a very small
    // window.
    const float height = std::max(80.0f, ImGui::GetContentRegionAvail().y);
    ImGui::BeginChild("audio.assistant.history", ImVec2(0.0f, height), false);
    show_guide_results(history);
    ImGui::EndChild();
}

// Draws answers from oldest to newest. A failed one shows its question and error text, and a
// successful one with no entries gets a line saying nothing matched.
void show_guide_results(const std::vector<GuideAnswer>& history) {
    std::string text;
    for (const GuideAnswer& answer : history) {
        ImGui::Separator();
        coloured_line(strong_colour, answer.question);
        if (!answer.outcome) {
            coloured_line(error_colour, answer.outcome.error().text);
            continue;
        }
        const qa::GuideResult& result = *answer.outcome;
        coloured_line(dim_colour, result.from_model ? "Configured AI · IDs validated against this version's catalog"
                                                    : "Local guide · command matching, no model used");
        if (result.entries.empty())
            line("No matching command in this catalog. Try the menu name or a more specific question.");
        for (const qa::CatalogEntry& e : result.entries) {
            text.clear();
            // Builds the menu path: a menu of "File" and "Export" with the label "Mix" gives "File
            // > Export > Mix". An entry without menus shows its label alone.
            for (const std::string& item : e.menu) {
                text += item;
                text += " > ";
            }
            text += e.label;
            line(text);
            if (e.shortcut) coloured_line(dim_colour, "Shortcut: " + *e.shortcut);
            if (!e.enabled)
                coloured_line(dim_colour,
                              "Unavailable in the captured document/selection state; this guide does not enable it.");
        }
    }
}

void Assistant::run_action(desktop_ui::UiApp& app, AssistantAction action) {
    switch (action) {
        case AssistantAction::none: return;
        case AssistantAction::local_guide: return local_guide(app);
        case AssistantAction::ask: return ask(app);
        case AssistantAction::save: return save();
        case AssistantAction::store_key: return start_credential_update(false);
        case AssistantAction::clear_key: return start_credential_update(true);
    }
}

// Answers directly, without touching job or config. The question is cleared only after the answer
// has been added.
void Assistant::local_guide(desktop_ui::UiApp& app) {
    const std::string trimmed(base::trim_unicode(question));
    if (trimmed.empty()) return;
    add_answer({trimmed, ask_local_guide(app, trimmed)});
    question.clear();
}

// Narrows the command catalog to candidates for the question, then starts the request. On every
// early return the question stays in the field, so it can be sent again.
void Assistant::ask(desktop_ui::UiApp& app) {
    if (job) return;
    if (!config) {
        status = text_not_connected;
        return;
    }
    std::string trimmed(base::trim_unicode(question));
    const qa::GuideCatalog catalog = build_guide_catalog(app);
    auto offered = qa::select_guide_candidates(catalog, trimmed, qa::guide_rules());
    if (!offered) {
        status = offered.error().text;
        return;
    }
    // Fewer candidates than commands means the choice was narrowed to the question; an equal
    // number means the whole catalog is offered, and the status says so.
    status = offered->commands.size() < catalog.commands.size() ? text_restricted : text_broader;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    AssistantChannel channel = make_assistant_channel();
    auto started = services_.spawn(
        "tovrin-assistant", [credentials = services_.credentials, config = *config, offered = std::move(*offered),
                             trimmed, cancel, options = services_.request_options,
                             sender = std::move(channel.sender)]() mutable {
            command_guide_job(std::move(credentials), std::move(config), std::move(offered), std::move(trimmed),
                              std::move(cancel), std::move(options), std::move(sender));
        });
    if (!started) {
        status = "Cannot start assistant: " + started.error().text;
        return;
    }
    // Set only after the start succeeded; otherwise poll() would be waiting on a worker that does
    // not exist.
    job = AssistantJob{std::move(channel.receiver), std::move(trimmed), std::move(cancel)};
    question.clear();
}

// Checks the typed values here and leaves the file writing to a worker. A blank URL is not an
// error: it gives an empty config, and that is what gets saved.
void Assistant::save() {
    if (job) return;
    auto chosen = chat_config_from_inputs(endpoint_input, model_input);
    if (!chosen) {
        status = chosen.error().text;
        return;
    }
    if (!settings_path) {
        status = text_no_settings;
        return;
    }
    // This worker is not given the flag, but poll() reads it for every finished job, so the
    // pointer must not be null.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    AssistantChannel channel = make_assistant_channel();
    auto started = services_.spawn("tovrin-audio-chat-settings",
                                   [path = *settings_path, saved = std::move(*chosen),
                                    sender = std::move(channel.sender)]() mutable {
                                       chat_settings_job(std::move(path), std::move(saved), std::move(sender));
                                   });
    if (!started) {
        status = started.error().text;
        return;
    }
    job = AssistantJob{std::move(channel.receiver), std::nullopt, std::move(cancel)};
}

// Stores the typed key or removes the stored one. The account comes from the URL now in the field,
// not from the saved settings, so the key belongs to the address the user sees. The model must
// pass the check too, even when removing.
void Assistant::start_credential_update(bool remove) {
    if (job) return;
    auto checked = qa::validate_chat_connection(endpoint_input, model_input);
    if (!checked) {
        status = checked.error().text;
        return;
    }
    std::string account = credential_account(checked->endpoint);
    // The key leaves the field in its own buffer, which only the worker holds.
    auto key = std::make_shared<std::optional<base::SecretBuffer>>();
    if (!remove) {
        key->emplace(api_key_input.view());
        // The key has been copied by now, so the field can be emptied. If the start then fails,
        // the key has to be typed again.
        wipe_key_field();
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    AssistantChannel channel = make_assistant_channel();
    auto started = services_.spawn("tovrin-assistant-credential",
                                   [credentials = services_.credentials, account = std::move(account), key,
                                    sender = std::move(channel.sender)]() mutable {
                                       std::optional<base::SecretBuffer> own = std::move(*key);
                                       credential_update_job(std::move(credentials), std::move(account),
                                                             std::move(own), std::move(sender));
                                   });
    if (!started) {
        // The worker will not take the key, so the copy made above is wiped here before the error
        // is shown.
        wipe_secret_buffer(*key);
        status = "Cannot start credential update: " + started.error().text;
        return;
    }
    job = AssistantJob{std::move(channel.receiver), std::nullopt, std::move(cancel)};
}

// Reports the state as JSON without changing it. The saved connection and the typed inputs are
// separate entries, so unsaved edits can be told apart.
nlohmann::json assistant_inspect(const Assistant& a) {
    using Json = nlohmann::json;
    Json history = Json::array();
    for (const GuideAnswer& answer : a.history) {
        Json ids = Json::array();
        bool from_model = false;
        if (answer.outcome) {
            from_model = answer.outcome->from_model;
            for (const auto& e : answer.outcome->entries) ids.push_back(e.id);
        }
        history.push_back({{"question", answer.question},
                           {"from_model", answer.outcome ? Json(from_model) : Json(nullptr)},
                           {"ids", std::move(ids)},
                           {"error", answer.outcome ? Json(nullptr) : Json(answer.outcome.error().text)}});
    }
    return Json{{"open", a.open},
                {"tab", a.tab == AssistantTab::chat ? "Chat" : "Chat Connection"},
                {"busy", a.busy()},
                {"asking", a.job && a.job->question.has_value()},
                {"status", a.status},
                {"endpoint", a.config ? Json(a.config->endpoint) : Json(nullptr)},
                {"model", a.config ? Json(a.config->model) : Json(nullptr)},
                {"endpoint_input", a.endpoint_input},
                {"model_input", a.model_input},
                {"question", a.question},
                // Only whether the key field holds anything, never its text.
                {"key_entered", !a.api_key_input.empty()},
                {"store", a.store_name},
                {"history", std::move(history)}};
}

// Lists what the last show() recorded, each rectangle as left, top, width and height in ImGui's
// screen coordinates.
nlohmann::json assistant_widgets_inspect(const Assistant& a) {
    nlohmann::json widgets = nlohmann::json::array();
    for (const AssistantWidget& w : a.widgets)
        widgets.push_back({{"window", std::string(assistant_window_id)},
                           {"label", w.label},
                           {"kind", w.kind},
                           {"rect", {w.x, w.y, w.w, w.h}},
                           {"enabled", w.enabled}});
    return widgets;
}

}  // namespace wavelark::shell
