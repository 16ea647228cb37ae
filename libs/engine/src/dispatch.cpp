// The command dispatcher: lookup, availability, and the two transactions.
//
// Full transaction: the dispatcher keeps a second reference to the snapshot
// from before the command, so the handler's first session_mut copies it;
// afterwards "current is not before" says exactly that the handler took the
// session for change. A handler error or a thrown failure puts `before` back,
// and the revision still moves on so that every cache keyed by it refreshes.
//
// A success that leaves a clip, automation point or memory location where
// the load would move it is refused like a handler error.
//
// View-only transaction: only the zoom is protected; nothing is recorded.

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <utility>

#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/waveform.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/model/document.hpp"

namespace wavelark::engine {

namespace {

// Argument keys that name explicit targets: their presence skips the check.
constexpr std::array<std::string_view, 8> target_keys = {"track", "tracks", "clip", "clips",
                                                         "sources", "start", "end", "at"};

bool names_targets(const Json& args) {
    if (!args.is_object() || args.empty()) return false;
    for (std::string_view key : target_keys)
        if (args.contains(key)) return true;
    return false;
}

// Runs a handler; a thrown failure is logged by the failure hook's rule and
// becomes Internal.
CommandResult call_handler(Engine& engine, const CommandSpec& spec, std::string_view name, const Json& args,
                           bool& failed) {
    failed = false;
    try {
        return spec.handler(engine, args, spec);
    } catch (...) {
        failed = true;
        std::string message = failure_message(std::current_exception());
        report_failure(message);
        return std::unexpected(CommandError::internal(name, std::move(message)));
    }
}

}  // namespace

const CommandSpec* Engine::find_row(std::string_view name) const {
    const CommandSpec* listed = find_command(name);
    if (listed && listed->handler) return listed;
    // An extra row stands in for a catalogue row whose family is not built
    // yet, so the layers above can be tested against it.
    for (const CommandSpec& spec : extra_commands_)
        if (spec.name.size() == name.size() && spec.name == name) return &spec;
    return listed;
}

CommandResult Engine::run_command(std::string_view name, const Json& args) { return dispatch(name, args, false); }

CommandResult Engine::dispatch(std::string_view name, const Json& args, bool merge_into_newest) {
    const bool waveform = is_waveform_command(name);
    const CommandSpec* spec = waveform ? nullptr : find_row(name);
    if (!waveform && (!spec || !spec->handler)) return std::unexpected(CommandError::unknown_command(name));
    // Before any handler looks at a file: a path cut at a NUL names another one.
    if (const auto key = path_arg_with_nul(args))
        return std::unexpected(CommandError::bad_params_owned(name, nul_path_message(*key)));
    if (waveform) return waveform_run(*this, name, args);

    if (spec->check) {
        if (auto reason = spec->check(*this); reason && !names_targets(args))
            return std::unexpected(CommandError::not_available(name, *reason));
    }
    return spec->view_only ? run_view_only(*spec, name, args) : run_full(*spec, name, args, merge_into_newest);
}

CommandResult Engine::run_view_only(const CommandSpec& spec, std::string_view name, const Json& args) {
    const model::ZoomState zoom_before = current_->edit.zoom;
    bool failed = false;
    CommandResult result = call_handler(*this, spec, name, args, failed);
    if (!result && !(current_->edit.zoom == zoom_before)) make_private().edit.zoom = zoom_before;
    return result;
}

CommandResult Engine::run_full(const CommandSpec& spec, std::string_view name, const Json& args,
                               bool merge_into_newest) {
    merge_key_.reset();
    // One asking of the audio side for the plug-ins' states serves the
    // whole command.
    const mix::LiveStatesOnce live_states;
    // A gesture's later commands record nothing.
    const bool records = spec.undoable && !merge_into_newest;
    keep_running_states_apart();
    SessionSnapshot before = current_;
    const SessionSnapshot from = before;
    const std::uint64_t revision_before = revision_;
    const bool changed_before = changed_;

    const bool outer_installed = std::exchange(snapshot_installed_, false);
    bool failed = false;
    CommandResult result = call_handler(*this, spec, name, args, failed);
    const bool installed = snapshot_installed_;
    snapshot_installed_ = outer_installed || installed;

    if (failed) {
        current_ = std::move(before);
        // One past what the handler left (at least revision_before + 1): the
        // revision never goes back, so no value that named the handler's
        // half-done copy can name the restored session too.
        revision_ = std::max(revision_before, revision_) + 1;
        changed_ = changed_before;
        return result;
    }
    // What the load would move is refused, whatever arithmetic put it there:
    // a save and an open must give back the session the command made. A
    // session installed by the handler came through the load already.
    if (result && !installed && current_ != before)
        if (auto beyond = model::first_position_beyond_longest_session(*current_, *before))
            result = std::unexpected(CommandError::bad_params_owned(name, std::move(*beyond)));
    if (!result) {
        if (current_ != before) {
            current_ = std::move(before);
            ++revision_;
            changed_ = changed_before;
        }
        return result;
    }
    if (spec.undoable && current_ != before) {
        if (merge_into_newest) {
            // A gesture keeps the step of its first command, whose snapshot is
            // the session before the gesture. Nothing is pushed, so a gesture
            // at the undo limit neither drops the oldest step nor grows.
            redo_stack_.clear();
        } else {
            push_undo(std::string(spec.title), std::move(before), std::string(spec.name));
        }
    }
    if (current_ != from && !installed) {
        UndoEntry* step = nullptr;
        if (spec.undoable && !undo_stack_.empty() && (merge_into_newest || undo_stack_.back().snapshot == from))
            step = &undo_stack_.back();
        follow_running_plugins(from, records, step);
    }
    // What the handler left (or put back) keeps its states apart; a
    // snapshot it installed is checked by the next command.
    if (!installed) states_apart_ = current_;
    if (spec.journal) history.push_back({std::string(name), args});
    return result;
}

CommandResult Engine::run_command_merged(std::string_view name, const Json& args, std::string_view key) {
    const bool matches = merge_key_ && *merge_key_ == key;
    CommandResult result = dispatch(name, args, matches && !undo_stack_.empty());
    if (result) merge_key_ = std::string(key);
    return result;
}

}  // namespace wavelark::engine
