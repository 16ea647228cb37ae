// ProRes 422 HQ and 4444 at 1080p, 600 frames each, decoded by ours and by
// ffmpeg at each one's own native depth (10 bits for 4:2:2, 12 for 4:4:4,
// what ffmpeg's decoder gives), both single-threaded (`ffmpeg -threads 1`),
// both as a fresh process of the same kind: this program run again with
// --decode-once, and the ffmpeg program, on the cores this benchmark runs on
// (start it under `taskset -c N`). Each side is timed by its process's CPU
// time, and a run of the first frame only is subtracted from the run of
// every frame, on both sides the same way, so start-up, reading and probing
// drop out. Each side decodes into memory it reuses from frame to frame
// and does nothing more with the picture (ours the frame handed back,
// ffmpeg its frame pool, to the null muxer, which copies no picture). The
// clips are 25 distinct frames repeated to 600.
//
// Also Y'CbCr to RGBA beside a plain per-pixel loop of the same formulas,
// and picture_at_index in order beside shuffled. Last line: "prores: ratio
// R (4444 R4), seek S, convert C", R ours' time over ffmpeg's, with the
// peer's command and the thread counts. `--digest MOVIE N [DEPTH]` prints a
// digest of the first N decoded frames' planes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wavelark/video/movie.hpp"
#include "wavelark/video/picture.hpp"
#include "wavelark/video/prores.hpp"
#include "wavelark/video/demux.hpp"
#include "wavelark/video/source.hpp"

#include "../peer_timing.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace wavelark::video;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One read of the whole file: both sides of a race pay it in their one-frame run too.
std::vector<std::uint8_t> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(fs::file_size(path, ec)));
    if (ec || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return {};
    return bytes;
}

std::vector<std::uint8_t> plain_yuv_to_rgba(const YuvPlanes& p) {
    std::vector<std::uint8_t> out(std::size_t{p.width} * p.height * 4);
    const ColourCoefficients& k = p.coefficients;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const int Y = p.luma[y * p.luma_stride + x];
            const std::size_t ci = (y / p.chroma_y) * p.chroma_stride + x / p.chroma_x;
            const int cb = (74606 * (p.cb[ci] - 128)) >> 16;
            const int cr = (74606 * (p.cr[ci] - 128)) >> 16;
            const int ys = 76309 * Y - 1220944;
            auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
            std::uint8_t* d = &out[(std::size_t{y} * p.width + x) * 4];
            d[0] = clamp((ys + k.cr_r * cr + 32768) >> 16);
            d[1] = clamp((ys - k.cb_g * cb - k.cr_g * cr + 32768) >> 16);
            d[2] = clamp((ys + k.cb_b * cb + 32768) >> 16);
            d[3] = 255;
        }
    }
    return out;
}



constexpr int clip_frames = 600;

// 25 distinct frames made once and repeated to 600 (the encoder is slow).
bool make(const fs::path& movie, const std::string& format, int profile) {
    if (fs::exists(movie)) return true;
    const fs::path part = movie.string() + ".25.mov";
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
                            "-frames:v 25 -pix_fmt " + format + " -c:v prores_ks -profile:v " + std::to_string(profile) +
                            " '" + part.string() + "' && ffmpeg -hide_banner -loglevel error -nostdin -y -stream_loop 23 "
                            "-i '" + part.string() + "' -c copy -frames:v " + std::to_string(clip_frames) + " '" +
                            movie.string() + "'";
    const bool ok = std::system(cmd.c_str()) == 0;
    std::error_code ec;
    fs::remove(part, ec);
    return ok;
}

// The picture samples of a movie, in decoding order, as spans of its bytes.
std::vector<std::span<const std::uint8_t>> samples_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::span<const std::uint8_t>> out;
    auto source = std::make_shared<MemorySource>(std::make_shared<const std::vector<std::uint8_t>>(bytes));
    auto demuxed = demux_movie(source);
    if (!demuxed) return out;
    for (const auto& t : demuxed->tracks)
        if (!t.samples.empty()) {
            for (const auto& s : t.samples)
                if (s.offset + s.size <= bytes.size()) out.emplace_back(bytes.data() + s.offset, s.size);
            break;
        }
    return out;
}

