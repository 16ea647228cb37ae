// Demuxing a synthetic movie of 10,000,000 samples (sample tables with
// per-sample sizes, composition offsets and sync samples) and a fragmented
// one of 100,000 fragments, beside `ffprobe -count_packets` reading the same
// files in the same run. Each of our runs happens in a child process so that
// its peak memory is its own. The last line is
//   demux: ours S s, ffprobe P s, ratio R, B bytes per sample
// with R = P / S over both files and B the larger peak growth per sample.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wavelark/video/demux.hpp>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The first movie has 10,000,000 / 10 = 1,000,000 chunks, the second 100,000 x 10 = 1,000,000
// samples.
constexpr std::uint64_t movie_samples = 10'000'000;
constexpr std::uint64_t samples_per_chunk = 10;
constexpr std::uint64_t fragments = 100'000;
constexpr std::uint64_t samples_per_fragment = 10;
constexpr std::uint32_t delta = 3000;  // 30 pictures a second at 90 kHz

// Buffered big-endian output.
class Out {
public:
    explicit Out(const fs::path& p) : f_(p, std::ios::binary) { buf_.reserve(1 << 20); }
    // Runs before the stream member is destroyed, so the buffered tail still reaches the file.
    ~Out() { flush(); }
    void u8(std::uint8_t v) {
        buf_.push_back(static_cast<char>(v));
        if (buf_.size() >= (1 << 20)) flush();
    }
    // Keeps only the low 16 bits, high byte first. u32 and u64 build on it: 90000 (0x15F90) goes
    // out as 00 01 5F 90.
    void u16(std::uint32_t v) { u8(static_cast<std::uint8_t>(v >> 8)), u8(static_cast<std::uint8_t>(v)); }
    void u32(std::uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); }
    void u64(std::uint64_t v) { u32(static_cast<std::uint32_t>(v >> 32)), u32(static_cast<std::uint32_t>(v)); }
    void text(const char* s) { while (*s) u8(static_cast<std::uint8_t>(*s++)); }
    void zeros(std::size_t n) { for (std::size_t i = 0; i < n; ++i) u8(0); }
    // The size counts the whole box, its 8-byte header included, and is cut to 32 bits, so a box
    // must stay under 4 GiB. The type must be exactly four characters, as text writes no
    // terminator.
    void head(std::uint64_t size, const char* type) { u32(static_cast<std::uint32_t>(size)), text(type); }
    // A box header followed by one version byte and 24 bits of flags, 12 bytes in all.
    void full(std::uint64_t size, const char* type, std::uint8_t version, std::uint32_t flags) {
        head(size, type), u8(version), u8(static_cast<std::uint8_t>(flags >> 16)), u16(flags & 0xFFFF);
    }
    // Flushes first, since tellp doesn't count bytes still in the buffer. After a failed write
    // tellp gives -1, which turns into a huge number and so fails the caller's size check.
    std::uint64_t written() { flush(); return static_cast<std::uint64_t>(f_.tellp()); }
    void flush() {
        f_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
        buf_.clear();
    }

private:
    std::ofstream f_;
    std::string buf_;
};

// Whole box sizes, which must match what the writers below emit: hdlr is 12 + 4 + 4 + 12 + 1 = 33.
// A field added to a writer has to be added here as well.
constexpr std::uint64_t mvhd_size = 108, tkhd_size = 92, mdhd_size = 32, hdlr_size = 33;
constexpr std::uint64_t stsd_size = 16 + 86;

