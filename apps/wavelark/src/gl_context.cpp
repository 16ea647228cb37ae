// The OpenGL context the system has current on this thread, whatever SDL
// believes (a plug-in editor may have made its own current). GLX's header
// brings Xlib's macros (None, Bool), so this file is built on its own.

#ifdef _WIN32
#include <windows.h>
#else
#include <GL/glx.h>
#endif

namespace wavelark::shell {

void* native_current_gl_context() {
#ifdef _WIN32
    return wglGetCurrentContext();
#else
    return glXGetCurrentContext();
#endif
}

}  // namespace wavelark::shell
