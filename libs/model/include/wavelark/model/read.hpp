#pragma once
// Reading a session from a parsed value tree.
//
// Every record is read from an object (keys matched exactly, unknown keys
// skipped, fields not named settled in declaration order) or from an array
// of its fields in declaration order; every enumeration from a string naming
// the variant or an object with that single key. The first failure ends the
// read with one message ("missing field `name`", "invalid type: floating
// point `48000.0`, expected u32", ...). Readers check kinds and ranges only;
// `Session::repair_after_load` mends meaning afterwards.
//
// A number the writer could not write (not finite, written as null) reads
// back as not-a-number where a float is expected, and the repair gives it
// its default, so every document the program writes opens again.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "wavelark/model/session.hpp"

namespace wavelark::model {

// The session record alone, no version check and no repair; the error is
// the reader's message.
std::expected<Session, std::string> session_from_value(const nlohmann::json& value);

// A whole document: version check, read, repair.
std::expected<Session, SessionLoadError> load_session(const nlohmann::json& root);
std::expected<Session, SessionLoadError> load_session(std::string_view text);

}  // namespace wavelark::model
