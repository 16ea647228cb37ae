/*
 * Checks a command catalogue against fixed limits and encodes it as JSON, either as text in
 * declaration order or as a `base::Json` value. Validation takes the cheap checks first, then the
 * entries, then the encoded size, which is computed without building the text. That computed size
 * and the text writer describe the same bytes in two places, so a change to a key, an escape or
 * the layout has to be made in both. Nothing is kept between calls.
 */
#include "wavelark/qel_assistant/catalog.hpp"

#include "guide_error.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include <nlohmann/json.hpp>

#include "wavelark/base/text.hpp"
#include "word_table.hpp"

namespace wavelark::qel_assistant {

namespace {

// These limits count UTF-8 bytes, not characters: a Thai letter takes three, so a 512-byte label
// holds 170 of them.
constexpr std::size_t max_app_bytes = 128;
constexpr std::size_t max_version_bytes = 64;
constexpr std::size_t max_id_bytes = 256;
constexpr std::size_t max_label_bytes = 512;
constexpr std::size_t max_menu_names = 8;
constexpr std::size_t max_menu_name_bytes = 256;
constexpr std::size_t max_shortcut_bytes = 128;

// A value exactly at its limit passes. The id must not be empty, while the label, the menu names
// and the shortcut may be blank and the shortcut may be absent.
bool entry_fits(const CatalogEntry& e) {
    if (e.id.empty() || e.id.size() > max_id_bytes || e.label.size() > max_label_bytes) return false;
    if (e.menu.size() > max_menu_names) return false;
    for (const auto& name : e.menu)
        if (name.size() > max_menu_name_bytes) return false;
    return !e.shortcut || e.shortcut->size() <= max_shortcut_bytes;
}

// The check comes before the append, so text that is not UTF-8 adds nothing to `out`.
bool put_string(std::string& out, std::string_view text) {
    if (!base::is_valid_utf8(text)) return false;
    base::append_json_string(out, text);
    return true;
}

// On failure `out` keeps the half-written entry, so the caller has to drop the whole text. The
// fixed parts here must stay equal in length to `entry_frame` in `catalog_declared_length`.
bool put_entry(std::string& out, const CatalogEntry& e) {
    out += "{\"id\":";
    if (!put_string(out, e.id)) return false;
    out += ",\"label\":";
    if (!put_string(out, e.label)) return false;
    out += ",\"menu\":[";
    for (std::size_t i = 0; i < e.menu.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (!put_string(out, e.menu[i])) return false;
    }
    out += "],\"shortcut\":";
    if (e.shortcut) {
        if (!put_string(out, *e.shortcut)) return false;
    } else {
        out += "null";
    }
    out += e.enabled ? ",\"enabled\":true}" : ",\"enabled\":false}";
    return true;
}

// The length of a text as a JSON string, quotes included; none when the
// text is not UTF-8. The same escapes as the writer's.
// Bytes each ASCII byte adds beyond itself when written; 0xFF marks the
// start of a multi-byte character.
constexpr std::array<std::uint8_t, 256> escape_extra = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 5;
    for (const char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'}) t[static_cast<unsigned char>(c)] = 1;
    for (int c = 0x80; c < 0x100; ++c) t[c] = 0xFF;
    return t;
}();

std::optional<std::size_t> string_length(std::string_view text) {
    // Starts from both quotation marks and every byte of the text, so later steps add only what
    // escaping costs: a"b gives 2 + 3 + 1 = 6.
    std::size_t n = 2 + text.size();
    std::size_t i = 0;
    // Eight bytes at a time while none needs a look of its own: no control
    // byte, quotation mark, reverse solidus or non-ASCII byte.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    // Non-zero when at least one byte of `v` is zero; XOR with a repeated character turns a search
    // for that character into this test.
    auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    while (i + 8 <= text.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data() + i, 8);
        // The tests cover, in order, non-ASCII bytes, bytes below 0x20, quotation marks and
        // reverse solidi. A hit only says that one of the eight needs a look, so the byte loop
        // takes over from the start of this block and runs to the end of the text.
        if ((w & highs) || ((w - ones * 0x20) & ~w & highs) || has_zero(w ^ (ones * '"')) ||
            has_zero(w ^ (ones * '\\')))
            break;
        i += 8;
    }
    while (i < text.size()) {
        const std::uint8_t extra = escape_extra[static_cast<unsigned char>(text[i])];
        if (extra != 0xFF) {
            n += extra;
            ++i;
            continue;
        }
        // `n` already has the bytes of a multi-byte character, so only its validity matters here.
        const std::size_t len = base::utf8_sequence_length(text, i);
        if (len == 0) return std::nullopt;
        i += len;
    }
    return n;
}

}  // namespace

