/*
 * Builds a plain text report of a session, with tabs between columns: a header of totals, the
 * source files, the clips of each track and the markers. The session overload does all the work in
 * one pass from top to bottom, appending to a single string; the engine overload hands it the
 * engine's current session. Names, paths and comments go through field, so that none can break a
 * row, and positions go through min_secs at the session's rate. Clips come from a track's active
 * playlist alone.
 */
#include "wavelark/engine/session_info.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/model/describe.hpp"
#include "wavelark/model/time_format.hpp"

namespace wavelark::engine {

namespace {

// Min:Secs to the nearest millisecond (the time display floors instead, so
// a report of a clip ending at 1.2708 s says 0:01.271).
std::string min_secs(std::int64_t position, std::uint32_t rate) {
    // Rounding to whole milliseconds before the split lets a carry reach the minutes: 59.9996 s
    // becomes 60000 ms and prints as 1:00.000. A rate of 0 prints zero time instead of dividing by
    // it.
    const std::int64_t ms =
        rate == 0 ? 0 : base::round_to_i64(static_cast<double>(base::sat_abs(position)) / rate * 1000.0);
    // The sign is written apart because ms comes from the absolute value. Minutes are not folded
    // into hours, so 90 minutes print as 90:00.000.
    return fmt::format("{}{}:{:02}.{:03}", position < 0 ? "-" : "", ms / 60000, (ms / 1000) % 60, ms % 1000);
}

// A field of one line and one column: tab, CR and LF inside it are spaces.
std::string field(std::string_view text) {
    std::string out(text);
    std::ranges::replace_if(out, [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return out;
}

}  // namespace

std::string session_info_text(const model::Session& s) {
    const auto time = [&s](std::int64_t position) { return min_secs(position, s.sample_rate); };
    std::size_t clips = 0;
    std::size_t audio_tracks = 0;
    for (const model::Track& t : s.tracks) {
        if (t.kind == model::TrackKind::Audio) ++audio_tracks;
        if (const model::Playlist* p = t.active()) clips += p->clips.size();
    }
    const auto bit_depth = static_cast<std::size_t>(s.bit_depth);
    std::string out;
    auto line = [&out]<class... A>(fmt::format_string<A...> f, A&&... a) {
        fmt::format_to(std::back_inserter(out), f, std::forward<A>(a)...);
        out.push_back('\n');
    };
    line("SESSION NAME:\t{}", field(s.name));
    line("SAMPLE RATE:\t{}", s.sample_rate);
    // A value beyond the table of names prints an empty field rather than reading past its end.
    line("BIT DEPTH:\t{}", bit_depth < model::fields::bit_depth_names.size() ? model::fields::bit_depth_names[bit_depth] : std::string_view());
    line("TIMECODE FORMAT:\t{}", model::label(s.frame_rate));
    line("# OF AUDIO TRACKS:\t{}", audio_tracks);
    line("# OF AUDIO CLIPS:\t{}", clips);
    line("# OF AUDIO FILES:\t{}", s.sources.size());
    out.push_back('\n');

    line("F I L E S  I N  S E S S I O N");
    line("Filename\tLocation");
    for (const model::Source& source : s.sources) line("{}\t{}", field(source.name), field(source.path));
    out.push_back('\n');

    line("T R A C K  L I S T I N G");
    for (const model::Track& t : s.tracks) {
        line("TRACK NAME:\t{}", field(t.name));
        line("COMMENTS:\t{}", field(t.comments));
        line("STATE:\t{}{}{}", t.inactive ? "Inactive " : "", t.mixer.mute ? "Muted " : "", t.mixer.solo ? "Solo" : "");
        line("CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\tSTATE");
        if (const model::Playlist* p = t.active()) {
            // Events are numbered from 1 anew on each track, in playlist order, and muted clips
            // take a number too.
            std::size_t event = 0;
            for (const model::Clip& c : p->clips)
                line("1\t{}\t{}\t{}\t{}\t{}\t{}", ++event, field(c.name), time(c.start), time(c.end()), time(c.length),
                     c.muted ? "Muted" : "Unmuted");
        }
        out.push_back('\n');
    }

    line("M A R K E R S  L I S T I N G");
    line("#\tLOCATION\tNAME");
    for (const model::MemoryLocation& m : s.markers) line("{}\t{}\t{}", m.number, time(m.start), field(m.name));
    return out;
}

std::string session_info_text(const Engine& engine) { return session_info_text(*engine.session()); }

}  // namespace wavelark::engine
