#include "wavelark/engine/autosave.hpp"

#include <random>
#include <system_error>
#include <utility>

#include <fmt/format.h>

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
}

Autosaver::Autosaver(fs::path settings_folder, Clock clock, TagSource tags)
    : autosave_root_(std::move(settings_folder) / "Autosave"),
      clock_(std::move(clock)),
      tags_(std::move(tags)),
      last_(clock_()) {}

std::string Autosaver::random_tag() {
    std::random_device device;
    const std::uint64_t high = device();
    const std::uint64_t low = device();
    return fmt::format("{:016x}", (high << 32) ^ low);
}

void Autosaver::follow_session(const Engine& engine) {
    const std::shared_ptr<const model::Session>& saved = engine.saved_session();
    if (!folder_.empty() && session_of_tag_.lock() == saved) return;
    if (!folder_.empty()) stale_folders_.push_back(folder_);
    session_of_tag_ = saved;
    folder_ = autosave_root_ / tags_();
    last_document_.reset();
    last_revision_.reset();
    written_audio_.clear();
}

std::vector<std::pair<fs::path, fs::path>> Autosaver::set_aside_stale_audio(const model::Session& session) {
    std::vector<std::pair<fs::path, fs::path>> aside;
    for (const model::Source& source : session.sources) {
        const auto audio = session.audio_map.find(source.id);
        const auto written = written_audio_.find(source.id);
        if (audio == session.audio_map.end() || written == written_audio_.end()) continue;
        if (written->second.lock() == audio->second) continue;
        fs::path file = folder_ / "Audio Files" / fmt::format("{}_{}.wav", safe_file_name(source.name), source.id);
        fs::path kept = file;
        kept += ".stale";
        std::error_code ec;
        fs::rename(file, kept, ec);
        if (!ec) aside.emplace_back(std::move(file), std::move(kept));
    }
    return aside;
}

fs::path Autosaver::document_path(const model::Session& session) const {
    return folder_ / (safe_file_name(session.name) + ".wlark");
}

bool Autosaver::due(Engine& engine) const {
    return clock_() - last_ >= interval && !engine.recording && engine.has_unsaved_changes();
}

std::optional<std::expected<fs::path, CommandError>> Autosaver::tick(Engine& engine) {
    if (!due(engine)) return std::nullopt;
    return save_now(engine);
}

std::optional<std::expected<fs::path, CommandError>> Autosaver::save_now(Engine& engine) {
    if (!engine.has_unsaved_changes()) return std::nullopt;
    const auto now = clock_();
    follow_session(engine);
    const fs::path document = document_path(*engine.session());
    std::error_code ec;
    // Nothing new since the last autosave: the file already holds it.
    if (last_revision_ == engine.revision() && last_document_ == document && fs::exists(document, ec))
        return std::nullopt;
    last_ = now;

    // A folder that cannot be made fails the save below with its own error.
    fs::create_directories(folder_, ec);
    const auto aside = set_aside_stale_audio(*engine.session());
    auto saved = save_session_files(*engine.session(), document, true);
    if (!saved) {
        // The previous autosave still names these files.
        for (const auto& [file, kept] : aside) fs::rename(kept, file, ec);
        base::log_warn(log_target, "autosave failed: {}", saved.error().message());
        return std::unexpected(std::move(saved.error()));
    }
    for (const auto& [file, kept] : aside) fs::remove(kept, ec);
    if (last_document_ && *last_document_ != saved->target) fs::remove(*last_document_, ec);
    last_document_ = saved->target;
    last_revision_ = engine.revision();
    written_audio_.clear();
    for (const auto& [id, audio] : engine.session()->audio_map) written_audio_[id] = audio;
    for (const fs::path& stale : stale_folders_) fs::remove_all(stale, ec);
    stale_folders_.clear();
    base::log_info(log_target, "autosaved to {}", base::utf8_lossy(saved->target.string()));
    return saved->target;
}

}  // namespace wavelark::engine
