// A plug-in insert's presets menu: the factory defaults, the user's stored
// presets of that plug-in, and the save row.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/plugin_presets.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"
#include "wavelark/desktop_ui/shared_routines.hpp"
#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::desktop_ui {

namespace {

// Sent as the preset name and recognised again by shown_preset_name. The stored form stays
// untranslated, so it still matches after the language changes.
constexpr std::string_view factory_default = "<factory default>";

// Common path for the factory defaults and stored presets: the values and the preset's name travel
// in one command.
void send_params(CommandSink& sink, std::uint64_t track, std::uint64_t slot, Json params, std::string_view preset) {
    Json args = Json::object();
    args["track"] = track;
    args["slot"] = slot;
    args["params"] = std::move(params);
    args["preset"] = preset;
    (void)sink.run("mix.insert_params", std::move(args));
}

// The file name up to its last "."; a name whose only "." leads is whole.
std::string file_stem(const std::string& name) {
    // For example "lead.v2.json" gives "lead.v2", and ".hidden" stays as it is.
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

// Replaces each byte outside ASCII letters, digits, "-" and "." with "_", so "acme:synth/2"
// becomes "acme_synth_2". A non-ASCII letter of two UTF-8 bytes becomes two underscores. Saving
// and listing must go through the same mapping to meet in one folder.
std::string preset_folder_name(std::string_view plugin_id) {
    std::string out(plugin_id);
    for (char& c : out) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.';
        if (!keep) c = '_';
    }
    return out;
}

// A folder that does not exist yet gives an empty list, because errors go into the error code
// instead of being thrown. An error partway ends the listing with the names found so far.
std::vector<std::string> user_preset_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string stem = file_stem(it->path().filename().string());
        // The names end up in ImGui labels and JSON, which both expect UTF-8, so others are left
        // out.
        if (base::is_valid_utf8(stem)) names.push_back(std::move(stem));
    }
    std::ranges::sort(names);
    return names;
}

std::string shown_preset_name(std::string_view preset) {
    return preset == factory_default ? translate(factory_default) : std::string(preset);
}

Json factory_default_params(const dsp::PluginInfo& info) {
    Json params = Json::object();
    // JSON has no number for NaN or infinity, so the default goes through finite_or_null first.
    for (const dsp::ParamInfo& p : info.params)
        params[std::string(p.id)] = base::finite_or_null(p.default_value);
    return params;
}

// Returns false, with no command sent, when the file cannot be opened or is not valid JSON. True
// means the command was issued; its own result is not passed on.
bool load_user_preset(CommandSink& sink, std::uint64_t track, std::uint64_t slot, const std::filesystem::path& folder,
                      std::string_view name) {
    std::ifstream in(folder / (std::string(name) + ".json"), std::ios::binary);
    if (!in) return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // With exceptions turned off, broken text gives a discarded value, which the next line tests.
    Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded()) return false;
    send_params(sink, track, slot, json_member(document, "params"), name);
    return true;
}

void plugin_preset_menu(const FrameContext& frame, PluginWindowState& state, CommandSink& sink, std::uint64_t track,
                        std::uint64_t slot, const dsp::PluginInfo& info, const model::Insert& insert) {
    if (ImGui::MenuItem(shown_preset_name(factory_default).c_str())) {
        send_params(sink, track, slot, factory_default_params(info), factory_default);
        ImGui::CloseCurrentPopup();
    }
    // Without a presets folder the menu ends here, and the factory default above remains usable.
    if (!frame.presets_folder) {
        ImGui::TextDisabled("%s", translate("User presets need the desktop app.").c_str());
        return;
    }
    const std::filesystem::path folder = *frame.presets_folder / preset_folder_name(info.id);
    // The popup is closed only after the save row, so the whole menu is still laid out in the
    // frame of the click.
    bool loaded = false;
    for (const std::string& name : user_preset_names(folder)) {
        ImGui::PushID(name.c_str());
        if (ImGui::Button(name.c_str())) {
            (void)load_user_preset(sink, track, slot, folder, name);
            loaded = true;
        }
        ImGui::PopID();
    }
    ImGui::Separator();
    // The suggestion is filled in once, for example "Echo preset" for a plug-in named Echo. After
    // that the state keeps the user's text between frames, and a field the user has emptied stays
    // empty.
    if (!state.preset_name) state.preset_name = fmt::format("{} preset", info.name);
    std::string& name = *state.preset_name;
    // A save row supplied in the state replaces the built-in one and receives the same arguments.
    if (state.save_row) state.save_row(name, info, insert, folder, sink, track, slot);
    else plugin_preset_save_row(name, info, insert, folder, sink, track, slot);
    if (loaded) ImGui::CloseCurrentPopup();
}

void plugin_preset_save_row(std::string& name, const dsp::PluginInfo& info, const model::Insert& insert,
                            const std::filesystem::path& folder, CommandSink& sink, std::uint64_t track,
                            std::uint64_t slot) {
    ImGui::SetNextItemWidth(140.0f);
    text_field("##preset_name", name);
    ImGui::SameLine();
    if (ImGui::Button(translate("Save").c_str())) save_plugin_preset(sink, name, info, insert, folder, track, slot);
}

// Writes the insert's current values to disk, then tells the session which preset the insert now
// carries. If writing fails, only the report is made and the insert's preset name stays untouched.
void save_plugin_preset(CommandSink& sink, std::string_view name, const dsp::PluginInfo& info, const model::Insert& insert,
                        const std::filesystem::path& folder, std::uint64_t track, std::uint64_t slot) {
    // This file-safe form is also used in the report and the command, so the insert's preset name
    // matches the name listed later.
    const std::string file = engine::safe_file_name(name);
    const std::string text = plugin_preset_document(info, insert);
    std::error_code ec;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(folder, ec);
    bool written = false;
    if (!ec) {
        std::ofstream out(folder / (file + ".json"), std::ios::binary | std::ios::trunc);
        // The flush is part of the test because buffered data may fail only when it is pushed out,
        // after write itself has succeeded.
        written = out && out.write(text.data(), static_cast<std::streamsize>(text.size())) && out.flush();
    }
    if (!written) {
        sink.report("Could not save the preset");
        return;
    }
    // The command below has empty params because the saved values are the insert's own; it only
    // needs to set the name.
    sink.report("Saved preset " + file);
    (void)sink.run("mix.insert_params",
                   Json{{"track", track}, {"slot", slot}, {"params", Json::object()}, {"preset", file}});
}

// Gives one line of JSON such as
// {"format":"wavelark-plugin-preset","params":{"mix":0.5},"plugin":"echo"}. load_user_preset reads
// only "params" back, so that key has to stay the same in both places.
std::string plugin_preset_document(const dsp::PluginInfo& info, const model::Insert& insert) {
    nlohmann::json params = nlohmann::json::object();
    // Widening keeps the exact float value, so 0.1f is written as 0.10000000149011612 and reads
    // back to the same float.
    for (const auto& [id, v] : insert.params) params[id] = static_cast<double>(v);
    nlohmann::json doc = nlohmann::json::object();
    doc["format"] = "wavelark-plugin-preset";
    doc["params"] = std::move(params);
    doc["plugin"] = std::string(info.id);
    // Invalid UTF-8 in an id is written as the replacement character; the default handler would
    // throw.
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace wavelark::desktop_ui
