#pragma once
// The error of an engine command. Its message() is the text that the status
// line shows and the control connection returns.
//
// The dispatcher makes UnknownCommand, NotAvailable and Internal; handlers
// report their own failures with the other kinds (and may return Internal
// themselves when an inner step breaks an invariant).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace wavelark::engine {

using Json = nlohmann::json;

struct CommandError {
    enum class Kind : std::uint8_t { UnknownCommand, NotAvailable, BadParams, Failed, Io, Unsupported, Internal };

    Kind kind = Kind::Failed;
    // The command's name for UnknownCommand, NotAvailable, BadParams and
    // Internal; empty for the others.
    std::string name;
    // The reason (NotAvailable) or the message (every other kind but
    // UnknownCommand).
    std::string detail;

    static CommandError unknown_command(std::string_view name);
    static CommandError not_available(std::string_view name, std::string_view reason);
    // Copies both texts.
    static CommandError bad_params(std::string_view name, std::string_view message);
    // Takes over an already built message.
    static CommandError bad_params_owned(std::string_view name, std::string message);
    static CommandError failed(std::string message);
    static CommandError io(std::string message);
    // "{path}: {error}".
    static CommandError io(std::string_view path, std::string_view error);
    static CommandError unsupported(std::string message);
    static CommandError internal(std::string_view name, std::string message);

    // "unknown command `{}`", "`{}` is not available: {}", "bad parameters for
    // `{}`: {}", the message itself (Failed, Io), "unsupported: {}" and
    // "internal error in `{}`: {}".
    std::string message() const;

    friend bool operator==(const CommandError&, const CommandError&) = default;
};

// What a command answers. Json is complete wherever a result is built; this
// header only names it.
using CommandResult = std::expected<Json, CommandError>;

// The bad-parameters failure of command `name`, as handlers return it. Every
// command reports a bad argument through this one form.
inline std::unexpected<CommandError> bad_params_error(std::string_view name, std::string_view message) {
    return std::unexpected(CommandError::bad_params(name, message));
}

// Bad parameters of an I/O setup command: "no bus `{}`" and "no output `{}`".
CommandError io_no_bus_error(std::string_view command, std::string_view bus);
CommandError io_no_output_error(std::string_view command, std::string_view output);

// The failure of an inner step, passed on.
template <class T>
std::unexpected<CommandError> fail_with(std::expected<T, CommandError>& result) {
    return std::unexpected(std::move(result.error()));
}

}  // namespace wavelark::engine
