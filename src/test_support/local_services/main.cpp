// tolvan-local-services: the services a client needs from its start to an installed game, on
// loopback, for trying the client on a machine without the store's backend.

#include "security/CryptoLibraryLifetime.h"
#include "test_support/CloudStorageStandIn.h"
#include "test_support/LocalServiceStandIn.h"
#include "test_support/local_services/InstallCheck.h"
#include "test_support/local_services/LocalServices.h"
#include "test_support/local_services/SampleCatalogue.h"

#include <Poco/Exception.h>

#include <tolvan_webbroker_service.pb.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tolvan::test_support::local_services::LocalServices;
using tolvan::test_support::local_services::LocalServicesOptions;

// Printed as it stands by --help. The option names and limits live in parseOptions, so a change
// there has to be repeated here. The raw string ends at the first closing parenthesis followed
// directly by a quotation mark, so the text must not contain that pair.
constexpr const char* localServicesHelp = R"(Usage: tolvan-local-services --data=DIR [options]

Serves on loopback the sign-in service, the backend, the content service and CDNs with a sample
catalogue (made into DIR on the first start), until it receives SIGTERM or SIGINT.

Options:
  --data=DIR              the folder of the sample catalogue and the sample user's token (required)
  --address=ADDRESS       the address of the sign-in service, backend and content service
                          (default 127.0.0.1); only 127.0.0.1 to 127.0.0.9 are served
  --cdn-addresses=A,B     one CDN endpoint per address (default 127.0.0.2,127.0.0.3)
  --port=PORT             the services take the ports from PORT on, one each (default: ephemeral)
  --client-root=DIR       writes the "endpoints" of DIR/environment.json, the client's folder of
                          that file, keeping its other members; "communication" names the
                          communication service's stand-in; and in DIR/config.json where the
                          plug-in catalogue of the sample store "Lighthouse Store" is
  --ca-file=FILE          writes the authority the client must trust (PEM) to FILE
  --game-size-mib=SIZE    the size of the sample game in MiB (default 512)
  --newest-build=ID       the sample game's builds list names the builds up to ID only (default: all),
                          so that a later start without it publishes the newer build as an update
  --owned-games=COUNT     the sample user owns COUNT further games without builds ("Owned Game 1"
                          on, store ids from 900001), for a large library (default 0)
  --sample-game=FILE      the program installed as the sample game's executable (default:
                          tolvan-sample-game beside this program)
  --sample-plugin=FILE    the program packed into the sample store's signed plug-in release
                          (default: tolvan-sample-plugin beside this program)
  --served-log=FILE       appends a line per object request of the CDNs to FILE: its number (from 1),
                          the endpoint's index, the method, the path and the range ("-" for none)
  --fault=KIND:NUMBER     the object request of that number is answered with the fault: reset (the
                          connection), short (one byte short, then closed), stall (no answer until
                          the services end), flipped (one byte changed), 500, 404, 403 or refused
                          (the CDN endpoints stop: that request's connection is reset, every
                          later connection to a CDN is refused and no later object request is
                          served; the content service answers on);
                          repeatable.
                          --fault=KIND:NUMBER- answers every object request from that number on
                          so, --fault=KIND (no number) every object request, --fault=KIND:/END every
                          object request whose path ends with END;
                          SIGUSR2 answers every object request from then on with 500 ("faults
                          begin"), SIGUSR1 ends every fault but refused ("faults end"); both
                          close the connections of the requests stalled so far
  --fault-on-signal=KIND:/END
                          SIGUSR2 ends the faults so far and answers every object request whose
                          path ends with END with the fault instead of 500 for every one;
                          repeatable
  --check-install=FOLDER  serves nothing: checks that every file of the sample game's build lies in
                          FOLDER with its manifest's MD5, prints the result and ends with 0 when
                          all do, 1 otherwise
  --check-build=ID        the build that --check-install checks (default: the newest)
  --check-products=A,B    the products whose files --check-install checks (default: 1701,1702;
                          1801 alone checks Tiny Lantern, whose only build is 61)
  --comm-service-port=PORT
                          the stand-in of the communication service listens on 127.0.0.1:PORT
                          (default 0: an ephemeral port)
  --no-comm-service       no stand-in of the communication service (nor its cloud storage)
  --cloud-root=DIR        the cloud storage synchronises only folders that resolve to DIR or below
                          it (default: HOME, where the sample game keeps its saves); any other
                          location is refused before anything is read or written
  --cloud-quota=BYTES     the cloud storage takes at most BYTES per game (default: no limit); a
                          synchronisation that would pass it fails with its quota exceeded
  --cloud-conflict=CLIENT/LOCATION/NAME
                          the cloud storage holds that save as if another computer had stored it,
                          so that a client with its own copy meets a conflict; repeatable
  --cloud-foreign-name=CLIENT/LOCATION/NAME
                          the cloud storage offers a save under NAME as it stands, the rest after
                          the location ("../x.sav" included), for a client's handling of a name
                          that leaves its save folder; repeatable
  --events-status=STATUS  the client events service (usage events and problem reports) answers
                          STATUS (default 204, taken; 503 stands for a service that is down);
                          "stall" takes every request and answers none, as a service that hangs
  --problem-reports-stall the problem reports alone (and the older reporter's form) are taken and
                          never answered; the usage events are answered as --events-status says
  --help                  shows this text

Prints the sample user's refresh token ("refresh token: ..."), the endpoints, the line
"comm-service 127.0.0.1:PORT" of the communication service's stand-in and, once every service
answers, the line "ready"; then a line "comm-service subscription: TOPIC" per push topic a client
subscribes to, a line "cloud-storage synced CLIENT OUTCOME" per synchronisation of the cloud
storage and "play session stored: GAME MINUTES min" per play session the backend stored. With
--served-log the file also gets, besides the CDN requests, "event KIND TYPE STATUS" per event or
problem report the client events service received (KIND client-event, problem-report or
legacy-problem-report; STATUS "stall" for one it took and does not answer), "sign-in STATUS" per token request of the sign-in service, "session GAME MINUTES SESSION_DATE" per play session, "cloud stored CLIENT/LOCATION/NAME SIZE" per save the cloud storage stored and
"cloud synced CLIENT OUTCOME" (success, conflict, quota-exceeded, aborted or failed) and "chat
message ROOM PLATFORM" per message the chat service took to a room it opened.
)";

// Subscriptions to push topics are answered with their topic, as the service does, and each is
// printed ("comm-service subscription: TOPIC"). The cloud storage watches the service's frames
// first and hands them on.
void announceCommServiceSubscriptions(tolvan::test_support::LocalServiceStandIn& commService,
                                      tolvan::test_support::CloudStorageStandIn& cloudStorage)
{
    namespace broker = tolvan::protocols::webbroker_service;
    // The answer carries the request's own content back, which is how the topic gets into it.
    commService.setAnswer(broker::MESSAGE_SORT, broker::SUBSCRIBE_TOPIC_REQUEST, {.echoContent = true});
    cloudStorage.setOtherFrameObserver([](const tolvan::test_support::LocalServiceFrame& frame) {
        broker::SubscribeTopicRequest request;
        // The sort is compared along with the type, because a type number is only unique within
        // its sort. Parsing comes last, and a frame that does not parse prints nothing.
        if (frame.header.sort == broker::MESSAGE_SORT && frame.header.type == broker::SUBSCRIBE_TOPIC_REQUEST &&
            request.ParseFromString(frame.content)) {
            // Flushed with each line, so that a script reading through a pipe sees the
            // subscription at once.
            std::cout << "comm-service subscription: " << request.topic() << std::endl;
        }
    });
}

// What the command line asks for: the settings handed to LocalServices as a whole, and beside them
// those that main uses itself. An optional without a value means that the option was not given.
struct ParsedOptions {
    LocalServicesOptions services;
    std::optional<std::string> clientRoot;
    // When false, neither the communication service nor the cloud storage is started, and the
    // other cloud options have no effect.
    bool commService = true;
    std::uint16_t commServicePort = 0;
    // Without a value main falls back to HOME.
    std::optional<std::string> cloudRoot;
    // No value means no limit, which differs from a quota of 0.
    std::optional<std::uint64_t> cloudQuota;
    // Saves the cloud storage holds from the start: client id, location and name (a foreign name
    // may hold anything).
    std::vector<std::array<std::string, 3>> cloudConflicts;
    std::optional<std::string> caFile;
    // A value here switches the program to checking an installation, and nothing is served.
    std::optional<std::string> checkedInstall;
    std::optional<std::uint64_t> checkedBuild;
    // Both products are checked unless --check-products is given, which replaces the list rather
    // than adding to it.
    std::vector<std::string> checkedProducts = {tolvan::test_support::local_services::sampleGameId,
                                                tolvan::test_support::local_services::sampleDlcId};
    bool help = false;
};

// Cuts at each separator. Empty parts in the middle are kept and one at the very end is not:
// "a,,b" gives "a", "" and "b", "a," gives only "a", and an empty text gives no values.
std::vector<std::string> splitList(const std::string& text, char separator = ',')
{
    std::vector<std::string> values;
    std::istringstream stream(text);
    std::string value;
    while (std::getline(stream, value, separator)) {
        values.push_back(value);
    }
    return values;
}

// Takes a decimal number that fills the whole text, or throws with a message naming the option and
// its maximum. The callers cast to narrower types, so the maximum they pass has to fit the type
// they cast to.
std::uint64_t parsedNumber(const std::string& name, const std::string& text, std::uint64_t maximum)
{
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        // Stops at the first character that is no digit and tells in `used` how far it came: "12x"
        // gives 12 with 2 of 3 characters used, which the check below refuses.
        value = std::stoull(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The sign needs its own test, because stoull takes "-1" and wraps it to the largest 64-bit
    // value, which a maximum of UINT64_MAX would let pass. An empty text has used nothing, so the
    // condition is decided before front() is reached.
    if (used == 0 || used != text.size() || value > maximum || text.front() == '-') {
        throw std::invalid_argument(name + " takes a number up to " + std::to_string(maximum) + ", not '" + text + "'");
    }
    return value;
}

// Reads the arguments from left to right. A later single-valued option replaces an earlier one and
// the repeatable ones add up. Whatever is wrong is thrown as std::invalid_argument, which main
// turns into exit code 2.
ParsedOptions parseOptions(int argc, char** argv)
{
    ParsedOptions parsed;
    // Set before the loop, so that --game-size-mib can replace it.
    parsed.services.gameSize = tolvan::test_support::local_services::defaultSampleGameSize;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        if (argument == "--help" || argument == "-h") {
            // Reading goes on, so an unknown option after --help is still reported as an error
            // instead of showing the help.
            parsed.help = true;
            continue;
        }
        // The options without a value are dealt with before the value is looked for, or they would
        // take the next argument as theirs.
        if (argument == "--no-comm-service") {
            parsed.commService = false;
            continue;
        }
        if (argument == "--problem-reports-stall") {
            parsed.services.problemReportsStall = true;
            continue;
        }
        std::string value;
        // The first equals sign divides name and value, so a value may hold more of them:
        // "--data=/tmp/a=b" names the folder "/tmp/a=b".
        const std::size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
            // Only after the value has been copied out, since this cuts it off the argument.
            argument.resize(equals);
        } else if (index + 1 < argc) {
            // The form "--data DIR": the next argument is the value, whatever it looks like, and
            // the loop skips it.
            value = argv[++index];
        } else {
            throw std::invalid_argument(argument + " needs a value");
        }
        if (argument == "--data") {
            parsed.services.dataFolder = value;
        } else if (argument == "--address") {
            parsed.services.address = value;
        } else if (argument == "--cdn-addresses") {
            parsed.services.cdnAddresses = splitList(value);
        } else if (argument == "--port") {
            // The services take consecutive ports from this one on, and a first port of at most
            // 65000 leaves 535 numbers above it.
            parsed.services.firstPort = static_cast<std::uint16_t>(parsedNumber(argument, value, 65000));
        } else if (argument == "--comm-service-port") {
            parsed.commServicePort = static_cast<std::uint16_t>(parsedNumber(argument, value, 65535));
        } else if (argument == "--client-root") {
            parsed.clientRoot = value;
        } else if (argument == "--ca-file") {
            parsed.caFile = value;
        } else if (argument == "--game-size-mib") {
            // At most 65536 MiB, which is 64 GiB, so the multiplication stays far within 64 bits.
            // The default of 512 MiB corresponds to 536870912 bytes.
            parsed.services.gameSize = parsedNumber(argument, value, 64 * 1024) * 1024 * 1024;
        } else if (argument == "--owned-games") {
            parsed.services.generatedOwnedGames = parsedNumber(argument, value, 100000);
        } else if (argument == "--newest-build") {
            parsed.services.newestBuild = parsedNumber(argument, value, UINT64_MAX);
        } else if (argument == "--check-install") {
            parsed.checkedInstall = value;
        } else if (argument == "--check-build") {
            parsed.checkedBuild = parsedNumber(argument, value, UINT64_MAX);
        } else if (argument == "--check-products") {
            parsed.checkedProducts = splitList(value);
        } else if (argument == "--cloud-root") {
            parsed.cloudRoot = value;
        } else if (argument == "--cloud-quota") {
            parsed.cloudQuota = parsedNumber(argument, value, UINT64_MAX);
        } else if (argument == "--cloud-conflict") {
            const auto parts = splitList(value, '/');
            // The name cannot hold a slash here: "1/saves/a/b" makes four parts and is refused.
            // Names with slashes are for --cloud-foreign-name.
            if (parts.size() != 3 || parts[0].empty() || parts[1].empty() || parts[2].empty()) {
                throw std::invalid_argument("--cloud-conflict takes CLIENT/LOCATION/NAME, not '" + value + "'");
            }
            parsed.cloudConflicts.push_back({parts[0], parts[1], parts[2]});
        } else if (argument == "--cloud-foreign-name") {
            // Only the first two slashes divide the value, and the rest is the name as it stands:
            // "1/saves/../x.sav" gives "1", "saves" and "../x.sav".
            const auto first = value.find('/');
            const auto second = first == std::string::npos ? std::string::npos : value.find('/', first + 1);
            // In order: an empty client, fewer than two slashes, an empty location, an empty name.
            // A value without any slash is caught by the second test, because `second` is then
            // npos as well.
            if (first == 0 || second == std::string::npos || second == first + 1 || second + 1 == value.size()) {
                throw std::invalid_argument("--cloud-foreign-name takes CLIENT/LOCATION/NAME, not '" + value + "'");
            }
            // Shares the list with --cloud-conflict, since main puts both kinds into the storage
            // the same way.
            parsed.cloudConflicts.push_back(
                {value.substr(0, first), value.substr(first + 1, second - first - 1), value.substr(second + 1)});
        } else if (argument == "--events-status" && value == "stall") {
            // The word is handled before the branch for numbers, which would refuse it.
            parsed.services.eventsStall = true;
        } else if (argument == "--events-status") {
            const auto status = parsedNumber(argument, value, 599);
            // parsedNumber checks only the upper end, so the lower one is checked here.
            if (status < 200) {
                throw std::invalid_argument("--events-status takes an HTTP status from 200 to 599, not '" + value +
                                            "'");
            }
            parsed.services.eventsStatus = static_cast<int>(status);
        } else if (argument == "--sample-game") {
            parsed.services.sampleGameProgram = value;
        } else if (argument == "--sample-plugin") {
            parsed.services.samplePluginProgram = value;
        } else if (argument == "--served-log") {
            parsed.services.servedLog = value;
        } else if (argument == "--fault" || argument == "--fault-on-signal") {
            const bool onSignal = argument == "--fault-on-signal";
            const std::size_t colon = value.find(':');
            // Without a colon the position is npos, and substr takes the whole value as the kind.
            const auto fault = tolvan::test_support::local_services::cdnFaultNamed(value.substr(0, colon));
            // Refused cannot be set off by the signal and is turned down here with the unknown
            // kinds.
            if (!fault || (onSignal && *fault == tolvan::test_support::CdnFault::Refused)) {
                throw std::invalid_argument(argument + " takes KIND:NUMBER with a kind of --help, not '" + value + "'");
            }
            // With nothing after the colon, compare looks at an empty rest and reports a
            // difference instead of throwing, so "404:" goes on to the later checks.
            if (onSignal && colon != std::string::npos && value.compare(colon + 1, 1, "/") == 0) {
                // The text after the slash is the ending: "404:/main.bin" stores "main.bin",
                // without the slash.
                parsed.services.faultsOfPathsOnSignal.emplace_back(value.substr(colon + 2), *fault);
                continue;
            }
            // Without a number every object request, with "N-" every one from the N-th on, with
            // "/END" every one whose path ends so.
            if (colon != std::string::npos && value.compare(colon + 1, 1, "/") == 0) {
                parsed.services.faultsOfPaths.emplace_back(value.substr(colon + 2), *fault);
                continue;
            }
            // What remains at this point is a number or nothing, and the signal form takes
            // neither.
            if (onSignal) {
                throw std::invalid_argument("--fault-on-signal takes KIND:/END, not '" + value + "'");
            }
            // A kind alone is treated as "1-", every request from the first on.
            const std::string number = colon == std::string::npos ? std::string("1-") : value.substr(colon + 1);
            if (number.ends_with('-')) {
                const auto first = parsedNumber(argument, number.substr(0, number.size() - 1), 1000000);
                // "reset:3-" gives the number 3 and the kind for all requests from the third on.
                // There is one such setting, so a later open range replaces an earlier one, while
                // single numbers are gathered in a list.
                parsed.services.faultsFrom = std::pair{static_cast<int>(first), *fault};
            } else {
                parsed.services.faults.emplace_back(static_cast<int>(parsedNumber(argument, number, 1000000)), *fault);
            }
        } else {
            throw std::invalid_argument("unknown option " + argument + " (see --help)");
        }
    }
    // Checked after the loop, so the order of the options does not matter, and --help works
    // without a data folder.
    if (!parsed.help && parsed.services.dataFolder.empty()) {
        throw std::invalid_argument("--data=DIR is required (see --help)");
    }
    // The sample programs are built beside this one.
    const auto besideThisProgram = [](const char* name) {
        // The link names the running program itself, whereas argv[0] may be a bare name found
        // through PATH. If it cannot be read, the path is empty and the bare name is left, taken
        // relative to the working directory.
        std::error_code error;
        return std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / name;
    };
    // Only when no program was named; a path given on the command line is left alone.
    if (parsed.services.sampleGameProgram.empty()) {
        parsed.services.sampleGameProgram = besideThisProgram("tolvan-sample-game");
    }
    if (parsed.services.samplePluginProgram.empty()) {
        parsed.services.samplePluginProgram = besideThisProgram("tolvan-sample-plugin");
    }
    return parsed;
}

