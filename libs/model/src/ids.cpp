// Ids: the one counter, and mending the ids of a document from outside.

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "wavelark/model/session.hpp"

namespace wavelark::model {

namespace {

// Every id in use, in range or not, and the clip-group marks, which come from
// the same counter.
template <class See>
void each_id_in_use(const Session& s, See see) {
    for (const Track& t : s.tracks) {
        see(t.id);
        for (const Playlist& p : t.playlists)
            for (const Clip& c : p.clips) {
                see(c.id);
                if (c.group) see(*c.group);
            }
    }
    for (const Source& x : s.sources) see(x.id);
    for (const VideoSource& x : s.videos) see(x.id);
    for (const Bus& x : s.busses) see(x.id);
    for (const MemoryLocation& x : s.markers) see(x.id);
    for (const Group& x : s.groups) see(x.id);
}

void each_clip(Session& s, const std::function<void(Clip&)>& visit) {
    for (std::size_t i = 0; i < s.tracks.size(); ++i)
        for (Playlist& p : s.tracks.mut(i).playlists)
            for (Clip& c : p.clips.mut()) visit(c);
}

void each_insert(Session& s, const std::function<void(Insert&)>& visit) {
    for (std::size_t i = 0; i < s.tracks.size(); ++i) {
        Track& t = s.tracks.mut(i);
        if (t.instrument) visit(*t.instrument);
        for (auto& slot : t.mixer.inserts)
            if (slot) visit(*slot);
        for (Playlist& p : t.playlists)
            for (Clip& c : p.clips.mut())
                for (Insert& fx : c.fx) visit(fx);
    }
}

void each_route(Session& s, const std::function<void(Route&)>& visit) {
    for (std::size_t i = 0; i < s.tracks.size(); ++i) {
        Mixer& m = s.tracks.mut(i).mixer;
        visit(m.input);
        visit(m.output);
        for (auto& send : m.sends)
            if (send) visit(send->target);
    }
}

void replace_in(std::vector<std::uint64_t>& ids, std::uint64_t from, std::uint64_t to) {
    std::replace(ids.begin(), ids.end(), from, to);
}

void replace_in(std::optional<std::uint64_t>& id, std::uint64_t from, std::uint64_t to) {
    if (id == from) id = to;
}

// What names an object of each kind, so that an out-of-range id moves with
// its references.
void move_track_references(Session& s, std::uint64_t from, std::uint64_t to) {
    for (std::size_t i = 0; i < s.tracks.size(); ++i) {
        if (s.tracks[i].folder != from && s.tracks[i].mixer.vca != from) continue;
        Track& t = s.tracks.mut(i);
        replace_in(t.folder, from, to);
        replace_in(t.mixer.vca, from, to);
    }
    for (MemoryLocation& m : s.markers.mut()) replace_in(m.track, from, to);
    for (Group& g : s.groups) replace_in(g.members, from, to);
    replace_in(s.edit.selected_tracks, from, to);
}

void move_clip_references(Session& s, std::uint64_t from, std::uint64_t to) {
    s.copy_clip_settings(from, to);
    s.set_clip_settings(from, ClipSettings{});
    if (const auto it = std::as_const(s.midi_originals).find(from); it != std::as_const(s.midi_originals).end()) {
        Sequence original = it->second;
        s.midi_originals.erase(from);
        s.midi_originals.insert_or_assign(to, std::move(original));
    }
    replace_in(s.edit.selected_clips, from, to);
}

void move_source_references(Session& s, std::uint64_t from, std::uint64_t to) {
    each_clip(s, [&](Clip& c) {
        if (auto* audio = std::get_if<AudioContent>(&c.content); audio && audio->source == from) audio->source = to;
    });
    each_insert(s, [&](Insert& insert) { replace_in(insert.sample, from, to); });
    replace_in(s.edit.selected_sources, from, to);
    if (const auto it = std::as_const(s.audio_map).find(from); it != std::as_const(s.audio_map).end()) {
        auto audio = it->second;
        s.audio_map.erase(from);
        s.audio_map.insert_or_assign(to, std::move(audio));
    }
}

void move_video_references(Session& s, std::uint64_t from, std::uint64_t to) {
    each_clip(s, [&](Clip& c) {
        if (auto* video = std::get_if<VideoContent>(&c.content); video && video->source == from) video->source = to;
    });
}

void move_bus_references(Session& s, std::uint64_t from, std::uint64_t to) {
    each_route(s, [&](Route& r) {
        if (auto* bus = std::get_if<Route::Bus>(&r.value); bus && bus->id == from) bus->id = to;
    });
}

struct Mender {
    Session& s;
    std::set<std::uint64_t> used;
    std::uint64_t next = 1;
    std::vector<std::string> notes;

