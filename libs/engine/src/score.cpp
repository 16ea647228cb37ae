// The score model and its two writers. Sections:
//   1. collecting the notes and the measures
//   2. the layout: chords, note values, rests and ties
//   3. xml_escape
//   4. the SVG page
//   5. MusicXML

#include "wavelark/engine/score.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::engine {

namespace {

// Everything from the collected notes onward counts in sixteenths of 240 ticks, so a quarter is
// 960 ticks. The MusicXML writer's divisions value of 4 and the note value table rest on the same
// unit.
constexpr std::int64_t ticks_per_sixteenth = 240;
// Bounds the loop in score_measures. Notes that start after the last measure are not laid out,
// since build_part_measures walks measures, not notes.
constexpr std::size_t max_score_bars = 2000;

// Ticks to sixteenths, halves rounding up; never below 0.
std::int64_t sixteenths_half_up(std::int64_t tick) {
    // Adding half a unit before the division does the rounding: tick 119 gives 0, tick 120 gives 1
    // and tick 360 gives 2.
    return base::sat_add(std::max<std::int64_t>(tick, 0), ticks_per_sixteenth / 2) / ticks_per_sixteenth;
}

}  // namespace

// ---- 1. collecting the notes and the measures ------------------------------------

std::vector<ScoreMeasure> score_measures(const model::Session& session, std::int64_t length) {
    const model::TempoMap& map = session.tempo;
    // A length of at least 1 gives a session without notes its first bar, so its staves still show
    // a rest.
    length = std::max<std::int64_t>(length, 1);
    std::vector<ScoreMeasure> out;
    for (std::int64_t bar = 1; out.size() < max_score_bars; ++bar) {
        const std::int64_t first = map.bar_start_tick(bar);
        // Bar lines are floored to the grid while notes round to the nearest sixteenth. Because
        // the end of one bar and the start of the next come from the same tick and the same
        // division, the measures leave no gap and no overlap.
        const std::int64_t start = first / ticks_per_sixteenth;
        const std::int64_t next = map.bar_start_tick(bar + 1) / ticks_per_sixteenth;
        // A bar shorter than a sixteenth can floor to no length at all. The list ends there, so
        // that every measure kept has a positive length.
        if (next <= start) break;
        const model::MeterEvent meter = map.meter_at_tick(first);
        out.push_back(ScoreMeasure{start, next - start, meter.numerator, meter.denominator});
        // The measure that reaches the end of the music is the last. With bars of 16 from 0 and a
        // length of 17, the first ends at 16 and the loop goes on; the second ends at 32 and stops
        // it.
        if (next >= length) break;
    }
    return out;
}

