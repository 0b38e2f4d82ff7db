// SPDX-License-Identifier: MIT
// xcf-import as a user meets it: its errors, the names it writes, and the
// three delivery modes seen through its pictures.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include <map>

#include "tests/support/xcf_builder.h"
#include "tool_support.h"

namespace {

using nlohmann::json;
// Runs xcf-import on corpus files, samples and fixtures built here, and checks its exit code, its
// exact messages, the names of the files it leaves and their pixels. Expected pixels are mostly
// not stored: a test extracts the whole picture once, derives the region or scaled size from it
// with Crop or Nearest, and compares that with what the program delivers. Each test works below a
// folder it gets from FreshFolder, and Names turns such a folder into a sorted list, so an extra
// file fails a test just as a missing one does. The signal test starts the program itself, because
// it needs the process id while the program is still running.
const std::string kCorpus = XCF_CORPUS_DIR;

// Two RGB layers, "top" listed first in the file; the bottom one's tiles end
// the file (its hierarchy has no smaller levels after them).
Bytes TwoLayerFile() {
  XcfSpec fixture;
  fixture.width = 70;
  fixture.height = 40;
  // The property has to agree with the Encoding the tiles are made with: 1 goes with kRle here, 0
  // with kRaw in the signal test.
  fixture.properties = {CompressionProp(1)};
  fixture.layers.push_back(MakeLayer(70, 40, 0, PatternPixels(70, 40, 3, 1), Encoding::kRle, "top"));
  fixture.layers.push_back(MakeLayer(70, 40, 0, PatternPixels(70, 40, 3, 2), Encoding::kRle, "bottom"));
  // With the smaller level gone, nothing follows the tiles, so cutting bytes off the end damages
  // pixel data and leaves every header and offset list whole.
  fixture.layers.back().hierarchy.levels.resize(1);
  return BuildXcf(fixture);
}

// Both corners are inclusive, as in the program's --rect: 10,20,29,24 is 20 x 5 pixels. Nothing is
// clipped here, so the caller must pass a rectangle that lies inside the picture.
RgbaPicture Crop(const RgbaPicture& whole, int left, int top, int right, int bottom) {
  RgbaPicture part;
  part.width = right - left + 1;
  part.height = bottom - top + 1;
  for (int y = top; y <= bottom; ++y) {
    // Pictures hold four bytes per pixel, row after row without padding.
    const auto row = whole.pixels.begin() + 4 * (y * whole.width + left);
    part.pixels.insert(part.pixels.end(), row, row + 4 * part.width);
  }
  return part;
}

// Each output pixel shows the source pixel under its centre.
RgbaPicture Nearest(const RgbaPicture& whole, int width, int height) {
  RgbaPicture scaled;
  scaled.width = width;
  scaled.height = height;
  for (int y = 0; y < height; ++y) {
    // This is (y + 0.5) * whole.height / height in whole numbers. From 50 rows to 20, row 0 takes
    // source row 1, row 1 takes 3 and row 19 takes 48. Since 2y + 1 is less than 2 * height, the
    // result stays inside the source.
    const int sy = (2 * y + 1) * whole.height / (2 * height);
    for (int x = 0; x < width; ++x) {
      const int sx = (2 * x + 1) * whole.width / (2 * width);
      const auto at = whole.pixels.begin() + 4 * (sy * whole.width + sx);
      scaled.pixels.insert(scaled.pixels.end(), at, at + 4);
    }
  }
  return scaled;
}

// The pHYs chunk of a PNG: pixels per unit across and down, and the unit (1: metre).
struct Physical {
  uint32_t x = 0, y = 0;
  // Stays -1 when the picture has no pHYs chunk, which no unit byte read from a file can equal.
  int unit = -1;
};

Physical PhysicalOf(const std::filesystem::path& png) {
  const std::string bytes = ReadText(png);
  auto u32 = [&bytes](size_t at) {
    // The bytes go through uint8_t first, because a plain char may be negative and its sign would
    // spill into the higher bits.
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) << 24 | static_cast<uint8_t>(bytes[at + 1]) << 16 |
                                 static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3]));
  };
  // Chunks start after the 8-byte signature. Each has 12 bytes around its data: length, type and
  // checksum. The condition makes sure that the length and type can be read.
  for (size_t at = 8; at + 12 <= bytes.size(); at += 12 + u32(at)) {
    // The chunk's data is 9 bytes: two 4-byte densities and the unit, whose byte is at + 16. Hence
    // the check for at + 17 bytes.
    if (bytes.compare(at + 4, 4, "pHYs") == 0 && at + 17 <= bytes.size()) {
      return {u32(at + 8), u32(at + 12), static_cast<uint8_t>(bytes[at + 16])};
    }
  }
  return {};
}

