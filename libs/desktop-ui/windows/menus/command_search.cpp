// The command search: every command of the engine's catalogue and of the
// interface registry, ranked against a few typed letters, run as its menu
// entry would run it. The index and the scores are rebuilt every frame the
// window is open (a few hundred rows); nothing is cached.

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "shared_helpers.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/command_search.hpp"
#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/drawing.hpp"
#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/keyboard_set.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_bar.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/menu_widgets.hpp"
#include "wavelark/desktop_ui/ui_commands.hpp"
#include "wavelark/engine/catalog.hpp"
#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::desktop_ui {
namespace {

constexpr std::string_view path_separator = menu_path_separator;

using detail::replace_all;

struct ListKeys {
    bool down = false;
    bool up = false;
    bool enter = false;
};

ListKeys search_list_keys(bool first_frame) {
    const auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); };
    return {pressed(ImGuiKey_DownArrow), pressed(ImGuiKey_UpArrow),
            !first_frame && (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter))};
}

// The chosen entry's id, when one was chosen this frame.
std::optional<std::string> command_search_contents(const AppFacts& live, CommandSearchState& state,
                                                   bool first_frame) {
    ImGui::SetNextItemWidth(-1.0f);
    const ImGuiID field = ImGui::GetID("##query");
    // The field keeps the keyboard, so the shortcut keys stay quiet while the window is open.
    if (ImGui::GetActiveID() != field) ImGui::SetKeyboardFocusHere();
    const float scale = 15.0f / ImGui::GetFontSize();
    ImGui::SetWindowFontScale(scale);
    text_field("##query", translate("Search commands\u2026").c_str(), state.query);
    state.field_active = ImGui::GetActiveID() == field;
    ImGui::SetWindowFontScale(1.0f);

    const std::vector<CommandSearchEntry> rows = command_search_results(state.query, 14, &live);
    const ListKeys keys = search_list_keys(first_frame);
    if (keys.down) state.selected = rows.empty() ? 0 : std::min(state.selected + 1, rows.size() - 1);
    else if (keys.up) state.selected = state.selected == 0 ? 0 : state.selected - 1;
    state.selected = rows.empty() ? 0 : std::min(state.selected, rows.size() - 1);

    std::optional<std::string> chosen;
    if (ImGui::BeginChild("##results")) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const CommandSearchEntry& row = rows[i];
            ImGui::PushID(static_cast<int>(i));
            const std::string label = translate(row.label);
            if (ImGui::Selectable(label.c_str(), i == state.selected, 0, ImVec2(ImGui::CalcTextSize(label.c_str()).x, 0)))
                chosen = row.id;
            if (!row.path.empty()) {
                ImGui::SameLine();
                ImGui::TextDisabled("%s", translate_path(row.path, path_separator).c_str());
            }
            const std::string shortcut = command_shortcut_text(row);
            if (!shortcut.empty()) {
                ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(shortcut.c_str()).x,
                                         ImGui::GetCursorPosX()));
                ImGui::TextDisabled("%s", shortcut.c_str());
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    if (!chosen && keys.enter && !rows.empty()) chosen = rows[state.selected].id;
    return chosen;
}

}  // namespace

namespace {

// The bar's item of a command, by the first rule that finds one: an item of
// the menu-bar text that runs it as it is; the leaf of a "more:" submenu at
// the command's own path, else any such leaf; an item that runs it with
// arguments of its own. None when the bar has no item of it.
const BarItem* bar_item_of(std::string_view command, std::string_view own_path) {
    const std::vector<BarItem>& items = bar_command_items();
    const auto first = [&](auto&& fits) -> const BarItem* {
        const auto it = std::ranges::find_if(items, [&](const BarItem& i) { return i.command == command && fits(i); });
        return it == items.end() ? nullptr : &*it;
    };
    if (auto* i = first([](const BarItem& i) { return i.path.empty() && i.params.empty(); })) return i;
    if (auto* i = first([&](const BarItem& i) { return !i.path.empty() && i.path == own_path; })) return i;
    if (auto* i = first([](const BarItem& i) { return !i.path.empty(); })) return i;
    return first([](const BarItem&) { return true; });
}

CommandSearchEntry search_entry(std::string_view id, std::string_view label, std::string_view own_path,
                                std::string_view shortcut) {
    CommandSearchEntry e{std::string(id), std::string(label), {}, std::string(shortcut), Json::object(), {}};
    if (const BarItem* item = bar_item_of(id, own_path)) {
        for (const std::string& menu : item->menus) {
            if (!e.path.empty()) e.path += path_separator;
            e.path += menu;
        }
        e.params = item->params;
        e.item_path = item->path;
    }
    return e;
}

}  // namespace

