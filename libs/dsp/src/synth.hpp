#pragma once
// Internal: the block loop, stealing rule and level glide the three
// instruments share.

#include <array>

#include "builtin.hpp"
#include "wavelark/dsp/instrument.hpp"

namespace wavelark::dsp::detail {

inline constexpr std::string_view synth_log_target = "wavelark_dsp::plugins::synth";

// The instruments' common part: the queue, the note operations, the rate,
// the channel count and the 20 ms output level glide.
class Instrument : public Builtin {
public:
    using Builtin::Builtin;

    void note_on(std::uint64_t offset, std::uint8_t key, std::uint8_t velocity) override {
        queue_.push({offset, NoteEventKind::NoteOn, key, velocity});
    }
    void note_off(std::uint64_t offset, std::uint8_t key) override {
        queue_.push({offset, NoteEventKind::NoteOff, key, 0});
    }
    void all_notes_off() override { queue_.push({0, NoteEventKind::AllNotesOff, 0, 0}); }

protected:
    // The shared steps of prepare; the caller then silences its voices and
    // settles its glides.
    void prepare_common(float sample_rate, std::uint32_t channels) {
        rate_ = sanitize_sample_rate(sample_rate);
        channels_ = channel_limit(channels);
        level_.coef = time_constant_coef(0.02f, rate_);
        queue_.clear();
    }

    // Applies the queued events at their offsets around render(s) for each
    // sample of the block; events at or past the end apply on its last sample.
    template <class Handle, class Render>
    void run_block(std::size_t n, Handle&& handle, Render&& render) {
        const std::size_t count = queue_.take(events_);
        std::size_t next = 0;
        for (std::size_t s = 0; s < n; ++s) {
            const bool last = s + 1 == n;
            while (next < count && (last || events_[next].offset <= s)) handle(events_[next++]);
            render(s);
        }
        while (next < count) handle(events_[next++]);
    }

    float rate_ = default_sample_rate;
    std::size_t channels_ = 0;
    NoteQueue queue_;
    ParamSmoother level_;

private:
    std::array<NoteEvent, note_queue_capacity> events_{};
};

// The voice to take when none is idle: least by (held, level), the first of
// equals; levels that do not compare keep the earlier voice.
template <class Voices, class Held, class Level>
std::size_t steal_voice(const Voices& voices, Held held, Level level) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < voices.size(); ++i) {
        const bool hb = held(voices[best]), hi = held(voices[i]);
        if (hi < hb || (hi == hb && level(voices[i]) < level(voices[best]))) best = i;
    }
    return best;
}

// All-notes-off releases every voice, a note-off (or a note-on of velocity 0)
// the held voices of its key. True when the event was one of those.
template <class Voices, class Release>
bool release_for_event(const NoteEvent& ev, Voices& voices, Release release) {
    if (ev.kind == NoteEventKind::AllNotesOff) {
        for (auto& v : voices) release(v);
        return true;
    }
    if (ev.kind == NoteEventKind::NoteOff || ev.velocity == 0) {
        for (auto& v : voices) {
            if (v.held && v.key == ev.key) release(v);
        }
        return true;
    }
    return false;
}

// Writes v to sample s of the first m buffers.
inline void write_all(std::span<std::vector<float>> buffers, std::size_t m, std::size_t s, float v) {
    for (std::size_t c = 0; c < m; ++c) buffers[c][s] = v;
}

}  // namespace wavelark::dsp::detail
