#pragma once
// The pending dialog's facts that the core, the dialog host and the app
// read: its title, kind and record, the command a plain confirmation hands
// back, the Bounce dialog's range keys and path, the clip-list removal
// prompt and the tempo change a number dialog sends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/desktop_ui/dialog_state.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui {

using base::Json;

// The kind's title (a path or number dialog's own title), untranslated.
std::string dialog_title(const PendingDialog& dialog);
// The pending dialog's kind id ("new_tracks" … "import_report"), or none.
std::optional<std::string_view> pending_dialog_kind_id(const DialogState& dialogs);
// The dialog's values as `ui.inspect` reports them.
Json pending_dialog_record(const PendingDialog& dialog);

// The command that confirming a dialog of a plain kind hands back; none for
// the kinds whose bodies decide for themselves (path, save_changes,
// delete_silence, chain, import_report).
std::optional<DialogCommand> confirmed_command(const PendingDialog& dialog, const RangeSettings& range);
// The Bounce dialog's range keys: "range" unless "selection", "sample_rate"
// unless 0, "channels" unless empty.
void add_range_settings_args(const RangeSettings& range, Json& args);
// Ten times the value rounded half away from zero, over ten; null when not finite.
Json one_decimal(double value);
// `path` with the format's extension ("aif" for "aiff"), replaced or added;
// an extension of that format already ("aiff", "WAV") stays.
std::string bounce_path_for_format(std::string_view path, std::string_view format);
// The bounce format ("wav", "aiff", "flac") an extension names, ASCII case
// folded; empty for any other.
std::string_view bounce_format_of(std::string_view extension);
// A chooser's answer put in the field of the dialog that waits for it: a
// path dialog's, or the Bounce dialog's file. A Save chooser's answer is
// completed with the ending its command writes and its replacing is
// confirmed (take_saved_choice); the Bounce dialog's format follows an
// ending the answer names.
void take_chosen_path(PendingDialog& dialog, const std::string& chosen);
// HOME, else USERPROFILE (set and UTF-8), else ".".
std::string default_dialog_folder();

// Opens the confirmation for removing clips and files from the clip list as
// the pending dialog; false (nothing opened) when no id names a clip on an
// active playlist or a file.
bool remove_from_clip_list_prompt(std::optional<PendingDialog>& slot, const model::Session& session,
                                  std::vector<std::uint64_t> clips, std::vector<std::uint64_t> sources);
// The question alone.
std::string clip_list_removal_message(const model::Session& session, const std::vector<std::uint64_t>& clips,
                                      const std::vector<std::uint64_t>& sources);
// "event.tempo" with "bpm" (null when not finite) and "at", in that order.
std::pair<std::string, nlohmann::ordered_json> tempo_change_command(std::int64_t at, double bpm);

}  // namespace wavelark::desktop_ui
