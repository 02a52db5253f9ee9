// is_local_name against real host names, set in the suite's own UTS
// namespace.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "palisade_library.h"
#include "private_network.h"

namespace palisade_test {
namespace {

struct LocalNameCase {
  std::string hostName;
  std::optional<std::string> name;  // nullopt: a null pointer
  bool local;
};

TEST(IsLocalName, MatchesTheHostNameAndItsFirstLabelOnly) {
  PALISADE_REQUIRE_PRIVATE_NETWORK();
  const LocalNameCase cases[] = {
      {"Studio-Mac.local", "Studio-Mac.local", true},
      {"Studio-Mac.local", "studio-mac.local", true},
      {"Studio-Mac.local", "STUDIO-MAC", true},
      {"Studio-Mac.local", "", true},
      {"Studio-Mac.local", std::nullopt, false},
      {"Studio-Mac.local", "localhost", false},
      {"Studio-Mac.local", "studio", false},
      {"Studio-Mac.local", "studio-mac.lan", false},
      // Names that only share a prefix with the host name or its label.
      {"Studio-Mac.local", "Studio-Ma", false},
      {"Studio-Mac.local", "Studio-Mac.", false},
      {"Studio-Mac.local", "Studio-Mac.loca", false},
      {"Studio-Mac.local", "Studio-Mac.localhost", false},
      {"Studio-Mac.local", "Studio-Macs", false},
      // Only letters fold: folding by setting bit 0x20 would turn CR into "-".
      {"Studio-Mac.local", "studio\rmac", false},
      // Without a dot the whole name must match.
      {"buildbox", "BUILDBOX", true},
      {"buildbox", "build", false},
      {"buildbox", "buildbox.local", false},
      // Only the first label counts, never a longer part.
      {"mac.corp.example", "MAC", true},
      {"mac.corp.example", "mac.corp", false},
  };
  for (const auto& c : cases) {
    setHostName(c.hostName);
    const char* name = c.name ? c.name->c_str() : nullptr;
    EXPECT_EQ(palisade().is_local_name(name), c.local)
        << "host " << c.hostName << ", name " << (c.name ? "\"" + *c.name + "\"" : "null");
  }
}

TEST(IsLocalName, ReadsTheHostNameAnewOnEveryCall) {
  PALISADE_REQUIRE_PRIVATE_NETWORK();
  setHostName("Studio-Mac.local");
  EXPECT_TRUE(palisade().is_local_name("studio-mac"));
  setHostName("Office-Mac.local");
  EXPECT_FALSE(palisade().is_local_name("studio-mac"));
  EXPECT_TRUE(palisade().is_local_name("office-mac"));
}

}  // namespace
}  // namespace palisade_test
