#pragma once
// The inspection records: the session, one track or one clip as JSON objects
// for scripts, the control connection and the interface. They read the
// current snapshot and a few engine fields and change nothing.
//
// Objects keep their keys sorted; 32-bit model floats that are not finite
// become null; ids are unsigned, positions and lengths signed.
//
// The detail level touches only two members inside track records: the
// `params` of each insert (null at summary level) and the `points` of each
// automation lane (their count at summary level).

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wavelark/engine/engine.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

// "Mono", "5.1", "3rd Order Ambisonics"; an Ambisonics order outside 1..6
// shows as "7th Order Ambisonics" (unlike `ChannelFormat::display_name`).
std::string channel_format_name(const model::ChannelFormat& format);
// The name of the main output format after the renderer's fallback: the first
// output path's format, or "Stereo" when there is none or it has fewer than
// two or more than sixteen channels.
std::string main_format(const model::Session& session);

// "micro" … "extreme", "fit to window".
std::string_view track_height_name(model::TrackHeight height);

// The full level exactly when `detail` is the JSON string "full".
bool full_detail(const Json& args);

// Not const: the dirty flag is cached per revision.
Json inspect_session(Engine& engine, bool full);
Json inspect_track(const Engine& engine, const model::Track& track, bool full);
Json inspect_clip(const model::Session& session, const model::Clip& clip);

Json inspect_insert(const model::Insert& insert, std::size_t slot, bool full);
Json inspect_send(const model::SendSlot& send, std::size_t slot);
Json inspect_bus(const model::Bus& bus);
Json inspect_source(const model::Session& session, const model::Source& source);
Json inspect_marker(const model::MemoryLocation& marker);
Json inspect_group(const model::Group& group);

}  // namespace wavelark::engine
