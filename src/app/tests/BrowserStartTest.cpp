#include "app/BrowserStart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tolvan::client_application {
namespace {

// Sets the display variables of a case and puts the process's own back afterwards.
class BrowserStartDisplays {
public:
    BrowserStartDisplays()
    {
        for (int index = 0; index < 3; ++index) {
            const char* value = std::getenv(names[index]);
            saved[index] = value == nullptr ? std::nullopt : std::optional<std::string>(value);
        }
    }
    ~BrowserStartDisplays()
    {
        for (int index = 0; index < 3; ++index) {
            set(index, saved[index] ? saved[index]->c_str() : nullptr);
        }
    }
    static void set(int index, const char* value)
    {
        if (value == nullptr) {
            ::unsetenv(names[index]);
        } else {
            ::setenv(names[index], value, 1);
        }
    }
    static constexpr const char* names[3] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
    std::optional<std::string> saved[3];
};

TEST(BrowserStartTest, TheClientShowsWindowsWhereADisplayIsNamedAndTheEngineIsBuilt)
{
    struct Row {
        const char* platform;
        const char* wayland;
        const char* x11;
        bool windows;
    };
    const Row rows[] = {
        {nullptr, nullptr, nullptr, false},    {"", "", "", false},
        {"offscreen", nullptr, nullptr, true}, {nullptr, "wayland-0", nullptr, true},
        {nullptr, nullptr, ":0", true},        {"", "", ":1", true},
    };
    const BrowserStartDisplays displays;
#if defined(TOLVAN_BROWSER_QTWEBENGINE)
    const bool engineBuilt = true;
#else
    const bool engineBuilt = false;
#endif
    for (const Row& row : rows) {
        BrowserStartDisplays::set(0, row.platform);
        BrowserStartDisplays::set(1, row.wayland);
        BrowserStartDisplays::set(2, row.x11);
        EXPECT_EQ(windowsRequested(), engineBuilt && row.windows)
            << (row.platform ? row.platform : "-") << " " << (row.wayland ? row.wayland : "-") << " "
            << (row.x11 ? row.x11 : "-");
    }
}

}  // namespace
}  // namespace tolvan::client_application