// Works in two passes: the notes of the chosen tracks are gathered first, because the furthest
// note end decides how many measures there are. Then each staff is laid out over that one shared
// list, which keeps bar j of one part level with bar j of the others.
std::vector<ScorePart> collect_score_notes(const model::Session& session, std::span<const std::uint64_t> tracks) {
    struct Staff {
        std::string name;
        std::vector<ScoreNote> notes;
    };
    std::vector<Staff> staves;
    std::int64_t length = 1;
    const std::uint32_t rate = session.sample_rate;
    for (const model::Track& track : session.tracks) {
        if (track.kind != model::TrackKind::Midi && track.kind != model::TrackKind::Instrument) continue;
        // An empty list of ids selects all MIDI and instrument tracks. Parts come out in session
        // order, not in the order of the ids.
        if (!tracks.empty() && std::find(tracks.begin(), tracks.end(), track.id) == tracks.end()) continue;
        // The staff exists before any clip is looked at, so a track with no active playlist or no
        // notes still becomes a part, filled with rests.
        Staff staff{track.name, {}};
        if (const model::Playlist* playlist = track.active()) {
            for (const model::Clip& clip : playlist->clips) {
                const auto* midi = std::get_if<model::MidiContent>(&clip.content);
                if (!midi || clip.muted) continue;
                // Clips are placed in samples and notes in ticks from the clip's start, so both
                // clip edges are turned into ticks here before any note is compared with them.
                const std::int64_t c = session.tempo.ticks_at_sample(clip.start, rate);
                const std::int64_t b = session.tempo.ticks_at_sample(base::sat_add(clip.start, clip.length), rate);
                for (const model::Note& note : midi->sequence.notes) {
                    const std::int64_t tick = base::sat_add(c, note.start);
                    // Drops notes that begin outside the clip's window: before its start (a
                    // negative note.start) or at or after its end. A note that begins inside and
                    // rings past the end is kept and cut at b below.
                    if (tick < c || tick >= b || note.length <= 0) continue;
                    const std::int64_t start = sixteenths_half_up(tick);
                    const std::int64_t end_tick = std::min(base::sat_add(tick, note.length), b);
                    std::int64_t end = sixteenths_half_up(end_tick);
                    // A note too short for the grid still gets one sixteenth. From tick 0 to tick
                    // 100 both ends round to 0, so the end becomes 1; the layout relies on end
                    // being greater than start.
                    if (end <= start) end = base::sat_add(start, 1);
                    staff.notes.push_back(ScoreNote{start, end, note.pitch});
                    length = std::max(length, end);
                }
            }
        }
        staves.push_back(std::move(staff));
    }
    // Must follow the loop over all tracks, as length is only final once the last staff is
    // collected.
    const std::vector<ScoreMeasure> measures = score_measures(session, length);
    std::vector<ScorePart> parts;
    parts.reserve(staves.size());
    for (Staff& staff : staves) parts.push_back(score_part_from_notes(std::move(staff.name), staff.notes, measures));
    return parts;
}

ScorePart score_part_from_notes(std::string name, std::span<const ScoreNote> notes,
                                std::span<const ScoreMeasure> measures) {
    ScorePart part;
    part.name = std::move(name);
    // Guards the division below; a part without notes keeps the default clef of ScorePart.
    if (!notes.empty()) {
        double sum = 0.0;
        for (const ScoreNote& n : notes) sum += n.pitch;
        // The clef follows the plain mean of the pitches, each note counting once whatever its
        // length. Pitches 48 and 64 average 56 and take the bass clef; 50 and 64 average exactly
        // 57 and do not.
        part.bass = sum / static_cast<double>(notes.size()) < 57.0;
    }
    part.bars = build_part_measures(measures, notes);
    return part;
}

// ---- 2. the layout ---------------------------------------------------------------

void split_into_note_values(std::int64_t from, std::int64_t to, std::span<const std::uint8_t> pitches,
                            bool tied_from_before, bool tied_to_after, std::vector<ScoreEvent>& out) {
    // Lengths in sixteenths that one note or rest can show, dotted ones included. The order must
    // stay descending, since the search takes the first that fits, and the final 1 guarantees that
    // it finds one. A span of 7 becomes 6 and 1; a span of 20 becomes 16 and 4.
    static constexpr std::array<std::uint32_t, 8> values{16, 12, 8, 6, 4, 3, 2, 1};
    // Besides skipping empty spans, this makes the unsigned subtraction below give the true
    // length.
    if (to <= from) return;
    std::uint64_t remaining = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    const bool chord = !pitches.empty();
    // The bar may already hold events from earlier spans; ties must be set from this index on, or
    // they would link unrelated notes.
    const std::size_t first = out.size();
    while (remaining > 0) {
        const std::uint32_t value = *std::find_if(values.begin(), values.end(),
                                                  [&](std::uint32_t v) { return v <= remaining; });
        ScoreEvent event;
        event.pitches.assign(pitches.begin(), pitches.end());
        event.duration = value;
        out.push_back(std::move(event));
        remaining -= value;
    }
    // Rests carry no ties, however many pieces they are split into.
    if (!chord) return;
    for (std::size_t i = first; i < out.size(); ++i) {
        // Pieces of one chord are tied in a chain, and the two flags extend it over the bar lines.
        // For a span of 7 with only tied_to_after set, the 6 starts a tie, and the 1 both stops
        // that one and starts the next.
        out[i].tie_start = i + 1 < out.size() || tied_to_after;
        out[i].tie_stop = i > first || tied_from_before;
    }
}

