// SPDX-License-Identifier: MIT
// xcf-import: a command-line host for the XCF filter library. It loads the
// library, hands it each file through its own callbacks, and shows or writes
// what the filter delivers.
//
// Exit status: 0 when every file was read (and written), 1 when a file
// failed (one line on standard error for each, the others still run), 2 for a
// wrong command line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <regex>
#include <set>

#include "tools/catalog.h"
#include "tools/extract.h"
#include "tools/flatten.h"
#include "tools/host.h"
#include "tools/library.h"
#include "tools/progress.h"
#include "tools/temporary_files.h"
#include "tools/text.h"
#include "tools/version.h"

namespace xcfimport {
namespace {

// Turns a command line into one run over a list of XCF inputs. main parses with CLI11, then the
// Settle functions check the options against each other and convert their text into the option
// structs; a wrong command line ends the run before the filter library is loaded. After that the
// library is loaded once, and each input gets its own HostSession and catalog, which go to the
// listing, the flattener or the extractor. A failing input is reported and sets the exit status
// while the loop goes on to the next.
constexpr int kExitFileFailed = 1;
constexpr int kExitUsage = 2;

// A wrong command line found after parsing; `command` names the subcommand
// whose help explains it.
struct UsageError {
  // Goes to standard error through UsageFailure, which appends the pointer to the help.
  std::string message;
  // Empty when the fault belongs to no subcommand; the message then points to the program's own
  // help.
  std::string command;
};

const char kMainFooter[] = R"(Examples:
  xcf-import info picture.xcf                       what the file holds, object by object
  xcf-import extract picture.xcf -o out             every object as a PNG in out/
  xcf-import extract picture.xcf --layers -o out    each layer as an RGBA PNG, and layers.json
  xcf-import extract picture.xcf --object 2 -o sky.png    object 2 alone, as sky.png
  xcf-import extract a.xcf b.xcf -o out             out/a/..., out/b/...
  xcf-import flatten picture.xcf -o picture.png     the picture GIMP shows, as one RGBA PNG
  xcf-import thumbnail picture.xcf thumb.png        a 128-pixel preview, fast
  cat picture.xcf | xcf-import info -               - reads standard input

Objects: the filter offers a file as numbered objects, as `info` lists them.
Object 1 is the composite: the image's size, delivered white by the filter
(not the picture GIMP shows: `flatten` makes that). Then each layer's colour
and transparency, from the bottom of the stack up, and each channel.

Exit status: 0 when every file was read and written, 1 when a file failed (one
line on standard error for each; the other files still run), 2 for a wrong
command line.
)";

const char kInfoFooter[] = R"(Examples:
  xcf-import info picture.xcf
  xcf-import info *.xcf --json          one JSON array, an object per file
  cat picture.xcf | xcf-import info -

Object 1 is the composite (the image's size, delivered white); then each
layer's colour and transparency, bottom of the stack first, and each channel.
Exit status: 0, 1 when a file failed, 2 for a wrong command line.
)";

const char kExtractFooter[] = R"(OUT is a folder (made if missing) for the pictures, named from the objects:
001-composite.png, 002-colour-Sky.png, 003-alpha-Sky.png, layer-002-Sky.png.
With several files, each gets a subfolder of OUT named after it (a.xcf: OUT/a;
standard input: OUT/stdin; a name met again gets -2, -3, ...). OUT ending in
.png or .pam (and not an existing folder) is the file for the one picture that
--object N chooses, in that format.

Examples:
  xcf-import extract picture.xcf -o out
  xcf-import extract picture.xcf --object 2 -o sky.png
  xcf-import extract picture.xcf --layers --scale 0.25 -o small
  xcf-import extract picture.xcf --layers --canvas-rect 0,0,199,99 -o corner
  xcf-import extract a.xcf b.xcf --layers -o out
  cat picture.xcf | xcf-import extract - --object 1 -o composite.png

Object 1 is the composite (the image's size, delivered white); then each
layer's colour and transparency, bottom of the stack first, and each channel
(see `xcf-import info FILE`).
Exit status: 0, 1 when a file failed, 2 for a wrong command line.
)";

const char kFlattenFooter[] = R"(The visible layers composited as GIMP 2.10 shows the image (its "Merge Visible
Layers", clipped to the canvas): groups, layer masks, every layer mode, exact
opacity, the floating selection. Transparent where no layer covers the canvas,
unless --background names a colour. A smaller picture (--scale, --stretch) is
composited at full size and then averaged down.

Examples:
  xcf-import flatten picture.xcf -o picture.png
  xcf-import flatten picture.xcf --scale 0.5 --background white -o half.png
  xcf-import flatten picture.xcf -o - | display -

Not shown as GIMP shows them: dissolve (its random pattern is ours), and GIMP
3's layer effects (a note says when a file has them).
Exit status: 0, 1 when the file failed, 2 for a wrong command line.
)";

