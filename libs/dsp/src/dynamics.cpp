// Dynamics: compressor/limiter, expander/gate, de-esser and maximizer. Each
// detects across all processed channels and applies one gain to all of them.

#include "dynamics.hpp"

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/level.hpp"
#include "block_kernels.hpp"

namespace wavelark::dsp::detail {

namespace {

constexpr float butterworth_q = 0.70710677f;

// Frames a compressor or gate takes through each of its passes at a time.
constexpr std::size_t pass_frames = 64;

// Index constants, catalogue order.
namespace comp {
enum : std::size_t { threshold, ratio, attack, release, knee, makeup, sc_hpf_on, sc_hpf_freq, limiter, lookahead, mix };
}
namespace gate {
enum : std::size_t { threshold, ratio, range, attack, hold, release };
}


// Rounds to the nearest whole frame: 5 ms at 48 kHz is 240.
std::size_t round_samples(float ms, float rate) {
    return base::trunc_to_unsigned<std::size_t>(std::round(static_cast<double>(ms * 0.001f * rate)));
}

}  // namespace

// Compressor.

Compressor::Compressor(const PluginInfo& row) : Builtin(row) {
    // No lines exist yet, so the look-ahead comes out as 0 until prepare runs.
    update();
    makeup_.settle();
    mix_.settle();
}

// Derives the coefficients and targets from the parameters and the current rate. It allocates
// nothing, and makeup and mix glide to their new targets in process.
void Compressor::update() {
    attack_ = time_constant_coef(value(comp::attack) * 0.001f, rate_);
    release_ = time_constant_coef(value(comp::release) * 0.001f, rate_);
    makeup_.target = db_to_gain(value(comp::makeup));
    const float mix = value(comp::mix) / 100.0f;
    if (std::isfinite(mix)) mix_.target = mix;
    const BiquadCoeffs hp = design_biquad(FilterKind::HighPass, value(comp::sc_hpf_freq), butterworth_q, 0.0f, rate_);
    // Replacing the coefficients alone keeps the filter's history across a parameter change.
    for (BiquadSection& s : side_chain_) s.c = hp;
    // The look-ahead is limited to what the allocated lines can hold. The size test comes first
    // because the subtraction would wrap for an empty or very short line.
    const std::size_t room = lines_.empty() || lines_[0].size() < 3 ? 0 : lines_[0].size() - 3;
    lookahead_ = std::min(room, round_samples(value(comp::lookahead), rate_));
}

void Compressor::prepare(float sample_rate, std::uint32_t, std::uint32_t channels) {
    rate_ = sanitize_sample_rate(sample_rate);
    const std::size_t n = channel_limit(channels);
    side_chain_.assign(n, BiquadSection{});
    // Room for 10 ms of look-ahead plus a margin: 480 + 2 = 482 frames at 48 kHz, and 4 more are
    // added for the line itself.
    const std::size_t request = static_cast<std::size_t>(std::ceil(0.01 * rate_)) + 2;
    lines_.assign(n, LookaheadLine(request + 4));
    makeup_.coef = time_constant_coef(0.02f, rate_);
    mix_.coef = makeup_.coef;
    // The lines must exist before update, which limits the look-ahead by their size, and the
    // targets must be set before reset settles on them.
    update();
    reset();
}

void Compressor::reset() {
    for (BiquadSection& s : side_chain_) s.clear();
    for (LookaheadLine& l : lines_) l.clear();
    reduction_ = 0.0f;
    meter_ = 0.0f;
    makeup_.settle();
    mix_.settle();
}

void Compressor::process(std::span<std::vector<float>> buffers, std::size_t frames) {
    const Block b = block_of(buffers, lines_.size(), frames);
    const bool side_chain = value(comp::sc_hpf_on) >= 0.5f;
    // Limiter mode replaces the ratio with 1000, which is close to a flat ceiling. Otherwise the
    // ratio is at least 1, so the curve cannot expand.
    const block_kernels::CompressorCurve curve{
        value(comp::threshold), value(comp::knee),
        value(comp::limiter) >= 0.5f ? 1000.0f : std::max(value(comp::ratio), 1.0f), attack_, release_};
    float largest = 0.0f;
    // A chunk at a time: the levels, then the follower (the one recursive
    // step), then the gains, then the channels. The side chain, recursive
    // too, filters the next chunk while the follower runs through this one.
    float levels[2][pass_frames];
    // The two buffers trade places after each chunk: one is being turned into gains while the
    // other collects the filtered levels of the chunk ahead.
    float* level = levels[0];
    float* next = levels[1];
    float dry[pass_frames];
    float input[pass_frames];
    float delayed[pass_frames];
    // Runs channels from first upwards through their side-chain filters in pairs, with a null
    // partner for an odd last one. Each call raises the peaks already there, so the caller must
    // zero them beforehand. Three channels make the pairs 0 with 1, and 2 alone.
    const auto filter = [&](float* peaks, std::size_t from, std::size_t len, std::size_t first) {
        for (std::size_t c = first; c < b.m; c += 2) {
            const bool two = c + 1 < b.m;
            block_kernels::raise_filtered_peaks(side_chain_[c], two ? &side_chain_[c + 1] : nullptr,
                                                buffers[c].data() + from, two ? buffers[c + 1].data() + from : nullptr,
                                                peaks, len);
        }
    };
    // The loop expects the levels of its current chunk to be ready, so the first chunk is filtered
    // here.
    if (side_chain) {
        std::fill_n(level, std::min(pass_frames, b.n), 0.0f);
        filter(level, 0, std::min(pass_frames, b.n), 0);
    }
    for (std::size_t start = 0; start < b.n; start += pass_frames) {
        const std::size_t len = std::min(pass_frames, b.n - start);
        if (side_chain) {
            block_kernels::compressor_targets(level, len, curve);
            const std::size_t after = start + len;
            // This is 0 on the last chunk. A block of 150 frames runs as 64, 64 and 22, with 64,
            // 22 and 0 frames ahead.
            const std::size_t ahead = std::min(pass_frames, b.n - after);
            std::fill_n(next, ahead, 0.0f);
            if (b.m > 0) {
                const bool two = b.m > 1;
                // Filtering ahead reads samples this pass has not overwritten yet, because the
                // output below stays within the current chunk. Channels 0 and 1 go along with the
                // follower, and the rest follow in the next call.
                largest = std::max(largest, block_kernels::compressor_follow_and_filter(
                                                level, len, curve, reduction_, side_chain_[0],
                                                two ? &side_chain_[1] : nullptr, buffers[0].data() + after,
                                                two ? buffers[1].data() + after : nullptr, next, ahead));
                filter(next, after, ahead, 2);
            } else {
                // With no channels there is nothing to filter, but the follower still advances its
                // reduction.
                largest = std::max(largest, block_kernels::compressor_follow(level, len, curve, reduction_));
            }
        } else {
            std::fill_n(level, len, 0.0f);
            for (std::size_t c = 0; c < b.m; ++c) block_kernels::raise_peaks(buffers[c].data() + start, level, len);
            largest = std::max(largest, block_kernels::compressor_gains(level, len, curve, reduction_));
        }
        // From here level holds linear gains, no longer levels, and wet is just a second name for
        // it.
        float* wet = level;
        // Settled glides are constants across the chunk.
        const bool gliding = mix_.gliding() || makeup_.gliding();
        if (gliding) {
            for (std::size_t i = 0; i < len; ++i) {
                const float m = mix_.step();
                // Makeup applies to the wet share alone. A gain of 0.5 with makeup 2 and mix 0.5
                // gives wet 0.5 and dry 0.5.
                dry[i] = 1.0f - m;
                wet[i] = wet[i] * makeup_.step() * m;
            }
        } else {
            block_kernels::scale_gains(wet, makeup_.current, mix_.current, len);
        }
        for (std::size_t c = 0; c < b.m; ++c) {
            float* io = buffers[c].data() + start;
            block_kernels::finite_or_zero(io, input, len);
            // Gains come from the undelayed input, so they begin to fall before a peak leaves the
            // line. The dry part is taken from the delayed signal too, which keeps both parts
            // aligned and avoids comb filtering.
            lines_[c].push(input, delayed, len, lookahead_);
            if (gliding)
                block_kernels::blend(delayed, dry, wet, io, len);
            else
                block_kernels::blend(delayed, 1.0f - mix_.current, wet, io, len);
        }
        std::swap(level, next);
    }
    // The meter shows the largest reduction of the block, and 0 for an empty one.
    meter_ = b.n == 0 ? 0.0f : largest;
}

// Expander/gate.

ExpanderGate::ExpanderGate(const PluginInfo& row) : Builtin(row) { update(); }

// The parameter times become per-frame coefficients, and the hold becomes a frame count: 50 ms at
// 48 kHz is about 2400. The 5 ms fall of the detector is fixed.
void ExpanderGate::update() {
    attack_ = time_constant_coef(value(gate::attack) * 0.001f, rate_);
    release_ = time_constant_coef(value(gate::release) * 0.001f, rate_);
    hold_length_ = base::trunc_to_unsigned<std::uint64_t>(value(gate::hold) * 0.001f * rate_);
    decay_ = time_constant_coef(0.005f, rate_);
}

void ExpanderGate::prepare(float sample_rate, std::uint32_t, std::uint32_t channels) {
    rate_ = sanitize_sample_rate(sample_rate);
    channels_ = channel_limit(channels);
    update();
    reset();
}

void ExpanderGate::reset() {
    envelope_ = 0.0f;
    reduction_ = 0.0f;
    hold_ = 0;
    meter_ = 0.0f;
}

// Each chunk goes from channel peaks to a smoothed envelope, then to gains, which are applied in
// place. There is no look-ahead, so the signal is not delayed.
void ExpanderGate::process(std::span<std::vector<float>> buffers, std::size_t frames) {
    const Block b = block_of(buffers, channels_, frames);
    const block_kernels::GateCurve curve{value(gate::threshold), value(gate::ratio), value(gate::range),
                                         attack_, release_, hold_length_};
    float largest = 0.0f;
    float level[pass_frames];
    for (std::size_t start = 0; start < b.n; start += pass_frames) {
        const std::size_t len = std::min(pass_frames, b.n - start);
        std::fill_n(level, len, 0.0f);
        for (std::size_t c = 0; c < b.m; ++c) block_kernels::raise_peaks(buffers[c].data() + start, level, len);
        for (std::size_t i = 0; i < len; ++i) {
            // The envelope jumps to a higher peak at once and otherwise falls by decay_ per frame.
            // This bridges the zero crossings of a wave, which would look like silence to the
            // gate.
            const float fallen = envelope_ * decay_;
            level[i] = envelope_ = flush_state(level[i] < fallen ? fallen : level[i]);
        }
        // The gains overwrite the envelope in level. The reduction and the remaining hold are
        // members, so both carry over between chunks and blocks.
        largest = std::max(largest, block_kernels::gate_gains(level, len, curve, reduction_, hold_));
        for (std::size_t c = 0; c < b.m; ++c) {
            float* io = buffers[c].data() + start;
            // Non-finite samples are replaced before the gain, since multiplying would not remove
            // them.
            block_kernels::finite_or_zero(io, io, len);
            block_kernels::apply_gains(io, level, len);
        }
    }
    meter_ = b.n == 0 ? 0.0f : largest;
}

namespace {

// De-esser: a high-pass detector drives a dynamic high shelf, redesigned at
// most once per 16 frames.
class DeEsser final : public Builtin {
public:
    enum : std::size_t { freq, range, threshold, listen };

