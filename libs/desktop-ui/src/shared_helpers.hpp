#pragma once
// Internal: one-line helpers that several files of the library share, one
// definition each so the files can be built together.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui::detail {

// Runs a command whose result the caller does not need: a refusal already
// reaches the person through the sink.
inline void run_entry(CommandSink& sink, std::string_view name, base::Json args) {
    (void)sink.run(name, std::move(args));
}

// The track with the id, none when there is no id or no such track.
inline const model::Track* find_track(const model::Session& s, std::optional<std::uint64_t> id) {
    if (!id) return nullptr;
    for (const model::Track& t : s.tracks)
        if (t.id == *id) return &t;
    return nullptr;
}

// Whether the track holds clips on the timeline: audio, MIDI, instrument and video tracks.
inline bool is_timeline(const model::Track& t) {
    using K = model::TrackKind;
    return t.kind == K::Audio || t.kind == K::Midi || t.kind == K::Instrument || t.kind == K::Video;
}

// The clips of a track's current playlist; none when it has none.
inline std::span<const model::Clip> clips_of(const model::Track& t) {
    const model::Playlist* p = t.active();
    if (!p) return {};
    return {p->clips.data(), p->clips.size()};
}

// A colour written 0xRRGGBB, opaque.
constexpr PackedColor hex_colour(std::uint32_t hex) {
    return rgb(static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex));
}

// The light colour while the light theme is in force, else the dark one.
inline PackedColor themed(std::uint32_t light, std::uint32_t dark) { return hex_colour(light_theme() ? light : dark); }

// The waveform editor's active document; none without an editor behind the sink.
inline const engine::WaveformDocument* active_document(const AppFacts& live) {
    const engine::WaveformEditor* editor = live.waveform();
    return editor ? editor->active() : nullptr;
}

// The light look's colour or the dark look's.
inline PackedColor light_or_dark(bool light, PackedColor l, PackedColor d) { return light ? l : d; }

// The colour of secondary text: hints, units, notes under a control.
inline PackedColor muted_text_colour() { return light_theme() ? rgb(95, 98, 106) : rgb(138, 138, 138); }

// The text with every `from` replaced by `to`, left to right, never inside a replacement.
inline std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    for (;;) {
        const auto at = text.find(from);
        out += text.substr(0, at);
        if (at == std::string_view::npos) return out;
        out += to;
        text.remove_prefix(at + from.size());
    }
}

}  // namespace wavelark::desktop_ui::detail
