// Fuzzes movie reading. The first byte picks the entry: the whole demuxer
// over an in-memory file, and the movie front over it (where H.264 decoding
// starts: intra pictures and recovery points, a few pictures asked for out
// of order), one sample entry (the next bytes pick its type,
// the track's handler and the QuickTime flag), or the NAL unit splitters
// with the bit reader over each unit.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <wavelark/video/bitstream.hpp>
#include <wavelark/video/demux.hpp>
#include <wavelark/video/h264/decoder.hpp>
#include <wavelark/video/movie.hpp>

namespace {

using namespace wavelark::video;

constexpr FourCc entry_types[] = {
    "avc1", "avc3", "hvc1", "hev1", "av01", "vp09", "apcn", "jpeg", "mjpa", "AVdn", "raw ", "mp4a", "Opus", "fLaC",
    "alac", "ac-3", "ec-3", "ipcm", "fpcm", "twos", "sowt", "lpcm", "in24", "fl32", "NONE", ".mp3", "tmcd", "abcd"};
constexpr FourCc handlers[] = {"vide", "soun", "tmcd", "hint"};

void check_track(const MovieTrack& t) {
    const std::size_t n = t.samples.size();
    if (t.presentation_order.size() != n) __builtin_trap();
    std::vector<bool> seen(n);
    for (std::uint32_t i : t.presentation_order) {
        if (i >= n || seen[i]) __builtin_trap();
        seen[i] = true;
    }
    if (!std::is_sorted(t.sync_samples.begin(), t.sync_samples.end())) __builtin_trap();
    for (std::uint32_t i : t.sync_samples)
        if (i >= n || !t.samples[i].is_sync) __builtin_trap();
    if (n > 0) (void)t.sync_sample_at_or_before(static_cast<std::uint32_t>(n - 1));
}

void fuzz_bits(std::span<const std::uint8_t> unit) {
    const std::vector<std::uint8_t> rbsp = unescape_rbsp(unit);
    if (rbsp.size() > unit.size()) __builtin_trap();
    BitReader r(rbsp);
    for (int step = 0; step < 64; ++step) {
        const std::uint32_t choice = r.peek_bits(8);
        const bool ok = (choice & 3) == 0   ? r.read_ue().has_value()
                        : (choice & 3) == 1 ? r.read_se().has_value()
                        : (choice & 3) == 2 ? r.read_bits(choice % 65).has_value()
                                            : r.read_bit().has_value();
        if (!ok) break;
        if (r.bit_pos > std::uint64_t{rbsp.size()} * 8) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            auto bytes = std::make_shared<const std::vector<std::uint8_t>>(rest.begin(), rest.end());
            auto movie = demux_movie(std::make_shared<MemorySource>(bytes));
            if (movie)
                for (const MovieTrack& t : movie->tracks) check_track(t);
            if (!movie) break;
            auto front = Movie::open(std::make_shared<MemorySource>(bytes), h264::h264_decoder_factory(1));
            // Small pictures only: the decoders' own limits are fuzzed elsewhere.
            if (!front || !front->info().decodable || std::uint64_t{front->info().width} * front->info().height > 65536)
                break;
            const std::uint64_t count = front->info().frame_count;
            for (const std::uint64_t i : {count - 1, std::uint64_t{0}, count / 2})
                if (i < count) (void)front->picture_at_index(i);
            (void)front->picture_at(front->info().duration / 2, 32);
            break;
        }
        case 1: {
            if (rest.size() < 2) break;
            const FourCc type = entry_types[rest[0] % std::size(entry_types)];
            const FourCc handler = handlers[rest[1] % std::size(handlers)];
            (void)parse_sample_entry(type, rest.subspan(2), handler, (rest[1] & 0x80) != 0);
            break;
        }
        default: {
            for (auto unit : split_nal_units(rest)) fuzz_bits(unit);
            if (rest.empty()) break;
            if (auto units = split_length_prefixed_nal_units(rest.subspan(1), rest[0] % 4 + 1))
                for (auto unit : *units) fuzz_bits(unit);
            break;
        }
    }
    return 0;
}
