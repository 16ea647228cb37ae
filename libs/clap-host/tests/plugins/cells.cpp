// "tovrin.test.cells": eight cells kept in its state alone, no parameter, as
// a step editor keeps its pattern. Its floating X11 editor ("Tovrin Test
// Cells", eight cells of 30 by 40 pixels in a row) turns cell i over with a
// left click on it and tells the host with "clap.state" mark_dirty; a filled
// cell is drawn black. The state is one byte, bit i for cell i. The audio is
// the input times (cells + 1) / 256, so a level says exactly which cells are
// set.

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "kit.hpp"
#include "x11_editor.hpp"

namespace {

constexpr int cell_width = 30;
constexpr int cell_height = 40;
constexpr int cell_count = 8;

// The editor's window: a click turns a cell over at once, in the plug-in's
// state; the window draws the cells whenever they change.
class Editor {
public:
    Editor(const clap_host* host, std::atomic<std::uint8_t>& cells)
        : host_(host), cells_(cells),
          window_({[this](Display* display) { return create(display); },
                   [this](Display*, Window, const XEvent& event) { take(event); },
                   [this](Display* display, Window window) { draw_if_changed(display, window); },
                   [this](Display* display) { XFreeGC(display, gc_); }}) {}
    bool start() { return window_.start(); }
    void show() { window_.show(); }
    void hide() { window_.hide(); }

private:
    Window create(Display* display) {
        const int screen = DefaultScreen(display);
        const Window window =
            XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, cell_width * cell_count, cell_height, 0,
                                BlackPixel(display, screen), WhitePixel(display, screen));
        XStoreName(display, window, "Tovrin Test Cells");
        XSelectInput(display, window, ButtonPressMask | ExposureMask | StructureNotifyMask);
        gc_ = XCreateGC(display, window, 0, nullptr);
        XSetForeground(display, gc_, BlackPixel(display, screen));
        return window;
    }
    void take(const XEvent& event) {
        if (event.type == Expose) drawn_ = -1;
        if (event.type != ButtonPress || event.xbutton.button != Button1 || event.xbutton.x < 0 ||
            event.xbutton.x >= cell_width * cell_count)
            return;
        cells_.fetch_xor(static_cast<std::uint8_t>(1u << (event.xbutton.x / cell_width)));
        if (const auto* state = static_cast<const clap_host_state*>(host_->get_extension(host_, CLAP_EXT_STATE)))
            state->mark_dirty(host_);
    }
    // A click, a loaded state or an expose: the cells as they are now.
    void draw_if_changed(Display* display, Window window) {
        const std::uint8_t cells = cells_.load();
        if (cells == drawn_) return;
        XClearWindow(display, window);
        for (int i = 0; i < cell_count; ++i) {
            if (cells & (1u << i)) XFillRectangle(display, window, gc_, i * cell_width, 0, cell_width, cell_height);
            else XDrawRectangle(display, window, gc_, i * cell_width, 0, cell_width - 1, cell_height - 1);
        }
        XFlush(display);
        drawn_ = cells;
    }

    const clap_host* host_;
    std::atomic<std::uint8_t>& cells_;
    GC gc_ = nullptr;
    int drawn_ = -1;  // the editor's thread alone
    // Last: its thread ends before the rest goes.
    kit::X11Editor window_;
};

struct Cells final : kit::Plugin {
    std::atomic<std::uint8_t> cells{0};
    std::unique_ptr<Editor> editor;

    clap_process_status process(const clap_process& p) override {
        const clap_audio_buffer& in = p.audio_inputs[0];
        const clap_audio_buffer& out = p.audio_outputs[0];
        const float g = static_cast<float>(cells.load() + 1) / 256.0f;
        for (std::uint32_t c = 0; c < out.channel_count; ++c) {
            const float* src = in.data32[std::min(c, in.channel_count - 1)];
            float* dst = out.data32[c];
            for (std::uint32_t t = 0; t < p.frames_count; ++t) dst[t] = src[t] * g;
        }
        return CLAP_PROCESS_CONTINUE;
    }

    const void* extension(std::string_view id) override;
};

Cells& cells(const clap_plugin* p) { return static_cast<Cells&>(kit::self(p)); }

const clap_plugin_state state{
    [](const clap_plugin* p, const clap_ostream* s) {
        const std::uint8_t byte = cells(p).cells.load();
        return s->write(s, &byte, 1) == 1;
    },
    [](const clap_plugin* p, const clap_istream* s) {
        std::uint8_t byte = 0;
        if (s->read(s, &byte, 1) != 1) return false;
        cells(p).cells = byte;
        return true;
    },
};

const clap_plugin_gui gui{
    [](const clap_plugin*, const char* api, bool floating) {
        return floating && std::string_view(api) == CLAP_WINDOW_API_X11;
    },
    nullptr,
    [](const clap_plugin* p, const char*, bool) {
        auto editor = std::make_unique<Editor>(cells(p).host, cells(p).cells);
        if (!editor->start()) return false;
        cells(p).editor = std::move(editor);
        return true;
    },
    [](const clap_plugin* p) { cells(p).editor.reset(); },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    [](const clap_plugin* p) {
        if (!cells(p).editor) return false;
        cells(p).editor->show();
        return true;
    },
    [](const clap_plugin* p) {
        if (!cells(p).editor) return false;
        cells(p).editor->hide();
        return true;
    },
};

const void* Cells::extension(std::string_view id) {
    if (id == CLAP_EXT_STATE) return &state;
    if (id == CLAP_EXT_GUI) return &gui;
    return nullptr;
}

const char* const features[] = {"audio-effect", "utility", nullptr};
const clap_plugin_descriptor descriptor{
    {1, 2, 2}, "tovrin.test.cells", "Tovrin Test Cells", "Tovrin", "", "", "", "1.0", "Cells kept in its state",
    features};

constexpr kit::Entry kit_entries[] = {{&descriptor, &kit::make<Cells>}};

}  // namespace

KIT_EXPORT_ENTRY(1, 2)
