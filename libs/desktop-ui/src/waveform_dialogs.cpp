// The waveform editor's one dialog: New Audio File, Save Audio File As,
// Insert Silence, Amplify/Normalize and the two unsaved-changes questions
// (waveform_ui.hpp). The window takes the dialog out of its slot while it
// draws it and puts it back at the end only when it is still open, Escape
// was not pressed and nothing else took the slot meanwhile.

#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr std::string_view stale_text = "The audio file or selection changed. Cancel and reopen this dialog.";
// The status line under a dialog wraps here rather than widening it.
constexpr float status_wrap_width = 360.0f;

bool pressed_key(ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index, false);
}

// The existing file a save would replace (not the document's own), by its
// final component; none when the path names nothing there.
std::optional<std::string> replaced_file(const UiApp& app, const WaveformDialog& d) {
    std::error_code ec;
    const std::filesystem::path path(d.path);
    if (d.path.empty() || !std::filesystem::exists(path, ec) || ec) return std::nullopt;
    for (const engine::WaveformDocument& doc : app.engine.waveform.documents) {
        if (doc.id != d.document || !doc.path) continue;
        const std::filesystem::path own(*doc.path);
        if (own == path || std::filesystem::equivalent(own, path, ec)) return std::nullopt;
    }
    return path.filename().string();
}

bool button(const char* text) { return ImGui::Button(translate(text).c_str()); }

// One labelled row of the New Audio File grid.
void field_label(const char* label) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate(label).c_str());
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(220.0f);
}

void new_audio_file_body(UiApp& app, WaveformDialog& d, bool enter, bool& open) {
    // Cell padding is per side: 12 points between columns, 8 between rows.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 4.0f));
    if (ImGui::BeginTable("new-audio-fields", 2, ImGuiTableFlags_SizingFixedFit)) {
        field_label("File Name");
        if (d.first_display) {
            ImGui::SetKeyboardFocusHere();
            d.first_display = false;
        }
        ImGui::InputText("##wf-name", &d.name);
        field_label("Sample Rate");
        ImGui::InputText("##wf-rate", &d.sample_rate);
        auto choice = [](const char* id, std::string& value, std::initializer_list<const char*> items) {
            if (ImGui::BeginCombo(id, value.c_str())) {
                for (const char* item : items)
                    if (ImGui::Selectable(item, value == item)) value = item;
                ImGui::EndCombo();
            }
        };
        field_label("Channels");
        choice("##wf-channels", d.channels, {"mono", "stereo", "5.1", "custom"});
        if (d.channels == "custom") {
            field_label("Channel Count");
            const std::uint32_t lo = 1, hi = 32;
            ImGui::DragScalar("##wf-count", ImGuiDataType_U32, &d.channel_count, 0.1f, &lo, &hi);
        }
        field_label("Bit Depth");
        choice("##wf-depth", d.bit_depth, {"8", "16", "24", "32float"});
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    if (button("OK") || enter) open = new_audio_file_ok(app, d);
    ImGui::SameLine();
    if (button("Cancel")) open = false;
}

void save_body(UiApp& app, WaveformDialog& d, bool enter, bool& open) {
    ImGui::SetNextItemWidth(360.0f);
    ImGui::InputText("##wf-path", &d.path);
    ImGui::TextUnformatted(translate("WAV audio file").c_str());
    // Another file under that name is never replaced without asking.
    const auto replaced = replaced_file(app, d);
    if (replaced)
        ImGui::TextUnformatted(fmt::format(fmt::runtime(translate("\u201c{}\u201d already exists. Do you want to replace it?")),
                                            *replaced).c_str());
    // Enter never confirms a replace.
    if (button(replaced ? "Replace" : "Save") || (enter && !replaced)) open = save_audio_file_ok(app, d);
    ImGui::SameLine();
    if (button("Cancel")) open = false;
}

void silence_body(UiApp& app, WaveformDialog& d, bool enter, bool& open) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate("Duration").c_str());
    ImGui::SameLine();
    const double lo = 0.00001, hi = 3600.0;
    ImGui::SetNextItemWidth(140.0f);
    ImGui::DragScalar("##wf-seconds", ImGuiDataType_Double, &d.duration, 0.1f, &lo, &hi, "%.3f",
                      ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    ImGui::TextUnformatted(translate("seconds").c_str());
    if (button("OK") || enter) open = insert_silence_ok(app, d);
    ImGui::SameLine();
    if (button("Cancel")) open = false;
}

