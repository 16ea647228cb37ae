// The About window: the program, its contributors and the models credited
// with commits. The view choices live in the window's state, which its host
// keeps for the whole run: they survive closing the window, not a restart.

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/info_windows.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/desktop_ui/option_lists.hpp"

namespace wavelark::desktop_ui {

namespace {

// No contributor or model data is built into this copy yet.
constexpr std::array<ContributorRecord, 0> contributor_records{};
// With both tables empty the Contributors tab shows its notice instead of names, and the Models
// tab a table with nothing but its heading row.
constexpr std::array<ModelCredit, 0> model_records{};

struct SortKeyName {
    std::string_view long_name;
    std::string_view short_name;
};
// The position in this array is the sort key. It must match the cases of compare_contributors and
// the column order in credits_table_rows, so a new entry has to be added in all three and in the
// table's column count.
constexpr std::array<SortKeyName, 10> sort_key_names = {{
    {"Name (A\u2013Z)", "Name"},
    {"Merged PRs", "PRs"},
    {"Commits", "Commits"},
    {"Lines added", "+LOC"},
    {"Lines deleted", "\u2212LOC"},
    {"Line delta", "\u0394LOC"},
    {"Binary assets added", "+Bin"},
    {"Binary assets removed", "\u2212Bin"},
    {"First commit", "First"},
    {"Last commit", "Last"},
}};

template <class T>
int three_way(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Drops leading @ signs and lowers the case, so "@Zed" sorts under z next to "zed". A name made of
// nothing but @ signs gives an empty key, as substr would throw on npos.
std::string name_key(const ContributorRecord& r, std::uint8_t mode) {
    std::string name = contributor_name(r, mode);
    const auto first = name.find_first_not_of('@');
    return base::ascii_lower(first == std::string::npos ? std::string() : name.substr(first));
}

// An empty time ranks above every other, so it comes last in ascending order and first in
// descending. Other times compare as text, which follows the calendar as long as they share one
// ISO form.
int compare_commit_times(std::string_view a, std::string_view b) {
    if (a.empty() != b.empty()) return a.empty() ? 1 : -1;
    return three_way(a, b);
}

// Both counts are widened before the subtraction: 10 added and 25 deleted give -15, where unsigned
// arithmetic would wrap to a huge number.
WideInt line_delta(const ContributorRecord& r) {
    return static_cast<WideInt>(r.lines_added) - static_cast<WideInt>(r.lines_deleted);
}

// A Selectable normally takes the rest of the line. Fixing its width to the text lets several
// stand side by side with SameLine.
bool wide_selectable(const std::string& text, bool selected) {
    return ImGui::Selectable(text.c_str(), selected, ImGuiSelectableFlags_None,
                             ImVec2(ImGui::CalcTextSize(text.c_str()).x, 0.0f));
}

void choose_sort(CreditsViewState& view, std::uint8_t key) {
    CreditsSortField field{view.sort_key, view.ascending};
    choose_credits_sort(field, key);
}

void credits_controls(CreditsViewState& view) {
    ImGui::TextUnformatted(translate("Show").c_str());
    constexpr std::array<std::string_view, 3> modes = {"Username", "Display name", "Real name"};
    // The index is stored as the name mode, so the order here must match the numbers
    // contributor_name tests: 1 for the display name and 2 for the real one.
    for (std::size_t i = 0; i < modes.size(); ++i) {
        ImGui::SameLine();
        if (wide_selectable(translate(modes[i]), view.name_mode == i)) view.name_mode = static_cast<std::uint8_t>(i);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    ImGui::TextUnformatted(translate("Sort").c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 12.0f);
    // A sort key beyond the table shows the last name instead of reading past the array.
    const std::string_view current = sort_key_names[std::min<std::size_t>(view.sort_key, 9)].long_name;
    if (ImGui::BeginCombo("##credits_sort", translate(current).c_str())) {
        credits_sort_options(CreditsSortField{view.sort_key, view.ascending});
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button(view.ascending ? "\u23F6" : "\u23F7")) view.ascending = !view.ascending;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate("Reverse the order").c_str());
    ImGui::SameLine();
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    // 0 is the running list of names and 1 the table; contributors_tab treats anything but 1 as
    // the list.
    if (wide_selectable(translate("Grab bag"), view.view == 0)) view.view = 0;
    ImGui::SameLine();
    if (wide_selectable(translate("Table"), view.view == 1)) view.view = 1;
}

// Drawn in an accent colour, but a click does nothing; hovering shows the summary. The name goes
// through "%s" because a percent sign in it would otherwise be read as a format.
void name_link(const ContributorRecord& r, std::uint8_t mode) {
    const std::string name = contributor_name(r, mode);
    ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive), "%s", name.c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate(contributor_summary(r)).c_str());
}

// Fills a table the caller has already begun with ten columns. The headings are an ordinary first
// row of selectable cells, so sorting is handled here and not by ImGui's own table sorting.
void credits_table_rows(std::span<const ContributorRecord* const> rows, CreditsViewState& view) {
    ImGui::TableNextRow();
    for (std::uint8_t key = 0; key < sort_key_names.size(); ++key) {
        ImGui::TableNextColumn();
        std::string title(sort_key_names[key].short_name);
        if (key == view.sort_key) title += view.ascending ? " \u23F6" : " \u23F7";
        ImGui::PushID(key);
        if (ImGui::Selectable(title.c_str())) {
            // A click on the column already in use flips the direction; another column goes
            // through choose_sort.
            if (key == view.sort_key) view.ascending = !view.ascending;
            else choose_sort(view, key);
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate(sort_key_names[key].long_name).c_str());
        ImGui::PopID();
    }
    for (const ContributorRecord* r : rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        name_link(*r, view.name_mode);
        // Nine cells follow the name, in the order of sort_key_names from its second entry on, so
        // that each stands under its heading.
        const std::string cells[] = {format_thousands(r->merged_prs),     format_thousands(r->commits),
                                     format_thousands(r->lines_added),    format_thousands(r->lines_deleted),
                                     format_signed_thousands(line_delta(*r)), format_thousands(r->binary_added),
                                     format_thousands(r->binary_removed), commit_date_text(r->first_commit),
                                     commit_date_text(r->last_commit)};
        for (const std::string& cell : cells) {
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(cell.c_str());
        }
    }
}

// Expects a table with six columns, matched by the six headings and the six cells per model. The
// count handed in only affects the share of all commits.
void credits_models_rows(std::uint64_t handed) {
    ImGui::TableNextRow();
    for (std::string_view title : {"Company", "Model", "Version", "Commits", "% of all commits", "Lines +/\u2212"}) {
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(translate(title).c_str());
    }
    for (const ModelCredit& m : builtin_models()) {
        ImGui::TableNextRow();
        const std::string cells[] = {std::string(m.company),
                                     std::string(m.model),
                                     std::string(m.version),
                                     format_thousands(m.commits),
                                     model_share_text(m.commits, handed),
                                     fmt::format("+{} / \u2212{}", format_thousands(m.lines_added),
                                                 format_thousands(m.lines_deleted))};
        for (const std::string& cell : cells) {
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(cell.c_str());
        }
    }
}

}  // namespace

