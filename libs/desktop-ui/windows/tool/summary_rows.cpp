// The Metadata Inspector's session facts and the Workspace window's folder row.

#include <filesystem>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/model/time_format.hpp"

namespace wavelark::desktop_ui {

namespace {

// Indexed by the numeric value of the session's frame rate, so the order must follow that enum;
// moving an entry would put the wrong name on a rate.
constexpr std::array<std::string_view, 15> timecode_rate_names = {
    "23.976", "24", "25", "29.97", "29.97 Drop", "30", "47.952", "48", "50", "59.94", "59.94 Drop", "60",
    "100",    "119.88", "120"};
// Indexed by the numeric value of the session's bit depth in the same way.
constexpr std::array<std::string_view, 3> bit_depth_texts = {"Int16", "Int24", "Float32"};

// Counts the clips of each track's active playlist and leaves its other playlists out. A track
// whose active index is past its playlists adds nothing.
std::uint64_t active_clip_count(const model::Session& session) {
    std::uint64_t count = 0;
    for (const model::Track& track : session.tracks)
        if (track.active_playlist < track.playlists.size())
            count += track.playlists[track.active_playlist].clips.size();
    return count;
}

}  // namespace

std::array<std::pair<std::string_view, std::string>, 8> session_summary(const model::Session& session,
                                                                        std::int64_t content_end) {
    // Both enums become table indexes. A value past the end of its table gives an empty text in
    // the row instead of a read out of bounds.
    const auto rate = static_cast<std::size_t>(session.frame_rate);
    const auto depth = static_cast<std::size_t>(session.bit_depth);
    return {{
        {"Sample rate", fmt::format("{} Hz", session.sample_rate)},
        {"Bit depth", std::string(depth < bit_depth_texts.size() ? bit_depth_texts[depth] : "")},
        {"Timecode rate", std::string(rate < timecode_rate_names.size() ? timecode_rate_names[rate] : "")},
        {"Tracks", fmt::format("{}", session.tracks.size())},
        {"Clips", fmt::format("{}", active_clip_count(session))},
        {"Audio files", fmt::format("{}", session.sources.size())},
        {"Markers", fmt::format("{}", session.markers.size())},
        {"Length", model::format_position(content_end, model::TimeFormat::MinSecs, session.sample_rate,
                                          session.tempo, session.frame_rate, 0)},
    }};
}

// Call this inside an open table of two columns. Labels are translated here, while values are
// shown as session_summary() formatted them.
void session_summary_rows(const model::Session& session, std::int64_t content_end) {
    for (const auto& [label, value] : session_summary(session, content_end)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(translate(label).c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(value.c_str());
    }
}

// "/home/music" gives "/home". A bare root such as "/" has a root path and no relative part, so it
// gives nothing.
std::optional<std::string> workspace_parent(std::string_view folder) {
    const std::filesystem::path path{std::string(folder)};
    if (!path.has_relative_path() && path.has_root_path()) return std::nullopt;
    const std::filesystem::path parent = path.parent_path();
    if (parent == path) return std::nullopt;
    return base::utf8_lossy(parent.string());
}

// Changes workspace_dir only on a click that finds a parent. The caller compares it with the
// stored value to see whether to save it.
void workspace_folder_row(const std::string& folder, std::string& workspace_dir) {
    if (ImGui::Button("\u2B06")) {
        if (auto parent = workspace_parent(folder)) workspace_dir = std::move(*parent);
    }
    // The hover test is about the last item drawn, so it must come straight after the button.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate("Parent folder").c_str());
    ImGui::SameLine();
    ImGui::TextUnformatted(folder.c_str());
}

}  // namespace wavelark::desktop_ui
