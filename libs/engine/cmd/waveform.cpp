// The `waveform.*` family: the twenty rows of the audio editor and their
// handlers. They run inside waveform_run, which restores the whole editor
// when a handler fails, so a handler may change the editor before it finds
// a reason to refuse. Every edit checks the room for what it will allocate
// first, builds its result beside the document and swaps it in at the end.
//
// Sections: argument readers; new, state, mode, activate; select, delete,
// paste and silence; copy, cut, crop; fades, gain and normalise; undo and
// redo; open, save and close; the table.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "families.hpp"
#include "family_utilities.hpp"
#include "midi_args.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/large_buffer.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/dsp/offline.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/values.hpp"
#include "wavelark/engine/waveform.hpp"
#include "wavelark/model/clip_ops.hpp"

namespace wavelark::engine {

namespace {

using base::u64_max;

// Overflow gives u64_max instead of a wrapped product, so a later limit check sees a huge size,
// not a small one. With a = 2 and b = 2^63, u64_max / 2 is 2^63 - 1, which b exceeds. The test for
// a = 0 comes first because it guards the division.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return a != 0 && b > u64_max / a ? u64_max : a * b; }

std::unexpected<CommandError> refuse(std::string_view message) { return std::unexpected(waveform_error(message)); }

// ---- argument readers ----------------------------------------------------------

const Json* member(const Json& args, std::string_view key) {
    // Arguments that are not an object count as having no members. The pointer refers into `args`,
    // so it must not outlive them.
    if (!args.is_object()) return nullptr;
    const auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// A JSON integer written without fraction or exponent, at least 0.
using midi_args::non_negative_integer;

std::optional<std::string> text_member(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    // A member of another type reads as absent, so callers that use value_or fall back to their
    // default instead of refusing.
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// The document "id" names, or the active one when there is no "id". A
// present "id" that is not a document id is refused, never taken for the
// active document: closing or saving the wrong file loses work.
std::expected<WaveformDocument*, CommandError> chosen_document(WaveformEditor& editor, const Json& args) {
    // The pointer returned refers to an element of the editor's document list, so it holds only
    // until a document is added or erased.
    const Json* id = member(args, "id");
    if (!id) return editor.active_document();
    const auto wanted = non_negative_integer(id);
    if (!wanted) return refuse("Choose an audio document");
    if (WaveformDocument* doc = editor.find(*wanted)) return doc;
    return refuse("Audio file is no longer open");
}

std::optional<std::string_view> audio_document_open_check(const Engine& engine) {
    // Here nullopt means the command may run and a text is the reason it may not. The table uses
    // this as the check of the rows that need an open document.
    if (engine.waveform.active()) return std::nullopt;
    return "No audio file is open";
}

Json editor_state(const WaveformEditor& editor) {
    Json documents = Json::array();
    for (const WaveformDocument& doc : editor.documents) documents.push_back(doc.to_json());
    // No active document is written as an explicit null, so the "active" key is present in every
    // answer.
    return Json{{"active", editor.active_id ? Json(*editor.active_id) : Json(nullptr)},
                {"documents", std::move(documents)},
                {"visible", editor.visible}};
}

// ---- new, state, mode, activate ---------------------------------------------------

CommandResult waveform_new_command(Engine& engine, const Json& args, const CommandSpec&) {
    WaveformEditor& editor = engine.waveform;
    // A missing or unusable rate falls back to 48000. Larger values are refused before the
    // narrowing cast below, which would otherwise keep just the low 32 bits.
    const std::uint64_t rate = non_negative_integer(member(args, "sample_rate")).value_or(48000);
    if (rate > 0xFFFFFFFFu) return refuse("Sample rate is too large");
    const std::string layout = text_member(args, "channels").value_or("stereo");
    std::uint64_t channels = 0;
    // The named layouts set one mask bit per channel: one bit in 0x4, two in 0x3, six in 0x3F. A
    // custom layout leaves the mask at 0.
    std::uint32_t mask = 0;
    if (layout == "mono") {
        channels = 1;
        mask = 0x4;
    } else if (layout == "stereo") {
        channels = 2;
        mask = 0x3;
    } else if (layout == "5.1") {
        channels = 6;
        mask = 0x3F;
    } else if (layout == "custom") {
        // "channel_count" is read for the custom layout alone; with a named layout it is ignored,
        // even when it disagrees.
        channels = non_negative_integer(member(args, "channel_count")).value_or(2);
        if (channels < 1 || channels > 32) return refuse("Use 1–32 channels");
    } else {
        return refuse("Unknown channel layout");
    }
    const std::string depth_text = text_member(args, "bit_depth").value_or("32float");
    // Float32 is already set, so the last branch of the chain only has to tell the two accepted
    // spellings of it from unknown text.
    WaveformBitDepth depth = WaveformBitDepth::Float32;
    if (depth_text == "8") depth = WaveformBitDepth::Int8;
    else if (depth_text == "16") depth = WaveformBitDepth::Int16;
    else if (depth_text == "24") depth = WaveformBitDepth::Int24;
    else if (depth_text == "32") depth = WaveformBitDepth::Int32;
    else if (depth_text != "32float" && depth_text != "32 (float)") return refuse("Unsupported bit depth");
    // Used for the default name only: with last_id 4 the document is called "Untitled 5". At the
    // top of the range the number stays put instead of wrapping to 0.
    const std::uint64_t next = editor.last_id == u64_max ? u64_max : editor.last_id + 1;
    // The default name goes through the same check as a given one, and the checked result is what
    // gets stored.
    auto name = check_document_name(text_member(args, "name").value_or(fmt::format("Untitled {}", next)));
    if (!name) return std::unexpected(name.error());
    audio_io::AudioBuffer audio;
    audio.sample_rate = static_cast<std::uint32_t>(rate);
    // The channels exist but hold no samples, so a new document starts with zero frames and gets
    // its length from paste or silence.
    audio.channels.resize(channels);
    return editor.add_document(std::move(*name), std::move(audio), depth, mask, layout, std::nullopt);
}

CommandResult waveform_state_command(Engine& engine, const Json&, const CommandSpec&) {
    return editor_state(engine.waveform);
}

CommandResult waveform_mode_command(Engine& engine, const Json& args, const CommandSpec&) {
    const Json* value = member(args, "waveform");
    // Calling the command without a usable boolean shows the editor; hiding it takes an explicit
    // false.
    engine.waveform.visible = value && value->is_boolean() ? value->get<bool>() : true;
    return Json{{"waveform", engine.waveform.visible}};
}

CommandResult waveform_activate_command(Engine& engine, const Json& args, const CommandSpec&) {
    // Unlike close and save, a missing id is refused here, since falling back to the active
    // document would make the command do nothing useful.
    const auto id = non_negative_integer(member(args, "id"));
    if (!id) return refuse("Choose an audio document");
    WaveformDocument* doc = engine.waveform.find(*id);
    if (!doc) return refuse("Audio file is no longer open");
    engine.waveform.active_id = *id;
    // Activating a document also brings the editor into view, whatever the last mode command set.
    engine.waveform.visible = true;
    return doc->to_json();
}

// ---- select, delete, paste and silence ----------------------------------------------

CommandResult waveform_select_command(Engine& engine, const Json& args, const CommandSpec&) {
    auto doc = engine.waveform.active_document();
    if (!doc) return std::unexpected(doc.error());
    const std::uint64_t start = non_negative_integer(member(args, "start")).value_or(0);
    // Without an end the selection is empty and acts as an insertion point at `start`; with
    // neither argument that point is frame 0.
    const std::uint64_t end = non_negative_integer(member(args, "end")).value_or(start);
    const std::uint64_t frames = (*doc)->frames();
    // Positions are borders between frames, so a value equal to the length is valid and means the
    // end of the file. The two ends may come in either order: start 500 and end 200 are stored as
    // 200..500, which keeps selection_start at or below selection_end for the other handlers.
    // Selecting records no undo step.
    if (start > frames || end > frames) return refuse("Selection lies outside the audio file");
    (*doc)->selection_start = std::min(start, end);
    (*doc)->selection_end = std::max(start, end);
    return (*doc)->to_json();
}

CommandResult waveform_delete_command(Engine& engine, const Json&, const CommandSpec& spec) {
    WaveformEditor& editor = engine.waveform;
    auto found = editor.active_document();
    if (!found) return std::unexpected(found.error());
    WaveformDocument& doc = **found;
    // Room is asked for the whole document, not just the selection, because make_audio_unique
    // below may have to copy the full buffer before frames can be erased from it.
    if (auto room = editor.ensure_room(sat_mul(doc.state.channel_count(), doc.frames())); !room)
        return std::unexpected(room.error());
    if (doc.selection_start == doc.selection_end) return refuse("Select audio first");
    // Captured before the erase, so the step holds the audio and the selection as they were.
    WaveformUndoStep step = WaveformUndoStep::capture(doc, spec.title);
    const auto from = static_cast<std::ptrdiff_t>(doc.selection_start);
    const auto to = static_cast<std::ptrdiff_t>(doc.selection_end);
    // The buffer may be shared with undo steps or the saved state, so the document gets one of its
    // own before anything is erased in place. The range is half open: deleting 100..250 from 1000
    // frames leaves 850.
    for (std::vector<float>& channel : make_audio_unique(doc.state).channels)
        channel.erase(channel.begin() + from, channel.begin() + to);
    // The selected frames are gone, so the selection collapses to the point where they were; a
    // paste right after this puts audio back at the same place.
    doc.selection_end = doc.selection_start;
    doc.record_step(std::move(step));
    return doc.to_json();
}

CommandResult waveform_splice_command(Engine& engine, const Json& args, const CommandSpec& spec, bool silence) {
    WaveformEditor& editor = engine.waveform;
    // Paste and silence share this function: both replace the selection with n new frames, and an
    // empty selection makes that a plain insertion. Holding a reference to the clipboard buffer
    // keeps it alive for the whole edit.
    const SharedAudio clip = editor.clipboard;
    if (!silence && !clip) return refuse("Audio clipboard is empty");
    const std::uint64_t used = editor.memory_in_use();
    auto found = editor.active_document();
    if (!found) return std::unexpected(found.error());
    WaveformDocument& doc = **found;
    // Refers to the buffer the document holds now. It must not be used once that buffer is
    // replaced near the end of the function.
    const audio_io::AudioBuffer& audio = *doc.state.audio;
    const std::uint64_t start = doc.selection_start;
    const std::uint64_t end = doc.selection_end;
    std::uint64_t n = 0;
    if (!silence) {
        // Nothing is resampled or remixed on paste, so a clip with another rate or channel count
        // cannot be placed in the document.
        if (clip->sample_rate != audio.sample_rate || clip->channels.size() != audio.channels.size())
            return refuse("Paste requires matching sample rate and channel count");
        n = clip->frames();
    } else {
        const double seconds = number_member(args, "seconds").value_or(1.0);
        // The negated comparison and the finiteness test refuse NaN as well as zero and negative
        // durations.
        if (!std::isfinite(seconds) || !(seconds > 0.0) || seconds > 3600.0)
            return refuse("Silence duration must be greater than zero and at most one hour");
        // The duration is rounded to the nearest frame: 0.5 seconds at 44100 is 22050 frames,
        // while 0.00001 seconds at 48000 rounds to 0 and is refused. The limits are tested while
        // the count is still a double, because converting an out-of-range double to an integer is
        // undefined.
        const double count = std::round(seconds * audio.sample_rate);
        if (!(count >= 1.0) || count > static_cast<double>(waveform_document_samples))
            return refuse("Silence duration exceeds the editor memory limit");
        n = static_cast<std::uint64_t>(count);
    }
    const std::uint64_t frames = doc.frames();
    // This may wrap when the selection is longer than the file, but the next line tests that case
    // first and refuses before `kept` is used.
    const std::uint64_t kept = frames - (end - start);
    if (end - start > frames || n > u64_max - kept) return refuse("Audio file is too large");
    const std::uint64_t length = kept + n;
    // Limits are counted in samples over all channels, not in frames. One document has its own
    // limit, and the whole editor has another that the new buffer must fit into on top of what is
    // already in use.
    const std::uint64_t samples = sat_mul(length, audio.channels.size());
    if (samples > waveform_document_samples) return refuse("Audio file exceeds the editor memory limit");
    // The subtraction is tested first so that used + samples cannot wrap and slip under the limit.
    if (samples > u64_max - used || used + samples > waveform_editor_samples)
        return refuse("Close audio files to free editor memory");

    // The result is assembled in a fresh buffer, so a refusal halfway through the channels leaves
    // the document as it was.
    auto built = std::make_shared<audio_io::AudioBuffer>();
    built->sample_rate = audio.sample_rate;
    built->channels.resize(audio.channels.size());
    for (std::size_t c = 0; c < audio.channels.size(); ++c) {
        const std::vector<float>& old = audio.channels[c];
        std::vector<float>& out = built->channels[c];
        try {
            // The final length is reserved once. The three appends below add up to exactly that
            // length, so none of them reallocates, and running out of memory shows up here, where
            // it becomes an ordinary refusal.
            out.reserve(length);
        } catch (const std::bad_alloc&) {
            return refuse("Not enough memory for audio edit");
        }
        // Each channel becomes the frames before the selection, then the new frames, then the
        // frames after it; the selected frames in between are left out.
        out.insert(out.end(), old.begin(), old.begin() + static_cast<std::ptrdiff_t>(start));
        if (silence) out.resize(out.size() + n, 0.0f);
        else out.insert(out.end(), clip->channels[c].begin(), clip->channels[c].begin() + static_cast<std::ptrdiff_t>(n));
        out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(end), old.end());
    }
    // The step has to be taken while the document still holds the old buffer; after the next line
    // it would record the result instead.
    WaveformUndoStep step = WaveformUndoStep::capture(doc, spec.title);
    doc.state.audio = std::move(built);
    // The selection now covers what was inserted. With 1000 frames, 200..300 selected and 50
    // frames pasted, 900 are kept, the file becomes 950 long and the selection is 200..250.
    doc.selection_end = start + n;
    doc.record_step(std::move(step));
    return doc.to_json();
}

CommandResult waveform_paste_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    return waveform_splice_command(engine, args, spec, false);
}

CommandResult waveform_silence_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    return waveform_splice_command(engine, args, spec, true);
}

// ---- copy, cut, crop -------------------------------------------------------------------

CommandResult waveform_copy_command(Engine& engine, const Json&, const CommandSpec&) {
    WaveformEditor& editor = engine.waveform;
    auto found = editor.active_document();
    if (!found) return std::unexpected(found.error());
    const WaveformDocument& doc = **found;
    const std::uint64_t start = doc.selection_start;
    const std::uint64_t end = doc.selection_end;
    // For copy an empty selection is an error, not a shorthand for the whole file as it is for
    // gain and normalise.
    if (start == end) return refuse("Select audio first");
    // Only the selected range is duplicated, so only its samples need room.
    if (auto room = editor.ensure_room(sat_mul(doc.state.channel_count(), end - start)); !room)
        return std::unexpected(room.error());
    auto copied = copy_channel_range(doc.state.audio->channels, start, end);
    if (!copied) return std::unexpected(copied.error());
    auto clip = std::make_shared<audio_io::AudioBuffer>();
    clip->channels = std::move(*copied);
    // The rate travels with the samples because paste compares it with the rate of the target
    // document.
    clip->sample_rate = doc.state.audio->sample_rate;
    // The clipboard is replaced only once the copy is complete. The document itself is untouched,
    // so no undo step is recorded.
    editor.clipboard = std::move(clip);
    return Json{{"frames", end - start}};
}

CommandResult waveform_cut_command(Engine& engine, const Json& args, const CommandSpec&) {
    // This row stands in for the one of the cut command. Delete takes the undo title from it, so a
    // cut is recorded under "Delete".
    static constexpr CommandSpec delete_row{.name = "waveform.delete", .title = "Delete"};
    // Copying comes first and its failure ends the command, so audio is never removed without
    // having reached the clipboard.
    if (auto copied = waveform_copy_command(engine, args, delete_row); !copied) return copied;
    return waveform_delete_command(engine, args, delete_row);
}

// The selection of a document, checked against its length.
std::expected<void, CommandError> selection_inside(const WaveformDocument& doc) {
    // An empty selection passes; what it means is left to the caller. Crop and fade refuse it,
    // while gain and normalise take it as the whole file.
    if (doc.selection_end < doc.selection_start || doc.selection_end > doc.frames())
        return refuse("The audio selection is outside the file");
    return {};
}

CommandResult waveform_crop_command(Engine& engine, const Json&, const CommandSpec& spec) {
    WaveformEditor& editor = engine.waveform;
    auto found = editor.active_document();
    if (!found) return std::unexpected(found.error());
    WaveformDocument& doc = **found;
    if (auto inside = selection_inside(doc); !inside) return std::unexpected(inside.error());
    const std::uint64_t start = doc.selection_start;
    const std::uint64_t end = doc.selection_end;
    if (start == end) return refuse("Select audio first");
    // Keeping everything changes nothing, so the command succeeds without allocating or adding an
    // undo step.
    if (start == 0 && end == doc.frames()) return doc.to_json();
    if (auto room = editor.ensure_room(sat_mul(doc.state.channel_count(), end - start)); !room)
        return std::unexpected(room.error());
    // Only the kept range is copied, and the old buffer is not modified, so the undo step can go
    // on using it.
    auto kept = copy_channel_range(doc.state.audio->channels, start, end);
    if (!kept) return std::unexpected(kept.error());
    WaveformUndoStep step = WaveformUndoStep::capture(doc, spec.title);
    auto built = std::make_shared<audio_io::AudioBuffer>();
    built->channels = std::move(*kept);
    // The rate is read from the old buffer, so this has to come before the new one takes its
    // place.
    built->sample_rate = doc.state.audio->sample_rate;
    doc.state.audio = std::move(built);
    // Positions are now counted from the start of the kept audio. Cropping to 100..250 gives a
    // file of 150 frames with all of them, 0..150, selected.
    doc.selection_start = 0;
    doc.selection_end = end - start;
    doc.record_step(std::move(step));
    return doc.to_json();
}

// ---- fades, gain and normalise -----------------------------------------------------------

float fade_gain(std::uint64_t k, std::uint64_t d, bool rising) {
    // The gain of frame k on a straight line from k = 0 to k = d. Callers pass the frame count
    // minus one as d, so both ends are reached exactly: five frames give 0, 0.25, 0.5, 0.75, 1
    // when rising and the reverse when falling.
    const double ratio = static_cast<double>(k) / static_cast<double>(d);
    const float g = static_cast<float>(rising ? ratio : 1.0 - ratio);
    // With d = 0 the first frame would be 0 / 0, which is NaN; it is turned into silence instead
    // of spreading into the audio.
    if (std::isnan(g)) return 0.0f;
    return rising ? std::min(g, 1.0f) : std::clamp(g, 0.0f, 1.0f);
}

CommandResult waveform_fade(Engine& engine, const Json& args, const CommandSpec& spec, bool rising) {
    // The fade is defined by the selection alone. Any argument is refused instead of ignored, so a
    // caller who passes a length learns that it has no effect.
    if (!args.is_object() || !args.empty()) return refuse("Fade takes no parameters; select at least two audio frames");
    WaveformEditor& editor = engine.waveform;
    auto found = editor.active_document();
    if (!found) return std::unexpected(found.error());
    WaveformDocument& doc = **found;
    if (auto inside = selection_inside(doc); !inside) return std::unexpected(inside.error());
    const std::uint64_t start = doc.selection_start;
    const std::uint64_t end = doc.selection_end;
    if (start == end) return refuse("Select audio first");
    const std::uint64_t n = end - start;
    // The ramp divides by n - 1, so one frame would have no slope, only a division by zero.
    if (n < 2) return refuse("Select at least two audio frames to fade");
    const std::uint64_t length = doc.frames();
    const auto& channels = doc.state.audio->channels;
    // The first pass only reads. It validates every channel and finds out whether the fade would
    // alter anything, before any memory is asked for.
    bool changes = false;
    for (const std::vector<float>& channel : channels) {
        // Equal lengths matter because the selection was checked only against the document's frame
        // count, while each channel is indexed on its own.
        if (channel.size() != length) return refuse("Invalid audio channel length");
        if (channel.size() < end) return refuse("Invalid channel selection");
        for (std::uint64_t k = 0; k < n; ++k) {
            const float s = channel[start + k];
            // A nonfinite sample would survive the multiplication, and infinity times a gain of 0
            // even makes NaN, so the fade is refused up front.
            if (!std::isfinite(s)) return refuse("The selected audio contains a nonfinite sample");
            // Compares each sample with the value the second pass would store, using the same
            // gain. Silent samples, and the frame where the gain is 1, do not count as a change.
            if (s != fade_gain(k, n - 1, rising) * s) changes = true;
        }
    }
    // Fading silence ends here, with no new buffer and no undo step.
    if (!changes) return doc.to_json();
    const std::uint64_t samples = sat_mul(length, channels.size());
    // A saturated product means the true size did not fit in 64 bits, so it is refused as too
    // large instead of being treated as a real count.
    if (samples == u64_max) return refuse("Audio processing exceeds the editor memory limit");
    if (auto room = editor.ensure_room(samples); !room) return std::unexpected(room.error());
    auto built = std::make_shared<audio_io::AudioBuffer>();
    built->sample_rate = doc.state.audio->sample_rate;
    try {
        // Whole channels are copied, not just the selection, because the new buffer replaces the
        // old one entirely. An allocation failure is reported as a refusal and the document keeps
        // its audio.
        built->channels.reserve(channels.size());
        for (const std::vector<float>& channel : channels) built->channels.emplace_back(channel);
    } catch (const std::bad_alloc&) {
        return refuse("Not enough memory for audio edit");
    }
    for (std::vector<float>& channel : built->channels) {
        if (channel.size() < end) return refuse("Invalid channel selection");
        // Only the selected frames of the copy are scaled; the samples around them stay as copied.
        for (std::uint64_t k = 0; k < n; ++k) channel[start + k] *= fade_gain(k, n - 1, rising);
    }
    // The document still holds the unfaded buffer here, which is what undo must bring back.
    WaveformUndoStep step = WaveformUndoStep::capture(doc, spec.title);
    doc.state.audio = std::move(built);
    doc.record_step(std::move(step));
    return doc.to_json();
}

CommandResult waveform_fade_in_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    return waveform_fade(engine, args, spec, true);
}

