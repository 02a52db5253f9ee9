#pragma once

// The view model's world for the tests, made of real parts: a launcher
// environment in a temporary folder with a fake Apple Silicon Mac, the
// fixture's wrapper template and engine, the publisher's installers, the
// .NET and mod catalog stand-ins and the catalog's configuration served
// over loopback HTTP as a components.json in the bundle names them, the
// real host-fix library in the bundle, recording stand-ins for codesign and
// xattr, and an osascript stand-in that installs "Rosetta 2" (a file) or
// fails as told. Waits for the wrapper's programs are short.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app_view_model.h"
#include "basalt/foundation/components_manifest.h"
#include "basalt/wrapper/wrapper_manager.h"
#include "testkit/http_server.h"
#include "testkit/recording_tools.h"
#include "testkit/test_environment.h"
#include "testkit/wrapper_fixture.h"

namespace apptest {

inline constexpr const char* kGameVersion = "1.36.0.123";
inline constexpr const char* kMostSetup = "MOST_Setup.exe";
inline constexpr const char* kClientWindowsPath = "C:\\Program Files\\Lesta\\GameCenter\\lgc.exe";

class AppWorld {
 public:
  AppWorld();
  // Ends every program the test left running in the wrapper.
  ~AppWorld();
  AppWorld(const AppWorld&) = delete;
  AppWorld& operator=(const AppWorld&) = delete;

  // A view model on this world as it is now (the manifest written first).
  std::unique_ptr<treadbox::app::AppViewModel> startViewModel();

  basalt::LauncherEnvironment& environment() { return test.environment(); }
  const basalt::AppPaths& paths() const { return test.paths(); }
  testkit::FakeMachineFacts& machine() const { return test.machine(); }
  basalt::HostTools tools() const;

  // The template, engine and DXMT archives served as the manifest names
  // them, for a first installation.
  void publishRuntime();
  // The bundle's Info.plist with these keys (none: left out).
  void writeInfoPlist(const std::optional<std::string>& version, const std::optional<std::string>& build) const;

  void setRosetta(bool installed) const;
  // Makes the next Rosetta installations take `seconds` first, and, with
  // `ignoresPoliteSignal`, go on when asked to stop (SIGTERM) until the
  // tool runner's grace ends.
  void delayRosettaInstallation(double seconds, bool ignoresPoliteSignal = false) const;
  // Every argument list the osascript stand-in was run with.
  std::vector<std::vector<std::string>> rosettaInstallations() const;

  // The wrapper with its prefix, laid out directly.
  void installWrapper() const;
  // What the publisher's installer leaves once the user finishes it.
  void finishInstaller() const;
  // The game at the manifest's log location, with `modPackages` packages
  // for its version.
  void installGame(int modPackages = 0) const;
  // The three above: a wrapper in which the user can play.
  void installWrapperWithGame() const;
  // .NET 4.8 put in the prefix by its stand-in installers.
  void installDotNet();
  // The catalog as its installer leaves it.
  void installCatalog() const;

  // Whether nothing of the wrapper runs.
  bool wrapperIdle() const;

  // A wrapper manager of its own on the same support root, as another
  // launcher process would have.
  basalt::WrapperManager otherManager() const;

  testkit::TestEnvironment test;
  testkit::WrapperFixture wrapper;
  testkit::RecordingTools recording;
  testkit::HttpServer server;
  basalt::ComponentsManifest manifest;
  std::filesystem::path rosetta;

 private:
  void writeManifest() const;
  std::filesystem::path osascript_;
};

}  // namespace apptest
