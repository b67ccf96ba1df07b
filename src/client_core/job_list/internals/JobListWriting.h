#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace Poco::Data {
class Session;
}

struct sqlite3;
struct sqlite3_stmt;

namespace TolvanClient::job_list::internals {

// A value written to the job list: NULL, a whole number (flags as 0 or 1) or a text.
using JobListValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

// The statements of one write of the job list, each prepared at its first use and run again with
// new values: preparing a statement costs far more than running a simple insert, and a
// conversion writes several rows per job. Lives within the transaction of the write, on the
// thread that owns the session.
class JobListStatements {
public:
    explicit JobListStatements(Poco::Data::Session& session);
    ~JobListStatements();
    JobListStatements(const JobListStatements&) = delete;
    JobListStatements& operator=(const JobListStatements&) = delete;

    // Runs the statement with the values bound in order; throws the connector's exception for
    // the failure when it cannot be prepared or run.
    void run(const std::string& sql, const std::vector<JobListValue>& values);

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };

    sqlite3_stmt& prepared(const std::string& sql);

    sqlite3* m_handle;
    std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, Finalizer>> m_statements;
};

}  // namespace TolvanClient::job_list::internals
