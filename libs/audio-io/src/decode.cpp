/*
 * Decodes or probes an audio file held in memory. Both entry points go through dispatch, which
 * detects the format, has our own header readers try AIFF and WAV, and then calls one of two
 * handlers: pcm for a layout we convert ourselves, library for the rest. An error from a header
 * reader is final and is not retried with the library.
 */
#include <wavelark/audio_io/decode.hpp>

#include <algorithm>
#include <cstring>

#include <wavelark/audio_io/aiff.hpp>
#include <wavelark/audio_io/general_decoder.hpp>
#include <wavelark/audio_io/pcm.hpp>
#include <wavelark/audio_io/wav.hpp>
#include <wavelark/base/numeric.hpp>

namespace wavelark::audio_io {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool is_aiff_container(Bytes b) {
    return b.size() >= 12 && std::memcmp(b.data(), "FORM", 4) == 0 &&
           (std::memcmp(b.data() + 8, "AIFF", 4) == 0 || std::memcmp(b.data() + 8, "AIFC", 4) == 0);
}

bool is_wav_container(Bytes b) {
    return b.size() >= 12 &&
           (std::memcmp(b.data(), "RIFF", 4) == 0 || std::memcmp(b.data(), "RF64", 4) == 0 ||
            std::memcmp(b.data(), "BW64", 4) == 0 || std::memcmp(b.data(), "RIFX", 4) == 0) &&
           std::memcmp(b.data() + 8, "WAVE", 4) == 0;
}

// Converts straight from the caller's bytes; the data region is clamped to
// what the file holds.
AudioResult<DecodedAudio> convert_pcm(Bytes bytes, const PcmFile& file) {
    const std::uint64_t size = bytes.size();
    const std::uint64_t start = std::min(file.data_offset, size);
    // The saturating sum keeps a huge length from wrapping to a small end. In a file of 1000
    // bytes, offset 44 and length 2000 give bytes 44 to 1000. start is clamped as well, since
    // subspan needs an offset within the span.
    const std::uint64_t end = std::min(base::sat_add(file.data_offset, file.data_length), size);
    const Bytes data = bytes.subspan(start, end > start ? end - start : 0);
    auto channels = pcm_to_channels(data, file.layout, file.info.channels, file.info.frames);
    if (!channels) return base::fail(channels.error());
    DecodedAudio out{file.info, AudioBuffer{std::move(*channels), file.info.sample_rate}};
    // The header's count gives way to the number of frames the buffer really has.
    out.info.frames = out.audio.frames();
    return out;
}

// The reader and path that take a file, shared by decode and probe.
// `pcm` handles a PCM outcome; `library` runs the general decoder path with
// the frame count our reader found for the deferred coding, if any.
template <class T, class OnPcm, class OnLibrary>
AudioResult<T> dispatch(Bytes bytes, std::optional<std::string_view> extension, OnPcm pcm, OnLibrary library) {
    if (bytes.empty()) return base::fail(AudioError::malformed("the file is empty"));
    const FileFormat format = detect_format(bytes, extension);
    // The format may come from the extension alone, or from content behind an ID3 tag. The
    // container check makes sure the header is at byte 0, where parse_aiff expects it; other files
    // go to the library.
    if (format == FileFormat::Aiff && is_aiff_container(bytes)) {
        const ParseOutcome outcome = parse_aiff(bytes);
        if (const AudioError* error = outcome.error()) return base::fail(*error);
        if (const PcmFile* file = outcome.pcm()) return pcm(*file);
        return library(FileFormat::Aiff, std::nullopt);
    }
    if (format == FileFormat::Wav && is_wav_container(bytes)) {
        const ParseOutcome outcome = parse_wav(bytes);
        if (const AudioError* error = outcome.error()) return base::fail(*error);
        if (const PcmFile* file = outcome.pcm()) return pcm(*file);
        // The library describes the stream; the bext and fact chunks are ours to read.
        const ParseOutcome::Defer& defer = *outcome.defer();
        auto result = library(FileFormat::Wav, defer.frames);
        if (result) {
            // decode's result holds an AudioInfo while probe's result is one. The choice is made
            // at compile time because each return fits just one of the two types.
            AudioInfo& info = [&]() -> AudioInfo& {
                if constexpr (std::is_same_v<T, DecodedAudio>) return result->info;
                else return *result;
            }();
            info.broadcast = defer.broadcast;
            // Set only when the header promised more frames than the library reports.
            if (defer.header_frames > info.frames) info.header_frames = defer.header_frames;
        }
        return result;
    }
    return library(format, std::nullopt);
}

}  // namespace

AudioResult<DecodedAudio> decode_audio(Bytes bytes, std::optional<std::string_view> extension) {
    return dispatch<DecodedAudio>(
        bytes, extension, [&](const PcmFile& file) { return convert_pcm(bytes, file); },
        [&](FileFormat format, std::optional<std::uint64_t> frames) { return decode_with_library(bytes, format, frames); });
}

// For PCM this returns the parsed info without converting a sample.
AudioResult<AudioInfo> probe_audio(Bytes bytes, std::optional<std::string_view> extension) {
    return dispatch<AudioInfo>(
        bytes, extension, [](const PcmFile& file) -> AudioResult<AudioInfo> { return file.info; },
        [&](FileFormat format, std::optional<std::uint64_t> frames) { return probe_with_library(bytes, format, frames); });
}

}  // namespace wavelark::audio_io
