/*
 * Reads XMP metadata and turns it into labelled properties and sample-based markers. For a WAV
 * file, the chunk walk extracts the packet text, a sidecar stands in when the walk yields nothing,
 * and the text is parsed into an XML tree. Property lookup on that tree accepts both attribute and
 * child element forms, and the same lookup serves the property table and the marker fields. Marker
 * times are converted from each track's frame rate to the caller's sample rate, then sorted by
 * position. Bad input gives empty results or skipped entries, not an error.
 */
#include "wavelark/qel_sesx/xmp.hpp"

#include <algorithm>
#include <cmath>

#include "wavelark/base/text.hpp"
#include "wavelark/i18n/language.hpp"

namespace wavelark::qel_sesx {

namespace {

struct PropertyRow {
    std::string_view name;
    std::string_view label;  // English; the Thai comes from the catalogue
};

// Row order is also the order of the properties in the parse result. Names are compared as
// written, prefix included, so a document that binds another prefix to the same namespace will not
// match.
constexpr PropertyRow property_rows[] = {
    {"dc:title", "Title"},
    {"dc:creator", "Creator"},
    {"dc:description", "Description"},
    {"xmpDM:artist", "Artist"},
    {"xmpDM:album", "Album"},
    {"xmpDM:genre", "Genre"},
    {"xmpDM:composer", "Composer"},
    {"xmpDM:engineer", "Engineer"},
    {"xmpDM:logComment", "Log comment"},
    {"xmpDM:copyright", "Copyright"},
    {"dc:rights", "Rights"},
    {"xmp:CreatorTool", "Created with"},
    {"xmp:CreateDate", "Date created"},
    {"xmp:ModifyDate", "Date modified"},
};

const XmlElement* first_child_of(const XmlElement& e, std::string_view a, std::string_view b) {
    for (const XmlElement& c : e.children)
        if (c.name == a || c.name == b) return &c;
    return nullptr;
}

std::optional<double> finite_trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view v = *text;
    return read_number(&v);
}

// Converts a time counted in frames to a sample position: value 50 at 25 frames per second and a
// 48000 Hz rate gives 50 * 48000 / 25 = 96000. Negative times become 0.
std::int64_t samples(double value, double rate, double frame_rate) {
    const double v = std::round(value * rate / frame_rate);
    if (!std::isfinite(v)) return 0;
    // The upper bound lies below 2^53, so the rounded double is still an exact integer and the
    // cast cannot overflow.
    return static_cast<std::int64_t>(std::clamp(v, 0.0, 4.5e15));
}

}  // namespace

// A name without a table row comes back unchanged as its own label.
std::string xmp_property_label(std::string_view name, bool thai) {
    for (const PropertyRow& row : property_rows)
        if (row.name == name) return i18n::text_in(row.label, thai);
    return std::string(name);
}

// Accepts a plain number or a ratio split by 's', each with an optional leading 'f': "f30000s1001"
// gives 30000 / 1001, about 29.97.
std::optional<double> parse_frame_rate(std::string_view text) {
    if (text.starts_with('f')) text.remove_prefix(1);
    std::optional<double> rate;
    const std::size_t s = text.find('s');
    if (s != std::string_view::npos) {
        const auto a = parse_decimal(text.substr(0, s));
        const auto b = parse_decimal(text.substr(s + 1));
        if (a && b) rate = *a / *b;
    } else {
        rate = parse_decimal(text);
    }
    // Also catches a zero denominator, whose quotient is infinite or NaN.
    if (!rate || !std::isfinite(*rate) || !(*rate > 0)) return std::nullopt;
    return rate;
}

// At each level an attribute wins over a child element. An empty attribute or plain element yields
// an empty string, which counts as found, while a list without usable items yields nullopt and
// ends the search.
std::optional<std::string> xmp_property(const XmlElement& description, std::string_view name) {
    const XmlElement* e = &description;
    // Each step goes one nested description down; the tree depth bounds it.
    while (e) {
        if (const std::string_view* attr = e->attribute(name)) return std::string(*attr);
        if (const XmlElement* prop = e->child(name)) {
            const XmlElement* list = nullptr;
            for (const XmlElement& c : prop->children)
                if (c.name == "rdf:Alt" || c.name == "rdf:Seq" || c.name == "rdf:Bag") {
                    list = &c;
                    break;
                }
            if (!list) return std::string(base::trim_unicode(prop->text));
            std::string joined;
            // Items are trimmed and blank ones dropped, so "A", " " and "B" join as "A, B".
            for (const XmlElement& li : list->children) {
                if (li.name != "rdf:li") continue;
                const std::string_view t = base::trim_unicode(li.text);
                if (t.empty()) continue;
                if (!joined.empty()) joined += ", ";
                joined += t;
            }
            if (joined.empty()) return std::nullopt;
            return joined;
        }
        e = e->child("rdf:Description");
    }
    return std::nullopt;
}

