#include "service_message_interchange/ClientProtocol.h"

#include "file_system/Path.h"
#include "process_launching/ProcessInfo.h"
#include "security/RsaKeys.h"
#include "security/Signature.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceInterface.h"

#include <Poco/Exception.h>

#include <qov_pb.pb.h>
#include <tolvan_client_service.pb.h>

namespace tolvan::service_message_interchange {

using service_library::Logger;
namespace client = protocols::client_service;

ProcessInfoProto processInfoProtoOf(const process_launching::ProcessInfo& info)
{
    return {false, static_cast<std::uint32_t>(info.pid().value()), info.command(), info.isElevated(), info.arguments()};
}

process_launching::ProcessInfo processInfoOf(const client::ProcessInfo& message)
{
    return {process_launching::Pid(static_cast<process_launching::Pid::ValueType>(message.pid())), message.command(),
            message.arguments(), message.second_flag()};
}

std::uint32_t clientServiceRequestTypeToResponseType(unsigned type)
{
    switch (type) {
    case client::LAUNCH_ELEVATED_REQUEST:
    case client::FIX_DIRECTORY_PRIVILEGES_REQUEST:
    case client::CREATE_DIRECTORY_REQUEST:
    case client::QUERY_PROCESSES_INFO_REQUEST:
    case client::DELETE_SERVICE_REQUEST:
    case client::MOVE_AND_VERIFY_GLOBAL_DEPENDENCY_REQUEST:
    case client::KILL_PROCESS_REQUEST:
    case client::WRITE_VULKAN_REGISTRY_KEYS_REQUEST:
    case client::WAIT_FOR_EXIT_REQUEST:
    case client::SET_UP_TOLVAN_FILES_AND_DIRECTORIES_REQUEST:
    case client::UPDATE_VERSION_IN_REGISTRY_REQUEST:
    case client::DELETE_LOCK_FILES_REQUEST:
    case client::DELETE_STALE_LOCK_FILES_REQUEST:
    case client::REMOVE_COMPATIBILITY_FLAGS_REQUEST:
        // Every answer's type follows its request's.
        return type + 1;
    default:
        Logger::Warning("Unknown client_service header type: {}.", type);
        return 0;
    }
}

ClientProtocolWriter::ClientProtocolWriter(Poco::Net::StreamSocket& socket, std::string keyFile)
    : GenericQovPbWriter(socket, client::MESSAGE_SORT), m_keyFile(std::move(keyFile))
{
}

bool ClientProtocolWriter::send(std::optional<std::uint32_t> oseq, std::optional<std::uint32_t> rseq,
                                std::uint32_t type, const std::string& content, const char* errorText)
{
    try {
        const auto key = clientServiceMessageKey(m_keyFile);
        const std::optional<qov::protocols::pb::Header_Code> code =
            rseq || !oseq ? std::optional(qov::protocols::pb::Header_Code_OK) : std::nullopt;
        sendContentImpl(oseq, rseq, type, content, code, "", &key);
        return true;
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "{}", errorText);
    }
    return false;
}

bool ClientProtocolWriter::sendLaunchElevatedRequest(std::uint32_t oseq, const std::string& command,
                                                     const std::string& arguments, const std::string& initialDirectory,
                                                     bool firstFlag, bool secondFlag)
{
    client::LaunchElevatedRequest request;
    request.set_command(command);
    request.set_arguments(arguments);
    request.set_initial_directory(initialDirectory);
    request.set_first_flag(firstFlag);
    request.set_second_flag(secondFlag);
    return send(oseq, std::nullopt, client::LAUNCH_ELEVATED_REQUEST, request.SerializeAsString(),
                "Error sending LaunchElevatedRequest");
}

bool ClientProtocolWriter::sendLaunchElevatedResponse(fundamentals::Optional<std::uint32_t> rseq, std::uint32_t pid)
{
    client::LaunchElevatedResponse response;
    response.set_pid(pid);
    return send(std::nullopt, rseq ? std::optional(*rseq) : std::nullopt, client::LAUNCH_ELEVATED_RESPONSE,
                response.SerializeAsString(), "Error sending LaunchElevatedResponse");
}

