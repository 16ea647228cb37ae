/*
 * Turns the library's records into JSON text and back, and compares them, from one `describe`
 * overload per record that names its members in order. A visitor passed to `describe` does the
 * work: `ShapeVisitor` counts members for messages, `Members` writes them and `EqualVisitor`
 * compares them, while `Reader` hands a record to base's record reader. The null pointer argument
 * only picks the overload and is never dereferenced. That call depends on a template parameter, so
 * argument-dependent lookup also finds overloads declared after this header, in the record's own
 * namespace. A member left out of its description is neither written nor compared.
 */
#pragma once
// The one description of each record, and the reader, writer and equality
// that walk it.

#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "wavelark/base/json.hpp"
#include "wavelark/base/json_record.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/qel_native_reports/records.hpp"

namespace wavelark::qel_native_reports {

// The fallback of an optional member that is left out, name and value, when
// it holds none; `std::nullopt` as the fallback writes it as null.
struct OmitWhenNone {
    // Lets the tag stand where an optional fallback is wanted, giving an empty one, while
    // `Members::object_default` recognises the tag by its type and skips the member.
    template <class T>
    operator std::optional<T>() const { return std::nullopt; }
};

// Optional members use `object_default`: absent is allowed in the object
// form only, so the array form must hold every member.
template <class V>
void describe(V& v, Block*) {
    v.record("Block");
    v.field("kind", &Block::kind);
    v.field("text", &Block::text);
}

template <class V>
void describe(V& v, Context*) {
    v.record("Context");
    v.object_default("platform", &Context::platform, OmitWhenNone{});
    v.object_default("os", &Context::os, OmitWhenNone{});
}

template <class V>
void describe(V& v, Attachment*) {
    v.record("Attachment");
    v.field("id", &Attachment::id);
    v.field("name", &Attachment::name);
    v.field("mediaType", &Attachment::media_type);
    v.field("size", &Attachment::size);
    v.field("sha256", &Attachment::sha256);
}

template <class V>
void describe(V& v, Owner*) {
    v.record("Owner");
    v.field("ownerId", &Owner::owner_id);
    v.field("ownerToken", &Owner::owner_token);
}

template <class V>
void describe(V& v, History*) {
    v.record("History");
    v.field("at", &History::at);
    v.field("type", &History::type);
    v.field("actor", &History::actor);
    v.object_default("status", &History::status, std::nullopt);
    v.object_default("note", &History::note, std::nullopt);
}

// The order of these calls is the order of the written members, so moving a line changes the text
// produced even though the record type stays the same.
template <class V>
void describe(V& v, Report*) {
    using R = Report;
    v.record("Report");
    v.field("id", &R::id);
    v.field("app", &R::app);
    v.field("appVersion", &R::app_version);
    v.field("title", &R::title);
    v.field("document", &R::document);
    v.object_default("context", &R::context, std::nullopt);
    v.field("status", &R::status);
    v.field("revision", &R::revision);
    v.field("createdAt", &R::created_at);
    v.field("updatedAt", &R::updated_at);
    v.field("attachments", &R::attachments);
    v.field("history", &R::history);
    v.object_default("viewUrl", &R::view_url, std::nullopt);
    v.field("editUrl", &R::edit_url);
}

template <class V>
void describe(V& v, Listing*) {
    v.record("Listing");
    v.field("reports", &Listing::reports);
    v.object_default("nextCursor", &Listing::next_cursor, std::nullopt);
}

template <class V>
void describe(V& v, Envelope*) {
    v.record("Envelope");
    v.field("report", &Envelope::report);
}

template <class V>
void describe(V& v, Create*) {
    v.record("Create");
    v.field("app", &Create::app);
    v.field("appVersion", &Create::app_version);
    v.field("title", &Create::title);
    v.field("document", &Create::document);
    // A `Create` without a context has no "context" key at all, while a `Report` without one is
    // written with "context":null.
    v.object_default("context", &Create::context, OmitWhenNone{});
}

template <class V>
void describe(V& v, Patch*) {
    v.record("Patch");
    v.field("revision", &Patch::revision);
    v.field("title", &Patch::title);
    v.field("document", &Patch::document);
}

// The position of a name is the numeric value of its enumerator, in both directions: the reader
// casts the index to the enumeration and the writer indexes with the value. Reordering one side
// alone would silently change the meaning of stored text.
inline constexpr std::array<std::string_view, 3> block_kind_names{"heading", "paragraph", "bullet"};
inline constexpr std::array<std::string_view, 3> status_names{"pending", "in_progress", "fixed"};

// Any enumeration other than `BlockKind` gets the status names, so a further enumeration needs its
// own branch here before it is read or written.
template <class E>
constexpr std::span<const std::string_view> enum_names() {
    if constexpr (std::is_same_v<E, BlockKind>) return block_kind_names;
    else return status_names;
}

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};

