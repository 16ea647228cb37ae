// The built-in catalogues.
//
// Sections:
//   1. the records described once: their fields in order, JSON keys, required or not
//   2. the reader: values, the object and array forms, a catalogue text
//   3. the listing form
//   4. the process-wide lists

#include "wavelark/presets/catalogue.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "texts.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::presets {

namespace {

constexpr std::string_view log_target = "wavelark_presets";

// ---- 1. the records -----------------------------------------------------------
//
// `describe(v, Tag<R>)` calls, in declaration order, `v.field(key, &R::member,
// required)`. A field that is not required takes the record's default member
// value when absent (an empty text, no value, an empty list, `edit` true).

template <class R>
struct Tag {};

// These name the third argument of `field`. Shape turns it into the shortest array accepted and
// ObjectReader into a missing-field error; ArrayReader and ListWriter ignore it.
constexpr bool required = true;
constexpr bool optional = false;

// The order of the calls is part of the data format: in the array form a value's position picks
// its field. Here `sample_rate` is sixth and the last required field, so an array of 6 to 8 values
// reads. Moving a line changes what existing arrays mean.
template <class V>
void describe(V& v, Tag<ExportPreset>) {
    v.field("id", &ExportPreset::id, required);
    v.field("name_th", &ExportPreset::name_th, required);
    v.field("name_en", &ExportPreset::name_en, required);
    v.field("format", &ExportPreset::format, required);
    v.field("bit_depth", &ExportPreset::bit_depth, required);
    v.field("sample_rate", &ExportPreset::sample_rate, required);
    v.field("loudness", &ExportPreset::loudness, optional);
    v.field("later", &ExportPreset::later, optional);
}

template <class V>
void describe(V& v, Tag<ChainInsert>) {
    v.field("plugin", &ChainInsert::plugin, required);
    v.field("params", &ChainInsert::params, optional);
}

template <class V>
void describe(V& v, Tag<Chain>) {
    v.field("id", &Chain::id, required);
    v.field("name_th", &Chain::name_th, required);
    v.field("name_en", &Chain::name_en, required);
    // Optional in the object form only. It stands before the required `inserts`, so an array must
    // still fill its place, with an empty text if need be: ["c","t","e",[]] holds 4 values where 5
    // are needed.
    v.field("about_th", &Chain::about_th, optional);
    v.field("inserts", &Chain::inserts, required);
}

template <class V>
void describe(V& v, Tag<TemplateTrack>) {
    v.field("name", &TemplateTrack::name, required);
    v.field("format", &TemplateTrack::format, required);
    v.field("chain", &TemplateTrack::chain, optional);
    v.field("volume_db", &TemplateTrack::volume_db, optional);
}

template <class V>
void describe(V& v, Tag<TemplateGroup>) {
    v.field("name", &TemplateGroup::name, required);
    v.field("members", &TemplateGroup::members, required);
    v.field("edit", &TemplateGroup::edit, optional);
    v.field("mix", &TemplateGroup::mix, optional);
}

template <class V>
void describe(V& v, Tag<Template>) {
    v.field("id", &Template::id, required);
    v.field("name_th", &Template::name_th, required);
    v.field("name_en", &Template::name_en, required);
    v.field("about_th", &Template::about_th, optional);
    // The JSON key and the member differ because `export` is a C++ keyword.
    v.field("export", &Template::export_preset, optional);
    // Sixth of seven fields and the last required one, so a template array holds 6 or 7 values,
    // with null allowed in the place of `export`.
    v.field("tracks", &Template::tracks, required);
    v.field("groups", &Template::groups, optional);
}

// How many fields a record has, how many an array must hold, and its keys.
struct Shape {
    std::size_t count = 0;
    std::size_t min_array = 0;
    // The views point at the string literals inside `describe`, which live as long as the program.
    std::vector<std::string_view> keys;
    template <class R, class M>
    void field(std::string_view key, M R::*, bool is_required) {
        keys.push_back(key);
        ++count;
        // Overwritten at each required field, so it ends as the position of the last one, not as
        // the number of required fields. For Chain the required fields stand at 1, 2, 3 and 5,
        // which gives 5.
        if (is_required) min_array = count;
    }
};

template <class R>
const Shape& shape() {
    // Built on the first call for each record type and shared afterwards. Running `describe` on a
    // Shape only collects keys and counts; no record is needed.
    static const Shape s = [] {
        Shape out;
        describe(out, Tag<R>{});
        return out;
    }();
    return s;
}

// ---- 2. the reader ---------------------------------------------------------------

using base::Json;
using Error = std::string;

// The repeats the text holds, and the record readers' place in it.
struct Context {
    // Only a reference: read_catalogue owns the list, and the parser must have filled it before a
    // record is read.
    const std::vector<base::JsonRepeatedKey>& repeats;
};

// Appends one JSON Pointer step. Escaping goes character by character, so the `~` of an escape is
// not escaped again: parent "/0/params" with key "a/b" gives "/0/params/a~1b". read_record
// compares these strings with the object of a repeated key, so the spelling matters beyond error
// messages.
std::string pointer_to(const std::string& parent, std::string_view token) {
    std::string out = parent + '/';
    for (const char c : token) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

// For messages only. The root's pointer is the empty string, and passing "/" on as a parent would
// give "//0" for the first element.
std::string where(const std::string& pointer) { return pointer.empty() ? std::string("/") : pointer; }

// Declared ahead because the two call each other: the vector overload of read_value reads records
// through this, and this reaches read_value through `describe`.
template <class R>
std::expected<void, Error> read_record(const Json& value, const std::string& pointer, const Context& ctx, R& out);

std::expected<void, Error> read_value(const Json& v, const std::string& at, const Context&, std::string& out) {
    // The readers convert nothing between JSON types: a number where a text belongs is an error,
    // as is 1 for a boolean.
    if (!v.is_string()) return std::unexpected(fmt::format("expected a string at {}", where(at)));
    out = v.get<std::string>();
    return {};
}

std::expected<void, Error> read_value(const Json& v, const std::string& at, const Context&, bool& out) {
    if (!v.is_boolean()) return std::unexpected(fmt::format("expected a boolean at {}", where(at)));
    out = v.get<bool>();
    return {};
}

// Only a JSON integer: 48000.0 and -1 are not sample rates.
std::expected<void, Error> read_value(const Json& v, const std::string& at, const Context&, std::uint32_t& out) {
    // The range is checked on the 64-bit value, before the cast: 4294967296 would otherwise wrap
    // to 0.
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(fmt::format("expected an integer from 0 to 4294967295 at {}", where(at)));
    out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
    return {};
}

// An integer goes to single precision directly; any other number through a double.
std::expected<void, Error> read_value(const Json& v, const std::string& at, const Context&, float& out) {
    // The unsigned test comes first because is_number_integer also holds for unsigned values, and
    // one above the signed 64-bit maximum would not survive get<std::int64_t>.
    if (v.is_number_unsigned()) out = static_cast<float>(v.get<std::uint64_t>());
    else if (v.is_number_integer()) out = static_cast<float>(v.get<std::int64_t>());
    else if (v.is_number_float()) out = static_cast<float>(v.get<double>());
    else return std::unexpected(fmt::format("expected a number at {}", where(at)));
    return {};
}

// A repeated key here was already settled by the parser: the last value won.
std::expected<void, Error> read_value(const Json& v, const std::string& at, const Context& ctx,
                                      std::map<std::string, float>& out) {
    if (!v.is_object()) return std::unexpected(fmt::format("expected an object at {}", where(at)));
    out.clear();
    for (const auto& [key, item] : v.items()) {
        float number = 0;
        // The first bad number ends the reading and leaves `out` partly filled; read_catalogue
        // then drops the whole list, so no caller sees it.
        if (auto ok = read_value(item, pointer_to(at, key), ctx, number); !ok) return ok;
        out.emplace(key, number);
    }
    return {};
}

template <class T>
std::expected<void, Error> read_value(const Json& v, const std::string& at, const Context& ctx,
                                      std::optional<T>& out) {
    // For an optional field null means the same as leaving the key out. Overloads for plain types
    // have no such branch, so null is an error there.
    if (v.is_null()) {
        out.reset();
        return {};
    }
    // Read into a local first, so `out` gets a value only when the reading succeeds.
    T inner{};
    if (auto ok = read_value(v, at, ctx, inner); !ok) return ok;
    out = std::move(inner);
    return {};
}

template <class T>
std::expected<void, Error> read_value(const Json& v, const std::string& at, const Context& ctx,
                                      std::vector<T>& out) {
    if (!v.is_array()) return std::unexpected(fmt::format("expected an array at {}", where(at)));
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        T item{};
        // The index becomes a pointer step, so an error in the second insert of the first chain is
        // placed under "/0/inserts/1".
        const std::string item_at = pointer_to(at, std::to_string(i));
        // std::string is a class too, so it has to be excluded by name. Records go to read_record,
        // which accepts both the object and the array form.
        if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>) {
            if (auto ok = read_record(v[i], item_at, ctx, item); !ok) return ok;
        } else {
            if (auto ok = read_value(v[i], item_at, ctx, item); !ok) return ok;
        }
        out.push_back(std::move(item));
    }
    return {};
}

