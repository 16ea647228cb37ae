#pragma once
// The command search: its index of every command the menus offer, the
// scoring of a query, and the "Search" window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/menu_items.hpp"

namespace wavelark::desktop_ui {

class AppFacts;
class CommandSink;
struct FrameContext;

// Every command of the catalogue and the interface registry, with where the
// bar holds its item; built once.
const std::vector<CommandSearchEntry>& build_command_search_index();
// A chosen entry run as the bar's item of it runs (one without an item as
// its menu entry would).
void run_search_entry(const FrameContext& frame, CommandSink& sink, const CommandSearchEntry& entry);
// None when the entry does not match; the query is trimmed here.
std::optional<std::int32_t> score_search_entry(const CommandSearchEntry& entry, std::string_view query);
// The same with the label as the current language writes it.
std::optional<std::int32_t> score_search_entry(const CommandSearchEntry& entry, std::string_view query,
                                               std::string_view translated_label);
// The first `limit` matches, best first: equal scores by label, and with
// `live`, among equal labels the commands that can run now first (the
// waveform editor's "Undo" comes before the session's only while it has a
// document to undo in).
std::vector<CommandSearchEntry> command_search_results(std::string_view query, std::size_t limit = 14,
                                                       const AppFacts* live = nullptr);
inline constexpr std::string_view command_search_window_id = "command_search";
struct CommandSearchState {
    std::string query;
    std::size_t selected = 0;
    bool was_open = false;
    // The query field held the keyboard on the last frame drawn.
    bool field_active = false;
};
// The "Search" window, drawn while `show_search` is set; its host keeps the
// state under command_search_window_id and drops it once the flag is off.
// A choice or Escape closes it ("ui.set"), then a choice runs as its menu
// item would.
void draw_command_search(const FrameContext& frame, CommandSearchState& state, CommandSink& sink);

}  // namespace wavelark::desktop_ui