    explicit DeEsser(const PluginInfo& row) : Builtin(row) { update(); }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        const std::size_t n = channel_limit(channels);
        detectors_.assign(n, BiquadSection{});
        shelves_.assign(n, BiquadSection{});
        // The detectors were just replaced by fresh sections, so update has to give them their
        // coefficients again.
        update();
        reset();
    }

    void reset() override {
        for (BiquadSection& s : detectors_) s.clear();
        envelope_ = 0.0f;
        designed_ = 0.0f;
        // The shelves are replaced whole, coefficients included, to agree with designed_ being 0.
        // The detectors keep their coefficients and lose just their history.
        for (BiquadSection& s : shelves_) s = BiquadSection{};
    }

    void param_changed(std::string_view) override { update(); }

    float gain_reduction_db() const override { return meter_; }

    // Each chunk is first measured in full and then filtered, so the shelf responds to the same
    // frames it is applied to.
    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, detectors_.size(), frames);
        const bool listening = value(listen) >= 0.5f;
        float largest = 0.0f;
        for (std::size_t start = 0; start < b.n; start += chunk) {
            const std::size_t end = std::min(b.n, start + chunk);
            for (std::size_t i = start; i < end; ++i) {
                float h = 0.0f;
                for (std::size_t c = 0; c < b.m; ++c) {
                    float& x = buffers[c][i];
                    // Cleaned in place, because the shelf pass below reads the buffer again.
                    x = finite_or_zero(x);
                    const float d = detectors_[c].run(x);
                    h = std::max(h, std::fabs(d));
                    // Listening puts the detector signal in the output, and the shelves are then
                    // skipped.
                    if (listening) x = d;
                }
                // Rises with the 0.5 ms attack and falls with the 60 ms release.
                envelope_ = flush_state(follow(envelope_, h, h > envelope_ ? attack_ : release_));
            }
            // The cut is the number of dB above the threshold, limited to the range. With a
            // threshold of -30 and a range of 6, an envelope of -28 dB gives 2 and one of -20 dB
            // gives 6.
            const float k = std::min(value(range), std::max(0.0f, base::gain_to_db(envelope_, base::silence_db) - value(threshold)));
            largest = std::max(largest, k);
            // Changes up to 0.05 dB are not worth a redesign. The second test lets the cut return
            // to exactly 0, where a small remainder would otherwise stay in the filter.
            if (std::fabs(k - designed_) > 0.05f || (designed_ != 0.0f && k == 0.0f)) {
                designed_ = k;
                const BiquadCoeffs s = shelf();
                for (BiquadSection& sec : shelves_) sec.c = s;
            }
            if (!listening)
                for (std::size_t c = 0; c < b.m; ++c)
                    for (std::size_t i = start; i < end; ++i) buffers[c][i] = shelves_[c].run(buffers[c][i]);
        }
        meter_ = b.n == 0 ? 0.0f : largest;
    }

