// SPDX-License-Identifier: MIT
// `xcf-import flatten` and `thumbnail` as a user runs them: the picture and
// where it goes, the smaller sizes, the background colour, the notes and the
// usage errors. How close the picture is to GIMP's: flatten_fidelity_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tool_support.h"

namespace {

// Runs the built tool as a child command through RunXcfImport and judges it by exit code, standard
// output, standard error and the PNG it leaves. Tests that need a picture with extra options go
// through Flatten, while those that check streams, notes or failures build their argument lists
// themselves. Output goes to folders from FreshFolder, so no test depends on another's files. The
// three constants must stay in this order: the later two are built from kSamples during static
// initialisation, which runs top to bottom within a file.
const std::string kSamples = XCF_SAMPLES_DIR;
// The sizes expected below (320 x 240, its half, the thumbnails) are those of this sample, so
// replacing it means working them out again.
const std::string kDemo = kSamples + "/demo.xcf";
// A backdrop cleared to alpha 0 and grey at alpha 128 in every cell.
const std::string kTransparent = kSamples + "/all-modes.xcf";

// Gives the decoded picture, or an empty one when the tool fails. The name becomes part of the
// output folder, so calls within one test need different names to keep their pictures apart.
RgbaPicture Flatten(const std::string& file, const std::string& name, const std::vector<std::string>& extra = {},
                    ToolRun* result = nullptr) {
  const std::filesystem::path out = FreshFolder("flatten-cli-" + name) / "out.png";
  std::vector<std::string> args = {"flatten", file, "-o", out.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  const ToolRun run = RunXcfImport(args);
  // EXPECT rather than ASSERT: a fatal assertion needs a function returning void. The caller
  // therefore carries on after a failure, with an empty picture.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  if (result) *result = run;
  return run.exitCode == 0 ? ReadPng(out) : RgbaPicture{};
}

TEST(FlattenCommand, WritesTheCanvasAsOneRgbaPictureToAFileOrToStandardOutput) {
  const std::filesystem::path dir = FreshFolder("flatten-cli-stdout");
  const ToolRun file = RunXcfImport({"flatten", kDemo, "-o", (dir / "demo.png").string()});
  ASSERT_EQ(file.exitCode, 0) << file.err;
  EXPECT_EQ(file.out, "");
  const RgbaPicture picture = ReadPng(dir / "demo.png");
  EXPECT_EQ(picture.width, 320);
  EXPECT_EQ(picture.height, 240);
  EXPECT_NE(picture.format & 1u, 0u) << "RGBA (PNG_FORMAT_FLAG_ALPHA)";
  const ToolRun piped = RunXcfImport({"flatten", kDemo, "-o", "-"});
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  // Comparing the encoded bytes, not just the pixels, also shows that nothing else is mixed into
  // standard output.
  EXPECT_EQ(piped.out, ReadText(dir / "demo.png")) << "the same PNG, byte for byte";
  // No temporary file is left beside the picture.
  EXPECT_EQ(FilesBelow(dir).size(), 1u);
}

TEST(FlattenCommand, ABackgroundColourGoesUnderThePicture) {
  const RgbaPicture plain = Flatten(kTransparent, "plain");
  const RgbaPicture white = Flatten(kTransparent, "white", {"--background", "#ffffff"});
  ASSERT_EQ(plain.pixels.size(), white.pixels.size());
  size_t clear = 0;
  for (size_t i = 0; i < plain.pixels.size(); i += 4) {
    // Alpha is the fourth byte of each pixel; an opaque background must leave full coverage
    // everywhere, including under half-transparent pixels, whose colours are not checked here.
    ASSERT_EQ(white.pixels[i + 3], 255) << "pixel " << i / 4;
    if (plain.pixels[i + 3] == 255) {
      // Opaque already: the same colour, but for the rounding of one more step.
      for (int c = 0; c < 3; ++c) ASSERT_LE(std::abs(plain.pixels[i + c] - white.pixels[i + c]), 1) << "pixel " << i / 4;
    } else if (plain.pixels[i + 3] == 0) {
      ++clear;
      // Three bytes can add up to 765 only if each is 255, so one comparison proves pure white.
      ASSERT_EQ(white.pixels[i] + white.pixels[i + 1] + white.pixels[i + 2], 3 * 255) << "pixel " << i / 4;
    }
  }
  // Without this the branch for clear pixels might never run and the test would still pass.
  EXPECT_GT(clear, 0u) << "the sample has transparent pixels";
}

TEST(FlattenCommand, SmallerPicturesAreTheFullOneAveragedDown) {
  const RgbaPicture full = Flatten(kDemo, "full");
  const RgbaPicture half = Flatten(kDemo, "half", {"--scale", "0.5"});
  // The loops below run over half's size and index into full from it, so a wrong size has to end
  // the test here.
  ASSERT_EQ(half.width, 160);
  ASSERT_EQ(half.height, 120);
  // demo is opaque: each pixel is the mean of the 2 x 2 it covers.
  int worst = 0;
  for (int y = 0; y < half.height; ++y) {
    for (int x = 0; x < half.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        // k walks the 2 x 2 block: k / 2 is the row, k % 2 the column. For x = 3, y = 1, k = 3
        // that is row 3, column 7 of the full picture, pixel 3 * 320 + 7 = 967.
        for (int k = 0; k < 4; ++k) sum += full.pixels[((2 * y + k / 2) * full.width + 2 * x + k % 2) * 4 + c];
        // The integer division drops the fraction: a sum of 403 gives 100 where rounding gives
        // 101, hence the tolerance of one level.
        worst = std::max(worst, std::abs(half.pixels[(y * half.width + x) * 4 + c] - sum / 4));
      }
    }
  }
  EXPECT_LE(worst, 1);
  // Stretching takes both sides as given: 4:3 becomes 16:5.
  const RgbaPicture stretched = Flatten(kDemo, "stretch", {"--stretch", "64x20"});
  EXPECT_EQ(stretched.width, 64);
  EXPECT_EQ(stretched.height, 20);
}

TEST(ThumbnailCommand, FitsTheSizeKeepsTheAspectAndIsCloseToTheFlattenedPicture) {
  const std::filesystem::path dir = FreshFolder("thumbnail-cli");
  struct Case {
    std::vector<std::string> extra;
    int width, height;
  };
  // The size bounds the longer side: 128 / 320 = 0.4, and 240 * 0.4 = 96. A bound of 1000 leaves
  // the picture at its own size, as thumbnails are never enlarged.
  const Case cases[] = {{{}, 128, 96}, {{"--size", "64"}, 64, 48}, {{"--size", "1000"}, 320, 240}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"thumbnail", kDemo, (dir / "t.png").string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ToolRun run = RunXcfImport(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << "a thumbnailer says nothing";
    const RgbaPicture thumb = ReadPng(dir / "t.png");
    EXPECT_EQ(thumb.width, c.width);
    EXPECT_EQ(thumb.height, c.height);
  }
  // Layers stretched by the filter and composited small, against the full
  // picture averaged down: within a few levels on average.
  ASSERT_EQ(RunXcfImport({"thumbnail", kDemo, (dir / "t.png").string()}).exitCode, 0);
  // The last case left a 320 x 240 picture in t.png, so the default size had to be written again
  // before this comparison.
  const RgbaPicture thumb = ReadPng(dir / "t.png");
  const RgbaPicture averaged = Flatten(kDemo, "averaged", {"--stretch", "128x96"});
  ASSERT_EQ(thumb.pixels.size(), averaged.pixels.size());
  double total = 0;
  for (size_t i = 0; i < thumb.pixels.size(); ++i) total += std::abs(int(thumb.pixels[i]) - int(averaged.pixels[i]));
  // The mean is taken over components, alpha included, not over pixels: 128 * 96 * 4 = 49152
  // values, so the total must stay below 147456.
  EXPECT_LT(total / thumb.pixels.size(), 3.0);
}

TEST(FlattenCommand, UsageErrorsAreOneLineAndExit2) {
  const std::vector<std::vector<std::string>> cases = {
      {"flatten", kDemo},
      {"flatten", kDemo, "-o", "x.png", "--background", "chartreuse"},
      {"flatten", kDemo, "-o", "x.png", "--scale", "0.5", "--stretch", "10x10"},
      {"flatten", kDemo, "-o", "x.png", "--stretch", "1x10"},
      {"flatten", kDemo, "-o", "x.png", "--scale", "0"},
      {"flatten", kDemo, "-o", "x.png", "--compression", "11"},
      {"flatten", kDemo, kDemo, "-o", "x.png"},
      {"thumbnail", kDemo},
      {"thumbnail", kDemo, "x.png", "--size", "0"},
  };
  for (const std::vector<std::string>& args : cases) {
    const ToolRun run = RunXcfImport(args);
    SCOPED_TRACE(args.back());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // args[0] is the command word, so the hint has to point at the help of the command that was
    // run.
    EXPECT_NE(run.err.find("(see xcf-import " + args[0] + " --help)"), std::string::npos) << run.err;
  }
  // A well-formed command whose input is missing exits with 1, which scripts can tell from the 2
  // of a usage error.
  const ToolRun absent = RunXcfImport({"flatten", kSamples + "/absent.xcf", "-o", "x.png"});
  EXPECT_EQ(absent.exitCode, 1);
  EXPECT_NE(absent.err.find("cannot read the file"), std::string::npos) << absent.err;
}

TEST(FlattenCommand, NotesSayWhatThePictureCannotShow) {
  struct Case {
    std::vector<std::string> before;  // options before the command
    std::string file;
    std::string note;  // "": none
  };
  const Case cases[] = {
      {{}, kDemo, ""},
      {{}, kSamples + "/gimp3-effects.xcf", "the file has GIMP 3 layer effects, which are not applied"},
      {{}, kSamples + "/floating-channel.xcf", "the floating selection is not drawn: it floats over a channel"},
      {{"--no-extended"}, kSamples + "/group.xcf", "groups and layer masks cannot be shown"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path out = FreshFolder("flatten-cli-notes") / "out.png";
    std::vector<std::string> args = c.before;
    // Each word is spelled as std::string because a braced list in a range-for needs elements of
    // one type.
    for (const std::string& word : {std::string("flatten"), c.file, std::string("-o"), out.string()}) args.push_back(word);
    const ToolRun run = RunXcfImport(args);
    SCOPED_TRACE(c.file);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    if (c.note.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_NE(run.err.find("xcf-import: note: "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    }
    // The same command again with --quiet appended: it must silence the note, and change nothing
    // for the case that had none.
    args.push_back("--quiet");
    EXPECT_EQ(RunXcfImport(args).err, "");
  }
}

TEST(ExtractCommand, TheCompositeAskedForByNumberSaysItIsNotThePictureGimpShows) {
  const std::filesystem::path out = FreshFolder("extract-composite") / "composite.png";
  const ToolRun run = RunXcfImport({"extract", kDemo, "--object", "1", "-o", out.string()});
  // The object is still extracted and the run succeeds; the remark goes to standard error only,
  // and --quiet removes it.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("not the picture GIMP shows: xcf-import flatten"), std::string::npos) << run.err;
  EXPECT_EQ(RunXcfImport({"extract", kDemo, "--object", "1", "--quiet", "-o", out.string()}).err, "");
}

}  // namespace
