// The strip value, insert, send, bus, surround, main format and VST3 list
// commands, driven through a real Engine with JSON arguments.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_test_support.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/engine/slot_args.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine {
namespace {

using model::Session;
using model::Track;
using model::TrackKind;
using test::bad_params_text;

// ---- a fake CLAP and VST3 host --------------------------------------------

constexpr dsp::ParamInfo synth_params[] = {
    {.id = "cutoff", .name = "Cutoff", .min = 20, .max = 20000, .default_value = 1000, .choices = {}},
};
// Both effect entries share this array. An insert made without parameters must hold 50, and
// writing -1e9 must come back as 0.
constexpr dsp::ParamInfo fx_params[] = {
    {.id = "mix", .name = "Mix", .min = 0, .max = 100, .default_value = 50, .choices = {}},
};
// Neither range can be used for clamping: the first has its minimum above its maximum, which
// `std::clamp` does not allow, and the second has no finite end. The defaults are ordinary
// numbers, so inserting the plug-in without parameters still works.
constexpr dsp::ParamInfo broken_params[] = {
    {.id = "reversed", .name = "Reversed", .min = 10, .max = 0, .default_value = 5, .choices = {}},
    {.id = "endless", .name = "Endless", .min = 0, .max = std::numeric_limits<float>::infinity(), .default_value = 1, .choices = {}},
};
// The descriptions refer to the static arrays above and have static storage themselves, so
// pointers to them stay valid for the whole run.
constexpr dsp::PluginInfo clap_synth{.id = "clap:com.fake.synth", .name = "Fake Synth", .short_name = "FSynth",
                                     .params = synth_params, .category = dsp::PluginCategory::Instrument,
                                     .is_instrument = true};
constexpr dsp::PluginInfo clap_fx{.id = "clap:com.fake.fx", .name = "Fake FX", .short_name = "FFX", .params = fx_params};
// Kept apart from the working effect so that the invalid bounds affect just the tests that ask for
// this id.
constexpr dsp::PluginInfo clap_broken{.id = "clap:com.fake.broken", .name = "Broken", .short_name = "Brk",
                                      .params = broken_params};
// The 32 digits after the prefix are repeated as `class_id` in fake_vst3_list, so the two places
// must be changed together.
constexpr dsp::PluginInfo vst3_synth{.id = "vst3:0123456789ABCDEF0123456789ABCDEF", .name = "V Synth",
                                     .short_name = "VSynth", .params = synth_params,
                                     .category = dsp::PluginCategory::Instrument, .is_instrument = true};
constexpr dsp::PluginInfo vst3_fx{.id = "vst3:FEDCBA9876543210FEDCBA9876543210", .name = "V FX", .short_name = "VFX",
                                  .params = fx_params};

// The id is compared whole, prefix included. A null result means that the host does not know the
// plug-in, and the commands then report it as unknown.
const dsp::PluginInfo* fake_clap(std::string_view id) {
    for (const dsp::PluginInfo* info : {&clap_synth, &clap_fx, &clap_broken})
        if (info->id == id) return info;
    return nullptr;
}
// Works like fake_clap for the other host; the ids of one are unknown to the other, so registering
// the wrong function would make inserts fail.
const dsp::PluginInfo* fake_vst3(std::string_view id) {
    for (const dsp::PluginInfo* info : {&vst3_synth, &vst3_fx})
        if (info->id == id) return info;
    return nullptr;
}

// Shared between the fake lister and ListComesFromTheHost, which sets it to zero before counting.
int vst3_scans = 0;
std::vector<model::vst3_host::PluginDescription> fake_vst3_list(bool rescan) {
    // Imitates a host that scans on first use and then remembers. From zero, a plain call gives 1,
    // another plain call leaves 1, and a call with `rescan` gives 2.
    if (rescan || vst3_scans == 0) ++vst3_scans;
    model::vst3_host::PluginDescription synth;
    synth.id = std::string(vst3_synth.id);
    synth.class_id = "0123456789ABCDEF0123456789ABCDEF";
    synth.name = "V Synth";
    synth.is_instrument = true;
    synth.category = model::PluginCategory::Instrument;
    model::vst3_host::PluginDescription fx;
    fx.id = std::string(vst3_fx.id);
    fx.class_id = "FEDCBA9876543210FEDCBA9876543210";
    fx.name = "V FX";
    // The order matters: the list test expects the synth at index 0 and the effect at index 1.
    return {synth, fx};
}

// ---- fixture ----------------------------------------------------------------

class MixCommandsBase : public ::testing::Test {
protected:
    // A, B stereo audio; M mono audio; an aux, a folder, a MIDI track and the master.
    static Session mix_session() {
        Session s = new_session("Mix", 48000);
        // The stereo tracks start with a pan of {-1, 1}, one entry per side, while the mono track
        // below has a single entry. The pan and surround tests depend on that difference.
        for (const char* name : {"A", "B"}) s.add_track(TrackKind::Audio, model::ChannelFormat::stereo(), name);
        s.add_track(TrackKind::Audio, model::ChannelFormat::mono(), "M");
        s.add_track(TrackKind::Aux, model::ChannelFormat::stereo(), "FX Return");
        s.add_track(TrackKind::Midi, model::ChannelFormat::mono(), "Keys");
        // A default name gets a number; these tests name the tracks plainly.
        s.track_mut(s.add_track(TrackKind::Folder, model::ChannelFormat::stereo()))->name = "Folder";
        s.track_mut(s.add_track(TrackKind::Master, model::ChannelFormat::stereo()))->name = "Master";
        return s;
    }

    // The describers and the lister are set through free functions and outlive the fixture, so
    // they are cleared after every test, even one that stopped at an ASSERT. Otherwise
    // HostedPluginsComeThroughTheRegistry could find the fake effect before registering it, and
    // the first VST3 list might not be empty.
    void TearDown() override {
        mix::set_host_describer(mix::PluginHost::Clap, nullptr);
        mix::set_host_describer(mix::PluginHost::Vst3, nullptr);
        mix::set_vst3_lister(nullptr);
    }

    // The name must exist, as the lookup result is dereferenced unchecked. The helpers below share
    // this condition.
    std::uint64_t id(std::string_view name) const { return engine.session()->track_by_name(name)->id; }
    const Track& track(std::string_view name) const { return *engine.session()->track_by_name(name); }
    // Looks the track up anew on each call, so an assertion sees the session as the latest command
    // left it.
    const model::Mixer& strip(std::string_view name) const { return track(name).mixer; }

    // Runs a command that has to succeed and hands back its JSON reply. A failure is recorded and
    // yields a null value, so the caller's comparison fails as well and the test goes on.
    Json ok(std::string_view command, const Json& args) {
        CommandResult result = engine.run_command(command, args);
        // GoogleTest evaluates the streamed text just when the check fails, so `error()` is not
        // called on a successful result. ASSERT cannot be used here, because it needs a function
        // returning void.
        EXPECT_TRUE(result) << command << " " << args.dump() << ": " << result.error().message();
        return result ? *result : Json();
    }
    // The error's message; the session must be left exactly as it was.
    std::string fails(std::string_view command, const Json& args) {
        // A full copy taken before the command, so a partial change made ahead of the refusal
        // shows up in the comparison below.
        const Session before = *engine.session();
        CommandResult result = engine.run_command(command, args);
        EXPECT_FALSE(result) << command << " " << args.dump();
        EXPECT_TRUE(*engine.session() == before) << command << " changed the session";
        // An unexpected success returns an empty text, which also fails the caller's comparison
        // with the expected message.
        return result ? std::string() : result.error().message();
    }
    // Writes the group straight into the session instead of going through a command. Allocating
    // the id advances the session's counter, so tests that later compare whole sessions take their
    // copy after this call.
    void add_group(std::vector<std::uint64_t> members, std::vector<std::string> attributes, bool mix = true,
                   bool active = true) {
        model::Group group;
        group.id = engine.session_mut().alloc_id();
        group.members = std::move(members);
        group.attributes = std::move(attributes);
        group.mix = mix;
        group.active = active;
        engine.session_mut().groups.push_back(std::move(group));
    }

