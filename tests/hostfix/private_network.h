#pragma once

// The whole hostfix suite runs in its own UTS and network namespaces, made
// once when the suite starts: the tests then choose the host name and the
// interfaces ("en0" and "utun3", a veth pair with documentation addresses
// only) without touching the machine. Nothing is ever sent.

#include <string>
#include <vector>

namespace palisade_test {

// Empty when the namespaces exist; otherwise why they could not be made.
const std::string& privateNetworkUnavailable();

// Skips the calling test, saying why, when there is no private network.
#define PALISADE_REQUIRE_PRIVATE_NETWORK()                                                              \
  do {                                                                                                  \
    if (!::palisade_test::privateNetworkUnavailable().empty()) {                                        \
      GTEST_SKIP() << "no private network namespace: " << ::palisade_test::privateNetworkUnavailable(); \
    }                                                                                                   \
  } while (false)

// Sets this namespace's host name. Throws std::system_error.
void setHostName(const std::string& name);

// Brings en0 and utun3 down without addresses, removes global addresses
// from lo, then applies `ip` commands
// (without the leading "ip"), e.g. "address add 192.0.2.20/24 dev en0".
// Throws std::runtime_error with ip's message when a command fails.
void configureInterfaces(const std::vector<std::string>& commands);

}  // namespace palisade_test
