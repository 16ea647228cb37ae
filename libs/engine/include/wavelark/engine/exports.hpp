#pragma once
// The session's MIDI as a Standard MIDI File, and audio clips as WAV files.
// Both read the current snapshot and change nothing in it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "wavelark/engine/error.hpp"

namespace wavelark::engine {

class Engine;

// `export_midi_file`: tempo, meters, markers and one track per MIDI or
// instrument track (only the listed ones when `ids` is given), every note
// at its session tick. A list naming no MIDI track is refused.
std::expected<std::vector<std::uint8_t>, CommandError> export_midi_file(
    Engine& engine, std::optional<std::span<const std::uint64_t>> ids);

// `export_clips`: each listed clip rendered over its span (gain, fades and
// clip effects, not the track's mixer) into "{clip}.wav", or "{clip}-{k}.wav"
// when taken, in `folder`; never overwrites. Ids without a clip are skipped.
// Returns the number of files written.
std::expected<std::uint64_t, CommandError> export_clips(Engine& engine, std::span<const std::uint64_t> ids,
                                                        std::string_view folder);

}  // namespace wavelark::engine
