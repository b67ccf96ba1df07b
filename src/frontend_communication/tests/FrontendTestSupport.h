#pragma once

#include "communication/Action.h"
#include "communication/ActionMonitor.h"
#include "communication/ActionPublisher.h"
#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "frontend_communication/MessageSender.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/RecordedActions.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::frontend_communication::testing_support {

// A page that keeps every message it is sent, in order.
class RecordingPage : public MessageSender {
public:
    void publishToJs(const std::string& text) override { messages.push_back(text); }

    std::vector<std::string> messages;
};

using RecordedActions = test_support::RecordedActions;

// The bus pumped on the test thread, the reports recorded and every line captured (the "JsDebug"
// channel included).
class FrontendFixture {
public:
    FrontendFixture() { problem_reports::ProblemReportSender::instance().setTransport(reports); }
    ~FrontendFixture() { problem_reports::ProblemReportSender::instance().setTransport(nullptr); }
    FrontendFixture(const FrontendFixture&) = delete;
    FrontendFixture& operator=(const FrontendFixture&) = delete;

    static void pump() { communication::ClientMonitorRegistry::Instance().serviceCalls(); }

    // The action published and delivered.
    void publish(std::unique_ptr<communication::Action> action)
    {
        publisher.publishAction(std::move(action));
        pump();
    }

    // The one message the action became, after it was published and delivered.
    std::string onlyMessageOf(std::unique_ptr<communication::Action> action)
    {
        page.messages.clear();
        publish(std::move(action));
        return page.messages.size() == 1 ? page.messages.front()
                                         : "expected one message, got " + std::to_string(page.messages.size());
    }

    // The message text dispatched and what it published delivered.
    void send(const std::string& text)
    {
        dispatcher.dispatch(text);
        pump();
    }

    bool anyLineHolds(const std::string& fragment) const
    {
        for (const auto& line : log.lines()) {
            if (line.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    bool anyReportHolds(const std::string& fragment) const
    {
        for (const auto& report : reports->reports()) {
            for (const auto& [name, value] : report.properties()) {
                if (value.find(fragment) != std::string::npos) {
                    return true;
                }
            }
        }
        return false;
    }

    service_library::LogCapture log{8, {"JsDebug"}};
    std::shared_ptr<problem_reports::RecordingProblemReportTransport> reports =
        std::make_shared<problem_reports::RecordingProblemReportTransport>();
    RecordingPage page;
    communication::ActionPublisher publisher;
    MessageFromBrowserDispatcher dispatcher;
    RecordedActions actions;
};

// A row of a table of actions and the message text each becomes.
struct ActionMessageRow {
    const char* name;
    std::function<std::unique_ptr<communication::Action>()> make;
    const char* expected;
};

// Makes a fresh action of the row each time it is called.
template <typename T, typename... Args>
std::function<std::unique_ptr<communication::Action>()> actionMaker(Args... args)
{
    return [=] { return std::make_unique<T>(args...); };
}

}  // namespace tolvan::frontend_communication::testing_support
