/*
 * Checks how Audition effect components become planned inserts with parameters, a summary, notes
 * and an as_is flag. Small builders make a component either from indexed parameters or from a
 * binary state that is encoded as base64, and the tests pass it to map_effect or straight to one
 * mapper. An empty optional means the effect cannot be mapped. Results are compared by name and
 * value, and expect_catalogue checks many of them against the plug-in catalogue, so a change of a
 * range there can fail tests here. Summaries keep the source's figures while parameters hold the
 * limited ones, which is why the two often differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <wavelark/base/base64.hpp>
#include <wavelark/dsp/catalogue.hpp>
#include <wavelark/qel_sesx/fxmap.hpp>
#include "wavelark/base/numeric.hpp"

namespace sesx = wavelark::qel_sesx;
using sesx::EffectMapping;
using sesx::SesxComponent;

namespace {

constexpr const char* amplify_id = "f14fee7d-fe5f-4202-b790-f53209e56411";
constexpr const char* limiter_id = "e0b23f05-f1a7-4ef7-9b50-7ec3e3002058";
constexpr const char* studio_reverb_id = "7ea99d31-ca8f-454f-acd7-81a258efb336";
constexpr const char* geq10_id = "3792d46f-5036-4be6-ab5a-177622246a5d";
constexpr const char* geq30_id = "c6ba8ed5-e0d5-4ed9-a209-08adec9b18a9";
constexpr const char* reverb_id = "db912dc1-cfd7-4c26-8bbc-ffe2a16ded2d";
constexpr const char* echo_id = "f205d7b7-5e0b-421b-bc6d-5f27096ba192";
constexpr const char* delay_id = "5e85f068-b39d-4c63-9912-2030f6f0041e";
constexpr const char* single_band_vst3 = "3:5653545a 6e534353 696e676c 652d6261";

// A parameter as the tables write it. The value is optional so that a row can hold a parameter
// that is present but has no value, which is not the same as leaving it out.
struct P {
    std::int64_t index;
    std::optional<double> value;
};

// Keeps the parameters in the order given, duplicates included. Several tests depend on that,
// because the first parameter with an index decides.
SesxComponent comp(std::string id, std::initializer_list<P> params = {}) {
    SesxComponent c;
    c.component_id = std::move(id);
    for (const P& p : params) {
        sesx::SesxParameter q;
        q.index = p.index;
        q.value = p.value;
        c.parameters.push_back(q);
    }
    return c;
}

// Builds a state of fixed size, zero where nothing is written. The setters return the object so
// that calls chain, and they do not grow the vector: at + 4 must stay within the size given to the
// constructor.
struct Bytes {
    std::vector<std::uint8_t> b;
    explicit Bytes(std::size_t n) : b(n, 0) {}
    Bytes& f32(std::size_t at, float v) {
        std::uint32_t u;
        // Copies the bit pattern, and u32 then stores it low byte first, so the layout is the same
        // on any host. 1.0f is 0x3f800000 and is stored as 00 00 80 3f.
        std::memcpy(&u, &v, 4);
        return u32(at, u);
    }
    Bytes& u32(std::size_t at, std::uint32_t u) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
        return *this;
    }
    // The header of Audition's plug-in states with the signature constant.
    Bytes& header(std::uint32_t kind) {
        // The signature takes bytes 1 to 7 and byte 0 stays zero. With the kind in bytes 8 to 11,
        // the values of a state with this header begin at byte 12 or later.
        for (std::size_t i = 0; i < 7; ++i) b[1 + i] = sesx::plugin_state_signature[i];
        return u32(8, kind);
    }
    std::string base64() const { return wavelark::base::base64_encode(b); }
};

SesxComponent with_chunk(std::string id, const Bytes& bytes) {
    // Sets both the text and the flag, so the component looks like one that was read with a chunk.
    SesxComponent c = comp(std::move(id));
    c.preset_chunk_data = bytes.base64();
    c.has_preset_chunk = true;
    return c;
}

// Every parameter written is in the plug-in's catalogue row and within its
// range; the gain floor of -144 dB is the import's own.
void expect_catalogue(const EffectMapping& m) {
    for (const sesx::PlannedInsert& ins : m.inserts) {
        const auto* info = wavelark::dsp::builtin_plugin_info(ins.plugin);
        // The ASSERT lines leave only this helper and the calling test goes on. They are needed
        // because info and pi are dereferenced below.
        ASSERT_NE(info, nullptr) << ins.plugin;
        for (const sesx::ParamValue& p : ins.params) {
            const auto* pi = info->param(p.name);
            ASSERT_NE(pi, nullptr) << ins.plugin << "." << p.name;
            if (ins.plugin == "gain" && p.name == "gain" && p.value == wavelark::base::silence_db) continue;
            EXPECT_GE(p.value, pi->min) << ins.plugin << "." << p.name;
            EXPECT_LE(p.value, pi->max) << ins.plugin << "." << p.name;
        }
    }
}

// Returns nullopt when the parameter was not written, which differs from a written 0. Comparing
// the result with a plain float therefore also fails on a missing parameter. Tests that
// dereference it need the parameter to be there.
std::optional<float> value(const sesx::PlannedInsert& ins, std::string_view name) {
    for (const auto& p : ins.params)
        if (p.name == name) return p.value;
    return std::nullopt;
}

// Keeps the order of writing, so comparing with a list checks the order as well as the names.
std::vector<std::string> names(const sesx::PlannedInsert& ins) {
    std::vector<std::string> out;
    for (const auto& p : ins.params) out.push_back(p.name);
    return out;
}

// The note expected on mappings whose scale is inferred. Notes are compared in both languages, so
// a change to either text has to be made here too.
const sesx::ReportNote value_scale{"สเกลค่าของ Audition อนุมานจากไฟล์ตัวอย่าง: ฟังและปรับซ้ำ",
                                   "Audition's value scale inferred from sample sessions: check by ear"};

}  // namespace

TEST(SesxFxShared, ParamsGainNotesAndPrepend) {
    sesx::PlannedInsert p;
    // Values that are not finite are left out, not limited, so only "a" is stored.
    sesx::with_param(p, "a", 1.5);
    sesx::with_param(p, "b", std::nan(""));
    sesx::with_param(p, "c", std::numeric_limits<double>::infinity());
    ASSERT_EQ(p.params.size(), 1u);
    EXPECT_EQ(p.params[0], (sesx::ParamValue{"a", 1.5f}));
    // gain_insert tells the cases apart: NaN writes no parameter, plus infinity becomes the upper
    // limit of 24 dB and minus infinity becomes silence_db.
    EXPECT_TRUE(sesx::gain_insert(std::nan("")).params.empty());
    EXPECT_EQ(value(sesx::gain_insert(std::numeric_limits<double>::infinity()), "gain"), 24.0f);
    EXPECT_EQ(value(sesx::gain_insert(-std::numeric_limits<double>::infinity()), "gain"), wavelark::base::silence_db);
    EffectMapping m;
    // A note equal in both languages is added once. The third has the same Thai text but other
    // English, so it counts as new and the total is 2.
    sesx::with_note(m, value_scale);
    sesx::with_note(m, value_scale);
    sesx::with_note(m, {value_scale.thai, "other"});
    EXPECT_EQ(m.notes.size(), 2u);
    m.inserts.push_back(sesx::gain_insert(1));
    sesx::prepend_insert(m, sesx::gain_insert(2));
    EXPECT_EQ(value(m.inserts[0], "gain"), 2.0f);
}

TEST(SesxFxShared, LenientBase64) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 250, 251, 252, 7};
    const std::string text = wavelark::base::base64_encode(bytes);
    struct Case {
        std::string text;
        std::size_t limit;
        std::vector<std::uint8_t> want;
    };
    // Characters outside the alphabet are skipped, and "=" ends the text even in the middle: four
    // characters before it give the bytes 1, 2, 3. A single character holds 6 bits and gives no
    // byte, while three hold 18 and give two without padding. The limit cuts the output, as "QUJD"
    // with limit 2 shows.
    const Case cases[] = {
        {text, 100, bytes},
        {" " + text.substr(0, 3) + "\n\t*" + text.substr(3) + " ", 100, bytes},
        {text.substr(0, 4) + "=" + text.substr(4), 100, {1, 2, 3}},
        {"Q", 100, {}},
        {"QUJD", 2, {'A', 'B'}},
        {"QUI", 100, {'A', 'B'}},
        {"", 100, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(sesx::decode_preset_chunk(c.text, c.limit), c.want) << c.text;
    // 400 characters give exactly the 256 bytes of a plug-in state.
    SesxComponent c = comp(amplify_id);
    c.preset_chunk_data = std::string(400, 'A');
    // 400 characters of 6 bits would hold 300 bytes; the state is cut at 256.
    EXPECT_EQ(sesx::read_plugin_state(c)->size(), 256u);
    c.preset_chunk_data = "!!";
    EXPECT_FALSE(sesx::read_plugin_state(c));
}

TEST(SesxFxShared, Identification) {
    struct Case {
        std::string id;
        std::optional<std::string> plugin;
    };
    // Ids match after trimming and in any letter case, but an id one character short does not.
    // Both limiter ids lead to the same plug-in.
    const Case cases[] = {
        {"  3792D46F-5036-4BE6-AB5A-177622246A5D \n", "eq_7band"},
        {"2da3e2bc-5005-481c-bbeb-7689d3169edf", std::nullopt},
        {"", std::nullopt},
        {"3792d46f-5036-4be6-ab5a-177622246a5", std::nullopt},
        {"7dc63abb-812a-410a-aaf0-53bcbe298c84", std::nullopt},
        {studio_reverb_id, "room_reverb"},
        {limiter_id, "maximizer"},
        {"57C2006B-D675-40BC-A1AA-F7764EF79959", "maximizer"},
    };
    for (const Case& c : cases) {
        const auto m = sesx::map_effect(comp(c.id), 48000, true);
        // Stops the test before a mapping is read that may not exist; the message names the
        // failing id.
        ASSERT_EQ(m.has_value(), c.plugin.has_value()) << c.id;
        if (m) { EXPECT_EQ(m->inserts.at(0).plugin, *c.plugin) << c.id; }
    }
    // The VST3 Single-band Compressor maps from its state.
    Bytes s(48);
    // From byte 28 the floats are gain, threshold, ratio, attack and release, the layout that the
    // single-band test below also uses.
    s.f32(28, 0).f32(32, -20).f32(36, 4).f32(40, 10).f32(44, 100);
    const auto m = sesx::map_effect(with_chunk(single_band_vst3, s), 48000, true);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->inserts.at(0).plugin, "compressor");
    // A state that cannot be read: none.
    EXPECT_FALSE(sesx::map_effect(comp(single_band_vst3), 48000, true));
}

TEST(SesxFxStudioReverb, DefaultsSilenceAndLookup) {
    const auto m = sesx::map_effect(comp(studio_reverb_id), 48000, true);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->inserts.size(), 1u);
    // The whole vector is compared, so the order and the exact float values count. The low cut is
    // 439.9992 here and only the summary rounds it to 440.
    const std::vector<sesx::ParamValue> want = {{"mix", 25},      {"decay", 2.5f},     {"size", 70},
                                                {"damping", 13800}, {"diffusion", 50}, {"width", 25},
                                                {"low_cut", 439.9992f}};
    EXPECT_EQ(m->inserts[0].params, want);
    EXPECT_FALSE(m->as_is);
    ASSERT_EQ(m->notes.size(), 2u);
    EXPECT_EQ(m->notes[1], value_scale);
    EXPECT_EQ(m->summary, "แห้ง 75% เปียก 25%, ดีเคย์ 2500 ms, ขนาดห้อง 70%, ตัดความถี่สูง 13800 Hz, ตัดความถี่ต่ำ 440 Hz");
    expect_catalogue(*m);

    // With 9 and 10 both at zero nothing should be heard. Mix 0 alone would still pass the dry
    // signal, so a second insert lowers the gain to silence_db.
    const auto silent = sesx::map_effect(comp(studio_reverb_id, {{9, 0.0}, {10, 0.0}}), 48000, true);
    ASSERT_EQ(silent->inserts.size(), 2u);
    EXPECT_EQ(value(silent->inserts[0], "mix"), 0.0f);
    EXPECT_EQ(value(silent->inserts[1], "gain"), wavelark::base::silence_db);

    // The first parameter with index 9 decides, even without a value.
    const auto first = sesx::map_effect(comp(studio_reverb_id, {{9, std::nullopt}, {9, 0.1}}), 48000, true);
    // The mix stays at its default of 25: the later 0.1 is not used as a replacement for the
    // missing value.
    EXPECT_EQ(value(first->inserts[0], "mix"), 25.0f);
}

TEST(SesxFxAmplify, CertainAndTwoChannel) {
    // A parameter p stands for p * 144 - 96 dB, so 96/144 is 0 dB. The insert is kept even when it
    // changes nothing.
    const auto zero = sesx::map_effect(comp(amplify_id, {{2, 96.0 / 144}}), 48000, true);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->inserts, std::vector<sesx::PlannedInsert>{sesx::gain_insert(0)});
    EXPECT_TRUE(zero->as_is);
    EXPECT_TRUE(zero->notes.empty());
    EXPECT_EQ(zero->summary, "+0.0 dB");
    // Left is 0.75 * 144 - 96 = +12 dB and right is 0.5 * 144 - 96 = -24 dB. One gain has to serve
    // both, so the mean of -6 dB is used and the result is not certain.
    const auto r = sesx::read_amplify(comp(amplify_id, {{2, 0.75}, {3, 0.5}}));
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->gain_db, -6);
    EXPECT_FALSE(r->certain);
    EXPECT_EQ(r->summary, "ซ้าย +12.0 dB, ขวา -24.0 dB » -6.0 dB");
    // Parameter 2 is required; the second channel's value alone gives no reading.
    EXPECT_FALSE(sesx::read_amplify(comp(amplify_id, {{3, 0.5}})));
    EXPECT_FALSE(sesx::map_effect(comp(amplify_id), 48000, true));
}

TEST(SesxFxOneChannelAmplify, Table) {
    struct Case {
        double gain_db;
        std::vector<std::pair<std::string, std::vector<std::string>>> inserts;
        std::optional<float> gain, balance;
        bool as_is;
    };
    // Turns decibels into the stored fraction, the inverse of p * 144 - 96.
    const auto at = [](double db) { return (db + 96) / 144; };
    // Only the left channel changes, so the balance has to hold the other one back: (1 -
    // 10^(-6/20)) * 100 = 49.881. For +6 dB both channels are raised and the balance goes
    // negative; for -6 dB a positive balance is enough by itself. At +30 the gain stops at 24, yet
    // the balance is still worked out from the full 30 dB. At 0 no insert is needed.
    const Case cases[] = {
        {6, {{"gain", {"gain"}}, {"qel_balance", {"balance", "law", "main_only"}}}, 6.0f, -49.881f, false},
        {-6, {{"qel_balance", {"balance", "law", "main_only"}}}, std::nullopt, 49.881f, false},
        {30, {{"gain", {"gain"}}, {"qel_balance", {"balance", "law", "main_only"}}}, 24.0f, -96.838f, false},
        {0, {}, std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const auto m = sesx::map_one_channel_amplify(comp(amplify_id, {{0, 1.0 / 32}, {2, at(c.gain_db)}}));
        ASSERT_TRUE(m);
        // The loop below indexes both lists, so the sizes must agree first.
        ASSERT_EQ(m->inserts.size(), c.inserts.size()) << c.gain_db;
        for (std::size_t i = 0; i < c.inserts.size(); ++i) {
            EXPECT_EQ(m->inserts[i].plugin, c.inserts[i].first);
            EXPECT_EQ(names(m->inserts[i]), c.inserts[i].second);
            EXPECT_FALSE(m->inserts[i].bypassed);
        }
        if (c.gain) { EXPECT_NEAR(*value(m->inserts[0], "gain"), *c.gain, 1e-3); }
        if (c.balance) { EXPECT_NEAR(*value(m->inserts.back(), "balance"), *c.balance, 1e-2); }
        EXPECT_EQ(m->as_is, c.as_is) << c.gain_db;
        EXPECT_TRUE(m->summary.ends_with(" (ช่องซ้ายเท่านั้น)"));
        expect_catalogue(*m);
    }
}

TEST(SesxFxGraphicEq, Table) {
    {
        const auto m = sesx::map_effect(comp(geq10_id), 48000, true);
        ASSERT_TRUE(m);
        // With flat sliders only the output gain is written; no band parameter appears.
        EXPECT_EQ(m->inserts.at(0).params, (std::vector<sesx::ParamValue>{{"output_gain", 0}}));
        EXPECT_EQ(m->summary, "ช่วง 36.0 dB, เกน +0.0 dB, แบนด์ แบนราบ");
        EXPECT_TRUE(m->as_is);
        EXPECT_TRUE(m->notes.empty());
    }
    {
        const auto m = sesx::map_graphic_eq(comp(geq10_id, {{1, 1.0}}), sesx::graphic_eq_10_bands);
        // The source's +32 dB passes the plug-in's limit and is written as 24. The summary keeps
        // 32 and as_is turns false.
        EXPECT_EQ(value(m.inserts[0], "output_gain"), 24.0f);
        EXPECT_EQ(m.summary, "ช่วง 36.0 dB, เกน +32.0 dB, แบนด์ แบนราบ");
        EXPECT_FALSE(m.as_is);
    }
    {
        // Only the 1000 Hz slider up: +35 dB, pooled with 2000 Hz in the mid group.
        const auto m = sesx::map_graphic_eq(comp(geq10_id, {{9, 1.0}}), sesx::graphic_eq_10_bands);
        const std::vector<std::string> want = {"output_gain",   "low_shelf_freq", "low_shelf_gain", "low_mid_freq",
                                               "low_mid_gain",  "low_mid_q",      "mid_freq",       "mid_gain",
                                               "mid_q",         "high_mid_freq",  "high_mid_gain",  "high_mid_q",
                                               "high_shelf_freq", "high_shelf_gain"};
        EXPECT_EQ(names(m.inserts[0]), want);
        // The sliders start at index 4, so index 9 is the sixth of ten, as the summary shows. Its
        // +35 dB is held at 24, and groups left at 0 dB are still written once a slider has moved.
        EXPECT_EQ(value(m.inserts[0], "mid_gain"), 24.0f);
        EXPECT_EQ(value(m.inserts[0], "low_mid_gain"), 0.0f);
        EXPECT_EQ(m.summary, "ช่วง 36.0 dB, เกน +0.0 dB, แบนด์ +0.0 +0.0 +0.0 +0.0 +0.0 +35.0 +0.0 +0.0 +0.0 +0.0");
        EXPECT_EQ(m.notes.size(), 2u);
        EXPECT_FALSE(m.as_is);
        expect_catalogue(m);
    }
    {
        // 160 Hz (30 bands, index 4 + 8) pools into the low mid group alone with 200..500.
        const auto m = sesx::map_graphic_eq(comp(geq30_id, {{12, 1.0}}), sesx::graphic_eq_30_bands);
        EXPECT_GT(*value(m.inserts[0], "low_mid_gain"), 0.0f);
        EXPECT_EQ(value(m.inserts[0], "low_shelf_gain"), 0.0f);
        // 8000 Hz (10 bands, index 12) is the high shelf's.
        const auto h = sesx::map_graphic_eq(comp(geq10_id, {{12, 0.0}}), sesx::graphic_eq_10_bands);
        EXPECT_LT(*value(h.inserts[0], "high_shelf_gain"), 0.0f);
        EXPECT_EQ(value(h.inserts[0], "high_mid_gain"), 0.0f);
        // A range of 0: 1.5 dB, slider span +-0.5 dB.
        const auto r = sesx::map_graphic_eq(comp(geq10_id, {{2, 0.0}, {4, 1.0}}), sesx::graphic_eq_10_bands);
        // The slider span is the range less 1 dB: 36 gives 35 above and 1.5 gives 0.5 here.
        EXPECT_TRUE(r.summary.starts_with("ช่วง 1.5 dB, เกน +0.0 dB, แบนด์ +0.5 "));
        // The first band parameter without a value counts as 0 dB.
        const auto f = sesx::map_graphic_eq(comp(geq10_id, {{4, std::nullopt}, {4, 1.0}}), sesx::graphic_eq_10_bands);
        EXPECT_TRUE(f.as_is);
    }
}

namespace {

// A distortion chunk with the marker at `m`, floor `floor_db` and the two
// curves in grid units; each list ends with a negative x unless full.
Bytes distortion_chunk(float floor_db, const std::vector<std::pair<float, float>>& pos,
                       const std::vector<std::pair<float, float>>& neg, float smoothing = 0, std::size_t shift = 0) {
    // Around the marker at byte 40, smoothing sits at 21, the floor at 33 and the constant 1600 at
    // the marker itself. The positive curve starts at 44 and the negative one at 844, 800 bytes or
    // 100 points apart. The shift moves only the curves, not the marker or the floor.
    const std::size_t m = 40;
    Bytes b(m + 804 + 808 + 8 + shift);
    b.f32(m - 19, smoothing).f32(m - 7, floor_db).u32(m, 1600);
    const auto put = [&](std::size_t at, const std::vector<std::pair<float, float>>& pts) {
        for (std::size_t i = 0; i < pts.size(); ++i) b.f32(at + 8 * i, pts[i].first).f32(at + 8 * i + 4, pts[i].second);
        // A point takes 8 bytes, x then y, so 100 points fill the curve's space and no room is
        // left for an ending point.
        if (pts.size() < 100) b.f32(at + 8 * pts.size(), -1).f32(at + 8 * pts.size() + 4, 0);
    };
    put(m + 4 + shift, pos);
    put(m + 804 + shift, neg);
    return b;
}

// In grid units x runs from the floor at 0 to 0 dB at 250, while y runs the other way, with 0 dB
// at 0. The two ends alone are the line where output equals input.
const std::vector<std::pair<float, float>> identity = {{0, 250}, {250, 0}};

}  // namespace

TEST(SesxFxDistortion, Curves) {
    EXPECT_FALSE(sesx::map_distortion(std::vector<std::uint8_t>(23)));
    {
        const auto m = sesx::map_distortion(distortion_chunk(-60, identity, identity).b);
        ASSERT_TRUE(m);
        const std::vector<sesx::ParamValue> want = {{"floor", -60},     {"dc", 0},         {"pos_points", 0},
                                                    {"pos_low", -60},   {"pos_top", 0},    {"neg_points", 0},
                                                    {"neg_low", -60},   {"neg_top", 0}};
        EXPECT_EQ(m->inserts.at(0).params, want);
        EXPECT_TRUE(m->notes.empty());
        EXPECT_TRUE(m->as_is);
        EXPECT_EQ(m->summary, "ช่วง 60 dB, กราฟตรง (ไม่เปลี่ยนเสียง)");
        expect_catalogue(*m);
        // Smoothing alone changes the sound, so as_is turns false, but it adds no note.
        const auto s = sesx::map_distortion(distortion_chunk(-60, identity, identity, 0.5f).b);
        EXPECT_FALSE(s->as_is);
        EXPECT_TRUE(s->notes.empty());
    }
    {
        // With a floor of -60, x = 125 is -60 + 125 * 60 / 250 = -30 dB in, and y = 100 is -100 *
        // 60 / 250 = -24 dB out. The negative curve stays straight, so the summary names just the
        // positive one.
        const auto m = sesx::map_distortion(distortion_chunk(-60, {{0, 250}, {125, 100}, {250, 0}}, identity).b);
        ASSERT_TRUE(m);
        EXPECT_EQ(value(m->inserts[0], "pos_points"), 1.0f);
        EXPECT_EQ(value(m->inserts[0], "pos_1_in"), -30.0f);
        EXPECT_EQ(value(m->inserts[0], "pos_1_out"), -24.0f);
        EXPECT_EQ(m->summary, "ช่วง 60 dB, บวก -30.0 » -24.0 dB; ลบ ตรง");
        EXPECT_EQ(m->notes.size(), 1u);
        EXPECT_FALSE(m->as_is);
    }
    {
        // A floor of -3 dB: the plug-in's floor is -6 and the first point is interior.
        const auto m = sesx::map_distortion(distortion_chunk(-3, identity, identity).b);
        ASSERT_TRUE(m);
        EXPECT_EQ(value(m->inserts[0], "floor"), -6.0f);
        EXPECT_EQ(value(m->inserts[0], "pos_points"), 1.0f);
        EXPECT_EQ(value(m->inserts[0], "pos_1_in"), -3.0f);
        EXPECT_TRUE(m->summary.find("บวก -3.0 » -3.0 dB") != std::string::npos);
    }
    {
        // Seven interior points cut to four.
        std::vector<std::pair<float, float>> pts = {{0, 250}};
        // Odd points are lifted off the line and even ones lie on it: i = 1 gives (30, 230), i = 2
        // gives (60, 190). Inputs must keep rising for the curve to be read.
        for (int i = 1; i <= 7; ++i) pts.emplace_back(static_cast<float>(i * 30), static_cast<float>(250 - i * 30 + (i % 2) * 10 * i));
        pts.emplace_back(250, 0);
        const auto m = sesx::map_distortion(distortion_chunk(-60, pts, identity).b);
        ASSERT_TRUE(m);
        EXPECT_EQ(value(m->inserts[0], "pos_points"), 4.0f);
        EXPECT_EQ(m->notes.size(), 2u);
        expect_catalogue(*m);
    }
    {
        // Curves that do not read at the marker are read one byte later.
        const auto m = sesx::map_distortion(distortion_chunk(-60, {{0, 250}, {125, 100}, {250, 0}}, identity, 0, 1).b);
        ASSERT_TRUE(m);
        EXPECT_EQ(value(m->inserts[0], "pos_1_out"), -24.0f);
        // A falling input fails a curve.
        Bytes falling(64);
        // Here x goes 0, 100, 50, and the step back makes the reader refuse the list.
        falling.f32(0, 0).f32(4, 250).f32(8, 100).f32(12, 100).f32(16, 50).f32(20, 50).f32(24, -1);
        EXPECT_FALSE(sesx::read_distortion_graph(falling.b, 0, 60));
        Bytes early_end(24);
        // The list ends after one point, which is too few for a curve.
        early_end.f32(0, 0).f32(4, 250).f32(8, -1);
        EXPECT_FALSE(sesx::read_distortion_graph(early_end.b, 0, 60));
        // A bad floor float does not qualify the marker.
        EXPECT_FALSE(sesx::map_distortion(distortion_chunk(-0.5f, identity, identity).b));
        EXPECT_FALSE(sesx::map_distortion(distortion_chunk(-131, identity, identity).b));
    }
    {
        // 100 points with no ending point are a whole curve.
        std::vector<std::pair<float, float>> full;
        // These points follow the straight line, but the 98 inner ones are not dropped as
        // redundant: the list is cut to four like any long curve.
        for (int i = 0; i < 100; ++i) full.emplace_back(i * 250.0f / 99, 250 - i * 250.0f / 99);
        const auto m = sesx::map_distortion(distortion_chunk(-60, full, identity).b);
        ASSERT_TRUE(m);
        EXPECT_EQ(value(m->inserts[0], "pos_points"), 4.0f);
    }
    // Through map_effect with the chunk as base64.
    EXPECT_TRUE(sesx::map_effect(with_chunk("9b66ab13-4d1b-469a-88c6-b807fcf1df16", distortion_chunk(-60, identity, identity)),
                                 48000, true));
}

TEST(SesxFxSingleBand, Table) {
    // Builds a state of n bytes. With n = 47 the release is not written, since bytes 44 to 47
    // would pass the end.
    const auto state = [](float gain, float threshold, float ratio, float attack, float release, std::size_t n = 48) {
        Bytes b(n);
        b.f32(28, gain).f32(32, threshold).f32(36, ratio).f32(40, attack);
        if (n >= 48) b.f32(44, release);
        return b.b;
    };
    // Values out of range make the state unreadable instead of being limited: ratios of 0.5 and 31
    // and a threshold above 0 dB give no mapping. One byte too few does the same.
    EXPECT_FALSE(sesx::map_single_band_compressor(state(0, -20, 4, 10, 100, 47)));
    EXPECT_FALSE(sesx::map_single_band_compressor(state(0, -20, 0.5f, 10, 100)));
    EXPECT_FALSE(sesx::map_single_band_compressor(state(0, -20, 31, 10, 100)));
    EXPECT_FALSE(sesx::map_single_band_compressor(state(0, 1, 4, 10, 100)));
    // Output gain above zero fits the compressor's makeup. Below zero the makeup stays 0 and a
    // gain insert follows the compressor, as the next case shows.
    const auto up = sesx::map_single_band_compressor(state(6, -20, 4, 10, 100));
    ASSERT_TRUE(up);
    EXPECT_EQ(up->inserts.size(), 1u);
    EXPECT_EQ(value(up->inserts[0], "makeup"), 6.0f);
    EXPECT_EQ(up->summary, "เกณฑ์ -20.0 dB 4.0:1, 10/100 ms, เกนออก +6.0 dB");
    const auto down = sesx::map_single_band_compressor(state(-6, -20, 4, 10, 100));
    ASSERT_EQ(down->inserts.size(), 2u);
    EXPECT_EQ(value(down->inserts[0], "makeup"), 0.0f);
    EXPECT_EQ(value(down->inserts[1], "gain"), -6.0f);
    // Readable values beyond the plug-in's reach are limited: threshold -80 becomes -60 and attack
    // 500 becomes 300. An attack of 0.005 below is raised to 0.01.
    const auto clamped = sesx::map_single_band_compressor(state(0, -80, 4, 500, 100));
    EXPECT_EQ(value(clamped->inserts[0], "threshold"), -60.0f);
    EXPECT_EQ(value(clamped->inserts[0], "attack"), 300.0f);
    EXPECT_EQ(clamped->notes.size(), 2u);
    const auto fast = sesx::map_single_band_compressor(state(0, -20, 4, 0.005f, 100));
    EXPECT_EQ(value(fast->inserts[0], "attack"), 0.01f);
    EXPECT_EQ(fast->notes.size(), 1u);
    expect_catalogue(*clamped);
}

TEST(SesxFxReaders, TimeTextAndClipNotes) {
    // Two decimals at most, with no trailing zeros after the point; the zeros of 10 and 100 must
    // stay. -0.001 rounds to zero and must not print a minus sign.
    const std::pair<double, const char*> times[] = {{10, "10"}, {0.5, "0.5"}, {12.25, "12.25"}, {-0.001, "0"}, {100, "100"}};
    for (const auto& [v, want] : times) EXPECT_EQ(sesx::time_text(v), want);
    const sesx::ReportNote used{"ก: ใช้ค่าของ Tovrin Audio", "X: Tovrin Audio's settings used"};
    // Only the ending that says settings are used is replaced, in both languages, and the effect's
    // name before it is kept. A note with another ending comes back unchanged.
    EXPECT_EQ(sesx::clip_bypass_note(used),
              (sesx::ReportNote{"ก: ในคลิปจึงใส่ไว้แบบบายพาส", "X: inserted bypassed on the clip"}));
    const sesx::ReportNote other{"ก", "X: something else"};
    EXPECT_EQ(sesx::clip_bypass_note(other), other);
    EXPECT_TRUE(sesx::is_hard_limiter(comp("57C2006B-D675-40BC-A1AA-F7764EF79959 ")));
    EXPECT_FALSE(sesx::is_hard_limiter(comp(amplify_id)));
    EXPECT_TRUE(sesx::unmapped_effect_note("x", "My MultiTap Echo"));
    EXPECT_FALSE(sesx::unmapped_effect_note("x", "Multi Tap"));
    EXPECT_TRUE(sesx::unmapped_effect_note("2DA3E2BC-5005-481C-BBEB-7689D3169EDF", "")->english.ends_with("settings used"));
    // The mark of a one-channel amplify is 1/32 in parameter 0; 1/16 does not count.
    EXPECT_FALSE(sesx::is_one_channel_amplify(comp(amplify_id, {{0, 0.0625}})));
    EXPECT_TRUE(sesx::is_one_channel_amplify(comp(amplify_id, {{0, 0.03125}})));
    sesx::SesxClip clip;
    clip.start = 10;
    std::vector<std::pair<std::int64_t, double>> out;
    // Both ends are left out: keyframes at the clip's start of 10 and at the end of 20 are
    // dropped. The positions kept are not shifted to the clip.
    const std::vector<std::pair<std::int64_t, double>> src = {{5, 1}, {10, 2}, {11, 3}, {19, 4}, {20, 5}};
    sesx::keyframes_within(out, src, clip, 20);
    EXPECT_EQ(out, (std::vector<std::pair<std::int64_t, double>>{{11, 3}, {19, 4}}));
}

TEST(SesxFxReaders, LevelConfirmedTable) {
    SesxComponent conv = comp("99c2e75f-0bdb-48d8-8b51-2bac2e26b2cf");
    // 1366 characters hold 8196 bits, or 1024 whole bytes, while 1365 hold only 1023. The pair of
    // cases therefore tests the lowest accepted state size.
    conv.preset_chunk_data = std::string(1366, 'A');
    SesxComponent conv_short = conv;
    conv_short.preset_chunk_data = std::string(1365, 'A');
    Bytes sb(256);
    // Attack is at byte 40 and release at 44. The second state differs only in its attack of 0.6,
    // which is enough to lose the confirmation.
    sb.f32(40, 0.2f).f32(44, 201);
    SesxComponent single = with_chunk(single_band_vst3, sb);
    Bytes sb_slow(256);
    sb_slow.f32(40, 0.6f).f32(44, 201);
    struct Case {
        SesxComponent c;
        bool want;
    };
    // For the reverb the confirmation holds for parameter 2 at 0.1 with parameter 1 at 0.05.
    // Moving parameter 1 to 0.06 or adding parameter 5 ends it.
    const Case cases[] = {
        {comp(amplify_id), true},
        {comp(limiter_id), true},
        {comp(reverb_id, {{2, 0.1}, {1, 0.05}, {5, 0.03}}), false},
        {comp(reverb_id, {{2, 0.1}, {1, 0.05}}), true},
        {comp(reverb_id, {{2, 0.1}, {1, 0.06}}), false},
        {conv, true},
        {conv_short, false},
        {single, true},
        {with_chunk(single_band_vst3, sb_slow), false},
        {comp(echo_id), false},
        {comp("short"), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(sesx::level_confirmed(cases[i].c), cases[i].want) << i;
}

TEST(SesxFxTail, AllowsAuditionTailTable) {
    SesxComponent keyed = comp(amplify_id, {{2, 0.5}});
    // A keyframe makes the gain change over time. The same effect without one is allowed both a
    // tail and a place on the master, as the third row shows.
    keyed.parameters[0].keyframes.push_back({0, 0.5, false});
    struct Case {
        SesxComponent c;
        bool tail;
        bool master;
    };
    // The limiter is the one row where the two answers differ: it allows a tail but is no master
    // tail effect. The close pairs mark the edges: delay parameter 6 passes at 0.2499 and fails at
    // 0.25, and echo parameter 9 passes at 0.5005 and fails at 0.502.
    const Case cases[] = {
        {keyed, false, false},
        {comp(limiter_id, {{0, 2.5}}), true, false},
        {comp(amplify_id), true, true},
        {comp(delay_id, {{6, 0.25}}), false, false},
        {comp(delay_id, {{6, 0.2499}}), true, true},
        {comp(delay_id, {{0, 0.3}}), true, true},
        {comp(delay_id, {{0, 1.3}}), false, false},
        {comp(echo_id, {{3, 0.8}}), false, false},
        {comp(echo_id, {{9, 0.5005}}), true, true},
        {comp(echo_id, {{9, 0.502}}), false, false},
        {comp(echo_id), true, true},
        {comp(studio_reverb_id), false, false},
        {comp(single_band_vst3), false, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(sesx::allows_audition_tail(cases[i].c), cases[i].tail) << i;
        EXPECT_EQ(sesx::is_master_tail_effect(cases[i].c), cases[i].master) << i;
    }
}

TEST(SesxFxLimiter, BothModes) {
    struct Case {
        // An initializer_list does not own its elements. They live as long as the cases array,
        // which is initialised in place, so a Case must not be copied to somewhere that outlives
        // it.
        std::initializer_list<P> params;
        bool lookahead;
        std::vector<std::string> plugins;
        float threshold, release;
        std::optional<float> lookahead_ms, gain;
        std::size_t notes;
    };
    // Parameter 1 is the input boost. 0.7 is +5 dB and becomes a threshold of -5; 0.6 is -10 dB,
    // which a threshold cannot express, so a gain insert goes in front. The default release is 95
    // ms with lookahead and 175 ms without, and without it no lookahead parameter is written.
    const Case cases[] = {
        {{}, true, {"maximizer"}, 0, 95, 7.0f, std::nullopt, 1},
        {{}, false, {"maximizer"}, 0, 175, std::nullopt, std::nullopt, 1},
        {{{1, 0.7}}, true, {"maximizer"}, -5, 95, 7.0f, std::nullopt, 2},
        {{{1, 0.6}}, true, {"gain", "maximizer"}, 0, 95, 7.0f, -10.0f, 2},
        {{{3, 0.75}}, true, {"maximizer"}, 0, 160, 7.0f, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        const EffectMapping m = sesx::map_hard_limiter(comp(limiter_id, c.params), c.lookahead);
        std::vector<std::string> plugins;
        for (const auto& i : m.inserts) plugins.push_back(i.plugin);
        EXPECT_EQ(plugins, c.plugins);
        // The limiter is the last insert, whether or not a gain insert comes before it.
        const auto& lim = m.inserts.back();
        EXPECT_NEAR(*value(lim, "threshold"), c.threshold, 1e-4);
        EXPECT_EQ(value(lim, "ceiling"), -0.1f);
        EXPECT_NEAR(*value(lim, "release"), c.release, 1e-3);
        EXPECT_EQ(value(lim, "lookahead").has_value(), c.lookahead_ms.has_value());
        if (c.lookahead_ms) { EXPECT_NEAR(*value(lim, "lookahead"), *c.lookahead_ms, 1e-4); }
        if (c.gain) { EXPECT_NEAR(*value(m.inserts[0], "gain"), *c.gain, 1e-4); }
        EXPECT_EQ(m.notes.size(), c.notes);
        EXPECT_FALSE(m.as_is);
        expect_catalogue(m);
    }
    // The summary gives the source's release of 100 ms, although the plug-in is set to 95.
    EXPECT_EQ(sesx::map_hard_limiter(comp(limiter_id), true).summary,
              "เพดาน -0.1 dB, บูสต์ขาเข้า +0.0 dB, รีลีส 100 ms, มองล่วงหน้า 7.0 ms");
}

TEST(SesxFxCompressors, TubeMultibandDeEsser) {
    {
        Bytes b(32);
        // After the header come gain, threshold, ratio, attack and release. The written threshold
        // lies 3.25 dB below the state's -20, while the summary still says -20. The negative gain
        // becomes an insert of its own.
        b.header(6).f32(12, -3).f32(16, -20).f32(20, 4).f32(24, 10).f32(28, 100);
        const auto m = sesx::map_effect(with_chunk("f527fd12-24bf-411f-a46e-5b997cec32d4", b), 48000, true);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->inserts.size(), 2u);
        EXPECT_EQ(value(m->inserts[0], "threshold"), -23.25f);
        EXPECT_EQ(value(m->inserts[0], "makeup"), 0.0f);
        EXPECT_EQ(value(m->inserts[1], "gain"), -3.0f);
        EXPECT_EQ(m->summary, "เกณฑ์ -20.0 dB 4.0:1, 10/100 ms, เกน -3.0 dB");
        expect_catalogue(*m);
        Bytes wrong = b;
        // The kind in the header must be the one this effect expects; any other is refused even if
        // the floats are fine.
        wrong.header(7);
        EXPECT_FALSE(sesx::map_tube_compressor(wrong.b));
        Bytes unsigned_state = b;
        // Flips one bit inside the signature, which occupies bytes 1 to 7.
        unsigned_state.b[3] ^= 1;
        EXPECT_FALSE(sesx::map_tube_compressor(unsigned_state.b));
    }
    {
        Bytes all(160);
        all.header(104);
        // The four bypass flags lie one word apart, at 124, 128, 132 and 136. With all four set,
        // an insert is still planned but bypassed.
        for (int i = 0; i < 4; ++i) all.b[124 + 4 * i] = 1;
        const auto m = sesx::map_effect(with_chunk("3981e750-c8ae-40a2-889f-41a01c7efa03", all), 48000, true);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->inserts.size(), 1u);
        EXPECT_TRUE(m->inserts[0].bypassed);
        EXPECT_EQ(m->summary, "ทุกแบนด์บายพาส, เกนออก +0.0 dB");
        Bytes one = all;
        one.b[124] = 0;
        // Byte 12 is the output gain. After it each setting has four floats in a row, one per
        // band: threshold from 16, ratio from 32, attack from 48, release from 64 and gain from
        // 80. With one active band the gains add up to 2 - 6 = -4 dB. The NaN crossover is left
        // out of the summary.
        one.f32(12, 2).f32(16, -20).f32(32, 4).f32(48, 10).f32(64, 100).f32(80, -6);
        one.f32(144, 200).f32(148, 2000).f32(152, std::nanf(""));
        const auto o = sesx::map_multiband_compressor(one.b);
        ASSERT_TRUE(o);
        ASSERT_EQ(o->inserts.size(), 2u);
        EXPECT_EQ(value(o->inserts[0], "makeup"), 0.0f);
        EXPECT_EQ(value(o->inserts[0], "threshold"), -23.0f);
        EXPECT_NEAR(*value(o->inserts[1], "gain"), -4.0f, 1e-5);
        EXPECT_EQ(o->summary, "1 แบนด์ (ครอสโอเวอร์ 200/2000 Hz): -20 dB 4.0:1, เกนออก +2.0 dB");
        expect_catalogue(*o);
        EXPECT_FALSE(sesx::map_multiband_compressor(std::vector<std::uint8_t>(one.b.begin(), one.b.begin() + 159)));
        // Each band's bypass flag is the first byte of its own word.
        Bytes two = one;
        two.b[128] = 0;
        // These floats are the second slot of each group of four. The two thresholds average to
        // -30 and the written value is 3 dB lower, -33, just as the single band's -20 became -23.
        two.f32(20, -40).f32(36, 2).f32(52, 20).f32(68, 200).f32(84, 0);
        const auto t = sesx::map_multiband_compressor(two.b);
        EXPECT_EQ(value(t->inserts[0], "threshold"), -33.0f);
        EXPECT_TRUE(t->summary.starts_with("2 แบนด์"));
    }
    {
        Bytes b(40);
        // The centre frequency of 20000 Hz is limited to 16000. The plug-in gets no bandwidth;
        // 3000 Hz appears only in the summary.
        b.header(7).f32(12, -30).f32(24, 20000).f32(28, 3000);
        const auto m = sesx::map_effect(with_chunk("ffbe710f-cd69-4139-ad26-65603616d9d4", b), 48000, true);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->inserts.at(0).params, (std::vector<sesx::ParamValue>{{"threshold", -30}, {"freq", 16000}}));
        EXPECT_EQ(m->summary, "เกณฑ์ -30.0 dB, ความถี่กลาง 20000 Hz, แบนด์วิดท์ 3000 Hz");
        expect_catalogue(*m);
    }
}

TEST(SesxFxDynamics, ProcessingGraph) {
    const auto at = [](double db) { return (db + 100) / 100; };
    // From 17 on, the parameters are pairs of input and output. The points (-60, -60) and (0, -30)
    // rise 30 dB over 60 dB of input, which is a ratio of 2 above a threshold of -60.
    const auto m = sesx::map_dynamics_processing(comp("x", {{17, at(-60)}, {18, at(-60)}, {19, at(0)}, {20, at(-30)}}));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->inserts.at(0).params,
              (std::vector<sesx::ParamValue>{{"threshold", -60}, {"ratio", 2}, {"knee", 0}, {"makeup", 0}}));
    EXPECT_EQ(m->summary, "จุดหัก -60.0 dB, 2.0:1, เกน +0.0 dB (2 จุด)");
    expect_catalogue(*m);
    const auto three = sesx::map_dynamics_processing(
        comp("x", {{10, 3.0 / 7}, {17, at(-60)}, {18, at(-60)}, {19, at(0)}, {20, at(-30)}, {21, at(-60)}, {22, at(-50)}}));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->inserts, m->inserts);
    EXPECT_EQ(three->summary, m->summary);
    // A deviation of 0.2 dB still counts as a straight line. The insert stays in place but
    // bypassed.
    const auto straight = sesx::map_dynamics_processing(comp("x", {{17, at(-60)}, {18, at(-59.8)}, {19, at(0)}, {20, at(0)}}));
    EXPECT_TRUE(straight->as_is);
    EXPECT_TRUE(straight->inserts.at(0).bypassed);
    // At the threshold the output lies 20 dB above the input, which goes into makeup. In the next
    // graph it lies 10 dB below, and that needs a separate gain insert.
    const auto boost = sesx::map_dynamics_processing(comp("x", {{17, at(-40)}, {18, at(-20)}, {19, at(0)}, {20, at(-10)}}));
    EXPECT_EQ(value(boost->inserts[0], "makeup"), 20.0f);
    EXPECT_EQ(boost->inserts.size(), 1u);
    const auto cut = sesx::map_dynamics_processing(comp("x", {{17, at(-40)}, {18, at(-50)}, {19, at(0)}, {20, at(-30)}}));
    ASSERT_EQ(cut->inserts.size(), 2u);
    EXPECT_NEAR(*value(cut->inserts[1], "gain"), -10.0f, 1e-4);
    // One point gives no slope, so there is no mapping.
    EXPECT_FALSE(sesx::map_dynamics_processing(comp("x", {{17, 0.4}, {18, 0.4}})));
}

TEST(SesxFxDynamics, Sections) {
    Bytes lim(60);
    // A section is a switch byte followed directly by its floats, so the floats are not aligned.
    // The limiter's switch is byte 51, with its level at 52 and its release at 56.
    lim.u32(0, 18).f32(52, -3).f32(56, 50);
    lim.b[51] = 1;
    const auto m = sesx::map_effect(with_chunk("1eee85a7-3087-439e-906d-dc6204330e25", lim), 48000, true);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->inserts.at(0).plugin, "maximizer");
    EXPECT_EQ(m->inserts.at(0).params,
              (std::vector<sesx::ParamValue>{{"threshold", 0}, {"ceiling", -3}, {"release", 50}}));
    EXPECT_EQ(m->summary, "ลิมิตเตอร์ -3.0 dB, 50 ms");
    EXPECT_EQ(m->notes.size(), 1u);
    Bytes gate(60);
    gate.u32(0, 18).f32(5, -40).f32(9, 1).f32(13, 100).f32(17, 10).f32(43, -30).f32(47, 2);
    gate.b[4] = 1;
    gate.b[42] = 1;
    gate.b[21] = 1;
    // The compressor section: switch at 21, then threshold, ratio, attack, release and gain. The
    // state has the sections at 4, 21 and 42 switched on. The three inserts are the first
    // section's, the compressor and a gain for its -2 dB, so the section at 42 gets none.
    gate.f32(22, -20).f32(26, 4).f32(30, 10).f32(34, 100).f32(38, -2);
    const auto g = sesx::map_dynamics(gate.b);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->inserts.size(), 3u);
    EXPECT_EQ(value(g->inserts[0], "threshold"), -40.0f);
    EXPECT_EQ(value(g->inserts[0], "ratio"), 100.0f);
    EXPECT_EQ(value(g->inserts[1], "makeup"), 0.0f);
    EXPECT_EQ(value(g->inserts[2], "gain"), -2.0f);
    EXPECT_EQ(g->notes.size(), 2u);
    expect_catalogue(*g);
    Bytes off(60);
    off.u32(0, 18);
    // With no section switched on the state is still readable and changes nothing; one byte less
    // makes it unreadable.
    EXPECT_TRUE(sesx::map_dynamics(off.b)->as_is);
    EXPECT_FALSE(sesx::map_dynamics(std::vector<std::uint8_t>(off.b.begin(), off.b.begin() + 59)));
}

TEST(SesxFxReverb, GeneralMeasuredSilent) {
    const auto g = sesx::map_effect(comp(reverb_id, {{0, 0.5}, {3, 0.6}, {4, 0.4}}), 48000, true);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->inserts.size(), 1u);
    // The mix is the wet share: 0.4 / (0.6 + 0.4) = 40 %.
    EXPECT_NEAR(*value(g->inserts[0], "mix"), 40, 1e-4);
    EXPECT_NEAR(*value(g->inserts[0], "decay"), 9.40625, 1e-5);
    EXPECT_TRUE(g->summary.ends_with("ไม่ปรับระดับ"));
    EXPECT_EQ(g->notes.size(), 3u);
    // Parameter 2 at 0.1 with parameter 1 at 0.05 is the pair that level_confirmed accepts. Adding
    // it switches from the general estimate to measured values: another mix, a short decay, size 0
    // and a gain insert.
    const auto m = sesx::map_reverb(comp(reverb_id, {{0, 0.5}, {3, 0.6}, {4, 0.4}, {2, 0.1}, {1, 0.05}}));
    ASSERT_EQ(m->inserts.size(), 2u);
    EXPECT_NEAR(*value(m->inserts[0], "mix"), 57.3, 0.05);
    EXPECT_EQ(value(m->inserts[0], "decay"), 0.1f);
    EXPECT_EQ(value(m->inserts[0], "size"), 0.0f);
    EXPECT_NEAR(*value(m->inserts[1], "gain"), 9.0, 0.05);
    expect_catalogue(*m);
    const auto s = sesx::map_reverb(comp(reverb_id, {{0, 0.5}, {3, 0.0}, {4, 0.0}}));
    EXPECT_EQ(value(s->inserts[0], "mix"), 0.0f);
    // Mix 0 would still let the dry signal through, so the second insert does the silencing.
    EXPECT_EQ(value(s->inserts.at(1), "gain"), wavelark::base::silence_db);
    EXPECT_TRUE(s->summary.ends_with("เงียบ (Dry และ Wet เป็น 0)"));
    EXPECT_FALSE(sesx::map_reverb(comp(reverb_id, {{0, 0.5}, {3, 0.6}})));
}

namespace {
// Builds both layouts. Seven floats start at byte 28, or at 16 when the header is present, and the
// impulse number follows 28 bytes after the first float.
Bytes convolution_state(std::size_t n, bool header, float mix, float room, float lf, float hf, float pre, float width,
                        float gain, std::uint32_t impulse) {
    Bytes b(n);
    std::size_t v = 28;
    if (header) {
        b.header(8);
        v = 16;
    }
    b.f32(v, mix).f32(v + 4, room).f32(v + 8, lf).f32(v + 12, hf).f32(v + 16, pre).f32(v + 20, width).f32(v + 24, gain);
    b.u32(v + 28, impulse);
    return b;
}
}  // namespace

TEST(SesxFxConvolution, Forms) {
    {
        // The state has 600 bytes and impulse 0, and only pre-delay and width are written. A gain
        // of +6 dB adds no insert, while -6 dB adds one.
        const auto up = sesx::map_convolution_reverb(convolution_state(600, false, 50, 50, 50, 50, 10, 100, 6, 0).b, true);
        ASSERT_TRUE(up);
        EXPECT_EQ(up->inserts.size(), 1u);
        EXPECT_EQ(names(up->inserts[0]), (std::vector<std::string>{"pre_delay", "width"}));
        const auto down = sesx::map_convolution_reverb(convolution_state(600, false, 50, 50, 50, 50, 10, 100, -6, 0).b, true);
        EXPECT_EQ(value(down->inserts.at(1), "gain"), -6.0f);
    }
    {
        const auto m = sesx::map_convolution_reverb(convolution_state(2000, false, 50, 50, 50, 50, 10, 100, 0, 7).b, true);
        ASSERT_TRUE(m);
        // The figures agree with a dry part of 0.5 and a wet part of 0.5 lowered by 3.99 dB to
        // 0.316. Then 0.316 / 0.816 is 38.7 %, and 20 * log10(0.816) is the -1.8 dB of the gain
        // insert.
        EXPECT_NEAR(*value(m->inserts[0], "mix"), 38.7, 0.05);
        EXPECT_EQ(value(m->inserts[0], "decay"), 0.2f);
        EXPECT_FALSE(value(m->inserts[0], "low_cut"));
        EXPECT_NEAR(*value(m->inserts.at(1), "gain"), -1.8, 0.05);
        EXPECT_TRUE(m->summary.ends_with("(Room Size 50% ไม่ได้ใช้)"));
        EXPECT_TRUE(m->summary.find("อิมพัลส์ ในตัวของ Audition") != std::string::npos);
        expect_catalogue(*m);
    }
    {
        // The form with the header: values from byte 16.
        const auto m = sesx::map_effect(
            with_chunk("99c2e75f-0bdb-48d8-8b51-2bac2e26b2cf", convolution_state(2000, true, 50, 25, 60, 20, 10, 150, 0, 4)),
            48000, false);
        ASSERT_TRUE(m);
        // The stored 10 ms comes out as 110, 100 ms more. The width of 150 is limited to 100 and
        // adds a note.
        EXPECT_EQ(value(m->inserts[0], "pre_delay"), 110.0f);
        EXPECT_EQ(value(m->inserts[0], "width"), 100.0f);
        // The stored percentages act as exponents. 60 gives 20 * 50^0.6, about 209 Hz, for the low
        // cut, and 20 gives 20000 * 0.05^0.2, about 10990 Hz, for the damping.
        EXPECT_NEAR(*value(m->inserts[0], "low_cut"), 20 * std::pow(50.0, 0.6), 1e-3);
        EXPECT_NEAR(*value(m->inserts[0], "damping"), 20000 * std::pow(0.05, 0.2), 1e-1);
        EXPECT_EQ(m->notes.back().english, "Width above 100 % set to 100 %");
        expect_catalogue(*m);
    }
    EXPECT_EQ(sesx::convolution_wet_lookup(12, 40.274246, 70, 73, true), (sesx::WetLookup{0, -3.99, 0}));
    EXPECT_EQ(sesx::convolution_wet_lookup(4, 25, 60, 20, false), (sesx::WetLookup{100, -17.55, 1}));
    EXPECT_EQ(sesx::convolution_wet_lookup(12, 80, 60, 90, true), (sesx::WetLookup{100, -3.99, 0}));
    // A lookup without an entry gives nothing. The flag matters: impulse 7 has no entry here with
    // false, while the state with impulse 7 above maps with true.
    EXPECT_FALSE(sesx::convolution_wet_lookup(7, 25, 60, 20, false));
    // A mix of 101 % makes the whole state unreadable; it is not limited to 100.
    EXPECT_FALSE(sesx::map_convolution_reverb(convolution_state(2000, false, 101, 50, 50, 50, 10, 100, 0, 7).b, true));
    EXPECT_FALSE(sesx::map_convolution_reverb(std::vector<std::uint8_t>(40), true));
    const auto pre = sesx::map_convolution_reverb(convolution_state(600, false, 50, 50, 50, 50, 300, 100, 0, 0).b, true);
    EXPECT_EQ(value(pre->inserts[0], "pre_delay"), 250.0f);
}

TEST(SesxFxDelay, AnalogEchoDelay) {
    const auto analog = [](std::uint32_t mode, float trash, float spread, float feedback) {
        Bytes b(56);
        // The feedback is at byte 40, followed by trash, spread and the mode as an integer. The
        // remaining floats are the same in each case.
        b.u32(24, 32).f32(28, 100).f32(32, 50).f32(36, 300).f32(40, feedback).f32(44, trash).f32(48, spread).u32(52, mode);
        return b;
    };
    const auto a = sesx::map_effect(with_chunk("3:5653545a 6e414441 6e616c6f 67204465", analog(0, 0, 0, 40)), 48000, true);
    ASSERT_TRUE(a);
    EXPECT_NEAR(*value(a->inserts[0], "level_l"), 37.49, 0.01);
    EXPECT_NEAR(*value(a->inserts[1], "gain"), -1.87, 1e-4);
    expect_catalogue(*a);
    // Mode 2 with trash and spread turned up needs a much lower gain, -10.66 dB against -1.87, so
    // the correction depends on these settings.
    const auto a2 = sesx::map_analog_delay(analog(2, 50, 100, 40).b);
    EXPECT_NEAR(*value(a2->inserts[1], "gain"), -10.66, 1e-3);
    // Feedback above 100 % is limited to 100, and there are then two notes.
    const auto fb = sesx::map_analog_delay(analog(0, 0, 0, 120).b);
    EXPECT_EQ(value(fb->inserts[0], "feedback_l"), 100.0f);
    EXPECT_EQ(fb->notes.size(), 2u);

    // A time p stands for p * 2000 ms, so 0.25 gives 500. Parameter 0 is enough for a mapping, and
    // the rest take defaults.
    const auto e = sesx::map_effect(comp(echo_id, {{0, 0.25}}), 48000, true);
    ASSERT_TRUE(e);
    const std::vector<std::string> want = {"time_l", "time_r", "feedback_l", "feedback_r", "level_l", "level_r",
                                           "dry_l",  "dry_r",  "bounce",     "law",        "eq_1",    "eq_2",
                                           "eq_3",   "eq_4",   "eq_5",       "eq_6",       "eq_7",    "eq_8"};
    EXPECT_EQ(names(e->inserts[0]), want);
    EXPECT_EQ(value(e->inserts[0], "time_l"), 500.0f);
    EXPECT_EQ(value(e->inserts[0], "feedback_r"), 50.0f);
    EXPECT_EQ(value(e->inserts[0], "eq_8"), 0.0f);
    EXPECT_TRUE(e->notes.empty());
    expect_catalogue(*e);
    // With parameter 16 at 0.5 no time is written and a note is added.
    const auto beats = sesx::map_echo(comp(echo_id, {{0, 0.25}, {16, 0.5}}));
    EXPECT_FALSE(value(beats->inserts[0], "time_l"));
    EXPECT_EQ(beats->notes.size(), 1u);
    const auto unlinked = sesx::map_echo(comp(echo_id, {{0, 0.1}, {1, 0.2}}));
    EXPECT_EQ(value(unlinked->inserts[0], "time_r"), 400.0f);
    // Without parameter 0 there is no time to convert, hence no mapping.
    EXPECT_FALSE(sesx::map_echo(comp(echo_id)));

    // Here 0.5 is no delay and the scale is 1000 ms: 0.6 gives 100 ms, while 0.3 would give -200
    // and is set to 0 with a note.
    const auto d = sesx::map_effect(comp(delay_id, {{0, 0.3}, {3, 0.6}}), 48000, true);
    ASSERT_TRUE(d);
    EXPECT_EQ(value(d->inserts[0], "time_l"), 0.0f);
    EXPECT_NEAR(*value(d->inserts[0], "time_r"), 100.0f, 1e-3);
    EXPECT_EQ(d->notes.back().english, "Negative delay (channel ahead) set to 0 ms");
    expect_catalogue(*d);
    // Parameter 2 is the mix: 0.25 splits into 25 wet and 75 dry.
    const auto mix = sesx::map_delay(comp(delay_id, {{0, 0.5}, {2, 0.25}}));
    EXPECT_EQ(value(mix->inserts[0], "level_l"), 25.0f);
    EXPECT_EQ(value(mix->inserts[0], "dry_l"), 75.0f);
}

TEST(SesxFxEq, ParametricAndBells) {
    const char* id = "8edcd326-33de-4a4d-985b-f1bf48ed1427";
    const auto flat = sesx::map_effect(comp(id), 48000, true);
    ASSERT_TRUE(flat);
    EXPECT_TRUE(flat->inserts.at(0).params.empty());
    EXPECT_EQ(flat->summary, "แบนราบ");
    EXPECT_TRUE(flat->as_is);
    const auto master = sesx::map_parametric_eq(comp(id, {{24, 0.8}}), 48000);
    EXPECT_FALSE(master.as_is);
    EXPECT_EQ(master.notes.size(), 1u);
    // The filter frequency is 20 + 0.001 * 23980 = 43.98 Hz. The second case gives the same at
    // 48000, so the sample rate does not move it.
    const auto hp = sesx::map_parametric_eq(comp(id, {{31, 0.25}, {37, 1}, {38, 0.001}}), 44100);
    EXPECT_NEAR(*value(hp.inserts[0], "hpf_freq"), 43.98, 0.01);
    EXPECT_EQ(value(hp.inserts[0], "hpf_slope"), 1.0f);
    const auto low_rate = sesx::map_parametric_eq(comp(id, {{31, 0.01}, {37, 1}, {38, 0.001}}), 48000);
    EXPECT_NEAR(*value(low_rate.inserts[0], "hpf_freq"), 43.98, 0.01);

    // Five bells: +12, -9 and +6 kept, by frequency.
    const auto gain = [](double db) { return db / 96 + 0.5; };
    const auto freq = [](double hz) { return (hz - 20) / 23980; };
    // Only three bells have a place in the plug-in, so the strongest by size are kept, cuts
    // included: 12, -9 and 6. They are then placed by frequency, which puts 300 Hz in the low mid
    // band and 6000 Hz in the high mid.
    const auto five = sesx::map_parametric_eq(
        comp(id, {{4, freq(100)}, {6, gain(3)}, {7, 1},  {8, freq(300)}, {10, gain(-9)}, {11, 1},
                  {12, freq(1000)}, {14, gain(6)}, {15, 1}, {16, freq(3000)}, {18, gain(-1)}, {19, 1},
                  {20, freq(6000)}, {22, gain(12)}, {23, 1}}),
        48000);
    EXPECT_NEAR(*value(five.inserts[0], "low_mid_gain"), -9, 1e-3);
    EXPECT_NEAR(*value(five.inserts[0], "mid_gain"), 6, 1e-3);
    EXPECT_NEAR(*value(five.inserts[0], "high_mid_gain"), 12, 1e-3);
    EXPECT_EQ(five.notes.size(), 2u);
    expect_catalogue(five);

    sesx::PlannedInsert two;
    // Two bells can leave the low mid band unused, which suits 5000 Hz. Three must use it, so the
    // lowest is held at 2000 Hz below and fitted is false.
    const auto fit2 = sesx::fit_bells({{5000, 3, 1}, {10000, 3, 1}}, two);
    EXPECT_TRUE(fit2.fitted);
    EXPECT_EQ(value(two, "mid_freq"), 5000.0f);
    EXPECT_EQ(value(two, "high_mid_freq"), 10000.0f);
    sesx::PlannedInsert three;
    const auto fit3 = sesx::fit_bells({{3000, 3, 1}, {4000, 3, 1}, {5000, 3, 1}}, three);
    EXPECT_FALSE(fit3.fitted);
    EXPECT_EQ(value(three, "low_mid_freq"), 2000.0f);
}

TEST(SesxFxEq, Notches) {
    const char* id = "ee38cdc5-5914-4a75-b7dd-73a265e55c31";
    // Parameters 12 to 17 at zero switch the notches off, and the level in parameter 0 then has no
    // effect.
    const auto off = sesx::map_effect(comp(id, {{12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}, {0, 0.1}}), 48000, true);
    ASSERT_TRUE(off);
    EXPECT_TRUE(off->inserts.at(0).params.empty());
    EXPECT_EQ(off->summary, "ไม่มีนอตช์");
    EXPECT_TRUE(off->as_is);
    // A cut deeper than the plug-in allows is held at -24 dB, with a Q of 10.
    const auto deep = sesx::map_notch_filter(comp(id, {{0, 0.01}, {6, 0.5}}), 48000);
    EXPECT_EQ(value(deep.inserts[0], "low_mid_gain"), -24.0f);
    EXPECT_EQ(value(deep.inserts[0], "low_mid_q"), 10.0f);
    EXPECT_EQ(deep.notes.size(), 3u);
    EXPECT_FALSE(deep.as_is);
    expect_catalogue(deep);
}

TEST(SesxFxPitchNoise, Table) {
    struct Case {
        double p0;
        float semitones, cents;
    };
    // The pitch ratio is 0.5 + 1.5 * p0: 1/3 gives 1, 1 gives 2 and 0 gives 0.5. For 0.6 it is
    // 1.4, or 12 * log2(1.4) = 5.825 semitones, written as the nearest whole number 6 and -17.49
    // cents.
    const Case cases[] = {{1.0 / 3, 0, 0}, {1, 12, 0}, {0, -12, 0}, {0.6, 6, -17.49f}};
    for (const Case& c : cases) {
        const auto m = sesx::map_effect(comp("164b4e8a-7105-406b-b23b-1ef2cc4d8957", {{0, c.p0}}), 48000, true);
        ASSERT_TRUE(m);
        EXPECT_EQ(value(m->inserts[0], "semitones"), c.semitones);
        EXPECT_NEAR(*value(m->inserts[0], "cents"), c.cents, 0.01);
        expect_catalogue(*m);
    }
    EXPECT_FALSE(sesx::map_pitch_shifter(comp("x")));
    const char* denoise_id = "c6762838-e451-4d22-9c90-b0eaa734605a";
    Bytes b(32);
    b.header(0).f32(12, 0.8f);
    const auto m = sesx::map_effect(with_chunk(denoise_id, b), 48000, true);
    ASSERT_TRUE(m);
    EXPECT_NEAR(*value(m->inserts[0], "amount"), 80, 1e-4);
    EXPECT_EQ(m->notes.size(), 1u);
    // Setting byte 20 adds a second note.
    b.b[20] = 1;
    EXPECT_EQ(sesx::map_denoise(b.b)->notes.size(), 2u);
    // 1.5 would be 150 %. It is limited to 100 rather than refused.
    b.f32(12, 1.5f);
    EXPECT_EQ(value(sesx::map_denoise(b.b)->inserts[0], "amount"), 100.0f);
    expect_catalogue(*m);
    // Kind 0 matches an empty state, so it is the missing signature that makes 32 zero bytes
    // unreadable.
    EXPECT_FALSE(sesx::map_denoise(std::vector<std::uint8_t>(32)));
}
