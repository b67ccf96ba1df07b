#pragma once

#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/Platform.h"
#include "fundamentals/SupportedPlatform.h"

#include <string>

namespace tolvan::external_platforms::testing_support {

// A platform object of the tests' own: a name and a platform, no features.
class TestPlatform : public external_platforms_fundamentals::Platform {
public:
    explicit TestPlatform(const std::string& platform) : Platform("plugin-" + platform), m_platform(platform) {}

    const std::string& name() const override { return m_platform.str(); }
    const fundamentals::SupportedPlatform& platform() const override { return m_platform; }
    external_platforms_fundamentals::Authentication& authentication() override
    {
        throw error_handling::TracedError("The test platform has no authentication.");
    }
    void processData() override {}

private:
    fundamentals::SupportedPlatform m_platform;
};

}  // namespace tolvan::external_platforms::testing_support
