/*
 * Reads and writes WAV files. The reader goes through the chunks once, collecting format, data
 * range and metadata, and then returns a PCM description, hands other codings on as deferred, or
 * fails. The writer first plans: the header, data size, padding and sample coding are worked out
 * and checked for overflow before a sample is encoded. The same plan then serves both the
 * in-memory and the streaming encoder, so the two share one set of limits. Large output switches
 * from RIFF to RF64 without changing the header's length.
 */
#include <wavelark/audio_io/wav.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include <wavelark/base/log.hpp>
#include <wavelark/base/numeric.hpp>
#include <wavelark/base/text.hpp>

#include "bytes.hpp"
#include "chunk_reader.hpp"
#include "pcm_write.hpp"

namespace wavelark::audio_io {

using namespace detail;

namespace {

// The text fields take 256 + 32 + 32 + 10 + 8 = 338 bytes and the time reference 8 more; read_bext
// reads exactly this far.
constexpr std::size_t bext_min_body = 346;
// RF64 writes this in the data chunk when the real size is in ds64; streaming writers also use it
// for a length not known yet.
constexpr std::uint32_t size_unknown = 0xFFFFFFFF;

// A bext text field: up to the first zero byte, lossy UTF-8, without
// trailing white space.
std::string bext_text(const std::uint8_t* p, std::size_t width) {
    // A field that is filled completely has no zero byte, so the width is the fallback length.
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, width));
    const std::size_t n = end ? static_cast<std::size_t>(end - p) : width;
    std::string text = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(p), n));
    std::size_t pos = 0;
    std::size_t keep = 0;
    while (pos < text.size()) {
        const char32_t c = base::utf8_next(text, pos);
        // utf8_next has moved `pos` past the character, so `keep` is the end of the last one that
        // is not white space. \"ab\" with two trailing spaces keeps 2 bytes; a blank field becomes
        // empty.
        if (!base::is_unicode_whitespace(c)) keep = pos;
    }
    text.resize(keep);
    return text;
}

// RIFX (the big-endian WAV) stores every header field and sample big-endian.
struct Fields {
    bool big = false;
    std::uint16_t u16(const std::uint8_t* p) const { return big ? be16(p) : le16(p); }
    std::uint32_t u32(const std::uint8_t* p) const { return big ? be32(p) : le32(p); }
    std::uint64_t u64(const std::uint8_t* p) const { return big ? be64(p) : le64(p); }
};

// The frames one block of `size` bytes decodes to, for the ADPCM codings
// whose blocks stand alone (each starts with its own predictor state); none
// for other codings. A short last block decodes to fewer.
std::optional<std::uint64_t> adpcm_block_frames(std::uint16_t format_code, std::uint64_t size, std::uint16_t channels,
                                                std::uint16_t bits) {
    const std::uint64_t ch = channels;
    if (format_code == 0x0002) {
        // A 7-byte header per channel holds two samples; each further byte two.
        return size < 7 * ch ? 0 : (size - 6 * ch) * 2 / ch;
    }
    if (format_code == 0x0011) {
        // A 4-byte header per channel holds one sample; then groups of bytes
        // per channel, by the bits per sample.
        struct Group {
            std::uint16_t bits, bytes, samples;
        };
        // Bits per sample, bytes per channel in a group, and samples in that group, so bytes * 8 /
        // bits = samples: 12 * 8 / 3 = 32.
        static constexpr Group groups[] = {{2, 4, 16}, {3, 12, 32}, {4, 4, 8}, {5, 20, 32}};
        for (const Group& g : groups) {
            // The division drops an incomplete group. A mono block of 256 bytes at 4 bits gives 1
            // + 252 / 4 * 8 = 505 frames. `channels` must not be zero; parse_wav rejects that
            // before it gets here.
            if (g.bits == bits) return size < 4 * ch ? 0 : 1 + (size - 4 * ch) / (g.bytes * ch) * g.samples;
        }
    }
    return std::nullopt;
}

