/*
 * Downloads packages over TLS from a server in the test process and checks both the answer and
 * what is left in the cache. One server and one transport that carries its certificate serve the
 * whole suite, while the cache folder is rebuilt for each test. A test sets a route, describes the
 * package it expects with fixture::update_for and calls download(); most refusals come from a
 * difference between the two. The member cancel is passed to every download and raised by the
 * tests, before a request or from inside a progress report.
 */
#include "wavelark/qel_native_update/download.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "feed_fixture.hpp"
#include "wavelark/net/testing/test_server.hpp"
#include "wavelark/qel_native_update/cache.hpp"

namespace wavelark::qel_native_update {
namespace {

namespace fs = std::filesystem;
using net::testing::Route;
using net::testing::TestServer;

Route body(std::string bytes) {
    Route r;
    r.body = std::move(bytes);
    return r;
}

class UpdateDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Done before any request, so that a proxy set in the environment does not take those
        // meant for the local server.
        net::testing::clear_proxy_environment();
        auto cert = net::testing::test_certificate();
        ASSERT_TRUE(cert) << cert.error().message();
        transport_ = UpdateTransport{"Tovrin-Audio-Test", cert->pem};
        auto s = TestServer::start(TestServer::Tls::On);
        ASSERT_TRUE(s) << s.error().message();
        server_ = std::make_unique<TestServer>(std::move(*s));
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        fs::remove_all(cache);
        fs::create_directories(cache);
        // Set explicitly because create_directories follows the umask, and a cache that others can
        // write to is refused.
        fs::permissions(cache, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(cache); }

    // The package files in the cache.
    std::vector<std::string> packages() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(cache)) out.push_back(e.path().filename().string());
        return out;
    }
    UpdateResult<DownloadedUpdate> download(const VerifiedUpdate& u, const ProgressSink& progress = {}) {
        return download_package(u, cache, cancel, progress, transport_);
    }
    static std::string message(const UpdateResult<DownloadedUpdate>& r) {
        // A success gives the file name, so a download that should have failed shows up as a
        // readable mismatch.
        return r ? r->path.filename().string() : r.error().message();
    }
    static std::string name(std::uint64_t n) {
        return "update-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".msi";
    }

    static inline UpdateTransport transport_;
    static inline std::unique_ptr<TestServer> server_;
    fs::path cache = fs::temp_directory_path() / ("wavelark-download-" + std::to_string(::getpid()));
    std::atomic<bool> cancel{false};
};

// The numbers go on after a download that failed once its file was made,
// and not after one that failed before.
TEST_F(UpdateDownload, ExactSizeGivesAVerifiedFileAndNumbersGoOn) {
    const std::string package = fixture::package_bytes(150000);
    server_->route("/p.msi", body(package));
    server_->route("/long.msi", body(package + "x"));

    // The file numbers are the process's: the next is the one after this.
    const std::uint64_t taken = next_update_file_number();
    std::vector<DownloadProgress> reports;
    auto first = download(fixture::update_for(server_->url("/p.msi"), package),
                          [&](const DownloadProgress& p) { reports.push_back(p); });
    ASSERT_TRUE(first) << first.error().message();
    const std::string first_name = first->path.filename().string();
    // For "update-4242-7.msi" the text after the last '-' is "7.msi", and stoull stops at the dot
    // and gives 7.
    const std::uint64_t n = std::stoull(first_name.substr(first_name.rfind('-') + 1));
    EXPECT_EQ(first_name, name(n));
    EXPECT_EQ(n, taken + 1);  // the first number after the last one taken
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().received, package.size());
    EXPECT_EQ(reports.back().size, package.size());
    EXPECT_TRUE(verify_package_file(*first, cancel));
    EXPECT_EQ(first->update.manifest.url, server_->url("/p.msi"));

    EXPECT_EQ(message(download(fixture::update_for(server_->url("/long.msi"), package))),
              "Update package exceeds its signed size");
    EXPECT_EQ(message(download(fixture::update_for(server_->url("/missing.msi"), package))),
              "Server answered with status 404");
    // The oversized package had its file made and used up n + 1, while the 404 came before any
    // file and took no number. With n = 5 the long one had 6, and this one gets 7.
    EXPECT_EQ(message(download(fixture::update_for(server_->url("/p.msi"), package))), name(n + 2));
    // The first and the last download remain; the file of the oversized one has been removed.
    EXPECT_EQ(packages().size(), 2u);
}

