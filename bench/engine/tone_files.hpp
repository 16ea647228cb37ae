#pragma once
// The material of the bounce benchmarks: 32 stereo 16-bit WAV files of 20 s
// at 48 kHz, each a quiet sine of its own pitch, in a temporary folder that
// goes with the object; and the best-of-three timer they compare with.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "wavelark/audio_io/wav.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/media_import.hpp"

namespace wavelark::bench {

inline constexpr int tone_file_count = 32;
inline constexpr std::size_t tone_frames = 48000 * 20;

struct ToneFiles {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> paths;
    // `pattern` names the folder for mkdtemp ("…XXXXXX").
    explicit ToneFiles(const char* pattern) {
        std::string name = (std::filesystem::temp_directory_path() / pattern).string();
        folder = mkdtemp(name.data());
        for (int f = 0; f < tone_file_count; ++f) {
            audio_io::AudioBuffer audio;
            audio.sample_rate = 48000;
            audio.channels.assign(2, std::vector<float>(tone_frames));
            const double step = 2.0 * 3.14159265358979 * (110.0 + 17.0 * f) / 48000.0;
            for (std::size_t i = 0; i < tone_frames; ++i) {
                const float v = static_cast<float>(0.02 * std::sin(step * static_cast<double>(i)));
                audio.channels[0][i] = v;
                audio.channels[1][i] = -v;
            }
            auto bytes = audio_io::encode_wav(audio, audio_io::WavEncodeOptions{});
            if (!bytes) throw std::runtime_error(bytes.error().message());
            paths.push_back(folder / ("track " + std::to_string(f) + ".wav"));
            auto wrote = base::write_file(paths.back(), std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                                                        bytes->size()));
            if (!wrote) throw std::runtime_error(wrote.error().message());
        }
    }
    ~ToneFiles() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    ToneFiles(const ToneFiles&) = delete;
    ToneFiles& operator=(const ToneFiles&) = delete;
};

// Each file imported into `engine` as the program imports a file.
inline void import_tone_files(engine::Engine& engine, const ToneFiles& files) {
    for (const std::filesystem::path& path : files.paths) {
        auto bytes = base::read_file_bytes(path);
        if (!bytes) throw std::runtime_error(bytes.error().message());
        auto imported =
            engine::import_audio_file(engine, path.filename().string(), *bytes, path.string(), std::nullopt, 0);
        if (!imported) throw std::runtime_error(imported.error().message());
    }
}

template <class F>
double best_of_three(F&& run) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace wavelark::bench
