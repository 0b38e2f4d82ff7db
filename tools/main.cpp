// xcf-import: a command-line host for the XCF filter library. It loads the
// library, hands it the file through its own callbacks, and shows or writes
// what the filter delivers.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <regex>

#include "tools/catalog.h"
#include "tools/extract.h"
#include "tools/host.h"
#include "tools/library.h"
#include "tools/progress.h"

namespace xcfimport {
namespace {

HostRect ParseRect(const std::string& text) {
  static const std::regex pattern(R"(\s*(-?\d{1,10})\s*,\s*(-?\d{1,10})\s*,\s*(-?\d{1,10})\s*,\s*(-?\d{1,10})\s*)");
  std::smatch m;
  if (!std::regex_match(text, m, pattern)) throw CLI::ValidationError("--rect", "expected L,T,R,B");
  long long v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = std::stoll(m[i + 1].str());
    if (v[i] < INT32_MIN || v[i] > INT32_MAX) throw CLI::ValidationError("--rect", "an edge does not fit 32 bits");
  }
  if (v[2] <= v[0] || v[3] <= v[1]) {
    throw CLI::ValidationError("--rect", "needs right > left and bottom > top (edges are inclusive; 2 x 2 at least)");
  }
  return {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
          static_cast<int32_t>(v[3])};
}

OutputSize ParseSize(const std::string& text) {
  static const std::regex pattern(R"(\s*(\d{1,10})\s*[xX]\s*(\d{1,10})\s*)");
  std::smatch m;
  if (!std::regex_match(text, m, pattern)) throw CLI::ValidationError("--stretch", "expected WxH");
  const long long w = std::stoll(m[1].str());
  const long long h = std::stoll(m[2].str());
  if (w < 2 || h < 2 || w > INT32_MAX || h > INT32_MAX) {
    throw CLI::ValidationError("--stretch", "width and height must be 2 or more");
  }
  return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

struct Session {
  FilterLibrary library;
  std::unique_ptr<HostSession> host;
};

// Reads the file and loads the filter; throws ToolError with the reason.
void Open(const std::string& file, const std::string& filterPath, Session* session) {
  std::vector<uint8_t> bytes = ReadWholeFile(std::filesystem::u8path(file));
  const std::filesystem::path library = filterPath.empty() ? DefaultFilterPath() : std::filesystem::u8path(filterPath);
  std::string error;
  if (!session->library.Load(library, &error)) {
    throw ToolError("cannot load the filter library " + library.string() + ": " + error);
  }
  session->host = std::make_unique<HostSession>(session->library.entry(), std::move(bytes));
}

int Fail(const std::string& file, const std::string& message) {
  std::cerr << "xcf-import: " << file << ": " << message << "\n";
  return 1;
}

}  // namespace
}  // namespace xcfimport

int main(int argc, char** argv) {
  using namespace xcfimport;
  CLI::App app{"Imports GIMP XCF files through the XCF filter library."};
  app.require_subcommand(1);
  std::string filterPath;
  app.add_option("--filter", filterPath, "The filter library (default: the one next to this program)")
      ->type_name("PATH");
  app.fallthrough();

  std::string file;
  bool json = false;
  CLI::App* info = app.add_subcommand("info", "Lists the importable objects of an XCF file");
  info->add_option("FILE", file, "The XCF file")->required();
  info->add_flag("--json", json, "One JSON document instead of text");

  ExtractOptions options;
  std::string outputDir;
  std::string rectText;
  std::string stretchText;
  std::string format = "png";
  CLI::App* extract = app.add_subcommand("extract", "Writes objects of an XCF file as pictures");
  extract->add_option("FILE", file, "The XCF file")->required();
  CLI::Option* output = extract->add_option("-o,--output", outputDir, "Output folder (made if missing)")->type_name("DIR");
  extract->add_option("--object", options.objects, "Object number to write (repeatable; default all)")
      ->type_name("N")
      ->allow_extra_args(false);
  extract->add_option("--rect", rectText, "Region in the object's pixels, inclusive edges")->type_name("L,T,R,B");
  extract->add_option("--stretch", stretchText, "Whole object resampled to this size")->type_name("WxH");
  extract->add_flag("--layers", options.layers, "Each layer as one RGBA picture, plus layers.json");
  extract->add_option("--format", format, "Picture format")->check(CLI::IsMember({"png", "pam"}));
  extract->add_flag("--quiet", options.quiet, "No progress bar, no list of written files");
  extract->add_flag("--null", options.null, "Import every chosen object and write nothing");

  try {
    app.parse(argc, argv);
    if (extract->parsed()) {
      if (!rectText.empty()) options.rect = ParseRect(rectText);
      if (!stretchText.empty()) options.stretch = ParseSize(stretchText);
      if (output->count() == 0 && !options.null) throw CLI::RequiredError("--output");
    }
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  Session session;
  try {
    Open(file, filterPath, &session);
    const Catalog catalog = BuildCatalog(*session.host, file);
    if (info->parsed()) {
      if (json) {
        std::cout << CatalogJson(catalog).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
      } else {
        PrintCatalog(catalog, std::cout);
      }
      return 0;
    }
    const std::unique_ptr<ImageWriter> writer = format == "pam" ? MakePamWriter() : MakePngWriter();
    options.writer = writer.get();
    options.outputDir = std::filesystem::u8path(outputDir);
    Progress progress(!options.quiet && StandardErrorIsTerminal());
    RunExtract(*session.host, catalog, options, progress, std::cout);
    return 0;
  } catch (const ToolError& e) {
    return Fail(file, e.what());
  } catch (const std::exception& e) {
    return Fail(file, e.what());
  }
}
