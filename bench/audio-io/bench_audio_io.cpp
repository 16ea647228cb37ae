// Writes and reads 10 minutes of 48 kHz stereo in every format, and encodes
// FLAC. Throughput is MB/s of the audio as 32-bit float samples (230.4 MB for
// the whole signal) so every row compares the same amount of audio.
//
// The WAV/AIFF s16/s24 read and write rows race two floors in the same run,
// interleaved round by round (median of 5), one thread each, in memory: a
// memcpy of the file's bytes (the physical limit: a read writes twice the
// bytes it reads, a write half) and a plain C conversion loop (one sample at
// a time, the same clamping and rounding, written for the one format so the
// compiler sees no choice inside it). Every side puts its output in
// memory taken the same way as ours: operator new from the same allocator
// with the same huge-page hint (base::advise_huge_pages), no pre-faulting;
// memcpy's destination is the size of the bytes it copies. The input is the
// same bytes or channels, already in memory. Each side is timed by the
// thread's CPU time (its page faults and the kernel's page clearing
// included). The races run twice:
//   fresh: every block comes from the system and goes back when freed, so
//     each side's output is new pages the kernel clears before they are
//     written. A read writes more than it reads (floats are twice 16-bit
//     samples), so each read row also times a memset of our output's bytes
//     into fresh room: the floor under any read of that file. A write reads
//     more than it writes, so each write row times a read of the float
//     channels alone: the floor under any write of that file.
//   warm: as a program that reads or writes file after file reuses its
//     buffers: the allocator keeps freed memory, our reads give their
//     channels back to the library's pool (give_back_channels) and our
//     writes their file's bytes (give_back_file_bytes), which the next read
//     or write fills in place. One untimed round of each side first; every
//     side then writes memory it wrote before and no page is cleared.
//
// The peer rows (flac, sox) run the tool and ours the same way: a fresh
// process each (ours is this program again with --tool-once), one thread
// each, reading the same input file and writing the same kind of output
// file, timed by the process's CPU time; start-up is included on both sides
// (under 5 % of a 10-minute file). Both go through bounded buffers where the
// work allows: ours reads and writes 1 MiB blocks, encodes raw floats block
// by block (BlockEncoder), and reads a WAV as sox does, a block at a time
// through the library's block reader, writing each block's floats as it
// interleaves them; only the FLAC row's WAV is held whole, with its decoded
// channels, as opening a file in this system holds it (the encoder takes
// the whole signal).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <wavelark/audio_io/aiff.hpp>
#include <wavelark/audio_io/decode.hpp>
#include <wavelark/audio_io/encode.hpp>
#include <wavelark/audio_io/flac.hpp>
#include <wavelark/audio_io/pcm.hpp>
#include <wavelark/audio_io/wav.hpp>
#include <wavelark/base/files.hpp>
#include <wavelark/base/large_buffer.hpp>

#include "../peer_timing.hpp"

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

// A failure for the child's result types.
std::unexpected<AudioError> base_fail() { return wavelark::base::fail(AudioError::encode("failed")); }
std::uint64_t peer_flac5_size = 0;

void finish(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * audio_bytes); }

void file_rate(benchmark::State& state, std::size_t bytes) {
    state.counters["file_GBps"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(bytes) / 1e9,
                                                     benchmark::Counter::kIsRate);
}

