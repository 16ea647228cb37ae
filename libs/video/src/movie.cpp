#include "wavelark/video/movie.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "wavelark/base/numeric.hpp"
#include "wavelark/video/bitstream.hpp"
#include "wavelark/video/h264/sample_head.hpp"
#include "wavelark/video/jpeg.hpp"
#include "wavelark/video/prores.hpp"

namespace wavelark::video {

namespace {

MovieError movie_error(MovieError::Kind kind, std::string text = {}) { return {kind, std::move(text)}; }
MovieError decode_error(std::string text) { return movie_error(MovieError::Kind::Decode, std::move(text)); }
MovieError no_picture() { return movie_error(MovieError::Kind::NoPictureAtTime); }

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

const char* avc_profile_name(std::uint8_t profile) {
    switch (profile) {
    case 66: return "Baseline";
    case 77: return "Main";
    case 88: return "Extended";
    case 100: return "High";
    case 110: return "High 10";
    case 122: return "High 4:2:2";
    case 244: return "High 4:4:4";
    default: return "?";
    }
}

const char* prores_variant(FourCc type) {
    if (type == FourCc("apco")) return "422 Proxy";
    if (type == FourCc("apcs")) return "422 LT";
    if (type == FourCc("apcn")) return "422";
    if (type == FourCc("apch")) return "422 HQ";
    if (type == FourCc("ap4h")) return "4444";
    if (type == FourCc("ap4x")) return "4444 XQ";
    return "";
}

std::int64_t round_half_away(double v) { return static_cast<std::int64_t>(std::round(v)); }

// The container a file without a movie box is, by its first bytes, for
// saying which kind of file is not read; empty when it is none of these.
std::string_view other_container(const ByteSource& source) {
    std::array<std::uint8_t, 12> head{};
    if (source.len() < head.size() || !source.read_at(0, head)) return {};
    const auto at = [&](std::size_t offset, std::string_view text) {
        return std::equal(text.begin(), text.end(), head.begin() + static_cast<std::ptrdiff_t>(offset),
                          [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
    };
    if (at(0, "RIFF") && at(8, "AVI ")) return "AVI";
    if (head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3) return "Matroska or WebM";
    if (head[0] == 0x30 && head[1] == 0x26 && head[2] == 0xB2 && head[3] == 0x75) return "Windows Media (ASF)";
    if (at(0, "FLV")) return "Flash Video";
    if (at(0, "OggS")) return "Ogg";
    if (head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA) return "MPEG program stream";
    if (head[0] == 0x47 && source.len() > 188) {
        std::uint8_t next = 0;
        if (source.read_at(188, std::span(&next, 1)) && next == 0x47) return "MPEG transport stream";
    }
    return {};
}

// A picture codec this front does not decode, named for people: the entry
// type of a sample description it does not know, by its usual codec.
std::string unknown_codec_name(FourCc type) {
    const std::string code = fmt::format("'{}'", type.text());
    if (type == FourCc("mp4v")) return "MPEG-4 Part 2 " + code;
    if (type == FourCc("s263") || type == FourCc("h263")) return "H.263 " + code;
    if (type == FourCc("vp08")) return "VP8 " + code;
    if (type == FourCc("raw ") || type == FourCc("v210") || type == FourCc("2vuy") || type == FourCc("yuv2"))
        return "uncompressed " + code;
    if (type == FourCc("encv")) return "encrypted " + code;
    if (type == FourCc("cvid")) return "Cinepak " + code;
    if (type == FourCc("SVQ1") || type == FourCc("SVQ3")) return "Sorenson Video " + code;
    if (type == FourCc("rle ")) return "QuickTime Animation " + code;
    if (type == FourCc("png ")) return "PNG " + code;
    if (type == FourCc("dvc ") || type == FourCc("dvcp") || type == FourCc("dv5n") || type == FourCc("dv5p"))
        return "DV " + code;
    return code;
}

// The clockwise quarter turns a track matrix shows its pictures at; none
// when it does more than turn them (its translation only places them).
// The matrix maps (x, y) to (a x + c y, b x + d y), y pointing down.
std::optional<std::uint8_t> quarter_turns_of(const std::array<std::int32_t, 9>& m) {
    constexpr std::int32_t one = 0x10000;
    if (m[2] != 0 || m[5] != 0 || m[8] != 0x40000000) return std::nullopt;
    const std::array<std::int32_t, 4> abcd{m[0], m[1], m[3], m[4]};
    constexpr std::array<std::array<std::int32_t, 4>, 4> turns{{
        {one, 0, 0, one}, {0, one, -one, 0}, {-one, 0, 0, -one}, {0, -one, one, 0}}};
    for (std::uint8_t q = 0; q < 4; ++q)
        if (abcd == turns[q]) return q;
    return std::nullopt;
}

// Seconds as the messages write them: at most three decimals, trailing zeros left out.
std::string seconds_text(double seconds) {
    std::string text = fmt::format("{:.3f}", std::max(seconds, 0.0));
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text + " s";
}

}  // namespace

std::expected<Bytes, DemuxError> read_sample_bytes(const std::vector<MovieTrack>& tracks, const ByteSource& source,
                                                   std::size_t track_index, std::uint64_t sample_index) {
    if (track_index >= tracks.size()) return std::unexpected(DemuxError::track_index(track_index));
    const MovieTrack& t = tracks[track_index];
    if (sample_index >= t.samples.size()) return std::unexpected(DemuxError::sample_index(sample_index));
    const SampleInfo& s = t.samples[sample_index];
    if (s.offset > base::u64_max - s.size) return std::unexpected(DemuxError::truncated("sample"));
    const std::uint64_t end = s.offset + s.size;
    if (source.len() < end) return std::unexpected(DemuxError::truncated("sample data"));
    Bytes bytes(s.size);
    if (auto read = source.read_at(s.offset, bytes); !read) return std::unexpected(DemuxError::io(read.error()));
    return bytes;
}

std::expected<Movie, MovieError> Movie::open(std::shared_ptr<const ByteSource> source, H264DecoderFactory h264) {
    auto demuxed = demux_movie(source);
    if (!demuxed) {
        std::string text = demuxed.error().message();
        // Another container altogether: say so, the reader's finding after it.
        if (demuxed.error().kind == DemuxError::Kind::NoMoov)
            if (const std::string_view other = other_container(*source); !other.empty())
                text = fmt::format("{} files are not read, only MP4 and QuickTime movies ({})", other, text);
        return std::unexpected(movie_error(MovieError::Kind::Unreadable, std::move(text)));
    }

    Movie m;
    m.source_ = std::move(source);
    m.demuxed_ = std::move(*demuxed);
    m.h264_factory_ = std::move(h264);
    const auto& tracks = m.demuxed_.tracks;
    std::optional<std::size_t> picture;
    for (std::size_t i = 0; i < tracks.size() && !picture; ++i) {
        if (tracks[i].kind == MediaKind::Video && tracks[i].enabled && !tracks[i].samples.empty()) picture = i;
    }
    for (std::size_t i = 0; i < tracks.size() && !picture; ++i) {
        if (tracks[i].kind == MediaKind::Video && !tracks[i].samples.empty()) picture = i;
    }
    if (!picture) return std::unexpected(movie_error(MovieError::Kind::NoVideoTrack));
    m.track_index_ = *picture;
    MovieInfo& info = m.info_;
    info.quicktime = m.demuxed_.is_quicktime;
    info.has_audio = std::any_of(tracks.begin(), tracks.end(), [](const MovieTrack& t) {
        return t.kind == MediaKind::Audio && !t.samples.empty();
    });

    const MovieTrack& t = m.track();
    const double ts = t.timescale == 0 ? 1.0 : static_cast<double>(t.timescale);
    const std::size_t n = t.samples.size();

    m.display_order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) m.display_order_[i] = i;
    std::stable_sort(m.display_order_.begin(), m.display_order_.end(), [&](std::uint64_t a, std::uint64_t b) {
        return t.samples[a].composition_time < t.samples[b].composition_time;
    });
    m.display_rank_.resize(n);
    m.display_times_.resize(n);
    std::vector<std::int64_t> presented(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t s = m.display_order_[k];
        m.display_rank_[s] = k;
        presented[k] = base::sat_add(t.samples[s].composition_time, t.edit_offset);
        m.display_times_[k] = static_cast<double>(presented[k]) / ts;
    }

    // The pictures shown are those the edit presents (as every player takes
    // them: from its start, a picture that begins before it left out), and
    // the movie ends where the edit or the last of them ends. Nothing is
    // shown before the movie's time 0. An edit that would show no picture at
    // all is not taken as one.
    const EditWindow window = compute_edit_window(t.edits, t.timescale, m.demuxed_.timescale);
    auto shown_begin = static_cast<std::uint64_t>(
        std::lower_bound(presented.begin(), presented.end(), window.start) - presented.begin());
    auto shown_end = window.end ? static_cast<std::uint64_t>(
                                      std::lower_bound(presented.begin(), presented.end(), *window.end) - presented.begin())
                                : n;
    const bool windowed = shown_begin < shown_end;
    if (!windowed) shown_begin = 0, shown_end = n;
    info.later_edits_ignored = window.later_edits;
    m.shown_begin_ = shown_begin;
    info.frame_count = shown_end - shown_begin;
    std::int64_t end = std::numeric_limits<std::int64_t>::min();
    for (std::uint64_t k = shown_begin; k < shown_end; ++k)
        end = std::max(end, base::sat_add(presented[k], static_cast<std::int64_t>(t.samples[m.display_order_[k]].duration)));
    if (windowed && window.end) end = std::min(end, *window.end);
    const double duration = static_cast<double>(end) / ts;
    info.duration = duration > 0 ? duration : 0.0;

    std::unordered_map<std::uint32_t, std::uint64_t> duration_counts;
    for (const SampleInfo& s : t.samples)
        if (s.duration != 0) ++duration_counts[s.duration];
    if (!duration_counts.empty()) {
        std::uint32_t best = 0;
        std::uint64_t best_count = 0;
        for (const auto& [d, count] : duration_counts) {
            if (count > best_count || (count == best_count && d < best)) best = d, best_count = count;
        }
        info.frame_rate = ts / static_cast<double>(best);
    } else {
        info.frame_rate = info.duration > 0 ? static_cast<double>(info.frame_count) / info.duration : 0.0;
    }

    const SampleEntry* entry = t.sample_entries.empty() ? nullptr : &t.sample_entries.front();
    if (entry && entry->visual && entry->visual->width != 0 && entry->visual->height != 0) {
        info.width = entry->visual->width;
        info.height = entry->visual->height;
    } else {
        info.width = t.width;
        info.height = t.height;
    }
    if (entry && entry->visual && entry->visual->pixel_aspect && entry->visual->pixel_aspect->h_spacing != 0 &&
        entry->visual->pixel_aspect->v_spacing != 0) {
        info.pixel_aspect = static_cast<double>(entry->visual->pixel_aspect->h_spacing) /
                            static_cast<double>(entry->visual->pixel_aspect->v_spacing);
    }
    if (const auto turns = quarter_turns_of(t.matrix)) {
        info.quarter_turns = *turns;
        if (*turns % 2 == 1) {
            std::swap(info.width, info.height);
            info.pixel_aspect = 1.0 / info.pixel_aspect;
        }
    } else {
        info.transform_ignored = true;
    }

    // The message names the codec: an entry type outside the known keys by
    // its own name, not as "unknown".
    auto refuse = [&](std::string_view key, std::string_view name) {
        info.codec = std::string(key);
        info.codec_detail = upper_ascii(key);
        m.codec_.value = PictureCodec::Unsupported{
            fmt::format("{} pictures are not supported yet (H.264, ProRes and Motion JPEG are)", name)};
    };
    if (!entry) {
        info.codec = "unknown";
        info.codec_detail = "unknown";
        m.codec_.value = PictureCodec::Unsupported{"the video track has no sample description"};
    } else if (const auto* avc = entry->codec.get<Codec::Avc>()) {
        const std::uint8_t profile = avc->config.profile_indication;
        info.codec = "h264";
        info.codec_detail = fmt::format("H.264 {}", avc_profile_name(profile));
        if (profile == 110 || profile == 122 || profile == 244) {
            m.codec_.value = PictureCodec::Unsupported{
                fmt::format("{} (only 8-bit 4:2:0 H.264 is supported)", info.codec_detail)};
        } else if (!m.h264_factory_) {
            m.codec_.value = PictureCodec::Unsupported{"H.264 decoding is not available in this build"};
        } else {
            // The sequence parameter set says at once whether the pictures can
            // be decoded (interlaced coding, 4:0:0 ...), not every picture later.
            auto avcc = write_avc_config(avc->config);
            if (auto probe = m.h264_factory_(avcc); !probe) {
                std::string_view reason = probe.error();
                if (reason.starts_with("unsupported: ")) reason.remove_prefix(13);
                m.codec_.value = PictureCodec::Unsupported{fmt::format("{} ({})", info.codec_detail, reason)};
            } else {
                m.h264_spare_ = std::move(*probe);
                m.heads_ = std::make_shared<h264::SampleHeadReader>(avcc);
                m.codec_.value = PictureCodec::H264{std::move(avcc)};
            }
        }
    } else if (const auto* prores = entry->codec.get<Codec::ProRes>()) {
        info.codec = "prores";
        info.codec_detail = fmt::format("Apple ProRes {}", prores_variant(prores->entry_type));
        m.codec_.value = PictureCodec::ProRes{};
    } else if (const auto* mjpeg = entry->codec.get<Codec::Mjpeg>(); mjpeg && mjpeg->entry_type != FourCc("mjpb")) {
        info.codec = "mjpeg";
        info.codec_detail = "Motion JPEG";
        m.codec_.value = PictureCodec::MotionJpeg{};
    } else if (const auto* unknown = entry->codec.get<Codec::Unknown>()) {
        refuse(entry->codec.key(), unknown_codec_name(unknown->entry_type));
    } else {
        refuse(entry->codec.key(), entry->codec.key());
    }
    info.decodable = !std::holds_alternative<PictureCodec::Unsupported>(m.codec_.value);

    if (static_cast<std::uint64_t>(info.width) * info.height > max_picture_pixels) {
        return std::unexpected(movie_error(MovieError::Kind::Unsupported,
                                           fmt::format("{}x{} is larger than Tovrin Audio decodes", info.width,
                                                       info.height)));
    }
    return m;
}

std::uint64_t Movie::position_at(double seconds) const {
    const double t = seconds + 1e-7;
    const auto first = display_times_.begin() + static_cast<std::ptrdiff_t>(shown_begin_);
    const auto count = static_cast<std::uint64_t>(
        std::upper_bound(first, first + static_cast<std::ptrdiff_t>(info_.frame_count), t) - first);
    return shown_begin_ + (count == 0 ? 0 : count - 1);
}

std::uint64_t Movie::display_index_at(double seconds) const { return shown_index(position_at(seconds)); }

double Movie::time_of(std::uint64_t display) const {
    return display < display_times_.size() ? display_times_[display] : 0.0;
}

std::expected<Bytes, MovieError> Movie::read_sample(std::uint64_t sample_index) const {
    if (track_index_ >= demuxed_.tracks.size()) return std::unexpected(movie_error(MovieError::Kind::NoVideoTrack));
    const MovieTrack& t = track();
    if (sample_index < t.samples.size() && t.samples[sample_index].size > max_sample_bytes) {
        return std::unexpected(decode_error("sample larger than 256 MiB"));
    }
    auto bytes = read_sample_bytes(demuxed_.tracks, *source_, track_index_, sample_index);
    if (!bytes) return std::unexpected(movie_error(MovieError::Kind::Unreadable, bytes.error().message()));
    return std::move(*bytes);
}

std::optional<PictureRef> Movie::recent_picture(std::uint64_t display) {
    const auto it = std::find_if(recent_.begin(), recent_.end(), [&](const auto& e) { return e.first == display; });
    if (it == recent_.end()) return std::nullopt;
    auto entry = std::move(*it);
    recent_.erase(it);
    recent_.push_back(entry);
    return entry.second;
}

void Movie::store_recent(std::uint64_t display, PictureRef picture) {
    std::erase_if(recent_, [&](const auto& e) { return e.first == display; });
    recent_.emplace_back(display, std::move(picture));
    while (recent_.size() > 12) recent_.pop_front();
}

PictureRef Movie::convert(const DecodedPicture& d, std::uint64_t display) const {
    const YuvPlanes planes{d.width,         d.height, d.luma, d.luma_stride, d.cb, d.cr, d.chroma_stride, 2, 2,
                           colour_coefficients(d.matrix_coefficients, d.height, d.full_range)};
    auto picture = std::make_shared<Picture>();
    picture->pixels = yuv_to_rgba(planes);
    picture->display_index = shown_index(display);
    picture->time = time_of(display);
    picture->width = d.width;
    picture->height = d.height;
    picture->concealed = d.concealed;
    turn(*picture);
    return picture;
}

void Movie::turn(Picture& picture) const {
    if (info_.quarter_turns == 0) return;
    picture.pixels = turn_rgba(picture.pixels, picture.width, picture.height, info_.quarter_turns);
    if (info_.quarter_turns % 2 == 1) std::swap(picture.width, picture.height);
}

std::expected<PictureRef, MovieError> Movie::decode_intra_sample(std::uint64_t sample, std::uint64_t display,
                                                                 const JpegReach& reach,
                                                                 std::pair<std::uint32_t, std::uint32_t>* full_size) {
    auto bytes = read_sample(sample);
    if (!bytes) return std::unexpected(bytes.error());
    ++decode_count_;
    auto picture = std::make_shared<Picture>();
    picture->display_index = shown_index(display);
    picture->time = time_of(display);
    const bool sideways = info_.quarter_turns % 2 == 1;
    const auto shown_size = [&](std::uint32_t w, std::uint32_t h) {
        return sideways ? std::pair{h, w} : std::pair{w, h};
    };
    if (std::holds_alternative<PictureCodec::ProRes>(codec_.value)) {
        auto frame = prores_decode_picture(*bytes, {8});
        if (!frame) {
            // The decoder refuses oversized frames before sizing any plane.
            if (frame.error().kind == ProResError::Kind::Unsupported && frame.error().text == "picture too large") {
                return std::unexpected(decode_error("picture too large"));
            }
            return std::unexpected(decode_error(frame.error().message()));
        }
        const std::uint32_t w = frame->width, h = frame->height;
        const std::size_t chroma_width = frame->chroma_width();
        std::vector<std::uint8_t> luma(frame->luma.size()), cb(frame->cb.size()), cr(frame->cr.size());
        const auto narrow = [](const std::vector<std::uint16_t>& from, std::vector<std::uint8_t>& to) {
            for (std::size_t i = 0; i < from.size(); ++i) to[i] = static_cast<std::uint8_t>(std::min<std::uint16_t>(from[i], 255));
        };
        narrow(frame->luma, luma);
        narrow(frame->cb, cb);
        narrow(frame->cr, cr);
        const YuvPlanes planes{w,  h,  luma, w, cb, cr, chroma_width, chroma_width == w ? 1u : 2u, 1,
                               colour_coefficients(frame->matrix_coefficients, h, false)};
        picture->pixels = yuv_to_rgba(planes);
        picture->width = w;
        picture->height = h;
        if (full_size) *full_size = shown_size(w, h);
        turn(*picture);
        return picture;
    }
    if (std::holds_alternative<PictureCodec::MotionJpeg>(codec_.value)) {
        // The reach is of the picture as shown; the decoder reduces it as coded.
        JpegReach coded_reach;
        if (reach) coded_reach = [&](std::uint32_t w, std::uint32_t h) {
            const auto [rw, rh] = shown_size(w, h);
            const auto wanted = reach(rw, rh);
            return shown_size(wanted.first, wanted.second);
        };
        auto image = decode_jpeg_rgba(*bytes, max_picture_pixels, coded_reach);
        if (!image) return std::unexpected(decode_error(image.error().text));
        picture->pixels = std::move(image->rgba);
        picture->width = image->width;
        picture->height = image->height;
        if (full_size) *full_size = shown_size(image->full_width, image->full_height);
        turn(*picture);
        return picture;
    }
    return std::unexpected(movie_error(MovieError::Kind::Unsupported, "not an intra-frame codec"));
}

std::expected<PictureRef, MovieError> Movie::decode_h264_from(std::uint64_t first, std::uint64_t display) {
    const auto* h264 = std::get_if<PictureCodec::H264>(&codec_.value);
    if (!h264) return std::unexpected(movie_error(MovieError::Kind::Unsupported, "not an H.264 movie"));
    auto decoder = h264_factory_(h264->avcc);
    if (!decoder) return std::unexpected(decode_error(decoder.error()));
    // Every sample the picture is predicted from comes before its own in decoding order.
    const std::uint64_t last = display_order_[display];
    std::vector<DecodedPicture> out;
    for (std::uint64_t s = first; s <= last; ++s) {
        auto bytes = read_sample(s);
        if (!bytes && s == last) return std::unexpected(bytes.error());
        if (!bytes) continue;
        auto ready = (*decoder)->decode_sample(*bytes, tag_of(s));
        if (!ready && s == last) return std::unexpected(decode_error(ready.error()));
        if (!ready) continue;
        for (DecodedPicture& p : *ready) out.push_back(std::move(p));
    }
    for (DecodedPicture& p : (*decoder)->flush()) out.push_back(std::move(p));
    ++decode_count_;
    if (out.empty()) return std::unexpected(decode_error("no picture decoded"));
    const auto tagged =
        std::find_if(out.begin(), out.end(), [&, tag = tag_of(last)](const DecodedPicture& p) { return p.tag == tag; });
    // A keyframe decoded alone is the picture it makes, whatever its tag.
    if (tagged == out.end() && first != last) return std::unexpected(decode_error("no picture decoded"));
    const DecodedPicture& picture = tagged != out.end() ? *tagged : out.front();
    if (!picture.error.empty()) return std::unexpected(decode_error(picture.error));
    return convert(picture, display);
}

Movie::EntryPoint::Kind Movie::entry_kind(std::size_t k) {
    const auto& syncs = track().sync_samples;
    if (entries_.size() != syncs.size()) entries_.assign(syncs.size(), EntryPoint{});
    EntryPoint& entry = entries_[k];
    if (entry.kind != EntryPoint::Kind::Unread) return entry.kind;
    // Only a picture known to be predicted from others is no intra entry
    // point: a sample that cannot be read, or holds no slice, is where
    // decoding starts as before, and the decoder says what is wrong with it.
    auto bytes = read_sample(syncs[k]);
    const h264::SampleHead head = bytes ? heads_->read(*bytes) : h264::SampleHead{};
    if (!bytes || head.kind != h264::SampleHead::Kind::Inter) entry.kind = EntryPoint::Kind::Intra;
    else if (head.recovery && head.frame_num) entry.kind = EntryPoint::Kind::Recovery;
    else entry.kind = EntryPoint::Kind::None;
    return entry.kind;
}

std::uint64_t Movie::whole_from(std::size_t k) {
    const std::uint64_t first = track().sync_samples[k];
    if (entry_kind(k) != EntryPoint::Kind::Recovery) return display_rank_[first];
    EntryPoint& entry = entries_[k];
    if (entry.whole_from) return *entry.whole_from;
    // The picture the recovery point names: the first reference picture, in
    // decoding order, whose frame_num is its count past the point's (or an
    // IDR picture, after which every picture is whole).
    entry.whole_from = never_whole;
    auto bytes = read_sample(first);
    if (!bytes) return never_whole;
    const h264::SampleHead start = heads_->read(*bytes);
    // A count past what frame_num can reach names no picture: the whole track would be read for nothing.
    if (!start.recovery || !start.frame_num || !h264::recovery_reachable(*start.recovery, start.max_frame_num))
        return never_whole;
    const std::uint64_t n = track().samples.size();
    for (std::uint64_t s = first; s < n; ++s) {
        auto sample = s == first ? std::move(bytes) : read_sample(s);
        if (!sample) continue;
        const h264::SampleHead head = s == first ? start : heads_->read(*sample);
        const bool reached = head.frame_num && h264::reaches_recovery(*start.recovery, *start.frame_num, *head.frame_num,
                                                                       head.reference, start.max_frame_num);
        if ((s > first && head.idr) || reached) {
            entry.whole_from = display_rank_[s];
            break;
        }
    }
    return *entry.whole_from;
}

std::optional<std::size_t> Movie::entry_at_or_before(std::uint64_t sample, bool intra_only) {
    const auto& syncs = track().sync_samples;
    auto& found_at = intra_only ? intra_entries_ : any_entries_;
    if (found_at.size() != syncs.size()) found_at.assign(syncs.size(), entry_unknown);
    const auto after = static_cast<std::size_t>(std::upper_bound(syncs.begin(), syncs.end(), sample) - syncs.begin());
    // Back to the first sync sample already resolved or an entry point, then
    // every one passed resolves to the same: each is looked at once.
    std::size_t from = after;
    std::int64_t found = no_entry;
    while (from > 0) {
        const std::size_t i = --from;
        if (found_at[i] != entry_unknown) {
            found = found_at[i];
            break;
        }
        const EntryPoint::Kind kind = entry_kind(i);
        if (kind == EntryPoint::Kind::Intra || (!intra_only && kind == EntryPoint::Kind::Recovery)) {
            found = static_cast<std::int64_t>(i);
            break;
        }
    }
    std::fill(found_at.begin() + static_cast<std::ptrdiff_t>(from), found_at.begin() + static_cast<std::ptrdiff_t>(after),
              found);
    if (found == no_entry) return std::nullopt;
    return static_cast<std::size_t>(found);
}

std::optional<std::uint64_t> Movie::h264_start_for(std::uint64_t display, std::uint64_t* earliest) {
    // A picture shown before its entry point's picture is decoded after it
    // (an open group of pictures) and predicted from pictures before it,
    // and one before a recovery point's whole pictures is not whole: decoding
    // starts at an entry point before, so those exist.
    const auto& syncs = track().sync_samples;
    std::uint64_t sample = display_order_[display];
    while (auto k = entry_at_or_before(sample, false)) {
        const std::uint64_t whole = whole_from(*k);
        if (whole <= display) return syncs[*k];
        if (earliest && entry_kind(*k) == EntryPoint::Kind::Recovery) *earliest = std::min(*earliest, whole);
        if (syncs[*k] == 0) break;
        sample = syncs[*k] - 1;
    }
    return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> Movie::recovery_thumbnail(std::uint64_t display) {
    const auto& syncs = track().sync_samples;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> first;
    std::uint64_t sample = display_order_[display];
    while (auto k = entry_at_or_before(sample, false)) {
        const std::uint64_t whole = whole_from(*k);
        if (entry_kind(*k) == EntryPoint::Kind::Recovery && whole != never_whole) {
            if (whole <= display) return std::pair{syncs[*k], whole};
            first = std::pair{syncs[*k], whole};
        }
        if (syncs[*k] == 0) break;
        sample = syncs[*k] - 1;
    }
    // Before every recovery point's whole pictures: the first of them. The
    // time may lie before the first entry point too.
    if (!first)
        for (std::size_t k = 0; k < syncs.size() && !first; ++k)
            if (entry_kind(k) == EntryPoint::Kind::Recovery && whole_from(k) != never_whole)
                first = std::pair{syncs[k], whole_from(k)};
    return first;
}

std::expected<void, MovieError> Movie::restart_h264(std::uint64_t sync_sample) {
    const auto& h264 = std::get<PictureCodec::H264>(codec_.value);
    if (h264_spare_) {
        h264_.decoder = std::move(h264_spare_);
    } else {
        auto decoder = h264_factory_(h264.avcc);
        if (!decoder) return std::unexpected(decode_error(decoder.error()));
        h264_.decoder = std::move(*decoder);
    }
    h264_.pending.clear();
    h264_.next_sample = sync_sample;
    h264_.last_output.reset();
    h264_.failing.reset();
    return {};
}

std::optional<Movie::SampleHeadBytes> Movie::read_sample_head(std::uint64_t sample, std::uint32_t length_size) const {
    // Slice headers are a few dozen bytes, parameter sets a few hundred.
    constexpr std::size_t slice_head = 512, chunk = 1024, most_parameter_set = 65536;
    const SampleInfo& info = track().samples[sample];
    if (info.offset > base::u64_max - info.size || source_->len() < info.offset + info.size) return std::nullopt;
    const std::uint64_t size = info.size;
    Bytes window;
    std::uint64_t window_at = 0;
    // Bytes of the sample, read a chunk at a time.
    const auto bytes_at = [&](std::uint64_t at, std::uint64_t len) -> std::optional<std::span<const std::uint8_t>> {
        if (at > size || len > size - at) return std::nullopt;
        if (at < window_at || at + len > window_at + window.size()) {
            window_at = at;
            window.assign(static_cast<std::size_t>(std::min<std::uint64_t>(size - at, std::max<std::uint64_t>(len, chunk))), 0);
            if (!source_->read_at(info.offset + at, window)) return std::nullopt;
        }
        return std::span<const std::uint8_t>(window).subspan(static_cast<std::size_t>(at - window_at),
                                                              static_cast<std::size_t>(len));
    };
    SampleHeadBytes head;
    const auto append = [&](std::span<const std::uint8_t> nal) {
        for (std::uint32_t i = length_size; i-- > 0;)
            head.bytes.push_back(static_cast<std::uint8_t>(nal.size() >> (8 * i)));
        head.bytes.insert(head.bytes.end(), nal.begin(), nal.end());
    };
    for (std::uint64_t pos = 0; pos + length_size < size;) {
        const auto prefix = bytes_at(pos, length_size + 1);
        if (!prefix) return std::nullopt;
        std::uint64_t n = 0;
        for (std::uint32_t i = 0; i < length_size; ++i) n = n << 8 | (*prefix)[i];
        const unsigned type = (*prefix)[length_size] & 31u;
        const std::uint64_t body = pos + length_size;
        if (n > size - body) return std::nullopt;
        if (n > 0 && (type == 1 || type == 5)) {
            const auto slice = bytes_at(body, std::min<std::uint64_t>(n, slice_head));
            if (!slice) return std::nullopt;
            append(*slice);
            head.cut = n > slice_head;
            return head;
        }
        // The parameter sets a sample carries apply to its slices and later ones.
        if (n > 0 && (type == 7 || type == 8) && n <= most_parameter_set) {
            const auto set = bytes_at(body, n);
            if (!set) return std::nullopt;
            append(*set);
        }
        pos = body + n;
    }
    return head;
}

void Movie::follow_stream_order() {
    if (std::exchange(stream_order_checked_, true)) return;
    const auto* h264 = std::get_if<PictureCodec::H264>(&codec_.value);
    if (!h264) return;
    const std::uint64_t n = display_order_.size();
    for (std::uint64_t k = 0; k < n; ++k)
        if (display_order_[k] != k) return;
    if (!h264::output_order_may_differ(h264->avcc)) return;
    h264::OutputOrderReader reader(h264->avcc);
    std::vector<h264::OutputPlace> places(n);
    h264::OutputPlace last;
    for (std::uint64_t s = 0; s < n; ++s) {
        std::optional<h264::OutputPlace> place;
        const auto head = read_sample_head(s, reader.length_size());
        if (head) place = reader.read(head->bytes);
        if (!place && head && head->cut)
            if (auto bytes = read_sample(s)) place = reader.read(*bytes);
        // A picture whose header cannot be read is lost whole; it is placed
        // after the one decoded before it.
        places[s] = last = place.value_or(last);
    }
    std::vector<std::uint64_t> order(n);
    for (std::uint64_t s = 0; s < n; ++s) order[s] = s;
    std::stable_sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) { return places[a] < places[b]; });
    bool same = true;
    for (std::uint64_t r = 0; r < n && same; ++r) same = order[r] == r;
    if (same) return;
    output_rank_.assign(n, 0);
    for (std::uint64_t r = 0; r < n; ++r) output_rank_[order[r]] = r;
    // The samples the edit list takes in keep their time slots, as do those
    // before and after them; within each group the stream's order is followed.
    const auto by_output = [&](std::uint64_t a, std::uint64_t b) { return output_rank_[a] < output_rank_[b]; };
    const auto begin = display_order_.begin();
    const auto shown_begin = begin + static_cast<std::ptrdiff_t>(shown_begin_);
    const auto shown_end = shown_begin + static_cast<std::ptrdiff_t>(info_.frame_count);
    std::sort(begin, shown_begin, by_output);
    std::sort(shown_begin, shown_end, by_output);
    std::sort(shown_end, display_order_.end(), by_output);
    for (std::uint64_t k = 0; k < n; ++k) display_rank_[display_order_[k]] = k;
}

std::expected<PictureRef, MovieError> Movie::picture_at_index(std::uint64_t index) {
    const std::uint64_t frames = info_.frame_count;
    if (index >= frames) return std::unexpected(no_picture());
    const std::uint64_t w = shown_begin_ + index;
    if (auto hit = recent_picture(w)) return *hit;
    if (const auto* refused = std::get_if<PictureCodec::Unsupported>(&codec_.value)) {
        return std::unexpected(movie_error(MovieError::Kind::Unsupported, refused->message));
    }
    if (!std::holds_alternative<PictureCodec::H264>(codec_.value)) {
        auto picture = decode_intra_sample(display_order_[w], w);
        if (!picture) return std::unexpected(picture.error());
        store_recent(w, *picture);
        return *picture;
    }

    follow_stream_order();
    // At its entry point a decoder that can go on does. Without one, a
    // picture of a movie that starts at a recovery point is not whole yet;
    // any other is decoded from the first sample, saying what it lacks.
    std::uint64_t earliest = never_whole;
    const std::optional<std::uint64_t> start = h264_start_for(w, &earliest);
    if (!start && earliest != never_whole && !entry_at_or_before(display_order_[w], true))
        return std::unexpected(movie_error(
            MovieError::Kind::NotWholeYet,
            fmt::format("the movie starts at a recovery point, and its pictures are whole from {} on",
                        seconds_text(time_of(earliest)))));
    const std::uint64_t s = start.value_or(0);
    // The decoder's pictures are known by their tags, which come out in order.
    const std::uint64_t want = tag_of(display_order_[w]);
    const bool answered = h264_.pending.contains(want);
    const bool seeking =
        !h264_.decoder ||
        (!answered && (!h264_.next_sample || s > *h264_.next_sample || (h264_.last_output && *h264_.last_output >= want)));
    if (seeking)
        if (auto restarted = restart_h264(s); !restarted) return std::unexpected(restarted.error());
    // The latest failure is said, in the words of the first of its run (see
    // `H264Playback::failing`).
    std::optional<std::string> failure;
    const auto failed = [&](std::string text) {
        if (!h264_.failing) h264_.failing = std::move(text);
        failure = *h264_.failing;
    };
    // Output comes in display order: once a picture after the wanted one is
    // out, the wanted one never will be. Decoding stops there, said with what
    // had failed by then, not with what fails further on.
    bool passed = false;
    std::optional<std::string> failure_before;
    const auto pass = [&] {
        if (passed) return;
        passed = true;
        failure_before = failure;
    };
    const auto take = [&](std::vector<DecodedPicture>& out) {
        for (DecodedPicture& p : out) {
            if (p.tag > want && !h264_.pending.contains(want)) pass();
            h264_.last_output = p.tag;
            ++decode_count_;
            if (p.error.empty()) {
                h264_.failing.reset();
            } else {
                failed(std::move(p.error));
                p.error = *failure;
            }
            if (p.tag < want) {
                h264_.decoder->recycle(std::move(p));
                continue;
            }
            const std::uint64_t tag = p.tag;
            h264_.pending.insert_or_assign(tag, std::move(p));
        }
        while (h264_.pending.size() > 32) h264_.pending.erase(std::prev(h264_.pending.end()));
    };
    const std::uint64_t total = display_order_.size();
    for (std::uint64_t round = 0; round < total + 2; ++round) {
        if (!h264_.decoder) break;
        // After a seek the picture is taken as soon as it is ready; reading
        // on, the decoder hands it back some samples later, having gone on
        // with those meanwhile.
        if (seeking && !h264_.pending.contains(want)) {
            auto ready = h264_.decoder->take_through(want);
            take(ready);
        }
        h264_.pending.erase(h264_.pending.begin(), h264_.pending.lower_bound(want));
        if (auto it = h264_.pending.find(want); it != h264_.pending.end()) {
            // A picture that lost part of itself is never a silent grey
            // success: the decoder conceals it from a nearby picture and says
            // so (carried on as the picture's `concealed`), or it is refused.
            if (!it->second.error.empty()) {
                auto error = decode_error(std::move(it->second.error));
                h264_.decoder->recycle(std::move(it->second));
                h264_.pending.erase(it);
                return std::unexpected(std::move(error));
            }
            PictureRef picture = convert(it->second, w);
            h264_.decoder->recycle(std::move(it->second));
            h264_.pending.erase(it);
            store_recent(w, picture);
            return picture;
        }
        if (passed) break;
        if (!h264_.next_sample) break;
        std::vector<DecodedPicture> out;
        const std::uint64_t next = *h264_.next_sample;
        if (next < total) {
            h264_.next_sample = next + 1;
            // The same 256 MiB limit as every other read: a larger sample is
            // skipped like an unreadable one.
            auto bytes = read_sample(next);
            if (!bytes) {
                failed(bytes.error().message());
            } else if (auto decoded = h264_.decoder->decode_sample(*bytes, tag_of(next)); !decoded) {
                failed(std::move(decoded.error()));
            } else {
                out = std::move(*decoded);
            }
        } else {
            h264_.next_sample.reset();
            out = h264_.decoder->flush();
        }
        take(out);
    }
    if (passed) failure = failure_before;
    if (failure) return std::unexpected(decode_error(*failure));
    // A sample without a slice is a picture lost whole.
    if (auto bytes = read_sample(display_order_[w]);
        bytes && heads_->read(*bytes).kind == h264::SampleHead::Kind::NoSlice)
        return std::unexpected(decode_error("its data is missing"));
    return std::unexpected(decode_error(fmt::format("frame {} was not produced", index)));
}

std::expected<PictureRef, MovieError> Movie::picture_at(double t, std::uint32_t target_height) {
    if (!std::isfinite(t) || t < 0.0 || t >= info_.duration) return std::unexpected(no_picture());
    std::uint64_t d = position_at(t);
    const bool h264 = std::holds_alternative<PictureCodec::H264>(codec_.value);
    // For H.264 the thumbnail is of the intra entry point at or before the
    // time; of the first picture shown, decoded from the entry point before
    // it, where that comes before what the edit list shows. Before any intra
    // picture it is the first whole picture of a recovery point.
    std::uint64_t first_sample = 0;
    const auto intra_at_or_before = [&](std::uint64_t sample) -> std::uint64_t {
        const auto k = entry_at_or_before(sample, true);
        return k ? track().sync_samples[*k] : 0;
    };
    if (h264) {
        follow_stream_order();
        const auto recovery = entry_at_or_before(display_order_[d], true) ? std::nullopt : recovery_thumbnail(d);
        if (recovery) {
            first_sample = recovery->first;
            d = std::max(recovery->second, shown_begin_);
            if (d >= shown_begin_ + info_.frame_count) return std::unexpected(no_picture());
        } else {
            first_sample = intra_at_or_before(display_order_[d]);
            d = display_rank_[first_sample];
            if (d < shown_begin_) {
                d = shown_begin_;
                first_sample = intra_at_or_before(display_order_[d]);
            }
        }
    }
    const std::uint32_t th = std::clamp<std::uint32_t>(target_height, 4, 1080);
    const auto cached = std::find_if(thumbnails_.begin(), thumbnails_.end(), [&](const auto& e) {
        return std::get<0>(e) == d && std::get<1>(e) == th;
    });
    if (cached != thumbnails_.end()) {
        auto entry = std::move(*cached);
        thumbnails_.erase(cached);
        thumbnails_.push_back(entry);
        return std::get<2>(entry);
    }

    // The thumbnail's size for a full-size picture of W × H.
    const double aspect = info_.height == 0 ? 16.0 / 9.0
                                            : static_cast<double>(info_.width) * info_.pixel_aspect / info_.height;
    const auto thumbnail_size = [&](std::uint32_t w, std::uint32_t h) {
        if (w == 0 || h == 0) return std::pair<std::uint32_t, std::uint32_t>{1, 1};
        const double tw = static_cast<double>(std::clamp<std::int64_t>(round_half_away(aspect * th), 1, 4096));
        const double scale = std::min({tw / w, static_cast<double>(th) / h, 1.0});
        return std::pair{static_cast<std::uint32_t>(std::max<std::int64_t>(1, round_half_away(w * scale))),
                         static_cast<std::uint32_t>(std::max<std::int64_t>(1, round_half_away(scale * h)))};
    };

    // The full-size picture, or for Motion JPEG one the decoder's scaled
    // transform reduced on the way, still at least the thumbnail's size.
    PictureRef full;
    std::pair<std::uint32_t, std::uint32_t> full_size;
    if (auto hit = recent_picture(d)) {
        full = *hit;
        full_size = {full->width, full->height};
    } else if (const auto* refused = std::get_if<PictureCodec::Unsupported>(&codec_.value)) {
        return std::unexpected(movie_error(MovieError::Kind::Unsupported, refused->message));
    } else if (h264) {
        auto picture = decode_h264_from(first_sample, d);
        if (!picture) return std::unexpected(picture.error());
        full = *picture;
        full_size = {full->width, full->height};
    } else {
        auto picture = decode_intra_sample(display_order_[d], d, thumbnail_size, &full_size);
        if (!picture) return std::unexpected(picture.error());
        full = *picture;
    }

    const auto [nw, nh] = thumbnail_size(full_size.first, full_size.second);
    auto thumb = std::make_shared<Picture>();
    thumb->display_index = full->display_index;
    thumb->time = full->time;
    thumb->width = nw;
    thumb->height = nh;
    thumb->concealed = full->concealed;
    thumb->pixels = nw == full->width && nh == full->height ? full->pixels
                                                             : scale_rgba(full->pixels, full->width, full->height, nw, nh);
    std::erase_if(thumbnails_, [&](const auto& e) { return std::get<0>(e) == d && std::get<1>(e) == th; });
    thumbnails_.emplace_back(d, th, thumb);
    while (thumbnails_.size() > 256) thumbnails_.pop_front();
    return PictureRef(thumb);
}

}  // namespace wavelark::video
