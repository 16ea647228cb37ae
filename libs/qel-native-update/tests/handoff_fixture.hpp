#pragma once
// A verified package in a private cache folder and a stand-in program in an
// install folder, for the hand-off and apply tests.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fake_platform.hpp"
#include "feed_fixture.hpp"
#include "wavelark/qel_native_update/download.hpp"

namespace wavelark::qel_native_update::testing {

struct HandoffScene {
    std::filesystem::path root;
    std::filesystem::path cache;
    std::filesystem::path install;
    std::filesystem::path app;
    DownloadedUpdate downloaded;
    fixture::Signer signer;

    explicit HandoffScene(const std::string& name)
        : root(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        namespace fs = std::filesystem;
        fs::remove_all(root);
        cache = root / "cache";
        install = root / "Tovrin Audio";
        fs::create_directories(cache);
        fs::permissions(cache, fs::perms::owner_all);
        fs::create_directories(install);
        app = install / "wavelark.exe";
        std::ofstream(app, std::ios::binary) << std::string(100000, 'p') << "program";
        const std::string package = fixture::package_bytes(5000);
        downloaded.path = cache / "update-1-0.msi";
        std::ofstream(downloaded.path, std::ios::binary) << package;
        downloaded.update = fixture::update_for("https://updates.example/update.msi", package);
        // A document the feed check accepted: signed by `signer`.
        downloaded.update.envelope = signer.envelope(downloaded.update.envelope);
    }
    ~HandoffScene() { std::filesystem::remove_all(root); }

    void use(FakePlatform& platform) const {
        platform.exe = app;
        platform.args = {"--control", "9000", "Söng 𝄞.wlark"};
    }
};

}  // namespace wavelark::qel_native_update::testing
