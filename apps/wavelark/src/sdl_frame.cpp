// The window frame on SDL2, OpenGL 3 and Dear ImGui 1.86.
//
// Only ImGui's OpenGL 3 renderer is used; the platform half is ours, so that
// every input reaches ImGuiIO from the raw-input list after the
// application's hook (ImGui's SDL back end would poll the real mouse).

#include <array>

#include <SDL.h>
#include <SDL_opengl.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string_view>
#include <utility>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

#include <fmt/format.h>

#include "wavelark/base/log.hpp"
#include "wavelark/desktop_ui/dock_area.hpp"
#include "wavelark/desktop_ui/edit_cursors.hpp"
#include "wavelark/desktop_ui/fonts.hpp"
#include "wavelark/desktop_ui/text_field.hpp"
#include "wavelark/desktop_ui/toolkit_context.hpp"
#include "wavelark/desktop_ui/theme.hpp"
#include "wavelark/shell/frame.hpp"
#include "wavelark/shell/imgui_input.hpp"
#include "wavelark/shell/startup.hpp"
#include "wavelark/shell/termination.hpp"

namespace wavelark::shell {

// x11_title.cpp: the window's UTF-8 name and its Latin-1 legacy name, which SDL
// leaves wrong in the C locale.
void set_x11_window_names(SDL_Window* window, std::string_view title);
// gl_context.cpp: the OpenGL context current on this thread, as the system has it.
void* native_current_gl_context();

namespace {

using Clock = std::chrono::steady_clock;
using desktop_ui::Key;
using desktop_ui::RawEvent;

// Wakes the event loop; outlives the window, so late calls from other
// threads (the control server's) are harmless.
class Waker {
public:
    explicit Waker(Uint32 event_type) : event_type_(event_type), main_(std::this_thread::get_id()) {}

    void request_after(double seconds) {
        const auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(seconds, 0.0)));
        std::lock_guard lock(mutex_);
        if (!alive_) return;
        if (!deadline_ || when < *deadline_) deadline_ = when;
        if (std::this_thread::get_id() != main_) {
            SDL_Event e{};
            e.type = event_type_;
            SDL_PushEvent(&e);
        }
    }
    // The deadline, cleared when it has passed.
    std::optional<Clock::time_point> deadline() {
        std::lock_guard lock(mutex_);
        return deadline_;
    }
    bool take_due(Clock::time_point now) {
        std::lock_guard lock(mutex_);
        if (!deadline_ || *deadline_ > now) return false;
        deadline_.reset();
        return true;
    }
    void disarm() {
        std::lock_guard lock(mutex_);
        alive_ = false;
    }

private:
    std::mutex mutex_;
    Uint32 event_type_;
    std::thread::id main_;
    std::optional<Clock::time_point> deadline_;
    bool alive_ = true;
};

std::optional<Key> key_of(SDL_Keycode k) {
    const auto named = [](std::string_view n) { return desktop_ui::key_from_name(n); };
    if (k >= SDLK_a && k <= SDLK_z) return named(fmt::format("Key{}", char('A' + (k - SDLK_a))));
    if (k >= SDLK_0 && k <= SDLK_9) return named(fmt::format("Digit{}", char('0' + (k - SDLK_0))));
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return named(fmt::format("Digit{}", char('1' + (k - SDLK_KP_1))));
    if (k >= SDLK_F1 && k <= SDLK_F12) return named(fmt::format("F{}", 1 + (k - SDLK_F1)));
    if (k >= SDLK_F13 && k <= SDLK_F24) return named(fmt::format("F{}", 13 + (k - SDLK_F13)));
    switch (k) {
        case SDLK_KP_0: return named("Digit0");
        case SDLK_DOWN: return named("ArrowDown");
        case SDLK_LEFT: return named("ArrowLeft");
        case SDLK_RIGHT: return named("ArrowRight");
        case SDLK_UP: return named("ArrowUp");
        case SDLK_ESCAPE: return named("Escape");
        case SDLK_TAB: return named("Tab");
        case SDLK_BACKSPACE: return named("Backspace");
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return named("Enter");
        case SDLK_SPACE: return named("Space");
        case SDLK_INSERT: return named("Insert");
        case SDLK_DELETE: return named("Delete");
        case SDLK_HOME: return named("Home");
        case SDLK_END: return named("End");
        case SDLK_PAGEUP: return named("PageUp");
        case SDLK_PAGEDOWN: return named("PageDown");
        case SDLK_COPY: return named("Copy");
        case SDLK_CUT: return named("Cut");
        case SDLK_PASTE: return named("Paste");
        case SDLK_COMMA: return named("Comma");
        case SDLK_BACKSLASH: return named("Backslash");
        case SDLK_SLASH:
        case SDLK_KP_DIVIDE: return named("Slash");
        case SDLK_LEFTBRACKET: return named("OpenBracket");
        case SDLK_RIGHTBRACKET: return named("CloseBracket");
        case SDLK_BACKQUOTE: return named("Backtick");
        case SDLK_MINUS:
        case SDLK_KP_MINUS: return named("Minus");
        case SDLK_PERIOD:
        case SDLK_KP_PERIOD: return named("Period");
        case SDLK_PLUS:
        case SDLK_KP_PLUS: return named("Plus");
        case SDLK_EQUALS: return named("Equals");
        case SDLK_SEMICOLON: return named("Semicolon");
        case SDLK_QUOTE: return named("Quote");
        default: return std::nullopt;
    }
}

