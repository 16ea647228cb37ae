#pragma once
// The vector forms of the 16- and 24-bit sample loops for mono and stereo
// (pcm_kernels.cpp), compiled once per instruction set and picked at run
// time. Each gives the bits the scalar loops give (pcm.cpp, pcm_write.cpp):
// a read scales the code by a power of two, which is exact; a write clamps,
// scales by a power of two and rounds half away from zero, all exact steps
// on the same single-precision values.
//
// Each kernel converts the whole vectors it can and returns the frames it
// did; the caller converts the rest with the scalar loop.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wavelark::audio_io::pcm_kernels {

// `n` frames of `channels` (1 or 2) samples of `width` (2 or 3) bytes at
// `p` into `a` (and `b` for the second channel). With `stream`, for output
// too large to stay in the caches, the stores bypass them where `a` and `b`
// are aligned to store_alignment(): a store then writes a line without
// reading it first.
std::size_t read_ints(const std::uint8_t* p, std::size_t n, unsigned width, bool big_endian, unsigned channels,
                      float* a, float* b, bool stream = false);

// The alignment in bytes the vector stores want on this machine.
std::size_t store_alignment();

// The first element of `room` at a cache line's start, so that no vector
// store into scratch splits a line; `room` holds 64 bytes more than used.
template <class T>
T* line_aligned(std::vector<T>& room) {
    const auto skip = (64 - reinterpret_cast<std::uintptr_t>(room.data()) % 64) % 64;
    return room.data() + skip / sizeof(T);
}

// `n` frames of `a` (and `b`) quantized without dither to `width` (2 or 3)
// bytes a sample and interleaved into `out`. A 24-bit store may write up to
// 16 bytes past the frames it returns; `out` must have that room.
std::size_t write_ints(const float* a, const float* b, std::size_t n, unsigned width, bool big_endian,
                       unsigned channels, std::uint8_t* out);

}  // namespace wavelark::audio_io::pcm_kernels