// Paths are relative to `folder`, so a file in a subfolder keeps that part, as in
// "demo/002-colour-Sky.png". Sorting is needed because a directory is listed in no fixed order.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& file : FilesBelow(folder)) names.push_back(file.lexically_relative(folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every failure is one line on standard error: a wrong command line exits 2,
// a file that fails exits 1. `line` is the whole line, or its start when it
// ends in "...".
TEST(XcfImportErrors, EachFailureIsOneClearLineAndItsExitCode) {
  const std::filesystem::path dir = FreshFolder("errors");
  const std::string text = (dir / "notes.txt").string();
  // Serves twice: as a file that is not an XCF, and as a plain file standing where the output
  // folder's parent should be, so that creating the folder fails.
  WriteFile(text, {'h', 'e', 'l', 'l', 'o', '\n'});
  Bytes damaged = TwoLayerFile();
  // The cut falls in the tiles of "bottom", object 2. The file can still be described, so the
  // failure comes only when that object is imported.
  damaged.resize(damaged.size() - 40);
  const std::string cut = (dir / "cut.xcf").string();
  WriteFile(cut, damaged);
  const std::string good = kCorpus + "/modetest.xcf";
  const std::string truncated = kCorpus + "/truncated.xcf";
  const std::string out = (dir / "out").string();
  const std::string absent = (dir / "absent.xcf").string();
  const std::string none = (dir / "libnone.so").string();

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string line;
  };
  const std::string extractHelp = " (see xcf-import extract --help)";
  // Many cases name the same `out` folder, so the check of its content after the loop also shows
  // that the refused command lines and the failed selections wrote nothing there.
  const std::vector<Case> cases = {
      // The command line.
      {{}, 2, "xcf-import: no command given; the commands are info, extract, flatten, thumbnail (see xcf-import --help)"},
      {{"convert", good}, 2,
       "xcf-import: unknown command \"convert\"; the commands are info, extract, flatten, thumbnail (see xcf-import --help)"},
      {{"--filter", none, "open", good}, 2, "xcf-import: unknown command \"open\"; ..."},
      {{"info"}, 2, "xcf-import: FILE is required (see xcf-import info --help)"},
      {{"info", "-", "-"}, 2, "xcf-import: standard input (-) can be read only once (see xcf-import info --help)"},
      {{"extract", good}, 2, "xcf-import: -o OUT is required: the folder or the file to write to" + extractHelp},
      {{"extract", good, "-o", out, "--frobnicate"}, 2, "xcf-import: The following argument was not expected: --frobnicate..."},
      {{"extract", good, "-o", out, "--object", "two"}, 2, "xcf-import: Could not convert: --object = two" + extractHelp},
      {{"extract", good, "-o", out, "--stretch", "9"}, 2, "xcf-import: --stretch 9: expected WxH" + extractHelp},
      {{"extract", good, "-o", out, "--scale", "0"}, 2,
       "xcf-import: --scale 0: expected a number above 0, at most 64" + extractHelp},
      {{"extract", good, "-o", out, "--scale", "0.5", "--stretch", "4x4"}, 2,
       "xcf-import: --stretch and --scale cannot be combined" + extractHelp},
      {{"extract", good, "-o", out, "--canvas-rect", "0,0,9,9", "--rect", "0,0,9,9"}, 2,
       "xcf-import: --rect and --canvas-rect cannot be combined" + extractHelp},
      {{"extract", good, "-o", out, "--canvas-rect", "0,0,9"}, 2,
       "xcf-import: --canvas-rect 0,0,9: expected L,T,R,B" + extractHelp},
      {{"extract", good, "-o", out, "--compression", "10"}, 2,
       "xcf-import: --compression 10: expected fast, default, best or a level 0 to 9" + extractHelp},
      {{"extract", good, "-o", out, "--format", "gif"}, 2, "xcf-import: --format gif: expected png or pam" + extractHelp},
      {{"extract", good, "-o", out + ".png"}, 2,
       "xcf-import: -o " + out + ".png names one picture: choose its object with one --object N" + extractHelp},
      {{"extract", good, good, "--object", "2", "-o", out + ".png"}, 2,
       "xcf-import: -o " + out + ".png names one picture: give one input file" + extractHelp},
      {{"extract", good, "--object", "2", "-o", out + ".png", "--format", "pam"}, 2,
       "xcf-import: -o " + out + ".png is a .png file, but --format asks for pam" + extractHelp},
      {{"extract", good, "-o", "-"}, 2,
       "xcf-import: extract cannot write to standard output: -o names a folder or a file" + extractHelp},
      // The files.
      {{"info", absent}, 1, "xcf-import: " + absent + ": cannot read the file: No such file or directory"},
      {{"info", text}, 1, "xcf-import: " + text + ": not an XCF file the filter reads (describing object 1: filter error 7)"},
      {{"info", "-"}, 1,
       "xcf-import: standard input: not an XCF file the filter reads (describing object 1: filter error 7)"},
      {{"info", truncated}, 1,
       "xcf-import: " + truncated +
           ": the image's properties are cut short, damaged or name a compression the filter does not read "
           "(describing object 1: filter error 1)"},
      {{"extract", cut, "-o", out}, 1,
       "xcf-import: " + cut +
           ": the file's pixel data is cut short or damaged (importing object 2, layer colour \"bottom\": filter error 9)"},
      {{"info", good, "--filter", none}, 1, "xcf-import: cannot load the filter library " + none + ": ..."},
      {{"info", good, "--filter", XCF_NOT_A_FILTER_PATH}, 1,
       "xcf-import: cannot load the filter library " + std::string(XCF_NOT_A_FILTER_PATH) + ": it has no FilterEntry"},
      {{"extract", good, "-o", text + "/pictures"}, 1,
       "xcf-import: " + good + ": cannot create the output folder " + text + "/pictures: ..."},
      {{"extract", good, "-o", out, "--object", "10"}, 1, "xcf-import: " + good + ": there is no object 10 (the file has 9)"},
      {{"extract", good, "--object", "2", "--rect", "90,90,99,99", "-o", out + "/missed.png"}, 1,
       "xcf-import: " + good + ": cannot write " + out +
           "/missed.png: object 2 (layer colour \"Background\") is left out: the region misses it"},
  };
  for (const Case& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += " " + arg;
    // Names the command line in the message of any check that fails in this round.
    SCOPED_TRACE(command);
    const ToolRun run = RunXcfImport(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // Exactly one newline rules out both a silent failure and a second line such as a usage text.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    const std::string line = run.err.substr(0, run.err.find('\n'));
    // The "..." form is for messages whose tail is worded by the system or by a library, which may
    // differ between machines.
    const bool prefix = c.line.size() > 3 && c.line.compare(c.line.size() - 3, 3, "...") == 0;
    if (prefix) {
      EXPECT_EQ(line.substr(0, c.line.size() - 3), c.line.substr(0, c.line.size() - 3));
    } else {
      EXPECT_EQ(line, c.line);
    }
  }
  // The damaged import wrote the composite before it failed, and left no
  // partial or temporary file behind.
  EXPECT_EQ(Names(out), std::vector<std::string>{"001-composite.png"});
}

