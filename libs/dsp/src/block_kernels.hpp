#pragma once
// The built-ins' per-sample transcendental functions (the dynamics'
// logarithm and power, the LFOs' sines, the phaser's tangent and octave
// sweep), and the sample loops around them, a block at a time in vectors
// (block_kernels.cpp, compiled once per instruction set and picked at run
// time). Each function value is computed in double precision and rounded
// once to single: the dynamics' levels (20·log10, floored at -144 dB) and
// gains (10^(-r/20)) are the correctly rounded results, a unit in the last
// place from the C library's log10f or powf where it rounds the other way;
// the sines, sweeps and tangents go to the library itself near a tie, so
// they are its values to the bit.

#include <cstddef>
#include <cstdint>

#include "wavelark/dsp/biquad.hpp"

namespace wavelark::dsp::detail::block_kernels {

// sin, exp2 and tan of each single-precision argument, in place: the same
// values as std::sin, std::exp2 and std::tan of the argument, to the bit,
// since an argument whose result the double-precision form cannot round
// the way the C library does goes to the library itself.
void sines(float* values, std::size_t n);
void exp2s(float* values, std::size_t n);
void tangents(float* values, std::size_t n);

// The compressor's detector between its peak and its gain: the level, the
// static curve's reduction, the follower and the gain, with the same
// single-precision steps as the per-sample formula. The follower's choice
// between attack and release is taken without a branch, since it flips
// from sample to sample on a noisy signal.
struct CompressorCurve {
    float threshold = 0.0f;  // dB
    float knee = 0.0f;       // dB
    float ratio = 1.0f;      // at least 1
    float attack = 0.0f;     // follower coefficients
    float release = 0.0f;
};

// Peaks in, gains out, in place; `reduction` is the detector's state (dB),
// carried from call to call. Returns the largest reduction of the values
// (0 for none).
float compressor_gains(float* values, std::size_t n, const CompressorCurve& curve, float& reduction);

// The first half of compressor_gains: peaks in, the static curve's
// reductions out.
void compressor_targets(float* values, std::size_t n, const CompressorCurve& curve);

// The second half: the reductions in, the gains out.
float compressor_follow(float* values, std::size_t n, const CompressorCurve& curve, float& reduction);

// The second half while the side chain
// (raise_filtered_peaks) filters the `next` frames after these: the two
// recursions run in one loop, so that their chains overlap.
float compressor_follow_and_filter(float* values, std::size_t n, const CompressorCurve& curve, float& reduction,
                                   BiquadSection& a, BiquadSection* b, const float* in0, const float* in1, float* peak,
                                   std::size_t next);

// The expander/gate's detector after its envelope: the level, the target
// reduction below the threshold, the hold and the follower, and the gain,
// with the same single-precision steps as the per-sample formula.
struct GateCurve {
    float threshold = 0.0f;  // dB
    float ratio = 1.0f;
    float range = 0.0f;      // dB
    float attack = 0.0f;     // follower coefficients
    float release = 0.0f;
    std::uint64_t hold = 0;  // samples
};

// Envelope values in, gains out, in place; `reduction` (dB) and `held`
// (samples of hold left) are the detector's state. Returns the largest
// reduction of the values (0 for none).
float gate_gains(float* values, std::size_t n, const GateCurve& curve, float& reduction, std::uint64_t& held);

// The largest magnitude of each frame over the channels, a non-finite
// sample counting 0, raised into `peak` (which the caller starts at 0).
void raise_peaks(const float* channel, float* peak, std::size_t n);

// The compressor's side chain for two channels (`b` and `in1` null for
// one): each sample, 0 when not finite, through its channel's section as
// BiquadSection::run takes it, the larger magnitude of the two raised into
// `peak`. Both channels' filters run in the lanes of one vector.
void raise_filtered_peaks(BiquadSection& a, BiquadSection* b, const float* in0, const float* in1, float* peak,
                          std::size_t n);

// `out` = `in` with every non-finite sample 0 (`out` may be `in`).
void finite_or_zero(const float* in, float* out, std::size_t n);

// Each sample times `gain`, in place.
void scale(float* x, float gain, std::size_t n);
// Each sample times its own gain, in place.
void apply_gains(float* x, const float* gains, std::size_t n);

// out[i] = delayed[i] * dry + delayed[i] * wet[i]: the compressor's blend
// of its delayed dry signal and the same signal under its gain.
void blend(const float* delayed, float dry, const float* wet, float* out, std::size_t n);
// The same with a dry share per sample, while the mix glides.
void blend(const float* delayed, const float* dry, const float* wet, float* out, std::size_t n);

// Each gain times `makeup`, then times `mix`, in place.
void scale_gains(float* gains, float makeup, float mix, std::size_t n);

}  // namespace wavelark::dsp::detail::block_kernels