const std::vector<CommandSearchEntry>& build_command_search_index() {
    // Where each command sits is data: found once, like the bar it describes.
    static const std::vector<CommandSearchEntry> index = [] {
        std::vector<CommandSearchEntry> out;
        for (const engine::CommandSpec& spec : engine::command_catalog())
            out.push_back(search_entry(spec.name, spec.title, spec.menu_path(), spec.shortcut));
        for (const UiCommand& c : UI_COMMANDS) out.push_back(search_entry(c.id, c.label, c.menu_path, c.shortcut));
        return out;
    }();
    return index;
}

void run_search_entry(const FrameContext& frame, CommandSink& sink, const CommandSearchEntry& entry) {
    if (!entry.item_path.empty()) invoke_menu_path(frame, sink, entry.id, entry.item_path);
    else run_menu_target(frame, sink, entry.id, entry.params);
}

namespace {

// The next code point, ASCII without the decoder.
char32_t next_char(std::string_view text, std::size_t& pos) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    return base::utf8_next(text, pos);
}

// The score against a query already trimmed and lowered (not empty).
std::optional<std::int32_t> score_lowered(const CommandSearchEntry& entry, std::string_view q,
                                          std::string_view translated_label) {
    std::string text;
    text.reserve(entry.label.size() + entry.path.size() + entry.id.size() + translated_label.size() + 3);
    for (std::string_view part : {std::string_view(entry.label), std::string_view(entry.path), std::string_view(entry.id)}) {
        text += part;
        text += ' ';
    }
    text += translated_label;
    const std::string haystack = base::unicode_lower(text);
    if (const auto at = haystack.find(q); at != std::string::npos) {
        if (at > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 1;
        return 1000 - static_cast<std::int32_t>(at);
    }
    // The query's characters in order, counting the ones passed over before the last match.
    std::size_t qpos = 0, hpos = 0;
    char32_t sought = next_char(q, qpos);
    std::int64_t skipped = 0;
    while (hpos < haystack.size()) {
        const char32_t c = next_char(haystack, hpos);
        if (c != sought) {
            ++skipped;
            continue;
        }
        if (qpos >= q.size())
            return static_cast<std::int32_t>(std::max<std::int64_t>(500 - skipped, std::numeric_limits<std::int32_t>::min()));
        sought = next_char(q, qpos);
    }
    return std::nullopt;
}

std::string lowered_query(std::string_view query) { return base::unicode_lower(base::trim_unicode(query)); }

}  // namespace

std::optional<std::int32_t> score_search_entry(const CommandSearchEntry& entry, std::string_view query) {
    return score_search_entry(entry, query, translate(entry.label));
}

std::optional<std::int32_t> score_search_entry(const CommandSearchEntry& entry, std::string_view query,
                                               std::string_view translated_label) {
    const std::string q = lowered_query(query);
    if (q.empty()) return 0;
    return score_lowered(entry, q, translated_label);
}

std::vector<CommandSearchEntry> command_search_results(std::string_view query, std::size_t limit,
                                                       const AppFacts* live) {
    const std::vector<CommandSearchEntry>& index = build_command_search_index();
    const std::string q = lowered_query(query);
    std::vector<std::pair<std::int32_t, std::size_t>> scored;
    for (std::size_t i = 0; i < index.size(); ++i) {
        const auto score = q.empty() ? std::optional<std::int32_t>(0) : score_lowered(index[i], q, translate(index[i].label));
        if (score) scored.emplace_back(*score, i);
    }
    std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        const CommandSearchEntry& x = index[a.second];
        const CommandSearchEntry& y = index[b.second];
        if (x.label != y.label) return x.label < y.label;
        return live && command_enabled(*live, x.id) && !command_enabled(*live, y.id);
    });
    std::vector<CommandSearchEntry> out;
    for (std::size_t i = 0; i < scored.size() && i < limit; ++i) out.push_back(index[scored[i].second]);
    return out;
}

void draw_command_search(const FrameContext& frame, CommandSearchState& state, CommandSink& sink) {
    const bool first_frame = !state.was_open;
    state.was_open = true;
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + 90.0f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(560.0f, 380.0f), ImGuiCond_Always);
    const std::string title = translate("Search") + "###command_search";
    std::optional<std::string> chosen;
    if (ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                                 ImGuiWindowFlags_NoSavedSettings))
        chosen = command_search_contents(frame.live, state, first_frame);
    ImGui::End();

    if (chosen) {
        const std::vector<CommandSearchEntry>& index = build_command_search_index();
        const auto entry = std::ranges::find(index, *chosen, &CommandSearchEntry::id);
        // Closed first: the command may open a window or dialog of its own,
        // and a search it opens again starts afresh.
        state = {};
        (void)sink.run("ui.set", Json{{"show_search", false}});
        if (entry != index.end()) run_search_entry(frame, sink, *entry);
        else invoke_menu_path(frame, sink, *chosen, "");
        return;
    }
    if (escape) {
        state = {};
        (void)sink.run("ui.set", Json{{"show_search", false}});
    }
}

}  // namespace wavelark::desktop_ui
