// One plug-in call on the audio thread: nothing here allocates or waits.

#include <algorithm>
#include <cmath>
#include <limits>

#include "wavelark/clap_host/ffi.hpp"
#include "wavelark/plugin_host/processor.hpp"

namespace wavelark::clap_host {

namespace {


// The context is the instance's input_events vector, set up by process_block and flush_params. A
// missing list reads as empty.
std::uint32_t in_size(const clap_input_events* list) {
    if (!list || !list->ctx) return 0;
    const auto* events = static_cast<const std::vector<ClapEventSlot>*>(list->ctx);
    return static_cast<std::uint32_t>(std::min<std::size_t>(events->size(), std::numeric_limits<std::uint32_t>::max()));
}

// The pointer leads into the vector itself, so input_events must not change while the plug-in's
// call runs. The plug-in reads the type from the header and then treats it as the full event.
const clap_event_header* in_get(const clap_input_events* list, std::uint32_t index) {
    if (!list || !list->ctx) return nullptr;
    const auto* events = static_cast<const std::vector<ClapEventSlot>*>(list->ctx);
    if (index >= events->size()) return nullptr;
    return &(*events)[index].header;
}

// Values and the gestures around them (marked as the editor side reads
// them, plugin_host::report_kind); every other event is passed over.
bool out_push(const clap_output_events* list, const clap_event_header* event) {
    // Events that are passed over are still answered with true, so the plug-in does not take them
    // for a failed push and try again.
    if (!list || !list->ctx || !event || event->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
    auto* edits = static_cast<std::vector<std::pair<clap_id, double>>*>(list->ctx);
    // The list may fill its reserved capacity but not grow beyond it, because growing would
    // allocate on the audio thread. Further events of this call are dropped.
    if (edits->size() >= edits->capacity()) return true;
    // The size is checked before the cast, so an event shorter than its type claims is not read
    // past its end.
    if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof(clap_event_param_value)) {
        const auto* value = reinterpret_cast<const clap_event_param_value*>(event);
        // Gesture marks travel in the same list as values that are not finite. A NaN from the
        // plug-in would be mistaken for one, so it is left out.
        if (std::isfinite(value->value)) edits->emplace_back(value->param_id, value->value);
    } else if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) &&
               event->size >= sizeof(clap_event_param_gesture)) {
        const auto* gesture = reinterpret_cast<const clap_event_param_gesture*>(event);
        edits->emplace_back(gesture->param_id, event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                   ? plugin_host::gesture_begin_report
                                                   : plugin_host::gesture_end_report);
    }
    return true;
}

