/*
 * Holds the buffer checks, the names of formats and errors, and the detection of a file's format.
 * detect_format asks sniff_format first, which looks at the leading bytes, and turns to the
 * extension when that finds nothing. Extensions have two tables: a wide one for hints on reading
 * and a narrow one for export. The name tables are indexed by enum value, so their order must
 * follow the enums.
 */
#include <wavelark/audio_io/audio_buffer.hpp>

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "wavelark/base/text.hpp"

namespace wavelark::audio_io {

std::string_view audio_error_prefix(AudioErrorKind kind) {
    switch (kind) {
    case AudioErrorKind::Unsupported: return "unsupported audio: ";
    case AudioErrorKind::Malformed: return "malformed audio: ";
    case AudioErrorKind::TooLarge: return "audio too large: ";
    case AudioErrorKind::Encode: return "audio encode failed: ";
    }
    return "audio error: ";
}

// For example, kind Unsupported with the text "AIFF sample size 40" reads "unsupported audio: AIFF
// sample size 40".
std::string AudioError::message() const {
    std::string out(audio_error_prefix(kind));
    out += text;
    return out;
}

// The shortest channel sets the count, so an index below it is valid in each channel.
std::uint64_t AudioBuffer::frames() const {
    if (channels.empty()) return 0;
    std::uint64_t n = channels.front().size();
    for (const auto& c : channels) n = std::min<std::uint64_t>(n, c.size());
    return n;
}

// Channels of unequal length and buffers with no frames pass. The AIFF writer has a tighter
// channel limit of its own, 32767.
AudioResult<void> AudioBuffer::validate() const {
    if (channels.empty()) return base::fail(AudioError::encode("buffer has no channels"));
    if (channels.size() > 65535) return base::fail(AudioError::encode("too many channels"));
    if (sample_rate == 0) return base::fail(AudioError::encode("sample rate is 0"));
    return {};
}

namespace {

constexpr std::array<std::string_view, 9> format_names = {"Wav", "Aiff", "Flac", "Mp3", "Ogg",
                                                           "Aac", "Alac", "Caf",  "Other"};
constexpr std::array<std::string_view, 7> sample_format_names = {"Int8",    "Int16",   "Int24", "Int32",
                                                                  "Float32", "Float64", "Other"};

// Extensions are stored in lower case without a dot, the form normalise_extension gives; a row
// written otherwise would never match.
struct ExtensionRow {
    std::string_view extension;
    FileFormat format;
};

// Extensions that hint at a format when the content tells nothing.
constexpr ExtensionRow hint_rows[] = {
    {"wav", FileFormat::Wav},   {"bwf", FileFormat::Wav},   {"wave", FileFormat::Wav},
    {"rf64", FileFormat::Wav},  {"aif", FileFormat::Aiff},  {"aiff", FileFormat::Aiff},
    {"aifc", FileFormat::Aiff}, {"flac", FileFormat::Flac}, {"mp3", FileFormat::Mp3},
    {"mp2", FileFormat::Mp3},   {"mp1", FileFormat::Mp3},   {"ogg", FileFormat::Ogg},
    {"oga", FileFormat::Ogg},   {"aac", FileFormat::Aac},   {"m4a", FileFormat::Aac},
    {"mp4", FileFormat::Aac},   {"adts", FileFormat::Aac},  {"caf", FileFormat::Caf},
};

// Extensions of the formats that have an encoder.
constexpr ExtensionRow export_rows[] = {
    {"wav", FileFormat::Wav},  {"wave", FileFormat::Wav},  {"bwf", FileFormat::Wav},
    {"aif", FileFormat::Aiff}, {"aiff", FileFormat::Aiff}, {"flac", FileFormat::Flac},
};

std::string normalise_extension(std::string_view ext) {
    while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    return base::ascii_lower(ext);
}

bool tag_at(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
    const std::size_t n = std::strlen(tag);
    return b.size() >= at + n && std::memcmp(b.data() + at, tag, n) == 0;
}

}  // namespace

std::string_view file_format_name(FileFormat format) {
    const auto i = static_cast<std::size_t>(format);
    return i < format_names.size() ? format_names[i] : "Other";
}

// Matches the exact spelling: "Wav" is found, "wav" is not. The index is cast back to the enum,
// the reverse of file_format_name.
std::optional<FileFormat> file_format_from_name(std::string_view name) {
    for (std::size_t i = 0; i < format_names.size(); ++i)
        if (format_names[i] == name) return static_cast<FileFormat>(i);
    return std::nullopt;
}

std::string_view sample_format_name(SampleFormat format) {
    const auto i = static_cast<std::size_t>(format);
    return i < sample_format_names.size() ? sample_format_names[i] : "Other";
}

std::string frames_as_seconds(std::uint64_t frames, std::uint32_t rate) {
    // The trimming stops at the decimal point, so zeros of the whole part survive: 441000 frames
    // at 44100 go from "10.000" to "10." to "10 s", and 66150 give "1.5 s".
    std::string text = fmt::format("{:.3f}", static_cast<double>(frames) / static_cast<double>(rate));
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text + " s";
}

// Gives the smallest class that holds the bits: 12 is Int16 and 20 is Int24.
SampleFormat int_sample_format(unsigned bits) {
    if (bits == 0 || bits > 32) return SampleFormat::Other;
    if (bits <= 8) return SampleFormat::Int8;
    if (bits <= 16) return SampleFormat::Int16;
    if (bits <= 24) return SampleFormat::Int24;
    return SampleFormat::Int32;
}

std::optional<FileFormat> format_from_extension(std::string_view extension) {
    const std::string ext = normalise_extension(extension);
    if (ext.empty()) return std::nullopt;
    for (const auto& row : export_rows)
        if (row.extension == ext) return row.format;
    return std::nullopt;
}

std::optional<FileFormat> sniff_format(std::span<const std::uint8_t> b, bool inside_id3) {
    const std::size_t n = b.size();
    if (n < 4) return std::nullopt;
    bool skip_to_mp4 = false;
    // RIFX is the big-endian WAV; our reader takes it, so the content says so.
    if ((tag_at(b, 0, "RIFF") || tag_at(b, 0, "RF64") || tag_at(b, 0, "BW64") || tag_at(b, 0, "RIFX")) && n >= 12 &&
        tag_at(b, 8, "WAVE"))
        return FileFormat::Wav;
    if (tag_at(b, 0, "FORM") && n >= 12) {
        if (tag_at(b, 8, "AIFF") || tag_at(b, 8, "AIFC")) return FileFormat::Aiff;
        skip_to_mp4 = true;
    }
    if (!skip_to_mp4) {
        // Other is an answer here, unlike nullopt: it keeps detect_format from trying the
        // extension.
        if (b[0] == 0x1A && b[1] == 0x45 && b[2] == 0xDF && b[3] == 0xA3) return FileFormat::Other;
        if (tag_at(b, 0, "OggS")) return FileFormat::Ogg;
        if (tag_at(b, 0, "fLaC")) return FileFormat::Flac;
        if (tag_at(b, 0, "caff")) return FileFormat::Caf;
    }
    if (n > 7) {
        if (tag_at(b, 4, "ftyp")) {
            static constexpr std::uint8_t stsd[] = {'s', 't', 's', 'd'};
            const auto it = std::search(b.begin(), b.end(), std::begin(stsd), std::end(stsd));
            // From the start of the tag, 4 bytes of tag, 4 of version and flags, 4 of entry count
            // and 4 of entry size put the first entry's type at i + 16. Just the first match is
            // looked at; whatever is not "alac" there counts as Aac.
            if (it != b.end()) {
                const auto i = static_cast<std::size_t>(it - b.begin());
                if (n >= i + 20 && tag_at(b, i + 16, "alac")) return FileFormat::Alac;
            }
            return FileFormat::Aac;
        }
        if (tag_at(b, 0, "ID3") && n >= 10) {
            // A second ID3 tag right behind the first ends the search, so the recursion goes one
            // level deep at most.
            if (inside_id3) return FileFormat::Mp3;
            // The tag length has 7 bits per byte: 00 00 02 01 is 2 * 128 + 1 = 257. The 10-byte
            // header is not counted in it, nor is the footer that flag 0x10 announces, so both are
            // added to find what follows the tag.
            std::uint64_t len = (std::uint64_t{b[6] & 0x7Fu} << 21) | (std::uint64_t{b[7] & 0x7Fu} << 14) |
                                (std::uint64_t{b[8] & 0x7Fu} << 7) | std::uint64_t{b[9] & 0x7Fu};
            len += 10;
            if (b[5] & 0x10) len += 10;
            if (n >= len) {
                if (auto inner = sniff_format(b.subspan(static_cast<std::size_t>(len)), true)) return inner;
            }
            return FileFormat::Mp3;
        }
    }
    // Eleven set bits are the MPEG frame sync, and 0x06 masks the layer. FF FB has a layer and is
    // Mp3; FF F1 has layer 0 and a twelfth sync bit, as in an ADTS header, and is Aac.
    if (b[0] == 0xFF && b[1] >= 0xE0) {
        if ((b[1] & 0x06) != 0) return FileFormat::Mp3;
        if (b[1] >= 0xF0) return FileFormat::Aac;
        return std::nullopt;
    }
    return std::nullopt;
}

// Content wins over the name: a FLAC stream named .wav is Flac.
FileFormat detect_format(std::span<const std::uint8_t> bytes, std::optional<std::string_view> extension) {
    if (auto f = sniff_format(bytes, false)) return *f;
    if (!extension) return FileFormat::Other;
    const std::string ext = normalise_extension(*extension);
    if (ext.size() != 3 && ext.size() != 4) return FileFormat::Other;
    for (const auto& row : hint_rows)
        if (row.extension == ext) return row.format;
    return FileFormat::Other;
}

}  // namespace wavelark::audio_io
