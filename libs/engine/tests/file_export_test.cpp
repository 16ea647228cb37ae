// The mixdown form of the mix bounce and the export commands on tone
// sessions in temporary folders.

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../cmd/qel_mixdown.hpp"
#include "command_test_support.hpp"
#include "render_fixtures.hpp"
#include "wavelark/audio_io/decode.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine {
namespace {

using test::shell_output;
using test::second;

// One figure that `sox --i` reads from the file.
std::string sox_info(const std::filesystem::path& file, std::string_view option) {
    // The path is quoted because stem names contain spaces. sox ends its answer with a newline,
    // which is why the expected strings do too, and its error text is dropped, so an unreadable
    // file shows up as a failed comparison.
    return shell_output(fmt::format("sox --i {} \"{}\" 2>/dev/null", option, file.string()));
}

// Left and right carry different tones, so a mono fold shows their mean.
audio_io::AudioBuffer two_tones(std::size_t frames) {
    audio_io::AudioBuffer buffer;
    buffer.sample_rate = 48000;
    buffer.channels.assign(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        // Time is worked out from the frame index rather than summed up, so rounding errors do not
        // pile up over a long buffer.
        const double t = static_cast<double>(i) / 48000.0;
        buffer.channels[0][i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
        buffer.channels[1][i] = static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * 660.0 * t));
    }
    return buffer;
}

// Owns the engine along with the ids of its one track and one clip, so a test can address them
// after the session has been moved in.
struct ToneSession {
    Engine engine;
    std::uint64_t track = 0;
    std::uint64_t clip = 0;
};

// `second` is one second in samples at the session's 48000 Hz, so the default is 96000 frames. The
// expected durations of 2.0 s and the frame counts in the tests below rest on it.
ToneSession tone_session(std::int64_t frames = 2 * second) {
    model::Session s = new_session("Tone", 48000);
    const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), "Synth");
    const auto clip = test::add_audio_clip(s, track, 0, two_tones(static_cast<std::size_t>(frames)), "Tones");
    return ToneSession{Engine(std::move(s)), track, clip};
}

// Float samples without dither come back from the file as they were rendered, which lets the tests
// compare them exactly or within 1e-6. An integer depth would add rounding errors to each
// comparison.
EncodeOptions float_wav() {
    EncodeOptions options;
    options.format = audio_io::FileFormat::Wav;
    options.bit_depth = audio_io::EncodeBitDepth::Float32;
    options.dither = false;
    return options;
}

// Sets just the path and the encoding; the other fields keep their defaults, and a test that wants
// a loudness target adds it to the returned request.
MixdownRequest request_to(const std::filesystem::path& path, EncodeOptions settings = float_wav()) {
    MixdownRequest request;
    request.path = path.string();
    request.settings = settings;
    return request;
}

std::expected<Json, CommandError> mixdown(Engine& engine, const Json& args, const MixdownRequest& request) {
    // Parsing has three outcomes: an error, an empty optional when the plain bounce is enough, and
    // options for the mixdown form.
    auto options = MixdownOptions::parse(engine, args);
    if (!options) return std::unexpected(std::move(options.error()));
    // Turning the empty optional into an error makes a test fail with a clear text when its
    // arguments do not ask for the mixdown form, instead of dereferencing nothing.
    if (!*options) return std::unexpected(CommandError::failed("the plain bounce form would run"));
    return render_mixdown(engine, args, **options, request);
}

audio_io::AudioBuffer read_back(const std::filesystem::path& path) {
    auto bytes = base::read_file_bytes(path);
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one. After a failure the caller gets an empty buffer, so it has to check
    // channel or frame counts before indexing.
    EXPECT_TRUE(bytes);
    if (!bytes) return {};
    auto decoded = audio_io::decode_audio(*bytes, "wav");
    EXPECT_TRUE(decoded);
    return decoded ? decoded->audio : audio_io::AudioBuffer{};
}

