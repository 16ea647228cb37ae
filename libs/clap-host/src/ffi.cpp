// The module cache, the descriptors, the host object and the plug-in's life
// outside processing.

#include "wavelark/clap_host/ffi.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/plugin_host/crash_note.hpp"
#include "wavelark/plugin_scan/hosting.hpp"
#include "wavelark/plugin_scan/scan.hpp"

namespace wavelark::clap_host {

namespace fs = std::filesystem;

namespace {

// These caps bound loops over counts and lists that come from the plug-in or its bundle, so a
// wrong count or a list without its end marker cannot run on.
constexpr std::size_t max_descriptors = 1024;
constexpr std::size_t max_features = 64;
constexpr std::size_t max_bundle_files = 64;

// The mutex guards all the fields. Each module is held exactly twice, once by path and once in
// load order, and shutdown_clap_hosting relies on that count to tell whether an instance still
// uses it.
struct ModuleCache {
    std::mutex mutex;
    std::map<fs::path, std::shared_ptr<ClapModule>, decltype(&plugin_scan::path_less)> modules{&plugin_scan::path_less};
    std::vector<std::shared_ptr<ClapModule>> load_order;  // the same modules, oldest first
    bool shut_down = false;
};

// Never destroyed: a module's deinit must not run from a static destructor,
// after the module's own statics are gone.
ModuleCache& module_cache() {
    static ModuleCache* cache = new ModuleCache;
    return *cache;
}

ClapHostShared* shared_of(const ::clap_host* host) {
    return host ? static_cast<ClapHostShared*>(host->host_data) : nullptr;
}

// Callbacks only raise a flag, which stays up until its reader takes it, so several requests
// before then count as one. A null host or null host_data is ignored.
void set_flag(const ::clap_host* host, std::atomic<bool> ClapHostShared::*flag) {
    if (ClapHostShared* shared = shared_of(host)) (shared->*flag).store(true, std::memory_order_release);
}

const clap_host_log host_log_table{&host_log};
// The entries follow the ABI's order: resize hints changed, request resize, request show, request
// hide, closed. A plug-in may call these while the pump holds the editor mutex, so show, hide and
// closed are only recorded for ClapEditorState::pump; acting on them here would mean taking that
// mutex a second time on one thread.
const clap_host_gui host_gui_table{
    [](const ::clap_host*) {},
    [](const ::clap_host*, std::uint32_t, std::uint32_t) { return true; },
    [](const ::clap_host* host) {
        set_flag(host, &ClapHostShared::show_requested);
        return true;
    },
    [](const ::clap_host* host) {
        set_flag(host, &ClapHostShared::hide_requested);
        return true;
    },
    [](const ::clap_host* host, bool) { set_flag(host, &ClapHostShared::editor_closed); },
};
const clap_host_params host_params_table{
    [](const ::clap_host*, std::uint32_t) {},
    [](const ::clap_host*, clap_id, std::uint32_t) {},
    [](const ::clap_host* host) { set_flag(host, &ClapHostShared::flush_requested); },
};
// ClapStateWatch takes this flag on the interface thread.
const clap_host_state host_state_table{
    [](const ::clap_host* host) { set_flag(host, &ClapHostShared::state_changed); }};
const clap_host_latency host_latency_table{
    [](const ::clap_host* host) { set_flag(host, &ClapHostShared::latency_changed); }};

constexpr char host_name[] = "Tovrin Audio";
constexpr char host_vendor[] = "Tovrin";
constexpr char host_url[] = "https://tovrin.audio";
constexpr char host_version[] = "0.1.0";

}  // namespace

// The result is a copy, so it does not depend on how long the plug-in keeps its string. The
// fallback stands in for a null pointer only; an empty string stays empty.
std::string c_text(const char* text, std::string_view fallback) {
    return text ? base::utf8_lossy(text) : std::string(fallback);
}

// clap_load builds a ClapModule only after init has succeeded, so deinit here is the counterpart
// of that one init.
ClapModule::~ClapModule() {
    if (entry && entry->deinit) entry->deinit();
}

// A path that is not a directory is returned as it is. A directory is treated as a bundle: first
// the file in Contents/MacOS named after the bundle's stem, then the smallest path among the files
// found there. A path that cannot be examined, or a bundle without files, gives none.
std::optional<fs::path> locate_clap_binary(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!ec && !fs::is_directory(status)) return path;
    if (ec || !fs::is_directory(status)) return std::nullopt;
    const fs::path macos = path / "Contents" / "MacOS";
    const fs::path candidate = macos / plugin_scan::path_stem(path);
    std::error_code cec;
    const auto cstatus = fs::status(candidate, cec);
    if (!cec && !fs::is_directory(cstatus)) return candidate;
    std::vector<fs::path> files;
    fs::directory_iterator it(macos, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator() && files.size() < max_bundle_files; it.increment(ec)) {
        if (ec) break;
        std::error_code fec;
        // The entry has its own error code: one that cannot be examined is skipped and the walk
        // goes on. is_directory also answers false on an error, hence the second test.
        if (!fs::is_directory(it->path(), fec) && !fec) files.push_back(it->path());
    }
    if (files.empty()) return std::nullopt;
    // Directory order is unspecified; taking the smallest path gives the same choice each time, as
    // long as the folder holds no more files than the cap.
    return *std::min_element(files.begin(), files.end(), plugin_scan::path_less);
}

