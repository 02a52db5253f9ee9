#include "basalt/host/tls_trust.h"

namespace basalt::host {

// libcurl on Linux reads the distribution's certificate store by default.
TlsTrust platformTlsTrust(const std::filesystem::path&) { return TlsTrust::clientDefault(); }

}  // namespace basalt::host
