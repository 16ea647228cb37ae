// A plug-in's component and controller: set-up, configuration, one block,
// tear-down.

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "wavelark/base/log.hpp"
#include "wavelark/plugin_host/crash_note.hpp"
#include "wavelark/vst3_host/ffi.hpp"

namespace wavelark::vst3_host {

namespace {

// Drives one plug-in instance from creation to tear-down. create_vst3_instance builds the
// component, finds or makes its controller and links the two; configure must then succeed before
// process_block accepts audio, and may be called again for new settings. The active and processing
// flags record how far the plug-in has been taken, so that configure and teardown undo just those
// steps, in reverse order. This helper bounds the bus count a plug-in reports to 0 up to
// bus_limit.
std::int32_t bus_count(vst3::IComponent* c, vst3::MediaType type, vst3::BusDirection dir) {
    return std::clamp(c->getBusCount(type, dir), 0, static_cast<std::int32_t>(Vst3Instance::bus_limit));
}

}  // namespace

Vst3AudioBuffers Vst3AudioBuffers::make(std::span<const std::uint32_t> bus_channels, std::uint32_t frames) {
    Vst3AudioBuffers b;
    b.frame_capacity = frames;
    for (const std::uint32_t n : bus_channels) {
        // At most 64 channels per bus, the same ceiling bus_channel_counts has. Channel counts {2,
        // 1} with 512 frames give two buses holding three zeroed buffers of 512 floats.
        auto& chans = b.channels.emplace_back(std::min<std::uint32_t>(n, 64), std::vector<float>(frames, 0.0f));
        auto& ptrs = b.pointers.emplace_back();
        // The pointers refer to the heap storage of the inner vectors, which stays in place when
        // the whole object is moved out to the caller.
        for (auto& c : chans) ptrs.push_back(c.data());
    }
    b.records.resize(bus_channels.size());
    return b;
}

Vst3Result<std::unique_ptr<Vst3Instance>> create_vst3_instance(std::shared_ptr<Vst3Module> module, const ClassId& class_id) {
    const std::string id_text = class_id_text(class_id);
    auto fail = [&](const char* message) { return base::fail(Vst3Error::create(id_text, message)); };
    // The plug-in's own code runs from here on: noted, so that a crash in it is known at the next start.
    const std::string full_id = "vst3:" + id_text;
    // Checked before any call into the factory, so a plug-in blamed for ending the last run is not
    // entered again until a rescan.
    if (plugin_host::plugin_is_held(full_id)) return fail("it ended the last run; rescan the plugins to try it again");
    const plugin_host::PluginCallNote note(full_id);
    Ref<Vst3HostContext> host(new Vst3HostContext);
    // The factory takes the class id as 16 raw chars, so the bytes are copied as they are, not as
    // text.
    char cid[16];
    std::memcpy(cid, class_id.data(), 16);
    void* object = nullptr;
    // This plain pointer is used again for the controller after module has been moved from. It
    // stays valid because the instance then holds the module.
    vst3::IPluginFactory* factory = module->factory;
    if (factory->createInstance(cid, vst3::IComponent_iid.bytes, &object) != vst3::kResultOk || !object)
        return fail("factory cannot create the component");
    // The factory hands over a reference that the caller owns. Ref takes it over, so the early
    // return below releases the component.
    Ref<vst3::IComponent> component(static_cast<vst3::IComponent*>(object));
    if (component->initialize(host->application()) != vst3::kResultOk) return fail("component initialize failed");

    auto inst = std::make_unique<Vst3Instance>();
    inst->class_id = id_text;
    inst->component = std::move(component);
    // Recorded at once, so that teardown terminates the component if a later step fails.
    inst->component_initialized = true;
    inst->host = host;
    inst->input_changes = Ref<HostParameterChanges>(new HostParameterChanges);
    inst->output_changes = Ref<HostParameterChanges>(new HostParameterChanges);
    inst->input_events = Ref<HostEventList>(new HostEventList);
    inst->output_events = Ref<HostEventList>(new HostEventList);
    inst->editor = std::make_shared<Vst3EditorState>();
    inst->module = std::move(module);

    inst->processor = query<vst3::IAudioProcessor>(inst->component.get(), vst3::IAudioProcessor_iid);
    if (!inst->processor) return fail("no IAudioProcessor");  // the instance's tear-down undoes the rest

    // Some plug-ins implement component and controller in one object. It was initialized above as
    // the component, so controller_initialized stays false and teardown does not terminate it
    // twice.
    if (auto own = query<vst3::IEditController>(inst->component.get(), vst3::IEditController_iid)) {
        inst->controller = std::move(own);
        inst->controller_is_component = true;
    } else {
        // Otherwise the controller is a class of its own, which the component names and the same
        // factory creates. It needs its own initialize and, later, its own terminate.
        char controller_cid[16] = {};
        void* c = nullptr;
        if (inst->component->getControllerClassId(controller_cid) == vst3::kResultOk &&
            factory->createInstance(controller_cid, vst3::IEditController_iid.bytes, &c) == vst3::kResultOk && c) {
            Ref<vst3::IEditController> controller(static_cast<vst3::IEditController*>(c));
            if (controller->initialize(host->application()) == vst3::kResultOk) {
                inst->controller = std::move(controller);
                inst->controller_initialized = true;
            } else {
                base::log_warn(ffi_target, "vst3 {}: controller initialize failed; parameters unavailable", id_text);
            }
        }
    }
    // A plug-in without a controller is still usable for audio. It has no parameters to show, and
    // the steps below all need a controller.
    if (!inst->controller) return inst;

    if (!inst->controller_is_component) {
        auto a = query<vst3::IConnectionPoint>(inst->component.get(), vst3::IConnectionPoint_iid);
        auto b = query<vst3::IConnectionPoint>(inst->controller.get(), vst3::IConnectionPoint_iid);
        // The two halves are linked in both directions, and only if both offer a connection point.
        // Storing the points tells teardown that there is a link to undo.
        if (a && b) {
            a->connect(b.get());
            b->connect(a.get());
            inst->component_point = std::move(a);
            inst->controller_point = std::move(b);
        }
    }
    {
        Ref<MemoryStream> stream(new MemoryStream);
        if (inst->component->getState(stream.get()) == vst3::kResultOk) {
            // Writing left the position at the end of the stream, so without this the controller
            // would read no bytes. The state lets a separate controller show the component's
            // actual values.
            stream->rewind();
            inst->controller->setComponentState(stream.get());
        }
    }
    inst->controller->setComponentHandler(host->handler());
    // The editor state holds its own reference to the controller, which teardown drops under the
    // editor's mutex.
    inst->editor->controller = inst->controller;
    return inst;
}

std::vector<std::uint32_t> Vst3Instance::bus_channel_counts(vst3::BusDirection dir, std::size_t count) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < count; ++i) {
        vst3::SpeakerArrangement arr = 0;
        const auto index = static_cast<vst3::int32>(i);
        if (processor && processor->getBusArrangement(dir, index, arr) == vst3::kResultOk) {
            // An arrangement has one bit for each speaker, so the number of set bits is the
            // channel count: stereo has two bits set and gives 2.
            out.push_back(static_cast<std::uint32_t>(std::popcount(arr)));
            continue;
        }
        vst3::BusInfo info{};
        // Without an arrangement the bus's own description is used. A bus that cannot be described
        // counts as 0 channels but keeps its place, so list index and bus index stay equal.
        out.push_back(component->getBusInfo(vst3::kAudio, dir, index, info) == vst3::kResultOk
                          ? static_cast<std::uint32_t>(std::clamp(info.channelCount, 0, 64))
                          : 0u);
    }
    return out;
}