// The frames the blocks of `length` data bytes decode to.
std::optional<std::uint64_t> adpcm_frames(std::uint16_t format_code, std::uint64_t length, std::uint16_t block_align,
                                          std::uint16_t channels, std::uint16_t bits) {
    if (block_align == 0) return std::nullopt;
    const auto whole = adpcm_block_frames(format_code, block_align, channels, bits);
    if (!whole) return std::nullopt;
    const std::uint64_t rest = length % block_align;
    // Whether a value comes back depends only on the coding and the bits, so after `whole` was
    // found this one exists too. For 600 bytes in 256-byte mono IMA blocks at 4 bits, two blocks
    // give 1010 frames and the remaining 88 bytes 169, together 1179.
    const std::uint64_t last = rest > 0 ? *adpcm_block_frames(format_code, rest, channels, bits) : 0;
    return base::sat_add(base::sat_mul(length / block_align, *whole), last);
}

// The caller must have at least bext_min_body bytes at `body`; nothing is tested here. The offsets
// have to match the order in which bext_payload writes the fields.
BroadcastInfo read_bext(const std::uint8_t* body, Fields fields) {
    BroadcastInfo info;
    info.description = bext_text(body, 256);
    info.originator = bext_text(body + 256, 32);
    info.originator_reference = bext_text(body + 288, 32);
    info.origination_date = bext_text(body + 320, 10);
    info.origination_time = bext_text(body + 330, 8);
    info.time_reference = fields.u64(body + 338);
    return info;
}

}  // namespace

// Used in messages, so an unlisted code still gets a readable form: 18 becomes \"format 0x0012\".
std::string wav_coding_name(std::uint16_t format_code) {
    switch (format_code) {
        case 0x0001: return "integer PCM";
        case 0x0002: return "Microsoft ADPCM";
        case 0x0003: return "floating-point PCM";
        case 0x0006: return "A-law";
        case 0x0007: return "\u00B5-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG audio";
        case 0x0055: return "MP3";
        case 0x00FF: return "AAC";
        case 0x0161: return "Windows Media Audio";
        case 0x2000: return "AC-3";
        case 0xF1AC: return "FLAC";
        default: return fmt::format("format 0x{:04X}", format_code);
    }
}

