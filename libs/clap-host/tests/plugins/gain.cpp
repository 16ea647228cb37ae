// "tovrin.test.gain": the built-in gain's arithmetic behind a CLAP plug-in,
// with a 4-byte state and a floating X11 editor. A click sets the gain and a
// drag with the button held moves it, between a gesture's begin and end (as
// frameworks announce a drag); a click asks the host for a parameter flush,
// as frameworks do, so the edit reaches the host through the flush when no
// block runs. A right click turns the polarity over: a change of its state
// alone, no parameter (the state then holds a fifth byte, 1), told with
// "clap.state" mark_dirty. While its editor exists a timer of the host's
// runs (as frameworks drive their editors).
//
// The window manager's close tells the host (`closed`), or with
// TOVRIN_TEST_GAIN_QUIET_CLOSE set only hides the window, as some
// frameworks do. With TOVRIN_TEST_PLUGIN_LOG set it appends "gui create",
// "gui hide", "gui destroy" and, should the host call its timer without an
// editor, "timer without editor".

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "kit.hpp"
#include "x11_editor.hpp"

namespace {

constexpr clap_id gain_id = 1;
constexpr int editor_width = 240;

using kit::note;

// What the user did in the editor, for the next block or flush to report.
struct EditorEvent {
    enum Kind { Value, Begin, End, Invert } kind;
    float db = 0.0f;
};

// As the built-in gain computes it.
float db_to_gain(float db) {
    if (std::isnan(db) || db <= -144.0f) return 0.0f;
    return std::pow(10.0f, std::min(db, 200.0f) / 20.0f);
}

// The editor's window and what the user does in it, for the next block or flush.
class Editor {
public:
    explicit Editor(const clap_host* host)
        : host_(host), window_({[](Display* display) { return create(display); },
                                [this](Display* display, Window window, const XEvent& event) {
                                    take(display, window, event);
                                },
                                nullptr, nullptr}) {}
    bool start() { return window_.start(); }
    void show() { window_.show(); }
    void hide() { window_.hide(); }
    std::vector<EditorEvent> take_events() {
        std::lock_guard lock(events_mutex_);
        return std::exchange(events_, {});
    }

private:
    static Window create(Display* display) {
        const int screen = DefaultScreen(display);
        const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, editor_width, 80, 0,
                                                  BlackPixel(display, screen), WhitePixel(display, screen));
        XStoreName(display, window, "Tovrin Test Gain");
        Atom delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, window, &delete_atom, 1);
        XSelectInput(display, window, ButtonPressMask | ButtonReleaseMask | Button1MotionMask | StructureNotifyMask);
        return window;
    }
    void take(Display* display, Window window, const XEvent& event) {
        if (event.type == ButtonPress && event.xbutton.button == Button3) {
            add({EditorEvent::Invert});
            if (const auto* state = static_cast<const clap_host_state*>(host_->get_extension(host_, CLAP_EXT_STATE)))
                state->mark_dirty(host_);
            flush();
        } else if (event.type == ButtonPress && event.xbutton.button == Button1) {
            add({EditorEvent::Begin});
            add({EditorEvent::Value, db_at(event.xbutton.x)});
            flush();
        } else if (event.type == MotionNotify) {
            add({EditorEvent::Value, db_at(event.xmotion.x)});
            flush();
        } else if (event.type == ButtonRelease && event.xbutton.button == Button1) {
            add({EditorEvent::End});
            flush();
        } else if (event.type == ClientMessage &&
                   static_cast<Atom>(event.xclient.data.l[0]) == XInternAtom(display, "WM_DELETE_WINDOW", False)) {
            // The host hears of it before the window goes, so a
            // test that sees the window unmapped knows it was told.
            if (!std::getenv("TOVRIN_TEST_GAIN_QUIET_CLOSE"))
                if (const auto* gui = static_cast<const clap_host_gui*>(host_->get_extension(host_, CLAP_EXT_GUI)))
                    gui->closed(host_, false);
            XUnmapWindow(display, window);
            XFlush(display);
        }
    }

    static float db_at(int x) {
        return -96.0f + 120.0f * static_cast<float>(std::clamp(x, 0, editor_width)) / editor_width;
    }
    void add(EditorEvent e) {
        std::lock_guard lock(events_mutex_);
        events_.push_back(e);
    }
    void flush() {
        if (const auto* params = static_cast<const clap_host_params*>(host_->get_extension(host_, CLAP_EXT_PARAMS)))
            params->request_flush(host_);
    }

    const clap_host* host_;
    std::mutex events_mutex_;
    std::vector<EditorEvent> events_;
    // Last: its thread ends before the rest goes.
    kit::X11Editor window_;
};

struct Gain final : kit::Plugin {
    float db = 0.0f;
    std::atomic<bool> inverted{false};
    std::unique_ptr<Editor> editor;
    clap_id timer = CLAP_INVALID_ID;

    // The editor's edits, taken by the next block or flush and reported to the host.
    void report_edit(const clap_output_events* out) {
        if (!editor) return;
        for (const EditorEvent& ev : editor->take_events()) {
            if (ev.kind == EditorEvent::Invert) {
                inverted = !inverted;
            } else if (ev.kind == EditorEvent::Value) {
                db = ev.db;
                clap_event_param_value e{};
                e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
                e.param_id = gain_id;
                e.note_id = -1;
                e.port_index = e.channel = e.key = -1;
                e.value = db;
                out->try_push(out, &e.header);
            } else {
                clap_event_param_gesture e{};
                const std::uint16_t type =
                    ev.kind == EditorEvent::Begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
                e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
                e.param_id = gain_id;
                out->try_push(out, &e.header);
            }
        }
    }
    const clap_host_timer_support* host_timers() const {
        return static_cast<const clap_host_timer_support*>(host_extension(CLAP_EXT_TIMER_SUPPORT));
    }

