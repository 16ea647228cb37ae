#pragma once
// The command families' tables, in catalogue order, and the few helpers that
// more than one family (or a test) calls. Private to the engine library: the
// catalogue collects the tables; each family file keeps its handlers beside
// its table. Handlers that one family spreads over several files are declared
// in that family's own header (edit_family.hpp, file_family.hpp,
// track_family.hpp, setup_family.hpp, event_shared.hpp).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/engine/catalog.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/presets/catalogue.hpp"

namespace wavelark::engine {

// ---- the tables ---------------------------------------------------------------

// file_session.cpp: `session.*`, `file.*` and `app.quit`.
std::span<const CommandSpec> file_commands();
// waveform.cpp: the `waveform.*` rows.
std::span<const CommandSpec> waveform_commands();
// edit.cpp: undo, selection, clipboard, clear, consolidate and playlist rows.
std::span<const CommandSpec> edit_commands();
// edit_special_table.cpp: special copy and paste, marker lanes, target
// playlists and automation coalescing.
std::span<const CommandSpec> edit_special_commands();
// view.cpp: zoom, scroll, rulers, counters, grid and nudge.
std::span<const CommandSpec> view_commands();
// track.cpp: creating, selecting and setting up tracks.
std::span<const CommandSpec> track_commands();
// clip.cpp: clip moves, names, gain, grouping and loops.
std::span<const CommandSpec> clip_commands();
// event.cpp: tempo, meter, key, time and note operations.
std::span<const CommandSpec> event_commands();
// markers.cpp: memory locations.
std::span<const CommandSpec> markers_commands();
// mix.cpp: strips, inserts, sends and buses.
std::span<const CommandSpec> mix_commands();
// automation.cpp: breakpoints, thinning and conversions.
std::span<const CommandSpec> automation_commands();
// options.cpp: the Options menu.
std::span<const CommandSpec> options_commands();
// transport.cpp: the `transport.*` rows.
std::span<const CommandSpec> transport_commands();
// query.cpp: the read-only queries.
std::span<const CommandSpec> query_commands();
// health.cpp: `session.audio_health`.
std::span<const CommandSpec> health_commands();
// darurovido.cpp: `darurovido.process`.
std::span<const CommandSpec> darurovido_commands();
// edit.cpp: `edit.copy_audio_as_midi`.
std::span<const CommandSpec> audio_as_midi_commands();
// midi.cpp: the `midi.*` rows.
std::span<const CommandSpec> midi_commands();
// view_toggles.cpp: display toggles, rulers and flag listings.
std::span<const CommandSpec> view_toggle_commands();
// track_utilities.cpp: objects, presets, bypass and mute groups, trim and
// target playlists.
std::span<const CommandSpec> track_utility_commands();
// clip_loops_effects.cpp: regrouping, unlooping, clip effects and tempo
// conforming.
std::span<const CommandSpec> clip_loop_effect_commands();
// clip_clear.cpp: `clip.clear`.
std::span<const CommandSpec> clip_clear_commands();
// event_tempo_input.cpp: the operation windows, tempo shapes, MIDI input and
// performances.
std::span<const CommandSpec> event_tempo_input_commands();
// setup.cpp: the Setup menu.
std::span<const CommandSpec> setup_commands();
// clap.cpp and vst3.cpp: the plug-in lists.
std::span<const CommandSpec> clap_commands();
std::span<const CommandSpec> vst3_commands();
// surround.cpp: surround panning and the main output format.
std::span<const CommandSpec> surround_commands();
// mix.cpp: `mix.insert_state`.
std::span<const CommandSpec> plugin_state_commands();
// instrument.cpp and sampler.cpp: instrument tracks' instruments.
std::span<const CommandSpec> instrument_commands();
std::span<const CommandSpec> sampler_commands();
// video.cpp: `video.*`.
std::span<const CommandSpec> video_commands();
// noise_print.cpp, qel_silence.cpp, qel_presets.cpp: noise prints, silence
// deletion, effect chains and presets.
std::span<const CommandSpec> noise_print_commands();
std::span<const CommandSpec> silence_commands();
std::span<const CommandSpec> preset_commands();
// file_import.cpp and file_relink.cpp: `file.import_sesx`, `qel.relink_media`.
std::span<const CommandSpec> sesx_import_commands();
std::span<const CommandSpec> relink_commands();

// ---- shared between families ----------------------------------------------------

// clip_clear.cpp: the check of `clip.clear`, whether the Clip List has a
// selection.
std::optional<std::string_view> has_clip_list_selection(const Engine& engine);

// qel_presets.cpp: the template builder of `session.new` and the export
// preset filler of `file.bounce_mix`.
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

}  // namespace wavelark::engine
