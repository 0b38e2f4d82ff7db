#include "tools/version.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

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

std::string LibraryVersion(FilterEntryFunction /*entry*/) { return {}; }

}  // namespace xcfimport
