/*
 * Small lookups: the last part of a path, the file name of a WAV or AIFF path, and whether a list
 * holds a note pair.
 */
#include "wavelark/qel_sesx/support.hpp"

#include <algorithm>

#include "wavelark/base/text.hpp"
#include "wavelark/qel_sesx/session.hpp"

namespace wavelark::qel_sesx {

std::string_view path_file_name(std::string_view path) {
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::string SesxFile::file_name() const {
    // The relative path wins; the absolute one serves only when that is empty.
    return std::string(path_file_name(relative_path.empty() ? absolute_path : relative_path));
}

std::optional<std::string> audio_file_name(std::string_view path) {
    if (path.size() < 4) return std::nullopt;
    // Lower case serves the extension test only: the returned name keeps its letters.
    const std::string lower = base::ascii_lower(path);
    const std::string_view l = lower;
    if (!l.ends_with(".wav") && !l.ends_with(".aiff") && !l.ends_with(".aif")) return std::nullopt;
    return std::string(path_file_name(path));
}

bool contains_note_pair(const std::vector<NotePair>& list, const NotePair& pair) {
    return std::find(list.begin(), list.end(), pair) != list.end();
}

}  // namespace wavelark::qel_sesx
