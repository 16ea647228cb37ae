/*
 * Keeps the audio files open in the waveform editor and runs the commands on them. A file is
 * probed, checked against the memory limits, decoded and added as a document whose samples sit in
 * a shared buffer. Undo steps, the saved state and the clipboard can hold the same buffer, so code
 * that changes samples first detaches it with make_audio_unique. The runner copies the editor
 * before a command and puts the copy back on failure. Saving builds a header, then streams the
 * samples in pieces. Editor memory is counted in samples over all channels, not in bytes.
 */
#include "wavelark/engine/waveform.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "wavelark/audio_io/decode.hpp"
#include "wavelark/audio_io/wav.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/engine.hpp"

namespace wavelark::engine {

namespace {

using base::u64_max;

// Compares against the room left, since a + b itself would already have wrapped.
std::uint64_t sat_add_u64(std::uint64_t a, std::uint64_t b) { return a > u64_max - b ? u64_max : a + b; }

std::uint64_t sat_mul_u64(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > u64_max / a) return u64_max;
    return a * b;
}

// Counts capacity rather than size, because spare room in a vector is memory held too.
std::uint64_t buffer_capacity(const audio_io::AudioBuffer& buffer) {
    std::uint64_t sum = 0;
    for (const std::vector<float>& channel : buffer.channels) sum = sat_add_u64(sum, channel.capacity());
    return sum;
}

// No infinity or NaN among the samples. Tested a block at a time without a
// branch per sample, so the test vectorises: it runs over every sample of
// every file opened.
bool all_finite(const std::vector<float>& samples) {
    constexpr std::size_t block = 256;
    const float* p = samples.data();
    const std::size_t n = samples.size();
    for (std::size_t first = 0; first < n; first += block) {
        const std::size_t last = std::min(n, first + block);
        std::uint32_t special = 0;
        for (std::size_t i = first; i < last; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, p + i, 4);
            // An IEEE 754 float is infinite or NaN exactly when all its exponent bits are set. 1.0
            // is 0x3F800000 and fails the mask test, infinity is 0x7F800000 and meets it.
            special |= static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
        }
        if (special) return false;
    }
    return true;
}

// Compares numerically, so 0.0 equals -0.0, which a byte comparison would call different.
bool same_samples(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// Does no bounds check: the caller must know that four bytes exist from the given index. Widening
// before the shift keeps a high top byte out of the sign bit of an int.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::uint64_t le64(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint64_t{le32(b, at)} | std::uint64_t{le32(b, at + 4)} << 32;
}

// Reads four bytes on both sides, so the tag must be four characters long, padded with a blank as
// in "fmt ".
bool tag_is(std::span<const std::uint8_t> b, std::size_t at, std::string_view tag) {
    return std::memcmp(b.data() + at, tag.data(), 4) == 0;
}

WaveformBitDepth depth_of_format(audio_io::SampleFormat format) {
    switch (format) {
        case audio_io::SampleFormat::Int8: return WaveformBitDepth::Int8;
        case audio_io::SampleFormat::Int16: return WaveformBitDepth::Int16;
        case audio_io::SampleFormat::Int24: return WaveformBitDepth::Int24;
        case audio_io::SampleFormat::Int32: return WaveformBitDepth::Int32;
        // Every format other than the four integer ones is edited, and later saved, as 32-bit
        // float.
        default: return WaveformBitDepth::Float32;
    }
}

// The final component of a path with "/" as the only separator; none when
// the text ends in a separator or is empty.
std::optional<std::string_view> final_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The two directory names are no file names either, so "takes/.." gives none.
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return last;
}

}  // namespace

std::string_view bit_depth_text(WaveformBitDepth depth) {
    switch (depth) {
        case WaveformBitDepth::Int8: return "8";
        case WaveformBitDepth::Int16: return "16";
        case WaveformBitDepth::Int24: return "24";
        case WaveformBitDepth::Int32: return "32";
        case WaveformBitDepth::Float32: return "32float";
    }
    // Reached only by a value outside the enumeration.
    return "32float";
}

std::uint32_t bit_depth_bytes(WaveformBitDepth depth) {
    switch (depth) {
        case WaveformBitDepth::Int8: return 1;
        case WaveformBitDepth::Int16: return 2;
        case WaveformBitDepth::Int24: return 3;
        default: return 4;
    }
}