    clap_process_status process(const clap_process& p) override {
        report_edit(p.out_events);
        const clap_audio_buffer& in = p.audio_inputs[0];
        const clap_audio_buffer& out = p.audio_outputs[0];
        // The gain changes only at events: one factor per stretch between them.
        const std::uint32_t n = p.in_events->size(p.in_events);
        std::uint32_t from = 0;
        for (std::uint32_t next = 0; from < p.frames_count;) {
            for (; next < n; ++next) {
                const clap_event_header* h = p.in_events->get(p.in_events, next);
                if (h->time > from) break;
                if (h->type == CLAP_EVENT_PARAM_VALUE) {
                    const auto* e = reinterpret_cast<const clap_event_param_value*>(h);
                    if (e->param_id == gain_id) db = static_cast<float>(e->value);
                }
            }
            const std::uint32_t to =
                next < n ? std::min(p.in_events->get(p.in_events, next)->time, p.frames_count) : p.frames_count;
            const float g = db_to_gain(db) * (inverted ? -1.0f : 1.0f);
            for (std::uint32_t c = 0; c < out.channel_count; ++c) {
                const float* src = in.data32[std::min(c, in.channel_count - 1)];
                float* dst = out.data32[c];
                for (std::uint32_t t = from; t < to; ++t) dst[t] = src[t] * g;
            }
            from = to;
        }
        return CLAP_PROCESS_CONTINUE;
    }

    const void* extension(std::string_view id) override;
};

Gain& gain(const clap_plugin* p) { return static_cast<Gain&>(kit::self(p)); }

const clap_plugin_params params{
    [](const clap_plugin*) -> std::uint32_t { return 1; },
    [](const clap_plugin*, std::uint32_t index, clap_param_info* info) {
        if (index != 0) return false;
        info->id = gain_id;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE;
        std::strcpy(info->name, "Gain");
        info->min_value = -96.0;
        info->max_value = 24.0;
        info->default_value = 0.0;
        return true;
    },
    [](const clap_plugin* p, clap_id id, double* value) {
        if (id != gain_id) return false;
        *value = gain(p).db;
        return true;
    },
    nullptr,
    nullptr,
    [](const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
        for (std::uint32_t i = 0; i < in->size(in); ++i) {
            const clap_event_header* h = in->get(in, i);
            if (h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) continue;
            const auto* e = reinterpret_cast<const clap_event_param_value*>(h);
            if (e->param_id == gain_id) gain(p).db = static_cast<float>(e->value);
        }
        gain(p).report_edit(out);
    },
};

const clap_plugin_state state{
    [](const clap_plugin* p, const clap_ostream* s) {
        if (s->write(s, &gain(p).db, sizeof(float)) != sizeof(float)) return false;
        const std::uint8_t one = 1;
        return !gain(p).inverted || s->write(s, &one, 1) == 1;
    },
    [](const clap_plugin* p, const clap_istream* s) {
        float db = 0.0f;
        if (s->read(s, &db, sizeof db) != sizeof db || !std::isfinite(db)) return false;
        std::uint8_t flag = 0;
        const bool inverted = s->read(s, &flag, 1) == 1 && flag == 1;
        gain(p).db = db;
        gain(p).inverted = inverted;
        return true;
    },
};

const clap_plugin_timer_support timer_support{[](const clap_plugin* p, clap_id) {
    if (!gain(p).editor) note("timer without editor");
}};

const clap_plugin_gui gui{
    [](const clap_plugin*, const char* api, bool floating) {
        return floating && std::string_view(api) == CLAP_WINDOW_API_X11;
    },
    nullptr,
    [](const clap_plugin* p, const char*, bool) {
        auto editor = std::make_unique<Editor>(gain(p).host);
        if (!editor->start()) return false;
        gain(p).editor = std::move(editor);
        note("gui create");
        if (const auto* timers = gain(p).host_timers()) timers->register_timer(gain(p).host, 50, &gain(p).timer);
        return true;
    },
    [](const clap_plugin* p) {
        note("gui destroy");
        if (const auto* timers = gain(p).host_timers(); timers && gain(p).timer != CLAP_INVALID_ID)
            timers->unregister_timer(gain(p).host, gain(p).timer);
        gain(p).timer = CLAP_INVALID_ID;
        gain(p).editor.reset();
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    [](const clap_plugin* p) {
        if (!gain(p).editor) return false;
        gain(p).editor->show();
        return true;
    },
    [](const clap_plugin* p) {
        note("gui hide");
        if (!gain(p).editor) return false;
        gain(p).editor->hide();
        return true;
    },
};

const void* Gain::extension(std::string_view id) {
    if (id == CLAP_EXT_PARAMS) return &params;
    if (id == CLAP_EXT_STATE) return &state;
    if (id == CLAP_EXT_GUI) return &gui;
    if (id == CLAP_EXT_TIMER_SUPPORT) return &timer_support;
    return nullptr;
}

const char* const features[] = {"audio-effect", "utility", nullptr};
const clap_plugin_descriptor descriptor{
    {1, 2, 2}, "tovrin.test.gain", "Tovrin Test Gain", "Tovrin", "", "", "", "1.0", "A gain", features};

constexpr kit::Entry kit_entries[] = {{&descriptor, &kit::make<Gain>}};

}  // namespace

KIT_EXPORT_ENTRY(1, 2)
