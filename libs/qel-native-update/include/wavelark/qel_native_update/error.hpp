#pragma once
// The error value of every self-update operation: a message shown to the
// user unchanged, and whether it is a failure or the news that this
// installation is up to date.

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace wavelark::qel_native_update {

enum class UpdateErrorKind : bool { Failure, UpToDate };

struct UpdateError {
    std::string text;
    UpdateErrorKind kind = UpdateErrorKind::Failure;

    // A fixed message of this subsystem.
    static UpdateError fixed(std::string_view message) { return {std::string(message)}; }
    // A message composed at run time, taken over unchanged.
    static UpdateError from_text(std::string message) { return {std::move(message)}; }
    // The JSON reader's description, already with its place.
    static UpdateError from_json(std::string description) { return {std::move(description)}; }
    static UpdateError from_version(std::string description) { return {std::move(description)}; }
    // The operating system's description ("{path}: {text}" for files).
    static UpdateError from_io(std::string description) { return {std::move(description)}; }
    static UpdateError up_to_date() { return {"This installation is up to date", UpdateErrorKind::UpToDate}; }

    const std::string& message() const { return text; }
    friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

template <class T>
using UpdateResult = std::expected<T, UpdateError>;

inline std::unexpected<UpdateError> update_failure(std::string_view message) {
    return std::unexpected(UpdateError::fixed(message));
}

}  // namespace wavelark::qel_native_update
