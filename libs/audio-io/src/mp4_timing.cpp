#include "mp4_timing.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

#include <wavelark/base/numeric.hpp>

#include "bytes.hpp"

// Sections: walking boxes; what a track's boxes say; the count.

namespace wavelark::audio_io::detail {
namespace {

using Bytes = std::span<const std::uint8_t>;

// ---- walking boxes ----

struct Box {
    const std::uint8_t* type;
    std::uint64_t body;  // offset of the contents
    std::uint64_t end;   // offset just past the box
    std::uint64_t size() const { return end - body; }
};

// Calls `f` for each box between `from` and `to` (which lies within the
// bytes). A box that runs past its parent ends the walk.
template <class F>
void each_box(Bytes b, std::uint64_t from, std::uint64_t to, F&& f) {
    std::uint64_t pos = from;
    for (int seen = 0; seen < 100000 && to >= pos && to - pos >= 8; ++seen) {
        std::uint64_t header = 8;
        std::uint64_t size = be32(b.data() + pos);
        if (size == 1) {
            if (to - pos < 16) return;
            header = 16;
            size = be64(b.data() + pos + 8);
        } else if (size == 0) {
            size = to - pos;
        }
        if (size < header || size > to - pos) return;
        f(Box{b.data() + pos + 4, pos + header, pos + size});
        pos += size;
    }
}

// A version-and-flags box's version; its fields follow those four bytes.
std::optional<std::uint8_t> full_box_version(Bytes b, const Box& box, std::uint64_t need_v0, std::uint64_t need_v1) {
    if (box.size() < 4) return std::nullopt;
    const std::uint8_t version = b[box.body];
    if (version > 1 || box.size() < 4 + (version == 0 ? need_v0 : need_v1)) return std::nullopt;
    return version;
}

// ---- what a track's boxes say ----

struct Edit {
    std::uint64_t duration = 0;  // in the movie's timescale
    std::int64_t media_time = 0;  // in the track's timescale; -1 for an empty edit
    bool normal_rate = true;
};

// The iTunes gapless data: encoder delay, padding and the audio's length.
struct Gapless {
    std::uint64_t priming = 0;
    std::uint64_t total = 0;
};

struct TrackTiming {
    std::optional<std::uint32_t> id;
    std::uint32_t fragment_default = 0;  // the trex's sample duration
    std::uint64_t fragment_time = 0;     // the durations of the track's samples in movie fragments
    std::uint32_t timescale = 0;
    std::optional<std::uint64_t> duration;     // the mdhd's
    std::optional<std::uint64_t> sample_time;  // the stts durations added up
    std::vector<Edit> edits;
    std::optional<Gapless> gapless;
};

struct MovieTiming {
    std::uint32_t timescale = 0;
    bool fragmented = false;  // samples in movie fragments, after the moov's sample tables
    std::vector<TrackTiming> tracks;
};

// " 00000000 00000840 000001CA 00000000003F31F6 ...": hexadecimal fields,
// the second the priming, the fourth the audio's length.
std::optional<Gapless> parse_itunsmpb(std::string_view text) {
    std::uint64_t fields[4] = {};
    std::size_t n = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (n < 4) {
        while (p < end && *p == ' ') ++p;
        const auto [next, ec] = std::from_chars(p, end, fields[n], 16);
        if (ec != std::errc{} || next == p) return std::nullopt;
        p = next;
        ++n;
    }
    return Gapless{fields[1], fields[3]};
}

// A "----" item: mean "com.apple.iTunes", name "iTunSMPB", then its text.
std::optional<Gapless> read_freeform_item(Bytes b, const Box& item) {
    bool apple = false, smpb = false;
    std::optional<Gapless> found;
    const auto text = [&](const Box& box, std::uint64_t skip) {
        return box.size() < skip ? std::string_view{}
                                 : std::string_view(reinterpret_cast<const char*>(b.data() + box.body + skip),
                                                    box.size() - skip);
    };
    each_box(b, item.body, item.end, [&](const Box& box) {
        if (id_is(box.type, "mean")) apple = text(box, 4) == "com.apple.iTunes";
        else if (id_is(box.type, "name")) smpb = text(box, 4) == "iTunSMPB";
        else if (id_is(box.type, "data") && apple && smpb) found = parse_itunsmpb(text(box, 8));
    });
    return found;
}

// The gapless data in a meta box's item list.
std::optional<Gapless> read_meta(Bytes b, const Box& meta) {
    std::optional<Gapless> found;
    // An ISO meta box is a full box; a QuickTime one starts with its hdlr.
    std::uint64_t from = meta.body;
    if (meta.size() >= 8 && !id_is(b.data() + meta.body + 4, "hdlr")) from += 4;
    each_box(b, from, meta.end, [&](const Box& ilst) {
        if (!id_is(ilst.type, "ilst")) return;
        each_box(b, ilst.body, ilst.end, [&](const Box& item) {
            if (id_is(item.type, "----"))
                if (auto g = read_freeform_item(b, item)) found = g;
        });
    });
    return found;
}

// The gapless data in a udta box, or in a meta box read as one.
std::optional<Gapless> read_user_data(Bytes b, const Box& box) {
    if (id_is(box.type, "meta")) return read_meta(b, box);
    std::optional<Gapless> found;
    each_box(b, box.body, box.end, [&](const Box& meta) {
        if (id_is(meta.type, "meta"))
            if (auto g = read_meta(b, meta)) found = g;
    });
    return found;
}

void read_edits(Bytes b, const Box& elst, TrackTiming& t) {
    const auto version = full_box_version(b, elst, 4, 4);
    if (!version) return;
    const std::uint64_t count = be32(b.data() + elst.body + 4);
    const std::uint64_t entry = *version == 0 ? 12 : 20;
    if (count > (elst.size() - 8) / entry) return;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* e = b.data() + elst.body + 8 + i * entry;
        Edit edit;
        if (*version == 0) {
            edit.duration = be32(e);
            edit.media_time = static_cast<std::int32_t>(be32(e + 4));
        } else {
            edit.duration = be64(e);
            edit.media_time = static_cast<std::int64_t>(be64(e + 8));
        }
        const std::uint8_t* rate = e + (*version == 0 ? 8 : 16);
        edit.normal_rate = be16(rate) == 1 && be16(rate + 2) == 0;
        t.edits.push_back(edit);
    }
}

void read_media(Bytes b, const Box& mdia, TrackTiming& t) {
    each_box(b, mdia.body, mdia.end, [&](const Box& box) {
        if (id_is(box.type, "mdhd")) {
            const auto version = full_box_version(b, box, 16, 28);
            if (!version) return;
            const std::uint8_t* f = b.data() + box.body + (*version == 0 ? 12 : 20);
            t.timescale = be32(f);
            t.duration = *version == 0 ? std::uint64_t{be32(f + 4)} : be64(f + 4);
        } else if (id_is(box.type, "minf")) {
            each_box(b, box.body, box.end, [&](const Box& stbl) {
                if (!id_is(stbl.type, "stbl")) return;
                each_box(b, stbl.body, stbl.end, [&](const Box& stts) {
                    if (!id_is(stts.type, "stts") || stts.size() < 8) return;
                    const std::uint64_t count = be32(b.data() + stts.body + 4);
                    if (count > (stts.size() - 8) / 8) return;
                    std::uint64_t sum = 0;
                    for (std::uint64_t i = 0; i < count; ++i) {
                        const std::uint8_t* e = b.data() + stts.body + 8 + i * 8;
                        const std::uint64_t add = std::uint64_t{be32(e)} * be32(e + 4);
                        if (add > UINT64_MAX - sum) return;
                        sum += add;
                    }
                    t.sample_time = sum;
                });
            });
        }
    });
}

TrackTiming* track_with_id(MovieTiming& movie, std::uint32_t id) {
    for (TrackTiming& t : movie.tracks)
        if (t.id == id) return &t;
    return nullptr;
}

// A fragment's samples: tfhd names the track and may give a default
// duration, each trun lists its samples with or without their own.
void read_fragment(Bytes b, const Box& moof, MovieTiming& movie) {
    each_box(b, moof.body, moof.end, [&](const Box& traf) {
        if (!id_is(traf.type, "traf")) return;
        TrackTiming* t = nullptr;
        std::uint32_t default_duration = 0;
        each_box(b, traf.body, traf.end, [&](const Box& box) {
            if (box.size() < 8) return;
            const std::uint32_t flags = be32(b.data() + box.body) & 0xFFFFFFu;
            if (id_is(box.type, "tfhd")) {
                t = track_with_id(movie, be32(b.data() + box.body + 4));
                if (!t) return;
                default_duration = t->fragment_default;
                // Base offset (8 bytes) and description index (4) come before the duration.
                const std::uint64_t at = 8 + ((flags & 0x01) ? 8 : 0) + ((flags & 0x02) ? 4 : 0);
                if ((flags & 0x08) && box.size() >= at + 4) default_duration = be32(b.data() + box.body + at);
            } else if (id_is(box.type, "trun") && t) {
                const std::uint64_t count = be32(b.data() + box.body + 4);
                const std::uint64_t head = 8 + ((flags & 0x01) ? 4 : 0) + ((flags & 0x04) ? 4 : 0);
                std::uint64_t entry = 0;
                for (const std::uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u})
                    if (flags & bit) entry += 4;
                if (box.size() < head || (entry > 0 && count > (box.size() - head) / entry)) return;
                std::uint64_t sum = 0;
                if (flags & 0x100) {
                    for (std::uint64_t i = 0; i < count; ++i)
                        sum = base::sat_add(sum, std::uint64_t{be32(b.data() + box.body + head + i * entry)});
                } else {
                    sum = base::sat_mul(count, std::uint64_t{default_duration});
                }
                t->fragment_time = base::sat_add(t->fragment_time, sum);
            }
        });
    });
}

