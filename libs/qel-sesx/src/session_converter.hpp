#pragma once
// The converter of the Audition import, shared by its two files: the report
// texts, the helpers and the converter class. Private to the library.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "convert_detail.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/model/track.hpp"
#include "wavelark/qel_sesx/effects.hpp"
#include "wavelark/qel_sesx/fxmap.hpp"
#include "wavelark/qel_sesx/pan_fade_colour.hpp"
#include "wavelark/qel_sesx/spline.hpp"
#include "wavelark/qel_sesx/support.hpp"
#include "wavelark/qel_sesx/xmp.hpp"

namespace wavelark::qel_sesx::session_converter {

using detail::component_by_id;
using detail::parameter_by_index;
using detail::Text;
using detail::AsIs;
using detail::Nearest;
using detail::NotImported;
using model::ChannelFormat;

// Report items of the session, its tracks and their strips.
inline constexpr Text unreadable_rate{"อัตราสุ่มของเซสชันอ่านไม่ได้: ใช้ 48000 Hz",
                               "Unreadable session sample rate: 48000 Hz used"};
inline constexpr Text bit_depth_24{"ความละเอียดบิตของเซสชันใช้ 24 บิต", "Session bit depth set to 24-bit"};
inline constexpr Text mono_session{
    "เซสชันโมโนของ Audition มิกซ์เป็นสเตอริโอ: แทร็กโมโนทริม +3 dB ให้แต่ละช่องดังเท่ามิกซ์โมโนของ Audition",
    "Audition mono session mixes to stereo: mono tracks get +3 dB trim so each channel matches Audition's mono mix"};
inline constexpr Text main_stereo{"ช่องสัญญาณหลักของเซสชันใช้สเตอริโอ", "Session main channels set to stereo"};
inline constexpr Text markers_ranges{"มาร์กเกอร์และช่วง", "Markers and ranges"};
inline constexpr Text unread_markers{"มาร์กเกอร์ที่อ่านเวลาไม่ได้", "Markers whose time could not be read"};
inline constexpr Text metadata{"ข้อมูลเมทาดาทา (อยู่ในหมายเหตุของเซสชัน)", "Metadata (in the session comments)"};
inline constexpr Text clip_groups{"กลุ่มคลิปของ Audition", "Audition clip groups"};
inline constexpr Text metronome{"เมโทรนอมของเซสชัน (เปิดเองได้ที่ Tovrin Audio)", "Session metronome (turn on in Tovrin Audio)"};
inline constexpr Text essential_sound{"การตั้งค่า Essential Sound", "Essential Sound settings"};
inline constexpr Text other_properties{"คุณสมบัติอื่นของเซสชัน", "Other session properties"};
inline constexpr Text unknown_parts{"ส่วนของไฟล์ที่ตัวนำเข้ายังไม่รู้จัก", "Parts of the file the importer does not know"};
inline constexpr Text unused_files{"ไฟล์ในรายการของเซสชันที่ไม่มีคลิปใช้", "Files listed by the session that no clip uses"};

inline constexpr Text tracks_beyond{"แทร็กเกินขีดจำกัด", "Tracks beyond the limit"};
inline constexpr Text track_stereo{"ช่องสัญญาณแทร็กใช้สเตอริโอ", "Track channels set to stereo"};
inline constexpr Text video_tracks{"แทร็กวิดีโอ (Tovrin Audio นำเข้าวิดีโอด้วย ไฟล์ > นำเข้า > วิดีโอ)",
                            "Video tracks (import pictures with File > Import > Video)"};
inline constexpr Text level_above_12{"ระดับเสียงแทร็กเกิน +12 dB ตั้งไว้ที่ +12 dB", "Track level above +12 dB set to +12 dB"};
inline constexpr Text strip_eq{"EQ ในแถบมิกเซอร์ของ Audition (เปิดอยู่): ใส่ EQ เองถ้าต้องการ",
                        "Audition mixer-strip EQ (on): add an EQ if needed"};
inline constexpr Text only_clip_fx{"เอฟเฟกต์ของคลิปเดียวบนแทร็กเป็นอินเสิร์ตแรกของแทร็ก",
                            "Effects of the only clip on a track as the track's first inserts"};
inline constexpr Text post_fader_kept{
    "แร็กเอฟเฟกต์หลังเฟดเดอร์: Tovrin Audio ใส่เอฟเฟกต์ก่อนเฟดเดอร์ (ลิมิตเตอร์/คอมเพรสเซอร์ได้รับระดับต่างจาก Audition)",
    "Post-fader effects rack: Tovrin Audio's inserts are pre-fader (limiters and compressors meet another level than "
    "in Audition)"};
inline constexpr Text post_fader_gain{
    "แร็กเอฟเฟกต์หลังเฟดเดอร์: ระดับเฟดเดอร์เป็นเกนก่อนเอฟเฟกต์ เหมือน Audition (ลิมิตเตอร์ คอมเพรสเซอร์ "
    "และดิสทอร์ชันได้รับระดับหลังเฟดเดอร์)",
    "Post-fader effects rack: the fader level as a Gain before the effects, as in Audition (limiters, compressors "
    "and distortion meet the level after the fader)"};
inline constexpr Text output_missing{"เอาต์พุตไปแทร็กที่ไม่มีในเซสชัน: ส่งเข้ามิกซ์หลัก",
                              "Output to a missing track: sent to the main mix"};
inline constexpr Text output_none{"แทร็กไม่มีเอาต์พุต (None) จึงไม่อยู่ในมิกซ์", "Track with output None: not in the mix"};
inline constexpr Text output_port{"เอาต์พุตตรงไปช่องฮาร์ดแวร์: ไม่อยู่ในมิกซ์หลัก (Bounce)",
                           "Output straight to a hardware port: not in the main mix (bounce)"};
inline constexpr Text clips_on_bus{"คลิปบนแทร็กบัสหรือมาสเตอร์", "Clips on a bus or master track"};

inline constexpr Text volume_automation{"เส้นอัตโนมัติระดับเสียงของแทร็ก", "Track volume automation"};
inline constexpr Text mute_automation{"เส้นอัตโนมัติปิดเสียงของแทร็ก", "Track mute automation"};

inline constexpr Text surround_panner{"แพนเซอร์ราวนด์ 5.1 ของ Audition: ใช้แพนกลางของ Tovrin Audio",
                               "Audition 5.1 surround panner: Tovrin Audio centre pan"};
inline constexpr Text pan_automation{"เส้นอัตโนมัติแพนของแทร็ก", "Track pan automation"};
inline constexpr Text pan_curve{
    "เส้นอัตโนมัติแพนแบบโค้ง (Spline) ของแทร็กเป็นเส้นโค้งแบบ Audition 2026 ตั้งแต่ต้นเซสชัน รวมช่วงที่ Audition แพนสุด",
    "Spline track pan envelopes as Audition 2026's curve from the session start, where Audition pans hard included"};
inline constexpr Text pan_jump{
    "เส้นอัตโนมัติแพนแบบโค้ง (Spline) สองจุดของแทร็กที่เริ่มตั้งแต่วินาทีที่ 40 และยาวไม่เกิน 3 วินาที: Audition 2026 "
    "แพนสุดไปทางที่เส้นเคลื่อนตั้งแต่จุดแรก",
    "Two-point spline track pan envelope from 40 s on, up to 3 s long: Audition 2026 pans hard the way it moves from "
    "its first point"};
inline constexpr Text stereo_balance{
    "แพนของแทร็กสเตอริโอเป็นปลั๊กอินบาลานซ์สเตอริโอแบบ Audition (แต่ละช่องอยู่ฝั่งเดิม มีผลกับเอาต์พุตของแทร็กเท่านั้น "
    "การส่งสัญญาณใช้แพนของตัวเอง)",
    "Stereo track pan as Audition's balance (Stereo Balance insert: each channel stays on its side; the track's "
    "output only, sends keep their own pan)"};
inline constexpr Text stereo_panners{"แพนของแทร็กสเตอริโอเป็นแพนซ้าย/ขวาของ Tovrin Audio (ช่องอินเสิร์ตเต็ม)",
                              "Stereo track pan as Tovrin Audio left/right panners (insert slots full)"};
inline constexpr Text log_mono_lane{"แพนแบบลอการิทึมของแทร็กโมโนที่มีเส้นอัตโนมัติแพน: ระดับตรงที่กึ่งกลาง",
                             "Logarithmic pan of a mono track with pan automation: level exact at the centre"};
inline constexpr Text log_mono{"แพนแบบลอการิทึม (ตัดซ้าย/ขวา) ของแทร็กโมโน: ตำแหน่งแพนและทริมตามระดับของ Audition",
                        "Logarithmic (left/right cut) pan of a mono track: pan position and trim at Audition's levels"};
inline constexpr Text pan_law_before{
    "กฎแพนของ Audition อยู่ก่อนเอฟเฟกต์ของแทร็ก เพราะช่องอินเสิร์ตเต็ม (ลิมิตเตอร์/คอมเพรสเซอร์ได้รับระดับต่างจาก "
    "Audition 3 dB)",
    "Audition's pan law stays before the track's effects, as every insert slot is used (limiters and compressors "
    "meet a level 3 dB off Audition's)"};
inline constexpr Text pan_law_after{
    "กฎแพนของ Audition หลังเอฟเฟกต์ของแทร็ก (เกนต่อท้ายอินเสิร์ต เพราะลิมิตเตอร์ คอมเพรสเซอร์ และดิสทอร์ชันขึ้นกับระดับที่เข้า)",
    "Audition's pan law after the track's effects (a Gain after the inserts, as limiters, compressors and distortion "
    "depend on the level going in)"};
inline constexpr Text buses_centre{
    "บัสสเตอริโอที่แพนกลางผ่านที่ 0 dB แบบ Audition (ไม่ลด 3 dB การส่งสัญญาณออกจากบัสยังลด 3 dB ที่แพนกลาง)",
    "Stereo buses at the centre pass 0 dB, as in Audition (no 3 dB trim; a bus's sends keep the send's own 3 dB at "
    "the centre)"};
inline constexpr Text pan_law_trim{"กฎแพนของ Audition: แทร็กสเตอริโอที่แพนกลางเบาลงช่องละ 3 dB (ทริม)",
                            "Audition's pan law: a centred stereo track is 3 dB down per channel (trim)"};

inline constexpr Text send_not_bus{"ส่งสัญญาณไปที่ไม่ใช่บัส (เช่น มาสเตอร์)",
                            "Sends to a target that is not a bus (such as the master)"};
inline constexpr Text sends_beyond{"ส่งสัญญาณเกิน 10 ช่องของ Tovrin Audio", "Sends beyond Tovrin Audio's 10 send slots"};
inline constexpr Text send_balance{"แพนของการส่งสัญญาณจากแทร็กสเตอริโอเป็นบาลานซ์แบบ Audition (ไม่ขึ้นกับแพนของแทร็ก)",
                            "Stereo track send pan as Audition's balance (independent of the track pan)"};
inline constexpr Text send_surround{"แพนเซอร์ราวนด์ของการส่งสัญญาณ: ใช้แพนตามแทร็ก",
                             "Surround send panner: follows the track pan"};
inline constexpr Text send_automation{"เส้นอัตโนมัติระดับการส่งสัญญาณ", "Send level automation"};

inline constexpr std::array<std::string_view, 10> level_dependent = {
    "lofi",          "de_esser",      "maximizer",      "saturator",      "rectifier",
    "compressor",    "expander_gate", "channel_strip",  "qel_distortion", "qel_noise_reduction"};

inline bool is_level_dependent(const std::optional<model::Insert>& slot) {
    return slot && slot->active && !slot->bypass &&
           std::find(level_dependent.begin(), level_dependent.end(), slot->plugin) != level_dependent.end();
}

inline bool near_rate(const std::optional<double>& rate, double wanted) { return rate && std::abs(*rate - wanted) <= 0.5; }

inline double first_value(const SesxComponent* c, std::int64_t index, double fallback) {
    if (!c) return fallback;
    return param_value(*c, index).value_or(fallback);
}

inline std::vector<model::AutomationPoint> to_points(const std::vector<EnvelopePoint>& points) {
    std::vector<model::AutomationPoint> out;
    out.reserve(points.size());
    for (const EnvelopePoint& p : points) out.push_back({p.at, p.db});
    return out;
}

// A level in the range of a strip's volume.
inline double volume_in_range(double db) {
    return std::clamp(db, double(model::volume_min_db), double(model::volume_max_db));
}

inline float finite_float(double v) {
    if (!std::isfinite(v)) return 0.0f;
    return static_cast<float>(v);
}

// Whether Audition's own mixdown would end the way ours does past the material.
inline bool audition_tail(const SesxSession& sesx) {
    if (sesx.audio_channel_type != "stereo") return false;
    if (!near_rate(sesx.sample_rate, 44100) && !near_rate(sesx.sample_rate, 48000)) return false;
    const auto keyed = [](std::span<const SesxComponent> list) {
        return std::any_of(list.begin(), list.end(), detail::any_keyframes);
    };
    const auto rack_keyed = [&](const auto& rack) {
        if (!rack) return false;
        if (keyed(rack->components)) return true;
        return std::any_of(rack->slots.begin(), rack->slots.end(),
                           [](const SesxRackSlot& s) { return detail::any_keyframes(s.component); });
    };
    for (const SesxTrack& t : sesx.tracks) {
        if (keyed(t.components) || rack_keyed(t.effects_rack)) return false;
        for (const SesxSend& s : t.sends)
            if (keyed(s.components)) return false;
        for (const SesxClip& c : t.clips)
            if (keyed(c.components) || rack_keyed(c.effects_rack)) return false;
    }
    for (const SesxTrack& t : sesx.tracks) {
        if (t.effects_rack && detail::rack_has_effect(*t.effects_rack)) {
            const SesxEffectsRack& rack = *t.effects_rack;
            if (!rack.pre_fader) return false;
            if (!std::all_of(rack.components.begin(), rack.components.end(),
                             [](const SesxComponent& c) { return c.powered; }))
                return false;
            if (const SesxComponent* mix = component_by_id(rack.components, "rackMix")) {
                const SesxParameter* p = parameter_by_index(*mix, 1);
                if (p && p->value && *p->value > 0.005) return false;
            }
            if (t.kind == SesxTrackKind::Bus) return false;
            for (const SesxRackSlot& s : rack.slots) {
                if (s.component.component_id.empty()) continue;
                const bool ok = t.kind == SesxTrackKind::Master ? is_master_tail_effect(s.component)
                                                                : allows_audition_tail(s.component);
                if (!ok) return false;
            }
        }
        for (const SesxClip& c : t.clips)
            if (c.effects_rack && detail::rack_has_effect(*c.effects_rack)) return false;
    }
    return true;
}

struct TrackEntry {
    const SesxTrack* sesx = nullptr;
    std::uint64_t id = 0;
    ChannelFormat format;
};

struct Trim {
    std::uint64_t track = 0;
    double db = 0;
};

class SessionConverter {
public:
    SessionConverter(const SesxSession& sesx, std::string_view file_name, bool thai_comments)
        : cx_(sesx), file_name_(file_name), thai_comments_(thai_comments) {}

