/*
 * Builds the rows of the app's option lists and carries a picked row back into the caller's data.
 * The functions ending in _choices pair a label to show with the value to store, and the matching
 * _options functions draw those rows in ImGui and must run inside a frame. Where a pick changes
 * several values or sends a command, a choose_ function takes the row index and does that work.
 * Rows are rebuilt on each call and nothing is cached, so translated labels follow the current
 * language while stored values stay the same in any language.
 */
#include "wavelark/desktop_ui/option_lists.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "wavelark/base/text.hpp"
#include "wavelark/desktop_ui/language.hpp"

namespace wavelark::desktop_ui {

using Kind = model::ChannelFormat::Kind;

// Row order here is the order shown to the user. The name does double duty: it is translated for
// display, and untranslated it is the value stored for a track format and sent with the main
// format command. Renaming a row therefore changes data as well as wording.
const std::array<ListedFormat, 34> channel_format_listing = {{
    {model::ChannelFormat::of(Kind::Mono), "Mono"},
    {model::ChannelFormat::of(Kind::Stereo), "Stereo"},
    {model::ChannelFormat::of(Kind::Lcr), "LCR"},
    {model::ChannelFormat::of(Kind::Quad), "Quad"},
    {model::ChannelFormat::of(Kind::Lcrs), "LCRS"},
    {model::ChannelFormat::of(Kind::Surround50), "5.0"},
    {model::ChannelFormat::of(Kind::Surround51), "5.1"},
    {model::ChannelFormat::of(Kind::Surround60), "6.0"},
    {model::ChannelFormat::of(Kind::Surround61), "6.1"},
    {model::ChannelFormat::of(Kind::Sdds70), "7.0 SDDS"},
    {model::ChannelFormat::of(Kind::Sdds71), "7.1 SDDS"},
    {model::ChannelFormat::of(Kind::Surround70), "7.0"},
    {model::ChannelFormat::of(Kind::Surround71), "7.1"},
    {model::ChannelFormat::of(Kind::Atmos702), "7.0.2"},
    {model::ChannelFormat::of(Kind::Atmos712), "7.1.2"},
    {model::ChannelFormat::ambisonics(1), "1st Order Ambisonics"},
    {model::ChannelFormat::ambisonics(2), "2nd Order Ambisonics"},
    {model::ChannelFormat::ambisonics(3), "3rd Order Ambisonics"},
    {model::ChannelFormat::ambisonics(4), "4th Order Ambisonics"},
    {model::ChannelFormat::ambisonics(5), "5th Order Ambisonics"},
    {model::ChannelFormat::ambisonics(6), "6th Order Ambisonics"},
    {model::ChannelFormat::ambisonics(7), "7th Order Ambisonics"},
    {model::ChannelFormat::of(Kind::Atmos502), "5.0.2"},
    {model::ChannelFormat::of(Kind::Atmos512), "5.1.2"},
    {model::ChannelFormat::of(Kind::Atmos504), "5.0.4"},
    {model::ChannelFormat::of(Kind::Atmos514), "5.1.4"},
    {model::ChannelFormat::of(Kind::Atmos704), "7.0.4"},
    {model::ChannelFormat::of(Kind::Atmos714), "7.1.4"},
    {model::ChannelFormat::of(Kind::Atmos706), "7.0.6"},
    {model::ChannelFormat::of(Kind::Atmos716), "7.1.6"},
    {model::ChannelFormat::of(Kind::Atmos904), "9.0.4"},
    {model::ChannelFormat::of(Kind::Atmos914), "9.1.4"},
    {model::ChannelFormat::of(Kind::Atmos906), "9.0.6"},
    {model::ChannelFormat::of(Kind::Atmos916), "9.1.6"},
}};

// The columns are the label to translate, the kind to store and the name given to the track.
// Picking the fifth row shows "Instrument Track" but stores "instrument" and "Inst".
const std::array<TrackKindRow, 8> track_kind_rows = {{
    {"Audio Track", "audio", "Audio"},
    {"Aux Input", "aux", "Aux"},
    {"Master Fader", "master", "Master"},
    {"MIDI Track", "midi", "MIDI"},
    {"Instrument Track", "instrument", "Inst"},
    {"VCA Master", "vca", "VCA"},
    {"Routing Folder Track", "folder", "Folder"},
    {"Video Track", "video", "Video"},
}};

namespace {

// Rows whose label and value are the same text.
std::vector<Choice<std::string>> same_text(std::initializer_list<std::string_view> texts, bool translated) {
    // The flag affects the label alone. The value keeps the given text, so a choice made in one
    // language still matches its row after a switch to another.
    std::vector<Choice<std::string>> out;
    for (std::string_view t : texts) out.push_back({translated ? translate(t) : std::string(t), std::string(t)});
    return out;
}

// For rows whose label differs from the stored value, such as "32 (float)" for "32float". Both are
// copied into owned strings, and the value is never translated.
std::vector<Choice<std::string>> pairs(std::initializer_list<std::pair<std::string_view, std::string_view>> rows,
                                       bool translated) {
    std::vector<Choice<std::string>> out;
    for (const auto& [label, value] : rows)
        out.push_back({translated ? translate(label) : std::string(label), std::string(value)});
    return out;
}

// The result is a view into the preset, so it is valid only while that preset lives and is
// unchanged; export_preset_options copies it straight away. Any language other than Thai gets the
// English name.
std::string_view preset_name(const ExportPreset& p) {
    return current_language() == Language::Thai ? std::string_view(p.name_th) : std::string_view(p.name_en);
}

// The numbers are formatted before translation, so translate is asked for the whole finished text.
// A target of -14 and a ceiling of -1 end the label with "-14.0 LUFS / -1.0 dBTP"; changing a
// number or the spacing changes the text that is looked up.
std::string loudness_label(const LoudnessTarget& t) {
    return translate(fmt::format("{}  {:.1f} LUFS / {:.1f} dBTP", t.label, t.target_lufs, t.ceiling_dbtp));
}

}  // namespace

// Draws the rows and returns the index of the one clicked in this frame, or nullopt when there was
// no click or the span is empty. The index refers to the span as passed, so callers must map it
// back through a list in the same order.
std::optional<std::size_t> option_rows_ui(std::span<const OptionRow> rows) {
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // ImGui derives a widget's identity from its label, so two rows with equal text would
        // clash. Pushing the index keeps them apart, and the PopID below must run for each row to
        // keep the ID stack balanced.
        ImGui::PushID(static_cast<int>(i));
        const ImGuiSelectableFlags flags = rows[i].enabled ? ImGuiSelectableFlags_None : ImGuiSelectableFlags_Disabled;
        // Selectable stands first in the condition because it also draws the row; with the enabled
        // test first, disabled rows would vanish instead of showing greyed out.
        if (ImGui::Selectable(rows[i].label.c_str(), rows[i].selected, flags) && rows[i].enabled) clicked = i;
        ImGui::PopID();
    }
    return clicked;
}

