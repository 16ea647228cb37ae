// Shared operations of the effect map, identification, the readers and
// predicates, and the mappings of Amplify, Studio Reverb, the graphic
// equalizers, Distortion and the VST3 Single-band Compressor.

#include "wavelark/qel_sesx/fxmap.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "fxmap_detail.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/base/level.hpp"

namespace wavelark::qel_sesx {

namespace detail {

// Goes through le_u32, so the bounds check lives in one place. The integer is built with shifts
// and its bits are then copied into the float, which avoids an aliasing cast. NaN and infinity
// come back as ordinary results; use finite_f32 where they must not.
std::optional<float> le_f32(std::span<const std::uint8_t> b, std::size_t at) {
    const auto u = le_u32(b, at);
    if (!u) return std::nullopt;
    float v = 0;
    std::memcpy(&v, &*u, sizeof v);
    return v;
}

// Empty when four bytes do not fit at the offset. The offset is compared with the size first, so
// the subtraction after it cannot wrap. In a 10-byte buffer, offset 6 is readable and offset 7 is
// not.
std::optional<std::uint32_t> le_u32(std::span<const std::uint8_t> b, std::size_t at) {
    if (at > b.size() || b.size() - at < 4) return std::nullopt;
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// One empty result covers both a read past the end and a stored NaN or infinity, so callers can go
// straight on to range checks.
std::optional<double> finite_f32(std::span<const std::uint8_t> b, std::size_t at) {
    const auto v = le_f32(b, at);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return static_cast<double>(*v);
}

// The comparison starts at the second byte; the first byte is not looked at. Anything shorter than
// 8 bytes is refused before the comparison runs.
bool has_signature(std::span<const std::uint8_t> b) {
    if (b.size() < 8) return false;
    return std::equal(plugin_state_signature.begin(), plugin_state_signature.end(), b.begin() + 1);
}

// With 8 to 11 bytes the signature may match, but le_u32 is then empty. An empty optional never
// equals a number, so such a buffer fails too.
bool has_header(std::span<const std::uint8_t> b, std::uint32_t kind) {
    return has_signature(b) && le_u32(b, 8) == kind;
}

const ReportNote value_scale_note{"สเกลค่าของ Audition อนุมานจากไฟล์ตัวอย่าง: ฟังและปรับซ้ำ",
                                  "Audition's value scale inferred from sample sessions: check by ear"};

EffectMapping single_insert(PlannedInsert insert, std::string summary) {
    EffectMapping m;
    m.inserts.push_back(std::move(insert));
    m.summary = std::move(summary);
    return m;
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3. The value must be finite and fit 64
// bits, because the cast is undefined otherwise.
std::int64_t round_half_away(double v) { return static_cast<std::int64_t>(std::round(v)); }

}  // namespace detail

using namespace detail;

namespace {

namespace ids {
// These strings are compared with the output of normalized_effect_id, so they must stay in lower
// case without outer spaces. The plain GUIDs are 36 characters long and the "3:" forms 37, lengths
// that several functions below test before comparing.
constexpr std::string_view hard_limiter_a = "e0b23f05-f1a7-4ef7-9b50-7ec3e3002058";
constexpr std::string_view hard_limiter_b = "57c2006b-d675-40bc-a1aa-f7764ef79959";
constexpr std::string_view amplify = "f14fee7d-fe5f-4202-b790-f53209e56411";
constexpr std::string_view studio_reverb = "7ea99d31-ca8f-454f-acd7-81a258efb336";
constexpr std::string_view dynamics = "1eee85a7-3087-439e-906d-dc6204330e25";
constexpr std::string_view dynamics_processing = "f76dad9c-77da-477a-9939-eefefc5c23bd";
constexpr std::string_view parametric_eq = "8edcd326-33de-4a4d-985b-f1bf48ed1427";
constexpr std::string_view graphic_eq_10 = "3792d46f-5036-4be6-ab5a-177622246a5d";
constexpr std::string_view graphic_eq_30 = "c6ba8ed5-e0d5-4ed9-a209-08adec9b18a9";
constexpr std::string_view denoise = "c6762838-e451-4d22-9c90-b0eaa734605a";
constexpr std::string_view pitch_shifter = "164b4e8a-7105-406b-b23b-1ef2cc4d8957";
constexpr std::string_view echo = "f205d7b7-5e0b-421b-bc6d-5f27096ba192";
constexpr std::string_view delay = "5e85f068-b39d-4c63-9912-2030f6f0041e";
constexpr std::string_view distortion = "9b66ab13-4d1b-469a-88c6-b807fcf1df16";
constexpr std::string_view notch_filter = "ee38cdc5-5914-4a75-b7dd-73a265e55c31";
constexpr std::string_view deesser = "ffbe710f-cd69-4139-ad26-65603616d9d4";
constexpr std::string_view tube_compressor = "f527fd12-24bf-411f-a46e-5b997cec32d4";
constexpr std::string_view multiband_compressor = "3981e750-c8ae-40a2-889f-41a01c7efa03";
constexpr std::string_view reverb = "db912dc1-cfd7-4c26-8bbc-ffe2a16ded2d";
constexpr std::string_view convolution_reverb = "99c2e75f-0bdb-48d8-8b51-2bac2e26b2cf";
constexpr std::string_view analog_delay_vst3 = "3:5653545a 6e414441 6e616c6f 67204465";
constexpr std::string_view distortion_vst3 = "3:5653545a 6e575344 6973746f 7274696f";
constexpr std::string_view convolution_reverb_vst3 = "3:5653545a 6e435243 6f6e766f 6c757469";
constexpr std::string_view single_band_vst3 = "3:5653545a 6e534353 696e676c 652d6261";
constexpr std::string_view full_reverb = "7dc63abb-812a-410a-aaf0-53bcbe298c84";
constexpr std::string_view fft_filter = "4f327230-f04c-4c34-9ea5-a998b4459221";
constexpr std::string_view single_band = "2da3e2bc-5005-481c-bbeb-7689d3169edf";
}  // namespace ids

// The lenient decoder takes its alphabet from base's encoder, so both
// directions stand on one table: sextets 0..63 in order encode to exactly
// the alphabet.
const std::array<std::int8_t, 256>& sextet_table() {
    // Built once, on the first call, and shared by later calls. Each entry is the 6-bit value of a
    // character, or -1 for a character outside the alphabet.
    static const std::array<std::int8_t, 256> table = [] {
        // 64 values of 6 bits are 384 bits, exactly 48 bytes. As 48 is a multiple of three, the
        // encoded text carries no padding.
        std::array<std::uint8_t, 48> ramp{};
        for (int s = 0; s < 64; ++s)
            for (int bit = 0; bit < 6; ++bit)
                if ((s >> (5 - bit)) & 1) {
                    // Bits are laid down most significant first, as Base64 reads them. For s = 1
                    // only bit 5 is set, so pos is 11 and the mask 0x10 goes into byte 1.
                    const int pos = s * 6 + bit;
                    ramp[static_cast<std::size_t>(pos / 8)] |= static_cast<std::uint8_t>(0x80 >> (pos % 8));
                }
        const std::string alphabet = base::base64_encode(ramp);
        std::array<std::int8_t, 256> t{};
        // The -1 has to be in place before the alphabet is written, since 0 is a valid sextet and
        // could not mark an unknown character.
        t.fill(-1);
        for (std::size_t i = 0; i < alphabet.size() && i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        return t;
    }();
    return table;
}

// Tells map_effect what bytes to hand a mapper: none for Parameters, the first 256 decoded bytes
// for State, or as many as the row's own limit for Chunk. State gives up when nothing decodes,
// while Chunk passes on even an empty buffer.
enum class Source : std::uint8_t { Parameters, State, Chunk };

}  // namespace

// A NaN or infinite value is dropped without a trace, so the insert then simply lacks that
// parameter. Values are appended with no search for an earlier one of the same id, so callers add
// each id once.
void with_param(PlannedInsert& insert, std::string_view id, double value) {
    if (!std::isfinite(value)) return;
    insert.params.push_back({std::string(id), static_cast<float>(value)});
}

PlannedInsert gain_insert(double gain_db) {
    PlannedInsert p;
    p.plugin = "gain";
    // Clamping comes before with_param's finite test, so plus infinity becomes 24 dB and minus
    // infinity the silence level instead of being dropped. A NaN leaves a gain insert that carries
    // no parameter.
    if (!std::isnan(gain_db)) with_param(p, "gain", std::clamp<double>(gain_db, base::silence_db, 24.0));
    return p;
}

// Adding the same note twice has no effect, so mappers can call this from several branches. Notes
// keep the order in which they were first added.
void with_note(EffectMapping& mapping, const ReportNote& note) {
    if (std::find(mapping.notes.begin(), mapping.notes.end(), note) == mapping.notes.end())
        mapping.notes.push_back(note);
}

void prepend_insert(EffectMapping& mapping, PlannedInsert insert) {
    mapping.inserts.insert(mapping.inserts.begin(), std::move(insert));
}

// Lenient Base64: characters outside the alphabet are skipped, '=' ends the text, and bits left
// over that do not fill a byte are dropped. It reports no error; unusable text gives an empty
// vector, and output stops at the limit.
std::vector<std::uint8_t> decode_preset_chunk(std::string_view text, std::size_t limit) {
    const auto& table = sextet_table();
    // An upper bound for any text, so the fast path can write by index. Seven characters reserve 1
    // * 3 + 3 = 6 bytes for the 5 they can produce. The surplus is cut off at the end.
    std::vector<std::uint8_t> out(std::min(limit, text.size() / 4 * 3 + 3));
    std::size_t size = 0;
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && size < limit) {
        // Whole groups of four alphabet characters go three bytes at a time.
        if (bits == 0 && n - i >= 4 && limit - size >= 3) {
            // Reached only on a group boundary, with four characters left and room for three
            // bytes. A stray character inside a group leaves bits pending, and the slow path then
            // runs until the count is back to zero.
            const std::int8_t a = table[static_cast<unsigned char>(text[i])],
                              b = table[static_cast<unsigned char>(text[i + 1])],
                              c = table[static_cast<unsigned char>(text[i + 2])],
                              d = table[static_cast<unsigned char>(text[i + 3])];
            // The marker -1 has its sign bit set, so the OR turns negative as soon as one of the
            // four is outside the alphabet. The group is then left to the slow path, which takes
            // one character and lets the loop try again.
            if ((a | b | c | d) >= 0) {
                const std::uint32_t v = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                                        (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
                out[size] = static_cast<std::uint8_t>(v >> 16);
                out[size + 1] = static_cast<std::uint8_t>(v >> 8);
                out[size + 2] = static_cast<std::uint8_t>(v);
                size += 3;
                i += 4;
                continue;
            }
        }
        const char ch = text[i++];
        // Whatever follows the first padding character is ignored, even if it would decode.
        if (ch == '=') break;
        const std::int8_t v = table[static_cast<unsigned char>(ch)];
        // Line breaks and spaces land here. Skipping them leaves the pending bits alone, so a
        // group may be split across lines.
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // At most one byte is ready per character. Starting from zero, the pending count runs 6,
        // 12 to 4, 10 to 2, 8 to 0, so four characters give three bytes.
        if (bits >= 8) {
            bits -= 8;
            if (size >= out.size()) out.push_back(0);
            out[size++] = static_cast<std::uint8_t>((acc >> bits) & 0xff);
            // Clears the bits just written, so the accumulator holds only the pending ones and the
            // next shift cannot carry old data into the output.
            acc &= (1u << bits) - 1;
        }
    }
    out.resize(size);
    return out;
}

// The form in which ids are compared throughout: Unicode white space trimmed from the ends and
// ASCII letters in lower case. Length checks on ids are meant for this form, not the raw one.
std::string normalized_effect_id(std::string_view component_id) {
    std::string s(base::trim_unicode(component_id));
    return base::ascii_lower(s);
}

// The first parameter with the index decides. If its value is absent or not finite the result is
// empty, even when a later duplicate of the same index holds a usable value. Callers therefore get
// either a finite number or nothing.
std::optional<double> param_value(const SesxComponent& component, std::int64_t index) {
    if (index < 0) return std::nullopt;
    for (const SesxParameter& p : component.parameters) {
        if (p.index != index) continue;
        if (p.value && std::isfinite(*p.value)) return p.value;
        return std::nullopt;
    }
    return std::nullopt;
}

// ---- readers and predicates ----

std::optional<std::vector<std::uint8_t>> read_plugin_state(const SesxComponent& component) {
    if (!component.preset_chunk_data) return std::nullopt;
    // Readers of this state see no more than 256 bytes, so an offset past that is always out of
    // range for them. A mapper that needs more must use a Chunk row with its own limit.
    auto bytes = decode_preset_chunk(*component.preset_chunk_data, 256);
    // Text that decodes to nothing counts as no state, so a caller that gets a value knows it
    // holds at least one byte.
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

// Works from parameters 2 (left) and 3 (right). Without a left value there is no reading; a
// missing right value takes the left one.
std::optional<AmplifyReading> read_amplify(const SesxComponent& component) {
    const auto left = param_value(component, 2);
    if (!left) return std::nullopt;
    // Stretches 0..1 onto -96..+48 dB. A stored 0.75 gives 0.75 * 144 - 96 = +12 dB, and two
    // thirds gives 0 dB.
    const double l = *left * 144 - 96;
    const auto right = param_value(component, 3);
    const double r = right ? *right * 144 - 96 : l;
    AmplifyReading out;
    if (std::abs(l - r) < 0.05) {
        out.gain_db = l;
        // Only a gain of practically 0 dB counts as certain. Any other value rests on the inferred
        // scale, which makes map_amplify add the scale note and clear as_is.
        out.certain = std::abs(l) < 0.05;
        out.summary = fmt::format("{:+.1f} dB", l);
    } else {
        // Unequal channels become one gain, the mean of the two decibel values: left +6 and right
        // 0 give +3 dB. The summary keeps both originals, and the reading is never certain.
        out.gain_db = (l + r) / 2;
        out.certain = false;
        out.summary = fmt::format("ซ้าย {:+.1f} dB, ขวา {:+.1f} dB » {:+.1f} dB", l, r, out.gain_db);
    }
    return out;
}

std::string time_text(double value) {
    std::string s = fmt::format("{:.2f}", value);
    // Zeros are stripped only when there is a decimal point, so text without one is left whole.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // A small negative such as -0.001 prints as "-0.00" and is stripped to "-0"; this drops the
    // sign.
    if (s == "-0") s = "0";
    return s;
}

namespace {
// Replaces the first listed ending that matches and reports whether one did. With no match the
// text stays as it was.
bool replace_ending(std::string& text, std::span<const std::string_view> endings, std::string_view replacement) {
    for (std::string_view e : endings)
        if (text.ends_with(e)) {
            text.resize(text.size() - e.size());
            text += replacement;
            return true;
        }
    return false;
}
}  // namespace

// Rewords a note from unmapped_effect_note for an effect that is inserted bypassed on a clip. The
// two languages are handled separately, and a text without a known ending comes back unchanged.
ReportNote clip_bypass_note(const ReportNote& note) {
    // These endings must match the closing words of the notes in unmapped_effect_note character
    // for character. Rewording a note there without changing the list here would leave the bypass
    // unmentioned.
    static constexpr std::array<std::string_view, 2> thai = {": ใช้ค่าของ Tovrin Audio",
                                                             ": ใช้เอคโคของ Tovrin Audio ที่ค่าตั้งต้น"};
    static constexpr std::array<std::string_view, 2> english = {": Tovrin Audio's settings used",
                                                                ": Tovrin Audio's Echo at its own settings"};
    ReportNote out = note;
    replace_ending(out.thai, thai, ": ในคลิปจึงใส่ไว้แบบบายพาส");
    replace_ending(out.english, english, ": inserted bypassed on the clip");
    return out;
}

bool is_hard_limiter(const SesxComponent& component) {
    const std::string id = normalized_effect_id(component.component_id);
    return id == ids::hard_limiter_a || id == ids::hard_limiter_b;
}

// Explains effects that have no row in the mapper table. An empty result means only that there is
// no special note for this one; it does not mean that the effect can be mapped.
std::optional<ReportNote> unmapped_effect_note(std::string_view component_id, std::string_view name) {
    const std::string id = normalized_effect_id(component_id);
    if (id == ids::full_reverb)
        return ReportNote{
            "Full Reverb: ระดับ Dry/Early Reflections/Reverberation และเวลาดีเคย์ไม่ได้เก็บเป็นสเกลที่ยืนยันได้ (55 จาก 63 "
            "ไฟล์ตัวอย่างเก็บ Dry 0.3655 รวมพรีเซ็ตของ Adobe): ใช้ค่าของ Tovrin Audio",
            "Full Reverb: Dry/Early Reflections/Reverberation levels and decay are not on a scale that can be confirmed "
            "(55 of 63 sample sessions store Dry 0.3655, Adobe's presets included): Tovrin Audio's settings used"};
    if (id == ids::fft_filter)
        return ReportNote{"FFT Filter: เส้นโค้งที่วาดเอง (สูงสุด 100 จุด) EQ 7 แบนด์ตามไม่ได้ และ Adobe ไม่ระบุสเกลแกนเกน: "
                          "ใช้ค่าของ Tovrin Audio",
                          "FFT Filter: a drawn curve (up to 100 points) the 7-band EQ cannot follow, and Adobe does not "
                          "document its gain axis: Tovrin Audio's settings used"};
    if (id == ids::single_band)
        return ReportNote{"Single-band Compressor: ไม่มีค่าที่อ่านได้ในไฟล์: ใช้ค่าของ Tovrin Audio",
                          "Single-band Compressor: no readable state in the file: Tovrin Audio's settings used"};
    // Multitap Delay has no entry among the ids, so it is recognised by name, in any letter case
    // and anywhere in the name. This runs last, so a known id wins over the name.
    const std::string lower = base::ascii_lower(name);
    if (lower.find("multitap") != std::string::npos)
        return ReportNote{"Multitap Delay: ไม่มีในไฟล์ตัวอย่างจึงไม่รู้ลำดับค่า: ใช้เอคโคของ Tovrin Audio ที่ค่าตั้งต้น",
                          "Multitap Delay: not in the sample sessions, its value layout is unknown: Tovrin Audio's Echo at "
                          "its own settings"};
    return std::nullopt;
}

namespace detail {
// Parameters 2 and 1 must be present and within bounds. Parameter 5 may be missing, but if present
// it must be at least 0.04. With p2 = 0.1 and p1 = 0.05 the result is true without p5 and false
// with p5 = 0.03.
bool reverb_measured(const SesxComponent& c) {
    const auto p2 = param_value(c, 2), p1 = param_value(c, 1), p5 = param_value(c, 5);
    return p2 && *p2 >= 0.095 && p1 && *p1 <= 0.055 && !(p5 && *p5 < 0.04);
}
}  // namespace detail

// Amplify and the hard limiters pass by id alone; the reverbs and the VST3 compressor must also
// pass a test of their stored data. Unlisted effects are not confirmed.
bool level_confirmed(const SesxComponent& component) {
    const std::string id = normalized_effect_id(component.component_id);
    if (id.size() != 36 && id.size() != 37) return false;
    if (id == ids::amplify || id == ids::hard_limiter_a || id == ids::hard_limiter_b) return true;
    if (id == ids::reverb) return reverb_measured(component);
    // Measures the encoded text, not the decoded bytes, so a long chunk need not be decoded to
    // learn its rough size.
    const auto trimmed_length = [&]() -> std::size_t {
        return component.preset_chunk_data ? base::trim_unicode(*component.preset_chunk_data).size() : 0;
    };
    if (id == ids::convolution_reverb || id == ids::convolution_reverb_vst3)
        return component.preset_chunk_data && trimmed_length() * 3 >= 4096;
    if (id == ids::single_band_vst3) {
        // The same estimate for about 100 bytes: 133 characters give 399 and fail, 134 give 402
        // and pass.
        if (!component.preset_chunk_data || trimmed_length() * 3 < 400) return false;
        const auto state = read_plugin_state(component);
        // 44 bytes cover the float at offset 40. The float at 44 needs 48, which is tested before
        // it is read.
        if (!state || state->size() < 44) return false;
        const auto attack = finite_f32(*state, 40);
        if (!attack || *attack < 0 || *attack > 0.5 || state->size() < 48) return false;
        const auto release = finite_f32(*state, 44);
        // Confirmed only near one pair of times: an attack from 0 to 0.5 together with a release
        // from 195 to 205.
        return release && std::abs(*release - 200) <= 5;
    }
    return false;
}

bool is_one_channel_amplify(const SesxComponent& component) {
    if (normalized_effect_id(component.component_id) != ids::amplify) return false;
    const auto channel = param_value(component, 0);
    // The stored fraction counts 32nds, and the result must lie within a quarter step of 1.
    // 0.03125 gives exactly 1 and passes, 0.0625 gives 2 and fails. A missing value fails too.
    return channel && std::abs(*channel * 32 - 1) < 0.25;
}

// Any keyframe on any parameter refuses the tail, whatever the effect. After that the hard
// limiters and Amplify pass by id, while Delay and Echo also depend on their values.
bool allows_audition_tail(const SesxComponent& component) {
    for (const SesxParameter& p : component.parameters)
        if (!p.keyframes.empty()) return false;
    bool in_range = true;
    for (const SesxParameter& p : component.parameters)
        if (p.value && !(*p.value >= 0 && *p.value <= 1)) in_range = false;
    const std::string id = normalized_effect_id(component.component_id);
    // Admits plain GUIDs only; the 37-character VST3 ids stop here.
    if (id.size() != 36) return false;
    if (id == ids::hard_limiter_a || id == ids::hard_limiter_b || id == ids::amplify) return true;
    // An absent or non-finite value passes every bound.
    const auto passes = [&](std::int64_t i, auto&& bound) {
        const auto v = param_value(component, i);
        return !v || bound(*v);
    };
    if (id == ids::delay) return in_range && passes(6, [](double v) { return v < 0.25; });
    if (id == ids::echo) {
        if (!in_range) return false;
        // The small excess over 0.75 absorbs rounding, so a stored three quarters still passes.
        for (std::int64_t i : {2, 3})
            if (!passes(i, [](double v) { return v <= 0.750000001; })) return false;
        // All eight values must sit at the middle, 0.5, within 0.001. One that has been moved
        // refuses the tail.
        for (std::int64_t i = 6; i <= 13; ++i)
            if (!passes(i, [](double v) { return std::abs(v - 0.5) < 0.001; })) return false;
        return passes(15, [](double v) { return v < 0.5; }) && passes(16, [](double v) { return v < 0.25; });
    }
    return false;
}

// Narrower than allows_audition_tail: the hard limiters pass that test but are not listed here.
bool is_master_tail_effect(const SesxComponent& component) {
    if (!allows_audition_tail(component)) return false;
    const std::string id = normalized_effect_id(component.component_id);
    return id == ids::echo || id == ids::delay || id == ids::amplify;
}

void keyframes_within(std::vector<std::pair<std::int64_t, double>>& out,
                      std::span<const std::pair<std::int64_t, double>> source, const SesxClip& clip, std::int64_t end) {
    // Both bounds are strict, so a keyframe exactly at the clip's start or at the end is left out
    // and has to come from the caller if it is needed. Matches are appended in source order after
    // whatever the output already holds.
    for (const auto& kv : source)
        if (kv.first > clip.start && kv.first < end) out.push_back(kv);
}

// ---- Amplify and Studio Reverb ----

namespace {

// Without a readable left gain there is no mapping at all. Otherwise the result is a single gain
// insert, marked as_is only when the reading is certain.
std::optional<EffectMapping> map_amplify(const SesxComponent& component) {
    const auto reading = read_amplify(component);
    if (!reading) return std::nullopt;
    EffectMapping m = single_insert(gain_insert(reading->gain_db), reading->summary);
    m.as_is = reading->certain;
    if (!reading->certain) with_note(m, value_scale_note);
    return m;
}

EffectMapping map_studio_reverb(const SesxComponent& c) {
    // Turns a stored 0..1 value into the effect's own unit. The fallback is already in that unit
    // and is not scaled, so parameter 6 at 0.5 gives 0.5 * 9800 + 200 = 5100 ms, while a missing
    // one gives 2500 ms.
    const auto at = [&](std::int64_t i, double scale, double offset, double fallback) {
        const auto v = param_value(c, i);
        return v ? *v * scale + offset : fallback;
    };
    const double low_cut = at(0, 1990, 10, 439.9992);
    const double high_cut = at(1, 19980, 20, 13800);
    const double size = at(2, 99, 1, 70);
    const double width = at(3, 100, 0, 25);
    const double diffusion = at(4, 100, 0, 50);
    const double decay = at(6, 9800, 200, 2500);
    const double dry = at(9, 100, 0, 75);
    const double wet = at(10, 100, 0, 25);
    PlannedInsert r;
    r.plugin = "room_reverb";
    // The mix keeps only the proportion of wet to dry: dry 75 and wet 25 give 25%. When both are
    // zero the guard avoids dividing by zero and sets the mix to 0.
    with_param(r, "mix", std::clamp(dry + wet > 0 ? wet * 100 / (dry + wet) : 0.0, 0.0, 100.0));
    // The decay is read in milliseconds but written in seconds, so 2500 becomes 2.5.
    with_param(r, "decay", std::clamp(decay / 1000, 0.1, 20.0));
    with_param(r, "size", std::clamp(size, 0.0, 100.0));
    // The damping parameter takes the high cut as a frequency in Hz, not as a percentage like its
    // neighbours.
    with_param(r, "damping", std::clamp(high_cut, 1000.0, 20000.0));
    with_param(r, "diffusion", std::clamp(diffusion, 0.0, 100.0));
    with_param(r, "width", std::clamp(width, 0.0, 100.0));
    with_param(r, "low_cut", std::clamp(low_cut, 20.0, 1000.0));
    EffectMapping m = single_insert(
        std::move(r), fmt::format("แห้ง {:.0f}% เปียก {:.0f}%, ดีเคย์ {:.0f} ms, ขนาดห้อง {:.0f}%, ตัดความถี่สูง {:.0f} Hz, "
                                  "ตัดความถี่ต่ำ {:.0f} Hz",
                                  dry, wet, decay, size, high_cut, low_cut));
    // Restores the overall level that the mix percentage loses. The default 75 + 25 adds up to 100
    // and needs no second insert; dry 100 with wet 50 adds up to 150 and gets a gain insert after
    // the reverb.
    const double level = base::gain_to_db((dry + wet) / 100, base::silence_db);
    if (std::abs(level) > 0.01) m.inserts.push_back(gain_insert(level));
    with_note(m, {"รีเวิร์บของ Tovrin Audio คนละอัลกอริทึมกับ Studio Reverb (ระดับแห้ง/เปียกตรง หางเสียงใกล้เคียง)",
                  "Tovrin Audio's reverb is a different algorithm from Studio Reverb (dry/wet levels match, the tail is "
                  "approximate)"});
    with_note(m, value_scale_note);
    m.as_is = false;
    return m;
}

// One effect in the dispatch table. The shared signature lets map_effect call every mapper alike;
// each row's lambda passes on only the arguments its mapper takes.
struct MapperRow {
    std::string_view id;
    Source source;
    // Most bytes to decode for a Chunk row. It is not read for the other sources, which hold 0
    // here.
    std::size_t chunk_limit;
    std::optional<EffectMapping> (*map)(const SesxComponent&, std::span<const std::uint8_t>, double, bool);
};

// Searched in order, and the first equal id wins, so an id belongs in one row only. The lambdas
// must stay without captures to convert to the plain function pointer.
constexpr MapperRow mapper_rows[] = {
    {ids::hard_limiter_a, Source::Parameters, 0,
     [](const SesxComponent& c, auto, double, bool) -> std::optional<EffectMapping> { return map_hard_limiter(c, true); }},
    {ids::hard_limiter_b, Source::Parameters, 0,
     [](const SesxComponent& c, auto, double, bool) -> std::optional<EffectMapping> { return map_hard_limiter(c, true); }},
    {ids::amplify, Source::Parameters, 0, [](const SesxComponent& c, auto, double, bool) { return map_amplify(c); }},
    {ids::studio_reverb, Source::Parameters, 0,
     [](const SesxComponent& c, auto, double, bool) -> std::optional<EffectMapping> { return map_studio_reverb(c); }},
    {ids::dynamics, Source::State, 0, [](const SesxComponent&, auto b, double, bool) { return map_dynamics(b); }},
    {ids::dynamics_processing, Source::Parameters, 0,
     [](const SesxComponent& c, auto, double, bool) { return map_dynamics_processing(c); }},
    {ids::parametric_eq, Source::Parameters, 0,
     [](const SesxComponent& c, auto, double rate, bool) -> std::optional<EffectMapping> {
         return map_parametric_eq(c, rate);
     }},
    {ids::graphic_eq_10, Source::Parameters, 0,
     [](const SesxComponent& c, auto, double, bool) -> std::optional<EffectMapping> {
         return map_graphic_eq(c, graphic_eq_10_bands);
     }},
    {ids::graphic_eq_30, Source::Parameters, 0,
     [](const SesxComponent& c, auto, double, bool) -> std::optional<EffectMapping> {
         return map_graphic_eq(c, graphic_eq_30_bands);
     }},
    {ids::denoise, Source::State, 0, [](const SesxComponent&, auto b, double, bool) { return map_denoise(b); }},
    {ids::pitch_shifter, Source::Parameters, 0,
     [](const SesxComponent& c, auto, double, bool) { return map_pitch_shifter(c); }},
    {ids::echo, Source::Parameters, 0, [](const SesxComponent& c, auto, double, bool) { return map_echo(c); }},
    {ids::delay, Source::Parameters, 0, [](const SesxComponent& c, auto, double, bool) { return map_delay(c); }},
    {ids::distortion, Source::Chunk, 4096, [](const SesxComponent&, auto b, double, bool) { return map_distortion(b); }},
    {ids::notch_filter, Source::Parameters, 0,
     [](const SesxComponent& c, auto, double rate, bool) -> std::optional<EffectMapping> {
         return map_notch_filter(c, rate);
     }},
    {ids::deesser, Source::State, 0, [](const SesxComponent&, auto b, double, bool) { return map_deesser(b); }},
    {ids::tube_compressor, Source::State, 0,
     [](const SesxComponent&, auto b, double, bool) { return map_tube_compressor(b); }},
    {ids::multiband_compressor, Source::Chunk, 512,
     [](const SesxComponent&, auto b, double, bool) { return map_multiband_compressor(b); }},
    {ids::reverb, Source::Parameters, 0, [](const SesxComponent& c, auto, double, bool) { return map_reverb(c); }},
    {ids::convolution_reverb, Source::Chunk, 12000,
     [](const SesxComponent&, auto b, double, bool track) { return map_convolution_reverb(b, track); }},
    {ids::analog_delay_vst3, Source::State, 0,
     [](const SesxComponent&, auto b, double, bool) { return map_analog_delay(b); }},
    {ids::distortion_vst3, Source::Chunk, 4096,
     [](const SesxComponent&, auto b, double, bool) { return map_distortion(b); }},
    {ids::convolution_reverb_vst3, Source::Chunk, 12000,
     [](const SesxComponent&, auto b, double, bool track) { return map_convolution_reverb(b, track); }},
    {ids::single_band_vst3, Source::State, 0,
     [](const SesxComponent&, auto b, double, bool) { return map_single_band_compressor(b); }},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(std::size(mapper_rows) == 24);

}  // namespace

// Entry point that picks the mapper for a component. An empty result stands for an unknown id, a
// state that cannot be decoded, or a mapper that rejected its data; callers cannot tell these
// apart.
std::optional<EffectMapping> map_effect(const SesxComponent& component, double sample_rate, bool on_track) {
    const std::string id = normalized_effect_id(component.component_id);
    if (id.size() != 36 && id.size() != 37) return std::nullopt;
    for (const MapperRow& row : mapper_rows) {
        if (row.id != id) continue;
        switch (row.source) {
            // Parameter mappers get an empty byte span and read their values from the component.
            case Source::Parameters: return row.map(component, {}, sample_rate, on_track);
            case Source::State: {
                const auto state = read_plugin_state(component);
                // State mappers are not called without bytes, unlike Chunk mappers, which must
                // cope with an empty span themselves.
                if (!state) return std::nullopt;
                return row.map(component, *state, sample_rate, on_track);
            }
            case Source::Chunk: {
                // This buffer and the state above live only until the return, so a mapper must not
                // keep the span, or a view into it, in its result.
                const std::vector<std::uint8_t> bytes = component.preset_chunk_data
                                                            ? decode_preset_chunk(*component.preset_chunk_data, row.chunk_limit)
                                                            : std::vector<std::uint8_t>{};
                return row.map(component, bytes, sample_rate, on_track);
            }
        }
    }
    return std::nullopt;
}

// ---- graphic equalizer ----

EffectMapping map_graphic_eq(const SesxComponent& c, std::span<const double> bands) {
    const auto r = param_value(c, 2);
    // Stretches 0..1 onto 1.5..120 dB, with 36 dB when the parameter is missing.
    const double range = r ? *r * 118.5 + 1.5 : 36;
    // The distance between the lowest and highest slider position. A range of 36 gives 70, so a
    // slider runs from -35 to +35 dB. The lower limit of 0.5 keeps the distance at 1 dB or more
    // for the smallest ranges.
    const double span = 2 * std::max(range - 1, 0.5);
    std::vector<double> gains;
    gains.reserve(bands.size());
    for (std::size_t j = 0; j < bands.size(); ++j) {
        // Band j is stored in parameter 4 + j, so the band frequencies passed in must be in stored
        // order. A missing band counts as 0 dB.
        const auto v = param_value(c, static_cast<std::int64_t>(4 + j));
        gains.push_back(v ? span * (*v - 0.5) : 0.0);
    }
    const auto mg = param_value(c, 1);
    // The middle position is 0 dB and the ends are -32 and +32, wider than the 24 dB that the
    // output gain accepts.
    const double master = mg ? (*mg - 0.5) * 64 : 0;
    const bool flat = std::all_of(gains.begin(), gains.end(), [](double g) { return std::abs(g) < 0.05; });
    PlannedInsert eq;
    eq.plugin = "eq_7band";
    with_param(eq, "output_gain", std::clamp(master, -24.0, 24.0));
    // For a flat curve no band parameters are written, and the insert carries its output gain
    // alone.
    if (!flat) {
        // Ranges include the low edge and exclude the high one, so a band exactly at 160 Hz
        // belongs to the second group only. The groups join without gaps, and every band is
        // counted once.
        struct Group {
            std::string_view freq_id;
            double freq;
            std::string_view gain_id;
            std::string_view q_id;
            double low, high;
        };
        static constexpr Group groups[] = {
            {"low_shelf_freq", 100, "low_shelf_gain", {}, 0, 160},
            {"low_mid_freq", 315, "low_mid_gain", "low_mid_q", 160, 630},
            {"mid_freq", 1250, "mid_gain", "mid_q", 630, 2500},
            {"high_mid_freq", 4500, "high_mid_gain", "high_mid_q", 2500, 8000},
            {"high_shelf_freq", 9000, "high_shelf_gain", {}, 8000, 1e9},
        };
        for (const Group& g : groups) {
            double sum = 0;
            std::size_t n = 0;
            for (std::size_t j = 0; j < bands.size(); ++j)
                if (bands[j] >= g.low && bands[j] < g.high) {
                    // Averages power, not decibels, so louder bands weigh more. Bands at 0 and +6
                    // dB give (1 + 3.98) / 2 = 2.49, about +4.0 dB rather than +3.
                    sum += std::pow(10.0, gains[j] / 10);
                    ++n;
                }
            // A group that no band falls into stays at 0 dB, which avoids both the division by
            // zero and the logarithm of zero.
            const double gain = n ? 10 * std::log10(sum / static_cast<double>(n)) : 0.0;
            with_param(eq, g.freq_id, g.freq);
            with_param(eq, g.gain_id, std::clamp(gain, -24.0, 24.0));
            // The two shelves have no Q parameter and are marked by an empty id.
            if (!g.q_id.empty()) with_param(eq, g.q_id, 0.7);
        }
    }
    std::string band_text;
    if (flat) {
        band_text = "แบนราบ";
    } else {
        for (std::size_t j = 0; j < gains.size(); ++j) {
            if (j) band_text += ' ';
            band_text += fmt::format("{:+.1f}", gains[j]);
        }
    }
    EffectMapping m =
        single_insert(std::move(eq), fmt::format("ช่วง {:.1f} dB, เกน {:+.1f} dB, แบนด์ {}", range, master, band_text));
    if (!flat) {
        with_note(m, {"อีควอไลเซอร์กราฟิกเป็น EQ 7 แบนด์ (เฉลี่ยกำลังของแบนด์ใกล้กัน)",
                      "Graphic equalizer as the 7-band EQ (neighbouring bands averaged as power)"});
        with_note(m, value_scale_note);
        m.as_is = false;
    } else {
        // A flat curve is exact only while the master gain fits the output gain's range. At +30 dB
        // it has been clamped to 24, so as_is is false.
        m.as_is = std::abs(master) <= 24;
    }
    return m;
}

// ---- distortion ----

std::optional<std::vector<TransferPoint>> read_distortion_graph(std::span<const std::uint8_t> bytes, std::size_t start,
                                                                double range) {
    // A point is two consecutive floats, x then y, 8 bytes in all. The start is checked against
    // the size before the offset is formed, so a graph that begins past the end is merely
    // unreadable.
    const auto point_at = [&](std::size_t k) -> std::optional<std::pair<double, double>> {
        if (start > bytes.size()) return std::nullopt;
        const std::size_t o = start + 8 * k;
        const auto x = finite_f32(bytes, o);
        const auto y = finite_f32(bytes, o + 4);
        if (!x || !y) return std::nullopt;
        return std::pair{*x, *y};
    };
    // Maps a 250 by 250 drawing with y pointing down onto decibels. With a range of 100, x = 125
    // and y = 50 become in = 125 * 100 / 250 - 100 = -50 and out = -20.
    const auto to_point = [&](double x, double y) { return TransferPoint{x * range / 250 - range, -y * range / 250}; };
    std::vector<TransferPoint> out;
    const auto first = point_at(0);
    // The first point is checked apart from the loop because a negative x here means an invalid
    // graph, whereas later it marks the end.
    if (!first || first->first < 0 || first->first > 250 || first->second < 0 || first->second > 250)
        return std::nullopt;
    out.push_back(to_point(first->first, first->second));
    // A graph has room for 100 points. One that fills it has no end marker and is returned after
    // the loop.
    for (std::size_t k = 1; k < 100; ++k) {
        const auto p = point_at(k);
        if (!p) return std::nullopt;
        if (p->first < 0) {
            // A curve needs at least two points to have a segment.
            if (out.size() < 2) return std::nullopt;
            return out;
        }
        if (p->first > 250 || p->second < 0 || p->second > 250) return std::nullopt;
        const TransferPoint t = to_point(p->first, p->second);
        // Inputs may not run backwards, which curve_output relies on when it searches. Equal
        // inputs are allowed and form a vertical step.
        if (t.in < out.back().in - 0.000001) return std::nullopt;
        out.push_back(t);
    }
    return out;
}

namespace {

// A curve cut down to what the distortion insert can hold: the outputs at the floor and at 0 dB,
// and up to four points strictly between. The flags record whether points had to be dropped and
// whether the curve leaves levels unchanged.
struct ReducedCurve {
    double low = 0, top = 0;
    std::vector<TransferPoint> interior;
    bool beyond_four = false;
    bool straight = false;
};

// Linear interpolation on a curve sorted by input, which must not be empty. Outside the curve the
// nearest end's output is held. Between (-50, -20) and (0, 0), an input of -25 gives -10.
double curve_output(const std::vector<TransferPoint>& c, double v) {
    if (c.front().in >= v) return c.front().out;
    if (v >= c.back().in) return c.back().out;
    std::size_t i = 1;
    while (i < c.size() && c[i].in < v) ++i;
    if (i >= c.size()) return c.back().out;
    const double d = c[i].in - c[i - 1].in;
    // On a vertical step the width is practically zero, so the later point's output is taken
    // instead of dividing by it.
    if (d <= 0.000000001) return c[i].out;
    return c[i - 1].out + (c[i].out - c[i - 1].out) * (v - c[i - 1].in) / d;
}

// The floor may differ from the range the curve was read with, because map_distortion clamps it to
// 6..120. The low end is therefore interpolated rather than copied from the first point.
ReducedCurve reduce_curve(const std::vector<TransferPoint>& c, double fl) {
    ReducedCurve r;
    r.low = curve_output(c, -fl);
    r.top = curve_output(c, 0);
    for (const TransferPoint& p : c)
        if (p.in > -fl + 0.000001 && p.in < -0.000001) r.interior.push_back(p);
    r.beyond_four = r.interior.size() >= 5;
    if (r.interior.size() > 4) {
        // The chain (-Fl, low), interior points, (0, top) as a linked list;
        // a removal changes only its two neighbours' deviations. A min-heap
        // of (deviation, position) gives the smallest, earliest of equals;
        // entries made stale by a removal are skipped when they surface.
        std::vector<GraphPoint> chain;
        chain.reserve(r.interior.size() + 2);
        chain.push_back({-fl, r.low});
        for (const TransferPoint& p : r.interior) chain.push_back({p.in, p.out});
        chain.push_back({0, r.top});
        const std::size_t last = chain.size() - 1;
        std::vector<std::size_t> prev(chain.size()), next(chain.size());
        for (std::size_t i = 0; i < chain.size(); ++i) {
            // The chain's ends have no real neighbour on one side. Their links there are
            // placeholders, never followed because deviations are taken only for positions 1 to
            // last - 1.
            prev[i] = i ? i - 1 : 0;
            next[i] = i + 1;
        }
        // Measures a point against its two current neighbours, so the result goes out of date once
        // either of them is removed.
        const auto deviation = [&](std::size_t i) {
            const GraphPoint three[3] = {chain[prev[i]], chain[i], chain[next[i]]};
            return least_significant_point(three, 1, 2, 1, std::numeric_limits<double>::infinity()).second;
        };
        using Entry = std::pair<double, std::size_t>;
        std::vector<Entry> heap;
        // Every removal adds at most two entries to the one each point starts with, so three times
        // the chain is enough without reallocating.
        heap.reserve(3 * chain.size());
        std::vector<double> current(chain.size(), 0);
        for (std::size_t i = 1; i < last; ++i) heap.emplace_back(current[i] = deviation(i), i);
        std::make_heap(heap.begin(), heap.end(), std::greater<>{});
        std::vector<bool> removed(chain.size(), false);
        // Counts interior points only. Six of them make a chain of 8 with last = 7, so left starts
        // at 6 and two points are removed.
        for (std::size_t left = last - 1; left > 4 && !heap.empty();) {
            std::pop_heap(heap.begin(), heap.end(), std::greater<>{});
            const auto [d, i] = heap.back();
            heap.pop_back();
            // Bitwise identity: a stale entry holds an older deviation.
            if (removed[i] || std::memcmp(&d, &current[i], sizeof d) != 0) continue;
            removed[i] = true;
            --left;
            const std::size_t a = prev[i], b = next[i];
            next[a] = b;
            prev[b] = a;
            for (const std::size_t j : {a, b})
                if (j != 0 && j != last) {
                    // An unchanged deviation keeps its entry valid.
                    const double dj = deviation(j);
                    if (std::memcmp(&dj, &current[j], sizeof dj) == 0) continue;
                    // The older entry stays in the heap and is rejected later, as it no longer
                    // equals current. If a deviation returns to an earlier value both entries
                    // match, and the removed flag discards the second.
                    heap.emplace_back(current[j] = dj, j);
                    std::push_heap(heap.begin(), heap.end(), std::greater<>{});
                }
        }
        std::vector<TransferPoint> kept;
        for (std::size_t i = 1; i < last; ++i)
            if (!removed[i]) kept.push_back(r.interior[i - 1]);
        r.interior = std::move(kept);
    }
    // Checks that output equals input within 0.05 dB at both ends and at each point that was kept.
    // The test runs after the reduction, so dropped points are not part of it.
    r.straight = std::abs(fl + r.low) < 0.05 && std::abs(r.top) < 0.05 &&
                 std::all_of(r.interior.begin(), r.interior.end(),
                             [](const TransferPoint& p) { return std::abs(p.in - p.out) < 0.05; });
    return r;
}

}  // namespace

// Finds its data by searching for a marker, then reads two graphs at fixed distances from it. An
// empty result means that no marker was found or that the graphs did not parse.
std::optional<EffectMapping> map_distortion(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (n < 24) return std::nullopt;
    std::optional<std::size_t> marker;
    double floor_db = 0;
    // Fields are read as far back as 19 bytes before the marker, so the search starts there and
    // the unsigned subtractions below cannot wrap. The 24-byte minimum above is the same 19 plus
    // 5.
    for (std::size_t m = 19; m + 5 <= n; ++m) {
        if (le_u32(bytes, m) != 1600u) continue;
        const auto f = finite_f32(bytes, m - 7);
        // The same four bytes can occur by chance, so a match counts only with a plausible floor 7
        // bytes earlier. Otherwise the search moves on by one byte.
        if (!f || *f < -130 || *f > -1) continue;
        marker = m;
        floor_db = *f;
        break;
    }
    if (!marker) return std::nullopt;
    const std::size_t m = *marker;
    const double g = -floor_db;
    auto pos = read_distortion_graph(bytes, m + 4, g);
    // The second graph starts 800 bytes after the first, the room of 100 points of 8 bytes.
    auto neg = read_distortion_graph(bytes, m + 804, g);
    // Tries both graphs again one byte further on. They are always moved together, so a result
    // never mixes the two alignments.
    if (!pos || !neg) {
        pos = read_distortion_graph(bytes, m + 5, g);
        neg = read_distortion_graph(bytes, m + 805, g);
        if (!pos || !neg) return std::nullopt;
    }
    bool smoothing = false;
    // Any of these floats being other than zero, or either byte tested below, sets the flag.
    // Unreadable floats are ignored. The settings are not carried over; the flag only affects
    // as_is and the notes.
    for (std::size_t at : {m - 19, m - 15, m - 11}) {
        const auto v = finite_f32(bytes, at);
        if (v && std::abs(*v) > 0.000001) smoothing = true;
    }
    if (bytes[m - 3] != 0 || bytes[m - 2] != 0) smoothing = true;
    const double fl = std::clamp(g, 6.0, 120.0);
    const ReducedCurve curves[2] = {reduce_curve(*pos, fl), reduce_curve(*neg, fl)};
    PlannedInsert d;
    d.plugin = "qel_distortion";
    with_param(d, "floor", -fl);
    with_param(d, "dc", 0);
    static constexpr std::string_view prefixes[2] = {"pos_", "neg_"};
    static constexpr std::string_view names[2] = {"บวก", "ลบ"};
    std::string texts[2];
    for (int h = 0; h < 2; ++h) {
        const ReducedCurve& c = curves[h];
        const std::string p(prefixes[h]);
        // Tells the insert how many numbered points follow. Numbers start at 1, as in "pos_1_in",
        // and points beyond the count are not written.
        with_param(d, p + "points", static_cast<double>(c.interior.size()));
        with_param(d, p + "low", std::clamp(c.low, -120.0, 0.0));
        with_param(d, p + "top", std::clamp(c.top, -120.0, 0.0));
        std::vector<std::pair<double, double>> pairs;
        for (std::size_t i = 0; i < c.interior.size(); ++i) {
            const std::string k = p + std::to_string(i + 1);
            with_param(d, k + "_in", std::clamp(c.interior[i].in, -120.0, 0.0));
            with_param(d, k + "_out", std::clamp(c.interior[i].out, -120.0, 0.0));
        }
        texts[h] = std::string(names[h]) + " ";
        if (c.interior.empty()) {
            texts[h] += "ตรง";
        } else {
            for (std::size_t i = 0; i < c.interior.size(); ++i) {
                if (i) texts[h] += ' ';
                texts[h] += fmt::format("{:.1f} » {:.1f}", c.interior[i].in, c.interior[i].out);
            }
            texts[h] += " dB";
        }
    }
    EffectMapping out;
    out.inserts.push_back(std::move(d));
    // When both halves are straight the mapping needs no notes. It counts as exact unless a
    // smoothing value was set.
    if (curves[0].straight && curves[1].straight) {
        out.summary = fmt::format("ช่วง {:.0f} dB, กราฟตรง (ไม่เปลี่ยนเสียง)", g);
        out.as_is = !smoothing;
        return out;
    }
    out.summary = fmt::format("ช่วง {:.0f} dB, {}; {}", g, texts[0], texts[1]);
    out.notes.push_back({"ดิสทอร์ชันของ Tovrin Audio ใช้กราฟเดียวกันทีละแซมเปิล (คง DC ออฟเซ็ตไว้แบบ Audition)",
                         "Tovrin Audio's distortion applies the same graphs per sample (keeping the DC offset, as "
                         "Audition)"});
    if (curves[0].beyond_four || curves[1].beyond_four)
        with_note(out, {"กราฟดิสทอร์ชันเกิน 4 จุด: เก็บ 4 จุดที่สำคัญที่สุด",
                        "Distortion graph beyond 4 points: the 4 most significant kept"});
    if (smoothing)
        with_note(out, {"Curve/Time Smoothing หรือ Linear Scale ของ Distortion ไม่ได้นำเข้า",
                        "Distortion curve/time smoothing or linear scale not imported"});
    out.as_is = false;
    return out;
}

// ---- VST3 Single-band Compressor and the one-channel Amplify ----

namespace detail {
const ReportNote compressor_clamped_note{"ค่าคอมเพรสเซอร์เกินช่วงของ Tovrin Audio (ตัดให้อยู่ในช่วง)",
                                         "Compressor values beyond Tovrin Audio's ranges (clamped)"};
}

// Takes five floats from offsets 28 to 47 and rejects the state if any is unreadable or
// implausible.
std::optional<EffectMapping> map_single_band_compressor(std::span<const std::uint8_t> state) {
    if (state.size() < 48) return std::nullopt;
    const auto gain = finite_f32(state, 28), threshold = finite_f32(state, 32), ratio = finite_f32(state, 36),
               attack = finite_f32(state, 40), release = finite_f32(state, 44);
    if (!gain || !threshold || !ratio || !attack || !release) return std::nullopt;
    // These limits decide whether the bytes look like this effect's settings, so a value outside
    // them means no mapping. The narrower limits below belong to the target compressor: a
    // threshold of -80 is accepted here and then raised to -60.
    if (std::abs(*gain) > 30 || *threshold < -100 || *threshold > 0 || *ratio < 1 || *ratio > 30 || *attack < 0 ||
        *attack > 2000 || *release < 0 || *release > 10000)
        return std::nullopt;
    PlannedInsert c;
    c.plugin = "compressor";
    with_param(c, "threshold", std::max(*threshold, -60.0));
    with_param(c, "ratio", std::clamp(*ratio, 1.0, 100.0));
    with_param(c, "attack", std::clamp(*attack, 0.01, 300.0));
    with_param(c, "release", std::clamp(*release, 5.0, 3000.0));
    // Makeup cannot go below zero, so a negative output gain is written as 0 here and applied by
    // the extra gain insert further down. A gain of -6 gives makeup 0 and a second insert at -6
    // dB.
    with_param(c, "makeup", std::clamp(*gain, 0.0, 40.0));
    EffectMapping m = single_insert(std::move(c), fmt::format("เกณฑ์ {:.1f} dB {:.1f}:1, {}/{} ms, เกนออก {:+.1f} dB",
                                                              *threshold, *ratio, time_text(*attack),
                                                              time_text(*release), *gain));
    if (*gain < 0) m.inserts.push_back(gain_insert(*gain));
    with_note(m, {"คอมเพรสเซอร์ของ Tovrin Audio คนละวงจรกับ Single-band Compressor (เกณฑ์/อัตราส่วน/เวลาตรง)",
                  "Tovrin Audio's compressor is a different circuit from the Single-band Compressor (threshold, ratio "
                  "and times match)"});
    if (*threshold < -60 || *attack > 300 || *release > 3000) with_note(m, compressor_clamped_note);
    m.as_is = false;
    return m;
}

// Changes the left channel only, using a balance insert. A boost raises both channels and then
// turns the right one down again; a cut turns down the left alone. At exactly 0 dB the mapping is
// valid but has no inserts.
std::optional<EffectMapping> map_one_channel_amplify(const SesxComponent& component) {
    const auto reading = read_amplify(component);
    if (!reading) return std::nullopt;
    const double g = reading->gain_db;
    // The percentage by which one channel is turned down. For 6 dB either way the remaining gain
    // is about 0.501, so h is about 49.9.
    const double h = (1 - base::db_gain(-std::abs(g))) * 100;
    EffectMapping m;
    const auto balance = [&](double value) {
        PlannedInsert b;
        b.plugin = "qel_balance";
        with_param(b, "balance", value);
        with_param(b, "law", 1);
        with_param(b, "main_only", 0);
        return b;
    };
    if (g > 0) {
        PlannedInsert gi;
        gi.plugin = "gain";
        with_param(gi, "gain", std::min(g, 24.0));
        m.inserts.push_back(std::move(gi));
        // The sign picks the channel: negative lowers the right, here undoing the boost it just
        // received, and positive in the branch below lowers the left.
        m.inserts.push_back(balance(-h));
    } else if (g < 0) {
        m.inserts.push_back(balance(h));
    }
    m.summary = fmt::format("{} (ช่องซ้ายเท่านั้น)", reading->summary);
    with_note(m, {"Amplify ที่ตั้งไว้ 1 ช่องในแทร็กสเตอริโอ: ปรับเฉพาะช่องซ้าย เหมือน Audition",
                  "A one-channel Amplify on a stereo strip: the left channel only, as in Audition"});
    if (!reading->certain) with_note(m, value_scale_note);
    m.as_is = reading->certain;
    return m;
}

}  // namespace wavelark::qel_sesx
