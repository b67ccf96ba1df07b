/*
 * Turns a ProductContents into JSON text and back, so that one process can hand another its file
 * lists and connection settings. Going out, `describe` walks the base and DLC lists and
 * `describeFile` flattens each file according to its dynamic type. Coming back,
 * `readDescriptionFile` loads the text, `readDescription` rebuilds the product and `fileFromEntry`
 * picks the class from the "kind" string. The two directions are tied only by key names, kind
 * strings and chunk positions, so a change on one side needs its match on the other. The language,
 * the install attributes and the patch algorithm are not written; reading puts fixed values in
 * their place.
 */
#pragma once

// Header only: the download driver and the tests that start it both include it.

#include "content_system/ProductContents.h"
#include "content_system_base/ProductContentFile.h"
#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

// What the download driver downloads and from where, as a JSON file its caller writes:
//   "productId", "buildId", "generation", "contentServicePort" (the local content service that hands
//   out the secure links; its CDN endpoints are in those answers), "caCertificateFile" (the
//   authority the local servers' certificates are signed by), optionally "subChunkConfiguration"
//   (a "config.json" with the "subChunkSize" of the run), and the file lists: "base" and "dlcs"
//   (product id → list). A file is {"kind", "path", "md5", optional "sfc" {"hash", "offset",
//   "size"}, "chunks" [[download URL, compressed MD5, compressed size, MD5, size, offset in the
//   download location, offset in the install location], …]} with the fields of its kind: a
//   "container" has "containsDiffPatches", a "diffPatch" "sourceHash", "sourcePath", "targetHash"
//   and "targetPath", a "game" file may have the "diffPatchHash" that produces it.
namespace tolvan::content_system::download_driver {

// The result of `readDescription`. The numbers and strings start out as zero and empty, and an
// optional key missing from the JSON leaves its field that way.
struct Description {
    ProductContents contents;
    std::uint16_t contentServicePort = 0;
    std::string caCertificateFile;
    // Empty when the run has no such configuration; `describe` then leaves the key out altogether.
    std::string subChunkConfiguration;
};

namespace description_detail {

// Tries the types in turn and the first match wins, so a type derived from another in this chain
// must be tested before its base. The strings returned are the ones `fileFromEntry` compares
// against: a new kind needs a branch in both.
inline const char* kindOf(const content_system_base::ProductContentFile& file)
{
    using namespace content_system_base;
    if (dynamic_cast<const SmallFilesContainer*>(&file) != nullptr) {
        return "container";
    }
    if (dynamic_cast<const DiffPatchFile*>(&file) != nullptr) {
        return "diffPatch";
    }
    if (dynamic_cast<const DependencyFile*>(&file) != nullptr) {
        return "dependency";
    }
    if (dynamic_cast<const SupportFile*>(&file) != nullptr) {
        return "support";
    }
    if (dynamic_cast<const GameFile*>(&file) != nullptr) {
        return "game";
    }
    if (dynamic_cast<const Directory*>(&file) != nullptr) {
        return "directory";
    }
    // Failing here stops the whole description, so the driver is never started on a list that
    // silently lacks a file.
    throw std::invalid_argument("the download driver cannot describe " + file.installPathFileName());
}

inline Poco::JSON::Object::Ptr describeFile(const content_system_base::ProductContentFile& file)
{
    using namespace content_system_base;
    Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
    entry->set("kind", std::string(kindOf(file)));
    entry->set("path", file.installPathFileName());
    entry->set("md5", file.md5());
    const auto* physical = dynamic_cast<const PhysicalFile*>(&file);
    // A directory has no chunks or small-files reference, so its entry ends with kind, path and
    // MD5.
    if (physical == nullptr) {
        return entry;
    }
    if (const auto& reference = physical->sfcReference()) {
        Poco::JSON::Object::Ptr sfc = new Poco::JSON::Object;
        sfc->set("hash", reference->hash);
        sfc->set("offset", reference->offset);
        sfc->set("size", reference->size);
        entry->set("sfc", sfc);
    }
    Poco::JSON::Array::Ptr chunks = new Poco::JSON::Array;
    // Each chunk becomes a bare array without keys, so position alone gives a value its meaning.
    // In ["u", "a", 10, "b", 25, 0, 100], 10 is the compressed size, 25 the size, 0 the offset in
    // the download location and 100 the offset in the install location. `fileFromEntry` reads the
    // same indexes 0 to 6; reordering one side alone could swap two sizes or offsets without any
    // error.
    for (const FileChunk& chunk : physical->chunks()) {
        Poco::JSON::Array::Ptr values = new Poco::JSON::Array;
        values->add(chunk.downloadUrl());
        values->add(chunk.compressedHash());
        values->add(chunk.compressedSize());
        values->add(chunk.hash());
        values->add(chunk.size());
        values->add(chunk.offsetInDownloadLocation());
        values->add(chunk.offsetInInstallLocation());
        chunks->add(values);
    }
    entry->set("chunks", chunks);
    if (const auto* container = dynamic_cast<const SmallFilesContainer*>(&file)) {
        entry->set("containsDiffPatches", container->containsDiffPatches());
    }
    if (const auto* patch = dynamic_cast<const DiffPatchFile*>(&file)) {
        entry->set("sourceHash", patch->sourceFileHash());
        entry->set("sourcePath", patch->sourceFilePath());
        entry->set("targetHash", patch->targetFileHash());
        entry->set("targetPath", patch->targetFilePath());
    }
    // The key is written only when the hash is set, because the reader takes its mere presence as
    // "has a patch".
    if (const auto* game = dynamic_cast<const GameFile*>(&file); game != nullptr && game->diffPatchHash) {
        entry->set("diffPatchHash", *game->diffPatchHash);
    }
    return entry;
}

// Keeps the order of the files. Every element is dereferenced, so the list must hold no null
// pointer.
inline Poco::JSON::Array::Ptr describeFiles(const content_system_base::ProductContentFiles& files)
{
    Poco::JSON::Array::Ptr list = new Poco::JSON::Array;
    for (const auto& file : files) {
        list->add(describeFile(*file));
    }
    return list;
}

inline std::unique_ptr<content_system_base::ProductContentFile> fileFromEntry(const Poco::JSON::Object& entry)
{
    using namespace content_system_base;
    // These three are read before the kind is looked at, so even a directory entry must carry
    // "md5", although its value is then dropped.
    const std::string kind = entry.getValue<std::string>("kind");
    const std::string path = entry.getValue<std::string>("path");
    const std::string md5 = entry.getValue<std::string>("md5");
    if (kind == "directory") {
        return std::make_unique<Directory>(path);
    }
    fundamentals::Optional<SfcReference> reference;
    // `getObject` gives a null pointer when the key is absent, which leaves the reference unset.
    if (const auto sfc = entry.getObject("sfc")) {
        reference = SfcReference{sfc->getValue<std::string>("hash"), sfc->getValue<std::uint64_t>("offset"),
                                 sfc->getValue<std::uint64_t>("size")};
    }
    // Held as a PhysicalFile because the chunks are added through `addChunk` at the end, whatever
    // the kind. Containers and patches are built without the entry's "path", and a container also
    // without the "sfc" reference.
    std::unique_ptr<PhysicalFile> file;
    if (kind == "container") {
        file = std::make_unique<SmallFilesContainer>(md5, fundamentals::nullOpt,
                                                     entry.getValue<bool>("containsDiffPatches"));
    } else if (kind == "diffPatch") {
        file = std::make_unique<DiffPatchFile>(
            md5, fundamentals::nullOpt, entry.getValue<std::string>("sourceHash"),
            entry.getValue<std::string>("sourcePath"), entry.getValue<std::string>("targetHash"),
            entry.getValue<std::string>("targetPath"), DiffPatchAlgorithm::Xdelta3, reference);
    } else if (kind == "support") {
        file = std::make_unique<SupportFile>(path, md5, fundamentals::nullOpt, reference, InstallFileAttributes::None);
    } else if (kind == "dependency") {
        file =
            std::make_unique<DependencyFile>(path, md5, fundamentals::nullOpt, reference, InstallFileAttributes::None);
    } else if (kind == "game") {
        // Kept under its own type until the patch hash is set, since that field cannot be reached
        // through the PhysicalFile pointer it is moved into.
        auto game =
            std::make_unique<GameFile>(path, md5, fundamentals::nullOpt, reference, InstallFileAttributes::None);
        if (entry.has("diffPatchHash")) {
            game->diffPatchHash = entry.getValue<std::string>("diffPatchHash");
        }
        file = std::move(game);
    } else {
        throw std::invalid_argument("unknown file kind " + kind);
    }
    const auto chunks = entry.getArray("chunks");
    // A missing "chunks" array counts as no chunks.
    for (std::size_t index = 0; chunks && index < chunks->size(); ++index) {
        const auto values = chunks->getArray(static_cast<unsigned int>(index));
        file->addChunk(values->getElement<std::string>(0), values->getElement<std::string>(1),
                       values->getElement<std::uint64_t>(2), values->getElement<std::string>(3),
                       values->getElement<std::uint64_t>(4), values->getElement<std::uint64_t>(5),
                       values->getElement<std::uint64_t>(6));
    }
    return file;
}

}  // namespace description_detail

// The description as JSON text.
inline std::string describe(const ProductContents& contents, std::uint16_t contentServicePort,
                            const std::string& caCertificateFile, const std::string& subChunkConfiguration = {})
{
    Poco::JSON::Object document;
    document.set("productId", contents.productId().str());
    document.set("buildId", contents.buildId());
    document.set("generation", static_cast<unsigned>(contents.generation()));
    document.set("contentServicePort", static_cast<unsigned>(contentServicePort));
    document.set("caCertificateFile", caCertificateFile);
    if (!subChunkConfiguration.empty()) {
        document.set("subChunkConfiguration", subChunkConfiguration);
    }
    document.set("base", description_detail::describeFiles(contents.base()));
    // Keyed by the product id's text, which `readDescription` turns back into a ProductId.
    Poco::JSON::Object::Ptr dlcs = new Poco::JSON::Object;
    for (const auto& [dlcId, files] : contents.dlcs()) {
        dlcs->set(dlcId.str(), description_detail::describeFiles(files));
    }
    document.set("dlcs", dlcs);
    std::ostringstream text;
    document.stringify(text);
    return text.str();
}

// Reads a description written by `describe`; throws on anything else.
inline Description readDescription(const std::string& text)
{
    Poco::JSON::Parser parser;
    // `extract` does not convert: it throws when the top level of the text is anything but a JSON
    // object.
    const auto document = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
    Description description;
    description.contents = ProductContents(fundamentals::ProductId(document->getValue<std::string>("productId")),
                                           static_cast<std::uint8_t>(document->getValue<unsigned>("generation")),
                                           document->getValue<std::uint64_t>("buildId"),
                                           fundamentals::language::Language("en-US"), "driver");
    // `describe` takes the port as 16 bits and only widens it for the JSON, so narrowing it here
    // loses nothing from text it wrote.
    description.contentServicePort = static_cast<std::uint16_t>(document->getValue<unsigned>("contentServicePort"));
    description.caCertificateFile = document->getValue<std::string>("caCertificateFile");
    if (document->has("subChunkConfiguration")) {
        description.subChunkConfiguration = document->getValue<std::string>("subChunkConfiguration");
    }
    const auto base = document->getArray("base");
    // A missing "base" is read as an empty list, and files are added in the order they were
    // written.
    for (std::size_t index = 0; base && index < base->size(); ++index) {
        description.contents.addBaseContent(
            description_detail::fileFromEntry(*base->getObject(static_cast<unsigned int>(index))));
    }
    if (const auto dlcs = document->getObject("dlcs")) {
        for (const auto& [dlcId, value] : *dlcs) {
            const auto files = value.extract<Poco::JSON::Array::Ptr>();
            // Products enter the contents only through their files, so a DLC with an empty list
            // leads to no `addDlcContent` call.
            for (std::size_t index = 0; index < files->size(); ++index) {
                description.contents.addDlcContent(
                    fundamentals::ProductId(dlcId),
                    description_detail::fileFromEntry(*files->getObject(static_cast<unsigned int>(index))));
            }
        }
    }
    return description;
}

inline Description readDescriptionFile(const std::string& path)
{
    // Binary mode hands the parser the bytes as they were written, with no line-end translation on
    // Windows.
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("no description at " + path);
    }
    // Stream buffer iterators copy every byte up to the end of the file, where
    // `istream_iterator<char>` would skip white space, including the spaces inside paths.
    return readDescription(std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()));
}

}  // namespace tolvan::content_system::download_driver