void mvhd(Out& o) {
    // Timescale 90000, duration 0, then rate and volume 1.0 in fixed point (16.16 and 8.8).
    o.full(mvhd_size, "mvhd", 0, 0), o.zeros(8), o.u32(90000), o.u32(0), o.u32(0x10000), o.u16(0x100), o.zeros(10);
    // The identity matrix: 1.0 is 0x10000 in 16.16, but the last entry is 2.30, hence 0x40000000.
    for (std::uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) o.u32(m);
    o.zeros(24), o.u32(2);
}
void tkhd(Out& o) {
    // Flags 3 mark the track as enabled and in the movie. Its ID is 1, the one that trex and tfhd
    // name in the fragmented file.
    o.full(tkhd_size, "tkhd", 0, 3), o.zeros(8), o.u32(1), o.zeros(4), o.u32(0), o.zeros(16);
    for (std::uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) o.u32(m);
    o.u32(64u << 16), o.u32(48u << 16);
}
void mdhd_hdlr(Out& o) {
    // 0x55C4 packs the language code "und" at five bits a letter.
    o.full(mdhd_size, "mdhd", 0, 0), o.zeros(8), o.u32(90000), o.u32(0), o.u16(0x55C4), o.u16(0);
    o.full(hdlr_size, "hdlr", 0, 0), o.zeros(4), o.text("vide"), o.zeros(12), o.u8(0);
}
// A picture entry of a type no decoder claims, so both sides only demux.
void stsd(Out& o) {
    // The 86 bytes of the entry start at its own header. Width and height repeat the 64 x 48 of
    // tkhd.
    o.full(stsd_size, "stsd", 0, 0), o.u32(1), o.head(86, "wlbx"), o.zeros(6), o.u16(1), o.zeros(16), o.u16(64),
        o.u16(48), o.u32(0x480000), o.u32(0x480000), o.u32(0), o.u16(1), o.zeros(32), o.u16(24), o.u16(0xFFFF);
}
// Sizes run 1, 2, 3, 1, ..., so no single size fits the track and the size table needs an entry
// per sample.
std::uint32_t sample_size(std::uint64_t i) { return 1 + static_cast<std::uint32_t>(i % 3); }
// Decode order I P B: composition offsets d, 2d, 0 give a reordered track.
std::uint32_t composition_offset(std::uint64_t i) { return (i % 3 == 0) ? delta : (i % 3 == 1) ? 2 * delta : 0; }

void write_progressive(const fs::path& path) {
    Out o(path);
    o.head(24, "ftyp"), o.text("isom"), o.u32(0x200), o.text("isommp41");
    std::uint64_t data = 0;
    for (std::uint64_t i = 0; i < movie_samples; ++i) data += sample_size(i);
    const std::uint64_t mdat_start = 24;
    // The media data comes before moov, so chunk offsets don't depend on the size of the tables.
    o.head(8 + data, "mdat");
    for (std::uint64_t i = 0; i < movie_samples; ++i) o.zeros(sample_size(i));

    // Both counts round up. 10,000,000 samples give 1,000,000 chunks and 333,334 sync samples, as
    // many entries as the loops below write.
    const std::uint64_t n = movie_samples, chunks = (n + samples_per_chunk - 1) / samples_per_chunk;
    const std::uint64_t syncs = (n + 29) / 30;
    const std::uint64_t stts = 24, ctts = 16 + 8 * n, stss = 16 + 4 * syncs, stsz = 20 + 4 * n, stsc = 28,
                        stco = 16 + 4 * chunks;
    // A header precedes its contents, so sizes are worked out from the innermost box outwards
    // before anything in moov is written. Each parent is 8 plus its children.
    const std::uint64_t stbl = 8 + stsd_size + stts + ctts + stss + stsz + stsc + stco, minf = 8 + stbl,
                        mdia = 8 + mdhd_size + hdlr_size + minf, trak = 8 + tkhd_size + mdia,
                        moov = 8 + mvhd_size + trak;
    o.head(moov, "moov"), mvhd(o), o.head(trak, "trak"), tkhd(o), o.head(mdia, "mdia"), mdhd_hdlr(o);
    o.head(minf, "minf"), o.head(stbl, "stbl"), stsd(o);
    // One run covers all samples, as they share a duration. The composition offsets differ between
    // neighbours, so ctts needs a run of length 1 for each sample.
    o.full(stts, "stts", 0, 0), o.u32(1), o.u32(static_cast<std::uint32_t>(n)), o.u32(delta);
    o.full(ctts, "ctts", 0, 0), o.u32(static_cast<std::uint32_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) o.u32(1), o.u32(composition_offset(i));
    o.full(stss, "stss", 0, 0), o.u32(static_cast<std::uint32_t>(syncs));
    for (std::uint64_t i = 0; i < n; i += 30) o.u32(static_cast<std::uint32_t>(i + 1));
    // The first 0 says there is no common size and that a table follows.
    o.full(stsz, "stsz", 0, 0), o.u32(0), o.u32(static_cast<std::uint32_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) o.u32(sample_size(i));
    // A single entry, starting at chunk 1, holds for all later chunks as well.
    o.full(stsc, "stsc", 0, 0), o.u32(1), o.u32(1), o.u32(samples_per_chunk), o.u32(1);
    o.full(stco, "stco", 0, 0), o.u32(static_cast<std::uint32_t>(chunks));
    // Offsets count from the start of the file, past the mdat header: the first chunk is at 32,
    // and its 19 bytes put the second at 51.
    std::uint64_t pos = mdat_start + 8;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (i % samples_per_chunk == 0) o.u32(static_cast<std::uint32_t>(pos));
        pos += sample_size(i);
    }
    // Catches a box whose precomputed size differs from the bytes written, before a malformed
    // movie gets timed.
    if (o.written() != mdat_start + 8 + data + moov) throw std::runtime_error("progressive movie: sizes disagree");
}

