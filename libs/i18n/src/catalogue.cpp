/*
 * Parses catalogue text into exact entries and placeholder patterns, and translates texts with
 * them. Parsing sorts the candidate lists once, so a lookup can take the first pattern that
 * matches. A lookup goes from the exact entry to the white-space rule, then the patterns, then the
 * trailing dots. Filling a matched pattern's template looks its marked captures up again, so
 * lookup and filling call each other; the depth grows by one at each nested lookup, which ends the
 * recursion.
 */
#include "wavelark/i18n/catalogue.hpp"

#include <algorithm>
#include <numeric>

#include "wavelark/base/text.hpp"

namespace wavelark::i18n {

namespace {

// Parsing and lookup both take their by_first_char key from here, so the two agree; both pass a
// text that is not empty.
char32_t first_char(std::string_view text) {
    std::size_t at = 0;
    return base::utf8_next(text, at);
}

// The leading run of markers of a placeholder name.
std::string_view markers(std::string_view name) { return name.substr(0, name.find_first_not_of("@#")); }
// Markers may come in either order: "@#0" and "#@1" are both a count and translated.
bool is_count(std::string_view name) { return markers(name).find('#') != std::string_view::npos; }
bool is_translated(std::string_view name) { return markers(name).find('@') != std::string_view::npos; }

// The captures of a pattern that matches `text`, or none.
bool match(const CataloguePattern& p, std::string_view text, std::vector<std::string_view>& captures) {
    // A failed match can leave the captures of its earlier placeholders behind, so each call
    // starts afresh.
    captures.clear();
    // The length and both ends first: most candidates fail there without a search.
    if (text.size() < p.shortest || !text.starts_with(p.pieces[0]) || !text.ends_with(p.pieces.back())) return false;
    std::string_view rest = text.substr(p.pieces[0].size());
    for (std::size_t i = 0; i < p.names.size(); ++i) {
        const std::string_view after = p.pieces[i + 1];
        std::string_view capture;
        if (i + 1 < p.names.size()) {
            // Two placeholders in a row have an empty piece between them and nothing to show where
            // the first ends, so such a pattern matches no text.
            if (after.empty() || rest.empty()) return false;
            // A capture is never empty: the piece is looked for a character in.
            const std::size_t step = std::max<std::size_t>(1, base::utf8_sequence_length(rest, 0));
            // The first occurrence ends the capture and is not reconsidered: "{a} of {b}" on "x of
            // y of z" gives "x" and "y of z".
            const std::size_t at = rest.find(after, step);
            if (at == std::string_view::npos) return false;
            capture = rest.substr(0, at);
            rest = rest.substr(at + after.size());
        } else {
            // The piece before may have used up bytes of the ending checked above, so the ending
            // is checked again on what is left.
            if (rest.size() <= after.size() || !rest.ends_with(after)) return false;
            capture = rest.substr(0, rest.size() - after.size());
        }
        // Only the first byte has to be a digit: "12" and "1.5" pass, "three" fails.
        if (is_count(p.names[i]) && !(capture.front() >= '0' && capture.front() <= '9')) return false;
        captures.push_back(capture);
    }
    return true;
}

// Placeholders are found by their full name, markers included, and may repeat or change order.
// Captured text goes straight to the output and is not searched for braces.
std::string fill_template(const Catalogue& catalogue, const CataloguePattern& p,
                          const std::vector<std::string_view>& captures, std::uint8_t depth) {
    std::size_t room = p.translation.size();
    for (const std::string_view c : captures) room += c.size();
    std::string out;
    out.reserve(room);
    std::string_view rest = p.translation;
    while (!rest.empty()) {
        const std::size_t open = rest.find('{');
        if (open == std::string_view::npos) break;
        out.append(rest.substr(0, open));
        const std::size_t close = rest.find('}', open + 1);
        const std::string_view name =
            close == std::string_view::npos ? std::string_view() : rest.substr(open + 1, close - open - 1);
        const auto it = name.empty() ? p.names.end() : std::find(p.names.begin(), p.names.end(), name);
        // A brace that opens no known name is copied alone and the scan goes on behind it: with
        // "a" captured as "it", "{b}{a}{a}" gives "{b}itit".
        if (it == p.names.end()) {
            out.push_back('{');
            rest = rest.substr(open + 1);
            continue;
        }
        const std::string_view capture = captures[static_cast<std::size_t>(it - p.names.begin())];
        std::optional<Translation> inner;
        if (is_translated(name)) inner = lookup_translation(catalogue, capture, static_cast<std::uint8_t>(depth + 1));
        out.append(inner ? inner->text() : capture);
        rest = rest.substr(close + 1);
    }
    out.append(rest);
    return out;
}

}  // namespace

// The literal text before each placeholder is kept even when empty: "{#n} clips" gives the pieces
// "" and " clips" and the name "#n".
std::optional<CompiledPattern> compile_pattern(std::string_view text) {
    CompiledPattern out;
    std::string_view rest = text;
    for (;;) {
        const std::size_t open = rest.find('{');
        const std::size_t close = rest.find('}');
        if (open == std::string_view::npos) {
            if (close != std::string_view::npos) return std::nullopt;
            out.pieces.push_back(rest);
            return out;
        }
        if (close == std::string_view::npos || close < open) return std::nullopt;
        const std::string_view name = rest.substr(open + 1, close - open - 1);
        if (name.empty() || name.find('{') != std::string_view::npos) return std::nullopt;
        out.pieces.push_back(rest.substr(0, open));
        out.names.push_back(name);
        rest = rest.substr(close + 1);
    }
}

std::expected<CatalogueEntry, std::string> parse_catalogue_line(std::string_view line) {
    std::string_view fields[3];
    std::size_t count = 0;
    std::string_view rest = line;
    for (;;) {
        const std::size_t tab = rest.find('\t');
        if (count < 3) fields[count] = rest.substr(0, tab);
        // Counting goes on past the third field, so a line with four is rejected rather than cut
        // short.
        ++count;
        if (tab == std::string_view::npos) break;
        rest = rest.substr(tab + 1);
    }
    if (count != 3 || fields[1].empty() || fields[2].empty())
        return std::unexpected("expected `context<TAB>source<TAB>translation`: " + std::string(line));
    return CatalogueEntry{fields[0], fields[1], fields[2]};
}

Catalogue Catalogue::parse(std::string_view text) {
    Catalogue c;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        // Left in place, the '\r' of a CRLF ending would become part of the translation.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // The blank test comes first, since front() needs at least one character.
        if (base::trim_unicode(line).empty() || line.front() == '#') continue;
        const auto entry = parse_catalogue_line(line);
        if (!entry) continue;  // a bad line never stops the catalogue loading
        auto source = compile_pattern(entry->source);
        // Both sides must compile; otherwise the braces are literal text, so "Show {x}" translated
        // as "SHOW }" becomes an exact entry.
        if (source && !source->names.empty() && compile_pattern(entry->translation)) {
            // The lists hold indices because the growing vector may move its patterns.
            const auto index = static_cast<std::uint32_t>(c.patterns.size());
            c.patterns.push_back({std::move(source->pieces), std::move(source->names), entry->source,
                                  entry->translation});
            CataloguePattern& added = c.patterns.back();
            // "Undo {@l}" has 5 literal bytes and one capture, so its shortest match is 6 bytes.
            added.shortest = added.names.size();
            for (const std::string_view piece : added.pieces) added.shortest += piece.size();
            const std::string_view first = c.patterns.back().pieces.front();
            if (first.empty())
                c.leading_placeholder.push_back(index);
            else
                c.by_first_char[first_char(first)].push_back(index);
        } else {
            // Of equal exact sources the later line wins, while equal patterns are all kept and
            // the earlier one is tried first.
            c.exact.insert_or_assign(entry->source, entry->translation);
        }
    }
    // More placeholders first, then longer literal text; ties in catalogue order.
    const auto literal = [&](std::uint32_t i) {
        std::size_t n = 0;
        for (const std::string_view piece : c.patterns[i].pieces) n += piece.size();
        return n;
    };
    // "Undo steps: {0}" has 12 literal bytes against 5 in "Undo {@l}", so it gets "Undo steps: 12"
    // first.
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        const std::size_t na = c.patterns[a].names.size(), nb = c.patterns[b].names.size();
        if (na != nb) return na > nb;
        return literal(a) > literal(b);
    };
    for (auto& [ch, list] : c.by_first_char) std::stable_sort(list.begin(), list.end(), before);
    std::stable_sort(c.leading_placeholder.begin(), c.leading_placeholder.end(), before);
    return c;
}

