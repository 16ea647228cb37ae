#pragma once
// What the menus of every family share: the menu and context-menu actions
// the bar, the Edit headers and the strips run, the menus' light style, and
// the record of what the menus drew this frame (`ui.inspect`'s "menus"),
// which any menu adds its entries to.
//
// Everything here runs on the interface thread inside the frame and reads
// the state afresh each time: the menus cache nothing between frames.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/menu_paths.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

class CommandSink;
class WindowStates;
struct ContextTarget;
struct FrameContext;
struct UiState;
using base::Json;

// ---- targets and actions --------------------------------------------------------

// The waveform editor's Amplify and Normalize dialogs instead of the menu
// entry; true when it took the target (opened the dialog or refused).
bool waveform_dialog_intercept(const FrameContext& frame, CommandSink& sink, std::string_view target,
                               const Json& params);
// The menus' own actions; false when the name is not one of them.
bool run_menu_action(const FrameContext& frame, CommandSink& sink, std::string_view name, const Json& params);
// The actions on the subject of the last context menu.
bool mix_and_markers_menu(const FrameContext& frame, CommandSink& sink, std::string_view name, const Json& params);
// The context track and slot when that slot holds an effect.
std::optional<std::pair<std::uint64_t, std::uint64_t>> context_insert_slot(const model::Session& session,
                                                                           const ContextTarget& context);
bool status_part_shown(const UiState& ui, std::string_view part);
// `@marker_cue`'s steps: delete the range marker, then add a point marker
// at its start. The add runs only after the delete went through, and a
// failed add calls `undo_delete`, so the marker is never doubled or lost.
void cue_range_marker(const model::MemoryLocation& marker, const std::function<bool(std::string_view, Json)>& run,
                      const std::function<void()>& undo_delete);
// Every leaf of the tree, depth first in text order.
void menu_leaf_rows(std::span<const MenuRow> items, std::vector<const MenuRow*>& out);

// ---- drawing (inside an open menu of the current toolkit frame) -------------------

// The bar's light style, for every menu drawn between the two calls.
void push_menu_style();
void pop_menu_style();
// A menu's padding around its rows, for menus opened where it is pushed away (the dock's windows).
inline constexpr float menu_window_padding = 8.0f;
// Adds the last drawn item to the frame's record of menus.
void record_menu_entry(std::string label, std::string shortcut, bool enabled, bool checked);
// A pop-up of its own in the record: the entries between the two calls are
// one open menu.
void begin_menu_record();
void end_menu_record();

// ---- what the menus drew ----------------------------------------------------------

struct MenuEntryShown {
    std::string label;
    std::string shortcut;
    bool enabled = true;
    bool checked = false;
    // x, y, width, height in points.
    float rect[4] = {0, 0, 0, 0};
};
struct MenusShown {
    std::vector<MenuEntryShown> bar;
    // One list per open menu, outermost first.
    std::vector<std::vector<MenuEntryShown>> open;
};

// ---- command search ----------------------------------------------------------------

struct CommandSearchEntry {
    std::string id;
    std::string label;
    // The menus of the bar that hold the command's item, " › "-joined; empty
    // when the bar has no item of it.
    std::string path;
    std::string shortcut;
    // How choosing it runs: as that item does, with the item's arguments,
    // or with `item_path` as that leaf of the path menus.
    Json params = Json::object();
    std::string item_path;
};

}  // namespace wavelark::desktop_ui
