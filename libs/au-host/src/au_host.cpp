/*
 * Parses "au:" ids into three 32-bit codes and answers every creation request with a null pointer.
 * create_plugin uses the parser only to decide whether to log a warning. The parser calls
 * take_code three times on one shrinking view, so each call starts where the last one stopped.
 */
#include "wavelark/au_host/au_host.hpp"

#include "wavelark/base/log.hpp"

namespace wavelark::au_host {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One code at the front of `text`, which is advanced past it: "#" and eight
// hexadecimal digits, or four printable ASCII characters.
std::optional<std::uint32_t> take_code(std::string_view& text) {
    if (text.size() >= 9 && text[0] == '#') {
        std::uint32_t v = 0;
        bool ok = true;
        for (std::size_t i = 1; i < 9 && ok; ++i) {
            const int d = hex_digit(text[i]);
            ok = d >= 0;
            // For a bad digit the cast of -1 fills v with ones, but ok is then false, so the loop
            // ends and this v is dropped.
            v = v << 4 | static_cast<std::uint32_t>(d);
        }
        if (ok) {
            text.remove_prefix(9);
            return v;
        }
    }
    // A "#" without eight hexadecimal digits after it arrives here with text unchanged and counts
    // as an ordinary character, so "#abc" is a valid code.
    if (text.size() < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) return std::nullopt;
        // The first character ends in the top byte, as in fourcc, so "aufx" gives 0x61756678 on
        // both sides of the type check.
        v = v << 8 | c;
    }
    text.remove_prefix(4);
    return v;
}

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return static_cast<std::uint32_t>(s[0]) << 24 | static_cast<std::uint32_t>(s[1]) << 16 |
           static_cast<std::uint32_t>(s[2]) << 8 | static_cast<std::uint32_t>(s[3]);
}

}  // namespace

std::optional<AudioUnitId> parse_audio_unit_id(std::string_view id) {
    if (!id.starts_with("au:")) return std::nullopt;
    std::string_view rest = id.substr(3);
    std::uint32_t codes[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (!rest.starts_with(':')) return std::nullopt;
            rest.remove_prefix(1);
        }
        const auto code = take_code(rest);
        if (!code) return std::nullopt;
        codes[i] = *code;
    }
    if (!rest.empty()) return std::nullopt;
    if (codes[0] != fourcc("aufx") && codes[0] != fourcc("aumf") && codes[0] != fourcc("aumu")) return std::nullopt;
    return AudioUnitId{codes[0], codes[1], codes[2]};
}

std::unique_ptr<dsp::PluginInstance> create_plugin(std::string_view id) {
    if (parse_audio_unit_id(id)) base::log_warn(log_target, "Audio Units are not supported on this platform");
    return nullptr;
}

}  // namespace wavelark::au_host
