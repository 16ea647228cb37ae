/*
 * Checks log filtering, line layout, the log file and the slot that holds records from a realtime
 * thread. Most tests write through a CapturedLogger, whose clock stands still and whose echo is
 * collected, and compare the result with text built by line(). Ordinary writes are echoed at once,
 * whereas a realtime record waits until the next ordinary write or audio_log_flush. Tests that
 * install a backend change process-wide state, so they take it out again before their logger is
 * destroyed.
 */
#include "wavelark/base/logger.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "alloc_counter.hpp"
#include "wavelark/base/realtime_log.hpp"
#include "wavelark/base/realtime_thread.hpp"

namespace wavelark::base {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t unix_epoch_100ns = 116444736000000000ULL;
// Turns Unix seconds into the clock's unit of 100 ns, of which a second has 10000000. extra_100ns
// adds a fraction: 5000000 is half a second.
constexpr std::uint64_t at(std::uint64_t unix_seconds, std::uint64_t extra_100ns = 0) {
    return unix_epoch_100ns + unix_seconds * 10000000 + extra_100ns;
}

// 2024-02-29T23:59:59.999Z
constexpr std::uint64_t fixed_time = at(1709251199, 9999999);
// Must stay the text of fixed_time, as line() puts it into each expected line. The fraction
// 0.9999999 s is cut to .999 and not rounded up into the next day.
constexpr std::string_view fixed_stamp = "2024-02-29T23:59:59.999Z";

std::string repeat(std::size_t n, char c = 'a') { return std::string(n, c); }

// Binary mode keeps line ends as they were written. A file that cannot be opened gives an empty
// string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A logger with a fixed clock whose standard error echo is captured.
struct CapturedLogger {
    // The default filter "trace" lets each level through, so a test sees what it writes unless it
    // asks for less. The echo callback holds this object's address, so the object has to stay
    // where it was built.
    explicit CapturedLogger(std::string_view filter = "trace", std::uint64_t size_limit = log_file_size_limit)
        : logger(parse_log_filter(filter), LoggerOptions{
                                               .clock = [] { return fixed_time; },
                                               .echo =
                                                   [this](std::string_view bytes) {
                                                       // Tests write from several threads, and the callback
                                                       // runs on whichever thread writes.
                                                       std::lock_guard lock(mutex);
                                                       echoed.emplace_back(bytes);
                                                   },
                                               .size_limit = size_limit,
                                           }) {}

    std::string all_echoed() {
        std::lock_guard lock(mutex);
        std::string all;
        for (const auto& entry : echoed) all += entry;
        return all;
    }

    // Goes straight to the realtime entry point, whatever thread the caller is on and without the
    // facade. The message is passed as an argument of "{}", so braces in it are not taken for a
    // format.
    void put_realtime(LogLevel level, std::string_view target, std::string_view message) {
        logger.write_realtime(level, target, "{}", fmt::make_format_args(message));
    }

