#include "client_core/job_list/DBSerializerRegistry.h"

#include "client_core/job_list/JobListSerializer.h"
#include "client_core/job_list/JobListSerializer_Version10.h"
#include "client_core/job_list/JobListSerializer_Version12.h"
#include "client_core/job_list/JobListSerializer_Version13.h"
#include "client_core/job_list/JobListSerializer_Version5.h"
#include "client_core/job_list/JobListSerializer_Version6.h"
#include "client_core/job_list/JobListSerializer_Version7.h"
#include "client_core/job_list/JobListSerializer_Version8.h"
#include "client_core/job_list/JobListSerializer_Version9.h"

#include <map>
#include <mutex>
#include <utility>

namespace TolvanClient {

namespace {

struct SerializerRegistryState {
    std::mutex mutex;
    std::map<unsigned int, std::unique_ptr<JobListSerializer>> serializers;
};

SerializerRegistryState& serializerRegistry()
{
    // Never destroyed: lookups may still come from threads that end after main returns.
    static auto* state = new SerializerRegistryState;
    return *state;
}

}  // namespace

JobListSerializer::~JobListSerializer() = default;

bool JobListSerializer::serializeJobList(Poco::Data::Session&, const std::vector<std::shared_ptr<JobData>>&)
{
    return false;
}

void DBSerializerRegistry::Start()
{
    // A version without a serializer is dropped and rebuilt empty when it is met. Schema 11
    // changed nothing that is read: its files are read as those of 10, by an object of its own.
    Register(5, std::make_unique<JobListSerializer_Version5>());
    Register(6, std::make_unique<JobListSerializer_Version6>());
    Register(7, std::make_unique<JobListSerializer_Version7>());
    Register(8, std::make_unique<JobListSerializer_Version8>());
    Register(9, std::make_unique<JobListSerializer_Version9>());
    Register(10, std::make_unique<JobListSerializer_Version10>());
    Register(11, std::make_unique<JobListSerializer_Version10>());
    Register(12, std::make_unique<JobListSerializer_Version12>());
    Register(13, std::make_unique<JobListSerializer_Version13>());
}

void DBSerializerRegistry::Shutdown() {}

JobListSerializer* DBSerializerRegistry::GetJobListSerializer(unsigned int version)
{
    SerializerRegistryState& state = serializerRegistry();
    const std::lock_guard lock(state.mutex);
    const auto found = state.serializers.find(version);
    return found == state.serializers.end() ? nullptr : found->second.get();
}

void DBSerializerRegistry::Register(unsigned int version, std::unique_ptr<JobListSerializer> serializer)
{
    SerializerRegistryState& state = serializerRegistry();
    std::unique_ptr<JobListSerializer> replaced;
    const std::lock_guard lock(state.mutex);
    auto found = state.serializers.find(version);
    if (found != state.serializers.end()) {
        replaced = std::move(found->second);
        state.serializers.erase(found);
    }
    if (serializer) {
        state.serializers.emplace(version, std::move(serializer));
    }
}

}  // namespace TolvanClient
