#include "content_system/BuildPreviewer.h"

#include "communication/Actions.h"
#include "content_system/BuildPreviewActions.h"
#include "content_system/BuildSelectionStrategy.h"
#include "content_system/BuildsList.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/internals/BuildPreviewDataCache.h"
#include "content_system/internals/ProductInformationRetrieval.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "preferences/PreferencesInterface.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <future>
#include <map>

namespace tolvan::content_system {

namespace {

using BuildPreview = internals::BuildPreviewDataCache::BuildPreview;
using fundamentals::Optional;

std::string previewBranchText(const Optional<std::string>& branch)
{
    return branch.hasValue() ? *branch : std::string("master");
}

std::string previewBuildIdText(const Optional<std::uint64_t>& buildId)
{
    return buildId.hasValue() ? std::to_string(*buildId) : std::string("<newest>");
}

// Waits for the store-details lookup on every way out of the producer, after telling it to stop
// when its answer is not needed any more.
class PreviewLanguagesLookup {
public:
    PreviewLanguagesLookup(http::AuthenticatedRequestSender& sender, const fundamentals::ProductId& productId,
                           const fundamentals::language::Language& language)
        : m_future(internals::retrieveProductLanguages(sender, m_abort, productId, language))
    {
    }
    ~PreviewLanguagesLookup()
    {
        if (m_future.valid()) {
            m_abort.signal(fundamentals::AbortReason::ClientShutdown);
            m_future.wait();
        }
    }
    PreviewLanguagesLookup(const PreviewLanguagesLookup&) = delete;
    PreviewLanguagesLookup& operator=(const PreviewLanguagesLookup&) = delete;