// Chunks may come in different orders, so nothing is decided until the walk is over. A repeated
// fmt chunk replaces the earlier one, while for data the first one counts. Sample bytes are not
// touched; the result only says where they are.
ParseOutcome parse_wav(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* b = bytes.data();
    const std::uint64_t len = bytes.size();
    if (len < 12 || !(id_is(b, "RIFF") || id_is(b, "RF64") || id_is(b, "BW64") || id_is(b, "RIFX")) ||
        !id_is(b + 8, "WAVE"))
        return failed(AudioError::malformed("not a RIFF/RF64 WAVE file"));
    const Fields fields{id_is(b, "RIFX")};
    // BW64 uses the same ds64 scheme as RF64 and is treated alike.
    const bool sixty_four = id_is(b, "RF64") || id_is(b, "BW64");

    bool have_fmt = false;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
    std::uint16_t valid_bits = 0;
    std::uint16_t format_code = 0;
    bool have_ds64 = false;
    std::uint64_t ds64_data_size = 0;
    bool have_data = false;
    std::uint64_t data_offset = 0;
    std::uint64_t data_length = 0;
    // The first data chunk's size as its header states it; none when the
    // header leaves it open (0, or the unknown size of a stream).
    std::optional<std::uint64_t> data_declared;
    std::optional<BroadcastInfo> broadcast;
    std::optional<std::uint64_t> fact_frames;

    std::uint64_t p = 12;
    for (std::size_t seen = 0; seen < max_chunks; ++seen) {
        // The first test keeps len - p from wrapping when a pad byte puts `p` one past the end.
        if (p > len || len - p < 8) break;
        const std::uint8_t* head = b + p;
        const std::uint32_t size = fields.u32(head + 4);
        const std::uint64_t body = p + 8;
        const std::uint64_t remaining = len - body;
        std::uint64_t effective = size;
        bool last = false;

        if (id_is(head, "data")) {
            const bool open_size = size == 0 || size == size_unknown;
            // The ds64 chunk has to come before the data chunk to be of use here; without it the
            // audio is taken to run to the end of the file.
            if (sixty_four && size == size_unknown) effective = have_ds64 ? ds64_data_size : remaining;
            std::uint64_t length = std::min(effective, remaining);
            // A plain RIFF data size of 0 is taken as a header that was never completed:
            // everything left is audio, so no further chunk can be looked for.
            if (!sixty_four && size == 0) {
                length = remaining;
                last = true;
            }
            // The file was cut within the audio. What is present is kept, and the walk ends.
            if (effective > remaining) last = true;
            if (!have_data) {
                have_data = true;
                data_offset = body;
                data_length = length;
                if (!open_size) data_declared = size;
                else if (sixty_four && size == size_unknown && have_ds64) data_declared = ds64_data_size;
            }
        } else if (effective > remaining) {
            // Any other chunk that is cut short ends the walk, but what was gathered so far is
            // still used.
            break;
        } else if (id_is(head, "fmt ")) {
            const std::uint8_t* f = b + body;
            // The fields through the block alignment take 14 bytes. The bit depth after them is
            // optional and counts as 0 when absent.
            if (size < 14) return failed(AudioError::malformed("fmt chunk too short"));
            const std::uint16_t tag = fields.u16(f);
            channels = fields.u16(f + 2);
            sample_rate = fields.u32(f + 4);
            block_align = fields.u16(f + 12);
            bits = size >= 16 ? fields.u16(f + 14) : 0;
            if (tag == 0xFFFE) {
                // The real format code is the first two bytes of the sub-format GUID, at offsets
                // 24 and 25, so at least 26 bytes are needed.
                if (size <= 25) return failed(AudioError::malformed("WAVE_FORMAT_EXTENSIBLE fmt chunk too short"));
                format_code = fields.u16(f + 24);
                const std::uint16_t v = fields.u16(f + 18);
                // A valid-bits field of 0 says nothing, so the container's bits are used.
                valid_bits = v != 0 ? v : bits;
            } else {
                format_code = tag;
                valid_bits = bits;
            }
            have_fmt = true;
        } else if (id_is(head, "ds64")) {
            if (size >= 16) {
                // The first eight bytes of ds64 are the RIFF size; the data size comes second.
                ds64_data_size = fields.u64(b + body + 8);
                have_ds64 = true;
            } else {
                have_ds64 = false;
            }
        } else if (id_is(head, "fact")) {
            if (size >= 4) fact_frames = fields.u32(b + body);
        } else if (id_is(head, "bext")) {
            // A later chunk that is too short also discards a bext chunk read earlier.
            if (size >= bext_min_body)
                broadcast = read_bext(b + body, fields);
            else
                broadcast.reset();
        }
        if (last) break;
        // The pad byte is not counted in the size: a chunk of 5 bytes is followed by the next at
        // body + 6.
        const std::uint64_t pad = effective & 1;
        if (effective > std::numeric_limits<std::uint64_t>::max() - body - pad) break;
        p = body + effective + pad;
    }

    if (!have_fmt) return failed(AudioError::malformed("WAV has no fmt chunk"));
    if (channels == 0) return failed(AudioError::malformed("WAV declares zero channels"));
    if (sample_rate == 0) return failed(AudioError::malformed("WAV declares a zero sample rate"));

    PcmLayout layout;
    layout.big_endian = fields.big;
    SampleFormat sample_format = SampleFormat::Other;
    // Odd depths sit in whole bytes, so 20 bits take 3. Samples of one byte are unsigned in WAV,
    // wider ones signed. The reported format uses the smaller of both depths: 24 valid bits in a
    // 32-bit container count as 24.
    if (format_code == 1 && bits >= 1 && bits <= 32) {
        layout.bytes_per_sample = (bits + 7u) / 8u;
        layout.is_unsigned = layout.bytes_per_sample == 1;
        sample_format = int_sample_format(std::min(bits, valid_bits));
    } else if (format_code == 3 && (bits == 32 || bits == 64)) {
        layout.is_float = true;
        layout.bytes_per_sample = bits / 8u;
        sample_format = bits == 32 ? SampleFormat::Float32 : SampleFormat::Float64;
    } else if (format_code == 1 || format_code == 3) {
        // PCM or float with a depth that neither branch above takes is refused, not deferred.
        return failed(AudioError::unsupported(fmt::format("WAV format {} with {} bits per sample", format_code, bits)));
    } else if (fields.big) {
        // The decoding library reads big-endian WAV only in part and would
        // return noise or its own text; what is not plain PCM is refused here.
        return failed(AudioError::unsupported(
            fmt::format("big-endian WAV (RIFX) with {} samples is not read", wav_coding_name(format_code))));
    } else {
        // ADPCM encoders pad the last block; the fact chunk gives the length
        // that was encoded. A count of 0 is a writer that did not know it.
        ParseOutcome::Defer defer;
        defer.broadcast = std::move(broadcast);
        if (have_data && fact_frames && *fact_frames > 0) {
            const auto present = adpcm_frames(format_code, data_length, block_align, channels, bits);
            const auto declared =
                data_declared ? adpcm_frames(format_code, *data_declared, block_align, channels, bits) : std::nullopt;
            // The fact count is believed only if the blocks can hold it. With blocks of 505 frames
            // and a count of 1000, two blocks present (1010) make it the length. If only one is
            // present but the header declares two, it is recorded as what the header promised.
            if (present && *fact_frames <= *present) defer.frames = fact_frames;
            else if (declared && *fact_frames <= *declared) defer.header_frames = *fact_frames;
        }
        return {std::move(defer)};
    }

    // At least one channel and one byte per sample are certain here, so the divisions below never
    // see zero.
    const std::uint64_t frame_size = std::uint64_t{channels} * layout.bytes_per_sample;
    if (frame_size != block_align)
        base::log_debug("wavelark_audio_io::wav", "WAV block_align {} disagrees with computed {}; using computed",
                        block_align, frame_size);
    // Deferred codings have already returned, so this demand applies to PCM alone.
    if (!have_data) return failed(AudioError::malformed("WAV has no data chunk"));

    PcmFile file;
    file.info.broadcast = std::move(broadcast);
    // An incomplete last frame is not counted: 1003 bytes at 4 bytes per frame make 250 frames.
    file.info.frames = data_length / frame_size;
    // Set only when the header promised more than the file holds, which marks a shortened file.
    if (data_declared && *data_declared / frame_size > file.info.frames)
        file.info.header_frames = *data_declared / frame_size;
    file.info.sample_rate = sample_rate;
    file.info.channels = channels;
    file.info.sample_format = sample_format;
    file.info.format = FileFormat::Wav;
    file.layout = layout;
    file.data_offset = data_offset;
    file.data_length = data_length;
    return {ParseOutcome::Pcm{std::move(file)}};
}