std::optional<std::size_t> catalog_declared_length(const GuideCatalog& catalog) {
    constexpr std::string_view frame = R"({"schema":,"app":,"version":,"commands":[]})";
    constexpr std::string_view entry_frame = R"({"id":,"label":,"menu":[],"shortcut":,"enabled":})";
    std::size_t n = frame.size() + std::to_string(catalog.schema).size();
    auto add = [&n](std::string_view text) {
        const auto len = string_length(text);
        if (len) n += *len;
        return len.has_value();
    };
    if (!add(catalog.app) || !add(catalog.version)) return std::nullopt;
    // Commas between entries; the guard keeps the unsigned subtraction from wrapping on an empty
    // list.
    if (!catalog.commands.empty()) n += catalog.commands.size() - 1;
    for (const auto& e : catalog.commands) {
        n += entry_frame.size() + (e.enabled ? 4 : 5);
        if (!add(e.id) || !add(e.label)) return std::nullopt;
        if (!e.menu.empty()) n += e.menu.size() - 1;
        for (const auto& name : e.menu)
            if (!add(name)) return std::nullopt;
        if (!e.shortcut) n += 4;
        else if (!add(*e.shortcut)) return std::nullopt;
    }
    return n;
}

base::Result<std::string> write_catalog_declared(const GuideCatalog& catalog) {
    std::string out;
    out += "{\"schema\":";
    out += std::to_string(catalog.schema);
    out += ",\"app\":";
    // After the first failure `ok` skips the remaining strings and entries; the fixed pieces still
    // go in, but the text is dropped at the end.
    bool ok = put_string(out, catalog.app);
    out += ",\"version\":";
    ok = ok && put_string(out, catalog.version);
    out += ",\"commands\":[";
    for (std::size_t i = 0; ok && i < catalog.commands.size(); ++i) {
        if (i > 0) out.push_back(',');
        ok = put_entry(out, catalog.commands[i]);
    }
    out += "]}";
    if (!ok) return guide_error("Cannot encode command catalog");
    return out;
}

base::Result<void> validate_guide_catalog(const GuideCatalog& catalog, std::string_view question) {
    if (catalog.schema != 1) return guide_error("Unsupported command guide schema");
    if (question.size() > max_question_bytes || base::trim_unicode(question).empty())
        return guide_error("Enter a question of at most 4096 bytes");
    if (catalog.app.size() > max_app_bytes || catalog.version.size() > max_version_bytes ||
        catalog.commands.size() > max_catalog_entries)
        return guide_error("Command catalog exceeds guide limits");
    WordTable<bool> seen(catalog.commands.size());
    for (const auto& entry : catalog.commands) {
        // Stays false both for an entry over its limits and for an id already seen, so one message
        // serves both.
        bool added = false;
        if (entry_fits(entry)) seen.insert(entry.id, added);
        if (!added) return guide_error("Invalid or duplicate command catalog entry");
    }
    const auto length = catalog_declared_length(catalog);
    if (!length) return guide_error("Cannot encode command catalog");
    if (*length > max_catalog_bytes) return guide_error("Command catalog exceeds guide byte limit");
    return {};
}

// Unlike the text writer, this sets the members in alphabetical order and checks nothing. A
// missing shortcut is an explicit null in both forms.
base::Json catalog_entry_value(const CatalogEntry& entry) {
    base::Json v = base::Json::object();
    v["enabled"] = entry.enabled;
    v["id"] = entry.id;
    v["label"] = entry.label;
    v["menu"] = entry.menu;
    v["shortcut"] = entry.shortcut ? base::Json(*entry.shortcut) : base::Json(nullptr);
    return v;
}

base::Json catalog_value(const GuideCatalog& catalog) {
    base::Json commands = base::Json::array();
    for (const auto& entry : catalog.commands) commands.push_back(catalog_entry_value(entry));
    base::Json v = base::Json::object();
    v["app"] = catalog.app;
    v["commands"] = std::move(commands);
    v["schema"] = catalog.schema;
    v["version"] = catalog.version;
    return v;
}

}  // namespace wavelark::qel_assistant