// Takes the plug-in to the active state for a sample rate and block size, and returns the bus
// layout it really has. On failure active stays false, so process_block refuses blocks until a
// later call succeeds.
Vst3Result<Vst3BusLayout> Vst3Instance::configure(double sample_rate, std::uint32_t max_block, bool mono) {
    auto fail = [](const char* message) { return base::fail(Vst3Error::processing(message)); };
    // VST3 allows bus arrangements and processing setup to change only while the component is
    // inactive, so a running plug-in is stopped first, processing before activation.
    if (processing && processor) processor->setProcessing(0);
    processing = false;
    if (active) component->setActive(0);
    active = false;
    vst3::IComponent* c = component.get();
    const auto ins = bus_count(c, vst3::kAudio, vst3::kInput);
    const auto outs = bus_count(c, vst3::kAudio, vst3::kOutput);
    if (!processor) return fail("no audio processor");
    Ref<vst3::IAudioProcessor> held = processor;

    auto arrangements = [&](vst3::BusDirection dir, std::int32_t n, vst3::SpeakerArrangement first) {
        std::vector<vst3::SpeakerArrangement> list;
        for (std::int32_t i = 0; i < n; ++i) {
            vst3::SpeakerArrangement arr = 0;
            // The other buses are proposed with the arrangement they have now, or stereo if it
            // cannot be read, so the request changes the first bus only.
            list.push_back(held->getBusArrangement(dir, i, arr) == vst3::kResultOk ? arr : vst3::kStereo);
        }
        // With two input buses and a mono request the list is mono for bus 0 and the current
        // arrangement for bus 1. A plug-in without buses gets an empty list.
        if (!list.empty()) list[0] = first;
        return list;
    };
    auto try_set = [&](vst3::SpeakerArrangement first) {
        auto in = arrangements(vst3::kInput, ins, first);
        auto out = arrangements(vst3::kOutput, outs, first);
        return held->setBusArrangements(in.data(), ins, out.data(), outs) == vst3::kResultOk;
    };
    bool set = try_set(mono ? vst3::kMono : vst3::kStereo);
    // A plug-in that refuses mono is offered stereo next. A second refusal is not an error, since
    // the layout below is read back from the plug-in and not assumed.
    if (!set && mono) set = try_set(vst3::kStereo);
    if (!set) base::log_debug(ffi_target, "vst3: plugin refused mono/stereo bus arrangements; using its own");

    Vst3BusLayout layout;
    layout.inputs = bus_channel_counts(vst3::kInput, static_cast<std::size_t>(ins));
    layout.outputs = bus_channel_counts(vst3::kOutput, static_cast<std::size_t>(outs));
    layout.event_input = c->getBusCount(vst3::kEvent, vst3::kInput) >= 1;
    // Only the first bus in each direction is switched on. The others are switched off explicitly
    // but still appear in the layout.
    for (std::int32_t i = 0; i < ins; ++i) c->activateBus(vst3::kAudio, vst3::kInput, i, i == 0);
    for (std::int32_t i = 0; i < outs; ++i) c->activateBus(vst3::kAudio, vst3::kOutput, i, i == 0);
    event_input_active = false;
    if (layout.event_input) {
        c->activateBus(vst3::kEvent, vst3::kInput, 0, 1);
        event_input_active = true;
    }
    // The buffers are 32-bit float throughout, so a plug-in that cannot take them is of no use
    // here.
    if (held->canProcessSampleSize(vst3::kSample32) != vst3::kResultTrue) return fail("plugin cannot process 32-bit float");
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32,
                             static_cast<vst3::int32>(std::min<std::uint32_t>(max_block, 2147483647u)), sample_rate};
    if (held->setupProcessing(setup) != vst3::kResultOk) return fail("setupProcessing failed");
    // The call runs in a lambda so that the note covers setActive alone and ends when it returns.
    const bool activated = [&] {
        const plugin_host::PluginCallNote note("vst3:" + class_id);
        return c->setActive(1) == vst3::kResultOk;
    }();
    if (!activated) return fail("setActive failed");
    active = true;
    configured_block = max_block;
    // Tempo and meter come with each block from the session (or stay
    // marked unknown); a fixed figure here would read as fact.
    context = {};
    context.sampleRate = sample_rate;
    // Clears a latency report raised while configuring, so that a set flag afterwards means a
    // change since this call.
    host->latency_changed.store(0);
    return layout;
}

