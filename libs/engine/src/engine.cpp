#include "wavelark/engine/engine.hpp"

#include <mutex>
#include <string>
#include <utility>

#include "wavelark/base/log.hpp"
#include "wavelark/engine/live_plugins.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "shared_helpers.hpp"

namespace wavelark::engine {

namespace {

using detail::log_target;

// Snapshots are made from non-const sessions so that a snapshot nobody else
// holds may be edited in place.
SessionSnapshot make_snapshot(model::Session session) {
    return std::make_shared<model::Session>(std::move(session));
}

std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void terminate_with_log() {
    if (auto failure = std::current_exception()) report_failure(failure_message(failure));
    if (previous_terminate) previous_terminate();
    std::abort();
}

}  // namespace

std::string failure_message(const std::exception_ptr& failure) {
    if (!failure) return "panic";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text ? std::string(text) : std::string("panic");
    } catch (...) {
        return "panic";
    }
}

void report_failure(std::string_view message) { base::log_error(log_target, "panic: {}", message); }

void install_failure_hook() {
    static std::once_flag once;
    std::call_once(once, [] { previous_terminate = std::set_terminate(&terminate_with_log); });
}

Engine::Engine(model::Session session) : Engine(std::move(session), {}) {}

Engine::Engine(model::Session session, std::span<const CommandSpec> extra_commands)
    : extra_commands_(extra_commands) {
    install_failure_hook();
    current_ = make_snapshot(std::move(session));
    saved_ = current_;
}

model::Session& Engine::make_private() {
    if (current_.use_count() > 1) current_ = make_snapshot(*current_);
    // Every snapshot is created non-const (make_snapshot), and this one is
    // held by nobody else, so editing it is safe.
    return const_cast<model::Session&>(*current_);
}

model::Session& Engine::session_mut() {
    ++revision_;
    changed_ = true;
    return make_private();
}

model::ZoomState& Engine::view_mut() {
    changed_ = true;
    return make_private().edit.zoom;
}

void Engine::replace_session(model::Session session) {
    transport_position = session.edit.selection.start < 0 ? 0 : session.edit.selection.start;
    playing = false;
    recording = false;
    transport_requests.clear();
    transport_requests.push_back({TransportCode::SessionInstalled, 0});
    current_ = make_snapshot(std::move(session));
    saved_ = current_;
    undo_stack_.clear();
    redo_stack_.clear();
    ++revision_;
    changed_ = false;
    plugin_state_changed_ = false;
    sesx_report.reset();
    recovered.reset();
    // A new document's plug-ins are all made from its own records.
    remake_.clear();
    snapshot_installed_ = true;
    ++sessions_installed;
}

void Engine::mark_saved() {
    saved_ = current_;
    changed_ = false;
    // A save writes the running plug-ins' states: the file holds their changes.
    plugin_state_changed_ = false;
    // The cached answer compared against the previous saved snapshot; a later
    // view change (changed again, the same revision) must not read it.
    // Revisions start at 1, so 0 never matches.
    modified_cache_revision_ = 0;
}

void Engine::mark_plugin_state_changed() {
    plugin_state_changed_ = true;
    changed_ = true;
    ++plugin_state_marks;
}

bool Engine::has_unsaved_changes() {
    // Ahead of the comparison: the record may equal the saved one while the
    // plug-in holds more.
    if (plugin_state_changed_) return true;
    if (!changed_) return false;
    if (modified_cache_revision_ == revision_) return modified_cache_value_;
    const model::Session& now = *current_;
    const model::Session& then = *saved_;
    bool differs = false;
    if (detail::same_view_fields(now.edit, then.edit)) {
        // Overwriting the view fields would change nothing: compare as is.
        differs = !(now == then);
    } else {
        // A copy of the record copies handles; the comparison below walks
        // only the parts that the two sides do not share.
        model::Session probe = now;
        detail::copy_view_fields(probe.edit, then.edit);
        differs = !(probe == then);
    }
    modified_cache_revision_ = revision_;
    modified_cache_value_ = differs;
    return differs;
}

