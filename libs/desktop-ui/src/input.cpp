/*
 * Turns `ui.*` requests with JSON parameters into raw input events and feeds them to the interface
 * bit by bit. queue_synthetic_input expands a request into a run of events at the back of the
 * pending queue; each call of inject_synthetic_input takes one event, or a key press with its
 * release, from the front and adds it to the frame's events. While synthetic input is running, and
 * for a countdown after it, the frame's own pointer events are dropped. Key names and Key values
 * are converted through one shared table.
 */
#include "wavelark/desktop_ui/input.hpp"
#include "wavelark/base/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace wavelark::desktop_ui {
namespace {

// A name's position is the numeric value of its Key, so the order has to match the enum: ArrowDown
// is 0, Digit0 33, KeyA 43, F1 69 and F35 103. A name inserted in the middle shifts the value of
// those after it.
const std::vector<std::string>& key_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out = {
            "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "Escape", "Tab", "Backspace", "Enter", "Space",
            "Insert", "Delete", "Home", "End", "PageUp", "PageDown", "Copy", "Cut", "Paste", "Colon", "Comma",
            "Backslash", "Slash", "Pipe", "Questionmark", "OpenBracket", "CloseBracket", "Backtick", "Minus",
            "Period", "Plus", "Equals", "Semicolon", "Quote",
        };
        for (char d = '0'; d <= '9'; ++d) out.push_back(fmt::format("Digit{}", d));
        for (char c = 'A'; c <= 'Z'; ++c) out.push_back(fmt::format("Key{}", c));
        for (int f = 1; f <= 35; ++f) out.push_back(fmt::format("F{}", f));
        return out;
    }();
    return names;
}

// Dereferences without a check, so the name has to be in the table, spelled exactly as there.
Key must_key(std::string_view name) { return *key_from_name(name); }

float number_or(const Json& params, std::string_view key, float fallback) {
    auto it = params.find(key);
    return it != params.end() && it->is_number() ? it->get<float>() : fallback;
}

// Only a JSON true counts; 1 and "true" both read as false.
bool flag(const Json& params, std::string_view key) {
    auto it = params.find(key);
    return it != params.end() && it->is_boolean() && it->get<bool>();
}

// An unsigned integer member, or none when absent, negative or fractional.
std::optional<std::uint64_t> count_param(const Json& params, std::string_view key) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_number_integer()) return std::nullopt;
    // Read before the signed case, because a value above the signed 64-bit maximum would come out
    // negative there.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    const auto v = it->get<std::int64_t>();
    return v < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(v));
}

std::string text_param(const Json& params, std::string_view key) {
    auto it = params.find(key);
    return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

RawEvent moved(float x, float y) {
    RawEvent e;
    e.kind = RawEvent::Kind::PointerMoved;
    e.x = x;
    e.y = y;
    return e;
}

RawEvent button_event(float x, float y, PointerButton b, bool pressed, Modifiers m) {
    RawEvent e = moved(x, y);
    e.kind = RawEvent::Kind::PointerButton;
    e.button = b;
    e.pressed = pressed;
    e.modifiers = m;
    return e;
}

}  // namespace

std::optional<Key> key_from_name(std::string_view name) {
    const auto& names = key_names();
    // The match is exact, including case: "Tab" is found, "tab" is not.
    auto it = std::ranges::find(names, name);
    if (it == names.end()) return std::nullopt;
    return static_cast<Key>(it - names.begin());
}

std::string_view key_name(Key key) {
    const auto& names = key_names();
    const auto i = static_cast<std::size_t>(key);
    // A value past the table gives an empty view; otherwise the view points into the static table,
    // so callers may keep it.
    return i < names.size() ? std::string_view(names[i]) : std::string_view();
}

