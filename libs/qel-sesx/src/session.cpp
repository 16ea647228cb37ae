#include "wavelark/qel_sesx/session.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>

#include <fmt/format.h>

#include "wavelark/base/text.hpp"

namespace wavelark::qel_sesx {

std::ostream& operator<<(std::ostream& out, const SesxText& t) { return out << t.view(); }

namespace {

// Values of absent or unreadable attributes fall back to `missing`.
std::int64_t integer_or(const XmlElement& e, std::string_view name, std::int64_t missing) {
    return read_integer_or(e.attribute(name), missing);
}

std::string text_or_empty(const std::string_view* v) { return v ? std::string(*v) : std::string(); }

std::string text_or_empty(const XmlElement& e, std::string_view name) { return text_or_empty(e.attribute(name)); }

std::optional<std::string> optional_text(const XmlElement& e, std::string_view name) {
    const std::string_view* v = e.attribute(name);
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

bool flag(const XmlElement& e, std::string_view name, bool missing) { return read_flag(e.attribute(name), missing); }

std::optional<double> hue_of(const std::string_view* value) {
    auto h = read_number(value);
    if (h && *h < 0) h.reset();
    return h;
}

std::optional<double> hue_of(const XmlElement& e, std::string_view name) { return hue_of(e.attribute(name)); }

// A small table of wanted names keyed by a name's length and three of its
// bytes: an attribute finds its one candidate in a step instead of being
// compared with each wanted name (a clip asks for fourteen).
constexpr std::size_t name_slot(std::string_view s) {
    const auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(s[i])); };
    return (s.size() + at(0) + at(s.size() / 2) * 2 + at(s.size() - 1) * 2) & 63;
}

template <std::size_t N>
struct NameTable {
    std::array<std::string_view, N> names;
    std::array<std::uint8_t, 64> slots{};  // a name's index + 1, 0 for none
    bool distinct = true;

    constexpr explicit NameTable(const std::array<std::string_view, N>& wanted) : names(wanted) {
        for (std::size_t k = 0; k < N; ++k) {
            std::uint8_t& slot = slots[name_slot(wanted[k])];
            distinct = distinct && slot == 0;
            slot = static_cast<std::uint8_t>(k + 1);
        }
    }
};

// Which wanted name each of the first attributes of the last element read
// had (its index + 1, 0 for none). Elements of one kind written in a row, a
// track's clips and their fades, give their attributes in the same order:
// an attribute is first compared with the name its place had last time, one
// compare instead of finding its slot. A wrong guess costs that compare.
struct NameOrder {
    std::array<std::uint8_t, 16> at{};
};

// The first attribute of each wanted name, as XmlElement::attribute finds
// it, in one pass over the element's attributes.
template <std::size_t N>
std::array<const std::string_view*, N> attributes_of(const XmlElement& e, const NameTable<N>& table,
                                                     NameOrder& order) {
    std::array<const std::string_view*, N> out{};
    std::size_t place = 0;
    for (const XmlAttribute& a : e.attributes) {
        std::size_t slot = place < order.at.size() ? order.at[place] : 0;
        if (slot == 0 || !same_name(a.name, table.names[slot - 1])) {
            slot = a.name.empty() ? 0 : table.slots[name_slot(a.name)];
            if (slot != 0 && !same_name(a.name, table.names[slot - 1])) slot = 0;
            if (place < order.at.size()) order.at[place] = static_cast<std::uint8_t>(slot);
        }
        if (slot != 0 && !out[slot - 1]) out[slot - 1] = &a.value;
        ++place;
    }
    return out;
}

// The orders of a clip's and its fades' attributes, kept from clip to clip.
struct ClipNameOrders {
    NameOrder clip, fade;
};

std::string trimmed_text(const XmlElement* e) {
    return e ? std::string(base::trim_unicode(e->text)) : std::string();
}

bool is_ascii_hold(std::string_view type) {
    return type.size() == 4 && base::eq_ignore_ascii_case(type, "hold");
}

// A stable sort that leaves an already ordered run alone: the usual case,
// and std::stable_sort takes a buffer from the allocator even then.
template <class T, class Less>
void sort_stably(std::vector<T>& items, Less less) {
    if (!std::is_sorted(items.begin(), items.end(), less)) std::stable_sort(items.begin(), items.end(), less);
}

// Fills a parameter where it lives, in its component.
void read_parameter_into(SesxParameter& p, const XmlElement& e) {
    p.index = integer_or(e, "index", -1);
    p.name = optional_text(e, "name");
    p.value = read_number(e.attribute("parameterValue"));
    if (const XmlElement* frames = e.child("parameterKeyframes")) {
        p.enable_splines = flag(*frames, "enableSplines", false);
        // Room for every child: nearly all of them are keyframes.
        p.keyframes.reserve(frames->children.size());
        for (const XmlElement& k : frames->children) {
            if (k.name != "parameterKeyframe") continue;
            const auto offset = read_integer(k.attribute("sampleOffset"));
            const auto value = read_number(k.attribute("value"));
            if (!offset || !value) continue;
            const std::string_view* type = k.attribute("type");
            p.keyframes.push_back({*offset, *value, type && is_ascii_hold(*type)});
        }
        sort_stably(p.keyframes, [](const SesxKeyframe& a, const SesxKeyframe& b) { return a.sample_offset < b.sample_offset; });
    }
}

// The first `limit` Unicode scalar values of a UTF-8 text.
std::string_view first_characters(std::string_view s, std::size_t limit) {
    std::size_t pos = 0, count = 0;
    while (pos < s.size() && count < limit) {
        (void)base::utf8_next(s, pos);
        ++count;
    }
    return s.substr(0, pos);
}

}  // namespace

