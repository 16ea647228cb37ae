// Fuzzes the chat service's reply: the input is the body of an HTTP 200
// answer, read for the command selection against a small catalogue. An
// accepted selection names only catalogue commands, at most 8, none twice.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "wavelark/qel_assistant/catalog.hpp"
#include "wavelark/qel_assistant/request.hpp"

namespace assistant = wavelark::qel_assistant;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const assistant::GuideCatalog catalog = [] {
        assistant::GuideCatalog c;
        c.app = "Tovrin Audio";
        c.version = "1.0.0";
        c.commands = {{"edit.undo", "Undo", {"Edit"}, "Ctrl+Z", true},
                      {"edit.redo", "Redo", {"Edit"}, std::nullopt, false},
                      {"transport.play", "Play", {"Transport"}, "Space", true},
                      {"session.save", "Save", {"File"}, "Ctrl+S", true}};
        return c;
    }();
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto result = assistant::read_model_reply(catalog, "how do I undo?", body);
    if (!result) return 0;
    if (!result->from_model || result->entries.size() > assistant::max_guide_results) __builtin_trap();
    std::set<std::string> seen;
    for (const assistant::CatalogEntry& e : result->entries) {
        if (!seen.insert(e.id).second) __builtin_trap();
        bool known = false;
        for (const assistant::CatalogEntry& c : catalog.commands) known = known || c == e;
        if (!known) __builtin_trap();
    }
    return 0;
}
