// H.264 at 1080p (High CABAC with B-frames, Main CAVLC), 600 frames each,
// decoded by ours and by ffmpeg, both single-threaded (`ffmpeg -threads 1`),
// both as a fresh process of the same kind: this program run again with
// --decode-once, and the ffmpeg program, each pinned to the cores this
// benchmark runs on (start it under `taskset -c N`). Each side is timed by
// its process's CPU time, and a run of the first frame only is subtracted
// from the run of every frame, on both sides the same way, so start-up,
// reading the file and ffmpeg's probing drop out: the figure is the cost of
// the other 599 frames. Both sides decode each picture into memory and do
// nothing more with it (ours into the planes the caller hands back, ffmpeg
// into its frame pool, to the null muxer, which copies no picture). Every
// frame is checked against ffmpeg's (its framecrc) in a separate pass first.
// bench_h264_threads races ours with 4 threads against ffmpeg's.
//
// Also: a random picture_at_index beside the same keyframe interval read in
// order, and allocations per frame over the second half of the first 96
// frames (steady decoding, the caller handing each picture's planes back).
// Last line: "h264: cabac ratio A, cavlc ratio B, frames identical, seek S,
// allocations per frame N", A and B ours' time over ffmpeg's (below 1:
// ours is faster), with the peer's command and the thread counts.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include "wavelark/video/bitstream.hpp"
#include "wavelark/video/h264/decoder.hpp"
#include "wavelark/video/movie.hpp"
#include "wavelark/video/source.hpp"

#include "../peer_timing.hpp"
#include "h264_streams.hpp"

// Every allocation of the process, counted. With WAVELARK_BENCH_ALLOC_SITES
// set, the steady ones are also kept by call stack and printed at the end
// (module offsets, for addr2line).
std::atomic<std::uint64_t> allocations{0};

namespace {
constexpr int site_depth = 8;
struct Site {
    void* stack[site_depth];
    int depth;
    std::uint64_t count;
};
Site sites[4096];
int site_count = 0;
bool recording_sites = false;
thread_local bool in_site_hook = false;

void record_site() {
    if (!recording_sites || in_site_hook) return;
    in_site_hook = true;
    void* stack[site_depth + 2];
    const int depth = backtrace(stack, site_depth + 2) - 2;
    for (int i = 0; i < site_count; ++i)
        if (sites[i].depth == depth && std::equal(stack + 2, stack + 2 + depth, sites[i].stack)) {
            ++sites[i].count;
            in_site_hook = false;
            return;
        }
    if (site_count < 4096 && depth > 0) {
        Site& s = sites[site_count++];
        std::copy(stack + 2, stack + 2 + depth, s.stack);
        s.depth = depth;
        s.count = 1;
    }
    in_site_hook = false;
}

void print_sites() {
    std::sort(sites, sites + site_count, [](const Site& a, const Site& b) { return a.count > b.count; });
    for (int i = 0; i < site_count && i < 40; ++i) {
        std::fprintf(stderr, "site %llu:", static_cast<unsigned long long>(sites[i].count));
        for (int k = 0; k < sites[i].depth; ++k) {
            Dl_info info{};
            if (dladdr(sites[i].stack[k], &info) && info.dli_fbase)
                std::fprintf(stderr, " %s+0x%lx", info.dli_fname,
                             static_cast<unsigned long>(static_cast<char*>(sites[i].stack[k]) -
                                                        static_cast<char*>(info.dli_fbase) - 1));
        }
        std::fprintf(stderr, "\n");
    }
}
}  // namespace

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    record_site();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, std::align_val_t a) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    record_site();
    const std::size_t align = static_cast<std::size_t>(a);
    if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace wavelark::video;
using wavelark::bench::h264::read_all;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr int stream_frames = 600;

bool make(const fs::path& stream, const fs::path& movie, const fs::path& crc, const std::string& params) {
    return wavelark::bench::h264::make_stream(stream, movie, crc, params, "1920x1080", stream_frames);
}

