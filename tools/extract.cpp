// SPDX-License-Identifier: MIT
#include "tools/extract.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_map>

#include "tools/stretch.h"
#include "tools/temporary_files.h"
#include "tools/text.h"

namespace xcfimport {

namespace {

// Pads to at least three digits, so that file names sort in object order up to 999: 7 gives "007",
// and 1234 keeps its four digits. The longest int32_t text has 11 characters, so 16 bytes hold any
// value.
std::string Padded(int32_t number) {
  char text[16];
  snprintf(text, sizeof text, "%03d", number);
  return text;
}

// An empty sanitised part adds nothing, so a nameless object gives "007-colour" and not
// "007-colour-".
std::string WithName(std::string stem, const std::string& name) {
  const std::string part = SanitisedNamePart(name);
  if (!part.empty()) stem += "-" + part;
  return stem;
}

// "layer colour "Sky"", "composite"
std::string RoleAndName(const ObjectFacts& object) {
  std::string text = RoleName(object.role);
  if (!object.name.empty()) text += " \"" + object.name + "\"";
  return text;
}

// "object 2 (layer colour "Sky")"
std::string Describe(const ObjectFacts& object) {
  return "object " + std::to_string(object.number) + " (" + RoleAndName(object) + ")";
}

// Writes through a temporary name in the folder and renames it when complete,
// so a failure never leaves a partial file under the final name.
// A signal that ends the program meanwhile removes the temporary file too.
class FolderWriter {
 public:
  explicit FolderWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

  template <typename WriteFn>
  std::filesystem::path Write(const std::string& name, WriteFn write) {
    // The name is joined to the folder as it stands, and a name from -o gets here without being
    // sanitised. A separator would put the file in another folder and a dot name would stand for a
    // folder, so both are refused before anything is created.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name == "." || name == "..") {
      throw ToolError("refusing the file name \"" + name + "\"");
    }
    const std::filesystem::path target = folder_ / name;
    // The temporary file lies in the target's own folder because a rename cannot move a file
    // between file systems.
    const std::filesystem::path temporary = NewTemporaryPath(folder_);
    // Held until the function returns, so that the removal on a signal covers both the writing and
    // the rename.
    const TemporaryInFlight inFlight(temporary);
    std::string error;
    if (!write(temporary, &error)) {
      // The result of the removal goes into a code of its own that is dropped, so the message
      // still tells why the write failed.
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw ToolError("cannot write " + target.string() + ": " + error);
    }
    std::error_code renamed;
    // A file that already has the target's name is replaced in this one step, so a second run over
    // the same folder overwrites the pictures of the first.
    std::filesystem::rename(temporary, target, renamed);
    if (renamed) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw ToolError("cannot write " + target.string() + ": " + renamed.message());
    }
    return target;
  }

 private:
  std::filesystem::path folder_;
};