TEST(MixdownRender, options_and_their_messages) {
    ToneSession t = tone_session();
    const std::string prefix = "bad parameters for `file.bounce_mix`: ";
    struct Case {
        Json args;
        std::string message;
    };
    // The type counts as well as the value: 44100.0 lies within the range but is refused for not
    // being an integer. Channel names are trimmed and lowercased before they are reported, while
    // the range is matched by case and quoted as written.
    const Case cases[] = {
        {{{"range", "Session"}}, "unknown range `Session` (use selection, session or clips)"},
        {{{"range", 3}}, "unknown range (use selection, session or clips)"},
        {{{"sample_rate", 44100.0}}, "`sample_rate` must be 8000..384000 Hz"},
        {{{"sample_rate", 7999}}, "`sample_rate` must be 8000..384000 Hz"},
        {{{"sample_rate", -44100}}, "`sample_rate` must be 8000..384000 Hz"},
        {{{"channels", " Surround "}}, "unknown channels `surround` (use mono or stereo)"},
        {{{"channels", true}}, "unknown channels (use mono or stereo)"},
    };
    for (const Case& c : cases) {
        const auto parsed = MixdownOptions::parse(t.engine, c.args);
        ASSERT_FALSE(parsed) << c.args.dump();
        EXPECT_EQ(parsed.error().message(), prefix + c.message) << c.args.dump();
    }

    // The plain bounce suffices: nothing asked, the session's own rate, or a
    // whole-session range without a selection.
    for (const Json& plain : {Json::object(), Json{{"sample_rate", 48000}}, Json{{"range", " session "}},
                              Json{{"range", ""}, {"channels", "  "}}, Json::array()}) {
        // Success with an empty optional means the plain form. Blank strings count as not given, a
        // range may carry spaces around it, and an empty array is read as no arguments.
        const auto parsed = MixdownOptions::parse(t.engine, plain);
        ASSERT_TRUE(parsed) << plain.dump();
        EXPECT_FALSE(*parsed) << plain.dump();
    }
    const auto stereo = MixdownOptions::parse(t.engine, Json{{"channels", "STEREO"}, {"sample_rate", 44100}});
    ASSERT_TRUE(stereo && *stereo);
    EXPECT_EQ((*stereo)->channels, MixdownChannels::Stereo);
    // Resampling is switched on because 44100 differs from the session's 48000; asking for 48000
    // alone stayed with the plain form above.
    EXPECT_TRUE((*stereo)->resample);
    EXPECT_EQ((*stereo)->sample_rate, 44100u);
    // The same range without start and end needed no options. Here a selection is given, so the
    // whole-session choice has to be kept to override it.
    const auto whole = MixdownOptions::parse(t.engine, Json{{"range", "session"}, {"start", 0}, {"end", 100}});
    ASSERT_TRUE(whole && *whole);
    EXPECT_EQ((*whole)->range, MixdownRange::WholeSession);
}

TEST(MixdownRender, mono_is_the_mean_of_left_and_right) {
    test::TempFolder dir;
    ToneSession t = tone_session();
    // This reference comes straight from the renderer over the same 96000 frames, so the
    // comparisons below test just what the mixdown form does to the channels.
    const RenderedAudio mixed = bounce_render(*t.engine.session(), 0, 2 * second, false, std::nullopt);
    ASSERT_EQ(mixed.channels.size(), 2u);

    // A full copy of the session, compared after the render to show that exporting leaves it
    // unchanged.
    const model::Session before = *t.engine.session();
    const auto result = mixdown(t.engine, Json{{"channels", "mono"}}, request_to(dir / "mono.wav"));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(*t.engine.session() == before);
    EXPECT_EQ((*result)["channels"], 1);
    // No range was passed, so the result names the default it fell back to.
    EXPECT_EQ((*result)["range"], "selection");
    EXPECT_EQ((*result)["sample_rate"], 48000);
    EXPECT_DOUBLE_EQ((*result)["seconds"].get<double>(), 2.0);

    const audio_io::AudioBuffer mono = read_back(dir / "mono.wav");
    ASSERT_EQ(mono.channels.size(), 1u);
    ASSERT_EQ(mono.channels[0].size(), static_cast<std::size_t>(2 * second));
    // Keeping the largest error gives one check at the end instead of 96000. The two channels hold
    // different tones, so a fold that took one side or left out the halving would miss by far more
    // than 1e-6.
    float worst = 0.0f;
    for (std::size_t i = 0; i < mono.channels[0].size(); ++i)
        worst = std::max(worst, std::fabs(mono.channels[0][i] - (mixed.channels[0][i] + mixed.channels[1][i]) / 2.0f));
    EXPECT_LT(worst, 1e-6f);
    EXPECT_NE(shell_output("sox --i -c " + (dir / "mono.wav").string()).find('1'), std::string::npos);

    // Stereo of a stereo mix stays as it was; a mono track is duplicated.
    const auto stereo = mixdown(t.engine, Json{{"channels", "stereo"}}, request_to(dir / "stereo.wav"));
    ASSERT_TRUE(stereo) << stereo.error().message();
    const audio_io::AudioBuffer two = read_back(dir / "stereo.wav");
    ASSERT_EQ(two.channels.size(), 2u);
    // Exact equality of floats is right here: neither folding nor resampling is due, and the
    // encoding keeps the samples as they are.
    EXPECT_EQ(two.channels[0], mixed.channels[0]);
    EXPECT_EQ(two.channels[1], mixed.channels[1]);
}

