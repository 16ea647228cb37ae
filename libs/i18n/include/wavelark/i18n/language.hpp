#pragma once
// Which interface language applies on the calling thread: the thread's own
// cell over a process-wide default. The interface sets both and holds their
// rules (libs/desktop-ui, language.hpp); a library that writes texts into a
// document the user reads (an import's comment lines) asks here, so the
// document speaks the interface's language.

#include <atomic>
#include <string>
#include <string_view>

namespace wavelark::i18n {

namespace detail {
// 0 English, 1 Thai, 2 unset (then the default applies).
extern constinit thread_local unsigned char thread_cell;
// 0 English, 1 Thai.
extern constinit std::atomic<unsigned char> default_cell;
}  // namespace detail

inline bool thai_applies() {
    const unsigned char cell = detail::thread_cell;
    return cell == 1 || (cell == 2 && detail::default_cell.load(std::memory_order_relaxed) == 1);
}

// The Thai catalogue's text for `english` when `thai`, else (or without an
// entry) `english` itself.
std::string text_in(std::string_view english, bool thai);

}  // namespace wavelark::i18n
