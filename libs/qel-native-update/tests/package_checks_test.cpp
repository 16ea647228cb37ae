/*
 * Compares a downloaded package with its signed manifest in three ways: the properties PowerShell
 * reports for it, the path text meant for Windows Installer, and the bytes of the opened file.
 * FakePlatform answers in place of PowerShell, so the property cases need no real MSI file. The
 * last two tests do write files, because they depend on which file an open descriptor refers to
 * and on what it holds.
 */
#include "wavelark/qel_native_update/package_checks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "fake_platform.hpp"
#include "feed_fixture.hpp"
#include "result_text.hpp"
#include "wavelark/qel_native_update/windows_path.hpp"

namespace wavelark::qel_native_update {
namespace {

namespace fs = std::filesystem;
using testing::FakePlatform;
using testing::ToolRun;
using testing::message;

class UpdatePackageChecks : public ::testing::Test {
protected:
    // The folder is named after the process, so tests run in one process share it; clearing it
    // first also removes what a broken-off run with the same number left behind.
    void SetUp() override {
        fs::remove_all(dir);
        testing::make_system_root(dir / "root");
        platform.vars["SystemRoot"] = (dir / "root").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // PowerShell answers the package script with `msi` and the version script with `version`.
    void powershell(std::string msi, ToolRun version = {"0.6.14\r\n", "", 0}) {
        // Captures by copy because the function is stored in the platform and runs after these
        // parameters are gone. A further call to powershell() replaces it.
        platform.tools["powershell.exe"] = [=](const ProcessCommand& c) {
            // The fourth argument holds the encoded script, which is how the two scripts are told
            // apart. A script other than the package one gets the version answer, and a command
            // with fewer arguments throws.
            if (c.args.at(3) == encoded_powershell_command(msi_info_script)) return ToolRun{msi, "", 0};
            return version;
        };
    }
    // Gives the path without creating a file there; the probes get their answers from the fake
    // tool.
    DownloadedUpdate downloaded(std::string_view app = "audio", std::string_view target = fixture::target) {
        DownloadedUpdate d{dir / "update.msi", fixture::update_for("https://u.example/p.msi", "")};
        d.update.manifest.app = app;
        d.update.manifest.target = target;
        return d;
    }

    fs::path dir = fs::temp_directory_path() / ("wavelark-checks-" + std::to_string(::getpid()));
    FakePlatform platform;
};

TEST_F(UpdatePackageChecks, MsiInfoLineIsAnOpenRecordOfThreeStrings) {
    // Unknown fields are skipped and the order is free, unlike in the signed manifest, where an
    // extra field is an error.
    auto info = read_msi_info_json(R"({"version":"1.0.0","template":"x64;1033","extra":[1],"product":"P"})");
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->product, "P");
    EXPECT_EQ(info->template_text, "x64;1033");
    // A missing field is noticed only when the object closes, and the brace is the 29th character
    // of this text.
    EXPECT_EQ(read_msi_info_json(R"({"product":"P","version":"1"})").error().message(),
              "missing field `template` at line 1 column 29");
    // Open to extra fields, but a repeated one is refused, and so is a number where a string
    // belongs (next line).
    EXPECT_FALSE(read_msi_info_json(R"({"product":"P","product":"P","version":"1","template":"x"})"));
    EXPECT_FALSE(read_msi_info_json(R"({"product":"P","version":1,"template":"x"})"));
}

TEST_F(UpdatePackageChecks, MsiVersionsDropOnlyAZeroFourthPart) {
    const std::pair<std::string, std::string> cases[] = {
        {"0.6.14.0", "0.6.14"},  {"0.6.14", "0.6.14"}, {" 0.6.14\r\n", "0.6.14"},
        {"1.2.3-rc.1", "1.2.3-rc.1"}, {"0.6.14.1", "error"}, {"0.6", "error"},
    };
    for (const auto& [text, expected] : cases) {
        auto v = parse_msi_version(text);
        EXPECT_EQ(v ? v->text() : "error", expected) << text;
    }
    // The text reaches the ordinary parser with its fourth part in place, so the message is the
    // one that parser gives.
    EXPECT_EQ(parse_msi_version("0.6.14.1").error().message(), parse_version("0.6.14.1").error().message());
}

TEST_F(UpdatePackageChecks, PackagePropertiesMustMatchTheSignedManifest) {
    struct Case {
        std::string line;
        std::string app;
        std::string target;
        std::string expected;
    };
    const std::string mismatch = "MSI product, architecture or version does not match the signed update";
    // Ends with CR LF as a console program's output does, so each row also checks that the line
    // end is tolerated.
    auto line = [](std::string product, std::string version, std::string tmpl) {
        return R"({"product":")" + product + R"(","version":")" + version + R"(","template":")" + tmpl + "\"}\r\n";
    };
    // The architecture is the part of the template before the semicolon, and the rest may be
    // absent. The product must match exactly: one trailing space is a mismatch. A version that
    // cannot be parsed reports the parser's error, and an unknown application or target has its
    // own message, so neither is mistaken for a package that differs.
    const Case cases[] = {
        {line("Tovrin Audio", "0.6.14.0", "x64;1033"), "audio", fixture::target, "ok"},
        {line("Tovrin Audio", "0.6.14", "x64"), "audio", fixture::target, "ok"},
        {line("Tovrin Audio", "0.6.14", "Intel;1033"), "audio", fixture::target, mismatch},
        {line("Tovrin Audio ", "0.6.14", "x64;1033"), "audio", fixture::target, mismatch},
        {line("Tovrin Audio", "0.6.15", "x64;1033"), "audio", fixture::target, mismatch},
        {line("Tovrin Film", "0.6.14", "Arm64;1033"), "film", "aarch64-pc-windows-msvc", "ok"},
        {line("Tovrin Audio", "0.6.14.1", "x64;1033"), "audio", fixture::target,
         parse_version("0.6.14.1").error().message()},
        {line("Tovrin Studio", "0.6.14", "x64"), "studio", fixture::target, "Unknown native application"},
        {line("Tovrin Audio", "0.6.14", "x64"), "audio", "riscv64-pc-windows-msvc", "Unsupported MSI architecture"},
    };
    for (const Case& c : cases) {
        powershell(c.line);
        EXPECT_EQ(message(probe_msi_package(platform, downloaded(c.app, c.target))), c.expected) << c.line;
    }
    // A script that throws (no ProductVersion) exits non-zero.
    platform.tools["powershell.exe"] = [](const ProcessCommand&) { return ToolRun{"", "Missing property", 1}; };
    // The exit code decides; the script's own error text is not passed on.
    EXPECT_EQ(message(probe_msi_package(platform, downloaded())), "Windows could not read update metadata");
    // The script reads the package's path from the variable.
    ASSERT_FALSE(platform.started.empty());
    // Handing the path over as an environment value keeps it out of the script's text, so its
    // characters need no quoting there.
    EXPECT_EQ(platform.started.back().env.at(0).second, (dir / "update.msi").string());
}

TEST_F(UpdatePackageChecks, InstalledVersionIsTheFilesProductVersion) {
    const std::string mismatch = "Installed application version does not match the signed update";
    const std::pair<std::string, std::string> cases[] = {
        {"0.6.14\r\n", "ok"}, {"0.6.14 \n", "ok"}, {"0.6.14.0", "ok"}, {"0.6.13", mismatch}};
    for (const auto& [out, expected] : cases) {
        // Only the version script matters here, so the package answer is left empty. The program
        // file does not exist either, as the fake tool answers without it.
        powershell("", {out, "", 0});
        EXPECT_EQ(message(check_installed_version(platform, dir / "app.exe", downloaded().update)), expected) << out;
    }
}

TEST_F(UpdatePackageChecks, InstallerPathTextsByPrefix) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(C:\Users\a\update.msi)", R"(ok: C:\Users\a\update.msi)"},
        {R"(\\srv\share\u\update.msi)", R"(ok: \\srv\share\u\update.msi)"},
        {R"(\\?\C:\Users\a\update.msi)", R"(ok: C:\Users\a\update.msi)"},
        {R"(\\?\UNC\srv\share\u\update.msi)", R"(ok: \\srv\share\u\update.msi)"},
        {R"(\\?\C:\Users\.\update.msi)", "Ambiguous Windows Installer path component"},
        {R"(\\?\C:\Users\..\update.msi)", "Ambiguous Windows Installer path component"},
        // A plain drive path is not taken apart.
        {R"(C:\Users\..\update.msi)", R"(ok: C:\Users\..\update.msi)"},
        {R"(\\?\Volume{1234}\update.msi)", "Unsupported Windows Installer path namespace"},
        {R"(\\.\pipe\update.msi)", "Unsupported Windows Installer path namespace"},
        {R"(C:update.msi)", "Windows Installer requires an absolute path"},
        {R"(update.msi)", "Windows Installer requires an absolute path"},
        {"/tmp/update.msi", "Unsupported Windows Installer path"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(message(installer_path_text(text)), expected) << text;
}

TEST_F(UpdatePackageChecks, InstallerPathMustNameTheHeldFile) {
    fs::create_directories(dir);
    const fs::path package = dir / "update.msi";
    std::ofstream(package) << "held";
    // The descriptor is the reference for the checks below, so `held` has to stay open until the
    // last of them.
    auto held = open_for_reading(package);
    ASSERT_TRUE(held);
    EXPECT_EQ(message(installer_path_argument(platform, package, held->fd())), "ok: " + package.string());
    EXPECT_EQ(message(installer_path_argument(platform, "update.msi", held->fd())),
              "Windows Installer requires an absolute path");
    // Another file put in its place after it was opened.
    std::ofstream(dir / "other.msi") << "swapped";
    // The rename puts a different file under the same name while the descriptor still refers to
    // the first one. Writing into the existing file would not do, as name and descriptor would
    // then still agree.
    fs::rename(dir / "other.msi", package);
    EXPECT_EQ(message(installer_path_argument(platform, package, held->fd())),
              "Windows Installer path does not identify the verified file");
}

TEST_F(UpdatePackageChecks, OpenedPackageIsVerifiedOnThatFile) {
    fs::create_directories(dir);
    const std::string bytes = fixture::package_bytes(70000);
    // The signed size and digest are taken from these same bytes, so the file matches until
    // something is added to it.
    DownloadedUpdate d{dir / "update.msi", fixture::update_for("https://u.example/p.msi", bytes)};
    std::ofstream(d.path, std::ios::binary) << bytes;
    EXPECT_TRUE(open_verified_package(d));
    // One byte more makes 70001 against a signed size of 70000, and the size is what gets
    // reported. The temporary stream closes at the end of the statement, so the byte is in the
    // file before it is opened again.
    std::ofstream(d.path, std::ios::binary | std::ios::app) << "x";
    EXPECT_EQ(open_verified_package(d).error().message(),
              "Update package exceeds its signed size");
}

}  // namespace
}  // namespace wavelark::qel_native_update