    // GoogleTest builds a new fixture object for each test, so every test begins with an unedited
    // session.
    Engine engine{mix_session()};
};

// ---- strip values -----------------------------------------------------------

using MixCommandsStrip = MixCommandsBase;

TEST_F(MixCommandsStrip, VolumeClampsAndKeepsUnrepresentableLevels) {
    struct Case {
        Json args;
        float start;
        float expect;
    };
    // Levels are held to -144..12. A usable `db` hides `delta_db`, so -6 stays -6. The value 1e300
    // does not fit a float and leaves the fader at -3 instead of pushing it to the top. The text
    // "loud" is ignored, which lets `delta_db` apply.
    const Case cases[] = {
        {{{"db", 20}}, 0, 12},
        {{{"db", -200}}, 0, -144},
        {{{"delta_db", 3}}, 10, 12},
        {{{"db", -6}, {"delta_db", 3}}, 0, -6},
        {{{"db", 1e300}}, -3, -3},
        {{{"db", "loud"}, {"delta_db", -1.5}}, 0, -1.5},
    };
    for (const Case& c : cases) {
        engine.session_mut().track_mut(id("A"))->mixer.volume_db = c.start;
        Json args = c.args;
        args["tracks"] = {id("A")};
        EXPECT_EQ(ok("mix.volume", args), (Json{{"tracks", 1}})) << args.dump();
        EXPECT_EQ(strip("A").volume_db, c.expect) << args.dump();
    }
    // The same unusable text is an error once there is no `delta_db` to fall back on.
    EXPECT_EQ(fails("mix.volume", {{"track", "A"}, {"db", "loud"}}), bad_params_text("mix.volume", "`db` or `delta_db` required"));
    // An empty list does not mean "no tracks, nothing to do": the selection would be used next,
    // and it is empty here.
    EXPECT_EQ(fails("mix.volume", {{"tracks", Json::array()}, {"db", 1}}), bad_params_text("mix.volume", "no tracks: pass `track`/`tracks` or select tracks"));
}

TEST_F(MixCommandsStrip, VolumeFollowsActiveMixGroupsWithTheAttribute) {
    struct Case {
        bool mix, active;
        std::vector<std::string> attributes;
        float b_start, b_expect;
    };
    // A goes from -10 to -4, a move of +6. B follows by the same distance, -20 to -14, and stops
    // at the limit when it starts at 10. B stays put if the group is not a mix group, is inactive
    // or lacks the volume attribute.
    const Case cases[] = {
        {true, true, {"volume", "mute"}, -20, -14},
        {true, true, {"volume"}, 10, 12},
        {false, true, {"volume"}, -20, -20},
        {true, false, {"volume"}, -20, -20},
        {true, true, {"mute"}, -20, -20},
    };
    for (const Case& c : cases) {
        // Groups from the previous case would still link A and B and hide the effect of the new
        // flags.
        engine.session_mut().groups.clear();
        add_group({id("A"), id("B")}, c.attributes, c.mix, c.active);
        // The distance passed on is measured from A's old level, so it has to be put back to -10
        // for each case.
        engine.session_mut().track_mut(id("A"))->mixer.volume_db = -10;
        engine.session_mut().track_mut(id("B"))->mixer.volume_db = c.b_start;
        ok("mix.volume", {{"tracks", {id("A")}}, {"db", -4}});
        EXPECT_EQ(strip("A").volume_db, -4);
        EXPECT_EQ(strip("B").volume_db, c.b_expect);
    }
    // Both members as targets: each target's move is carried to the other.
    engine.session_mut().groups.clear();
    add_group({id("A"), id("B")}, {"volume"});
    engine.session_mut().track_mut(id("A"))->mixer.volume_db = -10;
    engine.session_mut().track_mut(id("B"))->mixer.volume_db = -20;
    // A receives its own +1 and B's +1, so -10 becomes -8, and B likewise goes from -20 to -18.
    // The reply counts the two targets, not the four moves.
    EXPECT_EQ(ok("mix.volume", {{"tracks", {id("A"), id("B")}}, {"delta_db", 1}}), (Json{{"tracks", 2}}));
    EXPECT_EQ(strip("A").volume_db, -8);
    EXPECT_EQ(strip("B").volume_db, -18);
}

TEST_F(MixCommandsStrip, PanAddressesOneEntry) {
    struct Case {
        std::string track;
        Json args;
        std::vector<float> expect;
        float result;
    };
    // The index defaults to 0, is rounded (0.6 becomes 1) and is held to 0..1, so 7 means 1 and -3
    // means 0. It is not fitted to the track: mono M has no entry 1, so its pan stays {0} although
    // the reply still says 0.5. The pan is held to at most 1, and a text counts as 0.
    const Case cases[] = {
        {"A", {{"pan", 0.5}}, {0.5f, 1}, 0.5f},
        {"A", {{"pan", 0.5}, {"index", 1}}, {-1, 0.5f}, 0.5f},
        {"A", {{"pan", 0.5}, {"index", 7}}, {-1, 0.5f}, 0.5f},
        {"A", {{"pan", 0.5}, {"index", 0.6}}, {-1, 0.5f}, 0.5f},
        {"A", {{"pan", 0.5}, {"index", -3}}, {0.5f, 1}, 0.5f},
        {"A", {{"pan", 3}}, {1, 1}, 1},
        {"A", {{"pan", "left"}}, {0, 1}, 0},
        {"M", {{"pan", 0.5}, {"index", 1}}, {0}, 0.5f},
        {"M", {{"pan", -0.25}}, {-0.25f}, -0.25f},
    };
    for (const Case& c : cases) {
        // Both pans are restored because each case expects the entry it does not address to keep
        // its starting value.
        engine.session_mut().track_mut(id("A"))->mixer.pan = {-1, 1};
        engine.session_mut().track_mut(id("M"))->mixer.pan = {0};
        Json args = c.args;
        args["track"] = c.track;
        EXPECT_EQ(ok("mix.pan", args), (Json{{"pan", c.result}})) << args.dump();
        EXPECT_EQ(strip(c.track).pan, c.expect) << args.dump();
    }
}

TEST_F(MixCommandsStrip, SwitchesToggleOnUnlessAllOn) {
    engine.session_mut().track_mut(id("A"))->mixer.mute = true;
    const Json both = {{"tracks", {"A", "B"}}};
    // A is muted and B is not. A mixed set is switched on as a whole; the next call finds
    // everything on and switches it off.
    EXPECT_EQ(ok("mix.mute", both), (Json{{"value", true}}));
    EXPECT_TRUE(strip("A").mute && strip("B").mute);
    EXPECT_EQ(ok("mix.mute", both), (Json{{"value", false}}));
    EXPECT_FALSE(strip("A").mute || strip("B").mute);
    // Without `value` the switch flips, with `value` it is set. The middle call therefore leaves
    // it on, and the last call turns it off.
    for (const char* command : {"mix.solo_safe", "mix.input_monitor", "mix.phase_invert"}) {
        EXPECT_EQ(ok(command, {{"track", "A"}}), (Json{{"value", true}})) << command;
        EXPECT_EQ(ok(command, {{"track", "A"}, {"value", true}}), (Json{{"value", true}})) << command;
        EXPECT_EQ(ok(command, {{"track", "A"}}), (Json{{"value", false}})) << command;
    }
    // With every switch back off, the strip must equal a newly made one, which also reveals a
    // command that touched some other field.
    EXPECT_TRUE(strip("A") == model::Mixer::make(model::ChannelFormat::stereo()));
}

TEST_F(MixCommandsStrip, MuteLinksDoNotChain) {
    const auto c = engine.session_mut().add_track(TrackKind::Audio, model::ChannelFormat::stereo(), "C");
    add_group({id("A"), id("B")}, {"mute"});
    // B belongs to both groups. Muting A reaches B through the first group, but B's change must
    // not travel on to C through the second.
    add_group({id("B"), c}, {"mute"});
    ok("mix.mute", {{"track", "A"}});
    EXPECT_TRUE(strip("A").mute && strip("B").mute);
    EXPECT_FALSE(strip("C").mute);
}

TEST_F(MixCommandsStrip, RecordArmOnlyOnRecordableKinds) {
    // The aux cannot be armed, yet the call succeeds and replies with the requested value. The
    // strip itself must be checked to see that nothing changed.
    EXPECT_EQ(ok("mix.record_arm", {{"track", "FX Return"}, {"value", true}}), (Json{{"value", true}}));
    EXPECT_FALSE(strip("FX Return").record_arm);
    // The group attribute is called "record", not "record_arm". The folder is a member as well, to
    // show that a link does not arm a kind that cannot record.
    add_group({id("A"), id("Folder"), id("Keys")}, {"record"});
    ok("mix.record_arm", {{"track", "A"}, {"value", true}});
    EXPECT_TRUE(strip("A").record_arm && strip("Keys").record_arm);
    EXPECT_FALSE(strip("Folder").record_arm);
    // The aux counts as off, so the pair is switched on and A stays armed.
    EXPECT_EQ(ok("mix.record_arm", {{"tracks", {"A", "FX Return"}}}), (Json{{"value", true}}));
    EXPECT_TRUE(strip("A").record_arm);
}

TEST_F(MixCommandsStrip, ExclusiveSolo) {
    struct Case {
        std::string solo_mode;
        Json args;
        bool others_stay;
    };
    // A solo clears the others when `exclusive` is true or when the solo mode contains "xor" and
    // `exclusive` is absent. An explicit false overrides the mode.
    const Case cases[] = {
        {"sip", {{"value", true}, {"exclusive", true}}, false},
        {"sip+xor", {{"value", true}}, false},
        {"sip+xor", {{"value", true}, {"exclusive", false}}, true},
        {"sip", {{"value", true}}, true},
    };
    for (const Case& c : cases) {
        engine.session_mut().edit.solo_mode = c.solo_mode;
        engine.session_mut().track_mut(id("A"))->mixer.solo = false;
        engine.session_mut().track_mut(id("B"))->mixer.solo = true;
        engine.session_mut().track_mut(id("M"))->mixer.solo = true;
        // `solo_safe` does not keep M's own solo from being cleared: M is expected to behave just
        // like B.
        engine.session_mut().track_mut(id("M"))->mixer.solo_safe = true;
        Json args = c.args;
        args["track"] = "A";
        EXPECT_EQ(ok("mix.solo", args), (Json{{"value", true}}));
        EXPECT_TRUE(strip("A").solo);
        EXPECT_EQ(strip("B").solo, c.others_stay) << args.dump() << c.solo_mode;
        EXPECT_EQ(strip("M").solo, c.others_stay) << args.dump() << c.solo_mode;
    }
    // Switching a solo off clears no others, even with `exclusive`. B is still soloed from the
    // last case, whose `others_stay` is true.
    ok("mix.solo", {{"track", "A"}, {"value", false}, {"exclusive", true}});
    EXPECT_FALSE(strip("A").solo);
    EXPECT_TRUE(strip("B").solo);
}

TEST_F(MixCommandsStrip, ClearSolosAndMutes) {
    engine.session_mut().track_mut(id("B"))->mixer.solo = true;
    engine.session_mut().track_mut(id("B"))->mixer.mute = true;
    // Taken after B was prepared and before the commands run, so only the commands could make the
    // comparison below fail.
    const auto untouched = engine.session()->tracks.handle(0);
    EXPECT_EQ(ok("mix.clear_solos", Json::object()), Json::object());
    EXPECT_EQ(ok("mix.clear_mutes", Json::object()), Json::object());
    EXPECT_FALSE(strip("B").solo || strip("B").mute);
    // A track with nothing to clear is not taken for change.
    EXPECT_EQ(engine.session()->tracks.handle(0), untouched);
    // A session without the fixture's tracks must also succeed. It needs its own engine, so
    // `run_command` is called directly instead of through ok().
    Engine empty{new_session("Empty", 48000)};
    EXPECT_EQ(*empty.run_command("mix.clear_solos", Json::object()), Json::object());
}

TEST_F(MixCommandsStrip, TrimAndAutomationMode) {
    EXPECT_EQ(ok("mix.trim", {{"track", "A"}, {"db", 30}}), (Json{{"db", 24}}));
    // A missing `db` is no error here; it resets the trim to 0, where `mix.volume` would refuse
    // the call.
    EXPECT_EQ(ok("mix.trim", {{"track", "A"}}), (Json{{"db", 0}}));
    EXPECT_EQ(strip("A").trim_db, 0);
    // The slash and underscore spellings both lead to one mode, and the reply uses the spelling
    // "TouchLatch".
    EXPECT_EQ(ok("mix.automation_mode", {{"track", "A"}, {"mode", "Touch/Latch"}}), (Json{{"mode", "TouchLatch"}}));
    EXPECT_EQ(strip("A").automation_mode, model::AutomationMode::TouchLatch);
    EXPECT_EQ(ok("mix.automation_mode", {{"track", "A"}, {"mode", "touch_latch"}}), (Json{{"mode", "TouchLatch"}}));
    // Spaces are not trimmed for modes, so " read" is refused, although slot and format texts
    // allow them.
    for (const Json& mode : {Json(" read"), Json("loud"), Json(3)})
        EXPECT_EQ(fails("mix.automation_mode", {{"track", "A"}, {"mode", mode}}), bad_params_text("mix.automation_mode", "unknown mode"));
    EXPECT_EQ(fails("mix.automation_mode", {{"track", "A"}}), bad_params_text("mix.automation_mode", "unknown mode"));
}

TEST_F(MixCommandsStrip, UndoRestoresExactly) {
    add_group({id("A"), id("B")}, {"volume", "mute", "solo"});
    const Session before = *engine.session();
    // One command from each area of the mixer, with the group in place so that an undo must also
    // restore the linked strip. A command that pushed no undo step, or two, would shift the later
    // comparisons.
    const std::pair<std::string, Json> steps[] = {
        {"mix.volume", {{"track", "A"}, {"db", -7}}},
        {"mix.pan", {{"track", "B"}, {"pan", 0.3}}},
        {"mix.solo", {{"track", "A"}, {"exclusive", true}}},
        {"mix.record_arm", {{"track", "A"}}},
        {"mix.automation_mode", {{"track", "B"}, {"mode", "write"}}},
        {"mix.insert", {{"track", "A"}, {"plugin", "compressor"}}},
        {"mix.send", {{"track", "A"}, {"bus", "FX"}}},
        {"mix.surround_pan", {{"track", "A"}, {"x", 0.5}}},
        {"setup.main_format", {{"format", "5.1"}}},
    };
    std::vector<Session> snapshots;
    for (const auto& [command, args] : steps) {
        // Stored before the command runs, so entry i is the state that undoing step i has to bring
        // back.
        snapshots.push_back(*engine.session());
        ok(command, args);
    }
    // Undo runs from the newest step to the oldest, which is why the copies are read backwards.
    for (auto it = snapshots.rbegin(); it != snapshots.rend(); ++it) {
        ok("edit.undo", Json::object());
        EXPECT_TRUE(*engine.session() == *it);
    }
    EXPECT_TRUE(*engine.session() == before);
}

// ---- slots ------------------------------------------------------------------

TEST(MixCommandsSlots, SlotArgReadsNumbersAndTexts) {
    // Integers 0 to 9 pass, but 3.0 does not, because a floating-point value is refused even when
    // whole. Letters a to j work in either case and with spaces around them, so " b " is 1 and "j"
    // is 9. Digits may carry a plus sign but no minus sign, and a number too long for an integer
    // is refused instead of wrapping around.
    const std::pair<Json, std::optional<std::size_t>> cases[] = {
        {0, 0}, {9, 9}, {10, std::nullopt}, {-1, std::nullopt}, {3.0, std::nullopt}, {2.5, std::nullopt},
        {"B", 1}, {" b ", 1}, {"1", 1}, {"+7", 7}, {"12", std::nullopt}, {"k", std::nullopt}, {"j", 9},
        {"+", std::nullopt}, {"-", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt},
        {"99999999999999999999999", std::nullopt}, {true, std::nullopt}, {nullptr, std::nullopt},
    };
    for (const auto& [value, expect] : cases) EXPECT_EQ(slot_arg(Json{{"slot", value}}, "slot"), expect) << value.dump();
    // Arguments that are not an object have no slot to read, and this must give an empty result
    // and not an exception.
    EXPECT_EQ(slot_arg(Json::array(), "slot"), std::nullopt);
}

// ---- inserts ----------------------------------------------------------------

using MixCommandsInsert = MixCommandsBase;

TEST_F(MixCommandsInsert, InsertChoosesSlots) {
    // Without a slot the first empty one is taken, so three calls fill 0, 1 and 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ok("mix.insert", {{"track", "A"}, {"plugin", "compressor"}}),
                  (Json{{"plugin", "compressor"}, {"slot", i}, {"track", id("A")}}));
    // Four ways to write slot 1, which is in use. A valid slot is replaced and not skipped.
    for (const Json& slot : {Json("B"), Json(" b "), Json("1"), Json(1)}) {
        EXPECT_EQ(ok("mix.insert", {{"track", "A"}, {"plugin", "gain"}, {"slot", slot}})["slot"], 1) << slot.dump();
        EXPECT_EQ(strip("A").inserts[1]->plugin, "gain");
        // Puts the compressor back, so the next spelling has a visible replacement to make.
        ok("mix.insert", {{"track", "A"}, {"plugin", "compressor"}, {"slot", 1}});
    }
    // An invalid slot counts as absent.
    EXPECT_EQ(ok("mix.insert", {{"track", "A"}, {"plugin", "gain"}, {"slot", 12}})["slot"], 3);
    EXPECT_EQ(ok("mix.insert", {{"track", "A"}, {"plugin", "gain"}, {"slot", "k"}})["slot"], 4);
    // Fills slots 5 to 9. After that an invalid slot has no empty one to fall back on and the
    // command fails.
    for (int i = 5; i < 10; ++i) ok("mix.insert", {{"track", "A"}, {"plugin", "gain"}});
    EXPECT_EQ(fails("mix.insert", {{"track", "A"}, {"plugin", "gain"}, {"slot", "k"}}),
              bad_params_text("mix.insert", "all insert slots are in use"));
    EXPECT_EQ(fails("mix.insert", {{"track", "A"}}), bad_params_text("mix.insert", "`plugin` required"));
    EXPECT_EQ(fails("mix.insert", {{"track", "A"}, {"plugin", "au:x"}}), bad_params_text("mix.insert", "unknown plugin `au:x`"));
    // Plug-in ids are matched with their case, unlike slot letters and bus names.
    EXPECT_EQ(fails("mix.insert", {{"track", "A"}, {"plugin", "Compressor"}}),
              bad_params_text("mix.insert", "unknown plugin `Compressor`"));
}

