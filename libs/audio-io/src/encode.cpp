/*
 * Encodes an audio buffer as WAV, AIFF or FLAC, either whole or block by block. The whole-buffer
 * functions pick a writer by format, then return the bytes or pass them to a sink. BlockEncoder
 * takes WAV and AIFF only: open sends the header, write sends samples, and finish checks the total
 * and pads. The header goes out first and declares the length, so the frame count must be known at
 * open and met exactly by finish.
 */
#include <wavelark/audio_io/encode.hpp>

#include <fmt/format.h>

#include <wavelark/audio_io/aiff.hpp>
#include <wavelark/audio_io/flac.hpp>
#include <wavelark/audio_io/wav.hpp>

#include "pcm_write.hpp"

namespace wavelark::audio_io {

namespace {

WavEncodeOptions wav_options(const EncodeSettings& settings) {
    WavEncodeOptions options;
    switch (settings.bit_depth) {
    case EncodeBitDepth::Int16: options.bits = 16; break;
    case EncodeBitDepth::Int24: options.bits = 24; break;
    case EncodeBitDepth::Int32: options.bits = 32; break;
    // Int32 and Float32 both give 32 bits; only float_samples tells them apart.
    case EncodeBitDepth::Float32: options.bits = 32; options.float_samples = true; break;
    }
    options.dither = settings.dither;
    options.broadcast = settings.broadcast;
    return options;
}

AudioError unsupported(const EncodeSettings& settings) {
    return AudioError::unsupported(fmt::format("encoding {} is not supported", file_format_name(settings.format)));
}

}  // namespace

AudioResult<std::vector<std::uint8_t>> encode_audio(const AudioBuffer& audio, const EncodeSettings& settings) {
    switch (settings.format) {
    case FileFormat::Wav: return encode_wav(audio, wav_options(settings));
    case FileFormat::Aiff: return write_aiff(audio, settings.bit_depth, settings.dither);
    case FileFormat::Flac: return flac_write(audio, settings.bit_depth, settings.dither);
    default: break;
    }
    return base::fail(unsupported(settings));
}

AudioResult<void> encode_audio_to(const AudioBuffer& audio, const EncodeSettings& settings, const ByteSink& sink) {
    switch (settings.format) {
    case FileFormat::Wav: return encode_wav_to(audio, wav_options(settings), sink);
    case FileFormat::Aiff: return write_aiff_to(audio, settings.bit_depth, settings.dither, sink);
    // The FLAC writer returns finished bytes, so the whole file is held in memory and the sink
    // gets it in a single call. A failed encode returns before the sink is touched.
    case FileFormat::Flac: {
        auto bytes = flac_write(audio, settings.bit_depth, settings.dither);
        if (!bytes) return base::fail(bytes.error());
        if (!sink(*bytes)) return base::fail(AudioError::encode("cannot write the FLAC file"));
        return {};
    }
    default: break;
    }
    return base::fail(unsupported(settings));
}

// written never exceeds frames, because write refuses a block that would pass it. bytes is scratch
// space kept between blocks.
struct BlockEncoder::State {
    ByteSink sink;
    detail::SampleWriter writer;
    std::size_t channels;
    std::uint64_t frames;
    std::uint64_t written = 0;
    std::uint64_t pad;
    std::string_view name;
    std::vector<std::uint8_t> bytes;
};

BlockEncoder::BlockEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
BlockEncoder::BlockEncoder(BlockEncoder&&) noexcept = default;
BlockEncoder& BlockEncoder::operator=(BlockEncoder&&) noexcept = default;
BlockEncoder::~BlockEncoder() = default;

AudioResult<BlockEncoder> BlockEncoder::open(const EncodeSettings& settings, std::uint16_t channels,
                                             std::uint32_t sample_rate, std::uint64_t frames, ByteSink sink) {
    if (channels == 0) return base::fail(AudioError::encode("buffer has no channels"));
    if (sample_rate == 0) return base::fail(AudioError::encode("sample rate is 0"));
    std::vector<std::uint8_t> header;
    detail::SampleCoding coding;
    std::uint64_t pad = 0;
    std::string_view name;
    if (settings.format == FileFormat::Wav) {
        auto plan = detail::plan_wav(channels, sample_rate, frames, wav_options(settings));
        if (!plan) return base::fail(plan.error());
        header = std::move(plan->header), coding = plan->coding, pad = plan->pad, name = "WAV";
    } else if (settings.format == FileFormat::Aiff) {
        auto plan = detail::plan_aiff(channels, sample_rate, frames, settings.bit_depth, settings.dither);
        if (!plan) return base::fail(plan.error());
        header = std::move(plan->header), coding = plan->coding, pad = plan->pad, name = "AIFF";
    } else {
        return base::fail(unsupported(settings));
    }
    // Aggregate initialisation goes by position, so these values must stay in the order State
    // declares its members. The sink parameter is moved from here, which is why the header goes
    // through state->sink.
    auto state = std::unique_ptr<State>(
        new State{std::move(sink), detail::SampleWriter(channels, coding), channels, frames, 0, pad, name, {}});
    if (!state->sink(header)) return base::fail(AudioError::encode(fmt::format("cannot write the {} file", name)));
    return BlockEncoder(std::move(state));
}

AudioResult<void> BlockEncoder::write(const AudioBuffer& block) {
    State& s = *state_;
    if (block.channels.size() != s.channels)
        return base::fail(AudioError::encode(
            fmt::format("a block of {} channels for a file of {}", block.channels.size(), s.channels)));
    const std::uint64_t n = block.frames();
    // Compares with the frames left instead of adding, so a huge n cannot overflow a sum. With
    // 1000 declared and 900 written, a block of 100 passes and one of 101 is refused before
    // anything reaches the sink.
    if (n > s.frames - s.written)
        return base::fail(AudioError::encode(fmt::format("more than the {} frames the header declares", s.frames)));
    if (n == 0) return {};
    std::span<const std::uint8_t> bytes;
    if (s.writer.direct()) {
        // Filled in place; the room grows to the largest block and stays.
        // Three bytes a sample at most on this path.
        const std::size_t need = static_cast<std::size_t>(n) * s.channels * 3 + detail::write_slack;
        // For 512 stereo frames, need is 512 * 2 * 3 = 3072 bytes plus the slack. The span below
        // takes its length from the writer's return value, or old bytes would follow a smaller
        // block.
        if (s.bytes.size() < need) s.bytes.resize(need);
        bytes = std::span(s.bytes.data(), s.writer.write(s.bytes.data(), block, 0, n));
    } else {
        s.bytes.clear();
        s.writer.append(s.bytes, block, 0, n);
        bytes = s.bytes;
    }
    // Counted before the sink runs, so a block whose sink call fails still counts as written.
    s.written += n;
    if (!s.sink(bytes)) return base::fail(AudioError::encode(fmt::format("cannot write the {} file", s.name)));
    return {};
}

AudioResult<void> BlockEncoder::finish() {
    State& s = *state_;
    // Only a shortfall is left to catch here, as write already refuses any excess.
    if (s.written < s.frames)
        return base::fail(
            AudioError::encode(fmt::format("{} of the {} frames the header declares", s.written, s.frames)));
    if (s.pad) {
        const std::uint8_t zero = 0;
        if (!s.sink(std::span(&zero, 1)))
            return base::fail(AudioError::encode(fmt::format("cannot write the {} file", s.name)));
    }
    return {};
}

}  // namespace wavelark::audio_io
