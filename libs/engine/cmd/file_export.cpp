// The bounce and export commands of the file table: the mix, stems, MIDI,
// clips as files and selected tracks as a new session. They read the current
// snapshot and change nothing; files go through the guarded export writer.

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "file_family.hpp"
#include "family_utilities.hpp"
#include "qel_mixdown.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/exports.hpp"
#include "wavelark/engine/offline_render.hpp"
#include "wavelark/engine/session_info.hpp"
#include "wavelark/engine/session_io.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

namespace {

// Gives the text under `key`, or a bad-parameter error carrying the calling command's name and
// wording. The stem, MIDI, clip and track exports call it first, so a call without a destination
// ends before any rendering or lookup.
std::expected<std::string, CommandError> required_text(const Json& args, std::string_view key,
                                                       std::string_view command, std::string_view message) {
    if (auto text = arg_str(args, key)) return std::move(*text);
    return bad_params_error(command, message);
}


// The parameters a mix bounce accepts, checked after the export preset is filled in, so a key that
// a preset can add must be listed here too. Keep the array size equal to the number of names: a
// larger size would leave empty entries, and an empty key would then pass the check.
constexpr std::array<std::string_view, 20> bounce_keys{
    "path",   "format", "bit_depth", "start",    "end",         "length",            "clip",
    "clips",  "source", "normalize", "dither",   "fold_down",   "loudness",          "target_lufs",
    "true_peak_ceiling", "tolerance", "preset", "range", "sample_rate", "channels"};

// A view of the same memory, with no copy, in the form the export writer takes. The vector must
// outlive the view and stay unchanged while it is in use.
std::string_view bytes_view(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// "16" is 16-bit, "32" and "32f" are 32-bit float, anything else 24-bit.
audio_io::EncodeBitDepth sample_width_arg(const Json& args) {
    const auto found = args.is_object() ? args.find("bit_depth") : args.end();
    if (found == args.end()) return audio_io::EncodeBitDepth::Int24;
    // The match is exact on the value's text, so a text such as "32F" falls through to 24-bit and
    // is not refused.
    const std::string text = json_value_text(*found);
    if (text == "16") return audio_io::EncodeBitDepth::Int16;
    if (text == "32" || text == "32f") return audio_io::EncodeBitDepth::Float32;
    return audio_io::EncodeBitDepth::Int24;
}

// There are three outcomes: no value for an absent or null key, an error for a value that is not a
// number, and otherwise the number narrowed to float. The caller needs the empty case to tell a
// missing setting from a given one.
std::expected<std::optional<float>, CommandError> loudness_number(const Json& args, std::string_view key) {
    const auto found = args.find(key);
    if (found == args.end() || found->is_null()) return std::nullopt;
    if (!found->is_number()) return bad_params_error(bounce_mix_name, fmt::format("`{}` must be a number", key));
    return static_cast<float>(found->get<double>());
}

// The extension of the file name, lower-cased; "wav" when it has none.
std::string path_extension(const std::string& path) {
    // Looking at the file name alone keeps a dot in a folder from counting: "/a.b/mix" gives
    // "wav". The last dot decides, so "mix.v2.FLAC" gives "flac", and a bare ".wav" gives "wav",
    // where the library's own extension() would give nothing.
    const std::string name = fs::path(path).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return "wav";
    return base::ascii_lower(name.substr(dot + 1));
}

}  // namespace

// True asks for a fold-down to stereo. An absent, blank or "none" value means no fold-down, "
// Stereo " is accepted after trimming, and an unknown word is an error under the caller's command
// name. The mix and stem bounces share this, so they accept the same words.
std::expected<bool, CommandError> fold_down_arg(const Json& args, std::string_view command) {
    const std::optional<std::string> text = arg_str(args, "fold_down");
    if (!text) return false;
    const std::string_view trimmed = base::trim_unicode(*text);
    if (base::eq_ignore_ascii_case(trimmed, "stereo")) return true;
    if (trimmed.empty() || trimmed == "none") return false;
    return bad_params_error(command, fmt::format("unknown fold_down `{}` (use \"stereo\")", trimmed));
}

// Checks the arguments, then takes one of two routes: a call with mixdown options goes to
// render_mixdown, any other renders through bounce and writes the file here. Both routes come
// after the shared checks, so a bad loudness, format, fold-down or source is refused before
// anything is rendered.
CommandResult bounce_mix_command(Engine& engine, const Json& given, const CommandSpec&) {
    // Every later step reads the arguments as the export preset leaves them.
    auto filled = apply_export_preset(given);
    if (!filled) return std::unexpected(std::move(filled.error()));
    const Json& args = *filled;
    // A misspelt parameter is refused with the list of known ones, because ignoring it would give
    // a bounce with settings the caller did not ask for. Arguments that are not an object skip
    // this loop and end at the missing `path` below.
    if (args.is_object())
        for (const auto& [key, value] : args.items())
            if (std::find(bounce_keys.begin(), bounce_keys.end(), key) == bounce_keys.end())
                return bad_params_error(
                    bounce_mix_name, fmt::format("unknown parameter `{}` (known: {})", key, fmt::join(bounce_keys, ", ")));

    // Both sides of the choice are const lvalues, so `object` refers to one of them without a
    // copy. The static empty object gives the later lookups something valid to read when the
    // arguments are not an object.
    static const Json no_arguments = Json::object();
    const Json& object = args.is_object() ? args : no_arguments;
    // The slots follow the order of `number_keys`, and loudness_preset_arg receives them by index:
    // target, ceiling, tolerance. Reordering the keys alone would swap the values without an
    // error.
    std::array<std::optional<float>, 3> numbers;
    const std::array<std::string_view, 3> number_keys{"target_lufs", "true_peak_ceiling", "tolerance"};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        auto number = loudness_number(object, number_keys[i]);
        if (!number) return std::unexpected(std::move(number.error()));
        numbers[i] = *number;
    }
    std::optional<std::string> loudness_name;
    if (const auto found = object.find("loudness"); found != object.end() && !found->is_null()) {
        if (!found->is_string()) return bad_params_error(bounce_mix_name, "`loudness` must be a preset name");
        loudness_name = found->get<std::string>();
    }
    // Success has two forms: a loudness target, or an empty value when none applies. That is why
    // later lines test `*target` as well as `target`.
    auto target = qel_loudness::loudness_preset_arg(loudness_name, numbers[0], numbers[1], numbers[2]);
    if (!target) return bad_params_error(bounce_mix_name, target.error().message());

