/*
 * Exercises ProductContents, which holds the files of a base product, of its DLCs and of named
 * dependencies. The tests fill it through the add methods, then check iteration over the groups,
 * the counts and sizes, and the operations that work on whole contents: removing overridden files,
 * applying a function to groups, and forming a union. Small helpers flatten groups and files into
 * lists of strings, so both order and origin can be compared. Operations that take an AbortSignal
 * get a non-abortable one unless the abort itself is being tested.
 */
#include "content_system/ProductContents.h"
#include "content_system/internals/SubChunkCalculator.h"

#include "ContentTestFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvan::content_system {
namespace {

using content_system_base::DependencyExecutableInformation;
using content_system_base::ProductContentFiles;
using content_system_base::QovSuppliedDependency;
using fundamentals::ProductId;
using namespace test_files;

// Apart from the id, the arguments are fixed, so two results differ just by product until content
// is added.
ProductContents contentsOf(const std::string& productId)
{
    return ProductContents(ProductId(productId), 2, 77ULL, fundamentals::language::Language("en-US"), "1.0");
}

// Uses the iterator directly because the group's product id is read from the iterator itself.
std::vector<std::string> groupIds(const ProductContents& contents)
{
    std::vector<std::string> ids;
    for (auto group = contents.begin(); group != contents.end(); ++group) {
        ids.push_back(group.productId().str());
    }
    return ids;
}

// Joins path and checksum, so when several groups hold the same path the result shows whose file
// was kept. The order of the files is preserved.
std::vector<std::string> pathsOf(const ProductContentFiles& files)
{
    std::vector<std::string> paths;
    for (const auto& file : files) {
        paths.push_back(file->installPathFileName() + ":" + file->md5());
    }
    return paths;
}

QovSuppliedDependency localDependency(const std::string& name, std::vector<std::string> paths)
{
    ProductContentFiles files;
    for (const auto& path : paths) {
        files.push_back(dependencyFile(path));
    }
    return QovSuppliedDependency(name, std::move(files), DependencyExecutableInformation{"local/" + name, ""});
}

TEST(ProductContentsTest, DefaultAndDependencyOnlyContents)
{
    const ProductContents empty;
    EXPECT_TRUE(empty.empty());
    // Default contents have no group at all, not even an empty base group.
    EXPECT_TRUE(empty.begin() == empty.end());
    EXPECT_EQ(empty.generation(), 2);
    EXPECT_EQ(empty.buildId(), 0U);
    EXPECT_THROW(*empty.end(), std::out_of_range);
    ProductContents::const_iterator unattached;
    // An iterator that belongs to no contents throws when advanced. Since std::out_of_range
    // derives from std::logic_error, this check would accept either.
    EXPECT_THROW(++unattached, std::logic_error);

    ProductContents onlyDependencies = contentsOf("1");
    onlyDependencies.addDependency(localDependency("dx", {"dx/a"}));
    EXPECT_FALSE(onlyDependencies.empty());
    // A dependency alone makes the contents non-empty, and iteration then yields the base group
    // although it has no files.
    EXPECT_EQ(groupIds(onlyDependencies), std::vector<std::string>{"1"});
    auto end = onlyDependencies.end();
    EXPECT_THROW(++end, std::out_of_range);
    try {
        // Dependencies are told apart by name: the second "dx" is refused even though its file
        // list differs, and the first one stays.
        onlyDependencies.addDependency(localDependency("dx", {}));
        ADD_FAILURE() << "a second dependency of the same name was added";
    } catch (const ProductContentsConsistencyError& error) {
        EXPECT_EQ(error.message(), "Duplicate dependency dx");
    }
    EXPECT_EQ(onlyDependencies.dependencies().size(), 1U);
}

TEST(ProductContentsTest, DlcGroupsInTextOrderAndOverrides)
{
    ProductContents contents = contentsOf("1");
    contents.addBaseContent(game("shared", "base"));
    contents.addBaseContent(support("help", "base"));
    contents.addBaseContent(game("mixed", "base"));
    contents.addDlcContent(ProductId("10"), game("shared", "ten"));
    contents.addDlcContent(ProductId("10"), game("five-and-ten", "ten"));
    contents.addDlcContent(ProductId("5"), game("shared", "five"));
    contents.addDlcContent(ProductId("5"), game("five-and-ten", "five"));
    contents.addDlcContent(ProductId("5"), support("help", "five"));
    contents.addDlcContent(ProductId("5"), support("mixed", "five"));
    contents.addDlcContent(ProductId("9"), game("shared", "nine"));
    // The base comes first, then the DLCs with their ids compared as text, so "10" comes before
    // "5". This order matters below, because it decides which group overrides which.
    EXPECT_EQ(groupIds(contents), (std::vector<std::string>{"1", "10", "5", "9"}));
    try {
        contents.addDlcContent(ProductId("1"), game("x"));
        ADD_FAILURE() << "a DLC with the base id was added";
    } catch (const ProductContentsConsistencyError& error) {
        EXPECT_EQ(error.message(), "Cannot add a DLC with the same Product Identifier as the base.");
    }
    // Three base files plus two, four and one from DLCs 10, 5 and 9. A path repeated in several
    // groups counts each time.
    EXPECT_EQ(contents.filesCount(), 10U);

    // For game files the last group in iteration order wins: "shared" survives in 9 alone, and
    // "five-and-ten" in 5, not 10. Support files stay with their own group, so "help" remains in
    // both the base and 5. "mixed" stays twice because one is a game file and the other a support
    // file.
    contents.removeOverriddenFiles(fundamentals::AbortSignal::nonAbortable_);
    EXPECT_EQ(pathsOf(contents.base()), (std::vector<std::string>{"help:base", "mixed:base"}));
    // The group of DLC 10 is now empty but still present; at() would throw if it had been removed.
    EXPECT_EQ(pathsOf(contents.dlcs().at(ProductId("10"))), std::vector<std::string>{});
    EXPECT_EQ(pathsOf(contents.dlcs().at(ProductId("5"))),
              (std::vector<std::string>{"five-and-ten:five", "help:five", "mixed:five"}));
    EXPECT_EQ(pathsOf(contents.dlcs().at(ProductId("9"))), std::vector<std::string>{"shared:nine"});
}

TEST(ProductContentsTest, CountsAndSizes)
{
    ProductContents contents = contentsOf("1");
    contents.addBaseContent(game("a", "a", 3000000));
    contents.addBaseContent(std::make_unique<content_system_base::Directory>("folder"));
    contents.addDlcContent(ProductId("2"), game("b", "b", 10));
    contents.addDependency(localDependency("dx", {"dx/a", "dx/b"}));
    // The directory counts as a file of the base but adds no chunk, so chunksCount below is 2.
    EXPECT_EQ(contents.baseFilesCount(), 2U);
    EXPECT_EQ(contents.dlcFilesCount(), 1U);
    EXPECT_EQ(contents.dependencyFilesCount(), 2U);
    EXPECT_EQ(contents.size(), 5U);
    EXPECT_EQ(contents.chunksCount(), 2U);
    // The sum is 3000000 + 10, from the two game files; the dependency files add nothing.
    EXPECT_EQ(contents.compressedFilesSize(), 3000010U);
    EXPECT_EQ(contents.filesSize(), 6000020U);
    // With pieces of 1048576 bytes, the 3000000-byte chunk needs 3 and the 10-byte chunk needs 1.
    EXPECT_EQ(contents.subChunksCount(internals::SubChunkCalculator::Legacy1MBSubChunkCalculator()), 4U);
    const ProductContents copy = contents;
    EXPECT_EQ(copy, contents);
    EXPECT_NE(copy, contentsOf("1"));
    // The 3 in the text is the product id, not a number of files.
    EXPECT_EQ(toText(contentsOf("3")), "Base files (3): ;");
}

TEST(ProductContentsTest, ApplyToContentsPrunesEmptiedGroupsUnlessAborted)
{
    ProductContents contents = contentsOf("1");
    contents.addBaseContent(game("a"));
    contents.addDlcContent(ProductId("2"), game("b"));
    contents.addDlcContent(ProductId("3"), game("c"));
    const auto clearGroup = [](const fundamentals::AbortSignal&, const ProductId&, ProductContentFiles& files) {
        files.clear();
    };
    // The abort run works on a copy, so the later full run still starts with both DLCs.
    ProductContents aborted = contents;
    fundamentals::AbortSignal abort;
    applyToContents<AppliesTo::Dlcs>(
        abort, aborted, [&abort](const fundamentals::AbortSignal&, const ProductId&, ProductContentFiles& files) {
            files.clear();
            // The signal is raised from inside the callback, after files were cleared. Emptied
            // groups aren't pruned after an abort, so both DLC entries remain.
            abort.signal(fundamentals::AbortReason::UserRequestedSuspend);
        });
    EXPECT_EQ(aborted.dlcs().size(), 2U);
    applyToContents<AppliesTo::Dlcs>(fundamentals::AbortSignal::nonAbortable_, contents, clearGroup);
    // A run that completes drops the DLC groups it left empty. The base keeps its file because
    // AppliesTo::Dlcs leaves it out.
    EXPECT_TRUE(contents.dlcs().empty());
    EXPECT_EQ(contents.baseFilesCount(), 1U);
}

TEST(ProductContentsTest, UnionAddsOnlyWhatTheFirstLacks)
{
    ProductContents first = contentsOf("1");
    first.addBaseContent(game("base-only"));
    first.addDlcContent(ProductId("2"), game("in-dlc"));
    ProductContents second = contentsOf("8");
    // The first contents hold this path in DLC 2, not in the base. The union looks across groups
    // and by path, so this file is left out despite its different checksum.
    second.addBaseContent(game("in-dlc", "other"));
    second.addBaseContent(game("new"));
    // Of two files with the same path in the second contents, the earlier one is taken: the result
    // has "new:m", not "new:later".
    second.addBaseContent(game("new", "later"));
    second.addDlcContent(ProductId("2"), game("dlc-new"));
    second.addDlcContent(ProductId("3"), game("third"));
    second.addDependency(localDependency("dx", {"dx/a"}));

    const ProductContents result = productContentsUnion(first, second, fundamentals::AbortSignal::nonAbortable_);
    // The id comes from the first argument, and files of the first stand before those added to the
    // same group.
    EXPECT_EQ(result.productId(), ProductId("1"));
    EXPECT_EQ(pathsOf(result.base()), (std::vector<std::string>{"base-only:m", "new:m"}));
    EXPECT_EQ(pathsOf(result.dlcs().at(ProductId("2"))), (std::vector<std::string>{"in-dlc:m", "dlc-new:m"}));
    EXPECT_EQ(pathsOf(result.dlcs().at(ProductId("3"))), std::vector<std::string>{"third:m"});
    EXPECT_EQ(result.dependencies().size(), 1U);

    fundamentals::AbortSignal abort;
    // With the signal already raised the union returns empty contents, not a copy of the first
    // argument.
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    EXPECT_TRUE(productContentsUnion(first, second, abort).empty());
}

}  // namespace
}  // namespace tolvan::content_system
