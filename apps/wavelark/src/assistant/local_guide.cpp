/*
 * Answers a question about the program from a catalog of its commands, built from the live menu
 * bar. The menu tree is walked first, gathering for each command id every place it appears; the
 * places of one id are then folded into a single entry. Transport commands absent from the menu
 * are appended after that, so the walk has to be complete before they are checked. The catalog is
 * rebuilt for each question, which keeps its enabled flags in step with the current state of the
 * app.
 */
#include "wavelark/shell/assistant/local_guide.hpp"

#include <algorithm>
#include <array>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"
#include "wavelark/engine/catalog.hpp"

namespace wavelark::shell {

namespace {

using qel_assistant::CatalogEntry;
using qel_assistant::GuideCatalog;

// Offered even when the menu bar does not list them.
constexpr std::array<std::string_view, 5> transport_commands = {
    "transport.record", "transport.play", "transport.stop", "transport.pause", "transport.toggle"};

const desktop_ui::UiCommand* ui_command(std::string_view id) {
    const auto it = std::find_if(desktop_ui::UI_COMMANDS.begin(), desktop_ui::UI_COMMANDS.end(),
                                 [&](const desktop_ui::UiCommand& c) { return c.id == id; });
    return it == desktop_ui::UI_COMMANDS.end() ? nullptr : &*it;
}

// The leaf's availability as the menu bar draws it.
bool leaf_enabled(desktop_ui::UiApp& app, std::string_view target) {
    // This target is answered before the menu state is asked, so its row counts as available
    // whatever the app is doing.
    if (target == "@mixdown") return true;
    return desktop_ui::menu_item_state(desktop_ui::frame_context(app), "", target)
        .enabled;
}

}  // namespace

// Walks depth first and appends to occurrences without clearing it, so one map can gather several
// calls. The path holds the labels of the enclosing submenus and is copied per submenu, which
// keeps a sibling from inheriting the label of the one before it.
void collect_menu_commands(desktop_ui::UiApp& app, std::span<const desktop_ui::MenuRow> items,
                           const std::vector<std::string>& path, OccurrenceMap& occurrences) {
    for (const auto& item : items) {
        if (item.submenu()) {
            std::vector<std::string> inner = path;
            inner.emplace_back(item.label);
            collect_menu_commands(app, item.children, inner, occurrences);
            continue;
        }
        if (item.separator) continue;
        // The mixdown row is filed under the id of a real command, while its availability below is
        // still asked with the raw target.
        const std::string_view id = item.target == "@mixdown" ? std::string_view("file.bounce_mix") : item.target;
        // Rows that neither command table knows are left out, so each id in the map can be given a
        // title later.
        if (id.empty() || (!engine::find_command(id) && !ui_command(id))) continue;
        MenuOccurrence place{std::string(item.label), path, std::nullopt, leaf_enabled(app, item.target)};
        if (!item.keys.empty()) place.shortcut = std::string(item.keys);
        auto it = occurrences.find(id);
        if (it == occurrences.end()) it = occurrences.emplace(std::string(id), std::vector<MenuOccurrence>()).first;
        it->second.push_back(std::move(place));
    }
}

// Folds all places of one command into one entry. A single place keeps its own label and full
// path; several places get the command's title and the part of the path they share.
std::optional<CatalogEntry> catalog_entry(std::string_view id, const std::vector<MenuOccurrence>& occurrences) {
    if (occurrences.empty()) return std::nullopt;
    CatalogEntry entry;
    entry.id = std::string(id);
    entry.menu = occurrences.front().path;
    // The path shrinks to the common leading labels: File > Export and File > Share leave File,
    // and places in different top menus leave an empty path. The first round compares the path
    // with itself and changes nothing.
    for (const auto& o : occurrences) {
        std::size_t shared = 0;
        while (shared < entry.menu.size() && shared < o.path.size() && entry.menu[shared] == o.path[shared]) ++shared;
        entry.menu.resize(shared);
    }
    if (occurrences.size() == 1) {
        entry.label = occurrences.front().label;
    } else {
        std::string title;
        if (const auto* spec = engine::find_command(id)) title = std::string(spec->title);
        else if (const auto* ui = ui_command(id)) title = std::string(ui->label);
        else title = occurrences.front().label;
        entry.label = title + " — multiple menu choices";
    }
    // A shortcut is shown when every place carries the same one. If one place has none or a
    // different one, the entry has no shortcut.
    const auto& first = occurrences.front().shortcut;
    if (first && std::all_of(occurrences.begin(), occurrences.end(), [&](const MenuOccurrence& o) {
            return o.shortcut == first;
        }))
        entry.shortcut = first;
    // One usable place is enough for the command to count as enabled.
    entry.enabled = std::any_of(occurrences.begin(), occurrences.end(), [](const MenuOccurrence& o) { return o.enabled; });
    return entry;
}

GuideCatalog build_guide_catalog(desktop_ui::UiApp& app, std::span<const desktop_ui::MenuRow> menu_bar) {
    OccurrenceMap occurrences;
    collect_menu_commands(app, menu_bar, {}, occurrences);
    GuideCatalog catalog{1, std::string(guide_app_name), std::string(guide_app_version), {}};
    for (const auto& [id, places] : occurrences)
        if (auto entry = catalog_entry(id, places)) catalog.commands.push_back(std::move(*entry));
    // These entries have no menu path, and their availability comes from the live state instead of
    // a menu row. Skipping ids already collected avoids listing a command twice.
    for (const auto id : transport_commands) {
        if (occurrences.contains(id)) continue;
        const engine::CommandSpec* spec = engine::find_command(id);
        if (!spec) continue;
        CatalogEntry entry{std::string(id), std::string(spec->title), {}, std::nullopt,
                           desktop_ui::command_enabled(app.live, id)};
        if (auto text = desktop_ui::shortcut_text(id, desktop_ui::platform_is_macos); !text.empty())
            entry.shortcut = std::move(text);
        catalog.commands.push_back(std::move(entry));
    }
    return catalog;
}

GuideCatalog build_guide_catalog(desktop_ui::UiApp& app) {
    return build_guide_catalog(app, desktop_ui::menu_bar_rows());
}

base::Result<qel_assistant::GuideResult> ask_local_guide(desktop_ui::UiApp& app, std::string_view question) {
    const std::string_view trimmed = base::trim_unicode(question);
    return qel_assistant::rank_local_guide(build_guide_catalog(app), trimmed, qel_assistant::guide_rules());
}

}  // namespace wavelark::shell