// The stored value is the label's position, so the labels must come in the order of the
// parameter's own numbering. Labels "Off" and "On" give the values 0 and 1.
std::vector<Choice<std::uint32_t>> enum_param_choices(std::span<const std::string> labels) {
    std::vector<Choice<std::uint32_t>> out;
    for (std::size_t i = 0; i < labels.size(); ++i) out.push_back({translate(labels[i]), static_cast<std::uint32_t>(i)});
    return out;
}
void enum_param_options(EnumParamField field) { choice_rows_ui(enum_param_choices(field.labels), field.index); }

std::vector<Choice<std::string>> wave_rate_choices() {
    return same_text({"192000", "176400", "96000", "88200", "64000", "48000", "44100", "32000", "22050", "16000",
                      "11025", "8000", "6000"},
                     false);
}
void wave_rate_options(std::string& rate) { choice_rows_ui(wave_rate_choices(), rate); }

// Float is stored here as "32float", while the bounce and session lists store "32f". The values
// are not interchangeable between those lists.
std::vector<Choice<std::string>> wave_depth_choices() {
    return pairs({{"8", "8"}, {"16", "16"}, {"24", "24"}, {"32 (float)", "32float"}}, false);
}
void wave_depth_options(std::string& depth) { choice_rows_ui(wave_depth_choices(), depth); }

