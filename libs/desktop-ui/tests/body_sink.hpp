#pragma once
// A body's command entry in a test: it records what the body sends and
// answers from a session of the test's own, so a window body is drawn with
// its frame, its state and this sink instead of a whole app.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support.hpp"
#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui::test {

class BodySink final : public CommandSink {
public:
    explicit BodySink(engine::SessionSnapshot session) : session_(std::move(session)) {}

    UiResult run(std::string_view name, Json args) override {
        sent.push_back({std::string(name), std::move(args)});
        return answer();
    }
    UiResult run_merged(std::string_view name, Json args, std::string_view key) override {
        merge_keys.emplace_back(key);
        return run(name, std::move(args));
    }
    void end_gesture() override { ++gestures_ended; }
    void report(std::string text) override { reports.push_back(std::move(text)); }
    engine::SessionSnapshot session() const override { return session_; }
    void open_dialog(std::string_view kind, Json args) override {
        dialogs.push_back({std::string(kind), std::move(args)});
    }
    void open_plugin_window(std::uint64_t track, std::uint64_t slot) override {
        plugin_windows.emplace_back(track, slot);
    }

    // The commands of one name, in the order sent.
    std::vector<SentCommand> named(std::string_view name) const {
        std::vector<SentCommand> out;
        for (const SentCommand& s : sent)
            if (s.name == name) out.push_back(s);
        return out;
    }

    std::vector<SentCommand> sent;
    // The key of every merged step, in order.
    std::vector<std::string> merge_keys;
    std::vector<std::string> reports;
    std::vector<SentCommand> dialogs;
    // The plug-in windows asked for: track, slot.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> plugin_windows;
    int gestures_ended = 0;
    // Every command fails with this text when set.
    std::optional<std::string> refusal;

private:
    UiResult answer() const {
        if (refusal) return std::unexpected(*refusal);
        return Json::object();
    }
    engine::SessionSnapshot session_;
};

}  // namespace wavelark::desktop_ui::test
