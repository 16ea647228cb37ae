// The autosave (autosave.hpp).
//
// Sections:
//   1. names, notes and the files a copy names
//   2. whether a copy's work is in a file
//   3. writing a copy
//   4. the end of a run, recovered copies and the offer
//   5. the run's note and the marks of recordings
//   6. take headers

#include "wavelark/engine/autosave.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "wavelark/base/files.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/session_io.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "shared_helpers.hpp"

namespace wavelark::engine {

namespace fs = std::filesystem;

namespace {

using detail::log_target;
using detail::path_text;

constexpr std::string_view audio_folder_name = "Audio Files";
constexpr std::string_view origin_extension = ".origin";
constexpr std::string_view saved_extension = ".saved";
constexpr std::string_view mark_extension = ".recording";
// Files no copy names are left this long: another running program may have
// written them for a copy it has not put in place yet.
constexpr auto leftover_age = std::chrono::hours(1);
// The room a run's note takes at the start: what its failed exit copy says
// must fit in it on a disk that has none left.
constexpr std::size_t run_note_room = 4096;

// ---- 1. names, notes and the files a copy names ------------------------------------------

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

fs::path beside(const fs::path& document, std::string_view extension) {
    fs::path note = document;
    note.replace_extension(extension);
    return note;
}

// The file on disk that holds `audio` for this source as the saved session
// has it: the same audio record under the same path, not marked unsaved.
std::optional<fs::path> saved_audio_file(const model::Session& saved, const model::Source& source,
                                         const std::shared_ptr<const model::SourceAudio>& audio) {
    const auto held = saved.audio_map.find(source.id);
    if (held == saved.audio_map.end() || held->second != audio) return std::nullopt;
    const auto found = std::find_if(saved.sources.begin(), saved.sources.end(),
                                    [&](const model::Source& s) { return s.id == source.id; });
    if (found == saved.sources.end() || found->unsaved || found->path != source.path || source.path.empty())
        return std::nullopt;
    fs::path file(found->path);
    if (file.is_relative()) {
        if (!saved.session_folder) return std::nullopt;
        file = *saved.session_folder / file;
    }
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    if (ec || !is_regular(absolute)) return std::nullopt;
    return absolute.lexically_normal();
}

// A path as it is compared with another: absolute and without "." or "..".
fs::path plain_absolute(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

// The files the session's sources name, as plain_absolute gives them.
std::set<fs::path> named_files(const model::Session& session) {
    std::set<fs::path> named;
    for (const model::Source& source : session.sources)
        if (!source.path.empty()) named.insert(plain_absolute(source.path));
    return named;
}

// The files of "Audio Files" that a copy names, by file name. A copy that
// cannot be read names none.
std::set<std::string> named_audio(const fs::path& document, const fs::path& audio_folder) {
    std::set<std::string> names;
    auto text = base::read_file_text(document);
    if (!text) return names;
    auto root = base::parse_json(*text);
    if (!root || !root->is_object()) return names;
    const auto sources = root->find("sources");
    if (sources == root->end() || !sources->is_array()) return names;
    for (const base::Json& source : *sources) {
        if (!source.is_object()) continue;
        const auto path = source.find("path");
        if (path == source.end() || !path->is_string()) continue;
        fs::path file(path->get<std::string>());
        if (file.is_relative()) file = document.parent_path() / file;
        if (file.lexically_normal().parent_path() == audio_folder.lexically_normal())
            names.insert(file.filename().string());
    }
    return names;
}

std::vector<fs::path> copy_documents(const fs::path& folder) {
    std::vector<fs::path> documents;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".wlark" && is_regular(it->path())) documents.push_back(it->path());
    return documents;
}

// The session file a copy belongs to: what its ".origin" file says, empty for
// none (or for a copy without one, from before such files).
std::string copy_origin(const fs::path& document) {
    auto text = base::read_file_text(beside(document, origin_extension));
    return text ? std::move(*text) : std::string();
}

std::string session_origin(const Engine& engine) {
    if (!engine.path) return {};
    std::error_code ec;
    const fs::path absolute = fs::absolute(*engine.path, ec);
    return path_text(ec ? *engine.path : absolute);
}

std::string identity_text(const base::FileIdentity& identity) {
    return fmt::format("{} {}\n", identity.device, identity.inode);
}

// A small note beside a copy, through a temporary name of this process's own.
std::expected<void, base::Error> write_note(const fs::path& note, std::string_view text) {
    return base::write_file_atomic(note, text, base::private_file_name("note ", ".tmp"));
}

// ---- 2. whether a copy's work is in a file ---------------------------------------------

// The two files hold the same bytes: one file under two names, or read side by side.
bool same_bytes(const fs::path& a, const fs::path& b) {
    const auto ia = base::file_identity(a);
    if (ia && ia == base::file_identity(b)) return true;
    std::error_code ea, eb;
    const auto size = fs::file_size(a, ea);
    if (ea || size != fs::file_size(b, eb) || eb) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> pa(std::size_t{1} << 20), pb(pa.size());
    while (fa && fb) {
        fa.read(pa.data(), static_cast<std::streamsize>(pa.size()));
        fb.read(pb.data(), static_cast<std::streamsize>(pb.size()));
        if (fa.gcount() != fb.gcount() || std::memcmp(pa.data(), pb.data(), static_cast<std::size_t>(fa.gcount())) != 0)
            return false;
    }
    return fa.eof() && fb.eof();
}

std::optional<model::Session> read_document(const fs::path& path) {
    auto text = base::read_file_text(path);
    if (!text) return std::nullopt;
    auto session = model::Session::from_json(*text);
    if (!session) return std::nullopt;
    return std::move(*session);
}

fs::path source_file(const fs::path& document, const std::string& path) {
    const fs::path file(path);
    return file.is_relative() ? document.parent_path() / file : file;
}

// Whether the session file `origin` holds all the work of the copy
// `document`: the same session, the view aside, its audio the same bytes.
bool file_holds_copy(const fs::path& document, const fs::path& origin) {
    auto copy = read_document(document);
    auto file = copy ? read_document(origin) : std::nullopt;
    if (!file || copy->sources.size() != file->sources.size()) return false;
    std::vector<model::Source>& sources = copy->sources.mut();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const model::Source& theirs = file->sources[i];
        if (sources[i].id != theirs.id ||
            !same_bytes(source_file(document, sources[i].path), source_file(origin, theirs.path)))
            return false;
        sources[i].path = theirs.path;
    }
    detail::copy_view_fields(copy->edit, file->edit);
    return *copy == *file;
}

bool marked_saved(const fs::path& document) {
    auto text = base::read_file_text(beside(document, saved_extension));
    const auto identity = base::file_identity(document);
    return text && identity && *text == identity_text(*identity);
}

// A copy holds work that no file has unless the user saved its work (the
// note beside it says so for this very file) or its session's file was
// written after it and holds all it holds.
bool holds_unsaved_work(const fs::path& document, const std::string& origin) {
    if (marked_saved(document)) return false;
    if (origin.empty()) return true;
    std::error_code ec;
    const auto written = fs::last_write_time(document, ec);
    if (ec) return false;
    const auto saved = fs::last_write_time(fs::path(origin), ec);
    if (ec || !is_regular(fs::path(origin)) || saved < written) return true;
    return !file_holds_copy(document, fs::path(origin));
}

}  // namespace