private:
    static constexpr std::size_t chunk = 16;

    // A cut under 0.01 dB gives the identity section. The corner sits at 0.8 of the detector
    // frequency, so 6000 Hz puts the shelf at 4800 Hz. designed_ is a positive cut, hence the
    // minus sign.
    BiquadCoeffs shelf() const {
        if (designed_ < 0.01f) return identity_section;
        return design_biquad(FilterKind::HighShelf, 0.8f * value(freq), 0.8f, -designed_, rate_);
    }

    void update() {
        attack_ = time_constant_coef(0.0005f, rate_);
        release_ = time_constant_coef(0.06f, rate_);
        const BiquadCoeffs hp = design_biquad(FilterKind::HighPass, value(freq), butterworth_q, 0.0f, rate_);
        for (BiquadSection& s : detectors_) s.c = hp;
        // The shelf corner follows freq as well, so it is redesigned here with the cut now in
        // force.
        const BiquadCoeffs s = shelf();
        for (BiquadSection& sec : shelves_) sec.c = s;
    }

    float rate_ = default_sample_rate;
    std::vector<BiquadSection> detectors_;
    std::vector<BiquadSection> shelves_;
    float attack_ = 0.0f;
    float release_ = 0.0f;
    float envelope_ = 0.0f;
    float designed_ = 0.0f;
    float meter_ = 0.0f;
};

