/*
 * Walks the chunk, block and box headers of WAV, FLAC, MP4 and CAF data and fails when a checked
 * length claims more than the file or its enclosing block holds. The entry points take the whole
 * file and an offset, and fields are read only after a bounds test. A structure that is merely cut
 * short or not recognised ends the walk with success, so a pass does not mean the file is well
 * formed. MP4 is driven by a rule table and recursion; the other formats use loops that step from
 * header to header. No state outlives a call.
 */
#include <wavelark/audio_io/precheck.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <wavelark/base/text.hpp>

#include "bytes.hpp"

// Every offset here is an unsigned 64-bit count that may point past the end
// of the file; `fits` is the one bounds test, written so that it cannot
// overflow. Walk steps always move forward, so every walk ends.

namespace wavelark::audio_io {
namespace {

using detail::be16;
using detail::be32;
using detail::be64;
using detail::id_is;
using detail::le16;
using detail::le32;

using Bytes = std::span<const std::uint8_t>;

// True when `n` bytes from `at` lie within a file of `len` bytes.
constexpr bool fits(std::uint64_t at, std::uint64_t n, std::uint64_t len) { return at <= len && n <= len - at; }

// Bytes from `at` to `end`, 0 when `at` lies beyond it.
constexpr std::uint64_t room(std::uint64_t at, std::uint64_t end) { return at < end ? end - at : 0; }

// ---- RIFF WAVE ----

AudioError wav_entry_too_large() { return AudioError::malformed("a WAV INFO entry is larger than the file"); }

// The entries of one LIST INFO chunk at `h`; returns the step over the chunk
// counted from its body, or the failure.
AudioResult<std::uint64_t> walk_info_entries(Bytes b, std::uint64_t h, std::uint32_t size) {
    const std::uint64_t len = b.size();
    // Entries start after the chunk id, the size and the `INFO` tag, four bytes each.
    const std::uint64_t base = h + 12;
    // The caller has checked that `size` is at least 12, so this cannot wrap and leaves room for
    // one entry header.
    std::uint64_t list_len = std::uint64_t{size} - 4;
    std::uint64_t o = 0;
    while (fits(base + o, 8, len)) {
        const std::uint64_t n = le32(b.data() + base + o + 4);
        // An entry is measured against the file, not the list: one that only spills over its LIST
        // chunk passes.
        if (n > room(base + o + 8, len)) return base::fail(wav_entry_too_large());
        o += n + 8;
        // Entries are padded to an even length: n = 9 gives o = 17, then 18.
        if (o % 2 == 1) ++o;
        if (o + 8 > list_len) break;
    }
    // If the last entry runs past the declared list, the step follows the entry. With size 22,
    // list_len is 18; an entry of n = 12 ends at o = 20, so the step is 24, the extra 4 being the
    // `INFO` tag.
    list_len = std::max(list_len, o);
    return list_len + 4;
}

// ---- FLAC ----

AudioError flac_field_too_large() { return AudioError::malformed("a FLAC metadata field is larger than its block"); }

// `a` is the offset of the four-byte block header, so the picture type is at a + 4 and the MIME
// length at a + 8. Each length must be proved to fit before it is used to find the next field; a
// field missing at the block's end is a pass, not a failure.
AudioResult<void> check_flac_picture(Bytes b, std::uint64_t a, std::uint64_t limit) {
    if (!fits(a, 12, limit)) return {};
    const std::uint64_t mime_len = be32(b.data() + a + 8);
    if (mime_len > room(a + 12, limit)) return base::fail(flac_field_too_large());
    // `d` is the start of the description, past its own length field. A nine-byte MIME type gives
    // d = a + 25, with the length read at a + 21.
    const std::uint64_t d = a + 12 + mime_len + 4;
    if (d > limit) return {};
    const std::uint64_t desc_len = be32(b.data() + d - 4);
    if (desc_len > room(d, limit)) return base::fail(flac_field_too_large());
    const std::uint64_t fixed = d + desc_len;  // width, height, depth, colours, data length
    if (!fits(fixed, 20, limit)) return {};
    const std::uint64_t data_len = be32(b.data() + fixed + 16);
    if (data_len > room(fixed + 20, limit)) return base::fail(flac_field_too_large());
    return {};
}

// Unlike the picture block, the lengths here are little-endian. An oversized vendor string is not
// reported: it puts `p` beyond `limit`, and the next test ends the check.
AudioResult<void> check_flac_comments(Bytes b, std::uint64_t a, std::uint64_t limit) {
    const std::uint64_t len = b.size();
    if (!fits(a, 8, len)) return {};
    std::uint64_t p = a + 8 + std::uint64_t{le32(b.data() + a + 4)};  // past the vendor string
    if (!fits(p, 4, limit)) return {};
    const std::uint32_t count = le32(b.data() + p);
    p += 4;
    // Each comment moves at least four bytes on, so a huge count stops at the block's end.
    for (std::uint32_t i = 0; i < count && fits(p, 4, limit); ++i) {
        const std::uint64_t n = le32(b.data() + p);
        p += 4;
        if (n > room(p, limit)) return base::fail(flac_field_too_large());
        p += n;
    }
    return {};
}

// ---- MP4 ----

AudioError mp4_too_large(std::string_view what) {
    return AudioError::malformed(fmt::format("MP4 {} is larger than the file", what));
}

AudioError mp4_atom_too_large(const std::uint8_t* type) {
    const std::string name = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(type), 4));
    return mp4_too_large(fmt::format("`{}` atom", name));
}

