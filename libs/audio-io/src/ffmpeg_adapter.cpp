/*
 * Recognises, demuxes and decodes audio held in memory, using FFmpeg. probe_container names the
 * container, and FormatReader::open starts its demuxer over a memory-backed I/O context and fills
 * the track list. From then on next_packet loads one packet into the reader, Decoder::send passes
 * that packet to the codec, and receive and convert_into bring out its blocks as planar floats.
 * The reader holds one packet and the decoder one frame at a time, so each step must finish with
 * the current one before the next replaces it. Two tables decide which containers and codecs get
 * through.
 */
#include "ffmpeg_adapter.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

// Sections: library set-up and errors; the containers and codecs allowed;
// the in-memory I/O callbacks; the format reader; the decoder.

namespace wavelark::audio_io::ffmpeg {
namespace {

// ---- set-up and errors ----

void ensure_library() {
    // The log level is global to the process, so it is set once even when several threads open
    // files together.
    static std::once_flag once;
    // FFmpeg's own log goes to stderr; the general decoder reports through ours.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Codes not listed here stay Decode, so a new kind of failure reads as corrupt data until it gets
// its own branch. The text comes from FFmpeg for each code.
Error error_from(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    ErrorKind kind = ErrorKind::Decode;
    if (code == AVERROR_EOF) {
        kind = ErrorKind::EndOfInput;
    } else if (code == AVERROR(ENOMEM)) {
        kind = ErrorKind::Limit;
    } else if (code == AVERROR(EIO)) {
        kind = ErrorKind::Io;
    } else if (code == AVERROR_PATCHWELCOME || code == AVERROR(ENOSYS) || code == AVERROR_DECODER_NOT_FOUND ||
               code == AVERROR_DEMUXER_NOT_FOUND) {
        kind = ErrorKind::Unsupported;
    }
    return Error{kind, text};
}

std::unexpected<Error> fail_with(int code) { return std::unexpected(error_from(code)); }
std::unexpected<Error> fail_with(ErrorKind kind, std::string text) {
    return std::unexpected(Error{kind, std::move(text)});
}

// ---- what is allowed ----

struct ContainerRow {
    Container container;
    const char* demuxer;  // AVInputFormat::name
};

// The names must equal AVInputFormat::name in full, commas included, because probe_container
// compares the whole string. Each Container value needs a row: open looks its demuxer up here and
// would otherwise build a string_view from a null pointer.
constexpr ContainerRow container_rows[] = {
    {Container::Wav, "wav"},
    {Container::Aiff, "aiff"},
    {Container::Flac, "flac"},
    {Container::Mp3, "mp3"},
    {Container::Adts, "aac"},
    {Container::Ogg, "ogg"},
    {Container::Mp4, "mov,mp4,m4a,3gp,3g2,mj2"},
    {Container::Caf, "caf"},
    {Container::Matroska, "matroska,webm"},
};

struct CodecRow {
    AVCodecID id;
    Codec codec;
};

// This table both classifies tracks and builds the decoder whitelist, so adding a row also lets
// FFmpeg open that codec's decoders while it probes streams. Several ids may share one Codec
// value, as the integer PCM variants do.
constexpr CodecRow codec_rows[] = {
    {AV_CODEC_ID_PCM_S8, Codec::PcmInt},         {AV_CODEC_ID_PCM_U8, Codec::PcmInt},
    {AV_CODEC_ID_PCM_S16LE, Codec::PcmInt},      {AV_CODEC_ID_PCM_S16BE, Codec::PcmInt},
    {AV_CODEC_ID_PCM_U16LE, Codec::PcmInt},      {AV_CODEC_ID_PCM_U16BE, Codec::PcmInt},
    {AV_CODEC_ID_PCM_S24LE, Codec::PcmInt},      {AV_CODEC_ID_PCM_S24BE, Codec::PcmInt},
    {AV_CODEC_ID_PCM_U24LE, Codec::PcmInt},      {AV_CODEC_ID_PCM_U24BE, Codec::PcmInt},
    {AV_CODEC_ID_PCM_S32LE, Codec::PcmInt},      {AV_CODEC_ID_PCM_S32BE, Codec::PcmInt},
    {AV_CODEC_ID_PCM_U32LE, Codec::PcmInt},      {AV_CODEC_ID_PCM_U32BE, Codec::PcmInt},
    {AV_CODEC_ID_PCM_S8_PLANAR, Codec::PcmInt},  {AV_CODEC_ID_PCM_S16LE_PLANAR, Codec::PcmInt},
    {AV_CODEC_ID_PCM_S16BE_PLANAR, Codec::PcmInt}, {AV_CODEC_ID_PCM_S24LE_PLANAR, Codec::PcmInt},
    {AV_CODEC_ID_PCM_S32LE_PLANAR, Codec::PcmInt}, {AV_CODEC_ID_PCM_F32LE, Codec::PcmF32},
    {AV_CODEC_ID_PCM_F32BE, Codec::PcmF32},      {AV_CODEC_ID_PCM_F64LE, Codec::PcmF64},
    {AV_CODEC_ID_PCM_F64BE, Codec::PcmF64},      {AV_CODEC_ID_PCM_ALAW, Codec::Alaw},
    {AV_CODEC_ID_PCM_MULAW, Codec::Mulaw},       {AV_CODEC_ID_ADPCM_MS, Codec::AdpcmMs},
    {AV_CODEC_ID_ADPCM_IMA_WAV, Codec::AdpcmIma}, {AV_CODEC_ID_ADPCM_IMA_QT, Codec::AdpcmIma},
    {AV_CODEC_ID_FLAC, Codec::Flac},             {AV_CODEC_ID_MP1, Codec::Mp1},
    {AV_CODEC_ID_MP2, Codec::Mp2},               {AV_CODEC_ID_MP3, Codec::Mp3},
    {AV_CODEC_ID_AAC, Codec::Aac},               {AV_CODEC_ID_ALAC, Codec::Alac},
    {AV_CODEC_ID_VORBIS, Codec::Vorbis},         {AV_CODEC_ID_OPUS, Codec::Opus},
};

// None means the stream is not audio or has no codec id; Other means it is audio but absent from
// the table. Decoder::make refuses both.
Codec classify(const AVCodecParameters& par) {
    if (par.codec_type != AVMEDIA_TYPE_AUDIO || par.codec_id == AV_CODEC_ID_NONE) return Codec::None;
    for (const CodecRow& row : codec_rows) {
        if (row.id == par.codec_id) return row.codec;
    }
    return Codec::Other;
}

// The decoders that stream-info probing may open: the same set as codec_rows.
std::string decoder_whitelist() {
    std::string list;
    for (const CodecRow& row : codec_rows) {
        // Every decoder registered for the id, so the float MP3 decoders count too.
        void* it = nullptr;
        // The iterator walks FFmpeg's whole codec registry for each row, and encoders are skipped
        // because they share ids with decoders. The names are joined with commas, the form the
        // codec_whitelist option takes.
        while (const AVCodec* c = av_codec_iterate(&it)) {
            if (c->id != row.id || !av_codec_is_decoder(c)) continue;
            if (!list.empty()) list += ',';
            list += c->name;
        }
    }
    return list;
}

// Built on first use and then shared; the language makes the initialisation of a local static
// thread-safe.
const std::string& allowed_decoders() {
    static const std::string list = decoder_whitelist();
    return list;
}

// No demuxer may open another file or URL: everything comes from the bytes.
int refuse_io_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// ---- in-memory I/O ----

constexpr int io_buffer_size = 64 * 1024;

// pos may lie beyond the end of bytes after a seek, so readers must compare it with the size
// before subtracting.
struct MemorySource {
    std::span<const std::uint8_t> bytes;
    std::uint64_t pos = 0;
};

// Copies at most what is left and moves pos on. With 100 bytes and pos at 96, a request for 64
// returns 4, and the next one returns AVERROR_EOF. End of data has to be that code, not 0, for
// FFmpeg to take it as the end.
int read_memory(void* opaque, std::uint8_t* buf, int size) {
    auto* src = static_cast<MemorySource*>(opaque);
    if (size <= 0) return 0;
    if (src->pos >= src->bytes.size()) return AVERROR_EOF;
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), src->bytes.size() - src->pos);
    std::memcpy(buf, src->bytes.data() + src->pos, n);
    src->pos += n;
    return static_cast<int>(n);
}

// Serves the usual three origins plus AVSEEK_SIZE, which asks for the total size and must leave
// pos alone. In a source of 1000 bytes, SEEK_END with offset -128 moves to 872.
std::int64_t seek_memory(void* opaque, std::int64_t offset, int whence) {
    auto* src = static_cast<MemorySource*>(opaque);
    const auto size = static_cast<std::int64_t>(src->bytes.size());
    // AVSEEK_FORCE is a flag that may be combined with the origin, so it is cleared before the
    // comparisons.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return size;
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<std::int64_t>(src->pos);
    else if (whence == SEEK_END) base = size;
    else if (whence != SEEK_SET) return AVERROR(EINVAL);
    // base is never negative, so only a positive offset can overflow; that test comes first so
    // that the addition after it is defined. A target before the start is refused and pos stays as
    // it was.
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0)
        return AVERROR(EINVAL);
    // Past the end is allowed (reads then see the end), as with a file.
    src->pos = static_cast<std::uint64_t>(base + offset);
    return base + offset;
}

