// SPDX-License-Identifier: MIT
#include "tools/temporary_files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#include <wchar.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace xcfimport {

namespace {

#ifdef _WIN32
using PathChar = wchar_t;
int CurrentProcessId() { return _getpid(); }
#else
using PathChar = char;
int CurrentProcessId() { return static_cast<int>(getpid()); }
#endif

// The one temporary file being written, for the signal handler: a static
// buffer and a flag, the only state a handler may read safely.
constexpr size_t kInFlightCapacity = 4096;
// Holds the path in the platform's native characters, so the handler can pass it straight to the
// unlink call without converting or allocating.
PathChar g_inFlight[kInFlightCapacity];
volatile std::sig_atomic_t g_inFlightSet = 0;

extern "C" void RemoveInFlightAndReraise(int signalNumber) {
  if (g_inFlightSet != 0) {
#ifdef _WIN32
    _wunlink(g_inFlight);
#else
    unlink(g_inFlight);
#endif
  }
  // The handler was reset to the default action on entry: the signal raised
  // again ends the program as it would have without us.
  std::signal(signalNumber, SIG_DFL);
  // On POSIX the signal is blocked while its handler runs, so this one stays pending and takes
  // effect once the handler returns.
  std::raise(signalNumber);
}

// Leaves an ignored signal ignored. sigaction can query the current setting first; std::signal
// reports it only by replacing it, so the Windows branch puts SIG_IGN back afterwards.
void Catch(int signalNumber) {
#ifdef _WIN32
  const auto previous = std::signal(signalNumber, RemoveInFlightAndReraise);
  if (previous == SIG_IGN) std::signal(signalNumber, SIG_IGN);
#else
  struct sigaction previous {};
  if (sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = RemoveInFlightAndReraise;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(signalNumber, &action, nullptr);
#endif
}

// Whether the process `pid` still runs on this machine.
bool ProcessRuns(int pid) {
#ifdef _WIN32
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // Being denied access still means that the process exists, so it counts as running.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  // A process handle becomes signalled when the process ends, so a zero-length wait that times out
  // means it still runs.
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
#else
  // Signal 0 delivers nothing and only checks that the pid exists; EPERM means it does, but may
  // not be signalled by us.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// The pid in ".xcf-import-<pid>-<serial>.tmp", or -1 for any other name.
int PidOfTemporary(const std::string& name) {
  static const std::string prefix = ".xcf-import-";
  static const std::string suffix = ".tmp";
  // The length test comes first so that prefix and suffix cannot overlap and the middle holds at
  // least one character.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return -1;
  }
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const size_t dash = middle.find('-');
  // At most nine digits before the dash, so std::stoi below cannot overflow an int. For
  // ".xcf-import-4321-7.tmp" the middle is "4321-7", the dash is at 4 and the result is 4321.
  if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == middle.size()) return -1;
  for (size_t i = 0; i < middle.size(); ++i) {
    if (i != dash && (middle[i] < '0' || middle[i] > '9')) return -1;
  }
  return std::stoi(middle.substr(0, dash));
}

}  // namespace

std::filesystem::path NewTemporaryPath(const std::filesystem::path& folder) {
  static int serial = 0;
  return folder / (".xcf-import-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(++serial) + ".tmp");
}

void RemoveTemporaryOnSignal() {
#ifdef _WIN32
  for (int signalNumber : {SIGINT, SIGTERM, SIGBREAK}) Catch(signalNumber);
#else
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) Catch(signalNumber);
#endif
}

TemporaryInFlight::TemporaryInFlight(const std::filesystem::path& path) {
  const std::filesystem::path::string_type& text = path.native();
  // Cleared before the buffer changes, so a signal during the copy finds no path rather than half
  // of one. The fences keep the compiler from moving the copy outside the two flag writes.
  g_inFlightSet = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A path of exactly the capacity is refused too, as the terminator needs the last place.
  if (text.size() >= kInFlightCapacity) return;
  std::memcpy(g_inFlight, text.c_str(), (text.size() + 1) * sizeof(PathChar));
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_inFlightSet = 1;
}

// Clears the shared flag without restoring an earlier mark, so lifetimes must not overlap: an
// inner object's end would leave the outer path unmarked.
TemporaryInFlight::~TemporaryInFlight() {
  g_inFlightSet = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

int RemoveStaleTemporaries(const std::filesystem::path& folder) {
  using std::chrono::minutes;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  const auto now = std::filesystem::file_time_type::clock::now();
  int removed = 0;
  // A folder that cannot be listed gives 0; an error while advancing ends the loop with the count
  // so far.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::directory_entry& entry = *entries;
    const int pid = PidOfTemporary(entry.path().filename().string());
    std::error_code ignored;
    if (pid < 0 || pid == CurrentProcessId() || !entry.is_regular_file(ignored)) continue;
    const auto written = entry.last_write_time(ignored);
    if (ignored) continue;
    const auto age = now - written;
    // A file 30 minutes old goes only if its pid is gone; one 90 minutes old goes even if that pid
    // runs, since the system may have given the number to another process. A write time in the
    // future gives a negative age and keeps the file.
    if (age < minutes(1) || (age < minutes(60) && ProcessRuns(pid))) continue;
    if (std::filesystem::remove(entry.path(), ignored)) ++removed;
  }
  return removed;
}

}  // namespace xcfimport