// Allocations per picture over the second half of the first frames.
double steady_allocations(const std::vector<std::vector<std::uint8_t>>& all) {
    const std::vector<std::vector<std::uint8_t>> units(all.begin(), all.begin() + std::min<std::size_t>(all.size(), 96));
    h264::H264Decoder d(1);
    const std::size_t half = units.size() / 2;
    std::uint64_t before = 0;
    std::size_t pictures = 0;
    std::vector<DecodedPicture> out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i == half) {
            before = allocations.load();
            recording_sites = std::getenv("WAVELARK_BENCH_ALLOC_SITES") != nullptr;
        }
        if (!d.decode_sample_into(units[i], i, out)) return -1;
        if (i >= half) pictures += out.size();
        for (auto& p : out) d.recycle(std::move(p));
        out.clear();
    }
    const std::uint64_t counted = allocations.load() - before;
    if (recording_sites) {
        recording_sites = false;
        print_sites();
        site_count = 0;
    }
    return pictures ? static_cast<double>(counted) / static_cast<double>(pictures) : -1;
}

std::string self;

std::string peer_command(const fs::path& stream, int frames) {
    return "ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -i " + wavelark::bench::quoted(stream.string()) +
           " -frames:v " + std::to_string(frames) + " -f null -";
}

std::string ours_command(const fs::path& stream, int frames) {
    return wavelark::bench::quoted(self) + " --decode-once " + wavelark::bench::quoted(stream.string()) + " " +
           std::to_string(frames);
}

struct Run {
    double ratio = 0;
    bool identical = false;
    double allocations_per_frame = 0;
};

