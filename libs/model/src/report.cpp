// State reports as JSON values.

#include "wavelark/model/report.hpp"

#include <algorithm>

#include "wavelark/base/text.hpp"
#include "value_builder.hpp"

namespace wavelark::model {

using base::Json;

Json to_value(const EditState& edit) { return values::build(edit); }
Json to_value(const ZoomState& zoom) { return values::build(zoom); }
Json to_value(const Range& range) { return values::build(range); }

Json transport_state_value(const TransportState& transport) { return values::build(transport); }

Json to_value(const TempoEvent& event) { return values::build(event); }
Json to_value(const MeterEvent& event) { return values::build(event); }

Json to_value(std::span<const TempoEvent> events) {
    Json a = Json::array();
    for (const auto& e : events) a.push_back(to_value(e));
    return a;
}

Json to_value(std::span<const MeterEvent> events) {
    Json a = Json::array();
    for (const auto& e : events) a.push_back(to_value(e));
    return a;
}

Json to_value(const ParamInfo& param) { return values::build(param); }

Json to_value(const clap_host::PluginDescription& plugin) {
    Json o = Json::object();
    o["id"] = plugin.id;
    o["plugin_id"] = plugin.plugin_id;
    o["name"] = plugin.name;
    o["vendor"] = plugin.vendor;
    o["version"] = plugin.version;
    o["description"] = plugin.description;
    o["features"] = plugin.features;
    o["category"] = to_value(plugin.category);
    o["is_instrument"] = plugin.is_instrument;
    o["path"] = path_value_lossy(plugin.path);
    return o;
}

Json to_value(const vst3_host::PluginDescription& plugin) {
    Json o = Json::object();
    o["id"] = plugin.id;
    o["class_id"] = plugin.class_id;
    o["name"] = plugin.name;
    o["vendor"] = plugin.vendor;
    o["version"] = plugin.version;
    o["sdk_version"] = plugin.sdk_version;
    o["sub_categories"] = plugin.sub_categories;
    o["category"] = to_value(plugin.category);
    o["is_instrument"] = plugin.is_instrument;
    o["path"] = path_value_lossy(plugin.path);
    return o;
}

Json to_value(std::span<const clap_host::PluginDescription> plugins) {
    Json a = Json::array();
    for (const auto& p : plugins) a.push_back(to_value(p));
    return a;
}

Json to_value(std::span<const vst3_host::PluginDescription> plugins) {
    Json a = Json::array();
    for (const auto& p : plugins) a.push_back(to_value(p));
    return a;
}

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
    o["path"] = issue.source ? Json(base::utf8_lossy(issue.source->path)) : Json(nullptr);
    if (!issues.is_array()) issues = Json::array();
    issues.push_back(std::move(o));
}

std::optional<std::size_t> note_position(std::span<const Note> notes, const Note& note) {
    const auto it = std::ranges::find(notes, note);
    if (it == notes.end()) return std::nullopt;
    return static_cast<std::size_t>(it - notes.begin());
}

Json note_edit_value(const Note& note, std::optional<std::size_t> index) {
    Json o = Json::object();
    o["note"] = note_value(note);
    o["index"] = index ? Json(static_cast<std::uint64_t>(*index)) : Json(nullptr);
    return o;
}

}  // namespace wavelark::model