TEST_F(MixCommandsInsert, InsertParamsClampAndDefault) {
    // A number out of range is clamped, here 40 to the maximum of 0, while a value that is not a
    // number gives the default, 4 for the ratio.
    ok("mix.insert", {{"track", "A"}, {"plugin", "compressor"}, {"params", {{"threshold", 40}, {"ratio", "x"}}}});
    const model::Insert& insert = *strip("A").inserts[0];
    EXPECT_EQ(insert.params.at("threshold"), 0);
    EXPECT_EQ(insert.params.at("ratio"), 4);
    // The preset label is the factory one even though parameters were passed.
    EXPECT_EQ(insert.preset, "<factory default>");
    EXPECT_FALSE(insert.state);
    // One unknown parameter refuses the whole insert, and fails() confirms that the slot is left
    // as it was.
    EXPECT_EQ(fails("mix.insert", {{"track", "A"}, {"plugin", "compressor"}, {"params", {{"nope", 1}}}}),
              bad_params_text("mix.insert", "`compressor` has no parameter `nope`"));
}

TEST_F(MixCommandsInsert, NoiseReductionTakesTheNoisePrint) {
    ok("mix.insert", {{"track", "A"}, {"plugin", "qel_noise_reduction"}});
    // No noise print has been stored yet, so the insert succeeds without state.
    EXPECT_FALSE(strip("A").inserts[0]->state);
    const std::vector<std::uint8_t> print = {1, 2, 3, 4, 5};
    // The session keeps the print as base64 text, the form in which the insert's state must hold
    // it.
    engine.session_mut().qel_noise_print = base::base64_encode(print);
    ok("mix.insert", {{"track", "A"}, {"plugin", "qel_noise_reduction"}});
    // The print is picked up when the insert is made.
    EXPECT_EQ(strip("A").inserts[1]->state, base::base64_encode(print));
    ok("mix.insert", {{"track", "A"}, {"plugin", "compressor"}});
    // Other plug-ins must not receive the print, even while the session holds one.
    EXPECT_FALSE(strip("A").inserts[2]->state);
}

