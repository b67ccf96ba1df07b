/*
 * Defines the client's own actions from a shared list, together with the value types they carry
 * and the JSON arguments of those that answer page commands. JsonObjectValue sends its copies
 * through the recursive actionsDeepCopy overloads, because Poco's containers hold nested objects
 * and arrays by shared pointer and a plain copy would share them. The command bases downcast to
 * their concrete action to read its fields, and write absent ones as null.
 */
#include "communication/Actions.h"

#include "communication/ActionVisitor.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <QTime>

#include <ostream>
#include <sstream>

namespace tolvan::communication {

// The header includes the same list with the declaration forms of these two macros, so one entry
// there yields both the class and its definitions.
#define TOLVAN_ACTION TOLVAN_ACTION_DEFINITION
#define TOLVAN_GAME_ACTION TOLVAN_GAME_ACTION_DEFINITION
#include "communication/CommunicationActions.def"
#undef TOLVAN_ACTION
#undef TOLVAN_GAME_ACTION

namespace {

// Declared ahead because the object and array overloads call this one, and it calls them for
// nested values.
Poco::Dynamic::Var actionsDeepCopy(const Poco::Dynamic::Var& value);

Poco::JSON::Object::Ptr actionsDeepCopy(const Poco::JSON::Object& object)
{
    Poco::JSON::Object::Ptr copy = new Poco::JSON::Object(object);  // keeps the options and member order
    for (const auto& name : object.getNames()) {
        // Until this line replaces a member, the copy still shares its nested object with the
        // source.
        copy->set(name, actionsDeepCopy(object.get(name)));
    }
    return copy;
}

Poco::JSON::Array::Ptr actionsDeepCopy(const Poco::JSON::Array& array)
{
    // The shallow copy already has every index, so the loop only overwrites elements and the
    // length stays the same.
    Poco::JSON::Array::Ptr copy = new Poco::JSON::Array(array);
    for (unsigned int index = 0; index < array.size(); ++index) {
        copy->set(index, actionsDeepCopy(array.get(index)));
    }
    return copy;
}

// Returns the value in the form it came in, pointer or plain object. For {"a": {"b": 1}} the
// member "a" holds an Object::Ptr, so a new object is made for it, while the number in "b" falls
// through to the last line and is returned as it is.
Poco::Dynamic::Var actionsDeepCopy(const Poco::Dynamic::Var& value)
{
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
        const auto& object = value.extract<Poco::JSON::Object::Ptr>();
        // A null pointer is passed on unchanged, as there is nothing to dereference.
        return object.isNull() ? value : Poco::Dynamic::Var(actionsDeepCopy(*object));
    }
    if (value.type() == typeid(Poco::JSON::Array::Ptr)) {
        const auto& array = value.extract<Poco::JSON::Array::Ptr>();
        return array.isNull() ? value : Poco::Dynamic::Var(actionsDeepCopy(*array));
    }
    if (value.type() == typeid(Poco::JSON::Object)) {
        return Poco::Dynamic::Var(*actionsDeepCopy(value.extract<Poco::JSON::Object>()));
    }
    if (value.type() == typeid(Poco::JSON::Array)) {
        return Poco::Dynamic::Var(*actionsDeepCopy(value.extract<Poco::JSON::Array>()));
    }
    return value;
}

// An empty Var is written as null in JSON, so the member stays present even without a value.
template <typename T>
Poco::Dynamic::Var actionsNullable(const fundamentals::Optional<T>& value)
{
    return value.hasValue() ? Poco::Dynamic::Var(*value) : Poco::Dynamic::Var();
}

}  // namespace

// 01:30 becomes 5400000. Every invalid time becomes -1, so two invalid times compare equal.
TimeOfDay::TimeOfDay(const QTime& time) : m_millisecondsOfDay(time.isValid() ? time.msecsSinceStartOfDay() : -1) {}

QTime TimeOfDay::time() const
{
    return m_millisecondsOfDay < 0 ? QTime() : QTime::fromMSecsSinceStartOfDay(m_millisecondsOfDay);
}

TimeOfDay::operator QTime() const
{
    return time();
}

JsonObjectValue::JsonObjectValue() : m_object(std::make_unique<Poco::JSON::Object>()) {}

JsonObjectValue::JsonObjectValue(const Poco::JSON::Object& object)
    : m_object(std::make_unique<Poco::JSON::Object>(*actionsDeepCopy(object)))
{
}

