// The waveform editor's view in the Edit window's place: document tabs, the
// facts line with the selection bounds, and the painted area with the
// ruler, one lane of peaks per channel, the selection and the playhead
// (waveform_windows.hpp). Peaks are cached per (document, revision, columns), so
// a frame costs one stroke per column and channel whatever the file's length.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "wavelark/desktop_ui/key_actions.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/menu_items.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/desktop_ui/waveform_ui.hpp"
#include "wavelark/desktop_ui/waveform_windows.hpp"

namespace wavelark::desktop_ui {

namespace {

constexpr float ruler_height = 22.0f;
// A full-scale sample reaches 0.46 of the lane height from its centre, so a wave fills at most 92%
// of its lane and neighbouring channels keep a gap.
constexpr float peak_scale = 0.46f;
constexpr ImU32 background_colour = IM_COL32(24, 25, 24, 255);
constexpr ImU32 line_colour = IM_COL32(96, 96, 96, 255);
constexpr ImU32 label_colour = IM_COL32(160, 160, 160, 255);
constexpr ImU32 selection_colour = from_premultiplied(65, 90, 65, 130);
constexpr ImU32 peak_colour = IM_COL32(63, 196, 103, 255);
constexpr ImU32 playhead_colour = IM_COL32(255, 255, 255, 255);

// Indexed by the numeric value of the document's bit_depth, so the order here has to follow that
// enumeration. info_row shows an empty name for a value past the end.
constexpr std::array<std::string_view, 5> format_names = {"8", "16", "24", "32 (integer)", "32 (float)"};

// The product sticks at the 64-bit maximum instead of wrapping, so a column boundary for a huge
// frame count can't jump back to a small index.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return std::numeric_limits<std::uint64_t>::max();
    return out;
}

// Converting a negative, NaN or too large double to an integer is undefined, so these are settled
// before the cast. The negated test sends NaN to 0 as well, and the limit literal rounds up to
// 2^64 as a double, so each value that passes both tests fits.
std::uint64_t saturating_frame(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// Snaps to steps of 1/32 pixel: 10.03 * 32 = 320.96 rounds to 321, which gives 10.03125.
float round_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

// Min and max of the samples, both starting at 0; NaN never wins a comparison.
PeakPair scan_column(const float* p, std::size_t n) {
    // Eight independent running extremes let the compiler use vector instructions; a single
    // running value would make each step wait for the one before.
    std::array<float, 8> lo{}, hi{};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t k = 0; k < 8; ++k) {
            lo[k] = p[i + k] < lo[k] ? p[i + k] : lo[k];
            hi[k] = p[i + k] > hi[k] ? p[i + k] : hi[k];
        }
    // Because the extremes start at 0, a column of samples between 0.2 and 0.5 yields {0, 0.5},
    // and its stroke still reaches the lane's centre line.
    float mn = 0.0f, mx = 0.0f;
    for (std::size_t k = 0; k < 8; ++k) {
        mn = std::min(mn, lo[k]);
        mx = std::max(mx, hi[k]);
    }
    // Up to seven samples are left over when the count isn't a multiple of eight; a column shorter
    // than eight is handled here entirely.
    for (; i < n; ++i) {
        mn = p[i] < mn ? p[i] : mn;
        mx = p[i] > mx ? p[i] : mx;
    }
    return {mn, mx};
}

// The clicked tab is only noted inside the loop and activated after it, since a command may change
// the document list being walked.
void tab_row(const AppFacts& live, CommandSink& sink, float right) {
    const engine::WaveformEditor& editor = waveform_editor(live);
    std::optional<std::uint64_t> chosen;
    const ImGuiStyle& style = ImGui::GetStyle();
    for (std::size_t i = 0; i < editor.documents.size(); ++i) {
        const engine::WaveformDocument& doc = editor.documents[i];
        const std::string text = doc.name + (doc.is_modified() ? " *" : "");
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        if (i > 0) {
            ImGui::SameLine();
            // SameLine has already moved the cursor behind the previous tab, so its position tells
            // whether this one still fits; NewLine takes the tab to the next row if not.
            if (ImGui::GetCursorScreenPos().x + size.x + style.FramePadding.x * 2.0f > right) ImGui::NewLine();
        }
        // ImGui derives the widget's identity from the part starting at ###, so the tab stays the
        // same item when the modified mark appears, and two documents of one name stay distinct.
        const std::string label = fmt::format("{}###wf-tab-{}", text, doc.id);
        if (ImGui::Selectable(label.c_str(), editor.active_id == doc.id, 0, size)) chosen = doc.id;
    }
    if (chosen) (void)sink.run("waveform.activate", Json{{"id", *chosen}});
}

void info_row(CommandSink& sink, const engine::WaveformDocument& doc) {
    const std::uint32_t rate = doc.state.audio ? doc.state.audio->sample_rate : 0;
    const double seconds = rate ? static_cast<double>(doc.frames()) / rate : 0.0;
    const auto depth = static_cast<std::size_t>(doc.state.bit_depth);
    const std::string_view format = depth < format_names.size() ? format_names[depth] : "";
    ImGui::TextUnformatted(fmt::format("{} Hz \u00b7 {} channels \u00b7 {} bits \u00b7 {:.3f} s", rate,
                                       doc.state.channel_count(), format, seconds)
                               .c_str());
    // The fields edit local copies; the document itself changes only through the command below.
    std::uint64_t start = doc.selection_start;
    std::uint64_t end = doc.selection_end;
    const std::uint64_t lo = 0;
    // The upper bound is the frame count itself, not the last index, so a selection can reach the
    // end of the file.
    const std::uint64_t hi = doc.frames();
    bool changed = false;
    ImGui::SameLine();
    ImGui::TextUnformatted(translate("Start").c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110.0f);
    changed |= ImGui::DragScalar("##wf-start", ImGuiDataType_U64, &start, 1.0f, &lo, &hi, nullptr,
                                 ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    ImGui::TextUnformatted(translate("End").c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110.0f);
    changed |= ImGui::DragScalar("##wf-end", ImGuiDataType_U64, &end, 1.0f, &lo, &hi, nullptr,
                                 ImGuiSliderFlags_AlwaysClamp);
    // Both bounds go out even if one field changed, and they are sent as entered, so start may be
    // greater than end here.
    if (changed) (void)sink.run("waveform.select", Json{{"start", start}, {"end", end}});
}

// The ends may come in either order, as a leftward drag gives them: a = 500, b = 200 counts as
// unchanged when the document holds 200 to 500.
void select_range(CommandSink& sink, const engine::WaveformDocument& doc, std::uint64_t a, std::uint64_t b) {
    // A drag repeats its range every frame: only a change is sent.
    if (std::min(a, b) == doc.selection_start && std::max(a, b) == doc.selection_end) return;
    (void)sink.run("waveform.select", Json{{"start", a}, {"end", b}});
}

// The fallback is static because a reference to it is returned and must outlive the call.
const DialogState& dialogs_of(const FrameContext& frame) {
    static const DialogState none;
    return frame.dialogs ? *frame.dialogs : none;
}

// A secondary click on the area opens the view's menu.
void context_menu(const FrameContext& frame, CommandSink& sink) {
    // The hover test refers to the last submitted item, so this has to run while the area's
    // invisible button is still that item.
    if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("wf-context");
    if (!ImGui::BeginPopup("wf-context")) return;
    waveform_view_menu(dialogs_of(frame), frame.live, sink);
    ImGui::EndPopup();
}

// The playhead a click or a scrub in the ruler moves: the editor's own
// transport, not a command (the status line stays as it is).
void locate(CommandSink& sink, std::uint64_t frame_at) { sink.request(LocateWaveform{static_cast<std::int64_t>(frame_at)}); }

// Turns one invisible button into three gestures: a click, a drag that selects and a scrub in the
// ruler. The press frame stores the anchor and the starting zone in the view state, later frames
// read them, and the release clears them.
void pointer(const FrameContext& frame, WaveformViewState& s, CommandSink& sink, const engine::WaveformDocument& doc,
             const WaveformViewRect& r, float ruler_bottom) {
    ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
    // ImGui asserts on a zero-sized invisible button, hence the minimum of one pixel each way.
    const bool clicked = ImGui::InvisibleButton("##wf-area", ImVec2(std::max(r.right - r.left, 1.0f),
                                                                    std::max(r.bottom - r.top, 1.0f)));
    const ImVec2 mouse = ImGui::GetMousePos();
    // The position is clamped to the area, so dragging past an edge selects up to the file's start
    // or end.
    const std::uint64_t at = waveform_pointer_frame(doc.frames(), mouse.x, r.left, r.right - r.left);
    if (ImGui::IsItemActivated()) {
        s.drag_anchor = at;
        // The zone is fixed at the press: a scrub that slips below the ruler remains a scrub, and
        // a selection drag that enters the ruler remains a selection.
        s.drag_in_ruler = mouse.y <= ruler_bottom;
        s.drag_moved = false;
    }
    // ImGui reports dragging only beyond its movement threshold, so a slight tremor still counts
    // as a click. Once set, drag_moved holds until release, even if the pointer returns to the
    // anchor.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        if (!s.drag_anchor) s.drag_anchor = at;
        s.drag_moved = true;
    }
    // Copied before any command runs, because the selection command may invalidate doc.
    const std::uint64_t id = doc.id;
    // The button reports a click on the release frame, so drag_moved must still hold its value
    // here; clearing it earlier would turn the end of a drag into a click that collapses the
    // selection.
    if (clicked && !s.drag_moved) {
        // A click in the lanes empties the selection at that frame and moves the playhead; one in
        // the ruler leaves the selection alone.
        if (mouse.y > ruler_bottom) select_range(sink, doc, at, at);
        // The editor is read afresh, and the playhead moves only if the same document is still
        // active after the selection command.
        if (waveform_editor(frame.live).active_id == id) locate(sink, at);
    } else if (ImGui::IsItemActive() && s.drag_moved) {
        if (s.drag_in_ruler) locate(sink, at);
        else select_range(sink, doc, s.drag_anchor.value_or(at), at);
    }
    if (ImGui::IsItemDeactivated()) {
        s.drag_anchor.reset();
        s.drag_in_ruler = false;
        s.drag_moved = false;
    }
    context_menu(frame, sink);
}

// Later shapes cover earlier ones, so the order matters: background, ruler, selection, then each
// lane's peaks and label, and the playhead on top.
void paint(const engine::WaveformEditor& editor, const WaveformUiState& audition, const WaveformViewState& view,
           const engine::WaveformDocument& doc, const WaveformViewRect& r) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float width = r.right - r.left;
    const std::uint64_t frames = doc.frames();
    // At least 1, so an empty document divides 0 by 1 rather than 0 by 0.
    const double f = static_cast<double>(std::max<std::uint64_t>(frames, 1));
    const std::uint32_t rate = doc.state.audio ? doc.state.audio->sample_rate : 0;
    dl->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), background_colour);
    const float ruler_bottom = std::min(r.top + ruler_height, r.bottom);
    dl->AddLine(ImVec2(r.left, ruler_bottom), ImVec2(r.right, ruler_bottom), line_colour, 1.0f);
    ImFont* font = ImGui::GetFont();
    const double seconds = rate ? static_cast<double>(frames) / rate : 0.0;
    // Five labels at quarter steps of the duration: an 8 second file shows 0.00, 2.00, 4.00, 6.00
    // and 8.00.
    for (int u = 0; u <= 4; ++u) {
        const std::string text = fmt::format("{:.2f}", u * seconds * 0.25);
        dl->AddText(font, 11.0f, ImVec2(r.left + 3.0f + u * width * 0.25f, r.top + 3.0f), label_colour, text.c_str());
    }
    if (doc.selection_start < doc.selection_end) {
        const float x0 = r.left + static_cast<float>(doc.selection_start / f) * width;
        const float x1 = r.left + static_cast<float>(doc.selection_end / f) * width;
        dl->AddRectFilled(ImVec2(x0, r.top), ImVec2(x1, r.bottom), selection_colour);
    }
    const std::size_t channels = doc.state.channel_count();
    // With 200 pixels below the ruler and two channels, each lane is 100 high and the centres lie
    // at 50 and 150.
    const float lane = (r.bottom - ruler_bottom) / static_cast<float>(std::max<std::size_t>(channels, 1));
    const auto& peaks = view.peaks;
    for (std::size_t n = 0; n < channels; ++n) {
        const float centre = ruler_bottom + (static_cast<float>(n) + 0.5f) * lane;
        dl->AddLine(ImVec2(r.left, centre), ImVec2(r.right, centre), line_colour, 1.0f);
        // A channel without cached peaks still gets its centre line and label.
        if (n < peaks.size())
            for (std::size_t i = 0; i < peaks[n].size(); ++i) {
                // Float audio can exceed full scale; clamping keeps its strokes inside the lane.
                const float mn = std::clamp(peaks[n][i].first, -1.0f, 1.0f);
                const float mx = std::clamp(peaks[n][i].second, -1.0f, 1.0f);
                const float x = r.left + static_cast<float>(i);
                // Screen y grows downwards, so the maximum is subtracted to go up: in a lane of
                // 100, a peak of 1.0 ends 46 pixels above the centre.
                dl->AddLine(ImVec2(x, centre - mx * lane * peak_scale), ImVec2(x, centre - mn * lane * peak_scale),
                            peak_colour, 1.0f);
            }
        const std::string label = fmt::format("{} {}", translate("Channel"), n + 1);
        dl->AddText(font, 12.0f, ImVec2(r.left + 8.0f, ruler_bottom + n * lane + 8.0f), label_colour, label.c_str());
    }
    const float x = r.left + static_cast<float>(waveform_playhead(editor, audition) / f) * width;
    dl->AddLine(ImVec2(x, r.top), ImVec2(x, r.bottom), playhead_colour, 1.0f);
}

}  // namespace