CommandResult waveform_fade_out_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    return waveform_fade(engine, args, spec, false);
}

// Frames of one channel amplified at a time in amplify_beside.
constexpr std::uint64_t gain_block_frames = 16384;

// Builds the amplified document in one pass over its samples: each block of
// the range is copied, amplified, checked for non-finite results and
// compared with the original while it is still in the cache, then appended
// to the new buffer, so no copy of the whole range is made and read again.
CommandResult amplify_beside(WaveformDocument& doc, const CommandSpec& spec, float db, std::uint64_t start,
                             std::uint64_t end) {
    const audio_io::AudioBuffer& audio = *doc.state.audio;
    // All channels are checked before any iterator up to `end` is formed, since one past the end
    // of a shorter channel would be undefined.
    for (const std::vector<float>& channel : audio.channels)
        if (channel.size() < end) return refuse("Invalid channel selection");
    auto built = std::make_shared<audio_io::AudioBuffer>();
    built->sample_rate = audio.sample_rate;
    built->channels.resize(audio.channels.size());
    // One scratch block serves all channels, so after the first full block its memory is reused.
    std::vector<float> block;
    bool differs = false;
    for (std::size_t c = 0; c < audio.channels.size(); ++c) {
        const std::vector<float>& old = audio.channels[c];
        std::vector<float>& out = built->channels[c];
        // The result has the same length as the original, so with this room the appends below do
        // not move the data, and lack of memory is noticed before the channel is processed.
        if (!base::reserve_large(out, old.size())) return refuse("Not enough memory for audio edit");
        const auto at = [&](std::uint64_t frame) { return old.begin() + static_cast<std::ptrdiff_t>(frame); };
        out.insert(out.end(), old.begin(), at(start));
        // The last block may be short: a range of 40000 frames is handled as 16384, 16384 and 7232
        // frames.
        for (std::uint64_t first = start; first < end; first += gain_block_frames) {
            const std::uint64_t last = std::min(end, first + gain_block_frames);
            block.assign(at(first), at(last));
            // The helpers here work on a set of channels, so the block is passed as a set of one.
            dsp::apply_gain_db(std::span(&block, 1), db);
            // A large gain can push a float past its range to infinity. Refusing here drops the
            // partly built buffer and leaves the document alone.
            if (model::any_non_finite_sample(std::span(&block, 1)))
                return refuse("The gain would exceed the audio sample range");
            // Once one difference is known the comparison is skipped for the remaining blocks.
            differs = differs || range_differs(std::span(&old, 1), std::span(&block, 1), first, last);
            out.insert(out.end(), block.begin(), block.end());
        }
        out.insert(out.end(), at(end), old.end());
    }
    // When no sample came out different, the new buffer is dropped and no undo step is recorded.
    if (!differs) return doc.to_json();
    WaveformUndoStep step = WaveformUndoStep::capture(doc, spec.title);
    doc.state.audio = std::move(built);
    doc.record_step(std::move(step));
    return doc.to_json();
}