void write_fragmented(const fs::path& path) {
    Out o(path);
    o.head(24, "ftyp"), o.text("iso6"), o.u32(0x200), o.text("iso6mp41");
    const std::uint64_t empty = 16;  // stts, stsc, stsz (20), stco with no entries
    // The sample tables are present but empty; the samples are described by the fragments, which
    // mvex announces.
    const std::uint64_t stbl = 8 + stsd_size + empty + empty + 20 + empty, minf = 8 + stbl,
                        mdia = 8 + mdhd_size + hdlr_size + minf, trak = 8 + tkhd_size + mdia, trex = 32,
                        mvex = 8 + trex, moov = 8 + mvhd_size + mvex + trak;
    o.head(moov, "moov"), mvhd(o);
    o.head(mvex, "mvex"), o.full(trex, "trex", 0, 0), o.u32(1), o.u32(1), o.u32(0), o.u32(0), o.u32(0);
    o.head(trak, "trak"), tkhd(o), o.head(mdia, "mdia"), mdhd_hdlr(o), o.head(minf, "minf"), o.head(stbl, "stbl");
    stsd(o);
    o.full(16, "stts", 0, 0), o.u32(0), o.full(16, "stsc", 0, 0), o.u32(0);
    o.full(20, "stsz", 0, 0), o.u32(0), o.u32(0), o.full(16, "stco", 0, 0), o.u32(0);

    // With 10 samples trun is 64 bytes, traf 8 + 24 + 20 + 64 = 116 and moof 8 + 16 + 116 = 140.
    const std::uint64_t trun = 8 + 4 + 4 + 4 + 4 + 4 * samples_per_fragment;  // data offset, first flags, sizes
    const std::uint64_t tfhd = 8 + 4 + 4 + 4 + 4, tfdt = 8 + 4 + 8, mfhd = 16;
    const std::uint64_t traf = 8 + tfhd + tfdt + trun, moof = 8 + mfhd + traf;
    std::uint64_t sample = 0;
    for (std::uint64_t f = 0; f < fragments; ++f) {
        std::uint64_t data = 0;
        for (std::uint64_t i = 0; i < samples_per_fragment; ++i) data += sample_size(sample + i);
        o.head(moof, "moof"), o.full(mfhd, "mfhd", 0, 0), o.u32(static_cast<std::uint32_t>(f + 1));
        o.head(traf, "traf");
        // The flags say that offsets count from the moof and that a default duration and default
        // sample flags follow. That default, 0x00010000, marks samples as not sync.
        o.full(tfhd, "tfhd", 0, 0x020028), o.u32(1), o.u32(delta), o.u32(0x00010000);
        // Version 1 holds a 64-bit decode time; the second fragment starts at 10 x 3000 = 30000.
        o.full(tfdt, "tfdt", 1, 0), o.u64(sample * delta);
        // The flags announce a data offset, flags for the first sample and a size per sample, in
        // the order written below.
        o.full(trun, "trun", 0, 0x000205), o.u32(static_cast<std::uint32_t>(samples_per_fragment));
        // 140 + 8 = 148 leads from the start of the moof to the first payload byte. The 0 after it
        // overrides the default flags, making the first sample of the fragment a sync sample.
        o.u32(static_cast<std::uint32_t>(moof + 8)), o.u32(0);
        for (std::uint64_t i = 0; i < samples_per_fragment; ++i) o.u32(sample_size(sample + i));
        o.head(8 + data, "mdat"), o.zeros(data);
        // The index runs on across fragments, which keeps the decode times continuous.
        sample += samples_per_fragment;
    }
}

