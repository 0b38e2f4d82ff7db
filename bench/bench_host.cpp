// SPDX-License-Identifier: MIT
// A host for measuring the filter: loads the built library with dlopen, holds
// the whole file in memory behind seek/read, and accepts every row without
// looking at it. Prints one line of key=value figures:
//   bench_host [--filter LIB] [--caller-thread] all FILE [--keep]   describe and deliver every object
//   bench_host [--filter LIB] object FILE --object N
//   bench_host [--filter LIB] region FILE --object N --rect L,T,R,B
//   bench_host [--filter LIB] stretch FILE --object N --size WxH
//   bench_host [--filter LIB] parse FILE          the structure parse alone
// `all` releases the model after the last object of each layer and after each
// channel, as a host importing layer by layer does; --keep releases only at the end.
// --caller-thread sets XCF_FLAG_CALLER_THREAD_ONLY on every delivery: no
// worker threads decode bands ahead.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/memory_file.h"
#include "filter/filter_params.h"

namespace {

using EntryFn = int32_t (*)(int32_t, FilterParams*);

struct Tally {
  int64_t rows = 0;
  int64_t bytes = 0;
  int32_t bitsPerPixel = 0;
};

uint8_t CountRows(void*, int32_t, int32_t, int32_t rowCount, int32_t width, int32_t, int32_t, uint64_t userData) {
  Tally* tally = reinterpret_cast<Tally*>(static_cast<uintptr_t>(userData));
  if (rowCount == 0) return 1;  // the start call
  ++tally->rows;
  tally->bytes += int64_t{tally->bitsPerPixel} * width / 8;
  return 1;
}

struct Options {
  std::string library = XCF_FILTER_PATH;
  std::string mode;
  std::string path;
  int32_t object = 0;
  FilterRect rect{};
  bool stretch = false;
  bool keep = false;
  bool callerThread = false;
};

int Usage() {
  fprintf(stderr,
          "usage: bench_host [--filter LIB] [--caller-thread] all FILE [--keep]\n"
          "       bench_host [--filter LIB] object FILE --object N\n"
          "       bench_host [--filter LIB] region FILE --object N --rect L,T,R,B\n"
          "       bench_host [--filter LIB] stretch FILE --object N --size WxH\n"
          "       bench_host [--filter LIB] parse FILE\n");
  return 2;
}

bool ParseArguments(int argc, char** argv, Options* options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--filter" && hasValue) {
      options->library = argv[++i];
    } else if (arg == "--object" && hasValue) {
      options->object = atoi(argv[++i]);
    } else if (arg == "--rect" && hasValue) {
      FilterRect& r = options->rect;
      if (sscanf(argv[++i], "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom) != 4) return false;
    } else if (arg == "--size" && hasValue) {
      int w = 0, h = 0;
      if (sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w < 1 || h < 1) return false;
      options->rect = FilterRect{0, 0, w - 1, h - 1};
      options->stretch = true;
    } else if (arg == "--keep") {
      options->keep = true;
    } else if (arg == "--caller-thread") {
      options->callerThread = true;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return false;
  options->mode = positional[0];
  options->path = positional[1];
  const bool rectGiven = options->rect.right > options->rect.left && options->rect.bottom > options->rect.top;
  if (options->mode == "object") return options->object >= 1 && !rectGiven;
  if (options->mode == "region") return options->object >= 1 && rectGiven && !options->stretch;
  if (options->mode == "stretch") return options->object >= 1 && options->stretch;
  return options->mode == "all" || options->mode == "parse";
}

// The whole file mapped and its pages brought in before the clock starts: the
// host's reads are then plain copies, with no system call per read.
struct MappedFile {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  bool Map(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size < 0) {
      close(fd);
      return false;
    }
    size = static_cast<size_t>(info.st_size);
    void* at = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : nullptr;
    close(fd);
    if (at == MAP_FAILED) return false;
    bytes = static_cast<const uint8_t*>(at);
    return true;
  }
  ~MappedFile() {
    if (bytes != nullptr) munmap(const_cast<uint8_t*>(bytes), size);
  }
};

struct Host {
  EntryFn entry;
  MemoryFile file{};
  FilterParams params;
  Tally tally;
  uint32_t deliveryFlags = 0;  // added to every delivery's flags

  // Selector 3 (describe) or 1 (deliver) of object n with the given rect.
  bool Call(int32_t selector, int32_t n, FilterRect rect, uint32_t flags) {
    params.objectNumber = n;
    params.rect = rect;
    params.flags = selector == 1 ? flags | deliveryFlags : flags;
    if (entry(selector, &params) != 1) {
      fprintf(stderr, "bench_host: selector %d of object %d failed with code %d\n", selector, n, params.errorCode);
      return false;
    }
    tally.bitsPerPixel = params.bitsPerPixel;
    return true;
  }
  void Release() { entry(6, &params); }
};

// Every object, described and delivered whole. Object kinds come from the
// description: 2 is a transparency or a channel, the last object of its hierarchy.
bool ImportAll(Host& host, bool keep) {
  if (!host.Call(3, 1, {}, 0)) return false;
  const int32_t count = host.params.objectCount;
  for (int32_t n = 1; n <= count; ++n) {
    if (!host.Call(3, n, {}, 0) || !host.Call(1, n, {}, 0)) return false;
    if (!keep && host.params.objectKind == 2) host.Release();
  }
  host.Release();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, &options)) return Usage();
  MappedFile mapped;
  if (!mapped.Map(options.path)) {
    fprintf(stderr, "bench_host: cannot read %s\n", options.path.c_str());
    return 1;
  }
  void* library = dlopen(options.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    fprintf(stderr, "bench_host: %s\n", dlerror());
    return 1;
  }
  Host host{};
  host.entry = reinterpret_cast<EntryFn>(dlsym(library, "FilterEntry"));
  if (host.entry == nullptr) return 1;
  host.file = MemoryFile{mapped.bytes, static_cast<int64_t>(mapped.size), 0};
  memory_file::Attach(&host.params, &host.file);
  host.params.deliverRows = CountRows;
  host.params.userData = reinterpret_cast<uintptr_t>(&host.tally);
  if (options.callerThread) host.deliveryFlags = kFlagCallerThreadOnly;

  const auto start = std::chrono::steady_clock::now();
  bool ok = false;
  int32_t objects = 0;
  if (options.mode == "all") {
    ok = ImportAll(host, options.keep);
  } else if (options.mode == "parse") {
    ok = host.Call(3, 1, {}, 0);
  } else {
    ok = host.Call(3, options.object, {}, 0) &&
         host.Call(1, options.object, options.rect, options.stretch ? kFlagsStretch : 0);
  }
  objects = host.params.objectCount;
  host.Release();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) return 1;
  printf("seconds=%.6f objects=%d rows=%lld delivered_bytes=%lld file_bytes=%zu\n", seconds, objects,
         static_cast<long long>(host.tally.rows), static_cast<long long>(host.tally.bytes), mapped.size);
  dlclose(library);
  return 0;
}
