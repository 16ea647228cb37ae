#include <wavelark/audio_io/encode.hpp>

#include <fmt/format.h>

#include <wavelark/audio_io/aiff.hpp>
#include <wavelark/audio_io/flac.hpp>
#include <wavelark/audio_io/wav.hpp>

namespace wavelark::audio_io {

namespace {

WavEncodeOptions wav_options(const EncodeSettings& settings) {
    WavEncodeOptions options;
    switch (settings.bit_depth) {
    case EncodeBitDepth::Int16: options.bits = 16; break;
    case EncodeBitDepth::Int24: options.bits = 24; break;
    case EncodeBitDepth::Int32: options.bits = 32; break;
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

}  // namespace wavelark::audio_io
