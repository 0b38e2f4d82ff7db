// SPDX-License-Identifier: MIT
#include "tools/version.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>
#include <vector>

namespace xcfimport {

std::string ProgramVersion() { return XCF_IMPORT_VERSION; }

std::filesystem::path LoadedLibraryPath(FilterEntryFunction entry) {
  if (entry == nullptr) return {};
#ifdef _WIN32
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(entry)), &module)) {
    return {};
  }
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return {};
  return std::filesystem::path(std::wstring(buffer.data(), length));
#else
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(entry), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ignored;
  const std::filesystem::path path = std::filesystem::absolute(info.dli_fname, ignored);
  return ignored ? std::filesystem::path(info.dli_fname) : path.lexically_normal();
#endif
}

namespace {

// Selector 100 returns the filter's version word and reads no block; a filter
// that predates it answers 1, as for every selector it does not know, so a
// real answer is at least 2^24.
constexpr int32_t kSelectVersion = 100;
constexpr int32_t kVersionWordMin = 1 << 24;

}  // namespace

std::string LibraryVersion(FilterEntryFunction entry) {
  if (entry == nullptr) return {};
  const int32_t word = entry(kSelectVersion, nullptr);
  if (word < kVersionWordMin) return {};
  return std::to_string((word >> 16) & 0xFF) + "." + std::to_string((word >> 8) & 0xFF) + "." +
         std::to_string(word & 0xFF);
}

}  // namespace xcfimport