// ---- 3. writing a copy --------------------------------------------------------------------

Autosaver::Autosaver(fs::path settings_folder, Clock clock)
    : folder_(std::move(settings_folder) / "Autosave"), clock_(std::move(clock)), last_(clock_()) {}

Autosaver::~Autosaver() = default;

bool Autosaver::due(Engine& engine) const {
    return clock_() - last_ >= interval && !engine.recording && engine.has_unsaved_changes();
}

std::optional<std::expected<fs::path, CommandError>> Autosaver::tick(Engine& engine) {
    if (!due(engine)) return std::nullopt;
    return save_now(engine);
}

std::map<fs::path, Autosaver::OwnCopy>::iterator Autosaver::own_copy(const std::string& base,
                                                                     const std::string& origin) {
    for (auto it = own_.begin(); it != own_.end(); ++it) {
        if (it->second.base != base || it->second.origin != origin || kept(it->first)) continue;
        if (base::file_identity(it->first) == it->second.identity) return it;
        // Someone put another file under the name (the user, by hand): it is
        // not this run's to replace, nor to remove.
        own_.erase(it);
        return own_.end();
    }
    return own_.end();
}

std::optional<base::LockedFile> Autosaver::gives_way(const fs::path& document, const std::string& origin) const {
    if (origin.empty() || kept(document)) return std::nullopt;
    // Held alone while it is judged and removed: its run still holding it, or
    // another program judging it, keeps it; and the name must still be this
    // file's, not a copy that another program has just put in its place.
    auto held = base::LockedFile::try_lock_alone(document);
    if (!held || !held->identity() || held->identity() != base::file_identity(document)) return std::nullopt;
    if (copy_origin(document) != origin || holds_unsaved_work(document, origin)) return std::nullopt;
    return held;
}

