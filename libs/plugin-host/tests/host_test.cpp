// The pieces both formats host with: parameter ids, error texts, the copies
// of a block between the host's channels and a port.

#include <gtest/gtest.h>

#include <vector>

#include "wavelark/plugin_host/host_error.hpp"
#include "wavelark/plugin_host/processor.hpp"

namespace wavelark::plugin_host {
namespace {

using plugin_scan::PluginFormat;

TEST(ParamIds, DecimalWithOnePlusAtMost) {
    EXPECT_EQ(parse_param_id("17"), 17u);
    EXPECT_EQ(parse_param_id("+17"), 17u);
    for (const char* bad : {"", "+", "-1", "1x", "4294967296", "++1"}) EXPECT_EQ(parse_param_id(bad), invalid_param_id) << bad;
}

TEST(HostErrors, NameTheirFormat) {
    using Clap = HostError<PluginFormat::Clap>;
    using Vst3 = HostError<PluginFormat::Vst3>;
    EXPECT_EQ(Clap::load("/p/x.clap", "file too short").message(), "cannot load CLAP plugin /p/x.clap: file too short");
    EXPECT_EQ(Vst3{Vst3::NoPlugin{"vst3:00"}}.message(), "no VST3 plugin `vst3:00`");
    EXPECT_EQ(Clap::create("a.b", "failed before").message(), "cannot create CLAP plugin `a.b`: failed before");
    EXPECT_EQ(Vst3::processing("not active").message(), "VST3 processing: not active");
}

TEST(PortCopies, MonoHostsHearTheMeanOfTwoChannels) {
    const PortChannels stereo{{1.0f, 2.0f}, {3.0f, 6.0f}};
    std::vector<std::vector<float>> mono{{9.0f, 9.0f, 9.0f}};
    copy_from_port(stereo, mono, 1, 1, 2);
    EXPECT_EQ(mono[0], (std::vector<float>{9.0f, 2.0f, 4.0f}));
    // Three host channels from two: the last port channel serves the third.
    std::vector<std::vector<float>> three(3, std::vector<float>(2, 0.0f));
    copy_from_port(stereo, three, 3, 0, 2);
    EXPECT_EQ(three[2], stereo[1]);
    // Into a port: the host's last channel serves the port's others.
    PortChannels port(2, std::vector<float>(2, 0.0f));
    copy_to_port(mono, 1, 1, 2, port);
    EXPECT_EQ(port[1], (std::vector<float>{2.0f, 4.0f}));
    std::vector<PortChannels> ports{port};
    silence_ports(ports, 1);
    EXPECT_EQ(ports[0][1], (std::vector<float>{0.0f, 4.0f}));
}

}  // namespace
}  // namespace wavelark::plugin_host
