// The window's names on X11. SDL sets _NET_WM_NAME only when the title
// converts to the process's locale, and the program runs in the C locale: a
// title with an em dash left the shown title at the window's first one, and
// the legacy WM_NAME (Latin-1 by the X conventions) received the UTF-8 bytes,
// which legacy clients showed as mojibake. Both are written here: the UTF-8
// title as it is, and its Latin-1 form. Xlib's macros (None, Status, Bool)
// stay in this file, which is built on its own.

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

#include <string>
#include <string_view>

#include "wavelark/base/text.hpp"

namespace wavelark::shell {

void set_x11_window_names(SDL_Window* window, std::string_view title) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, info.info.x11.window, name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    const std::string latin1 = base::latin1_form(title);
    XChangeProperty(display, info.info.x11.window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    XFlush(display);
#else
    (void)window;
    (void)title;
#endif
}

}  // namespace wavelark::shell