TEST_F(MixCommandsInsert, EditingAnInsert) {
    ok("mix.insert", {{"track", "A"}, {"plugin", "compressor"}});
    // The reply gives the stored value and not the requested one: 1000 is held to 100.
    EXPECT_EQ(ok("mix.insert_param", {{"track", "A"}, {"slot", "a"}, {"param", "ratio"}, {"value", 1000}}),
              (Json{{"value", 100}}));
    // A text is an error here, whereas `mix.insert` would use the default in its place.
    EXPECT_EQ(fails("mix.insert_param", {{"track", "A"}, {"slot", 0}, {"param", "ratio"}, {"value", "2"}}),
              bad_params_text("mix.insert_param", "`value` must be a number"));
    EXPECT_EQ(fails("mix.insert_param", {{"track", "A"}, {"slot", 0}, {"value", 2}}), bad_params_text("mix.insert_param", "`param` required"));
    EXPECT_EQ(fails("mix.insert_param", {{"track", "A"}, {"slot", 4}, {"param", "ratio"}, {"value", 2}}),
              bad_params_text("mix.insert_param", "empty slot"));
    EXPECT_EQ(fails("mix.insert_param", {{"track", "A"}, {"slot", 0}, {"param", "x"}, {"value", 2}}),
              bad_params_text("mix.insert_param", "`compressor` has no parameter `x`"));
    // Slot and parameter are both invalid, and the slot is the one reported. An invalid slot is an
    // error in this command, not a request for a free one.
    EXPECT_EQ(fails("mix.insert_param", {{"track", "A"}, {"slot", 10}, {"param", "x"}, {"value", 2}}),
              bad_params_text("mix.insert_param", "`slot` must be 0..9 or a..j"));

    // Unknown names are skipped and left out of the count, so one of two is set. The
    // single-parameter command refuses them.
    EXPECT_EQ(ok("mix.insert_params", {{"track", "A"}, {"slot", 0}, {"params", {{"nope", 1}, {"threshold", -30}}}}),
              (Json{{"set", 1}}));
    EXPECT_EQ(strip("A").inserts[0]->params.at("threshold"), -30);
    // An empty object is valid and can be used to change just the preset.
    EXPECT_EQ(ok("mix.insert_params", {{"track", "A"}, {"slot", 0}, {"params", Json::object()}, {"preset", "Vocal"}}),
              (Json{{"set", 0}}));
    EXPECT_EQ(strip("A").inserts[0]->preset, "Vocal");
    // Without a `preset` key the name "Vocal" stays, although a parameter changes.
    ok("mix.insert_params", {{"track", "A"}, {"slot", 0}, {"params", {{"ratio", 2}}}});
    EXPECT_EQ(strip("A").inserts[0]->preset, "Vocal");
    EXPECT_EQ(fails("mix.insert_params", {{"track", "A"}, {"slot", 0}, {"params", 3}}),
              bad_params_text("mix.insert_params", "`params` must be an object"));

    EXPECT_EQ(ok("mix.insert_bypass", {{"track", "A"}, {"slot", 0}}), (Json{{"bypass", true}}));
    EXPECT_EQ(ok("mix.insert_bypass", {{"track", "A"}, {"slot", 0}}), (Json{{"bypass", false}}));
    // Setting true twice must give true twice; only calls without `value` flip the switch.
    EXPECT_EQ(ok("mix.insert_bypass", {{"track", "A"}, {"slot", 0}, {"value", true}}), (Json{{"bypass", true}}));
    EXPECT_EQ(ok("mix.insert_bypass", {{"track", "A"}, {"slot", 0}, {"value", true}}), (Json{{"bypass", true}}));
    EXPECT_EQ(fails("mix.insert_bypass", {{"track", "A"}, {"slot", 1}}), bad_params_text("mix.insert_bypass", "empty slot"));
}

