// The test program ends hosting in order when its tests are done, as the
// program's exit routine does, before any static is destroyed.

#include <gtest/gtest.h>

#include "wavelark/plugin_scan/hosting.hpp"

namespace {

class EndHosting final : public ::testing::Environment {
public:
    void TearDown() override { wavelark::plugin_scan::shutdown_plugin_hosting(); }
};

[[maybe_unused]] const auto* const end_hosting = ::testing::AddGlobalTestEnvironment(new EndHosting);

}  // namespace
