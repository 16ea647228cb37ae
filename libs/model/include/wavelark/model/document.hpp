#pragma once
// The session document (".wlark"): one pretty-printed JSON object, the
// session's fields as keys in declaration order, two-space indentation and no
// final line feed. `Session::to_json_pretty` writes it, `Session::from_json`
// reads it and `Session::repair_after_load` mends what came from outside.
//
// The repair brings a loaded session into line with the model's invariants:
// the id counter above every id, at least one playlist and a valid active
// one, no clip shorter than one sample, fades within their clip, finite gains
// and stretch, sorted clips and points, and values that the players index
// by (sample rate, tempo, marker ruler, MIDI channel and note, automation
// slots, folder chains) within their ranges.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "wavelark/model/session.hpp"

namespace wavelark::model {

// The newest document format this program reads and writes.
inline constexpr std::uint32_t session_format_version = 1;

// The document as `Session::to_json_pretty` writes it, byte for byte, handed
// to `sink` in pieces of about `chunk` bytes as it is written; the error is
// the writer's text.
std::expected<void, std::string> write_session_document(const Session& session,
                                                        const std::function<void(std::string_view)>& sink,
                                                        std::size_t chunk = std::size_t{1} << 20);

// Whether the strip has the pan entry, send slot or insert slot that an
// automation parameter names. The load repair drops lanes that name none.
bool automation_target_exists(const AutoParam& param, const Mixer& mixer);

// The whole days the longest session spans at `rate` (a rate of 0 counts as
// 48000), as the texts about positions beyond it say: 530 at 48 kHz.
std::int64_t longest_session_days(std::uint32_t rate);

// The sample rates a session runs at; a new session takes one of them.
inline constexpr std::uint32_t lowest_session_rate = 8000;
inline constexpr std::uint32_t highest_session_rate = 768000;

// Runs at every load, first: a sample rate outside the session rates (0,
// 4294967295) becomes the rate its audio files were recorded at when they
// share one, else 48000. The text says so; none for a rate in range.
std::optional<std::string> bring_sample_rate_into_range(Session& session);

// Runs at every load, before the repair, and says what it did: a clip,
// memory location or automation point that lies beyond the longest session
// (either side of zero) is brought inside it (a point is left out), a clip
// offset into its file by more than that starts at the file's start, and a
// clip shorter than one sample, which the repair leaves out, is named. One
// text per change, for the status line; none for a sound session.
std::vector<std::string> bring_positions_into_range(Session& session);

// The first clip, automation point or memory location of `session` that
// bring_positions_into_range would change, said as the refusal of whatever
// put it there ("clip “A” on “Vox” would lie at samples 2199023255552 to
// 2199023303552, beyond 530 days"); none when the load keeps everything.
// What `session` shares with `kept` in the same place (a track, a
// playlist's clips, a track's lanes, the markers) was kept before and is not
// walked: a command pays for what it changed.
std::optional<std::string> first_position_beyond_longest_session(const Session& session, const Session& kept);

// The `format_version` of a parsed document: present only when the top level
// is an object whose "format_version" is an integer without sign or fraction.
std::optional<std::uint64_t> document_format_version(const nlohmann::json& root);

}  // namespace wavelark::model
