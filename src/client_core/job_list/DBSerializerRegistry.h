#pragma once

#include <memory>

namespace TolvanClient {

class JobListSerializer;

// The process-wide map from a job list schema version to its serializer. Filled by Start before
// concurrent use; the serializers live until the process ends. Lookups are thread-safe.
class DBSerializerRegistry {
public:
    // One fresh serializer per known version; an entry already present is replaced.
    static void Start();
    // Nothing to do: the serializers stay until the process ends.
    static void Shutdown();
    // The serializer of the version, or null when there is none.
    static JobListSerializer* GetJobListSerializer(unsigned int version);

    // Puts the serializer under the version, replacing (and destroying) one already there; a null
    // serializer removes the entry. For the serializers of other schema versions, and for tests
    // that stand in for one.
    static void Register(unsigned int version, std::unique_ptr<JobListSerializer> serializer);
};

}  // namespace TolvanClient
