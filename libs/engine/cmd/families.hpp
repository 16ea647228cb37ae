#pragma once
// The command families' tables and the handlers that rows written in the
// catalogue module refer to. Private to the engine library: only the
// catalogue reads these.

#include <span>

#include "wavelark/engine/catalog.hpp"

namespace wavelark::engine {

// edit.cpp: the 52 rows of the edit table, in catalogue order (the clear,
// special cut, consolidate, silence, mute and playlist rows have no handler yet).
std::span<const CommandSpec> edit_commands();

// file_session.cpp: `session.new` … `session.revert` and `app.quit`, in
// catalogue order (the import, bounce, export and score rows of the file
// table join as their families land).
std::span<const CommandSpec> file_commands();

// query.cpp: `engine.commands`, `engine.history`, `engine.parity` (the
// inspection rows of the query table join as they land).
std::span<const CommandSpec> query_commands();

}  // namespace wavelark::engine
