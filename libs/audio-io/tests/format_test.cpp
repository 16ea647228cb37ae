/*
 * Checks how audio formats are named and recognised, along with AudioBuffer's frame count and the
 * text of AudioError. Recognition is tested in three layers: format_from_extension on the
 * extension alone, sniff_format on the leading bytes alone, and detect_format, which tries the
 * bytes first and falls back to the extension. Small builders make just enough of an ID3 tag or
 * MP4 file for the sniffer, not playable audio.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wavelark/audio_io/audio_buffer.hpp>

namespace wavelark::audio_io {
namespace {

// Text built with an explicit length keeps its zero bytes; a bare literal ends at the first one.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(AudioBuffer, frames_are_the_shortest_channel) {
    // No channels at all counts as 0 frames.
    EXPECT_EQ(AudioBuffer{}.frames(), 0u);
    AudioBuffer b{{std::vector<float>(10), std::vector<float>(7)}, 48000};
    EXPECT_EQ(b.frames(), 7u);
}

TEST(AudioError, display_text_has_the_kind_prefix) {
    EXPECT_EQ(AudioError::malformed("WAV has no data chunk").message(), "malformed audio: WAV has no data chunk");
    EXPECT_EQ(AudioError::unsupported("x").message(), "unsupported audio: x");
    EXPECT_EQ(AudioError::too_large("x").message(), "audio too large: x");
    EXPECT_EQ(AudioError::encode("x").message(), "audio encode failed: x");
}

TEST(FileFormat, names_round_trip) {
    // Runs over the raw enum values, so a format added past 8 is covered only once this bound is
    // raised.
    for (int i = 0; i <= 8; ++i) {
        const auto f = static_cast<FileFormat>(i);
        EXPECT_EQ(file_format_from_name(file_format_name(f)), f);
    }
    EXPECT_EQ(file_format_name(FileFormat::Mp3), "Mp3");
}

// Case and leading dots do not matter. "aifc" and "mp3" give nothing here, while detect_format
// accepts both.
TEST(FormatFromExtension, knows_only_encodable_formats) {
    EXPECT_EQ(format_from_extension("WAVE"), FileFormat::Wav);
    EXPECT_EQ(format_from_extension(".aif"), FileFormat::Aiff);
    EXPECT_EQ(format_from_extension("..flac"), FileFormat::Flac);
    EXPECT_EQ(format_from_extension("bwf"), FileFormat::Wav);
    EXPECT_EQ(format_from_extension("aifc"), std::nullopt);
    EXPECT_EQ(format_from_extension("mp3"), std::nullopt);
    EXPECT_EQ(format_from_extension(""), std::nullopt);
    EXPECT_EQ(format_from_extension("..."), std::nullopt);
}

// Builds an ID3v2 tag followed by `after`. The body is 5 zero bytes whatever the header claims, so
// size_override can declare a tag that runs past the end of the data; 0 means the true size.
std::vector<std::uint8_t> id3(std::string_view after, std::uint32_t size_override = 0) {
    std::vector<std::uint8_t> b = bytes_of("ID3");
    b.insert(b.end(), {4, 0, 0});
    const std::uint32_t size = size_override ? size_override : 5;
    // ID3v2 sizes use 7 bits per byte, high bit clear: 1000 becomes 0, 0, 7, 104.
    b.insert(b.end(), {static_cast<std::uint8_t>((size >> 21) & 0x7F), static_cast<std::uint8_t>((size >> 14) & 0x7F),
                       static_cast<std::uint8_t>((size >> 7) & 0x7F), static_cast<std::uint8_t>(size & 0x7F)});
    b.insert(b.end(), 5, 0);  // tag body
    b.insert(b.end(), after.begin(), after.end());
    return b;
}

// The ftyp box is 4 + 8 + 20 = 32 bytes, matching its 0x20 size. In the sample description, 12
// bytes (version and flags, entry count, entry size) lie between "stsd" and the coding name.
std::vector<std::uint8_t> mp4_with_coding(std::string_view coding) {
    std::string s = std::string("\0\0\0\x20", 4) + "ftypM4A " + std::string(20, '\0') + "stsd" + std::string(12, '\0');
    s += coding;
    return bytes_of(s);
}

TEST(SniffFormat, table) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::optional<FileFormat> want;
    };
    // An M4A file with no coding name to find counts as Aac, and an ID3 tag with nothing
    // recognisable after it as Mp3. The last three rows differ in their second byte: 0xFB has the
    // layer bits of Layer III, 0xF1 has layer 0 with a 12-bit sync as in ADTS, and 0xE0 has layer
    // 0 with only 11 sync bits, which matches neither.
    const Case cases[] = {
        {bytes_of("RIF"), std::nullopt},
        {bytes_of("RIFF\0\0\0\0WAV"), std::nullopt},
        {bytes_of(std::string("RIFF\0\0\0\0WAVE", 12)), FileFormat::Wav},
        {bytes_of(std::string("RF64\0\0\0\0WAVE", 12)), FileFormat::Wav},
        {bytes_of(std::string("BW64\0\0\0\0WAVE", 12)), FileFormat::Wav},
        {bytes_of(std::string("FORM\0\0\0\0AIFC", 12)), FileFormat::Aiff},
        {bytes_of(std::string("FORM\0\0\0\0" "8SVX", 12)), std::nullopt},
        {{0x1A, 0x45, 0xDF, 0xA3, 0, 0}, FileFormat::Other},
        {bytes_of("OggS"), FileFormat::Ogg},
        {bytes_of("fLaC"), FileFormat::Flac},
        {bytes_of("caff"), FileFormat::Caf},
        {mp4_with_coding("alac"), FileFormat::Alac},
        {mp4_with_coding("mp4a"), FileFormat::Aac},
        {bytes_of(std::string("\0\0\0\x20" "ftypM4A nothing", 19)), FileFormat::Aac},
        {id3("fLaC"), FileFormat::Flac},
        {id3("zzzzzzzz"), FileFormat::Mp3},
        {id3("", 1000), FileFormat::Mp3},
        {id3("ID3\4\0\0\0\0\0\0fLaC"), FileFormat::Mp3},
        {{0xFF, 0xFB, 0x90, 0x00}, FileFormat::Mp3},
        {{0xFF, 0xF1, 0x50, 0x80}, FileFormat::Aac},
        {{0xFF, 0xE0, 0x00, 0x00}, std::nullopt},
    };
    // The rows have no names, so a failure prints the input bytes.
    for (const auto& c : cases) EXPECT_EQ(sniff_format(c.bytes), c.want) << testing::PrintToString(c.bytes);
}

TEST(DetectFormat, content_first_then_extension) {
    const auto flac = bytes_of("fLaC....");
    // The signature wins over a contradicting extension.
    EXPECT_EQ(detect_format(flac, "wav"), FileFormat::Flac);
    const auto junk = bytes_of("nothing to see here");
    EXPECT_EQ(detect_format(junk, "WAV"), FileFormat::Wav);
    EXPECT_EQ(detect_format(junk, "..mp3"), FileFormat::Mp3);
    // With neither a signature nor a known extension the answer is Other, not an empty optional.
    EXPECT_EQ(detect_format(junk, "..."), FileFormat::Other);
    EXPECT_EQ(detect_format(junk, std::nullopt), FileFormat::Other);
    EXPECT_EQ(detect_format(junk, "webm"), FileFormat::Other);
    EXPECT_EQ(detect_format(junk, "aifc"), FileFormat::Aiff);
    EXPECT_EQ(detect_format(junk, "rf64"), FileFormat::Wav);
    EXPECT_EQ(detect_format(junk, "ma"), FileFormat::Other);
}

}  // namespace
}  // namespace wavelark::audio_io
