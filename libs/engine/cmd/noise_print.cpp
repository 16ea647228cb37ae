// `qel.noise_print.capture`: measures a stretch of noise-only audio on the
// timeline and stores the print in the session and in every Noise Reduction
// insert, as one undoable session edit.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "families.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/mix/offline.hpp"
#include "wavelark/qel_dsp/noise.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/json_number.hpp"

namespace wavelark::engine {

namespace {

// The capture settles a sample range and a list of tracks first, from the arguments, then the edit
// selection, then a selected clip. It renders those tracks and derives one print from all their
// channels together. The same base64 text then goes to the session and to the matching inserts.
// Each error return comes before the session is taken for change, so a refused capture edits
// nothing.
constexpr std::string_view command = "qel.noise_print.capture";

// A signed integer, or an unsigned one below 2^63; fractions do not count.
std::optional<std::int64_t> whole_position(const Json& args, std::string_view key) {
    if (!args.is_object()) return std::nullopt;
    const auto it = args.find(key);
    if (it == args.end()) return std::nullopt;
    // Tested first because is_number_integer is also true for unsigned values, and reading 2^63 or
    // more as signed would turn it negative.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v >= std::uint64_t{1} << 63) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    // A value such as 48000.0 or a string ends here, so the caller treats it as absent rather than
    // as an error.
    return std::nullopt;
}

}  // namespace

namespace {

CommandResult capture_noise_print_command(Engine& engine, const Json& args, const CommandSpec&) {
    const model::Session& s = *engine.session();
    model::Range range = s.edit.selection;
    const auto start = whole_position(args, "start");
    const auto end = whole_position(args, "end");
    // Both ends are needed; one alone is ignored and the edit selection stands. Reversed ends are
    // swapped, so start 48000 with end 0 gives 0..48000.
    if (start && end) range = {std::min(*start, *end), std::max(*start, *end)};

    auto named = track_arg(engine, command, args, "track");
    if (!named) return std::unexpected(named.error());
    std::vector<std::uint64_t> tracks;
    if (*named) tracks.push_back(**named);
    else tracks = s.edit.selected_tracks;

    // The clip fills in only what is lacking: with a range of 0..48000 and no track, it supplies
    // its track and the range stays.
    if (range.end <= range.start || tracks.empty()) {
        for (const std::uint64_t clip_id : s.edit.selected_clips) {
            const model::Clip* found = nullptr;
            std::uint64_t owner = 0;
            for (const model::Track& track : s.tracks) {
                // Only active playlists are searched. A selected clip found on none of them is
                // passed over and the next selected id is tried.
                const model::Playlist* playlist = track.active();
                if (!playlist) continue;
                for (const model::Clip& clip : playlist->clips)
                    if (clip.id == clip_id) {
                        found = &clip;
                        break;
                    }
                if (found) {
                    owner = track.id;
                    break;
                }
            }
            if (!found) continue;
            if (range.end <= range.start) range = {found->start, base::sat_add(found->start, found->length)};
            if (tracks.empty()) tracks.push_back(owner);
            break;
        }
    }
    if (range.end <= range.start || tracks.empty()) return bad_params_error(command, "select noise-only audio first");

    mix::Channels channels;
    // Channels are gathered flat in track order, so two tracks that render two channels each give
    // four.
    for (const std::uint64_t id : tracks)
        for (std::vector<float>& channel : mix::render_track_range(s, id, range.start, range.end))
            channels.push_back(std::move(channel));
    const auto print = qel_dsp::capture_noise_print(channels, static_cast<float>(s.sample_rate));
    if (!print)
        return bad_params_error(command,
                                "the selection is too short or silent: select at least 0.1 s of noise-only audio");
    const std::vector<std::uint8_t> bytes = print->to_bytes();
    const std::string text = base::base64_encode(bytes);

    model::Session& edit = engine.session_mut();
    edit.qel_noise_print = text;
    std::uint64_t updated = 0;
    for (std::size_t i = 0; i < edit.tracks.size(); ++i) {
        // Read through const first, so that mut(i) is called only for tracks that hold a matching
        // insert.
        const auto& inserts = std::as_const(edit.tracks)[i].mixer.inserts;
        const auto is_reducer = [](const std::optional<model::Insert>& slot) {
            return slot && slot->plugin == "qel_noise_reduction";
        };
        if (std::none_of(inserts.begin(), inserts.end(), is_reducer)) continue;
        for (std::optional<model::Insert>& slot : edit.tracks.mut(i).mixer.inserts)
            if (is_reducer(slot)) {
                slot->state = text;
                // Counts inserts, not tracks: two on one track add 2. Zero is still a success,
                // since the session holds the print.
                ++updated;
            }
    }
    return Json{{"captured", true},
                {"channels", channels.size()},
                {"fft_size", print->fft_size},
                {"inserts_updated", updated},
                {"seconds", base::finite_or_null(print->seconds)}};
}

constexpr CommandSpec noise_print_rows[] = {
    {.name = "qel.noise_print.capture", .title = "Capture Noise Print", .menu = "DarurOvido > Noise Reduction / Restoration", .args = "{track?, start?, end? (samples)}: the noise print of noise-only audio (default: the edit selection on the selected tracks, else the first selected clip), stored in the session for Noise Reduction; Noise Reduction inserts take it too", .check = &needs_selection, .handler = &capture_noise_print_command, .journal = true, .undoable = true},
};

}  // namespace

// The span views an array with static storage, so it stays valid after the return.
std::span<const CommandSpec> noise_print_commands() { return noise_print_rows; }

}  // namespace wavelark::engine