model::Session Autosaver::copy_to_write(const Engine& engine) const {
    model::Session copy = *engine.session();
    const model::Session& saved = *engine.saved_session();
    const fs::path audio_folder = folder_ / audio_folder_name;
    std::vector<std::uint64_t> on_disk;
    for (model::Source& source : copy.sources.mut()) {
        const auto audio = copy.audio_map.find(source.id);
        if (audio == copy.audio_map.end() || !audio->second) continue;
        std::optional<fs::path> file = saved_audio_file(saved, source, audio->second);
        if (!file) {
            const auto written = written_.find(source.id);
            if (written != written_.end() && written->second.audio.lock() == audio->second &&
                is_regular(audio_folder / written->second.file))
                file = audio_folder / written->second.file;
        }
        // A take of a marked recording, read as it is on disk: committed at
        // the rate it was recorded at, or brought in again at that rate.
        if (const TakeInProgress* take = file || source.path.empty() ? nullptr : marked_take(source.path);
            take && (!source.unsaved || take->sample_rate == copy.sample_rate) && is_regular(source.path))
            file = plain_absolute(source.path);
        if (!file) continue;
        // Named by its absolute path: the save leaves a source that has no
        // audio in memory where it points (inside "Audio Files" it becomes
        // relative again).
        source.path = path_text(*file);
        source.unsaved = false;
        on_disk.push_back(source.id);
    }
    for (const std::uint64_t id : on_disk) copy.audio_map.erase(id);
    return copy;
}

void Autosaver::remove_unnamed_audio(const std::vector<std::string>& replaced) {
    const fs::path audio_folder = folder_ / audio_folder_name;
    std::set<std::string> named;
    for (const fs::path& copy : copy_documents(folder_)) named.merge(named_audio(copy, audio_folder));
    std::error_code ec;
    for (const std::string& file : replaced)
        if (!named.contains(file)) fs::remove(audio_folder / file, ec);
    if (swept_) return;
    swept_ = true;
    const auto old = fs::file_time_type::clock::now() - leftover_age;
    for (fs::directory_iterator it(audio_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code time_ec;
        const auto written = it->last_write_time(time_ec);
        if (!time_ec && written < old && !named.contains(it->path().filename().string()) && is_regular(it->path()))
            fs::remove(it->path(), time_ec);
    }
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code time_ec;
        const auto written = it->last_write_time(time_ec);
        if (time_ec || written >= old || !is_regular(it->path())) continue;
        // A temporary file, or the note of a copy that is not there (a run
        // ended between writing the two).
        const fs::path& path = it->path();
        const bool note = path.extension() == origin_extension || path.extension() == saved_extension;
        if (path.extension() == ".tmp" || (note && !entry_exists(beside(path, ".wlark")))) fs::remove(path, time_ec);
    }
}