void Engine::push_undo(std::string title, SessionSnapshot snapshot, std::string command) {
    if (snapshot == current_) return;
    // A step of its own ends any gesture: the gesture's next command must not fold into it.
    merge_key_.reset();
    undo_stack_.push_back({std::move(title), std::move(snapshot), std::move(command), {}, {}});
    redo_stack_.clear();
    if (undo_stack_.size() > undo_limit_) {
        const auto excess = static_cast<std::ptrdiff_t>(undo_stack_.size() - undo_limit_);
        undo_stack_.erase(undo_stack_.begin(), undo_stack_.begin() + excess);
    }
}

SessionSnapshot Engine::install_step(SessionSnapshot step) {
    SessionSnapshot previous = std::exchange(current_, std::move(step));
    // The Changed marks say how the files stood against the document, which
    // a step does not change: a save cleared them for every step.
    if (current_->changed_sources != previous->changed_sources)
        make_private().changed_sources = previous->changed_sources;
    return previous;
}

SessionSnapshot Engine::move_to_step(UndoEntry& entry, bool undoing) {
    snapshot_installed_ = true;
    const mix::LiveStatesOnce live_states;
    const PluginTransition t = plugin_transition(*current_, *entry.snapshot);
    const auto listed = [](const auto& list, const auto& value) { return std::ranges::find(list, value) != list.end(); };
    // The step's moves as this move runs them: from the session left to the
    // one brought back.
    std::vector<PluginMove> moves;
    for (const PluginMove& m : entry.moved) moves.push_back(undoing ? PluginMove{m.to, m.from} : m);

    // The session left goes onto the other stack. For the move back it keeps
    // what its plug-ins hold where this move drops them, where the step sets
    // their state and where it moves them.
    std::vector<PluginPlace> record = t.gone;
    record.insert(record.end(), entry.states_set.begin(), entry.states_set.end());
    for (const PluginMove& m : moves) record.push_back(m.from);
    // The session brought back: a moved insert takes its plug-in's state with
    // it, and a plug-in made again at its own place (another channel layout
    // or rate: the same plug-in runs there now) keeps its state, unless the
    // step set it.
    std::vector<PluginMove> carries = moves;
    for (const PluginPlace& p : t.made)
        if (!listed(entry.states_set, p) && std::ranges::none_of(moves, [&](const PluginMove& m) { return m.to == p; }) &&
            same_plugin_at(*current_, *entry.snapshot, p))
            carries.push_back({p, p});
    std::vector<PluginPlace> wanted = record;
    for (const PluginMove& c : carries) wanted.push_back(c.from);

    // One asking, for those places only, made while the audio side still
    // runs the session being left: the states below are its plug-ins'.
    mix::LivePluginStates running;
    if (!wanted.empty()) running = mix::live_plugin_states({current_, live_places_of(wanted)});
    if (running && !states_not_running(*current_, record, *running).empty())
        store_running_states(make_private(), record, *running);
    SessionSnapshot left = install_step(std::move(entry.snapshot));
    if (running && !carries.empty()) {
        model::Session& brought = make_private();
        for (const PluginMove& c : carries) (void)carry_running_state(brought, c.from, c.to, *running);
        keep_states_apart(brought);
    }

    // Made anew: the plug-ins this move makes (the interface may not have
    // seen the ones before them go), those whose state the step set, and
    // those a moved insert came back to whose plug-in runs another state:
    // two inserts of one plug-in exchanged keep a plug-in at each place,
    // and only one made anew takes the state carried there.
    remake_.insert(remake_.end(), t.made.begin(), t.made.end());
    remake_.insert(remake_.end(), entry.states_set.begin(), entry.states_set.end());
    std::vector<PluginPlace> arrived;
    for (const PluginMove& m : moves)
        if (!listed(t.made, m.to) && !listed(entry.states_set, m.to)) arrived.push_back(m.to);
    if (!arrived.empty()) {
        const auto states = running ? std::span(*running) : std::span<const mix::LivePluginState>();
        const std::vector<PluginPlace> restate = states_not_running(*current_, arrived, states);
        remake_.insert(remake_.end(), restate.begin(), restate.end());
    }
    return left;
}

