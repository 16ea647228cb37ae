"""Xlib through ctypes for the tests that ask the X server about windows.

A window the test does not own can go between the listing and the question
(a plug-in's editor closing, a tooltip, the program's own popups, another
test's program on a shared display). Xlib's default error handler answers
that BadWindow by ending the whole test process; `load` installs a handler
that lets the call fail instead, so that such a window reads as not there.
Every caller checks the status of each call it makes."""
import ctypes
import ctypes.util
import sys

# int (*)(Display*, XErrorEvent*)
_HANDLER_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_VANISHED = {3, 9}  # BadWindow, BadDrawable
_state = {"x11": None, "handler": None}


def _on_error(_display, event):
    # XErrorEvent: type (int), display, resourceid (XID), serial (ulong),
    # then error_code, request_code, minor_code (unsigned chars).
    code = ctypes.cast(event, ctypes.POINTER(ctypes.c_ubyte))[32]
    if code not in _VANISHED:
        print(f"X error {code} (a request failed; the test treats its answer as absent)", file=sys.stderr)
    return 0


def load():
    """libX11 with the error handler installed, or None when it cannot be loaded."""
    if _state["x11"] is None:
        try:
            x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        except OSError:
            return None
        handler = _HANDLER_TYPE(_on_error)
        x11.XSetErrorHandler.restype = ctypes.c_void_p
        x11.XSetErrorHandler.argtypes = [_HANDLER_TYPE]
        x11.XSetErrorHandler(handler)
        _state["x11"], _state["handler"] = x11, handler  # the handler must outlive every call
    return _state["x11"]
