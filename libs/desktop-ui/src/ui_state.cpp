// The one description of the persisted interface state, and the writer, the
// value builder and the two readers that walk it.
//
// Sections: value forms per member type; the description; walkers.

#include "wavelark/desktop_ui/ui_state.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "wavelark/base/messages.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::desktop_ui {

namespace msg = base::messages;

// ---- value forms per member type ------------------------------------------------

std::string_view theme_name(ThemeMode mode) {
    // With no default case the compiler can warn when an enumerator is missing; the return below
    // covers a value outside the enumeration.
    switch (mode) {
        case ThemeMode::System: return "system";
        case ThemeMode::Light: return "light";
        case ThemeMode::Dark: return "dark";
    }
    return "dark";
}

// More lenient than the state reader: surrounding spaces and ASCII case don't matter, so " Light "
// gives Light, while read_unit needs the exact name.
std::optional<ThemeMode> parse_theme_mode(std::string_view text) {
    const std::string_view t = base::trim_unicode(text);
    for (ThemeMode m : {ThemeMode::System, ThemeMode::Light, ThemeMode::Dark})
        if (base::eq_ignore_ascii_case(t, theme_name(m))) return m;
    return std::nullopt;
}

namespace {

using Err = std::string;

// The order of each name table must follow its enumeration. read_unit casts the index found to the
// enumerator and the writers index by the enumerator, so a swapped pair would change the meaning
// of saved settings.
constexpr std::array<std::string_view, 2> window_names = {"Edit", "Mix"};
constexpr std::array<std::string_view, 3> theme_names = {"system", "light", "dark"};
constexpr std::array<std::string_view, 5> time_format_names = {"BarsBeats", "MinSecs", "Timecode", "FeetFrames",
                                                               "Samples"};

// Returns false so that a reader can store the message and leave in a single return statement.
bool refuse_type(const Json& v, std::string_view expected, Err& err) {
    err = msg::invalid_type(msg::describe_value(v), expected);
    return false;
}

// A unit enumeration: its name as a string, or {name: null}.
template <class E, std::size_t N>
bool read_unit(const Json& v, const std::array<std::string_view, N>& names, E& out, Err& err) {
    // Accepts "light" as well as {"light": null}. An object with no key or several is refused, and
    // so is one whose value isn't null, even before its name is looked up. `out` is written only
    // when the name is in the table.
    std::string name;
    if (v.is_string()) {
        name = v.get<std::string>();
    } else if (v.is_object()) {
        if (v.size() != 1) {
            err = msg::invalid_value("map", "map with a single key");
            return false;
        }
        name = v.begin().key();
        if (!v.begin().value().is_null()) return refuse_type(v.begin().value(), "unit", err);
    } else {
        return refuse_type(v, "string or map", err);
    }
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) {
            out = static_cast<E>(i);
            return true;
        }
    err = msg::unknown_variant(name, names);
    return false;
}

// The `read` overloads share one contract: true with `out` set, or false with the reason in `err`.
// The overload is chosen by the member's type, so a new kind of member needs its own reader,
// `write` and `value`.
bool read(const Json& v, bool& out, Err& err) {
    if (!v.is_boolean()) return refuse_type(v, "a boolean", err);
    out = v.get<bool>();
    return true;
}

bool read(const Json& v, std::string& out, Err& err) {
    if (!v.is_string()) return refuse_type(v, "a string", err);
    out = v.get<std::string>();
    return true;
}

// `word` is the type named in messages, as this also serves narrower targets such as u32.
bool read_u64(const Json& v, std::uint64_t& out, std::string_view word, Err& err) {
    if (v.is_number_unsigned()) {
        out = v.get<std::uint64_t>();
        return true;
    }
    // Reached only by integers held as signed, such as a parsed -3: the right kind of value but
    // out of range. A fraction such as 2.5 falls through and is refused as the wrong type.
    if (v.is_number_integer()) {
        err = msg::invalid_value(msg::describe_value(v), word);
        return false;
    }
    return refuse_type(v, word, err);
}

