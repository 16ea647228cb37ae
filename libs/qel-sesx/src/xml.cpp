#include "wavelark/qel_sesx/xml.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::qel_sesx {

const std::string_view* XmlElement::attribute(std::string_view wanted) const {
    for (const XmlAttribute& a : attributes)
        if (same_name(a.name, wanted)) return &a.value;
    return nullptr;
}

const XmlElement* XmlElement::child(std::string_view wanted) const {
    for (const XmlElement& c : children)
        if (same_name(c.name, wanted)) return &c;
    return nullptr;
}

namespace {

void collect_descendants(const XmlElement& e, std::vector<const XmlElement*>& out) {
    for (const XmlElement& c : e.children) {
        out.push_back(&c);
        collect_descendants(c, out);  // depth is bounded by the tree builder
    }
}

}  // namespace

std::vector<const XmlElement*> XmlElement::descendants() const {
    std::vector<const XmlElement*> out;
    collect_descendants(*this, out);
    return out;
}

bool XmlElement::operator==(const XmlElement& o) const {
    return name == o.name && text == o.text && std::ranges::equal(attributes, o.attributes) &&
           std::ranges::equal(children, o.children);
}

// A bump allocator in chunks of 1 MiB (larger pieces get their own): the
// tree is freed all at once with its document, and chunks of that size come
// from the allocator's heap rather than from fresh pages of the system. A
// subtree that a watcher consumed gives its bytes back (rewind), and the
// chunks it filled are kept to be filled again while they are in the cache.
struct XmlDocument::Storage {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer maps and unmaps every block above 128 KiB, with its
    // shadow: 1 MiB chunks made each small document's parse cost that.
    static constexpr std::size_t chunk_bytes = std::size_t{1} << 16;
#else
    static constexpr std::size_t chunk_bytes = std::size_t{1} << 20;
#endif

    void* allocate(std::size_t bytes, std::size_t align) {
        if (bytes > chunk_bytes / 4) return big.emplace_back(new std::byte[bytes]).get();
        std::size_t at = (used + align - 1) & ~(align - 1);
        if (filled == 0 || at + bytes > chunk_bytes) {
            next_chunk();
            at = 0;
        }
        used = at + bytes;
        return current + at;
    }

    template <class T>
    std::span<const T> copy(std::span<const T> items) {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        if (items.empty()) return {};
        T* out = static_cast<T*>(allocate(items.size() * sizeof(T), alignof(T)));
        std::memcpy(static_cast<void*>(out), items.data(), items.size() * sizeof(T));
        return {out, items.size()};
    }
    // Room for `count` items at the end of the current chunk, for a writer
    // that does not know yet how many it will keep; keep() then takes what
    // was written. Nothing may be allocated in between.
    template <class T>
    T* room(std::size_t count) {
        std::size_t at = (used + alignof(T) - 1) & ~(alignof(T) - 1);
        if (filled == 0 || at + count * sizeof(T) > chunk_bytes) {
            next_chunk();
            at = 0;
        }
        return reinterpret_cast<T*>(current + at);
    }
    template <class T>
    std::span<const T> keep(T* first, std::size_t count) {
        if (count == 0) return {};
        used = static_cast<std::size_t>(reinterpret_cast<std::byte*>(first + count) - current);
        return {first, count};
    }

    std::string_view copy(std::string_view text) {
        if (text.empty()) return {};
        char* out = static_cast<char*>(allocate(text.size(), 1));
        std::memcpy(out, text.data(), text.size());
        return {out, text.size()};
    }

    struct Mark {
        std::size_t filled = 0, used = 0, big = 0;
    };
    Mark mark() const { return {filled, used, big.size()}; }
    // Everything allocated since `m` is given back.
    void rewind(const Mark& m) {
        filled = m.filled;
        used = m.used;
        current = filled ? chunks[filled - 1].get() : nullptr;
        big.resize(m.big);
    }

