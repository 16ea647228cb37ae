#include "mp3_timing.hpp"

#include <algorithm>
#include <cstring>

#include "bytes.hpp"

namespace wavelark::audio_io::detail {

namespace {

// Bytes looked through for the first frame's sync, past junk before it.
constexpr std::uint64_t sync_search = 4096;

bool layer3_header(const std::uint8_t* h) {
    const unsigned version = (h[1] >> 3) & 3u, layer = (h[1] >> 1) & 3u, bitrate = h[2] >> 4, rate = (h[2] >> 2) & 3u;
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && version != 1 && layer == 1 && bitrate != 0 && bitrate != 15 &&
           rate != 3;
}

}  // namespace

std::optional<std::uint64_t> mp3_declared_frames(std::span<const std::uint8_t> b, std::uint64_t start) {
    const std::uint64_t n = b.size();
    std::uint64_t p = start;
    while (p + 4 <= n && p < start + sync_search && !layer3_header(b.data() + p)) ++p;
    if (p + 4 > n || !layer3_header(b.data() + p)) return std::nullopt;
    const std::uint8_t* h = b.data() + p;
    const bool mpeg1 = ((h[1] >> 3) & 3u) == 3;
    const bool mono = (h[3] >> 6) == 3;
    const bool crc = (h[1] & 1u) == 0;
    // The tag follows the header (and its checksum) and the side information.
    const std::uint64_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const std::uint64_t x = p + 4 + (crc ? 2 : 0) + side;
    if (x + 12 > n || !(id_is(b.data() + x, "Xing") || id_is(b.data() + x, "Info"))) return std::nullopt;
    const std::uint32_t flags = be32(b.data() + x + 4);
    if ((flags & 1u) == 0) return std::nullopt;
    const std::uint64_t frames = be32(b.data() + x + 8);
    // Frame count, byte count, seek table and quality, each where its flag says; then the LAME tag.
    const std::uint64_t tag = x + 8 + 4 + ((flags & 2u) ? 4 : 0) + ((flags & 4u) ? 100 : 0) + ((flags & 8u) ? 4 : 0);
    if (tag + 24 > n) return std::nullopt;
    const std::uint8_t* e = b.data() + tag;
    if (!(id_is(e, "LAME") || id_is(e, "Lavc") || id_is(e, "Lavf"))) return std::nullopt;
    const std::uint64_t delay = (std::uint64_t{e[21]} << 4) | (e[22] >> 4);
    const std::uint64_t padding = (std::uint64_t{e[22] & 0x0Fu} << 8) | e[23];
    const std::uint64_t total = frames * (mpeg1 ? 1152 : 576);
    return total > delay + padding ? std::optional(total - delay - padding) : std::nullopt;
}

}  // namespace wavelark::audio_io::detail