// The key is the path as the caller gave it, not the binary found inside a bundle. Failed loads
// are not stored, so they answer false.
bool clap_module_cached(const fs::path& path) {
    ModuleCache& cache = module_cache();
    std::lock_guard lock(cache.mutex);
    return cache.modules.contains(path);
}

ClapResult<std::shared_ptr<ClapModule>> clap_load(const fs::path& path) { return clap_load(path, system_loader()); }

// The cache mutex is held through the library's opening and the plug-in's init, so two threads
// asking for one path load it once. The mutex is not recursive: code reached from init must not
// call back into the cache. A failure leaves no entry, and the next call tries again.
ClapResult<std::shared_ptr<ClapModule>> clap_load(const fs::path& path, LibraryLoader& loader) {
    ModuleCache& cache = module_cache();
    std::lock_guard lock(cache.mutex);
    // Looked up before the shutdown test, so a module that shutdown kept for a live instance is
    // still found.
    if (const auto it = cache.modules.find(path); it != cache.modules.end()) return it->second;
    auto fail = [&](std::string message) { return base::fail(ClapError::load(path, std::move(message))); };
    if (cache.shut_down || plugin_scan::plugin_hosting_shut_down()) return fail("plugin hosting has shut down");

    const auto file = locate_clap_binary(path);
    if (!file) return fail("no loadable binary");
    auto library = loader.open(*file);
    if (!library) return fail(base::utf8_lossy(open_failure_message(*file, library.error().text)));
    void* handle = *library;
    // Every failure once the library is open leaves through here, so the handle is not leaked.
    auto unload_and_fail = [&](std::string message) {
        loader.close(handle);
        return fail(std::move(message));
    };
    auto symbol = loader.symbol(handle, "clap_entry");
    if (!symbol)
        return unload_and_fail("not a CLAP plugin: " +
                               base::utf8_lossy(symbol_failure_message(*file, symbol.error().text)));
    // A symbol lookup can succeed and still yield a null address, so this comes before the first
    // read through the pointer.
    if (!*symbol) return unload_and_fail("null clap_entry");
    const auto* entry = static_cast<const clap_plugin_entry*>(*symbol);
    // Major version 0 is refused before any function pointer of the entry is used: 0.26 fails
    // here, 1.0 and above pass.
    if (entry->clap_version.major == 0)
        return unload_and_fail(
            fmt::format("unsupported CLAP version {}.{}", entry->clap_version.major, entry->clap_version.minor));
    if (!entry->init || !entry->get_factory) return unload_and_fail("incomplete clap_entry");
    // init receives the path the caller gave, which for a bundle is the bundle and not the binary
    // inside it. It goes over as a C string, which an embedded NUL would cut short.
    const std::string text = base::utf8_lossy(path.string());
    if (text.find('\0') != std::string::npos) return unload_and_fail("path contains NUL");
    if (!entry->init(text.c_str())) return unload_and_fail("clap_entry.init failed");
    const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    // init has succeeded by now but no ClapModule exists to undo it, so deinit is called by hand,
    // before the library is closed.
    if (!factory) {
        if (entry->deinit) entry->deinit();
        return unload_and_fail("no plugin factory");
    }
    auto module = std::make_shared<ClapModule>(entry, factory, handle);
    cache.modules.emplace(path, module);
    cache.load_order.push_back(module);
    // Registering the exit handler may fail without failing the load; the module is already cached
    // and usable, so this only warns.
    if (!plugin_scan::note_module_loaded(&shutdown_clap_hosting) && base::log_level_may_pass(base::LogLevel::Warn))
        base::log_warn(ffi_target, "clap: cannot register the module exit handler");
    return module;
}