TEST_F(MixCommandsInsert, MoveAndRemove) {
    ok("mix.insert", {{"track", "A"}, {"plugin", "compressor"}, {"slot", 0}});
    ok("mix.insert", {{"track", "A"}, {"plugin", "gain"}, {"slot", 5}});
    // The letter "f" is slot 5. Both slots are in use, so the two inserts change places.
    ok("mix.insert_move", {{"track", "A"}, {"from", 0}, {"to", "f"}});
    EXPECT_EQ(strip("A").inserts[0]->plugin, "gain");
    EXPECT_EQ(strip("A").inserts[5]->plugin, "compressor");
    // Moving to an empty slot is the same exchange with nothing coming back, so slot 5 ends up
    // empty.
    ok("mix.insert_move", {{"track", "A"}, {"from", 5}, {"to", 7}});
    EXPECT_FALSE(strip("A").inserts[5]);
    EXPECT_EQ(strip("A").inserts[7]->plugin, "compressor");
    const Session before = *engine.session();
    // Moving an insert onto itself succeeds and must leave the session equal to the copy.
    ok("mix.insert_move", {{"track", "A"}, {"from", 7}, {"to", 7}});
    EXPECT_TRUE(*engine.session() == before);
    EXPECT_EQ(fails("mix.insert_move", {{"track", "A"}, {"to", 7}}), bad_params_text("mix.insert_move", "`from` slot"));
    EXPECT_EQ(fails("mix.insert_move", {{"track", "A"}, {"from", 7}, {"to", "k"}}), bad_params_text("mix.insert_move", "`to` slot"));
    EXPECT_EQ(ok("mix.insert_remove", {{"track", "A"}, {"slot", 7}}), Json::object());
    // Removing from an empty slot is not an error, so the call can be repeated.
    EXPECT_EQ(ok("mix.insert_remove", {{"track", "A"}, {"slot", 7}}), Json::object());
    EXPECT_FALSE(strip("A").inserts[7]);
}

TEST_F(MixCommandsInsert, InsertStateIsNeitherJournaledNorUndoable) {
    ok("mix.insert", {{"track", "A"}, {"plugin", "compressor"}, {"slot", 2}});
    // These sizes are read after the insert, so any growth below would come from
    // `mix.insert_state` itself.
    const std::size_t undo_steps = engine.undo_stack().size();
    const std::size_t journal = engine.history.size();
    const std::uint64_t revision = engine.revision();
    // Four base64 characters carry three bytes, and the reply counts the decoded bytes.
    EXPECT_EQ(ok("mix.insert_state", {{"track", "A"}, {"slot", "c"}, {"state", "AQID"}}), (Json{{"bytes", 3}}));
    EXPECT_EQ(strip("A").inserts[2]->state, "AQID");
    EXPECT_EQ(engine.undo_stack().size(), undo_steps);
    EXPECT_EQ(engine.history.size(), journal);
    // The revision still rises, so code that watches it learns of the new state although no undo
    // step exists.
    EXPECT_GT(engine.revision(), revision);
    // Storing an empty text removes the state; it does not leave a present but empty one.
    EXPECT_EQ(ok("mix.insert_state", {{"track", "A"}, {"slot", 2}, {"state", ""}}), (Json{{"bytes", 0}}));
    EXPECT_FALSE(strip("A").inserts[2]->state);
    // Sets a state again, so that clearing it with null has something to remove.
    ok("mix.insert_state", {{"track", "A"}, {"slot", 2}, {"state", "AQID"}});
    EXPECT_EQ(ok("mix.insert_state", {{"track", "A"}, {"slot", "+2"}, {"state", nullptr}}), (Json{{"bytes", 0}}));
    EXPECT_FALSE(strip("A").inserts[2]->state);

    const std::string name = "mix.insert_state";
    // A number above 9 or a text that names no slot is "out of range", while -1, 2.5 and a boolean
    // are of the wrong form and get the other message. The slot is checked before the state:
    // several entries carry no state and still report the slot. Track A has no instrument, so that
    // slot is empty.
    const std::pair<Json, std::string> errors[] = {
        {{{"slot", 2}}, "`track` required"},
        {{{"track", "A"}}, "`slot` required"},
        {{{"track", "A"}, {"slot", 10}}, "slot out of range"},
        {{{"track", "A"}, {"slot", "k"}}, "slot out of range"},
        {{{"track", "A"}, {"slot", "12"}}, "slot out of range"},
        {{{"track", "A"}, {"slot", ""}}, "slot out of range"},
        {{{"track", "A"}, {"slot", -1}}, "`slot` must be a number or a letter"},
        {{{"track", "A"}, {"slot", 2.5}}, "`slot` must be a number or a letter"},
        {{{"track", "A"}, {"slot", true}}, "`slot` must be a number or a letter"},
        {{{"track", "A"}, {"slot", 2}, {"state", "!!"}}, "`state` is not valid base64 (or is too large)"},
        {{{"track", "A"}, {"slot", 2}, {"state", 5}}, "`state` must be a base64 string or null"},
        {{{"track", "A"}, {"slot", 3}, {"state", "AQID"}}, "empty slot"},
        {{{"track", "A"}, {"slot", "instrument"}, {"state", "AQID"}}, "empty slot"},
    };
    for (const auto& [args, message] : errors) EXPECT_EQ(fails(name, args), bad_params_text(name, message)) << args.dump();
    EXPECT_EQ(fails(name, {{"track", "Nobody"}, {"slot", 2}}), bad_params_text(name, "no track named `Nobody`"));

    // The instrument slot.
    engine.session_mut().track_mut(id("Keys"))->instrument = model::Insert::make("sampler");
    // The word is accepted with spaces and in any case, like the slot letters. With its padding,
    // the text decodes to 4 bytes.
    EXPECT_EQ(ok(name, {{"track", "Keys"}, {"slot", " Instrument "}, {"state", "AQIDBA=="}}), (Json{{"bytes", 4}}));
    EXPECT_EQ(track("Keys").instrument->state, "AQIDBA==");
}

TEST_F(MixCommandsInsert, StateTooLargeIsRefusedBeforeDecoding) {
    ok("mix.insert", {{"track", "A"}, {"plugin", "compressor"}});
    // The length is a multiple of four and "A" is a valid base64 character, so nothing but the
    // size can cause the refusal. It would decode to 89478488 / 4 * 3 = 67108866 bytes, two more
    // than 64 MiB.
    const std::string huge(89'478'488, 'A');
    EXPECT_EQ(fails("mix.insert_state", {{"track", "A"}, {"slot", 0}, {"state", huge}}),
              bad_params_text("mix.insert_state", "`state` is not valid base64 (or is too large)"));
}