    auto path = arg_str(object, "path");
    if (!path) return bad_params_error(bounce_mix_name, "`path` required");

    // `s` refers into the snapshot, so the snapshot has to stay in scope until the sample rate is
    // read at the end.
    const SessionSnapshot snapshot = engine.session();
    const model::Session& s = *snapshot;
    auto range = range_arg(engine, bounce_mix_name, object);
    if (!range) return std::unexpected(std::move(range.error()));
    const bool audition_tail = s.edit.has_flag("qel.mixdown.audition_tail");
    std::int64_t start = range->start;
    std::int64_t end = range->end;
    bool with_tail = false;
    // An empty range means the whole session, from 0 to the end of its content, and at least one
    // frame so that an empty session still gives a valid range. With content ending at 480000, a
    // range of 0 to 0 becomes 0 to 480000. The tail is considered only here; a range the caller
    // really gave ends where it says.
    if (start >= end) {
        start = 0;
        end = std::max<std::int64_t>(s.content_end(), 1);
        with_tail = audition_tail;
    }

    // An explicit `format` wins over the file name, so "take.wav" with format "flac" is encoded as
    // FLAC while the path stays as given.
    const std::string format_text = arg_str(object, "format").value_or(path_extension(*path));
    const auto format = audio_io::format_from_extension(format_text);
    if (!format) return std::unexpected(unsupported_bounce_format(format_text));
    EncodeOptions settings;
    settings.format = *format;
    settings.bit_depth = sample_width_arg(object);
    settings.dither = arg_bool_or(object, "dither", true);
    const bool normalize = arg_bool_or(object, "normalize", false);
    // Both settings decide the final level, one by peak and one by loudness, so they cannot both
    // hold.
    if (normalize && *target)
        return bad_params_error(bounce_mix_name, "`normalize` (peak) and a loudness target are exclusive: choose one");