std::optional<Translation> lookup_translation(const Catalogue& catalogue, std::string_view text, std::uint8_t depth) {
    if (const auto it = catalogue.exact.find(text); it != catalogue.exact.end()) return Translation{it->second, {}, false};
    if (depth >= max_lookup_depth || text.empty()) return std::nullopt;
    const std::string_view trimmed = base::trim_unicode(text);
    // Outer white space is put back unchanged around the translation. The nested lookup uses up a
    // level, so at depth 3 the trimmed text can find just an exact entry.
    if (trimmed.size() != text.size()) {
        if (trimmed.empty()) return std::nullopt;
        auto inner = lookup_translation(catalogue, trimmed, static_cast<std::uint8_t>(depth + 1));
        if (!inner) return std::nullopt;
        // The trimmed view points into `text`, so the distance between the two starts is the
        // length of the leading white space.
        const std::size_t lead = static_cast<std::size_t>(trimmed.data() - text.data());
        std::string out;
        out.reserve(text.size() - trimmed.size() + inner->text().size());
        out.append(text.substr(0, lead));
        out.append(inner->text());
        out.append(text.substr(lead + trimmed.size()));
        return Translation{{}, std::move(out), true};
    }
    std::vector<std::string_view> captures;
    const auto try_list = [&](const std::vector<std::uint32_t>& list) -> std::optional<Translation> {
        for (const std::uint32_t i : list) {
            const CataloguePattern& p = catalogue.patterns[i];
            // The first match settles the lookup, even when its captures have no translation and
            // are copied as they are.
            if (match(p, text, captures)) return Translation{{}, fill_template(catalogue, p, captures, depth), true};
        }
        return std::nullopt;
    };
    // Patterns that open with literal text go before those that open with a placeholder, however
    // many placeholders either has.
    if (const auto it = catalogue.by_first_char.find(first_char(text)); it != catalogue.by_first_char.end())
        if (auto found = try_list(it->second)) return found;
    if (auto found = try_list(catalogue.leading_placeholder)) return found;
    // A text that opens a dialog: its words translated, its "..." or "…" kept.
    for (const std::string_view dots : {std::string_view("..."), std::string_view("\u2026")}) {
        // Patterns have already had their turn with the dots in place: "Undo Cut..." matches "Undo
        // {@l}", and the dots are handled in the lookup of "Cut...". A text of dots alone has no
        // words and is passed over.
        if (text.size() <= dots.size() || !text.ends_with(dots)) continue;
        auto inner = lookup_translation(catalogue, text.substr(0, text.size() - dots.size()),
                                        static_cast<std::uint8_t>(depth + 1));
        if (!inner) return std::nullopt;
        std::string out(inner->text());
        out.append(dots);
        return Translation{{}, std::move(out), true};
    }
    return std::nullopt;
}

std::string translate_path(const Catalogue& catalogue, std::string_view path, std::string_view separator) {
    std::string out;
    out.reserve(path.size() * 2);
    for (std::size_t at = 0;;) {
        // An empty separator would be found at every position without moving on, so the path is
        // then taken as one piece.
        const std::size_t next = separator.empty() ? std::string_view::npos : path.find(separator, at);
        const std::string_view piece =
            path.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        const auto found = lookup_translation(catalogue, piece);
        out += found ? found->text() : piece;
        if (next == std::string_view::npos) break;
        out += separator;
        at = next + separator.size();
    }
    return out;
}

const Catalogue& thai_catalogue() {
    static const Catalogue catalogue = Catalogue::parse(embedded_thai_catalogue());
    return catalogue;
}

// Patterns, outer white space and dots are not tried, since their results are built strings that a
// returned view could not keep alive. Without an entry the result is the caller's own view and
// lasts only as long as the text behind it.
std::string_view thai_entry(std::string_view english) {
    const Catalogue& c = thai_catalogue();
    const auto it = c.exact.find(english);
    return it == c.exact.end() ? english : it->second;
}

}  // namespace wavelark::i18n
