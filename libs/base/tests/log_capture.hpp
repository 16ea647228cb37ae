#pragma once
// A log backend that keeps every line as "LEVEL target message", installed for
// its lifetime, for tests that check what a library logged.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/log.hpp"

namespace wavelark::base::test {

struct CapturingLog final : base::LogBackend {
    std::mutex mutex;
    std::vector<std::string> lines;
    base::LogLevel level;
    explicit CapturingLog(base::LogLevel max = base::LogLevel::Info) : level(max) { base::set_log_backend(this, max); }
    ~CapturingLog() override { base::set_log_backend(nullptr, base::LogLevel::Error); }
    bool enabled(base::LogLevel l, std::string_view) const override { return l <= level; }
    void write(base::LogLevel l, std::string_view target, std::string_view message) override {
        std::lock_guard lock(mutex);
        lines.push_back(std::string(base::log_level_name(l)) + " " + std::string(target) + " " + std::string(message));
    }
    bool has(std::string_view line) {
        std::lock_guard lock(mutex);
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
};

}  // namespace wavelark::base::test
