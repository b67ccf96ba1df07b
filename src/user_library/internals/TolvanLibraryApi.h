#pragma once

#include "fundamentals/ConstRangeExpression.h"
#include "fundamentals/Optional.h"
#include "http/ResponseFetcher.h"
#include "user_library/internals/GameInformationSource.h"
#include "user_library/internals/GameReleaseInformation.h"
#include "user_library/internals/OverridableImage.h"
#include "user_library/internals/TolvanLibraryLocks.h"
#include "user_library/internals/library/LibraryObject.h"

#include <string>
#include <vector>

namespace tolvan::fundamentals {
class GameReleaseKey;
class SupportedPlatform;
}  // namespace tolvan::fundamentals

namespace tolvan::games_db_data {
class GameId;
}

namespace tolvan::user_library::internals {

// The client of the library service. Every operation is synchronous on the calling worker thread,
// waits for the answer with the HTTP layer's retries (ten attempts) and reports failure by
// exception. One process-wide reader/writer lock orders every use of the service: a write holds it
// alone for its whole request, retries included, a read shares it. Callers that must keep the
// library unchanged across several writes take the write lock themselves and pass its token; the
// lock is not recursive, so a thread that holds it calls only the token forms.
//
// Writes succeed only with their exact status (201 for adding, 204 otherwise); any other answer is
// a TracedError naming the releases and the status. Once the abort signal is raised, a write
// returns quietly after its request, also when it gave up waiting for the lock; reads return early.
// The client holds nothing but its base, so it may be made per use.
class TolvanLibraryApi : public http::ResponseFetcher {
public:
    using Releases = fundamentals::ConstRangeExpression<std::vector<GameReleaseInformation>>;

    // Both must outlive the client.
    TolvanLibraryApi(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abortSignal);
    ~TolvanLibraryApi() override;

    // Wait until the hold is taken, however long that is.
    static TolvanLibraryReadLock lockForReading();
    static TolvanLibraryWriteLock lockForWriting();
    // The same, giving up when the signal is raised (the lock then holds nothing).
    static TolvanLibraryReadLock lockForReading(const fundamentals::AbortSignal& abortSignal);
    static TolvanLibraryWriteLock lockForWriting(const fundamentals::AbortSignal& abortSignal);
    // What the lock is doing now, for those who watch it.
    static ReaderWriterGuard::State lockState();

    // Changes the release of the record.
    void update(const GameReleaseInformation& information, GameInformationSource source);
    // Applies the change to the releases: the single-release request for the record's own release
    // alone, the key-list request otherwise (also for no key).
    void update(const std::vector<fundamentals::GameReleaseKey>& keys, const GameReleaseInformation& information,
                GameInformationSource source);
    void update(const std::vector<fundamentals::GameReleaseKey>& keys, const GameReleaseInformation& information,
                GameInformationSource source, const TolvanLibraryWriteLockToken& token);

    // Adds the releases of one platform in one request.
    void add(const fundamentals::SupportedPlatform& platform, const Releases& releases);
    void add(const fundamentals::SupportedPlatform& platform, const Releases& releases,
             const TolvanLibraryWriteLockToken& token);
    void add(const fundamentals::SupportedPlatform& platform, const GameReleaseInformation& information);

    // Removes releases: one by its own request, a list (of any length) by the key-list request.
    void remove(const fundamentals::GameReleaseKey& key);
    void remove(const std::vector<fundamentals::GameReleaseKey>& keys);
    void remove(const std::vector<fundamentals::GameReleaseKey>& keys, const TolvanLibraryWriteLockToken& token);

    // Drops the user's override of one image kind: one release by its own request, several by
    // the key-list request.
    void deleteImage(const fundamentals::GameReleaseKey& key, const OverridableImage& image);
    void deleteImages(const std::vector<fundamentals::GameReleaseKey>& keys, const OverridableImage& image);

    // The library entry of the release, fetched afresh through the registered single-release
    // collection; empty when the service does not have it or the abort signal is raised.
    fundamentals::Optional<library::LibraryObject> fetchRelease(const fundamentals::GameReleaseKey& key);
    // Every library entry in the order the pages deliver them, fetched afresh through the
    // registered listing collection; what arrived before an abort.
    std::vector<library::LibraryObject> fetchLibraryReleases();
    // The service's answer text, unparsed; ResponseFetcherError without a 2xx answer, also when
    // the abort signal stopped the request.
    std::string fetchFriendsOwning(const games_db_data::GameId& gameId);

private:
    static ReaderWriterGuard guardApi_;
};

}  // namespace tolvan::user_library::internals
