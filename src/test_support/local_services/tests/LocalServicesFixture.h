#pragma once

// The local services run as a child process of the tests, a client that trusts their certificate
// and the helpers the cases share (log files, answers, the catalogue's addresses).

#include "compression/Compression.h"
#include "content_system/internals/HashDerivedUri.h"
#include "hashing/Hashing.h"
#include "test_support/AuthServiceStandIn.h"
#include "test_support/BuiltPaths.h"
#include "test_support/FileContents.h"
#include "test_support/LocalServiceStandIn.h"
#include "test_support/TemporaryDirectory.h"
#include "test_support/TestBuild.h"
#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/StreamCopier.h>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tolvan_communication_service.pb.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace local_services_testing {

namespace fs = std::filesystem;
using Poco::JSON::Object;

inline std::string localServicesTestRead(const fs::path& file)
{
    return tolvan::test_support::readFileContents(file);
}

inline Object::Ptr parsedObject(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Object::Ptr>();
}

inline std::vector<std::string> logLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::istringstream text(localServicesTestRead(file));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Blocks until the file holds at least `count` lines: woken by every change to it.
inline std::vector<std::string> waitForLogLines(const fs::path& file, std::size_t count)
{
    const int watcher = ::inotify_init1(IN_CLOEXEC);
    EXPECT_GE(::inotify_add_watch(watcher, file.c_str(), IN_MODIFY | IN_CLOSE_WRITE), 0) << file;
    std::vector<std::string> lines = logLines(file);
    while (lines.size() < count) {
        char events[4096];
        if (::read(watcher, events, sizeof(events)) <= 0) {
            break;
        }
        lines = logLines(file);
    }
    ::close(watcher);
    return lines;
}

// A frame of the communication service that asks for a synchronisation of client "c"'s location
// "saves" in the folder.
inline std::string storageSyncFrame(const fs::path& folder,
                                    tolvan::protocols::communication_service::SynchronizationPolicy policy)
{
    tolvan::protocols::communication_service::StartStorageSynchronizationRequest request;
    auto* location = request.add_locations();
    location->set_name("saves");
    location->set_path(folder.string());
    request.set_client_id("c");
    request.set_client_secret("s3cret");
    request.set_installation_id(7);
    request.set_policy(policy);
    request.set_modifier_flags(0);
    const std::string content = request.SerializeAsString();
    tolvan::test_support::LocalServiceHeader header;
    header.sort = 1;
    header.type = 51;
    header.oseq = 1;
    header.size = static_cast<std::uint32_t>(content.size());
    return tolvan::test_support::encodeLocalServiceFrame(header, content);
}

// The program running with the given options, its standard output read line by line up to "ready"
// (or its end) and its errors in a file.
class LocalServicesProcess {
public:
    explicit LocalServicesProcess(const std::vector<std::string>& options, const fs::path& errors)
    {
        std::vector<std::string> arguments{TOLVAN_LOCAL_SERVICES_EXECUTABLE};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        int output[2];
        EXPECT_EQ(::pipe(output), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        m_output = ::fdopen(output[0], "r");
        char* line = nullptr;
        std::size_t capacity = 0;
        while (::getline(&line, &capacity, m_output) > 0) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            m_lines.push_back(text);
            if (text == "ready") {
                m_ready = true;
                break;
            }
        }
        std::free(line);
    }

    ~LocalServicesProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output != nullptr) {
            std::fclose(m_output);
        }
    }

    bool ready() const { return m_ready; }
    pid_t pid() const { return m_pid; }
    const std::vector<std::string>& lines() const { return m_lines; }

    // The value of the first line that starts with the prefix.
    std::string valueAfter(const std::string& prefix) const
    {
        for (const std::string& line : m_lines) {
            if (line.starts_with(prefix)) {
                return line.substr(prefix.size());
            }
        }
        return {};
    }

    // The exit status once the program has ended by itself (or after `signal`).
    int end(int signal = 0)
    {
        if (signal != 0) {
            ::kill(m_pid, signal);
        }
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_pid = -1;
    std::FILE* m_output = nullptr;
    std::vector<std::string> m_lines;
    bool m_ready = false;
};

struct Answer {
    int status = 0;
    std::string body;
    // As the headers announce it.
    std::int64_t contentLength = -1;
};