// The object form: fields looked up by key, other keys skipped unread.
template <class R>
struct ObjectReader {
    const Json& object;
    const std::string& pointer;
    const Context& ctx;
    R& out;
    // Holds the first error; `describe` returns nothing, so read_record picks the outcome up from
    // here.
    std::expected<void, Error> result{};

    template <class M>
    void field(std::string_view key, M R::*member, bool is_required) {
        // `describe` cannot be stopped halfway, so after a failure the remaining calls fall
        // through here. {"id":"c"} read as a Chain lacks `name_th`, `name_en` and `inserts`, and
        // the error names `name_th`.
        if (!result) return;
        const auto found = object.find(key);
        // An absent optional field leaves the member untouched. The defaults hold because the
        // vector overload hands over a freshly made record.
        if (found == object.end()) {
            if (is_required) result = std::unexpected(fmt::format("missing field `{}` at {}", key, where(pointer)));
            return;
        }
        result = read_value(*found, pointer_to(pointer, key), ctx, out.*member);
    }
};

// The array form: field values in declaration order; the rest keep their defaults.
template <class R>
struct ArrayReader {
    const Json& array;
    const std::string& pointer;
    const Context& ctx;
    R& out;
    // Position of the next field; it is what ties a `field` call to an array element.
    std::size_t index = 0;
    std::expected<void, Error> result{};

