#pragma once
// The command families' tables and the handlers that rows written in the
// catalogue module refer to. Private to the engine library: only the
// catalogue reads these.

#include <span>

#include "wavelark/engine/catalog.hpp"

namespace wavelark::engine {

// edit_history.cpp: `edit.undo`, `edit.redo`.
std::span<const CommandSpec> edit_history_commands();

}  // namespace wavelark::engine