std::vector<Choice<std::string>> wave_channels_choices() {
    return pairs({{"Mono", "mono"}, {"Stereo", "stereo"}, {"5.1", "5.1"}, {"Custom...", "custom"}}, false);
}
void wave_channels_options(std::string& channels) { choice_rows_ui(wave_channels_choices(), channels); }

std::vector<Choice<std::uint32_t>> meter_denominator_choices() {
    return {{"2", 2}, {"4", 4}, {"8", 8}, {"16", 16}};
}
void meter_denominator_options(std::uint32_t& denominator) { choice_rows_ui(meter_denominator_choices(), denominator); }

// The values are not the display order: the first row, Dark, has value 2. They index the modes
// table in run_theme_choice, so the two must change together.
std::vector<Choice<std::uint8_t>> theme_choices() {
    return {{translate("Dark"), 2}, {translate("Light"), 1}, {translate("System"), 0}};
}
// A click writes to field.chosen, while the highlighted row comes from field.current. No command
// is sent from here; run_theme_choice does that with the chosen value.
void theme_options(ThemeField field) {
    const auto choices = theme_choices();
    std::vector<OptionRow> rows;
    for (const auto& c : choices) rows.push_back({c.label, c.value == field.current});
    if (auto clicked = option_rows_ui(rows)) field.chosen = choices[*clicked].value;
}
void run_theme_choice(CommandSink& sink, std::uint8_t chosen) {
    static constexpr std::string_view modes[] = {"system", "light", "dark"};
    // Values past the table are ignored, so 3 or more sends no command. Value 2 sends the mode
    // "dark".
    if (chosen >= std::size(modes)) return;
    (void)sink.run("ui.theme", Json{{"mode", modes[chosen]}});
}

std::vector<Choice<std::string>> track_format_choices() {
    std::vector<Choice<std::string>> out;
    for (const ListedFormat& f : channel_format_listing) out.push_back({translate(f.name), std::string(f.name)});
    return out;
}
void track_format_options(std::string& format) { choice_rows_ui(track_format_choices(), format); }

// Sets kind and name together, replacing whatever name the field held, even when the clicked row
// was already the selected one. An index past the table changes nothing.
void choose_track_kind(TrackKindField field, std::size_t row) {
    if (row >= track_kind_rows.size()) return;
    field.kind = std::string(track_kind_rows[row].kind);
    field.name = std::string(track_kind_rows[row].base_name);
}
void track_kind_options(TrackKindField field) {
    std::vector<OptionRow> rows;
    for (const TrackKindRow& r : track_kind_rows) rows.push_back({translate(r.label), field.kind == r.kind});
    if (auto clicked = option_rows_ui(rows)) choose_track_kind(field, *clicked);
}

std::vector<Choice<std::string>> track_timebase_choices() {
    return pairs({{"Samples", "samples"}, {"Ticks", "ticks"}}, true);
}
void track_timebase_options(std::string& timebase) { choice_rows_ui(track_timebase_choices(), timebase); }

// The label is the stored value in capitals, so "wav" is shown as "WAV". These labels are not
// translated.
std::vector<Choice<std::string>> bounce_format_choices() {
    std::vector<Choice<std::string>> out;
    for (std::string_view f : {"wav", "aiff", "flac"}) out.push_back({base::ascii_upper(f), std::string(f)});
    return out;
}
void bounce_format_options(std::string& format) { choice_rows_ui(bounce_format_choices(), format); }