TEST_F(MixCommandsInsert, HostedPluginsComeThroughTheRegistry) {
    // Before a host is registered the id is unknown. This check has to come before the two
    // registrations.
    EXPECT_EQ(fails("mix.insert", {{"track", "A"}, {"plugin", "clap:com.fake.fx"}}),
              bad_params_text("mix.insert", "unknown plugin `clap:com.fake.fx`"));
    mix::set_host_describer(mix::PluginHost::Clap, &fake_clap);
    mix::set_host_describer(mix::PluginHost::Vst3, &fake_vst3);
    for (const dsp::PluginInfo* info : {&clap_synth, &clap_fx, &vst3_synth, &vst3_fx}) {
        // Slot 0 is reused, so each plug-in replaces the one before it and cannot inherit its
        // parameters.
        const Json result = ok("mix.insert", {{"track", "B"}, {"plugin", info->id}, {"slot", 0}});
        EXPECT_EQ(result["plugin"], info->id);
        const model::Insert& insert = *strip("B").inserts[0];
        // Ends the test if the map is empty, because the next check dereferences `begin()`.
        ASSERT_EQ(insert.params.size(), 1u);
        EXPECT_EQ(insert.params.begin()->second, info->params[0].default_value);
        // Its name goes with the session, for a machine without the plug-in.
        EXPECT_EQ(insert.plugin_name, std::string(info->name));
        const std::string param(info->params[0].id);
        // A value far below the range shows that the bounds come from the host's description: 20
        // for the synths and 0 for the effects.
        EXPECT_EQ(ok("mix.insert_param", {{"track", "B"}, {"slot", 0}, {"param", param}, {"value", -1e9}}),
                  (Json{{"value", info->params[0].min}}));
    }
    // Bounds a host got wrong are never clamped with: the internal error.
    for (const char* param : {"reversed", "endless"}) {
        const std::string expect =
            fmt::format("internal error in `mix.insert`: parameter `{}` of `clap:com.fake.broken` has invalid bounds", param);
        // The text begins with "internal error" and not "bad parameters", since the caller's value
        // of 3 is not at fault. fails() also confirms that no insert was left behind.
        EXPECT_EQ(fails("mix.insert", {{"track", "B"}, {"plugin", "clap:com.fake.broken"}, {"params", {{param, 3}}}}), expect);
    }
    // Without `params` the bounds are not needed, so the plug-in can be inserted on its defaults.
    // The next two checks need it in place.
    ok("mix.insert", {{"track", "B"}, {"plugin", "clap:com.fake.broken"}, {"slot", 1}});
    EXPECT_EQ(fails("mix.insert_param", {{"track", "B"}, {"slot", 1}, {"param", "reversed"}, {"value", 3}}),
              "internal error in `mix.insert_param`: parameter `reversed` of `clap:com.fake.broken` has invalid bounds");
    EXPECT_EQ(fails("mix.insert_params", {{"track", "B"}, {"slot", 1}, {"params", {{"reversed", 3}}}}),
              "internal error in `mix.insert_params`: parameter `reversed` of `clap:com.fake.broken` has invalid bounds");
    // An insert whose host went away is an unknown plug-in.
    mix::set_host_describer(mix::PluginHost::Clap, nullptr);
    // The insert is still in slot 1, but its description can no longer be found. That is reported
    // before the bounds matter, so this is an ordinary parameter error.
    EXPECT_EQ(fails("mix.insert_param", {{"track", "B"}, {"slot", 1}, {"param", "reversed"}, {"value", 3}}),
              bad_params_text("mix.insert_param", "unknown plugin"));
}

// ---- sends and busses ---------------------------------------------------------

using MixCommandsSend = MixCommandsBase;

TEST_F(MixCommandsSend, SendCreatesOrReusesBusses) {
    const Json first = ok("mix.send", {{"track", "A"}, {"bus", "FX"}});
    ASSERT_EQ(engine.session()->busses.size(), 1u);
    const model::Bus& bus = engine.session()->busses[0];
    // The bus did not exist, so the command made it and returned its id together with the first
    // empty slot.
    EXPECT_EQ(first, (Json{{"bus", bus.id}, {"slot", 0}}));
    EXPECT_EQ(bus.name, "FX");
    EXPECT_EQ(bus.format, model::ChannelFormat::stereo());
    const model::SendSlot& send = *strip("A").sends[0];
    // A new send starts at the bottom of the range, which keeps it from being heard until someone
    // raises it.
    EXPECT_EQ(send.level_db, -144);
    EXPECT_FALSE(send.pre_fader);
    EXPECT_TRUE(send.follow_main_pan);
    EXPECT_EQ(send.target, model::Route::bus(bus.id));

    // Bus names are compared without regard to case, so "fx" finds "FX". A second send to the same
    // bus is allowed and takes the next slot.
    EXPECT_EQ(ok("mix.send", {{"track", "A"}, {"bus", "fx"}}), (Json{{"bus", bus.id}, {"slot", 1}}));
    EXPECT_EQ(engine.session()->busses.size(), 1u);
    // The level is held to 12. Slots are counted per track, so B starts at 0 again.
    EXPECT_EQ(ok("mix.send", {{"track", "B"}, {"bus", "Verb"}, {"level_db", 40}, {"pre_fader", true}})["slot"], 0);
    EXPECT_EQ(strip("B").sends[0]->level_db, 12);
    EXPECT_TRUE(strip("B").sends[0]->pre_fader);
    // A level that is not a number counts as absent and gives the default of -144.
    ok("mix.send", {{"track", "M"}, {"bus", "Verb"}, {"level_db", "loud"}});
    EXPECT_EQ(strip("M").sends[0]->level_db, -144);
    // An empty name is accepted here and creates a bus, while `mix.new_bus` refuses one.
    ok("mix.send", {{"track", "M"}, {"bus", ""}});
    EXPECT_EQ(engine.session()->busses.back().name, "");
    EXPECT_EQ(fails("mix.send", {{"track", "A"}}), bad_params_text("mix.send", "`bus` required"));
}

TEST_F(MixCommandsSend, RetargetKeepsTheSend) {
    ok("mix.send", {{"track", "A"}, {"bus", "One"}, {"slot", 2}, {"level_db", -6}});
    // Gives the send values that differ from the defaults, so the checks below can tell a kept
    // send from a new one.
    ok("mix.send_level", {{"track", "A"}, {"slot", "c"}, {"pan", -0.5}, {"mute", true}});
    // Naming a slot in use changes just the target; level, pan and mute stay because they were not
    // passed.
    const Json result = ok("mix.send", {{"track", "A"}, {"bus", "Two"}, {"slot", 2}});
    const model::SendSlot& send = *strip("A").sends[2];
    EXPECT_EQ(send.level_db, -6);
    EXPECT_EQ(send.pan, -0.5f);
    EXPECT_TRUE(send.mute);
    EXPECT_EQ(send.target, model::Route::bus(result["bus"].get<std::uint64_t>()));
    // A level that is passed does overwrite the old one, so the send ends at 3 and not at -6.
    ok("mix.send", {{"track", "A"}, {"bus", "One"}, {"slot", 2}, {"level_db", 3}});
    EXPECT_EQ(strip("A").sends[2]->level_db, 3);
}

TEST_F(MixCommandsSend, FullSlotsLeaveNoBusBehind) {
    // Ten calls on one bus fill every slot and leave a single bus in the session.
    for (int i = 0; i < 10; ++i) ok("mix.send", {{"track", "A"}, {"bus", "FX"}});
    EXPECT_EQ(fails("mix.send", {{"track", "A"}, {"bus", "New"}}), bad_params_text("mix.send", "all send slots are in use"));
    // The command must not leave "New" behind when it finds no slot for the send.
    EXPECT_EQ(engine.session()->bus_by_name("New"), nullptr);
}