void level_body(UiApp& app, WaveformDialog& d, bool enter, bool& open) {
    ImGui::TextUnformatted(
        translate(d.start < d.end ? "Applies to the selected audio only." : "Applies to the whole audio file.").c_str());
    ImGui::TextUnformatted(translate("Channels use the same gain; stereo balance is preserved.").c_str());
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate(d.normalize ? "Peak level (dBFS)" : "Gain (dB)").c_str());
    ImGui::SameLine();
    const double lo = d.normalize ? -144.0 : -96.0;
    const double hi = d.normalize ? 0.0 : 96.0;
    ImGui::SetNextItemWidth(140.0f);
    ImGui::DragScalar("##wf-level", ImGuiDataType_Double, &d.value, 0.1f, &lo, &hi, "%.1f",
                      ImGuiSliderFlags_AlwaysClamp);
    const bool current = waveform_level_current(app, d);
    if (!current) ImGui::TextUnformatted(translate(stale_text).c_str());
    ImGui::BeginDisabled(!current);
    const bool apply = button("Apply") || (enter && current && d.armed);
    ImGui::EndDisabled();
    // A refused change leaves its error in the status text and the dialog open.
    if (apply && current && apply_gain_or_normalize(app, d.normalize, d.value, d.document, d.revision, d.start, d.end))
        open = false;
    ImGui::SameLine();
    if (button("Cancel")) open = false;
    d.armed = true;
}

void close_body(UiApp& app, WaveformDialog& d, bool& open) {
    ImGui::TextUnformatted(translate("Save changes before closing this audio file?").c_str());
    std::optional<ConfirmAnswer> answer;
    if (button("Save")) answer = ConfirmAnswer::Save;
    ImGui::SameLine();
    if (button("Don't Save")) answer = ConfirmAnswer::DontSave;
    ImGui::SameLine();
    if (button("Cancel")) answer = ConfirmAnswer::Cancel;
    if (answer) open = answer_confirm_close(app, d.document, *answer);
}

void quit_body(UiApp& app, bool& open) {
    ImGui::TextUnformatted(translate("Audio files have unsaved changes. Close without saving?").c_str());
    std::optional<ConfirmAnswer> answer;
    if (button("Don't Save")) answer = ConfirmAnswer::DontSave;
    ImGui::SameLine();
    if (button("Cancel")) answer = ConfirmAnswer::Cancel;
    if (answer) {
        open = false;
        answer_confirm_quit(app, *answer);
    }
}

}  // namespace

