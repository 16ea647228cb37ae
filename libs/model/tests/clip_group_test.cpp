/*
 * Checks the JSON form of clip groups, clips and sequences in both directions. Exact texts pin
 * what the writers emit, and tables of malformed input pin the readers' messages with line and
 * column. Gen then draws random values that must survive a write and a read unchanged, and damaged
 * copies of such a text are compared with the tree parser's verdict. The last tests compare the
 * one-pass reader with the session reader and pin the equality helpers and the error texts. Random
 * data comes from fixed seeds, so a failing case comes back on the next run of the same build.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/model/clip_group.hpp"
#include "wavelark/model/read.hpp"

namespace wavelark::model {
using nlohmann::json;

namespace {

// Start 0, length 100 and audio source 7 at offset 0; the written texts below spell out these
// values.
Clip named_clip(std::uint64_t id, std::string name) {
    return Clip::make(id, std::move(name), 0, 100, AudioContent{7, 0});
}

// The audio table has an entry for 7, the source that named_clip uses, and the second lane is
// empty so that a lane without clips is written and read as well.
GroupFile small_group() {
    GroupFile g;
    g.format = std::string(clip_group_format);
    g.version = clip_group_version;
    g.sample_rate = 48000;
    g.length = 100;
    g.lanes = {{named_clip(12, "a")}, {}};
    g.audio = {{7, "a.wav"}};
    return g;
}

// Calling error() on an expected that holds a value is undefined, so a successful read yields
// "(read)" instead. That matches no expected message, and a text accepted by mistake shows up as a
// plain mismatch.
std::string error_of(const std::expected<GroupFile, std::string>& r) {
    return r ? std::string("(read)") : r.error();
}

std::string clip_error(std::string_view text) {
    auto r = read_clip(text);
    return r ? std::string("(read)") : r.error();
}

}  // namespace

// ---- writing ------------------------------------------------------------------

TEST(ClipGroupWrite, plain_clip_has_seventeen_keys_in_declaration_order) {
    // The clip has 20 fields, but fx, looped and qel_mono_sum are left out while they hold their
    // defaults, which leaves 17 keys. An unset color or group is still written, as null.
    Clip c = named_clip(3, "a");
    // 0.1f is not exactly 0.1; widened to double it would print as 0.10000000149011612. The
    // expected "0.1" shows that the writer uses the short form that still reads back as the same
    // float.
    c.gain_db = 0.1f;
    wavelark::base::JsonWriter w(wavelark::base::JsonStyle::Pretty);
    write_json(w, c);
    EXPECT_EQ(w.text(),
              "{\n"
              "  \"id\": 3,\n"
              "  \"name\": \"a\",\n"
              "  \"start\": 0,\n"
              "  \"length\": 100,\n"
              "  \"content\": {\n"
              "    \"Audio\": {\n"
              "      \"source\": 7,\n"
              "      \"offset\": 0\n"
              "    }\n"
              "  },\n"
              "  \"gain_db\": 0.1,\n"
              "  \"gain_env\": [],\n"
              "  \"fade_in\": {\n"
              "    \"len\": 0,\n"
              "    \"shape\": \"EqualPower\"\n"
              "  },\n"
              "  \"fade_out\": {\n"
              "    \"len\": 0,\n"
              "    \"shape\": \"EqualPower\"\n"
              "  },\n"
              "  \"muted\": false,\n"
              "  \"edit_locked\": false,\n"
              "  \"time_locked\": false,\n"
              "  \"rating\": 0,\n"
              "  \"sync_point\": 0,\n"
              "  \"color\": null,\n"
              "  \"stretch\": 1.0,\n"
              "  \"group\": null\n"
              "}");
    // value() throws when the read failed, so a refused text fails the test here too.
    EXPECT_EQ(read_clip(w.text()).value(), c);
}

TEST(ClipGroupWrite, optional_keys_appear_when_set) {
    Clip c = named_clip(3, "a");
    c.fx.push_back(Insert::make("eq"));
    c.looped = true;
    c.qel_mono_sum = true;
    wavelark::base::JsonWriter w(wavelark::base::JsonStyle::Compact);
    write_json(w, c);
    const std::string& t = w.text();
    // The searched piece runs from the group key to the closing brace, so it fixes both the order
    // of the three optional keys and that nothing follows them. The insert has no state or sample
    // set, and neither key is written.
    EXPECT_NE(t.find("\"group\":null,\"fx\":[{\"plugin\":\"eq\",\"params\":{},\"bypass\":false,\"active\":true,"
                     "\"preset\":\"<factory default>\"}],\"looped\":true,\"qel_mono_sum\":true}"),
              std::string::npos)
        << t;
}

TEST(ClipGroupWrite, sequence_and_controller_kinds) {
    Sequence s;
    s.notes.push_back(Note{60, 100, 0, 0, 0, 480});
    // A controller kind that carries a number is written as an object with one key, {"Cc":7}, and
    // one without a number as a plain string, "PitchBend". The reader has to tell the two apart by
    // their JSON type.
    s.ctrls.push_back(CtrlEvent{10, 0, CtrlKind::cc(7), 64});
    s.ctrls.push_back(CtrlEvent{20, 1, CtrlKind::pitch_bend(), -8192});
    wavelark::base::JsonWriter w(wavelark::base::JsonStyle::Compact);
    write_json(w, s);
    EXPECT_EQ(w.text(),
              "{\"notes\":[{\"pitch\":60,\"velocity\":100,\"release_velocity\":0,\"channel\":0,\"start\":0,"
              "\"length\":480}],\"ctrls\":[{\"tick\":10,\"channel\":0,\"kind\":{\"Cc\":7},\"value\":64},"
              "{\"tick\":20,\"channel\":1,\"kind\":\"PitchBend\",\"value\":-8192}]}");
    EXPECT_EQ(read_sequence(w.text()).value(), s);
}

TEST(ClipGroupWrite, settings_and_group_keys) {
    GroupFile g = small_group();
    // An empty settings map leaves its key out of the file altogether, unlike the unset fields
    // inside one ClipSettings, which are written as null.
    EXPECT_EQ(write_group_file(g).find("qel_clip_settings"), std::string::npos);

    wavelark::base::JsonWriter w(wavelark::base::JsonStyle::Compact);
    write_json(w, ClipSettings{});
    EXPECT_EQ(w.text(), "{\"effects\":[],\"bypass\":false,\"bpm\":null,\"pitch\":null}");

    // 10 is put in before 2, yet 2 must be written first: keys are ordered as numbers, not by
    // insertion and not as text, where "10" would precede "2".
    g.qel_clip_settings[10] = ClipSettings{{{"gain", 0.5}}, true, 120.0, std::nullopt};
    g.qel_clip_settings[2] = ClipSettings{};
    const std::string text = write_group_file(g);
    EXPECT_LT(text.find("\"2\": {"), text.find("\"10\": {"));
    EXPECT_EQ(read_group_file(text).value(), g);
    // Declaration order of the top-level keys.
    EXPECT_LT(text.find("\"format\""), text.find("\"version\""));
    EXPECT_LT(text.find("\"length\""), text.find("\"lanes\""));
    EXPECT_LT(text.find("\"audio\""), text.find("\"qel_clip_settings\""));
}

// ---- reading ------------------------------------------------------------------

TEST(ClipGroupRead, object_and_array_forms_read_alike) {
    const std::string obj =
        R"({"format":"x","version":7,"sample_rate":44100,"length":5,"lanes":[[]],"audio":{"3":"a.wav"}})";
    // In the array form the position stands for the field name, so the order of the fields is part
    // of the file format. Six values are given; the seventh, the clip settings, may be missing and
    // is then empty.
    const std::string arr = R"(["x",7,44100,5,[[]],{"3":"a.wav"}])";
    auto a = read_group_file(obj);
    auto b = read_group_file(arr);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*a, *b);
    // The reader takes format "x" and version 7 as they stand. A caller that accepts only certain
    // values has to compare them itself after the read.
    EXPECT_EQ(a->format, "x");
    EXPECT_EQ(a->version, 7u);
    EXPECT_TRUE(a->qel_clip_settings.empty());
    EXPECT_EQ(a->audio.at(3), "a.wav");
}

TEST(ClipGroupRead, settings_defaults_and_numbers) {
    auto g = read_group_file(
        R"({"format":"f","version":1,"sample_rate":1,"length":0,"lanes":[],"audio":{},)"
        R"("qel_clip_settings":{"12":{},"3":[],"4":{"bpm":120,"pitch":null,"effects":[["a",1]]},"12":{"bypass":true}}})");
    ASSERT_TRUE(g) << g.error();
    // Key "12" occurs twice in the text and the later entry counts. Repeated keys are an error
    // only for the fields of a struct, such as `format`, not for the entries of a map.
    EXPECT_EQ(g->qel_clip_settings.at(12), (ClipSettings{{}, true, std::nullopt, std::nullopt}));
    // An empty array is a ClipSettings with each field at its default, the same as an empty
    // object.
    EXPECT_EQ(g->qel_clip_settings.at(3), ClipSettings{});
    EXPECT_EQ(g->qel_clip_settings.at(4), (ClipSettings{{{"a", 1.0}}, false, 120.0, std::nullopt}));
}

TEST(ClipGroupRead, clip_forms) {
    // Content body as an array, fade shape as a single-key object, five
    // array elements with defaults for the rest.
    auto c = read_clip(R"([1,"c",0,10,{"Audio":[4,2]}])");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->content, ClipContent(AudioContent{4, 2}));
    EXPECT_EQ(c->stretch, 1.0);
    EXPECT_EQ(c->fade_in, Fade{});
    // The key "unknown" is skipped together with its nested value, so extra keys don't stop a
    // read. The shape {"Linear":null} means the same as the string "Linear".
    auto d = read_clip(R"({"id":1,"name":"c","start":0,"length":10,"content":{"Audio":{"source":4,"offset":2}},)"
                       R"("fade_in":{"len":5,"shape":{"Linear":null}},"unknown":[1,{"a":[]}],"color":null})");
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->fade_in, (Fade{5, FadeShape::Linear}));
    EXPECT_EQ(d->content, c->content);
    // A parameter beyond the 32-bit range is dropped, null too.
    auto i = read_insert(R"({"plugin":"eq","params":{"a":1e39,"b":null,"c":0.5}})");
    ASSERT_TRUE(i) << i.error();
    EXPECT_EQ(i->params, (std::map<std::string, float>{{"c", 0.5f}}));
    // A missing preset reads as the empty string, not as the "<factory default>" that Insert::make
    // fills in, whereas a missing active reads as true.
    EXPECT_EQ(i->preset, "");
    EXPECT_TRUE(i->active);
}

// One malformed text and the whole message expected for it, position included.
struct BadCase {
    const char* text;
    const char* message;
};

TEST(ClipGroupRead, malformed_group_files) {
    // Columns count from 1. A scalar of the wrong type or range is reported at its last character:
    // in {"version":-1} that is column 13. A wrong object or array is reported before its bracket
    // is consumed, so {"lanes":{}} gives column 9, the colon. Missing fields are noticed at the
    // closing brace, and the first one in declaration order is named; a duplicate is noticed as
    // soon as its key is read, before its value.
    const BadCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  5", "invalid type: integer `5`, expected struct GroupFile at line 1 column 3"},
        {"\"g\"", "invalid type: string \"g\", expected struct GroupFile at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {R"(["f",1,48000,0,[]])", "invalid length 5, expected struct GroupFile with 7 elements at line 1 column 18"},
        {R"(["f",1,48000,0,[],{},{},8])", "trailing characters at line 1 column 25"},
        {R"(["f",1,48000,0,[],{},{},])", "trailing comma at line 1 column 25"},
        {R"({"version":1,"sample_rate":1,"lanes":[]})", "missing field `format` at line 1 column 40"},
        {R"({"format":"f","version":1,"sample_rate":1,"lanes":[]})", "missing field `length` at line 1 column 53"},
        {R"({"version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
        {R"({"version":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 14"},
        {R"({"sample_rate":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 25"},
        {R"({"format":"a","format":"b"})", "duplicate field `format` at line 1 column 22"},
        {R"({"format":1})", "invalid type: integer `1`, expected a string at line 1 column 11"},
        // Control characters are shown escaped, those beyond ASCII (U+0085) too.
        {R"({"version":"a\t\u0001\u0085\u00e9"})",
         "invalid type: string \"a\\t\\u{1}\\u{85}\xC3\xA9\", expected u32 at line 1 column 34"},
        {R"({"lanes":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
        {R"({"lanes":[5]})", "invalid type: integer `5`, expected a sequence at line 1 column 11"},
        {R"({"audio":[]})", "invalid type: sequence, expected a map at line 1 column 9"},
        {R"({"audio":{"x12":"a"}})", "invalid value: expected key to be a number in quotes at line 1 column 11"},
        {R"({"audio":{" 12":"a"}})", "invalid value: expected key to be a number in quotes at line 1 column 12"},
        {R"({"audio":{"":"a"}})", "invalid value: expected key to be a number in quotes at line 1 column 11"},
        {R"({"audio":{"12 ":"a"}})", "expected `\"` at line 1 column 14"},
        {R"({"audio":{"-1":"a"}})", "invalid value: integer `-1`, expected u64 at line 1 column 13"},
        {R"({"audio":{"1":2}})", "invalid type: integer `2`, expected a string at line 1 column 15"},
        {R"({"qel_clip_settings":{"1":{"bypass":1}}})",
         "invalid type: integer `1`, expected a boolean at line 1 column 37"},
        {R"({"qel_clip_settings":{"1":5}})", "invalid type: integer `5`, expected struct ClipSettings at line 1 column 27"},
        {R"({"qel_clip_settings":{"1":{"effects":[["a"]]}}})",
         "invalid length 1, expected a tuple of size 2 at line 1 column 43"},
        {R"({"qel_clip_settings":{"1":{"effects":[["a",1,2]]}}})", "trailing characters at line 1 column 46"},
        {R"({"qel_clip_settings":{"1":{"effects":["a"]}}})",
         "invalid type: string \"a\", expected a tuple of size 2 at line 1 column 41"},
        {R"({"qel_clip_settings":{"1":[[],false,null,null,1]}})", "trailing characters at line 1 column 47"},
        {R"(["f",1,1,0,[],{}] x)", "trailing characters at line 1 column 19"},
        {"{\"format\":\"f\",\n\"format\":1}", "duplicate field `format` at line 2 column 8"},
        {R"({"format":"f",})", "trailing comma at line 1 column 15"},
        {R"({"format" "f"})", "expected `:` at line 1 column 11"},
        {R"({"format":"f")", "EOF while parsing an object at line 1 column 13"},
        {R"({"lanes":[[)", "EOF while parsing a list at line 1 column 11"},
        {R"({"x":[1,}])", "expected value at line 1 column 9"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(read_group_file(c.text)), c.message) << c.text;
}

TEST(ClipGroupRead, malformed_clips) {
    // Values are checked as they are read, so these short texts fail on the bad value although id,
    // name and others are missing too. An array that is too short names the full count of 20
    // elements, although five would be enough, since the fields after content have defaults.
    const BadCase cases[] = {
        {R"({"content":"Audio"})",
         "invalid type: unit variant, expected struct variant at line 1 column 19"},
        {R"({"content":{"Audio":{"source":1,"offset":2},"Video":{}}})", "expected value at line 1 column 43"},
        {R"({"content":{}})", "expected value at line 1 column 13"},
        {R"({"content":{"Sound":{}}})",
         "unknown variant `Sound`, expected one of `Audio`, `Midi`, `Video` at line 1 column 19"},
        {R"({"content":{"Audio":5}})",
         "invalid type: integer `5`, expected struct variant ClipContent::Audio at line 1 column 21"},
        {R"({"content":{"Midi":[]}})",
         "invalid length 0, expected struct variant ClipContent::Midi with 1 element at line 1 column 21"},
        {R"({"fade_in":{"len":0,"shape":1}})", "expected value at line 1 column 29"},
        {R"({"fade_in":{"len":0,"shape":{"Linear":0}}})",
         "invalid type: integer `0`, expected unit at line 1 column 39"},
        {R"({"fade_in":{"len":0,"shape":{"Linear":null,"SCurve":null}}})", "expected value at line 1 column 42"},
        {R"({"fade_in":{"len":0,"shape":"Square"}})",
         "unknown variant `Square`, expected one of `Linear`, `EqualPower`, `SCurve`, `Exponential`, `Logarithmic` "
         "at line 1 column 36"},
        {R"([1,"c",0,10])", "invalid length 4, expected struct Clip with 20 elements at line 1 column 12"},
        {R"([1,"c",0,10,{"Audio":[1,2]},0,[],{"len":0,"shape":"Linear"},{"len":0,"shape":"Linear"},)"
         R"(false,false,false,0,0,null,1,null,[],false,false,9])",
         "trailing characters at line 1 column 137"},
        {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
        {R"({"rating":256})", "invalid value: integer `256`, expected u8 at line 1 column 13"},
        {R"({"color":[1,2]})", "invalid length 2, expected an array of length 3 at line 1 column 14"},
        {R"({"gain_env":[[1]]})", "invalid length 1, expected a tuple of size 2 at line 1 column 16"},
        {R"({"gain_db":"x"})", "invalid type: string \"x\", expected f32 at line 1 column 14"},
        {R"({"fx":[null]})", "invalid type: null, expected struct Insert at line 1 column 11"},
        {R"({"fx":{}})", "invalid type: map, expected a sequence at line 1 column 6"},
        {R"({"fx":[{"plugin":"a","params":[]}]})", "invalid type: sequence, expected a map at line 1 column 30"},
        {R"({"fx":[{"params":{}}]})", "missing field `plugin` at line 1 column 20"},
        {R"({"id":1,"name":"c","start":0,"length":1})", "missing field `content` at line 1 column 40"},
    };
    for (const auto& c : cases) EXPECT_EQ(clip_error(c.text), c.message) << c.text;
}

TEST(ClipGroupRead, malformed_sequences) {
    // A sequence needs both of its keys and a note all six of its values; unlike a clip's later
    // fields, none has a default. A bare "Cc" is a known kind without its number, which gives a
    // different message from an unknown name.
    const BadCase cases[] = {
        {R"({"notes":[]})", "missing field `ctrls` at line 1 column 12"},
        {R"({"notes":[[60,100,0,0,0]],"ctrls":[]})",
         "invalid length 5, expected struct Note with 6 elements at line 1 column 24"},
        {R"({"notes":[[60,100,0,0,0,1,2]],"ctrls":[]})", "trailing characters at line 1 column 27"},
        {R"({"notes":[{"pitch":1,"pitch":2}],"ctrls":[]})", "duplicate field `pitch` at line 1 column 28"},
        {R"({"notes":[],"ctrls":[{"tick":0,"channel":0,"kind":"Cc","value":1}]})",
         "invalid type: unit variant, expected newtype variant at line 1 column 54"},
        {R"({"notes":[],"ctrls":[{"tick":0,"channel":0,"kind":"Modulation","value":1}]})",
         "unknown variant `Modulation`, expected one of `Cc`, `PitchBend`, `ChannelPressure`, `PolyPressure`, "
         "`Program` at line 1 column 62"},
    };
    for (const auto& c : cases) {
        auto r = read_sequence(c.text);
        EXPECT_EQ(r ? std::string("(read)") : r.error(), c.message) << c.text;
    }
    // Keys may come in a different order from the one the writer uses: ctrls before notes, and
    // kind before tick. The two events also mix the array and the object form within one list.
    auto ok = read_sequence(R"({"ctrls":[[5,1,{"PolyPressure":60},3],{"kind":{"Program":null},"value":2,"tick":1,"channel":0}],)"
                            R"("notes":[[60,100,0,0,0,480]]})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->ctrls[0].kind, CtrlKind::poly_pressure(60));
    EXPECT_EQ(ok->ctrls[1].kind, CtrlKind::program());
    EXPECT_EQ(ok->notes[0], (Note{60, 100, 0, 0, 0, 480}));
}

TEST(ClipGroupRead, nesting_limit) {
    // depth includes the outer object, hence depth - 1 brackets. They sit under the unknown key
    // "x", so it is the skipping of values that is measured here.
    auto nested = [](int depth) {
        return R"({"format":"f","x":)" + std::string(static_cast<std::size_t>(depth - 1), '[') +
               std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
    };
    // The group object is the first level.
    EXPECT_EQ(error_of(read_group_file(nested(127))), "missing field `version` at line 1 column 271");
    // The text before the brackets is 18 characters long, and column 145 is the 127th bracket,
    // which opens level 128. So 127 levels pass, and the text above fails only later, for its
    // missing version.
    EXPECT_EQ(error_of(read_group_file(nested(128))), "recursion limit exceeded at line 1 column 145");
    // Group, lanes, lane and clip take four levels before the skipped value.
    std::string lanes = R"({"lanes":[[{"x":)" + std::string(200, '[');
    // Sixteen characters and four levels come before the brackets, so the 124th bracket, at column
    // 140, opens level 128. Known and skipped values thus draw on one shared depth count. The
    // brackets are never closed, and the limit is still reported before the end of the text.
    EXPECT_EQ(error_of(read_group_file(lanes)), "recursion limit exceeded at line 1 column 140");
}

// ---- round trips ---------------------------------------------------------------

namespace {

// Draws random model values from one engine. Each call advances that engine, so an added or moved
// draw changes the values that come after it for the same seed.
struct Gen {
    std::mt19937_64 rng;
    explicit Gen(std::uint64_t seed) : rng(seed) {}

    // Gives 0 to n - 1. n must not be 0: n - 1 would wrap around and the whole 64-bit range would
    // be drawn.
    std::uint64_t u(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }
    std::int64_t i64() {
        // The two extreme values come up a quarter of the time each, since plain random bits would
        // hardly ever hit them.
        switch (u(4)) {
            case 0: return std::numeric_limits<std::int64_t>::min();
            case 1: return std::numeric_limits<std::int64_t>::max();
            default: return static_cast<std::int64_t>(rng());
        }
    }
    // Random bits reach tiny, huge and negative values that a uniform range would miss. Infinities
    // and NaN are drawn again, because they are written as null and could not compare equal after
    // a read. A third of the results are tenths from 0.0 to 9.9 instead, as short decimals take
    // another form in the text.
    float f32() {
        float f;
        do {
            const std::uint32_t bits = static_cast<std::uint32_t>(rng());
            std::memcpy(&f, &bits, sizeof f);
        } while (!std::isfinite(f));
        return u(3) == 0 ? static_cast<float>(u(100)) / 10.0f : f;
    }
    double f64() {
        double d;
        do {
            const std::uint64_t bits = rng();
            std::memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d));
        return d;
    }
    std::string text() {
        // The pieces cover quotes, backslashes, control characters and UTF-8 sequences of
        // different lengths, which is where escaping can go wrong. Up to five are joined, and none
        // gives the empty string.
        static const char* pieces[] = {"a", "é", "\"", "\\", "\n", "\t", "\x01", "/", "漢", "\x7f", " ", "𝄞"};
        std::string s;
        const auto n = u(6);
        for (std::uint64_t i = 0; i < n; ++i) s += pieces[u(std::size(pieces))];
        return s;
    }
    Insert insert() {
        Insert ins = Insert::make(text());
        // The right side of an assignment is evaluated first, so the value is drawn before its
        // key. Two equal keys leave a single parameter.
        for (std::uint64_t i = 0, n = u(3); i < n; ++i) ins.params[text()] = f32();
        ins.bypass = u(2);
        ins.active = u(2);
        ins.preset = text();
        // state and sample stay unset about half the time, so texts with and without these keys
        // both occur.
        if (u(2)) ins.state = text();
        if (u(2)) ins.sample = rng();
        return ins;
    }
    Sequence sequence() {
        Sequence s;
        // The byte fields take values up to 255, more than the 127 of a MIDI data byte, so the
        // reader has to hand them back unchanged rather than clamp or refuse them.
        for (std::uint64_t i = 0, n = u(4); i < n; ++i)
            s.notes.push_back(Note{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                   static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), i64(), i64()});
        for (std::uint64_t i = 0, n = u(4); i < n; ++i) {
            // The whole array is built for each event, so the engine moves on by the same two
            // draws here whichever kind is then picked.
            const CtrlKind kinds[] = {CtrlKind::cc(static_cast<std::uint8_t>(rng())), CtrlKind::pitch_bend(),
                                      CtrlKind::channel_pressure(),
                                      CtrlKind::poly_pressure(static_cast<std::uint8_t>(rng())), CtrlKind::program()};
            s.ctrls.push_back(CtrlEvent{i64(), static_cast<std::uint8_t>(rng()), kinds[u(5)],
                                        static_cast<std::int32_t>(rng())});
        }
        return s;
    }
    Clip clip() {
        ClipContent content = AudioContent{rng(), i64()};
        // Two separate draws decide the content, and the second can replace a MIDI choice with
        // video. That makes audio 4/9, MIDI 2/9 and video 3/9 of the clips.
        if (u(3) == 1) content = MidiContent{sequence()};
        if (u(3) == 2) content = VideoContent{rng(), i64()};
        Clip c = Clip::make(rng(), text(), i64(), i64(), content);
        // Assigned directly after make, so the clip carries a raw 64-bit length, negative ones
        // included, whatever make did with its argument.
        c.length = i64();
        c.gain_db = f32();
        for (std::uint64_t i = 0, n = u(3); i < n; ++i) c.gain_env.push_back(GainPoint{i64(), f32()});
        // The cast relies on the fade shapes being numbered 0 to 4 without gaps. A sixth shape
        // would need u(6) here to be tested at all.
        c.fade_in = Fade{i64(), static_cast<FadeShape>(u(5))};
        c.fade_out = Fade{i64(), static_cast<FadeShape>(u(5))};
        c.muted = u(2);
        c.edit_locked = u(2);
        c.time_locked = u(2);
        c.rating = static_cast<std::uint8_t>(rng());
        c.sync_point = i64();
        if (u(2)) c.color = Rgb{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                static_cast<std::uint8_t>(rng())};
        c.stretch = f64();
        if (u(2)) c.group = rng();
        for (std::uint64_t i = 0, n = u(3); i < n; ++i) c.fx.push_back(insert());
        c.looped = u(2);
        c.qel_mono_sum = u(2);
        return c;
    }
    // Lanes, audio entries and settings may each come out empty. The audio keys are drawn
    // independently of the clips' sources, so a group must read back even when a clip names a
    // source that the table does not list.
    GroupFile group() {
        GroupFile g;
        g.format = text();
        g.version = static_cast<std::uint32_t>(rng());
        g.sample_rate = static_cast<std::uint32_t>(rng());
        g.length = i64();
        for (std::uint64_t l = 0, n = u(4); l < n; ++l) {
            g.lanes.emplace_back();
            for (std::uint64_t i = 0, m = u(4); i < m; ++i) g.lanes.back().push_back(clip());
        }
        for (std::uint64_t i = 0, n = u(3); i < n; ++i) g.audio[rng()] = text();
        for (std::uint64_t i = 0, n = u(3); i < n; ++i) {
            ClipSettings s;
            // Effects are a list and not a map: a name that occurs twice has to be kept twice, and
            // in order.
            for (std::uint64_t k = 0, m = u(3); k < m; ++k) s.effects.emplace_back(text(), f64());
            s.bypass = u(2);
            if (u(2)) s.bpm = f64();
            if (u(2)) s.pitch = f64();
            g.qel_clip_settings[rng()] = s;
        }
        return g;
    }
};

}  // namespace

TEST(ClipGroupRoundTrip, random_groups_read_back_equal) {
    // One generator serves the 200 rounds, so a late group can only be reproduced by drawing the
    // ones before it. The failure output therefore carries the whole text.
    Gen gen(20261215);
    for (int i = 0; i < 200; ++i) {
        const GroupFile g = gen.group();
        const std::string text = write_group_file(g);
        auto back = read_group_file(text);
        ASSERT_TRUE(back) << back.error() << "\n" << text;
        ASSERT_EQ(*back, g) << text;
        // Written text is well-formed JSON for the tree parser too.
        ASSERT_TRUE(wavelark::base::parse_json(text).has_value());
    }
}

// Damaged files: the one-pass reader never accepts a text that is not JSON,
// and never reads past the end (the sanitizer build checks the latter).
TEST(ClipGroupRoundTrip, damaged_texts_never_read_as_valid) {
    Gen gen(99);
    const std::string text = write_group_file(gen.group());
    // Mostly characters with a meaning in JSON, plus a lone UTF-8 continuation byte and a raw
    // control character, neither of which may stand in a JSON string.
    const char bytes[] = {'{', '}', '[', ']', ',', ':', '"', '\\', '0', '-', 'e', '.', 'n', ' ', '\x80', '\x01'};
    std::mt19937 rng(5);
    for (int i = 0; i < 2000; ++i) {
        std::string t = text;
        for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
            const std::size_t at = rng() % t.size();
            // Overwrites a byte, removes one, or cuts the text off at that point. Up to three such
            // edits are made to one copy.
            switch (rng() % 3) {
                case 0: t[at] = bytes[rng() % std::size(bytes)]; break;
                case 1: t.erase(at, 1); break;
                default: t.resize(at); break;
            }
        }
        auto r = read_group_file(t);
        auto tree = wavelark::base::parse_json(t);
        // An edit can leave the text valid, for example by changing a digit, so a successful read
        // is allowed. It only has to be a text that the tree parser accepts as well.
        if (r) {
            EXPECT_TRUE(tree.has_value()) << t;
            continue;
        }
        EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
        // A failure of the text itself is the tree parser's own, at the same
        // place. Some texts also stand for failures of the one-pass rules,
        // which the tree parser has no reason to report: "expected value",
        // "trailing characters", the end of the text where a value should
        // be, a variant name or numeric key that is not a string ("expected
        // ident" for `n`, "expected `\"`").
        static const char* syntax[] = {"EOF while parsing a string", "EOF while parsing a list",
                                       "EOF while parsing an object", "expected `:`", "expected `,`",
                                       "invalid escape", "invalid number", "number out of range",
                                       "invalid unicode", "control character", "key must be", "lone leading",
                                       "unexpected end", "recursion"};
        // Messages are compared by their beginning, because the position at the end differs from
        // text to text.
        const bool is_syntax = std::ranges::any_of(syntax, [&](const char* p) { return r.error().starts_with(p); });
        // The one-pass reader stops at its first problem. Only when the tree parser failed as well
        // is there a message to compare with.
        if (is_syntax && !tree) {
            EXPECT_EQ(r.error(), tree.error().message()) << t;
        }
    }
}

// A float that is not finite is written null and reads back as not-a-number.
TEST(ClipGroupRoundTrip, non_finite_floats_read_back) {
    Clip c = named_clip(1, "n");
    // Infinity shares the null of NaN in the text, so it comes back as NaN: its sign and the fact
    // that it was infinite are lost.
    c.gain_db = std::numeric_limits<float>::infinity();
    c.stretch = std::numeric_limits<double>::quiet_NaN();
    wavelark::base::JsonWriter w(wavelark::base::JsonStyle::Compact);
    write_json(w, c);
    EXPECT_NE(w.text().find("\"gain_db\":null"), std::string::npos);
    auto back = read_clip(w.text());
    ASSERT_TRUE(back) << back.error();
    // NaN is unequal to itself, so comparing whole clips would fail here even after a correct
    // read; the two fields are tested one by one.
    EXPECT_TRUE(std::isnan(back->gain_db));
    EXPECT_TRUE(std::isnan(back->stretch));
}

// The one-pass reader and the session reader agree on what the writer writes:
// the clips are put into a session document and read both ways.
TEST(ClipGroupRoundTrip, tree_reader_agrees_on_valid_clips) {
    Gen gen(7);
    Session s;
    s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    // A written session with one track serves as the frame. Each round only replaces the clips of
    // its first playlist, so the rest of the document stays valid for the session reader.
    json tree = *wavelark::base::parse_json(*s.to_json_pretty());
    for (int i = 0; i < 50; ++i) {
        std::vector<Clip> lane;
        for (int k = 0; k < 3; ++k) lane.push_back(gen.clip());
        wavelark::base::JsonWriter w(wavelark::base::JsonStyle::Pretty);
        // The writer takes a list of lanes, so a single lane is wrapped in one. That is why
        // element 0 is taken from both the parsed tree and the one-pass result below.
        write_clip_lanes(w, {lane});
        auto one_pass = read_clip_lanes(w.text());
        ASSERT_TRUE(one_pass) << one_pass.error();
        auto parsed = wavelark::base::parse_json(w.text());
        ASSERT_TRUE(parsed);
        tree["tracks"][0]["playlists"][0]["clips"] = (*parsed)[0];
        auto session = session_from_value(tree);
        ASSERT_TRUE(session) << session.error();
        // This works as a check because Gen draws finite numbers only; a NaN in a clip would make
        // equal lanes compare unequal.
        EXPECT_TRUE(eq_slices(session->tracks[0].playlists[0].clips, one_pass->at(0)));
    }
}

TEST(ClipEquality, order_and_nan_matter) {
    std::vector<Clip> a = {named_clip(1, "a"), named_clip(2, "b")};
    std::vector<Clip> b = {a[1], a[0]};
    EXPECT_TRUE(eq_slices(a, a));
    EXPECT_FALSE(eq_slices(a, b));
    a[0].gain_db = std::numeric_limits<float>::quiet_NaN();
    // The list is compared with itself, so this also rules out a shortcut that treats the same
    // object as equal without looking at its clips.
    EXPECT_FALSE(eq_slices(a, a));
    std::vector<Clip> z = {named_clip(1, "a")};
    std::vector<Clip> nz = z;
    nz[0].gain_db = -0.0f;
    // Negative and positive zero compare equal, so the comparison goes by value and not by bits,
    // although the two may be written differently.
    EXPECT_TRUE(eq_slices(z, nz));

    std::vector<KeySignature> k1 = {{0, "C major"}, {10, "A minor"}};
    // Only the name in the second entry differs, so a comparison by position, by count or by the
    // first entry alone would miss it.
    std::vector<KeySignature> k2 = {{0, "C major"}, {10, "E minor"}};
    EXPECT_TRUE(key_signatures_equal(k1, k1));
    EXPECT_FALSE(key_signatures_equal(k1, k2));
}

TEST(ClipGroupErrors, texts_name_the_file_first) {
    EXPECT_EQ(group_file_io_error_text("/g/a.wlgrp", "Permission denied"), "/g/a.wlgrp: Permission denied");
    // The reason may contain ": " itself, so the file name is what comes before the first
    // separator, not before the last.
    EXPECT_EQ(group_file_error_text("a.wav", "malformed audio: WAV has no data chunk"),
              "a.wav: malformed audio: WAV has no data chunk");
    EXPECT_EQ(export_clips_io_error_text("/x/c.wav", "No space left on device"), "/x/c.wav: No space left on device");
}

}  // namespace wavelark::model
