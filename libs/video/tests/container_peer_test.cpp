// Movies made by ffmpeg (the fixture setup test writes them, with what
// ffprobe reports of each beside them) must demux to the samples and codec
// fields that ffprobe reports: offsets, sizes, times placed by the edit
// offset, sync flags, codec keys and parameters.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include <wavelark/video/demux.hpp>
#include "wavelark_paths.hpp"

namespace wavelark::video {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each movie sits here under its own name beside `<name>.json`, the ffprobe report, and
// skipped.txt holds lines of the form `<name>: reason`.
const fs::path fixtures = WAVELARK_VIDEO_FIXTURES;

// Puts the demuxer's result beside ffprobe's report of the same file. The helpers below compare
// track i of `movie` with stream i of `probe`, so both must list their streams in the same order.
struct Probed {
    DemuxedMovie movie;
    json probe;
};

// Skips (saying why) when ffmpeg here could not make the file.
#define LOAD_OR_SKIP(var, name)                                             \
    auto var##_opt = load(name);                                            \
    if (!var##_opt) GTEST_SKIP() << skip_reason(name);                      \
    Probed& var = *var##_opt

// Takes the first line that starts with the name and a colon. The colon keeps a name from matching
// the line of a longer name that begins with it, and rfind with position 0 can match at the line's
// start alone. If skipped.txt cannot be opened, the loop reads nothing and the "missing" text is
// returned.
std::string skip_reason(const std::string& name) {
    std::ifstream in(fixtures / "skipped.txt");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return "ffmpeg here cannot make it: " + line;
    return name + " is missing from " + fixtures.string() + " (the video_make_fixtures test makes it)";
}

// An absent movie or report gives nullopt without a failure, while a file that is there but cannot
// be opened or demuxed records one first. In that second case a caller that then skips still
// leaves the test failed.
std::optional<Probed> load(const std::string& name) {
    if (!fs::exists(fixtures / name) || !fs::exists(fixtures / (name + ".json"))) return std::nullopt;
    auto source = FileSource::open(fixtures / name);
    // GoogleTest evaluates the streamed text only when the check fails, so error() is not called
    // on a result that holds a value.
    EXPECT_TRUE(source) << source.error().message();
    if (!source) return std::nullopt;
    auto movie = demux_movie(*source);
    EXPECT_TRUE(movie) << name << ": " << movie.error().message();
    if (!movie) return std::nullopt;
    std::ifstream in(fixtures / (name + ".json"));
    return Probed{std::move(*movie), json::parse(in)};
}

// ffprobe lists the packets of all streams in one array. Filtering keeps their order, so entry i
// of the result is the stream's i-th packet and can be set against sample i.
std::vector<json> packets_of(const json& probe, std::size_t stream) {
    std::vector<json> out;
    for (const json& p : probe["packets"])
        if (p["stream_index"] == stream) out.push_back(p);
    return out;
}

// ffprobe's JSON gives `pos` and `size` as strings but times as numbers, so both forms are
// accepted. Text that does not start with a number makes stoull throw.
std::uint64_t num(const json& v) { return v.is_string() ? std::stoull(v.get<std::string>()) : v.get<std::uint64_t>(); }

// Every sample against ffprobe's packet of the same stream, in decode order.
void expect_packets_match(const Probed& p, std::size_t track_index) {
    // A failed ASSERT returns from this helper alone; the calling test carries on with its next
    // statement.
    ASSERT_LT(track_index, p.movie.tracks.size());
    const MovieTrack& t = p.movie.tracks[track_index];
    const auto packets = packets_of(p.probe, track_index);
    // Equal counts are required before the loop, which indexes both lists with the same i.
    ASSERT_EQ(t.samples.size(), packets.size()) << "track " << track_index;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const SampleInfo& s = t.samples[i];
        const json& k = packets[i];
        SCOPED_TRACE("track " + std::to_string(track_index) + " sample " + std::to_string(i));
        EXPECT_EQ(s.offset, num(k["pos"]));
        EXPECT_EQ(s.size, num(k["size"]));
        // ffprobe's times already have the edit list applied, while the sample times do not. For
        // example, a composition time of 1024 with an edit offset of -1024 must equal a pts of 0.
        // The sum must be signed, since a dts can be negative.
        EXPECT_EQ(s.composition_time + t.edit_offset, k["pts"].get<std::int64_t>());
        EXPECT_EQ(s.decode_time + t.edit_offset, k["dts"].get<std::int64_t>());
        // ffprobe marks a key frame with the letter K in its flags text, as in "K__".
        EXPECT_EQ(s.is_sync, k["flags"].get<std::string>().find('K') != std::string::npos);
    }
}

// The reference points into p.probe, so `p` must outlive it. The index must exist, because the
// const lookup does no bounds check.
const json& stream(const Probed& p, std::size_t i) { return p.probe["streams"][i]; }

// Checks what streams of different kinds share, then adds the picture size for video. A stream
// that is neither video nor audio, such as a timecode track, gets just the tag and time base
// checks.
void expect_stream_basics(const Probed& p, std::size_t i) {
    const MovieTrack& t = p.movie.tracks.at(i);
    const json& s = stream(p, i);
    ASSERT_FALSE(t.sample_entries.empty());
    EXPECT_EQ(t.sample_entries[0].entry_type.text(), s["codec_tag_string"].get<std::string>());
    // ffprobe writes the time base as a fraction, so a timescale of 12800 must match the text
    // "1/12800".
    EXPECT_EQ("1/" + std::to_string(t.timescale), s["time_base"].get<std::string>());
    if (s["codec_type"] == "video") {
        ASSERT_TRUE(t.sample_entries[0].visual);
        EXPECT_EQ(t.sample_entries[0].visual->width, s["width"].get<int>());
        EXPECT_EQ(t.sample_entries[0].visual->height, s["height"].get<int>());
        EXPECT_EQ(t.kind, MediaKind::Video);
    } else if (s["codec_type"] == "audio") {
        EXPECT_EQ(t.kind, MediaKind::Audio);
    }
}

TEST(ContainerPeer, VideoCodecsMatchFfprobe) {
    struct Case {
        const char* file;
        std::string_view key;
    };
    // A fixture that cannot be loaded counts as a failure here, not a skip. GTEST_SKIP would
    // return from the test and leave the remaining files unchecked, whereas `continue` moves on to
    // them.
    for (const Case& c : {Case{"h264_bframes.mp4", "h264"}, Case{"h264_bframes.mov", "h264"},
                          Case{"prores.mov", "prores"}, Case{"mjpeg_jpeg.mov", "mjpeg"},
                          Case{"mjpeg_mjpa.mov", "mjpeg"}, Case{"hevc.mp4", "hevc"}, Case{"vp9.mp4", "vp9"},
                          Case{"av1.mp4", "av1"}}) {
        SCOPED_TRACE(c.file);
        auto loaded = load(c.file);
        if (!loaded) {
            ADD_FAILURE() << skip_reason(c.file);
            continue;
        }
        const Probed& p = *loaded;
        EXPECT_EQ(p.movie.tracks[0].sample_entries.at(0).codec.key(), c.key);
        expect_stream_basics(p, 0);
        expect_packets_match(p, 0);
        // The expected brand follows from the file name alone: true for the .mov cases and false
        // for the .mp4 ones.
        EXPECT_EQ(p.movie.is_quicktime, std::string_view(c.file).ends_with(".mov"));
    }
}

TEST(ContainerPeer, H264RecordMatchesProfileLevelAndReorders) {
    // On a missing fixture the macro returns from the test body, so everything below can use `p`
    // as a loaded movie.
    LOAD_OR_SKIP(p, "h264_bframes.mp4");
    const auto* avc = p.movie.tracks[0].sample_entries[0].codec.get<Codec::Avc>();
    ASSERT_NE(avc, nullptr);
    EXPECT_EQ(avc->config.profile_indication, 100);  // ffprobe: High
    // H.264 stores ten times the level, so 4.1 is 41, and ffprobe reports that same integer.
    EXPECT_EQ(avc->config.level_indication, stream(p, 0)["level"].get<int>());
    EXPECT_EQ(avc->config.nal_length_size, 4);
    ASSERT_EQ(avc->config.sequence_parameter_sets.size(), 1u);
    // The low five bits of the first byte are the NAL unit type, and 7 is a sequence parameter
    // set: 0x67 & 0x1F = 7.
    EXPECT_EQ(avc->config.sequence_parameter_sets[0][0] & 0x1F, 7);
    // Byte 5 of the written record holds three reserved bits above a five-bit count of sequence
    // parameter sets. The mask drops the reserved bits, so 0xE1 gives 1, the count checked above.
    EXPECT_EQ(write_avc_config(avc->config)[5] & 0x1F, 1);
    // B-frames: presentation order differs from decode order, and the edit
    // list moves the first picture to time 0.
    const MovieTrack& t = p.movie.tracks[0];
    // presentation_order maps a place in display order to an index in decode order. With pictures
    // decoded as I P B, the second one shown is sample 2, not sample 1.
    EXPECT_NE(t.presentation_order[1], 1u);
    EXPECT_EQ(t.samples[t.presentation_order[0]].composition_time + t.edit_offset, 0);
    EXPECT_LT(t.edit_offset, 0);
    // Going back from sample 5 must reach sample 0, so none of samples 1 to 5 may be marked sync.
    EXPECT_EQ(t.sync_sample_at_or_before(5), 0u);
}

TEST(ContainerPeer, HevcAv1Vp9RecordsMatchFfprobe) {
    // An absent file drops its own block and leaves the other two running. VideoCodecsMatchFfprobe
    // loads the same three files and reports a missing one as a failure.
    if (auto p = load("hevc.mp4")) {
        const auto* h = p->movie.tracks[0].sample_entries[0].codec.get<Codec::Hevc>();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->config.general_profile_idc, 1);  // Main
        // HEVC stores thirty times the level, so 3.1 is 93, and ffprobe reports that raw number.
        EXPECT_EQ(h->config.general_level_idc, stream(*p, 0)["level"].get<int>());
        EXPECT_EQ(h->config.chroma_format_idc, 1);
        // Collecting the types in a set makes the check independent of the order of the arrays and
        // of extra types among them.
        std::set<int> types;
        for (const HevcNalArray& a : h->config.arrays) types.insert(a.nal_unit_type);
        EXPECT_TRUE(types.count(32) && types.count(33) && types.count(34));  // VPS, SPS, PPS
    }
    if (auto p = load("av1.mp4")) {
        const auto* a = p->movie.tracks[0].sample_entries[0].codec.get<Codec::Av1>();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->config.seq_profile, 0);  // Main
        // Subsampling in both directions means 4:2:0 chroma.
        EXPECT_TRUE(a->config.chroma_subsampling_x && a->config.chroma_subsampling_y);
    }
    if (auto p = load("vp9.mp4")) {
        const auto* v = p->movie.tracks[0].sample_entries[0].codec.get<Codec::Vp9>();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->config.profile, 0);
        EXPECT_EQ(v->config.bit_depth, 8);
    }
}

