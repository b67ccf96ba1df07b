/*
 * Builds small content lists by hand and checks which files survive the filters that decide what
 * to download, what to delete and which diff patches to use. Most filters edit the list they are
 * given in place, so a case fills a list, runs the filter and compares what is left, in order, as
 * path and hash strings. The later cases chain filters through requiredDownload, where the
 * installed contents, the target build and the strategy together decide the result. Where a
 * dropped file leaves a log message, a LogCapture created before the call confirms the reason.
 */
#include "content_system/internals/ContentFilters.h"
#include "content_system/ContentPaths.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/PauseSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/UnusedRequestSender.h"

#include "ContentTestFiles.h"

#include <gtest/gtest.h>

namespace tolvan::content_system::internals {
namespace {

using content_system_base::DependencyExecutableInformation;
using content_system_base::DiffPatchAlgorithm;
using content_system_base::DiffPatchFile;
using content_system_base::GameFile;
using content_system_base::ProductContentFiles;
using content_system_base::QovSuppliedDependency;
using fundamentals::AbortSignal;
using fundamentals::ProductId;
using namespace test_files;

// Contents of generation 2 with no files yet. Installed and target contents built here share
// product ID and language, so the files added by a test are what sets them apart.
ProductContents filterContents(const std::string& productId = "1")
{
    return ProductContents(ProductId(productId), 2, 5ULL, fundamentals::language::Language("en-US"), "");
}

// Keeps the list order and joins path and hash, so an assertion also shows which of two files with
// the same path was kept: "a:second" rather than "a:first".
std::vector<std::string> filterPathsOf(const ProductContentFiles& files)
{
    std::vector<std::string> paths;
    for (const auto& file : files) {
        paths.push_back(file->installPathFileName() + ":" + file->md5());
    }
    return paths;
}

// A game file that refers to the named small files container. That reference is what makes the
// container count as used in the container filter.
std::unique_ptr<GameFile> inContainer(const std::string& path, const std::string& container)
{
    return std::make_unique<GameFile>(path, "m", fundamentals::nullOpt,
                                      content_system_base::SfcReference{container, 0, 1},
                                      content_system_base::InstallFileAttributes::None);
}

// Takes product ID and language from the target, so those always agree with it. The target is
// passed as a mutable reference because requiredDownload drops the DLCs that were not asked for
// from it; a caller that needs an untouched target must build a new one.
ProductContents requiredFor(const ProductContents& installed, ProductContents& target, BuildSelectionStrategy strategy,
                            const std::set<ProductId>& dlcs = {})
{
    test_support::UnusedRequestSender sender;
    fundamentals::PauseSignal pause;
    auto download = requiredDownload(installed, false, strategy, target.productId(), target.language(), dlcs, target,
                                     AbortSignal::nonAbortable_, pause, sender);
    // Without diff patches nothing is asked of the backend.
    EXPECT_EQ(sender.requests(), 0);
    return download;
}

TEST(ContentFiltersTest, GroupFilters)
{
    // The duplicate message is looked for on the filtered files channel, so the capture has to be
    // told to listen there.
    service_library::LogCapture capture(8, {std::string(filteredFilesChannel)});
    ProductContentFiles files;
    files.push_back(game("a", "first"));
    files.push_back(game("b"));
    files.push_back(game("a", "second"));
    // The last of several files with the same path wins. Of a:first, b and a:second the first
    // entry goes, and the remaining two keep their relative order.
    pcfs_filter::duplicateRemover(AbortSignal::nonAbortable_, ProductId("1"), files);
    EXPECT_EQ(filterPathsOf(files), (std::vector<std::string>{"b:m", "a:second"}));
    EXPECT_EQ(capture.count("The two files 'a' and 'a' are duplicates."), 1U);

    // A single entry has only one possible order, so the result of the shuffle can be compared
    // exactly; the check is that the file is neither lost nor changed.
    ProductContentFiles single;
    single.push_back(game("only"));
    pcfs_filter::randomizeOrder(AbortSignal::nonAbortable_, ProductId("1"), single);
    EXPECT_EQ(filterPathsOf(single), std::vector<std::string>{"only:m"});

    ProductContents contents = filterContents();
    contents.addDlcContent(ProductId("2"), game("x"));
    contents.addDlcContent(ProductId("3"), game("y"));
    // An empty set of requested DLCs means none are wanted, not that there is no restriction, so
    // both 2 and 3 are removed.
    pcfs_filter::unrequestedDlcsRemover(contents, {}, AbortSignal::nonAbortable_);
    EXPECT_TRUE(contents.dlcs().empty());

    // "used" stays because "inside" refers to it, while "unused" has no such file. The removed
    // container's path is also handed back through the set. A container reports its own name as
    // its hash, hence "used:used".
    ProductContentFiles withContainers;
    withContainers.push_back(
        std::make_unique<content_system_base::SmallFilesContainer>("used", fundamentals::nullOpt, false));
    withContainers.push_back(
        std::make_unique<content_system_base::SmallFilesContainer>("unused", fundamentals::nullOpt, false));
    withContainers.push_back(inContainer("inside", "used"));
    std::set<std::string> containers;
    pcfs_filter::unreferencedSfcRemover(AbortSignal::nonAbortable_, ProductId("1"), withContainers, containers);
    EXPECT_EQ(filterPathsOf(withContainers), (std::vector<std::string>{"used:used", "inside:m"}));
    EXPECT_EQ(containers, std::set<std::string>{"unused"});
}

// A file is dropped when the other contents already hold its hash, but support files count on
// neither side. "new/place" goes because h1 belongs to a game file; "elsewhere" stays because h2
// belongs only to a support file; "help" stays because it is a support file itself, even though h1
// matches. The output set receives the paths of the dropped files.
TEST(ContentFiltersTest, MatchingHashesSpareSupportFiles)
{
    ProductContents other = filterContents();
    other.addBaseContent(game("old/place", "h1"));
    other.addBaseContent(support("readme", "h2"));
    ProductContentFiles files;
    files.push_back(game("new/place", "h1"));
    files.push_back(game("elsewhere", "h2"));
    files.push_back(support("help", "h1"));
    std::set<std::string> paths;
    pcfs_filter::matchingHashRemover(AbortSignal::nonAbortable_, ProductId("1"), files, other, paths);
    EXPECT_EQ(filterPathsOf(files), (std::vector<std::string>{"elsewhere:h2", "help:h1"}));
    EXPECT_EQ(paths, std::set<std::string>{"new/place"});
}

// Runs the whole filter chain once per strategy. Install must refuse a build that has nothing to
// install, and Update and Repair differ in how they treat a file that has only moved.
TEST(ContentFiltersTest, RequiredDownloadOfInstallUpdateAndRepair)
{
    // A dependency alone does not make a build installable: without any product files the call
    // must throw NotSupported.
    ProductContents emptyBuild = filterContents();
    emptyBuild.addDependency(QovSuppliedDependency("dx", {}, DependencyExecutableInformation{"x", ""}));
    try {
        requiredFor(ProductContents(), emptyBuild, BuildSelectionStrategy::Install);
        ADD_FAILURE() << "a build without depots was accepted";
    } catch (const content_system_base::NotSupported& error) {
        EXPECT_EQ(error.message(), "There are no depots available for the current Operating System/bitness/language.");
    }

    // One unchanged file, one that the target has under another path and one with new content
    // under the same path.
    ProductContents installed = filterContents();
    installed.addBaseContent(game("same", "s"));
    installed.addBaseContent(game("moved/from", "mv"));
    installed.addBaseContent(game("changed", "old"));
    // Both runs need a target of their own, because requiredDownload changes the DLCs of the one
    // it gets.
    const auto makeTarget = [] {
        ProductContents target = filterContents();
        target.addBaseContent(game("same", "s"));
        target.addBaseContent(game("moved/to", "mv"));
        target.addBaseContent(game("changed", "new"));
        target.addBaseContent(
            std::make_unique<content_system_base::SmallFilesContainer>("lonely", fundamentals::nullOpt, false));
        target.addDlcContent(ProductId("2"), game("dlc", "d"));
        target.addDlcContent(ProductId("3"), game("unwanted", "u"));
        return target;
    };

    service_library::LogCapture capture;
    ProductContents updateTarget = makeTarget();
    // "same" is dropped because path and hash agree, "moved/to" because its hash mv is already
    // installed at "moved/from", and "lonely" because no file refers to that container. Only
    // "changed" is left, and DLC 3 is gone because only 2 was requested.
    const ProductContents update =
        requiredFor(installed, updateTarget, BuildSelectionStrategy::Update, {ProductId("2")});
    EXPECT_EQ(filterPathsOf(update.base()), std::vector<std::string>{"changed:new"});
    EXPECT_EQ(update.dlcIds(), std::vector<ProductId>{ProductId("2")});
    // The target keeps the DLC choice but not the download filters.
    EXPECT_EQ(updateTarget.dlcIds(), std::vector<ProductId>{ProductId("2")});
    EXPECT_EQ(updateTarget.baseFilesCount(), 4U);
    EXPECT_TRUE(capture.contains("Removed 1 relocated files from the retrieval list."));
    EXPECT_TRUE(capture.contains("Removed 1 unreferenced SFCs from the download list."));

    // Without clearing, the relocation message of the update would still be there and the negative
    // check after the repair would fail.
    capture.clear();
    ProductContents repairTarget = makeTarget();
    const ProductContents repair =
        requiredFor(installed, repairTarget, BuildSelectionStrategy::Repair, {ProductId("2")});
    // Repair does not accept content found under another path, so "moved/to" is fetched although
    // its hash is installed elsewhere. The unchanged "same" is still left out.
    EXPECT_EQ(filterPathsOf(repair.base()), (std::vector<std::string>{"moved/to:mv", "changed:new"}));
    EXPECT_FALSE(capture.contains("relocated files"));
}

// The ID is looked for in the last path component only, so "/a/12/readme" is no match for product
// 12. A DLC ID counts only when it is in both sets: 7 matches in the first call, 5 is missing from
// the second set there, and in the second call 7 is missing from the first.
TEST(ContentFiltersTest, FilterPathsMatchesBaseNamesOnly)
{
    const std::vector<std::string> paths = {"/a/setup_12.exe", "/a/x_7_y.bin", "/a/x_5.bin", "/a/12/readme"};
    EXPECT_EQ(filterPaths(ProductId("12"), {ProductId("5"), ProductId("7")}, {ProductId("7")}, paths),
              (std::vector<std::string>{"/a/setup_12.exe", "/a/x_7_y.bin"}));
    EXPECT_EQ(filterPaths(ProductId("12"), {}, {ProductId("7")}, paths), std::vector<std::string>{"/a/setup_12.exe"});
}

// Checks which installed files are to be deleted when moving to the target, and in which order.
// The comparison is exact because the order matters for removing directories.
TEST(ContentFiltersTest, UnneededFilesOrderAndDependencies)
{
    ProductContents installed = filterContents();
    installed.addBaseContent(std::make_unique<content_system_base::Directory>("gone"));
    installed.addBaseContent(game("gone/file"));
    // Becomes DLC content in the target under the same path, so it is still needed and must not be
    // listed.
    installed.addBaseContent(game("to-dlc"));
    // Same path in the target but as a support file, so the installed game file is listed for
    // deletion.
    installed.addBaseContent(game("kind"));
    // Of the two changed files only one is in the download. The old copy of that one is listed,
    // while "changed-kept" stays because nothing would replace it.
    ProductContentFiles localFiles;
    localFiles.push_back(dependencyFile("loc/same"));
    localFiles.push_back(dependencyFile("loc/changed-downloaded", "old"));
    localFiles.push_back(dependencyFile("loc/changed-kept", "old"));
    installed.addDependency(QovSuppliedDependency("local", std::move(localFiles), {"loc/setup", ""}));
    ProductContentFiles droppedFiles;
    droppedFiles.push_back(dependencyFile("drop/x"));
    installed.addDependency(QovSuppliedDependency("dropped", std::move(droppedFiles), {"drop/setup", ""}));
    // The target lacks this dependency too, yet its file under __redist is not listed, unlike that
    // of "dropped".
    ProductContentFiles globalFiles;
    globalFiles.push_back(dependencyFile("__redist/g/x"));
    installed.addDependency(QovSuppliedDependency("global", std::move(globalFiles), {"__redist/g/setup", ""}));

    ProductContents target = filterContents();
    target.addDlcContent(ProductId("2"), game("to-dlc"));
    target.addBaseContent(support("kind"));
    ProductContentFiles targetLocal;
    targetLocal.push_back(dependencyFile("loc/same"));
    targetLocal.push_back(dependencyFile("loc/changed-downloaded", "new"));
    targetLocal.push_back(dependencyFile("loc/changed-kept", "new"));
    target.addDependency(QovSuppliedDependency("local", std::move(targetLocal), {"loc/setup", ""}));

    ProductContents download = filterContents();
    ProductContentFiles downloadLocal;
    downloadLocal.push_back(dependencyFile("loc/changed-downloaded", "new"));
    download.addDependency(QovSuppliedDependency("local", std::move(downloadLocal), {"loc/setup", ""}));

    const auto result = unneededFiles("/I", "/S", "/E", installed, download, target);
    // "gone/file" comes before "gone", since a directory can only be removed once it is empty.
    EXPECT_EQ(
        std::vector<std::string>(result.begin(), result.end()),
        (std::vector<std::string>{"/I/loc/changed-downloaded", "/I/kind", "/I/gone/file", "/I/gone", "/I/drop/x"}));
}

// A patch is taken over only if it is the single one for its target file, its source is installed
// with the expected hash and its target is part of the new build. One patch here meets all of
// that, and the others fail one condition at a time.
TEST(ContentFiltersTest, DiffPatchMergeAcceptsOnlyVerifiedPatches)
{
    // Takes the path before the hash for both source and target, whereas the DiffPatchFile
    // constructor is given the hash before the path.
    const auto patch = [](const std::string& md5, const std::string& source, const std::string& sourceHash,
                          const std::string& target, const std::string& targetHash) {
        return std::make_unique<DiffPatchFile>(md5, fundamentals::nullOpt, sourceHash, source, targetHash, target,
                                               DiffPatchAlgorithm::Xdelta3, fundamentals::nullOpt);
    };
    ProductContents patches = filterContents();
    // Three patches from the same source to the same target. The conflict is announced once, and
    // then none of the three is used, not even the first.
    patches.addBaseContent(patch("p1", "a", "a0", "conflict", "c1"));
    patches.addBaseContent(patch("p2", "a", "a0", "conflict", "c1"));
    patches.addBaseContent(patch("p3", "a", "a0", "conflict", "c1"));
    patches.addBaseContent(patch("p4", "a", "a0", "good", "g1"));
    // The source hash a0 matches the installed "a" and the target hash g1 matches "good", so this
    // one is accepted.
    patches.addBaseContent(patch("p5", "b", "wrong", "badsource", "b1"));
    // The source path "b" is installed, but with hash b0 rather than the one the patch expects.
    patches.addBaseContent(patch("p6", "a", "a0", "missing", "m1"));
    // The container is no patch, so it is not checked against source or target and goes straight
    // into the merged list.
    patches.addBaseContent(
        std::make_unique<content_system_base::SmallFilesContainer>("box", fundamentals::nullOpt, true));

    ProductContents installed = filterContents();
    installed.addBaseContent(game("a", "a0"));
    installed.addBaseContent(game("b", "b0"));
    ProductContents target = filterContents();
    target.addBaseContent(game("conflict", "c1"));
    target.addBaseContent(game("good", "g1"));
    target.addBaseContent(game("badsource", "b1"));

    service_library::LogCapture capture;
    mergeDiffPatchIntoProductContents(patches, installed, target);
    EXPECT_EQ(capture.count("Found conflicting diff patches:"), 1U);
    EXPECT_EQ(capture.count("Discarding conflicting diff patch (MD5=p3"), 1U);
    EXPECT_TRUE(capture.contains("Installed file with matching source path for diff patch (MD5=p5"));
    EXPECT_TRUE(capture.contains("Diff patch (MD5=p6, source MD5=a0"));
    const auto& files = target.base();
    EXPECT_FALSE(dynamic_cast<const GameFile&>(*files[0]).diffPatchHash.hasValue());
    EXPECT_EQ(dynamic_cast<const GameFile&>(*files[1]).diffPatchHash.value(), "p4");
    EXPECT_FALSE(dynamic_cast<const GameFile&>(*files[2]).diffPatchHash.hasValue());
    // The target files keep their order; the container and the accepted patch, as "good.diff", are
    // appended behind them. Rejected patches leave no entry.
    EXPECT_EQ(filterPathsOf(files),
              (std::vector<std::string>{"conflict:c1", "good:g1", "badsource:b1", "box:box", "good.diff:p4"}));

    capture.clear();
    // Default contents count as empty, which ends the merge early with a message instead of an
    // error.
    mergeDiffPatchIntoProductContents(ProductContents(), installed, target);
    EXPECT_TRUE(capture.contains("Diff patch contents are empty. Nothing to merge."));
}

}  // namespace
}  // namespace tolvan::content_system::internals
