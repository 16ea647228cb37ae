// The score rows of the file table: MusicXML for a notation program, the
// printable SVG page and the score setup, with the score settings kept in the
// session's flags and values. The exports change nothing in the session.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "file_family.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/score.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

namespace {

// Turns the session's note tracks into MusicXML or SVG text and writes it to a given path or to a
// new temporary file. The score settings live in the session itself: title and composer as flag
// entries made of a key and the text, bars per system as a number in the values map, hidden track
// names as a bare flag. score_settings reads them with defaults filled in and write_score_settings
// stores them cleaned and clamped. Both exports and the setup command read through score_settings,
// so an export uses what the setup stored.
constexpr std::string_view title_key = "score.title=";
constexpr std::string_view composer_key = "score.composer=";
// It has no trailing `=` because it names an entry of the values map, where the two keys above are
// prefixes of flag entries.
constexpr std::string_view bars_key = "score.bars_per_system";
constexpr std::string_view hide_names_flag = "score.hide_names";
constexpr std::size_t setting_text_limit = 200;

// The finite test must come first: std::clamp lets NaN through, and converting NaN to an integer
// is undefined. The cast drops the fraction, so 7.9 gives 7, 0.2 gives 1 and 40 gives 16.
std::uint32_t bars_per_system_from(double value) {
    if (!std::isfinite(value)) return 4;
    return static_cast<std::uint32_t>(std::clamp(value, 1.0, 16.0));
}

// The value of the first flag-set entry starting with `key`.
std::optional<std::string> text_setting(const model::Session& session, std::string_view key) {
    const auto& flags = session.edit.flags;
    // In sorted order every entry that starts with the key comes at or after the key itself, so if
    // the first entry found here lacks the prefix, none has it.
    const auto it = flags.lower_bound(std::string(key));
    if (it == flags.end() || !it->starts_with(key)) return std::nullopt;
    // The text may be empty: a stored "score.title=" gives an empty string, not nullopt, so an
    // emptied title stays empty and does not fall back to the session name.
    return it->substr(key.size());
}

// A file of the temporary folder that did not exist before: created
// exclusively, so no existing file or link is written through; a taken name
// gets "-2", "-3" and so on.
std::expected<fs::path, CommandError> create_temporary_score(const std::string& stem, std::string_view extension,
                                                             std::string_view bytes) {
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(CommandError::io(base::file_error(fs::path("temporary folder"), ec).message()));
    // The bound ends the search when every name is taken; the last one tried ends in "-10000".
    for (std::uint32_t n = 1; n <= 10000; ++n) {
        const fs::path path =
            folder / (n == 1 ? fmt::format("{}.{}", stem, extension) : fmt::format("{}-{}.{}", stem, n, extension));
        // There are three outcomes: an error ends the search at once, false means the name is
        // taken and the next number is tried, and true means the file now holds the bytes.
        auto created = base::try_create_new_file(path, bytes);
        if (!created) return std::unexpected(CommandError::io(created.error().message()));
        if (*created) return path;
    }
    return std::unexpected(CommandError::io(
        base::file_error(folder / fmt::format("{}.{}", stem, extension), std::make_error_code(std::errc::file_exists))
            .message()));
}

}  // namespace

ScoreSettings score_settings(const model::Session& session) {
    ScoreSettings settings;
    settings.title = text_setting(session, title_key).value_or(session.name);
    settings.composer = text_setting(session, composer_key).value_or(std::string());
    const auto& values = session.edit.values;
    const auto bars = values.find(std::string(bars_key));
    // A stored number passes through the same clamp as an argument, so a value outside 1 to 16 in
    // a loaded session cannot reach the score writers.
    settings.bars_per_system = bars == values.end() ? 4 : bars_per_system_from(bars->second);
    // The flag is stored negated, so a session that never had a score setup shows the track names.
    settings.show_track_names = !session.edit.has_flag(hide_names_flag);
    return settings;
}

void write_score_settings(const ScoreSettings& settings, model::Session& session) {
    auto& flags = session.edit.flags;
    // The old entries must go before the new ones are inserted. Each text is part of its entry, so
    // a new title would otherwise sit beside the old one, and text_setting would return whichever
    // sorts first: with "score.title=A" left over, a new "score.title=B" would not be seen.
    flags.erase_if([](const std::string& f) { return f.starts_with(title_key) || f.starts_with(composer_key); });
    flags.insert(std::string(title_key) + clean_setting_text(settings.title, setting_text_limit));
    flags.insert(std::string(composer_key) + clean_setting_text(settings.composer, setting_text_limit));
    session.edit.values.insert_or_assign(std::string(bars_key),
                                         static_cast<double>(std::clamp<std::uint32_t>(settings.bars_per_system, 1, 16)));
    if (settings.show_track_names) flags.erase(std::string(hide_names_flag));
    else flags.insert(std::string(hide_names_flag));
}