    // An empty result without an error means that no mixdown options apply, and the plain bounce
    // below is used.
    auto mixdown = MixdownOptions::parse(engine, object);
    if (!mixdown) return std::unexpected(std::move(mixdown.error()));
    auto fold = fold_down_arg(object, bounce_mix_name);
    if (!fold) return std::unexpected(std::move(fold.error()));
    auto source = bounce_source_arg(engine, object);
    if (!source) return std::unexpected(std::move(source.error()));

    if (*mixdown) {
        MixdownRequest request;
        request.source = *source;
        request.path = *path;
        request.settings = settings;
        request.loudness = *target;
        request.normalize = normalize;
        request.fold_down = *fold;
        // For the edit selection, the tail follows the fallback above: it is on only when the
        // selection was empty and the session flag is set. For the whole session the flag alone
        // decides, and any other range gets no tail.
        request.tail = (*mixdown)->range == MixdownRange::EditSelection ? with_tail
                       : (*mixdown)->range == MixdownRange::WholeSession ? audition_tail
                                                                          : false;
        // This answer is the command's answer; the rendering, writing and report below belong to
        // the plain bounce.
        return render_mixdown(engine, object, **mixdown, request);
    }

    auto out = bounce(engine, start, end, settings, normalize, *fold, *source, *target, with_tail);
    if (!out) return std::unexpected(std::move(out.error()));
    // The file is written before the report is built, so a failed write answers its error and not
    // the measurements.
    if (auto wrote = write_export_file(engine, *path, bytes_view(out->bytes)); !wrote)
        return std::unexpected(std::move(wrote.error()));
    // With a tail, the render is longer than the range, so its own frame count is used. Without
    // one, the range length is: 1000 to 49000 is 48000 frames, reported as 1.0 second at 48000 Hz.
    const std::int64_t frames = with_tail ? out->frames : base::sat_sub(end, start);
    // The sample rate is raised to at least 1 so that the division cannot be by zero. The levels
    // go through finite_or_null because JSON has no infinity, and the peak of silence in decibels
    // is minus infinity.
    Json result{{"path", *path},
                {"bytes", static_cast<std::uint64_t>(out->bytes.size())},
                {"seconds", static_cast<double>(frames) / static_cast<double>(std::max<std::uint32_t>(s.sample_rate, 1))},
                {"peak_db", finite_or_null(out->peak_db)},
                {"lufs", finite_or_null(out->lufs)},
                {"true_peak_db", finite_or_null(out->true_peak_db)}};
    if (out->loudness) result["loudness"] = loudness_report_json(object, *out->loudness);
    return result;
}

// Renders stems into a folder, with the same empty-range fallback as the mix bounce but without a
// tail. There is no file name to take a format from, so an absent `format` leaves the default of
// EncodeOptions.
CommandResult bounce_stems_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto dir = required_text(args, "dir", spec.name, "`dir` required");
    if (!dir) return std::unexpected(std::move(dir.error()));
    auto range = range_arg(engine, spec.name, args);
    if (!range) return std::unexpected(std::move(range.error()));
    if (range->start >= range->end) *range = model::Range{0, std::max<std::int64_t>(engine.session()->content_end(), 1)};
    EncodeOptions settings;
    // Read as the bounce reads it: a format that cannot be written is refused
    // instead of quietly becoming WAV.
    if (const auto format_text = arg_str(args, "format")) {
        const auto format = audio_io::format_from_extension(*format_text);
        if (!format) {
            CommandError refused = unsupported_bounce_format(*format_text);
            // The helper is given only the format text, so the error has to be put under this
            // command's name here.
            refused.name = spec.name;
            return std::unexpected(std::move(refused));
        }
        settings.format = *format;
    }
    settings.bit_depth = sample_width_arg(args);
    settings.dither = true;
    auto fold = fold_down_arg(args, spec.name);
    if (!fold) return std::unexpected(std::move(fold.error()));
    auto files = bounce_stems(engine, *dir, range->start, range->end, settings, *fold);
    if (!files) return std::unexpected(std::move(files.error()));
    return Json{{"files", *files}};
}

