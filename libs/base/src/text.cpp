/*
 * Checks, cuts, converts and classifies UTF-8 text. Nearly all reading goes through decode,
 * directly or by way of utf8_next, which moves at least one byte forward even on broken input, so
 * the loops over a text end. utf8_append is the writing side and turns code points that UTF-8
 * cannot hold into U+FFFD. The character tests use utf8proc categories, a range table or fixed
 * lists, mostly with a short path for ASCII. The last functions convert between four-byte
 * characters and surrogate pairs, and down to Latin-1.
 */
#include "wavelark/base/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <utf8proc.h>

#include "byte_classes.hpp"
#include "unicode_tables.hpp"

namespace wavelark::base {

namespace {

constexpr char32_t replacement_char = 0xFFFD;

// Decodes one well-formed sequence at `pos`, or reports how many bytes form
// the maximal invalid subpart there (at least 1), so that every invalid
// stretch becomes exactly one U+FFFD per subpart, as lossy decoders do.
struct Decoded {
    char32_t c;
    std::size_t length;
    bool valid;
};

// Needs pos to lie inside the text. E2 82 AC gives 2, then 0x82, then 0x20AC, six bits for each
// byte after the first.
Decoded decode(std::string_view text, std::size_t pos) {
    const auto at = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(text[i]); };
    const unsigned b0 = at(pos);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need = 0;
    unsigned lo = 0x80, hi = 0xBF;
    char32_t c = 0;
    // C0 and C1 are left out, since they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        c = b0 & 0x0F;
        // A lower second byte would be an overlong form of a character that fits in two bytes.
        if (b0 == 0xE0) lo = 0xA0;
        // A higher second byte would encode a surrogate, U+D800 to U+DFFF.
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        c = b0 & 0x07;
        // The limits for F0 and F4 shut out overlong forms and code points above U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // Stray continuation bytes end up here too, one at a time.
        return {replacement_char, 1, false};
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        if (i >= text.size()) return {replacement_char, i - pos, false};
        const unsigned b = at(i);
        // Only the second byte has a narrowed range.
        const unsigned l = k == 0 ? lo : 0x80;
        const unsigned h = k == 0 ? hi : 0xBF;
        // The offending byte is not counted, so it is read again as a possible start: in E2 82 41
        // the length is 2 and the 41 survives as "A".
        if (b < l || b > h) return {replacement_char, i - pos, false};
        c = (c << 6) | (b & 0x3F);
    }
    return {c, need + 1, true};
}

bool is_ascii_whitespace_or_control_space(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

// Cuts between code points, not between visible characters, so a combining mark can be parted from
// its letter. utf8_whole_prefix avoids that.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t length = max_bytes;
    // text[length] is the first byte left out; a character has at most three
    // continuation bytes, so a stray run of them does not eat the whole text.
    for (int k = 0; k < 3 && length > 0 && detail::is_continuation(static_cast<unsigned char>(text[length])); ++k)
        --length;
    return text.substr(0, length);
}

// Keeps whole grapheme clusters within both limits. For "e", U+0301 and "x", four bytes in all, a
// limit of 3 bytes keeps the accented e, while a limit of 2 gives an empty view, as the first
// cluster does not fit.
std::string_view utf8_whole_prefix(std::string_view text, std::size_t max_bytes, std::size_t max_characters) {
    if (max_characters == 0) return {};
    std::size_t start = 0;  // where the character being read began
    std::size_t count = 0;  // whole characters before it
    char32_t previous = 0;
    // utf8proc carries what it has seen of the current cluster in here, so the same variable must
    // serve all calls for one text.
    utf8proc_int32_t state = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        const char32_t c = utf8_next(text, pos);
        if (at > 0 && utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                                       static_cast<utf8proc_int32_t>(c), &state)) {
            // A break before at means that the cluster from start to at is complete. If it ends
            // past the limit, only the clusters before it are kept.
            if (at > max_bytes) return text.substr(0, start);
            if (++count == max_characters) return text.substr(0, at);
            start = at;
        }
        previous = c;
    }
    // The last cluster has no break after it, so its fit is checked here.
    return text.size() > max_bytes ? text.substr(0, start) : text;
}

