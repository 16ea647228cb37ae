#pragma once
// Raw input records of our own (the toolkit has no event queue), the one key
// table that names keys for the control connection and the shortcut parser,
// and the synthetic input that control requests queue for later frames.

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/json.hpp"

namespace wavelark::desktop_ui {

using base::Json;

// An index into the key table.
enum class Key : std::uint16_t {};

// The key of an exact toolkit name ("ArrowUp", "KeyA", "F35" …), or none.
std::optional<Key> key_from_name(std::string_view name);
std::string_view key_name(Key key);
// The toolkit's name, then the lower-cased aliases of the control connection.
std::optional<Key> control_key(std::string_view name);

struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class PointerButton : std::uint8_t { Primary, Secondary };
enum class WheelUnit : std::uint8_t { Point, Line };
enum class WheelPhase : std::uint8_t { Start, Move, End };

struct RawEvent {
    enum class Kind : std::uint8_t {
        Key, Text, PointerMoved, PointerButton, MouseWheel, Zoom,
        // Real input only.
        MouseMotion, PointerGone, Window,
    };
    Kind kind = Kind::Window;
    Key key{};
    bool pressed = false;
    bool repeat = false;
    Modifiers modifiers;
    std::string text;
    float x = 0.0f;
    float y = 0.0f;
    PointerButton button = PointerButton::Primary;
    WheelUnit unit = WheelUnit::Point;
    WheelPhase phase = WheelPhase::Move;
    float dx = 0.0f;
    float dy = 0.0f;
    float factor = 1.0f;
    // The key at the pressed key's place on a US layout, when the platform tells.
    std::optional<Key> physical_key;

    bool is_pointer() const {
        return kind == Kind::PointerMoved || kind == Kind::MouseMotion || kind == Kind::PointerButton ||
               kind == Kind::PointerGone;
    }
};

// Frames during which real pointer events stay held off after playback.
inline constexpr std::uint32_t synthetic_hold_after = 5;

struct SyntheticInput {
    std::deque<RawEvent> pending;
    std::uint32_t hold_frames = 0;
};

Modifiers parse_modifier_names(const Json& params);

// Queues the events of one input method (`ui.key` … `ui.zoom`); the error
// text when the request is refused (nothing queued then).
std::expected<void, std::string> queue_synthetic_input(SyntheticInput& input, std::string_view method,
                                                       const Json& params);
bool is_synthetic_input_method(std::string_view method);

// Feeds the queue into the raw input of the frame about to start.
void inject_synthetic_input(SyntheticInput& input, std::vector<RawEvent>& frame_events);

}  // namespace wavelark::desktop_ui
