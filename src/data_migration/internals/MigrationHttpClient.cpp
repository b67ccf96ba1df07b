#include "data_migration/internals/MigrationHttpClient.h"

#include "backend_apis/ClientConventions.h"
#include "fundamentals/Constants.h"
#include "fundamentals/PauseSignal.h"
#include "http/AuthenticationTokens.h"
#include "http/HttpClientManager.h"
#include "preferences/ConfigPreferences.h"

#include <cstdint>
#include <string>

namespace tolvan::data_migration::internals {

namespace {

constexpr std::uint16_t migrationHttpDefaultDownloadParallelization = 32;

}  // namespace

std::unique_ptr<http::HttpClientManager> makeMigrationHttpClient(const scheduling::SleepController& sleepController)
{
    return std::make_unique<http::HttpClientManager>(
        fundamentals::constants::environment::tolvanClientClientId(),
        fundamentals::constants::environment::tolvanClientClientSecret(),
        preferences::config_preferences::httpManagerParallelizationFactorDownloadPriority().valueOr(
            migrationHttpDefaultDownloadParallelization),
        fundamentals::nullOpt, fundamentals::PauseSignal::nonPauseable_, sleepController,
        preferences::config_preferences::httpManagerParallelizationFactorRegularPriority(),
        fundamentals::Optional<std::string>(fundamentals::constants::clientETagsDbFilenameSuffix),
        fundamentals::Optional<std::string>(backend_apis::qovUserAgent()),
        [](http::RequestSender&, const std::string&, const std::string_view&, const std::string_view&,
           const fundamentals::Optional<std::string>&) {
            return http::AuthenticationTokens(http::AuthenticationTokens::Status::Error);
        });
}

}  // namespace tolvan::data_migration::internals
