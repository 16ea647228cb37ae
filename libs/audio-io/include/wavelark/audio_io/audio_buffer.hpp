#pragma once
// The vocabulary every reader and writer of this library shares: the
// in-memory buffer, file and sample formats, stream descriptions, the
// PCM layout and what the WAV/AIFF header readers find (ParseOutcome).
// Audio enters the system only as an AudioBuffer of 32-bit floats.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <wavelark/audio_io/error.hpp>

namespace wavelark::audio_io {

// Planar audio: one sample sequence per channel, nominal full scale -1..1.
// Channels may differ in length; nothing is enforced when a buffer is built
// (the encoders check a buffer before they use it).
struct AudioBuffer {
    std::vector<std::vector<float>> channels;
    std::uint32_t sample_rate = 0;

    // The shortest channel's length, 0 without channels.
    std::uint64_t frames() const;

    // The check every encoder runs first: Encode "buffer has no channels",
    // "too many channels" (above 65535) or "sample rate is 0".
    AudioResult<void> validate() const;

    friend bool operator==(const AudioBuffer&, const AudioBuffer&) = default;
};

// In this order; session files store a source's format by its name.
enum class FileFormat : std::uint8_t { Wav, Aiff, Flac, Mp3, Ogg, Aac, Alac, Caf, Other };

// "Wav", "Aiff", ... exactly as the enumerators are written.
std::string_view file_format_name(FileFormat format);
std::optional<FileFormat> file_format_from_name(std::string_view name);

// How a stream's samples were stored.
enum class SampleFormat : std::uint8_t { Int8, Int16, Int24, Int32, Float32, Float64, Other };

std::string_view sample_format_name(SampleFormat format);

// Integer sample format for 1..32 significant bits (Int8 up to 8, Int16 up
// to 16, Int24 up to 24, Int32 above); Other for 0 or more than 32.
SampleFormat int_sample_format(unsigned bits);

// A time in frames at `rate` as the messages write it: seconds with at most
// three decimals, trailing zeros left out ("5.12 s", "30 s"); `rate` above 0.
std::string frames_as_seconds(std::uint64_t frames, std::uint32_t rate);

// The broadcast-wave description (WAV "bext" chunk).
struct BroadcastInfo {
    std::string description;
    std::string originator;
    std::string originator_reference;
    std::string origination_date;
    std::string origination_time;
    std::uint64_t time_reference = 0;  // sample frames

    friend bool operator==(const BroadcastInfo&, const BroadcastInfo&) = default;
};

// A sound track of a file that holds several, left out of the decode, and why.
struct LeftOutTrack {
    std::uint32_t number = 0;  // among the file's sound tracks, from 1
    std::string reason;

    friend bool operator==(const LeftOutTrack&, const LeftOutTrack&) = default;
};

// Why a sound track after the one decoded is left out.
inline constexpr std::string_view another_track_decoded = "only the first sound track that decodes is imported";

// The description of one audio stream.
struct AudioInfo {
    std::optional<BroadcastInfo> broadcast;  // WAV files with a usable bext chunk only
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat sample_format = SampleFormat::Other;
    FileFormat format = FileFormat::Other;
    // A file cut short: the frames its header declares, when that is more
    // than `frames`; 0 otherwise (and when the header leaves the length open).
    std::uint64_t header_frames = 0;
    // The file's other sound tracks, in their order: those before the one
    // decoded could not be, those after it were not tried.
    std::vector<LeftOutTrack> left_out;
    // Silence the file places before its first frame (an MP4 sound track's
    // empty edits, as a movie whose sound starts after its picture has), at
    // `sample_rate`: not in `frames` nor in the decode, which may be hours
    // of it; what places the audio places it that much later.
    std::uint64_t lead_frames = 0;

    friend bool operator==(const AudioInfo&, const AudioInfo&) = default;
};

// A whole decoded file: info.frames == audio.frames() and the sample rates agree.
struct DecodedAudio {
    AudioInfo info;
    AudioBuffer audio;
};

// How uncompressed samples lie in a file. (`float` and `unsigned` are
// keywords, hence the is_ prefix.)
struct PcmLayout {
    bool is_float = false;     // IEEE float, else integer
    bool big_endian = false;
    bool is_unsigned = false;  // integer with an offset of half the range (8-bit WAV)
    unsigned bytes_per_sample = 2;  // 1..4 for integers, 4 or 8 for floats

    friend bool operator==(const PcmLayout&, const PcmLayout&) = default;
};

// What the WAV and AIFF header readers find. info.frames is the frame count
// that the header and the data length allow; the data region lies inside
// the bytes that were parsed.
struct PcmFile {
    AudioInfo info;
    PcmLayout layout;
    std::uint64_t data_offset = 0;
    std::uint64_t data_length = 0;

    friend bool operator==(const PcmFile&, const PcmFile&) = default;
};

// Result of parse_wav / parse_aiff.
struct ParseOutcome {
    // Understood, plain PCM samples.
    struct Pcm {
        PcmFile file;
    };
    // A valid container whose sample coding the general decoder must handle;
    // the broadcast description found so far travels along, with the
    // length the header gives for codings whose blocks it can count (a WAV
    // fact chunk of ADPCM samples): `frames` when the blocks present hold
    // that many (the last block is padded), `header_frames` when only the
    // blocks the header declares would (the file was cut short).
    struct Defer {
        std::optional<BroadcastInfo> broadcast;
        std::optional<std::uint64_t> frames;
        std::uint64_t header_frames = 0;
    };
    struct Failed {
        AudioError error;
    };

    std::variant<Pcm, Defer, Failed> value;

    const PcmFile* pcm() const { return std::get_if<Pcm>(&value) ? &std::get<Pcm>(value).file : nullptr; }
    const Defer* defer() const { return std::get_if<Defer>(&value); }
    const AudioError* error() const {
        return std::get_if<Failed>(&value) ? &std::get<Failed>(value).error : nullptr;
    }
};

// The format to write for an export file name's extension ("wav", ".WAVE",
// "bwf", "aif", "aiff", "flac"); only formats with an encoder are known.
std::optional<FileFormat> format_from_extension(std::string_view extension);

// The format told by the first bytes. `inside_id3` is false for callers.
std::optional<FileFormat> sniff_format(std::span<const std::uint8_t> bytes, bool inside_id3 = false);

// Content first, the extension as a hint when the content tells nothing; never fails.
FileFormat detect_format(std::span<const std::uint8_t> bytes, std::optional<std::string_view> extension);

// Where a streaming writer hands its output, a block at a time and in
// order; false when the bytes could not be taken (the writer then stops).
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// The WAV and AIFF writers that return a whole file (encode_wav,
// write_aiff) take its room from here when it holds a file's bytes of at
// least 2 MiB given back, the smallest that holds the new file and not
// more than twice its size, and write into it in place: memory written
// before costs no page clearing and no zero-fill. A program that writes
// file after file gives back what it has written out. The same limits as
// give_back_channels, in a pool of its own. Thread-safe; not for the
// audio thread.
void give_back_file_bytes(std::vector<std::uint8_t>&& bytes);
void set_file_bytes_pool_limit(std::size_t bytes);
std::size_t file_bytes_pool_bytes();

}  // namespace wavelark::audio_io
