// The report client against curl on one local test server, in one run: ten
// uploads of a 20 MiB attachment and twenty pages of a listing just under the
// client's 2 MiB answer limit, each side in one connection pool (curl in one
// process per phase). Best of three runs each.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wavelark/net/testing/test_server.hpp"
#include "wavelark/qel_native_reports/client.hpp"

namespace {

namespace fs = std::filesystem;
namespace reports = wavelark::qel_native_reports;
namespace testing = wavelark::net::testing;

constexpr int uploads = 10;
constexpr int pages = 20;
constexpr int runs = 3;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The JSON is joined as plain text with no escaping. That holds because the origin is a URL and
// the id is "r" with a number, neither with a quote or backslash. A free-text argument would need
// escaping.
std::string report(const std::string& origin, int n) {
    const std::string id = "r" + std::to_string(n);
    return R"({"id":")" + id + R"(","app":"audio","appVersion":"0.6.13","title":"Crash when saving a long session",)"
           R"("document":[{"kind":"paragraph","text":"The program stopped while the session was being saved."}],)"
           R"("status":"pending","revision":7,"createdAt":"2026-12-16T12:00:00Z","updatedAt":"2026-12-16T12:00:00Z",)"
           R"("attachments":[],"history":[],"editUrl":")" + origin + "/reports/" + id + R"("})";
}

// As many reports as fit under the answer limit.
std::string listing(const std::string& origin) {
    std::string body = R"({"reports":[)";
    const std::string tail = R"(],"nextCursor":"next-page"})";
    for (int n = 0;; ++n) {
        std::string next = (n ? "," : "") + report(origin, n);
        // The closing text is counted before a report is added, so the finished body never passes
        // the limit. With 2,096,900 bytes so far, a report of 400 and the 27 bytes of the tail,
        // the sum is 2,097,327, over 2 MiB (2,097,152), and the loop stops.
        if (body.size() + next.size() + tail.size() > reports::max_answer_size) break;
        body += next;
    }
    return body + tail;
}

void write_attachment(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> piece(1 << 20);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    // The file grows in whole pieces of 1 MiB, so its length equals max_upload_size only while
    // that is a multiple of 1 MiB. The upload below declares exactly that size.
    for (std::uint64_t done = 0; done < reports::max_upload_size; done += piece.size()) {
        // The piece's size is a multiple of 8, so the last copy ends at its edge. x carries on
        // from piece to piece, so the pieces differ.
        for (std::size_t i = 0; i < piece.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(piece.data() + i, &x, 8);
        }
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
}

int run() {
    // curl reads proxy settings from the environment. With one set, requests to the local server
    // could take a detour and spoil the comparison.
    testing::clear_proxy_environment();
    const fs::path work = fs::temp_directory_path() / ("wavelark-bench-reports-" + std::to_string(::getpid()));
    fs::create_directories(work);
    fs::permissions(work, fs::perms::owner_all);
    const fs::path file = work / "session log.bin";
    write_attachment(file);

    auto server = testing::TestServer::start(testing::TestServer::Tls::Off);
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().message().c_str());
        return 1;
    }
    // The server has to be running before the bodies are made, because its address goes into each
    // report's editUrl.
    const std::string origin = server->url("");
    testing::Route envelope;
    envelope.body = R"({"report":)" + report(origin, 1) + "}";
    envelope.forget_body = true;
    server->route("/v1/reports/r1/attachments", envelope);
    testing::Route page;
    page.body = listing(origin);
    server->route("/v1/reports", page);
    // One round moves 10 times 20 MiB and 20 pages of nearly 2 MiB, about 240 MiB in all. Only
    // bodies are counted, not headers or the short upload answers.
    const double moved_mib =
        (static_cast<double>(reports::max_upload_size) * uploads + static_cast<double>(page.body.size()) * pages) /
        1048576.0;

    // One client serves all three runs. Its base address ends in /v1, which the routes above and
    // curl's URLs must match.
    auto client = reports::ReportClient::create(origin + "/v1");
    if (!client) {
        std::fprintf(stderr, "%s\n", client.error().c_str());
        return 1;
    }
    const reports::Owner owner{"o", "token-of-the-bench"};
    const reports::Choice choice{"choice-key", file, file.filename().string(), reports::max_upload_size};
    // The file name has a space on purpose of the test data, so curl's URL has to spell it as %20.
    const std::string upload_url = origin + "/v1/reports/r1/attachments?filename=session%20log.bin";
    const std::string list_url = origin + "/v1/reports";
    // --fail turns an HTTP error status into a non-zero exit code, without which a refused upload
    // would count as a fast one. --data-binary sends the file's bytes unchanged, and the headers
    // carry the same token and key as owner and choice.
    std::vector<std::string> curl_uploads = {"curl", "-sS", "--fail", "-o", "/dev/null", "-X", "POST",
                                             "-H", "Authorization: Bearer token-of-the-bench",
                                             "-H", "Idempotency-Key: choice-key",
                                             "-H", "Content-Type: application/octet-stream",
                                             "--data-binary", "@" + file.string()};
    std::vector<std::string> curl_pages = {"curl", "-sS", "--fail", "-o", "/dev/null",
                                           "-H", "Authorization: Bearer token-of-the-bench"};
    // The URL is repeated within one command, so that a single curl process makes all the requests
    // and can reuse its connection.
    for (int i = 0; i < uploads; ++i) curl_uploads.push_back(upload_url);
    for (int i = 0; i < pages; ++i) curl_pages.push_back(list_url);

    double ours = 1e9, curl = 1e9;
    bool ok = true;
    // Both sides are timed in each round, one after the other, and the first failure ends the
    // loops.
    for (int r = 0; r < runs && ok; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < uploads && ok; ++i) {
            auto sent = (*client)->upload_attachment(owner, "r1", choice);
            if (!sent) std::fprintf(stderr, "upload: %s\n", sent.error().c_str());
            ok = ok && sent.has_value();
        }
        for (int i = 0; i < pages && ok; ++i) {
            // No cursor is passed on, so each call fetches the same first page, as curl does.
            auto listed = (*client)->list_reports(owner, std::nullopt, std::nullopt, std::nullopt);
            if (!listed) std::fprintf(stderr, "list: %s\n", listed.error().c_str());
            ok = ok && listed.has_value();
        }
        ours = std::min(ours, seconds_since(t0));

        t0 = std::chrono::steady_clock::now();
        // The start of the two curl processes is part of curl's time, small beside some 240 MiB of
        // transfer.
        const int up_rc = testing::run_quietly(curl_uploads);
        const int list_rc = testing::run_quietly(curl_pages);
        curl = std::min(curl, seconds_since(t0));
        if (up_rc != 0 || list_rc != 0) {
            std::fprintf(stderr, "curl failed (uploads %d, pages %d)\n", up_rc, list_rc);
            ok = false;
        }
    }
    fs::remove_all(work);

    std::printf("%d uploads of 20 MiB and %d pages of %.2f MiB from the local server, best of %d runs\n", uploads,
                pages, static_cast<double>(page.body.size()) / 1048576.0, runs);
    std::printf("  ReportClient: %.3f s, curl: %.3f s\n", ours, curl);
    // Both rates divide the same amount by the best time: 240 MiB in 0.8 s would print 300.
    std::printf("report client: ours_mib_s=%.0f curl_mib_s=%.0f\n", moved_mib / ours, moved_mib / curl);
    // The figures are printed after a failure too, so a script must go by the exit status.
    return ok ? 0 : 1;
}

}  // namespace

int main() { return run(); }
