#pragma once

namespace tolvan::file_system {
class Path;
}

namespace tolvan::http {

// Installs the PEM certificates of the file as the only trusted roots of the process's default
// TLS configuration, once per process: later calls do nothing, also with another file; a call that
// failed leaves the next one to try again. A missing file throws NonRecoverableErrorNotification,
// an unreadable certificate TracedError.
void loadSslCertificates(const file_system::Path& file);

// Whether the default route is up, so the network can be reached without first dialling a
// connection (read from /proc/net/route).
bool checkIfNetworkInterfaceAvailable();

// Registers the HTTP layer's types that travel through queued signals with Qt.
void registerQtMetaTypes();

}  // namespace tolvan::http
