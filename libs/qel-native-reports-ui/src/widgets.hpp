#pragma once
// The report window's small widgets: texts in two languages, buttons and
// fields that name themselves for the control connection, text fields
// bound to a std::string with a limit in characters, and rows that wrap.

#include <string>
#include <string_view>

#include <imgui.h>

#include "wavelark/base/bilingual.hpp"
#include "wavelark/qel_native_reports_ui/report_window.hpp"

namespace wavelark::qel_native_reports_ui::detail {

// The window's texts carry their own Thai (bilingual.hpp says why).
using Text = base::BilingualText;

// Notes the item just drawn under `label`.
void record(ReportFrame& frame, std::string_view kind, std::string_view label);

bool button(ReportFrame& frame, const char* label, bool enabled = true);
bool checkbox(ReportFrame& frame, const char* label, bool* value);

// A field of at most `limit` Unicode scalar values; further input is cut in
// the toolkit's edit callback, since its own limit counts bytes. `rows` 0:
// a single line; else a multi-line field that tall. True when the text
// changed.
bool text_field(ReportFrame& frame, const char* id, std::string_view name, std::string& text, std::size_t limit,
                int rows);

std::size_t scalar_count(std::string_view text);

// Starts a row that wraps: before each item but the first, SameLine when
// an item `width` wide still fits.
class WrapRow {
public:
    void next(float width);
    void next_button(const char* label);

private:
    bool first_ = true;
};

void label(const std::string& text);

}  // namespace wavelark::qel_native_reports_ui::detail
