#pragma once

#include <memory>
#include <utility>

namespace TolvanClient {

class Job;
class JobData;

// Builds jobs: from their stored data when the queue loads its list, or from constructor
// arguments when the core adds one. Stateless; any thread.
class JobFactory {
public:
    virtual ~JobFactory();

    // The job the data describes, by the job type of its classification; throws std::logic_error
    // "Unsupported job type: <number>" for a type it cannot build.
    virtual std::shared_ptr<Job> create(const JobData& data);

    template <typename JobClass, typename... Args>
    std::shared_ptr<Job> create(Args&&... args)
    {
        return std::make_shared<JobClass>(std::forward<Args>(args)...);
    }
};

}  // namespace TolvanClient
