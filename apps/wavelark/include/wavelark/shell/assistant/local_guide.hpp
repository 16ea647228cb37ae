#pragma once
// The local guide's side in the program: the guide catalogue built from the
// menu bar for every question (commands in id order, then the transport
// commands the bar does not list), and the "Local guide" action, which
// ranks it against the question without any service. Nothing here runs a
// command or keeps state between questions.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/result.hpp"
#include "wavelark/desktop_ui/app/app.hpp"
#include "wavelark/desktop_ui/menu_tree.hpp"
#include "wavelark/qel_assistant/ranking.hpp"

namespace wavelark::shell {

struct MenuOccurrence {
    std::string label;
    std::vector<std::string> path;
    std::optional<std::string> shortcut;
    bool enabled = false;
};

// Command id to its places in the menu bar, in the order of the walk.
using OccurrenceMap = std::map<std::string, std::vector<MenuOccurrence>, std::less<>>;

inline constexpr std::string_view guide_app_name = "Tovrin Audio";
inline constexpr std::string_view guide_app_version = "0.6.13";

void collect_menu_commands(desktop_ui::UiApp& app, std::span<const desktop_ui::MenuRow> items,
                           const std::vector<std::string>& path, OccurrenceMap& occurrences);

std::optional<qel_assistant::CatalogEntry> catalog_entry(std::string_view id,
                                                         const std::vector<MenuOccurrence>& occurrences);

// Over the given menu tree (the menu bar's by default).
qel_assistant::GuideCatalog build_guide_catalog(desktop_ui::UiApp& app);
qel_assistant::GuideCatalog build_guide_catalog(desktop_ui::UiApp& app,
                                                std::span<const desktop_ui::MenuRow> menu_bar);

// The "Local guide" button: the trimmed question against a fresh catalogue
// and rule list.
base::Result<qel_assistant::GuideResult> ask_local_guide(desktop_ui::UiApp& app, std::string_view question);

}  // namespace wavelark::shell