bool ClientProtocolWriter::sendFixDirectoryPrivilegesRequest(std::uint32_t oseq, const std::string& path)
{
    client::FixDirectoryPrivilegesRequest request;
    request.set_path(path);
    return send(oseq, std::nullopt, client::FIX_DIRECTORY_PRIVILEGES_REQUEST, request.SerializeAsString(),
                "Error sending FixDirectoryPrivilegesRequest");
}

bool ClientProtocolWriter::sendCreateDirectoryRequest(std::uint32_t oseq, const std::string& path)
{
    client::CreateDirectoryRequest request;
    request.set_path(path);
    return send(oseq, std::nullopt, client::CREATE_DIRECTORY_REQUEST, request.SerializeAsString(),
                "Error sending CreateDirectoryRequest");
}

bool ClientProtocolWriter::sendQueryProcessesInfoRequest(std::uint32_t oseq, const std::vector<std::uint32_t>& pids)
{
    client::QueryProcessesInfoRequest request;
    for (const auto pid : pids) {
        request.add_pids(pid);
    }
    return send(oseq, std::nullopt, client::QUERY_PROCESSES_INFO_REQUEST, request.SerializeAsString(),
                "Error sending QueryProcessesInfoRequest");
}

bool ClientProtocolWriter::sendQueryProcessesInfoResponse(std::uint32_t rseq,
                                                          const std::vector<ProcessInfoProto>& processes)
{
    client::QueryProcessesInfoResponse response;
    for (const auto& process : processes) {
        auto& element = *response.add_processes();
        element.set_first_flag(process.firstFlag);
        element.set_pid(process.pid);
        element.set_command(process.command);
        element.set_second_flag(process.secondFlag);
        element.set_arguments(process.arguments);
    }
    return send(std::nullopt, rseq, client::QUERY_PROCESSES_INFO_RESPONSE, response.SerializeAsString(),
                "Error sending QueryProcessesInfoResponse");
}

bool ClientProtocolWriter::sendDeleteServiceRequest(std::uint32_t oseq, const std::string& serviceName)
{
    client::DeleteServiceRequest request;
    request.set_service_name(serviceName);
    return send(oseq, std::nullopt, client::DELETE_SERVICE_REQUEST, request.SerializeAsString(),
                "Error sending DeleteServiceRequest.");
}

bool ClientProtocolWriter::sendDeleteServiceResponse(std::uint32_t rseq, bool success)
{
    client::DeleteServiceResponse response;
    response.set_success(success);
    return send(std::nullopt, rseq, client::DELETE_SERVICE_RESPONSE, response.SerializeAsString(),
                "Error sending DeleteServiceResponse.");
}

bool ClientProtocolWriter::sendMoveAndVerifyGlobalDependencyRequest(std::uint32_t oseq, const std::string& dependency,
                                                                    const std::string& path,
                                                                    const security::Signature& signature)
{
    client::MoveAndVerifyGlobalDependencyRequest request;
    request.set_dependency(dependency);
    request.set_path(path);
    request.set_signature(signature.encoded());
    return send(oseq, std::nullopt, client::MOVE_AND_VERIFY_GLOBAL_DEPENDENCY_REQUEST, request.SerializeAsString(),
                "Error sending MoveAndVerifyGlobalDependencyRequest");
}

bool ClientProtocolWriter::sendMoveAndVerifyGlobalDependencyResponse(std::uint32_t rseq, MoveAndVerifyResult result)
{
    const auto number = static_cast<int>(result);
    if (number < 0 || number > client::MoveAndVerifyGlobalDependencyResponse_Result_VERIFICATION_FAILURE) {
        Logger::Error("Unrecognized MoveAndVerifyResult: {}", number);
        return false;
    }
    client::MoveAndVerifyGlobalDependencyResponse response;
    response.set_result(static_cast<client::MoveAndVerifyGlobalDependencyResponse_Result>(number));
    return send(std::nullopt, rseq, client::MOVE_AND_VERIFY_GLOBAL_DEPENDENCY_RESPONSE, response.SerializeAsString(),
                "Error sending MoveAndVerifyGlobalDependencyResponse.");
}

