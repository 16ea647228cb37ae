#pragma once
// Standard MIDI Files in and out of memory.
//
// `smf::read` turns the bytes of a file (formats 0 to 2, ticks per quarter
// note or SMPTE time) into an `SmfFile` whose every tick is already on the
// system's 960-per-quarter base; `smf::write` turns an `SmfFile` into a
// format-1 file at 960 per quarter with a conductor track. Both are pure
// functions of their input. The files come from outside, so the reader checks
// every length before it uses it, walks each track once without copying the
// file, and caps the tracks and events a file may hold; the first fault ends
// the read and nothing partial is returned.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <wavelark/model/sequence.hpp>

namespace wavelark::midi {

using model::CtrlEvent;
using model::CtrlKind;
using model::Note;
using model::Sequence;

struct SmfTrack {
    std::string name;  // empty when the track has no track-name event
    std::vector<Note> notes;
    std::vector<CtrlEvent> ctrls;

    friend bool operator==(const SmfTrack&, const SmfTrack&) = default;
};

struct SmfTempo {
    std::int64_t tick = 0;
    double bpm = 120.0;

    friend bool operator==(const SmfTempo&, const SmfTempo&) = default;
};

struct SmfMeter {
    std::int64_t tick = 0;
    std::uint8_t numerator = 4;    // 1..255
    std::uint8_t denominator = 4;  // a power of two, 1..128

    friend bool operator==(const SmfMeter&, const SmfMeter&) = default;
};

struct SmfMarker {
    std::int64_t tick = 0;
    std::string text;

    friend bool operator==(const SmfMarker&, const SmfMarker&) = default;
};

struct SmfKey {
    std::int64_t tick = 0;
    std::int8_t sharps = 0;  // -7..7, negative values are flats
    bool minor = false;

    friend bool operator==(const SmfKey&, const SmfKey&) = default;
};

// The file-wide lists are sorted by tick after a read; the writer does not
// need them sorted.
struct SmfFile {
    std::vector<SmfTrack> tracks;
    std::vector<SmfTempo> tempos;
    std::vector<SmfMeter> meters;
    std::vector<SmfMarker> markers;
    std::vector<SmfKey> keys;
    std::uint16_t format = 1;
    // The file's division is SMPTE time: its ticks count seconds
    // (`smf::smpte_ticks_per_second`) and its tempo events change no event's
    // time. The writer ignores it.
    bool smpte_time = false;

    friend bool operator==(const SmfFile&, const SmfFile&) = default;
};

// One case per failure. Offsets are absolute byte offsets into the file.
struct SmfError {
    struct NotSmf {
        friend bool operator==(const NotSmf&, const NotSmf&) = default;
    };
    struct UnexpectedEnd {
        std::uint64_t offset = 0;
        friend bool operator==(const UnexpectedEnd&, const UnexpectedEnd&) = default;
    };
    struct VlqTooLong {
        std::uint64_t offset = 0;
        friend bool operator==(const VlqTooLong&, const VlqTooLong&) = default;
    };
    struct ChunkTooLong {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        friend bool operator==(const ChunkTooLong&, const ChunkTooLong&) = default;
    };
    struct InvalidData {
        std::uint64_t offset = 0;
        std::string detail;
        friend bool operator==(const InvalidData&, const InvalidData&) = default;
    };
    struct Unsupported {
        std::string detail;
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    struct TooManyEvents {
        std::uint64_t limit = 0;
        friend bool operator==(const TooManyEvents&, const TooManyEvents&) = default;
    };
    struct TooManyTracks {
        std::uint64_t limit = 0;
        friend bool operator==(const TooManyTracks&, const TooManyTracks&) = default;
    };
    struct WriteFailed {  // raised by the writer only
        std::string detail;
        friend bool operator==(const WriteFailed&, const WriteFailed&) = default;
    };

    std::variant<NotSmf, UnexpectedEnd, VlqTooLong, ChunkTooLong, InvalidData, Unsupported, TooManyEvents,
                 TooManyTracks, WriteFailed>
        value;

    // The display text, e.g. "chunk length 9 at byte 14 exceeds the remaining data".
    std::string message() const;

    template <class Case>
    bool is() const { return std::holds_alternative<Case>(value); }

    friend bool operator==(const SmfError&, const SmfError&) = default;
};

namespace smf {

inline constexpr std::size_t max_tracks = 4096;
inline constexpr std::uint64_t max_events = 5000000;  // over all tracks of a file
inline constexpr std::int64_t ticks_per_quarter = 960;
// A file in SMPTE time arrives at this many ticks a second (120 bpm on the 960 base).
inline constexpr std::int64_t smpte_ticks_per_second = 1920;

std::expected<SmfFile, SmfError> read(std::span<const std::uint8_t> bytes);

// Format 1 at 960 per quarter: the conductor track, then one chunk per track.
// Fails only with `WriteFailed`.
std::expected<std::vector<std::uint8_t>, SmfError> write(const SmfFile& file);

// 0xFF, the type, the body's length as a variable-length quantity, the body.
std::expected<std::vector<std::uint8_t>, SmfError> meta_event(std::uint8_t type, std::span<const std::uint8_t> body);

// The events of one track being written. Each event's bytes (a channel
// message or a whole meta event) sit back to back in `data`, so building a
// track of a million events makes no allocation per event.
struct EncodedTrack {
    struct Event {
        std::int64_t tick = 0;  // negative ticks are written at 0
        std::size_t offset = 0;  // into `data`
        std::uint32_t size = 0;
        std::uint8_t order = 0;  // orders events of one tick, lowest first
    };
    std::vector<Event> events;
    std::vector<std::uint8_t> data;

    void add(std::int64_t tick, std::uint8_t order, std::span<const std::uint8_t> bytes);
};

// Sorts the events stably by (tick, order), then appends the "MTrk" chunk to
// `out`: deltas, running status between channel messages, end of track. On
// failure `out` is left as it was.
std::expected<void, SmfError> write_track(EncodedTrack& track, std::vector<std::uint8_t>& out);

}  // namespace smf

}  // namespace wavelark::midi
