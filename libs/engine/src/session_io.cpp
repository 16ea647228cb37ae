// Session save, backups and load.
//
// Sections:
//   1. path rules
//   2. writing audio held in memory
//   3. backups
//   4. save_session_files, save_to and the replace guard
//   5. loading: source audio, movies, open_session_file
//   6. output files and the length limit

#include "wavelark/engine/session_io.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fmt/std.h>

#include "wavelark/audio_io/decode.hpp"
#include "wavelark/audio_io/wav.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/base/siphash.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/dsp/offline.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/media_import.hpp"
#include "wavelark/engine/plugin_report.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/model/document.hpp"
#include "wavelark/model/read.hpp"
#include "shared_helpers.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view io_target = "wavelark_engine::io";
constexpr std::string_view audio_folder_name = "Audio Files";

using detail::path_text;

// A full stop that is not the first character; ".." has none.
std::optional<std::string> extension_of(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// The final component up to its last full stop; the whole component when
// the only full stop is its first character.
std::string stem_of(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return name;
    return name.substr(0, dot);
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The rest of `path` after `folder` when the folder is a leading part of it,
// component by component.
std::optional<fs::path> remainder_below(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return std::nullopt;
    }
    fs::path rest;
    for (; p != path.end(); ++p) rest /= *p;
    if (rest.empty()) return std::nullopt;
    return rest;
}

// The most bytes of a file name.
constexpr std::size_t file_name_limit = 255;

// `stem` + `tail` as one file name. A stem too long for it is cut (whole
// characters) and marked with a hash of the whole stem, so that two long
// names that begin alike still make two names.
std::string fitted_file_name(std::string_view stem, std::string_view tail) {
    if (stem.size() + tail.size() <= file_name_limit) return fmt::format("{}{}", stem, tail);
    base::SipHasher hasher;
    hasher.text(stem);
    const std::uint64_t hash = hasher.finish();
    constexpr std::size_t mark = 9;  // "~" and eight hexadecimal digits
    const std::size_t room = file_name_limit - std::min(file_name_limit, tail.size() + mark);
    return fmt::format("{}~{:08x}{}", base::utf8_whole_prefix(stem, room), hash & 0xFFFFFFFFULL, tail);
}

// "Audio Files/" and the rest joined with forward slashes.
std::string audio_relative(const fs::path& rest) {
    std::string out(audio_folder_name);
    for (const fs::path& part : rest) {
        out += '/';
        out += part.string();
    }
    return out;
}

}  // namespace

// ---- 1. path rules ----------------------------------------------------------------

fs::path session_path_with_extension(const fs::path& path) {
    fs::path target = path;
    if (target.filename().empty() && target.has_parent_path()) target = target.parent_path();
    if (extension_of(target)) return target;
    if (is_regular(target)) return target;
    target += ".wlark";
    return target;
}

bool same_path(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code ea, eb;
    const fs::path ca = fs::canonical(a.empty() ? fs::path(".") : a, ea);
    const fs::path cb = fs::canonical(b.empty() ? fs::path(".") : b, eb);
    return !ea && !eb && ca == cb;
}

bool inside_folder(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    const fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    return !ec && remainder_below(p, f).has_value();
}

fs::path temporary_session_path(const fs::path& target) {
    fs::path temp = target;
    temp.replace_extension("wlark.tmp");
    if (const std::string name = temp.filename().string(); name.size() > file_name_limit)
        temp.replace_filename(fitted_file_name(temp.stem().stem().string(), ".wlark.tmp"));
    return temp;
}

std::optional<std::uint32_t> numbered_file_index(std::string_view name, std::string_view prefix,
                                                 std::string_view suffix) {
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::vector<std::uint32_t> used_file_numbers(const fs::path& folder, std::string_view prefix,
                                             std::string_view suffix) {
    std::vector<std::uint32_t> numbers;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return numbers;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (auto n = numbered_file_index(it->path().filename().string(), prefix, suffix)) numbers.push_back(*n);
    }
    return numbers;
}

namespace {

// base names the temporary beside the target when given a bare name; a full
// path is used as it stands. A leftover temporary is removed rather than
// truncated: writing through it would change whatever it links to (a
// symbolic link, or a hard link that another file shares).
fs::path fresh_temporary(const fs::path& temporary, const fs::path& target) {
    const fs::path temp = temporary.has_parent_path() ? temporary : target.parent_path() / temporary;
    std::error_code ec;
    if (const auto type = fs::symlink_status(temp, ec).type();
        !ec && type != fs::file_type::not_found && type != fs::file_type::directory)
        fs::remove(temp, ec);
    return temp;
}

}  // namespace

