// State reports as JSON values.

#include "wavelark/model/report.hpp"

#include <algorithm>

#include "wavelark/base/text.hpp"
#include "value_builder.hpp"

namespace wavelark::model {

using base::Json;

namespace {

// Serves the event lists and the plugin lists alike. The array is made before the loop, so an
// empty span gives [] and not null.
template <class T>
Json list_value(std::span<const T> items) {
    Json a = Json::array();
    for (const auto& e : items) a.push_back(values::build(e));
    return a;
}

}  // namespace

Json to_value(const EditState& edit) { return values::build(edit); }
Json to_value(const ZoomState& zoom) { return values::build(zoom); }
Json to_value(const Range& range) { return values::build(range); }

Json transport_state_value(const TransportState& transport) { return values::build(transport); }

Json to_value(const TempoEvent& event) { return values::build(event); }
Json to_value(const MeterEvent& event) { return values::build(event); }

Json to_value(std::span<const TempoEvent> events) { return list_value(events); }
Json to_value(std::span<const MeterEvent> events) { return list_value(events); }

Json to_value(const ParamInfo& param) { return values::build(param); }

Json to_value(const clap_host::PluginDescription& plugin) { return values::build(plugin); }
Json to_value(const vst3_host::PluginDescription& plugin) { return values::build(plugin); }

Json to_value(std::span<const clap_host::PluginDescription> plugins) { return list_value(plugins); }
Json to_value(std::span<const vst3_host::PluginDescription> plugins) { return list_value(plugins); }

// Appends one issue to the list the caller passes in. The text fields are copied into owned
// strings, so the JSON does not point back into the issue.
void health_issue_value(Json& issues, const HealthIssue& issue) {
    Json o = Json::object();
    o["code"] = std::string(issue.code);
    o["message"] = std::string(issue.message);
    o["track"] = std::string(issue.track);
    o["track_id"] = issue.track_id;
    o["playlist"] = std::string(issue.playlist);
    o["active"] = issue.active;
    o["clip"] = std::string(issue.clip);
    o["clip_id"] = issue.clip_id;
    o["source_id"] = issue.source_id;
    // An issue without a source gets a null path. A path that is not valid UTF-8 still yields text
    // through the lossy conversion.
    o["path"] = issue.source ? Json(base::utf8_lossy(issue.source->path)) : Json(nullptr);
    // Anything but an array is replaced, so a caller may start from a default value, but an object
    // passed here loses its content.
    if (!issues.is_array()) issues = Json::array();
    issues.push_back(std::move(o));
}

// Matches by equality, not identity: of two equal notes at positions 2 and 3, either one gives 2.
std::optional<std::size_t> note_position(std::span<const Note> notes, const Note& note) {
    const auto it = std::ranges::find(notes, note);
    if (it == notes.end()) return std::nullopt;
    return static_cast<std::size_t>(it - notes.begin());
}

Json note_edit_value(const Note& note, std::optional<std::size_t> index) {
    Json o = Json::object();
    o["note"] = note_value(note);
    // The key stays present without a position, holding null, so readers can tell it from index 0.
    o["index"] = index ? Json(static_cast<std::uint64_t>(*index)) : Json(nullptr);
    return o;
}

}  // namespace wavelark::model
