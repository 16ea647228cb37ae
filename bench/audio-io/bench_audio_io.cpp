// Writes and reads 10 minutes of 48 kHz stereo in every format, and encodes
// FLAC, beside flac -0, flac -5 and sox doing the same work in the same run.
// Throughput is MB/s of the audio as 32-bit float samples (230.4 MB for
// the whole signal) so every row compares the same amount of audio; the WAV
// rows also give file_GBps, the file's bytes per second, beside memcpy of
// the same number of bytes into fresh memory (ordinary pages, and pages
// with the huge-page hint our buffers take). The tools read and write
// temporary files; ours work in memory.
//
// The fresh-process rows run each read and write of 16- and 24-bit WAV and
// AIFF once in a new process (this program again, with --fresh-once), as
// a user opening or saving a file meets them, beside a memcpy of the same
// file's bytes into fresh memory in a new process likewise; the child times
// only the work. The last line gives memcpy's time over ours, the median of
// five runs each (0.5 means half memcpy's speed).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>

#include <wavelark/audio_io/aiff.hpp>
#include <wavelark/audio_io/flac.hpp>
#include <wavelark/audio_io/pcm.hpp>
#include <wavelark/audio_io/wav.hpp>
#include <wavelark/base/files.hpp>
#include <wavelark/base/large_buffer.hpp>

namespace {

using namespace wavelark::audio_io;
namespace fs = std::filesystem;

constexpr std::uint32_t rate = 48000;
constexpr std::size_t frames = 10 * 60 * rate;

const AudioBuffer& signal() {
    static const AudioBuffer b = [] {
        AudioBuffer a;
        a.sample_rate = rate;
        std::uint64_t x = 0x853C49E6748FEA9Bull;
        for (int c = 0; c < 2; ++c) {
            std::vector<float> s(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                const double noise = static_cast<double>(x >> 11) * 0x1p-53 - 0.5;
                const double t = static_cast<double>(i) / rate;
                s[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) *
                                              (0.6 + 0.4 * std::sin(2 * M_PI * 0.3 * t)) +
                                          0.01 * noise);
            }
            a.channels.push_back(std::move(s));
        }
        return a;
    }();
    return b;
}

const std::int64_t audio_bytes = static_cast<std::int64_t>(frames) * 2 * 4;

fs::path temp_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("wavelark_bench_audio_io_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void write_file(const fs::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Inputs for the tools, written once: raw interleaved floats and a 16-bit WAV.
const fs::path& raw_input() {
    static const fs::path p = [] {
        fs::path f = temp_dir() / "in.f32";
        std::vector<std::uint8_t> b(static_cast<std::size_t>(audio_bytes));
        auto* w = reinterpret_cast<float*>(b.data());
        for (std::size_t i = 0; i < frames; ++i) {
            *w++ = signal().channels[0][i];
            *w++ = signal().channels[1][i];
        }
        write_file(f, b);
        return f;
    }();
    return p;
}
const fs::path& wav16_input() {
    static const fs::path p = [] {
        fs::path f = temp_dir() / "in16.wav";
        write_file(f, *encode_wav(signal(), {}));
        return f;
    }();
    return p;
}

std::uint64_t ours_flac5_size = 0;
std::uint64_t peer_flac5_size = 0;

void finish(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * audio_bytes); }

void file_rate(benchmark::State& state, std::size_t bytes) {
    state.counters["file_GBps"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(bytes) / 1e9,
                                                     benchmark::Counter::kIsRate);
}

std::size_t wav_size(unsigned bits, bool is_float) {
    return encode_wav(signal(), WavEncodeOptions{.bits = bits, .float_samples = is_float})->size();
}

// memcpy of a WAV file's worth of bytes into memory allocated for each copy.
void BM_Memcpy(benchmark::State& state, unsigned bits, bool is_float, bool huge) {
    const std::size_t n = wav_size(bits, is_float);
    const std::vector<std::uint8_t> source(n, 0x5A);
    for (auto _ : state) {
        std::vector<std::uint8_t> fresh;
        if (huge)
            wavelark::base::reserve_large(fresh, n);
        else
            fresh.reserve(n);
        fresh.insert(fresh.end(), source.begin(), source.end());
        benchmark::DoNotOptimize(fresh.data());
    }
    file_rate(state, n);
}

