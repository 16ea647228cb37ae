#pragma once
// Audio Units exist only on macOS. Elsewhere the creation entry recognises
// "au:" ids, says once per attempt that the format is unsupported, and
// answers none, so an Audio Units insert in a shared session stays empty.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "wavelark/dsp/plugin.hpp"

namespace wavelark::au_host {

inline constexpr std::string_view log_target = "wavelark_au_host";

// The type, subtype and manufacturer codes of an "au:" id.
struct AudioUnitId {
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint32_t manufacturer = 0;
};

// "au:" and three codes separated by ":", the type "aufx", "aumf" or "aumu".
std::optional<AudioUnitId> parse_audio_unit_id(std::string_view id);

// Always none; a valid Audio Units id is logged at WARN.
std::unique_ptr<dsp::PluginInstance> create_plugin(std::string_view id);

}  // namespace wavelark::au_host
