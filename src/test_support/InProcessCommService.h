#pragma once

#include "service_library/ServiceController.h"

#include <atomic>
#include <string>

namespace tolvan::test_support {

// The communication service's controller when its stand-in runs in the test's own process: there
// is nothing to start or stop, and it always runs. Counts the requests for the tests.
class InProcessCommServiceController : public service_library::ServiceController {
public:
    bool startAsync() override
    {
        ++starts;
        return true;
    }
    void stopAsync() override { ++stops; }
    bool isRunning() override { return true; }
    bool install(const std::string&) override { return false; }
    bool isInstalled() const override { return true; }
    bool deleteService() override { return false; }
    const std::string& serviceName() const override { return m_name; }

    std::atomic<int> starts{0};
    std::atomic<int> stops{0};

private:
    const std::string m_name = "CommServiceController";
};

}  // namespace tolvan::test_support