std::span<const ContributorRecord> builtin_contributors() { return contributor_records; }
std::span<const ModelCredit> builtin_models() { return model_records; }

std::string format_thousands(std::uint64_t value) {
    std::string digits = fmt::format("{}", value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Puts a comma wherever the digits still to come are a multiple of three: 1234567 gets one
        // before the 2 and one before the 5. The test i > 0 keeps 123456 from starting with a
        // comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string format_signed_thousands(WideInt value) {
    const bool negative = value < 0;
    __extension__ typedef unsigned __int128 WideUnsigned;
    // The smallest signed value has no positive counterpart, so one is added before negating and
    // again after the cast: -5 becomes -4, then 4, then 5.
    const WideUnsigned magnitude =
        negative ? static_cast<WideUnsigned>(-(value + 1)) + 1 : static_cast<WideUnsigned>(value);
    // A magnitude too large for 64 bits is shown as the largest 64-bit number instead of being cut
    // to its low bits.
    const std::uint64_t shown = magnitude > std::numeric_limits<std::uint64_t>::max()
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : static_cast<std::uint64_t>(magnitude);
    // Zero counts as not negative and reads "+0".
    return (negative ? "\u2212" : "+") + format_thousands(shown);
}

// A display or real name that is missing falls back to the user name with an @, so there is text
// in every mode.
std::string contributor_name(const ContributorRecord& r, std::uint8_t name_mode) {
    if (name_mode == 1 && r.display_name) return std::string(*r.display_name);
    if (name_mode == 2 && r.real_name) return std::string(*r.real_name);
    return fmt::format("@{}", r.user);
}

int compare_contributors(const ContributorRecord& a, const ContributorRecord& b, std::uint8_t name_mode,
                         std::uint8_t key) {
    switch (key) {
    case 0: return three_way(name_key(a, name_mode), name_key(b, name_mode));
    case 1: return three_way(a.merged_prs, b.merged_prs);
    case 2: return three_way(a.commits, b.commits);
    case 3: return three_way(a.lines_added, b.lines_added);
    case 4: return three_way(a.lines_deleted, b.lines_deleted);
    case 5: return three_way(line_delta(a), line_delta(b));
    case 6: return three_way(a.binary_added, b.binary_added);
    case 7: return three_way(a.binary_removed, b.binary_removed);
    case 8: return compare_commit_times(a.first_commit, b.first_commit);
    case 9: return compare_commit_times(a.last_commit, b.last_commit);
    // An unknown key calls all records equal, which leaves the order to the name tie-break in
    // sorted_contributors.
    default: return 0;
    }
}

// The result points into the records given, so they must outlive it and must not move.
std::vector<const ContributorRecord*> sorted_contributors(std::span<const ContributorRecord> records,
                                                          const CreditsViewState& view) {
    std::vector<const ContributorRecord*> out;
    for (const ContributorRecord& r : records) out.push_back(&r);
    std::ranges::stable_sort(out, [&](const ContributorRecord* a, const ContributorRecord* b) {
        const int first = compare_contributors(*a, *b, view.name_mode, view.sort_key);
        // Descending order turns the test round instead of reversing the finished list, which
        // would reverse the ties too. Equal records never reach this return, so the comparison
        // stays strict as the sort requires.
        if (first != 0) return view.ascending ? first < 0 : first > 0;
        // Ties go by name, then user name, ascending whatever the direction.
        int tie = compare_contributors(*a, *b, view.name_mode, 0);
        if (tie == 0) tie = three_way(a->user, b->user);
        // If the user names are equal too this is false both ways, and the stable sort keeps the
        // order of the input.
        return tie < 0;
    });
    return out;
}

std::string commit_date_text(std::string_view iso) {
    if (iso.empty()) return "\u2014";
    // Also makes sure that there is a byte at index 10 for the next test to read.
    if (iso.size() <= 10) return std::string(iso);
    // A cut inside a character would break it: the text is shown whole.
    if ((static_cast<unsigned char>(iso[10]) & 0xC0) == 0x80) return std::string(iso);
    // Ten bytes are the calendar date of an ISO 8601 time in its extended form; the time of day is
    // dropped.
    return std::string(iso.substr(0, 10));
}

std::string contributor_summary(const ContributorRecord& r) {
    return fmt::format("@{}: {} PRs, {} commits, +{} / \u2212{} lines (\u0394 {}), +{} / \u2212{} binary assets, {} "
                       "\u2013 {}",
                       r.user, r.merged_prs, r.commits, format_thousands(r.lines_added),
                       format_thousands(r.lines_deleted), format_signed_thousands(line_delta(r)), r.binary_added,
                       r.binary_removed, commit_date_text(r.first_commit), commit_date_text(r.last_commit));
}

std::string model_share_text(std::uint64_t commits, std::uint64_t handed) {
    // Takes the larger of the two counts as the whole: with 150 and 200, a model with 50 commits
    // gets 25%.
    const double total = static_cast<double>(std::max(total_commit_count, handed));
    return fmt::format("{:.0f}%", static_cast<double>(commits) * 100.0 / total);
}

void contributors_tab(std::span<const ContributorRecord> records, CreditsViewState& view) {
    credits_controls(view);
    // Sorted after the controls have run, so a name mode or direction changed there shows in the
    // same frame. A click on a table heading comes after the sort and shows in the next one.
    const std::vector<const ContributorRecord*> rows = sorted_contributors(records, view);
    ImGui::TextDisabled("%s", translate(fmt::format("{} contributors \u00B7 {} commits", rows.size(),
                                                    format_thousands(total_commit_count)))
                                  .c_str());
    ImGui::Separator();
    if (ImGui::BeginChild("credits_scroll")) {
        if (rows.empty()) {
            ImGui::TextUnformatted(translate("No contributor data was built into this copy.").c_str());
        } else if (view.view == 1) {
            if (ImGui::BeginTable("credits_table", 10)) {
                credits_table_rows(rows, view);
                ImGui::EndTable();
            }
        } else {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (i > 0) {
                    ImGui::SameLine();
                    ImGui::TextUnformatted("\u00B7");
                    ImGui::SameLine();
                }
                name_link(*rows[i], view.name_mode);
            }
        }
    }
    // ImGui wants EndChild even when BeginChild returned false, while EndTable may be called only
    // after a BeginTable that returned true.
    ImGui::EndChild();
}