TEST(MixdownRender, resampling_counts_frames_at_the_target_rate) {
    test::TempFolder dir;
    ToneSession t = tone_session();
    EncodeOptions flac;
    flac.format = audio_io::FileFormat::Flac;
    flac.bit_depth = audio_io::EncodeBitDepth::Int24;
    const auto result = mixdown(t.engine, Json{{"sample_rate", 44100}}, request_to(dir / "mix.flac", flac));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ((*result)["sample_rate"], 44100);
    EXPECT_EQ((*result)["channels"], 2);
    // The duration uses the new rate: 88200 frames / 44100 Hz = 2.0 s. Dividing by the session's
    // 48000 would give 1.8375.
    EXPECT_DOUBLE_EQ((*result)["seconds"].get<double>(), 2.0);
    // The louder tone peaks at 0.5, about -6 dB. The limits leave room for small changes from
    // resampling, yet would catch a mix that is clipped or clearly too quiet.
    EXPECT_GT((*result)["peak_db"].get<double>(), -7.0);
    EXPECT_LT((*result)["peak_db"].get<double>(), 0.0);
    const std::string file = (dir / "mix.flac").string();
    EXPECT_EQ(shell_output("sox --i -r " + file), "44100\n");
    // sox counts samples per channel, so 2 s at 44100 Hz reads 88200 although the file is stereo.
    EXPECT_EQ(shell_output("sox --i -s " + file), "88200\n");
    // The flac tool decodes the file in test mode, and echo prints its exit status as the last
    // line, 0 when the stream is intact.
    EXPECT_TRUE(shell_output("flac -t -s " + file + " 2>/dev/null; echo $?").ends_with("0\n"));
    EXPECT_EQ(shell_output("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 " + file), "44100,2\n");
}

