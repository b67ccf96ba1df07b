#pragma once

#include "fundamentals/Optional.h"
#include "operating_system/ProcessElevator.h"
#include "service_message_interchange/ClientServiceMessageKey.h"
#include "service_message_interchange/internals/GenericQovPbReader.h"
#include "service_message_interchange/internals/GenericQovPbWriter.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tolvan::file_system {
class Path;
}  // namespace tolvan::file_system

namespace tolvan::security {
class Signature;
}  // namespace tolvan::security

namespace tolvan::protocols::client_service {
class LaunchElevatedRequest;
class LaunchElevatedResponse;
class FixDirectoryPrivilegesRequest;
class CreateDirectoryRequest;
class QueryProcessesInfoRequest;
class QueryProcessesInfoResponse;
class DeleteServiceRequest;
class DeleteServiceResponse;
class MoveAndVerifyGlobalDependencyRequest;
class MoveAndVerifyGlobalDependencyResponse;
class KillProcessRequest;
class KillProcessResponse;
class WaitForExitRequest;
class WaitForExitResponse;
class DeleteLockFilesRequest;
class RemoveCompatibilityFlagsResponse;
class ProcessInfo;
}  // namespace tolvan::protocols::client_service

namespace tolvan::process_launching {
class ProcessInfo;
}  // namespace tolvan::process_launching

namespace tolvan::service_message_interchange {

using MoveAndVerifyResult = operating_system::MoveAndVerifyResult;

// One process of a process-information answer, as the service reports it. Both ends of this
// client read `secondFlag` as whether the process runs elevated; `firstFlag` is the service's own.
struct ProcessInfoProto {
    bool firstFlag = false;
    std::uint32_t pid = 0;
    std::string command;
    bool secondFlag = false;
    std::string arguments;
};

// The rule both ends keep: the elevation state travels as `secondFlag`.
ProcessInfoProto processInfoProtoOf(const process_launching::ProcessInfo& info);
process_launching::ProcessInfo processInfoOf(const protocols::client_service::ProcessInfo& message);

// The response type answering a client service request type; 0 (logged) for any other type.
std::uint32_t clientServiceRequestTypeToResponseType(unsigned type);

// Writes the client service's frames (sort 4), the client's requests and the service's answers,
// each authenticated with the client service key. Requests carry the caller's oseq, answers the
// rseq of their request and the code OK. Every operation answers whether the frame went out. One
// thread at a time.
class ClientProtocolWriter : public internals::GenericQovPbWriter {
public:
    explicit ClientProtocolWriter(Poco::Net::StreamSocket& socket, std::string keyFile = clientServiceMessageKeyFile());

    bool sendLaunchElevatedRequest(std::uint32_t oseq, const std::string& command, const std::string& arguments,
                                   const std::string& initialDirectory, bool firstFlag, bool secondFlag);
    bool sendLaunchElevatedResponse(fundamentals::Optional<std::uint32_t> rseq, std::uint32_t pid);
    bool sendFixDirectoryPrivilegesRequest(std::uint32_t oseq, const std::string& path);
    bool sendCreateDirectoryRequest(std::uint32_t oseq, const std::string& path);
    bool sendQueryProcessesInfoRequest(std::uint32_t oseq, const std::vector<std::uint32_t>& pids);
    bool sendQueryProcessesInfoResponse(std::uint32_t rseq, const std::vector<ProcessInfoProto>& processes);
    bool sendDeleteServiceRequest(std::uint32_t oseq, const std::string& serviceName);
    bool sendDeleteServiceResponse(std::uint32_t rseq, bool success);
    bool sendMoveAndVerifyGlobalDependencyRequest(std::uint32_t oseq, const std::string& dependency,
                                                  const std::string& path, const security::Signature& signature);
    // Results above 2 have no number on the wire: refused (logged) without sending.
    bool sendMoveAndVerifyGlobalDependencyResponse(std::uint32_t rseq, MoveAndVerifyResult result);
    bool sendKillProcessRequest(std::uint32_t oseq, std::uint32_t pid);
    bool sendKillProcessResponse(std::uint32_t rseq, bool success);
    bool sendWriteVulkanRegistryKeysRequest(std::uint32_t oseq);
    bool sendWaitForExitRequest(std::uint32_t oseq, std::uint32_t pid);
    bool sendWaitForExitResponse(std::uint32_t rseq, fundamentals::Optional<std::int32_t> exitCode);
    bool sendSetUpTolvanFilesAndDirectoriesRequest(std::uint32_t oseq);
    bool sendUpdateVersionInRegistryRequest(std::uint32_t oseq);
    bool sendDeleteLockFilesRequest(std::uint32_t oseq, const std::vector<std::string>& targets);
    bool sendDeleteStaleLockFilesRequest(std::uint32_t oseq);
    bool sendRemoveCompatibilityFlagsRequest(std::uint32_t oseq);
    bool sendRemoveCompatibilityFlagsResponse(std::uint32_t rseq, const std::set<file_system::Path>& paths);

    // An answer without content, of the response type of the request's type.
    bool sendGenericResponse(const qov::protocols::pb::Header& request, qov::protocols::pb::Header_Code code,
                             const std::string& text) override;

private:
    bool send(std::optional<std::uint32_t> oseq, std::optional<std::uint32_t> rseq, std::uint32_t type,
              const std::string& content, const char* errorText);

