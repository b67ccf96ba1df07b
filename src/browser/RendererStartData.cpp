/*
 * Builds the record a new page starts with, from the main database and from a set of replaceable
 * callbacks. fillInitialRendererInformation drives it: for a signed-in user it takes the
 * connections' lock, if connections were given, and runs two database passes, product information
 * first and experiments second; the settings, endpoints and driver versions are then copied in for
 * everyone. Each pass reads through a RendererStartSession, which must be released on success so
 * that a kept connection survives for the next page. The passes catch their own standard
 * exceptions, so a failed one still leaves a usable record.
 */
#include "browser/RendererStartData.h"

#include "authentication/OnlineStateMonitor.h"
#include "experiments/UserExperiment.h"
#include "external_platforms/PlatformConnectionEntity.h"
#include "external_platforms_fundamentals/plugins/InstalledExternalProduct.h"
#include "frontend_communication/FrontendInitializationData.h"
#include "product_management/InstalledProducts.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/PlayTask.h"
#include "system_environment/SystemEnvironment.h"
#include "user_library/SubscriptionRelease.h"
#include "website_data/FriendsRecentPlaySessions.h"
#include "website_data/UserDataMonitor.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>

namespace tolvan::browser {

using service_library::Logger;

RendererStartConnections::RendererStartConnections()
{
    m_productInfo.name = "fillProductInfo";
    m_experiments.name = "retrieveUserExperiments";
}

// Defined here, where TolvanDb is a complete type: the header only declares it, and the unique_ptr
// in each slot needs the full type to delete it.
RendererStartConnections::~RendererStartConnections() = default;

namespace {

// One session of a record: a kept connection taken up again (or opened when there is none, or it
// is of another file), or a connection of its own when none are kept. Committed by release(); a
// session left by an error closes its connection, which rolls back.
class RendererStartSession {
public:
    // With a null slot the session owns its connection; otherwise the slot owns it and the session
    // only borrows it. The caller must hold the connections' lock while a slot is in use, because
    // nothing here guards it.
    RendererStartSession(const std::string& name, RendererStartConnections::Slot* slot) : m_slot(slot)
    {
        using product_storage::tolvan_db::TolvanDb;
        if (m_slot == nullptr) {
            m_own = std::make_unique<TolvanDb>(name);
            m_database = m_own.get();
            return;
        }
        // The path is asked for anew each time, so a change of database file is noticed at the
        // next record: a slot opened on one path is not taken up again once this returns another.
        const std::string path = product_storage::tolvan_db::tolvanDatabasePathFileName();
        if (m_slot->database && m_slot->path == path) {
            m_slot->database->reacquire();
        } else {
            // The old connection is closed before the new one is opened. If opening throws, the
            // slot is left empty and the next session opens it afresh, whatever path is still
            // stored.
            m_slot->database.reset();
            m_slot->database = std::make_unique<TolvanDb>(name);
            m_slot->path = path;
        }
        m_database = m_slot->database.get();
    }
    ~RendererStartSession()
    {
        // Reached without release() when an exception unwinds the reads. Only a kept connection
        // needs dropping here; one of the session's own goes with m_own.
        if (!m_released && m_slot != nullptr) {
            m_slot->database.reset();
        }
    }
    RendererStartSession(const RendererStartSession&) = delete;
    RendererStartSession& operator=(const RendererStartSession&) = delete;

