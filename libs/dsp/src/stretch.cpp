/*
 * Changes the length or pitch of audio offline and turns a recording into notes. Stretching
 * overlaps windowed frames whose input positions are searched so that each continues the previous
 * one smoothly. Pitch shifting stretches first and then resamples back to the old length, so it
 * inherits the stretch limits and errors. Note detection is a separate path: it measures loudness
 * and pitch on overlapping frames, then joins runs of frames with the same key.
 */
#include "wavelark/dsp/stretch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "wavelark/dsp/offline.hpp"
#include "wavelark/dsp/routines.hpp"

namespace wavelark::dsp {
namespace {

std::uint64_t round_to_count(double v) {
    if (!(v > 0.0)) return 0;
    v = std::round(v);
    // Converting a double outside the integer's range is undefined in C++, so the value is
    // saturated before the cast. The first test has already sent NaN and negatives to 0.
    if (v >= 1.8446744073709552e19) return std::numeric_limits<std::uint64_t>::max();
    return std::uint64_t(v);
}

std::int64_t round_to_signed(double v) {
    if (std::isnan(v)) return 0;
    v = std::round(v);
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(v);
}

// 12 log2 10: the largest shift one stretch (factor at most 10) can make.
constexpr double single_pass_semitones = 39.863137138648348;

// Stretches by the pitch ratio, then squeezes the result back. For +12 semitones, 1000 samples
// become 2000, and resampling them by 1000 / 2000 = 0.5 restores the length at twice the pitch.
base::Result<ChannelBuffers> pitch_shift_once(std::span<const std::vector<float>> channels, double semitones,
                                              float sample_rate) {
    auto stretched = time_stretch(channels, std::exp2(semitones / 12.0), sample_rate);
    if (!stretched) return std::unexpected(stretched.error());
    std::size_t lin = 0, lst = 0;
    for (const auto& c : channels) lin = std::max(lin, c.size());
    for (const auto& c : *stretched) lst = std::max(lst, c.size());
    ChannelBuffers out;
    // Very short input can stretch to nothing: one sample at a factor below 0.5 rounds to length
    // 0. Silence of the original lengths is returned, which also avoids dividing by zero.
    if (lin == 0 || lst == 0) {
        for (const auto& c : channels) out.emplace_back(c.size(), 0.0f);
        return out;
    }
    auto resampled = resample_to_length(*stretched, double(lin) / double(lst), lin);
    if (!resampled) return std::unexpected(resampled.error());
    // The stretch gives all channels the longest channel's length, so each one is cut back to its
    // own here.
    for (std::size_t c = 0; c < channels.size(); ++c) (*resampled)[c].resize(channels[c].size());
    return std::move(*resampled);
}

}  // namespace

base::Result<ChannelBuffers> time_stretch(std::span<const std::vector<float>> channels, double factor,
                                          float sample_rate) {
    std::size_t m = 0;
    for (const auto& c : channels) m = std::max(m, c.size());
    factor = std::isfinite(factor) ? std::clamp(factor, 0.1, 10.0) : 1.0;
    const std::uint64_t out_len = round_to_count(double(m) * factor);
    // Tested before any buffer is allocated, so an oversized request fails with a message instead
    // of exhausting memory.
    if (out_len > max_stretched_length)
        return base::fail("stretched audio would be " + std::to_string(out_len) +
                          " samples long, more than the limit of " + std::to_string(max_stretched_length) +
                          " per channel");
    const std::size_t len = std::size_t(out_len);
    ChannelBuffers out;
    if (channels.empty()) return out;
    if (m == 0) return ChannelBuffers(channels.size(), std::vector<float>(len, 0.0f));
    // At a factor of practically 1 the samples are copied unprocessed; shorter channels are still
    // padded to the common length.
    if (std::fabs(factor - 1.0) < 1e-9) {
        for (const auto& c : channels) {
            out.push_back(c);
            out.back().resize(len, 0.0f);
        }
        return out;
    }

    const float rate = sanitize_sample_rate(sample_rate);
    std::size_t n = std::size_t(rate * 0.04f);
    // The frame length is kept even so that hop is exactly half of it. At 48000 this gives n =
    // 1920, hop = 960 and a search radius of 480.
    n = n < 64 ? 64 : std::min<std::size_t>(n & ~std::size_t{1}, 8192);
    const std::size_t hop = n / 2;
    const std::int64_t radius = std::clamp<std::int64_t>(std::int64_t(rate * 0.01f), 8, 2048);

    std::vector<float> window(n);
    // Dividing by n rather than n - 1 makes two windows half a frame apart add up to 1, so
    // overlapped frames keep a steady level.
    for (std::size_t k = 0; k < n; ++k)
        window[k] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(k) / double(n)));
    // The average of all channels. Frame positions are searched on it once and shared, because
    // separate choices per channel would shift the channels against each other.
    std::vector<float> guide(m, 0.0f);
    for (const auto& c : channels)
        for (std::size_t i = 0; i < c.size(); ++i) guide[i] += c[i];
    const float count = float(channels.size());
    for (float& v : guide) v /= count;
    auto g = [&](std::int64_t i) { return i >= 0 && std::uint64_t(i) < m ? guide[std::size_t(i)] : 0.0f; };

    // Input positions of every frame, chosen once on the guide.
    std::vector<std::int64_t> positions;
    std::vector<float> target(hop);
    std::int64_t prev = 0;
    for (std::size_t t = 0; t < len; t += hop) {
        if (t == 0) {
            positions.push_back(0);
            continue;
        }
        // The nominal input position for this output time: with factor 2, output 1920 looks near
        // input 960. The search then moves it by at most radius.
        const std::int64_t p = round_to_signed(double(t) / factor);
        const std::int64_t lo = std::max<std::int64_t>(p - radius, 0), hi = p + radius;
        // Fallback for when no score compares greater, as happens when NaN in the input makes them
        // all NaN.
        std::int64_t best = std::max<std::int64_t>(p, 0);
        float best_score = -std::numeric_limits<float>::infinity();
        // The target is the input that followed the previous frame one hop later, meaning what
        // would have come next without any stretch. Only even offsets are filled, because score()
        // also steps by 2.
        for (std::size_t k = 0; k < hop; k += 2) target[k] = g(prev + std::int64_t(hop + k));
        auto score = [&](std::int64_t c) {
            float cross = 0.0f, energy = 0.0f;
            // Candidates wholly inside the guide read it directly; the others go through g(),
            // which gives zeros outside. Both branches compute the same sums.
            if (c >= 0 && std::uint64_t(c) + hop <= m) {
                const float* x = guide.data() + c;
                for (std::size_t k = 0; k < hop; k += 2) {
                    cross += x[k] * target[k];
                    energy += x[k] * x[k];
                }
            } else {
                for (std::size_t k = 0; k < hop; k += 2) {
                    const float x = g(c + std::int64_t(k));
                    cross += x * target[k];
                    energy += x * x;
                }
            }
            // Dividing by the candidate's own level stops loud passages from winning by size
            // alone. The target's level is the same for every candidate and can be left out. The
            // small constant keeps silence from dividing by zero.
            return cross / std::sqrt(energy + 1e-9f);
        };
        if (lo <= hi) {
            for (std::int64_t c = lo; c <= hi; c += 4) {
                const float s = score(c);
                if (s > best_score) {
                    best_score = s;
                    best = c;
                }
            }
            // The coarse pass tried every fourth position, so 3 to either side covers the ones
            // skipped around its winner. The bounds are fixed before the loop, as best may change
            // inside it.
            const std::int64_t flo = std::max(best - 3, lo), fhi = std::min(best + 3, hi);
            for (std::int64_t c = flo; c <= fhi; ++c) {
                const float s = score(c);
                if (s > best_score) {
                    best_score = s;
                    best = c;
                }
            }
        }
        positions.push_back(best);
        prev = best;
    }

    // Sums the window weights laid on each output sample. The last frame starts before len and is
    // n long, so n + len holds every write.
    std::vector<float> norm(n + len, 0.0f);
    for (std::size_t f = 0; f < positions.size(); ++f)
        for (std::size_t k = 0; k < n; ++k) norm[f * hop + k] += window[k];
    for (const auto& in : channels) {
        std::vector<float> acc(n + len, 0.0f);
        for (std::size_t f = 0; f < positions.size(); ++f) {
            const std::uint64_t s = std::uint64_t(positions[f]);
            float* o = acc.data() + f * hop;
            for (std::size_t k = 0; k < n; ++k) {
                const float x = s + k < in.size() ? in[std::size_t(s + k)] : 0.0f;
                o[k] += x * window[k];
            }
        }
        for (std::size_t k = 0; k < len; ++k)
            if (norm[k] > 0.001f) acc[k] /= norm[k];
        acc.resize(len);
        out.push_back(std::move(acc));
    }
    return out;
}