TEST(XcfImportVersion, TheProgramsAndTheLoadedLibrarysOwn) {
  const std::string version = XCF_PROJECT_VERSION;
  const ToolRun ours = RunXcfImport({"--version", "--filter", XCF_FILTER_PATH});
  EXPECT_EQ(ours.exitCode, 0) << ours.err;
  // The path is expected in canonical form, with links resolved, even if the one given on the
  // command line is not.
  EXPECT_EQ(ours.out, "xcf-import " + version + "\nfilter library " + version + ": " +
                          std::filesystem::canonical(XCF_FILTER_PATH).string() + "\n");
  // A library that predates the version request is named without a version.
  const ToolRun older = RunXcfImport({"--version", "--filter", XCF_OLDER_FILTER_PATH});
  EXPECT_EQ(older.exitCode, 0) << older.err;
  EXPECT_EQ(older.out, "xcf-import " + version + "\nfilter library: " +
                           std::filesystem::canonical(XCF_OLDER_FILTER_PATH).string() + "\n");
}

TEST(XcfImportNames, HostileLayerNamesStayInsideTheOutputFolder) {
  XcfSpec fixture;
  // The canvas and layers are tiny since only the names matter here. Each layer takes two objects,
  // colour and transparency, after the composite as object 1.
  fixture.width = 8;
  fixture.height = 8;
  fixture.properties = {CompressionProp(1)};
  for (const std::string& name :
       std::vector<std::string>{"../../etc/x", "..", "a/b\\c:d", "/abs", std::string(100, 'n'), "名前"}) {
    fixture.layers.push_back(MakeLayer(8, 8, 1, PatternPixels(8, 8, 4), Encoding::kRle, name));
  }
  // Added last, so it is the bottom layer and object 2. Its empty name leaves the file name
  // without a name part: "002-colour.png".
  fixture.layers.push_back(MakeLayer(8, 8, 0, PatternPixels(8, 8, 3), Encoding::kRle, ""));
  fixture.channels.push_back(MakeChannel(8, 8, PatternPixels(8, 8, 1), Encoding::kRle, "../chan"));
  const std::filesystem::path root = FreshFolder("names");
  // The output folder lies two levels below `root`, so a name that climbed with "../../" would
  // still land where the search below finds it.
  const std::filesystem::path out = root / "deep" / "out";
  WriteFile(root / "hostile.xcf", BuildXcf(fixture));

  // Both runs write into the same folder, so the checks after the loop cover the names of objects
  // and of layers together.
  for (const bool layers : {false, true}) {
    std::vector<std::string> args = {"extract", (root / "hostile.xcf").string(), "-o", out.string(), "--quiet"};
    if (layers) args.push_back("--layers");
    const ToolRun run = RunXcfImport(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  // regex_match has to match the whole name, so this limits the length to 80 as well; the layer
  // name of 100 letters tests that.
  const std::regex safe("[A-Za-z0-9._-]{1,80}");
  for (const auto& file : FilesBelow(root)) {
    if (file.filename() == "hostile.xcf") continue;
    EXPECT_EQ(file.parent_path(), out) << file;
    const std::string name = file.filename().string();
    EXPECT_TRUE(std::regex_match(name, safe)) << name;
    // The pattern allows dots, so two in a row need a check of their own.
    EXPECT_EQ(name.find(".."), std::string::npos) << name;
  }
  const std::vector<std::string> names = Names(out);
  // Objects number the layers from the bottom: "../../etc/x" is the file's first, object 14.
  for (const char* expected : {"014-colour-.__.__etc_x.png", "layer-014-.__.__etc_x.png", "012-colour-._.png",
                               "002-colour.png", "016-channel-.__chan.png", "004-colour-__.png", "layers.json"}) {
    // The second dot of a pair and each slash become underscores, so ".." turns into "._". The two
    // characters of "名前" give two underscores, one for each character and not for each UTF-8 byte.
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
}

class XcfImportDelivery : public ::testing::Test {
 protected:
  // Object 4 of tiletest.xcf: the 50 x 50 RGB layer "Vert", as GIMP wrote it.
  RgbaPicture Extract(const std::string& name, std::vector<std::string> extra, ToolRun* run = nullptr) {
    // Each call within a test needs a name of its own, which gives it a separate folder.
    const std::filesystem::path out = FreshFolder("delivery-" + name);
    std::vector<std::string> args = {"extract", kCorpus + "/tiletest.xcf", "-o", out.string(), "--object", "4"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun result = RunXcfImport(args);
    if (run != nullptr) *run = result;
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // picture; a failed run is recorded here and the function goes on.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> files = Names(out);
    // Without exactly one file the result is an empty picture, which then shows up as a difference
    // in the caller's comparison.
    if (files.size() != 1) return {};
    const std::filesystem::path file = out / files[0];
    return file.extension() == ".pam" ? ReadPam(file) : ReadPng(file);
  }

};

TEST_F(XcfImportDelivery, RegionsAndStretchesAgreeWithTheWholeObject) {
  ToolRun run;
  // This plain extraction is the reference for all comparisons below, so its width is asserted
  // before anything is cropped from it.
  const RgbaPicture whole = Extract("whole", {}, &run);
  ASSERT_EQ(whole.width, 50);
  EXPECT_EQ(run.err, "") << "no progress bar when standard error is not a terminal";
  EXPECT_EQ(Difference(Extract("region", {"--rect", "10,20,29,24"}), Crop(whole, 10, 20, 29, 24)), "");
  // A rectangle that reaches past the object is clipped to it: -5 to 99 across leaves columns 0 to
  // 49, and 40 to 99 down leaves rows 40 to 49.
  EXPECT_EQ(Difference(Extract("clipped", {"--rect", "-5,40,99,99"}), Crop(whole, 0, 40, 49, 49)), "");
  // The picture format and the compression level may change the file but not a single pixel.
  EXPECT_EQ(Difference(Extract("pam", {"--format", "pam"}), whole), "");
  EXPECT_EQ(Difference(Extract("stored", {"--compression", "0"}), whole), "");
  EXPECT_EQ(Difference(Extract("best", {"--compression", "best"}), whole), "");
  // The sizes cover shrinking, a picture of only 2 x 2, enlarging both ways, and enlarging one way
  // while shrinking the other.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{20, 7}, {2, 2}, {77, 120}, {500, 3}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    SCOPED_TRACE(size);
    EXPECT_EQ(Difference(Extract("stretch-" + size, {"--stretch", size}), Nearest(whole, w, h)), "");
  }
}

TEST_F(XcfImportDelivery, RegionMissingAnObjectSkipsIt) {
  const std::filesystem::path out = FreshFolder("delivery-missed");
  const ToolRun run = RunXcfImport(
      {"extract", kCorpus + "/tiletest.xcf", "-o", out.string(), "--object", "4", "--object", "2", "--rect", "60,60,70,70"});
  // A missed object is only a note as long as the output is a folder. In the error cases above,
  // the same miss with a single named picture is a failure.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("skipped object 4 (layer colour \"Vert\"): the region misses it"), std::string::npos)
      << run.err;
  EXPECT_EQ(Names(out), std::vector<std::string>{"002-colour-Background.png"});
}

// samples/demo.xcf, layers from the bottom: "Sky" 320 x 240 at 0,0 (object
// 2), "Sun glow" 160 x 160 at 170,40 (4), "Hills" 320 x 110 at 0,130 (6),
// "Star logo" 90 x 90 at 16,14 (8); 72 dpi.
const std::string kDemo = std::string(XCF_SAMPLES_DIR) + "/demo.xcf";

// Each layer's picture and its layers.json entry, by layer name.
struct LayerSet {
  std::map<std::string, RgbaPicture> pictures;
  // Both maps are keyed by layer name, so this works only for a file whose layer names differ, as
  // those of demo.xcf do.
  std::map<std::string, json> entries;
  std::string err;
};

LayerSet ExtractLayers(const std::string& name, const std::vector<std::string>& extra) {
  const std::filesystem::path out = FreshFolder("layers-" + name);
  std::vector<std::string> args = {"extract", kDemo, "--layers", "-o", out.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  const ToolRun run = RunXcfImport(args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  LayerSet set;
  set.err = run.err;
  const json document = json::parse(ReadText(out / "layers.json"));
  for (const json& entry : document["layers"]) {
    set.entries[entry["name"]] = entry;
    // The entry names its picture relative to the folder that holds layers.json.
    set.pictures[entry["name"]] = ReadPng(out / entry["file"].get<std::string>());
  }
  return set;
}

TEST(XcfImportLayers, ScaleKeepsEachLayersShareOfTheCanvas) {
  const LayerSet whole = ExtractLayers("whole", {});
  ASSERT_EQ(whole.pictures.size(), 4u);
  // 0.1: every layer stretched by the filter; 0.01: "Star logo" and "Hills"
  // come out below 2 pixels, resampled here from the whole layer.
  for (const double scale : {0.1, 0.01}) {
    // The text is spelled out because std::to_string would give "0.100000"; it serves as the
    // option's value and as part of the folder name.
    const std::string text = scale == 0.1 ? "0.1" : "0.01";
    SCOPED_TRACE(text);
    const LayerSet scaled = ExtractLayers("scale-" + text, {"--scale", text});
    for (const auto& [name, picture] : whole.pictures) {
      SCOPED_TRACE(name);
      // Sizes are rounded to the nearest pixel but never below 1. At 0.01 "Star logo" is 0.9
      // pixels each way and becomes 1 x 1, and "Hills" becomes 3 x 1.
      const int width = std::max(1, static_cast<int>(std::lround(picture.width * scale)));
      const int height = std::max(1, static_cast<int>(std::lround(picture.height * scale)));
      EXPECT_EQ(Difference(scaled.pictures.at(name), Nearest(picture, width, height)), "");
      // The canvas area stays the layer's own; only the picture is smaller.
      const json& entry = scaled.entries.at(name);
      EXPECT_EQ(entry["left"], whole.entries.at(name)["left"]);
      EXPECT_EQ(entry["width"], picture.width);
      EXPECT_EQ(entry["pictureWidth"], width);
      EXPECT_EQ(entry["pictureHeight"], height);
    }
  }
}

TEST(XcfImportLayers, CanvasRectangleMeetsEachLayerAtItsOffset) {
  const LayerSet whole = ExtractLayers("whole", {});
  const LayerSet part = ExtractLayers("canvas-rect", {"--canvas-rect", "150,30,200,60"});
  ASSERT_EQ(part.pictures.size(), 2u);
  // "Sky" starts at 0,0, so canvas coordinates are also its own pixel coordinates.
  EXPECT_EQ(Difference(part.pictures.at("Sky"), Crop(whole.pictures.at("Sky"), 150, 30, 200, 60)), "");
  // "Sun glow" starts at 170,40: the rectangle holds its pixels 0..30 x 0..20.
  EXPECT_EQ(Difference(part.pictures.at("Sun glow"), Crop(whole.pictures.at("Sun glow"), 0, 0, 30, 20)), "");
  // The entry describes the part delivered, still in canvas coordinates: columns 170 to 200 make a
  // width of 31.
  EXPECT_EQ(part.entries.at("Sun glow")["left"], 170);
  EXPECT_EQ(part.entries.at("Sun glow")["top"], 40);
  EXPECT_EQ(part.entries.at("Sun glow")["width"], 31);
  // "Hills" begins at row 130, below the rectangle, and "Star logo" ends at column 105, to the
  // left of it. The text is compared whole, so nothing else may appear on standard error.
  EXPECT_EQ(part.err,
            "xcf-import: skipped layer \"Hills\": the region misses it\n"
            "xcf-import: skipped layer \"Star logo\": the region misses it\n");
}

TEST(XcfImportOutput, NamedFileStandardInputAndResolution) {
  const std::filesystem::path dir = FreshFolder("output");
  ASSERT_EQ(RunXcfImport({"extract", kDemo, "--quiet", "-o", (dir / "all").string()}).exitCode, 0);
  ASSERT_EQ(RunXcfImport({"extract", kDemo, "--quiet", "--layers", "-o", (dir / "layers").string()}).exitCode, 0);
  const RgbaPicture sun = ReadPng(dir / "all" / "004-colour-Sun_glow.png");
  const RgbaPicture sunLayer = ReadPng(dir / "layers" / "layer-004-Sun_glow.png");
  // 72 dots per inch divided by 0.0254 metres per inch is 2834.6, stored as 2835.
  EXPECT_EQ(PhysicalOf(dir / "all" / "004-colour-Sun_glow.png").x, 2835u) << "72 dpi";
  EXPECT_EQ(PhysicalOf(dir / "layers" / "layer-004-Sun_glow.png").unit, 1) << "per metre";

  struct Case {
    std::vector<std::string> args;
    // None of these folders exists before the run, so the program has to create them, "one/deeper"
    // with both its levels.
    std::filesystem::path file;
    const RgbaPicture* picture;
  };
  // Object 5 is the transparency of "Sun glow"; with --layers it selects the whole layer and must
  // give the same picture as the layer run above. The ".PAM" case shows that the extension chooses
  // the format in capitals too.
  const std::vector<Case> cases = {
      {{kDemo, "--object", "4"}, dir / "one" / "deeper" / "sun.png", &sun},
      {{kDemo, "--object", "4"}, dir / "pam" / "sun.PAM", &sun},
      {{kDemo, "--object", "5", "--layers"}, dir / "layer" / "sun.png", &sunLayer},
      {{"-", "--object", "4"}, dir / "stdin" / "sun.png", &sun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"extract"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", c.file.string()});
    // The sample is offered as standard input in every case, but only the one with "-" as its file
    // reads it.
    const ToolRun run = RunXcfImport(args, kDemo);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Standard output carries only the path of the file written.
    EXPECT_EQ(run.out, c.file.string() + "\n");
    // That one file and nothing else: no layers.json beside a named layer.
    EXPECT_EQ(Names(c.file.parent_path()), std::vector<std::string>{c.file.filename().string()});
    const bool pam = c.file.extension() == ".PAM";
    EXPECT_EQ(Difference(pam ? ReadPam(c.file) : ReadPng(c.file), *c.picture), "");
  }
  const ToolRun info = RunXcfImport({"info", "-", "--json"}, kDemo);
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(json::parse(info.out)["file"], "-");
  // One composite, and a colour and a transparency object for each of the four layers.
  EXPECT_EQ(json::parse(info.out)["objects"].size(), 9u);
}

TEST(XcfImportOutput, SeveralFilesEachInTheirOwnFolderAndAFailureStopsOnlyItsOwn) {
  const std::filesystem::path dir = FreshFolder("several");
  std::filesystem::create_directories(dir / "other");
  // A second file with the same base name, so the two output folders would collide if they were
  // named after the input alone.
  std::filesystem::copy_file(kDemo, dir / "other" / "demo.xcf");
  WriteFile(dir / "notes.txt", {'h', 'i'});
  // The bad file comes second, so the folders expected from the later files prove that the run
  // went on after the failure.
  const std::vector<std::string> files = {kDemo, (dir / "notes.txt").string(), (dir / "other" / "demo.xcf").string(),
                                          "-"};
  std::vector<std::string> args = {"extract"};
  args.insert(args.end(), files.begin(), files.end());
  args.insert(args.end(), {"--object", "2", "-o", (dir / "out").string()});
  const ToolRun run = RunXcfImport(args, kDemo);
  // One failed file is enough for exit code 1, even though the other three were written.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "xcf-import: " + files[1] + ": not an XCF file the filter reads (describing object 1: filter error 7)\n");
  // "demo-2" stands before "demo" because '-' sorts before '/'. The file from standard input goes
  // into "stdin".
  EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"demo-2/002-colour-Sky.png", "demo/002-colour-Sky.png",
                                                          "stdin/002-colour-Sky.png"}));

  const ToolRun info = RunXcfImport({"info", "--json", kDemo, files[2]});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  const json documents = json::parse(info.out);
  // Several files give an array with one document each, in the order of the command line; the
  // single file in the test before gave a bare object.
  ASSERT_TRUE(documents.is_array());
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[1]["file"], files[2]);
}

// Random bytes, which zlib's best effort takes its time over.
Bytes NoisePixels(uint32_t width, uint32_t height, uint32_t bpp) {
  Bytes out(static_cast<size_t>(width) * height * bpp);
  // The shifts and exclusive-ors below would keep a state of 0 at 0 for good, so the start must be
  // something else. Being fixed, it gives the same bytes on every run.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (uint8_t& byte : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<uint8_t>(state);
  }
  return out;
}

std::vector<std::string> Temporaries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const std::string& name : Names(folder)) {
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    if (name.rfind(".xcf-import-", 0) == 0) names.push_back(name);
  }
  return names;
}