// Splits the modules into those an instance still uses, which stay cached, and the rest, which are
// ended. The flag is set under the same lock, so no new module can slip in afterwards, and a
// second call returns at once.
void shutdown_clap_hosting() {
    ModuleCache& cache = module_cache();
    std::vector<std::shared_ptr<ClapModule>> ending;
    {
        std::lock_guard lock(cache.mutex);
        if (std::exchange(cache.shut_down, true)) return;
        std::vector<std::shared_ptr<ClapModule>> kept;
        // Taken by reference: a copy would raise each count to 3 and make every module look in
        // use.
        for (auto& module : cache.load_order) {
            // The cache holds two references (map and order); an instance
            // holds a third.
            if (module.use_count() > 2) kept.push_back(module);
            else ending.push_back(module);
        }
        // Dropping the idle modules from the map and the order leaves `ending` with the cache's
        // last reference to each. They are released after the lock is gone, so the plug-ins'
        // deinit does not run under the cache mutex.
        for (auto it = cache.modules.begin(); it != cache.modules.end();)
            it = std::find(kept.begin(), kept.end(), it->second) == kept.end() ? cache.modules.erase(it) : std::next(it);
        cache.load_order = std::move(kept);
    }
    // Newest first: deinit (the module's destructor).
    while (!ending.empty()) ending.pop_back();
}

// Rows keep the factory's order. A descriptor that is null or has no id is skipped, since nothing
// could create it later, so a row's position need not match its factory index.
std::vector<ClapDescriptor> read_clap_descriptors(const ClapModule& module) {
    std::vector<ClapDescriptor> out;
    const clap_plugin_factory* f = module.factory;
    if (!f || !f->get_plugin_count || !f->get_plugin_descriptor) return out;
    // The plug-in's count is clamped: a reported 5000 reads the first 1024.
    const std::uint32_t n = std::min<std::uint32_t>(f->get_plugin_count(f), max_descriptors);
    for (std::uint32_t i = 0; i < n; ++i) {
        const clap_plugin_descriptor* d = f->get_plugin_descriptor(f, i);
        if (!d || !d->id) continue;
        ClapDescriptor row;
        row.id = c_text(d->id);
        row.name = c_text(d->name, row.id);
        row.vendor = c_text(d->vendor);
        row.version = c_text(d->version);
        row.description = c_text(d->description);
        // The feature list ends at a null pointer; the cap ends it when that is missing.
        if (d->features)
            for (std::size_t k = 0; k < max_features && d->features[k]; ++k) row.features.push_back(c_text(d->features[k]));
        out.push_back(std::move(row));
    }
    return out;
}