XmpMetadata parse_xmp(std::string_view text, double rate) {
    XmpMetadata out;
    if (text.size() > max_xmp_bytes || !std::isfinite(rate) || !(rate > 0)) return out;
    auto tree = parse_xml_tree(text);
    if (!tree) return out;
    const std::vector<const XmlElement*> all = tree->descendants();
    std::vector<const XmlElement*> descriptions;
    for (const XmlElement* e : all)
        if (e->name == "rdf:Description") descriptions.push_back(e);
    for (const PropertyRow& row : property_rows) {
        for (const XmlElement* d : descriptions) {
            if (auto v = xmp_property(*d, row.name)) {
                if (!v->empty()) out.properties.emplace_back(std::string(row.name), std::move(*v));
                // The first description that has the property settles it, even when its value is
                // empty; later ones are not consulted.
                break;
            }
        }
    }
    auto field = [](const XmlElement& e, std::string_view name) { return xmp_property(e, name); };
    // Set once the marker limit is reached, so that the two outer loops stop as well as the
    // innermost one.
    bool full = false;
    for (const XmlElement* tracks : all) {
        if (full) break;
        if (tracks->name != "xmpDM:Tracks") continue;
        const XmlElement* bag = first_child_of(*tracks, "rdf:Bag", "rdf:Seq");
        if (!bag) continue;
        for (const XmlElement& li : bag->children) {
            if (full) break;
            if (li.name != "rdf:li") continue;
            const XmlElement* track = li.child("rdf:Description");
            // Track fields may sit in a nested description or directly on the list item; markers
            // below allow the same two forms.
            if (!track) track = &li;
            // Without a usable track frame rate, the sample rate itself is used, so the two cancel
            // out and times are taken as sample counts.
            double frame_rate = rate;
            if (auto fr = field(*track, "xmpDM:frameRate"))
                if (auto parsed = parse_frame_rate(*fr)) frame_rate = *parsed;
            const std::string track_type = field(*track, "xmpDM:trackType").value_or("");
            const XmlElement* markers = track->child("xmpDM:markers");
            if (!markers) continue;
            const XmlElement* seq = first_child_of(*markers, "rdf:Seq", "rdf:Bag");
            if (!seq) continue;
            for (const XmlElement& m : seq->children) {
                if (m.name != "rdf:li") continue;
                if (out.markers.size() >= max_xmp_markers) {
                    full = true;
                    break;
                }
                const XmlElement& md = m.child("rdf:Description") ? *m.child("rdf:Description") : m;
                const auto start = finite_trimmed(field(md, "xmpDM:startTime"));
                // A marker needs a readable start time and is otherwise only counted as skipped. A
                // missing or unreadable duration just means length 0.
                if (!start) {
                    ++out.skipped_markers;
                    continue;
                }
                double duration = finite_trimmed(field(md, "xmpDM:duration")).value_or(0.0);
                if (duration < 0) duration = 0;
                XmpMarker marker;
                const std::string type = field(md, "xmpDM:type").value_or("");
                marker.type = type.empty() ? track_type : type;
                marker.name = field(md, "xmpDM:name").value_or("");
                marker.comment = field(md, "xmpDM:comment").value_or("");
                marker.position = samples(*start, rate, frame_rate);
                marker.length = samples(duration, rate, frame_rate);
                out.markers.push_back(std::move(marker));
            }
        }
    }
    // Stable, so markers at the same position keep their document order.
    std::stable_sort(out.markers.begin(), out.markers.end(),
                     [](const XmpMarker& a, const XmpMarker& b) { return a.position < b.position; });
    return out;
}

std::optional<std::string> wav_xmp(std::span<const std::uint8_t> file) {
    if (file.size() < 12) return std::nullopt;
    auto id_is = [&](std::size_t at, std::string_view id) {
        return std::equal(id.begin(), id.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    };
    if (!(id_is(0, "RIFF") || id_is(0, "RF64")) || !id_is(8, "WAVE")) return std::nullopt;
    std::size_t pos = 12;
    // The position never passes the end of the file, which keeps this unsigned subtraction from
    // wrapping.
    for (std::size_t chunks = 0; chunks < max_wav_chunks && file.size() - pos >= 8; ++chunks) {
        // Chunk sizes are little-endian; assembling them from bytes works on any host byte order
        // and alignment.
        const std::uint32_t size = static_cast<std::uint32_t>(file[pos + 4]) | (static_cast<std::uint32_t>(file[pos + 5]) << 8) |
                                   (static_cast<std::uint32_t>(file[pos + 6]) << 16) |
                                   (static_cast<std::uint32_t>(file[pos + 7]) << 24);
        const bool is_xmp = id_is(pos, "_PMX");
        pos += 8;
        if (is_xmp) {
            // A chunk cut short by the end of the file is still read as far as it goes.
            const std::size_t available = std::min<std::size_t>(size, file.size() - pos);
            if (available > max_xmp_bytes) return std::nullopt;
            std::string text = decode_document_text(file.subspan(pos, available));
            while (!text.empty() && text.back() == '\0') text.pop_back();
            return text;
        }
        // In RF64 this value marks a size stored elsewhere, so the next chunk cannot be located
        // from here.
        if (size == 0xFFFFFFFFu) return std::nullopt;
        // Chunks are padded to an even length: size 5 advances by 6. The 64-bit sum cannot wrap.
        const std::uint64_t skip = std::uint64_t{size} + (size & 1u);
        if (skip >= file.size() - pos) return std::nullopt;
        pos += static_cast<std::size_t>(skip);
    }
    return std::nullopt;
}

std::vector<XmpMarker> file_xmp_markers(std::span<const std::uint8_t> file,
                                        std::optional<std::span<const std::uint8_t>> sidecar, double sample_rate) {
    std::optional<std::string> text = wav_xmp(file);
    // The sidecar is used only when the file yields no packet. An embedded packet takes precedence
    // even if it is empty or gives no markers.
    if (!text && sidecar && sidecar->size() <= max_xmp_bytes) text = decode_document_text(*sidecar);
    if (!text) return {};
    return parse_xmp(*text, sample_rate).markers;
}

}  // namespace wavelark::qel_sesx
