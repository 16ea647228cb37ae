// Program entry: everything lives in the shell library.

#include "wavelark/shell/entry.hpp"

int main(int argc, char** argv) { return wavelark::shell::run_main(argc, argv); }
