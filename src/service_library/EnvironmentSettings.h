#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace tolvan::service_library {

// Which backend environment the client runs against, whether it may update itself and whether
// soft assertions are on. Read once per process, on the first question, from "environment.json" in
// the machine-wide application support folder; without that file the client is production with
// self-update on. A missing, unreadable or malformed file is logged, never thrown.
// Safe on any thread (the first caller reads the file while the others wait).
class EnvironmentSettings {
public:
    enum class EnvironmentType : std::int32_t {
        Test = 0,
        Development = 1,
        Preproduction = 2,
        Production = 3,
    };

    EnvironmentSettings() = delete;

    // Reads the file; the other operations run it once through a one-time flag.
    static void Initialize();

    static bool IsProduction();
    static EnvironmentType GetEnvironment();
    // "test", "dev", "preprod" or "prod".
    static std::string GetEnvironmentName();
    static bool IsSelfUpdateEnabled();
    static bool hasSoftAssertions();
    static void enableSoftAssertions();
    static void disableSoftAssertions();
};

}  // namespace tolvan::service_library

// Log texts write the environment type as its number.
template <>
struct fmt::formatter<tolvan::service_library::EnvironmentSettings::EnvironmentType> : fmt::formatter<std::int32_t> {
    template <typename Context>
    auto format(tolvan::service_library::EnvironmentSettings::EnvironmentType type, Context& context) const
    {
        return fmt::formatter<std::int32_t>::format(static_cast<std::int32_t>(type), context);
    }
};