// Owns a custom I/O context and its buffer.
struct MemoryIo {
    MemorySource source;
    AVIOContext* io = nullptr;

    // The I/O context keeps the address of source, so the object must stay where it was built;
    // that is why copying is deleted, which also rules out moving. A failed allocation leaves io
    // null, and callers check for that before use.
    explicit MemoryIo(std::span<const std::uint8_t> bytes) : source{bytes, 0} {
        // The buffer must come from av_malloc, since FFmpeg may free or replace it with its own
        // allocator. If the context cannot be created, the buffer is still ours to free.
        auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
        if (!buffer) return;
        io = avio_alloc_context(buffer, io_buffer_size, 0, &source, read_memory, nullptr, seek_memory);
        if (!io) av_free(buffer);
    }
    MemoryIo(const MemoryIo&) = delete;
    MemoryIo& operator=(const MemoryIo&) = delete;
    ~MemoryIo() {
        if (io) {
            av_freep(&io->buffer);  // FFmpeg may have replaced the buffer it was given
            avio_context_free(&io);
        }
    }
};

}  // namespace

Error end_of_input() { return error_from(AVERROR_EOF); }

// The outer error is kept for running out of memory. Any other probe failure is a valid answer
// with an empty inner error, meaning nothing was recognised, while a known format outside the
// table gives its names instead.
Result<ProbedContainer> probe_container(std::span<const std::uint8_t> bytes) {
    ensure_library();
    MemoryIo mem(bytes);
    if (!mem.io) return fail_with(AVERROR(ENOMEM));
    const AVInputFormat* format = nullptr;
    if (const int ret = av_probe_input_buffer2(mem.io, &format, "", nullptr, 0, 0); ret < 0 || !format) {
        if (ret == AVERROR(ENOMEM)) return fail_with(ret);
        return ProbedContainer(std::unexpected(std::nullopt));
    }
    for (const ContainerRow& row : container_rows) {
        if (std::string_view(format->name) == row.demuxer) return ProbedContainer(row.container);
    }
    return ProbedContainer(std::unexpected(
        ContainerNames{format->name ? format->name : "", format->long_name ? format->long_name : ""}));
}

