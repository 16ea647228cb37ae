#pragma once
// Small operations the session conversion and the effect mapping share.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wavelark::qel_sesx {

// Thai wording first, English second.
using NotePair = std::pair<std::string, std::string>;

// The name after the last "/" or "\" when the path ends in .wav, .aiff or
// .aif (ASCII letters in any case), else none.
std::optional<std::string> audio_file_name(std::string_view path);

// True when `list` holds a pair equal to `pair` in both texts.
bool contains_note_pair(const std::vector<NotePair>& list, const NotePair& pair);

// The part of a path after its last "/" or "\" (the whole path without one).
std::string_view path_file_name(std::string_view path);

}  // namespace wavelark::qel_sesx