    void next_chunk() {
        if (filled == chunks.size()) chunks.emplace_back(new std::byte[chunk_bytes]);
        current = chunks[filled++].get();
        used = 0;
    }

    // chunks[0, filled) are in use, the last one (`current`) up to `used`;
    // the rest are spare.
    std::vector<std::unique_ptr<std::byte[]>> chunks, big;
    std::size_t filled = 0;
    std::size_t used = 0;
    std::byte* current = nullptr;
};

XmlDocument::XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

std::string XmlError::message() const {
    struct Visitor {
        std::string operator()(const XmlTooLarge& e) const {
            return fmt::format("file too large ({} bytes, limit {})", e.bytes, max_document_bytes);
        }
        std::string operator()(const XmlTooDeep&) const {
            return fmt::format("elements nested deeper than {}", max_open_elements);
        }
        std::string operator()(const XmlTooManyElements&) const {
            return fmt::format("more than {} elements", max_elements);
        }
        std::string operator()(const XmlNotWellFormed& e) const {
            return fmt::format("not well-formed XML at byte {}: {}", e.position, e.message);
        }
        std::string operator()(const XmlNoElement&) const { return "no XML element"; }
    };
    return std::visit(Visitor{}, kind);
}

// ---------------------------------------------------------------- decoding

std::string decode_utf16_text(std::span<const std::uint8_t> bytes, bool little_endian) {
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char32_t {
        const std::uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        return little_endian ? static_cast<char32_t>(a | (b << 8)) : static_cast<char32_t>((a << 8) | b);
    };
    std::string out;
    out.reserve(units * 2);
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                base::utf8_append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        base::utf8_append(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : u);
    }
    return out;
}

std::string decode_document_text(std::span<const std::uint8_t> bytes) {
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        const std::string_view rest = all.substr(3);
        return base::is_valid_utf8(rest) ? std::string(rest) : base::utf8_lossy(rest);
    }
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decode_utf16_text(bytes.subspan(2), true);
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decode_utf16_text(bytes.subspan(2), false);
    return base::is_valid_utf8(all) ? std::string(all) : base::utf8_lossy(all);
}

// ---------------------------------------------------------------- references

std::optional<char32_t> resolve_reference(std::string_view name) {
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "amp") return U'&';
    if (name == "quot") return U'"';
    if (name == "apos") return U'\'';
    if (name.empty() || name[0] != '#') return std::nullopt;
    std::string_view digits = name.substr(1);
    unsigned radix = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
        radix = 16;
        digits.remove_prefix(1);
    }
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
        unsigned d = 0;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (radix == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (radix == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        n = n * radix + d;
        if (n > 4294967295ULL) return std::nullopt;
    }
    if (n == 0 || (n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) return std::nullopt;
    return static_cast<char32_t>(n);
}

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Attribute values look at most 12 bytes ahead for the semicolon, so a long
// run of ampersands stays linear.
void append_attribute_value(std::string& out, std::string_view v) {
    std::size_t amp = v.find('&');
    if (amp == std::string_view::npos) {
        out.append(v);
        return;
    }
    out.reserve(v.size());
    std::size_t i = 0;
    while (amp != std::string_view::npos) {
        out.append(v.substr(i, amp - i));
        const std::size_t window_end = std::min(v.size(), amp + 13);
        std::size_t semi = std::string_view::npos;
        for (std::size_t k = amp + 1; k < window_end; ++k)
            if (v[k] == ';') {
                semi = k;
                break;
            }
        if (semi == std::string_view::npos) {
            out.push_back('&');
            i = amp + 1;
        } else {
            if (auto c = resolve_reference(v.substr(amp + 1, semi - amp - 1)))
                base::utf8_append(out, *c);
            else
                out.append(v.substr(amp, semi - amp + 1));
            i = semi + 1;
        }
        amp = v.find('&', i);
    }
    out.append(v.substr(i));
}

}  // namespace

