#pragma once
// Scores of the session's MIDI and instrument tracks.
//
// One model serves both writers: notes rounded to sixteenths, grouped into
// chords, laid out against the session's bars as note values with ties and
// padded with rests. `score_svg_write` engraves it as one SVG page and
// `musicxml_write` writes it as a MusicXML 4.0 partwise document; both are
// plain text builders that cannot fail. The score setup (title, composer,
// bars per system, track names) lives in the session's flags and values, so
// it travels with the session, its undo steps and its file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/engine/catalog.hpp"

namespace wavelark::model {
struct Session;
}

namespace wavelark::engine {

class Engine;

// Built on demand from the session; never stored as such.
struct ScoreSettings {
    std::string title;
    std::string composer;
    std::uint32_t bars_per_system = 4;  // 1..16
    bool show_track_names = true;
    friend bool operator==(const ScoreSettings&, const ScoreSettings&) = default;
};

// All times of the model are in sixteenth notes (240 ticks).
struct ScoreNote {
    std::int64_t start = 0;
    std::int64_t end = 1;  // at least start + 1
    std::uint8_t pitch = 60;
    friend bool operator==(const ScoreNote&, const ScoreNote&) = default;
};

// One bar of the session, shared by every part.
struct ScoreMeasure {
    std::int64_t start = 0;
    std::int64_t length = 16;
    std::uint32_t numerator = 4;
    std::uint32_t denominator = 4;
    friend bool operator==(const ScoreMeasure&, const ScoreMeasure&) = default;
};

// One note value: a chord (pitches ascending, no repeats) or a rest (none).
// The duration is one of 16, 12, 8, 6, 4, 3, 2, 1; rests never carry ties.
struct ScoreEvent {
    std::vector<std::uint8_t> pitches;
    std::uint32_t duration = 16;
    bool tie_start = false;
    bool tie_stop = false;
    friend bool operator==(const ScoreEvent&, const ScoreEvent&) = default;
};

// The events of one measure, covering it exactly, with its meter.
struct ScoreBar {
    std::vector<ScoreEvent> events;
    std::uint32_t numerator = 4;
    std::uint32_t denominator = 4;
    friend bool operator==(const ScoreBar&, const ScoreBar&) = default;
};

// One notated track.
struct ScorePart {
    std::string name;
    std::vector<ScoreBar> bars;
    bool bass = false;
    friend bool operator==(const ScorePart&, const ScorePart&) = default;
};

// ---- the model ----------------------------------------------------------------

// The bars of the session's tempo map from bar 1 until one ends at or after
// `length` sixteenths (taken as at least 1), at most 2000.
std::vector<ScoreMeasure> score_measures(const model::Session& session, std::int64_t length);

// The parts of the MIDI and instrument tracks in session order (every such
// track when `tracks` is empty): unmuted MIDI clips of the active playlist,
// notes rounded half up to sixteenths and cut at their clip's end.
std::vector<ScorePart> collect_score_notes(const model::Session& session, std::span<const std::uint64_t> tracks);

// One part from its notes laid out against the measures; bass clef when the
// mean pitch is below 57.
ScorePart score_part_from_notes(std::string name, std::span<const ScoreNote> notes,
                                std::span<const ScoreMeasure> measures);

// The bars of one part: chords by start, each cut at the next chord's
// start, split at the bar lines with ties and padded with rests.
std::vector<ScoreBar> build_part_measures(std::span<const ScoreMeasure> measures, std::span<const ScoreNote> notes);

// Appends the span [from, to) as note values, largest first.
void split_into_note_values(std::int64_t from, std::int64_t to, std::span<const std::uint8_t> pitches,
                            bool tied_from_before, bool tied_to_after, std::vector<ScoreEvent>& out);

// ---- the writers --------------------------------------------------------------

// The five XML escapes but the apostrophe; characters XML 1.0 cannot hold
// (controls but tab, line feed and carriage return, U+FFFE, U+FFFF) are
// dropped and invalid UTF-8 becomes U+FFFD, so no name makes a score unreadable.
std::string xml_escape(std::string_view text);

std::string score_svg_write(std::span<const ScorePart> parts, const ScoreSettings& settings);
std::string musicxml_write(std::span<const ScorePart> parts, const ScoreSettings& settings);

// ---- the settings and the commands (cmd/file_score.cpp) ----------------------

// The title ("score.title=…", else the session's name), the composer
// ("score.composer=…"), `score.bars_per_system` (4 when absent or not
// finite, clamped to 1..16) and the inverse of the flag `score.hide_names`.
ScoreSettings score_settings(const model::Session& session);
// Stores them; texts cleaned and cut to 200 characters.
void write_score_settings(const ScoreSettings& settings, model::Session& session);
// The text without U+0000..U+001F and U+007F..U+009F, cut after `limit`
// kept characters.
std::string clean_setting_text(std::string_view text, std::size_t limit);

// The shared body of the three score exports: MusicXML, or SVG with `svg`.
CommandResult score_export(Engine& engine, const Json& args, std::string_view command, bool svg);

}  // namespace wavelark::engine
