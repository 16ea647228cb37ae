/*
 * Plays a mono or stereo buffer at any device rate by linear interpolation, with an optional stop
 * or loop. create() checks the buffer once, so render() can read samples without testing them
 * again. start() sets position, end and loop range together, locate() moves within them, and
 * render() advances the position and clears playing at the end.
 */
#include "wavelark/playback/waveform.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "wavelark/base/numeric.hpp"
#include "read_position.hpp"

namespace wavelark::playback {

namespace {

std::int64_t clamp_i64(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::clamp(v, lo, hi); }

// Saturates, since a plain cast of a huge length would turn negative and upset the clamps.
std::int64_t to_i64(std::uint64_t v) {
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(v);
}

using detail::floor_u64;

}  // namespace

// Accepts one or two equally long channels of finite samples with a nonzero rate. A null buffer
// counts as zero channels and fails; an empty one passes and has its end at 0.
base::Result<WaveformAudition> WaveformAudition::create(std::shared_ptr<const audio_io::AudioBuffer> buffer) {
    const std::size_t channels = buffer ? buffer->channels.size() : 0;
    if (channels != 1 && channels != 2)
        return base::fail(std::string("Waveform playback currently supports mono and stereo audio"));
    std::size_t d = buffer->channels[0].size();
    // The shorter length is the measure, so the longer channel fails below: with 1000 and 998
    // frames, d is 998 and the first channel is refused.
    if (channels == 2) d = std::min(d, buffer->channels[1].size());
    bool ok = buffer->sample_rate != 0;
    for (const auto& ch : buffer->channels) {
        if (!ok) break;
        if (ch.size() != d) ok = false;
        for (float s : ch)
            if (!std::isfinite(s)) {
                ok = false;
                break;
            }
    }
    if (!ok) return base::fail(std::string("Invalid waveform audio buffer"));
    WaveformAudition a;
    a.buffer = std::move(buffer);
    a.end = d;
    return a;
}

std::uint64_t WaveformAudition::length() const { return buffer ? buffer->frames() : 0; }

// A valid loop overrides the stop, and its bounds may come in either order. With 1000 frames, a
// loop of 400 to 200 and a start of 900, playback begins at 200 and end is 400. Without a loop, a
// start at or past the end leaves it stopped.
void WaveformAudition::start(std::int64_t start_pos, std::optional<std::int64_t> stop,
                             std::optional<std::pair<std::int64_t, std::int64_t>> loop) {
    const std::int64_t len = to_i64(length());
    const std::int64_t e = clamp_i64(stop.value_or(len), 0, len);
    end = static_cast<std::uint64_t>(e);
    std::int64_t lower = 0;
    std::int64_t upper = e;
    bool looping = false;
    std::int64_t lo = 0;
    if (loop) {
        const std::int64_t a = clamp_i64(loop->first, 0, len);
        const std::int64_t b = clamp_i64(loop->second, 0, len);
        lo = std::min(a, b);
        const std::int64_t hi = std::max(a, b);
        // A loop that is empty after clamping is dropped, and the stop applies again.
        if (hi > lo) {
            looping = true;
            loop_range = std::pair<std::uint64_t, std::uint64_t>(lo, hi);
            end = static_cast<std::uint64_t>(hi);
            lower = lo;
            upper = hi;
        }
    }
    if (!looping) loop_range.reset();
    const std::int64_t p = clamp_i64(start_pos, lower, std::max(lower, upper));
    position = static_cast<double>(p);
    playing = upper > p;
    // The clamp put a start past the loop on its end, where nothing would play; it goes to the
    // loop's start instead.
    if (looping && p >= upper) {
        position = static_cast<double>(lo);
        playing = true;
    }
}

// Bounded by the loop or the whole buffer, not by the stop. Reaching end clears playing, and
// moving back does not set it again.
void WaveformAudition::locate(std::int64_t p) {
    const std::int64_t lower = loop_range ? to_i64(loop_range->first) : 0;
    const std::int64_t upper = loop_range ? to_i64(loop_range->second) : to_i64(length());
    const std::int64_t c = clamp_i64(p, lower, std::max(lower, upper));
    position = static_cast<double>(c);
    if (static_cast<std::uint64_t>(c) >= end) playing = false;
}

std::pair<float, float> WaveformAudition::render(std::span<float> output, double device_rate,
                                                 std::uint64_t channels) {
    // Silence first: the early returns, the frames after the end and channels beyond the second
    // rely on it.
    std::fill(output.begin(), output.end(), 0.0f);
    if (channels == 0 || !std::isfinite(device_rate) || !(device_rate > 0.0) || !playing || !buffer) return {0, 0};
    const std::uint64_t frames = output.size() / channels;
    if (frames == 0) return {0, 0};
    const double step = static_cast<double>(buffer->sample_rate) / device_rate;
    const std::vector<float>& s0 = buffer->channels[0];
    const std::vector<float>& s1 = buffer->channels.size() > 1 ? buffer->channels[1] : buffer->channels[0];
    const bool stereo = buffer->channels.size() > 1;
    // Never read beyond what every channel holds.
    const std::uint64_t limit = std::min<std::uint64_t>(end, length());
    float peak_l = 0.0f;
    float peak_r = 0.0f;
    for (std::uint64_t frame = 0; frame < frames && playing; ++frame) {
        const std::uint64_t i = floor_u64(position);
        // Past this check limit is at least 1, so limit - 1 below cannot wrap around.
        if (i >= limit) {
            playing = false;
            break;
        }
        // The last frame has no successor and blends with itself, also at a loop's end.
        const std::uint64_t j = std::min(i + 1, limit - 1);
        const float f = static_cast<float>(position - static_cast<double>(i));
        auto lerp = [&](const std::vector<float>& s) {
            const double a = s[i];
            const double v = a + (static_cast<double>(s[j]) - a) * static_cast<double>(f);
            return static_cast<float>(std::clamp(v, -1.0, 1.0));
        };
        const float left = lerp(s0);
        const float right = stereo ? lerp(s1) : left;
        float* out = output.data() + frame * channels;
        if (channels == 1) {
            // For a mono buffer both sides are equal and the average leaves the sample unchanged.
            out[0] = (left + right) * 0.5f;
        } else {
            out[0] = left;
            out[1] = right;
        }
        peak_l = std::max(peak_l, std::fabs(left));
        peak_r = std::max(peak_r, std::fabs(right));
        position += step;
        if (position >= static_cast<double>(end)) {
            if (loop_range) {
                const double ls = static_cast<double>(loop_range->first);
                const double ll = static_cast<double>(loop_range->second) - ls;
                // The remainder keeps the overshoot and copes with steps longer than the loop: in
                // a loop of 10 to 14, 15.5 becomes 11.5.
                double r = std::fmod(position - ls, ll);
                if (r < 0) r += ll;
                position = ls + r;
            } else {
                position = static_cast<double>(end);
                playing = false;
            }
        }
    }
    // Peaks of the two sides before the mono average, taken after clamping and so at most 1.
    return {peak_l, peak_r};
}

}  // namespace wavelark::playback