CommandResult waveform_level(Engine& engine, const Json& args, const CommandSpec& spec, bool normalise) {
    // Gain and normalise differ in the name and range of their one argument. It is required, and a
    // value out of range is refused, not clamped.
    const std::optional<double> value = number_member(args, normalise ? "target_db" : "db");
    const double lo = normalise ? base::silence_db : -96.0;
    const double hi = normalise ? 0.0 : 96.0;
    if (!value || !std::isfinite(*value) || *value < lo || *value > hi)
        return refuse(normalise ? "Enter a finite peak level from -144 to 0 dBFS" : "Enter a finite gain from -96 to 96 dB");
    WaveformEditor& editor = engine.waveform;
    auto found = editor.active_document();
    if (!found) return std::unexpected(found.error());
    WaveformDocument& doc = **found;
    if (auto inside = selection_inside(doc); !inside) return std::unexpected(inside.error());
    const std::uint64_t length = doc.frames();
    // An empty selection stands for the whole file, while the selection stored in the document
    // stays empty.
    const bool whole = doc.selection_start == doc.selection_end;
    const std::uint64_t start = whole ? 0 : doc.selection_start;
    const std::uint64_t end = whole ? length : doc.selection_end;
    // After that substitution the range can be empty only when the document has no frames at all.
    if (start == end) return refuse("Select audio first");
    const std::uint64_t span = end - start;
    const std::uint64_t channel_count = doc.state.channel_count();
    // Room is needed for a copy of the range and possibly one of the whole document. For 1000
    // stereo frames with 200 selected that is (1000 + 200) * 2 = 2400 samples. The overflow tests
    // here make the plain arithmetic in the next call exact.
    if (length > u64_max - span || sat_mul(length + span, channel_count) == u64_max)
        return refuse("Audio processing exceeds the editor memory limit");
    if (auto room = editor.ensure_room((length + span) * channel_count); !room) return std::unexpected(room.error());
    // Gain needs nothing but the sample at hand and can work in blocks. Normalise has to know the
    // peak first, so it goes on below with a full copy of the range.
    if (!normalise) return amplify_beside(doc, spec, static_cast<float>(*value), start, end);
    auto copies = copy_channel_range(doc.state.audio->channels, start, end);
    if (!copies) return std::unexpected(copies.error());
    // Works on the copies, so the document is still intact if the result is refused or turns out
    // to be identical.
    dsp::normalize_peak(*copies, static_cast<float>(*value), false);
    if (model::any_non_finite_sample(*copies)) return refuse("The gain would exceed the audio sample range");
    if (!range_differs(doc.state.audio->channels, *copies, start, end)) return doc.to_json();
    // Taken before the use count is read, so that a step holding on to the buffer counts as one of
    // its owners.
    WaveformUndoStep step = WaveformUndoStep::capture(doc, spec.title);
    if (start == 0 && end == length && doc.state.audio.use_count() > 1) {
        // The results are the whole new file: taking them saves copying the
        // shared buffer only to overwrite every sample of it.
        auto built = std::make_shared<audio_io::AudioBuffer>();
        built->sample_rate = doc.state.audio->sample_rate;
        built->channels = std::move(*copies);
        doc.state.audio = std::move(built);
        doc.record_step(std::move(step));
        return doc.to_json();
    }
    // For part of a file the untouched frames must stay, so the results are written over the range
    // in a buffer the document does not share. Writing into a shared one would alter the audio
    // that undo returns to.
    audio_io::AudioBuffer& audio = make_audio_unique(doc.state);
    for (std::size_t c = 0; c < audio.channels.size() && c < copies->size(); ++c) {
        std::vector<float>& channel = audio.channels[c];
        if (channel.size() < end) return refuse("Invalid channel selection");
        std::copy((*copies)[c].begin(), (*copies)[c].end(), channel.begin() + static_cast<std::ptrdiff_t>(start));
    }
    doc.record_step(std::move(step));
    return doc.to_json();
}