TEST(XcfImportTemporaries, ASignalDuringWritingLeavesNoTemporaryFile) {
  XcfSpec fixture;
  fixture.width = 2400;
  fixture.height = 2000;
  fixture.properties = {CompressionProp(0)};
  // 14,400,000 bytes of noise at the best compression keep the program writing long enough for the
  // loop below to catch it at work.
  fixture.layers.push_back(MakeLayer(2400, 2000, 0, NoisePixels(2400, 2000, 3), Encoding::kRaw, "noise"));
  const std::filesystem::path dir = FreshFolder("signal");
  WriteFile(dir / "big.xcf", BuildXcf(fixture));
  const std::filesystem::path out = dir / "out";
  // Created beforehand, so that the polling can list the folder before the program has written to
  // it.
  std::filesystem::create_directories(out);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Keeps the program's output out of the test's own log.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // The argument list has no fixed types, so the closing null has to be cast to a pointer.
    execl(XCF_IMPORT_PATH, XCF_IMPORT_PATH, "extract", (dir / "big.xcf").c_str(), "--object", "2", "--compression",
          "best", "-o", out.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit ends the copy of the test process without running its
    // exit handlers or flushing buffers it shares with the parent.
    _exit(127);
  }
  // Wait for the temporary file to appear, then end the program.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool seen = false;
  // waitpid gives 0 only while the child still runs, so the loop ends early if the program
  // finishes or fails before a temporary file is seen.
  while (!seen && std::chrono::steady_clock::now() < deadline && waitpid(child, nullptr, WNOHANG) == 0) {
    seen = !Temporaries(out).empty();
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(seen) << "the program ended or stalled before it wrote";
  ASSERT_EQ(kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The program must be seen to die of SIGTERM itself; cleaning up and then leaving with an
  // ordinary exit code would fail here.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  // Neither the temporary file nor a partial picture under its final name may remain.
  EXPECT_EQ(Names(out), std::vector<std::string>{});
}

TEST(XcfImportTemporaries, ALaterRunRemovesThoseOfProcessesGone) {
  // A child that ends at once provides a process id that really existed. It must be waited for,
  // since an ended child keeps its id until then.
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone);
  // The test's own process is certain to be running while the program looks at the files.
  const std::string alive = std::to_string(getpid());
  const std::filesystem::path out = FreshFolder("stale");
  using std::chrono::minutes;
  const auto now = std::filesystem::file_time_type::clock::now();
  const std::vector<std::pair<std::string, std::filesystem::file_time_type>> files = {
      {".xcf-import-" + dead + "-1.tmp", now - minutes(2)},    // its process is gone: removed
      {".xcf-import-" + dead + "-2.tmp", now},                 // just written: kept
      {".xcf-import-" + alive + "-1.tmp", now - minutes(2)},   // its process runs: kept
      {".xcf-import-" + alive + "-2.tmp", now - minutes(90)},  // an hour old: removed
      {".xcf-import-notes.tmp", now - minutes(90)},            // not our pattern: kept
  };
  for (const auto& [name, time] : files) {
    WriteFile(out / name, {1, 2, 3});
    // Set after the file is written, because writing would bring the time back to now.
    std::filesystem::last_write_time(out / name, time);
  }
  const ToolRun run = RunXcfImport({"extract", kDemo, "--object", "2", "--quiet", "-o", out.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // What must remain besides the new picture: the fresh file of the ended process, the recent one
  // of the running process, and the name without a process number.
  std::vector<std::string> kept = {".xcf-import-" + dead + "-2.tmp", ".xcf-import-" + alive + "-1.tmp",
                                   ".xcf-import-notes.tmp", "002-colour-Sky.png"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(out), kept);
}

TEST(XcfImportNull, ImportsEverythingAndWritesNothing) {
  const std::filesystem::path cwd = FreshFolder("null");
  const ToolRun run = RunXcfImport({"extract", kCorpus + "/tiletest.xcf", "--null", "-o", (cwd / "out").string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // The folder given with -o must not even be created.
  EXPECT_FALSE(std::filesystem::exists(cwd / "out"));
}

TEST(XcfImportInfo, TextNamesEveryObjectAndLayer) {
  const ToolRun run = RunXcfImport({"info", kCorpus + "/modetest.xcf"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The line starts with the file's name; the folder before it is left out of the search, so the
  // test does not depend on where the corpus lies.
  EXPECT_NE(run.out.find("modetest.xcf: 64 x 64 pixels, 72 x 72 dpi, RLE compression, 9 objects\n"),
            std::string::npos)
      << run.out;
  // A regular expression, since the column widths are not the point here. The line breaks at both
  // ends make it match one whole line, so nothing may follow "hidden".
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\n +8 +layer colour +10 x 10 +24 bits +"Æ=AE" at 27,27, opacity 100%, normal \(0\), hidden\n)")))
      << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\n +9 +layer transparency +10 x 10 +8 bits +"Æ=AE"\n)")))
      << run.out;
}

TEST(XcfImportInfo, TheExtendedDescriptionShowsTheTreeAndTheMasks) {
  const std::string file = std::string(XCF_SAMPLES_DIR) + "/group-mask.xcf";
  const ToolRun run = RunXcfImport({"info", file});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The mask is object 14 because the composite and two objects for each of the six layers take 1
  // to 13.
  EXPECT_NE(run.out.find("XCF version 13, 8-bit non-linear integer precision, 6 layers (2 groups), 1 mask (object 14)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  14  layer mask          100 x 50      8 bits  \"Group normal 75% mask\" of layer \"Group "
                         "normal 75%\"\n"),
            std::string::npos)
      << run.out;
  // Children indented under their group, top first, with GIMP's mode names.
  EXPECT_NE(run.out.find("  \"Group normal 75%\"  objects 10, 11: group, Normal, 75%, mask 14 (applied)\n"
                         "    \"Inner group multiply\"  objects 8, 9: group, Multiply, 100%\n"
                         "      \"Inner leaf 50%\"  objects 6, 7: Normal, 50%\n"
                         "    \"A screen\"  objects 4, 5: Screen, 100%\n"),
            std::string::npos)
      << run.out;
  // The mask as an object of its own, and beside its layer.
  const std::filesystem::path out = FreshFolder("cli-masks");
  ASSERT_EQ(RunXcfImport({"extract", file, "--object", "14", "-o", (out / "objects").string()}).exitCode, 0);
  // The space and the percent sign each become an underscore, so "75% mask" turns into "75__mask".
  EXPECT_TRUE(std::filesystem::exists(out / "objects" / "014-mask-Group_normal_75__mask.png"));
  ASSERT_EQ(RunXcfImport({"extract", file, "--object", "10", "--layers", "--quiet", "-o", (out / "layers").string()})
                .exitCode,
            0);
  const nlohmann::json layers = nlohmann::json::parse(ReadText(out / "layers" / "layers.json"))["layers"];
  ASSERT_EQ(layers.size(), 1u);
  // With --layers the mask is stored beside its layer, under the layer's file name with "-mask"
  // added and not under the mask's own name.
  EXPECT_EQ(layers[0]["mask"]["file"], "layer-010-Group_normal_75_-mask.png");
  EXPECT_EQ(layers[0]["modeName"], "Normal");
  EXPECT_EQ(layers[0]["group"], true);
  EXPECT_TRUE(std::filesystem::exists(out / "layers" / "layer-010-Group_normal_75_-mask.png"));

  // As a host of today's interface sees the file.
  const ToolRun today = RunXcfImport({"--no-extended", "info", file});
  ASSERT_EQ(today.exitCode, 0) << today.err;
  // Without the extended description the mask is no object at all, which leaves 13, and the layer
  // tree is missing too.
  EXPECT_NE(today.out.find("RLE compression, 13 objects\n   1  composite"), std::string::npos) << today.out;
  EXPECT_EQ(today.out.find("layer mask"), std::string::npos) << today.out;
  EXPECT_EQ(today.out.find("Layers, top first"), std::string::npos) << today.out;
}

TEST(XcfImportInfo, UnsupportedLayersAreListedAndSkipped) {
  XcfSpec fixture;
  fixture.width = 4;
  fixture.height = 4;
  fixture.properties = {CompressionProp(1)};
  // Type 9 has no entry in MakeLayer's table, so the tiles get 3 bytes per pixel, which the 4 x 4
  // pattern matches.
  fixture.layers.push_back(MakeLayer(4, 4, 9, PatternPixels(4, 4, 3), Encoding::kRle, "odd type"));
  fixture.layers.push_back(MakeLayer(4, 4, 0, PatternPixels(4, 4, 3), Encoding::kRle, "plain"));
  const std::filesystem::path dir = FreshFolder("unsupported");
  WriteFile(dir / "odd.xcf", BuildXcf(fixture));
  const std::string file = (dir / "odd.xcf").string();

  const ToolRun info = RunXcfImport({"info", file, "--json"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  const json objects = json::parse(info.out)["objects"];
  ASSERT_EQ(objects.size(), 5u);
  // The array counts from 0, so this is object 4: "plain" is the bottom layer with objects 2 and
  // 3, and "odd type" comes after it.
  EXPECT_EQ(objects[3]["kind"], "unsupported");
  EXPECT_EQ(objects[3]["error"]["code"], 7);

  const ToolRun all = RunXcfImport({"extract", file, "-o", (dir / "all").string(), "--quiet"});
  // Extracting everything skips what cannot be read and still succeeds; naming such an object with
  // --object, as below, makes it a failure.
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(Names(dir / "all"), (std::vector<std::string>{"001-composite.png", "002-colour-plain.png",
                                                          "003-alpha-plain.png"}));
  const ToolRun chosen = RunXcfImport({"extract", file, "-o", (dir / "chosen").string(), "--object", "4"});
  EXPECT_NE(chosen.exitCode, 0);
  EXPECT_EQ(chosen.err, "xcf-import: " + file +
                            ": cannot import object 4 (unsupported): an object the filter does not read (filter error 7)\n");
}

TEST(XcfImportProgress, BarOnlyOnATerminalAndNeverWithQuiet) {
  // The bar needs a real terminal on standard error, which script(1) supplies; on a machine
  // without it the test is skipped.
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to give a terminal";
  const std::filesystem::path dir = FreshFolder("progress");
  auto underTerminal = [&](const std::string& extra) {
    const std::string log = (dir / "terminal.log").string();
    // Inside the terminal, standard output goes to /dev/null, so the log holds what the program
    // writes to standard error. With -e, script returns the program's own exit code, which the
    // check below relies on.
    const std::string command = "script -qec \"'" + std::string(XCF_IMPORT_PATH) + "' extract '" + kCorpus +
                                "/tiletest.xcf' -o '" + (dir / "out").string() + "' --object 2 " + extra +
                                " >/dev/null\" /dev/null >'" + log + "' 2>&1 </dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return ReadText(log);
  };
  const std::string shown = underTerminal("");
  // An empty log means that no terminal was given, so it says nothing about the bar and does not
  // count as a failure.
  if (shown.empty()) GTEST_SKIP() << "script(1) gave no terminal here";
  EXPECT_NE(shown.find("importing object 2 (layer colour"), std::string::npos) << shown;
  EXPECT_NE(shown.find("writing 002-colour-Background.png"), std::string::npos) << shown;
  EXPECT_NE(shown.find("%"), std::string::npos) << shown;
  // The second run replaces the log, so this looks only at what the program wrote with --quiet.
  EXPECT_EQ(underTerminal("--quiet").find("%"), std::string::npos);
}

}  // namespace