// A picture that fails to decode says why on stderr, and the run exits 1.
int failed(const char* path, int picture, const ProResError& error) {
    std::fprintf(stderr, "%s: picture %d: %s\n", path, picture, error.message().c_str());
    return 1;
}

// The child's work: the first `frames` pictures decoded, each into the frame of the one before.
int decode_once(const char* path, int frames) {
    const auto bytes = read_all(path);
    const auto samples = samples_of(bytes);
    ProResFrame frame;
    int done = 0;
    for (const auto sample : samples) {
        if (done++ == frames) break;
        auto decoded = prores_decode_picture(sample, {}, std::move(frame));
        if (!decoded) return failed(path, done - 1, decoded.error());
        frame = std::move(*decoded);
    }
    if (done == 0) std::fprintf(stderr, "%s: no ProRes picture\n", path);
    return done > 0 ? 0 : 1;
}

// A digest of every plane of the first `frames` pictures (FNV-1a over the
// samples), so a faster decoder can be checked to give the same frames.
int digest(const char* path, int frames, ProResDecodeOptions options) {
    const auto bytes = read_all(path);
    const auto samples = samples_of(bytes);
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&](const std::vector<std::uint16_t>& plane) {
        for (const std::uint16_t v : plane) h = (h ^ v) * 1099511628211ull;
    };
    ProResFrame frame;
    int done = 0;
    for (const auto sample : samples) {
        if (done == frames) break;
        auto decoded = prores_decode_picture(sample, options, std::move(frame));
        if (!decoded) return failed(path, done, decoded.error());
        frame = std::move(*decoded);
        ++done;
        mix(frame.luma), mix(frame.cb), mix(frame.cr);
        if (frame.alpha) mix(*frame.alpha);
    }
    std::printf("%016llx %d\n", static_cast<unsigned long long>(h), done);
    return 0;
}

std::string self;

std::string peer_command(const fs::path& movie, int frames) {
    return "ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -i " + wavelark::bench::quoted(movie.string()) +
           " -frames:v " + std::to_string(frames) + " -f null -";
}

std::string ours_command(const fs::path& movie, int frames) {
    return wavelark::bench::quoted(self) + " --decode-once " + wavelark::bench::quoted(movie.string()) + " " +
           std::to_string(frames);
}