bool ClientProtocolWriter::sendKillProcessRequest(std::uint32_t oseq, std::uint32_t pid)
{
    client::KillProcessRequest request;
    request.set_pid(pid);
    return send(oseq, std::nullopt, client::KILL_PROCESS_REQUEST, request.SerializeAsString(),
                "Error sending KillProcessRequest.");
}

bool ClientProtocolWriter::sendKillProcessResponse(std::uint32_t rseq, bool success)
{
    client::KillProcessResponse response;
    response.set_success(success);
    return send(std::nullopt, rseq, client::KILL_PROCESS_RESPONSE, response.SerializeAsString(),
                "Error sending KillProcessResponse.");
}

bool ClientProtocolWriter::sendWriteVulkanRegistryKeysRequest(std::uint32_t oseq)
{
    return send(oseq, std::nullopt, client::WRITE_VULKAN_REGISTRY_KEYS_REQUEST, "",
                "Error sending WriteVulkanRegistryKeysRequest.");
}

bool ClientProtocolWriter::sendWaitForExitRequest(std::uint32_t oseq, std::uint32_t pid)
{
    client::WaitForExitRequest request;
    request.set_pid(pid);
    return send(oseq, std::nullopt, client::WAIT_FOR_EXIT_REQUEST, request.SerializeAsString(),
                "Error sending WaitForExitRequest.");
}

bool ClientProtocolWriter::sendWaitForExitResponse(std::uint32_t rseq, fundamentals::Optional<std::int32_t> exitCode)
{
    client::WaitForExitResponse response;
    if (exitCode) {
        response.set_exit_code(*exitCode);
    }
    return send(std::nullopt, rseq, client::WAIT_FOR_EXIT_RESPONSE, response.SerializeAsString(),
                "Error sending WaitForExitResponse.");
}

bool ClientProtocolWriter::sendSetUpTolvanFilesAndDirectoriesRequest(std::uint32_t oseq)
{
    return send(oseq, std::nullopt, client::SET_UP_TOLVAN_FILES_AND_DIRECTORIES_REQUEST, "",
                "Error sending SetUpTolvanFilesAndDirectoriesRequest.");
}

bool ClientProtocolWriter::sendUpdateVersionInRegistryRequest(std::uint32_t oseq)
{
    return send(oseq, std::nullopt, client::UPDATE_VERSION_IN_REGISTRY_REQUEST, "",
                "Error sending UpdateVersionInRegistryRequest.");
}

bool ClientProtocolWriter::sendDeleteLockFilesRequest(std::uint32_t oseq, const std::vector<std::string>& targets)
{
    client::DeleteLockFilesRequest request;
    for (const auto& target : targets) {
        request.add_targets(target);
    }
    return send(oseq, std::nullopt, client::DELETE_LOCK_FILES_REQUEST, request.SerializeAsString(),
                "Error sending DeleteClientLockFileRequest.");
}

bool ClientProtocolWriter::sendDeleteStaleLockFilesRequest(std::uint32_t oseq)
{
    return send(oseq, std::nullopt, client::DELETE_STALE_LOCK_FILES_REQUEST, "",
                "Error sending DeleteStaleLockFilesRequest.");
}

bool ClientProtocolWriter::sendRemoveCompatibilityFlagsRequest(std::uint32_t oseq)
{
    return send(oseq, std::nullopt, client::REMOVE_COMPATIBILITY_FLAGS_REQUEST, "",
                "Error sending RemoveCompatibilityFlagsRequest.");
}

bool ClientProtocolWriter::sendRemoveCompatibilityFlagsResponse(std::uint32_t rseq,
                                                                const std::set<file_system::Path>& paths)
{
    client::RemoveCompatibilityFlagsResponse response;
    for (const auto& path : paths) {
        response.add_paths(path.string());
    }
    return send(std::nullopt, rseq, client::REMOVE_COMPATIBILITY_FLAGS_RESPONSE, response.SerializeAsString(),
                "Error sending RemoveCompatibilityFlagsResponse.");
}

bool ClientProtocolWriter::sendGenericResponse(const qov::protocols::pb::Header& request,
                                               qov::protocols::pb::Header_Code code, const std::string& text)
{
    const auto responseType = clientServiceRequestTypeToResponseType(request.type());
    const auto key = clientServiceMessageKey(m_keyFile);
    return sendGenericResponseImpl(request, responseType, code, text, &key);
}

