#pragma once
// The sample loops the PCM file writers share: every frame of a buffer,
// interleaved, in the file's byte order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <wavelark/audio_io/audio_buffer.hpp>
#include <wavelark/audio_io/encode.hpp>
#include <wavelark/audio_io/quantizer.hpp>
#include <wavelark/audio_io/wav.hpp>

namespace wavelark::audio_io::detail {

enum class ByteOrder : std::uint8_t { little, big };

struct SampleCoding {
    // 32-bit floats: not-a-number becomes 0; the rest is clamped to -1..1
    // unless `keep_range`, which keeps every finite value and writes 0 for
    // the infinities.
    bool is_float = false;
    bool keep_range = false;
    // Integers of `width` bytes (1 to 4), quantized to `bits` with or
    // without dither. One-byte samples are unsigned, offset by 128, as WAV
    // stores them.
    std::uint32_t bits = 16;
    bool dither = false;
    std::size_t width = 2;
    ByteOrder order = ByteOrder::little;
};

// Frames of `channels` as file bytes, a range at a time. The ranges go
// front to back, through one buffer or a buffer a block: the dither of
// each channel carries from one to the next.
class SampleWriter {
public:
    SampleWriter(std::size_t channels, const SampleCoding& coding);
    // Appends frames [first, first + count) of `audio` (clamped to the
    // buffer; its channel count is the writer's) to `out`.
    void append(std::vector<std::uint8_t>& out, const AudioBuffer& audio, std::uint64_t first, std::uint64_t count);

    // Every frame of `audio` at `to`, which has room for exactly them:
    // 16- and 24-bit mono and stereo without dither straight from the
    // channels (all but the last frames), the rest in blocks through
    // scratch that stays in the first-level cache.
    void fill(std::uint8_t* to, const AudioBuffer& audio);

    // Whether write() serves this coding (16- and 24-bit mono and stereo
    // without dither), for a caller that owns a block it can fill in place.
    bool direct() const;
    // Frames [first, first + count) straight into `to`, which has room for
    // them and write_slack bytes more; the bytes of the frames written.
    std::size_t write(std::uint8_t* to, const AudioBuffer& audio, std::uint64_t first, std::uint64_t count);

private:
    template <class Emit>
    void each_block(const AudioBuffer& audio, std::uint64_t first, std::uint64_t end, Emit emit);

    SampleCoding coding_;
    std::size_t channels_ = 0;
    bool plain_ = false;
    bool vectors_ = false;
    std::vector<Quantizer> quantizers_;
};

// The bytes a direct write may store past the frames it writes.
inline constexpr std::size_t write_slack = 16;

// Appends every frame of `audio` to `out`, a block at a time. The caller
// reserves the room first, so the vector never reallocates here.
void append_samples(std::vector<std::uint8_t>& out, const AudioBuffer& audio, const SampleCoding& coding);

// A whole file: `header`, every frame, then zero bytes up to `total`. Its
// room is a vector given back (give_back_file_bytes) where one fits, else
// reserved once; "cannot allocate {reported} bytes for {what} output" when
// it cannot be.
AudioResult<std::vector<std::uint8_t>> whole_file(std::span<const std::uint8_t> header, const AudioBuffer& audio,
                                                  const SampleCoding& coding, std::uint64_t total,
                                                  std::string_view what, std::uint64_t reported);

// Output handed to a sink goes in blocks of about this many bytes.
inline constexpr std::size_t sink_block_bytes = std::size_t{1} << 20;

// `header`, every frame and `pad` zero bytes to `sink` in blocks of about
// sink_block_bytes; a sink that refuses fails with "cannot write the
// {what} file".
AudioResult<void> emit_file(std::span<const std::uint8_t> header, const AudioBuffer& audio, const SampleCoding& coding,
                            std::uint64_t pad, const ByteSink& sink, std::string_view what);

// Without dither, what Quantizer::quantize gives for `bits` of 8, 16, 24
// or 32, computed in single precision: scaling by a power of two is exact,
// and so are the truncation and the fraction, so the rounding is the same.
void quantize_plain(const float* in, std::int32_t* out, std::size_t n, std::uint32_t bits);

// A file's header and how its samples are coded, for the writers that
// build the file whole, hand it to a sink or take the audio in blocks.
struct WavPlan {
    std::vector<std::uint8_t> header;
    SampleCoding coding;
    std::uint64_t data_size = 0;
    std::uint64_t pad = 0;
};
AudioResult<WavPlan> plan_wav(std::size_t channels, std::uint32_t sample_rate, std::uint64_t frames,
                              const WavEncodeOptions& options);

struct AiffPlan {
    std::vector<std::uint8_t> header;
    SampleCoding coding;
    std::uint64_t total = 0;
    std::uint64_t pad = 0;
};
AudioResult<AiffPlan> plan_aiff(std::size_t channels, std::uint32_t sample_rate, std::uint64_t frames,
                                EncodeBitDepth bit_depth, bool dither);

}  // namespace wavelark::audio_io::detail
