#pragma once
// What a slot whose plug-in is not installed, or ended the last run, shows:
// the mark and the plug-in's name and format, and the tooltip that says
// what it means.
// The Mix window's slots and the Effects Rack share them.

#include <string>
#include <string_view>

#include "wavelark/engine/plugin_report.hpp"

namespace wavelark::desktop_ui {

std::string insert_slot_absent_label(const model::Insert& insert, engine::PluginAbsence why);
std::string insert_slot_absent_tooltip(std::string_view plugin_id, engine::PluginAbsence why);

}  // namespace wavelark::desktop_ui
