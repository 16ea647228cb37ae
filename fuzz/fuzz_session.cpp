// Fuzzes the session document reader as session.open reads a .wlark file
// (its media aside): the text is read into a session and its ids mended (a
// second mending finds nothing), and an accepted session is written and must
// read back to the same text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wavelark/model/session.hpp"

namespace model = wavelark::model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto session = model::Session::from_json(text);
    if (!session) {
        if (session.error().message().empty()) __builtin_trap();
        return 0;
    }
    (void)session->mend_ids();
    if (!session->mend_ids().empty()) __builtin_trap();
    auto written = session->to_json_pretty();
    if (!written) return 0;
    auto reread = model::Session::from_json(*written);
    if (!reread) __builtin_trap();
    auto again = reread->to_json_pretty();
    if (!again || *again != *written) __builtin_trap();
    return 0;
}