// Turns loose notes into one voice of chords and rests. Notes with the same start merge into a
// chord, each chord is cut where the next begins, and the chords are then dealt out over the
// measures. The events of a bar add up to exactly the measure's length, because rests fill
// whatever the chords leave.
std::vector<ScoreBar> build_part_measures(std::span<const ScoreMeasure> measures, std::span<const ScoreNote> notes) {
    struct Chord {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::vector<std::uint8_t> pitches;
    };
    std::vector<ScoreNote> sorted(notes.begin(), notes.end());
    // The merge below compares a note with the last chord alone, so notes with equal starts must
    // stand side by side.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ScoreNote& a, const ScoreNote& b) { return a.start < b.start; });
    std::vector<Chord> chords;
    for (const ScoreNote& n : sorted) {
        if (chords.empty() || chords.back().start != n.start) chords.push_back(Chord{n.start, n.end, {}});
        Chord& chord = chords.back();
        // A chord has a single length, that of its longest note; a shorter note in it is written
        // as long as the others.
        chord.end = std::max(chord.end, n.end);
        chord.pitches.push_back(n.pitch);
    }
    for (std::size_t i = 0; i < chords.size(); ++i) {
        std::vector<std::uint8_t>& p = chords[i].pitches;
        std::sort(p.begin(), p.end());
        // Sorting comes first because unique removes only neighbours. The ascending order is also
        // relied on later: svg_chord reads the lowest and highest notes from front and back.
        p.erase(std::unique(p.begin(), p.end()), p.end());
        // One voice cannot hold a note under a new one. A chord from 0 to 8 followed by one at 4
        // is written from 0 to 4. Starts differ after the merge, so the cut leaves at least one
        // sixteenth.
        if (i + 1 < chords.size()) chords[i].end = std::min(chords[i].end, chords[i + 1].start);
    }

    // Chords neither overlap nor go back once cut, so one cursor walks them.
    std::vector<ScoreBar> bars;
    bars.reserve(measures.size());
    std::size_t next_chord = 0;
    for (const ScoreMeasure& m : measures) {
        ScoreBar bar;
        bar.numerator = m.numerator;
        bar.denominator = m.denominator;
        const std::int64_t s = m.start;
        const std::int64_t e = base::sat_add(m.start, m.length);
        while (next_chord < chords.size() && chords[next_chord].end <= s) ++next_chord;
        std::int64_t cursor = s;
        // Scans from next_chord without moving it, so a chord that rings over the bar line is met
        // again by the following measure.
        for (std::size_t i = next_chord; i < chords.size() && chords[i].start < e; ++i) {
            const Chord& chord = chords[i];
            const std::int64_t clipped = std::max(chord.start, s);
            const std::int64_t from = std::max(clipped, cursor);
            const std::int64_t to = std::min(chord.end, e);
            if (to <= from) continue;
            // Silence between the last thing written and this chord becomes rests. In this case
            // from equals clipped, so the rest ends right where the chord starts.
            if (clipped > cursor) split_into_note_values(cursor, from, {}, false, false, bar.events);
            // The comparisons with s and e tell whether the chord continues over either bar line.
            // With bars of 16, a chord from 12 to 20 gives a quarter that starts a tie in the
            // first bar and a quarter that stops it in the second.
            split_into_note_values(from, to, chord.pitches, chord.start < s, chord.end > e, bar.events);
            cursor = to;
        }
        // Fills the rest of the bar; a measure of 16 without chords becomes a single whole rest.
        if (cursor < e) split_into_note_values(cursor, e, {}, false, false, bar.events);
        bars.push_back(std::move(bar));
    }
    return bars;
}

// ---- 3. xml_escape ---------------------------------------------------------------

