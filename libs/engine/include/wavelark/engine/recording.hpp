#pragma once
// Turning what the recorder wrote into session material once recording
// stops. Runs on the interface thread outside the dispatcher, so it makes its
// own undo step.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace wavelark::engine {

class Engine;

// One file the recorder closed, with the track it was recorded for.
struct RecordedFile {
    std::uint64_t track = 0;
    std::filesystem::path path;
};

// `Engine::commit_recording`: each readable file becomes an in-memory source
// and a clip at `start` on its track, replacing what lay under it on the
// active playlist. With `loop`, the file is cut into takes of `loop_length`
// (a tail shorter than an eighth of it is dropped, at most 1000 takes), each
// take after the first on a new playlist "{track}.{nn}" that becomes active.
// Problems with single files become notices; the files stay on disk. One
// undo step "Record" when any clip was made. Returns the new clips' ids in
// creation order.
std::vector<std::uint64_t> commit_recording(Engine& engine, std::int64_t start, std::span<const RecordedFile> files,
                                            bool loop, std::int64_t loop_length);

}  // namespace wavelark::engine
