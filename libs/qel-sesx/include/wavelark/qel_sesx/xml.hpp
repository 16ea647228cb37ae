#pragma once
// The XML tree of an Audition document.
//
// Our own tokenizer feeds the tree builder directly. It is deliberately
// lenient where Audition files are sloppy (end-tag names are not compared,
// unclosed elements are closed at the end of input) and strict where input
// could be hostile: only the five named references and character references
// resolve, a DOCTYPE is skipped whole and declares nothing, so no entity is
// ever expanded or fetched, and every limit below bounds time and memory.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wavelark::qel_sesx {

inline constexpr std::size_t max_document_bytes = 33554432;
inline constexpr std::size_t max_open_elements = 64;
inline constexpr std::size_t max_elements = 400000;
inline constexpr std::size_t max_attributes = 256;

// Names, values and text view the document's text where they are written
// there and the document's own storage where a reference was resolved or text
// was joined; both live as long as the XmlDocument that holds the tree.
struct XmlAttribute {
    std::string_view name;
    std::string_view value;

    friend bool operator==(const XmlAttribute&, const XmlAttribute&) = default;
};

namespace detail {

template <class Word>
inline Word load_word(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace detail

// Names are short: two overlapping words from each end cover a name of up to
// 16 bytes in two compares, without a loop (whose exit, at a different byte
// for each name, the branch predictor kept missing) or a call to memcmp.
// Every load stays inside both names.
[[gnu::always_inline]] inline bool same_name(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8) {
        if (n > 16) return std::memcmp(p, q, n) == 0;
        using W = std::uint64_t;
        return ((detail::load_word<W>(p) ^ detail::load_word<W>(q)) |
                (detail::load_word<W>(p + n - 8) ^ detail::load_word<W>(q + n - 8))) == 0;
    }
    if (n >= 4) {
        using W = std::uint32_t;
        return ((detail::load_word<W>(p) ^ detail::load_word<W>(q)) |
                (detail::load_word<W>(p + n - 4) ^ detail::load_word<W>(q + n - 4))) == 0;
    }
    // 0 to 3 bytes: the first, middle and last cover them all.
    return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
}

struct XmlElement {
    std::string_view name;
    std::span<const XmlAttribute> attributes;
    std::span<const XmlElement> children;
    // Character data directly inside this element, white space as written.
    std::string_view text;

    // The first attribute or child of exactly that name.
    const std::string_view* attribute(std::string_view wanted) const;
    const XmlElement* child(std::string_view wanted) const;
    // Every element below this one, depth first, each before its children.
    std::vector<const XmlElement*> descendants() const;

    // Same names, attributes, text and children, all the way down.
    bool operator==(const XmlElement& other) const;
};

// A parsed tree: the root element, and the storage the tree's views point
// into (one arena, so reading 400,000 elements costs a few allocations).
// Moving a document keeps every view valid.
class XmlDocument : public XmlElement {
public:
    XmlDocument();
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;
    ~XmlDocument();

private:
    friend class XmlTreeBuilder;
    struct Storage;
    std::unique_ptr<Storage> storage_;
};

struct XmlTooLarge {
    std::size_t bytes = 0;
    friend bool operator==(const XmlTooLarge&, const XmlTooLarge&) = default;
};
struct XmlTooDeep {
    friend bool operator==(const XmlTooDeep&, const XmlTooDeep&) = default;
};
struct XmlTooManyElements {
    friend bool operator==(const XmlTooManyElements&, const XmlTooManyElements&) = default;
};
struct XmlNotWellFormed {
    std::string message;
    std::size_t position = 0;
    friend bool operator==(const XmlNotWellFormed&, const XmlNotWellFormed&) = default;
};
struct XmlNoElement {
    friend bool operator==(const XmlNoElement&, const XmlNoElement&) = default;
};

struct XmlError {
    std::variant<XmlTooLarge, XmlTooDeep, XmlTooManyElements, XmlNotWellFormed, XmlNoElement> kind;