// Walk enters a box at its contents, and WalkAfterFullBox first skips four bytes of version and
// flags. AtomSize tests the box's own size; the Table actions test a counted table whose entries
// have that many bytes.
enum class Mp4Action : std::uint8_t { Walk, WalkAfterFullBox, AtomSize, Table4, Table8, Table12, SampleSizes };

// One row of the table below. Actions that do not enter a box ignore `inner`, so those rows fill
// it with Top.
struct Mp4Rule {
    Mp4Level level;
    std::string_view type;  // empty: any box
    Mp4Action action;
    Mp4Level inner;         // the level of the contents for Walk and WalkAfterFullBox
};

// The boxes entered or checked at each level; anything else is skipped.
constexpr Mp4Rule mp4_rules[] = {
    {Mp4Level::Top, "moov", Mp4Action::Walk, Mp4Level::Moov},
    {Mp4Level::Top, "meta", Mp4Action::WalkAfterFullBox, Mp4Level::Meta},
    {Mp4Level::Moov, "trak", Mp4Action::Walk, Mp4Level::Trak},
    {Mp4Level::Moov, "udta", Mp4Action::Walk, Mp4Level::Udta},
    {Mp4Level::Trak, "mdia", Mp4Action::Walk, Mp4Level::Mdia},
    {Mp4Level::Mdia, "minf", Mp4Action::Walk, Mp4Level::Minf},
    {Mp4Level::Mdia, "hdlr", Mp4Action::AtomSize, Mp4Level::Top},
    {Mp4Level::Minf, "stbl", Mp4Action::Walk, Mp4Level::Stbl},
    {Mp4Level::Stbl, "stco", Mp4Action::Table4, Mp4Level::Top},
    {Mp4Level::Stbl, "co64", Mp4Action::Table8, Mp4Level::Top},
    {Mp4Level::Stbl, "stts", Mp4Action::Table8, Mp4Level::Top},
    {Mp4Level::Stbl, "stsc", Mp4Action::Table12, Mp4Level::Top},
    {Mp4Level::Stbl, "stsz", Mp4Action::SampleSizes, Mp4Level::Top},
    {Mp4Level::Udta, "meta", Mp4Action::WalkAfterFullBox, Mp4Level::Meta},
    {Mp4Level::Meta, "ilst", Mp4Action::Walk, Mp4Level::Ilst},
    {Mp4Level::Ilst, "", Mp4Action::Walk, Mp4Level::Item},
    {Mp4Level::Item, "data", Mp4Action::AtomSize, Mp4Level::Top},
    {Mp4Level::Item, "mean", Mp4Action::AtomSize, Mp4Level::Top},
    {Mp4Level::Item, "name", Mp4Action::AtomSize, Mp4Level::Top},
};

// The first matching row wins. Null means that the box is stepped over by its size without a look
// at its contents.
const Mp4Rule* find_mp4_rule(Mp4Level level, const std::uint8_t* type) {
    for (const Mp4Rule& rule : mp4_rules) {
        if (rule.level == level && (rule.type.empty() || id_is(type, rule.type))) return &rule;
    }
    return nullptr;
}

// Table of `count` entries after version/flags and the count, at c + 8.
// Returns whether the table ends within the box.
AudioResult<std::optional<bool>> check_mp4_table(Bytes b, std::uint64_t c, std::uint64_t limit, std::uint64_t entry) {
    const std::uint64_t len = b.size();
    // An empty optional means that the table's own header is cut off by the end of the file;
    // walk_mp4 then stops without an error.
    if (!fits(c, 8, len)) return std::optional<bool>{};
    // A 32-bit count times at most 12 cannot overflow 64 bits. Three entries of four bytes need 12
    // bytes, so the box must reach c + 20.
    const std::uint64_t bytes = std::uint64_t{be32(b.data() + c + 4)} * entry;
    if (bytes > len - (c + 8)) return base::fail(mp4_too_large("sample table"));
    return std::optional<bool>{c + 8 + bytes <= limit};
}