// The key at this place on a US layout.
std::optional<Key> physical_key_of(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return key_of(SDLK_a + (code - SDL_SCANCODE_A));
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return key_of(SDLK_1 + (code - SDL_SCANCODE_1));
    switch (code) {
        case SDL_SCANCODE_0: return key_of(SDLK_0);
        case SDL_SCANCODE_MINUS: return key_of(SDLK_MINUS);
        case SDL_SCANCODE_EQUALS: return key_of(SDLK_EQUALS);
        case SDL_SCANCODE_LEFTBRACKET: return key_of(SDLK_LEFTBRACKET);
        case SDL_SCANCODE_RIGHTBRACKET: return key_of(SDLK_RIGHTBRACKET);
        case SDL_SCANCODE_BACKSLASH: return key_of(SDLK_BACKSLASH);
        case SDL_SCANCODE_SEMICOLON: return key_of(SDLK_SEMICOLON);
        case SDL_SCANCODE_APOSTROPHE: return key_of(SDLK_QUOTE);
        case SDL_SCANCODE_GRAVE: return key_of(SDLK_BACKQUOTE);
        case SDL_SCANCODE_COMMA: return key_of(SDLK_COMMA);
        case SDL_SCANCODE_PERIOD: return key_of(SDLK_PERIOD);
        case SDL_SCANCODE_SLASH: return key_of(SDLK_SLASH);
        default: return key_of(SDL_GetKeyFromScancode(code));
    }
}

desktop_ui::Modifiers modifiers_of(Uint16 mod) {
    desktop_ui::Modifiers m;
    m.alt = (mod & KMOD_ALT) != 0;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    m.shift = (mod & KMOD_SHIFT) != 0;
#ifdef __APPLE__
    m.mac_cmd = (mod & KMOD_GUI) != 0;
    m.command = m.mac_cmd;
#else
    m.command = m.ctrl;
#endif
    return m;
}

const char* clipboard_get(void*) {
    static std::string text;
    char* t = SDL_GetClipboardText();
    text = t ? t : "";
    SDL_free(t);
    return text.c_str();
}
// A field's copy holds characters beyond U+FFFF as surrogate pairs.
void clipboard_set(void*, const char* text) {
    SDL_SetClipboardText(desktop_ui::clipboard_text_from_field(text).c_str());
}

class SdlFrame final : public FrameContext, public desktop_ui::ToolkitContext {
public:
    SdlFrame(SDL_Window* window, SDL_GLContext gl, Uint32 wake_event)
        : window_(window), gl_(gl), waker_(std::make_shared<Waker>(wake_event)) {}
    ~SdlFrame() override { waker_->disarm(); }

    // ---- FrameHost ----
    void request_repaint_after(double seconds) override { waker_->request_after(seconds); }
    bool system_prefers_dark() const override { return true; }
    void apply_theme(bool light) override { desktop_ui::apply_theme(light); }
    void forget_window_places() override { ImGui::ClearIniSettings(); }
    void install_fonts(desktop_ui::FontDefinitions definitions) override { fonts_ = std::move(definitions); }
    void discard_frame() override { discard_ = true; }
    void set_clipboard(std::string_view text) override { SDL_SetClipboardText(std::string(text).c_str()); }
    void open_url(std::string_view url) override { SDL_OpenURL(std::string(url).c_str()); }

