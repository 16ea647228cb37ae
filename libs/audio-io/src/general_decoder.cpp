#include <wavelark/audio_io/general_decoder.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <wavelark/audio_io/pcm.hpp>
#include <wavelark/audio_io/precheck.hpp>
#include <wavelark/base/large_buffer.hpp>
#include <wavelark/base/log.hpp>
#include <wavelark/base/numeric.hpp>

#include "bytes.hpp"
#include "ffmpeg_adapter.hpp"
#include "flac_frames.hpp"
#include "mp3_timing.hpp"
#include "mp4_timing.hpp"
#include "ogg_timing.hpp"

namespace wavelark::audio_io {
namespace {

constexpr std::string_view log_target = "wavelark_audio_io::symph";

using ffmpeg::Codec;

std::string_view container_name(ffmpeg::Container container) {
    switch (container) {
        case ffmpeg::Container::Wav: return "WAV";
        case ffmpeg::Container::Aiff: return "AIFF";
        case ffmpeg::Container::Flac: return "FLAC";
        case ffmpeg::Container::Mp3: return "MP3";
        case ffmpeg::Container::Adts: return "AAC";
        case ffmpeg::Container::Ogg: return "Ogg";
        case ffmpeg::Container::Mp4: return "MP4";
        case ffmpeg::Container::Caf: return "CAF";
        case ffmpeg::Container::Matroska: return "Matroska/WebM";
    }
    return "audio";
}

// What a library failure means, in this system's words; the library's own
// text follows in brackets. `file` names what was being read ("the WAV file").
AudioError from_decoder_error(const ffmpeg::Error& error, std::string_view file) {
    switch (error.kind) {
        case ffmpeg::ErrorKind::Unsupported:
            return AudioError::unsupported(fmt::format("{} uses a feature that is not read ({})", file, error.description));
        case ffmpeg::ErrorKind::Limit:
            return AudioError::too_large(
                fmt::format("{} needs more memory than decoding may take ({})", file, error.description));
        default:
            return AudioError::malformed(fmt::format("{} is damaged or cut short ({})", file, error.description));
    }
}

std::string file_words(ffmpeg::Container container) { return fmt::format("the {} file", container_name(container)); }

template <class T>
AudioResult<T> converted(ffmpeg::Result<T>&& result, std::string_view file) {
    if (!result) return base::fail(from_decoder_error(result.error(), file));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// A file the library recognises as something this system does not read.
AudioError foreign_container(const std::optional<ffmpeg::ContainerNames>& names) {
    if (!names) return AudioError::unsupported("the file is in no audio format this system reads");
    const std::string_view name = names->name;
    // The library reads pictures as one-picture streams ("png_pipe").
    if (name.ends_with("_pipe") || name == "gif" || name == "apng" || name == "image2") {
        std::string kind(name.ends_with("_pipe") ? name.substr(0, name.size() - 5) : name);
        for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return AudioError::unsupported(fmt::format("the file is a {} picture, not audio", kind));
    }
    return AudioError::unsupported(
        fmt::format("the file is {}, which is not an audio format this system reads", names->title.empty() ? names->name : names->title));
}

// ---- opening ----

// ID3v2 tags ahead of the container are skipped without being read; the
// returned offset is where the container's own bytes begin.
AudioResult<std::uint64_t> skip_id3_tags(std::span<const std::uint8_t> bytes) {
    std::uint64_t p = 0;
    while (bytes.size() - p >= 10 && std::memcmp(bytes.data() + p, "ID3", 3) == 0) {
        const std::uint8_t* tag = bytes.data() + p;
        const std::uint64_t size = (std::uint64_t{tag[6] & 0x7Fu} << 21) | (std::uint64_t{tag[7] & 0x7Fu} << 14) |
                                   (std::uint64_t{tag[8] & 0x7Fu} << 7) | std::uint64_t{tag[9] & 0x7Fu};
        const std::uint64_t length = size + 10;  // a footer is not counted
        if (length > bytes.size() - p)
            return base::fail(AudioError::malformed(
                fmt::format("the ID3 tag runs past the end of the file ({})", ffmpeg::end_of_input().description)));
        p += length;
    }
    return p;
}

// The pre-check for the container that starts at `p`, chosen by its marker
// (and, for MP4, also by the reader the library chose, since a QuickTime
// file need not begin with "ftyp").
AudioResult<void> run_prechecks(std::span<const std::uint8_t> bytes, std::uint64_t p, ffmpeg::Container container) {
    const std::span<const std::uint8_t> rest = bytes.subspan(p);
    if (rest.size() < 4) return {};
    const auto marker = [&](std::size_t at, std::string_view id) {
        return rest.size() >= at + 4 && detail::id_is(rest.data() + at, id);
    };
    if (marker(0, "RIFF") || marker(0, "RF64") || marker(0, "BW64")) return check_wav_info(bytes, p);
    if (marker(0, "fLaC")) return check_flac_metadata(bytes, p);
    if (marker(0, "caff")) return check_caf_chunks(bytes, p);
    if (marker(4, "ftyp") || container == ffmpeg::Container::Mp4)
        return check_mp4_boxes(bytes, p, bytes.size(), Mp4Level::Top);
    return {};
}

const ffmpeg::Track* first_audio_track(const ffmpeg::FormatReader& reader) {
    for (const ffmpeg::Track& t : reader.tracks()) {
        if (t.codec != Codec::None) return &t;
    }
    return nullptr;
}

// Refuses declared packet lengths that no codec uses, before a decoder (of
// ours or of the library's stream probing) would reserve room for them.
AudioResult<void> check_packet_sizes(const ffmpeg::Track& track) {
    bool too_long = track.max_frames_per_packet && *track.max_frames_per_packet > max_packet_frames;
    if (track.codec == Codec::Alac && track.codec_private.size() >= 4)
        too_long = too_long || detail::be32(track.codec_private.data()) > max_packet_frames;
    if (too_long) return base::fail(AudioError::malformed("the file declares packets far longer than any codec uses"));
    return {};
}

struct OpenedReader {
    ffmpeg::FormatReader reader;
    ffmpeg::Container container;
    std::string file;    // "the WAV file", for messages
    std::uint64_t start;  // where the container's bytes begin, past any ID3 tags
};

AudioResult<OpenedReader> open_format_reader(std::span<const std::uint8_t> bytes) {
    auto p = skip_id3_tags(bytes);
    if (!p) return base::fail(p.error());
    const std::span<const std::uint8_t> rest = bytes.subspan(*p);
    auto probed = converted(ffmpeg::probe_container(rest), "the file");
    if (!probed) return base::fail(probed.error());
    if (!*probed) return base::fail(foreign_container(probed->error()));
    const ffmpeg::Container container = **probed;
    const std::string file = file_words(container);
    if (auto checked = run_prechecks(bytes, *p, container); !checked) return base::fail(checked.error());
    auto reader = converted(ffmpeg::FormatReader::open(rest, container), file);
    if (!reader) return base::fail(reader.error());
    // Raw MP3 and ADTS headers may leave the rate or channels open; the
    // library learns them by decoding a few packets, so the guard comes first.
    const ffmpeg::Track* track = first_audio_track(*reader);
    if (track) {
        if (auto guarded = check_packet_sizes(*track); !guarded) return base::fail(guarded.error());
    }
    if (!track || !track->sample_rate || !track->channels) {
        if (auto done = converted(reader->complete_stream_info(), file); !done) return base::fail(done.error());
    } else if (track->codec == Codec::Aac || (track->codec == Codec::Opus && *track->sample_rate != 48000)) {
        // AAC headers may declare the core rate of an SBR stream, and a
        // Matroska Opus track the rate of its source, while Opus decodes at
        // 48 kHz (and the demuxer counts the padding to drop at the end at
        // the rate it knows); a few decoded packets give the rate the audio
        // comes out at. The header's values stand when that fails. An Opus
        // track declared at 48 kHz (Ogg's always is) needs no such pass.
        (void)reader->complete_stream_info();
    }
    return OpenedReader{std::move(*reader), container, file, *p};
}

// ---- the track ----

constexpr std::string_view flac_32_bit = "32-bit FLAC is not read";

// A stream whose rate, channel count or sample size changes part way has no
// one description: decoded as one it plays the later parts at the wrong
// speed or in the wrong channels, so it is refused, saying where. The first
// part's description is kept; each later one (a frame's header, a decoded
// block) is held against it. A sample size of 0 is not known and not held.
class StreamShape {
public:
    struct Part {
        std::uint32_t rate = 0;
        std::uint32_t channels = 0;
        unsigned bits = 0;
    };

    // `frames` is how many frames the stream held before this part.
    AudioResult<void> take(const Part& part, std::uint64_t frames) {
        if (!first_) {
            first_ = part;
            return {};
        }
        const auto changes = [&](std::string_view what) {
            return base::fail(AudioError::unsupported(fmt::format(
                "the {} changes mid-stream at {}", what, frames_as_seconds(frames, std::max<std::uint32_t>(first_->rate, 1)))));
        };
        if (part.rate != first_->rate) return changes("sample rate");
        if (part.channels != first_->channels) return changes("channel count");
        if (part.bits != first_->bits) return changes("sample size");
        return {};
    }

    const std::optional<Part>& first() const { return first_; }

private:
    std::optional<Part> first_;
};

struct SelectedTrack {
    AudioInfo info;
    int id = 0;
};

// Vorbis is Ogg's own codec: in any other container (WebM) it is no Ogg file.
FileFormat format_of_codec(Codec codec, ffmpeg::Container container) {
    switch (codec) {
        case Codec::Vorbis: return container == ffmpeg::Container::Ogg ? FileFormat::Ogg : FileFormat::Other;
        case Codec::Mp1:
        case Codec::Mp2:
        case Codec::Mp3: return FileFormat::Mp3;
        case Codec::Aac: return FileFormat::Aac;
        case Codec::Flac: return FileFormat::Flac;
        case Codec::Alac: return FileFormat::Alac;
        default: return FileFormat::Other;
    }
}

SampleFormat sample_format_of(const ffmpeg::Track& track) {
    switch (track.codec) {
        case Codec::PcmF32: return SampleFormat::Float32;
        case Codec::PcmF64: return SampleFormat::Float64;
        case Codec::Alaw:
        case Codec::Mulaw:
        case Codec::AdpcmMs:
        case Codec::AdpcmIma:
        case Codec::Vorbis:
        case Codec::Mp1:
        case Codec::Mp2:
        case Codec::Mp3:
        case Codec::Aac:
        case Codec::Opus: return SampleFormat::Other;
        default: return int_sample_format(track.bits_per_sample.value_or(0));
    }
}

// The format the entry found, except where the first bytes cannot tell: a
// FLAC stream without its header begins with a frame's sync (FF F8 or
// FF F9), which reads as an ADTS header, so the entry takes it for AAC; the
// library's reader knows it for FLAC. The entry takes every MP4 for AAC
// (or ALAC): the track's codec says which it holds (FLAC, Opus, MP3 ...).
FileFormat file_format(const OpenedReader& opened, FileFormat format, Codec codec) {
    if (opened.container == ffmpeg::Container::Flac && format == FileFormat::Aac) return FileFormat::Flac;
    if (opened.container == ffmpeg::Container::Mp4 && (format == FileFormat::Aac || format == FileFormat::Alac))
        return format_of_codec(codec, opened.container);
    return format;
}

AudioResult<SelectedTrack> select_track(const OpenedReader& opened, int id, FileFormat format) {
    const ffmpeg::Track* track = opened.reader.track(id);
    if (!track) return base::fail(AudioError::malformed("track vanished"));
    if (!track->sample_rate || *track->sample_rate == 0) return base::fail(AudioError::malformed("unknown sample rate"));
    // The library's FLAC decoder reads no 32-bit samples; the frames' own
    // headers are checked for them too (FlacFrames).
    if (track->codec == Codec::Flac && track->bits_per_sample == 32u)
        return base::fail(AudioError::unsupported(std::string(flac_32_bit)));
    const std::uint32_t channels = track->channels.value_or(0);
    if (channels > std::numeric_limits<std::uint16_t>::max()) return base::fail(AudioError::malformed("too many channels"));
    SelectedTrack selected;
    selected.id = track->id;
    selected.info.frames = track->frames.value_or(0);
    selected.info.sample_rate = *track->sample_rate;
    selected.info.channels = static_cast<std::uint16_t>(channels);
    selected.info.sample_format = sample_format_of(*track);
    const FileFormat found = file_format(opened, format, track->codec);
    selected.info.format = found == FileFormat::Other ? format_of_codec(track->codec, opened.container) : found;
    return selected;
}

// The ids of the tracks that hold sound, in the file's order.
std::vector<int> sound_tracks(const ffmpeg::FormatReader& reader) {
    std::vector<int> ids;
    for (const ffmpeg::Track& t : reader.tracks())
        if (t.codec != Codec::None) ids.push_back(t.id);
    return ids;
}

// ---- the packets ----

// Not-a-number and the infinities become 0. A mask on the bits, not a
// branch, and runs of a fixed length, so the compiler vectorises the loop.
void zero_non_finite(float* d, std::size_t n) {
    const auto finite = [](float x) {
        const auto bits = std::bit_cast<std::uint32_t>(x);
        return std::bit_cast<float>(bits & (static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u) - 1u));
    };
    constexpr std::size_t lane = 64;
    std::size_t i = 0;
    for (; i + lane <= n; i += lane)
        for (std::size_t j = 0; j < lane; ++j) d[i + j] = finite(d[i + j]);
    for (; i < n; ++i) d[i] = finite(d[i]);
}

// Whether the container states the length the decode gives exactly: no
// encoder delay, no padding, no packet the decoder makes longer or shorter.
// ALAC's last packet says its own shorter length, which MP4's sample table
// gives too but CAF's packet count does not.
bool declares_exact_length(Codec codec, ffmpeg::Container container) {
    switch (codec) {
        case Codec::PcmInt:
        case Codec::PcmF32:
        case Codec::PcmF64:
        case Codec::Alaw:
        case Codec::Mulaw:
        case Codec::Flac: return true;
        case Codec::Alac: return container == ffmpeg::Container::Mp4;
        default: return false;
    }
}

// An Ogg Vorbis track, whose end its last granule gives: the library's own
// end trim, which can run into the audio, is kept off its packets.
bool ogg_vorbis_end(const OpenedReader& opened, const ffmpeg::Track& track) {
    return track.codec == Codec::Vorbis && opened.container == ffmpeg::Container::Ogg;
}

// Where the audio ends, counted from the first frame the decode gives, when
// the file says so more exactly than its packets do: the caller's own
// reading of the container (a WAV fact chunk), an MP4 track's edit list and
// gapless data, an Ogg Vorbis stream's last granule, or a WebM file's
// duration for Vorbis (which Matroska gives no sample count; the duration is
// in milliseconds, so half of one is added, to cut no audio). Encoders pad
// their last packet and the library drops at the end only what a container
// marks on its packets, so the decode is cut here.
struct AudioEnd {
    std::optional<std::uint64_t> frames;
    // The length the container's tables state (an MP4 track's, an MP3
    // stream's Xing frame): a decode that falls short was cut.
    std::optional<std::uint64_t> stated;
    // Silence the container places before the first frame (an MP4 track's
    // empty edits): said in `lead_frames`, never decoded.
    std::uint64_t lead = 0;
};

AudioEnd audio_end(std::span<const std::uint8_t> bytes, const OpenedReader& opened, int id,
                   std::optional<std::uint64_t> declared) {
    const ffmpeg::Track* track = opened.reader.track(id);
    AudioEnd result;
    std::optional<std::uint64_t>& end = result.frames;
    end = declared;
    if (track && opened.container == ffmpeg::Container::Mp4 && track->container_id && track->sample_rate) {
        if (auto presented = detail::mp4_presented_frames(bytes, opened.start, *track->container_id, *track->sample_rate)) {
            end = std::min(end.value_or(*presented), *presented);
            result.stated = *presented;
        }
        result.lead = detail::mp4_start_delay(bytes, opened.start, *track->container_id, *track->sample_rate);
    }
    if (track && opened.container == ffmpeg::Container::Mp3) result.stated = detail::mp3_declared_frames(bytes, opened.start);
    if (track && ogg_vorbis_end(opened, *track)) {
        const auto granule = detail::ogg_vorbis_last_granule(bytes, opened.start);
        const std::int64_t start = std::max<std::int64_t>(track->start_frames.value_or(0), 0);
        if (granule && *granule >= start) {
            const auto frames = static_cast<std::uint64_t>(*granule - start);
            end = std::min(end.value_or(frames), frames);
        }
    }
    if (track && track->codec == Codec::Vorbis && opened.container == ffmpeg::Container::Matroska && track->sample_rate) {
        if (const auto us = opened.reader.declared_duration_us()) {
            const double frames = std::ceil((static_cast<double>(*us) + 500.0) * *track->sample_rate / 1e6);
            if (frames > 0 && frames < 1e18) {
                const auto stated = static_cast<std::uint64_t>(frames);
                end = std::min(end.value_or(stated), stated);
            }
        }
    }
    return result;
}

// The frames of a FLAC track, checked one packet at a time before it is
// decoded, and counted the same way in a probe. The library takes frames
// that contradict one another or STREAMINFO: it decodes a rate or channel
// count that changes part way as if it did not, decodes a frame whose
// checksum fails into wrong samples, and refuses every frame of a stream
// whose STREAMINFO understates its block size or states another sample size
// than its frames do. So here the frames' own headers decide, a change
// between them is refused, a failed checksum is damage (or, in the file's
// last packet, the end of a file cut short), and the decoder is given a
// STREAMINFO that agrees with the frames.
class FlacFrames {
public:
    FlacFrames(const ffmpeg::Track& track, std::uint64_t container_size) : container_size_(container_size) {
        if (auto info = detail::read_flac_stream_info(track.codec_private)) {
            info_ = *info;
            const std::size_t at = track.codec_private.size() - detail::flac_stream_info_size;
            stream_info_.assign(track.codec_private.begin() + static_cast<std::ptrdiff_t>(at), track.codec_private.end());
        }
    }

