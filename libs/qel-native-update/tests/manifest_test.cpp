/*
 * Puts signed feed documents through verify_manifest, and through fetch_manifest, which downloads
 * the document first. A case usually builds the manifest as JSON, has the Signer wrap and sign it,
 * and compares the resulting text with the rule expected to answer. Since the signature covers the
 * payload's bytes, a changed manifest is signed again; otherwise the signature check would hide
 * the rule under test. The time is passed in as fixture::now, so the date cases do not depend on
 * the day of the run.
 */
#include "wavelark/qel_native_update/manifest.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "feed_fixture.hpp"
#include "wavelark/net/testing/test_server.hpp"

namespace wavelark::qel_native_update {
namespace {

using nlohmann::ordered_json;

// Reads two digits per byte, so "af82" gives 175 and 130, and empty text gives an empty vector. An
// odd last digit is dropped without notice, and std::stoi throws if a pair does not begin with a
// hex digit; the callers pass constants of even length.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

class UpdateManifest : public ::testing::Test {
protected:
    fixture::Signer signer;
    // Must stay below `signer`: members are initialised in the order they are declared, and the
    // configuration is made from that signer.
    UpdateConfig config = fixture::config_for(signer);

    // Signs whatever it is given, valid or not, so that a failure comes from the manifest's
    // contents and not from its signature.
    UpdateResult<VerifiedUpdate> verify(const ordered_json& m) {
        return verify_manifest(signer.envelope(m.dump()), config.public_key, config, fixture::now);
    }
    // Turns success into the word "accepted", which lets one table hold passing and failing cases
    // as plain text.
    std::string message_of(const ordered_json& m) {
        auto r = verify(m);
        return r ? std::string("accepted") : r.error().message();
    }
};

// RFC 8032, section 7.1, tests 1 to 3: the seed gives the key and the
// signature, which verifies; any changed byte does not.
TEST_F(UpdateManifest, Rfc8032Vectors) {
    struct Vector {
        const char* seed;
        const char* key;
        const char* message;
        const char* signature;
    };
    const Vector vectors[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    // sodium_init returns 1 when the library was set up earlier and -1 on failure, so anything
    // from 0 upwards is good. It has to come before the other libsodium calls.
    ASSERT_GE(sodium_init(), 0);
    for (const auto& v : vectors) {
        std::array<std::uint8_t, 32> pk{};
        std::array<std::uint8_t, 64> sk{};
        // The temporary vector lives until the end of the whole statement, so the pointer to the
        // seed is valid during the call. The 64-byte secret key it fills is what the signing call
        // below takes.
        crypto_sign_seed_keypair(pk.data(), sk.data(), from_hex(v.seed).data());
        EXPECT_EQ(net::to_hex(pk), v.key);
        const auto message = from_hex(v.message);
        std::vector<std::uint8_t> sig(64);
        // The length output may be null because a detached Ed25519 signature is 64 bytes long in
        // every case. The first vector's message is empty, so this also covers signing zero bytes.
        crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk.data());
        EXPECT_EQ(net::to_hex(sig), v.signature);
        const UpdatePublicKey key{pk};
        EXPECT_TRUE(verify_signature(sig, message, key));
        // Bytes 32 to 63 hold S with the lowest byte first, so this flips a bit in its highest
        // byte: in the first vector 0b becomes 1b. The message, the key and the first half stay as
        // they were, so the refusal is due to S alone.
        sig[63] ^= 0x10;  // S no longer the signature's
        EXPECT_FALSE(verify_signature(sig, message, key));
    }
}

TEST_F(UpdateManifest, AcceptedDocumentKeepsItsBytesAndDigest) {
    const std::string digest(64, 'b');
    const std::string document = signer.envelope(fixture::manifest("https://u.example/p.msi", digest).dump());
    auto r = verify_manifest(document, config.public_key, config, fixture::now);
    ASSERT_TRUE(r) << r.error().message();
    // The whole document is kept as it was received, not a re-written form of it. The payload and
    // its signature therefore stay together and can be checked again later.
    EXPECT_EQ(r->envelope, document);
    EXPECT_EQ(r->manifest.url, "https://u.example/p.msi");
    EXPECT_EQ(r->manifest.size, 4096u);
    // The manifest carries the digest as 64 hex digits and the result holds it as bytes, so it is
    // turned back into text for the comparison.
    EXPECT_EQ(net::to_hex(r->digest), digest);
}

TEST_F(UpdateManifest, DocumentSizeAndEnvelope) {
    const std::string document = signer.envelope(fixture::manifest().dump());
    // Spaces after the closing brace are allowed, so padding changes the size and nothing else.
    // The limit itself is still accepted. The document has to be shorter than the limit, or the
    // unsigned subtraction would wrap.
    std::string exact = document + std::string(manifest_document_limit - document.size(), ' ');
    EXPECT_TRUE(verify_manifest(exact, config.public_key, config, fixture::now));
    // One byte over the limit, and the answer names the size although the JSON is still well
    // formed.
    exact += ' ';
    EXPECT_EQ(verify_manifest(exact, config.public_key, config, fixture::now).error().message(),
              "Update manifest is too large");

    const std::string payload = fixture::manifest().dump();
    const std::string p64 = base::base64_encode(fixture::bytes_of(payload));
    // The signature is made over the payload text before base64. A row below signs the base64 text
    // instead and is refused for it.
    const std::string s64 = base::base64_encode(signer.sign(payload));
    // Valid base64 of the wrong number of bytes: 63 and 65 sit on either side of the 64 that a
    // signature has, and give a different message from a well-sized signature that does not match.
    auto sig_of_len = [&](std::size_t n) { return base::base64_encode(std::vector<std::uint8_t>(n, 1)); };
    struct Case {
        std::string document;
        std::string message;
    };
    // Some messages stop before the column number, which depends on how long the base64 text is.
    // The envelope is a closed record: an extra field, a repeated field or an array in place of
    // the object is refused, while white space after it is not.
    const Case cases[] = {
        {R"({"payload":")" + p64 + R"(","signature":")" + s64 + R"(","extra":1})",
         "unknown field `extra`, expected `payload` or `signature` at line 1 column "},
        {R"({"payload":")" + p64 + R"(","payload":")" + p64 + R"("})", "duplicate field `payload` at line 1 column "},
        {R"({"payload":")" + p64 + R"(","signature":")" + s64 + R"("} x)", "trailing characters at line 1 column "},
        {R"([")" + p64 + R"(",")" + s64 + R"("])", "invalid type: sequence, expected struct SignedEnvelope at line 1"},
        {R"({"payload":")" + p64 + R"(","signature":")" + sig_of_len(63) + R"("})", "signature error"},
        {R"({"payload":")" + p64 + R"(","signature":")" + sig_of_len(65) + R"("})", "signature error"},
        {R"({"payload":")" + p64 + R"(","signature":")" + base::base64_encode(signer.sign(p64)) + R"("})",
         "Update signature is not trusted"},
        {fixture::Signer().envelope(payload), "Update signature is not trusted"},
        {R"({"payload":")" + p64.substr(0, p64.size() - 1) + R"(","signature":")" + s64 + R"("})",
         "Invalid base64 length"},
        {"{\"payload\":\"" + p64 + "\",\"signature\":\"" + s64 + "\"}\r\n\t ", "accepted"},
    };
    for (const auto& c : cases) {
        auto r = verify_manifest(c.document, config.public_key, config, fixture::now);
        const std::string got = r ? std::string("accepted") : r.error().message();
        // Compared as a prefix, because the expected texts may leave out the position at the end.
        EXPECT_TRUE(got.starts_with(c.message)) << got;
    }
}

// One field changed at a time: the boundary on each side, and the rule that
// reports it.
TEST_F(UpdateManifest, RulesAndTheirBoundaries) {
    const std::string not_supported = "This installer format is not supported";
    const std::string sizes = "Update package or changelog size is invalid";
    const std::string dates = "Update metadata is expired or has an invalid date";
    const std::string msi = "MSI updates require an increasing numeric major.minor.patch version";
    const std::string url_rule = "Update URLs must use HTTPS without credentials";
    struct Case {
        const char* key;
        // A JSON value and not a string, so that a row can also give a field the wrong type or
        // sign.
        ordered_json value;
        std::string message;
    };
    // Limits are inclusive: sizes run from 8 to 2147483648, and a changelog may have 32768 bytes.
    // An issue time may lie up to 300 ahead of the clock, but an expiry equal to the clock is
    // already too late. Version parts may reach 255, 255 and 65535, and the number must be above
    // the installed 0.6.13. The column 12 for schema -1 counts to the end of `{"schema":-1`, which
    // relies on schema being the first key written.
    const Case cases[] = {
        {"schema", 2, "Update is for a different application or architecture"},
        {"schema", -1, "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {"app", "Audio", "Update is for a different application or architecture"},
        {"target", "x86_64-pc-windows-gnu", "Update is for a different application or architecture"},
        {"issued_at", fixture::now + 300, "accepted"},
        {"issued_at", fixture::now + 301, dates},
        {"expires_at", fixture::now, dates},
        {"expires_at", fixture::now - 60, dates},  // equal to issued_at
        {"installer", "Windows-MSI", not_supported},
        {"installer", "windows-msix", not_supported},
        {"size", 8, "accepted"},
        {"size", 2147483648, "accepted"},
        {"size", 7, sizes},
        {"size", 2147483649, sizes},
        {"size", 4096.5, "invalid type: floating point `4096.5`, expected u64"},
        {"changelog", std::string(32768, 'c'), "accepted"},
        {"changelog", std::string(32769, 'c'), sizes},
        {"url", "http://updates.example/u.msi", url_rule},
        {"url", "https://user:pw@updates.example/u.msi", url_rule},
        {"url", "https:///u.msi", url_rule},
        {"url", "u.msi", "URI has no scheme"},
        {"sha256", std::string(64, 'A'), "Invalid SHA-256 encoding"},
        {"sha256", std::string(63, 'a'), "Invalid SHA-256 length"},
        {"version", "0.6", "unexpected end of input while parsing minor version number"},
        {"version", "1.2.3-beta.1", msi},
        {"version", "1.2.3+build.5", msi},
        {"version", "256.0.0", msi},
        {"version", "0.0.65536", msi},
        {"version", "255.255.65535", "accepted"},
        {"version", "0.6.12", "Update would downgrade this installation"},
        {"version", "0.6.13", "This installation is up to date"},
        {"version", "0.6.14", "accepted"},
    };
    for (const auto& c : cases) {
        // A fresh manifest for each row, so that changes do not add up. Assigning to an existing
        // key of an ordered_json keeps its place, which the column numbers depend on.
        ordered_json m = fixture::manifest();
        m[c.key] = c.value;
        const std::string got = message_of(m);
        EXPECT_TRUE(got.starts_with(c.message)) << c.key << " = " << c.value.dump() << ": " << got;
    }
    ordered_json same = fixture::manifest();
    same["version"] = "0.6.13";
    // Being up to date is reported as an error with a kind of its own, so a caller can tell it
    // from a real failure without comparing text.
    EXPECT_EQ(verify(same).error().kind, UpdateErrorKind::UpToDate);
}

TEST_F(UpdateManifest, RecordShapeAndTheFirstFailingRule) {
    ordered_json lacking = fixture::manifest();
    lacking.erase("installer");
    EXPECT_TRUE(message_of(lacking).starts_with("missing field `installer`")) << message_of(lacking);
    ordered_json extra = fixture::manifest();
    extra["channel"] = "beta";
    EXPECT_TRUE(message_of(extra).starts_with("unknown field `channel`")) << message_of(extra);
    // This white space is inside the signed payload, unlike the padding after the envelope in the
    // size test. It is signed along with the rest, and the reader allows it.
    const std::string spaced = fixture::manifest().dump() + " \n";
    EXPECT_TRUE(verify_manifest(signer.envelope(spaced), config.public_key, config, fixture::now));
    // Correctly signed and still refused: a good signature does not excuse the payload from being
    // a single JSON record.
    EXPECT_TRUE(verify_manifest(signer.envelope(fixture::manifest().dump() + "!"), config.public_key, config,
                                fixture::now)
                    .error()
                    .message()
                    .starts_with("trailing characters"));

    // Both the application and the expiry are wrong, and the application is reported. Swapping
    // those two checks would change the message.
    ordered_json several = fixture::manifest();
    several["app"] = "video";
    several["expires_at"] = 1;
    EXPECT_EQ(message_of(several), "Update is for a different application or architecture");

    // The suffix rule, for a build whose own target is no Windows one.
    const UpdateConfig linux_build = fixture::config_for(signer, "0.6.13", "x86_64-unknown-linux-gnu");
    // The manifest's target equals the build's own, so the application and architecture rule
    // passes and the installer rule is the one that answers.
    ordered_json m = fixture::manifest();
    m["target"] = "x86_64-unknown-linux-gnu";
    EXPECT_EQ(verify_manifest(signer.envelope(m.dump()), linux_build.public_key, linux_build, fixture::now)
                  .error()
                  .message(),
              "This installer format is not supported");
}

TEST_F(UpdateManifest, FetchFromTheLocalServer) {
    // Proxy settings of the machine could otherwise send the requests somewhere other than the
    // local server.
    net::testing::clear_proxy_environment();
    auto cert = net::testing::test_certificate();
    ASSERT_TRUE(cert) << cert.error().message();
    auto server = net::testing::TestServer::start(net::testing::TestServer::Tls::On);
    ASSERT_TRUE(server) << server.error().message();
    // The server's test certificate is handed to the transport, since no public authority vouches
    // for it.
    const UpdateTransport transport{"Tovrin-Audio-Test", cert->pem};
    std::atomic<bool> cancel{false};
    // Captures `cancel` by reference, so setting the flag further down affects the later calls.
    auto fetch = [&](std::string_view path) {
        auto r = fetch_manifest(server->url(path), config.public_key, config, fixture::now, cancel, transport);
        return r ? std::string("accepted") : r.error().message();
    };

    net::testing::Route feed;
    feed.body = signer.envelope(fixture::manifest().dump());
    server->route("/latest.json", feed);
    net::testing::Route moved;
    // The redirect leads to a document that would be accepted, so the refusal shows that it was
    // not followed.
    moved.location = "/latest.json";
    server->route("/moved.json", moved);
    net::testing::Route huge;
    // Still a correctly signed document with allowed trailing spaces; only its length stands in
    // the way.
    huge.body = feed.body + std::string(400000, ' ');
    server->route("/huge.json", huge);

    EXPECT_EQ(fetch("/latest.json"), "accepted");
    EXPECT_EQ(fetch("/moved.json"), "Update server did not return a manifest");
    EXPECT_EQ(fetch("/missing.json"), "Server answered with status 404");
    EXPECT_EQ(fetch("/huge.json"), "Update manifest is too large");
    const std::size_t asked = server->requests().size();
    // One request for each of the four fetches. Following the redirect would have made a fifth.
    EXPECT_EQ(asked, 4u);
    cancel = true;
    EXPECT_EQ(fetch("/latest.json"), "Update cancelled");
    // The count is unchanged, so a flag set beforehand stops the fetch before a request reaches
    // the server.
    EXPECT_EQ(server->requests().size(), asked);
    // The flag is still set, yet the answer is about the URL: the address is checked before
    // cancellation.
    EXPECT_EQ(fetch_manifest("http://127.0.0.1/", config.public_key, config, fixture::now, cancel, transport)
                  .error()
                  .message(),
              "Update URLs must use HTTPS without credentials");
}

}  // namespace
}  // namespace wavelark::qel_native_update