// ---- format reader ----

struct FormatReader::State {
    // mem is destroyed after the destructor body has run, so the demuxer is closed while its I/O
    // context still exists.
    MemoryIo mem;
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;
    std::vector<Track> tracks;
    // Durations as the container's header declared them, before any probing
    // could replace them with estimates from the bit rate.
    std::vector<std::int64_t> header_duration;
    // Both header vectors are indexed by stream number and filled once in open. Streams that turn
    // up later have no entry, so every lookup checks the size first.
    std::vector<int> header_rate;
    std::int64_t header_file_duration = AV_NOPTS_VALUE;

    explicit State(std::span<const std::uint8_t> bytes) : mem(bytes) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        av_packet_free(&packet);
        if (format) avformat_close_input(&format);  // leaves the custom I/O to MemoryIo
    }
};

// These members are defined here because unique_ptr needs the complete State type to destroy it,
// and the header only declares it.
FormatReader::FormatReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
FormatReader::FormatReader(FormatReader&&) noexcept = default;
FormatReader& FormatReader::operator=(FormatReader&&) noexcept = default;
FormatReader::~FormatReader() = default;

Result<FormatReader> FormatReader::open(std::span<const std::uint8_t> bytes, Container container) {
    ensure_library();
    auto state = std::make_unique<State>(bytes);
    if (!state->mem.io) return fail_with(AVERROR(ENOMEM));
    const char* demuxer = nullptr;
    for (const ContainerRow& row : container_rows) {
        if (row.container == container) demuxer = row.demuxer;
    }
    // The first name of a demuxer's list finds it.
    const std::string first_name(std::string_view(demuxer).substr(0, std::string_view(demuxer).find(',')));
    // For "mov,mp4,m4a,3gp,3g2,mj2" the lookup uses "mov".
    const AVInputFormat* input = av_find_input_format(first_name.c_str());
    if (!input) return fail_with(ErrorKind::Unsupported, "no suitable format reader found");

    // The context is allocated by hand so that the memory I/O, the refusal to open other files and
    // the stream limit are in place before avformat_open_input reads the first byte.
    AVFormatContext* format = avformat_alloc_context();
    if (!format) return fail_with(AVERROR(ENOMEM));
    format->pb = state->mem.io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuse_io_open;
    format->max_streams = 64;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "codec_whitelist", allowed_decoders().c_str(), 0);
    // Only the demuxer of the requested container is permitted, under its full name list as in the
    // table.
    av_dict_set(&options, "format_whitelist", demuxer, 0);
    const int ret = avformat_open_input(&format, "", input, &options);  // frees `format` on failure
    // The dictionary is freed on success and failure alike, as FFmpeg leaves the options it did
    // not consume in it.
    av_dict_free(&options);
    if (ret < 0) return fail_with(ret);
    // Stored only after the open succeeded. On failure FFmpeg has already freed the context, and a
    // pointer kept in state would be closed a second time by the destructor.
    state->format = format;
    state->packet = av_packet_alloc();
    if (!state->packet) return fail_with(AVERROR(ENOMEM));
    // Taken now, because complete_stream_info may overwrite these stream fields with probed or
    // estimated values.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        state->header_duration.push_back(format->streams[i]->duration);
        state->header_rate.push_back(format->streams[i]->codecpar->sample_rate);
    }
    state->header_file_duration = format->duration;

    FormatReader reader(std::move(state));
    reader.refresh_tracks();
    return reader;
}

