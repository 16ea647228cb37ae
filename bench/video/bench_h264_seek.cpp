// A seek in a long movie coded with periodic intra refresh: 3 minutes of
// 720p from libx264 with `intra-refresh=1` (its one IDR picture is the
// first; a refresh wave every 2 s, each with a recovery point message),
// asked for the picture at a time far into it, by ours (a fresh movie and
// `picture_at_index`) and by ffmpeg (`-ss` before `-i`, which seeks to the
// sync sample before and decodes up to the time, with the first picture
// out, which may be a later picture: ffmpeg gives none before the recovery
// point of the sync sample it seeks to is whole, and its seek does not go
// back to the recovery point before; the lateness is printed), both on one
// thread, as a fresh process of the same kind (this
// program again with --seek-once, and the ffmpeg program), on the cores
// this benchmark runs on (start it under `taskset -c N`), timed by the
// process's CPU time, in interleaved rounds (5, or WAVELARK_BENCH_ROUNDS).
// Each side's seek to 0 s (its first picture) is subtracted, so start-up,
// reading and demuxing the file drop out: the figure is the seek's own
// decoding. Beside it, the same decoder doing what a seek did before
// recovery points were used (every sample from the IDR picture up to the
// time), and the samples ours decodes for each seek: at most the pictures
// up to the one a recovery point names (x264 counts 52 reference pictures
// here, about two refresh periods) and one period more.
// The picture at each time is checked against ffmpeg's picture decoded from
// the start first.
// Last line: "h264 seek: S ms at T s (ffmpeg F ms, ratio R), refresh period
// P ms, at most N samples".

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wavelark/video/h264/decoder.hpp"
#include "wavelark/video/movie.hpp"
#include "wavelark/video/picture.hpp"
#include "wavelark/video/source.hpp"

#include "../peer_timing.hpp"
#include "counting_decoder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wavelark::video;

constexpr int frame_count = 4500;  // 3 minutes at 25 pictures a second
constexpr int period = 50;         // x264's keyint: one refresh wave every 2 s
// On picture times, so that ffmpeg's first picture from the time is the one ours shows at it.
const double seek_times[] = {170.0, 95.32, 31.72};

bool make(const fs::path& movie) {
    return wavelark::bench::make_once(
        movie, "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " +
                   std::to_string(frame_count) +
                   " -vf scroll=h=0.004:v=0.002 -pix_fmt yuv420p -c:v libx264 -preset veryfast -x264-params keyint=" +
                   std::to_string(period) + ":intra-refresh=1 {out}");
}

// A step that fails says why on stderr, and the run exits 1.
int failed(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
    return 1;
}

std::optional<Movie> open_movie(const std::string& path, H264DecoderFactory factory) {
    auto source = FileSource::open(path);
    if (!source) {
        failed(path, source.error().message());
        return std::nullopt;
    }
    auto movie = Movie::open(std::move(*source), std::move(factory));
    if (!movie) {
        failed(path, movie.error().message());
        return std::nullopt;
    }
    return std::move(*movie);
}

// The child's work: the picture at `seconds` of a fresh movie.
int seek_once(const char* path, double seconds) {
    auto movie = open_movie(path, h264::h264_decoder_factory(1));
    if (!movie) return 1;
    auto picture = movie->picture_at_index(movie->display_index_at(seconds));
    return picture ? 0 : failed(path, "seek to " + std::to_string(seconds) + " s: " + picture.error().message());
}

