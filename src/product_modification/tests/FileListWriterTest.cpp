#include "product_modification/FileListWriter.h"

#include "product_modification/tests/ProductOperationsTestSupport.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Path.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tolvan::product_modification {
namespace {

using test_support::readFileContents;

class FileListWriterTest : public ::testing::Test {
protected:
    std::string write(const std::filesystem::path& folder, const content_system::ProductContents& contents)
    {
        FileListWriter().write(Poco::Path(folder.string()), Poco::Path("/support/"), contents);
        return readFileContents(folder / "qovgame-tolvanFileList.ini");
    }

    test_support::TemporaryDirectory m_folder;
};

TEST_F(FileListWriterTest, OneSectionPerGroup)
{
    auto single = testing_support::contentsOf("1207");
    single.addBaseContent(testing_support::gameFile("a.exe", "m"));
    EXPECT_EQ(write(m_folder.path(), single), "[1207]\nfiles_counter=1\nF0=a.exe\ndirs_counter=0\n");

    auto full = testing_support::contentsOf("1");
    full.addBaseContent(std::make_unique<content_system_base::Directory>("data"));
    full.addBaseContent(testing_support::gameFile("data/a", "m"));
    full.addDlcContent(fundamentals::ProductId("5"), testing_support::supportFile("notes/readme", "r"));
    full.addDependency(content_system_base::QovSuppliedDependency("Runtime", {}, {}));
    EXPECT_EQ(write(m_folder.path(), full), "[1]\nfiles_counter=2\nF0=data\nF1=data/a\ndirs_counter=0\n"
                                            "[5]\nfiles_counter=1\nF0=/support/5/notes/readme\ndirs_counter=0\n"
                                            "[Runtime]\nfiles_counter=0\ndirs_counter=0\n");
}

TEST_F(FileListWriterTest, AFileThatCannotBeWrittenIsLoggedNotThrown)
{
    auto contents = testing_support::contentsOf("1207");
    contents.addBaseContent(testing_support::gameFile("a.exe", "m"));
    const auto outside = m_folder / "outside.txt";
    test_support::writeFileContents(outside, "keep");
    std::filesystem::create_directories(m_folder / "linked");
    std::filesystem::create_symlink(outside, m_folder / "linked/qovgame-tolvanFileList.ini");
    for (const auto& folder : {m_folder / "missing", m_folder / "linked"}) {
        const service_library::LogCapture capture;
        EXPECT_NO_THROW(FileListWriter().write(Poco::Path(folder.string()), Poco::Path("/support"), contents));
        EXPECT_TRUE(capture.contains("for gameId 1207; stream status FAILED")) << folder;
    }
    EXPECT_EQ(readFileContents(outside), "keep");
}

}  // namespace
}  // namespace tolvan::product_modification
