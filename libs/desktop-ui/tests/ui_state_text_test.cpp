/*
 * Checks UiState as the text of a saved file: the exact pretty layout, how awkward values are
 * written, which documents are read or refused, and what happens when the file is damaged. Most
 * tests write a state with file_text(), parse it with json_of() and hand the value to
 * from_value(), expecting an equal state. Two value forms meet here: the file text in member
 * order, and the snapshot from to_json_value(), which is stored inside configurations with its
 * keys in byte order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"
#include "wavelark_paths.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::json_of;

std::string file_text(const UiState& s) {
    base::JsonWriter w(base::JsonStyle::Pretty);
    s.serialize(w);
    return w.take();
}

// Binary mode keeps line ends untranslated, so the comparison is byte for byte. A file that cannot
// be opened gives an empty string, which then fails the comparison in the calling test.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(UiStateText, DefaultFileIsTheGoldenText) {
    const std::string text = file_text(UiState{});
    // Changing a default, a member's place or the layout means changing default_ui.json with it.
    // The pieces below narrow down what went wrong.
    EXPECT_EQ(text, read_file(std::string(WAVELARK_TEST_DATA) + "/default_ui.json"));
    // rfind() with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(text.rfind("{\n  \"docking\": {\n", 0), 0u);
    // The file ends with the closing brace, with no line break behind it.
    EXPECT_TRUE(text.ends_with("\n  \"language\": \"\"\n}"));
    for (const char* piece : {
             "\n  \"window_size\": [\n    1600.0,\n    1000.0\n  ],\n",
             "\n  \"ui_scale\": 1.0,\n",
             "\n  \"layout_version\": 2,\n",
             "\n  \"theme\": \"dark\",\n",
             "\n  \"waveform_time_format\": \"MinSecs\",\n",
             "\n  \"darurovido\": null,\n",
             "\n  \"waveform_return_to_start\": null,\n",
             "\n  \"plugin_windows\": [],\n",
             "\n  \"configurations\": [],\n",
             "\n  \"qel_status_hidden\": [],\n",
             "\n  \"qel_lanes\": [],\n",
         })
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    // Every key once, in member order.
    std::size_t at = 0;
    const Json parsed = json_of(text);
    // Each search starts where the previous key was found, so a key out of member order is missed
    // and fails. The second search, from found + 1, catches a repeated key. The line break with
    // exactly two spaces limits both to top-level keys, because nested ones are indented further.
    for (std::size_t i = 0; i < ui_state_field_count; ++i) {
        std::string key;
        for (const auto& [k, v] : parsed.items())
            if (ui_state_field_from_name(k) == i) key = k;
        const std::size_t found = text.find("\n  \"" + key + "\": ", at);
        ASSERT_NE(found, std::string::npos) << key;
        EXPECT_EQ(text.find("\n  \"" + key + "\": ", found + 1), std::string::npos) << key;
        at = found;
    }
}

TEST(UiStateText, ValuesAsTheFileWritesThem) {
    UiState s;
    // 18446744073709551615 would lose digits if it passed through a double. The first number 7
    // appears twice to show that the list keeps both pairs and their order.
    s.plugin_windows = {{7, std::numeric_limits<std::uint64_t>::max()}, {7, 2}};
    s.status = "a\"b\\c\td\x1b";
    s.language = "\u0E44\u0E17\u0E22";
    s.ui_scale = 1.1f;
    // The copy is taken before configurations is filled, so the snapshot holds an empty list and
    // does not contain itself.
    UiState snapshot_of = s;
    s.configurations = {{"\u0E0A\u0E38\u0E14", snapshot_of.to_json_value()}};
    const std::string text = file_text(s);
    EXPECT_NE(text.find("\n  \"plugin_windows\": [\n    [\n      7,\n      18446744073709551615\n    ],\n"
                        "    [\n      7,\n      2\n    ]\n  ],\n"),
              std::string::npos);
    EXPECT_NE(text.find(R"("status": "a\"b\\c\td\u001b",)"), std::string::npos);
    EXPECT_NE(text.find("\"language\": \"\u0E44\u0E17\u0E22\"\n}"), std::string::npos);
    // The same 1.1f is written in two ways. The file writer gives the short float form 1.1, while
    // the snapshot carries the float widened to a double, which prints as 1.100000023841858. Both
    // read back to the same float.
    EXPECT_NE(text.find("\n  \"ui_scale\": 1.1,\n"), std::string::npos);
    EXPECT_NE(text.find("\n        \"ui_scale\": 1.100000023841858,\n"), std::string::npos);
    // The snapshot's keys in byte order, beginning with its empty list.
    const std::size_t snap = text.find("\n      {\n        \"configurations\": [],\n        \"darurovido\": null,\n");
    ASSERT_NE(snap, std::string::npos);
    EXPECT_NE(text.find("\n          ]\n        ],\n        \"qel_header_mode\": \"io\",", snap), std::string::npos);
    // In byte order workspace_dir closes the snapshot, whereas the file itself closes with
    // language. The brackets that follow end the snapshot, its name and state pair, and the list.
    EXPECT_NE(text.find("\n        \"window_size\": [\n          1600.0,\n          1000.0\n        ],\n"
                        "        \"workspace_dir\": \"\"\n      }\n    ]\n  ],\n"),
              std::string::npos);

    // Writing again gives the same text, so serialize() leaves nothing behind in the state that
    // would alter a second save.
    EXPECT_EQ(file_text(s), text);
    auto back = UiState::from_value(json_of(text));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
    EXPECT_FALSE(back->razor);
}

TEST(UiStateText, ValuesWithoutAFormAreWrittenAsTheirDefaults) {
    UiState s;
    s.ui_scale = std::numeric_limits<float>::quiet_NaN();
    // JSON has no form for NaN or infinity. The fallback works per number: the infinite width
    // becomes the default 1600.0 while the valid height 700.0 is kept.
    s.window_size = {std::numeric_limits<float>::infinity(), 700.0f};
    const std::string text = file_text(s);
    EXPECT_NE(text.find("\"window_size\": [\n    1600.0,\n    700.0\n  ],"), std::string::npos);
    EXPECT_NE(text.find("\"ui_scale\": 1.0,"), std::string::npos);
    auto back = UiState::from_value(json_of(text));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->ui_scale, 1.0f);
    EXPECT_EQ(back->window_size, (WindowSize{1600.0f, 700.0f}));
    // A snapshot taken from such a state restores as well.
    auto from_snapshot = UiState::from_value(s.to_json_value());
    // The snapshot path must apply the same fallback as the file writer, because ui_scale and
    // window_size refuse anything but numbers, null included.
    ASSERT_TRUE(from_snapshot) << from_snapshot.error();
    EXPECT_EQ(from_snapshot->window_size, back->window_size);
}

TEST(UiStateText, ReaderCases) {
    struct Case {
        const char* doc;
        const char* error;  // null: accepted
    };
    // Limits appear in pairs: 4294967295 is the largest u32 and passes, -1 does not. A float
    // member takes the integer 2 but not the string "2". Unknown keys such as "Theme" or " theme"
    // are skipped, since names must match exactly. With two bad members, darurovido sorts before
    // docking, so the message names integer 2 and not 1.
    const Case cases[] = {
        {R"({"theme": "Dark"})", "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
        {R"({"theme": {"dark": null}})", nullptr},
        {R"({"theme": {"dark": 1}})", "invalid type: integer `1`, expected unit"},
        {R"({"theme": {"light": true}})", "invalid type: boolean `true`, expected unit"},
        {R"({"theme": {}})", "invalid value: map, expected map with a single key"},
        {R"({"theme": {"dark": null, "light": null}})", "invalid value: map, expected map with a single key"},
        {R"({"window": 0})", "invalid type: integer `0`, expected string or map"},
        {R"({"window": "mix"})", "unknown variant `mix`, expected `Edit` or `Mix`"},
        {R"({"waveform_time_format": {"MinSecs": null}})", nullptr},
        {R"({"waveform_time_format": "Minsecs"})",
         "unknown variant `Minsecs`, expected one of `BarsBeats`, `MinSecs`, `Timecode`, `FeetFrames`, `Samples`"},
        {R"({"layout_version": 4294967295})", nullptr},
        {R"({"layout_version": -1})", "invalid value: integer `-1`, expected u32"},
        {R"({"ui_scale": 2})", nullptr},
        {R"({"ui_scale": "2"})", "invalid type: string \"2\", expected f32"},
        {R"({"ui_scale": null})", "invalid type: unit value, expected f32"},
        {R"({"window_size": [1600, 1000, 1]})", "invalid length 3, expected fewer elements in array"},
        {R"({"window_size": [1600.5, 1000]})", nullptr},
        {R"({"window_size": 5})", "invalid type: integer `5`, expected an array of length 2"},
        {R"({"plugin_windows": [[7, 18446744073709551615]]})", nullptr},
        {R"({"plugin_windows": [[3, -1]]})", "invalid value: integer `-1`, expected usize"},
        {R"({"plugin_windows": [[3, 1.5]]})", "invalid type: floating point `1.5`, expected usize"},
        {R"({"plugin_windows": [{"a": 1}]})", "invalid type: map, expected a tuple of size 2"},
        {R"({"qel_lanes": [["pan", 3]]})", "invalid type: string \"pan\", expected u64"},
        {R"({"qel_lanes": [[3, "pan"]]})", nullptr},
        {R"({"configurations": [[1, {}]]})", "invalid type: integer `1`, expected a string"},
        {R"({"show_about": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"darurovido": null, "waveform_return_to_start": false})", nullptr},
        {R"({"Theme": 5, " theme": 1, "colour": [1]})", nullptr},
        // The key that sorts first is reported.
        {R"({"ui_scale": "x", "language": 3})", "invalid type: integer `3`, expected a string"},
        {R"({"docking": 1, "darurovido": 2})", "invalid type: integer `2`, expected a string"},
        {R"({"docking": null})", "invalid type: unit value, expected struct Workspace"},
        {"null", "invalid type: unit value, expected struct UiState"},
        {"7", "invalid type: integer `7`, expected struct UiState"},
        {"[]", nullptr},
        {"[null]", "invalid type: unit value, expected struct Workspace"},
    };
    for (const Case& c : cases) {
        auto r = UiState::from_value(json_of(c.doc));
        // An accepted case has no error to compare, and error() may be read only from a refused
        // result, hence the early continue.
        if (!c.error) {
            EXPECT_TRUE(r.has_value()) << c.doc << ": " << r.error();
            continue;
        }
        ASSERT_FALSE(r.has_value()) << c.doc;
        EXPECT_EQ(r.error(), c.error) << c.doc;
    }
    // A stored snapshot is kept as it was given.
    const Json snapshot = json_of(R"({"a": [1, {"b": null}], "show_about": "not read"})");
    // Json::array() is spelled out because a braced list of pairs that begin with a string would
    // become an object.
    auto with = UiState::from_value(Json{{"configurations", Json::array({Json::array({"n", snapshot})})}});
    ASSERT_TRUE(with);
    EXPECT_EQ(with->configurations.at(0).state, snapshot);
    // The snake_case ids of the dock command are no stored ids.
    Json docking = UiState{}.docking.to_json_value();
    std::string text = base::write_json(docking, base::JsonStyle::Compact);
    // 12 is the length of "mediaBrowser". If the default docking did not contain that id, find()
    // would give npos and replace() would throw, so the check below cannot pass on unchanged text.
    text.replace(text.find("mediaBrowser"), 12, "media_browser");
    EXPECT_FALSE(UiState::from_value(Json{{"docking", json_of(text)}}));
}

TEST(UiStateText, ArrayFormReadsByPosition) {
    const Json value = UiState{}.to_json_value();
    Json full = Json::array();
    // Puts the values into member order by index, since the object itself iterates in key order.
    for (std::size_t i = 0; i < ui_state_field_count; ++i)
        for (const auto& [k, v] : value.items())
            if (ui_state_field_from_name(k) == i) full.push_back(v);
    ASSERT_EQ(full.size(), ui_state_field_count);
    EXPECT_EQ(*UiState::from_value(full), UiState{});

    Json one = Json::array({full[0]});
    EXPECT_EQ(*UiState::from_value(one), UiState{});

    Json nulls = full;
    // A null element does not mean "take the default": a boolean member refuses it, just as it
    // does under its key.
    nulls[3] = nullptr;  // show_tracks_list
    EXPECT_EQ(UiState::from_value(nulls).error(), "invalid type: unit value, expected a boolean");
    // Starts again from the intact array, because the null at index 3 would still be refused. The
    // two members set to null next are optional and read null as no value.
    nulls = full;
    nulls[18] = nullptr;  // darurovido
    nulls[55] = nullptr;  // waveform_return_to_start
    EXPECT_TRUE(UiState::from_value(nulls));

    // A longer array fails after its first 61 elements were read.
    Json longer = full;
    longer.push_back(true);
    EXPECT_EQ(UiState::from_value(longer).error(), "invalid length 62, expected fewer elements in array");
    // With a wrong element and a wrong length together, the element is reported, because the
    // reader reaches index 5 before it can notice the extra one.
    longer[5] = 3;
    EXPECT_EQ(UiState::from_value(longer).error(), "invalid type: integer `3`, expected a boolean");
}

// Each byte of a saved file deleted or replaced: every answer is a state or
// one message, and an accepted state saves and reads back equal.
TEST(UiStateText, DamagedFilesGiveAStateOrAMessage) {
    // Fills the lists and optional members, so that the damage also hits pairs, strings and
    // numbers that a default file writes as [] or null.
    UiState s;
    s.plugin_windows = {{3, 1}};
    s.qel_lanes = {{4, "pan"}};
    s.darurovido = "channel_strip";
    s.waveform_return_to_start = true;
    s.ui_scale = 1.25f;
    base::JsonWriter w(base::JsonStyle::Compact);
    s.serialize(w);
    const std::string saved = w.take();
    // Structural characters, a digit, a sign, the first letter of null, and 0xff, a byte that
    // cannot occur in UTF-8.
    const char replacements[] = {'"', '0', ']', '}', '-', 'n', '\xff'};
    std::size_t accepted = 0, refused = 0, unparsed = 0;
    // The assertions inside return from this lambda only, which is why it returns void. After a
    // failure the loop goes on with the next damaged text.
    const auto check = [&](const std::string& text) {
        auto value = base::parse_json(text);
        if (!value) {
            ++unparsed;
            return;
        }
        auto state = UiState::from_value(*value);
        if (!state) {
            ASSERT_FALSE(state.error().empty());
            ++refused;
            return;
        }
        ++accepted;
        // A damaged text can still be a valid state: "theme" with a letter deleted is an unknown
        // key, so the default is taken. Such a state must survive being saved and read again.
        auto again = UiState::from_value(json_of(file_text(*state)));
        ASSERT_TRUE(again) << text;
        ASSERT_EQ(*again, *state) << text;
    };
    for (std::size_t i = 0; i < saved.size(); ++i) {
        std::string deleted = saved;
        deleted.erase(i, 1);
        check(deleted);
        for (char c : replacements) {
            // Replacing a byte with itself would test the undamaged file.
            if (saved[i] == c) continue;
            std::string replaced = saved;
            replaced[i] = c;
            check(replaced);
        }
    }
    // All three outcomes must occur, or the loop would prove little. Without its first brace the
    // text does not parse, "drk" for "dark" is refused as an unknown variant, and a misspelt key
    // is accepted.
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(refused, 0u);
    EXPECT_GT(unparsed, 0u);
}

}  // namespace
}  // namespace wavelark::desktop_ui
