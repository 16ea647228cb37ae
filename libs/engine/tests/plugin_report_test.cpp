// session.open with plug-ins this machine cannot give: those no host lists
// are reported beside missing media, one that ended the last run is bypassed
// and reported; every insert keeps its parameters and state.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../cmd/families.hpp"
#include "media_fixtures.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/plugin_report.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/mix/plugin_hosts.hpp"

namespace wavelark::engine {
namespace {

using test::TempFolder;

std::vector<model::clap_host::PluginDescription> installed(bool) {
    model::clap_host::PluginDescription row;
    row.id = "clap:t.present";
    row.plugin_id = "t.present";
    row.name = "Present";
    return {row};
}

std::vector<std::string> held_ids;
std::vector<std::string> held() { return held_ids; }

model::Insert insert_of(std::string_view id) {
    model::Insert insert = model::Insert::make(id);
    insert.params["1"] = 0.25f;
    insert.state = "AAEC";
    return insert;
}

// Two tracks: built-in gain, an installed CLAP plug-in, one no host lists and
// a VST3 one, then the lost CLAP plug-in again and an Audio Units one (no
// host here: its own entry says so, the report does not).
model::Session session_with_plugins() {
    model::Session s = new_session("Song", 48000);
    const auto a = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "A");
    const auto b = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "B");
    auto& first = s.track_by_id(a)->mixer.inserts;
    first.resize(10);
    first[0] = insert_of("gain");
    first[1] = insert_of("clap:t.present");
    first[3] = insert_of("clap:t.gone");
    first[4] = insert_of("vst3:0123456789ABCDEF0123456789ABCDEF");
    auto& second = s.track_by_id(b)->mixer.inserts;
    second.resize(10);
    second[0] = insert_of("clap:t.gone");
    second[2] = insert_of("au:aufx:abcd:wxyz");
    return s;
}

class PluginReport : public ::testing::Test {
protected:
    void SetUp() override {
        held_ids.clear();
        mix::set_clap_lister(&installed);
        set_held_plugin_source(&held);
    }
    void TearDown() override {
        mix::set_clap_lister(nullptr);
        set_held_plugin_source(nullptr);
    }
    Json open_saved(const model::Session& session) {
        EXPECT_TRUE(save_session_files(session, dir / "Song", false));
        auto opened = reader.run_command("session.open", {{"path", (dir / "Song.wlark").string()}});
        EXPECT_TRUE(opened) << opened.error().message();
        return opened ? *opened : Json();
    }
    TempFolder dir;
    Engine reader{new_session("Untitled", 48000), file_commands()};
};

TEST_F(PluginReport, MissingPluginsAreListedBesideMissingMedia) {
    const model::Session saved = session_with_plugins();
    const Json opened = open_saved(saved);
    EXPECT_EQ(opened, (Json{{"missing",
                             {"clap:t.gone (plug-in not installed)",
                              "vst3:0123456789ABCDEF0123456789ABCDEF (plug-in not installed)"}},
                            {"name", "Song"},
                            {"tracks", 2}}));
    // The inserts stay as they were saved, parameters and state included.
    EXPECT_TRUE(reader.session()->tracks[0].mixer == saved.tracks[0].mixer);
    EXPECT_TRUE(reader.session()->tracks[1].mixer == saved.tracks[1].mixer);
    EXPECT_FALSE(reader.has_unsaved_changes());
    EXPECT_EQ(absent_plugins_status(absent_plugins(*reader.session())),
              "Plugins not installed: t.gone (CLAP), 0123456789ABCDEF0123456789ABCDEF (VST3)");
}

TEST_F(PluginReport, EverythingInstalledReportsNothing) {
    model::Session s = new_session("Song", 48000);
    const auto a = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "A");
    auto& inserts = s.track_by_id(a)->mixer.inserts;
    inserts.resize(10);
    inserts[0] = insert_of("clap:t.present");
    inserts[1] = insert_of("gain");
    EXPECT_EQ(open_saved(s)["missing"], Json::array());
    EXPECT_EQ(absent_plugins_status(absent_plugins(*reader.session())), "");
}