// Every refusal leaves no package behind.
TEST_F(UpdateDownload, RefusalsLeaveNoFile) {
    const std::string package = fixture::package_bytes(200000);
    std::string zip = package;
    // Replaces four bytes by four, so the size stays right and only the leading signature and the
    // hash change.
    zip.replace(0, 4, "PK\x03\x04");
    server_->route("/short.msi", body(package.substr(0, package.size() - 1)));
    server_->route("/zip.msi", body(zip));
    server_->route("/cut.msi", [&] {
        Route r = body(package);
        // The connection closes after 70000 of the 200000 bytes, in the middle of the body.
        r.close_after = 70000;
        return r;
    }());
    Route moved;
    // The location names a route that exists. Had it been followed, the answer would be the hash
    // or size message of /short.msi, so the expected message shows that it was not.
    moved.location = "/short.msi";
    server_->route("/moved.msi", moved);
    server_->route("/full.msi", body(package));

    struct Case {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {"/short.msi", "Update package hash or size does not match its signed manifest"},
        {"/zip.msi", "Update package is not an MSI compound file"},
        {"/moved.msi", "Update server did not return the package"},
        {"/cut.msi", "Receiving the answer failed: "},
    };
    for (const auto& c : cases) {
        VerifiedUpdate u = fixture::update_for(server_->url(c.path), package);
        // The digest is made to fit the altered bytes, so the refusal can come only from the file
        // signature. The digest and its hex text in the manifest are changed together to stay in
        // step.
        if (std::string_view(c.path) == "/zip.msi") {
            u.digest = net::sha256(zip);
            u.manifest.sha256 = net::to_hex(u.digest);
        }
        // Compared by prefix because the message for the cut connection goes on with a detail. The
        // download after << runs only when the expectation fails.
        EXPECT_TRUE(message(download(u)).starts_with(c.message)) << c.path << ": " << message(download(u));
        EXPECT_TRUE(packages().empty()) << c.path;
    }

    // A cache with no room refuses before the file is made.
    std::ofstream(cache / "update-1-1.msi").close();
    // Gives the file the full limit as its length without writing that much data.
    fs::resize_file(cache / "update-1-1.msi", cache_size_limit);
    EXPECT_EQ(message(download(fixture::update_for(server_->url("/full.msi"), package))),
              "Update cache is full; clear old updater downloads and try again");
    EXPECT_EQ(packages().size(), 1u);
    fs::remove(cache / "update-1-1.msi");
    // The filler file is gone by now, so the added write permission alone causes the next refusal.
    fs::permissions(cache, fs::perms::owner_all | fs::perms::others_write);
    EXPECT_EQ(message(download(fixture::update_for(server_->url("/full.msi"), package))),
              "Update cache folder must be private to this user");
    EXPECT_TRUE(packages().empty());
}

TEST_F(UpdateDownload, CancelBeforeTheRequestAndMidBody) {
    const std::string package = fixture::package_bytes(400000);
    server_->route("/c.msi", body(package));
    // The server and its request list are shared by the suite, so the test compares with the count
    // before the call and not with zero.
    const std::size_t asked = server_->requests().size();
    cancel = true;
    EXPECT_EQ(message(download(fixture::update_for(server_->url("/c.msi"), package))), "Update cancelled");
    EXPECT_EQ(server_->requests().size(), asked);

    cancel = false;
    auto r = download(fixture::update_for(server_->url("/c.msi"), package), [&](const DownloadProgress&) {
        // Raised from the first report, when part of the body has already arrived; the unfinished
        // file must still be removed.
        cancel = true;
    });
    EXPECT_EQ(message(r), "Update cancelled");
    EXPECT_TRUE(packages().empty());
}

TEST_F(UpdateDownload, VerifyFileFindsAChangeAndLeavesTheFile) {
    const std::string package = fixture::package_bytes(100000);
    server_->route("/v.msi", body(package));
    auto d = download(fixture::update_for(server_->url("/v.msi"), package));
    ASSERT_TRUE(d) << d.error().message();

    {
        // Opening for both in and out keeps the content, so the length stays the same and only the
        // hash can differ. The pattern byte at 5000 is (5000 * 131 + 7) >> 3, whose low byte is
        // 0xd3, so writing 0x55 is a real change. The block closes the stream, which flushes it
        // before the check.
        std::fstream f(d->path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(5000);
        f.put('\x55');
    }
    EXPECT_EQ(verify_package_file(*d, cancel).error().message(),
              "Update package hash or size does not match its signed manifest");
    EXPECT_TRUE(fs::exists(d->path));

    {
        std::ofstream f(d->path, std::ios::binary);
        // One byte too many is reported as a size error, not as a hash mismatch.
        f << package << 'x';
    }
    EXPECT_EQ(verify_package_file(*d, cancel).error().message(), "Update package exceeds its signed size");
    EXPECT_TRUE(fs::exists(d->path));

    {
        std::ofstream f(d->path, std::ios::binary);
        // With the right bytes back the file verifies again, so the earlier failures left no mark
        // on it.
        f << package;
    }
    auto open = open_for_reading(d->path);
    ASSERT_TRUE(open);
    EXPECT_TRUE(verify_open_package(*open, d->update, cancel));
    // The content is good at this point, so the refusal comes from the flag alone.
    cancel = true;
    EXPECT_EQ(verify_package_file(*d, cancel).error().message(), "Update cancelled");
    fs::remove(d->path);
    EXPECT_FALSE(verify_package_file(*d, cancel));
}

}  // namespace
}  // namespace wavelark::qel_native_update
