#pragma once
// What the session benchmark programs share.
//
// The allocator keeps what is freed: by default glibc hands memory back to
// the system after each large free, so a loop that copies and drops a large
// session would measure page faults, not the copy. `run_benchmarks` sets the
// trim threshold (and fixes the mmap threshold, which would otherwise move)
// before any benchmark runs.
//
// `deep_copy` is a session copy that shares nothing, as every copy was
// before the record's parts were shared: the floor that the copy-on-write
// figures are set against.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

#include "wavelark/model/session.hpp"

namespace wavelark::bench {

inline void keep_freed_memory() {
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

// Gives the pages of freed memory back, so that the resident size grows
// with what is allocated next.
inline void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// The process's resident size in MiB, 0 where it cannot be read.
inline double resident_mib() {
#if defined(__GLIBC__)
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0.0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    if (read != 2) return 0.0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
#else
    return 0.0;
#endif
}

inline model::Session deep_copy(const model::Session& s) {
    model::Session copy = s;
    for (std::size_t i = 0; i < copy.tracks.size(); ++i) {
        model::Track& t = copy.tracks.mut(i);
        for (model::Playlist& p : t.playlists) p.clips.mut();
        t.automation.mut();
    }
    copy.sources.mut();
    copy.markers.mut();
    copy.midi_originals.mut();
    copy.edit.values.mut();
    copy.edit.flags.mut();
    copy.audio_map.mut();
    return copy;
}

// The floor the engine benchmarks compare against: a deep copy of `s`, each
// copy held for one iteration as an undo step holds it.
inline void deep_copy_floor(benchmark::State& state, const model::Session& s) {
    model::Session held;
    for (auto _ : state) {
        held = deep_copy(s);
        benchmark::DoNotOptimize(held);
    }
}

// `memory_policy` runs first; a benchmark of what the program does under its
// own policy passes that one.
inline int run_benchmarks(int argc, char** argv, void (*memory_policy)() = &keep_freed_memory) {
    memory_policy();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A fresh temporary folder ("{prefix}XXXXXX"), removed with the object.
struct TemporaryFolder {
    std::filesystem::path path;
    explicit TemporaryFolder(const char* prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

// The mean wall time in milliseconds of `frames` calls of `rig.frame()`.
template <class Rig>
double mean_frame_ms(Rig& rig, int frames) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) rig.frame();
    const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
    return d.count() / frames;
}

}  // namespace wavelark::bench