CommandResult waveform_gain_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    return waveform_level(engine, args, spec, false);
}

CommandResult waveform_normalize_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    return waveform_level(engine, args, spec, true);
}

// ---- undo and redo ---------------------------------------------------------------------

// Moves the newest step of `from` back into the document and the current
// state onto `to`, untrimmed.
CommandResult step_back(Engine& engine, bool redo) {
    auto found = engine.waveform.active_document();
    if (!found) return std::unexpected(found.error());
    WaveformDocument& doc = **found;
    WaveformHistory& from = redo ? doc.redo : doc.undo;
    WaveformHistory& to = redo ? doc.undo : doc.redo;
    // Having nothing to undo or redo is not an error; the answer is simply the unchanged document.
    if (from.empty()) return doc.to_json();
    WaveformUndoStep step = from.take_back();
    // The current state is captured before it is overwritten, under the title of the step being
    // reversed. Undoing a "Crop" therefore puts a "Crop" on the redo side, and redo later moves it
    // back the same way.
    to.push_back(WaveformUndoStep::capture(doc, step.title));
    doc.state = std::move(step.state);
    doc.selection_start = step.selection_start;
    doc.selection_end = step.selection_end;
    // The revision goes up even when the content goes back, so a reader that compares revisions
    // notices undo and redo as changes.
    ++doc.revision;
    return doc.to_json();
}

