// Two instruments: "tovrin.test.synth" takes CLAP note events and
// "tovrin.test.synth-midi" MIDI 1.0 messages. Each writes the velocity (0..1)
// at a note on's frame and minus 1 at a note off's, silence elsewhere, so a
// test sees where every note landed.

#include "kit.hpp"

namespace {

// Marks notes as single samples so that a test can read their timing from the audio. Both
// descriptors make this same type, and make_midi changes just the dialect that the note ports
// extension announces. process never looks at the dialect: it decodes whichever kind of event
// arrives, so the announcement alone steers what a host sends. No state passes from one block to
// the next.
struct Synth final : kit::Plugin {
    std::uint32_t dialect = CLAP_NOTE_DIALECT_CLAP;
    Synth() { in_channels = 0; }

    clap_process_status process(const clap_process& p) override {
        const clap_audio_buffer& out = p.audio_outputs[0];
        // Cleared first, because the loop below writes only the frames that have an event and the
        // buffers may arrive with anything in them.
        for (std::uint32_t c = 0; c < out.channel_count; ++c)
            std::fill(out.data32[c], out.data32[c] + p.frames_count, 0.0f);
        const std::uint32_t n = p.in_events->size(p.in_events);
        for (std::uint32_t i = 0; i < n; ++i) {
            const clap_event_header* h = p.in_events->get(p.in_events, i);
            // A time at or past the end would write outside the buffers. Such an event is dropped,
            // not moved to the last frame.
            if (h->time >= p.frames_count) continue;
            float v = 0.0f;
            if (h->type == CLAP_EVENT_NOTE_ON) v = static_cast<float>(reinterpret_cast<const clap_event_note*>(h)->velocity);
            else if (h->type == CLAP_EVENT_NOTE_OFF) v = -1.0f;
            else if (h->type == CLAP_EVENT_MIDI) {
                const auto* m = reinterpret_cast<const clap_event_midi*>(h);
                // The low four bits are the MIDI channel, so masking accepts a note on from any of
                // them: 0x93 with velocity 127 gives 1.0. Every other MIDI message, not just a
                // note off, gives -1.
                v = (m->data[0] & 0xF0) == 0x90 ? m->data[2] / 127.0f : -1.0f;
            }
            // Assigns and does not add, so of two events at one frame the later in the list is the
            // one seen.
            for (std::uint32_t c = 0; c < out.channel_count; ++c) out.data32[c][h->time] = v;
        }
        return CLAP_PROCESS_CONTINUE;
    }
    const void* extension(std::string_view id) override;
};


const clap_plugin_note_ports note_ports{
    [](const clap_plugin*, bool is_input) -> std::uint32_t { return is_input ? 1 : 0; },
    [](const clap_plugin* p, std::uint32_t index, bool is_input, clap_note_port_info* info) {
        if (index != 0 || !is_input) return false;
        info->id = 0;
        // Read from the instance, since both instruments share this one table. With a single
        // dialect supported, the preferred one below can only be the same.
        info->supported_dialects = static_cast<Synth&>(kit::self(p)).dialect;
        info->preferred_dialect = info->supported_dialects;
        std::strcpy(info->name, "notes");
        return true;
    },
};

const void* Synth::extension(std::string_view id) { return id == CLAP_EXT_NOTE_PORTS ? &note_ports : nullptr; }

kit::Plugin* make_midi() {
    auto* s = new Synth();
    // Set before the object is handed out, so a host can never see the default dialect on the MIDI
    // instrument. The caller takes over the object.
    s->dialect = CLAP_NOTE_DIALECT_MIDI;
    return s;
}

const char* const features[] = {"instrument", "synthesizer", nullptr};
const clap_plugin_descriptor clap_synth{
    {1, 2, 2}, "tovrin.test.synth", "Tovrin Test Synth", "Tovrin", "", "", "", "1.0", "", features};
const clap_plugin_descriptor midi_synth{
    {1, 2, 2}, "tovrin.test.synth-midi", "Tovrin Test MIDI Synth", "Tovrin", "", "", "", "1.0", "", features};

constexpr kit::Entry kit_entries[] = {{&clap_synth, &kit::make<Synth>}, {&midi_synth, &make_midi}};

}  // namespace

KIT_EXPORT_ENTRY(1, 2)
