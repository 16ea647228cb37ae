#pragma once
// The video library reports failures as values with fixed display texts.
// Lower errors (demuxing, ProRes, H.264) become text when they cross into a
// MovieError at the movie front; nothing here logs or retries.

#include <cstdint>
#include <string>

#include <wavelark/video/bitstream.hpp>

namespace wavelark::video {

// A platform I/O failure: its kind and the platform's own message.
struct IoError {
    enum class Kind { UnexpectedEof, Other };
    Kind kind = Kind::Other;
    std::string message;
    friend bool operator==(const IoError&, const IoError&) = default;
};

struct DemuxError {
    enum class Kind {
        Io,
        Truncated,
        InvalidData,
        Unsupported,
        SizeLimit,
        NoMoov,
        TrackIndexOutOfRange,
        SampleIndexOutOfRange,
        Muxer,
    };
    Kind kind = Kind::InvalidData;
    std::string text;          // I/O message, the name read, or the owned text
    std::uint64_t index = 0;   // for the two out-of-range kinds

    static DemuxError io(IoError e) { return {Kind::Io, std::move(e.message), 0}; }
    static DemuxError truncated(const char* what) { return {Kind::Truncated, what, 0}; }
    static DemuxError invalid(std::string t) { return {Kind::InvalidData, std::move(t), 0}; }
    static DemuxError unsupported(std::string t) { return {Kind::Unsupported, std::move(t), 0}; }
    static DemuxError size_limit(const char* what) { return {Kind::SizeLimit, what, 0}; }
    static DemuxError no_moov() { return {Kind::NoMoov, {}, 0}; }
    static DemuxError track_index(std::uint64_t i) { return {Kind::TrackIndexOutOfRange, {}, i}; }
    static DemuxError sample_index(std::uint64_t i) { return {Kind::SampleIndexOutOfRange, {}, i}; }
    static DemuxError muxer(std::string t) { return {Kind::Muxer, std::move(t), 0}; }

    std::string message() const;
    friend bool operator==(const DemuxError&, const DemuxError&) = default;
};

struct ProResError {
    enum class Kind { Truncated, Invalid, Unsupported, CorruptSlice, EncoderInput };
    Kind kind = Kind::Truncated;
    std::string text;
    std::uint64_t picture = 0;
    std::uint64_t slice = 0;

    std::string message() const;
    friend bool operator==(const ProResError&, const ProResError&) = default;
};

struct H264Error {
    // BeforeStart: the stream is sound, but the picture needs one that a
    // decoder started where this one was never saw. Recovering: decoding
    // started at a recovery point, and the picture comes before the one
    // from which the pictures are whole.
    enum class Kind { Bitstream, Invalid, Unsupported, MissingParameterSet, BeforeStart, Recovering };
    Kind kind = Kind::Invalid;
    BitError bit = BitError::UnexpectedEnd;  // for Bitstream
    std::string text;                        // for the others

    std::string message() const;
    friend bool operator==(const H264Error&, const H264Error&) = default;
};

struct MovieError {
    // NotWholeYet: the picture comes before the first one a decoder can
    // make whole (a movie that starts at a recovery point).
    enum class Kind { Unreadable, NoVideoTrack, Unsupported, Decode, NoPictureAtTime, NotWholeYet };
    Kind kind = Kind::Unreadable;
    std::string text;

    std::string message() const;
    friend bool operator==(const MovieError&, const MovieError&) = default;
};

}  // namespace wavelark::video