CommandResult waveform_undo_command(Engine& engine, const Json&, const CommandSpec&) { return step_back(engine, false); }

CommandResult waveform_redo_command(Engine& engine, const Json&, const CommandSpec&) { return step_back(engine, true); }

// ---- open, save and close -----------------------------------------------------------------

CommandResult waveform_open_command(Engine& engine, const Json& args, const CommandSpec&) {
    const std::optional<std::string> path = text_member(args, "path");
    if (!path) return refuse("Choose an audio file");
    std::error_code ec;
    // The size is tested before the file is opened, so an oversized file is refused without
    // reading it. The error code form reports a missing file as a result instead of throwing.
    const std::uintmax_t size = std::filesystem::file_size(*path, ec);
    if (ec) return std::unexpected(io_error_to_command_error(fmt::format("{}: {}", *path, ec.message())));
    if (size > waveform_file_limit) return refuse("Audio file exceeds the editor memory limit");
    // The read stops one byte past the limit, so a file that grew since its
    // size was taken is noticed without reading all of it.
    std::FILE* file = std::fopen(path->c_str(), "rb");
    if (!file) return std::unexpected(io_error_to_command_error(fmt::format("{}: {}", *path, std::strerror(errno))));
    // The room is left uninitialised: the read fills it, and zeroing a
    // quarter-gigabyte buffer first costs as much as the read.
    std::size_t room = static_cast<std::size_t>(size) + 1;
    // The buffer has one byte more than the file should fill. An unchanged file therefore never
    // fills it, and the next read returns 0 and ends the loop without growing.
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(room);
    base::advise_huge_pages(bytes.get(), room);
    std::size_t got = 0;
    for (;;) {
        // A full buffer means the file is longer than its reported size. The room doubles, capped
        // at one byte over the limit; once that is full too, reading stops and the length check
        // after the loop refuses the file.
        if (got == room) {
            if (room > waveform_file_limit) break;
            const std::size_t grown = std::min<std::size_t>(room * 2, waveform_file_limit + 1);
            auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
            std::memcpy(larger.get(), bytes.get(), got);
            bytes = std::move(larger);
            room = grown;
        }
        const std::size_t n = std::fread(bytes.get() + got, 1, room - got, file);
        got += n;
        // A count of 0 means either the end of the file or a read error, so the error flag is
        // examined after the loop.
        if (n == 0) break;
    }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may set errno itself and hide the cause of the failed read.
    const int error = errno;
    std::fclose(file);
    if (failed) return std::unexpected(io_error_to_command_error(fmt::format("{}: {}", *path, std::strerror(error))));
    if (got > waveform_file_limit) return refuse("Audio file exceeds the editor memory limit");
    // The span refers to the local buffer, which is released when this function returns.
    return read_audio_document(engine.waveform, *path, std::span<const std::uint8_t>(bytes.get(), got));
}

