/*
 * Maps effect identifiers to replacement plugin names and pulls curves, numbers and file names out
 * of effect data. Identification goes from exact to loose: the id table is tried first, then a
 * readable name is chosen and searched for keywords, and a name without a keyword ends as
 * unsupported. The resulting plugin key can then be turned into a Thai label. The remaining
 * functions are independent helpers over points and raw bytes. Nothing here keeps mutable state,
 * so calls need no particular order.
 */
#include "wavelark/qel_sesx/effects.hpp"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "wavelark/base/text.hpp"
#include "wavelark/qel_sesx/support.hpp"

namespace wavelark::qel_sesx {

namespace {

// One exactly known effect. Rows of kind Loudness or Unsupported leave plugin empty, so callers
// must look at kind before using the plugin key.
struct KnownEffectRow {
    std::string_view id;
    std::string_view name;
    EffectKind kind;
    std::string_view plugin;
};

constexpr EffectKind M = EffectKind::Mapped;
constexpr EffectKind L = EffectKind::Loudness;
constexpr EffectKind U = EffectKind::Unsupported;

// Scanned from the top by identify_effect. Several ids may share a name or plugin, but each id
// should appear once, since a later duplicate would never be reached.
constexpr KnownEffectRow known_effect_rows[] = {
    {"8edcd326-33de-4a4d-985b-f1bf48ed1427", "Parametric Equalizer", M, "eq_7band"},
    {"3792d46f-5036-4be6-ab5a-177622246a5d", "Graphic Equalizer (10 Bands)", M, "eq_7band"},
    {"c6ba8ed5-e0d5-4ed9-a209-08adec9b18a9", "Graphic Equalizer (30 Bands)", M, "eq_7band"},
    {"4f327230-f04c-4c34-9ea5-a998b4459221", "FFT Filter", M, "eq_7band"},
    {"ee38cdc5-5914-4a75-b7dd-73a265e55c31", "Notch Filter", M, "eq_7band"},
    {"f76dad9c-77da-477a-9939-eefefc5c23bd", "Dynamics Processing", M, "compressor"},
    {"1eee85a7-3087-439e-906d-dc6204330e25", "Dynamics", M, "compressor"},
    {"2da3e2bc-5005-481c-bbeb-7689d3169edf", "Single-band Compressor", M, "compressor"},
    {"f527fd12-24bf-411f-a46e-5b997cec32d4", "Tube-modeled Compressor", M, "compressor"},
    {"3981e750-c8ae-40a2-889f-41a01c7efa03", "Multiband Compressor", M, "compressor"},
    {"3:5653545a 6e4d434d 756c7469 62616e64", "Multiband Compressor", M, "compressor"},
    {"3:5653545a 6e534353 696e676c 652d6261", "Single-band Compressor", M, "compressor"},
    {"e0b23f05-f1a7-4ef7-9b50-7ec3e3002058", "Hard Limiter", M, "maximizer"},
    {"57c2006b-d675-40bc-a1aa-f7764ef79959", "Hard Limiter", M, "maximizer"},
    {"c6762838-e451-4d22-9c90-b0eaa734605a", "DeNoise", M, "qel_noise_reduction"},
    {"3:5653545a 6e414444 6548756d 6d657200", "DeHummer", M, "qel_dehum"},
    {"ffbe710f-cd69-4139-ad26-65603616d9d4", "DeEsser", M, "de_esser"},
    {"7ea99d31-ca8f-454f-acd7-81a258efb336", "Studio Reverb", M, "room_reverb"},
    {"db912dc1-cfd7-4c26-8bbc-ffe2a16ded2d", "Reverb", M, "room_reverb"},
    {"7dc63abb-812a-410a-aaf0-53bcbe298c84", "Full Reverb", M, "plate_reverb"},
    {"99c2e75f-0bdb-48d8-8b51-2bac2e26b2cf", "Convolution Reverb", M, "room_reverb"},
    {"3:5653545a 6e435243 6f6e766f 6c757469", "Convolution Reverb", M, "room_reverb"},
    {"3:5653545a 6e435253 7572726f 756e6420", "Surround Reverb", M, "room_reverb"},
    {"5e85f068-b39d-4c63-9912-2030f6f0041e", "Delay", M, "qel_echo"},
    {"f205d7b7-5e0b-421b-bc6d-5f27096ba192", "Echo", M, "qel_echo"},
    {"3:5653545a 6e414441 6e616c6f 67204465", "Analog Delay", M, "qel_echo"},
    {"f14fee7d-fe5f-4202-b790-f53209e56411", "Amplify", M, "gain"},
    {"31d33f85-3288-489e-8390-d03c60d9ce6c", "Chorus", M, "chorus"},
    {"d30b6731-3e00-4a11-9650-e816f58a9d12", "Flanger", M, "flanger"},
    {"3:5653545a 6e506850 68617365 72000000", "Phaser", M, "phaser"},
    {"164b4e8a-7105-406b-b23b-1ef2cc4d8957", "Pitch Shifter", M, "pitch_shifter"},
    {"9b66ab13-4d1b-469a-88c6-b807fcf1df16", "Distortion", M, "qel_distortion"},
    {"3:5653545a 6e575344 6973746f 7274696f", "Distortion", M, "qel_distortion"},
    {"3034b5c2-23a7-43b6-a1ef-9c4047f4368d", "Speech Volume Leveler", L, ""},
    {"c5ca9e29-df07-42a6-8800-ba80324e5cbc", "Channel Mixer", U, ""},
    {"fe767733-0969-46cf-bf45-fbf3d58ec46a", "Stereo Expander", U, ""},
    {"094e8ed0-1fcc-4bec-ac4a-b358c4ce1f27", "Mastering", U, ""},
    {"3:5653545a 6e534d4d 61737465 72696e67", "Mastering", U, ""},
    {"82882adc-18cb-475b-b237-597576a5e707", "Vocal Enhancer", U, ""},
    {"0a1016a3-74e6-4c93-8b6c-e058a1419bf1", "Center Channel Extractor", U, ""},
    {"c23a8acb-affc-4ff4-9ca6-2b560b340a56", "Guitar Suite", U, ""},
    {"3:5653545a 6e475347 75697461 72205375", "Guitar Suite", U, ""},
    {"aeb0b5ea-5024-4f02-8097-81f8fd7aba92", "DeReverb", U, ""},
    {"d7ca44f4-7ac1-4243-a79e-59e283b71cca", "Phaser", M, "phaser"},
};

// Fallback rule for ids missing from the table above. Keywords must be lower case because they are
// searched for in a lowered name. The plugin may differ from the one for a known id: the listed
// Echo id gives qel_echo, while the keyword echo gives mod_delay.
struct KeywordRow {
    std::string_view keyword;
    EffectKind kind;
    std::string_view plugin;
};

// First match wins, so the longer phrases come before their parts.
constexpr KeywordRow keyword_rows[] = {
    {"parametric equalizer", M, "eq_7band"}, {"graphic equalizer", M, "eq_7band"},
    {"compressor", M, "compressor"},         {"dynamics", M, "compressor"},
    {"hard limiter", M, "maximizer"},        {"limiter", M, "maximizer"},
    {"noise reduction", M, "qel_noise_reduction"}, {"denoise", M, "qel_noise_reduction"},
    {"dehummer", M, "qel_dehum"},            {"dehum", M, "qel_dehum"},
    {"reverb", M, "room_reverb"},            {"multitap", M, "qel_echo"},
    {"delay", M, "mod_delay"},               {"echo", M, "mod_delay"},
    {"amplify", M, "gain"},                  {"normalize", M, "gain"},
    {"loudness", L, ""},                     {"leveler", L, ""},
    {"deesser", M, "de_esser"},              {"chorus", M, "chorus"},
    {"flanger", M, "flanger"},               {"phaser", M, "phaser"},
    {"pitch shifter", M, "pitch_shifter"},   {"distortion", M, "saturator"},
};

// Display label for a plugin key. A plugin newly added to the effect tables needs a row here too,
// or it gets the generic label.
struct ThaiName {
    std::string_view plugin;
    std::string_view thai;
};

constexpr ThaiName thai_names[] = {
    {"gain", "เกน"},
    {"chorus", "คอรัส"},
    {"phaser", "เฟสเซอร์"},
    {"flanger", "แฟลนเจอร์"},
    {"eq_7band", "EQ 7 แบนด์"},
    {"eq_1band", "EQ 1 แบนด์"},
    {"de_esser", "ดีเอสเซอร์"},
    {"qel_echo", "เอคโค/ดีเลย์"},
    {"maximizer", "แม็กซิไมเซอร์ (ลิมิตเตอร์)"},
    {"qel_dehum", "ลดเสียงฮัม"},
    {"mod_delay", "ดีเลย์"},
    {"saturator", "แซทเทอเรเตอร์"},
    {"compressor", "คอมเพรสเซอร์/ลิมิตเตอร์"},
    {"room_reverb", "รีเวิร์บห้อง"},
    {"qel_balance", "บาลานซ์สเตอริโอ"},
    {"plate_reverb", "รีเวิร์บเพลท"},
    {"pitch_shifter", "เปลี่ยนระดับเสียง"},
    {"qel_distortion", "ดิสทอร์ชัน"},
    {"qel_noise_reduction", "ลดเสียงรบกวน"},
};

// Returns 0 to 15, or -1 for any other character; vst3_class_name relies on the negative value to
// skip separators.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Reads the 16 bytes written in hex after the "3:" prefix as ASCII text. The digits 4 and 1, for
// example, give 4 * 16 + 1 = 65, the letter A. A missing prefix, a digit count other than 32 or an
// unprintable byte gives nullopt.
std::optional<std::string> vst3_class_name(std::string_view id) {
    if (!id.starts_with("3:")) return std::nullopt;
    std::string digits;
    for (char c : id.substr(2)) {
        if (hex_value(c) < 0) continue;
        // A 33rd digit is rejected here, before it is stored, so digits never grows past 32.
        if (digits.size() == 32) return std::nullopt;
        digits.push_back(c);
    }
    if (digits.size() != 32) return std::nullopt;
    std::string name;
    for (std::size_t i = 0; i < 16; ++i) {
        const int byte = hex_value(digits[2 * i]) * 16 + hex_value(digits[2 * i + 1]);
        // A zero byte ends a name shorter than 16 characters; whatever follows it is not checked.
        // If the first byte is zero, the result is an empty string, not nullopt.
        if (byte == 0) break;
        if (byte < 32 || byte > 126) return std::nullopt;
        name.push_back(static_cast<char>(byte));
    }
    return name;
}

// A table hit returns the table's own name and ignores display_name. The views are copied into
// strings, so the result does not depend on the arguments staying alive.
EffectMatch identify_effect(std::string_view component_id, const std::optional<std::string>& display_name) {
    const std::string_view trimmed = base::trim_unicode(component_id);
    for (const KnownEffectRow& row : known_effect_rows)
        if (base::eq_ignore_ascii_case(trimmed, row.id))
            return {row.kind, std::string(row.plugin), std::string(row.name)};
    // Name priority is display name, then the text held in a VST3 id, then the raw id, so an
    // unsupported effect can still be reported by name.
    std::string name;
    if (display_name)
        name = *display_name;
    else if (auto vst = vst3_class_name(component_id))
        name = std::move(*vst);
    else
        name = std::string(component_id);
    // Only the search uses the lowered copy; the returned name keeps its original case.
    const std::string lower = base::ascii_lower(name);
    for (const KeywordRow& row : keyword_rows)
        if (lower.find(row.keyword) != std::string::npos) return {row.kind, std::string(row.plugin), name};
    return {EffectKind::Unsupported, {}, name};
}

// The match is exact and case-sensitive. An unknown or empty key gets the generic word for
// "plugin". The returned view refers to a string literal and stays valid.
std::string_view thai_plugin_name(std::string_view plugin) {
    for (const ThaiName& n : thai_names)
        if (n.plugin == plugin) return n.thai;
    return "ปลั๊กอิน";
}

// Gives one segment per neighbouring pair, holding the start point and the slope, so n points
// yield n - 1 segments and fewer than two yield none. Points (0, 0) and (2, 1) give slope 0.5.
// Points should be in ascending x.
std::vector<LinearSegment> linear_segments(std::span<const GraphPoint> points) {
    std::vector<LinearSegment> out;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty span.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const GraphPoint a = points[i], b = points[i + 1];
        // The floor on the divisor avoids division by zero: two points at the same x become a very
        // steep finite slope.
        out.push_back({a.x, a.y, (b.y - a.y) / std::max(b.x - a.x, 0.000001)});
    }
    return out;
}

// Finds the interior point whose removal would change the curve least, measured as its vertical
// distance from the straight line between its neighbours. For (0, 0), (1, 3), (4, 4) the line is
// at 1 when x is 1, so the middle point scores 2. The best so far is passed in and returned,
// unchanged if nothing beats it, which lets a scan be continued over several ranges.
std::pair<std::size_t, double> least_significant_point(std::span<const GraphPoint> points, std::size_t first,
                                                       std::size_t end, std::size_t best_index, double best_distance) {
    const std::size_t last = points.size() < 1 ? 0 : points.size() - 1;
    // The first and last points are never candidates, whatever range is asked for, because each
    // candidate needs a neighbour on both sides.
    for (std::size_t i = std::max<std::size_t>(first, 1); i < end && i < last; ++i) {
        const GraphPoint p = points[i - 1], q = points[i], s = points[i + 1];
        const double span = s.x - p.x;
        // With neighbours at practically the same x there is no line to interpolate, so the point
        // is compared with the left neighbour's y.
        const double r = std::abs(span) <= 1e-9 ? 0.0 : (q.x - p.x) / span;
        const double distance = std::abs(q.y - (p.y + (s.y - p.y) * r));
        // Strictly less, so on a tie the earlier candidate stays.
        if (distance < best_distance) {
            best_distance = distance;
            best_index = i;
        }
    }
    return {best_index, best_distance};
}

// Pairs keep their order and get one decimal each: (-20, -12.5) becomes "-20.0»-12.5".
std::vector<std::string> point_pair_texts(std::span<const std::pair<double, double>> pairs) {
    std::vector<std::string> out;
    out.reserve(pairs.size());
    for (const auto& [a, b] : pairs) out.push_back(fmt::format("{:.1f}»{:.1f}", a, b));
    return out;
}

// Reads a 32-bit float at each offset and prints it without decimals. Unusable offsets are
// dropped, so the result can be shorter than offsets and its positions need not line up with them.
std::vector<std::string> chunk_number_texts(std::span<const std::uint8_t> chunk, std::span<const std::size_t> offsets) {
    std::vector<std::string> out;
    for (std::size_t off : offsets) {
        // Subtracting after the size check avoids off + 4, which could wrap around for a huge
        // offset.
        if (off > chunk.size() || chunk.size() - off < 4) continue;
        // Assembled low byte first, so the result does not depend on the host's byte order. Bytes
        // 00 00 80 3f give 0x3f800000, which is 1.0 and prints as "1".
        const std::uint32_t bits = static_cast<std::uint32_t>(chunk[off]) | (static_cast<std::uint32_t>(chunk[off + 1]) << 8) |
                                   (static_cast<std::uint32_t>(chunk[off + 2]) << 16) |
                                   (static_cast<std::uint32_t>(chunk[off + 3]) << 24);
        float v = 0;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        out.push_back(fmt::format("{:.0f}", v));
    }
    return out;
}

// Searches the bytes twice, as single-byte text and as two-byte little-endian text, and returns
// the first run that audio_file_name accepts. Every single-byte run is tried before any two-byte
// one.
std::optional<std::string> find_audio_file_name(std::span<const std::uint8_t> chunk) {
    // Newline marks every unprintable byte and so separates the runs; it cannot come from the
    // data, since only values 32 to 126 are copied.
    std::string narrow(chunk.size(), '\n');
    for (std::size_t i = 0; i < chunk.size(); ++i)
        if (chunk[i] >= 32 && chunk[i] <= 126) narrow[i] = static_cast<char>(chunk[i]);
    // Pairs start at even offsets, and an odd last byte is left out. Bytes 61 00 62 00 become "ab"
    // here but separate single letters in the narrow view.
    std::string wide(chunk.size() / 2, '\n');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const std::uint8_t lo = chunk[2 * i], hi = chunk[2 * i + 1];
        if (hi == 0 && lo >= 32 && lo <= 126) wide[i] = static_cast<char>(lo);
    }
    for (const std::string* view : {&narrow, &wide}) {
        std::size_t start = 0;
        // start may equal the size, where substr still gives a valid empty run; the next step then
        // moves past the end and stops the loop.
        while (start <= view->size()) {
            std::size_t stop = view->find('\n', start);
            if (stop == std::string::npos) stop = view->size();
            if (auto name = audio_file_name(std::string_view(*view).substr(start, stop - start))) return name;
            start = stop + 1;
        }
    }
    return std::nullopt;
}

// True only for the one id that the table lists as Amplify, ignoring letter case. The text is not
// trimmed, so surrounding spaces make it false.
bool matches_effect_uuid(std::string_view text) {
    constexpr std::string_view amplify = "f14fee7d-fe5f-4202-b790-f53209e56411";
    return text.size() == amplify.size() && base::eq_ignore_ascii_case(text, amplify);
}

}  // namespace wavelark::qel_sesx