    // The frames the packet holds; 0 for a last packet the file cuts short,
    // which is not decoded.
    AudioResult<std::uint64_t> take(const ffmpeg::PacketFacts& facts) {
        const std::span<const std::uint8_t> data = facts.data;
        auto header = detail::read_flac_frame_header(data);
        if (header && header->sample_rate == 0 && info_) header->sample_rate = info_->sample_rate;
        if (header && header->bits == 0 && info_) header->bits = info_->bits;
        // The file's last packet holds what follows its last frame too: a
        // tag, or the first bytes of a frame the file was cut in. The frame
        // ends where its subframes do, and its checksum must match there.
        const bool last = facts.position && *facts.position + data.size() >= container_size_;
        std::optional<std::size_t> length;
        if (header && detail::flac_frame_checksum_matches(data)) length = data.size();
        else if (header && last) length = detail::flac_frame_length_within(data, *header);
        if (!header || header->sample_rate == 0 || header->bits == 0 || !length) {
            if (last) {
                // Where the file was cut: the frames its header promised are
                // the length the file should have had.
                if (header) promised_ = base::sat_add(frames_, std::uint64_t{header->block_size});
                else if (begins_frame(data)) promised_ = base::sat_add(frames_, unread_block());
                return std::uint64_t{0};
            }
            return base::fail(AudioError::malformed(fmt::format(
                "the FLAC file is damaged at {} (a frame's checksum does not match)", frames_as_seconds(frames_, rate()))));
        }
        if (header->bits == 32) return base::fail(AudioError::unsupported(std::string(flac_32_bit)));
        if (auto same = shape_.take({header->sample_rate, header->channels, header->bits}, frames_); !same)
            return base::fail(same.error());
        frames_ = base::sat_add(frames_, std::uint64_t{header->block_size});
        last_block_ = header->block_size;
        if (last && begins_frame(data.subspan(*length))) promised_ = base::sat_add(frames_, unread_block());
        return std::uint64_t{header->block_size};
    }

