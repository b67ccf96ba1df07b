/*
 * Forms a release key from the platform and product id texts of an answer and turns a failure into
 * an empty result, so that a caller can leave the item out and go on. On failure the source picks
 * the wording of the warning and the context string, which then travels with the reports.
 */
#include "games_db/internals/GamesDbReleaseKeys.h"

#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"
#include "games_db_data/internals/UnknownPlatform.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <exception>

namespace tolvan::games_db::internals {

namespace {

void reportGamesDbUnknownPlatform(const std::string& platform, const std::string& context)
{
    if (platform.empty()) {
        return;
    }
    // If the legacy report throws, the typed one is not sent; the catch keeps a std::exception
    // from either inside this function.
    try {
        problem_reporter::legacy::ProblemReporter::Instance().unknownPlatform(platform, context);
        (void)problem_reports::ProblemReportSender::instance().send<games_db_data::internals::UnknownPlatform>(
            fundamentals::SupportedPlatform(platform), context);
    } catch (const std::exception& error) {
        service_library::Logger::Warning("Failed to report the unknown platform '{}': {}", platform, error.what());
    }
}

}  // namespace

fundamentals::Optional<fundamentals::GameReleaseKey>
formGamesDbReleaseKey(const std::string& platform, const std::string& productId,
                      const fundamentals::GameReleaseKey& answerKey, GamesDbKeySource source)
{
    try {
        // Both constructors sit in the try, so a blank id ends up below as well: "steam" with an
        // id of two blanks is logged as an unknown platform 'steam'.
        return fundamentals::GameReleaseKey(fundamentals::SupportedPlatform(platform), productId);
    } catch (const error_handling::TracedError&) {
        std::string context;
        if (source == GamesDbKeySource::GameReleases) {
            service_library::Logger::Warning("DB game object for '{}' has a release of unknown platform '{}'.",
                                             answerKey.str(), platform);
            context = fmt::format("GamesDb response for GRK '{}': Game::releases", answerKey.str());
        } else {
            service_library::Logger::Warning("GamesDb release object for '{}' has a dlc of unknown platform '{}'.",
                                             answerKey.str(), platform);
            context = fmt::format("GamesDb response for GRK '{}': Release::dlcs", answerKey.str());
        }
        reportGamesDbUnknownPlatform(platform, context);
        return {};
    }
}

}  // namespace tolvan::games_db::internals