// Paths as components: repeated "/" and "." components do not matter, and
// a leading "/" does.
std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> parts;
    // The root is kept as a component of its own, so "/a//./b.wav" gives "/", "a", "b.wav" while
    // "a/b.wav" gives only "a" and "b.wav". A ".." is kept as it stands. The parts are views into
    // `path`, which must outlive them.
    if (path.starts_with('/')) parts.emplace_back("/");
    std::size_t at = 0;
    while (at <= path.size()) {
        // When no slash is left, find returns npos, and the minimum turns that into the end of the
        // text. The position then moves past the size and the loop ends.
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, slash - at);
        if (!part.empty() && part != ".") parts.push_back(part);
        at = slash + 1;
    }
    return parts;
}

bool same_editor_file(std::string_view a, std::string_view b) {
    // Comparing the spelling first also works for files that do not exist yet.
    if (path_components(a) == path_components(b)) return true;
    std::error_code ec;
    // Different spellings can still reach one file, for example through a link, so the file system
    // is asked as well. An error, such as a missing file, counts as not the same.
    return std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), ec) && !ec;
}

std::string temp_file_name(std::uint64_t id) {
    // The process id, the document id and the time in nanoseconds together keep names from
    // different processes, documents and saves apart. A clock set before the epoch counts as 0,
    // which avoids a minus sign in the name.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    return fmt::format(".tovrin-audio-save-{}-{}-{}.tmp", ::getpid(), id, ns);
}