std::expected<void, CommandError> write_file_atomically(const fs::path& temporary, const fs::path& target,
                                                        std::string_view bytes) {
    const fs::path temp = fresh_temporary(temporary, target);
    auto written = base::write_file_atomic(target, bytes, temp.string());
    if (!written) return std::unexpected(CommandError::io(written.error().message()));
    return {};
}

// ---- 2. writing audio held in memory ------------------------------------------------

namespace {

// Writes one source's audio under a free name (or finds an identical file)
// and returns its file name; `written` counts a newly created file.
std::expected<std::string, CommandError> write_source_audio(const fs::path& audio_folder, const std::string& base,
                                                            const std::vector<std::uint8_t>& wav, bool share,
                                                            std::vector<fs::path>& written) {
    const std::string_view bytes(reinterpret_cast<const char*>(wav.data()), wav.size());
    for (unsigned k = 0; k <= 9999; ++k) {
        std::string name = k == 0 ? fmt::format("{}.wav", base) : fmt::format("{}_{:02}.wav", base, k);
        const fs::path file = audio_folder / name;
        auto created = base::try_create_new_file(file, bytes);
        if (!created) return std::unexpected(CommandError::io(created.error().message()));
        if (*created) {
            written.push_back(file);
            return name;
        }
        if (!share) continue;
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        if (!ec && size == wav.size()) {
            auto existing = base::read_file_bytes(file);
            if (existing && *existing == wav) return name;
        }
    }
    return std::unexpected(
        CommandError::io(fmt::format("{}: no free file name for {}", path_text(audio_folder), base)));
}

std::expected<std::vector<std::uint8_t>, CommandError> encode_source(const model::SourceAudio& audio,
                                                                     std::uint32_t sample_rate) {
    audio_io::AudioBuffer buffer{.channels = audio.channels, .sample_rate = sample_rate};
    // Session audio may lie beyond full scale; a float file keeps it.
    audio_io::WavEncodeOptions options{.bits = 32, .float_samples = true, .keep_float_range = true};
    auto wav = audio_io::encode_wav(buffer, options);
    if (!wav) return std::unexpected(CommandError::io(wav.error().message()));
    return std::move(*wav);
}

// ---- 3. backups -------------------------------------------------------------------

// The size and a hash of a document's bytes, taken in pieces of any size:
// the backup comparison reads the old file in pieces against these and
// never holds either text whole. Four lanes of 64 bits over 32-byte blocks.
class DocumentDigest {
public:
    struct Value {
        std::uint64_t size = 0;
        std::array<std::uint64_t, 4> hash{};
        friend bool operator==(const Value&, const Value&) = default;
    };

    void add(std::string_view bytes) {
        size_ += bytes.size();
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        if (held_ > 0) {
            const std::size_t n = std::min(left, block - held_);
            std::memcpy(tail_.data() + held_, p, n);
            held_ += n;
            p += n;
            left -= n;
            if (held_ < block) return;
            mix(tail_.data());
            held_ = 0;
        }
        for (; left >= block; p += block, left -= block) mix(p);
        std::memcpy(tail_.data(), p, left);
        held_ = left;
    }

    Value value() const {
        DocumentDigest last = *this;
        if (last.held_ > 0) {
            std::fill(last.tail_.begin() + static_cast<std::ptrdiff_t>(last.held_), last.tail_.end(), char{0});
            last.mix(last.tail_.data());
        }
        Value v{size_, last.lanes_};
        for (auto& h : v.hash) h = avalanche(h ^ size_);
        return v;
    }

private:
    static constexpr std::size_t block = 32;
    static constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ULL;
    static constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4FULL;

    static std::uint64_t avalanche(std::uint64_t h) {
        h ^= h >> 33;
        h *= prime2;
        h ^= h >> 29;
        h *= prime1;
        return h ^ (h >> 32);
    }
    void mix(const char* p) {
        for (std::size_t i = 0; i < 4; ++i) {
            std::uint64_t w = 0;
            std::memcpy(&w, p + 8 * i, 8);
            lanes_[i] = std::rotl(lanes_[i] + w * prime2, 31) * prime1;
        }
    }

