// Plug-ins that fail one step each: init, activate, process, loading a state,
// and one whose state is larger than a host keeps (70 MiB).

#include <vector>

#include "kit.hpp"

namespace {

// Can be created, but refuses in init, so a host must give it up before activating it.
struct BadInit final : kit::Plugin {
    bool init() override { return false; }
    clap_process_status process(const clap_process&) override { return CLAP_PROCESS_CONTINUE; }
};

struct BadActivate final : kit::Plugin {
    bool activate(double, std::uint32_t, std::uint32_t) override { return false; }
    clap_process_status process(const clap_process&) override { return CLAP_PROCESS_CONTINUE; }
};

struct BadProcess final : kit::Plugin {
    // Fills the output with 9.0 before reporting the error, so a host that still used the buffer
    // would show it plainly. It expects at least one output port.
    clap_process_status process(const clap_process& p) override {
        const clap_audio_buffer& out = p.audio_outputs[0];
        for (std::uint32_t c = 0; c < out.channel_count; ++c) std::fill(out.data32[c], out.data32[c] + p.frames_count, 9.0f);
        return CLAP_PROCESS_ERROR;
    }
};

// Serves two descriptors: both refuse to load a state, and `huge` chooses what saving writes.
struct BadState final : kit::Plugin {
    bool huge = false;
    clap_process_status process(const clap_process& p) override {
        kit::pass_through(p);
        return CLAP_PROCESS_CONTINUE;
    }
    // Defined after the `state` table, whose save function in turn needs the complete BadState.
    const void* extension(std::string_view id) override;
};

const clap_plugin_state state{
    [](const clap_plugin* p, const clap_ostream* s) {
        // write returns the number of bytes taken, so anything but 2 counts as a failed save.
        if (!static_cast<BadState&>(kit::self(p)).huge) return s->write(s, "ok", 2) == 2;
        // Writes 70 MiB in 1 MiB pieces and ignores a refused write, as a
        // careless plug-in would.
        std::vector<char> piece(1 << 20, 'x');
        // 70 pieces of 1 MiB make the 70 MiB. Success is reported whatever the stream answered, so
        // only the host's side of the stream can notice the excess.
        for (int i = 0; i < 70; ++i) s->write(s, piece.data(), piece.size());
        return true;
    },
    [](const clap_plugin*, const clap_istream*) { return false; },
};

const void* BadState::extension(std::string_view id) { return id == CLAP_EXT_STATE ? &state : nullptr; }

// kit::make<BadState> leaves `huge` false, so the large variant needs a maker of its own.
kit::Plugin* make_huge() {
    auto* p = new BadState();
    p->huge = true;
    return p;
}

const char* const features[] = {"audio-effect", nullptr};
// The variable's own name, turned into a string, becomes the plug-in's display name, such as
// "bad_init".
#define BAD(name, id) \
    const clap_plugin_descriptor name{{1, 2, 2}, id, #name, "Tovrin", "", "", "", "1.0", "", features};
BAD(bad_init, "tovrin.test.bad-init")
BAD(bad_activate, "tovrin.test.bad-activate")
BAD(bad_process, "tovrin.test.bad-process")
BAD(bad_state, "tovrin.test.bad-state")
BAD(huge_state, "tovrin.test.huge-state")

constexpr kit::Entry kit_entries[] = {
    {&bad_init, &kit::make<BadInit>},       {&bad_activate, &kit::make<BadActivate>},
    {&bad_process, &kit::make<BadProcess>}, {&bad_state, &kit::make<BadState>},
    {&huge_state, &make_huge},
};

}  // namespace

KIT_EXPORT_ENTRY(1, 2)
