#pragma once
// A command sink with no interface behind it: it records what a body sends
// and answers from a session the test gives, so a body is drawn with its
// frame context, its state and this sink instead of a whole app.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/desktop_ui/window_body.hpp"

namespace wavelark::desktop_ui::test {

class RecordingSink : public CommandSink {
public:
    struct Sent {
        std::string name;
        Json args;
        // The gesture's key of a merged step, empty for a plain run.
        std::string key;
        // Sent with run_engine, past the interface's entry.
        bool engine = false;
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
    bool run_host_command(std::string_view name) override {
        if (!host_command_offered(name)) return false;
        host_sent.emplace_back(name);
        return true;
    }
    bool host_command_offered(std::string_view name) const override {
        for (const std::string& offered : host_commands)
            if (offered == name) return true;
        return false;
    }
    void end_gesture() override { ++gestures_ended; }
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

    std::vector<Sent> sent;
    std::vector<std::string> reports;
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
};

}  // namespace wavelark::desktop_ui::test