std::optional<std::expected<fs::path, CommandError>> Autosaver::save_now(Engine& engine) {
    follow(engine);
    if (!engine.has_unsaved_changes()) return std::nullopt;
    const auto now = clock_();
    const std::string base = safe_file_name(engine.session()->name);
    const std::string origin = session_origin(engine);
    auto own = own_copy(base, origin);
    // Nothing new since the last autosave: the file already holds it.
    if (own != own_.end() && last_revision_ == engine.revision() &&
        last_plugin_state_marks_ == engine.plugin_state_marks && last_document_ == own->first)
        return std::nullopt;
    last_ = now;

    const auto failed = [](CommandError error) -> std::optional<std::expected<fs::path, CommandError>> {
        base::log_warn(log_target, "autosave failed: {}", error.message());
        return std::unexpected(std::move(error));
    };
    // The exit copy must open its files even when the process used up its
    // descriptors; the save takes the reserve too, this covers the steps
    // around it.
    base::FileReserveUse reserve;
    std::error_code ec;
    // A folder that cannot be made fails the save below with its own error.
    fs::create_directories(folder_, ec);
    const fs::path audio_folder = folder_ / audio_folder_name;

    const model::Session copy = copy_to_write(engine);
    auto prepared = save_session_audio(copy, folder_ / (base + ".wlark"), true);
    if (!prepared) return failed(std::move(prepared.error()));
    // Audio written for a copy that did not come about is nobody's.
    const auto drop_audio = [&] {
        for (const fs::path& file : prepared->audio_files) fs::remove(file, ec);
    };

    std::set<std::string> before;
    fs::path document;
    base::LockedFile lock;
    if (own != own_.end()) {
        document = own->first;
        before = named_audio(document, audio_folder);
        auto file = write_document_temporary(prepared->session, document, true);
        if (!file) {
            drop_audio();
            return failed(std::move(file.error()));
        }
        if (auto locked = base::LockedFile::lock(file->temp_path())) lock = std::move(*locked);
        if (auto done = file->commit(); !done) {
            drop_audio();
            return failed(CommandError::io(done.error().message()));
        }
    } else {
        auto file = write_document_temporary(prepared->session, folder_ / (base + ".wlark"), false);
        if (!file) {
            drop_audio();
            return failed(std::move(file.error()));
        }
        if (auto locked = base::LockedFile::lock(file->temp_path())) lock = std::move(*locked);
        for (unsigned n = 1; n <= 10000 && document.empty(); ++n) {
            const fs::path candidate = folder_ / (n == 1 ? base + ".wlark" : fmt::format("{} {}.wlark", base, n));
            if (own_.contains(candidate)) continue;
            auto placed = file->place_new(candidate);
            if (placed && !*placed) {
                if (auto giving = gives_way(candidate, origin)) {
                    // Another run's copy of this session whose work its file
                    // has: this copy takes its place, its audio goes below.
                    before = named_audio(candidate, audio_folder);
                    fs::remove(candidate, ec);
                    giving->release();
                    placed = file->place_new(candidate);
                }
            }
            if (!placed) {
                drop_audio();
                return failed(CommandError::io(placed.error().message()));
            }
            if (*placed) document = candidate;
        }
        if (document.empty()) {
            drop_audio();
            return failed(CommandError::io(fmt::format("{}: no free name for a copy of {}", path_text(folder_), base)));
        }
        fs::remove(beside(document, saved_extension), ec);
        if (auto noted = write_note(beside(document, origin_extension), origin); !noted) {
            // The copy matters more: it stays without a word of its file, so
            // that the next start offers it rather than judging it by another's.
            base::log_warn(log_target, "{}", noted.error().message());
            fs::remove(beside(document, origin_extension), ec);
        }
    }
    const auto identity = base::file_identity(document);
    own_[document] = OwnCopy{base, origin, identity.value_or(base::FileIdentity{}), std::move(lock)};
    last_document_ = document;
    last_revision_ = engine.revision();
    last_plugin_state_marks_ = engine.plugin_state_marks;
    copied_ = Copied{document, &engine, engine.sessions_installed, engine.user_saves};
    // What went to "Audio Files" this time, for the next autosave to reuse.
    for (const model::Source& source : prepared->session.sources) {
        const auto audio = copy.audio_map.find(source.id);
        if (audio == copy.audio_map.end() || !audio->second) continue;
        const fs::path file = fs::path(source.path);
        if (file.parent_path() == fs::path(audio_folder_name))
            written_[source.id] = Written{audio->second, file.filename().string()};
    }
    std::vector<std::string> replaced;
    const std::set<std::string> after = named_audio(document, audio_folder);
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(replaced));
    remove_unnamed_audio(replaced);
    hold_takes(*engine.session());
    base::log_info(log_target, "autosaved to {}", path_text(document));
    return document;
}