// The ellipsis takes three bytes on top of max_bytes, so a limit of 5 can give 8 bytes.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    std::string out(utf8_prefix(text, max_bytes));
    out += "\xE2\x80\xA6";
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            // Runs of ASCII, the bulk of most documents, 32 bytes a step.
            ++pos;
            while (bytes.size() - pos >= 32) {
                std::uint64_t w[4];
                std::memcpy(w, bytes.data() + pos, 32);
                // A byte outside ASCII has its top bit set, so one mask over the four joined words
                // tests all 32 bytes. memcpy makes the read valid at any alignment.
                if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) != 0) break;
                pos += 32;
            }
            continue;
        }
        const Decoded d = decode(bytes, pos);
        if (!d.valid) return false;
        pos += d.length;
    }
    return true;
}

// Returns 0 for an invalid sequence, so a caller must not simply add the result to its position.
// pos must lie inside bytes.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t pos) {
    const Decoded d = decode(bytes, pos);
    return d.valid ? d.length : 0;
}

// A cut-off E2 82 gives one U+FFFD, while C0 80 gives two, because neither byte can start a
// character. The replacement takes three bytes, so the result may outgrow the reserved size.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Decoded d = decode(bytes, pos);
        if (d.valid)
            out.append(bytes.substr(pos, d.length));
        else
            utf8_append(out, replacement_char);
        pos += d.length;
    }
    return out;
}

// Leaves bytes from 0x80 up alone, so UTF-8 characters stay whole, and does not depend on the
// locale.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {

bool is_cased(char32_t c) {
    const auto u = static_cast<utf8proc_int32_t>(c);
    switch (utf8proc_category(u)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
        return true;
    default:
        // Catches characters that have case without being letters by category, such as circled
        // letters and Roman numerals.
        return utf8proc_tolower(u) != u || utf8proc_toupper(u) != u;
    }
}

// Characters that the sigma rule in unicode_lower looks past when it searches for a neighbouring
// letter, such as apostrophes and combining marks.
bool is_case_ignorable(char32_t c) {
    switch (c) {
    case '\'':
    case '.':
    case ':':
    case '^':
    case '`':
    case 0xB7:
    case 0x2018:
    case 0x2019:
    case 0x2024:
        return true;
    default:
        break;
    }
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Decodes the whole text first, because the form of a sigma depends on the characters on both
// sides of it. Invalid bytes come out as U+FFFD.
std::string unicode_lower(std::string_view text) {
    // Most names are ASCII: no decoding then.
    if (std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        return ascii_lower(text);
    std::vector<char32_t> chars;
    chars.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) chars.push_back(utf8_next(text, pos));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
            continue;
        }
        if (c == 0x130) {
            out += "i\u0307";
            continue;
        }
        if (c == 0x3A3) {
            // Final_Sigma: a cased letter before (case-ignorable ones skipped)
            // and none after.
            std::size_t b = i;
            while (b > 0 && is_case_ignorable(chars[b - 1])) --b;
            std::size_t a = i + 1;
            while (a < chars.size() && is_case_ignorable(chars[a])) ++a;
            // In "ΟΔΟΣ" the last letter follows a cased one and nothing comes after it, so it
            // becomes ς. A sigma standing alone has no letter before it and becomes σ.
            const bool final = b > 0 && is_cased(chars[b - 1]) && !(a < chars.size() && is_cased(chars[a]));
            utf8_append(out, final ? 0x3C2 : 0x3C3);
            continue;
        }
        utf8_append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
    return out;
}

bool is_unicode_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const auto* end = std::end(detail::alphabetic_ranges);
    // The first range that ends at or after c.
    const auto* it = std::lower_bound(std::begin(detail::alphabetic_ranges), end, c,
                                      [](const detail::CodeRange& r, char32_t v) { return r.last < v; });
    // The search only shows that the range does not end before c. With ranges 10 to 20 and 30 to
    // 40, the value 25 finds the second one, whose start rules it out. The table must therefore be
    // sorted and free of overlaps.
    return it != end && it->first <= c;
}

// Counts letter-like and other numbers as well as decimal digits, so U+00B2, the superscript two,
// passes. A true result does not mean that c has a value from 0 to 9.
bool is_unicode_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    if (c > 0x10FFFF) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

bool is_unicode_alphanumeric(char32_t c) { return is_unicode_letter(c) || is_unicode_digit(c); }

bool is_unicode_mark(char32_t c) {
    // The combining marks begin at U+0300, so lower values need no lookup.
    if (c < 0x300 || c > 0x10FFFF) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
        return true;
    default:
        return false;
    }
}

