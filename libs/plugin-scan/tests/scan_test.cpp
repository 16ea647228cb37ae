#include <gtest/gtest.h>

#include "wavelark/plugin_scan/scan.hpp"

namespace wavelark::plugin_scan {
namespace {

TEST(PathLists, SplitByEachRule) {
    using P = std::vector<std::filesystem::path>;
    EXPECT_EQ(split_path_list(R"(C:\A;;"C:\B;C")", PathListRule::Windows), (P{R"(C:\A)", R"(C:\B;C)"}));
    EXPECT_EQ(split_path_list("/a::/b c:", PathListRule::Posix), (P{"/a", "/b c"}));
}

}  // namespace
}  // namespace wavelark::plugin_scan
