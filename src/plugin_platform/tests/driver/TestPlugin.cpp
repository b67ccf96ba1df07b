// A plug-in for the tests: connects to 127.0.0.1:PORT and plays the script file, one JSON object per
// line, against the client's JSON-RPC 2.0 lines.
//
//   tolvan_test_plugin PORT SCRIPT [TOKEN [RECEIVED]]
//
// Lines of the script, in order:
//   {"send": {...}}                  sends the object as one line once connected
//   {"raw": "text"}                  sends the text as it stands (line feeds included)
//   {"notifications": N, "method": M, "params": {...}}   sends N notifications of M
//   {"close": true} / {"crash": true} / {"hang": true}   closes, dies, or stops reading for good
//   {"on": M, "result": {...}}       answers the first unanswered request of M with the result,
//   {"on": M, "error": {...}}        ... or with the error object, or {"on": M, "silent": true} not
//                                    at all; "after": N holds the answer until N more lines came,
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

#include <arpa/inet.h>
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
    if (!rule->optValue("silent", false)) {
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

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: tolvan_test_plugin PORT SCRIPT [TOKEN [RECEIVED]]\n";
        return 2;
    }
    pluginToken = argc > 3 ? argv[3] : "";
    receivedPath = argc > 4 ? argv[4] : "";

    pluginSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(argv[1])));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(pluginSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        std::perror("connect");
        return 3;
    }

    std::vector<Rule> rules;
    std::ifstream script(argv[2]);
    std::string line;
    while (std::getline(script, line)) {
        if (line.empty()) {
            continue;
        }
        Poco::JSON::Parser parser;
        const auto spec = parser.parse(line).extract<Poco::JSON::Object::Ptr>();
        if (spec->has("on")) {
            rules.push_back({spec});
        } else if (spec->has("send")) {
            sendObject(spec->get("send"));
        } else if (spec->has("raw")) {
            sendRaw(spec->getValue<std::string>("raw"));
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
            if (!receivedPath.empty()) {
                std::ofstream(receivedPath, std::ios::app) << text << '\n';
            }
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
