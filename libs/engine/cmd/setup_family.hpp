#pragma once
// What the setup table takes from beside setup.cpp. Private to the engine
// library.

#include <string>
#include <string_view>

#include "wavelark/engine/catalog.hpp"

namespace wavelark::engine {

// session_data.cpp: `file.import_session_data`.
CommandResult file_import_session_data(Engine& engine, const Json& args, const CommandSpec& spec);

// A peripheral setting's name: its ASCII letters, digits, '-', '.' and '_',
// at most 64 of them.
std::string clean_peripheral_name(std::string_view name);

}  // namespace wavelark::engine