const char kThumbnailFooter[] = R"(A preview that fits N x N pixels (default 128), aspect kept, never larger
than the image: each layer is delivered already stretched to its share of the
preview and composited there, so a large file takes milliseconds. For file
managers: share/thumbnailers/xcf-import.thumbnailer runs it.

Examples:
  xcf-import thumbnail picture.xcf thumb.png
  xcf-import thumbnail picture.xcf thumb.png --size 256

Exit status: 0, 1 when the file failed, 2 for a wrong command line.
)";

// Usage lines CLI11 cannot make: repeated positionals and a required -o.
class UsageFormatter : public CLI::Formatter {
 public:
  // Keyed by the app's address, so the app must stay where it is while help can still be printed.
  // CLI11 owns the subcommands through pointers, which keeps theirs stable.
  void SetUsage(const CLI::App* app, std::string usage) { usage_[app] = std::move(usage); }
  // CLI11 calls this for the app whose help is being made; one without a registered line gets
  // CLI11's generated usage.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    const auto found = usage_.find(app);
    if (found == usage_.end()) return CLI::Formatter::make_usage(app, std::move(name));
    return "Usage: " + found->second + "\n";
  }

 private:
  std::map<const CLI::App*, std::string> usage_;
};

// std::stoll throws on overflow, which would not be reported as a usage error. The callers'
// patterns admit ten digits at most, and 9999999999 fits 64 bits easily.
int64_t ParseInteger(const std::string& text) { return std::stoll(text); }

// Parses four inclusive edges, with spaces allowed around each. "0,0,199,99" gives a region of 200
// x 100, since the size is right - left + 1 by bottom - top + 1. Whether the region lies inside a
// picture is not checked here, as no file has been opened yet.
HostRect ParseRect(const std::string& option, const std::string& text, const std::string& command) {
  static const std::regex pattern(R"(\s*(-?\d{1,10})\s*,\s*(-?\d{1,10})\s*,\s*(-?\d{1,10})\s*,\s*(-?\d{1,10})\s*)");
  std::smatch m;
  if (!std::regex_match(text, m, pattern)) throw UsageError{option + " " + text + ": expected L,T,R,B", command};
  // Wider than the result, so that ten digits such as 3000000000 can be read first and then
  // refused by the 32-bit check.
  long long v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = ParseInteger(m[i + 1].str());
    if (v[i] < INT32_MIN || v[i] > INT32_MAX) throw UsageError{option + " " + text + ": an edge does not fit 32 bits", command};
  }
  // Equal edges are refused too: with inclusive edges, left 5 and right 5 would be one pixel wide,
  // below the 2 x 2 minimum of ImportRequest.
  if (v[2] <= v[0] || v[3] <= v[1]) {
    throw UsageError{option + " " + text + ": needs right > left and bottom > top (edges are inclusive; 2 x 2 at least)",
                     command};
  }
  return {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
          static_cast<int32_t>(v[3])};
}