MovieTiming read_movie(Bytes b, std::uint64_t start) {
    MovieTiming movie;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fragment_defaults;  // track ID, duration
    each_box(b, start, b.size(), [&](const Box& moov) {
        if (id_is(moov.type, "moof")) {
            // Fragments follow the moov, which names their tracks.
            for (const auto& [id, duration] : fragment_defaults)
                if (TrackTiming* t = track_with_id(movie, id)) t->fragment_default = duration;
            fragment_defaults.clear();
            read_fragment(b, moov, movie);
            return;
        }
        if (!id_is(moov.type, "moov")) return;
        each_box(b, moov.body, moov.end, [&](const Box& box) {
            if (id_is(box.type, "mvhd")) {
                if (const auto version = full_box_version(b, box, 12, 20))
                    movie.timescale = be32(b.data() + box.body + (*version == 0 ? 12 : 20));
            } else if (id_is(box.type, "mvex")) {
                movie.fragmented = true;
                each_box(b, box.body, box.end, [&](const Box& trex) {
                    if (id_is(trex.type, "trex") && trex.size() >= 16)
                        fragment_defaults.emplace_back(be32(b.data() + trex.body + 4), be32(b.data() + trex.body + 12));
                });
            } else if (id_is(box.type, "udta") || id_is(box.type, "meta")) {
                // The library gives the movie's gapless data to the track read last before it.
                if (auto g = read_user_data(b, box); g && !movie.tracks.empty()) movie.tracks.back().gapless = g;
            } else if (id_is(box.type, "trak")) {
                TrackTiming& t = movie.tracks.emplace_back();
                each_box(b, box.body, box.end, [&](const Box& part) {
                    if (id_is(part.type, "tkhd")) {
                        if (const auto version = full_box_version(b, part, 12, 20))
                            t.id = be32(b.data() + part.body + (*version == 0 ? 12 : 20));
                    } else if (id_is(part.type, "edts")) {
                        each_box(b, part.body, part.end, [&](const Box& elst) {
                            if (id_is(elst.type, "elst")) read_edits(b, elst, t);
                        });
                    } else if (id_is(part.type, "mdia")) {
                        read_media(b, part, t);
                    } else if (id_is(part.type, "udta") || id_is(part.type, "meta")) {
                        if (auto g = read_user_data(b, part)) t.gapless = g;
                    }
                });
            }
        });
    });
    return movie;
}

