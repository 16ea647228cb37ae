#include "pcm_write.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include <wavelark/audio_io/quantizer.hpp>

#include "bytes.hpp"
#include "kept_pool.hpp"
#include "pcm_kernels.hpp"

namespace wavelark::audio_io::detail {

namespace {

// Samples per inner run: a fixed trip count the compiler vectorises.
constexpr std::size_t lane_run = 64;
// Samples converted per block: the scratch, and the file's fresh lines it
// is copied into, stay in the first-level cache beside the floats read.
constexpr std::size_t write_block_samples = 2048;

// The bits of a sample as the writers take it: NaN is +0 (the infinities
// too with `keep_range`, which keeps every finite value), the rest clamped
// to -1..1 unless `keep_range`. Integer operations only, so the loops that
// use it have no branch and vectorise.
template <bool KeepRange>
inline std::uint32_t sanitized_bits(float x, std::uint32_t top = 0x3F800000u) {
    const auto b = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t sign = b & 0x80000000u;
    std::uint32_t mag = b & 0x7FFFFFFFu;
    if constexpr (KeepRange) {
        return mag >= 0x7F800000u ? 0u : b;
    } else {
        const bool nan = mag > 0x7F800000u;
        mag = std::min(mag, top);  // sign and magnitude: this clamps to -top..top
        return (sign | mag) & (static_cast<std::uint32_t>(nan) - 1u);  // a mask, not a select, vectorises
    }
}

template <std::uint32_t Bits>
inline std::int32_t quantized(float s) {
    constexpr float scale = static_cast<float>(std::uint64_t{1} << (Bits - 1));
    // For 32 bits the conversion would overflow at +-1.0, so the magnitude is
    // clamped to the float below 1 (scaled, a whole 2^31 - 128, as every
    // float from 2^23 up is), and magnitudes of 1 or more take the ends of
    // the range afterwards.
    constexpr std::uint32_t top = Bits == 32 ? 0x3F7FFFFFu : 0x3F800000u;
    const std::uint32_t bits = sanitized_bits<false>(s, top);
    const float y = std::bit_cast<float>(bits) * scale;
    auto r = static_cast<std::int32_t>(y);
    // frac >= 0.5 and frac <= -0.5 compared on the bits (sign and
    // magnitude), which keeps the loop free of float compares it would not vectorise.
    const auto frac = std::bit_cast<std::uint32_t>(y - static_cast<float>(r));
    r += static_cast<std::int32_t>(static_cast<std::int32_t>(frac) >= 0x3F000000) -
         static_cast<std::int32_t>(frac >= 0xBF000000u);
    if constexpr (Bits == 32) {
        const auto b = std::bit_cast<std::uint32_t>(s);
        const std::uint32_t mag = b & 0x7FFFFFFFu;
        const bool full = mag >= 0x3F800000u && mag <= 0x7F800000u;  // |s| >= 1, not NaN
        // Masks, not selects, so the loop vectorises.
        const std::uint32_t end = 0x7FFFFFFFu ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(b) >> 31);
        const std::uint32_t take = 0u - static_cast<std::uint32_t>(full);
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(r) & ~take) | (end & take));
    } else {
        constexpr std::int32_t hi = (std::int32_t{1} << (Bits - 1)) - 1;
        return std::min(r, hi);  // only +1.0 rounds beyond the range
    }
}

template <std::uint32_t Bits>
void quantize_run(const float* in, std::int32_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + lane_run <= n; i += lane_run)
        for (std::size_t j = 0; j < lane_run; ++j) out[i + j] = quantized<Bits>(in[i + j]);
    for (; i < n; ++i) out[i] = quantized<Bits>(in[i]);
}

template <bool KeepRange>
void float_run(const float* in, std::int32_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + lane_run <= n; i += lane_run)
        for (std::size_t j = 0; j < lane_run; ++j) out[i + j] = static_cast<std::int32_t>(sanitized_bits<KeepRange>(in[i + j]));
    for (; i < n; ++i) out[i] = static_cast<std::int32_t>(sanitized_bits<KeepRange>(in[i]));
}

