/*
 * Turns the four error types of the video library into text for people. Each message() switches on
 * its kind and formats just the fields that kind uses, so the other fields may hold anything. The
 * messages nest: H264Error asks the bit-level error for its own text and puts a prefix before it.
 */
#include <wavelark/video/errors.hpp>

#include <fmt/format.h>

namespace wavelark::video {

std::string DemuxError::message() const {
    switch (kind) {
        case Kind::Io: return fmt::format("I/O error: {}", text);
        case Kind::Truncated: return fmt::format("truncated data while reading {}", text);
        case Kind::InvalidData: return fmt::format("invalid data: {}", text);
        case Kind::Unsupported: return fmt::format("unsupported: {}", text);
        case Kind::SizeLimit: return fmt::format("size limit exceeded: {}", text);
        case Kind::NoMoov: return "no moov box found";
        // The same index field serves tracks and samples; kind alone tells which of the two it
        // counts.
        case Kind::TrackIndexOutOfRange: return fmt::format("track index {} out of range", index);
        case Kind::SampleIndexOutOfRange: return fmt::format("sample index {} out of range", index);
        case Kind::Muxer: return fmt::format("muxer: {}", text);
    }
    // Reached when kind holds none of the listed values; the caller then gets an empty string.
    return {};
}

std::string ProResError::message() const {
    switch (kind) {
        case Kind::Truncated: return "truncated ProRes data";
        case Kind::Invalid: return fmt::format("invalid ProRes data: {}", text);
        case Kind::Unsupported: return fmt::format("unsupported ProRes feature: {}", text);
        // The slice comes first, then the picture: slice 3 of picture 1 reads "corrupt slice 3 in
        // picture 1".
        case Kind::CorruptSlice: return fmt::format("corrupt slice {} in picture {}", slice, picture);
        case Kind::EncoderInput: return fmt::format("invalid encoder input: {}", text);
    }
    return {};
}

std::string H264Error::message() const {
    switch (kind) {
        // The qualifier is needed: a plain message would find this member function, which takes no
        // argument, and hide the namespace's one.
        case Kind::Bitstream: return fmt::format("bitstream error: {}", video::message(bit));
        case Kind::Invalid: return fmt::format("invalid bitstream: {}", text);
        case Kind::Unsupported: return fmt::format("unsupported: {}", text);
        case Kind::MissingParameterSet: return fmt::format("missing parameter set: {}", text);
        case Kind::BeforeStart: return "it is predicted from a picture before the point where decoding started";
        case Kind::Recovering:
            return "it is not whole yet: decoding started at a recovery point, and the picture comes before the one "
                   "the point names";
    }
    return {};
}

std::string MovieError::message() const {
    switch (kind) {
        case Kind::Unreadable: return fmt::format("not a readable movie: {}", text);
        case Kind::NoVideoTrack: return "the movie has no video track";
        case Kind::Unsupported: return fmt::format("unsupported: {}", text);
        case Kind::Decode: return fmt::format("could not decode the picture: {}", text);
        case Kind::NoPictureAtTime: return "no picture at that time";
        case Kind::NotWholeYet: return fmt::format("the picture is not whole yet: {}", text);
    }
    return {};
}

}  // namespace wavelark::video