    // ---- FrameContext ----
    const RawInput& raw_input() const override { return input_; }
    desktop_ui::FrameInput frame_input() const override {
        const ImGuiIO& io = ImGui::GetIO();
        desktop_ui::FrameInput in;
        in.time = ImGui::GetTime();
        for (std::size_t i = 0; i < in.buttons.size(); ++i) in.buttons[i] = io.MouseDown[i];
        in.keyboard_focus = io.WantTextInput;
        in.frame_interval = frame_interval_;
        in.screen_width = io.DisplaySize.x;
        in.screen_height = io.DisplaySize.y;
        in.screenshots = arrived_;
        return in;
    }
    bool close_requested() const override { return close_requested_; }
    void send_close() override { close_sent_ = true; }
    void cancel_close() override { close_cancelled_ = true; }
    void set_title(std::string_view title) override {
        SDL_SetWindowTitle(window_, std::string(title).c_str());
        set_x11_window_names(window_, title);
    }
    std::optional<Rect> inner_rect() const override {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_GetWindowSize(window_, &w, &h);
        return Rect{float(x), float(y), float(w), float(h)};
    }
    std::optional<bool> maximized() const override {
        return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
    }
    float zoom_factor() const override { return 1.0f; }
    void request_capture(std::uint64_t id) override { capture_ids_.push_back(id); }
    std::function<void()> repaint_handle() override {
        return [waker = waker_] { waker->request_after(0.0); };
    }

    // ---- ToolkitContext: OpenGL textures, the frame clock, repaints ----
    double frame_clock() const override { return ImGui::GetTime(); }
    desktop_ui::TextureId load_texture(std::string_view, const desktop_ui::TextureImage& image,
                                       desktop_ui::TextureOptions options) override {
        own_context();
        GLuint texture = 0;
        glGenTextures(1, &texture);
        upload(texture, image, options);
        return texture;
    }
    void replace_texture(desktop_ui::TextureId texture, const desktop_ui::TextureImage& image,
                         desktop_ui::TextureOptions options) override {
        if (texture == 0) return;
        own_context();
        upload(static_cast<GLuint>(texture), image, options);
    }
    // This frame's draw lists may still use the texture: it goes after rendering.
    void free_texture(desktop_ui::TextureId texture) override {
        if (texture != 0) to_free_.push_back(static_cast<GLuint>(texture));
    }
    std::function<void()> repaint_request() override { return repaint_handle(); }

    // A plug-in editor on this thread draws with an OpenGL context of its
    // own and leaves that one, or none, current after its calls (timers and
    // descriptors included); every draw, upload and read-back of ours would
    // then go nowhere. SDL still believes ours is current and would skip the
    // call that makes it so, hence the release first.
    void own_context() {
        if (native_current_gl_context() == static_cast<void*>(gl_)) return;
        SDL_GL_MakeCurrent(window_, nullptr);
        if (SDL_GL_MakeCurrent(window_, gl_) != 0 && !context_lost_logged_) {
            context_lost_logged_ = true;
            base::log_warn(log_target, "the window's OpenGL context could not be made current: {}", SDL_GetError());
        }
    }

    void free_released_textures() {
        if (!to_free_.empty()) own_context();
        if (!to_free_.empty()) glDeleteTextures(static_cast<GLsizei>(to_free_.size()), to_free_.data());
        to_free_.clear();
    }

    // ---- the loop's side ----
    SDL_Window* window_;
    SDL_GLContext gl_;
    bool context_lost_logged_ = false;
    std::shared_ptr<Waker> waker_;
    RawInput input_;
    // Read back after the last frame, for this frame's input.
    std::vector<desktop_ui::CapturedImage> arrived_;
    // Fonts handed over during a frame, built into the atlas before the next.
    std::optional<desktop_ui::FontDefinitions> fonts_;
    // The frame built is not shown (discard_frame).
    bool discard_ = false;
    std::vector<std::uint64_t> capture_ids_;
    bool close_requested_ = false;
    bool close_cancelled_ = false;
    bool close_sent_ = false;
    double frame_interval_ = 0.0;
    std::vector<GLuint> to_free_;
    // The window lost the input focus during this frame's events; the
    // dock's drags end then.
    bool focus_lost_ = false;

private:
    static void upload(GLuint texture, const desktop_ui::TextureImage& image, desktop_ui::TextureOptions options) {
        // A picture whose bytes do not match its size is never read past its end.
        const std::size_t bytes = std::size_t{image.width} * image.height * 4;
        const bool whole = image.width > 0 && image.height > 0 && image.rgba.size() >= bytes;
        static constexpr std::uint8_t black[4] = {0, 0, 0, 255};
        glBindTexture(GL_TEXTURE_2D, texture);
        const GLint filter = options.linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        const GLint wrap = options.clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, whole ? GLsizei(image.width) : 1, whole ? GLsizei(image.height) : 1, 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, whole ? image.rgba.data() : black);
    }
};


