#include "wavelark/desktop_ui/track_menus.hpp"

namespace wavelark::desktop_ui {

// Least form: the menu opens empty until its entries land.
void track_name_menu(UiApp&, std::uint64_t) {}
void track_view_menu(UiApp&, const model::Track&) {}

}  // namespace wavelark::desktop_ui