CommandResult waveform_save_command(Engine& engine, const Json& args, const CommandSpec&) {
    auto found = chosen_document(engine.waveform, args);
    if (!found) return std::unexpected(found.error());
    WaveformDocument& doc = **found;
    // An explicit path wins over the one the document already has. A document with neither, such
    // as a new one, cannot be saved until a name is given.
    std::optional<std::string> target = text_member(args, "path");
    if (!target) target = doc.path;
    if (!target) return refuse("Choose a WAV file name");
    // Tested on the final target, so it also catches a save without a path that would fall back to
    // the protected file.
    if (doc.save_as_path && same_editor_file(*target, *doc.save_as_path))
        return refuse("This WAV contains metadata. Save As to a different file to keep the original.");
    // The comparison ignores ASCII case, so "TAKE.WAV" is accepted.
    if (!base::ascii_lower(*target).ends_with(".wav")) return refuse("Save audio files with a .wav extension");
    // Built before any file is created, so a document that cannot be described by a header leaves
    // nothing on disk.
    auto header = document_wav_header(doc);
    if (!header) return std::unexpected(header.error());
    auto file = base::AtomicFileWriter::open_new(*target, temp_file_name(doc.id));
    if (!file) return std::unexpected(io_error_to_command_error(file.error().text));
    // A failed write returns before the name, path and saved state are touched, so the document
    // still counts as it did before the attempt.
    if (auto written = write_document_wav(doc, *header, *file); !written) return std::unexpected(written.error());
    const std::size_t slash = target->rfind('/');
    const std::string_view last = slash == std::string::npos ? std::string_view(*target)
                                                             : std::string_view(*target).substr(slash + 1);
    // The document is named after the last path component: "/music/take.wav" becomes "take.wav".
    // If that part is not valid UTF-8 the full path is used. `last` is a view into the target, so
    // the name must be set before the target is moved away on the next line.
    doc.name = !last.empty() && base::is_valid_utf8(last) ? std::string(last) : *target;
    doc.path = std::move(*target);
    // The state just written becomes the reference for later checks of unsaved changes.
    doc.saved = doc.state;
    doc.last_export.reset();
    return Json{{"document", doc.to_json()}, {"saved", true}};
}