// Works as ParseRect does, but the pattern has no sign, so "-4x10" fails as malformed and not as
// too small.
OutputSize ParseSize(const std::string& text, const std::string& command) {
  static const std::regex pattern(R"(\s*(\d{1,10})\s*[xX]\s*(\d{1,10})\s*)");
  std::smatch m;
  if (!std::regex_match(text, m, pattern)) throw UsageError{"--stretch " + text + ": expected WxH", command};
  const long long w = ParseInteger(m[1].str());
  const long long h = ParseInteger(m[2].str());
  if (w < 2 || h < 2 || w > INT32_MAX || h > INT32_MAX) {
    throw UsageError{"--stretch " + text + ": width and height must be 2 or more", command};
  }
  return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// Takes plain decimals only: ".5", "2" and "2." pass, while "1e3", "-1", "inf" and "nan" do not
// match. Whatever fails to match leaves scale at 0, so the one range check below reports malformed
// and out-of-range text alike.
double ParseScale(const std::string& text, const std::string& command) {
  static const std::regex pattern(R"(\s*(\d{0,9}(\.\d{0,9})?)\s*)");
  std::smatch m;
  double scale = 0;
  // The pattern also matches empty text and a lone dot, for which std::stod would throw; both are
  // kept away from it.
  if (std::regex_match(text, m, pattern) && m[1].length() > 0 && m[1].str() != ".") scale = std::stod(m[1].str());
  if (!(scale > 0) || scale > 64) throw UsageError{"--scale " + text + ": expected a number above 0, at most 64", command};
  return scale;
}

// Called twice for extract and flatten: first by the Settle functions for its exception alone,
// then by main for the value that configures the writer. The level beside "fast" has no effect,
// because PngCompression reads it only when fast is false.
PngCompression ParseCompression(const std::string& text, const std::string& command) {
  if (text == "fast") return {true, 1};
  if (text == "default") return {false, 6};
  if (text == "best") return {false, 9};
  // A single character is required, so "10" is refused and not read as level 1.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return {false, text[0] - '0'};
  throw UsageError{"--compression " + text + ": expected fast, default, best or a level 0 to 9", command};
}

std::string Lower(std::string text) {
  // Taking the character as unsigned char matters for UTF-8 text: a byte above 127 could otherwise
  // reach std::tolower as a negative value, which is undefined.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// An input as named on the command line and as messages name it.
struct Input {
  std::string argument;  // "-" for standard input
  std::string display;
};

// Keeps the order of the command line. main relies on it, since the names from SubfolderNames are
// matched to inputs by index.
std::vector<Input> InputsOf(const std::vector<std::string>& files, const std::string& command) {
  std::vector<Input> inputs;
  bool standardInput = false;
  for (const std::string& file : files) {
    if (file == "-") {
      // The first read takes standard input to its end, so a second "-" would find nothing left.
      if (standardInput) throw UsageError{"standard input (-) can be read only once", command};
      standardInput = true;
      inputs.push_back({file, "standard input"});
    } else {
      inputs.push_back({file, file});
    }
  }
  return inputs;
}

// Throws ToolError when reading fails. main therefore calls it inside the loop's try block, where
// the failure costs only this input.
std::vector<uint8_t> ReadInput(const Input& input) {
  return input.argument == "-" ? ReadStandardInput() : ReadWholeFile(std::filesystem::u8path(input.argument));
}

// Subfolder names for several inputs: each file's stem, made safe, and made
// unique by -2, -3, ... (letter case aside, for the file systems that ignore it).
std::vector<std::string> SubfolderNames(const std::vector<Input>& inputs) {
  // One name for each input, in the same order. For a.xcf, sub/A.xcf and a-2.xcf the result is a,
  // A-2 and a-2-2: the second clashes with a once case is ignored, and the third clashes with the
  // name just made for the second.
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const Input& input : inputs) {
    std::string stem = input.argument == "-" ? "stdin"
                                             : SanitisedNamePart(std::filesystem::u8path(input.argument).stem().u8string());
    // "." and ".." would lead to the output folder itself or to its parent instead of a subfolder.
    if (stem.empty() || stem == "." || stem == "..") stem = "file";
    std::string name = stem;
    // Each trial starts again from the stem, so the suffixes read -2, -3 and do not pile up as
    // -2-3.
    for (int n = 2; taken.count(Lower(name)) != 0; ++n) name = stem + "-" + std::to_string(n);
    taken.insert(Lower(name));
    names.push_back(name);
  }
  return names;
}

// Returns the exit status as well as printing, so that callers can return it directly or store it.
// An empty file name leaves out that part of the line, as for a library that does not load.
int Fail(const std::string& file, const std::string& message) {
  std::cerr << "xcf-import: " << (file.empty() ? "" : file + ": ") << message << "\n";
  return kExitFileFailed;
}

// A usage error as one line on standard error; exit status 2.
int UsageFailure(const std::string& message, const std::string& command) {
  std::string line = message;
  // A message may quote an argument or come from CLI11 with line breaks in it; they become spaces,
  // and trailing ones are dropped, to keep the report on one line.
  std::replace(line.begin(), line.end(), '\n', ' ');
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::cerr << "xcf-import: " << line << " (see xcf-import " << (command.empty() ? "" : command + " ") << "--help)\n";
  return kExitUsage;
}

// The first word that is not an option must name a command.
std::string UnknownCommand(int argc, char** argv, const CLI::App& app) {
  // Runs on the raw arguments before CLI11 does, so a misspelt command is reported with the list
  // of valid ones. For "--filter lib.so inof a.xcf" it skips two words and returns "inof". An
  // empty result means that the first plain word is a command, or that there is none.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--filter") {
      // The path after --filter is a plain word and would be taken for the command. The form
      // --filter=PATH needs no such step, as it is one word that starts with a dash.
      ++i;
      continue;
    }
    if (!word.empty() && word[0] == '-') continue;
    // Passing an empty filter asks CLI11 for every defined subcommand; the call without arguments
    // gives those found by parsing, and nothing has been parsed yet.
    for (const CLI::App* command : app.get_subcommands({})) {
      if (command->get_name() == word) return {};
    }
    return word;
  }
  return {};
}

