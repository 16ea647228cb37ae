// libFuzzer target for the whole H.264 decoder. The input is a flags byte
// and then records, each a 16-bit big-endian length and its bytes:
//   flags bit 0 set: the first record is an avcC and the others are samples
//   of length-prefixed NAL units; clear: every record is an Annex B sample.
// Every sample goes through decode_sample, then the decoder is flushed; with
// an avcC, each sample is read by the sample head reader first (what the
// movie front reads to find where decoding can start).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wavelark/video/h264/decoder.hpp"
#include "wavelark/video/h264/sample_head.hpp"

using namespace wavelark::video;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool avcc = (data[0] & 1) != 0;
    std::vector<std::span<const std::uint8_t>> records;
    std::size_t pos = 1;
    while (pos + 2 <= size && records.size() < 64) {
        const std::size_t len = std::size_t{data[pos]} << 8 | data[pos + 1];
        pos += 2;
        const std::size_t take = len < size - pos ? len : size - pos;
        records.emplace_back(data + pos, take);
        pos += take;
    }
    h264::H264Decoder decoder(1);
    std::size_t first = 0;
    if (avcc) {
        if (records.empty()) return 0;
        if (!decoder.parse_avcc(records[0])) return 0;
        first = 1;
    }
    if (avcc) {
        h264::SampleHeadReader heads(records[0]);
        for (std::size_t i = first; i < records.size(); ++i) {
            const h264::SampleHead head = heads.read(records[i]);
            if (head.frame_num && head.max_frame_num != 0 && *head.frame_num >= head.max_frame_num) __builtin_trap();
            if (head.recovery && head.max_frame_num != 0)
                (void)h264::reaches_recovery(*head.recovery, head.frame_num.value_or(0), 0, head.reference,
                                             head.max_frame_num);
        }
    }
    std::uint64_t index = 0;
    for (std::size_t i = first; i < records.size(); ++i) (void)decoder.decode_sample(records[i], index++);
    (void)decoder.flush();
    return 0;
}
