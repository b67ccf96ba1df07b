#include "fundamentals/QtMetaTypes.h"

#include <cstdint>

namespace tolvan::fundamentals {

void registerQtMetaTypes()
{
    // Each type is known under its declared name once it is first registered; the further names
    // are aliases of the same type that older signal signatures spell out.
    qRegisterMetaType<Poco::JSON::Object>("Poco::JSON::Object");
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<StringMap>("StringMap");
    qRegisterMetaType<StringMap>("std::map<std::string,std::string>");
    qRegisterMetaType<Optional<QString>>("tolvan::fundamentals::Optional< ::QString>");
    qRegisterMetaType<Optional<QString>>("fundamentals::Optional< ::QString>");
    qRegisterMetaType<QMap<QString, QString>>(" ::QMap< ::QString, ::QString>");
    qRegisterMetaType<ReturnCode>("tolvan::fundamentals::ReturnCode");
    qRegisterMetaType<ReturnCode>("fundamentals::ReturnCode");
    qRegisterMetaType<chrono_algorithms::EpochTimePoint>("tolvan::fundamentals::chrono_algorithms::EpochTimePoint");
    qRegisterMetaType<chrono_algorithms::EpochTimePoint>("fundamentals::chrono_algorithms::EpochTimePoint");
    qRegisterMetaType<chrono_algorithms::EpochTimePoint>("chrono_algorithms::EpochTimePoint");
    qRegisterMetaType<std::uint32_t>("std::uint32_t");
    qRegisterMetaType<SupportedPlatform>("tolvan::fundamentals::SupportedPlatform");
    qRegisterMetaType<SupportedPlatform>("fundamentals::SupportedPlatform");
}

}  // namespace tolvan::fundamentals
