#pragma once
// Files made by peer tools, cached in the test's working folder (the build
// tree) under a name derived from the recipe, so each is made once per build
// whatever the number of test processes.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace wavelark::video::testing {

inline bool have_tool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `recipe` with {out} replaced by a temporary path, then renames the
// result into place. Returns the cached path, or empty when the tool failed.
inline std::filesystem::path peer_fixture(const std::string& name, const std::string& recipe) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::current_path() / "peer-fixtures";
    fs::create_directories(folder);
    const std::size_t key = std::hash<std::string>{}(recipe);
    const fs::path target = folder / (std::to_string(key) + "-" + name);
    if (fs::exists(target)) return target;
    const fs::path temporary = folder / (std::to_string(key) + "-" + std::to_string(::getpid()) + ".tmp-" + name);
    std::string command = recipe;
    const std::string mark = "{out}";
    for (auto at = command.find(mark); at != std::string::npos; at = command.find(mark)) {
        command.replace(at, mark.size(), "'" + temporary.string() + "'");
    }
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0 || !fs::exists(temporary)) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return {};
    }
    fs::rename(temporary, target);
    return target;
}

}  // namespace wavelark::video::testing
