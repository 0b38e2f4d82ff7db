// SPDX-License-Identifier: MIT
#include "tool_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Wraps a word in single quotes, inside which the shell expands nothing. A quote in the word
// closes the string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. An empty
// word becomes '' and still counts as an argument.
std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

// The stream is not checked: a file that cannot be opened gives an empty string, which ReadPam,
// for one, reports as no PAM file.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the tool through the shell and waits for it to end, with input as its stdin. The process id
// and the run counter in the log names keep parallel test processes and successive runs apart.
ToolRun RunXcfImport(const std::vector<std::string>& args, const std::filesystem::path& input) {
  static int runs = 0;
  const std::filesystem::path logs = std::filesystem::path(::testing::TempDir()) /
                                     ("xcf-import-run-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
  std::string command = ShellWord(XCF_IMPORT_PATH);
  for (const std::string& arg : args) command += " " + ShellWord(arg);
  command += " >" + ShellWord(logs.string() + ".out") + " 2>" + ShellWord(logs.string() + ".err") + " <" + ShellWord(input.string());
  const int status = std::system(command.c_str());
  ToolRun run;
  // Exit codes lie in 0 to 255, so -1 can only mean that the command did not end by a normal exit.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadText(logs.string() + ".out");
  run.err = ReadText(logs.string() + ".err");
  std::filesystem::remove(logs.string() + ".out");
  std::filesystem::remove(logs.string() + ".err");
  return run;
}

RgbaPicture ReadPng(const std::filesystem::path& path) {
  RgbaPicture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return picture;
  }
  // libpng has put the file's own format here; it must be saved before the next line asks for RGBA
  // instead.
  picture.format = image.format;
  image.format = PNG_FORMAT_RGBA;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  // The size macro works from image.format, so it gives four bytes a pixel only once RGBA is set.
  picture.pixels.resize(PNG_IMAGE_SIZE(image));
  // No background colour is needed because alpha is kept, and a row stride of 0 means rows packed
  // without gaps.
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    picture.pixels.clear();
  }
  png_image_free(&image);
  return picture;
}

RgbaPicture ReadPam(const std::filesystem::path& path) {
  RgbaPicture picture;
  const std::string bytes = ReadText(path);
  const size_t end = bytes.find("ENDHDR\n");
  if (bytes.compare(0, 3, "P7\n") != 0 || end == std::string::npos) {
    ADD_FAILURE() << path << ": not a PAM file";
    return picture;
  }
  std::istringstream header(bytes.substr(3, end - 3));
  std::string key;
  int depth = 0;
  int maxval = 0;
  std::string tuple;
  while (header >> key) {
    if (key == "WIDTH") header >> picture.width;
    if (key == "HEIGHT") header >> picture.height;
    if (key == "DEPTH") header >> depth;
    if (key == "MAXVAL") header >> maxval;
    if (key == "TUPLTYPE") header >> tuple;
  }
  const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  // 7 is the length of "ENDHDR\n"; the samples start right after it.
  const size_t data = end + 7;
  // At maxval 255 a sample is one byte, so the data must be exactly width * height * depth bytes:
  // 2 x 1 at depth 4 takes 8. The loop below relies on this to stay inside the file's bytes.
  if (maxval != 255 || depth < 1 || depth > 4 || bytes.size() - data != count * static_cast<size_t>(depth)) {
    ADD_FAILURE() << path << ": unexpected PAM header or size (" << tuple << ")";
    return picture;
  }
  picture.pixels.resize(4 * count);
  for (size_t i = 0; i < count; ++i) {
    const auto* in = reinterpret_cast<const uint8_t*>(bytes.data() + data + i * static_cast<size_t>(depth));
    uint8_t* out = &picture.pixels[4 * i];
    if (depth >= 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    } else {
      out[0] = out[1] = out[2] = in[0];
    }
    // Depths 2 and 4 carry alpha as their last sample; 1 and 3 have none and become opaque.
    out[3] = depth == 4 ? in[3] : depth == 2 ? in[1] : 255;
  }
  return picture;
}