ClientProtocolReader::ClientProtocolReader(Poco::Net::StreamSocket& socket) : m_reader(socket) {}

namespace {

template <typename Message>
bool parseClientServiceMessage(const std::string& content, const qov::protocols::pb::Header& header, Message& message,
                               std::string_view name, const std::string& keyFile)
{
    const auto key = clientServiceMessageKey(keyFile);
    return internals::GenericQovPbReader::genericParse(content, header, message, name, &key);
}

template <typename Message>
fundamentals::Optional<Message> parseOptionalClientServiceMessage(const std::string& content,
                                                                  const qov::protocols::pb::Header& header,
                                                                  std::string_view name, const std::string& keyFile)
{
    Message message;
    if (!parseClientServiceMessage(content, header, message, name, keyFile)) {
        return fundamentals::nullOpt;
    }
    return message;
}

bool parseEmptyClientServiceMessage(const std::string& content, const qov::protocols::pb::Header& header,
                                    std::string_view name, const std::string& keyFile)
{
    const auto key = clientServiceMessageKey(keyFile);
    return internals::GenericQovPbReader::parseMessageWithEmptyContent(content, header, name, &key);
}

}  // namespace

bool ClientProtocolReader::ParseLaunchElevatedRequest(const std::string& content, const Header& header,
                                                      client::LaunchElevatedRequest& message,
                                                      const std::string& keyFile)
{
    return parseClientServiceMessage(content, header, message, "LaunchElevatedRequest", keyFile);
}

bool ClientProtocolReader::ParseLaunchElevatedResponse(const std::string& content, const Header& header,
                                                       client::LaunchElevatedResponse& message,
                                                       const std::string& keyFile)
{
    return parseClientServiceMessage(content, header, message, "LaunchElevatedResponse", keyFile);
}

bool ClientProtocolReader::ParseFixDirectoryPrivilegesRequest(const std::string& content, const Header& header,
                                                              client::FixDirectoryPrivilegesRequest& message,
                                                              const std::string& keyFile)
{
    return parseClientServiceMessage(content, header, message, "FixDirectoryPrivilegesRequest", keyFile);
}

bool ClientProtocolReader::ParseCreateDirectoryRequest(const std::string& content, const Header& header,
                                                       client::CreateDirectoryRequest& message,
                                                       const std::string& keyFile)
{
    return parseClientServiceMessage(content, header, message, "CreateDirectoryRequest", keyFile);
}

bool ClientProtocolReader::ParseQueryProcessesInfoRequest(const std::string& content, const Header& header,
                                                          client::QueryProcessesInfoRequest& message,
                                                          const std::string& keyFile)
{
    return parseClientServiceMessage(content, header, message, "QueryProcessesInfoRequest", keyFile);
}

bool ClientProtocolReader::ParseQueryProcessesInfoResponse(const std::string& content, const Header& header,
                                                           client::QueryProcessesInfoResponse& message,
                                                           const std::string& keyFile)
{
    return parseClientServiceMessage(content, header, message, "QueryProcessesInfoResponse", keyFile);
}

bool ClientProtocolReader::ParseDeleteServiceRequest(const std::string& content, const Header& header,
                                                     client::DeleteServiceRequest& message, const std::string& keyFile)
{
    return parseClientServiceMessage(content, header, message, "DeleteServiceRequest", keyFile);
}

bool ClientProtocolReader::ParseDeleteServiceResponse(const std::string& content, const Header& header,
                                                      client::DeleteServiceResponse& message,
                                                      const std::string& keyFile)
{
    return parseClientServiceMessage(content, header, message, "DeleteServiceResponse", keyFile);
}

fundamentals::Optional<client::MoveAndVerifyGlobalDependencyRequest>
ClientProtocolReader::ParseMoveAndVerifyGlobalDependencyRequest(const std::string& content, const Header& header,
                                                                const std::string& keyFile)
{
    return parseOptionalClientServiceMessage<client::MoveAndVerifyGlobalDependencyRequest>(
        content, header, "MoveAndVerifyGlobalDependencyRequest", keyFile);
}

