/*
 * Turns bytes into padded base64 text and back, with two decoders that differ in what they accept.
 * Both directions rest on one alphabet, from which the decode table is built at compile time, so
 * they cannot disagree. The lenient decoder copies the text without white space, then checks
 * padding and length before it reads a symbol. The strict one reads the text in place, so the
 * offsets in its errors are offsets into the input.
 */
#include "wavelark/base/base64.hpp"

#include <array>

namespace wavelark::base {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Longest text accepted after white space and padding are removed.
constexpr std::size_t max_decoded_text = 89'478'487;

// Entries are 0 to 63 for the alphabet and -1 for every other byte value, '=' included.
constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto decode_table = make_decode_table();

// Vertical tab is deliberately not white space here.
bool is_base64_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Callers word the failure themselves; this text is only for diagnostics.
std::unexpected<Error> reject(const char* why) { return fail(std::string(why)); }

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The bytes 4D 61 6E make n = 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
        out.push_back(alphabet[n & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // The 8 bits fill one symbol and the top two bits of the next: 4D gives 19 and 16, so
        // "TQ==".
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8;
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (!is_base64_space(c)) clean.push_back(c);

    const std::size_t padded_length = clean.size();
    bool padding_removed = false;
    if (clean.ends_with("==")) {
        clean.resize(clean.size() - 2);
        padding_removed = true;
    } else if (clean.ends_with('=')) {
        clean.pop_back();
        padding_removed = true;
    }
    // At most two signs were stripped, so "===" still holds one and fails here.
    if (clean.find('=') != std::string::npos) return reject("base64: misplaced padding");
    // A lone last symbol carries six bits, too few for a byte.
    if (clean.size() % 4 == 1) return reject("base64: invalid length");
    // Padding may be left out, but where present it must complete a group: "TQ" and "TQ==" pass,
    // "TQ=" does not.
    if (padding_removed && padded_length % 4 != 0) return reject("base64: invalid padding");
    if (clean.size() > max_decoded_text) return reject("base64: text too long");

    std::vector<std::uint8_t> out;
    out.reserve(clean.size() / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : clean) {
        const int v = decode_table[static_cast<unsigned char>(c)];
        if (v < 0) return reject("base64: invalid character");
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            // Keeps only the bits not yet written, so acc stays within 12 bits however long the
            // text is.
            acc &= (1u << bits) - 1;
        }
    }
    // Leftover low bits of a short final group are ignored.
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text) {
    // Empty text passes and decodes to no bytes.
    if (text.size() % 4 != 0) return fail(std::string("Invalid base64 length"));
    std::size_t pad = 0;
    if (text.ends_with("==")) pad = 2;
    else if (text.ends_with('=')) pad = 1;
    const std::size_t symbols = text.size() - pad;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        const int v = decode_table[static_cast<unsigned char>(text[i])];
        if (v < 0) {
            // The table gives -1 for '=' too, so misplaced padding is told apart here.
            if (text[i] == '=') return fail("Invalid base64 padding at offset " + std::to_string(i));
            return fail("Invalid base64 symbol at offset " + std::to_string(i));
        }
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            // After the last symbol acc holds the unused bits: "TR==" leaves 0001 and is refused,
            // though base64_decode takes it.
            acc &= (1u << bits) - 1;
        }
    }
    // A short last group leaves 2 or 4 bits that no byte uses; they must be zero.
    if (acc != 0) return fail("Invalid base64 last symbol at offset " + std::to_string(symbols - 1));
    return out;
}

}  // namespace wavelark::base