// Follows the contract FolderWriter::Write has for its callback: true when the whole text is on
// its way to disk and the file is closed, else false with the reason in *error. An empty text
// succeeds, as 0 bytes written equal 0 asked for.
bool WriteText(const std::filesystem::path& path, const std::string& text, std::string* error) {
  FILE* file = OpenForWriting(path);
  if (file == nullptr) {
    *error = strerror(errno);
    return false;
  }
  bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved at once, because fclose below may change errno.
  int reason = errno;
  // The last buffered bytes go out in fclose, so a full disk may show only here. It is called
  // after a failed fwrite too, to release the handle, and the earlier reason is then kept.
  if (fclose(file) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (!ok) *error = strerror(reason);
  return ok;
}

void MakeOutputFolder(const std::filesystem::path& folder) {
  if (folder.empty()) {  // -o named a file in the current folder
    RemoveStaleTemporaries(".");
    return;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Decides by what is there now and not by the error code, so a folder that existed before is
  // accepted. When something other than a folder has the name and no error was set, the text "not
  // a folder" fills in.
  if (!std::filesystem::is_directory(folder)) {
    const std::string reason = error ? error.message() : "not a folder";
    throw ToolError("cannot create the output folder " + folder.string() + ": " + reason);
  }
  RemoveStaleTemporaries(folder);
}

// An object left out, and why: a note, or when it is the one picture -o
// names, the failure.
void Skip(const ExtractOptions& options, const std::string& what, const std::string& why) {
  // With -o this call does not return, so the continue or return that callers put after it runs
  // only when names are made from the objects. The quiet option silences the note below but not
  // this failure.
  if (!options.outputFile.empty()) {
    throw ToolError("cannot write " + (options.outputDir / options.outputFile).string() + ": " + what +
                    " is left out: " + why);
  }
  if (!options.quiet) std::cerr << "xcf-import: skipped " << what << ": " << why << "\n";
}

// Returns object numbers, which count from 1. A list from the user keeps its order and its
// duplicates, and is checked as a whole first: 2 and 9 asked of a file with 5 objects throws
// before object 2 is imported.
std::vector<int32_t> ChosenObjects(const Catalog& catalog, const ExtractOptions& options) {
  const int32_t count = static_cast<int32_t>(catalog.objects.size());
  if (options.objects.empty()) {
    std::vector<int32_t> all;
    for (int32_t n = 1; n <= count; ++n) all.push_back(n);
    return all;
  }
  for (int32_t n : options.objects) {
    if (n < 1 || n > count) {
      throw ToolError("there is no object " + std::to_string(n) + " (the file has " + std::to_string(count) + ")");
    }
  }
  return options.objects;
}

// An empty list means that no choice was made, so every number counts as chosen.
bool Chosen(const ExtractOptions& options, int32_t number) {
  return options.objects.empty() ||
         std::find(options.objects.begin(), options.objects.end(), number) != options.objects.end();
}

// Why an object cannot be imported as asked, or empty.
std::string Unimportable(const ObjectFacts& object) {
  // Comes before the size test, so an object the filter cannot read is reported with the filter's
  // own error whatever its width and height say.
  if (object.role == ObjectRole::kUnsupported) {
    return FileProblem(object.error, false) + " (filter error " + std::to_string(object.error) + ")";
  }
  if (object.width <= 0 || object.height <= 0) {
    return "empty (" + std::to_string(object.width) + " x " + std::to_string(object.height) + " pixels)";
  }
  return {};
}

// Gives the object two wordings: "object 2 (layer colour "Sky")" for the progress line, and
// "object 2, layer colour "Sky"" for the error, which puts it inside brackets of its own.
Raster ImportOrThrow(HostSession& session, const ObjectFacts& object, const DeliveryPlan& plan,
                     Progress& progress) {
  return ImportAsPlanned(session, object.number, plan, Describe(object),
                         "object " + std::to_string(object.number) + ", " + RoleAndName(object), progress);
}

// Pixels per metre from the filter's thousandths of a pixel per metre; 0 when unknown.
int32_t PixelsPerMetre(int32_t thousandths) {
  // Adding 500 before the division rounds to the nearest whole number: 2834646 gives 2835. The sum
  // is made in 64 bits because it could pass the int32_t range. A value from 1 to 499 also ends as
  // 0.
  return thousandths > 0 ? static_cast<int32_t>((int64_t{thousandths} + 500) / 1000) : 0;
}

std::filesystem::path WritePicture(const ExtractOptions& options, const Catalog& catalog, Progress& progress,
                                   FolderWriter* folder, const std::string& name, Picture picture) {
  // The picture was passed by value, so the resolution is set on this function's copy, and
  // ExtractLayers can still read the sizes from its own picture afterwards.
  picture.xPixelsPerMetre = PixelsPerMetre(catalog.xResolution);
  picture.yPixelsPerMetre = PixelsPerMetre(catalog.yResolution);
  progress.Begin("writing " + name);
  const std::filesystem::path written =
      folder->Write(name, [&](const std::filesystem::path& path, std::string* error) {
        return options.writer->Write(path, picture, error, [&progress](int32_t percent) { progress.Update(percent); });
      });
  progress.End();
  return written;
}

// The file name for a picture: the one -o names, or `stem` and the format's extension.
std::string PictureName(const ExtractOptions& options, const std::string& stem) {
  // A name from -o is used whole, without the writer's extension being added.
  return options.outputFile.empty() ? stem + options.writer->Extension() : options.outputFile;
}

std::vector<uint8_t> RgbFromBgr(const std::vector<uint8_t>& bgr) {
  std::vector<uint8_t> rgb(bgr.size());
  // Testing i + 2 against the size, instead of taking 2 from the size, keeps an empty vector from
  // wrapping round to a huge unsigned bound. Bytes after the last full triple are not copied and
  // stay 0.
  for (size_t i = 0; i + 2 < bgr.size(); i += 3) {
    rgb[i] = bgr[i + 2];
    rgb[i + 1] = bgr[i + 1];
    rgb[i + 2] = bgr[i];
  }
  return rgb;
}

// The layer's mask beside its picture, as a grey one of the same size, when
// the filter offers it. Returns its entry for layers.json: null for a layer
// without a mask, no file for one the filter cannot read.
nlohmann::ordered_json ExtractMask(HostSession& session, const Catalog& catalog, const ExtractOptions& options,
                                   Progress& progress, FolderWriter* folder, const LayerFacts& layer,
                                   const DeliveryPlan& plan, std::ostream& out) {
  if (!layer.extension || (layer.extension->flags & kLayerHasMask) == 0) return nullptr;
  const uint32_t flags = layer.extension->flags;
  // Starts with no file and all the facts known without importing, so that a mask left out below
  // still has its object number and its three states on record.
  nlohmann::ordered_json entry = {{"file", nullptr},
                                  {"object", layer.maskObject},
                                  {"applied", (flags & kLayerMaskApplied) != 0},
                                  {"edited", (flags & kLayerMaskEdited) != 0},
                                  {"shown", (flags & kLayerMaskShown) != 0}};
  const ObjectFacts* mask = ObjectAt(catalog, layer.maskObject);
  // Only a mask that was found is passed on, since Unimportable takes a reference and the pointer
  // may be null.
  const std::string problem = mask == nullptr ? "the filter cannot read it" : Unimportable(*mask);
  if (!problem.empty()) {
    Skip(options, "the mask of layer \"" + layer.name + "\"", problem);
    return entry;
  }
  // Uses the plan made for the layer's colour, so that the same region or stretch applies and the
  // mask picture matches the layer's picture pixel for pixel.
  const Raster rows = ImportOrThrow(session, *mask, plan, progress);
  const std::string name = LayerFileStem(layer) + "-mask" + options.writer->Extension();
  entry["file"] = name;
  const std::filesystem::path written = WritePicture(options, catalog, progress, folder, name, PictureOf(*mask, rows));
  if (!options.quiet) out << written.string() << "\n";
  return entry;
}

void RecordLayer(nlohmann::ordered_json* layers, const LayerFacts& layer, const std::string& file, const ImportRequest& request,
                 const Picture& picture, nlohmann::ordered_json mask) {
  int64_t left = layer.left;
  int64_t top = layer.top;
  int64_t width = layer.width;
  int64_t height = layer.height;
  // Only a part of the layer was delivered, so the entry gets that part's place and size: a layer
  // at left 100 with columns 20 to 59 taken is recorded at left 120 with width 40. After a stretch
  // the canvas place and size stay the layer's, and pictureWidth and pictureHeight tell the
  // difference.
  if (request.delivery == Delivery::kRegion) {
    left += request.rect.left;
    top += request.rect.top;
    width = picture.width;
    height = picture.height;
  }
  layers->push_back({{"name", layer.name},
                     {"file", file},
                     {"colourObject", layer.colourObject},
                     {"left", left},
                     {"top", top},
                     {"width", width},
                     {"height", height},
                     {"pictureWidth", picture.width},
                     {"pictureHeight", picture.height},
                     {"opacity", layer.opacityPercent},
                     {"blendCode", layer.blendCode},
                     {"blendMode", BlendName(layer.blendCode)},
                     {"visible", layer.visible != 0}});
  // Without the extension the entry has no "mask" key at all, which differs from the null that
  // stands for a layer known to have no mask.
  if (!layer.extension) return;
  nlohmann::ordered_json& entry = layers->back();
  AddLayerExtension(&entry, layer);
  entry["mask"] = std::move(mask);
}

// Takes the layers one at a time: plan, import colour and transparency, join, write, then record
// for layers.json. The links from layers to their groups are set after the loop, when the index of
// every recorded entry is known.
void ExtractLayers(HostSession& session, const Catalog& catalog, const ExtractOptions& options, Progress& progress,
                   FolderWriter* folder, std::ostream& out) {
  nlohmann::ordered_json layers = nlohmann::ordered_json::array();
  for (const LayerFacts& layer : catalog.layers) {
    // The number of either half, colour or transparency, picks the whole layer. The number of its
    // mask does not.
    if (!Chosen(options, layer.colourObject) && !Chosen(options, layer.transparencyObject)) continue;
    const ObjectFacts& colour = catalog.objects[static_cast<size_t>(layer.colourObject - 1)];
    const std::string problem = Unimportable(colour);
    if (!problem.empty()) {
      Skip(options, "layer \"" + layer.name + "\"", problem);
      continue;
    }
    const ObjectFacts* alpha = ObjectAt(catalog, layer.transparencyObject);
    // A colour object without its transparency ends the run, unlike the cases around it, which
    // leave out one layer and go on.
    if (alpha == nullptr) throw ToolError(Describe(colour) + " names no transparency object");
    // One plan, made from the colour object, serves colour, transparency and mask. LayerPicture
    // throws when the two it joins differ in size.
    const std::optional<DeliveryPlan> plan = PlanFor(colour, catalog, options);
    if (!plan) {
      Skip(options, "layer \"" + layer.name + "\"", "the region misses it");
      continue;
    }
    const Raster colourRows = ImportOrThrow(session, colour, *plan, progress);
    const Raster alphaRows = ImportOrThrow(session, *alpha, *plan, progress);
    Picture picture = LayerPicture(colour, colourRows, alphaRows);
    const std::string name = PictureName(options, LayerFileStem(layer));
    const std::filesystem::path written = WritePicture(options, catalog, progress, folder, name, picture);
    if (!options.quiet) out << written.string() << "\n";
    // -o names one picture: the layer's, without its mask.
    nlohmann::ordered_json mask =
        options.outputFile.empty() ? ExtractMask(session, catalog, options, progress, folder, layer, *plan, out) : nullptr;
    RecordLayer(&layers, layer, name, plan->request, picture, std::move(mask));
  }
  // In layers.json a layer's parent is the index of its group in this list
  // (-1 at the top, or when the group was not extracted).
  // The entries are found by colour object through a table made once, not by
  // a search of the list for every entry.
  std::unordered_map<int64_t, int64_t> byColourObject;  // the last entry with it
  for (size_t k = 0; k < layers.size(); ++k) {
    byColourObject[layers[k]["colourObject"].get<int64_t>()] = static_cast<int64_t>(k);
  }
  for (nlohmann::ordered_json& entry : layers) {
    // Entries recorded without a parentObject get no "parent" key. For the others, with entries
    // for colour objects 5 and 3 in that order, a parentObject of 3 becomes parent 1, and a
    // parentObject of 0 becomes -1 whatever the table holds.
    if (!entry.contains("parentObject")) continue;
    const int64_t parentObject = entry["parentObject"].get<int64_t>();
    const auto found = byColourObject.find(parentObject);
    entry["parent"] = parentObject != 0 && found != byColourObject.end() ? found->second : int64_t{-1};
  }
  if (!options.outputFile.empty()) {
    // -o named the one picture: no layers.json beside it.
    if (layers.empty()) {
      // Throws, as -o is set here. A layer that was found but could not be written has thrown
      // already in the loop, so an empty list means that no layer matched the number.
      Skip(options, "object " + std::to_string(options.objects.front()), "it is no layer's colour or transparency");
    }
    return;
  }
  const nlohmann::ordered_json document = {{"file", catalog.file},
                                   {"width", catalog.width},
                                   {"height", catalog.height},
                                   {"xDpi", DotsPerInch(catalog.xResolution)},
                                   {"yDpi", DotsPerInch(catalog.yResolution)},
                                   {"layers", layers}};
  // Layer names may hold bytes that are not valid UTF-8, on which dump throws by default. The
  // replace handler puts the Unicode replacement character there instead.
  const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Written after all the pictures, so a run that fails on a layer does not write a list naming
  // pictures it never made.
  const std::filesystem::path written = folder->Write(
      "layers.json", [&](const std::filesystem::path& path, std::string* error) { return WriteText(path, text, error); });
  if (!options.quiet) out << written.string() << "\n";
}

void ExtractObjects(HostSession& session, const Catalog& catalog, const ExtractOptions& options, Progress& progress,
                    FolderWriter* folder, std::ostream& out) {
  for (int32_t number : ChosenObjects(catalog, options)) {
    // ChosenObjects returns numbers from 1 to the object count only, so number - 1 is an index
    // inside the list.
    const ObjectFacts& object = catalog.objects[static_cast<size_t>(number - 1)];
    const std::string problem = Unimportable(object);
    if (!problem.empty()) {
      // An object the user asked for by number is an error when it cannot be imported. One met
      // while taking all of them is just left out.
      if (!options.objects.empty()) throw ToolError("cannot import " + Describe(object) + ": " + problem);
      Skip(options, Describe(object), problem);
      continue;
    }
    const std::optional<DeliveryPlan> plan = PlanFor(object, catalog, options);
    if (!plan) {
      Skip(options, Describe(object), "the region misses it");
      continue;
    }
    const Raster raster = ImportOrThrow(session, object, *plan, progress);
    // The import has run by now, so its errors have been reported, and the pixels are dropped.
    // RunExtract makes no output folder in this case, so nothing below may be reached.
    if (options.null) continue;
    const std::filesystem::path written = WritePicture(options, catalog, progress, folder,
                                                       PictureName(options, ObjectFileStem(object)),
                                                       PictureOf(object, raster));
    if (!options.quiet) out << written.string() << "\n";
    // Given only when the composite was asked for by number, not when it comes along with all
    // objects. It goes to the error stream, as `out` carries the file names.
    if (object.role == ObjectRole::kComposite && !options.objects.empty() && !options.quiet) {
      std::cerr << "xcf-import: note: " << written.string()
                << " is the composite the filter delivers (white, the image's size), not the picture GIMP shows: "
                   "xcf-import flatten FILE -o OUT.png makes that\n";
    }
  }
}

}  // namespace

// A plan returned untouched asks for the whole object as it is. Stretch and scale are looked at
// before the rectangles, which otherwise make a region.
std::optional<DeliveryPlan> PlanFor(const ObjectFacts& object, const Catalog& catalog, const ExtractOptions& options) {
  DeliveryPlan plan;
  ImportRequest& request = plan.request;
  if (options.stretch || options.scale) {
    // The whole object resampled: only the rectangle's size counts, so its
    // corner may come from --rect.
    int64_t width = options.stretch ? options.stretch->width : 0;
    int64_t height = options.stretch ? options.stretch->height : 0;
    // When both are set, the scaled size replaces the one from stretch.
    if (options.scale) {
      const double w = std::round(object.width * *options.scale);
      const double h = std::round(object.height * *options.scale);
      // Compared while still floating point, because converting a double that does not fit the
      // integer type is undefined.
      if (w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max()) {
        throw ToolError(Describe(object) + " scaled by " + std::to_string(*options.scale) + " does not fit 32 bits");
      }
      // A side that rounds to 0 becomes 1: 30 pixels at a scale of 0.01 give 0.3, then 0, then 1.
      width = std::max<int64_t>(1, static_cast<int64_t>(w));
      height = std::max<int64_t>(1, static_cast<int64_t>(h));
      // For example, an object of 100 x 3 at 0.25 comes to 25 x 1. The request then stays the
      // whole object, and ImportAsPlanned reduces the rows to 25 x 1 afterwards.
      if (width < 2 || height < 2) {
        // The filter stretches to 2 x 2 at least: take the whole object and
        // resample it here with the same rule.
        plan.resample = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
        return plan;
      }
    }
    const int64_t left = options.rect ? options.rect->left : 0;
    const int64_t top = options.rect ? options.rect->top : 0;
    // The edges are inclusive, hence the 1 taken off: a left of 10 and a width of 200 end at
    // column 209. Corner and size may each fit 32 bits while their sum does not, so the sums are
    // 64-bit and checked next.
    const int64_t right = left + width - 1;
    const int64_t bottom = top + height - 1;
    if (right > std::numeric_limits<int32_t>::max() || bottom > std::numeric_limits<int32_t>::max()) {
      throw ToolError("the stretched rectangle does not fit 32 bits");
    }
    request.delivery = Delivery::kStretched;
    request.rect = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                    static_cast<int32_t>(bottom)};
    return plan;
  }
  if (!options.rect && !options.canvasRect) return plan;
  // A canvas rectangle in the object's own pixels: a layer's objects sit at
  // its offset, everything else covers the canvas from its corner.
  int64_t left = options.rect ? options.rect->left : options.canvasRect->left;
  int64_t top = options.rect ? options.rect->top : options.canvasRect->top;
  int64_t right = options.rect ? options.rect->right : options.canvasRect->right;
  int64_t bottom = options.rect ? options.rect->bottom : options.canvasRect->bottom;
  // A negative layer index marks an object that belongs to no layer, and its rectangle stays as
  // given. For a layer at left 50, canvas columns 40 to 99 become -10 to 49, which the clipping
  // below cuts to 0 to 49.
  if (options.canvasRect && object.layer >= 0 && object.layer < static_cast<int32_t>(catalog.layers.size())) {
    const LayerFacts& layer = catalog.layers[static_cast<size_t>(object.layer)];
    left -= layer.left;
    right -= layer.left;
    top -= layer.top;
    bottom -= layer.top;
  }
  // The filter reads a region only inside the object: clip to it.
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, int64_t{object.width} - 1);
  bottom = std::min<int64_t>(bottom, int64_t{object.height} - 1);
  // A rectangle one pixel wide or high counts as empty, the whole object.
  if (right <= left || bottom <= top) return std::nullopt;
  // Here 0 <= left < right <= width - 1, and the same holds for the rows, so the 64-bit edges fit
  // the casts to 32 bits.
  request.delivery = Delivery::kRegion;
  request.rect = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                  static_cast<int32_t>(bottom)};
  return plan;
}