// One code as a file word of W bytes (W = 1, 2 or 4) in the file's order,
// swapped with shifts, which vectorise where a byte-swap instruction may not exist.
template <class Word, ByteOrder O>
inline Word file_word(std::int32_t q) {
    constexpr bool swap = (O == ByteOrder::big) != (std::endian::native == std::endian::big);
    if constexpr (sizeof(Word) == 1) {
        return static_cast<Word>(q + 128);
    } else if constexpr (sizeof(Word) == 2) {
        const auto v = static_cast<std::uint16_t>(q);
        return swap ? static_cast<std::uint16_t>((v << 8) | (v >> 8)) : v;
    } else {
        const auto v = static_cast<std::uint32_t>(q);
        return swap ? (v << 24) | ((v << 8) & 0x00FF0000u) | ((v >> 8) & 0x0000FF00u) | (v >> 24) : v;
    }
}

// Interleaves `n` frames of per-channel codes (channel c at codes + c * stride).
template <class Word, ByteOrder O>
void interleave_words(const std::int32_t* codes, std::size_t stride, std::size_t channels, std::size_t n, Word* w) {
    if (channels == 1) {
        for (std::size_t f = 0; f < n; ++f) w[f] = file_word<Word, O>(codes[f]);
    } else if (channels == 2) {
        const std::int32_t* a = codes;
        const std::int32_t* b = codes + stride;
        for (std::size_t f = 0; f < n; ++f) {
            w[2 * f] = file_word<Word, O>(a[f]);
            w[2 * f + 1] = file_word<Word, O>(b[f]);
        }
    } else {
        for (std::size_t c = 0; c < channels; ++c) {
            const std::int32_t* a = codes + c * stride;
            for (std::size_t f = 0; f < n; ++f) w[f * channels + c] = file_word<Word, O>(a[f]);
        }
    }
}

// Three-byte samples in file order; each word store spills one byte into
// the next sample, which is written next, so `w` needs one byte of room.
template <ByteOrder O>
void interleave_triples(const std::int32_t* codes, std::size_t stride, std::size_t channels, std::size_t n,
                        std::uint8_t* w) {
    for (std::size_t f = 0; f < n; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            const auto v = static_cast<std::uint32_t>(codes[c * stride + f]);
            const std::uint8_t b[4] = {static_cast<std::uint8_t>(O == ByteOrder::big ? v >> 16 : v),
                                       static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(O == ByteOrder::big ? v : v >> 16), 0};
            std::memcpy(w, b, 4);
            w += 3;
        }
    }
}

// Samples of `width` bytes: `convert(first, n, codes)` fills per-channel
// codes for a block, which are interleaved into a scratch block and handed
// to `emit(bytes, count)`.
template <class Convert, class Emit>
void each_block(std::size_t channels, std::uint64_t begin, std::uint64_t end, std::size_t width, ByteOrder order,
                Convert convert, Emit emit) {
    const std::size_t run = std::max<std::size_t>(write_block_samples / channels, 1);
    std::vector<std::int32_t> codes(run * channels);
    const auto blocks = [&]<class Word>(auto pack) {
        std::vector<Word> words((run * channels * width + 4) / sizeof(Word) + 1);
        for (std::uint64_t first = begin; first < end; first += run) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(run, end - first));
            convert(first, n, run, codes.data());
            pack(codes.data(), run, channels, n, words.data());
            emit(reinterpret_cast<const std::uint8_t*>(words.data()), n * channels * width);
        }
    };
    const bool big = order == ByteOrder::big;
    switch (width) {
    case 1: blocks.template operator()<std::uint8_t>(interleave_words<std::uint8_t, ByteOrder::little>); break;
    case 2:
        big ? blocks.template operator()<std::uint16_t>(interleave_words<std::uint16_t, ByteOrder::big>)
            : blocks.template operator()<std::uint16_t>(interleave_words<std::uint16_t, ByteOrder::little>);
        break;
    case 3:
        big ? blocks.template operator()<std::uint8_t>(interleave_triples<ByteOrder::big>)
            : blocks.template operator()<std::uint8_t>(interleave_triples<ByteOrder::little>);
        break;
    default:
        big ? blocks.template operator()<std::uint32_t>(interleave_words<std::uint32_t, ByteOrder::big>)
            : blocks.template operator()<std::uint32_t>(interleave_words<std::uint32_t, ByteOrder::little>);
        break;
    }
}

