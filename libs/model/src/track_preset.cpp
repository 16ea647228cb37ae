// Track preset members. The records are read with the session reader: the
// member is put into the one track of an otherwise empty session document
// and the document is read, so the preset reader and the session reader
// cannot drift apart (the model exposes no reader of single records).

#include "wavelark/model/track_preset.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "wavelark/model/read.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/model/value.hpp"

namespace wavelark::model {

namespace {

using base::Json;

void finite_or(float& v, float fallback) {
    if (!std::isfinite(v)) v = fallback;
}

void finite_surround(SurroundPan& s) {
    const SurroundPan d;
    finite_or(s.x, d.x);
    finite_or(s.y, d.y);
    finite_or(s.z, d.z);
    finite_or(s.divergence, d.divergence);
    finite_or(s.center, d.center);
    finite_or(s.lfe_db, d.lfe_db);
}

// A session document holding one track, as a value tree; its track's
// member `key` is replaced by `member` before reading.
std::expected<Track, std::string> read_track_with(const char* key, const Json& member) {
    static const Json tmpl = [] {
        Session s;
        s.add_track(TrackKind::Audio, ChannelFormat::stereo());
        const auto text = s.to_json_pretty();
        if (!text) return Json();
        auto parsed = base::parse_json(*text);
        return parsed ? std::move(*parsed) : Json();
    }();
    if (!tmpl.is_object() || !tmpl.contains("tracks") || tmpl["tracks"].empty())
        return std::unexpected(std::string("internal error: no track template"));
    Json doc = tmpl;
    doc["tracks"][0][key] = member;
    auto session = session_from_value(doc);
    if (!session) return std::unexpected(std::move(session.error()));
    if (session->tracks.empty()) return std::unexpected(std::string("internal error: no track read"));
    return std::move(session->tracks.front());
}

}  // namespace

Json preset_mixer_value(const Mixer& mixer) {
    Mixer m = mixer;
    finite_or(m.volume_db, 0.0f);
    finite_or(m.trim_db, 0.0f);
    for (float& p : m.pan) finite_or(p, 0.0f);
    for (auto& send : m.sends) {
        if (!send) continue;
        finite_or(send->level_db, volume_min_db);
        finite_or(send->pan, 0.0f);
        if (send->surround) finite_surround(*send->surround);
    }
    if (m.surround) finite_surround(*m.surround);
    return to_value(m);
}

Json preset_instrument_value(const std::optional<Insert>& instrument) {
    if (!instrument) return nullptr;
    return to_value(*instrument);
}

std::expected<Mixer, std::string> read_preset_mixer(const Json& value) {
    auto track = read_track_with("mixer", value);
    if (!track) return std::unexpected(std::move(track.error()));
    return std::move(track->mixer);
}

std::expected<std::optional<Insert>, std::string> read_preset_instrument(const Json& value) {
    auto track = read_track_with("instrument", value);
    if (!track) return std::unexpected(std::move(track.error()));
    return std::move(track->instrument);
}

}  // namespace wavelark::model
