// The argument readers, target resolvers and availability checks.

#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "test_rows.hpp"
#include "wavelark/base/numeric.hpp"

namespace wavelark::engine {
namespace {

using test::parse;

// Checks how JSON command arguments become numbers, positions, ranges, track ids and clip ids, and
// when a command is reported as unavailable. GoogleTest builds a new fixture for each TEST_F, so a
// selection or counter format set through session_mut() lasts only to the end of its test. The
// resolvers take the engine because an absent argument can fall back on the session's edit state,
// which the tests change step by step. Errors are compared as whole messages through error_of, so
// the wording is part of the contract.
struct ArgsTest : ::testing::Test {
    Engine engine{test::small_session(), test::rows};
    // Ids in small_session: tracks 1 (Bass) and 2 (Drums); clips 3 (0..1000)
    // and 4 (1000..2000) on Bass, 5 (500..2500) on Drums.

    std::string error_of(auto result) { return result ? std::string("(no error)") : result.error().message(); }
};

TEST_F(ArgsTest, scalar_readers_fall_back_on_wrong_types) {
    const Json args = parse(R"({"f": 2, "u": 18446744073709551615, "neg": -3, "half": -7.5, "big": 1e300,
                                "t": true, "s": "text", "n": null})");
    EXPECT_EQ(arg_f64_or(args, "f", 1.0), 2.0);
    EXPECT_EQ(arg_f64_or(args, "s", 1.0), 1.0);
    EXPECT_EQ(arg_f64_or(args, "missing", 1.5), 1.5);
    // The input is 2^64 - 1, which a plain cast to a signed type would turn into -1; the reader
    // saturates at the largest int64 instead.
    EXPECT_EQ(arg_i64_or(args, "u", 0), base::i64_max);
    EXPECT_EQ(arg_i64_or(args, "neg", 0), -3);
    // Cutting off the fraction would give -7, so this pins rounding for a negative half.
    EXPECT_EQ(arg_i64_or(args, "half", 0), -8);
    EXPECT_EQ(arg_i64_or(args, "big", 0), base::i64_max);
    // A JSON boolean is not read as 1, just as the number under "f" is not read as true below;
    // each reader takes its own type or the fallback.
    EXPECT_EQ(arg_i64_or(args, "t", 9), 9);
    EXPECT_TRUE(arg_bool_or(args, "t", false));
    EXPECT_FALSE(arg_bool_or(args, "f", false));
    EXPECT_EQ(arg_str(args, "s"), "text");
    // A null value counts as no string, not as an empty one.
    EXPECT_EQ(arg_str(args, "n"), std::nullopt);
    // Keys of anything but a non-empty object are absent.
    EXPECT_EQ(arg_f64_or(parse("[1]"), "0", 4.0), 4.0);
    EXPECT_EQ(arg_member(Json::object(), "x"), nullptr);
}

TEST_F(ArgsTest, position_arg_numbers_seconds_and_errors) {
    // A null `error` marks a row that must succeed. Success with no position means the argument
    // was absent, which is different from a failed read.
    struct Case {
        const char* args;
        std::optional<std::int64_t> position;
        const char* error;
    };
    // Numbers are limited to 2^40 samples either way, and seconds are scaled by the session rate:
    // 1.5 * 48000 = 72000. An absent `start` succeeds with nullopt, but an explicit null is
    // refused like any other wrong shape.
    const Case cases[] = {
        {R"({"start": 48000})", 48000, nullptr},
        {R"({"start": -7.5})", -8, nullptr},
        {R"({"start": 1e300})", std::int64_t{1} << 40, nullptr},
        {R"({"start": -1e300})", -(std::int64_t{1} << 40), nullptr},
        {R"({"start": 18446744073709551615})", std::int64_t{1} << 40, nullptr},
        {R"({"start": {"seconds": 1.5}})", 72000, nullptr},
        {R"({"start": {"seconds": 2}})", 96000, nullptr},
        {R"({"other": 1})", std::nullopt, nullptr},
        {R"({"start": {"secs": 1}})", std::nullopt,
         "bad parameters for `t.cmd`: `start` must be samples, {seconds}, or a time string"},
        {R"({"start": null})", std::nullopt,
         "bad parameters for `t.cmd`: `start` must be samples, {seconds}, or a time string"},
        {R"({"start": "not a time"})", std::nullopt, "bad parameters for `t.cmd`: cannot parse position `not a time`"},
    };
    for (const Case& c : cases) {
        auto r = position_arg(engine, "t.cmd", parse(c.args), "start");
        if (c.error) {
            EXPECT_EQ(error_of(r), c.error) << c.args;
        } else {
            // GoogleTest evaluates the streamed text only when the assertion fails, so error() is
            // not called on a result that holds a value.
            ASSERT_TRUE(r) << c.args << ": " << r.error().message();
            EXPECT_EQ(*r, c.position) << c.args;
        }
    }
}

TEST_F(ArgsTest, position_arg_reads_time_strings) {
    auto at = [&](const char* text) { return position_arg(engine, "t.cmd", Json{{"at", text}}, "at"); };
    // A bare text tries the main counter's format (Min:Secs) first, then the fixed order.
    ASSERT_TRUE(at("2"));
    // Read as Min:Secs, "2" is two seconds: 2 * 48000 = 96000. After the counter switches to
    // Samples below, the same text means sample 2.
    EXPECT_EQ(*at("2"), 96000);
    ASSERT_TRUE(at("2|1|0")) << at("2|1|0").error().message();
    EXPECT_EQ(*at("2|1|0"), 96000);
    engine.session_mut().edit.main_counter = model::TimeFormat::Samples;
    EXPECT_EQ(*at("2"), 2);
    // A format prefix reads in that format only.
    auto prefixed = position_arg(engine, "t.cmd", parse(R"({"at": "samples:1200"})"), "at");
    ASSERT_TRUE(prefixed) << prefixed.error().message();
    EXPECT_EQ(*prefixed, 1200);
    // The time itself contains colons, so only the first one may end the prefix. One second and no
    // frames give 48000 samples.
    auto timecode = position_arg(engine, "t.cmd", parse(R"({"at": "timecode:00:00:01:00"})"), "at");
    ASSERT_TRUE(timecode) << timecode.error().message();
    EXPECT_EQ(*timecode, 48000);
    // Text that does not fit its prefix is refused without trying other formats, and the message
    // quotes it with the prefix.
    EXPECT_EQ(error_of(position_arg(engine, "t.cmd", parse(R"({"at": "samples:x"})"), "at")),
              "bad parameters for `t.cmd`: cannot parse position `samples:x`");
}

TEST_F(ArgsTest, range_arg_rules) {
    // The selection is reversed on purpose: the fallback must hand it back as it stands, while
    // ranges built from arguments come out ordered.
    engine.session_mut().edit.selection = {300, 100};
    struct Case {
        const char* args;
        model::Range range;
    };
    // A length of -1000 from 48000 reaches 47000, and the ends are then swapped. `end` wins over
    // `length`, so the third row is {10, 20} and not {10, 11}. A lone `start` gives an empty
    // range, and without `start` the other two do not shape the result.
    const Case cases[] = {
        {R"({"start": 48000, "length": -1000})", {47000, 48000}},
        {R"({"start": 10, "end": 5})", {5, 10}},
        {R"({"start": 10, "end": 20, "length": 1})", {10, 20}},
        {R"({"start": 10})", {10, 10}},
        {R"({"end": 5, "length": 7})", {300, 100}},
        {"{}", {300, 100}},
    };
    for (const Case& c : cases) {
        auto r = range_arg(engine, "t.cmd", parse(c.args));
        ASSERT_TRUE(r) << c.args;
        EXPECT_EQ(*r, c.range) << c.args;
    }
    // Although `end` has no effect without `start`, it is still parsed, so a malformed one is an
    // error and not a silent fallback to the selection.
    EXPECT_EQ(error_of(range_arg(engine, "t.cmd", parse(R"({"end": "nope"})"))),
              "bad parameters for `t.cmd`: cannot parse position `nope`");
    EXPECT_EQ(error_of(range_arg(engine, "t.cmd", parse(R"({"start": 1, "length": []})"))),
              "bad parameters for `t.cmd`: `length` must be samples, {seconds}, or a time string");
}

TEST_F(ArgsTest, track_arg_ids_names_and_errors) {
    EXPECT_EQ(*track_arg(engine, "t.cmd", parse(R"({"track": 2})"), "track"), 2u);
    // Names match without regard to case: "bass" finds the track Bass.
    EXPECT_EQ(*track_arg(engine, "t.cmd", parse(R"({"track": "bass"})"), "track"), 1u);
    EXPECT_EQ(*track_arg(engine, "t.cmd", parse(R"({"other": 1})"), "track"), std::nullopt);
    // 99 has the form of an id and fails at the lookup. 3.0 and -1 fail earlier, because an id
    // must be a non-negative JSON integer, so they get the message about the type.
    const std::pair<const char*, const char*> errors[] = {
        {R"({"track": 99})", "bad parameters for `t.cmd`: no track with id 99"},
        {R"({"track": "Keys"})", "bad parameters for `t.cmd`: no track named `Keys`"},
        {R"({"track": 3.0})", "bad parameters for `t.cmd`: `track` must be a track id or name"},
        {R"({"track": -1})", "bad parameters for `t.cmd`: `track` must be a track id or name"},
        {R"({"track": null})", "bad parameters for `t.cmd`: `track` must be a track id or name"},
    };
    for (auto [args, text] : errors) EXPECT_EQ(error_of(track_arg(engine, "t.cmd", parse(args), "track")), text) << args;
}

TEST_F(ArgsTest, target_tracks_fall_back_in_order) {
    using Ids = std::vector<std::uint64_t>;
    // An explicit list keeps its order and its duplicates, so callers can receive the same id
    // twice.
    EXPECT_EQ(*target_tracks(engine, "t.cmd", parse(R"({"tracks": [2, "BASS", 2]})")), (Ids{2, 1, 2}));
    // One unknown entry fails the whole list. The entry is printed as JSON, hence quotes around
    // Keys and none around -4.
    EXPECT_EQ(error_of(target_tracks(engine, "t.cmd", parse(R"({"tracks": [1, "Keys"]})"))),
              "bad parameters for `t.cmd`: unknown track \"Keys\"");
    EXPECT_EQ(error_of(target_tracks(engine, "t.cmd", parse(R"({"tracks": [1, -4]})"))),
              "bad parameters for `t.cmd`: unknown track -4");
    EXPECT_EQ(*target_tracks(engine, "t.cmd", parse(R"({"tracks": "Bass", "track": 2})")), (Ids{2}));
    EXPECT_EQ(*target_tracks(engine, "t.cmd", Json::object()), Ids{});
    // An empty target list is a valid answer from target_tracks; required_tracks is the variant
    // that turns it into an error.
    EXPECT_EQ(error_of(required_tracks(engine, "t.cmd", Json::object())),
              "bad parameters for `t.cmd`: no tracks: pass `track`/`tracks` or select tracks");

    // The stale id 77 is dropped and 2, 1 come back as 1, 2, so the selection does not keep its
    // order as an explicit list does. A `tracks` value that is not an array falls through to it.
    engine.session_mut().edit.selected_tracks = {2, 77, 1};
    EXPECT_EQ(*target_tracks(engine, "t.cmd", parse(R"({"tracks": "Bass"})")), (Ids{1, 2}));
    EXPECT_EQ(*required_tracks(engine, "t.cmd", Json::object()), (Ids{1, 2}));
}

TEST_F(ArgsTest, target_clips_sources) {
    using Ids = std::vector<std::uint64_t>;
    // Entries that cannot be ids are skipped without an error, but 9 stays although no such clip
    // exists: callers must still look the ids up.
    EXPECT_EQ(target_clips(engine, parse(R"({"clips": [5, -1, "x", 9]})")), (Ids{5, 9}));
    engine.session_mut().edit.selected_clips = {4};
    // An empty array is an explicit answer and beats the selected clip 4, whereas the unusable
    // `clip` of -3 below falls back on it.
    EXPECT_EQ(target_clips(engine, parse(R"({"clips": []})")), Ids{});
    EXPECT_EQ(target_clips(engine, parse(R"({"clip": 3})")), (Ids{3}));
    EXPECT_EQ(target_clips(engine, parse(R"({"clip": -3})")), (Ids{4}));

    model::Session& s = engine.session_mut();
    // Selected clips come before the time range, so they must be cleared for the selection on the
    // tracks to be used.
    s.edit.selected_clips.clear();
    s.edit.selected_tracks = {1, 2};
    s.edit.selection = {1000, 1000};
    // An empty selection at 1000 meets the clip that starts there, not the one ending there.
    EXPECT_EQ(target_clips(engine, Json::object()), (Ids{4, 5}));
    // Ranges are half-open: clip 3 covers 900 to 999, while clip 4 starts at the excluded end
    // 1000.
    engine.session_mut().edit.selection = {900, 1000};
    EXPECT_EQ(target_clips(engine, Json::object()), (Ids{3, 5}));
}

TEST_F(ArgsTest, availability_checks) {
    Engine empty(new_session("Empty", 48000));
    // A check returns the reason a command is unavailable, or nullopt when it can run.
    EXPECT_EQ(needs_tracks(empty), "the session has no tracks");
    EXPECT_EQ(needs_tracks(engine), std::nullopt);
    EXPECT_EQ(needs_selection(engine), "nothing is selected");
    EXPECT_EQ(needs_edit_selection(engine), "make an edit selection first");
    EXPECT_EQ(needs_clipboard(engine), "the clipboard is empty");
    EXPECT_EQ(can_undo(engine), "nothing to undo");
    EXPECT_EQ(can_redo(engine), "nothing to redo");

    engine.session_mut().edit.selected_clips = {3};
    EXPECT_EQ(needs_selection(engine), std::nullopt);
    EXPECT_EQ(needs_edit_selection(engine), std::nullopt);  // a clip, no time range
    model::Session& s = engine.session_mut();
    s.edit.selected_clips.clear();
    s.edit.selected_tracks = {1};
    // A selected track satisfies no edit selection by itself; it takes a clip or, as below, a
    // non-empty range.
    EXPECT_EQ(needs_edit_selection(engine), "make an edit selection first");
    engine.session_mut().edit.selection = {0, 10};
    EXPECT_EQ(needs_edit_selection(engine), std::nullopt);
    engine.clipboard.clips.emplace_back();  // one empty entry is enough
    EXPECT_EQ(needs_clipboard(engine), std::nullopt);
}

TEST(RulerTest, positions) {
    // The two functions number the rulers differently, so their results must not be mixed. Some
    // names, such as timecode2, exist only for ruler_index, and matching is case-sensitive, unlike
    // track names.
    EXPECT_EQ(ruler_index("markers"), 10u);
    EXPECT_EQ(ruler_arg_index("markers"), 7u);
    EXPECT_EQ(ruler_index("timecode2"), 3u);
    EXPECT_EQ(ruler_arg_index("timecode2"), std::nullopt);
    EXPECT_EQ(ruler_index("markers5"), 14u);
    EXPECT_EQ(ruler_index("Markers"), std::nullopt);
}

}  // namespace
}  // namespace wavelark::engine