RawEvent raw(RawEvent::Kind kind) {
    RawEvent e;
    e.kind = kind;
    return e;
}

void translate_event(const SDL_Event& e, SdlFrame& frame, Uint32 window_id) {
    RawInput& in = frame.input_;
    switch (e.type) {
        case SDL_QUIT: frame.close_requested_ = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != window_id) break;
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) frame.close_requested_ = true;
            if (e.window.event == SDL_WINDOWEVENT_LEAVE) in.events.push_back(raw(RawEvent::Kind::PointerGone));
            // A loss counts for the frame even when the focus comes back in it.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                frame.focus_lost_ = true;
                ImGui::GetIO().AddFocusEvent(false);
            }
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) ImGui::GetIO().AddFocusEvent(true);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            auto key = key_of(e.key.keysym.sym);
            if (!key) break;
            RawEvent r = raw(RawEvent::Kind::Key);
            r.key = *key;
            r.physical_key = physical_key_of(e.key.keysym.scancode);
            r.pressed = e.type == SDL_KEYDOWN;
            r.repeat = e.key.repeat != 0;
            r.modifiers = modifiers_of(e.key.keysym.mod);
            in.events.push_back(r);
            break;
        }
        case SDL_TEXTINPUT: {
            RawEvent r = raw(RawEvent::Kind::Text);
            r.text = e.text.text;
            in.events.push_back(std::move(r));
            break;
        }
        case SDL_MOUSEMOTION: {
            RawEvent r = raw(RawEvent::Kind::PointerMoved);
            r.x = float(e.motion.x);
            r.y = float(e.motion.y);
            in.events.push_back(r);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) break;
            RawEvent r = raw(RawEvent::Kind::PointerButton);
            r.x = float(e.button.x);
            r.y = float(e.button.y);
            r.button = e.button.button == SDL_BUTTON_LEFT ? desktop_ui::PointerButton::Primary
                                                          : desktop_ui::PointerButton::Secondary;
            r.pressed = e.type == SDL_MOUSEBUTTONDOWN;
            r.modifiers = modifiers_of(static_cast<Uint16>(SDL_GetModState()));
            in.events.push_back(r);
            break;
        }
        case SDL_MOUSEWHEEL: {
            in.events.push_back(wheel_event(float(e.wheel.x), float(e.wheel.y),
                                            modifiers_of(static_cast<Uint16>(SDL_GetModState()))));
            break;
        }
        case SDL_DROPFILE:
            if (e.drop.file) {
                in.dropped_files.push_back(DroppedFile{std::filesystem::path(e.drop.file)});
                SDL_free(e.drop.file);
            }
            break;
        case SDL_DROPTEXT:
            // Dropped text has no path; the shell skips it.
            in.dropped_files.push_back(DroppedFile{});
            SDL_free(e.drop.file);
            break;
        default: break;
    }
}

Image read_back(int width, int height) {
    Image image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.rgba.resize(std::size_t(width) * height * 4);
    std::vector<std::uint8_t> bottom_up(image.rgba.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    const std::size_t row = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::copy_n(bottom_up.data() + std::size_t(height - 1 - y) * row, row, image.rgba.data() + std::size_t(y) * row);
    return image;
}

// A 16 x 16 cursor drawn from a picture: '#' black, '.' white, anything else clear.
using CursorPicture = std::array<std::string_view, 16>;
constexpr CursorPicture zoom_in_picture = {
    "   #####        ", "  #.....#       ", " #...#...#      ", "#....#....#     ",
    "#....#....#     ", "#.#######.#     ", "#....#....#     ", "#....#....#     ",
    " #...#...#      ", "  #.....##      ", "   ########     ", "         ###    ",
    "          ###   ", "           ###  ", "            ### ", "             ## "};
constexpr CursorPicture grab_picture = {
    "                ", "      ##        ", "   ## #..# ##   ", "  #..##..##..#  ",
    "  #..##..##..# #", "   #..#..#..##.#", "   #..#..#..#..#", " ## #........#..",
    "#..##..........#", "#...#.........# ", " #............# ", "  #...........# ",
    "  #..........#  ", "   #.........#  ", "    #.......#   ", "    #.......#   "};

SDL_Cursor* image_cursor(const CursorPicture& picture, int hot_x, int hot_y) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    auto* pixels = static_cast<Uint32*>(surface->pixels);
    const int pitch = surface->pitch / 4;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const char c = picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            pixels[y * pitch + x] = c == '#' ? 0xff000000u : c == '.' ? 0xffffffffu : 0x00000000u;
        }
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hot_x, hot_y);
    SDL_FreeSurface(surface);
    return cursor;
}