// The child's work as a seek was before recovery points were used: every
// sample from the first (the IDR picture) up to the picture at `seconds`
// through one decoder, the picture converted as the movie front does.
int from_start(const char* path, double seconds) {
    auto movie = open_movie(path, h264::h264_decoder_factory(1));
    if (!movie) return 1;
    auto source = FileSource::open(path);
    if (!source) return failed(path, source.error().message());
    auto demuxed = demux_movie(*source);
    if (!demuxed) return failed(path, demuxed.error().message());
    std::size_t track = 0;
    while (track < demuxed->tracks.size() && demuxed->tracks[track].kind != MediaKind::Video) ++track;
    if (track == demuxed->tracks.size()) return failed(path, "no video track");
    const MovieTrack& t = demuxed->tracks[track];
    const std::uint64_t last = t.presentation_order.at(movie->display_index_at(seconds));
    const auto* h264 = std::get_if<PictureCodec::H264>(&movie->codec().value);
    if (!h264) return failed(path, "not a decodable H.264 movie");
    auto decoder = h264::h264_decoder_factory(1)(h264->avcc);
    if (!decoder) return failed(path, decoder.error());
    std::vector<DecodedPicture> out;
    for (std::uint64_t s = 0; s <= last; ++s) {
        auto bytes = read_sample_bytes(demuxed->tracks, **source, track, s);
        if (!bytes) return failed(path, "sample " + std::to_string(s) + ": " + bytes.error().message());
        auto pictures = (*decoder)->decode_sample(*bytes, s);
        if (!pictures) return failed(path, "sample " + std::to_string(s) + ": " + pictures.error());
        for (auto& p : *pictures) {
            if (p.tag == last) out.push_back(std::move(p));
            else (*decoder)->recycle(std::move(p));
        }
    }
    for (auto& p : (*decoder)->flush())
        if (p.tag == last) out.push_back(std::move(p));
    if (out.empty()) return failed(path, "sample " + std::to_string(last) + " gave no picture");
    const DecodedPicture& p = out.front();
    const YuvPlanes planes{p.width, p.height, p.luma, p.luma_stride, p.cb, p.cr, p.chroma_stride, 2, 2,
                           colour_coefficients(p.matrix_coefficients, p.height, p.full_range)};
    return yuv_to_rgba(planes).empty() ? failed(path, "the picture converts to no pixels") : 0;
}

// How much later than `seconds` ffmpeg's first picture after `-ss` is shown:
// it decodes from the sync sample before the time and gives no picture
// before that sample's recovery point is whole, so it may be a later one
// than asked for. In seconds, from the first picture's time stamp (25 a second).
std::optional<double> peer_lateness(const fs::path& movie, double seconds) {
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -ss " + std::to_string(seconds) +
                            " -i " + wavelark::bench::quoted(movie.string()) + " -frames:v 1 -f framemd5 -";
    std::FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return std::nullopt;
    char line[512];
    std::optional<double> late;
    while (std::fgets(line, sizeof line, pipe)) {
        unsigned stream = 0;
        long long dts = 0, pts = 0;
        if (line[0] != '#' && std::sscanf(line, "%u, %lld, %lld", &stream, &dts, &pts) == 3 && !late) late = pts / 25.0;
    }
    pclose(pipe);
    return late;
}

std::string self;

std::string from_start_command(const fs::path& movie, double seconds) {
    return wavelark::bench::quoted(self) + " --from-start " + wavelark::bench::quoted(movie.string()) + " " +
           std::to_string(seconds);
}

std::string ours_command(const fs::path& movie, double seconds) {
    return wavelark::bench::quoted(self) + " --seek-once " + wavelark::bench::quoted(movie.string()) + " " +
           std::to_string(seconds);
}

std::string peer_command(const fs::path& movie, double seconds) {
    return "ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -ss " + std::to_string(seconds) + " -i " +
           wavelark::bench::quoted(movie.string()) + " -frames:v 1 -f null -";
}