// Compares an installed folder with the stored sample catalogue and returns the process's exit
// code. The caller has to make sure that checkedInstall holds a value, as it is read without a
// test.
int checkInstall(const ParsedOptions& options)
{
    namespace services = tolvan::test_support::local_services;
    // Reads what an earlier start left in the data folder. The empty case has to end here, because
    // the default build below takes the first entry.
    const auto builds = services::SampleCatalogue::storedBuilds(options.services.dataFolder);
    if (builds.empty()) {
        std::cerr << "tolvan-local-services: " << options.services.dataFolder.string() << " holds no sample catalogue"
                  << std::endl;
        return 1;
    }
    // The default is the newest build only as long as storedBuilds lists the newest first.
    const std::uint64_t build = options.checkedBuild.value_or(builds.front().buildId);
    const services::InstallCheck check = services::checkSampleInstall(
        options.services.dataFolder, *options.checkedInstall, build, options.checkedProducts);
    for (const std::string& problem : check.problems) {
        std::cout << "wrong: " << problem << std::endl;
    }
    // The number of right files is a subtraction, 10 files with 2 problems giving 8, so it depends
    // on the check reporting at most one problem per file it counts.
    std::cout << "checked " << check.files << " files of build " << build << " in " << *options.checkedInstall << ": "
              << (check.files - check.problems.size()) << " right (" << check.bytes << " bytes), "
              << check.problems.size() << " wrong" << std::endl;
    // A check that found no file to compare counts as a failure too, so a wrong product id does
    // not pass as a complete installation.
    return check.problems.empty() && check.files > 0 ? 0 : 1;
}

}  // namespace