// Tries the exact table name first, then a few aliases in any ASCII case, so "Return" gives Enter
// and "ESC" gives Escape. Names without an alias keep the exact rule: "PageUp" is accepted,
// "pageup" is not.
std::optional<Key> control_key(std::string_view name) {
    if (auto k = key_from_name(name)) return k;
    const std::string lower = base::ascii_lower(name);
    if (lower == "=") return must_key("Equals");
    if (lower == "esc" || lower == "escape") return must_key("Escape");
    if (lower == "tab") return must_key("Tab");
    if (lower == "end") return must_key("End");
    if (lower == "home") return must_key("Home");
    if (lower == "space") return must_key("Space");
    if (lower == "enter" || lower == "return") return must_key("Enter");
    return std::nullopt;
}

Modifiers parse_modifier_names(const Json& params) {
    Modifiers m;
    if (!params.is_object()) return m;
    m.command = flag(params, "cmd") || flag(params, "command");
    // Command also sets ctrl: {"cmd": true} gives both flags, {"ctrl": true} gives ctrl alone.
    m.ctrl = flag(params, "ctrl") || m.command;
    m.alt = flag(params, "alt");
    m.shift = flag(params, "shift");
    return m;
}

bool is_synthetic_input_method(std::string_view method) {
    // These are the methods queue_synthetic_input has a branch for; a new one needs an entry in
    // both places.
    static constexpr std::array<std::string_view, 7> methods = {"ui.key",  "ui.text",   "ui.move", "ui.click",
                                                                "ui.drag", "ui.scroll", "ui.zoom"};
    return std::ranges::find(methods, method) != methods.end();
}

// Both failures, an unknown key and a zoom factor that is not positive, return before anything is
// pushed, so a refused request leaves the queue as it was. A method that matches no branch queues
// nothing and returns success.
std::expected<void, std::string> queue_synthetic_input(SyntheticInput& input, std::string_view method,
                                                       const Json& raw_params) {
    const Json params = raw_params.is_object() ? raw_params : Json::object();
    const Modifiers mods = parse_modifier_names(params);
    const float x = number_or(params, "x", 0.0f);
    const float y = number_or(params, "y", 0.0f);
    // Bounds how many events one request can add: 0 becomes 1, 500 becomes 200, and -4 or 2.5
    // falls back to 8.
    const std::uint64_t steps = std::clamp<std::uint64_t>(count_param(params, "steps").value_or(8), 1, 200);
    auto& q = input.pending;

    if (method == "ui.key") {
        const std::string name = text_param(params, "key");
        const auto key = control_key(name);
        if (!key) return std::unexpected(fmt::format("unknown key `{}`", name));
        RawEvent e;
        e.kind = RawEvent::Kind::Key;
        e.key = *key;
        e.modifiers = mods;
        e.pressed = true;
        q.push_back(e);
        // The release directly follows its press, which is the pair inject_synthetic_input looks
        // for.
        e.pressed = false;
        q.push_back(e);
    } else if (method == "ui.text") {
        RawEvent e;
        e.kind = RawEvent::Kind::Text;
        e.text = text_param(params, "text");
        q.push_back(std::move(e));
    } else if (method == "ui.move") {
        q.push_back(moved(x, y));
    } else if (method == "ui.click") {
        const std::string b = text_param(params, "button");
        const PointerButton button =
            (b == "secondary" || b == "right") ? PointerButton::Secondary : PointerButton::Primary;
        // A count of 3 queues seven events: one move, then three press and release pairs.
        const std::uint64_t count = std::clamp<std::uint64_t>(count_param(params, "count").value_or(1), 1, 3);
        q.push_back(moved(x, y));
        for (std::uint64_t i = 0; i < count; ++i) {
            q.push_back(button_event(x, y, button, true, mods));
            q.push_back(button_event(x, y, button, false, mods));
        }
    } else if (method == "ui.drag") {
        const float to_x = number_or(params, "to_x", 0.0f);
        const float to_y = number_or(params, "to_y", 0.0f);
        q.push_back(moved(x, y));
        q.push_back(button_event(x, y, PointerButton::Primary, true, mods));
        const float n = static_cast<float>(steps);
        // Starts at 1 because the press already sits at the start point. From x 0 to 80 in 8 steps
        // the moves land on 10, 20 and so on up to 80, where the release follows.
        for (std::uint64_t i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / n;
            q.push_back(moved(x + (to_x - x) * t, y + (to_y - y) * t));
        }
        q.push_back(button_event(to_x, to_y, PointerButton::Primary, false, mods));
    } else if (method == "ui.scroll") {
        const bool lines = text_param(params, "unit") == "line";
        const float dx = std::clamp(number_or(params, "dx", 0.0f), -100000.0f, 100000.0f);
        const float dy = std::clamp(number_or(params, "dy", 0.0f), -100000.0f, 100000.0f);
        RawEvent wheel;
        wheel.kind = RawEvent::Kind::MouseWheel;
        wheel.unit = lines ? WheelUnit::Line : WheelUnit::Point;
        wheel.modifiers = mods;
        q.push_back(moved(x, y));
        // Point scrolling is framed by Start and End events; line scrolling sends the moves alone.
        if (!lines) {
            wheel.phase = WheelPhase::Start;
            q.push_back(wheel);
        }
        wheel.phase = WheelPhase::Move;
        // The total is split evenly: dy -120 over 8 steps sends -15 eight times.
        wheel.dx = dx / static_cast<float>(steps);
        wheel.dy = dy / static_cast<float>(steps);
        for (std::uint64_t i = 0; i < steps; ++i) q.push_back(wheel);
        if (!lines) {
            wheel.phase = WheelPhase::End;
            wheel.dx = wheel.dy = 0.0f;
            q.push_back(wheel);
        }
    } else if (method == "ui.zoom") {
        auto it = params.find("factor");
        const double f = (it != params.end() && it->is_number()) ? it->get<double>() : 0.0;
        // Written as a negation so that NaN fails too, as does a missing factor, which reads as 0.
        if (!(f > 0.0)) return std::unexpected(std::string("ui.zoom needs a positive factor (> 1 zooms in)"));
        RawEvent zoom;
        zoom.kind = RawEvent::Kind::Zoom;
        // Zoom factors multiply, so each step gets the root of the total: factor 16 in 4 steps
        // sends 2 four times.
        zoom.factor = static_cast<float>(std::pow(std::clamp(f, 0.001, 1000.0), 1.0 / static_cast<double>(steps)));
        q.push_back(moved(x, y));
        for (std::uint64_t i = 0; i < steps; ++i) q.push_back(zoom);
    }
    return {};
}

