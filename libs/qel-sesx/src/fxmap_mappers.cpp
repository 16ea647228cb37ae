// The mappers of Audition's dynamics, reverbs, delays, equalizers, pitch
// shifter and noise reduction onto the built-in plug-ins.

#include <algorithm>
#include <cmath>
#include <compare>
#include <numeric>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/base/level.hpp"
#include "fxmap_detail.hpp"
#include "wavelark/qel_sesx/fxmap.hpp"
#include "join.hpp"

namespace wavelark::qel_sesx {

using namespace detail;

namespace {

// Starts an insert that carries only a plug-in id. The mappers then add just the parameters they
// hold a value for, so a parameter left out is a decision and is usually explained by a note on
// the mapping.
PlannedInsert plugin(std::string_view id) {
    PlannedInsert p;
    p.plugin = std::string(id);
    return p;
}

// Stands in where the source effect has nothing active, such as every section switched off or a
// straight dynamics graph. The mapping then still shows one insert in the effect's place instead
// of an empty list, and the insert does not process audio.
PlannedInsert bypassed(std::string_view id) {
    PlannedInsert p = plugin(id);
    p.bypassed = true;
    return p;
}

// Stored parameters are mostly normalised to 0..1, and the mappers scale them to real units
// afterwards. Clamping before scaling keeps a stray 1.2 from becoming, say, 2400 ms where the
// scale is 2000.
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// ---- limiter and compressors ----

EffectMapping map_hard_limiter(const SesxComponent& c, bool lookahead) {
    // Unlike the mappers that return an optional, this one cannot fail: each absent parameter gets
    // a default in its own unit. The lookahead flag chooses between two release laws, and decides
    // whether the lookahead parameter and its text are written.
    const auto p0 = param_value(c, 0), p1 = param_value(c, 1), p2 = param_value(c, 2), p3 = param_value(c, 3);
    // The normalised value spans -100..0 dB, so 0.998 gives -0.2 dB. The boost below spans
    // -100..+50 dB, where two thirds means 0 dB.
    const double ceiling = p0 ? *p0 * 100 - 100 : -0.1;
    const double boost = p1 ? *p1 * 150 - 100 : 0;
    // Maps 0..1 to 5..20 ms. The default 0.1333 gives 0.1333 * 15 + 5 = 7 ms.
    const double look = std::clamp(clamp01(p2.value_or(0.13333333333333333)) * 15 + 5, 1.0, 20.0);
    // Linear through the point 0.375 = 100 ms, so 0.75 gives 200 ms. Values within 0.001 of 0.375
    // snap to exactly 100, which keeps float noise in the stored number out of the result.
    const double release = !p3 ? 100.0 : std::abs(*p3 - 0.375) <= 0.001 ? 100.0 : *p3 * 100 / 0.375;
    EffectMapping m;
    // Input boost is split by sign. A cut needs its own gain insert placed ahead of the limiter,
    // because the limiter must see the lowered signal; a positive boost is expressed by the
    // limiter's threshold instead.
    if (boost < -0.05) {
        PlannedInsert g = plugin("gain");
        with_param(g, "gain", std::max<double>(boost, base::silence_db));
        m.inserts.push_back(std::move(g));
    }
    PlannedInsert lim = plugin("maximizer");
    // A boost of +6 dB becomes a threshold of -6 dB. A negative boost would give a positive
    // threshold, which the clamp turns into 0, so a cut already made by the gain insert is not
    // counted twice.
    with_param(lim, "threshold", std::clamp(-boost, -30.0, 0.0));
    with_param(lim, "ceiling", std::clamp(ceiling, -30.0, 0.0));
    // The release is scaled differently for the two modes: a stored 100 ms becomes 0.65 * 100 + 30
    // = 95 ms with lookahead and 175 ms without. The summary still prints the unscaled release.
    with_param(lim, "release", std::clamp(lookahead ? 0.65 * release + 30 : 1.75 * release, 1.0, 1000.0));
    if (lookahead) with_param(lim, "lookahead", look);
    m.inserts.push_back(std::move(lim));
    if (lookahead) {
        m.summary = fmt::format("เพดาน {:.1f} dB, บูสต์ขาเข้า {:+.1f} dB, รีลีส {:.0f} ms, มองล่วงหน้า {:.1f} ms", ceiling, boost,
                                release, look);
        with_note(m, {"ลิมิตเตอร์ของ Tovrin Audio มองล่วงหน้าตามค่าของ Audition (5 ถึง 20 ms) "
                      "และคืนตัวตามรีลีสของ Audition ที่ปรับให้ระดับเสียงใกล้ไฟล์ส่งออกของ Audition",
                      "Tovrin Audio's limiter looks ahead as Audition's does (5 to 20 ms) and releases on Audition's "
                      "release, scaled to stay near Audition's exports"});
    } else {
        m.summary = fmt::format("เพดาน {:.1f} dB, บูสต์ขาเข้า {:+.1f} dB, รีลีส {:.0f} ms", ceiling, boost, release);
        with_note(m, {"ลิมิตเตอร์ของ Tovrin Audio มองล่วงหน้า 1.5 ms (Audition 7 ms) จึงคืนตัวช้ากว่า Audition 1.75 เท่า "
                      "ให้ระดับเสียงใกล้ไฟล์ส่งออกของ Audition",
                      "Tovrin Audio's limiter looks ahead 1.5 ms (Audition 7 ms), so it releases 1.75 times slower than "
                      "Audition's, to stay near Audition's exports"});
    }
    // The scale note appears only when a stored ceiling or boost lies away from 0.998 (-0.2 dB) or
    // two thirds (0 dB). An absent parameter does not trigger it.
    if ((p0 && std::abs(*p0 - 0.998) > 0.001) || (p1 && std::abs(*p1 - 0.6666666666666666) > 0.001))
        with_note(m, value_scale_note);
    if (boost > 30 || ceiling < -30 || (p3 && std::abs(*p3 - 0.375) > 0.001))
        with_note(m, {"ค่าลิมิตเตอร์เกินช่วงของ Tovrin Audio (ตัดให้อยู่ในช่วง)",
                      "Limiter values beyond Tovrin Audio's ranges (clamped)"});
    m.as_is = false;
    return m;
}

std::optional<EffectMapping> map_tube_compressor(std::span<const std::uint8_t> s) {
    // The last float starts at byte 28, so 32 bytes is the smallest state that holds all five. A
    // wrong header kind, a short state or a non-finite value gives nullopt and no partial mapping.
    if (s.size() < 32 || !has_header(s, 6)) return std::nullopt;
    const auto gain = finite_f32(s, 12), threshold = finite_f32(s, 16), ratio = finite_f32(s, 20),
               attack = finite_f32(s, 24), release = finite_f32(s, 28);
    if (!gain || !threshold || !ratio || !attack || !release) return std::nullopt;
    PlannedInsert c = plugin("compressor");
    // Shifted down by 3.25 dB, so a stored -20 dB is set as -23.25 dB. The summary keeps the
    // stored -20 so that it can be compared with the source session.
    with_param(c, "threshold", std::clamp(*threshold - 3.25, -60.0, 0.0));
    with_param(c, "ratio", std::clamp(*ratio, 1.0, 100.0));
    with_param(c, "attack", std::clamp(*attack, 0.01, 300.0));
    with_param(c, "release", std::clamp(*release, 5.0, 3000.0));
    with_param(c, "makeup", std::clamp(*gain, 0.0, 40.0));
    EffectMapping m = single_insert(std::move(c), fmt::format("เกณฑ์ {:.1f} dB {:.1f}:1, {}/{} ms, เกน {:+.1f} dB", *threshold,
                                                              *ratio, time_text(*attack), time_text(*release), *gain));
    // The compressor's makeup starts at 0 dB, so it cannot hold a negative gain. For -4 dB the
    // clamp above gives makeup 0 and this insert, placed after the compressor, applies the -4 dB.
    if (*gain < 0) m.inserts.push_back(gain_insert(*gain));
    with_note(m, {"คอมเพรสเซอร์ของ Tovrin Audio ไม่มีสีเสียงหลอด (อัตราส่วนและเวลาตรง เกณฑ์ต่ำลง 3.25 dB "
                  "ให้ไม่ดังกว่าไฟล์ส่งออกของ Audition ที่วัด อาจเบากว่าเล็กน้อย)",
                  "Tovrin Audio's compressor has no tube colour (ratio and times match; threshold 3.25 dB lower, no "
                  "louder than the Audition exports measured, possibly a little quieter)"});
    if (*attack > 300 || *release > 3000)
        with_note(m, {"เวลา Attack/Release เกินช่วงของ Tovrin Audio (ตัดให้อยู่ในช่วง)",
                      "Attack/release beyond Tovrin Audio's ranges (clamped)"});
    m.as_is = false;
    return m;
}

// Takes threshold and ratio pairs and gives one short text for each, in the same order, such as
// "-20 dB 4.0:1". The multiband summary joins them with commas.
std::vector<std::string> band_texts(std::span<const std::pair<double, double>> bands) {
    std::vector<std::string> out;
    out.reserve(bands.size());
    for (const auto& [threshold, ratio] : bands) out.push_back(fmt::format("{:.0f} dB {:.1f}:1", threshold, ratio));
    return out;
}

// Folds four bands into one compressor. Each quantity is an array of four floats, so band b sits
// at base + 4 * b: thresholds from 16, ratios from 32, attacks from 48, releases from 64 and gains
// from 80. The bypass bytes start at 124 with the same stride of four.
std::optional<EffectMapping> map_multiband_compressor(std::span<const std::uint8_t> s) {
    if (s.size() < 160 || !has_header(s, 104)) return std::nullopt;
    const auto out_gain = finite_f32(s, 12);
    if (!out_gain) return std::nullopt;
    double sum_t = 0, sum_r = 0, sum_a = 0, sum_rel = 0;
    std::vector<std::pair<double, double>> active;
    for (std::size_t b = 0; b < 4; ++b) {
        // A bypassed band is skipped before its floats are read, so unusable numbers there do no
        // harm. In an active band a single non-finite value rejects the whole effect, since the
        // averages below would otherwise be spoilt.
        if (s[124 + 4 * b] != 0) continue;
        const auto bg = finite_f32(s, 80 + 4 * b), t = finite_f32(s, 16 + 4 * b), r = finite_f32(s, 32 + 4 * b),
                   a = finite_f32(s, 48 + 4 * b), rel = finite_f32(s, 64 + 4 * b);
        if (!bg || !t || !r || !a || !rel) return std::nullopt;
        sum_t += *t;
        sum_r += *r;
        sum_a += *a;
        sum_rel += *rel;
        active.emplace_back(*t, *r);
    }
    // Bypassed bands count as gain 0 in the minimum.
    double smallest = 0;
    {
        // The first band seeds the minimum; starting from 0 would hide gains that are all
        // positive. Gains of 3, 5, 4 and 6 dB give 3, while the same set with one band bypassed
        // gives 0.
        bool first = true;
        for (std::size_t b = 0; b < 4; ++b) {
            const double gb = s[124 + 4 * b] != 0 ? 0.0 : finite_f32(s, 80 + 4 * b).value_or(0);
            smallest = first ? gb : std::min(smallest, gb);
            first = false;
        }
    }
    EffectMapping m;
    if (!active.empty()) {
        // Only active bands count in the divisor, and the enclosing test keeps it from being zero.
        // Thresholds of -20 and -30 dB average to -25, and the extra 3 dB makes the setting -28
        // dB.
        const double n = static_cast<double>(active.size());
        PlannedInsert c = plugin("compressor");
        with_param(c, "threshold", std::clamp(sum_t / n - 3, -60.0, 0.0));
        with_param(c, "ratio", std::clamp(sum_r / n, 1.0, 100.0));
        with_param(c, "attack", std::clamp(sum_a / n, 0.01, 300.0));
        with_param(c, "release", std::clamp(sum_rel / n, 5.0, 3000.0));
        with_param(c, "knee", 0);
        with_param(c, "makeup", std::clamp(smallest, 0.0, 40.0));
        m.inserts.push_back(std::move(c));
    } else {
        m.inserts.push_back(bypassed("compressor"));
    }
    // Makeup takes a positive smallest gain, so only a negative one is added here. With a smallest
    // gain of -2 dB and an output gain of +1 dB, makeup is 0 and the insert below gets -1 dB. With
    // every band bypassed the output gain alone remains, and it is still applied.
    const double level = !active.empty() && smallest < 0 ? *out_gain + smallest : *out_gain;
    if (std::abs(level) > 0.01) m.inserts.push_back(gain_insert(level));
    if (!active.empty()) {
        // Crossovers up to the first that is not finite.
        std::vector<std::size_t> offsets;
        // The crossovers are used only for the summary. The list stops at the first unreadable
        // one, so an odd value shortens the text but does not reject the mapping.
        for (std::size_t off : {144u, 148u, 152u}) {
            if (!finite_f32(s, off)) break;
            offsets.push_back(off);
        }
        m.summary = fmt::format("{} แบนด์ (ครอสโอเวอร์ {} Hz): {}, เกนออก {:+.1f} dB", active.size(),
                                detail::join(chunk_number_texts(s, offsets), "/"), detail::join(band_texts(active), ", "), *out_gain);
        with_note(m, {"มัลติแบนด์คอมเพรสเซอร์เป็นคอมเพรสเซอร์ตัวเดียวของ Tovrin Audio (ค่าเฉลี่ยของแบนด์ เกณฑ์ต่ำลง 3 dB "
                      "เกนเท่าแบนด์ที่เกนน้อยที่สุด ไม่มีครอสโอเวอร์และลิมิตเตอร์: ไม่ดังกว่าไฟล์ส่งออกของ Audition ที่วัด อาจเบากว่า)",
                      "Multiband Compressor as one Tovrin Audio compressor (bands averaged, threshold 3 dB lower, the "
                      "smallest band gain; no crossovers, no limiter: no louder than the Audition exports measured, "
                      "possibly quieter)"});
    } else {
        m.summary = fmt::format("ทุกแบนด์บายพาส, เกนออก {:+.1f} dB", *out_gain);
    }
    m.as_is = false;
    return m;
}

std::optional<EffectMapping> map_deesser(std::span<const std::uint8_t> s) {
    if (s.size() < 40 || !has_header(s, 7)) return std::nullopt;
    const auto threshold = finite_f32(s, 12), freq = finite_f32(s, 24), width = finite_f32(s, 28);
    // The width must be finite although it reaches only the summary; the de-esser insert gets no
    // parameter from it.
    if (!threshold || !freq || !width) return std::nullopt;
    PlannedInsert d = plugin("de_esser");
    with_param(d, "threshold", std::clamp(*threshold, -60.0, 0.0));
    // The centre frequency is limited to the de-esser's range, so 1500 Hz is set as 2000 Hz. The
    // summary prints the stored value.
    with_param(d, "freq", std::clamp(*freq, 2000.0, 16000.0));
    EffectMapping m = single_insert(
        std::move(d), fmt::format("เกณฑ์ {:.1f} dB, ความถี่กลาง {:.0f} Hz, แบนด์วิดท์ {:.0f} Hz", *threshold, *freq, *width));
    with_note(m, {"ดีเอสเซอร์ของ Tovrin Audio คนละวงจร (เกณฑ์และความถี่ตรง แบนด์วิดท์ไม่ได้นำเข้า)",
                  "Tovrin Audio's de-esser is a different circuit (threshold and frequency match, bandwidth not "
                  "imported)"});
    m.as_is = false;
    return m;
}

// ---- dynamics ----

std::vector<GraphPoint> read_graph_points(const SesxComponent& c, int count) {
    // Point k takes its input from parameter 2k + 17 and its output from 2k + 18, so the first
    // point is 17 and 18. Both are scaled to -100..0 dB: 0.8 becomes -20 dB. A point with either
    // half absent is dropped, so the result can be shorter than count.
    std::vector<GraphPoint> out;
    for (int k = 0; k < count; ++k) {
        const auto in = param_value(c, 2 * k + 17), o = param_value(c, 2 * k + 18);
        if (in && o) out.push_back({*in * 100 - 100, *o * 100 - 100});
    }
    return out;
}

std::optional<EffectMapping> map_dynamics_processing(const SesxComponent& c) {
    // The point count is stored as a fraction of 7: 0.5714 * 7 rounds to 4. Results below 3 become
    // 2 and the top is 7, and an absent parameter also means 2 points.
    int n = 2;
    if (const auto p10 = param_value(c, 10)) {
        const double r = std::round(*p10 * 7);
        n = r < 3 ? 2 : r > 7 ? 7 : static_cast<int>(r);
    }
    std::vector<GraphPoint> pts = read_graph_points(c, n);
    // Segments need points in ascending input order. The stable sort leaves points with equal
    // input in stored order, which decides which of them survives the pass below.
    // std::strong_order is a total order on doubles, as a sort comparator requires.
    std::stable_sort(pts.begin(), pts.end(), [](const GraphPoint& a, const GraphPoint& b) {
        return std::strong_order(a.x, b.x) < 0;
    });
    std::vector<GraphPoint> kept;
    for (const GraphPoint& p : pts)
        if (kept.empty() || !(std::abs(p.x - kept.back().x) <= 1e-6)) kept.push_back(p);
    // Drops a point whose input lies within 1e-6 dB of the last one kept, since a segment between
    // them would be vertical and have no usable slope. One remaining point forms no segment, so
    // the graph cannot be mapped.
    if (kept.size() < 2) return std::nullopt;
    EffectMapping m;
    // A graph within 0.5 dB of output = input at every kept point changes next to nothing. It is
    // reported as carried over as is, with a bypassed compressor.
    if (std::all_of(kept.begin(), kept.end(), [](const GraphPoint& p) { return std::abs(p.x - p.y) < 0.5; })) {
        m.inserts.push_back(bypassed("compressor"));
        m.summary = "กราฟตรง (ไม่เปลี่ยนเสียง)";
        m.as_is = true;
        return m;
    }
    const std::vector<LinearSegment> segs = linear_segments(kept);
    // Picks the segment with the smallest slope, the strongest compression, among those starting
    // at -60 dB or higher, the lowest threshold the compressor takes. The strict comparison lets
    // the earlier segment win a tie. The pointer refers into segs, so that vector must not change
    // while it is used.
    const LinearSegment* chosen = nullptr;
    for (const LinearSegment& s : segs)
        if (s.x >= -60 && (!chosen || s.slope < chosen->slope)) chosen = &s;
    // When every segment lies below -60 dB the last one is used, and its threshold is clamped up
    // to -60 further down. This relies on segs holding at least one entry.
    if (!chosen) chosen = &segs.back();
    // A compression ratio is the inverse of the slope: 0.25 gives 4:1. Slopes at or below 0.01,
    // falling ones included, count as 100:1, which also avoids dividing by zero. A slope above 1,
    // an expansion, is clamped to 1:1.
    const double ratio = chosen->slope <= 0.01 ? 100 : std::clamp(1 / chosen->slope, 1.0, 100.0);
    // The level change at the knee: a point at -20 dB in and -14 dB out needs +6 dB of makeup. A
    // negative difference cannot go into makeup, so a gain insert after the compressor carries it.
    const double diff = chosen->y - chosen->x;
    PlannedInsert comp = plugin("compressor");
    with_param(comp, "threshold", std::clamp(chosen->x, -60.0, 0.0));
    with_param(comp, "ratio", ratio);
    with_param(comp, "knee", 0);
    with_param(comp, "makeup", std::clamp(diff, 0.0, 40.0));
    m.inserts.push_back(std::move(comp));
    if (diff < 0) {
        PlannedInsert g = plugin("gain");
        with_param(g, "gain", std::max<double>(diff, base::silence_db));
        m.inserts.push_back(std::move(g));
    }
    m.summary = fmt::format("จุดหัก {:.1f} dB, {:.1f}:1, เกน {:+.1f} dB ({} จุด)", chosen->x, ratio, diff, kept.size());
    with_note(m, {"กราฟไดนามิกของ Audition เป็นคอมเพรสเซอร์จุดเดียว (เวลา Attack/Release ใช้ค่าของ Tovrin Audio)",
                  "Audition's dynamics graph as a one-knee compressor (attack/release at Tovrin Audio's settings)"});
    m.as_is = false;
    return m;
}

std::optional<EffectMapping> map_dynamics(std::span<const std::uint8_t> s) {
    // The state is packed: one-byte switches sit directly before their floats, so most floats are
    // unaligned and must go through the checked readers. The limiter's last float starts at byte
    // 56, hence the minimum of 60 bytes. The leading 32-bit number must be 18.
    if (s.size() < 60 || le_u32(s, 0) != 18u) return std::nullopt;
    // A non-finite number reads as 0 here instead of rejecting the state, unlike in the other
    // compressor mappers. The clamps then bring it into range, so a broken ratio ends up as 1:1.
    const auto f = [&](std::size_t at) { return finite_f32(s, at).value_or(0.0); };
    const bool gate = s[4] != 0, comp = s[21] != 0, expander = s[42] != 0, limiter = s[51] != 0;
    EffectMapping m;
    std::vector<std::string> pieces;
    // The inserts are pushed in processing order: gate or expander, compressor with its gain, then
    // limiter, so the ceiling acts on the final level. Keep that order when adding a section.
    if (gate) {
        PlannedInsert g = plugin("expander_gate");
        with_param(g, "threshold", std::clamp(f(5), -80.0, 0.0));
        // The gate has no ratio of its own in what is read here, so the shared expander/gate
        // plug-in gets a fixed 100:1. The expander branch passes its stored ratio instead.
        with_param(g, "ratio", 100);
        with_param(g, "attack", std::clamp(f(9), 0.01, 100.0));
        with_param(g, "release", std::clamp(f(13), 1.0, 4000.0));
        with_param(g, "hold", std::clamp(f(17), 0.0, 2000.0));
        m.inserts.push_back(std::move(g));
        pieces.push_back(fmt::format("เกต {:.1f} dB", f(5)));
    } else if (expander) {
        // Reached only when the gate is off. With both switched on the gate wins, the expander's
        // values are dropped, and a note further down says that one insert stands for both
        // sections.
        PlannedInsert g = plugin("expander_gate");
        with_param(g, "threshold", std::clamp(f(43), -80.0, 0.0));
        with_param(g, "ratio", std::clamp(f(47), 1.0, 100.0));
        m.inserts.push_back(std::move(g));
        pieces.push_back(fmt::format("เอ็กซ์แพนเดอร์ {:.1f} dB {:.1f}:1", f(43), f(47)));
    }
    if (comp) {
        PlannedInsert c = plugin("compressor");
        with_param(c, "threshold", std::clamp(f(22), -60.0, 0.0));
        with_param(c, "ratio", std::clamp(f(26), 1.0, 100.0));
        with_param(c, "attack", std::clamp(f(30), 0.01, 300.0));
        with_param(c, "release", std::clamp(f(34), 5.0, 3000.0));
        with_param(c, "knee", 0);
        with_param(c, "makeup", std::clamp(f(38), 0.0, 40.0));
        m.inserts.push_back(std::move(c));
        // Makeup was clamped to 0 for a negative gain, so the cut follows in its own insert, ahead
        // of the limiter.
        if (f(38) < 0) {
            PlannedInsert g = plugin("gain");
            with_param(g, "gain", std::clamp<double>(f(38), base::silence_db, 24.0));
            m.inserts.push_back(std::move(g));
        }
        pieces.push_back(fmt::format("คอมเพรสเซอร์ {:.1f} dB {:.1f}:1, {:.1f}/{:.0f} ms, เกน {:+.1f} dB", f(22), f(26), f(30),
                                     f(34), f(38)));
    }
    if (limiter) {
        PlannedInsert l = plugin("maximizer");
        // In the hard limiter mapper a threshold of -6 dB stands for a +6 dB boost; 0 therefore
        // adds none and leaves the ceiling to do the work.
        with_param(l, "threshold", 0);
        with_param(l, "ceiling", std::clamp(f(52), -30.0, 0.0));
        with_param(l, "release", std::clamp(f(56), 1.0, 1000.0));
        m.inserts.push_back(std::move(l));
        pieces.push_back(fmt::format("ลิมิตเตอร์ {:.1f} dB, {:.0f} ms", f(52), f(56)));
    }
    // With no section on, the effect passes audio unchanged, so the mapping counts as carried over
    // as is and returns before the circuit note is added.
    if (m.inserts.empty()) {
        m.inserts.push_back(bypassed("compressor"));
        m.summary = "ปิดทุกส่วน";
        m.as_is = true;
        return m;
    }
    m.summary = detail::join(pieces, "; ");
    if (gate && expander)
        with_note(m, {"ใช้เกต/เอ็กซ์แพนเดอร์ของ Tovrin Audio ตัวเดียวแทนสองส่วน", "One Tovrin Audio gate/expander for both sections"});
    with_note(m, {"ไดนามิกของ Tovrin Audio คนละวงจรกับ Audition (เกณฑ์/อัตราส่วนตรง)",
                  "Tovrin Audio's dynamics are a different circuit (thresholds and ratios match)"});
    m.as_is = false;
    return m;
}

// ---- reverbs ----

namespace {

const ReportNote reverb_predelay_note{
    "Pre-Delay, Perception และ Diffusion ของ Reverb ใช้ค่าของ Tovrin Audio (สเกลยืนยันไม่ได้)",
    "Reverb pre-delay, perception and diffusion at Tovrin Audio's settings (scales not confirmed)"};
constexpr std::string_view silent_text = "เงียบ (Dry และ Wet เป็น 0)";

// start ms, level dB, filter kind.
struct Cell {
    double start, level;
    // Selects the law in convolution_filters: 1 and 2 give a low cut and a damping frequency, and
    // 0 leaves both filters unset.
    std::uint8_t kind;
};
using Grid = Cell[4][4];

// Room Size below 60: [band][LF>=50 * 2 + HF>=50].
constexpr Grid small_track_12 = {{{0, -25.01, 0}, {0, -15.57, 0}, {0, -28.02, 0}, {0, -18.5, 1}},
                                 {{100, -9.18, 1}, {50, -7.47, 0}, {100, -16.44, 1}, {0, -5.65, 1}},
                                 {{100, -14.58, 2}, {100, -10.4, 0}, {100, -27.63, 1}, {0, -9.64, 1}},
                                 {{100, -20.99, 0}, {100, -19.15, 0}, {100, -27.63, 1}, {0, -14.41, 1}}};
// Rows follow Room Size: below 10, below 20, below 30, then up to 60. The negative numbers are
// levels in dB, so a lower value means a quieter wet sound.
constexpr Grid small_track_4 = {{{0, -32.41, 0}, {0, -25.74, 0}, {0, -38.68, 0}, {0, -25.71, 1}},
                                {{100, -16.96, 0}, {100, -15.82, 0}, {0, -24.12, 2}, {0, -10.6, 1}},
                                {{100, -17.11, 0}, {100, -17.88, 0}, {100, -17.55, 1}, {0, -11.83, 1}},
                                {{100, -18.49, 0}, {100, -18.59, 0}, {100, -16.93, 1}, {0, -14.57, 2}}};
// Agrees with the track grid for Room Size below 20. From 20 up, only the two columns with LF
// damping under 50 differ; there the wet sound starts at 150 to 250 ms instead of 100.
constexpr Grid small_clip_12 = {{{0, -25.01, 0}, {0, -15.57, 0}, {0, -28.02, 0}, {0, -18.5, 1}},
                                {{100, -9.18, 1}, {50, -7.47, 0}, {100, -16.44, 1}, {0, -5.65, 1}},
                                {{200, -17.36, 0}, {150, -6, 0}, {100, -27.63, 1}, {0, -9.64, 1}},
                                {{250, -15.41, 2}, {250, -12.37, 0}, {100, -27.63, 1}, {0, -14.41, 1}}};
// Differs from the track grid only in the two middle rows, and there only in the columns with LF
// damping under 50. A change to a cell the two grids share must be made in both.
constexpr Grid small_clip_4 = {{{0, -32.41, 0}, {0, -25.74, 0}, {0, -38.68, 0}, {0, -25.71, 1}},
                               {{150, -12.75, 0}, {200, -11.77, 0}, {0, -24.12, 2}, {0, -10.6, 1}},
                               {{250, -14.7, 0}, {250, -14.54, 0}, {100, -17.55, 1}, {0, -11.83, 1}},
                               {{100, -18.49, 0}, {100, -18.59, 0}, {100, -16.93, 1}, {0, -14.57, 2}}};
// Room Size 60 or more: [LF quarter][HF quarter].
constexpr Grid large_track_12 = {{{100, -20.99, 0}, {100, -20.11, 0}, {100, -20.42, 0}, {100, -20.42, 0}},
                                 {{100, -20.49, 0}, {100, -11.03, 0}, {100, -9.71, 0}, {100, -12.49, 0}},
                                 {{100, -21.8, 1}, {100, -11.66, 0}, {100, -9.29, 0}, {100, -3.67, 0}},
                                 {{100, -24.83, 1}, {100, -13.72, 1}, {0, -11.9, 1}, {0, -8.74, 0}}};
// Each quarter is 25 wide, so LF damping 60 with HF damping 10 reads row 2, column 0: start 100
// ms, level -9.36 dB, no filter.
constexpr Grid large_track_4 = {{{100, -18.31, 0}, {100, -18.49, 0}, {100, -18.49, 0}, {100, -18.59, 0}},
                                {{100, -11.94, 0}, {100, -10.07, 0}, {100, -10.07, 0}, {100, -10.21, 0}},
                                {{100, -9.36, 0}, {100, -9.25, 0}, {100, -9.25, 0}, {100, -8.78, 0}},
                                {{50, -14.56, 0}, {50, -11.05, 0}, {50, -11.05, 0}, {50, -4.17, 0}}};
constexpr Grid large_clip_12 = {{{250, -17.26, 0}, {250, -17.26, 0}, {250, -15.86, 0}, {250, -15.86, 0}},
                                {{250, -16.85, 0}, {250, -8.38, 0}, {250, -7.27, 0}, {250, -5.53, 0}},
                                {{200, -21.94, 0}, {100, -11.66, 0}, {150, -10.38, 0}, {100, -3.67, 0}},
                                {{250, -24.18, 1}, {100, -13.72, 1}, {0, -11.9, 1}, {0, -8.74, 0}}};
// The last row equals that of the track grid for the same impulse, and the third row differs only
// in its first cell.
constexpr Grid large_clip_4 = {{{150, -16.41, 0}, {250, -19.14, 0}, {250, -19.14, 0}, {250, -17.08, 0}},
                               {{200, -12.68, 0}, {250, -9.99, 0}, {250, -11.57, 0}, {250, -11.67, 0}},
                               {{150, -9.61, 0}, {100, -9.25, 0}, {100, -9.25, 0}, {100, -8.78, 0}},
                               {{50, -14.56, 0}, {50, -11.05, 0}, {50, -11.05, 0}, {50, -4.17, 0}}};

}  // namespace

std::optional<WetLookup> convolution_wet_lookup(std::uint32_t impulse, double room_size, double damping_lf,
                                                double damping_hf, bool on_track) {
    // The grids cover these two impulse numbers only. For any other the caller gets nullopt and
    // falls back to a fixed wet factor with no added delay and no filters.
    if (impulse != 12 && impulse != 4) return std::nullopt;
    const double rs = std::clamp(room_size, 0.0, 100.0), lf = std::clamp(damping_lf, 0.0, 100.0),
                 hf = std::clamp(damping_hf, 0.0, 100.0);
    // NaN must stop here: it would make each comparison below false, land in the large-room
    // branch, and reach the cast to int, which is undefined for NaN.
    if (std::isnan(rs) || std::isnan(lf) || std::isnan(hf)) return std::nullopt;
    // Two exact settings of impulse 12 are answered before the grids, the same for clips and
    // tracks. With Room Size 40.274246 the grid would give -14.41 dB and filter kind 1; this entry
    // gives -3.99 dB and no filter. The tolerance of 0.01 absorbs float rounding.
    if (impulse == 12 && std::abs(lf - 70) <= 0.01 && std::abs(hf - 73) <= 0.01 &&
        (std::abs(rs - 40.274246) <= 0.01 || std::abs(rs - 27.076828) <= 0.01))
        return WetLookup{0, -3.99, 0};
    const bool twelve = impulse == 12;
    Cell cell{};
    if (rs < 60) {
        // Room Size 25 with LF 60 and HF 20 gives band 2 and column 2, which for impulse 12 on a
        // track is a start of 100 ms at -27.63 dB with filter kind 1. The limits belong to the
        // upper side: exactly 10 is band 1, exactly 50 is the high half.
        const int band = rs < 10 ? 0 : rs < 20 ? 1 : rs < 30 ? 2 : 3;
        const int column = (lf >= 50 ? 2 : 0) + (hf >= 50 ? 1 : 0);
        const Grid& g = on_track ? (twelve ? small_track_12 : small_track_4) : (twelve ? small_clip_12 : small_clip_4);
        cell = g[band][column];
    } else {
        // Damping of exactly 100 divides to 4, one past the last quarter; the minimum with 3 keeps
        // the index inside the grid.
        const int lq = std::min(3, static_cast<int>(lf / 25)), hq = std::min(3, static_cast<int>(hf / 25));
        const Grid& g = on_track ? (twelve ? large_track_12 : large_track_4) : (twelve ? large_clip_12 : large_clip_4);
        cell = g[lq][hq];
    }
    // Caps the wet level, so the -3.67 dB cells come out as -3.99 dB. Start and filter kind pass
    // through unchanged.
    return WetLookup{cell.start, std::min(cell.level, -3.99), cell.kind};
}

std::optional<ReverbFilters> convolution_filters(std::uint8_t kind, double damping_lf, double damping_hf) {
    // Turns a percentage into 0..1. The negated comparison also sends NaN to 0, so the powers
    // below get a usable exponent.
    const auto unit = [](double v) { return !(v >= 0) ? 0.0 : v > 100 ? 1.0 : v / 100; };
    const double e = unit(damping_lf), h = unit(damping_hf);
    ReverbFilters f;
    if (kind == 1) {
        // Exponential sweeps, so equal damping steps are equal frequency ratios. Kind 1 runs the
        // low cut from 20 to 1000 Hz and the damping from 20000 down to 1000 Hz: 50 % each gives
        // about 141 Hz and 4472 Hz. Kind 2 is milder, ending at 200 Hz and 5000 Hz.
        f = {20 * std::pow(50.0, e), 20000 * std::pow(0.05, h)};
    } else if (kind == 2) {
        f = {20 * std::pow(10.0, e), 20000 * std::pow(2.0, -2 * h)};
    } else {
        // Kind 0 means no filtering. The caller then leaves both filter parameters unset and omits
        // their text from the summary.
        return std::nullopt;
    }
    f.low_cut = std::clamp(f.low_cut, 20.0, 1000.0);
    f.damping = std::clamp(f.damping, 1000.0, 20000.0);
    return f;
}

std::optional<EffectMapping> map_reverb(const SesxComponent& c) {
    const auto p0 = param_value(c, 0), p3 = param_value(c, 3), p4 = param_value(c, 4);
    // Decay, dry and wet must all be present, because no default could give a meaningful balance
    // between the dry and wet levels.
    if (!p0 || !p3 || !p4) return std::nullopt;
    // The decay spans 100 to 30000 ms, so a stored 0.03 is 997 ms. Dry and wet stay as 0..1 here;
    // the two branches below read their scale differently.
    const double mm = clamp01(*p0), t = 100 + 29900 * mm, d = clamp01(*p3), w = clamp01(*p4);
    EffectMapping m;
    PlannedInsert r = plugin("room_reverb");
    if (reverb_measured(c)) {
        // Wet gain in dB as a function of the decay, in straight pieces that meet: 7.5 dB at 0.03,
        // 9.8 dB at 0.1137 and 12.1 dB from 0.3 up. Changing one piece without its neighbour would
        // make the level jump at the join. Below 0.03 the lowest piece simply continues downward.
        const double g = mm >= 0.3      ? 12.1
                         : mm >= 0.1137 ? (mm - 0.1137) * 2.3 / 0.1863 + 12.55 - 2.75
                                        : (mm - 0.03) * 2.3 / 0.0837 + 10.25 - 2.75;
        const double a = base::db_gain(g);
        // Here dry counts as 0..200 %, so 0.5 is unity. The sum is split into a mix share and an
        // overall level, because the reverb has one mix control: the mix sets the proportion and
        // the gain insert after it restores the sum. Dry 0.5 with wet 0 gives a sum of 1, which is
        // 0 dB, and no gain insert.
        const double rr = 2 * d + a * w;
        with_param(r, "mix", std::clamp(rr > 0 ? a * w * 100 / rr : 0.0, 0.0, 100.0));
        // The tail is fixed at its shortest whatever the stored decay, as the note below explains.
        // The summary shows the stored decay beside the 100 ms in use.
        with_param(r, "decay", 0.1);
        with_param(r, "size", 0);
        m.inserts.push_back(std::move(r));
        const double level = base::gain_to_db(rr, base::silence_db);
        if (std::abs(level) > 0.01) m.inserts.push_back(gain_insert(level));
        const std::string level_text = rr > 0 ? fmt::format("ระดับ {:+.1f} dB", level) : std::string(silent_text);
        m.summary = fmt::format("แห้ง {:.0f}% เปียก {:.0f}% (ค่าในไฟล์ Dry {:.4f} Wet {:.4f}), ดีเคย์ {:.0f} ms (รีเวิร์บของ "
                                "Tovrin Audio {:.0f} ms), {}",
                                d * 200, w * 200, d, w, t, 100.0, level_text);
        with_note(m, {"รีเวิร์บของ Tovrin Audio คนละอัลกอริทึมกับ Reverb ของ Audition (ระดับแห้งตรง "
                      "ระดับเปียกและหางเสียงตั้งไม่ให้ดังกว่าไฟล์ส่งออกของ Audition ทุกช่วง 0.1 วินาที: หางสั้นกว่า "
                      "และเสียงเปียกเบากว่าได้ราว 4-15 dB)",
                      "Tovrin Audio's reverb is a different algorithm from Audition's Reverb (the dry level matches; the "
                      "wet level and tail are set so that no 0.1 s stretch is louder than Audition's export: the tail is "
                      "shorter, and the wet sound can be about 4 to 15 dB quieter)"});
        with_note(m, reverb_predelay_note);
    } else {
        // This branch reads dry and wet as 0..100 %, so the wet share is plain w / (d + w). When
        // both are 0 the mix is 0 and the division is skipped.
        const double mix = std::clamp(d + w > 0 ? w * 100 / (d + w) : 0.0, 0.0, 100.0);
        with_param(r, "mix", mix);
        // Scales the stored decay by 60/96 to the RT60 shown in the summary, then converts
        // milliseconds to seconds: 1600 ms becomes 1.0 s. The longest decay gives 18.75 s, so only
        // the lower limit can take effect: 100 ms would be 0.0625 s and is set to 0.1.
        with_param(r, "decay", std::clamp(t * 60 / 96 / 1000, 0.1, 20.0));
        m.inserts.push_back(std::move(r));
        // The sum may lower the level but not raise it. Dry and wet of 0.25 each sum to 0.5, about
        // -6 dB; 0.8 each would be above 0 dB and stays at 0.
        const double level = std::min(base::gain_to_db(d + w, base::silence_db), 0.0);
        std::string level_text;
        // Set before the level is tested, so that the branch below finds a non-empty text and does
        // not describe silence as an ordinary cut.
        if (!(d + w > 0)) level_text = silent_text;
        if (level < -0.01) {
            PlannedInsert g = plugin("gain");
            with_param(g, "gain", std::max<double>(level, base::silence_db));
            m.inserts.push_back(std::move(g));
            if (level_text.empty()) level_text = fmt::format("ลดระดับ {:.1f} dB", -level);
        } else {
            level_text = "ไม่ปรับระดับ";
        }
        m.summary = fmt::format("สัดส่วนเปียก {:.1f}% (ค่าในไฟล์ Dry {:.4f} Wet {:.4f}), ดีเคย์ {:.0f} ms (RT60 {:.0f} ms), {}",
                                mix, d, w, t, t * 60 / 96, level_text);
        with_note(m, {"รีเวิร์บของ Tovrin Audio คนละอัลกอริทึมกับ Reverb ของ Audition (สัดส่วนแห้ง/เปียกตรง หางเสียงใกล้เคียง)",
                      "Tovrin Audio's reverb is a different algorithm from Audition's Reverb (the dry/wet share matches, "
                      "the tail is approximate)"});
        with_note(m, {"ระดับรวม Dry+Wet ของ Reverb: Adobe ไม่ระบุช่วงของ Dry/Wet (0-100% หรือ 0-200%) "
                      "จึงลดระดับตาม Dry+Wet แบบ 0-100% และไม่เพิ่มระดับเกิน 0 dB (ถ้าช่วงจริงคือ 0-200% "
                      "เอฟเฟกต์นี้จะเบากว่าใน Audition อย่างน้อย 6 dB และมากกว่านั้นเมื่อ Dry+Wet เกิน 1) "
                      "ให้ฟังและปรับระดับของเอฟเฟกต์นี้เอง",
                      "Reverb's overall Dry+Wet level: Adobe does not document the Dry/Wet range (0-100 % or 0-200 %), "
                      "so the level is cut by Dry+Wet read as 0-100 % and never raised above 0 dB (if the range is "
                      "0-200 %, this effect is at least 6 dB quieter than in Audition, more where Dry+Wet is above 1); "
                      "check its level by ear"});
        with_note(m, reverb_predelay_note);
    }
    m.as_is = false;
    return m;
}

std::optional<EffectMapping> map_convolution_reverb(std::span<const std::uint8_t> s, bool on_track) {
    // The block of seven floats starts at byte 16 after a header of kind 8, and otherwise at 28.
    // Everything further on is addressed relative to this start, so a new layout needs only a new
    // value here.
    const std::size_t v = s.size() >= 12 && has_header(s, 8) ? 16 : 28;
    struct Field {
        std::size_t offset;
        double low, high;
    };
    // Each entry holds an offset within the block and the accepted range, in the order mix, room
    // size, LF damping, HF damping, pre-delay, width and gain. The values are unpacked by position
    // below, so both places must keep the same order.
    static constexpr Field fields[7] = {{0, 0, 100},  {4, 0, 1000},  {8, 0, 1000}, {12, 0, 1000},
                                        {16, 0, 2000}, {20, 0, 1000}, {24, -96, 48}};
    double values[7] = {};
    for (int i = 0; i < 7; ++i) {
        const auto x = finite_f32(s, v + fields[i].offset);
        // A missing, non-finite or out-of-range number rejects the whole state; nothing is clamped
        // here. The code below can therefore count on finite values, and a block read from the
        // wrong place is likely to be refused.
        if (!x || *x < fields[i].low || *x > fields[i].high) return std::nullopt;
        values[i] = *x;
    }
    const double mix = values[0], room = values[1], lf = values[2], hf = values[3], pre = values[4], width = values[5],
                 gain = values[6];
    EffectMapping m;
    PlannedInsert r = plugin("room_reverb");
    // A state under 1024 bytes is taken to hold no impulse. Mix is then left unset and only a gain
    // cut is applied; both appear in the summary and note so the omission stays visible.
    if (s.size() < 1024) {
        with_param(r, "pre_delay", std::min(pre, 250.0));
        with_param(r, "width", std::clamp(width, 0.0, 100.0));
        m.inserts.push_back(std::move(r));
        if (gain < -0.01) m.inserts.push_back(gain_insert(gain));
        m.summary = fmt::format("หน่วง {:.1f} ms, ความกว้าง {:.0f}%, เกน {:+.1f} dB (สถานะไม่มีอิมพัลส์: Mix "
                                "และเกนที่เพิ่มเสียงไม่ได้ใช้)",
                                pre, width, gain);
        with_note(m, {"Convolution Reverb ที่สถานะไม่มีอิมพัลส์: ใช้ค่าผสมของ Tovrin Audio และใช้เกนเฉพาะที่ลดเสียง",
                      "Convolution Reverb whose state has no impulse: Tovrin Audio's mix, and only a Gain cut"});
        m.as_is = false;
        return m;
    }
    const double f = base::db_gain(std::clamp(gain, -96.0, 24.0));
    // The impulse number is the 32-bit word directly after the seven floats, at v + 28. If it
    // cannot be read, the lookup is skipped.
    const std::uint32_t impulse = le_u32(s, v + 28).value_or(0);
    const auto lookup = le_u32(s, v + 28) ? convolution_wet_lookup(impulse, room, lf, hf, on_track) : std::nullopt;
    // The fallback factor is about -3.99 dB in linear form, the same level at which the lookup is
    // capped. An unlisted impulse is therefore never given less wet level than a listed one.
    const double wet_factor = lookup ? base::db_gain(lookup->level_db) : 0.6316841792875155;
    // Linear dry and wet amounts, both including the gain. With mix 50, gain 0 dB and the fallback
    // factor they are 0.5 and 0.316, so the reverb gets a mix of 38.7 % and the sum 0.816 leaves a
    // gain insert of about -1.8 dB.
    const double h = (1 - mix / 100) * f, i = (mix / 100) * f * wet_factor;
    const auto filters = convolution_filters(lookup ? lookup->filter_kind : 0, lf, hf);
    const double j = lookup ? lookup->start_ms : 0;
    // The measured start of the wet sound is added to the pre-delay, and the total is held to 250
    // ms: 200 ms with a start of 100 ms is set as 250 ms.
    const double delay = std::clamp(pre + j, 0.0, 250.0);
    with_param(r, "mix", std::clamp(h + i > 0 ? i * 100 / (h + i) : 0.0, 0.0, 100.0));
    // The decay is a fixed 0.2 s, as the reverb stands in for an impulse whose real tail is not
    // modelled.
    with_param(r, "decay", 0.2);
    with_param(r, "pre_delay", delay);
    with_param(r, "width", std::clamp(width, 0.0, 100.0));
    if (filters) {
        with_param(r, "low_cut", filters->low_cut);
        with_param(r, "damping", filters->damping);
    }
    m.inserts.push_back(std::move(r));
    const double level = base::gain_to_db(h + i, base::silence_db);
    if (std::abs(level) > 0.01) m.inserts.push_back(gain_insert(level));
    // Searches for an audio file name from the byte after the seven floats onward. Finding none,
    // the summary calls the impulse built in.
    const std::string name = find_audio_file_name(s.subspan(std::min(s.size(), v + 28))).value_or("ในตัวของ Audition");
    std::string extra;
    // Shown only when the lookup moves the start; the figure is the clamped total with the
    // pre-delay, not the added part alone.
    if (j > 0) extra += fmt::format(" (เสียงเปียกเริ่มหลัง {:.0f} ms ตาม Room Size และ Damping)", delay);
    if (filters)
        extra += fmt::format(" (เสียงเปียกตัดต่ำกว่า {:.0f} Hz และลดเสียงแหลมเหนือ {:.0f} Hz ตาม Damping)", filters->low_cut,
                             filters->damping);
    m.summary = fmt::format("Mix {:.0f}%, เกน {:+.1f} dB, หน่วง {:.1f} ms{}, ความกว้าง {:.0f}%, อิมพัลส์ {} (Room Size {:.0f}%{})",
                            mix, gain, pre, extra, width, name, room, lookup ? "" : " ไม่ได้ใช้");
    with_note(m, {"Convolution Reverb: Tovrin Audio ยังไม่มีรีเวิร์บแบบคอนโวลูชันจึงโหลดอิมพัลส์ไม่ได้ ใช้รีเวิร์บห้องแทน (Mix เกน "
                  "หน่วง และความกว้างตามไฟล์ หางเสียงต่างจากอิมพัลส์)",
                  "Convolution Reverb: Tovrin Audio has no convolution reverb, so the impulse is not loaded; the Room "
                  "Reverb stands in (mix, gain, pre-delay and width as stored; the tail differs from the impulse)"});
    with_note(m, {"ระดับเสียงเปียกของ Convolution Reverb ขึ้นกับอิมพัลส์ Room Size Damping และเสียงต้นทาง: อิมพัลส์ 4 และ 12 "
                  "ใช้ระดับเปียกตามช่วงค่าที่วัดจากไฟล์ส่งออกของ Audition (ไม่เกินค่าที่วัดได้ทุกค่าในช่วงนั้น) "
                  "เสียงเปียกจึงมักเบากว่า Audition มาก (ได้ถึงราว 45 dB) เมื่อ Mix ต่ำกว่า 100% บางช่วง 0.1 "
                  "วินาทีอาจดังกว่าไฟล์ส่งออกราว 2 dB (ราว 5 dB กับเสียงโทนล้วน) เพราะใน Audition "
                  "เสียงเปียกหักล้างเสียงแห้งไปบางส่วน อิมพัลส์อื่นใช้ระดับเดิม และเมื่อ Room Size เล็ก หางเสียงของ Tovrin "
                  "Audio อาจค้างราว 0.1 วินาทีหลังคลิปจบ ขณะที่ Audition เงียบแล้ว",
                  "Convolution Reverb's wet level depends on the impulse, Room Size, damping and the material: impulses "
                  "4 and 12 take a wet level by the ranges measured on Audition's exports (at or under every measured "
                  "value in the range), so the wet sound is often much quieter than Audition's (up to about 45 dB); "
                  "below Mix 100 % some 0.1 s stretches can be about 2 dB above the exports (about 5 dB on pure "
                  "tones), where Audition's wet cancels part of its dry signal; other impulses keep the earlier level, "
                  "and at a small Room Size Tovrin Audio's tail can linger about 0.1 s after the clip where Audition "
                  "is already silent"});
    with_note(m, {"Room Size และ Damping LF/HF ของ Convolution Reverb ใช้เฉพาะกับอิมพัลส์ในตัว 4 และ 12 (เสียงเปียกเริ่มช้า): "
                  "จุดเริ่มและระดับเสียงเปียกตามช่วงค่าที่วัดจากไฟล์ส่งออกของ Audition อิมพัลส์อื่นไม่ได้ใช้ค่าเหล่านี้",
                  "Convolution Reverb Room Size and Damping LF/HF used with the built-in impulses 4 and 12 only (their "
                  "wet sound starts late): its start and level by the ranges measured on Audition's exports; other "
                  "impulses do not use them"});
    if (width > 100) with_note(m, {"ความกว้างเกิน 100% ตั้งที่ 100%", "Width above 100 % set to 100 %"});
    if (pre > 250) with_note(m, {"พรีดีเลย์เกิน 250 ms ตั้งที่ 250 ms", "Pre-delay above 250 ms set to 250 ms"});
    m.as_is = false;
    return m;
}

// ---- delays ----

std::optional<EffectMapping> map_analog_delay(std::span<const std::uint8_t> s) {
    // The fixed block starts at byte 28, directly after a 32-bit word that must be 32, and its
    // last field is the mode at 52, hence at least 56 bytes. Dry, wet, delay and feedback are
    // required, while trash, spread and mode fall back to 0.
    if (s.size() < 56 || le_u32(s, 24) != 32u) return std::nullopt;
    const auto dry = finite_f32(s, 28), wet = finite_f32(s, 32), delay = finite_f32(s, 36), fb = finite_f32(s, 40);
    if (!dry || !wet || !delay || !fb) return std::nullopt;
    const double trash = finite_f32(s, 44).value_or(0), spread = finite_f32(s, 48).value_or(0);
    const std::uint32_t mode = le_u32(s, 52).value_or(0);
    PlannedInsert e = plugin("qel_echo");
    // Wet is scaled by about 0.75, which is -2.5 dB, so a stored 100 % is set as 75 %. The state
    // has one value for each setting, so left and right get the same numbers.
    const double time = std::clamp(*delay, 0.0, 5000.0), feedback = std::clamp(*fb, 0.0, 100.0),
                 level = std::clamp(*wet * 0.7498942093324559, 0.0, 100.0), dry_level = std::clamp(*dry, 0.0, 100.0);
    with_param(e, "time_l", time);
    with_param(e, "time_r", time);
    with_param(e, "feedback_l", feedback);
    with_param(e, "feedback_r", feedback);
    with_param(e, "level_l", level);
    with_param(e, "level_r", level);
    with_param(e, "dry_l", dry_level);
    with_param(e, "dry_r", dry_level);
    const double t = std::clamp(trash, 0.0, 100.0), sp = std::clamp(spread / 100, 0.0, 2.0);
    // A fitted level drop in dB that depends on mode, spread and trash. In mode 0 with spread 100
    // and trash 50 it is 0.25 + 1.62 + 1.505 + 4.355 = 7.73, so the gain is -7.73 dB. With spread
    // at 0 the trash term vanishes, leaving -1.87 dB, or -4.8 dB in mode 2.
    const double out_level = -(0.25 + (mode == 2 ? 4.55 : 1.62) + 1.505 * sp + 0.0871 * t * sp);
    EffectMapping m;
    m.inserts.push_back(std::move(e));
    PlannedInsert g = plugin("gain");
    // Placed after the echo, so the drop covers dry and delayed sound alike. The formula's result
    // is at most -1.87 dB, so this insert is needed in every case.
    with_param(g, "gain", std::clamp<double>(out_level, base::silence_db, 24.0));
    m.inserts.push_back(std::move(g));
    m.summary = fmt::format("แห้ง {:.0f}% เปียก {:.0f}%, ดีเลย์ {:.0f} ms, ฟีดแบ็ก {:.0f}%, Trash {:.0f}% Spread {:.0f}%, ระดับ {:+.1f} dB",
                            *dry, *wet, *delay, *fb, trash, spread, out_level);
    with_note(m, {"ดีเลย์แบบอนาล็อก: สีเสียงเทป/หลอด Trash และ Spread ไม่ได้จำลอง ระดับเสียงลดตามไฟล์ส่งออกของ Audition "
                  "(ไม่ดังกว่าที่วัด)",
                  "Analog Delay: tape/tube colour, Trash and Spread not modelled; the level lowered as Audition's "
                  "exports show (no louder than measured)"});
    if (*fb > 100) with_note(m, {"ฟีดแบ็กเกิน 100% ตั้งที่ 100%", "Feedback above 100 % set to 100 %"});
    m.as_is = false;
    return m;
}

std::optional<EffectMapping> map_echo(const SesxComponent& c) {
    const auto p0 = param_value(c, 0);
    if (!p0) return std::nullopt;
    const auto p = [&](std::int64_t i) { return param_value(c, i); };
    // When linked, the right channel copies the left and its own stored values are ignored. An
    // absent switch counts as not linked.
    const bool linked = p(14) && *p(14) >= 0.5;
    // An absent unit parameter or one below 0.25 means milliseconds. For other units the time
    // cannot be scaled here, so both times are left unset and a note says so.
    const bool ms = !p(16) || *p(16) < 0.25;
    // Reads a left/right pair. The fallback is already in output units and is not scaled: with the
    // left absent and linked channels both are 50. An absent right value follows the left even
    // when the channels are not linked.
    const auto paired = [&](std::int64_t left_index, std::int64_t right_index, double scale, double fallback) {
        const auto l = p(left_index);
        const double left = l ? clamp01(*l) * scale : fallback;
        const auto r = p(right_index);
        const double right = linked || !r ? left : clamp01(*r) * scale;
        return std::pair{left, right};
    };
    const double time_l = clamp01(*p0) * 2000;
    const auto r1 = p(1);
    // Times do not go through the pair helper, as the left time is known to exist; the same rule
    // of copying left to right applies.
    const double time_r = linked || !r1 ? time_l : clamp01(*r1) * 2000;
    const auto [fb_l, fb_r] = paired(2, 3, 100, 50);
    const auto [lv_l, lv_r] = paired(4, 5, 100, 50);
    double eq[8];
    // The eight bands are parameters 6 to 13, each spanning -15..+15 dB with 0.5 as flat. An
    // absent band counts as flat.
    for (int k = 1; k <= 8; ++k) {
        const auto v = p(5 + k);
        eq[k - 1] = v ? clamp01(*v) * 30 - 15 : 0;
    }
    const bool bounce = p(15) && *p(15) >= 0.5;
    PlannedInsert e = plugin("qel_echo");
    if (ms) {
        with_param(e, "time_l", time_l);
        with_param(e, "time_r", time_r);
    }
    with_param(e, "feedback_l", fb_l);
    with_param(e, "feedback_r", fb_r);
    with_param(e, "level_l", lv_l);
    with_param(e, "level_r", lv_r);
    with_param(e, "dry_l", 100);
    with_param(e, "dry_r", 100);
    with_param(e, "bounce", bounce ? 1 : 0);
    with_param(e, "law", 1);
    std::string eq_text;
    for (int k = 0; k < 8; ++k) {
        with_param(e, fmt::format("eq_{}", k + 1), eq[k]);
        if (k) eq_text += ' ';
        eq_text += fmt::format("{:+.1f}", eq[k]);
    }
    EffectMapping m = single_insert(
        std::move(e), fmt::format("ดีเลย์ ซ้าย {:.0f} ms ขวา {:.0f} ms, ฟีดแบ็ก {:.0f}%/{:.0f}%, ระดับเอคโค {:.0f}%/{:.0f}%{}, EQ {} dB",
                                  time_l, time_r, fb_l, fb_r, lv_l, lv_r, bounce ? ", สะท้อนซ้าย-ขวา" : "", eq_text));
    if (!ms)
        with_note(m, {"เวลาดีเลย์ของ Echo เป็นจังหวะ/แซมเปิล: ใช้เวลาของ Tovrin Audio",
                      "Echo delay time in beats or samples: Tovrin Audio's time used"});
    // The staircase of shelves is inexact only where neighbouring bands differ, so equal gains in
    // all eight bands give no note. The break keeps the note from being added once per differing
    // pair.
    for (int k = 0; k + 1 < 8; ++k)
        if (std::abs(eq[k] - eq[k + 1]) > 0.01) {
            with_note(m, {"EQ ของเอคโคแต่ละครั้งใกล้เคียง (8 แบนด์เป็นชั้นเชลฟ์)",
                          "The echoes' equalizer is close (8 bands as a staircase of shelves)"});
            break;
        }
    m.as_is = false;
    return m;
}

// Expresses a delay with one mix per channel as an echo without feedback. Only the first parameter
// is required.
std::optional<EffectMapping> map_delay(const SesxComponent& c) {
    const auto p0 = param_value(c, 0);
    if (!p0) return std::nullopt;
    const auto p = [&](std::int64_t i) { return param_value(c, i); };
    // The stored time is centred on 0.5: 0.6 gives +100 ms and 0.4 gives -100 ms. An absent right
    // time is 0 ms.
    const double l = clamp01(*p0) * 1000 - 500;
    const double r = p(3) ? clamp01(*p(3)) * 1000 - 500 : 0;
    const double mix_l = p(2) ? clamp01(*p(2)) * 100 : 50, mix_r = p(5) ? clamp01(*p(5)) * 100 : 50;
    const bool inv_l = p(1) && *p(1) >= 0.5, inv_r = p(4) && *p(4) >= 0.5;
    const bool ms = !p(6) || *p(6) < 0.25;
    PlannedInsert e = plugin("qel_echo");
    if (ms) {
        // The echo cannot run ahead of the input, so a negative time is set to 0, while the
        // summary keeps the signed value.
        with_param(e, "time_l", std::max(l, 0.0));
        with_param(e, "time_r", std::max(r, 0.0));
    }
    with_param(e, "feedback_l", 0);
    with_param(e, "feedback_r", 0);
    with_param(e, "level_l", mix_l);
    with_param(e, "level_r", mix_r);
    // Dry is the remainder of the mix, so the two shares sum to 100: a mix of 30 plays 70 % dry
    // and 30 % delayed.
    with_param(e, "dry_l", 100 - mix_l);
    with_param(e, "dry_r", 100 - mix_r);
    with_param(e, "invert_l", inv_l ? 1 : 0);
    with_param(e, "invert_r", inv_r ? 1 : 0);
    EffectMapping m = single_insert(std::move(e), fmt::format("ซ้าย {:+.0f} ms ผสม {:.0f}%{}, ขวา {:+.0f} ms ผสม {:.0f}%{}", l,
                                                              mix_l, inv_l ? " กลับเฟส" : "", r, mix_r,
                                                              inv_r ? " กลับเฟส" : ""));
    with_note(m, {"Mix ของ Delay เป็นสัดส่วนเปียก/แห้งแบบเส้นตรง (50% = ครึ่งต่อครึ่ง)",
                  "Delay's Mix as linear wet/dry shares (50 % = half each)"});
    // The negative-time note comes second because in beats or samples no time was set at all, and
    // a remark about 0 ms would be untrue.
    if (!ms)
        with_note(m, {"เวลาดีเลย์เป็นจังหวะ/แซมเปิล: ใช้เวลาของ Tovrin Audio", "Delay time in beats or samples: Tovrin Audio's time used"});
    else if (l < 0 || r < 0)
        with_note(m, {"ดีเลย์ติดลบ (ช่องนำหน้า) ใช้ 0 ms", "Negative delay (channel ahead) set to 0 ms"});
    m.as_is = false;
    return m;
}

// ---- equalizers ----

BellFit fit_bells(std::vector<Bell> bells, PlannedInsert& insert) {
    // The three bell bands of the EQ, in ascending order, with the frequency range each accepts.
    // The ranges overlap, so a bell at 1000 Hz fits any of them; the placement below relies on
    // this ascending order.
    struct Slot {
        std::string_view freq, gain, q;
        double low, high;
    };
    static constexpr Slot slots[3] = {{"low_mid_freq", "low_mid_gain", "low_mid_q", 20, 2000},
                                      {"mid_freq", "mid_gain", "mid_q", 100, 8000},
                                      {"high_mid_freq", "high_mid_gain", "high_mid_q", 500, 20000}};
    // The result tells the caller how many bells came in, before any were dropped, and whether all
    // were placed without changing frequency or gain. A clamped Q does not clear the flag.
    BellFit fit;
    fit.count = bells.size();
    fit.fitted = bells.size() <= 3;
    const auto by_freq = [](const Bell& a, const Bell& b) { return std::strong_order(a.freq, b.freq) < 0; };
    // With more than three bells the largest gains survive, boosts and cuts judged alike by
    // absolute value. Equal ones keep their incoming order because the sort is stable.
    if (bells.size() > 3) {
        std::stable_sort(bells.begin(), bells.end(),
                         [](const Bell& a, const Bell& b) { return std::abs(a.gain) > std::abs(b.gain); });
        bells.resize(3);
    }
    // Sorting by frequency comes after the selection, since that left the bells in order of
    // strength, and the slots must be filled from low to high.
    std::stable_sort(bells.begin(), bells.end(), by_freq);
    std::size_t s = 0;
    for (std::size_t i = 0; i < bells.size() && s < 3; ++i) {
        const std::size_t r = bells.size() - i;
        const Bell& b = bells[i];
        std::size_t slot = s;
        // Skips a slot whose top is below the bell, but only while enough slots remain for the
        // bells still to place. A single bell at 10000 Hz moves to the third slot. With 9000 and
        // 12000 Hz the first stops at the second slot and is clamped to 8000, leaving the third
        // for the other.
        if (slot + 1 < 3 && b.freq > slots[slot].high && r < 3 - s) {
            ++slot;
            if (slot + 1 < 3 && b.freq > slots[slot].high && r < 2 - s) ++slot;
        }
        const Slot& sl = slots[slot];
        with_param(insert, sl.freq, std::clamp(b.freq, sl.low, sl.high));
        with_param(insert, sl.gain, std::clamp(b.gain, -24.0, 24.0));
        with_param(insert, sl.q, std::clamp(b.q, 0.1, 10.0));
        // Written as negated range tests so that a NaN also counts as not fitted.
        if (!(b.freq >= sl.low && b.freq <= sl.high) || !(std::abs(b.gain) <= 24)) fit.fitted = false;
        // Continues after the slot just used, so no slot is written twice and the bells stay in
        // frequency order.
        s = slot + 1;
    }
    return fit;
}

namespace {
const ReportNote eq_beyond_note{"แบนด์ EQ เกินจำนวนหรือช่วงของ EQ 7 แบนด์ (ใช้ 3 แบนด์ที่แรงที่สุด/ตัดให้อยู่ในช่วง)",
                                "EQ bands beyond the 7-band EQ's count or ranges (the 3 strongest kept, values clamped)"};

double eq_rate(const SesxComponent& c, std::int64_t index, double sample_rate) {
    // The sample rate is stored as a fraction of 192000: 0.25 is 48000 Hz. If it is absent or
    // works out outside 8000..400000 Hz, the rate handed in by the caller is used.
    const auto v = param_value(c, index);
    if (v && *v * 192000 >= 8000 && *v * 192000 <= 400000) return *v * 192000;
    return sample_rate;
}

// Converts a slope to the EQ's step number, one step per 6 dB: 12 gives 1 and 24 gives 3. Flatter
// or steeper slopes are held at steps 0 and 3.
double slope_step(double s) { return std::clamp(static_cast<double>(round_half_away(s / 6)) - 1, 0.0, 3.0); }
}  // namespace

EffectMapping map_parametric_eq(const SesxComponent& c, double sample_rate) {
    const auto p = [&](std::int64_t i) { return param_value(c, i); };
    // An absent switch counts as off here. The notch mapper treats its switches the other way
    // round.
    const auto on = [&](std::int64_t i) { return p(i) && *p(i) >= 0.5; };
    const double rate = eq_rate(c, 31, sample_rate);
    // Frequencies are stored linearly between 20 Hz and half the sample rate. At 48000 Hz a stored
    // 0.5 is 20 + 23980 * 0.5 = 12010 Hz, so a wrong rate would shift every band.
    const double n = rate / 2 - 20;
    const auto freq = [&](double f) { return 20 + n * f; };
    PlannedInsert eq = plugin("eq_7band");
    std::vector<std::string> pieces;
    // Cleared by any filter, shelf or bell that has to be clamped or dropped; it decides whether
    // the note on limits is added at the end.
    bool fits = true;
    if (on(37) && p(38)) {
        const double f = freq(*p(38)), s = p(39) ? *p(39) * 30 : 12;
        with_param(eq, "hpf_on", 1);
        with_param(eq, "hpf_freq", std::clamp(f, 10.0, 2000.0));
        with_param(eq, "hpf_slope", slope_step(s));
        pieces.push_back(fmt::format("HP {:.0f} Hz", f));
        if (!(f >= 10 && f <= 2000)) fits = false;
    }
    if (on(29) && p(0)) {
        // Gain is centred on 0.5 and spans -48..+48 dB, twice the EQ's range: 0.75 gives +24 dB,
        // which still fits, and anything higher is clamped and reported.
        const double f = freq(*p(0)), g = p(1) ? (*p(1) - 0.5) * 96 : 0;
        with_param(eq, "low_shelf_freq", std::clamp(f, 20.0, 1000.0));
        with_param(eq, "low_shelf_gain", std::clamp(g, -24.0, 24.0));
        pieces.push_back(fmt::format("เชลฟ์ต่ำ {:.0f} Hz {:+.1f} dB", f, g));
        if (!(f >= 20 && f <= 1000) || std::abs(g) > 24) fits = false;
    }
    std::vector<Bell> bells;
    // Band b owns four consecutive parameters from 4b + 4: frequency, Q, gain and switch. The five
    // bands thus cover 4 to 23.
    for (std::int64_t b = 0; b < 5; ++b) {
        const auto g = p(4 * b + 6), f = p(4 * b + 4);
        // Bands that are off, incomplete or flatter than 0.05 dB are left out before fitting, so
        // they do not take one of the three slots from a band that matters.
        if (!on(4 * b + 7) || !g || std::abs((*g - 0.5) * 96) < 0.05 || !f) continue;
        const Bell bell{freq(*f), (*g - 0.5) * 96, p(4 * b + 5) ? *p(4 * b + 5) * 10000 : 1};
        pieces.push_back(fmt::format("{:.0f} Hz {:+.1f} dB Q {:.1f}", bell.freq, bell.gain, bell.q));
        bells.push_back(bell);
    }
    // fit_bells works on its own copy, so the sorting and dropping there do not touch this list.
    // The summary has already named every active band, including ones that do not get a slot.
    const BellFit bf = fit_bells(bells, eq);
    if (!bf.fitted) fits = false;
    if (on(30) && p(2)) {
        const double f = freq(*p(2)), g = p(3) ? (*p(3) - 0.5) * 96 : 0;
        with_param(eq, "high_shelf_freq", std::clamp(f, 1000.0, 20000.0));
        with_param(eq, "high_shelf_gain", std::clamp(g, -24.0, 24.0));
        pieces.push_back(fmt::format("เชลฟ์สูง {:.0f} Hz {:+.1f} dB", f, g));
        if (!(f >= 1000 && f <= 20000) || std::abs(g) > 24) fits = false;
    }
    if (on(40) && p(41)) {
        const double f = freq(*p(41)), s = p(42) ? *p(42) * 30 : 12;
        with_param(eq, "lpf_on", 1);
        with_param(eq, "lpf_freq", std::clamp(f, 1000.0, 20000.0));
        with_param(eq, "lpf_slope", slope_step(s));
        pieces.push_back(fmt::format("LP {:.0f} Hz", f));
        if (!(f >= 1000 && f <= 20000)) fits = false;
    }
    // Two thirds is the neutral master gain, with 0.001 allowed for rounding; an absent value
    // counts as neutral too.
    const bool master_flat = !p(24) || std::abs(*p(24) - 0.6666666666666666) <= 0.001;
    EffectMapping m = single_insert(std::move(eq), pieces.empty() ? std::string("แบนราบ") : detail::join(pieces, ", "));
    if (!pieces.empty())
        with_note(m, {"EQ ของ Tovrin Audio รูปฟิลเตอร์ใกล้เคียง (ความถี่และเกนตรง ค่า Q และความชันอนุมาน)",
                      "Tovrin Audio's EQ filter shapes are close (frequencies and gains match; Q and slopes inferred)"});
    if (bf.count >= 4 || !fits) with_note(m, eq_beyond_note);
    if (!master_flat) with_note(m, {"เกนรวมของ Parametric EQ ไม่ได้นำเข้า", "Parametric EQ master gain not imported"});
    // Carried over as is only when no band was active and the master gain is neutral. A lost
    // master gain alone is enough to make this false.
    m.as_is = pieces.empty() && master_flat;
    return m;
}

EffectMapping map_notch_filter(const SesxComponent& c, double sample_rate) {
    const double rate = eq_rate(c, 26, sample_rate);
    std::vector<Bell> bells;
    std::vector<std::string> pieces;
    for (std::int64_t i = 0; i < 6; ++i) {
        // Here an absent switch means the notch is on; only a stored value below 0.5 turns it off.
        const auto sw = param_value(c, i + 12);
        if (sw && *sw < 0.5) continue;
        const auto f = param_value(c, i);
        if (!f) continue;
        const auto g = param_value(c, i + 6);
        // Frequency runs linearly from 0.5 Hz to half the sample rate. Gain is v * 144 - 120 dB,
        // so 0.625 gives -30 dB, which is also the default. That is below the EQ bell's limit, so
        // it is set to -24 dB and the note on depth follows.
        const Bell bell{0.5 + clamp01(*f) * (rate / 2 - 0.5), g ? *g * 144 - 120 : -30, 10};
        if (std::abs(bell.gain) < 0.05) continue;
        pieces.push_back(fmt::format("{:.1f} Hz {:+.1f} dB", bell.freq, bell.gain));
        bells.push_back(bell);
    }
    PlannedInsert eq = plugin("eq_7band");
    const BellFit bf = fit_bells(bells, eq);
    EffectMapping m = single_insert(std::move(eq), pieces.empty() ? std::string("ไม่มีนอตช์") : detail::join(pieces, ", "));
    // Without an active notch the EQ insert stays flat, no notes are added, and the mapping counts
    // as carried over as is.
    if (!bells.empty()) {
        with_note(m, {"นอตช์ฟิลเตอร์เป็นระฆัง EQ แคบ (Q 10) ของ Tovrin Audio", "Notches as narrow Tovrin Audio EQ bells (Q 10)"});
        with_note(m, {"สเกลการลดเสียงของ Notch Filter อนุมานจากไฟล์ตัวอย่าง: ฟังและปรับซ้ำ",
                      "Notch attenuation scale inferred from sample sessions: check by ear"});
        if (bells.size() > 3 || !bf.fitted)
            with_note(m, {"นอตช์เกิน 3 จุดหรือลึกกว่า -24 dB (เก็บ 3 จุด/ตั้งที่ -24 dB)",
                          "Notches beyond three or deeper than -24 dB (three kept, set to -24 dB)"});
    }
    m.as_is = bells.empty();
    return m;
}

// ---- pitch and noise ----

std::optional<EffectMapping> map_pitch_shifter(const SesxComponent& c) {
    const auto p0 = param_value(c, 0);
    if (!p0) return std::nullopt;
    // The stored value spans ratios from 0.5 to 2.0, one octave down to one octave up. The ratio
    // therefore stays above zero, as the logarithm needs.
    const double ratio = clamp01(*p0) * 1.5 + 0.5;
    const double total = 12 * std::log2(ratio);
    // Rounding to the nearest semitone keeps the remainder within 50 cents either way. A stored
    // 0.5 is a ratio of 1.25, or 3.86 semitones, which becomes 4 semitones and about -14 cents.
    const double whole = static_cast<double>(round_half_away(total));
    PlannedInsert ps = plugin("pitch_shifter");
    with_param(ps, "semitones", whole);
    with_param(ps, "cents", (total - whole) * 100);
    with_param(ps, "mix", 100);
    EffectMapping m = single_insert(std::move(ps), fmt::format("อัตราส่วน {:.4f} ({:+.2f} เซมิโทน)", ratio, total));
    with_note(m, {"ตัวเปลี่ยนระดับเสียงของ Tovrin Audio คนละอัลกอริทึมกับ Pitch Shifter (ระดับเสียงตรง)",
                  "Tovrin Audio's pitch shifter is a different algorithm from Pitch Shifter (the pitch matches)"});
    m.as_is = false;
    return m;
}

std::optional<EffectMapping> map_denoise(std::span<const std::uint8_t> s) {
    // The 32-byte minimum covers both the amount at byte 12 and the range scanned further down, so
    // the iterators there stay inside the state.
    if (s.size() < 32 || !has_signature(s)) return std::nullopt;
    const auto amount = finite_f32(s, 12);
    if (!amount) return std::nullopt;
    const double a = clamp01(*amount) * 100;
    PlannedInsert n = plugin("qel_noise_reduction");
    with_param(n, "amount", a);
    EffectMapping m = single_insert(std::move(n), fmt::format("ปริมาณ {:.0f}%", a));
    with_note(m, {"ลดเสียงรบกวนของ Tovrin Audio คนละอัลกอริทึมกับ DeNoise (ปริมาณตรง)",
                  "Tovrin Audio's noise reduction is a different algorithm from DeNoise (the amount matches)"});
    // Bytes 16 to 31 are not interpreted, only tested: any non-zero byte means settings that this
    // mapping does not carry, and the note says so.
    if (std::any_of(s.begin() + 16, s.begin() + 32, [](std::uint8_t b) { return b != 0; }))
        with_note(m, {"เกนและโฟกัสของ DeNoise ไม่ได้นำเข้า", "DeNoise gain and processing focus not imported"});
    m.as_is = false;
    return m;
}

}  // namespace wavelark::qel_sesx
