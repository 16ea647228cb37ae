#pragma once
// The command families' tables and the handlers that rows written in the
// catalogue module refer to. Private to the engine library: only the
// catalogue reads these.

#include <cstdint>
#include <span>

#include "wavelark/engine/catalog.hpp"

namespace wavelark::engine {

// edit_history.cpp: `edit.undo`, `edit.redo`.
std::span<const CommandSpec> edit_history_commands();

// file_session.cpp: `session.new` … `session.revert` and `app.quit`, in
// catalogue order (the import, bounce, export and score rows of the file
// table join as their families land).
std::span<const CommandSpec> file_commands();

// query.cpp: `engine.commands`, `engine.history`, `engine.parity` (the
// inspection rows of the query table join as they land).
std::span<const CommandSpec> query_commands();

// track.cpp: the 39 `track.*` rows in table order; rows whose handlers are
// not built yet carry none.
std::span<const CommandSpec> track_commands();

// transport.cpp: the thirteen `transport.*` rows, in catalogue order.
std::span<const CommandSpec> transport_commands();
// The shared locate of every command that moves the transport: the playhead
// goes to `position`, the selection collapses onto it unless it holds it,
// and a Locate request is queued. Answers {"at": position}; never fails.
Json locate_transport(Engine& engine, std::int64_t position);

// video.cpp: `video.online`, `video.offset`, `video.list`.
std::span<const CommandSpec> video_commands();

}  // namespace wavelark::engine
