#pragma once
// Channel formats: the channel layout of a track, bus, output path or the main
// output, with a display name, a channel count, a fixed speaker order, channel
// labels and the WAVE_FORMAT_EXTENSIBLE speaker mask. The layouts are one
// constant table in channel_format.cpp.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wavelark::model {

enum class Speaker : std::uint8_t {
    L, R, C, LFE, Ls, Rs, Lc, Rc, Cs, Lss, Rss, Lrs, Rrs, Lw, Rw, Ltf, Rtf, Ltm, Rtm, Ltr, Rtr,
};

// "L", "R", "C", "LFE", ...
std::string_view label(Speaker speaker);
// The WAVE mask bit of a speaker; Ltm and Rtm carry the top-front bits here
// (a format that also has Ltf leaves them out, see wave_channel_mask).
std::uint32_t wave_bit(Speaker speaker);

struct ChannelFormat {
    // The 28 variants; only Ambisonics carries data (its order).
    enum class Kind : std::uint8_t {
        Mono, Stereo, Lcr, Quad, Lcrs, Surround50, Surround51, Surround60, Surround61, Sdds70, Sdds71,
        Surround70, Surround71, Atmos702, Atmos712, Atmos502, Atmos512, Atmos504, Atmos514, Atmos704,
        Atmos714, Atmos706, Atmos716, Atmos904, Atmos914, Atmos906, Atmos916, Ambisonics,
    };
    static constexpr std::size_t kind_count = 28;

    Kind kind = Kind::Stereo;
    std::uint8_t order = 0;  // ambisonic order; 0 for every other kind. Kept as read.

    static constexpr ChannelFormat of(Kind k) { return ChannelFormat{k, 0}; }
    static constexpr ChannelFormat mono() { return of(Kind::Mono); }
    static constexpr ChannelFormat stereo() { return of(Kind::Stereo); }
    static constexpr ChannelFormat ambisonics(std::uint8_t n) { return ChannelFormat{Kind::Ambisonics, n}; }

    // The variant name of the session file ("Surround51", "Ambisonics").
    std::string_view variant_name() const;
    // The variant whose name is exactly `name`; Ambisonics takes order 0 here.
    static std::optional<Kind> kind_from_variant_name(std::string_view name);

    // "5.1", "7.1 SDDS", "3rd Order Ambisonics"; an order outside 1..7 shows
    // as "{n}th Order Ambisonics".
    std::string display_name() const;
    // Ambisonics: (n + 1)² with n taken into 1..7.
    std::uint32_t channel_count() const;
    // The fixed speaker order; empty for Ambisonics.
    std::span<const Speaker> speakers() const;
    std::uint32_t wave_channel_mask() const;
    std::string channel_label(std::uint64_t index) const;

    // A display name, trimmed, ignoring ASCII case.
    static std::optional<ChannelFormat> parse(std::string_view text);
    static ChannelFormat from_channel_count(std::uint64_t count);

    friend bool operator==(const ChannelFormat&, const ChannelFormat&) = default;
};

}  // namespace wavelark::model