TEST(MixdownRender, long_ranges_and_empty_choices_are_refused_before_rendering) {
    test::TempFolder dir;
    ToneSession t = tone_session();
    const std::string prefix = "bad parameters for `file.bounce_mix`: ";
    // An hour at 96000 Hz would be 345.6 million frames, while 46.6 minutes come to about 268
    // million. The limit is on output frames, so the same hour passes at the session's own rate.
    const auto hour = mixdown(t.engine, Json{{"start", 0}, {"end", 3600 * second}, {"sample_rate", 96000}},
                              request_to(dir / "long.wav"));
    ASSERT_FALSE(hour);
    EXPECT_EQ(hour.error().message(),
              prefix + "a 96000 Hz export is limited to 46.6 minutes (use the session's sample rate or a shorter range)");
    // One sample more than four hours. With no other sample rate asked for, the limit on the whole
    // bounce applies, not the one on resampled length.
    const auto four = mixdown(t.engine, Json{{"start", 0}, {"end", 14400 * second + 1}, {"channels", "mono"}},
                              request_to(dir / "long.wav"));
    ASSERT_FALSE(four);
    EXPECT_EQ(four.error().message(), prefix + "bounces are limited to 4 hours");

    // Neither the arguments nor the session's selection name a clip, so there is no range to work
    // out.
    const auto none = mixdown(t.engine, Json{{"range", "clips"}}, request_to(dir / "clips.wav"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), prefix + "no clips selected");
    // The refusals come before anything is written, so not even a partial file may be left at the
    // requested path.
    EXPECT_FALSE(std::filesystem::exists(dir / "long.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "clips.wav"));

    // The arguments are the length in frames, the session's rate and the target rate, so this
    // tests the limit without a render.
    EXPECT_TRUE(check_resampled_length(3600 * second, 48000, 48000));
    EXPECT_FALSE(check_resampled_length(3600 * second, 48000, 96000));
}

TEST(MixdownRender, clips_range_renders_only_the_chosen_clips) {
    test::TempFolder dir;
    model::Session s = new_session("Two", 48000);
    const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    // The clip covers 1.0 s to 1.5 s. The result must last 0.5 s, or 24000 frames, which shows
    // that the range begins at the chosen clip rather than at zero and stops before the second
    // clip at 3 s.
    const auto first = test::add_audio_clip(s, track, second, test::level(second / 2, 0.5f), "one");
    test::add_audio_clip(s, track, 3 * second, test::level(second, 0.5f), "two");
    Engine engine(std::move(s));
    const auto result = mixdown(engine, Json{{"range", "clips"}, {"clips", {first}}}, request_to(dir / "one.wav"));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ((*result)["range"], "clips");
    EXPECT_DOUBLE_EQ((*result)["seconds"].get<double>(), 0.5);
    EXPECT_EQ(read_back(dir / "one.wav").frames(), static_cast<std::size_t>(second / 2));

    // A silent range with a loudness target has nothing to match.
    MixdownRequest loud = request_to(dir / "silent.wav");
    loud.loudness = qel_loudness::LoudnessTarget{};
    // Nothing plays before the first clip at 1 s, so this half second is silent. `channels` is
    // passed so that the mixdown form runs; without it the helper would return its own error
    // instead.
    const auto silent = mixdown(engine, Json{{"start", 0}, {"end", second / 2}, {"channels", "mono"}}, loud);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().message(), no_loudness_to_match_error().message());
    EXPECT_FALSE(std::filesystem::exists(dir / "silent.wav"));
}

TEST(BounceCommands, messages_in_step_order) {
    ToneSession t = tone_session();
    const std::string bad = "bad parameters for `file.bounce_mix`: ";
    // The list is spelled out in the order the message prints it, so a parameter added to the
    // command has to be added here at the same place.
    const std::string known =
        "path, format, bit_depth, start, end, length, clip, clips, source, normalize, dither, fold_down, loudness, "
        "target_lufs, true_peak_ceiling, tolerance, preset, range, sample_rate, channels";
    struct Case {
        Json args;
        std::string message;
    };
    // Several cases hold two mistakes, and the expected message shows which check runs first. An
    // unknown preset is reported before the unknown `zz`, and `Alpha` before the wrongly typed
    // `target_lufs`. Loudness settings are checked before the missing path, and the path's format
    // before range, bus and length.
    const Case cases[] = {
        // The export preset is filled in first, then the arguments are read.
        {{{"preset", "mp3"}, {"zz", 1}},
         bad + "unknown export preset `mp3` (known: youtube-wav, podcast, film-handoff, review)"},
        {{{"preset", "podcast"}, {"zz", 1}}, bad + "unknown parameter `zz` (known: " + known + ")"},
        {{{"preset", "review"}, {"loudness", "custom"}}, bad + "`loudness: custom` needs `target_lufs`"},
        {{{"zeta", 1}, {"Alpha", 2}, {"target_lufs", "x"}}, bad + "unknown parameter `Alpha` (known: " + known + ")"},
        {{{"target_lufs", "-14"}}, bad + "`target_lufs` must be a number"},
        {{{"loudness", 3}}, bad + "`loudness` must be a preset name"},
        {{{"tolerance", 1.0}}, bad + "`true_peak_ceiling` and `tolerance` need `loudness` or `target_lufs`"},
        {{{"loudness", "custom"}}, bad + "`loudness: custom` needs `target_lufs`"},
        {{{"loudness", "off"}, {"tolerance", 1.0}}, bad + "`loudness: off` takes no `target_lufs`, `true_peak_ceiling` or `tolerance`"},
        {{{"loudness", " spotify "}}, bad + "unknown loudness preset `spotify` (use youtube, podcast, facebook, ebu_r128, atsc_a85, custom or off)"},
        {{{"loudness", "youtube"}, {"true_peak_ceiling", 0}}, bad + "`true_peak_ceiling` must be between -12 and -0.1 dBTP (got 0)"},
        {{{"loudness", "youtube"}}, bad + "`path` required"},
        {{{"path", "/tmp/x.mp3"}}, bad + "cannot write `mp3` files (supported: wav, aif, aiff, flac)"},
        {{{"path", "/tmp/x.wav"}, {"format", "MP3"}}, bad + "cannot write `MP3` files (supported: wav, aif, aiff, flac)"},
        {{{"path", "/tmp/x.wav"}, {"normalize", true}, {"loudness", "PODCAST"}}, bad + "`normalize` (peak) and a loudness target are exclusive: choose one"},
        {{{"path", "/tmp/x.wav"}, {"range", "Session"}}, bad + "unknown range `Session` (use selection, session or clips)"},
        {{{"path", "/tmp/x.wav"}, {"fold_down", "mono"}}, bad + "unknown fold_down `mono` (use \"stereo\")"},
        {{{"path", "/tmp/x.wav"}, {"source", "Drums"}}, bad + "unknown bus `Drums`"},
        {{{"path", "/tmp/x.wav"}, {"start", 0}, {"end", 14400 * second + 1}}, bad + "bounces are limited to 4 hours"},
        {{{"path", "/tmp/x.wav"}, {"start", 0}, {"end", 3600 * second}, {"sample_rate", 96000}},
         bad + "a 96000 Hz export is limited to 46.6 minutes (use the session's sample rate or a shorter range)"},
        {{{"path", "/tmp/x.wav"}, {"range", "clips"}}, bad + "no clips selected"},
    };
    // Whole messages are compared, not parts of them, so wording, quoting and the command prefix
    // are fixed here too. The cases share one engine because each has to end in a refusal.
    for (const Case& c : cases) EXPECT_EQ(test::run_err(t.engine, "file.bounce_mix", c.args), c.message) << c.args.dump();
}

TEST(BounceCommands, formats_widths_and_the_result) {
    test::TempFolder dir;
    ToneSession t = tone_session();
    // The path has no extension and is used as it is. The depth given as 16.0 does not select 16
    // bits: the file is checked for 24 below, whereas the string "16" is accepted in the next
    // bounce.
    const auto plain = test::run_ok(t.engine, "file.bounce_mix", Json{{"path", (dir / "mix").string()}, {"bit_depth", 16.0}}, false);
    EXPECT_EQ(plain["bytes"].get<std::uint64_t>(), std::filesystem::file_size(dir / "mix"));
    EXPECT_DOUBLE_EQ(plain["seconds"].get<double>(), 2.0);
    // These keys appear just when the matching feature ran, so their absence shows that the plain
    // form was used and no loudness was matched.
    EXPECT_FALSE(plain.contains("sample_rate"));
    EXPECT_FALSE(plain.contains("loudness"));
    EXPECT_LT(plain["peak_db"].get<double>(), 0.0);
    EXPECT_EQ(sox_info(dir / "mix", "-b"), "24\n");
    EXPECT_EQ(sox_info(dir / "mix", "-s"), "96000\n");
    EXPECT_EQ(sox_info(dir / "mix", "-r"), "48000\n");

    test::run_ok(t.engine, "file.bounce_mix", Json{{"path", (dir / "MIX.AIFF").string()}, {"bit_depth", "16"}}, false);
    EXPECT_EQ(sox_info(dir / "MIX.AIFF", "-t"), "aiff\n");
    EXPECT_EQ(sox_info(dir / "MIX.AIFF", "-b"), "16\n");
    // The explicit format wins over the extension, and its leading dot and upper case are
    // accepted: the file named .mp3 has to pass the FLAC check.
    test::run_ok(t.engine, "file.bounce_mix", Json{{"path", (dir / "mix.mp3").string()}, {"format", ".FLAC"}}, false);
    EXPECT_TRUE(shell_output("flac -t -s " + (dir / "mix.mp3").string() + " 2>/dev/null; echo $?").ends_with("0\n"));
    const std::string refused = test::run_err(t.engine, "file.bounce_mix",
                                              Json{{"path", (dir / "f.flac").string()}, {"bit_depth", 32}});
    EXPECT_FALSE(refused.empty());
    // A depth that the format cannot take must fail without leaving a file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "f.flac"));

    // The session's own rate alone keeps the plain form; a loudness target is reported.
    const auto same = test::run_ok(t.engine, "file.bounce_mix",
                                   Json{{"path", (dir / "loud.wav").string()}, {"sample_rate", 48000}, {"loudness", "Podcast"}}, false);
    // The result has no `range` because a rate equal to the session's does not call for the
    // mixdown form; the mono bounce below does, and reports one.
    EXPECT_FALSE(same.contains("range"));
    ASSERT_TRUE(same.contains("loudness"));
    EXPECT_EQ(same["loudness"]["preset"], "podcast");
    EXPECT_EQ(same["loudness"]["target_lufs"], -16.0);
    // The target is repeated exactly, but the measured loudness may differ from it by up to 0.6.
    EXPECT_NEAR(same["lufs"].get<double>(), -16.0, 0.6);
    const auto mono = test::run_ok(t.engine, "file.bounce_mix",
                                   Json{{"path", (dir / "mono.wav").string()}, {"channels", "mono"}, {"sample_rate", 44100}}, false);
    EXPECT_EQ(mono["range"], "selection");
    EXPECT_EQ(shell_output("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 " + (dir / "mono.wav").string()),
              "44100,1\n");
}

TEST(ExportCommands, stems_read_their_format_as_the_bounce_does) {
    test::TempFolder dir;
    ToneSession t = tone_session();
    EXPECT_EQ(test::run_err(t.engine, "file.bounce_stems", Json{{"dir", dir.path().string()}, {"format", "mp3"}}),
              "bad parameters for `file.bounce_stems`: cannot write `mp3` files (supported: wav, aif, aiff, flac)");
    const auto stems = test::run_ok(t.engine, "file.bounce_stems", Json{{"dir", dir.path().string()}, {"format", "AIFF"}}, false);
    // The session has a single track, so there is one stem, named after the session and the track.
    // AIFF is written with the short .aif extension.
    ASSERT_EQ(stems["files"].size(), 1u);
    EXPECT_EQ(stems["files"][0], (dir / "Tone - Synth.aif").string());
    EXPECT_EQ(sox_info(dir / "Tone - Synth.aif", "-t"), "aiff\n");
    EXPECT_EQ(sox_info(dir / "Tone - Synth.aif", "-s"), "96000\n");
}

TEST(ExportCommands, exports_never_overwrite_the_session_or_its_media) {
    test::TempFolder dir;
    model::Session s = new_session("Song", 48000);
    const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    const auto clip = test::add_audio_clip(s, track, 0, test::level(second, 0.5f), "take");
    // Pointing the source at take.wav makes that path part of the session's media. The file itself
    // holds just a word of text, because this test compares paths and never decodes it.
    s.sources.mut().front().path = (dir / "take.wav").string();
    s.edit.selected_clips = {clip};
    Engine engine(std::move(s));
    ASSERT_TRUE(base::write_file(dir / "take.wav", "media"));
    ASSERT_TRUE(base::write_file(dir / "Song.wlark", "session"));
    // Set directly instead of by saving, so that the session file can be a short text whose
    // survival is easy to check.
    engine.path = dir / "Song.wlark";

    // The third target reaches take.wav through a "." step, so comparing the path texts would miss
    // it. The message still shows the path as the caller wrote it.
    for (const auto& target : {dir / "take.wav", dir / "Song.wlark", dir / "." / "take.wav"}) {
        const auto refused = write_export_file(engine, target, "bytes");
        ASSERT_FALSE(refused) << target;
        EXPECT_EQ(refused.error().message(), target.string() + ": the open session uses this file; choose another path");
    }
    // A refusal alone is not enough: the old contents must still be there, which rules out a file
    // emptied before the check was made.
    EXPECT_EQ(*base::read_file_text(dir / "take.wav"), "media");
    EXPECT_EQ(*base::read_file_text(dir / "Song.wlark"), "session");

    // An export onto another existing file replaces it whole.
    ASSERT_TRUE(base::write_file(dir / "old.mid", "old"));
    ASSERT_TRUE(write_export_file(engine, dir / "old.mid", "new"));
    EXPECT_EQ(*base::read_file_text(dir / "old.mid"), "new");
}

TEST(ExportCommands, midi_clips_and_tracks_as_a_session) {
    test::TempFolder dir;
    model::Session s = new_session("Song", 48000);
    const auto keys = s.add_track(model::TrackKind::Instrument, model::ChannelFormat::stereo(), "Keys");
    const auto vox = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "Vox");
    model::MidiContent content;
    content.sequence.notes = {model::Note{60, 90, 0, 0, 0, 480}, model::Note{64, 90, 0, 0, 480, 480}};
    const auto midi_clip = s.alloc_id();
    s.track_mut(keys)->active()->clips.push_back(model::Clip::make(midi_clip, "m", 0, second, std::move(content)));
    const auto take = test::add_audio_clip(s, vox, 0, test::level(second / 4, 0.5f), "take");
    Engine engine(std::move(s));
    const std::string prefix = "bad parameters for ";

    const auto midi = test::run_ok(engine, "file.export_midi", Json{{"path", (dir / "song.mid").string()}}, false);
    EXPECT_EQ(midi["path"], (dir / "song.mid").string());
    EXPECT_EQ(midi["bytes"].get<std::uint64_t>(), std::filesystem::file_size(dir / "song.mid"));
    // Reads the file with mido, so that a mistake shared by the project's own writer and reader
    // would still show. Note-ons with velocity 0 are left out because MIDI treats them as
    // note-offs. The output gives file type 1, 960 ticks per beat and both pitches in order.
    const std::string notes = shell_output("/usr/bin/python3 -c \"import mido,sys; f=mido.MidiFile(sys.argv[1]); "
                                  "print(f.type, f.ticks_per_beat, [m.note for t in f.tracks for m in t "
                                  "if m.type=='note_on' and m.velocity>0])\" " + (dir / "song.mid").string());
    EXPECT_EQ(notes, "1 960 [60, 64]\n");
    EXPECT_EQ(test::run_err(engine, "file.export_midi", Json{{"path", (dir / "x.mid").string()}, {"tracks", {vox}}}),
              prefix + "`file.export_midi`: none of the requested tracks hold MIDI");
    // A path of the wrong type is reported like a missing one.
    EXPECT_EQ(test::run_err(engine, "file.export_midi", Json{{"path", 3}}), prefix + "`file.export_midi`: `path` required");

    // Clips: only WAV is written, and another format is refused.
    EXPECT_EQ(test::run_err(engine, "file.export_clips", Json{{"dir", dir.path().string()}, {"clips", {take}}, {"format", "mp3"}}),
              prefix + "`file.export_clips`: cannot write `mp3` files (supported: wav)");
    EXPECT_EQ(test::run_err(engine, "file.export_clips", Json{{"dir", dir.path().string()}}),
              prefix + "`file.export_clips`: no clips selected");
    // The clips folder does not exist yet, so the export has to create it. Upper-case WAV is
    // accepted, and the take of a quarter second gives the 12000 samples checked below.
    const auto clips = test::run_ok(engine, "file.export_clips",
                                    Json{{"dir", (dir / "clips").string()}, {"clips", {take}}, {"format", "WAV"}}, false);
    EXPECT_EQ(clips["written"], 1);
    EXPECT_EQ(shell_output("sox --i -s " + (dir / "clips" / "take.wav").string()), "12000\n");

    // Tracks as a session keep the listed tracks and the master.
    const auto path = (dir / "keys").string();
    const auto saved = test::run_ok(engine, "file.export_selected_tracks_as_session", Json{{"path", path}, {"tracks", {keys}}}, false);
    // The result repeats the path as given, while the file on disk gets the .wlark extension.
    EXPECT_EQ(saved["path"], path);
    ASSERT_TRUE(std::filesystem::exists(dir / "keys.wlark"));
    // The string "true" is not the boolean `true`, so it gives no permission to replace, and the
    // file from the first export stops the second one.
    EXPECT_EQ(test::run_err(engine, "file.export_selected_tracks_as_session",
                            Json{{"path", path}, {"tracks", {keys}}, {"replace", "true"}}),
              prefix + "`file.export_selected_tracks_as_session`: " + (dir / "keys.wlark").string() +
                  " already exists: pass `replace: true` to replace it");
    // Opening the file in a second engine checks what was saved rather than what the first engine
    // still holds. The session it starts with is replaced by the open command.
    Engine reopened(new_session("Other", 48000));
    ASSERT_TRUE(reopened.run_command("session.open", Json{{"path", (dir / "keys.wlark").string()}}));
    std::vector<std::string> names;
    // The master track is kept in the export whatever is listed, so it is skipped before the names
    // are compared; Vox must be gone.
    for (const model::Track& track : reopened.session()->tracks)
        if (track.kind != model::TrackKind::Master) names.push_back(track.name);
    EXPECT_EQ(names, std::vector<std::string>{"Keys"});
}

