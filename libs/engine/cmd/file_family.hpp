#pragma once
// The file table's handlers that live outside file_session.cpp: imports,
// clip group files, bounces and exports, scores and `file.get_info`. Private
// to the engine library.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "wavelark/engine/catalog.hpp"

namespace wavelark::engine {

// file_import.cpp
CommandResult file_import_audio(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult file_import_midi(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult file_import_video(Engine& engine, const Json& args, const CommandSpec& spec);

// file_clip_group.cpp
CommandResult file_export_clip_groups(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult file_import_clip_groups(Engine& engine, const Json& args, const CommandSpec& spec);

// file_export.cpp
CommandResult bounce_mix_command(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult bounce_stems_command(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult export_midi_command(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult export_session_text_command(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult export_clips_command(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult export_tracks_as_session_command(Engine& engine, const Json& args, const CommandSpec& spec);

// file_score.cpp (score.hpp holds the model, the writers and the settings).
// `file.export_sibelius` and `file.send_to_sibelius` share the MusicXML
// handler.
CommandResult file_export_sibelius(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult file_print_score(Engine& engine, const Json& args, const CommandSpec& spec);
CommandResult file_score_setup(Engine& engine, const Json& args, const CommandSpec& spec);

// file_session.cpp: refuses a session document in the autosave folder,
// where only the autosave writes.
std::expected<void, CommandError> refuse_autosave_folder(const Engine& engine, std::string_view command,
                                                         const std::filesystem::path& target);

// query.cpp
CommandResult file_get_info(Engine& engine, const Json& args, const CommandSpec& spec);

// sesx_import.cpp: an Audition session imported at `at`; answers its result
// object. `file.import_sesx` runs it.
CommandResult import_sesx(Engine& engine, std::string_view path, std::int64_t at);

}  // namespace wavelark::engine
