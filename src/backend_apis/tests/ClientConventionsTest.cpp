/*
 * Checks two process-wide conventions: the shape of the user agent texts, and that the certificate
 * path is a single shared object whichever thread asks for it first.
 */
#include "backend_apis/ClientConventions.h"

#include "file_system/Path.h"

#include <gmock/gmock.h>

#include <future>
#include <regex>

namespace tolvan::backend_apis {
namespace {

TEST(ClientConventionsTest, TheUserAgentNamesClientRevisionAndSystem)
{
    // The whole text must match, not just a part: four dotted numbers, the bracketed name, then
    // exactly 40 lowercase hex digits.
    EXPECT_TRUE(std::regex_match(customUserAgent,
                                 std::regex(R"(QOVTolvanClient/\d+\.\d+\.\d+\.\d+ \(QOV Tolvan\) [0-9a-f]{40})")))
        << customUserAgent;
    const std::string agent = qovUserAgent();
    EXPECT_TRUE(agent.starts_with(customUserAgent + " ("));
    EXPECT_TRUE(agent.ends_with(" x64)") || agent.ends_with(" x32)")) << agent;
}

TEST(ClientConventionsTest, TheCertificatePathIsOneObjectForAllThreads)
{
    // The async policy forces a second thread, so the first use of the path may happen in both
    // threads at once.
    auto other = std::async(std::launch::async, [] { return &certificatePath(); });
    const file_system::Path* here = &certificatePath();
    EXPECT_EQ(other.get(), here);
    EXPECT_TRUE(here->string().ends_with("/share/tolvan/rootCA.pem")) << here->string();
}

}  // namespace
}  // namespace tolvan::backend_apis
