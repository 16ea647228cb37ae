// The instrument and sampler commands through the dispatcher: session
// before, arguments, result or exact error, session after; undo restores
// the session exactly (the sampler's new source with the instrument).

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "wavelark/audio_io/wav.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"

#include "command_test_support.hpp"

namespace wavelark::engine {
namespace {

using test::fails;
using test::ok;
using test::ok_undoable;
using test::track;

namespace fs = std::filesystem;

using model::ChannelFormat;
using model::Session;
using model::Track;
using model::TrackKind;




// Each test shapes the fixture's session directly, moves it into an Engine and from then on uses
// only the track ids the fixture still holds. Commands are run by name with JSON arguments through
// the shared helpers; their result or error text is compared first, then the session is read back
// through the engine. State that no command would produce is written through `session_mut()` or
// before the move. The sampler tests also need real files, which a temporary folder writes and
// removes again.
struct InstrumentFixture {
    // The session must stay declared before the two ids: members are initialised in declaration
    // order, and both initialisers add a track to it.
    Session s = new_session("Instruments", 48000);
    std::uint64_t audio = s.add_track(TrackKind::Audio, ChannelFormat::mono(), std::string("Vox"));
    std::uint64_t inst = s.add_track(TrackKind::Instrument, ChannelFormat::stereo(), std::string("Keys"));
};

// ---- mix.instrument, mix.instrument_param -------------------------------------------------

TEST(InstrumentCommandsSet, chooses_an_instrument_at_its_defaults) {
    InstrumentFixture f;
    Engine e(std::move(f.s));
    EXPECT_EQ(ok_undoable(e, "mix.instrument", {{"track", f.inst}, {"plugin", "drum_synth"}}),
              (Json{{"plugin", "drum_synth"}, {"track", f.inst}}));
    const dsp::PluginInfo* info = dsp::builtin_plugin_info("drum_synth");
    ASSERT_TRUE(info);
    // This reference serves only the checks up to the loop below; after the next changes the track
    // is looked up afresh.
    const auto& instrument = *track(e, f.inst).instrument;
    EXPECT_EQ(instrument.plugin, "drum_synth");
    // The equal count, together with the loop's lookup of each id, shows that no parameter is
    // missing and no extra one is stored. `at` throws on a missing id, so a gap fails the test
    // too.
    EXPECT_EQ(instrument.params.size(), info->params.size());
    for (const dsp::ParamInfo& p : info->params) EXPECT_EQ(instrument.params.at(std::string(p.id)), p.default_value);

    // The same instrument again: every value back at its default, no state.
    const std::string first(info->params[0].id);
    e.session_mut().track_mut(f.inst)->instrument->params[first] = info->params[0].max;
    // A state is planted directly so that the check after the second choice can see it dropped.
    e.session_mut().track_mut(f.inst)->instrument->state = "AAAA";
    ok(e, "mix.instrument", {{"track", f.inst}, {"plugin", "drum_synth"}});
    EXPECT_EQ(track(e, f.inst).instrument->params.at(first), info->params[0].default_value);
    EXPECT_FALSE(track(e, f.inst).instrument->state);

    // The rows also fix the order of the checks. An unknown plugin is reported even when track 999
    // does not exist, so the plugin is looked up before the track. With a list of tracks the first
    // one decides: audio before instrument is refused. A `plugin` of the wrong type gives the same
    // message as a missing one.
    const struct {
        Json args;
        std::string error;
    } refused[] = {
        {{{"track", f.inst}}, "`plugin` required"},
        {{{"track", f.inst}, {"plugin", 3}}, "`plugin` required"},
        {{{"track", f.inst}, {"plugin", "au:com.example.synth"}}, "unknown plugin `au:com.example.synth`"},
        {{{"tracks", {999}}, {"plugin", "nope"}}, "unknown plugin `nope`"},
        {{{"track", f.inst}, {"plugin", "eq_7band"}}, "`eq_7band` is not an instrument"},
        {{{"tracks", {f.audio, f.inst}}, {"plugin", "sampler"}}, "only instrument tracks have an instrument"},
        {{{"tracks", {999}}, {"plugin", "sampler"}}, "unknown track 999"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(fails(e, "mix.instrument", c.args), "bad parameters for `mix.instrument`: " + c.error) << c.args.dump();
}

TEST(InstrumentCommandsSet, parameters_are_clamped_and_rounded) {
    InstrumentFixture f;
    f.s.track_mut(f.inst)->instrument = model::Insert::make("subtractive_synth");
    const auto clap = f.s.add_track(TrackKind::Instrument, ChannelFormat::stereo(), std::string("Clap"));
    f.s.track_mut(clap)->instrument = model::Insert::make("clap:com.example.synth");
    // The sampler sits on an audio track, which `mix.instrument` would refuse. The rows below that
    // use it still succeed, so `mix.instrument_param` looks at the instrument and not at the kind
    // of track.
    f.s.track_mut(f.audio)->instrument = model::Insert::make("sampler");
    Engine e(std::move(f.s));
    // Stepped parameters are rounded to a whole number (2.6 becomes 3, and the half in 0.5 goes up
    // to 1), while continuous ones are held to their range (cutoff 1e9 becomes 20000, 5 becomes
    // 20). `root_note` keeps its fraction, so it is not a stepped parameter.
    const struct {
        std::uint64_t track;
        std::string param;
        Json value;
        float stored;
    } cases[] = {
        {f.inst, "osc1_wave", 2.6, 3.0f}, {f.inst, "cutoff", 1e9, 20000.0f}, {f.inst, "cutoff", 5, 20.0f},
        {f.audio, "key_track", 0.5, 1.0f}, {f.audio, "loop_mode", 2, 2.0f}, {f.audio, "root_note", 60.4, 60.4f},
    };
    for (const auto& c : cases) {
        const Json args = {{"track", c.track}, {"param", c.param}, {"value", c.value}};
        // The result reports the value stored, not the one asked for. For 60.4 that is the float
        // nearest to it, about 60.4000015 once widened, so a result that echoed the argument would
        // not compare equal.
        EXPECT_EQ(ok(e, "mix.instrument_param", args), (Json{{"param", c.param}, {"track", c.track}, {"value", c.stored}}));
        EXPECT_EQ(track(e, c.track).instrument->params.at(c.param), c.stored) << c.param;
    }
    ok_undoable(e, "mix.instrument_param", {{"track", f.inst}, {"param", "cutoff"}, {"value", 440}});

    // A second fixture is needed because the first one's session has moved into `e`, where Keys
    // already has an instrument.
    InstrumentFixture g;
    const struct {
        Json args;
        std::string error;
    } refused[] = {
        {{{"track", f.inst}, {"value", 1}}, "`param` required"},
        {{{"track", f.inst}, {"param", "cutoff"}, {"value", "440"}}, "`value` must be a number"},
        {{{"track", f.inst}, {"param", "cutoff"}}, "`value` must be a number"},
        {{{"track", clap}, {"param", "cutoff"}, {"value", 1}}, "`clap:com.example.synth` is not a built-in instrument"},
        {{{"track", f.inst}, {"param", "warmth"}, {"value", 1}}, "`subtractive_synth` has no parameter `warmth`"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(fails(e, "mix.instrument_param", c.args), "bad parameters for `mix.instrument_param`: " + c.error);
    // Keys is left without an instrument here, which must give an error of its own before the
    // parameter name matters.
    Engine bare(std::move(g.s));
    EXPECT_EQ(fails(bare, "mix.instrument_param", {{"track", g.inst}, {"param", "cutoff"}, {"value", 1}}),
              "bad parameters for `mix.instrument_param`: the track has no instrument");
}

// ---- the sampler ---------------------------------------------------------------------------

struct SamplerFolder {
    // The process id keeps test processes running side by side apart, and the counter separates
    // folders made within one process. The initialiser runs before the constructor's body, which
    // needs the finished path.
    fs::path path = fs::temp_directory_path() / fmt::format("sampler_{}_{}", ::getpid(), counter()++);
    SamplerFolder() { fs::create_directories(path); }
    ~SamplerFolder() {
        std::error_code ec;
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the destructor; the code is ignored, so a leftover folder fails no test.
        fs::remove_all(path, ec);
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
    // A WAV file of `frames` frames of a ramp in each channel.
    std::string wav(const std::string& name, std::size_t channels, std::size_t frames, std::uint32_t rate) const {
        audio_io::AudioBuffer audio;
        audio.sample_rate = rate;
        for (std::size_t c = 0; c < channels; ++c) {
            std::vector<float> samples(frames);
            // The ramp repeats every 100 frames and runs from 0 to 0.495, well inside full scale:
            // frame 150 gives 50 / 200 = 0.25.
            for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(i % 100) / 200.0f;
            audio.channels.push_back(std::move(samples));
        }
        const auto bytes = audio_io::encode_wav(audio, {}).value();
        const fs::path file = path / name;
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before its path is returned. Binary mode keeps the bytes from being changed as
        // text.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
};

TEST(InstrumentCommandsSampler, load_adds_the_source_and_makes_the_sampler) {
    SamplerFolder dir;
    InstrumentFixture f;
    // Starting from another instrument shows that a load replaces it with the sampler.
    f.s.track_mut(f.inst)->instrument = model::Insert::make("subtractive_synth");
    Engine e(std::move(f.s));
    const std::string path = dir.wav("Kick.wav", 2, 4800, 48000);
    // Two tracks are named and the load goes to the first, the instrument track. The parameters
    // follow the same rules as `mix.instrument_param`: 1.6 is rounded to 2, an attack of 0 is
    // raised to 0.1, a level of 100 is lowered to 12 and 60.4 stays.
    const Json result = ok_undoable(e, "mix.sampler_load",
                                    {{"tracks", {f.inst, f.audio}}, {"path", path},
                                     {"params", {{"loop_mode", 1.6}, {"attack", 0}, {"root_note", 60.4}, {"level", 100}}}});
    // The command allocates the id, so it is taken from the result and then checked against the
    // session.
    const std::uint64_t source = result["source"].get<std::uint64_t>();
    EXPECT_EQ(result, (Json{{"channels", 2}, {"frames", 4800}, {"name", "Kick"}, {"sample_rate", 48000},
                            {"source", source}, {"track", f.inst}}));
    const model::Source& added = e.session()->sources.back();
    EXPECT_EQ(added.id, source);
    EXPECT_EQ(added.path, path);
    EXPECT_TRUE(e.session()->audio_map.contains(source));
    const auto& sampler = *track(e, f.inst).instrument;
    EXPECT_EQ(sampler.plugin, "sampler");
    EXPECT_EQ(sampler.sample, source);
    EXPECT_EQ(sampler.params.at("loop_mode"), 2.0f);
    EXPECT_EQ(sampler.params.at("attack"), 0.1f);
    EXPECT_EQ(sampler.params.at("root_note"), 60.4f);
    EXPECT_EQ(sampler.params.at("level"), 12.0f);
    // `decay` was not among the arguments, so 300 is the value a new sampler starts with.
    EXPECT_EQ(sampler.params.at("decay"), 300.0f);

    // A second load keeps the Sampler's values; a file at another rate is
    // converted; a hidden file's name gives no format hint.
    e.session_mut().track_mut(f.inst)->instrument->params["decay"] = 50;
    const std::string hidden = dir.wav(".hidden", 1, 441, 44100);
    const Json second = ok(e, "mix.sampler_load", {{"track", f.inst}, {"path", hidden}});
    EXPECT_EQ(second["sample_rate"], 48000);
    EXPECT_EQ(second["channels"], 1);
    // 441 frames at 44100 Hz last as long as 441 * 48000 / 44100 = 480 frames at the session's
    // rate; one frame either way is allowed for the conversion.
    EXPECT_NEAR(second["frames"].get<double>(), 480, 1);
    EXPECT_EQ(track(e, f.inst).instrument->params.at("decay"), 50.0f);
    EXPECT_EQ(track(e, f.inst).instrument->sample, second["source"]);

    // Clearing reports the id of the source the sampler held. With nothing loaded it still
    // succeeds and reports null, and the parameter values outlive both calls.
    EXPECT_EQ(ok_undoable(e, "mix.sampler_clear", {{"track", f.inst}}), (Json{{"cleared", second["source"]}, {"track", f.inst}}));
    EXPECT_EQ(ok(e, "mix.sampler_clear", {{"track", f.inst}}), (Json{{"cleared", nullptr}, {"track", f.inst}}));
    EXPECT_EQ(track(e, f.inst).instrument->params.at("decay"), 50.0f);
}

TEST(InstrumentCommandsSampler, refusals_come_before_the_file_is_read) {
    SamplerFolder dir;
    InstrumentFixture f;
    const auto drums = f.s.add_track(TrackKind::Instrument, ChannelFormat::stereo(), std::string("Drums"));
    f.s.track_mut(drums)->instrument = model::Insert::make("drum_synth");
    Engine e(std::move(f.s));
    // This file is never created. Rows that pair it with bad `params` must report the parameter,
    // which shows that the arguments are checked before the file is opened.
    const std::string missing = (dir.path / "missing.wav").string();
    const std::string good = dir.wav("good.wav", 1, 100, 48000);
    const std::string folder = (dir.path / "folder.wav").string();
    fs::create_directories(folder);
    const std::string junk = (dir.path / "junk.wav").string();
    std::ofstream(junk) << "not audio at all";
    // A sparse file just over 2 GiB: refused by its size, never read.
    const std::string huge = (dir.path / "huge.wav").string();
    std::ofstream(huge).put('x');
    // The file has to exist before it can be resized, hence the single byte written first. The
    // shift is done in `uintmax_t` because 2 << 30 does not fit a 32-bit int.
    fs::resize_file(huge, (std::uintmax_t{2} << 30) + 1);

    // Only faults in the arguments carry this prefix. Faults of the file itself start with its
    // path or its name instead.
    const std::string p = "bad parameters for `mix.sampler_load`: ";
    const struct {
        Json args;
        std::string error;
    } refused[] = {
        {{{"track", f.inst}}, p + "`path` required"},
        {{{"track", f.audio}, {"path", good}}, p + "only instrument tracks have a sampler"},
        {{{"track", f.inst}, {"path", missing}, {"params", 3}}, p + "`params` must be an object"},
        {{{"track", f.inst}, {"path", missing}, {"params", {{"pitch", 1}}}}, p + "the sampler has no parameter `pitch`"},
        {{{"track", f.inst}, {"path", missing}, {"params", {{"loop_mode", "1"}}}}, p + "`loop_mode` must be a number"},
        {{{"track", f.inst}, {"path", folder}}, folder + ": not a regular file"},
        {{{"track", f.inst}, {"path", huge}}, "huge.wav: too long for a sample (ten minutes of 192 kHz stereo at most)"},
    };
    for (const auto& c : refused) EXPECT_EQ(fails(e, "mix.sampler_load", c.args), c.error) << c.args.dump();
    // Only the start is compared, since the rest of the message describes the failure to open or
    // decode. A file that cannot be opened is named by its full path, one that cannot be decoded
    // by its file name.
    EXPECT_TRUE(fails(e, "mix.sampler_load", {{"track", f.inst}, {"path", missing}}).starts_with(missing + ": "));
    EXPECT_TRUE(fails(e, "mix.sampler_load", {{"track", f.inst}, {"path", junk}}).starts_with("junk.wav: "));

    EXPECT_EQ(fails(e, "mix.sampler_clear", {{"track", drums}}),
              "bad parameters for `mix.sampler_clear`: the track's instrument is not the sampler");
    EXPECT_EQ(fails(e, "mix.sampler_clear", {{"track", f.audio}}),
              "bad parameters for `mix.sampler_clear`: only instrument tracks have a sampler");
}

}  // namespace
}  // namespace wavelark::engine
