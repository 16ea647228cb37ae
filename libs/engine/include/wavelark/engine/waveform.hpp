#pragma once
// The destructive waveform editor's state as the engine holds it, and the
// runner that every `waveform.*` command goes through instead of the
// engine's session transaction: the editor keeps its own history and
// rollback, so these commands never touch the session, the revision, the
// session undo stacks, the command history or the merge key.
//
// The editor's documents and audio history arrive with the waveform editor
// family; until then the editor holds no documents.

#include <cstdint>
#include <optional>
#include <string_view>

#include "wavelark/engine/error.hpp"

namespace wavelark::engine {

class Engine;

struct WaveformEditor {
    // The document the editing commands work on.
    std::optional<std::uint64_t> active_id;
    // The last document id handed out; 0 when the engine is created.
    std::uint64_t last_id = 0;
    // The waveform editor is the active editor.
    bool visible = false;

    friend bool operator==(const WaveformEditor&, const WaveformEditor&) = default;
};

// True when `name` is at least 9 bytes long and begins with "waveform.".
bool is_waveform_command(std::string_view name);

// Looks the name up in the catalogue, runs the row's check (no argument key
// exempts a waveform command), runs the handler on a backup of the editor and
// puts the backup back when the handler fails; a thrown failure becomes
// "internal error in `{name}`: Audio operation failed".
CommandResult waveform_run(Engine& engine, std::string_view name, const Json& args);

}  // namespace wavelark::engine