// A record's name and member count, for the reader's messages.
struct Shape {
    // For `Block` the two texts are "struct Block" and "struct Block with 2 elements"; optional
    // members count too, so `Report` has 14.
    std::string expected;
    std::string with_length;
};

template <class R>
struct ShapeVisitor {
    std::string_view name;
    std::size_t count = 0;
    void record(std::string_view n) { name = n; }
    template <class M, class... A>
    void field(std::string_view, M R::*, A&&...) { ++count; }
    template <class M, class D>
    void object_default(std::string_view, M R::*, D&&) { ++count; }
    void usize_field(std::string_view, std::uint64_t R::*) { ++count; }
};

template <class R>
const Shape& shape() {
    // Built on the first call for each record type and kept for the life of the process, so the
    // references handed out by `shape` stay valid and later reads do no counting.
    static const Shape s = [] {
        ShapeVisitor<R> v;
        describe(v, static_cast<R*>(nullptr));
        const std::string e = "struct " + std::string(v.name);
        return Shape{e, e + " with " + std::to_string(v.count) + " elements"};
    }();
    return s;
}

// Overloads of `read` call one another by member type, so a vector of records or an optional
// enumeration needs no code of its own. After a false result the target may be partly filled;
// `read_whole` drops it in that case.
class Reader : public base::record::Lexer {
public:
    using Lexer::Lexer;

    template <class R, class V>
    static void walk(V& v) { describe(v, static_cast<R*>(nullptr)); }

    bool read(std::string& out) { return base::record::read_string(*this, out); }
    bool read(std::uint64_t& out) { return base::record::read_integer(*this, out); }
    bool read(std::filesystem::path& out) {
        std::string text;
        if (!read(text)) return false;
        out = std::filesystem::path(std::move(text));
        return true;
    }
    template <class E>
        requires std::is_enum_v<E>
    bool read(E& out) {
        // One kind per name: both enumerations have three names, all without a payload. An
        // enumeration with a fourth name needs a fourth entry here.
        static constexpr std::array<base::record::VariantKind, 3> kinds{
            base::record::VariantKind::Unit, base::record::VariantKind::Unit, base::record::VariantKind::Unit};
        std::size_t index = 0;
        if (!base::record::read_enum(*this, enum_names<E>(), kinds, index, [](std::size_t) { return false; }))
            return false;
        out = static_cast<E>(index);
        return true;
    }
    template <class T>
    bool read(std::optional<T>& out) {
        char c = 0;
        // No other JSON value begins with "n", so this one letter decides between null and a
        // value. It is consumed before the rest, "ull", is matched.
        if (peek_ws(c) && c == 'n') {
            eat();
            if (!ident("ull")) return false;
            out.reset();
            return true;
        }
        // Read into a separate value, so a failure leaves `out` as it was instead of engaged with
        // half a value.
        T value{};
        if (!read(value)) return false;
        out = std::move(value);
        return true;
    }
    template <class T>
    bool read(std::vector<T>& out) {
        out.clear();
        return base::record::read_seq(*this, "a sequence", [&](std::size_t) {
            // The element is created first and filled in place, so a failed read leaves the
            // incomplete element at the end of the list.
            out.emplace_back();
            return read(out.back());
        });
    }
    template <class R>
        requires std::is_class_v<R>
    bool read(R& out) {
        const Shape& s = shape<R>();
        return base::record::read_record(*this, out, {s.expected, s.with_length, false});
    }
};

// One whole JSON text as the record R; only blanks may follow it.
template <class R>
ReadResult<R> read_whole(std::string_view json) {
    Reader rd(json);
    R out{};
    auto done = base::record::read_whole(rd, [&](Reader& r) { return r.read(out); });
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
}

// Compact JSON in declared order. Fails only on a path that is not valid
// UTF-8, which cannot be written as a JSON string.
class Writer {
public:
    // Appends to the caller's string without clearing it, and keeps a reference, so the string
    // must outlive the writer.
    explicit Writer(std::string& out) : out_(out) {}
    // Must be checked after writing a record that holds a path: once false it stays false, and the
    // text already appended is not usable JSON.
    bool ok() const { return ok_; }