std::size_t wav_size(unsigned bits, bool is_float) {
    return encode_wav(signal(), WavEncodeOptions{.bits = bits, .float_samples = is_float})->size();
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

// `give_back`: the channels go back to the pool when dropped, as a program
// that reads file after file gives back what it no longer plays.
void read_pcm(const std::vector<std::uint8_t>& file, bool aiff, bool give_back = false) {
    const auto out = aiff ? parse_aiff(file) : parse_wav(file);
    const PcmFile& f = *out.pcm();
    auto ch = pcm_to_channels(std::span(file).subspan(f.data_offset, f.data_length), f.layout, f.info.channels,
                              f.info.frames);
    benchmark::DoNotOptimize(ch);
    if (give_back && ch) give_back_channels(std::move(*ch));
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

// Quoted path. (Built with append: GCC 12 gives a false -Wrestrict for
// literal + std::string at -O3.)
std::string q(const fs::path& p) { return wavelark::bench::quoted(p.string()); }

// ---- floors: memcpy and a plain loop, into memory taken as ours is ----

// Fresh room of `bytes`, as our buffers take it (operator new, huge-page hint).
struct Room {
    std::unique_ptr<std::uint8_t[]> bytes;
    explicit Room(std::size_t n) : bytes(new std::uint8_t[n]) { wavelark::base::advise_huge_pages(bytes.get(), n); }
    template <class T>
    T* as() { return reinterpret_cast<T*>(bytes.get()); }
};

std::int32_t plain_quantize(float x, int bits) {
    if (!(x == x)) x = 0;  // NaN
    x = std::clamp(x, -1.0f, 1.0f);
    const float scale = static_cast<float>(1 << (bits - 1));
    const float y = x * scale;
    auto r = static_cast<std::int32_t>(y < 0 ? y - 0.5f : y + 0.5f);
    return std::min(r, (1 << (bits - 1)) - 1);
}

// The plain read: every sample of the data chunk to float, channel by
// channel, in a loop written for the one format (as a C programmer would
// write it, and as the compiler vectorises what it can of it).
template <unsigned W, bool BE>
void plain_read_as(const std::uint8_t* p, std::size_t n, float* l, float* r) {
    for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 2; ++c) {
            const std::uint8_t* s = p + (2 * i + c) * W;
            std::int32_t v;
            if constexpr (W == 2) v = BE ? static_cast<std::int16_t>(s[0] << 8 | s[1]) : static_cast<std::int16_t>(s[1] << 8 | s[0]);
            else v = static_cast<std::int32_t>(BE ? (std::uint32_t{s[0]} << 24 | s[1] << 16 | s[2] << 8)
                                                  : (std::uint32_t{s[2]} << 24 | s[1] << 16 | s[0] << 8)) >> 8;
            (c == 0 ? l : r)[i] = static_cast<float>(v) * (W == 2 ? 1.0f / 32768 : 1.0f / 8388608);
        }
    }
}

void plain_read(const std::vector<std::uint8_t>& file, bool aiff) {
    const auto out = aiff ? parse_aiff(file) : parse_wav(file);
    const PcmFile& f = *out.pcm();
    const std::uint8_t* p = file.data() + f.data_offset;
    const std::size_t n = static_cast<std::size_t>(f.info.frames);
    Room left(n * sizeof(float)), right(n * sizeof(float));
    float* l = left.as<float>();
    float* r = right.as<float>();
    const bool be = f.layout.big_endian;
    if (f.layout.bytes_per_sample == 2) be ? plain_read_as<2, true>(p, n, l, r) : plain_read_as<2, false>(p, n, l, r);
    else be ? plain_read_as<3, true>(p, n, l, r) : plain_read_as<3, false>(p, n, l, r);
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(r);
}

// The plain write: the header, then every sample clamped, rounded and
// stored, in a loop written for the one format.
template <unsigned W, bool BE>
void plain_write_as(const float* l, const float* r, std::size_t n, std::uint8_t* o) {
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c) {
            const auto v = static_cast<std::uint32_t>(plain_quantize((c == 0 ? l : r)[i], 8 * W));
            for (std::size_t k = 0; k < W; ++k) o[k] = static_cast<std::uint8_t>(v >> (8 * (BE ? W - 1 - k : k)));
            o += W;
        }
}

void plain_write(const AudioBuffer& a, unsigned bits, bool aiff, std::size_t header) {
    const std::size_t n = a.frames(), w = bits / 8;
    Room room(header + n * 2 * w);
    std::uint8_t* o = room.as<std::uint8_t>();
    std::memset(o, 0, header);
    o += header;
    const float* l = a.channels[0].data();
    const float* r = a.channels[1].data();
    if (w == 2) aiff ? plain_write_as<2, true>(l, r, n, o) : plain_write_as<2, false>(l, r, n, o);
    else aiff ? plain_write_as<3, true>(l, r, n, o) : plain_write_as<3, false>(l, r, n, o);
    benchmark::DoNotOptimize(room.bytes.get());
}

// What a write reads, at the least: every float of the channels, their
// bits or-ed together in a loop the compiler vectorises (a float sum would
// wait on each add). Its time is the floor under any write, which reads
// twice (16-bit) or 1.3 times (24-bit) the file's bytes.
void read_input(const AudioBuffer& a) {
    std::uint32_t bits[16] = {};
    for (const auto& ch : a.channels) {
        const float* x = ch.data();
        for (std::size_t k = 0; k + 16 <= ch.size(); k += 16)
            for (int j = 0; j < 16; ++j) bits[j] |= std::bit_cast<std::uint32_t>(x[k + j]);
    }
    benchmark::DoNotOptimize(bits);
}