namespace {

// Fills a component where it lives, in its clip, track, send or rack.
void read_component_into(SesxComponent& c, const XmlElement& e) {
    c.component_id = text_or_empty(e, "componentID");
    c.id = text_or_empty(e, "id");
    c.name = optional_text(e, "name");
    c.powered = flag(e, "powered", true);
    c.preset_name = optional_text(e, "presetName");
    for (const XmlElement& ch : e.children) {
        if (ch.name == "presetChunkData") {
            c.has_preset_chunk = true;
            const std::string_view t = base::trim_unicode(ch.text);
            if (t.empty())
                c.preset_chunk_data.reset();
            else
                c.preset_chunk_data = std::string(first_characters(t, 4096));
        } else if (ch.name == "parameter") {
            read_parameter_into(c.parameters.emplace_back(), ch);
        }
    }
}

}  // namespace

SesxComponent read_component(const XmlElement& e) {
    SesxComponent c;
    read_component_into(c, e);
    return c;
}

SesxEffectsRack read_effects_rack(const XmlElement& e) {
    SesxEffectsRack rack;
    rack.pre_fader = flag(e, "preFader", false);
    for (const XmlElement& ch : e.children) {
        if (ch.name == "component") {
            rack.components.push_back(read_component(ch));
        } else if (ch.name == "slot") {
            SesxRackSlot slot;
            if (const XmlElement* comp = ch.child("component"))
                slot.component = read_component(*comp);
            else
                slot.component.powered = false;
            slot.slot_index = integer_or(ch, "slotIndex", -1);
            slot.powered = flag(ch, "powered", false);
            rack.slots.push_back(std::move(slot));
        }
    }
    sort_stably(rack.slots, [](const SesxRackSlot& a, const SesxRackSlot& b) { return a.slot_index < b.slot_index; });
    return rack;
}

namespace {

// Fills a fade where it lives, in its clip.
void read_fade_into(SesxFade& f, const XmlElement* e, NameOrder& order) {
    if (!e) return;
    static constexpr NameTable<5> names(std::array<std::string_view, 5>{"startPoint", "endPoint", "type", "shape",
                                                                          "crossFadeLinkType"});
    static_assert(names.distinct);
    const auto [start, end, type, shape, link] = attributes_of(*e, names, order);
    f.start = read_integer_or(start, 0);
    f.end = read_integer_or(end, 0);
    f.type = type ? *type : std::string_view("log");
    f.shape = std::clamp(read_number_or(shape, 0.0), -100.0, 100.0);
    if (link) f.cross_fade_link_type = *link;
}

}  // namespace

SesxFade read_fade(const XmlElement* e) {
    SesxFade f;
    NameOrder order;
    read_fade_into(f, e, order);
    return f;
}

