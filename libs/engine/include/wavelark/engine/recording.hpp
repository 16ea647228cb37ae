#pragma once
// Turning what the recorder wrote into session material once recording
// stops. Runs on the interface thread outside the dispatcher, so it makes its
// own undo step.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "wavelark/model/session.hpp"

namespace wavelark::engine {

class Engine;

// One file the recorder closed, with the track it was recorded for.
struct RecordedFile {
    std::uint64_t track = 0;
    std::filesystem::path path;
    // The timeline position of the file's first frame, where its input was
    // captured against the output; the commit's `start` when none. Frames
    // that would lie before `not_before` (never before 0) are left out of
    // the clip: a take begun from stop holds nothing from before the
    // transport started.
    std::optional<std::int64_t> first_frame_at;
    std::int64_t not_before = 0;
    // A punch: the take replaces what lies under it only within this range
    // (and within the take), so that once the caller trims the clip to the
    // range the material around it resumes exactly where the take ends.
    std::optional<model::Range> punch;
};

// `Engine::commit_recording`: each readable file becomes an in-memory source
// and a clip at `start` (or where its first frame was captured) on its
// track, replacing what lay under it on the active playlist. With `loop`, the file is cut into takes of `loop_length`
// (a tail shorter than an eighth of it is dropped, at most 1000 takes), each
// take after the first on a new playlist "{track}.{nn}" that becomes active.
// Problems with single files become notices; the files stay on disk. One
// undo step "Record" when any clip was made. Returns the new clips' ids in
// creation order.
std::vector<std::uint64_t> commit_recording(Engine& engine, std::int64_t start, std::span<const RecordedFile> files,
                                            bool loop, std::int64_t loop_length);

}  // namespace wavelark::engine
