#pragma once

// What the wrapper-build tests share: a launcher environment with a real
// fixture template and engine, recording stand-ins for the macOS tools, an
// old wrapper holding a user's prefix that looks like a real one, and the
// digests that show whether that prefix came through unchanged.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "basalt/wrapper/wrapper_manager.h"
#include "testkit/operation_reports.h"
#include "testkit/recording_tools.h"
#include "testkit/test_environment.h"
#include "testkit/wrapper_fixture.h"

namespace wrapperbuild {

using Reports = testkit::OperationReports;

// The game's settings below a user's folder of the prefix.
inline const std::filesystem::path kPreferencesInUserDir = "AppData/Roaming/Lesta/MirTankov/preferences.xml";

// The program the builds configure: the publisher's launcher.
inline const std::string kClientPath = "/Program Files/Lesta/GameCenter/lgc.exe";

class WrapperBuildTest : public testing::Test {
 public:
  WrapperBuildTest();
  ~WrapperBuildTest() override;

  const basalt::AppPaths& paths() const { return environment.paths(); }
  // A manager on the live paths with the real host-fix library, the
  // recording tools and `resources` as its bundled resources.
  basalt::WrapperManager manager(std::optional<std::filesystem::path> resources = std::nullopt) const;

  // Installs an old wrapper with a prefix and puts a user's files into it:
  // the publisher's launcher, a game folder with a large file, hidden and
  // non-ASCII names, an empty folder, and the links a Wine prefix holds
  // ("dosdevices/z:" and a user folder that point outside the wrapper, to
  // the folders outside() holds).
  void installOldWrapperWithUserPrefix(const testkit::TemplateSpec& templateSpec = {});
  // A folder outside the wrapper that the prefix's links point into; no
  // operation may change it.
  std::filesystem::path outside() const { return environment.root() / "outside"; }

  // Builds from the default template and engine archives and the DXMT archive.
  void build(basalt::WrapperManager& wrapperManager, const testkit::TemplateSpec& templateSpec = {},
             const testkit::EngineSpec& engineSpec = {});

  // The staging roots left below the runtime folder.
  std::vector<std::filesystem::path> stagingRoots() const;
  // Everything in the trash: its trees and their claims.
  std::vector<std::filesystem::path> trashEntries() const;
  // The trees in the trash, without their claims.
  std::vector<std::filesystem::path> trashedTrees() const;

  testkit::TestEnvironment environment;
  testkit::WrapperFixture fixture;
  testkit::RecordingTools recording;
  Reports reports;
};

// Holds the trash's removal of every tree before it begins, until released;
// released at the latest when it goes, so it is declared after the manager
// whose trash it holds.
class HeldRemoval {
 public:
  explicit HeldRemoval(basalt::WrapperTrash& trash);
  ~HeldRemoval() { release(); }
  HeldRemoval(const HeldRemoval&) = delete;
  HeldRemoval& operator=(const HeldRemoval&) = delete;

  // Whether the removal of a tree has been reached within a minute.
  bool waitUntilReached();
  void release();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
  };
  // Shared with the hook, which the removal thread may call after this has gone.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace wrapperbuild