// Expects to be called inside an open popup, which it closes once an entry is chosen. The command
// runs only after the whole menu is drawn and recorded.
void waveform_view_menu(const DialogState& dialogs, const AppFacts& live, CommandSink& sink) {
    static constexpr std::array<std::pair<const char*, std::string_view>, 5> entries = {{
        {"Cut", "edit.cut"},
        {"Copy", "edit.copy"},
        {"Paste", "edit.paste"},
        {"Delete", "edit.clear"},
        {"Insert Silence...", "edit.insert_silence"},
    }};
    // Buttons one width, so the menu reads as a list.
    float width = 0.0f;
    for (const auto& [label, command] : entries) width = std::max(width, ImGui::CalcTextSize(translate(label).c_str()).x);
    width += ImGui::GetStyle().FramePadding.x * 2.0f;
    std::optional<std::string_view> chosen;
    // The entries as an open menu in ui.inspect's record.
    begin_menu_record();
    for (const auto& [label, command] : entries) {
        const std::string text = translate(label);
        // No opinion leaves the command to the command entry.
        const bool enabled = live.waveform_command_enabled(command).value_or(true);
        ImGui::BeginDisabled(!enabled);
        if (ImGui::Button(text.c_str(), ImVec2(width, 0.0f))) chosen = command;
        ImGui::EndDisabled();
        record_menu_entry(text, "", enabled, false);
    }
    end_menu_record();
    if (!chosen) return;
    ImGui::CloseCurrentPopup();
    // The file command handler is asked first; only a command it doesn't take goes to the sink
    // with empty arguments.
    if (handle_waveform_file_command(dialogs, live, sink, *chosen)) return;
    (void)sink.run(*chosen, Json::object());
}

