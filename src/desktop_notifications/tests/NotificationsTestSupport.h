#pragma once

#include <string>

namespace tolvan::desktop_notifications::testing_support {

// The client's web folder copied below the test's isolated home, which the page resources point at.
std::string notificationsWebFolder();
// A page file of the test in that folder, as a file URL.
std::string notificationsTestPage(const std::string& name, const std::string& html);

}  // namespace tolvan::desktop_notifications::testing_support