// The suffix is added before translation, so translate sees "16-bit", "24-bit" and "32f-bit",
// while the bare "16", "24" or "32f" is stored.
std::vector<Choice<std::string>> bounce_bit_depth_choices() {
    std::vector<Choice<std::string>> out;
    for (std::string_view d : {"16", "24", "32f"}) out.push_back({translate(fmt::format("{}-bit", d)), std::string(d)});
    return out;
}
void bounce_bit_depth_options(std::string& depth) { choice_rows_ui(bounce_bit_depth_choices(), depth); }

// All three rows are returned whatever the flags say, which keeps their positions fixed. The flags
// only mark whether there is a time selection or are selected clips to bounce, and the whole
// session needs neither.
std::vector<Choice<std::string>> bounce_range_choices(bool has_selection, bool has_selected_clips) {
    return {{translate("Time Selection"), "selection", has_selection},
            {translate("Entire Session"), "session", true},
            {translate("Selected Clips"), "clips", has_selected_clips}};
}
void bounce_range_options(BounceRangeField field) {
    choice_rows_ui(bounce_range_choices(field.has_selection, field.has_selected_clips), field.range);
}

// The first row has the value 0 in place of a rate in Hz, with its wording left to the caller. The
// session's own rate is left out of the rest: at 48000 the list holds 11 rows, while a session at
// 384000 matches none of them and gets all 12.
std::vector<Choice<std::uint32_t>> bounce_rate_choices(std::string_view first_label, std::uint32_t session_rate) {
    std::vector<Choice<std::uint32_t>> out = {{std::string(first_label), 0}};
    for (std::uint32_t r : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u, 88200u, 96000u, 176400u, 192000u})
        if (r != session_rate) out.push_back({fmt::format("{} Hz", r), r});
    return out;
}
void bounce_rate_options(BounceRateField field) {
    choice_rows_ui(bounce_rate_choices(field.first_label, field.session_rate), field.rate);
}

std::vector<Choice<std::string>> bounce_channels_choices() {
    return pairs({{"Same as mix", ""}, {"Mono", "mono"}, {"Stereo", "stereo"}}, true);
}
void bounce_channels_options(std::string& channels) { choice_rows_ui(bounce_channels_choices(), channels); }

// Row 0 is "None" and row n stands for presets[n - 1], matching the rows built in
// export_preset_options. The span must be the same one those rows were drawn from.
void choose_export_preset(ExportPresetField field, std::span<const ExportPreset> presets, std::size_t row) {
    // Choosing "None" drops only the preset id. Format, bit depth and loudness keep what the
    // previous preset set.
    if (row == 0) {
        field.preset.clear();
        return;
    }
    // The test is > and not >= because of the extra first row: with 3 presets, row 3 is the last
    // valid one and reads presets[2].
    if (row > presets.size()) return;
    const ExportPreset& p = presets[row - 1];
    field.preset = p.id;
    field.format = p.format;
    field.bit_depth = p.bit_depth;
    field.loudness = p.loudness.value_or(std::string());
    // The preset names its loudness target by id, so the figures are looked up here. If no id
    // matches, as when the preset has no loudness, the previous target and ceiling stay in the
    // field.
    for (const LoudnessTarget& t : LOUDNESS_TARGETS)
        if (t.id == field.loudness) {
            field.target_lufs = t.target_lufs;
            field.ceiling_dbtp = t.ceiling_dbtp;
        }
}
void export_preset_options(ExportPresetField field, std::span<const ExportPreset> presets) {
    std::vector<OptionRow> rows = {{translate("None"), field.preset.empty()}};
    for (const ExportPreset& p : presets) rows.push_back({std::string(preset_name(p)), field.preset == p.id});
    if (auto clicked = option_rows_ui(rows)) choose_export_preset(field, presets, *clicked);
}