    // Declared before logger, as is echoed, so both exist before the logger can call back and
    // outlive it on destruction.
    std::mutex mutex;
    // One entry for each call of the echo, which may carry several lines.
    std::vector<std::string> echoed;
    Logger logger;
};

// The level is padded to five characters, so INFO and WARN are followed by two spaces and ERROR by
// one.
std::string line(std::string_view level, std::string_view thread, std::string_view target, std::string_view message) {
    return fmt::format("{} {:<5} [{}] {}: {}\n", fixed_stamp, level, thread, target, message);
}

// ---- filter ----

struct FilterCase {
    const char* filter;
    const char* target;
    LogLevel level;
    bool enabled;
};

TEST(LogFilter, MatchingTable) {
    // Worked cases: against "foo=debug", foobar is no child of foo and falls back to the default
    // info. For the target abc, "ab*" and "abc" both count three characters, so whichever comes
    // later decides. Without a readable bare level the default is error, which is why warn fails
    // for "=debug,foo=loud".
    const FilterCase cases[] = {
        // The default filter: the program's own modules from info, others from warn.
        {"", "wavelark_mix", LogLevel::Info, true},
        {"", "wavelark::control_server", LogLevel::Info, true},
        {"", "wavelark", LogLevel::Debug, false},
        {"", "serde", LogLevel::Info, false},
        {"", "serde", LogLevel::Warn, true},
        // Module children via "::", not plain prefixes.
        {"info,foo=debug,foo::bar=off", "foo", LogLevel::Debug, true},
        {"info,foo=debug,foo::bar=off", "foo::baz", LogLevel::Debug, true},
        {"info,foo=debug,foo::bar=off", "foo::bar", LogLevel::Error, false},
        {"info,foo=debug,foo::bar=off", "foo::bar::x", LogLevel::Error, false},
        {"info,foo=debug,foo::bar=off", "foobar", LogLevel::Debug, false},
        {"info,foo=debug,foo::bar=off", "foobar", LogLevel::Info, true},
        // A bare target logs down to trace; the default level stays error.
        {"foo", "foo", LogLevel::Trace, true},
        {"foo", "foo::x", LogLevel::Trace, true},
        {"foo", "bar", LogLevel::Warn, false},
        {"foo", "bar", LogLevel::Error, true},
        // Longest pattern wins (counted with its "*"); a later one wins a tie.
        {"wave*=debug,wavelark=warn", "wavelark", LogLevel::Info, false},
        {"wave*=debug,wavelark=warn", "wavelark", LogLevel::Warn, true},
        {"wave*=debug,wavelark=warn", "wavefoo", LogLevel::Debug, true},
        {"ab*=info,abc=debug", "abc", LogLevel::Debug, true},
        {"abc=debug,ab*=info", "abc", LogLevel::Debug, false},
        {"*=trace", "anything::at_all", LogLevel::Trace, true},
        // Bare levels in any case; the last one wins; blank pieces are skipped.
        {"Debug", "x", LogLevel::Debug, true},
        {"Debug", "x", LogLevel::Trace, false},
        {"warn, ,info", "x", LogLevel::Info, true},
        {"off", "x", LogLevel::Error, false},
        // Unreadable pieces are ignored.
        {"=debug,foo=loud", "foo", LogLevel::Warn, false},
        {" foo = DEBUG ", "foo", LogLevel::Debug, true},
    };
    for (const auto& c : cases) {
        // Goes through log_filter_from_text because the empty rows rely on blank text being
        // replaced by the default filter.
        LogFilter filter = log_filter_from_text(c.filter);
        EXPECT_EQ(filter.enabled(c.level, c.target), c.enabled)
            << "filter \"" << c.filter << "\" target " << c.target << " level " << log_level_name(c.level);
    }
}

TEST(LogFilter, ParsingAndMaxLevel) {
    EXPECT_EQ(parse_log_filter("warn, ,info"), (LogFilter{LogLevelFilter::Info, {}}));
    // A piece with a missing target, an unknown level or a second equals sign is dropped whole,
    // and the pieces around it still count.
    EXPECT_EQ(parse_log_filter("=debug,foo=loud,a=b=c"), (LogFilter{LogLevelFilter::Error, {}}));
    EXPECT_EQ(parse_log_filter("foo, bar = Trace ,baz=OFF"),
              (LogFilter{LogLevelFilter::Error,
                         {{"foo", LogLevelFilter::Trace},
                          {"bar", LogLevelFilter::Trace},
                          {"baz", LogLevelFilter::Off}}}));
    // The most verbose level that the default or a directive allows: warn against info gives info.
    EXPECT_EQ(parse_log_filter("warn,wavelark*=info").max_level(), LogLevelFilter::Info);
    EXPECT_EQ(parse_log_filter("off,x=off").max_level(), LogLevelFilter::Off);

    // Missing, blank or not UTF-8: the default filter.
    LogFilter fallback = parse_log_filter(default_log_filter);
    EXPECT_EQ(log_filter_from_text(std::nullopt), fallback);
    EXPECT_EQ(log_filter_from_text(" \t "), fallback);
    // One bad byte rejects the whole text, so the readable "debug" before it has no effect either.
    EXPECT_EQ(log_filter_from_text("debug,\xff"), fallback);
    EXPECT_EQ(log_filter_from_text("debug").default_level, LogLevelFilter::Debug);
}

// ---- line format ----

TEST(LogTimestamp, Table) {
    // Times before 1970 are shown as its first moment. The leap rules are covered from both sides:
    // 2000 has a February 29, while 2100 has none and its March 1 comes a day earlier than a plain
    // four-year rule would give.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {unix_epoch_100ns - 1, "1970-01-01T00:00:00.000Z"},
        {unix_epoch_100ns, "1970-01-01T00:00:00.000Z"},
        {at(0, 19990), "1970-01-01T00:00:00.001Z"},  // 1 ms 999 us
        {fixed_time, "2024-02-29T23:59:59.999Z"},
        {at(951782400), "2000-02-29T00:00:00.000Z"},
        {at(946684799, 5000000), "1999-12-31T23:59:59.500Z"},
        {at(4107587696), "2100-03-01T12:34:56.000Z"},
        {at(253402300799), "9999-12-31T23:59:59.000Z"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(format_log_timestamp(time), text) << time;
}

TEST(LogLine, FormatLevelsAndThreadNames) {
    CapturedLogger log;
    // One line feed at the end of a message is removed and one is then added by the line itself,
    // so "kept\n\n" still shows an empty line. Line feeds inside the text stay.
    log.logger.write(LogLevel::Info, "wavelark", "hello\n");
    log.logger.write(LogLevel::Warn, "wavelark_mix", "two\nlines\n");
    log.logger.write(LogLevel::Error, "a::b", "kept\n\n");
    // Each thread is joined before the next write, which fixes the order of the echoed lines. A
    // thread without a name is shown as "?".
    std::thread([&] { log.logger.write(LogLevel::Debug, "x", "unnamed"); }).join();
    std::thread([&] {
        set_current_thread_name("take writer");
        log.logger.write(LogLevel::Trace, "x", "named");
    }).join();
    EXPECT_EQ(log.all_echoed(), line("INFO", "main", "wavelark", "hello") +
                                    line("WARN", "main", "wavelark_mix", "two\nlines") +
                                    line("ERROR", "main", "a::b", "kept\n") + line("DEBUG", "?", "x", "unnamed") +
                                    line("TRACE", "take writer", "x", "named"));
    // The helper above spelled out once.
    EXPECT_EQ(log.echoed[0], "2024-02-29T23:59:59.999Z INFO  [main] wavelark: hello\n");
}

// A value that counts how often it is formatted.
struct Counted {
    // A pointer, because the formatter receives the value as const and still has to count.
    int* count;
};

}  // namespace
}  // namespace wavelark::base

