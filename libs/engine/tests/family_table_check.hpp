#pragma once
// Checking a command family's table against the rows listed in a test, and
// the compact JSON text that tells a float result (84.0) from an integer.

#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/engine/catalog.hpp"

namespace wavelark::engine::test {

inline std::string compact(const Json& v) { return base::write_json(v, base::JsonStyle::Compact); }

struct ExpectedRow {
    std::string_view name, title, shortcut, menu, args;
    bool journal, undoable;
};

// Every row as listed, always available and never view-only.
inline void expect_rows(std::span<const CommandSpec> table, std::span<const ExpectedRow> rows) {
    ASSERT_EQ(table.size(), rows.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CommandSpec& spec = table[i];
        const ExpectedRow& row = rows[i];
        EXPECT_EQ(spec.name, row.name) << i;
        EXPECT_EQ(spec.title, row.title) << row.name;
        EXPECT_EQ(spec.shortcut, row.shortcut) << row.name;
        EXPECT_EQ(spec.menu, row.menu) << row.name;
        EXPECT_EQ(spec.args, row.args) << row.name;
        EXPECT_EQ(spec.journal, row.journal) << row.name;
        EXPECT_EQ(spec.undoable, row.undoable) << row.name;
        EXPECT_FALSE(spec.view_only) << row.name;
        EXPECT_EQ(spec.check, &always_available) << row.name;
    }
}

}  // namespace wavelark::engine::test
