#include "client_base/ClientIdentity.h"
#include "fundamentals/Version.h"

#include <fmt/core.h>

int main()
{
    const auto name = tolvan::client_base::tolvanName();
    fmt::print("{} {}\n", name, tolvan::client_base::tolvanVersion().str(true));
    return 0;
}