// ---- the count ----

// The library starts such a track after the iTunes priming when it lies in
// this range, and after the edit's media time otherwise.
constexpr std::uint64_t max_priming = 16384;

std::uint64_t count_from_edit(const Edit& edit, std::uint64_t media_left, std::uint32_t movie_scale,
                              std::uint32_t media_scale) {
    if (edit.duration == 0 || movie_scale == 0) return media_left;  // an edit to the media's end
    // Both lengths in track units times movie_scale, so that they compare exactly.
    const std::uint64_t scaled = base::sat_mul(edit.duration, std::uint64_t{media_scale});
    const std::uint64_t left = base::sat_mul(media_left, std::uint64_t{movie_scale});
    if (scaled == base::u64_max || left == base::u64_max) return media_left;  // beyond any real length
    // A movie timescale coarser than the track's (1000 is common) cannot say
    // where the audio ends to the frame: an edit that ends within one of its
    // steps of the media's end means the media's end, whose last sample
    // duration is exact.
    if (movie_scale < media_scale) {
        const std::uint64_t gap = scaled > left ? scaled - left : left - scaled;
        if (gap < media_scale) return media_left;
    }
    return std::min(base::sat_add(scaled, std::uint64_t{movie_scale / 2}) / movie_scale, media_left);
}

}  // namespace

