// Channel strip: input gain, expander/gate, compressor, seven-band equaliser
// and output gain, in that fixed order. The stages are the real processors,
// fed a subset of the strip's parameters under their own ids; a stage that
// is switched off is not called, so it resumes where it stopped.

#include "dynamics.hpp"
#include "parametric_eq.hpp"
#include "wavelark/dsp/catalogue.hpp"

namespace wavelark::dsp::detail {

namespace {

// Names the target of a forwarded parameter. The processing order is set in process, not by these
// values.
enum class Stage : std::uint8_t { Gate, Compressor, Eq };

struct Forward {
    std::string_view strip_id;
    Stage stage;
    std::string_view stage_id;
};

// Each strip id must exist in the strip's table, since the lookups are dereferenced unchecked. The
// five parameters missing here, three switches and two gains, are handled by the strip itself.
constexpr Forward forwards[] = {
    {"gate_threshold", Stage::Gate, "threshold"},
    {"gate_range", Stage::Gate, "range"},
    {"gate_release", Stage::Gate, "release"},
    {"comp_threshold", Stage::Compressor, "threshold"},
    {"comp_ratio", Stage::Compressor, "ratio"},
    {"comp_attack", Stage::Compressor, "attack"},
    {"comp_release", Stage::Compressor, "release"},
    {"comp_makeup", Stage::Compressor, "makeup"},
    {"hpf_on", Stage::Eq, "hpf_on"},
    {"hpf_freq", Stage::Eq, "hpf_freq"},
    {"low_gain", Stage::Eq, "low_shelf_gain"},
    {"low_freq", Stage::Eq, "low_shelf_freq"},
    {"mid_gain", Stage::Eq, "mid_gain"},
    {"mid_freq", Stage::Eq, "mid_freq"},
    {"mid_q", Stage::Eq, "mid_q"},
    {"high_gain", Stage::Eq, "high_shelf_gain"},
    {"high_freq", Stage::Eq, "high_shelf_freq"},
};

// Positions in channel_strip_params; gate_on follows input_gain as 1. They must move with the
// table.
enum : std::size_t { input_gain, gate_on, comp_on = 5, eq_on = 11, output_gain = 21 };

// Dereferences without a check, so only ids present in the catalogue may be passed.
const PluginInfo& row_of(std::string_view id) { return *builtin_plugin_info(id); }

class ChannelStrip final : public Builtin {
public:
    explicit ChannelStrip(const PluginInfo& row)
        : Builtin(row), gate_(row_of("expander_gate")), comp_(row_of("compressor")), eq_(row_of("eq_7band"), true) {
        comp_.set_param("knee", 6.0f);
        // The strip's defaults differ from the stages' own, so they are pushed down before the
        // resets.
        for (const Forward& f : forwards) stage(f.stage).set_param(f.stage_id, *values_.lookup(f.strip_id));
        gate_.reset();
        comp_.reset();
        eq_.reset();
        // Targets are set first, so settling starts both gains there instead of gliding from 1.
        update_gains();
        in_.settle();
        out_.settle();
    }

    void prepare(float sample_rate, std::uint32_t max_block, std::uint32_t channels) override {
        channels_ = channel_limit(channels);
        const float rate = sanitize_sample_rate(sample_rate);
        gate_.prepare(rate, max_block, static_cast<std::uint32_t>(channels_));
        comp_.prepare(rate, max_block, static_cast<std::uint32_t>(channels_));
        eq_.prepare(rate, max_block, static_cast<std::uint32_t>(channels_));
        in_.coef = time_constant_coef(0.02f, rate);
        out_.coef = in_.coef;
        // Comes last, once every stage has the new rate and both smoothers their coefficient.
        reset();
    }

    void reset() override {
        gate_.reset();
        comp_.reset();
        eq_.reset();
        in_.settle();
        out_.settle();
    }

    void param_changed(std::string_view id) override {
        // Switches and the strip's own gains match no entry, so the loop leaves the stages alone.
        for (const Forward& f : forwards)
            if (f.strip_id == id) stage(f.stage).set_param(f.stage_id, *values_.lookup(id));
        // Moves only the targets; process glides towards them.
        update_gains();
    }

    float gain_reduction_db() const override {
        float r = 0.0f;
        // A stage that is off is no longer processed, so its reading is left out. Stages in series
        // add in dB: 3 and 4 give 7.
        if (value(gate_on) >= 0.5f) r += gate_.gain_reduction_db();
        if (value(comp_on) >= 0.5f) r += comp_.gain_reduction_db();
        return r;
    }

    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        const Block b = block_of(buffers, channels_, frames);
        apply_gain(in_, buffers, b);
        // Stages get b.n, not frames: with buffers of 512 and 480 samples and 512 frames, all run
        // 480.
        if (value(gate_on) >= 0.5f) gate_.process(buffers, b.n);
        if (value(comp_on) >= 0.5f) comp_.process(buffers, b.n);
        if (value(eq_on) >= 0.5f) eq_.process(buffers, b.n);
        apply_gain(out_, buffers, b);
    }

private:
    PluginInstance& stage(Stage s) {
        if (s == Stage::Gate) return gate_;
        if (s == Stage::Compressor) return comp_;
        // Everything else is the equaliser, so a new stage needs its own test above.
        return eq_;
    }

    void update_gains() {
        in_.target = db_to_gain(value(input_gain));
        out_.target = db_to_gain(value(output_gain));
    }

    // Also turns non-finite samples into 0, so no stage ever sees one.
    static void apply_gain(ParamSmoother& g, std::span<std::vector<float>> buffers, const Block& b) {
        // With a steady gain, each channel can be run through in one pass.
        if (!g.gliding()) {
            const float k = g.current;
            for (std::size_t c = 0; c < b.m; ++c)
                for (std::size_t i = 0; i < b.n; ++i) buffers[c][i] = finite_or_zero(buffers[c][i]) * k;
            return;
        }
        for (std::size_t i = 0; i < b.n; ++i) {
            // Steps once per frame, outside the channel loop, so channels share one gain and the
            // glide's speed does not depend on their number.
            const float k = g.step();
            for (std::size_t c = 0; c < b.m; ++c) buffers[c][i] = finite_or_zero(buffers[c][i]) * k;
        }
    }

    ExpanderGate gate_;
    Compressor comp_;
    ParametricEq eq_;
    // Zero until prepare, so apply_gain changes no buffer before then.
    std::size_t channels_ = 0;
    ParamSmoother in_{1.0f, 1.0f, 0.0f};
    ParamSmoother out_{1.0f, 1.0f, 0.0f};
};

}  // namespace

std::unique_ptr<PluginInstance> make_channel_strip(const PluginInfo& row) { return std::make_unique<ChannelStrip>(row); }

}  // namespace wavelark::dsp::detail
