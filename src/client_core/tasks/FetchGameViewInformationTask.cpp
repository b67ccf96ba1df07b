#include "client_core/tasks/FetchGameViewInformationTask.h"

#include "client_core/tasks/GetProductDetails.h"
#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "http/FailureAtStop.h"
#include "http/RequestSender.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductSettings.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "website_data/ProductAuthorization.h"
#include "website_data_content/ProductConfigurationRetrieval.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>

namespace TolvanClient {

using tolvan::product_storage::tolvan_db::TolvanDb;
using tolvan::service_library::Logger;

FetchGameViewInformationTask::FetchGameViewInformationTask(
    tolvan::http::AuthenticatedRequestSender& sender, tolvan::fundamentals::ProductId productId,
    tolvan::fundamentals::language::Language language,
    tolvan::fundamentals::Optional<tolvan::website_data_legacy::ProductDetails> details,
    tolvan::fundamentals::Optional<tolvan::content_system::BuildsList> buildsList, bool refreshDetails,
    bool refreshBuilds)
    : m_sender(sender), m_productId(std::move(productId)), m_language(std::move(language)),
      m_details(std::move(details)), m_buildsList(std::move(buildsList)), m_refreshDetails(refreshDetails),
      m_refreshBuilds(refreshBuilds)
{
}

FetchGameViewInformationTask::~FetchGameViewInformationTask() = default;

tolvan::fundamentals::ProductId FetchGameViewInformationTask::productId() const
{
    return m_productId;
}

std::string FetchGameViewInformationTask::idString() const
{
    return "FetchGameViewInformationTask";
}

tolvan::scheduling::AnonymousModeReaction FetchGameViewInformationTask::reactionToAnonymousMode() const
{
    return tolvan::scheduling::AnonymousModeReaction::Continue;
}

tolvan::scheduling::SubSystemId FetchGameViewInformationTask::subSystemId() const
{
    return tolvan::scheduling::SubSystemId::shortTasks;
}

bool FetchGameViewInformationTask::isPeriodicallyScheduled() const
{
    return false;
}

void FetchGameViewInformationTask::onAuthLost() {}

void FetchGameViewInformationTask::abort(tolvan::fundamentals::AbortReason reason)
{
    m_abortSignal.signal(reason);
}

void FetchGameViewInformationTask::doWorkImpl()
{
    try {
        const bool needsBuilds = m_refreshBuilds || !m_buildsList;
        tolvan::fundamentals::Optional<std::string> branchPassword;
        if (needsBuilds) {
            auto& installed = tolvan::product_management::InstalledProducts::Instance();
            branchPassword = installed.hasProduct(m_productId)
                                 ? installed.product(m_productId).settings.branchPassword
                                 : tolvan::product_management::ProductSettings::storedSettingsOrDefault(
                                       tolvan::fundamentals::GameReleaseKey(m_productId))
                                       .branchPassword;
        }
        fetchDetails();
        if (needsBuilds) {
            fetchBuildsList(branchPassword);
        }
        emit buildsListFetched(m_buildsList ? *m_buildsList : tolvan::content_system::BuildsList());
        fetchProductConfiguration();
        Logger::Info("FetchGameViewInformationTask completed.");
        if (m_details && m_buildsList) {
            emit allDataAvailable(*m_details, *m_buildsList);
        }
    } catch (const std::exception& error) {
        // Its requests may be ones the client's stop refused or cut, no failure of the store's.
        tolvan::http::logFailureUnlessTheStop(
            m_sender, error, fmt::format("FetchGameViewInformationTask failed for product ID {}", m_productId.str()),
            fmt::format("The game view information of product {} is not fetched", m_productId.str()));
    }
}

void FetchGameViewInformationTask::fetchDetails()
{
    if (m_refreshDetails || !m_details || !m_details->hasExtendedProperties()) {
        m_details = ContentSystem::Tasks::GetProductDetails(m_sender, m_abortSignal, m_productId, m_language, true);
    }
    if (!m_details) {
        // No details came: the request may be one the client's stop refused or cut.
        tolvan::http::logFailureUnlessTheStop(
            m_sender, "no details came",
            fmt::format("Could not fetch product details during FetchGameViewInformationTask, for product {}",
                        m_productId.str()),
            fmt::format("The product details of the game view of product {} are not fetched", m_productId.str()));
        emit productDetailsFetched(
            tolvan::website_data_legacy::ProductDetails(m_productId, m_language, std::chrono::system_clock::now()));
        return;
    }
    emit productDetailsFetched(*m_details);
}

void FetchGameViewInformationTask::fetchBuildsList(const tolvan::fundamentals::Optional<std::string>& branchPassword)
{
    bool unknownManifest = false;
    auto fetched = tolvan::content_system::fetchProductBuildsList(m_sender, m_abortSignal, m_productId, branchPassword,
                                                                  unknownManifest);
    if (!fetched || fetched->isEmpty()) {
        return;
    }
    m_buildsList = std::move(fetched);
    TolvanDb db("FetchGameViewInformationTask::doWorkImpl BuildsList");
    db.session() << *m_buildsList;
    db.release();
}

void FetchGameViewInformationTask::fetchProductConfiguration()
{
    TolvanDb db("FetchGameViewInformationTask::doWorkImpl Store");
    try {
        const auto authorization = tolvan::website_data::tryLoadAuthorisedProduct(db.session(), m_productId);
        if (authorization) {
            tolvan::website_data::ProductConfigurationRetrieval retrieval(m_sender, m_abortSignal);
            const auto configuration = retrieval.fetchAndSerialize(db.session(), m_productId, authorization->clientId(),
                                                                   authorization->clientSecret());
            emit productConfigurationStored(configuration);
        }
    } catch (const std::exception& error) {
        Logger::Warning("FetchGameViewInformationTask failed to fetch and serialize product configuration for product "
                        "'{}': {}",
                        m_productId.str(), tolvan::error_handling::shortErrorMessage(error));
    }
    db.release();
}

}  // namespace TolvanClient