std::string sdl_error(std::string_view what) { return fmt::format("{}: {}", what, SDL_GetError()); }

// The window with an OpenGL 3.0 surface, its minimum size, icon and drop
// setting.
std::expected<SDL_Window*, std::string> open_window(const WindowOptions& options) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          int(std::lround(options.width)), int(std::lround(options.height)), flags);
    if (!window) return std::unexpected(sdl_error("window system"));
    SDL_SetWindowMinimumSize(window, int(options.min_width), int(options.min_height));
    if (options.icon && options.icon->width > 0) {
        Image icon = *options.icon;
        if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.data(), int(icon.width), int(icon.height), 32,
                                                                int(icon.width * 4), SDL_PIXELFORMAT_RGBA32)) {
            SDL_SetWindowIcon(window, s);
            SDL_FreeSurface(s);
        }
    }
    if (options.drag_and_drop) SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    else SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
    return window;
}

// ImGui's side of this back end: no log or memory file yet, our cursors and
// clipboard, and the key map.
void configure_imgui_io(ImGuiIO& io) {
    io.LogFilename = nullptr;
    io.IniFilename = nullptr;
    io.BackendPlatformName = "wavelark_sdl";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.SetClipboardTextFn = clipboard_set;
    io.GetClipboardTextFn = clipboard_get;
    map_imgui_keys();
}

// The system cursors the toolkit's shapes map to, and the Edit window's
// own after them, made once.
class Cursors {
public:
    Cursors() {
        const std::array<SDL_SystemCursor, ImGuiMouseCursor_COUNT> system{
            SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZEALL,
            SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENESW,
            SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO};
        for (std::size_t i = 0; i < system.size(); ++i) shape_[i] = SDL_CreateSystemCursor(system[i]);
        shape_[desktop_ui::edit_cursor_zoom_in] = image_cursor(zoom_in_picture, 6, 6);
        shape_[desktop_ui::edit_cursor_grab] = image_cursor(grab_picture, 8, 8);
        shape_[desktop_ui::edit_cursor_crosshair] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    }
    ~Cursors() {
        for (SDL_Cursor* c : shape_)
            if (c) SDL_FreeCursor(c);
    }
    Cursors(const Cursors&) = delete;
    Cursors& operator=(const Cursors&) = delete;

    // Shows the cursor this frame asks for, when it changed.
    void show(const ImGuiIO& io) {
        const int wanted = ImGui::GetMouseCursor();
        if (wanted == shown_) return;
        if (wanted == ImGuiMouseCursor_None || io.MouseDrawCursor) {
            SDL_ShowCursor(SDL_DISABLE);
        } else {
            const auto index = static_cast<std::size_t>(wanted);
            SDL_SetCursor(index < shape_.size() && shape_[index] ? shape_[index] : shape_[0]);
            SDL_ShowCursor(SDL_ENABLE);
        }
        shown_ = wanted;
    }

private:
    std::array<SDL_Cursor*, desktop_ui::edit_cursor_count> shape_{};
    int shown_ = ImGuiMouseCursor_Arrow;
};

// ImGui's memory lives in the settings folder, or nowhere; `ini_path` holds
// the file's name for as long as ImGui points at it.
void load_memory(ImGuiIO& io, const FrameApp& app, const WindowOptions& options, std::string& ini_path) {
    if (!app.persist_memory() || !options.memory_folder) return;
    std::error_code ec;
    std::filesystem::create_directories(*options.memory_folder, ec);
    ini_path = (*options.memory_folder / "imgui.ini").string();
    io.IniFilename = ini_path.c_str();
    ImGui::LoadIniSettingsFromDisk(io.IniFilename);
}

