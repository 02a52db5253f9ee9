// pick_active_ipv4: the selection rule over made-up interface lists, and
// the whole function against real interfaces in the suite's namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "palisade_library.h"
#include "private_network.h"

namespace palisade_test {
namespace {

// One made-up list entry. A null name is allowed, and family 0 means the entry carries no address.
struct Interface {
  const char* name;  // may be null
  unsigned flags;
  int family;           // AF_INET, AF_INET6, or 0 for an entry without an address
  const char* address;  // in the family's text form
};

// A getifaddrs-style linked list over test-owned storage.
class InterfaceList {
 public:
  // emplace_back() value-initializes each ifaddrs, so ifa_addr stays null for family 0 and the
  // last entry's ifa_next stays null.
  explicit InterfaceList(const std::vector<Interface>& interfaces) {
    for (const auto& interface : interfaces) {
      auto& entry = entries_.emplace_back();
      entry.ifa_name = const_cast<char*>(interface.name);
      entry.ifa_flags = interface.flags;
      if (interface.family != 0) {
        auto& storage = addresses_.emplace_back();
        storage.ss_family = static_cast<sa_family_t>(interface.family);
        // inet_pton writes into sin_addr or sin6_addr inside the shared storage, depending on the
        // family.
        void* target = interface.family == AF_INET
                           ? static_cast<void*>(&reinterpret_cast<sockaddr_in&>(storage).sin_addr)
                           : static_cast<void*>(&reinterpret_cast<sockaddr_in6&>(storage).sin6_addr);
        // inet_pton returns 1 only when the text parses in that family.
        EXPECT_EQ(inet_pton(interface.family, interface.address, target), 1) << interface.address;
        entry.ifa_addr = reinterpret_cast<sockaddr*>(&storage);
      }
    }
    // Links are set after every entry is added. The loop stops one short, leaving the last entry's
    // ifa_next null.
    for (size_t i = 0; i + 1 < entries_.size(); ++i) entries_[i].ifa_next = &entries_[i + 1];
  }
  // An empty list gives a null head, as getifaddrs would give no entries.
  const ifaddrs* head() const { return entries_.empty() ? nullptr : &entries_.front(); }