// Shifts by up to 48 semitones either way with lengths unchanged. A shift of 48 runs as two of 24,
// each stretching by a factor of 4; a non-finite shift counts as 0.
base::Result<ChannelBuffers> pitch_shift(std::span<const std::vector<float>> channels, float semitones,
                                         float sample_rate) {
    const double shift = std::isfinite(semitones) ? std::clamp(double(semitones), -48.0, 48.0) : 0.0;
    if (std::fabs(shift) < 1e-4) return ChannelBuffers(channels.begin(), channels.end());
    if (std::fabs(shift) <= single_pass_semitones) return pitch_shift_once(channels, shift, sample_rate);
    // One stretch stops at a factor of 10; a larger shift runs as two halves.
    auto first = pitch_shift_once(channels, shift / 2.0, sample_rate);
    if (!first) return first;
    return pitch_shift_once(*first, shift / 2.0, sample_rate);
}

YinResult yin_pitch(std::span<const float> frame, float sample_rate, float lowest, float highest, float threshold) {
    const std::size_t n = frame.size();
    if (!(sample_rate > 0.0f) || !std::isfinite(sample_rate) || n < 64) return {};
    // The longest lag is also capped at half the frame, so at least n / 2 sample pairs are
    // compared at every lag.
    const std::size_t tau_max = std::min<std::size_t>(n / 2, std::size_t(sample_rate / std::max(lowest, 20.0f)));
    std::size_t tau_min = std::size_t(std::max(0.0f, sample_rate / std::max(highest, lowest + 1.0f)));
    // A shortest lag of 2 or more keeps dn[k - 1] below within the searched lags.
    if (tau_min < 3) tau_min = 2;
    if (tau_max <= tau_min + 2) return {};
    // Every lag sums the same number of pairs, so the sums are comparable, and the highest index
    // read, span - 1 + tau_max, is the frame's last sample.
    const std::size_t span = n - tau_max;
    const float* x = frame.data();
    std::vector<float> d(tau_max + 1, 0.0f), dn(tau_max + 1, 1.0f);
    for (std::size_t tau = 1; tau <= tau_max; ++tau) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < span; ++k) {
            const float diff = x[k] - x[k + tau];
            sum += diff * diff;
        }
        d[tau] = sum;
    }
    float running = 0.0f;
    for (std::size_t tau = 1; tau <= tau_max; ++tau) {
        running += d[tau];
        // Each difference is divided by the mean of all differences up to that lag, which makes
        // the threshold independent of loudness. Silence gives 1 throughout and so no hit at a
        // threshold below 1.
        dn[tau] = running > 0.0f ? d[tau] * float(tau) / running : 1.0f;
    }
    std::size_t k = 0;
    bool hit = false;
    // The first lag under the threshold is taken, not the lowest of all, since multiples of the
    // true period match just as well and would report a lower octave.
    for (std::size_t tau = tau_min; tau < tau_max; ++tau)
        if (dn[tau] < threshold) {
            k = tau;
            hit = true;
            break;
        }
    if (!hit) return {};
    while (k + 1 < tau_max && dn[k + 1] < dn[k]) ++k;
    const float a = dn[k - 1], b = dn[k], c = dn[k + 1];
    // Fits a parabola through three points for a fractional lag. Values 0.2, 0.1 and 0.12 give den
    // = 0.12 and delta = 0.04 / 0.12 = 0.33, towards the lower neighbour.
    const float den = a - 2.0f * b + c;
    const float delta = std::fabs(den) > 1e-9f ? std::clamp((a - c) * 0.5f / den, -1.0f, 1.0f) : 0.0f;
    const float period = float(k) + delta;
    if (!(period > 0.0f)) return {};
    return {true, sample_rate / period};
}

