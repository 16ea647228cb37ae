/*
 * Answers questions about a channel format from two constant tables: one row per speaker with its
 * label and WAVE bit, and one row per format with its names and speaker list. Both are indexed by
 * enum value, so row order and enum order must agree. Names, counts, masks and channel labels
 * start from the format row, with the speaker table supplying bits and labels. Ambisonics has an
 * empty speaker list, so its count, names and labels are worked out from the order instead. In the
 * other direction, text or a plain channel count is turned back into a format.
 */
#include "wavelark/model/channel_format.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "wavelark/base/text.hpp"

namespace wavelark::model {

namespace {

using S = Speaker;
using K = ChannelFormat::Kind;

struct SpeakerRow {
    std::string_view label;
    // Speakers that share a bit cannot be told apart in a mask: Ls and Lrs both give 0x10, and Ltf
    // and Ltm both give 0x1000.
    std::uint32_t bit;
};

// In Speaker order. Several speakers share a WAVE bit.
constexpr std::array<SpeakerRow, 21> speaker_rows{{
    {"L", 0x1},      {"R", 0x2},      {"C", 0x4},       {"LFE", 0x8},    {"Ls", 0x10},   {"Rs", 0x20},
    {"Lc", 0x40},    {"Rc", 0x80},    {"Cs", 0x100},    {"Lss", 0x200},  {"Rss", 0x400}, {"Lrs", 0x10},
    {"Rrs", 0x20},   {"Lw", 0x40},    {"Rw", 0x80},     {"Ltf", 0x1000}, {"Rtf", 0x4000}, {"Ltm", 0x1000},
    {"Rtm", 0x4000}, {"Ltr", 0x8000}, {"Rtr", 0x20000},
}};

// Speaker orders.
constexpr S mono[] = {S::C};
// The position in these lists is the channel index that channel_label reads, and the length is the
// channel count. Reordering a list therefore renames channels: in s51 index 3 is LFE, while in s50
// it is Ls.
constexpr S stereo[] = {S::L, S::R};
constexpr S lcr[] = {S::L, S::R, S::C};
constexpr S quad[] = {S::L, S::R, S::Ls, S::Rs};
constexpr S lcrs[] = {S::L, S::R, S::C, S::Cs};
constexpr S s50[] = {S::L, S::R, S::C, S::Ls, S::Rs};
constexpr S s51[] = {S::L, S::R, S::C, S::LFE, S::Ls, S::Rs};
constexpr S s60[] = {S::L, S::R, S::C, S::Ls, S::Rs, S::Cs};
constexpr S s61[] = {S::L, S::R, S::C, S::LFE, S::Ls, S::Rs, S::Cs};
// The SDDS lists have as many channels as s70 and s71 but end in Lc and Rc, so a channel count
// alone cannot pick between them.
constexpr S sdds70[] = {S::L, S::R, S::C, S::Ls, S::Rs, S::Lc, S::Rc};
constexpr S sdds71[] = {S::L, S::R, S::C, S::LFE, S::Ls, S::Rs, S::Lc, S::Rc};
constexpr S s70[] = {S::L, S::R, S::C, S::Lrs, S::Rrs, S::Lss, S::Rss};
constexpr S s71[] = {S::L, S::R, S::C, S::LFE, S::Lrs, S::Rrs, S::Lss, S::Rss};
// With a single pair of tops the layout uses the middle ones, Ltm and Rtm; the four-top lists use
// front and rear pairs instead.
constexpr S a702[] = {S::L, S::R, S::C, S::Lrs, S::Rrs, S::Lss, S::Rss, S::Ltm, S::Rtm};
constexpr S a712[] = {S::L, S::R, S::C, S::LFE, S::Lrs, S::Rrs, S::Lss, S::Rss, S::Ltm, S::Rtm};
constexpr S a502[] = {S::L, S::R, S::C, S::Ls, S::Rs, S::Ltm, S::Rtm};
constexpr S a512[] = {S::L, S::R, S::C, S::LFE, S::Ls, S::Rs, S::Ltm, S::Rtm};
constexpr S a504[] = {S::L, S::R, S::C, S::Ls, S::Rs, S::Ltf, S::Rtf, S::Ltr, S::Rtr};
constexpr S a514[] = {S::L, S::R, S::C, S::LFE, S::Ls, S::Rs, S::Ltf, S::Rtf, S::Ltr, S::Rtr};
constexpr S a704[] = {S::L, S::R, S::C, S::Lrs, S::Rrs, S::Lss, S::Rss, S::Ltf, S::Rtf, S::Ltr, S::Rtr};
constexpr S a714[] = {S::L, S::R, S::C, S::LFE, S::Lrs, S::Rrs, S::Lss, S::Rss, S::Ltf, S::Rtf, S::Ltr, S::Rtr};
// The six-top lists put the middle pair last, after the front and rear tops.
constexpr S a706[] = {S::L,   S::R,   S::C,   S::Lrs, S::Rrs, S::Lss, S::Rss,
                      S::Ltf, S::Rtf, S::Ltr, S::Rtr, S::Ltm, S::Rtm};
constexpr S a716[] = {S::L,   S::R,   S::C,   S::LFE, S::Lrs, S::Rrs, S::Lss,
                      S::Rss, S::Ltf, S::Rtf, S::Ltr, S::Rtr, S::Ltm, S::Rtm};
constexpr S a904[] = {S::L,   S::R,   S::C,   S::Lrs, S::Rrs, S::Lw, S::Rw,
                      S::Lss, S::Rss, S::Ltf, S::Rtf, S::Ltr, S::Rtr};
constexpr S a914[] = {S::L,   S::R,   S::C,   S::LFE, S::Lrs, S::Rrs, S::Lw,
                      S::Rw,  S::Lss, S::Rss, S::Ltf, S::Rtf, S::Ltr, S::Rtr};
constexpr S a906[] = {S::L,   S::R,   S::C,   S::Lrs, S::Rrs, S::Lw,  S::Rw, S::Lss,
                      S::Rss, S::Ltf, S::Rtf, S::Ltr, S::Rtr, S::Ltm, S::Rtm};
constexpr S a916[] = {S::L,   S::R,   S::C,   S::LFE, S::Lrs, S::Rrs, S::Lw, S::Rw,
                      S::Lss, S::Rss, S::Ltf, S::Rtf, S::Ltr, S::Rtr, S::Ltm, S::Rtm};

// The variant is matched exactly by kind_from_variant_name, while the display text is matched
// without regard to case by parse. The span only views the static arrays above and owns nothing.
struct ChannelFormatRow {
    K kind;
    std::string_view variant;
    std::string_view display;
    std::span<const Speaker> speakers;
};

// In Kind order.
constexpr std::array<ChannelFormatRow, ChannelFormat::kind_count> channel_format_rows{{
    {K::Mono, "Mono", "Mono", mono},
    {K::Stereo, "Stereo", "Stereo", stereo},
    {K::Lcr, "Lcr", "LCR", lcr},
    {K::Quad, "Quad", "Quad", quad},
    {K::Lcrs, "Lcrs", "LCRS", lcrs},
    {K::Surround50, "Surround50", "5.0", s50},
    {K::Surround51, "Surround51", "5.1", s51},
    {K::Surround60, "Surround60", "6.0", s60},
    {K::Surround61, "Surround61", "6.1", s61},
    {K::Sdds70, "Sdds70", "7.0 SDDS", sdds70},
    {K::Sdds71, "Sdds71", "7.1 SDDS", sdds71},
    {K::Surround70, "Surround70", "7.0", s70},
    {K::Surround71, "Surround71", "7.1", s71},
    {K::Atmos702, "Atmos702", "7.0.2", a702},
    {K::Atmos712, "Atmos712", "7.1.2", a712},
    {K::Atmos502, "Atmos502", "5.0.2", a502},
    {K::Atmos512, "Atmos512", "5.1.2", a512},
    {K::Atmos504, "Atmos504", "5.0.4", a504},
    {K::Atmos514, "Atmos514", "5.1.4", a514},
    {K::Atmos704, "Atmos704", "7.0.4", a704},
    {K::Atmos714, "Atmos714", "7.1.4", a714},
    {K::Atmos706, "Atmos706", "7.0.6", a706},
    {K::Atmos716, "Atmos716", "7.1.6", a716},
    {K::Atmos904, "Atmos904", "9.0.4", a904},
    {K::Atmos914, "Atmos914", "9.1.4", a914},
    {K::Atmos906, "Atmos906", "9.0.6", a906},
    {K::Atmos916, "Atmos916", "9.1.6", a916},
    {K::Ambisonics, "Ambisonics", "Ambisonics", {}},
}};

// Index 0 holds order 1, so display_name subtracts one from the order and parse adds one to the
// index.
constexpr std::array<std::string_view, 7> ambisonic_names{
    "1st Order Ambisonics", "2nd Order Ambisonics", "3rd Order Ambisonics", "4th Order Ambisonics",
    "5th Order Ambisonics", "6th Order Ambisonics", "7th Order Ambisonics"};

// An out-of-range kind (a damaged value) reads as Stereo rather than past the table.
const ChannelFormatRow& channel_format_row(K kind) {
    // A negative value would become a very large one in this cast, so the single upper bound check
    // below covers both ends.
    const auto i = static_cast<std::size_t>(kind);
    return channel_format_rows[i < channel_format_rows.size() ? i : static_cast<std::size_t>(K::Stereo)];
}

}  // namespace

// A value past the table gives an empty view. The returned views point at string literals, so they
// stay valid for the whole run.
std::string_view label(Speaker speaker) {
    const auto i = static_cast<std::size_t>(speaker);
    return i < speaker_rows.size() ? speaker_rows[i].label : std::string_view{};
}

// The fallback of 0 leaves a mask unchanged when it is ORed in.
std::uint32_t wave_bit(Speaker speaker) {
    const auto i = static_cast<std::size_t>(speaker);
    return i < speaker_rows.size() ? speaker_rows[i].bit : 0;
}

std::string_view ChannelFormat::variant_name() const { return channel_format_row(kind).variant; }

// The match is exact, including case. Finding Ambisonics gives only the kind; the order has to
// come from elsewhere.
std::optional<ChannelFormat::Kind> ChannelFormat::kind_from_variant_name(std::string_view name) {
    for (const auto& r : channel_format_rows)
        if (r.variant == name) return r.kind;
    return std::nullopt;
}

std::string ChannelFormat::display_name() const {
    if (kind != Kind::Ambisonics) return std::string(channel_format_row(kind).display);
    // Orders outside the name table are formatted instead, so order 8 gives "8th Order
    // Ambisonics", a text that parse does not accept.
    if (order >= 1 && order <= 7) return std::string(ambisonic_names[order - 1]);
    return fmt::format("{}th Order Ambisonics", order);
}

std::uint32_t ChannelFormat::channel_count() const {
    if (kind != Kind::Ambisonics) return static_cast<std::uint32_t>(channel_format_row(kind).speakers.size());
    // A full set of order n has (n + 1) squared channels, so order 3 gives 16. Clamping makes
    // order 0 count as 1, with 4 channels, and anything above 7 count as 7, with 64.
    const std::uint32_t n = std::clamp<std::uint32_t>(order, 1, 7);
    return (n + 1) * (n + 1);
}

// Empty for Ambisonics, so callers must not take the length of this list as the channel count;
// channel_count handles that case.
std::span<const Speaker> ChannelFormat::speakers() const { return channel_format_row(kind).speakers; }

// Collects one bit per distinct speaker position: 5.1 gives 0x3F and 7.1 gives 0x63F. Ambisonic
// channels are not speaker feeds, so they give 0.
std::uint32_t ChannelFormat::wave_channel_mask() const {
    if (kind == Kind::Ambisonics) return 0;
    const auto sp = speakers();
    const bool has_top_front = std::find(sp.begin(), sp.end(), Speaker::Ltf) != sp.end();
    std::uint32_t mask = 0;
    for (Speaker s : sp) {
        // The middle tops carry the same bits as the front tops, so a mask can have fewer bits
        // than the format has channels: 9.1.6 sets 14 bits for 16 channels. In 7.1.2 the middle
        // pair stands alone and sets 0x5000 itself.
        if (has_top_front && (s == Speaker::Ltm || s == Speaker::Rtm)) continue;
        mask |= wave_bit(s);
    }
    return mask;
}

std::string ChannelFormat::channel_label(std::uint64_t index) const {
    if (kind == Kind::Ambisonics) {
        // The first four ambisonic channels in ACN order.
        static constexpr std::string_view first[] = {"W", "Y", "Z", "X"};
        if (index < 4) return std::string(first[index]);
    } else if (const auto sp = speakers(); index < sp.size()) {
        return std::string(label(sp[index]));
    }
    // Channels without a name are numbered from one: ambisonic index 4 reads "5", and index 2 of a
    // stereo format reads "3".
    return fmt::format("{}", index + 1);
}

// Accepts display names, not variant names, after trimming and without regard to case: " 5.1 "
// gives Surround51, but "Surround51" gives nothing.
std::optional<ChannelFormat> ChannelFormat::parse(std::string_view text) {
    const std::string_view t = base::trim_unicode(text);
    for (const auto& r : channel_format_rows) {
        // The bare word "Ambisonics" does not tell the order, so it is refused here and only the
        // numbered names below match.
        if (r.kind == Kind::Ambisonics) continue;
        if (base::eq_ignore_ascii_case(t, r.display)) return of(r.kind);
    }
    for (std::size_t i = 0; i < ambisonic_names.size(); ++i)
        if (base::eq_ignore_ascii_case(t, ambisonic_names[i])) return ambisonics(static_cast<std::uint8_t>(i + 1));
    return std::nullopt;
}

ChannelFormat ChannelFormat::from_channel_count(std::uint64_t count) {
    // Indexed by the count itself. Zero is treated as mono, 7 and 8 choose the plain surround
    // formats over the SDDS ones, and 9 or more falls back to stereo.
    static constexpr K by_count[] = {K::Mono,       K::Mono,       K::Stereo,     K::Lcr,       K::Quad,
                                     K::Surround50, K::Surround51, K::Surround70, K::Surround71};
    if (count < std::size(by_count)) return of(by_count[count]);
    return stereo();
}

}  // namespace wavelark::model