std::optional<std::uint64_t> mp4_presented_frames(Bytes bytes, std::uint64_t start, std::uint32_t track_id,
                                                  std::uint32_t sample_rate) {
    if (start >= bytes.size()) return std::nullopt;
    MovieTiming movie = read_movie(bytes, start);
    const TrackTiming* found = track_with_id(movie, track_id);
    if (!found) return std::nullopt;
    const TrackTiming& t = *found;
    if (t.timescale == 0 || t.timescale != sample_rate) return std::nullopt;
    std::optional<std::uint64_t> media_end = t.sample_time ? t.sample_time : t.duration;
    if (movie.fragmented) {
        // How the library applies an edit list to fragments is not followed.
        if (!t.edits.empty()) return std::nullopt;
        media_end = base::sat_add(t.sample_time.value_or(0), t.fragment_time);
    }
    if (!media_end || *media_end == 0) return std::nullopt;
    const Gapless* gapless = t.gapless ? &*t.gapless : nullptr;

    // Empty edits before the media are a delay, which `mp4_start_delay` gives.
    std::vector<Edit> edits;
    for (const Edit& e : t.edits)
        if (e.media_time >= 0 || !edits.empty()) edits.push_back(e);
    if (edits.size() > 1 || (edits.size() == 1 && !edits[0].normal_rate)) return std::nullopt;

    std::uint64_t skip = edits.empty() ? 0 : static_cast<std::uint64_t>(edits[0].media_time);
    if (gapless && gapless->priming > 0 && gapless->priming < max_priming) skip = gapless->priming;
    const std::uint64_t media_left = *media_end > skip ? *media_end - skip : 0;
    if (gapless && gapless->priming == skip && gapless->total > 0) return std::min(gapless->total, media_left);
    if (edits.empty()) return media_left;
    if (static_cast<std::uint64_t>(edits[0].media_time) != skip) return std::nullopt;
    return count_from_edit(edits[0], media_left, movie.timescale, t.timescale);
}

std::uint64_t mp4_start_delay(Bytes bytes, std::uint64_t start, std::uint32_t track_id, std::uint32_t sample_rate) {
    if (start >= bytes.size()) return 0;
    const MovieTiming movie = read_movie(bytes, start);
    const TrackTiming* t = nullptr;
    for (const TrackTiming& track : movie.tracks)
        if (track.id == track_id) t = &track;
    if (!t || movie.timescale == 0) return 0;
    std::uint64_t empty = 0;
    for (const Edit& e : t->edits) {
        if (e.media_time != -1) break;
        empty = base::sat_add(empty, e.duration);
    }
    // Twice the frames, rounded down, then halved up: the nearest frame.
    const std::int64_t twice = base::mul_div_i64(static_cast<std::int64_t>(std::min<std::uint64_t>(empty, base::i64_max)),
                                                 2 * std::int64_t{sample_rate}, movie.timescale);
    return static_cast<std::uint64_t>(twice / 2 + twice % 2);
}

}  // namespace wavelark::audio_io::detail