    sql_fundamentals::DatabaseSession& session() { return m_database->session(); }
    void release()
    {
        m_database->release();
        // Set only after the release has returned, so one that throws still counts as a failure
        // and the destructor drops the kept connection.
        m_released = true;
    }

private:
    RendererStartConnections::Slot* m_slot;
    std::unique_ptr<product_storage::tolvan_db::TolvanDb> m_own;
    // Not owning: points into m_own or into the slot, whichever holds the connection.
    product_storage::tolvan_db::TolvanDb* m_database = nullptr;
    bool m_released = false;
};

// Fills the fields one after another straight into the record, so an error keeps those already
// filled and skips the rest. The keys are gathered without a check for duplicates.
void fillStartProductInfo(InitialRendererInformation& information, unsigned long long userId,
                          const RendererStartSources& sources, RendererStartConnections* connections)
{
    try {
        {
            // The inner block ends the database session before the owned and store games are asked
            // for, so those callbacks run with no transaction of this session open.
            RendererStartSession database("fillProductInfo",
                                          connections != nullptr ? &connections->productInfo() : nullptr);
            sql_fundamentals::DatabaseSession& session = database.session();
            std::vector<fundamentals::SupportedPlatform> others;
            for (const fundamentals::SupportedPlatform& platform : fundamentals::allSupportedPlatforms()) {
                if (fundamentals::isValidExternalPlatform(platform)) {
                    others.push_back(platform);
                }
            }
            // One statement for every platform: a page starts while the user waits.
            information.installedGameReleaseKeys =
                external_platforms_fundamentals::installedExternalProductKeysOf(session, others);
            // Appended, whereas the platform keys above are assigned: the assignment has to come
            // first or it would discard these.
            for (const auto& [key, tasks] : sql_fundamentals::allPlayTasksFor(session, userId)) {
                information.installedGameReleaseKeys.push_back(key);
            }
            website_data::FriendsRecentPlaySessions sessions(userId);
            if (sessions.exists(session)) {
                sessions.retrieve(session);
                information.friendsRecentPlaySessions = sessions.content();
            }
            // This local hides the parameter of the same name until the block ends; the slot was
            // already chosen above.
            const auto connections = external_platforms::allPlatformConnectionStates(userId, session);
            const bool anyKnown = std::any_of(connections.begin(), connections.end(), [](const auto& connection) {
                return connection.connectionState() != external_platforms::PlatformConnectionState::Unknown;
            });
            // Tells "nothing known yet" from "none connected". With states Unknown and Unknown the
            // field is left untouched; with Unknown and Connected it gets the one connected
            // platform; with known states but no Connected one it is set to an empty list.
            if (anyKnown) {
                std::vector<fundamentals::SupportedPlatform> connected;
                for (const auto& connection : connections) {
                    if (connection.connectionState() == external_platforms::PlatformConnectionState::Connected) {
                        connected.push_back(connection.platform());
                    }
                }
                information.connectedPlatforms = std::move(connected);
            }
            for (const auto& release : user_library::allSubscriptionReleasesFor(session, userId)) {
                information.subscribedGameReleaseKeys.push_back(release.key());
            }
            // Must be the last step of the block: leaving without it closes the kept connection,
            // and the next page would pay for opening it again.
            database.release();
        }
        if (sources.ownedGames) {
            information.ownedGameReleaseKeys = sources.ownedGames(userId);
        }
        if (sources.installedStoreGames) {
            for (const fundamentals::GameReleaseKey& key : sources.installedStoreGames()) {
                information.installedGameReleaseKeys.push_back(key);
            }
        }
    } catch (const std::exception& error) {
        Logger::Error("There was an error while filling product info for the renderer: {}", error.what());
    }
}

// Collects into a local map and hands it over only after the release, so on an error the record's
// experiments stay as they were rather than half filled.
void fillStartExperiments(InitialRendererInformation& information, unsigned long long userId,
                          RendererStartConnections* connections)
{
    try {
        RendererStartSession database("retrieveUserExperiments",
                                      connections != nullptr ? &connections->experiments() : nullptr);
        std::map<experiments::ExperimentId, std::uint64_t> found;
        for (const experiments::UserExperiment& assignment :
             experiments::allUserExperimentsFor(database.session(), userId)) {
            const experiments::Experiment& experiment = assignment.experiment();
            // An experiment's final variant overrides the user's own. Final 3 with assigned 1
            // gives 3, no final with assigned 1 gives 1, and neither gives 0.
            const std::uint64_t variant = experiment.finalVariant().hasValue()      ? *experiment.finalVariant()
                                          : assignment.assignedVariant().hasValue() ? *assignment.assignedVariant()
                                                                                    : 0;
            // The first assignment of an experiment wins.
            found.emplace(experiment.id(), variant);
        }
        database.release();
        information.experiments = std::move(found);
    } catch (const std::exception& error) {
        Logger::Error("There was an error while retrieving user experiments for the renderer: {}", error.what());
    }
}

}  // namespace

RendererStartSources RendererStartSources::standard()
{
    RendererStartSources sources;
    sources.userId = [] { return website_data::UserDataMonitor::Instance().userId(); };
    sources.isLoggedIn = [] { return authentication::OnlineStateMonitor::Instance().isUserLoggedIn(); };
    sources.ownedGames = [](unsigned long long) { return std::vector<fundamentals::GameReleaseKey>(); };
    sources.installedStoreGames = [] {
        std::vector<fundamentals::GameReleaseKey> keys;
        for (const product_management::InstalledProduct& product :
             product_management::InstalledProducts::Instance().products()) {
            // A product 10 with DLCs 11 and 12 yields the keys 10, 11, 12 in that order.
            keys.emplace_back(product.productId());
            for (const fundamentals::ProductId& dlc : product.buildIdentification.dlcs) {
                keys.emplace_back(dlc);
            }
        }
        return keys;
    };
    sources.endpoints = [] { return frontend_communication::endpoints(); };
    sources.driverVersions = [] {
        std::pair<std::optional<std::string>, std::optional<std::string>> versions;
        const system_environment::DriverVersions drivers = system_environment::gpuDriverVersions();
        // No text results both when the vendor has no entry and when its entry holds no version.
        const auto text = [&](system_environment::GpuVendors vendor) -> std::optional<std::string> {
            const auto found = drivers.find(vendor);
            if (found == drivers.end() || !found->second.hasValue()) {
                return std::nullopt;
            }
            return fmt::format("{}", *found->second);
        };
        // The order matters: the first is later stored as the NVIDIA version and the second as the
        // AMD one.
        versions.first = text(system_environment::GpuVendors::Nvidia);
        versions.second = text(system_environment::GpuVendors::Amd);
        return versions;
    };
    return sources;
}

InitialRendererInformation fillInitialRendererInformation(const RendererStartSettings& settings,
                                                          const RendererStartSources& sources,
                                                          RendererStartConnections* connections)
{
    InitialRendererInformation information;
    // An absent source counts as user 0, which the test below treats as nobody signed in. Sources
    // are tested before each call because calling an empty std::function throws.
    const unsigned long long userId = sources.userId ? sources.userId() : 0;
    information.isLoggedIn = sources.isLoggedIn && sources.isLoggedIn();
    if (userId != 0 && information.isLoggedIn) {
        // Declared outside the inner test so that the lock lasts through both passes. The owned
        // and store games callbacks therefore run under it too and must not build another record
        // with the same connections: the mutex is not recursive.
        std::unique_lock<std::mutex> held;
        if (connections != nullptr) {
            held = std::unique_lock<std::mutex>(connections->lock());
        }
        fillStartProductInfo(information, userId, sources, connections);
        fillStartExperiments(information, userId, connections);
    }
    // An unset option leaves the record's own default in place.
    if (settings.brandedGame.hasValue()) {
        information.brandedGame = *settings.brandedGame;
    }
    if (settings.loginType.hasValue()) {
        information.loginType = *settings.loginType;
    }
    information.clientInstanceId = settings.clientInstanceId;
    information.visitId = settings.loginVisitId;
    if (sources.endpoints) {
        for (const auto& [name, value] : sources.endpoints()) {
            // Written by name, so an endpoint already in the record under that name is replaced.
            information.endpoints[name] = value;
        }
    }
    information.inSingleGameMode = settings.inSingleGameMode;
    if (sources.driverVersions) {
        std::tie(information.nvidiaDriverVersion, information.amdDriverVersion) = sources.driverVersions();
    }
    return information;
}

}  // namespace tolvan::browser