// Decides both whether a document is modified and whether an edit is worth an undo step. The cheap
// fields come first, and samples are compared only when the two states hold different buffers.
bool same_audio_state(const AudioState& a, const AudioState& b) {
    if (a.channel_mask != b.channel_mask || a.bit_depth != b.bit_depth || a.channel_layout != b.channel_layout)
        return false;
    if (a.audio == b.audio) return true;  // one buffer; its samples are finite
    if (!a.audio || !b.audio) return false;
    const audio_io::AudioBuffer& x = *a.audio;
    const audio_io::AudioBuffer& y = *b.audio;
    if (x.sample_rate != y.sample_rate || x.channels.size() != y.channels.size()) return false;
    for (std::size_t c = 0; c < x.channels.size(); ++c)
        if (!same_samples(x.channels[c], y.channels[c])) return false;
    return true;
}

// ---- documents ----------------------------------------------------------------

WaveformUndoStep WaveformUndoStep::capture(const WaveformDocument& doc, std::string_view title) {
    // Copying the state copies the pointer to the samples, not the samples. The step must be taken
    // before the edit, so that the edit finds the buffer shared and works on a copy.
    return WaveformUndoStep{std::string(title), doc.state, doc.selection_start, doc.selection_end};
}

// Gives a list that belongs to this history alone. Copies of a history may share one list, so
// every change has to come through here, or it would show up in the other copies as well. The
// copied steps still share their audio buffers.
std::vector<WaveformUndoStep>& WaveformHistory::own() {
    if (!steps_) steps_ = std::make_shared<std::vector<WaveformUndoStep>>();
    else if (steps_.use_count() > 1) steps_ = std::make_shared<std::vector<WaveformUndoStep>>(*steps_);
    return *steps_;
}

// The history must not be empty, as back() has no element to give then.
WaveformUndoStep WaveformHistory::take_back() {
    std::vector<WaveformUndoStep>& steps = own();
    WaveformUndoStep step = std::move(steps.back());
    steps.pop_back();
    return step;
}

void WaveformHistory::erase_oldest() {
    std::vector<WaveformUndoStep>& steps = own();
    steps.erase(steps.begin());
}

