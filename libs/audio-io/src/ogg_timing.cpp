#include "ogg_timing.hpp"

#include <array>
#include <cstring>

#include "bytes.hpp"

namespace wavelark::audio_io::detail {
namespace {

// The Ogg page checksum: CRC-32 with the polynomial 0x04C11DB7, most
// significant bit first, no reflection, starting at 0.
constexpr std::array<std::uint32_t, 256> make_ogg_crc_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[i] = c;
    }
    return t;
}
constexpr auto ogg_crc_table = make_ogg_crc_table();

// The page's checksum, its own field counted as zeros.
std::uint32_t page_crc(const std::uint8_t* page, std::size_t size) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = i >= 22 && i < 26 ? 0 : page[i];
        crc = (crc << 8) ^ ogg_crc_table[(crc >> 24) ^ byte];
    }
    return crc;
}

constexpr std::uint8_t beginning_of_stream = 0x02;

}  // namespace

std::optional<std::int64_t> ogg_vorbis_last_granule(std::span<const std::uint8_t> bytes, std::uint64_t start) {
    std::optional<std::uint32_t> serial;
    std::optional<std::int64_t> last;
    bool seen_data = false;
    std::uint64_t pos = start;
    while (pos < bytes.size() && bytes.size() - pos >= 27) {
        const std::uint8_t* p = bytes.data() + pos;
        std::size_t size = 0;
        if (std::memcmp(p, "OggS", 4) == 0 && p[4] == 0) {
            const std::size_t segments = p[26];
            if (bytes.size() - pos >= 27 + segments) {
                size = 27 + segments;
                for (std::size_t i = 0; i < segments; ++i) size += p[27 + i];
                if (bytes.size() - pos < size || page_crc(p, size) != le32(p + 22)) size = 0;
            }
        }
        if (size == 0) {
            // Not a whole page here: the next capture pattern, as a reader resyncs.
            const void* next = std::memchr(p + 1, 'O', bytes.size() - pos - 1);
            if (!next) break;
            pos = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(next) - bytes.data());
            continue;
        }
        const std::uint32_t page_serial = le32(p + 14);
        if ((p[5] & beginning_of_stream) != 0) {
            // Streams multiplexed together all begin before any data; one
            // that begins later is chained.
            if (seen_data) return std::nullopt;
            const std::uint8_t* packet = p + 27 + p[26];
            const bool vorbis = size - 27 - p[26] >= 7 && std::memcmp(packet, "\x01vorbis", 7) == 0;
            if (vorbis && serial) return std::nullopt;
            if (vorbis) serial = page_serial;
        } else {
            seen_data = true;
            if (serial && page_serial == *serial) {
                const auto granule = static_cast<std::int64_t>(le64(p + 6));
                if (granule != -1) last = granule;
            }
        }
        pos += size;
    }
    return serial ? last : std::nullopt;
}

}  // namespace wavelark::audio_io::detail
