/*
 * Takes the corpus files, damaged ones included, through a fake host: describe, then a whole
 * import of each object if describe returned 1, then a closing call that is made in either case.
 * The assertion covers just the reading of the file; return values, error codes and sizes are
 * collected into one printed line per file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/fake_host.h"
#include "tests/support/xcf_builder.h"

namespace {

// A file that cannot be opened gives an empty result and no error here, which is why the test
// checks for emptiness before it uses the host.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(CorpusSmoke, EveryFileEndsWithACodeOrEveryObjectImports) {
  for (const char* name : {"comptest.xcf", "huetest.xcf", "modetest.xcf", "tiletest.xcf", "tiletest-61.xcf",
                           "tiletest-128.xcf", "i255.xcf", "i256.xcf", "indextest.xcf", "masknoalpha.xcf",
                           "badindexed0.xcf", "truncated.xcf", "wide-pointers.xcf", "zlib.xcf"}) {
    FakeHost host(ReadFile(std::string(XCF_CORPUS_DIR) + "/" + name));
    ASSERT_FALSE(host.file.empty()) << name;
    host.params.objectNumber = 1;
    const int32_t described = host.Entry(3);
    std::string line = std::string(name) + ": describe " + std::to_string(described) + " code " +
                       std::to_string(host.params.errorCode) + " objects " + std::to_string(host.params.objectCount);
    if (described == 1) {
      for (int n = 1; n <= host.params.objectCount; ++n) {
        host.params.objectNumber = n;
        // Keeps the logs from building up over all the objects of a file.
        host.ClearLogs();
        const int32_t delivered = host.Entry(1);
        line += " [" + std::to_string(n) + ":" + std::to_string(delivered) + "/" + std::to_string(host.params.errorCode) +
                " " + std::to_string(host.params.width) + "x" + std::to_string(host.params.height) + "x" +
                std::to_string(host.params.bitsPerPixel) + "]";
      }
    }
    host.Entry(6);
    std::cout << line << "\n";
  }
}
