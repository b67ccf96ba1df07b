/*
 * Runs a blocking host lookup on a detached thread, so that the caller waits for it no longer than
 * the bound. Both sides hold one reference-counted state: the thread fills it under the mutex and
 * signals, and the caller then takes the result or gives up its share.
 */
#include "app/internals/BoundedHostLookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace tolvan::client_application::internals {

namespace {

// What the lookup's thread and its caller share: whichever is left last frees the list.
struct LookupState {
    LookupState() = default;
    LookupState(const LookupState&) = delete;
    LookupState& operator=(const LookupState&) = delete;
    ~LookupState()
    {
        if (found != nullptr) {
            ::freeaddrinfo(found);
        }
    }

    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int error = 0;
    addrinfo* found = nullptr;
};

}  // namespace

HostResolver systemHostResolver()
{
    return [](const char* host, const char* service, const addrinfo* hints, addrinfo** found) {
        return ::getaddrinfo(host, service, hints, found);
    };
}

HostAddresses lookUpHostWithin(const std::string& host, const std::string& service, std::chrono::milliseconds bound,
                               const HostResolver& resolver)
{
    auto state = std::make_shared<LookupState>();
    // Captured by value, because the thread may still run after the caller has returned and its
    // arguments are gone.
    std::thread([state, host, service, resolver] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // Called before the mutex is taken: wait_for must reacquire it to return, so holding it
        // here would defeat the bound.
        const int error = resolver(host.c_str(), service.c_str(), &hints, &found);
        const std::lock_guard lock(state->mutex);
        state->error = error;
        state->found = error == 0 ? found : nullptr;
        state->finished = true;
        state->done.notify_all();
    }).detach();
    std::unique_lock lock(state->mutex);
    // The predicate also covers an answer that came before the wait began, and spurious wake-ups.
    if (!state->done.wait_for(lock, bound, [&] { return state->finished; })) {
        // The state frees the list the thread finds later, when the thread lets it go.
        return {};
    }
    HostAddresses result;
    if (state->error == 0) {
        result.outcome = HostAddresses::Outcome::Found;
        // The exchange leaves null in the state, so its destructor does not free the list a second
        // time.
        result.addresses = std::shared_ptr<const addrinfo>(std::exchange(state->found, nullptr), ::freeaddrinfo);
    } else if (state->error == EAI_NONAME || state->error == EAI_FAIL) {
        // Other errors, such as EAI_AGAIN, keep the default Unknown, as a timeout does.
        result.outcome = HostAddresses::Outcome::NotKnown;
    }
    return result;
}

}  // namespace tolvan::client_application::internals