// Crosses the pipe as raw bytes, so it must stay trivially copyable: no strings or vectors. The
// defaults describe a failed run.
struct OurRun {
    double seconds = 0;
    std::uint64_t samples = 0;
    double bytes_per_sample = 0;
    bool ok = false;
};

// A peak that never falls during the process, in KiB on Linux.
long max_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Demuxes in a child process; its peak memory growth is its own.
OurRun run_ours(const fs::path& path) {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fd[0]);
        OurRun r;
        // Taken before the file is opened, so the growth covers both opening and demuxing.
        const long before = max_rss_kib();
        const auto t0 = Clock::now();
        auto source = wavelark::video::FileSource::open(path);
        if (source) {
            auto movie = wavelark::video::demux_movie(*source);
            // The clock stops before the samples are counted, which keeps the counting out of the
            // figure.
            r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            if (movie) {
                r.ok = true;
                for (const auto& t : movie->tracks) r.samples += t.samples.size();
            } else {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), movie.error().message().c_str());
            }
        }
        const long after = max_rss_kib();
        r.bytes_per_sample = r.samples ? (after - before) * 1024.0 / static_cast<double>(r.samples) : 0;
        const ssize_t n = write(pipe_fd[1], &r, sizeof r);
        // _exit skips the stdio buffers inherited from the parent, which would otherwise be
        // printed a second time when output goes to a file.
        _exit(n == sizeof r ? 0 : 1);
    }
    // The parent must drop its write end, or the read below would wait forever if the child died
    // without writing.
    close(pipe_fd[1]);
    OurRun r;
    // A short read means the child didn't finish, so the run counts as failed.
    if (read(pipe_fd[0], &r, sizeof r) != sizeof r) r.ok = false;
    close(pipe_fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

struct ProbeRun {
    double seconds = 0;
    std::uint64_t packets = 0;
};

ProbeRun run_ffprobe(const fs::path& path) {
    const std::string cmd = "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
                            path.string() + "'";
    const auto t0 = Clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    ProbeRun r;
    if (!p) return r;
    char line[64] = {};
    if (std::fgets(line, sizeof line, p)) r.packets = std::strtoull(line, nullptr, 10);
    // pclose waits for ffprobe to exit, so the time includes its start-up and shutdown.
    pclose(p);
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return r;
}

}  // namespace

int main() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/wavelark-bench-demux-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror(pattern);
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path files[] = {dir / "samples.mp4", dir / "fragments.mp4"};
    try {
        write_progressive(files[0]);
        write_fragmented(files[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
    double ours = 0, probe = 0, worst_bytes = 0;
    int status = 0;
    for (const fs::path& f : files) {
        const OurRun o = run_ours(f);
        const ProbeRun p = run_ffprobe(f);
        // Only a failed run of ours changes the exit status; the remaining file is still measured.
        if (!o.ok) status = 1;
        std::printf("%s: %llu bytes, ours %.3f s for %llu samples (%.1f bytes per sample), ffprobe %.3f s for %llu packets\n",
                    f.filename().c_str(), static_cast<unsigned long long>(fs::file_size(f)), o.seconds,
                    static_cast<unsigned long long>(o.samples), o.bytes_per_sample, p.seconds,
                    static_cast<unsigned long long>(p.packets));
        ours += o.seconds;
        probe += p.seconds;
        // The larger of the two rather than a sum, since each figure is already per sample of its
        // own file.
        worst_bytes = std::max(worst_bytes, o.bytes_per_sample);
    }
    fs::remove_all(dir);
    // Above 1 means ours was faster: 0.5 s against 2 s prints 4.00. With no time measured the
    // ratio is 0.
    std::printf("demux: ours %.3f s, ffprobe %.3f s, ratio %.2f, %.1f bytes per sample\n", ours, probe,
                ours > 0 ? probe / ours : 0.0, worst_bytes);
    return status;
}