Raster ImportAsPlanned(HostSession& session, int32_t number, const DeliveryPlan& plan, const std::string& shown,
                       const std::string& named, Progress& progress) {
  progress.Begin("importing " + shown);
  Raster raster;
  std::string hostProblem;
  const int32_t code = session.Import(
      number, plan.request, &raster, [&progress](int32_t percent) { progress.Update(percent); }, &hostProblem);
  // Called before the code is looked at, so the progress line is closed before a failure is thrown
  // and printed.
  progress.End();
  if (code != 0) {
    std::string problem = FileProblem(code, false);
    if (!hostProblem.empty()) problem += ": " + hostProblem;
    throw ToolError(problem + " (importing " + named + ": filter error " + std::to_string(code) + ")");
  }
  // A width above 0 marks a plan that resamples; the 0 x 0 of a fresh plan keeps the rows as they
  // were delivered.
  if (plan.resample.width > 0) return Resampled(raster, plan.resample);
  return raster;
}

Raster Resampled(const Raster& raster, OutputSize size) {
  Raster out;
  out.width = size.width;
  out.height = size.height;
  out.bytesPerPixel = raster.bytesPerPixel;
  // Rows lie one after another without padding, so a line is the width times the bytes per pixel.
  const size_t inLine = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.bytesPerPixel);
  const size_t outLine = static_cast<size_t>(size.width) * static_cast<size_t>(raster.bytesPerPixel);
  out.pixels.resize(outLine * static_cast<size_t>(size.height));
  // The resize above has filled the pixels with zeros, so an empty source yields a zeroed raster
  // of the size asked for, and the division into source rows is not reached.
  if (raster.width <= 0 || raster.height <= 0) return out;
  const uint16_t bits = static_cast<uint16_t>(8 * raster.bytesPerPixel);
  for (int32_t y = 0; y < size.height; ++y) {
    // The source row under the centre of output row y, (y + 0.5) * height / new height, in whole
    // numbers. With 5 rows reduced to 2, y = 0 gives 5 / 4 = 1 and y = 1 gives 15 / 4 = 3. As 2y +
    // 1 is less than twice the new height, the result stays below the source height.
    const int64_t from = (2 * int64_t{y} + 1) * raster.height / (2 * int64_t{size.height});
    NearestNeighbourStretch(raster.pixels.data() + static_cast<size_t>(from) * inLine,
                            out.pixels.data() + static_cast<size_t>(y) * outLine, raster.width, size.width, bits);
  }
  return out;
}