void draw_about(const FrameContext&, AboutState& state, CommandSink&) {
    // A reference, so a click below changes the kept state and the chosen page is drawn in the
    // same frame.
    int& tab = state.tab;
    constexpr std::array<std::string_view, 3> tabs = {"About", "Contributors", "Models"};
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        if (wide_selectable(translate(tabs[i]), tab == static_cast<int>(i))) tab = static_cast<int>(i);
    }
    ImGui::Separator();
    if (tab == 0) {
        ImFont* bold = bold_font();
        // Push and pop depend on the same pointer, which keeps the font stack balanced when there
        // is no bold font.
        if (bold) ImGui::PushFont(bold);
        ImGui::SetWindowFontScale(22.0f / 13.0f);
        ImGui::TextUnformatted("Tovrin Audio");
        // The scale belongs to the window and not to the text, so without this reset the lines
        // below would be enlarged as well.
        ImGui::SetWindowFontScale(1.0f);
        if (bold) ImGui::PopFont();
        ImGui::TextUnformatted(translate(fmt::format("Version {}", program_version)).c_str());
        ImGui::TextUnformatted(translate("An open-source digital audio workstation.").c_str());
        // A wrap position of 0 breaks the text at the window's right edge.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(translate("Made with C++, Dear ImGui, SDL2, FFmpeg and other open-source libraries.")
                                   .c_str());
        ImGui::PopTextWrapPos();
    } else if (tab == 1) {
        contributors_tab(builtin_contributors(), state.credits);
    } else {
        if (ImGui::BeginChild("credits_models_scroll")) {
            if (ImGui::BeginTable("credits_models", 6)) {
                credits_models_rows(handed_commit_count);
                ImGui::EndTable();
            }
        }
        ImGui::EndChild();
    }
}

}  // namespace wavelark::desktop_ui