// Goes through object(), so copying a moved-from value gives an empty object instead of
// dereferencing null.
JsonObjectValue::JsonObjectValue(const JsonObjectValue& other) : JsonObjectValue(other.object()) {}

// Leaves the source without an object, a state that object() has to handle.
JsonObjectValue::JsonObjectValue(JsonObjectValue&& other) noexcept = default;

JsonObjectValue& JsonObjectValue::operator=(const JsonObjectValue& other)
{
    if (this != &other) {
        // The new tree is complete before the old one is released, so a copy that throws leaves
        // this value as it was.
        m_object = std::make_unique<Poco::JSON::Object>(*actionsDeepCopy(other.object()));
    }
    return *this;
}

JsonObjectValue& JsonObjectValue::operator=(JsonObjectValue&& other) noexcept = default;

JsonObjectValue::~JsonObjectValue() = default;

const Poco::JSON::Object& JsonObjectValue::object() const
{
    if (!m_object) {  // moved from
        // Static because a reference to it is returned; all moved-from values share it, which its
        // constness allows.
        static const Poco::JSON::Object empty;
        return empty;
    }
    return *m_object;
}

std::string JsonObjectValue::text() const
{
    std::ostringstream stream;
    object().stringify(stream);
    return stream.str();
}

namespace internals {

const std::string& PreviewBuildCommand::frontendCommandName()
{
    static const std::string name = "PreviewBuild";
    return name;
}

Poco::JSON::Object PreviewBuildCommand::frontendCommandArguments() const
{
    // The cast is unchecked: this may only be called on an object that really is a
    // PreviewBuildAction, so no other action should use this base.
    const auto& action = static_cast<const PreviewBuildAction&>(*this);
    // Members are written in the order they are set below; by default Poco would sort them by
    // name.
    Poco::JSON::Object arguments(Poco::JSON_PRESERVE_KEY_ORDER);
    arguments.set("gameReleaseKey", action.key().str());
    // A 64-bit id does not survive the pages' numbers: it travels as decimal text.
    arguments.set("buildId", action.buildId().hasValue() ? Poco::Dynamic::Var(std::to_string(*action.buildId()))
                                                         : Poco::Dynamic::Var());
    arguments.set("branch", actionsNullable(action.branch()));
    arguments.set("branchPassword", actionsNullable(action.branchPassword()));
    return arguments;
}

const std::string& PreviewBuildsListCommand::frontendCommandName()
{
    static const std::string name = "PreviewBuildsList";
    return name;
}

Poco::JSON::Object PreviewBuildsListCommand::frontendCommandArguments() const
{
    // Holds under the same condition as in PreviewBuildCommand: the object must be a
    // PreviewBuildsListAction.
    const auto& action = static_cast<const PreviewBuildsListAction&>(*this);
    Poco::JSON::Object arguments(Poco::JSON_PRESERVE_KEY_ORDER);
    arguments.set("gameReleaseKey", action.key().str());
    arguments.set("branchPassword", actionsNullable(action.branchPassword()));
    return arguments;
}

const std::string& RetrieveFriendsRecentPlaySessionsCommand::frontendCommandName()
{
    static const std::string name = "FriendsRecentPlaySessions";
    return name;
}

Poco::JSON::Object RetrieveFriendsRecentPlaySessionsCommand::frontendCommandArguments() const
{
    return Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
}

}  // namespace internals

// Launches of two different games on one platform therefore compare equal, so this is no test for
// identical actions.
bool operator==(const QovLaunchGameAction& left, const QovLaunchGameAction& right)
{
    return samePlatform(left, right);
}

bool operator==(const LaunchPlayTaskAction& left, const LaunchPlayTaskAction& right)
{
    return samePlatform(left, right);
}

std::ostream& operator<<(std::ostream& stream, const ScanAndImportState& state)
{
    return fundamentals::enum_traits::writeTo(stream, state);
}

std::ostream& operator<<(std::ostream& stream, const RecentlyPlayedRelease& release)
{
    // A release titled Chess without an icon prints as its key, then 'Chess' <no icon>.
    return stream << release.releaseKey << " '" << release.title << "' "
                  << (release.iconFileUrl.hasValue() ? *release.iconFileUrl : std::string("<no icon>"));
}

}  // namespace tolvan::communication