// Maximizer: a look-ahead brick-wall limiter. Its lines and rings are sized in
// prepare for the largest look-ahead (20 ms), so a look-ahead change on the
// audio thread only moves L and clears them.
class Maximizer final : public Builtin {
public:
    enum : std::size_t { threshold, ceiling, release, lookahead };

    explicit Maximizer(const PluginInfo& row) : Builtin(row) {
        // Set before update, which compares it with the wanted length.
        length_ = length_for();
        update();
        drive_.settle();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        const std::size_t most = std::max<std::size_t>(1, round_samples(20.0f, rate_));
        lines_.assign(channel_limit(channels), LookaheadLine(most + 6));
        // One entry more than the longest window, because window_min adds the new gain before it
        // drops an expired one.
        window_.assign(most + 1, Required{});
        average_.assign(most, 1.0f);
        // average_ must have its size by now, since length_for uses it as the upper limit. Setting
        // the length before update also keeps update from seeing a change and resetting early.
        length_ = length_for();
        drive_.coef = time_constant_coef(0.02f, rate_);
        ceiling_.coef = drive_.coef;
        update();
        reset();
    }

    void reset() override {
        for (LookaheadLine& l : lines_) l.clear();
        head_ = 0;
        queued_ = 0;
        frame_ = 0;
        std::fill(average_.begin(), average_.end(), 1.0f);
        // The ring was filled with 1.0, so the sum must equal the length for the mean to start at
        // 1.
        sum_ = static_cast<double>(length_);
        gain_ = 1.0f;
        pos_ = 0;
        drive_.settle();
        ceiling_.settle();
        meter_ = 0.0f;
    }