void BM_WavWrite(benchmark::State& state, unsigned bits, bool is_float, bool dither) {
    const auto& a = signal();
    const WavEncodeOptions options{.bits = bits, .float_samples = is_float, .dither = dither};
    for (auto _ : state) benchmark::DoNotOptimize(encode_wav(a, options));
    finish(state);
    file_rate(state, wav_size(bits, is_float));
}

void BM_AiffWrite(benchmark::State& state, EncodeBitDepth depth) {
    const auto& a = signal();
    for (auto _ : state) benchmark::DoNotOptimize(write_aiff(a, depth, false));
    finish(state);
}

void read_pcm(const std::vector<std::uint8_t>& file, bool aiff) {
    const auto out = aiff ? parse_aiff(file) : parse_wav(file);
    const PcmFile& f = *out.pcm();
    auto ch = pcm_to_channels(std::span(file).subspan(f.data_offset, f.data_length), f.layout, f.info.channels,
                              f.info.frames);
    benchmark::DoNotOptimize(ch);
}

void BM_WavRead(benchmark::State& state, unsigned bits, bool is_float) {
    const auto file = *encode_wav(signal(), WavEncodeOptions{.bits = bits, .float_samples = is_float});
    for (auto _ : state) read_pcm(file, false);
    finish(state);
    file_rate(state, file.size());
}

void BM_AiffRead(benchmark::State& state, EncodeBitDepth depth) {
    const auto file = *write_aiff(signal(), depth, false);
    for (auto _ : state) read_pcm(file, true);
    finish(state);
}

void BM_FlacWrite(benchmark::State& state, EncodeBitDepth depth) {
    const auto& a = signal();
    std::size_t size = 0;
    for (auto _ : state) {
        auto f = flac_write(a, depth, false);
        size = f->size();
        benchmark::DoNotOptimize(f);
    }
    if (depth == EncodeBitDepth::Int16) ours_flac5_size = size;
    state.counters["ratio"] = static_cast<double>(size) / (frames * 2 * (depth == EncodeBitDepth::Int16 ? 2 : 3));
    finish(state);
}

