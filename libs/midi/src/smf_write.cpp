// The Standard MIDI File writer: format 1 at 960 per quarter, a conductor
// track first.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>

#include <wavelark/base/numeric.hpp>
#include <wavelark/midi/smf.hpp>

#include "smf_detail.hpp"

namespace wavelark::midi::smf {
namespace {

using detail::fail;

// The largest value that four 7-bit groups can hold, 2^28 - 1. The format caps delta times and
// body lengths there, so callers check against it before put_vlq, whose buffer has room for four
// groups.
constexpr std::uint32_t max_vlq = 0x0FFFFFFF;

// Order classes: what is written first among events of one tick.
enum ConductorOrder : std::uint8_t { tempo_order, meter_order, key_order, marker_order };
// Lower values are written first within a tick. A note-off goes before a note-on, so a pitch that
// ends at 480 and starts again at 480 is not cut short by the end of its predecessor. Controllers
// and program changes go before note-ons, so they already apply to the notes of their tick.
enum TrackOrder : std::uint8_t { name_order, note_off_order, ctrl_order, note_on_order };

std::unexpected<SmfError> vlq_overflow(std::uint64_t value) {
    return fail(SmfError::WriteFailed{"value " + std::to_string(value) +
                                      " does not fit in a MIDI variable-length quantity"});
}

// Writes 7-bit groups, the most significant first, with the high bit set on each but the last. 480
// is 3 × 128 + 96, so it becomes 0x83 0x60. The caller must make sure that v is at most max_vlq.
void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t v) {
    if (v < 0x80) {
        out.push_back(static_cast<std::uint8_t>(v));
        return;
    }
    std::uint8_t groups[4];
    int n = 0;
    // The groups come out lowest first, so they are collected here and then written backwards.
    do {
        groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(groups[--n] | 0x80);
    out.push_back(groups[0]);
}

// A meta event straight into a track's byte pool.
std::expected<void, SmfError> add_meta(EncodedTrack& track, std::int64_t tick, std::uint8_t order, std::uint8_t type,
                                       std::span<const std::uint8_t> body) {
    auto bytes = meta_event(type, body);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // add copies the bytes into the track's pool, so the temporary may go away afterwards.
    track.add(tick, order, *bytes);
    return {};
}

std::span<const std::uint8_t> text_bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The shortest plain decimal that reads back to `v` ("0.5", "-3", "nan").
std::string plain_decimal(double v) {
    // Fixed notation of a double in its shortest form takes fewer than 400 characters, even for
    // the largest and the smallest values, so the result needs no check for a full buffer.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::uint8_t clamp_u7(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 127)); }

// A delta time cannot be negative, so the writer moves events from before the start to tick 0.
std::int64_t at_least_zero(std::int64_t tick) { return std::max<std::int64_t>(tick, 0); }

}  // namespace

// An event keeps an offset into the shared byte pool, not a pointer, because the pool may move in
// memory as it grows.
void EncodedTrack::add(std::int64_t tick, std::uint8_t order, std::span<const std::uint8_t> bytes) {
    events.push_back({tick, data.size(), static_cast<std::uint32_t>(bytes.size()), order});
    data.insert(data.end(), bytes.begin(), bytes.end());
}

std::expected<std::vector<std::uint8_t>, SmfError> meta_event(std::uint8_t type, std::span<const std::uint8_t> body) {
    if (body.size() > max_vlq) return vlq_overflow(body.size());
    std::vector<std::uint8_t> out;
    // Six covers the 0xFF, the type and up to four length bytes.
    out.reserve(body.size() + 6);
    out.push_back(0xFF);
    out.push_back(type);
    put_vlq(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Appends one MTrk chunk to `out`, sorting the track's events in place first. If it fails, `out`
// is cut back to the size it had on entry, so no half-written chunk is left behind.
std::expected<void, SmfError> write_track(EncodedTrack& track, std::vector<std::uint8_t>& out) {
    using Event = EncodedTrack::Event;
    // Compares the clamped ticks, the same ones the loop below writes. Events at -5 and 0 both
    // land on tick 0 and must therefore be ranked by their order class, not by their raw ticks.
    const auto earlier = [](const Event& a, const Event& b) {
        const std::int64_t ta = at_least_zero(a.tick), tb = at_least_zero(b.tick);
        return ta != tb ? ta < tb : a.order < b.order;
    };
    auto& events = track.events;
    // The sort must be stable: events of the same tick and class, such as two values of one
    // controller, keep the order in which they were added.
    if (!std::is_sorted(events.begin(), events.end(), earlier)) std::stable_sort(events.begin(), events.end(), earlier);

    const std::size_t chunk_at = out.size();
    // The four zeros hold the place of the chunk length, which is filled in once the events are
    // written.
    out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    const std::size_t data_at = out.size();
    const auto undo = [&] { out.resize(chunk_at); };

    std::int64_t previous = 0;
    std::uint8_t running = 0;  // the last channel status written, 0 after anything else
    for (const Event& e : events) {
        const std::int64_t tick = at_least_zero(e.tick);
        // Cannot be negative, as the events are sorted by these same clamped ticks and `previous`
        // starts at 0.
        const auto delta = static_cast<std::uint64_t>(tick - previous);
        // The limit applies to the gap between neighbouring events, not to the absolute tick. A
        // larger gap fails the write.
        if (delta > max_vlq) {
            undo();
            return vlq_overflow(delta);
        }
        previous = tick;
        put_vlq(out, static_cast<std::uint32_t>(delta));
        const std::uint8_t* bytes = track.data.data() + e.offset;
        std::size_t size = e.size;
        // Running status covers channel messages alone. A meta event resets it, since a reader may
        // not carry a status across one, so the next channel message must be written in full.
        const bool channel_message = size > 0 && bytes[0] >= 0x80 && bytes[0] <= 0xEF;
        if (!channel_message) {
            running = 0;
        } else if (bytes[0] == running) {
            // The status byte is left out when it repeats. Two note-ons 90 3C 64 and 90 40 5A at
            // one tick are written as 90 3C 64, delta 00, then 40 5A.
            ++bytes;
            --size;
        } else {
            running = bytes[0];
        }
        out.insert(out.end(), bytes, bytes + size);
    }
    // Leaves room for the four bytes of the end-of-track event, so that the final length still
    // fits in 32 bits.
    if (out.size() - data_at > 0xFFFFFFFBu) {
        undo();
        return fail(SmfError::WriteFailed{"track larger than 4 GiB"});
    }
    // The end of track has delta 0, so it falls on the tick of the last event. A track without
    // events consists of just these four bytes.
    out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
    const auto length = static_cast<std::uint32_t>(out.size() - data_at);
    // Stores the length big-endian, past the four letters of the chunk type.
    for (int i = 0; i < 4; ++i) out[chunk_at + 4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return {};
}

// Collects the file-wide events into one track and each SmfTrack into another, and lets
// write_track sort and append them. The input lists may thus be in any order. The first failure
// ends the call with its error and the partial output is dropped.
std::expected<std::vector<std::uint8_t>, SmfError> write(const SmfFile& file) {
    // The header's 16-bit count includes the conductor, so at most 65534 tracks can come from the
    // caller.
    if (file.tracks.size() >= 65535) return fail(SmfError::WriteFailed{"more than 65535 tracks"});

    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    // Room for the usual sizes (a note is 8 bytes or so), so the output is
    // not copied as it grows.
    std::size_t estimate = 64 + 16 * (file.tempos.size() + file.meters.size() + file.keys.size());
    for (const SmfMarker& m : file.markers) estimate += 8 + m.text.size();
    for (const SmfTrack& t : file.tracks) estimate += 16 + t.name.size() + 10 * t.notes.size() + 5 * t.ctrls.size();
    out.reserve(estimate);
    const auto track_count = static_cast<std::uint16_t>(file.tracks.size() + 1);
    out.insert(out.end(), {static_cast<std::uint8_t>(track_count >> 8), static_cast<std::uint8_t>(track_count),
                           0x03, 0xC0});

    EncodedTrack conductor;
    for (const SmfTempo& t : file.tempos) {
        if (!std::isfinite(t.bpm) || !(t.bpm > 0))
            return fail(SmfError::WriteFailed{"invalid tempo " + plain_decimal(t.bpm) + " bpm"});
        // Microseconds per quarter: 120 bpm gives 500000, the bytes 07 A1 20. The field has three
        // bytes, so tempos below about 3.58 bpm are held at 16777215, and the lower bound keeps a
        // huge tempo from becoming 0.
        const std::int64_t us = std::clamp<std::int64_t>(base::round_to_i64(60000000.0 / t.bpm), 1, 16777215);
        const std::uint8_t body[] = {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                                     static_cast<std::uint8_t>(us)};
        if (auto r = add_meta(conductor, t.tick, tempo_order, 0x51, body); !r) return std::unexpected(r.error());
    }
    for (const SmfMeter& m : file.meters) {
        // This also rejects a denominator of 0, which has no bit set.
        if (!std::has_single_bit(m.denominator))
            return fail(SmfError::WriteFailed{"meter denominator " + std::to_string(m.denominator) +
                                              " is not a power of two"});
        // The format stores the denominator as its exponent: 8 is written as 3.
        const std::uint8_t body[] = {m.numerator, static_cast<std::uint8_t>(std::countr_zero(m.denominator)), 24, 8};
        if (auto r = add_meta(conductor, m.tick, meter_order, 0x58, body); !r) return std::unexpected(r.error());
    }
    for (const SmfKey& k : file.keys) {
        // Flats are negative and go out as two's complement: -3 becomes 0xFD.
        const std::uint8_t body[] = {static_cast<std::uint8_t>(std::clamp<std::int8_t>(k.sharps, -7, 7)),
                                     std::uint8_t{k.minor}};
        if (auto r = add_meta(conductor, k.tick, key_order, 0x59, body); !r) return std::unexpected(r.error());
    }
    for (const SmfMarker& m : file.markers)
        if (auto r = add_meta(conductor, m.tick, marker_order, 0x06, text_bytes(m.text)); !r)
            return std::unexpected(r.error());
    // Written even when it holds no events, because the header has already counted it.
    if (auto r = write_track(conductor, out); !r) return std::unexpected(r.error());

    // One buffer serves all the tracks: clear() keeps the storage, so later tracks seldom
    // allocate.
    EncodedTrack track;
    for (const SmfTrack& t : file.tracks) {
        track.events.clear();
        track.data.clear();
        // Two events per note, one per controller and one for the name.
        track.events.reserve(t.notes.size() * 2 + t.ctrls.size() + 1);
        track.data.reserve(t.notes.size() * 6 + t.ctrls.size() * 3 + t.name.size() + 6);
        if (!t.name.empty())
            if (auto r = add_meta(track, 0, name_order, 0x03, text_bytes(t.name)); !r) return std::unexpected(r.error());
        for (const Note& n : t.notes) {
            // Masked, not clamped: channel 16 comes out as channel 0.
            const std::uint8_t ch = n.channel & 0x0F, pitch = n.pitch & 0x7F;
            const std::int64_t on = at_least_zero(n.start);
            // A note that starts at -10 with length 30 sounds from 0 to 20. The end is put at
            // least one tick after the start, because note-offs sort before note-ons of the same
            // tick: a note of length 0 would be ended before it began and then hang.
            const std::int64_t off = std::max(at_least_zero(base::sat_add(n.start, n.length)), base::sat_add(on, 1));
            // The velocity is kept at 1 or more, as a note-on with velocity 0 means a note-off.
            const std::uint8_t on_bytes[] = {static_cast<std::uint8_t>(0x90 | ch), pitch,
                                             std::clamp<std::uint8_t>(n.velocity, 1, 127)};
            const std::uint8_t off_bytes[] = {static_cast<std::uint8_t>(0x80 | ch), pitch,
                                              static_cast<std::uint8_t>(n.release_velocity & 0x7F)};
            track.add(on, note_on_order, on_bytes);
            track.add(off, note_off_order, off_bytes);
        }
        for (const CtrlEvent& c : t.ctrls) {
            const std::uint8_t ch = c.channel & 0x0F;
            const std::uint8_t v = clamp_u7(c.value);
            // Has one overload per controller kind, so std::visit does not compile if a kind is
            // added without its encoding here. Each gives three bytes; the unused third one is cut
            // off below.
            struct Encode {
                std::uint8_t ch, v;
                std::int32_t value;
                std::array<std::uint8_t, 3> operator()(const CtrlKind::Cc& k) const {
                    return {static_cast<std::uint8_t>(0xB0 | ch), static_cast<std::uint8_t>(k.number & 0x7F), v};
                }
                std::array<std::uint8_t, 3> operator()(const CtrlKind::PitchBend&) const {
                    // Uses the raw value, since `v` is already clamped to 0..127. The 14-bit
                    // result is centred on 8192 and sent low half first: -2000 gives 6192, the
                    // bytes 0x30 0x30. Widening to 64 bits first keeps the addition from
                    // overflowing.
                    const std::int64_t w = std::clamp<std::int64_t>(std::int64_t{value} + 8192, 0, 16383);
                    return {static_cast<std::uint8_t>(0xE0 | ch), static_cast<std::uint8_t>(w & 0x7F),
                            static_cast<std::uint8_t>(w >> 7)};
                }
                std::array<std::uint8_t, 3> operator()(const CtrlKind::ChannelPressure&) const {
                    return {static_cast<std::uint8_t>(0xD0 | ch), v, 0};
                }
                std::array<std::uint8_t, 3> operator()(const CtrlKind::PolyPressure& k) const {
                    return {static_cast<std::uint8_t>(0xA0 | ch), static_cast<std::uint8_t>(k.note & 0x7F), v};
                }
                std::array<std::uint8_t, 3> operator()(const CtrlKind::Program&) const {
                    return {static_cast<std::uint8_t>(0xC0 | ch), v, 0};
                }
            };
            const auto bytes = std::visit(Encode{ch, v, c.value}, c.kind.value);
            const std::uint8_t kind = bytes[0] & 0xF0;
            // Program change and channel pressure have one data byte, the others two.
            const std::size_t size = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
            track.add(at_least_zero(c.tick), ctrl_order, std::span(bytes.data(), size));
        }
        if (auto r = write_track(track, out); !r) return std::unexpected(r.error());
    }
    return out;
}

}  // namespace wavelark::midi::smf
