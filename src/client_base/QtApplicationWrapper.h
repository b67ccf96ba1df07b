#pragma once

namespace tolvan::client_base {

// Owns the process's Qt application object behind a polymorphic base, so the application object can
// hold it without knowing its type.
class QtApplicationWrapper {
public:
    virtual ~QtApplicationWrapper() = default;
};

// Owns a Qt application of type T with the argument count and vector it is given; Qt requires both
// to outlive the application object, so they are members declared before it.
template <typename T>
class ApplicationTypeWrapper : public QtApplicationWrapper {
public:
    ApplicationTypeWrapper() : m_application(m_argumentCount, m_arguments) {}
    ApplicationTypeWrapper(const ApplicationTypeWrapper&) = delete;
    ApplicationTypeWrapper& operator=(const ApplicationTypeWrapper&) = delete;

    T& application() { return m_application; }

private:
    char m_programName[6] = {'d', 'u', 'm', 'm', 'y', '\0'};
    char* m_arguments[2] = {m_programName, nullptr};
    int m_argumentCount = 1;
    T m_application;
};

}  // namespace tolvan::client_base
