/*
 * Tests parsing of the PRETTY_NAME entry of os-release text, and the system name of this machine
 * built from that entry and the uname kernel release.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>
#include <iterator>

#include "basalt/host/host.h"

namespace basalt::host {
namespace {

TEST(SystemName, PrettyNameIsReadFromOsRelease) {
  struct Case {
    const char* what;
    const char* osRelease;
    const char* name;
  } cases[] = {
      {"Debian", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"not the first line, single quotes", "NAME=Fedora\nPRETTY_NAME='Fedora Linux 40'\n", "Fedora Linux 40"},
      {"unquoted, Windows line end", "PRETTY_NAME=Arch\r\n", "Arch"},
      {"escaped quote", "PRETTY_NAME=\"A \\\"B\\\" C\"\n", "A \"B\" C"},
      {"no line end at the end", "ID=x\nPRETTY_NAME=\"Alpine Linux v3.20\"", "Alpine Linux v3.20"},
      {"another key that ends the same", "XPRETTY_NAME=\"no\"\n", ""},
      {"none", "NAME=x\nID=y\n", ""},
      {"empty", "", ""},
  };
  // The key must begin a line. Single or double quotes are removed, backslash escapes are undone,
  // and a trailing \r is dropped. A missing key gives an empty name.
  for (const auto& c : cases) EXPECT_EQ(osReleasePrettyName(c.osRelease), c.name) << c.what;
}

TEST(SystemName, NamesTheDistributionAndTheKernelOfThisMachine) {
  // On Linux the native runtime is expected to be Linux with Wine.
  EXPECT_EQ(nativeRuntime(), RuntimeProfile::linuxWine);
  utsname name{};
  ASSERT_EQ(::uname(&name), 0);
  std::ifstream file("/etc/os-release");
  std::string distribution =
      osReleasePrettyName(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
  std::string kernel = std::string("Linux ") + name.release;
  // With no pretty name the result is "Linux <release>"; otherwise it is "<pretty name>, Linux
  // <release>".
  EXPECT_EQ(systemName(), distribution.empty() ? kernel : distribution + ", " + kernel);
  EXPECT_EQ(systemName().find("macOS"), std::string::npos);
}

}  // namespace
}  // namespace basalt::host