    // The track's STREAMINFO as the decoder must see it to decode the frames
    // as they are (any block size, the frames' rate, channels and sample
    // size); empty when the track has none, and the decoder reads the frames'.
    std::vector<std::uint8_t> decoder_stream_info() const {
        std::vector<std::uint8_t> out = stream_info_;
        const auto& first = shape_.first();
        if (out.empty() || !info_ || !first) return out;
        detail::FlacStreamInfo info = *info_;
        info.min_block = 16;
        info.max_block = 65535;
        info.sample_rate = first->rate;
        info.channels = static_cast<std::uint8_t>(first->channels);
        info.bits = static_cast<std::uint8_t>(first->bits);
        detail::write_flac_stream_info(out, info);
        return out;
    }

    // The description the frames give a stream: their rate, channels and
    // sample size, and, where STREAMINFO gives no total, the length a cut
    // last frame promised.
    void describe(AudioInfo& info) const {
        if (info.frames == 0) info.frames = promised_;
        const auto& first = shape_.first();
        if (!first) return;
        info.sample_rate = first->rate;
        info.channels = static_cast<std::uint16_t>(first->channels);
        info.sample_format = int_sample_format(first->bits);
    }

private:
    // Whether `bytes` begin as a frame does (its sync code), as far as they go.
    static bool begins_frame(std::span<const std::uint8_t> bytes) {
        return !bytes.empty() && bytes[0] == 0xFF && (bytes.size() < 2 || (bytes[1] & 0xFE) == 0xF8);
    }

