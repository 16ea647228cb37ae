/*
 * Runs create_plugin over accepted and rejected ids, with a log backend that stores lines in
 * memory, and checks that the result is null each time and that only accepted ids leave a line. A
 * last check reads a parsed code directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wavelark/au_host/au_host.hpp"
#include "wavelark/base/log.hpp"

namespace wavelark::au_host {
namespace {

struct CapturingLog final : base::LogBackend {
    std::vector<std::string> lines;
    bool enabled(base::LogLevel, std::string_view) const override { return true; }
    void write(base::LogLevel level, std::string_view target, std::string_view message) override {
        lines.push_back(std::string(base::log_level_name(level)) + " " + std::string(target) + " " + std::string(message));
    }
};

TEST(AudioUnits, EveryIdYieldsNoneAndOnlyValidOnesAreLogged) {
    struct Case {
        const char* id;
        bool logged;
    };
    // In the three-character case take_code reads "abc:" as the second code, since a colon is
    // printable, and the parse then fails because "wxyz" does not begin with the separator.
    const Case cases[] = {
        {"au:aufx:abcd:wxyz", true},
        {"au:aumu:#0000ABCD:wxyz", true},
        {"au:aumf:#0000abcd:#FFFFFFFF", true},
        {"au:xxxx:abcd:wxyz", false},   // type not accepted
        {"au:aufx:abc:wxyz", false},    // a three-character code
        {"au:aufx:abcd:wxyz:", false},  // text after the third code
        {"au:aufx:abcd", false},
        {"clap:x", false},
    };
    for (const Case& c : cases) {
        CapturingLog log;
        base::set_log_backend(&log, base::LogLevel::Trace);
        EXPECT_EQ(create_plugin(c.id), nullptr) << c.id;
        // Detached before the assertions, because a failing ASSERT_EQ returns from the test and
        // destroys log.
        base::set_log_backend(nullptr, base::LogLevel::Error);
        if (c.logged) {
            ASSERT_EQ(log.lines.size(), 1u) << c.id;
            EXPECT_EQ(log.lines[0], "WARN wavelark_au_host Audio Units are not supported on this platform");
        } else {
            EXPECT_TRUE(log.lines.empty()) << c.id;
        }
    }
    EXPECT_EQ(parse_audio_unit_id("au:aumu:#0000ABCD:wxyz")->subtype, 0xABCDu);
}

}  // namespace
}  // namespace wavelark::au_host
