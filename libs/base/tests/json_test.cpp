/*
 * Checks the JSON reader and writers with fixed tables and with random trees. The tables pin down
 * exact results: message, line and column for bad input, number kinds and digits for good input,
 * and the exact bytes written. RandomTree then builds nested values that go through write_json and
 * back through parse_json, which must give an equal tree and the same text again. The tests share
 * no state, so they can run in any order.
 */
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>

#include "wavelark/base/text.hpp"

namespace wavelark::base {
namespace {

struct BadText {
    std::string text;
    const char* msg;
    std::size_t line;
    std::size_t column;
};

TEST(JsonParse, SyntaxErrorsCarryMessageAndPosition) {
    const BadText cases[] = {
        {"", "EOF while parsing a value", 1, 0},
        {"   ", "EOF while parsing a value", 1, 3},
        {"]", "expected value", 1, 1},
        {"+1", "expected value", 1, 1},
        {"[", "EOF while parsing a list", 1, 1},
        {"[\n", "EOF while parsing a list", 2, 0},
        {"[1,", "EOF while parsing a value", 1, 3},
        {"[1,]", "trailing comma", 1, 4},
        {"[1 2]", "expected `,` or `]`", 1, 4},
        {"[,1]", "expected value", 1, 2},
        {"[1,,]", "expected value", 1, 4},
        {"{", "EOF while parsing an object", 1, 1},
        {"{\"a\"", "EOF while parsing an object", 1, 4},
        {"{\"a\":", "EOF while parsing a value", 1, 5},
        {"{\"a\" 1}", "expected `:`", 1, 6},
        {"{\"a\":1,}", "trailing comma", 1, 8},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
        {"{1:2}", "key must be a string", 1, 2},
        {"{,}", "key must be a string", 1, 2},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:`", 3, 7},
        {"nul", "EOF while parsing a value", 1, 3},
        {"nulx", "expected ident", 1, 4},
        {"trUe", "expected ident", 1, 3},
        {"1 2", "trailing characters", 1, 3},
        {"[1]x", "trailing characters", 1, 4},
        {"{}\n\n  }", "trailing characters", 3, 3},
        {"01", "invalid number", 1, 2},
        {"-", "EOF while parsing a value", 1, 1},
        {"-a", "invalid number", 1, 2},
        {"[-]", "invalid number", 1, 3},
        {"1.", "EOF while parsing a value", 1, 2},
        {"1.x", "invalid number", 1, 3},
        {"1e", "EOF while parsing a value", 1, 2},
        {"1e+", "EOF while parsing a value", 1, 3},
        {"1ex", "invalid number", 1, 3},
        {"1e400", "number out of range", 1, 5},
        {"[-1.8e308]", "number out of range", 1, 9},
        {"1e99999999999", "number out of range", 1, 12},
        {"\"abc", "EOF while parsing a string", 1, 4},
        {"\"a\\", "EOF while parsing a string", 1, 3},
        {"\"a\\x\"", "invalid escape", 1, 4},
        {"\"\\u12\"", "EOF while parsing a string", 1, 6},
        {"\"\\u12G4\"", "invalid escape", 1, 6},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape", 1, 7},
        {"\"\\uD800\"", "unexpected end of hex escape", 1, 8},
        {"\"\\uD800\\n\"", "unexpected end of hex escape", 1, 9},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
        {"[\"\xFF\"]", "invalid unicode code point", 1, 4},
        {"{\"\xC3\":1}", "invalid unicode code point", 1, 4},
    };
    for (const auto& c : cases) {
        // The result must be known to be an error before error() is read below, hence the ASSERT.
        // The extra parentheses around JsonSyntaxError keep the commas in its braces from
        // splitting the macro argument.
        auto r = parse_json(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error(), (JsonSyntaxError{c.msg, c.line, c.column})) << c.text << " -> " << r.error().message();
    }
    EXPECT_EQ(parse_json("[1,]").error().message(), "trailing comma at line 1 column 4");
}

TEST(JsonParse, NestingLimit) {
    // The deepest nesting that is still read. The literal column 128 below is that of bracket ok +
    // 1, so it fits a json_max_depth of 127 and has to change along with it.
    const std::size_t ok = json_max_depth;
    EXPECT_TRUE(parse_json(std::string(ok, '[') + std::string(ok, ']')).has_value());
    auto deep = parse_json(std::string(ok + 1, '[') + std::string(ok + 1, ']'));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), (JsonSyntaxError{"recursion limit exceeded", 1, 128}));

    // Each level adds five bytes, so the brace one level too deep stands at column ok * 5 + 1. The
    // objects are left unclosed because the limit is hit before the end of the text matters.
    std::string objects;
    for (std::size_t i = 0; i < ok + 1; ++i) objects += "{\"a\":";
    auto deep_objects = parse_json(objects);
    ASSERT_FALSE(deep_objects.has_value());
    EXPECT_EQ(deep_objects.error(), (JsonSyntaxError{"recursion limit exceeded", 1, ok * 5 + 1}));
}

TEST(JsonParse, NumberForms) {
    // Whole numbers stay integers as long as they fit 64 bits: up to 2^64 - 1 unsigned and down to
    // -2^63 signed. One step beyond either end gives a double instead of an error. "-0" becomes a
    // double too, as an integer has no negative zero. Exponents too small for a double give zero
    // and keep the sign, whereas too large ones are errors, as in the table of syntax errors.
    auto v = parse_json(
        "[0, 18446744073709551615, -1, -9223372036854775808, -9223372036854775809, "
        "18446744073709551616, -0, 1.0, 1e3, 2.5E-3, 0.1, 1e-400, -1e-99999999999]");
    ASSERT_TRUE(v.has_value()) << v.error().message();
    const Json& a = *v;
    EXPECT_TRUE(a[0].is_number_unsigned());
    EXPECT_EQ(a[1].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    // is_number_integer() is also true for unsigned values, so the second half is what shows that
    // the value is stored as signed.
    EXPECT_TRUE(a[2].is_number_integer() && !a[2].is_number_unsigned());
    EXPECT_EQ(a[2].get<std::int64_t>(), -1);
    EXPECT_EQ(a[3].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(a[4].is_number_float());
    EXPECT_EQ(a[4].get<double>(), -9223372036854775809.0);
    EXPECT_TRUE(a[5].is_number_float());
    EXPECT_EQ(a[5].get<double>(), 18446744073709551616.0);
    EXPECT_TRUE(a[6].is_number_float());
    EXPECT_TRUE(std::signbit(a[6].get<double>()));
    EXPECT_TRUE(a[7].is_number_float());
    EXPECT_EQ(a[8].get<double>(), 1000.0);
    EXPECT_EQ(a[9].get<double>(), 0.0025);
    EXPECT_EQ(a[10].get<double>(), 0.1);
    EXPECT_EQ(a[11].get<double>(), 0.0);
    EXPECT_TRUE(std::signbit(a[12].get<double>()));
}

TEST(JsonParse, StringsEscapesAndDuplicateKeys) {
    auto v = parse_json(R"({"s":"a\"\\\/\b\f\n\r\t\u00e9\uD83C\uDFB5\u0000","k":1,"k":2})");
    ASSERT_TRUE(v.has_value()) << v.error().message();
    // The length is given because the text holds a zero byte, which would end a plain C string. It
    // adds up to 16: nine single bytes, two for U+00E9, four for the surrogate pair joined into
    // one character, and the zero.
    EXPECT_EQ((*v)["s"].get<std::string>(), std::string("a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x8E\xB5\0", 16));
    EXPECT_EQ((*v)["k"].get<int>(), 2);
    EXPECT_EQ(v->size(), 2u);
    // Raw UTF-8 and surrounding white space are fine.
    EXPECT_EQ(parse_json(" \t\r\n\"\xE2\x82\xAC\" \n").value().get<std::string>(), "\xE2\x82\xAC");
}

TEST(JsonParse, RepeatedKeysReportedWithTheirPlace) {
    const std::string text = "[{\"a\":1,\"a/~\":{\"k\":1,\"k\":2},\n \"a\":3, \"a/~\":{}}, {\"x\":[{\"y\":0,\"y\":1}]}]";
    std::vector<JsonRepeatedKey> repeats;
    auto v = parse_json(text, JsonParseOptions{&repeats});
    ASSERT_TRUE(v.has_value()) << v.error().message();
    // The tree is the one the plain reader builds: the last value wins.
    EXPECT_EQ(*v, parse_json(text).value());
    EXPECT_EQ((*v)[0]["a"], 3);
    // The path is a JSON Pointer to the object that holds the key, not to the key itself. In it
    // "/" is written as ~1 and "~" as ~0, so the key a/~ appears as a~1~0. Entries come in text
    // order.
    const std::vector<JsonRepeatedKey> expected = {
        {"/0/a~1~0", "k", 1, 22},
        {"/0", "a", 2, 2},
        {"/0", "a/~", 2, 9},
        {"/1/x/0", "y", 2, 33},
    };
    EXPECT_EQ(repeats, expected);
    // Without repeats nothing is reported.
    repeats.clear();
    // The same name at two depths is no repeat; keys are compared within one object.
    ASSERT_TRUE(parse_json(R"({"a":{"a":1}})", JsonParseOptions{&repeats}));
    EXPECT_TRUE(repeats.empty());
}

TEST(JsonFormat, FloatTexts) {
    // Plain digits are used from 0.00001 up to below 1e16, and exponent form outside that range:
    // 1e15 has its zeros written out, while 1e16 and 1e-6 do not. Whole values keep ".0" so that
    // they read back as floats and not as integers.
    const std::pair<double, const char*> f64_cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {2.0, "2.0"},
        {0.1, "0.1"},
        {48000.0, "48000.0"},
        {12.5, "12.5"},
        {-3.25, "-3.25"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1e21, "1e21"},
        {1.5e300, "1.5e300"},
        {0.5, "0.5"},
        {0.001234, "0.001234"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {123456789012345680.0, "1.2345678901234568e17"},
    };
    for (const auto& [v, text] : f64_cases) EXPECT_EQ(format_f64(v), text) << text;

    // Floats get the shortest digits that identify the float, so 0.1f is "0.1" here but has
    // seventeen digits once widened to double. The switch to exponent form also lies elsewhere:
    // 1e13f and 1e-7f have it, 1e12f and 1e-6f do not.
    const std::pair<float, const char*> f32_cases[] = {
        {0.1f, "0.1"},
        {-0.0f, "-0.0"},
        {2.0f, "2.0"},
        {16777216.0f, "16777216.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},
        {3.4028235e38f, "3.4028235e38"},
        {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},
        {1.4e-45f, "1e-45"},
    };
    for (const auto& [v, text] : f32_cases) EXPECT_EQ(format_f32(v), text) << text;

    // JSON has no text for infinity or NaN, so both come out as null.
    EXPECT_EQ(format_f64(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(format_f32(std::numeric_limits<float>::quiet_NaN()), "null");
}

TEST(JsonWrite, StringEscapes) {
    std::string out;
    append_json_string(out, std::string("q\"b\\n\nt\tb\bf\fr\r\x01\x1f/\xC3\xA9\x7f\0", 21));
    EXPECT_EQ(out, "\"q\\\"b\\\\n\\nt\\tb\\bf\\fr\\r\\u0001\\u001f/\xC3\xA9\x7f\\u0000\"");
    // Bytes that are no UTF-8 are written so that the text reads back.
    out.clear();
    // The literal is split because b is a hexadecimal digit and would otherwise be taken into the
    // \xFF escape. The bad byte is replaced by U+FFFD, which is EF BF BD in UTF-8.
    append_json_string(out, "a\xFF" "b");
    EXPECT_EQ(out, "\"a\xEF\xBF\xBD" "b\"");
    EXPECT_TRUE(parse_json(out).has_value());
}

TEST(JsonWrite, CompactAndPrettyForms) {
    Json v = Json::object();
    v["recording"] = false;
    v["playing"] = true;
    v["position"] = 1;
    v["position"] = -5;
    v["list"] = Json::array({1u, 2.0, Json::object(), Json::array(), nullptr, "s"});
    v["nan"] = std::numeric_limits<double>::quiet_NaN();
    // A Json object keeps its keys sorted, so "list" comes first although it was set after the
    // others. The second assignment to "position" replaced the first.
    EXPECT_EQ(write_json(v, JsonStyle::Compact),
              R"({"list":[1,2.0,{},[],null,"s"],"nan":null,"playing":true,"position":-5,"recording":false})");
    EXPECT_EQ(write_json(v, JsonStyle::Pretty),
              "{\n"
              "  \"list\": [\n"
              "    1,\n"
              "    2.0,\n"
              "    {},\n"
              "    [],\n"
              "    null,\n"
              "    \"s\"\n"
              "  ],\n"
              "  \"nan\": null,\n"
              "  \"playing\": true,\n"
              "  \"position\": -5,\n"
              "  \"recording\": false\n"
              "}");
    EXPECT_EQ(write_json(Json::object(), JsonStyle::Pretty), "{}");
    EXPECT_EQ(write_json(Json::array(), JsonStyle::Pretty), "[]");
    // Json stores a double, so the float is widened before writing and shows the digits of the
    // widened value. JsonWriter::f32 in the next test writes 0.1 for the same float.
    EXPECT_EQ(write_json(Json(0.1f), JsonStyle::Compact), "0.10000000149011612");
}

TEST(JsonWrite, StreamingWriterKeepsDeclarationOrder) {
    // Inside an object each key() is followed by one value or one begin/end pair. Keys come out in
    // the order of the calls, because no tree is built that could sort them.
    JsonWriter w(JsonStyle::Pretty);
    w.begin_object();
    w.key("format").str("wavelark.clipgroup");
    w.key("gain").f32(0.1f);
    w.key("wide").f64(0.1);
    w.key("bad").f32(std::numeric_limits<float>::infinity());
    w.key("lanes").begin_array();
    w.begin_array().end_array();
    w.begin_array().i64(-3).u64(7).end_array();
    w.end_array();
    w.key("empty").begin_object().end_object();
    // A finished tree can be put in place of a value. It follows the current indent, but its own
    // keys are sorted, so "a" precedes "b" here.
    w.key("tree").value(Json{{"b", 1}, {"a", Json::array({true})}});
    w.key("none").null();
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\n"
              "  \"format\": \"wavelark.clipgroup\",\n"
              "  \"gain\": 0.1,\n"
              "  \"wide\": 0.1,\n"
              "  \"bad\": null,\n"
              "  \"lanes\": [\n"
              "    [],\n"
              "    [\n"
              "      -3,\n"
              "      7\n"
              "    ]\n"
              "  ],\n"
              "  \"empty\": {},\n"
              "  \"tree\": {\n"
              "    \"a\": [\n"
              "      true\n"
              "    ],\n"
              "    \"b\": 1\n"
              "  },\n"
              "  \"none\": null\n"
              "}");

    JsonWriter c(JsonStyle::Compact);
    c.begin_array().boolean(false).begin_object().key("k").f64(1e21).end_object().end_array();
    EXPECT_EQ(c.take(), R"([false,{"k":1e21}])");
}

// Random trees survive write -> parse unchanged, in both forms.
class RandomTree {
public:
    explicit RandomTree(std::uint32_t seed) : rng_(seed) {}

    // Containers come from kinds 7 and 8, which are no longer drawn once depth is above 4. That
    // ends the recursion and keeps the trees far below the nesting limit of the reader.
    Json make(int depth) {
        const int kind = pick(0, depth > 4 ? 6 : 8);
        switch (kind) {
        case 0: return nullptr;
        case 1: return pick(0, 1) == 1;
        // The cast comes before the shift so that the upper draw is not lost where the generator's
        // type has 32 bits.
        case 2: return static_cast<std::uint64_t>(rng_()) << 32 | rng_();
        // Gives -1 down to -2^31 and never zero or more, as a non-negative whole number would be
        // read back as the unsigned kind.
        case 3: return -static_cast<std::int64_t>(rng_() >> 1) - 1;
        case 4: return random_double();
        case 5:
        case 6: return random_text();
        case 7: {
            Json a = Json::array();
            for (int i = pick(0, 5); i > 0; --i) a.push_back(make(depth + 1));
            return a;
        }
        default: {
            Json o = Json::object();
            // A text drawn twice overwrites its earlier member, so the object has no repeated keys
            // and may end up smaller than the number drawn.
            for (int i = pick(0, 5); i > 0; --i) o[random_text()] = make(depth + 1);
            return o;
        }
        }
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // Results must be finite: an infinity would be written as null and the tree read back would
    // differ.
    double random_double() {
        switch (pick(0, 3)) {
        case 0: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
        case 1: return static_cast<double>(std::uniform_real_distribution<float>(-1, 1)(rng_));
        // Reaches over nearly the whole range of exponents, with subnormal values at the low end
        // and at most 2^1023 at the high end.
        case 2: return std::ldexp(std::uniform_real_distribution<double>(0.5, 1)(rng_), pick(-1074, 1023));
        default: return static_cast<double>(pick(-1000, 1000));
        }
    }

    std::string random_text() {
        std::string s;
        for (int i = pick(0, 8); i > 0; --i) {
            // The ranges leave out 0xD800 to 0xDFFF. Those are surrogates, which have no valid
            // UTF-8 form, so the writer could not keep them unchanged.
            char32_t c;
            switch (pick(0, 3)) {
            case 0: c = static_cast<char32_t>(pick(0, 0x7F)); break;
            case 1: c = static_cast<char32_t>(pick(0x80, 0xD7FF)); break;
            case 2: c = static_cast<char32_t>(pick(0xE000, 0x10FFFF)); break;
            // Six characters that need care when written or read, hence indexes 0 to 5.
            default: c = U"\"\\/\n\t\x1f"[pick(0, 5)]; break;
            }
            utf8_append(s, c);
        }
        return s;
    }

    std::mt19937 rng_;
};

TEST(JsonRoundTrip, RandomTreesReadBackEqual) {
    RandomTree gen(20261215);
    for (int i = 0; i < 300; ++i) {
        const Json tree = gen.make(0);
        for (JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
            const std::string text = write_json(tree, style);
            // Checks the value first and the text second, since equality of numbers alone does not
            // tell 1 from 1.0.
            auto back = parse_json(text);
            ASSERT_TRUE(back.has_value()) << back.error().message() << "\n" << text;
            EXPECT_EQ(*back, tree) << text;
            // Same text again: floats keep every bit, number kinds stay apart.
            EXPECT_EQ(write_json(*back, style), text);
        }
    }
}

TEST(JsonRoundTrip, AgreesWithNlohmannOnAValidDocument) {
    const std::string text =
        R"({"a":[1,-2,3.5,"x\u00e9",{"b":null,"c":[true,false]}],"d":{},"e":"\ud83c\udfb5","f":1e-7})";
    auto ours = parse_json(text);
    ASSERT_TRUE(ours.has_value());
    // Json::parse is the library's own reader and so gives a second opinion that does not depend
    // on parse_json.
    EXPECT_EQ(*ours, Json::parse(text));
}

TEST(JsonWrite, FiniteOrNullHasNoNonFiniteNumber) {
    EXPECT_EQ(finite_or_null(0.25), Json(0.25));
    EXPECT_EQ(finite_or_null(-0.0), Json(-0.0));
    EXPECT_TRUE(finite_or_null(std::numeric_limits<double>::quiet_NaN()).is_null());
    EXPECT_TRUE(finite_or_null(-std::numeric_limits<double>::infinity()).is_null());
    // A float widens as it does into any tree (0.1f is 0.10000000149011612).
    EXPECT_EQ(write_json(finite_or_null(0.1f), JsonStyle::Compact), "0.10000000149011612");
    EXPECT_TRUE(finite_or_null(1.0).is_number_float());
}

}  // namespace
}  // namespace wavelark::base