    void param_changed(std::string_view) override { update(); }

    // Matches the delay of length_ - 1 that process asks of the lines: a look-ahead of 240 frames
    // reports 239.
    std::uint32_t latency() const override { return static_cast<std::uint32_t>(length_ - 1); }
    float gain_reduction_db() const override { return meter_; }

    // Finds the gain each incoming frame needs, holds the smallest over the window, averages it
    // and applies it to the delayed signal. With len 3, a peak at frame 10 leaves the line at
    // frame 12, when the average covers the gains of frames 10, 11 and 12, all of them already low
    // enough.
    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, lines_.size(), frames);
        if (lines_.empty()) return;
        const std::size_t len = length_;
        float smallest = 1.0f;
        for (std::size_t i = 0; i < b.n; ++i) {
            const float drive = drive_.step();
            const float ceil = ceiling_.step();
            float w = 0.0f;
            for (std::size_t c = 0; c < b.m; ++c) {
                const float s = finite_or_zero(buffers[c][i]) * drive;
                // Delayed samples wait in scratch_ because the gain is known only after every
                // channel has been measured.
                scratch_[c] = lines_[c].push(s, len - 1);
                w = std::max(w, std::fabs(s));
            }
            // A peak of 2 under a ceiling of 0.5 needs a gain of 0.25. Below the ceiling the
            // required gain is 1.
            const float m = window_min(ceil < w ? ceil / w : 1.0f, len);
            // Drops at once and recovers at the release rate. The averaging that follows turns the
            // sudden drop into a ramp of len frames.
            gain_ = m < gain_ ? m : follow(gain_, m, release_);
            sum_ += static_cast<double>(gain_) - static_cast<double>(average_[pos_]);
            average_[pos_] = gain_;
            if (++pos_ == len) {
                pos_ = 0;
                // The running sum collects rounding errors, so it is recomputed each time the ring
                // wraps.
                double s = 0.0;
                for (std::size_t k = 0; k < len; ++k) s += average_[k];
                sum_ = s;
            }
            const float g = std::clamp(static_cast<float>(sum_ / static_cast<double>(len)), 0.0f, 1.0f);
            smallest = std::min(smallest, g);
            // The final clamp catches rounding, and also samples whose gains were worked out
            // before the ceiling was lowered.
            for (std::size_t c = 0; c < b.m; ++c) buffers[c][i] = std::clamp(scratch_[c] * g, -ceil, ceil);
        }
        // The smallest gain becomes a positive reduction: 0.5 reads as about 6 dB.
        meter_ = b.n == 0 ? 0.0f : -base::gain_to_db(smallest, base::silence_db);
    }

