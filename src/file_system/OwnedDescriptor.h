#pragma once

#include <unistd.h>

namespace tolvan::file_system {

// An open file descriptor (or -1) that is closed when the owner goes; neither copied nor moved.
class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~OwnedDescriptor()
    {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

}  // namespace tolvan::file_system
