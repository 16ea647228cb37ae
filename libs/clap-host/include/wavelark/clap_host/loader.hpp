#pragma once
// The library loader the CLAP module cache uses: the hosting layer's
// (plugin_scan/library_loader.hpp).

#include "wavelark/plugin_scan/library_loader.hpp"

namespace wavelark::clap_host {

using plugin_scan::LibraryLoader;
using plugin_scan::open_failure_message;
using plugin_scan::symbol_failure_message;
using plugin_scan::system_loader;

}  // namespace wavelark::clap_host
