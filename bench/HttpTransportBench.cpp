#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/PlatformSetup.h"
#include "http/ResponseListener.h"
#include "http/SynchronousRequest.h"
#include "http/internals/AuthenticatedHttpClient.h"
#include "http/internals/ThreadedHttpClient.h"
#include "test_support/HttpsStandIn.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetSSL.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The transport stack against a plain Poco HTTPS client, both on the loopback stand-in in one run:
// one big download (rates in MiB/s), many small JSON requests (requests per second) and the wait
// of a synchronous request.
namespace {

using namespace std::chrono_literals;
using tolvan::http::HttpRequest;

constexpr std::uint64_t benchDownloadSize = std::uint64_t{512} << 20;
constexpr int benchSmallRequests = 2000;

QCoreApplication& benchApplication()
{
    static int argc = 1;
    static char name[] = "tolvan_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

class BenchListener : public tolvan::http::ResponseListener {
public:
    void onResponse(const HttpRequest&, const tolvan::http::HttpResponse& response) override
    {
        m_done.set_value(static_cast<std::size_t>(response.content.size()));
    }
    void onError(const HttpRequest&, const ErrorType&,
                 const tolvan::fundamentals::Optional<tolvan::http::HttpResponse>&) override
    {
        m_done.set_value(0);
    }
    std::size_t wait() { return m_done.get_future().get(); }

private:
    std::promise<std::size_t> m_done;
};

struct BenchSetUp {
    tolvan::test_support::HttpsStandIn standIn;
    tolvan::fundamentals::PauseSignal pause;
    std::unique_ptr<tolvan::http::internals::ThreadedHttpClient> client;
    Poco::Net::Context::Ptr pocoContext;

    BenchSetUp()
    {
        benchApplication();
        tolvan::http::registerQtMetaTypes();
        tolvan::http::loadSslCertificates(
            tolvan::file_system::Path(tolvan::test_support::HttpsStandIn::caCertificateFile()));
        Poco::Net::initializeSSL();
        standIn.on("/big", [](const tolvan::test_support::RecordedRequest&) {
            tolvan::test_support::ScriptedResponse response;
            response.generatedBodySize = benchDownloadSize;
            return response;
        });
        standIn.on("/small", [](const tolvan::test_support::RecordedRequest&) {
            return tolvan::test_support::ScriptedResponse::json(200, R"({"items":[{"id":1,"name":"game"}]})");
        });
        client = std::make_unique<tolvan::http::internals::ThreadedHttpClient>(
            tolvan::fundamentals::stdChronoClock, std::string("TolvanBench/1.0"), 1, tolvan::fundamentals::nullOpt,
            pause, tolvan::fundamentals::nullOpt, 1);
        pocoContext = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "",
                                             tolvan::test_support::HttpsStandIn::caCertificateFile(),
                                             Poco::Net::Context::VERIFY_STRICT);
    }

    HttpRequest smallRequest(const std::string& path, HttpRequest::Type type = HttpRequest::Type::Normal)
    {
        HttpRequest request(HttpRequest::AuthenticationMethod::NoAuthentication, type, HttpRequest::Priority::Medium);
        request.method = tolvan::http::HttpMethod::Get;
        request.endpoint = tolvan::http::ServiceEndpoint{tolvan::http::Scheme::Https, "127.0.0.1", standIn.port()};
        request.path = QString::fromStdString(path);
        request.timeout = 60s;
        return request;
    }

    std::size_t throughStack(const std::string& path, HttpRequest::Type type)
    {
        HttpRequest request = smallRequest(path, type);
        auto listener = std::make_shared<BenchListener>();
        client->selectSender(type).sendRequest(request, listener);
        return listener->wait();
    }

    std::size_t throughPoco(Poco::Net::HTTPSClientSession& session, const std::string& path)
    {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& body = session.receiveResponse(response);
        std::string content;
        content.resize(static_cast<std::size_t>(std::max<std::streamsize>(response.getContentLength64(), 0)));
        body.read(content.data(), static_cast<std::streamsize>(content.size()));
        return static_cast<std::size_t>(body.gcount());
    }
};

template <typename Work>
double secondsOf(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same requests through one bare network access manager on a thread of its own, driven as
// the stack's workers drive theirs: what the network layer alone costs per request.
double secondsThroughBareManager(std::uint16_t port, int requests)
{
    double seconds = 0;
    std::thread worker([&] {
        QNetworkAccessManager manager;
        const QUrl url(QString("https://127.0.0.1:%1/small").arg(port));
        const auto once = [&] {
            QNetworkRequest request(url);
            request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
            QNetworkReply* reply = manager.get(request);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            if (!reply->isFinished()) {
                loop.exec();
            }
            reply->readAll();
            delete reply;
        };
        // The first request opens the connection.
        once();
        seconds = secondsOf([&] {
            for (int index = 0; index < requests; ++index) {
                once();
            }
        });
    });
    worker.join();
    return seconds;
}

// Context switches of every thread of this process so far.
unsigned long long benchContextSwitches()
{
    unsigned long long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
                total += std::stoull(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

void BM_HttpTransportAgainstPoco(benchmark::State& state)
{
    BenchSetUp setUp;
    for (auto _ : state) {
        Poco::Net::HTTPSClientSession session("127.0.0.1", setUp.standIn.port(), setUp.pocoContext);
        session.setKeepAlive(true);
        std::size_t stackBytes = 0;
        std::size_t pocoBytes = 0;
        const double stackDownload =
            secondsOf([&] { stackBytes = setUp.throughStack("big", HttpRequest::Type::GameDownload); });
        const double pocoDownload = secondsOf([&] { pocoBytes = setUp.throughPoco(session, "/big"); });
        if (stackBytes != benchDownloadSize || pocoBytes != benchDownloadSize) {
            state.SkipWithError("a download came back incomplete");
            return;
        }
        const double mebibytes = static_cast<double>(benchDownloadSize) / (1 << 20);
        state.counters["stack_MiBps"] = mebibytes / stackDownload;
        state.counters["poco_MiBps"] = mebibytes / pocoDownload;
        state.counters["download_ratio"] = pocoDownload / stackDownload;
    }
}

// Small JSON requests one after another, each waited for: the stack's hand-offs between threads
// against one plain keep-alive session, and against a bare network access manager driven on one
// thread (no queue, no reporting thread), which shows what the network layer under the stack
// costs by itself.
void BM_SmallRequestsAgainstPoco(benchmark::State& state)
{
    BenchSetUp setUp;
    for (auto _ : state) {
        Poco::Net::HTTPSClientSession session("127.0.0.1", setUp.standIn.port(), setUp.pocoContext);
        session.setKeepAlive(true);
        // The first request of each side opens its connection.
        setUp.throughStack("small", HttpRequest::Type::Normal);
        setUp.throughPoco(session, "/small");
        const unsigned long long stackSwitchesBefore = benchContextSwitches();
        const double stackSmall = secondsOf([&] {
            for (int index = 0; index < benchSmallRequests; ++index) {
                setUp.throughStack("small", HttpRequest::Type::Normal);
            }
        });
        const unsigned long long pocoSwitchesBefore = benchContextSwitches();
        const double pocoSmall = secondsOf([&] {
            for (int index = 0; index < benchSmallRequests; ++index) {
                setUp.throughPoco(session, "/small");
            }
        });
        const unsigned long long pocoSwitchesAfter = benchContextSwitches();
        const double bareSmall = secondsThroughBareManager(setUp.standIn.port(), benchSmallRequests);
        // Both sides include the stand-in's own switches.
        state.counters["stack_switches_per_request"] =
            static_cast<double>(pocoSwitchesBefore - stackSwitchesBefore) / benchSmallRequests;
        state.counters["poco_switches_per_request"] =
            static_cast<double>(pocoSwitchesAfter - pocoSwitchesBefore) / benchSmallRequests;
        state.counters["stack_rps"] = benchSmallRequests / stackSmall;
        state.counters["poco_rps"] = benchSmallRequests / pocoSmall;
        state.counters["requests_ratio"] = pocoSmall / stackSmall;
        state.counters["bare_manager_rps"] = benchSmallRequests / bareSmall;
        state.counters["bare_manager_ratio"] = pocoSmall / bareSmall;
        state.counters["stack_to_bare_manager"] = bareSmall / stackSmall;
    }
}

// The latency of one small request as the client sends it: through the authenticated client
// with the client's own worker counts (10 normal, 32 download), signed in, freshly made, to two
// services in turn as an install job's start asks the content service and the backend, each
// request waited for before the next. Beside it, in the same run, the same requests through a
// warmed threaded client with one worker (one kept-alive connection per service): the ratio shows
// what the path the client uses adds per request, connection set-up included.
void BM_SmallRequestsAsTheClientSendsThem(benchmark::State& state)
{
    BenchSetUp setUp;
    tolvan::test_support::HttpsStandIn second;
    second.on("/small", [](const tolvan::test_support::RecordedRequest&) {
        return tolvan::test_support::ScriptedResponse::json(200, R"({"items":[{"id":2,"name":"build"}]})");
    });
    constexpr int requests = 40;
    const auto requestTo = [&](int index, HttpRequest::AuthenticationMethod method) {
        HttpRequest request = setUp.smallRequest("small");
        request.authenticationMethod = method;
        if (index % 2 == 1) {
            request.endpoint = tolvan::http::ServiceEndpoint{tolvan::http::Scheme::Https, "127.0.0.1", second.port()};
        }
        return request;
    };
    const auto waitFor = [](tolvan::http::RequestSender& sender, HttpRequest request) {
        auto listener = std::make_shared<BenchListener>();
        sender.sendRequest(request, listener);
        return listener->wait();
    };
    for (auto _ : state) {
        tolvan::http::RequestSender& warm = setUp.client->selectSender(HttpRequest::Type::Normal);
        waitFor(warm, requestTo(0, HttpRequest::AuthenticationMethod::NoAuthentication));
        waitFor(warm, requestTo(1, HttpRequest::AuthenticationMethod::NoAuthentication));
        bool complete = true;
        const double baseline = secondsOf([&] {
            for (int index = 0; index < requests; ++index) {
                complete = waitFor(warm, requestTo(index, HttpRequest::AuthenticationMethod::NoAuthentication)) > 0 &&
                           complete;
            }
        });
        tolvan::http::internals::AuthenticatedHttpClient client(
            "bench", "secret", tolvan::fundamentals::stdChronoClock, std::string("TolvanBench/1.0"), 32,
            tolvan::fundamentals::nullOpt, setUp.pause, tolvan::fundamentals::nullOpt, 10, nullptr,
            [](tolvan::http::RequestSender&, const std::string&, const std::string_view&, const std::string_view&,
               const tolvan::fundamentals::Optional<std::string>&) {
                return tolvan::http::AuthenticationTokens(tolvan::http::AuthenticationTokens::Status::TimedOut);
            });
        client.setAsAuthenticated(tolvan::http::AuthenticationTokens(
            "access", "refresh", 1, 3600s, std::string("s"), tolvan::http::AuthenticationTokens::Status::Success));
        // The workers start waiting for requests, as they do long before a job's first request.
        std::this_thread::sleep_for(200ms);
        const double clientPath = secondsOf([&] {
            for (int index = 0; index < requests; ++index) {
                HttpRequest request = requestTo(index, HttpRequest::AuthenticationMethod::AuthorizationHeader);
                auto listener = std::make_shared<BenchListener>();
                client.sendRequest(request, listener);
                complete = listener->wait() > 0 && complete;
            }
        });
        if (!complete) {
            state.SkipWithError("a small request failed");
            return;
        }
        state.counters["warm_ms"] = baseline * 1000 / requests;
        state.counters["client_path_ms"] = clientPath * 1000 / requests;
        state.counters["client_path_to_warm"] = clientPath / baseline;
    }
}

// The same small request sent through makeRequest (the caller blocks until the outcome) and
// asynchronously (the caller waits on its own listener): the synchronous wait should add next to
// nothing to the request's own time.
void BM_SynchronousAgainstAsynchronousRequest(benchmark::State& state)
{
    BenchSetUp setUp;
    constexpr int requests = 50;
    for (auto _ : state) {
        setUp.throughStack("small", HttpRequest::Type::Normal);
        const double asynchronous = secondsOf([&] {
            for (int index = 0; index < requests; ++index) {
                setUp.throughStack("small", HttpRequest::Type::Normal);
            }
        });
        bool allReady = true;
        const double synchronous = secondsOf([&] {
            for (int index = 0; index < requests; ++index) {
                HttpRequest request = setUp.smallRequest("small");
                tolvan::http::HttpResponse response;
                const auto outcome = tolvan::http::synchronous_request::makeRequest(
                    setUp.client->selectSender(HttpRequest::Type::Normal), request, response,
                    tolvan::http::synchronous_request::RetryPolicy::OnlyOnce,
                    tolvan::fundamentals::AbortSignal::nonAbortable_, tolvan::fundamentals::stdChronoClock);
                allReady = allReady && outcome == tolvan::http::synchronous_request::RequestState::Ready;
            }
        });
        if (!allReady) {
            state.SkipWithError("a synchronous request failed");
            return;
        }
        const double asyncMs = asynchronous * 1000 / requests;
        const double syncMs = synchronous * 1000 / requests;
        state.counters["async_ms"] = asyncMs;
        state.counters["sync_ms"] = syncMs;
        state.counters["sync-async_ms"] = syncMs - asyncMs;
    }
}

// An idle client (no request, no bandwidth limit) for one second, against the process without it:
// every wake-up it causes is pure overhead.
void BM_IdleClientWakeUps(benchmark::State& state)
{
    benchApplication();
    tolvan::fundamentals::PauseSignal pause;
    for (auto _ : state) {
        const auto wakeUpsInASecond = [] {
            const unsigned long long before = benchContextSwitches();
            std::this_thread::sleep_for(1s);
            return static_cast<double>(benchContextSwitches() - before);
        };
        const double without = wakeUpsInASecond();
        tolvan::http::internals::ThreadedHttpClient client(
            tolvan::fundamentals::stdChronoClock, std::string("TolvanBench/1.0"), 32, tolvan::fundamentals::nullOpt,
            pause, tolvan::fundamentals::nullOpt, 10);
        std::this_thread::sleep_for(100ms);
        const double with = wakeUpsInASecond();
        state.counters["idle_wakeups_per_s"] = with - without;
    }
}

}  // namespace

BENCHMARK(BM_HttpTransportAgainstPoco)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SmallRequestsAgainstPoco)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SmallRequestsAsTheClientSendsThem)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SynchronousAgainstAsynchronousRequest)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleClientWakeUps)->Iterations(1)->Unit(benchmark::kSecond);