void Autosaver::follow(Engine& engine) {
    take_room_for_the_note(engine);
    // A user save of the session last copied: the file holds the copy's work.
    if (copied_ && copied_->engine == &engine && copied_->sessions_installed == engine.sessions_installed &&
        copied_->user_saves != engine.user_saves) {
        const fs::path document = copied_->document;
        copied_.reset();
        if (const auto own = own_.find(document);
            own != own_.end() && !kept(document) && base::file_identity(document) == own->second.identity) {
            const std::set<std::string> named = named_audio(document, folder_ / audio_folder_name);
            std::error_code ec;
            fs::remove(document, ec);
            fs::remove(beside(document, origin_extension), ec);
            fs::remove(beside(document, saved_extension), ec);
            own_.erase(own);
            if (last_document_ == document) {
                last_document_.reset();
                last_revision_.reset();
            }
            remove_unnamed_audio(std::vector<std::string>(named.begin(), named.end()));
        }
    }
    if (marks_.empty()) return;
    // A save of the session holds the takes it named as of its last change
    // before the save (the save itself names them by their new files).
    if (followed_ == &engine && followed_saves_ != engine.user_saves) {
        for (Mark& mark : marks_)
            for (std::size_t i = 0; i < mark.takes.size(); ++i) mark.held[i] = mark.held[i] || mark.named[i];
        drop_held_marks();
    }
    if (followed_ == &engine && followed_revision_ == engine.revision() && followed_saves_ == engine.user_saves)
        return;
    followed_ = &engine;
    followed_revision_ = engine.revision();
    followed_saves_ = engine.user_saves;
    const std::set<fs::path> named = named_files(*engine.session());
    for (Mark& mark : marks_)
        for (std::size_t i = 0; i < mark.takes.size(); ++i) mark.named[i] = named.contains(mark.takes[i].path);
}

// ---- 4. the end of a run, recovered copies and the offer -----------------------------------------

void Autosaver::remove_own_copies() {
    const fs::path audio_folder = folder_ / audio_folder_name;
    std::vector<std::string> named;
    std::error_code ec;
    for (const auto& [document, own] : own_) {
        if (kept(document) || base::file_identity(document) != own.identity) continue;
        for (const std::string& file : named_audio(document, audio_folder)) named.push_back(file);
        fs::remove(document, ec);
        fs::remove(beside(document, origin_extension), ec);
        fs::remove(beside(document, saved_extension), ec);
    }
    own_.clear();
    copied_.reset();
    last_document_.reset();
    last_revision_.reset();
    remove_unnamed_audio(named);
    // The user ended the run: what it recorded and did not save went with
    // the session, as the user chose. An earlier run's takes stay offered.
    for (Mark& mark : marks_)
        if (mark.own) remove_mark(mark);
    std::erase_if(marks_, [](const Mark& mark) { return mark.own; });
    for (Mark& mark : marks_) mark.lock.release();
    marks_.clear();
    noting_ = false;
    run_note_.release();
    if (!run_note_path_.empty()) fs::remove(run_note_path_, ec);
    run_note_path_.clear();
}

namespace {

// One spelling of a path however it was given (relative, through a link).
fs::path comparable(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return path.lexically_normal();
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

}  // namespace

void Autosaver::keep(const fs::path& document) { kept_.insert(comparable(document)); }

bool Autosaver::kept(const fs::path& document) const { return !kept_.empty() && kept_.contains(comparable(document)); }

std::optional<fs::path> Autosaver::origin_of(const fs::path& document) {
    std::string origin = copy_origin(document);
    if (origin.empty()) return std::nullopt;
    return fs::path(std::move(origin));
}

std::expected<void, base::Error> Autosaver::copy_saved(const RecoveredCopy& copy, const fs::path& saved_to) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(saved_to, ec);
    if (auto noted = write_note(beside(copy.document, origin_extension), path_text(ec ? saved_to : absolute)); !noted)
        return noted;
    // Only for the file the user opened: a newer copy under its name (from a
    // program still running) holds work this save does not.
    const auto identity = copy.identity ? copy.identity : base::file_identity(copy.document);
    if (!identity || base::file_identity(copy.document) != identity) return {};
    return write_note(beside(copy.document, saved_extension), identity_text(*identity));
}

std::vector<AutosaveCopy> Autosaver::copies_to_offer(const fs::path& settings_folder) {
    std::vector<AutosaveCopy> copies;
    for (const fs::path& document : copy_documents(settings_folder / "Autosave")) {
        std::error_code ec;
        AutosaveCopy copy{document, std::nullopt, fs::last_write_time(document, ec)};
        if (ec) continue;
        const std::string origin = copy_origin(document);
        if (!holds_unsaved_work(document, origin)) continue;
        if (!origin.empty()) copy.origin = fs::path(origin);
        copies.push_back(std::move(copy));
    }
    std::sort(copies.begin(), copies.end(),
              [](const AutosaveCopy& a, const AutosaveCopy& b) { return a.written > b.written; });
    return copies;
}

