#pragma once
// A benchmark of the real window runs itself again under xvfb-run when there
// is no display (the screen the window tests use).

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace wavelark::bench {

// Returns only when a display is there (or this is the run under xvfb-run);
// otherwise the process becomes xvfb-run running it again.
inline void run_under_xvfb_without_display(int argc, char** argv) {
    if (std::getenv("DISPLAY") || std::getenv("WAVELARK_BENCH_UNDER_XVFB")) return;
    setenv("WAVELARK_BENCH_UNDER_XVFB", "1", 1);
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1920x1200x24")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    std::exit(1);
}

}  // namespace wavelark::bench
