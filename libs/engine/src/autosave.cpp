#include "wavelark/engine/autosave.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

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
// Files no copy names are left this long: another running program may have
// written them for a copy it has not put in place yet.
constexpr auto leftover_age = std::chrono::hours(1);

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

fs::path origin_path(const fs::path& document) {
    fs::path origin = document;
    origin.replace_extension(origin_extension);
    return origin;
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

}  // namespace

Autosaver::Autosaver(fs::path settings_folder, Clock clock)
    : folder_(std::move(settings_folder) / "Autosave"), clock_(std::move(clock)), last_(clock_()) {}

namespace {

// The session file a copy belongs to: what its ".origin" file says, empty for
// none (or for a copy without one, from before such files).
std::string copy_origin(const fs::path& document) {
    auto text = base::read_file_text(origin_path(document));
    return text ? std::move(*text) : std::string();
}

// A copy holds work that no file has unless its session's file was written
// after it: a session that never had a file, a file that is gone, or the
// changes of a run that ended before they were saved.
bool holds_unsaved_work(const fs::path& document, const std::string& origin) {
    if (origin.empty()) return true;
    std::error_code ec;
    const auto written = fs::last_write_time(document, ec);
    if (ec) return false;
    const auto saved = fs::last_write_time(fs::path(origin), ec);
    return ec || !is_regular(fs::path(origin)) || saved < written;
}

std::string session_origin(const Engine& engine) {
    if (!engine.path) return {};
    std::error_code ec;
    const fs::path absolute = fs::absolute(*engine.path, ec);
    return path_text(ec ? *engine.path : absolute);
}

}  // namespace

fs::path Autosaver::document_path(const Engine& engine) {
    const std::string base = safe_file_name(engine.session()->name);
    const std::string origin = session_origin(engine);
    for (unsigned n = 1;; ++n) {
        const fs::path candidate = folder_ / (n == 1 ? base + ".wlark" : fmt::format("{} {}.wlark", base, n));
        std::error_code ec;
        if (!fs::exists(candidate, ec) && !ec) return candidate;
        // This run's copy of a session with this file, or a copy of the same
        // saved session from any run.
        if (const auto own = own_.find(candidate); own != own_.end()) {
            if (own->second == origin && !kept(candidate)) return candidate;
            continue;
        }
        // A copy of the same saved session from an earlier run, unless the
        // user opened it in this one or it holds work its file lacks (the
        // run ended before a save; the start offered it): that one stays
        // until the user takes it or saves over its work.
        if (!origin.empty() && !kept(candidate) && copy_origin(candidate) == origin &&
            !holds_unsaved_work(candidate, origin))
            return candidate;
        if (n == 10000) return candidate;  // a folder of that many copies: the last one goes
    }
}

bool Autosaver::due(Engine& engine) const {
    return clock_() - last_ >= interval && !engine.recording && engine.has_unsaved_changes();
}

std::optional<std::expected<fs::path, CommandError>> Autosaver::tick(Engine& engine) {
    if (!due(engine)) return std::nullopt;
    return save_now(engine);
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
        fs::path document = path;
        if (path.extension() == ".tmp" ||
            (path.extension() == origin_extension && !fs::exists(document.replace_extension(".wlark"), time_ec) &&
             !time_ec))
            fs::remove(path, time_ec);
    }
}

std::optional<std::expected<fs::path, CommandError>> Autosaver::save_now(Engine& engine) {
    if (!engine.has_unsaved_changes()) return std::nullopt;
    const auto now = clock_();
    const fs::path document = document_path(engine);
    std::error_code ec;
    // Nothing new since the last autosave: the file already holds it.
    if (last_revision_ == engine.revision() && last_document_ == document && fs::exists(document, ec))
        return std::nullopt;
    last_ = now;

    // The exit copy must open its files even when the process used up its
    // descriptors; the save takes the reserve too, this covers the steps
    // around it.
    base::FileReserveUse reserve;
    // A folder that cannot be made fails the save below with its own error.
    fs::create_directories(folder_, ec);
    const fs::path audio_folder = folder_ / audio_folder_name;
    const std::set<std::string> before = named_audio(document, audio_folder);

    const std::string origin = session_origin(engine);
    const fs::path origin_file = origin_path(document);
    if (auto noted = base::write_file_atomic(origin_file, origin, origin_file.filename().string() + ".tmp"); !noted) {
        // The copy matters more: it goes on without a word of its file, so
        // that the next start offers it rather than judging it by another's.
        base::log_warn(log_target, "{}", noted.error().message());
        fs::remove(origin_file, ec);
    }
    const model::Session copy = copy_to_write(engine);
    auto saved = save_session_files(copy, document, true);
    if (!saved) {
        // The note of a copy that was never written is no copy's.
        if (!fs::exists(document, ec) && !ec) fs::remove(origin_file, ec);
        base::log_warn(log_target, "autosave failed: {}", saved.error().message());
        return std::unexpected(std::move(saved.error()));
    }
    last_document_ = saved->target;
    last_revision_ = engine.revision();
    own_[saved->target] = origin;
    // What went to "Audio Files" this time, for the next autosave to reuse.
    for (const model::Source& source : saved->session.sources) {
        const auto audio = copy.audio_map.find(source.id);
        if (audio == copy.audio_map.end() || !audio->second) continue;
        const fs::path file = fs::path(source.path);
        if (file.parent_path() == fs::path(audio_folder_name))
            written_[source.id] = Written{audio->second, file.filename().string()};
    }
    std::vector<std::string> replaced;
    const std::set<std::string> after = named_audio(saved->target, audio_folder);
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(replaced));
    remove_unnamed_audio(replaced);
    base::log_info(log_target, "autosaved to {}", path_text(saved->target));
    return saved->target;
}

void Autosaver::remove_own_copies() {
    const fs::path audio_folder = folder_ / audio_folder_name;
    std::vector<std::string> named;
    std::error_code ec;
    for (const auto& [document, origin] : own_) {
        if (kept(document)) continue;
        for (const std::string& file : named_audio(document, audio_folder)) named.push_back(file);
        fs::remove(document, ec);
        fs::remove(origin_path(document), ec);
    }
    own_.clear();
    last_document_.reset();
    last_revision_.reset();
    remove_unnamed_audio(named);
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

std::expected<void, base::Error> Autosaver::copy_saved(const fs::path& document, const fs::path& saved_to) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(saved_to, ec);
    const fs::path origin_file = origin_path(document);
    return base::write_file_atomic(origin_file, path_text(ec ? saved_to : absolute),
                                   origin_file.filename().string() + ".tmp");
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

}  // namespace wavelark::engine