    template <class M>
    void field(std::string_view, M R::*member, bool) {
        const std::size_t i = index++;
        // Running past the end is no error here: read_record has already checked that the array
        // reaches the last required field, so only optional ones can be left over.
        if (!result || i >= array.size()) return;
        result = read_value(array[i], pointer_to(pointer, std::to_string(i)), ctx, out.*member);
    }
};

template <class R>
std::expected<void, Error> read_record(const Json& value, const std::string& pointer, const Context& ctx, R& out) {
    const Shape& s = shape<R>();
    if (value.is_object()) {
        // The tree keeps one value per key, so repeats are visible only in this list. The pointer
        // limits the check to this very object, and the key search lets repeated unknown keys
        // pass. It runs before the fields are read, so a repeat is reported ahead of a missing
        // field.
        for (const base::JsonRepeatedKey& repeat : ctx.repeats)
            if (repeat.object == pointer && std::find(s.keys.begin(), s.keys.end(), repeat.key) != s.keys.end())
                return std::unexpected(fmt::format("duplicate field `{}` at line {} column {}", repeat.key,
                                                   repeat.line, repeat.column));
        ObjectReader<R> reader{value, pointer, ctx, out};
        describe(reader, Tag<R>{});
        return reader.result;
    }
    if (value.is_array()) {
        // Unlike unknown keys in an object, surplus array values are refused. An export preset
        // takes 6 to 8 values; 5 or 9 fail.
        if (value.size() < s.min_array || value.size() > s.count)
            return std::unexpected(fmt::format("an array of {} values at {}, expected {} to {}", value.size(),
                                               where(pointer), s.min_array, s.count));
        ArrayReader<R> reader{value, pointer, ctx, out};
        describe(reader, Tag<R>{});
        return reader.result;
    }
    return std::unexpected(fmt::format("expected an object or an array at {}", where(pointer)));
}

// Parses the text, then reads the tree as an array of records starting at the empty root pointer.
// It is all or nothing: one bad record fails the whole catalogue.
template <class R>
std::expected<std::vector<R>, Error> read_catalogue(std::string_view text) {
    std::vector<base::JsonRepeatedKey> repeats;
    auto tree = base::parse_json(text, base::JsonParseOptions{&repeats});
    if (!tree) return std::unexpected(tree.error().message());
    const Context ctx{repeats};
    std::vector<R> out;
    if (auto ok = read_value(*tree, std::string(), ctx, out); !ok) return std::unexpected(std::move(ok.error()));
    return out;
}

// ---- 3. the listing form --------------------------------------------------------