std::vector<DetectedNote> audio_to_notes(std::span<const float> samples, float sample_rate) {
    const float rate = (sample_rate > 0.0f && std::isfinite(sample_rate)) ? sample_rate : 48000.0f;
    std::size_t n = std::size_t(rate * 0.046f);
    n = n <= 256 ? 256 : std::min<std::size_t>(n, 8192);
    const std::size_t hop = n / 4;
    std::vector<PitchFrame> frames;
    // Only whole frames are analysed, so input shorter than n yields no notes. At 48000, n is 2208
    // and hop 552.
    for (std::size_t start = 0; start + n <= samples.size() && frames.size() < 2000000; start += hop) {
        const float* x = samples.data() + start;
        float sq = 0.0f;
        for (std::size_t k = 0; k < n; ++k) sq += x[k] * x[k];
        PitchFrame f;
        f.start = start;
        f.rms = std::sqrt(sq / float(n));
        if (f.rms > 0.01f) {
            YinResult y = yin_pitch(std::span<const float>(x, n), rate, 50.0f, 1600.0f, 0.15f);
            if (y.found) {
                f.voiced = true;
                // Nearest key on the scale where 440 Hz is 69: 880 Hz gives 12 + 69 = 81.
                f.key = std::uint8_t(std::clamp(std::round(12.0f * std::log2(y.frequency / 440.0f) + 69.0f), 0.0f, 127.0f));
            }
        }
        frames.push_back(f);
    }
    std::vector<DetectedNote> notes;
    for (std::size_t i = 0; i < frames.size();) {
        if (!frames[i].voiced) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        float loudest = std::isnan(frames[i].rms) ? 0.0f : frames[i].rms;
        while (j < frames.size() && frames[j].voiced && frames[j].key == frames[i].key) {
            if (!std::isnan(frames[j].rms)) loudest = std::max(loudest, frames[j].rms);
            ++j;
        }
        // A run must last three frames to become a note, so brief pitch glitches are dropped; i =
        // j skips the whole run either way.
        if (j - i >= 3) {
            DetectedNote note;
            note.start = frames[i].start;
            note.end = j < frames.size() ? frames[j].start : samples.size();
            note.key = frames[i].key;
            // Velocity follows the loudest frame: an rms of 0.25 gives 40 + 43.5, cut to 83, and
            // 0.5 or more gives 127.
            const float v = std::clamp(std::trunc(40.0f + 87.0f * std::min(2.0f * loudest, 1.0f)), 0.0f, 255.0f);
            note.velocity = v <= 0.0f ? 1 : (v > 127.0f ? 127 : std::uint8_t(v));
            notes.push_back(note);
        }
        i = j;
    }
    return notes;
}

}  // namespace wavelark::dsp
