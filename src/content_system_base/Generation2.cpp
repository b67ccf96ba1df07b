/*
 * Turns the JSON entries of a generation-2 depot manifest into content-file objects. An item's
 * flags and type decide whether it becomes a directory, a link or a physical file, and physical
 * files get their hashes and chunks from the helpers in internals, which the small-files container
 * uses too. The container has to be extracted before the items that refer into it, since that step
 * supplies the hash their references need. Poco exceptions caused by badly typed values are caught
 * at the two entry points and rethrown as ManifestParsingError with the entry's text.
 */
#include "content_system_base/Generation2.h"

#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/ToString.h"
#include "hashing/Hashing.h"
#include "json/FieldHelpers.h"
#include "json/internals/MessageText.h"

#include <Poco/Exception.h>

#include <fmt/format.h>

#include <stdexcept>

namespace tolvan::content_system_base::generation2 {

namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

std::string generation2KindName(ProductContentFileType kind)
{
    switch (kind) {
    case ProductContentFileType::Game:
        return "Game";
    case ProductContentFileType::Dependency:
        return "Dependency";
    case ProductContentFileType::DiffPatch:
        return "Diff patch";
    }
    // Reached only by a value outside the cases above, so the number is all there is to report.
    throw std::logic_error("Unrecognized ExpectedProductContentFileType: " +
                           std::to_string(static_cast<unsigned>(kind)));
}

std::string generation2ItemText(const Object& item)
{
    return fundamentals::string_algorithms::toString(item);
}

// Fixes the error type of the required-field checks to ManifestParsingError; the context says
// which kind of object was being read.
void generation2Require(std::string_view context, const Object& object, const std::string& field)
{
    json::verifyFieldNotNull<ManifestParsingError>(context, object, field);
}

// The array at the key; a value of another type is an error of the JSON library.
Array::Ptr generation2ArrayOf(const Object& object, const std::string& field)
{
    // Poco's getArray returns a null pointer, not an exception, when the key is absent or holds
    // something else. Throwing here puts the failure on the same path as Poco's own conversion
    // errors.
    Array::Ptr array = object.getArray(field);
    if (array.isNull()) {
        throw Poco::BadCastException("The value of '" + field + "' is not an array");
    }
    return array;
}

Object::Ptr generation2ObjectOf(const Object& object, const std::string& field)
{
    // getObject also answers a wrong type with a null pointer, which must not reach the callers,
    // as they dereference the result at once.
    Object::Ptr child = object.getObject(field);
    if (child.isNull()) {
        throw Poco::BadCastException("The value of '" + field + "' is not an object");
    }
    return child;
}

// An install path from a manifest must stay below the folder it is installed into: moves, writes
// and deletions are made at it.
std::string generation2InstallPath(const Object& item, const std::string& field)
{
    const std::string path = item.get(field).convert<std::string>();
    const std::string normalized = fundamentals::path_algorithms::normalizePath(path);
    // The test looks at the normalized form, while the path is returned and reported as the
    // manifest spells it. The leading slash is tested separately, so a rooted path is refused
    // whatever isAbsolute says of it.
    bool leaves = fundamentals::path_algorithms::isAbsolute(normalized) || normalized.starts_with("/");
    for (const std::string& segment : fundamentals::string_algorithms::split(normalized, "/", false)) {
        // Segments are compared whole: ".." is refused, but a name such as "..data" passes.
        leaves = leaves || segment == "..";
    }
    if (leaves) {
        throw ManifestParsingError(fmt::format("The install path '{}' of a manifest item leaves its folder.", path));
    }
    return path;
}

// The flags an item may carry; all stay false for an item without a "flags" field.
struct Generation2Flags {
    bool support = false;
    bool executable = false;
    bool hidden = false;
};

Generation2Flags generation2FlagsOf(const Object& item)
{
    Generation2Flags flags;
    if (!item.has("flags")) {
        return flags;
    }
    // Leaving the field out is allowed, but once it is present it must be an array and not null.
    generation2Require("File object", item, "flags");
    const Array::Ptr values = generation2ArrayOf(item, "flags");
    for (std::size_t index = 0; index < values->size(); ++index) {
        const Poco::Dynamic::Var& element = values->get(static_cast<unsigned>(index));
        // Tests the type instead of converting, as a conversion would turn the number 1 into the
        // text "1".
        if (!element.isString()) {
            throw Poco::BadCastException("A flag is not a text");
        }
        const std::string flag = element.extract<std::string>();
        if (flag == "support") {
            flags.support = true;
        } else if (flag == "executable") {
            flags.executable = true;
        } else if (flag == "hidden") {
            flags.hidden = true;
        } else {
            // An unknown flag fails the item instead of being skipped, so a new flag must be added
            // here before manifests can use it.
            throw ManifestParsingError(fmt::format("Unrecognized ProductContentFile flag: {}", flag));
        }
    }
    return flags;
}

fundamentals::Optional<SfcReference> generation2SfcReferenceOf(const Object& item, const std::string& path,
                                                               const fundamentals::Optional<std::string>& containerHash)
{
    if (!item.has("sfcRef")) {
        return fundamentals::nullOpt;
    }
    // The item states only an offset and a size; which container they belong to is known from the
    // depot alone, so its hash must have been extracted by now.
    if (!containerHash.hasValue()) {
        throw ManifestParsingError(fmt::format("Missing 'SmallFilesContainer' for 'sfcRef' for file {}.", path));
    }
    generation2Require("File object", item, "sfcRef");
    const Object::Ptr reference = generation2ObjectOf(item, "sfcRef");
    generation2Require("SFC ref", *reference, "offset");
    generation2Require("SFC ref", *reference, "size");
    // With offset 4096 and size 100 the file is bytes 4096 to 4195 of the container's content.
    return SfcReference{containerHash.value(), reference->get("offset").convert<std::uint64_t>(),
                        reference->get("size").convert<std::uint64_t>()};
}

std::unique_ptr<ProductContentFile>
generation2PhysicalItem(const Object& item, const std::string& type, const Generation2Flags& flags,
                        const std::vector<SupportInfo>& supportInfo,
                        const fundamentals::Optional<std::string>& containerHash, ProductContentFileType kind,
                        const fundamentals::Optional<DiffPatchAlgorithm>& algorithm, const std::string& kindName)
{
    generation2Require("File object", item, "chunks");
    const Array::Ptr chunks = generation2ArrayOf(item, "chunks");
    const std::string md5 = internals::extractMd5(item, chunks, kindName);
    const fundamentals::Optional<std::string> sha256 = internals::extractSha256(item, chunks);
    const bool isFile = type == "DepotFile";
    // A diff patch has no single path of its own, as it names a source and a target, so its MD5
    // identifies it in the error message about a missing container.
    const std::string path = isFile ? generation2InstallPath(item, "path") : md5;
    fundamentals::Optional<SfcReference> reference = generation2SfcReferenceOf(item, path, containerHash);

    std::unique_ptr<PhysicalFile> file;
    const InstallFileAttributes attributes = determineGameFileFlags(flags.executable, flags.hidden);
    // The support flag is tested before the depot kind, so a flagged file in a dependency depot
    // becomes a support file and not a DependencyFile.
    if (isFile && flags.support) {
        // A support file is executable when the executable of some support entry ends with its
        // path: "app/setup.exe" matches the path "setup.exe". The first match wins and supplies
        // the arguments.
        const auto found = std::find_if(supportInfo.begin(), supportInfo.end(), [&path](const SupportInfo& info) {
            return fundamentals::string_algorithms::endsWith(info.executable, path);
        });
        if (found != supportInfo.end()) {
            // Empty text is a suffix of every text, so an empty path would match the first entry
            // whatever it names.
            if (path.empty()) {
                throw ManifestParsingError("Path is empty for executable support file.");
            }
            file = std::make_unique<ExecutableSupportFile>(path, md5, sha256, found->arguments, flags.hidden);
        } else {
            // The reference is moved in several branches, but only one of them runs for an item,
            // so a moved-from value is never used.
            file = std::make_unique<SupportFile>(path, md5, sha256, std::move(reference), attributes);
        }
    } else if (isFile) {
        if (kind == ProductContentFileType::Dependency) {
            file = std::make_unique<DependencyFile>(path, md5, sha256, std::move(reference), attributes);
        } else {
            file = std::make_unique<GameFile>(path, md5, sha256, std::move(reference), attributes);
        }
    } else {
        // The algorithm comes from the caller and not from the item, so it must be set whenever an
        // item of type "DepotDiff" is passed in.
        const DiffPatchAlgorithm patchAlgorithm = algorithm.value();
        const char* const context = "Diff patch file object";
        // All four fields are checked before any is converted, so a missing one is reported as a
        // field error and not as a failed conversion.
        for (const char* field : {"md5_source", "md5_target", "path_source", "path_target"}) {
            generation2Require(context, item, field);
        }
        file = std::make_unique<DiffPatchFile>(
            md5, sha256, item.get("md5_source").convert<std::string>(), generation2InstallPath(item, "path_source"),
            item.get("md5_target").convert<std::string>(), generation2InstallPath(item, "path_target"), patchAlgorithm,
            std::move(reference));
    }
    // Done last, as the chunks need the finished object to be added to. If a chunk is bad, the
    // exception destroys the partly filled file with its unique_ptr.
    internals::parseChunksAndAddToContentFile(chunks, *file);
    return file;
}

std::unique_ptr<ProductContentFile> generation2Item(const Object& item, const std::vector<SupportInfo>& supportInfo,
                                                    const fundamentals::Optional<std::string>& containerHash,
                                                    ProductContentFileType kind,
                                                    const fundamentals::Optional<DiffPatchAlgorithm>& algorithm,
                                                    const std::string& kindName)
{
    // Flags are read before the type, so a bad flag fails an item of any type.
    const Generation2Flags flags = generation2FlagsOf(item);
    generation2Require("File object", item, "type");
    const std::string type = item.get("type").convert<std::string>();
    // A diff patch depot takes nothing but "DepotDiff" items; directories and links are refused
    // here too.
    if (kind == ProductContentFileType::DiffPatch && type != "DepotDiff") {
        throw ManifestParsingError(
            fmt::format("Diff patch depot contains non-diff-patch files: {}", generation2ItemText(item)));
    }
    if (type == "DepotFile" || type == "DepotDiff") {
        return generation2PhysicalItem(item, type, flags, supportInfo, containerHash, kind, algorithm, kindName);
    }
    if (type == "DepotDirectory") {
        generation2Require("Directory object", item, "path");
        const std::string path = generation2InstallPath(item, "path");
        // For directories the depot kind is tested first, so in a dependency depot the support
        // flag makes no difference.
        if (kind == ProductContentFileType::Dependency) {
            return std::make_unique<DependencyDirectory>(path);
        }
        if (flags.support) {
            return std::make_unique<SupportDirectory>(path);
        }
        return std::make_unique<Directory>(path);
    }
    if (type == "DepotLink") {
        // Links are accepted only outside dependency depots and without the support flag; both
        // cases are refused before the link's own fields are looked at.
        if (kind == ProductContentFileType::Dependency) {
            throw ManifestParsingError(
                fmt::format("Symbolic links in dependencies are not supported. File: {}", generation2ItemText(item)));
        }
        if (flags.support) {
            throw ManifestParsingError(
                fmt::format("Symbolic links in support files are not supported. File: {}", generation2ItemText(item)));
        }
        generation2Require("Symlink object", item, "path");
        generation2Require("Symlink object", item, "target");
        return std::make_unique<SymbolicLink>(generation2InstallPath(item, "path"),
                                              item.get("target").convert<std::string>());
    }
    throw ManifestParsingError(fmt::format("Failed to determine the supplied type of ProductContentFile. File: {}",
                                           generation2ItemText(item)));
}

}  // namespace

