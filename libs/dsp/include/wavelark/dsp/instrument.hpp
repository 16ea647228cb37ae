#pragma once
// What the three built-in instruments share: the queued note events, the
// ADSR envelope and its rates, and the -60 dB decay factor. The instruments
// queue events when called and apply them at their sample offsets while
// rendering the next block.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wavelark::dsp {

enum class NoteEventKind : std::uint8_t { NoteOn = 0, NoteOff = 1, AllNotesOff = 2 };

struct NoteEvent {
    std::uint64_t offset = 0;  // samples from the block's first frame
    NoteEventKind kind = NoteEventKind::NoteOn;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
};

inline constexpr std::size_t note_queue_capacity = 512;

// The events of the next block, at most 512; room is reserved when made, so
// pushing never allocates. A full queue drops the event with a warning.
class NoteQueue {
public:
    NoteQueue() { events_.reserve(note_queue_capacity); }

    void push(const NoteEvent& event);
    std::size_t size() const { return events_.size(); }
    void clear() { events_.clear(); }
    // Sorts by offset (stable), moves the events out and empties the queue.
    std::size_t take(std::array<NoteEvent, note_queue_capacity>& out);

private:
    std::vector<NoteEvent> events_;
};

enum class EnvelopeStage : std::uint8_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

// The factor that lowers a level by 60 dB in n samples (n below 1 counts as
// 1); 0.00099999993 when n is not finite.
inline float t60_coef(float n) {
    if (!std::isfinite(n)) return 0.00099999993f;
    return std::exp(-6.9077554f / std::max(n, 1.0f));
}

struct AdsrRates {
    float attack_step = 1.0f;
    float decay_coef = 0.0f;
    float sustain = 1.0f;
    float release_coef = 0.0f;

    // Attack, decay and release in ms, sustain in percent, at rate r.
    static AdsrRates from(float attack_ms, float decay_ms, float sustain_pct, float release_ms, float rate) {
        AdsrRates a;
        const float an = attack_ms * 0.001f * rate;
        a.attack_step = std::isfinite(an) ? 1.0f / std::max(an, 1.0f) : 1.0f;
        a.decay_coef = t60_coef(decay_ms * 0.001f * rate);
        a.release_coef = t60_coef(release_ms * 0.001f * rate);
        const float s = sustain_pct / 100.0f;
        a.sustain = s > 0.0f ? std::min(s, 1.0f) : 0.0f;
        return a;
    }
};

// One envelope sample; returns the new level. An Idle envelope holds 0.
inline float advance_envelope(float& level, EnvelopeStage& stage, const AdsrRates& r) {
    switch (stage) {
        case EnvelopeStage::Attack:
            level += r.attack_step;
            if (level >= 1.0f) {
                level = 1.0f;
                stage = EnvelopeStage::Decay;
            }
            break;
        case EnvelopeStage::Decay:
            level = r.sustain + (level - r.sustain) * r.decay_coef;
            if (std::fabs(level - r.sustain) < 1e-4f) stage = EnvelopeStage::Sustain;
            break;
        case EnvelopeStage::Sustain: level = r.sustain; break;
        case EnvelopeStage::Release:
            level *= r.release_coef;
            if (level < 1e-5f) {
                level = 0.0f;
                stage = EnvelopeStage::Idle;
            }
            break;
        case EnvelopeStage::Idle: level = 0.0f; break;
    }
    return level;
}

}  // namespace wavelark::dsp