    std::string message() const;
    friend bool operator==(const XmlError&, const XmlError&) = default;
};

// Bytes to text: a UTF-8 or UTF-16 byte-order mark picks the decoding,
// anything else is UTF-8; invalid sequences become U+FFFD. Never fails.
std::string decode_document_text(std::span<const std::uint8_t> bytes);
// UTF-16 without its byte-order mark; an odd last byte is dropped and
// unpaired surrogates become U+FFFD.
std::string decode_utf16_text(std::span<const std::uint8_t> bytes, bool little_endian);

// The root element: the first top-level element of the text, nothing after
// it is read. No partial tree survives an error. The document keeps its own
// copy of the text.
std::expected<XmlDocument, XmlError> parse_xml_tree(std::string_view text);
// The same without the copy: the tree views `text`, which must outlive it.
std::expected<XmlDocument, XmlError> parse_xml_tree_viewing(std::string_view text);

// Told of each element `depth` levels below the root (the root is 0) as soon
// as it is complete, while its part of the tree is still in the cache: a
// reader takes what it needs there instead of in a second pass over the
// whole tree. `open` holds the names of the elements around it, the root
// first. The element is complete and its views stay valid as long as the
// document; the element record itself is the builder's, for the call only.
// A watcher that returns true has taken all it needs from the element's
// children and text: the tree then keeps the element with its name and
// attributes only, and the builder reuses the storage of what was below it
// (so a document read this way never holds more than one such subtree).
// Errors still end the parse as before: what a watcher read is then moot.
class XmlElementWatcher {
public:
    explicit XmlElementWatcher(std::size_t depth) : depth_(depth) {}
    virtual ~XmlElementWatcher() = default;
    virtual bool complete(std::span<const std::string_view> open, const XmlElement& element) = 0;
    std::size_t depth() const { return depth_; }

private:
    std::size_t depth_;
};
std::expected<XmlDocument, XmlError> parse_xml_tree_viewing(std::string_view text, XmlElementWatcher& watcher);

// One start or self-closing tag, "<" to ">" inclusive: name and attributes.
XmlDocument build_element(std::string_view tag);
// The five named references and character references; none for the rest.
std::optional<char32_t> resolve_reference(std::string_view name);

// A decimal number, untrimmed: optional sign, digits with an optional point,
// optional exponent. Overflow gives infinity.
std::optional<double> parse_decimal(std::string_view text);

// Value readers for attributes found with XmlElement::attribute.
std::optional<double> read_number(const std::string_view* value);
std::optional<std::int64_t> read_integer(const std::string_view* value);

namespace detail {

// Plain decimal integers of up to 15 digits, the common case, read exactly
// without the general number parser (every such value is exact as a double,
// so both readers agree). A flag and an out value rather than an optional:
// the optional's bytes went through memory and stalled every caller.
inline bool plain_integer(std::string_view s, std::int64_t& out) {
    const bool negative = !s.empty() && s[0] == '-';
    const std::size_t digits = s.size() - (negative ? 1 : 0);
    if (digits == 0 || digits > 15) return false;
    std::int64_t v = 0;
    for (std::size_t i = negative ? 1 : 0; i < s.size(); ++i) {
        const unsigned d = static_cast<unsigned char>(s[i]) - unsigned{'0'};
        if (d > 9) return false;
        v = v * 10 + static_cast<std::int64_t>(d);
    }
    out = negative ? -v : v;
    return true;
}

double general_number_or(const std::string_view* value, double missing);
std::int64_t general_integer_or(const std::string_view* value, std::int64_t missing);

}  // namespace detail

// The same, `missing` when there is no readable value: plain values, the
// readers' hot path, inline and without an optional in between.
inline double read_number_or(const std::string_view* value, double missing) {
    std::int64_t v = 0;
    if (!value) return missing;
    if (detail::plain_integer(*value, v)) return v == 0 && value->front() == '-' ? -0.0 : static_cast<double>(v);
    return detail::general_number_or(value, missing);
}
inline std::int64_t read_integer_or(const std::string_view* value, std::int64_t missing) {
    std::int64_t v = 0;
    if (!value) return missing;
    if (detail::plain_integer(*value, v)) return v;
    return detail::general_integer_or(value, missing);
}
// "1" or "true" after trimming; `missing` when there is no attribute.
bool read_flag(const std::string_view* value, bool missing);

}  // namespace wavelark::qel_sesx