TEST_F(MixCommandsSend, SendLevelKeys) {
    ok("mix.send", {{"track", "A"}, {"bus", "FX"}, {"level_db", -10}});
    struct Case {
        Json args;
        float level, pan;
        bool mute, pre;
    };
    // The cases build on each other, so every row also lists what earlier rows left. The level
    // goes to -144, then 1e300 is held to 12, whereas `mix.volume` would ignore that value. The
    // key here is `db`, so `level_db` has no effect. The text "no" is not a boolean, and mute
    // stays on.
    const Case cases[] = {
        {{{"db", -200}}, -144, 0, false, false},
        {{{"db", 1e300}}, 12, 0, false, false},
        {{{"level_db", -3}}, 12, 0, false, false},
        {{{"pan", 2}}, 12, 1, false, false},
        {{{"mute", true}}, 12, 1, true, false},
        {{{"mute", "no"}, {"pre_fader", true}, {"db", -6.5}}, -6.5f, 1, true, true},
    };
    for (const Case& c : cases) {
        Json args = c.args;
        args["track"] = "A";
        args["slot"] = 0;
        const Json result = ok("mix.send_level", args);
        const model::SendSlot& send = *strip("A").sends[0];
        // The reply holds the whole send after the change, including the fields that were not
        // passed.
        EXPECT_EQ(result, (Json{{"send", model::to_value(send)}}));
        EXPECT_EQ(send.level_db, c.level) << args.dump();
        EXPECT_EQ(send.pan, c.pan) << args.dump();
        EXPECT_EQ(send.mute, c.mute) << args.dump();
        EXPECT_EQ(send.pre_fader, c.pre) << args.dump();
    }
    EXPECT_EQ(fails("mix.send_level", {{"track", "A"}, {"slot", 1}, {"db", 0}}), bad_params_text("mix.send_level", "empty send slot"));
    EXPECT_EQ(ok("mix.send_remove", {{"track", "A"}, {"slot", 0}}), Json::object());
    // As with inserts, removing an empty send slot succeeds.
    EXPECT_EQ(ok("mix.send_remove", {{"track", "A"}, {"slot", 0}}), Json::object());
    EXPECT_FALSE(strip("A").sends[0]);
}

TEST_F(MixCommandsSend, NewBus) {
    const Json drums = ok("mix.new_bus", {{"name", " Drums "}, {"format", "5.1"}});
    // The name is stored as given, spaces included.
    EXPECT_EQ(engine.session()->busses.back().name, " Drums ");
    EXPECT_EQ(engine.session()->busses.back().format, model::ChannelFormat::of(model::ChannelFormat::Kind::Surround51));
    ok("mix.new_bus", {{"name", "Wide"}, {"format", "surround"}});
    // An unknown format falls back to stereo without an error, unlike `setup.main_format`, which
    // refuses it.
    EXPECT_EQ(engine.session()->busses.back().format, model::ChannelFormat::stereo());
    // An existing name changes nothing and adds no undo step.
    const std::size_t steps = engine.undo_stack().size();
    // The name matches in spite of its case, so the first bus is returned and the request for mono
    // is ignored.
    EXPECT_EQ(ok("mix.new_bus", {{"name", " drums "}, {"format", "Mono"}}), drums);
    EXPECT_EQ(engine.undo_stack().size(), steps);
    // A name made of spaces counts as missing, and so does one that is not a text.
    for (const Json& name : {Json(""), Json("   "), Json(4)})
        EXPECT_EQ(fails("mix.new_bus", {{"name", name}}), bad_params_text("mix.new_bus", "`name` required"));
}

// ---- surround and the main format -----------------------------------------------

using MixCommandsSurround = MixCommandsBase;

// Builds the expected JSON through the model's own conversion, so the tests need not repeat the
// field names. The six arguments are all floats, and a swapped pair would compile unnoticed.
Json surround_json(float x, float y, float z, float divergence, float center, float lfe) {
    model::SurroundPan pan{x, y, z, divergence, center, lfe};
    return model::to_value(pan);
}

TEST_F(MixCommandsSurround, SurroundPanStartsFromTheDefault) {
    const Json all = ok("mix.surround_pan", {{"tracks", {"A", "Master"}}, {"x", 2}, {"y", -3}});
    // The master is passed over: the reply lists A alone. The values 2 and -3 are held to 1 and
    // -1, and the other fields show the defaults, with center 100 and LFE -144.
    EXPECT_EQ(all, (Json{{"tracks", {{{"surround", surround_json(1, -1, 0, 0, 100, -144)}, {"track", id("A")}}}}}));
    EXPECT_FALSE(strip("Master").surround);
    engine.session_mut().track_mut(id("M"))->mixer.pan = {-0.5f};
    ok("mix.surround_pan", {{"tracks", {"M", "B"}}, {"lfe_db", -200}});
    // Without a surround position yet, a mono track starts at its own pan, so x is -0.5. Stereo B
    // starts in the middle with x = 0. Both start with y = 1.
    EXPECT_EQ(strip("M").surround, (model::SurroundPan{-0.5f, 1, 0, 0, 100, -144}));
    EXPECT_EQ(strip("B").surround, (model::SurroundPan{0, 1, 0, 0, 100, -144}));
    // From the second call on, the stored position is the base, so x and y stay. Center 300 is
    // held to 100, and the text for divergence is ignored.
    ok("mix.surround_pan", {{"track", "M"}, {"z", 0.5}, {"center", 300}, {"divergence", "wide"}});
    EXPECT_EQ(strip("M").surround, (model::SurroundPan{-0.5f, 1, 0.5f, 0, 100, -144}));
    // The text "true" is not a boolean and does not clear anything.
    ok("mix.surround_pan", {{"track", "M"}, {"clear", "true"}});
    EXPECT_TRUE(strip("M").surround);
    EXPECT_EQ(ok("mix.surround_pan", {{"track", "M"}, {"clear", true}}),
              (Json{{"tracks", {{{"surround", nullptr}, {"track", id("M")}}}}}));
    EXPECT_FALSE(strip("M").surround);
}

TEST_F(MixCommandsSurround, SendSurroundPan) {
    ok("mix.send", {{"track", "A"}, {"bus", "FX"}, {"slot", "c"}});
    // A send that does not follow the main pan starts from its own pan, here -1, which becomes x
    // in the reply below.
    engine.session_mut().track_mut(id("A"))->mixer.sends[2]->follow_main_pan = false;
    engine.session_mut().track_mut(id("A"))->mixer.sends[2]->pan = -1;
    EXPECT_EQ(ok("mix.send_surround_pan", {{"track", "A"}, {"slot", "c"}, {"y", 0}}),
              (Json{{"slot", 2}, {"surround", surround_json(-1, 0, 0, 0, 100, -144)}, {"track", id("A")}}));
    // Following the main pan, the send starts from the track's own position.
    ok("mix.send", {{"track", "A"}, {"bus", "FX"}, {"slot", 3}});
    // This moves the track, not the send. The next call must pick up x = 0.25 and z = 1 from it.
    ok("mix.surround_pan", {{"track", "A"}, {"x", 0.25}, {"z", 1}});
    ok("mix.send_surround_pan", {{"track", "A"}, {"slot", 3}, {"lfe_db", 0}});
    EXPECT_EQ(strip("A").sends[3]->surround, (model::SurroundPan{0.25f, 1, 1, 0, 100, 0}));
    // Clearing returns null for the position; the send itself stays in slot 3.
    EXPECT_EQ(ok("mix.send_surround_pan", {{"track", "A"}, {"slot", 3}, {"clear", true}})["surround"], nullptr);
    EXPECT_EQ(fails("mix.send_surround_pan", {{"track", "A"}, {"slot", 10}}),
              bad_params_text("mix.send_surround_pan", "`slot` must be 0..9 or a..j"));
    EXPECT_EQ(fails("mix.send_surround_pan", {{"track", "A"}, {"slot", 5}}), bad_params_text("mix.send_surround_pan", "empty send slot"));
}

