// Fuzzes the Standard MIDI File reader, and the writer with what it reads:
// whatever the writer makes of a read file reads back with the same tracks
// and notes.

#include <cstddef>
#include <cstdint>
#include <span>

#include <wavelark/midi/smf.hpp>

namespace smf = wavelark::midi::smf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto file = smf::read(std::span<const std::uint8_t>(data, size));
    if (!file) {
        if (file.error().message().empty()) __builtin_trap();
        return 0;
    }
    auto bytes = smf::write(*file);
    if (!bytes) return 0;  // ticks too far apart for a delta time
    auto back = smf::read(*bytes);
    if (!back) {
        // Notes that never ended come back as two events each.
        if (!back.error().is<wavelark::midi::SmfError::TooManyEvents>()) __builtin_trap();
        return 0;
    }
    const std::size_t tracks = file->tracks.empty() ? 1 : file->tracks.size();
    if (back->tracks.size() != tracks) __builtin_trap();
    for (std::size_t i = 0; i < file->tracks.size(); ++i) {
        if (back->tracks[i].notes.size() != file->tracks[i].notes.size()) __builtin_trap();
        if (back->tracks[i].ctrls.size() != file->tracks[i].ctrls.size()) __builtin_trap();
    }
    return 0;
}
