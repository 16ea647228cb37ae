// The window manager's UTF-8 title on X11. SDL sets _NET_WM_NAME only when the
// title converts to the process's locale, and the program runs in the C locale:
// a title with an em dash left the shown title at the window's first one. The
// UTF-8 title is written here as it is. Xlib's macros (None, Status, Bool) stay
// in this file, which is built on its own.

#include <SDL.h>
#include <SDL_syswm.h>

#include <string_view>

namespace wavelark::shell {

void set_utf8_window_title(SDL_Window* window, std::string_view title) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, info.info.x11.window, name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XFlush(display);
#else
    (void)window;
    (void)title;
#endif
}

}  // namespace wavelark::shell
