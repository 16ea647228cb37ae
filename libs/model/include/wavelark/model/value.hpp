#pragma once
// Model values as JSON values, for command results, state reports and
// inspections.
//
// Every object lists its keys in byte order (the value tree keeps them so,
// whatever the order they were put in); a 32-bit float is widened to the
// 64-bit float of the same value (0.1f becomes 0.10000000149011612); a float
// that is not finite and an absent optional become null under their key;
// enumerations become their variant names, variants with data single-key
// objects. Files written straight from records (clip group files) follow
// other rules: see clip_group.hpp.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/json.hpp"

#include "wavelark/model/automation.hpp"
#include "wavelark/model/channel_format.hpp"
#include "wavelark/model/clip.hpp"
#include "wavelark/model/grid.hpp"
#include "wavelark/model/mixer.hpp"
#include "wavelark/model/plugin_desc.hpp"
#include "wavelark/model/sequence.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/model/time_format.hpp"
#include "wavelark/model/track.hpp"

namespace wavelark::model {

// ---- numbers and paths ---------------------------------------------------------

// The 64-bit value of the float, or null when it is not finite.
base::Json f32_value(float v);
base::Json f64_value(double v);
// The path as text; fails with "path contains invalid UTF-8 characters".
std::expected<base::Json, std::string> path_value(const std::filesystem::path& path);
// The path as text, invalid sequences replaced by U+FFFD. Never fails.
base::Json path_value_lossy(const std::filesystem::path& path);

// ---- mixer records ------------------------------------------------------------------

base::Json to_value(const SurroundPan& pan);
base::Json to_value(const Route& route);
base::Json to_value(const ChannelFormat& format);
base::Json to_value(const Bus& bus);
base::Json to_value(const OutputPath& output);
base::Json to_value(const Insert& insert);
base::Json to_value(const SendSlot& send);
base::Json to_value(const Mixer& mixer);
base::Json to_value(const AutomationPoint& point);
// An array of points, in lane order.
base::Json to_value(std::span<const AutomationPoint> points);
base::Json to_value(const GridValue& grid);

// ---- enumeration texts --------------------------------------------------------------
// (The name of an `AutomationMode` is `variant_name` of automation.hpp.)

std::string_view variant_name(PluginCategory v);
std::string_view variant_name(TimeFormat v);
std::string_view variant_name(BitDepthSetting v);
std::string_view variant_name(EditMode v);
std::string_view variant_name(Tool v);
std::string_view variant_name(TrackHeight v);
std::string_view variant_name(NoteValue v);
std::string_view variant_name(ParamTaper v);
std::string_view variant_name(ParamKind v);
std::string_view variant_name(FadeShape v);

// The variant name as a JSON text.
base::Json to_value(PluginCategory v);
base::Json to_value(TimeFormat v);
base::Json to_value(BitDepthSetting v);
base::Json to_value(EditMode v);
base::Json to_value(Tool v);
base::Json to_value(AutomationMode v);
base::Json to_value(TrackHeight v);
base::Json to_value(NoteValue v);
base::Json to_value(ParamTaper v);
base::Json to_value(ParamKind v);
base::Json to_value(FadeShape v);

// ---- notes -------------------------------------------------------------------------

// An object of the six keys channel, length, pitch, release_velocity, start,
// velocity.
base::Json note_value(const Note& note);
base::Json notes_value(std::span<const Note> notes);

// ---- ruler orders -----------------------------------------------------------------

// The place of a ruler name in the order of the ten base rulers, and in the
// full order with the second timecode ruler and the further marker rulers.
std::optional<std::size_t> ruler_base_order(std::string_view name);
std::optional<std::size_t> ruler_full_order(std::string_view name);

// Shows or hides one ruler, keeping the list sorted by the base order (names
// without a place first). The sort is stable.
void set_ruler_base(std::vector<std::string>& rulers, std::string_view name, bool shown);
// The same by the full order (names without a place last), and a name that
// repeats the one before it is dropped after showing.
void set_ruler_full(std::vector<std::string>& rulers, std::string_view name, bool shown);

// ---- lookups --------------------------------------------------------------------------

// The edit-state value "elastic.{clip}.{name}", if stored.
std::optional<double> elastic_value(const Session& session, std::uint64_t clip_id, std::string_view name);

}  // namespace wavelark::model
