#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/ui_state.hpp"

namespace wavelark::desktop_ui {
namespace {

TEST(UiState, DefaultIsTheFirstStart) {
    const UiState s = UiState::make_default();
    EXPECT_EQ(s.window, MainWindow::Edit);
    EXPECT_EQ(s.theme, ThemeMode::Dark);
    EXPECT_EQ(s.window_size, (WindowSize{1600.0f, 1000.0f}));
    EXPECT_EQ(s.ui_scale, 1.0f);
}

}  // namespace
}  // namespace wavelark::desktop_ui
