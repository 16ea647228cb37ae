// Fuzzes the Audition session reader and the XMP readers. The first byte
// picks the entry: parse_sesx, parse_xml_tree, parse_xmp or
// file_xmp_markers; the rest is the input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <wavelark/qel_sesx/qel_sesx.hpp>

namespace {

namespace sesx = wavelark::qel_sesx;

// What the tree builder promises of every tree it returns.
std::size_t check_tree(const sesx::XmlElement& e, std::size_t depth) {
    if (depth > sesx::max_open_elements) __builtin_trap();
    if (e.attributes.size() > sesx::max_attributes) __builtin_trap();
    std::size_t count = 1;
    for (const sesx::XmlElement& c : e.children) count += check_tree(c, depth + 1);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (data[0] % 4) {
        case 0: {
            auto session = sesx::parse_sesx(bytes);
            if (!session && session.error().message().empty()) __builtin_trap();
            break;
        }
        case 1: {
            auto tree = sesx::parse_xml_tree(text);
            if (tree && check_tree(*tree, 1) > sesx::max_elements) __builtin_trap();
            if (tree) (void)tree->descendants();
            break;
        }
        case 2: {
            const auto xmp = sesx::parse_xmp(text, 48000);
            if (xmp.markers.size() > sesx::max_xmp_markers) __builtin_trap();
            for (std::size_t i = 1; i < xmp.markers.size(); ++i)
                if (xmp.markers[i - 1].position > xmp.markers[i].position) __builtin_trap();
            break;
        }
        default: {
            // The upper half doubles as a sidecar when the second byte is odd.
            std::optional<std::span<const std::uint8_t>> sidecar;
            if (!bytes.empty() && (bytes[0] & 1)) sidecar = bytes.subspan(bytes.size() / 2);
            (void)sesx::file_xmp_markers(bytes, sidecar, 44100);
            break;
        }
    }
    return 0;
}
