/*
 * Fills a buffer from the kernel random source through as many getrandom calls as it takes.
 */
#include "fundamentals/RandomBytes.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace tolvan::fundamentals {

void fillWithSystemRandomBytes(unsigned char* buffer, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::getrandom(buffer + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        // A call may deliver fewer bytes than asked, so the next one continues behind them.
        filled += static_cast<std::size_t>(got);
    }
}

}  // namespace tolvan::fundamentals