bool operator==(const WaveformHistory& a, const WaveformHistory& b) {
    // Histories that share one list are equal without a look at the steps.
    return a.steps_ == b.steps_ || std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// A document that was never saved counts as modified. Since content is compared, undoing back to
// the saved samples makes it unmodified again.
bool WaveformDocument::is_modified() const { return !saved || !same_audio_state(*saved, state); }

Json WaveformDocument::to_json() const {
    Json out = Json::object();
    out["bit_depth"] = bit_depth_text(state.bit_depth);
    out["channel_layout"] = state.channel_layout;
    out["channel_mask"] = state.channel_mask;
    out["channels"] = state.channel_count();
    out["dirty"] = is_modified();
    out["frames"] = frames();
    out["id"] = id;
    out["last_export"] = last_export ? Json(*last_export) : Json(nullptr);
    out["name"] = name;
    out["path"] = path ? Json(*path) : Json(nullptr);
    out["redo"] = redo.size();
    out["sample_rate"] = state.audio ? state.audio->sample_rate : 0;
    // Holds only while the document still has the path it was opened from with metadata; a
    // different path ends it.
    out["save_as_required"] = path && save_as_path && *path == *save_as_path;
    out["selection"] = Json{{"end", selection_end}, {"start", selection_start}};
    out["undo"] = undo.size();
    return out;
}

void WaveformDocument::record_step(WaveformUndoStep step) {
    // Called after the edit with the step taken before it. If the audio is unchanged nothing is
    // recorded, and the redo list survives; a change of selection alone is no step.
    if (same_audio_state(state, step.state)) return;
    ++revision;
    undo.push_back(std::move(step));
    // The redo steps continued from the state that was just replaced. One removal is enough for
    // the limit below, because a single step was added.
    redo.clear();
    if (undo.size() > waveform_undo_limit) undo.erase_oldest();
}

// ---- the editor ------------------------------------------------------------------

std::expected<WaveformDocument*, CommandError> WaveformEditor::active_document() {
    if (active_id)
        if (WaveformDocument* doc = find(*active_id)) return doc;
    return std::unexpected(waveform_error("No audio file is open"));
}

const WaveformDocument* WaveformEditor::active() const {
    if (!active_id) return nullptr;
    for (const WaveformDocument& doc : documents)
        if (doc.id == *active_id) return &doc;
    return nullptr;
}

WaveformDocument* WaveformEditor::find(std::uint64_t id) {
    for (WaveformDocument& doc : documents)
        if (doc.id == id) return &doc;
    return nullptr;
}

std::uint64_t WaveformEditor::memory_in_use() const {
    // An open-addressed set of the buffers' addresses finds the shared ones
    // in one pass: the runner asks after every command, over histories of
    // thousands of steps.
    std::size_t held = documents.size() + 1;
    // Counts an upper bound of the pointers to be added: current and saved audio of each document,
    // all its steps, and the clipboard. One document with 9 undo steps and 1 redo step gives 13,
    // hence 32 slots.
    for (const WaveformDocument& doc : documents) held += 1 + doc.undo.size() + doc.redo.size();
    std::size_t slots = 16;
    while (slots < 2 * held) slots *= 2;
    // The slot count is a power of two, so a mask can wrap the index, and at least twice the
    // number of pointers, so a probe always meets an empty slot and ends.
    std::vector<const audio_io::AudioBuffer*> seen(slots, nullptr);
    std::uint64_t sum = 0;
    const auto add = [&](const SharedAudio& audio) {
        const audio_io::AudioBuffer* buffer = audio.get();
        if (!buffer) return;
        // The low address bits hardly differ between aligned objects and are dropped. The
        // multiplication spreads the rest, and the shift takes the better mixed upper bits.
        std::size_t at = (reinterpret_cast<std::uintptr_t>(buffer) >> 4) * 0x9E3779B97F4A7C15ull >> 20;
        for (;; ++at) {
            const audio_io::AudioBuffer*& slot = seen[at & (slots - 1)];
            // Found already: a buffer shared by many steps is counted once.
            if (slot == buffer) return;
            if (!slot) {
                slot = buffer;
                sum = sat_add_u64(sum, buffer_capacity(*buffer));
                return;
            }
        }
    };
    for (const WaveformDocument& doc : documents) {
        add(doc.state.audio);
        if (doc.saved) add(doc.saved->audio);
        for (const WaveformUndoStep& step : doc.undo) add(step.state.audio);
        for (const WaveformUndoStep& step : doc.redo) add(step.state.audio);
    }
    add(clipboard);
    return sum;
}

std::expected<void, CommandError> WaveformEditor::ensure_room(std::uint64_t samples) const {
    const std::uint64_t used = memory_in_use();
    // The first test keeps used + samples in the second from wrapping.
    if (samples > u64_max - used || used + samples > waveform_editor_samples)
        return std::unexpected(waveform_error("Close audio files to free editor memory"));
    return {};
}

CommandResult WaveformEditor::add_document(std::string name, audio_io::AudioBuffer audio, WaveformBitDepth bit_depth,
                                           std::uint32_t channel_mask, std::string channel_layout,
                                           std::optional<std::string> path) {
    // All checks come before the first change, so a refused document leaves the editor and the id
    // counter as they were.
    if (documents.size() >= waveform_document_limit)
        return std::unexpected(waveform_error("Close an audio file before opening another"));
    const std::uint64_t channels = audio.channels.size();
    if (channels < 1 || channels > 32 || audio.sample_rate == 0)
        return std::unexpected(waveform_error("Use 1–32 channels and a positive sample rate"));
    // A WAV header stores the byte rate in 32 bits. With 32 float channels a frame takes 128
    // bytes, so 33554431 Hz still passes and 33554432 Hz does not.
    if (std::uint64_t{bit_depth_bytes(bit_depth)} * channels * audio.sample_rate > 0xFFFFFFFFu)
        return std::unexpected(waveform_error("Sample rate and channel count exceed the WAV byte-rate limit"));
    const std::uint64_t frames = audio.frames();
    if (sat_mul_u64(frames, channels) > waveform_document_samples)
        return std::unexpected(waveform_error("Audio file exceeds the editor memory limit"));
    for (const std::vector<float>& channel : audio.channels)
        if (channel.size() != frames || !all_finite(channel))
            return std::unexpected(waveform_error("Channels must have equal lengths and finite samples"));
    if (auto room = ensure_room(buffer_capacity(audio)); !room) return std::unexpected(room.error());
    // Ids only count up and are not reused; the test keeps the increment from wrapping to 0.
    if (last_id == u64_max) return std::unexpected(waveform_error("Document identifier exhausted"));

    WaveformDocument doc;
    doc.id = ++last_id;
    doc.name = std::move(name);
    doc.state = AudioState{std::move(channel_layout), std::make_shared<audio_io::AudioBuffer>(std::move(audio)),
                           channel_mask, bit_depth};
    // A document with a path starts as unmodified, sharing its buffer with the saved state. One
    // without a path has no saved state and so counts as modified from the start.
    if (path) doc.saved = doc.state;
    doc.path = std::move(path);
    documents.push_back(std::move(doc));
    active_id = last_id;
    visible = true;
    return documents.back().to_json();
}

bool WaveformEditor::can_paste() const {
    const WaveformDocument* doc = active();
    if (!doc || !clipboard || clipboard->channels.empty() || clipboard->frames() == 0) return false;
    // Rate and channel count must both match those of the active document.
    return clipboard->sample_rate == doc->state.audio->sample_rate &&
           clipboard->channels.size() == doc->state.channel_count();
}

bool WaveformEditor::has_unsaved_changes() const {
    return std::any_of(documents.begin(), documents.end(), [](const WaveformDocument& d) { return d.is_modified(); });
}

// ---- shared pieces of the commands -----------------------------------------------

CommandError waveform_error(std::string_view message) { return CommandError::bad_params("waveform", message); }

CommandError io_error_to_command_error(std::string message) { return CommandError::io(std::move(message)); }

std::expected<std::string, CommandError> check_document_name(std::string_view name) {
    const std::string_view trimmed = base::trim_unicode(name);
    const auto refused = [] { return std::unexpected(waveform_error("Enter a valid file name")); };
    // The limit is in bytes of UTF-8, not characters: 127 letters of two bytes fit, 128 do not.
    // Validity is tested here, before the loop decodes.
    if (trimmed.empty() || trimmed.size() > 255 || !base::is_valid_utf8(trimmed)) return refused();
    for (std::size_t pos = 0; pos < trimmed.size();) {
        const char32_t c = base::utf8_next(trimmed, pos);
        // Refuses the control characters, with DEL and the range up to 0x9F, and both path
        // separators.
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'/' || c == U'\\') return refused();
    }
    return std::string(trimmed);
}