// Signed 16- or 24-bit mono or stereo without dither: the vector loop
// quantizes and interleaves `n` frames from `first` on straight into file
// bytes at `to`, and the scalar loops take the frames it leaves at the end.
// Writes up to write_slack bytes past the frames.
void write_vector_frames(std::uint8_t* to, const AudioBuffer& audio, std::uint64_t first, std::size_t n,
                         std::size_t width, std::uint32_t bits, ByteOrder order) {
    const std::size_t channels = audio.channels.size();
    const bool big = order == ByteOrder::big;
    const std::size_t frame_bytes = channels * width;
    const float* a = audio.channels[0].data() + first;
    const float* b = channels == 2 ? audio.channels[1].data() + first : nullptr;
    std::int32_t codes[2 * lane_run];
    // Two-byte words go through aligned room: `to` may be at any byte.
    std::uint16_t words[2 * lane_run];
    const auto scalar = [&](std::size_t done, std::size_t end) {
        while (done < end) {
            const std::size_t m = std::min(lane_run, end - done);
            for (std::size_t c = 0; c < channels; ++c)
                quantize_plain(audio.channels[c].data() + first + done, codes + c * lane_run, m, bits);
            std::uint8_t* at = to + done * frame_bytes;
            if (width == 3) {
                big ? interleave_triples<ByteOrder::big>(codes, lane_run, channels, m, at)
                    : interleave_triples<ByteOrder::little>(codes, lane_run, channels, m, at);
            } else {
                big ? interleave_words<std::uint16_t, ByteOrder::big>(codes, lane_run, channels, m, words)
                    : interleave_words<std::uint16_t, ByteOrder::little>(codes, lane_run, channels, m, words);
                std::memcpy(at, words, m * frame_bytes);
            }
            done += m;
        }
    };
    // Sixteen-bit frames before the first one at a store's alignment go
    // alone, so that no vector store splits a cache line.
    std::size_t lead = 0;
    if (width == 2) {
        const std::size_t align = pcm_kernels::store_alignment();
        const auto at = reinterpret_cast<std::uintptr_t>(to);
        if (at % frame_bytes == 0) lead = std::min(n, (align - at % align) % align / frame_bytes);
    }
    scalar(0, lead);
    const std::size_t done = lead + pcm_kernels::write_ints(a + lead, b ? b + lead : nullptr, n - lead,
                                                            static_cast<unsigned>(width), big,
                                                            static_cast<unsigned>(channels), to + lead * frame_bytes);
    scalar(done, n);
}

// The same a block at a time through scratch, handed to `emit(bytes, count)`.
template <class Emit>
void each_vector_block(const AudioBuffer& audio, std::uint64_t begin, std::uint64_t end, std::size_t width,
                       std::uint32_t bits, ByteOrder order, Emit emit) {
    const std::size_t channels = audio.channels.size();
    const std::size_t run = write_block_samples / channels;
    const std::size_t frame_bytes = channels * width;
    // Aligned to a line, so the vector stores into it split none.
    std::vector<std::uint8_t> room(run * frame_bytes + write_slack + 64);
    std::uint8_t* bytes = pcm_kernels::line_aligned(room);
    for (std::uint64_t first = begin; first < end; first += run) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(run, end - first));
        write_vector_frames(bytes, audio, first, n, width, bits, order);
        emit(static_cast<const std::uint8_t*>(bytes), n * frame_bytes);
    }
}

}  // namespace

void quantize_plain(const float* in, std::int32_t* out, std::size_t n, std::uint32_t bits) {
    switch (bits) {
    case 8: quantize_run<8>(in, out, n); break;
    case 16: quantize_run<16>(in, out, n); break;
    case 24: quantize_run<24>(in, out, n); break;
    default: quantize_run<32>(in, out, n); break;
    }
}