TEST(ContainerPeer, SoundCodecsMatchFfprobe) {
    struct Case {
        const char* file;
        std::string_view key;
    };
    for (const Case& c : {Case{"aac_title.mp4", "aac"}, Case{"opus.mp4", "opus"}, Case{"flac.mp4", "flac"},
                          Case{"alac.mov", "alac"}}) {
        SCOPED_TRACE(c.file);
        auto loaded = load(c.file);
        if (!loaded) {
            ADD_FAILURE() << skip_reason(c.file);
            continue;
        }
        const Probed& p = *loaded;
        const SampleEntry& e = p.movie.tracks[0].sample_entries.at(0);
        EXPECT_EQ(e.codec.key(), c.key);
        expect_stream_basics(p, 0);
        expect_packets_match(p, 0);
        const json& s = stream(p, 0);
        // ffprobe writes the sample rate as a string but the channel count as a number, hence the
        // two ways of reading them.
        const std::uint32_t rate = static_cast<std::uint32_t>(std::stoul(s["sample_rate"].get<std::string>()));
        const int channels = s["channels"].get<int>();
        // The ALAC branch below dereferences `audio`, so its presence has to be settled first.
        ASSERT_TRUE(e.audio);
        // get returns null when the codec is of another kind, so the chain runs the checks of the
        // one record that is present.
        if (const auto* aac = e.codec.get<Codec::Aac>()) {
            EXPECT_EQ(aac->config.sample_rate, rate);
            // AAC's channel configuration is a code, equal to the channel count from 1 to 6; 7
            // stands for eight channels. The direct comparison therefore suits fixtures of up to
            // six channels.
            EXPECT_EQ(aac->config.channel_configuration, channels);
            EXPECT_EQ(aac->config.audio_object_type, 2);  // LC
        } else if (const auto* opus = e.codec.get<Codec::Opus>()) {
            EXPECT_EQ(opus->config.output_channel_count, channels);
            EXPECT_EQ(opus->config.input_sample_rate, rate);
        } else if (const auto* flac = e.codec.get<Codec::Flac>()) {
            EXPECT_EQ(flac->config.sample_rate, rate);
            EXPECT_EQ(flac->config.channels, channels);
            EXPECT_EQ(flac->config.bits_per_sample, 16);
        } else if (e.codec.is<Codec::Alac>()) {
            // For ALAC the rate and channels are taken from the audio sample entry, where the
            // other branches use the codec's own configuration.
            EXPECT_EQ(e.audio->sample_rate, rate);
            EXPECT_EQ(static_cast<int>(e.audio->channel_count), channels);
        }
    }
}