namespace {

// Fills a clip (a fresh one: the lists are appended to).
void read_clip_into(SesxClip& c, const XmlElement& e, ClipNameOrders& orders) {
    static constexpr NameTable<14> names(std::array<std::string_view, 14>{
        "id", "name", "fileID", "startPoint", "endPoint", "sourceInPoint", "sourceOutPoint", "looped", "lockedInTime",
        "offline", "hue", "zOrder", "crossFadeHeadClipID", "crossFadeTailClipID"});
    static_assert(names.distinct);
    const auto a = attributes_of(e, names, orders.clip);
    c.id = read_integer_or(a[0], -1);
    if (a[1]) c.name = *a[1];
    c.file_id = read_integer_or(a[2], -1);
    c.start = read_integer_or(a[3], 0);
    c.end = read_integer_or(a[4], 0);
    c.source_in = read_integer_or(a[5], 0);
    c.source_out = read_integer_or(a[6], 0);
    // Most clips have none of these: no call for an absent one.
    c.looped = a[7] && read_flag(a[7], false);
    c.locked_in_time = a[8] && read_flag(a[8], false);
    c.offline = a[9] && read_flag(a[9], false);
    if (a[10]) c.hue = hue_of(a[10]);
    c.z_order = read_integer_or(a[11], 0);
    c.cross_fade_head_clip_id = read_integer_or(a[12], -1);
    c.cross_fade_tail_clip_id = read_integer_or(a[13], -1);
    // The first fade of each kind, found in the one pass over the children.
    const XmlElement* fade_in = nullptr;
    const XmlElement* fade_out = nullptr;
    for (const XmlElement& ch : e.children) {
        if (ch.name == "fadeIn") {
            if (!fade_in) fade_in = &ch;
        } else if (ch.name == "fadeOut") {
            if (!fade_out) fade_out = &ch;
        } else if (ch.name == "take") {
            ++c.take_count;
        } else if (ch.name == "component") {
            read_component_into(c.components.emplace_back(), ch);
        } else if (ch.name == "channelMap") {
            for (const XmlElement& m : ch.children) {
                if (m.name != "channel") continue;
                const auto index = read_integer(m.attribute("index"));
                const std::string_view* source_attr = m.attribute("sourceIndex");
                const auto source = read_integer(source_attr ? source_attr : m.attribute("mappedIndex"));
                if (index && source) c.channel_map.push_back({*index, *source});
            }
        } else if (ch.name == "clipStretch") {
            SesxClipStretch s;
            s.ratio = read_number_or(ch.attribute("stretchRatio"), 1.0);
            s.pitch_adjustment = read_number_or(ch.attribute("pitchAdjustment"), 0.0);
            s.mode = text_or_empty(ch, "stretchMode");
            s.type = text_or_empty(ch, "stretchType");
            c.stretch = std::move(s);
        } else if (ch.name == "effectsRack") {
            c.effects_rack = read_effects_rack(ch);
        }
    }
    read_fade_into(c.fade_in, fade_in, orders.fade);
    read_fade_into(c.fade_out, fade_out, orders.fade);
}

}  // namespace

SesxClip read_clip(const XmlElement& e) {
    SesxClip c;
    ClipNameOrders orders;
    read_clip_into(c, e, orders);
    return c;
}