// Returns one list of columns per channel, or nothing at all without audio or columns.
std::vector<std::vector<PeakPair>> compute_waveform_peaks(const audio_io::AudioBuffer* audio, std::uint64_t frames,
                                                          std::uint64_t columns) {
    std::vector<std::vector<PeakPair>> out;
    if (!audio || columns == 0) return out;
    out.resize(audio->channels.size());
    for (std::size_t c = 0; c < audio->channels.size(); ++c) {
        const std::vector<float>& samples = audio->channels[c];
        std::vector<PeakPair>& column = out[c];
        // Columns that no sample falls into keep this zero pair and draw as a flat line.
        column.assign(columns, PeakPair{0.0f, 0.0f});
        for (std::uint64_t i = 0; i < columns; ++i) {
            // Each column ends where the next begins, so none overlap: 10 frames in 4 columns give
            // 0-2, 2-5, 5-7 and 7-10, the end excluded.
            const std::uint64_t first = saturating_mul(i, frames) / columns;
            const std::uint64_t last = std::min(frames, saturating_mul(i + 1, frames) / columns);
            // With fewer frames than columns some ranges are empty: 2 frames in 4 columns fill
            // only the second and fourth. A channel shorter than the document also ends up here.
            if (first >= last || first >= samples.size()) continue;
            const std::uint64_t stop = std::min<std::uint64_t>(last, samples.size());
            column[i] = scan_column(samples.data() + first, stop - first);
        }
    }
    return out;
}

