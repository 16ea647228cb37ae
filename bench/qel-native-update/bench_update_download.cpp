// The update download against its peers, all in one run on one local TLS
// server: the feed check, download and streaming verification of a 256 MiB
// package beside curl fetching the same package to a file, and the re-check
// of the file on disk beside sha256sum. Best of three runs each.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "feed_fixture.hpp"
#include "wavelark/net/testing/test_server.hpp"
#include "wavelark/qel_native_update/cache.hpp"
#include "wavelark/qel_native_update/download.hpp"

namespace {

namespace fs = std::filesystem;
namespace update = wavelark::qel_native_update;
namespace testing = wavelark::net::testing;
namespace fixture = wavelark::qel_native_update::fixture;

// Runs as one pass through run(): write the package and hash it, start the server, sign a feed
// that names the package's URL, digest and size, then time the rounds. The order matters, because
// the manifest needs the digest from write_package and the URL of a server already started. Each
// round feeds the next step: the downloaded file is what verify_package_file re-reads, and curl's
// output is what sha256sum reads. A failure on either side clears one flag, which sets both the
// printed verified= field and the exit code.
constexpr std::size_t package_size = std::size_t{256} << 20;
constexpr int runs = 3;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The size is fixed, so only the time varies: 256 MiB in 0.5 s gives 512.
double mib_per_s(double seconds) { return static_cast<double>(package_size) / 1048576.0 / seconds; }

// The compound-file signature, then pseudo-random bytes; written in pieces.
wavelark::net::Sha256Digest write_package(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    wavelark::net::Sha256 hash;
    // Pieces of 1 MiB divide package_size exactly, so 256 of them make a file of just the size the
    // manifest states. A piece length that did not divide it would write past that size.
    std::vector<std::uint8_t> piece(1 << 20);
    // The seed must not be zero, since the shifts and xors below would then yield zeros for ever.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t done = 0; done < package_size; done += piece.size()) {
        for (std::size_t i = 0; i < piece.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(piece.data() + i, &x, 8);
        }
        // The signature goes in before the hash and the write, so the digest covers the bytes as
        // served.
        if (done == 0) std::copy(update::compound_file_signature.begin(), update::compound_file_signature.end(),
                                 piece.begin());
        hash.update(piece);
        out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    }
    // The stream closes as the function returns, so the whole file is on disk before a route
    // serves it.
    return hash.finish();
}

int run() {
    testing::clear_proxy_environment();
    auto cert = testing::test_certificate();
    if (!cert) {
        std::fprintf(stderr, "%s\n", cert.error().message().c_str());
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / ("wavelark-bench-update-" + std::to_string(::getpid()));
    fs::create_directories(work);
    fs::permissions(work, fs::perms::owner_all);
    const fs::path source = work / "served.msi";
    const fs::path cache = work / "cache";
    const fs::path peer_out = work / "curl.msi";
    const auto digest = write_package(source);

    auto server = testing::TestServer::start(testing::TestServer::Tls::On);
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().message().c_str());
        return 1;
    }
    testing::Route package;
    package.file = source;
    server->route("/package.msi", package);
    const fixture::Signer signer;
    // The config comes from the same signer that makes the envelope below, and its public key is
    // the one handed to fetch_manifest.
    const update::UpdateConfig config = fixture::config_for(signer);
    testing::Route feed;
    feed.body = signer.envelope(
        fixture::manifest(server->url("/package.msi"), wavelark::net::to_hex(digest), package_size).dump());
    server->route("/latest.json", feed);
    const update::UpdateTransport transport{"Tovrin-Audio-Bench", cert->pem};

    // Starting values far above a real run, so the first std::min replaces them. A step never
    // reached keeps 1e9 s and prints as 0 MiB/s.
    double ours = 1e9, feed_check = 1e9, curl = 1e9, verify = 1e9, peer_sum = 1e9;
    bool verified = true;
    for (int i = 0; i < runs; ++i) {
        std::atomic<bool> cancel{false};
        auto t0 = std::chrono::steady_clock::now();
        auto checked = update::fetch_manifest(server->url("/latest.json"), config.public_key, config, fixture::now,
                                              cancel, transport);
        feed_check = std::min(feed_check, seconds_since(t0));
        // A failed feed check passes its error on as the download's, so the one test below reports
        // both kinds of failure.
        auto downloaded = checked ? update::download_package(*checked, cache, cancel, {}, transport)
                                  : std::unexpected(checked.error());
        // Still counted from the t0 before the feed check, so this figure includes it.
        ours = std::min(ours, seconds_since(t0));
        if (!downloaded) {
            std::fprintf(stderr, "download: %s\n", downloaded.error().message().c_str());
            verified = false;
            break;
        }

        t0 = std::chrono::steady_clock::now();
        // With --fail an HTTP error status gives a nonzero exit code instead of a saved error
        // page. The time includes starting the process.
        const int curl_rc = testing::run_quietly({"curl", "-sS", "--fail", "--cacert", cert->cert.string(), "-o",
                                                  peer_out.string(), server->url("/package.msi")});
        curl = std::min(curl, seconds_since(t0));

        t0 = std::chrono::steady_clock::now();
        // Once false, the flag stays false through the later rounds.
        verified = verified && update::verify_package_file(*downloaded, cancel).has_value();
        verify = std::min(verify, seconds_since(t0));

        t0 = std::chrono::steady_clock::now();
        const int sum_rc = testing::run_quietly({"sha256sum", peer_out.string()});
        peer_sum = std::min(peer_sum, seconds_since(t0));
        if (curl_rc != 0 || sum_rc != 0) {
            std::fprintf(stderr, "peer tools failed (curl %d, sha256sum %d)\n", curl_rc, sum_rc);
            verified = false;
        }
        // Both copies go, so the next round has to fetch the package again.
        fs::remove(downloaded->path);
        fs::remove(peer_out);
    }
    fs::remove_all(work);

    std::printf("256 MiB package from the local TLS server, best of %d runs\n", runs);
    std::printf("  feed check + download + streaming verification: %.3f s (the feed check %.3f s)\n", ours,
                feed_check);
    std::printf("  curl to a file: %.3f s\n", curl);
    std::printf("  verify_package_file: %.3f s, sha256sum: %.3f s\n", verify, peer_sum);
    std::printf("update download: ours_mib_s=%.0f curl_mib_s=%.0f verify_mib_s=%.0f sha256sum_mib_s=%.0f verified=%d\n",
                mib_per_s(ours), mib_per_s(curl), mib_per_s(verify), mib_per_s(peer_sum), verified ? 1 : 0);
    return verified ? 0 : 1;
}

}  // namespace

int main() { return run(); }
