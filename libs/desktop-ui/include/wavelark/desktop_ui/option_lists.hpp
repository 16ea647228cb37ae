#pragma once
// The rows of the dialogs' and tool windows' drop-down boxes. Each list is
// called while its box is open (between BeginCombo and EndCombo) with the
// field it edits; it adds its rows in a fixed order, draws the row whose
// value equals the field as selected, and stores a clicked row's value.
//
// Every list also has its rows as data (`*_choices`), and the lists that
// fill several fields or issue a command have their click as a function of
// its own (`choose_*`), so both can be checked without drawing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/desktop_ui/window_body.hpp"
#include "wavelark/model/channel_format.hpp"
#include "wavelark/presets/catalogue.hpp"

namespace wavelark::desktop_ui {

template <class T>
struct Choice {
    std::string label;  // as shown (translated where the list says so)
    T value;
    bool enabled = true;
};

struct OptionRow {
    std::string label;
    bool selected = false;
    bool enabled = true;
};
// Draws rows as selectable items (a disabled row greyed and not clickable);
// the index of the clicked row, or none.
std::optional<std::size_t> option_rows_ui(std::span<const OptionRow> rows);

// Draws `choices` over `field` and stores a clicked row's value; true on a click.
template <class T>
bool choice_rows_ui(const std::vector<Choice<T>>& choices, T& field) {
    std::vector<OptionRow> rows;
    rows.reserve(choices.size());
    for (const Choice<T>& c : choices) rows.push_back({c.label, c.value == field, c.enabled});
    const auto clicked = option_rows_ui(rows);
    if (!clicked) return false;
    field = choices[*clicked].value;
    return true;
}

// ---- constant tables ---------------------------------------------------------------

struct LoudnessTarget {
    std::string_view id;
    std::string_view label;
    float target_lufs;
    float ceiling_dbtp;
};
inline constexpr std::array<LoudnessTarget, 5> LOUDNESS_TARGETS = {{
    {"youtube", "YouTube", -14.0f, -1.0f},
    {"podcast", "Podcast", -16.0f, -1.0f},
    {"facebook", "Facebook / Instagram", -14.0f, -1.0f},
    {"ebu_r128", "Broadcast EBU R128", -23.0f, -1.0f},
    {"atsc_a85", "Broadcast ATSC A/85", -24.0f, -2.0f},
}};

struct ListedFormat {
    model::ChannelFormat format;
    std::string_view name;
};
// The 34 channel formats in listing order with their display names.
extern const std::array<ListedFormat, 34> channel_format_listing;

// ---- the lists ----------------------------------------------------------------------

struct EnumParamField {
    std::span<const std::string> labels;
    std::uint32_t& index;
};
std::vector<Choice<std::uint32_t>> enum_param_choices(std::span<const std::string> labels);
void enum_param_options(EnumParamField field);

std::vector<Choice<std::string>> wave_rate_choices();
void wave_rate_options(std::string& rate);
std::vector<Choice<std::string>> wave_depth_choices();
void wave_depth_options(std::string& depth);
std::vector<Choice<std::string>> wave_channels_choices();
void wave_channels_options(std::string& channels);
std::vector<Choice<std::uint32_t>> meter_denominator_choices();
void meter_denominator_options(std::uint32_t& denominator);

// The window sets `chosen` to 255 before opening the list; a row writes its
// value (0 System, 1 Light, 2 Dark) there, not into the theme.
struct ThemeField {
    std::uint8_t current;
    std::uint8_t& chosen;
};
inline constexpr std::uint8_t no_theme_chosen = 255;
std::vector<Choice<std::uint8_t>> theme_choices();
void theme_options(ThemeField field);
// After the box: `ui.theme` {"mode"} through the command entry when a row was chosen.
void run_theme_choice(CommandSink& sink, std::uint8_t chosen);

std::vector<Choice<std::string>> track_format_choices();
void track_format_options(std::string& format);

struct TrackKindRow {
    std::string_view label;
    std::string_view kind;
    std::string_view base_name;
};
extern const std::array<TrackKindRow, 8> track_kind_rows;
struct TrackKindField {
    std::string& kind;
    std::string& name;
};
// Replaces the kind and the name (whatever was typed) with the row's.
void choose_track_kind(TrackKindField field, std::size_t row);
void track_kind_options(TrackKindField field);

std::vector<Choice<std::string>> track_timebase_choices();
void track_timebase_options(std::string& timebase);

std::vector<Choice<std::string>> bounce_format_choices();
void bounce_format_options(std::string& format);
std::vector<Choice<std::string>> bounce_bit_depth_choices();
void bounce_bit_depth_options(std::string& depth);

struct BounceRangeField {
    std::string& range;
    bool has_selection;
    bool has_selected_clips;
};
std::vector<Choice<std::string>> bounce_range_choices(bool has_selection, bool has_selected_clips);
void bounce_range_options(BounceRangeField field);

struct BounceRateField {
    std::string_view first_label;  // "Same as session ({} Hz)", made by the dialog
    std::uint32_t& rate;           // 0: the session's
    std::uint32_t session_rate;
};
std::vector<Choice<std::uint32_t>> bounce_rate_choices(std::string_view first_label, std::uint32_t session_rate);
void bounce_rate_options(BounceRateField field);

std::vector<Choice<std::string>> bounce_channels_choices();
void bounce_channels_options(std::string& channels);

// The built-in catalogues' records (`presets::export_presets()`,
// `presets::session_templates()`) as the lists read them.
using presets::ExportPreset;
using SessionTemplate = presets::Template;

struct ExportPresetField {
    std::string& preset;
    std::string& format;
    std::string& bit_depth;
    std::string& loudness;
    float& target_lufs;
    float& ceiling_dbtp;
};
// Row 0 is "None"; row i + 1 is presets[i].
void choose_export_preset(ExportPresetField field, std::span<const ExportPreset> presets, std::size_t row);
void export_preset_options(ExportPresetField field, std::span<const ExportPreset> presets);

struct LoudnessField {
    std::string& id;
    float& target_lufs;
    float& ceiling_dbtp;
};
// Row 0 "Off", rows 1..5 the targets, row 6 "Custom".
std::vector<std::string> loudness_target_labels();
void choose_loudness_target(LoudnessField field, std::size_t row);
void loudness_target_options(LoudnessField field);

std::vector<Choice<std::uint32_t>> session_rate_choices();
void session_rate_options(std::uint32_t& rate);

std::vector<Choice<std::string>> template_choices(std::span<const SessionTemplate> templates);
void template_options(std::string& id, std::span<const SessionTemplate> templates);

std::vector<Choice<std::string>> timecode_rate_choices();
void timecode_rate_options(std::string& rate);
std::vector<Choice<std::string>> session_bit_depth_choices();
void session_bit_depth_options(std::string& depth);

// The 29 rows of the main output format (no Mono, no Ambisonics above 16 channels).
std::vector<ListedFormat> main_format_rows();
bool main_format_selected(const model::ChannelFormat& current, const model::ChannelFormat& row);
// Runs `setup.main_format` {"format"} unless the row is the current format.
void choose_main_format(CommandSink& sink, const model::ChannelFormat& current, std::size_t row);
void main_format_options(CommandSink& sink, const model::ChannelFormat& current);

std::vector<Choice<std::string>> midi_operation_choices();
void midi_operation_options(std::string& operation);
std::vector<Choice<std::string>> midi_grid_choices();
void midi_grid_options(std::string& grid);
std::vector<Choice<std::string>> time_operation_choices();
void time_operation_options(std::string& operation);
std::vector<Choice<std::string>> tempo_curve_choices();
void tempo_curve_options(std::string& curve);

struct CreditsSortField {
    std::uint8_t& key;
    bool& ascending;
};
std::vector<Choice<std::uint8_t>> credits_sort_choices();
void choose_credits_sort(CreditsSortField field, std::uint8_t key);
void credits_sort_options(CreditsSortField field);

}  // namespace wavelark::desktop_ui
