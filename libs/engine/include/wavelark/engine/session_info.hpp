#pragma once
// The session as a plain-text report: header with format and counts, the
// audio files, every track with its clips, and the memory locations. Lines
// end in a line feed, fields are separated by tabs, times are Min:Secs. The
// text export and the Session Info window show the same text.

#include <string>

#include "wavelark/model/session.hpp"

namespace wavelark::engine {

class Engine;

std::string session_info_text(const model::Session& session);
// Of the engine's current session.
std::string session_info_text(const Engine& engine);

}  // namespace wavelark::engine
