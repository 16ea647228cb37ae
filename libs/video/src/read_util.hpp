#pragma once
// Small helpers shared by the box readers.

#include <string>
#include <string_view>

#include <wavelark/base/text.hpp>
#include <wavelark/video/sample_entry.hpp>

namespace wavelark::video::detail {

// Bytes from a file as text, each invalid UTF-8 sequence as U+FFFD.
inline std::string text_of(ByteView bytes) {
    return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline Bytes copy_bytes(ByteView v) { return Bytes(v.begin(), v.end()); }

}  // namespace wavelark::video::detail

// Reads a field or returns its error from the enclosing function.
#define WAVELARK_VIDEO_TRY(var, expr)                      \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *var##_r