SharedAudio copy_audio_buffer(const audio_io::AudioBuffer& buffer) {
    auto copy = std::make_shared<audio_io::AudioBuffer>();
    copy->sample_rate = buffer.sample_rate;
    copy->channels.reserve(buffer.channels.size());
    for (const std::vector<float>& channel : buffer.channels) copy->channels.emplace_back(channel);
    return copy;
}

// Must be called before samples are written. A buffer that an undo step, the saved state, the
// clipboard or the runner's backup also holds is copied first, so theirs keeps the old samples.
audio_io::AudioBuffer& make_audio_unique(AudioState& state) {
    if (!state.audio) state.audio = std::make_shared<audio_io::AudioBuffer>();
    else if (state.audio.use_count() > 1) state.audio = copy_audio_buffer(*state.audio);
    return *state.audio;
}

// Answers true whenever the range cannot be compared: reversed, past the end of a channel, or of
// another length than the copy. Channels without a partner are ignored. For 100..103, samples 100
// to 102 are held against copy samples 0 to 2.
bool range_differs(std::span<const std::vector<float>> channels, std::span<const std::vector<float>> copies,
                   std::uint64_t start, std::uint64_t end) {
    if (end < start) return true;
    const std::size_t pairs = std::min(channels.size(), copies.size());
    for (std::size_t c = 0; c < pairs; ++c) {
        const std::vector<float>& channel = channels[c];
        const std::vector<float>& copy = copies[c];
        if (channel.size() < end || copy.size() != end - start) return true;
        for (std::uint64_t k = 0; k < copy.size(); ++k)
            if (!(channel[start + k] == copy[k])) return true;
    }
    return false;
}

