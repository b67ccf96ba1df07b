/*
 * Writes users, presences and friends as text and keeps a cache of users merged from successive
 * reports. Stream operators and fmt formatters share the same text helpers, so both give identical
 * output for a user or a presence. In the cache, the first report about an id is stored whole and
 * later ones pass through a replaceable merge function, which starts out as updateFunction.
 */
#include "external_platforms_fundamentals/UserInfo.h"

#include "fundamentals/OptionalFormatter.h"

#include <fmt/format.h>

#include <ostream>

namespace tolvan::external_platforms_fundamentals {
namespace {

std::string presenceText(const PresenceInfo& presence)
{
    return fmt::format("state: {}, game release key: {}, game title: {}, in-game status: {}, full status: {}",
                       presence.state, presence.gameReleaseKey, presence.gameTitle, presence.inGameStatus,
                       presence.fullStatus);
}

std::string userText(const UserInfo& user)
{
    return fmt::format("id: {}, name: {}, friend: {}, avatar: {}, presence: {}, profile: {}", user.id, user.name,
                       user.isFriend, user.avatarUrl, presenceText(user.presence), user.profileUrl);
}

}  // namespace

UserState toUserState(const std::string& text)
{
    const auto value = fundamentals::enum_traits::EnumTraits<UserState>::tryFromValueName(text);
    // The check must stay ahead of the dereference below, which needs a value.
    if (!value.hasValue()) {
        fundamentals::enum_traits::throwUnrecognisedText<UserState>(text);
    }
    return *value;
}

std::ostream& operator<<(std::ostream& stream, const UserState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const PresenceInfo& presence)
{
    return stream << presenceText(presence);
}

std::ostream& operator<<(std::ostream& stream, const UserInfo& user)
{
    return stream << userText(user);
}

std::ostream& operator<<(std::ostream& stream, const FriendInfo& friendInfo)
{
    // Returns a copy, because the fallback is a temporary. Its marker has doubled brackets, unlike
    // the "<NULL>" used for users and presences.
    const auto orNull = [](const fundamentals::Optional<std::string>& text) {
        return text.hasValue() ? *text : std::string("<<NULL>>");
    };
    stream << "id: " << friendInfo.id << std::endl;
    stream << "name: " << friendInfo.name << std::endl;
    stream << "avatar url: " << orNull(friendInfo.avatarUrl) << std::endl;
    stream << "profile url: " << orNull(friendInfo.profileUrl) << std::endl;
    return stream;
}

void updateFunction(UserInfo& stored, const UserInfo& update)
{
    if (!update.name.empty()) {
        stored.name = update.name;
    }
    if (update.avatarUrl.hasValue()) {
        stored.avatarUrl = update.avatarUrl;
    }
    // Unknown is the default of a fresh PresenceInfo, so it counts as "not reported". A stored
    // Online merged with an update of Unknown and full status "busy" stays Online and gains
    // "busy".
    if (update.presence.state != UserState::Unknown) {
        stored.presence.state = update.presence.state;
    }
    if (update.presence.gameReleaseKey.hasValue()) {
        stored.presence.gameReleaseKey = update.presence.gameReleaseKey;
    }
    if (update.presence.inGameStatus.hasValue()) {
        stored.presence.inGameStatus = update.presence.inGameStatus;
    }
    if (update.presence.fullStatus.hasValue()) {
        stored.presence.fullStatus = update.presence.fullStatus;
    }
}

ExternalUsersCache::ExternalUsersCache() : m_merge(&updateFunction) {}

void ExternalUsersCache::update(const UserInfo& user)
{
    const auto found = m_users.find(user.id);
    if (found == m_users.end()) {
        // Friend flag, game title and profile come from this first report; the default merge
        // leaves them as they are.
        m_users.emplace(user.id, user);
    } else {
        // The record is changed in place under its existing key, so a replacement merge function
        // must leave the id alone. An empty one makes this call throw std::bad_function_call.
        m_merge(found->second, user);
    }
}

void ExternalUsersCache::remove(const ExternalUserId& id)
{
    // Removing an id that is not stored does nothing.
    m_users.erase(id);
}

fundamentals::Optional<UserInfo> ExternalUsersCache::find(const ExternalUserId& id) const
{
    const auto found = m_users.find(id);
    if (found == m_users.end()) {
        return fundamentals::nullOpt;
    }
    // Hands out a copy, so later updates to the cache do not show in it.
    return found->second;
}

}  // namespace tolvan::external_platforms_fundamentals

auto fmt::formatter<tolvan::external_platforms_fundamentals::PresenceInfo>::format(
    const tolvan::external_platforms_fundamentals::PresenceInfo& value, format_context& context) const
    -> decltype(context.out())
{
    return fmt::formatter<std::string_view>::format(tolvan::external_platforms_fundamentals::presenceText(value),
                                                    context);
}

auto fmt::formatter<tolvan::external_platforms_fundamentals::UserInfo>::format(
    const tolvan::external_platforms_fundamentals::UserInfo& value, format_context& context) const
    -> decltype(context.out())
{
    return fmt::formatter<std::string_view>::format(tolvan::external_platforms_fundamentals::userText(value), context);
}
