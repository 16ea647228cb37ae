// ProRes 422 HQ at 1080p decoded single-threaded at 10 bits beside ffmpeg's
// own decoder on the same file, and Y'CbCr to RGBA beside a plain per-pixel
// loop of the same formulas. Last line: "prores: ratio R, seek S, convert C".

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

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace wavelark::video;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::uint8_t> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / "wavelark-bench-prores";
    fs::create_directories(folder);
    const fs::path movie = folder / "hq1080.mov";
    const fs::path stream = folder / "hq1080.prores";
    const int frames_wanted = 60;
    if (!fs::exists(stream)) {
        const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
                                 "-frames:v " + std::to_string(frames_wanted) +
                                 " -c:v prores_ks -profile:v 3 '" + movie.string() + "' && ffmpeg -hide_banner "
                                 "-loglevel error -y -i '" + movie.string() + "' -c copy -f rawvideo '" +
                                 stream.string() + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg could not make the clip\n");
            return 1;
        }
    }
    const auto bytes = read_all(stream);
    std::vector<std::span<const std::uint8_t>> samples;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const std::size_t size = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                                 (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (size < 8 || at + size > bytes.size()) break;
        samples.emplace_back(bytes.data() + at, size);
        at += size;
    }

    double ours = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        ProResFrame frame;
        for (const auto sample : samples) {
            auto decoded = prores_decode_picture(sample, {10}, std::move(frame));
            if (!decoded) {
                std::fprintf(stderr, "%s\n", decoded.error().message().c_str());
                return 1;
            }
            frame = std::move(*decoded);
        }
        ours = std::min(ours, seconds_since(start));
    }
    double theirs = 1e9;
    const std::string peer = "ffmpeg -hide_banner -loglevel error -threads 1 -i '" + movie.string() +
                             "' -f rawvideo -y /dev/null";
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        if (std::system(peer.c_str()) != 0) return 1;
        theirs = std::min(theirs, seconds_since(start));
    }
    const double n = static_cast<double>(samples.size());
    std::printf("prores 1080p HQ decode: ours %.1f fps, ffmpeg -threads 1 %.1f fps\n", n / ours, n / theirs);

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
    // Pictures through the movie front in presentation order, then in a
    // shuffled order: a seek costs what a step does for an intra codec.
    auto whole = std::make_shared<const std::vector<std::uint8_t>>(read_all(movie));
    std::vector<std::uint64_t> order(samples.size());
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
    std::printf("prores: ratio %.2f, seek %.2f, convert %.2f\n", theirs / ours, random / sequential, plain / fast);
    return 0;
}
