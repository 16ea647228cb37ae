// The built-in catalogue as data.
//
// Sections: choice labels; parameter tables, one per row in catalogue order
// (equalisers, dynamics, reverbs, delay and modulation, harmonic, pitch,
// utilities, restoration, echo and distortion, balance, instruments); the rows.

#include "wavelark/dsp/catalogue.hpp"

#include <limits>

namespace wavelark::dsp {

namespace {

using K = ParamKind;
// Spaces the range evenly. The rows whose range has to reach 0 or go below it use this taper.
constexpr ParamTaper Lin = ParamTaper::Linear;
// A log scale has no place for 0, so every row with this taper has a min above 0. rows_valid does
// not test that, so check it by hand when adding one. On a log scale the middle of 20 to 20000
// lies near 632, not 10010.
constexpr ParamTaper Log = ParamTaper::Log;

// Builds one table row at compile time. Arguments run id, name, min, max, default, unit, taper.
// Three bare numbers stand side by side, and a swap among them is caught only if it breaks min <=
// default <= max. Leave `choices` out except for a Choice row; rows_valid rejects a mismatch
// either way.
constexpr ParamInfo p(std::string_view id, std::string_view name, float min, float max, float def, ParamKind unit,
                      ParamTaper taper, std::span<const std::string_view> choices = {}) {
    // The views and the span are stored without copying the text, so labels must have static
    // storage, as the arrays below do. The last field starts as a quiet NaN in every row, and NaN
    // compares unequal even to itself, so test it with isnan.
    return ParamInfo{id, name, min, max, def, unit, taper, choices, std::numeric_limits<float>::quiet_NaN()};
}

// Choice labels.
constexpr std::string_view eq_types[] = {"Peak", "Low Shelf", "High Shelf", "High Pass", "Low Pass", "Notch",
                                         "Band Pass"};
// The parameter holds the position in this list, not the slope itself: the default 1 in the
// equaliser table selects "12 dB/oct". Reordering labels changes the meaning of values already
// set.
constexpr std::string_view slopes[] = {"6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct"};
// The step from "8" to "12" breaks the pattern, so a count cannot be computed from the index: 2 *
// (index + 1) gives 8 for index 3 but 10 for index 4.
constexpr std::string_view phaser_stages[] = {"2", "4", "6", "8", "12"};
// Index 1, "Full Wave", is the default in the rectifier table, so a new instance does not start on
// the first label.
constexpr std::string_view rectifier_modes[] = {"Half Wave", "Full Wave"};
// Six labels for the range 0 to 5. The order differs from synth_waves: index 0 is "Sine" here and
// "Saw" there, so an index must not be carried from one list to the other.
constexpr std::string_view waveforms[] = {"Sine", "Square", "Saw", "Triangle", "White Noise", "Pink Noise"};
// The value is an index, not a bit count. Setting 16 would be clamped to 2 and select "24"; the
// way to select "16" is to set 0.
constexpr std::string_view dither_bits[] = {"16", "20", "24"};
// The leading "0" makes each index equal to the number on its label. Without it the default 5
// would select "6".
constexpr std::string_view harmonics[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
// Index 0, "Standard", is the default law in the echo table.
constexpr std::string_view echo_laws[] = {"Standard", "Audition"};
// Index and label agree here, so the value can be read directly as a count. Both halves of the
// distortion table share the list and stop at 4, the number of in/out pairs each half has.
constexpr std::string_view point_counts[] = {"0", "1", "2", "3", "4"};
// Two labels for the range 0 to 1. The row is still a Choice and not a Toggle, so it must carry
// labels to pass rows_valid.
constexpr std::string_view balance_laws[] = {"Equal Power", "L/R Cut"};
// Shared by both oscillator rows of the synth, so an added label needs the max raised in both.
constexpr std::string_view synth_waves[] = {"Saw", "Square", "Sine", "Triangle"};
// Index 0, "Gate", is the sampler's default.
constexpr std::string_view play_modes[] = {"Gate", "One Shot"};
// Index 0 means no loop and is the default, so the loop start and end percentages begin alongside
// a loop mode of "Off".
constexpr std::string_view loop_modes[] = {"Off", "Forward", "Ping-Pong"};

// Equalisers.
constexpr ParamInfo eq_1band_params[] = {
    p("type", "Type", 0, 6, 0, K::Choice, Lin, eq_types),
    p("freq", "Freq", 20, 20000, 1000, K::Hz, Log),
    p("gain", "Gain", -24, 24, 0, K::Db, Lin),
    p("q", "Q", 0.1f, 10, 1, K::None, Log),
    p("output_gain", "Output", -24, 24, 0, K::Db, Lin),
};

// The channel strip drives one of these equalisers and forwards to it by id, so renaming hpf_on,
// hpf_freq, or the low shelf, mid or high shelf ids it uses also means editing its forwarding
// list. Rows it does not forward keep the defaults given here: the low-mid and high-mid gains stay
// at 0 dB, the low-pass stays off and the high-pass slope stays at index 1. Changing such a
// default changes the strip too.
constexpr ParamInfo eq_7band_params[] = {
    p("input_gain", "Input", -24, 24, 0, K::Db, Lin),
    p("hpf_on", "HPF", 0, 1, 0, K::Toggle, Lin),
    p("hpf_freq", "HPF Freq", 10, 2000, 80, K::Hz, Log),
    p("hpf_slope", "HPF Slope", 0, 3, 1, K::Choice, Lin, slopes),
    p("low_shelf_freq", "LF Freq", 20, 1000, 100, K::Hz, Log),
    p("low_shelf_gain", "LF Gain", -24, 24, 0, K::Db, Lin),
    p("low_shelf_q", "LF Q", 0.3f, 2, 0.707f, K::None, Log),
    p("low_mid_freq", "LMF Freq", 20, 2000, 250, K::Hz, Log),
    p("low_mid_gain", "LMF Gain", -24, 24, 0, K::Db, Lin),
    p("low_mid_q", "LMF Q", 0.1f, 10, 1, K::None, Log),
    p("mid_freq", "MF Freq", 100, 8000, 1000, K::Hz, Log),
    p("mid_gain", "MF Gain", -24, 24, 0, K::Db, Lin),
    p("mid_q", "MF Q", 0.1f, 10, 1, K::None, Log),
    p("high_mid_freq", "HMF Freq", 500, 20000, 4000, K::Hz, Log),
    p("high_mid_gain", "HMF Gain", -24, 24, 0, K::Db, Lin),
    p("high_mid_q", "HMF Q", 0.1f, 10, 1, K::None, Log),
    p("high_shelf_freq", "HF Freq", 1000, 20000, 8000, K::Hz, Log),
    p("high_shelf_gain", "HF Gain", -24, 24, 0, K::Db, Lin),
    p("high_shelf_q", "HF Q", 0.3f, 2, 0.707f, K::None, Log),
    p("lpf_on", "LPF", 0, 1, 0, K::Toggle, Lin),
    p("lpf_freq", "LPF Freq", 1000, 20000, 18000, K::Hz, Log),
    p("lpf_slope", "LPF Slope", 0, 3, 1, K::Choice, Lin, slopes),
    p("output_gain", "Output", -24, 24, 0, K::Db, Lin),
};

// Dynamics.
constexpr ParamInfo compressor_params[] = {
    p("threshold", "Threshold", -60, 0, -20, K::Db, Lin),
    p("ratio", "Ratio", 1, 100, 4, K::Ratio, Log),
    p("attack", "Attack", 0.01f, 300, 10, K::Ms, Log),
    p("release", "Release", 5, 3000, 100, K::Ms, Log),
    p("knee", "Knee", 0, 24, 6, K::Db, Lin),
    p("makeup", "Makeup", 0, 40, 0, K::Db, Lin),
    p("sc_hpf_on", "SC HPF", 0, 1, 0, K::Toggle, Lin),
    p("sc_hpf_freq", "SC HPF Freq", 20, 500, 100, K::Hz, Log),
    p("limiter", "Limit", 0, 1, 0, K::Toggle, Lin),
    p("lookahead", "Lookahead", 0, 10, 0, K::Ms, Lin),
    p("mix", "Mix", 0, 100, 100, K::Percent, Lin),
};

// The channel strip forwards only threshold, range and release to its own gate. Ratio 100, attack
// 0.5 ms and hold 50 ms reach it as the defaults written here, so editing them alters the strip as
// well.
constexpr ParamInfo expander_gate_params[] = {
    p("threshold", "Threshold", -80, 0, -40, K::Db, Lin),
    p("ratio", "Ratio", 1, 100, 100, K::Ratio, Log),
    p("range", "Range", 0, 80, 80, K::Db, Lin),
    p("attack", "Attack", 0.01f, 100, 0.5f, K::Ms, Log),
    p("hold", "Hold", 0, 2000, 50, K::Ms, Lin),
    p("release", "Release", 1, 4000, 100, K::Ms, Log),
};

// A toggle such as `listen` is a float clamped to 0..1 but not rounded by its range. Code that
// reads one needs a cut-off, as the channel strip does with 0.5.
constexpr ParamInfo de_esser_params[] = {
    p("freq", "Freq", 2000, 16000, 6000, K::Hz, Log),
    p("range", "Range", 0, 40, 10, K::Db, Lin),
    p("threshold", "Threshold", -60, 0, -30, K::Db, Lin),
    p("listen", "Listen", 0, 1, 0, K::Toggle, Lin),
};

// Lookahead starts at 1 ms, while the compressor's may be 0. Threshold and ceiling are separate
// rows with separate clamps, so neither limits the other. The default ceiling of -0.3 dB is a
// factor of about 0.966.
constexpr ParamInfo maximizer_params[] = {
    p("threshold", "Threshold", -30, 0, 0, K::Db, Lin),
    p("ceiling", "Ceiling", -30, 0, -0.3f, K::Db, Lin),
    p("release", "Release", 1, 1000, 50, K::Ms, Log),
    p("lookahead", "Lookahead", 1, 20, 1.5f, K::Ms, Lin),
};

// Row order matters here: the strip reads input_gain, gate_on, comp_on, eq_on and output_gain by
// position 0, 1, 5, 11 and 21. Inserting or moving a row means updating those indices. Each
// forwarded row has the same range as its counterpart in the gate, compressor or equaliser table,
// so a value clamped here passes the second clamp unchanged. The defaults may differ, such as -50
// dB here against -40 dB in the gate, and the strip's default is the one that applies.
constexpr ParamInfo channel_strip_params[] = {
    p("input_gain", "Input", -24, 24, 0, K::Db, Lin),
    p("gate_on", "Gate", 0, 1, 0, K::Toggle, Lin),
    p("gate_threshold", "Gate Thresh", -80, 0, -50, K::Db, Lin),
    p("gate_range", "Gate Range", 0, 80, 40, K::Db, Lin),
    p("gate_release", "Gate Release", 1, 4000, 150, K::Ms, Log),
    p("comp_on", "Comp", 0, 1, 0, K::Toggle, Lin),
    p("comp_threshold", "Comp Thresh", -60, 0, -18, K::Db, Lin),
    p("comp_ratio", "Comp Ratio", 1, 100, 3, K::Ratio, Log),
    p("comp_attack", "Comp Attack", 0.01f, 300, 10, K::Ms, Log),
    p("comp_release", "Comp Release", 5, 3000, 120, K::Ms, Log),
    p("comp_makeup", "Comp Makeup", 0, 40, 0, K::Db, Lin),
    p("eq_on", "EQ", 0, 1, 1, K::Toggle, Lin),
    p("hpf_on", "HPF", 0, 1, 0, K::Toggle, Lin),
    p("hpf_freq", "HPF Freq", 10, 2000, 80, K::Hz, Log),
    p("low_gain", "Low Gain", -24, 24, 0, K::Db, Lin),
    p("low_freq", "Low Freq", 20, 1000, 100, K::Hz, Log),
    p("mid_gain", "Mid Gain", -24, 24, 0, K::Db, Lin),
    p("mid_freq", "Mid Freq", 100, 8000, 1000, K::Hz, Log),
    p("mid_q", "Mid Q", 0.1f, 10, 1, K::None, Log),
    p("high_gain", "High Gain", -24, 24, 0, K::Db, Lin),
    p("high_freq", "High Freq", 1000, 20000, 8000, K::Hz, Log),
    p("output_gain", "Output", -24, 24, 0, K::Db, Lin),
};

// Reverbs: one parameter set, different defaults.
constexpr ParamInfo room_reverb_params[] = {
    p("mix", "Mix", 0, 100, 25, K::Percent, Lin),
    p("pre_delay", "Pre-Delay", 0, 250, 10, K::Ms, Lin),
    p("decay", "Decay", 0.1f, 20, 1.2f, K::Seconds, Log),
    p("size", "Size", 0, 100, 50, K::Percent, Lin),
    p("damping", "HF Damping", 1000, 20000, 6000, K::Hz, Log),
    p("diffusion", "Diffusion", 0, 100, 70, K::Percent, Lin),
    p("width", "Width", 0, 100, 100, K::Percent, Lin),
    p("low_cut", "Low Cut", 20, 1000, 20, K::Hz, Log),
};

// Ids, order and ranges match the room table, so a range edited in one belongs in the other. Mix,
// pre-delay, decay, damping and diffusion have their own defaults, for example 2.5 s of decay
// against 1.2 s; size, width and low cut share theirs.
constexpr ParamInfo plate_reverb_params[] = {
    p("mix", "Mix", 0, 100, 30, K::Percent, Lin),
    p("pre_delay", "Pre-Delay", 0, 250, 20, K::Ms, Lin),
    p("decay", "Decay", 0.1f, 20, 2.5f, K::Seconds, Log),
    p("size", "Size", 0, 100, 50, K::Percent, Lin),
    p("damping", "HF Damping", 1000, 20000, 10000, K::Hz, Log),
    p("diffusion", "Diffusion", 0, 100, 85, K::Percent, Lin),
    p("width", "Width", 0, 100, 100, K::Percent, Lin),
    p("low_cut", "Low Cut", 20, 1000, 20, K::Hz, Log),
};

// Delay and modulation.
constexpr ParamInfo mod_delay_params[] = {
    p("time", "Time", 1, 2000, 250, K::Ms, Log),
    p("feedback", "Feedback", -99, 99, 30, K::Percent, Lin),
    p("mix", "Mix", 0, 100, 30, K::Percent, Lin),
    p("mod_rate", "Mod Rate", 0.01f, 10, 0.5f, K::Hz, Log),
    p("mod_depth", "Mod Depth", 0, 100, 0, K::Percent, Lin),
    p("lpf", "LPF", 500, 20000, 12000, K::Hz, Log),
};

// Feedback takes no negative values and stops at 90 percent. A loop gain of 0.9 loses about 0.9 dB
// on each pass, whereas a gain of 1 would never die away.
constexpr ParamInfo chorus_params[] = {
    p("rate", "Rate", 0.05f, 5, 0.8f, K::Hz, Log),
    p("depth", "Depth", 0, 100, 50, K::Percent, Lin),
    p("delay", "Delay", 5, 30, 12, K::Ms, Lin),
    p("feedback", "Feedback", 0, 90, 0, K::Percent, Lin),
    p("mix", "Mix", 0, 100, 50, K::Percent, Lin),
    p("spread", "Spread", 0, 100, 100, K::Percent, Lin),
};

// Feedback is signed, unlike in the chorus, so both polarities are available up to 95 percent. The
// delay range reaches down to 0.1 ms, where the chorus stops at 5 ms.
constexpr ParamInfo flanger_params[] = {
    p("rate", "Rate", 0.02f, 5, 0.25f, K::Hz, Log),
    p("depth", "Depth", 0, 100, 70, K::Percent, Lin),
    p("delay", "Delay", 0.1f, 10, 2, K::Ms, Lin),
    p("feedback", "Feedback", -95, 95, 50, K::Percent, Lin),
    p("mix", "Mix", 0, 100, 50, K::Percent, Lin),
};

// `stages` is an index into phaser_stages: the default 2 selects "6", not two stages. Its max of 4
// is the last index, so adding a label means raising it as well.
constexpr ParamInfo phaser_params[] = {
    p("rate", "Rate", 0.02f, 5, 0.5f, K::Hz, Log),
    p("depth", "Depth", 0, 100, 70, K::Percent, Lin),
    p("stages", "Stages", 0, 4, 2, K::Choice, Lin, phaser_stages),
    p("feedback", "Feedback", -95, 95, 40, K::Percent, Lin),
    p("center", "Center", 100, 4000, 800, K::Hz, Log),
    p("mix", "Mix", 0, 100, 50, K::Percent, Lin),
};

// Harmonic.
constexpr ParamInfo saturator_params[] = {
    p("drive", "Drive", 0, 36, 6, K::Db, Lin),
    p("bias", "Asymmetry", 0, 100, 0, K::Percent, Lin),
    p("tone", "Tone", 1000, 20000, 20000, K::Hz, Log),
    p("mix", "Mix", 0, 100, 100, K::Percent, Lin),
    p("output", "Output", -24, 12, 0, K::Db, Lin),
};

// `bits` has no unit and no labels, so nothing in the row forces a whole number: 8.5 lies in range
// and is kept as set. The sample rate here is an ordinary parameter in Hz, separate from the rate
// passed to prepare.
constexpr ParamInfo lofi_params[] = {
    p("bits", "Bit Depth", 1, 24, 8, K::None, Lin),
    p("sample_rate", "Sample Rate", 500, 48000, 11025, K::Hz, Log),
    p("noise", "Noise", 0, 100, 0, K::Percent, Lin),
    p("mix", "Mix", 0, 100, 100, K::Percent, Lin),
};

// The output range is lopsided, 24 dB down but only 12 dB up, as in the saturator table.
constexpr ParamInfo rectifier_params[] = {
    p("mode", "Mode", 0, 1, 1, K::Choice, Lin, rectifier_modes),
    p("mix", "Mix", 0, 100, 100, K::Percent, Lin),
    p("output", "Output", -24, 12, 0, K::Db, Lin),
};

// Pitch.
constexpr ParamInfo pitch_shifter_params[] = {
    p("semitones", "Semitones", -24, 24, 0, K::Semitones, Lin),
    p("cents", "Fine", -100, 100, 0, K::Cents, Lin),
    p("mix", "Mix", 0, 100, 100, K::Percent, Lin),
};

// Utilities.
constexpr ParamInfo time_shift_params[] = {
    p("delay_ms", "Delay", 0, 1000, 0, K::Ms, Lin),
    p("delay_samples", "Samples", 0, 10000, 0, K::None, Lin),
};

// The lowest setting is very quiet but not silent: -96 dB is a factor of about 0.000016.
constexpr ParamInfo gain_params[] = {
    p("gain", "Gain", -96, 24, 0, K::Db, Lin),
};

// The id "gain" also appears in the gain table. Ids need to be unique only within one row's list,
// because each instance looks them up in its own values. This range ends at 12 dB, not 24.
constexpr ParamInfo trim_params[] = {
    p("gain", "Trim", -96, 12, 0, K::Db, Lin),
    p("invert", "Phase Invert", 0, 1, 0, K::Toggle, Lin),
};

// The minimum of 1 Hz keeps the cutoff above 0, which the log taper needs.
constexpr ParamInfo dc_offset_removal_params[] = {
    p("cutoff", "Cutoff", 1, 40, 5, K::Hz, Log),
};

// The level cannot exceed 0 dB, and its default of -20 dB is a factor of 0.1, so a new generator
// starts well below full scale. The waveform max of 5 is the last index in waveforms and has to
// follow that list.
constexpr ParamInfo signal_generator_params[] = {
    p("waveform", "Waveform", 0, 5, 0, K::Choice, Lin, waveforms),
    p("freq", "Frequency", 20, 20000, 1000, K::Hz, Log),
    p("level", "Level", -96, 0, -20, K::Db, Lin),
};

// The default 0 stands for the label "16". The max of 2 is the last index of dither_bits.
constexpr ParamInfo dither_params[] = {
    p("bits", "Bit Depth", 0, 2, 0, K::Choice, Lin, dither_bits),
    p("noise_shaping", "Noise Shaping", 0, 1, 0, K::Toggle, Lin),
};

// Restoration.
constexpr ParamInfo noise_reduction_params[] = {
    p("reduce_db", "Reduce By", 0, 60, 20, K::Db, Lin),
    p("amount", "Amount", 0, 100, 100, K::Percent, Lin),
    p("sensitivity", "Sensitivity", 0, 20, 6, K::None, Lin),
    p("smoothing", "Smoothing", 0, 100, 50, K::Percent, Lin),
    p("noise_only", "Output Noise Only", 0, 1, 0, K::Toggle, Lin),
};

// The label "0" is never shown: the range starts at 1.
constexpr ParamInfo dehum_params[] = {
    p("freq", "Frequency", 45, 65, 50, K::Hz, Lin),
    p("harmonics", "Harmonics", 1, 10, 5, K::Choice, Lin, harmonics),
    p("q", "Q", 5, 100, 30, K::None, Log),
    p("auto", "Auto-detect Frequency", 0, 1, 0, K::Toggle, Lin),
    p("hum_only", "Output Hum Only", 0, 1, 0, K::Toggle, Lin),
};

// Echo and distortion.
constexpr ParamInfo echo_params[] = {
    p("time_l", "Delay Time Left", 0, 5000, 500, K::Ms, Lin),
    p("time_r", "Delay Time Right", 0, 5000, 500, K::Ms, Lin),
    p("feedback_l", "Feedback Left", 0, 100, 50, K::Percent, Lin),
    p("feedback_r", "Feedback Right", 0, 100, 50, K::Percent, Lin),
    p("level_l", "Echo Level Left", 0, 100, 50, K::Percent, Lin),
    p("level_r", "Echo Level Right", 0, 100, 50, K::Percent, Lin),
    p("dry_l", "Dry Level Left", 0, 100, 100, K::Percent, Lin),
    p("dry_r", "Dry Level Right", 0, 100, 100, K::Percent, Lin),
    p("bounce", "Echo Bounce", 0, 1, 0, K::Toggle, Lin),
    p("eq_1", "Echo EQ 100 Hz", -15, 15, 0, K::Db, Lin),
    p("eq_2", "Echo EQ 200 Hz", -15, 15, 0, K::Db, Lin),
    p("eq_3", "Echo EQ 400 Hz", -15, 15, 0, K::Db, Lin),
    p("eq_4", "Echo EQ 800 Hz", -15, 15, 0, K::Db, Lin),
    p("eq_5", "Echo EQ 1.6 kHz", -15, 15, 0, K::Db, Lin),
    p("eq_6", "Echo EQ 3.2 kHz", -15, 15, 0, K::Db, Lin),
    p("eq_7", "Echo EQ 6.4 kHz", -15, 15, 0, K::Db, Lin),
    p("eq_8", "Echo EQ 12.8 kHz", -15, 15, 0, K::Db, Lin),
    p("invert_l", "Invert Echo Left", 0, 1, 0, K::Toggle, Lin),
    p("invert_r", "Invert Echo Right", 0, 1, 0, K::Toggle, Lin),
    p("law", "Echo Law", 0, 1, 0, K::Choice, Lin, echo_laws),
};

// The positive and negative halves repeat the same eleven rows. By default each point's output
// equals its input, at -48, -36, -24 and -12 dB, and both point counts are 0. Raising a count to 2
// therefore brings in points 1 and 2 on the straight line until they are moved. Every row is
// clamped alone, so the ranges impose no rising order on the point inputs.
constexpr ParamInfo distortion_params[] = {
    p("floor", "Graph Floor", -120, -6, -60, K::Db, Lin),
    p("dc", "Post-Filter DC Offset", 0, 1, 1, K::Toggle, Lin),
    p("pos_points", "Positive Points", 0, 4, 0, K::Choice, Lin, point_counts),
    p("pos_low", "Positive Floor Output", -120, 0, -60, K::Db, Lin),
    p("pos_top", "Positive 0 dB Output", -120, 0, 0, K::Db, Lin),
    p("pos_1_in", "Positive Point 1 In", -120, 0, -48, K::Db, Lin),
    p("pos_1_out", "Positive Point 1 Out", -120, 0, -48, K::Db, Lin),
    p("pos_2_in", "Positive Point 2 In", -120, 0, -36, K::Db, Lin),
    p("pos_2_out", "Positive Point 2 Out", -120, 0, -36, K::Db, Lin),
    p("pos_3_in", "Positive Point 3 In", -120, 0, -24, K::Db, Lin),
    p("pos_3_out", "Positive Point 3 Out", -120, 0, -24, K::Db, Lin),
    p("pos_4_in", "Positive Point 4 In", -120, 0, -12, K::Db, Lin),
    p("pos_4_out", "Positive Point 4 Out", -120, 0, -12, K::Db, Lin),
    p("neg_points", "Negative Points", 0, 4, 0, K::Choice, Lin, point_counts),
    p("neg_low", "Negative Floor Output", -120, 0, -60, K::Db, Lin),
    p("neg_top", "Negative 0 dB Output", -120, 0, 0, K::Db, Lin),
    p("neg_1_in", "Negative Point 1 In", -120, 0, -48, K::Db, Lin),
    p("neg_1_out", "Negative Point 1 Out", -120, 0, -48, K::Db, Lin),
    p("neg_2_in", "Negative Point 2 In", -120, 0, -36, K::Db, Lin),
    p("neg_2_out", "Negative Point 2 Out", -120, 0, -36, K::Db, Lin),
    p("neg_3_in", "Negative Point 3 In", -120, 0, -24, K::Db, Lin),
    p("neg_3_out", "Negative Point 3 Out", -120, 0, -24, K::Db, Lin),
    p("neg_4_in", "Negative Point 4 In", -120, 0, -12, K::Db, Lin),
    p("neg_4_out", "Negative Point 4 Out", -120, 0, -12, K::Db, Lin),
};

// Balance.
constexpr ParamInfo balance_params[] = {
    p("balance", "Balance", -100, 100, 0, K::Percent, Lin),
    p("law", "Pan Law", 0, 1, 0, K::Choice, Lin, balance_laws),
    p("main_only", "Main Output Only", 0, 1, 0, K::Toggle, Lin),
    p("trim", "Trim", -120, 12, 0, K::Db, Lin),
    p("smooth", "Smoothing", 1, 100, 20, K::Ms, Lin),
};

// Instruments.
constexpr ParamInfo subtractive_synth_params[] = {
    p("osc1_wave", "Osc 1", 0, 3, 0, K::Choice, Lin, synth_waves),
    p("osc2_wave", "Osc 2", 0, 3, 0, K::Choice, Lin, synth_waves),
    p("osc2_semitones", "Osc 2 Pitch", -24, 24, 0, K::Semitones, Lin),
    p("osc2_detune", "Osc 2 Detune", -100, 100, 7, K::Cents, Lin),
    p("osc_mix", "Osc Mix", 0, 100, 50, K::Percent, Lin),
    p("cutoff", "Cutoff", 20, 20000, 2000, K::Hz, Log),
    p("resonance", "Resonance", 0, 100, 20, K::Percent, Lin),
    p("filter_env_amount", "Filter Env", -100, 100, 30, K::Percent, Lin),
    p("amp_attack", "Amp Attack", 0.5f, 5000, 5, K::Ms, Log),
    p("amp_decay", "Amp Decay", 1, 5000, 200, K::Ms, Log),
    p("amp_sustain", "Amp Sustain", 0, 100, 70, K::Percent, Lin),
    p("amp_release", "Amp Release", 1, 10000, 300, K::Ms, Log),
    p("filter_attack", "Filter Attack", 0.5f, 5000, 5, K::Ms, Log),
    p("filter_decay", "Filter Decay", 1, 5000, 300, K::Ms, Log),
    p("filter_sustain", "Filter Sustain", 0, 100, 30, K::Percent, Lin),
    p("filter_release", "Filter Release", 1, 10000, 300, K::Ms, Log),
    p("glide", "Glide", 0, 1000, 0, K::Ms, Lin),
    p("velocity", "Velocity Sens", 0, 100, 70, K::Percent, Lin),
    p("level", "Level", -48, 6, -6, K::Db, Lin),
};

// The three tune rows span 12 semitones each way, one octave down to one octave up. "hat_decay" is
// the closed hat; the open hat has an id and a longer range of its own.
constexpr ParamInfo drum_synth_params[] = {
    p("level", "Level", -48, 6, -6, K::Db, Lin),
    p("kick_tune", "Kick Tune", -12, 12, 0, K::Semitones, Lin),
    p("kick_decay", "Kick Decay", 50, 2000, 450, K::Ms, Log),
    p("snare_tune", "Snare Tune", -12, 12, 0, K::Semitones, Lin),
    p("snare_snappy", "Snare Snappy", 0, 100, 60, K::Percent, Lin),
    p("snare_decay", "Snare Decay", 50, 1000, 220, K::Ms, Log),
    p("hat_decay", "Closed Hat Decay", 20, 500, 80, K::Ms, Log),
    p("open_hat_decay", "Open Hat Decay", 100, 3000, 600, K::Ms, Log),
    p("tom_tune", "Tom Tune", -12, 12, 0, K::Semitones, Lin),
    p("tom_decay", "Tom Decay", 50, 2000, 500, K::Ms, Log),
    p("cymbal_decay", "Cymbal Decay", 200, 6000, 2000, K::Ms, Log),
};

// Velocity limits start at 1 because a MIDI note-on with velocity 0 counts as a note-off. The
// default key and velocity limits cover the full range. Low and high limits are clamped
// separately, as are loop start and end, so the table does not keep a low value below its high
// one. Root note 60 is middle C.
constexpr ParamInfo sampler_params[] = {
    p("root_note", "Root Note", 0, 127, 60, K::None, Lin),
    p("transpose", "Transpose", -48, 48, 0, K::Semitones, Lin),
    p("fine_tune", "Fine Tune", -100, 100, 0, K::Cents, Lin),
    p("key_track", "Key Tracking", 0, 1, 1, K::Toggle, Lin),
    p("key_low", "Lowest Key", 0, 127, 0, K::None, Lin),
    p("key_high", "Highest Key", 0, 127, 127, K::None, Lin),
    p("vel_low", "Lowest Velocity", 1, 127, 1, K::None, Lin),
    p("vel_high", "Highest Velocity", 1, 127, 127, K::None, Lin),
    p("velocity", "Velocity Sens", 0, 100, 70, K::Percent, Lin),
    p("attack", "Attack", 0.1f, 5000, 1, K::Ms, Log),
    p("decay", "Decay", 1, 10000, 300, K::Ms, Log),
    p("sustain", "Sustain", 0, 100, 100, K::Percent, Lin),
    p("release", "Release", 1, 10000, 150, K::Ms, Log),
    p("play_mode", "Play Mode", 0, 1, 0, K::Choice, Lin, play_modes),
    p("start", "Sample Start", 0, 100, 0, K::Percent, Lin),
    p("loop_mode", "Loop", 0, 2, 0, K::Choice, Lin, loop_modes),
    p("loop_start", "Loop Start", 0, 100, 0, K::Percent, Lin),
    p("loop_end", "Loop End", 0, 100, 100, K::Percent, Lin),
    p("level", "Level", -48, 12, 0, K::Db, Lin),
};

using C = PluginCategory;

// The rows, in catalogue order.
constexpr PluginInfo catalogue[] = {
    {"eq_1band", "EQ 1-Band", "EQ1", eq_1band_params, C::Eq, false},
    {"eq_7band", "EQ 7-Band", "EQ7", eq_7band_params, C::Eq, false},
    {"compressor", "Compressor/Limiter", "Comp", compressor_params, C::Dynamics, false},
    {"expander_gate", "Expander/Gate", "Gate", expander_gate_params, C::Dynamics, false},
    {"de_esser", "De-Esser", "DeEss", de_esser_params, C::Dynamics, false},
    {"maximizer", "Maximizer", "Max", maximizer_params, C::Dynamics, false},
    {"channel_strip", "Channel Strip", "Strip", channel_strip_params, C::Dynamics, false},
    {"room_reverb", "Room Reverb", "Room", room_reverb_params, C::Reverb, false},
    {"plate_reverb", "Plate Reverb", "Plate", plate_reverb_params, C::Reverb, false},
    {"mod_delay", "Mod Delay", "ModDly", mod_delay_params, C::Delay, false},
    {"chorus", "Chorus", "Chorus", chorus_params, C::Modulation, false},
    {"flanger", "Flanger", "Flanger", flanger_params, C::Modulation, false},
    {"phaser", "Phaser", "Phaser", phaser_params, C::Modulation, false},
    {"saturator", "Saturator", "Satur", saturator_params, C::Harmonic, false},
    {"lofi", "Lo-Fi", "LoFi", lofi_params, C::Harmonic, false},
    {"rectifier", "Rectifier", "Rectify", rectifier_params, C::Harmonic, false},
    {"pitch_shifter", "Pitch Shifter", "Pitch", pitch_shifter_params, C::PitchShift, false},
    {"time_shift", "Time Shift", "TShift", time_shift_params, C::Other, false},
    {"gain", "Gain", "Gain", gain_params, C::Other, false},
    {"trim", "Trim", "Trim", trim_params, C::Other, false},
    {"invert", "Invert", "Invert", {}, C::Other, false},
    {"dc_offset_removal", "DC Offset Removal", "DC Rmv", dc_offset_removal_params, C::Other, false},
    {"signal_generator", "Signal Generator", "SigGen", signal_generator_params, C::Other, false},
    {"dither", "Dither", "Dither", dither_params, C::Dither, false},
    {"qel_noise_reduction", "Noise Reduction", "NoiseRed", noise_reduction_params, C::Restoration, false},
    {"qel_dehum", "DeHum", "DeHum", dehum_params, C::Restoration, false},
    {"qel_echo", "Echo", "Echo", echo_params, C::Delay, false},
    {"qel_distortion", "Distortion", "Distort", distortion_params, C::Harmonic, false},
    {"qel_balance", "Stereo Balance", "Balance", balance_params, C::Other, false},
    {"subtractive_synth", "Subtractive Synth", "SubSynth", subtractive_synth_params, C::Instrument, true},
    {"drum_synth", "Drum Synth", "Drums", drum_synth_params, C::Instrument, true},
    {"sampler", "Sampler", "Sampler", sampler_params, C::Instrument, true},
};

// Adding or removing a row stops the build until builtin_plugin_count is changed to match; it
// stands at 32 for the rows above.
static_assert(std::size(catalogue) == builtin_plugin_count);

// The descriptor invariant that ParamInfo::clamp relies on.
constexpr bool rows_valid() {
    // Walks every row at compile time. A row with an empty parameter list, such as "invert", skips
    // the inner loop and has only its short name tested.
    for (const PluginInfo& row : catalogue) {
        // At most 8 characters. "SubSynth" and "NoiseRed" use all 8; full names have no limit
        // here.
        if (row.short_name.size() > 8) return false;
        for (const ParamInfo& q : row.params) {
            // Written as a negated chain so that NaN fails too, since any comparison with NaN is
            // false. It also rejects a swapped min and max, because no default can satisfy both
            // halves.
            if (!(q.min <= q.default_value && q.default_value <= q.max)) return false;
            // Fails when a Choice row has no labels or another kind of row has some. The number of
            // labels is not compared with the range, so max has to be kept at the last index by
            // hand.
            if ((q.unit == K::Choice) != !q.choices.empty()) return false;
        }
    }
    return true;
}
// Evaluating the check here turns a bad row into a build error, with no cost at run time.
static_assert(rows_valid());

}  // namespace

// The span views the static table, so it stays valid for the whole program and its order is the
// row order above.
std::span<const PluginInfo> builtin_catalogue() { return catalogue; }

// Exact, case-sensitive search by id, not by display name: "qel_echo" is found but "Echo" is not.
// The pointer leads into the static table, so callers may keep it and must not free it.
const PluginInfo* builtin_plugin_info(std::string_view id) {
    for (const PluginInfo& row : catalogue)
        if (row.id == id) return &row;
    // An unknown or empty id ends here, so a caller that dereferences the result directly must
    // pass an id from the table.
    return nullptr;
}

}  // namespace wavelark::dsp