namespace {

// The whole-file encoder, the header and the piecewise writer all take their options from here,
// which keeps header and samples in agreement.
audio_io::WavEncodeOptions document_wav_options(const WaveformDocument& doc) {
    audio_io::WavEncodeOptions options;
    options.bits = bit_depth_bytes(doc.state.bit_depth) * 8;
    options.float_samples = doc.state.bit_depth == WaveformBitDepth::Float32;
    options.channel_mask = doc.state.channel_mask;
    // A float document keeps what an edit made of it, loud peaks included.
    options.keep_float_range = options.float_samples;
    return options;
}

// Frames encoded and written at a time: the file is never built whole in
// memory, and each piece is still large enough to write efficiently.
constexpr std::size_t save_piece_frames = std::size_t{1} << 16;

}  // namespace

std::expected<std::vector<std::uint8_t>, CommandError> encode_document_wav(const WaveformDocument& doc) {
    if (!doc.state.audio) return std::unexpected(io_error_to_command_error("audio encode failed: no audio"));
    auto bytes = audio_io::encode_wav(*doc.state.audio, document_wav_options(doc));
    if (!bytes) return std::unexpected(io_error_to_command_error(bytes.error().message()));
    return std::move(*bytes);
}

// Builds the header for write_document_wav. It also refuses a document without audio or with an
// invalid buffer, which the writer does not test again, so it has to come first and the document
// must not change in between.
std::expected<std::vector<std::uint8_t>, CommandError> document_wav_header(const WaveformDocument& doc) {
    if (!doc.state.audio) return std::unexpected(io_error_to_command_error("audio encode failed: no audio"));
    const audio_io::AudioBuffer& audio = *doc.state.audio;
    const audio_io::WavEncodeOptions options = document_wav_options(doc);
    if (auto valid = audio.validate(); !valid) return std::unexpected(io_error_to_command_error(valid.error().message()));
    auto header = audio_io::wav_header(audio.channels.size(), audio.sample_rate, options.bits, options.float_samples,
                                       options.broadcast, options.channel_mask, audio.frames());
    if (!header) return std::unexpected(io_error_to_command_error(header.error().message()));
    return std::move(*header);
}

std::expected<void, CommandError> write_document_wav(const WaveformDocument& doc, std::span<const std::uint8_t> header,
                                                     base::AtomicFileWriter& file) {
    const audio_io::AudioBuffer& audio = *doc.state.audio;
    const audio_io::WavEncodeOptions options = document_wav_options(doc);
    const std::uint64_t frames = audio.frames();
    const std::size_t frame_bytes = audio.channels.size() * (options.bits / 8);
    // Turns a failed write into a command error; each return on such an error happens before
    // commit.
    const auto put = [&](std::span<const std::uint8_t> bytes) -> std::expected<void, CommandError> {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (auto written = file.write(text); !written)
            return std::unexpected(io_error_to_command_error(written.error().text));
        return {};
    };
    if (auto done = put(header); !done) return done;
    // Each piece is encoded as a file of its own and only its samples are
    // kept: without dither the coding of a sample never depends on its
    // neighbours, so the pieces join into the samples of the whole file.
    audio_io::AudioBuffer piece;
    piece.sample_rate = audio.sample_rate;
    piece.channels.resize(audio.channels.size());
    // 150000 frames go out as pieces of 65536, 65536 and 18928.
    for (std::uint64_t first = 0; first < frames; first += save_piece_frames) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(save_piece_frames, frames - first));
        for (std::size_t c = 0; c < audio.channels.size(); ++c) {
            const auto from = audio.channels[c].begin() + static_cast<std::ptrdiff_t>(first);
            piece.channels[c].assign(from, from + static_cast<std::ptrdiff_t>(n));
        }
        auto bytes = audio_io::encode_wav(piece, options);
        if (!bytes) return std::unexpected(io_error_to_command_error(bytes.error().message()));
        const std::size_t data = n * frame_bytes;
        // The samples are found by counting back from the end, which relies on the encoder putting
        // the data chunk last. Five mono 24-bit frames make 15 bytes plus a pad byte, so they
        // start 16 bytes before the end and the pad is left out. A full piece has an even length,
        // so only the last one can have a pad.
        const std::size_t at = bytes->size() - data - (data & 1);
        if (auto done = put(std::span<const std::uint8_t>(*bytes).subspan(at, data)); !done) return done;
    }
    // The pad byte after an odd data length.
    if (frames * frame_bytes % 2 != 0) {
        constexpr std::uint8_t pad[1] = {0};
        if (auto done = put(pad); !done) return done;
    }
    // finish has to succeed before commit is tried, so an incomplete file is not put in place.
    if (auto flushed = file.finish(); !flushed) return std::unexpected(io_error_to_command_error(flushed.error().text));
    if (auto moved = file.commit(); !moved) return std::unexpected(io_error_to_command_error(moved.error().text));
    return {};
}