namespace {

bool xml_char(char32_t c) {
    // XML 1.0 allows no control characters below 0x20 except these three, not even as escapes, so
    // append_escaped drops the others rather than writing them.
    if (c < 0x20) return c == U'\t' || c == U'\n' || c == U'\r';
    return c != 0xFFFE && c != 0xFFFF;
}

void append_escaped(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Through plain char, bytes from 0x80 up could be negative and the range tests below would
        // go wrong.
        const unsigned char byte = static_cast<unsigned char>(text[pos]);
        // The common case: plain ASCII needing no escape is copied as it is.
        if (byte >= 0x20 && byte < 0x80 && byte != '&' && byte != '<' && byte != '>' && byte != '"') {
            out.push_back(static_cast<char>(byte));
            ++pos;
            continue;
        }
        // Moves pos past the character it decodes; nothing else on this path advances the loop.
        const char32_t c = base::utf8_next(text, pos);
        switch (c) {
            case U'&': out += "&amp;"; break;
            case U'<': out += "&lt;"; break;
            case U'>': out += "&gt;"; break;
            case U'"': out += "&quot;"; break;
            default:
                if (xml_char(c)) base::utf8_append(out, c);
        }
    }
}

}  // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

// ---- 4. the SVG page -------------------------------------------------------------

