#pragma once
// The destructive waveform editor's state as the engine holds it, and the
// runner that every `waveform.*` command goes through instead of the
// engine's session transaction: the editor keeps its own history and
// rollback, so these commands never touch the session, the revision, the
// session undo stacks, the command history or the merge key.
//
// Sharing. Audio lives in `AudioBuffer`s held by shared pointer among the
// documents, their saved states, undo and redo steps, the clipboard, the
// runner's backup and the audio thread's audition. A buffer is written only
// while exactly one record holds it (`make_audio_unique`); every other edit
// builds a new buffer beside the old one and swaps it in, so a holder never
// sees its samples change and a backup costs no sample copy.
//
// Memory. The editor counts samples, every distinct buffer once by identity
// and each channel by its capacity: at most 2^26 per document and 2^27 in
// all, history and clipboard included. Edits check the room before they
// allocate; the runner refuses a command that leaves the editor above 2^27.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/audio_io/audio_buffer.hpp"
#include "wavelark/audio_io/error.hpp"
#include "wavelark/engine/error.hpp"

namespace wavelark::base {
class AtomicFileWriter;
}

namespace wavelark::engine {

class Engine;

inline constexpr std::size_t waveform_document_limit = 64;
inline constexpr std::uint64_t waveform_document_samples = std::uint64_t{1} << 26;
inline constexpr std::uint64_t waveform_editor_samples = std::uint64_t{1} << 27;
inline constexpr std::size_t waveform_undo_limit = 100;
inline constexpr std::uint64_t waveform_file_limit = std::uint64_t{1} << 28;

using SharedAudio = std::shared_ptr<audio_io::AudioBuffer>;

// The sample format a document is written with. The numbers are fixed.
enum class WaveformBitDepth : std::uint8_t { Int8 = 0, Int16 = 1, Int24 = 2, Int32 = 3, Float32 = 4 };

// "8", "16", "24", "32", "32float".
std::string_view bit_depth_text(WaveformBitDepth depth);
// 1, 2, 3, 4, 4.
std::uint32_t bit_depth_bytes(WaveformBitDepth depth);

// A document's editable content. Equality is by buffer identity; content
// equality is `same_audio_state`.
struct AudioState {
    std::string channel_layout;
    SharedAudio audio;
    std::uint32_t channel_mask = 0;
    WaveformBitDepth bit_depth = WaveformBitDepth::Float32;

    std::uint64_t frames() const { return audio ? audio->frames() : 0; }
    std::size_t channel_count() const { return audio ? audio->channels.size() : 0; }
    friend bool operator==(const AudioState&, const AudioState&) = default;
};

// Mask, rate, channel count, every channel's length and samples (NaN is
// unequal to everything), bit depth and layout text all equal.
bool same_audio_state(const AudioState& a, const AudioState& b);

struct WaveformDocument;

struct WaveformUndoStep {
    std::string title;
    AudioState state;
    std::uint64_t selection_start = 0;
    std::uint64_t selection_end = 0;

    // The document's state (buffer shared) and selection under `title`.
    static WaveformUndoStep capture(const WaveformDocument& doc, std::string_view title);
    friend bool operator==(const WaveformUndoStep&, const WaveformUndoStep&) = default;
};

// An undo or redo list. Copies share their steps until one of them changes
// (copy on write), so the runner's backup of the editor copies no step;
// equality is by content.
class WaveformHistory {
public:
    std::size_t size() const { return steps_ ? steps_->size() : 0; }
    bool empty() const { return size() == 0; }
    const WaveformUndoStep* begin() const { return steps_ ? steps_->data() : nullptr; }
    const WaveformUndoStep* end() const { return begin() + size(); }
    const WaveformUndoStep& operator[](std::size_t i) const { return (*steps_)[i]; }
    const WaveformUndoStep& back() const { return steps_->back(); }

    void push_back(WaveformUndoStep step) { own().push_back(std::move(step)); }
    // Removes the newest step and returns it.
    WaveformUndoStep take_back();
    void erase_oldest();
    void clear() { steps_.reset(); }

    friend bool operator==(const WaveformHistory& a, const WaveformHistory& b);

private:
    std::vector<WaveformUndoStep>& own();
    std::shared_ptr<std::vector<WaveformUndoStep>> steps_;
};

struct WaveformDocument {
    std::uint64_t id = 0;
    std::string name;
    AudioState state;
    WaveformHistory undo;
    WaveformHistory redo;
    std::optional<std::string> path;
    std::optional<AudioState> saved;
    std::optional<std::string> last_export;
    // Set when the file opened holds data a save would lose: a save onto it is refused.
    std::optional<std::string> save_as_path;
    std::uint64_t selection_start = 0;
    std::uint64_t selection_end = 0;
    std::uint64_t revision = 1;