    void cancel() { m_abort.signal(fundamentals::AbortReason::ClientShutdown); }
    auto result() { return m_future.get(); }

private:
    fundamentals::AbortSignal m_abort;
    std::future<Optional<std::map<std::string, fundamentals::language::Language>>> m_future;
};

BuildPreview produceBuildPreview(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort,
                                 const fundamentals::ProductId& productId, const Optional<std::string>& branch,
                                 const Optional<std::string>& branchPassword, const Optional<std::uint64_t>& buildId,
                                 const fundamentals::language::Language& clientLanguage)
{
    // The store's details run beside the manifest, so that a game with one manifest language costs
    // no extra wait.
    PreviewLanguagesLookup lookup(sender, productId, clientLanguage);
    RepositoryManifest repositoryManifest(productId, "", "");
    const LatestProductInfo info = internals::ProductInformationRetrieval(abort, sender)
                                       .latestProductInfo(productId, BuildSelectionStrategy::Update, branch,
                                                          branchPassword, buildId, repositoryManifest);
    BuildPreview preview;
    for (const fundamentals::ProductId& dlc : info.dlcs) {
        preview.dlcs.emplace_back(dlc);
    }
    const auto& manifestLanguages = info.languages.languages().at(productId);
    if (manifestLanguages.size() >= 2) {
        lookup.cancel();
        preview.languages = manifestLanguages;
        return preview;
    }
    const auto storeLanguages = lookup.result();
    if (!storeLanguages.hasValue()) {
        preview.languages = manifestLanguages;
        return preview;
    }
    for (const auto& [name, language] : *storeLanguages) {
        preview.languages.insert(language);
    }
    preview.inGameLanguages = storeLanguages->size() >= 2;
    return preview;
}

// "{branch}: {count} build(s)" per branch in name order, a build without one counting as "master".
std::string buildsPerBranchText(const BuildsList& list)
{
    std::map<std::string, std::size_t> counts;
    for (const Build& build : list.allBuilds()) {
        ++counts[previewBranchText(build.branch)];
    }
    std::vector<std::string> parts;
    for (const auto& [branch, count] : counts) {
        parts.push_back(fmt::format("{}: {} build(s)", branch, count));
    }
    return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace

BuildPreviewer::BuildPreviewer(http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor,
                               preferences::PreferencesInterface& preferences,
                               const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                               std::chrono::minutes cacheLifespan)
    : m_sender(sender), m_executor(executor), m_preferences(preferences),
      m_cache(std::make_unique<internals::BuildPreviewDataCache>(clock, cacheLifespan.count()))
{
}

BuildPreviewer::~BuildPreviewer() = default;

void BuildPreviewer::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void BuildPreviewer::visit(const communication::PreviewBuildAction& action)
{
    if (action.key().platform() != fundamentals::known_platform::Qov) {
        service_library::Logger::Info("Cannot preview build for non-QOV game '{}'.", action.key().str());
        return;
    }
    m_cache.value("BuildPreviewer::visit(PreviewBuildAction) clear if expired")->clearCacheIfExpired();
    const fundamentals::ProductId productId(action.key().platformProductId());
    const Optional<std::string> branch = action.branch();
    const Optional<std::string> branchPassword = action.branchPassword();
    const Optional<std::uint64_t> buildId = action.buildId();
    const Optional<BuildPreview> cached = m_cache.value("BuildPreviewer::visit(PreviewBuildAction) retrieve")
                                              ->getBuildPreviewData(productId, branch, buildId);
    const communication::PreviewBuildAction request(action);
    m_executor.runProducer(
        fmt::format("Preview build for '{}'", productId.str()),
        [this, request, productId, branch, branchPassword, buildId, cached](const fundamentals::AbortSignal& abort) {
            service_library::Logger::Info(
                "Retrieving preview build data for '{}' (branch {}, build {}, branch password given: {}).",
                request.key().str(), previewBranchText(branch), previewBuildIdText(buildId), branchPassword.hasValue());
            if (cached.hasValue()) {
                service_library::Logger::Info("Using cached preview build data.");
                return *cached;
            }
            return produceBuildPreview(m_sender, abort, productId, branch, branchPassword, buildId,
                                       m_preferences.language());
        },
        [this, request, productId, branch, branchPassword, buildId](BuildPreview&& preview) {
            service_library::Logger::Info("Preview build data for '{}' (branch {}, build {}): {}", request.key().str(),
                                          previewBranchText(branch), previewBuildIdText(buildId), preview);
            m_cache.value("BuildPreviewer::visit(PreviewBuildAction) store")
                ->storeBuildPreviewData(productId, branch, buildId, preview);
            publishAction(std::make_unique<SendBuildPreviewDataAction>(fundamentals::GameReleaseKey(productId), buildId,
                                                                       branch, branchPassword, preview.inGameLanguages,
                                                                       preview.languages, preview.dlcs));
        },
        [this, request, productId](const std::exception& error) {
            publishAction(std::make_unique<communication::SendCommandErrorMessageAction>(
                communication::PreviewBuildAction::frontendCommandName(), request.frontendCommandArguments(),
                error_handling::shortErrorMessage(error), Optional<communication::JsonObjectValue>()));
            // Its requests may be ones the client's stop refused or cut, no failure of the store's.
            http::logFailureUnlessTheStop(
                m_sender, error, fmt::format("Failed to fetch build to preview for '{}'", productId.str()),
                fmt::format("The build to preview for '{}' is not fetched", productId.str()), true);
        });
}

void BuildPreviewer::visit(const communication::PreviewBuildsListAction& action)
{
    if (action.key().platform() != fundamentals::known_platform::Qov) {
        service_library::Logger::Info("Cannot preview builds list for non-QOV game '{}'.", action.key().str());
        return;
    }
    m_cache.value("BuildPreviewer::visit(PreviewBuildsListAction) clear if expired")->clearCacheIfExpired();
    const fundamentals::ProductId productId(action.key().platformProductId());
    const Optional<std::string> password = action.branchPassword();
    const Optional<BuildsList> cached =
        m_cache.value("BuildPreviewer::visit(PreviewBuildsListAction) retrieve")->getBuildsList(productId, password);
    const communication::PreviewBuildsListAction request(action);
    m_executor.runProducer(
        fmt::format("Preview builds list for '{}'", productId.str()),
        [this, request, productId, password, cached](const fundamentals::AbortSignal& abort) {
            service_library::Logger::Info("Retrieving preview builds list for '{}' (branch password given: {}).",
                                          request.key().str(), password.hasValue());
            if (cached.hasValue()) {
                service_library::Logger::Info("Using cached preview build list.");
                return *cached;
            }
            bool unknownManifest = false;
            Optional<BuildsList> list = fetchProductBuildsList(m_sender, abort, productId, password, unknownManifest);
            if (!list.hasValue()) {
                throw error_handling::TracedError("Failed to fetch builds list for " + productId.str());
            }
            return std::move(*list);
        },
        [this, request, password](BuildsList&& list) {
            service_library::Logger::Info(
                "Preview builds list for '{}' (branch password given: {}): {} build(s) in all; {}", request.key().str(),
                password.hasValue(), list.totalBuildCount(), buildsPerBranchText(list));
            auto& cache = m_cache.value("BuildPreviewer::visit(PreviewBuildsListAction) store");
            const bool unlocksPrivate = list.anyBuild([](const Build& build) { return !build.isPublic; });
            if (!password.hasValue() || unlocksPrivate) {
                cache->storeBuildsList(password, list);
            } else {
                service_library::Logger::Warning(
                    "The branch password given for '{}' unlocks no private branch; the public builds are sent.",
                    request.key().str());
                cache->extendCacheLifespan();
            }
            publishAction(std::make_unique<SendBuildsListPreviewDataAction>(password, std::move(list)));
        },
        [this, request, productId](const std::exception& error) {
            publishAction(std::make_unique<communication::SendCommandErrorMessageAction>(
                communication::PreviewBuildsListAction::frontendCommandName(), request.frontendCommandArguments(),
                error_handling::shortErrorMessage(error), Optional<communication::JsonObjectValue>()));
            // Its request may be one the client's stop refused or cut, no failure of the store's.
            http::logFailureUnlessTheStop(
                m_sender, error, fmt::format("Failed to fetch builds list to preview for '{}'", productId.str()),
                fmt::format("The builds list to preview for '{}' is not fetched", productId.str()), true);
        });
}

}  // namespace tolvan::content_system