// The host object keeps a plain pointer to `shared`, which must therefore outlive it. Clearing the
// object first leaves no field unset.
void fill_host_object(::clap_host& host, ClapHostShared* shared) {
    host = {};
    host.clap_version = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};
    host.host_data = shared;
    host.name = host_name;
    host.vendor = host_vendor;
    host.url = host_url;
    host.version = host_version;
    host.get_extension = &host_extension;
    host.request_restart = [](const ::clap_host* h) { set_flag(h, &ClapHostShared::restart_requested); };
    host.request_process = [](const ::clap_host*) {};
    host.request_callback = [](const ::clap_host* h) { set_flag(h, &ClapHostShared::callback_requested); };
}

// The returned tables are not tied to one instance. An unknown id is noted in the loop's list,
// from which the editor's failure message names what was missing.
const void* host_extension(const ::clap_host* host, const char* id) {
    if (!id) return nullptr;
    const std::string_view name(id);
    if (name == CLAP_EXT_LOG) return &host_log_table;
    if (name == CLAP_EXT_GUI) return &host_gui_table;
    if (name == CLAP_EXT_PARAMS) return &host_params_table;
    if (name == CLAP_EXT_STATE) return &host_state_table;
    if (name == CLAP_EXT_LATENCY) return &host_latency_table;
    if (name == CLAP_EXT_TIMER_SUPPORT) return host_timer_support();
    if (name == CLAP_EXT_POSIX_FD_SUPPORT) return host_posix_fd_support();
    // The id is cut to 256 characters, so an overlong one cannot fill the list's storage.
    if (ClapHostShared* shared = shared_of(host)) shared->loop.note_unanswered(name.substr(0, 256));
    return nullptr;
}

void host_log(const ::clap_host*, clap_log_severity severity, const char* message) {
    const base::LogLevel level = severity == CLAP_LOG_ERROR || severity == CLAP_LOG_FATAL ? base::LogLevel::Error
                                 : severity == CLAP_LOG_WARNING                           ? base::LogLevel::Warn
                                                                                          : base::LogLevel::Debug;
    // Tested before the text is converted, so a message nobody will see costs no string.
    if (!base::log_level_may_pass(level)) return;
    base::log(level, ffi_target, "clap plugin: {}", c_text(message));
}

ClapInstance::ClapInstance(std::shared_ptr<ClapModule> module_ref, std::unique_ptr<::clap_host> host_object,
                           std::shared_ptr<ClapHostShared> shared, const clap_plugin* p)
    : editor(std::make_shared<ClapEditorState>()),
      host(std::move(host_object)),
      host_shared(std::move(shared)),
      module(std::move(module_ref)),
      plugin(p) {
    // Reserved up front, so that filling these up to event_capacity later does not allocate.
    input_events.reserve(event_capacity);
    output_edits.reserve(event_capacity);
    reported.reserve(event_capacity);
    editor->host_shared = host_shared;
    editor->plugin = p;
}

// The order matters: the editor goes first, then processing stops, then the plug-in is destroyed,
// and only then are the host object and the module it may still use released.
ClapInstance::~ClapInstance() {
    {
        // Editor links may still share this state on the interface thread. The lock waits for a
        // running pump to finish, and the cleared flags make a later open fail and a later pump
        // return nothing.
        std::lock_guard lock(editor->mutex);
        if (editor->created && editor->has_editor && editor->gui && editor->gui->destroy) editor->gui->destroy(plugin);
        editor->created = editor->visible = editor->has_editor = editor->alive = false;
        host_shared->loop.clear();
    }
    deactivate();
    if (alive && plugin->destroy) plugin->destroy(plugin);
    alive = false;
    editor.reset();
    input_events = {};
    output_edits = {};
    reported = {};
    // The host object points into host_shared and so goes before it. The module is last, because
    // letting go of it may run deinit, which has to follow the plug-in's destroy.
    host.reset();
    host_shared.reset();
    module.reset();
}

