// The Standard MIDI File reader: one pass over each track's bytes, straight
// from the caller's buffer.

#include <algorithm>
#include <array>
#include <numeric>
#include <string_view>
#include <tuple>

#include <wavelark/base/large_buffer.hpp>
#include <wavelark/base/numeric.hpp>
#include <wavelark/base/text.hpp>
#include <wavelark/midi/smf.hpp>

#include "smf_detail.hpp"

namespace wavelark::midi {

std::string SmfError::message() const {
    struct Text {
        std::string operator()(const NotSmf&) const { return "not a Standard MIDI File (missing MThd header)"; }
        std::string operator()(const UnexpectedEnd& e) const {
            return "unexpected end of data at byte " + std::to_string(e.offset);
        }
        std::string operator()(const VlqTooLong& e) const {
            return "variable-length quantity longer than 4 bytes at byte " + std::to_string(e.offset);
        }
        std::string operator()(const ChunkTooLong& e) const {
            return "chunk length " + std::to_string(e.length) + " at byte " + std::to_string(e.offset) +
                   " exceeds the remaining data";
        }
        std::string operator()(const InvalidData& e) const {
            return "invalid MIDI data at byte " + std::to_string(e.offset) + ": " + e.detail;
        }
        std::string operator()(const Unsupported& e) const { return "unsupported MIDI file: " + e.detail; }
        std::string operator()(const TooManyEvents& e) const {
            return "too many events (limit " + std::to_string(e.limit) + ")";
        }
        std::string operator()(const TooManyTracks& e) const {
            return "too many tracks (limit " + std::to_string(e.limit) + ")";
        }
        std::string operator()(const WriteFailed& e) const { return "cannot write MIDI file: " + e.detail; }
    };
    // The visitor needs an overload for each case of the variant, so a new error case without a
    // text does not compile.
    return std::visit(Text{}, value);
}

namespace smf {
namespace {

using detail::fail;

std::uint32_t be32(const std::uint8_t* p) {
    // Each byte is widened before its shift, since `p[0] << 24` on a promoted int could reach the
    // sign bit. The caller must have checked that four bytes are there.
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// File ticks to 960-per-quarter ticks: (sum × scale + ⌊divisor / 2⌋) ÷ divisor,
// exactly as in 128-bit arithmetic. Splitting the sum by the divisor keeps
// every product within 64 bits (the remainder is below the divisor), and
// reducing scale and divisor by their common factor changes no result, so
// 480 per quarter is a plain doubling.
class TickScale {
public:
    // Neither argument may be 0; `read` rejects the divisions that would make the divisor 0. A
    // file at 384 per quarter gives 960 / 384, reduced to 5 / 2 with a half of 1.
    TickScale(std::uint64_t scale, std::uint64_t divisor) {
        const std::uint64_t g = std::gcd(scale, divisor);
        scale_ = scale / g;
        divisor_ = divisor / g;
        half_ = divisor_ / 2;
    }

    std::int64_t operator()(std::uint64_t sum) const {
        std::uint64_t ticks;
        if (divisor_ == 1) {
            ticks = base::sat_mul(sum, scale_);
        } else {
            const std::uint64_t whole = sum / divisor_, rest = sum % divisor_;
            // With 5 / 2, a sum of 3 splits into whole 1 and rest 1: 5 + (5 + 1) / 2 = 8, so 7.5
            // rounds up.
            ticks = base::sat_add(base::sat_mul(whole, scale_), (rest * scale_ + half_) / divisor_);
        }
        // The unsigned result may exceed the signed range, so it is capped before the cast.
        return ticks > static_cast<std::uint64_t>(base::i64_max) ? base::i64_max : static_cast<std::int64_t>(ticks);
    }

private:
    std::uint64_t scale_ = 1, divisor_ = 1, half_ = 0;
};

enum class Vlq { ok, too_long, end };

// At most 4 bytes, most significant group first.
inline Vlq read_vlq(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& value) {
    // Each byte adds 7 bits, and the high bit says that another follows: 0x81 0x48 gives 1 * 128 +
    // 72 = 200. Four bytes reach at most 0x0FFFFFFF. `value` is set only on `ok`, while `p`
    // advances on failure too, so callers keep the start for their error offset.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p == end) return Vlq::end;
        const std::uint8_t b = *p++;
        v = v << 7 | (b & 0x7Fu);
        if (!(b & 0x80)) {
            value = v;
            return Vlq::ok;
        }
    }
    return Vlq::too_long;
}

std::string text_of(const std::uint8_t* p, std::uint32_t size) {
    return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(p), size));
}

// One first-in-first-out queue of pending note-ons per channel and pitch.
// A queue links the indices of its notes (already in the track's list, their
// length still open) through `next`, so the queues need no storage of their
// own beyond one link per note.
class PendingNotes {
public:
    static constexpr std::size_t queues = 16 * 128;

