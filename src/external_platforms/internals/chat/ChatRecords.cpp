#include "external_platforms/internals/chat/ChatRecords.h"

#include <fmt/format.h>

#include <ctime>
#include <ostream>
#include <tuple>

namespace tolvan::external_platforms::internals::chat {

bool operator<(const PlatformRoom& left, const PlatformRoom& right)
{
    if (left.id < right.id) {
        return true;
    }
    if (right.id < left.id) {
        return false;
    }
    if (left.participants.size() != right.participants.size()) {
        return left.participants.size() < right.participants.size();
    }
    return left.participants < right.participants;
}

bool operator<(const Message& left, const Message& right)
{
    return std::tie(left.sendTime, left.sender, left.content) < std::tie(right.sendTime, right.sender, right.content);
}

std::string messageText(const Message& message)
{
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(message.sendTime));
    char buffer[64] = {};
    std::string sendTime;
    if (::ctime_r(&seconds, buffer) != nullptr) {
        sendTime = buffer;
        if (!sendTime.empty() && sendTime.back() == '\n') {
            sendTime.pop_back();
        }
    }
    return fmt::format("\n=== BEGIN OF MESSAGE ===\nSenderId: {}\nSend time: {}\n{}\n===  END OF MESSAGE  ===\n\n",
                       message.sender, sendTime, message.content);
}

std::ostream& operator<<(std::ostream& stream, const Message& message)
{
    return stream << messageText(message);
}

std::string participantsText(const Participants& participants)
{
    return fmt::format("[ {} ]", fmt::join(participants, ", "));
}

}  // namespace tolvan::external_platforms::internals::chat
