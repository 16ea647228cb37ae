// Fuzzes the Audition session reader, the XMP readers, the effect map and
// the conversion.
// The first byte picks the entry: parse_sesx (then every component is
// mapped and the session converted), parse_xml_tree, parse_xmp,
// file_xmp_markers, or one component whose parameters and preset chunk come
// from the input; the rest is the input.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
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

// What every mapping promises: finite values and no repeated note.
void check_component(const sesx::SesxComponent& c) {
    for (const bool on_track : {true, false}) {
        const auto m = sesx::map_effect(c, 48000, on_track);
        if (!m) continue;
        for (const auto& insert : m->inserts)
            for (const auto& p : insert.params)
                if (!std::isfinite(p.value)) __builtin_trap();
        for (std::size_t i = 0; i < m->notes.size(); ++i)
            if (std::find(m->notes.begin() + static_cast<std::ptrdiff_t>(i) + 1, m->notes.end(), m->notes[i]) !=
                m->notes.end())
                __builtin_trap();
    }
    (void)sesx::level_confirmed(c);
    (void)sesx::is_master_tail_effect(c);
    (void)sesx::map_one_channel_amplify(c);
    (void)sesx::map_hard_limiter(c, false);
    (void)sesx::unmapped_effect_note(c.component_id, c.name.value_or(""));
}

// A track's rack (std::optional) or a clip's (sesx::Apart).
template <class Rack>
void check_rack(const Rack& rack) {
    if (!rack) return;
    for (const auto& slot : rack->slots) check_component(slot.component);
}

// Every parsed document converts, and the session it gives is written and
// read back unchanged.
void check_conversion(const sesx::SesxSession& description) {
    const sesx::SesxImport result = sesx::convert_session(description, "fuzz.sesx");
    if (result.report.media_files != result.media.size()) __builtin_trap();
    const auto text = result.session.to_json_pretty();
    if (!text) __builtin_trap();
    const auto back = wavelark::model::Session::from_json(*text);
    if (!back || !(*back == result.session)) __builtin_trap();
}

// The 24 mapped ids; the input picks one and supplies the rest.
constexpr const char* mapped_ids[] = {
    "e0b23f05-f1a7-4ef7-9b50-7ec3e3002058", "57c2006b-d675-40bc-a1aa-f7764ef79959",
    "f14fee7d-fe5f-4202-b790-f53209e56411", "7ea99d31-ca8f-454f-acd7-81a258efb336",
    "1eee85a7-3087-439e-906d-dc6204330e25", "f76dad9c-77da-477a-9939-eefefc5c23bd",
    "8edcd326-33de-4a4d-985b-f1bf48ed1427", "3792d46f-5036-4be6-ab5a-177622246a5d",
    "c6ba8ed5-e0d5-4ed9-a209-08adec9b18a9", "c6762838-e451-4d22-9c90-b0eaa734605a",
    "164b4e8a-7105-406b-b23b-1ef2cc4d8957", "f205d7b7-5e0b-421b-bc6d-5f27096ba192",
    "5e85f068-b39d-4c63-9912-2030f6f0041e", "9b66ab13-4d1b-469a-88c6-b807fcf1df16",
    "ee38cdc5-5914-4a75-b7dd-73a265e55c31", "ffbe710f-cd69-4139-ad26-65603616d9d4",
    "f527fd12-24bf-411f-a46e-5b997cec32d4", "3981e750-c8ae-40a2-889f-41a01c7efa03",
    "db912dc1-cfd7-4c26-8bbc-ffe2a16ded2d", "99c2e75f-0bdb-48d8-8b51-2bac2e26b2cf",
    "3:5653545a 6e414441 6e616c6f 67204465", "3:5653545a 6e575344 6973746f 7274696f",
    "3:5653545a 6e435243 6f6e766f 6c757469", "3:5653545a 6e534353 696e676c 652d6261"};

// Layout: id pick, parameter count n, n records of (index byte, 8-byte
// double), then the preset chunk text.
void check_built_component(std::span<const std::uint8_t> in) {
    if (in.size() < 2) return;
    sesx::SesxComponent c;
    c.component_id = mapped_ids[in[0] % std::size(mapped_ids)];
    std::size_t at = 2;
    for (std::size_t i = 0; i < in[1] && in.size() - at >= 9; ++i, at += 9) {
        sesx::SesxParameter p;
        p.index = in[at];
        double v = 0;
        std::memcpy(&v, in.data() + at + 1, sizeof v);
        if (std::isfinite(v)) p.value = v;
        c.parameters.push_back(p);
    }
    c.preset_chunk_data = std::string(reinterpret_cast<const char*>(in.data() + at), in.size() - at);
    check_component(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (data[0] % 5) {
        case 0: {
            auto session = sesx::parse_sesx(bytes);
            if (!session && session.error().message().empty()) __builtin_trap();
            if (session) {
                for (const auto& track : session->tracks) {
                    for (const auto& c : track.components) check_component(c);
                    check_rack(track.effects_rack);
                    for (const auto& clip : track.clips) {
                        for (const auto& c : clip.components) check_component(c);
                        check_rack(clip.effects_rack);
                    }
                }
                check_conversion(*session);
            }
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
        case 4: check_built_component(bytes); break;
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