    void value(const std::string& s) { text(s); }
    void value(std::uint64_t n) { out_ += std::to_string(n); }
    void value(const std::filesystem::path& p) {
        // A path is raw bytes on this platform. Replacing the bad ones, as is done for ordinary
        // texts, would name a different file when read back, so the write fails instead.
        if (!base::is_valid_utf8(p.native())) {
            ok_ = false;
            return;
        }
        text(p.native());
    }
    template <class E>
        requires std::is_enum_v<E>
    void value(E e) {
        out_.push_back('"');
        // There is no range check: the value must be one of the named enumerators, or the index
        // runs past the table.
        out_ += enum_names<E>()[static_cast<std::size_t>(e)];
        out_.push_back('"');
    }
    template <class T>
    void value(const std::optional<T>& o) {
        if (o) value(*o);
        else out_ += "null";
    }
    template <class T>
    void value(const std::vector<T>& list) {
        out_.push_back('[');
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i) out_.push_back(',');
            value(list[i]);
        }
        out_.push_back(']');
    }
    template <class R>
        requires std::is_class_v<R>
    void value(const R& r) {
        Members<R> m{*this, r};
        out_.push_back('{');
        describe(m, static_cast<R*>(nullptr));
        out_.push_back('}');
    }

private:
    // The escapes of base's writer, in one pass that copies runs of
    // well-formed UTF-8 whole; a text that is not well formed goes to base's
    // writer, which replaces the bad bytes.
    void text(std::string_view s) {
        static constexpr char hex[] = "0123456789abcdef";
        // Remembered so that everything written for this text, the opening quotation mark
        // included, can be taken back if a malformed sequence turns up later.
        const std::size_t start = out_.size();
        out_.push_back('"');
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* end = p + s.size();
        const auto* run = p;
        for (;;) {
            p = skip_plain(p, end);
            if (p == end) break;
            const unsigned char c = *p;
            if (c >= 0x80) {
                // A run of non-ASCII characters, checked without going back
                // to the ASCII scan after each one.
                do {
                    p = skip_three_byte(p, end);
                    if (p == end || *p < 0x80) break;
                    const std::size_t n = utf8_length(p, end);
                    if (n == 0) {
                        // Drops the partial output before base's writer starts again from the
                        // first byte of `s`; otherwise the text would appear twice.
                        out_.resize(start);
                        base::append_json_string(out_, s);
                        return;
                    }
                    p += n;
                } while (p < end && *p >= 0x80);
                // `run` is not moved here, so ASCII and non-ASCII stretches join into one run and
                // are copied together at the next escape or at the end.
                continue;
            }
            out_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            // The escaped byte is stepped over before the switch, so the next run starts after it
            // and the byte is not copied a second time.
            run = ++p;
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\b': out_ += "\\b"; break;
                case '\t': out_ += "\\t"; break;
                case '\n': out_ += "\\n"; break;
                case '\f': out_ += "\\f"; break;
                case '\r': out_ += "\\r"; break;
                default:
                    out_ += "\\u00";
                    out_.push_back(hex[c >> 4]);
                    out_.push_back(hex[c & 15]);
            }
        }
        out_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        out_.push_back('"');
    }

    // The first byte at or after `p` that is not plain ASCII (a high bit, a
    // control character, a quotation mark or a backslash), or `end`.
    static const unsigned char* skip_plain(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
        const __m128i controls = _mm_set1_epi8(0x1F);
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i slash = _mm_set1_epi8('\\');
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // SSE2 has no unsigned byte comparison for "at most", so the maximum with 0x1F is
            // taken: it equals 0x1F exactly when the byte is 0x1F or less.
            const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, controls), controls);
            const __m128i hit = _mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)));
            // The sign bits of `v` itself are the bytes at or above 0x80.
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit) | _mm_movemask_epi8(v));
            // Bit i stands for byte i, so the trailing zeros count the plain bytes before the
            // first hit. Hits at bytes 5 and 9 give the mask 0x220 and the result p + 5.
            if (mask != 0) return p + std::countr_zero(mask);
            p += 16;
        }
#else
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
            const std::uint64_t quote = w ^ (ones * '"');
            const std::uint64_t slash = w ^ (ones * '\\');
            const std::uint64_t special = (w - ones * 0x20) | (quote - ones) | (slash - ones);
            // Subtraction can borrow into the next higher byte, so bytes above a real hit may be
            // flagged wrongly, but a word holding a special byte is never passed over. The word
            // therefore only says stop, and the byte loop below finds the exact place.
            if (((special & ~w) | w) & highs) break;
            p += 8;
        }