// ---------------------------------------------------------------- writer

namespace {

constexpr std::array<std::uint8_t, 12> guid_tail = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                    0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Cut to `width` bytes at a character boundary, so a cut never leaves half
// a UTF-8 sequence in the file; the rest of the field is zero.
void put_fixed_text(std::vector<std::uint8_t>& out, std::string_view text, std::size_t width) {
    std::size_t n = std::min(text.size(), width);
    // text[n] is the first byte left out; while it is a continuation byte, the cut lies inside a
    // character and moves back. With width 10, nine ASCII letters and a two-byte character, n goes
    // from 10 to 9 and one zero fills the field.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    out.insert(out.end(), width - n, 0);
}

// Builds a version 1 bext body without coding history: 346 bytes of fields, 2 of version and 254
// zero bytes, 602 in all.
std::vector<std::uint8_t> bext_payload(const BroadcastInfo& info) {
    std::vector<std::uint8_t> p;
    p.reserve(602);
    put_fixed_text(p, info.description, 256);
    put_fixed_text(p, info.originator, 32);
    put_fixed_text(p, info.originator_reference, 32);
    put_fixed_text(p, info.origination_date, 10);
    put_fixed_text(p, info.origination_time, 8);
    put_le64(p, info.time_reference);
    put_le16(p, 1);
    p.insert(p.end(), 254, 0);
    return p;
}

// Returns true on overflow and then leaves `out` unchanged. The test for zero guards the division.
bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return true;
    out = a * b;
    return false;
}

}  // namespace

// Each listed mask has as many bits set as there are channels: 0x33 has four. Other counts from 9
// to 18 take the lowest bits, so 9 gives 0x1FF. Beyond the 18 defined speaker positions, and for
// zero channels, the mask is 0, which assigns no speakers.
std::uint32_t default_channel_mask(std::uint64_t channels) {
    switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 3: return 0x7;
    case 4: return 0x33;
    case 5: return 0x37;
    case 6: return 0x3F;
    case 7: return 0x13F;
    case 8: return 0x63F;
    case 12: return 0x2D63F;
    default: break;
    }
    if (channels >= 9 && channels <= 18) return static_cast<std::uint32_t>((1u << channels) - 1);
    return 0;
}

