// The waveform editor's file actions in front of the command entry: new,
// open, save (in place or under a chosen name) and close, and the buttons
// that start them (waveform_ui.hpp).

#include <filesystem>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr std::string_view metadata_text = "This WAV contains metadata. Save As to a different file to keep the original.";

bool is_wav_path(std::string_view path) {
    return path.size() >= 4 && base::eq_ignore_ascii_case(path.substr(path.size() - 4), ".wav");
}

}  // namespace

bool save_audio_document_to(UiApp& app, std::uint64_t document, const std::string& path,
                            std::optional<std::uint64_t> close_after) {
    auto saved = run_waveform_engine_command(app, "waveform.save", Json{{"path", path}, {"id", document}});
    if (!saved) return false;
    const auto it = saved->is_object() ? saved->find("saved") : saved->end();
    const bool on_disk = saved->is_object() && it != saved->end() && it->is_boolean() && it->get<bool>();
    app.status = translate(on_disk ? "Audio file saved" : "Download requested; the audio file remains unsaved");
    if (close_after && *close_after == document && on_disk) {
        (void)run_waveform_engine_command(app, "waveform.close", Json{{"id", document}});
        app.dialogs.waveform.reset();
    }
    return true;
}

std::string suggested_audio_save_name(const engine::WaveformDocument& doc) {
    const std::filesystem::path name(doc.name);
    std::string stem = name.has_filename() ? name.stem().string() : doc.name;
    if (doc.path && doc.path == doc.save_as_path) stem += "-edited";
    std::string suggested = stem + ".wav";
    // Beside the file it came from, when it came from one.
    if (doc.path) {
        const std::filesystem::path folder = std::filesystem::path(*doc.path).parent_path();
        if (!folder.empty()) suggested = (folder / suggested).string();
    }
    return suggested;
}

void open_new_audio_file_dialog(UiApp& app) {
    app.status.clear();
    WaveformDialog d(WaveformDialogKind::new_audio_file);
    d.name = fmt::format("Untitled {}", app.engine.waveform.documents.size() + 1);
    app.dialogs.waveform = std::move(d);
}

void choose_audio_file_to_open(UiApp& app) {
    if (app.dialogs.file_dialogs.open_file) {
        // The shell offers the editor's eight extensions for this command.
        if (auto chosen = app.dialogs.file_dialogs.open_file("waveform.open"))
            (void)run_waveform_engine_command(app, "waveform.open", Json{{"path", chosen->string()}});
        return;
    }
    app.dialogs.pending_dialog = PathDialog{"waveform.open", "Open Audio File", "", "path"};
}

void save_audio_file_as(UiApp& app, bool save_as, bool close_after, std::optional<std::uint64_t> document) {
    const engine::WaveformDocument* doc = nullptr;
    if (close_after && document) doc = app.engine.waveform.find(*document);
    if (!doc) doc = app.engine.waveform.active();
    if (!doc) return;
    const std::uint64_t id = doc->id;
    const std::optional<std::uint64_t> close_id = close_after ? std::optional(id) : std::nullopt;
    std::string suggested;
    if (doc->path && doc->path != doc->save_as_path && is_wav_path(*doc->path)) {
        if (!save_as) {
            (void)save_audio_document_to(app, id, *doc->path, close_id);
            return;
        }
        suggested = *doc->path;
    } else {
        suggested = suggested_audio_save_name(*doc);
        if (doc->path && doc->path == doc->save_as_path) app.status = translate(metadata_text);
    }
    if (app.dialogs.file_dialogs.save_file) {
        auto chosen = app.dialogs.file_dialogs.save_file(suggested);
        if (chosen) (void)save_audio_document_to(app, id, chosen->string(), close_id);
        return;
    }
    WaveformDialog d(WaveformDialogKind::save_audio_file);
    d.path = suggested;
    d.document = id;
    d.close_after = close_id;
    app.dialogs.waveform = std::move(d);
}

