// Fuzzes the update feed as the server sends it, up to and through the
// signature check: the envelope's JSON, its base64 members and the check
// itself. No input can carry a valid signature for the key below, so every
// answer must be a refusal with a message.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wavelark/qel_native_update/manifest.hpp"

namespace update = wavelark::qel_native_update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    static const update::UpdateConfig config = [] {
        update::UpdateConfig c;
        c.product = "audio";
        c.target = "x86_64-pc-windows-msvc";
        c.version = *update::parse_version("1.0.0");
        c.public_key.bytes.fill(0x42);
        return c;
    }();
    (void)update::read_envelope_json(document);
    auto verified = update::verify_manifest(document, config.public_key, config, 1'700'000'000);
    if (verified) __builtin_trap();
    if (verified.error().message().empty()) __builtin_trap();
    return 0;
}