CommandResult waveform_close_command(Engine& engine, const Json& args, const CommandSpec&) {
    WaveformEditor& editor = engine.waveform;
    auto found = chosen_document(editor, args);
    if (!found) return std::unexpected(found.error());
    const Json* discard = member(args, "discard");
    // Unsaved changes are dropped only on a literal true; a missing "discard" or one of another
    // type still refuses.
    if ((*found)->is_modified() && !(discard && discard->is_boolean() && discard->get<bool>()))
        return refuse("Audio file has unsaved changes");
    // The id and index are read before the erase, because afterwards the pointer refers to the
    // following document or to nothing.
    const std::uint64_t id = (*found)->id;
    const auto index = static_cast<std::size_t>(*found - editor.documents.data());
    editor.documents.erase(editor.documents.begin() + static_cast<std::ptrdiff_t>(index));
    // Closing a background document leaves the active one alone. Otherwise the document that moved
    // into the freed place becomes active, or the new last one: with three open, closing index 1
    // activates the former index 2, and closing index 2 activates index 1.
    if (editor.active_id == id) {
        if (editor.documents.empty()) editor.active_id.reset();
        else editor.active_id = editor.documents[std::min(index, editor.documents.size() - 1)].id;
    }
    return editor_state(editor);
}

// ---- the table ---------------------------------------------------------------------------

constexpr CommandSpec waveform_rows[] = {
    {.name = "waveform.new", .title = "New Audio File", .args = "name?, sample_rate?, channels: mono|stereo|5.1|custom, channel_count?, bit_depth: 8|16|24|32float", .check = &always_available, .handler = &waveform_new_command},
    {.name = "waveform.open", .title = "Open Audio File", .args = "path", .check = &always_available, .handler = &waveform_open_command},
    {.name = "waveform.state", .title = "Audio Documents", .args = "", .check = &always_available, .handler = &waveform_state_command},
    {.name = "waveform.mode", .title = "Audio Editor Mode", .args = "waveform: bool", .check = &always_available, .handler = &waveform_mode_command},
    {.name = "waveform.activate", .title = "Activate Audio File", .args = "id", .check = &always_available, .handler = &waveform_activate_command},
    {.name = "waveform.close", .title = "Close Audio File", .args = "id?, discard?", .check = &audio_document_open_check, .handler = &waveform_close_command},
    {.name = "waveform.select", .title = "Select Audio", .args = "start, end (frames)", .check = &audio_document_open_check, .handler = &waveform_select_command},
    {.name = "waveform.copy", .title = "Copy", .args = "", .check = &audio_document_open_check, .handler = &waveform_copy_command},
    {.name = "waveform.cut", .title = "Cut", .args = "", .check = &audio_document_open_check, .handler = &waveform_cut_command},
    {.name = "waveform.delete", .title = "Delete", .args = "", .check = &audio_document_open_check, .handler = &waveform_delete_command},
    {.name = "waveform.crop", .title = "Crop", .args = "Keep the selected frames", .check = &audio_document_open_check, .handler = &waveform_crop_command},
    {.name = "waveform.fade_in", .title = "Fade In", .args = "Linear 0..1 over an explicit selection of at least two frames", .check = &audio_document_open_check, .handler = &waveform_fade_in_command},
    {.name = "waveform.fade_out", .title = "Fade Out", .args = "Linear 1..0 over an explicit selection of at least two frames", .check = &audio_document_open_check, .handler = &waveform_fade_out_command},
    {.name = "waveform.gain", .title = "Amplify", .args = "db: -96..96; selection or whole file", .check = &audio_document_open_check, .handler = &waveform_gain_command},
    {.name = "waveform.normalize", .title = "Normalize", .args = "target_db: -144..0; linked channels; selection or whole file", .check = &audio_document_open_check, .handler = &waveform_normalize_command},
    {.name = "waveform.paste", .title = "Paste", .args = "", .check = &audio_document_open_check, .handler = &waveform_paste_command},
    {.name = "waveform.silence", .title = "Insert Silence", .args = "seconds", .check = &audio_document_open_check, .handler = &waveform_silence_command},
    {.name = "waveform.undo", .title = "Undo", .args = "", .check = &audio_document_open_check, .handler = &waveform_undo_command},
    {.name = "waveform.redo", .title = "Redo", .args = "", .check = &audio_document_open_check, .handler = &waveform_redo_command},
    {.name = "waveform.save", .title = "Save Audio File", .args = "path?", .check = &audio_document_open_check, .handler = &waveform_save_command},
};

}  // namespace

// The rows have static storage, so the returned span stays valid for the life of the program.
std::span<const CommandSpec> waveform_commands() { return waveform_rows; }

}  // namespace wavelark::engine