std::string CommandList(const CLI::App& app) {
  std::string list;
  for (const CLI::App* command : app.get_subcommands({})) list += (list.empty() ? "" : ", ") + command->get_name();
  return list;
}

// The program's own version is printed before the library is tried, so it appears even when
// loading fails and the exit status is 1.
int PrintVersion(const std::string& filterPath) {
  std::cout << "xcf-import " << ProgramVersion() << "\n";
  const std::filesystem::path path = filterPath.empty() ? DefaultFilterPath() : std::filesystem::u8path(filterPath);
  FilterLibrary library;
  std::string error;
  if (!library.Load(path, &error)) {
    std::cout << "filter library: none loaded\n";
    return Fail("", "cannot load the filter library " + path.string() + ": " + error);
  }
  std::filesystem::path loaded = LoadedLibraryPath(library.entry());
  // The path asked for is shown when no path comes back for the loaded entry.
  if (loaded.empty()) loaded = path;
  const std::string version = LibraryVersion(library.entry());
  std::cout << "filter library" << (version.empty() ? "" : " " + version) << ": " << loaded.string() << "\n";
  return 0;
}

// The strings receive raw option text from CLI11, which holds references to them, so the object
// must outlive the parse and stay in place. SettleExtract then converts the text into options,
// while flags and object numbers are stored in options directly.
struct ExtractCommand {
  std::vector<std::string> files;
  std::string output;
  std::string rect;
  std::string canvasRect;
  std::string stretch;
  std::string scale;
  std::string format;
  // Never empty by default, so ParseCompression accepts it when the option is not given.
  std::string compression = "fast";
  ExtractOptions options;
};