    // Above every id in use, else (the largest id is in use) a free one below.
    std::uint64_t fresh() {
        while (next > largest_valid_id || used.contains(next)) next = next > largest_valid_id ? 1 : next + 1;
        used.insert(next);
        return next++;
    }

    // One kind's objects in order: the first of an id keeps it, a later one
    // gets a fresh id (what names that id meant the first, the only one a
    // lookup ever reached); an id out of range gets a fresh one and its
    // references follow it.
    template <class Object>
    void kind(std::string_view noun, std::vector<Object*> objects,
              const std::function<void(std::uint64_t, std::uint64_t)>& move_references,
              const std::function<void(std::uint64_t, std::uint64_t)>& duplicate = {}) {
        std::set<std::uint64_t> seen;
        std::map<std::uint64_t, std::uint64_t> moved;
        for (Object* object : objects) {
            const std::uint64_t id = object->id;
            if (id > largest_valid_id && !moved.contains(id)) {
                object->id = fresh();
                moved.emplace(id, object->id);
                move_references(id, object->id);
                notes.push_back(fmt::format("{} `{}` had the id {}, above the largest id {}; it now has the id {}",
                                            noun, object->name, id, largest_valid_id, object->id));
            } else if (!seen.insert(id).second || moved.contains(id)) {
                object->id = fresh();
                if (duplicate) duplicate(id, object->id);
                notes.push_back(fmt::format("{} `{}` had the id {} of an earlier {}; it now has the id {}", noun,
                                            object->name, id, noun, object->id));
            }
        }
    }
};

// An id out of range or given twice. Opening runs it on every document, so
// it sorts a list rather than filling a tree.
template <class Object>
bool has_clash(const std::vector<const Object*>& objects) {
    std::vector<std::uint64_t> ids;
    ids.reserve(objects.size());
    for (const Object* object : objects) {
        if (object->id > largest_valid_id) return true;
        ids.push_back(object->id);
    }
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

template <class List>
auto pointers(const List& list) {
    std::vector<const typename List::value_type*> out;
    for (const auto& x : list) out.push_back(&x);
    return out;
}

}  // namespace

std::optional<std::uint64_t> largest_id_in_use(const Session& s) {
    std::optional<std::uint64_t> m;
    each_id_in_use(s, [&m](std::uint64_t id) {
        if (id <= largest_valid_id) m = m ? std::max(*m, id) : id;
    });
    return m;
}

std::uint64_t Session::alloc_id() {
    if (next_id == 0) next_id = 1;
    if (next_id <= largest_valid_id) return next_id++;
    // The counter is spent, which only a document from outside can do: the
    // lowest id that nothing uses from the last one handed out this way on,
    // since a command may take several ids before it places their objects.
    std::vector<std::uint64_t> ids;
    each_id_in_use(*this, [&ids](std::uint64_t id) { ids.push_back(id); });
    std::sort(ids.begin(), ids.end());
    const auto lowest_free = [&ids](std::uint64_t from) -> std::optional<std::uint64_t> {
        std::uint64_t free = from;
        for (auto it = std::lower_bound(ids.begin(), ids.end(), from); it != ids.end() && *it <= free; ++it) {
            if (*it < free) continue;
            if (free == largest_valid_id) return std::nullopt;
            ++free;
        }
        return free;
    };
    // Past the last id there is nothing to wrap to but the start again.
    std::optional<std::uint64_t> id = lowest_free(std::clamp<std::uint64_t>(free_ids_from, 1, largest_valid_id));
    if (!id) id = lowest_free(1);
    if (!id) return largest_valid_id;  // all 2^63 - 1 ids in use: no session holds so many
    free_ids_from = *id + 1;
    // Nothing above it: the counter runs on from there.
    if (ids.empty() || *id > ids.back()) next_id = *id + 1;
    return *id;
}

std::vector<std::string> Session::mend_ids() {
    std::vector<const Clip*> clips;
    for (const Track& t : tracks)
        for (const Playlist& p : t.playlists)
            for (const Clip& c : p.clips) clips.push_back(&c);
    const bool clash = has_clash(pointers(tracks)) || has_clash(clips) || has_clash(pointers(sources)) ||
                       has_clash(pointers(videos)) || has_clash(pointers(busses)) || has_clash(pointers(markers)) ||
                       has_clash(pointers(groups));
    // A counter at the end (largest_valid_id + 1) is mended only when an id
    // below it is free to continue from.
    const bool spent = next_id > largest_valid_id;
    if (!clash && !spent) return {};

    Mender m{*this, {}, 1, {}};
    each_id_in_use(*this, [&m](std::uint64_t id) {
        if (id <= largest_valid_id) m.used.insert(id);
    });
    m.next = m.used.empty() ? 1 : *m.used.rbegin() + 1;
    const auto from = [this](auto move) {
        return std::function<void(std::uint64_t, std::uint64_t)>(
            [this, move](std::uint64_t a, std::uint64_t b) { move(*this, a, b); });
    };
    if (clash) {
        std::vector<Track*> track_list;
        for (std::size_t i = 0; i < tracks.size(); ++i) track_list.push_back(&tracks.mut(i));
        m.kind("track", track_list, from(move_track_references));
        std::vector<Clip*> clip_list;
        each_clip(*this, [&](Clip& c) { clip_list.push_back(&c); });
        m.kind("clip", clip_list, from(move_clip_references), [this](std::uint64_t a, std::uint64_t b) {
            copy_clip_settings(a, b);
            if (const auto it = std::as_const(midi_originals).find(a); it != std::as_const(midi_originals).end())
                midi_originals.insert_or_assign(b, Sequence(it->second));
        });
        std::vector<Source*> source_list;
        for (Source& x : sources.mut()) source_list.push_back(&x);
        m.kind("audio file", source_list, from(move_source_references));
        std::vector<VideoSource*> video_list;
        for (VideoSource& x : videos) video_list.push_back(&x);
        m.kind("video", video_list, from(move_video_references));
        std::vector<Bus*> bus_list;
        for (Bus& x : busses) bus_list.push_back(&x);
        m.kind("bus", bus_list, from(move_bus_references));
        std::vector<MemoryLocation*> marker_list;
        for (MemoryLocation& x : markers.mut()) marker_list.push_back(&x);
        m.kind("marker", marker_list, std::function<void(std::uint64_t, std::uint64_t)>([](auto, auto) {}));
        std::vector<Group*> group_list;
        for (Group& x : groups) group_list.push_back(&x);
        m.kind("group", group_list, std::function<void(std::uint64_t, std::uint64_t)>([](auto, auto) {}));
    }
    const std::uint64_t continue_from = m.used.empty() ? 1 : *m.used.rbegin() + 1;
    if (spent && continue_from <= largest_valid_id) {
        m.notes.push_back(fmt::format("the next id {} was above the largest id {}; new ids continue from {}", next_id,
                                      largest_valid_id, continue_from));
        next_id = continue_from;
    } else if (next_id > largest_valid_id + 1) {
        // The largest id is in use: new ids are the free ones below it.
        m.notes.push_back(fmt::format("the next id {} was above the largest id {}, which is in use; new ids are the "
                                      "free ones below it",
                                      next_id, largest_valid_id));
        next_id = largest_valid_id + 1;
    } else if (!spent) {
        next_id = std::max(next_id, continue_from);
    }
    return std::move(m.notes);
}

}  // namespace wavelark::model