    // Must run before each track: the links are indices into one track's note list and mean
    // nothing in the next. Clearing `next_` keeps its capacity for reuse.
    void start_track() {
        head_.fill(none);
        tail_.fill(none);
        next_.clear();
    }

    // Room for a track's links before its first note, as for its notes.
    void reserve(std::size_t notes) { next_.reserve(notes); }

    // `note` must equal the number of pushes since `start_track`, because its link is appended at
    // that position. `parse_track` ensures this by passing the list's size just before it adds the
    // note.
    void push(std::size_t key, std::uint32_t note) {
        next_.push_back(none);
        if (tail_[key] == none) head_[key] = note;
        else next_[tail_[key]] = note;
        tail_[key] = note;
    }

    // The oldest note of the queue, or `none`.
    std::uint32_t pop(std::size_t key) {
        const std::uint32_t note = head_[key];
        if (note == none) return none;
        head_[key] = next_[note];
        // An emptied queue must lose its tail as well; otherwise the next push would link behind a
        // finished note and leave the head at `none`, and that note could not be popped.
        if (head_[key] == none) tail_[key] = none;
        return note;
    }

    static constexpr std::uint32_t none = 0xFFFFFFFFu;

private:
    std::array<std::uint32_t, queues> head_{}, tail_{};
    std::vector<std::uint32_t> next_;  // by note index
};

struct EventCounts {
    std::size_t notes = 0;
    std::size_t ctrls = 0;
};

// How many notes and controller events a track holds, counted ahead of the
// reading so its lists are sized once and their pages mapped together:
// fresh pages written one by one cost more than the reading. Malformed data
// ends the count; the reading then reports it.
EventCounts count_events(std::span<const std::uint8_t> body) {
    // This walk has to step over events as `parse_track` does, or the counts drift from what is
    // read. They only size the lists; the notes and events themselves come from the later pass.
    EventCounts n;
    const std::uint8_t* p = body.data();
    const std::uint8_t* const end = p + body.size();
    std::uint8_t running = 0;
    std::uint32_t value = 0;
    while (p < end) {
        if (read_vlq(p, end, value) != Vlq::ok || p == end) break;
        std::uint8_t status = *p;
        if (status & 0x80) {
            ++p;
        } else if (running == 0) {
            break;
        } else {
            status = running;
        }
        if (status < 0xF0) {
            running = status;
            const std::uint8_t kind = status & 0xF0;
            const std::size_t data = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
            // Both data bytes must be present before `p[1]` is looked at below.
            if (static_cast<std::size_t>(end - p) < data) break;
            // A note-on with velocity 0 ends a note and so adds nothing to the count; note-offs
            // are left out as well.
            if (kind == 0x90)
                n.notes += p[1] != 0;
            else if (kind != 0x80)
                ++n.ctrls;
            p += data;
            continue;
        }
        running = 0;
        if (status == 0xFF) {
            // The type byte is consumed by the test itself, and an end-of-track event stops the
            // count as it stops the reading.
            if (p == end || *p++ == 0x2F) break;
        } else if (status != 0xF0 && status != 0xF7) {
            break;
        }
        if (read_vlq(p, end, value) != Vlq::ok || value > static_cast<std::size_t>(end - p)) break;
        p += value;
    }
    return n;
}

// References into the `SmfFile` being built: every track appends to the same four lists, which are
// therefore in track order until `read` sorts them.
struct FileLists {
    std::vector<SmfTempo>& tempos;
    std::vector<SmfMeter>& meters;
    std::vector<SmfMarker>& markers;
    std::vector<SmfKey>& keys;
};

void finish_note(Note& note, std::int64_t tick, std::uint8_t release_velocity) {
    // A note-off on the tick of its note-on still leaves a length of 1.
    note.length = std::max<std::int64_t>(1, base::sat_sub(tick, note.start));
    note.release_velocity = release_velocity;
}

bool canonical_before(const Note& a, const Note& b) {
    // Release velocity takes no part, so notes that differ only there count as equal and do not
    // trigger a sort.
    return std::tie(a.start, a.pitch, a.channel, a.length, a.velocity) <
           std::tie(b.start, b.pitch, b.channel, b.length, b.velocity);
}

// Notes enter the list at their note-on, so they are in start order already
// and one queue's notes end in the order they began (first in, first out):
// the canonical sort then gives what sorting in note-off order would.
std::expected<SmfTrack, SmfError> parse_track(std::span<const std::uint8_t> body, std::uint64_t body_offset,
                                              const TickScale& to_ticks, FileLists lists, std::uint64_t& budget,
                                              PendingNotes& pending) {
    const std::uint8_t* const begin = body.data();
    const std::uint8_t* const end = begin + body.size();
    const std::uint8_t* p = begin;
    // Turns a pointer into the track body into an absolute file offset for the error cases.
    const auto at = [&](const std::uint8_t* q) {
        return base::sat_add(body_offset, static_cast<std::uint64_t>(q - begin));
    };
    const auto invalid = [&](const std::uint8_t* q, const char* detail) {
        return fail(SmfError::InvalidData{at(q), detail});
    };
    // Reports the end of this chunk, which need not be the end of the file.
    const auto cut_short = [&] { return fail(SmfError::UnexpectedEnd{at(end)}); };

    SmfTrack track;
    // The lists sized from the track's own counts: growing them copy by copy,
    // or writing their fresh pages one fault at a time, costs more than the
    // reading.
    const EventCounts counts = count_events(body);
    (void)base::reserve_populated(track.notes, counts.notes);
    (void)base::reserve_populated(track.ctrls, counts.ctrls);
    // A separate flag, because the first track-name event wins even when its text is empty.
    bool named = false;
    pending.start_track();
    pending.reserve(counts.notes);

    // File ticks are summed and only the sum is converted, so rounding does not pile up. At 384
    // per quarter one tick is 2.5: ten deltas of 1 give 25, where converting each delta would give
    // 30.
    std::uint64_t sum = 0;  // file ticks, saturating
    std::uint64_t converted_sum = 0;
    std::int64_t converted_tick = 0;
    const auto tick = [&] {
        // Events at one time, such as a chord, reuse the last conversion and skip the division.
        // The initial pair is valid because a sum of 0 converts to 0.
        if (sum != converted_sum) {
            converted_sum = sum;
            converted_tick = to_ticks(sum);
        }
        return converted_tick;
    };
    std::uint8_t running = 0;

    while (p < end) {
        // The budget is shared by all tracks of the file and also pays for meta and system
        // exclusive events. It is tested before it is spent, so a file with exactly `max_events`
        // events still passes.
        if (budget == 0) return fail(SmfError::TooManyEvents{max_events});
        --budget;

        const std::uint8_t* const delta_at = p;
        std::uint32_t delta = 0;
        // A delta below 128 is a single byte and needs no call; the loop condition has already
        // shown that the byte exists.
        if (*p < 0x80) {
            delta = *p++;
        } else {
            switch (read_vlq(p, end, delta)) {
            case Vlq::ok: break;
            case Vlq::end: return cut_short();
            case Vlq::too_long: return fail(SmfError::VlqTooLong{at(delta_at)});
            }
        }
        sum = base::sat_add(sum, std::uint64_t{delta});
        // A delta time must be followed by an event.
        if (p == end) return cut_short();

        const std::uint8_t* const event_at = p;
        std::uint8_t status = *p;
        if (status & 0x80) {
            ++p;
        } else {
            // A real status byte has its high bit set, so 0 can stand for no running status. The
            // data byte is not consumed here; it is read again as `d1`.
            if (running == 0) return invalid(p, "data byte without running status");
            status = running;
        }

        if (status < 0xF0) {
            running = status;
            const std::uint8_t kind = status & 0xF0;
            const std::uint8_t channel = status & 0x0F;
            if (p == end) return cut_short();
            const std::uint8_t d1 = *p++;
            // The error offset is that of the event after its delta, which under running status is
            // the first data byte.
            if (d1 & 0x80) return invalid(event_at, "status byte where a data byte was expected");
            std::uint8_t d2 = 0;
            // Program change and channel pressure carry one data byte; the other channel messages
            // carry two.
            if (kind != 0xC0 && kind != 0xD0) {
                if (p == end) return cut_short();
                d2 = *p++;
                if (d2 & 0x80) return invalid(event_at, "status byte where a data byte was expected");
            }
            const std::size_t key = std::size_t{channel} * 128 + d1;
            switch (kind) {
            case 0x90:
                if (d2 != 0) {
                    // The push comes before the `push_back`, while the list's size is still the
                    // index the new note will get. The length of 1 is provisional until
                    // `finish_note` sets it.
                    pending.push(key, static_cast<std::uint32_t>(track.notes.size()));
                    track.notes.push_back(Note{d1, d2, 64, channel, tick(), 1});
                    break;
                }
                [[fallthrough]];
            case 0x80:
                // Ends the oldest open note of this channel and pitch; a note-off with none open
                // is ignored. A note-on with velocity 0 falls through to here and, having no
                // release velocity of its own, gets 64.
                if (const std::uint32_t n = pending.pop(key); n != PendingNotes::none)
                    finish_note(track.notes[n], tick(), kind == 0x80 ? d2 : std::uint8_t{64});
                break;
            case 0xA0: track.ctrls.push_back({tick(), channel, CtrlKind::poly_pressure(d1), d2}); break;
            case 0xB0: track.ctrls.push_back({tick(), channel, CtrlKind::cc(d1), d2}); break;
            case 0xC0: track.ctrls.push_back({tick(), channel, CtrlKind::program(), d1}); break;
            case 0xD0: track.ctrls.push_back({tick(), channel, CtrlKind::channel_pressure(), d1}); break;
            // The two 7-bit halves, low one first, are centred on 0: bytes 0 and 64 give 0, 0 and
            // 0 give -8192, and 127 and 127 give 8191.
            default: track.ctrls.push_back({tick(), channel, CtrlKind::pitch_bend(), d1 + 128 * d2 - 8192}); break;
            }
            continue;
        }

        if (status != 0xF0 && status != 0xF7 && status != 0xFF)
            return invalid(event_at, "system real-time/common status in a track");
        // Meta and system exclusive events cancel running status, so the next channel message
        // needs its own status byte.
        running = 0;
        std::uint8_t meta_type = 0;
        if (status == 0xFF) {
            if (p == end) return cut_short();
            meta_type = *p++;
        }
        const std::uint8_t* const length_at = p;
        std::uint32_t length = 0;
        switch (read_vlq(p, end, length)) {
        case Vlq::ok: break;
        case Vlq::end: return cut_short();
        case Vlq::too_long: return fail(SmfError::VlqTooLong{at(length_at)});
        }
        // Checked against the rest of the chunk before `p` moves, so `data` and `length` below
        // stay inside the track.
        if (length > static_cast<std::size_t>(end - p)) return fail(SmfError::UnexpectedEnd{at(p)});
        const std::uint8_t* const data = p;
        p += length;
        // The body is passed over, but the event's delta has already been added to `sum`, so later
        // events keep their time.
        if (status != 0xFF) continue;  // system exclusive: skipped

        switch (meta_type) {
        case 0x03:
            if (!named) {
                track.name = text_of(data, length);
                named = true;
            }
            break;
        case 0x06: lists.markers.push_back({tick(), text_of(data, length)}); break;
        // Leaves the loop; bytes after the end-of-track event in this chunk are ignored. Its delta
        // still counts, so notes left open last until this event.
        case 0x2F: p = end; break;
        case 0x51:
            // A tempo event of another length, or of 0 microseconds, is dropped without an error.
            // Bytes 07 A1 20 are 500000 microseconds per quarter, which is 120 bpm.
            if (length == 3) {
                const std::uint32_t us = std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2];
                if (us != 0) lists.tempos.push_back({tick(), 60000000.0 / us});
            }
            break;
        case 0x58:
            // The denominator is stored as a power of two: 6/8 comes as 6 and 3, and 1 << 3 is 8.
            // An exponent above 7 would not fit the 8-bit field.
            if (length >= 2 && data[0] != 0 && data[1] <= 7)
                lists.meters.push_back({tick(), data[0], static_cast<std::uint8_t>(1u << data[1])});
            break;
        case 0x59:
            if (length >= 2) {
                // The byte is signed: 0xFD is -3, three flats. Values outside -7..7 are dropped.
                const auto sharps = static_cast<std::int8_t>(data[0]);
                if (sharps >= -7 && sharps <= 7) lists.keys.push_back({tick(), sharps, data[1] == 1});
            }
            break;
        default: break;
        }
    }