// The caller passes the hash that extractSmallFilesContainer filled in, or an empty optional for a
// depot without a container; in the latter case an item with "sfcRef" is an error.
std::unique_ptr<ProductContentFile> toProductContentFile(const Poco::JSON::Object& item,
                                                         const std::vector<SupportInfo>& supportInfo,
                                                         const fundamentals::Optional<std::string>& containerHash,
                                                         ProductContentFileType kind,
                                                         const fundamentals::Optional<DiffPatchAlgorithm>& algorithm)
{
    // Made before the try block because the handler needs it for its message as well.
    const std::string kindName = generation2KindName(kind);
    try {
        return generation2Item(item, supportInfo, containerHash, kind, algorithm, kindName);
    } catch (const Poco::Exception& error) {
        // The Poco exception is passed on as the root, so the precise cause is kept beside the
        // text of the entry.
        throw ManifestParsingError(
            fmt::format("{} depot file entry failed parsing: {}", kindName, generation2ItemText(item)), error);
    }
}

std::unique_ptr<SmallFilesContainer> extractSmallFilesContainer(const Poco::JSON::Object& depot,
                                                                bool containsDiffPatches,
                                                                fundamentals::Optional<std::string>& containerHash)
{
    generation2Require("Depot object", depot, "smallFilesContainer");
    // The container comes from a downloaded depot manifest, as the items do: a value of the wrong
    // kind in it is the manifest's fault, told as such, like an item's.
    try {
        const Object::Ptr container = generation2ObjectOf(depot, "smallFilesContainer");
        // A null pointer is let through here: the hash helpers below throw a Poco exception for
        // it, which the handler turns into a ManifestParsingError.
        const Array::Ptr chunks = container->getArray("chunks");
        const std::string md5 = internals::extractMd5(*container, chunks, "SmallFilesContainer");
        auto result = std::make_unique<SmallFilesContainer>(md5, internals::extractSha256(*container, chunks),
                                                            containsDiffPatches);
        // Set before the chunks are parsed, so it may already hold the hash when a bad chunk makes
        // this function throw.
        containerHash = md5;
        internals::parseChunksAndAddToContentFile(chunks, *result);
        return result;
    } catch (const Poco::Exception& error) {
        throw ManifestParsingError(
            fmt::format("SmallFilesContainer depot entry failed parsing: {}",
                        json::internals::valueTextForMessage(depot.get("smallFilesContainer"), "smallFilesContainer")),
            error);
    }
}

