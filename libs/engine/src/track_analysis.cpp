/*
 * Finds where a track carries sound, either to cut the silence out of its clips or to list its
 * transients. Both entry points clamp the asked range to the track's content, render that audio
 * and look at the samples. The silence pass works in unsigned offsets from the window start and
 * turns them into timeline positions only near the end, when it splits and removes clips.
 * Everything up to the first split only reads the session, so an error return leaves it unchanged.
 */
#include "wavelark/engine/track_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/dsp/offline_tools.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/mix/offline.hpp"
#include "wavelark/model/clip_ops.hpp"

namespace wavelark::engine {

namespace {

// Samples a scan renders at a time, over all channels.
constexpr std::uint64_t scan_chunk_samples = 16777216;

// Half-open span of sample offsets counted from the start of the clamped window, not timeline
// positions.
struct Region {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

float loud_amplitude(float threshold_db) {
    if (std::isnan(threshold_db)) threshold_db = -48.0f;
    return base::db_to_gain_capped(threshold_db, base::overflow_cap_db);
}

std::uint64_t distance(std::int64_t from, std::int64_t to) {
    return to > from ? static_cast<std::uint64_t>(base::sat_sub(to, from)) : 0;
}

// The offset is capped at the signed maximum before the cast, which would otherwise turn a huge
// one negative.
std::int64_t absolute(std::int64_t s, std::uint64_t offset) {
    const std::uint64_t room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return base::sat_add(s, static_cast<std::int64_t>(std::min(offset, room)));
}

}  // namespace

// An unknown track gives the empty range {a, a}. Otherwise both ends land between 0 and one second
// past the last clip end, and the end never precedes the start. At 48000 Hz with content ending at
// 96000 the limit is 144000, so -10..500000 becomes 0..144000.
std::pair<std::int64_t, std::int64_t> clamp_range_to_track_content(const model::Session& session,
                                                                   std::uint64_t track_id, std::int64_t a,
                                                                   std::int64_t b) {
    const model::Track* track = session.track_by_id(track_id);
    if (!track) return {a, a};
    std::int64_t content_end = 0;
    if (const model::Playlist* playlist = track->active())
        for (const model::Clip& clip : playlist->clips) content_end = std::max(content_end, clip.end());
    const std::int64_t last = base::sat_add(content_end, static_cast<std::int64_t>(session.sample_rate));
    const std::int64_t start = std::min(std::max<std::int64_t>(a, 0), last);
    return {start, std::max(std::min(b, last), start)};
}

std::expected<std::uint64_t, CommandError> strip_silence(model::Session& session, std::uint64_t track_id,
                                                         std::int64_t a, std::int64_t b, float threshold_db,
                                                         std::int64_t min_length, std::int64_t pad_before,
                                                         std::int64_t pad_after) {
    const model::Session& view = session;
    const model::Track* track = view.track_by_id(track_id);
    if (!track) return 0;
    const auto [s, e] = clamp_range_to_track_content(view, track_id, a, b);

    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    if (const model::Playlist* playlist = track->active()) spans = audio_spans_in_window(playlist->clips.value(), s, e);
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    // Overlapping or touching spans become one, so {0, 100} and {100, 250} give {0, 250}. The scan
    // needs them ascending and disjoint: a sample is then rendered once and its offset never runs
    // backwards.
    for (const auto& span : spans) {
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    std::uint64_t total = 0;
    for (const auto& [k, j] : merged) total = base::sat_add(total, distance(k, j));
    // Only clip audio counts toward the limit, not the empty stretches between. At 48000 Hz a day
    // is 4147200000 samples.
    const std::int64_t day = base::round_to_i64(static_cast<double>(view.sample_rate) * 86400.0);
    if (total > static_cast<std::uint64_t>(std::max<std::int64_t>(day, 0)))
        return bad_params_error("edit.strip_silence",
                                fmt::format("`{}` has more than a day of clips to scan", track->name));

    const float amplitude = loud_amplitude(threshold_db);
    const std::uint64_t gap = static_cast<std::uint64_t>(std::max<std::int64_t>(min_length, 1));
    const std::uint64_t channels = std::max<std::uint64_t>(track->format.channel_count(), 1);
    const std::int64_t chunk = static_cast<std::int64_t>(std::max<std::uint64_t>(scan_chunk_samples / channels, 1));

    std::vector<Region> regions;
    std::optional<std::uint64_t> open;
    std::uint64_t last_loud = 0;
    std::uint64_t p = 0;
    std::int64_t previous_end = s;
    for (const auto& [k, j] : merged) {
        // Empty timeline is stepped over without rendering but still advances p, so it counts as
        // silence between two loud samples.
        p = base::sat_add(p, distance(previous_end, k));
        for (std::int64_t from = k; from < j;) {
            const std::int64_t to = std::min(j, base::sat_add(from, chunk));
            const mix::Channels rendered = mix::render_track_range(view, track_id, from, to);
            std::size_t frames = 0;
            for (const auto& channel : rendered) frames = std::max(frames, channel.size());
            for (std::size_t i = 0; i < frames; ++i) {
                bool loud = false;
                for (const auto& channel : rendered) {
                    if (i >= channel.size()) continue;
                    const float v = channel[i];
                    if (std::isfinite(v) && std::fabs(v) > amplitude) {
                        loud = true;
                        break;
                    }
                }
                if (!loud) continue;
                const std::uint64_t n = base::sat_add(p, static_cast<std::uint64_t>(i));
                // n - last_loud - 1 silent samples lie between the two, and the region closes once
                // that reaches the minimum length. With gap 100 and last_loud 500, n = 600
                // continues the region, while n = 601 ends it at 501.
                if (open && n - last_loud > gap) {
                    regions.push_back({*open, last_loud + 1});
                    open = n;
                } else if (!open) {
                    open = n;
                }
                last_loud = n;
            }
            // Advance by the requested length, not by the frames returned, so a short render
            // cannot shift later offsets.
            p = base::sat_add(p, distance(from, to));
            from = to;
        }
        previous_end = j;
    }
    // p now takes in the tail of the window and caps the trailing pads below.
    p = base::sat_add(p, distance(previous_end, e));
    if (open) regions.push_back({*open, last_loud + 1});

    const std::uint64_t before = static_cast<std::uint64_t>(std::max<std::int64_t>(pad_before, 0));
    const std::uint64_t after = static_cast<std::uint64_t>(std::max<std::int64_t>(pad_after, 0));
    std::vector<model::Range> sound;
    std::vector<Region> padded;
    for (const Region& r : regions) {
        // Padding can make neighbours meet: with 200 on both sides, {1000, 2000} and {2300, 3000}
        // grow to {800, 2200} and {2100, 3200} and merge into {800, 3200}.
        const Region q{base::sat_sub(r.start, before), std::min(base::sat_add(r.end, after), p)};
        if (!padded.empty() && q.start <= padded.back().end)
            padded.back().end = std::max(padded.back().end, q.end);
        else
            padded.push_back(q);
    }
    for (const Region& r : padded) sound.push_back({absolute(s, r.start), absolute(s, r.end)});

    // Cutting at the window ends and at both ends of every sound range leaves no clip across a
    // boundary, so the removal below can work on whole clips.
    model::split_clips_at(session, track_id, s);
    for (const model::Range& r : sound) {
        model::split_clips_at(session, track_id, r.start);
        model::split_clips_at(session, track_id, r.end);
    }
    model::split_clips_at(session, track_id, e);

    std::vector<model::Range> gaps;
    std::int64_t cursor = s;
    // Collects what the sound ranges leave uncovered. For the window 0..1000 and sound 200..500
    // that is 0..200 and 500..1000; without any sound it is the whole window.
    for (const model::Range& r : sound) {
        if (cursor < r.start) gaps.push_back({cursor, r.start});
        cursor = std::max(cursor, r.end);
    }
    if (cursor < e) gaps.push_back({cursor, e});
    if (!gaps.empty()) {
        model::Track* changed = session.track_mut(track_id);
        if (model::Playlist* playlist = changed ? changed->active() : nullptr)
            remove_clips_inside_ranges(playlist->clips.mut(), gaps);
    }
    return padded.size();
}

std::vector<std::int64_t> track_transients(const model::Session& session, std::uint64_t track_id, std::int64_t a,
                                           std::int64_t b, float sensitivity) {
    // An empty or reversed range stands for the session's whole content, which the clamp then
    // narrows to this track.
    if (a >= b) {
        const std::int64_t end = session.content_end();
        a = std::min<std::int64_t>(end, 0);
        b = std::max<std::int64_t>(end, 0);
    }
    const auto [start, end] = clamp_range_to_track_content(session, track_id, a, b);
    const mix::Channels rendered = mix::render_track_range(session, track_id, start, end);
    std::vector<std::int64_t> positions;
    if (rendered.empty()) return positions;
    for (std::uint64_t at : dsp::detect_transients(rendered, static_cast<float>(session.sample_rate), sensitivity))
        positions.push_back(absolute(start, at));
    return positions;
}

}  // namespace wavelark::engine