bool read(const Json& v, std::uint32_t& out, Err& err) {
    std::uint64_t wide = 0;
    if (!read_u64(v, wide, "u32", err)) return false;
    // Checked at full width before narrowing, since a cast alone would turn 4294967296 into 0.
    if (wide > std::numeric_limits<std::uint32_t>::max()) {
        err = msg::invalid_value(msg::describe_value(v), "u32");
        return false;
    }
    out = static_cast<std::uint32_t>(wide);
    return true;
}

bool read(const Json& v, float& out, Err& err) {
    // Whole numbers are accepted as well, so a scale written as 1 reads like 1.0.
    if (!v.is_number()) return refuse_type(v, "f32", err);
    out = msg::nearest_f32(v.get<double>());
    return true;
}

bool read(const Json& v, std::optional<std::string>& out, Err& err) {
    // Null means unset and clears the member. A value of the wrong type is an error and leaves it
    // unchanged.
    if (v.is_null()) {
        out.reset();
        return true;
    }
    std::string s;
    if (!read(v, s, err)) return false;
    out = std::move(s);
    return true;
}

bool read(const Json& v, std::optional<bool>& out, Err& err) {
    if (v.is_null()) {
        out.reset();
        return true;
    }
    bool b = false;
    if (!read(v, b, err)) return false;
    out = b;
    return true;
}

bool read(const Json& v, std::vector<std::string>& out, Err& err) {
    if (!v.is_array()) return refuse_type(v, "a sequence", err);
    // Filled apart from `out`, so a bad element in the middle leaves the member as it was, without
    // half of the new list.
    std::vector<std::string> list;
    list.reserve(v.size());
    for (const Json& item : v) {
        std::string s;
        if (!read(item, s, err)) return false;
        list.push_back(std::move(s));
    }
    out = std::move(list);
    return true;
}

// An array of exactly two elements; `expected` names the form in the
// messages for another kind and for too few.
bool read_two(const Json& v, std::string_view expected, Err& err) {
    if (!v.is_array()) return refuse_type(v, expected, err);
    // Too few and too many elements get different messages: one element reports the expected form,
    // three report "fewer elements in array".
    if (v.size() != 2) {
        err = msg::invalid_length(v.size(), v.size() < 2 ? expected : "fewer elements in array");
        return false;
    }
    return true;
}

// Shared reader for lists of two-element arrays. read_pair fills one entry from both elements and
// sets `err` itself when it returns false; `out` is replaced only after every entry has been read.
template <class T, class ReadPair>
bool read_pairs(const Json& v, std::vector<T>& out, Err& err, ReadPair read_pair) {
    if (!v.is_array()) return refuse_type(v, "a sequence", err);
    std::vector<T> list;
    list.reserve(v.size());
    for (const Json& item : v) {
        if (!read_two(item, "a tuple of size 2", err)) return false;
        T entry;
        if (!read_pair(item[0], item[1], entry)) return false;
        list.push_back(std::move(entry));
    }
    out = std::move(list);
    return true;
}

bool read(const Json& v, std::vector<PluginWindow>& out, Err& err) {
    // Each entry is [track, slot], so [7, 2] is slot 2 of track 7. The order must match the
    // `write` and `value` overloads for the same type.
    return read_pairs(v, out, err, [&](const Json& a, const Json& b, PluginWindow& w) {
        return read_u64(a, w.track, "u64", err) && read_u64(b, w.slot, "usize", err);
    });
}

bool read(const Json& v, std::vector<LaneRef>& out, Err& err) {
    // Each entry is [track, lane], with the track as a number and the lane as a string.
    return read_pairs(v, out, err, [&](const Json& a, const Json& b, LaneRef& l) {
        return read_u64(a, l.track, "u64", err) && read(b, l.lane, err);
    });
}