// CLAP wants processing stopped before deactivation. The two flags make the call harmless when the
// plug-in is already inactive, as in activate and the destructor.
void ClapInstance::deactivate() {
    if (processing) {
        if (plugin->stop_processing) plugin->stop_processing(plugin);
        processing = false;
    }
    if (activated) {
        if (plugin->deactivate) plugin->deactivate(plugin);
        activated = false;
    }
}

// Rate and block size can change only while the plug-in is inactive, so any earlier activation is
// ended first. After a failure the instance stays inactive and max_frames keeps its previous
// value.
ClapResult<void> ClapInstance::activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max) {
    deactivate();
    if (!plugin->activate) return base::fail(ClapError::processing("plugin has no activate"));
    // The lambda's scope ends the crash note as soon as the plug-in's activate returns.
    const bool done = [&] {
        const plugin_host::PluginCallNote note(fmt::format("clap:{}", plugin->desc && plugin->desc->id ? plugin->desc->id : ""));
        return plugin->activate(plugin, sample_rate, min_frames, max);
    }();
    if (!done) return base::fail(ClapError::processing("activate failed"));
    activated = true;
    max_frames = max;
    return {};
}

// Follows CLAP's order: create, init, then the extension queries, which are not allowed before
// init. The results may be null, meaning the plug-in lacks that extension.
ClapResult<std::unique_ptr<ClapInstance>> create_clap_instance(std::shared_ptr<ClapModule> module,
                                                               std::string_view plugin_id) {
    const clap_plugin_factory* f = module->factory;
    if (!f || !f->create_plugin) return base::fail(ClapError::create(plugin_id, "factory cannot create plugins"));
    if (plugin_id.find('\0') != std::string_view::npos) return base::fail(ClapError::create(plugin_id, "id contains NUL"));
    const std::string id(plugin_id);
    // The plug-in's own code runs from here on: noted, so that a crash in it is known at the next start.
    const std::string full_id = "clap:" + id;
    if (plugin_host::plugin_is_held(full_id))
        return base::fail(ClapError::create(plugin_id, "it ended the last run; rescan the plugins to try it again"));
    const plugin_host::PluginCallNote note(full_id);
    auto shared = std::make_shared<ClapHostShared>();
    // On the heap because the plug-in keeps this address: moving the unique_ptr into the instance
    // leaves the object where it is.
    auto host = std::make_unique<::clap_host>();
    fill_host_object(*host, shared.get());
    const clap_plugin* p = f->create_plugin(f, host.get(), id.c_str());
    if (!p) return base::fail(ClapError::create(plugin_id, "factory returned no instance"));
    // The instance takes over the plug-in before init is called, so a failed init still destroys
    // it through the instance's destructor, with the crash note in force.
    auto instance = std::make_unique<ClapInstance>(std::move(module), std::move(host), std::move(shared), p);
    if (!p->init || !p->init(p)) return base::fail(ClapError::create(plugin_id, "plugin init failed"));
    auto ext = [&](const char* name) { return p->get_extension ? p->get_extension(p, name) : nullptr; };
    instance->params = static_cast<const clap_plugin_params*>(ext(CLAP_EXT_PARAMS));
    instance->audio_ports = static_cast<const clap_plugin_audio_ports*>(ext(CLAP_EXT_AUDIO_PORTS));
    instance->latency = static_cast<const clap_plugin_latency*>(ext(CLAP_EXT_LATENCY));
    instance->note_ports = static_cast<const clap_plugin_note_ports*>(ext(CLAP_EXT_NOTE_PORTS));
    instance->state = static_cast<const clap_plugin_state*>(ext(CLAP_EXT_STATE));
    const auto* gui = static_cast<const clap_plugin_gui*>(ext(CLAP_EXT_GUI));
    {
        // The editor part is filled in under its mutex, as it is read. A null gui leaves
        // has_editor false, and open then reports that there is no editor.
        std::lock_guard lock(instance->editor->mutex);
        instance->editor->gui = gui;
        instance->editor->params = instance->params;
        instance->editor->has_editor = gui != nullptr;
    }
    return instance;
}

}  // namespace wavelark::clap_host