// ---- 5. the run's note and the marks of recordings -----------------------------------------

namespace {

bool is_run_note(const fs::path& path) {
    return path.extension() == ".note" && path.filename().string().starts_with("run ");
}

std::optional<FailedExitCopy> failed_exit_copy(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    auto root = base::parse_json(text);
    if (!root || !root->is_object()) return std::nullopt;
    const auto text_of = [&](const char* key) -> std::optional<std::string> {
        const auto it = root->find(key);
        if (it == root->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    FailedExitCopy failed;
    failed.session = text_of("session").value_or("");
    failed.error = text_of("error").value_or("");
    if (auto earlier = text_of("earlier")) failed.earlier = fs::path(*earlier);
    return failed;
}

std::optional<std::vector<TakeInProgress>> read_mark(const fs::path& mark) {
    auto text = base::read_file_text(mark);
    if (!text) return std::nullopt;
    auto root = base::parse_json(*text);
    if (!root || !root->is_object() || !root->contains("takes") || !(*root)["takes"].is_array()) return std::nullopt;
    std::vector<TakeInProgress> takes;
    for (const base::Json& take : (*root)["takes"]) {
        if (!take.is_object() || !take.contains("path") || !take["path"].is_string()) continue;
        TakeInProgress t{fs::path(take["path"].get<std::string>())};
        if (take.contains("channels") && take["channels"].is_number_unsigned())
            t.channels = take["channels"].get<std::uint32_t>();
        if (take.contains("sample_rate") && take["sample_rate"].is_number_unsigned())
            t.sample_rate = take["sample_rate"].get<std::uint32_t>();
        takes.push_back(std::move(t));
    }
    return takes;
}

}  // namespace

StartFindings Autosaver::start_run() {
    StartFindings found;
    std::error_code ec;
    std::vector<fs::path> notes, links;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_symlink(type_ec) && it->path().extension() == mark_extension) links.push_back(it->path());
        else if (is_run_note(it->path()) && is_regular(it->path())) notes.push_back(it->path());
    }
    std::sort(notes.begin(), notes.end());
    std::sort(links.begin(), links.end());
    // Notes of runs that ended (another program that runs holds its own).
    for (const fs::path& note : notes) {
        if (base::file_locked(note)) continue;
        if (auto text = base::read_file_text(note))
            if (auto failed = failed_exit_copy(*text)) found.failed_exit_copies.push_back(std::move(*failed));
        fs::remove(note, ec);
    }
    // Recordings of runs that ended before their takes were held anywhere.
    for (const fs::path& link : links) {
        std::error_code link_ec;
        const fs::path target = fs::read_symlink(link, link_ec);
        if (link_ec || !is_regular(target)) {
            // A mark on a disk that is away now (unplugged) is looked for
            // again at the next start; one gone from its folder is forgotten.
            if (!link_ec && !entry_exists(target.parent_path())) continue;
            fs::remove(link, ec);
            continue;
        }
        if (base::file_locked(target)) continue;
        auto takes = read_mark(target);
        Mark mark{target, link, {}, {}, {}, {}, false};
        for (TakeInProgress& take : takes.value_or(std::vector<TakeInProgress>{})) {
            if (!is_regular(take.path)) continue;
            auto frames = mend_take_header(take.path);
            if (!frames) {
                base::log_warn(log_target, "{}", frames.error());
                continue;
            }
            if (*frames == 0) {
                // The recorder removes a take that received nothing.
                fs::remove(take.path, ec);
                continue;
            }
            found.takes.push_back(LeftTake{take.path, *frames, take.sample_rate});
            mark.takes.push_back(std::move(take));
        }
        if (mark.takes.empty()) {
            remove_mark(mark);
            continue;
        }
        mark.held.assign(mark.takes.size(), false);
        mark.named.assign(mark.takes.size(), false);
        if (auto locked = base::LockedFile::lock(target)) mark.lock = std::move(*locked);
        marks_.push_back(std::move(mark));
    }
    found.copies = copies_to_offer(folder_.parent_path());
    noting_ = true;
    return found;
}

void Autosaver::take_room_for_the_note(Engine& engine) {
    if (!noting_ || run_note_.held() || !engine.has_unsaved_changes()) return;
    // Once: a disk that has no room for it now will not have it at the end.
    noting_ = false;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    for (int attempt = 0; attempt < 10 && !run_note_.held(); ++attempt) {
        const fs::path path = folder_ / base::private_file_name("run ", ".note");
        if (auto note = base::LockedFile::create_new(path, std::string(run_note_room - 1, ' ') + "\n")) {
            run_note_ = std::move(*note);
            run_note_path_ = path;
        }
    }
}