// The limit counts characters kept, not bytes, and dropped control characters do not use it up.
// With a limit of 3, "a", a tab and "bcd" give "abc".
std::string clean_setting_text(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t kept = 0;
    std::size_t pos = 0;
    while (pos < text.size() && kept < limit) {
        const std::size_t from = pos;
        // The call moves `pos` past the character, which makes `from` to `pos` its raw bytes and
        // lets the `continue` below go on without looping forever.
        const char32_t c = base::utf8_next(text, pos);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
        // Valid sequences are copied as they are; a broken one becomes U+FFFD.
        if (c == 0xFFFD) base::utf8_append(out, c);
        else out.append(text.substr(from, pos - from));
        ++kept;
    }
    return out;
}

CommandResult score_export(Engine& engine, const Json& args, std::string_view command, bool svg) {
    std::vector<std::uint64_t> filter;
    // target_tracks is asked only when the caller names tracks; otherwise collect_score_notes
    // receives an empty filter.
    if (arg_member(args, "tracks") || arg_member(args, "track")) {
        auto tracks = target_tracks(engine, command, args);
        if (!tracks) return std::unexpected(std::move(tracks.error()));
        filter = std::move(*tracks);
    }
    const SessionSnapshot snapshot = engine.session();
    const model::Session& session = *snapshot;
    const std::vector<ScorePart> parts = collect_score_notes(session, filter);
    // Refused before anything is written, so a session with nothing to notate leaves no empty
    // score file behind.
    if (parts.empty()) return bad_params_error(command, "no MIDI or instrument tracks to notate");
    const ScoreSettings settings = score_settings(session);
    const std::string text = svg ? score_svg_write(parts, settings) : musicxml_write(parts, settings);
    const std::string_view extension = svg ? "svg" : "musicxml";

    std::string destination;
    if (const auto path = arg_str(args, "path")) {
        if (auto wrote = write_export_file(engine, fs::path(*path), text); !wrote)
            return std::unexpected(std::move(wrote.error()));
        destination = *path;
    } else {
        // Only this branch adds an extension; a path given by the caller is passed on as it
        // stands.
        auto created = create_temporary_score(safe_file_name(settings.title), extension, text);
        if (!created) return std::unexpected(std::move(created.error()));
        destination = base::utf8_lossy(created->string());
    }
    // The longest part decides, not the sum: parts of 8 and 12 bars report 12 measures.
    std::size_t measures = 0;
    for (const ScorePart& part : parts) measures = std::max(measures, part.bars.size());
    return Json{{"path", destination}, {"parts", parts.size()}, {"measures", measures}};
}

CommandResult file_export_sibelius(Engine& engine, const Json& args, const CommandSpec& spec) {
    return score_export(engine, args, spec.name, false);
}

CommandResult file_print_score(Engine& engine, const Json& args, const CommandSpec& spec) {
    return score_export(engine, args, spec.name, true);
}

CommandResult file_score_setup(Engine& engine, const Json& args, const CommandSpec&) {
    // Starting from the stored setup means that a member which is absent or has the wrong type
    // leaves its setting as it was.
    ScoreSettings settings = score_settings(*engine.session());
    if (args.is_object()) {
        if (const Json* title = arg_member(args, "title"); title && title->is_string())
            settings.title = title->get<std::string>();
        if (const Json* composer = arg_member(args, "composer"); composer && composer->is_string())
            settings.composer = composer->get<std::string>();
        if (const Json* bars = arg_member(args, "bars_per_system"); bars && bars->is_number())
            settings.bars_per_system = bars_per_system_from(bars->get<double>());
        if (const Json* names = arg_member(args, "show_track_names"); names && names->is_boolean())
            settings.show_track_names = names->get<bool>();
    }
    write_score_settings(settings, engine.session_mut());
    // The answer is the setup as stored, texts cleaned.
    const ScoreSettings stored = score_settings(*engine.session());
    return Json{{"title", stored.title},
                {"composer", stored.composer},
                {"bars_per_system", stored.bars_per_system},
                {"show_track_names", stored.show_track_names}};
}

}  // namespace wavelark::engine
