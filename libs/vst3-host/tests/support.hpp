#pragma once
// What the VST3 host tests share: the built test modules, a capturing log,
// and an environment whose only VST3 folder is a chosen one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/plugin_scan/scan.hpp"
#include "wavelark/vst3_host/host.hpp"
#include "wavelark_paths.hpp"

namespace wavelark::vst3_host::test {

inline const std::filesystem::path plugins_dir{WAVELARK_VST3_TEST_PLUGINS};

inline std::filesystem::path plugin_path(std::string_view name) { return plugins_dir / (std::string(name) + ".vst3"); }

using base::test::CapturingLog;

// A folder of links to chosen test modules, named in VST3_PATH, with an
// empty home and no default folders; the registry is rescanned over it.
class Vst3Env : public ::testing::Test {
protected:
    void use_modules(std::initializer_list<std::string_view> names) {
        dir_ = std::filesystem::temp_directory_path() /
               ("vst3-env-" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir_ / "home");
        std::filesystem::create_directories(dir_ / "path");
        for (std::string_view n : names)
            std::filesystem::create_symlink(plugin_path(n), dir_ / "path" / (std::string(n) + ".vst3"));
        setenv("HOME", (dir_ / "home").c_str(), 1);
        setenv("VST3_PATH", (dir_ / "path").c_str(), 1);
        setenv(plugin_scan::default_paths_variable, "", 1);
        (void)rescan();
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
};

inline constexpr std::string_view gain_id = "vst3:0AFF7E57000000010000000000000001";
inline constexpr std::string_view synth_id = "vst3:5E7E5711000000020000000000000001";
inline constexpr std::string_view latency_id = "vst3:1A7E0C11000000030000000000000001";
inline std::string bad_id(int n) { return "vst3:BADBAD0000000004000000000000000" + std::to_string(n); }

}  // namespace wavelark::vst3_host::test