// ---- export presets through the bounce ------------------------------------------------

// The integrated loudness that ffmpeg's ebur128 filter measures, or NaN.
double ebur128_integrated(const std::filesystem::path& file) {
    // ffmpeg prints its log to stderr, so that stream is joined to the output. The null muxer
    // discards the audio, and -nostdin keeps ffmpeg from reading the test's input.
    const std::string out =
        shell_output(fmt::format("ffmpeg -hide_banner -nostats -nostdin -i \"{}\" -af ebur128 -f null - 2>&1", file.string()));
    // The filter logs a running "I:" value as it goes and the final one in its summary, so the
    // search runs from the end. Two characters are skipped to step over "I:", and strtod passes
    // over the spaces before the number. The NaN for a missing value fails the comparison in the
    // caller.
    const auto at = out.rfind("I:");
    return at == std::string::npos ? std::nan("") : std::strtod(out.c_str() + at + 2, nullptr);
}

TEST(BounceCommands, export_presets_fill_only_what_is_left_out) {
    test::TempFolder dir;
    ToneSession t = tone_session();
    // The arguments are taken by value, because the path is added to them before the command runs.
    const auto bounce = [&](Json args, const std::string& name) {
        args["path"] = (dir / name).string();
        return test::run_ok(t.engine, "file.bounce_mix", args, false);
    };

    const Json review = bounce({{"preset", "review"}}, "review.wav");
    // The 16 bits come from the preset; a bounce without one writes 24, as the test of formats and
    // widths shows.
    EXPECT_EQ(sox_info(dir / "review.wav", "-b"), "16\n");
    EXPECT_EQ(sox_info(dir / "review.wav", "-r"), "48000\n");
    EXPECT_TRUE(review.contains("loudness"));
    // The skip ends the whole test here, so without ffmpeg the checks below it do not run either,
    // including those that need only sox.
    if (shell_output("command -v ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is missing";
    EXPECT_NEAR(ebur128_integrated(dir / "review.wav"), -16.0, 1.0);

    // A preset without loudness bounces with it off; an explicit format wins.
    const Json handoff = bounce({{"preset", "film-handoff"}, {"format", "aiff"}}, "handoff.wav");
    EXPECT_FALSE(handoff.contains("loudness"));
    // The file is named .wav, so an AIFF header proves that the given format beats the extension
    // as well as the preset.
    EXPECT_EQ(sox_info(dir / "handoff.wav", "-t"), "aiff\n");
    EXPECT_EQ(sox_info(dir / "handoff.wav", "-b"), "24\n");

    // Null members stay null: the bounce's own defaults, not the preset's.
    const Json nulls = bounce({{"preset", "review"}, {"loudness", nullptr}, {"bit_depth", nullptr}}, "nulls.wav");
    // A key that is present with null counts as given, so the preset does not fill it. Loudness
    // stays off and the depth is 24, not the 16 of the first bounce.
    EXPECT_FALSE(nulls.contains("loudness"));
    EXPECT_EQ(sox_info(dir / "nulls.wav", "-b"), "24\n");

    EXPECT_EQ(test::run_err(t.engine, "file.bounce_mix", {{"preset", "mp3"}, {"path", (dir / "x.wav").string()}}),
              "bad parameters for `file.bounce_mix`: unknown export preset `mp3` (known: youtube-wav, podcast, "
              "film-handoff, review)");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

}  // namespace
}  // namespace wavelark::engine