namespace internals {

// Tries the sources in order: the object's own "md5", then the known hash of empty content when
// there are no chunks, then the hash of a single chunk, which is the whole content. With two or
// more chunks the hash cannot be worked out from those of the parts, so the missing field is an
// error. The chunks may be null only when "md5" is present.
std::string extractMd5(const Poco::JSON::Object& object, const Poco::JSON::Array::Ptr& chunks,
                       const std::string& kindName)
{
    if (object.has("md5")) {
        generation2Require("Depot file", object, "md5");
        return object.get("md5").convert<std::string>();
    }
    if (chunks.isNull()) {
        throw Poco::NullPointerException("The item has no chunks array");
    }
    if (chunks->size() == 0) {
        return std::string(hashing::md5HashOfEmptyFile);
    }
    if (chunks->size() > 1) {
        throw ManifestParsingError(fmt::format("{} depot file entry lacks 'md5' and has wrong number of chunks: {}",
                                               kindName, generation2ItemText(object)));
    }
    const Object::Ptr chunk = chunks->getObject(0);
    if (chunk.isNull()) {
        throw Poco::BadCastException("A chunk is not an object");
    }
    generation2Require("File chunk", *chunk, "md5");
    return chunk->get("md5").convert<std::string>();
}

// The hash is optional, so an absent or null field gives an empty result instead of an error. An
// object without chunks gets the hash of empty content, even if it has a "sha256" field.
fundamentals::Optional<std::string> extractSha256(const Poco::JSON::Object& object,
                                                  const Poco::JSON::Array::Ptr& chunks)
{
    if (chunks.isNull()) {
        throw Poco::NullPointerException("The item has no chunks array");
    }
    if (chunks->size() == 0) {
        return std::string(hashing::sha256HashOfEmptyFile);
    }
    if (object.has("sha256") && !object.isNull("sha256")) {
        return object.get("sha256").convert<std::string>();
    }
    return fundamentals::nullOpt;
}

// Adds the chunks in array order, which is therefore their order in the installed file. Each
// install offset is the sum of the uncompressed sizes before it: sizes 100, 50 and 30 give offsets
// 0, 100 and 150.
void parseChunksAndAddToContentFile(const Poco::JSON::Array::Ptr& chunks, PhysicalFile& file)
{
    if (chunks.isNull()) {
        throw Poco::NullPointerException("The item has no chunks array");
    }
    std::uint64_t offset = 0;
    for (std::size_t index = 0; index < chunks->size(); ++index) {
        const Object::Ptr chunk = chunks->getObject(static_cast<unsigned>(index));
        if (chunk.isNull()) {
            throw Poco::BadCastException("A chunk is not an object");
        }
        for (const char* field : {"md5", "size", "compressedMd5", "compressedSize"}) {
            generation2Require("File chunk", *chunk, field);
        }
        const std::string compressedMd5 = chunk->get("compressedMd5").convert<std::string>();
        const auto size = chunk->get("size").convert<std::uint64_t>();
        // The compressed MD5 is passed twice, as what the chunk is downloaded by and as its
        // compressed hash. The 0 is the offset in the download, since each chunk starts at the
        // beginning of its own.
        file.addChunk(compressedMd5, compressedMd5, chunk->get("compressedSize").convert<std::uint64_t>(),
                      chunk->get("md5").convert<std::string>(), size, 0, offset);
        // Advances by the uncompressed size; the compressed size would misplace every later chunk
        // in the installed file.
        offset += size;
    }
}

}  // namespace internals

}  // namespace tolvan::content_system_base::generation2