// Rebuilds the whole list from the streams' present parameters, so references and pointers
// obtained from tracks() or track() before complete_stream_info do not survive it. FFmpeg marks
// unknown values with zero, a negative number or AV_NOPTS_VALUE; these are left out so that the
// optionals stay empty.
void FormatReader::refresh_tracks() {
    State& s = *state_;
    s.tracks.clear();
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        const AVStream* st = s.format->streams[i];
        const AVCodecParameters& par = *st->codecpar;
        Track t;
        t.id = static_cast<int>(i);
        if (st->id > 0) t.container_id = static_cast<std::uint32_t>(st->id);
        t.codec = classify(par);
        t.codec_name = avcodec_get_name(par.codec_id);
        if (const AVCodecDescriptor* d = avcodec_descriptor_get(par.codec_id); d && d->long_name)
            t.codec_title = d->long_name;
        if (par.sample_rate > 0) t.sample_rate = static_cast<std::uint32_t>(par.sample_rate);
        if (i < s.header_rate.size() && s.header_rate[i] > 0)
            t.header_sample_rate = static_cast<std::uint32_t>(s.header_rate[i]);
        if (par.ch_layout.nb_channels > 0) t.channels = static_cast<std::uint32_t>(par.ch_layout.nb_channels);
        // The raw depth wins over the coded one: 24 significant bits stored in 32-bit samples
        // report 24.
        if (par.bits_per_raw_sample > 0) t.bits_per_sample = static_cast<unsigned>(par.bits_per_raw_sample);
        else if (par.bits_per_coded_sample > 0) t.bits_per_sample = static_cast<unsigned>(par.bits_per_coded_sample);
        // Uses the saved header duration, not the stream's current one, so an estimate made while
        // probing cannot pass for a declared length.
        const std::int64_t duration = i < s.header_duration.size() ? s.header_duration[i] : AV_NOPTS_VALUE;
        if (duration != AV_NOPTS_VALUE && duration > 0 && st->time_base.num > 0 && st->time_base.den > 0 &&
            t.sample_rate) {
            // Converts from the stream's time base to frames: a duration of 30000 at 1/1000 s and
            // 44100 Hz gives 1323000. AV_ROUND_PASS_MINMAX lets the extreme values through
            // unscaled, and the check below drops a result that is not positive.
            const std::int64_t frames =
                av_rescale_q_rnd(duration, st->time_base, AVRational{1, par.sample_rate},
                                 static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
            if (frames > 0 && frames != AV_NOPTS_VALUE) t.frames = static_cast<std::uint64_t>(frames);
        }
        if (par.frame_size > 0) t.max_frames_per_packet = static_cast<std::uint64_t>(par.frame_size);
        // The start may be negative, so it stays signed and, unlike the duration, is not limited
        // to positive values.
        if (st->start_time != AV_NOPTS_VALUE && st->time_base.num > 0 && st->time_base.den > 0 && t.sample_rate)
            t.start_frames = av_rescale_q(st->start_time, st->time_base, AVRational{1, par.sample_rate});
        if (t.codec == Codec::Alac && par.extradata && par.extradata_size > 0) {
            // The atom header is removed only when its tag is found, so a bare configuration is
            // accepted as it is. The length test comes first so that the tag comparison stays
            // inside the data.
            std::span<const std::uint8_t> config(par.extradata, static_cast<std::size_t>(par.extradata_size));
            // FFmpeg keeps the cookie as an "alac" atom: size, type, version, then the configuration.
            if (config.size() >= 12 && std::memcmp(config.data() + 4, "alac", 4) == 0) config = config.subspan(12);
            t.codec_private.assign(config.begin(), config.end());
            // Frame length (4), compatible version (1), then the bit depth.
            if (!t.bits_per_sample && config.size() >= 6 && config[5] > 0) t.bits_per_sample = config[5];
        } else if ((t.codec == Codec::Aac || t.codec == Codec::Opus || t.codec == Codec::Flac) && par.extradata &&
                   par.extradata_size > 0) {
            t.codec_private.assign(par.extradata, par.extradata + par.extradata_size);
        }
        s.tracks.push_back(std::move(t));
    }
}