// `owned`: `v` belongs to the reader, whose caller handed its value over, so
// the snapshots move instead of being copied.
bool read_configurations(const Json& v, bool owned, std::vector<WindowConfiguration>& out, Err& err) {
    return read_pairs(v, out, err, [&](const Json& a, const Json& b, WindowConfiguration& c) {
        if (!read(a, c.name, err)) return false;
        // The snapshot is kept as plain JSON and isn't checked here. The cast lets an owned tree
        // give up its contents; with `owned` false the source stays intact. Passing true for a
        // tree someone still uses would empty its snapshots.
        c.state = owned ? std::move(const_cast<Json&>(b)) : b;
        return true;
    });
}

bool read(const Json& v, WindowSize& out, Err& err) {
    if (!read_two(v, "an array of length 2", err)) return false;
    // Width is stored before height is read, so a bad height leaves the new width in `out`.
    // read_state returns the error in that case and discards the whole state.
    return read(v[0], out.width, err) && read(v[1], out.height, err);
}

bool read(const Json& v, MainWindow& out, Err& err) { return read_unit(v, window_names, out, err); }
bool read(const Json& v, ThemeMode& out, Err& err) { return read_unit(v, theme_names, out, err); }
bool read(const Json& v, model::TimeFormat& out, Err& err) {
    return read_unit(v, time_format_names, out, err);
}

bool read(const Json& v, ui::Workspace& out, Err& err) {
    // Only the outer kind is checked here, so that the message names the struct; the contents, as
    // an object or an array, are left to Workspace::from_value.
    if (!v.is_object() && !v.is_array()) return refuse_type(v, "struct Workspace", err);
    auto ws = ui::Workspace::from_value(v);
    if (!ws) {
        err = std::move(ws.error());
        return false;
    }
    out = std::move(*ws);
    return true;
}

// Writers: one `write` per member type for the file writer, one `value` for
// the value tree.

void write(base::JsonWriter& w, bool b) { w.boolean(b); }
void write(base::JsonWriter& w, const std::string& s) { w.str(s); }
void write(base::JsonWriter& w, std::uint32_t n) { w.u64(n); }
// The scale and the window size have no null form the reader takes: a value
// that is not finite is written as its default, so one bad frame never costs
// every setting at the next start.
constexpr float default_ui_scale = 1.0f;
float finite_or(float f, float fallback) { return std::isfinite(f) ? f : fallback; }
WindowSize finite_size(const WindowSize& s) {
    // A default-built WindowSize supplies the fallbacks, so they follow the type's own defaults.
    // Each side is replaced separately: an infinite width doesn't cost a good height.
    const WindowSize d;
    return {finite_or(s.width, d.width), finite_or(s.height, d.height)};
}

// The fallback is the scale's default, though this overload serves any float member. Another float
// with a different default would need handling of its own.
void write(base::JsonWriter& w, float f) { w.f32(finite_or(f, default_ui_scale)); }
// Both arms are cast to void because only the writing matters, not what the writer returns.
void write(base::JsonWriter& w, const std::optional<std::string>& s) { s ? void(w.str(*s)) : void(w.null()); }
void write(base::JsonWriter& w, const std::optional<bool>& b) { b ? void(w.boolean(*b)) : void(w.null()); }
void write(base::JsonWriter& w, const std::vector<std::string>& list) {
    w.begin_array();
    for (const auto& s : list) w.str(s);
    w.end_array();
}
void write(base::JsonWriter& w, const std::vector<PluginWindow>& list) {
    w.begin_array();
    // Written as a nested pair, in the order read_pairs hands the elements to its callback.
    for (const auto& p : list) w.begin_array().u64(p.track).u64(p.slot).end_array();
    w.end_array();
}
void write(base::JsonWriter& w, const std::vector<LaneRef>& list) {
    w.begin_array();
    for (const auto& l : list) w.begin_array().u64(l.track).str(l.lane).end_array();
    w.end_array();
}
void write(base::JsonWriter& w, const std::vector<WindowConfiguration>& list) {
    w.begin_array();
    for (const auto& c : list) w.begin_array().str(c.name).value(c.state).end_array();
    w.end_array();
}
void write(base::JsonWriter& w, const WindowSize& size) {
    const WindowSize s = finite_size(size);
    w.begin_array().f32(s.width).f32(s.height).end_array();
}
// Indexes the same table that read_unit searches, so what is written here can be read back.
void write(base::JsonWriter& w, MainWindow m) { w.str(window_names[static_cast<std::size_t>(m)]); }
void write(base::JsonWriter& w, ThemeMode m) { w.str(theme_names[static_cast<std::size_t>(m)]); }
void write(base::JsonWriter& w, model::TimeFormat f) { w.str(time_format_names[static_cast<std::size_t>(f)]); }
void write(base::JsonWriter& w, const ui::Workspace& ws) { ws.serialize(w); }

