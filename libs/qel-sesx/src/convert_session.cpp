// The spine of the Audition import: session values, the two track passes
// (tracks, buses and master; then each strip with its automation, pan, racks,
// output, sends and clips), the pan law, markers and the leftovers.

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

namespace wavelark::qel_sesx {

namespace detail {

const SesxComponent* component_by_id(const std::vector<SesxComponent>& components, std::string_view id) {
    for (const SesxComponent& c : components)
        if (c.id == id) return &c;
    return nullptr;
}

const SesxParameter* parameter_by_index(const SesxComponent& component, std::int64_t index) {
    for (const SesxParameter& p : component.parameters)
        if (p.index == index) return &p;
    return nullptr;
}

bool rack_has_effect(const SesxEffectsRack& rack) {
    return std::any_of(rack.slots.begin(), rack.slots.end(),
                       [](const SesxRackSlot& s) { return !s.component.component_id.empty(); });
}

bool any_keyframes(const SesxComponent& component) {
    return std::any_of(component.parameters.begin(), component.parameters.end(),
                       [](const SesxParameter& p) { return !p.keyframes.empty(); });
}

std::uint64_t take_id(model::Session& session) {
    const std::uint64_t id = session.next_id == 0 ? 1 : session.next_id;
    session.next_id = id == base::u64_max ? id : id + 1;
    return id;
}

void move_plugin_lanes(std::vector<model::AutomationLane>& lanes, std::size_t from, std::size_t to) {
    std::erase_if(lanes, [&](model::AutomationLane& lane) {
        auto* plugin = std::get_if<model::AutoParam::Plugin>(&lane.param.value);
        if (!plugin || plugin->slot < from || plugin->slot >= to) return false;
        if (plugin->slot + 1u >= model::mixer_slot_count) return true;  // its insert fell off the strip
        ++plugin->slot;
        return false;
    });
}

}  // namespace detail

namespace {

using detail::component_by_id;
using detail::parameter_by_index;
using detail::Text;
using detail::AsIs;
using detail::Nearest;
using detail::NotImported;
using model::ChannelFormat;

// Report items of the session, its tracks and their strips.
constexpr Text unreadable_rate{"อัตราสุ่มของเซสชันอ่านไม่ได้: ใช้ 48000 Hz",
                               "Unreadable session sample rate: 48000 Hz used"};
constexpr Text bit_depth_24{"ความละเอียดบิตของเซสชันใช้ 24 บิต", "Session bit depth set to 24-bit"};
constexpr Text mono_session{
    "เซสชันโมโนของ Audition มิกซ์เป็นสเตอริโอ: แทร็กโมโนทริม +3 dB ให้แต่ละช่องดังเท่ามิกซ์โมโนของ Audition",
    "Audition mono session mixes to stereo: mono tracks get +3 dB trim so each channel matches Audition's mono mix"};
constexpr Text main_stereo{"ช่องสัญญาณหลักของเซสชันใช้สเตอริโอ", "Session main channels set to stereo"};
constexpr Text markers_ranges{"มาร์กเกอร์และช่วง", "Markers and ranges"};
constexpr Text unread_markers{"มาร์กเกอร์ที่อ่านเวลาไม่ได้", "Markers whose time could not be read"};
constexpr Text metadata{"ข้อมูลเมทาดาทา (อยู่ในหมายเหตุของเซสชัน)", "Metadata (in the session comments)"};
constexpr Text clip_groups{"กลุ่มคลิปของ Audition", "Audition clip groups"};
constexpr Text metronome{"เมโทรนอมของเซสชัน (เปิดเองได้ที่ Tovrin Audio)", "Session metronome (turn on in Tovrin Audio)"};
constexpr Text essential_sound{"การตั้งค่า Essential Sound", "Essential Sound settings"};
constexpr Text other_properties{"คุณสมบัติอื่นของเซสชัน", "Other session properties"};
constexpr Text unknown_parts{"ส่วนของไฟล์ที่ตัวนำเข้ายังไม่รู้จัก", "Parts of the file the importer does not know"};
constexpr Text unused_files{"ไฟล์ในรายการของเซสชันที่ไม่มีคลิปใช้", "Files listed by the session that no clip uses"};

constexpr Text tracks_beyond{"แทร็กเกินขีดจำกัด", "Tracks beyond the limit"};
constexpr Text track_stereo{"ช่องสัญญาณแทร็กใช้สเตอริโอ", "Track channels set to stereo"};
constexpr Text video_tracks{"แทร็กวิดีโอ (Tovrin Audio นำเข้าวิดีโอด้วย ไฟล์ > นำเข้า > วิดีโอ)",
                            "Video tracks (import pictures with File > Import > Video)"};
constexpr Text level_above_12{"ระดับเสียงแทร็กเกิน +12 dB ตั้งไว้ที่ +12 dB", "Track level above +12 dB set to +12 dB"};
constexpr Text strip_eq{"EQ ในแถบมิกเซอร์ของ Audition (เปิดอยู่): ใส่ EQ เองถ้าต้องการ",
                        "Audition mixer-strip EQ (on): add an EQ if needed"};
constexpr Text only_clip_fx{"เอฟเฟกต์ของคลิปเดียวบนแทร็กเป็นอินเสิร์ตแรกของแทร็ก",
                            "Effects of the only clip on a track as the track's first inserts"};
constexpr Text post_fader_kept{
    "แร็กเอฟเฟกต์หลังเฟดเดอร์: Tovrin Audio ใส่เอฟเฟกต์ก่อนเฟดเดอร์ (ลิมิตเตอร์/คอมเพรสเซอร์ได้รับระดับต่างจาก Audition)",
    "Post-fader effects rack: Tovrin Audio's inserts are pre-fader (limiters and compressors meet another level than "
    "in Audition)"};
constexpr Text post_fader_gain{
    "แร็กเอฟเฟกต์หลังเฟดเดอร์: ระดับเฟดเดอร์เป็นเกนก่อนเอฟเฟกต์ เหมือน Audition (ลิมิตเตอร์ คอมเพรสเซอร์ "
    "และดิสทอร์ชันได้รับระดับหลังเฟดเดอร์)",
    "Post-fader effects rack: the fader level as a Gain before the effects, as in Audition (limiters, compressors "
    "and distortion meet the level after the fader)"};
constexpr Text output_missing{"เอาต์พุตไปแทร็กที่ไม่มีในเซสชัน: ส่งเข้ามิกซ์หลัก",
                              "Output to a missing track: sent to the main mix"};
constexpr Text output_none{"แทร็กไม่มีเอาต์พุต (None) จึงไม่อยู่ในมิกซ์", "Track with output None: not in the mix"};
constexpr Text output_port{"เอาต์พุตตรงไปช่องฮาร์ดแวร์: ไม่อยู่ในมิกซ์หลัก (Bounce)",
                           "Output straight to a hardware port: not in the main mix (bounce)"};
constexpr Text clips_on_bus{"คลิปบนแทร็กบัสหรือมาสเตอร์", "Clips on a bus or master track"};

constexpr Text volume_automation{"เส้นอัตโนมัติระดับเสียงของแทร็ก", "Track volume automation"};
constexpr Text mute_automation{"เส้นอัตโนมัติปิดเสียงของแทร็ก", "Track mute automation"};

constexpr Text surround_panner{"แพนเซอร์ราวนด์ 5.1 ของ Audition: ใช้แพนกลางของ Tovrin Audio",
                               "Audition 5.1 surround panner: Tovrin Audio centre pan"};
constexpr Text pan_automation{"เส้นอัตโนมัติแพนของแทร็ก", "Track pan automation"};
constexpr Text pan_curve{
    "เส้นอัตโนมัติแพนแบบโค้ง (Spline) ของแทร็กเป็นเส้นโค้งแบบ Audition 2026 ตั้งแต่ต้นเซสชัน รวมช่วงที่ Audition แพนสุด",
    "Spline track pan envelopes as Audition 2026's curve from the session start, where Audition pans hard included"};
constexpr Text pan_jump{
    "เส้นอัตโนมัติแพนแบบโค้ง (Spline) สองจุดของแทร็กที่เริ่มตั้งแต่วินาทีที่ 40 และยาวไม่เกิน 3 วินาที: Audition 2026 "
    "แพนสุดไปทางที่เส้นเคลื่อนตั้งแต่จุดแรก",
    "Two-point spline track pan envelope from 40 s on, up to 3 s long: Audition 2026 pans hard the way it moves from "
    "its first point"};
constexpr Text stereo_balance{
    "แพนของแทร็กสเตอริโอเป็นปลั๊กอินบาลานซ์สเตอริโอแบบ Audition (แต่ละช่องอยู่ฝั่งเดิม มีผลกับเอาต์พุตของแทร็กเท่านั้น "
    "การส่งสัญญาณใช้แพนของตัวเอง)",
    "Stereo track pan as Audition's balance (Stereo Balance insert: each channel stays on its side; the track's "
    "output only, sends keep their own pan)"};
constexpr Text stereo_panners{"แพนของแทร็กสเตอริโอเป็นแพนซ้าย/ขวาของ Tovrin Audio (ช่องอินเสิร์ตเต็ม)",
                              "Stereo track pan as Tovrin Audio left/right panners (insert slots full)"};
constexpr Text log_mono_lane{"แพนแบบลอการิทึมของแทร็กโมโนที่มีเส้นอัตโนมัติแพน: ระดับตรงที่กึ่งกลาง",
                             "Logarithmic pan of a mono track with pan automation: level exact at the centre"};
constexpr Text log_mono{"แพนแบบลอการิทึม (ตัดซ้าย/ขวา) ของแทร็กโมโน: ตำแหน่งแพนและทริมตามระดับของ Audition",
                        "Logarithmic (left/right cut) pan of a mono track: pan position and trim at Audition's levels"};
constexpr Text pan_law_before{
    "กฎแพนของ Audition อยู่ก่อนเอฟเฟกต์ของแทร็ก เพราะช่องอินเสิร์ตเต็ม (ลิมิตเตอร์/คอมเพรสเซอร์ได้รับระดับต่างจาก "
    "Audition 3 dB)",
    "Audition's pan law stays before the track's effects, as every insert slot is used (limiters and compressors "
    "meet a level 3 dB off Audition's)"};
constexpr Text pan_law_after{
    "กฎแพนของ Audition หลังเอฟเฟกต์ของแทร็ก (เกนต่อท้ายอินเสิร์ต เพราะลิมิตเตอร์ คอมเพรสเซอร์ และดิสทอร์ชันขึ้นกับระดับที่เข้า)",
    "Audition's pan law after the track's effects (a Gain after the inserts, as limiters, compressors and distortion "
    "depend on the level going in)"};
constexpr Text buses_centre{
    "บัสสเตอริโอที่แพนกลางผ่านที่ 0 dB แบบ Audition (ไม่ลด 3 dB การส่งสัญญาณออกจากบัสยังลด 3 dB ที่แพนกลาง)",
    "Stereo buses at the centre pass 0 dB, as in Audition (no 3 dB trim; a bus's sends keep the send's own 3 dB at "
    "the centre)"};
constexpr Text pan_law_trim{"กฎแพนของ Audition: แทร็กสเตอริโอที่แพนกลางเบาลงช่องละ 3 dB (ทริม)",
                            "Audition's pan law: a centred stereo track is 3 dB down per channel (trim)"};

constexpr Text send_not_bus{"ส่งสัญญาณไปที่ไม่ใช่บัส (เช่น มาสเตอร์)",
                            "Sends to a target that is not a bus (such as the master)"};
constexpr Text sends_beyond{"ส่งสัญญาณเกิน 10 ช่องของ Tovrin Audio", "Sends beyond Tovrin Audio's 10 send slots"};
constexpr Text send_balance{"แพนของการส่งสัญญาณจากแทร็กสเตอริโอเป็นบาลานซ์แบบ Audition (ไม่ขึ้นกับแพนของแทร็ก)",
                            "Stereo track send pan as Audition's balance (independent of the track pan)"};
constexpr Text send_surround{"แพนเซอร์ราวนด์ของการส่งสัญญาณ: ใช้แพนตามแทร็ก",
                             "Surround send panner: follows the track pan"};
constexpr Text send_automation{"เส้นอัตโนมัติระดับการส่งสัญญาณ", "Send level automation"};

constexpr std::array<std::string_view, 10> level_dependent = {
    "lofi",          "de_esser",      "maximizer",      "saturator",      "rectifier",
    "compressor",    "expander_gate", "channel_strip",  "qel_distortion", "qel_noise_reduction"};

bool is_level_dependent(const std::optional<model::Insert>& slot) {
    return slot && slot->active && !slot->bypass &&
           std::find(level_dependent.begin(), level_dependent.end(), slot->plugin) != level_dependent.end();
}

bool near_rate(const std::optional<double>& rate, double wanted) { return rate && std::abs(*rate - wanted) <= 0.5; }

double first_value(const SesxComponent* c, std::int64_t index, double fallback) {
    if (!c) return fallback;
    return param_value(*c, index).value_or(fallback);
}

std::vector<model::AutomationPoint> to_points(const std::vector<EnvelopePoint>& points) {
    std::vector<model::AutomationPoint> out;
    out.reserve(points.size());
    for (const EnvelopePoint& p : points) out.push_back({p.at, p.db});
    return out;
}

float finite_float(double v) {
    if (!std::isfinite(v)) return 0.0f;
    return static_cast<float>(v);
}

// Whether Audition's own mixdown would end the way ours does past the material.
bool audition_tail(const SesxSession& sesx) {
    if (sesx.audio_channel_type != "stereo") return false;
    if (!near_rate(sesx.sample_rate, 44100) && !near_rate(sesx.sample_rate, 48000)) return false;
    const auto keyed = [](const std::vector<SesxComponent>& list) {
        return std::any_of(list.begin(), list.end(), detail::any_keyframes);
    };
    const auto rack_keyed = [&](const std::optional<SesxEffectsRack>& rack) {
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
    SessionConverter(const SesxSession& sesx, std::string_view file_name) : cx_(sesx), file_name_(file_name) {}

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
    ChannelFormat session_format_ = ChannelFormat::stereo();
    std::vector<TrackEntry> converted_;
    std::vector<Trim> trims_;
    std::uint64_t trimmed_tracks_ = 0;
    std::uint64_t centred_buses_ = 0;
};

SesxImport SessionConverter::run() {
    session_values();
    first_pass();
    if (!std::any_of(converted_.begin(), converted_.end(),
                     [](const TrackEntry& e) { return e.sesx->kind == SesxTrackKind::Master; })) {
        const std::uint64_t id = cx_.session.add_track(model::TrackKind::Master, session_format_, "Master");
        if (model::Track* t = cx_.session.track_mut(id)) t->name = "Master";
        cx_.track_ids.insert_or_assign(-1, id);
    }
    if (logarithmic()) {
        cx_.pan_law_db = 0;
    } else {
        cx_.pan_law_db = -3.0103;
        if (cx_.sesx.pan_power && std::isfinite(*cx_.sesx.pan_power) && std::abs(*cx_.sesx.pan_power + 3) >= 0.01)
            cx_.pan_law_db = std::clamp(*cx_.sesx.pan_power, -6.0, 0.0);
    }
    for (const TrackEntry& e : converted_) second_pass(e);
    pan_law_pass();
    markers_and_metadata();
    leftovers();
    cx_.report.media_files = cx_.media.size();
    cx_.session.repair_after_load();
    return SesxImport{std::move(cx_.session), std::move(cx_.media), std::move(cx_.report)};
}

void SessionConverter::session_values() {
    const SesxSession& sesx = cx_.sesx;
    ImportReport& report = cx_.report;
    // 1. The name.
    std::string name;
    if (sesx.name && !sesx.name->empty()) {
        name = *sesx.name;
    } else {
        std::string_view base = path_file_name(file_name_);
        base = base.substr(0, base.find('.'));
        name = base.empty() ? "Audition" : std::string(base);
    }
    // 2. The rate.
    std::uint32_t rate = 48000;
    const std::int64_t rounded = sesx.sample_rate ? base::round_to_i64(*sesx.sample_rate) : 0;
    if (sesx.sample_rate && rounded >= 8000 && rounded <= 768000) {
        rate = static_cast<std::uint32_t>(rounded);
    } else {
        note(Nearest, unreadable_rate, sesx.sample_rate ? fmt::format("{}", *sesx.sample_rate) : "None");
    }
    // 3. The report's header.
    report.file_name = std::string(file_name_);
    report.made_with = fmt::format("Audition {}{}", sesx.app_version,
                                   sesx.app_build.empty() ? std::string() : fmt::format(" (build {})", sesx.app_build));
    report.format = sesx.version;
    report.sample_rate = rate;
    // 4. The session.
    cx_.session = model::new_session(name, rate);
    model::Session& session = cx_.session;
    // 5. Whether the mixdown may end as Audition's does.
    if (audition_tail(sesx))
        session.edit.flags.mut().insert("qel.mixdown.audition_tail");
    else
        session.edit.flags.mut().erase("qel.mixdown.audition_tail");
    // 6. Bit depth.
    session.bit_depth = model::BitDepthSetting::Int24;
    report.bit_depth = 24;
    if (sesx.bit_depth) {
        const auto depth = static_cast<std::uint64_t>(std::clamp<std::int64_t>(base::round_to_i64(*sesx.bit_depth), 0, 64));
        if (depth == 16) {
            session.bit_depth = model::BitDepthSetting::Int16;
            report.bit_depth = 16;
        } else if (depth == 32) {
            session.bit_depth = model::BitDepthSetting::Float32;
            report.bit_depth = 32;
        } else if (depth != 24) {
            note(Nearest, bit_depth_24, fmt::format("{}", depth));
        }
    }
    // 7. Main channels.
    const auto type = parse_channel_type(sesx.audio_channel_type);
    if (!type) {
        note(Nearest, main_stereo, sesx.audio_channel_type);
    } else if (*type == ChannelFormat::mono()) {
        cx_.file_mono = true;
        note(Nearest, mono_session, "");
    } else {
        session_format_ = *type;
    }
    if (!session.outputs.empty()) {
        session.outputs[0].format = session_format_;
        if (session_format_.kind == ChannelFormat::Kind::Surround51) session.outputs[0].name = "Out 1-6";
    }
    // 8. Duration.
    cx_.day_limit = base::sat_mul(static_cast<std::int64_t>(rate), std::int64_t{86400});
    const std::int64_t duration = std::clamp<std::int64_t>(sesx.duration.value_or(0), 0, cx_.day_limit);
    session.edit.values.mut()["qel.sesx.duration"] = static_cast<double>(duration);
    report.duration = duration;
    // 9. Tempo and meter.
    if (sesx.beats_per_minute && std::isfinite(*sesx.beats_per_minute) && *sesx.beats_per_minute >= 20 &&
        *sesx.beats_per_minute <= 999) {
        std::uint32_t numerator = 4;
        if (sesx.beats_per_bar && std::isfinite(*sesx.beats_per_bar) && *sesx.beats_per_bar >= 1 &&
            *sesx.beats_per_bar <= 32)
            numerator = static_cast<std::uint32_t>(std::clamp<std::int64_t>(base::round_to_i64(*sesx.beats_per_bar), 1, 32));
        if (auto tempo = model::TempoMap::with_tempo_and_meter(*sesx.beats_per_minute, numerator, 4))
            session.tempo = std::move(*tempo);
    }
    // 10. The context.
    cx_.sample_rate = rate;
    std::int64_t last_end = 0;
    for (const SesxTrack& t : sesx.tracks)
        for (const SesxClip& c : t.clips) last_end = std::max(last_end, c.end);
    cx_.end_limit = std::min(cx_.day_limit,
                             base::sat_add(std::max(duration, last_end), static_cast<std::int64_t>(rate) * 30));
    cx_.log_pan_stereo = sesx.default_pan_mode_logarithmic && !(type && *type == ChannelFormat::mono());
}

void SessionConverter::first_pass() {
    model::Session& session = cx_.session;
    ImportReport& report = cx_.report;
    for (const SesxTrack& a : cx_.sesx.tracks) {
        if (converted_.size() >= max_import_tracks) {
            note(NotImported, tracks_beyond, a.name);
            continue;
        }
        ChannelFormat format = session_format_;
        if (a.kind != SesxTrackKind::Master) {
            const auto parsed = parse_channel_type(a.audio_channel_type);
            format = parsed.value_or(ChannelFormat::stereo());
            if (!parsed) note(Nearest, track_stereo, fmt::format("{} ({})", a.name, a.audio_channel_type));
        }
        const auto optional_name = [&]() -> std::optional<std::string> {
            if (a.name.empty()) return std::nullopt;
            return a.name;
        };
        std::uint64_t id = 0;
        switch (a.kind) {
            case SesxTrackKind::Video:
                report.add_limited_bilingual(
                    NotImported, video_tracks.th, video_tracks.en,
                    fmt::format("{} ({} คลิป)", a.name, a.video_clip_count),
                    fmt::format("{} ({} {})", a.name, a.video_clip_count, a.video_clip_count == 1 ? "clip" : "clips"));
                continue;
            case SesxTrackKind::Audio:
                id = session.add_track(model::TrackKind::Audio, format, optional_name());
                cx_.track_ids.insert_or_assign(a.id, id);
                ++report.tracks;
                break;
            case SesxTrackKind::Master: {
                id = session.add_track(model::TrackKind::Master, format, "Master");
                if (model::Track* t = session.track_mut(id)) t->name = a.name.empty() ? "Master" : a.name;
                cx_.routes.insert_or_assign(a.id, model::Route::main());
                cx_.track_ids.insert_or_assign(a.id, id);
                ++report.masters;
                break;
            }
            case SesxTrackKind::Bus: {
                const std::string base_name = a.name.empty() ? "Bus" : a.name;
                std::string bus_name = base_name;
                if (session.bus_by_name(bus_name)) {
                    for (int n = 2; n <= 9999; ++n) {
                        bus_name = fmt::format("{} {}", base_name, n);
                        if (!session.bus_by_name(bus_name)) break;
                    }
                }
                const std::uint64_t bus = session.ensure_bus(bus_name, format);
                id = session.add_track(model::TrackKind::Aux, format, optional_name());
                if (model::Track* t = session.track_mut(id)) t->mixer.input = model::Route::bus(bus);
                cx_.routes.insert_or_assign(a.id, model::Route::bus(bus));
                cx_.track_ids.insert_or_assign(a.id, id);
                ++report.buses;
                break;
            }
        }
        converted_.push_back({&a, id, format});
    }
}

void SessionConverter::fader_and_mute(Strip& s) {
    ImportReport& report = cx_.report;
    const SesxComponent* fader = component_by_id(s.a.components, "trackFader");
    s.volume = factor_db(first_value(fader, 0, 1) * first_value(fader, 1, 1));
    if (fader) {
        const SesxParameter* p = parameter_by_index(*fader, 0);
        if (p && !p->keyframes.empty()) {
            std::uint64_t budget = cx_.points_left();
            const auto points = volume_keyframes_to_envelope(p->keyframes, 0, factor_db(first_value(fader, 1, 1)), budget);
            cx_.set_points_left(budget);
            if (p->enable_splines) note(Nearest, detail::spline_segments, s.a.name);
            s.lanes.push_back(make_automation_lane(model::AutoParam::volume(), to_points(points)));
            ++report.track_envelopes;
            note(AsIs, volume_automation, s.a.name);
            s.volume_automated = true;
        }
    }
    if (s.volume > 12) note(Nearest, level_above_12, fmt::format("{} {:+.1f} dB", s.a.name, s.volume));

    if (const SesxComponent* mute = component_by_id(s.a.components, "trackMute")) {
        auto v = param_value(*mute, 1);
        if (!v) v = param_value(*mute, 0);
        s.mute = v && *v >= 0.5;
        const auto keyed = std::find_if(mute->parameters.begin(), mute->parameters.end(),
                                        [](const SesxParameter& p) { return !p.keyframes.empty(); });
        if (keyed != mute->parameters.end()) {
            std::vector<model::AutomationPoint> points;
            points.reserve(keyed->keyframes.size());
            for (const SesxKeyframe& k : keyed->keyframes)
                points.push_back({k.sample_offset, k.value >= 0.5 ? 1.0f : 0.0f});
            s.lanes.push_back(make_automation_lane(model::AutoParam::mute(), std::move(points)));
            ++report.track_envelopes;
            note(AsIs, mute_automation, s.a.name);
        }
    }
}

void SessionConverter::pan(Strip& s) {
    const SesxComponent* pc = component_by_id(s.a.components, "trackPan");
    if (!pc || pc->component_id == "Audition.Output") return;
    if (pc->component_id != "Audition.StereoPanner") {
        cx_.pan_values.erase(s.id);
        note(Nearest, surround_panner, fmt::format("{} ({})", s.a.name, pc->component_id));
        return;
    }
    const double p = param_value(*pc, 0).value_or(0);
    s.pan_value = std::clamp(p, -100.0, 100.0);
    if (auto at = cx_.pan_values.find(s.id); at != cx_.pan_values.end()) at->second = s.pan_value;
    if (is_mono(s))
        s.pan = {static_cast<float>(logarithmic() ? std::clamp(p / 100, -1.0, 1.0) : panner_position(p))};
    if (is_stereo(s) && std::abs(p) > 0.005) s.stereo_marked = true;
    if (const SesxParameter* p0 = parameter_by_index(*pc, 0); p0 && !p0->keyframes.empty()) pan_envelope(s, *p0);
}

void SessionConverter::pan_envelope(Strip& s, const SesxParameter& p) {
    const SesxSession& sesx = cx_.sesx;
    const std::vector<SesxKeyframe>& keys = p.keyframes;
    const bool mono_or_stereo = is_mono(s) || is_stereo(s);
    const auto all_equal = std::all_of(keys.begin(), keys.end(),
                                       [&](const SesxKeyframe& k) { return k.value == keys.front().value; });
    enum class Way { Curve, Jump, Segments } way = Way::Segments;
    std::vector<PanPosition> points;

    // 1. Audition's spline curve.
    const auto clip_pan_moves = [](const SesxClip& c) {
        const SesxComponent* cp = component_by_id(c.components, "clipPan");
        if (!cp) return false;
        for (const SesxParameter& q : cp->parameters)
            if (q.index != 0)
                for (const SesxKeyframe& k : q.keyframes)
                    if (std::abs(k.value - 0.5) > 0.005) return true;
        const SesxParameter* q0 = parameter_by_index(*cp, 0);
        if (q0 && q0->enable_splines)
            for (const SesxKeyframe& k : q0->keyframes)
                if (std::abs(k.value - q0->keyframes.front().value) > 0.005) return true;
        return false;
    };
    bool curve_possible = s.a.kind == SesxTrackKind::Audio && mono_or_stereo &&
                          std::none_of(s.a.clips.begin(), s.a.clips.end(), clip_pan_moves) &&
                          parse_channel_type(sesx.audio_channel_type) == ChannelFormat::stereo() && p.enable_splines &&
                          !logarithmic() && (near_rate(sesx.sample_rate, 48000) || near_rate(sesx.sample_rate, 44100)) &&
                          keys.size() >= 2 && keys.size() <= 256 && keys.front().sample_offset >= 0 && !all_equal;
    for (std::size_t i = 0; curve_possible && i < keys.size(); ++i) {
        if (i > 0 && keys[i].sample_offset <= keys[i - 1].sample_offset) curve_possible = false;
        if (!std::isfinite(keys[i].value) || keys[i].value < 0 || keys[i].value > 1) curve_possible = false;
    }
    if (curve_possible) {
        // The cost of sampling the curve counts against the whole import.
        const std::uint64_t blocks = cx_.end_limit < 1 ? 0 : static_cast<std::uint64_t>(cx_.end_limit / 64);
        const std::uint64_t cost = base::sat_mul(blocks, static_cast<std::uint64_t>(keys.size() + 13));
        if (base::sat_add(cx_.spline_evaluations, cost) >= max_spline_evaluations) curve_possible = false;
        else cx_.spline_evaluations += cost;
    }
    if (curve_possible) {
        std::vector<SplineKeyframe> frames;
        frames.reserve(keys.size());
        for (const SesxKeyframe& k : keys) frames.push_back({k.sample_offset, k.value});
        if (auto spline = Spline::create(frames, 0, cx_.end_limit)) {
            std::uint64_t budget = cx_.points_left();
            const auto sampled = spline_to_segments(*spline, 0, cx_.end_limit, 0.0005, budget);
            if (budget >= 2) {
                cx_.set_points_left(budget);
                points.reserve(sampled.size());
                for (const PanPoint& q : sampled) points.push_back({q.position, q.value});
                cx_.curve_pan_tracks.insert(s.id);
                way = Way::Curve;
            }
        }
    }
    // 2. The two-point jump.
    const double rate = cx_.sample_rate;
    if (way == Way::Segments && keys.size() == 2 && near_rate(sesx.sample_rate, 48000) && p.enable_splines &&
        !keys[0].hold) {
        const double gap = static_cast<double>(keys[1].sample_offset) - static_cast<double>(keys[0].sample_offset);
        if (gap > 0 && gap <= 3 * rate + 0.5 && std::abs(keys[1].value - keys[0].value) >= 0.199999999 &&
            static_cast<double>(keys[0].sample_offset) >= 40 * rate) {
            const double before = (0.5 - keys[0].value) * 200;
            points = {{base::sat_sub(keys[0].sample_offset, 1),
                       std::isfinite(before) ? std::clamp(before, -100.0, 100.0) : 0.0},
                      {keys[0].sample_offset, keys[1].value > keys[0].value ? -100.0 : 100.0}};
            cx_.pan_starts.insert_or_assign(s.id, keys[0].sample_offset);
            way = Way::Jump;
        }
    }
    // 3. Straight segments, within the import's point budget.
    if (way == Way::Segments) {
        points = pan_keyframes_to_points(keys);
        const std::uint64_t left = cx_.points_left();
        if (points.size() > left) points.resize(left);
        cx_.set_points_left(left - points.size());
    }
    if (cx_.pan_values.erase(s.id) > 0 && !(!all_equal && p.enable_splines && way == Way::Segments))
        cx_.exact_pan_tracks.insert(s.id);

    if (!is_stereo(s)) {
        std::vector<model::AutomationPoint> lane;
        lane.reserve(points.size());
        for (const PanPosition& q : points)
            lane.push_back({q.at, static_cast<float>(logarithmic() ? std::clamp(q.pan / 100, -1.0, 1.0)
                                                                  : panner_position(q.pan))});
        s.lanes.push_back(make_automation_lane(model::AutoParam::pan(0), std::move(lane)));
        s.pan_lane = true;
    }
    s.pan_points = std::move(points);
    ++cx_.report.track_envelopes;
    note(AsIs, pan_automation, s.a.name);
    if (way == Way::Curve) {
        note(AsIs, pan_curve, s.a.name);
    } else if (way == Way::Jump) {
        note(AsIs, pan_jump, s.a.name);
    } else if (p.enable_splines && std::any_of(keys.begin(), keys.end(), [&](const SesxKeyframe& k) {
                   return std::abs(k.value - keys.front().value) > 0.005;
               })) {
        note(Nearest, detail::spline_segments, s.a.name);
    }
}

void SessionConverter::stereo_and_log_pan(Strip& s) {
    const bool log = logarithmic();
    if (is_stereo(s) && (s.stereo_marked || (s.pan_points && !s.pan_points->empty()))) {
        const auto empty = std::find_if(s.inserts.begin(), s.inserts.end(),
                                        [](const std::optional<model::Insert>& i) { return !i.has_value(); });
        const bool with_points = s.pan_points && !s.pan_points->empty();
        if (empty != s.inserts.end()) {
            const auto slot = static_cast<std::uint8_t>(empty - s.inserts.begin());
            model::Insert balance = model::Insert::make("qel_balance");
            balance.params["balance"] = static_cast<float>(std::clamp(pan_from_audition(s.pan_value, log), -100.0, 100.0));
            balance.params["law"] = log ? 1.0f : 0.0f;
            balance.params["main_only"] = 1.0f;
            balance.preset = "Audition: Pan";
            *empty = std::move(balance);
            std::string detail_text = s.a.name;
            if (with_points) {
                std::vector<model::AutomationPoint> lane;
                lane.reserve(s.pan_points->size());
                for (const PanPosition& q : *s.pan_points)
                    lane.push_back({q.at, static_cast<float>(pan_from_audition(q.pan, log))});
                s.lanes.push_back(make_automation_lane(model::AutoParam::plugin(slot, "balance"), std::move(lane)));
            } else {
                detail_text = fmt::format("{} {:+.0f}", s.a.name, s.pan_value);
            }
            note(AsIs, stereo_balance, detail_text);
        } else {
            const auto left = [](double pan) { return static_cast<float>(-1 + 2 * std::max(std::clamp(pan / 100, -1.0, 1.0), 0.0)); };
            const auto right = [](double pan) { return static_cast<float>(1 + 2 * std::min(std::clamp(pan / 100, -1.0, 1.0), 0.0)); };
            s.pan = {left(s.pan_value), right(s.pan_value)};
            if (with_points) {
                std::vector<model::AutomationPoint> l, r;
                for (const PanPosition& q : *s.pan_points) {
                    l.push_back({q.at, left(q.pan)});
                    r.push_back({q.at, right(q.pan)});
                }
                s.lanes.push_back(make_automation_lane(model::AutoParam::pan(0), std::move(l)));
                s.lanes.push_back(make_automation_lane(model::AutoParam::pan(1), std::move(r)));
            }
            note(Nearest, stereo_panners, s.a.name);
        }
    }
    if (is_mono(s) && cx_.log_pan_stereo) {
        if (s.pan_lane) {
            s.trim += 3;
            note(Nearest, log_mono_lane, s.a.name);
        } else {
            const LogPan lp = audition_log_pan(s.pan_value);
            s.pan = {static_cast<float>(lp.position)};
            s.trim += lp.trim_db;
            note(AsIs, log_mono, fmt::format("{} {:+.0f} {:+.2f} dB", s.a.name, s.pan_value, lp.trim_db));
        }
    }
}

void SessionConverter::post_fader_rack(Strip& s, std::size_t start) {
    const auto& rack = s.a.effects_rack;
    if (!rack || rack->pre_fader) return;
    if (!std::any_of(s.inserts.begin() + static_cast<std::ptrdiff_t>(std::min(start, s.inserts.size())),
                     s.inserts.end(), is_level_dependent))
        return;
    if (!(std::abs(s.volume) > 0.005 || s.volume_automated)) return;
    const bool sends = std::any_of(s.a.sends.begin(), s.a.sends.end(),
                                   [](const SesxSend& send) { return send.output_id >= 0; });
    std::string_view reason;
    if (sends)
        reason = s.volume_automated ? "เฟดเดอร์มีเส้นอัตโนมัติ" : "แทร็กมีการส่งสัญญาณ";
    else if (s.volume_automated)
        reason = "เฟดเดอร์มีเส้นอัตโนมัติ";
    else if (s.inserts.back().has_value())
        reason = "ช่องอินเสิร์ตเต็ม";
    if (!reason.empty()) {
        note(Nearest, post_fader_kept, fmt::format("{} ({})", s.a.name, reason));
        return;
    }
    const double level = std::clamp(s.volume, -144.0, 12.0);
    model::Insert gain = model::Insert::make("gain");
    gain.params["gain"] = static_cast<float>(level);
    gain.preset = "Audition: Fader (post-fader rack)";
    s.inserts.insert(s.inserts.begin() + static_cast<std::ptrdiff_t>(start), std::move(gain));
    s.inserts.resize(model::mixer_slot_count);
    // The lanes of the moved inserts go with them.
    detail::move_plugin_lanes(s.lanes, start, model::mixer_slot_count);
    s.volume = 0;
    note(AsIs, post_fader_gain, fmt::format("{} {:+.2f} dB", s.a.name, level));
}

void SessionConverter::write_strip(Strip& s) {
    model::Track* t = cx_.session.track_mut(s.id);
    if (!t) return;
    model::Mixer& m = t->mixer;
    m.volume_db = static_cast<float>(std::clamp(s.volume, -144.0, 12.0));
    m.trim_db = finite_float(m.trim_db + s.trim);
    m.mute = s.mute;
    m.solo = s.a.solo;
    m.solo_safe = s.a.solo_safe;
    m.record_arm = s.a.record_armed;
    m.input_monitor = s.a.monitoring;
    using model::AutomationMode;
    switch (s.a.automation_mode) {
        case 0: m.automation_mode = AutomationMode::Off; break;
        case 2: m.automation_mode = AutomationMode::Latch; break;
        case 3: m.automation_mode = AutomationMode::Touch; break;
        case 4: m.automation_mode = AutomationMode::Write; break;
        default: m.automation_mode = AutomationMode::Read; break;
    }
    if (!s.pan.empty()) m.pan = s.pan;
    m.inserts = s.inserts;
    auto& lanes = t->automation.mut();
    for (model::AutomationLane& lane : s.lanes) lanes.push_back(std::move(lane));
    s.lanes.clear();
    t->hidden = !s.a.visible;
    using model::TrackHeight;
    if (s.a.minimized) {
        t->height = TrackHeight::Mini;
    } else if (s.a.height && *s.a.height > 0) {
        constexpr std::array<std::pair<double, TrackHeight>, 7> sizes = {{{16, TrackHeight::Micro},
                                                                          {24, TrackHeight::Mini},
                                                                          {46, TrackHeight::Small},
                                                                          {88, TrackHeight::Medium},
                                                                          {132, TrackHeight::Large},
                                                                          {220, TrackHeight::Jumbo},
                                                                          {440, TrackHeight::Extreme}}};
        TrackHeight best = TrackHeight::Micro;
        double best_distance = INFINITY;
        for (const auto& [pixels, height] : sizes) {
            const double distance = std::abs(*s.a.height - pixels);
            if (distance < best_distance) {
                best_distance = distance;
                best = height;
            }
        }
        t->height = best;
    } else {
        t->height = TrackHeight::Medium;
    }
    if (s.a.hue) t->color = hue_to_color(*s.a.hue);
}

void SessionConverter::output_and_trims(Strip& s) {
    model::Route route = model::Route::main();
    if (!s.a.output_to_port) {
        if (auto at = cx_.routes.find(s.a.output_id); at != cx_.routes.end())
            route = at->second;
        else
            note(Nearest, output_missing, s.a.name);
    } else if (s.a.output_id == -1) {
        route = model::Route::none();
        note(Nearest, output_none, s.a.name);
    } else {
        std::string port = fmt::format("Out {}", s.a.output_id);
        for (const SesxOutputPort& p : cx_.sesx.output_ports)
            if (p.id == s.a.output_id) {
                port = p.name;
                break;
            }
        note(Nearest, output_port, fmt::format("{}{}{}", s.a.name, " » ", port));
        route = model::Route::hardware(std::move(port));
    }
    model::Track* t = cx_.session.track_mut(s.id);
    if (!t) return;
    const bool to_main = std::holds_alternative<model::Route::Main>(route.value);
    t->mixer.output = std::move(route);
    if (cx_.file_mono) {
        if (is_mono(s) && to_main) {
            t->mixer.trim_db += 3;
            trims_.push_back({s.id, 3});
        }
    } else if (is_stereo(s) && cx_.pan_law_db != 0) {
        if (s.a.kind == SesxTrackKind::Audio) {
            t->mixer.trim_db = finite_float(t->mixer.trim_db + cx_.pan_law_db);
            ++trimmed_tracks_;
            trims_.push_back({s.id, cx_.pan_law_db});
        } else if (s.a.kind == SesxTrackKind::Bus) {
            ++centred_buses_;
        }
    }
}

void SessionConverter::sends(Strip& s) {
    model::Track* t = cx_.session.track_mut(s.id);
    if (!t) return;
    const bool mono_log = is_mono(s) && cx_.log_pan_stereo;
    const double trim_base = mono_log ? t->mixer.trim_db : 0.0;
    double bus_offset = 0;
    if (s.a.kind == SesxTrackKind::Bus && is_stereo(s) && !cx_.file_mono &&
        std::abs(cx_.pan_law_db - -3.0103) > 1e-6)
        bus_offset = cx_.pan_law_db;
    const bool log = logarithmic();
    std::vector<std::optional<model::SendSlot>> slots(model::mixer_slot_count);
    std::vector<model::AutomationLane> lanes;
    for (const SesxSend& send : s.a.sends) {
        if (send.output_id < 0) continue;
        const SesxComponent* sc = component_by_id(send.components, "sendComponent");
        const double level = first_value(sc, 1, 1);
        const bool automated = sc && detail::any_keyframes(*sc);
        const auto target = cx_.routes.find(send.output_id);
        const model::Route::Bus* bus =
            target == cx_.routes.end() ? nullptr : std::get_if<model::Route::Bus>(&target->second.value);
        if (!automated && level < 1e-6 && !bus) continue;
        if (!bus) {
            note(NotImported, send_not_bus, s.a.name);
            continue;
        }
        std::size_t slot = slots.size();
        if (send.slot_index >= 0 && send.slot_index < 10 && !slots[static_cast<std::size_t>(send.slot_index)])
            slot = static_cast<std::size_t>(send.slot_index);
        else
            slot = static_cast<std::size_t>(std::find(slots.begin(), slots.end(), std::nullopt) - slots.begin());
        if (slot >= slots.size()) {
            note(NotImported, sends_beyond, s.a.name);
            continue;
        }
        bool mute = false;
        if (sc) {
            const auto on = param_value(*sc, 0);
            mute = !sc->powered || (on && *on < 0.5);
        }
        const SesxComponent* sp = component_by_id(send.components, "sendPan");
        const double p = first_value(sp, 0, 0);
        double position = 0, pan_trim = 0;
        if (mono_log) {
            const LogPan lp = audition_log_pan(sp && sp->component_id == "Audition.StereoPanner" ? p : 0.0);
            position = lp.position;
            pan_trim = lp.trim_db - trim_base;
        }
        double pan = position;
        std::optional<std::uint8_t> balance_law;
        if (sp && sp->component_id == "Audition.StereoPanner") {
            if (mono_log)
                pan = position;
            else if (!is_stereo(s))
                pan = log ? std::clamp(p / 100, -1.0, 1.0) : panner_position(p);
            else
                pan = log ? std::clamp(pan_from_audition(p, true) / 100, -1.0, 1.0) : equal_power_position(p);
            if (is_stereo(s) && std::abs(pan) > 1.1920929e-7) {
                balance_law = log ? 1 : 0;
                note(AsIs, send_balance, fmt::format("{} {:+.0f}", s.a.name, p));
            }
        } else if (sp && sp->component_id != "Audition.Output") {
            note(Nearest, send_surround, s.a.name);
        }
        const double offset = pan_trim + bus_offset;
        if (sc) {
            const SesxParameter* p1 = parameter_by_index(*sc, 1);
            if (p1 && !p1->keyframes.empty()) {
                std::uint64_t budget = cx_.points_left();
                const auto points = volume_keyframes_to_envelope(p1->keyframes, 0, offset, budget);
                cx_.set_points_left(budget);
                lanes.push_back(make_automation_lane(model::AutoParam::send_level(static_cast<std::uint8_t>(slot)),
                                                     to_points(points)));
                ++cx_.report.track_envelopes;
                note(AsIs, send_automation, s.a.name);
            }
        }
        model::SendSlot filled = model::SendSlot::make(model::Route::bus(bus->id));
        filled.level_db = static_cast<float>(std::clamp(factor_db(level) + offset, -144.0, 12.0));
        filled.pan = finite_float(pan);
        filled.balance_law = balance_law;
        filled.mute = mute;
        filled.pre_fader = send.pre_fader;
        filled.follow_main_pan = true;
        filled.surround.reset();
        slots[slot] = std::move(filled);
        ++cx_.report.sends;
    }
    t->mixer.sends = std::move(slots);
    auto& track_lanes = t->automation.mut();
    for (model::AutomationLane& lane : lanes) track_lanes.push_back(std::move(lane));
}

void SessionConverter::second_pass(const TrackEntry& entry) {
    const SesxTrack& a = *entry.sesx;
    cx_.track_is_stereo = entry.format == ChannelFormat::stereo();
    cx_.track_is_bus_or_master = a.kind == SesxTrackKind::Bus || a.kind == SesxTrackKind::Master;
    Strip s(a, entry.id, entry.format);
    fader_and_mute(s);
    if (is_stereo(s)) s.pan = {-1, 1};
    else if (is_mono(s)) s.pan = {0};
    if (is_stereo(s) || is_mono(s)) cx_.pan_values.insert_or_assign(s.id, 0.0);
    pan(s);
    if (const SesxComponent* eq = component_by_id(a.components, "trackEQ"); eq && eq->powered)
        note(NotImported, strip_eq, a.name);
    s.inserts.assign(model::mixer_slot_count, std::nullopt);

    std::size_t start = 0;
    if (a.clips.size() == 1) {
        const SesxClip& c = a.clips.front();
        const bool looped = c.looped && c.source_out > c.source_in;
        if (!looped && !(c.fade_in.end > c.fade_in.start) && !(c.fade_out.end > c.fade_out.start) && c.effects_rack &&
            detail::rack_has_effect(*c.effects_rack)) {
            const std::string clip_name = c.name.empty() ? a.name : c.name;
            start = convert_rack(cx_, *c.effects_rack, fmt::format("{}: {} (เอฟเฟกต์คลิป)", a.name, clip_name),
                                 s.inserts, 0, RackKind::MovedClip);
            cx_.moved_clip_fx.insert(c.id);
            cx_.first_free_insert.insert_or_assign(s.id, start);
            note(AsIs, only_clip_fx, fmt::format("{}: {}", a.name, clip_name));
        }
    }
    if (a.effects_rack) convert_rack(cx_, *a.effects_rack, a.name, s.inserts, start, RackKind::Track);
    stereo_and_log_pan(s);
    post_fader_rack(s, start);
    write_strip(s);
    output_and_trims(s);
    sends(s);
    if (a.kind == SesxTrackKind::Audio) {
        convert_clips(cx_, a, s.id);
    } else if (!a.clips.empty()) {
        note(NotImported, clips_on_bus, a.name);
    }
}

void SessionConverter::pan_law_pass() {
    std::vector<std::string> moved;
    for (const Trim& trim : trims_) {
        model::Track* t = cx_.session.track_mut(trim.track);
        if (!t) continue;
        auto& inserts = t->mixer.inserts;
        if (!std::any_of(inserts.begin(), inserts.end(), is_level_dependent)) continue;
        std::size_t slot = 0;
        for (std::size_t i = 0; i < inserts.size(); ++i)
            if (inserts[i]) slot = i + 1;
        if (slot >= model::mixer_slot_count) {
            note(Nearest, pan_law_before, t->name);
            continue;
        }
        if (inserts.size() < model::mixer_slot_count) inserts.resize(model::mixer_slot_count);
        model::Insert gain = model::Insert::make("gain");
        gain.params["gain"] = static_cast<float>(trim.db);
        gain.preset = "Audition: Pan law";
        inserts[slot] = std::move(gain);
        t->mixer.trim_db = finite_float(t->mixer.trim_db - trim.db);
        moved.push_back(fmt::format("{} {:+.2f} dB", t->name, trim.db));
    }
    for (const std::string& d : moved) note(AsIs, pan_law_after, d);
    if (centred_buses_ > 0)
        cx_.report.add_limited_bilingual(AsIs, buses_centre.th, buses_centre.en, fmt::format("{} บัส", centred_buses_),
                                         fmt::format("{} {}", centred_buses_, centred_buses_ == 1 ? "bus" : "buses"));
    if (trimmed_tracks_ > 0)
        cx_.report.add_limited_bilingual(
            AsIs, pan_law_trim.th, pan_law_trim.en, fmt::format("{} แทร็ก {:+.2f} dB", trimmed_tracks_, cx_.pan_law_db),
            fmt::format("{} {} {:+.2f} dB", trimmed_tracks_, trimmed_tracks_ == 1 ? "track" : "tracks", cx_.pan_law_db));
}

void SessionConverter::markers_and_metadata() {
    const SesxSession& sesx = cx_.sesx;
    if (!sesx.xmp_metadata) return;
    model::Session& session = cx_.session;
    ImportReport& report = cx_.report;
    const XmpMetadata xmp = parse_xmp(*sesx.xmp_metadata, cx_.sample_rate);
    for (const XmpMarker& m : xmp.markers) {
        if (m.position > cx_.day_limit || m.length > cx_.day_limit) continue;
        const bool range = m.length >= 1;
        const std::uint64_t id = session.add_marker(m.name, range ? model::MarkerKind::Selection : model::MarkerKind::Marker,
                                                    m.position, range ? base::sat_add(m.position, m.length) : m.position);
        std::string comments;
        if (!m.type.empty() && !base::eq_ignore_ascii_case(m.type, "cue")) comments = "Audition: " + m.type;
        if (!m.comment.empty()) comments += comments.empty() ? m.comment : " · " + m.comment;
        if (!comments.empty())
            for (model::MemoryLocation& loc : session.markers.mut())
                if (loc.id == id) loc.comments = std::move(comments);
        ++(range ? report.ranges : report.markers);
    }
    if (report.markers + report.ranges > 0)
        note(AsIs, markers_ranges, fmt::format("{} + {}", report.markers, report.ranges));
    if (xmp.skipped_markers > 0) note(NotImported, unread_markers, fmt::format("{}", xmp.skipped_markers));
    if (!xmp.properties.empty()) {
        std::vector<std::string> lines, labels;
        for (const auto& [key, value] : xmp.properties) {
            const std::string_view label = xmp_property_label(key);
            lines.push_back(fmt::format("{}: {}", label, value));
            labels.emplace_back(label);
        }
        session.comments = fmt::format("{}", fmt::join(lines, "\n"));
        note(AsIs, metadata, fmt::format("{}", fmt::join(labels, ", ")));
    }
}

void SessionConverter::leftovers() {
    const SesxSession& sesx = cx_.sesx;
    if (sesx.clip_group_count > 0) note(NotImported, clip_groups, fmt::format("{}", sesx.clip_group_count));
    if (sesx.metronome_enabled) note(NotImported, metronome, "");
    for (const std::string& p : sesx.property_keys)
        note(NotImported, p.find("EssentialSound") != std::string::npos ? essential_sound : other_properties, p);
    for (const std::string& part : sesx.skipped_elements) note(NotImported, unknown_parts, part);
    const auto unused = static_cast<std::uint64_t>(std::count_if(
        sesx.files.begin(), sesx.files.end(), [&](const SesxFile& f) { return !cx_.media_index.contains(f.id); }));
    if (unused > 0) note(NotImported, unused_files, fmt::format("{}", unused));
}

}  // namespace

SesxImport convert_session(const SesxSession& sesx, std::string_view file_name) {
    return SessionConverter(sesx, file_name).run();
}

}  // namespace wavelark::qel_sesx
