/*
 * Pins the JSON that the model's types turn into, together with the helpers for paths, note lookup
 * and ruler lists. Most tests build a value, convert it with to_value or one of the named value
 * functions, and compare the compact text; larger records are compared by their key list and then
 * by chosen fields. The Report tests cover whole reports built from such conversions, and one of
 * them feeds the result back through the session reader. Each test builds its own data, so none
 * depends on another having run.
 */
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/model/read.hpp"
#include "wavelark/model/report.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::model {
using nlohmann::json;
using wavelark::base::JsonStyle;
using wavelark::base::write_json;

namespace {

// Text is compared because json equality is looser: nlohmann counts 2 and 2.0 as equal, while
// their texts differ.
std::string compact(const json& v) { return write_json(v, JsonStyle::Compact); }

// Keeps the object's own iteration order, so comparing with a list checks the order of the keys as
// well as which ones are present.
std::vector<std::string> keys_of(const json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
    return k;
}

}  // namespace

TEST(Value, objects_list_keys_in_byte_order) {
    json o = json::object();
    o["recording"] = false;
    o["playing"] = true;
    o["position"] = 1;
    // Assigning a key again replaces its value, so the text below holds "position" once, with 2.
    o["position"] = 2;
    o["samples"] = 0;
    o["sample_rate"] = 0;
    o["sample"] = 0;
    o["Zed"] = 0;
    // Byte order puts capitals before small letters, hence "Zed" first. "sample" comes before the
    // longer names it begins, and "sample_rate" before "samples" because "_" is a lower byte than
    // "s".
    EXPECT_EQ(compact(o),
              R"({"Zed":0,"playing":true,"position":2,"recording":false,"sample":0,"sample_rate":0,"samples":0})");
}

TEST(Value, floats_widen_and_non_finite_is_null) {
    EXPECT_EQ(compact(f32_value(0.1f)), "0.10000000149011612");
    EXPECT_EQ(compact(f32_value(0.5f)), "0.5");
    EXPECT_EQ(compact(f32_value(std::numeric_limits<float>::quiet_NaN())), "null");
    EXPECT_EQ(compact(f64_value(std::numeric_limits<double>::infinity())), "null");
    // A whole number keeps its ".0", so the text still shows a floating-point value and not an
    // integer.
    EXPECT_EQ(compact(f64_value(2.0)), "2.0");
}