void memcpy_into_fresh(const std::uint8_t* from, std::size_t n) {
    Room room(n);
    std::memcpy(room.bytes.get(), from, n);
    benchmark::DoNotOptimize(room.bytes.get());
}

struct RaceRow {
    const char* name;
    bool aiff, write;
    unsigned bits;
};
constexpr RaceRow race_rows[] = {
    {"wav_read s16", false, false, 16},  {"wav_read s24", false, false, 24},  {"aiff_read s16", true, false, 16},
    {"aiff_read s24", true, false, 24},  {"wav_write s16", false, true, 16},  {"wav_write s24", false, true, 24},
    {"aiff_write s16", true, true, 16},  {"aiff_write s24", true, true, 24},
};

EncodeBitDepth depth_of(unsigned bits) { return bits == 16 ? EncodeBitDepth::Int16 : EncodeBitDepth::Int24; }

std::vector<std::uint8_t> file_of(const RaceRow& r) {
    return *(r.aiff ? write_aiff(signal(), depth_of(r.bits), false)
                    : encode_wav(signal(), WavEncodeOptions{.bits = r.bits, .float_samples = false}));
}

// The thread's CPU time (page faults included), which other processes on a
// shared machine do not inflate the way they inflate the wall clock.
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ms_of(auto&& work) {
    const double t0 = thread_ms();
    work();
    return thread_ms() - t0;
}

// What a read writes, at the least: our output's bytes (one block per
// channel, as ours takes them) set in room taken as ours is. With fresh
// pages this is the floor under any read, since the kernel clears every
// page before it is written once.
void memset_into_fresh(std::size_t channels, std::size_t bytes_each) {
    std::vector<Room> rooms;
    for (std::size_t c = 0; c < channels; ++c) {
        rooms.emplace_back(bytes_each);
        std::memset(rooms.back().bytes.get(), 1, bytes_each);
        benchmark::DoNotOptimize(rooms.back().bytes.get());
    }
}

// Fresh: glibc maps every block this large on its own and unmaps it when it
// is freed, so each side writes fresh pages, which the kernel clears first.
// Warm: blocks come from the heap and stay there when freed, as a program
// that reads file after file keeps its freed buffers; every side then writes
// memory it wrote in the round before, and no page is cleared.
void reuse_freed_memory() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

// Ours, memcpy and the plain loop (and, for reads, the floor), taking turns;
// ratios of medians. Warm rounds run one untimed round of each side first.
std::string race_all(bool warm) {
    std::string line;
    for (const RaceRow& r : race_rows) {
        // WAVELARK_BENCH_ROWS=TEXT races only the rows whose name holds TEXT.
        if (const char* only = std::getenv("WAVELARK_BENCH_ROWS"); only && !std::strstr(r.name, only)) continue;
        const auto file = file_of(r);
        const auto parsed = r.aiff ? parse_aiff(file) : parse_wav(file);
        const std::size_t header = parsed.pcm()->data_offset;
        const std::size_t output_each = static_cast<std::size_t>(parsed.pcm()->info.frames) * sizeof(float);
        std::vector<double> ours, copy, plain, floor;
        const int rounds = wavelark::bench::rounds_wanted(5);
        for (int round = warm ? -1 : 0; round < rounds; ++round) {
            const auto keep = [&](std::vector<double>& v, double ms) {
                if (round >= 0) v.push_back(ms);
            };
            // Each round starts with the next side, so no side is always the
            // one that meets the kernel's work left by the others (freed
            // pages, huge pages to assemble).
            std::vector<std::function<void()>> sides;
            if (r.write) {
                sides.push_back([&] {
                    keep(ours, ms_of([&] {
                        auto out = r.aiff ? write_aiff(signal(), depth_of(r.bits), false)
                                          : encode_wav(signal(), WavEncodeOptions{.bits = r.bits, .float_samples = false});
                        benchmark::DoNotOptimize(out);
                        if (warm && out) give_back_file_bytes(std::move(*out));
                    }));
                });
                sides.push_back([&] { keep(plain, ms_of([&] { plain_write(signal(), r.bits, r.aiff, header); })); });
                sides.push_back([&] { keep(floor, ms_of([&] { read_input(signal()); })); });
            } else {
                sides.push_back([&] { keep(ours, ms_of([&] { read_pcm(file, r.aiff, warm); })); });
                sides.push_back([&] { keep(plain, ms_of([&] { plain_read(file, r.aiff); })); });
                sides.push_back([&] { keep(floor, ms_of([&] { memset_into_fresh(2, output_each); })); });
            }
            sides.push_back([&] { keep(copy, ms_of([&] { memcpy_into_fresh(file.data(), file.size()); })); });
            const auto turn = static_cast<std::size_t>(round + 1);
            for (std::size_t k = 0; k < sides.size(); ++k) sides[(turn + k) % sides.size()]();
        }
        const double o = wavelark::bench::median(ours), m = wavelark::bench::median(copy), p = wavelark::bench::median(plain);
        std::printf("%s %s: ours %.1f ms, memcpy of the %zu file bytes %.1f ms, plain loop %.1f ms", r.name,
                    warm ? "warm" : "fresh", o, file.size(), m, p);
        if (!r.write)
            std::printf(", memset of our %zu output bytes %.1f ms (%.2f x memcpy)", 2 * output_each,
                        wavelark::bench::median(floor), wavelark::bench::median(floor) / m);
        else
            std::printf(", a read of the %zu input bytes %.1f ms (%.2f x memcpy)", 2 * output_each,
                        wavelark::bench::median(floor), wavelark::bench::median(floor) / m);
        std::printf("\n");
        char part[128];
        std::snprintf(part, sizeof part, "%s %s %.2f|%.2f", line.empty() ? "" : ",", r.name, o / m, o / p);
        line += part;
        std::snprintf(part, sizeof part, " (floor %.2f)", wavelark::bench::median(floor) / m);
        line += part;
    }
    return line;
}