    std::uint64_t size_ = 0;
    std::array<std::uint64_t, 4> lanes_{prime1 + prime2, prime2, 0, 0 - prime1};
    std::array<char, block> tail_{};
    std::size_t held_ = 0;
};

// The numbered backups of one document: "Backups/{stem} backup {n}.{ext}".
struct BackupNames {
    fs::path folder;
    std::string prefix;
    std::string suffix;
    fs::path path(std::uint32_t n) const { return folder / fmt::format("{}{}{}", prefix, n, suffix); }
};

std::optional<BackupNames> backup_names(const fs::path& target) {
    const fs::path parent = target.parent_path();
    const std::string stem = stem_of(target);
    const auto extension = extension_of(target);
    if (parent.empty() || !base::is_valid_utf8(stem) || !extension || !base::is_valid_utf8(*extension))
        return std::nullopt;
    const std::string suffix = fmt::format(".{}", *extension);
    // Room for the largest number, so that every backup of a long name has one.
    const std::string longest = fitted_file_name(stem, fmt::format(" backup {}{}", 4294967295U, suffix));
    const std::string prefix = longest.substr(0, longest.size() - suffix.size() - 10);
    return BackupNames{parent / "Backups", prefix, suffix};
}

// Whether the old document holds other bytes than the new one: the sizes
// first, then the old file's hash, read in pieces.
bool document_differs(const fs::path& target, const DocumentDigest::Value& document) {
    std::error_code ec;
    const auto size = fs::file_size(target, ec);
    if (ec) return false;
    if (size != document.size) return true;
    DocumentDigest existing;
    const auto read = base::read_file_pieces(target, [&existing](std::string_view piece) { existing.add(piece); });
    return read && !(existing.value() == document);
}

// Keeps the old document as a hard link in "Backups" unless it holds the
// bytes about to replace it, and keeps the ten newest backups, one name per
// version. A save ended between its link and its rename leaves the old
// document already linked: it is not linked again. A second name of one file
// (left by such a save before this repair) goes, and so does every backup
// beyond ten, before the new link is made, so that at no instant are there
// eleven.
void make_backup(const fs::path& target, const DocumentDigest::Value& document) {
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) return;
    const std::optional<BackupNames> names = backup_names(target);
    if (!names) return;
    const bool changed = document_differs(target, document);

    std::vector<std::uint32_t> used = used_file_numbers(names->folder, names->prefix, names->suffix);
    std::sort(used.begin(), used.end(), std::greater<>());
    bool already_kept = false;
    std::vector<fs::path> shared;  // newer backups that have other names
    std::vector<std::uint32_t> kept;
    for (const std::uint32_t m : used) {
        const fs::path path = names->path(m);
        const auto links = fs::hard_link_count(path, ec);
        if (ec || links < 2) {
            kept.push_back(m);
            continue;
        }
        if (std::ranges::any_of(shared, [&](const fs::path& newer) { return fs::equivalent(newer, path, ec); })) {
            fs::remove(path, ec);
            continue;
        }
        if (fs::equivalent(target, path, ec)) already_kept = true;
        shared.push_back(path);
        kept.push_back(m);
    }

    constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    const bool link = changed && !already_kept;
    std::uint32_t n = kept.empty() ? 0 : kept.front();
    if (link) n = n == top ? top : n + 1;
    for (const std::uint32_t m : kept) {
        const std::uint64_t kept_until = std::min<std::uint64_t>(std::uint64_t{m} + 10, top);
        if (m != n && kept_until <= n) fs::remove(names->path(m), ec);
    }
    if (!link) return;

    fs::create_directories(names->folder, ec);
    if (ec) {
        base::log_warn(io_target, "no backup of {}: {}", path_text(target), ec.message());
        return;
    }
    if (auto linked = base::try_hard_link(target, names->path(n)); !linked)
        base::log_warn(io_target, "no backup of {}: {}", path_text(target), linked.error().message());
}