namespace {

constexpr std::string_view pitch_letters = "CCDDEFFGGAAB";
// Letter steps above C for the twelve pitch classes. A sharp shares the step of the note below it,
// so class 1 sits at 0 like C. This table, the letters and the sharp flags share one index and
// must agree: black keys are spelled as sharps throughout, never as flats.
constexpr std::array<int, 12> pitch_steps{0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr std::array<bool, 12> pitch_sharp{false, true, false, true, false, false,
                                           true,  false, true, false, true, false};

// 3, 6 and 12 are one and a half times 2, 4 and 8.
bool dotted(std::uint32_t duration) { return duration == 3 || duration == 6 || duration == 12; }

// Diatonic steps up from the staff's bottom line.
int staff_position(std::uint8_t pitch, bool bass) {
    // Even positions are lines and odd ones are spaces; the staff runs from 0 to 8. In treble,
    // pitch 64 gives 7 * 5 + 2 - 37 = 0, the bottom line. In bass, pitch 43 gives 7 * 3 + 4 - 25 =
    // 0.
    return 7 * (pitch / 12) + pitch_steps[pitch % 12] + (bass ? -25 : -37);
}

template <class... A>
void put(std::string& out, fmt::format_string<A...> format, A&&... args) {
    fmt::format_to(std::back_inserter(out), format, std::forward<A>(args)...);
}

// c is the y of the staff's top line and m that of its middle line, 14 below. Values of 1, 2 and 3
// share the default shape.
void svg_rest(std::string& out, const ScoreEvent& event, double x, double c, double m) {
    switch (event.duration) {
        case 4:
        case 6:
            put(out, "<path d=\"M{:.1f} {:.1f} l 4 5 l -4 4 l 4 5 q -6 -2 -2 5\" fill=\"none\" stroke=\"black\" "
                     "stroke-width=\"1.8\"/>\n",
                x - 2, m - 9);
            break;
        case 8:
        // The half rest sits on the middle line: it starts 3.5 above and is 3.5 high. The whole
        // rest below hangs from the second line, at c + 7.
        case 12: put(out, "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"9\" height=\"{:.1f}\"/>\n", x - 4.5, m - 3.5, 3.5); break;
        case 16: put(out, "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"9\" height=\"{:.1f}\"/>\n", x - 4.5, c + 7, 3.5); break;
        default:
            put(out, "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"2\"/>\n", x - 2, m - 3);
            put(out, "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"black\" stroke-width=\"1.2\"/>\n",
                x + 2.5, m - 4, x - 1, m + 7);
            // A second dot tells the sixteenth rest from the eighth.
            if (event.duration == 1) put(out, "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"2\"/>\n", x - 3.5, m + 2);
    }
    if (dotted(event.duration)) put(out, "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"1.3\"/>\n", x + 7, c + 10.5);
}

// Needs at least one pitch, in ascending order; score_svg_write sends events without pitches to
// svg_rest instead.
void svg_chord(std::string& out, const ScoreEvent& event, bool bass, double x, double c) {
    const double bottom = c + 28;
    // Staff lines are 7 apart, so a step is 3.5, and y shrinks as the pitch rises.
    const auto y_of = [&](int q) { return bottom - 3.5 * q; };
    const char* fill = event.duration < 8 ? "black" : "white";
    for (const std::uint8_t pitch : event.pitches) {
        const int q = staff_position(pitch, bass);
        const double y = y_of(q);
        const auto ledger = [&](int m) {
            put(out, "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"black\" stroke-width=\"0.8\"/>\n",
                x - 7, y_of(m), x + 7, y_of(m));
        };
        // The lines nearest outside the staff are 10 above and -2 below. A note at 12 gets lines
        // at 10 and 12, one at 11 only that at 10. Pitch 60 in treble is at -2 and gets one line
        // below.
        for (int m = 10; m <= q; m += 2) ledger(m);
        for (int m = -2; m >= q; m -= 2) ledger(m);
        put(out,
            "<ellipse cx=\"{0:.1f}\" cy=\"{1:.1f}\" rx=\"4.6\" ry=\"3.3\" transform=\"rotate(-20 {0:.1f} {1:.1f})\" "
            "fill=\"{2}\" stroke=\"black\" stroke-width=\"1.1\"/>\n",
            x, y, fill);
        if (pitch_sharp[pitch % 12]) put(out, "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"12\">♯</text>\n", x - 14, y + 4);
        if (dotted(event.duration)) put(out, "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"1.3\"/>\n", x + 8, y - 1.5);
    }
    const int lo = staff_position(event.pitches.front(), bass);
    const int hi = staff_position(event.pitches.back(), bass);
    if (event.duration != 16) {
        // The stem goes up when the outer notes average below the middle line at 4. A single note
        // on that line gives 4 + 4 = 8, so its stem goes down.
        const bool up = lo + hi < 8;
        const double stem_x = up ? x + 4.3 : x - 4.3;
        const double from = up ? y_of(lo) : y_of(hi);
        // The stem starts at the outer note farthest from its tip, crosses the whole chord and
        // runs 24.5, seven steps, past the other.
        const double to = up ? y_of(hi) - 24.5 : y_of(lo) + 24.5;
        put(out, "<line x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" y2=\"{2:.1f}\" stroke=\"black\" stroke-width=\"1\"/>\n",
            stem_x, from, to);
        // Two flags for a sixteenth, one for an eighth, dotted or not; longer values get none.
        const int flags = event.duration == 1 ? 2 : event.duration == 2 || event.duration == 3 ? 1 : 0;
        const double f = up ? 9.0 : -9.0;
        for (int i = 0; i < flags; ++i)
            put(out, "<path d=\"M{:.1f} {:.1f} q 7 {:.1f} 5 {:.1f}\" fill=\"none\" stroke=\"black\" stroke-width=\"1.4\"/>\n",
                stem_x, up ? to + 5.0 * i : to - 5.0 * i, f / 2, f);
    }
    // A tie is drawn once per chord, as a short arc of fixed width under its lowest note, and from
    // its starting side alone; tie_stop draws nothing here.
    if (event.tie_start)
        put(out, "<path d=\"M{:.1f} {:.1f} q 8 5 16 0\" fill=\"none\" stroke=\"black\" stroke-width=\"0.9\"/>\n", x + 3,
            y_of(lo) + 6);
}

}  // namespace

std::string score_svg_write(std::span<const ScorePart> parts, const ScoreSettings& settings) {
    const double left = settings.show_track_names ? 152.0 : 82.0;
    // A setting of 0 bars per system would otherwise divide by zero below.
    const std::size_t per_system = std::max<std::uint32_t>(settings.bars_per_system, 1);
    const double bar_width = (746.0 - left) / static_cast<double>(per_system);
    std::size_t most_bars = 0;
    for (const ScorePart& part : parts) most_bars = std::max(most_bars, part.bars.size());
    // Rounds up: 9 bars at 4 per system need (9 + 3) / 4 = 3 systems. With no bars there is still
    // one.
    const std::size_t systems = std::max<std::size_t>((most_bars + per_system - 1) / per_system, 1);
    // At least 1, also because staves - 1 is taken further down and would wrap around from 0.
    const std::size_t staves = std::max<std::size_t>(parts.size(), 1);
    const double system_height = 70.0 * static_cast<double>(staves) + 40.0;
    // 110 above the first system and 48 below the last. One system of one staff gives 110 + 110 +
    // 48 = 268.
    const double height = static_cast<double>(systems) * system_height + 110.0 + 48.0;

    std::string out;
    put(out,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"794\" height=\"{0:.0f}\" viewBox=\"0 0 794 {0:.0f}\" "
        "font-family=\"serif\">\n",
        height);
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += "<text x=\"397\" y=\"56\" font-size=\"24\" text-anchor=\"middle\">";
    append_escaped(out, settings.title);
    out += "</text>\n";
    if (!settings.composer.empty()) {
        out += "<text x=\"746\" y=\"84\" font-size=\"13\" text-anchor=\"end\">";
        append_escaped(out, settings.composer);
        out += "</text>\n";
    }
    for (std::size_t s = 0; s < systems; ++s) {
        const double top = 110.0 + static_cast<double>(s) * system_height;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            const ScorePart& part = parts[p];
            const double c = top + 70.0 * static_cast<double>(p);
            const double middle = c + 14;
            // Names appear beside the first system alone, but the wider left margin holds for all
            // systems, which keeps the bars in line.
            if (s == 0 && settings.show_track_names) {
                put(out, "<text x=\"48\" y=\"{:.1f}\" font-size=\"11\">", c + 18);
                append_escaped(out, part.name);
                out += "</text>\n";
            }
            for (int i = 0; i < 5; ++i)
                put(out, "<line x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{2:.1f}\" y2=\"{1:.1f}\" stroke=\"black\" stroke-width=\"0.8\"/>\n",
                    left - 30, c + 7 * i, 746.0);
            if (part.bass)
                put(out, "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"26\">\U0001D122</text>\n", left - 29, c + 28 - 7);
            else
                put(out, "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"36\">\U0001D11E</text>\n", left - 29, c + 28 + 4.2);
            // Covers the full width even past the last bar, so an unfinished system is closed with
            // empty, ruled bars.
            for (std::size_t k = 0; k < per_system; ++k) {
                const double x_left = left + static_cast<double>(k) * bar_width;
                put(out, "<line x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" y2=\"{2:.1f}\" stroke=\"black\" stroke-width=\"1\"/>\n",
                    x_left + bar_width, c, c + 28);
                const std::size_t j = s * per_system + k;
                if (j >= part.bars.size()) continue;
                if (p == 0) put(out, "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"9\">{}</text>\n", x_left + 2, c - 8, j + 1);
                const ScoreBar& bar = part.bars[j];
                std::uint64_t total = 0;
                for (const ScoreEvent& e : bar.events) total += e.duration;
                // Avoids dividing by zero for a bar without events.
                const double d = static_cast<double>(std::max<std::uint64_t>(total, 1));
                std::uint64_t before = 0;
                for (const ScoreEvent& e : bar.events) {
                    // Events are spaced in proportion to time, with 10 free at the left of the bar
                    // and 6 at the right. In a bar 166 wide, two halves fall at 10 and at 10 + 8 *
                    // 150 / 16 = 85.
                    const double x = x_left + 10 + static_cast<double>(before) * (bar_width - 16) / d;
                    if (e.pitches.empty()) svg_rest(out, e, x, c, middle);
                    else svg_chord(out, e, part.bass, x, c);
                    before += e.duration;
                }
            }
        }
        const double last = 70.0 * static_cast<double>(staves - 1) + 28;
        put(out, "<line x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" y2=\"{2:.1f}\" stroke=\"black\" stroke-width=\"1.5\"/>\n",
            left - 30, top, top + last);
    }
    out += "</svg>\n";
    return out;
}

