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

// Decides what the editor's file commands do before they reach the command entry: run at once,
// open a dialog, or wait for the host's file chooser. Buttons and named commands end in the same
// few functions, which read the live editor state and act only through the CommandSink. Saving is
// the longest path, since the document's own path decides between writing in place and asking for
// a name, and a close may follow once the file is on disk. The quit check stands apart and sets
// its dialog directly in DialogState.
constexpr std::string_view metadata_text = "This WAV contains metadata. Save As to a different file to keep the original.";

// The length test comes first because size() - 4 would wrap round for a shorter path.
bool is_wav_path(std::string_view path) {
    return path.size() >= 4 && base::eq_ignore_ascii_case(path.substr(path.size() - 4), ".wav");
}

}  // namespace

// True means the save command was accepted, not that a file exists: the reply must also carry
// "saved": true for that. False leaves any open dialog and the document as they were.
bool save_audio_document_to(CommandSink& sink, std::uint64_t document, const std::string& path,
                            std::optional<std::uint64_t> close_after) {
    auto saved = sink.run("waveform.save", Json{{"path", path}, {"id", document}});
    if (!saved) return false;
    const auto it = saved->is_object() ? saved->find("saved") : saved->end();
    const bool on_disk = saved->is_object() && it != saved->end() && it->is_boolean() && it->get<bool>();
    sink.report(translate(on_disk ? "Audio file saved" : "Download requested; the audio file remains unsaved"));
    // Closing waits for on_disk, as a document whose save was only requested still holds the sole
    // copy of its changes.
    if (close_after && *close_after == document && on_disk) {
        (void)sink.run("waveform.close", Json{{"id", document}});
        sink.request(SetWaveformDialog{std::nullopt});
    }
    return true;
}

// The pointer is into editor.documents and must not outlive a change to that list; callers here
// copy the id before running commands.
const engine::WaveformDocument* find_waveform_document(const engine::WaveformEditor& editor, std::uint64_t id) {
    for (const engine::WaveformDocument& doc : editor.documents)
        if (doc.id == id) return &doc;
    return nullptr;
}

// "take.flac" from /a becomes "/a/take.wav". When the document's path equals its save_as_path the
// stem gains "-edited", so "take.wav" gives "/a/take-edited.wav" and the suggestion does not name
// the original.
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

void open_new_audio_file_dialog(const AppFacts& live, CommandSink& sink) {
    sink.report({});
    WaveformDialog d(WaveformDialogKind::new_audio_file);
    // Numbered from the open documents: with two open the new one is offered as "Untitled 3".
    d.name = fmt::format("Untitled {}", waveform_editor(live).documents.size() + 1);
    sink.request(SetWaveformDialog{std::move(d)});
}

void choose_audio_file_to_open(const DialogState& dialogs, CommandSink& sink) {
    // A host chooser takes precedence over the built-in path dialog. While one is already awaited
    // no second is opened, and the wait is requested only if the host says it opened one.
    if (dialogs.file_dialogs.open_file) {
        // The shell offers the editor's eight extensions for this command; the
        // file opens when the chooser answers.
        if (!dialogs.chooser && dialogs.file_dialogs.open_file("waveform.open"))
            sink.request(WaitForChooser{ChooserWait{ChooserWait::For::waveform_open}});
        return;
    }
    sink.request(OpenPendingDialog{PathDialog{"waveform.open", "Open Audio File", "", "path", {}}});
}

void save_audio_file_as(const DialogState& dialogs, const AppFacts& live, CommandSink& sink, bool save_as,
                        bool close_after, std::optional<std::uint64_t> document) {
    const engine::WaveformEditor& editor = waveform_editor(live);
    const engine::WaveformDocument* doc = nullptr;
    // `document` counts only together with close_after; otherwise, or when its id is gone, the
    // active document is taken.
    if (close_after && document) doc = find_waveform_document(editor, *document);
    if (!doc) doc = editor.active();
    if (!doc) return;
    const std::uint64_t id = doc->id;
    const std::optional<std::uint64_t> close_id = close_after ? std::optional(id) : std::nullopt;
    std::string suggested;
    // Saving in place needs a path that is a .wav and differs from save_as_path. All other
    // documents go on to ask for a name, even for a plain Save.
    if (doc->path && doc->path != doc->save_as_path && is_wav_path(*doc->path)) {
        if (!save_as) {
            (void)save_audio_document_to(sink, id, *doc->path, close_id);
            return;
        }
        suggested = *doc->path;
    } else {
        suggested = suggested_audio_save_name(*doc);
        if (doc->path && doc->path == doc->save_as_path) sink.report(translate(metadata_text));
    }
    if (dialogs.file_dialogs.save_file) {
        // The id and close_id travel with the wait, so the answer applies to this document even if
        // another becomes active meanwhile.
        if (!dialogs.chooser && dialogs.file_dialogs.save_file(suggested))
            sink.request(WaitForChooser{ChooserWait{ChooserWait::For::waveform_save, id, close_id}});
        return;
    }
    WaveformDialog d(WaveformDialogKind::save_audio_file);
    d.path = suggested;
    d.document = id;
    d.close_after = close_id;
    sink.request(SetWaveformDialog{std::move(d)});
}

