#pragma once
// Joining texts with a separator, for the report's lines and the effect summaries.

#include <string>
#include <string_view>
#include <vector>

namespace wavelark::qel_sesx::detail {

inline std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

}  // namespace wavelark::qel_sesx::detail
