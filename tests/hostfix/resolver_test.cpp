// getaddrinfo and gethostbyname: local names answered with the active
// address, everything else exactly as the system answers it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "palisade_library.h"
#include "private_network.h"
#include "testkit/temp_dir.h"

namespace palisade_test {
namespace {

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
using GetHostByName = hostent* (*)(const char*);

std::string describe(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
}

// Comparable with == and printable, so GoogleTest can compare the library's answers with expected
// values or with the system's.
struct Lookup {
  int status = 0;
  std::vector<std::string> addresses;  // sorted, without duplicates
  bool operator==(const Lookup&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Lookup& lookup) {
  out << "status " << lookup.status << " {";
  for (const auto& address : lookup.addresses) out << " " << address;
  return out << " }";
}

// Calls `function`, which is either the library's getaddrinfo or the C library's, with the same
// arguments. On failure the result is neither read nor freed.
Lookup lookUp(GetAddrInfo function, const char* node, const char* service, const std::optional<addrinfo>& hints) {
  addrinfo* result = nullptr;
  // An absent hints value passes a null pointer, which is different from a zeroed addrinfo.
  Lookup lookup{function(node, service, hints ? &*hints : nullptr, &result), {}};
  if (lookup.status != 0) return lookup;
  for (auto* entry = result; entry != nullptr; entry = entry->ai_next)
    lookup.addresses.push_back(describe(entry->ai_addr));
  freeaddrinfo(result);
  // Sorting and removing duplicates make the comparison independent of entry order, and collapse
  // entries that differ only in socket type into one.
  std::sort(lookup.addresses.begin(), lookup.addresses.end());
  lookup.addresses.erase(std::unique(lookup.addresses.begin(), lookup.addresses.end()), lookup.addresses.end());
  return lookup;
}

// The first IPv4 address of a hostent, or "null" for no record.
std::string firstAddress(const hostent* entry) {
  if (entry == nullptr) return "null";
  // Guards against a non-IPv4 record or an empty list before the first address is read.
  if (entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr) return "not IPv4";
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, entry->h_addr_list[0], text, sizeof text);
  return text;
}

addrinfo hintsFor(int family, int flags = 0, int socketType = 0) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_flags = flags;
  hints.ai_socktype = socketType;
  return hints;
}

std::string nodeText(const char* node) { return node ? "\"" + std::string(node) + "\"" : "null"; }

// The suite's machine: host name Studio-Mac.local, Wi-Fi en0 at 192.0.2.20.
class LocalLookup : public testing::Test {
 protected:
  // Each test starts from the same host name, and configureInterfaces removes whatever addresses
  // an earlier test left behind.
  void SetUp() override {
    PALISADE_REQUIRE_PRIVATE_NETWORK();
    setHostName("Studio-Mac.local");
    configureInterfaces({"address add 192.0.2.20/24 dev en0", "link set en0 up"});
  }
};

struct SubstitutionCase {
  const char* node;
  const char* service;
  std::optional<addrinfo> hints;
  std::vector<std::string> expected;
};

TEST_F(LocalLookup, GetaddrinfoAnswersLocalNamesByFamily) {
  const SubstitutionCase cases[] = {
      {"", nullptr, std::nullopt, {"192.0.2.20:0"}},
      {"Studio-Mac.local", "443", hintsFor(AF_UNSPEC, 0, SOCK_STREAM), {"192.0.2.20:443"}},
      {"studio-mac", nullptr, hintsFor(AF_INET), {"192.0.2.20:0"}},
      // The system alone would refuse a name under AI_NUMERICHOST.
      {"studio-mac.local", "80", hintsFor(AF_INET, AI_NUMERICHOST), {"192.0.2.20:80"}},
      {"STUDIO-MAC", "443", hintsFor(AF_INET6, 0, SOCK_STREAM), {"[::1]:443"}},
  };
  for (const auto& c : cases) {
    Lookup expected{0, c.expected};
    EXPECT_EQ(lookUp(palisade().getaddrinfo, c.node, c.service, c.hints), expected) << "node " << nodeText(c.node);
  }
}

struct PassThroughCase {
  const char* node;
  const char* service;
  std::optional<addrinfo> hints;
};

TEST_F(LocalLookup, GetaddrinfoPassesEveryOtherLookupThrough) {
  const PassThroughCase cases[] = {
      {nullptr, "80", hintsFor(AF_INET, AI_PASSIVE, SOCK_STREAM)},
      {nullptr, "80", std::nullopt},
      {"localhost", nullptr, hintsFor(AF_INET)},
      {"198.51.100.7", "53", std::nullopt},
      // Names that only look like the host name; numeric-only, so nothing is sent.
      {"studio-mac.lan", nullptr, hintsFor(AF_UNSPEC, AI_NUMERICHOST)},
      {"studio", nullptr, hintsFor(AF_INET, AI_NUMERICHOST)},
      // The host name itself with a family other than unspecified, IPv4 or IPv6.
      {"Studio-Mac.local", nullptr, hintsFor(AF_PACKET)},
  };
  for (const auto& c : cases) {
    // Only the library was loaded with RTLD_LOCAL, so ::getaddrinfo here is still the C library's
    // own and serves as the reference.
    EXPECT_EQ(lookUp(palisade().getaddrinfo, c.node, c.service, c.hints),
              lookUp(::getaddrinfo, c.node, c.service, c.hints))
        << "node " << nodeText(c.node);
  }
}

TEST_F(LocalLookup, GethostbynameAnswersLocalNamesAndPassesOthersThrough) {
  for (const char* name : {"", "studio-mac.local", "STUDIO-MAC"}) {
    EXPECT_EQ(firstAddress(palisade().gethostbyname(name)), "192.0.2.20") << nodeText(name);
  }
  for (const char* name : {"localhost", "203.0.113.9"}) {
    // Read the system's record before the next call reuses it.
    auto own = firstAddress(::gethostbyname(name));
    EXPECT_EQ(firstAddress(palisade().gethostbyname(name)), own) << nodeText(name);
  }
  // Pins one pass-through result to a fixed value, so both functions cannot agree merely by both
  // failing.
  EXPECT_EQ(firstAddress(palisade().gethostbyname("localhost")), "127.0.0.1");
}

TEST_F(LocalLookup, LocalNamesResolveToLoopbackWithoutAnActiveAddress) {
  configureInterfaces({"address add 169.254.10.20/16 dev en0", "link set en0 up"});
  EXPECT_EQ(lookUp(palisade().getaddrinfo, "", nullptr, hintsFor(AF_INET)), (Lookup{0, {"127.0.0.1:0"}}));
  EXPECT_EQ(firstAddress(palisade().gethostbyname("studio-mac")), "127.0.0.1");
}

TEST_F(LocalLookup, ConcurrentFirstLookupsAllGetTheActiveAddress) {
  // A fresh copy of the library has its one-time set-up still ahead.
  testkit::TempDir directory("palisade-copy");
  auto copy = directory / "libpalisade-copy.so";
  // dlopen of the already loaded file would return the suite's instance, whose set-up has already
  // run. A copy under another path loads separately.
  std::filesystem::copy_file(PALISADE_LIBRARY, copy);
  PalisadeLibrary fresh(copy);

  constexpr int kThreads = 8;
  std::vector<Lookup> seen(kThreads);
  {
    // jthread joins at the end of this scope, so every lookup has finished before its result is
    // checked.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back(
          [&, i] { seen[i] = lookUp(fresh.getaddrinfo, "Studio-Mac", "80", hintsFor(AF_INET, 0, SOCK_STREAM)); });
    }
  }
  for (const auto& lookup : seen) EXPECT_EQ(lookup, (Lookup{0, {"192.0.2.20:80"}}));
}

TEST(ResolverWithoutSystemLibrary, FailsWithoutTouchingTheResult) {
  // A build made without the system library: every lookup, local or not, fails in the same way.
  PalisadeLibrary broken(PALISADE_LIBRARY_WITHOUT_SYSTEM);
  for (const char* node : {"", "localhost", "198.51.100.7"}) {
    // A value no lookup would produce, so any write to result shows in the comparison below.
    auto* untouched = reinterpret_cast<addrinfo*>(0x1);
    addrinfo* result = untouched;
    EXPECT_EQ(broken.getaddrinfo(node, "80", nullptr, &result), EAI_SYSTEM) << nodeText(node);
    EXPECT_EQ(result, untouched);
    EXPECT_EQ(broken.gethostbyname(node), nullptr) << nodeText(node);
  }
}

}  // namespace
}  // namespace palisade_test
