#include "client_base/BuildInfo.h"

#include <cstdio>

int main()
{
    std::printf("%s %s\n", "QOV Tolvan", TOLVAN_VERSION_TEXT);
    return 0;
}
