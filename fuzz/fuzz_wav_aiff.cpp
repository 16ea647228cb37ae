// Fuzzes the WAV (RIFF, RF64, BWF) and AIFF/AIFF-C readers through the
// decoding entry, by extension and by content; the corpus is headers with
// every chunk the readers know. The first byte picks the hint.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode_input.hpp"

namespace {

constexpr std::string_view hints[] = {"wav", "aiff", "aif", "aifc", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_decode_input(hints, data, size);
}
