// A plug-in for the tests: connects to 127.0.0.1:PORT and plays the script file, one JSON object per
// line, against the client's JSON-RPC 2.0 lines.
//
//   tolvan_test_plugin PORT SCRIPT [TOKEN [RECEIVED]]
//   tolvan_test_plugin TOKEN PORT LOG                     (as the client launches a plug-in program;
//                                                          the script is "script.jsonl" beside it)
//   tolvan_test_plugin RUNNER SCRIPT TOKEN PORT LOG       (as the client launches a script plug-in,
//                                                          this program the interpreter, RUNNER a
//                                                          data file it does not read)
// In the two launch forms every line received is appended to LOG.
//
// Before connecting, these lines act in order:
//   {"report": true}                 appends {"report":{"cwd":..,"arguments":[..],"descriptors":[..]}}
//                                    to RECEIVED: the working directory, the arguments after the
//                                    program and the open descriptors
//   {"exit": N}                      ends with status N
//   {"stay": true}                   never connects and stays alive
// Lines of the script after connecting, in order:
//   {"send": {...}}                  sends the object as one line once connected
//   {"raw": "text"}                  sends the text as it stands (line feeds included)
//   {"notifications": N, "method": M, "params": {...}}   sends N notifications of M
//   {"endless": N, "piece": P}       sends N bytes without a line feed, P bytes to a write
//   {"close": true} / {"crash": true} / {"hang": true}   closes, dies, or stops reading for good
//   {"on": M, "result": {...}}       answers the first unanswered request of M with the result,
//   {"on": M, "error": {...}}        ... or with the error object, or {"on": M, "silent": true} not
//                                    at all; "result_text": "..." answers with that JSON text as
//                                    it stands; "after": N holds the answer until N more lines came,
//                                    "repeat": true answers every such request, "then": [...] sends
//                                    these objects after the answer, and "close", "crash" or
//                                    "hang": true follow it.
// Every text "$TOKEN" in an answer or a sent object becomes TOKEN. Every line received is appended
// to the file RECEIVED when given. The plug-in ends when the client closes the connection.
#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Rule {
    Poco::JSON::Object::Ptr spec;
    bool used = false;
};

struct HeldAnswer {
    Poco::JSON::Object::Ptr rule;
    Poco::Dynamic::Var id;
    int remaining = 0;
};

int pluginSocket = -1;
std::string pluginToken;
std::string receivedPath;

Poco::Dynamic::Var withToken(const Poco::Dynamic::Var& value)
{
    if (value.isString()) {
        const std::string text = value.extract<std::string>();
        return text == "$TOKEN" ? Poco::Dynamic::Var(pluginToken) : value;
    }
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        const auto object = value.extract<Poco::JSON::Object::Ptr>();
        Poco::JSON::Object::Ptr copy(new Poco::JSON::Object);
        for (const auto& [name, member] : *object) {
            copy->set(name, withToken(member));
        }
        return copy;
    }
    if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        const auto array = value.extract<Poco::JSON::Array::Ptr>();
        Poco::JSON::Array::Ptr copy(new Poco::JSON::Array);
        for (const auto& element : *array) {
            copy->add(withToken(element));
        }
        return copy;
    }
    return value;
}

void sendRaw(const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t written = ::send(pluginSocket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (written <= 0) {
            std::exit(0);
        }
        sent += static_cast<std::size_t>(written);
    }
}

void sendObject(const Poco::Dynamic::Var& object)
{
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(withToken(object), text);
    sendRaw(text.str() + "\n");
}

[[noreturn]] void hangForever()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// "close", "crash" or "hang" of a script line.
void endIfAsked(const Poco::JSON::Object::Ptr& spec)
{
    if (spec->optValue("crash", false)) {
        std::abort();
    }
    if (spec->optValue("hang", false)) {
        hangForever();
    }
    if (spec->optValue("close", false)) {
        ::shutdown(pluginSocket, SHUT_RDWR);
        ::close(pluginSocket);
        std::exit(0);
    }
}

void answer(const Poco::JSON::Object::Ptr& rule, const Poco::Dynamic::Var& id)
{
    if (rule->has("result_text")) {
        // Sent as it stands, so that a large answer costs the plug-in nothing but the sending.
        std::ostringstream idText;
        Poco::JSON::Stringifier::condense(id, idText);
        sendRaw(R"({"jsonrpc":"2.0","id":)" + idText.str() + R"(,"result":)" +
                rule->getValue<std::string>("result_text") + "}\n");
    } else if (!rule->optValue("silent", false)) {
        Poco::JSON::Object::Ptr message(new Poco::JSON::Object);
        message->set("jsonrpc", "2.0");
        message->set("id", id);
        if (rule->has("error")) {
            message->set("error", rule->get("error"));
        } else {
            message->set("result", rule->has("result")
                                       ? rule->get("result")
                                       : Poco::Dynamic::Var(Poco::JSON::Object::Ptr(new Poco::JSON::Object)));
        }
        sendObject(message);
    }
    if (rule->has("then")) {
        for (const auto& next : *rule->getArray("then")) {
            sendObject(next);
        }
    }
    endIfAsked(rule);
}

}  // namespace

void appendReceived(const std::string& text)
{
    if (!receivedPath.empty()) {
        std::ofstream(receivedPath, std::ios::app) << text << '\n';
    }
}

