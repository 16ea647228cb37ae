// The plug-in's floating editor, driven from the interface thread. Every call
// into "clap.gui" happens under the editor mutex; the pump lets go of it
// before it takes the edit list, so the two locks are never held together.

#include <string>
#include <vector>

#include "wavelark/base/text.hpp"
#include "wavelark/clap_host/ffi.hpp"

namespace wavelark::clap_host {

namespace {

// Linux editors are X11 windows of their own; Windows ones are "win32".
#ifdef _WIN32
constexpr const char* editor_api = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* editor_api = CLAP_WINDOW_API_X11;
#endif

// Frameworks refuse to build a Linux editor without the host's event loop
// extensions, so the host extensions the plug-in missed are named.
std::string create_failure(const ClapHostShared& shared) {
    std::string text = "the plugin could not create its editor";
    const std::vector<std::string> missed = shared.loop.unanswered();
    if (missed.empty()) return text;
    text += missed.size() == 1 ? "; it asked for a host extension Tovrin Audio does not offer: "
                               : "; it asked for host extensions Tovrin Audio does not offer: ";
    for (std::size_t i = 0; i < missed.size(); ++i) text += (i ? ", " : "") + base::utf8_lossy(missed[i]);
    return text;
}

void destroy_locked(ClapEditorState& s) {
    if (s.created && s.has_editor && s.gui && s.gui->destroy) s.gui->destroy(s.plugin);
    s.created = false;
    s.visible = false;
    s.windows.forget();
    s.host_shared->editor_created.store(false, std::memory_order_release);
}

}  // namespace

base::Result<void> ClapEditorState::open(std::string_view title) {
    std::lock_guard lock(mutex);
    if (!has_editor || !gui) return base::fail(std::string("this plugin has no editor"));
    if (created) {
        if (gui->show) gui->show(plugin);
        visible = true;
        windows.after_show();
        return {};
    }
    if (!gui->is_api_supported || !gui->create) return base::fail(std::string("incomplete clap.gui extension"));
    if (!gui->is_api_supported(plugin, editor_api, true))
        return base::fail(
            std::string("this plugin offers only an embedded editor; Tovrin Audio hosts floating CLAP editors"));
    host_shared->editor_closed.store(false, std::memory_order_release);
    windows.before_create();
    if (!gui->create(plugin, editor_api, true)) return base::fail(create_failure(*host_shared));
    created = true;
    host_shared->editor_created.store(true, std::memory_order_release);
    if (gui->set_scale) gui->set_scale(plugin, 1.0);
    if (gui->suggest_title && title.find('\0') == std::string_view::npos) {
        const std::string text(title);
        gui->suggest_title(plugin, text.c_str());
    }
    if (gui->show && gui->show(plugin)) {
        visible = true;
        windows.after_show();
        return {};
    }
    destroy_locked(*this);
    return base::fail(std::string("the plugin could not show its editor"));
}

void ClapEditorState::close() {
    std::lock_guard lock(mutex);
    destroy_locked(*this);
}

bool ClapEditorState::is_open() const {
    std::lock_guard lock(mutex);
    return has_editor && created && visible;
}

std::vector<std::pair<clap_id, double>> ClapEditorState::pump() {
    {
        std::lock_guard lock(mutex);
        if (!has_editor) return {};
        if (ClapHostShared::take(host_shared->callback_requested) && plugin->on_main_thread) plugin->on_main_thread(plugin);
        host_shared->loop.run(plugin, HostLoop::Clock::now());
        if (created) {
            if (ClapHostShared::take(host_shared->editor_closed)) {
                destroy_locked(*this);
            } else if (gui) {
                if (gui->show && ClapHostShared::take(host_shared->show_requested)) {
                    visible = gui->show(plugin);
                    if (visible) windows.after_show();
                }
                if (gui->hide && ClapHostShared::take(host_shared->hide_requested)) {
                    gui->hide(plugin);
                    visible = false;
                    windows.forget();
                }
                // Closed by the window manager without a word to the host
                // (some plug-ins only hide their window then): closed the
                // plug-in's way, hidden and destroyed, so nothing of that
                // editor (its timers, a later show) runs on; the next open
                // creates it anew.
                if (visible && !windows.still_shown()) {
                    if (gui->hide) gui->hide(plugin);
                    destroy_locked(*this);
                }
            }
        }
    }
    std::vector<std::pair<clap_id, double>> out;
    std::lock_guard lock(host_shared->edits.mutex);
    out.assign(host_shared->edits.pairs.begin(), host_shared->edits.pairs.end());
    host_shared->edits.pairs.clear();
    return out;
}

}  // namespace wavelark::clap_host