base::Result<void, std::string> Vst3Instance::process_block(std::uint32_t frames,
                                                            std::span<const std::pair<vst3::ParamID, double>> changes,
                                                            std::span<const PendingNote> notes, std::uint32_t chunk_start,
                                                            std::int64_t sample_position, Vst3AudioBuffers& inputs,
                                                            Vst3AudioBuffers& outputs) {
    // Constant texts: the caller formats them only when it logs.
    if (!active) return std::unexpected<std::string>("not active");
    // The plug-in was prepared for at most configured_block frames, and the buffers hold
    // frame_capacity each. A longer block would run past one of them; an empty block is turned
    // away with the same text.
    if (frames == 0 || frames > configured_block || frames > inputs.frame_capacity || frames > outputs.frame_capacity)
        return std::unexpected<std::string>("block larger than the configured size");
    if (!processor) return std::unexpected<std::string>("no audio processor");
    return call_process(frames, changes, notes, chunk_start, sample_position, inputs, outputs);
}

base::Result<void, std::string> Vst3Instance::call_process(std::uint32_t frames,
                                                           std::span<const std::pair<vst3::ParamID, double>> changes,
                                                           std::span<const PendingNote> notes, std::uint32_t chunk_start,
                                                           std::int64_t sample_position, Vst3AudioBuffers& inputs,
                                                           Vst3AudioBuffers& outputs) {
    vst3::IAudioProcessor* p = processor.get();
    // An extra reference keeps the processor alive for the length of this call, even if the member
    // is reset meanwhile. It is given back after process.
    p->addRef();
    // Processing is switched on with the first block after configure, and the flag keeps later
    // blocks from repeating the call.
    if (!processing) {
        p->setProcessing(1);
        processing = true;
    }
    input_changes->clear();
    // Changes beyond the size of the pool are left out. Of several for one id the last wins, since
    // set reuses that id's queue.
    for (std::size_t i = 0; i < changes.size() && i < HostParameterChanges::pool_size; ++i)
        input_changes->set(changes[i].first, changes[i].second);
    output_changes->clear();
    {
        // The lock ends with this scope, before process is called. The plug-in's own getEventCount
        // and getEvent only try this mutex and would see an empty list if it were still held.
        std::lock_guard lock(input_events->mutex);
        auto& events = input_events->events;
        events.clear();
        if (event_input_active)
            for (std::size_t i = 0; i < notes.size() && i < HostEventList::capacity; ++i) {
                const PendingNote& n = notes[i];
                vst3::Event e{};
                e.busIndex = 0;
                // Offsets count from the start of the whole block, so the chunk's start is taken
                // off: 700 in a chunk starting at 512 becomes 188. An earlier note lands on sample
                // 0, as the unsigned difference would wrap.
                e.sampleOffset = static_cast<vst3::int32>(n.offset > chunk_start ? n.offset - chunk_start : 0);
                e.flags = vst3::Event::kIsLive;
                if (n.kind == 0) {
                    e.type = vst3::Event::kNoteOnEvent;
                    // The note id of -1 means that none is given, so a note-off is matched by
                    // channel and key. The length of 0 leaves the end to that note-off.
                    e.noteOn = {0, n.key, 0.0f, n.velocity, 0, -1};
                } else {
                    e.type = vst3::Event::kNoteOffEvent;
                    e.noteOff = {0, n.key, 0.0f, -1, 0.0f};
                }
                events.push_back(e);
            }
    }
    {
        std::lock_guard lock(output_events->mutex);
        output_events->events.clear();
    }
    for (Vst3AudioBuffers* set : {&inputs, &outputs})
        for (std::size_t b = 0; b < set->records.size(); ++b) {
            auto& ptrs = set->pointers[b];
            // The plug-in is given this pointer array in writable form, so the pointers are set
            // afresh for each block in case it changed them.
            for (std::size_t c = 0; c < ptrs.size(); ++c) ptrs[c] = set->channels[b][c].data();
            set->records[b].numChannels = static_cast<vst3::int32>(ptrs.size());
            // No channel is marked as silent beforehand, so the plug-in has to read its inputs as
            // they are.
            set->records[b].silenceFlags = 0;
            set->records[b].channelBuffers32 = ptrs.data();
        }
    fill_context(chunk_start, sample_position);
    vst3::ProcessData data{};
    data.processMode = vst3::kRealtime;
    data.symbolicSampleSize = vst3::kSample32;
    data.numSamples = static_cast<vst3::int32>(frames);
    data.numInputs = static_cast<vst3::int32>(inputs.records.size());
    data.numOutputs = static_cast<vst3::int32>(outputs.records.size());
    // With no buses the pointer is null, matching the count of 0.
    data.inputs = inputs.records.empty() ? nullptr : inputs.records.data();
    data.outputs = outputs.records.empty() ? nullptr : outputs.records.data();
    data.inputParameterChanges = input_changes.get();
    data.outputParameterChanges = output_changes.get();
    data.inputEvents = input_events.get();
    data.outputEvents = output_events.get();
    data.processContext = &context;
    const vst3::tresult r = p->process(data);
    p->release();
    if (r != vst3::kResultOk) return std::unexpected<std::string>(fmt::format("process returned {}", r));
    return {};
}