    SesxImport run();

private:
    void session_values();
    void first_pass();
    void second_pass(const TrackEntry& entry);
    void pan_law_pass();
    void markers_and_metadata();
    void leftovers();

    // Parts of one strip.
    struct Strip {
        Strip(const SesxTrack& track, std::uint64_t track_id, ChannelFormat track_format)
            : a(track), id(track_id), format(track_format) {}
        const SesxTrack& a;
        std::uint64_t id;
        ChannelFormat format;
        double volume = 0;
        bool volume_automated = false;
        bool mute = false;
        std::vector<float> pan;
        double pan_value = 0;
        bool stereo_marked = false;
        std::optional<std::vector<PanPosition>> pan_points;
        bool pan_lane = false;
        std::vector<std::optional<model::Insert>> inserts;
        std::vector<model::AutomationLane> lanes;
        double trim = 0;
    };
    void fader_and_mute(Strip& s);
    void pan(Strip& s);
    void pan_envelope(Strip& s, const SesxParameter& p);
    void stereo_and_log_pan(Strip& s);
    void post_fader_rack(Strip& s, std::size_t start);
    void write_strip(Strip& s);
    void output_and_trims(Strip& s);
    void sends(Strip& s);

    bool is_stereo(const Strip& s) const { return s.format == ChannelFormat::stereo(); }
    bool is_mono(const Strip& s) const { return s.format == ChannelFormat::mono(); }
    bool logarithmic() const { return cx_.sesx.default_pan_mode_logarithmic; }
    void note(ReportCategory c, const Text& t, std::string_view d) { cx_.report.add_limited(c, t.th, t.en, d); }

    ConvertContext cx_;
    std::string_view file_name_;
    bool thai_comments_ = false;
    ChannelFormat session_format_ = ChannelFormat::stereo();
    std::vector<TrackEntry> converted_;
    std::vector<Trim> trims_;
    std::uint64_t trimmed_tracks_ = 0;
    std::uint64_t centred_buses_ = 0;
};

}  // namespace wavelark::qel_sesx::session_converter
