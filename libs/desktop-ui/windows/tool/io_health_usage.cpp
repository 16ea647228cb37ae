// I/O Setup, Session Audio Health and the three usage windows.

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_widgets.hpp"
#include "wavelark/desktop_ui/option_lists.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/tool_windows.hpp"
#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/desktop_ui/text_field.hpp"

namespace wavelark::desktop_ui {

namespace {

// Gives an empty string when `object` is not an object, the key is missing or the value is not a
// string, so a report of an unexpected shape draws blank fields instead of failing on the
// conversion.
std::string text_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Unlike `text_member` this keeps the value's own type. Callers test it with is_number or
// is_boolean, and a missing member takes the same path as a stored null.
Json member_or_null(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? Json(nullptr) : *it;
}

// Without a bold font the text is drawn in the current one, and the pop repeats the push's test to
// keep the font stack balanced. Passing the end pointer means the view needs no terminating zero.
void strong_label(std::string_view text) {
    ImFont* bold = bold_font();
    if (bold) ImGui::PushFont(bold);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (bold) ImGui::PopFont();
}

// A megabyte here is 1024 × 1024 bytes, so 8,640,000 bytes come out as about 8.24.
double megabytes(double bytes) { return bytes / 1048576.0; }

}  // namespace

// ---- I/O Setup -----------------------------------------------------------------------------

model::ChannelFormat main_output_format(const model::Session& session) {
    using Kind = model::ChannelFormat::Kind;
    // This test comes first because front() must not be called on an empty list.
    if (session.outputs.empty()) return model::ChannelFormat::stereo();
    const model::ChannelFormat f = session.outputs.front().format;
    if (f.kind == Kind::Mono) return model::ChannelFormat::stereo();
    // Third-order ambisonics has 4 × 4 = 16 channels and is kept; fourth order has 25 and falls
    // back to stereo, as mono does above.
    if (f.kind == Kind::Ambisonics && f.channel_count() > 16) return model::ChannelFormat::stereo();
    return f;
}

// The number is the bus count plus one: "Bus 1" for a session with none, "Bus 3" for one with two.
std::string next_bus_name(const model::Session& session) { return fmt::format("Bus {}", session.busses.size() + 1); }

// `first_channel` counts from 0 and the text from 1, so a path starting at 0 reads "from channel
// 1".
std::string output_path_line(const model::OutputPath& path) {
    return fmt::format("{} \u2014 {} from channel {}", path.name, path.format.display_name(),
                       std::uint32_t{path.first_channel} + 1);
}

// Draws from the frame's snapshot and sends each edit as a command through `sink`; nothing here
// writes to the session itself. Command results are dropped, so an error is not shown in this
// window.
void draw_io_setup(const FrameContext& frame, IoSetupState& state, CommandSink& sink) {
    const engine::SessionSnapshot& session = frame.session;
    strong_label(translate("Busses"));
    if (ImGui::BeginTable("busses", 3, ImGuiTableFlags_RowBg)) {
        for (const model::Bus& bus : session->busses) {
            // Every row uses the same "##bus_name" and "Delete" labels; the bus id on the ID stack
            // keeps their widgets apart.
            ImGui::PushID(static_cast<int>(bus.id));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            const std::string key = "bus_name" + bus.name;
            // The field edits the string held in `state`, so half-typed text survives from frame
            // to frame. try_emplace copies the bus's name in only when the key is new. As the key
            // contains the name, a renamed bus gets a new entry that starts from its new name.
            auto [it, fresh] = state.bus_names.try_emplace(key, bus.name);
            ImGui::SetNextItemWidth(-1.0f);
            text_field("##bus_name", it->second);
            // The rename goes out once, in the frame the field loses focus, and not on every
            // keystroke. Leaving the field with the name unchanged sends nothing.
            if (ImGui::IsItemDeactivated() && it->second != bus.name)
                (void)sink.run("setup.io", Json{{"action", "rename_bus"}, {"name", bus.name}, {"new_name", it->second}});
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(translate(bus.format.display_name()).c_str());
            ImGui::TableNextColumn();
            if (ImGui::SmallButton(translate("Delete").c_str()))
                (void)sink.run("setup.io", Json{{"action", "delete_bus"}, {"name", bus.name}});
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(translate("New Bus").c_str()))
        (void)sink.run("mix.new_bus", Json{{"name", next_bus_name(*session)}});
    ImGui::Separator();
    strong_label(translate("Outputs"));
    const model::ChannelFormat main = main_output_format(*session);
    ImGui::TextUnformatted(translate("Main output").c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 14.0f);
    // EndCombo, like EndTable above, may be called only when its Begin returned true.
    if (ImGui::BeginCombo("##main_output_format", translate(main.display_name()).c_str())) {
        main_format_options(sink, main);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    // TextDisabled takes a printf format, so the text goes through "%s" and a percent sign in it
    // is printed as it is.
    ImGui::TextDisabled("%s", fmt::format("{} ch", main.channel_count()).c_str());
    for (const model::OutputPath& path : session->outputs)
        ImGui::TextUnformatted(translate(output_path_line(path)).c_str());
}

// ---- Session Audio Health --------------------------------------------------------------------

std::vector<std::string> audio_health_summary(const Json& report) {
    // The counts are printed as JSON text: 12 clips and 0 issues read "12 audio clips checked · 0
    // issues", and a missing count reads "null" rather than stopping the report.
    std::vector<std::string> out;
    out.push_back(fmt::format("{} audio clips checked \u00B7 {} issues", member_or_null(report, "audio_clips").dump(),
                              member_or_null(report, "issue_count").dump()));
    const Json end = member_or_null(report, "active_audio_end_seconds");
    // A number such as 7.5 prints as "7.50 seconds"; null, a missing member or any other type
    // takes the "unknown" sentence.
    out.push_back(end.is_number() ? fmt::format("Active audio ends at {:.2f} seconds", end.get<double>())
                                  : std::string("Active audio end time is unknown (invalid session sample rate)"));
    out.push_back("Includes alternate takes and muted clips. Refresh after editing.");
    return out;
}

void health_issue_row(const Json& issue) {
    const Json active = member_or_null(issue, "active");
    // Only a boolean true counts as active. A missing or differently typed member gets the
    // "(alternate playlist)" suffix.
    const bool on_active = active.is_boolean() && active.get<bool>();
    ImGui::TextUnformatted(fmt::format("{} / {} / {}{}", text_member(issue, "track"), text_member(issue, "playlist"),
                                       text_member(issue, "clip"), on_active ? "" : " (alternate playlist)")
                               .c_str());
    ImGui::TextUnformatted(translate(text_member(issue, "message")).c_str());
    // contains is asked before the subscript because `issue` is const, and a const object cannot
    // be subscripted with a missing key. The path is drawn as it stands, without translation.
    if (issue.is_object() && issue.contains("path") && issue["path"].is_string())
        ImGui::TextUnformatted(issue["path"].get<std::string>().c_str());
}

void draw_audio_health(const FrameContext&, AudioHealthState& state, CommandSink& sink) {
    std::optional<Json>& report = state.report;
    // The button is drawn before the test so that it appears in every frame, also when the report
    // is an error.
    const bool refresh = ImGui::Button(translate("Refresh Report").c_str());
    // The engine runs the check when no report is held yet and on each press. A failure fills
    // `report` too, so it is not retried every frame but waits for the next press.
    if (refresh || !report) {
        auto result = sink.run_engine("session.audio_health", Json::object());
        // An error takes the report's place as its text.
        report = result ? *result : Json(result.error().message());
    }
    // A string here means the check failed, since its message was stored in the report's place;
    // the summary and the issue list need the real report.
    if (report->is_string()) {
        ImGui::TextUnformatted(translate(report->get<std::string>()).c_str());
        return;
    }
    for (const std::string& line : audio_health_summary(*report)) ImGui::TextUnformatted(translate(line).c_str());
    ImGui::Separator();
    if (const Json healthy = member_or_null(*report, "healthy"); healthy.is_boolean() && healthy.get<bool>())
        ImGui::TextUnformatted(translate("All audio clips have loaded media within source bounds.").c_str());
    // The list takes at most 260 pixels and otherwise leaves about two rows of height for what
    // follows it. EndChild is called whatever BeginChild returns, as ImGui requires.
    if (ImGui::BeginChild("health_issues", ImVec2(0.0f, std::min(260.0f, ImGui::GetContentRegionAvail().y -
                                                                          ImGui::GetFrameHeightWithSpacing() * 2.0f))))
        (void)audio_health_issue_list(*report, UiArea{}, health_issue_row);
    ImGui::EndChild();
    ImGui::Separator();
    ImGui::TextUnformatted(
        translate("Checks loaded media only, not files on disk, signal levels, plugins or routing.").c_str());
}

// ---- Task Manager, System Usage, Disk Usage -------------------------------------------------------

std::vector<std::string> system_usage_lines(const model::Session& session, const FrameSetup& setup,
                                            const AudioLinks& links, std::size_t undo_steps) {
    std::size_t plugins = 0;
    // Insert slots can be empty, and an empty one adds 0: a track with two filled slots out of ten
    // adds 2.
    for (const model::Track& track : session.tracks)
        for (const auto& slot : track.mixer.inserts) plugins += slot ? 1 : 0;
    std::vector<std::string> out;
    out.push_back(fmt::format("UI frame time: {:.1f} ms", setup.frame_ms));
    out.push_back(links.playback ? fmt::format("Audio: {}", links.playback->device_name())
                                 : std::string("Audio: no engine"));
    out.push_back(fmt::format("Active plugin instances: {}", plugins));
    out.push_back(fmt::format("Tracks: {}", session.tracks.size()));
    out.push_back(fmt::format("Undo steps: {}", undo_steps));
    return out;
}

std::vector<std::string> disk_usage_lines(const model::Session& session,
                                          const std::optional<std::filesystem::path>& path) {
    // The sum is kept in double and each factor is converted before multiplying, so long sources
    // cannot overflow an integer. A sample takes 4 bytes: one stereo minute at 48 kHz is 2,880,000
    // × 2 × 4 = 23,040,000 bytes, shown as 22.0 MB.
    double bytes = 0.0;
    for (const model::Source& source : session.sources)
        bytes += static_cast<double>(source.frames) * static_cast<double>(source.channels) * 4.0;
    std::vector<std::string> out;
    out.push_back(fmt::format("Session media: {} files, {:.1f} MB in memory (32-bit float)", session.sources.size(),
                              megabytes(bytes)));
    // 24 bits are 3 bytes, so at 48 kHz a mono minute is 48,000 × 60 × 3 = 8,640,000 bytes, shown
    // as 8.2 MB.
    out.push_back(fmt::format("Recording at 24-bit uses {:.1f} MB per mono track-minute",
                              megabytes(static_cast<double>(session.sample_rate) * 60.0 * 3.0)));
    if (path) out.push_back(fmt::format("Session file: {}", base::utf8_lossy(path->string())));
    return out;
}

// Both lines are fixed text; no state is read.
void draw_task_manager(const FrameContext&, CommandSink&) {
    ImGui::TextUnformatted(translate("No background tasks are running.").c_str());
    ImGui::TextDisabled("%s", translate("Renders, bounces and DarurOvido processes run to completion before returning.").c_str());
}

void draw_system_usage(const FrameContext& frame, CommandSink& sink) {
    // Both pointers can be null in a frame, and the window then stays empty.
    if (!frame.setup || !frame.links) return;
    const engine::SessionSnapshot session = frame.live.session();
    for (const std::string& line : system_usage_lines(*session, *frame.setup, *frame.links, frame.live.undo_stack().size()))
        ImGui::TextUnformatted(translate(line).c_str());
}

void draw_disk_usage(const FrameContext& frame, CommandSink& sink) {
    // The lines are strings of their own, so the loop needs nothing from the session once they are
    // built.
    for (const std::string& line : disk_usage_lines(*frame.live.session(), frame.live.session_path()))
        ImGui::TextUnformatted(translate(line).c_str());
}

}  // namespace wavelark::desktop_ui
