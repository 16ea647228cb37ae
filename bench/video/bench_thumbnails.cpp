// Motion JPEG thumbnails: 200 consecutive pictures of a movie asked for at
// a height of 48 through `Movie::picture_at` (a fresh movie each run, so
// each is decoded: at a reduced size through the JPEG library's scaled
// transform, then reduced to the thumbnail's size in RGBA), beside the
// ffmpeg program decoding the same 200 pictures at a reduced size with
// `-lowres` (the same reduction of the transform as ours, its planes to the
// null muxer, no colour conversion and no further reduction), both on one
// thread. Also ours' old path: each picture decoded whole, then reduced
// (`picture_at_index`, then `scale_rgba`). Two movies: 320 × 240 (as the
// frame cache's row uses) and 1920 × 1080.
//
// Both sides run as a fresh process of the same kind (this program again
// with --thumbnails-once, and ffmpeg), on the cores this benchmark runs on
// (start it under `taskset -c N`), timed by the process's CPU time, in
// interleaved rounds (5, or WAVELARK_BENCH_ROUNDS); a run of the first
// picture only is subtracted from the run of all 200 on each side, so
// start-up, reading the file and ffmpeg's probing drop out. Last line:
// "thumbnails: 320x240 ratio A (whole B), 1080p ratio C (whole D)", ours'
// time over ffmpeg's (below 1: ours is faster).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "wavelark/video/movie.hpp"
#include "wavelark/video/picture.hpp"
#include "wavelark/video/source.hpp"

#include "../peer_timing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wavelark::video;

constexpr int thumbnail_count = 200;
constexpr std::uint32_t thumbnail_height = 48;

double thumbnail_time(int i) { return i * 0.04 + 0.01; }

struct Clip {
    const char* name;
    const char* size;
    int lowres;  // ffmpeg's reduction, 2^-lowres: the one ours' transform takes at this height
};

bool make(const fs::path& movie, const Clip& clip) {
    return wavelark::bench::make_once(movie, std::string("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                                                         "testsrc2=size=") +
                                                 clip.size + ":rate=25 -frames:v " + std::to_string(thumbnail_count) +
                                                 " -c:v mjpeg -q:v 3 -pix_fmt yuvj420p -f mov {out}");
}

// The child's work: the first `count` thumbnails, each from a fresh decode.
int thumbnails_once(const char* path, int count, bool whole) {
    const auto failed = [&](const std::string& why) {
        std::fprintf(stderr, "%s: %s\n", path, why.c_str());
        return 1;
    };
    auto source = FileSource::open(path);
    if (!source) return failed(source.error().message());
    auto movie = Movie::open(std::move(*source));
    if (!movie) return failed(movie.error().message());
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        if (whole) {
            // Decoded whole, then reduced to the same size.
            auto full = movie->picture_at_index(static_cast<std::uint64_t>(i));
            if (!full) return failed("picture " + std::to_string(i) + ": " + full.error().message());
            const double aspect = static_cast<double>((*full)->width) / (*full)->height;
            const auto w = static_cast<std::uint32_t>(aspect * thumbnail_height + 0.5);
            bytes += scale_rgba((*full)->pixels, (*full)->width, (*full)->height, w, thumbnail_height).size();
        } else {
            auto thumb = movie->picture_at(thumbnail_time(i), thumbnail_height);
            if (!thumb) return failed("thumbnail " + std::to_string(i) + ": " + thumb.error().message());
            bytes += (*thumb)->pixels.size();
        }
    }
    return bytes > 0 ? 0 : failed("no thumbnail pixels");
}

std::string self;

std::string ours_command(const fs::path& movie, int count, bool whole) {
    return wavelark::bench::quoted(self) + " --thumbnails-once " + wavelark::bench::quoted(movie.string()) + " " +
           std::to_string(count) + (whole ? " whole" : " reduced");
}

std::string peer_command(const fs::path& movie, int count, int lowres) {
    return "ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -lowres " + std::to_string(lowres) + " -i " +
           wavelark::bench::quoted(movie.string()) + " -frames:v " + std::to_string(count) + " -f null -";
}

struct Race {
    double ratio = -1;
    double whole_ratio = -1;
};

// Seconds a thumbnail past the first, per side, in interleaved rounds.
Race race(const Clip& clip, const fs::path& movie) {
    std::vector<double> ours, whole, theirs;
    const int rounds = wavelark::bench::rounds_wanted(5);
    const int n = thumbnail_count;
    const auto per_picture = [&](const std::string& all, const std::string& one) {
        const auto a = wavelark::bench::run_timed(all);
        const auto b = wavelark::bench::run_timed(one);
        return a.cpu < 0 || b.cpu < 0 ? -1.0 : (a.cpu - b.cpu) / (n - 1);
    };
    for (int round = 0; round < rounds; ++round) {
        const double o = per_picture(ours_command(movie, n, false), ours_command(movie, 1, false));
        const double p = per_picture(peer_command(movie, n, clip.lowres), peer_command(movie, 1, clip.lowres));
        const double w = per_picture(ours_command(movie, n, true), ours_command(movie, 1, true));
        if (o < 0 || p < 0 || w < 0) return {};
        ours.push_back(o);
        theirs.push_back(p);
        whole.push_back(w);
    }
    const double o = wavelark::bench::median(ours), p = wavelark::bench::median(theirs),
                 w = wavelark::bench::median(whole);
    std::printf("%s thumbnails (height %u): ours %.3f ms each, ffmpeg -lowres %d %.3f ms, ours decoding whole %.3f ms; "
                "medians of %d interleaved rounds%s%s\n",
                clip.name, thumbnail_height, o * 1e3, clip.lowres, p * 1e3, w * 1e3, rounds,
                wavelark::bench::modes_text("ours", ours, 1e3, "ms", 3).c_str(),
                wavelark::bench::modes_text("ffmpeg", theirs, 1e3, "ms", 3).c_str());
    return {o / p, w / p};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--thumbnails-once") == 0)
        return thumbnails_once(argv[2], std::atoi(argv[3]), std::strcmp(argv[4], "whole") == 0);
    self = wavelark::bench::self_path(argv[0]);
    const fs::path folder = fs::temp_directory_path() / "wavelark-bench-thumbnails";
    fs::create_directories(folder);
    const Clip clips[] = {{"320x240", "320x240", 2}, {"1080p", "1920x1080", 3}};
    const std::string load_before = wavelark::bench::load_text();
    Race results[2];
    for (int k = 0; k < 2; ++k) {
        const fs::path movie = folder / (std::string("mjpeg_") + clips[k].size + ".mov");
        if (!make(movie, clips[k])) {
            std::fprintf(stderr, "ffmpeg could not make the movie\n");
            return 1;
        }
        results[k] = race(clips[k], movie);
        if (results[k].ratio < 0) {
            std::fprintf(stderr, "a timed run failed\n");
            return 1;
        }
    }
    std::printf("peer: ffmpeg -threads 1 -lowres L -i M -frames:v 200 -f null - (1 thread); ours: --thumbnails-once "
                "(1 thread); fresh processes on cores %s, CPU time, one-picture run subtracted; load %s before, %s after\n",
                wavelark::bench::affinity_text().c_str(), load_before.c_str(), wavelark::bench::load_text().c_str());
    std::printf("thumbnails: 320x240 ratio %.2f (whole %.2f), 1080p ratio %.2f (whole %.2f) (ours' time over ffmpeg "
                "-lowres's, 1 thread each)\n",
                results[0].ratio, results[0].whole_ratio, results[1].ratio, results[1].whole_ratio);
    return 0;
}
