#pragma once
// XMP metadata of a session, of a WAV or RF64 file's "_PMX" chunk or of a
// sidecar file: fourteen descriptive properties and the track markers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/qel_sesx/xml.hpp"

namespace wavelark::qel_sesx {

inline constexpr std::size_t max_xmp_bytes = 8388608;
inline constexpr std::size_t max_xmp_markers = 10000;
inline constexpr std::size_t max_wav_chunks = 10000;

struct XmpMarker {
    std::string name;
    std::string type;
    std::string comment;
    std::int64_t position = 0;
    std::int64_t length = 0;

    friend bool operator==(const XmpMarker&, const XmpMarker&) = default;
};

struct XmpMetadata {
    std::vector<XmpMarker> markers;
    std::vector<std::pair<std::string, std::string>> properties;
    std::uint64_t skipped_markers = 0;

    friend bool operator==(const XmpMetadata&, const XmpMetadata&) = default;
};

// Never fails: anything unreadable gives empty lists.
XmpMetadata parse_xmp(std::string_view text, double sample_rate);
std::optional<std::string> xmp_property(const XmlElement& description, std::string_view name);
std::optional<double> parse_frame_rate(std::string_view text);
// The label of one of the fourteen properties ("Title", "Created with") in
// English or, through the catalogue, in Thai; the name itself for any other.
std::string xmp_property_label(std::string_view name, bool thai);
// The XMP text of a WAV or RF64 file, or none.
std::optional<std::string> wav_xmp(std::span<const std::uint8_t> file);
// The file's own XMP, else the sidecar's; the properties are not returned.
std::vector<XmpMarker> file_xmp_markers(std::span<const std::uint8_t> file,
                                        std::optional<std::span<const std::uint8_t>> sidecar, double sample_rate);

}  // namespace wavelark::qel_sesx