void Vst3Instance::fill_context(std::uint32_t chunk_start, std::int64_t sample_position) {
    using PC = vst3::ProcessContext;
    context.continousTimeSamples = sample_position;
    // Assigned, not added to, so flags of the previous block such as kPlaying do not linger. The
    // calls below add what holds for this one.
    context.state = PC::kContTimeValid;
    const dsp::BlockTransport& t = transport;
    if (!t.known) {
        // With no known transport the running sample count stands in for the project position, and
        // the musical fields are zeroed with their valid flags left off.
        context.projectTimeSamples = sample_position;
        context.tempo = 0.0;
        context.timeSigNumerator = context.timeSigDenominator = 0;
        context.projectTimeMusic = context.barPositionMusic = 0.0;
        return;
    }
    // A block is cut into chunks of the configured size; each starts later
    // on the timeline, at the block's tempo.
    context.projectTimeSamples = t.position + chunk_start;
    // The fallback rate avoids a division by zero if the context has no rate yet.
    const double rate = context.sampleRate > 0.0 ? context.sampleRate : 48000.0;
    // Seconds into the block times quarters per second. A chunk starting at 24000 samples, at
    // 48000 Hz and tempo 120, lies 0.5 * 120 / 60 = 1 quarter after the block's start.
    context.projectTimeMusic = t.quarters + static_cast<double>(chunk_start) / rate * t.tempo / 60.0;
    context.barPositionMusic = t.bar_quarters;
    context.tempo = t.tempo;
    context.timeSigNumerator = static_cast<vst3::int32>(t.numerator);
    context.timeSigDenominator = static_cast<vst3::int32>(t.denominator);
    context.state |= PC::kTempoValid | PC::kTimeSigValid | PC::kProjectTimeMusicValid | PC::kBarPositionValid;
    if (t.playing) context.state |= PC::kPlaying;
}

