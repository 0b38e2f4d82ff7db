// SPDX-License-Identifier: MIT
// What `xcf-import --version` reports: the program's own version and the
// filter library it loaded.
#pragma once

#include <filesystem>
#include <string>

#include "tools/host_block.h"

namespace xcfimport {

// The program's version, the project's version in CMake.
std::string ProgramVersion();

// The file the entry point was loaded from, as the system's loader names it;
// empty when it cannot tell.
std::filesystem::path LoadedLibraryPath(FilterEntryFunction entry);

// The library's own version as it reports it (selector 100), "0.1.0"; empty
// for a filter that predates the request.
std::string LibraryVersion(FilterEntryFunction entry);

}  // namespace xcfimport