std::optional<std::uint32_t> parse_sample_rate_text(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool new_audio_file_ok(UiApp& app, const WaveformDialog& d) {
    const auto rate = parse_sample_rate_text(d.sample_rate);
    if (!rate) {
        app.status = translate("Enter a positive integer sample rate");
        return true;
    }
    Json args = Json::object();
    args["name"] = d.name;
    args["sample_rate"] = *rate;
    args["channels"] = d.channels;
    args["channel_count"] = d.channel_count;
    args["bit_depth"] = d.bit_depth;
    return !run_waveform_engine_command(app, "waveform.new", args).has_value();
}

bool save_audio_file_ok(UiApp& app, const WaveformDialog& d) {
    return !save_audio_document_to(app, d.document, d.path, d.close_after);
}

bool insert_silence_ok(UiApp& app, const WaveformDialog& d) {
    const Json seconds = std::isfinite(d.duration) ? Json(d.duration) : Json(nullptr);
    return !run_waveform_engine_command(app, "waveform.silence", Json{{"seconds", seconds}}).has_value();
}

bool waveform_level_current(const UiApp& app, const WaveformDialog& d) {
    const engine::WaveformDocument* doc = app.engine.waveform.active();
    return app.waveform_active() && doc && doc->id == d.document && doc->revision == d.revision &&
           doc->selection_start == d.start && doc->selection_end == d.end;
}

bool apply_gain_or_normalize(UiApp& app, bool normalize, double value, std::uint64_t document,
                             std::uint64_t revision, std::uint64_t start, std::uint64_t end) {
    const engine::WaveformDocument* doc = app.engine.waveform.active();
    // The dialog's own check, once more: the edit goes to what it was opened on.
    if (!doc || doc->id != document || doc->revision != revision || doc->selection_start != start ||
        doc->selection_end != end) {
        app.status = translate(stale_text);
        return false;
    }
    const UiResult done = normalize ? run_waveform_engine_command(app, "waveform.normalize", Json{{"target_db", value}})
                                    : run_waveform_engine_command(app, "waveform.gain", Json{{"db", value}});
    return done.has_value();
}

bool answer_confirm_close(UiApp& app, std::uint64_t document, ConfirmAnswer answer) {
    switch (answer) {
        case ConfirmAnswer::Save:
            save_audio_file_as(app, false, true, document);
            // A save that needs a path put its own dialog in the slot.
            return app.engine.waveform.find(document) != nullptr && !app.dialogs.waveform;
        case ConfirmAnswer::DontSave:
            (void)run_waveform_engine_command(app, "waveform.close", Json{{"id", document}, {"discard", true}});
            return false;
        case ConfirmAnswer::Cancel: return false;
    }
    return false;
}

void answer_confirm_quit(UiApp& app, ConfirmAnswer answer) {
    if (answer != ConfirmAnswer::DontSave) return;
    app.dialogs.quit_confirmed = true;
    app.dialogs.waveform.reset();
    (void)run_guarded_command(app, "app.quit", Json::object());
}

void waveform_dialog_body(std::string_view title, WaveformDialog& d, UiApp& app, bool enter, bool& open) {
    ImFont* bold = bold_font();
    if (bold) ImGui::PushFont(bold);
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    if (bold) ImGui::PopFont();
    switch (d.kind) {
        case WaveformDialogKind::new_audio_file: new_audio_file_body(app, d, enter, open); break;
        case WaveformDialogKind::save_audio_file: save_body(app, d, enter, open); break;
        case WaveformDialogKind::close_audio_file: close_body(app, d, open); break;
        case WaveformDialogKind::unsaved_audio_files: quit_body(app, open); break;
        case WaveformDialogKind::insert_silence: silence_body(app, d, enter, open); break;
        case WaveformDialogKind::waveform_level: level_body(app, d, enter, open); break;
    }
    // The outcome of the dialog's own command shows where the user looks.
    if (!app.status.empty()) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + status_wrap_width);
        ImGui::TextUnformatted(translate(app.status).c_str());
        ImGui::PopTextWrapPos();
    }
}

void waveform_dialog_ui(UiApp& app) {
    std::optional<WaveformDialog> taken = std::exchange(app.dialogs.waveform, std::nullopt);
    if (!taken) return;
    WaveformDialog d = std::move(*taken);
    const std::string title = translate(waveform_dialog_title(d));
    const std::string window = modal_title(title, "waveform-dialog");
    const ImGuiID id = ImGui::GetID(window.c_str());
    bool enter = false;
    bool escape = false;
    if (!other_popup_open(id)) {
        // Enter while a field holds the keyboard focus belongs to the field.
        enter = (pressed_key(ImGuiKey_Enter) || pressed_key(ImGuiKey_KeyPadEnter)) && !ImGui::IsAnyItemActive();
        escape = pressed_key(ImGuiKey_Escape);
    }
    bool open = true;
    if (ImGui::BeginPopupModal(window.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        waveform_dialog_body(title, d, app, enter, open);
        if (escape || !open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (!escape && open && !app.dialogs.waveform) app.dialogs.waveform = std::move(d);
}

}  // namespace wavelark::desktop_ui
