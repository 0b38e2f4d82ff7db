// SPDX-License-Identifier: MIT
#include "tools/library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <vector>

namespace xcfimport {

#ifdef _WIN32

namespace {

// Loads the filter library at run time and resolves its FilterEntry, with one implementation on
// the Win32 loader and one on dlopen, chosen at compile time. Load keeps the module handle only
// once the symbol is found, and the destructor releases it, so the entry pointer is usable only
// while the FilterLibrary lives. DefaultFilterPath supplies a path to try and does not check that
// it loads.
std::string Utf8FromWide(const std::wstring& wide) {
  if (wide.empty()) return {};
  // The first call only measures. Passing the explicit length instead of -1 means that no
  // terminating NUL is counted or written.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string LastErrorText() {
  wchar_t* text = nullptr;
  const DWORD code = GetLastError();
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text != nullptr ? Utf8FromWide(text) : "error " + std::to_string(code);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, so it goes back through
  // LocalFree, which accepts null when no message was found.
  LocalFree(text);
  // System messages end in a full stop and a line break, which would split the caller's one-line
  // message.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

}  // namespace

FilterLibrary::~FilterLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool FilterLibrary::Load(const std::filesystem::path& path, std::string* error) {
  HMODULE module = LoadLibraryW(path.wstring().c_str());
  if (module == nullptr) {
    *error = LastErrorText();
    return false;
  }
  FARPROC symbol = GetProcAddress(module, "FilterEntry");
  if (symbol == nullptr) {
    *error = "it has no FilterEntry";
    FreeLibrary(module);
    return false;
  }
  handle_ = module;
  entry_ = reinterpret_cast<FilterEntryFunction>(reinterpret_cast<void*>(symbol));
  return true;
}

std::filesystem::path DefaultFilterPath() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  const std::filesystem::path exe(std::wstring(buffer.data(), length));
  return exe.parent_path() / L"xcffilter.dll";
}

#else

FilterLibrary::~FilterLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool FilterLibrary::Load(const std::filesystem::path& path, std::string* error) {
  // A bare name would make dlopen search the system's folders.
  const std::filesystem::path explicitPath = path.has_parent_path() ? path : std::filesystem::path(".") / path;
  // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a filter call.
  void* handle = dlopen(explicitPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "dlopen failed";
    // dlerror starts with the path, which the caller names already.
    const std::string prefix = explicitPath.string() + ": ";
    if (error->compare(0, prefix.size(), prefix) == 0) error->erase(0, prefix.size());
    return false;
  }
  void* symbol = dlsym(handle, "FilterEntry");
  if (symbol == nullptr) {
    *error = "it has no FilterEntry";
    dlclose(handle);
    return false;
  }
  handle_ = handle;
  entry_ = reinterpret_cast<FilterEntryFunction>(symbol);
  return true;
}

// Where an installed program's library folder is, seen from its own folder.
#ifndef XCF_LIBDIR_FROM_BINDIR
#define XCF_LIBDIR_FROM_BINDIR "../lib"
#endif

std::filesystem::path DefaultFilterPath() {
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
  // Next to the program (the build folder, or a copy of both side by side),
  // then the library folder of the install tree the program is in.
  const std::filesystem::path candidates[] = {
      folder / "libxcffilter.so",
      folder / "libxcffilter.so.0",
      folder / XCF_LIBDIR_FROM_BINDIR / "libxcffilter.so.0",
  };
  for (const std::filesystem::path& candidate : candidates) {
    // Normalising folds the parent step: /usr/bin/../lib/libxcffilter.so.0 is returned as
    // /usr/lib/libxcffilter.so.0.
    if (std::filesystem::exists(candidate, ignored)) return candidate.lexically_normal();
  }
  // With no candidate present the first is still returned, so the load error names a path.
  return candidates[0];
}

#endif

}  // namespace xcfimport