SampleWriter::SampleWriter(std::size_t channels, const SampleCoding& coding) : coding_(coding), channels_(channels) {
    plain_ = !coding.is_float && !coding.dither &&
             (coding.bits == 8 || coding.bits == 16 || coding.bits == 24 || coding.bits == 32);
    vectors_ = plain_ && (coding.width == 2 || coding.width == 3) && coding.bits == 8 * coding.width &&
               (channels == 1 || channels == 2) && std::endian::native == std::endian::little;
    if (!coding.is_float && !plain_) quantizers_ = make_quantizers(channels, coding.bits, coding.dither);
}

bool SampleWriter::direct() const { return vectors_; }

std::size_t SampleWriter::write(std::uint8_t* to, const AudioBuffer& audio, std::uint64_t first, std::uint64_t count) {
    assert(vectors_ && audio.channels.size() == channels_);
    const std::uint64_t end = std::min(audio.frames(), first + std::min(count, audio.frames()));
    if (first >= end) return 0;
    const auto n = static_cast<std::size_t>(end - first);
    write_vector_frames(to, audio, first, n, coding_.width, coding_.bits, coding_.order);
    return n * channels_ * coding_.width;
}

template <class Emit>
void SampleWriter::each_block(const AudioBuffer& audio, std::uint64_t first, std::uint64_t end, Emit emit) {
    const std::size_t channels = audio.channels.size();
    assert(quantizers_.empty() || quantizers_.size() == channels);
    const SampleCoding& coding = coding_;
    if (vectors_ && channels == channels_)
        return each_vector_block(audio, first, end, coding.width, coding.bits, coding.order, emit);
    const std::size_t width = coding.is_float ? 4 : coding.width;
    detail::each_block(
        channels, first, end, width, coding.order,
        [&](std::uint64_t from, std::size_t n, std::size_t stride, std::int32_t* codes) {
            for (std::size_t c = 0; c < channels; ++c) {
                const float* in = audio.channels[c].data() + from;
                std::int32_t* q = codes + c * stride;
                if (coding.is_float && coding.keep_range)
                    float_run<true>(in, q, n);
                else if (coding.is_float)
                    float_run<false>(in, q, n);
                else if (plain_)
                    quantize_plain(in, q, n, coding.bits);
                else
                    quantizers_[c].quantize_block(in, q, n);
            }
        },
        emit);
}

void SampleWriter::append(std::vector<std::uint8_t>& out, const AudioBuffer& audio, std::uint64_t first,
                          std::uint64_t count) {
    const std::uint64_t end = std::min(audio.frames(), first + std::min(count, audio.frames()));
    if (audio.channels.empty() || first >= end) return;
    each_block(audio, first, end, [&](const std::uint8_t* b, std::size_t n) { out.insert(out.end(), b, b + n); });
}

void SampleWriter::fill(std::uint8_t* to, const AudioBuffer& audio) {
    const std::uint64_t frames = audio.frames();
    if (audio.channels.empty() || frames == 0) return;
    const std::size_t frame_bytes = audio.channels.size() * (coding_.is_float ? 4 : coding_.width);
    std::size_t at = 0;
    std::uint64_t first = 0;
    if (vectors_ && audio.channels.size() == channels_) {
        // Straight into the file's bytes, but for the frames at the end
        // that hold the bytes the vector loop may store past its frames.
        const std::uint64_t last = (write_slack + frame_bytes - 1) / frame_bytes;
        if (frames > last) {
            first = frames - last;
            write_vector_frames(to, audio, 0, static_cast<std::size_t>(first), coding_.width, coding_.bits,
                                coding_.order);
            at = static_cast<std::size_t>(first) * frame_bytes;
        }
    }
    each_block(audio, first, frames, [&](const std::uint8_t* b, std::size_t n) {
        std::memcpy(to + at, b, n);
        at += n;
    });
}

void append_samples(std::vector<std::uint8_t>& out, const AudioBuffer& audio, const SampleCoding& coding) {
    SampleWriter(audio.channels.size(), coding).append(out, audio, 0, audio.frames());
}

