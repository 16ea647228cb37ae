#pragma once
// The signed update feed: a JSON envelope that carries the manifest's exact
// bytes in base64 beside an Ed25519 signature over them. The signature is
// checked before the manifest is read, so an unsigned payload is never
// interpreted; then the manifest's rules, in a fixed order, the first
// failure ending the check.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "wavelark/net/sha256.hpp"
#include "wavelark/qel_native_update/config.hpp"
#include "wavelark/qel_native_update/error.hpp"

namespace wavelark::qel_native_update {

struct SignedEnvelope {
    std::string payload;
    std::string signature;
};

struct Manifest {
    std::uint32_t schema = 0;
    std::string app;
    std::string target;
    std::string version;
    std::uint64_t issued_at = 0;
    std::uint64_t expires_at = 0;
    std::string changelog;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    std::string installer;
};

struct VerifiedUpdate {
    Manifest manifest;
    std::string envelope;  // the feed document's bytes as received
    net::Sha256Digest digest{};
};

inline constexpr std::size_t manifest_document_limit = 262144;

// How the requests of the self-update reach the server: the user agent and
// a root trusted beside the system's (a private update service, a test).
struct UpdateTransport {
    std::string user_agent;
    std::string extra_root_pem;
};

UpdateResult<SignedEnvelope> read_envelope_json(std::string_view bytes);
UpdateResult<Manifest> read_manifest_json(std::string_view bytes);

// `now` in whole seconds since 1970 (UTC).
UpdateResult<VerifiedUpdate> verify_manifest(std::string_view document, const UpdatePublicKey& key,
                                             const UpdateConfig& config, std::uint64_t now);

// HTTPS with a host and without user information.
UpdateResult<void> check_update_url(std::string_view text);
// 64 lower-case hexadecimal digits.
UpdateResult<net::Sha256Digest> parse_sha256_hex(std::string_view text);

// Ed25519 with the strict rules: canonical S, R and the key not of small
// order, and [S]B - [k]A encoding to R itself (no cofactor).
bool verify_signature(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message,
                      const UpdatePublicKey& key);

// The whole exchange is bounded (120 s), redirects are answers, and no more
// than one byte past the document limit is read.
UpdateResult<VerifiedUpdate> fetch_manifest(std::string_view feed_url, const UpdatePublicKey& key,
                                            const UpdateConfig& config, std::uint64_t now,
                                            const std::atomic<bool>& cancel, const UpdateTransport& transport = {});

}  // namespace wavelark::qel_native_update