// The working directory, the arguments and the open descriptors, for the tests of the launch.
void report(int argc, char** argv)
{
    Poco::JSON::Object::Ptr facts(new Poco::JSON::Object);
    char directory[4096] = {};
    facts->set("cwd", std::string(::getcwd(directory, sizeof(directory)) != nullptr ? directory : ""));
    Poco::JSON::Array::Ptr arguments(new Poco::JSON::Array);
    for (int index = 1; index < argc; ++index) {
        arguments->add(std::string(argv[index]));
    }
    facts->set("arguments", arguments);
    Poco::JSON::Array::Ptr descriptors(new Poco::JSON::Array);
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing != nullptr) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && std::stoi(name) != ::dirfd(listing)) {
                descriptors->add(std::stoi(name));
            }
        }
        ::closedir(listing);
    }
    facts->set("descriptors", descriptors);
    Poco::JSON::Object::Ptr line(new Poco::JSON::Object);
    line->set("report", facts);
    std::ostringstream text;
    Poco::JSON::Stringifier::condense(line, text);
    appendReceived(text.str());
}

bool allDigits(const char* text)
{
    return *text != 0 && std::all_of(text, text + std::strlen(text), [](char c) { return c >= '0' && c <= '9'; });
}

int main(int argc, char** argv)
{
    std::string portText;
    std::string scriptPath;
    if (argc >= 3 && allDigits(argv[1])) {
        portText = argv[1];
        scriptPath = argv[2];
        pluginToken = argc > 3 ? argv[3] : "";
        receivedPath = argc > 4 ? argv[4] : "";
    } else if (argc == 4) {
        pluginToken = argv[1];
        portText = argv[2];
        receivedPath = argv[3];
        const std::string program = argv[0];
        scriptPath = program.substr(0, program.rfind('/') + 1) + "script.jsonl";
    } else if (argc == 6) {
        scriptPath = argv[2];
        pluginToken = argv[3];
        portText = argv[4];
        receivedPath = argv[5];
    } else {
        std::cerr << "usage: tolvan_test_plugin PORT SCRIPT [TOKEN [RECEIVED]] | TOKEN PORT LOG | RUNNER SCRIPT "
                     "TOKEN PORT LOG\n";
        return 2;
    }

    std::vector<Poco::JSON::Object::Ptr> lines;
    {
        std::ifstream script(scriptPath);
        std::string line;
        while (std::getline(script, line)) {
            if (!line.empty()) {
                Poco::JSON::Parser parser;
                lines.push_back(parser.parse(line).extract<Poco::JSON::Object::Ptr>());
            }
        }
    }
    for (const auto& spec : lines) {
        if (spec->has("report")) {
            report(argc, argv);
        } else if (spec->has("exit")) {
            return spec->getValue<int>("exit");
        } else if (spec->optValue("stay", false)) {
            hangForever();
        }
    }

    pluginSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(portText)));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(pluginSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        std::perror("connect");
        return 3;
    }

    std::vector<Rule> rules;
    for (const auto& spec : lines) {
        if (spec->has("report") || spec->has("exit") || spec->has("stay")) {
            continue;
        }
        if (spec->has("on")) {
            rules.push_back({spec});
        } else if (spec->has("send")) {
            sendObject(spec->get("send"));
        } else if (spec->has("raw")) {
            sendRaw(spec->getValue<std::string>("raw"));
        } else if (spec->has("endless")) {
            const auto total = spec->getValue<std::size_t>("endless");
            const std::string piece(std::min(total, spec->getValue<std::size_t>("piece")), 'e');
            for (std::size_t sent = 0; sent < total; sent += piece.size()) {
                sendRaw(piece.substr(0, std::min(piece.size(), total - sent)));
            }
        } else if (spec->has("notifications")) {
            const int count = spec->getValue<int>("notifications");
            Poco::JSON::Object::Ptr message(new Poco::JSON::Object);
            message->set("jsonrpc", "2.0");
            message->set("method", spec->getValue<std::string>("method"));
            message->set("params", spec->has("params")
                                       ? spec->get("params")
                                       : Poco::Dynamic::Var(Poco::JSON::Object::Ptr(new Poco::JSON::Object)));
            std::ostringstream text;
            Poco::JSON::Stringifier::condense(message, text);
            const std::string one = text.str() + "\n";
            std::string batch;
            for (int index = 0; index < count; ++index) {
                batch += one;
                if (batch.size() > 65536) {
                    sendRaw(batch);
                    batch.clear();
                }
            }
            sendRaw(batch);
        } else {
            endIfAsked(spec);
        }
    }

    std::vector<HeldAnswer> held;
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t received = ::recv(pluginSocket, chunk, sizeof(chunk), 0);
        if (received <= 0) {
            return 0;
        }
        buffer.append(chunk, static_cast<std::size_t>(received));
        for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
            const std::string text = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            appendReceived(text);
            for (auto waiting = held.begin(); waiting != held.end();) {
                if (--waiting->remaining <= 0) {
                    const HeldAnswer due = *waiting;
                    waiting = held.erase(waiting);
                    answer(due.rule, due.id);
                } else {
                    ++waiting;
                }
            }
            Poco::JSON::Object::Ptr message;
            try {
                Poco::JSON::Parser parser;
                message = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
            } catch (const std::exception&) {
                continue;
            }
            if (!message->has("method") || !message->has("id")) {
                continue;
            }
            const std::string method = message->getValue<std::string>("method");
            for (Rule& rule : rules) {
                if (rule.spec->getValue<std::string>("on") != method ||
                    (rule.used && !rule.spec->optValue("repeat", false))) {
                    continue;
                }
                rule.used = true;
                const int after = rule.spec->optValue("after", 0);
                if (after > 0) {
                    held.push_back({rule.spec, message->get("id"), after});
                } else {
                    answer(rule.spec, message->get("id"));
                }
                break;
            }
        }
    }
}
