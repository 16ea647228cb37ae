// `qel.relink_media` against a generated tree of 50,000 entries five levels
// deep holding the ten missing files, beside `find` listing the same tree in
// the same run. The last line gives our time over find's.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include "../bench_common.hpp"
#include "wavelark/audio_io/wav.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace fs = std::filesystem;
using namespace wavelark;

namespace {

// Six folders in each of five levels make 6 + 36 + 216 + 1296 + 7776 = 9330 folders, so 40,670 of
// the 50,000 entries are files: the ten wanted ones and 40,660 others, five or six to each deepest
// folder.
constexpr int fan = 6;
constexpr int levels = 5;
constexpr std::size_t entries = 50000;
constexpr int wanted = 10;
constexpr std::size_t frames = 4800;

// A tenth of a second of mono at 48 kHz, the same shape missing_engine gives its sources. If
// encoding fails the result is empty, and the wanted files are then written with no bytes.
std::vector<std::uint8_t> short_wav() {
    audio_io::AudioBuffer audio;
    audio.sample_rate = 48000;
    audio.channels.assign(1, std::vector<float>(frames, 0.1f));
    audio_io::WavEncodeOptions options;
    return audio_io::encode_wav(audio, options).value_or(std::vector<std::uint8_t>{});
}

// Folders fan^1 … fan^levels deep, then files spread over the deepest ones
// until the tree holds `entries` entries; the wanted files lie deepest.
std::size_t make_tree(const fs::path& root) {
    std::vector<fs::path> layer = {root};
    std::size_t made = 0;
    for (int level = 0; level < levels; ++level) {
        std::vector<fs::path> next;
        for (const fs::path& folder : layer)
            for (int i = 0; i < fan; ++i) {
                next.push_back(folder / fmt::format("d{}", i));
                fs::create_directories(next.back());
                ++made;
            }
        // Only the newest level is kept, so after the loop `layer` holds just the 7776 deepest
        // folders.
        layer = std::move(next);
    }
    const auto wav = short_wav();
    const std::string_view bytes(reinterpret_cast<const char*>(wav.data()), wav.size());
    // The stride of 997 puts the ten files in ten different folders: take1 goes to folder 997, and
    // take8 to 7976 % 7776 = 200. `made` counts on from the folders, and a write that fails is
    // still counted.
    for (int i = 0; i < wanted; ++i, ++made)
        (void)base::write_file(layer[(i * 997) % layer.size()] / fmt::format("take{}.wav", i), bytes);
    for (std::size_t i = 0; made < entries; ++i, ++made)
        (void)base::write_file(layer[i % layer.size()] / fmt::format("other{}.wav", i), "");
    return made;
}

// Each source's path ends in the name of a file make_tree wrote, but under a folder that is not in
// the tree. Every run takes a new engine, so no run starts from sources an earlier one relinked.
engine::Engine missing_engine() {
    model::Session session = engine::new_session("Bench", 48000);
    for (int i = 0; i < wanted; ++i) {
        model::Source s;
        s.id = session.alloc_id();
        s.name = fmt::format("take{}", i);
        s.path = fmt::format("/nowhere/take{}.wav", i);
        s.frames = frames;
        s.channels = 1;
        s.sample_rate = 48000;
        session.sources.push_back(s);
    }
    return engine::Engine(std::move(session));
}

// Takes a copy, so the caller's runs keep their order. The list must not be empty; of five values
// it returns the third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    bench::keep_freed_memory();
    // mkdtemp writes the folder's name over the X's, so it needs a string it can change.
    std::string pattern = (fs::temp_directory_path() / "wlark_bench_media_XXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    const std::size_t made = make_tree(root);

    constexpr int runs = 5;
    std::vector<double> ours, theirs;
    std::uint64_t found = 0;
    for (int run = 0; run < runs; ++run) {
        engine::Engine e = missing_engine();
        // Wall time, started once the engine is built, so that making the session is not counted.
        const auto start = std::chrono::steady_clock::now();
        const auto result = e.run_command("qel.relink_media", nlohmann::json{{"dir", root.string()}});
        ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Keeps the count of the last run only; a failed command gives 0, though its time stays
        // among the runs.
        found = result ? (*result)["found"].get<std::uint64_t>() : 0;

        const std::string command = fmt::format("find '{}' > /dev/null", root.string());
        const auto peer = std::chrono::steady_clock::now();
        // The time covers starting the shell and find as well as the listing.
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find failed\n");
        theirs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - peer).count());
    }
    std::error_code ec;
    fs::remove_all(root, ec);

    const double a = median(ours), b = median(theirs);
    // `made` is the counted total. In the last line a ratio below 1 means the relink took less
    // time than find.
    std::printf("tree: %zu entries, %d levels\n", made, levels);
    std::printf("relink: %.2f ms   find: %.2f ms\n", a * 1e3, b * 1e3);
    std::printf("relink %zu entries: ratio=%.2f found=%llu\n", entries, b > 0 ? a / b : 0.0,
                static_cast<unsigned long long>(found));
    return 0;
}