private:
    // A required gain and the frame it was asked for.
    struct Required {
        float gain = 1.0f;
        std::uint64_t frame = 0;
    };

    // The smallest required gain of the last len frames, r included: a
    // queue of increasing gains, each the smallest from its frame on, so the
    // front is the window's minimum. Every gain is at most 1, so the ring of
    // 1.0 entries a reset starts from never changes the minimum.
    float window_min(float r, std::size_t len) {
        const std::size_t cap = window_.size();
        while (queued_ > 0) {
            std::size_t back = head_ + queued_ - 1;
            if (back >= cap) back -= cap;
            // Entries that are larger or equal can go, since the new one is as small and stays
            // longer. Adding 0.7 to 0.5, 0.8, 0.9 leaves 0.5, 0.7.
            if (window_[back].gain < r) break;
            --queued_;
        }
        std::size_t at = head_ + queued_;
        if (at >= cap) at -= cap;
        window_[at] = Required{r, frame_};
        ++queued_;
        // With len 3 at frame 5, entries from frame 2 or earlier expire. The loop ends at the
        // latest with the entry just added, so the queue is not empty at the return.
        while (window_[head_].frame + len <= frame_) {
            if (++head_ == cap) head_ = 0;
            --queued_;
        }
        ++frame_;
        return window_[head_].gain;
    }

    // At least one frame, and at most the size of the ring once prepare has allocated it.
    std::size_t length_for() const {
        const std::size_t l = std::max<std::size_t>(1, round_samples(value(lookahead), rate_));
        return average_.empty() ? l : std::min(l, average_.size());
    }

    void update() {
        // Lowering the threshold raises the drive: -6 dB becomes a gain of about 2 into the
        // limiter.
        const float drive = base::db_gain(-value(threshold));
        if (std::isfinite(drive)) drive_.target = drive;
        ceiling_.target = db_to_gain(value(ceiling));
        // The ceiling does not glide, so a lower one holds from the next frame on.
        ceiling_.settle();
        release_ = time_constant_coef(value(release) * 0.001f, rate_);
        // Resetting drops the delayed audio, so it happens just when the length really changes and
        // not for every parameter.
        if (!lines_.empty() && length_for() != length_) {
            length_ = length_for();
            reset();
        }
    }

    float rate_ = default_sample_rate;
    std::vector<LookaheadLine> lines_;
    std::vector<Required> window_;
    std::size_t head_ = 0;
    std::size_t queued_ = 0;
    std::uint64_t frame_ = 0;
    std::vector<float> average_;
    // A fixed array, so process needs no allocation.
    float scratch_[max_channels] = {};
    std::size_t length_ = 1;
    std::size_t pos_ = 0;
    double sum_ = 1.0;
    ParamSmoother drive_{1.0f, 1.0f, 0.0f};
    ParamSmoother ceiling_{1.0f, 1.0f, 0.0f};
    float release_ = 0.0f;
    float gain_ = 1.0f;
    float meter_ = 0.0f;
};

}  // namespace

std::unique_ptr<PluginInstance> make_compressor(const PluginInfo& row) { return std::make_unique<Compressor>(row); }
std::unique_ptr<PluginInstance> make_expander_gate(const PluginInfo& row) { return std::make_unique<ExpanderGate>(row); }
std::unique_ptr<PluginInstance> make_de_esser(const PluginInfo& row) { return std::make_unique<DeEsser>(row); }
std::unique_ptr<PluginInstance> make_maximizer(const PluginInfo& row) { return std::make_unique<Maximizer>(row); }

}  // namespace wavelark::dsp::detail