// Turns a queued event into its CLAP form, with its time counted from the start of the block:
// offset 700 in a block starting at 512 becomes 188. An event that lies before the start gets 0,
// since the unsigned subtraction would wrap to a huge time.
ClapEventSlot convert(const PendingEvent& e, std::uint32_t start) {
    ClapEventSlot slot{};
    const std::uint32_t time = e.offset > start ? e.offset - start : 0;
    switch (e.kind) {
    case PendingEvent::Kind::ParamValue:
        slot.param = {};
        slot.param.header = {sizeof(clap_event_param_value), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        slot.param.param_id = e.param_id;
        slot.param.cookie = nullptr;
        // In CLAP, -1 in the note fields is a wildcard: the value applies to the parameter as a
        // whole and not to a single note, port, channel or key.
        slot.param.note_id = -1;
        slot.param.port_index = slot.param.channel = slot.param.key = -1;
        slot.param.value = e.value;
        break;
    case PendingEvent::Kind::NoteOn:
    case PendingEvent::Kind::NoteOff:
        slot.note = {};
        slot.note.header = {sizeof(clap_event_note), time, CLAP_CORE_EVENT_SPACE_ID,
                            e.kind == PendingEvent::Kind::NoteOn ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, 0};
        // No note id is assigned, so the plug-in matches a note off to its note by port, channel
        // and key. Port and channel stay at the 0 set above.
        slot.note.note_id = -1;
        slot.note.key = e.key;
        slot.note.velocity = e.kind == PendingEvent::Kind::NoteOn ? e.value : 0.0;
        break;
    case PendingEvent::Kind::Midi:
        slot.midi = {};
        slot.midi.header = {sizeof(clap_event_midi), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        std::copy(std::begin(e.midi), std::end(e.midi), slot.midi.data);
        break;
    }
    return slot;
}

// Points the C records at the sample vectors again before each block, so no pointer is kept from
// an earlier state of the set. make leaves these pointers null.
void fill_records(ClapAudioBuffers& set) {
    for (std::size_t p = 0; p < set.records.size(); ++p) {
        auto& ptrs = set.pointers[p];
        for (std::size_t c = 0; c < ptrs.size(); ++c) ptrs[c] = set.channels[p][c].data();
        // The second field, the 64-bit buffers, is null: audio is passed as 32-bit floats. A port
        // without channels keeps its record, so that port indices still match the plug-in's.
        set.records[p] = {ptrs.empty() ? nullptr : ptrs.data(), nullptr, static_cast<std::uint32_t>(ptrs.size()), 0, 0};
    }
}

}  // namespace

// Does the allocation for the audio buffers ahead of time, so that process_block can run without
// it. The port list {2, 0} gives two records, the second with no channels.
ClapAudioBuffers ClapAudioBuffers::make(std::span<const std::uint32_t> port_channels, std::uint32_t frames) {
    ClapAudioBuffers set;
    set.frame_capacity = frames;
    for (const std::uint32_t count : port_channels) {
        const std::uint32_t n = std::min<std::uint32_t>(count, 64);
        set.channels.emplace_back(n, std::vector<float>(frames, 0.0f));
        set.pointers.emplace_back(n, nullptr);
        set.records.push_back({});
    }
    return set;
}

// Runs one block that begins at frame start of the host's buffer. The events in due must be sorted
// and carry offsets in that buffer, not in the block.
base::Result<clap_process_status, std::string_view> ClapInstance::process_block(std::uint32_t frames, std::int64_t steady_time,
                                                            ClapAudioBuffers& inputs, ClapAudioBuffers& outputs,
                                                            std::span<const PendingEvent> due, std::uint32_t start) {
    if (!activated) return std::unexpected<std::string_view>("not active");
    // The plug-in was activated for at most max_frames, and it writes straight into the buffers,
    // so a block longer than either is refused before the plug-in sees it.
    if (frames == 0 || frames > max_frames || frames > inputs.frame_capacity || frames > outputs.frame_capacity)
        return std::unexpected<std::string_view>("block larger than the activated size");
    // Processing starts with the first block after activation. A refusal leaves the flag unset, so
    // the next block tries again.
    if (!processing) {
        if (plugin->start_processing && !plugin->start_processing(plugin))
            return std::unexpected<std::string_view>("start_processing failed");
        processing = true;
    }
    if (!plugin->process) return std::unexpected<std::string_view>("plugin has no process");

    input_events.clear();
    for (const PendingEvent& e : due) {
        // Stops at the reserved capacity, because a larger vector would mean an allocation here.
        // Events beyond it are left out.
        if (input_events.size() == event_capacity) break;
        input_events.push_back(convert(e, start));
    }
    fill_records(inputs);
    fill_records(outputs);
    output_edits.clear();

    // Both lists live on the stack, so they are valid for this one call and no longer.
    const clap_input_events in{&input_events, &in_size, &in_get};
    const clap_output_events out{&output_edits, &out_push};
    clap_process record{};
    record.steady_time = steady_time;
    record.frames_count = frames;
    // A null transport tells the plug-in that the host runs free, with no tempo or song position.
    record.transport = nullptr;
    record.audio_inputs = inputs.records.empty() ? nullptr : inputs.records.data();
    record.audio_inputs_count = static_cast<std::uint32_t>(inputs.records.size());
    record.audio_outputs = outputs.records.empty() ? nullptr : outputs.records.data();
    record.audio_outputs_count = static_cast<std::uint32_t>(outputs.records.size());
    record.in_events = &in;
    record.out_events = &out;
    const clap_process_status status = plugin->process(plugin, &record);

    // Comes before the status check, so edits made during a failing block still reach their
    // readers.
    hand_out_edits();
    if (status == CLAP_PROCESS_ERROR) return std::unexpected<std::string_view>("plugin reported a processing error");
    return status;
}

void ClapInstance::hand_out_edits() {
    // Replaced on each call, also by an empty list, so that the processor does not take the same
    // edits twice.
    reported.assign(output_edits.begin(), output_edits.end());
    if (output_edits.empty()) return;
    EditList& list = host_shared->edits;
    // The audio thread must not wait for a reader. If the lock is taken, these edits miss the
    // shared list, but the processor still finds them in reported.
    if (list.mutex.try_lock()) {
        for (const auto& pair : output_edits) {
            if (list.pairs.size() >= ClapHostShared::edit_capacity) break;
            list.pairs.push_back(pair);
        }
        list.mutex.unlock();
    }
    output_edits.clear();
}

// Passes parameter values without running audio; notes and MIDI are skipped. False means the
// plug-in has no flush, and the caller must then find another way to deliver the values.
bool ClapInstance::flush_params(std::span<const PendingEvent> events) {
    if (!params || !params->flush) return false;
    input_events.clear();
    for (const PendingEvent& e : events) {
        if (input_events.size() == event_capacity) break;
        // Using the event's own offset as the start gives it time 0, since a flush has no frames
        // to place it in.
        if (e.kind == PendingEvent::Kind::ParamValue) input_events.push_back(convert(e, e.offset));
    }
    output_edits.clear();
    const clap_input_events in{&input_events, &in_size, &in_get};
    const clap_output_events out{&output_edits, &out_push};
    params->flush(plugin, &in, &out);
    input_events.clear();
    hand_out_edits();
    return true;
}

}  // namespace wavelark::clap_host