Picture PictureOf(const ObjectFacts& object, const Raster& raster) {
  Picture picture;
  picture.width = raster.width;
  picture.height = raster.height;
  // Three bytes a pixel decide first, so the object's paletted flag counts only for the other
  // rasters.
  if (raster.bytesPerPixel == 3) {
    picture.layout = PictureLayout::kRgb;
    picture.pixels = RgbFromBgr(raster.pixels);
    return picture;
  }
  picture.pixels = raster.pixels;
  if (!object.paletted) {
    picture.layout = PictureLayout::kGrey;
    return picture;
  }
  picture.layout = PictureLayout::kPalette;
  picture.paletteRgb = RgbFromBgr(object.paletteBgr);
  // Every index must name an entry: ones beyond the colour map are black.
  const uint8_t highest = raster.pixels.empty() ? 0 : *std::max_element(raster.pixels.begin(), raster.pixels.end());
  // The map only grows: with 4 colours (12 bytes) and a highest index of 9 it is extended to 30
  // bytes. LayerPicture reads the map by index without a test of its own and depends on this.
  if (picture.paletteRgb.size() < 3 * (size_t{highest} + 1)) picture.paletteRgb.resize(3 * (size_t{highest} + 1), 0);
  return picture;
}

Picture LayerPicture(const ObjectFacts& colour, const Raster& colourRows, const Raster& alphaRows) {
  // The loop below counts pixels by the colour's size and reads one transparency byte for each, so
  // both must have the same size and the transparency exactly one byte a pixel.
  if (colourRows.width != alphaRows.width || colourRows.height != alphaRows.height || alphaRows.bytesPerPixel != 1) {
    throw ToolError("the colour and transparency of " + Describe(colour) + " differ in size");
  }
  // Going through PictureOf gives colours in R G B order and a palette long enough for every
  // index, so the loop has only three layouts to deal with.
  const Picture source = PictureOf(colour, colourRows);
  Picture picture;
  picture.width = colourRows.width;
  picture.height = colourRows.height;
  picture.layout = PictureLayout::kRgba;
  const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  picture.pixels.resize(4 * pixels);
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* out = &picture.pixels[4 * i];
    switch (source.layout) {
      case PictureLayout::kRgb:
        memcpy(out, &source.pixels[3 * i], 3);
        break;
      case PictureLayout::kPalette:
        memcpy(out, &source.paletteRgb[3 * size_t{source.pixels[i]}], 3);
        break;
      default:
        // A grey value is repeated in all three colour bytes.
        out[0] = out[1] = out[2] = source.pixels[i];
        break;
    }
    out[3] = alphaRows.pixels[i];
  }
  return picture;
}

