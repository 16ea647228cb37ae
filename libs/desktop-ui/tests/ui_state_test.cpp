/*
 * Pins down the default UiState, the JSON it writes and the input from_value takes or refuses. A
 * state goes out through serialize() into a JsonWriter, or through to_json_value(), and comes back
 * through from_value() to be compared with ==. ui_state_field_from_name() ties each key to its
 * member index, and that index also gives the place in the array form, so moving a member changes
 * both the written order and what an array means.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"

namespace wavelark::desktop_ui {
namespace {

using test::json_of;

TEST(UiState, DefaultIsTheFirstStart) {
    const UiState s = UiState::make_default();
    EXPECT_EQ(s.window, MainWindow::Edit);
    EXPECT_EQ(s.theme, ThemeMode::Dark);
    EXPECT_EQ(s.window_size, (WindowSize{1600.0f, 1000.0f}));
    EXPECT_EQ(s.ui_scale, 1.0f);
    // The && needs all three flags true, and the || in the next check needs all three false.
    EXPECT_TRUE(s.show_clip_list && s.show_memory_locations && s.show_undo_history);
    EXPECT_FALSE(s.show_transport || s.show_about || s.razor);
    EXPECT_EQ(s.mix_views, (std::vector<std::string>{"inserts_ae", "sends_ae", "io", "color"}));
    EXPECT_EQ(s.edit_views, std::vector<std::string>{"color"});
    EXPECT_EQ(s.layout_version, 2u);
    EXPECT_EQ(s.qel_header_mode, "io");
    EXPECT_EQ(s.waveform_time_format, model::TimeFormat::MinSecs);
    EXPECT_FALSE(s.waveform_return_to_start.has_value());
    EXPECT_FALSE(s.darurovido.has_value());
    EXPECT_TRUE(ui::validate_workspace(s.docking).has_value());
    EXPECT_TRUE(ui::validate_mix_workspace(s.mix_docking).has_value());
}

TEST(UiState, WritesAllMembersInDeclarationOrder) {
    base::JsonWriter w(base::JsonStyle::Compact);
    UiState::make_default().serialize(w);
    const Json v = json_of(w.text());
    // A member left out by serialize() would make the parsed object smaller than the member count.
    ASSERT_EQ(v.size(), ui_state_field_count);
    // Declaration order in the file: first, a middle one and the last key.
    const std::string& text = w.text();
    // Position 0 puts docking directly behind the opening brace, as member 0.
    EXPECT_EQ(text.find("{\"docking\":"), 0u);
    // If the status key were missing, find() would give npos, the largest size_t, and the
    // less-than would fail.
    EXPECT_LT(text.find("\"status\":\"\""), text.find("\"show_automation\":false"));
    // The closing brace in the searched text proves that language is the last key. Whole floats
    // keep their ".0" here, unlike integers.
    EXPECT_NE(text.find("\"window_size\":[1600.0,1000.0],\"window_maximized\":false,\"ui_scale\":1.0,\"language\":\"\"}"),
              std::string::npos);
    EXPECT_EQ(ui_state_field_from_name("docking"), 0u);
    EXPECT_EQ(ui_state_field_from_name("language"), 60u);
    // Names match by exact case. A name that matches no member gives 61, one past the last index
    // 60.
    EXPECT_EQ(ui_state_field_from_name("Language"), 61u);
}

TEST(UiState, ObjectAndArrayFormsRoundTrip) {
    UiState s;
    s.theme = ThemeMode::Light;
    s.window = MainWindow::Mix;
    // The values set in this test differ from the defaults, so a member lost while writing or
    // skipped while reading would come back as its default and break the equality below. 800.5 has
    // an exact binary form, so rounding plays no part.
    s.plugin_windows = {{3, 1}};
    s.qel_lanes = {{4, "pan"}};
    s.configurations = {{"Configuration 1", Json{{"theme", "dark"}}}};
    s.darurovido = "proc";
    s.waveform_return_to_start = true;
    s.window_size = {800.5f, 600.0f};
    const Json value = s.to_json_value();
    EXPECT_EQ(value.at("window"), "Mix");
    // A configuration is stored as a two-element array of name and state, not as an object keyed
    // by name.
    EXPECT_EQ(value.at("configurations"), json_of(R"([["Configuration 1", {"theme": "dark"}]])"));
    auto back = UiState::from_value(value);
    // error() is evaluated only when the assertion fails, so it is not called on a result that
    // holds a state.
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);

    base::JsonWriter w(base::JsonStyle::Pretty);
    s.serialize(w);
    auto from_file = UiState::from_value(json_of(w.text()));
    ASSERT_TRUE(from_file) << from_file.error();
    EXPECT_EQ(*from_file, s);

    // Positional form: element i is member i; a short array keeps defaults.
    Json arr = Json::array();
    // Three elements fill members 0 to 2, so window (index 2) is read as Mix, while theme lies
    // beyond the end and stays Dark although s holds Light.
    for (auto it : {"docking", "mix_docking", "window"}) arr.push_back(value.at(it));
    auto short_array = UiState::from_value(arr);
    ASSERT_TRUE(short_array) << short_array.error();
    EXPECT_EQ(short_array->window, MainWindow::Mix);
    EXPECT_EQ(short_array->theme, ThemeMode::Dark);
}

TEST(UiState, MissingMembersTakeDefaults) {
    auto s = UiState::from_value(json_of(R"({"theme": "light", "not_a_member": 5})"));
    ASSERT_TRUE(s);
    UiState expected;
    expected.theme = ThemeMode::Light;
    EXPECT_EQ(*s, expected);
    EXPECT_EQ(*UiState::from_value(Json::array()), UiState{});
    // An enum value may also come as a map with the variant as its single key and null as its
    // content.
    EXPECT_EQ(UiState::from_value(json_of(R"({"window": {"Mix": null}})"))->window, MainWindow::Mix);
}

TEST(UiState, RefusalsUseTheReaderWords) {
    struct Case {
        const char* doc;
        const char* message;
    };
    // Messages are compared whole, so wording and backticks count. 4294967296 is 2^32, one more
    // than a u32 holds, and 2.0 is refused for an integer member even though it is a whole number.
    const Case cases[] = {
        {R"({"show_about": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"show_about": null})", "invalid type: unit value, expected a boolean"},
        {R"({"theme": "bogus"})", "unknown variant `bogus`, expected one of `system`, `light`, `dark`"},
        {R"({"window": "edit"})", "unknown variant `edit`, expected `Edit` or `Mix`"},
        {R"({"window": {"Edit": null, "Mix": null}})", "invalid value: map, expected map with a single key"},
        {R"({"window": {"Edit": 1}})", "invalid type: integer `1`, expected unit"},
        {R"({"window": 3})", "invalid type: integer `3`, expected string or map"},
        {R"({"layout_version": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"layout_version": 2.0})", "invalid type: floating point `2.0`, expected u32"},
        {R"({"plugin_windows": [[1]]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"plugin_windows": [[1, 2, 3]]})", "invalid length 3, expected fewer elements in array"},
        {R"({"plugin_windows": [[-1, 2]]})", "invalid value: integer `-1`, expected u64"},
        {R"({"window_size": [1]})", "invalid length 1, expected an array of length 2"},
        {R"({"window_size": ["a", 1]})", "invalid type: string \"a\", expected f32"},
        {R"({"mix_views": "io"})", "invalid type: string \"io\", expected a sequence"},
        {R"({"docking": 5})", "invalid type: integer `5`, expected struct Workspace"},
        {R"("x")", "invalid type: string \"x\", expected struct UiState"},
    };
    for (const Case& c : cases) {
        auto r = UiState::from_value(json_of(c.doc));
        ASSERT_FALSE(r.has_value()) << c.doc;
        EXPECT_EQ(r.error(), c.message) << c.doc;
    }
    // 62 elements, the first 61 valid: they are read, then the length fails.
    Json too_long = Json::array();
    const Json defaults = UiState{}.to_json_value();
    // Iterating the object does not follow member order, so the inner loop looks up the key whose
    // index is i.
    for (std::size_t i = 0; i < ui_state_field_count; ++i)
        for (const auto& [key, value] : defaults.items())
            if (ui_state_field_from_name(key) == i) too_long.push_back(value);
    too_long.push_back(nullptr);
    EXPECT_EQ(UiState::from_value(too_long).error(), "invalid length 62, expected fewer elements in array");
}

}  // namespace
}  // namespace wavelark::desktop_ui