Json list_value(const std::string& v) { return v; }
Json list_value(bool v) { return v; }
Json list_value(std::uint32_t v) { return v; }
// The stored single-precision value is what gets listed, so 0.707 comes out as 0.7070000171661377.
Json list_value(float v) { return base::finite_or_null(v); }

Json list_value(const std::map<std::string, float>& v) {
    Json out = Json::object();
    for (const auto& [key, number] : v) out[key] = list_value(number);
    return out;
}

template <class T>
Json list_value(const std::optional<T>& v) {
    // A missing value is written as null instead of being left out, so a listed record has the
    // same keys whatever it holds.
    return v ? list_value(*v) : Json(nullptr);
}

template <class T>
Json list_value(const std::vector<T>& v) {
    Json out = Json::array();
    for (const T& item : v) {
        // Elements are either texts or records with a `listing` overload; that overload leads back
        // to list_record, which is how nested records are written.
        if constexpr (std::is_same_v<T, std::string>) out.push_back(item);
        else out.push_back(listing(item));
    }
    return out;
}

template <class R>
struct ListWriter {
    const R& record;
    Json out = Json::object();
    template <class M>
    void field(std::string_view key, M R::*member, bool) {
        // Uses the keys the object form reads, and writes every described field, required or not.
        out[std::string(key)] = list_value(record.*member);
    }
};

template <class R>
Json list_record(const R& record) {
    ListWriter<R> writer{record};
    describe(writer, Tag<R>{});
    // `writer.out` is a member, not a local variable, so without the move it would be copied.
    return std::move(writer.out);
}

template <class R>
std::vector<R> keep(std::expected<std::vector<R>, Error> read, std::string_view what) {
    // A failed reading costs the list, not the program: the error is logged and callers get an
    // empty list. An empty catalogue that reads passes through without a log line.
    if (read) return std::move(*read);
    base::log_error(log_target, "the built-in {} do not read ({}); the list is empty", what, read.error());
    return {};
}

}  // namespace

Json listing(const ExportPreset& preset) { return list_record(preset); }
Json listing(const ChainInsert& insert) { return list_record(insert); }
Json listing(const Chain& chain) { return list_record(chain); }
Json listing(const TemplateTrack& track) { return list_record(track); }
Json listing(const TemplateGroup& group) { return list_record(group); }
Json listing(const Template& t) { return list_record(t); }

// The public readers hand the error to the caller; logging and the fall back to an empty list
// belong to `kept`, so each half can be used alone.
std::expected<std::vector<ExportPreset>, std::string> read_export_presets(std::string_view text) {
    return read_catalogue<ExportPreset>(text);
}
std::expected<std::vector<Chain>, std::string> read_effect_chains(std::string_view text) {
    return read_catalogue<Chain>(text);
}
std::expected<std::vector<Template>, std::string> read_session_templates(std::string_view text) {
    return read_catalogue<Template>(text);
}

std::vector<ExportPreset> kept(std::expected<std::vector<ExportPreset>, std::string> read, std::string_view what) {
    return keep(std::move(read), what);
}
std::vector<Chain> kept(std::expected<std::vector<Chain>, std::string> read, std::string_view what) {
    return keep(std::move(read), what);
}
std::vector<Template> kept(std::expected<std::vector<Template>, std::string> read, std::string_view what) {
    return keep(std::move(read), what);
}

// ---- 4. the process-wide lists ----------------------------------------------------

std::span<const ExportPreset> export_presets() {
    // Initialised on the first call, once even when threads race for it, so a failure is logged
    // once. The vector is const and never rebuilt, so spans and pointers into it stay valid until
    // the program shuts down.
    static const std::vector<ExportPreset> list = kept(read_export_presets(texts::export_presets), "export presets");
    return list;
}

std::span<const Chain> effect_chains() {
    static const std::vector<Chain> list = kept(read_effect_chains(texts::effect_chains), "effect chains");
    return list;
}

std::span<const Template> session_templates() {
    static const std::vector<Template> list =
        kept(read_session_templates(texts::session_templates), "session templates");
    return list;
}

const Chain* find_chain(std::string_view id) {
    // A linear, byte-exact search in which the first match wins. The pointer leads into the
    // process-wide list; the caller does not own it, and gets null for an unknown id.
    for (const Chain& chain : effect_chains())
        if (chain.id == id) return &chain;
    return nullptr;
}

}  // namespace wavelark::presets