fundamentals::Optional<client::MoveAndVerifyGlobalDependencyResponse>
ClientProtocolReader::ParseMoveAndVerifyGlobalDependencyResponse(const std::string& content, const Header& header,
                                                                 const std::string& keyFile)
{
    return parseOptionalClientServiceMessage<client::MoveAndVerifyGlobalDependencyResponse>(
        content, header, "MoveAndVerifyGlobalDependencyResponse", keyFile);
}

fundamentals::Optional<client::KillProcessRequest>
ClientProtocolReader::ParseKillProcessRequest(const std::string& content, const Header& header,
                                              const std::string& keyFile)
{
    return parseOptionalClientServiceMessage<client::KillProcessRequest>(content, header, "KillProcessRequest",
                                                                         keyFile);
}

fundamentals::Optional<client::KillProcessResponse>
ClientProtocolReader::ParseKillProcessResponse(const std::string& content, const Header& header,
                                               const std::string& keyFile)
{
    return parseOptionalClientServiceMessage<client::KillProcessResponse>(content, header, "KillProcessResponse",
                                                                          keyFile);
}

fundamentals::Optional<client::WaitForExitRequest>
ClientProtocolReader::ParseWaitForExitRequest(const std::string& content, const Header& header,
                                              const std::string& keyFile)
{
    return parseOptionalClientServiceMessage<client::WaitForExitRequest>(content, header, "WaitForExitRequest",
                                                                         keyFile);
}

fundamentals::Optional<client::WaitForExitResponse>
ClientProtocolReader::ParseWaitForExitResponse(const std::string& content, const Header& header,
                                               const std::string& keyFile)
{
    return parseOptionalClientServiceMessage<client::WaitForExitResponse>(content, header, "WaitForExitResponse",
                                                                          keyFile);
}

bool ClientProtocolReader::ParseSetUpTolvanFilesAndDirectoriesRequest(const std::string& content, const Header& header,
                                                                      const std::string& keyFile)
{
    return parseEmptyClientServiceMessage(content, header, "SetUpTolvanFilesAndDirectoriesRequest", keyFile);
}

bool ClientProtocolReader::ParseSetUpTolvanFilesAndDirectoriesResponse(const std::string& content, const Header& header,
                                                                       const std::string& keyFile)
{
    return parseEmptyClientServiceMessage(content, header, "SetUpTolvanFilesAndDirectoriesResponse", keyFile);
}

fundamentals::Optional<client::DeleteLockFilesRequest>
ClientProtocolReader::ParseDeleteLockFilesRequest(const std::string& content, const Header& header,
                                                  const std::string& keyFile)
{
    return parseOptionalClientServiceMessage<client::DeleteLockFilesRequest>(content, header, "DeleteLockFilesRequest",
                                                                             keyFile);
}

bool ClientProtocolReader::ParseDeleteStaleLockFilesRequest(const std::string& content, const Header& header,
                                                            const std::string& keyFile)
{
    return parseEmptyClientServiceMessage(content, header, "DeleteStaleLockFilesRequest", keyFile);
}

bool ClientProtocolReader::ParseDeleteStaleLockFilesResponse(const std::string& content, const Header& header,
                                                             const std::string& keyFile)
{
    return parseEmptyClientServiceMessage(content, header, "DeleteStaleLockFilesResponse", keyFile);
}

bool ClientProtocolReader::ParseRemoveCompatibilityFlagsRequest(const std::string& content, const Header& header,
                                                                const std::string& keyFile)
{
    return parseEmptyClientServiceMessage(content, header, "RemoveCompatibilityFlagsRequest", keyFile);
}

fundamentals::Optional<client::RemoveCompatibilityFlagsResponse>
ClientProtocolReader::ParseRemoveCompatibilityFlagsResponse(const std::string& content, const Header& header,
                                                            const std::string& keyFile)
{
    return parseOptionalClientServiceMessage<client::RemoveCompatibilityFlagsResponse>(
        content, header, "RemoveCompatibilityFlagsResponse", keyFile);
}

}  // namespace tolvan::service_message_interchange