// ---- 5. MusicXML -----------------------------------------------------------------

namespace {

// The base name without the dot: 12 and 8 are both a half, and the caller writes the dot
// separately from dotted().
std::string_view note_type(std::uint32_t duration) {
    switch (duration) {
        case 16: return "whole";
        case 12:
        case 8: return "half";
        case 6:
        case 4: return "quarter";
        case 3:
        case 2: return "eighth";
        default: return "16th";
    }
}

}  // namespace

std::string musicxml_write(std::span<const ScorePart> parts, const ScoreSettings& settings) {
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
           "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
           "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
           "<score-partwise version=\"4.0\">\n"
           "  <work><work-title>";
    append_escaped(out, settings.title);
    out += "</work-title></work>\n  <identification>\n";
    if (!settings.composer.empty()) {
        out += "    <creator type=\"composer\">";
        append_escaped(out, settings.composer);
        out += "</creator>\n";
    }
    out += "    <encoding><software>Tovrin Audio</software></encoding>\n  </identification>\n  <part-list>\n";
    for (std::size_t n = 0; n < parts.size(); ++n) {
        // The ids count from 1 here and again in the part loop below; both must give the same id
        // to the same part, as they are what links the two.
        put(out, "    <score-part id=\"P{}\"><part-name>", n + 1);
        append_escaped(out, parts[n].name);
        out += "</part-name></score-part>\n";
    }
    out += "  </part-list>\n";
    for (std::size_t n = 0; n < parts.size(); ++n) {
        const ScorePart& part = parts[n];
        put(out, "  <part id=\"P{}\">\n", n + 1);
        for (std::size_t m = 0; m < part.bars.size(); ++m) {
            const ScoreBar& bar = part.bars[m];
            put(out, "    <measure number=\"{}\">\n", m + 1);
            const bool first = m == 0;
            // The time signature is repeated only where it changes. Testing first before the rest
            // keeps m - 1 from being read for bar 0.
            if (first || bar.numerator != part.bars[m - 1].numerator || bar.denominator != part.bars[m - 1].denominator) {
                out += "      <attributes>";
                // Four divisions to a quarter make one division a sixteenth, so event durations
                // are written unscaled.
                if (first) out += "<divisions>4</divisions><key><fifths>0</fifths></key>";
                put(out, "<time><beats>{}</beats><beat-type>{}</beat-type></time>", bar.numerator, bar.denominator);
                if (first)
                    out += part.bass ? "<clef><sign>F</sign><line>4</line></clef>" : "<clef><sign>G</sign><line>2</line></clef>";
                out += "</attributes>\n";
            }
            for (const ScoreEvent& e : bar.events) {
                const std::string_view type = note_type(e.duration);
                const bool dot = dotted(e.duration);
                if (e.pitches.empty()) {
                    put(out, "      <note><rest/><duration>{}</duration><voice>1</voice><type>{}</type>{}</note>\n",
                        e.duration, type, dot ? "<dot/>" : "");
                    continue;
                }
                for (std::size_t i = 0; i < e.pitches.size(); ++i) {
                    const std::uint8_t pitch = e.pitches[i];
                    const bool sharp = pitch_sharp[pitch % 12];
                    out += "      <note>";
                    // Marks the second and later notes as sounding with the one before; without it
                    // they would follow in time and overfill the measure.
                    if (i > 0) out += "<chord/>";
                    put(out, "<pitch><step>{}</step>", pitch_letters[pitch % 12]);
                    if (sharp) out += "<alter>1</alter>";
                    // Pitch 60 gives 60 / 12 - 1 = 4, the octave of middle C. The order of the
                    // elements from here to the notations is fixed by the MusicXML schema.
                    put(out, "<octave>{}</octave></pitch><duration>{}</duration>", pitch / 12 - 1, e.duration);
                    if (e.tie_stop) out += "<tie type=\"stop\"/>";
                    if (e.tie_start) out += "<tie type=\"start\"/>";
                    put(out, "<voice>1</voice><type>{}</type>", type);
                    if (dot) out += "<dot/>";
                    if (sharp) out += "<accidental>sharp</accidental>";
                    // MusicXML states a tie twice: tie for the sound, tied for the drawn curve. A
                    // note in the middle of a chain has both a stop and a start.
                    if (e.tie_stop || e.tie_start) {
                        out += "<notations>";
                        if (e.tie_stop) out += "<tied type=\"stop\"/>";
                        if (e.tie_start) out += "<tied type=\"start\"/>";
                        out += "</notations>";
                    }
                    out += "</note>\n";
                }
            }
            out += "    </measure>\n";
        }
        out += "  </part>\n";
    }
    out += "</score-partwise>\n";
    return out;
}

}  // namespace wavelark::engine