// True means the command was dealt with here, even if nothing happened; false leaves it to the
// caller to run as given.
bool handle_waveform_file_command(const DialogState& dialogs, const AppFacts& live, CommandSink& sink,
                                  std::string_view name, const Json& args) {
    if (name == "waveform.mode") {
        // The way back ("waveform": false) is a plain command.
        if (args.is_object())
            if (auto it = args.find("waveform"); it != args.end() && it->is_boolean() && !it->get<bool>())
                return false;
        (void)sink.run("waveform.mode", Json{{"waveform", true}});
        return true;
    }
    if (name == "waveform.new") {
        open_new_audio_file_dialog(live, sink);
        return true;
    }
    // The commands above work from either view. Those below are taken over only while the editor
    // is showing, so the session commands keep their usual meaning in the multitrack.
    if (!waveform_editor(live).visible) return false;
    // Chosen without the value it needs (from the search, a key), a file
    // command asks for it as the editor's own items do; given it, it runs.
    const auto lacks = [&](std::string_view key) { return !args.is_object() || !args.contains(key); };
    if (name == "waveform.open" || name == "file.import_audio") {
        choose_audio_file_to_open(dialogs, sink);
        return true;
    }
    if (name == "waveform.save" && lacks("path")) {
        save_audio_file_as(dialogs, live, sink, false, false, std::nullopt);
        return true;
    }
    if (name == "session.open") {
        // Without the interface's own open dialog, the editor's open step.
        if (!dialogs.pending_dialog && !dialogs.waveform && !open_command_dialog(sink, "session.open"))
            choose_audio_file_to_open(dialogs, sink);
        return true;
    }
    if (name == "session.save" || name == "session.save_as") {
        save_audio_file_as(dialogs, live, sink, name == "session.save_as", false, std::nullopt);
        return true;
    }
    // A waveform.close that carries "id" or "discard" has its answer already and falls through to
    // run; without them a modified document raises the question first.
    if (name == "session.close" || (name == "waveform.close" && lacks("id") && lacks("discard"))) {
        const engine::WaveformDocument* doc = waveform_editor(live).active();
        if (!doc) return true;
        if (!doc->is_modified()) {
            (void)sink.run("waveform.close", Json::object());
        } else {
            WaveformDialog d(WaveformDialogKind::close_audio_file);
            d.document = doc->id;
            sink.request(SetWaveformDialog{std::move(d)});
        }
        return true;
    }
    if (name == "edit.insert_silence") {
        sink.request(SetWaveformDialog{WaveformDialog(WaveformDialogKind::insert_silence)});
        return true;
    }
    return false;
}

// True holds the quit back and puts up the question. The flags are joined with | rather than || so
// that both are cleared on each quit; with || a set first flag would leave the second to let a
// later quit through unasked.
bool guard_unsaved_audio(DialogState& dialogs, const engine::WaveformEditor& editor, std::string_view name) {
    if (name != "app.quit") return false;
    // Either flag passes the check once (Don't Save of the quit question, or the host).
    if (std::exchange(dialogs.quit_confirmed, false) | std::exchange(dialogs.skip_unsaved_audio_check, false))
        return false;
    if (!editor.has_unsaved_changes()) return false;
    dialogs.waveform = WaveformDialog(WaveformDialogKind::unsaved_audio_files);
    return true;
}

// ---- buttons --------------------------------------------------------------------

void waveform_file_buttons(const DialogState& dialogs, const AppFacts& live, CommandSink& sink) {
    if (new_audio_file_button()) (void)handle_waveform_file_command(dialogs, live, sink, "waveform.new");
    ImGui::SameLine();
    if (ImGui::Button(translate("Open...").c_str())) choose_audio_file_to_open(dialogs, sink);
}

void activate_waveform_editor(const DialogState& dialogs, const AppFacts& live, CommandSink& sink) {
    const engine::WaveformEditor& editor = waveform_editor(live);
    if (!editor.documents.empty()) {
        waveform_file_buttons(dialogs, live, sink);
        // The choice is acted on after the loop, so the command cannot change the document list
        // while it is being walked.
        std::optional<std::uint64_t> chosen;
        for (const engine::WaveformDocument& doc : editor.documents) {
            // ImGui takes the identity from the part after ###, so the row stays the same item
            // when the name or the " *" mark changes.
            const std::string label =
                fmt::format("{}{}###wf-file-{}", doc.name, doc.is_modified() ? " *" : "", doc.id);
            const bool selected = editor.visible && editor.active_id == doc.id;
            if (ImGui::Selectable(label.c_str(), selected)) chosen = doc.id;
        }
        ImGui::Separator();
        if (chosen) (void)sink.run("waveform.activate", Json{{"id", *chosen}});
    }
    // Asked afresh, since the command just run may have changed the view.
    if (waveform_editor(live).visible) {
        // The ### part is added after translation, which keeps the button's identity the same in
        // every language.
        const std::string label =
            translate(fmt::format("Multitrack \u2014 {}", live.session()->name)) + "###wf-multitrack";
        if (ImGui::Button(label.c_str())) (void)sink.run("waveform.mode", Json{{"waveform", false}});
    }
}

void waveform_undo_redo_buttons(CommandSink& sink, bool undo_enabled, bool redo_enabled) {
    auto button = [&](const char* text, bool enabled, std::string_view command) {
        ImGui::BeginDisabled(!enabled);
        const bool pressed = ImGui::Button(translate(text).c_str());
        // Must be reached whether or not the button was pressed, to pair with BeginDisabled; hence
        // the return comes after it.
        ImGui::EndDisabled();
        if (!pressed) return;
        (void)sink.run(command, Json::object());
    };
    button("Undo", undo_enabled, "edit.undo");
    ImGui::SameLine();
    button("Redo", redo_enabled, "edit.redo");
}

}  // namespace wavelark::desktop_ui
