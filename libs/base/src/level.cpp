/*
 * Writes a decibel level as text: silence as a minus infinity form, otherwise one decimal, or in
 * styles other than Decimal a signed number that drops its decimal when it is near a whole.
 */
#include "wavelark/base/level.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"

namespace wavelark::base {

std::string_view silent_level_text(LevelStyle style) { return style == LevelStyle::Decimal ? "-inf" : "-\u221e"; }

std::string level_text(float db, LevelStyle style) {
    if (style == LevelStyle::Signed && std::isnan(db)) db = 0.0f;
    if (is_silent(db)) return std::string(silent_level_text(style));
    if (style == LevelStyle::Decimal) return fmt::format("{:.1f}", db);
    // -6.04 gives "-6" and -6.06 gives "-6.1".
    if (std::fabs(db - std::round(db)) < 0.05f) {
        // Rounded half away from zero, within the 32-bit range.
        const std::int64_t whole = std::clamp<std::int64_t>(round_to_i64(db), std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max());
        return fmt::format("{:+d}", whole);
    }
    return fmt::format("{:+.1f}", db);
}

}  // namespace wavelark::base
