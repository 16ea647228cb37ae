#pragma once

#include <expected>
#include <string>

#include "wavelark/base/result.hpp"

namespace wavelark::qel_assistant {

// A failure with the system's text.
inline std::unexpected<base::Error> guide_error(std::string text) {
    return std::unexpected<base::Error>(base::Error{std::move(text)});
}

}  // namespace wavelark::qel_assistant