// Same result convention as check_mp4_table. The contents are version and flags, a uniform sample
// size at c + 4, a count at c + 8, and then a table that is present only when the uniform size is
// 0.
AudioResult<std::optional<bool>> check_mp4_sample_sizes(Bytes b, std::uint64_t c, std::uint64_t limit) {
    const std::uint64_t len = b.size();
    if (!fits(c, 12, len)) return std::optional<bool>{};
    const std::uint64_t uniform = be32(b.data() + c + 4);
    const std::uint64_t count = be32(b.data() + c + 8);
    if (uniform > len) return base::fail(mp4_too_large("sample"));
    // All samples share one size, so there is no table that could run past the box.
    if (uniform != 0) return std::optional<bool>{true};
    if (count * 4 > len - (c + 12)) return base::fail(mp4_too_large("sample table"));
    // Entries are read only up to the box's end, although the count was tested against the file;
    // the result below reports a table that goes further.
    for (std::uint64_t i = 0, p = c + 12; i < count && fits(p, 4, limit); ++i, p += 4) {
        if (be32(b.data() + p) > len) return base::fail(mp4_too_large("sample"));
    }
    return std::optional<bool>{c + 12 + count * 4 <= limit};
}

// One level of the box tree. A pass tells whether the walk reached `end`.
// Recursion is bounded by the fixed shape of mp4_rules (at most six deep).
AudioResult<bool> walk_mp4(Bytes b, std::uint64_t start, std::uint64_t end, Mp4Level level) {
    // `end` belongs to the enclosing box or the caller, while `len` is the real end of the data.
    // Failures are kept for oversized items; a damaged layout gives false, which also stops the
    // walks further out.
    const std::uint64_t len = b.size();
    std::uint64_t pos = start;
    while (true) {
        if (pos >= end) return true;
        if (!fits(pos, 8, len)) return false;
        const std::uint32_t size32 = be32(b.data() + pos);
        std::uint64_t header = 8;
        std::uint64_t size = size32;
        // Size 1 means that a 64-bit size follows the type, and size 0 that the box runs to the
        // end of its parent.
        if (size32 == 1) {
            if (!fits(pos, 16, len)) return false;
            header = 16;
            size = be64(b.data() + pos + 8);
        } else if (size32 == 0) {
            size = end - pos;
        }
        // A size smaller than its own header would make the walk stall or step into the header.
        if (size < header) return false;

        const std::uint64_t c = pos + header;
        // A 64-bit size can push pos + size past the integer range. The end is then pinned to the
        // maximum, so the contents are still checked before the walk gives up below.
        const bool overflowed = size32 != 0 && size > UINT64_MAX - pos;
        const std::uint64_t box_end = size32 == 0 ? end : (overflowed ? UINT64_MAX : pos + size);
        // Clipped to the file, so that contents are never walked beyond the bytes present.
        const std::uint64_t limit = std::min(box_end, len);
        const std::uint8_t* type = b.data() + pos + 4;

        bool reached = true;
        if (const Mp4Rule* rule = find_mp4_rule(level, type)) {
            std::optional<bool> table;
            switch (rule->action) {
                case Mp4Action::Walk:
                case Mp4Action::WalkAfterFullBox: {
                    const std::uint64_t from = rule->action == Mp4Action::Walk ? c : c + 4;
                    auto inner = walk_mp4(b, from, limit, rule->inner);
                    if (!inner) return inner;
                    reached = *inner;
                    break;
                }
                case Mp4Action::AtomSize:
                    // `pos` is within the file by the header test above, so the subtraction cannot
                    // wrap.
                    if (size > len - pos) return base::fail(mp4_atom_too_large(type));
                    break;
                case Mp4Action::Table4:
                case Mp4Action::Table8:
                case Mp4Action::Table12: {
                    const std::uint64_t entry =
                        rule->action == Mp4Action::Table4 ? 4 : rule->action == Mp4Action::Table8 ? 8 : 12;
                    auto checked = check_mp4_table(b, c, limit, entry);
                    if (!checked) return base::fail(checked.error());
                    table = *checked;
                    if (!table) return false;
                    reached = *table;
                    break;
                }
                case Mp4Action::SampleSizes: {
                    auto checked = check_mp4_sample_sizes(b, c, limit);
                    if (!checked) return base::fail(checked.error());
                    table = *checked;
                    if (!table) return false;
                    reached = *table;
                    break;
                }
            }
        }
        // Tested after the rule has run, so an oversized item inside a damaged box is still
        // reported as an error.
        if (overflowed || !reached) return false;
        // A child that ends beyond its parent leaves no reliable place for a next sibling.
        if (box_end > end) return false;
        pos = box_end;
    }
}

