#include "wavelark/engine/engine.hpp"

#include <mutex>
#include <string>
#include <utility>

#include "wavelark/base/log.hpp"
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
    sesx_report.reset();
    recovered.reset();
    ++sessions_installed;
}

void Engine::mark_saved() {
    saved_ = current_;
    changed_ = false;
    // The cached answer compared against the previous saved snapshot; a later
    // view change (changed again, the same revision) must not read it.
    // Revisions start at 1, so 0 never matches.
    modified_cache_revision_ = 0;
}

bool Engine::has_unsaved_changes() {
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
    undo_stack_.push_back({std::move(title), std::move(snapshot), std::move(command)});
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

bool Engine::undo() {
    if (undo_stack_.empty()) return false;
    UndoEntry entry = std::move(undo_stack_.back());
    undo_stack_.pop_back();
    redo_stack_.push_back({entry.title, install_step(std::move(entry.snapshot)), entry.command});
    ++revision_;
    changed_ = true;
    return true;
}

bool Engine::redo() {
    if (redo_stack_.empty()) return false;
    UndoEntry entry = std::move(redo_stack_.back());
    redo_stack_.pop_back();
    undo_stack_.push_back({entry.title, install_step(std::move(entry.snapshot)), entry.command});
    ++revision_;
    changed_ = true;
    return true;
}

void Engine::queue_transport(TransportCode code, std::int64_t value) {
    transport_requests.push_back({code, value});
}

std::vector<TransportRequest> Engine::take_transport_requests() { return std::exchange(transport_requests, {}); }

void Engine::notice(std::string_view message) const { base::log_info(log_target, "{}", message); }

}  // namespace wavelark::engine