// Exit codes: 0 for a normal end, help or a complete installation, 2 for wrong options, 1 for
// every other failure that is caught. The services live inside the second try block and are gone
// before the code is returned.
int main(int argc, char** argv)
{
    // As the client: the TLS library's state outlives every thread of its listeners.
    tolvan::security::keepCryptoLibraryUntilTheProcessEnds();
    ParsedOptions options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "tolvan-local-services: " << error.what() << std::endl;
        return 2;
    }
    if (options.help) {
        std::cout << localServicesHelp;
        return 0;
    }
    // Decided before the signals are blocked, so a long check can still be ended with SIGINT in
    // the usual way.
    if (options.checkedInstall) {
        try {
            return checkInstall(options);
        } catch (const Poco::Exception& error) {
            // Before the standard handler, which would take it first: its display text names the cause.
            std::cerr << "tolvan-local-services: " << error.displayText() << std::endl;
            return 1;
        } catch (const std::exception& error) {
            std::cerr << "tolvan-local-services: " << error.what() << std::endl;
            return 1;
        }
    }
    // Every thread the services start inherits this mask, so the signals reach sigwait below.
    sigset_t stopSignals;
    // The set has no defined content until it is emptied, so this comes before the additions.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGUSR1);
    sigaddset(&stopSignals, SIGUSR2);
    // Has to happen before the first service thread exists. Otherwise a signal could be delivered
    // to a thread that does not block it, and the default action of all four ends the process
    // without running any destructor.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        std::cout << "starting; the sample catalogue is in " << options.services.dataFolder.string() << std::endl;
        LocalServices services(options.services);
        std::cout << (services.catalogueGenerated() ? "catalogue generated" : "catalogue loaded") << ": "
                  << services.sampleGameSize() << " bytes in the sample game's newest build" << std::endl;
        // The stand-in of the communication service first: its port is one of the endpoints.
        std::optional<tolvan::test_support::LocalServiceStandIn> commService;
        // Built on the communication service and declared after it, so it is destroyed first.
        std::optional<tolvan::test_support::CloudStorageStandIn> cloudStorage;
        std::optional<std::string> commEndpoint;
        if (options.commService) {
            tolvan::test_support::LocalServiceStandInOptions commOptions;
            commOptions.port = options.commServicePort;
            commService.emplace(commOptions);
            commEndpoint = commService->address() + ":" + std::to_string(commService->port());
            // The saves the service synchronises are the user's own: without a root named, the home.
            const char* home = std::getenv("HOME");
            // A std::string must not be made from a null pointer, so an unset HOME becomes an
            // empty text and is refused below, as an empty --cloud-root is.
            const std::string cloudRoot = options.cloudRoot.value_or(home != nullptr ? home : "");
            if (cloudRoot.empty()) {
                throw std::invalid_argument("the cloud storage needs --cloud-root=DIR or a HOME");
            }
            cloudStorage.emplace(*commService, cloudRoot);
            cloudStorage->setQuota(options.cloudQuota);
            // Stored before "ready" is printed, so that a client finds them at its first
            // synchronisation.
            for (const auto& [client, location, name] : options.cloudConflicts) {
                cloudStorage->putRemoteFile(client, location, name, "a save stored by another computer\n");
            }
            cloudStorage->setActivityObserver([&services](const std::string& line) {
                // The served log gets every line, with "cloud " in front.
                services.logServed("cloud " + line);
                // Only the outcome of a synchronisation goes to the console as well: "synced 42
                // success" is printed as "cloud-storage synced 42 success".
                if (line.starts_with("synced ")) {
                    std::cout << "cloud-storage " << line << std::endl;
                }
            });
            announceCommServiceSubscriptions(*commService, *cloudStorage);
        }
        if (options.clientRoot) {
            services.writeEnvironment(*options.clientRoot, commEndpoint);
            services.writePluginSettings(*options.clientRoot);
            std::cout << "endpoints written to " << *options.clientRoot << "/environment.json" << std::endl;
        }
        if (options.caFile) {
            LocalServices::writeCaCertificate(*options.caFile);
            std::cout << "certificate authority written to " << *options.caFile << std::endl;
        }
        std::cout << "endpoints: " << services.endpointsJson() << std::endl;
        std::cout << "refresh token: " << services.refreshToken() << std::endl;
        if (commEndpoint) {
            std::cout << "comm-service " << *commEndpoint << std::endl;
        }
        // Printed after the files are written and the endpoints named, so a script may wait for
        // this line and then start the client.
        std::cout << "ready" << std::endl;
        int received = 0;
        for (;;) {
            // Takes a blocked signal as an ordinary call on this thread, so the code after it may
            // lock and print, which a signal handler must not. Equal signals that arrive before it
            // is called again may be merged into one.
            sigwait(&stopSignals, &received);
            if (received == SIGUSR1 || received == SIGUSR2) {
                if (received == SIGUSR2) {
                    services.beginFaults();
                } else {
                    // No value ends the faults; the loop then waits for the next signal.
                    services.setCdnFault(std::nullopt);
                }
                std::cout << (received == SIGUSR2 ? "faults begin" : "faults end") << std::endl;
                continue;
            }
            // SIGTERM or SIGINT: leaving the loop ends the try block, and the cloud storage, the
            // communication service and the services are destroyed in that order.
            break;
        }
        std::cout << "stopping on signal " << received << std::endl;
    } catch (const std::invalid_argument& error) {
        // This handler stands before the one for std::exception, its base, or a wrong option found
        // only now would end with 1 instead of 2.
        std::cerr << "tolvan-local-services: " << error.what() << std::endl;
        return 2;
    } catch (const Poco::Exception& error) {
        std::cerr << "tolvan-local-services: " << error.displayText() << std::endl;
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "tolvan-local-services: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