TEST(ContainerPeer, PcmKindsInMovMatchFfprobe) {
    struct Case {
        const char* file;
        std::uint16_t bits;
        bool big_endian, is_float, is_signed;
    };
    // The columns are bits, big endian, float and signed. Byte order has no effect on 8-bit
    // samples, yet the u8 row still fixes the value that the demuxer must report.
    for (const Case& c : {Case{"pcm_s16be.mov", 16, true, false, true}, Case{"pcm_s16le.mov", 16, false, false, true},
                          Case{"pcm_s24le.mov", 24, false, false, true}, Case{"pcm_f32be.mov", 32, true, true, true},
                          Case{"pcm_u8.mov", 8, true, false, false}}) {
        SCOPED_TRACE(c.file);
        auto loaded = load(c.file);
        if (!loaded) {
            ADD_FAILURE() << skip_reason(c.file);
            continue;
        }
        const Probed& p = *loaded;
        const MovieTrack& t = p.movie.tracks[0];
        expect_stream_basics(p, 0);
        const auto* pcm = t.sample_entries[0].codec.get<Codec::Pcm>();
        ASSERT_NE(pcm, nullptr);
        EXPECT_EQ(pcm->format.bits_per_sample, c.bits);
        EXPECT_EQ(pcm->format.big_endian, c.big_endian);
        EXPECT_EQ(pcm->format.float_, c.is_float);
        EXPECT_EQ(pcm->format.signed_, c.is_signed);
        EXPECT_EQ(pcm->format.sample_rate, 44100.0);
        EXPECT_EQ(pcm->format.channels, 2u);
        // ffmpeg cuts chunks into packets of its own size: the chunks must
        // start where packets start and cover the same bytes.
        EXPECT_TRUE(t.chunk_samples);
        const auto packets = packets_of(p.probe, 0);
        // A set gives a direct lookup of packet starts, since one chunk may span several packets.
        // If packets start at 36 and 4132 and a chunk at 36 covers both, 36 alone is looked up.
        std::set<std::uint64_t> starts;
        std::uint64_t probe_bytes = 0, our_bytes = 0;
        for (const json& k : packets) {
            starts.insert(num(k["pos"]));
            probe_bytes += num(k["size"]);
        }
        for (const SampleInfo& s : t.samples) {
            EXPECT_TRUE(starts.count(s.offset)) << s.offset;
            our_bytes += s.size;
        }
        // The start check passes even if a chunk is missing or too short; equal byte totals catch
        // that.
        EXPECT_EQ(our_bytes, probe_bytes);
        EXPECT_EQ(t.samples.front().offset, num(packets.front()["pos"]));
    }
}

