#pragma once
// Internal: one-line helpers that files of both src/ and cmd/ share.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/base/json.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/model/clip.hpp"
#include "wavelark/model/mixer.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::engine::detail {

// The engine's own log target.
inline constexpr std::string_view log_target = "wavelark_engine";

// The import report's item for a media file that was not found, in Thai.
inline constexpr std::string_view media_not_found_th = "ไม่พบไฟล์สื่อ";

// A path as messages and results show it: its bytes as UTF-8, invalid ones replaced.
inline std::string path_text(const std::filesystem::path& path) { return base::utf8_lossy(path.string()); }

// Whether the clip covers any of [start, end).
inline bool overlaps(const model::Clip& clip, std::int64_t start, std::int64_t end) {
    return clip.start < end && start < clip.end();
}

// A track's surround pan as a value, null when it has none.
inline base::Json surround_value(const std::optional<model::SurroundPan>& pan) {
    return pan ? model::to_value(*pan) : base::Json(nullptr);
}

}  // namespace wavelark::engine::detail
