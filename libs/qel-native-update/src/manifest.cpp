/*
 * Turns the bytes of an update feed into a VerifiedUpdate, or into the error of the first check
 * that fails. fetch_manifest downloads the document over HTTPS and hands it to verify_manifest,
 * which needs no network and takes the clock as an argument. There the outer envelope is read
 * first, then the signature is checked over the decoded payload, and only after that is the
 * payload parsed as a manifest and held against the configuration. That order matters: no manifest
 * field is looked at before the signature has been accepted.
 */
#include "wavelark/qel_native_update/manifest.hpp"

#include <sodium.h>

#include <limits>

#include "records.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/net/http.hpp"
#include "wavelark/net/uri.hpp"

namespace wavelark::qel_native_update {

// The unnamed pointer is never read. Its type alone picks the overload, so both records can use
// the same function name.
template <class V>
void describe(V& v, SignedEnvelope*) {
    v.record("SignedEnvelope");
    v.field("payload", &SignedEnvelope::payload);
    v.field("signature", &SignedEnvelope::signature);
}

template <class V>
void describe(V& v, Manifest*) {
    using M = Manifest;
    v.record("Manifest");
    v.field("schema", &M::schema);
    v.field("app", &M::app);
    v.field("target", &M::target);
    v.field("version", &M::version);
    v.field("issued_at", &M::issued_at);
    v.field("expires_at", &M::expires_at);
    v.field("changelog", &M::changelog);
    v.field("url", &M::url);
    v.field("sha256", &M::sha256);
    v.field("size", &M::size);
    v.field("installer", &M::installer);
}

namespace {

// Both limits are inclusive, since verify_manifest refuses only larger values: a package of
// exactly 2 GiB (2^31 bytes) passes. The changelog is counted in bytes, not characters.
constexpr std::uint64_t max_package_size = 2147483648;
constexpr std::size_t max_changelog = 32768;
constexpr std::string_view windows_target_suffix = "-pc-windows-msvc";

}  // namespace

UpdateResult<SignedEnvelope> read_envelope_json(std::string_view bytes) {
    return records::read_closed<SignedEnvelope>(bytes, "SignedEnvelope");
}

UpdateResult<Manifest> read_manifest_json(std::string_view bytes) {
    return records::read_closed<Manifest>(bytes, "Manifest");
}

bool verify_signature(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message,
                      const UpdatePublicKey& key) {
    // libsodium's verification is the strict one: it refuses a scalar S not
    // below the group order, an R or key of small order, and compares the
    // encoding of [S]B - [k]A with R byte for byte.
    if (signature.size() != crypto_sign_BYTES || sodium_init() < 0) return false;
    // The call takes a bare pointer and reads crypto_sign_BYTES from it, so the size test above
    // has to come first. It returns 0 for a valid signature.
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.bytes.data()) == 0;
}

UpdateResult<void> check_update_url(std::string_view text) {
    auto uri = net::parse_uri(text);
    if (!uri) return std::unexpected(UpdateError::from_text(uri.error().message()));
    if (uri->scheme != "https" || !uri->authority || uri->authority->empty() ||
        uri->authority->find('@') != std::string::npos)
        return update_failure("Update URLs must use HTTPS without credentials");
    return {};
}