TEST_F(MixCommandsSurround, MainFormatRenamesAutomaticNamesAndFollowingRoutes) {
    // Three routes with the output's current name: a track output, a send target and an input. The
    // first two must follow the renaming, but an input names a different kind of port and must
    // keep its text.
    engine.session_mut().track_mut(id("A"))->mixer.output = model::Route::hardware("Out 1-2");
    ok("mix.send", {{"track", "B"}, {"bus", "FX"}});
    engine.session_mut().track_mut(id("B"))->mixer.sends[0]->target = model::Route::hardware("Out 1-2");
    engine.session_mut().track_mut(id("M"))->mixer.input = model::Route::hardware("Out 1-2");

    // The automatic name is built from the channel count, so six channels turn "Out 1-2" into "Out
    // 1-6".
    EXPECT_EQ(ok("setup.main_format", {{"format", "5.1"}}),
              (Json{{"channels", 6}, {"format", "5.1"}, {"output", "Out 1-6"}}));
    const auto surround51 = model::ChannelFormat::of(model::ChannelFormat::Kind::Surround51);
    EXPECT_EQ(engine.session()->outputs[0].name, "Out 1-6");
    EXPECT_EQ(engine.session()->outputs[0].format, surround51);
    EXPECT_EQ(strip("A").output, model::Route::hardware("Out 1-6"));
    EXPECT_EQ(strip("B").sends[0]->target, model::Route::hardware("Out 1-6"));
    EXPECT_EQ(strip("M").input, model::Route::hardware("Out 1-2"));
    // The master takes on the new format and loses its pan entries, which 5.1 does not use.
    // Ordinary tracks such as B keep their own format.
    EXPECT_EQ(track("Master").format, surround51);
    EXPECT_TRUE(strip("Master").pan.empty());
    EXPECT_EQ(track("B").format, model::ChannelFormat::stereo());

    // The same format again changes nothing.
    const Session before = *engine.session();
    const std::size_t steps = engine.undo_stack().size();
    EXPECT_EQ(ok("setup.main_format", {{"format", "5.1"}})["output"], "Out 1-6");
    EXPECT_TRUE(*engine.session() == before);
    EXPECT_EQ(engine.undo_stack().size(), steps);

    // Format names are trimmed and matched in any case. Going back to two channels also restores
    // the old name and, below, the master's {-1, 1} pan.
    EXPECT_EQ(ok("setup.main_format", {{"format", "  STEREO "}}),
              (Json{{"channels", 2}, {"format", "Stereo"}, {"output", "Out 1-2"}}));
    EXPECT_EQ(strip("Master").pan, (std::vector<float>{-1, 1}));
}

TEST_F(MixCommandsSurround, MainFormatErrorsAndNames) {
    const std::string name = "setup.main_format";
    // The channel count must be 2 to 16. Fourth order has (4 + 1) squared = 25 channels and is
    // refused, while third order has 16 and just passes below. "Surround51" resembles the
    // enumerator but is not a format name.
    const std::pair<Json, std::string> errors[] = {
        {Json::object(), "`format` required"},
        {{{"format", 51}}, "`format` required"},
        {{{"format", "Mono"}}, "the main output must have 2 to 16 channels (`Mono` has 1)"},
        {{{"format", "4th Order Ambisonics"}}, "the main output must have 2 to 16 channels (`4th Order Ambisonics` has 25)"},
        {{{"format", "Surround51"}}, "unknown format `Surround51`"},
    };
    for (const auto& [args, message] : errors) EXPECT_EQ(fails(name, args), bad_params_text(name, message)) << args.dump();
    EXPECT_EQ(ok(name, {{"format", "3rd order ambisonics"}})["channels"], 16);

    // A name that was not generated is kept when the format changes.
    engine.session_mut().outputs[0].name = "Main Speakers";
    EXPECT_EQ(ok(name, {{"format", "7.1"}}), (Json{{"channels", 8}, {"format", "7.1"}, {"output", "Main Speakers"}}));
    // With no output to change, the command creates one and gives it an automatic name, here for
    // four channels.
    engine.session_mut().outputs.clear();
    EXPECT_EQ(ok(name, {{"format", "Quad"}})["output"], "Out 1-4");
    EXPECT_EQ(engine.session()->outputs.size(), 1u);
}

// ---- the VST3 list -------------------------------------------------------------

using MixCommandsVst3 = MixCommandsBase;

TEST_F(MixCommandsVst3, ListComesFromTheHost) {
    // Without a lister the reply is an empty array and not an error.
    EXPECT_EQ(ok("engine.vst3_plugins", Json::object()), Json::array());
    mix::set_vst3_lister(&fake_vst3_list);
    vst3_scans = 0;
    const Json first = ok("engine.vst3_plugins", Json::object());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]["id"], "vst3:0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(first[0]["is_instrument"], true);
    EXPECT_EQ(first[1]["name"], "V FX");
    // The text "true" does not count as a request to rescan, so the scan count stays at 1.
    EXPECT_EQ(ok("engine.vst3_plugins", {{"rescan", "true"}}), first);
    EXPECT_EQ(vst3_scans, 1);
    ok("engine.vst3_plugins", {{"rescan", true}});
    EXPECT_EQ(vst3_scans, 2);
    // Listing plug-ins edits nothing, so it must leave neither an undo step nor a journal entry.
    EXPECT_TRUE(engine.undo_stack().empty());
    EXPECT_TRUE(engine.history.empty());
}

// ---- merged drags ------------------------------------------------------------------

using MixCommandsMerge = MixCommandsBase;

TEST_F(MixCommandsMerge, DragsAreOneUndoStep) {
    add_group({id("A"), id("B")}, {"volume"});
    // The second pass repeats the drags with a full undo stack, where every new step pushes out
    // the oldest.
    for (const bool at_limit : {false, true}) {
        if (at_limit)
            for (std::uint64_t i = 0; i < engine.undo_limit() + 5; ++i)
                ok("mix.trim", {{"track", "M"}, {"db", static_cast<double>(i % 7)}});
        // Copied after the filling, so this is the state from just before the first drag.
        const Session before = *engine.session();
        const std::size_t steps = engine.undo_stack().size();
        // Fifty changes under one key end at -50 * 0.5 = -25 and must form a single step. B moves
        // along through the group, so undoing the step has to restore both strips.
        for (int i = 1; i <= 50; ++i)
            ASSERT_TRUE(engine.run_command_merged("mix.volume", {{"track", "A"}, {"db", -i * 0.5}}, "fader:A"));
        EXPECT_EQ(strip("A").volume_db, -25);
        // Ends the drag, so that later changes cannot join this step.
        engine.clear_merge_key();
        for (int i = 1; i <= 20; ++i)
            ASSERT_TRUE(engine.run_command_merged("mix.pan", {{"track", "B"}, {"pan", i * 0.05}}, "pan:B"));
        engine.clear_merge_key();
        // Two drags add two steps. At the limit the size stays the same, because two old steps are
        // dropped.
        EXPECT_EQ(engine.undo_stack().size(), at_limit ? steps : steps + 2);
        EXPECT_TRUE(engine.redo_stack().empty());
        ok("edit.undo", Json::object());
        EXPECT_EQ(strip("A").volume_db, -25);
        // The first undo takes back the whole pan drag and not just its last movement, while the
        // volume keeps its final value.
        EXPECT_EQ(strip("B").pan, before.track_by_name("B")->mixer.pan);
        ok("edit.undo", Json::object());
        EXPECT_TRUE(*engine.session() == before);
        // Both undone drags must be available for redo. Afterwards the next pass starts with them
        // applied again.
        ok("edit.redo", Json::object());
        ok("edit.redo", Json::object());
    }
}

}  // namespace
}  // namespace wavelark::engine