TEST(Value, paths) {
    EXPECT_EQ(path_value(std::filesystem::path("/a/é.wav")).value(), json("/a/é.wav"));
    // The byte 0xff cannot occur in UTF-8. path_value reports that as an error, while
    // path_value_lossy puts U+FFFD in its place, which is the three bytes EF BF BD.
    auto bad = path_value(std::filesystem::path("/a/\xff.clap"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(path_value_lossy(std::filesystem::path("/a/\xff.clap")), json("/a/\xEF\xBF\xBD.clap"));
}

TEST(Value, routes_formats_busses_outputs) {
    // A variant without data is written as a bare string, one with data as an object whose single
    // key is the variant's name. Channel formats follow the same rule.
    EXPECT_EQ(compact(to_value(Route::none())), R"("None")");
    EXPECT_EQ(compact(to_value(Route::main())), R"("Main")");
    EXPECT_EQ(compact(to_value(Route::bus(7))), R"({"Bus":7})");
    EXPECT_EQ(compact(to_value(Route::hardware("Out 1-2"))), R"({"Hardware":"Out 1-2"})");
    EXPECT_EQ(compact(to_value(ChannelFormat::ambisonics(3))), R"({"Ambisonics":3})");
    EXPECT_EQ(compact(to_value(ChannelFormat::of(ChannelFormat::Kind::Surround51))), R"("Surround51")");
    EXPECT_EQ(compact(to_value(Bus{4, "B", ChannelFormat::stereo()})), R"({"format":"Stereo","id":4,"name":"B"})");
    EXPECT_EQ(compact(to_value(OutputPath{"Out 1-2", 0, ChannelFormat::stereo()})),
              R"({"first_channel":0,"format":"Stereo","name":"Out 1-2"})");
}

TEST(Value, mixer_records) {
    Mixer m = Mixer::make(ChannelFormat::stereo());
    m.volume_db = 0.1f;
    m.inserts[0] = Insert::make("eq");
    m.sends[0] = SendSlot::make(Route::bus(7));
    const json v = to_value(m);
    EXPECT_EQ(keys_of(v), (std::vector<std::string>{"automation_mode", "input", "input_monitor", "inserts", "mute",
                                                    "output", "pan", "phase_invert", "record_arm", "sends", "solo",
                                                    "solo_safe", "surround", "trim_db", "vca", "volume_db"}));
    EXPECT_EQ(compact(v["volume_db"]), "0.10000000149011612");
    EXPECT_TRUE(v["vca"].is_null());
    EXPECT_TRUE(v["surround"].is_null());
    // An empty insert slot stays in the array as null, so the slots after it keep their index.
    EXPECT_TRUE(v["inserts"][1].is_null());
    EXPECT_EQ(compact(v["automation_mode"]), R"("Read")");
    // An insert's unset state and sample are left out altogether, unlike the mixer's unset vca,
    // which is written as null. The sampler below has both set and shows both keys.
    EXPECT_EQ(compact(v["inserts"][0]),
              R"({"active":true,"bypass":false,"params":{},"plugin":"eq","preset":"<factory default>"})");
    // A send mixes the two ways: its unset surround is written as null, but an unset balance law
    // gives no key.
    EXPECT_EQ(compact(v["sends"][0]),
              R"({"follow_main_pan":true,"level_db":0.0,"mute":false,"pan":0.0,"pre_fader":false,"surround":null,)"
              R"("target":{"Bus":7}})");

    Insert ins = Insert::make("sampler");
    ins.state = "AAEC";
    ins.sample = 9;
    // Given as b then a, the parameters come out sorted. The infinite one keeps its key with null
    // as its value, so the parameter's name is not lost.
    ins.params = {{"b", 0.25f}, {"a", std::numeric_limits<float>::infinity()}};
    EXPECT_EQ(compact(to_value(ins)), R"({"active":true,"bypass":false,"params":{"a":null,"b":0.25},)"
                                      R"("plugin":"sampler","preset":"<factory default>","sample":9,"state":"AAEC"})");
    SendSlot send = SendSlot::make(Route::main());
    send.balance_law = 1;
    send.surround = SurroundPan{};
    const json sv = to_value(send);
    EXPECT_EQ(sv["balance_law"], 1);
    EXPECT_EQ(keys_of(sv["surround"]), (std::vector<std::string>{"center", "divergence", "lfe_db", "x", "y", "z"}));
    EXPECT_EQ(compact(to_value(AutomationPoint{-5, 0.1f})), R"({"at":-5,"value":0.10000000149011612})");
}

TEST(Value, enumeration_texts) {
    struct Row {
        std::string_view got;
        std::string_view want;
    };
    // These texts go into the JSON, as the Tool check after the loop shows, so changing a spelling
    // here changes the written data.
    const Row rows[] = {
        {variant_name(PluginCategory::Eq), "Eq"},
        {variant_name(PluginCategory::PitchShift), "PitchShift"},
        {variant_name(PluginCategory::Other), "Other"},
        {variant_name(TimeFormat::FeetFrames), "FeetFrames"},
        {variant_name(BitDepthSetting::Float32), "Float32"},
        {variant_name(EditMode::GridRelative), "GridRelative"},
        {variant_name(Tool::Smart), "Smart"},
        {variant_name(AutomationMode::TouchLatch), "TouchLatch"},
        {variant_name(TrackHeight::Fit), "Fit"},
        {variant_name(NoteValue::SixtyFourth), "SixtyFourth"},
        {variant_name(ParamTaper::Log), "Log"},
        {variant_name(ParamKind::Semitones), "Semitones"},
        {variant_name(ParamKind::Choice), "Choice"},
        {variant_name(FadeShape::SCurve), "SCurve"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
    EXPECT_EQ(to_value(Tool::Pencil), json("Pencil"));
}

TEST(Value, grid_values) {
    EXPECT_EQ(compact(to_value(GridValue::note(NoteValue::Quarter, true, false))),
              R"({"Note":{"dotted":true,"triplet":false,"value":"Quarter"}})");
    EXPECT_EQ(compact(to_value(GridValue::samples(480))), R"({"Samples":480})");
    EXPECT_EQ(compact(to_value(GridValue::frames(-2))), R"({"Frames":-2})");
    // A value that is not finite turns only the number into null; the "Seconds" key stays and
    // still tells which kind of grid it is.
    EXPECT_EQ(compact(to_value(GridValue::seconds(std::numeric_limits<double>::quiet_NaN()))), R"({"Seconds":null})");
}

TEST(Value, notes) {
    // The initialiser starts with pitch and velocity and ends with the length; the JSON lists the
    // same fields by key.
    const Note n{60, 100, 0, 0, 0, 480};
    EXPECT_EQ(compact(note_value(n)),
              R"({"channel":0,"length":480,"pitch":60,"release_velocity":0,"start":0,"velocity":100})");
    EXPECT_EQ(compact(notes_value({})), "[]");
    const std::vector<Note> notes = {{61, 1, 0, 0, 0, 1}, n, n};
    // n is in the list twice, at 1 and 2, and the first match counts. A note that is not in the
    // list gives nullopt.
    EXPECT_EQ(note_position(notes, n), 1u);
    EXPECT_EQ(note_position(notes, Note{}), std::nullopt);
    EXPECT_EQ(compact(note_edit_value(n, std::nullopt)["index"]), "null");
    EXPECT_EQ(note_edit_value(n, note_position(notes, n))["index"], 1);
}

TEST(Value, ruler_orders) {
    struct Case {
        std::vector<std::string> list;
        std::string name;
        bool full;
        std::vector<std::string> want;
    };
    // The two setters place names they have no order for at opposite ends. set_ruler_base puts
    // them first: it has no place for "timecode2", which moves from the end to the front.
    // set_ruler_full puts them last, as "custom" shows in the fifth case. The last case shows that
    // it also reduces a doubled entry to one.
    const Case cases[] = {
        {{"markers", "bars_beats"}, "tempo", false, {"bars_beats", "tempo", "markers"}},
        {{"custom", "min_secs"}, "samples", false, {"custom", "min_secs", "samples"}},
        {{"bars_beats", "timecode", "timecode2"}, "key", false, {"timecode2", "bars_beats", "timecode", "key"}},
        {{"markers", "key"}, "markers2", true, {"key", "markers", "markers2"}},
        {{"custom", "markers"}, "markers3", true, {"markers", "markers3", "custom"}},
        {{"bars_beats", "bars_beats"}, "markers2", true, {"bars_beats", "markers2"}},
    };
    for (const auto& c : cases) {
        // The setters change the list in place, so each case works on a copy.
        auto list = c.list;
        if (c.full)
            set_ruler_full(list, c.name, true);
        else
            set_ruler_base(list, c.name, true);
        EXPECT_EQ(list, c.want) << c.name;
    }
    std::vector<std::string> list = {"tempo", "meter"};
    // Passing false takes the name out and leaves the rest.
    set_ruler_base(list, "tempo", false);
    EXPECT_EQ(list, std::vector<std::string>{"meter"});
    // The name may be an entry of the list itself.
    list = {"meter", "bars_beats"};
    set_ruler_base(list, list[0], true);
    // "meter" was already on, so no second entry appears, but the list is still put in order.
    EXPECT_EQ(list, (std::vector<std::string>{"bars_beats", "meter"}));
    list = {"markers2", "markers"};
    set_ruler_full(list, list[0], true);
    EXPECT_EQ(list, (std::vector<std::string>{"markers", "markers2"}));
    // The same name has a different index in each order, so an index from one must not be used
    // with the other. The lookup is exact: "Markers" with a capital is not found, nor is a name
    // that only the other order has.
    EXPECT_EQ(ruler_base_order("markers"), 7u);
    EXPECT_EQ(ruler_full_order("markers"), 10u);
    EXPECT_EQ(ruler_base_order("timecode2"), std::nullopt);
    EXPECT_EQ(ruler_full_order("Markers"), std::nullopt);
}

// ---- state reports ----------------------------------------------------------------

TEST(Report, transport_status_of_a_new_session) {
    EXPECT_EQ(compact(transport_state_value(TransportState{})), R"({"playing":false,"position":0,"recording":false})");
    // The initialiser runs playing, recording, position, while the JSON puts position in the
    // middle. A negative position is written as it is.
    EXPECT_EQ(compact(transport_state_value(TransportState{true, false, -3})),
              R"({"playing":true,"position":-3,"recording":false})");
}

TEST(Report, edit_state_has_41_sorted_keys_and_reads_back) {
    EditState e;
    e.zoom.waveform_zoom = 0.1f;
    e.sub_counter.reset();
    e.values["elastic.1.src"] = 2.5;
    const json v = to_value(e);
    // The count is exact, so a field added to or dropped from the written edit state fails here
    // until the number is changed too.
    ASSERT_EQ(v.size(), 41u);
    EXPECT_EQ(v.begin().key(), "automation_follows_edit");
    EXPECT_EQ((--v.end()).key(), "zoom");
    EXPECT_TRUE(v["sub_counter"].is_null());
    EXPECT_EQ(compact(v["zoom"]["waveform_zoom"]), "0.10000000149011612");
    EXPECT_EQ(compact(v["grid"]), R"({"Note":{"dotted":false,"triplet":false,"value":"Sixteenth"}})");
    EXPECT_EQ(compact(v["selection"]), R"({"end":0,"start":0})");

    // The value reads back into an equal edit state with the session reader.
    Session s;
    s.edit = e;
    // The reader takes a whole session, so a complete tree is made by writing and parsing one.
    // Only its "edit" part is then replaced by v, which ties a failure below to what to_value
    // wrote.
    json tree = *wavelark::base::parse_json(*s.to_json_pretty());
    tree["edit"] = v;
    auto back = session_from_value(tree);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->edit, e);

    // This comes after the round trip on purpose: NaN never equals itself and is written as null,
    // so it would break the comparison above.
    e.values["x"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(to_value(e)["values"]["x"].is_null());
}

TEST(Report, tempo_meter_and_params) {
    const std::vector<TempoEvent> tempos = {{0, 120.0}, {960, 90.5}};
    EXPECT_EQ(compact(to_value(std::span<const TempoEvent>(tempos))), R"([{"bpm":120.0,"tick":0},{"bpm":90.5,"tick":960}])");
    EXPECT_EQ(compact(to_value(MeterEvent{0, 3, 8})), R"({"denominator":8,"numerator":3,"tick":0})");
    // The three numbers are minimum, maximum and default, in that order. The parameter's kind is
    // written under the key "unit", not "kind".
    ParamInfo p{"gain", "Gain", 0.1f, 2.0f, 1.0f, ParamKind::Db, ParamTaper::Log, {"a", "b"}};
    EXPECT_EQ(compact(to_value(p)), R"({"choices":["a","b"],"default":1.0,"id":"gain","max":2.0,)"
                                    R"("min":0.10000000149011612,"name":"Gain","taper":"Log","unit":"Db"})");
}

// One plug-in whose file name is not valid UTF-8 must not fail the list.
TEST(Report, plugin_list_survives_a_path_that_is_not_utf8) {
    std::vector<clap_host::PluginDescription> list(2);
    list[0].id = "clap:a";
    list[0].path = "/plugins/good.clap";
    list[1].id = "clap:b";
    list[1].category = PluginCategory::Reverb;
    list[1].path = std::filesystem::path("/plugins/\xff\xfe.clap");
    const json v = to_value(std::span<const clap_host::PluginDescription>(list));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(keys_of(v[0]), (std::vector<std::string>{"category", "description", "features", "id", "is_instrument",
                                                       "name", "path", "plugin_id", "vendor", "version"}));
    // Each of the two bad bytes becomes its own U+FFFD, so the name holds two of them, and the
    // entry stays in the list with its other fields.
    EXPECT_EQ(v[1]["path"], "/plugins/\xEF\xBF\xBD\xEF\xBF\xBD.clap");
    EXPECT_EQ(v[1]["category"], "Reverb");

    vst3_host::PluginDescription d;
    // 0xc3 opens a two-byte character, but a plain "." follows, so this is a cut-off sequence and
    // not a byte that is invalid by itself.
    d.path = std::filesystem::path("/x/\xc3.vst3");
    const json dv = to_value(d);
    EXPECT_EQ(keys_of(dv), (std::vector<std::string>{"category", "class_id", "id", "is_instrument", "name", "path",
                                                     "sdk_version", "sub_categories", "vendor", "version"}));
    EXPECT_TRUE(dv["path"].is_string());
}

TEST(Report, health_issue) {
    json issues = json::array();
    Source src;
    src.path = "/a.wav";
    // Each call appends one record to the same array. The last member points to the source: null
    // gives a null path, otherwise the path comes from that source, so src must outlive the call.
    health_issue_value(issues, HealthIssue{"missing", "Relink it.", "T", 1, "P", true, "C", 2, 3, nullptr});
    health_issue_value(issues, HealthIssue{"clip", "m", "T", 1, "P", false, "C", 2, 3, &src});
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_TRUE(issues[0]["path"].is_null());
    EXPECT_EQ(issues[1]["path"], "/a.wav");
    EXPECT_EQ(keys_of(issues[0]), (std::vector<std::string>{"active", "clip", "clip_id", "code", "message", "path",
                                                            "playlist", "source_id", "track", "track_id"}));
}

TEST(Report, elastic_value_lookup) {
    Session s;
    // The lookup key is "elastic.", the id, a dot and the field name, so 12 and "src" give
    // "elastic.12.src". A key that is absent gives nullopt, which callers can tell from a stored
    // 0.
    s.edit.values["elastic.12.src"] = 4.0;
    EXPECT_EQ(elastic_value(s, 12, "src"), 4.0);
    EXPECT_EQ(elastic_value(s, 12, "len"), std::nullopt);
}

}  // namespace wavelark::model
