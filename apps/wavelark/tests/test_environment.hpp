#pragma once
// An environment lookup over a fixed table, for the shell's tests.

#include <map>
#include <optional>
#include <string>

#include "wavelark/shell/startup.hpp"

namespace wavelark::shell::test {

inline Environment env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace wavelark::shell::test