// ---- reading WAV chunks ------------------------------------------------------------

std::optional<std::uint32_t> wav_channel_mask(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || !(tag_is(bytes, 0, "RIFF") || tag_is(bytes, 0, "RF64") || tag_is(bytes, 0, "BW64")) ||
        !tag_is(bytes, 8, "WAVE"))
        return std::nullopt;
    std::uint64_t at = 12;
    for (int examined = 0; examined < 10'000; ++examined) {
        // Every read of a chunk header depends on these eight bytes being present.
        if (at > bytes.size() || bytes.size() - at < 8) return std::nullopt;
        const std::uint64_t size = le32(bytes, at + 4);
        if (tag_is(bytes, at, "fmt ")) {
            const std::uint64_t left = bytes.size() - at;
            // Only the extensible format, tag 0xFFFE, carries a channel mask. It lies 20 bytes
            // into the chunk body, which is 28 from the chunk start, so 32 bytes must be left.
            if (left < 10 || (bytes[at + 8] | bytes[at + 9] << 8) != 0xFFFE || left < 32) return std::nullopt;
            return le32(bytes, at + 28);
        }
        // Chunks are padded to even length: a body of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// Answers true for any chunk outside the known audio and padding ones, and also for chunks that do
// not fit the file, so an unclear file is treated as having something to lose.
bool wav_has_metadata(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 20 || !tag_is(bytes, 8, "WAVE")) return false;
    std::optional<std::uint64_t> ds64_data;
    std::uint64_t at = 12;
    // The subtraction cannot wrap: at starts at 12 in a file of at least 20 bytes, and the test at
    // the end of the loop keeps it within the file.
    while (bytes.size() - at >= 8) {
        std::uint64_t size = le32(bytes, at + 4);
        const bool data = tag_is(bytes, at, "data");
        // In a 64-bit WAV the data chunk holds this marker, and its real size stands in the ds64
        // chunk, after the 8-byte file size. That chunk must therefore come first.
        if (size == 0xFFFFFFFFu && data) {
            if (!ds64_data) return true;
            size = *ds64_data;
        }
        if (size > u64_max - at - 8) return true;
        const std::uint64_t end = at + 8 + size;
        if (end > bytes.size()) return true;
        if (tag_is(bytes, at, "ds64")) {
            if (size >= 16) ds64_data = le64(bytes, at + 8 + 8);
        } else if (tag_is(bytes, at, "JUNK") || tag_is(bytes, at, "PAD ")) {
            // Padding is harmless only while it is all zero; other bytes may be content.
            if (std::any_of(bytes.begin() + at + 8, bytes.begin() + end, [](std::uint8_t b) { return b != 0; }))
                return true;
        } else if (!data && !tag_is(bytes, at, "fact") && !tag_is(bytes, at, "fmt ")) {
            return true;
        }
        at = end + (size & 1);
        // A last chunk of odd size may lack its pad byte, which puts at one past the end. All
        // chunks were examined by then.
        if (at > bytes.size()) return false;
    }
    return false;
}

// ---- opening ---------------------------------------------------------------------------