std::optional<std::expected<fs::path, CommandError>> Autosaver::exit_copy(Engine& engine) {
    auto done = save_now(engine);
    noting_ = false;
    std::error_code ec;
    if (done && !*done && run_note_.held()) {
        base::Json note = base::Json::object();
        const auto own = own_copy(safe_file_name(engine.session()->name), session_origin(engine));
        if (own != own_.end()) note["earlier"] = path_text(own->first);
        // The name (New takes any) and the error are cut until the note fits
        // its room; the copy that holds the work is never left out.
        const std::string error = done->error().message();
        std::string text;
        for (std::size_t cut = run_note_room / 2;; cut /= 2) {
            note["session"] = std::string(base::utf8_whole_prefix(engine.session()->name, cut));
            note["error"] = std::string(base::utf8_whole_prefix(error, cut));
            text = base::write_json(note, base::JsonStyle::Compact);
            if (text.size() < run_note_room || cut == 0) break;
        }
        if (text.size() >= run_note_room) {
            base::log_warn(log_target, "the next start cannot say that the exit copy failed: its note has no room");
        } else {
            text.resize(run_note_room - 1, ' ');
            text += '\n';
            if (auto written = run_note_.overwrite(text); !written)
                base::log_warn(log_target, "{}", written.error().message());
            else
                base::log_warn(log_target, "the next start says that the exit copy failed ({})",
                               path_text(run_note_path_));
        }
        // The note stays for the next start.
        run_note_.release();
        run_note_path_.clear();
        return done;
    }
    // Kept, or nothing to keep: the next start has nothing to say of this run.
    run_note_.release();
    if (!run_note_path_.empty()) fs::remove(run_note_path_, ec);
    run_note_path_.clear();
    return done;
}

void Autosaver::recording_started(const std::vector<TakeInProgress>& takes) {
    if (takes.empty()) return;
    base::Json root = base::Json::object();
    root["takes"] = base::Json::array();
    for (const TakeInProgress& take : takes)
        root["takes"].push_back(
            {{"path", path_text(plain_absolute(take.path))}, {"channels", take.channels}, {"sample_rate", take.sample_rate}});
    const std::string text = base::write_json(root, base::JsonStyle::Pretty) + "\n";
    const fs::path first = plain_absolute(takes.front().path);
    std::error_code folder_ec;
    fs::create_directories(first.parent_path(), folder_ec);  // the recorder's own, made already
    Mark mark{first.parent_path() / (first.filename().string() + std::string(mark_extension)), {}, takes, {}, {}, {}, true};
    auto created = base::LockedFile::create_new(mark.file, text);
    if (!created) {
        mark.file = first.parent_path() / base::private_file_name(first.stem().string() + " ", mark_extension);
        created = base::LockedFile::create_new(mark.file, text);
    }
    if (!created) {
        base::log_warn(log_target, "no mark of the recording in progress: {}", created.error().message());
        return;
    }
    mark.lock = std::move(*created);
    std::error_code ec;
    fs::create_directories(folder_, ec);
    mark.link = folder_ / base::private_file_name("recording ", mark_extension);
    fs::create_symlink(mark.file, mark.link, ec);
    if (ec) base::log_warn(log_target, "{}: {}", path_text(mark.link), ec.message());
    for (TakeInProgress& take : mark.takes) take.path = plain_absolute(take.path);
    mark.held.assign(mark.takes.size(), false);
    mark.named.assign(mark.takes.size(), false);
    marks_.push_back(std::move(mark));
    followed_ = nullptr;  // the next follow() looks at the session again
}

const TakeInProgress* Autosaver::marked_take(const fs::path& path) const {
    if (marks_.empty()) return nullptr;
    const fs::path plain = plain_absolute(path);
    for (const Mark& mark : marks_)
        for (const TakeInProgress& take : mark.takes)
            if (take.path == plain) return &take;
    return nullptr;
}

void Autosaver::hold_takes(const model::Session& session) {
    if (marks_.empty()) return;
    const std::set<fs::path> named = named_files(session);
    for (Mark& mark : marks_)
        for (std::size_t i = 0; i < mark.takes.size(); ++i)
            if (named.contains(mark.takes[i].path)) mark.held[i] = true;
    drop_held_marks();
}

