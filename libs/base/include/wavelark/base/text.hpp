#pragma once
// UTF-8 and Unicode helpers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace wavelark::base {

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Cuts to at most `max_bytes` at a character boundary and appends "…" when
// anything was cut (the mark is not counted in `max_bytes`).
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_bytes);

bool is_valid_utf8(std::string_view bytes);
// The length of the well-formed UTF-8 sequence at `pos` (1 to 4), or 0 where
// the bytes there are not one; `pos` must be within `bytes`.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t pos);
// Invalid sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// ASCII-only case folding (A-Z and a-z); other bytes unchanged.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);
// Lower case by the Unicode rules of each code point (utf8proc's mapping);
// invalid bytes become U+FFFD.
std::string unicode_lower(std::string_view text);

// Unicode character classes of one code point: a letter has the Alphabetic
// property (vowel signs of Indic scripts included, combining accents not); a
// digit is any number (Nd, Nl, No); white space has the White_Space property.
bool is_unicode_letter(char32_t c);
bool is_unicode_digit(char32_t c);
bool is_unicode_alphanumeric(char32_t c);
bool is_unicode_whitespace(char32_t c);

// Decodes the next code point at `pos` (advancing it); invalid bytes give U+FFFD.
char32_t utf8_next(std::string_view text, std::size_t& pos);
void utf8_append(std::string& out, char32_t c);

// Trims Unicode white space at both ends.
std::string_view trim_unicode(std::string_view text);

}  // namespace wavelark::base
