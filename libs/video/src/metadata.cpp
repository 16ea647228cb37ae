// Descriptive text of a movie. Nothing here fails the movie: an error inside
// these boxes ends the reading quietly and what was found before it stays.

#include <wavelark/video/demux.hpp>

#include "read_util.hpp"

namespace wavelark::video {
namespace {

using detail::text_of;


// Reads the key table that numeric item types in parse_meta index into. A truncated entry ends the
// list, and the keys before it are kept.
std::vector<std::string> read_keys(ByteView p) {
    std::vector<std::string> keys;
    if (p.size() < 8) return keys;
    const std::uint64_t count = load_be32(p.data() + 4);
    // Each key takes at least 8 bytes, so a count that cannot fit is refused before the loop: a
    // 24-byte payload has room for two, and a count of 3 gives no keys.
    if ((p.size() - 8) / 8 < count) return keys;
    std::size_t pos = 8;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (p.size() - pos < 8) break;
        const std::uint32_t key_size = load_be32(p.data() + pos);
        // The stored size includes its own 8-byte header. A smaller one yields an empty name
        // instead of wrapping around, and is still pushed so later keys keep their index.
        const std::size_t value_len = key_size < 8 ? 0 : key_size - 8;
        pos += 8;
        if (p.size() - pos < value_len) break;
        keys.push_back(text_of(p.subspan(pos, value_len)));
        pos += value_len;
    }
    return keys;
}

}  // namespace

void parse_meta(ByteView payload, std::vector<MetadataItem>& metadata) {
    ByteView children;
    if (payload.size() >= 8 && FourCc::from(payload.data() + 4) == FourCc("hdlr")) children = payload;  // QuickTime form
    else if (payload.size() >= 4) children = payload.subspan(4);
    else return;

    // Keys are gathered in a pass of their own, so they are found even if their box comes after
    // the item list.
    std::vector<std::string> keys;
    for_each_child_quietly(children, [&](const ChildBox& c) {
        if (c.box_type != FourCc("keys")) return true;
        keys = read_keys(c.payload);
        return false;
    });

    std::optional<ByteView> ilst;
    for_each_child_quietly(children, [&](const ChildBox& c) {
        if (c.box_type != FourCc("ilst")) return true;
        ilst = c.payload;
        return false;
    });
    if (!ilst) return;

    for_each_child_quietly(*ilst, [&](const ChildBox& item) {
        const std::uint32_t type = item.box_type.value();
        // Key indices start at 1: type 2 takes keys[1]. Zero or a type past the table falls back
        // to the box type's own text.
        std::string key = type >= 1 && type <= keys.size() ? keys[type - 1] : item.box_type.text();
        std::optional<ByteView> data;
        bool broken = false;
        BoxIter it(item.payload);
        for (;;) {
            auto next = it.next();
            if (!next) {
                broken = true;
                break;
            }
            if (!*next) break;
            if ((*next)->box_type == FourCc("data")) {
                data = (*next)->payload;
                break;
            }
        }
        if (broken || !data) return true;
        const ByteView d = *data;
        if (d.size() < 8) return true;
        // The low 24 bits give the value's type; only 0 and 1 are read as text, which starts after
        // the 8-byte head.
        const std::uint32_t indicator = (std::uint32_t{d[1]} << 16) | (std::uint32_t{d[2]} << 8) | d[3];
        if (indicator > 1) return true;
        metadata.push_back({std::move(key), text_of(d.subspan(8))});
        return true;
    });
}

void parse_udta(ByteView payload, std::vector<MetadataItem>& metadata) {
    for_each_child_quietly(payload, [&](const ChildBox& c) {
        if (c.box_type == FourCc("meta")) {
            parse_meta(c.payload, metadata);
        } else if (c.box_type.bytes[0] == 0xA9 && c.payload.size() > 3) {
            // A 16-bit text length and two more bytes precede the text, so a length of 5 needs a
            // payload of at least 9; a shorter one is skipped.
            const std::size_t len = load_be16(c.payload.data());
            if (c.payload.size() >= len + 4) metadata.push_back({c.box_type.text(), text_of(c.payload.subspan(4, len))});
        }
        return true;
    });
}

}  // namespace wavelark::video