// A client of the services that trusts only the authority they wrote.
class TrustingClient {
public:
    explicit TrustingClient(const fs::path& caFile)
    {
        static std::once_flag once;
        std::call_once(once, [] { Poco::Net::initializeSSL(); });
        m_context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", caFile.string(),
                                           Poco::Net::Context::VERIFY_STRICT);
    }

    // GET of the path and query on "127.0.0.x:PORT".
    Answer get(const std::string& host, const std::string& target,
               const std::map<std::string, std::string>& headers = {})
    {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target, Poco::Net::HTTPMessage::HTTP_1_1);
        for (const auto& [name, value] : headers) {
            request.set(name, value);
        }
        return send(host, request, {});
    }

    // POST of the body (JSON) to the path on "127.0.0.x:PORT"; the status.
    int post(const std::string& host, const std::string& target, const std::string& body)
    {
        return postAnswer(host, target, body).status;
    }

    // POST of the body (JSON) to the path on "127.0.0.x:PORT"; the answer.
    Answer postAnswer(const std::string& host, const std::string& target, const std::string& body)
    {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, target, Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentType("application/json");
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        return send(host, request, body);
    }

    // The request with its body to "127.0.0.x:PORT"; the whole answer.
    Answer send(const std::string& host, Poco::Net::HTTPRequest& request, const std::string& body)
    {
        const std::size_t colon = host.find(':');
        Poco::Net::HTTPSClientSession session(host.substr(0, colon),
                                              static_cast<Poco::UInt16>(std::stoi(host.substr(colon + 1))), m_context);
        session.sendRequest(request) << body;
        Poco::Net::HTTPResponse response;
        std::istream& stream = session.receiveResponse(response);
        Answer answer;
        answer.status = static_cast<int>(response.getStatus());
        answer.contentLength = response.getContentLength64();
        std::ostringstream text;
        Poco::StreamCopier::copyStream(stream, text);
        answer.body = text.str();
        return answer;
    }

    // GET of a URL "https://127.0.0.x:PORT/path".
    Answer getUrl(const std::string& url)
    {
        const std::string rest = url.substr(std::string("https://").size());
        const std::size_t slash = rest.find('/');
        return get(rest.substr(0, slash), rest.substr(slash));
    }

private:
    Poco::Net::Context::Ptr m_context;
};

// The URL of the first CDN entry of an answer's "urls".
inline std::string firstCdnUrl(const Object::Ptr& holder)
{
    const Object::Ptr entry = holder->getArray("urls")->getObject(0);
    std::string format = entry->getValue<std::string>("url_format");
    format.replace(format.find("{base_url}"), 10, entry->getObject("parameters")->getValue<std::string>("base_url"));
    return format;
}

inline std::string lastSegment(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// A POST to the services and the status it is answered with.
struct LocalServicesPost {
    std::string path;
    std::string body;
    int status;
};

class LocalServicesTest : public ::testing::Test {
protected:
    std::vector<std::string> options(const fs::path& data) const
    {
        return {"--data=" + data.string(), "--client-root=" + (m_folder / "client").string(),
                "--ca-file=" + caFile().string(), "--game-size-mib=4"};
    }
    // The backend's routes alone, each request of the CDNs and each record to the served log.
    std::vector<std::string> backendOptions(const fs::path& served) const
    {
        auto arguments = options(m_folder / "data");
        arguments.insert(arguments.end(), {"--served-log=" + served.string(), "--no-comm-service"});
        return arguments;
    }
    fs::path caFile() const { return m_folder / "ca.pem"; }
    fs::path errors() const { return m_folder / "errors.txt"; }
    Object::Ptr endpoints() const
    {
        return parsedObject(localServicesTestRead(m_folder / "client" / "environment.json"))->getObject("endpoints");
    }
    std::string host(const std::string& service) const { return endpoints()->getValue<std::string>(service); }

    // A refresh grant with the token: the new refresh token, empty when refused.
    std::string refreshed(TrustingClient& client, const std::string& token) const
    {
        const Answer answer = client.get(host("auth"), "/token?grant_type=refresh_token&refresh_token=" + token);
        return answer.status == 200 ? parsedObject(answer.body)->getValue<std::string>("refresh_token") : "";
    }

    tolvan::test_support::TemporaryDirectory m_folder;
};

}  // namespace local_services_testing
