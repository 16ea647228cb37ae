#pragma once
// The H.264 streams the decoding benchmarks race ffmpeg on: made once with
// ffmpeg and libx264 into a folder of the temporary directory (kept while
// their names say the same recipe), with ffmpeg's per-frame checksums beside
// them to check every frame of ours against; and ours' decode of them.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wavelark/video/bitstream.hpp"
#include "wavelark/video/h264/decoder.hpp"

namespace wavelark::bench::h264 {

namespace fs = std::filesystem;

// One read of the whole file: both sides of a race pay it in their one-frame run too.
inline std::vector<std::uint8_t> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(fs::file_size(path, ec)));
    if (ec || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return {};
    return bytes;
}

// A scrolling test picture of the given size and frame count, coded by
// libx264 (preset fast) with `params`: the elementary stream, the same in
// an MP4 and ffmpeg's framecrc of it. Made under names of this process's own
// and renamed into place, the checksums last, so a second benchmark running
// at once never reads a half-written stream.
inline bool make_stream(const fs::path& stream, const fs::path& movie, const fs::path& crc, const std::string& params,
                        const std::string& size, int frames) {
    if (fs::exists(stream) && fs::exists(movie) && fs::exists(crc)) return true;
    const std::string own = ".part" + std::to_string(::getpid());
    const fs::path s = stream.string() + own + ".h264", m = movie.string() + own + ".mp4", c = crc.string() + own;
    const std::string cmd =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
        std::to_string(frames) + " -vf scroll=h=0.004:v=0.002 -pix_fmt yuv420p -c:v libx264 -preset fast " + params +
        " -bsf:v h264_mp4toannexb -f h264 '" + s.string() + "' && ffmpeg -hide_banner -loglevel error -nostdin -y -i '" +
        s.string() + "' -c copy '" + m.string() + "' && ffmpeg -hide_banner -loglevel error -nostdin -y -i '" +
        s.string() + "' -fps_mode passthrough -f framecrc '" + c.string() + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::error_code ignored;
        for (const auto& part : {s, m, c}) fs::remove(part, ignored);
        return false;
    }
    fs::rename(s, stream);
    fs::rename(m, movie);
    fs::rename(c, crc);
    return true;
}

// The per-frame checksums of ffmpeg's framecrc (Adler-32 from 0 of each picture's planes).
inline std::vector<std::uint32_t> read_crcs(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::uint32_t> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto at = line.rfind("0x");
        if (at != std::string::npos) out.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(at), nullptr, 16)));
    }
    return out;
}

inline std::uint32_t adler32(std::uint32_t adler, std::span<const std::uint8_t> bytes) {
    std::uint32_t a = adler & 0xFFFF, b = adler >> 16;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t end = std::min(bytes.size(), i + 5552);
        for (; i < end; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return b << 16 | a;
}

// The first `frames` samples decoded as a player does (each picture's
// planes handed back); false, said on stderr, if a sample fails or nothing
// comes out.
inline bool decode_as_player(const std::vector<std::vector<std::uint8_t>>& units, std::size_t frames,
                             unsigned threads) {
    video::h264::H264Decoder d(1, threads);
    std::vector<video::DecodedPicture> out;
    std::size_t pictures = 0;
    for (std::size_t i = 0; i < units.size() && i < frames; ++i) {
        if (auto r = d.decode_sample_into(units[i], i, out); !r) {
            std::fprintf(stderr, "sample %zu: %s\n", i, r.error().message().c_str());
            return false;
        }
        pictures += out.size();
        for (auto& p : out) d.recycle(std::move(p));
        out.clear();
    }
    pictures += d.flush().size();
    if (pictures == 0) std::fprintf(stderr, "no picture decoded of %zu samples\n", std::min(units.size(), frames));
    return pictures > 0;
}

// Whether ours' every picture (in output order) has ffmpeg's checksum, said
// on a line of its own; a sample that fails says why.
inline bool frames_identical(const char* name, const fs::path& stream, const fs::path& crc, unsigned threads) {
    const auto units = video::split_access_units(read_all(stream));
    video::h264::H264Decoder d(1, threads);
    std::vector<std::uint32_t> ours;
    std::vector<video::DecodedPicture> out;
    const auto take = [&] {
        for (auto& p : out) {
            ours.push_back(adler32(adler32(adler32(0, p.luma), p.cb), p.cr));
            d.recycle(std::move(p));
        }
        out.clear();
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (auto r = d.decode_sample_into(units[i], i, out); !r) {
            std::fprintf(stderr, "%s: %s\n", name, r.error().message().c_str());
            return false;
        }
        take();
    }
    out = d.flush();
    take();
    const bool same = !ours.empty() && ours == read_crcs(crc);
    std::printf("%s frames of %u thread%s against ffmpeg's framecrc: %s (%zu pictures)\n", name, threads,
                threads == 1 ? "" : "s", same ? "identical" : "DIFFERENT", ours.size());
    return same;
}

}  // namespace wavelark::bench::h264
