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

// The longest prefix of at most `max_bytes` bytes and `max_characters` whole
// characters (grapheme clusters: a letter with its combining marks, as a
// reader counts them), so a cut never parts a Thai tone mark from its letter.
std::string_view utf8_whole_prefix(std::string_view text, std::size_t max_bytes,
                                   std::size_t max_characters = static_cast<std::size_t>(-1));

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

// The full Unicode lower-case mapping: each character's simple mapping, the
// unconditional special forms (U+0130 becomes "i" and U+0307) and the final
// form of Greek sigma at the end of a word. Invalid bytes become U+FFFD.
std::string unicode_lower(std::string_view text);

// Unicode character classes of one code point: a letter has the Alphabetic
// property (vowel signs of Indic scripts included, combining accents not); a
// digit is any number (Nd, Nl, No); white space has the White_Space property.
bool is_unicode_letter(char32_t c);
bool is_unicode_digit(char32_t c);
bool is_unicode_alphanumeric(char32_t c);
bool is_unicode_whitespace(char32_t c);
// A combining mark (Mn, Mc, Me): part of the letter it follows, as a Thai
// tone mark or an accent is.
bool is_unicode_mark(char32_t c);

// Decodes the next code point at `pos` (advancing it); invalid bytes give U+FFFD.
char32_t utf8_next(std::string_view text, std::size_t& pos);
void utf8_append(std::string& out, char32_t c);

// Trims Unicode white space at both ends.
std::string_view trim_unicode(std::string_view text);

// Text for a toolkit that keeps characters as 16-bit units: every character
// beyond U+FFFF becomes its two surrogates, each written as a three-byte
// sequence (the CESU-8 form); everything else is copied. `joined_surrogates`
// turns that form back into UTF-8: a pair becomes its character and a
// surrogate without its partner is dropped. Texts without such characters
// pass both ways unchanged.
bool has_astral_characters(std::string_view utf8);
bool has_surrogate_sequences(std::string_view text);
std::string split_astral_characters(std::string_view utf8);
std::string joined_surrogates(std::string_view text);

// The Latin-1 bytes of a UTF-8 text, for the few places that still take
// Latin-1 only (the X server's legacy window name): characters up to U+00FF
// as their byte, dashes as "-", "…" as "...", anything else as "?".
std::string latin1_form(std::string_view utf8);

}  // namespace wavelark::base