// The `value` overloads must give the same shape as the matching `write`, because from_value takes
// either form through the same readers.
Json value(bool b) { return b; }
Json value(const std::string& s) { return s; }
Json value(std::uint32_t n) { return n; }
// Widened to double without changing the number, after the same finite check as in the file
// writer.
Json value(float f) { return static_cast<double>(finite_or(f, default_ui_scale)); }
Json value(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
Json value(const std::optional<bool>& b) { return b ? Json(*b) : Json(nullptr); }
Json value(const std::vector<std::string>& list) { return Json(list); }
Json value(const std::vector<PluginWindow>& list) {
    Json a = Json::array();
    for (const auto& p : list) a.push_back(Json::array({p.track, p.slot}));
    return a;
}
Json value(const std::vector<LaneRef>& list) {
    Json a = Json::array();
    for (const auto& l : list) a.push_back(Json::array({l.track, l.lane}));
    return a;
}
Json value(const std::vector<WindowConfiguration>& list) {
    Json a = Json::array();
    // Copies the snapshot into the new tree, so the state keeps its own.
    for (const auto& c : list) a.push_back(Json::array({c.name, c.state}));
    return a;
}
Json value(const WindowSize& size) {
    const WindowSize s = finite_size(size);
    return Json::array({static_cast<double>(s.width), static_cast<double>(s.height)});
}
Json value(MainWindow m) { return std::string(window_names[static_cast<std::size_t>(m)]); }
Json value(ThemeMode m) { return std::string(theme_names[static_cast<std::size_t>(m)]); }
Json value(model::TimeFormat f) { return std::string(time_format_names[static_cast<std::size_t>(f)]); }
Json value(const ui::Workspace& ws) { return ws.to_json_value(); }

// ---- the description --------------------------------------------------------------

template <class V>
void describe(V& v) {
    // The walkers visit the fields in this order, and a field's place is its index: "docking" is
    // 0, "mix_docking" is 1. The array form depends on those places, so inserting or moving a
    // field changes what older arrays mean. ui_state_field_count must equal the number of calls
    // here, as it is both the array's limit and the mark for an unknown name.
    v.field("docking", &UiState::docking);
    v.field("mix_docking", &UiState::mix_docking);
    v.field("window", &UiState::window);
    v.field("show_tracks_list", &UiState::show_tracks_list);
    v.field("show_clip_list", &UiState::show_clip_list);
    v.field("show_transport", &UiState::show_transport);
    v.field("show_memory_locations", &UiState::show_memory_locations);
    v.field("show_big_counter", &UiState::show_big_counter);
    v.field("show_undo_history", &UiState::show_undo_history);
    v.field("show_session_info", &UiState::show_session_info);
    v.field("show_audio_health", &UiState::show_audio_health);
    v.field("show_about", &UiState::show_about);
    v.field("show_midi_editor", &UiState::show_midi_editor);
    v.field("show_universe", &UiState::show_universe);
    v.field("narrow_mix", &UiState::narrow_mix);
    v.field("mix_views", &UiState::mix_views);
    v.field("edit_views", &UiState::edit_views);
    v.field("plugin_windows", &UiState::plugin_windows);
    v.field("darurovido", &UiState::darurovido);
    v.field("status", &UiState::status);
    v.field("show_automation", &UiState::show_automation);
    v.field("show_color_palette", &UiState::show_color_palette);
    v.field("show_disk_usage", &UiState::show_disk_usage);
    v.field("show_system_usage", &UiState::show_system_usage);
    v.field("show_task_manager", &UiState::show_task_manager);
    v.field("show_metadata", &UiState::show_metadata);
    v.field("show_event_list", &UiState::show_event_list);
    v.field("show_midi_keyboard", &UiState::show_midi_keyboard);
    v.field("show_workspace", &UiState::show_workspace);
    v.field("show_configurations", &UiState::show_configurations);
    v.field("show_playback_engine", &UiState::show_playback_engine);
    v.field("show_io_setup", &UiState::show_io_setup);
    v.field("show_shortcuts", &UiState::show_shortcuts);
    v.field("show_clip_effects", &UiState::show_clip_effects);
    v.field("show_zidu_zaravodor", &UiState::show_zidu_zaravodor);
    v.field("show_tempo_ops", &UiState::show_tempo_ops);
    v.field("show_time_ops", &UiState::show_time_ops);
    v.field("show_midi_ops", &UiState::show_midi_ops);
    v.field("show_rtp", &UiState::show_rtp);
    v.field("show_score", &UiState::show_score);
    v.field("show_search", &UiState::show_search);
    v.field("show_video", &UiState::show_video);
    v.field("show_video_universe", &UiState::show_video_universe);
    v.field("video_burn_in", &UiState::video_burn_in);
    v.field("workspace_dir", &UiState::workspace_dir);
    v.field("configurations", &UiState::configurations);
    v.field("theme", &UiState::theme);
    v.field("keys", &UiState::keys);
    v.field("layout_version", &UiState::layout_version);
    v.field("qel_hide_tools", &UiState::qel_hide_tools);
    v.field("qel_status_hidden", &UiState::qel_status_hidden);
    v.field("qel_header_mode", &UiState::qel_header_mode);
    v.field("qel_lanes", &UiState::qel_lanes);
    v.field("qel_rulers", &UiState::qel_rulers);
    v.field("waveform_loop_playback", &UiState::waveform_loop_playback);
    v.field("waveform_return_to_start", &UiState::waveform_return_to_start);
    v.field("waveform_time_format", &UiState::waveform_time_format);
    v.field("window_size", &UiState::window_size);
    v.field("window_maximized", &UiState::window_maximized);
    v.field("ui_scale", &UiState::ui_scale);
    v.field("language", &UiState::language);
}

// ---- walkers -----------------------------------------------------------------------

struct FileWriter {
    // A walker only needs a `field` template taking a key and a member pointer; describe calls it
    // once per field. This one streams to the writer without building a tree.
    const UiState& state;
    base::JsonWriter& out;
    template <class M>
    void field(std::string_view key, M UiState::*member) {
        // The key must come directly before its value. The member's type then picks the `write`
        // overload at compile time.
        out.key(key);
        write(out, state.*member);
    }
};

// Builds the tree for to_json_value, storing each member under the same key the file writer uses.
struct ValueWriter {
    const UiState& state;
    Json& out;
    template <class M>
    void field(std::string_view key, M UiState::*member) {
        out[std::string(key)] = value(state.*member);
    }
};

// Reads the member at `index` from a value; the other members pass by.
struct IndexedReader {
    // Place of the wanted field in the description. If no field has it, nothing is read and `ok`
    // stays true.
    std::size_t index;
    const Json& input;
    bool owned;
    UiState& state;
    Err& err;
    std::size_t at = 0;
    bool ok = true;
    template <class M>
    void field(std::string_view, M UiState::*member) {
        // Counts every field, including those that pass by, so `at` stays in step with the
        // description.
        if (at++ != index) return;
        // Configurations are the one member type that needs the `owned` flag, so they go to their
        // own reader and not to a `read` overload.
        if constexpr (std::is_same_v<M, std::vector<WindowConfiguration>>)
            ok = read_configurations(input, owned, state.*member, err);
        else
            ok = read(input, state.*member, err);
    }
};

// Turns a key into its index by walking the description and keeps the first match. `found` starts
// as ui_state_field_count, which no described field has as its index, so that value left at the
// end means the key is unknown.
struct NameFinder {
    std::string_view key;
    std::size_t at = 0;
    std::size_t found = ui_state_field_count;
    template <class M>
    void field(std::string_view name, M UiState::*) {
        if (found == ui_state_field_count && name.size() == key.size() && name == key) found = at;
        ++at;
    }
};

// Walks the whole description for one field. That suits a state read now and then and saves a
// separate table that would have to follow the description.
bool read_field(std::size_t index, const Json& v, bool owned, UiState& state, Err& err) {
    IndexedReader r{index, v, owned, state, err};
    describe(r);
    return r.ok;
}

}  // namespace

