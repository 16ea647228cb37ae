/*
 * Reads short JSON texts into a two-field record and compares either success or the exact error
 * text, once with unknown fields allowed and once with them refused. describe_pair lists the
 * fields, PairReader supplies that list and a read overload for each field type, and read_pair
 * runs one text through both.
 */
#include "wavelark/base/json_record.hpp"

#include <gtest/gtest.h>

namespace wavelark::base::record {
namespace {

struct Pair {
    std::string name;
    std::uint32_t count = 0;
};

template <class V>
void describe_pair(V& v) {
    v.record("Pair");
    v.field("name", &Pair::name);
    v.field("count", &Pair::count);
}

struct PairReader : Lexer {
    using Lexer::Lexer;
    template <class R, class V>
    static void walk(V& v) { describe_pair(v); }
    // The two overloads match the two field types of Pair; a field of another type needs its own.
    bool read(std::string& out) { return read_string(*this, out); }
    bool read(std::uint32_t& out) { return read_integer(*this, out); }
};

std::expected<Pair, std::string> read_pair(std::string_view text, bool closed) {
    PairReader rd(text);
    Pair p;
    const RecordForm form{"struct Pair", "struct Pair with 2 elements", closed};
    auto done = read_whole(rd, [&](PairReader& r) { return read_record(r, p, form); });
    if (!done) return std::unexpected(done.error());
    return p;
}

TEST(JsonRecord, OpenAndClosedRecords) {
    struct Case {
        const char* text;
        const char* open;    // "" when read
        const char* closed;  // "" when read
    };
    // Columns count from 1: in the second text the key "extra" spans columns 27 to 33 and the
    // error stands at its closing quote, while the missing field is reported at the closing brace,
    // column 13.
    const Case cases[] = {
        {R"({"count": 2, "name": "a"} )", "", ""},
        {R"({"name": "a", "count": 2, "extra": [1]})", "",
         "unknown field `extra`, expected `name` or `count` at line 1 column 33"},
        {R"(["a", 2])", "", "invalid type: sequence, expected struct Pair at line 1 column 0"},
        {R"({"name": "a", "name": "b", "count": 2})", "duplicate field `name` at line 1 column 20",
         "duplicate field `name` at line 1 column 20"},
        {R"({"name": "a"})", "missing field `count` at line 1 column 13", "missing field `count` at line 1 column 13"},
        {R"({"name": "a", "count": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 25",
         "invalid value: integer `-1`, expected u32 at line 1 column 25"},
        {R"({"name": "a", "count": 1} x)", "trailing characters at line 1 column 27",
         "trailing characters at line 1 column 27"},
    };
    for (const auto& c : cases) {
        for (bool closed : {false, true}) {
            const std::string want = closed ? c.closed : c.open;
            auto got = read_pair(c.text, closed);
            // Google Test evaluates the streamed text only when a check fails, so got.error() is
            // not called on a record that was read.
            if (want.empty())
                EXPECT_TRUE(got) << c.text << ": " << got.error();
            else
                EXPECT_EQ(got ? std::string("read") : got.error(), want) << c.text;
        }
    }
}

}  // namespace
}  // namespace wavelark::base::record