// ffmpeg's picture `index` of the movie decoded from its start, converted as
// the movie front converts its own. (Its first picture after `-ss` is not
// that one: see `peer_lateness`.)
std::optional<std::vector<std::uint8_t>> peer_picture(const fs::path& movie, std::uint64_t index, std::uint32_t w,
                                                      std::uint32_t h) {
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -i " + wavelark::bench::quoted(movie.string()) +
                            " -vf 'select=eq(n\\," + std::to_string(index) +
                            ")' -fps_mode passthrough -frames:v 1 -f rawvideo -pix_fmt yuv420p -";
    std::FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::vector<std::uint8_t> yuv(std::size_t{w} * h * 3 / 2);
    const std::size_t got = std::fread(yuv.data(), 1, yuv.size(), pipe);
    if (pclose(pipe) != 0 || got != yuv.size()) return std::nullopt;
    const std::size_t luma = std::size_t{w} * h;
    const YuvPlanes planes{w, h, {yuv.data(), luma}, w, {yuv.data() + luma, luma / 4}, {yuv.data() + luma * 5 / 4, luma / 4},
                           w / 2, 2, 2, colour_coefficients(2, h, false)};
    return yuv_to_rgba(planes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--seek-once") return seek_once(argv[2], std::atof(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "--from-start") return from_start(argv[2], std::atof(argv[3]));
    self = wavelark::bench::self_path(argv[0]);
    const fs::path folder = fs::temp_directory_path() / "wavelark-bench-h264-seek";
    fs::create_directories(folder);
    const fs::path movie = folder / "intra_refresh_720p_3min.mp4";
    if (!make(movie)) {
        std::fprintf(stderr, "ffmpeg could not make the movie\n");
        return 1;
    }
    const std::string load_before = wavelark::bench::load_text();

    // Each seek's picture against ffmpeg's, and the samples ours decodes for it.
    std::uint64_t most_samples = 0;
    bool identical = true;
    for (const double at : seek_times) {
        std::uint64_t samples = 0;
        auto m = open_movie(movie.string(), wavelark::video::testing::counting_factory(samples));
        if (!m) return 1;
        const std::uint64_t index = m->display_index_at(at);
        auto picture = m->picture_at_index(index);
        if (!picture) {
            std::fprintf(stderr, "seek to %.1f s: %s\n", at, picture.error().message().c_str());
            return 1;
        }
        const auto theirs = peer_picture(movie, index, (*picture)->width, (*picture)->height);
        const bool same = theirs && *theirs == (*picture)->pixels;
        const auto late = peer_lateness(movie, at);
        std::printf("seek to %.2f s: picture %llu, %llu samples decoded, %s ffmpeg's picture %llu decoded from the "
                    "start; ffmpeg's first picture after -ss %.2f is %.2f s later\n",
                    at, static_cast<unsigned long long>(index), static_cast<unsigned long long>(samples),
                    same ? "the same as" : "NOT the same as", static_cast<unsigned long long>(index), at,
                    late.value_or(-1));
        identical = identical && same;
        most_samples = std::max(most_samples, samples);
    }

    const int rounds = wavelark::bench::rounds_wanted(5);
    std::vector<double> ours, peer, before;
    for (int round = 0; round < rounds; ++round) {
        const auto b0 = wavelark::bench::run_timed(from_start_command(movie, 0));
        const auto b = wavelark::bench::run_timed(from_start_command(movie, seek_times[0]));
        const auto o0 = wavelark::bench::run_timed(ours_command(movie, 0));
        const auto p0 = wavelark::bench::run_timed(peer_command(movie, 0));
        const auto o = wavelark::bench::run_timed(ours_command(movie, seek_times[0]));
        const auto p = wavelark::bench::run_timed(peer_command(movie, seek_times[0]));
        if (o0.cpu < 0 || p0.cpu < 0 || o.cpu < 0 || p.cpu < 0 || b0.cpu < 0 || b.cpu < 0) {
            std::fprintf(stderr, "a timed run failed\n");
            return 1;
        }
        ours.push_back(o.cpu - o0.cpu);
        peer.push_back(p.cpu - p0.cpu);
        before.push_back(b.cpu - b0.cpu);
        std::printf("round %d: ours %.3f s (at 0 s %.3f s), ffmpeg %.3f s (at 0 s %.3f s), from the start %.3f s "
                    "(at 0 s %.3f s) CPU\n",
                    round, o.cpu, o0.cpu, p.cpu, p0.cpu, b.cpu, b0.cpu);
    }
    const double o = wavelark::bench::median(ours), p = wavelark::bench::median(peer);
    const double from_start_cpu = wavelark::bench::median(before);
    std::printf("peer: %s (1 thread); ours: --seek-once (1 thread); both fresh processes on cores %s, CPU time, "
                "the seek to 0 s subtracted, median of %d interleaved rounds%s%s; load %s before, %s after\n",
                peer_command(movie, seek_times[0]).c_str(), wavelark::bench::affinity_text().c_str(), rounds,
                wavelark::bench::modes_text("ours", ours, 1e3, "ms", 1).c_str(),
                wavelark::bench::modes_text("ffmpeg", peer, 1e3, "ms", 1).c_str(), load_before.c_str(),
                wavelark::bench::load_text().c_str());
    std::printf("h264 seek: %.1f ms at %.0f s (ffmpeg %.1f ms, ratio %.2f; decoding from the start as before %.1f "
                "ms), at most %llu samples (refresh period %d pictures)%s\n",
                o * 1e3, seek_times[0], p * 1e3, o / p, from_start_cpu * 1e3,
                static_cast<unsigned long long>(most_samples), period,
                identical ? ", pictures identical to ffmpeg's" : ", pictures DIFFERENT from ffmpeg's");
    return 0;
}
