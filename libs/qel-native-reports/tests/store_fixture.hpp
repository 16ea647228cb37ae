/*
 * Gives each test its own new data folder and points XDG_DATA_HOME at it, so code that looks up
 * the user's data folder lands there. A fixture that overrides SetUp() must call this one before
 * it uses root.
 */
#pragma once
// A temporary folder that stands for the user's data folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace wavelark::qel_native_reports::testing {

class TempDataHome : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "reports-test-XXXXXX").string();
        // mkdtemp replaces the X characters in this very string, so root can be taken from it only
        // afterwards.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root = templ;
        ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const std::filesystem::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }

    std::filesystem::path root;
};

}  // namespace wavelark::qel_native_reports::testing
