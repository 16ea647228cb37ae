/*
 * Builds command errors and turns them into text. The factories fill in a kind, a command name and
 * a detail, leaving empty what the kind does not use, and message() joins these only when the text
 * is asked for. The two free helpers at the end go through bad_params_owned, so message() puts the
 * command name in front of their text.
 */
#include "wavelark/engine/error.hpp"

#include <utility>

#include <fmt/format.h>

namespace wavelark::engine {

CommandError CommandError::unknown_command(std::string_view name) {
    return {Kind::UnknownCommand, std::string(name), {}};
}

CommandError CommandError::not_available(std::string_view name, std::string_view reason) {
    return {Kind::NotAvailable, std::string(name), std::string(reason)};
}

CommandError CommandError::bad_params(std::string_view name, std::string_view message) {
    return {Kind::BadParams, std::string(name), std::string(message)};
}

// Takes the message by value and moves it in, so a freshly formatted string is not copied. As an
// overload of bad_params it would be ambiguous for a string literal, which converts equally well
// to string and string_view.
CommandError CommandError::bad_params_owned(std::string_view name, std::string message) {
    return {Kind::BadParams, std::string(name), std::move(message)};
}

CommandError CommandError::failed(std::string message) { return {Kind::Failed, {}, std::move(message)}; }

CommandError CommandError::io(std::string message) { return {Kind::Io, {}, std::move(message)}; }

CommandError CommandError::io(std::string_view path, std::string_view error) {
    return {Kind::Io, {}, fmt::format("{}: {}", path, error)};
}

CommandError CommandError::unsupported(std::string message) {
    return {Kind::Unsupported, {}, std::move(message)};
}

CommandError CommandError::internal(std::string_view name, std::string message) {
    return {Kind::Internal, std::string(name), std::move(message)};
}

std::string CommandError::message() const {
    switch (kind) {
        case Kind::UnknownCommand: return fmt::format("unknown command `{}`", name);
        case Kind::NotAvailable: return fmt::format("`{}` is not available: {}", name, detail);
        case Kind::BadParams: return fmt::format("bad parameters for `{}`: {}", name, detail);
        // The factories leave the name empty for these two kinds, so the detail has to read as a
        // whole message.
        case Kind::Failed:
        case Kind::Io: return detail;
        case Kind::Unsupported: return fmt::format("unsupported: {}", detail);
        case Kind::Internal: return fmt::format("internal error in `{}`: {}", name, detail);
    }
    // Reached only when kind holds a value outside the cases above.
    return detail;
}

CommandError io_no_bus_error(std::string_view command, std::string_view bus) {
    return CommandError::bad_params_owned(command, fmt::format("no bus `{}`", bus));
}

CommandError io_no_output_error(std::string_view command, std::string_view output) {
    return CommandError::bad_params_owned(command, fmt::format("no output `{}`", output));
}

}  // namespace wavelark::engine
