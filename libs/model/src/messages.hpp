#pragma once
// The reader messages live in base, shared with the other JSON readers; the
// model's readers keep calling them `messages::…`.

#include "wavelark/base/messages.hpp"

namespace wavelark::model {
namespace messages = base::messages;
}  // namespace wavelark::model