SesxTrack read_track(const XmlElement& e, SesxTrackKind kind) {
    SesxTrack t;
    t.kind = kind;
    const XmlElement* params = e.child("trackParameters");
    const XmlElement* audio = e.child("trackAudioParameters");
    if (audio) {
        if (const XmlElement* out = audio->child("trackOutput")) {
            if (const auto id = read_integer(out->attribute("outputID"))) {
                const std::string_view* type = out->attribute("type");
                t.output_id = *id;
                t.output_to_port = !(type && *type == "trackID");
            }
        }
    }
    t.id = integer_or(e, "id", -1);
    t.index = integer_or(e, "index", 0);
    if (params) t.name = trimmed_text(params->child("name"));
    t.visible = flag(e, "visible", true);
    if (params) {
        t.height = read_number(params->attribute("trackHeight"));
        t.hue = hue_of(*params, "trackHue");
        t.minimized = flag(*params, "trackMinimized", false);
    }
    if (audio) {
        const std::string_view* channel_type = audio->attribute("audioChannelType");
        t.audio_channel_type = channel_type ? *channel_type : std::string("stereo");
        t.automation_mode = integer_or(*audio, "automationMode", 1);
        t.solo = flag(*audio, "solo", false);
        t.solo_safe = flag(*audio, "soloSafe", false);
        t.record_armed = flag(*audio, "recordArmed", false);
        t.monitoring = flag(*audio, "monitoring", false);
        if (const XmlElement* in = audio->child("trackInput")) t.input_id = integer_or(*in, "inputID", -1);
        for (const XmlElement& ch : audio->children)
            if (ch.name == "component") t.components.push_back(read_component(ch));
    }
    if (const XmlElement* rack = e.child("effectsRack")) t.effects_rack = read_effects_rack(*rack);
    if (const XmlElement* sends = e.child("sendList")) {
        for (const XmlElement& slot : sends->children) {
            if (slot.name != "sendSlot") continue;
            SesxSend s;
            s.slot_index = integer_or(slot, "slotIndex", -1);
            s.output_id = integer_or(slot, "sendOutputID", -1);
            s.pre_fader = flag(slot, "preFader", false);
            for (const XmlElement& ch : slot.children)
                if (ch.name == "component") s.components.push_back(read_component(ch));
            t.sends.push_back(std::move(s));
        }
    }
    // Clips are large records: one allocation for all of them, room for every
    // child (counting the clips first costs a pass over the children's names,
    // and a track holds little else).
    t.clips.reserve(e.children.size());
    ClipNameOrders orders;
    for (const XmlElement& ch : e.children) {
        if (ch.name == "audioClip") {
            // Read into a record of its own, where the reads and writes stay
            // in the cache, then moved: the track's room, memory not touched
            // yet, is written once and in one go (measured faster than
            // filling the record in place, field by field between reads).
            SesxClip c;
            read_clip_into(c, ch, orders);
            t.clips.push_back(std::move(c));
        } else if (ch.name == "videoClip") {
            ++t.video_clip_count;
        }
    }
    // A track of mostly other elements gives the spare room back.
    if (t.clips.capacity() - t.clips.size() > t.clips.size() / 8 + 16) t.clips.shrink_to_fit();
    return t;
}

namespace {

std::optional<SesxTrackKind> track_kind(std::string_view name) {
    if (name == "audioTrack") return SesxTrackKind::Audio;
    if (name == "busTrack") return SesxTrackKind::Bus;
    if (name == "masterTrack") return SesxTrackKind::Master;
    if (name == "videoTrack") return SesxTrackKind::Video;
    return std::nullopt;
}

// Reads each track of a session while the tree is built, just after its
// element closed, when its part of the document and of the tree is still in
// the cache; the tree then drops the track's subtree and reuses its storage,
// which stays in the cache for the next track. read_session takes the tracks
// in document order: every track element of the first <session>'s <tracks>
// was read here, in that order (those of a later <session> too, unused). A
// track is known by where its name is written, each element's own bytes.
class EarlyTracks final : public XmlElementWatcher {
public:
    EarlyTracks() : XmlElementWatcher(3) {}

    bool complete(std::span<const std::string_view> open, const XmlElement& e) override {
        if (open[0] != "sesx" || open[1] != "session" || open[2] != "tracks") return false;
        const auto kind = track_kind(e.name);
        if (!kind) return false;
        read_.push_back({e.name.data(), read_track(e, *kind)});
        return true;
    }

    SesxTrack take(const XmlElement& e, SesxTrackKind kind) {
        if (next_ < read_.size() && read_[next_].at == e.name.data()) return std::move(read_[next_++].track);
        return read_track(e, kind);
    }

private:
    struct Read {
        const char* at;
        SesxTrack track;
    };
    std::vector<Read> read_;
    std::size_t next_ = 0;
};

}  // namespace

