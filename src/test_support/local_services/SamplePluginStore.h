#pragma once

#include <Poco/JSON/Object.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::test_support {
class HttpsStandIn;
}

namespace tolvan::test_support::local_services {

class SamplePlayTimes;

// The sample store "Lighthouse Store" that a client connects through a plug-in: the plug-in
// catalogue (one community plug-in for the platform "itch"), its latest release with a zip
// archive for this client and the archive's detached signature (RSA SHA-256, Base64; the key the
// catalogue names, made on the first start and kept in the data folder), and the user's linked
// accounts on other stores, kept in the data folder across restarts.
class SamplePluginStore {
public:
    static constexpr const char* platform = "itch";
    static constexpr const char* pluginGuid = "5a3c1e07-7d2b-4f60-9c1e-2b8f0d6a4e11";
    static constexpr const char* catalogueName = "Lighthouse Store";
    static constexpr const char* cataloguePath = "/plugins/catalogue.json";

    // `program` is the sample plug-in's executable (tolvan-sample-plugin) packed into the archive;
    // `log` takes one line per linked or unlinked account; the play time of the store's games is
    // kept by `playTimes`, as every store's.
    SamplePluginStore(HttpsStandIn& backend, std::filesystem::path dataFolder, const std::filesystem::path& program,
                      std::uint64_t userId, std::function<void(const std::string&)> log, SamplePlayTimes& playTimes);
    ~SamplePluginStore();
    SamplePluginStore(const SamplePluginStore&) = delete;
    SamplePluginStore& operator=(const SamplePluginStore&) = delete;

    // The library entries ("platform_id", "external_id") of the store's games the client uploaded
    // as owned, as JSON texts.
    std::vector<std::string> ownedReleaseItems() const;

    // The members of the client's "config.json" that point it at the catalogue.
    Poco::JSON::Object::Ptr clientSettings() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tolvan::test_support::local_services
