#pragma once

// The mod catalog's world for the tests, made of real parts: the fixture's
// wrapper with a prefix that holds the publisher's launcher and the game and
// whose own Windows version is "win10"; the .NET installers and the
// catalog's installer served over loopback HTTP as the manifest names them,
// each run by the fixture's Sikarugir as a stand-in that changes the prefix
// the way the real one does; and the publisher's catalog configuration
// served beside them, naming no build of its own unless a test says so.

#include <gmock/gmock.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/wrapper/wrapper_manager.h"
#include "testkit/http_server.h"
#include "testkit/operation_reports.h"
#include "testkit/recording_tools.h"
#include "testkit/test_environment.h"
#include "testkit/wrapper_fixture.h"

namespace wrapper_most {

inline constexpr const char* kDotNet40 = "dotNetFx40_Full_x86_x64.exe";
inline constexpr const char* kDotNet48 = "ndp48-x86-x64-allos-enu.exe";
inline constexpr const char* kMostSetup = "MOST_Setup.exe";
inline constexpr const char* kCatalogProgram = "/Program Files/Lesta/Most Tanki/Tanki.Most.exe";
inline constexpr const char* kCatalogWindowsPath = "C:\\Program Files\\Lesta\\Most Tanki\\Tanki.Most.exe";
inline constexpr const char* kConfigPath = "/most/config.xml";

// One start of a program by Sikarugir, as the tests compare it.
struct Started {
  std::string program;
  std::string flags;
  std::optional<std::string> dllOverrides;
  // The Windows version Wine reported as it started.
  std::optional<std::string> windowsVersion;
  bool operator==(const Started&) const = default;
};
void PrintTo(const Started& started, std::ostream* out);

// What the .NET stand-ins do by default: run a moment and install.
testkit::ProgramBehaviour installing(testkit::Installs installs, int exitStatus = 0);

class MostTest : public testing::Test {
 protected:
  MostTest();
  ~MostTest() override;

  const basalt::AppPaths& paths() const { return environment.paths(); }
  basalt::WrapperManager manager(basalt::WrapperTiming timing = testkit::WrapperFixture::quickTiming()) const;

  // Puts a new wrapper with its prefix, launcher and game in place of the
  // last one, with the stand-ins' default behaviour; for each case of a table.
  void freshPrefix();
  // .NET 4.8 put into the prefix the way a press of "mods" does (the
  // stand-ins run), without the catalog; then the server's log is cleared.
  void installDotNet();
  // The catalog as its installer leaves it.
  void installCatalog() const;

  // What Sikarugir started since the last freshPrefix(), oldest first.
  std::vector<Started> started() const;
  static Started frameworkInstaller(const char* file, const char* windowsVersion);
  static Started catalogInstaller();
  static Started catalog();
  bool wrapperRuns(std::string_view program) const;

  std::filesystem::path userRegistry() const { return paths().winePrefixDir() / "user.reg"; }
  // The Windows version Wine would report now, from user.reg.
  std::optional<std::string> windowsVersion() const;
  // Whether a switched version waits to be put back.
  bool versionSwitchRecorded() const;

  // The publisher's catalog configuration naming `setupURL` as its build.
  void publishNewestBuild(const std::string& setupURL);
  // The manifest as components.json text, for a launcher in another process.
  const std::string& manifestText() const { return manifestText_; }

  testkit::TestEnvironment environment;
  testkit::WrapperFixture fixture;
  testkit::RecordingTools recording;
  testkit::HttpServer server;
  basalt::ComponentsManifest manifest;
  testkit::OperationReports reports;
  // user.reg as the fresh prefix had it, its own version "win10" included.
  std::string ownUserRegistry;

 private:
  std::string manifestText_;
  size_t runsBefore_ = 0;
};

// The error kind that `action` threw, or nullopt when it threw none.
template <class Action>
std::optional<basalt::WrapperManagerError::Kind> errorOf(Action&& action) {
  try {
    action();
  } catch (const basalt::WrapperManagerError& error) {
    return error.kind();
  }
  return std::nullopt;
}

}  // namespace wrapper_most
