/*
 * Names the routes of tracks and draws the popup where a track's input or output is chosen. The
 * menu draws from one session snapshot and turns a pick into a track.input or track.output
 * command, whose target is plain text such as "none", "main", "In 3" or a bus name. Labels are
 * translated where needed, but targets are not. The bus search text lives in the ImGui context, so
 * it lasts from frame to frame.
 */
#include <algorithm>
#include <map>
#include <tuple>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/dock_command.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/track_menus.hpp"
#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::desktop_ui {

namespace {

std::string main_output_name(const model::Session& session) {
    return session.outputs.empty() ? std::string("Out 1-2") : session.outputs.front().name;
}

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a view into the given text, so that text must outlive the result. Blank input gives an
// empty view.
std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_blank(text.back())) text.remove_suffix(1);
    return text;
}

// A plain button that asks the menu around it to close.
bool menu_button(const std::string& label) {
    if (!ImGui::Button(label.c_str())) return false;
    ImGui::CloseCurrentPopup();
    return true;
}

}  // namespace

// Picks the overload for the kind of route held. std::visit needs every alternative covered, so a
// new kind of route does not compile until it has a label here.
std::string route_label(const model::Session& session, const model::Route& route) {
    struct Label {
        const model::Session& session;
        std::string operator()(const model::Route::None&) const { return translate("no output"); }
        std::string operator()(const model::Route::Main&) const { return shown_name(main_output_name(session)); }
        std::string operator()(const model::Route::Bus& bus) const {
            for (const model::Bus& b : session.busses)
                if (b.id == bus.id) return b.name;
            // Reached when the route's id matches no bus in this session.
            return "bus?";
        }
        std::string operator()(const model::Route::Hardware& hw) const { return shown_name(hw.name); }
    };
    return std::visit(Label{session}, route.value);
}

// Only the empty route reads differently on the input side.
std::string input_route_label(const model::Session& session, const model::Route& route) {
    if (std::holds_alternative<model::Route::None>(route.value)) return translate("no input");
    return route_label(session, route);
}

std::string new_bus_name(const model::Session& session) {
    // Starts one past the number of busses: with three busses, "Bus 4" is tried first, then "Bus
    // 5" if that is taken. A bus called "bus 4" also counts as taken, and track names are avoided
    // as well. The loop ends because a session holds finitely many names.
    for (std::size_t n = session.busses.size() + 1;; ++n) {
        std::string name = fmt::format("Bus {}", n);
        const bool taken = std::any_of(session.busses.begin(), session.busses.end(),
                                       [&](const model::Bus& b) { return base::eq_ignore_ascii_case(b.name, name); });
        if (!taken && !session.track_by_name(name)) return name;
    }
}

// Finds the search text anywhere in a name, ignoring ASCII case and outer blanks, so " RUM " finds
// "Drums". An empty or blank search keeps every bus. The result holds copies, in session order.
std::vector<model::Bus> matching_busses(const model::Session& session, std::string_view search) {
    const std::string filter = base::ascii_lower(trim_ascii(search));
    std::vector<model::Bus> out;
    for (const model::Bus& b : session.busses)
        if (filter.empty() || base::ascii_lower(b.name).find(filter) != std::string::npos) out.push_back(b);
    return out;
}

// Returns the stored text for this tag and pair of numbers, creating it empty on first use. The
// reference stays valid while other entries are added, because std::map does not move its
// elements. An ImGui context must be current.
std::string& menu_search_text(std::string_view tag, std::uint64_t a, std::uint64_t b) {
    using Texts = std::map<std::tuple<std::string, std::uint64_t, std::uint64_t>, std::string>;
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    IM_ASSERT(ctx && "menu search texts live in a toolkit context");
    Texts& texts = *toolkit_slot<Texts>(ctx, ImHashStr("wavelark-menu-search"), "texts");
    return texts[{std::string(tag), a, b}];
}

void bus_search_field(std::string& text) {
    // A negative width stretches the field to one pixel short of the right edge.
    ImGui::SetNextItemWidth(-1.0f);
    text_field("##bus-search", translate("Search buses\u2026").c_str(), text);
}

void track_io_menu(const AppFacts& live, CommandSink& sink, std::uint64_t track, bool input) {
    // Holding the snapshot for the whole call keeps the names and busses used below consistent,
    // even after a command has run.
    const engine::SessionSnapshot session = live.session();
    const char* command = input ? "track.input" : "track.output";
    const char* key = input ? "input" : "output";
    const auto route = [&](const std::string& target) {
        (void)sink.run(command, Json{{"track", track}, {key, target}});
    };
    // Separate id scopes keep equal labels in the input and output menus from sharing one ImGui
    // id.
    ImGui::PushID(input ? "route-in" : "route-out");
    if (menu_button(translate(input ? "no input" : "no output"))) route("none");
    if (input) {
        for (int n = 1; n <= 8; ++n) {
            const std::string path = fmt::format("In {}", n);
            // The button shows the translated name, while the command gets the plain "In 1" to "In
            // 8".
            if (menu_button(translate(path))) route(path);
        }
    } else if (menu_button(shown_name(main_output_name(*session)))) {
        route("main");
    }
    ImGui::Separator();
    ImGui::TextUnformatted(translate("Bus").c_str());
    std::string& search = menu_search_text("route-bus-search", track, input ? 1 : 0);
    bus_search_field(search);
    const std::vector<model::Bus> busses = matching_busses(*session, search);
    // Track and direction are part of the child's id, so each list keeps its own scroll position.
    const std::string salt = fmt::format("track-route-busses:{}:{}", track, input);
    const float row = ImGui::GetFrameHeightWithSpacing();
    // The list grows with its rows up to 420 pixels and then scrolls: at 24 pixels a row, 10
    // busses take 240, while 20 would need 480 and get 420.
    const float height = std::min(420.0f, row * static_cast<float>(busses.size()));
    // A height of zero would make the child fill the remaining space, so an empty list asks for
    // one pixel instead.
    if (ImGui::BeginChild(salt.c_str(), ImVec2(0.0f, std::max(height, 1.0f)), false)) {
        for (std::size_t i = 0; i < busses.size(); ++i) {
            // The index keeps buttons apart when two busses have the same name.
            ImGui::PushID(static_cast<int>(i));
            if (menu_button(busses[i].name)) route(busses[i].name);
            ImGui::PopID();
        }
    }
    // ImGui requires this call whether or not BeginChild returned true, so it stays outside the
    // if.
    ImGui::EndChild();
    // Sends a name that neither a bus nor a track in this snapshot has.
    if (menu_button(translate("new bus..."))) route(new_bus_name(*session));
    ImGui::PopID();
}

}  // namespace wavelark::desktop_ui
