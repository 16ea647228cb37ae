// The module list, the module thread, the class records and shutdown.

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/plugin_scan/library_loader.hpp"
#include "wavelark/plugin_scan/hosting.hpp"
#include "wavelark/plugin_scan/scan.hpp"
#include "wavelark/vst3_host/ffi.hpp"

namespace wavelark::vst3_host {

namespace fs = std::filesystem;

namespace {

// Loads plug-in libraries, keeps them in one process-wide list and reads the classes their
// factories offer. A module is loaded on the main thread if the request comes from there,
// otherwise on a dedicated thread whose result the caller waits for. Each record remembers which
// it was, because shutdown runs a module's exit code on the thread that loaded it. The list's
// mutex guards the entries and is held through a whole load, but is released before exit code
// runs.
constexpr std::size_t max_classes = 1024;
constexpr std::size_t max_bundle_files = 64;

// Entries stay in load order, which shutdown relies on to go backwards. The thread id and the flag
// are atomic because they are also used without the mutex.
struct ModuleList {
    std::mutex mutex;
    std::vector<std::pair<fs::path, std::shared_ptr<Vst3Module>>> entries;
    std::atomic<pid_t> loader_thread{0};
    std::atomic<bool> shut_down{false};
};

ModuleList& module_list() {
    static ModuleList* list = new ModuleList;  // outlives the exit handlers
    return *list;
}

pid_t this_thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }
// On Linux the main thread's id equals the process id.
bool on_main_thread() { return this_thread_id() == getpid(); }

// The "vst3-modules" thread: one job after another, in arrival order.
class ModuleThread {
public:
    static ModuleThread& get() {
        // Never deleted, since the detached thread goes on using its queue and mutex until the
        // process ends.
        static ModuleThread* thread = new ModuleThread;
        return *thread;
    }
    bool running() const { return running_; }
    bool send(std::function<void()> job) {
        // False means the thread could not be started and the job will not run, so the caller must
        // not wait for a reply.
        if (!running_) return false;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        // Notified after the lock is released, so the woken thread does not at once block on it.
        ready_.notify_one();
        return true;
    }

private:
    ModuleThread() {
        try {
            // The members are initialized before this body runs, so the new thread can use the
            // mutex and queue straight away.
            std::thread t([this] {
                pthread_setname_np(pthread_self(), "vst3-modules");
                for (;;) {
                    std::function<void()> job;
                    {
                        std::unique_lock lock(mutex_);
                        // The condition is tested again on each wake, which covers spurious wakes
                        // and jobs queued before the thread first waits.
                        ready_.wait(lock, [&] { return !jobs_.empty(); });
                        job = std::move(jobs_.front());
                        jobs_.pop_front();
                    }
                    // Run without the lock, so others can queue jobs during a slow load. An
                    // exception leaving a job would end the process.
                    job();
                }
            });
            t.detach();
            running_ = true;
        } catch (const std::system_error&) {
            running_ = false;
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
};

// Opens the library, runs its init entry and fetches the factory, in that order. A failure undoes
// what has been done so far, so no half-loaded module is left behind.
Vst3Result<std::shared_ptr<Vst3Module>> load_binary(const fs::path& path, bool on_module_thread) {
    auto fail = [&](std::string message) { return base::fail(Vst3Error::load(path, std::move(message))); };
    plugin_scan::LibraryLoader& loader = plugin_scan::system_loader();
    const auto file = locate_vst3_binary(path);
    if (!file) return fail("no loadable binary");
    auto library = loader.open(*file);
    if (!library) return fail(base::utf8_lossy(plugin_scan::open_failure_message(*file, library.error().text)));
    void* handle = *library;
    vst3::ExitModuleProc exit_entry = nullptr;
    // The init entry is optional. Without it the exit entry is not looked up either, as there is
    // nothing for it to undo.
    if (auto init = loader.symbol(handle, vst3::init_entry_name); init && *init) {
#ifdef _WIN32
        const bool ok = reinterpret_cast<vst3::InitModuleProc>(*init)();
#else
        const bool ok = reinterpret_cast<vst3::InitModuleProc>(*init)(handle);
#endif
        if (!ok) {
            // Only the library is closed here: the exit entry is the counterpart of a successful
            // init and must not follow a failed one.
            loader.close(handle);
            return fail("InitDll failed");
        }
        if (auto exit = loader.symbol(handle, vst3::exit_entry_name); exit && *exit)
            exit_entry = reinterpret_cast<vst3::ExitModuleProc>(*exit);
    }
    // For failures after init: the exit code has to run while the library is still open.
    auto unload_and_fail = [&](std::string message) {
        if (exit_entry) exit_entry();
        loader.close(handle);
        return fail(std::move(message));
    };
    auto entry = loader.symbol(handle, vst3::factory_entry_name);
    if (!entry || !*entry)
        return unload_and_fail("not a VST3 plugin: " +
                               base::utf8_lossy(plugin_scan::symbol_failure_message(
                                   *file, entry ? std::string_view() : std::string_view(entry.error().text))));
    vst3::IPluginFactory* factory = reinterpret_cast<vst3::GetFactoryProc>(*entry)();
    if (!factory) return unload_and_fail("GetPluginFactory returned null");
    return std::make_shared<Vst3Module>(exit_entry, handle, factory, on_module_thread);
}

void finalise(const Vst3Module& module) {
    // The factory's code belongs to the module, so it is released before the exit entry takes the
    // module down.
    module.factory->release();
    if (module.exit_entry) module.exit_entry();
}

}  // namespace

// Two upper-case hex digits per byte, zero padded, so 16 bytes give the 32 digits that
// parse_vst3_id expects. The byte 10 is written "0A".
std::string class_id_text(const ClassId& id) {
    std::string out;
    for (std::uint8_t b : id) out += fmt::format("{:02X}", b);
    return out;
}

std::string fixed_text(const char* buffer, std::size_t size) {
    // A plug-in may fill the field to its last byte without a terminator, so the search stops at
    // size.
    const std::size_t n = std::find(buffer, buffer + size, '\0') - buffer;
    return std::string(base::trim_unicode(base::utf8_lossy(std::string_view(buffer, n))));
}

std::string utf16_text(const vst3::TChar* buffer, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size && buffer[i]; ++i) {
        char32_t c = buffer[i];
        // A high surrogate counts only with a low one right after it, inside the buffer.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < size && buffer[i + 1] >= 0xDC00 && buffer[i + 1] < 0xE000) {
            // Joins the two halves, 10 bits each. D83C and DFB5 give 0x10000 + 0xF000 + 0x3B5 =
            // 0x1F3B5.
            c = 0x10000 + ((c - 0xD800) << 10) + (buffer[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner is no character and becomes the replacement mark,
            // which keeps the UTF-8 output valid.
            c = 0xFFFD;
        }
        base::utf8_append(out, c);
    }
    return std::string(base::trim_unicode(out));
}

// Finds the library to open for a plug-in path: the path itself when it is a plain file, otherwise
// a file in the bundle's folder for this architecture.
std::optional<fs::path> locate_vst3_binary(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!ec && !fs::is_directory(status)) return path;
    if (ec || !fs::is_directory(status)) return std::nullopt;
    const fs::path arch = path / "Contents" / vst3::bundle_arch_folder;
    // The bundle convention names the binary after the bundle, so that file is tried before the
    // folder is searched.
    const fs::path candidate = arch / (plugin_scan::path_stem(path) + "." + vst3::bundle_binary_extension);
    std::error_code cec;
    if (const auto cstatus = fs::status(candidate, cec); !cec && !fs::is_directory(cstatus)) return candidate;
    std::vector<fs::path> files;
    std::size_t seen = 0;
    fs::directory_iterator it(arch, ec);
    if (ec) return std::nullopt;
    // The cap counts matching files only. If reading the folder breaks off, the files found so far
    // are still considered.
    for (; it != fs::directory_iterator() && seen < max_bundle_files; it.increment(ec)) {
        if (ec) break;
        std::error_code fec;
        if (fs::is_directory(it->path(), fec) || fec || !plugin_scan::has_extension(it->path(), vst3::bundle_binary_extension))
            continue;
        files.push_back(it->path());
        ++seen;
    }
    if (files.empty()) return std::nullopt;
    // Folder order is unspecified, so the smallest path is taken to get the same file on each run.
    return *std::min_element(files.begin(), files.end(), plugin_scan::path_less);
}

bool vst3_module_cached(const fs::path& path) {
    ModuleList& list = module_list();
    std::lock_guard lock(list.mutex);
    return std::any_of(list.entries.begin(), list.entries.end(),
                       [&](const auto& e) { return plugin_scan::compare_paths(e.first, path) == 0; });
}

// Gives the cached module for a path or loads it. The lock is held throughout, so two threads
// asking for the same path cannot load it twice; the second waits and then finds the entry.
Vst3Result<std::shared_ptr<Vst3Module>> get_or_load_module(const fs::path& path) {
    ModuleList& list = module_list();
    std::lock_guard lock(list.mutex);
    // Looked up before the shutdown test, so a module still in the list is served even after
    // shutdown.
    for (const auto& [p, module] : list.entries)
        if (plugin_scan::compare_paths(p, path) == 0) return module;
    if (list.shut_down.load() || plugin_scan::plugin_hosting_shut_down())
        return base::fail(Vst3Error::load(path, "plugin hosting has shut down"));
    // Holds the error to return if the thread refuses the job; a load that takes place overwrites
    // it.
    Vst3Result<std::shared_ptr<Vst3Module>> loaded = base::fail(Vst3Error::load(path, "the module thread is not running"));
    if (on_main_thread()) {
        // Remembered because shutdown may only run the exit code of these modules on this same
        // thread.
        list.loader_thread.store(this_thread_id());
        loaded = load_binary(path, false);
    } else {
        // std::function needs a copyable job and a promise cannot be copied, so it is shared by
        // pointer.
        auto reply = std::make_shared<std::promise<Vst3Result<std::shared_ptr<Vst3Module>>>>();
        auto answer = reply->get_future();
        if (ModuleThread::get().send([reply, path] { reply->set_value(load_binary(path, true)); })) loaded = answer.get();
    }
    // Failures are not stored, so the next request for the path tries again.
    if (!loaded) return loaded;
    list.entries.emplace_back(path, *loaded);
    if (!plugin_scan::note_module_loaded(&shutdown_plugin_hosting) && base::log_level_may_pass(base::LogLevel::Warn))
        base::log_warn(ffi_target, "vst3: cannot register the module exit handler");
    return loaded;
}

std::vector<Vst3ClassRecord> read_vst3_classes(vst3::IPluginFactory* factory, std::vector<std::size_t>* unreadable) {
    std::vector<Vst3ClassRecord> out;
    if (!factory) return out;
    // Bounds the loop whatever count the factory reports; a negative one becomes 0.
    const std::size_t count = std::min<std::size_t>(std::max(factory->countClasses(), 0), max_classes);
    auto factory2 = query<vst3::IPluginFactory2>(factory, vst3::IPluginFactory2_iid);
    std::string factory_vendor;
    vst3::PFactoryInfo finfo{};
    if (factory->getFactoryInfo(&finfo) == vst3::kResultOk) factory_vendor = fixed_text(finfo.vendor, sizeof finfo.vendor);
    auto factory3 = query<vst3::IPluginFactory3>(factory, vst3::IPluginFactory3_iid);
    for (std::size_t i = 0; i < count; ++i) {
        Vst3ClassRecord r;
        vst3::PClassInfo2 info2{};
        vst3::PClassInfo info{};
        vst3::PClassInfoW wide{};
        // The richest form is asked for first, then the basic one, then the Unicode one. The first
        // that answers fills the record.
        if (factory2 && factory2->getClassInfo2(static_cast<vst3::int32>(i), &info2) == vst3::kResultOk) {
            std::copy(info2.cid, info2.cid + 16, r.class_id.begin());
            r.category = fixed_text(info2.category, sizeof info2.category);
            r.name = fixed_text(info2.name, sizeof info2.name);
            r.sub_categories = fixed_text(info2.subCategories, sizeof info2.subCategories);
            r.version = fixed_text(info2.version, sizeof info2.version);
            r.sdk_version = fixed_text(info2.sdkVersion, sizeof info2.sdkVersion);
            r.vendor = fixed_text(info2.vendor, sizeof info2.vendor);
            // A class may leave its vendor blank, in which case the factory's own vendor is used.
            if (r.vendor.empty()) r.vendor = factory_vendor;
        } else if (factory->getClassInfo(static_cast<vst3::int32>(i), &info) == vst3::kResultOk) {
            std::copy(info.cid, info.cid + 16, r.class_id.begin());
            r.category = fixed_text(info.category, sizeof info.category);
            r.name = fixed_text(info.name, sizeof info.name);
            r.vendor = factory_vendor;
        } else if (factory3 && factory3->getClassInfoUnicode(static_cast<vst3::int32>(i), &wide) == vst3::kResultOk) {
            // Some classes are given only in the factory's Unicode form.
            std::copy(wide.cid, wide.cid + 16, r.class_id.begin());
            r.category = fixed_text(wide.category, sizeof wide.category);
            r.name = utf16_text(wide.name, std::size(wide.name));
            r.sub_categories = fixed_text(wide.subCategories, sizeof wide.subCategories);
            r.version = utf16_text(wide.version, std::size(wide.version));
            r.sdk_version = utf16_text(wide.sdkVersion, std::size(wide.sdkVersion));
            r.vendor = utf16_text(wide.vendor, std::size(wide.vendor));
            if (r.vendor.empty()) r.vendor = factory_vendor;
        } else {
            // The factory's index is reported and the class left out, so later records move up and
            // their place no longer equals that index.
            if (unreadable) unreadable->push_back(i);
            continue;
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Runs the exit code of modules no longer in use. Those still held, or loaded on a thread this
// call cannot act for, stay in the list untouched.
void shutdown_plugin_hosting() {
    ModuleList& list = module_list();
    // The exchange lets one caller through. Setting the flag before taking the lock also makes a
    // load waiting for the mutex fail once it gets it.
    if (list.shut_down.exchange(true)) return;
    std::vector<std::shared_ptr<Vst3Module>> local;
    std::vector<std::shared_ptr<Vst3Module>> on_thread;
    {
        std::lock_guard lock(list.mutex);
        const bool is_loader = this_thread_id() == list.loader_thread.load();
        std::vector<std::pair<fs::path, std::shared_ptr<Vst3Module>>> kept;
        // Goes backwards so that modules are taken down in the opposite order to their loading.
        for (auto it = list.entries.rbegin(); it != list.entries.rend(); ++it) {
            const auto& module = it->second;
            // A count above 1 means something outside the list, such as an instance, still holds
            // the module, and its exit code must not run under it.
            if ((!module->loaded_on_module_thread && !is_loader) || module.use_count() > 1) {
                kept.push_back(std::move(*it));
                continue;
            }
            (module->loaded_on_module_thread ? on_thread : local).push_back(module);
        }
        // The kept entries were gathered backwards, so this restores their load order.
        std::reverse(kept.begin(), kept.end());
        list.entries = std::move(kept);
    }
    // Plug-in code runs here without the mutex, so it cannot block others using the list.
    for (const auto& module : local) finalise(*module);
    if (on_thread.empty()) return;
    ModuleThread& thread = ModuleThread::get();
    if (!thread.running()) {
        // With no module thread the exit entries are not called, as they belong on that thread;
        // just the factories are released.
        for (const auto& module : on_thread) module->factory->release();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    // The job has its own copies of the module pointers and of the promise, so both stay valid if
    // this function stops waiting and returns first.
    if (!thread.send([modules = on_thread, done] {
            for (const auto& module : modules) finalise(*module);
            done->set_value();
        }))
        return;
    // Past the bound a module's exit code may still run there: the program
    // must then end without destroying the statics that code may use.
    if (finished.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        plugin_scan::note_plugin_code_left_running();
        base::log_warn(ffi_target, "vst3: a module's exit call did not return within 5 s; it is left running");
    }
}

}  // namespace wavelark::vst3_host
