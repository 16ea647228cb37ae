#pragma once
// The one ordered end of plug-in hosting, for every format at once.
//
// A module's exit code (CLAP's `deinit`, VST3's `ModuleExit`) may use the
// module's own static objects, and the C runtime destroys those at `exit`
// in its own order. So no plug-in code may run from a static destructor:
// the module caches are never destroyed, and the program ends hosting
// itself before it exits, with `shutdown_plugin_hosting()` — the shell from
// its exit routine, a test program from the end of its run. Each format has
// by then had its instances destroyed by their owners; it calls the exit
// code of every module no instance still holds, newest first. The libraries
// stay mapped until the process ends, so nothing a module left behind (a
// thread about to return, a function it gave a library of the system) can
// reach code that is gone. A module still held stays loaded and untouched
// until the process ends.
//
// Exit code that runs on a thread of its own (VST3's module thread) is
// waited for with a bound. When the bound passes, plug-in code may still be
// running: the program then ends without the C runtime's exit, whose static
// destructors would pull that code's statics from under it.
//
// Should a program exit without the call, the same shutdown runs from a C
// runtime exit handler that each format registers again after every module
// it loads, so that it runs before the statics of any module loaded so far
// are destroyed.

namespace wavelark::plugin_scan {

// Ends hosting for every format that has loaded a module, each once, in
// the reverse order of their first loads. Later loads of paths not loaded
// yet fail with "plugin hosting has shut down". Only the first call does
// anything; call it on the thread that loaded the modules (the interface
// thread).
void shutdown_plugin_hosting();

// Whether shutdown_plugin_hosting has run (or is running).
bool plugin_hosting_shut_down();

// Whether a module's exit code was still running when hosting ended (its
// wait ran out); a format's shutdown notes it.
bool plugin_code_left_running();
void note_plugin_code_left_running();

// A format's own shutdown, run once by shutdown_plugin_hosting. A format
// calls this after each module it loads; the first call for a function adds
// it, and every call registers the C runtime exit handler again. False when
// that registration failed (the format logs it in its own words).
bool note_module_loaded(void (*format_shutdown)());

}  // namespace wavelark::plugin_scan
