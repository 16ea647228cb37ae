/*
 * Turns decoded audio into session content and derives the names that content carries. Audio is
 * first brought to the session's rate, then listed as a source, and its samples and peaks are
 * stored in the session's audio map under the same id. A track built for it holds one clip that
 * refers to that id, so the source has to be added before the clip is made. New sources are marked
 * unsaved, with a path that no source in the session uses yet unless the caller supplies one.
 */
#include "wavelark/engine/session_setup.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "wavelark/base/fork_join.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/dsp/offline.hpp"
#include "wavelark/model/track.hpp"

namespace wavelark::engine {

namespace {

bool path_taken(const model::Session& session, std::string_view path) {
    return std::any_of(session.sources.begin(), session.sources.end(),
                       [&](const model::Source& s) { return s.path == path; });
}

// The channels' overviews, built side by side for long multichannel audio
// (an import or a render waits for them).
std::vector<model::PeakSummary> channel_peaks(const std::vector<std::vector<float>>& channels) {
    // 2^18 is 262144 frames, about 5.9 seconds at 44100 Hz. Mono audio takes the serial way
    // whatever its length, since there is nothing to share out.
    constexpr std::size_t parallel_from = std::size_t{1} << 18;
    if (channels.size() < 2 || channels.front().size() < parallel_from) return model::build_channel_peaks(channels);
    std::vector<model::PeakSummary> peaks(channels.size());
    // Each job writes only its own element of a vector sized beforehand, so the jobs need no lock.
    const auto job = base::fork_join::marked([&](std::size_t c) { peaks[c] = model::build_peaks(channels[c]); });
    base::fork_join::before_jobs();
    tbb::parallel_for(std::size_t{0}, channels.size(), job);
    base::fork_join::after_jobs();
    return peaks;
}

}  // namespace

// "takes/kick.v2.wav" gives "kick.v2", and ".wav" stays whole because its only dot comes first.
// "takes/" and ".." have no stem. The result is a view into `name` and must not outlive it.
std::optional<std::string_view> file_stem(std::string_view name) {
    const auto slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (last.empty() || last == "..") return std::nullopt;
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return last;
    return last.substr(0, dot);
}

// Characters outside the kept set become "_", so "a/b:c" gives "a_b_c" and no separator survives.
// Leading dots go too: "..mix" gives "mix".
std::string safe_file_name(std::string_view name) {
    std::string mapped;
    mapped.reserve(name.size());
    // Stays true across a run of marks, so a letter keeps several accents; a mark after a space or
    // at the start becomes "_".
    bool in_letter = false;
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = base::utf8_next(name, pos);
        // A combining mark after a kept letter or digit is part of it.
        const bool part = base::is_unicode_alphanumeric(c) || (in_letter && base::is_unicode_mark(c));
        in_letter = part;
        const bool keep = part || c == U' ' || c == U'-' || c == U'.' || c == U'_';
        base::utf8_append(mapped, keep ? c : U'_');
    }
    std::string_view text = base::trim_unicode(mapped);
    while (!text.empty() && text.front() == '.') text.remove_prefix(1);
    if (text.empty()) return "untitled";
    return std::string(base::utf8_whole_prefix(text, file_name_bytes, 100));
}

std::string bounded_file_name(std::string_view name) {
    return std::string(base::utf8_whole_prefix(name, file_name_bytes));
}

// A given path is used as it stands, without the search for a free one. The resampling comes
// before the first change to the session, so its exception leaves the session as it was.
std::uint64_t add_audio_source(model::Session& session, std::string_view name, audio_io::AudioBuffer audio,
                               std::optional<std::string> path, model::FileFormat format) {
    // A rate of 0 counts as already being the session's rate.
    if (audio.sample_rate != 0 && audio.sample_rate != session.sample_rate) {
        auto converted = dsp::resample_channels(audio.channels, audio.sample_rate, session.sample_rate);
        // Only a length beyond what memory can hold fails here; that ends the
        // command like running out of memory.
        if (!converted) throw std::length_error(converted.error().message());
        audio.channels = std::move(*converted);
        audio.sample_rate = session.sample_rate;
    }
    const std::uint64_t id = session.alloc_id();
    const std::string source_name(file_stem(name).value_or(name));

    std::string source_path;
    if (path) {
        source_path = std::move(*path);
    } else {
        const std::string base_name = safe_file_name(source_name);
        source_path = fmt::format("Audio Files/{}.wav", base_name);
        // With "Audio Files/kick.wav" taken, the next tries are "kick-2.wav" and "kick-3.wav".
        for (int k = 2; path_taken(session, source_path) && k <= 10000; ++k)
            source_path = fmt::format("Audio Files/{}-{}.wav", base_name, k);
    }

    model::Source source;
    source.id = id;
    source.name = source_name;
    source.path = std::move(source_path);
    // Clamped before narrowing: 65536 channels would otherwise wrap to 0.
    source.channels = static_cast<std::uint16_t>(std::min<std::size_t>(audio.channels.size(), 65535));
    source.frames = audio.frames();
    source.sample_rate = session.sample_rate;
    source.format = format;
    source.time_reference = 0;
    source.unsaved = true;
    session.sources.push_back(std::move(source));

    auto decoded = std::make_shared<model::SourceAudio>();
    // The peaks are read from the channels, so they come before the move that empties `audio`.
    decoded->peaks = channel_peaks(audio.channels);
    decoded->channels = std::move(audio.channels);
    session.audio_map[id] = std::move(decoded);
    return id;
}

std::uint64_t add_track_for_audio(const DemoParts& parts, model::Session& session, std::string_view name,
                                  audio_io::AudioBuffer audio, std::uint32_t bar_index, std::size_t color_index) {
    // Taken before `audio` is moved away in the next call.
    const model::ChannelFormat format = model::ChannelFormat::from_channel_count(audio.channels.size());
    const std::uint64_t source = add_audio_source(session, name, std::move(audio), std::nullopt, model::FileFormat::Wav);
    const std::uint64_t track_id = session.add_track(model::TrackKind::Audio, format, std::string(name));
    model::Track* track = session.track_mut(track_id);

    // `bar_index` counts from 0 and bars from 1, so index 4 starts at bar 5, beat 1.
    const std::int64_t start =
        parts.tempo.bbt_to_samples(model::BarBeatTick{static_cast<std::int64_t>(bar_index) + 1, 1, 0}, session.sample_rate);
    const std::uint64_t clip_id = session.alloc_id();
    // With a second of 48000, a song of 480000 and a start of 96000, the tail is 72000 and the
    // clip 312000 long. A start too close to the end still leaves a clip of length 1.
    const std::int64_t tail = base::trunc_to_i64(1.5 * parts.second);
    const std::int64_t length = std::max<std::int64_t>(base::sat_sub(base::sat_sub(parts.song_length, start), tail), 1);

    model::Clip clip = model::Clip::make(clip_id, std::string(name), start, length, model::AudioContent{source, start});
    clip.gain_db = 0.0f;
    clip.fade_in = model::Fade{0, model::FadeShape::EqualPower};
    clip.fade_out = model::Fade{base::trunc_to_i64(0.5 * parts.second), model::FadeShape::SCurve};
    clip.stretch = 1.0;

    if (track) {
        track->color = model::TRACK_PALETTE[color_index % model::TRACK_PALETTE.size()];
        // The track is new, so nothing lies under the clip: placing it is
        // adding it to the active playlist in order.
        if (model::Playlist* playlist = track->active()) {
            playlist->clips.push_back(std::move(clip));
            playlist->sort_clips();
        }
    }
    return track_id;
}

}  // namespace wavelark::engine
