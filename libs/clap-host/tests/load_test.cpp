#include <gtest/gtest.h>

#include "support.hpp"
#include "wavelark/clap_host/ffi.hpp"

namespace wavelark::clap_host {
namespace {

using test::plugin_path;

TEST(ClapLoad, SamePathTwiceIsOneModule) {
    auto first = clap_load(plugin_path("gain"));
    ASSERT_TRUE(first) << first.error().message();
    // Another spelling of the same path finds the cached module.
    auto second = clap_load(test::plugins_dir / "." / "gain.clap");
    ASSERT_TRUE(second);
    EXPECT_EQ(first->get(), second->get());
    const auto rows = read_clap_descriptors(**first);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "tovrin.test.gain");
    EXPECT_EQ(rows[0].name, "Tovrin Test Gain");
    EXPECT_EQ(rows[0].features, (std::vector<std::string>{"audio-effect", "utility"}));
}

}  // namespace
}  // namespace wavelark::clap_host
