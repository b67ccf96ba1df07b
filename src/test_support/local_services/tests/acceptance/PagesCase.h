#pragma once

#include "test_support/PageDriver.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Stringifier.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tolvan::test_support::run_acceptance {

// A text as a script's string literal.
inline std::string pagesLiteral(const std::string& text)
{
    std::ostringstream literal;
    Poco::JSON::Stringifier::stringify(Poco::Dynamic::Var(text), literal);
    return literal.str();
}

// A script that delivers a text to the page as the client's bridge does.
inline std::string pagesDeliver(const std::string& text)
{
    return "document.dispatchEvent(new CustomEvent('tolvan-bridge-deliver', {detail: JSON.stringify(['sendToJS', " +
           pagesLiteral(text) + "])}))";
}

// The lines of the client's log that its pages logged as their own faults.
inline std::vector<std::string> pageErrorLines(const RunRoot& root)
{
    std::vector<std::string> lines;
    std::istringstream log(root.logText());
    for (std::string line; std::getline(log, line);) {
        if (line.find("Page error: ") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A failing case keeps the client's log in the working folder, named after the case.
inline void keepLogOfFailingCase(const RunRoot& root)
{
    if (!testing::Test::HasFailure()) {
        return;
    }
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    std::ofstream(std::filesystem::current_path() / ("pages-" + name + ".log"), std::ios::trunc) << root.logText();
}

// The client with its windows drawn offscreen in a root of its own (the sample game of the size
// given), signed in against the local services; its main page is driven through the client's
// page-driving channel. A failing case keeps the client's log.
class PagesCase : public testing::Test {
protected:
    explicit PagesCase(std::uint64_t gameSizeMiB) : m_root(gameSizeMiB) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_root.startServicesForPages()) << "the local services did not start";
        ASSERT_EQ(m_root.signIn(), 0);
    }

    void TearDown() override { keepLogOfFailingCase(m_root); }

    // Starts the client (with the options given) and connects to its main page.
    void startClient(const std::vector<std::string>& arguments = {})
    {
        const std::string failure = m_root.startInteractiveClient({}, {}, arguments);
        ASSERT_TRUE(failure.empty()) << failure;
        m_page = PageDriver::connect(m_root.pageDrivingSocket(), "/main.html", pagesCaseTimeout);
        ASSERT_NE(m_page, nullptr) << "the main page did not open";
    }

    std::vector<std::string> pageErrors() const { return pageErrorLines(m_root); }

    // Generous: a page's state follows the client's messages, on a loaded machine too.
    static constexpr std::chrono::seconds pagesCaseTimeout{240};

    RunRoot m_root;
    std::unique_ptr<PageDriver> m_page;
};

}  // namespace tolvan::test_support::run_acceptance