// The size field leaves out the pad byte: a payload of 5 bytes states 5 but adds 14 bytes to
// `out`. Chunks built this way keep an even length, which the size sums in wav_header rely on.
void write_riff_chunk(std::vector<std::uint8_t>& out, std::string_view id, std::span<const std::uint8_t> payload) {
    put_tag(out, id);
    put_le32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(payload.size(), 0xFFFFFFFF)));
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() & 1) out.push_back(0);
}

// Returns everything up to and including the data chunk's own header, so samples can follow
// directly. The pad byte after odd-sized data is counted in the RIFF size but left to the caller
// to write.
AudioResult<std::vector<std::uint8_t>> wav_header(std::uint64_t channels, std::uint32_t sample_rate, unsigned bits,
                                                  bool float_samples,
                                                  const std::optional<BroadcastInfo>& broadcast,
                                                  std::optional<std::uint32_t> channel_mask, std::uint64_t frames) {
    const bool int_ok = !float_samples && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool float_ok = float_samples && bits == 32;
    if (channels == 0 || sample_rate == 0 || !(int_ok || float_ok))
        return base::fail(AudioError::encode("a WAV needs channels, a sample rate and a supported sample format"));
    // The channel test comes first, so the product cannot overflow. The block alignment is a
    // 16-bit field, which limits 32-bit samples to 16383 channels.
    if (channels > 65535 || channels * (bits / 8) > 65535)
        return base::fail(AudioError::encode("too many channels for WAV"));
    const std::uint64_t block_align = channels * (bits / 8);
    const std::uint64_t byte_rate = std::uint64_t{sample_rate} * block_align;
    if (byte_rate > 0xFFFFFFFF) return base::fail(AudioError::too_large("WAV byte rate overflow"));
    std::uint64_t data_size = 0;
    if (mul_overflows(block_align, frames, data_size)) return base::fail(AudioError::too_large("data size overflow"));

    const bool default_mask = !channel_mask || *channel_mask == default_channel_mask(channels);
    // Only mono or stereo at 8 or 16 bits with the usual speakers gets the 16-byte fmt chunk.
    // Everything else takes the 40-byte extensible form, which can carry a channel mask.
    const bool plain = (channels == 1 || channels == 2) && bits <= 16 && !float_samples && default_mask;

    std::vector<std::uint8_t> fmt_body;
    put_le16(fmt_body, plain ? 1 : 0xFFFE);
    put_le16(fmt_body, static_cast<std::uint16_t>(channels));
    put_le32(fmt_body, sample_rate);
    put_le32(fmt_body, static_cast<std::uint32_t>(byte_rate));
    put_le16(fmt_body, static_cast<std::uint16_t>(block_align));
    put_le16(fmt_body, static_cast<std::uint16_t>(bits));
    if (!plain) {
        // Length of the extension: 2 bytes of valid bits, 4 of mask and 16 of GUID.
        put_le16(fmt_body, 22);
        put_le16(fmt_body, static_cast<std::uint16_t>(bits));
        put_le32(fmt_body, channel_mask ? *channel_mask : default_channel_mask(channels));
        // Sub-format GUID: the format code as its first field, then the
        // fixed tail shared by KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT.
        put_le32(fmt_body, float_samples ? 3 : 1);
        fmt_body.insert(fmt_body.end(), guid_tail.begin(), guid_tail.end());
    }

    std::vector<std::uint8_t> chunks;
    if (broadcast) write_riff_chunk(chunks, "bext", bext_payload(*broadcast));
    write_riff_chunk(chunks, "fmt ", fmt_body);
    if (float_samples) {
        std::vector<std::uint8_t> fact;
        // The field has 32 bits, so larger counts are capped; in RF64 the ds64 chunk holds the
        // full count.
        put_le32(fact, static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, 0xFFFFFFFF)));
        write_riff_chunk(chunks, "fact", fact);
    }

    // The RIFF size omits the first 8 bytes of the file. The 48 are `WAVE` (4), the JUNK or ds64
    // chunk (36) and the data header (8). For 100 frames of 16-bit stereo, chunks take 24 and data
    // 400, so the RIFF size is 472 and the file has 480 bytes.
    const std::uint64_t fixed = 48 + chunks.size();
    const std::uint64_t pad = data_size & 1;
    if (data_size > std::numeric_limits<std::uint64_t>::max() - fixed - pad)
        return base::fail(AudioError::too_large("RIFF size overflow"));
    const std::uint64_t riff_size = fixed + data_size + pad;
    const bool rf64 = riff_size > 0xFFFFFFFF;

    std::vector<std::uint8_t> out;
    out.reserve(12 + 36 + chunks.size() + 8);
    // The JUNK chunk is as long as the ds64 chunk in the other branch, so the sum above holds for
    // both forms.
    if (!rf64) {
        put_tag(out, "RIFF");
        put_le32(out, static_cast<std::uint32_t>(riff_size));
        put_tag(out, "WAVE");
        put_tag(out, "JUNK");
        put_le32(out, 28);
        out.insert(out.end(), 28, 0);
    } else {
        put_tag(out, "RF64");
        put_le32(out, 0xFFFFFFFF);
        put_tag(out, "WAVE");
        put_tag(out, "ds64");
        put_le32(out, 28);
        put_le64(out, riff_size);
        put_le64(out, data_size);
        put_le64(out, frames);
        // Length of the table of further chunk sizes; none is written.
        put_le32(out, 0);
    }
    out.insert(out.end(), chunks.begin(), chunks.end());
    put_tag(out, "data");
    // Without RF64 the data size is below the RIFF size, which was found to fit 32 bits.
    put_le32(out, rf64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(data_size));
    return out;
}