void inject_synthetic_input(SyntheticInput& input, std::vector<RawEvent>& frame_events) {
    const auto drop_pointer = [&] { std::erase_if(frame_events, [](const RawEvent& e) { return e.is_pointer(); }); };
    if (input.pending.empty()) {
        // With no countdown left the frame's events pass through untouched.
        if (input.hold_frames == 0) return;
        --input.hold_frames;
        drop_pointer();
        return;
    }
    // Reloaded by each call that injects, so the countdown really starts after the last queued
    // event.
    input.hold_frames = synthetic_hold_after;
    // Has to run before the synthetic events are added, or it would remove those as well.
    drop_pointer();
    std::size_t take = 1;
    const RawEvent& first = input.pending.front();
    // A press followed by its release goes out in one call; pointer events go one per call.
    if (first.kind == RawEvent::Kind::Key && first.pressed && input.pending.size() > 1) {
        const RawEvent& second = input.pending[1];
        if (second.kind == RawEvent::Kind::Key && !second.pressed) take = 2;
    }
    for (std::size_t i = 0; i < take; ++i) {
        RawEvent e = std::move(input.pending.front());
        input.pending.pop_front();
        // A button event is preceded by a move to its own position, so the pointer is already
        // there when the button changes.
        if (e.kind == RawEvent::Kind::PointerMoved || e.kind == RawEvent::Kind::PointerButton)
            frame_events.push_back(moved(e.x, e.y));
        frame_events.push_back(std::move(e));
    }
}

}  // namespace wavelark::desktop_ui