// The order is a contract with choose_loudness_target and loudness_target_options: "Off", then the
// targets in table order, then "Custom". With 5 targets, the rows 1 to 5 are targets and row 6 is
// "Custom".
std::vector<std::string> loudness_target_labels() {
    std::vector<std::string> out = {translate("Off")};
    for (const LoudnessTarget& t : LOUDNESS_TARGETS) out.push_back(loudness_label(t));
    out.push_back(translate("Custom"));
    return out;
}
// Turning the target off clears only the id and leaves both numbers alone. A row past "Custom"
// matches no branch and changes nothing.
void choose_loudness_target(LoudnessField field, std::size_t row) {
    if (row == 0) {
        field.id.clear();
    } else if (row <= LOUDNESS_TARGETS.size()) {
        const LoudnessTarget& t = LOUDNESS_TARGETS[row - 1];
        field.id = std::string(t.id);
        field.target_lufs = t.target_lufs;
        field.ceiling_dbtp = t.ceiling_dbtp;
    } else if (row == LOUDNESS_TARGETS.size() + 1) {
        // The numbers stay as the target before left them.
        field.id = "custom";
    }
}
void loudness_target_options(LoudnessField field) {
    const std::vector<std::string> labels = loudness_target_labels();
    std::vector<OptionRow> rows;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        bool selected = false;
        // Selection is worked out by position, mirroring the label order. An id that is neither
        // empty, "custom" nor in the table leaves all rows unselected.
        if (i == 0) selected = field.id.empty();
        else if (i <= LOUDNESS_TARGETS.size()) selected = field.id == LOUDNESS_TARGETS[i - 1].id;
        else selected = field.id == "custom";
        rows.push_back({labels[i], selected});
    }
    if (auto clicked = option_rows_ui(rows)) choose_loudness_target(field, *clicked);
}

std::vector<Choice<std::uint32_t>> session_rate_choices() {
    std::vector<Choice<std::uint32_t>> out;
    for (std::uint32_t r : {44100u, 48000u, 88200u, 96000u, 176400u, 192000u, 352800u, 384000u})
        out.push_back({fmt::format("{} Hz", r), r});
    return out;
}
void session_rate_options(std::uint32_t& rate) { choice_rows_ui(session_rate_choices(), rate); }

std::vector<Choice<std::string>> template_choices(std::span<const SessionTemplate> templates) {
    std::vector<Choice<std::string>> out = {{translate("Blank"), ""}};
    // Templates carry their own names in both languages, so these do not go through translate as
    // "Blank" does.
    const bool thai = current_language() == Language::Thai;
    for (const SessionTemplate& t : templates) out.push_back({thai ? t.name_th : t.name_en, t.id});
    return out;
}
void template_options(std::string& id, std::span<const SessionTemplate> templates) {
    choice_rows_ui(template_choices(templates), id);
}

// Rates are kept as text because a number could not tell "29.97" from "29.97 Drop". The stored
// text is exactly what is shown.
std::vector<Choice<std::string>> timecode_rate_choices() {
    return same_text({"23.976", "24", "25", "29.97", "29.97 Drop", "30", "47.952", "48", "50", "59.94", "59.94 Drop",
                      "60", "100", "119.88", "120"},
                     false);
}
void timecode_rate_options(std::string& rate) { choice_rows_ui(timecode_rate_choices(), rate); }

std::vector<Choice<std::string>> session_bit_depth_choices() { return same_text({"16", "24", "32f"}, false); }
void session_bit_depth_options(std::string& depth) { choice_rows_ui(session_bit_depth_choices(), depth); }