// A specialization of fmt::formatter cannot be declared inside wavelark::base, so the namespace is
// closed above and opened again below.
template <>
struct fmt::formatter<wavelark::base::Counted> : fmt::formatter<int> {
    auto format(const wavelark::base::Counted& c, fmt::format_context& ctx) const {
        // Adds one and prints the new count, so the first formatting shows as 1.
        return fmt::formatter<int>::format(++*c.count, ctx);
    }
};

namespace wavelark::base {
namespace {

TEST(LogFacade, FiltersBeforeFormattingAndSkipsBelowMaxLevel) {
    CapturedLogger log("warn,wavelark*=info");
    set_log_backend(&log.logger, LogLevel::Trace);
    // The highest level of this filter is info, from wavelark*=info, so debug records can be
    // turned away by the shared limit without a look at their target.
    detail::log_max_level.store(static_cast<std::uint8_t>(log.logger.filter().max_level()));
    int formatted = 0;
    log_debug("wavelark", "{}", Counted{&formatted});  // below every directive
    log_info("serde", "{}", Counted{&formatted});       // below this target's level
    log_info("wavelark_mix", "n={}", Counted{&formatted});
    // The backend is held by address, so it has to be removed before log goes out of scope.
    set_log_backend(nullptr, LogLevel::Error);
    log_error("wavelark", "{}", Counted{&formatted});  // no backend
    // Of the four calls only the one that passes the filter may format its argument.
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(log.all_echoed(), line("INFO", "main", "wavelark_mix", "n=1"));
}

TEST(LogFacade, InitLoggingInstallsOnce) {
    ::setenv(log_filter_variable, "off", 1);
    // The filter comes from the environment variable set above. The second call installs nothing
    // and returns null, and the first logger stays in place.
    Logger* first = init_logging();
    Logger* second = init_logging();
    ::unsetenv(log_filter_variable);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(log_backend(), first);
    EXPECT_EQ(first->filter().default_level, LogLevelFilter::Off);
    // With the filter at off, even an error is refused at the quick level check.
    EXPECT_FALSE(log_level_may_pass(LogLevel::Error));
    set_log_backend(nullptr, LogLevel::Error);
}

// ---- log file ----

class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // The process id and the counter keep tests apart, both within one run and between runs at
        // the same time. The folder is only named here and not created, so opening the log has to
        // create it.
        folder = fs::temp_directory_path() / fmt::format("wavelark_log_test_{}_{}", ::getpid(), counter++);
        fs::remove_all(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(LogFile, EarlyLinesAreCappedAndWrittenFirst) {
    CapturedLogger log;
    // Lines written before a file is open are buffered up to 512, and the oldest are the ones
    // kept. Of 600 lines the last 88 are therefore missing from the file, and a notice without
    // time stamp says so before the first later line.
    for (int i = 0; i < 600; ++i) log.logger.write(LogLevel::Info, "wavelark", fmt::format("early {}", i));
    auto opened = log_file_open(log.logger, folder / "logs");
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(*opened, folder / "logs" / "wavelark.log");
    log.logger.write(LogLevel::Info, "wavelark", "after");

    std::string expected;
    for (int i = 0; i < 512; ++i) expected += line("INFO", "main", "wavelark", fmt::format("early {}", i));
    expected += "88 earlier log lines were dropped before the log file was opened\n";
    expected += line("INFO", "main", "wavelark", "after");
    EXPECT_EQ(read_text(*opened), expected);
    // 600 early lines and one later line. The notice about dropped lines is in the file but is not
    // echoed.
    EXPECT_EQ(log.echoed.size(), 601u);  // standard error gets every line
}

TEST_F(LogFile, KeepsTheTwoPreviousRuns) {
    // Each pass is a new logger on the same folder. Opening moves wavelark.log to .1 and .1 to .2,
    // and what was in .2 is lost, so run 1 is gone after the fourth pass.
    for (int run = 1; run <= 4; ++run) {
        CapturedLogger log;
        ASSERT_TRUE(log_file_open(log.logger, folder));
        log.logger.write(LogLevel::Info, "wavelark", fmt::format("run {}", run));
        if (run == 3) {
            // The logger is still alive here, so a line has to reach the file as it is written and
            // not only on closing.
            EXPECT_EQ(read_text(folder / "wavelark.log"), line("INFO", "main", "wavelark", "run 3"));
            EXPECT_EQ(read_text(folder / "wavelark.1.log"), line("INFO", "main", "wavelark", "run 2"));
            EXPECT_EQ(read_text(folder / "wavelark.2.log"), line("INFO", "main", "wavelark", "run 1"));
        }
    }
    EXPECT_EQ(read_text(folder / "wavelark.log"), line("INFO", "main", "wavelark", "run 4"));
    EXPECT_EQ(read_text(folder / "wavelark.1.log"), line("INFO", "main", "wavelark", "run 3"));
    EXPECT_EQ(read_text(folder / "wavelark.2.log"), line("INFO", "main", "wavelark", "run 2"));
    EXPECT_FALSE(fs::exists(folder / "wavelark.3.log"));
}

TEST_F(LogFile, StopsAtTheSizeLimit) {
    // This line has 50 bytes. With a limit of 100 two of them fit exactly; with 99 the second
    // would end one byte too far, so one line is kept. The closing notice is added on top of the
    // limit.
    const std::string one = line("INFO", "main", "wavelark", "x");
    struct Case {
        std::uint64_t limit;
        int lines_in_file;
    };
    // At exactly the limit a line still fits; one byte over ends the file.
    for (Case c : {Case{2 * one.size(), 2}, Case{2 * one.size() - 1, 1}}) {
        fs::remove_all(folder);
        CapturedLogger log("trace", c.limit);
        ASSERT_TRUE(log_file_open(log.logger, folder));
        for (int i = 0; i < 4; ++i) log.logger.write(LogLevel::Info, "wavelark", "x");
        std::string expected;
        for (int i = 0; i < c.lines_in_file; ++i) expected += one;
        expected += fmt::format("log file reached {} bytes; later records go to standard error only\n", c.limit);
        EXPECT_EQ(read_text(folder / "wavelark.log"), expected) << c.limit;
        // Reaching the limit ends the file only, and the four lines are still echoed.
        EXPECT_EQ(log.echoed.size(), 4u);
    }
    EXPECT_EQ(log_file_size_limit, 16777216u);
}

TEST_F(LogFile, DisableDropsBufferedLinesAndStopsBuffering) {
    CapturedLogger log;
    log.logger.write(LogLevel::Info, "wavelark", "buffered");
    // Throws away the line buffered so far and keeps later ones from being buffered. A file opened
    // afterwards therefore starts empty, though both lines were echoed.
    log_file_disable(log.logger);
    log.logger.write(LogLevel::Info, "wavelark", "stderr only");
    ASSERT_TRUE(log_file_open(log.logger, folder));
    EXPECT_EQ(read_text(folder / "wavelark.log"), "");
    EXPECT_EQ(log.echoed.size(), 2u);
}

TEST_F(LogFile, FailedOpenNamesTheFolderAndDisables) {
    fs::create_directories(folder);
    // A plain file stands where a folder is needed, so creating "logs" below it fails whatever the
    // permissions are.
    std::ofstream(folder / "plain").put('x');
    CapturedLogger log;
    log.logger.write(LogLevel::Info, "wavelark", "buffered");
    fs::path bad = folder / "plain" / "logs";
    auto opened = log_file_open(log.logger, bad);
    ASSERT_FALSE(opened);
    const std::string prefix = bad.string() + ": ";
    EXPECT_EQ(opened.error().message().substr(0, prefix.size()), prefix);
    // Some text must follow the path, namely the cause; its wording is left open because it
    // depends on the system.
    EXPECT_GT(opened.error().message().size(), prefix.size());
    // Disabled: the buffered line is gone and nothing more is kept.
    log.logger.write(LogLevel::Info, "wavelark", "later");
    ASSERT_TRUE(log_file_open(log.logger, folder / "good"));
    EXPECT_EQ(read_text(folder / "good" / "wavelark.log"), "");
}

// ---- realtime slot ----

TEST(BoundedMessageBuffer, CutsAtCharacterBoundariesAndStopsAfterACut) {
    // The buffer holds 480 bytes. After 479 of them a two-byte character does not fit and is left
    // out whole, so the text stays valid UTF-8. clear() resets the cut mark along with the text.
    BoundedMessageBuffer buffer;
    buffer.append(repeat(479));
    buffer.append("\xc3\xa9");  // "é" would end at byte 481
    EXPECT_TRUE(buffer.truncated());
    EXPECT_EQ(buffer.view(), repeat(479));
    buffer.append("b");  // would fit, but the text after a cut is never kept
    EXPECT_EQ(buffer.view(), repeat(479));
    buffer.clear();
    buffer.append(repeat(480));
    EXPECT_FALSE(buffer.truncated());
    EXPECT_EQ(buffer.view().size(), 480u);
}

TEST(RealtimeLog, MessageAndTargetCuts) {
    const std::string euro = "\xe2\x82\xac";        // 3 bytes
    const std::string smile = "\xf0\x9f\x98\x80";  // 4 bytes
    const std::string mark = "\xe2\x80\xa6";       // "…"
    struct Case {
        std::string target, message, expected_target, expected_message;
    };
    // With a three-byte character, 477 + 3 fills the 480 bytes exactly, while 478 + 3 does not fit
    // and leaves 478. The mark comes on top, so a cut message can reach 483 bytes. Targets hold 96
    // bytes: 94 + 2 fits, and 95 + 2 is cut to 95.
    const Case cases[] = {
        {"wavelark_mix", repeat(500), "wavelark_mix", repeat(480) + mark},
        {"wavelark_mix", repeat(480), "wavelark_mix", repeat(480)},
        {"wavelark_mix", repeat(479) + "\xc3\xa9", "wavelark_mix", repeat(479) + mark},
        {"wavelark_mix", repeat(477) + euro + "b", "wavelark_mix", repeat(477) + euro + mark},
        {"wavelark_mix", repeat(478) + euro, "wavelark_mix", repeat(478) + mark},
        {"wavelark_mix", repeat(477) + smile, "wavelark_mix", repeat(477) + mark},
        {"wavelark_mix", repeat(476) + smile + "x", "wavelark_mix", repeat(476) + smile + mark},
        {"wavelark_mix", "xrun\n", "wavelark_mix", "xrun"},
        // A line feed left last by the cut is dropped before the mark.
        {"wavelark_mix", repeat(479) + "\nbb", "wavelark_mix", repeat(479) + mark},
        // The target is cut without a mark.
        {repeat(100, 't'), "m", repeat(96, 't'), "m"},
        {repeat(95, 't') + "\xc3\xa9", "m", repeat(95, 't'), "m"},
        {repeat(94, 't') + "\xc3\xa9", "m", repeat(94, 't') + "\xc3\xa9", "m"},
        // Text that is not UTF-8 is left out rather than written damaged.
        {"bad\xff", "bad\xfe", "", ""},
    };
    for (const auto& c : cases) {
        // A new logger for each case, since the slot takes no second record until it has been
        // flushed.
        CapturedLogger log;
        log.put_realtime(LogLevel::Info, c.target, c.message);
        audio_log_flush(log.logger);
        // Records from the slot are labelled "audio", even though this test puts them there from
        // the main thread.
        EXPECT_EQ(log.all_echoed(), line("INFO", "audio", c.expected_target, c.expected_message))
            << c.message.size() << " " << c.target.size();
    }
}

TEST(RealtimeLog, KeepsTheFirstRecordAndCountsTheRest) {
    CapturedLogger log;
    audio_log_flush(log.logger);  // nothing pending: nothing written
    log.put_realtime(LogLevel::Warn, "wavelark_playback", "first");
    log.put_realtime(LogLevel::Warn, "wavelark_playback", "second");
    log.put_realtime(LogLevel::Error, "wavelark_playback", "third");
    log.logger.write(LogLevel::Info, "wavelark", "ui");  // flushes first
    ASSERT_EQ(log.echoed.size(), 2u);
    // The kept record and the notice for the two lost ones arrive in a single echo, ahead of the
    // ordinary line that caused the flush.
    EXPECT_EQ(log.echoed[0], line("WARN", "audio", "wavelark_playback", "first") +
                                 line("WARN", "main", "wavelark::logging",
                                      "2 more log records from the realtime audio thread were not written (only "
                                      "the first is kept)"));
    EXPECT_EQ(log.echoed[1], line("INFO", "main", "wavelark", "ui"));

    // The notice is written even when the filter would not pass it.
    CapturedLogger quiet("off");
    quiet.put_realtime(LogLevel::Error, "x", "one");
    quiet.put_realtime(LogLevel::Error, "x", "two");
    audio_log_flush(quiet.logger);
    // The first flush emptied the slot and reset the count of lost records, so this one writes
    // nothing.
    audio_log_flush(quiet.logger);
    EXPECT_EQ(quiet.echoed.size(), 1u);
    EXPECT_NE(quiet.all_echoed().find("] wavelark::logging: 1 more log records"), std::string::npos);
}

TEST(RealtimeLog, FacadeOnARealtimeThreadGoesToTheSlot) {
    CapturedLogger log;
    set_log_backend(&log.logger, LogLevel::Trace);
    std::thread([] {
        // The flag belongs to the thread that sets it, and it is what sends the facade's records
        // to the slot instead of writing them.
        set_realtime_thread_flag(true);
        log_warn("wavelark_mix", "xrun at block {}", 7);
    }).join();
    // Nothing may appear yet, because no ordinary write or flush has happened since the record was
    // stored. The next log_info brings both out, the stored one first.
    EXPECT_TRUE(log.echoed.empty());
    log_info("wavelark", "frame");
    set_log_backend(nullptr, LogLevel::Error);
    EXPECT_EQ(log.all_echoed(),
              line("WARN", "audio", "wavelark_mix", "xrun at block 7") + line("INFO", "main", "wavelark", "frame"));
}

TEST(RealtimeLog, RealtimeRecordsNeverAllocate) {
    CapturedLogger log;
    set_log_backend(&log.logger, LogLevel::Trace);
    const std::string long_text = repeat(700, 'z');
    // Starts at 1 so that the check for zero fails if the thread does not store its count.
    std::size_t counted = 1;
    std::thread([&] {
        set_realtime_thread_flag(true);
        // The counter is kept per thread and is reset here, after the thread has started.
        // long_text was built earlier on the main thread, so its own allocation does not count.
        test::thread_allocations() = 0;
        log_warn("wavelark_playback::record", "take {} lost {:.3f} s: {}", 12, 0.25, long_text);  // kept
        log_error("wavelark_mix", "{}", long_text);                                                // lost
        log_message(LogLevel::Info, "wavelark_mix", "plain");                                      // lost
        counted = test::thread_allocations();
    }).join();
    set_log_backend(nullptr, LogLevel::Error);
    EXPECT_EQ(counted, 0u);
    test::thread_allocations() = 0;
    audio_log_flush(log.logger);
    EXPECT_GT(test::thread_allocations(), 0u);  // the counter does count
    ASSERT_EQ(log.echoed.size(), 1u);
    // The kept text is the formatted message cut at 480 bytes. It is plain ASCII, so the cut
    // cannot fall inside a character.
    const std::string kept = "take 12 lost 0.250 s: " + long_text;
    // Compares the first line only, because the notice for the two lost records follows in the
    // same echo.
    EXPECT_EQ(log.echoed[0].substr(0, log.echoed[0].find('\n') + 1),
              line("WARN", "audio", "wavelark_playback::record", kept.substr(0, 480) + "\u2026"));
}

TEST(RealtimeLog, EveryRecordIsWrittenOrCountedWhileFlushing) {
    CapturedLogger log;
    constexpr int records = 5000;
    std::atomic<bool> done{false};
    // The audio thread stores records while this thread keeps flushing, so a record can arrive at
    // any point of a flush.
    std::thread audio([&] {
        set_realtime_thread_flag(true);
        for (int i = 0; i < records; ++i) log.put_realtime(LogLevel::Info, "wavelark_mix", "r");
        done = true;
    });
    while (!done) audio_log_flush(log.logger);
    audio.join();
    // Collects what was stored after the last flush of the loop. It has to follow the join, or
    // records could still be on their way.
    audio_log_flush(log.logger);

    std::uint64_t written = 0, lost = 0;
    const std::string notice = "] wavelark::logging: ";
    for (const auto& entry : log.echoed) {
        std::istringstream lines(entry);
        for (std::string l; std::getline(lines, l);) {
            if (l.find("[audio] wavelark_mix: r") != std::string::npos) ++written;
            // stoull reads the digits at the start of the notice and stops at the space, so "2
            // more log records" adds 2.
            if (auto at = l.find(notice); at != std::string::npos) lost += std::stoull(l.substr(at + notice.size()));
        }
    }
    EXPECT_GE(written, 1u);
    // The sum must be exact: a record that vanished would make it too small, and one both written
    // and counted would make it too large.
    EXPECT_EQ(written + lost, static_cast<std::uint64_t>(records));
}

}  // namespace
}  // namespace wavelark::base
