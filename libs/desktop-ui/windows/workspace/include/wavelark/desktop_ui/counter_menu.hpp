#pragma once
// The main counter's format menu, shared by the transport panel and the
// waveform editor's counter.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

// ---- the main counter's format menu ------------------------------------------------

struct CounterFormatItem {
    std::string_view label;
    std::string_view value;
};
// The five formats; while the waveform editor is active only "samples" and "min_secs".
std::vector<CounterFormatItem> counter_format_items(bool waveform);
// The marked format: the waveform editor's own counter while it is the active
// editor, else the session's main counter.
std::string_view counter_format_current(const FrameContext& frame);
// Drawn inside the counter's context menu: a click sends "view.main_counter".
void counter_format_menu(const FrameContext& frame, CommandSink& sink);

}  // namespace wavelark::desktop_ui