// A tool run on temp files, timed with a steady clock.
void BM_Tool(benchmark::State& state, std::string (*command)()) {
    const std::string cmd = command() + " 2>/dev/null";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const auto t1 = std::chrono::steady_clock::now();
        if (rc != 0) {
            state.SkipWithError(("failed: " + cmd).c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    finish(state);
}

// Quoted path. (Built with append: GCC 12 gives a false -Wrestrict for
// literal + std::string at -O3.)
std::string q(const fs::path& p) {
    std::string out(1, '\'');
    out.append(p.string());
    out.push_back('\'');
    return out;
}
std::string flac0() { return "flac -f -s -0 -o " + q(temp_dir() / "peer0.flac") + " " + q(wav16_input()); }
std::string flac5() { return "flac -f -s -5 -o " + q(temp_dir() / "peer5.flac") + " " + q(wav16_input()); }
// -D: no dither, as our rows without "+dither"; sox dithers by default when it reduces the depth.
std::string sox_raw_in() { return "sox -D -t raw -r 48000 -c 2 -e floating-point -b 32 " + q(raw_input()); }
std::string sox_dither_wav16() {
    return "sox -t raw -r 48000 -c 2 -e floating-point -b 32 " + q(raw_input()) + " -b 16 -e signed " +
           q(temp_dir() / "sox16d.wav");
}
std::string sox_wav16() { return sox_raw_in() + " -b 16 -e signed " + q(temp_dir() / "sox16.wav"); }
std::string sox_wav24() { return sox_raw_in() + " -b 24 -e signed " + q(temp_dir() / "sox24.wav"); }
std::string sox_aiff16() { return sox_raw_in() + " -b 16 -e signed " + q(temp_dir() / "sox16.aiff"); }
std::string sox_read16() {
    return "sox " + q(wav16_input()) + " -t raw -e floating-point -b 32 " + q(temp_dir() / "sox_out.f32");
}
std::string sox_flac() { return sox_raw_in() + " -b 16 -C 5 " + q(temp_dir() / "sox.flac"); }

// ---- fresh processes ----

struct FreshRow {
    const char* name;
    bool aiff, write;
    unsigned bits;
};
constexpr FreshRow fresh_rows[] = {
    {"wav_read s16", false, false, 16},  {"wav_read s24", false, false, 24},  {"wav_write s16", false, true, 16},
    {"wav_write s24", false, true, 24},  {"aiff_read s16", true, false, 16},  {"aiff_read s24", true, false, 24},
    {"aiff_write s16", true, true, 16},  {"aiff_write s24", true, true, 24},
};

EncodeBitDepth depth_of(unsigned bits) { return bits == 16 ? EncodeBitDepth::Int16 : EncodeBitDepth::Int24; }

fs::path fresh_file(const FreshRow& r) {
    return temp_dir() / ("fresh" + std::to_string(r.bits) + (r.aiff ? ".aiff" : ".wav"));
}

// The child: row k's work once (mode "work") or a memcpy of its file's
// bytes into fresh memory (mode "memcpy"); prints the milliseconds.
int fresh_once(const char* mode, int k, const char* path) {
    const FreshRow& r = fresh_rows[k];
    const bool copy = std::strcmp(mode, "memcpy") == 0;
    double ms = 0;
    const auto time = [&](auto&& work) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    if (r.write && !copy) {
        const auto& a = signal();
        time([&] {
            auto f = r.aiff ? write_aiff(a, depth_of(r.bits), false)
                            : encode_wav(a, WavEncodeOptions{.bits = r.bits, .float_samples = false});
            benchmark::DoNotOptimize(f);
        });
    } else {
        const auto file = wavelark::base::read_file_bytes(path);
        if (!file) return 1;
        if (copy)
            time([&] {
                std::vector<std::uint8_t> fresh;
                fresh.reserve(file->size());
                fresh.insert(fresh.end(), file->begin(), file->end());
                benchmark::DoNotOptimize(fresh.data());
            });
        else
            time([&] { read_pcm(*file, r.aiff); });
    }
    std::printf("%.3f\n", ms);
    return 0;
}

std::string self_path;
std::vector<double> fresh_times[std::size(fresh_rows)][2];

void BM_Fresh(benchmark::State& state, int k, bool copy) {
    const FreshRow& r = fresh_rows[k];
    const fs::path file = fresh_file(r);
    if (!fs::exists(file)) {
        const auto bytes = r.aiff ? write_aiff(signal(), depth_of(r.bits), false)
                                  : encode_wav(signal(), WavEncodeOptions{.bits = r.bits, .float_samples = false});
        write_file(file, *bytes);
    }
    const std::string cmd = q(self_path) + " --fresh-once " + (copy ? "memcpy " : "work ") + std::to_string(k) + " " + q(file);
    for (auto _ : state) {
        FILE* p = ::popen(cmd.c_str(), "r");
        double ms = -1;
        if (p) {
            if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
            if (::pclose(p) != 0) ms = -1;
        }
        if (ms < 0) return state.SkipWithError(("failed: " + cmd).c_str());
        fresh_times[k][copy].push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void register_all() {
    const auto ours = [](const char* name, auto fn, auto... args) {
        benchmark::RegisterBenchmark(name, fn, args...)->Unit(benchmark::kMillisecond)->Iterations(4);
    };
    ours("memcpy/fresh/s16 bytes", BM_Memcpy, 16u, false, false);
    ours("memcpy/fresh+hugepage/s16 bytes", BM_Memcpy, 16u, false, true);
    ours("memcpy/fresh/s24 bytes", BM_Memcpy, 24u, false, false);
    ours("memcpy/fresh+hugepage/s24 bytes", BM_Memcpy, 24u, false, true);
    ours("memcpy/fresh/f32 bytes", BM_Memcpy, 32u, true, false);
    ours("memcpy/fresh+hugepage/f32 bytes", BM_Memcpy, 32u, true, true);
    ours("ours/wav_write/s16", BM_WavWrite, 16u, false, false);
    ours("ours/wav_write/s16+dither", BM_WavWrite, 16u, false, true);
    ours("ours/wav_write/s24", BM_WavWrite, 24u, false, false);
    ours("ours/wav_write/s32", BM_WavWrite, 32u, false, false);
    ours("ours/wav_write/f32", BM_WavWrite, 32u, true, false);
    ours("ours/wav_write/u8", BM_WavWrite, 8u, false, false);
    ours("ours/aiff_write/s16", BM_AiffWrite, EncodeBitDepth::Int16);
    ours("ours/aiff_write/s24", BM_AiffWrite, EncodeBitDepth::Int24);
    ours("ours/aiff_write/s32", BM_AiffWrite, EncodeBitDepth::Int32);
    ours("ours/aiff_write/f32", BM_AiffWrite, EncodeBitDepth::Float32);
    ours("ours/wav_read/s16", BM_WavRead, 16u, false);
    ours("ours/wav_read/s24", BM_WavRead, 24u, false);
    ours("ours/wav_read/s32", BM_WavRead, 32u, false);
    ours("ours/wav_read/f32", BM_WavRead, 32u, true);
    ours("ours/wav_read/u8", BM_WavRead, 8u, false);
    ours("ours/aiff_read/s16", BM_AiffRead, EncodeBitDepth::Int16);
    ours("ours/aiff_read/s24", BM_AiffRead, EncodeBitDepth::Int24);
    ours("ours/aiff_read/f32", BM_AiffRead, EncodeBitDepth::Float32);
    ours("ours/flac_write/s16", BM_FlacWrite, EncodeBitDepth::Int16);
    ours("ours/flac_write/s24", BM_FlacWrite, EncodeBitDepth::Int24);
    const auto tool = [](const char* name, std::string (*cmd)()) {
        benchmark::RegisterBenchmark(name, BM_Tool, cmd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
    };
    tool("peer/flac-0/s16 (from 16-bit wav)", flac0);
    tool("peer/flac-5/s16 (from 16-bit wav)", flac5);
    tool("peer/sox/flac_write/s16 (-C 5, from raw f32)", sox_flac);
    tool("peer/sox/wav_write/s16 (from raw f32)", sox_wav16);
    tool("peer/sox/wav_write/s16+dither (from raw f32)", sox_dither_wav16);
    tool("peer/sox/wav_write/s24 (from raw f32)", sox_wav24);
    tool("peer/sox/aiff_write/s16 (from raw f32)", sox_aiff16);
    tool("peer/sox/wav_read/s16 (to raw f32)", sox_read16);
    for (int k = 0; k < static_cast<int>(std::size(fresh_rows)); ++k)
        for (const bool copy : {false, true})
            benchmark::RegisterBenchmark((std::string(copy ? "fresh/memcpy/" : "fresh/ours/") + fresh_rows[k].name).c_str(),
                                         BM_Fresh, k, copy)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--fresh-once") == 0) return fresh_once(argv[2], std::atoi(argv[3]), argv[4]);
    {
        std::error_code ec;
        self_path = fs::read_symlink("/proc/self/exe", ec).string();
        if (self_path.empty()) self_path = argv[0];
    }
    benchmark::Initialize(&argc, argv);
    raw_input();
    wav16_input();
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (fs::exists(temp_dir() / "peer5.flac")) peer_flac5_size = fs::file_size(temp_dir() / "peer5.flac", ec);
    if (ours_flac5_size && peer_flac5_size)
        std::printf("FLAC size, 16-bit: ours %llu bytes, flac -5 %llu bytes, ratio %.4f\n",
                    static_cast<unsigned long long>(ours_flac5_size),
                    static_cast<unsigned long long>(peer_flac5_size),
                    static_cast<double>(ours_flac5_size) / static_cast<double>(peer_flac5_size));
    fs::remove_all(temp_dir(), ec);
    bool any = false;
    for (std::size_t k = 0; k < std::size(fresh_rows); ++k) {
        const double ours = median(fresh_times[k][0]), copy = median(fresh_times[k][1]);
        if (ours <= 0 || copy <= 0) continue;
        std::printf("%s %s %.2f", any ? "," : "fresh process, memcpy's time over ours (median of 5):", fresh_rows[k].name,
                    copy / ours);
        any = true;
    }
    if (any) std::printf("\n");
    return 0;
}