// Sleeps until input, the repaint deadline or a pushed repaint, and takes
// the frame's events. The first frame and one after a screenshot run at once.
void take_frame_events(SdlFrame& frame, Uint32 window_id, bool first) {
    frame.input_ = RawInput{};
    frame.close_requested_ = false;
    frame.close_cancelled_ = false;
    frame.focus_lost_ = false;
    bool run = first || !frame.arrived_.empty();
    SDL_Event e;
    // A button edge ends the frame's input and the rest waits for the
    // next frame: the toolkit keeps one pointer position per frame, so a
    // press and the motion after it in one frame would press where the
    // motion ended, and a quick drag off a separator would never start.
    const auto take = [&](const SDL_Event& event) {
        translate_event(event, frame, window_id);
        return event.type != SDL_MOUSEBUTTONDOWN && event.type != SDL_MOUSEBUTTONUP;
    };
    while (SDL_PollEvent(&e)) {
        run = true;
        if (!take(e)) break;
    }
    while (!run) {
        const auto now = Clock::now();
        if (frame.waker_->take_due(now)) break;
        int timeout = -1;
        if (auto d = frame.waker_->deadline())
            timeout = int(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(*d - now).count() + 1, 0, 60000));
        if (SDL_WaitEventTimeout(&e, timeout)) {
            if (take(e))
                while (SDL_PollEvent(&e) && take(e)) {}
            run = true;
        }
    }
    (void)frame.waker_->take_due(Clock::now());
}

struct DrawableSize {
    int width = 0;
    int height = 0;
};

// The window's size and pixel scale, the frame's time step and the
// double-click time, for ImGui.
DrawableSize set_frame_io(ImGuiIO& io, SDL_Window* window, float delta_seconds, double double_click_seconds) {
    int w = 0, h = 0;
    DrawableSize drawable;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GL_GetDrawableSize(window, &drawable.width, &drawable.height);
    io.DisplaySize = ImVec2(float(w), float(h));
    if (w > 0 && h > 0)
        io.DisplayFramebufferScale = ImVec2(float(drawable.width) / float(w), float(drawable.height) / float(h));
    io.DeltaTime = std::max(delta_seconds, 1e-4f);
    io.MouseDoubleClickTime = double_click_seconds;
    return drawable;
}

// Fonts handed over during the last frame are built and uploaded before
// this one (ImGui keeps the atlas locked inside a frame).
void refresh_fonts(SdlFrame& frame, FrameApp& app, ImGuiIO& io) {
    if (frame.fonts_) {
        desktop_ui::build_font_atlas(*io.Fonts, *frame.fonts_);
        frame.fonts_.reset();
        app.fonts_built(*io.Fonts);
        ImGui_ImplOpenGL3_DestroyFontsTexture();
    }
    if (!io.Fonts->IsBuilt() || io.Fonts->TexID == nullptr) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
}

// Draws the frame, frees the textures it let go, reads back the screenshots
// asked for (they arrive with the next frame's input) and swaps.
void present(SdlFrame& frame, const FrameApp& app, SDL_Window* window, DrawableSize drawable) {
    ImGui::Render();
    frame.own_context();
    glViewport(0, 0, drawable.width, drawable.height);
    const auto c = app.clear_colour();
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    frame.free_released_textures();
    frame.arrived_.clear();
    if (!frame.capture_ids_.empty()) {
        Image image = read_back(drawable.width, drawable.height);
        for (std::uint64_t id : frame.capture_ids_)
            frame.arrived_.push_back({id, image.width, image.height, image.rgba});
        frame.capture_ids_.clear();
    }
    SDL_GL_SwapWindow(window);
}

#if defined(__SANITIZE_ADDRESS__)
// Mesa unloads its DRI driver when SDL closes the display, before the leak
// check at exit: the driver's own state that its globals still held then reads
// as leaked, from a module nobody can name. An address-sanitizer build keeps
// the driver loaded, so the check finds that state held.
void keep_gl_drivers_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.ends_with("_dri.so")) dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#endif

}  // namespace