// Builds the tree of one document into its storage. Elements are finished
// innermost first. An element is written once, at the end of `pending_`,
// where it stays while it is open: its children are the run after it,
// copied once into the arena as one array when it closes, and it is then
// the last of its parent's run.
class XmlTreeBuilder {
public:
    static std::expected<XmlDocument, XmlError> parse(std::string_view text, bool copy,
                                                      XmlElementWatcher* watcher = nullptr) {
        if (text.size() > max_document_bytes) return std::unexpected(XmlError{XmlTooLarge{text.size()}});
        auto storage = std::make_unique<XmlDocument::Storage>();
        if (copy) text = storage->copy(text);
        XmlDocument doc;
        XmlTreeBuilder builder(text, *storage);
        builder.watcher_ = watcher;
        if (auto err = builder.run(doc)) return std::unexpected(std::move(*err));
        doc.storage_ = std::move(storage);
        return doc;
    }

    static XmlDocument tag_document(std::string_view tag) {
        auto storage = std::make_unique<XmlDocument::Storage>();
        const std::string_view own = storage->copy(tag);
        XmlDocument doc;
        static_cast<XmlElement&>(doc) = XmlTreeBuilder(own, *storage).element_of(own);
        doc.storage_ = std::move(storage);
        return doc;
    }

    XmlTreeBuilder(std::string_view text, XmlDocument::Storage& storage)
        : st_(storage), t_(text), n_(text.size()) {}