// Undoes creation and configuration in reverse. Each step tests a flag or pointer that is cleared
// afterwards, so it works on a half-built instance and a second call does nothing.
void Vst3Instance::teardown() {
    if (editor) {
        // The editor state is shared and may outlive this instance. Its controller is dropped
        // first, under its mutex, so that its other holders do not find a controller that is being
        // terminated.
        std::lock_guard lock(editor->mutex);
        editor->controller.reset();
    }
    if (processing && processor) processor->setProcessing(0);
    processing = false;
    if (active && component) component->setActive(0);
    active = false;
    // The halves are parted while both are still initialized, since each is handed a pointer to
    // the other.
    if (component_point && controller_point) {
        component_point->disconnect(controller_point.get());
        controller_point->disconnect(component_point.get());
    }
    component_point.reset();
    controller_point.reset();
    if (controller) {
        // The handler belongs to the host context released below, so the controller must let go of
        // it first.
        controller->setComponentHandler(nullptr);
        // True only for a separate controller. One that is the component itself is terminated
        // once, through the component.
        if (controller_initialized) controller->terminate();
        controller.reset();
    }
    controller_initialized = false;
    // The processor is another interface of the component, so this reference goes before the
    // component is terminated.
    processor.reset();
    if (component_initialized && component) component->terminate();
    component_initialized = false;
    input_changes.reset();
    output_changes.reset();
    input_events.reset();
    output_events.reset();
    editor.reset();
    component.reset();
    host.reset();
    // The module goes last, because releasing the objects above runs code that lives in its
    // library.
    module.reset();
}

}  // namespace wavelark::vst3_host
