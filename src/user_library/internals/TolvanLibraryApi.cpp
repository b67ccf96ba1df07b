/*
 * Turns library operations into HTTP requests or provider fetches made under one process-wide
 * lock. A write takes the exclusive lock, builds its request and hands it to a shared helper,
 * which alone decides between a quiet return and an exception. Where a token form exists, the
 * locking form moves its lock into the token and delegates. Reads keep the shared lock until they
 * return. On a locking write's path the abort signal counts twice: while waiting for the lock and
 * again once the request has ended.
 */
#include "user_library/internals/TolvanLibraryApi.h"

#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/PaginatedCachedItemsProvider.h"
#include "backend_apis/SingleItemCachedItemsProvider.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Join.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/SupportedPlatform.h"
#include "games_db_data/GamesDbIds.h"
#include "http/RequestSender.h"
#include "user_library/internals/library/CertificateMasking.h"
#include "user_library/internals/library/LibraryRequests.h"

#include <fmt/format.h>

#include <functional>
#include <utility>

namespace tolvan::user_library::internals {

namespace {

using fundamentals::GameReleaseKey;
using http::HttpStatusCode;
using library::LibraryObject;

// The returned function refers to the signal and does not copy it, so it must not outlive the
// signal. Here it is used just while a lock's constructor waits.
ReaderWriterGuard::GiveUp givesUpOn(const fundamentals::AbortSignal& abortSignal)
{
    return [&abortSignal] { return static_cast<bool>(abortSignal); };
}

// Puts the separator between keys but no quotes at the ends, because the message formats supply
// those: keys a and b give a', 'b, which '{}' turns into 'a', 'b'. An empty list gives ''.
std::string libraryKeysText(const std::vector<GameReleaseKey>& keys)
{
    return fundamentals::string_algorithms::join(keys.begin(), keys.end(), "', '",
                                                 [](const GameReleaseKey& key) { return key.str(); });
}

// The status code is optional. Formatting the optional itself, without dereferencing it, keeps
// this usable for a response that carries no status at all.
std::string libraryStatusText(const http::HttpResponse& response)
{
    return fmt::format("{}", response.statusCode);
}

// Sends one write: quiet once the abort signal is raised, else it must answer `success`.
void sendLibraryWrite(http::ResponseFetcher& fetcher, const fundamentals::AbortSignal& abortSignal,
                      http::HttpRequest& request, HttpStatusCode success,
                      const std::function<std::string(const http::HttpResponse&)>& failure)
{
    const http::HttpResponse response =
        fetcher.fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    // Tested before the status, because a request stopped by the signal may have no status and
    // would otherwise be reported as a failure. It also means that a real error answer is dropped
    // once the signal is raised.
    if (abortSignal) {
        return;
    }
    // The comparison is exact, not by class: a 200 where 204 is expected counts as a failure.
    // hasValue() must come first, since the status may be missing.
    if (response.statusCode.hasValue() && *response.statusCode == success) {
        return;
    }
    // The message is built only on this path. The callers' lambdas capture by reference, which
    // holds because they run before this function returns.
    throw error_handling::TracedError(failure(response));
}

}  // namespace

// Static, so clients created separately, even with different senders, still exclude one another.
ReaderWriterGuard TolvanLibraryApi::guardApi_;

TolvanLibraryApi::TolvanLibraryApi(http::AuthenticatedRequestSender& sender,
                                   const fundamentals::AbortSignal& abortSignal)
    : ResponseFetcher(sender, abortSignal)
{
}

TolvanLibraryApi::~TolvanLibraryApi() = default;

TolvanLibraryReadLock TolvanLibraryApi::lockForReading()
{
    return TolvanLibraryReadLock(guardApi_);
}

TolvanLibraryWriteLock TolvanLibraryApi::lockForWriting()
{
    return TolvanLibraryWriteLock(guardApi_);
}

TolvanLibraryReadLock TolvanLibraryApi::lockForReading(const fundamentals::AbortSignal& abortSignal)
{
    // The signal matters only during the wait. Raising it after the hold is taken does not release
    // the lock.
    return TolvanLibraryReadLock(guardApi_, givesUpOn(abortSignal));
}

TolvanLibraryWriteLock TolvanLibraryApi::lockForWriting(const fundamentals::AbortSignal& abortSignal)
{
    return TolvanLibraryWriteLock(guardApi_, givesUpOn(abortSignal));
}

ReaderWriterGuard::State TolvanLibraryApi::lockState()
{
    // A snapshot: other threads may change the state before the caller looks at it.
    return guardApi_.state();
}

void TolvanLibraryApi::update(const GameReleaseInformation& information, GameInformationSource source)
{
    // The one key is the record's own, so this ends in the single-release request.
    update(std::vector<GameReleaseKey>{information.grk()}, information, source);
}

void TolvanLibraryApi::update(const std::vector<GameReleaseKey>& keys, const GameReleaseInformation& information,
                              GameInformationSource source)
{
    TolvanLibraryWriteLock lock = lockForWriting(m_abort);
    // Nothing is held when the wait was given up. Returning here also keeps an empty lock from
    // reaching the token, which must be formed from a held one.
    if (!lock.owns_lock()) {
        return;
    }
    // The token is a temporary that lives until the end of this statement, so the lock covers the
    // whole request and is released whether the call returns or throws.
    update(keys, information, source, TolvanLibraryWriteLockToken(std::move(lock)));
}

void TolvanLibraryApi::update(const std::vector<GameReleaseKey>& keys, const GameReleaseInformation& information,
                              GameInformationSource source, const TolvanLibraryWriteLockToken&)
{
    // The size test guards front() against an empty list. With a record for release A, keys {A}
    // use the single-release request, while {B}, {A, B} and {} use the list request.
    const std::uint64_t userId = m_sender.userId();
    // The single-release request names the record's own release: for any other one key the list
    // request changes the release that was asked for.
    http::HttpRequest request = keys.size() == 1 && keys.front() == information.grk()
                                    ? library::createUpdateOwnershipRequest(userId, information, source)
                                    : library::createUpdateOwnershipRequest(userId, keys, information, source);
    sendLibraryWrite(*this, m_abort, request, HttpStatusCode::NoContent, [&keys](const http::HttpResponse& response) {
        return fmt::format("Failed updating {} release(s) ('{}') in Tolvan Library with error code '{}'.", keys.size(),
                           libraryKeysText(keys), libraryStatusText(response));
    });
}

void TolvanLibraryApi::add(const fundamentals::SupportedPlatform& platform, const Releases& releases)
{
    TolvanLibraryWriteLock lock = lockForWriting(m_abort);
    if (!lock.owns_lock()) {
        return;
    }
    // The token overload does not lock again. Calling the three-argument form's locking path from
    // a thread that already holds the lock would wait on itself.
    add(platform, releases, TolvanLibraryWriteLockToken(std::move(lock)));
}

void TolvanLibraryApi::add(const fundamentals::SupportedPlatform& platform, const Releases& releases,
                           const TolvanLibraryWriteLockToken&)
{
    http::HttpRequest request = library::createAddOwnershipRequest(m_sender.userId(), platform, releases);
    sendLibraryWrite(*this, m_abort, request, HttpStatusCode::Created, [&platform](const http::HttpResponse& response) {
        return fmt::format("Failed adding batch release for platform '{}' in Tolvan Library with error code '{}', "
                           "'{}'.",
                           platform.str(), libraryStatusText(response),
                           library::bodyQuoteForMessage(response.content.toStdString()));
    });
}

void TolvanLibraryApi::add(const fundamentals::SupportedPlatform& platform, const GameReleaseInformation& information)
{
    // A named local, so the vector stays alive while the call below reads it through the range.
    // That call takes the lock, so this overload must not be called with it held.
    const std::vector<GameReleaseInformation> releases{information};
    add(platform, Releases(releases));
}

void TolvanLibraryApi::remove(const GameReleaseKey& key)
{
    // Unused after the check below, yet it must stay in scope: its destructor ends the exclusive
    // hold after the request is done.
    const TolvanLibraryWriteLock lock = lockForWriting(m_abort);
    if (!lock.owns_lock()) {
        return;
    }
    http::HttpRequest request = library::createDeleteOwnershipRequest(m_sender.userId(), key);
    sendLibraryWrite(*this, m_abort, request, HttpStatusCode::NoContent, [&key](const http::HttpResponse& response) {
        return fmt::format("Failed deleting release '{}' from Tolvan Library with error code '{}'.", key.str(),
                           libraryStatusText(response));
    });
}

void TolvanLibraryApi::remove(const std::vector<GameReleaseKey>& keys)
{
    TolvanLibraryWriteLock lock = lockForWriting(m_abort);
    if (!lock.owns_lock()) {
        return;
    }
    remove(keys, TolvanLibraryWriteLockToken(std::move(lock)));
}

void TolvanLibraryApi::remove(const std::vector<GameReleaseKey>& keys, const TolvanLibraryWriteLockToken&)
{
    http::HttpRequest request = library::createDeleteOwnershipRequest(m_sender.userId(), keys);
    sendLibraryWrite(*this, m_abort, request, HttpStatusCode::NoContent, [&keys](const http::HttpResponse& response) {
        return fmt::format("Failed deleting {} releases from Tolvan Library with error code '{}'.", keys.size(),
                           libraryStatusText(response));
    });
}

void TolvanLibraryApi::deleteImage(const GameReleaseKey& key, const OverridableImage& image)
{
    deleteImages(std::vector<GameReleaseKey>{key}, image);
}

void TolvanLibraryApi::deleteImages(const std::vector<GameReleaseKey>& keys, const OverridableImage& image)
{
    const TolvanLibraryWriteLock lock = lockForWriting(m_abort);
    if (!lock.owns_lock()) {
        return;
    }
    const std::uint64_t userId = m_sender.userId();
    // front() is reached only for exactly one key; an empty list goes to the list request, as
    // several keys do.
    http::HttpRequest request = keys.size() == 1 ? library::createDeleteImageRequest(userId, keys.front(), image)
                                                 : library::createDeleteImageRequest(userId, keys, image);
    sendLibraryWrite(*this, m_abort, request, HttpStatusCode::NoContent, [&keys](const http::HttpResponse& response) {
        return fmt::format("Failed deleting release '{}' background from Tolvan Library with error code '{}'.",
                           libraryKeysText(keys), libraryStatusText(response));
    });
}

fundamentals::Optional<LibraryObject> TolvanLibraryApi::fetchRelease(const GameReleaseKey& key)
{
    // An early way out that avoids queuing for the lock when the result is no longer wanted.
    if (m_abort) {
        return fundamentals::nullOpt;
    }
    // Held until return, so no write made through this client can run during the refresh.
    const TolvanLibraryReadLock lock = lockForReading(m_abort);
    if (!lock.owns_lock()) {
        return fundamentals::nullOpt;
    }
    auto& provider = backend_apis::CachedItemsProviders::Instance()
                         .provider<backend_apis::SingleItemCachedItemsProvider<GameReleaseKey, LibraryObject>>(
                             backend_apis::CachedItemsProviders::RequestIdentifier::LibraryOwnedProduct);
    try {
        LibraryObject object = provider.item(key, m_abort, fundamentals::PauseSignal::nonPauseable_,
                                             backend_apis::CachedItemsPolicy::ForceRefresh);
        // A default-constructed object is how the provider's answer says there is no entry; it
        // becomes an empty optional so that callers don't mistake it for a release.
        if (object == LibraryObject()) {
            return fundamentals::nullOpt;
        }
        return object;
    } catch (const std::exception&) {
        // An aborted fetch leaves the provider without an answer to give.
        if (m_abort) {
            return fundamentals::nullOpt;
        }
        // Without an abort the failure is real; the bare rethrow keeps its original type for the
        // caller.
        throw;
    }
}

std::vector<LibraryObject> TolvanLibraryApi::fetchLibraryReleases()
{
    std::vector<LibraryObject> releases;
    const TolvanLibraryReadLock lock = lockForReading(m_abort);
    // A given-up wait returns an empty list, which looks the same as an empty library. Callers
    // that act on missing releases must check the abort signal first.
    if (!lock.owns_lock()) {
        return releases;
    }
    auto& provider = backend_apis::CachedItemsProviders::Instance()
                         .provider<backend_apis::PaginatedCachedItemsProvider<GameReleaseKey, LibraryObject>>(
                             backend_apis::CachedItemsProviders::RequestIdentifier::LibraryOwnedProducts);
    provider.foreachItem(m_abort, backend_apis::CachedItemsPolicy::ForceRefresh,
                         [&releases](const LibraryObject& object) { releases.push_back(object); });
    return releases;
}

std::string TolvanLibraryApi::fetchFriendsOwning(const games_db_data::GameId& gameId)
{
    // Built before the lock is taken because the error for a given-up wait also reports the
    // request's path.
    http::HttpRequest request = library::createFriendsOwningRequest(m_sender.userId(), gameId);
    const TolvanLibraryReadLock lock = lockForReading(m_abort);
    if (!lock.owns_lock()) {
        // Unlike the other reads, this one throws on a given-up wait: an empty string could pass
        // for an answer. The empty status shows that no response was received.
        throw http::ResponseFetcherError(request.path, fundamentals::Optional<HttpStatusCode>());
    }
    const http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
    if (!response.isSuccess()) {
        throw http::ResponseFetcherError(request.path, response.statusCode);
    }
    return response.content.toStdString();
}

}  // namespace tolvan::user_library::internals