// Streams the document into the temporary file, then makes the backup (for
// a user save) while the old document still stands, then puts the new one
// in its place.
std::expected<DocumentDigest::Value, CommandError> stream_document(const model::Session& session,
                                                                   base::AtomicFileWriter& file) {
    DocumentDigest digest;
    std::optional<base::Error> failed;
    auto written = model::write_session_document(session, [&](std::string_view piece) {
        if (failed) return;
        digest.add(piece);
        if (auto done = file.write(piece); !done) failed = std::move(done.error());
    });
    if (!written) return std::unexpected(CommandError::io(std::move(written.error())));
    if (failed) return std::unexpected(CommandError::io(failed->message()));
    if (auto done = file.finish(); !done) return std::unexpected(CommandError::io(done.error().message()));
    return digest.value();
}

std::expected<void, CommandError> write_document_file(const model::Session& session, const fs::path& target,
                                                      bool backup) {
    const fs::path temp = fresh_temporary(temporary_session_path(target), target);
    auto file = base::AtomicFileWriter::open(target, temp.string());
    if (!file) return std::unexpected(CommandError::io(file.error().message()));
    auto digest = stream_document(session, *file);
    if (!digest) return std::unexpected(std::move(digest.error()));
    if (backup) make_backup(target, *digest);
    if (auto done = file->commit(); !done) return std::unexpected(CommandError::io(done.error().message()));
    return {};
}

}  // namespace

std::expected<base::AtomicFileWriter, CommandError> write_document_temporary(const model::Session& session,
                                                                           const fs::path& target, bool own_name) {
    // A document without a name of its own yet: its errors name the folder.
    const fs::path folder = target.parent_path();
    auto file = own_name
                    ? base::AtomicFileWriter::open(target, fresh_temporary(temporary_session_path(target), target).string())
                    : base::AtomicFileWriter::open_new(folder, (folder / base::private_file_name("autosave ", ".tmp")).string());
    if (!file) return std::unexpected(CommandError::io(file.error().message()));
    if (auto digest = stream_document(session, *file); !digest) return std::unexpected(std::move(digest.error()));
    return std::move(*file);
}

// ---- 4. save_session_files, save_to and the replace guard ----------------------------------

std::expected<SavedSession, CommandError> save_session_files(const model::Session& session, const fs::path& path,
                                                             bool autosave) {
    // A save opens its files even when the process used up its descriptors.
    base::FileReserveUse reserve;
    auto saved = save_session_audio(session, path, autosave);
    if (!saved) return saved;
    if (auto done = write_document_file(saved->session, saved->target, !autosave); !done)
        return std::unexpected(std::move(done.error()));
    return saved;
}

std::expected<SavedSession, CommandError> save_session_audio(const model::Session& session, const fs::path& path,
                                                             bool autosave) {
    base::FileReserveUse reserve;
    const fs::path target = session_path_with_extension(path);
    const fs::path folder = target.parent_path();
    const fs::path audio_folder = folder / audio_folder_name;

    model::Session copy = session;
    // What the plug-ins hold now, not what the session last stored of them.
    take_live_plugin_states(copy);
    const bool same_folder = copy.session_folder && same_path(*copy.session_folder, folder);

    // The source paths are rewritten: the list is taken for change, the
    // tracks stay shared with the session.
    std::vector<model::Source>& sources = copy.sources.mut();

    // Duplicates are judged by the paths as they were, before any rewrite.
    std::vector<bool> duplicates(sources.size(), false);
    for (std::size_t i = 0; i < sources.size(); ++i)
        for (std::size_t j = 0; j < i && !duplicates[i]; ++j)
            duplicates[i] = sources[j].path == sources[i].path;

    std::vector<fs::path> written;
    bool audio_folder_made = false;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        model::Source& source = sources[i];
        const bool duplicate = duplicates[i];
        const auto audio = copy.audio_map.find(source.id);
        const bool in_memory = audio != copy.audio_map.end() && audio->second;

        fs::path stored(source.path);
        if (same_folder) {
            if (stored.is_relative() && entry_exists(*copy.session_folder / stored) && !source.unsaved && !duplicate)
                continue;
        } else if (!in_memory && stored.is_relative() && copy.session_folder) {
            stored = *copy.session_folder / stored;
            source.path = path_text(stored);
        }

        if (auto rest = remainder_below(stored, audio_folder);
            rest && base::is_valid_utf8(rest->string()) && !source.unsaved && is_regular(stored)) {
            source.path = audio_relative(*rest);
            continue;
        }
        if (!in_memory) continue;

        if (!audio_folder_made) {
            std::error_code ec;
            // The folder the user named first, so that a failure names it
            // rather than the "Audio Files" inside it.
            if (!folder.empty()) fs::create_directories(folder, ec);
            if (ec) return std::unexpected(CommandError::io(path_text(folder), ec.message()));
            fs::create_directories(audio_folder, ec);
            if (ec) return std::unexpected(CommandError::io(path_text(audio_folder), ec.message()));
            audio_folder_made = true;
        }
        // An autosave names the file after the source's id too. A file of that
        // name is not taken on trust: it may hold an older version of the
        // audio or another session's; a user save uses it only when it holds
        // these very bytes. An autosave never names a file it did not write:
        // another program's copy may name it, and removes it when that copy
        // goes (the autosave reuses its own files by itself).
        std::string base_name = safe_file_name(source.name);
        if (autosave) base_name = fmt::format("{}_{}", base_name, source.id);
        auto wav = encode_source(*audio->second, copy.sample_rate);
        if (!wav) return std::unexpected(std::move(wav.error()));
        auto name = write_source_audio(audio_folder, base_name, *wav, !autosave, written);
        if (!name) return std::unexpected(std::move(name.error()));
        source.path = fmt::format("{}/{}", audio_folder_name, *name);
        source.unsaved = false;
        source.format = model::FileFormat::Wav;
    }
    if (!written.empty()) (void)base::flush_folder(audio_folder);

    copy.session_folder = folder;
    // The document written says what the files hold: nothing differs any more.
    copy.changed_sources.clear();
    if (!autosave) {
        if (std::string stem = stem_of(target); base::is_valid_utf8(stem)) copy.name = std::move(stem);
    }

    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return std::unexpected(CommandError::io(path_text(folder), ec.message()));
    }
    const std::uint64_t count = written.size();
    return SavedSession{std::move(copy), target, count, std::move(written)};
}