    std::optional<XmlError> run(XmlElement& root) {
        if (n_ >= 3 && t_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        stack_.reserve(max_open_elements);
        text_buffers_.resize(max_open_elements);
        while (pos_ < n_ && !(root_ && stack_.empty())) {
            if (t_[pos_] != '<') {
                character_data();
                continue;
            }
            if (auto err = markup()) return err;
        }
        while (!stack_.empty()) close_innermost();
        if (!root_) return XmlError{XmlNoElement{}};
        root = *root_;
        return std::nullopt;
    }

    // One start or self-closing tag, "<" to ">" inclusive.
    XmlElement element_of(std::string_view tag) {
        XmlElement e;
    std::string_view inner = tag;
    if (!inner.empty() && inner.front() == '<') inner.remove_prefix(1);
    if (!inner.empty() && inner.back() == '>') inner.remove_suffix(1);
    if (!inner.empty() && inner.back() == '/') inner.remove_suffix(1);
    std::size_t p = 0;
    while (p < inner.size() && !is_xml_space(inner[p])) ++p;
    e.name = inner.substr(0, p);

    const std::size_t n = inner.size();
    auto skip_space = [&] {
        while (p < n && is_xml_space(inner[p])) ++p;
    };
    // Skips a quoted value starting at p; returns the value without quotes.
    auto quoted = [&]() -> std::optional<std::string_view> {
        const char q = inner[p];
        const std::size_t close = inner.find(q, p + 1);
        if (close == std::string_view::npos) {
            p = n;
            return std::nullopt;
        }
        std::string_view v = inner.substr(p + 1, close - p - 1);
        p = close + 1;
        return v;
    };
    auto skip_bare = [&] {
        while (p < n && !is_xml_space(inner[p])) ++p;
    };
    attrs_.clear();
    while (attrs_.size() < max_attributes) {
        skip_space();
        if (p >= n) break;
        const char c = inner[p];
        if (c == '"' || c == '\'') {  // a value without a name
            (void)quoted();
            continue;
        }
        if (c == '=') {  // a missing name
            ++p;
            skip_space();
            if (p < n && (inner[p] == '"' || inner[p] == '\''))
                (void)quoted();
            else
                skip_bare();
            continue;
        }
        const std::size_t name_start = p;
        while (p < n && !is_xml_space(inner[p]) && inner[p] != '=' && inner[p] != '"' && inner[p] != '\'') ++p;
        const std::string_view name = inner.substr(name_start, p - name_start);
        skip_space();
        if (p >= n || inner[p] != '=') continue;  // no "=": dropped
        ++p;
        skip_space();
        if (p >= n) break;
        if (inner[p] != '"' && inner[p] != '\'') {  // unquoted value: dropped
            skip_bare();
            continue;
        }
        const auto value = quoted();
        if (!value) break;
        attrs_.push_back({name, attribute_value(*value)});
    }
    e.attributes = st_.copy(std::span<const XmlAttribute>(attrs_));
        return e;
    }

private:
    struct Open {
        std::size_t at = 0;     // the element, pending_[at]
        bool buffered = false;  // text joined in text_buffers_[depth]
    };

    static XmlError syntax(std::string_view what, std::size_t at) {
        return XmlError{XmlNotWellFormed{fmt::format("syntax error: {}", what), at}};
    }
    static XmlError not_closed(std::string_view what, std::string_view closer, std::size_t at) {
        return syntax(fmt::format("{} not closed: `{}` not found before end of input", what, closer), at);
    }

    // Attribute values look at most 12 bytes ahead for the semicolon, so a
    // long run of ampersands stays linear. Values without a reference view
    // the text as written.
    std::string_view attribute_value(std::string_view v) {
        if (v.find('&') == std::string_view::npos) return v;
        value_buffer_.clear();
        append_attribute_value(value_buffer_, v);
        return st_.copy(std::string_view(value_buffer_));
    }

    std::string& start_buffer(Open& o) {
        std::string& b = text_buffers_[stack_.size() - 1];
        b.assign(pending_[o.at].text);
        o.buffered = true;
        return b;
    }

    // Text that continues the element's text where it is written stays a
    // view; anything else is joined in the element's buffer.
    void append_text(std::string_view s) {
        if (stack_.empty() || s.empty()) return;
        Open& o = stack_.back();
        std::string_view& t = pending_[o.at].text;
        if (o.buffered) {
            text_buffers_[stack_.size() - 1].append(s);
        } else if (t.empty()) {
            t = s;
        } else if (t.data() + t.size() == s.data()) {
            t = std::string_view(t.data(), t.size() + s.size());
        } else {
            start_buffer(o).append(s);
        }
    }

    void append_char(char32_t c) {
        if (stack_.empty()) return;
        Open& o = stack_.back();
        base::utf8_append(o.buffered ? text_buffers_[stack_.size() - 1] : start_buffer(o), c);
    }

    void character_data() {
        std::size_t i = pos_;
        while (i < n_ && t_[i] != '<' && t_[i] != '&') ++i;
        append_text(t_.substr(pos_, i - pos_));
        pos_ = i;
        if (i >= n_ || t_[i] != '&') return;
        // A reference only when a semicolon comes before the next "&" or "<".
        std::size_t j = i + 1;
        while (j < n_ && t_[j] != ';' && t_[j] != '&' && t_[j] != '<') ++j;
        if (j < n_ && t_[j] == ';') {
            const std::string_view name = t_.substr(i + 1, j - i - 1);
            if (auto c = resolve_reference(name))
                append_char(*c);
            else
                append_text(t_.substr(i, j - i + 1));
            pos_ = j + 1;
        } else {
            append_text(t_.substr(i, j - i));
            pos_ = j;
        }
    }

    bool starts(std::size_t at, std::string_view s) const { return t_.substr(at, s.size()) == s; }
    // The rest of the input is a proper prefix of `s` (a truncated opener).
    bool truncated_prefix(std::size_t at, std::string_view s) const {
        const std::string_view rest = t_.substr(at);
        return rest.size() < s.size() && s.substr(0, rest.size()) == rest;
    }

    std::optional<XmlError> open_element(std::string_view tag, bool self_closing) {
        if (auto err = check_limits()) return err;
        pending_.push_back(element_of(tag));
        return opened(self_closing);
    }

    std::optional<XmlError> check_limits() {
        if (++count_ > max_elements) return XmlError{XmlTooManyElements{}};
        if (stack_.size() >= max_open_elements) return XmlError{XmlTooDeep{}};
        return std::nullopt;
    }

    // The element at the end of pending_ has been read; it stays there open.
    [[gnu::always_inline]] std::optional<XmlError> opened(bool self_closing) {
        if (self_closing) {
            finished(false);
            return std::nullopt;
        }
        // Only one element at the watcher's depth is open at a time.
        if (watcher_ && stack_.size() == watcher_->depth()) [[unlikely]]
            watch_mark_ = st_.mark();
        stack_.push_back({pending_.size() - 1, false});
        return std::nullopt;
    }

    // The element at the end of pending_ is complete and stays there in its
    // parent's run, or becomes the root. `closed`: it had an end tag (or was
    // closed at the end of the input), so its subtree began in the arena at
    // watch_mark_.
    void finished(bool closed) {
        if (watcher_ && stack_.size() == watcher_->depth()) [[unlikely]]
            watched(closed);
        if (stack_.empty()) {
            if (!root_) root_ = pending_.back();
            pending_.pop_back();
        }
    }

    // Out of line: the common path above stays small enough to inline.
    [[gnu::noinline]] void watched(bool closed) {
        XmlElement& e = pending_.back();
        if (!tell_watcher(e)) return;
        e.children = {};
        e.text = {};
        if (closed) st_.rewind(watch_mark_);
    }

    bool tell_watcher(const XmlElement& e) {
        std::array<std::string_view, max_open_elements> open;
        for (std::size_t k = 0; k < stack_.size(); ++k) open[k] = pending_[stack_[k].at].name;
        return watcher_->complete(std::span<const std::string_view>(open.data(), stack_.size()), e);
    }

    void close_innermost() {
        const Open o = stack_.back();
        XmlElement& e = pending_[o.at];
        if (o.buffered) e.text = st_.copy(std::string_view(text_buffers_[stack_.size() - 1]));
        stack_.pop_back();
        e.children = st_.copy(std::span<const XmlElement>(pending_.data() + o.at + 1, pending_.size() - o.at - 1));
        pending_.resize(o.at + 1);
        finished(true);
    }

    // At a "<": the byte after it tells the kind of markup. Inlined into
    // the parse loop, with the tag and its opening: the calls between them
    // took a tenth of the time of a document of many small elements.
    [[gnu::always_inline]] std::optional<XmlError> markup() {
        const std::size_t start = pos_;
        const char next = start + 1 < n_ ? t_[start + 1] : '\0';
        if (next == '/') {
            const std::size_t close = t_.find('>', start + 2);
            if (close == std::string_view::npos) return not_closed("tag", ">", n_);
            pos_ = close + 1;
            if (stack_.empty()) [[unlikely]] {
                // The name, for the message only.
                std::size_t name_end = start + 2;
                while (name_end < close && !is_xml_space(t_[name_end])) ++name_end;
                return XmlError{XmlNotWellFormed{
                    fmt::format("ill-formed document: close tag `</{}>` does not match any open tag",
                                t_.substr(start + 2, name_end - start - 2)),
                    pos_}};
            }
            close_innermost();
            return std::nullopt;
        }
        if (next == '?') {
            const bool declaration = starts(start + 2, "xml") &&
                                     (start + 5 >= n_ || is_xml_space(t_[start + 5]) || t_[start + 5] == '?');
            const std::size_t close = t_.find("?>", start + 2);
            if (close == std::string_view::npos)
                return not_closed(declaration ? "XML declaration" : "processing instruction", "?>", n_);
            pos_ = close + 2;
            return std::nullopt;
        }
        if (next == '!') return bang(start);
        return tag(start);
    }

    std::optional<XmlError> bang(std::size_t start) {
        if (starts(start, "<!--")) {
            const std::size_t close = t_.find("-->", start + 4);
            if (close == std::string_view::npos) return not_closed("comment", "-->", n_);
            pos_ = close + 3;
            return std::nullopt;
        }
        if (starts(start, "<![CDATA[")) {
            const std::size_t close = t_.find("]]>", start + 9);
            if (close == std::string_view::npos) return not_closed("CDATA", "]]>", n_);
            append_text(t_.substr(start + 9, close - start - 9));
            pos_ = close + 3;
            return std::nullopt;
        }
        if (n_ - start >= 9 && base::eq_ignore_ascii_case(t_.substr(start + 2, 7), "DOCTYPE")) return doctype(start);
        if (truncated_prefix(start, "<!--")) return not_closed("comment", "-->", n_);
        if (truncated_prefix(start, "<![CDATA[")) return not_closed("CDATA", "]]>", n_);
        if (n_ - start < 9 && base::eq_ignore_ascii_case(t_.substr(start + 2), std::string_view("DOCTYPE").substr(0, n_ - start - 2)))
            return not_closed("DOCTYPE", ">", n_);
        return syntax("unknown or missed symbol in markup", start + 2);
    }

    // Skipped whole, internal subset included: nothing it declares is used.
    std::optional<XmlError> doctype(std::size_t start) {
        std::size_t i = start + 9;
        while (i < n_ && is_xml_space(t_[i])) ++i;
        const std::size_t name_start = i;
        while (i < n_ && !is_xml_space(t_[i]) && t_[i] != '[' && t_[i] != '>') ++i;
        const bool has_name = i > name_start;
        int depth = 0;
        char quote = 0;
        while (i < n_) {
            const char c = t_[i];
            if (quote) {
                if (c == quote) quote = 0;
                ++i;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                if (depth > 0) --depth;
            } else if (depth > 0 && starts(i, "<!--")) {
                const std::size_t close = t_.find("-->", i + 4);
                if (close == std::string_view::npos) break;
                i = close + 3;
                continue;
            } else if (depth > 0 && starts(i, "<?")) {
                const std::size_t close = t_.find("?>", i + 2);
                if (close == std::string_view::npos) break;
                i = close + 2;
                continue;
            } else if (c == '>' && depth == 0) {
                pos_ = i + 1;
                if (!has_name)
                    return XmlError{XmlNotWellFormed{
                        "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type",
                        pos_}};
                return std::nullopt;
            }
            ++i;
        }
        return not_closed("DOCTYPE", ">", n_);
    }

    // Byte classes of the one-pass tag reader.
    static constexpr std::uint8_t space_class = 1, attribute_name_end = 2, tag_name_end = 4;
    // Where a value in double (single) quotes stops the one-pass reader: its
    // closing quote, or a reference.
    static constexpr std::uint8_t double_value_end = 8, single_value_end = 16;
    static constexpr std::array<std::uint8_t, 256> tag_classes = [] {
        std::array<std::uint8_t, 256> c{};
        for (const unsigned char b : {' ', '\t', '\r', '\n'}) c[b] = space_class | attribute_name_end | tag_name_end;
        for (const unsigned char b : {'=', '"', '\'', '>'}) c[b] |= attribute_name_end;
        for (const unsigned char b : {'>', '/', '"', '\''}) c[b] |= tag_name_end;
        c['"'] |= double_value_end;
        c['\''] |= single_value_end;
        c['&'] |= double_value_end | single_value_end;
        return c;
    }();
    static std::uint8_t class_of(char c) { return tag_classes[static_cast<unsigned char>(c)]; }

    // The first index from `i` on whose byte is in one of `classes`, or n_.
    // (Byte loops: names and values are short, and 16-byte steps measured
    // slower here.)
    std::size_t scan_to(std::size_t i, std::uint8_t classes) const {
        while (i < n_ && !(class_of(t_[i]) & classes)) ++i;
        return i;
    }

    // The first index from `i` on of a value's closing quote `q` or of an
    // "&", or n_: one table test a byte.
    std::size_t value_end(std::size_t i, char q) const {
        return scan_to(i, q == '"' ? double_value_end : single_value_end);
    }

    // The common tag in one pass: a name, then name="value" pairs (either
    // quote, white space around "="), then ">" or "/>". The element is the
    // one element_of gives for the same tag, its attributes written straight
    // into the arena; anything else, a reference in a value, an unclosed
    // value or a tag near the attribute limit returns npos, and the general
    // path reads the tag from its start again.
    std::size_t plain_tag(std::size_t start, XmlElement& e) {
        constexpr std::size_t none = std::string_view::npos;
        const char* t = t_.data();
        std::size_t i = start + 1;
        for (;; ++i) {
            i = scan_to(i, tag_name_end);
            if (i >= n_) return none;
            const char c = t[i];
            if (c == '"' || c == '\'') return none;
            if (c != '/' || (i + 1 < n_ && t[i + 1] == '>')) break;
        }
        if (i == start + 1) return none;
        // Views made from the bounds just checked (substr would check again).
        e.name = std::string_view(t + start + 1, i - start - 1);
        XmlAttribute* const attrs = st_.room<XmlAttribute>(max_attributes);
        std::size_t count = 0;
        for (;;) {
            while (i < n_ && (class_of(t[i]) & space_class)) ++i;
            if (i >= n_) return none;
            if (t[i] == '>') break;
            if (t[i] == '/' && i + 1 < n_ && t[i + 1] == '>') {
                ++i;
                break;
            }
            if (count + 1 >= max_attributes) return none;
            const std::size_t name_start = i;
            i = scan_to(i, attribute_name_end);
            if (i == name_start || i >= n_) return none;
            const std::string_view name(t + name_start, i - name_start);
            while (i < n_ && (class_of(t[i]) & space_class)) ++i;
            if (i >= n_ || t[i] != '=') return none;
            ++i;
            while (i < n_ && (class_of(t[i]) & space_class)) ++i;
            if (i >= n_ || (t[i] != '"' && t[i] != '\'')) return none;
            const char q = t[i++];
            const std::size_t value_start = i;
            i = value_end(i, q);
            if (i >= n_ || t[i] != q) return none;  // unclosed, or a reference for the general path
            ::new (static_cast<void*>(attrs + count++)) XmlAttribute{name, std::string_view(t + value_start, i - value_start)};
            ++i;
        }
        e.attributes = st_.keep(attrs, count);
        return i;
    }

    [[gnu::always_inline]] std::optional<XmlError> tag(std::size_t start) {
        if (const std::size_t end = plain_tag(start, pending_.emplace_back()); end != std::string_view::npos) {
            if (auto err = check_limits()) return err;
            pos_ = end + 1;
            return opened(t_[end - 1] == '/');
        }
        pending_.pop_back();
        std::size_t i = start + 1;
        char quote = 0;
        for (;;) {
            // Jump to the next byte that matters.
            if (quote) {
                const void* hit = std::memchr(t_.data() + i, quote, n_ - i);
                if (!hit) {
                    return not_closed("attribute value", quote == '"' ? "\"" : "'", n_);
                }
                i = static_cast<std::size_t>(static_cast<const char*>(hit) - t_.data()) + 1;
                quote = 0;
                continue;
            }
            while (i < n_ && t_[i] != '>' && t_[i] != '"' && t_[i] != '\'') ++i;
            if (i >= n_) return not_closed("tag", ">", n_);
            if (t_[i] == '>') break;
            quote = t_[i];
            ++i;
        }
        const std::string_view whole = t_.substr(start, i - start + 1);
        pos_ = i + 1;
        const bool self_closing = whole.size() >= 3 && whole[whole.size() - 2] == '/';
        return open_element(whole, self_closing);
    }

    XmlDocument::Storage& st_;
    std::string_view t_;
    std::size_t n_;
    std::size_t pos_ = 0;
    std::size_t count_ = 0;
    std::vector<Open> stack_;
    std::vector<XmlElement> pending_;
    std::vector<std::string> text_buffers_;
    std::vector<XmlAttribute> attrs_;
    std::string value_buffer_;
    std::optional<XmlElement> root_;
    XmlElementWatcher* watcher_ = nullptr;
    XmlDocument::Storage::Mark watch_mark_;
};

std::expected<XmlDocument, XmlError> parse_xml_tree(std::string_view text) { return XmlTreeBuilder::parse(text, true); }
std::expected<XmlDocument, XmlError> parse_xml_tree_viewing(std::string_view text) {
    return XmlTreeBuilder::parse(text, false);
}
std::expected<XmlDocument, XmlError> parse_xml_tree_viewing(std::string_view text, XmlElementWatcher& watcher) {
    return XmlTreeBuilder::parse(text, false, &watcher);
}

XmlDocument build_element(std::string_view tag) { return XmlTreeBuilder::tag_document(tag); }

// ---------------------------------------------------------------- values

std::optional<double> parse_decimal(std::string_view s) {
    if (s.empty()) return std::nullopt;
    if (s[0] == '+') {
        s.remove_prefix(1);
        if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
    }
    // Digits, point, exponent and signs only: from_chars alone would also
    // take "nan(...)"; inf and nan are never finite, so they may as well fail.
    for (char c : s) {
        const bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
        if (!ok) return std::nullopt;
    }
    double v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ptr != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as the nearest tiny value or zero; overflow is not finite.
        const std::string copy(s);
        v = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return v;
}

namespace {

// The common decimal, "-12.375": digits on both sides of one point, 15 of
// them at most, nothing else. Both the digits as an integer and the power of
// ten are exact doubles, so their quotient is rounded once, to the nearest:
// the value from_chars gives (signed zero included), without its search.
bool plain_decimal(std::string_view s, double& out) {
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = !s.empty() && s[0] == '-';
    std::uint64_t digits = 0;
    std::size_t count = 0, point = std::string_view::npos;
    for (std::size_t i = negative ? 1 : 0; i < s.size(); ++i) {
        const unsigned d = static_cast<unsigned char>(s[i]) - unsigned{'0'};
        if (d <= 9) {
            if (++count > 15) return false;
            digits = digits * 10 + d;
        } else if (s[i] == '.' && point == std::string_view::npos && count > 0) {
            point = count;
        } else {
            return false;
        }
    }
    // Rounded once only where doubles are evaluated as doubles.
    if (point == std::string_view::npos || point == count || FLT_EVAL_METHOD != 0) return false;
    const double v = static_cast<double>(digits) / powers[count - point];
    out = negative ? -v : v;
    return true;
}

std::optional<double> general_number(std::string_view value) {
    if (double d = 0; plain_decimal(value, d)) return d;
    const auto v = parse_decimal(base::trim_unicode(value));
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<std::int64_t> general_integer(const std::string_view* value) {
    const auto v = read_number(value);
    if (!v) return std::nullopt;
    constexpr double limit = 4503599627370496.0;
    const double r = std::round(*v);
    return static_cast<std::int64_t>(std::clamp(r, -limit, limit));
}

}  // namespace

std::optional<double> read_number(const std::string_view* value) {
    if (!value) return std::nullopt;
    std::int64_t v = 0;
    if (detail::plain_integer(*value, v)) return v == 0 && value->front() == '-' ? -0.0 : static_cast<double>(v);
    return general_number(*value);
}

std::optional<std::int64_t> read_integer(const std::string_view* value) {
    std::int64_t v = 0;
    if (value && detail::plain_integer(*value, v)) return v;
    return general_integer(value);
}

namespace detail {

double general_number_or(const std::string_view* value, double missing) { return general_number(*value).value_or(missing); }

std::int64_t general_integer_or(const std::string_view* value, std::int64_t missing) {
    return general_integer(value).value_or(missing);
}

}  // namespace detail

bool read_flag(const std::string_view* value, bool missing) {
    if (!value) return missing;
    const std::string_view s = base::trim_unicode(*value);
    return s == "1" || s == "true";
}

}  // namespace wavelark::qel_sesx