 private:
  // A deque keeps element addresses stable as it grows, so the ifa_next and ifa_addr pointers stay
  // valid.
  std::deque<ifaddrs> entries_;  // stable addresses while growing
  std::deque<sockaddr_storage> addresses_;
};

constexpr unsigned kUp = IFF_UP;

struct SelectionCase {
  const char* description;
  std::vector<Interface> interfaces;
  const char* expected;  // "untouched" when the buffer must keep its contents
};

TEST(ChooseActiveIpv4, FollowsTheSelectionRule) {
  const SelectionCase cases[] = {
      {"no interfaces", {}, "untouched"},
      {"an en interface beats a tunnel listed before it",
       {{"utun3", kUp, AF_INET, "198.51.100.2"}, {"en0", kUp, AF_INET, "192.0.2.20"}},
       "192.0.2.20"},
      {"without an en interface the first usable one is taken",
       {{"utun3", kUp, AF_INET, "198.51.100.2"}, {"bridge0", kUp, AF_INET, "203.0.113.4"}},
       "198.51.100.2"},
      {"the first en interface is taken",
       {{"en5", kUp, AF_INET, "192.0.2.5"}, {"en0", kUp, AF_INET, "192.0.2.20"}},
       "192.0.2.5"},
      {"an interface that is down is skipped",
       {{"en0", IFF_BROADCAST | IFF_RUNNING, AF_INET, "192.0.2.20"}, {"utun3", kUp, AF_INET, "198.51.100.2"}},
       "198.51.100.2"},
      {"loopback is skipped even when up",
       {{"lo0", kUp | IFF_LOOPBACK, AF_INET, "127.0.0.1"}, {"en0", kUp | IFF_LOOPBACK, AF_INET, "192.0.2.20"}},
       "untouched"},
      {"flags other than up and loopback do not matter",
       {{"en0", kUp | IFF_BROADCAST | IFF_MULTICAST | IFF_POINTOPOINT, AF_INET, "192.0.2.20"}},
       "192.0.2.20"},
      {"IPv6 entries and entries without an address are skipped",
       {{"en0", kUp, AF_INET6, "2001:db8::1"}, {"en0", kUp, 0, nullptr}, {"utun3", kUp, AF_INET, "198.51.100.2"}},
       "198.51.100.2"},
      {"0.0.0.0 and 169.254/16 are skipped, 169.253 is not",
       {{"en0", kUp, AF_INET, "0.0.0.0"},
        {"en1", kUp, AF_INET, "169.254.3.4"},
        {"en2", kUp, AF_INET, "169.254.255.255"},
        {"utun3", kUp, AF_INET, "169.253.255.1"}},
       "169.253.255.1"},
      {"an unnamed entry is usable but never preferred; eth0 is not an en name",
       {{nullptr, kUp, AF_INET, "203.0.113.7"}, {"eth0", kUp, AF_INET, "198.51.100.9"}},
       "203.0.113.7"},
      {"a name of one letter is read safely; \"en\" alone counts",
       {{"e", kUp, AF_INET, "198.51.100.1"}, {"en", kUp, AF_INET, "192.0.2.1"}},
       "192.0.2.1"},
  };
  for (const auto& c : cases) {
    InterfaceList list(c.interfaces);
    // The buffer is preset to "untouched" so that a call writing nothing can be told apart from
    // one that writes.
    char buffer[kIpv4TextSize] = "untouched";
    palisade().choose_active_ipv4(list.head(), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.description;
  }
}

// IPv4 interface names in the order getifaddrs lists them.
std::vector<std::string> listedIpv4Interfaces() {
  std::vector<std::string> names;
  ifaddrs* list = nullptr;
  // If getifaddrs fails, the list is empty.
  if (getifaddrs(&list) != 0) return names;
  for (auto* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) names.emplace_back(entry->ifa_name);
  }
  freeifaddrs(list);
  return names;
}

std::string activeIpv4() {
  // A zeroed buffer makes the result "" if nothing is written.
  char buffer[kIpv4TextSize] = {};
  palisade().pick_active_ipv4(buffer);
  return buffer;
}

TEST(PickActiveIpv4, PrefersEn0OverATunnelListedBeforeIt) {
  PALISADE_REQUIRE_PRIVATE_NETWORK();
  configureInterfaces({"address add 198.51.100.2/24 dev utun3", "link set utun3 up",
                       "address add 192.0.2.20/24 dev en0", "link set en0 up"});
  auto listed = listedIpv4Interfaces();
  auto tunnel = std::find(listed.begin(), listed.end(), "utun3");
  // If en0 were not listed, find would return end, and the check would still pass only when utun3
  // is present.
  ASSERT_LT(tunnel, std::find(listed.begin(), listed.end(), "en0")) << "the scenario needs utun3 listed first";
  EXPECT_EQ(activeIpv4(), "192.0.2.20");
}

TEST(PickActiveIpv4, TakesTheTunnelWhenEn0IsDown) {
  PALISADE_REQUIRE_PRIVATE_NETWORK();
  // en0 gets an address but is never set up, so it is down and the tunnel is chosen.
  configureInterfaces(
      {"address add 198.51.100.2/24 dev utun3", "link set utun3 up", "address add 192.0.2.20/24 dev en0"});
  EXPECT_EQ(activeIpv4(), "198.51.100.2");
}

TEST(PickActiveIpv4, FallsBackToLoopbackWithOnlyLinkLocalAndLoopbackAddresses) {
  PALISADE_REQUIRE_PRIVATE_NETWORK();
  // A documentation address on lo shows that loopback interfaces are skipped.
  configureInterfaces({"address add 169.254.10.20/16 dev en0", "link set en0 up", "address add 192.0.2.99/32 dev lo"});
  // 169.254/16 on en0 is skipped and lo is loopback, so no usable entry remains and the result is
  // 127.0.0.1.
  EXPECT_EQ(activeIpv4(), "127.0.0.1");
}

TEST(PickActiveIpv4, FollowsAChangeOfNetworkAtOnce) {
  PALISADE_REQUIRE_PRIVATE_NETWORK();
  configureInterfaces({"address add 192.0.2.20/24 dev en0", "link set en0 up"});
  EXPECT_EQ(activeIpv4(), "192.0.2.20");
  // en0 would win if it still had its address, so getting the tunnel's address shows the second
  // configuration replaced the first and nothing was cached between calls.
  configureInterfaces({"address add 198.51.100.2/24 dev utun3", "link set utun3 up"});
  EXPECT_EQ(activeIpv4(), "198.51.100.2");
}

}  // namespace
}  // namespace palisade_test
