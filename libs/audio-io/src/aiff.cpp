/*
 * Reads AIFF and AIFF-C headers into a sample layout and turns audio buffers into AIFF bytes.
 * parse_aiff walks the chunks, keeps what COMM and SSND say and decides after the walk, so the two
 * may come in either order; it ends in a PCM layout, a refusal or a deferral to the general
 * decoder. Writing starts in plan_aiff, which builds the whole header and checks the sizes before
 * any sample is coded; write_aiff and write_aiff_to share that plan.
 */
#include <wavelark/audio_io/aiff.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "bytes.hpp"
#include "chunk_reader.hpp"
#include "pcm_write.hpp"

namespace wavelark::audio_io {

using namespace detail;

namespace {

// Shortest digits that read back to the same value, never an exponent.
std::string plain_decimal(double v) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc()) return fmt::format("{}", v);
    return std::string(buf, r.ptr);
}

// AIFF-C compressions the general decoder path decodes (the decoding
// library's AIFF reader knows them and the codec is one we allow). The
// library refuses any other type with a text that does not name it.
constexpr std::string_view library_compressions[] = {"raw ", "in24", "in32", "alaw", "ulaw", "ALAW", "ULAW", "ima4"};

// The four characters of a compression type for a message; bytes that are
// not printable ASCII show as "?".
std::string printable_type(std::string_view type) {
    std::string out(type);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return out;
}