// ---- the tools, and ours the same way ----

// The child: ours doing what the tool `kind` does, file to file, through
// 1 MiB blocks as the tools go: the input is read a block at a time (a WAV
// into memory reserved for the whole file, as opening one holds it; raw
// floats straight into the channels), and the output is made a block at a
// time and written as it is made.
constexpr std::size_t io_block = std::size_t{1} << 20;

// Every block of the file at `path`, in order, to `take`.
bool read_blocks(const char* path, auto take) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<std::uint8_t> block(io_block);
    bool ok = true;
    for (std::size_t n; ok && (n = std::fread(block.data(), 1, block.size(), f)) > 0;) ok = take(std::span(block.data(), n));
    ok = ok && !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::uint64_t file_size_of(const char* path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

int tool_once(const std::string& kind, const char* in, const char* out) {
    AudioBuffer a;
    a.sample_rate = rate;
    std::FILE* to = std::fopen(out, "wb");
    if (!to) return 1;
    const auto sink = [&](std::span<const std::uint8_t> b) { return std::fwrite(b.data(), 1, b.size(), to) == b.size(); };
    bool ok = true;
    // Interleaves the channels' frames into blocks and writes each as it is made.
    std::vector<float> interleaved(io_block / sizeof(float));
    const auto write_interleaved = [&](const std::vector<std::vector<float>>& ch) {
        const std::size_t n = ch[0].size();
        for (std::size_t i = 0; i < n;) {
            const std::size_t m = std::min(interleaved.size() / 2, n - i);
            for (std::size_t k = 0; k < m; ++k) interleaved[2 * k] = ch[0][i + k], interleaved[2 * k + 1] = ch[1][i + k];
            if (!sink(std::span(reinterpret_cast<const std::uint8_t*>(interleaved.data()), m * 8))) return false;
            i += m;
        }
        return true;
    };
    if (kind == "read16") {
        // Streamed, as sox streams it: the header chunks from the first
        // block (parse_wav), then the data chunk's samples a block at a
        // time through the library's block reader (append_pcm_to_channels
        // into channels whose room is kept), each block interleaved and
        // written as it is converted. Opening a file in this system holds
        // it whole instead; the in-memory rows time that.
        std::FILE* from = std::fopen(in, "rb");
        if (!from) return 1;
        std::vector<std::uint8_t> block(io_block);
        std::size_t got = std::fread(block.data(), 1, block.size(), from);
        const ParseOutcome parsed = parse_wav(std::span(block.data(), got));
        const PcmFile* pcm = parsed.pcm();
        if (!pcm || pcm->info.channels != 2 || pcm->data_offset < 8 || pcm->data_offset > got) {
            std::fclose(from);
            return 1;
        }
        // The data chunk's own size (its header sits just before the
        // samples, little-endian in this RIFF file), as far as the file
        // reaches; 0 and the RF64 mark run to the end.
        const std::uint64_t at = pcm->data_offset;
        const std::uint64_t size = block[at - 4] | std::uint64_t{block[at - 3]} << 8 |
                                   std::uint64_t{block[at - 2]} << 16 | std::uint64_t{block[at - 1]} << 24;
        const std::uint64_t to_end = file_size_of(in) - at;
        std::uint64_t left = size == 0 || size == 0xFFFFFFFFu ? to_end : std::min(size, to_end);
        std::vector<std::vector<float>> ch(2);
        for (auto& c : ch) c.reserve(io_block / 4);
        std::vector<std::uint8_t> carry;
        std::size_t from_at = static_cast<std::size_t>(at);
        while (ok && left > 0 && got > from_at) {
            std::span<const std::uint8_t> part(block.data() + from_at, std::min<std::uint64_t>(got - from_at, left));
            left -= part.size();
            if (!carry.empty()) {
                carry.insert(carry.end(), part.begin(), part.end());
                part = carry;
            }
            for (auto& c : ch) c.clear();
            ok = append_pcm_to_channels(part, pcm->layout, ch).has_value() && write_interleaved(ch);
            const std::size_t whole = part.size() / 4 * 4;
            std::vector<std::uint8_t> rest(part.begin() + static_cast<std::ptrdiff_t>(whole), part.end());
            carry = std::move(rest);
            got = left > 0 ? std::fread(block.data(), 1, block.size(), from) : 0;
            from_at = 0;
        }
        ok = ok && !std::ferror(from);
        std::fclose(from);
    } else if (kind == "flac5") {
        std::vector<std::uint8_t> bytes;
        if (!wavelark::base::reserve_large(bytes, file_size_of(in))) return 1;
        ok = read_blocks(in, [&](std::span<const std::uint8_t> b) {
            bytes.insert(bytes.end(), b.begin(), b.end());
            return true;
        });
        auto decoded = ok ? decode_audio(bytes, ".wav") : AudioResult<DecodedAudio>(base_fail());
        if (!decoded) return 1;
        a = std::move(decoded->audio);
        auto flac = flac_write(a, EncodeBitDepth::Int16, false);
        ok = flac && sink(*flac);
    } else {
        // Raw floats read a block at a time by our own sample reader, as a
        // file's data chunk is, and encoded block by block as they come.
        const EncodeSettings settings{.dither = kind == "wav16d",
                                      .bit_depth = kind == "wav24" ? EncodeBitDepth::Int24 : EncodeBitDepth::Int16,
                                      .format = kind == "aiff16" ? FileFormat::Aiff : FileFormat::Wav};
        auto encoder = BlockEncoder::open(settings, 2, rate, file_size_of(in) / 8, sink);
        if (!encoder) return 1;
        a.channels.resize(2);
        std::vector<std::uint8_t> carry;
        const PcmLayout floats{.is_float = true, .bytes_per_sample = 4};
        ok = read_blocks(in, [&](std::span<const std::uint8_t> b) {
            std::span<const std::uint8_t> part = b;
            if (!carry.empty()) {
                carry.insert(carry.end(), b.begin(), b.end());
                part = carry;
            }
            for (auto& c : a.channels) c.clear();  // the block's room is kept for the next
            if (!append_pcm_to_channels(part, floats, a.channels) || !encoder->write(a)) return false;
            std::vector<std::uint8_t> rest(part.begin() + static_cast<std::ptrdiff_t>(part.size() / 8 * 8), part.end());
            carry = std::move(rest);
            return true;
        });
        ok = ok && encoder->finish().has_value();
    }
    ok = std::fclose(to) == 0 && ok;
    return ok ? 0 : 1;
}

std::string self;

bool same_file(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return x && y && std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                                std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

struct ToolRow {
    const char* name;
    const char* kind;
    std::string (*peer)();
    bool from_wav;
    const char* out;
};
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
const ToolRow tool_rows[] = {
    {"flac_write s16 (flac -5, from 16-bit wav)", "flac5", flac5, true, "ours.flac"},
    {"wav_write s16 (sox, from raw f32)", "wav16", sox_wav16, false, "ours16.wav"},
    {"wav_write s16+dither (sox, from raw f32)", "wav16d", sox_dither_wav16, false, "ours16d.wav"},
    {"wav_write s24 (sox, from raw f32)", "wav24", sox_wav24, false, "ours24.wav"},
    {"aiff_write s16 (sox, from raw f32)", "aiff16", sox_aiff16, false, "ours16.aiff"},
    {"wav_read s16 (sox, to raw f32)", "read16", sox_read16, true, "ours_out.f32"},
};

std::string race_tools() {
    std::string line;
    for (const ToolRow& r : tool_rows) {
        const std::string ours_cmd = q(self) + " --tool-once " + r.kind + " " + q(r.from_wav ? wav16_input() : raw_input()) +
                                     " " + q(temp_dir() / r.out);
        const std::string peer_cmd = r.peer() + " 2>/dev/null";
        std::vector<double> ours, theirs;
        for (int round = 0; round < wavelark::bench::rounds_wanted(7); ++round) {
            const auto o = wavelark::bench::run_timed(ours_cmd);
            const auto p = wavelark::bench::run_timed(peer_cmd);
            if (o.cpu < 0 || p.cpu < 0) {
                std::printf("%s: a run failed\n", r.name);
                ours.clear();
                break;
            }
            ours.push_back(o.cpu);
            theirs.push_back(p.cpu);
        }
        if (ours.empty()) continue;
        const double o = wavelark::bench::median(ours), p = wavelark::bench::median(theirs);
        std::printf("%s: ours %.1f ms, peer %.1f ms CPU, medians of %zu interleaved rounds%s%s (peer: %s)\n", r.name,
                    o * 1e3, p * 1e3, ours.size(), wavelark::bench::modes_text("ours", ours, 1e3, "ms", 1).c_str(),
                    wavelark::bench::modes_text("peer", theirs, 1e3, "ms", 1).c_str(), r.peer().c_str());
        if (std::string_view(r.kind) == "read16")
            std::printf("%s: ours' floats %s sox's\n", r.name,
                        same_file(temp_dir() / r.out, temp_dir() / "sox_out.f32") ? "identical to" : "DIFFER from");
        char part[128];
        std::snprintf(part, sizeof part, "%s %s %.2f", line.empty() ? "" : ",", r.name, o / p);
        line += part;
    }
    return line;
}

void register_all() {
    const auto ours = [](const char* name, auto fn, auto... args) {
        benchmark::RegisterBenchmark(name, fn, args...)->Unit(benchmark::kMillisecond)->Iterations(4);
    };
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
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--tool-once") == 0) return tool_once(argv[2], argv[3], argv[4]);
    self = wavelark::bench::self_path(argv[0]);
    benchmark::Initialize(&argc, argv);
    raw_input();
    wav16_input();
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string load_before = wavelark::bench::load_text();
    // WAVELARK_BENCH_PART=races or =tools runs one half of the races.
    const char* part = std::getenv("WAVELARK_BENCH_PART");
    const std::string only = part ? part : "";
    const std::string races = only == "tools" ? "" : race_all(false);
    const std::string tools = only == "races" ? "" : race_tools();
    // Last: the allocator keeps what is freed from here on.
    std::string warm_races;
    if (only != "tools") {
        reuse_freed_memory();
        warm_races = race_all(true);
    }
    std::error_code ec;
    if (fs::exists(temp_dir() / "peer5.flac")) peer_flac5_size = fs::file_size(temp_dir() / "peer5.flac", ec);
    if (ours_flac5_size && peer_flac5_size)
        std::printf("FLAC size, 16-bit: ours %llu bytes, flac -5 %llu bytes, ratio %.4f\n",
                    static_cast<unsigned long long>(ours_flac5_size),
                    static_cast<unsigned long long>(peer_flac5_size),
                    static_cast<double>(ours_flac5_size) / static_cast<double>(peer_flac5_size));
    fs::remove_all(temp_dir(), ec);
    std::printf("cores %s, load %s before the races, %s after\n", wavelark::bench::affinity_text().c_str(),
                load_before.c_str(), wavelark::bench::load_text().c_str());
    if (!tools.empty())
        std::printf("tools, ours' CPU time over the tool's, fresh processes, 1 thread each (medians of %d interleaved "
                    "rounds):%s\n",
                    wavelark::bench::rounds_wanted(7),
                    tools.c_str());
    const int rounds = wavelark::bench::rounds_wanted(5);
    std::printf("wav/aiff fresh, ours' time over memcpy's|over the plain loop's (and the floor's over memcpy's: a read's "
                "memset of its output, a write's read of its input), same "
                "memory, 1 thread each (median of %d):%s\n",
                rounds, races.c_str());
    if (!warm_races.empty())
        std::printf("wav/aiff warm, the same, every side in reused memory (median of %d):%s\n", rounds,
                    warm_races.c_str());
    return 0;
}