TEST_F(PluginReport, APluginThatEndedTheLastRunOpensBypassed) {
    held_ids = {"clap:t.present"};
    model::Session saved = session_with_plugins();
    const Json opened = open_saved(saved);
    ASSERT_EQ(opened["missing"].size(), 3u);
    EXPECT_EQ(opened["missing"][0],
              "clap:t.present (plug-in that ended the last run: bypassed until the plug-ins are rescanned)");
    EXPECT_EQ(opened["missing"][1], "clap:t.gone (plug-in not installed)");
    const model::Insert& shown = *reader.session()->tracks[0].mixer.inserts[1];
    EXPECT_TRUE(shown.bypass);
    // Only the bypass differs; the others are untouched, the missing ones too.
    model::Insert expected = *saved.tracks[0].mixer.inserts[1];
    expected.bypass = true;
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(*reader.session()->tracks[0].mixer.inserts[3], *saved.tracks[0].mixer.inserts[3]);
    EXPECT_FALSE(reader.session()->tracks[0].mixer.inserts[3]->bypass);
    EXPECT_EQ(absent_plugins_status(absent_plugins(*reader.session())),
              "Bypassed t.present (CLAP): it ended the last run (rescan the plug-ins to try it again); "
              "Plugins not installed: t.gone (CLAP), 0123456789ABCDEF0123456789ABCDEF (VST3)");
}

// An insert keeps its plug-in's name: where the plug-in is not installed
// (another machine, no scan of it ever), the slot and the status line name
// it and its format, so a plug-in's CLAP and VST3 builds stay apart. An
// older file without the name still opens and goes by its id.
TEST_F(PluginReport, AMissingPluginGoesByTheNameTheSessionKept) {
    mix::set_clap_lister(nullptr);
    model::Session s = new_session("Song", 48000);
    const auto a = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "A");
    auto& inserts = s.track_by_id(a)->mixer.inserts;
    inserts.resize(10);
    inserts[0] = insert_of("vst3:2046504473616C634255545A00000000");
    inserts[0]->plugin_name = "ZamTube";
    inserts[1] = insert_of("clap:zam.tube");
    inserts[1]->plugin_name = "ZamTube";
    inserts[2] = insert_of("clap:t.older");
    const Json opened = open_saved(s);
    EXPECT_EQ(opened["missing"].size(), 3u);
    const model::Mixer& mixer = reader.session()->tracks[0].mixer;
    EXPECT_EQ(mixer.inserts[0]->plugin_name, "ZamTube");
    EXPECT_EQ(mixer.inserts[2]->plugin_name, std::nullopt);
    EXPECT_EQ(absent_plugin_label(mixer.inserts[0]->plugin, *mixer.inserts[0]->plugin_name), "ZamTube (VST3)");
    EXPECT_EQ(absent_plugins_status(absent_plugins(*reader.session())),
              "Plugins not installed: ZamTube (VST3), ZamTube (CLAP), t.older (CLAP)");
    const auto text = base::read_file_text(dir / "Song.wlark");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"plugin_name\": \"ZamTube\""), std::string::npos);
}

// A class id says nothing to a person: the name an earlier scan listed wins.
TEST(PluginStoredName, AnAbsentPluginGoesByTheNameAScanListed) {
    set_plugin_name_source([](std::string_view id) -> std::optional<std::string> {
        if (id == "vst3:2046504473616C634C444D5A00000000") return "ZamDelay";
        return std::nullopt;
    });
    EXPECT_EQ(absent_plugin_name("vst3:2046504473616C634C444D5A00000000"), "ZamDelay");
    EXPECT_EQ(absent_plugin_name("vst3:0123456789ABCDEF0123456789ABCDEF"), "0123456789ABCDEF0123456789ABCDEF");
    const AbsentPlugin gone[] = {{"vst3:2046504473616C634C444D5A00000000", PluginAbsence::Missing}};
    EXPECT_EQ(absent_plugins_status(gone), "Plugin not installed: ZamDelay (VST3)");
    set_plugin_name_source(nullptr);
}

TEST(PluginStoredName, PrefixesGo) {
    EXPECT_EQ(plugin_stored_name("clap:com.example.eq"), "com.example.eq");
    EXPECT_EQ(plugin_stored_name("vst3:00FF"), "00FF");
    EXPECT_EQ(plugin_stored_name("clap:"), "clap:");
    EXPECT_EQ(plugin_stored_name("gain"), "gain");
}

}  // namespace
}  // namespace wavelark::engine