std::expected<std::uint64_t, CommandError> save_to(Engine& engine, const fs::path& path) {
    auto saved = save_session_files(*engine.session(), path, false);
    if (!saved) return std::unexpected(std::move(saved.error()));
    engine.session_mut() = std::move(saved->session);
    engine.path = fs::path(path_text(saved->target));
    engine.recovered.reset();
    engine.mark_saved();
    ++engine.user_saves;
    return saved->audio_files_written;
}

bool save_needs_replace(const Engine& engine, std::string_view command, const fs::path& path) {
    return save_needs_replace(engine.path, command, path);
}

bool save_needs_replace(const std::optional<fs::path>& session_path, std::string_view command, const fs::path& path) {
    if (!entry_exists(path)) return false;
    if (command == "session.save" || command == "session.save_as" || command == "session.save_copy")
        return !session_path || !same_path(*session_path, path);
    return command == "session.save_template" || command == "file.export_selected_tracks_as_session";
}

// ---- 5. loading -------------------------------------------------------------------

std::optional<std::string> audio_extension_hint(const fs::path& path) {
    auto extension = extension_of(path);
    if (!extension || !base::is_valid_utf8(*extension)) return std::nullopt;
    return extension;
}

namespace {

// A source's file as read: its audio at the session rate, and what the file
// itself holds.
struct FileAudio {
    audio_io::AudioBuffer audio;
    audio_io::AudioInfo file;
};

// Decodes a whole file at the session rate; the error is the text a
// missing-media notice shows after the path.
std::expected<FileAudio, std::string> decode_at_rate(const fs::path& file, const std::vector<std::uint8_t>& bytes,
                                                     std::uint32_t session_rate) {
    const auto hint = audio_extension_hint(file);
    auto decoded = audio_io::decode_audio(bytes, hint ? std::optional<std::string_view>(*hint) : std::nullopt);
    if (!decoded) return std::unexpected(decoded.error().message());
    audio_io::AudioBuffer audio = std::move(decoded->audio);
    if (audio.sample_rate != 0 && audio.sample_rate != session_rate) {
        auto converted = dsp::resample_channels(audio.channels, audio.sample_rate, session_rate);
        if (!converted) return std::unexpected(converted.error().message());
        audio.channels = std::move(*converted);
        audio.sample_rate = session_rate;
    }
    return FileAudio{std::move(audio), decoded->info};
}

// How a source's file differs from what the session says of it, one text
// each, after the path: a file cut short, or replaced by another. What the
// record leaves at 0 (a document made elsewhere) is not compared, nor the
// rate of a file not yet written (an import's own file, which the record
// gives at the session rate it was brought to).
std::vector<std::string> file_differences(const std::string& path, const model::Source& source,
                                          const FileAudio& read, std::uint32_t session_rate) {
    std::vector<std::string> said;
    const std::size_t channels = read.audio.channels.size();
    if (source.channels != 0 && channels != source.channels)
        said.push_back(fmt::format("{}: {} channel{}, not {} as the session says", path, channels,
                                   channels == 1 ? "" : "s", source.channels));
    if (!source.unsaved && source.sample_rate != 0 && read.file.sample_rate != 0 &&
        read.file.sample_rate != source.sample_rate)
        said.push_back(fmt::format("{}: at {} Hz, not {} Hz as the session says", path, read.file.sample_rate,
                                   source.sample_rate));
    // Lengths compare at the session rate, which the audio was brought to.
    if (source.frames != 0 && source.sample_rate != 0 && session_rate != 0) {
        const auto expected = dsp::resampled_length(source.frames, source.sample_rate, session_rate);
        const std::uint64_t have = read.audio.frames();
        if (expected && *expected != have) {
            std::string a = seconds_text(have, session_rate), b = seconds_text(*expected, session_rate);
            // A few samples apart: counted in samples.
            if (a == b) a = fmt::format("{} samples", have), b = fmt::format("{} samples", *expected);
            said.push_back(fmt::format("{}: {} than the session says ({} of {})", path,
                                       have < *expected ? "shorter" : "longer", a, b));
        }
    }
    return said;
}

fs::path full_source_path(const fs::path& folder, const std::string& stored) {
    const fs::path path(stored);
    return path.is_absolute() ? path : folder / path;
}

// A source path comes from the document; only a regular file is read, so
// that a path naming a device or a pipe (/dev/zero) cannot hang the load.
std::optional<std::vector<std::uint8_t>> read_source_file(const fs::path& file) {
    if (!is_regular(file)) return std::nullopt;
    auto bytes = base::read_file_bytes(file);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

std::optional<audio_io::AudioBuffer> load_source_audio(const fs::path& folder, const model::Source& source,
                                                       std::uint32_t session_rate) {
    const fs::path file = full_source_path(folder, source.path);
    auto bytes = read_source_file(file);
    if (!bytes) return std::nullopt;
    auto audio = decode_at_rate(file, *bytes, session_rate);
    if (!audio) return std::nullopt;
    return std::move(audio->audio);
}

std::vector<std::string> resolve_video_source_paths(model::Session& session, const fs::path& folder) {
    std::vector<std::string> missing;
    for (model::VideoSource& video : session.videos) {
        const fs::path full = full_source_path(folder, video.path);
        if (is_regular(full)) continue;
        // The stored path may come from another system; take the last part
        // after either separator.
        const auto cut = video.path.find_last_of("/\\");
        const std::string name = cut == std::string::npos ? video.path : video.path.substr(cut + 1);
        bool found = false;
        if (!name.empty()) {
            for (const fs::path& candidate : {folder / name, folder / "Video Files" / name}) {
                if (is_regular(candidate)) {
                    video.path = path_text(candidate);
                    found = true;
                    break;
                }
            }
        }
        if (!found) missing.push_back(fmt::format("{} (video)", path_text(full)));
    }
    return missing;
}

namespace {

// A numbered backup ("Backups/Song backup 3.wlark") is the session's document
// of an earlier save, linked there as it was: its relative paths were
// written for the session's folder, the parent of "Backups". That folder,
// or none for any other document.
std::optional<fs::path> backed_up_session_folder(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    const fs::path folder = absolute.parent_path();
    if (folder.filename() != "Backups" || !folder.has_parent_path()) return std::nullopt;
    const auto extension = extension_of(absolute);
    if (!extension) return std::nullopt;
    const std::string stem = stem_of(absolute);
    const auto mark = stem.rfind(" backup ");
    if (mark == std::string::npos || mark == 0) return std::nullopt;
    if (!numbered_file_index(stem, stem.substr(0, mark + 8), "")) return std::nullopt;
    return folder.parent_path();
}

// Points the backup's relative paths at the backed-up session's folder, by
// absolute paths, so that every later save or export reads them there. A
// path that does resolve beside the backup (a copy saved into "Backups"
// later) is left as it is.
void resolve_backup_paths(model::Session& session, const fs::path& folder, const fs::path& session_folder) {
    const auto resolve = [&](std::string& stored) {
        const fs::path p(stored);
        if (stored.empty() || p.is_absolute() || entry_exists(folder / p)) return;
        stored = path_text(session_folder / p);
    };
    for (model::Source& source : session.sources.mut()) resolve(source.path);
    for (model::VideoSource& video : session.videos) resolve(video.path);
}

}  // namespace

std::expected<std::vector<std::string>, CommandError> open_session_file(Engine& engine, const fs::path& path,
                                                                        OpenNotes* notes) {
    if (names_sesx(path.string())) return open_sesx_session(engine, path, std::nullopt);
    auto text = base::read_file_text(path);
    if (!text) return std::unexpected(CommandError::io(text.error().message()));
    std::vector<std::string> brought_in;
    auto loaded = model::load_session(std::string_view(*text), &brought_in);
    if (!loaded) return std::unexpected(CommandError::io(loaded.error().message()));
    model::Session session = std::move(*loaded);
    const fs::path folder = path.parent_path();
    const std::optional<fs::path> backed_up = backed_up_session_folder(path);
    if (backed_up) resolve_backup_paths(session, folder, *backed_up);
    // The document's ids changed on the way in: a repair too.
    for (std::string& item : session.mend_ids()) brought_in.push_back(std::move(item));

    std::vector<std::string> missing;
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < session.sources.size(); ++i) {
        const model::Source source = std::as_const(session.sources)[i];
        const fs::path full = full_source_path(folder, source.path);
        auto bytes = read_source_file(full);
        if (!bytes) {
            missing.push_back(path_text(full));
            continue;
        }
        auto read = decode_at_rate(full, *bytes, session.sample_rate);
        if (!read) {
            missing.push_back(fmt::format("{}: {}", path_text(full), read.error()));
            continue;
        }
        // A file cut or replaced since: said, and the record says what it
        // holds now, so that nothing reports the old length as loaded. Not at
        // the session rate, a save writes it anew at that rate.
        if (std::vector<std::string> differences = file_differences(path_text(full), source, *read, session.sample_rate);
            !differences.empty()) {
            for (std::string& item : differences) changed.push_back(std::move(item));
            model::Source& mended = session.sources.mut()[i];
            mended.channels = static_cast<std::uint16_t>(std::min<std::size_t>(read->audio.channels.size(), 65535));
            mended.frames = read->audio.frames();
            mended.sample_rate = session.sample_rate;
            if (read->file.sample_rate != session.sample_rate) mended.unsaved = true;
            session.changed_sources.insert(mended.id);
        }
        auto record = std::make_shared<model::SourceAudio>();
        record->peaks = model::build_channel_peaks(read->audio.channels);
        record->channels = std::move(read->audio.channels);
        session.audio_map[source.id] = std::move(record);
    }
    // Moved movies are looked for beside the session (the backed-up one's).
    for (std::string& text_item : resolve_video_source_paths(session, backed_up.value_or(folder)))
        missing.push_back(std::move(text_item));
    // Plug-ins the machine cannot give keep their inserts; one that ended the
    // last run is bypassed so that opening does not end this one.
    bypass_held_plugins(session);
    std::vector<std::string> plugins;
    for (const AbsentPlugin& plugin : absent_plugins(session)) plugins.push_back(absent_plugin_entry(plugin));

    session.session_folder = folder;
    engine.replace_session(std::move(session));
    engine.path = path;
    for (const std::string& item : brought_in) engine.notice(fmt::format("repaired: {}", item));
    for (const std::string& item : changed) engine.notice(fmt::format("changed media: {}", item));
    if (notes) *notes = OpenNotes{std::move(brought_in), std::move(changed)};
    for (const std::string& item : missing) engine.notice(fmt::format("missing media: {}", item));
    for (std::string& item : plugins) {
        engine.notice(fmt::format("missing plug-in: {}", item));
        missing.push_back(std::move(item));
    }
    return missing;
}

bool source_offline(const model::Session& session, const model::Source& source) {
    return session.audio_map.find(source.id) == session.audio_map.end();
}

std::string repaired_status(std::span<const std::string> repaired) {
    if (repaired.empty()) return {};
    if (repaired.size() == 1) return fmt::format("Opened with a repair: {}", repaired.front());
    return fmt::format("Opened with {} repairs, the first: {}", repaired.size(), repaired.front());
}

namespace {

// Up to three names, then how many more.
std::string named_list(const std::vector<std::string>& names) {
    constexpr std::size_t named = 3;
    std::string list = fmt::format("{}", fmt::join(names.begin(), names.begin() + std::min(names.size(), named), ", "));
    if (names.size() > named) list = fmt::format("{} and {} more", list, names.size() - named);
    return list;
}

}  // namespace

std::string missing_media_status(const model::Session& session, std::span<const std::string> missing) {
    std::vector<std::string> names;
    for (const model::Source& source : session.sources)
        if (source_offline(session, source)) names.push_back(source.name);
    constexpr std::string_view movie = " (video)";
    for (const std::string& item : missing)
        if (item.ends_with(movie)) {
            const std::string_view path = std::string_view(item).substr(0, item.size() - movie.size());
            const auto cut = path.find_last_of("/\\");
            names.emplace_back(cut == std::string_view::npos ? path : path.substr(cut + 1));
        }
    if (names.empty()) return {};
    return fmt::format("Media not found: {} (shown as Offline in the Files panel)", named_list(names));
}

std::string changed_media_status(const model::Session& session, std::span<const std::string> changed) {
    std::vector<const model::Source*> sources;
    for (const model::Source& source : session.sources)
        if (session.changed_sources.contains(source.id)) sources.push_back(&source);
    if (sources.empty() || changed.empty()) return {};
    constexpr std::string_view tail = " (marked Changed in the Files panel)";
    // One difference is said whole, the file named as the Files panel names it.
    if (sources.size() == 1 && changed.size() == 1) {
        const fs::path folder = session.session_folder.value_or(fs::path{});
        const std::string full = path_text(full_source_path(folder, sources.front()->path)) + ": ";
        if (changed.front().starts_with(full))
            return fmt::format("Audio changed on disk: {}: {}{}", sources.front()->name,
                               changed.front().substr(full.size()), tail);
    }
    std::vector<std::string> names;
    for (const model::Source* source : sources) names.push_back(source->name);
    return fmt::format("Audio changed on disk: {}{}", named_list(names), tail);
}

// ---- 6. output files and the length limit -------------------------------------------

std::expected<void, CommandError> write_output_file(const fs::path& path, std::string_view bytes) {
    auto written = base::write_file(path, bytes);
    if (!written) return std::unexpected(CommandError::io(written.error().message()));
    return {};
}

namespace {

// Same file when both exist and are one file, else when their absolute,
// normalised forms match.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
    const fs::path x = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path y = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return !x.empty() && x == y;
}

bool used_by_session(const Engine& engine, const fs::path& path) {
    if (engine.path && same_file(*engine.path, path)) return true;
    const SessionSnapshot snapshot = engine.session();
    const model::Session& s = *snapshot;
    const fs::path folder = s.session_folder ? *s.session_folder : fs::path{};
    for (const model::Source& source : s.sources) {
        if (source.path.empty()) continue;
        const fs::path file{source.path};
        if (same_file(file.is_absolute() || folder.empty() ? file : folder / file, path)) return true;
    }
    return false;
}

}  // namespace

std::expected<void, CommandError> write_export_file(const Engine& engine, const fs::path& path,
                                                    std::string_view bytes) {
    if (used_by_session(engine, path))
        return std::unexpected(CommandError::io(
            fmt::format("{}: the open session uses this file; choose another path", path.string())));
    auto written = base::write_file_atomic(path, bytes, fitted_file_name(path.filename().string(), ".export-tmp"));
    if (!written) return std::unexpected(CommandError::io(written.error().message()));
    return {};
}

std::expected<void, CommandError> check_length_limit(const model::Session& session, std::string_view command,
                                                     std::string_view subject, std::string_view action,
                                                     std::int64_t length, std::int64_t limit) {
    if (limit < 0 || length <= limit) return {};
    const double rate = session.sample_rate == 0 ? 1.0 : static_cast<double>(session.sample_rate);
    return bad_params_error(command, fmt::format("`{}` is too long to {} (at most {:.0f} s)", subject, action,
                                                 static_cast<double>(limit) / rate));
}

}  // namespace wavelark::engine