// An empty result means equal pictures, so a test can compare it with "" and have the first
// differing pixel in its failure message.
std::string Difference(const RgbaPicture& ours, const RgbaPicture& gimp) {
  if (ours.width != gimp.width || ours.height != gimp.height) {
    return "size " + std::to_string(ours.width) + " x " + std::to_string(ours.height) + " where GIMP has " +
           std::to_string(gimp.width) + " x " + std::to_string(gimp.height);
  }
  size_t differing = 0;
  std::string first;
  for (size_t i = 0; i + 3 < ours.pixels.size() && i + 3 < gimp.pixels.size(); i += 4) {
    if (memcmp(&ours.pixels[i], &gimp.pixels[i], 4) == 0) continue;
    if (differing++ == 0) {
      const size_t pixel = i / 4;
      // The unary plus turns each uint8_t into an int; without it the stream would print
      // characters.
      std::ostringstream where;
      where << "pixel (" << pixel % static_cast<size_t>(ours.width) << ", " << pixel / static_cast<size_t>(ours.width)
            << ") is " << +ours.pixels[i] << "," << +ours.pixels[i + 1] << "," << +ours.pixels[i + 2] << ","
            << +ours.pixels[i + 3] << " where GIMP has " << +gimp.pixels[i] << "," << +gimp.pixels[i + 1] << ","
            << +gimp.pixels[i + 2] << "," << +gimp.pixels[i + 3];
      first = where.str();
    }
  }
  if (ours.pixels.size() != gimp.pixels.size()) return "pixel data of different lengths";
  if (differing == 0) return "";
  return std::to_string(differing) + " pixels differ; first: " + first;
}

// Whatever an earlier call left under the same name is deleted, so names must differ between
// folders needed at once. All of them lie under one folder per process, which TidyFolders removes.
std::filesystem::path FreshFolder(const std::string& name) {
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("xcf-import-" + std::to_string(getpid())) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The order is whatever the directory iterator gives; sort the result where order matters.
std::vector<std::filesystem::path> FilesBelow(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

namespace {

// Removes this process's folders when every test passed; keeps them to look at otherwise.
class TidyFolders : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!::testing::UnitTest::GetInstance()->Passed()) return;
    // With an error code, a failed removal does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(::testing::TempDir()) / ("xcf-import-" + std::to_string(getpid())),
                                ignored);
  }
};

// The initialiser registers the environment before main runs; googletest then owns the object and
// deletes it.
const auto* const kTidyFolders = ::testing::AddGlobalTestEnvironment(new TidyFolders);

}  // namespace

// Cuts UTF-8 text to at most 40 UTF-16 units without splitting a character. The input must be
// well-formed, since the length of each sequence is read from its lead byte alone.
std::string FirstFortyUnits(const std::string& utf8) {
  std::string out;
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Four-byte sequences lie above U+FFFF and take a surrogate pair in UTF-16.
    const size_t needed = length == 4 ? 2 : 1;
    if (units + needed > 40) {
      // Only a pair can leave one unit free: after 39 letters an emoji would need units 40 and 41,
      // so U+FFFD fills unit 40 instead.
      if (units < 40) out += "\xEF\xBF\xBD";
      break;
    }
    out += utf8.substr(i, length);
    units += needed;
    i += length;
  }
  return out;
}

std::vector<std::string> SamplesWithExpected(const std::filesystem::path& samples, const std::string& file) {
  std::vector<std::string> names;
  // A missing samples folder gives an empty list instead of an exception.
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(samples, missing)) {
    if (entry.path().extension() != ".xcf") continue;
    const std::string name = entry.path().stem().string();
    if (std::filesystem::exists(samples / "expected" / name / file)) names.push_back(name);
  }
  // Directory order is unspecified; sorting keeps the order of the tests made from these names
  // stable.
  std::sort(names.begin(), names.end());
  return names;
}