// Ours' per-frame CPU time over ffmpeg's, the median of the rounds.
double race(const char* name, const fs::path& movie, int n) {
    std::vector<double> ours, theirs;
    const int rounds = wavelark::bench::rounds_wanted(5);
    for (int round = 0; round < rounds; ++round) {
        const auto o1 = wavelark::bench::run_timed(ours_command(movie, 1));
        const auto p1 = wavelark::bench::run_timed(peer_command(movie, 1));
        const auto on = wavelark::bench::run_timed(ours_command(movie, n));
        const auto pn = wavelark::bench::run_timed(peer_command(movie, n));
        if (o1.cpu < 0 || p1.cpu < 0 || on.cpu < 0 || pn.cpu < 0) return -1;
        ours.push_back((on.cpu - o1.cpu) / (n - 1));
        theirs.push_back((pn.cpu - p1.cpu) / (n - 1));
    }
    const double a = wavelark::bench::median(ours), b = wavelark::bench::median(theirs);
    std::printf("prores 1080p %s decode: ours %.2f ms/frame (%.1f fps), ffmpeg %.2f ms/frame (%.1f fps), %d frames, "
                "median of %d interleaved rounds%s%s\n",
                name, a * 1e3, 1 / a, b * 1e3, 1 / b, n, rounds,
                wavelark::bench::modes_text("ours", ours, 1e3, "ms/frame", 2).c_str(),
                wavelark::bench::modes_text("ffmpeg", theirs, 1e3, "ms/frame", 2).c_str());
    return a / b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--decode-once") return decode_once(argv[2], std::atoi(argv[3]));
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--digest") {
        ProResDecodeOptions options;
        if (argc == 5) options.output_depth = static_cast<std::uint8_t>(std::atoi(argv[4]));
        return digest(argv[2], std::atoi(argv[3]), options);
    }
    self = wavelark::bench::self_path(argv[0]);
    const fs::path folder = fs::temp_directory_path() / "wavelark-bench-prores-600";
    fs::create_directories(folder);
    const fs::path movie = folder / "hq1080.mov", movie4444 = folder / "p4444_1080.mov";
    if (!make(movie, "yuv422p10le", 3) || !make(movie4444, "yuv444p10le", 4)) {
        std::fprintf(stderr, "ffmpeg could not make the clips\n");
        return 1;
    }
    const std::string load_before = wavelark::bench::load_text();
    const auto bytes = read_all(movie);
    const auto samples = samples_of(bytes);
    if (samples.size() < 2) {
        std::fprintf(stderr, "the clip has no pictures\n");
        return 1;
    }
    const double ratio = race("422 HQ", movie, static_cast<int>(samples.size()));
    const double ratio4444 = race("4444", movie4444, static_cast<int>(samples.size()));
    if (ratio < 0 || ratio4444 < 0) {
        std::fprintf(stderr, "a timed run failed\n");
        return 1;
    }

    // Colour conversion of one 1080p 4:2:0 picture.
    const std::uint32_t w = 1920, h = 1080;
    std::vector<std::uint8_t> luma(std::size_t{w} * h), cb(std::size_t{w / 2} * (h / 2)), cr(cb.size());
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < cb.size(); ++i) cb[i] = static_cast<std::uint8_t>(i * 3), cr[i] = static_cast<std::uint8_t>(i * 5);
    const YuvPlanes planes{w, h, luma, w, cb, cr, w / 2, 2, 2, colour_coefficients(1, h, false)};
    double fast = 1e9, plain = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        auto a = yuv_to_rgba(planes);
        fast = std::min(fast, seconds_since(start));
        start = Clock::now();
        auto b = plain_yuv_to_rgba(planes);
        plain = std::min(plain, seconds_since(start));
        if (a != b) {
            std::fprintf(stderr, "conversion differs from the plain loop\n");
            return 1;
        }
    }
    std::printf("yuv_to_rgba 1080p: ours %.2f ms, plain loop %.2f ms\n", fast * 1e3, plain * 1e3);
    // The first 60 pictures through the movie front in presentation order,
    // then in a shuffled order: a seek costs what a step does for an intra codec.
    auto whole = std::make_shared<const std::vector<std::uint8_t>>(bytes);
    std::vector<std::uint64_t> order(60);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::uint64_t> shuffled = order;
    std::uint32_t seed = 7;
    for (std::size_t i = shuffled.size(); i > 1; --i) {
        seed = seed * 1664525u + 1013904223u;
        std::swap(shuffled[i - 1], shuffled[seed % i]);
    }
    auto run = [&](const std::vector<std::uint64_t>& indices) {
        auto m = Movie::open(std::make_shared<MemorySource>(whole));
        if (!m) return -1.0;
        const auto start = Clock::now();
        for (const auto k : indices) {
            if (!m->picture_at_index(k)) return -1.0;
        }
        return seconds_since(start);
    };
    double sequential = 1e9, random = 1e9;
    for (int round = 0; round < 3; ++round) {
        sequential = std::min(sequential, run(order));
        random = std::min(random, run(shuffled));
    }
    if (sequential <= 0 || random <= 0) {
        std::fprintf(stderr, "the movie front could not read the clip\n");
        return 1;
    }
    std::printf("picture_at_index over %zu pictures: in order %.1f ms, shuffled %.1f ms\n", order.size(),
                sequential * 1e3, random * 1e3);
    std::printf("peer: %s (1 thread); ours: --decode-once (1 thread); both fresh processes on cores %s, CPU time, "
                "one-frame run subtracted; load %s before, %s after\n",
                peer_command(movie, clip_frames).c_str(), wavelark::bench::affinity_text().c_str(), load_before.c_str(),
                wavelark::bench::load_text().c_str());
    std::printf("prores: ratio %.2f (4444 %.2f), seek %.2f, convert %.2f (ratio: ours' time over ffmpeg -threads 1's, "
                "1 thread each)\n",
                ratio, ratio4444, random / sequential, plain / fast);
    return 0;
}
