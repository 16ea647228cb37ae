#pragma once
// Reading a session from a parsed value tree, or straight from its text.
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
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "wavelark/model/session.hpp"

namespace wavelark::model {

// The session record alone, no version check and no repair; the error is
// the reader's message.
std::expected<Session, std::string> session_from_value(const nlohmann::json& value);

// The session record read straight from the document text in one pass, by
// the same rules, with the differences of reading text in one pass: keys
// are taken in the order written (so of several failures the first written
// is reported), a key given twice fails, too many elements fail with
// "trailing characters", and every message carries its place.
std::expected<Session, std::string> session_from_text(std::string_view text);

// A whole document: version check, read, repair. Text that reads is read in
// one pass; any other goes through the tree, which gives the failure.
std::expected<Session, SessionLoadError> load_session(const nlohmann::json& root);
std::expected<Session, SessionLoadError> load_session(std::string_view text);
// The same, with what `bring_positions_into_range` did in `notes`.
std::expected<Session, SessionLoadError> load_session(const nlohmann::json& root, std::vector<std::string>* notes);
std::expected<Session, SessionLoadError> load_session(std::string_view text, std::vector<std::string>* notes);
// The same through a parsed value tree, which reports the failure of a
// damaged document.
std::expected<Session, SessionLoadError> load_session_from_tree(std::string_view text);

}  // namespace wavelark::model