// Checks the extract command line and settles where its pictures go.
void SettleExtract(ExtractCommand* command, CLI::App* app, size_t inputCount) {
  ExtractOptions& options = command->options;
  // Asks whether the option occurred instead of testing its text for emptiness, so an empty value
  // such as --rect "" is reported as malformed and not ignored.
  auto given = [app](const char* name) { return app->get_option(name)->count() > 0; };
  if (given("--rect")) options.rect = ParseRect("--rect", command->rect, "extract");
  if (given("--canvas-rect")) options.canvasRect = ParseRect("--canvas-rect", command->canvasRect, "extract");
  if (given("--stretch")) options.stretch = ParseSize(command->stretch, "extract");
  if (given("--scale")) options.scale = ParseScale(command->scale, "extract");
  // The result is dropped. The call is here to throw on a bad level now, while it can still be
  // reported as a usage error.
  ParseCompression(command->compression, "extract");
  // Case matters here, so "PNG" is refused, although the extension of OUT is lowered before it is
  // compared.
  if (!command->format.empty() && command->format != "png" && command->format != "pam") {
    throw UsageError{"--format " + command->format + ": expected png or pam", "extract"};
  }
  if (options.stretch && options.scale) throw UsageError{"--stretch and --scale cannot be combined", "extract"};
  if (options.rect && options.canvasRect) throw UsageError{"--rect and --canvas-rect cannot be combined", "extract"};
  // --rect with --stretch is the pair that stays allowed; the other combinations of a region with
  // a size are refused by this check and the next.
  if (options.canvasRect && (options.stretch || options.scale)) {
    throw UsageError{"--canvas-rect cannot be combined with --stretch or --scale", "extract"};
  }
  if (options.rect && options.scale) throw UsageError{"--rect cannot be combined with --scale", "extract"};
  if (command->output.empty()) {
    // With --null nothing is written, so no destination is needed and the format may stay empty.
    if (options.null) return;
    throw UsageError{"-o OUT is required: the folder or the file to write to", "extract"};
  }
  if (command->output == "-") throw UsageError{"extract cannot write to standard output: -o names a folder or a file", "extract"};
  const std::filesystem::path output = std::filesystem::u8path(command->output);
  const std::string extension = Lower(output.extension().u8string());
  std::error_code ignored;
  // An existing folder called out.png still counts as a folder. A path that does not exist yet is
  // not a directory, so its extension decides.
  const bool file = (extension == ".png" || extension == ".pam") && !std::filesystem::is_directory(output, ignored);
  if (!file) {
    options.outputDir = output;
    if (command->format.empty()) command->format = "png";
    return;
  }
  const std::string format = extension.substr(1);
  // A --format that agrees with the extension is accepted, so "--format png -o sky.png" passes.
  if (!command->format.empty() && command->format != format) {
    throw UsageError{"-o " + command->output + " is a ." + format + " file, but --format asks for " + command->format,
                     "extract"};
  }
  command->format = format;
  // One output file can hold one picture, so both the input count and the object count must be
  // exactly one. An empty object list means all objects and fails the next check too.
  if (inputCount != 1) throw UsageError{"-o " + command->output + " names one picture: give one input file", "extract"};
  if (options.objects.size() != 1) {
    throw UsageError{"-o " + command->output + " names one picture: choose its object with one --object N", "extract"};
  }
  // For "pics/sky.PNG" the folder is "pics", the file "sky.PNG" and the format "png". For a bare
  // "sky.png" the folder is empty.
  options.outputDir = output.parent_path();
  options.outputFile = output.filename().u8string();
}

// Serves both flatten and thumbnail, each with its own instance. Thumbnail fills in the file,
// output and size and leaves the rest at its defaults; flatten has no option that sets size.
struct FlattenCommand {
  std::string file;
  std::string output;
  std::string stretch;
  std::string scale;
  std::string background;
  std::string compression = "fast";
  int32_t size = 128;
  FlattenOptions options;
};

// Makes the same kind of checks as SettleExtract, but the output is always one file or standard
// output, so no folder is worked out and the extension is not examined.
void SettleFlatten(FlattenCommand* command, CLI::App* app) {
  FlattenOptions& options = command->options;
  auto given = [app](const char* name) { return app->get_option(name)->count() > 0; };
  if (given("--stretch")) options.stretch = ParseSize(command->stretch, "flatten");
  if (given("--scale")) options.scale = ParseScale(command->scale, "flatten");
  if (options.stretch && options.scale) throw UsageError{"--stretch and --scale cannot be combined", "flatten"};
  if (given("--background")) {
    // An unset result means that the text is no colour, and is turned into a usage error below.
    // Without --background the option stays unset.
    options.background = ParseColour(command->background);
    if (!options.background) {
      throw UsageError{"--background " + command->background + ": expected #rrggbb, #rgb or a colour name (white, black, grey, ...)",
                       "flatten"};
    }
  }
  ParseCompression(command->compression, "flatten");
  if (command->output.empty()) throw UsageError{"-o OUT.png is required: the picture to write, or - for standard output", "flatten"};
  options.output = std::filesystem::u8path(command->output);  // "-" stays "-": standard output
}