namespace {

std::expected<SesxSession, std::string> read_session(const XmlElement& root, EarlyTracks* early = nullptr) {
    if (root.name != "sesx") return std::unexpected(fmt::format("not an Audition session (root element <{}>)", root.name));
    const XmlElement* session = root.child("session");
    if (!session) return std::unexpected(std::string("no <session> element"));

    SesxSession s;
    s.version = text_or_empty(root, "version");
    s.app_version = text_or_empty(*session, "appVersion");
    s.app_build = text_or_empty(*session, "appBuild");
    s.sample_rate = read_number(session->attribute("sampleRate"));
    s.bit_depth = read_number(session->attribute("bitDepth"));
    s.duration = read_integer(session->attribute("duration"));
    if (const std::string_view* v = session->attribute("audioChannelType")) s.audio_channel_type = std::string(*v);
    if (const XmlElement* name = session->child("name")) {
        std::string n = trimmed_text(name);
        if (!n.empty()) s.name = std::move(n);
    }
    for (const XmlElement& ch : session->children) {
        const std::string_view n = ch.name;
        if (n == "name") continue;
        if (n == "tracks") {
            for (const XmlElement& t : ch.children) {
                if (const auto kind = track_kind(t.name)) {
                    s.tracks.push_back(early ? early->take(t, *kind) : read_track(t, *kind));
                } else {
                    s.skipped_elements.push_back("tracks/" + std::string(t.name));
                }
            }
        } else if (n == "metronome") {
            s.metronome_enabled = flag(ch, "enabled", false);
        } else if (n == "clipGroups") {
            s.clip_group_count = static_cast<std::uint64_t>(
                std::count_if(ch.children.begin(), ch.children.end(), [](const XmlElement& g) { return g.name == "clipGroup"; }));
        } else if (n == "properties") {
            s.property_keys.clear();
            for (const XmlElement& p : ch.children)
                if (p.name == "property")
                    if (const std::string_view* key = p.attribute("key")) s.property_keys.emplace_back(*key);
        } else if (n == "xmpMetadata") {
            if (base::trim_unicode(ch.text).empty())
                s.xmp_metadata.reset();
            else
                s.xmp_metadata = std::string(ch.text);
        } else if (n == "sessionState") {
            s.cti_position = read_integer(ch.attribute("ctiPosition"));
            if (const XmlElement* mix = ch.child("mixingOptionState")) {
                s.pan_power = read_number(mix->attribute("panPower"));
                s.default_pan_mode_logarithmic = flag(*mix, "defaultPanModeLogarithmic", false);
                const std::string_view* overlap = mix->attribute("playOverlappingClips");
                s.play_overlapping_clips = overlap ? std::optional<bool>(read_flag(overlap, false)) : std::nullopt;
            }
            if (const XmlElement* time = ch.child("timeFormatState")) {
                s.beats_per_minute = read_number(time->attribute("beatsPerMinute"));
                s.beats_per_bar = read_number(time->attribute("beatsPerBar"));
            }
        } else {
            s.skipped_elements.emplace_back(n);
        }
    }
    if (const XmlElement* files = root.child("files")) {
        for (const XmlElement& f : files->children) {
            if (f.name != "file") continue;
            s.files.push_back({integer_or(f, "id", -1), text_or_empty(f, "absolutePath"), text_or_empty(f, "relativePath"),
                               text_or_empty(f, "mediaHandler")});
        }
    }
    if (const XmlElement* device = root.child("audioDevice")) {
        for (const XmlElement& p : device->children) {
            if (p.name != "outputPort") continue;
            if (const auto id = read_integer(p.attribute("id"))) s.output_ports.push_back({*id, text_or_empty(p, "name")});
        }
    }
    std::stable_sort(s.tracks.begin(), s.tracks.end(), [](const SesxTrack& a, const SesxTrack& b) {
        const bool am = a.kind == SesxTrackKind::Master, bm = b.kind == SesxTrackKind::Master;
        if (am != bm) return bm;
        return a.index < b.index;
    });
    return s;
}

}  // namespace

std::expected<SesxSession, std::string> read_sesx_session(const XmlElement& root) { return read_session(root); }

std::string SesxError::message() const {
    if (const auto* xml = std::get_if<XmlError>(&kind)) return xml->message();
    return std::get<std::string>(kind);
}

std::expected<SesxSession, SesxError> parse_sesx(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > max_document_bytes) return std::unexpected(SesxError{XmlError{XmlTooLarge{bytes.size()}}});
    std::expected<SesxSession, SesxError> out;
    {
        // Valid UTF-8 without a UTF-16 mark is read in place, not copied.
        const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const bool utf16 = raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF");
        const std::string_view body = raw.starts_with("\xEF\xBB\xBF") ? raw.substr(3) : raw;
        std::string decoded;
        if (utf16 || !base::is_valid_utf8(body)) decoded = decode_document_text(bytes);
        // The tree views the bytes (or the decoded copy), both alive until it is read.
        EarlyTracks early;
        auto tree = parse_xml_tree_viewing(decoded.empty() ? (utf16 ? std::string_view() : body) : std::string_view(decoded),
                                           early);
        if (!tree) return std::unexpected(SesxError{std::move(tree.error())});
        auto session = read_session(*tree, &early);
        if (!session) return std::unexpected(SesxError{std::move(session.error())});
        out = std::move(*session);
    }
    return out;
}

}  // namespace wavelark::qel_sesx
