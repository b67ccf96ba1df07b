/*
 * Opens a document while PATH holds only an empty temporary folder, and checks that the failure
 * ends up in the log.
 */
#include "process_launching/DocumentLauncher.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"

namespace tolvan::process_launching {
namespace {

TEST(DocumentLauncherTest, AMissingOpenerIsOnlyLogged)
{
    test_support::TemporaryDirectory folder;
    // Copied into a string before PATH changes, because setenv can invalidate the pointer getenv
    // returned.
    const std::string oldPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", folder.string().c_str(), 1);  // no opener to be found
    service_library::LogCapture capture;
    DocumentLauncher().open("/docs/manual $(x).pdf", ProcessArgument("unused"), "/unused");
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_TRUE(capture.contains("Could not open the document '/docs/manual $(x).pdf'."));
}

}  // namespace
}  // namespace tolvan::process_launching
