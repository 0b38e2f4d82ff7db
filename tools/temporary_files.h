// SPDX-License-Identifier: MIT
// The temporary files pictures are written to before they are renamed into
// place: their names, their removal when a signal ends the program, and the
// removal of ones an earlier run left behind.
#pragma once

#include <cstdint>
#include <filesystem>

namespace xcfimport {

// A new ".xcf-import-<pid>-<serial>.tmp" in `folder`: hidden, and naming the
// process that writes it so that a later run can tell whether it is gone.
std::filesystem::path NewTemporaryPath(const std::filesystem::path& folder);

// From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE (Ctrl-C and Ctrl-Break on
// Windows) first remove the temporary file in flight, if any, and then end
// the program as the signal would have. Signals the parent set to be ignored
// stay ignored.
void RemoveTemporaryOnSignal();

// Marks `path` as the one temporary file in flight for as long as it lives.
// The path is kept in a static buffer that the signal handler reads; a path
// too long for it is not marked (a later run removes the file instead).
class TemporaryInFlight {
 public:
  explicit TemporaryInFlight(const std::filesystem::path& path);
  ~TemporaryInFlight();
  TemporaryInFlight(const TemporaryInFlight&) = delete;
  TemporaryInFlight& operator=(const TemporaryInFlight&) = delete;
};

// Removes this program's temporary files in `folder` that an earlier run
// left behind (killed outright, or on Windows, where an open file cannot be
// removed by the signal handler): those not written to for a minute whose
// process is gone, and any not written to for an hour. Returns how many.
int RemoveStaleTemporaries(const std::filesystem::path& folder);

}  // namespace xcfimport
