#pragma once
// A command sink with no interface behind it: it records what a body sends
// and, as the frame's view of the facts too, answers from a session the test
// gives, so a body is drawn with its frame context, its state and this sink
// instead of a whole app.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui::test {

class RecordingSink : public CommandSink, public AppFacts {
public:
    struct Sent {
        std::string name;
        Json args;
        // The gesture's key of a merged step, empty for a plain run.
        std::string key;
        // Sent with run_engine, past the interface's entry.
        bool engine = false;
        friend bool operator==(const Sent&, const Sent&) = default;
        friend std::ostream& operator<<(std::ostream& os, const Sent& s) {
            return os << s.name << " " << s.args.dump() << (s.key.empty() ? "" : " key ") << s.key;
        }
    };

    explicit RecordingSink(engine::SessionSnapshot session = std::make_shared<const model::Session>())
        : session_(std::move(session)) {}

    UiResult run(std::string_view name, Json args) override {
        sent.push_back({std::string(name), std::move(args), {}, false});
        return answer;
    }
    UiResult run_merged(std::string_view name, Json args, std::string_view key) override {
        sent.push_back({std::string(name), std::move(args), std::string(key), false});
        return answer;
    }
    engine::CommandResult run_engine(std::string_view name, const Json& args,
                                     std::optional<std::string_view> merge_key) override {
        sent.push_back({std::string(name), args, merge_key ? std::string(*merge_key) : std::string(), true});
        return engine_answer;
    }
    bool host_command_offered(std::string_view name) const override {
        for (const std::string& offered : host_commands)
            if (offered == name) return true;
        return false;
    }
    void end_gesture() override { ++gestures_ended; }
    // The app's requests, each kept where its kind is recorded below.
    void request(AppRequest request) override {
        struct Record {
            RecordingSink& sink;
            void operator()(const ReconnectAudioDevice&) const { ++sink.reconnects; }
            void operator()(const ClearMasterClip&) const { ++sink.master_clips_cleared; }
            void operator()(OpenCommandSearch& r) const { sink.searches.push_back(std::move(r.query)); }
            void operator()(const ConfirmAudioQuit&) const { sink.dialog_state.quit_confirmed = true; }
            void operator()(const LocateWaveform& r) const { sink.waveform_locates.push_back(r.frame); }
            void operator()(const RenameMarker& r) const { sink.dialog_state.marker_rename = r.number; }
            void operator()(const ResumeGesture& r) const { sink.resumed.push_back(r.key); }
            void operator()(const SetContextSubject& r) const { sink.subjects.push_back(r.subject); }
            void operator()(const OpenDockPanel&) const {}
            void operator()(const OpenPluginWindow& r) const { sink.plugin_windows.emplace_back(r.track, r.slot); }
            void operator()(const SetClipboard&) const {}
            void operator()(const UndoLastStep&) const {}
            void operator()(const RunHostCommand& r) const {
                if (sink.host_command_offered(r.name)) sink.host_sent.push_back(r.name);
            }
            void operator()(RunInterfaceCommand& r) const {
                sink.interface_sent.push_back({std::move(r.name), std::move(r.args), {}, false});
            }
            void operator()(RunKeyTarget& r) const {
                sink.key_targets.push_back({std::move(r.target), std::move(r.args), {}, false});
            }
            void operator()(RunMenuPath& r) const {
                sink.menu_paths.emplace_back(std::move(r.command), std::move(r.path));
            }
            void operator()(OpenOperationsWindow& r) const { sink.operations.push_back(std::move(r.command)); }
            void operator()(OpenSessionDialog& r) const { sink.dialogs.push_back({r.kind, std::move(r.args)}); }
            void operator()(OpenPendingDialog& r) const { sink.dialog_state.pending_dialog = std::move(r.dialog); }
            void operator()(const ForgetRelinkFolder&) const { sink.dialog_state.relink_folder.reset(); }
            void operator()(SetQueuedCommand& r) const { sink.dialog_state.queued_command = std::move(r.command); }
            void operator()(SetRangeSettings& r) const { sink.dialog_state.range_settings = std::move(r.range); }
            void operator()(const WaitForChooser& r) const { sink.dialog_state.chooser = r.wait; }
            void operator()(SetWaveformDialog& r) const { sink.dialog_state.waveform = std::move(r.dialog); }
        };
        std::visit(Record{*this}, request);
    }
    void report(std::string text) override { reports.push_back(std::move(text)); }
    engine::SessionSnapshot session() const override { return session_; }
    std::optional<std::filesystem::path> session_path() const override { return path; }
    std::span<const engine::UndoEntry> undo_stack() const override { return undo; }
    // The session the next answers give, as a command would have left it.
    void set_session(engine::SessionSnapshot session) { session_ = std::move(session); }

    // The names sent, in order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Sent& s : sent) out.push_back(s.name);
        return out;
    }

    // The steps of one name, in the order sent.
    std::vector<Sent> named(std::string_view name) const {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.name == name) out.push_back(s);
        return out;
    }
    // The key of every merged step, in order.
    std::vector<std::string> merge_keys() const {
        std::vector<std::string> out;
        for (const Sent& s : sent)
            if (!s.key.empty()) out.push_back(s.key);
        return out;
    }

    std::vector<Sent> sent;
    std::vector<std::string> reports;
    // The dialogs asked for (kind and arguments), and the plug-in windows (track, slot).
    std::vector<Sent> dialogs;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> plugin_windows;
    std::size_t gestures_ended = 0;
    // What run and run_merged answer, and what run_engine answers.
    UiResult answer = Json::object();
    engine::CommandResult engine_answer = Json::object();
    std::optional<std::filesystem::path> path;
    std::vector<engine::UndoEntry> undo;
    // The shell's commands offered, and those queued.
    std::vector<std::string> host_commands;
    std::vector<std::string> host_sent;

private:
    engine::SessionSnapshot session_;

    // The dialog host: the sink keeps the dialogs' state the way the app
    // does; a frame reads it through FrameContext::dialogs.
public:
    // The last text reported.
    std::string status() const override { return reports.empty() ? std::string() : reports.back(); }
    DialogState dialog_state;

    // Tool and settings windows: the interface's own steps run past the
    // entry, the reconnects, the gestures taken up again; a rename request
    // lands in `dialog_state`.
public:
    std::vector<Sent> interface_sent;
    std::size_t reconnects = 0;
    std::vector<std::string> resumed;
    // The workspace panels: the key targets and menu items run (name, and the
    // target's arguments or the item's path), the searches opened, the main
    // meter's clears.
    const engine::WaveformEditor* waveform() const override { return waveform_editor; }
    std::vector<Sent> key_targets;
    std::vector<std::pair<std::string, std::string>> menu_paths;
    std::vector<std::string> operations;
    std::vector<std::string> searches;
    std::size_t master_clips_cleared = 0;
    // The waveform editor the sink lends (the test keeps it), none by default.
    const engine::WaveformEditor* waveform_editor = nullptr;

    // The Edit window: the subjects a header's buttons gave their actions.
    std::vector<ContextTarget> subjects;
    // The waveform editor: the sink keeps its dialog in dialog_state and
    // records the playhead moves.
    std::vector<std::int64_t> waveform_locates;
};

}  // namespace wavelark::desktop_ui::test