CommandResult export_midi_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto path = required_text(args, "path", spec.name, "`path` required");
    if (!path) return std::unexpected(std::move(path.error()));
    std::optional<std::vector<std::uint64_t>> ids;
    // Either key limits the export to the tracks it resolves to. With neither, `ids` stays empty,
    // which is passed on as "no list" and differs from a list with no tracks in it.
    if (arg_member(args, "tracks") || arg_member(args, "track")) {
        auto listed = target_tracks(engine, spec.name, args);
        if (!listed) return std::unexpected(std::move(listed.error()));
        ids = std::move(*listed);
    }
    // The two calls are written out because a span and nullopt share no common type. The span
    // borrows from `ids`, which stays alive through the call.
    auto bytes = ids ? export_midi_file(engine, std::span<const std::uint64_t>(*ids)) : export_midi_file(engine, std::nullopt);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto wrote = write_export_file(engine, *path, bytes_view(*bytes)); !wrote)
        return std::unexpected(std::move(wrote.error()));
    return Json{{"path", *path}, {"bytes", static_cast<std::uint64_t>(bytes->size())}};
}

// The text is always answered; a `path` that is not a text is ignored.
CommandResult export_session_text_command(Engine& engine, const Json& args, const CommandSpec&) {
    const std::string text = session_info_text(engine);
    // With a path, the file has to be written first: a failed write answers its error in place of
    // the text.
    if (const auto path = arg_str(args, "path"))
        if (auto wrote = write_export_file(engine, *path, text); !wrote) return std::unexpected(std::move(wrote.error()));
    return Json{{"text", text}};
}

CommandResult export_clips_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto dir = required_text(args, "dir", spec.name, "`dir` required");
    if (!dir) return std::unexpected(std::move(dir.error()));
    // Clips are only written as WAV; another format is refused rather than
    // answered as done.
    if (const auto format = arg_str(args, "format")) {
        // The spelling is normalised before the comparison: " .WAV " is trimmed, loses its dot and
        // becomes "wav". The error message still quotes the text as it was given.
        std::string_view text = base::trim_unicode(*format);
        while (text.starts_with('.')) text.remove_prefix(1);
        const std::string lower = base::ascii_lower(text);
        if (lower != "wav" && lower != "wave")
            return bad_params_error(spec.name, fmt::format("cannot write `{}` files (supported: wav)", *format));
    }
    const std::vector<std::uint64_t> ids = target_clips(engine, args);
    if (ids.empty()) return bad_params_error(spec.name, "no clips selected");
    auto written = export_clips(engine, ids, *dir);
    if (!written) return std::unexpected(std::move(written.error()));
    return Json{{"written", *written}, {"dir", *dir}};
}

// Saves a cut-down copy of the open session through a temporary engine. The folder check, the
// replace check and the track lookup all come before the copy, so a refused call writes nothing.
CommandResult export_tracks_as_session_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    auto path = required_text(args, "path", spec.name, "`path` required");
    if (!path) return std::unexpected(std::move(path.error()));
    const fs::path target = session_path_with_extension(*path);
    if (auto refused = refuse_autosave_folder(engine, spec.name, target); !refused)
        return std::unexpected(std::move(refused.error()));
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing and needs `replace: true`.
    const bool exists = fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec;
    if (exists && !arg_bool_or(args, "replace", false))
        return bad_params_error(
            spec.name, base::utf8_lossy(target.string()) + " already exists: pass `replace: true` to replace it");
    auto listed = required_tracks(engine, spec.name, args);
    if (!listed) return std::unexpected(std::move(listed.error()));
    // A set makes repeated ids harmless and the lookup per track cheap.
    const std::set<std::uint64_t> keep(listed->begin(), listed->end());

    // The filtering works on this copy, and only its track list is replaced; the rest of the
    // session goes into the new file as it stands.
    model::Session copy = *engine.session();
    std::vector<model::Track> kept;
    // Walking the session's own list keeps its order, whatever order the ids came in. Master
    // tracks are kept even when not asked for: with tracks 1, 2, 3 and master 9, asking for 3 and
    // 1 keeps 1, 3, 9.
    for (const model::Track& track : std::as_const(copy).tracks)
        if (keep.contains(track.id) || track.kind == model::TrackKind::Master) kept.push_back(track);
    copy.tracks = model::SharedList<model::Track>(std::move(kept));
    // save_to works on an engine, so the copy gets one of its own, which lives until this function
    // returns.
    Engine exported(std::move(copy));
    auto saved = save_to(exported, *path);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return Json{{"path", *path}};
}

}  // namespace wavelark::engine
