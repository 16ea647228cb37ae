/*
 * Supplies the text builders, readers and error texts that the docking tests share. The builders
 * nest as plain string calls, with `list` inside `tabs` and `window`, `entry` inside `stack`, and
 * the finished nodes inside `split` and `layout`. The readers turn such text into library values
 * and record a test failure when that doesn't work, then return a fallback so the test can run on.
 */
#pragma once
// Layouts for the tests are written in their JSON form; these helpers build
// the JSON text of the common nodes so a case table stays readable.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/ui/dock.hpp"
#include "wavelark/ui/workspace.hpp"

namespace wavelark::ui::test {

// The docking errors' texts, as the checks and operations give them.
inline constexpr std::string_view unsupported = "docking destination does not support this placement";
// Also the answer to an Open without an anchor when something is already docked, and to a split
// path that ends at a tab group.
inline constexpr std::string_view dest_missing = "docking destination is no longer present";
// The stack operations give this too when the panel is present but sits in a tab group.
inline constexpr std::string_view source_missing = "source panel is not present in the docking layout";
inline constexpr std::string_view limit = "docking layout exceeds its size or depth limit";
inline constexpr std::string_view duplicate = "panel occurs in more than one docking location";
// Inside `tabs` and `window` the parameter of the same name hides this constant.
inline constexpr std::string_view active = "active docking tab is out of bounds";
// A window without panels is reported with this text as well.
inline constexpr std::string_view geometry = "docking geometry is not finite and bounded";
inline constexpr std::string_view not_allowed = "this panel does not allow the requested docking operation";

// Names are quoted but not escaped, so they must not contain quotes or backslashes. An empty list
// gives [].
inline std::string list(std::initializer_list<std::string_view> panels) {
    std::string out = "[";
    for (auto p : panels) {
        if (out.size() > 1) out += ",";
        out += "\"" + std::string(p) + "\"";
    }
    return out + "]";
}

// The index isn't checked against the panels, which lets tests write broken groups such as one
// panel with index 4.
inline std::string tabs(std::initializer_list<std::string_view> panels, int active = 0) {
    return R"({"Tabs":{"panels":)" + list(panels) + R"(,"active":)" + std::to_string(active) + "}}";
}

// Entries as JSON objects, e.g. R"({"panel":"tracks","open":true,"height":null})".
inline std::string stack(std::initializer_list<std::string_view> entries) {
    // The views may point at `entry` results made in the call itself; those live until the full
    // expression ends, and their text is copied here.
    std::string out = R"({"Stack":{"entries":[)";
    bool first = true;
    for (auto e : entries) {
        if (!first) out += ",";
        first = false;
        out += e;
    }
    return out + "]}}";
}

// `height` is pasted in as raw JSON: a number, or null for none.
inline std::string entry(std::string_view panel, bool open = true, std::string_view height = "null") {
    return R"({"panel":")" + std::string(panel) + R"(","open":)" + (open ? "true" : "false") + R"(,"height":)" +
           std::string(height) + "}";
}

// axis "H" or "V"; size a SplitSize in JSON, e.g. R"({"Ratio":0.5})".
inline std::string split(std::string_view axis, std::string_view size, const std::string& first,
                         const std::string& second) {
    // Anything other than "H" becomes Vertical.
    return R"({"Split":{"axis":")" + std::string(axis == "H" ? "Horizontal" : "Vertical") + R"(","size":)" +
           std::string(size) + R"(,"first":)" + first + R"(,"second":)" + second + "}}";
}

inline std::string ratio(double v = 0.5) { return R"({"Ratio":)" + base::format_f64(v) + "}"; }

// `rect` is raw JSON in the order x, y, width, height.
inline std::string window(std::initializer_list<std::string_view> panels, int active = 0,
                          std::string_view rect = "[10,20,300,200]") {
    return R"({"panels":)" + list(panels) + R"(,"active":)" + std::to_string(active) + R"(,"rect":)" +
           std::string(rect) + "}";
}

// Pass "null" as `root` for a layout with nothing docked.
inline std::string layout(const std::string& root, std::initializer_list<std::string> floating = {}) {
    std::string out = R"({"root":)" + root + R"(,"floating":[)";
    bool first = true;
    for (const auto& f : floating) {
        if (!first) out += ",";
        first = false;
        out += f;
    }
    return out + "]}";
}

inline base::Json parse(std::string_view text) {
    auto v = base::parse_json(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? *v : base::Json();
}

// A workspace from its JSON text; the test fails when it does not read.
inline Workspace workspace(std::string_view text) {
    auto ws = Workspace::from_value(parse(text));
    EXPECT_TRUE(ws.has_value()) << text << ": " << (ws ? "" : ws.error());
    return ws ? *ws : Workspace{};
}

// Reading doesn't validate, so a layout that breaks the rules still arrives intact for `validate`
// to refuse.
inline Layout read_layout(const std::string& text) {
    return workspace(R"({"hidden":[],"layout":)" + text + "}").layout;
}

inline std::string layout_text(const Layout& l) {
    Workspace ws{l, {}};
    // The compact form keeps a mismatch on one line.
    return base::write_json(ws.to_json_value()["layout"], base::JsonStyle::Compact);
}

inline DockOp op(std::string_view text) {
    auto o = DockOp::from_json_value(parse(text));
    EXPECT_TRUE(o.has_value()) << text << ": " << (o ? "" : o.error());
    // Only there to have a value to return; the failure is already recorded above.
    return o ? *o : DockOp(DockOp::Close{Panel::tracks});
}

}  // namespace wavelark::ui::test