bool is_unicode_whitespace(char32_t c) {
    // The White_Space property.
    if (c < 0x80) return is_ascii_whitespace_or_control_space(c);
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// At the end of the text it returns U+FFFD and leaves pos where it is, so a loop must test pos
// itself. The same value also stands for invalid bytes and for a real U+FFFD.
char32_t utf8_next(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) return replacement_char;
    const Decoded d = decode(text, pos);
    pos += d.length;
    return d.c;
}

void utf8_append(std::string& out, char32_t c) {
    // Surrogates are replaced here, which is why append_unit writes its bytes itself.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement_char;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_unicode_whitespace(utf8_next(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        // Steps back over at most three continuation bytes, the most that one character can have.
        while (start > begin && end - start < 4 && detail::is_continuation(static_cast<unsigned char>(text[start])))
            --start;
        std::size_t next = start;
        const char32_t c = utf8_next(text, next);
        // If decoding from start stops short of end, stray bytes follow the character. They are
        // not whitespace, so trimming ends there: a space followed by a lone 0x80 is kept.
        if (next != end || !is_unicode_whitespace(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

namespace {

// A surrogate written as a three-byte sequence: ED A0..BF 80..BF.
bool surrogate_at(std::string_view text, std::size_t pos, char32_t& unit) {
    if (pos + 3 > text.size()) return false;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    if (b(0) != 0xED || b(1) < 0xA0 || b(1) > 0xBF || (b(2) & 0xC0) != 0x80) return false;
    // ED A0 BD gives 0xD000, 0x800 and 0x3D, which make 0xD83D.
    unit = 0xD000 | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return true;
}

// Fits units from 0x800 to 0xFFFF, which take exactly three bytes.
void append_unit(std::string& out, char32_t u) {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
}

}  // namespace

// Looking at single bytes is enough, as F0 to F4 occur in valid UTF-8 only as the start of a
// four-byte character.
bool has_astral_characters(std::string_view utf8) {
    return std::any_of(utf8.begin(), utf8.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0xF0 && b <= 0xF4;
    });
}

// In valid UTF-8 a byte of ED is followed by at most 9F, so this pair of bytes marks a surrogate.
// The third byte is left to surrogate_at.
bool has_surrogate_sequences(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0 &&
            static_cast<unsigned char>(text[i + 1]) <= 0xBF)
            return true;
    return false;
}

// Writes each character above U+FFFF as two surrogates of three bytes each. The result is then no
// longer valid UTF-8, and joined_surrogates turns it back. Invalid bytes are copied as they are.
std::string split_astral_characters(std::string_view utf8) {
    if (!has_astral_characters(utf8)) return std::string(utf8);
    std::string out;
    // Four bytes become six, so half as much again is always enough.
    out.reserve(utf8.size() + utf8.size() / 2);
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Decoded d = decode(utf8, pos);
        if (d.valid && d.c > 0xFFFF) {
            // For U+1F600, v is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
            // 0x200, give 0xDE00.
            const char32_t v = d.c - 0x10000;
            append_unit(out, 0xD800 | (v >> 10));
            append_unit(out, 0xDC00 | (v & 0x3FF));
        } else {
            out.append(utf8.substr(pos, d.length));
        }
        pos += d.length;
    }
    return out;
}

std::string joined_surrogates(std::string_view text) {
    if (!has_surrogate_sequences(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t high = 0, low = 0;
        if (surrogate_at(text, pos, high)) {
            // Only a high half directly followed by a low half is joined. After a lone half just
            // three bytes are skipped, so a second high half can still find its partner.
            if (high < 0xDC00 && surrogate_at(text, pos + 3, low) && low >= 0xDC00) {
                utf8_append(out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
                pos += 6;
            } else {
                pos += 3;  // half a pair: the character is gone already
            }
            continue;
        }
        const Decoded d = decode(text, pos);
        out.append(text.substr(pos, d.length));
        pos += d.length;
    }
    return out;
}

std::string latin1_form(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t c = utf8_next(utf8, pos);
        if (c <= 0xFF) out.push_back(static_cast<char>(static_cast<unsigned char>(c)));
        else if (c >= 0x2010 && c <= 0x2015) out.push_back('-');
        else if (c == 0x2026) out += "...";
        else out.push_back('?');
    }
    return out;
}

}  // namespace wavelark::base
