/*
 * Checks how a supplied dependency is read from its depot manifest, how a depot manifest's
 * signature is verified and how names of patch algorithms are read. The dependency tests parse
 * JSON text and either inspect what create returns or compare the message of its refusal. The
 * signature test makes its own key pair and installs the public half before it verifies anything.
 */
#include "content_system_base/ContentSystemErrors.h"
#include "content_system_base/DepotManifestSignature.h"
#include "content_system_base/DiffPatchAlgorithm.h"
#include "content_system_base/ProductContentFile.h"
#include "content_system_base/QovSuppliedDependency.h"
#include "security/RsaKeys.h"
#include "security/Signing.h"

#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <string>

namespace tolvan::content_system_base {
namespace {

using fundamentals::nullOpt;

// The returned pointer owns the parsed object. Callers dereference it inside the call to create,
// where the temporary lives until the full expression ends.
Poco::JSON::Object::Ptr dependencyManifest(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

// One file and one folder, with no small-files container, so create returns a null container for
// it. The file's path uses backslashes, and the executable has to be found despite that.
const std::string dependencyDepot =
    R"({"depot":{"items":[{"type":"DepotFile","path":"__redist\\ISI\\bin\\isi.exe","chunks":[]},)"
    R"({"type":"DepotDirectory","path":"__redist/ISI"}]}})";

// The constructor accepts an executable without a matching file, here with an empty file list; the
// check for a match belongs to create.
QovSuppliedDependency dependencyWithExecutable(const std::string& name, const std::string& path)
{
    return QovSuppliedDependency(name, {}, DependencyExecutableInformation{path, ""});
}

TEST(QovSuppliedDependencyTest, GlobalAndScriptInterpreter)
{
    EXPECT_TRUE(dependencyWithExecutable("x", "__REDIST/x/setup").isGlobal());
    // The folder name must stand at the very beginning of the path, not merely occur in it.
    EXPECT_FALSE(dependencyWithExecutable("x", "a__redist/x/setup").isGlobal());
    EXPECT_TRUE(dependencyWithExecutable("ISI", "__redist/ISI/isi").isScriptInterpreter());
    // The name is compared exactly, although the path before it is matched without regard to case.
    EXPECT_FALSE(dependencyWithExecutable("isi", "__redist/ISI/isi").isScriptInterpreter());
    EXPECT_FALSE(dependencyWithExecutable("ISI", "local/isi").isScriptInterpreter());
}

TEST(QovSuppliedDependencyTest, CreateFindsTheExecutableByItsCleanedPath)
{
    // All three spellings come to "__redist/ISI/bin/isi.exe". In the last one the empty segment is
    // dropped and "bin/.." cancels out.
    for (const std::string& path :
         {std::string("__redist\\ISI\\bin\\isi.exe"), std::string("./__redist/ISI/bin/isi.exe"),
          std::string("__redist/ISI//bin/../bin/isi.exe")}) {
        auto [dependency, container] = QovSuppliedDependency::create("ISI", *dependencyManifest(dependencyDepot),
                                                                     DependencyExecutableInformation{path, "-q"});
        EXPECT_EQ(dependency.files().size(), 2U) << path;
        // typeid compares the exact class, so a related kind would not pass.
        EXPECT_EQ(typeid(*dependency.files()[0]), typeid(DependencyFile));
        EXPECT_EQ(typeid(*dependency.files()[1]), typeid(DependencyDirectory));
        EXPECT_EQ(dependency.executableInformation().arguments, "-q");
        EXPECT_EQ(container, nullptr);
    }
    auto [first, firstContainer] = QovSuppliedDependency::create("ISI", *dependencyManifest(dependencyDepot), nullOpt);
    auto [second, secondContainer] =
        QovSuppliedDependency::create("ISI", *dependencyManifest(dependencyDepot), nullOpt);
    // The two were parsed separately and hold different file objects, so equality must compare
    // contents and not pointers.
    EXPECT_EQ(first, second);
    const QovSuppliedDependency copy = first;
    EXPECT_EQ(copy, first);

    // An empty executable path is accepted without a matching file.
    auto [empty, emptyContainer] = QovSuppliedDependency::create("ISI", *dependencyManifest(dependencyDepot),
                                                                 DependencyExecutableInformation{"", ""});
    EXPECT_EQ(empty.executableInformation(), DependencyExecutableInformation{});
}

TEST(QovSuppliedDependencyTest, CreateRefusals)
{
    struct Row {
        std::string manifest;
        std::string message;
    };
    // The rows follow the stages of reading: the depot object, its items, the conversion of a file
    // and finally the search for the executable. Each manifest is sound up to the stage it tests.
    const Row rows[] = {
        {R"({"other":1})", R"(JSON Field 'depot' is null (or does not exist). Redist depot manifest: {"other":1})"},
        {R"({"depot":{}})", R"(JSON Field 'items' is null (or does not exist). Redist depot object: {})"},
        {R"({"depot":{"items":[{"type":"DepotFile","path":"x","sfcRef":{"offset":0,"size":1},"chunks":[]}]}})",
         "Missing 'SmallFilesContainer' for 'sfcRef' for file x."},
        {dependencyDepot, "Unable to find matching executable dependency file for 'ISI'."},
    };
    for (const Row& row : rows) {
        try {
            QovSuppliedDependency::create("ISI", *dependencyManifest(row.manifest),
                                          DependencyExecutableInformation{"__redist/ISI/other.exe", ""});
            // Reached only when create accepted the row; it prints the manifest so that the row
            // can be found.
            ADD_FAILURE() << row.manifest;
        } catch (const ManifestParsingError& error) {
            EXPECT_EQ(error.message(), row.message);
        }
    }
}

TEST(DepotManifestSignatureTest, VerifiesTheStoredBytesOnly)
{
    const auto [privateKey, publicKey] = security::makeRsaKey(2048);
    // Replaces the key that verifyDepotManifest checks against. It must come before the first
    // verification, or the signature made below would be checked with another key.
    setDepotManifestPublicKeyForTesting(publicKey);
    const std::string compressed("x\x9c\x01\x02\x03 manifest bytes", 21);
    const security::Signature signature = security::sign(compressed, privateKey);
    EXPECT_TRUE(verifyDepotManifest(compressed, signature));
    std::string changed = compressed;
    // Flips one bit of one byte and leaves the length unchanged.
    changed[5] = static_cast<char>(changed[5] ^ 1);
    EXPECT_FALSE(verifyDepotManifest(changed, signature));
    EXPECT_FALSE(verifyDepotManifest("{\"depot\":{}}", signature));
}

TEST(DiffPatchAlgorithmTest, OnlyTheExactNameIsSupported)
{
    EXPECT_EQ(diffPatchAlgorithmFromManifest("xdelta3"), DiffPatchAlgorithm::Xdelta3);
    EXPECT_TRUE(isSupportedDiffPatchAlgorithm("xdelta3"));
    // Case, a trailing space and an empty text each lead to Unknown rather than to an exception,
    // so callers have to test for that value.
    for (const std::string text : {"XDELTA3", "xdelta3 ", "", "bsdiff"}) {
        EXPECT_EQ(diffPatchAlgorithmFromManifest(text), DiffPatchAlgorithm::Unknown) << text;
        EXPECT_FALSE(isSupportedDiffPatchAlgorithm(text)) << text;
    }
    EXPECT_FALSE(isSupportedDiffPatchAlgorithm(DiffPatchAlgorithm::Unknown));
    // A value without a name throws instead of giving some text; the cast to void marks the unused
    // result as intended.
    EXPECT_THROW((void)fundamentals::string_algorithms::toString(static_cast<DiffPatchAlgorithm>(2)), std::logic_error);
}

}  // namespace
}  // namespace tolvan::content_system_base