std::optional<Run> measure(const char* name, const fs::path& stream, const fs::path& crc) {
    const auto units = split_access_units(read_all(stream));
    Run run;
    // Every frame against ffmpeg's, before anything is timed.
    run.identical = wavelark::bench::h264::frames_identical(name, stream, crc, 1);
    const int n = static_cast<int>(units.size());
    std::vector<double> ours_frame, peer_frame;
    const int rounds = wavelark::bench::rounds_wanted(5);
    for (int round = 0; round < rounds; ++round) {
        // Interleaved, so that both sides meet the same load.
        const auto o1 = wavelark::bench::run_timed(ours_command(stream, 1));
        const auto p1 = wavelark::bench::run_timed(peer_command(stream, 1));
        const auto on = wavelark::bench::run_timed(ours_command(stream, n));
        const auto pn = wavelark::bench::run_timed(peer_command(stream, n));
        if (o1.cpu < 0 || p1.cpu < 0 || on.cpu < 0 || pn.cpu < 0) {
            std::fprintf(stderr, "%s: a timed run failed\n", name);
            return std::nullopt;
        }
        ours_frame.push_back((on.cpu - o1.cpu) / (n - 1));
        peer_frame.push_back((pn.cpu - p1.cpu) / (n - 1));
        std::printf("%s round %d: ours %.3f s (1 frame %.3f s), ffmpeg %.3f s (1 frame %.3f s) CPU\n", name, round,
                    on.cpu, o1.cpu, pn.cpu, p1.cpu);
    }
    const double ours = wavelark::bench::median(ours_frame), theirs = wavelark::bench::median(peer_frame);
    run.ratio = ours / theirs;
    std::printf("%s 1080p decode: ours %.2f ms/frame (%.1f fps), ffmpeg %.2f ms/frame (%.1f fps), %d frames, "
                "median of %d interleaved rounds%s%s\n",
                name, ours * 1e3, 1 / ours, theirs * 1e3, 1 / theirs, n, rounds,
                wavelark::bench::modes_text("ours", ours_frame, 1e3, "ms/frame", 2).c_str(),
                wavelark::bench::modes_text("ffmpeg", peer_frame, 1e3, "ms/frame", 2).c_str());
    run.allocations_per_frame = steady_allocations(units);
    std::printf("%s allocations per frame in steady decoding: %.2f\n", name, run.allocations_per_frame);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--decode-once")
        return wavelark::bench::h264::decode_as_player(split_access_units(read_all(argv[2])),
                                                       static_cast<std::size_t>(std::atoi(argv[3])), 1)
                   ? 0
                   : 1;
    self = wavelark::bench::self_path(argv[0]);
    const fs::path folder = fs::temp_directory_path() / "wavelark-bench-h264-600";
    fs::create_directories(folder);
    const fs::path cabac = folder / "high_cabac.h264", cabac_mp4 = folder / "high_cabac.mp4",
                   cabac_crc = folder / "high_cabac.crc";
    const fs::path cavlc = folder / "main_cavlc.h264", cavlc_mp4 = folder / "main_cavlc.mp4",
                   cavlc_crc = folder / "main_cavlc.crc";
    if (!make(cabac, cabac_mp4, cabac_crc, "-profile:v high -x264-params bframes=3:keyint=24:min-keyint=24:scenecut=0") ||
        !make(cavlc, cavlc_mp4, cavlc_crc, "-profile:v main -x264-params cabac=0:bframes=2:keyint=24:min-keyint=24:scenecut=0")) {
        std::fprintf(stderr, "ffmpeg could not make the streams\n");
        return 1;
    }
    const std::string load_before = wavelark::bench::load_text();
    const auto a = measure("high cabac", cabac, cabac_crc);
    const auto b = measure("main cavlc", cavlc, cavlc_crc);
    if (!a || !b) return 1;

    // A random picture of the second keyframe interval, asked for alone, beside
    // the interval from its keyframe up to it asked for in order.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(read_all(cabac_mp4));
    auto source = std::make_shared<MemorySource>(bytes);
    std::mt19937 rng(9);
    double random = 0, ordered = 0;
    for (int round = 0; round < 5; ++round) {
        const std::uint64_t target = 24 + 8 + rng() % 16;
        auto m1 = Movie::open(source, h264::h264_decoder_factory());
        auto m2 = Movie::open(source, h264::h264_decoder_factory());
        if (!m1 || !m2) {
            std::fprintf(stderr, "%s: %s\n", cabac_mp4.c_str(), (m1 ? m2 : m1).error().message().c_str());
            return 1;
        }
        const auto failed = [&](std::uint64_t index, const char* how, const MovieError& error) {
            std::fprintf(stderr, "%s: picture %llu %s: %s\n", cabac_mp4.c_str(), static_cast<unsigned long long>(index),
                         how, error.message().c_str());
            return 1;
        };
        auto start = Clock::now();
        if (auto p = m1->picture_at_index(target); !p) return failed(target, "alone", p.error());
        random += seconds_since(start);
        start = Clock::now();
        for (std::uint64_t i = 24; i <= target; ++i)
            if (auto p = m2->picture_at_index(i); !p) return failed(i, "in order", p.error());
        ordered += seconds_since(start);
    }
    std::printf("picture_at_index: random %.1f ms, same interval in order %.1f ms\n", random / 5 * 1e3, ordered / 5 * 1e3);
    std::printf("peer: %s (1 thread); ours: --decode-once (1 thread); both fresh processes on cores %s, CPU time, "
                "one-frame run subtracted; load %s before, %s after\n",
                peer_command(cabac, stream_frames).c_str(), wavelark::bench::affinity_text().c_str(),
                load_before.c_str(), wavelark::bench::load_text().c_str());
    std::printf("h264: cabac ratio %.2f, cavlc ratio %.2f, frames %s, seek %.2f, allocations per frame %.2f "
                "(ours' time over ffmpeg -threads 1's, 1 thread each)\n",
                a->ratio, b->ratio, a->identical && b->identical ? "identical" : "DIFFERENT", random / ordered,
                std::max(a->allocations_per_frame, b->allocations_per_frame));
    return 0;
}
