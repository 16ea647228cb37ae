#pragma once
// The decoding library seen the way the general decoder wants it: a probe
// that names the container, a format reader with tracks and packets, and a
// decoder that turns packets into blocks of planar floats. FFmpeg stays
// behind this header (no FFmpeg header is included here).
//
// The reader works on the caller's bytes through a custom I/O context with
// read and seek callbacks; nothing is copied and nothing else is opened
// (demuxers that would open further files are refused). Only the containers
// and codecs this system reads are allowed, and every count FFmpeg reports is
// range-checked before it becomes a Track field.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace wavelark::audio_io::ffmpeg {

// Kinds of library failure, after the decoding library's own: the normal end
// of input, other input/output failures, corrupt data, unsupported features
// and exceeded resource limits.
enum class ErrorKind : std::uint8_t { EndOfInput, Io, Decode, Unsupported, Limit };

struct Error {
    ErrorKind kind = ErrorKind::Decode;
    std::string description;  // the library's text
};

template <class T>
using Result = std::expected<T, Error>;

enum class Container : std::uint8_t { Wav, Aiff, Flac, Mp3, Adts, Ogg, Mp4, Caf, Matroska };

enum class Codec : std::uint8_t {
    None,  // not an audio track
    PcmInt,
    PcmF32,
    PcmF64,
    Alaw,
    Mulaw,
    AdpcmMs,
    AdpcmIma,
    Flac,
    Mp1,
    Mp2,
    Mp3,
    Aac,
    Alac,
    Vorbis,
    Opus,
    Other,  // an audio codec this system does not decode
};

struct Track {
    int id = 0;
    // The container's own number for the track (an MP4 track ID), when it has one.
    std::optional<std::uint32_t> container_id;
    Codec codec = Codec::None;
    std::string codec_name;   // the library's short name ("gsm_ms"), for messages
    std::string codec_title;  // its long name ("GSM Microsoft variant"), for messages
    std::optional<std::uint32_t> sample_rate;
    // The rate the container's header gave, before any packet was decoded to
    // learn more (an AAC stream with SBR comes out at twice its header's rate).
    std::optional<std::uint32_t> header_sample_rate;
    std::optional<std::uint32_t> channels;  // positions in the channel set
    std::optional<unsigned> bits_per_sample;
    std::optional<std::uint64_t> frames;  // only when the container declares it
    std::optional<std::uint64_t> max_frames_per_packet;
    // Where the track's first frame lies on the track's time line, in frames
    // at its rate, when the container says (an Ogg stream's first granule).
    std::optional<std::int64_t> start_frames;
    // ALAC: the configuration, without its atom header; AAC: the
    // AudioSpecificConfig; Opus: the identification header; FLAC: the
    // STREAMINFO block. Empty otherwise.
    std::vector<std::uint8_t> codec_private;
};

// What the reader's current packet says of its decoded length, besides its
// bytes: the frames the container marks for dropping, as the library's
// decoders drop them (a start skip replaces any skip still pending).
struct PacketFacts {
    std::span<const std::uint8_t> data;
    bool has_trim = false;           // the packet carries the skip and discard marks below
    std::uint32_t skip_start = 0;    // frames to skip from here on
    std::uint32_t discard_end = 0;   // frames to drop from the end of this packet's block
    bool discard = false;            // the whole block is dropped
    bool cut = false;                // the file ended inside the packet
    std::optional<std::uint64_t> position;  // the packet's first byte in the container, when known
};

// How a container the library recognised is called: its short and long
// names ("png_pipe", "piped png sequence").
struct ContainerNames {
    std::string name;
    std::string title;
};

// The library's own end-of-input error, for input that ends inside a
// structure this system walks itself.
Error end_of_input();

// The container the library recognises at the start of `bytes`; when it is
// one this system does not read, its names (the error side), and none at
// all when the library recognises nothing either.
using ProbedContainer = std::expected<Container, std::optional<ContainerNames>>;
Result<ProbedContainer> probe_container(std::span<const std::uint8_t> bytes);

// A decoded block: `frames` frames of `channels` channels.
struct Block {
    std::uint32_t channels = 0;
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;  // 0 when the decoder does not say
};

class Decoder;

class FormatReader {
public:
    // Reads the container's header; `bytes` must outlive the reader.
    static Result<FormatReader> open(std::span<const std::uint8_t> bytes, Container container);

    FormatReader(FormatReader&&) noexcept;
    FormatReader& operator=(FormatReader&&) noexcept;
    ~FormatReader();

    const std::vector<Track>& tracks() const;
    const Track* track(int id) const;

    // Reads packets ahead to learn what the header left out (a sample rate or
    // channel count of raw MP3 and ADTS streams). It runs decoders, so the
    // packet-size guard must come first.
    Result<void> complete_stream_info();

    // The next packet, held until the following call; returns its track id.
    Result<int> next_packet();
    // That packet's bytes and trim marks.
    PacketFacts packet_facts() const;
    // Keeps the end of that packet's block that the container marks for
    // dropping, for a caller that knows better where the audio ends.
    void keep_packet_end();

    // The whole file's duration as its header states it (a Matroska
    // segment's), in microseconds; none when the header leaves it open.
    std::optional<std::int64_t> declared_duration_us() const;

private:
    friend class Decoder;
    struct State;
    explicit FormatReader(std::unique_ptr<State> state);
    void refresh_tracks();
    std::unique_ptr<State> state_;
};

class Decoder {
public:
    // A decoder for one track, made from a copy of its parameters; a
    // non-empty `codec_private` replaces the track's (a repaired STREAMINFO).
    static Result<Decoder> make(const FormatReader& reader, int track_id,
                                std::span<const std::uint8_t> codec_private = {});

    Decoder(Decoder&&) noexcept;
    Decoder& operator=(Decoder&&) noexcept;
    ~Decoder();

    // Hands over the reader's current packet; Decode for corrupt data.
    Result<void> send(const FormatReader& reader);
    // No more packets follow: the decoder gives up what it still holds.
    Result<void> send_end();
    // The next decoded block, or nullopt when the decoder needs another packet
    // (or, after send_end, has nothing left).
    Result<std::optional<Block>> receive();
    // Writes the samples of the block `receive` returned last as planar
    // floats: `out` holds one pointer per channel of the block, each with
    // room for its frames. Returns the frames written.
    Result<std::uint64_t> convert_into(std::span<float* const> out);
    // Whether that block's samples were floating point (and so may be NaN or infinite).
    bool block_is_float() const;
    // Frames the decoder drops from the start of its output on its own (the
    // pre-skip of an Opus stream); 0 for most codecs.
    std::uint32_t delay() const;

private:
    struct State;
    explicit Decoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace wavelark::audio_io::ffmpeg
