#pragma once
// What the CLAP host tests share: the built test plug-ins, a capturing log,
// and an environment whose only CLAP folder is the test plug-ins' (with the
// probe, so that the crashing and hanging modules never load in the test).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "log_capture.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/clap_host/host.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/plugin_scan/scan.hpp"
#include "wavelark_paths.hpp"

namespace wavelark::clap_host::test {

inline const std::filesystem::path plugins_dir{WAVELARK_CLAP_TEST_PLUGINS};

inline std::filesystem::path plugin_path(std::string_view name) { return plugins_dir / (std::string(name) + ".clap"); }

using base::test::CapturingLog;

// Every test of the registry runs with these folders: an empty home, no
// default folders and CLAP_PATH naming the test plug-ins.
class ClapEnv : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("clap-home-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(home_);
        setenv("HOME", home_.c_str(), 1);
        setenv("CLAP_PATH", plugins_dir.c_str(), 1);
        setenv(plugin_scan::default_paths_variable, "", 1);
        set_probe(ProbeSettings{WAVELARK_PLUGIN_PROBE, std::chrono::milliseconds(5000)});
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    std::filesystem::path home_;
};

// The same with the CLAP host installed in the mixer, as the program runs it.
class ClapMixerEnv : public ClapEnv {
protected:
    void SetUp() override {
        ClapEnv::SetUp();
        mix::set_host_factory(mix::PluginHost::Clap, &create_plugin);
    }
    void TearDown() override {
        mix::set_host_factory(mix::PluginHost::Clap, nullptr);
        ClapEnv::TearDown();
    }
};

}  // namespace wavelark::clap_host::test
