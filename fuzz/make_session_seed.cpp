// Writes the demo session as a .wlark document to standard output: the
// richest seed of the session reader's fuzzer (tracks, clips, MIDI,
// automation, sends, markers), made by the writer it reads back.

#include <cstdio>

#include "wavelark/engine/demo.hpp"
#include "wavelark/model/session.hpp"

int main() {
    auto text = wavelark::engine::demo_session().to_json_pretty();
    if (!text) {
        std::fprintf(stderr, "make_session_seed: %s\n", text.error().c_str());
        return 1;
    }
    std::fwrite(text->data(), 1, text->size(), stdout);
    return 0;
}