std::expected<void, std::string> run_window(const WindowOptions& options, const CreateApp& create) {
    if (std::find(options.gpu.backends.begin(), options.gpu.backends.end(), GpuBackend::Gl) ==
        options.gpu.backends.end())
        return std::unexpected(
            fmt::format("no usable graphics back end in {}", backends_debug_text(options.gpu.backends)));
    if (!options.app_id.empty()) SDL_SetHint("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str());
    // SIGINT and SIGTERM are ours (termination.hpp): SDL's own handlers would
    // turn them into a close request, which stops at the save prompt.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(sdl_error("window system"));
    struct SdlQuit {
        ~SdlQuit() { SDL_Quit(); }
    } sdl_quit;

    auto opened = open_window(options);
    if (!opened) return std::unexpected(std::move(opened.error()));
    SDL_Window* window = *opened;
    struct WindowGone {
        SDL_Window* w;
        ~WindowGone() { SDL_DestroyWindow(w); }
    } window_gone{window};

    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) return std::unexpected(sdl_error("GPU"));
#if defined(__SANITIZE_ADDRESS__)
    keep_gl_drivers_loaded();
#endif
    struct GlGone {
        SDL_GLContext c;
        ~GlGone() { SDL_GL_DeleteContext(c); }
    } gl_gone{gl};
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(1);

    const Uint32 wake_event = SDL_RegisterEvents(1);
    if (wake_event == Uint32(-1)) return std::unexpected(sdl_error("event loop"));

    IMGUI_CHECKVERSION();
    ImGuiContext* imgui = ImGui::CreateContext();
    struct ImGuiGone {
        ImGuiContext* c;
        ~ImGuiGone() { ImGui::DestroyContext(c); }
    } imgui_gone{imgui};
    ImGuiIO& io = ImGui::GetIO();
    configure_imgui_io(io);
    if (!ImGui_ImplOpenGL3_Init("#version 130")) return std::unexpected(std::string("GPU: OpenGL 3 renderer failed"));
    struct RendererGone {
        ~RendererGone() { ImGui_ImplOpenGL3_Shutdown(); }
    } renderer_gone;
    Cursors cursors;

    SdlFrame frame(window, gl, wake_event);
    std::unique_ptr<FrameApp> app = create(frame);
    if (!app) return std::unexpected(std::string("application creation failed"));
    std::string ini_path;
    load_memory(io, *app, options, ini_path);

    // A termination signal wakes the idle loop like a repaint.
    TerminationWatch termination_watch(frame.repaint_handle());

    const Uint32 window_id = SDL_GetWindowID(window);
    HeldInput held;
    DoubleClickWindow double_click;
    auto last = Clock::now();
    auto last_save = last;
    bool first = true;
    for (;;) {
        take_frame_events(frame, window_id, first);
        first = false;
        if (const int sig = termination_signal()) {
            base::log_info(log_target, "ending on signal {}", sig);
            app->on_termination(frame);
            break;
        }

        const auto start = Clock::now();
        app->raw_input_hook(frame, frame.input_);
        feed_imgui(frame.input_, held, modifiers_of(static_cast<Uint16>(SDL_GetModState())));
        if (held.pending()) frame.request_repaint_after(0.0);
        const DrawableSize drawable = set_frame_io(io, window, std::chrono::duration<float>(start - last).count(),
                                                   double_click.seconds());
        last = start;

        frame.own_context();
        refresh_fonts(frame, *app, io);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        desktop_ui::set_window_focus_lost(imgui, frame.focus_lost_);
        app->frame_logic(frame);
        app->frame_ui(frame);
        cursors.show(io);
        if (std::exchange(frame.discard_, false)) {
            // Its screenshots wait for the next frame shown; the ones this
            // frame's input carried were handed over.
            ImGui::EndFrame();
            frame.arrived_.clear();
        } else {
            present(frame, *app, window, drawable);
        }
        frame.frame_interval_ = std::chrono::duration<double>(Clock::now() - start).count();
        double_click.frame_took(frame.frame_interval_);

        if (Clock::now() - last_save >= app->auto_save_interval()) {
            app->save();
            last_save = Clock::now();
        }
        if (frame.close_sent_ || (frame.close_requested_ && !frame.close_cancelled_)) break;
    }
    app->on_exit(frame);
    app.reset();
    // Closing the editors at exit may have left another context current.
    frame.own_context();
    frame.free_released_textures();
    if (io.IniFilename) ImGui::SaveIniSettingsToDisk(io.IniFilename);
    io.IniFilename = nullptr;
    return {};
}

}  // namespace wavelark::shell
