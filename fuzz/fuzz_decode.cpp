// Fuzzes the audio decoding entry with every extension hint the callers pass.
// The first byte picks the hint; the rest is the file.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode_input.hpp"

namespace {

constexpr std::string_view hints[] = {"", "wav", "aiff", "flac", "mp3", "ogg", "m4a", "caf", "webm", "aac"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_decode_input(hints, data, size);
}