// Keeps the formats that are not mono and have at most 16 channels, in listing order. Ambisonics
// of order n has (n + 1) squared channels, so 3rd order with 16 stays and 4th order with 25 drops
// out; 9.1.6 just fits with 16.
std::vector<ListedFormat> main_format_rows() {
    std::vector<ListedFormat> out;
    for (const ListedFormat& f : channel_format_listing)
        if (f.format.kind != Kind::Mono && f.format.channel_count() <= 16) out.push_back(f);
    return out;
}
// All ambisonic orders share one kind, so the order has to match too, or 1st and 2nd order would
// both show as selected. For other kinds the order is ignored.
bool main_format_selected(const model::ChannelFormat& current, const model::ChannelFormat& row) {
    return current.kind == row.kind && (row.kind != Kind::Ambisonics || current.order == row.order);
}
// The row counts within main_format_rows, not the full listing: with mono filtered out, row 0 is
// stereo. Picking the format already in use sends no command.
void choose_main_format(CommandSink& sink, const model::ChannelFormat& current, std::size_t row) {
    const auto rows = main_format_rows();
    if (row >= rows.size() || main_format_selected(current, rows[row].format)) return;
    (void)sink.run("setup.main_format", Json{{"format", rows[row].name}});
}
void main_format_options(CommandSink& sink, const model::ChannelFormat& current) {
    std::vector<OptionRow> rows;
    for (const ListedFormat& f : main_format_rows())
        rows.push_back({translate(f.name), main_format_selected(current, f.format)});
    if (auto clicked = option_rows_ui(rows)) choose_main_format(sink, current, *clicked);
}

// The English phrase, spaces included, is the stored value; only the label is translated.
std::vector<Choice<std::string>> midi_operation_choices() {
    return same_text({"quantize", "transpose", "change velocity", "flatten performance", "restore performance"}, true);
}
void midi_operation_options(std::string& operation) { choice_rows_ui(midi_operation_choices(), operation); }

std::vector<Choice<std::string>> midi_grid_choices() {
    return same_text({"1/4", "1/8", "1/8t", "1/16", "1/16t", "1/32"}, false);
}
void midi_grid_options(std::string& grid) { choice_rows_ui(midi_grid_choices(), grid); }

std::vector<Choice<std::string>> time_operation_choices() {
    return same_text({"insert", "cut", "change meter", "move song start"}, true);
}
void time_operation_options(std::string& operation) { choice_rows_ui(time_operation_choices(), operation); }

std::vector<Choice<std::string>> tempo_curve_choices() {
    return same_text({"constant", "linear", "parabolic", "s-curve", "scale", "stretch"}, true);
}
void tempo_curve_options(std::string& curve) { choice_rows_ui(tempo_curve_choices(), curve); }

// A row's position is its sort key, and choose_credits_sort tests those numbers. Inserting or
// moving a label means updating the keys there.
std::vector<Choice<std::uint8_t>> credits_sort_choices() {
    static constexpr std::string_view labels[] = {
        "Name (A\u2013Z)", "Merged PRs", "Commits", "Lines added", "Lines deleted", "Line delta",
        "Binary assets added", "Binary assets removed", "First commit", "Last commit"};
    std::vector<Choice<std::uint8_t>> out;
    for (std::size_t i = 0; i < std::size(labels); ++i) out.push_back({translate(labels[i]), static_cast<std::uint8_t>(i)});
    return out;
}
void choose_credits_sort(CreditsSortField field, std::uint8_t key) {
    field.key = key;
    // Picking a key also resets the direction. Name (0), first commit (8) and last commit (9)
    // start ascending, while counts such as commits (2) start with the largest.
    field.ascending = key == 0 || key == 8 || key == 9;
}
void credits_sort_options(CreditsSortField field) {
    // The pick goes into a copy, so that choose_credits_sort sets key and direction together.
    // Without a pick the field keeps its current direction.
    std::uint8_t key = field.key;
    if (choice_rows_ui(credits_sort_choices(), key)) choose_credits_sort(field, key);
}

}  // namespace wavelark::desktop_ui