TEST(ContainerPeer, FragmentedMovieMatchesFfprobe) {
    LOAD_OR_SKIP(p, "fragmented.mp4");
    EXPECT_TRUE(p.movie.fragmented);
    // More than one fragment is needed for the packet comparison to show that samples are joined
    // in order across fragment boundaries.
    EXPECT_GT(p.movie.fragment_count, 1u);
    ASSERT_EQ(p.movie.tracks.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        expect_stream_basics(p, i);
        expect_packets_match(p, i);
    }
    // The media headers say 0; the fragments' durations raise them.
    std::uint64_t sum = 0;
    // The track's duration must equal the sum over all its samples, in the track's own timescale.
    // The movie's duration is checked only for being above zero.
    for (const SampleInfo& s : p.movie.tracks[0].samples) sum += s.duration;
    EXPECT_EQ(p.movie.tracks[0].duration, sum);
    EXPECT_GT(p.movie.duration, 0u);
}

TEST(ContainerPeer, TimecodeTrackAndTitle) {
    LOAD_OR_SKIP(p, "timecode_title.mov");
    const MovieTrack* tc = nullptr;
    // If several timecode tracks existed, the last would be used.
    for (const MovieTrack& t : p.movie.tracks)
        if (t.kind == MediaKind::Timecode) tc = &t;
    ASSERT_NE(tc, nullptr);
    const auto* entry = tc->sample_entries.at(0).codec.get<Codec::Timecode>();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->entry.number_of_frames, 25);
    ASSERT_TRUE(entry->entry.first_frame_number);
    EXPECT_EQ(*entry->entry.first_frame_number, 90000u);  // 01:00:00:00 at 25 frames a second
    expect_packets_match(p, 0);

    const std::string title = p.probe["format"]["tags"]["title"];
    // The title may sit under any key: one item whose value equals ffprobe's is enough.
    // Mp4TitleFromItemList below also fixes the key.
    bool found = false;
    for (const MetadataItem& m : p.movie.metadata) found |= m.value == title;
    EXPECT_TRUE(found) << "no metadata item holds the title";
}

TEST(ContainerPeer, Mp4TitleFromItemList) {
    LOAD_OR_SKIP(p, "aac_title.mp4");
    std::vector<MetadataItem> titles;
    for (const MetadataItem& m : p.movie.metadata)
        if (m.key == "\xC2\xA9nam") titles.push_back(m);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].value, p.probe["format"]["tags"]["title"].get<std::string>());
}

}  // namespace
}  // namespace wavelark::video

#undef LOAD_OR_SKIP