    std::string m_keyFile;
};

// Reads the client service's frames and checks them: each parse operation takes a frame's header
// and content, checks the header against the content and the authentication code with the client
// service key, and refuses (logged) what fails. The parse operations share no state.
class ClientProtocolReader {
public:
    explicit ClientProtocolReader(Poco::Net::StreamSocket& socket);

    internals::GenericQovPbReader& reader() { return m_reader; }

    using Header = qov::protocols::pb::Header;
    static bool ParseLaunchElevatedRequest(const std::string& content, const Header& header,
                                           protocols::client_service::LaunchElevatedRequest& message,
                                           const std::string& keyFile = clientServiceMessageKeyFile());
    static bool ParseLaunchElevatedResponse(const std::string& content, const Header& header,
                                            protocols::client_service::LaunchElevatedResponse& message,
                                            const std::string& keyFile = clientServiceMessageKeyFile());
    static bool ParseFixDirectoryPrivilegesRequest(const std::string& content, const Header& header,
                                                   protocols::client_service::FixDirectoryPrivilegesRequest& message,
                                                   const std::string& keyFile = clientServiceMessageKeyFile());
    static bool ParseCreateDirectoryRequest(const std::string& content, const Header& header,
                                            protocols::client_service::CreateDirectoryRequest& message,
                                            const std::string& keyFile = clientServiceMessageKeyFile());
    static bool ParseQueryProcessesInfoRequest(const std::string& content, const Header& header,
                                               protocols::client_service::QueryProcessesInfoRequest& message,
                                               const std::string& keyFile = clientServiceMessageKeyFile());
    static bool ParseQueryProcessesInfoResponse(const std::string& content, const Header& header,
                                                protocols::client_service::QueryProcessesInfoResponse& message,
                                                const std::string& keyFile = clientServiceMessageKeyFile());
    static bool ParseDeleteServiceRequest(const std::string& content, const Header& header,
                                          protocols::client_service::DeleteServiceRequest& message,
                                          const std::string& keyFile = clientServiceMessageKeyFile());
    static bool ParseDeleteServiceResponse(const std::string& content, const Header& header,
                                           protocols::client_service::DeleteServiceResponse& message,
                                           const std::string& keyFile = clientServiceMessageKeyFile());
    static fundamentals::Optional<protocols::client_service::MoveAndVerifyGlobalDependencyRequest>
    ParseMoveAndVerifyGlobalDependencyRequest(const std::string& content, const Header& header,
                                              const std::string& keyFile = clientServiceMessageKeyFile());
    static fundamentals::Optional<protocols::client_service::MoveAndVerifyGlobalDependencyResponse>
    ParseMoveAndVerifyGlobalDependencyResponse(const std::string& content, const Header& header,
                                               const std::string& keyFile = clientServiceMessageKeyFile());
    static fundamentals::Optional<protocols::client_service::KillProcessRequest>
    ParseKillProcessRequest(const std::string& content, const Header& header,
                            const std::string& keyFile = clientServiceMessageKeyFile());
    static fundamentals::Optional<protocols::client_service::KillProcessResponse>
    ParseKillProcessResponse(const std::string& content, const Header& header,
                             const std::string& keyFile = clientServiceMessageKeyFile());
    static fundamentals::Optional<protocols::client_service::WaitForExitRequest>
    ParseWaitForExitRequest(const std::string& content, const Header& header,
                            const std::string& keyFile = clientServiceMessageKeyFile());
    static fundamentals::Optional<protocols::client_service::WaitForExitResponse>
    ParseWaitForExitResponse(const std::string& content, const Header& header,
                             const std::string& keyFile = clientServiceMessageKeyFile());
    static bool ParseSetUpTolvanFilesAndDirectoriesRequest(const std::string& content, const Header& header,
                                                           const std::string& keyFile = clientServiceMessageKeyFile());
    static bool ParseSetUpTolvanFilesAndDirectoriesResponse(const std::string& content, const Header& header,
                                                            const std::string& keyFile = clientServiceMessageKeyFile());
    static fundamentals::Optional<protocols::client_service::DeleteLockFilesRequest>
    ParseDeleteLockFilesRequest(const std::string& content, const Header& header,
                                const std::string& keyFile = clientServiceMessageKeyFile());
    static bool ParseDeleteStaleLockFilesRequest(const std::string& content, const Header& header,
                                                 const std::string& keyFile = clientServiceMessageKeyFile());
    static bool ParseDeleteStaleLockFilesResponse(const std::string& content, const Header& header,
                                                  const std::string& keyFile = clientServiceMessageKeyFile());
    static bool ParseRemoveCompatibilityFlagsRequest(const std::string& content, const Header& header,
                                                     const std::string& keyFile = clientServiceMessageKeyFile());
    static fundamentals::Optional<protocols::client_service::RemoveCompatibilityFlagsResponse>
    ParseRemoveCompatibilityFlagsResponse(const std::string& content, const Header& header,
                                          const std::string& keyFile = clientServiceMessageKeyFile());

private:
    internals::GenericQovPbReader m_reader;
};

}  // namespace tolvan::service_message_interchange
