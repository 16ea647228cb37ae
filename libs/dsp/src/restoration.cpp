// The two restoration processors: noise reduction and hum removal, thin
// wrappers over the analysis library's reducer and notch cascade.

#include <optional>

#include "builtin.hpp"
#include "wavelark/qel_dsp/dehum.hpp"
#include "wavelark/qel_dsp/noise.hpp"

namespace wavelark::dsp::detail {

namespace {

// print_ is the owned copy of the noise print and outlives any one reducer_, which prepare()
// replaces. The reducer is given the print's address, so print_ has to stay in this member while
// in use.
class NoiseReduction final : public Builtin {
public:
    explicit NoiseReduction(const PluginInfo& row) : Builtin(row), reducer_(default_sample_rate, 2) { apply(); }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        // A new reducer starts without the print and settings, so both are handed over again
        // below.
        reducer_ = qel_dsp::NoiseReducer(sanitize_sample_rate(sample_rate), channel_limit(channels));
        reducer_.set_print(print_ ? &*print_ : nullptr);
        apply();
    }
    void reset() override { reducer_.reset(); }
    void param_changed(std::string_view) override { apply(); }
    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        // The count is capped by the buffer's own size, so a buffer shorter than frames is not
        // overrun.
        for (std::size_t i = 0; i < buffers.size(); ++i)
            reducer_.process_channel(i, buffers[i].data(), std::min(buffers[i].size(), frames));
    }
    // Read from the current reducer, so it should be asked for again after prepare().
    std::uint32_t latency() const override { return static_cast<std::uint32_t>(reducer_.fft_size()); }
    std::optional<std::vector<std::uint8_t>> save_state() const override {
        // Without a print there is nothing to save; the parameter values are not part of this
        // state.
        if (!print_) return std::nullopt;
        return print_->to_bytes();
    }
    bool load_state(std::span<const std::uint8_t> bytes) override {
        // Parsed into a local first, so bytes that fail to parse leave the current print in use.
        std::optional<qel_dsp::NoisePrint> print = qel_dsp::NoisePrint::from_bytes(bytes);
        if (!print) return false;
        print_ = std::move(print);
        reducer_.set_print(&*print_);
        return true;
    }

private:
    void apply() {
        // Positional, so the order must match the settings struct. Values 1 and 3 go from percent
        // to a fraction, 40 to 0.4, and value 4 is a switch that is on from 0.5.
        reducer_.set_settings({value(0), value(1) / 100.0f, value(2), value(3) / 100.0f, value(4) >= 0.5f});
    }

    qel_dsp::NoiseReducer reducer_;
    std::optional<qel_dsp::NoisePrint> print_;
};

// Holds no state besides the filter, so there is nothing to carry over in prepare() except the
// settings derived from the parameters.
class Dehum final : public Builtin {
public:
    explicit Dehum(const PluginInfo& row) : Builtin(row), filter_(default_sample_rate, 2) { apply(); }

    void prepare(float sample_rate, std::uint32_t, std::uint32_t channels) override {
        // The new filter replaces the old one with its history, and apply() must follow to give it
        // the current settings.
        filter_ = qel_dsp::DehumFilter(sanitize_sample_rate(sample_rate), channel_limit(channels));
        apply();
    }
    void reset() override { filter_.reset(); }
    void param_changed(std::string_view) override { apply(); }
    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        // Each buffer is processed in place under its own channel index, up to the shorter of its
        // size and frames.
        for (std::size_t i = 0; i < buffers.size(); ++i)
            filter_.process_channel(i, buffers[i].data(), std::min(buffers[i].size(), frames));
    }

private:
    // values: freq, harmonics, q, auto (no effect on the filter), hum_only.
    void apply() { filter_.set(qel_dsp::derive_dehum_settings(value(0), value(1), value(2), value(4))); }

    qel_dsp::DehumFilter filter_;
};

}  // namespace

std::unique_ptr<PluginInstance> make_noise_reduction(const PluginInfo& row) { return std::make_unique<NoiseReduction>(row); }
std::unique_ptr<PluginInstance> make_dehum(const PluginInfo& row) { return std::make_unique<Dehum>(row); }

}  // namespace wavelark::dsp::detail
