#pragma once
// Internal: the parametric equaliser processor, shared by eq_1band, eq_7band
// and the channel strip. Every parameter glides with a 20 ms one-pole; while
// any glide runs the sections are redesigned once per 32-frame chunk from the
// values reached at the end of that chunk, and the output gain glides sample
// by sample.

#include <cmath>

#include "builtin.hpp"
#include "block_kernels.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/dsp/eq.hpp"

namespace wavelark::dsp::detail {

class ParametricEq final : public Builtin {
public:
    static constexpr std::size_t chunk = 32;

    ParametricEq(const PluginInfo& row, bool seven)
        : Builtin(row), seven_(seven), sections_(seven ? eq_7band_section_count : 1) {
        const std::size_t n = values_.values.size();
        smoothers_.resize(n);
        current_.resize(n);
        design_.assign(sections_, identity_section);
        flat_.assign(sections_, 1);
        refresh_targets();
        for (ParamSmoother& s : smoothers_) s.settle();
        out_.settle();
        rebuild();
    }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        rate_ = sanitize_sample_rate(sample_rate);
        const float coef = time_constant_coef(0.02f, rate_);
        for (ParamSmoother& s : smoothers_) s.coef = coef;
        out_.coef = coef;
        coef_chunk_ = std::pow(coef, static_cast<float>(chunk));
        channels_ = channel_limit(channels);
        cascades_.assign(channels_ * sections_, BiquadSection{});
        refresh_targets();
        for (ParamSmoother& s : smoothers_) s.settle();
        out_.settle();
        rebuild();
    }

    void reset() override {
        for (BiquadSection& s : cascades_) s.clear();
        for (ParamSmoother& s : smoothers_) s.settle();
        out_.settle();
        rebuild();
    }

    void param_changed(std::string_view id) override {
        refresh_targets();
        const int i = values_.index_of(id);
        if (is_stepped(values_.infos[static_cast<std::size_t>(i)].unit)) rebuild();
    }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, channels_, frames);
        // With no buffer to process the glides still advance by `frames`.
        const std::size_t n = b.n;
        float gains[chunk];
        for (std::size_t start = 0; start < n; start += chunk) {
            const std::size_t len = std::min(chunk, n - start);
            glide(len);
            // A settled output gain is one factor for the chunk.
            const bool steady = !out_.gliding();
            if (!steady)
                for (std::size_t i = 0; i < len; ++i) gains[i] = out_.step();
            const auto apply = [&](float* x) {
                if (steady) {
                    block_kernels::scale(x, out_.current, len);
                } else {
                    block_kernels::apply_gains(x, gains, len);
                }
            };
            // Channels in pairs: their independent filter chains overlap.
            std::size_t c = 0;
            for (; c + 1 < b.m; c += 2) {
                float* x0 = buffers[c].data() + start;
                float* x1 = buffers[c + 1].data() + start;
                run_cascades(&cascades_[c * sections_], x0, &cascades_[(c + 1) * sections_], x1, len);
                apply(x0);
                apply(x1);
            }
            if (c < b.m) {
                float* x = buffers[c].data() + start;
                run_cascades(&cascades_[c * sections_], x, nullptr, nullptr, len);
                apply(x);
            }
        }
    }

private:
    // One step of L frames for every gliding value, then a redesign.
    void glide(std::size_t len) {
        bool any = false;
        for (const ParamSmoother& s : smoothers_) any = any || s.gliding();
        if (!any) return;
        const float k = len == chunk ? coef_chunk_ : std::pow(smoothers_[0].coef, static_cast<float>(len));
        for (ParamSmoother& s : smoothers_) {
            if (s.gliding()) s.current = glide_step(s.current, s.target, k);
        }
        rebuild();
    }

    // Section by section over the chunk, which equals running each cascade
    // per sample. An identity section with clear state only turns non-finite
    // samples into 0, so it is skipped once a chunk has been cleaned (every
    // section's output is finite). The second cascade may be null.
    void run_cascades(BiquadSection* ca, float* xa, BiquadSection* cb, float* xb, std::size_t len) const {
        bool clean_a = false;
        bool clean_b = cb == nullptr;
        const auto idle = [this](std::size_t s, const BiquadSection& b) { return flat_[s] && b.z1 == 0.0f && b.z2 == 0.0f; };
        const auto clean = [len](float* x) { block_kernels::finite_or_zero(x, x, len); };
        for (std::size_t s = 0; s < sections_; ++s) {
            BiquadSection* sa = &ca[s];
            BiquadSection* sb = cb != nullptr ? &cb[s] : nullptr;
            if (idle(s, *sa)) {
                if (!clean_a) clean(xa);
                clean_a = true;
                sa = nullptr;
            }
            if (sb != nullptr && idle(s, *sb)) {
                if (!clean_b) clean(xb);
                clean_b = true;
                sb = nullptr;
            }
            // The sections run as copies: state in memory that the samples'
            // stores might alias would be stored and loaded back on every
            // sample, on the filter's recursive chain.
            if (sa != nullptr && sb != nullptr) {
                BiquadSection a = *sa;
                BiquadSection b = *sb;
                for (std::size_t i = 0; i < len; ++i) {
                    xa[i] = a.run(xa[i]);
                    xb[i] = b.run(xb[i]);
                }
                *sa = a;
                *sb = b;
                clean_a = clean_b = true;
            } else if (sa != nullptr) {
                BiquadSection a = *sa;
                for (std::size_t i = 0; i < len; ++i) xa[i] = a.run(xa[i]);
                *sa = a;
                clean_a = true;
            } else if (sb != nullptr) {
                BiquadSection b = *sb;
                for (std::size_t i = 0; i < len; ++i) xb[i] = b.run(xb[i]);
                *sb = b;
                clean_b = true;
            }
        }
        if (!clean_a) clean(xa);
        if (!clean_b) clean(xb);
    }

    void refresh_targets() {
        for (std::size_t i = 0; i < smoothers_.size(); ++i) {
            smoothers_[i].target = values_.values[i];
            if (is_stepped(values_.infos[i].unit)) smoothers_[i].settle();
        }
        float sum_db = seven_ ? value(0) + value(22) : value(4);
        const float t = base::db_gain(sum_db);
        if (std::isfinite(t)) out_.target = t;
    }

    // Designs from the current (gliding) values and copies the coefficients
    // into every cascade, keeping the filter state.
    void rebuild() {
        for (std::size_t i = 0; i < smoothers_.size(); ++i) current_[i] = smoothers_[i].current;
        if (seven_) {
            const auto s = eq_7band_sections(current_, rate_);
            std::copy(s.begin(), s.end(), design_.begin());
        } else {
            design_[0] = eq_1band_section(current_, rate_);
        }
        for (std::size_t s = 0; s < sections_; ++s) flat_[s] = design_[s] == identity_section;
        for (std::size_t c = 0; c < channels_; ++c)
            for (std::size_t s = 0; s < sections_; ++s) cascades_[c * sections_ + s].c = design_[s];
    }

    bool seven_;
    std::size_t sections_;
    std::vector<ParamSmoother> smoothers_;
    std::vector<float> current_;
    std::vector<BiquadCoeffs> design_;
    std::vector<char> flat_;  // design_[s] is the identity
    std::vector<BiquadSection> cascades_;  // channel-major, sections_ per channel
    std::size_t channels_ = 0;
    ParamSmoother out_{1.0f, 1.0f, 0.0f};
    float coef_chunk_ = 0.0f;
    float rate_ = default_sample_rate;
};

}  // namespace wavelark::dsp::detail