    std::uint64_t frames() const { return state.frames(); }
    // No saved state, or one whose content differs from the current state.
    bool is_modified() const;
    // The 15-member summary.
    Json to_json() const;
    // After an edit: drops `step` when the content did not change; else
    // revision += 1, the step joins undo (the oldest beyond 100 dropped) and
    // redo is cleared.
    void record_step(WaveformUndoStep step);

    friend bool operator==(const WaveformDocument&, const WaveformDocument&) = default;
};

struct WaveformEditor {
    // The document the editing commands work on.
    std::optional<std::uint64_t> active_id;
    // The open documents in the order they were added.
    std::vector<WaveformDocument> documents;
    // The last document id handed out; 0 when the engine is created.
    std::uint64_t last_id = 0;
    // Filled by copy and cut; its channels have equal lengths.
    SharedAudio clipboard;
    // The waveform editor is the active editor.
    bool visible = false;

    // "No audio file is open" without an active document.
    std::expected<WaveformDocument*, CommandError> active_document();
    const WaveformDocument* active() const;
    WaveformDocument* find(std::uint64_t id);
    // Samples held, every distinct buffer once by channel capacity; saturating.
    std::uint64_t memory_in_use() const;
    // "Close audio files to free editor memory" unless `samples` more fit.
    std::expected<void, CommandError> ensure_room(std::uint64_t samples) const;
    // Checks (in order) the document count, channels and rate, the WAV byte
    // rate, the document size, equal finite channels, the editor memory and
    // the id; then adds the document as the active one and shows the editor.
    CommandResult add_document(std::string name, audio_io::AudioBuffer audio, WaveformBitDepth bit_depth,
                               std::uint32_t channel_mask, std::string channel_layout,
                               std::optional<std::string> path);
    bool can_paste() const;
    bool has_unsaved_changes() const;

    friend bool operator==(const WaveformEditor&, const WaveformEditor&) = default;
};

// The bad-parameters error of command "waveform".
CommandError waveform_error(std::string_view message);
// The plain-message error carrying an I/O or audio error's text.
CommandError io_error_to_command_error(std::string message);

// Trimmed of Unicode white space; 1 to 255 bytes of UTF-8 without control
// characters, "/" or "\", else "Enter a valid file name".
std::expected<std::string, CommandError> check_document_name(std::string_view name);

// The state's buffer, copied first when anyone else holds it.
audio_io::AudioBuffer& make_audio_unique(AudioState& state);
SharedAudio copy_audio_buffer(const audio_io::AudioBuffer& buffer);

// Whether the copies differ from frames [start, end) of the channels.
bool range_differs(std::span<const std::vector<float>> channels, std::span<const std::vector<float>> copies,
                   std::uint64_t start, std::uint64_t end);

// The whole WAV file of the document in memory.
std::expected<std::vector<std::uint8_t>, CommandError> encode_document_wav(const WaveformDocument& doc);
// Everything in front of the first sample; the encoder's refusals come from here.
std::expected<std::vector<std::uint8_t>, CommandError> document_wav_header(const WaveformDocument& doc);
// Writes the header and the samples, a piece at a time, into the temporary
// file, flushes and closes it and renames it onto its target: the bytes of
// encode_document_wav. On failure the writer removes the temporary file.
std::expected<void, CommandError> write_document_wav(const WaveformDocument& doc, std::span<const std::uint8_t> header,
                                                     base::AtomicFileWriter& file);

// The dwChannelMask of a WAVE_FORMAT_EXTENSIBLE format chunk, if any.
std::optional<std::uint32_t> wav_channel_mask(std::span<const std::uint8_t> bytes);
// Whether a RIFF WAVE file holds chunks (or bytes) a save would not keep.
bool wav_has_metadata(std::span<const std::uint8_t> bytes);

// The open of a file's bytes: limits from the probe before decoding, then
// the document added as the active one. `path` becomes the document's path.
CommandResult read_audio_document(WaveformEditor& editor, std::string_view path, std::span<const std::uint8_t> bytes);

// True when `name` is at least 9 bytes long and begins with "waveform.".
bool is_waveform_command(std::string_view name);

// Looks the name up in the catalogue, runs the row's check (no argument key
// exempts a waveform command), runs the handler on a backup of the editor and
// puts the backup back when the handler fails or leaves the editor above its
// memory limit; a thrown failure becomes "internal error in `{name}`: Audio
// operation failed".
CommandResult waveform_run(Engine& engine, std::string_view name, const Json& args);

}  // namespace wavelark::engine
