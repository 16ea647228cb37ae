#pragma once
// Errors are values: every fallible operation returns Result<T, E>, where E is
// the error type of the subsystem (AudioError, CommandError, ...) and carries
// the system's exact text through message(). Nothing throws across a library
// border; an exception is an internal failure that the command dispatcher
// catches.

#include <expected>
#include <string>
#include <utility>

namespace wavelark::base {

// A plain error with the system's text, for helpers that have no richer error.
struct Error {
    std::string text;

    const std::string& message() const { return text; }
    friend bool operator==(const Error&, const Error&) = default;
};

template <class T, class E = Error>
using Result = std::expected<T, E>;

template <class E>
[[nodiscard]] std::unexpected<E> fail(E error) { return std::unexpected<E>(std::move(error)); }

[[nodiscard]] inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error{std::move(text)});
}

}  // namespace wavelark::base