UpdateResult<net::Sha256Digest> parse_sha256_hex(std::string_view text) {
    // Two digits for each of 32 bytes. The exact length also keeps the index 2 * i + 1, at most
    // 63, inside the text.
    if (text.size() != 64) return update_failure("Invalid SHA-256 length");
    // Lower case only: 'A' gives -1, so a digest written in capitals is refused.
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    net::Sha256Digest out{};
    for (std::size_t i = 0; i < 32; ++i) {
        const int hi = nibble(text[2 * i]);
        if (hi < 0) return update_failure("Invalid SHA-256 encoding");
        const int lo = nibble(text[2 * i + 1]);
        if (lo < 0) return update_failure("Invalid SHA-256 encoding");
        // The first digit is the high half: "a7" gives 10 << 4 | 7 = 167.
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

UpdateResult<VerifiedUpdate> verify_manifest(std::string_view document, const UpdatePublicKey& key,
                                             const UpdateConfig& config, std::uint64_t now) {
    // Tested before any parsing, so an oversized document costs no decoding work.
    if (document.size() > manifest_document_limit) return update_failure("Update manifest is too large");
    VerifiedUpdate out;
    // The envelope is kept as the exact text received, not rebuilt from the parsed fields.
    out.envelope = std::string(document);

    auto envelope = read_envelope_json(document);
    if (!envelope) return std::unexpected(envelope.error());
    auto payload = base::base64_decode_strict(envelope->payload);
    if (!payload) return std::unexpected(UpdateError::from_text(payload.error().message()));
    auto signature = base::base64_decode_strict(envelope->signature);
    if (!signature) return std::unexpected(UpdateError::from_text(signature.error().message()));
    // verify_signature would refuse a wrong length too; testing it here gives that case its own
    // message.
    if (signature->size() != crypto_sign_BYTES) return update_failure("signature error");
    // The signature covers the decoded payload bytes, neither their base64 text nor the envelope
    // around them.
    if (!verify_signature(*signature, *payload, key)) return update_failure("Update signature is not trusted");

    // A view of the very bytes that were verified. It borrows from payload, which must stay alive
    // while it is read.
    const std::string_view payload_text(reinterpret_cast<const char*>(payload->data()), payload->size());
    auto manifest = read_manifest_json(payload_text);
    if (!manifest) return std::unexpected(manifest.error());
    const Manifest& m = *manifest;

    if (m.schema != 1 || m.app != config.product || m.target != config.target)
        return update_failure("Update is for a different application or architecture");
    // Allows the issuer's clock to run 300 seconds ahead: at now = 1000 an issue time up to 1300
    // is accepted. Near the top of the range the sum is held at the maximum, because wrapping
    // would give a tiny limit and refuse valid manifests.
    const std::uint64_t latest_issue =
        now > std::numeric_limits<std::uint64_t>::max() - 300 ? std::numeric_limits<std::uint64_t>::max() : now + 300;
    // Expiry is exclusive, so a manifest with expires_at equal to now is already refused. The last
    // test is not redundant given the leeway: with now = 1000, issued_at = 1200 and expires_at =
    // 1100 the first two pass and only this one fails.
    if (m.issued_at > latest_issue || m.expires_at <= now || m.expires_at <= m.issued_at)
        return update_failure("Update metadata is expired or has an invalid date");
    // m.target equals config.target by now, so the suffix test also refuses an installation whose
    // own target is not a Windows MSVC one.
    if (m.installer != "windows-msi" || !m.target.ends_with(windows_target_suffix))
        return update_failure("This installer format is not supported");
    if (m.size < 8 || m.size > max_package_size || m.changelog.size() > max_changelog)
        return update_failure("Update package or changelog size is invalid");
    if (auto url = check_update_url(m.url); !url) return std::unexpected(url.error());
    auto digest = parse_sha256_hex(m.sha256);
    if (!digest) return std::unexpected(digest.error());
    auto version = parse_version(m.version);
    if (!version) return std::unexpected(UpdateError::from_version(version.error().message()));
    // Windows Installer limits a product version to 255.255.65535 and knows no pre-release or
    // build tags, so a version outside that form could not be matched with the package.
    if (!version->pre.empty() || !version->build.empty() || version->major > 255 || version->minor > 255 ||
        version->patch > 65535)
        return update_failure("MSI updates require an increasing numeric major.minor.patch version");
    const auto order = compare_precedence(*version, config.version);
    if (order < 0) return update_failure("Update would downgrade this installation");
    // Being current also travels as an error, though with a value of its own, so callers must tell
    // it apart from a real failure.
    if (order == 0) return std::unexpected(UpdateError::up_to_date());

    // m refers to *manifest, so it must not be read after this move.
    out.manifest = std::move(*manifest);
    out.digest = *digest;
    return out;
}

UpdateResult<VerifiedUpdate> fetch_manifest(std::string_view feed_url, const UpdatePublicKey& key,
                                            const UpdateConfig& config, std::uint64_t now,
                                            const std::atomic<bool>& cancel, const UpdateTransport& transport) {
    if (auto url = check_update_url(feed_url); !url) return std::unexpected(url.error());
    // The flag is read here and again after the request, not during it: a cancel that arrives in
    // between takes effect once get has returned.
    if (cancel.load()) return update_failure("Update cancelled");
    net::HttpSettings settings;
    settings.total = std::chrono::seconds(120);
    // check_update_url has judged feed_url alone; a redirect would lead to an address it has not
    // seen.
    settings.max_redirects = 0;
    settings.user_agent = transport.user_agent;
    settings.extra_root_pem = transport.extra_root_pem;
    // One byte past the limit, so that an over-long document is refused by its size.
    settings.body_limit = manifest_document_limit + 1;
    net::HttpClient client;
    auto response = client.get(feed_url, settings);
    if (!response) return std::unexpected(UpdateError::from_text(response.error().message()));
    if (response->head.status != 200) return update_failure("Update server did not return a manifest");
    if (cancel.load()) return update_failure("Update cancelled");
    return verify_manifest(response->body, key, config, now);
}

}  // namespace wavelark::qel_native_update