// The number leads, so objects that share a name still get different files, and the role tells a
// layer's colour, transparency and mask apart.
std::string ObjectFileStem(const ObjectFacts& object) {
  const std::string number = Padded(object.number);
  switch (object.role) {
    case ObjectRole::kComposite: return number + "-composite";
    case ObjectRole::kLayerColour: return WithName(number + "-colour", object.name);
    case ObjectRole::kLayerTransparency: return WithName(number + "-alpha", object.name);
    case ObjectRole::kChannel: return WithName(number + "-channel", object.name);
    case ObjectRole::kLayerMask: return WithName(number + "-mask", object.name);
    default: return number + "-plane";
  }
}

// Uses the colour object's number, as RecordLayer does in its entry: a nameless layer whose colour
// is object 2 gives "layer-002".
std::string LayerFileStem(const LayerFacts& layer) { return WithName("layer-" + Padded(layer.colourObject), layer.name); }

void RunExtract(HostSession& session, const Catalog& catalog, const ExtractOptions& options, Progress& progress,
                std::ostream& out) {
  FolderWriter folder(options.outputDir);
  // Made before the first import, so that an unusable folder is reported at once and not after the
  // work. An import without writing touches no folder.
  if (!options.null) MakeOutputFolder(options.outputDir);

  if (options.layers && !options.null) {
    // ExtractLayers merely compares numbers with the layers' own, so without this call a number
    // out of range would match nothing and go unreported.
    ChosenObjects(catalog, options);  // checks the numbers
    ExtractLayers(session, catalog, options, progress, &folder, out);
  } else {
    ExtractObjects(session, catalog, options, progress, &folder, out);
  }
}

}  // namespace xcfimport