#endif
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
        return p;
    }

    // Past the well-formed three-byte sequences at `p` (Thai, the scripts of
    // India, CJK), one word load and two compares each: lead E0-EF, two
    // continuation bytes, and neither an overlong E0 80-9F nor a surrogate
    // ED A0-BF (bit 5 of the second byte against the lead's low nibble).
    static const unsigned char* skip_three_byte(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
        // Four sequences (12 of 16 bytes loaded) a step, checked the same
        // way; the word loop below finishes the run where one fails.
        const auto bytes = [](unsigned char lead, unsigned char next) {
            const auto l = static_cast<char>(lead), n = static_cast<char>(next);
            return _mm_setr_epi8(l, n, n, l, n, n, l, n, n, l, n, n, 0, 0, 0, 0);
        };
        // The last four lanes are zero in both mask and shape, so they compare equal whatever was
        // loaded there, and a full match still gives 0xFFFF.
        const __m128i shape_bits = bytes(0xF0, 0xC0), shape = bytes(0xE0, 0x80), leads = bytes(0xFF, 0);
        const __m128i nibble = _mm_set1_epi8(0x0F), bit5 = _mm_set1_epi8(0x20), zero = _mm_setzero_si128();
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i shaped = _mm_cmpeq_epi8(_mm_and_si128(v, shape_bits), shape);
            // Each lead's low nibble beside bit 5 of the byte after it.
            const __m128i low = _mm_and_si128(v, nibble);
            // The shift moves each byte down one lane, which puts the second byte of a sequence on
            // its lead's lane. The result is set where bit 5 is clear, so overlong forms take it
            // as it is and surrogates take its inverse.
            const __m128i high = _mm_cmpeq_epi8(_mm_and_si128(_mm_srli_si128(v, 1), bit5), zero);
            const __m128i overlong = _mm_and_si128(_mm_cmpeq_epi8(low, zero), high);
            const __m128i surrogate = _mm_andnot_si128(high, _mm_cmpeq_epi8(low, _mm_set1_epi8(0x0D)));
            const __m128i bad = _mm_and_si128(_mm_or_si128(overlong, surrogate), leads);
            if (_mm_movemask_epi8(shaped) != 0xFFFF || _mm_movemask_epi8(bad) != 0) break;
            p += 12;
        }
#endif
        // Four bytes are loaded though only three are used, so a sequence ending exactly at `end`
        // is left to `utf8_length`.
        while (end - p >= 4) {
            std::uint32_t w;
            std::memcpy(&w, p, 4);
            // The masks below expect the lead in the lowest byte, which is the little-endian
            // layout.
            if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
            // ED 95 9C gives 0x000D and passes; ED A0 80, a surrogate, gives 0x200D, and E0 80 80,
            // an overlong form, gives 0, so both stop the loop.
            const std::uint32_t bits = w & 0x200F;
            if ((w & 0xC0C0F0) != 0x8080E0 || bits == 0 || bits == 0x200D) break;
            p += 3;
        }
        return p;
    }

    // The length of the well-formed sequence at `p` (2 to 4), 0 if none.
    static std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
        const unsigned char c = p[0];
        // The bound is tested before the byte is read, so a sequence cut off by the end of the
        // text counts as malformed rather than reading past it.
        const auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
            return p + i < end && p[i] >= lo && p[i] <= hi;
        };
        // C0 and C1 are left out because they could only encode ASCII in two bytes; a stray
        // continuation byte matches no branch and yields 0.
        if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
        if (c >= 0xE0 && c <= 0xEF) {
            const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
            return cont(1, lo, hi) && cont(2) ? 3 : 0;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            // After F0 a second byte below 90 would be an overlong form, and after F4 one above 8F
            // would pass U+10FFFF, the last code point.
            const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
            const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
            return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
        }
        return 0;
    }

    // Writes the inside of one object. `first` belongs to this object alone, so nested records,
    // which get their own `Members`, place their commas independently.
    template <class R>
    struct Members {
        Writer& w;
        const R& r;
        bool first = true;
        void record(std::string_view) {}
        template <class M>
        void field(std::string_view k, M R::*m) { member(k, r.*m); }
        template <class M, class D>
        void object_default(std::string_view k, M R::*m, D&&) {
            // The return comes before `member`, so an omitted member leaves no comma behind and
            // `first` still holds for the next one.
            if constexpr (std::is_same_v<std::remove_cvref_t<D>, OmitWhenNone>)
                if (!(r.*m)) return;
            member(k, r.*m);
        }
        template <class M>
        void member(std::string_view k, const M& value) {
            if (!first) w.out_.push_back(',');
            first = false;
            base::append_json_string(w.out_, k);
            w.out_.push_back(':');
            w.value(value);
        }
    };

    std::string& out_;
    bool ok_ = true;
};

// Member by member, as described.
template <class R>
struct EqualVisitor {
    const R& a;
    const R& b;
    bool equal = true;
    void record(std::string_view) {}
    // Once a difference is found the remaining comparisons are skipped, though `describe` still
    // visits the remaining members. Nested records compare through their own `operator==`.
    template <class M, class... A>
    void field(std::string_view, M R::*m, A&&...) { equal = equal && a.*m == b.*m; }
    template <class M, class D>
    void object_default(std::string_view, M R::*m, D&&) { equal = equal && a.*m == b.*m; }
};

template <class R>
bool equal_by_description(const R& a, const R& b) {
    EqualVisitor<R> v{a, b};
    describe(v, static_cast<R*>(nullptr));
    return v.equal;
}

}  // namespace wavelark::qel_native_reports