// Leaves options.stretch alone, because the preview's size depends on the image's own and is
// worked out in main once the catalog is built.
void SettleThumbnail(FlattenCommand* command) {
  if (command->size < 1 || command->size > 4096) {
    throw UsageError{"--size " + std::to_string(command->size) + ": expected 1 to 4096 pixels", "thumbnail"};
  }
  command->options.output = std::filesystem::u8path(command->output);
  command->options.sampling = Sampling::kStretchEachLayer;
  command->options.quiet = true;
}

}  // namespace
}  // namespace xcfimport

int main(int argc, char** argv) {
  using namespace xcfimport;
  CLI::App app{"Imports GIMP XCF files through the XCF filter library, as a host application does.", "xcf-import"};
  auto formatter = std::make_shared<UsageFormatter>();
  formatter->label("SUBCOMMAND", "COMMAND");
  formatter->column_width(26);
  // Set before any subcommand is added: CLI11 subcommands copy the formatter from their parent
  // when they are created.
  app.formatter(formatter);
  // Zero commands are let through so that --version can stand alone; a missing command is caught
  // after parsing instead.
  app.require_subcommand(0, 1);
  app.footer(kMainFooter);
  std::string filterPath;
  bool version = false;
  app.add_option("--filter", filterPath, "The filter library (default: the one beside this program)")
      ->type_name("PATH");
  app.add_flag("--version", version, "The program's version and the filter library it loads");
  bool today = false;
  app.add_flag("--no-extended", today,
               "Selectors 3 and 1 only (no masks, no layer tree)");
  // Lets options of the main program follow the command, as in "info a.xcf --filter lib.so".
  // Subcommands inherit this setting on creation, so it too must come before them.
  app.fallthrough();
  formatter->SetUsage(&app, "xcf-import [--filter PATH] [--no-extended] COMMAND ARGS...   (xcf-import COMMAND --help for each)");

  std::vector<std::string> infoFiles;
  bool json = false;
  CLI::App* info = app.add_subcommand("info", "Lists the importable objects of XCF files");
  info->add_option("FILE", infoFiles, "XCF files; - reads standard input")->required()->type_name("");
  info->group("Commands");
  info->add_flag("--json", json, "JSON: an object for one file, an array of them for several");
  info->footer(kInfoFooter);
  formatter->SetUsage(info, "xcf-import info FILE... [--json]");

  ExtractCommand command;
  // An alias, not a copy: what CLI11 and SettleExtract store in command.options is what the loop
  // below reads.
  ExtractOptions& options = command.options;
  CLI::App* extract = app.add_subcommand("extract", "Writes objects of XCF files as pictures");
  extract->add_option("FILE", command.files, "XCF files; - reads standard input")->required()->type_name("");
  extract->group("Commands");
  extract->add_option("-o,--output", command.output,
                      "REQUIRED (but with --null): a folder, or the file for one picture")
      ->type_name("OUT");
  // Without allow_extra_args(false) this list option would take every word after it, and "--object
  // 2 picture.xcf" would lose its file. Each number needs its own --object.
  extract->add_option("--object", options.objects, "An object to write (repeatable; default all)")
      ->type_name("N")
      ->allow_extra_args(false);
  extract->add_flag("--layers", options.layers, "Each layer as one RGBA picture, plus layers.json");
  extract->add_option("--rect", command.rect, "Region in each object's own pixels, edges inclusive")
      ->type_name("L,T,R,B");
  extract->add_option("--canvas-rect", command.canvasRect, "Region in canvas pixels, met by each layer at its offset")
      ->type_name("L,T,R,B");
  extract->add_option("--stretch", command.stretch, "Each object resampled to this one size")->type_name("WxH");
  extract->add_option("--scale", command.scale, "Each object resampled to round(w*F) x round(h*F)")->type_name("F");
  extract->add_option("--format", command.format, "Picture format (default png, or OUT's extension)")
      ->type_name("png|pam");
  extract->add_option("--compression", command.compression,
                      "PNG effort: fast (the default), default, best, or zlib's 0 to 9")
      ->type_name("LEVEL");
  extract->add_flag("--quiet", options.quiet, "No progress bar, no list of files written, no notes");
  extract->add_flag("--null", options.null, "Import every chosen object and write nothing");
  extract->footer(kExtractFooter);
  formatter->SetUsage(extract, "xcf-import extract FILE... -o OUT [OPTIONS]");

  FlattenCommand flattenCommand;
  CLI::App* flatten = app.add_subcommand("flatten", "Writes the picture GIMP shows of an XCF file, as one RGBA PNG");
  flatten->add_option("FILE", flattenCommand.file, "The XCF file; - reads standard input")->required()->type_name("");
  flatten->group("Commands");
  flatten->add_option("-o,--output", flattenCommand.output, "REQUIRED: the PNG to write; - for standard output")
      ->type_name("OUT.png");
  flatten->add_option("--stretch", flattenCommand.stretch, "The picture resampled to this size")->type_name("WxH");
  flatten->add_option("--scale", flattenCommand.scale, "The picture resampled to round(w*F) x round(h*F)")
      ->type_name("F");
  flatten->add_option("--background", flattenCommand.background, "Flatten onto this colour (#rrggbb, white, ...)")
      ->type_name("COLOUR");
  flatten->add_option("--compression", flattenCommand.compression,
                      "PNG effort: fast (the default), default, best, or zlib's 0 to 9")
      ->type_name("LEVEL");
  flatten->add_flag("--quiet", flattenCommand.options.quiet, "No progress bar, no notes");
  flatten->footer(kFlattenFooter);
  formatter->SetUsage(flatten, "xcf-import flatten FILE -o OUT.png [--scale F | --stretch WxH] [--background COLOUR]");

  FlattenCommand thumbnailCommand;
  CLI::App* thumbnail = app.add_subcommand("thumbnail", "Writes a small preview of an XCF file, fast");
  thumbnail->add_option("FILE", thumbnailCommand.file, "The XCF file; - reads standard input")->required()->type_name("");
  thumbnail->add_option("OUT", thumbnailCommand.output, "The PNG to write; - for standard output")
      ->required()
      ->type_name("");
  thumbnail->group("Commands");
  thumbnail->add_option("--size", thumbnailCommand.size, "The preview fits N x N pixels (default 128)")
      ->type_name("N");
  thumbnail->footer(kThumbnailFooter);
  formatter->SetUsage(thumbnail, "xcf-import thumbnail FILE OUT.png [--size N]");

  std::vector<Input> inputs;
  try {
    // Must precede the parse, which would otherwise fail first with CLI11's own message for the
    // stray word.
    const std::string unknown = UnknownCommand(argc, argv, app);
    if (!unknown.empty()) {
      throw UsageError{"unknown command \"" + unknown + "\"; the commands are " + CommandList(app), ""};
    }
    app.parse(argc, argv);
    // Tested before the missing-command check, so --version works alone, and it wins when a
    // command is given as well.
    if (version) return PrintVersion(filterPath);
    if (app.get_subcommands().empty()) {
      throw UsageError{"no command given; the commands are " + CommandList(app), ""};
    }
    if (info->parsed()) inputs = InputsOf(infoFiles, "info");
    if (extract->parsed()) {
      inputs = InputsOf(command.files, "extract");
      SettleExtract(&command, extract, inputs.size());
    }
    if (flatten->parsed()) {
      inputs = InputsOf({flattenCommand.file}, "flatten");
      SettleFlatten(&flattenCommand, flatten);
    }
    if (thumbnail->parsed()) {
      inputs = InputsOf({thumbnailCommand.file}, "thumbnail");
      SettleThumbnail(&thumbnailCommand);
    }
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help by throwing as well, with exit code 0; app.exit prints the help text
    // and returns the status.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    // Holds the commands recognised before the error, so the message can point to the help of the
    // one being used.
    const std::vector<CLI::App*> parsed = app.get_subcommands();
    return UsageFailure(e.what(), parsed.empty() ? "" : parsed.back()->get_name());
  } catch (const UsageError& e) {
    return UsageFailure(e.message, e.command);
  }

  const std::filesystem::path library = filterPath.empty() ? DefaultFilterPath() : std::filesystem::u8path(filterPath);
  // Declared outside the loop because each session calls into the library; it is unloaded only
  // when main returns, after the last session is gone.
  FilterLibrary filter;
  std::string loadError;
  if (!filter.Load(library, &loadError)) {
    return Fail("", "cannot load the filter library " + library.string() + ": " + loadError);
  }

  // Owns the writer while the option structs carry a plain pointer to it, so it must live until
  // the loop has finished.
  std::unique_ptr<ImageWriter> writer;
  std::vector<std::string> subfolders;
  if (extract->parsed()) {
    // An empty format, possible with --null and no -o, also ends in the PNG branch.
    // ParseCompression runs outside any try block here and cannot throw, as SettleExtract has
    // already accepted the same text.
    writer = command.format == "pam" ? MakePamWriter()
                                     : MakePngWriter(ParseCompression(command.compression, "extract"));
    options.writer = writer.get();
    if (inputs.size() > 1) subfolders = SubfolderNames(inputs);
    RemoveTemporaryOnSignal();
  }
  // Null for info and extract. The loop uses it to tell flattening from extraction, and compares
  // it with &thumbnailCommand to recognise a thumbnail.
  FlattenCommand* flattening = flatten->parsed() ? &flattenCommand : thumbnail->parsed() ? &thumbnailCommand : nullptr;
  if (flattening != nullptr) {
    writer = MakePngWriter(ParseCompression(flattening->compression, "flatten"));
    flattening->options.writer = writer.get();
    // Copied so that the one test below serves each command; flatten and thumbnail keep their
    // quiet flag in a different struct.
    options.quiet = flattening->options.quiet;
    RemoveTemporaryOnSignal();
  }
  Progress progress(!options.quiet && StandardErrorIsTerminal());
  nlohmann::ordered_json documents = nlohmann::ordered_json::array();
  int status = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    // The try block is inside the loop so that one bad file does not stop the others. status is
    // never set back to 0, so a later success cannot hide an earlier failure.
    try {
      // A new session for each input, so neither file bytes nor read position carry over from one
      // file to the next.
      HostSession session(filter.entry(), ReadInput(input));
      const Catalog catalog = BuildCatalog(session, input.argument, !today);
      if (info->parsed()) {
        if (json) {
          // Collected and printed after the loop, because several files must come out as one JSON
          // array.
          documents.push_back(CatalogJson(catalog));
        } else {
          // The catalog is const and was built with the raw argument; the copy lets the listing
          // show "standard input" where the command line said "-".
          Catalog shown = catalog;
          shown.file = input.display;
          PrintCatalog(shown, std::cout);
        }
        continue;
      }
      if (flattening != nullptr) {
        FlattenOptions flattenOptions = flattening->options;
        if (flattening == &thumbnailCommand) {
          // Only now are the image's width and height known, from which the preview's size
          // follows.
          flattenOptions.stretch = ThumbnailSize(catalog.width, catalog.height, thumbnailCommand.size);
        }
        RunFlatten(session, catalog, flattenOptions, progress);
        continue;
      }
      // A copy for each file: appending to the shared options would nest the folders, giving
      // out/a/b for the second input instead of out/b.
      ExtractOptions forFile = options;
      if (!subfolders.empty()) forFile.outputDir = options.outputDir / std::filesystem::u8path(subfolders[i]);
      RunExtract(session, catalog, forFile, progress, std::cout);
    } catch (const std::exception& e) {
      // Ends the progress display first, because Fail writes its line to standard error.
      progress.End();
      status = Fail(input.display, e.what());
    }
  }
  if (info->parsed() && json) {
    // One input gives its object bare, several give an array. The array holds only the files that
    // could be read, so it may be shorter than the input list.
    const auto& shown = inputs.size() == 1 && !documents.empty() ? documents[0] : documents;
    // A single file that failed prints nothing on standard output, whereas several files always
    // print an array, even an empty one.
    if (inputs.size() > 1 || !documents.empty()) {
      // The replace handler turns invalid UTF-8 in names into the replacement character. The
      // default handler would throw, and no try block surrounds this call.
      std::cout << shown.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
  }
  return status;
}