    // Notes still sounding end at the last event, queue by queue.
    const std::int64_t last = tick();
    // Popping until `none` handles several open notes of one pitch, and all of them end at the
    // same tick.
    for (std::size_t key = 0; key < PendingNotes::queues; ++key)
        for (std::uint32_t n = pending.pop(key); n != PendingNotes::none; n = pending.pop(key))
            finish_note(track.notes[n], last, 64);

    // Controller events arrive in tick order; notes usually in canonical order.
    if (!std::is_sorted(track.notes.begin(), track.notes.end(), canonical_before)) {
        // The sort belongs to `Sequence`, so the notes are moved into a temporary one and back
        // without copying the list.
        Sequence sequence{std::move(track.notes), {}};
        sequence.sort();
        track.notes = std::move(sequence.notes);
    }
    return track;
}

template <class T>
void sort_by_tick(std::vector<T>& list) {
    // Stability matters: entries on one tick keep their file order, so the last of two tempos at a
    // tick remains the last.
    std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.tick < b.tick; });
}

}  // namespace

std::expected<SmfFile, SmfError> read(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* const d = bytes.data();
    const std::size_t size = bytes.size();
    // The size test comes first so that an empty span is not dereferenced.
    if (size < 4 || d[0] != 'M' || d[1] != 'T' || d[2] != 'h' || d[3] != 'd') return fail(SmfError::NotSmf{});
    if (size < 8) return fail(SmfError::UnexpectedEnd{4});
    const std::uint32_t header_length = be32(d + 4);
    if (header_length < 6) return fail(SmfError::InvalidData{4, "header chunk shorter than 6 bytes"});
    // The sum is taken in 64 bits, where a length near 0xFFFFFFFF cannot wrap. Together with the
    // minimum of 6, this makes the header reads at bytes 8 to 13 valid.
    if (std::uint64_t{header_length} + 8 > size) return fail(SmfError::ChunkTooLong{4, header_length});

    SmfFile file;
    file.format = be16(d + 8);
    if (file.format > 2) return fail(SmfError::Unsupported{"SMF format greater than 2"});

    const std::uint16_t division = be16(d + 12);
    std::uint64_t scale = 0, divisor = 0;
    // The top bit selects the meaning: clear is ticks per quarter note, set is SMPTE, with a
    // negative frame rate in the high byte and ticks per frame in the low one.
    if (!(division & 0x8000)) {
        if (division == 0) return fail(SmfError::InvalidData{12, "division of 0 ticks per quarter note"});
        scale = 960;
        divisor = division;
    } else {
        const auto rate = static_cast<std::int8_t>(division >> 8);
        const std::uint64_t ticks_per_frame = division & 0xFF;
        if (ticks_per_frame == 0) return fail(SmfError::InvalidData{12, "invalid SMPTE division"});
        file.smpte_time = true;
        // Either way a second is 1920 ticks: 120 bpm on the 960 base.
        if (rate == -29) {  // 29.97 frames per second
            // 29.97 stands for 30000 / 1001 frames per second; the 1001 moves into the scale so
            // that the ratio stays in exact integers.
            scale = smpte_ticks_per_second * 1001;
            divisor = ticks_per_frame * 30000;
        } else {
            scale = smpte_ticks_per_second;
            // The top bit makes `rate` negative, so its negation is 1 to 128 and the divisor is
            // not 0. Rate -25 with 40 ticks per frame gives 1000, so 1000 file ticks become 1920.
            divisor = static_cast<std::uint64_t>(-static_cast<int>(rate)) * ticks_per_frame;
        }
    }
    const TickScale to_ticks(scale, divisor);

    FileLists lists{file.tempos, file.meters, file.markers, file.keys};
    std::uint64_t budget = max_events;
    PendingNotes pending;
    // The header's own length is used, so a header longer than 6 bytes is accepted and its extra
    // bytes are skipped. The track count it declares is not read; tracks are counted as their
    // chunks are found.
    std::size_t offset = 8 + std::size_t{header_length};
    while (offset < size) {
        const std::size_t left = size - offset;
        if (left < 4) return fail(SmfError::UnexpectedEnd{offset});
        if (left < 8) return fail(SmfError::UnexpectedEnd{offset + 4});
        const std::uint32_t length = be32(d + offset + 4);
        // `left` is at least 8 here, so the subtraction cannot wrap, and a length that passes
        // keeps `offset` from going beyond `size`.
        if (length > left - 8) return fail(SmfError::ChunkTooLong{offset, length});
        const bool is_track = d[offset] == 'M' && d[offset + 1] == 'T' && d[offset + 2] == 'r' && d[offset + 3] == 'k';
        // Chunks of other types are stepped over by their length.
        if (is_track) {
            // The conductor track counts toward the limit, as it is removed only after all chunks
            // are read.
            if (file.tracks.size() == max_tracks) return fail(SmfError::TooManyTracks{max_tracks});
            auto track = parse_track(bytes.subspan(offset + 8, length), offset + 8, to_ticks, lists, budget, pending);
            if (!track) return std::unexpected(std::move(track.error()));
            file.tracks.push_back(std::move(*track));
        }
        offset += 8 + std::size_t{length};
    }

    // A format-1 conductor track holds only what the file-wide lists took.
    if (file.format == 1 && file.tracks.size() > 1 && file.tracks.front().notes.empty() &&
        file.tracks.front().ctrls.empty())
        file.tracks.erase(file.tracks.begin());
    // Each track starts again at tick 0 and appends to the shared lists, so they are in order only
    // once this has run.
    sort_by_tick(file.tempos);
    sort_by_tick(file.meters);
    sort_by_tick(file.markers);
    sort_by_tick(file.keys);
    return file;
}

}  // namespace smf
}  // namespace wavelark::midi
