#pragma once
// Intra prediction of 8-bit 4:2:0 macroblocks, in place in the sample
// planes. Every access is checked; an operation that would leave its plane
// writes nothing further and returns false (a fault of the caller).

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace wavelark::video::h264 {

// One byte per neighbour, each 0 or 1: left (bit 0), upper (bit 8),
// upper-left (bit 16), upper-right (bit 24).
using IntraAvailability = std::uint32_t;
inline constexpr IntraAvailability intra_left = 1u << 0;
inline constexpr IntraAvailability intra_upper = 1u << 8;
inline constexpr IntraAvailability intra_upper_left = 1u << 16;
inline constexpr IntraAvailability intra_upper_right = 1u << 24;

struct IntraRefSamples {
    std::array<std::int32_t, 16> top;
    std::array<std::int32_t, 8> left;
    std::int32_t corner;
};

struct Plane {
    std::span<std::uint8_t> samples;
    std::size_t stride = 0;
};

std::optional<IntraRefSamples> gather_intra_refs(const Plane& plane, std::size_t x, std::size_t y, std::size_t n,
                                                 IntraAvailability avail);
// dst starts at the block's top-left sample.
bool predict_intra_nxn(std::uint8_t mode, const IntraRefSamples& refs, std::size_t n, IntraAvailability avail,
                       std::span<std::uint8_t> dst, std::size_t stride);
bool predict_intra_8x8(const Plane& plane, std::size_t x, std::size_t y, std::uint8_t mode, IntraAvailability avail);
bool predict_intra_16x16(const Plane& plane, std::size_t x, std::size_t y, std::uint8_t mode,
                         IntraAvailability avail);
bool predict_intra_chroma(const Plane& plane, std::size_t x, std::size_t y, std::uint8_t mode,
                          IntraAvailability avail);

}  // namespace wavelark::video::h264
