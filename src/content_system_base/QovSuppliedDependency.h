#pragma once

#include "content_system_base/ProductContentFiles.h"
#include "fundamentals/Optional.h"

#include <Poco/JSON/Object.h>

#include <memory>
#include <string>
#include <utility>

namespace tolvan::content_system_base {

class SmallFilesContainer;

// The executable that installs a dependency, and its arguments; both empty when there is none.
struct DependencyExecutableInformation {
    std::string path;
    std::string arguments;

    friend bool operator==(const DependencyExecutableInformation&, const DependencyExecutableInformation&) = default;
};

// A redistributable package supplied as a depot of its own: its id, the files of its depot and the
// executable that installs it. A value: copies share the files, which no list changes.
class QovSuppliedDependency {
public:
    explicit QovSuppliedDependency(std::string name);
    QovSuppliedDependency(std::string name, ProductContentFiles files,
                          DependencyExecutableInformation executableInformation);

    std::string name() const { return m_name; }
    const ProductContentFiles& files() const { return m_files; }
    ProductContentFiles& files() { return m_files; }
    const DependencyExecutableInformation& executableInformation() const { return m_executableInformation; }

    // Installed among the machine-wide redistributables: the executable path begins with
    // "__redist", letters compared without regard to case.
    bool isGlobal() const;
    // The global dependency named exactly "ISI", which interprets install scripts.
    bool isScriptInterpreter() const;

    bool operator==(const QovSuppliedDependency& other) const;
    bool operator!=(const QovSuppliedDependency& other) const { return !(*this == other); }

    // The dependency read from its depot manifest, with the depot's small-files container when
    // it has one. Throws ManifestParsingError for a malformed manifest and for a named executable
    // that is not among the files.
    static std::pair<QovSuppliedDependency, std::unique_ptr<SmallFilesContainer>>
    create(const std::string& name, const Poco::JSON::Object& manifest,
           const fundamentals::Optional<DependencyExecutableInformation>& executable);

private:
    ProductContentFiles m_files;
    DependencyExecutableInformation m_executableInformation;
    std::string m_name;
};

}  // namespace tolvan::content_system_base
