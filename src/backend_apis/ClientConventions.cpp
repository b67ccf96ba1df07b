/*
 * Supplies what the client's requests and problem reports share: the user agent text, the path of
 * the root certificate file and the setup of the problem report sender. The setup hands over
 * callbacks for the collector host, the opt-out, the storage folder and two header values, so
 * these are read when a callback runs instead of being fixed at setup.
 */
#include "backend_apis/ClientConventions.h"

#include "client_base/BuildInfo.h"
#include "client_base/ClientIdentity.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "fundamentals/OperatingSystem.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/Version.h"
#include "http/PlatformSetup.h"
#include "http/RequestHeaders.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "preferences/StoragePath.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

namespace tolvan::backend_apis {

// Built during static initialisation, so static initialisers in other sources must not count on it
// being ready.
const std::string customUserAgent = fmt::format("QOVTolvanClient/{} ({}) {}", client_base::tolvanVersion(),
                                                client_base::tolvanName(), TOLVAN_SOURCE_REVISION);

std::string qovUserAgent()
{
    return fmt::format("{} ({:n} x{:n})", customUserAgent, fundamentals::platform::operatingSystem(),
                       fundamentals::platform::osBitness());
}

const file_system::Path& certificatePath()
{
    // Computed on the first call and kept for the life of the process, so the resource directory
    // must be settled by then; later changes to it are not seen here.
    static const file_system::Path path =
        file_system::Path(ApplicationEnvironment::GetResourceDirectoryPath()) / "rootCA.pem";
    return path;
}

void initialiseProblemReportSender(bool enabled, const std::string& updateChannel)
{
    problem_reporter::legacy::ProblemReporter::initialize();
    auto& sender = problem_reports::ProblemReportSender::instance();
    sender.initialise(
        fundamentals::stdChronoClock, enabled,
        [] {
            // Loading comes before the host is returned, so whoever gets the host from this
            // callback has already been through the certificate setup.
            http::loadSslCertificates(certificatePath());
            return preferences::ConfigurationProvider::instance().insightsCollectorHost(true);
        },
        updateChannel, std::string(client_base::tolvanName()), client_base::tolvanVersion(),
        fundamentals::constants::environment::tolvanClientClientId());
    // Switching reports on never overrides the user's stored opt-out.
    sender.setOptOutProvider([] { return preferences::Preferences::Instance().problemReportsDisallowed(); });
    // The same flag went to the sender above, so both reporters start switched on or off together.
    problem_reporter::legacy::ProblemReporter::Instance().setEnabled(enabled);
    // The database reports look at the drive of the folder the databases are in.
    problem_reporter::legacy::ProblemReporter::Instance().setStoragePathSource(
        [] { return preferences::StoragePath::storagePath(); });
    sender.registerProviderForKey(http::userAgentHeader,
                                  []() -> fundamentals::Optional<std::string> { return qovUserAgent(); });
    sender.registerProviderForKey("X-Instance", []() -> fundamentals::Optional<std::string> {
        return preferences::initializeClientInstanceId();
    });
    service_library::Logger::Info("Initialized problem report sender.");
}

}  // namespace tolvan::backend_apis
