#pragma once
// The `mixer` and `instrument` members of a track preset file. The commands
// own the rest of the file; these members hold the strip and the optional
// instrument slot in the value form (value.hpp) and are read back by the
// session reader's rules for those records, with its messages and defaults.

#include <expected>
#include <optional>
#include <string>

#include "wavelark/base/json.hpp"
#include "wavelark/model/mixer.hpp"

namespace wavelark::model {

// The strip as a value. A level, pan or surround value that is not finite
// is written as its default instead of null, so that the preset loads back.
base::Json preset_mixer_value(const Mixer& mixer);
// The instrument slot, or null when there is none.
base::Json preset_instrument_value(const std::optional<Insert>& instrument);

std::expected<Mixer, std::string> read_preset_mixer(const base::Json& value);
// Null gives no instrument.
std::expected<std::optional<Insert>, std::string> read_preset_instrument(const base::Json& value);

}  // namespace wavelark::model