CommandResult read_audio_document(WaveformEditor& editor, std::string_view path, std::span<const std::uint8_t> bytes) {
    if (bytes.size() > waveform_file_limit)
        return std::unexpected(waveform_error("Audio file exceeds the editor memory limit"));
    std::optional<std::string_view> hint;
    if (const auto last = final_component(path)) {
        const std::size_t dot = last->rfind('.');
        // "take.wav" gives the hint "wav"; ".wav" has its dot in front and gives none.
        if (dot != std::string_view::npos && dot != 0) hint = last->substr(dot + 1);
    }
    // Probing first lets the limits refuse a large file before the decoder allocates its samples.
    auto probe = audio_io::probe_audio(bytes, hint);
    if (!probe) return std::unexpected(io_error_to_command_error(probe.error().message()));
    const std::uint64_t samples = sat_mul_u64(probe->frames, probe->channels);
    if (samples > waveform_document_samples)
        return std::unexpected(waveform_error("Audio file exceeds the editor memory limit"));
    if (auto room = editor.ensure_room(samples); !room) return std::unexpected(room.error());
    auto decoded = audio_io::decode_audio(bytes, hint);
    if (!decoded) return std::unexpected(io_error_to_command_error(decoded.error().message()));
    const WaveformBitDepth depth = depth_of_format(decoded->info.sample_format);

    const std::size_t channels = decoded->audio.channels.size();
    const std::optional<std::uint32_t> mask = wav_channel_mask(bytes);
    std::string layout = "custom";
    std::uint32_t channel_mask = mask.value_or(0);
    // A missing mask or the usual one gives a named layout with its mask filled in. Any other mask
    // is kept under "custom"; six channels without a mask stay "custom" with mask 0.
    if (channels == 1 && (!mask || *mask == 4)) {
        layout = "mono";
        channel_mask = 4;
    } else if (channels == 2 && (!mask || *mask == 3)) {
        layout = "stereo";
        channel_mask = 3;
    } else if (channels == 6 && mask == 0x3Fu) {
        layout = "5.1";
    }

    const auto last = final_component(path);
    // Without a usable last component the whole path is tried as the name, and one that contains a
    // separator is then refused.
    auto name = check_document_name(last && base::is_valid_utf8(*last) ? *last : path);
    if (!name) return std::unexpected(name.error());
    const bool metadata = wav_has_metadata(bytes);
    auto added = editor.add_document(std::move(*name), std::move(decoded->audio), depth, channel_mask,
                                     std::move(layout), std::string(path));
    if (!added) return added;
    if (metadata) {
        // The JSON in added was built before save_as_path was set, so it has to be built again to
        // report that saving needs another path.
        WaveformDocument& doc = editor.documents.back();
        doc.save_as_path = path;
        return doc.to_json();
    }
    return added;
}

// ---- the runner ------------------------------------------------------------------------

bool is_waveform_command(std::string_view name) {
    constexpr std::string_view prefix = "waveform.";
    return name.size() >= prefix.size() && name.substr(0, prefix.size()) == prefix;
}

CommandResult waveform_run(Engine& engine, std::string_view name, const Json& args) {
    const CommandSpec* spec = engine.find_row(name);
    if (!spec || !spec->handler) return std::unexpected(CommandError::unknown_command(name));
    // A command with a check runs only if that check gives no reason against it.
    if (spec->check) {
        if (auto reason = spec->check(engine)) return std::unexpected(CommandError::not_available(name, *reason));
    }
    // The copy shares the audio buffers and so costs little, but it also makes them count as
    // shared: the handler's first edit of a buffer through make_audio_unique then works on a new
    // one, and the backup stays intact. Only the waveform editor is restored, not other engine
    // state.
    WaveformEditor backup = engine.waveform;
    CommandResult result;
    try {
        result = spec->handler(engine, args, *spec);
    } catch (...) {
        report_failure(failure_message(std::current_exception()));
        engine.waveform = std::move(backup);
        return std::unexpected(CommandError::internal(name, "Audio operation failed"));
    }
    if (!result) {
        engine.waveform = std::move(backup);
        return result;
    }
    // Undo steps and copies may have grown past the limit although the handler succeeded. The
    // backup is not part of the count, and restoring it takes the whole command back.
    if (engine.waveform.memory_in_use() > waveform_editor_samples) {
        engine.waveform = std::move(backup);
        return std::unexpected(waveform_error("Audio history exceeds the editor memory limit"));
    }
    return result;
}

}  // namespace wavelark::engine