    // The frames of a frame cut inside its header: the largest block
    // STREAMINFO allows, or else the block size so far.
    std::uint64_t unread_block() const { return info_ && info_->max_block > 0 ? info_->max_block : last_block_; }

    std::uint32_t rate() const {
        const auto& first = shape_.first();
        return first ? first->rate : info_ ? info_->sample_rate : 1;
    }

    std::optional<detail::FlacStreamInfo> info_;
    std::vector<std::uint8_t> stream_info_;  // the 34 bytes, as the track holds them
    StreamShape shape_;
    std::uint64_t frames_ = 0;
    std::uint64_t promised_ = 0;  // the frames up to the end of a cut last frame
    std::uint32_t last_block_ = 0;
    std::uint64_t container_size_;
};

// A length the container states exactly and the packets fall short of: the
// file was cut, and `header_frames` keeps the stated one for the caller to say so.
void note_cut_short(AudioInfo& info, std::uint64_t declared, std::optional<std::uint64_t> end) {
    if (declared > info.frames && !(end && info.frames >= *end)) info.header_frames = declared;
}

// A decode that falls short of the length the container's tables state:
// the file was cut.
void note_stated_length(AudioInfo& info, const AudioEnd& ending) {
    if (ending.stated && info.frames < *ending.stated) info.header_frames = std::max(info.header_frames, *ending.stated);
}

// The decoder for the chosen track. A codec this system does not decode is
// refused by name, and the probe asks the same, so both refuse alike.
AudioResult<ffmpeg::Decoder> make_decoder(const OpenedReader& opened, int id,
                                          std::span<const std::uint8_t> codec_private = {}) {
    const ffmpeg::Track* track = opened.reader.track(id);
    if (!track) return base::fail(AudioError::malformed("track vanished"));
    if (auto guarded = check_packet_sizes(*track); !guarded) return base::fail(guarded.error());
    if (track->codec == Codec::Other) {
        const std::string codec =
            track->codec_title.empty() ? track->codec_name : fmt::format("{} ({})", track->codec_title, track->codec_name);
        return base::fail(AudioError::unsupported(fmt::format("{} holds {} audio, which is not decoded", opened.file, codec)));
    }
    return converted(ffmpeg::Decoder::make(opened.reader, id, codec_private), opened.file);
}

// Frames one MPEG audio frame decodes to, from its header; 0 for a header
// the decoder refuses.
std::uint64_t mpeg_packet_frames(std::span<const std::uint8_t> d) {
    if (d.size() < 4 || d[0] != 0xFF || (d[1] & 0xE0) != 0xE0) return 0;
    const unsigned version = (d[1] >> 3) & 3u;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const unsigned layer = (d[1] >> 1) & 3u;    // 3 layer I, 2 layer II, 1 layer III
    const unsigned bitrate = d[2] >> 4, rate = (d[2] >> 2) & 3u;
    if (version == 1 || layer == 0 || bitrate == 15 || rate == 3) return 0;
    if (layer == 3) return 384;
    if (layer == 2 || version == 3) return 1152;
    return 576;
}

bool is_mpeg(Codec codec) { return codec == Codec::Mp1 || codec == Codec::Mp2 || codec == Codec::Mp3; }

// The rate and channel count one MPEG audio frame's header gives; none for
// a header the decoder refuses.
std::optional<StreamShape::Part> mpeg_packet_shape(std::span<const std::uint8_t> d) {
    if (mpeg_packet_frames(d) == 0) return std::nullopt;
    static constexpr std::uint32_t rates[] = {44100, 48000, 32000};
    const unsigned version = (d[1] >> 3) & 3u;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const std::uint32_t rate = rates[(d[2] >> 2) & 3u] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    return StreamShape::Part{rate, (d[3] >> 6) == 3 ? 1u : 2u, 0};
}

// Decodes the selected track of an opened reader; the container's lead of
// silence is said, not decoded. In a probe nothing is kept: only frames and
// channels are counted.
AudioResult<DecodedAudio> decode_packets(OpenedReader& opened, SelectedTrack selected, std::size_t file_size,
                                         const AudioEnd& ending, bool probe_only) {
    ffmpeg::FormatReader& reader = opened.reader;
    const std::string_view file = opened.file;
    AudioInfo info = selected.info;
    const std::optional<std::uint64_t> end = ending.frames;
    info.lead_frames = ending.lead;
    if (!probe_only && info.frames > 0) {
        const std::uint64_t samples =
            base::sat_mul(info.frames, std::uint64_t{std::max<std::uint16_t>(info.channels, 1)});
        if (samples > decode_sample_limit)
            return base::fail(AudioError::too_large(fmt::format("{} samples exceeds the decode limit", samples)));
    }
    const ffmpeg::Track* track = reader.track(selected.id);
    const bool exact = declares_exact_length(track ? track->codec : Codec::None, opened.container);
    const bool keep_packet_ends = track && end && ogg_vorbis_end(opened, *track);
    // A FLAC track's decoder is made at its first frame, from a STREAMINFO
    // that agrees with the frames; every other one now.
    std::optional<FlacFrames> flac;
    if (track && track->codec == Codec::Flac) flac.emplace(*track, file_size - opened.start);
    std::optional<ffmpeg::Decoder> decoder;
    if (!flac) {
        auto made = make_decoder(opened, selected.id);
        if (!made) return base::fail(made.error());
        decoder.emplace(std::move(*made));
    }

    std::uint64_t total = 0;
    unsigned corrupt = 0;
    bool have_vectors = false;
    // MPEG audio is held to its frames' headers as the probe holds it, and
    // every codec's decoded blocks to the first one.
    const bool mpeg = track && is_mpeg(track->codec);
    StreamShape packets, blocks;
    std::vector<std::vector<float>> channels;
    std::vector<float*> targets;
    std::vector<std::size_t> starts;
    // Declared after the channels, so it stops before they are freed.
    base::PagesAhead pages_ahead;

    // A decode error is a corrupt packet; returns the failure that ends the call, if any.
    const auto corrupt_packet = [&](const ffmpeg::Error& error) -> std::optional<AudioError> {
        base::log_debug(log_target, "skipping corrupt packet: {}", error.description);
        ++corrupt;
        if (corrupt >= corrupt_packet_limit && total == 0)
            return AudioError::malformed(fmt::format("no decodable packets: {}", error.description));
        return std::nullopt;
    };

    // Takes every block the decoder has ready. Returns false when the loop
    // over packets should end normally.
    const auto drain = [&]() -> AudioResult<bool> {
        while (true) {
            auto received = decoder->receive();
            if (!received) {
                const ffmpeg::Error& error = received.error();
                if (error.kind == ffmpeg::ErrorKind::Decode) {
                    if (auto failed = corrupt_packet(error)) return base::fail(*failed);
                    return true;
                }
                if (error.kind == ffmpeg::ErrorKind::EndOfInput || error.kind == ffmpeg::ErrorKind::Io) return false;
                return base::fail(from_decoder_error(error, file));
            }
            if (!*received) return true;
            const ffmpeg::Block block = **received;
            const std::uint64_t n = block.channels;
            if (n == 0) continue;
            if (!have_vectors) {
                if (n > std::numeric_limits<std::uint16_t>::max())
                    return base::fail(AudioError::malformed("too many channels"));
                info.channels = static_cast<std::uint16_t>(n);
                // AAC with implicit SBR is declared at its core rate and decodes at twice it.
                if (block.sample_rate > 0) info.sample_rate = block.sample_rate;
                channels.resize(probe_only ? 0 : n);
                have_vectors = true;
                // A declared length is trusted for reserving only when it is
                // plausible for the file's size; the vectors grow otherwise.
                const std::uint64_t declared = info.frames;
                const std::uint64_t declared_samples = base::sat_mul(declared, n);
                if (!probe_only && declared > 0 && declared_samples <= decode_sample_limit &&
                    declared_samples <= base::sat_mul(std::uint64_t{file_size}, 256)) {
                    std::vector<std::span<std::byte>> room;
                    for (auto& channel : channels) {
                        (void)base::reserve_large(channel, declared + 4096);
                        room.push_back(base::spare_room(channel));
                    }
                    // The output is fresh memory as large as the audio: its
                    // pages are mapped beside the decoding.
                    pages_ahead.start(std::move(room));
                }
            }
            const std::uint32_t rate = block.sample_rate > 0 ? block.sample_rate : info.sample_rate;
            if (auto same = blocks.take({rate, static_cast<std::uint32_t>(n), 0}, total); !same)
                return base::fail(same.error());
            total = base::sat_add(total, block.frames);
            if (base::sat_mul(total, n) > decode_sample_limit)
                return base::fail(AudioError::too_large("decoded audio exceeds the 4 GiB limit"));
            if (probe_only) continue;
            // Straight into the channel vectors.
            const std::size_t frames = block.frames;
            targets.resize(n);
            starts.resize(n);
            for (std::size_t c = 0; c < n; ++c) {
                starts[c] = channels[c].size();
                // Past the declared length the vector moves: the mapping stops first.
                if (starts[c] + frames > channels[c].capacity()) pages_ahead.stop();
                // Growth keeps the huge-page hint; the block's zero fill is small and cached.
                if (!base::grow_large(channels[c], starts[c] + frames))
                    return base::fail(AudioError::too_large("cannot allocate the decoded audio"));
                channels[c].resize(starts[c] + frames);
                targets[c] = channels[c].data() + starts[c];
            }
            auto written = decoder->convert_into(targets);
            if (!written) return base::fail(from_decoder_error(written.error(), file));
            const bool sanitize = decoder->block_is_float();
            for (std::size_t c = 0; c < n; ++c) {
                std::vector<float>& dst = channels[c];
                dst.resize(starts[c] + std::min<std::uint64_t>(*written, frames));
                if (sanitize) zero_non_finite(dst.data() + starts[c], dst.size() - starts[c]);
            }
        }
    };

    while (true) {
        auto packet = reader.next_packet();
        if (!packet) {
            const ffmpeg::Error& error = packet.error();
            if (error.kind == ffmpeg::ErrorKind::EndOfInput) break;
            if (total > 0) {
                base::log_warn(log_target, "stopping decode after demux error: {}", error.description);
                break;
            }
            return base::fail(from_decoder_error(error, file));
        }
        if (*packet != selected.id) continue;
        if (flac) {
            auto frames = flac->take(reader.packet_facts());
            if (!frames) return base::fail(frames.error());
            if (*frames == 0) continue;
            if (!decoder) {
                auto made = make_decoder(opened, selected.id, flac->decoder_stream_info());
                if (!made) return base::fail(made.error());
                decoder.emplace(std::move(*made));
            }
        }
        if (mpeg) {
            if (const auto shape = mpeg_packet_shape(reader.packet_facts().data)) {
                if (auto same = packets.take(*shape, total); !same) return base::fail(same.error());
            }
        }
        if (keep_packet_ends) reader.keep_packet_end();
        if (auto sent = decoder->send(reader); !sent) {
            const ffmpeg::Error& error = sent.error();
            if (error.kind == ffmpeg::ErrorKind::Decode) {
                if (auto failed = corrupt_packet(error)) return base::fail(*failed);
                continue;
            }
            if (error.kind == ffmpeg::ErrorKind::EndOfInput || error.kind == ffmpeg::ErrorKind::Io) break;
            return base::fail(from_decoder_error(error, file));
        }
        auto more = drain();
        if (!more) return base::fail(more.error());
        if (!*more) break;
    }
    // What the decoder still holds (codecs with a delay) comes out at the end.
    if (decoder && decoder->send_end()) {
        auto rest = drain();
        if (!rest) return base::fail(rest.error());
    }

    pages_ahead.stop();
    if (flac) flac->describe(info);
    if (info.channels == 0) return base::fail(AudioError::malformed("stream contains no audio"));
    if (!have_vectors && !probe_only) channels.resize(info.channels);
    if (end) {
        total = std::min(total, *end);
        for (auto& channel : channels) channel.resize(std::min<std::uint64_t>(channel.size(), *end));
    }
    AudioBuffer audio{std::move(channels), info.sample_rate};
    const std::uint64_t declared = info.frames;
    info.frames = total;
    if (exact) note_cut_short(info, declared, end);
    note_stated_length(info, ending);
    info.frames = probe_only ? total : audio.frames();
    return DecodedAudio{std::move(info), std::move(audio)};
}

// ---- counting without decoding ----

// Frames (at 48 kHz) one Opus packet decodes to, from its table of
// contents; 0 for a packet the decoder refuses.
std::uint64_t opus_packet_frames(std::span<const std::uint8_t> d) {
    if (d.empty()) return 0;
    static constexpr std::uint64_t silk[] = {480, 960, 1920, 2880};
    static constexpr std::uint64_t celt[] = {120, 240, 480, 960};
    const unsigned config = d[0] >> 3;
    const std::uint64_t each = config < 12 ? silk[config & 3u] : config < 16 ? ((config & 1u) ? 960 : 480) : celt[config & 3u];
    std::uint64_t count = 1;
    if ((d[0] & 3u) == 1 || (d[0] & 3u) == 2) count = 2;
    else if ((d[0] & 3u) == 3) count = d.size() < 2 ? 0 : d[1] & 0x3Fu;
    const std::uint64_t frames = each * count;
    return frames <= 5760 ? frames : 0;  // 120 ms at most
}

constexpr std::uint32_t aac_rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// The frames every packet of an AAC stream decodes to, when the header
// shows a stream whose decoder gives that length at the header's rate: Low
// Complexity without SBR (which doubles both). None when it cannot be told.
std::optional<std::uint64_t> aac_frame_length(const ffmpeg::Track& t) {
    if (!t.sample_rate || !t.max_frames_per_packet) return std::nullopt;
    const std::uint64_t length = *t.max_frames_per_packet;
    if (length != 1024 && length != 960) return std::nullopt;
    if (t.header_sample_rate && *t.header_sample_rate != *t.sample_rate) return std::nullopt;
    if (!t.codec_private.empty()) {
        const std::vector<std::uint8_t>& c = t.codec_private;
        if (c.size() < 2 || (c[0] >> 3) != 2) return std::nullopt;  // the object type: 2 is Low Complexity
        const unsigned index = ((c[0] & 7u) << 1) | (c[1] >> 7);
        if (index >= std::size(aac_rates) || aac_rates[index] != *t.sample_rate) return std::nullopt;
    }
    return length;
}

// The frames the decode of the track will give, found from its packets
// alone: each packet's own length less what the container marks for
// skipping at the start and dropping at the end, applied the way the
// decoding library applies them. None for a codec whose lengths only a
// decoder knows (the caller then decodes without keeping samples).
std::optional<AudioResult<std::uint64_t>> count_decoded_frames(OpenedReader& opened, const ffmpeg::Track& track,
                                                               const ffmpeg::Decoder& decoder) {
    ffmpeg::FormatReader& reader = opened.reader;
    std::function<std::optional<std::uint64_t>(std::span<const std::uint8_t>)> length;
    std::uint64_t pending = 0;
    switch (track.codec) {
        case Codec::Mp1:
        case Codec::Mp2:
        case Codec::Mp3: length = mpeg_packet_frames; break;
        case Codec::Opus:
            length = opus_packet_frames;
            pending = decoder.delay();  // the pre-skip, which the decoder drops itself
            break;
        case Codec::Aac: {
            const std::optional<std::uint64_t> each = aac_frame_length(track);
            if (!each) return std::nullopt;
            const std::uint32_t rate = *track.sample_rate;
            length = [each, rate](std::span<const std::uint8_t> d) -> std::optional<std::uint64_t> {
                // A raw AAC stream: every frame's header must show the same stream.
                if (d.size() >= 7 && d[0] == 0xFF && (d[1] & 0xF6) == 0xF0) {
                    const unsigned object = (d[2] >> 6) + 1u, index = (d[2] >> 2) & 0xFu;
                    if (object != 2 || index >= std::size(aac_rates) || aac_rates[index] != rate || (d[6] & 3u) != 0)
                        return std::nullopt;
                    // A frame the file ends inside, which the decoder refuses.
                    const std::size_t declared = ((d[3] & 3u) << 11) | (std::size_t{d[4]} << 3) | (d[5] >> 5);
                    if (d.size() < declared) return 0;
                }
                return d.empty() ? 0 : *each;
            };
            break;
        }
        default: return std::nullopt;
    }

    std::uint64_t total = 0;
    StreamShape shape;
    while (true) {
        auto packet = reader.next_packet();
        if (!packet) {
            if (packet.error().kind == ffmpeg::ErrorKind::EndOfInput || total > 0) break;
            return AudioResult<std::uint64_t>(base::fail(from_decoder_error(packet.error(), opened.file)));
        }
        if (*packet != track.id) continue;
        const ffmpeg::PacketFacts facts = reader.packet_facts();
        if (is_mpeg(track.codec)) {
            if (const auto part = mpeg_packet_shape(facts.data)) {
                if (auto same = shape.take(*part, total); !same) return AudioResult<std::uint64_t>(base::fail(same.error()));
            }
        }
        const std::optional<std::uint64_t> frames = length(facts.data);
        if (!frames) return std::nullopt;
        std::uint64_t n = *frames;
        std::uint64_t discard = 0;
        if (facts.has_trim) {
            pending = facts.skip_start;
            discard = facts.discard_end;
        }
        // A packet the file ends inside: its decoder refuses it.
        if (n == 0 || facts.cut) continue;
        if (facts.discard) {
            pending = pending > n ? pending - n : 0;
            continue;
        }
        if (pending > 0) {
            if (n <= pending) {
                pending -= n;
                continue;
            }
            n -= pending;
            pending = 0;
        }
        if (discard > 0 && discard <= n) n -= discard;
        total = base::sat_add(total, n);
    }
    return AudioResult<std::uint64_t>(total);
}

// A FLAC track's frames counted from their headers, checked as the decode
// checks them, with the description they give.
AudioResult<AudioInfo> count_flac_frames(OpenedReader& opened, const ffmpeg::Track& track, AudioInfo info,
                                         std::size_t file_size) {
    FlacFrames flac(track, file_size - opened.start);
    std::uint64_t total = 0;
    while (true) {
        auto packet = opened.reader.next_packet();
        if (!packet) {
            if (packet.error().kind == ffmpeg::ErrorKind::EndOfInput || total > 0) break;
            return base::fail(from_decoder_error(packet.error(), opened.file));
        }
        if (*packet != track.id) continue;
        auto frames = flac.take(opened.reader.packet_facts());
        if (!frames) return base::fail(frames.error());
        total = base::sat_add(total, *frames);
    }
    flac.describe(info);
    const std::uint64_t declared = info.frames;
    info.frames = total;
    note_cut_short(info, declared, std::nullopt);
    return info;
}

// A C library's crash cannot be caught; what can escape here is our own
// allocation failing, and that still releases everything the call built.
template <class F>
auto guarded(F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return base::fail(AudioError::malformed("decoder failed on malformed input"));
    }
}

// The description of one sound track, as the decode would give it.
AudioResult<AudioInfo> probe_track(std::span<const std::uint8_t> bytes, OpenedReader& opened, int id, FileFormat format,
                                   std::optional<std::uint64_t> declared_frames) {
    auto selected = select_track(opened, id, format);
    if (!selected) return base::fail(selected.error());
    const ffmpeg::Track& track = *opened.reader.track(id);
    // The decoder refuses what the decode would. A FLAC track's is made
    // by the decode from the STREAMINFO its frames give, and the probe
    // counts those frames without one.
    std::optional<ffmpeg::Decoder> decoder;
    if (track.codec != Codec::Flac) {
        auto made = make_decoder(opened, id);
        if (!made) return base::fail(made.error());
        decoder.emplace(std::move(*made));
    }
    const AudioEnd end = audio_end(bytes, opened, id, declared_frames);
    const auto ended = [&](std::uint64_t frames) { return std::min(frames, end.frames.value_or(frames)); };
    // The lead of silence is said, and a count short of what the tables state is a cut.
    const auto finish = [&](AudioInfo info, bool stated) {
        if (stated) note_stated_length(info, end);
        info.lead_frames = end.lead;
        return info;
    };
    AudioInfo info = selected->info;
    // The caller's count needs no decode: the packets hold at least that many frames.
    if (declared_frames && info.channels > 0) {
        info.frames = ended(*declared_frames);
        return finish(std::move(info), false);
    }
    // FLAC is counted from its frames, which may say otherwise than
    // STREAMINFO; a total beyond the decode limit is taken as it stands,
    // since the decode refuses the file by that total before any frame.
    const bool over_limit =
        base::sat_mul(info.frames, std::uint64_t{std::max<std::uint16_t>(info.channels, 1)}) > decode_sample_limit;
    if (track.codec == Codec::Flac && !over_limit) {
        auto counted = count_flac_frames(opened, track, std::move(info), bytes.size());
        if (!counted) return counted;
        return finish(std::move(*counted), true);
    }
    if (declares_exact_length(track.codec, opened.container) && info.frames > 0 && info.channels > 0) {
        info.frames = ended(info.frames);
        return finish(std::move(info), false);
    }
    // Encoder delay, padding and trims: the count the decode will give,
    // from the packets without decoding them where the codec allows.
    if (auto counted = decoder ? count_decoded_frames(opened, track, *decoder) : std::nullopt) {
        if (!*counted) return base::fail(counted->error());
        if (info.channels > 0) {
            info.frames = ended(**counted);
            return finish(std::move(info), true);
        }
    }
    // Decoded without keeping a sample; the packets read so far are read again.
    auto again = open_format_reader(bytes);
    if (!again) return base::fail(again.error());
    opened = std::move(*again);
    auto decoded = decode_packets(opened, std::move(*selected), bytes.size(), end, true);
    if (!decoded) return base::fail(decoded.error());
    return std::move(decoded->info);
}

// The first of the file's sound tracks that `attempt` decodes, each tried on
// a reader of its own; the others are noted in the result's `left_out`,
// with why. When none decodes, the first one's failure is the result.
template <class T, class Attempt>
AudioResult<T> first_track_that_decodes(std::span<const std::uint8_t> bytes, Attempt&& attempt) {
    auto opened = open_format_reader(bytes);
    if (!opened) return base::fail(opened.error());
    const std::vector<int> ids = sound_tracks(opened->reader);
    if (ids.empty()) return base::fail(AudioError::unsupported("no decodable audio track"));
    std::vector<LeftOutTrack> left_out;
    std::optional<AudioError> first_failure;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) {
            opened = open_format_reader(bytes);
            if (!opened) return base::fail(opened.error());
        }
        AudioResult<T> result = attempt(*opened, ids[i]);
        if (!result) {
            left_out.push_back({static_cast<std::uint32_t>(i + 1), result.error().message()});
            if (!first_failure) first_failure = result.error();
            continue;
        }
        AudioInfo& info = [&]() -> AudioInfo& {
            if constexpr (std::is_same_v<T, DecodedAudio>) return result->info;
            else return *result;
        }();
        for (std::size_t later = i + 1; later < ids.size(); ++later)
            left_out.push_back({static_cast<std::uint32_t>(later + 1), std::string(another_track_decoded)});
        info.left_out = std::move(left_out);
        return result;
    }
    return base::fail(*first_failure);
}

}  // namespace

AudioResult<DecodedAudio> decode_with_library(std::span<const std::uint8_t> bytes, FileFormat format,
                                              std::optional<std::uint64_t> declared_frames) {
    return guarded([&]() -> AudioResult<DecodedAudio> {
        return first_track_that_decodes<DecodedAudio>(
            bytes, [&](OpenedReader& opened, int id) -> AudioResult<DecodedAudio> {
                auto selected = select_track(opened, id, format);
                if (!selected) return base::fail(selected.error());
                const AudioEnd end = audio_end(bytes, opened, id, declared_frames);
                return decode_packets(opened, std::move(*selected), bytes.size(), end, false);
            });
    });
}

AudioResult<AudioInfo> probe_with_library(std::span<const std::uint8_t> bytes, FileFormat format,
                                          std::optional<std::uint64_t> declared_frames) {
    return guarded([&]() -> AudioResult<AudioInfo> {
        return first_track_that_decodes<AudioInfo>(bytes, [&](OpenedReader& opened, int id) {
            return probe_track(bytes, opened, id, format, declared_frames);
        });
    });
}

}  // namespace wavelark::audio_io
