// Opening, saving and closing audio files in the audio editor, with files
// that sox and ffmpeg write (made once per build, cached in the build tree)
// and sox reading back what we save.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include "command_test_support.hpp"
#include "media_fixtures.hpp"
#include "wavelark/audio_io/wav.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/waveform.hpp"
#include "wavelark_paths.hpp"

namespace wavelark::engine {
namespace {

using test::waveform_bad;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A WAV file a peer tool writes from `recipe`, cached in the build tree.
fs::path peer_file(const std::string& recipe) {
    // An empty path back means the tool could not write the file. Callers test for it and skip, so
    // a machine without sox or ffmpeg does not fail these tests.
    return test::cached_peer_file(WAVELARK_ENGINE_WAVE_CACHE, "wav", recipe);
}

// `-n` gives sox a null input, so the `synth` effect in each recipe makes the samples. Both
// prefixes end in a space because recipes are appended directly.
const std::string sox = "sox -n ";
// The source lasts 0.05 s at 48000 Hz, which is 2400 frames.
const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                           "sine=frequency=440:sample_rate=48000:duration=0.05 ";

// What a peer says of a file, or of its samples as raw 32-bit floats.
std::string peer_output(const std::string& command) {
    // If the pipe cannot be opened the result is an empty string, and the command's exit status is
    // not looked at. Callers notice a failed command only through what the output holds.
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // Appending by the count `fread` returns keeps zero bytes, which raw samples are full of;
        // a C string append would stop at the first one.
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::vector<float> sox_samples(const fs::path& path) {
    // `-t f32 -` sends headerless 32-bit floats to standard output, frame by frame. Error output
    // is dropped so that warnings do not appear in the test log.
    const std::string raw = peer_output("sox '" + path.string() + "' -t f32 - 2>/dev/null");
    // The division drops an incomplete last sample. The bytes are copied rather than read through
    // a float pointer, because a string's storage need not be aligned for floats.
    std::vector<float> out(raw.size() / 4);
    std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

// Walks frames outside and channels inside, so stereo comes out left, right, left, right: the
// order in which sox writes raw samples, which lets the two vectors be compared index by index.
std::vector<float> interleaved(const audio_io::AudioBuffer& audio) {
    std::vector<float> out;
    for (std::size_t i = 0; i < audio.frames(); ++i)
        for (const auto& channel : audio.channels) out.push_back(channel[i]);
    return out;
}

// ---- RIFF pieces for files no peer writes ---------------------------------------------

void put32(Bytes& out, std::uint32_t v) {
    // Lowest byte first, as RIFF wants: 48000 is 0x0000BB80 and becomes 80 BB 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes chunk(std::string_view id, Bytes payload) {
    Bytes out;
    audio_io::write_riff_chunk(out, id, payload);
    return out;
}

// A plain PCM format chunk (format tag 1) of 16-bit samples.
Bytes plain_fmt(std::uint16_t channels) {
    // The order of the fields is fixed by the format: tag, channels, sample rate, bytes per
    // second, bytes per frame, bits per sample. Six channels give 12 bytes per frame and 576000
    // bytes per second. There is no field for a speaker mask in this short form.
    Bytes b;
    const auto put16 = [&b](std::uint16_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(1);
    put16(channels);
    put32(b, 48000);
    put32(b, 48000u * 2 * channels);
    put16(static_cast<std::uint16_t>(2 * channels));
    put16(16);
    return chunk("fmt ", b);
}

// Joins finished chunks behind a 12-byte header. `form` must be four characters, such as RIFF or
// RF64. The size field counts what follows it, so it is the chunks plus the 4 bytes of "WAVE": a
// 24-byte format chunk and a 28-byte data chunk give 56, in a file of 60 bytes.
Bytes riff(std::string_view form, const std::vector<Bytes>& chunks) {
    Bytes body;
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes out(form.begin(), form.end());
    put32(out, static_cast<std::uint32_t>(body.size() + 4));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The chunk in which RF64 keeps its 64-bit sizes. The data size sits at offset 8, behind the
// 64-bit RIFF size; that size, the sample count and the table length stay 0 here, so a test
// controls the data size alone.
Bytes ds64(std::uint64_t data_size) {
    Bytes b(28, 0);
    for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<std::uint8_t>(data_size >> (8 * i));
    return chunk("ds64", b);
}

// Built by hand because the size field has to hold 0xFFFFFFFF, which in RF64 sends the reader to
// the ds64 chunk for the real size. `size` zero bytes of samples follow the 8-byte header.
Bytes rf64_data(std::size_t size) {
    Bytes out{'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF};
    out.resize(8 + size, 0);
    return out;
}

// One test's temporary folder and an engine with a fresh session. Members are destroyed in reverse
// order, so the engine goes before the folder its files are in.
struct Files {
    test::TempFolder dir;
    Engine engine{model::new_session("Wave", 48000)};

    CommandResult run(std::string_view name, const Json& args) { return engine.run_command(name, args); }
    Json ok(std::string_view name, const Json& args) {
        // A failure is recorded without ending the test, and the caller then gets a null value
        // instead of the command's result.
        auto r = run(name, args);
        EXPECT_TRUE(r) << name << " " << args.dump() << ": " << (r ? "" : r.error().message());
        return r ? *r : Json();
    }
    // Expects a refusal and returns its message. The whole editor state is copied first and
    // compared afterwards, so each refusal tested through here also proves that the command
    // changed no document. If the command succeeds after all, the empty string returned will not
    // match an expected message either.
    std::string fails(std::string_view name, const Json& args) {
        const WaveformEditor before = engine.waveform;
        auto r = run(name, args);
        EXPECT_FALSE(r) << name << " " << args.dump();
        EXPECT_EQ(engine.waveform, before) << name;
        return r ? std::string() : r.error().message();
    }
    Json open(const fs::path& path) { return ok("waveform.open", Json{{"path", path.string()}}); }
    fs::path write(std::string_view name, const Bytes& bytes) {
        const fs::path path = dir / name;
        EXPECT_TRUE(base::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        return path;
    }
    // Files in the folder other than those named.
    std::vector<std::string> leftovers(std::initializer_list<std::string_view> known) {
        // Looks at the folder itself, not into subfolders. The directory order is unspecified, so
        // compare the result only with an empty list or sort it first.
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
        }
        return out;
    }
};

// ---- opening ------------------------------------------------------------------

TEST(WaveformFiles, opens_what_the_peers_write) {
    struct Case {
        std::string recipe;
        const char* expected;  // the summary members that matter
    };
    // The masks are speaker bits: 3 is front left and right, 63 the six lowest bits, 4 front
    // centre. A 64-bit float file is held as 32-bit float. The `bitexact` flag keeps ffmpeg from
    // writing its own encoder tag, which would count as metadata, and `-rf64 always` forces the
    // RF64 form even for a short file.
    const Case cases[] = {
        {sox + "-c 2 -b 24 -r 48000 {out} synth 0.05 sine 440",
         R"({"bit_depth": "24", "channel_layout": "stereo", "channel_mask": 3, "channels": 2, "save_as_required": false})"},
        {sox + "-c 6 -b 16 -r 48000 {out} synth 0.05 sine 440 vol 0.5",
         R"({"bit_depth": "16", "channel_layout": "5.1", "channel_mask": 63, "channels": 6, "save_as_required": false})"},
        {sox + "-c 1 -e floating-point -b 64 -r 44100 {out} synth 0.05 sine 440",
         R"({"bit_depth": "32float", "channel_layout": "mono", "channel_mask": 4, "sample_rate": 44100})"},
        {ffmpeg + "-metadata title=Take {out}", R"({"bit_depth": "16", "save_as_required": true})"},
        {ffmpeg + "-fflags +bitexact -rf64 always {out}", R"({"bit_depth": "16", "save_as_required": false})"},
    };
    for (const Case& c : cases) {
        const fs::path path = peer_file(c.recipe);
        // Skipping returns from the test, so the recipes after this one are not tried either.
        if (path.empty()) GTEST_SKIP() << "the peer cannot write " << c.recipe;
        Files f;
        const Json doc = f.open(path);
        const Json expected = Json::parse(c.expected);
        // Only the members listed for the case are compared; others in the summary may change
        // without breaking this test.
        for (const auto& [key, value] : expected.items()) EXPECT_EQ(doc[key], value) << c.recipe << " " << key;
        EXPECT_EQ(doc["name"], path.filename().string());
        EXPECT_EQ(doc["dirty"], false);
        // The recipes make 2400 frames at 48 kHz and 2205 at 44.1 kHz, so one bound serves both.
        EXPECT_GT(doc["frames"].get<std::uint64_t>(), 2000u);
    }
}

TEST(WaveformFiles, layouts_without_an_extensible_mask) {
    Files f;
    // Ten frames of six 16-bit channels, 12 bytes each. Six channels alone are not taken for 5.1:
    // without a mask the layout stays "custom".
    Bytes six = riff("RIFF", {plain_fmt(6), chunk("data", Bytes(12 * 10, 0))});
    const Json plain = f.open(f.write("six.wav", six));
    EXPECT_EQ(plain["channel_layout"], "custom");
    EXPECT_EQ(plain["channel_mask"], 0);

    audio_io::WavEncodeOptions options;
    // Bit 1 is front left. A single channel counts as "mono" with mask 4, front centre, so this
    // one is "custom" but keeps its mask.
    options.channel_mask = 1;
    const Bytes mono = audio_io::encode_wav(test::saw(100, 48000), options).value();
    const Json odd = f.open(f.write("mono.wav", mono));
    EXPECT_EQ(odd["channel_layout"], "custom");
    EXPECT_EQ(odd["channel_mask"], 1);
    // RIFX is the big-endian form of RIFF; no mask is read from it.
    EXPECT_EQ(wav_channel_mask(Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), std::nullopt);

    // The walk looks at 10,000 chunks: a format chunk behind 9,999 empty
    // ones is found, behind 10,000 it is not.
    const std::string_view text(reinterpret_cast<const char*>(mono.data()), mono.size());
    // Everything from the format chunk to the end of the file goes in as one piece, so the format
    // chunk is number `empties` + 1 in the walk: the 10,000th behind 9,999 empty ones.
    const Bytes extensible(mono.begin() + static_cast<std::ptrdiff_t>(text.find("fmt ")), mono.end());
    for (const std::size_t empties : {9'999u, 10'000u}) {
        std::vector<Bytes> chunks(empties, chunk("JUNK", {}));
        chunks.push_back(extensible);
        const auto mask = wav_channel_mask(riff("RIFF", chunks));
        EXPECT_EQ(mask, empties < 10'000 ? std::optional<std::uint32_t>(1) : std::nullopt) << empties;
    }
}

TEST(WaveformFiles, a_truncated_file_opens_but_is_never_overwritten) {
    const fs::path source = peer_file(sox + "-c 2 -b 24 -r 48000 {out} synth 0.05 sine 440");
    if (source.empty()) GTEST_SKIP() << "sox is missing";
    Files f;
    const fs::path path = f.dir / "cut.wav";
    fs::copy_file(source, path);
    // A stereo 24-bit frame is 6 bytes, so 2400 frames are 14400 bytes. Cutting 4 leaves 14396:
    // 2399 whole frames and 2 bytes over, which are dropped.
    fs::resize_file(path, fs::file_size(path) - 4);
    const Json doc = f.open(path);
    EXPECT_EQ(doc["save_as_required"], true);
    EXPECT_EQ(doc["frames"], 2400 - 1);
}

TEST(WaveformFiles, what_counts_as_metadata) {
    const Bytes fmt = plain_fmt(1);
    const Bytes data = chunk("data", Bytes(20, 0));
    // An odd payload is followed by a pad byte that its size does not count. A walk that forgot it
    // would read the next chunk's header one byte off.
    Bytes odd_junk = chunk("JUNK", Bytes(3, 0));
    Bytes loud_junk = chunk("JUNK", Bytes(6, 0));
    // Skips the 8-byte header and sets the fifth payload byte. One byte that is not zero makes
    // filler count as content.
    loud_junk[8 + 4] = 1;
    Bytes truncated = riff("RIFF", {fmt, data});
    // The data chunk still claims 20 bytes but only 17 are left.
    truncated.resize(truncated.size() - 3);
    Bytes trailing = riff("RIFF", {fmt, data});
    // Seven bytes are too few for a chunk header, which takes 8.
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5, 6, 7});
    // Each file is paired with whether it counts as holding metadata. The answer is also true
    // where the structure cannot be relied on: an RF64 file without ds64, a ds64 that claims 4000
    // bytes where 20 exist, or a data chunk cut short.
    const std::pair<Bytes, bool> cases[] = {
        {riff("RIFF", {fmt, chunk("fact", Bytes(4, 0)), data}), false},
        {riff("RIFF", {fmt, odd_junk, chunk("PAD ", Bytes(5, 0)), data}), false},
        {riff("RIFF", {fmt, loud_junk, data}), true},
        {riff("RIFF", {fmt, chunk("LIST", Bytes(4, 'x')), data}), true},
        {riff("RF64", {ds64(20), fmt, rf64_data(20)}), false},
        {riff("RF64", {fmt, rf64_data(20)}), true},
        {riff("RF64", {ds64(4000), fmt, rf64_data(20)}), true},
        {truncated, true},
        {trailing, false},
        {Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T'}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(wav_has_metadata(cases[i].first), cases[i].second) << i;
}

TEST(WaveformFiles, open_refusals) {
    Files f;
    EXPECT_EQ(f.fails("waveform.open", Json::object()), waveform_bad("Choose an audio file"));
    EXPECT_EQ(f.fails("waveform.open", Json{{"path", 3}}), waveform_bad("Choose an audio file"));
    const std::string missing = (f.dir / "none.wav").string();
    // Only the path in front is compared, since the rest of the message may depend on the system.
    const std::string gone = f.fails("waveform.open", Json{{"path", missing}});
    EXPECT_TRUE(gone.starts_with(missing + ": ")) << gone;
    // The path is a good parameter here and the content is not audio, so the error must not read
    // as a bad parameter.
    const std::string junk = f.fails("waveform.open", Json{{"path", f.write("x.wav", Bytes(64, 7)).string()}});
    EXPECT_FALSE(junk.empty() || junk.starts_with("bad parameters")) << junk;

    // One byte over the file limit: refused from its size, nothing read.
    const fs::path huge = f.dir / "huge.wav";
    { std::ofstream(huge).close(); }
    // Growing the file this way sets its size without writing the bytes.
    fs::resize_file(huge, waveform_file_limit + 1);
    EXPECT_EQ(f.fails("waveform.open", Json{{"path", huge.string()}}), waveform_bad("Audio file exceeds the editor memory limit"));

    // 100,000,000 frames of 8-bit mono in a sparse file: the probe refuses
    // them before anything is decoded (decoding would need 400 MB more).
    Bytes header = riff("RIFF", {chunk("fmt ", [] {
                                     // Format tag 1 and one channel, then the rate. Bytes per
                                     // second equal the rate because a frame is one byte; 1 byte
                                     // per frame and 8 bits per sample close the chunk.
                                     Bytes b{1, 0, 1, 0};
                                     put32(b, 48000);
                                     put32(b, 48000);
                                     b.insert(b.end(), {1, 0, 8, 0});
                                     return b;
                                 }())});
    // The data header is added by hand because `chunk` would need the 100 MB payload in memory;
    // the resize below supplies it as zeros.
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    put32(header, 100'000'000);
    const fs::path sparse = f.write("sparse.wav", header);
    fs::resize_file(sparse, header.size() + 100'000'000);
    // `ru_maxrss` is the process's peak and never falls, so the difference shows growth beyond
    // earlier tests. The bound of 300 MB leaves room for the 100 MB file itself but not for
    // 100,000,000 decoded floats of 4 bytes.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(f.fails("waveform.open", Json{{"path", sparse.string()}}), waveform_bad("Audio file exceeds the editor memory limit"));
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow of the bytes read counts in the peak too.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 300 * 1024) << "kilobytes of peak growth";
#endif
}

TEST(WaveformFiles, the_same_file_opens_twice) {
    Files f;
    const fs::path path = f.write("a.wav", test::wav_bytes(test::saw(100, 48000)));
    EXPECT_EQ(f.open(path)["id"], 1);
    // Opening a path that is already open makes a second document with its own id.
    EXPECT_EQ(f.open(path)["id"], 2);
}

// ---- saving -------------------------------------------------------------------

TEST(WaveformFiles, sox_reads_back_what_we_save) {
    const std::string recipes[] = {sox + "-c 2 -b 24 -r 48000 {out} synth 0.05 sine 440 vol 0.5",
                                   sox + "-c 1 -e floating-point -b 64 -r 44100 {out} synth 0.05 sine 440",
                                   sox + "-c 6 -b 16 -r 48000 {out} synth 0.05 sine 440 vol 0.5"};
    for (const std::string& recipe : recipes) {
        const fs::path source = peer_file(recipe);
        if (source.empty()) GTEST_SKIP() << "sox is missing";
        Files f;
        const Json opened = f.open(source);
        // Changes the samples, so a save that merely copied the source file would not match below.
        f.ok("waveform.gain", Json{{"db", -3}});
        const fs::path out = f.dir / "out.wav";
        const Json saved = f.ok("waveform.save", Json{{"path", out.string()}});
        EXPECT_EQ(saved["saved"], true);
        EXPECT_EQ(saved["document"]["name"], "out.wav");
        EXPECT_EQ(saved["document"]["dirty"], false);
        // `sox --i` prints one property for each flag: `-c` channels, `-r` sample rate, `-b` bits
        // per sample.
        const auto info = [&out](const char* flag) { return peer_output("sox --i " + std::string(flag) + " '" + out.string() + "'"); };
        EXPECT_EQ(std::stoi(info("-c")), opened["channels"].get<int>()) << recipe;
        EXPECT_EQ(std::stoi(info("-r")), opened["sample_rate"].get<int>()) << recipe;
        const std::string depth = opened["bit_depth"];
        EXPECT_EQ(std::stoi(info("-b")), depth == "32float" ? 32 : std::stoi(depth)) << recipe;
        const std::vector<float> ours = interleaved(*f.engine.waveform.documents[0].state.audio);
        const std::vector<float> theirs = sox_samples(out);
        // This must stop the test on a mismatch, because the loop below indexes both vectors by
        // the length of `ours`.
        ASSERT_EQ(theirs.size(), ours.size()) << recipe;
        // sox carries samples as 32-bit integers, so even float files come back rounded.
        const float step = depth == "32float" ? 1e-7f : std::ldexp(1.0f, -std::stoi(depth) + 1);
        // For integer files the tolerance is one quantisation step: 2^-15 at 16 bits, 2^-23 at 24
        // bits.
        for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(theirs[i], ours[i], step) << recipe << " " << i;
        EXPECT_TRUE(f.leftovers({"out.wav"}).empty());
    }
}

TEST(WaveformFiles, a_save_written_in_pieces_is_the_whole_file) {
    // Several pieces and an odd tail; 8- and 24-bit mono data of odd length
    // ends in a pad byte; float keeps loud peaks and writes 0 for infinities.
    const std::size_t frames = (std::size_t{1} << 17) + 3;
    // With 131075 frames the data is 131075 bytes at 8 bits and 393225 at 24, both odd, but 262150
    // at 16, which needs no pad.
    for (const WaveformBitDepth depth : {WaveformBitDepth::Int8, WaveformBitDepth::Int16, WaveformBitDepth::Int24,
                                         WaveformBitDepth::Int32, WaveformBitDepth::Float32}) {
        Files f;
        audio_io::AudioBuffer audio;
        audio.sample_rate = 44100;
        audio.channels.assign(1, std::vector<float>(frames));
        // A ramp from -2.0 to 2.0 that repeats every 4001 frames, so it runs past full scale on
        // both sides and the integer depths have to deal with samples they cannot hold.
        for (std::size_t i = 0; i < frames; ++i) audio.channels[0][i] = static_cast<float>(i % 4001) / 1000.0f - 2.0f;
        ASSERT_TRUE(f.engine.waveform.add_document("d.wav", std::move(audio), depth, 4, "mono", std::nullopt));
        const fs::path out = f.dir / "d.wav";
        f.ok("waveform.save", Json{{"path", out.string()}});
        // The same document encoded in one go in memory is the reference for the bytes on disk.
        const auto whole = encode_document_wav(f.engine.waveform.documents[0]);
        ASSERT_TRUE(whole);
        const auto saved = base::read_file_bytes(out);
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->size(), whole->size()) << bit_depth_text(depth);
        // Compared inside EXPECT_TRUE so that a failure does not print the contents of two long
        // vectors.
        EXPECT_TRUE(*saved == *whole) << bit_depth_text(depth);
        EXPECT_TRUE(f.leftovers({"d.wav"}).empty());
    }
}

TEST(WaveformFiles, save_targets) {
    Files f;
    f.ok("waveform.new", Json{{"channels", "mono"}});
    f.ok("waveform.silence", Json{{"seconds", 0.01}});
    // A new document has no path of its own yet, so a save must be given one.
    EXPECT_EQ(f.fails("waveform.save", Json::object()), waveform_bad("Choose a WAV file name"));
    EXPECT_EQ(f.fails("waveform.save", Json{{"path", (f.dir / "a.wave").string()}}),
              waveform_bad("Save audio files with a .wav extension"));
    // The extension is matched without regard to case, and the name is kept as typed.
    EXPECT_EQ(f.ok("waveform.save", Json{{"path", (f.dir / "A.WAV").string()}})["document"]["name"], "A.WAV");

    // A missing folder and a folder in the way change nothing and leave no temporary file.
    f.ok("waveform.select", Json{{"start", 0}});
    // The save above left the document unmodified. This edit makes it modified again, so the check
    // below can show that failed saves do not clear that state.
    f.ok("waveform.silence", Json{{"seconds", 0.01}});
    const std::string missing = f.fails("waveform.save", Json{{"path", (f.dir / "no" / "b.wav").string()}});
    EXPECT_TRUE(missing.starts_with((f.dir / "no" / "b.wav").string() + ": ")) << missing;
    // A folder already has the target's name, so the file cannot take its place.
    fs::create_directory(f.dir / "c.wav");
    EXPECT_FALSE(f.fails("waveform.save", Json{{"path", (f.dir / "c.wav").string()}}).empty());
    EXPECT_EQ(f.leftovers({"A.WAV", "c.wav"}), std::vector<std::string>{});
    EXPECT_TRUE(f.engine.waveform.documents[0].is_modified());

    // A bare file name is written, temporary file and all, in the current folder.
    const fs::path here = fs::current_path();
    // The current folder belongs to the whole process, so it is put back before anything else is
    // checked.
    fs::current_path(f.dir.path());
    f.ok("waveform.save", Json{{"path", "bare.wav"}});
    fs::current_path(here);
    EXPECT_EQ(f.leftovers({"A.WAV", "c.wav", "bare.wav"}), std::vector<std::string>{});
    // The path is stored as given, not turned into an absolute one.
    EXPECT_EQ(f.engine.waveform.documents[0].path, "bare.wav");
}

// A present "id" that names no document is refused; it never stands for the
// active document, which would save or discard the wrong file.
TEST(WaveformFiles, save_and_close_take_only_real_ids) {
    Files f;
    f.ok("waveform.new", Json{{"channels", "mono"}});
    f.ok("waveform.new", Json{{"channels", "mono"}});
    f.ok("waveform.new", Json{{"channels", "mono"}});
    const std::string target = (f.dir / "t.wav").string();
    // 2.0 is refused although document 2 is open: the id must be a JSON integer. A null counts as
    // present, unlike a missing id.
    for (const Json& id : {Json(-1), Json(1.5), Json(2.0), Json("3"), Json(nullptr)}) {
        EXPECT_EQ(f.fails("waveform.save", Json{{"id", id}, {"path", target}}), waveform_bad("Choose an audio document"));
        // `discard` is true so that unsaved changes cannot be the reason for the refusal.
        EXPECT_EQ(f.fails("waveform.close", Json{{"id", id}, {"discard", true}}), waveform_bad("Choose an audio document"));
    }
    // A well-formed id that is not open gets a different message from a malformed one.
    EXPECT_EQ(f.fails("waveform.save", Json{{"id", 9}, {"path", target}}), waveform_bad("Audio file is no longer open"));
    EXPECT_EQ(f.ok("waveform.save", Json{{"id", 2}, {"path", target}})["document"]["id"], 2);
    // Saving document 2 by id does not make it active, and document 3, which is active, keeps its
    // unsaved state.
    EXPECT_EQ(f.engine.waveform.active_id, 3u);
    EXPECT_FALSE(f.engine.waveform.documents[1].is_modified());
    EXPECT_TRUE(f.engine.waveform.documents[2].is_modified());
}

TEST(WaveformFiles, a_file_with_metadata_is_never_overwritten) {
    const fs::path source = peer_file(ffmpeg + "-metadata title=Take {out}");
    if (source.empty()) GTEST_SKIP() << "ffmpeg is missing";
    Files f;
    const fs::path path = f.dir / "take.wav";
    fs::copy_file(source, path);
    fs::create_symlink(path, f.dir / "link.wav");
    EXPECT_EQ(f.open(path)["save_as_required"], true);
    const std::string refused = waveform_bad("This WAV contains metadata. Save As to a different file to keep the original.");
    EXPECT_EQ(f.fails("waveform.save", Json::object()), refused);
    // Three other spellings of the opened file: a dot folder, a doubled slash and a symbolic link.
    // Comparing path strings would miss them and let the save replace the original.
    for (const std::string& same : {(f.dir / "." / "take.wav").string(), f.dir.path().string() + "//take.wav",
                                    (f.dir / "link.wav").string()})
        EXPECT_EQ(f.fails("waveform.save", Json{{"path", same}}), refused) << same;
    const Json saved = f.ok("waveform.save", Json{{"path", (f.dir / "copy.wav").string()}});
    EXPECT_EQ(saved["document"]["save_as_required"], false);
    // After the Save As the document belongs to copy.wav, so a save without a path is allowed and
    // goes there. The comparison below shows that take.wav kept its bytes.
    f.ok("waveform.save", Json::object());
    EXPECT_EQ(base::read_file_bytes(path).value(), base::read_file_bytes(source).value());
}

TEST(WaveformFiles, an_all_zero_junk_chunk_saves_in_place) {
    Files f;
    // The data is 40 bytes, 20 frames of 16-bit mono. The filler has an odd length of 7.
    const Bytes bytes = riff("RIFF", {plain_fmt(1), chunk("JUNK", Bytes(7, 0)), chunk("data", Bytes(40, 0))});
    const fs::path path = f.write("z.wav", bytes);
    EXPECT_EQ(f.open(path)["save_as_required"], false);
    f.ok("waveform.save", Json::object());
    // `-s` prints the number of samples per channel; taking two characters drops the line break.
    EXPECT_EQ(peer_output("sox --i -s '" + path.string() + "'").substr(0, 2), "20");
}

// ---- closing ------------------------------------------------------------------

TEST(WaveformFiles, closing_moves_the_active_document) {
    struct Case {
        std::uint64_t active, close;
        std::optional<std::uint64_t> after;
    };
    // Of documents 1, 2 and 3, closing active 2 moves to the next, 3. Closing active 3, the last,
    // moves back to 2. Closing 3 while 1 is active leaves 1 active.
    for (const Case c : {Case{2, 2, 3}, Case{3, 3, 2}, Case{1, 3, 1}}) {
        Files f;
        for (int i = 0; i < 3; ++i) f.ok("waveform.new", Json::object());
        f.ok("waveform.activate", Json{{"id", c.active}});
        const Json state = f.ok("waveform.close", Json{{"id", c.close}, {"discard", true}});
        EXPECT_EQ(state["active"], *c.after) << c.close;
        EXPECT_EQ(state["documents"].size(), 2u);
    }
    Files f;
    f.ok("waveform.new", Json::object());
    // Only the boolean true discards changes; "yes" and 1 are treated like false. Without an id
    // the command means the active document.
    for (const Json& discard : {Json("yes"), Json(1), Json(false)})
        EXPECT_EQ(f.fails("waveform.close", Json{{"discard", discard}}), waveform_bad("Audio file has unsaved changes"));
    EXPECT_EQ(f.ok("waveform.close", Json{{"discard", true}})["active"], nullptr);
    // With no document open the command itself is unavailable, and that answer comes before any
    // look at the id.
    EXPECT_EQ(f.fails("waveform.close", Json{{"id", 1}}), "`waveform.close` is not available: No audio file is open");
}

}  // namespace
}  // namespace wavelark::engine