// wav_header runs first because it rejects unsupported depths and zero channels; the arithmetic
// below depends on that. Both encoders must go through here, since they add up the sizes without
// testing again.
AudioResult<WavPlan> detail::plan_wav(std::size_t channels, std::uint32_t sample_rate, std::uint64_t frames,
                              const WavEncodeOptions& options) {
    auto header = wav_header(channels, sample_rate, options.bits, options.float_samples, options.broadcast,
                             options.channel_mask, frames);
    if (!header) return base::fail(header.error());

    const std::size_t width = options.bits / 8;
    WavPlan plan;
    if (mul_overflows(std::uint64_t{channels} * width, frames, plan.data_size))
        return base::fail(AudioError::too_large("data size overflow"));
    plan.pad = plan.data_size & 1;
    // Tested again because the whole file is 8 bytes longer than the RIFF size that wav_header
    // checked.
    if (plan.data_size > std::numeric_limits<std::uint64_t>::max() - header->size() - plan.pad)
        return base::fail(AudioError::too_large("WAV size overflow"));
    plan.header = std::move(*header);
    plan.coding = SampleCoding{.is_float = options.float_samples,
                               .keep_range = options.keep_float_range,
                               .bits = options.bits,
                               .dither = options.dither,
                               .width = width,
                               .order = ByteOrder::little};
    return plan;
}

// Builds the whole file in memory. The buffer is validated before its channel and frame counts are
// used for the plan.
AudioResult<std::vector<std::uint8_t>> encode_wav(const AudioBuffer& audio, const WavEncodeOptions& options) {
    if (auto ok = audio.validate(); !ok) return base::fail(ok.error());
    auto plan = plan_wav(audio.channels.size(), audio.sample_rate, audio.frames(), options);
    if (!plan) return base::fail(plan.error());
    // plan_wav has shown that this sum does not overflow.
    const std::uint64_t total = plan->header.size() + plan->data_size + plan->pad;
    return whole_file(plan->header, audio, plan->coding, total, "WAV", plan->data_size);
}

// Takes the same steps as encode_wav but passes the output to `sink`, so the pad goes along
// separately instead of within a total.
AudioResult<void> encode_wav_to(const AudioBuffer& audio, const WavEncodeOptions& options, const ByteSink& sink) {
    if (auto ok = audio.validate(); !ok) return base::fail(ok.error());
    auto plan = plan_wav(audio.channels.size(), audio.sample_rate, audio.frames(), options);
    if (!plan) return base::fail(plan.error());
    return emit_file(plan->header, audio, plan->coding, plan->pad, sink, "WAV");
}

}  // namespace wavelark::audio_io
