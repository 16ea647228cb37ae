// The lexical layer of the one-pass record reader. Syntax failures carry
// the same messages and places as the value-tree parser, so a file fails
// alike whichever way it is read.

#include "wavelark/base/json_record.hpp"

#include "byte_classes.hpp"

namespace wavelark::base::record {

std::string Number::text() const {
    switch (kind) {
        case Kind::U64: return "integer `" + std::to_string(u) + "`";
        case Kind::I64: return "integer `" + std::to_string(i) + "`";
        case Kind::F64: return "floating point `" + messages::message_float(f) + "`";
    }
    return {};
}

std::string Lexer::message() const {
    const std::size_t at = at_ == npos ? index() : at_;
    const std::string_view before(begin_, at);
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    return msg_ + " at line " + std::to_string(line) + " column " + std::to_string(at - line_start);
}

// Matches the rest of a literal whose first letter the caller has eaten. A wrong byte is consumed
// before the error is raised, so p_ then stands just past it.
bool Lexer::ident(std::string_view rest) {
    for (char expected : rest) {
        if (p_ == end_) return error("EOF while parsing a value");
        if (*p_++ != expected) return error("expected ident");
    }
    return true;
}

// The opening quote must already be eaten. Callers pass an empty `out`.
bool Lexer::string(std::string& out) {
    JsonScanFailure failure;
    return scan_json_string(p_, end_, out, failure) || fail(failure);
}

// Reads *p_ without a bounds check, so the caller must have peeked a byte first. `start` keeps the
// place of the minus sign, which is stepped over here.
bool Lexer::number(Number& out) {
    const char* start = p_;
    bool positive = true;
    if (*p_ == '-') {
        positive = false;
        ++p_;
    }
    JsonScanFailure failure;
    return scan_json_number(p_, end_, start, positive, out, failure) || fail(failure);
}

// Builds the "invalid type" failure and so never returns true. A scalar is read to its end first,
// which lets a syntax error inside it win over the type error; of a container only the opening
// bracket is looked at.
bool Lexer::peek_invalid_type(std::string_view expected) {
    char c = 0;
    if (!peek_ws(c)) return peek_error("EOF while parsing a value");
    std::string found;
    switch (c) {
        case 'n':
            eat();
            if (!ident("ull")) return false;
            found = "null";
            break;
        case 't':
            eat();
            if (!ident("rue")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            eat();
            if (!ident("alse")) return false;
            found = "boolean `false`";
            break;
        case '"':
            eat();
            scratch_.clear();
            if (!string(scratch_)) return false;
            found = "string " + messages::message_string(scratch_);
            break;
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default: {
            if (c != '-' && !base::detail::is_digit(c)) return peek_error("expected value");
            Number n;
            if (!number(n)) return false;
            found = n.text();
        }
    }
    custom(messages::invalid_type(found, expected));
    fix();
    return false;
}

// Containers are walked with a stack of their opening brackets, not by
// recursion: only the nesting limit bounds how deep a skipped value goes.
bool Lexer::skip_value() {
    std::string open;
    // Tells whether the innermost container still awaits its first element. For `[[],1]` it is set
    // at each opening bracket, cleared by next_element() for the outer array, set again for the
    // inner one, and cleared below once that closes, so the comma before 1 is required.
    bool first = true;
    // Gives back the nesting levels of the containers still open, so that a failed skip does not
    // leave them counted.
    const auto unwind = [&] {
        for (std::size_t i = 0; i < open.size(); ++i) leave();
        return false;
    };
    for (;;) {
        char c = 0;
        if (!peek_ws(c)) return peek_error("EOF while parsing a value"), unwind();
        bool ok = true;
        switch (c) {
            case 'n': eat(); ok = ident("ull"); break;
            case 't': eat(); ok = ident("rue"); break;
            case 'f': eat(); ok = ident("alse"); break;
            case '"':
                eat();
                scratch_.clear();
                ok = string(scratch_);
                break;
            case '[':
            case '{':
                if (!enter()) return unwind();
                open.push_back(c);
                first = true;
                break;
            default: {
                if (c != '-' && !base::detail::is_digit(c)) return peek_error("expected value"), unwind();
                Number n;
                ok = number(n);
            }
        }
        if (!ok) return unwind();
        // The next value to skip, closing the containers that have ended.
        for (;;) {
            // An empty stack means the value the caller asked to skip has ended, be it a scalar or
            // a closed container.
            if (open.empty()) return true;
            bool has = false;
            if (open.back() == '[') {
                if (!next_element(first, has)) return unwind();
                if (has) break;
                ok = end_seq();
            } else {
                if (!next_key(first, has)) return unwind();
                if (has) {
                    scratch_.clear();
                    if (!string(scratch_) || !colon()) return unwind();
                    break;
                }
                ok = end_map();
            }
            // The container is popped and left before `ok` is tested, so unwind() covers only the
            // containers around it and no level is left twice.
            open.pop_back();
            leave();
            if (!ok) return unwind();
            first = false;
        }
    }
}

// Decides whether another element follows without reading it. The closing bracket stays in place
// for end_seq(). A `]` straight after a comma is refused, as in `[1,]`.
bool Lexer::next_element(bool& first, bool& has) {
    char c = 0;
    if (!peek_ws(c)) return peek_error("EOF while parsing a list");
    if (c == ']') {
        has = false;
        return true;
    }
    if (first) {
        first = false;
    } else {
        if (c != ',') return peek_error("expected `,` or `]`");
        eat();
        if (!peek_ws(c)) return peek_error("EOF while parsing a value");
    }
    if (c == ']') return peek_error("trailing comma");
    has = true;
    return true;
}

// Works as next_element() does, but also eats the key's opening quote: with `has` set, the caller
// goes on with string() and then colon().
bool Lexer::next_key(bool& first, bool& has) {
    char c = 0;
    if (!peek_ws(c)) return peek_error("EOF while parsing an object");
    if (c == '}') {
        has = false;
        return true;
    }
    if (first) {
        first = false;
    } else {
        if (c != ',') return peek_error("expected `,` or `}`");
        eat();
        if (!peek_ws(c)) return peek_error("EOF while parsing a value");
    }
    if (c == '"') {
        eat();
        has = true;
        return true;
    }
    if (c == '}') return peek_error("trailing comma");
    return peek_error("key must be a string");
}

bool Lexer::colon() {
    char c = 0;
    if (!peek_ws(c)) return peek_error("EOF while parsing an object");
    if (c != ':') return peek_error("expected `:`");
    eat();
    return true;
}

// After next_element() has cleared `has`, the bracket is the next byte. The other branches serve a
// caller that stops early: at the comma in `[1,2]` the comma is eaten and 2 counts as trailing
// characters.
bool Lexer::end_seq() {
    char c = 0;
    if (!peek_ws(c)) return peek_error("EOF while parsing a list");
    if (c == ']') {
        eat();
        return true;
    }
    if (c == ',') {
        eat();
        if (peek_ws(c) && c == ']') return peek_error("trailing comma");
    }
    return peek_error("trailing characters");
}

// Unlike in end_seq(), a comma is not looked past: it is reported as a trailing comma whatever
// follows it.
bool Lexer::end_map() {
    char c = 0;
    if (!peek_ws(c)) return peek_error("EOF while parsing an object");
    if (c == '}') {
        eat();
        return true;
    }
    if (c == ',') return peek_error("trailing comma");
    return peek_error("trailing characters");
}

bool Lexer::finish() {
    char c = 0;
    if (peek_ws(c)) return peek_error("trailing characters");
    return true;
}

bool read_bool(Lexer& rd, bool& out) {
    char c = 0;
    if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
    if (c == 't' || c == 'f') {
        rd.eat();
        if (!rd.ident(c == 't' ? "rue" : "alse")) return false;
        out = c == 't';
        return true;
    }
    return rd.peek_invalid_type("a boolean");
}

bool read_string(Lexer& rd, std::string& out) {
    char c = 0;
    if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
    if (c != '"') return rd.peek_invalid_type("a string");
    rd.eat();
    out.clear();
    return rd.string(out);
}

// Names are compared byte for byte and the first match wins; `index` stays untouched on failure.
bool read_variant_name(Lexer& rd, std::span<const std::string_view> names, std::size_t& index) {
    char c = 0;
    if (!rd.peek_ws(c)) return rd.peek_error("EOF while parsing a value");
    if (c != '"') return rd.peek_invalid_type("variant identifier");
    rd.eat();
    std::string name;
    if (!rd.string(name)) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            index = i;
            return true;
        }
    }
    rd.custom(messages::unknown_variant(name, names));
    rd.fix();
    return false;
}

}  // namespace wavelark::base::record
