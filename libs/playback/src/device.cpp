#include "wavelark/playback/device.hpp"

#include <array>

namespace wavelark::playback {

std::string_view sample_format_name(SampleFormat format) {
    static constexpr std::array<std::string_view, 11> names{"I8",  "I16", "I24", "I32", "I64", "U8",
                                                            "U16", "U32", "U64", "F32", "F64"};
    const auto i = static_cast<std::size_t>(format);
    return i < names.size() ? names[i] : std::string_view("?");
}

}  // namespace wavelark::playback
