#pragma once
// What the WAV and AIFF header readers share.

#include <cstddef>
#include <utility>

#include <wavelark/audio_io/audio_buffer.hpp>

namespace wavelark::audio_io::detail {

// Chunks a header reader walks before it stops looking, so that a file of
// endless empty chunks costs bounded time.
inline constexpr std::size_t max_chunks = 100000;

inline ParseOutcome failed(AudioError e) { return {ParseOutcome::Failed{std::move(e)}}; }

}  // namespace wavelark::audio_io::detail
