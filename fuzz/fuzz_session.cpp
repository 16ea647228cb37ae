// Fuzzes the session document reader, as session.open reads a .wlark file
// (its media aside): the text is read into a session; an accepted session
// is given to an engine, inspected, written and must read back.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/inspect.hpp"
#include "wavelark/model/session.hpp"

namespace model = wavelark::model;
namespace engine = wavelark::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto session = model::Session::from_json(text);
    if (!session) {
        if (session.error().message().empty()) __builtin_trap();
        return 0;
    }
    auto written = session->to_json_pretty();
    if (written) {
        auto reread = model::Session::from_json(*written);
        if (!reread) __builtin_trap();
    }
    engine::Engine e(std::move(*session));
    (void)engine::inspect_session(e, true);
    (void)e.has_unsaved_changes();
    return 0;
}