namespace {

KeptPool<std::uint8_t>& file_bytes_pool() {
    // As large as the channels' default: a file of ten minutes of stereo
    // is at most a few hundred megabytes.
    static KeptPool<std::uint8_t> pool(std::size_t{512} << 20);
    return pool;
}

}  // namespace

AudioResult<std::vector<std::uint8_t>> whole_file(std::span<const std::uint8_t> header, const AudioBuffer& audio,
                                                  const SampleCoding& coding, std::uint64_t total,
                                                  std::string_view what, std::uint64_t reported) {
    if (total <= std::numeric_limits<std::size_t>::max() && total >= base::large_buffer_bytes) {
        std::vector<std::uint8_t> out = file_bytes_pool().take(static_cast<std::size_t>(total));
        if (out.size() == total) {
            // Every byte is written: the header, the frames, then the pad.
            std::memcpy(out.data(), header.data(), header.size());
            SampleWriter(audio.channels.size(), coding).fill(out.data() + header.size(), audio);
            const std::size_t width = coding.is_float ? 4 : coding.width;
            const std::uint64_t data = audio.frames() * audio.channels.size() * width;
            std::memset(out.data() + header.size() + data, 0, static_cast<std::size_t>(total - header.size() - data));
            return out;
        }
    }
    std::vector<std::uint8_t> out;
    if (!try_reserve(out, total))
        return base::fail(AudioError::too_large(fmt::format("cannot allocate {} bytes for {} output", reported, what)));
    out.insert(out.end(), header.begin(), header.end());
    append_samples(out, audio, coding);
    out.resize(static_cast<std::size_t>(total));  // the pad byte, if any
    return out;
}

AudioResult<void> emit_file(std::span<const std::uint8_t> header, const AudioBuffer& audio, const SampleCoding& coding,
                            std::uint64_t pad, const ByteSink& sink, std::string_view what) {
    const auto refused = [&] { return base::fail(AudioError::encode(fmt::format("cannot write the {} file", what))); };
    const std::size_t frame_bytes = audio.channels.size() * (coding.is_float ? 4 : coding.width);
    const std::uint64_t frames = audio.frames();
    const std::uint64_t run = std::max<std::uint64_t>(sink_block_bytes / std::max<std::size_t>(frame_bytes, 1), 1);
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(run, frames) * frame_bytes) + header.size() + 1;
    SampleWriter writer(audio.channels.size(), coding);
    std::vector<std::uint8_t> block;
    if (writer.direct()) {
        // The samples go straight into the block, which is sized once and
        // reused: no scratch to copy them out of.
        block.resize(room + write_slack);
        std::memcpy(block.data(), header.data(), header.size());
        std::size_t used = header.size();
        for (std::uint64_t first = 0; first < frames || (first == 0 && frames == 0); first += run) {
            used += writer.write(block.data() + used, audio, first, run);
            if (first + run >= frames && pad) block[used++] = 0;
            if (!sink(std::span(block.data(), used))) return refused();
            used = 0;
        }
        return {};
    }
    block.reserve(room);
    block.insert(block.end(), header.begin(), header.end());
    for (std::uint64_t first = 0; first < frames; first += run) {
        writer.append(block, audio, first, run);
        if (first + run >= frames && pad) block.push_back(0);
        if (!sink(block)) return refused();
        block.clear();
    }
    if (frames == 0) {
        if (pad) block.push_back(0);
        if (!sink(block)) return refused();
    }
    return {};
}

}  // namespace wavelark::audio_io::detail

namespace wavelark::audio_io {

void give_back_file_bytes(std::vector<std::uint8_t>&& bytes) {
    std::vector<std::vector<std::uint8_t>> one;
    one.push_back(std::move(bytes));
    detail::file_bytes_pool().give(one);
}

void set_file_bytes_pool_limit(std::size_t bytes) { detail::file_bytes_pool().set_limit(bytes); }

std::size_t file_bytes_pool_bytes() { return detail::file_bytes_pool().bytes(); }

}  // namespace wavelark::audio_io
