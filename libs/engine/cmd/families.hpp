#pragma once
// The command families' tables and the handlers that rows written in the
// catalogue module refer to. Private to the engine library: only the
// catalogue reads these.

#include <cstdint>
#include <optional>
#include <string_view>
#include <span>
#include <string_view>
#include <expected>
#include <vector>

#include "wavelark/engine/catalog.hpp"
#include "wavelark/model/mixer.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/presets/catalogue.hpp"

namespace wavelark::dsp {
struct PluginInfo;
}

namespace wavelark::engine {

// waveform.cpp: the 20 `waveform.*` rows, in catalogue order.
std::span<const CommandSpec> waveform_commands();
// noise_print.cpp: the handler of `qel.noise_print.capture` (catalogue group 14).
CommandResult capture_noise_print_command(Engine& engine, const Json& args, const CommandSpec& spec);

// edit.cpp: the 52 rows of the edit table, in catalogue order.
std::span<const CommandSpec> edit_commands();
// The target tracks (`required_tracks`), then the range (`range_arg`).
struct TracksAndRange {
    std::vector<std::uint64_t> tracks;
    model::Range range;
};
std::expected<TracksAndRange, CommandError> tracks_then_range(const Engine& engine, std::string_view name,
                                                              const Json& args);
// Whether any clip has settings stored in the edit state; without any, a
// clip's new id needs none copied.
bool session_has_clip_settings(const model::Session& session);
// Copies the range of each track to just after it, clips and automation
// points; answers the number of clips placed. `edit.duplicate` and
// `edit.duplicate_extend` share it.
std::uint64_t duplicate_after_range(model::Session& session, std::span<const std::uint64_t> tracks,
                                    model::Range range);

// edit_special.cpp: the handlers of the clear and special cut rows of the
// edit table.
CommandResult edit_clear(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_clear_clip_gain(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_cut_clip_gain(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_cut_all_automation(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_clear_all_automation(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_clear_pan_automation(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_clear_plugin_automation(Engine& engine, const Json& args, const CommandSpec& spec);
// edit_special_table.cpp: the 36 rows of the special edit table, in catalogue order.
std::span<const CommandSpec> edit_more_commands();
// The handler of `edit.copy_audio_as_midi` (catalogue group 6): the selected
// audio of one audio track as one MIDI clip on the clipboard.
CommandResult edit_copy_audio_as_midi(Engine& engine, const Json& args, const CommandSpec& spec);

// clip.cpp: the 22 rows of the first clip table; clip_loops_effects.cpp: the 7 rows
// of the second. Rows whose handlers are not built yet carry none.
std::span<const CommandSpec> clip_commands();
std::span<const CommandSpec> clip_more_commands();

// edit_render.cpp: the consolidate, strip silence, insert silence, mute and
// new playlist rows of the edit table.
CommandResult edit_consolidate(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_strip_silence(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_insert_silence(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_mute_clips(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult edit_copy_to_new_playlist(Engine& engine, const Json& args, const CommandSpec& spec);

// clip_clear.cpp: `clip.clear` and its check.
CommandResult clear_clips(Engine& engine, const Json& args, const CommandSpec& spec);
std::optional<std::string_view> has_clip_list_selection(const Engine& engine);

// file_session.cpp: `session.new` … `session.revert` and `app.quit`, in
// catalogue order (the import, bounce, export and score rows of the file
// table join as their families land).
std::span<const CommandSpec> file_commands();

// file_import.cpp: the handlers of `file.import_audio`, `file.import_midi`
// and `file.import_video`.
CommandResult file_import_audio(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult file_import_midi(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult file_import_video(Engine& engine, const Json& args, const CommandSpec& spec);
// An Audition session imported at `at`; answers its result object.
CommandResult import_sesx(Engine& engine, std::string_view path, std::int64_t at);
// The handler of `file.import_sesx` (catalogue group 17).
CommandResult import_sesx_command(Engine& engine, const Json& args, const CommandSpec& spec);

// file_clip_group.cpp: the handlers of `file.export_clip_groups` and
// `file.import_clip_groups`.
CommandResult file_export_clip_groups(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult file_import_clip_groups(Engine& engine, const Json& args, const CommandSpec& spec);

// file_relink.cpp: the handler of `qel.relink_media` (catalogue group 17).
CommandResult relink_media_command(Engine& engine, const Json& args, const CommandSpec& spec);
// file_export.cpp: the bounce and export rows of the file table.
CommandResult bounce_mix_command(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult bounce_stems_command(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult export_midi_command(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult export_session_text_command(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult export_clips_command(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult export_tracks_as_session_command(Engine& engine, const Json& args, const CommandSpec& spec);

// file_score.cpp: the score rows of the file table (score.hpp holds the
// model, the writers and the settings). `file.export_sibelius` and
// `file.send_to_sibelius` share the MusicXML handler.
CommandResult file_export_sibelius(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult file_print_score(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult file_score_setup(Engine& engine, const Json& args, const CommandSpec& spec);

// query.cpp: the query table in catalogue order, and `file.get_info` of the
// file table.
std::span<const CommandSpec> query_commands();
CommandResult file_get_info(Engine& engine, const Json& args, const CommandSpec& spec);

// track.cpp: the 39 `track.*` rows in table order (the property and state
// handlers are in track_state.cpp).
std::span<const CommandSpec> track_commands();

// track_state.cpp: the property and state handlers of the track table.
CommandResult track_rename(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_comments(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_color(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_height(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_view(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_change_width(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_move(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_make_inactive(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_hide(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_pin(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_freeze(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_timebase(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_set_record_to_input_only(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_scroll_to(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_clear_clip_indicators(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_clear_trim_automation(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_folder_toggle(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_vca(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult track_elastic(Engine& engine, const Json& args, const CommandSpec& spec);

// track_utilities.cpp: the 21 rows of the second track table, in catalogue order.
std::span<const CommandSpec> track_more_commands();

// transport.cpp: the thirteen `transport.*` rows, in catalogue order.
std::span<const CommandSpec> transport_commands();
// The shared locate of every command that moves the transport: the playhead
// goes to `position`, the selection collapses onto it unless it holds it,
// and a Locate request is queued. Answers {"at": position}; never fails.
Json locate_transport(Engine& engine, std::int64_t position);

// video.cpp: `video.online`, `video.offset`, `video.list`.
std::span<const CommandSpec> video_commands();

// mix.cpp: the handlers of the `mix.*` strip, insert, send and bus rows.
CommandResult mix_volume(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_pan(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_mute(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_solo(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_solo_safe(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_clear_solos(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_clear_mutes(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_record_arm(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_input_monitor(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_phase_invert(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_trim(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_automation_mode(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_insert(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_insert_remove(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_insert_bypass(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_insert_param(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_insert_params(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_insert_move(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_insert_state(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_send(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_send_remove(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_send_level(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_new_bus(Engine& engine, const Json& args, const CommandSpec& spec);

// surround.cpp: `mix.surround_pan`, `mix.send_surround_pan`, `setup.main_format`.
CommandResult mix_surround_pan(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_send_surround_pan(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult setup_main_format(Engine& engine, const Json& args, const CommandSpec& spec);

// event.cpp: the tempo, meter, key and time rows of the event group;
// `event.tempo_constant` runs event_tempo.
CommandResult event_tempo(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_tempo_remove(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_meter(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_tempo_scale(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_add_key_change(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_renumber_bars(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_insert_time(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_cut_time(Engine& engine, const Json& args, const CommandSpec& spec);

// markers.cpp: the six `markers.*` rows.
CommandResult markers_add(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult markers_delete(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult markers_edit(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult markers_recall(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult markers_next(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult markers_previous(Engine& engine, const Json& args, const CommandSpec& spec);

// event_notes.cpp: the note edit rows of the event group.
CommandResult event_quantize(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_transpose(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_change_velocity(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_change_duration(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_remove_duplicate_notes(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_all_notes_off(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult event_midi_note(Engine& engine, const Json& args, const CommandSpec& spec);

// midi.cpp: the six `midi.*` rows.
std::span<const CommandSpec> midi_commands();

// event_tempo_input.cpp: the 19 rows of the second event table, in table order.
std::span<const CommandSpec> event_more_commands();

// automation.cpp: the ten `automation.*` rows of catalogue group 3.
CommandResult automation_set_point(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult automation_write_range(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult automation_clear(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult automation_thin(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult automation_thin_all(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult automation_write_to_current(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult automation_write_to_all(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult automation_volume_to_clip_gain(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult automation_clip_gain_to_volume(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult automation_copy_to_send(Engine& engine, const Json& args, const CommandSpec& spec);

// instrument.cpp and sampler.cpp: the instrument and sampler rows of
// catalogue groups 12 and 13.
CommandResult mix_instrument(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_instrument_param(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_sampler_load(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult mix_sampler_clear(Engine& engine, const Json& args, const CommandSpec& spec);

// Offline processing and silence deletion (catalogue groups 5 and 15):
// darurovido.cpp and qel_silence.cpp.
CommandResult darurovido_process_command(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult delete_silence_command(Engine& engine, const Json& args, const CommandSpec& spec);

// clap.cpp: `engine.clap_plugins`.
CommandResult engine_clap_plugins(Engine& engine, const Json& args, const CommandSpec& spec);
// setup.cpp: the 28 rows of the setup table; options.cpp: the 27 rows of
// the options table. Both in catalogue order.
std::span<const CommandSpec> setup_commands();
std::span<const CommandSpec> options_commands();
// session_data.cpp: `file.import_session_data` of the setup table.
CommandResult file_import_session_data(Engine& engine, const Json& args, const CommandSpec& spec);
// A peripheral setting's name: its ASCII letters, digits, '-', '.' and '_',
// at most 64 of them.
std::string clean_peripheral_name(std::string_view name);
// qel_presets.cpp: `qel.chain_apply` and `qel.presets` (catalogue group 16),
// the template builder of `session.new` and the export preset filler of
// `file.bounce_mix`.
CommandResult chain_apply_command(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult presets_command(Engine& engine, const Json& args, const CommandSpec& spec);
// Puts the chain's plug-ins (at their defaults, then the chain's values
// clamped to each range) into the first free insert slots of the track, after
// emptying them all when `replace`; answers the slots used, ascending, or the
// message of what stopped it. The caller has taken the session for change.
std::expected<std::vector<std::size_t>, std::string> apply_chain(model::Session& session, std::uint64_t track_id,
                                                                 const presets::Chain& chain, bool replace);
// The session the catalogue template `template_id` describes, nothing when no
// template has that id, or the error of a chain or group that cannot be made.
std::expected<std::optional<model::Session>, CommandError> apply_session_template(std::string_view name,
                                                                                  std::uint32_t sample_rate,
                                                                                  std::string_view template_id);
// The arguments with `format`, `bit_depth` and `loudness` filled from the
// export preset that a `preset` text names, where they are missing; other
// arguments unchanged. An unknown preset is the bounce's bad parameters.
std::expected<Json, CommandError> apply_export_preset(const Json& args);
void export_preset_format_default(Json& args, const presets::ExportPreset& preset);
void export_preset_bit_depth_default(Json& args, const presets::ExportPreset& preset);
void export_preset_loudness_default(Json& args, const presets::ExportPreset& preset);

// vst3.cpp: `engine.vst3_plugins`.
CommandResult engine_vst3_plugins(Engine& engine, const Json& args, const CommandSpec& spec);

}  // namespace wavelark::engine
