// H.264 at 1080p (High CABAC with B-frames, Main CAVLC) decoded
// single-threaded beside ffmpeg's own decoder on the same files, every frame
// checked against ffmpeg's in a separate pass, and a random picture_at_index
// beside the same keyframe interval read in order. Last line:
// "h264: cabac ratio A, cavlc ratio B, frames identical, seek S, allocations
// per frame N", N counted over the second half of each stream (steady
// decoding, the caller handing each picture's planes back).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <execinfo.h>

#include "wavelark/video/bitstream.hpp"
#include "wavelark/video/h264/decoder.hpp"
#include "wavelark/video/movie.hpp"
#include "wavelark/video/source.hpp"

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

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<std::uint8_t> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Access units of an Annex B stream: a slice starting at macroblock 0 after
// another slice begins the next one.
std::vector<std::vector<std::uint8_t>> access_units(const std::vector<std::uint8_t>& data) {
    std::vector<std::vector<std::uint8_t>> out;
    std::vector<std::uint8_t> cur;
    bool has_slice = false;
    for (auto nal : split_nal_units(data)) {
        if (nal.empty()) continue;
        const int type = nal[0] & 31;
        const bool slice = type == 1 || type == 5;
        if (slice && nal.size() > 1 && (nal[1] & 0x80) && has_slice) {
            out.push_back(std::move(cur));
            cur.clear();
            has_slice = false;
        }
        has_slice = has_slice || slice;
        const std::uint8_t start[] = {0, 0, 0, 1};
        cur.insert(cur.end(), start, start + 4);
        cur.insert(cur.end(), nal.begin(), nal.end());
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

bool make(const fs::path& stream, const fs::path& movie, const fs::path& yuv, const std::string& params) {
    if (fs::exists(stream) && fs::exists(movie) && fs::exists(yuv)) return true;
    const std::string cmd =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 48 "
        "-vf scroll=h=0.004:v=0.002 -pix_fmt yuv420p -c:v libx264 -preset fast " + params +
        " -bsf:v h264_mp4toannexb -f h264 '" + stream.string() + "' && ffmpeg -hide_banner -loglevel error -y -i '" +
        stream.string() + "' -c copy '" + movie.string() + "' && ffmpeg -hide_banner -loglevel error -y -i '" +
        stream.string() + "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + yuv.string() + "'";
    return std::system(cmd.c_str()) == 0;
}

struct Run {
    double ours_fps = 0, ffmpeg_fps = 0;
    bool identical = false;
    double allocations_per_frame = 0;
};

// Allocations per picture over the second half of the stream.
double steady_allocations(const std::vector<std::vector<std::uint8_t>>& units) {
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

std::optional<Run> measure(const char* name, const fs::path& stream, const fs::path& yuv) {
    const auto units = access_units(read_all(stream));
    Run run;
    double ours = 1e9;
    std::size_t pictures = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        h264::H264Decoder d(1);
        pictures = 0;
        // A player's use: each picture shown, then its planes handed back.
        std::vector<DecodedPicture> out;
        for (std::size_t i = 0; i < units.size(); ++i) {
            auto r = d.decode_sample_into(units[i], i, out);
            if (!r) {
                std::fprintf(stderr, "%s: %s\n", name, r.error().message().c_str());
                return std::nullopt;
            }
            pictures += out.size();
            for (auto& p : out) d.recycle(std::move(p));
            out.clear();
        }
        pictures += d.flush().size();
        ours = std::min(ours, seconds_since(start));
    }
    double theirs = 1e9;
    const std::string peer =
        "ffmpeg -hide_banner -loglevel error -threads 1 -i '" + stream.string() + "' -f rawvideo -y /dev/null";
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        if (std::system(peer.c_str()) != 0) return std::nullopt;
        theirs = std::min(theirs, seconds_since(start));
    }
    const double n = static_cast<double>(pictures);
    run.ours_fps = n / ours;
    run.ffmpeg_fps = n / theirs;
    std::printf("%s 1080p decode: ours %.1f fps, ffmpeg -threads 1 %.1f fps (%zu pictures)\n", name, run.ours_fps,
                run.ffmpeg_fps, pictures);

    // Separate pass: every frame against ffmpeg's.
    const auto reference = read_all(yuv);
    h264::H264Decoder d(1);
    std::vector<DecodedPicture> out;
    for (std::size_t i = 0; i < units.size(); ++i)
        if (auto r = d.decode_sample(units[i], i)) out.insert(out.end(), r->begin(), r->end());
    for (auto& p : d.flush()) out.push_back(std::move(p));
    std::size_t at = 0;
    run.identical = !out.empty();
    for (const auto& p : out) {
        for (const auto* plane : {&p.luma, &p.cb, &p.cr}) {
            if (at + plane->size() > reference.size() ||
                !std::equal(plane->begin(), plane->end(), reference.begin() + static_cast<std::ptrdiff_t>(at)))
                run.identical = false;
            at += plane->size();
        }
    }
    run.identical = run.identical && at == reference.size();
    std::printf("%s frames against ffmpeg: %s\n", name, run.identical ? "identical" : "DIFFERENT");
    run.allocations_per_frame = steady_allocations(units);
    std::printf("%s allocations per frame in steady decoding: %.2f\n", name, run.allocations_per_frame);
    return run;
}

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / "wavelark-bench-h264";
    fs::create_directories(folder);
    const fs::path cabac = folder / "high_cabac.h264", cabac_mp4 = folder / "high_cabac.mp4",
                   cabac_yuv = folder / "high_cabac.yuv";
    const fs::path cavlc = folder / "main_cavlc.h264", cavlc_mp4 = folder / "main_cavlc.mp4",
                   cavlc_yuv = folder / "main_cavlc.yuv";
    if (!make(cabac, cabac_mp4, cabac_yuv, "-profile:v high -x264-params bframes=3:keyint=24:min-keyint=24:scenecut=0") ||
        !make(cavlc, cavlc_mp4, cavlc_yuv, "-profile:v main -x264-params cabac=0:bframes=2:keyint=24:min-keyint=24:scenecut=0")) {
        std::fprintf(stderr, "ffmpeg could not make the streams\n");
        return 1;
    }
    const auto a = measure("high cabac", cabac, cabac_yuv);
    const auto b = measure("main cavlc", cavlc, cavlc_yuv);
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
        if (!m1 || !m2) return 1;
        auto start = Clock::now();
        if (!m1->picture_at_index(target)) return 1;
        random += seconds_since(start);
        start = Clock::now();
        for (std::uint64_t i = 24; i <= target; ++i)
            if (!m2->picture_at_index(i)) return 1;
        ordered += seconds_since(start);
    }
    std::printf("picture_at_index: random %.1f ms, same interval in order %.1f ms\n", random / 5 * 1e3, ordered / 5 * 1e3);
    std::printf("h264: cabac ratio %.2f, cavlc ratio %.2f, frames %s, seek %.2f, allocations per frame %.2f\n",
                a->ours_fps / a->ffmpeg_fps, b->ours_fps / b->ffmpeg_fps,
                a->identical && b->identical ? "identical" : "DIFFERENT", random / ordered,
                std::max(a->allocations_per_frame, b->allocations_per_frame));
    return 0;
}
