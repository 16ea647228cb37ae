// H.264 on several cores: the 1080p High CABAC clip of bench_h264 and a
// 2160p one made the same way, 600 frames each, decoded by ours with 1 and
// with 4 threads beside `ffmpeg -threads 1` and `-threads 4` decoding to
// `-f null`. Each side is a fresh process of the same kind (this program run
// again with --decode-once, and the ffmpeg program), on the cores this
// benchmark runs on (start it under `taskset -c` with at least 4 cores), and
// is timed by its wall time: a run of the first frame only is subtracted
// from the run of every frame, on both sides the same way, so start-up,
// reading the file and ffmpeg's probing drop out. The four runs of a round
// are interleaved and each figure is the median of the rounds (5, or
// WAVELARK_BENCH_ROUNDS). Every frame of ours with 4 threads is checked
// against ffmpeg's framecrc first.
//
// Last line: "h264 threads: 1080p speed-up A (B of ffmpeg's 4 threads),
// 2160p speed-up C (D of ffmpeg's 4 threads), frames identical": A and C ours
// with 4 threads against ours with 1, B and D ours' wall time with 4 threads
// over ffmpeg's (below 1: ours is faster).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wavelark/video/h264/decoder.hpp"
#include "wavelark/video/movie.hpp"

#include "../peer_timing.hpp"
#include "h264_streams.hpp"

namespace {

namespace fs = std::filesystem;
namespace bench = wavelark::bench;
using namespace wavelark::video;
using bench::h264::read_all;

constexpr int stream_frames = 600;
constexpr unsigned many = 4;

std::string self;

std::string ours_command(const fs::path& stream, int frames, unsigned threads) {
    return bench::quoted(self) + " --decode-once " + bench::quoted(stream.string()) + " " + std::to_string(frames) + " " +
           std::to_string(threads);
}

std::string peer_command(const fs::path& stream, int frames, unsigned threads) {
    return "ffmpeg -hide_banner -loglevel error -nostdin -threads " + std::to_string(threads) + " -i " +
           bench::quoted(stream.string()) + " -frames:v " + std::to_string(frames) + " -f null -";
}

struct Row {
    double speed_up = 0;  // ours with 1 thread over ours with 4
    double ratio = 0;     // ours with 4 threads over ffmpeg with 4
    bool identical = false;
};

std::optional<Row> measure(const char* name, const fs::path& stream, const fs::path& crc) {
    Row row;
    row.identical = bench::h264::frames_identical(name, stream, crc, many);
    const int n = static_cast<int>(split_access_units(read_all(stream)).size());
    struct Side {
        const char* what;
        bool ours;
        unsigned threads;
        std::vector<double> per_frame;
    };
    std::vector<Side> sides = {{"ours 1 thread", true, 1, {}}, {"ffmpeg 1 thread", false, 1, {}},
                               {"ours 4 threads", true, many, {}}, {"ffmpeg 4 threads", false, many, {}}};
    const int rounds = bench::rounds_wanted(5);
    for (int round = 0; round < rounds; ++round) {
        std::printf("%s round %d:", name, round);
        for (Side& side : sides) {
            const auto command = [&](int frames) {
                return side.ours ? ours_command(stream, frames, side.threads) : peer_command(stream, frames, side.threads);
            };
            const auto one = bench::run_timed(command(1));
            const auto all = bench::run_timed(command(n));
            if (one.wall < 0 || all.wall < 0) {
                std::fprintf(stderr, "%s: a timed run of %s failed\n", name, side.what);
                return std::nullopt;
            }
            side.per_frame.push_back((all.wall - one.wall) / (n - 1));
            std::printf(" %s %.3f s (1 frame %.3f s)", side.what, all.wall, one.wall);
        }
        std::printf(" wall\n");
    }
    std::vector<double> median;
    for (const Side& side : sides) median.push_back(bench::median(side.per_frame));
    const auto fps = [](double s) { return s > 0 ? 1 / s : 0; };
    std::string modes;
    for (const Side& side : sides) modes += bench::modes_text(side.what, side.per_frame, 1e3, "ms/frame", 2);
    std::printf("%s decode, %d frames, median of %d interleaved rounds: ours %.2f / %.2f ms/frame (%.1f / %.1f fps) "
                "with 1 / %u threads, ffmpeg %.2f / %.2f ms/frame (%.1f / %.1f fps)%s\n",
                name, n, rounds, median[0] * 1e3, median[2] * 1e3, fps(median[0]), fps(median[2]), many,
                median[1] * 1e3, median[3] * 1e3, fps(median[1]), fps(median[3]), modes.c_str());
    row.speed_up = median[0] / median[2];
    row.ratio = median[2] / median[3];
    std::printf("%s: ours %u threads %.2fx ours 1 thread (ffmpeg %.2fx), ours over ffmpeg %.2f with 1 thread, %.2f with "
                "%u\n",
                name, many, row.speed_up, median[1] / median[3], median[0] / median[1], row.ratio, many);
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--decode-once")
        return bench::h264::decode_as_player(split_access_units(read_all(argv[2])),
                                             static_cast<std::size_t>(std::atoi(argv[3])),
                                             static_cast<unsigned>(std::atoi(argv[4])))
                   ? 0
                   : 1;
    self = bench::self_path(argv[0]);
    const fs::path folder = fs::temp_directory_path() / "wavelark-bench-h264-600";
    fs::create_directories(folder);
    // The recipe of bench_h264's CABAC clip, so the 1080p one is shared with it.
    const std::string params = "-profile:v high -x264-params bframes=3:keyint=24:min-keyint=24:scenecut=0";
    const fs::path hd = folder / "high_cabac.h264", hd_crc = folder / "high_cabac.crc";
    const fs::path uhd = folder / "high_cabac_2160p.h264", uhd_crc = folder / "high_cabac_2160p.crc";
    if (!bench::h264::make_stream(hd, folder / "high_cabac.mp4", hd_crc, params, "1920x1080", stream_frames) ||
        !bench::h264::make_stream(uhd, folder / "high_cabac_2160p.mp4", uhd_crc, params, "3840x2160", stream_frames)) {
        std::fprintf(stderr, "ffmpeg could not make the streams\n");
        return 1;
    }
    const std::string load_before = bench::load_text();
    const auto a = measure("1080p high cabac", hd, hd_crc);
    const auto b = measure("2160p high cabac", uhd, uhd_crc);
    if (!a || !b) return 1;
    std::printf("peer: %s; ours: --decode-once with 1 and %u threads; both fresh processes on cores %s, wall time, "
                "one-frame run subtracted; load %s before, %s after\n",
                peer_command(hd, stream_frames, many).c_str(), many, bench::affinity_text().c_str(), load_before.c_str(),
                bench::load_text().c_str());
    std::printf("h264 threads: 1080p speed-up %.2f (%.2f of ffmpeg's %u threads), 2160p speed-up %.2f (%.2f of "
                "ffmpeg's %u threads), frames %s\n",
                a->speed_up, a->ratio, many, b->speed_up, b->ratio, many,
                a->identical && b->identical ? "identical" : "DIFFERENT");
    return 0;
}
