// The query table's built-in plug-in list and position formatting through
// the dispatcher; queries leave no undo step and no revision.

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "command_test_support.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "family_table_check.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/media_import.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/video/movie.hpp"

namespace wavelark::engine {
namespace {

using test::fails;
using test::ok;

// Runs a query through `ok` and hands back its reply, after checking that the revision is the one
// read beforehand. The undo stack must be empty, not merely unchanged, so an engine passed in here
// must not have an undoable command behind it.
Json query(Engine& e, std::string_view name, const Json& args = Json::object()) {
    const std::uint64_t revision = e.revision();
    const Json r = ok(e, name, args);
    EXPECT_EQ(e.revision(), revision) << name;
    EXPECT_TRUE(e.undo_stack().empty()) << name;
    return r;
}

TEST(QueryCommands, BuiltinPlugins) {
    Engine e(model::new_session("Q", 48000));
    const Json list = query(e, "engine.plugins");
    // Asserted rather than expected, since `list[0]` is read below.
    ASSERT_EQ(list.size(), dsp::builtin_catalogue().size());
    // The line above follows the catalogue wherever it goes; this literal does not, so a plug-in
    // added or removed has to be acknowledged here.
    ASSERT_EQ(list.size(), 32u);
    EXPECT_EQ(list[0]["id"], dsp::builtin_catalogue()[0].id);
    for (const Json& p : list)
        for (const char* key : {"category", "id", "instrument", "name", "params"}) EXPECT_TRUE(p.contains(key)) << key;
}

TEST(QueryCommands, FormatTime) {
    Engine e(model::new_session("Q", 48000));
    struct Case {
        Json args;
        std::string text;
    };
    // At 48000 Hz, sample 48000 is one second, hence `0:01.000`. Format names match in any case,
    // and a format that is not a string falls back as an unknown name does.
    const Case cases[] = {
        {{{"at", 48000}, {"format", "min_secs"}}, "0:01.000"},
        {{{"at", 48000}, {"format", "SAMPLES"}}, "48000"},
        {{{"at", 48000}, {"format", "beats"}}, "0:01.000"},  // unknown name: the main counter (Min:Secs)
        {{{"at", 48000}, {"format", 3}}, "0:01.000"},
        {Json::object(), "0:00.000"},
    };
    for (const Case& c : cases) EXPECT_EQ(query(e, "session.format_time", c.args)["text"], c.text) << c.args.dump();
    // A bad format is forgiven, a bad position is not. A null `at` is an error too, unlike an
    // absent one, which gave `0:00.000` above.
    EXPECT_EQ(fails(e, "session.format_time", {{"at", nullptr}}),
              "bad parameters for `session.format_time`: `at` must be samples, {seconds}, or a time string");
    EXPECT_EQ(fails(e, "session.format_time", {{"at", "zz"}}),
              "bad parameters for `session.format_time`: cannot parse position `zz`");
}

TEST(QueryCommands, ShortcutList) {
    Engine e(model::new_session("Q", 48000));
    const Json all = query(e, "setup.keyboard_shortcuts")["shortcuts"];
    std::size_t with_shortcut = 0;
    // Adds each bool as 0 or 1, which counts the commands that have a shortcut.
    for (const CommandSpec& spec : command_catalog()) with_shortcut += spec.has_shortcut();
    EXPECT_EQ(all.size(), with_shortcut);
    // Gives the whole row as text, or an empty string for an id not listed, so a missing row fails
    // the comparison.
    const auto row = [&](std::string_view id) {
        for (const Json& r : all)
            if (r["id"] == id) return test::compact(r);
        return std::string();
    };
    EXPECT_EQ(row("options.loop_record"), R"({"id":"options.loop_record","label":"Loop Record","menu":"Options","shortcut":"Alt+L"})");
    // A command with no menu still has the `menu` key, with an empty text.
    EXPECT_EQ(row("view.zoom_in"), R"({"id":"view.zoom_in","label":"Zoom In","menu":"","shortcut":"Cmd+]"})");
    // A number, a null and an empty text all count as no filter.
    for (const Json& filter : {Json(3), Json(nullptr), Json("")})
        EXPECT_EQ(query(e, "setup.keyboard_shortcuts", {{"filter", filter}})["shortcuts"], all);
    const Json zoom = query(e, "setup.keyboard_shortcuts", {{"filter", "ZOOM"}})["shortcuts"];
    EXPECT_EQ(zoom, query(e, "setup.keyboard_shortcuts", {{"filter", "zoom"}})["shortcuts"]);
    // Two empty lists would pass the comparison above, so the match itself is checked too.
    EXPECT_FALSE(zoom.empty());
    // With its space, `loop r` occurs in the label `Loop Record` but not in the id
    // `options.loop_record`.
    const Json loop = query(e, "setup.keyboard_shortcuts", {{"filter", "loop r"}})["shortcuts"];
    ASSERT_EQ(loop.size(), 1u);
    EXPECT_EQ(loop[0]["id"], "options.loop_record");
}

TEST(QueryCommands, MediaInfoRecordNullsNonFiniteNumbers) {
    // JSON has no NaN or infinity, so both must come out as null while finite numbers stay. Fields
    // not set here show their defaults in the expected text, which therefore pins those as well.
    video::MovieInfo info;
    info.codec = "h264";
    info.duration = std::numeric_limits<double>::quiet_NaN();
    info.frame_rate = std::numeric_limits<double>::infinity();
    info.frame_count = 3;
    info.width = 64;
    info.height = 48;
    EXPECT_EQ(test::compact(media_info_json(info)),
              R"({"codec":"h264","codec_detail":"","decodable":false,"duration":null,"frame_count":3,"frame_rate":null,"has_audio":false,"height":48,"pixel_aspect":1.0,"quicktime":false,"width":64})");
}

}  // namespace
}  // namespace wavelark::engine