bool handle_waveform_file_command(UiApp& app, std::string_view name, const Json& args) {
    if (name == "waveform.mode") {
        // The way back ("waveform": false) is a plain command.
        if (args.is_object())
            if (auto it = args.find("waveform"); it != args.end() && it->is_boolean() && !it->get<bool>())
                return false;
        (void)run_waveform_engine_command(app, "waveform.mode", Json{{"waveform", true}});
        return true;
    }
    if (name == "waveform.new") {
        open_new_audio_file_dialog(app);
        return true;
    }
    if (!app.waveform_active()) return false;
    if (name == "waveform.open" || name == "file.import_audio") {
        choose_audio_file_to_open(app);
        return true;
    }
    if (name == "session.open") {
        // Without the interface's own open dialog, the editor's open step.
        if (!app.dialogs.pending_dialog && !app.dialogs.waveform && !open_command_dialog(app, "session.open"))
            choose_audio_file_to_open(app);
        return true;
    }
    if (name == "session.save" || name == "session.save_as") {
        save_audio_file_as(app, name == "session.save_as", false, std::nullopt);
        return true;
    }
    if (name == "session.close") {
        const engine::WaveformDocument* doc = app.engine.waveform.active();
        if (!doc) return true;
        if (!doc->is_modified()) {
            (void)run_waveform_engine_command(app, "waveform.close", Json::object());
        } else {
            WaveformDialog d(WaveformDialogKind::close_audio_file);
            d.document = doc->id;
            app.dialogs.waveform = std::move(d);
        }
        return true;
    }
    if (name == "edit.insert_silence") {
        app.dialogs.waveform = WaveformDialog(WaveformDialogKind::insert_silence);
        return true;
    }
    return false;
}

bool guard_unsaved_audio(UiApp& app, std::string_view name) {
    if (name != "app.quit") return false;
    // Either flag passes the check once (Don't Save of the quit question, or the host).
    if (std::exchange(app.dialogs.quit_confirmed, false) | std::exchange(app.dialogs.skip_unsaved_audio_check, false))
        return false;
    if (!app.engine.waveform.has_unsaved_changes()) return false;
    app.dialogs.waveform = WaveformDialog(WaveformDialogKind::unsaved_audio_files);
    return true;
}

// ---- buttons --------------------------------------------------------------------

void waveform_file_buttons(UiApp& app) {
    if (new_audio_file_button()) (void)handle_waveform_file_command(app, "waveform.new");
    ImGui::SameLine();
    if (ImGui::Button(translate("Open...").c_str())) choose_audio_file_to_open(app);
}

void activate_waveform_editor(UiApp& app) {
    const auto& editor = app.engine.waveform;
    if (!editor.documents.empty()) {
        waveform_file_buttons(app);
        std::optional<std::uint64_t> chosen;
        for (const engine::WaveformDocument& doc : editor.documents) {
            const std::string label =
                fmt::format("{}{}###wf-file-{}", doc.name, doc.is_modified() ? " *" : "", doc.id);
            const bool selected = app.waveform_active() && editor.active_id == doc.id;
            if (ImGui::Selectable(label.c_str(), selected)) chosen = doc.id;
        }
        ImGui::Separator();
        if (chosen) (void)run_waveform_engine_command(app, "waveform.activate", Json{{"id", *chosen}});
    }
    if (app.waveform_active()) {
        const std::string label = translate(fmt::format("Multitrack \u2014 {}", app.engine.session()->name)) + "###wf-multitrack";
        if (ImGui::Button(label.c_str()))
            (void)run_waveform_engine_command(app, "waveform.mode", Json{{"waveform", false}});
    }
}

void waveform_undo_redo_buttons(CommandSink& sink, bool undo_enabled, bool redo_enabled) {
    auto button = [&](const char* text, bool enabled, std::string_view command) {
        ImGui::BeginDisabled(!enabled);
        const bool pressed = ImGui::Button(translate(text).c_str());
        ImGui::EndDisabled();
        if (!pressed) return;
        (void)sink.run(command, Json::object());
    };
    button("Undo", undo_enabled, "edit.undo");
    ImGui::SameLine();
    button("Redo", redo_enabled, "edit.redo");
}

}  // namespace wavelark::desktop_ui
