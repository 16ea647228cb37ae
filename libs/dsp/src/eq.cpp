// The parametric equalisers. Every parameter glides with a 20 ms one-pole;
// while any glide runs the sections are redesigned once per 32-frame chunk
// from the values reached at the end of that chunk, and the output gain
// glides sample by sample.

#include "wavelark/dsp/eq.hpp"

#include <cmath>

#include "builtin.hpp"
#include "wavelark/dsp/catalogue.hpp"

namespace wavelark::dsp {

namespace {

constexpr FilterKind eq_1band_kinds[] = {
    FilterKind::Peak,     FilterKind::LowShelf, FilterKind::HighShelf, FilterKind::HighPass,
    FilterKind::LowPass,  FilterKind::Notch,    FilterKind::BandPass,
};

constexpr std::size_t eq_1band_param_count = 5;
constexpr std::size_t eq_7band_param_count = 23;

int whole(float v, int lo, int hi) {
    if (!std::isfinite(v)) return lo;
    return std::clamp(static_cast<int>(std::round(v)), lo, hi);
}

}  // namespace

BiquadCoeffs eq_1band_section(std::span<const float> v, float sample_rate) {
    if (v.size() < eq_1band_param_count) return identity_section;
    const FilterKind kind = eq_1band_kinds[whole(v[0], 0, 6)];
    if (kind == FilterKind::Peak && std::fabs(v[2]) < 1e-4f) return identity_section;
    return design_biquad(kind, v[1], v[3], v[2], sample_rate);
}

std::array<BiquadCoeffs, eq_7band_section_count> eq_7band_sections(std::span<const float> v, float sample_rate) {
    std::array<BiquadCoeffs, eq_7band_section_count> s;
    s.fill(identity_section);
    if (v.size() < eq_7band_param_count) return s;
    if (v[1] >= 0.5f) {
        const auto pair = design_slope_pair(whole(v[3], 0, 3), FilterKind::HighPass, v[2], sample_rate);
        s[0] = pair[0];
        s[1] = pair[1];
    }
    const auto band = [&](std::size_t at, FilterKind kind, std::size_t freq) {
        if (std::fabs(v[freq + 1]) > 1e-4f) s[at] = design_biquad(kind, v[freq], v[freq + 2], v[freq + 1], sample_rate);
    };
    band(2, FilterKind::LowShelf, 4);
    band(3, FilterKind::Peak, 7);
    band(4, FilterKind::Peak, 10);
    band(5, FilterKind::Peak, 13);
    band(6, FilterKind::HighShelf, 16);
    if (v[19] >= 0.5f) {
        const auto pair = design_slope_pair(whole(v[21], 0, 3), FilterKind::LowPass, v[20], sample_rate);
        s[7] = pair[0];
        s[8] = pair[1];
    }
    return s;
}

std::optional<std::vector<float>> builtin_eq_response(std::string_view plugin_id,
                                                      std::span<const std::pair<std::string_view, float>> overrides,
                                                      std::span<const float> freqs, float sample_rate) {
    const PluginInfo* row = builtin_plugin_info(plugin_id);
    if (row == nullptr) return std::nullopt;
    if (plugin_id == "eq_1band") {
        static constexpr std::size_t gains[] = {4};
        return eq_response(
            row->params,
            [](std::span<const float> v, float rate) { return std::vector<BiquadCoeffs>{eq_1band_section(v, rate)}; },
            gains, overrides, freqs, sample_rate);
    }
    if (plugin_id == "eq_7band") {
        static constexpr std::size_t gains[] = {0, 22};
        return eq_response(
            row->params,
            [](std::span<const float> v, float rate) {
                const auto s = eq_7band_sections(v, rate);
                return std::vector<BiquadCoeffs>(s.begin(), s.end());
            },
            gains, overrides, freqs, sample_rate);
    }
    return std::nullopt;
}

namespace detail {

namespace {

constexpr std::size_t chunk = 32;

class ParametricEq final : public Builtin {
public:
    ParametricEq(const PluginInfo& row, bool seven)
        : Builtin(row), seven_(seven), sections_(seven ? eq_7band_section_count : 1) {
        const std::size_t n = values_.values.size();
        smoothers_.resize(n);
        current_.resize(n);
        design_.assign(sections_, identity_section);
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

    bool set_param(std::string_view id, float v) override {
        if (!set_param_value(values_, id, v)) return false;
        refresh_targets();
        const int i = values_.index_of(id);
        if (is_stepped(values_.infos[static_cast<std::size_t>(i)].unit)) rebuild();
        return true;
    }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, channels_, frames);
        // With no buffer to process the glides still advance by `frames`.
        const std::size_t n = b.n;
        float gains[chunk];
        for (std::size_t start = 0; start < n; start += chunk) {
            const std::size_t len = std::min(chunk, n - start);
            glide(len);
            for (std::size_t i = 0; i < len; ++i) {
                gains[i] = out_.step();
            }
            // Channels in pairs: their independent filter chains overlap.
            std::size_t c = 0;
            for (; c + 1 < b.m; c += 2) {
                float* x0 = buffers[c].data() + start;
                float* x1 = buffers[c + 1].data() + start;
                run_cascades(&cascades_[c * sections_], x0, &cascades_[(c + 1) * sections_], x1, len);
                for (std::size_t i = 0; i < len; ++i) {
                    x0[i] *= gains[i];
                    x1[i] *= gains[i];
                }
            }
            if (c < b.m) {
                float* x = buffers[c].data() + start;
                run_cascades(&cascades_[c * sections_], x, nullptr, nullptr, len);
                for (std::size_t i = 0; i < len; ++i) x[i] *= gains[i];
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
        const auto idle = [](const BiquadSection& s) { return s.c == identity_section && s.z1 == 0.0f && s.z2 == 0.0f; };
        const auto clean = [len](float* x) {
            for (std::size_t i = 0; i < len; ++i) x[i] = finite_or_zero(x[i]);
        };
        for (std::size_t s = 0; s < sections_; ++s) {
            BiquadSection* sa = &ca[s];
            BiquadSection* sb = cb != nullptr ? &cb[s] : nullptr;
            if (idle(*sa)) {
                if (!clean_a) clean(xa);
                clean_a = true;
                sa = nullptr;
            }
            if (sb != nullptr && idle(*sb)) {
                if (!clean_b) clean(xb);
                clean_b = true;
                sb = nullptr;
            }
            if (sa != nullptr && sb != nullptr) {
                for (std::size_t i = 0; i < len; ++i) {
                    xa[i] = sa->run(xa[i]);
                    xb[i] = sb->run(xb[i]);
                }
                clean_a = clean_b = true;
            } else if (sa != nullptr) {
                for (std::size_t i = 0; i < len; ++i) xa[i] = sa->run(xa[i]);
                clean_a = true;
            } else if (sb != nullptr) {
                for (std::size_t i = 0; i < len; ++i) xb[i] = sb->run(xb[i]);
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
        const float t = std::pow(10.0f, sum_db / 20.0f);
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
        for (std::size_t c = 0; c < channels_; ++c)
            for (std::size_t s = 0; s < sections_; ++s) cascades_[c * sections_ + s].c = design_[s];
    }

    bool seven_;
    std::size_t sections_;
    std::vector<ParamSmoother> smoothers_;
    std::vector<float> current_;
    std::vector<BiquadCoeffs> design_;
    std::vector<BiquadSection> cascades_;  // channel-major, sections_ per channel
    std::size_t channels_ = 0;
    ParamSmoother out_{1.0f, 1.0f, 0.0f};
    float coef_chunk_ = 0.0f;
    float rate_ = default_sample_rate;
};

}  // namespace

std::unique_ptr<PluginInstance> make_eq_1band(const PluginInfo& row) { return std::make_unique<ParametricEq>(row, false); }
std::unique_ptr<PluginInstance> make_eq_7band(const PluginInfo& row) { return std::make_unique<ParametricEq>(row, true); }

}  // namespace detail

}  // namespace wavelark::dsp
