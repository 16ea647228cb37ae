/*
 * Reads a mixer slot from a command's arguments and pairs it with a track. Text, whether a letter
 * or decimal digits, and JSON integers lead to the same zero-based index, and what lies outside
 * the slot range gives no value instead of being clamped. Only the combined lookup turns that into
 * an error, after the tracks have been resolved.
 */
#include "wavelark/engine/slot_args.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/model/mixer.hpp"

namespace wavelark::engine {

// Expects lower case: "c" gives 2, and so do "2", "+2" and "02".
std::optional<std::size_t> slot_text_index(std::string_view text) {
    if (text.size() == 1 && text[0] >= 'a' && text[0] <= 'z') {
        const auto index = static_cast<std::size_t>(text[0] - 'a');
        if (index < model::mixer_slot_count) return index;
        return std::nullopt;
    }
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
        // Anything past the slot range is out, so the value cannot overflow.
        if (value >= model::mixer_slot_count) return std::nullopt;
    }
    return value;
}

std::optional<std::size_t> slot_arg(const Json& args, std::string_view key) {
    const Json* value = arg_member(args, key);
    if (!value) return std::nullopt;
    // Tested first because the JSON library also counts unsigned numbers as integers, and a huge
    // one would not fit the signed type below.
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n < model::mixer_slot_count) return static_cast<std::size_t>(n);
        return std::nullopt;
    }
    if (value->is_number_integer()) {
        const auto n = value->get<std::int64_t>();
        if (n >= 0 && n < static_cast<std::int64_t>(model::mixer_slot_count)) return static_cast<std::size_t>(n);
        return std::nullopt;
    }
    if (value->is_string()) {
        // Trimmed and lowered first, so " C " reads as "c".
        const std::string lowered = base::ascii_lower(base::trim_unicode(value->get_ref<const std::string&>()));
        return slot_text_index(lowered);
    }
    return std::nullopt;
}

std::expected<TrackSlot, CommandError> track_slot_arg(const Engine& engine, std::string_view command,
                                                      const Json& args) {
    auto tracks = required_tracks(engine, command, args);
    if (!tracks) return std::unexpected(std::move(tracks.error()));
    const std::optional<std::size_t> slot = slot_arg(args, "slot");
    if (!slot) return bad_params_error(command, "`slot` must be 0..9 or a..j");
    // Only the first of the resolved tracks is used.
    return TrackSlot{tracks->front(), *slot};
}

}  // namespace wavelark::engine
