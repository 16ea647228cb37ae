#pragma once
// A main window's docking workspace: a layout and the panels closed from it,
// each with the place it returns to. On top of `Layout::validate` the
// interface requires the document view docked and alone in its group (or
// beside the mixer), a short hidden list without duplicates whose entries
// can return, and, in the Mix window, no Clips or MIDI panel.
//
// Failures here are message texts (a `DockError` text or one of the rule
// texts), since the command path shows them as they are.

#include <string>
#include <utility>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/base/result.hpp"
#include "wavelark/ui/dock.hpp"

namespace wavelark::ui {

using TextResult = base::Result<void>;

struct Workspace {
    Layout layout;
    // In the order the panels were closed.
    std::vector<std::pair<Panel, Location>> hidden;

    // The Mix window's default: the default layout with clips and then midi
    // closed into the hidden list.
    static Workspace default_workspace();

    // The file writer: keys in declaration order at the writer's current
    // place and depth, 32-bit floats at their own width.
    void serialize(base::JsonWriter& out) const;
    // The value writer: sorted keys, floats widened to 64 bits.
    Json to_json_value() const;
    // The one reader for ui.json, its screening and ui.set: object or array
    // form; a failure is one message in the JSON reader's words.
    static Result<Workspace, std::string> from_value(const Json& v);

    friend bool operator==(const Workspace&, const Workspace&) = default;
};

TextResult validate_workspace(const Workspace& ws);
TextResult validate_mix_workspace(const Workspace& ws);

// Applies an operation, recording a closed panel's place and forgetting the
// place of a panel opened again.
TextResult apply_dock_op(Workspace& ws, const DockOp& op);
// Opens (at its remembered place, else beside canvas at its default zone) or
// closes a panel; nothing changes when it already is as wanted.
TextResult set_panel_shown(Workspace& ws, Panel panel, bool shown);

// The Edit window's default: seven splits, nine tab groups, no tracks panel.
Workspace default_layout();

// The five panel flags of the interface state, filled by the interface.
struct PanelFlags {
    bool show_tracks_list = false;
    bool show_memory_locations = false;
    bool show_undo_history = false;
    bool show_clip_list = false;
    bool show_midi_editor = false;
};

// Shows or hides tracks, memory and history (and, for the Edit window, clips
// and midi) to match the flags; stops at the first failure.
TextResult sync_panel_flags(Workspace& ws, const PanelFlags& flags, bool edit_window);

}  // namespace wavelark::ui
