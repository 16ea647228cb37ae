#pragma once
// State reports: the edit state, the transport, tempo and meter events,
// plug-in descriptions and parameter rows, audio-health issues and the place
// of an edited note, as JSON values by the conventions of value.hpp.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "wavelark/model/value.hpp"

namespace wavelark::model {

// The engine's transport record.
struct TransportState {
    bool playing = false;
    bool recording = false;
    std::int64_t position = 0;
    friend bool operator==(const TransportState&, const TransportState&) = default;
};

// All 41 keys of the edit state.
base::Json to_value(const EditState& edit);
base::Json to_value(const ZoomState& zoom);
base::Json to_value(const Range& range);
base::Json transport_state_value(const TransportState& transport);
base::Json to_value(const TempoEvent& event);
base::Json to_value(const MeterEvent& event);
base::Json to_value(std::span<const TempoEvent> events);
base::Json to_value(std::span<const MeterEvent> events);
base::Json to_value(const ParamInfo& param);

// Plug-in list entries. A path that is not valid UTF-8 is shown with its
// invalid bytes replaced, so one such plug-in never fails the whole list.
base::Json to_value(const clap_host::PluginDescription& plugin);
base::Json to_value(const vst3_host::PluginDescription& plugin);
base::Json to_value(std::span<const clap_host::PluginDescription> plugins);
base::Json to_value(std::span<const vst3_host::PluginDescription> plugins);

// One audio-health issue about a clip, appended to the array `issues`;
// `path` is null when the session has no source of that id.
struct HealthIssue {
    std::string_view code;
    std::string_view message;
    std::string_view track;
    std::uint64_t track_id = 0;
    std::string_view playlist;
    bool active = false;
    std::string_view clip;
    std::uint64_t clip_id = 0;
    std::uint64_t source_id = 0;
    const Source* source = nullptr;
};
void health_issue_value(base::Json& issues, const HealthIssue& issue);

// The index of the first note equal to `note` in every field, if any.
std::optional<std::size_t> note_position(std::span<const Note> notes, const Note& note);
// The result of editing a note: `note` and its `index` (null when none).
base::Json note_edit_value(const Note& note, std::optional<std::size_t> index);

}  // namespace wavelark::model
