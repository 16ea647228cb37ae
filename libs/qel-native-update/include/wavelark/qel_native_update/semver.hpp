#pragma once
// Semantic versions (SemVer 2.0.0): parsing and precedence.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "wavelark/base/result.hpp"

namespace wavelark::qel_native_update {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // dot-separated identifiers without the '-', empty when absent
    std::string build;  // without the '+', empty when absent

    std::string text() const;
    friend bool operator==(const Version&, const Version&) = default;
};

// The error describes the fault: "unexpected end of input while parsing
// minor version number", "invalid leading zero in patch version number", …
base::Result<Version> parse_version(std::string_view text);

// Precedence: build metadata is ignored, a pre-release is lower than the
// release, identifiers compare numerically or by their bytes.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

}  // namespace wavelark::qel_native_update