void Autosaver::drop_held_marks() {
    for (Mark& mark : marks_)
        if (std::all_of(mark.held.begin(), mark.held.end(), [](bool held) { return held; })) remove_mark(mark);
    std::erase_if(marks_, [](const Mark& mark) { return mark.file.empty(); });
}

void Autosaver::remove_mark(Mark& mark) {
    std::error_code ec;
    if (!mark.link.empty()) fs::remove(mark.link, ec);
    if (!mark.file.empty()) fs::remove(mark.file, ec);
    mark.lock.release();
    mark.file.clear();
}

// ---- 6. take headers ----------------------------------------------------------------------

namespace {

std::uint32_t le32(const std::vector<char>& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

void put_le(std::vector<char>& b, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::expected<std::uint64_t, std::string> mend_take_header(const fs::path& take) {
    const auto fail = [&](std::string_view why) { return std::unexpected(fmt::format("{}: {}", path_text(take), why)); };
    std::error_code ec;
    const std::uint64_t size = fs::file_size(take, ec);
    if (ec) return fail(ec.message());
    std::vector<char> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, 65536)));
    {
        std::ifstream in(take, std::ios::binary);
        if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return fail("cannot be read");
    }
    const auto tag = [&](std::size_t at) { return std::string_view(head.data() + at, 4); };
    if (head.size() < 12 || (tag(0) != "RIFF" && tag(0) != "RF64") || tag(8) != "WAVE") return fail("not a WAV file");
    std::optional<std::size_t> ds64, fact, data;
    std::uint64_t block = 0;
    for (std::size_t pos = 12; pos + 8 <= head.size() && !data;) {
        const std::uint32_t length = le32(head, pos + 4);
        if (tag(pos) == "ds64" && length >= 28) ds64 = pos;
        if (tag(pos) == "fmt " && length >= 16 && pos + 22 <= head.size())
            block = static_cast<unsigned char>(head[pos + 20]) | (static_cast<unsigned char>(head[pos + 21]) << 8);
        if (tag(pos) == "fact" && length >= 4) fact = pos;
        if (tag(pos) == "data") data = pos;
        pos += 8 + std::uint64_t{length} + (length & 1);
    }
    if (!data || block == 0) return fail("no sample data");
    const std::uint64_t start = *data + 8;
    const std::uint64_t frames = size > start ? (size - start) / block : 0;
    const std::uint64_t data_size = frames * block;
    const std::uint64_t pad = data_size & 1;
    const std::uint64_t riff_size = start - 8 + data_size + pad;

    std::vector<char> mended = head;
    if (riff_size <= 0xFFFFFFFF && tag(0) == "RIFF") {
        put_le(mended, 4, riff_size, 4);
        put_le(mended, *data + 4, data_size, 4);
    } else {
        // Past 4 GiB the RIFF header becomes RF64: its 28 bytes of room after
        // "WAVE" (a JUNK chunk) hold the 64-bit sizes.
        if (!ds64) {
            if (tag(12) != "JUNK" || le32(head, 16) < 28) return fail("too long for its header");
            ds64 = 12;
            std::memcpy(mended.data() + 12, "ds64", 4);
        }
        std::memcpy(mended.data(), "RF64", 4);
        put_le(mended, 4, 0xFFFFFFFF, 4);
        put_le(mended, *ds64 + 8, riff_size, 8);
        put_le(mended, *ds64 + 16, data_size, 8);
        put_le(mended, *ds64 + 24, frames, 8);
        put_le(mended, *data + 4, 0xFFFFFFFF, 4);
    }
    if (fact) put_le(mended, *fact + 8, std::min<std::uint64_t>(frames, 0xFFFFFFFF), 4);
    const std::uint64_t end = start + data_size + pad;
    if (mended == head && end == size) return frames;
    {
        std::fstream out(take, std::ios::binary | std::ios::in | std::ios::out);
        const auto header = static_cast<std::streamsize>(std::min<std::uint64_t>(start, mended.size()));
        if (!out || !out.write(mended.data(), header) || !out.flush()) return fail("cannot be written");
    }
    fs::resize_file(take, end, ec);
    if (ec) return fail(ec.message());
    return frames;
}

}  // namespace wavelark::engine
