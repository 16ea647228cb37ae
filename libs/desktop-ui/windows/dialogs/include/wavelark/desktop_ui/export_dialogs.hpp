#pragma once
// The Delete Silence dialog's body: four sliders and the cut-every-track box,
// the previewed overview with its pause marks, the summary and the buttons.
// The dialog host runs the previews and the real run; the body only asks.
// Also the Bounce dialog's range, rate and channel fields and the catalogue
// choosers of the chain, New Session and Bounce dialogs.

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/desktop_ui/theme.hpp"

struct ImDrawList;

namespace wavelark::desktop_ui {

// What one frame of the body asks for.
struct DeleteSilenceAction {
    enum class Kind { none, preview, run };
    Kind kind = Kind::none;
    // The real run's arguments (kind run).
    Json args = Json::object();
};

// Draws the body; `enter` is this frame's Enter.
DeleteSilenceAction delete_silence_dialog(DeleteSilenceState& state, bool enter);

// The arguments of `qel.delete_silence`; a preview adds "preview" and the
// overview's 480 columns.
Json delete_silence_args(const DeleteSilenceState& state, bool preview);

// "Delete Silence" acts only once a preview has answered: when it found a
// pause, or when the settings changed after it.
bool delete_silence_enabled(const DeleteSilenceState& state);

// "12 pauses: removes 34.6 s, length 10:00.0 to 9:25.4", untranslated.
std::string delete_silence_summary(const DeleteSilencePreview& preview);
// Seconds as "m:ss.s" (negative as 0).
std::string short_time_text(double seconds);

// The overview's height fraction for a level: -70 dB and below 0, 0 dB and
// above 1.
float delete_silence_level(double db);

// The overview's area and painting.
inline constexpr float delete_silence_overview_width = 480.0f;
inline constexpr float delete_silence_overview_height = 72.0f;
void paint_delete_silence_overview(ImDrawList& draw, float left, float top, const DeleteSilenceState& state);

// The analysis cuts as points measured from the range start over `span`
// (at least 1), appended to `out`; a missing or non-number end counts as 0.
void delete_silence_cut_positions(double start, double span, const Json& cuts,
                                  std::vector<std::pair<float, float>>& out);

// ---- the Bounce dialog's range and format fields ----

// The Bounce dialog's Range combo box on one line, Sample Rate and Channels
// on the next; the user's choices go back into `range`.
void range_settings_row(RangeSettings& range);
void rate_channels_row(RangeSettings& range);
// The closed boxes' texts, untranslated but for the filled same-as-session one.
std::string range_closed_text(std::string_view range);
std::string sample_rate_closed_text(const RangeSettings& range);

// ---- catalogue choosers ----

// The Apply Effect Chain dialog: the chains, the chosen one's description,
// "Cancel" and "Apply"; `qel.chain_apply` with {"chain"} on Apply or Enter.
std::optional<DialogCommand> effect_chain_dialog(std::string& chain, bool enter);
// "Cancel" (raises dialog cancel) and the accent "Apply"; sets `apply` when clicked.
void chain_action_row(PackedColor accent, bool& apply);
// The New Session dialog's "Template" combo box and the template's description.
void template_picker(std::string& template_id);
// The Bounce dialog's "Export preset" combo box, 300 points wide.
void export_preset_picker(BounceDialog& bounce);
// A catalogue row's Thai name while the interface is Thai, else its English one.
std::string_view catalogue_name(std::string_view name_th, std::string_view name_en);

}  // namespace wavelark::desktop_ui
