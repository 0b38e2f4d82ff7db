// SPDX-License-Identifier: MIT
// Running the built xcf-import and reading back what it wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs xcf-import with these arguments (each passed as one word), standard
// input read from `input`.
ToolRun RunXcfImport(const std::vector<std::string>& args, const std::filesystem::path& input = "/dev/null");

// A picture decoded to 8-bit R G B A (grey replicated, palettes expanded,
// alpha 255 where the file has none). `format` is libpng's description of the
// file's own layout (PNG_FORMAT_FLAG_*).
struct RgbaPicture {
  int width = 0;
  int height = 0;
  uint32_t format = 0;
  std::vector<uint8_t> pixels;
};

RgbaPicture ReadPng(const std::filesystem::path& path);  // fails the test on error
RgbaPicture ReadPam(const std::filesystem::path& path);

// "" when equal, else where and how the pictures differ.
std::string Difference(const RgbaPicture& ours, const RgbaPicture& gimp);

// A new empty folder for one test.
std::filesystem::path FreshFolder(const std::string& name);

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Every regular file below `root`, recursively.
std::vector<std::filesystem::path> FilesBelow(const std::filesystem::path& root);

std::string ReadText(const std::filesystem::path& path);

// A name as the information block holds it: its first 40 UTF-16 units, a
// surrogate pair cut in two becoming U+FFFD.
std::string FirstFortyUnits(const std::string& utf8);

// The names of the samples `samples`/NAME.xcf for which GIMP's reference
// `samples`/expected/NAME/`file` exists, sorted.
std::vector<std::string> SamplesWithExpected(const std::filesystem::path& samples, const std::string& file);