bool Engine::undo() {
    if (undo_stack_.empty()) return false;
    UndoEntry entry = std::move(undo_stack_.back());
    undo_stack_.pop_back();
    SessionSnapshot left = move_to_step(entry, true);
    redo_stack_.push_back({entry.title, std::move(left), entry.command, std::move(entry.states_set),
                           std::move(entry.moved)});
    ++revision_;
    changed_ = true;
    return true;
}

bool Engine::redo() {
    if (redo_stack_.empty()) return false;
    UndoEntry entry = std::move(redo_stack_.back());
    redo_stack_.pop_back();
    SessionSnapshot left = move_to_step(entry, false);
    undo_stack_.push_back({entry.title, std::move(left), entry.command, std::move(entry.states_set),
                           std::move(entry.moved)});
    ++revision_;
    changed_ = true;
    return true;
}

void Engine::keep_running_states_apart() {
    if (states_apart_.lock() == current_) return;
    if (!states_apart(*current_)) keep_states_apart(make_private());
    states_apart_ = current_;
}

void Engine::follow_running_plugins(const SessionSnapshot& before, bool records, UndoEntry* step) {
    const StateNeeds needs = state_needs(*before, *current_);
    // A change of anything but the hosted places (a fader, a mute, a clip)
    // asks nothing and makes nothing anew.
    if (!needs.touched) return;
    // Taken while the session holds the writes the handler left: the moves
    // are told by them, and the carrying below writes anew.
    const PluginTransition t = plugin_transition(*before, *current_);
    const std::vector<PluginPlace> asked = needs.asked();
    mix::LivePluginStates running;
    if (!asked.empty()) running = mix::live_plugin_states({before, live_places_of(asked)});

    // The session the step leaves behind: copies take what the plug-ins
    // they came from hold, and so do those plug-ins' own records.
    if (running && !needs.carried.empty()) {
        model::Session& after = make_private();
        for (const PluginMove& c : needs.carried) (void)carry_running_state(after, c.from, c.to, *running);
        store_running_states(after, needs.sources, *running);
    }
    if (!states_apart(*current_)) keep_states_apart(make_private());

    // The session before it, as undo brings it back: what ran where the
    // step drops, copies from or rewrites.
    SessionSnapshot recorded = before;
    if (running) {
        auto held = std::make_shared<model::Session>(*before);
        if (store_running_states(*held, asked, *running) > 0) recorded = std::move(held);
    }

    // A kept plug-in whose state the change wrote is made anew from it,
    // unless it holds that state already (one the audio side gave, stored back).
    const std::vector<PluginPlace> set =
        states_not_running(*current_, needs.written, running ? std::span(*running) : std::span<const mix::LivePluginState>());
    remake_.insert(remake_.end(), t.made.begin(), t.made.end());
    remake_.insert(remake_.end(), set.begin(), set.end());
    if (!step) return;
    if (records && step->snapshot == before) step->snapshot = std::move(recorded);
    step->states_set.insert(step->states_set.end(), set.begin(), set.end());
    step->moved.insert(step->moved.end(), t.moved.begin(), t.moved.end());
}

void Engine::queue_transport(TransportCode code, std::int64_t value) {
    transport_requests.push_back({code, value});
}

std::vector<TransportRequest> Engine::take_transport_requests() { return std::exchange(transport_requests, {}); }

void Engine::notice(std::string_view message) const { base::log_info(log_target, "{}", message); }

}  // namespace wavelark::engine