// Returns true when the peaks were rebuilt. One result is held at a time, so another document,
// revision or width replaces it; a sample edit that left the revision unchanged would keep the old
// picture.
bool update_waveform_peaks(WaveformViewState& state, const engine::WaveformDocument& doc, std::uint64_t columns) {
    const PeakCacheKey key{doc.id, doc.revision, columns};
    if (state.peak_cache_key == key) return false;
    state.peaks = compute_waveform_peaks(doc.state.audio.get(), doc.frames(), columns);
    state.peak_cache_key = key;
    ++state.peak_rebuilds;
    return true;
}

std::uint64_t waveform_pointer_frame(std::uint64_t frames, float x, float left, float width) {
    // A pointer 250 pixels into a width of 400 gives 0.625, which is frame 625 of 1000. The right
    // edge gives the frame count itself, one past the last frame.
    const double t = width > 0.0f ? std::clamp(static_cast<double>(x - left) / width, 0.0, 1.0) : 0.0;
    return saturating_frame(std::round(static_cast<double>(frames) * t));
}

void draw_waveform_view(const FrameContext& frame, WaveformViewState& state, CommandSink& sink, UiRect area) {
    const float left = area.x0, top = area.y0, right = area.x1, bottom = area.y1;
    const engine::WaveformEditor& editor = waveform_editor(frame.live);
    ImGui::SetCursorScreenPos(ImVec2(left + 6.0f, top + 4.0f));
    // The group joins the tabs and the facts line into one item, whose lower edge later sets the
    // top of the painted area, however many rows the tabs take.
    ImGui::BeginGroup();
    tab_row(frame.live, sink, right);
    const engine::WaveformDocument* doc = editor.active();
    if (!doc) {
        ImGui::EndGroup();
        const std::string text = translate("New Audio File");
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        ImGui::SetCursorScreenPos(ImVec2((left + right - size.x) * 0.5f, (top + bottom - size.y) * 0.5f));
        if (new_audio_file_button()) (void)handle_waveform_file_command(dialogs_of(frame), frame.live, sink, "waveform.new");
        return;
    }
    info_row(sink, *doc);
    ImGui::EndGroup();
    // The tab and bounds fields may have run commands, so the pointer is fetched again before use.
    doc = waveform_editor(frame.live).active();
    if (!doc) return;
    const float area_top = ImGui::GetItemRectMax().y + 4.0f;
    // The top is held at the bottom edge when the rows above use up the height, so the rectangle
    // never turns inside out.
    const WaveformViewRect r{round_32nd(left), round_32nd(std::min(area_top, bottom)), round_32nd(right),
                             round_32nd(bottom)};
    state.view_rect = r;
    const float width = r.right - r.left;
    // One column per pixel, with a partial pixel counted as a whole one: a width of 300.25 gives
    // 301.
    const std::uint64_t columns = std::max<std::uint64_t>(saturating_frame(std::ceil(width)), 1);
    const float ruler_bottom = std::min(r.top + ruler_height, r.bottom);
    pointer(frame, state, sink, *doc, r, ruler_bottom);
    // The pointer's commands may have changed the document or closed it.
    const engine::WaveformEditor& now = waveform_editor(frame.live);
    doc = now.active();
    if (!doc) return;
    (void)update_waveform_peaks(state, *doc, columns);
    static const WaveformUiState silent;
    paint(now, frame.audition ? *frame.audition : silent, state, *doc, r);
}

}  // namespace wavelark::desktop_ui