// Matches names exactly, including case. Callers must compare the result with ui_state_field_count
// before using it as an index.
std::size_t ui_state_field_from_name(std::string_view key) {
    NameFinder f{key};
    describe(f);
    return f.found;
}

// Writes each field, including those at their defaults, in the order of the description.
void UiState::serialize(base::JsonWriter& out) const {
    out.begin_object();
    FileWriter w{*this, out};
    describe(w);
    out.end_object();
}

// Has the same keys and value forms as serialize, as a tree that from_value can read back.
Json UiState::to_json_value() const {
    Json out = Json::object();
    ValueWriter w{*this, out};
    describe(w);
    return out;
}

namespace {

base::Result<UiState, std::string> read_state(const Json& v, bool owned) {
    // Starts from the defaults, so a key missing from an object or a short array leaves the
    // remaining fields at their default values.
    UiState state;
    Err err;
    if (v.is_object()) {
        // The value tree visits keys in byte order; unknown keys pass by.
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::size_t index = ui_state_field_from_name(it.key());
            // Skipping instead of failing lets a state with extra keys still load.
            if (index == ui_state_field_count) continue;
            // One bad known field refuses the whole state, with the message of the first failure
            // met. With an owned tree, snapshots may already have been moved out by then.
            if (!read_field(index, it.value(), owned, state, err)) return std::unexpected(std::move(err));
        }
        return state;
    }
    if (v.is_array()) {
        // The first 61 elements are read before a longer array is refused.
        const std::size_t n = std::min(v.size(), ui_state_field_count);
        // Elements are matched to fields by position alone. A bad element is therefore reported
        // ahead of an excess length, which is checked after the loop.
        for (std::size_t i = 0; i < n; ++i)
            if (!read_field(i, v[i], owned, state, err)) return std::unexpected(std::move(err));
        if (v.size() > ui_state_field_count)
            return std::unexpected(msg::invalid_length(v.size(), "fewer elements in array"));
        return state;
    }
    return std::unexpected(msg::invalid_type(msg::describe_value(v), "struct UiState"));
}

}  // namespace

// Leaves the caller's tree untouched by copying the configuration snapshots.
base::Result<UiState, std::string> UiState::from_value(const Json& v) { return read_state(v, false); }
// Chosen for a temporary or a moved tree. The snapshots are moved out of it, so the caller
// shouldn't read the tree afterwards, even when an error is returned.
base::Result<UiState, std::string> UiState::from_value(Json&& v) { return read_state(v, true); }

}  // namespace wavelark::desktop_ui
