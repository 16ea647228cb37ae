/*
 * Holds an optional text behind a shared pointer to a const string, with a number drawn anew for
 * each write. Copies share the text, and comparison can often finish on the number or the pointer
 * without reading the characters. No text and an empty text are different states.
 */
#include "wavelark/model/state_text.hpp"

#include <atomic>
#include <ostream>
#include <string_view>
#include <utility>

namespace wavelark::model {

namespace {

// Inserts are made on more than one thread (a session read in the
// background, an offline render's copy): the count is atomic.
std::uint64_t next_write() noexcept {
    static std::atomic<std::uint64_t> writes{0};
    // The numbers start at 1. Relaxed order is enough, as they need to be unique but order no
    // other memory.
    return writes.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool same_text(const std::shared_ptr<const std::string>& text, std::string_view other) {
    return text && *text == other;
}

}  // namespace

StateText::StateText() noexcept : write_(next_write()) {}

StateText::StateText(std::string text)
    : text_(std::make_shared<const std::string>(std::move(text))), write_(next_write()) {}

// The delegated constructor has drawn the write number; nullopt leaves the text absent.
StateText::StateText(std::optional<std::string> text) : StateText() {
    if (text) text_ = std::make_shared<const std::string>(std::move(*text));
}

StateText& StateText::operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
}

StateText& StateText::operator=(std::string text) { return *this = StateText(std::move(text)); }

StateText& StateText::operator=(std::optional<std::string> text) { return *this = StateText(std::move(text)); }

const std::string& StateText::value() const {
    if (!text_) throw std::bad_optional_access();
    return *text_;
}

std::optional<std::string> StateText::text() const {
    if (!text_) return std::nullopt;
    return *text_;
}

// Clearing counts as a write and draws a new number, even if there was no text.
void StateText::reset() noexcept {
    text_.reset();
    write_ = next_write();
}

// Shares the same text under a new write number, so the result still compares equal through the
// pointer.
StateText StateText::renewed() const {
    StateText out;
    out.text_ = text_;
    return out;
}

bool operator==(const StateText& a, const StateText& b) noexcept {
    // Two absent texts have equal null pointers and so compare equal here; one absent text fails
    // on the next line.
    if (a.write_ == b.write_ || a.text_ == b.text_) return true;
    return a.text_ && b.text_ && *a.text_ == *b.text_;
}

bool operator==(const StateText& a, const std::optional<std::string>& b) noexcept {
    return b ? same_text(a.text_, *b) : !a.text_;
}

bool operator==(const StateText& a, const std::string& b) noexcept { return same_text(a.text_, b); }

// A null pointer equals nothing, not even an absent text.
bool operator==(const StateText& a, const char* b) noexcept { return b && same_text(a.text_, b); }

std::ostream& operator<<(std::ostream& out, const StateText& state) {
    if (!state) return out << "none";
    return out << '"' << *state << '"';
}

}  // namespace wavelark::model