// The compression name (a Pascal string after the type), printable ASCII
// only; empty when there is none.
std::string compression_name(const std::uint8_t* body, std::uint64_t usable) {
    // The count byte sits at 22, after 18 bytes of common fields and the 4-byte type, and the text
    // starts at 23. The count is capped by what the chunk holds: a count of 200 with 10 bytes left
    // reads 10.
    if (usable < 23) return {};
    const std::size_t n = std::min<std::uint64_t>(body[22], usable - 23);
    std::string name;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(body[23 + i]);
        if (c >= 0x20 && c <= 0x7E) name.push_back(static_cast<char>(c));
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

// The value is mantissa * 2^(exponent - 16383 - 63), the 63 because the mantissa's top bit stands
// for 1. For 44100 the exponent is 16398 and the mantissa 44100 << 48, so ldexp scales by 2^-48. A
// zero mantissa gives 0 whatever the exponent; otherwise an all-ones exponent gives nullopt. An
// exponent too big for a double comes out as infinity, which parse_aiff's range check refuses.
std::optional<double> read_extended80(std::span<const std::uint8_t, 10> b) {
    const bool negative = (b[0] & 0x80) != 0;
    const int exponent = ((b[0] & 0x7F) << 8) | b[1];
    const std::uint64_t mantissa = be64(b.data() + 2);
    if (mantissa == 0) return 0.0;
    if (exponent == 0x7FFF) return std::nullopt;
    const double v = std::ldexp(static_cast<double>(mantissa), exponent - 16446);
    return negative ? -v : v;
}

void write_extended80(std::uint32_t rate, std::span<std::uint8_t, 10> out) {
    std::fill(out.begin(), out.end(), 0);
    // For 0, top would be -1 and the shift below 64, which is undefined, so the ten zero bytes
    // stand.
    if (rate == 0) return;
    const int top = std::bit_width(rate) - 1;
    const std::uint16_t exponent = static_cast<std::uint16_t>(16383 + top);
    // Moves the top set bit to bit 63, since this format stores the leading 1. 48000 has its top
    // bit at 15: exponent 16398, mantissa 48000 << 48, bytes 40 0E BB 80 and six zeros.
    const std::uint64_t mantissa = std::uint64_t{rate} << (63 - top);
    out[0] = static_cast<std::uint8_t>(exponent >> 8);
    out[1] = static_cast<std::uint8_t>(exponent);
    for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<std::uint8_t>(mantissa >> (56 - 8 * i));
}

// Sizes round up to whole bytes: 12 bits take 2 and 20 take 3. The range check keeps
// bytes_per_sample within 1 to 4, so parse_aiff never divides by a zero frame size.
AudioResult<AiffIntLayout> aiff_int_layout(unsigned sample_size, bool big_endian) {
    if (sample_size < 1 || sample_size > 32)
        return base::fail(AudioError::unsupported(fmt::format("AIFF sample size {}", sample_size)));
    AiffIntLayout out;
    out.layout.is_float = false;
    out.layout.big_endian = big_endian;
    out.layout.is_unsigned = false;
    out.layout.bytes_per_sample = (sample_size + 7) / 8;
    out.sample_format = int_sample_format(sample_size);
    return out;
}

ParseOutcome parse_aiff(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* b = bytes.data();
    const std::uint64_t len = bytes.size();
    if (len < 12 || !id_is(b, "FORM") || !(id_is(b + 8, "AIFF") || id_is(b + 8, "AIFC")))
        return failed(AudioError::malformed("not an AIFF/AIFF-C file"));
    const bool aifc = id_is(b + 8, "AIFC");

    bool have_comm = false;
    std::int16_t channels = 0;
    std::uint32_t comm_frames = 0;
    std::uint16_t sample_size = 0;
    double rate = 0.0;
    char compression[4] = {'N', 'O', 'N', 'E'};
    std::string compression_text;
    bool have_ssnd = false;
    std::uint64_t data_offset = 0;
    std::uint64_t data_length = 0;

    std::uint64_t p = 12;
    for (std::size_t seen = 0; seen < max_chunks; ++seen) {
        // An odd chunk that ends on the last byte leaves p at len + 1 because of its pad, so p >
        // len is tested before the unsigned subtraction, which would wrap.
        if (p > len || len - p < 8) break;
        const std::uint8_t* head = b + p;
        const std::uint32_t size = be32(head + 4);
        const std::uint64_t body_at = p + 8;
        const std::uint64_t remaining = len - body_at;
        const std::uint64_t usable = std::min<std::uint64_t>(size, remaining);
        const std::uint8_t* body = b + body_at;

        if (id_is(head, "COMM")) {
            if (usable < 18) return failed(AudioError::malformed("COMM chunk too short"));
            channels = static_cast<std::int16_t>(be16(body));
            comm_frames = be32(body + 2);
            sample_size = be16(body + 6);
            const auto r = read_extended80(std::span<const std::uint8_t, 10>(body + 8, 10));
            if (!r) return failed(AudioError::malformed("invalid sample rate"));
            rate = *r;
            // A later COMM replaces an earlier one, so its type and name start afresh; a plain
            // AIFF has no type field and stays at NONE. For SSND the first one counts.
            std::memcpy(compression, "NONE", 4);
            compression_text.clear();
            if (aifc) {
                if (usable < 22) return failed(AudioError::malformed("COMM chunk too short"));
                std::memcpy(compression, body + 18, 4);
                compression_text = compression_name(body, usable);
            }
            have_comm = true;
        } else if (id_is(head, "SSND") && !have_ssnd) {
            // SSND opens with a u32 offset and a u32 block size, which is not read. With usable
            // 1008 and offset 8, the samples start at p + 24 and take 992 bytes. An offset past
            // the chunk's end gives length 0.
            const std::uint64_t offset = usable >= 4 ? be32(body) : 0;
            data_offset = std::min(p + 16 + offset, len);  // cannot overflow: p and offset are small
            const std::uint64_t after_head = usable >= 8 ? usable - 8 : 0;
            data_length = after_head > offset ? after_head - offset : 0;
            have_ssnd = true;
        }
        // Tested after the chunk was handled, so a cut-off SSND still yields the samples that are
        // there.
        if (size > remaining) break;
        p = body_at + size + (size & 1u);
    }

    if (!have_comm) return failed(AudioError::malformed("AIFF has no COMM chunk"));
    // The field is signed, so 0x8000 and up read as negative. From here the count is 1 to 32767
    // and the casts to unsigned are exact.
    if (channels < 1) return failed(AudioError::malformed("AIFF declares zero or negative channels"));
    if (!(rate >= 1.0 && rate <= 10000000.0))
        return failed(AudioError::malformed(fmt::format("AIFF sample rate {} out of range", plain_decimal(rate))));

    const std::string_view type(compression, 4);
    PcmLayout layout;
    SampleFormat sample_format = SampleFormat::Other;
    // sample_size matters for these integer types alone; the float types fix their own width.
    // "sowt" is the little-endian one.
    if (type == "NONE" || type == "twos" || type == "sowt") {
        auto l = aiff_int_layout(sample_size, type != "sowt");
        if (!l) return failed(l.error());
        layout = l->layout;
        sample_format = l->sample_format;
    } else if (type == "fl32" || type == "FL32") {
        layout = PcmLayout{true, true, false, 4};
        sample_format = SampleFormat::Float32;
    } else if (type == "fl64" || type == "FL64") {
        layout = PcmLayout{true, true, false, 8};
        sample_format = SampleFormat::Float64;
    } else if (std::ranges::find(library_compressions, type) != std::end(library_compressions)) {
        // The channel and rate checks above have already run, so they bind deferred files too.
        return {ParseOutcome::Defer{}};
    } else {
        const std::string named = compression_text.empty() ? "" : fmt::format(" ({})", compression_text);
        return failed(AudioError::unsupported(
            fmt::format("AIFF-C compression \"{}\"{} is not read", printable_type(type), named)));
    }

    const double rounded = std::round(rate);  // rate is within 1..1e7 here
    if (!have_ssnd) {
        data_offset = len;
        data_length = 0;
    }
    const std::uint64_t frame_size = std::uint64_t{layout.bytes_per_sample} * static_cast<std::uint64_t>(channels);

    PcmFile file;
    // The division drops a trailing partial frame: 1001 bytes of 16-bit stereo hold 250 frames. A
    // COMM count of 200 then gives 200 frames; a count of 300 gives 250, with header_frames 300.
    const std::uint64_t present = data_length / frame_size;
    file.info.frames = std::min<std::uint64_t>(present, comm_frames);
    // All ones is what a writer that never learnt the length leaves.
    if (comm_frames > present && comm_frames != 0xFFFFFFFF) file.info.header_frames = comm_frames;
    file.info.sample_rate = static_cast<std::uint32_t>(rounded);
    file.info.channels = static_cast<std::uint16_t>(channels);
    file.info.sample_format = sample_format;
    file.info.format = FileFormat::Aiff;
    file.layout = layout;
    file.data_offset = data_offset;
    file.data_length = data_length;
    return {ParseOutcome::Pcm{std::move(file)}};
}

// ---------------------------------------------------------------- writer

AudioResult<AiffPlan> detail::plan_aiff(std::size_t channels, std::uint32_t sample_rate, std::uint64_t frames,
                                EncodeBitDepth bit_depth, bool dither) {
    // The channel field is signed 16-bit, and parse_aiff would take a larger count for a negative
    // one.
    if (channels > 32767) return base::fail(AudioError::encode("too many channels for AIFF"));
    if (frames > 0xFFFFFFFF) return base::fail(AudioError::too_large("too many frames for AIFF"));

    const bool is_float = bit_depth == EncodeBitDepth::Float32;
    unsigned bits = 16;
    switch (bit_depth) {
    case EncodeBitDepth::Int16: bits = 16; break;
    case EncodeBitDepth::Int24: bits = 24; break;
    case EncodeBitDepth::Int32: bits = 32; break;
    case EncodeBitDepth::Float32: bits = 32; break;
    }
    const unsigned width = bits / 8;

    std::vector<std::uint8_t> comm;
    put_be16(comm, static_cast<std::uint16_t>(channels));
    put_be32(comm, static_cast<std::uint32_t>(frames));
    put_be16(comm, static_cast<std::uint16_t>(bits));
    std::uint8_t ext[10];
    write_extended80(sample_rate, ext);
    comm.insert(comm.end(), std::begin(ext), std::end(ext));
    // Adds 4 + 1 + 12 + 1 bytes, which makes COMM 36 long. The closing zero keeps that length
    // even; COMM is appended below without a pad, so an odd length would shift the chunks after
    // it.
    if (is_float) {
        put_tag(comm, "fl32");
        comm.push_back(12);
        put_tag(comm, "32-bit float");
        comm.push_back(0);
    }

    std::vector<std::uint8_t> header;
    put_tag(header, "FORM");
    put_be32(header, 0);  // filled in below
    put_tag(header, is_float ? "AIFC" : "AIFF");
    if (is_float) {
        put_tag(header, "FVER");
        put_be32(header, 4);
        put_be32(header, 0xA2805140);
    }
    put_tag(header, "COMM");
    put_be32(header, static_cast<std::uint32_t>(comm.size()));
    header.insert(header.end(), comm.begin(), comm.end());

    // frames < 2^32 and channels * width < 2^17, so this cannot overflow 64 bits.
    const std::uint64_t data_size = frames * channels * width;
    if (data_size + 8 > 0xFFFFFFFF) return base::fail(AudioError::too_large("AIFF data exceeds 4 GiB"));
    // Odd sizes come from 24-bit samples: a single mono frame is 3 bytes and needs a pad.
    const std::uint64_t pad = data_size & 1;
    // The SSND head is not in the header yet, so 16 is added for it, and 8 taken off for FORM's
    // own id and length. 100 frames of 16-bit stereo give 38 + 16 - 8 + 400 = 446, in a file of
    // 454 bytes. The pad counts here but not in the SSND length.
    const std::uint64_t form_size = header.size() + 16 - 8 + data_size + pad;
    if (form_size > 0xFFFFFFFF) return base::fail(AudioError::too_large("AIFF file exceeds 4 GiB"));
    put_tag(header, "SSND");
    put_be32(header, static_cast<std::uint32_t>(data_size + 8));
    put_be32(header, 0);
    put_be32(header, 0);
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<std::uint8_t>(form_size >> (24 - 8 * i));

    return AiffPlan{std::move(header),
                    SampleCoding{.is_float = is_float, .bits = bits, .dither = dither, .width = width, .order = ByteOrder::big},
                    form_size + 8, pad};
}

AudioResult<std::vector<std::uint8_t>> write_aiff(const AudioBuffer& audio, EncodeBitDepth bit_depth, bool dither) {
    // plan_aiff does not refuse zero channels or a zero rate, so this check has to come first.
    if (auto ok = audio.validate(); !ok) return base::fail(ok.error());
    auto plan = plan_aiff(audio.channels.size(), audio.sample_rate, audio.frames(), bit_depth, dither);
    if (!plan) return base::fail(plan.error());
    return whole_file(plan->header, audio, plan->coding, plan->total, "AIFF", plan->total);
}

AudioResult<void> write_aiff_to(const AudioBuffer& audio, EncodeBitDepth bit_depth, bool dither, const ByteSink& sink) {
    if (auto ok = audio.validate(); !ok) return base::fail(ok.error());
    auto plan = plan_aiff(audio.channels.size(), audio.sample_rate, audio.frames(), bit_depth, dither);
    if (!plan) return base::fail(plan.error());
    return emit_file(plan->header, audio, plan->coding, plan->pad, sink, "AIFF");
}

}  // namespace wavelark::audio_io