const std::vector<Track>& FormatReader::tracks() const { return state_->tracks; }

// Returns null for an unknown id. The pointer leads into the track list and lasts until that list
// is rebuilt.
const Track* FormatReader::track(int id) const {
    for (const Track& t : state_->tracks) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

// The durations and rates saved in open are left alone, so after this call a track can show both
// its header rate and its probed rate.
Result<void> FormatReader::complete_stream_info() {
    if (const int ret = avformat_find_stream_info(state_->format, nullptr); ret < 0) return fail_with(ret);
    refresh_tracks();
    return {};
}

// Releasing the old packet ends the life of any data span that packet_facts returned for it. The
// end of the file arrives as an error of kind EndOfInput, not as a special track id.
Result<int> FormatReader::next_packet() {
    av_packet_unref(state_->packet);
    if (const int ret = av_read_frame(state_->format, state_->packet); ret < 0) return fail_with(ret);
    return state_->packet->stream_index;
}

PacketFacts FormatReader::packet_facts() const {
    const AVPacket& p = *state_->packet;
    PacketFacts facts;
    if (p.data && p.size > 0) facts.data = std::span<const std::uint8_t>(p.data, static_cast<std::size_t>(p.size));
    std::size_t size = 0;
    // The side data starts with two little-endian 32-bit counts, the start skip and then the end
    // discard. Leading bytes 40 02 00 00 give a skip of 0x240 = 576 frames. Shorter side data is
    // ignored and has_trim stays false.
    if (const std::uint8_t* side = av_packet_get_side_data(&p, AV_PKT_DATA_SKIP_SAMPLES, &size); side && size >= 10) {
        facts.has_trim = true;
        facts.skip_start = AV_RL32(side);
        facts.discard_end = AV_RL32(side + 4);
    }
    facts.discard = (p.flags & AV_PKT_FLAG_DISCARD) != 0;
    facts.cut = (p.flags & AV_PKT_FLAG_CORRUPT) != 0;
    // FFmpeg gives -1 when the position is unknown, which leaves the optional empty.
    if (p.pos >= 0) facts.position = static_cast<std::uint64_t>(p.pos);
    return facts;
}

// Zeroes the discard count inside the packet itself, so it must run before Decoder::send to have
// an effect. The start skip is kept, and packet_facts reports a discard_end of 0 afterwards.
void FormatReader::keep_packet_end() {
    std::size_t size = 0;
    if (std::uint8_t* side = av_packet_get_side_data(state_->packet, AV_PKT_DATA_SKIP_SAMPLES, &size); side && size >= 10)
        AV_WL32(side + 4, 0);
}

std::optional<std::int64_t> FormatReader::declared_duration_us() const {
    // FFmpeg keeps this duration in microseconds already, so no conversion is needed.
    if (state_->header_file_duration == AV_NOPTS_VALUE || state_->header_file_duration <= 0) return std::nullopt;
    return state_->header_file_duration;
}

// ---- decoder ----

struct Decoder::State {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* swr = nullptr;
    // The resampler is reused while the sample format and channel count match these two fields.
    // The initial -1 matches no real sample format.
    int swr_format = -1;
    int swr_channels = 0;
    std::vector<std::uint8_t*> outputs;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // Each of these calls accepts a null pointer, so a state abandoned halfway through make is
    // released correctly too.
    ~State() {
        swr_free(&swr);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

Decoder::Decoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

// Frames per block a decoder may hand out; FFmpeg checks it before it
// allocates a frame.
constexpr std::int64_t max_block_frames = 1048576;

// Everything needed is copied into the codec context, so the decoder keeps no reference to the
// reader and send takes it again for each packet. Private data and limits must be set before
// avcodec_open2, which reads them.
Result<Decoder> Decoder::make(const FormatReader& reader, int track_id, std::span<const std::uint8_t> codec_private) {
    const Track* track = reader.track(track_id);
    if (!track) return fail_with(ErrorKind::Decode, "no such track");
    if (track->codec == Codec::None || track->codec == Codec::Other)
        return fail_with(ErrorKind::Unsupported, fmt::format("unsupported codec {}", track->codec_name));
    // Track ids are stream indexes, assigned in refresh_tracks, so an id that track() found is a
    // valid index here.
    const AVCodecParameters* par = reader.state_->format->streams[track_id]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return fail_with(ErrorKind::Unsupported, fmt::format("unsupported codec {}", track->codec_name));

    auto state = std::make_unique<State>();
    state->codec = avcodec_alloc_context3(codec);
    state->frame = av_frame_alloc();
    if (!state->codec || !state->frame) return fail_with(AVERROR(ENOMEM));
    if (const int ret = avcodec_parameters_to_context(state->codec, par); ret < 0) return fail_with(ret);
    if (!codec_private.empty()) {
        // Frees the copy made from the track's parameters. The size is zeroed along with it, so a
        // failed allocation does not leave a length without data.
        av_freep(&state->codec->extradata);
        state->codec->extradata_size = 0;
        // FFmpeg may read past the end of extradata, so the buffer carries its required padding,
        // zeroed by av_mallocz.
        state->codec->extradata =
            static_cast<std::uint8_t*>(av_mallocz(codec_private.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!state->codec->extradata) return fail_with(AVERROR(ENOMEM));
        std::memcpy(state->codec->extradata, codec_private.data(), codec_private.size());
        state->codec->extradata_size = static_cast<int>(codec_private.size());
    }
    state->codec->pkt_timebase = reader.state_->format->streams[track_id]->time_base;
    state->codec->thread_count = 1;  // callers decode several files in parallel instead
    // max_samples counts samples over all channels, so the frame limit is multiplied: stereo
    // allows 1048576 * 2 = 2097152. An unknown channel count of 0 is taken as 1, as a product of 0
    // would leave no room for any frame.
    const std::int64_t channels = std::max(1, par->ch_layout.nb_channels);
    state->codec->max_samples = max_block_frames * channels;
    if (const int ret = avcodec_open2(state->codec, codec, nullptr); ret < 0) return fail_with(ret);
    return Decoder(std::move(state));
}

// The codec may refuse a packet while decoded frames are waiting, and that refusal is returned as
// an error. Callers should therefore call receive until it gives nullopt before sending the next
// packet.
Result<void> Decoder::send(const FormatReader& reader) {
    if (const int ret = avcodec_send_packet(state_->codec, reader.state_->packet); ret < 0) return fail_with(ret);
    return {};
}

// A null packet switches the codec to draining. Repeating the call yields AVERROR_EOF, which
// counts as success, so ending twice does no harm.
Result<void> Decoder::send_end() {
    const int ret = avcodec_send_packet(state_->codec, nullptr);
    if (ret < 0 && ret != AVERROR_EOF) return fail_with(ret);
    return {};
}

// Reports only the block's shape; the samples stay in the state's frame until the next call
// releases them. Needing more input and being fully drained both come back as nullopt, so the
// caller tells them apart by whether it has called send_end.
Result<std::optional<Block>> Decoder::receive() {
    av_frame_unref(state_->frame);
    const int ret = avcodec_receive_frame(state_->codec, state_->frame);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return std::optional<Block>{};
    if (ret < 0) return fail_with(ret);
    const AVFrame& f = *state_->frame;
    Block block;
    block.channels = f.ch_layout.nb_channels > 0 ? static_cast<std::uint32_t>(f.ch_layout.nb_channels) : 0;
    block.frames = f.nb_samples > 0 ? static_cast<std::uint64_t>(f.nb_samples) : 0;
    block.sample_rate = f.sample_rate > 0 ? static_cast<std::uint32_t>(f.sample_rate) : 0;
    return std::optional<Block>{block};
}

bool Decoder::block_is_float() const {
    const auto format = static_cast<AVSampleFormat>(state_->frame->format);
    return format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_DBL ||
           format == AV_SAMPLE_FMT_DBLP;
}

std::uint32_t Decoder::delay() const { return state_->codec->delay > 0 ? static_cast<std::uint32_t>(state_->codec->delay) : 0; }

// Planar float is copied directly, and other formats go through a resampler that changes only the
// sample type. An empty block returns 0 before the pointer count is checked.
Result<std::uint64_t> Decoder::convert_into(std::span<float* const> out) {
    State& s = *state_;
    const AVFrame& f = *s.frame;
    const int n = f.ch_layout.nb_channels;
    const int frames = f.nb_samples;
    if (n <= 0 || frames <= 0) return 0;
    if (out.size() != static_cast<std::size_t>(n)) return fail_with(AVERROR(EINVAL));
    const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);
    // With one channel, packed and planar floats have the same layout, so mono FLT can be copied
    // as well. extended_data is used because it also reaches channels beyond the fixed data array.
    if (f.format == AV_SAMPLE_FMT_FLTP || (f.format == AV_SAMPLE_FMT_FLT && n == 1)) {
        for (int c = 0; c < n; ++c) std::memcpy(out[static_cast<std::size_t>(c)], f.extended_data[c], bytes);
        return static_cast<std::uint64_t>(frames);
    }
    // A stream may change its sample format or channel count midway, and a resampler set up for
    // the old shape would misread the new frames.
    if (!s.swr || s.swr_format != f.format || s.swr_channels != n) {
        swr_free(&s.swr);
        // Same channel set and rate on both sides: only the sample format changes, nothing is mixed.
        AVChannelLayout layout;
        av_channel_layout_default(&layout, n);
        // The value itself does not matter as long as both sides use it: equal rates mean no
        // resampling, so each frame in gives one frame out.
        constexpr int rate = 48000;
        int ret = swr_alloc_set_opts2(&s.swr, &layout, AV_SAMPLE_FMT_FLTP, rate, &layout,
                                      static_cast<AVSampleFormat>(f.format), rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (ret >= 0) ret = swr_init(s.swr);
        if (ret < 0) {
            // Leaves swr null, so the next call builds a new one instead of using a
            // half-configured context.
            swr_free(&s.swr);
            return fail_with(ret);
        }
        s.swr_format = f.format;
        s.swr_channels = n;
    }
    s.outputs.assign(out.size(), nullptr);
    for (std::size_t c = 0; c < out.size(); ++c) s.outputs[c] = reinterpret_cast<std::uint8_t*>(out[c]);
    // frames is both the room in each output and the input count, which fits because the rates are
    // equal.
    const int converted =
        swr_convert(s.swr, s.outputs.data(), frames, const_cast<const std::uint8_t**>(f.extended_data), frames);
    if (converted < 0) return fail_with(converted);
    return static_cast<std::uint64_t>(converted);
}

}  // namespace wavelark::audio_io::ffmpeg