// ---- CAF ----

AudioError caf_too_large(std::string_view what) {
    return AudioError::malformed(fmt::format("CAF {} is larger than the file", what));
}

// A big-endian base-128 number of at most nine bytes; nullopt when it runs
// past the end or needs more.
std::optional<std::uint64_t> read_caf_varint(Bytes b, std::uint64_t& q) {
    std::uint64_t value = 0;
    // Nine groups of seven bits make 63 bits, so the shift never loses any. The bytes 0x81 0x00
    // give 1, then 1 * 128 + 0 = 128. `q` is left after the last byte read.
    for (int i = 0; i < 9; ++i) {
        if (q >= b.size()) return std::nullopt;
        const std::uint8_t byte = b[q++];
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

}  // namespace

// `s` is the offset of the RIFF header, of which only the `WAVE` tag is tested. The walk ends at
// the data chunk, so INFO entries behind the audio are not checked.
AudioResult<void> check_wav_info(Bytes b, std::uint64_t s) {
    const std::uint64_t len = b.size();
    if (!fits(s, 12, len) || !id_is(b.data() + s + 8, "WAVE") || !fits(s, 16, len)) return {};
    std::uint64_t h = s + 12;
    while (fits(h, 8, len)) {
        const std::uint8_t* id = b.data() + h;
        const std::uint32_t size = le32(id + 4);
        const std::uint64_t body = h + 8;
        std::uint64_t step = size;
        if (id_is(id, "data")) {
            return {};
        } else if (id_is(id, "LIST")) {
            if (size < 4) return {};
            // Size 12 is the `INFO` tag plus one entry header, the least that walk_info_entries
            // may be given.
            if (size >= 12 && fits(h, 12, len) && id_is(id + 8, "INFO")) {
                auto walked = walk_info_entries(b, h, size);
                if (!walked) return base::fail(walked.error());
                step = *walked;
            }
        } else if (id_is(id, "fmt ") && fits(body, 2, len)) {
            // Some writers get the fmt size wrong; step the way the demuxer reads the header.
            const std::uint16_t tag = le16(b.data() + body);
            if (tag == 2 || tag == 6 || tag == 7 || tag == 17) {
                // These tags carry an extension length at offset 16, after which the extension
                // follows: a length of 32 gives a step of 50, whatever the chunk size says.
                // Without those two bytes the declared size stands.
                if (fits(body + 16, 2, len)) step = 18 + std::uint64_t{le16(b.data() + body + 16)};
            } else if (tag == 0xFFFE) {
                step = 40;
            }
        }
        // The pad byte follows the declared size, even where `step` was replaced.
        const std::uint64_t next = body + step + (size % 2);
        if (!fits(next, 4, len)) return {};
        h = next;
    }
    return {};
}

// `s` is the offset of the four-byte stream marker, which is skipped unread. Blocks other than
// pictures and comments are stepped over, and one that runs past the file simply ends the loop.
AudioResult<void> check_flac_metadata(Bytes b, std::uint64_t s) {
    const std::uint64_t len = b.size();
    // Keeps s + 4 from wrapping for an offset near the integer limit.
    if (s > len) return {};
    std::uint64_t a = s + 4;
    while (fits(a, 4, len)) {
        const std::uint8_t header = b[a];
        // A 24-bit big-endian length that excludes the four header bytes: 00 01 02 is 258.
        const std::uint64_t length = (std::uint64_t{b[a + 1]} << 16) | (std::uint64_t{b[a + 2]} << 8) | b[a + 3];
        const std::uint64_t block_end = a + 4 + length;
        const std::uint64_t limit = std::min(block_end, len);
        const unsigned type = header & 0x7F;
        if (type == 6) {
            if (auto ok = check_flac_picture(b, a, limit); !ok) return ok;
        } else if (type == 4) {
            if (auto ok = check_flac_comments(b, a, limit); !ok) return ok;
        }
        // The top bit marks the last metadata block; audio frames follow it.
        if ((header & 0x80) != 0) return {};
        a = block_end;
    }
    return {};
}

// Drops the flag that tells whether the walk reached `end`: boxes that stop making sense are
// accepted here, and only oversized items fail.
AudioResult<void> check_mp4_boxes(Bytes b, std::uint64_t start, std::uint64_t end, Mp4Level level) {
    auto walked = walk_mp4(b, start, end, level);
    if (!walked) return base::fail(walked.error());
    return {};
}

// `s` is the offset of the CAF file header, eight bytes long with the version at s + 4. The
// description must come before the packet table, because its two zero fields decide how the
// table's entries are read.
AudioResult<void> check_caf_chunks(Bytes b, std::uint64_t s) {
    const std::uint64_t len = b.size();
    if (!fits(s, 6, len) || be16(b.data() + s + 4) != 1) return {};
    std::uint64_t h = s + 8;
    bool first = true;
    bool desc_seen = false;
    bool variable_bytes = false;
    bool variable_frames = false;
    while (fits(h, 12, len)) {
        const std::uint8_t* type = b.data() + h;
        // CAF sizes are signed, so a negative one must be caught before any conversion to
        // unsigned.
        const std::int64_t size = static_cast<std::int64_t>(be64(type + 4));
        const std::uint64_t body = h + 12;
        std::uint64_t step = 0;
        // A declared size for the generic case: unknown sizes and a first chunk end the walk.
        const auto generic = [&]() -> bool {
            if (size < 0 || first) return false;
            step = static_cast<std::uint64_t>(size);
            return true;
        };
        if (id_is(type, "desc")) {
            if (size != 32) return {};
            // Zero bytes or zero frames per packet in the description means that the value varies
            // and is listed for each packet.
            variable_bytes = fits(body + 16, 4, len) && be32(b.data() + body + 16) == 0;
            variable_frames = fits(body + 20, 4, len) && be32(b.data() + body + 20) == 0;
            desc_seen = true;
            step = 32;
        } else if (id_is(type, "chan")) {
            if (size < 12 || first || !fits(body, 12, len)) return {};
            // The step comes from the number of 20-byte channel descriptions, not from the chunk
            // size: two of them give 52.
            step = 12 + 20 * std::uint64_t{be32(b.data() + body + 8)};
        } else if (id_is(type, "kuki")) {
            // Tested before generic(), so an oversized cookie is an error even as the first chunk.
            if (size >= 0 && static_cast<std::uint64_t>(size) > room(body, len))
                return base::fail(caf_too_large("magic cookie"));
            if (!generic()) return {};
        } else if (id_is(type, "pakt")) {
            if (size < 24 || !desc_seen || !fits(body, 16, len)) return {};
            const std::int64_t packets = static_cast<std::int64_t>(be64(b.data() + body));
            const std::int64_t valid_frames = static_cast<std::int64_t>(be64(b.data() + body + 8));
            if (packets < 0 || valid_frames < 0) return {};
            const std::uint64_t table = body + 24;
            const std::uint64_t count = static_cast<std::uint64_t>(packets);
            // An entry takes at least one byte, so a larger count cannot be true. This also caps
            // the loop below before it starts.
            if (count > room(table, len)) return base::fail(caf_too_large("packet table"));
            if (!variable_bytes && !variable_frames) {
                if (count > 0) return base::fail(AudioError::malformed("a constant bit rate CAF lists packets"));
                variable_bytes = false;
                variable_frames = false;
                step = 24;
            } else {
                // Every entry takes at least one byte, so this loop is bounded by the file.
                std::uint64_t q = table;
                for (std::uint64_t i = 0; i < count; ++i) {
                    if (variable_bytes) {
                        const auto bytes = read_caf_varint(b, q);
                        if (!bytes) return base::fail(caf_too_large("packet table"));
                        if (*bytes > len) return base::fail(caf_too_large("packet"));
                    }
                    if (variable_frames && !read_caf_varint(b, q)) return base::fail(caf_too_large("packet table"));
                }
                if (first) return {};
                // The next chunk is looked for where the entries really ended, not where the
                // declared size puts it.
                step = q - body;
            }
        } else if (id_is(type, "data") && size == -1) {
            if (first) return {};
            step = 4;  // the edit count; the audio runs to the end
        } else if (!generic()) {
            return {};
        }
        if (step > UINT64_MAX - body) return {};
        const std::uint64_t next = body + step;
        // Nothing is left to read, which is a normal end.
        if (next >= len) return {};
        h = next;
        first = false;
    }
    return {};
}

}  // namespace wavelark::audio_io
